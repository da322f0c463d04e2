// The log gateway tests' installation: the monitor services' installation
// (a database with every table and the default parameters) whose processes
// log through a gateway on a loopback port of the test's own, and helpers to
// run the real program zynlgw there, stop it through its stop event, and
// talk to it as a client would.
#ifndef ZYN_TESTS_SERVER_LGW_LGW_FIXTURE_H
#define ZYN_TESTS_SERVER_LGW_LGW_FIXTURE_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/base/stopreq.h"
#include "platform/named/named.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"
#include "tests/support/log_gateway.h"
#include "tests/support/site.h"

namespace zyn::test {

// A port nobody listens on at the moment and no outgoing connection takes.
inline int lgw_free_port() { return free_loopback_port(); }

// A frame as the log-gateway client writes it.
inline std::string lgw_frame(char kind, const std::string& text, char sender = 'M',
                             const std::string& time = std::string("\x10\x20\x30\x40", 4), char sep = 1) {
  std::string f(1, '~');
  f += static_cast<char>(9 + text.size());
  f += time;
  f += sender;
  f += kind;
  f += sep;
  return f + text;
}

// A connection to the gateway from the test process.
class LgwConn {
 public:
  explicit LgwConn(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) close();
  }
  ~LgwConn() { close(); }
  LgwConn(const LgwConn&) = delete;
  LgwConn& operator=(const LgwConn&) = delete;
  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  bool send(const std::string& bytes) const {
    return ok() && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Whether the gateway ended the connection within timeout_ms (end of
  // stream or reset; data read meanwhile is kept in got()).
  bool ended(int timeout_ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (ok()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      struct pollfd p {fd_, POLLIN, 0};
      if (::poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0) <= 0) {
        if (left.count() <= 0) return false;
        continue;
      }
      char buf[512];
      const ssize_t r = ::recv(fd_, buf, sizeof buf, 0);
      if (r <= 0) return true;
      got_.append(buf, static_cast<size_t>(r));
    }
    return true;
  }
  // Reads until n bytes have come (bounded); what came.
  std::string read(size_t n, int timeout_ms = 10000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (got_.size() < n && std::chrono::steady_clock::now() < until) {
      struct pollfd p {fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[512];
      const ssize_t r = ::recv(fd_, buf, sizeof buf, 0);
      if (r <= 0) break;
      got_.append(buf, static_cast<size_t>(r));
    }
    return got_;
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  std::string got_;
};

// An installation's environment lines with the gateway in use: LOGINDB 0,
// the journal on, PORT as given.
inline std::string lgw_env_lines(std::string lines, const std::string& port) {
  const std::string db_only = "LOGINDB = '2'\n";
  const size_t at = lines.find(db_only);
  if (at != std::string::npos) lines.replace(at, db_only.size(), "LOGINDB = '0'\n");
  return lines + "DBLOG = 'Y'\nPORT = '" + port + "'\n";
}

class GatewayInstallation : public FullInstallation {
 protected:
  void SetUp() override {
    port_ = lgw_free_port();
    FullInstallation::SetUp();
  }
  void TearDown() override {
    for (pid_t pid : running_) stop_gateway(pid);
    FullInstallation::TearDown();
  }
  // The shape's lines with the gateway in use on the test's port.
  std::string env_lines() const override {
    return lgw_env_lines(FullInstallation::env_lines(), port_text_.empty() ? std::to_string(port_) : port_text_);
  }
  static std::string program() { return std::string(ZYN_BIN_DIR) + "/zynlgw"; }
  // Starts zynlgw (by default with /T) and waits until it listens.
  pid_t start_gateway(std::vector<std::string> args = {"/T"}) {
    std::vector<std::string> argv{"zynlgw", "/E" + env_};
    for (std::string& a : args) argv.push_back(std::move(a));
    const pid_t pid = start_program(program(), argv);
    if (pid > 0) running_.push_back(pid);
    return pid;
  }
  bool wait_listening(int timeout_ms = 10000) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < until) {
      if (presence()) {
        LgwConn c(port_);
        if (c.ok()) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  bool presence() const { return named::named_object_exists(dbdir_, "zynLogEvent/" + dbdir_ + "/lgw"); }
  // Sets the gateway's stop event (from a child, as the monitor would).
  void set_stop_event() const {
    in_child([] {
      ASSERT_EQ(InitStopRequest(STOPREQ_LOGGATEWAY), 0);
      ASSERT_EQ(SetStopRequest(STOPREQ_LOGGATEWAY, 1), 0);
    });
  }
  // Stops it through its stop event; its exit code (-1: it had to be killed).
  int stop_gateway(pid_t pid) {
    bool mine = false;
    for (auto it = running_.begin(); it != running_.end(); ++it) {
      if (*it == pid) {
        running_.erase(it);
        mine = true;
        break;
      }
    }
    if (!mine) return -1;
    set_stop_event();
    return wait_child(pid, 20000);
  }
  std::string log_file() const { return read_file(dbdir_ + "/rlog.log"); }
  std::string dblog_file() const { return read_file(dbdir_ + "/rldb.log"); }
  // Waits until the monitor log holds text (bounded).
  bool wait_logged(const std::string& text, int timeout_ms = 10000) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < until) {
      if (log_file().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  int port_ = 0;
  std::string port_text_;  // PORT as written, when not the port
  std::vector<pid_t> running_;
};

}  // namespace zyn::test

#endif
