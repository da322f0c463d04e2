// zynjs: the job-start service.
//
//   zynjs [-c] [-t <seconds>] [-g] [-f] [-p <dir> [-j <mask>] [-a <app>]]
//         [-r <dir> [-j <mask>]] [-i [-s] [-u <user>]] [-d] [-b] [-e] [-?]
//
// Maintains the configuration file "zynjs.cnf" (-p, -r), the systemd unit
// "zynjs.service" (-i writes it into the monitor's unit directory, -s adds
// the wants link of multi-user.target, -d removes both, -b and -e start and
// stop it through systemctl), and runs the job loop: every configured
// directory is scanned at once and then every interval until a stop, in the
// foreground with -c or as the unit's service (no arguments, started by
// systemd).  SIGINT and SIGTERM are the stop: the running job gets SIGTERM,
// the loop ends before the next job or scan with "got stop event".  Results
// are the negative codes of the configuration and the scan, reported as
// "zynjs: <text>."; as a service a failure is logged to syslog as well.
// There is no password option: a unit runs as its user without one.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/cmdvalue.h"
#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/base/msgcat.h"
#include "core/corestart.h"
#include "core/db/progcheck.h"
#include "server/mon/monsvc_unit.h"
#include "tools/frame/toolframe.h"
#include "tools/zynjs/jsconf.h"
#include "tools/zynjs/jsscan.h"

extern char **environ;

namespace {

using namespace zyn::jobstart;

constexpr const char *kProgram = "zynjs";
constexpr const char *kUnitFile = "zynjs.service";
constexpr const char *kDisplayName = "zyn job start";
constexpr int kServiceInterval = 10;

// The command line (the record psCmdLineData of run).
struct CmdLineData {
  ConfEntry add;
  bool adding = false;
  std::string remove_dir;
  int interval = 10;
  int iMaxLoad = -1;
  int iMaxJobNum = -1;
  bool install = false, automatic = false, remove = false, start = false, stop = false, console = false,
       usage = false, password = false;
  std::string user;
  bool no_arguments = false;
};

// -g and -f of this run: ORed into every entry; kFlagMayFail makes every
// error non-fatal.
uint32_t g_flags = 0;

constexpr char kHelp[] =
    "usage: zynjs [-c] [-t <seconds>] [-g] [-f] [-p <dir> [-j <mask>] [-a <app>]] [-r <dir> [-j <mask>]]\n"
    "             [-i [-s] [-u <user>]] [-d] [-b] [-e] [-?]\n";

void usage(const std::string &conf) {
  std::printf("%s: Executes applications with files that appear in given directories.\n", kProgram);
  std::printf(" Version %s\n", rpx_version_text());
  std::printf("Usage:\n");
  std::printf("\t%s parameter [options]\n", kProgram);
  std::printf(
      "Parameter:\n"
      "\t-c\t\trun the job loop in this console\n"
      "\t-p <path>\tadd (or update) the entry of this directory in the configuration file\n"
      "\t-r <path>\tremove the entries of this directory (and of the -j mask, when given)\n"
      "\t-?\t\tprint this text\n"
      "Options:\n"
      "\t-t <seconds>\tscan interval for console mode (default 10)\n"
      "\t-g\t\tgeneration mode: keep each job file as <name>.00001, .00002 ...\n"
      "\t-f\t\tfailure allowed: a missing directory is no error, and no error ends the loop\n"
      "\t-m <limit>\tmaximum load (accepted; the loop does not use it)\n"
      "\t-n <number>\tmaximum number of jobs per run (accepted; the loop does not use it)\n"
      "\t-a <application>\tapplication of the entry being added (default zynbat)\n"
      "\t-j <mask>\tjob file mask of the entry being added or removed (default *.job)\n"
      "\t-l <text>\taccepted and not used\n"
      "Service options:\n"
      "\t-i\t\tinstall the service (the systemd unit %s)\n"
      "\t-s\t\tthe service starts automatically with the system (with -i)\n"
      "\t-u <user>\taccount under which the installed service runs (with -i)\n"
      "\t-d\t\tremove the service\n"
      "\t-b\t\tstart the service\n"
      "\t-e\t\tstop the service\n",
      kUnitFile);
  std::printf("Configuration:\n");
  std::printf("\t\t<directory> tab [-%c] tab <job file mask> tab <application>\n", 'g');
  std::printf("Current content of configuration file '%s' is:\n", conf.c_str());
  if (FILE *f = std::fopen(conf.c_str(), "r"); f != nullptr) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) std::fwrite(buf, 1, n, stdout);
    std::fclose(f);
  }
  std::fflush(stdout);
}

// The result report.  0: "Ready"; -1: nothing; else the text, also to
// syslog when not in a console.
void report(int result, bool console) {
  if (result == kMaxJobsReached) result = kOk;
  if (result == kWrongArguments) return;
  const std::string line = std::string(kProgram) + ": " + result_text(result) + ".";
  if (result != kOk && !console) {
    openlog(kProgram, LOG_PID, LOG_DAEMON);
    syslog(LOG_ERR, "%s", line.c_str());
    closelog();
  }
  std::printf("%s\r\n", line.c_str());
  std::fflush(stdout);
}

// Takes the next argument as the value of argv[*i]; false when there is none.
bool value_of(int argc, char **argv, int *i, std::string *out) {
  if (*i + 1 >= argc) return false;
  *out = argv[++*i];
  return true;
}

void parse(int argc, char **argv, CmdLineData *c) {
  c->no_arguments = argc <= 1;
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    if ((a[0] != '-' && a[0] != '/') || a[1] == '\0') continue;
    std::string v;
    switch (std::tolower(static_cast<unsigned char>(a[1]))) {
      case 't':
        if (value_of(argc, argv, &i, &v)) c->interval = std::max(1, std::atoi(v.c_str()));
        break;
      case 'g':
        c->add.flags |= kFlagGeneration;
        g_flags |= kFlagGeneration;
        break;
      case 'f':
        c->add.flags |= kFlagMayFail;
        g_flags |= kFlagMayFail;
        break;
      case 'c':
        c->console = true;
        break;
      case 'm':
        if (value_of(argc, argv, &i, &v)) c->iMaxLoad = std::atoi(v.c_str());
        break;
      case 'n':
        if (value_of(argc, argv, &i, &v)) c->iMaxJobNum = std::atoi(v.c_str());
        break;
      case 'p':
        if (value_of(argc, argv, &i, &v)) {
          c->add.directory = v;
          c->adding = true;
        }
        break;
      case 'r':
        (void)value_of(argc, argv, &i, &c->remove_dir);
        break;
      case 'a':
        (void)value_of(argc, argv, &i, &c->add.application);
        break;
      case 'j':
        (void)value_of(argc, argv, &i, &c->add.mask);
        break;
      case 'l':
        (void)value_of(argc, argv, &i, &v);
        break;
      case '?':
        c->usage = true;
        break;
      case 'i':
        c->install = true;
        break;
      case 's':
        c->automatic = true;
        break;
      case 'u':
        (void)value_of(argc, argv, &i, &c->user);
        break;
      case 'x':
        (void)value_of(argc, argv, &i, &v);
        c->password = true;
        break;
      case 'd':
        c->remove = true;
        break;
      case 'b':
        c->start = true;
        break;
      case 'e':
        c->stop = true;
        break;
      default:
        break;  // unknown letters are skipped
    }
  }
}

// The configuration file: in the directory of INIT, else beside the
// program.  kOk with *out, or kNoConfName.
int conf_name(std::string *out) {
  char init[LPENV_VALUE_SIZE] = "";
  struct stat st {};
  if (lpenv(LPENV_GETENV, "INIT", init) == 0 && init[0] != '\0' && ::stat(init, &st) == 0 && S_ISDIR(st.st_mode)) {
    *out = std::string(init) + (init[std::strlen(init) - 1] == '/' ? "" : "/") + kConfName;
    return kOk;
  }
  const std::string self = program_file();
  if (self.empty()) return kNoConfName;
  *out = self.substr(0, self.rfind('/') + 1) + kConfName;
  return kOk;
}

// --- the unit -------------------------------------------------------------

std::string unit_dir() {
  const char *dir = std::getenv(MON_UNIT_DIR_VAR);
  return dir != nullptr && dir[0] != '\0' ? dir : MON_UNIT_DIR_DEFAULT;
}

bool plain_text(const std::string &text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

// A value in quotation marks as systemd reads it ('%' is a specifier).
std::string quoted(const std::string &text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

bool account_name(const std::string &user) {
  if (user.empty() || user[0] == '-') return false;
  for (char c : user)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') return false;
  return true;
}

// The unit's text, or empty when a value cannot stand in it.
std::string unit_text(const std::string &program, const std::string &user, const char *zynenv) {
  if (!plain_text(program) || (!user.empty() && !account_name(user))) return "";
  std::string t = std::string("[Unit]\nDescription=") + kDisplayName;
  t += "\nAfter=network.target\n\n[Service]\nType=simple\n";
  t += "ExecStart=" + quoted(program) + "\n";
  if (!user.empty()) t += "User=" + user + "\n";
  if (zynenv != nullptr && zynenv[0] != '\0') {
    if (!plain_text(zynenv)) return "";
    t += "Environment=" + quoted(std::string("ZYNENV=") + zynenv) + "\n";
  }
  // SIGTERM reaches zynjs alone; it stops its job and waits up to 30 s.
  t += "KillMode=mixed\nKillSignal=SIGTERM\nTimeoutStopSec=45\n\n[Install]\nWantedBy=multi-user.target\n";
  return t;
}

int install_service(const CmdLineData &c) {
  const std::string program = program_file();
  if (program.empty()) return -13;
  const std::string text = unit_text(program, c.user, std::getenv("ZYNENV"));
  if (text.empty()) {
    std::fprintf(stderr, "%s: the program path, the account or ZYNENV cannot stand in a unit file.\n", kProgram);
    return kRegisterFailed;
  }
  const std::string dir = unit_dir(), unit = dir + "/" + kUnitFile;
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "%s: %s cannot be made: %s\n", kProgram, dir.c_str(), std::strerror(errno));
    return -12;
  }
  struct stat st {};
  if (::lstat(unit.c_str(), &st) != 0) {  // an existing unit counts as installed
    const std::string tmp = unit + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && write_all(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    if (!ok || ::rename(tmp.c_str(), unit.c_str()) != 0) {
      std::fprintf(stderr, "%s: %s cannot be written: %s\n", kProgram, unit.c_str(), std::strerror(errno));
      (void)::unlink(tmp.c_str());
      return kRegisterFailed;
    }
  }
  if (c.automatic) {
    const std::string wants = dir + "/" MON_UNIT_WANTS_DIR, link = wants + "/" + kUnitFile;
    if ((::mkdir(wants.c_str(), 0755) != 0 && errno != EEXIST) ||
        (::symlink(unit.c_str(), link.c_str()) != 0 && errno != EEXIST)) {
      std::fprintf(stderr, "%s: %s cannot be made: %s\n", kProgram, link.c_str(), std::strerror(errno));
      return kRegisterFailed;
    }
  }
  return kOk;
}

int remove_service() {
  const std::string dir = unit_dir();
  const std::string link = dir + "/" MON_UNIT_WANTS_DIR "/" + kUnitFile, unit = dir + "/" + kUnitFile;
  for (const std::string &path : {link, unit}) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {  // a missing unit counts as removed
      std::fprintf(stderr, "%s: %s cannot be removed: %s\n", kProgram, path.c_str(), std::strerror(errno));
      return -17;
    }
  }
  return kOk;
}

// systemctl <verb> zynjs.service: kOk, -18 when it cannot be run, failed
// when it reports a failure.
int control_service(const char *verb, int failed) {
  std::string a0 = "systemctl", a1 = verb, a2 = kUnitFile;
  char *argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "systemctl", nullptr, nullptr, argv, environ) != 0) return kControlManagerFailed;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return kControlManagerFailed;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? kOk : failed;
}

// --- the loop -------------------------------------------------------------

bool stop_test() { return zyn::tool::stop_requested(); }

bool fatal(int rc) {
  if ((g_flags & kFlagMayFail) != 0) return false;
  return rc == -1 || rc == -2 || rc == -5 || rc == -6 || (rc <= -11 && rc >= -32) || rc == -34 || rc == -36 ||
         rc == -37 || (rc <= -39 && rc >= -44);
}

// Waits up to seconds for the stop; true when it came.
bool wait_for_stop(int seconds) {
  for (int slice = 0; slice < seconds * 10; ++slice) {
    if (stop_test()) return true;
    ::usleep(100 * 1000);
  }
  return stop_test();
}

int DoJobLoop(int interval) {
  std::string conf;
  if (const int rc = conf_name(&conf); rc != kOk) return rc;
  std::vector<ConfEntry> entries;
  if (const int rc = ReadConfFile(conf, &entries); rc != kOk) return rc;
  for (ConfEntry &e : entries) e.flags |= g_flags;
  LPDIAG(kProgram, "j", 3, "DoJobLoop (): %zu entries of '%s', interval %d s.", entries.size(), conf.c_str(), interval);
  int rc = ScanDirectories(entries, -1, -1, stop_test);
  if (rc != kOk) return rc;
  for (;;) {
    if (!wait_for_stop(interval)) rc = ScanDirectories(entries, -1, -1, stop_test);
    if (fatal(rc)) return rc;
    if (stop_test()) {
      std::printf("%s: got stop event.\n", kProgram);
      std::fflush(stdout);
      return rc;
    }
  }
}

int run(int argc, char **argv) {
  (void)zyn::tool::set_context();
  (void)lpsmsn_set_program("ZYNJS");
  if (zyn_installation_check(kProgram) != 0) return zyn::tool::kNoDatabase;
  if (zyn::tool::open_db() != 0) {
    std::printf("unable to connect to DBS\n");
    return zyn::tool::kNoDatabase;
  }
  LPDIAG(kProgram, "j", 3, "zynjs start");
  CmdLineData psCmdLineData;
  parse(argc, argv, &psCmdLineData);
  std::string conf;
  int rc = conf_name(&conf);
  if (rc == kOk && psCmdLineData.usage) usage(conf);
  if (rc == kOk && psCmdLineData.password) {
    std::fprintf(stderr, "%s: -x is refused: a unit runs as its user (-u) without a password.\n", kProgram);
    rc = kRegisterFailed;
  }
  if (rc == kOk && psCmdLineData.install) rc = install_service(psCmdLineData);
  if (rc == kOk && psCmdLineData.remove) rc = remove_service();
  if (rc == kOk && psCmdLineData.start) rc = control_service("start", kStartFailed);
  if (rc == kOk && psCmdLineData.stop) rc = control_service("stop", kStopFailed);
  if (rc == kOk && (psCmdLineData.adding || !psCmdLineData.remove_dir.empty()))
    rc = UpdateConfFile(conf, psCmdLineData.adding ? &psCmdLineData.add : nullptr, psCmdLineData.remove_dir,
                        psCmdLineData.adding ? "" : psCmdLineData.add.mask);
  if (rc == kOk && (psCmdLineData.console || psCmdLineData.no_arguments)) {
    if (psCmdLineData.no_arguments && std::getenv("INVOCATION_ID") == nullptr) {
      rc = kNoDispatcher;
    } else if (zyn::tool::install_stop_handler() != 0) {
      rc = -43;
    } else {
      rc = DoJobLoop(psCmdLineData.console ? psCmdLineData.interval : kServiceInterval);
    }
  }
  report(rc, psCmdLineData.console);
  zyn::tool::close_db();
  return rc == kMaxJobsReached ? kOk : rc;
}

}  // namespace

int main(int argc, char **argv) {
  if (zyn_help_requested(argc, argv) != 0) {
    std::fputs(kHelp, stdout);
    std::string conf;
    usage(conf_name(&conf) == kOk ? conf : std::string(kConfName));
    return 0;
  }
  (void)zyn_core_start();  // always 0
  return zyn::tool::exit_status(run(argc, argv));
}
