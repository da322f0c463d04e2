// zyn_quickstart: two installations on 127.0.0.1 that are each other's
// partners, a file sent from one to the other, and both left serving.
//
//   zyn_quickstart [--dir DIR] [--port N] [--file FILE] [--once]
//   zyn_quickstart cmd TEXT
//
// The first form makes DIR/alpha and DIR/bravo (default DIR: "zyn-quickstart"
// in the current directory) the way an administrator makes an installation:
// an environment file, the shipped station file as INIT/rdstat.dat, the
// database with zynInitDB (which loads that file; the caller becomes the
// first user, privilege A), then the parameters through SETPARM.  It starts
// both monitors (zynmon console), sends FILE (default: a short text it
// writes) from ALPHA to BRAVO with SEND /CREATE, and prints where BRAVO
// delivered it and that ALPHA's send ended with the end-to-end response.
// Then it serves until SIGINT or SIGTERM and stops both monitors; --once
// stops them after the delivery.  Installations that exist are started as
// they are.  The second form runs one command text in the installation of
// ZYNENV and prints the reply.
//
// Every database access runs in a child process that points ZYNENV at one
// installation: the core loads an installation's environment, parameters
// and tables once per process.  The programs, the message catalogue and the
// station file are found beside this program: the catalogue and station file
// in ../share/zyn (an installed copy) or else in the source tree it was built
// from.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/admin/initdb.h"
#include "core/cmd/zyncal.h"
#include "core/corestart.h"
#include "core/db/rpdsql.h"
#include "core/tables/pt.h"
#include "core/tables/ss.h"
#include "util/kox_fileio.h"

namespace {

constexpr const char* kProgram = "zyn_quickstart";
// The ports of the shipped station file: ALPHA's and BRAVO's listeners;
// the two log gateways take the next two.
constexpr int kSampleFirstPort = 16601;
constexpr int kWaitSeconds = 180;
constexpr int32_t kNoParameter = 24200000;

struct Station {
  const char* sid;
  const char* dir;  // below DIR
};
constexpr Station kAlpha{"ALPHA", "alpha"};
constexpr Station kBravo{"BRAVO", "bravo"};

struct Options {
  std::string dir = "zyn-quickstart";
  int port = kSampleFirstPort;
  std::string file;
  bool once = false;
};

void usage(FILE* out) {
  std::fprintf(out,
               "usage: %s [--dir DIR] [--port N] [--file FILE] [--once]\n"
               "       %s cmd TEXT\n"
               "\n"
               "Makes two installations on 127.0.0.1 that are each other's partners, DIR/alpha\n"
               "(station ALPHA) and DIR/bravo (station BRAVO), starts both monitors, sends FILE\n"
               "from ALPHA to BRAVO and prints where BRAVO delivered it and that the end-to-end\n"
               "response came back; then both serve until Ctrl-C.  Installations that exist\n"
               "are started as they are.\n"
               "\n"
               "  --dir DIR    where the installations go (default: ./zyn-quickstart)\n"
               "  --port N     ALPHA listens on N, BRAVO on N+1, their log gateways use N+2\n"
               "               and N+3 (default: %d, the ports of the station file)\n"
               "  --file FILE  the file to send (default: a short text written to DIR/hello.txt)\n"
               "  --once       stop both monitors after the delivery\n"
               "  -h, --help   show this text\n"
               "\n"
               "cmd TEXT runs one command of the command language (SEND, RECV, SETPARM, ...) in\n"
               "the installation whose environment file ZYNENV names and prints the reply.\n",
               kProgram, kProgram, kSampleFirstPort);
}

volatile std::sig_atomic_t g_stop = 0;
void on_stop(int) { g_stop = 1; }

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool is_dir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

// The directory of this program.
std::string program_dir() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  std::string p(buf, static_cast<size_t>(n));
  return p.substr(0, p.find_last_of('/'));
}

// A shipped data file or directory: the installed copy beside the program,
// else the source tree's.
std::string data_path(const std::string& rel) {
  const std::string installed = program_dir() + "/../share/zyn/" + rel;
  if (char* real = ::realpath(installed.c_str(), nullptr)) {
    const std::string path = real;
    std::free(real);
    return path;
  }
  return std::string(ZYN_DATA_DIR) + "/" + rel;
}

bool read_file(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *out = s.str();
  return !in.bad();
}

// Writes a file whole under a temporary name and renames it into place,
// with exactly the mode given.
bool write_file(const std::string& path, const std::string& text, mode_t mode) {
  std::string tmp = path + ".XXXXXX";
  const auto put = [](int fd, void* arg) -> int {
    const std::string& t = *static_cast<const std::string*>(arg);
    return kox_write(fd, t.data(), static_cast<unsigned int>(t.size())) == static_cast<int>(t.size()) ? 0 : -1;
  };
  std::string copy = text;
  return kox_replacefile(path.c_str(), tmp.data(), static_cast<int>(mode), 0, put, &copy) == KOX_RPL_OK;
}

int make_dir(const std::string& dir) { return ::mkdir(dir.c_str(), 0770) == 0 || errno == EEXIST ? 0 : errno; }

// make_dir for dir and every directory above it that is missing.
int make_dirs(const std::string& dir) {
  for (size_t at = dir.find('/', 1); at != std::string::npos; at = dir.find('/', at + 1))
    if (const int rc = make_dir(dir.substr(0, at)); rc != 0) return rc;
  return make_dir(dir);
}

// ---- Work inside one installation --------------------------------------------

// Runs fn in a child whose ZYNENV names env; what fn returns is handed back
// through a pipe.  False when the child failed (fn returned false or it
// died).
bool in_installation(const std::string& env, const std::function<bool(std::string*)>& fn, std::string* out) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  if (pid == 0) {
    ::close(fds[0]);
    ::setenv("ZYNENV", env.c_str(), 1);
    std::string text;
    const bool ok = fn(&text);
    for (size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    std::fflush(nullptr);
    ::_exit(ok ? 0 : 1);
  }
  ::close(fds[1]);
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (out != nullptr) *out = text;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One command text through the call interface: the reply's class letter
// and text in *reply, the command number in *cn.  True unless the command
// failed or its reply is an error or a warning.
bool run_command(const std::string& text, std::string* reply, int32_t* cn = nullptr) {
  int32_t length = static_cast<int32_t>(text.size()), capacity = 1024, number = 0;
  char msgclass[2] = "";
  std::vector<char> buf(1025);
  const int rc = zyncal(text.c_str(), &length, msgclass, buf.data(), &capacity, &number);
  *reply = buf.data();
  if (cn != nullptr) *cn = number;
  return rc == 0 && msgclass[0] != 'E' && msgclass[0] != 'W';
}

struct Site {
  Station st;
  std::string dir, env;
  int port = 0, gateway = 0;
};

Site site_of(const Station& st, const std::string& root, int first_port) {
  Site s{st, root + "/" + st.dir, root + "/" + st.dir + "/zynenv.dat"};
  const int index = &st == &kAlpha ? 0 : 1;
  s.port = first_port + index;
  s.gateway = first_port + 2 + index;
  return s;
}

// The port on which an installation that exists listens: its own station's
// TC row of channel 1 (as the quick start made it, or as changed since).
bool listen_port(const char* sid, std::string* out) {
  if (rpdsql("OPEN DB", nullptr) != 0) return false;
  int16_t port = 0;
  const int32_t n = 1;
  const int rc = zyn::sql::exec({"DECLARE QSPORT CURSOR FOR SELECT PORT FROM TC WHERE SID = ? AND N = ?"},
                                zyn::sql::in(sid, n), zyn::sql::out(port));
  (void)zyn::sql::exec({"CLOSE QSPORT"});  // one row was enough
  *out = std::to_string(static_cast<uint16_t>(port));
  return rc == 0;
}

// The environment file of an installation: its directories, the programs
// and catalogue it uses, the mode of delivered files, its log gateway's
// port.
std::string env_text(const Site& s) {
  const std::string& d = s.dir;
  return "* " + std::string(s.st.sid) + ", made by zyn_quickstart\n"
         "MODE = 'N'\nLANGUAGE = 'E'\nPATH = '" + d + "'\nDB = '" + d + "/db'\nINIT = '" + d +
         "/init'\nTEMP = '" + d + "/temp'\nTRACEDIR = '" + d + "/trace'\nARCDIR = '" + d + "/arc'\nUSRDAT = '" + d +
         "/usrdat'\nSPINDIR = '" + d + "/spin'\nSPOUTDIR = '" + d + "/spout'\nSPFILESDIR = '" + d +
         "/spfiles'\nPGM = '" + program_dir() + "'\nSYSTEM = '" + data_path("msg") +
         "'\nDFTAUT = '0640'\nLOGINDB = '0'\nPORT = '" + std::to_string(s.gateway) + "'\n";
}

// The parameters the quick start changes, with SETPARM as an administrator
// gives it.  ACCEPTUNKNOWNUSER lets a received file that names no user of
// this system be delivered; a database made before that parameter was among
// the defaults gets its row through the parameter table's functions.
bool set_parameters(std::string* out) {
  if (rpdsql("OPEN DB", nullptr) != 0) {
    *out = "the database cannot be opened";
    return false;
  }
  PTelem pt{};
  const int got = getPTelemByName("ACCEPTUNKNOWNUSER", &pt);
  if (got == kNoParameter) {
    PTelem row{};
    std::snprintf(row.NAME, sizeof row.NAME, "%s", "ACCEPTUNKNOWNUSER");
    row.TYPE = 8;
    row.LEN = 4;
    std::snprintf(row.VAL, sizeof row.VAL, "%s", "1");
    if (insPTelem(&row) != 0) {
      *out = "the parameter ACCEPTUNKNOWNUSER cannot be stored";
      return false;
    }
  }
  // The receiver listens on the own station's TC channel; the transfer
  // history (table SS, which tells the quick start of the delivery and of
  // the send's end) is kept; the monitor looks for work every 5 seconds; a
  // failed call is tried again after 10 seconds, not minutes.
  std::vector<std::pair<std::string, std::string>> set = {
      {"TCPIPRCV", "1"}, {"SSCREATE", "1"}, {"SLEEP", "5"}, {"DTCONN01", "00/00/00 00:00:10"},
      {"DTCONN02", "00/00/00 00:00:20"}, {"DTCONN03", "00/00/00 00:00:30"}};
  if (got != kNoParameter) set.emplace_back("ACCEPTUNKNOWNUSER", "1");
  for (const auto& [name, value] : set) {
    // A value with blanks goes in quotes, as one word of the command.
    const std::string text =
        "SETPARM " + name + "=" + (value.find(' ') == std::string::npos ? value : "'" + value + "'");
    std::string reply;
    if (!run_command(text, &reply)) {
      *out = text + ": " + reply;
      return false;
    }
  }
  return true;
}

// A station file with the TC rows of both stations on the given ports.
std::string port_statements(int first_port) {
  std::string text = "* The quick start's ports, loaded after the shipped station file.\n";
  for (int i = 0; i < 2; ++i)
    text += std::string("TC SID=") + (i == 0 ? kAlpha.sid : kBravo.sid) + " N=1 INADDR=127.0.0.1 PORT=" +
            std::to_string(first_port + i) + " MAX_IN=4 MAX_OUT=4 RCV_N=1\n";
  return text;
}

// Makes one installation: 0, or 1 after a message.
int create(const Site& s, int first_port) {
  for (const char* sub : {"", "/db", "/init", "/temp", "/trace", "/arc", "/usrdat", "/spin", "/spout", "/spfiles"}) {
    if (const int rc = make_dir(s.dir + sub); rc != 0) {
      std::fprintf(stderr, "%s: %s%s: %s\n", kProgram, s.dir.c_str(), sub, std::strerror(rc));
      return 1;
    }
  }
  std::string stations;
  const std::string sample = data_path("stations/quickstart.dat");
  if (!read_file(sample, &stations)) {
    std::fprintf(stderr, "%s: the station file %s cannot be read\n", kProgram, sample.c_str());
    return 1;
  }
  if (!write_file(s.dir + "/init/rdstat.dat", stations, 0640) || !write_file(s.env, env_text(s), 0600)) {
    std::fprintf(stderr, "%s: %s cannot be written: %s\n", kProgram, s.dir.c_str(), std::strerror(errno));
    return 1;
  }
  const std::string log = s.dir + "/init/create.log";
  std::string why;
  const bool made = in_installation(s.env, [&](std::string* out) {
    if (std::freopen(log.c_str(), "w", stdout) == nullptr) return false;
    if (const int rc = zynInitDB(s.env.c_str(), s.st.sid); rc != 0) {
      *out = "the database could not be made (" + std::to_string(rc) + "); see " + log;
      return false;
    }
    std::fflush(stdout);
    if (!set_parameters(out)) return false;
    if (first_port != kSampleFirstPort) {
      const std::string ports = s.dir + "/init/ports.dat";
      std::string reply;
      if (!write_file(ports, port_statements(first_port), 0640) || !run_command("MODST DSN='" + ports + "'", &reply)) {
        *out = "the ports could not be set: " + reply;
        return false;
      }
    }
    return true;
  }, &why);
  if (!made) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, s.st.sid, why.empty() ? "the installation failed" : why.c_str());
    // Nothing half made stays: a new run makes the installation again.
    (void)::unlink(s.env.c_str());
    return 1;
  }
  std::printf("Made station %s in %s (environment file %s)\n", s.st.sid, s.dir.c_str(), s.env.c_str());
  return 0;
}

// ---- The monitors -----------------------------------------------------------

pid_t start_monitor(const Site& s) {
  const std::string program = program_dir() + "/zynmon", out = s.dir + "/trace/zynmon.out";
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::setpgid(0, 0);  // a Ctrl-C reaches the quick start, which stops the monitors in turn
  ::setenv("ZYNENV", s.env.c_str(), 1);
  const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0640);
  const int null = ::open("/dev/null", O_RDONLY);
  if (fd >= 0) {
    (void)::dup2(fd, 1);
    (void)::dup2(fd, 2);
  }
  if (null >= 0) (void)::dup2(null, 0);
  ::execl(program.c_str(), program.c_str(), "console", static_cast<char*>(nullptr));
  std::fprintf(stderr, "%s: %s: %s\n", kProgram, program.c_str(), std::strerror(errno));
  ::_exit(127);
}

// Whether a socket of this host listens on TCP port (from /proc/net/tcp*).
bool listening(int port) {
  char want[8];
  std::snprintf(want, sizeof want, ":%04X", port);
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string slot, local, remote, state;
      if (!(words >> slot >> local >> remote >> state)) continue;
      if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, want) == 0) return true;
    }
  }
  return false;
}

// Whether the monitor pid has ended (reaped here).
bool ended(pid_t pid, int* status) { return ::waitpid(pid, status, WNOHANG) == pid; }

// Stops a monitor with SIGTERM and waits for it, at most 60 seconds (then
// SIGKILL).  0 when it ended by itself with 0.
int stop_monitor(pid_t pid) {
  if (pid <= 0) return 0;
  int status = 0;
  if (ended(pid, &status)) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  (void)::kill(pid, SIGTERM);
  for (int waited = 0; waited < 60000; waited += 50) {
    if (ended(pid, &status)) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ::usleep(50000);
  }
  (void)::kill(pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return 128 + SIGKILL;
}

std::string tail_of(const std::string& path) {
  std::string text;
  if (!read_file(path, &text)) return "";
  const size_t keep = 2000;
  return text.size() > keep ? text.substr(text.size() - keep) : text;
}

// ---- The delivery --------------------------------------------------------------

// Walks the transfer-history rows (table SS): fn sees each.
bool each_history(const std::function<void(const SSelem&)>& fn) {
  if (rpdsql("OPEN DB", nullptr) != 0) return false;
  SSelem head{};
  if (getSSelemList(&head) == 0) {
    for (const SSelem* r = &head; r != nullptr; r = r->next) fn(*r);
    for (SSelem* r = head.next; r != nullptr;) {
      SSelem* next = r->next;
      std::free(r);
      r = next;
    }
  }
  return true;
}

// The highest command number among the history rows.
bool last_history(std::string* out) {
  int32_t top = 0;
  const bool ok = each_history([&](const SSelem& r) { top = r.CN > top ? r.CN : top; });
  *out = std::to_string(top);
  return ok;
}

// The file of a history row of a received file (RCV: delivered to a user
// of this station) after command number after; empty while there is none.
bool delivered_after(int32_t after, std::string* out) {
  return each_history([&](const SSelem& r) {
    if (r.CN > after && std::strcmp(r.ACTION, "RCV") == 0 && out->empty()) *out = r.DSN;
  });
}

// How send entry cn ended: its history row's action ("SNT": its send job
// ended, which with EERP_IN NORMAL it does when the end-to-end response has
// come; "DEL": deleted), empty while it runs.
bool send_end(int32_t cn, std::string* out) {
  return each_history([&](const SSelem& r) {
    if (r.CN == cn) *out = r.ACTION;
  });
}

// Reads the file to send; false, with the reason on standard error, when it
// cannot be read or its name cannot stand in a SEND.
bool read_sent_file(const std::string& file, std::string* sent) {
  if (!read_file(file, sent)) {
    std::fprintf(stderr, "%s: %s cannot be read\n", kProgram, file.c_str());
    return false;
  }
  if (file.find('\'') != std::string::npos) {
    std::fprintf(stderr, "%s: %s: a file name with a single quote cannot be sent\n", kProgram, file.c_str());
    return false;
  }
  return true;
}

int run_quickstart(const Options& o) {
  const std::string root = absolute(o.dir);
  // A file given to send is checked before anything is made.
  std::string sent;
  if (!o.file.empty() && !read_sent_file(absolute(o.file), &sent)) return 1;
  if (const int rc = make_dirs(root); rc != 0) {
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, root.c_str(), std::strerror(rc));
    return 1;
  }
  Site a = site_of(kAlpha, root, o.port), b = site_of(kBravo, root, o.port);
  for (Site* s : {&a, &b}) {
    if (exists(s->env)) {
      std::string port;
      if (!in_installation(s->env, [&](std::string* out) { return listen_port(s->st.sid, out); }, &port)) {
        std::fprintf(stderr, "%s: %s holds no installation that can be started (no TC row of %s)\n", kProgram,
                     s->dir.c_str(), s->st.sid);
        return 1;
      }
      s->port = std::atoi(port.c_str());
      std::printf("Station %s exists in %s; it is started as it is (port %s)\n", s->st.sid, s->dir.c_str(),
                  port.c_str());
      continue;
    }
    for (int port : {s->port, s->gateway}) {
      if (listening(port)) {
        std::fprintf(stderr, "%s: port %d of 127.0.0.1 is taken; choose others with --port N\n", kProgram, port);
        return 1;
      }
    }
    if (create(*s, o.port) != 0) return 1;
  }
  std::string file = o.file.empty() ? root + "/hello.txt" : absolute(o.file);
  if (o.file.empty()) {
    char when[64];
    const std::time_t now = std::time(nullptr);
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
    if (!write_file(file, std::string("Hello from ALPHA to BRAVO, sent by the quick start at ") + when + ".\n", 0640)) {
      std::fprintf(stderr, "%s: %s cannot be written: %s\n", kProgram, file.c_str(), std::strerror(errno));
      return 1;
    }
  }
  if (o.file.empty() && !read_sent_file(file, &sent)) return 1;

  struct sigaction sa {};
  sa.sa_handler = on_stop;
  sigemptyset(&sa.sa_mask);
  (void)sigaction(SIGINT, &sa, nullptr);
  (void)sigaction(SIGTERM, &sa, nullptr);
  pid_t mons[2] = {start_monitor(a), start_monitor(b)};
  const Site* sites[2] = {&a, &b};
  int result = 0;
  const auto fail = [&](const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
    for (int i = 0; i < 2; ++i)
      std::fprintf(stderr, "---- %s: %s/db/rlog.log (end)\n%s\n", sites[i]->st.sid, sites[i]->dir.c_str(),
                   tail_of(sites[i]->dir + "/db/rlog.log").c_str());
    result = 1;
  };
  // Each monitor starts its transmitter, which starts the listener.
  std::printf("Started the monitors of ALPHA (pid %d) and BRAVO (pid %d)\n", static_cast<int>(mons[0]),
              static_cast<int>(mons[1]));
  std::fflush(stdout);
  for (int waited = 0; result == 0 && !(listening(a.port) && listening(b.port)); waited += 100) {
    int status = 0;
    for (int i = 0; i < 2 && result == 0; ++i)
      if (ended(mons[i], &status)) {
        mons[i] = 0;
        fail(std::string("the monitor of ") + sites[i]->st.sid + " ended at once; its output: " + sites[i]->dir +
             "/trace/zynmon.out\n" + tail_of(sites[i]->dir + "/trace/zynmon.out"));
      }
    if (result == 0 && (g_stop != 0 || waited > 60000)) fail("the listeners did not start within 60 seconds");
    if (result == 0) ::usleep(100000);
  }

  int32_t cn = 0;
  std::string text;
  if (result == 0 && !in_installation(b.env, last_history, &text)) fail("BRAVO's history cannot be read");
  const int32_t before = result == 0 ? std::atoi(text.c_str()) : 0;
  if (result == 0) {
    const std::string send = "SEND /CREATE DSN='" + file + "' (SID=BRAVO)";
    std::printf("ALPHA: %s\n", send.c_str());
    std::string reply;
    if (!in_installation(a.env, [&](std::string* out) {
          int32_t n = 0;
          const bool ok = run_command(send, out, &n);
          *out = std::to_string(n) + " " + *out;
          return ok;
        }, &reply)) {
      fail("the SEND was refused: " + reply.substr(reply.find(' ') + 1));
    } else {
      cn = std::atoi(reply.c_str());
      // The reply names the number by which the entry is listed, held or
      // released; each of its lines is shown as the station's.
      std::string text = reply.substr(reply.find(' ') + 1);
      while (!text.empty() && text.back() == '\n') text.pop_back();
      for (size_t at = 0; at <= text.size();) {
        const size_t end = std::min(text.find('\n', at), text.size());
        std::printf("ALPHA: %s\n", text.substr(at, end - at).c_str());
        at = end + 1;
      }
    }
  }
  std::string delivered, state;
  for (int waited = 0; result == 0; waited += 250) {
    if (delivered.empty() && !in_installation(b.env, [&](std::string* out) { return delivered_after(before, out); },
                                              &delivered))
      fail("BRAVO's history cannot be read");
    if (result == 0 && state.empty() &&
        !in_installation(a.env, [&](std::string* out) { return send_end(cn, out); }, &state))
      fail("ALPHA's history cannot be read");
    if (result != 0 || (!delivered.empty() && state == "SNT")) break;
    if (!state.empty() && state != "SNT")
      fail("ALPHA's send command " + std::to_string(cn) + " ended without its delivery (" + state + ")");
    else if (g_stop != 0)
      fail("stopped before the delivery");
    else if (waited > kWaitSeconds * 1000)
      fail("the file was not delivered within " + std::to_string(kWaitSeconds) + " seconds");
    if (result == 0) ::usleep(250000);
  }
  if (result == 0) {
    std::string got;
    const bool same = read_file(delivered, &got) && got == sent;
    std::printf("BRAVO: delivered %s (%zu bytes%s)\n", delivered.c_str(), got.size(),
                same ? ", the same as sent" : ", NOT the bytes sent");
    std::printf("ALPHA: the end-to-end response came back; send command %d has ended\n", static_cast<int>(cn));
    if (!same) result = 1;
  }
  if (result == 0 && !o.once) {
    std::printf("\nBoth stations keep serving.  To send another file:\n"
                "  ZYNENV=%s %s/%s cmd \"SEND /CREATE DSN='/path/of/a/file' (SID=BRAVO)\"\n"
                "Received files go to %s/usrdat, the logs to %s/db/rlog.log.\n"
                "Press Ctrl-C to stop both monitors.\n",
                a.env.c_str(), program_dir().c_str(), kProgram, b.dir.c_str(), b.dir.c_str());
    std::fflush(stdout);
    int status = 0;
    while (g_stop == 0) {
      bool gone = false;
      for (int i = 0; i < 2; ++i)
        if (mons[i] > 0 && ended(mons[i], &status)) {
          std::fprintf(stderr, "%s: the monitor of %s has ended\n", kProgram, sites[i]->st.sid);
          mons[i] = 0;
          gone = true;
        }
      if (gone) break;
      ::usleep(200000);
    }
  }
  std::printf("Stopping the monitors\n");
  std::fflush(stdout);
  for (int i = 0; i < 2; ++i) {
    if (const int rc = stop_monitor(mons[i]); rc != 0) {
      std::fprintf(stderr, "%s: the monitor of %s ended with %d\n", kProgram, sites[i]->st.sid, rc);
      result = 1;
    }
  }
  std::printf(result == 0 ? "Both monitors have stopped\n" : "The quick start failed\n");
  return result;
}

int run_cmd(const char* text) {
  const char* env = std::getenv("ZYNENV");
  if (env == nullptr || env[0] == '\0' || !exists(env) || is_dir(env)) {
    std::fprintf(stderr, "%s: ZYNENV must name the environment file of an installation (%s)\n", kProgram,
                 env == nullptr || env[0] == '\0' ? "not set" : env);
    return 2;
  }
  std::string reply;
  int32_t cn = 0;
  const bool ok = run_command(text, &reply, &cn);
  std::printf("%s\n", reply.c_str());
  if (cn > 0) std::printf("(command %d)\n", static_cast<int>(cn));
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  (void)zyn_core_start();  // 0
  // What the installations and their programs create is the owner's and
  // the group's only, as under the monitor's unit.
  (void)::umask(0007);
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc || argv[i + 1][0] == '-') {
        std::fprintf(stderr, "%s: %s needs a value\n", kProgram, name);
        return nullptr;
      }
      return argv[++i];
    };
    if (arg == "-h" || arg == "--help") {
      usage(stdout);
      return 0;
    }
    if (arg == "cmd" && i == 1) {
      if (argc != 3) {
        std::fprintf(stderr, "usage: %s cmd TEXT\n", kProgram);
        return 2;
      }
      return run_cmd(argv[2]);
    }
    if (arg == "--once") {
      o.once = true;
    } else if (arg == "--dir") {
      const char* v = value("--dir");
      if (v == nullptr) return 2;
      o.dir = v;
    } else if (arg == "--file") {
      const char* v = value("--file");
      if (v == nullptr) return 2;
      o.file = v;
    } else if (arg == "--port") {
      const char* v = value("--port");
      if (v == nullptr) return 2;
      char* end = nullptr;
      const long n = std::strtol(v, &end, 10);
      if (*v == '\0' || *end != '\0' || n < 1024 || n > 65532) {
        std::fprintf(stderr, "%s: --port %s: a port from 1024 to 65532 is needed\n", kProgram, v);
        return 2;
      }
      o.port = static_cast<int>(n);
    } else {
      std::fprintf(stderr, "%s: unknown argument '%s' (see %s --help)\n", kProgram, arg.c_str(), kProgram);
      return 2;
    }
  }
  return run_quickstart(o);
}
