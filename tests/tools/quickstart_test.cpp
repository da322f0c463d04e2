// The quick start as a user runs it from the build directory: two
// installations made, a file sent from ALPHA to BRAVO, delivered byte for
// byte where the output says, the end-to-end response back, both monitors
// stopped with nothing of either installation left running.  Also its help
// and its refusals, which make nothing.
#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/procs.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/quickstart_run.h"

namespace {

using zyn::test::read_file;

const std::string kProgram = std::string(ZYN_BIN_DIR) + "/zyn_quickstart";

// Runs the quick start with args in tmp; its exit code (-1 after
// timeout_ms) and what it wrote on standard output and error in *out.
int run(const zyn::test::TempDir& tmp, const std::vector<std::string>& args, std::string* out,
        int timeout_ms = 150000) {
  const std::string capture = tmp.file("quickstart.out");
  const int rc = zyn::qstest::run_program(kProgram, args, capture, timeout_ms, tmp.path());
  *out = read_file(capture);
  return rc;
}

// The text after prefix on the line of text that begins with it, up to the
// next " (".
std::string after(const std::string& text, const std::string& prefix) {
  const size_t at = text.find(prefix);
  if (at == std::string::npos) return "";
  const size_t from = at + prefix.size(), end = text.find(" (", from);
  return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) out.push_back(e->d_name);
    ::closedir(d);
  }
  return out;
}

TEST(QuickStart, DeliversAFileAndItsResponseAndStopsBothMonitors) {
  zyn::test::TempDir tmp;
  const int port = zyn::qstest::four_free_ports(7919u);
  ASSERT_NE(port, 0);
  std::string out;
  const int rc = run(tmp, {"--once", "--dir", "qs", "--port", std::to_string(port)}, &out);
  const std::string root = tmp.file("qs");
  for (const char* side : {"alpha", "bravo"}) {
    const std::string env = root + "/" + side + "/zynenv.dat";
    EXPECT_EQ(zyn::test::processes_of(env).size(), 0u) << side << " has processes left";
    zyn::test::kill_processes_of(env);
  }
  ASSERT_EQ(rc, 0) << out << read_file(root + "/bravo/db/rlog.log");
  const std::string path = after(out, "BRAVO: delivered ");
  EXPECT_EQ(path.rfind(root + "/bravo/usrdat/", 0), 0u) << out;
  const std::string sent = read_file(root + "/hello.txt");
  EXPECT_NE(sent.find("Hello from ALPHA to BRAVO"), std::string::npos);
  EXPECT_EQ(read_file(path), sent) << out;
  EXPECT_NE(out.find("ALPHA: the end-to-end response came back; send command "), std::string::npos) << out;
  EXPECT_NE(out.find("Both monitors have stopped"), std::string::npos) << out;
  // A second run starts the installations as they are, on the ports they
  // were made with, and the second file gets a name of its own.
  std::string again;
  ASSERT_EQ(run(tmp, {"--once", "--dir", "qs"}, &again), 0) << again;
  EXPECT_NE(again.find("Station ALPHA exists in " + root + "/alpha; it is started as it is (port " +
                       std::to_string(port) + ")"),
            std::string::npos)
      << again;
  const std::string second = after(again, "BRAVO: delivered ");
  EXPECT_NE(second, path) << again;
  EXPECT_EQ(read_file(second), read_file(root + "/hello.txt")) << again;
  EXPECT_EQ(read_file(path), sent) << "the first delivery stays";
  for (const char* side : {"alpha", "bravo"})
    EXPECT_EQ(zyn::test::processes_of(root + "/" + side + "/zynenv.dat").size(), 0u) << side;
  // The installations name the build's programs and the shipped catalogue.
  const std::string env = read_file(root + "/alpha/zynenv.dat");
  EXPECT_NE(env.find("PGM = '" + std::string(ZYN_BIN_DIR) + "'"), std::string::npos) << env;
  EXPECT_NE(env.find("SYSTEM = '" + std::string(ZYN_SOURCE_DIR) + "/data/msg'"), std::string::npos) << env;
}

TEST(QuickStart, HelpAndRefusedArgumentsMakeNothing) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{"-h"}, 0, "usage: zyn_quickstart [--dir DIR]"},
      {{"--help"}, 0, "usage: zyn_quickstart [--dir DIR]"},
      {{"--dir", "x", "--help"}, 0, "usage: zyn_quickstart [--dir DIR]"},
      {{"-x"}, 2, "zyn_quickstart: unknown argument '-x' (see zyn_quickstart --help)"},
      {{"--dir"}, 2, "zyn_quickstart: --dir needs a value"},
      {{"--dir", "--once"}, 2, "zyn_quickstart: --dir needs a value"},
      {{"--port", "80"}, 2, "zyn_quickstart: --port 80: a port from 1024 to 65532 is needed"},
      {{"cmd"}, 2, "usage: zyn_quickstart cmd TEXT"},
      {{"--file", "/nonexistent/hello.txt"}, 1, "zyn_quickstart: /nonexistent/hello.txt cannot be read"},
  };
  for (const Case& c : cases) {
    zyn::test::TempDir tmp;
    std::string out;
    EXPECT_EQ(run(tmp, c.args, &out, 20000), c.code) << c.args[0] << "\n" << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << c.args[0] << "\n" << out;
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"quickstart.out"}) << c.args[0];
  }
}

TEST(QuickStart, CmdNeedsAnInstallation) {
  zyn::test::TempDir tmp;
  std::string out;
  ::unsetenv("ZYNENV");
  EXPECT_EQ(run(tmp, {"cmd", "SEND /CREATE DSN='/etc/hostname' (SID=BRAVO)"}, &out, 20000), 2);
  EXPECT_NE(out.find("zyn_quickstart: ZYNENV must name the environment file of an installation (not set)"),
            std::string::npos)
      << out;
}

}  // namespace
