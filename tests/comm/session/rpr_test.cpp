// The receiver over the real engine and an in-memory line, with real rows:
// files of every format arrive as sent with their IE, VD, ET and KT rows;
// the state machine answers indications its state does not take; an abort
// stores the counts; an EERP becomes a QE row and command, or only a
// message when the partner's EERP_IN is NEVER and no send job waits; the
// line log follows ODTRACELVL.
#include "comm/session/rpr.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/rpdprm.h"
#include "core/tables/pt.h"
#include "core/tables/qsqe.h"
#include "core/tables/sk.h"
#include "tests/comm/session/rpr_session.h"
#include "tests/comm/session/session_rows.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/installation.h"

namespace {

using zyn::rtest::File;
using zyn::rtest::Partner;
using zyn::rtest::rec_file;
using zyn::rtest::u_file;
using zyn::test::in_child;
using zyn::test::put;

class RprTest : public zyn::test::FullInstallation {};

// ---- Files of every format ---------------------------------------------

struct FormatCase {
  std::string name;
  File file;
  std::string stored;  // T: the file as stored (LF lines); else unused
};

// The number in the text makes lines differ, so one that is lost, doubled or out of place shows in
// the comparison. The line end is the caller's, which lets the same text serve for LF and CR LF
// files.
std::string lines(int n, const char *end) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "line " + std::to_string(i) + " of the text" + end;
  return s;
}

class RprFormat : public RprTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(RprFormat, FileArrivesAsSentWithItsRows) {
  const FormatCase k = GetParam();
  in_child(
      [k] {
        zyn::rtest::open_db_with_stations();
        Partner partner({k.file});
        ASSERT_EQ(partner.serve(), 0);
        // Credits are left out of the letters, so the string does not depend on how many windows
        // the file needed.
        EXPECT_EQ(partner.letters(), "IX24") << "SSRM, SSID, SFPA, EFPA";
        const IEelem ie = zyn::rtest::ie_of(k.file.name);
        // The lookups below all use this number, and 0 means that no IE row bears the file's name.
        ASSERT_NE(ie.CN, 0);
        EXPECT_EQ(ie.CNTRECORD, k.file.record_count());
        // The count is that of the wire stream, not of the stored file. The 200 LF lines take 4090
        // bytes on disk, but 4290 on the line, where a CR precedes each LF. For T and U the record
        // count above is 0.
        EXPECT_EQ(ie.CNTBYTE, k.file.bytes());
        EXPECT_NE(ie.DTRECEIVED[0], '\0') << "the end is recorded";
        EXPECT_STREQ(ie.SIDSENDER, "PARTNER");
        EXPECT_STREQ(ie.SIDNEIGHB, "PARTNER");
        // The offer carries the date as 261219 and the time as 134500; the row holds them with a
        // four-digit year and separators.
        EXPECT_STREQ(ie.DTAVAIL, "2026/12/19 13:45:00");
        EXPECT_EQ(ie.CNTSENDATT, 1);
        VDelem vd{};
        ASSERT_EQ(getVDelemByCn(ie.CN, &vd), 0);
        EXPECT_EQ(vd.RECFM[0], k.file.format);
        EXPECT_EQ(vd.MAXRECL, k.file.lrecl);
        EXPECT_STREQ(vd.DISP, "D");
        EXPECT_STREQ(vd.CODE, k.file.format == 'T' ? "A" : "X");
        // rfind from position 0 tests for the prefix alone. The name is stored relative to the
        // temporary directory, and local_file has to resolve it before the file can be opened.
        EXPECT_EQ(std::string(vd.DSNLOCAL).rfind("<zyntmp>", 0), 0u) << vd.DSNLOCAL;
        ETelem et{};
        ASSERT_EQ(getETelemByCnie(ie.CN, &et), 0);
        EXPECT_STREQ(et.SIDDEST, "LOCAL1");
        EXPECT_STREQ(et.SIDNEIGHB, "PARTNER");
        EXPECT_STREQ(et.STATUSET, "qn");
        EXPECT_STREQ(et.CODE, vd.CODE);
        EXPECT_EQ(zyn::rtest::et_count(ie.CN), 1);
        KTelem kt{};
        ASSERT_EQ(getKTelemByCn(ie.CN, &kt), 0);
        EXPECT_STREQ(kt.CMDTYPE, "IE");
        EXPECT_STREQ(kt.STATUS, "qn") << "handed to the monitor";
        EXPECT_EQ(kt.PRIORITY, 50);
        const std::string path = zyn::rtest::local_file(ie.CN);
        // F and V files are read back through the record reader, as 'V' for both, so the borders
        // between records are compared and not just the bytes. T is compared with its stored form
        // and U with the very bytes sent.
        if (k.file.format == 'F' || k.file.format == 'V') {
          EXPECT_EQ(zyn::rtest::read_records(path), k.file.records);
        } else if (k.file.format == 'T') {
          EXPECT_EQ(zyn::rtest::read_all(path), k.stored);
        } else {
          EXPECT_EQ(zyn::rtest::read_all(path), k.file.stream());
        }
      },
      120000);
}

// The empty file has no pieces at all, so its end comes without any data handed to the packer. A
// CR LF text travels as CR CR LF, since a CR is put before every LF, and must come back as CR LF:
// just one CR may be removed. The last text ends in a CR with no LF after it, which has to be
// kept.
INSTANTIATE_TEST_SUITE_P(
    Formats, RprFormat,
    ::testing::Values(FormatCase{"UEmpty", u_file(0), ""}, FormatCase{"UOneByte", u_file(1), ""},
                      FormatCase{"UOneMebibyte", u_file(1 << 20), ""},
                      FormatCase{"FRecordsOfOneByte", rec_file('F', {1, 1, 1}), ""},
                      FormatCase{"FRecordsOf80Bytes", rec_file('F', std::vector<size_t>(25, 80)), ""},
                      FormatCase{"FRecordsOf32000Bytes", rec_file('F', {32000, 32000}), ""},
                      FormatCase{"VRecordsOf1And80And32000Bytes", rec_file('V', {1, 80, 32000, 80, 1}), ""},
                      FormatCase{"TWithLfLines", zyn::rtest::text_file(lines(200, "\n")), lines(200, "\n")},
                      FormatCase{"TWithCrLfLines", zyn::rtest::text_file(lines(200, "\r\n")), lines(200, "\r\n")},
                      FormatCase{"TEndingInABareCr", zyn::rtest::text_file(lines(100, "\n") + "end\r"),
                                 lines(100, "\n") + "end\r"}),
    zyn::test::NamedCase());

TEST_F(RprTest, TwoFilesInOneSessionGetTwoCommands) {
  in_child([] {
    zyn::rtest::open_db_with_stations();
    File a = u_file(5000);
    File b = rec_file('V', {10, 20});
    // ie_of returns the first row with a given name, so the two files need different names to be
    // told apart.
    b.name = "SECOND.FILE";
    Partner partner({a, b});
    ASSERT_EQ(partner.serve(), 0);
    EXPECT_EQ(partner.letters(), "IX2424");
    const IEelem ia = zyn::rtest::ie_of(a.name), ib = zyn::rtest::ie_of(b.name);
    ASSERT_NE(ia.CN, 0);
    ASSERT_NE(ib.CN, 0);
    EXPECT_NE(ia.CN, ib.CN);
    EXPECT_EQ(zyn::rtest::read_all(zyn::rtest::local_file(ia.CN)), a.stream());
    EXPECT_EQ(zyn::rtest::read_records(zyn::rtest::local_file(ib.CN)), b.records);
    // The state is read after the partner has ended the session with ESID 00: a normal end leaves
    // the receiver connected, not ended or failed.
    EXPECT_EQ(rprState(), RPR_ST_CONNECTED) << "ready for a further file";
  });
}

TEST_F(RprTest, EndOfTheFileIsRecordedBeforeEfpaGoesOut) {
  in_child([] {
    zyn::rtest::open_db_with_stations();
    const File f = rec_file('V', {80, 80, 80});
    Partner partner({f});
    // The checks sit in a callback, and a callback that is not run fails nothing. The counter
    // proves that it ran, and once only.
    int efpas = 0;
    // The callback runs while the engine is sending its EFPA, before the partner reacts with its
    // next step. Rows and file must be complete by then, because a partner that has the
    // confirmation may consider the file delivered.
    partner.at_efpa([&] {
      ++efpas;
      const IEelem ie = zyn::rtest::ie_of(f.name);
      EXPECT_NE(ie.DTRECEIVED[0], '\0') << "recorded before the confirmation";
      EXPECT_EQ(ie.CNTRECORD, 3);
      EXPECT_EQ(zyn::rtest::et_count(ie.CN), 1);
      KTelem kt{};
      EXPECT_EQ(getKTelemByCn(ie.CN, &kt), 0);
      EXPECT_STREQ(kt.STATUS, "qn");
      EXPECT_EQ(zyn::rtest::read_records(zyn::rtest::local_file(ie.CN)), f.records) << "the file is complete";
    });
    ASSERT_EQ(partner.serve(), 0);
    EXPECT_EQ(efpas, 1);
  });
}

// ---- The state machine --------------------------------------------------

TEST_F(RprTest, DataBeforeAnyStartIsRefusedAndFailsTheReceiver) {
  in_child([] {
    zyn::rtest::open_db_with_stations();
    rprReset();
    SessionConnectParms c{};
    put(c.sid_neighb, "PARTNER");
    c.c_mode = 'B';
    ASSERT_EQ(rpr(RPR_CONNECT, &c), 0);
    EXPECT_EQ(rprState(), RPR_ST_CONNECTED);
    SessionDataParms d{3, "abc", 0};
    // The refusal is fatal to the receiver: it does not stay connected after data without a start,
    // so the state is checked along with the result.
    EXPECT_EQ(rpr(RPR_DATA, &d), RPR_RC_INV_INDICATOR);
    EXPECT_EQ(rprState(), RPR_ST_FAILED);
    rprReset();
  });
  // The trace is read once the child has ended. In its text, 13 is the data indication and 11 the
  // connected state.
  EXPECT_TRUE(traced("The receiver got indication 13 in state 11"));
}

struct IndicationCase {
  std::string name;
  int32_t code;
  int16_t state_after;  // after a connect, then the code
  int32_t result;
};

class RprIndication : public RprTest, public ::testing::WithParamInterface<IndicationCase> {};

TEST_P(RprIndication, ConnectedReceiverAnswers) {
  const IndicationCase k = GetParam();
  in_child([k] {
    zyn::rtest::open_db_with_stations();
    rprReset();
    SessionConnectParms c{};
    put(c.sid_neighb, "PARTNER");
    ASSERT_EQ(rpr(RPR_CONNECT, &c), 0);
    int32_t reason = 0;
    SessionDataParms d{1, "x", 0};
    SessionCloseFileParms cf{};
    // The record must have the type that goes with the code, as rpr takes it by an untyped
    // pointer. Codes other than text, data and end of file get a plain reason of 0, the unknown 42
    // among them.
    void *record = k.code == RPR_TEXT || k.code == RPR_DATA ? static_cast<void *>(&d)
                   : k.code == RPR_ENDFILE                  ? static_cast<void *>(&cf)
                                                            : static_cast<void *>(&reason);
    EXPECT_EQ(rpr(k.code, record), k.result);
    EXPECT_EQ(rprState(), k.state_after);
    rprReset();
  });
}

// The result alone does not tell a failure: the unknown code returns 0 and still fails the
// receiver, whereas text and end of file fail it with an error result. Hence both values stand in
// each row.
INSTANTIATE_TEST_SUITE_P(
    Codes, RprIndication,
    ::testing::Values(IndicationCase{"TextRecordIsNeverTaken", RPR_TEXT, RPR_ST_FAILED, RPR_RC_INV_INDICATOR},
                      IndicationCase{"EndOfFileWithoutFileIsRefused", RPR_ENDFILE, RPR_ST_FAILED, RPR_RC_INV_INDICATOR},
                      IndicationCase{"ChangeOfDirectionKeepsTheState", RPR_CD, RPR_ST_CONNECTED, 0},
                      IndicationCase{"ReleaseKeepsTheState", RPR_RELEASE, RPR_ST_CONNECTED, 0},
                      IndicationCase{"AbortEndsTheReceiver", RPR_ABORT, RPR_ST_ENDED, 0},
                      IndicationCase{"UnknownCodeFailsTheReceiver", 42, RPR_ST_FAILED, 0}),
    zyn::test::NamedCase());

TEST_F(RprTest, AbortDuringAFileStoresItsCountsAndEndsInState99) {
  in_child([] {
    zyn::rtest::open_db_with_stations(1000);  // no checkpoint before the abort
    // The receiver is driven by direct calls here, without engine or partner, so the test decides
    // exactly how many pieces arrive before the abort.
    zyn::rtest::connect_direct();
    const File f = u_file(10000);
    SessionStartFileParms sf = zyn::rtest::offer_of(f, 0);
    ASSERT_EQ(rpr(RPR_STARTFILE, &sf), 0);
    // A start can be turned down in j_cause, so the return value 0 is not enough to know that the
    // file was accepted.
    ASSERT_EQ(sf.j_cause, 0);
    EXPECT_EQ(rprState(), RPR_ST_RECEIVING);
    // Three of the ten pieces of 1000 bytes go in, which is where the 3000 of the checks below
    // comes from.
    ASSERT_EQ(zyn::rtest::data_direct(f, 0, 3), 0);
    int32_t reason = 0;
    EXPECT_EQ(rpr(RPR_ABORT, &reason), 0);
    EXPECT_EQ(rprState(), RPR_ST_ENDED);
    const IEelem ie = zyn::rtest::ie_of("IN.FILE");
    ASSERT_NE(ie.CN, 0);
    EXPECT_EQ(ie.CNTBYTE, 3000) << "the counts of the abort";
    // An aborted file has its counts but no time of receipt, and that tells it apart from a
    // finished one.
    EXPECT_EQ(ie.DTRECEIVED[0], '\0');
    EXPECT_EQ(zyn::rtest::read_all(zyn::rtest::local_file(ie.CN)), f.stream().substr(0, 3000))
        << "the file holds what the counts say";
    KTelem kt{};
    ASSERT_EQ(getKTelemByCn(ie.CN, &kt), 0);
    EXPECT_STREQ(kt.STATUS, "pn") << "waits for the rest";
    EXPECT_EQ(kt.ERRORCODE, 0);
    rprReset();
  });
}

TEST_F(RprTest, AbortWithAReasonIsStoredAsTheCommandsError) {
  in_child([] {
    zyn::rtest::open_db_with_stations();
    Partner partner({u_file(40000)});
    // Two DATA buffers go out and then the ESID. A file of 40000 bytes does not fit in two buffers
    // of 4096, so the cut falls inside it.
    partner.cut_after(2, "F07\r");
    EXPECT_NE(partner.serve(), 0);
    // An abort handed over directly with reason 0 ends the receiver; the same break with reason 7,
    // coming through the engine, leaves it failed.
    EXPECT_EQ(rprState(), RPR_ST_FAILED);
    const IEelem ie = zyn::rtest::ie_of("IN.FILE");
    ASSERT_NE(ie.CN, 0);
    KTelem kt{};
    ASSERT_EQ(getKTelemByCn(ie.CN, &kt), 0);
    // Reason 7 is stored with 500 added to it. The command still waits as "pn", just as after an
    // abort without a reason.
    EXPECT_EQ(kt.ERRORCODE, 507);
    EXPECT_STREQ(kt.STATUS, "pn");
  });
  EXPECT_TRUE(traced("The session ended with reason 7 while a file was coming in."));
}

// ---- End-to-end responses ----------------------------------------------

// The response for the file of send job 900 (zyn::stest::add_sk).
SessionEerpParms eerp_for(const char *vds) {
  SessionEerpParms e{};
  put(e.vds, vds);
  put(e.odt_avail.date, "260301");
  put(e.odt_avail.time, "090000");
  put(e.sid_destination, "LOCAL1");
  put(e.sid_originator, "PARTNER");
  return e;
}

// One setting of the partner's EERP_IN with one state of the send job, and whether a QE row must
// come of it.
struct EerpCase {
  std::string name;
  const char *eerp_in;
  const char *send_job_status;  // null: no send job
  bool qe_row;
};

class RprEerp : public RprTest, public ::testing::WithParamInterface<EerpCase> {};

TEST_P(RprEerp, ResponseIsPassedOnOrOnlyLogged) {
  const EerpCase k = GetParam();
  in_child([k] {
    // The stations are put in one by one, not by open_db_with_stations, because the partner's
    // EERP_IN differs from case to case.
    ASSERT_EQ(rpdsql("OPEN DB", nullptr), 0);
    zyn::rtest::put_station("LOCAL1", "O0013LOCAL1");
    zyn::rtest::put_station("PARTNER", "O0013PARTNER", 1000, k.eerp_in);
    if (k.send_job_status != nullptr) zyn::stest::add_sk(900, 800, "PARTNER", "", k.send_job_status);
    rprReset();
    SessionConnectParms c{};
    put(c.sid_neighb, "PARTNER");
    ASSERT_EQ(rpr(RPR_CONNECT, &c), 0);
    SessionEerpParms e = eerp_for("VFILE900");
    // A response that is not passed on is no error to the partner: the result is 0 and the
    // receiver stays connected in either outcome.
    EXPECT_EQ(rpr(RPR_EERP, &e), 0);
    EXPECT_EQ(rprState(), RPR_ST_CONNECTED);
    QEelem head{};
    const int rc = getQEelemList(&head);
    // A list call that succeeds may still leave the head without a command, so a row counts as
    // present only when CN is set too.
    EXPECT_EQ(rc == 0 && head.CN != 0, k.qe_row);
    if (k.qe_row && rc == 0) {
      EXPECT_STREQ(head.SIDNEIGHB, "PARTNER");
      // Originator and destination are the reverse of those in the response, which names PARTNER
      // as originator and LOCAL1 as destination. The row has them as they were for the file first
      // sent.
      EXPECT_STREQ(head.SIDORIG, "LOCAL1");
      EXPECT_STREQ(head.SIDDEST, "PARTNER");
      EXPECT_STREQ(head.VDSN, "VFILE900");
      EXPECT_STREQ(head.DTAVAIL, "2026/03/01 09:00:00");
      KTelem kt{};
      ASSERT_EQ(getKTelemByCn(head.CN, &kt), 0);
      EXPECT_STREQ(kt.CMDTYPE, "QE");
      EXPECT_STREQ(kt.STATUS, "qn");
      // A response is queued with 30, while the command of a received file gets 50.
      EXPECT_EQ(kt.PRIORITY, 30);
    }
    rprReset();
  });
  // The message and the row exclude each other: the text must be in the trace when no row is
  // wanted, and must be missing when one is.
  EXPECT_EQ(traced("matches no send job waiting for it"), !k.qe_row);
}

// With IMMEDIATE a row is made even though no send job exists. With NEVER it takes a send job in
// status "yn"; one in "pn" has the matching file but is not waiting, and counts like none.
INSTANTIATE_TEST_SUITE_P(
    Responses, RprEerp,
    ::testing::Values(EerpCase{"ImmediateBecomesAQeRow", "IMMEDIATE", nullptr, true},
                      EerpCase{"NeverWithAWaitingSendJobBecomesAQeRow", "NEVER", "yn", true},
                      EerpCase{"NeverWithASendJobNotWaitingIsOnlyLogged", "NEVER", "pn", false},
                      EerpCase{"NeverWithoutSendJobIsOnlyLogged", "NEVER", nullptr, false}),
    zyn::test::NamedCase());

// ---- The line log ------------------------------------------------------

struct LogCase {
  std::string name;
  int16_t level;
  bool lines;   // a line per indication
  bool fields;  // the fields and the result
};

class RprLineLog : public RprTest, public ::testing::WithParamInterface<LogCase> {};

TEST_P(RprLineLog, IndicationsAreLoggedByLevel) {
  const LogCase k = GetParam();
  in_child([k] {
    zyn::rtest::open_db_with_stations();
    int16_t level = k.level;
    // The level is set before the partner is built, so that it holds from the first indication of
    // the session.
    ASSERT_EQ(rpdprm("set", "ODTRACELVL", &level), 0);
    Partner partner({u_file(10)});
    ASSERT_EQ(partner.serve(), 0);
  });
  // The log is gathered after the child has ended, from whatever files in the temporary directory
  // begin with "rltr". Their order is not defined, which does no harm because the text is only
  // searched.
  std::string text;
  for (const auto &e : std::filesystem::directory_iterator(tmp_.path()))
    if (e.path().filename().string().rfind("rltr", 0) == 0) text += zyn::rtest::read_all(e.path().string());
  // Each search is compared with the wanted flag, so a level that writes too much fails as surely
  // as one that writes too little. Level 1 must show the codes and yet neither the file name nor
  // the result.
  EXPECT_EQ(text.find("> 12\n") != std::string::npos, k.lines) << text;
  EXPECT_EQ(text.find("\tvds             = \"IN.FILE\"") != std::string::npos, k.fields) << text;
  EXPECT_EQ(text.find("... 0\n") != std::string::npos, k.fields) << text;
}

INSTANTIATE_TEST_SUITE_P(Levels, RprLineLog,
                         ::testing::Values(LogCase{"LevelZeroWritesNothing", 0, false, false},
                                           LogCase{"LevelOneWritesTheCodes", 1, true, false},
                                           LogCase{"LevelTwoWritesTheFields", 2, true, true}),
                         zyn::test::NamedCase());

}  // namespace
