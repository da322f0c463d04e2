// The dialog's copy action: a picked selection line back into the mask
// below (a table of masks and callers), and the detail, change and delete
// masks filled from one seeded database by the keys the list keeps for the
// line: the line's own recipient row, the missing rows that end the action
// with the "incons.DB" line, the receive entry that has gone meanwhile, the
// language of the users and of a job start's text.
#include "console/zyndia/rpbcpy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <utility>

#include "console/lpbmask.h"
#include "console/lpbmsg.h"
#include "console/zyndia/libaut.h"
#include "console/zyndia/lpbsfl.h"
#include "console/zyndia/rpbq.h"
#include "core/cmd/zyncmd.h"
#include "core/tables/btav.h"
#include "core/tables/ie.h"
#include "core/tables/iz.h"
#include "core/tables/js.h"
#include "core/tables/kt.h"
#include "core/tables/re.h"
#include "core/tables/station.h"
#include "tests/console/zyndia/stream.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/fields.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"
#include "tests/support/table_rows.h"

namespace {

using zyn::test::NamedCase;
using zyn::test::put;
using zyn::test::Stream;
using Values = std::map<int, std::string>;

// ---- copy back -------------------------------------------------------------

struct Back {
  // PrintTo writes this name, so a failing case is shown by it and not as raw bytes of the struct.
  const char* name;
  const char* mask;
  const char* caller;
  // Field numbers to text. A field left out here is simply not filled before the call.
  Values list;    // the mask on screen
  Values before;  // the caller
  int rc;
  // Only changed fields are listed. The test expects each other field of 1 to 13 to keep its value
  // from before, or to be empty if before lacks it, so an empty string here demands that a filled
  // field was cleared.
  Values caller_after;  // the caller's values that must hold afterwards
  Values mask_after;
};
void PrintTo(const Back& c, std::ostream* os) { *os << c.name; }

// The copy reads its picked line, error flag and send values from globals, so SetUp puts all three
// into a known state before each case.
class CopyBack : public ::testing::TestWithParam<Back> {
 protected:
  void SetUp() override {
    dia_selected_row = 2;
    aut_error = 0;
    *rpbq_sndvals() = SNDVALS{};
    // SNDL field 6 is filled from this value and not from the list, which is why the two SNDL
    // cases expect /tables/ebcdic there.
    put(rpbq_sndvals()->codetable, "/tables/ebcdic");
  }
};

TEST_P(CopyBack, WritesTheCallersFields) {
  const Back& c = GetParam();
  // The variable named caller is the stream that gets written in both argument orders; list is the
  // one the picked line comes from.
  Stream list(30, c.list), caller(14, c.before);
  const bool swapped = std::string(c.mask) == "SNDL";  // SNDL on screen, the list below
  // The mask's own stream always follows the mask name. With SNDL on screen that is the stream to
  // fill, so the two streams trade places while the expectations stay the same.
  EXPECT_EQ(swapped ? rpbcpy(c.mask, caller.vs, c.caller, list.vs) : rpbcpy(c.mask, list.vs, c.caller, caller.vs),
            c.rc);
  for (int i = 1; i <= 13; ++i) {
    const auto want = c.caller_after.find(i);
    const auto was = c.before.find(i);
    // A listed change wins over the earlier value, and a field in neither map must be empty. For
    // sidl_into_snd, field 1 must be PARTNER2, field 3 still /f and the rest empty.
    EXPECT_EQ(caller.get(i), want != c.caller_after.end() ? want->second : was != c.before.end() ? was->second : "")
        << "caller field " << i;
  }
  for (const auto& [i, v] : c.mask_after) EXPECT_EQ(list.get(i), v) << "mask field " << i;
}

// Line 2 of each list: SIDL fields 5 (SID), DSNL/DRNL field 4 (VDSN), SNDDL
// fields 10 SID, 11 DSNNEW, 12 CODEOUT, 15 TSTAMP.
const Values kSidl = {{2, "p1"}, {5, "partner2"}};
// Field 2 holds a different name, so a copy from the wrong field would give PAYROLL instead of
// INVOICE.
const Values kDsnl = {{2, "PAYROLL"}, {4, "INVOICE"}};
// Into SNDL these go as 10 to 2, 11 to 4, 12 to 5 and 15 to 9. Field 3 holds another station, P1,
// which must not turn up.
const Values kSnddl = {{3, "P1"}, {10, "P2"}, {11, "NEWNAME"}, {12, "EBCD"}, {15, "Y"}};
// The old receiver that the copy replaces. Its user in field 3 has no counterpart in the list and
// must end up empty, so that it does not stay beside the new station P2.
const Values kSndl = {{2, "OLD"}, {3, "olduser"}, {4, "X"}, {5, "ASCI"}, {9, "N"}};

// A caller the mask does not serve is answered in two ways: SIDL, DSNL and DRNL return 0 and write
// nothing, while SNDDL, CDSE1 and an unknown mask return 99. The cases fix both answers, so keep
// them apart when adding a pair.
const Back kBacks[] = {
    {"sidl_into_snd_upper_cases_the_station", "SIDL", "SND", kSidl, {{3, "/f"}}, 0, {{1, "PARTNER2"}}, {}},
    {"sidl_into_crre", "SIDL", "CRRE", kSidl, {}, 0, {{1, "PARTNER2"}}, {}},
    {"sidl_into_cjss", "SIDL", "CJSS", kSidl, {}, 0, {{1, "PARTNER2"}}, {}},
    {"sidl_into_delsr", "SIDL", "DELSR", kSidl, {}, 0, {{1, "PARTNER2"}}, {}},
    {"sidl_into_re", "SIDL", "RE", kSidl, {}, 0, {{1, "PARTNER2"}}, {}},
    {"sidl_into_reu", "SIDL", "REU", kSidl, {}, 0, {{1, "PARTNER2"}}, {}},
    {"sidl_into_ddt0_field_2", "SIDL", "DDT0", kSidl, {{1, "S"}}, 0, {{2, "PARTNER2"}}, {}},
    {"sidl_into_sndl_field_2", "SIDL", "SNDL", kSidl, {}, 0, {{2, "PARTNER2"}}, {}},
    {"sidl_into_another_caller_writes_nothing", "SIDL", "JSSL", kSidl, {{1, "x"}}, 0, {}, {}},
    {"dsnl_into_ddt0_field_5", "DSNL", "DDT0", kDsnl, {{5, "*"}}, 0, {{5, "INVOICE"}}, {}},
    {"dsnl_into_delsr_field_3", "DSNL", "DELSR", kDsnl, {}, 0, {{3, "INVOICE"}}, {}},
    {"dsnl_into_re_field_3", "DSNL", "RE", kDsnl, {}, 0, {{3, "INVOICE"}}, {}},
    {"dsnl_into_snd_writes_nothing", "DSNL", "SND", kDsnl, {}, 0, {}, {}},
    {"drnl_into_ddt0_field_5", "DRNL", "DDT0", kDsnl, {}, 0, {{5, "INVOICE"}}, {}},
    {"drnl_into_re_writes_nothing", "DRNL", "RE", kDsnl, {}, 0, {}, {}},
    {"snddl_into_sndl",
     "SNDDL",
     "SNDL",
     kSnddl,
     kSndl,
     0,
     {{2, "P2"}, {3, ""}, {4, "NEWNAME"}, {5, "EBCD"}, {6, "/tables/ebcdic"}, {9, "Y"}},
     {}},
    {"sndl_over_snddl_copies_from_the_list",
     "SNDL",
     "SNDDL",
     kSnddl,
     kSndl,
     0,
     {{2, "P2"}, {3, ""}, {4, "NEWNAME"}, {5, "EBCD"}, {6, "/tables/ebcdic"}, {9, "Y"}},
     {}},
    {"snddl_over_another_caller_fails", "SNDDL", "SND", kSnddl, {{1, "P1"}}, 99, {}, {}},
    {"cdse1_takes_the_delete_request",
     "CDSE1",
     "DELSR",
     {},
     {{1, "partner1"}, {2, "bob"}, {3, "PAYROLL"}},
     0,
     {{1, "PARTNER1"}},
     {{1, "PARTNER1"}, {2, "bob"}, {3, "PAYROLL"}}},
    {"cdse1_over_another_caller_fails", "CDSE1", "SND", {}, {{1, "partner1"}}, 99, {}, {}},
    {"a_mask_without_copy_fails", "SIDLX", "SND", kSidl, {}, 99, {}, {}},
};
INSTANTIATE_TEST_SUITE_P(Masks, CopyBack, ::testing::ValuesIn(kBacks), NamedCase());

// A plain TEST_F on the parameterized fixture: it gets SetUp but has no parameter, so GetParam
// must not be called in it.
TEST_F(CopyBack, WithoutALinePickedNothingIsCopied) {
  // Overrides the 2 from SetUp; 0 stands for no line picked.
  dia_selected_row = 0;
  // DSPT and CDRE fill their masks from the database, and this fixture seeds none; they too must
  // answer 99 and leave both streams alone.
  const std::pair<const char*, const char*> pairs[] = {
      {"SIDL", "SND"}, {"DSNL", "DDT0"}, {"SNDDL", "SNDL"}, {"DSPT", "DDT1"}, {"CDRE", "REL"}};
  for (const auto& [mask, caller_name] : pairs) {
    Stream list(30, kSidl), caller(14, {{1, "x"}, {2, "y"}, {5, "z"}});
    EXPECT_EQ(rpbcpy(mask, list.vs, caller_name, caller.vs), 99) << mask;
    // The three texts joined give "xyz" only if none of the fields was changed, cleared or
    // swapped.
    EXPECT_EQ(caller.get(1) + caller.get(2) + caller.get(5), "xyz") << mask;
    // kSidl fills fields 2 and 5 only, so any text in field 1 would have been written by the call.
    EXPECT_EQ(list.get(1), "") << mask;
  }
}

// Here the data runs the other way: SND is the caller and is read, and its fields 1 to 10 land in
// the shared SNDVALS instead of in a mask.
TEST_F(CopyBack, SndapKeepsTheSendValuesOfSnd) {
  Stream sndap(8), snd(12, {{1, "P1"}, {2, "bob"}, {3, "/data/f"}, {4, "D"}, {5, "acct"}, {6, "2026/01/01 10:00:00"},
                            {7, "Y"}, {8, "LAB"}, {9, "NEWNAME"}, {10, "Y"}});
  ASSERT_EQ(rpbcpy("SNDAP", sndap.vs, "SND", snd.vs), 0);
  const SNDVALS& v = *rpbq_sndvals();
  EXPECT_STREQ(v.sid, "P1");
  EXPECT_STREQ(v.uid, "bob");
  EXPECT_STREQ(v.dsn, "/data/f");
  EXPECT_STREQ(v.disp, "D");
  EXPECT_STREQ(v.account, "acct");
  EXPECT_STREQ(v.inittime, "2026/01/01 10:00:00");
  EXPECT_STREQ(v.serial, "Y");
  EXPECT_STREQ(v.label, "LAB");
  EXPECT_STREQ(v.dsnnew, "NEWNAME");
  EXPECT_STREQ(v.tstamp, "Y");
  EXPECT_STREQ(v.codetable, "/tables/ebcdic");  // not a field of SND
}

// ---- detail masks ----------------------------------------------------------

void command(int32_t cn, const char* type, const char* status, const char* created, const char* done = "") {
  // Zeroed first, so every column not set below goes into the table as zero or empty text.
  KTelem kt{};
  kt.CN = cn;
  put(kt.CMDTYPE, type);
  put(kt.STATUS, status);
  kt.PRIORITY = 50;
  put(kt.DTCREATED, created);
  // Creation and schedule get the same time, so a mask shows the same value whichever of the two
  // it reads.
  put(kt.DTSCHEDULE, created);
  // Stays empty for a command that has not ended. DSPR then leaves its end date blank and says
  // that the delivery has not ended.
  put(kt.DTDONE, done);
  // A failed ASSERT leaves only this helper; the code that called it goes on with its next insert.
  ASSERT_EQ(insKTelem(&kt), 0) << cn;
}

void station(const char* sid, const char* name) {
  STelem st{};
  put(st.SID, sid);
  put(st.STATNAME, name);
  put(st.SIDTYP, "O");
  ASSERT_EQ(insSTelem(&st), 0) << sid;
}

// Attempts, records and bytes are parameters so that the two jobs of send 100 differ and a mask
// showing the wrong job is noticed. The begin and end times are the same for all jobs.
void send_job(int32_t cn, int32_t cnse, const char* dest, int32_t attempts, int32_t records, int64_t bytes) {
  SKelem sk = zyn::test::sk_row(cn, cnse, dest, dest, "PAYROLL", "2026/03/01 10:00:00");
  put(sk.DTBEGSEND, "2026/03/02 08:10:00");
  put(sk.DTENDSEND, "2026/03/02 08:20:00");
  sk.CNTSENDATT = attempts;
  sk.CNTRECORD = records;
  sk.CNTBYTE = bytes;
  ASSERT_EQ(insSKelem(&sk), 0) << cn;
}

// Taken by value, so the name and code are set in the helper's own copy and the caller's row stays
// as it was.
void recipient(ETelem et, const char* vdsn) {
  put(et.VDSN, vdsn);
  put(et.CODE, "A");
  ASSERT_EQ(insETelem(&et), 0) << et.CNSE << et.CNIE << et.UID;
}

// cnsk is the number of the transfer the file belongs to, 0 for none. A number without a row, such
// as 999, gives the broken link that DSPR must report.
void incoming(int32_t cn, int32_t cnsk, const char* vdsn, int64_t bytes) {
  IEelem ie{};
  ie.CN = cn;
  ie.CNSK = cnsk;
  put(ie.VDSN, vdsn);
  put(ie.SIDSENDER, "PARTNER1");
  put(ie.SIDNEIGHB, "PARTNER1");
  put(ie.UIDSENDER, "sam");
  put(ie.DTAVAIL, "2026/03/04 07:00:00");
  // Five minutes after the file became available, so that fields 19 and 20 of DSPR can be told
  // from fields 15 and 16.
  put(ie.DTRECEIVED, "2026/03/04 07:05:00");
  put(ie.INFOTYPE, "D");
  ie.CNTBYTE = bytes;
  ie.CNTRECORD = 7;
  ie.CNTSENDATT = 2;
  ASSERT_EQ(insIEelem(&ie), 0) << cn;
}

// cnre links the delivery to a receive entry. With 300, DSPR shows that entry's number, account
// ACC9 and creator admin; with 0 the number field is empty.
void delivery(int32_t cn, int32_t cnie, const char* uid, const char* dsn, int32_t cnre) {
  IZelem iz{};
  iz.CN = cn;
  iz.CNIE = cnie;
  put(iz.UID, uid);
  put(iz.CID, " ");
  put(iz.DSNLOCAL, dsn);
  put(iz.BATCHJOBID, "JOB7");
  iz.CNRE = cnre;
  ASSERT_EQ(insIZelem(&iz), 0) << cn;
}

void receive_entry(int32_t cn) {
  REelem re{};
  re.CN = cn;
  put(re.UIDLOCAL, "anna");
  put(re.VDSN, "PAY*");
  put(re.UIDSENDER, "sam");
  put(re.SIDSENDER, "PARTNER1");
  put(re.DSNLOCAL, "/in/pay");
  put(re.REPLACE, "Y");
  put(re.DISP, "K");
  // Stored as a number but shown as a letter: 1 appears as Y in field 12 of RE1 and field 9 of
  // REU.
  re.FLAGTSTAMP = 1;
  put(re.BATCHJOB, "/bin/true");
  put(re.UIDCREATOR, "admin");
  put(re.ACCTRECVR, "ACC9");
  put(re.COMMENTRE, "payroll in");
  put(re.DTLASTUSED, "2026/03/05 12:30:00");
  put(re.CODETABLE, "/tables/t1");
  ASSERT_EQ(insREelem(&re), 0) << cn;
}

void user(const char* uid, const char* name, const char* priv, const char* language) {
  BTelem bt{};
  put(bt.UID, uid);
  put(bt.NAMEUSR, name);
  put(bt.PRIVUSR, priv);
  put(bt.LANGUAGE, language);
  put(bt.PROFSESS, "N");
  ASSERT_EQ(insBTelem(&bt), 0) << uid;
}

// attempts decides the sentence SJSS shows: 0 starts the job after a successful transmission, 3
// after three failed attempts.
void job_start(int32_t cn, int32_t attempts) {
  JSelem js{};
  js.CN = cn;
  put(js.VDSN, "PAYROLL");
  put(js.UIDSENDER, "alice");
  put(js.SIDSENDER, "LOCAL1");
  put(js.SIDRCV, "PARTNER2");
  js.CNTSENDATT = attempts;
  put(js.BATCHJOB, "/bin/job");
  put(js.UIDCREATOR, "admin");
  put(js.COMMENTJS, "after send");
  put(js.DTLASTUSED, "2026/03/06 06:00:00");
  ASSERT_EQ(insJSelem(&js), 0) << cn;
}

// Seeds one database per test, with whole entries next to entries that each lack a certain row.
// Numbers tie the tables together: send 100 has transfers 101 and 102, file 200 has deliveries 201
// and 202.
class Detail : public zyn::test::FullInstallation {
 protected:
  void SetUp() override {
    // Has to come first, since the child below inserts its rows into the installation that the
    // base class sets up.
    FullInstallation::SetUp();
    zyn::test::in_child([] {
      station("PARTNER1", "Partner One");
      station("PARTNER2", "Partner Two");
      // A send to two receivers, each with its own job.
      SEelem se = zyn::test::se_row(100, "alice", "LOCAL1", "D", "", 0);
      put(se.ACCTSENDER, "ACC1");
      // One hour before the command's own time, so fields 14 and 15 of DSPT (09:00:00) cannot be
      // mistaken for fields 12 and 13 (10:00:00).
      put(se.DTSCHEDUSR, "2026/03/01 09:00:00");
      ASSERT_EQ(insSEelem(&se), 0);
      // Format V with length 512. DSPT shows this file's size as 20 records, whereas DSPR shows
      // the U file 200 as 12345 bytes.
      VDelem vd = zyn::test::vd_row(100, "/data/pay.txt", "V", 512, "D", "o");
      ASSERT_EQ(insVDelem(&vd), 0);
      // The state line of DSPT shows the first letter of each status: "an" here and "fn" for both
      // carol and transfer 102 give "entry a, receiver f, transfer f".
      command(100, "SE", "an", "2026/03/01 10:00:00");
      recipient(zyn::test::et_row("bob", "PARTNER1", 100, 101, 0, "en"), "PAYROLL");
      recipient(zyn::test::et_row("carol", "PARTNER2", 100, 102, 0, "fn"), "PAYROLL");
      send_job(101, 100, "PARTNER1", 1, 10, 1000);
      send_job(102, 100, "PARTNER2", 3, 20, 2000);
      command(101, "SK", "en", "2026/03/02 08:00:00");
      command(102, "SK", "fn", "2026/03/02 09:00:00");
      // A send entry without file description.
      SEelem bare = zyn::test::se_row(110, "alice", "LOCAL1", "D", "", 0);
      ASSERT_EQ(insSEelem(&bare), 0);
      command(110, "SE", "qn", "2026/03/01 11:00:00");
      // A file description whose command row is gone.
      VDelem orphan = zyn::test::vd_row(120, "/data/orphan", "U", 0, "K", "o");
      // No SE row is inserted for 120 either, yet CDREC is expected to name the missing KT row.
      ASSERT_EQ(insVDelem(&orphan), 0);
      // A file for two local users: one delivery ignored, one queued.
      incoming(200, 0, "PAYROLL", 12345);
      VDelem vr = zyn::test::vd_row(200, "/tmp/in200", "U", 0, "K", "o");
      ASSERT_EQ(insVDelem(&vr), 0);
      command(200, "IE", "en", "2026/03/04 07:00:00");
      ETelem anna = zyn::test::et_row("anna", "LOCAL1", 0, 0, 200, "en");
      // et_row takes no delivery number, so it is set by hand. It must match the delivery row
      // inserted below, 201 for anna and 202 for ben, because DSPR shows it in field 4.
      anna.CNIZ = 201;
      recipient(anna, "PAYROLL");
      ETelem ben = zyn::test::et_row("ben", "LOCAL1", 0, 0, 200, "qn");
      ben.CNIZ = 202;
      recipient(ben, "PAYROLL");
      delivery(201, 200, "anna", ">>IGNORED<<", 300);
      delivery(202, 200, "ben", "/in/pay", 0);
      command(201, "IZ", "en", "2026/03/04 07:06:00", "2026/03/04 07:07:00");
      command(202, "IZ", "qn", "2026/03/04 07:06:00");
      // A forwarded file whose transfer is gone; a file without recipient.
      incoming(210, 999, "LOST", 1);
      // File 210 has no recipient either, but the expected message names the SK row, so the
      // transfer has to be looked up before the recipient.
      command(210, "IE", "en", "2026/03/04 07:00:00");
      incoming(220, 0, "LONELY", 1);
      command(220, "IE", "en", "2026/03/04 07:00:00");
      // Receive entries: one whole, one whose command row is gone.
      receive_entry(300);
      command(300, "RE", "pn", "2026/02/01 10:00:00");
      // Deliberately has no command row. The dialog must treat this half entry just like one that
      // is gone altogether.
      receive_entry(310);
      user("alice", "Alice A", "A", "d");
      user("bob", "Bob B", "O", "X");
      job_start(400, 3);
      command(400, "JS", "pn", "2026/02/02 10:00:00");
      job_start(410, 0);
      command(410, "JS", "pn", "2026/02/02 10:00:00");
      job_start(420, 1);
    });
  }

  // Carries what the child saw back to the test: the return code, both streams, the message and
  // the error flag.
  struct Result {
    int rc = -1;
    std::map<int, std::string> fields;  // of the detail mask
    std::map<int, std::string> list;    // extra values and fields of the list afterwards
    std::string message;
    int error = 0;
  };

  // rpbcpy of mask over caller in a child: the list stream has the values
  // given (extra values negative, four lines of the DDT1/DDTR layout).
  static Result run(const char* mask, const char* caller, const Values& list, int row, int fields,
                    const char* language = "E") {
    Result r;
    // The name is built from ZYNENV, which must be set by now, because a std::string may not be
    // made from a null pointer.
    const std::string file = std::string(std::getenv("ZYNENV")) + ".out";
    // The globals set in here, such as the language and the picked line, belong to the child, so
    // the parent learns the results only through the file.
    zyn::test::in_child([&] {
      // Command messages stay English whatever the dialog speaks, so the language parameter
      // changes the mask texts only.
      zyncmd_set_language("E");
      lpb_set_language(language);
      dia_selected_row = static_cast<int16_t>(row);
      aut_error = 0;
      // Emptied so that a text found afterwards comes from this call; some cases expect no message
      // at all.
      lpbmsg_buffer()->text[0] = '\0';
      Stream l(30), d(fields);
      int16_t st = 0;
      // The twelve extra values must exist before the loop below can fill the negative numbers.
      // They hold the keys of a line: two for each line of DDT1, three for DDTR, one for REL and
      // JSSL.
      ASSERT_EQ(lpbevs(&st, l.vs, 12), 0);
      for (const auto& [i, v] : list) ASSERT_EQ(lpbpvs(&st, v.c_str(), static_cast<int16_t>(i), l.vs), 0) << i;
      const int rc = rpbcpy(mask, d.vs, caller, l.vs);
      // The message ends with 0x1f and not with a line break, because the "incons.DB" lines
      // contain a line break themselves and would be cut short.
      std::string out = std::to_string(rc) + "\n" + std::to_string(aut_error) + "\n" + lpbmsg_buffer()->text + "\x1f";
      for (int i = 1; i <= fields; ++i) out += d.get(i) + "\x1f";
      // Index 0 is written as well, which makes 25 values. The reading loop below must use the
      // same range and order, or every later value shifts.
      for (int i = -12; i <= 12; ++i) out += l.get(i) + "\x1f";
      zyn::test::write_file(file, out);
    });
    const std::string out = zyn::test::read_file(file);
    size_t at = 0;
    // Returns the text up to the next separator and moves past it, so the calls below must follow
    // the order of writing exactly.
    auto next = [&](char sep) {
      const size_t end = out.find(sep, at);
      std::string v = out.substr(at, end - at);
      at = end + 1;
      return v;
    };
    r.rc = std::atoi(next('\n').c_str());
    r.error = std::atoi(next('\n').c_str());
    r.message = next('\x1f');
    for (int i = 1; i <= fields; ++i) r.fields[i] = next('\x1f');
    for (int i = -12; i <= 12; ++i) r.list[i] = next('\x1f');
    return r;
  }
};

// Line 2 of DDT1: the second receiver of send 100, its transfer not yet in
// the line.
const Values kSendLine2 = {{-3, "100"}, {-4, "0"}, {12, "PAYROLL"}, {13, "PARTNER2"}};

// Send 100 has two receivers, so its number alone does not settle the transfer. The line's file
// name and station, fields 12 and 13, pick carol's row, and the "0" kept in value -4 is replaced
// by 102.
TEST_F(Detail, DsptShowsTheTransferOfTheLinesOwnReceiver) {
  const Result r = run("DSPT", "DDT1", kSendLine2, 2, 29);
  ASSERT_EQ(r.rc, 0) << r.message;
  // Each value leads back to its row: 102, 3 attempts and 20 records come from the second job,
  // ACC1 from the send entry, 512 from the file description and Partner Two from the station
  // table.
  const std::map<int, std::string> want = {
      {1, "100"},          {4, "102"},         {5, "alice"},       {6, "ACC1"},
      {7, "PARTNER2"},     {8, "Partner Two"}, {9, ""},            {10, "/data/pay.txt"},
      {11, "V"},           {12, "2026/03/01"}, {13, "10:00:00"},   {14, "2026/03/01"},
      {15, "09:00:00"},    {16, "2026/03/02"}, {17, "09:00:00"},   {18, "2026/03/02"},
      {19, "08:10:00"},    {20, "2026/03/02"}, {21, "08:20:00"},   {22, "records"},
      {23, "20"},          {24, "512"},        {25, "3"},          {26, "State of entry a, receiver f, transfer f"},
      {27, "File is deleted after sending"},   {28, "Virtual file name PAYROLL"}};
  for (const auto& [i, v] : want) EXPECT_EQ(r.fields.at(i), v) << "field " << i;
  // The clock differs in each run, so only the lengths of a date like 2026/03/01 and a time like
  // 10:00:00 are compared.
  EXPECT_EQ(r.fields.at(2).size(), 10u);  // today's date and time
  EXPECT_EQ(r.fields.at(3).size(), 8u);
  EXPECT_EQ(r.list.at(-4), "102");  // the line keeps its transfer
}

TEST_F(Detail, DsptOfTheFirstReceiverShowsItsOwnJob) {
  const Result r = run("DSPT", "DDT1", {{-1, "100"}, {-2, "0"}, {6, "PAYROLL"}, {7, "PARTNER1"}}, 1, 29);
  ASSERT_EQ(r.rc, 0) << r.message;
  EXPECT_EQ(r.fields.at(4), "101");
  EXPECT_EQ(r.fields.at(25), "1");
  EXPECT_EQ(r.fields.at(26), "State of entry a, receiver e, transfer e");
  EXPECT_EQ(r.list.at(-2), "101");
}

// Both users share file 200, so the user id in the line is what tells their deliveries apart.
TEST_F(Detail, DsprShowsTheDeliveryOfTheLinesReceiver) {
  struct Case {
    const char* uid;
    int line;
    std::map<int, std::string> want;
  };
  const Case cases[] = {
      {"anna",
       1,
       {{4, "201"}, {5, "300"}, {6, "ACC9"}, {7, "admin"}, {13, ">>IGNORED<<"}, {21, "2026/03/04"}, {22, "07:07:00"},
        {27, "The delivery has ended"}, {29, "The file was ignored by its receive entry"}}},
      {"ben",
       2,
       {{4, "202"}, {5, ""}, {13, "/in/pay"}, {21, ""}, {27, "The delivery has not ended"},
        {29, "The file was stored as named above"}}},
  };
  for (const Case& c : cases) {
    const int k = c.line;
    // Line k keeps three values and six fields. For ben, k = 2: -4 is the file, -5 the delivery,
    // -6 the user, and fields 12 and 13 hold the name and the sender. For anna, k = 1, they are
    // -1, -2, -3, 6 and 7.
    const Values line = {{-(3 * k - 2), "200"}, {-(3 * k - 1), "0"}, {-3 * k, c.uid},
                         {6 * (k - 1) + 6, "PAYROLL"}, {6 * (k - 1) + 7, "PARTNER1"}};
    const Result r = run("DSPR", "DDTR", line, k, 30);
    ASSERT_EQ(r.rc, 0) << r.message;
    std::map<int, std::string> want = {{1, "200"},         {8, "JOB7"},        {9, c.uid},
                                       {10, "PARTNER1"},   {11, "Partner One"}, {12, ""},
                                       {14, "U"},          {15, "2026/03/04"},  {16, "07:00:00"},
                                       {19, "2026/03/04"}, {20, "07:05:00"},    {23, "bytes"},
                                       {24, "12345"},      {26, "2"},
                                       {28, "Sent as PAYROLL, listed as PAYROLL"}};
    // insert does not replace a key that is already there, so a field must be listed either in the
    // common values or in the case, not in both.
    want.insert(c.want.begin(), c.want.end());
    for (const auto& [i, v] : want) EXPECT_EQ(r.fields.at(i), v) << c.uid << " field " << i;
    // The delivery number found is written back to the line over the "0": value -2 becomes 201 for
    // anna, value -5 becomes 202 for ben.
    EXPECT_EQ(r.list.at(-(3 * k - 1)), c.want.at(4)) << c.uid;
  }
}

struct Missing {
  const char* name;
  const char* mask;
  const char* caller;
  Values line;
  // Size of the detail stream, which differs from mask to mask.
  int fields;
  // Empty where the mask is called over a list it does not belong to: that fails without any
  // message.
  const char* message;
};
void PrintTo(const Missing& c, std::ostream* os) { *os << c.name; }

// Detail is not a parameterized fixture itself, so the interface is added here to allow TEST_P
// with the same seeded database.
class DetailMissingRow : public Detail, public ::testing::WithParamInterface<Missing> {};

TEST_P(DetailMissingRow, NamesItAndFails) {
  const Missing& c = GetParam();
  const Result r = run(c.mask, c.caller, c.line, 1, c.fields);
  EXPECT_EQ(r.rc, 99);
  EXPECT_EQ(r.message, c.message);
  // A missing row ends the action by its return code alone. The receive entry masks do it the
  // other way round, with 0 and the flag set.
  EXPECT_EQ(r.error, 0);
}

const Missing kMissing[] = {
    {"dspr_of_a_file_whose_transfer_is_gone", "DSPR", "DDTR", {{-1, "210"}, {-3, "anna"}}, 30,
     "S: incons.DB: entry in SK belonging to IE(999) doesn't exist\n"},
    {"dspr_of_a_file_without_recipient", "DSPR", "DDTR", {{-1, "220"}, {-3, "anna"}}, 30,
     "S: incons.DB: entry in ET belonging to IE(220) doesn't exist\n"},
    {"cdrec_of_a_send_without_file", "CDREC", "DDT1", {{-1, "110"}}, 10,
     "S: incons.DB: entry in VD belonging to SE(110) doesn't exist\n"},
    {"cdrec_of_a_send_without_command", "CDREC", "DDT1", {{-1, "120"}}, 10,
     "S: incons.DB: entry in KT belonging to SE(120) doesn't exist\n"},
    {"djss_of_a_job_start_without_command", "DJSS", "JSSL", {{-1, "420"}}, 13,
     "S: incons.DB: entry in KT belonging to JS(420) doesn't exist\n"},
    {"dspt_over_another_list", "DSPT", "DDTR", {{-1, "100"}}, 29, ""},
    {"susr_over_another_list", "SUSR", "JSSL", {{4, "alice"}}, 7, ""},
    {"sjss_over_another_list", "SJSS", "USRL", {{-1, "400"}}, 12, ""},
};
INSTANTIATE_TEST_SUITE_P(Rows, DetailMissingRow, ::testing::ValuesIn(kMissing), NamedCase());

// The date and time are those of send command 100, 2026/03/01 10:00:00, not those of the transfer,
// which was created a day later.
TEST_F(Detail, CdrecShowsTheReceiverToDelete) {
  const Result r = run("CDREC", "DDT1", kSendLine2, 2, 10);
  ASSERT_EQ(r.rc, 0) << r.message;
  const std::map<int, std::string> want = {{3, "/data/pay.txt"}, {4, "PAYROLL"},   {5, "PARTNER2"},
                                           {6, "Partner Two"},   {7, ""},          {8, "2026/03/01"},
                                           {9, "10:00:00"}};
  for (const auto& [i, v] : want) EXPECT_EQ(r.fields.at(i), v) << "field " << i;
}

TEST_F(Detail, TheReceiveEntryMasksShowTheirFields) {
  // All three masks show receive entry 300 but number the fields differently: the sender's station
  // is field 3 in CDRE, 4 in RE1 and 1 in REU. REU has neither the station's name nor the entry's
  // number.
  const std::map<std::string, std::map<int, std::string>> want = {
      {"CDRE",
       {{3, "PARTNER1"}, {4, "Partner One"}, {5, "sam"}, {6, "anna"}, {7, "PAY*"}, {8, "payroll in"}, {9, "admin"},
        {10, "2026/02/01"}, {11, "10:00:00"}, {12, "2026/03/05"}, {13, "12:30:00"}}},
      {"RE1",
       {{3, "300"},         {4, "PARTNER1"},    {5, "Partner One"}, {6, "sam"},        {7, "anna"},
        {8, "PAY*"},        {9, "/in/pay"},     {10, "Y"},          {11, "K"},         {12, "Y"},
        {13, "/bin/true"},  {14, "ACC9"},       {15, "payroll in"}, {16, "/tables/t1"}, {17, "admin"},
        {18, "2026/02/01"}, {19, "10:00:00"},   {20, "2026/03/05"}, {21, "12:30:00"}}},
      {"REU",
       {{1, "PARTNER1"}, {2, "sam"}, {3, "anna"}, {4, "PAY*"}, {5, "/in/pay"}, {6, "ACC9"}, {7, "Y"}, {8, "K"},
        {9, "Y"}, {10, "/bin/true"}, {11, "/tables/t1"}, {12, "payroll in"}}},
  };
  for (const auto& [mask, fields] : want) {
    const Result r = run(mask.c_str(), "REL", {{-2, "300"}}, 2, 22);
    ASSERT_EQ(r.rc, 0) << mask << r.message;
    EXPECT_EQ(r.error, 0) << mask;
    for (const auto& [i, v] : fields) EXPECT_EQ(r.fields.at(i), v) << mask << " field " << i;
    EXPECT_EQ(r.list.at(-2), "300") << mask;
  }
}

// The call counts as done, returning 0, while the flag and the message tell the dialog that the
// entry is gone. Returning 99 here would be the answer of the other detail masks.
TEST_F(Detail, AReceiveEntryGoneSetsTheErrorFlagAndWritesNothing) {
  // 310 has lost its command row; 320 was deleted by another process.
  for (const char* cn : {"310", "320"})
    for (const char* mask : {"CDRE", "RE1", "REU"}) {
      const Result r = run(mask, "REL", {{-1, cn}}, 1, 22);
      EXPECT_EQ(r.rc, 0) << mask << cn;
      EXPECT_EQ(r.error, 1) << mask << cn;
      EXPECT_EQ(r.message, "This receive entry is no longer there; nothing was changed.") << mask << cn;
      for (int i = 1; i <= 22; ++i) EXPECT_EQ(r.fields.at(i), "") << mask << cn << " field " << i;
    }
}

TEST_F(Detail, TheUserMasksNameThePrivilegeAndLanguage) {
  struct Case {
    const char* mask;
    const char* uid;
    std::map<int, std::string> want;
  };
  // The same stored letter comes out differently: alice's "d" is Deutsch in SUSR, English in DUSR
  // and plain "d" in UUSR, which shows the stored letters for change. The X of bob is no known
  // language, so SUSR says undefined.
  const Case cases[] = {
      {"SUSR", "alice", {{3, "alice"}, {4, "Alice A"}, {5, "Admin"}, {6, "Deutsch"}}},
      {"SUSR", "bob", {{3, "bob"}, {4, "Bob B"}, {5, "Operator"}, {6, "undefined"}}},
      {"DUSR", "alice", {{3, "alice"}, {4, "Alice A"}, {5, "Admin"}, {6, "English"}}},  // "d" as stored
      {"DUSR", "bob", {{3, "bob"}, {5, "Operator"}, {6, "English"}}},
      {"UUSR", "alice", {{1, "alice"}, {2, "Alice A"}, {3, "A"}, {4, "d"}}},
  };
  for (const Case& c : cases) {
    const Result r = run(c.mask, "USRL", {{9, c.uid}}, 2, 7);  // field 5(s-1)+4 of line 2
    ASSERT_EQ(r.rc, 0) << c.mask << c.uid;
    for (const auto& [i, v] : c.want) EXPECT_EQ(r.fields.at(i), v) << c.mask << c.uid << " field " << i;
  }
}

TEST_F(Detail, AJobStartTellsWhenItRunsInTheDialogsLanguage) {
  struct Case {
    const char* cn;
    const char* language;
    const char* text;
  };
  // F has no text of its own here, so the English one is shown with "L? " in front. The texts are
  // compared letter by letter, including their spelling.
  const Case cases[] = {
      {"400", "D", "Job wird nach 3 erfolglosen Uebertragungsversuchen gestartet"},
      {"400", "E", "Job will be started after 3 failed sendattempts"},
      {"400", "F", "L? Job will be started after 3 failed sendattempts"},
      {"410", "D", "Job wird nach erfolgreicher Uebertragung gestartet"},
      {"410", "E", "Job will be started in case of successfull transmission"},
  };
  for (const Case& c : cases) {
    const Result r = run("SJSS", "JSSL", {{-1, c.cn}}, 1, 12, c.language);
    ASSERT_EQ(r.rc, 0) << c.cn << c.language;
    EXPECT_EQ(r.fields.at(8), c.text) << c.cn << c.language;
    EXPECT_EQ(r.fields.at(3), c.cn);
    EXPECT_EQ(r.fields.at(4), "PARTNER2");
    EXPECT_EQ(r.fields.at(10), "2026/03/06 06:00:00");
  }
}

TEST_F(Detail, TheJobStartChangeAndDeleteMasksShowTheirFields) {
  Result r = run("UJSS", "JSSL", {{-1, "400"}}, 1, 7);
  ASSERT_EQ(r.rc, 0);
  // The change mask shows the bare number 3 in field 4, where SJSS turns the same value into a
  // sentence.
  const std::map<int, std::string> change = {{1, "PARTNER2"}, {2, "alice"},    {3, "PAYROLL"},
                                             {4, "3"},        {5, "/bin/job"}, {6, "after send"}};
  for (const auto& [i, v] : change) EXPECT_EQ(r.fields.at(i), v) << "UJSS field " << i;
  r = run("DJSS", "JSSL", {{-1, "400"}}, 1, 13);
  ASSERT_EQ(r.rc, 0) << r.message;
  const std::map<int, std::string> del = {{3, "PARTNER2"},           {4, "Partner Two"}, {5, "alice"},
                                          {6, "PAYROLL"},            {7, "3"},           {8, "/bin/job"},
                                          {9, "after send"},         {10, "admin"},      {11, "2026/02/02 10:00:00"},
                                          {12, "2026/03/06 06:00:00"}};
  for (const auto& [i, v] : del) EXPECT_EQ(r.fields.at(i), v) << "DJSS field " << i;
}

TEST_F(Detail, StationNameLeavesTheOutputOfAnUnknownStation) {
  zyn::test::in_child([] {
    // Filled beforehand, because an unknown station must leave the buffer as it was; an empty
    // buffer could not show that.
    char name[31] = "before";
    EXPECT_NE(rpb_station_name(name, "NOSUCH"), 0);
    EXPECT_STREQ(name, "before");
    EXPECT_EQ(rpb_station_name(name, "PARTNER1"), 0);
    EXPECT_STREQ(name, "Partner One");
  });
}

}  // namespace
