// What the tests of the quick start share: four free loopback ports in a
// row (its stations' listeners and log gateways) and a run of a program
// with its output captured.
#ifndef ZYN_TESTS_TOOLS_QUICKSTART_RUN_H
#define ZYN_TESTS_TOOLS_QUICKSTART_RUN_H

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/files.h"

namespace zyn::qstest {

// Whether port of 127.0.0.1 can be bound now.
inline bool bindable(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// The first of four free ports in a row, below the kernel's range for
// outgoing connections, from a place given by the process id and salt (so
// that tests side by side try different ports); 0 when none was found.
inline int four_free_ports(unsigned salt) {
  for (unsigned i = 0; i < 400; ++i) {
    const int first = 20000 + static_cast<int>((static_cast<unsigned>(::getpid()) * salt + i * 4u) % 12000u);
    if (bindable(first) && bindable(first + 1) && bindable(first + 2) && bindable(first + 3)) return first;
  }
  return 0;
}

// Runs program with args (argv[0] is added), in directory cwd when given,
// with its standard output and error in out_file; its exit code as
// wait_child gives it (-1 after timeout_ms).
inline int run_program(const std::string& program, const std::vector<std::string>& args, const std::string& out_file,
                       int timeout_ms, const std::string& cwd = "") {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = zyn::test::start_program(program, argv, [&] {
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    const int fd = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0640);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
  });
  return zyn::test::wait_child(pid, timeout_ms);
}

}  // namespace zyn::qstest

#endif
