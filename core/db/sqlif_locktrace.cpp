// The lock-order trace.
//
// Two processes wait for each other for good when each holds a table the
// other locks next: the engine waits for a table without limit, and a
// transaction keeps every table it touched until its end.  To find such
// pairs without waiting for them to happen, the catalogue calls
// lock_trace_note just before it locks a table; when the trace is on, every
// table the process has open at that moment (locked by its transaction or by
// an open scan) gives one edge held -> taken, named by the bracket that owns
// the transaction and the innermost one open.  A set of edges from all
// processes whose tables follow one global order has no cycle.
//
// The trace is on when the environment variable ZYNTRACELOCK names a file at
// the first check (each edge becomes one line appended to it, one write per
// line, so the lines of many processes do not mix), or while a test captures
// the edges in the process.  Off, a note costs one flag test.  With
// ZYNTRACELOCKSTACK set to a depth, each line of the file also carries that
// many frames of the call stack as "binary+0xoffset" for addr2line, which
// names the statement's caller where the brackets alone do not.
//
// take_table locks a table for the open transaction the way a statement's
// first touch does (descriptor, open with its lock, entry into the
// transaction's tables), so a transaction can take its tables in the global
// order before statements that would meet them in another.
//
// Invariants:
//   1. The trace never changes what the engine does: no statement, no lock,
//      no errno or isam_errno change; a failed write of the file is dropped.
//   2. Only tables this process opened count as held (a forked child's
//      inherited handles do not).
#include "core/db/sqlif_locktrace.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/base/lpht.h"
#include "core/db/catalog.h"
#include "core/db/exec.h"
#include "core/db/exec_int.h"
#include "core/db/sqlfront.h"
#include "core/db/isam_int.h"
#include "util/kox_fileio.h"

namespace zyn::sqlif {

namespace {

constexpr int kMaxFrames = 32;

struct Trace {
  bool checked = false;  // ZYNTRACELOCK was read
  int stack = 0;         // frames of the call stack per line (ZYNTRACELOCKSTACK), 0 none
  int fd = -1;           // the trace file (O_APPEND: a forked child shares it), or -1
  bool capture = false;
  std::vector<LockEdge> kept;
  std::vector<std::string> brackets;  // open brackets, outermost first
};

Trace &trace() {
  static Trace t;
  return t;
}

// "dir/file.cpp:line function": the last two parts of the path and the
// function's qualified name without its return type and arguments.
std::string where_text(const std::source_location &at) {
  std::string file = at.file_name();
  const size_t last = file.rfind('/');
  if (last != std::string::npos && last > 0) {
    const size_t before = file.rfind('/', last - 1);
    if (before != std::string::npos) file.erase(0, before + 1);
  }
  std::string fn = at.function_name();
  const size_t paren = fn.find('(');
  if (paren != std::string::npos) fn.erase(paren);
  const size_t space = fn.rfind(' ');
  if (space != std::string::npos) fn.erase(0, space + 1);
  return file + ":" + std::to_string(at.line()) + " " + fn;
}

// The table's name: the stem of its data file.
std::string stem_of(const std::string &dfname) {
  std::string s = dfname;
  const size_t slash = s.rfind('/');
  if (slash != std::string::npos) s.erase(0, slash + 1);
  const size_t dot = s.rfind('.');
  if (dot != std::string::npos) s.erase(dot);
  return s;
}

// The caller's frames as "file+0xoffset" (for addr2line), innermost first.
std::string stack_text(int depth) {
  void *frames[kMaxFrames + 2];
  const int n = backtrace(frames, depth + 2);
  std::string out;
  for (int i = 2; i < n; ++i) {  // without this function and lock_trace_note
    Dl_info info{};
    if (dladdr(frames[i], &info) == 0 || info.dli_fname == nullptr) continue;
    char off[24];
    std::snprintf(off, sizeof off, "+0x%lx",
                  static_cast<unsigned long>(static_cast<char *>(frames[i]) - static_cast<char *>(info.dli_fbase) - 1));
    if (!out.empty()) out += ' ';
    out += info.dli_fname;
    out += off;
  }
  return out;
}

void write_line(Trace &t, const LockEdge &e) {
  if (t.fd < 0) return;
  std::string line = lock_trace_line(static_cast<long>(getpid()), program_invocation_short_name, e);
  if (t.stack > 0) {
    line.pop_back();
    line += "\t" + stack_text(t.stack) + "\n";
  }
  (void)kox_write(t.fd, line.data(), static_cast<unsigned int>(line.size()));  // a lost line only thins the trace
}

// The tables the running transaction has entered (Ep_htb_trans).
std::vector<const ISAMDB *> &txn_tables() {
  static std::vector<const ISAMDB *> v;
  return v;
}

int collect_txn_table(const char * /*key*/, void *data, long /*size*/) {
  const auto *e = static_cast<const TRANSENTRY *>(data);
  if (e != nullptr && e->p_db != nullptr) txn_tables().push_back(e->p_db);
  return 0;
}

void check_env(Trace &t) {
  if (t.checked) return;
  t.checked = true;
  if (const char *depth = std::getenv("ZYNTRACELOCKSTACK"); depth != nullptr)
    t.stack = std::clamp(std::atoi(depth), 0, kMaxFrames);
  const char *path = std::getenv("ZYNTRACELOCK");
  if (path == nullptr || *path == '\0') return;
  const int saved = errno;
  t.fd = kox_open(path, O_WRONLY | O_APPEND | O_CREAT, 0660);
  errno = saved;
}

}  // namespace

bool lock_trace_on() {
  Trace &t = trace();
  check_env(t);
  return t.fd >= 0 || t.capture;
}

void lock_trace_note(const char *dfname) {
  if (!lock_trace_on() || dfname == nullptr) return;
  Trace &t = trace();
  const int saved = errno;
  const std::string taken = stem_of(dfname);
  const pid_t self = getpid();
  std::vector<const ISAMDB *> &in_txn = txn_tables();
  in_txn.clear();
  if (Eflg_transact != 0 && Ep_htb_trans != nullptr) (void)lpht_walk(Ep_htb_trans, collect_txn_table);
  for (const auto &db : zyn::isam::state().tables) {
    if (db == nullptr || db->owner != self || db->dfd < 0) continue;
    LockEdge e;
    e.held = stem_of(db->dfname);
    if (e.held == taken) continue;
    e.taken = taken;
    e.in_txn = std::find(in_txn.begin(), in_txn.end(), db.get()) != in_txn.end();
    if (!t.brackets.empty()) {
      e.owner = t.brackets.front();
      e.inner = t.brackets.back();
    }
    write_line(t, e);
    if (t.capture) t.kept.push_back(std::move(e));
  }
  errno = saved;
}

bool lock_trace_push(const std::source_location &where) {
  if (!lock_trace_on()) return false;
  trace().brackets.push_back(where_text(where));
  return true;
}

void lock_trace_pop() {
  Trace &t = trace();
  if (!t.brackets.empty()) t.brackets.pop_back();
}

void lock_trace_capture(bool on) {
  Trace &t = trace();
  t.capture = on;
  t.kept.clear();
}

std::vector<LockEdge> lock_trace_take() {
  std::vector<LockEdge> out;
  out.swap(trace().kept);
  return out;
}

int take_table(const char *table) {
  if (table == nullptr || *table == '\0' || std::strlen(table) > CAT_NAME_LEN) return DBI_E_TABLE_NOT_EXIST;
  if (Eflg_transact == 0) return LPDBI_E_AUTOCOMMIT_ON;
  TABSPEC ts{};
  std::snprintf(ts.s_tabname, sizeof ts.s_tabname, "%s", table);
  int rc = use_table(&ts, ISA_CHECK_TAB);
  if (rc != 0) return rc;
  void *data = nullptr;
  if (Ep_htb_tabs == nullptr || lphtge(Ep_htb_tabs, ts.s_tabname, &data, nullptr) != 0 || data == nullptr)
    return DBI_E_TABLE_NOT_EXIST;
  const auto *td = static_cast<const TABDESC *>(data);
  ISAMDB *db = nullptr;
  rc = open_table(&td->ts, &db);
  if (rc != 0) return rc;
  return zyn::exec::stmt_end(td, db, 0);  // entered: held to the transaction's end
}

std::string lock_trace_line(long pid, const std::string &program, const LockEdge &e) {
  return std::to_string(pid) + "\t" + program + "\t" + e.held + "\t" + e.taken + "\t" + (e.in_txn ? "tx" : "scan") +
         "\t" + e.owner + "\t" + e.inner + "\n";
}

bool lock_trace_parse(const std::string &line, long *pid, std::string *program, LockEdge *e) {
  std::vector<std::string> f;
  size_t at = 0;
  std::string text = line;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  while (true) {
    const size_t tab = text.find('\t', at);
    f.push_back(text.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
    if (tab == std::string::npos) break;
    at = tab + 1;
  }
  if (f.size() == 8) f.pop_back();  // the call stack of ZYNTRACELOCKSTACK
  if (f.size() != 7 || f[0].empty() || f[2].empty() || f[3].empty() || (f[4] != "tx" && f[4] != "scan")) return false;
  char *end = nullptr;
  const long p = std::strtol(f[0].c_str(), &end, 10);
  if (end == nullptr || *end != '\0' || p <= 0) return false;
  if (pid != nullptr) *pid = p;
  if (program != nullptr) *program = f[1];
  if (e != nullptr) {
    e->held = f[2];
    e->taken = f[3];
    e->in_txn = f[4] == "tx";
    e->owner = f[5];
    e->inner = f[6];
  }
  return true;
}

}  // namespace zyn::sqlif
