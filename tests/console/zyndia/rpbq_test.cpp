// The receiver queue of the send dialog on streams: a request started from
// SND or SNDAP, receivers added from the receiver mask, a station refused
// the second time, a receiver deleted by the SID of its SNDDL line (also
// one with a UID) with its values back in the send values, and the free.
#include "console/zyndia/rpbq.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "console/lpbmsg.h"
#include "console/zyndia/libaut.h"
#include "console/zyndia/lpbsfl.h"
#include "tests/console/zyndia/stream.h"
#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"

namespace {

using zyn::test::Stream;

class Queue : public zyn::test::EnvTest {
 protected:
  void SetUp() override {
    EnvTest::SetUp();
    const std::string dir = tmp_.dir("system");
    write_env("SYSTEM = '" + dir + "'\nLANGUAGE = E\n");
    for (const char* cat : {"rmEUDIF.msg", "rmEUTILS.msg"})
      zyn::test::write_file(dir + "/" + cat,
                            zyn::test::read_file(std::string(ZYN_SOURCE_DIR) + "/data/msg/" + cat));
    aut_fatal = 0;
    ASSERT_EQ(rpbqfr("SND"), 0);
    *rpbq_sndvals() = SNDVALS{};
    message().text[0] = '\0';
  }
  void TearDown() override {
    (void)rpbqfr("SND");  // always 0 for SND
    aut_fatal = 0;
    EnvTest::TearDown();
  }
  static LPMSGTEXT& message() { return *lpbmsg_buffer(); }
  static std::string text() { return message().text; }

  // The receiver mask with a station (and user) typed in.
  static int add(const std::string& sid, const std::string& uid = "", const std::string& dsnnew = "") {
    Stream s(10, {{2, sid}, {3, uid}, {4, dsnnew}, {5, "ASCI"}});
    return rpbqap("SND", s.vs);
  }
  // The stations of the queue in chain order, checked in both directions.
  static std::vector<std::string> stations() {
    std::vector<std::string> out;
    const RPBQRCV* prev = nullptr;
    for (const RPBQRCV* r = rpbq_request() != nullptr ? rpbq_request()->first : nullptr; r != nullptr; r = r->next) {
      EXPECT_EQ(r->previous, prev);
      out.push_back(r->sid);
      prev = r;
    }
    EXPECT_EQ(rpbq_last(), prev);
    return out;
  }
  // A SNDDL page whose line row shows sid; the row is selected.
  static int delete_line(int row, const std::string& sid) {
    Stream list(1 + 7 * 15 + 1, {{7 * (row - 1) + 3, sid}});
    dia_selected_row = static_cast<int16_t>(row);
    return rpbqde("SND", list.vs);
  }
  // SND with the file and its first receiver.
  static void start_snd(const std::string& sid) {
    Stream snd(12, {{1, sid}, {2, "anna"}, {3, "/data/out.txt"}, {4, "D"}, {9, "OUT.TXT"}, {10, "Y"}});
    ASSERT_EQ(rpbqap("SND", snd.vs), 0);
  }
};

TEST_F(Queue, SndStartsTheRequestWithTheSendValuesOfSndap) {
  std::strcpy(rpbq_sndvals()->format, "T");
  std::strcpy(rpbq_sndvals()->codeout, "EBCD");
  start_snd("P1");
  const RPBQSND* q = rpbq_request();
  ASSERT_NE(q, nullptr);
  EXPECT_STREQ(q->dsn, "/data/out.txt");
  EXPECT_STREQ(q->disp, "D");
  EXPECT_STREQ(q->format, "T");
  ASSERT_NE(q->first, nullptr);
  EXPECT_STREQ(q->first->uid, "anna");
  EXPECT_STREQ(q->first->dsnnew, "OUT.TXT");
  EXPECT_STREQ(q->first->tstamp, "Y");
  EXPECT_STREQ(q->first->codeout, "EBCD");
  EXPECT_EQ(text(), "");  // a start says nothing
}

TEST_F(Queue, AReceiverIsAddedOnceAndTheSecondTimeRefused) {
  start_snd("P1");
  ASSERT_EQ(add("P2", "bob"), 0);
  EXPECT_EQ(text(), "Receiver P2 bob was added to the send request.");
  ASSERT_EQ(add("P2", "carl", "OTHER"), 0);  // other values, the same station
  EXPECT_EQ(text(), "Station P2 is a receiver of this send request already; it was not added again.");
  ASSERT_EQ(add("P1"), 0);  // the first receiver counts too
  EXPECT_EQ(stations(), (std::vector<std::string>{"P1", "P2"}));
  EXPECT_EQ(aut_fatal, 0);
}

TEST_F(Queue, SndapWithReceiversStartsOverWithOne) {
  start_snd("P1");
  ASSERT_EQ(add("P2"), 0);
  std::strcpy(rpbq_sndvals()->sid, "P9");
  Stream sndap(7, {{1, "F"}, {3, "ASCI"}});
  ASSERT_EQ(rpbqap("SNDAP", sndap.vs), 0);
  EXPECT_EQ(stations(), (std::vector<std::string>{"P9"}));
  EXPECT_STREQ(rpbq_request()->format, "F");
  EXPECT_STREQ(rpbq_request()->first->codeout, "ASCI");
}

// Deleting each of three receivers keeps the other two in order.
struct DeleteCase {
  const char* name;
  const char* sid;
  std::vector<std::string> left;
};
class QueueDelete : public Queue, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(QueueDelete, TheLineSidGoesAndItsValuesComeBack) {
  start_snd("P1");
  ASSERT_EQ(add("P2", "bob", "B.TXT"), 0);  // a UID does not keep it from being deleted
  ASSERT_EQ(add("P3"), 0);
  ASSERT_EQ(delete_line(2, GetParam().sid), 0);
  EXPECT_EQ(stations(), GetParam().left);
  EXPECT_EQ(text().rfind(std::string("Receiver ") + GetParam().sid, 0), 0u) << text();
  EXPECT_NE(text().find("was removed"), std::string::npos) << text();
  EXPECT_STREQ(rpbq_sndvals()->sid, GetParam().sid);
  EXPECT_STREQ(rpbq_sndvals()->dsn, "/data/out.txt");  // the request's values as well
}

const DeleteCase kDeletes[] = {
    {"first", "P1", {"P2", "P3"}},
    {"middle_with_a_uid", "P2", {"P1", "P3"}},
    {"last", "P3", {"P1", "P2"}},
};
INSTANTIATE_TEST_SUITE_P(Receivers, QueueDelete, ::testing::ValuesIn(kDeletes), zyn::test::NamedCase());

TEST_F(Queue, TheMiddleReceiverWithItsUidKeepsItsValues) {
  start_snd("P1");
  ASSERT_EQ(add("P2", "bob", "B.TXT"), 0);
  ASSERT_EQ(delete_line(1, "P2"), 0);
  EXPECT_STREQ(rpbq_sndvals()->uid, "bob");
  EXPECT_STREQ(rpbq_sndvals()->dsnnew, "B.TXT");
  EXPECT_STREQ(rpbq_sndvals()->codeout, "ASCI");
}

TEST_F(Queue, DeletingTheOnlyReceiverLeavesARequestWithoutOne) {
  start_snd("P1");
  ASSERT_EQ(delete_line(1, "P1"), 0);
  ASSERT_NE(rpbq_request(), nullptr);
  EXPECT_EQ(rpbq_request()->first, nullptr);
  EXPECT_EQ(rpbq_last(), nullptr);
  ASSERT_EQ(add("P4"), 0);  // the next one becomes the first
  EXPECT_EQ(stations(), (std::vector<std::string>{"P4"}));
}

TEST_F(Queue, AnUnknownLineOrNoRequestChangesNothingAndSaysNothing) {
  ASSERT_EQ(delete_line(1, "P1"), 0);
  EXPECT_EQ(rpbq_request(), nullptr);
  start_snd("P1");
  ASSERT_EQ(delete_line(1, "P7"), 0);
  EXPECT_EQ(stations(), (std::vector<std::string>{"P1"}));
  EXPECT_EQ(text(), "");
}

TEST_F(Queue, FreeEmptiesTheQueue) {
  start_snd("P1");
  ASSERT_EQ(add("P2"), 0);
  ASSERT_EQ(rpbqfr("SND"), 0);
  EXPECT_EQ(rpbq_request(), nullptr);
  EXPECT_EQ(rpbq_last(), nullptr);
  ASSERT_EQ(rpbqfr("SND"), 0);  // without a request nothing happens
}

TEST_F(Queue, AnotherParameterIsRefusedWithTheFatalFlag) {
  Stream s(10);
  EXPECT_EQ(rpbqap("SNDX", s.vs), 99);
  EXPECT_EQ(text(), "rpbq: invalid option: |SNDX|\n");
  EXPECT_EQ(aut_fatal, 1);
  aut_fatal = 0;
  EXPECT_EQ(rpbqde("SNDAP", s.vs), 99);
  EXPECT_EQ(rpbqfr(""), 99);
  EXPECT_EQ(aut_fatal, 1);
}

TEST_F(Queue, AStreamThatCannotBeReadFailsTheAdd) {
  start_snd("P1");
  Stream small(3, {{2, "P2"}});  // no field 4 and on
  EXPECT_EQ(rpbqap("SND", small.vs), 99);
  EXPECT_EQ(stations(), (std::vector<std::string>{"P1"}));
}

}  // namespace
