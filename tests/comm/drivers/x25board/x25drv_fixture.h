// What the X.25 board and card drivers' tests share: the driver's messages
// and traces captured, the XP records of a station on board 1, port 2, a
// driver process that holds the transmitter's stop event (as the
// transmitter does), a network (the real x25sim) per test, and a network
// that never answers.
#ifndef ZYN_TESTS_COMM_DRIVERS_X25BOARD_X25DRV_FIXTURE_H
#define ZYN_TESTS_COMM_DRIVERS_X25BOARD_X25DRV_FIXTURE_H

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "comm/drivers/x25board/rplxx25trc.h"
#include "comm/line/rplx.h"
#include "core/base/stopreq.h"
#include "tests/comm/line/linelog_fixture.h"
#include "tests/platform/x25board/x25kit_fixture.h"
#include "tests/support/params.h"
#include "tests/support/temp_dir.h"

namespace zyn::x25drvtest {

inline std::vector<std::string> g_messages;

// Messages as "NAME|process|text"; traces as "||text".
inline void sink(const char *name, const char *pid, const char *text) {
  g_messages.push_back(std::string(name) + "|" + pid + "|" + text);
}

inline bool logged(const std::string &part) {
  for (const auto &m : g_messages)
    if (m.find(part) != std::string::npos) return true;
  return false;
}

inline int count_logged(const std::string &part) {
  int n = 0;
  for (const auto &m : g_messages) n += m.find(part) != std::string::npos ? 1 : 0;
  return n;
}

inline std::string all_messages() {
  std::string s;
  for (const auto &m : g_messages) s += m + "\n";
  return s;
}

// The record of LINK NETX2512 (board 1, port 2).
inline X25LineParms record(const char *xaddress, const char *own = "", const char *userdata = "",
                           const char *facilities = "") {
  X25LineParms r{};
  std::strcpy(r.LINK, "NETX2512");
  r.board_number = 1;
  r.board_port = 2;
  std::strcpy(r.XADDRESS, xaddress);
  std::strcpy(r.LOCAL_XADDRESS, own);
  std::strcpy(r.USERDATA, userdata);
  std::strcpy(r.FACILITIES, facilities);
  return r;
}

inline void driver_process(int level = 1) {
  zyn::test::set_params({{"LITRACELVL", level}});
  ASSERT_EQ(InitStopRequest(STOPREQ_TRANSMITTER), 0);
  ASSERT_EQ(ResetStopRequest(STOPREQ_TRANSMITTER), 0);
  g_messages.clear();
  x25trc_set_sink(sink);
}

inline bool is_set(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1;
}

// A network that takes every connection and never answers: a call waits
// for its set-up until the time-out.
class SilentNetwork {
 public:
  SilentNetwork() : dir_(tmp_.dir("silent")), fd_(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0)) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string path = dir_ + "/network";
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 && ::listen(fd_, 64) == 0;
  }
  ~SilentNetwork() { ::close(fd_); }
  bool ok() const { return ok_; }
  const std::string &dir() const { return dir_; }

 private:
  zyn::test::TempDir tmp_;
  std::string dir_;
  int fd_;
  bool ok_ = false;
};

class NetTest : public zyn::linetest::LineTest {
 protected:
  void SetUp() override {
    LineTest::SetUp();
    net_ = std::make_unique<zyn::test::X25Net>();
    ASSERT_TRUE(net_->up());
  }
  void TearDown() override {
    net_.reset();
    LineTest::TearDown();
  }
  std::unique_ptr<zyn::test::X25Net> net_;
};

}  // namespace zyn::x25drvtest

#endif
