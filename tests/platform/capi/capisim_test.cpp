// capisim as a program: its command line and what it says about bad
// arguments, one exchange per directory, a stale socket file replaced, the
// stop signals (sockets removed, stations see the exchange gone), and the
// answers of the control socket to lines it cannot take.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/capi/capi_station.h"
#include "tests/support/case_name.h"
#include "tests/support/files.h"

namespace zyn::test::capi {
namespace {

// Runs capisim with args (ZYNCAPI_NET net, unset when empty) to its end:
// the exit code; its output in *out.
int run_capisim(const std::vector<std::string>& args, const std::string& net, std::string* out) {
  TempDir logs;
  const std::string log = logs.file("out.txt");
  const std::string program = std::string(ZYN_BIN_DIR) + "/capisim";
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  // Sets up the environment and output of the started program. Both output streams go to one file,
  // so a test finds a text whichever stream it was printed on.
  const pid_t pid = start_program(program, argv, [&] {
    if (net.empty()) {
      ::unsetenv("ZYNCAPI_NET");
    } else {
      ::setenv("ZYNCAPI_NET", net.c_str(), 1);
    }
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0660);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::close(fd);
    }
  });
  // The log is read only after the wait; earlier it could still be incomplete.
  const int code = wait_child(pid, 10000);
  *out = read_file(log);
  return code;
}

// Uses lstat because a socket file cannot be opened like a regular one. Any error of the call
// counts as absent.
bool exists(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

TEST(Capisim, HelpShowsTheUsageAndTheInjections) {
  std::string out;
  EXPECT_EQ(run_capisim({"--help"}, "", &out), 0);
  EXPECT_NE(out.find("usage: capisim"), std::string::npos) << out;
  EXPECT_NE(out.find("queuefull K"), std::string::npos) << out;
}

// with_net points ZYNCAPI_NET to a fresh directory, so that a case about another argument does not
// fail for want of a directory. says is only a part of the output, code the exact exit code.
struct ArgCase {
  const char* name;
  std::vector<std::string> args;
  bool with_net;
  int code;
  const char* says;
};

class CapisimArguments : public ::testing::TestWithParam<ArgCase> {};

TEST_P(CapisimArguments, BadOnesAreNamed) {
  const ArgCase& c = GetParam();
  TempDir net;
  std::string out;
  EXPECT_EQ(run_capisim(c.args, c.with_net ? net.path() : "", &out), c.code);
  EXPECT_NE(out.find(c.says), std::string::npos) << out;
  EXPECT_FALSE(exists(net.file("exchange"))) << "nothing is left behind";
}

// Code 2 stands for a command line that cannot be used, 1 for a usable one whose directory is
// missing. '10s' begins with digits, so a parser that stops at the first other character would
// wrongly take it as 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, CapisimArguments,
    ::testing::Values(ArgCase{"NoDirectory", {}, false, 2, "set ZYNCAPI_NET or give --dir"},
                      ArgCase{"DirectoryMissing", {"--dir", "/nonexistent/capi"}, false, 1,
                              "/nonexistent/capi: no such directory"},
                      ArgCase{"AnswerTimeNotANumber", {"--answer-ms", "10s"}, true, 2, "--answer-ms '10s'"},
                      ArgCase{"AnswerTimeMissing", {"--answer-ms"}, true, 2, "--answer-ms needs a value"},
                      ArgCase{"UnknownArgument", {"--fast"}, true, 2, "unknown argument '--fast'"}),
    NamedCase());

TEST(Capisim, ASecondExchangeInTheDirectoryIsRefused) {
  Sim sim;
  ASSERT_TRUE(sim.ready());
  std::string out;
  // run_capisim waits for the end of the process, so the second exchange has to give up by itself.
  EXPECT_EQ(run_capisim({"--dir", sim.dir()}, "", &out), 1);
  EXPECT_NE(out.find("an exchange already serves this directory"), std::string::npos) << out;
  // The control answer and the registration below go through different sockets, so both must have
  // survived the second start.
  EXPECT_EQ(sim.control("cut"), "OK") << "the first one still serves";
  Station a;
  EXPECT_EQ(a.registered(), CAPI_NOERROR);
}

TEST(Capisim, AStaleSocketFileIsReplaced) {
  TempDir net;
  // A socket file whose exchange died: bound, never listened on, closed.
  const std::string path = zyn::capi::exchange_path(net.path());
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // bind creates the file, and closing the descriptor does not remove it. What stays behind is a
  // path that nothing listens on.
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  const std::string program = std::string(ZYN_BIN_DIR) + "/capisim";
  const pid_t pid = start_program(program, {program, "--dir", net.path()});
  ::setenv("ZYNCAPI_NET", net.path().c_str(), 1);
  unsigned appl = 0;
  // Sim is not used here, so registration itself is the sign that the exchange is up. Polling ends
  // at the first success, which leaves one ApplID to release.
  EXPECT_TRUE(eventually([&] { return CAPI_REGISTER(4096, 1, 8, 2048, &appl) == CAPI_NOERROR; }, 10000, 10));
  EXPECT_EQ(CAPI_RELEASE(appl), CAPI_NOERROR);
  ::kill(pid, SIGTERM);
  EXPECT_EQ(wait_child(pid, 10000), 0);
}

class CapisimStop : public ::testing::TestWithParam<int> {};

TEST_P(CapisimStop, EndsCleanlyRemovingItsSockets) {
  Sim sim;
  ASSERT_TRUE(sim.ready());
  Station a, b;
  // Brings up a complete connection first, so the signal meets an exchange with a call in progress
  // and not an idle one.
  connect_pair(a, b);
  // stop() returns after the process has ended, so the file checks below do not race with the
  // cleanup. The later call from Sim's destructor finds no process and does nothing.
  EXPECT_EQ(sim.stop(GetParam()), 0);
  EXPECT_FALSE(exists(zyn::capi::exchange_path(sim.dir())));
  EXPECT_FALSE(exists(zyn::capi::control_path(sim.dir())));
  EXPECT_EQ(CAPI_WAIT_FOR_SIGNAL(a.appl()), CAPI_MSGOSRESOURCEERR) << "a station sees its exchange gone";
  unsigned appl = 0;
  EXPECT_EQ(CAPI_REGISTER(4096, 1, 8, 2048, &appl), CAPI_REGISTER_NOT_INSTALLED);
}

INSTANTIATE_TEST_SUITE_P(Signals, CapisimStop, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& i) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, and they must be unique in the suite.
                           return std::string(i.param == SIGTERM ? "Sigterm" : "Sigint");
                         });

struct ControlCase {
  const char* name;
  const char* line;
  const char* answer;
};

class CapisimControl : public ::testing::TestWithParam<ControlCase> {};

TEST_P(CapisimControl, ALineItCannotTakeIsAnsweredAndChangesNothing) {
  Sim sim;
  ASSERT_TRUE(sim.ready());
  // Compares the whole answer without its line end, so a new injection word also changes the
  // expected list in the UnknownWord case.
  EXPECT_EQ(sim.control(GetParam().line), GetParam().answer);
  // No injection took hold: a call goes through to the listener.
  Station a, b;
  // Bit 2 of the mask admits CIP value 2, the one Station::connect sends.
  b.listen(1u << 2);
  b.expect(CAPI_CMD_LISTEN, CAPI_CONF);
  ASSERT_EQ(a.connect("2", "1"), CAPI_NOERROR);
  EXPECT_EQ(a.expect(CAPI_CMD_CONNECT, CAPI_CONF).word(12), CAPI_NOERROR);
  b.expect(CAPI_CMD_CONNECT, CAPI_IND);
  // The record still holds the CONF that expect() took. The listener does not answer the call, so
  // nothing more may reach the caller; an injected failure would add a DISCONNECT_IND or change
  // the info from 0000.
  EXPECT_EQ(a.drain(200), "CONNECT_CONF 0000");
}

// Several cases sit just outside a limit: 0x3304 follows the last allowed reason 0x3303, 256 is
// one more than a byte holds, and reason 0 is one below the lowest value.
INSTANTIATE_TEST_SUITE_P(
    Cases, CapisimControl,
    ::testing::Values(
        ControlCase{"EmptyLine", "", "ERR empty line"},
        ControlCase{"UnknownWord", "jam",
                    "ERR unknown injection 'jam' (busy N, nochannel N, fail 0x3301|0x3302|0x3303 [N], queuefull K, "
                    "reason R, ncpi CAUSE DIAG, charges N, cut [N])"},
        ControlCase{"BusyCountNotANumber", "busy two", "ERR busy: the count must be a number up to 1000000"},
        ControlCase{"FailOutsideTheLayerErrors", "fail 0x3304", "ERR fail: the reason must be 0x3301, 0x3302 or 0x3303"},
        ControlCase{"ReasonZero", "reason 0", "ERR reason: the reason must be a value from 0x0001 to 0xFFFF"},
        ControlCase{"NcpiCauseAboveAByte", "ncpi 256 0", "ERR ncpi: cause and diagnostic must be numbers up to 255"},
        ControlCase{"ChargesNotANumber", "charges -1", "ERR charges: the units must be a number"}),
    NamedCase());

}  // namespace
}  // namespace zyn::test::capi
