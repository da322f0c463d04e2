// Call interface: the files this station received (the recipient-ordered
// list and its merging walks, the incoming-file list of both builders, the
// walk with response, error and latest changes, one entry from its rows or
// its history row, release and delete through the RECV command).
//
// The fixture: a send entry made by the SEND command whose file came back
// as incoming file 5200 (no file description of its
// own); incoming file 5000 delivered to alice (6000) and bob (6001) with an
// end-to-end response 8000 held; incoming file 5100 passed on (send job
// 7100), not completed, with its last error; the history row of a removed
// incoming file 5400.  The command rows are written in ascending order but
// for the one of 5200, which comes last.
#include <string>
#include <vector>

#include "core/cmd/cal_rcvlist.h"
#include "core/cmd/zyncal.h"
#include "send_fixture.h"
#include "tests/support/case_name.h"

namespace {

using namespace zyn::sendtest;

// Builds one set of rows for received files and reads it back through each of the call interface's
// walks, comparing every element with a table of expected values. The add_ helpers write single
// rows, make_fixture ties them together by command number, and expect compares one element with
// its Want. The recipient-ordered list has one element per recipient row, while the incoming-file
// list has one per file. The walks are paged by passing back the last number received, and 0
// starts them anew. The last test leaves reading aside and changes deliveries through
// zynSetRcvEntry.
const std::string kLongMessage = std::string(250, 'm') + "TAIL-CUT-OFF" + std::string(40, 'x');

// Writes one command row. The record starts zeroed and strncpy copies at most size - 1 bytes, so
// each of these fields keeps its closing NUL. The optional done and hold times stay empty unless
// given, and the walks derive their latest-change times from them.
void add_command(int32_t cn, const char *type, const char *status, const char *created, const char *done = "",
                 const char *hold = "") {
  KTelem kt{};
  kt.CN = cn;
  std::strncpy(kt.CMDTYPE, type, sizeof kt.CMDTYPE - 1);
  std::strncpy(kt.STATUS, status, sizeof kt.STATUS - 1);
  kt.PRIORITY = 50;
  std::strncpy(kt.DTCREATED, created, sizeof kt.DTCREATED - 1);
  std::strncpy(kt.DTDONE, done, sizeof kt.DTDONE - 1);
  std::strncpy(kt.DTHOLD, hold, sizeof kt.DTHOLD - 1);
  std::strcpy(kt.DTSCHEDULE, "2024/03/01 07:00:00");
  // Only 5000 is serial, so the flag seen in its element must come from its own command row.
  kt.FLAGSERIAL = cn == 5000 ? 1 : 0;
  // A failed ASSERT leaves only this helper, not the test; the number in the message tells which
  // row was missing.
  ASSERT_EQ(insKTelem(&kt), 0) << cn;
}

// Writes one incoming file. The available and received times are the same for all files and match
// kAvail and kRecv, so a change here has to be made there too.
void add_incoming(int32_t cn, const char *neighb, const char *vdsn, const char *sender, int32_t cnsk, int32_t records,
                  int64_t bytes, int32_t att) {
  IEelem ie{};
  ie.CN = cn;
  std::strcpy(ie.SIDNEIGHB, neighb);
  ie.CNSK = cnsk;
  std::strcpy(ie.VDSN, vdsn);
  std::strcpy(ie.DTAVAIL, "2024/03/01 06:00:00");
  // The elements return this time in dt_begsend, which is where expect looks for Want's received.
  std::strcpy(ie.DTRECEIVED, "2024/03/01 06:30:00");
  std::strcpy(ie.UIDSENDER, "SENDER");
  std::strcpy(ie.CIDSENDER, " ");
  std::strcpy(ie.SIDSENDER, sender);
  std::strcpy(ie.INFOTYPE, "F");
  ie.CNTRECORD = records;
  ie.CNTBYTE = bytes;
  ie.CNTSENDATT = att;
  ASSERT_EQ(insIEelem(&ie), 0) << cn;
}

// Writes one recipient row, the link between the other tables: cnie names the incoming file, cniz
// the delivery, cnse the send entry and cnsk the send job. A 0 means there is none.
void add_recipient(const char *uid, const char *dest, int32_t cnse, int32_t cnie, int32_t cnsk, int32_t cniz,
                   const char *vdsn, const char *status, int16_t tstamp) {
  ETelem et{};
  std::strcpy(et.UID, uid);
  std::strcpy(et.CID, " ");
  std::strcpy(et.SIDDEST, dest);
  et.CNSE = cnse;
  et.CNIE = cnie;
  et.CNSK = cnsk;
  et.CNIZ = cniz;
  std::strcpy(et.VDSN, vdsn);
  std::strcpy(et.CODE, "A");
  et.FLAGTSTAMP = tstamp;
  // The two flags are the reverse of those in add_description (compression 1, encryption 0), so an
  // element shows which of the two rows was applied last.
  et.FLAGCOMP = 0;
  et.FLAGCRYP = 1;
  std::strcpy(et.SIDNEIGHB, "PART1");
  std::strcpy(et.STATUSET, status);
  ASSERT_EQ(insETelem(&et), 0) << cnie;
}

// Writes the file description under the incoming file's own number. Files 5000 and 5100 get one;
// 5200 does not, so its format has to come from elsewhere or stay empty.
void add_description(int32_t cn, const char *dsn, const char *recfm, int32_t maxrecl) {
  VDelem vd{};
  vd.CN = cn;
  std::strcpy(vd.DSNLOCAL, dsn);
  std::strcpy(vd.RECFM, recfm);
  vd.MAXRECL = maxrecl;
  vd.APPROXSIZE = 4883;
  std::strcpy(vd.DISP, "K");
  vd.FLAGCOMPR = 1;
  vd.FLAGENCR = 0;
  std::strcpy(vd.CODE, "E");
  std::strcpy(vd.STATUSDSN, "o");
  std::strcpy(vd.CODETRANS, "N");
  std::strcpy(vd.CODETABLE, "/tab/ebcdic");
  std::strcpy(vd.VFTYP, "T");
  ASSERT_EQ(insVDelem(&vd), 0) << cn;
}

// Writes one delivery: cn is its own command number, cnie the incoming file it belongs to and uid
// its owner, whom the RECV command checks.
void add_delivery(int32_t cn, int32_t cnie, const char *uid, int32_t cnre, const char *dsn, const char *job) {
  IZelem iz{};
  iz.CN = cn;
  iz.CNIE = cnie;
  std::strcpy(iz.UID, uid);
  std::strcpy(iz.CID, " ");
  iz.CNRE = cnre;
  std::strcpy(iz.DSNLOCAL, dsn);
  std::strcpy(iz.BATCHJOBID, job);
  ASSERT_EQ(insIZelem(&iz), 0) << cn;
}

// The fixture above; the send entry's command number.
int32_t make_fixture(const std::string &file) {
  Reply r;
  // EXPECT is used in this function because ASSERT needs a void return type.
  EXPECT_EQ(run("SEND /CREATE DSN=\"" + file + "\" (SID=PART1)", r), 0) << r.text();
  // Taken right after the SEND, before another command can replace the last number.
  const int32_t cnse = zyncmd_last_cn;
  EXPECT_GT(cnse, 0);
  // Points the send entry's recipient row at incoming file 5200, which is all that links the two.
  EXPECT_EQ(zyn::sql::exec("UPDATE ET SET CNIE = 5200 WHERE CNSE = ?", zyn::sql::in(cnse)), 0);

  // 5000000000 bytes do not fit into 32 bits, so a count cut short on its way to the element would
  // show.
  add_incoming(5000, "PART1", "PAYROLL", "PART1", 0, 10, 5000000000LL, 1);
  add_incoming(5100, "PART2", "ORDERS", "PART2", 7100, 2, 300, 0);
  add_incoming(5200, "LOCAL1", "OUT.DAT", "LOCAL1", 0, 1, 5000, 1);
  add_command(5000, "IE", "en", "2024/03/01 06:30:00", "2024/03/01 06:40:00");
  add_command(5100, "IE", "pn", "2024/03/01 06:31:00");
  add_command(6000, "IZ", "en", "2024/03/01 06:35:00", "2024/03/01 06:36:00");
  // Created a minute before 6000 although its number is higher, which matters once the rows are
  // read by type and time.
  add_command(6001, "IZ", "hn", "2024/03/01 06:34:00", "", "2024/03/01 06:50:00");
  add_command(8000, "QS", "hn", "2024/03/01 06:41:00", "", "2024/03/01 09:00:00");
  add_command(5200, "IE", "en", "2024/03/01 06:32:00", "2024/03/01 06:33:00");  // out of order
  add_recipient("alice", "LOCAL1", 0, 5000, 0, 6000, "PAYROLL", "en", 1);
  add_recipient("bob", "LOCAL1", 0, 5000, 0, 6001, "PAYROLL", "qn", 0);
  add_recipient(" ", "PART1", 0, 5100, 7100, 0, "ORDERS", "qn", 0);
  add_description(5000, "<zyntmp>r5000.dat", "F", 80);
  // The prefix is replaced by the temporary directory in the incoming-file list, while
  // zynGetRcvEntry hands the name out as it is stored.
  add_description(5100, "<zyntmp>r5100.dat", "V", 512);
  add_delivery(6000, 5000, "alice", 300, "/home/alice/payroll.dat", "JOB6000");
  add_delivery(6001, 5000, "bob", 301, "/home/bob/payroll.dat", "");
  QSelem qs{};
  qs.CN = 8000;
  // The response is tied to the file by this number alone; its status and times are in command row
  // 8000.
  qs.CNIE = 5000;
  std::strcpy(qs.SIDORIG, "LOCAL1");
  std::strcpy(qs.SIDDEST, "PART1");
  std::strcpy(qs.VDSN, "PAYROLL");
  EXPECT_EQ(insQSelem(&qs), 0);
  FKelem fk{};
  fk.CN = 5100;
  fk.ERR = 4711;
  fk.ERRNO = 2;
  fk.ERRTYPE = 3;
  // The message has 250 + 12 + 40 = 302 characters, so this copy needs 303 bytes in ERRMSG.
  std::strcpy(fk.ERRMSG, kLongMessage.c_str());
  std::strcpy(fk.DTCREATED, "2024/03/01 06:45:00");
  EXPECT_EQ(insFKelem(&fk), 0);
  SSelem ss{};
  // No other table has a row for 5400, so whatever is found under that number comes from this
  // history row.
  ss.CN = 5400;
  ss.CNSK = 7400;
  std::strcpy(ss.UID, "alice");
  std::strcpy(ss.DIRECTION, "R");
  std::strcpy(ss.LABEL, "L5400");
  std::strcpy(ss.VDSN, "OLD.DAT");
  std::strcpy(ss.DSN, "/home/alice/old.dat");
  std::strcpy(ss.SIDDEST, "LOCAL1");
  std::strcpy(ss.SIDORIG, "PART2");
  std::strcpy(ss.DTCREAT, "2024/02/01 10:00:00");
  std::strcpy(ss.DTEND, "2024/02/01 10:05:00");
  ss.BYTES = 77;
  ss.ZYNSIZE = 1;
  ss.SENDATT = 2;
  std::strcpy(ss.FORMAT, "U");
  std::strcpy(ss.STATUS, "en");
  std::strcpy(ss.ACTION, "RCV");
  ss.ERRORCODE = 65539;  // its low 16 bits are 3
  EXPECT_EQ(insSSelem(&ss), 0);
  return cnse;
}

// What a test expects of one element (cn_se -1: the send entry's number;
// dsn null: not compared; recfm null: that of the send entry's file
// description).
struct Want {
  int32_t cn_ie, cn_iz, cn_se, cn_sk, cn_re;
  const char *uid, *vdsn, *status_et, *status_ie, *status_iz;
  const char *created, *done, *avail, *received;
  const char *dsn, *jobid, *sender, *neighb, *dest;
  int32_t att, records;
  int64_t bytes;
  const char *recfm;
  int32_t maxrecl;
};

// Compares one element field by field. A cn_se of -1 is replaced by cnse because the SEND command
// assigns that number only at run time. The trace adds the walk and the file number to every
// failure, since the same checks run for many elements.
void expect(const ZynCalSendEntry &e, const Want &w, int32_t cnse, const std::string &what) {
  SCOPED_TRACE(what + " " + std::to_string(w.cn_ie));
  EXPECT_EQ(e.i_type, 2);
  EXPECT_EQ(e.cn_ie, w.cn_ie);
  EXPECT_EQ(e.cn_iz, w.cn_iz);
  EXPECT_EQ(e.cn_se, w.cn_se == -1 ? cnse : w.cn_se);
  EXPECT_EQ(e.cn_sk, w.cn_sk);
  EXPECT_EQ(e.cn_re, w.cn_re);
  EXPECT_STREQ(e.s_uid, w.uid);
  EXPECT_STREQ(e.s_vdsn, w.vdsn);
  EXPECT_STREQ(e.status_et, w.status_et);
  EXPECT_STREQ(e.status_ie, w.status_ie);
  EXPECT_STREQ(e.status_iz, w.status_iz);
  EXPECT_STREQ(e.dt_created, w.created);
  EXPECT_STREQ(e.dt_done, w.done);
  EXPECT_STREQ(e.dt_avail, w.avail);
  EXPECT_STREQ(e.dt_begsend, w.received);
  if (w.dsn != nullptr) {
    EXPECT_STREQ(e.dsn_local, w.dsn);
  }
  EXPECT_STREQ(e.s_jobid, w.jobid);
  EXPECT_STREQ(e.sid_sender, w.sender);
  EXPECT_STREQ(e.sid_neighb, w.neighb);
  EXPECT_STREQ(e.sid_dest, w.dest);
  EXPECT_EQ(e.cnt_sendatt, w.att);
  EXPECT_EQ(e.cnt_record, w.records);
  EXPECT_EQ(static_cast<int64_t>(e.cnt_byte), w.bytes);  // a copy: the field is packed
  if (w.recfm != nullptr) {
    EXPECT_STREQ(e.recfm, w.recfm);
    EXPECT_EQ(e.maxrecl, w.maxrecl);
  } else {  // the send entry's file description
    VDelem vd{};
    ASSERT_EQ(getVDelemByCn(cnse, &vd), 0);
    EXPECT_STREQ(e.recfm, vd.RECFM);
    EXPECT_EQ(e.maxrecl, vd.MAXRECL);
    // Rules out that the two formats agree only because both are empty.
    EXPECT_NE(e.recfm[0], '\0');
  }
}

constexpr const char *kAvail = "2024/03/01 06:00:00";
constexpr const char *kRecv = "2024/03/01 06:30:00";

class CalRcvList : public SendTest {};

TEST_F(CalRcvList, TheRecipientOrderedListMergesEachRowIntoTheFirstElementOfItsNumber) {
  as_user("A", [](const std::string &file) {
    const int32_t cnse = make_fixture(file);
    ASSERT_EQ(zynGetAllReceiveEntries(), 0);
    // One element per recipient row with an incoming file, by CNIE; the
    // second recipient of 5000 gets only what its own delivery gives.
    const std::vector<Want> want = {
        {5000, 6000, 0, 0, 300, "alice", "PAYROLL", "en", "en", "en", "2024/03/01 06:30:00", "2024/03/01 06:36:00",
         kAvail, kRecv, "/home/alice/payroll.dat", "JOB6000", "PART1", "", "", 1, 10, 5000000000LL, "F", 80},
        {5000, 6001, 0, 0, 301, "bob", "PAYROLL", "qn", "-", "hn", "", "", "", "", "/home/bob/payroll.dat", "", "", "",
         "", 0, 0, 0, "", 0},
        {5100, 0, 0, 7100, 0, " ", "ORDERS", "qn", "pn", "-", "2024/03/01 06:31:00", "", kAvail, kRecv, "", "",
         "PART2", "", "", 0, 2, 300, "V", 512},
        {5200, 0, -1, 0, 0, " ", "OUT.DAT", "qn", "en", "-", "2024/03/01 06:32:00", "", kAvail, kRecv, "", "",
         "LOCAL1", "", "", 1, 1, 5000, nullptr, 0},
    };
    const RcvEntryList &list = zyn::cal::recipient_list();
    // The nodes themselves are collected, not copies, so that the chains can later be compared
    // with them by address.
    std::vector<const RcvEntryNode *> got;
    for (const RcvEntryNode *n = list.first; n != nullptr; n = n->next) got.push_back(n);
    ASSERT_EQ(got.size(), want.size());
    // dt_done is the delivery's here: alice gets 06:36 from 6000, not the 06:40 of file 5000. File
    // 5200 has no delivery and shows none, although its command row was done at 06:33.
    for (size_t i = 0; i < want.size(); ++i) expect(got[i]->entry, want[i], cnse, "element");
    // Both elements of 5000 have a delivery and carry bit 2. Bit 4 is missing from bob's, which
    // received nothing from the file's own rows.
    EXPECT_EQ(got[0]->sources, 1 | 2 | 4);
    EXPECT_EQ(got[1]->sources, 1 | 2);
    EXPECT_EQ(got[2]->sources, 1 | 4);
    // File 5100 has a send job (7100), which marks it as forwarded; 5000 has 0 there.
    EXPECT_EQ(got[2]->forwarded, 1);
    EXPECT_EQ(got[0]->forwarded, 0);

    // Delivery and send order: ascending numbers, equal ones in list order.
    std::vector<int32_t> iz, se;
    // Files 5100 and 5200 have no delivery, so their zeros come first, followed by 6000 and 6001.
    for (const RcvEntryNode *n = list.first_iz; n != nullptr; n = n->next_iz) iz.push_back(n->entry.cn_iz);
    // Collects cn_ie, because three of the four elements share the send number 0 and could not be
    // told apart by it. Only 5200 has a send entry, so it ends the chain.
    for (const RcvEntryNode *n = list.first_se; n != nullptr; n = n->next_se) se.push_back(n->entry.cn_ie);
    EXPECT_EQ(iz, (std::vector<int32_t>{0, 0, 6000, 6001}));
    EXPECT_EQ(list.first_iz->entry.cn_ie, 5100);
    EXPECT_EQ(se, (std::vector<int32_t>{5000, 5000, 5100, 5200}));
    EXPECT_EQ(list.last_se, got[3]);
  });
}

TEST_F(CalRcvList, CommandRowsOutOfOrderRestartTheWalks) {
  as_user("A", [](const std::string &file) {
    // Called before the fixture writes its rows, so that the command table is then read by type
    // and not by number.
    order_commands_by_type();
    const int32_t cnse = make_fixture(file);
    std::vector<int32_t> order;
    int32_t cn = 0;
    // The DECLARE already delivers the first row into cn, so the loop stores a number before its
    // first FETCH.
    for (int rc = zyn::sql::exec("DECLARE O CURSOR FOR SELECT CN FROM KT", zyn::sql::in(), zyn::sql::out(cn)); rc == 0;
         rc = zyn::sql::exec("FETCH O", zyn::sql::out(cn)))
      order.push_back(cn);
    (void)zyn::sql::exec("CLOSE O");
    // Secures the premise of the test. Within a type the rows follow their creation time, so 6001
    // (06:34) comes before 6000 (06:35), and a walk that only moves forward would miss 6000.
    ASSERT_EQ(order, (std::vector<int32_t>{5000, 5100, 5200, 6001, 6000, 8000, cnse}));
    ASSERT_EQ(zynGetAllReceiveEntries(), 0);
    const RcvEntryList &list = zyn::cal::recipient_list();
    std::vector<std::string> got;
    for (const RcvEntryNode *n = list.first; n != nullptr; n = n->next)
      got.push_back(std::to_string(n->entry.cn_ie) + " " + n->entry.status_ie + " " + n->entry.status_iz + " " +
                    n->entry.dt_done);
    // 6000 comes after 6001: the walks start again and find alice's delivery.
    EXPECT_EQ(got, (std::vector<std::string>{"5000 en en 2024/03/01 06:36:00", "5000 - hn ", "5100 pn - ",
                                             "5200 en - "}));
  });
}

TEST_F(CalRcvList, PagingRebuildsAtZeroOnly) {
  as_user("A", [](const std::string &file) {
    (void)make_fixture(file);
    ZynCalSendEntry e{};
    // Passing 0 builds the list; the later calls with other numbers search the list as it stands.
    ASSERT_EQ(zynGetNextIE(0, &e), 0);
    EXPECT_EQ(e.cn_ie, 5000);
    EXPECT_STREQ(e.s_uid, "alice");
    ASSERT_EQ(zynGetNextIE(5000, &e), 0);  // the second element of 5000 is passed over
    EXPECT_EQ(e.cn_ie, 5100);
    ASSERT_EQ(zynGetNextIE(5150, &e), 0);  // a number of no element: the next greater one
    EXPECT_EQ(e.cn_ie, 5200);
    // Written after the list was built, so it stays unseen until a call with 0. It has no
    // incoming-file row, which shows that the recipient row alone is enough for an element.
    add_recipient("carol", "LOCAL1", 0, 5900, 0, 0, "LATE", "qn", 0);
    EXPECT_EQ(zynGetNextIE(5200, &e), ZYNCAL_END_FETCH);  // no rebuild
    int32_t next = 0;
    EXPECT_EQ(zynGetNextRcvCmd(5200, &next), ZYNCAL_END_FETCH);
    // The rebuild through this call picks up 5900, which the next call then finds after 5200.
    ASSERT_EQ(zynGetNextRcvCmd(0, &next), 0);  // rebuilds
    EXPECT_EQ(next, 5000);
    ASSERT_EQ(zynGetNextRcvCmd(5200, &next), 0);
    EXPECT_EQ(next, 5900);
  });
}

TEST_F(CalRcvList, AnEmptyRecipientTableGivesEndOfList) {
  as_user("A", [](const std::string &) {
    // No fixture was made, so building finds no recipient row. The list is left empty and the end
    // code is returned at once.
    EXPECT_EQ(zynGetAllReceiveEntries(), ZYNCAL_END_FETCH);
    ZynCalSendEntry e{};
    EXPECT_EQ(zynGetNextIE(0, &e), ZYNCAL_END_FETCH);
    EXPECT_EQ(zyn::cal::recipient_list().first, nullptr);
    EXPECT_EQ(zynGetNextRcvEntry(0, &e), ZYNCAL_END_FETCH);  // no incoming file either
  });
}

// The incoming-file list, the same from both builders.
using Page = int (*)(int32_t, ZynCalSendEntry *);
struct Builder {
  const char *name;
  // Both builders share this signature, so one test and one table of expected values serve for
  // both.
  Page page;
};

class CalRcvFiles : public SendTest, public ::testing::WithParamInterface<Builder> {};

TEST_P(CalRcvFiles, OneElementPerIncomingFileWithTheLastRecipientAndDelivery) {
  // The function pointer and the directory are copied into locals for the lambda to capture by
  // value.
  const Page page = GetParam().page;
  const std::string temp = tmp_.path();
  as_user("A", [page, temp](const std::string &file) {
    const int32_t cnse = make_fixture(file);
    const std::vector<Want> want = {
        {5000, 6001, 0, 0, 301, "bob", "PAYROLL", "qn", "en", "hn", "2024/03/01 06:30:00", "2024/03/01 06:40:00",
         kAvail, kRecv, "/home/bob/payroll.dat", "", "PART1", "PART1", "LOCAL1", 1, 10, 5000000000LL, "F", 80},
        {5100, 0, 0, 7100, 0, " ", "ORDERS", "qn", "pn", "-", "2024/03/01 06:31:00", "", kAvail, kRecv,
         nullptr, "", "PART2", "PART2", "PART1", 0, 2, 300, "V", 512},
        {5200, 0, -1, 0, 0, " ", "OUT.DAT", "qn", "en", "-", "2024/03/01 06:32:00", "2024/03/01 06:33:00", kAvail,
         kRecv, "", "", "LOCAL1", "LOCAL1", "PART1", 1, 1, 5000, "", 0},
    };
    ZynCalSendEntry e{};
    size_t i = 0;
    // Each number returned is the key for the next page. It is passed by value, so filling e does
    // not disturb it.
    for (int rc = page(0, &e); rc == 0; rc = page(e.cn_ie, &e)) {
      // Stops before want is read past its end when a walk returns too many files; the count after
      // the loop catches too few.
      ASSERT_LT(i, want.size());
      expect(e, want[i++], cnse, "file");
      if (e.cn_ie == 5000) {
        EXPECT_EQ(static_cast<int64_t>(e.cnt_size), 4883);
        EXPECT_STREQ(e.disp, "K");
        EXPECT_STREQ(e.code, "E");
        // The recipient's code is kept in a field of its own, so A does not replace the E of the
        // file description.
        EXPECT_STREQ(e.code_et, "A");
        EXPECT_STREQ(e.codetrans, "N");
        EXPECT_STREQ(e.codetable, "/tab/ebcdic");
        EXPECT_STREQ(e.vftyp, "T");
        EXPECT_STREQ(e.dt_schedule, "2024/03/01 07:00:00");
        EXPECT_EQ(e.flg_serial, 1);
        EXPECT_EQ(e.flg_cryp, 1);  // the recipient's flags follow the file description's
        EXPECT_EQ(e.flg_comp, 0);
      }
      if (e.cn_ie == 5100) {
        EXPECT_EQ(std::string(e.dsn_local), temp + "/r5100.dat");  // the temporary name made absolute
      }
    }
    EXPECT_EQ(i, want.size());
  });
}

INSTANTIATE_TEST_SUITE_P(Cases, CalRcvFiles,
                         ::testing::Values(Builder{"Cursors", zynGetNextRcvEntry},
                                           Builder{"TableLists", zynGetNextRcvEntryWithVirtual}),
                         zyn::test::NamedCase());

TEST_F(CalRcvList, TheWalkWithResponseErrorAndLatestChanges) {
  as_user("A", [](const std::string &file) {
    (void)make_fixture(file);
    ZynCalSendEntry e{};
    ZynCalQsInfo qs{};
    CalErrorInfo err{};
    ZynCalLastChange last{};
    // In 5000 the latest changes are picked from the command rows. The file was created at 06:30
    // and done at 06:40, so 06:40 counts. The delivery is bob's 6001, created at 06:34 with a hold
    // time of 06:50, so 06:50 counts.
    ASSERT_EQ(zynGetNextRcvEntryWithVirtQsErr(0, &e, &qs, &err, &last), 0);
    EXPECT_EQ(e.cn_ie, 5000);
    EXPECT_EQ(qs.i_qsid, 8000);
    EXPECT_STREQ(qs.s_status, "hn");
    EXPECT_STREQ(last.dt_qsLastChange, "2024/03/01 09:00:00");  // held after it was made
    EXPECT_STREQ(last.dt_ieLastChange, "2024/03/01 06:40:00");
    EXPECT_STREQ(last.dt_izLastChange, "2024/03/01 06:50:00");
    EXPECT_STREQ(last.dt_seLastChange, "");
    EXPECT_EQ(err.i_error, 0);  // completed: no error is looked up

    ASSERT_EQ(zynGetNextRcvEntryWithVirtQsErr(5000, &e, &qs, &err, &last), 0);
    EXPECT_EQ(e.cn_ie, 5100);
    EXPECT_EQ(qs.i_qsid, 0);
    EXPECT_STREQ(qs.s_status, "");
    EXPECT_STREQ(last.dt_qsLastChange, "");
    // File 5100 has neither a done nor a hold time, which leaves its creation time.
    EXPECT_STREQ(last.dt_ieLastChange, "2024/03/01 06:31:00");
    EXPECT_STREQ(last.dt_izLastChange, "");
    // Looked up because 5100 has not completed; the values are those of its row in FK.
    EXPECT_EQ(err.i_error, 4711);
    EXPECT_EQ(err.i_errorno, 2);
    EXPECT_EQ(err.i_type, 3);
    EXPECT_STREQ(err.dt_created, "2024/03/01 06:45:00");
    // Of the 302 characters 254 arrive, the 250 letters m and the word TAIL.
    EXPECT_EQ(std::string(err.s_error_msg), kLongMessage.substr(0, 254));

    ASSERT_EQ(zynGetNextRcvEntryWithVirtQsErr(5100, &e, &qs, &err, &last), 0);
    EXPECT_EQ(e.cn_ie, 5200);
    EXPECT_EQ(err.i_error, 0);  // the records are zeroed on every call
    EXPECT_EQ(zynGetNextRcvEntryWithVirtQsErr(5200, &e, &qs, &err, &last), ZYNCAL_END_FETCH);
    EXPECT_EQ(zynGetNextRcvEntryWithVirtQsErr(5150, &e, &qs, &err, &last), ZYNCAL_END_FETCH);  // in no element
    // The record is zeroed even when the walk has ended, so a caller must keep the last number
    // elsewhere if it still needs it.
    EXPECT_EQ(e.cn_ie, 0);

    // The other walks share the list; the one without responses reads its
    // own command rows.
    ASSERT_EQ(zynGetNextRcvEntryWithVirtual(0, &e), 0);
    // The key is the 5000 from the call before, so this one returns 5100 with the status of its
    // command row.
    ASSERT_EQ(zynGetNextRcvEntryWithVirtual(e.cn_ie, &e), 0);
    EXPECT_STREQ(e.status_ie, "pn");
  });
}

struct One {
  const char *name;
  int32_t cn;
  int rc;
  // For 5200 the dsn stays null in the table, because the name of the sent file is known only when
  // the test runs.
  Want want;
  const char *status_se;
  // Holds 16 bits: the stored 65539 is 65536 + 3 and arrives as 3.
  int16_t error;
};

class CalRcvOne : public SendTest, public ::testing::WithParamInterface<One> {};

TEST_P(CalRcvOne, OneEntryFromItsRowsOrFromItsHistoryRow) {
  const One c = GetParam();
  as_user("A", [c](const std::string &file) {
    const int32_t cnse = make_fixture(file);
    ZynCalSendEntry e{};
    ASSERT_EQ(zynGetRcvEntry(c.cn, &e), c.rc);
    // When no entry is expected there is nothing to compare, and the case's Want is empty.
    if (c.rc != 0) return;
    // A copy, since the captured case is const and the file name has to be filled in.
    Want w = c.want;
    if (c.cn == 5200) w.dsn = file.c_str();  // the send entry's file description
    expect(e, w, cnse, c.name);
    EXPECT_STREQ(e.status_se, c.status_se);
    EXPECT_EQ(e.i_error, c.error);
  });
}

// A single entry carries less than a list element: for 5100 the send job is 0 instead of 7100, the
// received time is empty, and the missing delivery shows as an empty status instead of a dash. The
// history case uses 5400 as both file and send number and takes its 77 bytes and 2 attempts from
// the SS row.
INSTANTIATE_TEST_SUITE_P(
    Cases, CalRcvOne,
    ::testing::Values(
        One{"PassedOnFile", 5100, 0,
            {5100, 0, 0, 0, 0, " ", "ORDERS", "qn", "pn", "", "2024/03/01 06:31:00", "", kAvail, "",
             "<zyntmp>r5100.dat", "", "PART2", "PART2", "PART1", 0, 2, 300, "V", 512},
            "", 0},
        One{"FileOfASendEntry", 5200, 0,
            {5200, 0, -1, 0, 0, " ", "OUT.DAT", "qn", "en", "", "2024/03/01 06:32:00", "2024/03/01 06:33:00", kAvail,
             "", nullptr, "", "LOCAL1", "LOCAL1", "PART1", 0, 1, 5000, nullptr, 0},
            "", 0},
        One{"HistoryRow", 5400, 0,
            {5400, 0, 5400, 7400, 0, "", "OLD.DAT", "", "", "", "2024/02/01 10:00:00", "", "", "",
             "/home/alice/old.dat", "", "PART2", "", "LOCAL1", 2, 0, 77, "U", 0},
            "en", 3},
        One{"Neither", 5999, ZYNCAL_END_FETCH, {}, "", 0}),
    zyn::test::NamedCase());

TEST_F(CalRcvList, TheHistoryRowGivesItsEndAsTheLastChange) {
  as_user("A", [](const std::string &file) {
    (void)make_fixture(file);
    ZynCalSendEntry e{};
    ASSERT_EQ(zynGetRcvEntry(5400, &e), 0);
    // DTEND of the history row arrives in dt_endsend, and its ZYNSIZE of 1 in cnt_size.
    EXPECT_STREQ(e.dt_endsend, "2024/02/01 10:05:00");
    EXPECT_STREQ(e.label, "L5400");
    EXPECT_EQ(static_cast<int64_t>(e.cnt_size), 1);
  });
}

TEST_F(CalRcvList, ReleaseAndDeleteRunTheReceiveCommand) {
  as_user("U", [](const std::string &) {
    add_command(5000, "IE", "pn", "2024/03/01 06:30:00");
    add_command(6000, "IZ", "hn", "2024/03/01 06:35:00");
    // Owned by the user running the test, which is what lets user type U release and delete it.
    add_delivery(6000, 5000, current_user().c_str(), 0, "", "");
    add_command(6100, "IZ", "hn", "2024/03/01 06:35:00");
    add_delivery(6100, 5000, "someone", 0, "", "");
    char reply[512];
    std::strcpy(reply, "untouched");
    // Action 1 is not accepted. The call returns before it touches the reply or the command row.
    EXPECT_EQ(zynSetRcvEntry(6000, 1, reply), 99);
    EXPECT_STREQ(reply, "untouched");
    EXPECT_STREQ(kt_of(6000).STATUS, "hn");
    // Action 2 releases the held delivery, so hn becomes qn; action 3 then deletes it.
    ASSERT_EQ(zynSetRcvEntry(6000, 2, reply), 0) << reply;
    EXPECT_STREQ(kt_of(6000).STATUS, "qn");
    ASSERT_EQ(zynSetRcvEntry(6000, 3, reply), 0) << reply;
    EXPECT_STREQ(reply, "Command executed: RECV /DELETE");
    ECelem ec{};
    // The accepted delete leaves a row in EC under the delivery's number. The refused one for 6100
    // must leave none.
    EXPECT_EQ(getECelemByCncmd(6000, &ec), 0);
    // Another user's delivery is refused by the command's owner check.
    EXPECT_EQ(zynSetRcvEntry(6100, 2, reply), 99);
    EXPECT_EQ(std::string(reply), "Command RECV: user " + current_user() + " has not the privilege for CMDID.");
    EXPECT_EQ(zynSetRcvEntry(6100, 3, reply), 99);
    EXPECT_STREQ(kt_of(6100).STATUS, "hn");
    EXPECT_NE(getECelemByCncmd(6100, &ec), 0);
  });
}

}  // namespace
