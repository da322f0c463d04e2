// zyndbdel: deletes the database of an installation and, on request, its
// log, temporary, trace and post-processing status files.
//
//   zyndbdel [-E<file>] [-L<letter>] [-B<JJJJJ>] [-F] [-A] [-D[<file>]] [-?]
//
// Every group of files is confirmed on standard input (Y or J yes, N no; the
// end of input is no) unless -B or -F is given.  -B clears the five choices
// and switches on each of database tables, log files, temporary directory,
// status files, trace directory whose letter after B is J or Y; -F keeps
// them all on.  Refused while the monitor, the transmitter or the log
// gateway holds its mark (-A: not tested).  -D first dumps the resident
// definitions through libzyncal.so (zynDumpRU, selection 15).  Before the
// tables go, the last command number is saved in SPFILESDIR/lc.savf, which
// the emptying of the status directories spares, so that the next zynidb
// takes it back.  Deletions follow no symbolic link: a link is removed as a
// link.  Needs privilege A.  Exit codes: 0 done (or the last deletion
// worked), 89 not privileged, 99 error, -1 the last question was answered
// no, 2550000 the system runs, 2570000/2580000 libzyncal.so or its dump
// function missing, else the failing deletion's or dump's code.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/admin/deldb.h"
#include "core/base/cmdvalue.h"
#include "core/base/dbmsg.h"
#include "core/base/logfile.h"
#include "core/base/lpenv.h"
#include "core/base/rpxunq.h"
#include "core/corestart.h"
#include "core/db/progcheck.h"
#include "core/db/rbjournal.h"
#include "core/tables/userutil.h"
#include "tools/frame/dbargs.h"
#include "tools/frame/toolframe.h"

namespace {

constexpr char kGroup[] = "DBDEL";
constexpr int kRunning = 2550000;
constexpr int kNoLibrary = 2570000;
constexpr int kNoDumpFunction = 2580000;
constexpr int kNo = -1;
constexpr size_t kAnswerMax = 200;

constexpr char kHelp[] =
    "usage: zyndbdel [-E<file>] [-L<letter>] [-B<JJJJJ>] [-F] [-A] [-D[<file>]] [-?]\n"
    "  Deletes the database of the installation and, confirmed one group at\n"
    "  a time on standard input, its log, temporary, trace and status files.\n"
    "  -E<file>    environment file (else ZYNENV)\n"
    "  -L<letter>  message language\n"
    "  -B<JJJJJ>   no questions; J or Y switches on, in this order: database\n"
    "              tables, log files, temporary, status files, trace files\n"
    "  -F          no questions, every group\n"
    "  -A          do not test whether the system runs\n"
    "  -D[<file>]  dump the resident definitions first (libzyncal.so)\n"
    "  -?          the information text\n"
    "  Options may begin with / as well.  Needs privilege A.  The command\n"
    "  number is kept in SPFILESDIR/lc.savf for the next zynidb.\n"
    "  Exit codes: 0 done, 89 not privileged, 99 error, 255 other codes.\n";

// The tables of the database in the order their files go; LT goes with
// the log files.
constexpr const char *kTables[] = {"AC", "AV", "BB", "BT", "DB", "EC", "ET", "IE", "IZ", "JS", "KT", "LC", "LM",
                                   "LU", "LX", "NK", "OK", "OP", "PT", "QE", "QS", "RE", "RT", "SE", "SK", "SL",
                                   "SS", "ST", "TC", "VD", "XP", "SV", "RI", "LD", "TT", "FK", "FS", "TR"};

// The deletion choices in the order of -B's letters.
enum Choice { kTablesChoice, kLogChoice, kTempChoice, kStatusChoice, kTraceChoice, kChoices };

struct Args {
  bool ask = true;
  bool test_running = true;
  bool dump = false;
  std::string dump_file;
  bool choice[kChoices] = {true, true, true, true, true};
};

int press_enter_and(int code) {
  zyn::tool::wait_enter();
  return code;
}

void info_text() {
  zyn::tool::tool_printMessage(kGroup, "DBDEL_INFO");
}

// The command line: 0 to go on, else the exit code (*stop set).
int parse(int argc, char **argv, Args *a, bool *stop) {
  *stop = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) {
      zyn::tool::tool_printMessage(kGroup, "INVALID_PARM", arg.c_str());
      info_text();
      *stop = true;
      return press_enter_and(zyn::tool::kDone);
    }
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(arg[1])));
    const std::string value = arg.substr(2);
    switch (letter) {
      case 'E':
        if (const int rc = zyn::tool::set_envfile(value); rc != 0) {
          zyn::tool::tool_printMessage(kGroup, "FUNCTION_FAILED", "get_args", "rpdprm", static_cast<int32_t>(rc));
          *stop = true;
          return press_enter_and(zyn::tool::kFailed);
        }
        break;
      case 'L':
        if (!value.empty()) (void)dbmsg_set_language(value.substr(0, 1).c_str());
        break;
      case 'B':
        a->ask = false;
        for (int c = 0; c < kChoices; ++c) {
          const char l = value.size() >= kChoices
                             ? static_cast<char>(std::toupper(static_cast<unsigned char>(value[c])))
                             : 'N';
          a->choice[c] = l == 'J' || l == 'Y';
        }
        break;
      case 'F':
        a->ask = false;
        break;
      case 'A':
        a->test_running = false;
        break;
      case 'D':
        a->dump = true;
        a->dump_file = value;
        break;
      case '?':
        info_text();
        *stop = true;
        return press_enter_and(zyn::tool::kDone);
      default:
        zyn::tool::tool_printMessage(kGroup, "INVALID_PARM", arg.c_str());
        info_text();
        *stop = true;
        return press_enter_and(zyn::tool::kDone);
    }
  }
  return 0;
}

// The directory of this program, with its final '/'.
std::string own_directory() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  const std::string p(path, static_cast<size_t>(n));
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? "" : p.substr(0, slash + 1);
}

// Dumps the resident definitions into file through libzyncal.so of the
// installation (beside the program, or in ../lib): 0, or the exit code.
int dump_resident(std::string file) {
  if (file.empty()) {
    char dir[LPLOG_ARCDIR_SIZE] = "";
    if (const int rc = lplog_make_arcdir(dir); rc != 0) {
      zyn::tool::tool_printMessage(kGroup, "FUNCTION_FAILED", "zyndbdel", "lplog_make_arcdir",
                                   static_cast<int32_t>(rc));
      return press_enter_and(zyn::tool::kDone);
    }
    file = std::string(dir) + "/zyndbdel_dump.log";
  }
  const std::string here = own_directory();
  void *lib = nullptr;
  for (const std::string &path : {here + "libzyncal.so", here + "../lib/libzyncal.so"})
    if ((lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) != nullptr) break;
  if (lib == nullptr) {
    zyn::tool::tool_printMessage(kGroup, "ZYN_LOAD_LIB", "libzyncal.so");
    return kNoLibrary;
  }
  using DumpFn = int (*)(const char *, const char *, int);
  const auto dump = reinterpret_cast<DumpFn>(dlsym(lib, "zynDumpRU"));
  if (dump == nullptr) {
    zyn::tool::tool_printMessage(kGroup, "ZYN_LOAD_DUMP_FUNC", "zynDumpRU");
    (void)dlclose(lib);
    return kNoDumpFunction;
  }
  // No environment file: the one of this process stays in force.
  // The library stays loaded to the end: its state lives as long as the
  // process.
  const int rc = dump(nullptr, file.c_str(), 15);
  if (rc != 0) {
    zyn::tool::tool_printMessage(kGroup, "ZYN_DUMP_FAILED", static_cast<int32_t>(rc));
    return rc;
  }
  return 0;
}

bool is_directory(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The operator's answer: true for yes.  Y or J yes, N no, the end of input
// no; anything else asks again.
bool confirm(const Args &a) {
  if (!a.ask) return true;
  for (;;) {
    zyn::tool::tool_printMessage(kGroup, "P_OK");
    std::string line;
    if (!zyn::tool::read_answer(&line, kAnswerMax)) return false;
    for (char &c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const char first = line.empty() ? '\0' : line[0];
    if (first == 'Y' || first == 'J') return true;
    if (first == 'N') return false;
    if (first == '/' || first == '\\' || std::isalnum(static_cast<unsigned char>(first))) continue;
    zyn::tool::tool_printMessage(kGroup, "FUNCTION_FAILED", "get_confirm", "get_answer", static_cast<int32_t>(0));
  }
}

// Deletes the entries of dir matching pattern (keep spared), reports it
// with "SYS_CMD" when told to: 0, or the failure's code.  Nothing to delete
// is no failure.
int remove_group(const std::string &dir, const std::string &pattern, const char *keep, bool report) {
  int rc = delete_files_but(dir.c_str(), pattern.c_str(), keep);
  if (rc == ENOENT) rc = 0;
  if (report) {
    const std::string cmd = "del " + dir + "/" + pattern;
    zyn::tool::tool_printMessage(kGroup, "SYS_CMD", cmd.c_str(), static_cast<int32_t>(rc));
  }
  return rc;
}

// The files of the tables: each table's data and index file, reported, its
// journal without report, then the catalogue's files.
int remove_tables(const std::string &db) {
  int last = 0;
  for (const char *t : kTables) {
    for (const char *ext : {".DB", ".IDX"}) last = remove_group(db, std::string(t) + ext, nullptr, true);
    (void)remove_group(db, std::string(t) + RBJ_EXT, nullptr, false);
  }
  for (const char *f : {"SYSCATLG.DB", "SYSCOLS.DB", "SYSCATLG.IDX", "SYSCOLS.IDX"})
    (void)remove_group(db, f, nullptr, false);
  (void)remove_group(db, std::string("*") + RBJ_TXN_EXT, nullptr, false);
  return last;
}

int remove_logs(const std::string &db) {
  int last = 0;
  for (const char *p : {"rlog.*", "rldb.*", "rlstat.*", "LT.DB", "LT.IDX"}) last = remove_group(db, p, nullptr, true);
  (void)remove_group(db, std::string("LT") + RBJ_EXT, nullptr, false);
  return last;
}

int run(int argc, char **argv) {
  (void)zyn::tool::set_context();
  Args a;
  bool stop = false;
  if (const int rc = parse(argc, argv, &a, &stop); stop) return rc;
  if (zyn_installation_check("zyndbdel") != 0) return zyn::tool::kNoDatabase;
  if (zyn::tool::open_db() != 0) return zyn::tool::kNoDatabase;
  if (const int rc = zyn::tool::check_privilege("A", "UTILS", "NO_PRIVILEG"); rc != 0) return rc;
  if (a.test_running) {
    for (const char *mark : {"MONITOR", "ZYNXMT", "ZYNLGW"}) {
      if (rpxunq(RPXUNQ_TEST, mark) == 4) {
        zyn::tool::tool_printMessage(kGroup, "ZYN_IS_RUNNING");
        zyn::tool::close_db();
        return kRunning;
      }
    }
  }
  zyn::tool::tool_printMessage(kGroup, "REPORT", rpx_version_text());
  if (a.dump) {
    if (const int rc = dump_resident(a.dump_file); rc != 0) {
      zyn::tool::close_db();
      return rc;
    }
  }

  enum { kDb, kTemp, kSpin, kSpout, kSpfiles, kTrace, kDirs };
  const char *keys[kDirs] = {"DB", "TEMP", "SPINDIR", "SPOUTDIR", "SPFILESDIR", "TRACEDIR"};
  std::string dir[kDirs];
  bool exists[kDirs] = {};
  for (int i = 0; i < kDirs; ++i) {
    char value[LPENV_VALUE_SIZE] = "";
    if (const int rc = lpenv(LPENV_GETENV, keys[i], value); rc != 0 || value[0] == '\0') {
      zyn::tool::tool_printMessage(kGroup, "FUNCTION_FAILED", "get_path_names", "lpenv", static_cast<int32_t>(rc));
      zyn::tool::wait_enter();
      zyn::tool::tool_printMessage(kGroup, "FUNCTION_FAILED", "zyndbdel", "get_path_names",
                                   static_cast<int32_t>(zyn::tool::kFailed));
      zyn::tool::close_db();
      return press_enter_and(zyn::tool::kFailed);
    }
    dir[i] = value;
    exists[i] = is_directory(dir[i]);
  }

  int outcome = 0;
  // One group: its message, the question, the deletion.
  const auto group = [&](const char *message, const std::string &shown, const auto &remove) {
    if (shown.empty())
      zyn::tool::tool_printMessage(kGroup, message);
    else
      zyn::tool::tool_printMessage(kGroup, message, shown.c_str());
    outcome = confirm(a) ? remove() : kNo;
  };
  if (exists[kDb]) {
    if (a.choice[kTablesChoice]) {
      if (exists[kSpfiles] && zynutl_lc_save(dir[kSpfiles].c_str()) != 0) {
        const std::string savf = dir[kSpfiles] + "/" ZYNUTL_LC_FILE;
        zyn::tool::tool_printMessage(kGroup, "OPEN_SAVF_FAILED", savf.c_str());
      }
      // The tables are closed before their files go.
      zyn::tool::close_db();
      group("DEL_DB", dir[kDb], [&] { return remove_tables(dir[kDb]); });
    }
    if (a.choice[kLogChoice]) group("DEL_LOG", dir[kDb], [&] { return remove_logs(dir[kDb]); });
  } else {
    zyn::tool::tool_printMessage(kGroup, "NO_DB", dir[kDb].c_str());
  }
  const auto whole = [&](int i) { return remove_group(dir[i], "*", nullptr, true); };
  if (!exists[kTemp])
    zyn::tool::tool_printMessage(kGroup, "NO_TEMP", dir[kTemp].c_str());
  else if (a.choice[kTempChoice])
    group("DEL_TEMP", dir[kTemp], [&] { return whole(kTemp); });
  if (!exists[kTrace])
    zyn::tool::tool_printMessage(kGroup, "NO_TRACEDIR", dir[kTrace].c_str());
  else if (a.choice[kTraceChoice])
    group("DEL_TRACEDIR", dir[kTrace], [&] { return whole(kTrace); });
  if (exists[kSpin] && exists[kSpout] && exists[kSpfiles] && a.choice[kStatusChoice]) {
    group("DEL_STATUSFILES", "", [&] {
      int rc = 0;
      for (int i : {kSpin, kSpout, kSpfiles})
        if (const int r = remove_group(dir[i], "*", i == kSpfiles ? ZYNUTL_LC_FILE : nullptr, true); r != 0)
          rc = r;
      return rc;
    });
  }
  zyn::tool::tool_printMessage(kGroup, "DEL_DONE");
  zyn::tool::close_db();
  return outcome;
}

}  // namespace

int main(int argc, char **argv) {
  if (zyn_usage_requested(argc, argv, kHelp) != 0) return 0;
  (void)zyn_core_start();  // always 0
  return zyn::tool::exit_status(run(argc, argv));
}
