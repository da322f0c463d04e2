// Tests of the operator-command table and its entries rpmok and rpmoki:
// rows run and consumed, parse results, origins, privilege recorded with
// the command, the runner of database creation, and the catalogue texts of
// the operator commands' messages.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "core/base/cmdlang.h"
#include "core/base/msgcat.h"
#include "core/base/lpht.h"
#include "core/corestart.h"
#include "core/monsvc/op_fixture.h"
#include "core/monsvc/opconfig.h"
#include "core/monsvc/ophold.h"
#include "core/monsvc/oplist.h"
#include "core/monsvc/opproc.h"
#include "core/monsvc/opsched.h"
#include "core/monsvc/stationrpt.h"
#include "tests/support/case_name.h"

namespace {

using namespace zyn::optest;

// run_ok stores the OK and KT rows under 900 and passes "900" to rpmok. The handler does not clean
// up itself: it pushes cleanup_db with priority 10 and the days, which pushed() takes off the
// stack again.
TEST_F(OpTest, RowIsRunAndBothRowsAreDeleted) {
  in_db([] {
    ASSERT_EQ(zyn::optest::run_ok("cleanup DAYS=3"), 0);
    EXPECT_TRUE(was_logged("OK_READ(ZYNBAT,cleanup DAYS=3)")) << zyn::optest::all_logged();
    EXPECT_EQ(zyn::optest::pushed(), std::vector<std::string>{"cleanup_db 10 3"});
    EXPECT_TRUE(was_logged("OK_CMD_DONE(ZYNBAT,cleanup)"));
    EXPECT_EQ(zyn::optest::count("SELECT CN FROM KT WHERE CN = 900"), 0);
    EXPECT_EQ(zyn::optest::count("SELECT CN FROM OK WHERE CN = 900"), 0);
  });
}

TEST_F(OpTest, MessagesReachTheMonitorLogWithTheirCatalogueTexts) {
  in_db([] {
    // All five commands use the default number 900. That works because rpmok deletes both rows
    // each time, even after a bad command; a row left behind would make the next insert fail.
    for (const char *text : {"cleanup DAYS=3", "nosuchcmd", "holdcmd CN=x", "listcmd CN=5", "listdbv"})
      ASSERT_EQ(zyn::optest::run_ok(text), 0) << text;
  });
  // The trace is searched after the child has ended, when its lines have been written. The log
  // observer sees just names and arguments, so this is where the finished catalogue texts are
  // checked.
  EXPECT_TRUE(traced("Operator command from ZYNBAT: cleanup DAYS=3"));
  EXPECT_TRUE(traced("Operator command from ZYNBAT failed with 2: nosuchcmd"));
  EXPECT_TRUE(traced("Invalid command number X."));
  EXPECT_FALSE(traced("unable to generate message"));
}

// Both spellings must push the same internal command, which shows that the command word and the
// keyword DAYS are matched without regard to case.
TEST_F(OpTest, CommandWordsAndKeywordsInAnyCaseRunTheSameCommand) {
  in_db([] {
    ASSERT_EQ(zyn::optest::run_ok("CLEANUP DAYS=3", "ZYNBAT", 901), 0);
    ASSERT_EQ(zyn::optest::run_ok("cleanup days=3", "ZYNBAT", 902), 0);
    EXPECT_EQ(zyn::optest::pushed(), (std::vector<std::string>{"cleanup_db 10 3", "cleanup_db 10 3"}))
        << zyn::optest::all_logged();
    EXPECT_EQ(zyn::optest::count_logged("OK_INVALID_SYNTAX"), 0);
  });
}

// Parse results of rows that do not name a command rightly: logged with
// the result, the rows consumed all the same.
struct BadRow {
  const char *name;
  const char *text;
  // The CI_ code expected from the parser, which appears as the last argument of
  // OK_INVALID_SYNTAX.
  int result;
};

class BadRows : public OpTest, public ::testing::WithParamInterface<BadRow> {};

// A parse failure is not a failure of rpmok, which returns 0 and deletes the rows. The message
// repeats the text just as it was stored, so the expected string can be built from the row.
TEST_P(BadRows, AreLoggedWithTheParseResultAndConsumed) {
  const BadRow row = GetParam();
  in_db([row] {
    ASSERT_EQ(zyn::optest::run_ok(row.text), 0);
    const std::string expected =
        std::string("OK_INVALID_SYNTAX(ZYNBAT,") + row.text + "," + std::to_string(row.result) + ")";
    EXPECT_TRUE(was_logged(expected)) << zyn::optest::all_logged();
    EXPECT_EQ(zyn::optest::count("SELECT CN FROM KT WHERE CN = 900"), 0);
    EXPECT_EQ(zyn::optest::count("SELECT CN FROM OK WHERE CN = 900"), 0);
  });
}

// The counts follow the command table: listst takes no positional argument, so "extra" is one too
// many, and setparm needs exactly one but gets none.
INSTANTIATE_TEST_SUITE_P(Rows, BadRows,
                         ::testing::Values(BadRow{"UnknownCommand", "nosuchcmd", CI_UNKNOWN},
                                           BadRow{"TooManyArguments", "listst extra SID=X", CI_TOOMANY},
                                           BadRow{"TooFewArguments", "setparm", CI_TOOFEW}),
                         zyn::test::NamedCase());

// An empty text is neither a syntax error nor a finished command, so the log holds the reading
// alone and the KT row is still deleted.
TEST_F(OpTest, EmptyTextLogsOnlyItsReading) {
  in_db([] {
    ASSERT_EQ(zyn::optest::run_ok(""), 0);
    EXPECT_EQ(zyn::optest::logged(), std::vector<std::string>{"OK_READ(ZYNBAT,)"});
    EXPECT_EQ(zyn::optest::count("SELECT CN FROM KT WHERE CN = 900"), 0);
  });
}

// With no OK row to read, both the origin and the text are logged empty. The failed deletion of
// that row leaves a trace line but does not change the result of 0, and the KT row must go all the
// same.
TEST_F(OpTest, CommandRowWithoutItsOperatorRowIsReadEmptyAndDeleted) {
  in_db([] {
    zyn::optest::add_kt(905, "OK", "an");
    ASSERT_EQ(rpmok("905"), 0);
    EXPECT_EQ(zyn::optest::logged(), std::vector<std::string>{"OK_READ(,)"});
    EXPECT_EQ(zyn::optest::count("SELECT CN FROM KT WHERE CN = 905"), 0);
  });
  EXPECT_TRUE(traced("delOKelem (905) failed with"));
}

TEST_F(OpTest, HelpListsTheOperatorCommands) {
  in_db([] {
    rpxci_set_log(nullptr);  // the event log as before zyn_core_start
    ASSERT_EQ(zyn::optest::run_ok("HELP"), 0);
    EXPECT_EQ(zyn::optest::count_logged("OK_INVALID_SYNTAX"), 0);
  });
  // Without an installed event log HELP reports to the trace.
  std::string help;
  // Just the OK_HELP_MORE lines are gathered, because command names can turn up in other trace
  // lines as well.
  std::istringstream in(trace());
  for (std::string line; std::getline(in, line);)
    if (line.find("MONIT/OK_HELP_MORE") != std::string::npos) help += line;
  // The blank after each name keeps it from matching the start of a longer word.
  for (const char *name : {"HOLDCMD ", "LISTST ", "OPCMD ", "SYSTEM ", "SP ", "LC ", "CLEANUP "})
    EXPECT_NE(help.find(name), std::string::npos) << name << "\n" << help;
}

// rpmoki takes the text itself, so no OK or KT row is stored, and the origin logged is ZYNCNS in
// place of a CID from a row.
TEST_F(OpTest, TextRunAtOnceCarriesTheConsoleOriginAndRunsSetparm) {
  in_db([] {
    ASSERT_EQ(rpmoki("sp SLEEP=60"), 0);
    EXPECT_TRUE(was_logged("OK_READ(ZYNCNS,sp SLEEP=60)")) << zyn::optest::all_logged();
    EXPECT_TRUE(was_logged("REPORT(SLEEP           = 60)")) << zyn::optest::all_logged();
    EXPECT_TRUE(was_logged("OK_CMD_DONE(ZYNCNS,setparm)"));
    EXPECT_EQ(zyn::optest::parm("SLEEP"), "60");
  });
}

// opcmd runs its CMD text at once under ZYNCNS, in upper case since it was not quoted. The last
// check is the important one: the done message of opcmd comes after the inner run and must carry
// ZYNBAT again.
TEST_F(OpTest, NestedTextRunGivesBackTheOuterOrigin) {
  in_db([] {
    ASSERT_EQ(zyn::optest::run_ok("opcmd CMD=listdbv", "ZYNBAT"), 0);
    EXPECT_TRUE(was_logged("OK_READ(ZYNCNS,LISTDBV)")) << zyn::optest::all_logged();
    EXPECT_TRUE(was_logged("OK_CMD_DONE(ZYNCNS,listdbv)"));
    EXPECT_TRUE(was_logged("OK_CMD_DONE(ZYNBAT,opcmd)"));
  });
}

TEST_F(OpTest, TableIsDefinedOnceWithEveryCommandAndAlias) {
  in_db([] {
    ASSERT_EQ(init_cmds(), 0);
    ASSERT_NE(Mp_htb_cmd, nullptr);
    // A second definition of the same names keeps the first ones.
    ASSERT_EQ(init_cmds(), 0);
    // lp and sp get an argument because they need one. Any result but CI_UNKNOWN passes, as the
    // point here is just that the names are found.
    for (const char *text : {"act", "cc", "lc", "lp X", "ls", "sp A=1", "infostatus", "listdbv"})
      EXPECT_NE(rpxcie(&Mp_htb_cmd, text, nullptr), CI_UNKNOWN) << text;
  });
}

// The whole operator-command table: every command and alias with its
// positional counts, its keywords and its handler, and nothing else but
// the built-in HELP.
struct ExpectedCommand {
  const char *name;
  int min_pos;
  int max_pos;
  // A set, so the order of definition does not matter: LISTCMD and its alias LC list the same
  // keywords in different orders.
  std::set<std::string> keywords;
  CMDHANDLER handler;
};

// An alias has a row of its own and must repeat the counts, keywords and handler of its command. A
// command added to the table needs a row here, and the number 25 in the test below has to change
// with it.
const ExpectedCommand kExpectedCommands[] = {
    {"CLEANUP", 0, 0, {"DAYS", "SS"}, zyn::mo::cleanup},
    {"DELCMD", 0, 0, {"CN", "R"}, zyn::mo::delcmd},
    {"ACTIVATE", 0, 0, {"SID", "PROT", "N"}, zyn::mo::activate},
    {"ACT", 0, 0, {"SID", "PROT", "N"}, zyn::mo::activate},
    {"CHECKCONN", 0, 0, {"SID", "PROT", "N"}, zyn::mo::checkconn},
    {"CC", 0, 0, {"SID", "PROT", "N"}, zyn::mo::checkconn},
    {"DELST", 0, 0, {"SID"}, zyn::mo::delst},
    {"FREECMD", 0, 0, {"CN", "SID"}, zyn::mo::freecmd},
    {"HOLDCMD", 0, 0, {"CN", "SID"}, zyn::mo::holdcmd},
    {"LISTDBV", 0, 0, {}, zyn::mo::listdbv},
    {"LISTCMD", 0, 0, {"CN", "STATUS", "TO"}, zyn::mo::listcmd},
    {"LC", 0, 0, {"STATUS", "CN", "TO"}, zyn::mo::listcmd},
    {"LISTPARM", 1, 1, {}, zyn::mo::listparm},
    {"LP", 1, 1, {}, zyn::mo::listparm},
    {"LISTST", 0, 0, {"SID"}, zyn::mo::listst},
    {"LS", 0, 0, {"SID"}, zyn::mo::listst},
    {"MODST", 0, 0, {"DSN"}, zyn::mo::modst},
    {"INFOSTATUS", 0, 0, {}, zyn::mo::infostatus},
    {"MODTR", 0, 0, {"DSN"}, zyn::mo::modtr},
    {"OPCMD", 0, 0, {"DSN", "CMD", "TIME", "REPEAT"}, zyn::mo::opcmd},
    {"SETPARM", 1, 1, {}, zyn::mo::setparm},
    {"SP", 1, 1, {}, zyn::mo::setparm},
    {"START", 0, 1, {"CID"}, zyn::mo::start},
    {"STOP", 0, 1, {"ZYN", "XMT", "CID", "HOST"}, zyn::mo::stop},
    {"SYSTEM", 0, 0, {"CMD"}, zyn::mo::syscmd},
};

// The cursor starts as null, and lpht_next moves it on until it returns something other than
// LP_OK. A null table gives an empty set, so a command without keywords compares equal to {}.
std::set<std::string> keyword_names(LPHT *t) {
  std::set<std::string> names;
  LPHTCURSOR *cur = nullptr;
  char *key = nullptr;
  while (t != nullptr && lpht_next(t, &cur, &key, nullptr, nullptr) == LP_OK) names.insert(key);
  return names;
}

TEST_F(OpTest, TableHoldsExactlyTheOperatorCommandsWithTheirKeywords) {
  // Defining the table needs no database, so the plain child is enough.
  in_child([] {
    ASSERT_EQ(init_cmds(), 0);
    std::map<std::string, CMDDEF> defined;
    LPHTCURSOR *cur = nullptr;
    char *key = nullptr;
    void *data = nullptr;
    long size = 0;
    while (lpht_next(Mp_htb_cmd, &cur, &key, &data, &size) == LP_OK) {
      // The size must match before the entry is copied, or memcpy could read past its end.
      ASSERT_EQ(size, static_cast<long>(sizeof(CMDDEF))) << key;
      CMDDEF def{};
      // The copy is shallow: its keyword tables still belong to Mp_htb_cmd, which has to stay in
      // place until the comparisons are done.
      std::memcpy(&def, data, sizeof def);
      EXPECT_TRUE(defined.emplace(key, def).second) << key;
    }
    ASSERT_EQ(std::size(kExpectedCommands), 25u);
    // Together with the lookups below, the count rules out extra commands: 25 expected rows and
    // HELP make 26 entries.
    EXPECT_EQ(defined.size(), std::size(kExpectedCommands) + 1);  // and HELP
    ASSERT_EQ(defined.count("HELP"), 1u);
    EXPECT_EQ(defined["HELP"].i_min_pos, 0);
    EXPECT_EQ(defined["HELP"].i_max_pos, 1);
    for (const ExpectedCommand &want : kExpectedCommands) {
      SCOPED_TRACE(want.name);
      const auto it = defined.find(want.name);
      ASSERT_NE(it, defined.end());
      const CMDDEF &def = it->second;
      EXPECT_EQ(def.i_min_pos, want.min_pos);
      EXPECT_EQ(def.i_max_pos, want.max_pos);
      EXPECT_EQ(keyword_names(def.p_keywords), want.keywords);
      // No command may have names in p_rkeywords; a null table passes as empty too.
      EXPECT_TRUE(keyword_names(def.p_rkeywords).empty());
      // Comparing the function pointers shows that an alias leads to the same handler as its
      // command.
      EXPECT_EQ(def.handler, want.handler);
    }
  });
}

// The operating-system command runs only for a command whose recorded
// origin carries operator privilege.
struct Origin {
  const char *name;
  const char *cid;
  const char *priv;  // user row of that id, or null
  bool runs;
};

class SystemOrigins : public OpTest, public ::testing::WithParamInterface<Origin> {};

// The command creates a marker file, so its presence shows whether the shell really ran, apart
// from what the log says. A refused command still gives 0 from rpmok, and OK_SYSTEM_REFUSED is
// logged exactly once.
TEST_P(SystemOrigins, DecideWhetherSystemRuns) {
  const Origin o = GetParam();
  const std::string marker = tmp_.file("ran");
  in_db([o, marker] {
    // The user row must be there before the command runs, since the privilege of an ordinary id is
    // looked up from it.
    if (o.priv != nullptr) zyn::optest::add_user(o.cid, o.priv);
    const std::string text = "system CMD='touch " + marker + "'";
    ASSERT_EQ(zyn::optest::run_ok(text.c_str(), o.cid), 0);
    EXPECT_EQ(::access(marker.c_str(), F_OK) == 0, o.runs) << zyn::optest::all_logged();
    EXPECT_EQ(zyn::optest::count_logged("OK_SYSTEM_REFUSED"), o.runs ? 0 : 1);
    if (o.runs) {
      // The last argument is the result of the command, 0 for a touch that worked.
      EXPECT_TRUE(was_logged(std::string("OK_SYSTEM_RESULT(") + o.cid + ",touch " + marker + ",0)"));
    }
  });
}

// ZYNBAT runs the command without a user row, while of the named users just those with O or A may.
// An id without a row and an empty id are both refused.
INSTANTIATE_TEST_SUITE_P(Origins, SystemOrigins,
                         ::testing::Values(Origin{"BatchProgram", "ZYNBAT", nullptr, true},
                                           Origin{"Operator", "oper1", "O", true},
                                           Origin{"Administrator", "admin1", "A", true},
                                           Origin{"User", "user1", "U", false},
                                           Origin{"UnknownId", "nobody", nullptr, false},
                                           Origin{"EmptyId", "", nullptr, false}),
                         zyn::test::NamedCase());

// The CID column alone does not make a row the console's. add_ok stores CPID 4711, so the command
// is refused, although a text the monitor runs itself also carries ZYNCNS.
TEST_F(OpTest, ConsoleOriginOfARowCountsOnlyWhenTheMonitorStoredIt) {
  const std::string marker = tmp_.file("ran");
  in_db([marker] {
    const std::string text = "system CMD='touch " + marker + "'";
    ASSERT_EQ(zyn::optest::run_ok(text.c_str(), "ZYNCNS"), 0);  // CPID 4711: not the monitor's own
    EXPECT_NE(::access(marker.c_str(), F_OK), 0);
    EXPECT_EQ(zyn::optest::count_logged("OK_SYSTEM_REFUSED"), 1);
  });
}

// The inner command is logged under ZYNCNS, but it must be judged by the privilege U of user1, who
// stored the outer one. Otherwise opcmd would let a user run what system refuses directly. The
// double quotes keep the inner single quotes within CMD.
TEST_F(OpTest, SystemRunNestedKeepsThePrivilegeOfTheOuterCommand) {
  const std::string marker = tmp_.file("ran");
  in_db([marker] {
    zyn::optest::add_user("user1", "U");
    const std::string text = "opcmd CMD=\"system CMD='touch " + marker + "'\"";
    ASSERT_EQ(zyn::optest::run_ok(text.c_str(), "user1"), 0);
    EXPECT_NE(::access(marker.c_str(), F_OK), 0) << zyn::optest::all_logged();
    EXPECT_EQ(zyn::optest::count_logged("OK_SYSTEM_REFUSED(ZYNCNS,"), 1);
  });
}

// Whether process pid has ended: gone, or a zombie its new parent has not
// reaped yet.
bool process_ended(pid_t pid) {
  // Signal 0 sends nothing and just asks whether the process exists. ESRCH means it is gone;
  // another error, such as a missing permission, means it is still there.
  if (::kill(pid, 0) != 0) return errno == ESRCH;
  // A zombie still answers kill, so its state must be read from /proc. If the file cannot be read,
  // the line stays empty and the process counts as not ended.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The command name stands in parentheses and may itself contain blanks or a ")", so the search
  // starts from the end. In "123 (sh) Z 1" the state is two characters after the last ")".
  const size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] == 'Z';
}

// A signal already sent takes effect a moment later: waits up to 5 seconds
// for process pid to end.
bool ends_soon(pid_t pid) {
  // Up to 500 rounds of 10 ms each; the last check after the loop covers the final wait.
  for (int waited = 0; waited < 5000; waited += 10) {
    if (process_ended(pid)) return true;
    ::usleep(10000);
  }
  return process_ended(pid);
}

// A missing or unreadable file gives 0. Callers must rule that out first, because kill with pid 0
// addresses the caller's own process group and would seem to find a living process.
pid_t pid_in(const std::string &path) {
  std::ifstream in(path);
  long pid = 0;
  in >> pid;
  return static_cast<pid_t>(pid);
}

TEST_F(OpTest, SystemCommandPastItsLimitIsEnded) {
  const std::string shell_pid = tmp_.file("shell.pid");
  const std::string child_pid = tmp_.file("child.pid");
  in_db([shell_pid, child_pid] {
    // A limit of 1 second, far below the 30 seconds of the sleep, so the command cannot finish by
    // itself in time.
    zyn::test::add_parm("SYSCMDTIMEOUT", 4, 12, "1");
    // The shell writes its own number ($$) and that of the background sleep ($!), then waits, so
    // both are alive when the limit is reached. Ending the shell alone would leave the sleep
    // running, which the check on child would notice.
    const std::string cmd = "echo $$ > " + shell_pid + "; sleep 30 & echo $! > " + child_pid + "; wait";
    const std::string text = "system CMD='" + cmd + "'";
    ASSERT_EQ(zyn::optest::run_ok(text.c_str()), 0);
    // The last argument is the limit in seconds. A command that was cut off still gets its done
    // message.
    EXPECT_TRUE(was_logged("OK_SYSTEM_TIMEOUT(ZYNBAT," + cmd + ",1)")) << zyn::optest::all_logged();
    EXPECT_TRUE(was_logged("OK_CMD_DONE(ZYNBAT,system)"));
    const pid_t shell = pid_in(shell_pid);
    const pid_t child = pid_in(child_pid);
    ASSERT_GT(shell, 0);
    ASSERT_GT(child, 0);
    EXPECT_TRUE(process_ended(shell)) << shell;  // reaped by the command's runner
    EXPECT_TRUE(ends_soon(child)) << child;       // its process group had the signal
    EXPECT_EQ(zyn::optest::count("SELECT CN FROM KT WHERE CN = 900"), 0);
  });
}

TEST_F(OpTest, DatabaseCreationRunsTheParameterLinesThroughTheOperatorCommands) {
  write_file(initdir_ + "/rdmini.dat", "* initial commands\nsp SLEEP=45\nsetparm KEEPDAYS=9\nlistdbv\n");
  in_db([] {
    ASSERT_EQ(zyn_core_start(), 0);  // rpmoki as the runner of the parameter lines
    // The installation has already filled the parameter table, so it is emptied to let rpdipr
    // build it as for a new database.
    ASSERT_EQ(zyn::sql::exec("DELETE FROM PT"), 0);
    ASSERT_EQ(rpdipr("LOCAL1"), 0);
    EXPECT_EQ(zyn::optest::parm("SLEEP"), "45");
    // The file gives 9 while the default is 7, so the value shows that the line was run, and that
    // setparm works here as well as its short form sp.
    EXPECT_EQ(zyn::optest::parm("KEEPDAYS"), "9");
    EXPECT_TRUE(was_logged("OK_READ(ZYNCNS,sp SLEEP=45)"));
    EXPECT_FALSE(was_logged("OK_READ(ZYNCNS,listdbv)"));  // only parameter lines run at creation
  });
}

// Unlike the test before, nothing calls zyn_core_start, so the value 44 can arrive only if linking
// the operator commands has already installed the runner.
TEST_F(OpTest, ProcessThatLinksTheOperatorCommandsHasTheRunnerInstalled) {
  write_file(initdir_ + "/rdmini.dat", "sp SLEEP=44\n");
  in_db([] {
    ASSERT_EQ(zyn::sql::exec("DELETE FROM PT"), 0);
    ASSERT_EQ(rpdipr("LOCAL1"), 0);  // no explicit start-up call
    EXPECT_EQ(zyn::optest::parm("SLEEP"), "44");
  });
}

// Every message of the operator commands is in the catalogue with its
// arguments.
int format(const char *name, int nargs, ...) {
  // nargs counts the arguments of the message without the 0 that callers put at the end. lpmsg
  // allocates the text, which is freed here whatever the result; msg starts as null, so free is
  // harmless if nothing was allocated.
  va_list ap;
  va_start(ap, nargs);
  LPMSGTEXT *msg = nullptr;
  const int rc = lpmsg(LPMSG_ALLOC, &msg, "E", "MONITOR", name, static_cast<short>(nargs), &ap);
  va_end(ap);
  std::free(msg);
  return rc;
}

TEST_F(OpTest, CatalogueHoldsEveryMessageWithItsArguments) {
  in_child([] {
    // Typed variables are used because variable arguments are not converted: a text must be passed
    // as a pointer and a number as an int32_t, in the order the message expects.
    const char *s = "x";
    const int32_t n = 1;
    EXPECT_EQ(format("OK_READ", 2, s, s, 0), 0);
    EXPECT_EQ(format("OK_INVALID_SYNTAX", 3, s, s, n, 0), 0);
    EXPECT_EQ(format("OK_CMD_DONE", 2, s, s, 0), 0);
    EXPECT_EQ(format("OK_INVALID_CN", 1, s, 0), 0);
    // Messages with the same argument list share a loop, so a message whose arguments change has
    // to move to another group. Just the result of formatting is checked, not the wording.
    for (const char *m : {"OK_CN_NOT_FOUND", "OK_DB_FAILED"}) EXPECT_EQ(format(m, 4, s, s, s, n, 0), 0) << m;
    for (const char *m : {"OK_CN_ALREADY_HELD", "OK_CN_HELD", "OK_CN_SERIAL_HOLD", "OK_CN_FREED"})
      EXPECT_EQ(format(m, 3, s, s, s, 0), 0) << m;
    for (const char *m : {"OK_CN_NOT_QUEUED", "OK_CN_NOT_HELD"}) EXPECT_EQ(format(m, 4, s, s, s, s, 0), 0) << m;
    for (const char *m : {"OK_SID_NOT_FOUND", "OK_SID_IS_SUSPNDED", "OK_SID_SUSPND", "OK_SID_NOT_HELD",
                          "OK_SID_FREED", "OK_INVALID_PARM", "OK_SID_DELETED", "OK_OPCMD_INV_TIME", "OK_OPCMD_DONE",
                          "OK_SYSTEM_REFUSED", "OK_SYSTEM_RUN"})
      EXPECT_EQ(format(m, 2, s, s, 0), 0) << m;
    for (const char *m : {"OK_SID_NOT_SUSPND", "OK_SID_NOT_FREED", "OK_SYSTEM_RESULT", "OK_SYSTEM_TIMEOUT",
                          "OK_OPEN_FAILED"})
      EXPECT_EQ(format(m, 3, s, s, n, 0), 0) << m;
    for (const char *m : {"OK_INVALID_STATUS", "OK_NO_MATCH", "OK_NO_DBV", "OK_ACTIVATE", "HOST_NOT_FOUND",
                          "CLNUP_INV_DAYS", "CLNUP_DEL_SS", "OK_OPCMD_NO_PARM", "OK_INVALID_DSN", "OK_OPCMD_FAILED",
                          "OK_NO_SID"})
      EXPECT_EQ(format(m, 1, s, 0), 0) << m;
    EXPECT_EQ(format("OK_DBV", 3, s, s, s, 0), 0);
    for (const char *m : {"OK_MODST_FAILED", "OK_MODTR_FAILED", "OK_LISTST_FAILED"})
      EXPECT_EQ(format(m, 2, s, n, 0), 0) << m;
  });
}

}  // namespace
