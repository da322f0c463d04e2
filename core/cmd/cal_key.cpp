// Call interface: the key list (table SV).
//
// One copy of table SV per process, in ascending order of the key number,
// answers which key of a station is valid on a given day, adds checked keys
// and deletes keys together with their key files.  Before every operation
// the modification time of SV.DB in the database directory is compared with
// the stamp of the last load; a different (or unreadable) time reloads the
// copy, so that processes see each other's changes.
//
// Invariants:
//  1. Key files are confined to the key directory (environment key KEYDIR):
//     a key whose file lies elsewhere is not added (24300109), and deleting a
//     key never removes a file outside that directory.
//  2. Adding and deleting keys changes configuration: privilege A or O
//     (18 otherwise, nothing changes).
//  3. A failed insert or delete leaves list and table unchanged.
//
// Uses: the SQL entry point, the environment and data-set-name services, the
// date conversions and file wrappers of the utility library, the station-id
// check, the message catalogue.
#include <strings.h>
#include <sys/stat.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "core/base/lpdiag.h"
#include "core/base/lpdsn.h"
#include "core/base/lpenv.h"
#include "core/base/msgcat.h"
#include "core/cmd/cal_list.h"
#include "core/cmd/calutil.h"
#include "core/tables/userutil.h"
#include "core/cmd/zyncal.h"
#include "core/db/rpdsql.h"
#include "util/kox_dattim.h"
#include "util/kox_fileio.h"

namespace {

constexpr const char *kWord = "ZYNCAL";

using Elem = ZynCalKeyListElem;

ZynCalKeyListHead *g_head = nullptr;
int32_t g_use = 0;
int64_t g_stamp = 0;

void free_list() {
  if (g_head == nullptr) return;
  for (Elem *e = g_head->first; e != nullptr;) {
    Elem *n = e->next;
    std::free(e);
    e = n;
  }
  std::free(g_head);
  g_head = nullptr;
}

std::string env_value(const char *key) {
  char v[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, key, v) != 0) return {};
  return v;
}

int64_t sv_time() {
  const std::string db = env_value("DB");
  if (db.empty()) return 0;
  KOX_STAT st;
  if (kox_stat((db + "/SV.DB").c_str(), &st) != 0) return 0;
  // Nanoseconds, so that a change within the same second is seen as well.
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

void trace_entry(const KeyEntry &k) {
  LPDIAG(kWord, "k", 5,
         "iKeyId=%ld szSid=%s szKeyFile=%s szDtBegin=%s szDtEnd=%s lDtBegin=%ld lDtEnd=%ld fPublic=%d.",
         static_cast<long>(k.iKeyId), k.szSid, k.szKeyFile, k.szDtBegin, k.szDtEnd, static_cast<long>(k.lDtBegin),
         static_cast<long>(k.lDtEnd), k.fPublic);
}

// The failed statement (what) with its result and the whole entry.
void trace_db_failure(const char *what, int rc, const KeyEntry &k) {
  LPDIAG(kWord, "k", 1,
         "%s failed (sqlret=%ld)iKeyId=%ld szSid=%s szKeyFile=%s szDtBegin=%s szDtEnd=%s lDtBegin=%ld "
         "lDtEnd=%ld fPublic=%d.",
         what, static_cast<long>(rc), static_cast<long>(k.iKeyId), k.szSid, k.szKeyFile, k.szDtBegin, k.szDtEnd,
         static_cast<long>(k.lDtBegin), static_cast<long>(k.lDtEnd), k.fPublic);
}

void dump_list() {
  if (g_head == nullptr) {
    LPDIAG(kWord, "k", 5, "dump keys, no list available.");
    return;
  }
  LPDIAG(kWord, "k", 5, "DumpKeyList(), begin.");
  if (g_head->first == nullptr) LPDIAG(kWord, "k", 5, "dump keys, list is empty.");
  for (const Elem *e = g_head->first; e != nullptr; e = e->next) trace_entry(e->entry);
  LPDIAG(kWord, "k", 5, "DumpKeyList(), end.");
}

// Time values of SV are unsigned seconds; the record keeps them as int32.
void set_dates(KeyEntry &k, int32_t begin, int32_t end) {
  k.lDtBegin = begin;
  k.lDtEnd = end;
  (void)long2dattim(begin, k.szDtBegin);  // a stored value always converts
  (void)long2dattim(end, k.szDtEnd);
}

int InitKeyList() {
  if (g_head != nullptr) LPDIAG(kWord, "k", 5, "InitKeyList(), free existing list.");
  free_list();
  g_head = static_cast<ZynCalKeyListHead *>(std::calloc(1, sizeof(ZynCalKeyListHead)));
  if (g_head == nullptr) {
    LPDIAG(kWord, "k", 1, "InitKeyList(), alloc failed.");
    return KEY_ALLOC_FAILED;
  }
  int32_t id = 0, begin = 0, end = 0;
  int16_t pub = 0;
  char sid[18] = "", name[256] = "";
  auto out = [&] { return zyn::sql::out(id, sid, name, begin, end, pub); };
  int rc = zyn::sql::exec({"DECLARE csv CURSOR FOR SELECT KEYID, SID, KEYNAME, DTBEGIN, DTEND, FLAGPUBLIC FROM sv",
                         " ORDER BY KEYID"},
                        zyn::sql::in(), out());
  int result = 0;
  while (rc == 0) {
    auto *e = static_cast<Elem *>(std::calloc(1, sizeof(Elem)));
    if (e == nullptr) {
      result = KEY_ALLOC_FAILED;
      break;
    }
    e->entry.iKeyId = id;
    cal_copy(e->entry.szSid, sizeof e->entry.szSid, sid);
    cal_copy(e->entry.szKeyFile, sizeof e->entry.szKeyFile, name);
    set_dates(e->entry, begin, end);
    e->entry.fPublic = pub;
    zyn::cal::link_before(g_head, e, nullptr);
    rc = zyn::sql::exec({"FETCH csv"}, out());
  }
  (void)zyn::sql::exec({"CLOSE csv"});  // read-only cursor
  if (result == 0 && rc != RPDSQL_NO_ROW) {
    LPDIAG(kWord, "k", 1, "InitKeyList(), SV read returns %d", rc);
    result = rc;
  }
  dump_list();
  return result;
}

// Reloads a stale list.  0 or the load's code (the list is then freed).
int refresh_if_stale() {
  const int64_t t = sv_time();
  if (g_head != nullptr && t == g_stamp && t != 0) return 0;
  g_stamp = t;
  const int rc = InitKeyList();
  if (rc != 0) free_list();
  return rc;
}

int to_time(const char *text, int32_t *out) {
  if (text == nullptr || text[0] == '\0') return KEY_WRONG_DATE_FORMAT;
  return dattim2long(text, out) == 0 ? 0 : KEY_WRONG_DATE_FORMAT;
}

uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }

bool valid_at(const KeyEntry &k, int32_t t) { return u(k.lDtBegin) <= u(t) && u(t) <= u(k.lDtEnd); }

// LookAtListBySid: of the keys of sid with that flag valid at dt, the one
// whose validity ends first.
int look_by_sid(const char *sid, const char *dt, int16_t fpublic, const Elem **found) {
  *found = nullptr;
  int32_t t = 0;
  if (to_time(dt, &t) != 0) return KEY_WRONG_DATE_FORMAT;
  if (g_head == nullptr) return KEY_NO_VALID_LIST;
  for (const Elem *e = g_head->first; e != nullptr; e = e->next) {
    const KeyEntry &k = e->entry;
    if (strcasecmp(k.szSid, sid) != 0 || k.fPublic != fpublic || !valid_at(k, t)) continue;
    if (*found == nullptr || u(k.lDtEnd) < u((*found)->entry.lDtEnd)) *found = e;
  }
  if (*found != nullptr) return 0;
  LPDIAG(kWord, "k", 3, "LookAtListBySid (): key not found: szSid=%s szDt=%s lDt=%ld fPublic=%d", sid, dt,
         static_cast<long>(t), fpublic);
  dump_list();
  return KEY_ENTRY_NOT_FOUND;
}

const Elem *look_by_id(int32_t id, int16_t fpublic) {
  if (g_head == nullptr) return nullptr;
  for (const Elem *e = g_head->first; e != nullptr; e = e->next)
    if (e->entry.iKeyId == id && e->entry.fPublic == fpublic) return e;
  return nullptr;
}

// The key directory as an absolute path without a trailing separator; empty
// when it is not configured.
std::string key_directory() {
  std::string d = env_value("KEYDIR");
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  return d;
}

// Normalises an absolute path lexically ("." and ".." resolved, "\\" taken
// as a separator); empty when ".." climbs above the root.
std::string normal_path(const std::string &path) {
  std::string p = path;
  for (char &c : p)
    if (c == '\\') c = '/';
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= p.size()) {
    const size_t j = p.find('/', i);
    const std::string part = p.substr(i, j == std::string::npos ? std::string::npos : j - i);
    if (part == "..") {
      if (parts.empty()) return {};
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (j == std::string::npos) break;
    i = j + 1;
  }
  std::string out;
  for (const std::string &s : parts) out += "/" + s;
  return out.empty() ? "/" : out;
}

// True when file (absolute, or relative to the key directory) lies inside
// the key directory, also after following symbolic links.
bool in_key_directory(const char *file) {
  const std::string dir = key_directory();
  if (dir.empty() || file == nullptr || file[0] == '\0') return false;
  std::string f = file;
  if (f[0] != '/' && f[0] != '\\') f = dir + "/" + f;
  const std::string nf = normal_path(f), nd = normal_path(dir);
  if (nf.empty() || nd.empty() || nf.size() <= nd.size() + 1 || nf.compare(0, nd.size(), nd) != 0 ||
      nf[nd.size()] != '/')
    return false;
  char rd[PATH_MAX], rf[PATH_MAX];
  if (realpath(nd.c_str(), rd) == nullptr) return false;
  if (realpath(nf.c_str(), rf) == nullptr) return true;  // no file: the lexical check stands
  const std::string a = rd, b = rf;
  return b.size() > a.size() + 1 && b.compare(0, a.size(), a) == 0 && b[a.size()] == '/';
}

// The key file as the file system finds it (relative names lie in the key
// directory).
std::string key_path(const char *file) {
  if (file[0] == '/' || file[0] == '\\') return file;
  return key_directory() + "/" + file;
}

int check_key(KeyEntry *k) {
  if (to_time(k->szDtBegin, &k->lDtBegin) != 0 || to_time(k->szDtEnd, &k->lDtEnd) != 0 ||
      u(k->lDtEnd) < u(k->lDtBegin))
    return KEY_WRONG_DATE_FORMAT;
  int rc = 0;
  if (g_head == nullptr)
    rc = KEY_NO_VALID_LIST;
  else if (look_by_id(k->iKeyId, k->fPublic) != nullptr)
    rc = KEY_DUP_KEYID;
  if (rc == 0 && zynutl_check_sid(k->szSid) == 0) rc = KEY_INVALID_SID;
  if (strnlen(k->szKeyFile, sizeof k->szKeyFile) >= sizeof k->szKeyFile || !in_key_directory(k->szKeyFile) ||
      lpdsn(DSN_EXIST, key_path(k->szKeyFile).c_str()) != 0)
    rc = KEY_KEYFILE_NOT_EXIST;
  return rc;
}

int delete_elem(Elem *e) {
  const KeyEntry &k = e->entry;
  const int rc = zyn::sql::exec({"DELETE FROM SV WHERE KEYID = ? AND FLAGPUBLIC = ?"}, zyn::sql::in(k.iKeyId, k.fPublic));
  if (rc != 0) {
    trace_db_failure("DELETE FROM SV", rc, k);
    return KEY_DELETE_DB_FAILED;
  }
  g_stamp = sv_time();  // this process's own change needs no reload
  if (in_key_directory(k.szKeyFile)) {
    if (kox_unlink(key_path(k.szKeyFile).c_str()) != 0)
      LPDIAG(kWord, "k", 1, "key file %s of key %ld could not be removed", k.szKeyFile, static_cast<long>(k.iKeyId));
  } else {
    LPDIAG(kWord, "k", 1, "key file %s of key %ld lies outside the key directory and is kept", k.szKeyFile,
           static_cast<long>(k.iKeyId));
  }
  zyn::cal::unlink(g_head, e);
  std::free(e);
  return 0;
}

// The catalogue names of the KEY_* codes.
const char *key_name(int code) {
  switch (code) {
    case KEY_ENTRY_NOT_FOUND: return "KEY_ENTRY_NOT_FOUND";
    case KEY_ALLOC_FAILED: return "KEY_ALLOC_FAILED";
    case KEY_NO_VALID_LIST: return "KEY_NO_VALID_LIST";
    case KEY_WRONG_DATE_FORMAT: return "KEY_WRONG_DATE_FORMAT";
    case KEY_INVALID_SID: return "KEY_INVALID_SID";
    case KEY_INSERT_DB_FAILED: return "KEY_INSERT_DB_FAILED";
    case KEY_DELETE_DB_FAILED: return "KEY_DELETE_DB_FAILED";
    case KEY_DUP_KEYID: return "KEY_DUP_KEYID";
    case KEY_DATE_OVERLAPPED: return "KEY_DATE_OVERLAPPED";
    case KEY_KEYFILE_NOT_EXIST: return "KEY_KEYFILE_NOT_EXIST";
    default: return "KEY_UNKNOWN_ERR";
  }
}

std::string language() {
  std::string l = env_value("LANGUAGE");
  return l.empty() ? "E" : l;
}

// Formats a catalogue message (lpmsg's argument list); null when it cannot.
LPMSGTEXT *format(const char *group, const char *name, int count, va_list *ap) {
  LPMSGTEXT *m = nullptr;
  const int rc = lpmsg(0, &m, language().c_str(), group, name, static_cast<short>(count), ap);
  if (rc != 0) {
    std::free(m);
    return nullptr;
  }
  return m;
}

LPMSGTEXT *format0(const char *group, const char *name, ...) {
  va_list ap;
  va_start(ap, name);
  LPMSGTEXT *m = format(group, name, 0, &ap);
  va_end(ap);
  return m;
}

}  // namespace

extern "C" {

int zynInitKeyList(void) {
  const int rc = refresh_if_stale();
  if (rc == 0) ++g_use;
  return rc;
}

int zynFreeKeyList(void) {
  zyn::cal::release(&g_use, free_list);
  return 0;
}

int zynRefreshKeyList(void) {
  g_stamp = sv_time();
  return InitKeyList();
}

int zynGetKeyListHead(ZynCalKeyListHead **head) {
  if (head == nullptr) return ZYNCAL_PARAMETER_CHECK;
  const int rc = refresh_if_stale();
  if (rc != 0) return rc;
  if (g_head == nullptr) return KEY_NO_VALID_LIST;
  *head = g_head;
  return 0;
}

int GetKeyEntryBySid(const char *sid, const char *dt, int16_t fpublic, KeyEntry *key) {
  if (sid == nullptr || dt == nullptr || key == nullptr) return ZYNCAL_PARAMETER_CHECK;
  int rc = refresh_if_stale();
  if (rc != 0) return rc;
  const Elem *e = nullptr;
  rc = look_by_sid(sid, dt, fpublic, &e);
  if (rc == KEY_WRONG_DATE_FORMAT) return rc;
  if (e == nullptr) {
    LPDIAG(kWord, "k", 3, "GetKeyEntryBySid(), entry not found, refresh memory list.");
    rc = InitKeyList();
    if (rc != 0) {
      free_list();
      return rc;
    }
    rc = look_by_sid(sid, dt, fpublic, &e);
  }
  if (e == nullptr && fpublic == 0) {
    PTelem p{};
    const int prc = zynGetParm("LID", &p);
    if (prc != 0) {
      LPDIAG(kWord, "k", 1, "GetKeyEntryBySid(), can't get local station (rc=%d).", prc);
      return KEY_ENTRY_NOT_FOUND;
    }
    LPDIAG(kWord, "k", 3, "GetKeyEntryBySid(), private key of %s not found, get it from local station %s.", sid, p.VAL);
    rc = look_by_sid(p.VAL, dt, 0, &e);
  }
  if (e == nullptr) return rc;
  *key = e->entry;
  return 0;
}

int GetKeyEntryByKeyId(int32_t keyid, int16_t fpublic, KeyEntry *key) {
  if (key == nullptr) return ZYNCAL_PARAMETER_CHECK;
  int rc = refresh_if_stale();
  if (rc != 0) return rc;
  const Elem *e = look_by_id(keyid, fpublic);
  if (e == nullptr) {
    LPDIAG(kWord, "k", 3, "LookAtListByKeyId (): key not found: iKeyId=%ld", static_cast<long>(keyid));
    dump_list();
    LPDIAG(kWord, "k", 3, "GetKeyEntryByKeyId(), entry not found, refresh memory list.");
    rc = InitKeyList();
    if (rc != 0) {
      free_list();
      return rc;
    }
    e = look_by_id(keyid, fpublic);
  }
  if (e == nullptr) return KEY_ENTRY_NOT_FOUND;
  *key = e->entry;
  return 0;
}

int IsKeyImportable(KeyEntry *key) {
  if (key == nullptr) return ZYNCAL_PARAMETER_CHECK;
  const int rc = refresh_if_stale();
  if (rc != 0) return rc;
  return check_key(key);
}

int AddKeyEntry(KeyEntry *key) {
  if (key == nullptr) return ZYNCAL_PARAMETER_CHECK;
  if (cal_privileged("AddKeyEntry") == 0) return ZYNCAL_NOT_PRIVILEGED;
  int rc = refresh_if_stale();
  if (rc != 0) return rc;
  rc = check_key(key);
  if (rc != 0) return rc;
  Elem *at = g_head->first;
  while (at != nullptr && at->entry.iKeyId <= key->iKeyId) at = at->next;
  auto *e = static_cast<Elem *>(std::calloc(1, sizeof(Elem)));
  if (e == nullptr) return KEY_ALLOC_FAILED;
  const KeyEntry &k = *key;
  rc = zyn::sql::exec({"INSERT INTO SV", "(KEYID, SID, KEYNAME, DTBEGIN, DTEND, FLAGPUBLIC)", "VALUES(?, ?, ?, ?, ?, ?)"},
                    zyn::sql::in(k.iKeyId, static_cast<const char *>(k.szSid), static_cast<const char *>(k.szKeyFile),
                               k.lDtBegin, k.lDtEnd, k.fPublic));
  if (rc != 0) {
    trace_db_failure("INSERT INTO DB", rc, k);
    std::free(e);
    return KEY_INSERT_DB_FAILED;
  }
  g_stamp = sv_time();  // this process's own change needs no reload
  e->entry = k;
  e->entry.szSid[sizeof e->entry.szSid - 1] = '\0';
  zyn::cal::link_before(g_head, e, at);
  return 0;
}

int DeleteKeyEntryBySid(const char *sid, const char *dt, int16_t fpublic) {
  if (sid == nullptr || dt == nullptr) return ZYNCAL_PARAMETER_CHECK;
  if (cal_privileged("DeleteKeyEntryBySid") == 0) return ZYNCAL_NOT_PRIVILEGED;
  int rc = refresh_if_stale();
  if (rc != 0) return rc;
  int32_t t = 0;
  if (to_time(dt, &t) != 0) return KEY_WRONG_DATE_FORMAT;
  for (Elem *e = g_head->first; e != nullptr; e = e->next)
    if (strcasecmp(e->entry.szSid, sid) == 0 && valid_at(e->entry, t) && e->entry.fPublic == fpublic)
      return delete_elem(e);
  return KEY_ENTRY_NOT_FOUND;
}

int DeleteKeyEntryByKeyId(int32_t keyid, int16_t fpublic) {
  if (cal_privileged("DeleteKeyEntryByKeyId") == 0) return ZYNCAL_NOT_PRIVILEGED;
  int rc = refresh_if_stale();
  if (rc != 0) return rc;
  for (Elem *e = g_head->first; e != nullptr; e = e->next)
    if (e->entry.iKeyId == keyid && e->entry.fPublic == fpublic) return delete_elem(e);
  return KEY_ENTRY_NOT_FOUND;
}

const char *zynKeyGetErrString(int code) {
  static std::map<std::string, std::string> texts;
  const char *name = key_name(code);
  try {
    auto it = texts.find(name);
    if (it == texts.end()) {
      LPMSGTEXT *m = format0("UTILS", name, 0);
      const std::string text = m != nullptr ? std::string(m->text) : std::string();
      std::free(m);
      it = texts.emplace(name, text).first;
    }
    return it->second.c_str();
  } catch (const std::bad_alloc &) {
    return "";
  }
}

int DumpKeyList(void) {
  (void)refresh_if_stale();  // a failed load leaves no list, which the dump says
  dump_list();
  return 0;
}

void calutil_msg_stderr(const char *group, const char *name, int count, ...) {
  const char *grp = group != nullptr ? group : "";
  const char *nm = name != nullptr ? name : "";
  va_list ap;
  va_start(ap, count);
  LPMSGTEXT *m = nullptr;
  const int rc = lpmsg(0, &m, language().c_str(), grp, nm, static_cast<short>(count), &ap);
  va_end(ap);
  if (rc != 0 || m == nullptr) {
    std::fprintf(stderr, "S: error %02ld occured when retrieving message\n     MSGGROUP=%s ;  MSGNAME=%s ;  ARGS=%d\n",
                 static_cast<long>(rc), grp, nm, count);
    std::free(m);
    std::exit(99);  // the key tools cannot go on without their messages
  }
  std::fprintf(stderr, "%s: %s\n", nm, m->text);
  std::free(m);
}

}  // extern "C"
