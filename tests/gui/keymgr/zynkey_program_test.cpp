// The program zynkey itself on an Xvfb of its own: without an environment
// file it shows its box, and after OK ends with exit code 1 ("ZYNENV: "
// with the value on standard output when the variable is set); on an
// installation it runs until SIGINT or SIGTERM ends it with 0.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/gui/support/gui_driver.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/site.h"
#include "tests/support/temp_dir.h"

namespace zyn::test {
namespace {

// Runs xdotool with args; whether it ended with 0.
bool xdotool(const std::string& display, std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  const pid_t pid = start_program("/usr/bin/xdotool", args, [&] { ::setenv("DISPLAY", display.c_str(), 1); });
  return pid > 0 && wait_child(pid, 15000) == 0;
}

// Starts zynkey on display with ZYNENV env (unset when empty), its standard
// output into out.
pid_t start_zynkey(const TempDir& tmp, const std::string& display, const std::string& env, const std::string& out) {
  return start_program(ZYN_BIN_DIR "/zynkey", {"zynkey"}, [&] {
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("HOME", tmp.path().c_str(), 1);
    if (env.empty())
      ::unsetenv("ZYNENV");
    else
      ::setenv("ZYNENV", env.c_str(), 1);
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::close(fd);
    }
  });
}

struct ProgramCase {
  const char* name;
  bool set;
};

class ZynkeyProgram : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(ZynkeyProgram, WithoutAnEnvironmentFileTheBoxThenExitCodeOne) {
  gui::Xvfb x;
  ASSERT_FALSE(x.display().empty());
  TempDir tmp;
  const std::string env = GetParam().set ? tmp.file("missing.dat") : "";
  const std::string out = tmp.file("out.txt");
  const pid_t pid = start_zynkey(tmp, x.display(), env, out);
  ASSERT_GT(pid, 0);
  // The box is the one window named "zynkey..."; OK is its default button.
  ASSERT_TRUE(xdotool(x.display(), {"search", "--sync", "--name", "^zynkey\\.\\.\\.$", "windowfocus", "--sync", "%1",
                                    "key", "Return"}));
  EXPECT_EQ(wait_child(pid, 15000), 1);
  EXPECT_EQ(read_file(out), GetParam().set ? "ZYNENV: " + env + "\n" : "");
}

INSTANTIATE_TEST_SUITE_P(Environment, ZynkeyProgram,
                         ::testing::Values(ProgramCase{"unset", false}, ProgramCase{"naming no file", true}),
                         NamedCase());

struct SignalCase {
  const char* name;
  int signal;
};

class ZynkeyProgramSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(ZynkeyProgramSignal, OnAnInstallationItRunsUntilTheSignalAndEndsWithZero) {
  gui::Xvfb x;
  ASSERT_FALSE(x.display().empty());
  Site site("LOCAL1");
  TempDir tmp;
  const std::string out = tmp.file("out.txt");
  const pid_t pid = start_zynkey(tmp, x.display(), site.env_file(), out);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(xdotool(x.display(), {"search", "--sync", "--name", "^zynkey$"}));
  ASSERT_EQ(::kill(pid, GetParam().signal), 0);
  EXPECT_EQ(wait_child(pid, 15000), 0);
  EXPECT_EQ(read_file(out), "ZYNENV: " + site.env_file() + "\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, ZynkeyProgramSignal,
                         ::testing::Values(SignalCase{"sigint", SIGINT}, SignalCase{"sigterm", SIGTERM}), NamedCase());

}  // namespace
}  // namespace zyn::test
