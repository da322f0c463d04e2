// Tests of opcmd and make_OK, run from OK rows: TIME schedules the command
// without running it, REPEAT runs it and queues the next run, command
// files, quoting of the stored text, refusals.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>

#include <ctime>

#include "core/base/rpxdt.h"
#include "core/monsvc/op_fixture.h"
#include "core/monsvc/opsched.h"

namespace {

using namespace zyn::optest;

// The operator-command rows queued besides the one being run (900).
struct Queued {
  int32_t cn;
  std::string cid, text, status, type, schedule;
};

// A nonzero code from getOKelemList gives an empty list, so a failed read and an empty queue look
// the same to the tests.
std::vector<Queued> queued() {
  std::vector<Queued> out;
  OKelem head{};
  if (getOKelemList(&head) != 0) return out;
  for (OKelem *ok = &head; ok != nullptr; ok = ok->next) {
    // Zeroed before the lookup, whose result is ignored: an OK row without its KT row shows empty
    // status, type and schedule instead of garbage.
    KTelem kt{};
    (void)getKTelemByCn(ok->CN, &kt);
    out.push_back({ok->CN, ok->CID, ok->TEXTOK, kt.STATUS, kt.CMDTYPE, kt.DTSCHEDULE});
  }
  // The first element lives on the stack inside head, so freeing starts at its successor. The link
  // is read before its node is freed, and out already holds string copies of the fields.
  for (OKelem *ok = head.next; ok != nullptr;) {
    OKelem *next = ok->next;
    std::free(ok);
    ok = next;
  }
  return out;
}

// Local time, seconds from now, in the layout of DTSCHEDULE. The fields have fixed width and run
// from year to second, so comparing two such strings compares the times. The date and its blank
// take 11 characters, which is why substr(11) yields the time of day.
std::string date_in(int seconds) {
  const std::time_t t = std::time(nullptr) + seconds;
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &tm);
  return buf;
}

TEST_F(OpTest, TimeOfDayOutOfRangeIsRefused) {
  in_db([] {
    // A refusal still returns 0 from run_ok; it shows in the log and in the queue staying empty.
    ASSERT_EQ(zyn::optest::run_ok("opcmd CMD=listdbv TIME=25:00:00"), 0);
    EXPECT_TRUE(was_logged("OK_OPCMD_INV_TIME(ZYNBAT,25:00:00)")) << zyn::optest::all_logged();
    EXPECT_TRUE(queued().empty());
  });
}

TEST_F(OpTest, TimePassedTodaySchedulesForTomorrowWithoutRunning) {
  in_db([] {
    // One second ago as a time of day (just after midnight this reads as
    // yesterday's clock and still lies tomorrow).
    const std::string past = date_in(-1);
    const std::string tod = past.substr(11);
    const std::string text = "opcmd CMD=listdbv TIME=" + tod;
    ASSERT_EQ(zyn::optest::run_ok(text.c_str()), 0);
    const std::vector<Queued> q = queued();
    ASSERT_EQ(q.size(), 1u) << zyn::optest::all_logged();
    // The unquoted value comes back in upper case and in double quotes. TIME is not part of the
    // stored text, because the row's schedule carries it.
    EXPECT_EQ(q[0].text, "opcmd CMD=\"LISTDBV\"");
    EXPECT_EQ(q[0].cid, "ZYNBAT");
    EXPECT_EQ(q[0].type, "OK");
    EXPECT_EQ(q[0].status, "qn");
    EXPECT_EQ(q[0].schedule.substr(11), tod);
    // The time of day equals that of past, so a greater string can only mean a later date.
    EXPECT_GT(q[0].schedule, past);
    EXPECT_TRUE(was_logged("OK_OPCMD_DONE(ZYNBAT," + q[0].schedule + ")"));
    EXPECT_FALSE(was_logged("OK_READ(ZYNCNS,LISTDBV)"));  // nothing runs now
    EXPECT_EQ(zyn::optest::count_logged("OK_CMD_DONE"), 0);
  });
}

TEST_F(OpTest, RepeatRunsNowAndQueuesTheNextRun) {
  in_db([] {
    // The next run is due one hour after a moment inside run_ok, so the clock is read on both
    // sides of the call. If it moves from 12:00:00 to 12:00:01 meanwhile, 13:00:00 and 13:00:01
    // both pass.
    const std::string before = date_in(3600);
    ASSERT_EQ(zyn::optest::run_ok("opcmd CMD=listdbv REPEAT=1:00:00"), 0);
    const std::string after = date_in(3600);
    EXPECT_TRUE(was_logged("OK_READ(ZYNCNS,LISTDBV)")) << zyn::optest::all_logged();
    EXPECT_TRUE(was_logged("OK_CMD_DONE(ZYNCNS,listdbv)"));
    const std::vector<Queued> q = queued();
    ASSERT_EQ(q.size(), 1u);
    // REPEAT stays in the stored text, unlike TIME: the stored row has to queue its own successor
    // when it runs.
    EXPECT_EQ(q[0].text, "opcmd CMD=\"LISTDBV\" REPEAT=\"1:00:00\"");
    EXPECT_GE(q[0].schedule, before);
    EXPECT_LE(q[0].schedule, after);
    EXPECT_TRUE(was_logged("OK_OPCMD_DONE(ZYNBAT," + q[0].schedule + ")"));
    EXPECT_TRUE(was_logged("OK_CMD_DONE(ZYNBAT,opcmd)"));
    // The stored row runs again and queues the following run.
    zyn::optest::logged().clear();
    // rpmok takes the command number as text; 16 bytes hold the longest int32_t, 11 characters
    // with its sign, and the terminator.
    char number[16];
    std::snprintf(number, sizeof number, "%d", q[0].cn);
    ASSERT_EQ(rpmok(number), 0);
    EXPECT_TRUE(was_logged("OK_CMD_DONE(ZYNCNS,listdbv)")) << zyn::optest::all_logged();
    const std::vector<Queued> next = queued();
    // One row with a new number means the row that ran has left the queue and one successor took
    // its place. The equal text keeps the chain going.
    ASSERT_EQ(next.size(), 1u);
    EXPECT_NE(next[0].cn, q[0].cn);
    EXPECT_EQ(next[0].text, q[0].text);
  });
}

TEST_F(OpTest, DoubleQuoteOfACommandIsDoubledWhenStoredAndRunsAsGiven) {
  in_db([] {
    // The single quotes let the value contain blanks and double quotes and keep its lower case.
    // TIME merely queues the command, so the stored text can be examined before it runs.
    ASSERT_EQ(zyn::optest::run_ok("opcmd CMD='listparm \"SL*\"' TIME=23:59:59"), 0);
    const std::vector<Queued> q = queued();
    ASSERT_EQ(q.size(), 1u) << zyn::optest::all_logged();
    // Each inner quote is doubled and the whole value is then quoted: "SL*" becomes ""SL*"", and
    // the closing quote makes three in a row at the end.
    EXPECT_EQ(q[0].text, "opcmd CMD=\"listparm \"\"SL*\"\"\"");
    zyn::optest::logged().clear();
    char number[16];
    std::snprintf(number, sizeof number, "%d", q[0].cn);
    ASSERT_EQ(rpmok(number), 0);
    // Reading the stored row halves the doubled quotes again, so listparm gets its pattern as
    // first given and reports SLEEP.
    EXPECT_TRUE(was_logged("OK_READ(ZYNCNS,listparm \"SL*\")")) << zyn::optest::all_logged();
    EXPECT_TRUE(was_logged("REPORT(SLEEP           = 30)"));
  });
}

TEST_F(OpTest, ValueCannotAddKeywordsToTheStoredCommand) {
  in_db([] {
    // Stored unchanged, the quote after listdbv would end CMD and DSN would be read as a keyword
    // of its own. Doubled, both quotes remain part of the one CMD value.
    ASSERT_EQ(zyn::optest::run_ok("opcmd CMD='listdbv\" DSN=\"/etc/passwd' TIME=23:59:59"), 0);
    const std::vector<Queued> q = queued();
    ASSERT_EQ(q.size(), 1u) << zyn::optest::all_logged();
    zyn::optest::logged().clear();
    char number[16];
    std::snprintf(number, sizeof number, "%d", q[0].cn);
    ASSERT_EQ(rpmok(number), 0);
    EXPECT_TRUE(was_logged("OK_READ(ZYNCNS,listdbv\" DSN=\"/etc/passwd)")) << zyn::optest::all_logged();
  });
}

TEST_F(OpTest, OpcmdRefusals) {
  in_db([] {
    // TIME and REPEAT say when to run but not what, so either one alone is refused for lack of CMD
    // or DSN.
    ASSERT_EQ(zyn::optest::run_ok("opcmd TIME=10:00:00", "ZYNBAT", 900), 0);
    ASSERT_EQ(zyn::optest::run_ok("opcmd REPEAT=1:00:00", "ZYNBAT", 901), 0);
    EXPECT_EQ(zyn::optest::count_logged("OK_OPCMD_NO_PARM(ZYNBAT)"), 2) << zyn::optest::all_logged();
    ASSERT_EQ(zyn::optest::run_ok("opcmd DSN='/no/such/file'", "ZYNBAT", 902), 0);
    EXPECT_TRUE(was_logged("OK_INVALID_DSN(/no/such/file)"));
    EXPECT_EQ(zyn::optest::count_logged("OK_CMD_DONE"), 0);
    EXPECT_TRUE(queued().empty());
  });
}

TEST_F(OpTest, CommandFileRunsEveryLineAfterTheCommand) {
  const std::string file = tmp_.file("cmds.dat");
  // The line starting with an asterisk is skipped. A trailing plus sign joins the next line
  // without its leading blanks, giving "listparm keepdays".
  write_file(file, "* operator commands\nlistdbv\nnosuchcmd\nlistparm +\n  keepdays\n");
  in_db([file] {
    const std::string text = "opcmd CMD=infostatus DSN='" + file + "'";
    ASSERT_EQ(zyn::optest::run_ok(text.c_str()), 0);
    std::vector<std::string> reads;
    for (const auto &m : zyn::optest::logged())
      if (m.rfind("OK_READ(ZYNCNS,", 0) == 0) reads.push_back(m);
    // CMD comes first, then the file's lines in order. The unquoted CMD is in upper case while
    // file lines keep theirs, and the unknown command does not stop the line after it.
    EXPECT_EQ(reads, (std::vector<std::string>{"OK_READ(ZYNCNS,INFOSTATUS)", "OK_READ(ZYNCNS,listdbv)",
                                               "OK_READ(ZYNCNS,nosuchcmd)", "OK_READ(ZYNCNS,listparm keepdays)"}))
        << zyn::optest::all_logged();
    EXPECT_TRUE(was_logged("OK_INVALID_SYNTAX(ZYNCNS,nosuchcmd,2)"));
    EXPECT_TRUE(was_logged("REPORT(KEEPDAYS        = 7)"));
    EXPECT_TRUE(was_logged("OK_CMD_DONE(ZYNBAT,opcmd)"));
  });
}

TEST_F(OpTest, CommandFileThatCannotBeReadIsReported) {
  // A socket exists as a name but opens for nobody, root included.
  const std::string file = tmp_.file("cmds.sock");
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Strictly less, because strcpy also writes the terminator into the fixed-size sun_path.
  ASSERT_LT(file.size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, file.c_str());
  // Binding creates the name in the file system; open on it then fails with ENXIO, which the log
  // shows as a number and as text.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
  in_db([file] {
    const std::string text = "opcmd DSN='" + file + "'";
    ASSERT_EQ(zyn::optest::run_ok(text.c_str()), 0);
    EXPECT_TRUE(was_logged("OK_OPEN_FAILED(ZYNBAT," + file + "," + std::to_string(ENXIO) + ")"))
        << zyn::optest::all_logged();
    EXPECT_TRUE(was_logged(std::string("REPORT(") + std::strerror(ENXIO) + ")"));
    EXPECT_EQ(zyn::optest::count_logged("OK_CMD_DONE"), 0);
  });
  ::close(fd);
}

TEST_F(OpTest, StoredTextLongerThanTheColumnIsRefused) {
  in_db([] {
    const std::string cmd(260, 'x');
    EXPECT_EQ(make_OK(cmd.c_str(), "2030/01/01 00:00:00"), 99);
    EXPECT_TRUE(queued().empty());
    // The same schedule with a short text is accepted, so the refusal above came from the length.
    EXPECT_EQ(make_OK("listdbv", "2030/01/01 00:00:00"), 0);
    ASSERT_EQ(queued().size(), 1u);
    EXPECT_EQ(queued()[0].schedule, "2030/01/01 00:00:00");
  });
}

TEST_F(OpTest, RowsStoredForAnUnprivilegedOriginKeepThatOrigin) {
  in_db([] {
    zyn::optest::add_user("user1", "U");
    // TIME sits inside the quotes and belongs to the inner opcmd. The outer one has no TIME, so it
    // runs the inner one at once, and that stores the row.
    ASSERT_EQ(zyn::optest::run_ok("opcmd CMD='opcmd CMD=listdbv TIME=23:59:59'", "user1"), 0);
    const std::vector<Queued> q = queued();
    ASSERT_EQ(q.size(), 1u) << zyn::optest::all_logged();
    EXPECT_EQ(q[0].cid, "user1");  // not the console's origin of the nested run
  });
}

}  // namespace
