// Message catalogue: lpmsg loads a group's catalogue on first use, checks
// and formats the caller's arguments, expands the message's entries behind
// the LOGFORMAT header and hands out the text with its class; with LOGINDB
// set it also writes the message as an LT row.
//
// Groups live in a hash table (10 buckets) keyed by the language letter and
// the group name, upper-cased; each holds the message table of its catalogue
// file (10 buckets, key the message name, data a MSGROOT, see
// msgcat_int.h).  Every call formats into one working record that grows by
// the needed size plus 2000 characters and is kept for the next call, so a
// message costs one allocation only in mode 0.
//
// Invariants:
//   1. A group that was read (also partly, after a parse error) is not read
//      again until it is unloaded; a catalogue that cannot be opened is.
//   2. Argument values reach the text only through the declared types; the
//      catalogue's texts are never used as a printf format.  In a log line
//      (LPMSG_LOG_LINE) a text or character value reaches it with its
//      control characters escaped (zyn::base::log_escaped), so no value
//      splits or forges the line.
//   3. The working record's capacity and length fit their 16-bit fields: a
//      text that would need more than 32767 characters gives 4.
//   4. LT rows are written in the order of their messages; rows made while
//      another row is being written, or while the holding is on, wait in
//      the pending list.
//
// Uses: the catalogue reader (msgcat_parse.cpp), the log context
// (msgcat_kontext.cpp), the environment service (LOGFORMAT, LOGINDB,
// DSN_MSG, ZYNNODENAME), lpht, lpstr (lp_fprintf), the date service,
// util/kox_fileio, trace points; the SQL entry point, the LT module and the
// process identity through the functions they install.
#include "core/base/msgcat.h"

#include <unistd.h>

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/logfile.h"
#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/base/lpht.h"
#include "core/base/lpstr.h"
#include "core/base/msgcat_int.h"
#include "core/base/rpxdt.h"
#include "util/kox_fileio.h"

namespace {

constexpr const char* kWord = "zynLib";
constexpr long kBuckets = 10;
constexpr long kMaxCapacity = 32767;
constexpr size_t kMaxLtText = 2000;

struct Catalogue {
  bool initialised = false;
  bool hdr_node = false, hdr_process = false, hdr_context = false, hdr_name = true;
  std::string node;
  LPHT* groups = nullptr;
  LPMSGTEXT* work = nullptr;  // the working record
  std::vector<std::string> values;  // formatted arguments of the current call

  bool logindb_read = false;
  long logindb = 0;
  bool hold = false;
  bool storing = false;
  std::vector<LPMSGLTROW> pending;

  lpmsg_number_fn number = nullptr;
  lpmsg_lt_insert_fn insert = nullptr;
  lpmsg_nodename_fn nodename = nullptr;
};

Catalogue g;

// Copies s into a field of size bytes; a longer text is cut so that it never
// ends inside a UTF-8 sequence.
void copy_field(char* field, size_t size, const char* s) {
  size_t n = std::strlen(s);
  if (n >= size) {
    n = size - 1;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(field, s, n);
  field[n] = '\0';
}

// Where a text of length n may be cut to at most max characters without
// ending inside a UTF-8 sequence.
size_t cut_point(const char* s, size_t n, size_t max) {
  if (n <= max) return n;
  size_t c = max;
  for (int back = 0; back < 3 && c > 0 && (static_cast<unsigned char>(s[c]) & 0xC0) == 0x80; ++back) --c;
  return (static_cast<unsigned char>(s[c]) & 0xC0) == 0x80 ? max : c;
}

std::string node_name() {
  if (g.nodename != nullptr) {
    const char* n = g.nodename();
    return n != nullptr ? n : "";
  }
  char value[LPENV_VALUE_SIZE];
  if (lpenv(LPENV_GETENV, "ZYNNODENAME", value) == 0) return value;
  char host[256] = "";
  if (::gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') return host;
  return "UNKNOWN";
}

void first_call() {
  if (g.initialised) return;
  g.initialised = true;
  char value[LPENV_VALUE_SIZE] = "";
  const int rc = lpenv(LPENV_GETENV, "LOGFORMAT", value);
  if (rc == 0 || rc == 2) {  // set (an empty value switches every field off)
    auto has = [&](char c) {
      for (const char* p = value; *p != '\0'; ++p)
        if (std::toupper(static_cast<unsigned char>(*p)) == c) return true;
      return false;
    };
    g.hdr_node = has('N');
    g.hdr_process = has('P');
    g.hdr_context = has('K');
    g.hdr_name = has('M');
  } else {
    g.hdr_node = g.hdr_process = g.hdr_context = false;
    g.hdr_name = true;
  }
  g.node = node_name();
}

std::string upper(const char* s, size_t max) {
  std::string out;
  for (size_t i = 0; s[i] != '\0' && i < max; ++i)
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
  return out;
}

// ---------------------------------------------------------------- groups

// The group key: the language letter (a blank for an empty language) and at
// most 19 characters of the group, upper-cased.
std::string group_key(const char* language, const char* group) {
  const std::string lang = language[0] != '\0' ? upper(language, 1) : " ";
  return lang + upper(group, LPMSG_GROUP_LEN);
}

int ensure_group_table() {
  if (g.groups != nullptr) return 0;
  return lphtct(kBuckets, &g.groups) == 0 ? 0 : LPMSG_RC_SEVERE;
}

// The message table of the group key (language letter + group), loading its
// catalogue on first use.
int group_table(const std::string& key, LPHT** out) {
  void* data = nullptr;
  if (lphtge(g.groups, key.c_str(), &data, nullptr) == 0) {
    std::memcpy(out, data, sizeof *out);
    return 0;
  }
  const std::string lang = key.substr(0, 1);
  const std::string group = key.substr(1);
  char path[LPENV_VALUE_SIZE];
  if (lpenv(LPENV_GETENV, "DSN_MSG", path, lang.c_str(), group.c_str()) != 0) return LPMSG_RC_SEVERE;
  FILE* fp = kox_fopen(path, "rb");
  if (fp == nullptr) {
    LPDIAG(kWord, "m", 3, "lpmsg: catalogue %s cannot be opened, errno %d", path, errno);
    return LPMSG_RC_OPEN;
  }
  LPHT* table = nullptr;
  if (lphtct(kBuckets, &table) != 0) {
    (void)kox_fclose(fp);  // read-only stream
    return LPMSG_RC_SEVERE;
  }
  if (lphtce(g.groups, key.c_str(), &table, sizeof table) != 0) {
    (void)lphtdt(table);
    (void)kox_fclose(fp);
    return LPMSG_RC_SEVERE;
  }
  const int rc = msgcat_read_catalogue(fp, table);
  (void)kox_fclose(fp);  // read-only stream
  if (rc != 0) LPDIAG(kWord, "m", 1, "lpmsg: catalogue %s read with rc %d", path, rc);
  *out = table;
  return rc;
}

void free_message_table(LPHT* table) {
  LPHTCURSOR* cursor = nullptr;
  void* data = nullptr;
  while (lpht_next(table, &cursor, nullptr, &data, nullptr) == 0) msgcat_free_message(static_cast<MSGROOT*>(data));
  (void)lphtdt(table);  // always 0 for a table
}

void unload_group(const std::string& key) {
  void* data = nullptr;
  if (g.groups == nullptr || lphtge(g.groups, key.c_str(), &data, nullptr) != 0) return;
  LPHT* table = nullptr;
  std::memcpy(&table, data, sizeof table);
  free_message_table(table);
  (void)lphtde(g.groups, key.c_str());  // the key was just found
}

void unload_all() {
  if (g.groups == nullptr) return;
  LPHTCURSOR* cursor = nullptr;
  void* data = nullptr;
  while (lpht_next(g.groups, &cursor, nullptr, &data, nullptr) == 0) {
    LPHT* table = nullptr;
    std::memcpy(&table, data, sizeof table);
    free_message_table(table);
  }
  (void)lphtdt(g.groups);
  g.groups = nullptr;
}

// ---------------------------------------------------------------- arguments

struct TypeInfo {
  char letter;
  size_t limit;  // longest text accepted; 0: unlimited
};

// "%p" of this platform prints up to 18 characters.
constexpr TypeInfo kTypes[] = {{'C', 1}, {'D', 30}, {'F', 30}, {'I', 6},  {'J', 11},
                               {'L', 11}, {'P', 18}, {'S', 0},  {'X', 11}};

int format_arguments(const MSGROOT& root, short nargs, va_list* args, bool log_line) {
  const long declared = root.p_parm_list->l_count;
  g.values.clear();
  g.values.reserve(static_cast<size_t>(declared));
  if (nargs != 0 && nargs != declared) {
    LPDIAG(kWord, "m", 1, "lpmsg args %d != %d", nargs, static_cast<int>(declared));
    return LPMSG_RC_ARGS;
  }
  if (nargs != 0 && args == nullptr) return LPMSG_RC_ARGS;
  LPSTELEM* cursor = nullptr;
  void* data = nullptr;
  while (lpst_next(root.p_parm_list, &cursor, &data, nullptr) == 0) {
    auto* p = static_cast<MSGPARM*>(data);
    std::string v;
    if (nargs == 0) {
      v = std::string("?") + p->name + "?";
    } else {
      char buf[64];
      int n = 0;
      switch (p->type) {
        case 'C': n = std::snprintf(buf, sizeof buf, "%c", va_arg(*args, int)); break;
        case 'D':
        case 'F': n = std::snprintf(buf, sizeof buf, "%g", va_arg(*args, double)); break;
        case 'I': n = std::snprintf(buf, sizeof buf, "%hd", static_cast<short>(va_arg(*args, int))); break;
        case 'J': n = std::snprintf(buf, sizeof buf, "%" PRId64, va_arg(*args, int64_t)); break;
        case 'L': n = std::snprintf(buf, sizeof buf, "%" PRId32, static_cast<int32_t>(va_arg(*args, int))); break;
        case 'P': n = std::snprintf(buf, sizeof buf, "%p", va_arg(*args, void*)); break;
        case 'X': n = std::snprintf(buf, sizeof buf, "0x%08x", va_arg(*args, unsigned int)); break;
        case 'S': {
          const char* s = va_arg(*args, const char*);
          v = s != nullptr ? s : "(null)";
          n = -1;
          break;
        }
        default: return LPMSG_RC_FAIL;  // the reader stores only the letters above
      }
      if (n >= 0) v.assign(buf, static_cast<size_t>(n));
      for (const TypeInfo& t : kTypes) {
        if (t.letter == p->type && t.limit != 0 && v.size() > t.limit) {
          LPDIAG(kWord, "m", 1, "lpmsg: argument %s of type %c longer than %d", p->name, p->type,
                 static_cast<int>(t.limit));
          return LPMSG_RC_SEVERE;
        }
      }
      // In a log line a text may come from outside (a partner's file name
      // or ODETTE id): it can neither end the line nor forge another.
      if (log_line && (p->type == 'S' || p->type == 'C')) v = zyn::base::log_escaped(v);
    }
    g.values.push_back(std::move(v));
  }
  if (nargs != 0 && va_arg(*args, int) != 0) return LPMSG_RC_ARGS;
  // Values are in place: point every parameter at its text.
  cursor = nullptr;
  size_t i = 0;
  while (lpst_next(root.p_parm_list, &cursor, &data, nullptr) == 0)
    static_cast<MSGPARM*>(data)->p_value = g.values[i++].data();
  return 0;
}

// ---------------------------------------------------------------- expansion

// Makes room for n more characters in the working record.
int grow(size_t n) {
  LPMSGTEXT* w = g.work;
  const long need = static_cast<long>(w->length) + static_cast<long>(n);
  if (need <= w->capacity) return 0;
  if (need > kMaxCapacity) return LPMSG_RC_SEVERE;
  long cap = need + LPMSG_WORK_CAPACITY;
  if (cap > kMaxCapacity) cap = kMaxCapacity;
  auto* bigger = static_cast<LPMSGTEXT*>(std::realloc(w, sizeof(LPMSGTEXT) + static_cast<size_t>(cap) + 1));
  if (bigger == nullptr) return LPMSG_RC_SEVERE;
  bigger->capacity = static_cast<int16_t>(cap);
  g.work = bigger;
  return 0;
}

int append(const char* s, size_t n) {
  const int rc = grow(n);
  if (rc != 0) return rc;
  LPMSGTEXT* w = g.work;
  std::memcpy(w->text + w->length, s, n);
  w->length = static_cast<int16_t>(w->length + n);
  w->text[w->length] = '\0';
  return 0;
}
int append(const std::string& s) { return append(s.data(), s.size()); }

// A selector's text as a case number: -1 when it is not a number or
// negative.
long case_number(const char* s) {
  while (*s == ' ' || *s == '\t') ++s;
  if (*s == '+') ++s;
  if (!std::isdigit(static_cast<unsigned char>(*s))) return -1;
  long n = 0;
  for (; std::isdigit(static_cast<unsigned char>(*s)); ++s) n = n < 100000000 ? n * 10 + (*s - '0') : n;
  while (*s == ' ' || *s == '\t') ++s;
  return *s == '\0' ? n : -1;
}

int expand(const MSGENTRY* e) {
  for (; e != nullptr; e = e->next) {
    int rc = 0;
    switch (e->kind) {
      case MSGE_TEXT: rc = append(e->text, static_cast<size_t>(e->len)); break;
      case MSGE_VAR: rc = append(e->parm->p_value, std::strlen(e->parm->p_value)); break;
      case MSGE_SWITCH: {
        const int16_t before = g.work->length;
        if ((rc = expand(e->list)) != 0) return rc;
        const long n = case_number(g.work->text + before);
        g.work->length = before;
        g.work->text[before] = '\0';
        if (n < 0) {
          rc = append("??INV.CASE??");
          break;
        }
        const MSGENTRY* c = e->cases;
        for (long i = 0; i < n && c != nullptr && c->next != nullptr; ++i) c = c->next;
        if (c != nullptr) rc = expand(c->list);
        break;
      }
      case MSGE_INCL: rc = append("??INCL??"); break;
      default: return LPMSG_RC_FAIL;
    }
    if (rc != 0) return rc;
  }
  return 0;
}

// Formats the message into the working record; *header_len receives the
// length of the header in front of the text.
int format(const MSGROOT& root, const std::string& msgname, const KONTEXT& ctx, short nargs, va_list* args,
           size_t* header_len, bool log_line = false) {
  int rc = format_arguments(root, nargs, args, log_line);
  if (rc != 0) return rc;
  if (g.work == nullptr) {
    g.work = static_cast<LPMSGTEXT*>(std::calloc(1, sizeof(LPMSGTEXT) + LPMSG_WORK_CAPACITY + 1));
    if (g.work == nullptr) return LPMSG_RC_SEVERE;
    g.work->capacity = LPMSG_WORK_CAPACITY;
  }
  LPMSGTEXT* w = g.work;
  w->length = 0;
  w->text[0] = '\0';
  copy_field(w->msgclass, sizeof w->msgclass, root.msgclass);
  *header_len = 0;
  if (root.header != 0) {
    if (static_cast<long>(msgname.size()) + 3 >= w->capacity) return LPMSG_RC_FAIL;
    copy_field(w->nodename, sizeof w->nodename, g.node.c_str());
    copy_field(w->msgname, sizeof w->msgname, msgname.c_str());
    char n[LPMSG_NODE_LEN + 8] = "", p[32] = "", k[40] = "", m[LPMSG_NAME_LEN + 8] = "";
    if (g.hdr_node) std::snprintf(n, sizeof n, "{%15s}", w->nodename);
    if (g.hdr_process) std::snprintf(p, sizeof p, "(%c%5d)", ctx.PROCESSTYP[0], static_cast<int>(::getpid()));
    if (g.hdr_context) {
      if (ctx.KONTEXTID != 0) std::snprintf(k, sizeof k, "[%c%10d]", ctx.KONTEXTTYP[0], static_cast<int>(ctx.KONTEXTID));
      else std::snprintf(k, sizeof k, "[%c%10s]", ctx.KONTEXTTYP[0], ctx.KONTEXTSID);
    }
    if (g.hdr_name) std::snprintf(m, sizeof m, "<%-16s>", msgname.c_str());
    const std::string head = std::string(n) + p + k + m;
    if ((rc = append(head)) != 0) return rc;
    *header_len = head.size();
  }
  return expand(root.p_me);
}

// ---------------------------------------------------------------- LT rows

int write_row(LPMSGLTROW& row) {
  if (g.number == nullptr || g.insert == nullptr) {
    LPDIAG(kWord, "m", 3, "lpmsg: no LT writer, row of %s dropped", row.MSGNAME);
    return 0;
  }
  int rc = g.number(&row.MSGID);
  if (rc != 0) {
    LPDIAG(kWord, "m", 1, "lpmsg: rpddcn returns %d, row of %s dropped", rc, row.MSGNAME);
    return rc;
  }
  rc = g.insert(&row);
  if (rc != 0) LPDIAG(kWord, "m", 1, "lpmsg: insLTelem returns %d for %s", rc, row.MSGNAME);
  return rc;
}

// Writes the pending rows and then row (when given); 0 or the first failure.
int store_rows(const LPMSGLTROW* row) {
  if (row != nullptr && (g.hold || g.storing)) {
    g.pending.push_back(*row);
    return 0;
  }
  if (g.storing) return 0;  // the running store writes what is pending
  g.storing = true;
  int first_rc = 0;
  if (row != nullptr) g.pending.push_back(*row);
  // Rows added by messages of the writer itself are written in this loop.
  for (size_t i = 0; i < g.pending.size(); ++i) {
    LPMSGLTROW r = g.pending[i];
    const int rc = write_row(r);
    if (rc != 0 && first_rc == 0) first_rc = rc;
  }
  g.pending.clear();
  g.storing = false;
  return first_rc;
}

void lt_row(const KONTEXT& ctx, const std::string& msgname, size_t header_len) {
  if (ctx.PROCESSNR == 0) return;
  if (!g.logindb_read) {
    g.logindb_read = true;
    char value[LPENV_VALUE_SIZE];
    g.logindb = lpenv(LPENV_GETENV, "LOGINDB", value) == 0 ? std::strtol(value, nullptr, 0) : 0;
  }
  const LPMSGTEXT* w = g.work;
  if (g.logindb == 0 || w->msgclass[0] == ' ') return;
  LPMSGLTROW row{};
  if (rpxdt(DT_NOW, row.DTCREATED) != 0) row.DTCREATED[0] = '\0';
  copy_field(row.MSGCLASS, sizeof row.MSGCLASS, w->msgclass);
  copy_field(row.MSGNAME, sizeof row.MSGNAME, msgname.c_str());
  const char* text = w->text + header_len;
  const size_t n = cut_point(text, static_cast<size_t>(w->length) - header_len, kMaxLtText);
  std::memcpy(row.MSGTEXT, text, n);
  row.MSGTEXT[n] = '\0';
  copy_field(row.NODENAME, sizeof row.NODENAME, g.node.c_str());
  copy_field(row.PROCESSTYP, sizeof row.PROCESSTYP, ctx.PROCESSTYP);
  row.PROCESSID = static_cast<int32_t>(::getpid());
  copy_field(row.KONTEXTTYP, sizeof row.KONTEXTTYP, ctx.KONTEXTTYP);
  row.KONTEXTID = ctx.KONTEXTID;
  copy_field(row.KONTEXTSID, sizeof row.KONTEXTSID, ctx.KONTEXTSID);
  (void)store_rows(&row);  // a failed row is traced; the message's code stays
}

// ---------------------------------------------------------------- modes

int format_mode(short mode, bool log_line, void* result, const char* language, const char* group, const char* name,
                short nargs, va_list* args) {
  if (result == nullptr || language == nullptr || group == nullptr || name == nullptr) return LPMSG_RC_FAIL;
  if (mode == LPMSG_ALLOC) *static_cast<LPMSGTEXT**>(result) = nullptr;
  first_call();
  KONTEXT ctx;
  (void)rpxkontext_get(&ctx);  // never fails for an address
  int rc = ensure_group_table();
  if (rc != 0) return rc;
  const std::string key = group_key(language, group);
  const std::string msgname = upper(name, LPMSG_NAME_LEN);
  LPHT* table = nullptr;
  if ((rc = group_table(key, &table)) != 0) return rc;
  void* data = nullptr;
  if (lphtge(table, msgname.c_str(), &data, nullptr) != 0) return LPMSG_RC_NOT_FOUND;
  const MSGROOT& root = *static_cast<MSGROOT*>(data);
  size_t header_len = 0;
  if ((rc = format(root, msgname, ctx, nargs, args, &header_len, log_line)) != 0) return rc;

  const LPMSGTEXT* w = g.work;
  if (mode == LPMSG_ALLOC) {
    auto* out = static_cast<LPMSGTEXT*>(std::calloc(1, sizeof(LPMSGTEXT) + static_cast<size_t>(w->length) + 1));
    if (out == nullptr) return LPMSG_RC_RESULT;
    out->capacity = w->length;
    out->length = w->length;
    std::memcpy(out->text, w->text, static_cast<size_t>(w->length) + 1);
    copy_field(out->msgclass, sizeof out->msgclass, w->msgclass);
    *static_cast<LPMSGTEXT**>(result) = out;
  } else {
    auto* out = static_cast<LPMSGTEXT*>(result);
    const size_t cap = out->capacity > 0 ? static_cast<size_t>(out->capacity) : 0;
    size_t n = static_cast<size_t>(w->length);
    if (n > cap) {
      n = cut_point(w->text, n, cap);
      rc = LPMSG_RC_CUT;
    }
    std::memcpy(out->text, w->text, n);
    out->text[n] = '\0';
    out->length = w->length;
    copy_field(out->msgclass, sizeof out->msgclass, w->msgclass);
  }
  lt_row(ctx, msgname, header_len);
  return rc;
}

// Prints every message of one loaded group.
int list_group(const std::string& key, LPHT* table) {
  KONTEXT ctx;
  (void)rpxkontext_get(&ctx);
  const std::string lang = key.substr(0, 1);
  const std::string group = key.substr(1);
  LPHTCURSOR* cursor = nullptr;
  char* name = nullptr;
  void* data = nullptr;
  int rc = 0;
  while (lpht_next(table, &cursor, &name, &data, nullptr) == 0) {
    const MSGROOT& root = *static_cast<MSGROOT*>(data);
    (void)lp_fprintf(stdout, "MSGGROUP=%s; LANG=%s; MSGNAME=%s; CLASS=%s\n", group.c_str(), lang.c_str(), name,
                     root.msgclass);
    size_t header_len = 0;
    if ((rc = format(root, name, ctx, 0, nullptr, &header_len)) != 0) {
      while (lpht_next(table, &cursor, nullptr, nullptr, nullptr) == 0) {
      }  // ends the walk and frees the cursor
      return rc;
    }
    (void)lp_fprintf(stdout, "* LEN=%d TEXT=|%s|\n", g.work->length, g.work->text);
  }
  return 0;
}

int list_mode(short mode, const char* language, const char* group) {
  first_call();
  int rc = ensure_group_table();
  if (rc != 0) return rc;
  if (mode == LPMSG_LIST) {
    if (language == nullptr || group == nullptr) return LPMSG_RC_FAIL;
    const std::string key = group_key(language, group);
    LPHT* table = nullptr;
    if ((rc = group_table(key, &table)) != 0) return rc;
    return list_group(key, table);
  }
  // Every loaded group; the group table does not change meanwhile.
  std::vector<std::pair<std::string, LPHT*>> loaded;
  LPHTCURSOR* cursor = nullptr;
  char* key = nullptr;
  void* data = nullptr;
  while (lpht_next(g.groups, &cursor, &key, &data, nullptr) == 0) {
    LPHT* table = nullptr;
    std::memcpy(&table, data, sizeof table);
    loaded.emplace_back(key, table);
  }
  for (const auto& [k, t] : loaded)
    if ((rc = list_group(k, t)) != 0) return rc;
  return 0;
}

}  // namespace

extern "C" {

int lpmsg(short mode, void* result, const char* language, const char* group, const char* name, short nargs,
          va_list* args) {
  const bool log_line = (mode & LPMSG_LOG_LINE) != 0;
  if (log_line && (mode & ~LPMSG_LOG_LINE) != LPMSG_ALLOC && (mode & ~LPMSG_LOG_LINE) != LPMSG_FILL)
    return LPMSG_RC_MODE;
  switch (mode & ~LPMSG_LOG_LINE) {
    case LPMSG_ALLOC:
    case LPMSG_FILL:
      return format_mode(static_cast<short>(mode & ~LPMSG_LOG_LINE), log_line, result, language, group, name, nargs,
                         args);
    case LPMSG_LIST:
    case LPMSG_LIST_ALL:
      return list_mode(mode, language, group);
    case LPMSG_UNLOAD:
      if (language == nullptr || group == nullptr) return LPMSG_RC_FAIL;
      unload_group(group_key(language, group));
      return 0;
    case LPMSG_UNLOAD_ALL:
      unload_all();
      return 0;
    default:
      return LPMSG_RC_MODE;
  }
}

int lpmsg_flush_lt(void) { return store_rows(nullptr); }

void lpmsg_hold_lt(int on) { g.hold = on != 0; }

void lpmsg_set_lt_writer(lpmsg_number_fn number, lpmsg_lt_insert_fn insert) {
  g.number = number;
  g.insert = insert;
}

void lpmsg_set_nodename_source(lpmsg_nodename_fn fn) { g.nodename = fn; }

}  // extern "C"
