/*
 * Runs capisim as a child process in a fresh directory and lets a test steer it through its
 * control socket. The constructor does not throw when the directory or the program fails; it
 * leaves up() false, so a test asks up() before it dials or injects. A call of inject opens a
 * connection of its own, so no socket state is kept between lines. The destructor asks the child
 * to end and expects exit code 0, which makes an unclean end of the exchange fail the test that
 * owned it.
 */
#pragma once
// The exchange capisim in a temporary network directory (ZYNCAPI_NET names
// it while the object lives) and its control socket.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/child.h"
#include "support/eventually.h"

namespace capitest {

class CapiNet {
 public:
  explicit CapiNet(std::vector<std::string> options = {}) {
    char tmpl[] = "/tmp/zyn_capi_XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return;
    dir_ = tmpl;
    ::setenv("ZYNCAPI_NET", dir_.c_str(), 1);
    std::vector<std::string> argv{"capisim", "--dir", dir_};
    argv.insert(argv.end(), options.begin(), options.end());
    pid_ = zyn::test::start_program(std::string(ZYN_BIN_DIR) + "/capisim", argv);
    if (pid_ > 0)
      up_ = zyn::test::eventually([&] { return std::filesystem::exists(dir_ + "/control"); }, 10000);
  }
  ~CapiNet() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      EXPECT_EQ(zyn::test::wait_child(pid_, 10000), 0);
    }
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    ::unsetenv("ZYNCAPI_NET");
  }
  CapiNet(const CapiNet &) = delete;
  CapiNet &operator=(const CapiNet &) = delete;

  bool up() const { return up_; }
  const std::string &dir() const { return dir_; }

  // One control line to the exchange; its answer.
  std::string inject(const std::string &line) const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s/control", dir_.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
      ::close(fd);
      return "no control socket";
    }
    const std::string out = line + "\n";
    if (::write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) {
      ::close(fd);
      return "control socket write failed";
    }
    std::string answer;
    // A negative result ends the answer just as a newline does, so a silent exchange yields an
    // empty or cut string.
    for (int c = zyn::test::read_byte(fd, 5000); c >= 0 && c != '\n'; c = zyn::test::read_byte(fd, 5000))
      answer += static_cast<char>(c);
    ::close(fd);
    return answer;
  }

 private:
  std::string dir_;
  pid_t pid_ = -1;
  bool up_ = false;
};

}  // namespace capitest
