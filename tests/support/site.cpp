// The installations that run real programs: the database is made in a
// child as a creating program makes it (every table, the default
// parameters), then the rows of the local station, its channel and the
// user; programs of the build run with the Site's ZYNENV.
#include "tests/support/site.h"

#include <fcntl.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "comm/line/rpltsock.h"
#include "core/admin/defparms.h"
#include "core/admin/schema.h"
#include "core/db/catalog.h"
#include "core/db/rpdsql.h"
#include "core/tables/btav.h"
#include "core/tables/pt.h"
#include "core/tables/station.h"
#include "tests/support/child.h"
#include "tests/support/fields.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"
#include "tests/support/installation_int.h"

namespace zyn::test {

namespace {

constexpr const char* kDbPassword = "site-pw-3";
constexpr const char* kLoopback = "127.0.0.1";

// The TC row of station sid on channel 1 at 127.0.0.1:port.
void add_tc(const std::string& sid, uint16_t port) {
  const int32_t n = 1;
  const int16_t wire_port = static_cast<int16_t>(port);
  const int16_t max_in = 10, max_out = 10;
  const int32_t rcv_n = 1;
  ASSERT_EQ(zyn::sql::exec({"INSERT INTO TC (SID, PROTOCOL, N, INADDR, PORT, MAX_IN, MAX_OUT, SECURITY, RCV_N) ",
                            "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)"},
                           zyn::sql::in(sid, "T", n, kLoopback, wire_port, max_in, max_out, "", rcv_n)),
            0)
      << sid;
}

void add_st(const std::string& sid) {
  STelem st{};
  put(st.SID, sid);
  put(st.STATNAME, "station " + sid);
  put(st.SIDTYP, "R");
  ASSERT_EQ(insSTelem(&st), 0) << sid;
}

void add_op(const std::string& sid, const std::string& oid, const std::string& psw_from, const std::string& psw_to) {
  OPelem op{};
  put(op.SID, sid);
  put(op.ODETTEID, oid);
  put(op.PSWFROM, psw_from);
  put(op.PSWTO, psw_to);
  ASSERT_EQ(insOPelem(&op), 0) << sid;
}

// The name of the user running the test (the program's current user).
std::string current_user() {
  const passwd* pw = ::getpwuid(::geteuid());
  return pw != nullptr && pw->pw_name != nullptr ? pw->pw_name : "";
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Runs fn in a child that points ZYNENV at env and opens the database
// first.  The child collects its own assertion failures, prints them and
// exits 1 when there were any (also under a reporter the parent installed).
pid_t spawn_in_db(const std::string& env, const std::function<void()>& fn) {
  return spawn([&] {
    ::testing::TestPartResultArray failures;
    {
      ::testing::ScopedFakeTestPartResultReporter reporter(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
      ::setenv("ZYNENV", env.c_str(), 1);
      [&] {
        ASSERT_EQ(rpdsql("OPEN DB", nullptr), 0) << env;
        fn();
        (void)rpdsql("CLOSE DB", nullptr);
      }();
    }
    for (int i = 0; i < failures.size(); ++i) {
      const ::testing::TestPartResult& r = failures.GetTestPartResult(i);
      std::fprintf(stderr, "%s:%d: Failure (in a child of the site)\n%s\n", r.file_name() ? r.file_name() : "?",
                   r.line_number(), r.message());
    }
    return failures.size() > 0 ? 1 : 0;
  });
}

}  // namespace

namespace {

// Whether port of 127.0.0.1 can be bound now (0: any port; *port gets the
// one bound).
bool bindable(uint16_t* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(*port);
  socklen_t len = sizeof a;
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), len) == 0 &&
                  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
  ::close(fd);
  if (ok) *port = ntohs(a.sin_port);
  return ok;
}

// The machine's tests share one lock file whose byte <port> a process locks
// (an OFD lock, which the kernel drops when the last process holding it
// ends) for each port it took.  A test often leaves its port unbound for a
// while - between one listener and the next of the same site - and another
// test side by side would otherwise find it free and take it meanwhile.
int port_lock_file() {
  static const int fd = [] {
    const char* base = std::getenv("TMPDIR");
    const std::string path = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zyn-test-ports.lock";
    const mode_t old = ::umask(0);
    const int f = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    (void)::umask(old);
    return f;
  }();
  return fd;
}

// Takes port for this process (false: another process has it).  Without
// the lock file only the bind check counts.
bool port_lock(uint16_t port) {
  const int fd = port_lock_file();
  if (fd < 0) return true;
  struct flock l {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  l.l_start = port;
  l.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &l) == 0;
}

}  // namespace

// The port is picked outside the range the kernel hands out for outgoing
// connections, since any test's connect could take a port of that range
// between the pick and the listen, and outside the range the line layer
// draws listening ports of port 0 from; the search starts at a place given
// by the process id, so that tests side by side try different ports, and a
// port another test holds (see port_lock_file) is passed over.
uint16_t free_loopback_port() {
  int lo = 32768, hi = 60999;
  std::istringstream(read_file("/proc/sys/net/ipv4/ip_local_port_range")) >> lo >> hi;
  int first = 10000, last = lo - 1;
  if (last - first < 1000) first = hi + 1, last = 65535;
  static unsigned picks = 0;
  if (last - first >= 1000) {
    const unsigned span = static_cast<unsigned>(last - first + 1);
    const unsigned base = static_cast<unsigned>(::getpid()) * 2654435761u % span;
    for (unsigned i = 0; i < 2000; ++i) {
      uint16_t port = static_cast<uint16_t>(first + (base + picks++) % span);
      if (port >= RPLT_PORT_FIRST && port <= RPLT_PORT_LAST) continue;
      if (!port_lock(port)) continue;
      if (bindable(&port)) return port;
      // A port in use stays locked: unlocking could drop the lock of a
      // forked child's parent, which shares the lock file's description.
    }
  }
  uint16_t port = 0;  // no room outside the range: the kernel picks
  return bindable(&port) && port_lock(port) ? port : 0;
}

namespace {

// Whether a line of /proc/net/tcp* shows a listening socket on port.
bool listed_as_listening(const std::string& table, uint16_t port) {
  char want[8];
  std::snprintf(want, sizeof want, ":%04X", port);
  for (const std::string& line : lines_of(read_file(table))) {
    // "  sl  local_address rem_address   st ...": the local address ends in
    // ":PORT", the state 0A is LISTEN.
    std::istringstream in(line);
    std::string slot, local, remote, state;
    if (!(in >> slot >> local >> remote >> state)) continue;
    if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, want) == 0) return true;
  }
  return false;
}

}  // namespace

bool wait_for_listener(uint16_t port, int timeout_ms) {
  for (int waited = 0;; waited += 20) {
    if (listed_as_listening("/proc/net/tcp", port) || listed_as_listening("/proc/net/tcp6", port)) return true;
    if (waited >= timeout_ms) return false;
    ::usleep(20000);
  }
}

Site::Site(std::string sid, std::string password, std::string odette_id)
    : sid_(upper(std::move(sid))), odette_id_(std::move(odette_id)), password_(std::move(password)) {
  if (odette_id_.empty()) odette_id_ = "O" + sid_;
  if (password_.empty()) password_ = "PW" + sid_.substr(0, 6);
  port_ = free_loopback_port();
  user_ = current_user();
  env_ = tmp_.file("zynenv.dat");
  db_ = tmp_.dir("db");
  temp_ = tmp_.dir("temp");
  init_ = tmp_.dir("init");
  trace_ = tmp_.dir("trace");
  (void)tmp_.dir("arc");
  (void)tmp_.dir("out");
  write_file(env_, "* test site " + sid_ + "\nMODE = 'N'\nLANGUAGE = 'E'\nDBNAME = '" + db_ +
                       "'\nDBUSER = 'ZYN'\nDBPSW = '" + kDbPassword + "'\nDB = '" + db_ + "'\nPATH = '" +
                       tmp_.path() + "'\nINIT = '" + init_ + "'\nPGM = '" + ZYN_BIN_DIR + "'\nSYSTEM = '" +
                       shipped_messages() + "'\nTEMP = '" + temp_ + "'\nTRACEDIR = '" + trace_ + "'\nARCDIR = '" +
                       tmp_.file("arc") + "'\nLOGINDB = '2'\n");
  make_database();
}

void Site::make_database() const {
  const std::string dir = db_, env = env_, sid = sid_, oid = odette_id_, psw = password_, user = user_;
  const uint16_t port = port_;
  const pid_t pid = fork_child([&] {
    ::setenv("ZYNENV", env.c_str(), 1);
    ASSERT_EQ(isa_create_db(dir.c_str(), "ZYN", kDbPassword), 0);
    ASSERT_EQ(rpdsql("OPEN DB", nullptr), 0);
    ASSERT_EQ(rpdini(), 0);
    ASSERT_EQ(rpdipr(sid.c_str()), 0);
    add_st(sid);
    add_op(sid, oid, psw, psw);
    add_tc(sid, port);
    BTelem bt{};
    put(bt.UID, user);
    put(bt.NAMEUSR, "test user");
    put(bt.PRIVUSR, "A");
    put(bt.LANGUAGE, "E");
    ASSERT_EQ(insBTelem(&bt), 0);
    ASSERT_EQ(rpdsql("CLOSE DB", nullptr), 0);
  });
  ASSERT_EQ(wait_for(pid, 60000), 0) << "the database of site " << sid_ << " could not be made";
}

void Site::add_env(const std::string& lines) { append_file(env_, lines); }

void Site::use_gateway(uint16_t port) {
  std::string text = read_file(env_);
  const std::string db_only = "LOGINDB = '2'\n";
  const size_t at = text.find(db_only);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, db_only.size(), "LOGINDB = '0'\nPORT = '" + std::to_string(port) + "'\n");
  write_file(env_, text);
}

SitePartner Site::as_partner() const {
  SitePartner p;
  p.sid = sid_;
  p.odette_id = odette_id_;
  p.port = port_;
  p.psw_from = password_;
  return p;
}

void Site::add_partner(const SitePartner& p) {
  const std::string own = password_;
  in_db([&] {
    add_st(p.sid);
    NKelem nk{};
    put(nk.SID, p.sid);
    put(nk.FTP, "O");
    put(nk.PROTOCOL, "T");
    nk.PRIORITY = 50;
    put(nk.AUTODIAL, "N");
    nk.PSESSIONS = p.psessions;
    ASSERT_EQ(insNKelem(&nk), 0) << p.sid;
    add_op(p.sid, p.odette_id, p.psw_from, p.psw_to.empty() ? own : p.psw_to);
    add_tc(p.sid, p.port);
  });
}

void Site::pair(Site& a, Site& b) {
  a.add_partner(b.as_partner());
  b.add_partner(a.as_partner());
}

void Site::set_partner_port(const std::string& sid, uint16_t port) {
  in_db([&] {
    const int16_t wire_port = static_cast<int16_t>(port);
    const int32_t n = 1;
    ASSERT_EQ(zyn::sql::exec({"UPDATE TC SET PORT = ? WHERE SID = ? AND N = ?"}, zyn::sql::in(wire_port, sid, n)), 0)
        << sid;
  });
}

void Site::set_parm(const std::string& name, const std::string& value) {
  in_db([&] {
    PTelem pt{};
    ASSERT_EQ(getPTelemByName(name.c_str(), &pt), 0) << name;
    put(pt.VAL, value);
    ASSERT_EQ(updPTStatus(&pt), 0) << name;
  });
}

void Site::in_db(const std::function<void()>& fn, int timeout_ms) const {
  EXPECT_EQ(wait_for(spawn_in_db(env_, fn), timeout_ms), 0) << "a check in the database of " << sid_;
}

std::string Site::read(const std::function<std::string()>& fn, int timeout_ms) const {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipe";
    return "";
  }
  const int wfd = fds[1];
  const pid_t pid = spawn_in_db(env_, [&] {
    ::close(fds[0]);
    const std::string text = fn();
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(wfd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      ASSERT_GT(n, 0);
      done += static_cast<size_t>(n);
    }
  });
  ::close(wfd);
  std::string out;
  char buf[4096];
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) break;
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  const int rc = wait_for(pid, timeout_ms);
  EXPECT_EQ(rc, 0) << "a read in the database of " << sid_;
  return rc == 0 ? out : "";
}

std::string Site::program(const std::string& name) { return std::string(ZYN_BIN_DIR) + "/" + name; }

std::string Site::output(pid_t pid) const { return read_file(tmp_.file("out/" + std::to_string(pid) + ".txt")); }

pid_t Site::start(const std::string& name, const std::vector<std::string>& args) const {
  const std::string path = program(name);
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string out_dir = tmp_.file("out"), env = env_;
  std::fflush(nullptr);
  return start_program(path, std::move(argv), [&] {
    ::setenv("ZYNENV", env.c_str(), 1);
    const std::string out = out_dir + "/" + std::to_string(::getpid()) + ".txt";
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0660);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::close(fd);
    }
  });
}

int Site::wait(pid_t pid, int timeout_ms) { return pid > 0 ? wait_child(pid, timeout_ms) : -1; }

int Site::run(const std::string& name, const std::vector<std::string>& args, int timeout_ms) const {
  return wait(start(name, args), timeout_ms);
}

}  // namespace zyn::test
