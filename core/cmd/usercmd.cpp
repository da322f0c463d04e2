// The user command USER.
//
// A user row holds the user id, name, privilege letter, session profile,
// language, password and the user's own station id.  Users change their own
// row; administrators and operators (privilege A or O) every row.  Creating a
// user also makes the user's data directories under USRDAT, deleting renames
// them away, and a changed name moves from the old name's directories to the
// new name's.
//
// Rules beyond the plain row change:
//   1. /C never overwrites an existing row: it answers USER_ALR_EXIST and
//      changes nothing.
//   2. The privilege rules (user_change_rule, shared with the call
//      interface's zynUser): only A grants A, sets USERSID or acts on a row
//      that holds A; nobody changes his own letter; an administrator or
//      operator never deletes his own row.  A privilege letter is one of A,
//      O and U.
//   3. A user without A or O names his own row exactly as it is spelt.
//   4. A value longer than its column is refused (PARM_ERR), never cut.
//   5. Directories that exist already count as made.
// Uses: the user-command entry (replies, privileges, start), the user
// helpers (directories, hooks), the environment service and the table BT.
#include "core/base/calrec.h"
#include "core/base/dbcodes.h"
#include "core/cmd/usercmd.h"

#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <string>

#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/cmd/cmdargs.h"
#include "core/cmd/cmddetail.h"
#include "core/tables/userutil.h"
#include "core/cmd/zyncmd.h"
#include "core/tables/btav.h"

namespace {

constexpr const char *kCmd = "USER";

bool is_dir(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int refuse(LPMSGTEXT *reply, const char *name, const char *arg) {
  zyn::cmdargs::reply(reply, name, arg);
  return ZYNCMD_REFUSED;
}

}  // namespace

extern "C" int user_make_dirs(const char *name_text) {
  if (name_text == nullptr) return ZYNUTL_E_USER_INBOX;
  const std::string name = name_text;
  const int rc = zynutl_user_dirs(ZYNUTL_DIRS_CREATE, name.c_str());
  if (rc != ZYNUTL_E_USER_INBOX && rc != ZYNUTL_E_USER_OUTBOX) return rc;
  const size_t semi = name.rfind(';');
  if (semi == std::string::npos) return rc;
  std::string dir = name.substr(semi + 1);
  for (char &c : dir) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (dir.empty() || dir == "." || dir == ".." || dir.find_first_of("/\\") != std::string::npos) return rc;
  char usrdat[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, "USRDAT", usrdat, static_cast<const char *>(nullptr)) != 0) return rc;
  std::string base = usrdat;
  if (!base.empty() && base.back() != '/') base += '/';
  if (rc == ZYNUTL_E_USER_INBOX && !is_dir(base + "inbox/" + dir)) return rc;
  if (!is_dir(base + "outbox/" + dir)) return zynutl_ensure_dir((base + "outbox/" + dir).c_str()) == 0 ? 0 : rc;
  return 0;
}

extern "C" int user_caller_level(void) {
  if (rpxpriv("A") == 1) return 2;
  return rpxpriv("O") == 1 ? 1 : 0;
}

extern "C" int user_change_rule(const UserChange *change, const char **item) {
  const char *dummy = nullptr;
  if (item == nullptr) item = &dummy;
  *item = "";
  const bool admin = change->caller_level > 0, a = change->caller_level > 1;
  const auto holds_a = [](const char *p) { return p != nullptr && std::strcmp(p, "A") == 0; };
  if (!admin && !change->self) {
    *item = "UID";
    return ZYNCAL_NOT_PRIVILEGED;
  }
  if (change->new_priv != nullptr) {
    if (!admin) {
      *item = "PRIV";
      return ZYNCAL_NOT_PRIVILEGED;
    }
    if (change->self && std::strcmp(change->new_priv, change->old_priv) != 0) return ZYNCAL_INVALID_OWN_PRIV;
    if (holds_a(change->new_priv) && !a) {
      *item = "PRIV";
      return ZYNCAL_NOT_PRIVILEGED;
    }
  }
  if (holds_a(change->old_priv) && !a) {
    *item = "UID";
    return ZYNCAL_NOT_PRIVILEGED;
  }
  if (change->sets_usersid && !a) {
    *item = "USERSID";
    return ZYNCAL_NOT_PRIVILEGED;
  }
  if (change->action == 'D' && change->self) return ZYNCAL_INVALID_USER;
  return 0;
}

extern "C" int32_t USER(CMDITEMS *items, void *reply_buffer) {
  auto *reply = static_cast<LPMSGTEXT *>(reply_buffer);
  if (const int rc = zyn::cmdargs::ensure_started(reply); rc != 0) return rc;

  char option = zyn::cmdargs::option_letter(items);
  if (option != 0 && option != 'C' && option != 'D' && option != 'U') {
    zyn::cmdargs::reply(reply, "SYNTAX_USER");
    return ZYNCMD_REFUSED;
  }

  const int level = user_caller_level();
  const bool admin = level > 0;
  const std::string me = zyncmd_user();

  std::string uid = me;
  if (auto v = zyn::cmdargs::keyword(items, "UID")) {
    // A user without A or O names his own row exactly as it is spelt.
    if (!admin && *v != me) {
      zyn::cmdargs::reply(reply, "INSUFF_PRIV", kCmd, me.c_str(), "UID");
      return ZYNCMD_REFUSED;
    }
    uid = *v;
  }
  for (char &c : uid) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  BTelem row{};
  if (!zyn::cmdargs::fits(row.UID, uid) || uid.empty()) {
    zyn::cmdargs::reply(reply, "PARM_ERR", kCmd, "UID", uid.c_str());
    (void)zyncmd_parm_rule(reply, kCmd, "UID");
    return ZYNCMD_REFUSED;
  }
  BTelem old{};
  const int grc = getBTelemByUid(row.UID, &old);
  if (grc != 0 && grc != RPDSQL_NO_ROW) {
    zyn::cmdargs::reply(reply, "DB_ERROR", static_cast<int32_t>(grc));
    return grc;
  }
  const bool exists = grc == 0;
  if (option == 0) option = exists ? 'U' : 'C';

  // Start from the row's values, or the defaults of a new row.
  if (exists) {
    row = old;
  } else {
    zyn::cmdargs::put(row.UID, uid);
    zyn::cmdargs::put(row.NAMEUSR, "?");
    zyn::cmdargs::put(row.PRIVUSR, "U");
    zyn::cmdargs::put(row.LANGUAGE, "E");
  }
  row.next = nullptr;
  const std::string old_name = exists ? old.NAMEUSR : "";

  const auto priv = zyn::cmdargs::keyword(items, "PRIV");
  const auto usersid = zyn::cmdargs::keyword(items, "USERSID");
  UserChange change{};
  change.action = option;
  change.caller_level = level;
  change.self = uid == me;
  change.old_priv = exists ? old.PRIVUSR : "";
  change.new_priv = priv ? priv->c_str() : nullptr;
  change.sets_usersid = usersid && *usersid != (exists ? old.USERSID : "");
  const char *item = "";
  switch (user_change_rule(&change, &item)) {
    case 0:
      break;
    case ZYNCAL_NOT_PRIVILEGED:
      zyn::cmdargs::reply(reply, "INSUFF_PRIV", kCmd, me.c_str(), item);
      return ZYNCMD_REFUSED;
    default:  // the own privilege or the own row
      return refuse(reply, "DONT_REM_PRIV_USER", uid.c_str());
  }
  if (priv) {
    if (*priv != "A" && *priv != "O" && *priv != "U") {
      zyn::cmdargs::reply(reply, "PARM_ERR", kCmd, "PRIV", priv->c_str());
      return ZYNCMD_REFUSED;
    }
    zyn::cmdargs::put(row.PRIVUSR, *priv);
  }
  if (usersid && !zyn::cmdargs::fits(row.USERSID, *usersid)) {
    zyn::cmdargs::reply(reply, "PARM_ERR", kCmd, "USERSID", usersid->c_str());
    return ZYNCMD_REFUSED;
  }
  struct Field {
    const char *keyword;
    char *field;
    size_t size;
  };
  const Field fields[] = {{"LANGUAGE", row.LANGUAGE, sizeof row.LANGUAGE},
                          {"NAME", row.NAMEUSR, sizeof row.NAMEUSR},
                          {"PASSWORD", row.PASSWORD, sizeof row.PASSWORD},
                          {"PROFSESS", row.PROFSESS, sizeof row.PROFSESS}};
  for (const Field &f : fields) {
    auto v = zyn::cmdargs::keyword(items, f.keyword);
    if (!v) continue;
    if (v->size() >= f.size) {
      // The password is never shown.
      const bool secret = std::strcmp(f.keyword, "PASSWORD") == 0;
      zyn::cmdargs::reply(reply, "PARM_ERR", kCmd, f.keyword, secret ? "***" : v->c_str());
      return ZYNCMD_REFUSED;
    }
    std::memcpy(f.field, v->c_str(), v->size() + 1);
  }
  const std::string name = row.NAMEUSR;

  int rc = 0;
  switch (option) {
    case 'C':
      if (exists) {
        zyn::cmdargs::reply(reply, "USER_ALR_EXIST", uid.c_str());
        return 0;
      }
      rc = insBTelem(&row);
      if (rc == 0) {
        (void)zynutl_user_created(row.UID, row.PRIVUSR);  // the hook's result does not change the row
        rc = user_make_dirs(name.c_str());
      }
      break;
    case 'D':
      if (!exists) return refuse(reply, "USER_NOT_EXIST", uid.c_str());
      rc = delBTelem(row.UID);
      if (rc == 0) {
        (void)zynutl_user_deleted(row.UID);  // the hook's result does not change the row
        rc = zynutl_user_dirs(ZYNUTL_DIRS_REMOVE, name.c_str());
      }
      break;
    default:  // 'U'
      if (!exists) return refuse(reply, "USER_NOT_EXIST", uid.c_str());
      rc = updBTelem(&row);
      if (rc == 0) {
        (void)zynutl_user_changed(row.UID, row.PRIVUSR);  // the hook's result does not change the row
        if (old_name != name) {
          rc = zynutl_user_dirs(ZYNUTL_DIRS_REMOVE, old_name.c_str());
          if (rc == 0) rc = user_make_dirs(name.c_str());
        }
      }
      break;
  }
  if (rc != 0) {
    LPDIAG("ZYNCMD", "c", 1, "USER /%c for %s returns %d", option, uid.c_str(), rc);
    zyn::cmdargs::reply(reply, "DB_ERROR", static_cast<int32_t>(rc));
    return rc;
  }
  zyn::cmdargs::reply(reply, "CMD_EXECUTED", kCmd);
  return 0;
}
