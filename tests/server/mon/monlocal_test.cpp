// Local send jobs: a send job to the local station becomes an incoming file
// of this station with its command; an end-to-end response to the local
// station becomes the received response and ends; a failed insert leaves
// nothing behind and holds the send job.
#include "server/mon/monlocal.h"

#include <string>
#include <vector>

#include "core/db/rpdsql.h"
#include "core/tables/tabfw.h"
#include "server/mon/monsend.h"
#include "tests/server/mon/sendroad_fixture.h"

namespace {

using namespace zyn::sendroadtest;

// Send job 500 of entry 499 to the local station (infotype, size in KB).
void local_job(const char *infotype, int32_t size_kb) {
  // The rows are built from the entry downwards: entry 499 with its recipient, then command 500
  // with its send job row, and last the link between them. The size is given in KB, and the
  // incoming file must later show it in bytes.
  add_entry(499, {{"bob", "LOCAL1"}}, 50, size_kb, infotype);
  KTelem kt{};
  ASSERT_EQ(getKTelemByCn(499, &kt), 0);
  std::strcpy(kt.STATUS, "pn");
  ASSERT_EQ(updKTStatus(&kt), 0);
  // The schedule time is one second later than the DTAVAIL set below, so a test can tell which of
  // the two was copied into a field.
  add_kt(500, "SK", "an", 50, "2026/03/02 09:30:00");
  SKelem sk = sk_row(500, 499, "LOCAL1");
  set(sk.DTAVAIL, "2026/03/02 09:29:59");
  ASSERT_EQ(insSKelem(&sk), 0);
  // This ties the recipient to the send job; without CNSK = 500 the tests could not find the
  // recipient's row by getETelemByCnsk(500).
  ASSERT_EQ(zyn::sql::exec("UPDATE ET SET CNSK = 500, SIDNEIGHB = 'LOCAL1' WHERE CNSE = 499"), 0);
}

// The IE rows of send job cnsk (-1: every row).
std::vector<IEelem> incoming_of(int32_t cnsk) {
  // The first row is read into head on the stack and the others hang behind it. Rows are copied
  // before the list is freed, so the copies' next pointers must not be followed. A read that fails
  // gives an empty vector, just like a table without matching rows.
  std::vector<IEelem> v;
  IEelem head{};
  if (getIEelemList(&head) != 0) return v;
  for (const IEelem *i = &head; i != nullptr; i = i->next)
    if (cnsk < 0 || i->CNSK == cnsk) v.push_back(*i);
  zyn::tabfw::free_list(&head);
  return v;
}

// Follows the number of the new incoming file through the tables: IE.CNSK leads back to the send
// job, KT holds the command under the new number, and ET.CNIE links the recipient to it.
TEST_F(SendRoad, LocalSendJobBecomesAnIncomingFile) {
  in_db([] {
    local_job("D", 3);
    ASSERT_EQ(rpmsnd("send_local", "500"), 0);
    const std::vector<IEelem> ie = incoming_of(500);
    ASSERT_EQ(ie.size(), 1U);
    EXPECT_STREQ(ie[0].SIDNEIGHB, "LOCAL1");
    EXPECT_STREQ(ie[0].VDSN, "PAYROLL");
    EXPECT_STREQ(ie[0].DTAVAIL, "2026/03/02 09:29:59");
    EXPECT_STRNE(ie[0].DTRECEIVED, "");
    EXPECT_STREQ(ie[0].UIDSENDER, "alice");
    EXPECT_STREQ(ie[0].SIDSENDER, "LOCAL1");
    EXPECT_STREQ(ie[0].INFOTYPE, "D");
    // 3 KB from the entry times 1024 gives 3072 bytes; the send job's own counter must show the
    // same amount further down.
    EXPECT_EQ(ie[0].CNTBYTE, 3072);
    const KTelem kt = kt_of(ie[0].CN);
    EXPECT_STREQ(kt.CMDTYPE, "IE");
    EXPECT_STREQ(kt.STATUS, "qn");
    EXPECT_EQ(kt.PRIORITY, 49) << "IEPRIO - 1";
    EXPECT_STREQ(kt.DTSCHEDULE, "2026/03/02 09:30:00") << "scheduled as the send job";
    ETelem et{};
    ASSERT_EQ(getETelemByCnsk(500, &et), 0);
    EXPECT_EQ(et.CNIE, ie[0].CN);
    SKelem sk{};
    ASSERT_EQ(getSKelemByCn(500, &sk), 0);
    EXPECT_EQ(sk.CNTBYTE, 3072);
    EXPECT_STREQ(kt_of(500).STATUS, "pn") << "waits for its end-to-end response";
  });
  EXPECT_EQ(trace_count("rpxlog: msg '<LOC_SEND        >Send job 500: file PAYROLL of LOCAL1 handed to LOCAL1 locally (format F)."), 1);
  EXPECT_EQ(trace_count("created for SK 500."), 1);
}

// The entry has the same 3 KB as in the file test, so the 0 comes from infotype M and not from a
// missing size.
TEST_F(SendRoad, LocalMessageCountsNoBytes) {
  in_db([] {
    local_job("M", 3);
    ASSERT_EQ(rpmsnd("send_local", "500"), 0);
    const std::vector<IEelem> ie = incoming_of(500);
    ASSERT_EQ(ie.size(), 1U);
    EXPECT_STREQ(ie[0].INFOTYPE, "M");
    EXPECT_EQ(ie[0].CNTBYTE, 0);
  });
}

TEST_F(SendRoad, FailedInsertLeavesNothingAndHoldsTheSendJob) {
  in_db([] {
    local_job("D", 3);
    // Drawing a number tells which one comes next: if rpddcn gives 1000, the command row is put at
    // 1001. The insert of the incoming file's command then meets an existing number and fails
    // after its IE row was made. A further number drawn by send_local before that point would
    // shift the collision and break this setup.
    int32_t next = 0;
    ASSERT_EQ(rpddcn(&next), 0);
    add_kt(next + 1, "LM", "qn");  // the number the incoming file's command will get
    EXPECT_EQ(rpmsnd("send_local", "500"), 99);
    EXPECT_TRUE(incoming_of(500).empty()) << "the incoming file was rolled back";
    ETelem et{};
    ASSERT_EQ(getETelemByCnsk(500, &et), 0);
    EXPECT_EQ(et.CNIE, 0) << "and the recipient's link to it";
    // The hold has to outlast the rollback of the incoming file, so the two cannot be undone
    // together.
    EXPECT_STREQ(kt_of(500).STATUS, "hn");
  });
  EXPECT_EQ(trace_count("rpmsnd: insKTelem failed with"), 1);
}

TEST_F(SendRoad, LocalResponseBecomesTheReceivedResponseAndEnds) {
  in_db([] {
    // The response has priority 50 and the received one must get 30, so a priority merely copied
    // from the send side would be noticed.
    add_kt(600, "QS", "an", 50);
    QSelem qs{};
    qs.CN = 600;
    qs.CNIE = 590;
    set(qs.SIDORIG, "LOCAL1");
    set(qs.SIDDEST, "LOCAL1");
    set(qs.SIDNEIGHB, "LOCAL1");
    set(qs.VDSN, "PAYROLL");
    set(qs.DTAVAIL, "2026/03/02 09:29:59");
    ASSERT_EQ(insQSelem(&qs), 0);
    ASSERT_EQ(rpmsnd("send_local", "600"), 0);
    QEelem head{};
    ASSERT_EQ(getQEelemList(&head), 0);
    // The first row lies in head itself, so a null next means exactly one row and also that there
    // is no list to free.
    ASSERT_EQ(head.next, nullptr) << "exactly one received response";
    EXPECT_EQ(head.CNQS, 600);
    EXPECT_STREQ(head.SIDORIG, "LOCAL1");
    EXPECT_STREQ(head.SIDDEST, "LOCAL1");
    EXPECT_STREQ(head.SIDNEIGHB, "LOCAL1");
    EXPECT_STREQ(head.VDSN, "PAYROLL");
    EXPECT_STREQ(head.DTAVAIL, "2026/03/02 09:29:59");
    const KTelem kt = kt_of(head.CN);
    EXPECT_STREQ(kt.CMDTYPE, "QE");
    EXPECT_STREQ(kt.STATUS, "qn");
    EXPECT_EQ(kt.PRIORITY, 30) << "QEPRIO";
    EXPECT_EQ(pushed(), std::vector<std::string>{"end_cmd 50 600"}) << "the response is ended";
  });
  EXPECT_EQ(trace_count("rpxlog: msg '<LOC_RCVEERP     >End-to-end response for PAYROLL from LOCAL1 to LOCAL1 received locally."), 1);
}

// add_entry makes a command of type SE, which is neither a send job nor a response. The refusal
// must leave the whole IE table empty, hence the -1.
TEST_F(SendRoad, OtherCommandTypesAreRefused) {
  in_db([] {
    add_entry(700, {{"bob", "LOCAL1"}});
    EXPECT_EQ(rpmsnd("send_local", "700"), 99);
    EXPECT_STREQ(kt_of(700).STATUS, "hn") << "held, not left in a";
    EXPECT_TRUE(incoming_of(-1).empty());
  });
  EXPECT_EQ(trace_count("rpmsnd, send_local: invalid value SE for KT.CMDTYPE."), 1);
}

}  // namespace
