// An installation made by cmake --install stands alone: the programs, their
// libraries and the data files below the prefix, and the quick start run
// from there makes installations that name the installed programs and
// catalogue, never the source or build tree, and delivers its file.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/procs.h"
#include "tests/support/temp_dir.h"

namespace {

using zyn::test::read_file;

bool bindable(int port) {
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

int four_free_ports() {
  for (int i = 0; i < 400; ++i) {
    const int first = 20000 + static_cast<int>((static_cast<unsigned>(::getpid()) * 6007u + i * 4u) % 12000u);
    if (bindable(first) && bindable(first + 1) && bindable(first + 2) && bindable(first + 3)) return first;
  }
  return 0;
}

// Runs program with args (its output into out_file); the exit code.
int run(const std::string& program, const std::vector<std::string>& args, const std::string& out_file,
        int timeout_ms) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = zyn::test::start_program(program, argv, [&] {
    const int fd = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0640);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
  });
  return zyn::test::wait_child(pid, timeout_ms);
}

TEST(Install, AnInstalledQuickStartNamesOnlyTheInstalledFiles) {
  zyn::test::TempDir tmp;
  const std::string prefix = tmp.file("usr"), log = tmp.file("install.out");
  ASSERT_EQ(run(ZYN_CMAKE, {"--install", ZYN_BUILD_DIR, "--prefix", prefix}, log, 120000), 0) << read_file(log);
  for (const char* f : {"bin/zynmon", "bin/zynxmt", "bin/zyncom", "bin/zynlgw", "bin/zynsp", "bin/zyn_quickstart",
                        "lib/libkoxutil.so", "lib/libzyncs.so", "lib/libkoComSec.so", "share/zyn/msg/rmEMONIT.msg",
                        "share/zyn/stations/quickstart.dat"})
    EXPECT_EQ(::access((prefix + "/" + f).c_str(), R_OK), 0) << f;
  const std::string unit = read_file(prefix + "/lib/systemd/system/zynmon@.service");
  EXPECT_NE(unit.find("ExecStart=" + prefix + "/bin/zynmon\n"), std::string::npos) << unit;
  EXPECT_NE(unit.find("Environment=\"ZYNENV=/var/lib/zyn/%i/zynenv.dat\"\n"), std::string::npos) << unit;

  const int port = four_free_ports();
  ASSERT_NE(port, 0);
  const std::string root = tmp.file("var/lib/zyn"), out = tmp.file("quickstart.out");
  const int rc = run(prefix + "/bin/zyn_quickstart", {"--once", "--dir", root, "--port", std::to_string(port)}, out,
                     150000);
  for (const char* side : {"alpha", "bravo"}) {
    const std::string env = root + "/" + side + "/zynenv.dat";
    EXPECT_EQ(zyn::test::processes_of(env).size(), 0u) << side;
    zyn::test::kill_processes_of(env);
  }
  ASSERT_EQ(rc, 0) << read_file(out);
  EXPECT_NE(read_file(out).find("BRAVO: delivered " + root + "/bravo/usrdat/HELLO.TXT"), std::string::npos)
      << read_file(out);
  const std::string env = read_file(root + "/alpha/zynenv.dat");
  EXPECT_NE(env.find("PGM = '" + prefix + "/bin'\n"), std::string::npos) << env;
  EXPECT_NE(env.find("SYSTEM = '" + prefix + "/share/zyn/msg'\n"), std::string::npos) << env;
  EXPECT_EQ(env.find(ZYN_SOURCE_DIR), std::string::npos) << env;
  EXPECT_EQ(env.find(ZYN_BIN_DIR), std::string::npos) << env;
}

}  // namespace
