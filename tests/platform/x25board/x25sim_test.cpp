// x25sim as a program: usage, bad arguments, one network a directory, the
// control socket's answers, and the end on SIGTERM with its sockets gone.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>

#include "support/case_name.h"
#include "support/child.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "tests/platform/x25board/x25kit_fixture.h"

namespace {

// execv does no PATH search, so run and the SIGTERM test both start the program by this full path.
const std::string kSim = std::string(ZYN_BIN_DIR) + "/x25sim";

// Runs x25sim with args; its exit code, and its output in *out.
int run(std::vector<std::string> args, std::string* out) {
  // No test here expects -1, so a code that was not filled in cannot pass for 0, 1 or 2.
  int code = -1;
  *out = zyn::test::output_of(
      [&] {
        ::dup2(1, 2);
        std::vector<char*> argv;
        // The program name goes in before the pointers are taken, because inserting may move the
        // strings that argv points into.
        args.insert(args.begin(), "x25sim");
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(kSim.c_str(), argv.data());
        // Reached only when execv fails. No test expects 127, so a missing program shows up as a
        // wrong exit code.
        return 127;
      },
      &code);
  return code;
}

TEST(X25sim, HelpShowsTheUsage) {
  std::string out;
  EXPECT_EQ(run({"-h"}, &out), 0);
  EXPECT_NE(out.find("usage: x25sim [--dir DIR]"), std::string::npos) << out;
  EXPECT_NE(out.find("nodte|refuse|busy"), std::string::npos) << out;
}

struct BadArgs {
  const char* name;
  std::vector<std::string> args;
  const char* says;
};

class X25simBadArgs : public ::testing::TestWithParam<BadArgs> {};

// The variable is removed first because x25sim takes its directory from it when --dir is absent,
// and NoDirectory needs both missing.
TEST_P(X25simBadArgs, AreNamedAndRefused) {
  ::unsetenv("ZYNX25_NET");
  std::string out;
  EXPECT_EQ(run(GetParam().args, &out), 2);
  EXPECT_NE(out.find(GetParam().says), std::string::npos) << out;
}

const BadArgs kBadArgs[] = {
    {"UnknownArgument", {"--port", "3"}, "x25sim: unknown argument '--port'"},
    {"DirWithoutValue", {"--dir"}, "x25sim: --dir needs a value"},
    {"NoDirectory", {}, "x25sim: no network directory: set ZYNX25_NET or give --dir"},
};
INSTANTIATE_TEST_SUITE_P(Args, X25simBadArgs, ::testing::ValuesIn(kBadArgs), zyn::test::NamedCase());

// Exit code 1 stands for a directory that cannot be used, as against 2 for bad arguments.
TEST(X25sim, ADirectoryThatIsMissingOrServedIsRefused) {
  zyn::test::TempDir tmp;
  std::string out;
  EXPECT_EQ(run({"--dir", tmp.file("none")}, &out), 1);
  EXPECT_NE(out.find("is not a directory"), std::string::npos) << out;
  zyn::test::X25Net net;
  ASSERT_TRUE(net.up());
  EXPECT_EQ(run({"--dir", net.dir()}, &out), 1);
  EXPECT_NE(out.find("a network already serves"), std::string::npos) << out;
  EXPECT_EQ(net.control("busy"), "OK") << "the first network still serves";
}

struct ControlCase {
  const char* name;
  const char* line;
  const char* answer;
};

class X25simControl : public ::testing::TestWithParam<ControlCase> {};

// Each case starts a network of its own, so an injection set by one line cannot affect the answer
// to the next.
TEST_P(X25simControl, AnswersEachLine) {
  zyn::test::X25Net net;
  ASSERT_TRUE(net.up());
  EXPECT_EQ(net.control(GetParam().line), GetParam().answer);
}

// The refusals sit at the edges: diag=256 is one past the largest value, and after=3 is a word
// that clear takes but busy does not.
const ControlCase kControls[] = {
    {"NoDte", "nodte", "OK"},
    {"RefuseWithDiagnostic", "refuse diag=5", "OK"},
    {"ClearLater", "clear after=10 diag=3 net", "OK"},
    {"Reset", "reset", "OK"},
    {"Unknown", "explode", "ERR unknown injection 'explode' (nodte, refuse, busy, clear, reset)"},
    {"DiagTooBig", "busy diag=256", "ERR diag must be 0 to 255: 'diag=256'"},
    {"AfterOnACall", "busy after=3", "ERR unknown word 'after=3' for 'busy'"},
    {"AfterNotANumber", "clear after=x", "ERR after must be 0 to 1000000000: 'after=x'"},
};
INSTANTIATE_TEST_SUITE_P(Lines, X25simControl, ::testing::ValuesIn(kControls), zyn::test::NamedCase());

TEST(X25sim, SigtermEndsItAndRemovesItsSockets) {
  zyn::test::TempDir tmp;
  const std::string dir = tmp.dir("net");
  const pid_t pid = zyn::test::start_program(kSim, {"x25sim", "--dir", dir});
  // The control socket is the sign that the program is up. A SIGTERM sent sooner could meet the
  // default action, which kills the process instead of letting it exit with 0.
  ASSERT_TRUE(zyn::test::eventually([&] { return ::access((dir + "/control").c_str(), F_OK) == 0; }, 10000, 10));
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(zyn::test::wait_for(pid, 5000), 0);
  EXPECT_NE(::access((dir + "/control").c_str(), F_OK), 0);
  EXPECT_NE(::access((dir + "/network").c_str(), F_OK), 0);
}

}  // namespace
