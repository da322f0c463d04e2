// The session automaton: rows of the state table as the protocol engine's
// design gives them, combinations it does not foresee, and the walks of a
// sender and a listener through whole sessions.
#include "comm/oftp/rpoauto.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "comm/oftp/rpoevent.h"
#include "tests/support/case_name.h"

namespace {

// One lookup in the automaton: the state it starts from, the event and result fed in, and the
// action and next state expected. The order of the fields matters, because the rows are written as
// plain brace lists.
struct Row {
  std::string name;
  // An event normally appears twice in a row's life: first with result 0 as a request that starts
  // an action, then again with the code that action returned. CONNECT_RQ in state 1 starts the
  // connect and moves to 2; in state 2 the result 0 leads to 3 and the result 97 to a stop.
  int32_t state, event, result, action, next;
};

// Without this, GoogleTest would print a failing row as raw bytes; the name is what identifies it
// in the output.
void PrintTo(const Row &r, std::ostream *os) { *os << r.name; }

class RpoautoRow : public ::testing::TestWithParam<Row> {
 protected:
  // Rows end in states such as 5 or 27, and the state belongs to the process and not to the
  // fixture. Going back to idle keeps it from reaching the next test.
  void TearDown() override { rpoautoSetState(RPO_ST_IDLE); }
};

TEST_P(RpoautoRow, GivesItsActionAndNextState) {
  const Row &r = GetParam();
  // The state is forced, so a row needs no walk leading up to it and can be tested in isolation.
  rpoautoSetState(r.state);
  // The lookup both returns the action and moves the state, so the state has to be read after it.
  EXPECT_EQ(rpoauto(r.event, r.result), r.action);
  EXPECT_EQ(rpoautoGetState(), r.next);
}

// Rows of the design's table, at least one for every state and every action.
const Row kRows[] = {
    {"idle check connection", 1, CHECK_CONN_RQ, 0, RPO_ACT_CHECK_CONN, 28},
    {"idle connect", 1, CONNECT_RQ, 0, RPO_ACT_CONNECT, 2},
    {"idle release", 1, RELEASE_RQ, 0, RPO_ACT_RELEASE, 15},
    {"idle disconnect", 1, DISCONNECT_RQ, 0, RPO_ACT_DISCONNECT, 17},
    {"idle listen", 1, CONNECT_IND, 0, RPO_ACT_CONNECT_IND, 18},
    {"idle listen line failed", 1, CONNECT_IND, 8, RPO_ACT_DISCONNECT_END, 1},
    {"idle release indicated", 1, RELEASE_IND, 0, RPO_ACT_RETURN, 1},
    {"connecting ok", 2, CONNECT_RQ, 0, RPO_ACT_RETURN, 3},
    {"connecting esid", 2, CONNECT_RQ, 12, RPO_ACT_DISCONNECT_END, 1},
    {"connecting end request", 2, CONNECT_RQ, 98, RPO_ACT_DISCONNECT_END, 1},
    {"connecting stop", 2, CONNECT_RQ, 97, RPO_ACT_STOP, 1},
    {"speaker zrec", 3, ZREC_RQ, 0, RPO_ACT_SENDZREC, 4},
    {"speaker start file", 3, STARTFILE_RQ, 0, RPO_ACT_STARTFILE, 5},
    {"speaker change direction", 3, CHANGEDIRECT_RQ, 0, RPO_ACT_CHANGEDIRECT, 7},
    {"speaker release", 3, RELEASE_RQ, 0, RPO_ACT_RELEASE, 9},
    {"speaker disconnect", 3, DISCONNECT_RQ, 0, RPO_ACT_DISCONNECT, 10},
    {"speaker eerp", 3, ENDTOEND_RQ, 0, RPO_ACT_ENDTOEND, 11},
    {"zrec sent ok", 4, ZREC_RQ, 0, RPO_ACT_RETURN, 3},
    {"zrec sent line failed", 4, ZREC_RQ, 8, RPO_ACT_DISCONNECT_END, 1},
    {"sfid sent sfpa", 5, STARTFILE_RQ, 0, RPO_ACT_RETURN, 6},
    {"sfid sent refused", 5, STARTFILE_RQ, -1, RPO_ACT_RETURN, 3},
    {"sfid sent sfna 06", 5, STARTFILE_RQ, 6, RPO_ACT_RETURN, 3},
    {"sfid sent sfna 13", 5, STARTFILE_RQ, 13, RPO_ACT_RETURN, 3},
    {"sfid sent sfna 99", 5, STARTFILE_RQ, RPO_RC_SFNA_99, RPO_ACT_RETURN, 3},
    {"sfid sent error", 5, STARTFILE_RQ, 99, RPO_ACT_DISCONNECT_END, 1},
    {"sfid sent stop", 5, STARTFILE_RQ, 97, RPO_ACT_STOP, 1},
    {"file open data", 6, SENDDATA_RQ, 0, RPO_ACT_SENDDATA, 12},
    {"file open close", 6, CLOSEFILE_RQ, 0, RPO_ACT_CLOSEFILE, 14},
    {"file open release", 6, RELEASE_RQ, 0, RPO_ACT_RELEASE, 13},
    {"file open disconnect", 6, DISCONNECT_RQ, 0, RPO_ACT_DISCONNECT, 16},
    {"cd sent line failed", 7, CHANGEDIRECT_RQ, 8, RPO_ACT_DISCONNECT_END, 1},
    {"cd sent stop", 7, CHANGEDIRECT_RQ, 97, RPO_ACT_STOP, 1},
    {"cd sent zrec", 7, ZREC_IND, 0, RPO_ACT_AGAIN, 8},
    {"cd sent eerp", 7, ENDTOEND_IND, 0, RPO_ACT_AGAIN, 8},
    {"cd sent sfid", 7, STARTFILE_IND, 0, RPO_ACT_AGAIN, 8},
    {"cd sent esid 00", 7, RELEASE_IND, 0, RPO_ACT_DISCONNECT_CLEAR, 1},
    {"cd sent abort", 7, ABORT_IND, 12, RPO_ACT_DISCONNECT_END, 1},
    {"listener abort", 8, ABORT_IND, 12, RPO_ACT_ABORT_IND, 1},
    {"listener sfid", 8, STARTFILE_IND, 0, RPO_ACT_STARTFILE_IND, 19},
    {"listener zrec", 8, ZREC_IND, 0, RPO_ACT_ZREC_IND, 21},
    {"listener eerp", 8, ENDTOEND_IND, 0, RPO_ACT_ENDTOEND_IND, 22},
    {"listener esid 00", 8, RELEASE_IND, 0, RPO_ACT_RETURN, 1},
    {"listener cd", 8, CHANGEDIRECT_IND, 0, RPO_ACT_CHANGEDIRECT_IND, 25},
    {"listener efid error", 8, CLOSEFILE_IND, 99, RPO_ACT_DISCONNECT_END, 1},
    {"release ok", 9, RELEASE_RQ, 0, RPO_ACT_RETURN, 1},
    {"release esid", 9, RELEASE_RQ, 12, RPO_ACT_STOP, 1},
    {"disconnect ok", 10, DISCONNECT_RQ, 0, RPO_ACT_RETURN, 1},
    {"eerp sent ok", 11, ENDTOEND_RQ, 0, RPO_ACT_RETURN, 3},
    {"eerp sent stop", 11, ENDTOEND_RQ, 97, RPO_ACT_STOP, 1},
    {"record sent ok", 12, SENDDATA_RQ, 0, RPO_ACT_RETURN, 6},
    {"record sent stop", 12, SENDDATA_RQ, 97, RPO_ACT_DISCONNECT_END, 13},
    {"record sent line failed", 12, SENDDATA_RQ, 8, RPO_ACT_DISCONNECT_END, 1},
    {"release in file ok", 13, RELEASE_RQ, 0, RPO_ACT_RETURN, 1},
    {"release in file end request", 13, RELEASE_RQ, 98, RPO_ACT_STOP, 1},
    {"efid sent ok", 14, CLOSEFILE_RQ, 0, RPO_ACT_RETURN, 3},
    {"efid sent error", 14, CLOSEFILE_RQ, 99, RPO_ACT_DISCONNECT_END, 1},
    {"release idle ok", 15, RELEASE_RQ, 0, RPO_ACT_RETURN, 1},
    {"disconnect in file ok", 16, DISCONNECT_RQ, 0, RPO_ACT_RETURN, 1},
    {"disconnect idle error", 17, DISCONNECT_RQ, 99, RPO_ACT_DISCONNECT_END, 1},
    {"call accepted ok", 18, CONNECT_IND, 0, RPO_ACT_GETBUF, 8},
    {"call accepted invalid ssid", 18, CONNECT_IND, 2, RPO_ACT_DISCONNECT_END, 1},
    {"call accepted esid", 18, CONNECT_IND, 12, RPO_ACT_ABORT_IND, 1},
    {"call accepted stop", 18, CONNECT_IND, 97, RPO_ACT_STOP, 1},
    {"sfid indicated accepted", 19, STARTFILE_IND, 0, RPO_ACT_GETBUF, 20},
    {"sfid indicated refused", 19, STARTFILE_IND, -1, RPO_ACT_GETBUF, 8},
    {"sfid indicated end request", 19, STARTFILE_IND, 98, RPO_ACT_ABORT_IND, 1},
    {"receiving data", 20, RECVDATA_IND, 0, RPO_ACT_RECVDATA_IND, 27},
    {"receiving efid", 20, CLOSEFILE_IND, 0, RPO_ACT_CLOSEFILE_IND, 26},
    {"receiving esid 00", 20, RELEASE_IND, 0, RPO_ACT_INV_ESID, 23},
    {"receiving abort", 20, ABORT_IND, 12, RPO_ACT_ABORT_IND, 1},
    {"receiving read failed", 20, STARTFILE_IND, 8, RPO_ACT_DISCONNECT_END, 1},
    {"receiving read error", 20, STARTFILE_IND, 99, RPO_ACT_ABORT_IND, 1},
    {"zrec indicated ok", 21, ZREC_IND, 0, RPO_ACT_GETBUF, 8},
    {"eerp indicated ok", 22, ENDTOEND_IND, 0, RPO_ACT_GETBUF, 8},
    {"esid in file", 23, RELEASE_IND, 0, RPO_ACT_DISCONNECT_IND, 24},
    {"line dropped", 24, RELEASE_IND, 0, RPO_ACT_DISCONNECT_END, 1},
    {"line dropped with error", 24, RELEASE_IND, 99, RPO_ACT_DISCONNECT_END, 1},
    {"cd indicated ok", 25, CHANGEDIRECT_IND, 0, RPO_ACT_RETURN, 3},
    {"cd indicated abort reason", 25, CHANGEDIRECT_IND, 5, RPO_ACT_DISCONNECT_END, 1},
    {"efid indicated ok", 26, CLOSEFILE_IND, 0, RPO_ACT_GETBUF, 8},
    {"efid indicated record length", 26, CLOSEFILE_IND, 2, RPO_ACT_ABORT_IND, 1},
    {"data indicated ok", 27, RECVDATA_IND, 0, RPO_ACT_GETBUF, 20},
    {"data indicated esid", 27, RECVDATA_IND, 12, RPO_ACT_ABORT_IND, 1},
    {"check connected ok", 28, CHECK_CONN_RQ, 0, RPO_ACT_RELEASE, 29},
    {"check connect failed", 28, CHECK_CONN_RQ, 99, RPO_ACT_RETURN, 29},
    {"check released", 29, CHECK_CONN_RQ, 0, RPO_ACT_RETURN, 1},
};

// The result matters as much as the event. In state 5, an SFPA (0) opens the file in 6; -1 and the
// listed refusal reasons 6 and 13 go back to speaker 3; and 99 ends the session in 1. A refusal
// with reason 99 therefore needs its own code, RPO_RC_SFNA_99, or it would be taken for that
// error.
INSTANTIATE_TEST_SUITE_P(Table, RpoautoRow, ::testing::ValuesIn(kRows), zyn::test::NamedCase());

// Combinations the table does not foresee: the automaton answers 99 and
// the state is 1 again; the engine then ends the session with ESID 02.
const Row kUnforeseen[] = {
    {"sfna reason 07", 5, STARTFILE_RQ, 7, RPOAUTO_NO_ROW, 1},
    {"sfna reason 09", 5, STARTFILE_RQ, 9, RPOAUTO_NO_ROW, 1},
    {"data while idle", 1, SENDDATA_RQ, 0, RPOAUTO_NO_ROW, 1},
    {"start file while connecting", 2, STARTFILE_RQ, 0, RPOAUTO_NO_ROW, 1},
    {"cd as first command after cd", 7, CHANGEDIRECT_IND, 0, RPOAUTO_NO_ROW, 1},
    {"data before any sfid", 8, RECVDATA_IND, 0, RPOAUTO_NO_ROW, 1},
    {"efid while listening", 8, CLOSEFILE_IND, 0, RPOAUTO_NO_ROW, 1},
    {"sfid during a file", 20, STARTFILE_IND, 0, RPOAUTO_NO_ROW, 1},
    {"cd during a file", 20, CHANGEDIRECT_IND, 0, RPOAUTO_NO_ROW, 1},
    {"eerp during a file", 20, ENDTOEND_IND, 0, RPOAUTO_NO_ROW, 1},
    {"zrec during a file", 20, ZREC_IND, 0, RPOAUTO_NO_ROW, 1},
    {"data indicated with abort reason", 27, RECVDATA_IND, 5, RPOAUTO_NO_ROW, 1},
    {"record sent with abort reason", 12, SENDDATA_RQ, 5, RPOAUTO_NO_ROW, 1},
    {"release request while receiving", 20, RELEASE_RQ, 0, RPOAUTO_NO_ROW, 1},
    {"unknown event", 3, 25, 0, RPOAUTO_NO_ROW, 1},
    {"event zero", 3, 0, 0, RPOAUTO_NO_ROW, 1},
};

// These rows use the same fixture and test body as the foreseen ones; only the expected answer
// differs. Whatever state they start from, 20 or 27 included, they must land in 1. Event 0
// deserves its place because it also marks the table's end row: a search must not take that row
// for a match.
INSTANTIATE_TEST_SUITE_P(Unforeseen, RpoautoRow, ::testing::ValuesIn(kUnforeseen), zyn::test::NamedCase());

// Checks the table's shape rather than its behaviour: all codes within range, a fixed number of
// rows and no duplicate keys. Whoever adds or removes a row has to adjust the count here as well.
TEST(Rpoauto, TableHasItsRowsAndEndRow) {
  size_t n = 0;
  std::set<std::vector<int32_t>> keys;
  // The end row is recognised by event 0 alone, so an ordinary row must never carry that event, or
  // the rows behind it would be cut off.
  for (const RPOAUTO_ROW *r = rpoauto_table; r->event != 0; ++r, ++n) {
    EXPECT_GE(r->state, 1);
    EXPECT_LE(r->state, RPO_ST_CHECK_RELEASED);
    EXPECT_GE(r->event, CONNECT_RQ);
    EXPECT_LE(r->event, CHECK_CONN_RQ);
    EXPECT_GE(r->next, 1);
    EXPECT_LE(r->next, RPO_ST_CHECK_RELEASED);
    // State, event and result together form the key; action and next state are left out on
    // purpose. Two rows that agree in the key but not in the outcome would thus collapse into one
    // entry, giving 164 keys for 165 rows.
    keys.insert({r->state, r->event, r->result});
  }
  // 165 rows and the end row: 166 static rows.
  EXPECT_EQ(n, 165u);
  EXPECT_EQ(keys.size(), n) << "no key appears twice";
}

// Complements the hand-written rows: those compare the table with the design, while this one takes
// the table as given and shows that the lookup reaches each entry. A row hidden behind another
// with the same key would fail here if the two differ in action or next state.
TEST(Rpoauto, EveryRowIsFoundByItsKey) {
  for (const RPOAUTO_ROW *r = rpoauto_table; r->event != 0; ++r) {
    // Each lookup leaves the automaton in the previous row's next state, so the starting state has
    // to be set again for every row.
    rpoautoSetState(r->state);
    EXPECT_EQ(rpoauto(r->event, r->result), r->action) << r->state << "/" << r->event << "/" << r->result;
    EXPECT_EQ(rpoautoGetState(), r->next);
  }
  // This test has no fixture to clean up after it, so it restores the idle state itself.
  rpoautoSetState(RPO_ST_IDLE);
}

TEST(Rpoauto, StateOutsideTheTableBecomesIdle) {
  // One value below the first state and one at the slot limit: both are replaced by idle instead
  // of being stored, so that the next lookup starts from a state for which the table has rows.
  rpoautoSetState(0);
  EXPECT_EQ(rpoautoGetState(), RPO_ST_IDLE);
  rpoautoSetState(RPO_STATE_SLOTS);
  EXPECT_EQ(rpoautoGetState(), RPO_ST_IDLE);
}

// A whole session, step by step: each (event, result) the engine would
// feed, with the action and state that must follow.
struct Walk {
  std::string name;
  // Each step must hold exactly four numbers, since the test reads them by index without checking
  // the length. The last one is the state after the step and so also the starting state of the
  // next.
  std::vector<std::vector<int32_t>> steps;  // event, result, action, state after
};

void PrintTo(const Walk &w, std::ostream *os) { *os << w.name; }

// No teardown is needed here, because a walk sets idle at its start and must have returned to it
// by its end.
class RpoautoWalk : public ::testing::TestWithParam<Walk> {};

TEST_P(RpoautoWalk, EndsIdle) {
  // The state is set only this once. From here on every step starts where the one before it ended,
  // which is what the single-row tests cannot show.
  rpoautoSetState(RPO_ST_IDLE);
  int i = 0;
  for (const auto &s : GetParam().steps) {
    // A mismatch does not stop the walk, so one wrong transition can make later steps fail too.
    // The lowest step number in the output is the one to look at first.
    EXPECT_EQ(rpoauto(s[0], s[1]), s[2]) << "step " << i;
    EXPECT_EQ(rpoautoGetState(), s[3]) << "step " << i;
    ++i;
  }
  EXPECT_EQ(rpoautoGetState(), RPO_ST_IDLE);
}

// Most events come in pairs, the request and then its result. Longer runs of one event have a
// reason: after the turn is given away, STARTFILE_IND comes three times, first taken by state 7
// and repeated (8), then started (19), then refused with -1 (back to 8). An ESID 00 during a file
// likewise passes through 23 and 24 before idle, as the invalid ESID is handled and the line
// dropped.
const Walk kWalks[] = {
    {"sender one file and release",
     {{CONNECT_RQ, 0, RPO_ACT_CONNECT, 2},
      {CONNECT_RQ, 0, RPO_ACT_RETURN, 3},
      {STARTFILE_RQ, 0, RPO_ACT_STARTFILE, 5},
      {STARTFILE_RQ, 0, RPO_ACT_RETURN, 6},
      {SENDDATA_RQ, 0, RPO_ACT_SENDDATA, 12},
      {SENDDATA_RQ, 0, RPO_ACT_RETURN, 6},
      {CLOSEFILE_RQ, 0, RPO_ACT_CLOSEFILE, 14},
      {CLOSEFILE_RQ, 0, RPO_ACT_RETURN, 3},
      {ENDTOEND_RQ, 0, RPO_ACT_ENDTOEND, 11},
      {ENDTOEND_RQ, 0, RPO_ACT_RETURN, 3},
      {RELEASE_RQ, 0, RPO_ACT_RELEASE, 9},
      {RELEASE_RQ, 0, RPO_ACT_RETURN, 1}}},
    {"listener one file then the turn then release",
     {{CONNECT_IND, 0, RPO_ACT_CONNECT_IND, 18},
      {CONNECT_IND, 0, RPO_ACT_GETBUF, 8},
      {STARTFILE_IND, 0, RPO_ACT_STARTFILE_IND, 19},
      {STARTFILE_IND, 0, RPO_ACT_GETBUF, 20},
      {RECVDATA_IND, 0, RPO_ACT_RECVDATA_IND, 27},
      {RECVDATA_IND, 0, RPO_ACT_GETBUF, 20},
      {CLOSEFILE_IND, 0, RPO_ACT_CLOSEFILE_IND, 26},
      {CLOSEFILE_IND, 0, RPO_ACT_GETBUF, 8},
      {ENDTOEND_IND, 0, RPO_ACT_ENDTOEND_IND, 22},
      {ENDTOEND_IND, 0, RPO_ACT_GETBUF, 8},
      {CHANGEDIRECT_IND, 0, RPO_ACT_CHANGEDIRECT_IND, 25},
      {CHANGEDIRECT_IND, 0, RPO_ACT_RETURN, 3},
      {RELEASE_RQ, 0, RPO_ACT_RELEASE, 9},
      {RELEASE_RQ, 0, RPO_ACT_RETURN, 1}}},
    {"sender gives the turn and the partner ends",
     {{CONNECT_RQ, 0, RPO_ACT_CONNECT, 2},
      {CONNECT_RQ, 0, RPO_ACT_RETURN, 3},
      {CHANGEDIRECT_RQ, 0, RPO_ACT_CHANGEDIRECT, 7},
      {STARTFILE_IND, 0, RPO_ACT_AGAIN, 8},
      {STARTFILE_IND, 0, RPO_ACT_STARTFILE_IND, 19},
      {STARTFILE_IND, -1, RPO_ACT_GETBUF, 8},
      {RELEASE_IND, 0, RPO_ACT_RETURN, 1}}},
    {"esid 00 during a file",
     {{CONNECT_IND, 0, RPO_ACT_CONNECT_IND, 18},
      {CONNECT_IND, 0, RPO_ACT_GETBUF, 8},
      {STARTFILE_IND, 0, RPO_ACT_STARTFILE_IND, 19},
      {STARTFILE_IND, 0, RPO_ACT_GETBUF, 20},
      {RELEASE_IND, 0, RPO_ACT_INV_ESID, 23},
      {RELEASE_IND, 0, RPO_ACT_DISCONNECT_IND, 24},
      {RELEASE_IND, 0, RPO_ACT_DISCONNECT_END, 1}}},
    {"check connection",
     {{CHECK_CONN_RQ, 0, RPO_ACT_CHECK_CONN, 28},
      {CHECK_CONN_RQ, 0, RPO_ACT_RELEASE, 29},
      {CHECK_CONN_RQ, 0, RPO_ACT_RETURN, 1}}},
};

// The walks cover both roles, the handing over of the turn, a session broken off inside a file and
// the connection check. The check takes three steps, 28, 29 and 1, because the release that
// follows a good connect is fed back under the same CHECK_CONN_RQ event and not as a RELEASE_RQ.
INSTANTIATE_TEST_SUITE_P(Sessions, RpoautoWalk, ::testing::ValuesIn(kWalks), zyn::test::NamedCase());

}  // namespace
