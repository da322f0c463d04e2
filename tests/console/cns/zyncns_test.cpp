// The operator console on a real installation, in a terminal of 80 x 25
// (tmux): the commands it queues (OK and KT rows, the wake-up), the console
// log as the monitor writes it, paging, recall, help, and its refusals.
//
// Screen rows of the mask CNS: 0 title, date and time; 1 the command field;
// 2 to 21 the output (oldest at the top); 22 the keys and END; 23 the
// message line.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/lpstr.h"
#include "core/base/rpxunq.h"
#include "core/db/rpdsql.h"
#include "core/tables/btav.h"
#include "core/tables/kt.h"
#include "core/tables/okecbb.h"
#include "platform/named/named.h"
#include "tests/console/console_site.h"
#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/site.h"
#include "tests/support/tmux.h"
#include "tests/tools/tool_run.h"

namespace zyn::test {
namespace {

namespace fs = std::filesystem;

constexpr int kOutputTop = 2;
constexpr int kMessageRow = 23;

// Every OK row with its KT row: "TEXT|CID|CPID|CMDTYPE|PRIORITY|STATUS".
std::string queued(const Site& site) {
  // The first row lies in ok itself and further rows hang on next. An OK row without a KT row ends
  // in "-", so a half-stored command shows up in the comparison.
  return site.read([] {
    std::string out;
    OKelem ok{};
    if (getOKelemList(&ok) == 0) {
      for (const OKelem* o = &ok; o != nullptr; o = o->next) {
        KTelem kt{};
        const bool has = getKTelemByCn(o->CN, &kt) == 0;
        out += std::string(o->TEXTOK) + "|" + o->CID + "|" + std::to_string(o->CPID) + "|" +
               (has ? std::string(kt.CMDTYPE) + "|" + std::to_string(kt.PRIORITY) + "|" + kt.STATUS : "-") + "\n";
      }
    }
    return out;
  });
}

// Row 0 ends in the date and the time of the refresh, columns 60 and 72.
bool date_and_time(const std::string& row) {
  // A 9 stands for one digit and other characters must match as they are. The pattern has 20
  // characters, so a valid row has 79. Checking the size first keeps row[59 + i] within the row.
  const std::string pattern = "9999/99/99  99:99:99";
  if (row.size() != 59 + pattern.size() || row.rfind("zyn operator console", 0) != 0) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = row[59 + i];
    if (pattern[i] == '9' ? (c < '0' || c > '9') : c != pattern[i]) return false;
  }
  return true;
}

// The fixture of the tests that drive a console on the screen. A test prepares the log or the
// environment file, calls start, sends keys, polls the screen for the effect and closes with end,
// which also checks the exit code.
class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so a machine without tmux reports skipped
    // tests and not failures.
    if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    system_ = use_console_data(site_);
    log_ = site_.db_dir() + "/rlco.log";
  }

  // Starts zyncns with args in the terminal and waits for its mask.
  void start(const std::string& args = "", const std::string& zynenv = "") {
    // A caller passes zynenv to make the variable differ from the site's own file, as the queue
    // test does to show that -E decides.
    const std::string env = zynenv.empty() ? site_.env_file() : zynenv;
    // Standard error goes to a file, which keeps it off the screen under test and lets the next
    // check print it when the mask does not appear.
    ASSERT_TRUE(tmux_.start("ZYNENV=" + Tmux::quote(env) + " " + Tmux::quote(Site::program("zyncns")) + " " + args +
                            " 2>" + Tmux::quote(site_.file("zyncns.err"))));
    ASSERT_TRUE(tmux_.wait_for("Command:")) << tmux_.screen() << read_file(site_.file("zyncns.err"));
  }
  // Types a command (or nothing) with Enter and waits for the refresh that
  // follows (the time in row 0 changes or the message line shows text).
  void enter(const std::string& text = "") {
    // Nothing here looks at the screen afterwards, so callers poll for the effect with
    // shows_output, row_shows or wait_for before they read rows or the database.
    if (!text.empty()) tmux_.type(text);
    tmux_.keys("Enter");
  }
  // Trailing blanks and the empty rows at the bottom are dropped, while empty rows above a text
  // stay. A list of seven lines therefore matches only if they begin in the top output row.
  std::vector<std::string> output() const {
    std::vector<std::string> rows;
    const std::vector<std::string> all = lines_of(tmux_.screen());
    for (int r = kOutputTop; r < kOutputTop + 20 && r < static_cast<int>(all.size()); ++r) {
      std::string l = all[static_cast<size_t>(r)];
      while (!l.empty() && l.back() == ' ') l.pop_back();
      rows.push_back(l);
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
  }
  // Whether row r shows text within 10 s.
  bool row_shows(int r, const std::string& text) const {
    return tmux_.wait_until([&](const std::string&) { return tmux_.row(r) == text; });
  }
  bool shows_output(const std::vector<std::string>& want) const {
    // The whole output area must equal want, so a surplus or leftover line fails too. Polling is
    // needed because the console redraws in its own process.
    return tmux_.wait_until([&](const std::string&) { return output() == want; }, 10000);
  }
  // Appends a logical line to the console log as the monitor writes it:
  // physical lines of 79 characters and "+", the last one shorter.
  void monitor_writes(const std::string& text) const {
    std::string out;
    size_t p = 0;
    // A rest of up to 80 characters is written whole. With 81 characters the first line takes 79
    // and "+", and 2 remain; with 200 the pieces are 79, 79 and 42.
    for (; text.size() - p > 80; p += 79) out += text.substr(p, 79) + "+\n";
    append_file(log_, out + text.substr(p) + "\n");
  }
  void end() {
    // F3 must end the console with code 0, so a test that calls this also proves that the console
    // was still running and answering keys.
    tmux_.keys("F3");
    EXPECT_EQ(tmux_.exit_code(), 0) << tmux_.screen();
  }

  // Members are destroyed in reverse order, so tmux_ goes before site_. Keep site_ declared first,
  // or the installation would be removed ahead of the terminal that uses it.
  Site site_{"ALPHA"};
  Tmux tmux_;
  std::string system_;
  std::string log_;
};

// One way to start the console: name labels the case, args go on the command line, and status is
// the KT STATUS expected for a command queued in that mode.
struct QueueCase {
  const char* name;
  const char* args;
  const char* status;
};

// Console already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class Queues : public Console, public ::testing::WithParamInterface<QueueCase> {};

TEST_P(Queues, ACommandAsTypedWithItsCommandRowAndOneWakeUp) {
  const QueueCase& c = GetParam();
  // Stand in for the monitor's wake-up semaphore.
  const std::string object = site_.read([] {
    char name[RPX_MONWAKE_NAME_SIZE] = "";
    return rpx_monwake_name(name) == 0 ? std::string(name) : std::string();
  });
  named::WakeSemaphore wake;
  // The semaphore is created before the console starts, so that it exists when the command is
  // queued.
  ASSERT_EQ(wake.create(site_.db_dir(), object), named::kNamedOk);
  // -E names the installation; ZYNENV names none.
  start(std::string(c.args) + " -E " + Tmux::quote(site_.env_file()), site_.file("none.dat"));
  enter("listst");
  ASSERT_TRUE(tmux_.wait_for("The command has been queued for the monitor.")) << tmux_.screen();
  // Comparing the whole text also proves that there is exactly one OK row and that its KT row
  // exists.
  EXPECT_EQ(queued(site_), std::string("listst|ZYNCNS|0|OK|") + "10|" + c.status + "\n");
  // Nothing in this test waits on the semaphore, so its count is the number of wake-ups.
  EXPECT_EQ(wake.count(), 1);
  // The command is shown as the newest output line.
  EXPECT_TRUE(shows_output({"listst"})) << tmux_.screen();
  EXPECT_EQ(tmux_.row(kMessageRow), "The command has been queued for the monitor.");
  // The cursor stands in the command field, which is edited in reverse video.
  EXPECT_TRUE(tmux_.wait_until([&](const std::string&) {
    // The pair is column, then row: "Command: " takes columns 0 to 8, so the field begins at 9 in
    // row 1. The escape sequence ESC[7m switches reverse video on right at the field.
    return tmux_.cursor() == std::make_pair(9, 1) && tmux_.screen(true).find("Command: \x1b[7m") != std::string::npos;
  })) << tmux_.screen(true);
  EXPECT_TRUE(date_and_time(tmux_.row(0))) << "the date and time of the refresh: " << tmux_.row(0);
  // An empty field refreshes, queues nothing, and the message is gone.
  enter();
  // Waiting for the message to vanish proves that the empty Enter was handled; only then do the
  // unchanged counts below mean anything.
  EXPECT_TRUE(tmux_.wait_until([&](const std::string&) { return tmux_.row(kMessageRow).empty(); })) << tmux_.screen();
  EXPECT_EQ(wake.count(), 1);
  EXPECT_EQ(count_lines_with(queued(site_), "listst"), 1);
  end();
}

// -T and /t both lead to status qt, so case and lead character do not matter for it. The last case
// gives -R its number as a separate argument and -r its number attached.
INSTANTIATE_TEST_SUITE_P(Modes, Queues,
                         ::testing::Values(QueueCase{"normal", "", "qn"}, QueueCase{"test_mode", "-T", "qt"},
                                           QueueCase{"test_mode_with_a_slash", "/t", "qt"},
                                           QueueCase{"a_number_without_effect", "-R 7 -r8", "qn"}),
                         NamedCase());

TEST_F(Console, FollowsTheConsoleLog) {
  // This line is in the log before the console starts, so the first screen must show earlier
  // output, without the "print: " prefix.
  monitor_writes("print: first");
  start();
  EXPECT_TRUE(shows_output({"first"})) << tmux_.screen();
  // 200 characters: 80, 80 and 40 in reading order.
  std::string long_line;
  for (int i = 0; i < 200; ++i) long_line += static_cast<char>('a' + i % 26);
  // A line of 80 is one piece.
  const std::string eighty(80, '8');
  monitor_writes(eighty);
  // The log holds this as 79, 79 and 42 characters, but the screen must show 80, 80 and 40. The
  // console therefore has to join the physical lines before it splits the text anew.
  monitor_writes(long_line);
  enter();
  EXPECT_TRUE(
      shows_output({"first", eighty, long_line.substr(0, 80), long_line.substr(80, 80), long_line.substr(160)}))
      << tmux_.screen();
  // A new start of the console clears the output.
  monitor_writes("startcns: x");
  // The line after the start marker must survive the clearing, so the order of the log lines
  // counts, even when both are read in one refresh.
  monitor_writes("print: after the start");
  enter();
  EXPECT_TRUE(shows_output({"after the start"})) << tmux_.screen();
  EXPECT_TRUE(row_shows(kMessageRow, "The console was started: x")) << tmux_.screen();
  // A log replaced by a shorter file is read from its start, and so is one
  // cut in place.
  write_file(log_ + ".new", "print: new log\n");
  // The rename puts another file under the same name. Lines already shown stay, and the new file's
  // line is added below them.
  fs::rename(log_ + ".new", log_);
  enter();
  EXPECT_TRUE(shows_output({"after the start", "new log"})) << tmux_.screen();
  // The file shrinks from 15 bytes to 4, so a read position kept from before would lie past its
  // end. A line without "print: " is shown as it stands.
  write_file(log_, "cut\n");
  enter();
  EXPECT_TRUE(shows_output({"after the start", "new log", "cut"})) << tmux_.screen();
  end();
}

// Both ends are included: numbered(81, 100) gives 20 lines, one full output area.
std::vector<std::string> numbered(int from, int to) {
  std::vector<std::string> v;
  for (int i = from; i <= to; ++i) v.push_back("line " + std::to_string(i));
  return v;
}

TEST_F(Console, SevenLinesFillTheTopRowsAndShowEnd) {
  for (const std::string& l : numbered(1, 7)) monitor_writes(l);
  start();
  EXPECT_TRUE(shows_output(numbered(1, 7))) << tmux_.screen();
  EXPECT_TRUE(tmux_.wait_until([&](const std::string&) {
    const std::string keys = tmux_.row(22);
    return keys.rfind("F1=Help", 0) == 0 && keys.find("END") != std::string::npos;
  })) << tmux_.screen();
  end();
}

TEST_F(Console, PagesAHundredLines) {
  for (const std::string& l : numbered(1, 100)) monitor_writes(l);
  start();
  // The console opens on the newest page, and a page is 20 lines: 81 to 100 of the hundred.
  ASSERT_TRUE(shows_output(numbered(81, 100))) << tmux_.screen();
  tmux_.keys("F7");
  ASSERT_TRUE(shows_output(numbered(61, 80))) << tmux_.screen();
  EXPECT_TRUE(tmux_.wait_until([&](const std::string&) { return tmux_.row(22).find("END") == std::string::npos; }))
      << "older lines are shown";
  tmux_.keys("F7");
  ASSERT_TRUE(shows_output(numbered(41, 60))) << tmux_.screen();
  tmux_.keys("PPage");
  ASSERT_TRUE(shows_output(numbered(21, 40))) << tmux_.screen();
  tmux_.keys("F7");
  ASSERT_TRUE(shows_output(numbered(1, 20))) << tmux_.screen();
  tmux_.keys("F7");
  tmux_.keys("F8");
  EXPECT_TRUE(shows_output(numbered(21, 40))) << "the further F7 changed nothing: " << tmux_.screen();
  // Three pages forward from 21 to 40: first 41 to 60, then 61 to 80, then 81 to 100. NPage works
  // like F8, as PPage does like F7.
  tmux_.keys("NPage F8 F8");
  EXPECT_TRUE(shows_output(numbered(81, 100))) << tmux_.screen();
  EXPECT_TRUE(tmux_.wait_until([&](const std::string&) { return tmux_.row(22).find("END") != std::string::npos; }));
  end();
}

TEST_F(Console, RecallsTheNewerThenTheOlderCommandThenNothing) {
  start("-T");
  enter("first cmd");
  ASSERT_TRUE(shows_output({"first cmd"})) << tmux_.screen();
  enter("second cmd");
  ASSERT_TRUE(shows_output({"first cmd", "second cmd"})) << tmux_.screen();
  // substr throws when its start lies past the end. An empty field can leave a row shorter than 9
  // characters, so the start is capped at the row's length.
  const auto field = [&] { return tmux_.row(1).substr(std::min<size_t>(9, tmux_.row(1).size())); };
  tmux_.keys("F9");
  EXPECT_TRUE(tmux_.wait_until([&](const std::string&) { return field() == "second cmd"; })) << tmux_.screen();
  tmux_.keys("F9");
  EXPECT_TRUE(tmux_.wait_until([&](const std::string&) { return field() == "first cmd"; })) << tmux_.screen();
  // With two commands the cycle has three stops: the newer, the older and an empty field. The next
  // F9 begins again at the newer one.
  tmux_.keys("F9");
  EXPECT_TRUE(tmux_.wait_until([&](const std::string&) { return field().empty(); })) << tmux_.screen();
  tmux_.keys("F9");
  EXPECT_TRUE(tmux_.wait_until([&](const std::string&) { return field() == "second cmd"; })) << "from the newest again";
  // A recalled command is queued again.
  tmux_.keys("Enter");
  EXPECT_TRUE(shows_output({"first cmd", "second cmd", "second cmd"})) << tmux_.screen();
  // The recalled command gets an OK and a KT row of its own, with status qt as the console runs
  // with -T.
  EXPECT_EQ(count_lines_with(queued(site_), "second cmd|ZYNCNS|0|OK|10|qt"), 2);
  end();
}

TEST_F(Console, AKeyWithoutFunctionIsNamedAndTheInputGoesOn) {
  start();
  tmux_.keys("F2");
  EXPECT_TRUE(tmux_.wait_for("No function for this key")) << tmux_.screen();
  // The command goes through without a restart, so the unknown key left neither the field nor the
  // input loop blocked.
  enter("listst");
  EXPECT_TRUE(tmux_.wait_for("The command has been queued")) << tmux_.screen();
  end();
}

TEST_F(Console, HelpPagesAndReturns) {
  start();
  tmux_.keys("F1");
  ASSERT_TRUE(tmux_.wait_for("'CNS'")) << tmux_.screen();
  EXPECT_TRUE(tmux_.wait_for("More: F8")) << tmux_.screen();
  EXPECT_TRUE(tmux_.wait_for("The operator console shows the newest lines")) << tmux_.screen();
  EXPECT_EQ(tmux_.screen().find("\\FIELD"), std::string::npos) << "markers are not shown";
  // This mask has no field to stand in, so the cursor is expected at column 0 of row 23, the
  // message line.
  EXPECT_TRUE(tmux_.wait_until([&](const std::string&) { return tmux_.cursor() == std::make_pair(0, 23); }))
      << "a mask without input fields parks the cursor";
  tmux_.keys("F8");
  EXPECT_TRUE(tmux_.wait_for("activate")) << tmux_.screen();
  tmux_.keys("F8");
  EXPECT_TRUE(tmux_.wait_for("End of help")) << tmux_.screen();
  EXPECT_TRUE(tmux_.wait_for("F3 returns to the operator console.")) << tmux_.screen();
  // Two F7 undo the two F8 and must lead back to the first page.
  tmux_.keys("F7 F7");
  EXPECT_TRUE(tmux_.wait_for("The operator console shows the newest lines")) << tmux_.screen();
  tmux_.keys("F3");
  EXPECT_TRUE(tmux_.wait_for("Command:")) << tmux_.screen();
  // The help title must be gone as well, since finding "Command:" alone would not prove that the
  // help mask was left.
  EXPECT_TRUE(tmux_.wait_until([](const std::string& screen) { return screen.find("'CNS'") == std::string::npos; }))
      << tmux_.screen();
  enter("listst");
  EXPECT_TRUE(tmux_.wait_for("The command has been queued")) << "the console goes on: " << tmux_.screen();
  end();
}

TEST_F(Console, ADisabledSystemQueuesNothing) {
  std::string env = read_file(site_.env_file());
  const size_t at = env.find("MODE = 'N'");
  // The check must come before replace, which throws for a position of npos. The text replaced is
  // exactly 10 characters long.
  ASSERT_NE(at, std::string::npos);
  env.replace(at, 10, "MODE = 'P'");
  write_file(site_.env_file(), env);
  start();
  enter("listst");
  EXPECT_TRUE(tmux_.wait_for("The system is disabled; the command was not queued.")) << tmux_.screen();
  // The message alone is not enough: no OK row may be stored either.
  EXPECT_EQ(queued(site_), "");
  end();
}

TEST_F(Console, AMissingHelpFileIsNamed) {
  fs::remove(system_ + "/rhECNS.hlp");
  start();
  tmux_.keys("F1");
  EXPECT_TRUE(tmux_.wait_for("No help is available for this mask.")) << tmux_.screen();
  // Escape leaves only the help here, and the F3 sent by end still finds a running console. In the
  // console's own mask Escape ends the program.
  tmux_.keys("Escape");
  EXPECT_TRUE(tmux_.wait_for("Command:")) << tmux_.screen();
  end();
}

TEST_F(Console, ACommandRowThatCannotBeStoredLeavesNothingAndTheConsoleGoesOn) {
  // The next command number is taken by a KT row already: the OK row goes
  // in, the KT row fails, and the transaction is undone.
  site_.in_db([] {
    // rpddcn yields a command number and the row below takes the one after it, so that the
    // console's next command collides with it.
    int32_t cn = 0;
    ASSERT_EQ(rpddcn(&cn), 0);
    KTelem kt{};
    kt.CN = cn + 1;
    std::snprintf(kt.CMDTYPE, sizeof kt.CMDTYPE, "BB");
    std::snprintf(kt.STATUS, sizeof kt.STATUS, "en");
    std::snprintf(kt.DTCREATED, sizeof kt.DTCREATED, "2026/01/01 00:00:00");
    std::snprintf(kt.DTSCHEDULE, sizeof kt.DTSCHEDULE, "2026/01/01 00:00:00");
    ASSERT_EQ(insKTelem(&kt), 0);
  });
  start();
  enter("listst");
  EXPECT_TRUE(tmux_.wait_for("<ZYNCNS> error: function \"insKTelem(&kt)\" failed")) << tmux_.screen();
  EXPECT_EQ(queued(site_), "") << "no OK row is left";
  // A command that failed to be stored is not shown as an output line, unlike a queued one.
  EXPECT_TRUE(output().empty()) << tmux_.screen();
  enter("listcmd");
  EXPECT_TRUE(tmux_.wait_for("The command has been queued")) << tmux_.screen();
  // Only the second command is there, so the failure neither left a row behind nor kept later
  // commands from being stored.
  EXPECT_EQ(queued(site_), "listcmd|ZYNCNS|0|OK|10|qn\n");
  end();
}

TEST_F(Console, EscapeAndATerminationSignalEndIt) {
  start();
  tmux_.keys("Escape");
  EXPECT_EQ(tmux_.exit_code(), 0);
  for (int sig : {SIGTERM, SIGINT}) {
    // A signal ends its console, so the loop needs a fresh terminal for SIGTERM and for SIGINT.
    Tmux second;
    ASSERT_TRUE(second.start("ZYNENV=" + Tmux::quote(site_.env_file()) + " " + Tmux::quote(Site::program("zyncns"))));
    ASSERT_TRUE(second.wait_for("Command:")) << second.screen();
    // The console is the only child of the session's shell.
    const std::string children =
        read_file("/proc/" + std::to_string(second.pid()) + "/task/" + std::to_string(second.pid()) + "/children");
    const int console = std::atoi(children.c_str());
    // atoi gives 0 for an empty list, and kill with process number 0 would signal the test's own
    // process group. The check has to stay ahead of the kill.
    ASSERT_GT(console, 0) << children;
    ASSERT_EQ(::kill(console, sig), 0);
    // Code 0 shows that the console handles the signal and leaves in order. A shell reports a
    // process killed by SIGTERM as 143, which is 128 + 15.
    EXPECT_EQ(second.exit_code(), 0) << sig;
    EXPECT_EQ(second.screen().find("Command:"), std::string::npos) << "the terminal is given back: " << second.screen();
  }
}

// One refused start: the arguments, the exit code, and a part of the text expected on standard
// output or standard error.
struct RefusalCase {
  const char* name;
  std::vector<std::string> args;
  int code;
  const char* out;  // on standard output
  const char* err;  // on standard error
};

// These cases end before a mask appears, so they run the program directly and need neither tmux
// nor the Console fixture.
class Refuses : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refuses, BeforeTheMaskIsShown) {
  const RefusalCase& c = GetParam();
  Site site("ALPHA");
  site.in_db([] {
    BTelem bt{};
    char* user = nullptr;
    (void)lp_nt_user(&user);
    ASSERT_EQ(getBTelemByUid(user, &bt), 0);
    // The privilege is replaced for the current user in every case. Those with a wrong argument
    // still end in 99 and not 89, so the arguments are checked before the privilege.
    std::snprintf(bt.PRIVUSR, sizeof bt.PRIVUSR, "U");
    ASSERT_EQ(updBTelem(&bt), 0);
  });
  const tools::ToolRun r = tools::run_tool(site, "zyncns", c.args);
  EXPECT_EQ(r.code, c.code) << r.out << r.err;
  EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
  EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  // A refused start must leave the command tables as they were.
  EXPECT_EQ(queued(site), "");
}

// In "-TQ" the T is accepted and the letters after it are read on, so the message names Q. The
// overlong file name is checked only by its beginning.
INSTANTIATE_TEST_SUITE_P(
    Arguments, Refuses,
    ::testing::Values(
        RefusalCase{"a_user_lacks_privilege_a", {}, 89, "E: The current user does not hold privilege A", ""},
        RefusalCase{"an_unknown_letter", {"-X"}, 99, "", "zyncns: X is no option"},
        RefusalCase{"an_unknown_letter_after_t", {"-TQ"}, 99, "", "zyncns: Q is no option"},
        RefusalCase{"an_argument_without_a_dash", {"listst"}, 99, "", "zyncns: listst is no option"},
        RefusalCase{"an_environment_file_name_too_long", {"-E/" + std::string(300, 'e')}, 99, "",
                    "<ZYNCNS> error: the environment file /eee"}),
    NamedCase());

}  // namespace
}  // namespace zyn::test
