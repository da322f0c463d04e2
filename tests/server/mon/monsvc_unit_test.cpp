// The monitor program's mode words run as real processes: install and
// remove of the systemd unit in a temporary unit directory (program,
// arguments, user, the automatic start's link, and nothing left after
// remove), refused values, and the start outside systemd without a mode.
#include "server/mon/monsvc_unit.h"

#include <signal.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/proc/proc.h"
#include "server/mon/monstate.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

// The result of one run of the program. The exit code carries meaning in these tests: it is an
// errno value for refused installs and removes, and a MON_EXIT code for failed console starts.
struct Outcome {
  int code = 0;
  std::string out;
};

// zynmon with args, ZYNUNITDIR = unit_dir, ZYNENV = zynenv (empty: unset).
Outcome zynmon(const std::vector<std::string>& args, const std::string& unit_dir, const std::string& zynenv) {
  Outcome r;
  // The environment changes and the exec belong to the child, so the test process keeps its own
  // environment. Standard error is joined to standard output there, so out holds messages from
  // both.
  r.out = zyn::test::output_of(
      [&] {
        ::setenv("ZYNUNITDIR", unit_dir.c_str(), 1);
        // An empty zynenv removes the variable instead of setting it to an empty string, because
        // the tests tell "not set" from "names a missing file".
        if (zynenv.empty()) ::unsetenv("ZYNENV");
        else ::setenv("ZYNENV", zynenv.c_str(), 1);
        ::unsetenv("INVOCATION_ID");
        std::vector<std::string> argv = {"zynmon"};
        argv.insert(argv.end(), args.begin(), args.end());
        // The pointers are taken only after argv is complete; a later insert could move the
        // strings and leave them dangling. execv also needs the closing null pointer.
        std::vector<char*> v;
        for (std::string& a : argv) v.push_back(a.data());
        v.push_back(nullptr);
        (void)::dup2(1, 2);
        ::execv(ZYN_BIN_DIR "/zynmon", v.data());
        // Reached only when execv fails, with the code a shell uses for a command not found.
        return 127;
      },
      &r.code, 10000);
  return r;
}

// lstat looks at the link itself, so a link whose target is gone still counts as existing. With
// stat, a start link left behind after the unit's removal would go unnoticed.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

struct InstallCase {
  const char* name;
  std::vector<std::string> args;
  const char* user_line;  // "" when no User= line
  bool automatic;
};

// Options take dash or slash, and the order matters: in "-u -s zynop" the -s ends the wait for an
// account, so zynop is not taken as one and no User= line appears, while "/u zynop /s" gives both
// the account and the link.
const InstallCase kInstalls[] = {
    {"dash form on demand", {"-install"}, "", false},
    {"slash form in capitals with automatic start", {"/INSTALL", "-s"}, "", true},
    {"plain word with account", {"install", "-u", "zynop"}, "User=zynop\n", false},
    {"account then automatic start", {"-install", "/u", "zynop", "/s"}, "User=zynop\n", true},
    {"automatic start clears a pending account", {"-install", "-u", "-s", "zynop"}, "", true},
    {"u without an account", {"-install", "-u"}, "", false},
    {"password taken and not used", {"-install", "-u", "zynop", "-x", "secret"}, "User=zynop\n", false},
};

class MonUnitTest : public ::testing::TestWithParam<InstallCase> {
 protected:
  zyn::test::TempDir tmp_;
  // Built from tmp_, and unit_ and link_ from this one; members are initialised in order of
  // declaration, so the order must stay.
  const std::string units_ = tmp_.path() + "/units";
  const std::string unit_ = units_ + "/" MON_UNIT_FILE;
  const std::string link_ = units_ + "/" MON_UNIT_WANTS_DIR "/" MON_UNIT_FILE;
};

TEST_P(MonUnitTest, InstallWritesTheUnitAndRemoveLeavesNothing) {
  const InstallCase c = GetParam();
  // The blank in the file name makes the test depend on the quoting of the Environment line.
  const std::string env = tmp_.path() + "/zyn env.dat";
  const Outcome in = zynmon(c.args, units_, env);
  ASSERT_EQ(in.code, 0) << in.out;
  EXPECT_EQ(in.out, "zyn Monitor installed.\n");
  const std::string text = zyn::test::read_file(unit_);
  const std::string program = zyn::proc::real_path(ZYN_BIN_DIR "/zynmon");
  // The line feeds on both sides pin the whole line: the program stands there quoted and with no
  // arguments after it.
  EXPECT_NE(text.find("\nExecStart=\"" + program + "\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Environment=\"ZYNENV=" + env + "\"\n"), std::string::npos) << text;
  if (c.user_line[0] != '\0') {
    EXPECT_NE(text.find(c.user_line), std::string::npos) << text;
  } else {
    EXPECT_EQ(text.find("User="), std::string::npos) << text;
  }
  EXPECT_EQ(exists(link_), c.automatic);
  // No temporary file may stay beside the finished unit.
  EXPECT_FALSE(exists(unit_ + ".tmp"));

  // Remove runs with ZYNENV unset, so it has to work without an environment file.
  const Outcome out = zynmon({"-remove"}, units_, "");
  ASSERT_EQ(out.code, 0) << out.out;
  EXPECT_EQ(out.out, "zyn Monitor removed.\n");
  EXPECT_FALSE(exists(unit_));
  EXPECT_FALSE(exists(link_));
}
INSTANTIATE_TEST_SUITE_P(Options, MonUnitTest, ::testing::ValuesIn(kInstalls), zyn::test::NamedCase{});

TEST(MonUnit, SecondInstallIsRefusedAndKeepsTheFirstUnit) {
  zyn::test::TempDir tmp;
  const std::string units = tmp.path() + "/units";
  ASSERT_EQ(zynmon({"-install", "-u", "first"}, units, "").code, 0);
  const Outcome again = zynmon({"-install"}, units, "");
  EXPECT_EQ(again.code, EEXIST);
  EXPECT_EQ(again.out.rfind("CreateService failed - ", 0), 0u) << again.out;
  // The second install names no account, so a rewritten unit would have lost the User=first line.
  EXPECT_NE(zyn::test::read_file(units + "/" MON_UNIT_FILE).find("User=first\n"), std::string::npos);
}

TEST(MonUnit, RemoveWithoutUnitFailsWithItsText) {
  zyn::test::TempDir tmp;
  const Outcome r = zynmon({"/remove"}, tmp.path() + "/none", "");
  EXPECT_EQ(r.code, ENOENT);
  EXPECT_EQ(r.out.rfind("OpenService failed - ", 0), 0u) << r.out;
}

TEST(MonUnit, AccountThatCannotStandInAUnitIsRefused) {
  zyn::test::TempDir tmp;
  const std::string units = tmp.path() + "/units";
  // Each value would change the meaning of the unit's text or is no plain account name; the line
  // feed in the second, for instance, would begin a further directive.
  for (const char* bad : {"ev il", "a\nExecStartPre=/bin/false", "a:b", "x;y", "\"root\""}) {
    const Outcome r = zynmon({"-install", "-u", bad}, units, "");
    EXPECT_EQ(r.code, EINVAL) << bad;
    EXPECT_FALSE(exists(units + "/" MON_UNIT_FILE)) << bad;
  }
}

TEST(MonUnit, UnitTextQuotesWhatSystemdWouldReadOtherwise) {
  char text[4096];
  ASSERT_EQ(mon_unit_text("/opt/my zyn/zynmon", "", "/etc/zyn/100%\"env\".dat", text, sizeof text), 0);
  const std::string t = text;
  EXPECT_NE(t.find("ExecStart=\"/opt/my zyn/zynmon\"\n"), std::string::npos) << t;
  // In a unit file % begins a specifier and a quote ends the value, so 100%"env" has to appear as
  // 100%%\"env\".
  EXPECT_NE(t.find("Environment=\"ZYNENV=/etc/zyn/100%%\\\"env\\\".dat\"\n"), std::string::npos) << t;
  // Control characters are refused, not escaped, in the environment path as well as in the program
  // path.
  EXPECT_EQ(mon_unit_text("/opt/zynmon", "", "a\nb", text, sizeof text), EINVAL);
  EXPECT_EQ(mon_unit_text("/opt/zyn\tmon", "", "", text, sizeof text), EINVAL);
  // Ten bytes cannot hold even the program path of 11 characters; the answer is an error, not a
  // cut text.
  EXPECT_EQ(mon_unit_text("/opt/zynmon", "", "", text, 10), ENOSPC);
}

TEST(MonUnit, WithoutModeOutsideSystemdTheStartFailsWithOne) {
  zyn::test::TempDir tmp;
  // The helper takes INVOCATION_ID out of the environment. systemd sets it for its services, and a
  // test run under systemd would otherwise pass it on.
  const Outcome none = zynmon({}, tmp.path(), "");
  EXPECT_EQ(none.code, 1);
  EXPECT_NE(none.out.find("not started by systemd"), std::string::npos) << none.out;
  EXPECT_NE(none.out.find("\"zynmon console\""), std::string::npos) << none.out;
  EXPECT_EQ(none.out.find("StartServiceCtrlDispatcher"), std::string::npos) << "no Windows call names: " << none.out;
  const Outcome plain = zynmon({"something"}, tmp.path(), "");
  EXPECT_EQ(plain.code, 1);
  // A word with a dash that is no known mode ends silently with 0, unlike the plain word above,
  // which fails with 1.
  const Outcome other = zynmon({"-other"}, tmp.path(), "");
  EXPECT_EQ(other.code, 0);
  EXPECT_EQ(other.out, "");
}

TEST(MonUnit, HelpShowsTheUsageAndTouchesNothing) {
  zyn::test::TempDir tmp;
  const std::string units = tmp.path() + "/units";
  // Help wins wherever it stands, even after -install, and does not need the environment file,
  // which does not exist here.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-h"}, {"--help"}, {"console", "--help"}, {"-install", "-h"}}) {
    const Outcome r = zynmon(args, units, tmp.path() + "/none.env");
    EXPECT_EQ(r.code, 0) << args.back();
    EXPECT_EQ(r.out.rfind("Usage: zynmon console", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("zynmon install"), std::string::npos) << r.out;
    EXPECT_FALSE(exists(units)) << "nothing installed";
  }
}

TEST(MonUnit, ConsoleWithoutAnEnvironmentFileSaysWhichFileIsMissing) {
  zyn::test::TempDir tmp;
  const std::string missing = tmp.path() + "/nowhere/zynenv.dat";
  const Outcome named = zynmon({"console"}, tmp.path(), missing);
  EXPECT_EQ(named.code, MON_EXIT_NO_DB);
  EXPECT_NE(named.out.find("the environment file " + missing + " (ZYNENV) does not exist"), std::string::npos)
      << named.out;
  // ZYNENV is unset here, so the path in the message can only come from the -E argument.
  const Outcome flag = zynmon({"console", "-E" + missing}, tmp.path(), "");
  EXPECT_EQ(flag.code, MON_EXIT_NO_DB);
  EXPECT_NE(flag.out.find(missing), std::string::npos) << flag.out;
  const Outcome unset = zynmon({"console"}, tmp.path(), "");
  EXPECT_EQ(unset.code, MON_EXIT_NO_DB);
  EXPECT_NE(unset.out.find("ZYNENV is not set"), std::string::npos) << unset.out;
  // A file that names no database.
  const std::string empty_env = tmp.path() + "/empty.dat";
  zyn::test::write_file(empty_env, "MODE = 'N'\nDB = '" + tmp.path() + "/nodb'\n");
  const Outcome nodb = zynmon({"console"}, tmp.path(), empty_env);
  EXPECT_EQ(nodb.code, MON_EXIT_NO_DB);
  EXPECT_NE(nodb.out.find("the database directory " + tmp.path() + "/nodb of the environment file " + empty_env +
                          " does not exist"),
            std::string::npos)
      << nodb.out;
  for (const Outcome* r : {&named, &flag, &unset, &nodb})
    EXPECT_EQ(r->out.find("SecurityDescriptor"), std::string::npos) << r->out;
  // The failed starts must not create the directory they found missing.
  EXPECT_FALSE(exists(tmp.path() + "/nowhere")) << "nothing created";
}

struct ErrorTextCase {
  const char* name;
  int err;
  int extra;  // buffer size beyond the system's text
  bool filled;
};

// The limit is 14 bytes beyond the system's text: 4 for " (0x", 8 hex digits, the bracket and the
// terminator. EEXIST needs only 8 of them for " (0x11)", yet 13 are refused, so the room is judged
// by the longest code.
const ErrorTextCase kErrorTexts[] = {
    {"no such file with room", ENOENT, 40, true},
    {"permission denied in hex", EACCES, 40, true},
    {"exactly fourteen more fit", EEXIST, 14, true},
    {"thirteen more do not fit", EEXIST, 13, false},
    {"no room at all", ENOENT, -100, false},
};

class LastErrorTextTest : public ::testing::TestWithParam<ErrorTextCase> {};

TEST_P(LastErrorTextTest, FormatsTheTextAndCodeOrNothingWhenItDoesNotFit) {
  const ErrorTextCase& c = GetParam();
  const std::string sys = std::strerror(c.err);
  // At least one byte remains for the terminator: with -100 the sum is negative and the size
  // becomes 1.
  const int size = std::max(1, static_cast<int>(sys.size()) + c.extra);
  // Filled with x and no terminator, so a call that leaves the buffer untouched cannot pass for
  // one that wrote an empty string.
  std::vector<char> buf(static_cast<size_t>(size), 'x');
  // Set just before the call, since the library calls and allocation above may change errno; the
  // call must also leave it as it was.
  errno = c.err;
  last_error_text(buf.data(), size);
  EXPECT_EQ(errno, c.err);
  char hex[16];
  std::snprintf(hex, sizeof hex, " (0x%x)", static_cast<unsigned>(c.err));
  EXPECT_EQ(std::string(buf.data()), c.filled ? sys + hex : "");
}

INSTANTIATE_TEST_SUITE_P(Errors, LastErrorTextTest, ::testing::ValuesIn(kErrorTexts), zyn::test::NamedCase{});

struct HandlerCase {
  const char* name;
  void (*handler)(int);
  int sig;
  bool stops;
};

// The same signal counts differently by handler: SIGTERM stops through the service handler but is
// ignored by the console one, which reacts to SIGINT.
const HandlerCase kHandlers[] = {
    {"service stop control", monitor_service_control, SIGTERM, true},
    {"service ignores other controls", monitor_service_control, SIGHUP, false},
    {"console ctrl c", console_control_handler, SIGINT, true},
    {"console leaves other events", console_control_handler, SIGTERM, false},
};

class StopHandlerTest : public ::testing::TestWithParam<HandlerCase> {
 protected:
  // The stop event is state of the whole process, so it is cleared for the tests that follow.
  void TearDown() override { mon_state_reset(); }
};

TEST_P(StopHandlerTest, SetsTheStopEventOnlyForItsOwnEvent) {
  const HandlerCase& c = GetParam();
  mon_state_reset();
  ASSERT_EQ(mon_stop_event_create(), 0);
  // The new event must start unset, or the cases that expect a stop would pass without the handler
  // doing anything.
  ASSERT_EQ(mon_stop_requested(), 0);
  // The handler is called directly, so no signal reaches the test process itself.
  c.handler(c.sig);
  EXPECT_EQ(mon_stop_requested(), c.stops ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Handlers, StopHandlerTest, ::testing::ValuesIn(kHandlers), zyn::test::NamedCase{});

}  // namespace
