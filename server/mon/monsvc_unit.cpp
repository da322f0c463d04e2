// The monitor program's entry and its service wrapper.
//
// On Windows the monitor is a service of the service control manager; here
// it is a systemd unit.  "install" writes the unit file (the directory is a
// setting, ZYNUNITDIR, so tests use a temporary one), "remove" stops the
// unit's running monitor and deletes the unit, "console" runs the monitor in the foreground.  Started without a mode
// word the program is the service itself, which only systemd may start (it
// sets INVOCATION_ID).  Both modes stop the same way: SIGTERM (and SIGINT
// in a console) sets the monitor's stop event from the signal handler.
// The unit file is written under a temporary name and renamed into place,
// so systemd never reads half of it; every value in it is quoted, and a
// value that cannot be quoted (a control character) is refused.
#include "server/mon/monsvc_unit.h"

#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core/base/lpdiag.h"
#include "core/base/rpxunq.h"
#include "core/db/rpdsql.h"
#include "core/tables/identity.h"
#include "core/tables/ri.h"
#include "platform/proc/proc.h"
#include "server/mon/monstart.h"
#include "server/mon/monstate.h"

namespace {

constexpr const char* kWord = "rpm";

struct SvcState {
  bool console = false;
  int last_error = 0;
};
SvcState g_svc;

std::string unit_dir() {
  const char* dir = std::getenv(MON_UNIT_DIR_VAR);
  return dir != nullptr && dir[0] != '\0' ? dir : MON_UNIT_DIR_DEFAULT;
}

// last_error_text for the error err.
std::string error_text(int err) {
  char buf[512];
  const int saved = errno;
  errno = err;
  last_error_text(buf, sizeof buf);
  errno = saved;
  return buf;
}

bool has_control(const char* text) {
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != '\0'; ++c)
    if (*c < 0x20 || *c == 0x7f) return true;
  return false;
}

bool account_ok(const char* account) {
  for (const char* c = account; *c != '\0'; ++c) {
    const bool ok = (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') ||
                    *c == '.' || *c == '_' || *c == '-';
    if (!ok) return false;
  }
  return account[0] != '-';
}

// A value in double quotation marks as a unit file reads it: '"' and '\'
// escaped, '%' (a specifier) doubled.
std::string unit_quote(const char* text) {
  std::string out = "\"";
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c == '"' || *c == '\\') out += '\\';
    if (*c == '%') out += '%';
    out += *c;
  }
  return out + "\"";
}

// The running program's full path; empty with errno set on failure.
std::string program_path() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  buf[n] = '\0';
  return buf;
}

// Writes text as path through a temporary name; 0 or errno.  O_EXCL on the
// final name is checked first: an existing unit is never overwritten.
int write_unit(const std::string& path, const std::string& text) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return EEXIST;
  const std::string tmp = path + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      const int err = errno != 0 ? errno : EIO;
      ::close(fd);
      ::unlink(tmp.c_str());
      return err;
    }
    done += static_cast<size_t>(w);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return err;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return err;
  }
  return 0;
}

// The ZYNENV value of the unit's Environment line (unit_quote undone), or
// empty when it names none.
std::string unit_zynenv(const std::string& unit) {
  FILE* f = std::fopen(unit.c_str(), "r");
  if (f == nullptr) return "";
  std::string value;
  char line[8192];
  static const char kKey[] = "Environment=\"ZYNENV=";
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, kKey, sizeof kKey - 1) != 0) continue;
    for (const char* c = line + sizeof kKey - 1; *c != '\0' && *c != '"'; ++c) {
      if ((*c == '\\' || *c == '%') && c[1] != '\0') ++c;
      value += *c;
    }
    break;
  }
  std::fclose(f);
  return value;
}

// The process id in the running-instance row of this node's monitor, or 0.
pid_t monitor_row_pid() {
  if (rpdsql("OPEN DB", nullptr) != 0) return 0;
  pid_t pid = 0;
  RIelem ri{};
  if (getRIelemList(&ri) == 0) {
    for (const RIelem* r = &ri; r != nullptr; r = r->next)
      if (std::strcmp(r->MNAME, zynid_nodename()) == 0 && std::strcmp(r->PTYPE, "M") == 0) pid = r->PID;
    (void)freeRIlist(&ri);
  }
  (void)rpdsql("CLOSE DB", nullptr);
  return pid;
}

bool monitor_active() { return rpxunq(RPXUNQ_TEST, "MONITOR") == 4; }

// The stop control of remove: a monitor running on the unit's installation
// (it holds the unique name MONITOR) gets SIGTERM, its service stop
// request, after the check that the row's process is a monitor program;
// then the wait while it stops, bounded.  0, or 1052 when it did not stop.
// Nothing runs, or no process can be named: the control is not accepted.
int stop_running_monitor(const std::string& unit) {
  const std::string env = unit_zynenv(unit);
  if (!env.empty()) ::setenv("ZYNENV", env.c_str(), 1);
  if (std::getenv("ZYNENV") == nullptr || !monitor_active()) return 0;
  const pid_t pid = monitor_row_pid();
  zyn::proc::Process process;
  std::string exe;
  if (pid <= 0 || process.open(pid) != zyn::proc::kProcOk || process.exe(&exe) != zyn::proc::kProcOk) return 0;
  const size_t slash = exe.rfind('/');
  if (exe.substr(slash == std::string::npos ? 0 : slash + 1) != "zynmon" || ::kill(pid, SIGTERM) != 0) return 0;
  std::printf("Stopping %s.", MON_SERVICE_DISPLAY);
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  for (int waited = 1; monitor_active() && waited < MON_REMOVE_STOP_WAIT_S; ++waited) {
    std::printf(".");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  if (monitor_active()) {
    std::printf("\n%s failed to stop.\n", MON_SERVICE_DISPLAY);
    return 1052;
  }
  std::printf("\n%s stopped.\n", MON_SERVICE_DISPLAY);
  return 0;
}

int make_dir(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST) return 0;
  return errno;
}

}  // namespace

void last_error_text(char* buf, int size) {
  if (buf == nullptr || size <= 0) return;
  const int err = errno;
  const char* text = std::strerror(err);
  buf[0] = '\0';
  if (text == nullptr || text[0] == '\0' || std::strlen(text) + 14 > static_cast<size_t>(size)) return;
  std::snprintf(buf, static_cast<size_t>(size), "%s (0x%x)", text, static_cast<unsigned>(err));
  errno = err;
}

int mon_console_mode(void) { return g_svc.console ? 1 : 0; }
void mon_set_console_mode(int on) { g_svc.console = on != 0; }

int mon_unit_text(const char* program, const char* account, const char* zynenv, char* out, int size) {
  if (program == nullptr || program[0] == '\0' || has_control(program)) return EINVAL;
  const bool user = account != nullptr && account[0] != '\0';
  if (user && !account_ok(account)) return EINVAL;
  const bool env = zynenv != nullptr && zynenv[0] != '\0';
  if (env && has_control(zynenv)) return EINVAL;
  std::string text = "[Unit]\nDescription=" MON_SERVICE_DISPLAY "\nWants=network-online.target\n"
                     "After=network-online.target\n\n[Service]\nType=simple\nExecStart=";
  text += unit_quote(program) + "\n";
  if (user) text += std::string("User=") + account + "\n";
  if (env) text += "Environment=" + unit_quote((std::string("ZYNENV=") + zynenv).c_str()) + "\n";
  text += "KillSignal=SIGTERM\nKillMode=process\n\n[Install]\nWantedBy=multi-user.target\n";
  if (out == nullptr || size <= 0 || text.size() >= static_cast<size_t>(size)) return ENOSPC;
  std::snprintf(out, static_cast<size_t>(size), "%s", text.c_str());
  return 0;
}

int install_monitor_service(const char* account, int automatic) {
  const std::string program = program_path();
  if (program.empty()) {
    const int err = errno != 0 ? errno : ENOENT;
    std::printf("Unable to install %s - %s\n", MON_SERVICE_DISPLAY, error_text(err).c_str());
    return err;
  }
  char text[8192];
  if (const int rc = mon_unit_text(program.c_str(), account, std::getenv("ZYNENV"), text, sizeof text); rc != 0) {
    std::printf("CreateService failed - %s\n", error_text(rc).c_str());
    return rc;
  }
  const std::string dir = unit_dir();
  const std::string unit = dir + "/" MON_UNIT_FILE;
  int rc = make_dir(dir);
  if (rc == 0) rc = write_unit(unit, text);
  if (rc == 0 && automatic != 0) {
    const std::string wants = dir + "/" MON_UNIT_WANTS_DIR;
    rc = make_dir(wants);
    if (rc == 0 && ::symlink(unit.c_str(), (wants + "/" MON_UNIT_FILE).c_str()) != 0) rc = errno;
    if (rc != 0) ::unlink(unit.c_str());  // no half installation
  }
  if (rc != 0) {
    std::printf("CreateService failed - %s\n", error_text(rc).c_str());
    return rc;
  }
  std::printf("%s installed.\n", MON_SERVICE_DISPLAY);
  return 0;
}

int remove_monitor_service(void) {
  const std::string dir = unit_dir();
  const std::string unit = dir + "/" MON_UNIT_FILE;
  struct stat st {};
  if (::lstat(unit.c_str(), &st) != 0) {
    const int err = errno;
    std::printf("OpenService failed - %s\n", error_text(err).c_str());
    return err;
  }
  const int stopped = stop_running_monitor(unit);
  const std::string link = dir + "/" MON_UNIT_WANTS_DIR "/" MON_UNIT_FILE;
  if (::unlink(link.c_str()) != 0 && errno != ENOENT) {
    const int err = errno;
    std::printf("DeleteService failed - %s\n", error_text(err).c_str());
    return err;
  }
  if (::unlink(unit.c_str()) != 0) {
    const int err = errno;
    std::printf("DeleteService failed - %s\n", error_text(err).c_str());
    return err;
  }
  std::printf("%s removed.\n", MON_SERVICE_DISPLAY);
  return stopped;
}

int report_service_status(int state, int exit_code, int wait_hint_ms) {
  if (g_svc.console) return 1;
  LPDIAG(kWord, "m", 3, "service status %d, exit code %d, wait hint %d", state, exit_code, wait_hint_ms);
  return 1;
}

int add_to_event_log(const char* text) {
  if (text == nullptr) return 0;
  if (g_svc.console) {
    const size_t n = std::strlen(text);
    std::printf("%s%s", text, n > 0 && text[n - 1] == '\n' ? "" : "\n");
    std::fflush(stdout);
    return 0;
  }
  g_svc.last_error = errno;
  ::openlog(MON_SERVICE_NAME, LOG_PID, LOG_DAEMON);
  ::syslog(LOG_ERR, "%s error: %d", MON_SERVICE_NAME, g_svc.last_error);
  ::syslog(LOG_ERR, "%s", text);
  ::closelog();
  return 0;
}

void request_monitor_stop(void) {
  if (mon_stop_event_set() != 0) {
    static const char kText[] = "EhServerStopEvent not assigned\n";
    (void)!::write(STDERR_FILENO, kText, sizeof kText - 1);
  }
}

void monitor_service_control(int control) {
  if (control == SIGTERM) request_monitor_stop();
}

void console_control_handler(int event) {
  if (event == SIGINT) request_monitor_stop();
}

namespace {

int install_handler(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  return ::sigaction(sig, &sa, nullptr) == 0 ? 0 : errno;
}

}  // namespace

int mon_install_stop_handlers(void) {
  if (const int rc = install_handler(SIGTERM, monitor_service_control); rc != 0) return rc;
  return install_handler(SIGINT, console_control_handler);
}

int run_monitor_in_console(int argc, char** argv) {
  if (mon_install_stop_handlers() != 0) return 1;
  return monitor_main(argc, argv);
}

int monitor_service_main(int argc, char** argv) {
  if (mon_install_stop_handlers() != 0) return 1;
  if (!report_service_status(MON_SVC_START_PENDING, 0, 3000)) return MON_EXIT_REPORT;
  const int rc = monitor_main(argc, argv);
  (void)report_service_status(MON_SVC_STOPPED, g_svc.last_error, 0);
  return rc;
}

namespace {

// The mode word of argv[1]: after '-' or '/', or one of the three words
// alone (the form a Linux user types); null when there is none.
const char* mode_word(int argc, char** argv) {
  if (argc < 2) return nullptr;
  const char* a = argv[1];
  if (a[0] == '-' || a[0] == '/') return a + 1;
  for (const char* w : {"install", "remove", "console"})
    if (strcasecmp(a, w) == 0) return a;
  return nullptr;
}

bool asks_for_help(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    for (const char* w : {"-h", "--help", "-help", "/h", "/?", "-?"})
      if (strcasecmp(argv[i], w) == 0) return true;
  return false;
}

constexpr const char* kUsage =
    "Usage: zynmon console [-E<file>] [-T|-T0] [-C|-C0] [-I|-I0] [-L<language>] [NAME=VALUE ...]\n"
    "       zynmon install [-u <account>] [-s]\n"
    "       zynmon remove\n"
    "       zynmon -h | --help\n"
    "\n"
    "The monitor of the zyn file-transfer server: it carries out the queued commands,\n"
    "starts the transmitter, the log gateway and the post-processing service.\n"
    "  console       runs the monitor in the foreground; Ctrl-C or SIGTERM stops it\n"
    "  install       writes the systemd unit zynMonitor.service (directory: ZYNUNITDIR,\n"
    "                default /etc/systemd/system); -u the account it runs as,\n"
    "                -s starts it with the system\n"
    "  remove        stops the unit's monitor and deletes the unit\n"
    "  -E<file>      the installation's environment file (else ZYNENV)\n"
    "  -T, -T0       test mode on, off\n"
    "  -C, -C0       command trace on, off\n"
    "  -I, -I0       run the initial command file, or not\n"
    "  -L<language>  the language of the messages\n"
    "  NAME=VALUE    sets a parameter at the start\n"
    "Started without a mode word, zynmon is the service itself, which only systemd starts.\n";

constexpr const char* kNotUnderSystemd =
    "zynmon: not started by systemd; \"zynmon console\" runs the monitor in the foreground, "
    "\"zynmon --help\" shows the usage.";

}  // namespace

int monitor_program_main(int argc, char** argv) {
  if (asks_for_help(argc, argv)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const char* word = mode_word(argc, argv);
  if (word == nullptr) {
    const char* invocation = std::getenv("INVOCATION_ID");
    if (invocation == nullptr || invocation[0] == '\0') {
      std::fprintf(stderr, "%s\n", kNotUnderSystemd);
      return 1;
    }
    return monitor_service_main(argc, argv);
  }
  if (strcasecmp(word, "install") == 0) {
    std::string account;
    bool automatic = false;
    char pending = 0;
    for (int i = 2; i < argc; ++i) {
      const char* a = argv[i];
      if (a[0] == '-' || a[0] == '/') {
        if (strcasecmp(a + 1, "u") == 0) pending = 'u';
        else if (strcasecmp(a + 1, "x") == 0) pending = 'x';
        else if (strcasecmp(a + 1, "s") == 0) {
          automatic = true;
          pending = 0;
        }
        continue;
      }
      if (pending == 'u') account = a;  // the password of x is not used
      pending = 0;
    }
    return install_monitor_service(account.c_str(), automatic ? 1 : 0);
  }
  if (strcasecmp(word, "remove") == 0) return remove_monitor_service();
  if (strcasecmp(word, "console") == 0) {
    g_svc.console = true;
    for (int i = 1; i + 1 < argc; ++i) argv[i] = argv[i + 1];
    argv[argc - 1] = nullptr;
    return run_monitor_in_console(argc - 1, argv);
  }
  return 0;
}
