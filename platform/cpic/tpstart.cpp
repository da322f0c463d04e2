// TPSTART: the TP starter of the CPI-C kit.  It serves the local LUs named by
// ZYNCPIC_LU on the network ZYNCPIC_NET: for each LU a socket "lu.<LU>"
// that takes attaches and a control socket "ctl.<LU>" that takes one-line
// fault injections.
//
// Design: one thread polls the sockets, the stop signals and the lifeline
// to the transmitter that started it.  An attach names a TP; its program
// and arguments come from the registry layer's machine key
// "SYSTEM\CurrentControlSet\Services\SnaBase\Parameters\TPs\<TP>\Parameters"
// (values PathName and Parameters), read at start, again when the event
// SNABASE_NEWTP_EVENT is set (in the runtime directory of the installation
// named by ZYNENV, else of the network directory), and once more for a
// TP not known yet.  A known TP gets the reply CM_OK (with the initiator's
// faults), then its program is started without a shell, holding the
// conversation as the descriptor ZYNCPIC_CONV_FD names, with the attach in
// ZYNCPIC_ATTACH; an unknown TP gets CM_TPN_NOT_RECOGNIZED.  The password
// of the attach is not handed on.  Faults wait in the starter until the
// next conversation of their LU takes them.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/base/lpenv.h"
#include "core/corestart.h"
#include "core/db/progcheck.h"
#include "platform/cpic/cpicnet.h"
#include "platform/cpic/wcpic32.h"
#include "platform/named/named.h"
#include "platform/proc/lifeline.h"
#include "platform/proc/proc.h"
#include "platform/proc/stopsig.h"
#include "platform/registry/registry.h"

extern char **environ;

namespace {

namespace net = zyn::cpic;
namespace reg = zyn::registry;

constexpr const char *kUsage =
    "usage: TPSTART\n"
    "       TPSTART -h | --help\n"
    "\n"
    "The TP starter of the CPI-C kit: serves the local LUs named by ZYNCPIC_LU\n"
    "(separated by commas) on the network directory ZYNCPIC_NET and starts the\n"
    "transaction program an incoming conversation names, as registered under\n"
    "SYSTEM\\CurrentControlSet\\Services\\SnaBase\\Parameters\\TPs\\<TP>\\Parameters\n"
    "(PathName, Parameters) in the registry layer's machine keys.  Fault\n"
    "injections come as lines \"initiator|responder VERB RC [NTH]\" on the\n"
    "socket ctl.<LU>.  Ends on SIGINT or SIGTERM and when its transmitter ends.\n";

constexpr const char *kTpsKey = "SYSTEM\\CurrentControlSet\\Services\\SnaBase\\Parameters\\TPs";
constexpr const char *kNewTpEvent = "SNABASE_NEWTP_EVENT";

volatile sig_atomic_t g_stop = 0;
void on_stop(int) { g_stop = 1; }

struct Tp {
  std::string path;
  std::vector<std::string> args;
};

// Parameters split at blanks; double quotes hold a blank in one argument.
std::vector<std::string> split_args(const std::string &text) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false, have = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      have = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (have) out.push_back(cur);
      cur.clear();
      have = false;
    } else {
      cur += c;
      have = true;
    }
  }
  if (have) out.push_back(cur);
  return out;
}

std::map<std::string, Tp> read_tps() {
  std::map<std::string, Tp> tps;
  std::vector<std::string> names;
  if (reg::subkeys(reg::Hive::kMachine, kTpsKey, names) != reg::kRegOk) return tps;
  for (const std::string &name : names) {
    const std::string key = std::string(kTpsKey) + "\\" + name + "\\Parameters";
    Tp tp;
    std::string params;
    if (reg::get_string(reg::Hive::kMachine, key, "PathName", tp.path) != reg::kRegOk || tp.path.empty()) continue;
    if (reg::get_string(reg::Hive::kMachine, key, "Parameters", params) == reg::kRegOk) tp.args = split_args(params);
    tps[name] = std::move(tp);
  }
  return tps;
}

struct Lu {
  std::string name;
  int listen_fd = -1, control_fd = -1;
  std::vector<net::Fault> initiator, responder;
};

void reply(int fd, int32_t rc, const std::string &faults) {
  (void)net::write_reply(fd, rc, faults);  // an initiator that left sees nothing
}

bool wait_readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  int r;
  do r = ::poll(&p, 1, timeout_ms);
  while (r < 0 && errno == EINTR && !g_stop);
  return r > 0;
}

class Starter {
 public:
  std::vector<Lu> lus;
  std::map<std::string, Tp> tps;

  void attach(Lu &lu) {
    const int fd = ::accept4(lu.listen_fd, nullptr, nullptr, 0);
    if (fd < 0) return;
    net::Frame f;
    net::Attach a;
    if (!wait_readable(fd, 5000) || net::read_frame(fd, &f) != 0 || f.type != 'A' || !net::decode_attach(f.payload, &a)) {
      (void)::close(fd);
      return;
    }
    auto it = tps.find(a.tp);
    if (it == tps.end()) {
      tps = read_tps();  // registered since the last reading
      it = tps.find(a.tp);
    }
    if (it == tps.end()) {
      std::fprintf(stderr, "TPSTART: LU %s: no TP %s is registered\n", lu.name.c_str(), a.tp.c_str());
      reply(fd, CM_TPN_NOT_RECOGNIZED, "");
      (void)::close(fd);
      return;
    }
    const Tp &tp = it->second;
    if (tp.path.front() != '/' || ::access(tp.path.c_str(), X_OK) != 0) {
      std::fprintf(stderr, "TPSTART: TP %s: the program %s cannot be started\n", a.tp.c_str(), tp.path.c_str());
      reply(fd, CM_TP_NOT_AVAILABLE_NO_RETRY, "");
      (void)::close(fd);
      return;
    }
    reply(fd, CM_OK, net::encode_faults(lu.initiator));
    lu.initiator.clear();
    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e) {
      const std::string v = *e;
      if (v.rfind(std::string(net::kConvFdVar) + "=", 0) == 0 || v.rfind(std::string(net::kAttachVar) + "=", 0) == 0 ||
          v.rfind(std::string(net::kFaultVar) + "=", 0) == 0)
        continue;
      env.push_back(v);
    }
    a.user.clear();
    std::string text;
    (void)net::encode_attach(a, &text);  // decoded above, so it encodes
    env.push_back(std::string(net::kConvFdVar) + "=" + std::to_string(fd));
    env.push_back(std::string(net::kAttachVar) + "=" + text);
    env.push_back(std::string(net::kFaultVar) + "=" + net::encode_faults(lu.responder));
    lu.responder.clear();
    pid_t pid = 0;
    if (const int err = zyn::proc::spawn_detached(tp.path, tp.args, &env, fd, &pid); err != 0) {
      std::fprintf(stderr, "TPSTART: TP %s: %s: %s\n", a.tp.c_str(), tp.path.c_str(), std::strerror(err));
      (void)net::write_frame(fd, 'D', net::kFlagAbend, nullptr, 0);
    }
    (void)::close(fd);
  }

  void control(Lu &lu) {
    const int fd = ::accept4(lu.control_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::string line;
    char c = 0;
    while (line.size() < 200 && wait_readable(fd, 2000) && ::read(fd, &c, 1) == 1 && c != '\n') line += c;
    std::string side;
    net::Fault f;
    std::string answer = "ok\n";
    if (!net::parse_fault_line(line, &side, &f))
      answer = "error: expected \"initiator|responder VERB RC [NTH]\"\n";
    else
      (side == "initiator" ? lu.initiator : lu.responder).push_back(f);
    (void)::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    (void)::close(fd);
  }
};

int fail(const std::string &text) {
  std::fprintf(stderr, "TPSTART: %s\n", text.c_str());
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  if (zyn_usage_requested(argc, argv, kUsage)) return 0;
  if (argc > 1) return fail(std::string("unknown argument '") + argv[1] + "' (TPSTART --help)");
  const std::string dir = net::net_dir();
  if (dir.empty()) return fail(std::string(net::kNetVar) + " is not set: no network to serve");
  const std::vector<std::string> names = net::local_lus();
  if (names.empty()) return fail(std::string(net::kLuVar) + " names no local LU (names of 1 to 17 letters, digits, . $ # @ -)");
  (void)zyn::proc::catch_stop_signals(on_stop);
  const int owner = zyn::proc::lifeline_take();
  // The new-TP event lives in the runtime directory of the installation
  // whose transmitter started the starter, where zyntpset sets it; without
  // an installation, in the network's directory.
  (void)zyn_core_start();  // always 0
  std::string event_dir = dir;
  if (const char *env = std::getenv("ZYNENV"); env != nullptr && env[0] != '\0') {
    char db[LPENV_VALUE_SIZE] = "";
    if (lpenv(LPENV_GETENV, "DB", db) == 0 && db[0] != '\0') event_dir = db;
  }
  zyn::named::NamedEvent newtp;
  bool created = false;
  if (newtp.open_or_create(event_dir, kNewTpEvent, &created) != zyn::named::kNamedOk)
    std::fprintf(stderr, "TPSTART: the event %s cannot be opened; TPs are read when unknown\n", kNewTpEvent);
  Starter s;
  s.tps = read_tps();
  for (const std::string &n : names) {
    Lu lu;
    lu.name = n;
    lu.listen_fd = net::listen_at(net::lu_socket(n));
    lu.control_fd = net::listen_at(net::control_socket(n));
    if (lu.listen_fd < 0 || lu.control_fd < 0) return fail("cannot serve LU " + n + " in " + dir + ": " + std::strerror(errno));
    s.lus.push_back(lu);
  }
  while (!g_stop && !zyn::proc::lifeline_owner_gone(owner)) {
    bool is_set = false;
    if (newtp.is_open() && newtp.poll(&is_set) == zyn::named::kNamedOk && is_set) {
      s.tps = read_tps();
      (void)newtp.reset();
    }
    std::vector<pollfd> fds;
    for (const Lu &lu : s.lus) {
      fds.push_back({lu.listen_fd, POLLIN, 0});
      fds.push_back({lu.control_fd, POLLIN, 0});
    }
    if (::poll(fds.data(), fds.size(), 200) <= 0) continue;
    for (size_t i = 0; i < s.lus.size(); ++i) {
      if ((fds[2 * i].revents & POLLIN) != 0) s.attach(s.lus[i]);
      if ((fds[2 * i + 1].revents & POLLIN) != 0) s.control(s.lus[i]);
    }
  }
  for (const Lu &lu : s.lus) {
    (void)::close(lu.listen_fd);
    (void)::close(lu.control_fd);
    (void)::unlink(net::lu_socket(lu.name).c_str());
    (void)::unlink(net::control_socket(lu.name).c_str());
  }
  return 0;
}
