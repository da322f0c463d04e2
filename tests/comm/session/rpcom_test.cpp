// The frame of the communication program in the process of the test: the
// command line as the transmitter and operators write it, and the order of
// a station's alternative connections.  The program as a whole runs in
// tests/e2e.
#include "comm/session/rpcom.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/db/rpdsql.h"
#include "core/tables/btav.h"
#include "core/tables/identity.h"
#include "core/tables/ri.h"
#include "tests/comm/session/session_rows.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/installation.h"

namespace {

using zyn::test::in_child;

// Runs get_zyncom_args over words (the program name first) in a fresh
// process state.
int parse(std::vector<std::string> words) {
  zyn::com::reset_for_test();
  // The program name goes in before the pointers are taken: an insert after that could move the
  // strings and leave argv dangling. The strings die with the call, while the tests read
  // com_args() afterwards, so what they read cannot depend on argv's memory.
  words.insert(words.begin(), "zyncom");
  std::vector<char *> argv;
  for (std::string &w : words) argv.push_back(w.data());
  // The closing null is the usual end of argv and is not counted in the size passed as argc.
  argv.push_back(nullptr);
  return get_zyncom_args(static_cast<int>(words.size()), argv.data());
}

// A command line and the fields of ComArgs expected from it. A zero, or an empty sid, says that
// the words must leave that field unset, so an option that spills into a neighbouring field is
// caught too.
struct ArgsCase {
  const char *name;
  std::vector<std::string> words;
  int16_t role;
  const char *sid;
  char protocol;
  int16_t n;
  int16_t check;
  // The number that follows the station of /S, as the next argument or after a blank in the same
  // one.
  int32_t first_cn;
  // The number given with /H: 5 in the listener case, 9 in the case with /HF.
  long stop_event;
  int16_t x25;
};

class Arguments : public zyn::test::FullInstallation, public ::testing::WithParamInterface<ArgsCase> {};

TEST_P(Arguments, AreReadAsTheTransmitterAndOperatorsWriteThem) {
  const ArgsCase c = GetParam();
  // The arguments are state of the process, so a case runs in a child and leaves nothing behind
  // for the next one.
  in_child([&] {
    ASSERT_EQ(parse(c.words), 0);
    const ComArgs *a = com_args();
    EXPECT_EQ(a->role, c.role);
    EXPECT_STREQ(a->sid, c.sid);
    EXPECT_EQ(a->protocol, c.protocol);
    EXPECT_EQ(a->n, c.n);
    EXPECT_EQ(a->check, c.check);
    EXPECT_EQ(a->first_cn, c.first_cn);
    EXPECT_EQ(a->stop_event, c.stop_event);
    EXPECT_EQ(a->x25_listener, c.x25);
    EXPECT_EQ(com_exit(), 0);
  });
}

// In "/HF", "9" the letter F follows H in the same argument, yet the number for H is still taken
// from the next one. The long station has twenty letters, A to T, and is cut after P. For protocol
// R the 7 belongs to /P and must not end up in n, which /N sets to 2.
const ArgsCase kArgs[] = {
    {"SenderLowerCaseBecomesUpper", {"/A", "abc"}, 0, "ABC", 0, 0, 0, 0, 0, 0},
    {"SenderInOneArgument", {"/Aabc"}, 0, "ABC", 0, 0, 0, 0, 0, 0},
    {"LongStationKeepsSixteen", {"/A", "ABCDEFGHIJKLMNOPQRST"}, 0, "ABCDEFGHIJKLMNOP", 0, 0, 0, 0, 0, 0},
    {"CommandInNextArgument", {"/S", "partner", "42"}, 0, "PARTNER", 0, 0, 0, 42, 0, 0},
    {"CommandAfterBlank", {"/S", "partner 42"}, 0, "PARTNER", 0, 0, 0, 42, 0, 0},
    {"CheckConnection", {"-C", "partner"}, 0, "PARTNER", 0, 0, 1, 0, 0, 0},
    {"ListenerAsTransmitterStartsIt", {"/P", "T", "/N", "3", "/H", "5"}, 1, "", 'T', 3, 0, 0, 5, 0},
    {"ListenerLettersJoined", {"/pt", "/n3"}, 1, "", 'T', 3, 0, 0, 0, 0},
    {"X25ListenerFlag", {"/P", "x", "/N", "1"}, 1, "", 'X', 1, 0, 0, 0, 1},
    {"DummyTcpConsumesItsNumber", {"/P", "R", "7", "/N", "2"}, 1, "", 'R', 2, 0, 0, 0, 0},
    {"DummyTcpNumberJoined", {"/PR7", "/N2"}, 1, "", 'R', 2, 0, 0, 0, 0},
    {"HandleThenFurtherLetters", {"/HF", "9", "/A", "P1"}, 0, "P1", 0, 0, 0, 0, 9, 0},
    {"WordsAndLoneSlashesSkipped", {"word", "/", "-", "/A", "P2"}, 0, "P2", 0, 0, 0, 0, 0, 0},
    {"SenderAsTransmitterStartsIt", {"/A", "p3", "/F"}, 0, "P3", 0, 0, 0, 0, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Frame, Arguments, ::testing::ValuesIn(kArgs), zyn::test::NamedCase());

struct BadArgs {
  const char *name;
  std::vector<std::string> words;
};

class BadArguments : public zyn::test::FullInstallation, public ::testing::WithParamInterface<BadArgs> {};

TEST_P(BadArguments, FailTheStart) {
  const BadArgs c = GetParam();
  in_child([&] { EXPECT_EQ(parse(c.words), COM_EXIT_INIT); });
}

// The letters p and n are accepted in lower case by the cases above, but h is not. /S needs a
// number after the station, where /A is content with the station alone.
const BadArgs kBadArgs[] = {
    {"LowerCaseHandle", {"/h", "5"}},
    {"UnknownLetter", {"/Q"}},
    {"HandleNotANumber", {"/H", "x5"}},
    {"ChannelNotANumber", {"/N", "abc"}},
    {"CommandMissing", {"/S", "PARTNER"}},
    {"CommandNotANumber", {"/S", "PARTNER x"}},
};

INSTANTIATE_TEST_SUITE_P(Frame, BadArguments, ::testing::ValuesIn(kBadArgs), zyn::test::NamedCase());

// One station's NK, TC and XP rows, and the alternatives in the order the
// frame tries them.
struct AltCase {
  const char *name;
  int16_t tcp_priority;  // 0: no NK row for T
  int16_t x25_priority;  // 0: no NK row for X
  std::vector<int32_t> tc;
  std::vector<int32_t> xp;
  std::vector<std::string> given;  // command line after "/A PARTNER"
  // The pairs in the order tried, with a blank after each, the last one included: "X2 T1 T3 ".
  std::string want;                // letters and numbers, or "none"
};

class Alternatives : public zyn::test::FullInstallation, public ::testing::WithParamInterface<AltCase> {};

// A failed ASSERT_EQ here leaves only this helper; the test that called it goes on.
void add_nk_row(const char *protocol, int16_t priority) {
  NKelem nk{};
  zyn::test::put(nk.SID, "PARTNER");
  zyn::test::put(nk.FTP, "O");
  zyn::test::put(nk.PROTOCOL, protocol);
  nk.PRIORITY = priority;
  zyn::test::put(nk.AUTODIAL, "N");
  nk.PSESSIONS = 1;
  ASSERT_EQ(insNKelem(&nk), 0);
}

TEST_P(Alternatives, AreTriedByPriorityThenChannel) {
  const AltCase c = GetParam();
  in_child([&] {
    zyn::stest::open_db();
    if (c.tcp_priority != 0) add_nk_row("T", c.tcp_priority);
    if (c.x25_priority != 0) add_nk_row("X", c.x25_priority);
    // The channels go in as the case lists them, 3 before 1 in several cases, so an answer in
    // order of insertion does not pass for one in order of channel.
    for (int32_t n : c.tc)
      ASSERT_EQ(zyn::sql::exec({"INSERT INTO TC (SID, PROTOCOL, N, INADDR, PORT) VALUES(?, ?, ?, ?, ?)"},
                               zyn::sql::in("PARTNER", "T", n, "127.0.0.1", static_cast<int16_t>(1))),
                0);
    for (int32_t n : c.xp)
      ASSERT_EQ(zyn::sql::exec({"INSERT INTO XP (SID, N, XADDRESS) VALUES(?, ?, ?)"},
                               zyn::sql::in("PARTNER", n, "4711")),
                0);
    // The rows must be there before the start, and the test gives up its own connection so that
    // parse begins without one.
    ASSERT_EQ(rpdsql("CLOSE DB", nullptr), 0);
    std::vector<std::string> words{"/A", "PARTNER"};
    words.insert(words.end(), c.given.begin(), c.given.end());
    ASSERT_EQ(parse(words), 0);
    std::string got;
    char letter = 0;
    int16_t n = 0;
    int rc = 0;
    while ((rc = com_next_alternative(&letter, &n)) == 0) got += letter + std::to_string(n) + " ";
    // Without a pair, the last result decides: -1 gives "empty", another nonzero value gives
    // "none". A case that wants "none" therefore fails when the search ends with -1.
    if (got.empty()) got = rc == -1 ? "empty" : "none";
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(com_exit(), 0);
  });
}

// With equal priorities the channels of both protocols are merged: T has 3 and 1, X has 2, which
// gives T1 X2 T3. A TC row without an NK row yields no alternative. With /P T /N 9 the result is
// T9 alone, although no TC row has channel 9 and other rows exist.
const AltCase kAlternatives[] = {
    {"X25FirstWhenItsPriorityIsSmaller", 2, 1, {3, 1}, {2}, {}, "X2 T1 T3 "},
    {"TcpFirstWhenItsPriorityIsSmaller", 1, 2, {3, 1}, {2}, {}, "T1 T3 X2 "},
    {"EqualPrioritiesByChannel", 5, 5, {3, 1}, {2}, {}, "T1 X2 T3 "},
    {"TcpOnly", 50, 0, {2, 1}, {7}, {}, "T1 T2 "},
    {"NoPriorityNoAlternative", 0, 0, {1}, {}, {}, "none"},
    {"LetterOnTheCommandLineOnly", 2, 1, {3, 1}, {2}, {"/P", "T", "/N", "9"}, "T9 "},
};

INSTANTIATE_TEST_SUITE_P(Frame, Alternatives, ::testing::ValuesIn(kAlternatives), zyn::test::NamedCase());

class Frame : public zyn::test::FullInstallation {};

TEST_F(Frame, TheCommandOfOptionSIsHandedOutOnceBeforeAnySelection) {
  in_child([&] {
    ASSERT_EQ(parse({"/S", "PARTNER", "42"}), 0);
    int32_t cn = 0;
    EXPECT_EQ(com_cn_avail(&cn), 1);
    EXPECT_EQ(cn, 42);
    // Cleared so that the second call can be seen to leave cn alone; the 42 of the first call
    // would hide that.
    cn = 0;
    EXPECT_EQ(com_cn_avail(&cn), 0);  // no session: nothing is selected
    EXPECT_EQ(cn, 0);
    EXPECT_EQ(com_exit(), 0);
  });
}

TEST_F(Frame, TheEndGivesClaimedCommandsBackAndRemovesOwnRows) {
  in_child([&] {
    ASSERT_EQ(parse({"/A", "PARTNER"}), 0);
    // The number has to be set before com_exit, because the RI and AV rows below carry 777 and
    // count as this process's own by it.
    zynid_set(777);
    // Command 10 is in the claimed status and must return to "qn"; command 11 is the counterpart
    // whose "pn" must survive the end untouched.
    zyn::stest::add_kt(10, "SK", "in");
    zyn::stest::add_kt(11, "SK", "pn");
    RIelem ri{};
    ri.ZYNID = 777;
    zyn::test::put(ri.PTYPE, "C");
    ASSERT_EQ(insRIelem(&ri), 0);
    AVelem av{};
    zyn::test::put(av.SID, "PARTNER");
    av.ZYNID = 777;
    ASSERT_EQ(insAVelem(&av), 0);
    EXPECT_EQ(com_exit(), 0);
    EXPECT_EQ(com_exit(), 0);  // once only
    // The checks open the database themselves and do not count on a connection outliving com_exit.
    zyn::stest::open_db();
    EXPECT_STREQ(zyn::stest::kt_row(10).STATUS, "qn");
    EXPECT_STREQ(zyn::stest::kt_row(11).STATUS, "pn");
    RIelem left{};
    EXPECT_NE(getRIelemByZynid(777, &left), 0);
    AVelem rows{};
    EXPECT_NE(getAVelemBySid("PARTNER", &rows), 0);
  });
}

}  // namespace
