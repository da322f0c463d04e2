// Call interface: the users of table BT.  zynGetNextUser walks the user ids
// of a process-wide list built in ascending order, zynGetUser reads one row,
// zynUser creates, changes or deletes one under the privilege rules that the
// USER command applies (user_change_rule of usercmd.h) and makes, renames or
// moves the user's directories as USER does.
//
// Invariants:
//   1. Every text of an entry is checked before anything is written; a bad
//      one leaves table BT as it was (-5).
//   2. A stored UID is lower case; reads compare ids exactly.
//   3. The password leaves zynGetUser only for a caller with A or O.
#include <cctype>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/base/lpdiag.h"
#include "core/base/lpstr.h"
#include "core/cmd/calutil.h"
#include "core/cmd/usercmd.h"
#include "core/cmd/zyncal.h"
#include "core/db/rpdsql.h"
#include "core/tables/btav.h"
#include "core/tables/userutil.h"

namespace {

constexpr const char *kWord = "ZYNCAL";
constexpr size_t kIdMax = 20;

// The user ids of the last walk's start; absent until the first walk.
bool g_have_list = false;
std::vector<std::string> g_ids;

// A text of at most max bytes without control characters.
bool good_text(const char *text, size_t max) {
  const size_t n = strnlen(text, max + 1);
  if (n > max) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::iscntrl(static_cast<unsigned char>(text[i])) != 0) return false;
  return true;
}

// A field of the caller's entry: terminated within its size and good.
template <size_t N>
bool good_field(const char (&field)[N], size_t max) {
  return std::memchr(field, '\0', N) != nullptr && good_text(field, max);
}

template <size_t N>
void copy(char (&dst)[N], const char *src) {
  cal_copy(dst, N, src);
}

void build_ids() {
  g_ids.clear();
  g_have_list = true;
  char uid[sizeof(BTelem::UID)] = "";
  int rc = zyn::sql::exec({"DECLARE btc CURSOR FOR SELECT uid FROM bt ORDER BY uid"}, zyn::sql::in(),
                          zyn::sql::out(uid));
  while (rc == 0) {
    try {
      g_ids.emplace_back(uid);
    } catch (const std::bad_alloc &) {
      LPDIAG(kWord, "c", 1, "zynGetNextUser: no memory for user id %s, left out", uid);
    }
    rc = zyn::sql::exec({"FETCH btc"}, zyn::sql::out(uid));
  }
  (void)zyn::sql::exec({"CLOSE btc"});  // read-only cursor
  if (rc != RPDSQL_NO_ROW) LPDIAG(kWord, "c", 1, "zynGetNextUser: reading the user ids ends with %d", rc);
}

std::string lower(const char *text) {
  std::string out = text;
  for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string trimmed(const char *text) {
  std::string s = text;
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// The letters zynUser stores for what the entry asks.
const char *stored_priv(const char *asked) {
  for (const char *p : {"A", "O", "U"})
    if (std::strcmp(asked, p) == 0) return p;
  return "U";
}

const char *stored_language(const char *asked) {
  for (const char *l : {"E", "D", "S", "P", "I", "F"})
    if (std::strcmp(asked, l) == 0) return l;
  return "E";
}

// The entry's six texts besides the UID into row.
void take_fields(BTelem &row, const ZynCalUserEntry &e, const char *priv) {
  copy(row.PRIVUSR, priv);
  copy(row.PROFSESS, e.PROFSESS);
  copy(row.LANGUAGE, stored_language(e.LANGUAGE));
  copy(row.NAMEUSR, e.NAMEUSR);
  copy(row.PASSWORD, e.PASSWORD);
  copy(row.USERSID, e.USERSID);
}

int change_rows(int action, const std::string &uid, const BTelem &old, bool exists, const ZynCalUserEntry &e) {
  if (action == ZYNCAL_USER_DELETE) {
    int rc = delBTelem(uid.c_str());
    if (rc == 0) {
      (void)zynutl_user_deleted(uid.c_str());  // the hook's result does not change the row
      rc = zynutl_user_dirs(ZYNUTL_DIRS_REMOVE, old.NAMEUSR);
    }
    return calsnd(rc, "zynUser");
  }
  const char *priv = stored_priv(e.PRIVUSR);
  BTelem row{};
  if (action == ZYNCAL_USER_CHANGE) {
    // The row as it is now, with everything but the UID replaced.
    const int grc = getBTelemByUid(uid.c_str(), &row);
    if (grc != 0) return calsnd(grc, "zynUser");
    row.next = nullptr;
    take_fields(row, e, priv);
    const int rc = calsnd(updBTelem(&row), "zynUser");
    if (rc != 0) return rc;
    (void)zynutl_user_changed(row.UID, row.PRIVUSR);  // the hook's result does not change the row
    if (exists && std::strcmp(old.NAMEUSR, row.NAMEUSR) != 0) {
      const int drc = zynutl_user_dirs(ZYNUTL_DIRS_REMOVE, old.NAMEUSR);
      if (drc != 0) return drc;
      return user_make_dirs(row.NAMEUSR);
    }
    return 0;
  }
  copy(row.UID, uid.c_str());
  take_fields(row, e, priv);
  const int rc = calsnd(insBTelem(&row), "zynUser");
  if (rc != 0) return rc;
  (void)zynutl_user_created(row.UID, row.PRIVUSR);  // the hook's result does not change the row
  return user_make_dirs(row.NAMEUSR);
}

}  // namespace

extern "C" {

int zynGetNextUser(const char *uid, char *next) {
  if (uid == nullptr || next == nullptr || !good_text(uid, kIdMax)) return ZYNCAL_PARAMETER_CHECK;
  if (*uid == '\0') {
    g_have_list = false;
    g_ids.clear();
  }
  if (!g_have_list) build_ids();
  if (g_ids.empty()) return ZYNCAL_END_FETCH;
  if (*uid == '\0') {
    cal_copy(next, sizeof(BTelem::UID), g_ids.front().c_str());
    return 0;
  }
  for (size_t i = 0; i < g_ids.size(); ++i) {
    if (g_ids[i] != uid) continue;
    if (i + 1 == g_ids.size()) return ZYNCAL_END_FETCH;
    cal_copy(next, sizeof(BTelem::UID), g_ids[i + 1].c_str());
    return 0;
  }
  return ZYNCAL_END_FETCH;
}

int zynGetUser(const char *uid, ZynCalUserEntry *entry) {
  if (uid == nullptr || entry == nullptr || !good_text(uid, kIdMax)) return ZYNCAL_PARAMETER_CHECK;
  BTelem row{};
  const int rc = calsnd(getBTelemByUid(uid, &row), "zynGetUser");
  if (rc != 0) return rc;
  std::memset(entry, 0, sizeof *entry);
  copy(entry->UID, row.UID);
  copy(entry->PRIVUSR, row.PRIVUSR);
  copy(entry->PROFSESS, row.PROFSESS);
  copy(entry->LANGUAGE, row.LANGUAGE);
  copy(entry->NAMEUSR, row.NAMEUSR);
  copy(entry->USERSID, row.USERSID);
  // The password is a secret of the administrators and operators.
  if (user_caller_level() > 0) copy(entry->PASSWORD, row.PASSWORD);
  return 0;
}

int zynUser(int action, ZynCalUserEntry *entry) {
  const int level = user_caller_level();
  if (level == 0) {
    (void)cal_privileged("zynUser");  // traces the refusal
    return ZYNCAL_NOT_PRIVILEGED;
  }
  if (entry == nullptr || !good_field(entry->UID, kIdMax)) return ZYNCAL_PARAMETER_CHECK;
  if (entry->UID[0] == '\0' || entry->UID[0] == ' ') return ZYNCAL_INVALID_UID;
  char *login = nullptr;
  (void)lp_nt_user(&login);  // always 0; "NT-USER" when the name cannot be read
  const std::string uid = lower(entry->UID);
  const std::string me = lower(login != nullptr ? login : "");

  BTelem old{};
  const int grc = calsnd(getBTelemByUid(uid.c_str(), &old), "zynUser");
  const bool exists = grc == 0;
  if (action < ZYNCAL_USER_CHANGE || action > ZYNCAL_USER_CREATE) return ZYNCAL_PARAMETER_CHECK;
  if (action != ZYNCAL_USER_CREATE && grc == ZYNCAL_END_FETCH) return ZYNCAL_INVALID_USER;
  if (grc != 0 && grc != ZYNCAL_END_FETCH) return grc;
  if (action == ZYNCAL_USER_CREATE && exists) return ZYNCAL_DUPLICATE_USER;

  UserChange change{};
  change.action = action == ZYNCAL_USER_DELETE ? 'D' : action == ZYNCAL_USER_CHANGE ? 'U' : 'C';
  change.caller_level = level;
  change.self = uid == me;
  change.old_priv = exists ? old.PRIVUSR : "";
  if (action != ZYNCAL_USER_DELETE) {
    if (!good_field(entry->PRIVUSR, 1) || !good_field(entry->PROFSESS, 1) || !good_field(entry->LANGUAGE, 1) ||
        !good_field(entry->NAMEUSR, 30) || !good_field(entry->PASSWORD, 16) || !good_field(entry->USERSID, 16))
      return ZYNCAL_PARAMETER_CHECK;
    change.new_priv = stored_priv(entry->PRIVUSR);
    change.sets_usersid = trimmed(entry->USERSID) != trimmed(exists ? old.USERSID : "");
  }
  if (const int rule = user_change_rule(&change, nullptr); rule != 0) {
    LPDIAG(kWord, "p", 1, "zynUser %d for %s refused: %d", action, uid.c_str(), rule);
    return rule;
  }
  std::memcpy(entry->UID, uid.c_str(), uid.size() + 1);
  const int rc = change_rows(action, uid, old, exists, *entry);
  if (rc != 0) LPDIAG(kWord, "c", 1, "zynUser %d for %s returns %d", action, uid.c_str(), rc);
  return rc;
}

}  // extern "C"
