// zynbat as an administrator runs it on a real installation: the commands
// of a file between START /USER and END, the echo and the replies, /C and
// /Q, a missing command file, the user exit of a failing command, and
// Ctrl-C between commands.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/tables/btav.h"
#include "tests/support/case_name.h"
#include "tests/support/eventually.h"
#include "tests/support/files.h"
#include "tests/support/log_gateway.h"
#include "tests/support/site.h"
#include "tests/tools/tool_run.h"

namespace zyn::test {
namespace {

using tools::count_of;
using tools::run_tool;

// Which of the users U1, U2, U3 exist (user ids are stored in lower case),
// as "U1 U3".
std::string users_of(const Site& site) {
  // A return code other than 0 counts as no such user, whatever its cause. With u1 and u3 found,
  // the first is added without a blank and the second with one, which gives "U1 U3".
  return site.read([] {
    std::string out;
    for (const char* uid : {"u1", "u2", "u3"}) {
      BTelem bt{};
      if (getBTelemByUid(uid, &bt) == 0) out += std::string(out.empty() ? "" : " ") + char(std::toupper(uid[0])) + uid[1];
    }
    return out;
  });
}

// Points the program directory (PGM) of site at dir.
void use_program_dir(const Site& site, const std::string& dir) {
  // Has to run before the tool is started, since it changes the environment file on disk. Only the
  // PGM line is replaced, up to but without its newline, so the entries around it stay as they
  // are.
  std::string text = read_file(site.env_file());
  const size_t at = text.find("\nPGM = '");
  ASSERT_NE(at, std::string::npos);
  const size_t end = text.find('\n', at + 1);
  text.replace(at, end - at, "\nPGM = '" + dir + "'");
  write_file(site.env_file(), text);
}

TEST(Zynbat, AnEmptyFileRunsOnlyStartAndEnd) {
  Site site("ALPHA");
  const std::string file = site.file("empty.txt");
  write_file(file, "");
  const tools::ToolRun r = run_tool(site, "zynbat", {"/I" + file});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  // Neither START /USER nor END is echoed, so the echoes counted in the tests below belong to
  // commands of the input alone.
  EXPECT_EQ(count_of(r.out, ">>>"), 0) << r.out;
  EXPECT_EQ(count_of(r.out, "Command executed: START /USER"), 1) << r.out;
  EXPECT_NE(r.out.find("Command executed: END"), std::string::npos) << r.out;
  EXPECT_EQ(users_of(site), "");
}

// Three commands, the second of which fails.
struct LoopCase {
  const char* name;
  std::vector<std::string> flags;
  const char* users;  // the users made
  int echoes;         // ">>>" lines
  int replies;        // "Command executed: USER" lines
};

class ZynbatLoop : public ::testing::TestWithParam<LoopCase> {};

TEST_P(ZynbatLoop, RunsTheCommandsItShouldAndOrsTheirResults) {
  const LoopCase& c = GetParam();
  Site site("ALPHA");
  const std::string file = site.file("cmds.txt");
  // PRIV=X makes the second command fail. The five lines hold three commands, because the * line
  // is a remark and the + joins the first USER line with the one after it.
  write_file(file,
             "* three users, the second refused\n"
             "USER /C UID=U1 +\n"
             "   NAME='first'\n"
             "USER /C UID=U2 PRIV=X\n"
             "USER /C UID=U3 NAME='third'\n");
  std::vector<std::string> args = c.flags;
  args.push_back("-I" + file);
  const tools::ToolRun r = run_tool(site, "zynbat", args);
  // With /C the third command succeeds after the failure and END follows, yet the code must not
  // fall back to 0.
  EXPECT_NE(r.code, 0) << r.out;
  EXPECT_EQ(users_of(site), c.users) << r.out;
  // A failing command is echoed but gets no "Command executed" reply. Without /C that makes two
  // echoes and one reply, with /C three and two.
  EXPECT_EQ(count_of(r.out, ">>>"), c.echoes) << r.out;
  EXPECT_EQ(count_of(r.out, "Command executed: USER"), c.replies) << r.out;
  EXPECT_EQ(count_of(r.out, "E: The command failed with return code"), 1) << r.out;
  // The continued line is one command; END runs after the loop.
  if (c.echoes > 0) {
    EXPECT_NE(r.out.find(">>> USER /C UID=U1 NAME='first'\n"), std::string::npos) << r.out;
  }
  EXPECT_NE(r.out.find("Command executed: END"), std::string::npos) << r.out;
}

const LoopCase kLoops[] = {
    {"StopsAtTheFailingCommand", {}, "U1", 2, 1},
    {"GoesOnWithSlashC", {"/C"}, "U1 U3", 3, 2},
    {"LowerCaseDashCGoesOnToo", {"-c"}, "U1 U3", 3, 2},
    {"QuietPrintsRepliesWithoutEchoes", {"/C", "/Q"}, "U1 U3", 0, 2},
};

INSTANTIATE_TEST_SUITE_P(Files, ZynbatLoop, ::testing::ValuesIn(kLoops), NamedCase());

TEST(Zynbat, AMissingCommandFileRunsNoCommand) {
  Site site("ALPHA");
  const std::string file = site.file("no-such.txt");
  // The command on standard input is there to show that zynbat does not turn to it when the named
  // file is missing: U1 must not appear.
  const tools::ToolRun r = run_tool(site, "zynbat", {"/I" + file}, "USER /C UID=U1\n");
  EXPECT_EQ(r.code, 99) << r.out;
  EXPECT_NE(r.out.find("E: The file " + file + " cannot be opened"), std::string::npos) << r.out;
  // Even START /USER is not run, unlike with an empty file.
  EXPECT_EQ(r.out.find("START"), std::string::npos) << r.out;
  EXPECT_EQ(users_of(site), "");
}

struct CmdLineCase {
  const char* name;
  std::vector<std::string> args;
  const char* says;
};

class ZynbatCommandLine : public ::testing::TestWithParam<CmdLineCase> {};

TEST_P(ZynbatCommandLine, IsRefusedBeforeAnyCommand) {
  const CmdLineCase& c = GetParam();
  Site site("ALPHA");
  // Standard input holds a valid command, so a zynbat that merely reported the bad argument and
  // went on would leave U1 behind.
  const tools::ToolRun r = run_tool(site, "zynbat", c.args, "USER /C UID=U1\n");
  EXPECT_EQ(r.code, 99) << r.out;
  EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(">>>"), std::string::npos) << r.out;
  EXPECT_EQ(users_of(site), "");
}

// The message quotes the argument or letter as it was typed, hence a small l in the last row.
const CmdLineCase kCmdLines[] = {
    {"NoOptionWord", {"commands.txt"}, "E: commands.txt is no option of this program"},
    {"LetterOutsideTheRange", {"/X"}, "E: /X is no option of this program"},
    {"LetterInsideTheRangeButUnknown", {"-D"}, "E: -D is no option of this program"},
    {"InputWithoutItsFile", {"/I"}, "E: The option I needs a value"},
    {"LanguageWithoutItsLetter", {"-l"}, "E: The option l needs a value"},
};

INSTANTIATE_TEST_SUITE_P(Arguments, ZynbatCommandLine, ::testing::ValuesIn(kCmdLines), NamedCase());

TEST(Zynbat, StandardInputIsReadWithoutSlashI) {
  Site site("ALPHA");
  const tools::ToolRun r = run_tool(site, "zynbat", {}, "USER /C UID=U2 NAME='from stdin'\n");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(users_of(site), "U2");
}

TEST(Zynbat, SlashMLogsOneLineOfInputAsAUserMessage) {
  Site site("ALPHA");
  LogGateway gateway;
  ASSERT_TRUE(gateway.ok());
  // The gateway has to be listening first, as its port is what the site is given.
  site.use_gateway(static_cast<uint16_t>(gateway.port()));
  const tools::ToolRun r = run_tool(site, "zynbat", {"/M"}, "the backup is done\nUSER /C UID=U1\n");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  // The bytes are polled for up to 10 s, since the gateway may receive them only after zynbat has
  // ended.
  EXPECT_TRUE(eventually([&] { return gateway.all_bytes().find("User message: the backup is done") != std::string::npos; },
                         10000))
      << gateway.all_bytes();
  EXPECT_EQ(users_of(site), "") << "no command runs";
}

TEST(Zynbat, AFailingCommandReachesTheUserExitAsOneWord) {
  Site site("ALPHA");
  const std::string pgm = site.file("pgm"), seen = site.file("exit.txt");
  ASSERT_EQ(::mkdir(pgm.c_str(), 0770), 0);
  // The script writes each argument followed by a bar, then a newline. It appends, so a second
  // call would add a second line and fail the exact comparison below.
  write_file(pgm + "/zynerr.sh", "#!/bin/sh\nprintf '%s|' \"$@\" >> '" + seen + "'\necho >> '" + seen + "'\n");
  ASSERT_EQ(::chmod((pgm + "/zynerr.sh").c_str(), 0700), 0);
  use_program_dir(site, pgm);
  const tools::ToolRun r = run_tool(site, "zynbat", {}, "USER /C UID=U1 NAME=\"a (b)\" PRIV=X\n");
  EXPECT_NE(r.code, 0) << r.out;
  // The newline is written last; once it is there, all arguments are in the file.
  ASSERT_TRUE(eventually([&] { return read_file(seen).find('\n') != std::string::npos; }, 10000))
      << r.out;
  // Blanks, double quotes and parentheses each become an underscore, while / and = stay: the value
  // "a (b)" with the blank after it turns into _a__b___. The fourth argument is zynbat's own exit
  // code, the fifth is empty.
  EXPECT_EQ(read_file(seen), "3|UNABLE_TO_EXECUTE:|USER_/C_UID=U1_NAME=_a__b___PRIV=X|" + std::to_string(r.code) +
                                 "||\n");
}

TEST(Zynbat, CtrlCEndsAfterTheRunningCommandAndEndStillRuns) {
  Site site("ALPHA");
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  TempDir io;
  const std::string out = io.file("out.txt"), err = io.file("err.txt");
  // The child opens the pipe by this name, so the read end must stay open here until start_tool
  // has returned.
  const std::string fifo = "/dev/fd/" + std::to_string(fds[0]);
  const pid_t pid = tools::start_tool("zynbat", {}, site.env_file(), fifo, out, err);
  ::close(fds[0]);
  const std::string first = "USER /C UID=U1\n";
  ASSERT_EQ(::write(fds[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
  // Waiting for the reply makes sure that the command is complete before the signal is sent; a
  // signal sent earlier could arrive while zynbat is still starting.
  ASSERT_TRUE(eventually([&] { return read_file(out).find("Command executed: USER") != std::string::npos; }, 20000))
      << read_file(out) << read_file(err);
  // zynbat now waits for its next line.
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  // The write end is still open here, so it is the signal and not an end of input that ends
  // zynbat. An interruption after successful commands gives code 0.
  EXPECT_EQ(Site::wait(pid, 10000), 0) << read_file(out) << read_file(err);
  ::close(fds[1]);
  const std::string text = read_file(out);
  const size_t stop = text.find("W: Interrupted: no further command is run.");
  ASSERT_NE(stop, std::string::npos) << text;
  // Searching from stop onwards proves the order: an END before the warning would not count.
  EXPECT_NE(text.find("Command executed: END", stop), std::string::npos) << "END runs after the stop: " << text;
  EXPECT_EQ(users_of(site), "U1");
}

}  // namespace
}  // namespace zyn::test
