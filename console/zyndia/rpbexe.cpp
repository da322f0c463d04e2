// The command builder (rpbexe).
//
// Every command word has one recipe: the values are read first (a read that
// fails ends the build), then the items are appended in the recipe's order.
// A plain value goes into the line unquoted, so any character that would
// end or split an item there is refused rather than sent; quoted values
// have their quotes doubled.  RESENTR/U that changes the entry's key
// (SID, UID, LUID, DSN) cannot update in place: it creates the new entry
// and deletes the old one inside one transaction bracket, and a failed
// deletion rolls both back.
#include "console/zyndia/rpbexe.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "console/lpbmsg.h"
#include "console/zyndia/libaut.h"
#include "console/zyndia/lpbsfl.h"
#include "console/zyndia/rpbq.h"
#include "core/base/logfile.h"
#include "core/base/lpdiag.h"
#include "core/cmd/zyncmd.h"
#include "core/db/txguard.h"

namespace {

constexpr int kFail = 99;
constexpr const char *kWord = "rpbexe";
constexpr char kForbidden[] = " \t\"=(),";

std::string g_line;
size_t g_capacity = 0;

int run_zyncmd(const char *line, LPMSGTEXT *reply, int32_t *cn) {
  const int rc = zyncmd(line, reply);
  *cn = zyncmd_last_cn;
  return rc;
}

rpbexe_run_fn g_runner = run_zyncmd;
rpbexe_re_fn g_re_reader = getREelemByCn;

// Makes room for add more characters with 5 to spare; the size is kept
// when growing fails.
bool room(size_t add) {
  size_t want = g_capacity == 0 ? RPBEXE_STEP : g_capacity;
  while (g_line.size() + add + 5 > want) want += RPBEXE_STEP;
  if (want == g_capacity) return true;
  try {
    g_line.reserve(want);
  } catch (const std::bad_alloc &) {
    return false;
  }
  g_capacity = want;
  return true;
}

void message(const char *group, const char *name, const char *arg) {
  if (LPMSGTEXT *m = lpbmsg_buffer(); m != nullptr) (void)lpbmsg(m, group, name, 1, arg, 0);
}

// Reads value index of a stream; false when it cannot be read.
bool value(LPBVS *vs, int index, std::string &out) {
  char v[LPBVS_BUFSIZE] = "";
  int16_t st = 0;
  if (vs == nullptr || index == 0 || index < -32768 || index > 32767) return false;
  if (lpbgvs(&st, vs, static_cast<int16_t>(index), v) != 0) return false;
  out = v;
  return true;
}

struct Item {
  const char *key;
  std::string value;
  int mode;
};

// Reads the named fields of a stream into items; false on the first failure.
bool read_items(LPBVS *vs, std::vector<Item> &items, std::initializer_list<std::pair<const char *, int>> fields) {
  for (const auto &[key, index] : fields) {
    std::string v;
    if (!value(vs, index, v)) return false;
    items.push_back({key, v, RPBEXE_PLAIN});
  }
  return true;
}

const Item *find(const std::vector<Item> &items, const char *key) {
  for (const Item &i : items)
    if (std::strcmp(i.key, key) == 0) return &i;
  return nullptr;
}

// Appends the named items, in this order and mode.
bool append(const std::vector<Item> &items, std::initializer_list<std::pair<const char *, int>> order) {
  for (const auto &[key, mode] : order) {
    const Item *i = find(items, key);
    if (i == nullptr || rpbexe_add(key, i->value.c_str(), mode) != 0) return false;
  }
  return true;
}

const std::initializer_list<std::pair<const char *, int>> kREFields = {
    {"SID", 1},      {"UID", 2},    {"LUID", 3},     {"DSN", 4},   {"DSNNEW", 5},     {"ACCOUNT", 6},
    {"TSTAMP", 7},   {"DISP", 8},   {"REPLACE", 9},  {"JOB", 10},  {"CODETABLE", 11}, {"COMMENT", 12}};

bool append_re(const std::vector<Item> &items) {
  if (!append(items, {{"DSN", RPBEXE_QUOTED},
                      {"SID", RPBEXE_PLAIN},
                      {"UID", RPBEXE_QUOTED},
                      {"DSNNEW", RPBEXE_ALWAYS},
                      {"TSTAMP", RPBEXE_PLAIN},
                      {"DISP", RPBEXE_PLAIN},
                      {"REPLACE", RPBEXE_PLAIN},
                      {"ACCOUNT", RPBEXE_PLAIN},
                      {"JOB", RPBEXE_ALWAYS},
                      {"CODETABLE", RPBEXE_QUOTED},
                      {"COMMENT", RPBEXE_QUOTED}}))
    return false;
  const Item *luid = find(items, "LUID");
  return rpbexe_add("LUID", luid->value.c_str(), luid->value.empty() ? RPBEXE_ALWAYS : RPBEXE_PLAIN) == 0;
}

// The deletion of an entry by its key; an empty LUID is sent empty, as the
// creation sent it (left out, the command would take another key).
bool append_delete(const char *dsn, const char *sid, const char *uid, const char *luid) {
  return rpbexe_begin("RESENTR/D") == 0 && rpbexe_add("DSN", dsn, RPBEXE_QUOTED) == 0 &&
         rpbexe_add("SID", sid, RPBEXE_PLAIN) == 0 && rpbexe_add("UID", uid, RPBEXE_QUOTED) == 0 &&
         rpbexe_add("LUID", luid, luid[0] == '\0' ? RPBEXE_ALWAYS : RPBEXE_PLAIN) == 0;
}

bool append_send() {
  const RPBQSND *q = rpbq_request();
  if (q == nullptr) return false;
  if (rpbexe_add("DSN", q->dsn, RPBEXE_QUOTED) != 0 || rpbexe_add("DISP", q->disp, RPBEXE_PLAIN) != 0 ||
      rpbexe_add("FORMAT", q->format, RPBEXE_PLAIN) != 0 || rpbexe_add("ACCOUNT", q->account, RPBEXE_PLAIN) != 0 ||
      rpbexe_add("INITTIME", q->inittime, RPBEXE_QUOTED) != 0 ||
      rpbexe_add("SERIAL", q->serial, RPBEXE_PLAIN) != 0 || rpbexe_add("CODEIN", q->codein, RPBEXE_PLAIN) != 0 ||
      rpbexe_add("LABEL", q->label, RPBEXE_QUOTED) != 0)
    return false;
  for (const RPBQRCV *r = q->first; r != nullptr; r = r->next) {
    if (rpbexe_add("(SID", r->sid, RPBEXE_PLAIN) != 0 || rpbexe_add("UID", r->uid, RPBEXE_QUOTED) != 0 ||
        rpbexe_add("DSNNEW", r->dsnnew, RPBEXE_QUOTED) != 0 ||
        rpbexe_add("CODEOUT", r->codeout, RPBEXE_PLAIN) != 0 ||
        rpbexe_add("TSTAMP", r->tstamp, RPBEXE_PLAIN) != 0 ||
        rpbexe_add("CODETABLE", r->codetable, RPBEXE_QUOTED) != 0 ||
        rpbexe_add("COMPRESSION", r->compression, RPBEXE_PLAIN) != 0 ||
        rpbexe_add("ENCRYPTION", r->encryption, RPBEXE_PLAIN) != 0 || rpbexe_add("", ")", RPBEXE_TEXT) != 0)
      return false;
  }
  return true;
}

bool is(const char *word, std::initializer_list<const char *> words) {
  for (const char *w : words)
    if (std::strcmp(word, w) == 0) return true;
  return false;
}

// Builds the line of word.  0; 99 (also for an unknown word).
int build(const char *word, LPBVS *cur, LPBVS *caller, std::vector<Item> &items) {
  const int s = dia_selected_row;
  if (rpbexe_begin(word) != 0) return kFail;
  // The words that take a list line: without a chosen line the numbers
  // would be read from the mask's fields.
  if (s < 1 && is(word, {"RECEIVER/D", "RESENTR/U", "SEND/H", "SEND/R", "SEND/I", "SEND/L", "RECV/I", "RECV/L",
                         "RECV/H", "RECV/R", "RECV/D", "SEND/D"}))
    return kFail;
  bool ok = true;
  if (std::strcmp(word, "RECEIVER/D") == 0) {
    ok = read_items(caller, items, {{"CMDID", -(2 * s - 1)}}) && read_items(cur, items, {{"SID", 5}, {"UID", 7}}) &&
         append(items, {{"CMDID", RPBEXE_PLAIN}, {"SID", RPBEXE_PLAIN}, {"UID", RPBEXE_QUOTED}});
  } else if (is(word, {"RESENTR/C", "RESENTR/U"})) {
    ok = read_items(cur, items, kREFields) && append_re(items);
  } else if (std::strcmp(word, "RESENTR/D") == 0) {
    ok = read_items(cur, items, {{"SID", 3}, {"UID", 5}, {"DSN", 7}, {"LUID", 6}}) &&
         append_delete(find(items, "DSN")->value.c_str(), find(items, "SID")->value.c_str(),
                       find(items, "UID")->value.c_str(), find(items, "LUID")->value.c_str());
  } else if (std::strcmp(word, "SEND/C") == 0) {
    ok = append_send();
  } else if (std::strcmp(word, "SEND/DEL") == 0) {
    ok = read_items(cur, items, {{"(SID", 1}, {"UID", 2}, {"DSN", 3}}) &&
         append(items, {{"DSN", RPBEXE_QUOTED}, {"(SID", RPBEXE_PLAIN}, {"UID", RPBEXE_QUOTED}}) &&
         rpbexe_add("", ")", RPBEXE_TEXT) == 0;
  } else if (is(word, {"SEND/H", "SEND/R", "SEND/I", "SEND/L"})) {
    LPDIAG(kWord, "d", 7, "p_opt %s", word);
    ok = read_items(cur, items, {{"CMDID", -(2 * s - 1)}}) && append(items, {{"CMDID", RPBEXE_PLAIN}});
  } else if (is(word, {"RECV/I", "RECV/L", "RECV/H", "RECV/R", "RECV/D"})) {
    LPDIAG(kWord, "d", 7, "p_opt %s", word);
    std::string delivery, file;
    ok = value(cur, -(3 * (s - 1) + 2), delivery) && value(cur, -(3 * (s - 1) + 1), file) &&
         rpbexe_add("CMDID", (!delivery.empty() ? delivery : file).c_str(), RPBEXE_PLAIN) == 0;
  } else if (std::strcmp(word, "SEND/D") == 0) {
    ok = read_items(caller, items, {{"CMDID", -(2 * s - 1)}}) && append(items, {{"CMDID", RPBEXE_PLAIN}});
  } else if (std::strcmp(word, "USER/D") == 0) {
    ok = read_items(cur, items, {{"UID", 3}}) && append(items, {{"UID", RPBEXE_QUOTED}});
  } else if (is(word, {"USER/C", "USER/U"})) {
    ok = read_items(cur, items, {{"UID", 1}, {"NAME", 2}, {"PRIV", 3}, {"LANGUAGE", 4}}) &&
         append(items,
                {{"UID", RPBEXE_QUOTED}, {"NAME", RPBEXE_QUOTED}, {"PRIV", RPBEXE_PLAIN}, {"LANGUAGE", RPBEXE_PLAIN}});
  } else if (is(word, {"SENDJOB/C", "SENDJOB/U"})) {
    ok = read_items(cur, items, {{"SID", 1}, {"VDSN", 3}, {"ATTEMPTS", 4}, {"JOB", 5}, {"COMMENT", 6}}) &&
         append(items, {{"SID", RPBEXE_PLAIN},
                        {"VDSN", RPBEXE_QUOTED},
                        {"ATTEMPTS", RPBEXE_PLAIN},
                        {"JOB", RPBEXE_QUOTED},
                        {"COMMENT", RPBEXE_QUOTED}});
  } else if (std::strcmp(word, "SENDJOB/D") == 0) {
    ok = read_items(cur, items, {{"SID", 3}, {"VDSN", 6}, {"ATTEMPTS", 7}}) &&
         append(items, {{"SID", RPBEXE_PLAIN}, {"VDSN", RPBEXE_QUOTED}, {"ATTEMPTS", RPBEXE_PLAIN}});
  } else {
    if (LPMSGTEXT *m = lpbmsg_buffer(); m != nullptr)
      m->length = static_cast<int16_t>(
          std::snprintf(m->text, static_cast<size_t>(m->capacity), "rpbexe: invalid option: |%s|\n", word));
    aut_fatal = 1;
    return kFail;
  }
  return ok ? 0 : kFail;
}

int run(const char *line, LPMSGTEXT *reply, int32_t *cn) {
  if (aut_trace != 0)
    if (LPLOG *log = lplgop("rlb.log", LPLOG_APPEND); log != nullptr) {
      (void)lplog_printf(log, "cmd = %s\n", line);
      (void)lplgcl(log);
    }
  LPDIAG(kWord, "d", 7, "zyncmd %s", line);
  *cn = 0;
  const int rc = g_runner(line, reply, cn);
  LPDIAG(kWord, "d", 7, "zyncmd returns %d", rc);
  return rc;
}

// The status column and number of the selected REL line.
void tell_list(LPBVS *caller, int s, const char *name, int rc, int32_t cn) {
  if (caller == nullptr) return;
  int16_t st = 0;
  if (LPMSGTEXT *l = lpbmsg_list_buffer(); l != nullptr) {
    const int mrc = lpbmsg(l, "UDIF", name, 1, static_cast<int32_t>(rc), 0);
    (void)lpbpvs(&st, mrc == 0 || mrc == LPMSG_RC_CUT ? l->text : "", static_cast<int16_t>(4 * s + 2), caller);
  }
  char number[24];
  std::snprintf(number, sizeof number, "%ld", static_cast<long>(cn));
  (void)lpbpvs(&st, number, static_cast<int16_t>(-s), caller);
}

// RESENTR/U whose key differs: create, delete the old entry; both or
// neither.  items hold the new values, old the entry as read.
int change_key(LPBVS *caller, int s, const std::vector<Item> &items, const REelem &old) {
  LPMSGTEXT *reply = lpbmsg_buffer();
  const bool database = g_runner == run_zyncmd;
  std::optional<zyn::sql::TxGuard> tx;
  if (database) {
    tx.emplace();
    if (tx->begin() != 0) return kFail;
  }
  std::string create = g_line;
  create.replace(0, std::strlen("RESENTR/U"), "RESENTR/C");
  int32_t cn = 0;
  if (run(create.c_str(), reply, &cn) != 0) {
    aut_error = 1;
    return 0;
  }
  const int32_t created = cn;
  int32_t ignored = 0;
  if (!append_delete(old.VDSN, old.SIDSENDER, old.UIDSENDER, old.UIDLOCAL)) return kFail;
  if (run(g_line.c_str(), reply, &ignored) != 0) {
    // The reply of the failed deletion stays; the new entry goes again.
    const std::string &dsn = find(items, "DSN")->value, &sid = find(items, "SID")->value;
    if (append_delete(dsn.c_str(), sid.c_str(), find(items, "UID")->value.c_str(),
                      find(items, "LUID")->value.c_str()))
      (void)run(g_line.c_str(), lpbmsg_list_buffer(), &ignored);
    aut_error = 1;
    if (database) freeRErem();  // the rollback leaves the cache behind
    return 0;
  }
  if (database && tx->commit() != 0) {
    aut_error = 1;
    freeRErem();
    return 0;
  }
  int16_t st = 0;
  (void)lpbpvs(&st, find(items, "SID")->value.c_str(), static_cast<int16_t>(4 * s + 1), caller);
  (void)lpbpvs(&st, find(items, "DSN")->value.c_str(), static_cast<int16_t>(4 * s), caller);
  tell_list(caller, s, "RE_UPDTD", 0, created);
  return 0;
}

}  // namespace

extern "C" int rpbexe_begin(const char *text) {
  g_line.clear();
  if (!room(std::strlen(text))) return kFail;
  g_line = text;
  return 0;
}

extern "C" int rpbexe_add(const char *key, const char *value, int mode) {
  const std::string v = value != nullptr ? value : "";
  std::string item;
  switch (mode) {
    case RPBEXE_PLAIN:
      if (v.empty()) return 0;
      if (v.find_first_of(kForbidden) != std::string::npos) {
        message("UDIF", "INV_CHAR", v.c_str());
        return kFail;
      }
      item = std::string(" ") + key + "=" + v;
      break;
    case RPBEXE_QUOTED:
    case RPBEXE_ALWAYS: {
      if (v.empty() && mode == RPBEXE_QUOTED) return 0;
      item = std::string(" ") + key + "=\"";
      for (const char c : v) {
        if (c == '"') item += '"';
        item += c;
      }
      item += '"';
      break;
    }
    case RPBEXE_TEXT:
      if (v.empty()) return 0;
      item = " " + v;
      break;
    default:
      return kFail;
  }
  if (!room(item.size())) return kFail;
  g_line += item;
  return 0;
}

extern "C" int rpbexe(const char *word, LPBVS *current, LPBVS *caller) {
  const char *w = word != nullptr ? word : "";
  std::vector<Item> items;
  if (build(w, current, caller, items) != 0) return kFail;
  const int s = dia_selected_row;
  if (std::strcmp(w, "RESENTR/U") == 0) {
    std::string number;
    if (!value(caller, -s, number)) return kFail;
    REelem old{};
    if (g_re_reader(static_cast<int32_t>(std::strtol(number.c_str(), nullptr, 10)), &old) != 0) {
      message("UDIF", "RE_GONE", number.c_str());  // changed by nobody: the entry is gone
      aut_error = 1;
      return 0;
    }
    // The command stores the key upper case: a key typed in another case
    // is the same key.
    const auto differs = [&](const char *key, const char *stored) {
      return strcasecmp(find(items, key)->value.c_str(), stored) != 0;
    };
    if (differs("SID", old.SIDSENDER) || differs("UID", old.UIDSENDER) || differs("LUID", old.UIDLOCAL) ||
        differs("DSN", old.VDSN))
      return change_key(caller, s, items, old);
  }
  int32_t cn = 0;
  const int rc = run(g_line.c_str(), lpbmsg_buffer(), &cn);
  if (rc != 0) {
    aut_error = 1;
    return 0;
  }
  if (std::strcmp(w, "RESENTR/D") == 0) tell_list(caller, s, "RE_DELTD", rc, cn);
  if (std::strcmp(w, "RESENTR/U") == 0) tell_list(caller, s, "RE_UPDTD", rc, cn);
  return 0;
}

extern "C" const char *rpbexe_line(void) { return g_line.c_str(); }
extern "C" size_t rpbexe_capacity(void) { return g_capacity; }
extern "C" void rpbexe_set_runner(rpbexe_run_fn fn) { g_runner = fn != nullptr ? fn : run_zyncmd; }
extern "C" void rpbexe_set_re_reader(rpbexe_re_fn fn) { g_re_reader = fn != nullptr ? fn : getREelemByCn; }
