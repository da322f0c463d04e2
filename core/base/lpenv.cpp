// Environment service: the environment file, its defaults and the table of
// data-set names.
//
// The first lpenv call of a process loads the environment: the file named by
// ZYNENV (through the parameter service) is read as logical lines, joined
// behind "SET" and parsed once by the command language against the SET
// definition; its handler stores the positional KEY=value words and treats
// the keywords (MODE, DEBUG, PATH, the directories ...).  Then the defaults
// fill what the file left out and the data-set names are built from their
// directory keys and patterns.  Everything lives in one hash table of 10
// buckets, key = setting name, data = value text with its NUL (DBUSER holds
// name, NUL, password).
//
// Patterns are ours: a data-set name with further arguments is filled by
// formatting its built-in pattern and joining the result to the directory's
// value, so a '%' in a configured directory is never read as a format.  Other
// values come back as stored.  Passwords never reach a trace or a listing.
//
// Invariants:
//   1. A load happens once per process (and on lpenv_reload); a failed load
//      keeps what it stored, is reported on standard error and returned to
//      the caller that caused it.
//   2. The data-set-name entries always replace entries of the same name
//      that the file set.
//   3. While a load runs, the trace front end gets no settings from here
//      (it drops its line instead of initialising from a half-built table);
//      a trace point inside the load that the front end's first line caused
//      is dropped by the front end's nesting guard.
//
// Uses: the command-language parser, the hash tables and logical lines, the
// parameter service (ZYNENV, ZYNMODE), the data-set-name service (full paths,
// existence), the user exits (environment file, database, user directory),
// the trace points.
#include "core/base/lpenv.h"

#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "core/base/cmdlang.h"
#include "core/base/cmdvalue.h"
#include "core/base/lpdiag.h"
#include "core/base/lpdsn.h"
#include "core/base/lpht.h"
#include "core/base/lpsecret.h"
#include "core/base/lpstr.h"
#include "core/base/rpdprm.h"
#include "core/base/userexit.h"

namespace {

constexpr const char* kSetDefinition =
    "SET: 0-99 MODE LANGUAGE DEBUG TRACEDIR PATH DB INIT SYSTEM TEMP USRDAT ARCDIR SPDIR SPINDIR "
    "SPOUTDIR SPFILESDIR KEYDIR DFTAUT DBG_LVL DBG_TPC DBG_MAXSIZE DBG_NUMLOGS DBNAME DBUSER DBPSW "
    "DBTO DBDL LOGINDB";

// Default installation root and the file used when nothing names one.
constexpr const char* kDefaultRoot = "/var/lib/zyn";
constexpr const char* kDefaultEnvFile = "zynenv.dat";

// Longest logical line of an environment file: a setting with a path of 254
// characters fits many times over; a longer line is refused, never cut.
constexpr size_t kMaxLogicalLine = 4096;

constexpr size_t kOut = LPENV_VALUE_SIZE;

// Directory keys in the order the handler treats them.
constexpr const char* kDirKeys[] = {"DB",    "INIT",   "SYSTEM", "TEMP",     "USRDAT",     "ARCDIR",
                                    "SPDIR", "SPINDIR", "SPOUTDIR", "SPFILESDIR", "KEYDIR", "TRACEDIR"};

// How a data-set name is completed by a get.
enum class Fill {
  kNone,       // no further arguments: the stored name
  kLangGroup,  // (language, group) with the fall-back to LANGUAGE
  kUint,       // one 32-bit number
  kStr1,       // one text
  kStr3,       // three texts
  kRaw,        // the pattern unfilled
};

struct DsnDef {
  const char* name;
  const char* dir_key;  // null: the pattern alone
  const char* pattern;
  Fill fill;
};

constexpr DsnDef kDsnTable[] = {
    {"DSN_CMDTRACE", "TEMP", "rlctrace.log", Fill::kNone},
    {"DSN_COCO", "INIT", "rtc%.5s.dat", Fill::kStr1},
    {"DSN_DB_DUMP", "ARCDIR", "rldbdump.log", Fill::kNone},
    {"DSN_LOG_DUMP", "ARCDIR", "logdump.log", Fill::kNone},
    {"DSN_RU_DUMP", "ARCDIR", "rlrudump.log", Fill::kNone},
    {"DSN_DB_LOG", "DB", "rldb.log", Fill::kNone},
    {"DSN_STAT_LOG", "DB", "rlstat.log", Fill::kNone},
    {"DSN_DIA_LOG", nullptr, "rlb.log", Fill::kNone},
    {"DSN_DIA_TAB", "SYSTEM", "rdbtab.dat", Fill::kNone},
    {"DSN_HLP", "SYSTEM", "rh%.1s%.5s.hlp", Fill::kLangGroup},
    {"DSN_KEY", "INIT", "rdkey.dat", Fill::kNone},
    {"DSN_MON_INIT", "INIT", "rdmini.dat", Fill::kNone},
    {"DSN_MSG", "SYSTEM", "rm%.1s%.5s.msg", Fill::kLangGroup},
    {"DSN_ZYN_LOG", "DB", "rlog.log", Fill::kNone},
    {"DSN_SYS_LOG", "TEMP", "rsyslog.log", Fill::kNone},
    {"DSN_STAT_INIT", "INIT", "rdstat.dat", Fill::kNone},
    {"DSN_TR_INIT", "INIT", "rdtr.dat", Fill::kNone},
    {"DSN_RPL_LOG", "TRACEDIR", "rltr_%06lu_%s.rpl", Fill::kRaw},
    {"DSN_TRACE_LOG", "TRACEDIR", "trace%06lu.log", Fill::kRaw},
    {"DSN_ODT_LOG", "TRACEDIR", "rltr%04ld.log", Fill::kNone},  // filled at load time
    {"DSN_RES_TEMP", "TEMP", "restmp.log", Fill::kNone},
    {"DSN_DBTAB", nullptr, "%s%.0s/%s.db", Fill::kStr3},
    {"DSN_JOB_TEMP", "TEMP", "r%03lu%07lu.bat", Fill::kRaw},
    {"DSN_JOB_SEND", "TEMP", "j%03lu%07lu.bat", Fill::kRaw},
    {"DSN_MSK", "SYSTEM", "rm%.1s%.5s.mas", Fill::kLangGroup},
    {"DSN_DIAG", "TRACEDIR", "diag.log", Fill::kNone},
    {"DSN_DIAG_ARC", "TRACEDIR", "diag.%03d", Fill::kRaw},
    {"DSN_DELREASON", "TEMP", "delreason.%06d", Fill::kRaw},
    {"DSN_TIME_LOG", "TEMP", "time.log", Fill::kNone},
    {"DSN_PGM", "PGM", "%s", Fill::kStr1},  // programs have no extension here
    {"DSN_RCV_TEMP", "TEMP", "d%07lu.dat", Fill::kUint},
    {"DSN_CNV_TEMP", "TEMP", "c%07lu.dat", Fill::kUint},
    {"DSN_CNV_JOB_IN", "SPINDIR", "%.10lu.job", Fill::kUint},
    {"DSN_CNV_JOB_OUT", "SPOUTDIR", "%.10lu.job", Fill::kUint},
    {"DSN_CNS_OUT", "DB", "rlco.log", Fill::kNone},
};

struct State {
  LPHT* table = nullptr;
  bool loaded = false;   // the first load has run
  bool loading = false;  // a load is in progress
  int debug = 0;         // DEBUG of the environment file
  std::map<std::string, std::string> dsn_dir;  // data-set name -> its directory
  int handler_rc = 0;
};

State g;

const DsnDef* find_dsn(const char* key) {
  for (const auto& d : kDsnTable)
    if (std::strcmp(d.name, key) == 0) return &d;
  return nullptr;
}

// Every setting whose name holds a password (DBDFTPSW, DFTOFTPPSW ...).
bool is_secret(const char* key) { return lpsecret_name_z(key) != 0; }

// The stored text of key, or null.
const char* stored(const char* key) {
  void* data = nullptr;
  if (g.table == nullptr || lphtge(g.table, key, &data, nullptr) != 0 || data == nullptr) return nullptr;
  return static_cast<const char*>(data);
}

int put(const char* key, const std::string& value) {
  int rc = lpht_put(g.table, key, value.c_str(), static_cast<long>(value.size() + 1));
  return rc == 0 ? 0 : 20;
}

bool copy_out(char* out, size_t size, const std::string& text) {
  if (out == nullptr || text.size() >= size) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A directory value: made a full path, one trailing separator removed.
int directory(const char* value, std::string& out) {
  char* full = nullptr;
  if (lpdsn(DSN_FULL, value, &full) != 0 || full == nullptr) return 8;
  out = full;
  if (out.size() > 1 && (out.back() == '/' || out.back() == '\\')) out.pop_back();
  return 0;
}

// '%' doubled, for a text that the caller will use as a printf pattern.
std::string escape_percent(const std::string& s) {
  std::string r;
  for (char c : s) {
    r += c;
    if (c == '%') r += '%';
  }
  return r;
}

void report_load_error(const char* file, int rc, const char* what) {
  std::fprintf(stderr, "E: <ENV> environment file '%s' not loaded: %s (%d)\n", file, what, rc);
}

const char* parse_error_text(int rc) {
  switch (rc) {
    case CI_SYNTAX: return "syntax error";
    case CI_UNKNOWN: return "unknown command";
    case CI_BADKEY: return "unknown keyword or more than 99 settings";
    case CI_TWICE: return "keyword given twice";
    case CI_TOOMANY: return "too many settings";
    case CI_TOOFEW: return "too few settings";
    case 20:
    case CI_NOMEM: return "no memory";
    default: return "error";
  }
}

// ---------------------------------------------------------------- SET handler

const char* keyword(CMDITEMS* items, const char* key) {
  void* data = nullptr;
  if (items->p_keytab == nullptr || lphtge(items->p_keytab, key, &data, nullptr) != 0) return nullptr;
  return static_cast<const char*>(data);
}

int32_t set_handler(CMDITEMS* items, void* reply) {
  (void)reply;
  for (int i = 0; i < items->i_npos; ++i) {
    const char* word = items->pos[i];
    const char* eq = word != nullptr ? std::strchr(word, '=') : nullptr;
    if (eq == nullptr) {
      LPDIAG("lpxlib", "e", 2, "lpenv: setting without '=' ignored: '%s'", word != nullptr ? word : "");
      continue;
    }
    std::string key(word, static_cast<size_t>(eq - word));
    if (put(key.c_str(), eq + 1) != 0) return 20;
  }
  int rc = 0;
  if (const char* v = keyword(items, "MODE")) {
    std::string mode = lower(v);
    if (!mode.empty() && mode[0] == 't') {
      (void)rpdprm("set", "ZYNMODE", const_cast<char*>("t"));  // always accepted
    } else if (mode.empty() || mode[0] != 'n') {
      mode = "d";
    }
    if ((rc = put("MODE", mode)) != 0) return rc;
  }
  if (const char* v = keyword(items, "DEBUG")) g.debug = static_cast<int>(std::strtol(v, nullptr, 10));
  if (const char* v = keyword(items, "PATH")) {
    std::string dir;
    if (directory(v, dir) != 0) {
      std::fprintf(stderr, "E: <ENV> PATH '%s' is not a usable directory\n", v);
      return 8;
    }
    if ((rc = put("PATH", dir)) != 0) return rc;
  }
  for (const char* key : kDirKeys) {
    if (const char* v = keyword(items, key)) {
      std::string dir;
      if (directory(v, dir) != 0) {
        std::fprintf(stderr, "E: <ENV> %s '%s' is not a usable directory\n", key, v);
        return 8;
      }
      if ((rc = put(key, dir)) != 0) return rc;
    }
  }
  if (const char* v = keyword(items, "LANGUAGE"))
    if ((rc = put("LANGUAGE", upper(v))) != 0) return rc;
  for (const char* key : {"DFTAUT", "DBNAME", "DBG_LVL", "DBG_TPC", "DBG_MAXSIZE", "DBG_NUMLOGS",
                          "DBTO", "DBDL", "LOGINDB"}) {
    if (const char* v = keyword(items, key))
      if ((rc = put(key, v)) != 0) return rc;
  }
  const char* user = keyword(items, "DBUSER");
  const char* psw = keyword(items, "DBPSW");
  if (user != nullptr && psw != nullptr) {
    std::string both = std::string(user) + '\0' + psw;
    if (lpht_put(g.table, "DBUSER", both.data(), static_cast<long>(both.size() + 1)) != 0) return 20;
  }
  return 0;
}

// ---------------------------------------------------------------- loading

int read_file(const std::string& file) {
  FILE* fp = std::fopen(file.c_str(), "r");
  if (fp == nullptr) {
    report_load_error(file.c_str(), 8, "cannot be opened");
    return 8;
  }
  std::string text = "SET";
  char* line;
  int rc = 0;
  while ((line = lp_read_logical_line(nullptr, 0, fp)) != nullptr) {
    size_t n = std::strlen(line);
    if (n > kMaxLogicalLine) {
      const std::string shown = rpxci_masked(line).substr(0, 20);  // a password in it stays hidden
      std::fprintf(stderr, "E: <ENV> environment file '%s': line '%s...' longer than %zu characters\n",
                   file.c_str(), shown.c_str(), kMaxLogicalLine);
      rc = 8;
    } else {
      text += ' ';
      text += line;
    }
    std::free(line);
    if (rc != 0) break;
  }
  std::fclose(fp);  // read-only stream
  if (rc != 0) return rc;

  LPHT* commands = nullptr;
  rc = rpxcid(&commands, kSetDefinition, set_handler);
  if (rc == 0) rc = rpxcie(&commands, text.c_str(), nullptr);
  (void)rpxci_free_table(&commands);  // always 0
  if (rc != 0) report_load_error(file.c_str(), rc, parse_error_text(rc));
  return rc;
}

int apply_defaults() {
  int rc;
  auto dflt = [&](const char* key, const std::string& value) {
    return stored(key) == nullptr ? put(key, value) : 0;
  };
  if ((rc = dflt("MODE", "d")) != 0) return rc;
  if ((rc = dflt("PATH", kDefaultRoot)) != 0) return rc;
  const std::string path = stored("PATH");
  for (const char* key : kDirKeys)
    if ((rc = dflt(key, path + "/" + key)) != 0) return rc;
  if ((rc = dflt("PGM", stored("SYSTEM"))) != 0) return rc;
  if ((rc = dflt("LANGUAGE", "E")) != 0) return rc;
  if ((rc = dflt("DBTO", "120")) != 0) return rc;
  if ((rc = dflt("DBDL", "5")) != 0) return rc;
  if ((rc = dflt("LOGINDB", "0")) != 0) return rc;
  if ((rc = dflt("DBG_LVL", "0x90000001")) != 0) return rc;
  if ((rc = dflt("DBG_TPC", "abcdefghijklmnopqrstuvwxyz")) != 0) return rc;
  if ((rc = dflt("DBG_MAXSIZE", "1000000")) != 0) return rc;
  if ((rc = dflt("DBG_NUMLOGS", "3")) != 0) return rc;
  return put("VERSION", rpx_version_text());
}

int build_dsn_table() {
  g.dsn_dir.clear();
  for (const auto& d : kDsnTable) {
    std::string pattern = d.pattern;
    if (std::strcmp(d.name, "DSN_ODT_LOG") == 0) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "rltr%04ld.log", static_cast<long>(::getpid() % 10000));
      pattern = buf;
    }
    std::string value = pattern;
    if (d.dir_key != nullptr) {
      const char* dir = stored(d.dir_key);
      std::string dirs = dir != nullptr ? dir : "";
      g.dsn_dir[d.name] = dirs;
      value = dirs + "/" + pattern;
    }
    int rc = put(d.name, value);
    if (rc != 0) return rc;
  }
  return 0;
}

int load() {
  g.loaded = true;
  g.loading = true;
  g.debug = 0;
  g.dsn_dir.clear();
  if (g.table != nullptr) {
    (void)lphtdt(g.table);  // the old table is replaced whole
    g.table = nullptr;
  }
  int rc = lphtct(10, &g.table) == 0 ? 0 : 20;
  std::string file;
  if (rc == 0) {
    char name[RPDPRM_ZYNENV_MAX + 1] = "";
    if (rpdprm("get", "ZYNENV", name) != 0) {
      std::fprintf(stderr, "E: <ENV> the environment file name cannot be determined\n");
      rc = 99;
    } else {
      file = name;
      rc = put("DSN_ZYNENV", file);
    }
  }
  if (rc == 0 && lpdsn(DSN_EXIST, file.c_str()) == 0) {
    rc = read_file(file);
    // The name of the file loaded stays true whatever the file set.
    if (rc == 0) rc = put("DSN_ZYNENV", file);
  }
  if (rc == 0) rc = apply_defaults();
  if (rc == 0) rc = build_dsn_table();
  g.loading = false;
  if (rc == 0) {
    lpdiag_enable();
  } else if (rc == 20) {
    std::fprintf(stderr, "E: <ENV> environment not loaded: no memory\n");
  }
  return rc;
}

// ---------------------------------------------------------------- get

// The environment file name as ZYNENV, the user exit or the default give it.
int determine_file_name(std::string& name) {
  const char* env = std::getenv("ZYNENV");
  if (env != nullptr && *env != '\0') {
    name = env;
    return 0;
  }
  char* exit_name = nullptr;
  if (rpxuex_envfile(&exit_name) != 0) return 99;
  name = exit_name != nullptr && *exit_name != '\0' ? exit_name : kDefaultEnvFile;
  return 0;
}

std::string fill_lang_group(const DsnDef& d, const std::string& dir, const char* lang, const char* group) {
  char buf[kOut];
  std::snprintf(buf, sizeof buf, d.pattern, lang, group);
  return dir + "/" + buf;
}

void trace_get(const char* key, const char* value) {
  if (g.debug >= 2) std::fprintf(stderr, "I: <ENV> %-20s = '%s'\n", key, is_secret(key) ? "***" : value);
  if (g.debug >= 1 && std::strncmp(key, "DSN_", 4) == 0) (void)lpenv_check_file(value);
}

// Further arguments of a get; the trace front end's gets have none.
class Args {
 public:
  explicit Args(va_list* ap) : ap_(ap) {}
  const char* text() { return ap_ != nullptr ? va_arg(*ap_, const char*) : nullptr; }
  char* out_text() { return ap_ != nullptr ? va_arg(*ap_, char*) : nullptr; }
  unsigned long number() { return ap_ != nullptr ? va_arg(*ap_, unsigned int) : 0; }

 private:
  va_list* ap_;
};

int get(const char* key, void* outp, size_t size, Args args) {
  if (key == nullptr || outp == nullptr) return 8;
  char* out = static_cast<char*>(outp);

  if (std::strcmp(key, "DISABLE") == 0) {
    const char* mode = stored("MODE");
    const char c = mode != nullptr ? static_cast<char>(std::tolower(static_cast<unsigned char>(mode[0]))) : 0;
    *static_cast<int16_t*>(outp) = (c == 'n' || c == 't') ? 0 : 1;
    return 0;
  }
  if (std::strcmp(key, "DBLOG") == 0) {
    const char* v = stored("DBLOG");
    *static_cast<int16_t*>(outp) = (v != nullptr && (v[0] == 'Y' || v[0] == 'y')) ? 1 : 0;
    return 0;
  }
  if (std::strcmp(key, "DFTAUT") == 0) {
    const char* v = stored("DFTAUT");
    if (v != nullptr && !copy_out(out, size, v)) return 8;
    return 0;
  }

  std::string result;
  if (std::strcmp(key, "DSN_ZYNENV") == 0) {
    // After the load the full path the load kept is the answer; before (the
    // parameter service asking during the load) the name is determined.
    if (const char* v = stored("DSN_ZYNENV")) {
      result = v;
    } else {
      if (determine_file_name(result) != 0) return 99;
      if (g.table != nullptr && put("DSN_ZYNENV", result) != 0) return 20;
    }
  } else if (std::strcmp(key, "DBNAME") == 0) {
    char* owner = args.out_text();
    char* password = args.out_text();
    if (owner == nullptr || password == nullptr) return 8;
    if (const char* db = stored("DBNAME")) {
      if (!copy_out(out, size, db)) return 8;
      void* data = nullptr;
      long n = 0;
      if (lphtge(g.table, "DBUSER", &data, &n) != 0 || data == nullptr) return 4;
      const char* name = static_cast<const char*>(data);
      const char* psw = name + std::strlen(name) + 1;
      if (!copy_out(owner, kOut, name) || !copy_out(password, kOut, psw)) return 8;
    } else {
      char* nt_user = nullptr;
      (void)lp_nt_user(&nt_user);  // always 0
      int rc = rpxuex_database(stored("DB"), nt_user, out, owner, password);
      if (rc != 0) return rc;
    }
    trace_get(key, out);
    return 0;
  } else if (std::strcmp(key, "USRDAT") == 0) {
    const char* uid = args.text();
    char dir[kOut] = "";
    int rc = rpxuex_userdir(dir, sizeof dir, uid);
    if (rc != 0) return rc;
    if (dir[0] != '\0') {
      result = dir;
    } else {
      const char* v = stored("USRDAT");
      if (v == nullptr) return 4;
      result = std::string(v) + "/";
    }
  } else {
    const char* v = stored(key);
    if (v == nullptr) return 4;
    const DsnDef* d = find_dsn(key);
    auto dir_it = g.dsn_dir.find(key);
    const bool built = d != nullptr && (d->dir_key == nullptr || dir_it != g.dsn_dir.end());
    const std::string dir = dir_it != g.dsn_dir.end() ? dir_it->second : "";
    auto join = [&](const std::string& file) { return d->dir_key != nullptr ? dir + "/" + file : file; };
    char buf[kOut];
    if (!built || d->fill == Fill::kNone) {
      result = v;
    } else if (d->fill == Fill::kLangGroup) {
      const char* lang = args.text();
      const char* group = args.text();
      if (lang == nullptr) lang = "";
      if (group == nullptr) group = "";
      result = fill_lang_group(*d, dir, lang, group);
      const char* inst = stored("LANGUAGE");
      if (lpdsn(DSN_EXIST, result.c_str()) != 0 && inst != nullptr &&
          std::toupper(static_cast<unsigned char>(lang[0])) != std::toupper(static_cast<unsigned char>(inst[0])))
        result = fill_lang_group(*d, dir, inst, group);
    } else if (d->fill == Fill::kUint) {
      unsigned long n = args.number();
      std::snprintf(buf, sizeof buf, d->pattern, n);
      result = join(buf);
    } else if (d->fill == Fill::kStr1) {
      const char* a = args.text();
      std::snprintf(buf, sizeof buf, d->pattern, a != nullptr ? a : "");
      result = join(buf);
    } else if (d->fill == Fill::kStr3) {
      const char* a = args.text();
      const char* b = args.text();
      const char* c = args.text();
      std::snprintf(buf, sizeof buf, d->pattern, a != nullptr ? a : "", b != nullptr ? b : "",
                    c != nullptr ? c : "");
      result = join(buf);
    } else {  // Fill::kRaw
      result = d->dir_key != nullptr ? escape_percent(dir) + "/" + d->pattern : d->pattern;
    }
  }
  if (!copy_out(out, size, result)) return 8;
  if (result.empty()) return 2;
  trace_get(key, out);
  return 0;
}

bool ensure_loaded(int& rc) {
  rc = 0;
  if (!g.loaded) {
    rc = load();
    return rc == 0;
  }
  return true;
}

int walk(lpenv_walk_fn fn) {
  if (g.table == nullptr) return 0;
  LPHTCURSOR* cursor = nullptr;
  char* key = nullptr;
  void* data = nullptr;
  int rc;
  while ((rc = lpht_next(g.table, &cursor, &key, &data, nullptr)) == 0) {
    const char* value = data != nullptr ? static_cast<const char*>(data) : "";
    if (is_secret(key)) value = "***";
    int r = fn(key, value);  // DBUSER: the name, the text before its NUL
    if (r != 0) {
      // Run the cursor to its end so that it is freed.
      while (lpht_next(g.table, &cursor, nullptr, nullptr, nullptr) == 0) {
      }
      return r;
    }
  }
  return rc == LP_END ? 0 : rc;
}

}  // namespace

extern "C" {

// Answers the trace front end, loading first when needed; -1 while a load is
// in progress (the front end then drops its line).
int lpenv_diag_source(const char* key, char* out, size_t out_size) {
  if (g.loading) return -1;
  int rc;
  (void)ensure_loaded(rc);  // a failed load answers from what it stored
  rc = get(key, out, out_size, Args(nullptr));
  if (rc == 2) {
    out[0] = '\0';
    return 0;
  }
  return rc;
}

int lpenv(int action, const char* key, void* out, ...) {
  if (action != LPENV_GETENV && action != LPENV_LIST) return 1;
  int rc;
  if (!ensure_loaded(rc)) return rc;
  if (action == LPENV_LIST) {
    std::printf("\nList of environment values:\n---------------------------\n");
    (void)walk(lpenv_print_value);  // the printer never stops the walk
    std::printf("\n");
    return 0;
  }
  va_list ap;
  va_start(ap, out);
  rc = get(key, out, kOut, Args(&ap));
  va_end(ap);
  return rc;
}

int lpenv_walk(lpenv_walk_fn fn) {
  int rc;
  if (!ensure_loaded(rc)) return rc;
  return walk(fn != nullptr ? fn : lpenv_print_value);
}

int lpenv_print_value(const char* key, const char* value) {
  std::printf("%-20s = '%s'\n", key, is_secret(key) ? "***" : value);
  return 0;
}

int lpenv_reload(void) { return load(); }

int lpenv_check_file(const char* path) {
  int rc = lpdsn(DSN_EXIST, path);
  if (rc != 0 && g.debug >= 1) std::fprintf(stderr, "W: <ENV> could not locate file '%s'\n", path);
  return rc;
}

int lpenv_usrdirs_per_sid(void) {
  int rc;
  (void)ensure_loaded(rc);  // a failed load answers from what it stored
  const char* v = stored("USRDIRS");
  return v != nullptr && (v[0] == 'S' || v[0] == 's') ? 1 : 0;
}

int lpenv_usraddr_vdsn(void) {
  int rc;
  (void)ensure_loaded(rc);  // a failed load answers from what it stored
  const char* v = stored("USRADDR");
  return v != nullptr && (v[0] == 'V' || v[0] == 'v') ? 1 : 0;
}

}  // extern "C"
