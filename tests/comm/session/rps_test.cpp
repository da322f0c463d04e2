// The sender's run over real rows and the real engine on an in-memory line:
// files of every format arrive whole with the KT and SK rows as a sent file
// leaves them; refusals, a missing session, an end-to-end response, a
// partner that needs no EERP, the forced end, an unknown command type and
// the turn asked for at the end of a file each end the run with their
// termination code, ERRORCODE and KT status.
#include "comm/session/rps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "core/tables/js.h"
#include "core/tables/okecbb.h"
#include "tests/comm/session/sender_session.h"
#include "tests/support/child.h"
#include "tests/support/installation.h"

namespace {

using namespace zyn::sndtest;
using namespace zyn::stest;
using zyn::test::in_child;
using zyn::test::MemLine;

// Runs the sender against real table rows. Most tests write a file, open the database inside
// in_child, hand a job and the partner's Script to send_job, and compare the termination code, the
// KT and SK rows and what the partner received. Tests that need a special setup take the steps
// themselves: rows first, then fresh_sender, and where a session is wanted MemLine, open_session
// and Partner before rps. The trace and the files written by a run are read after in_child has
// returned.
class SenderRun : public SenderInstallation {};

// ---- files of every format --------------------------------------------------

struct FileCase {
  const char *name;
  // The test branches on the first letter only: F and V are written and compared as records, T and
  // U as one stream of bytes.
  const char *recfm;
  const char *vftyp;
  // 0 for the U and T cases. For F it is the length of every record, for V the upper bound, so V80
  // carries records of 80, 17 and 80 bytes.
  int32_t maxrecl;
  std::vector<std::string> records;  // F, V: the records; T, U: one element, the file
  std::string wire;                  // T: the text as it travels (CR LF lines)
};

// Builds n records of one length and hands each record's index to pattern: fixed(80, 5) asks for
// pattern(80, 0) up to pattern(80, 4).
std::vector<std::string> fixed(size_t len, int n) {
  std::vector<std::string> r;
  for (int i = 0; i < n; ++i) r.push_back(pattern(len, i));
  return r;
}

class FilesArriveWhole : public SenderRun, public ::testing::WithParamInterface<FileCase> {};

// Checks one file against three counts that must agree: what the partner collected, the SK row and
// the digits in the EFID. For V80 that is 3 records and 80 + 17 + 80 = 177 bytes.
TEST_P(FilesArriveWhole, WithTheCountsInSkAndEfid) {
  const FileCase c = GetParam();
  const std::string path = file("send.dat");
  const bool records = c.recfm[0] == 'F' || c.recfm[0] == 'V';
  // v_file puts the records into the local file layout; for T and U the single element already is
  // the file content.
  write_file(path, records ? v_file(c.recfm[0], c.maxrecl, c.records) : c.records.at(0));
  in_child([&] {
    open_db();
    const Sent s = send_job(job_for(path, c.recfm, c.vftyp, c.maxrecl), false, Script{});
    const Outcome &o = s.o;
    EXPECT_EQ(o.term, RPS_TC_OK);
    EXPECT_EQ(o.keep, 1);
    EXPECT_STREQ(o.kt.STATUS, "pn") << "sent, waiting for the EERP";
    EXPECT_EQ(o.kt.ERRORCODE, 0);
    // Sums the payload alone, without anything the local record layout adds: V32000 gives 32000 +
    // 1 + 31999 = 64000.
    int64_t total = 0;
    for (const auto &r : c.records) total += static_cast<int64_t>(r.size());
    if (records) {
      EXPECT_EQ(s.records, c.records);
      EXPECT_EQ(o.sk.CNTRECORD, static_cast<int32_t>(c.records.size()));
    } else {
      // Text changes on its way, so it is compared with wire: the 7 bytes of "one\ntwo" arrive as
      // the 10 bytes of "one\r\ntwo\r\n".
      EXPECT_EQ(s.bytes, c.recfm[0] == 'T' ? c.wire : c.records.at(0));
      EXPECT_EQ(o.sk.CNTRECORD, 0) << "blocks are not records";
      // The sum above counted the local file; the byte count follows the line. TextLf has 18 bytes
      // on disk and 20 in its wire form.
      if (c.recfm[0] == 'T') total = static_cast<int64_t>(c.wire.size());
    }
    EXPECT_EQ(o.sk.CNTBYTE, total);
    // One leading byte, 9 digits of record count and 12 digits of byte count make 22. The length
    // is asserted first because the substr calls below rely on these offsets.
    ASSERT_EQ(s.efid.size(), 22u);
    EXPECT_EQ(std::stoll(s.efid.substr(1, 9)), records ? static_cast<int64_t>(c.records.size()) : 0);
    EXPECT_EQ(std::stoll(s.efid.substr(10, 12)), total);
    EXPECT_EQ(s.sfid[106], c.recfm[0]);
    // A run with a session moves both counters to 1. Without a session only CNTSENDATT moves, as
    // NoSession checks.
    EXPECT_EQ(o.sk.CNTSENDATT, 1);
    EXPECT_EQ(o.sk.CNTRETRY, 1);
    EXPECT_NE(o.sk.DTENDSEND[0], '\0');
    EXPECT_STREQ(o.sk.CODE, "A");
  });
  EXPECT_TRUE(traced("Command 100: file " + path + " sent to PARTNER for PARTNER as PAYROLL"));
}

// The sizes sit at the edges: an empty file, one byte and 1 << 20 = 1048576 bytes for U, record
// lengths 1, 80 and 32000 for F and V. TextLastLineOpen has no final line feed, yet its wire text
// closes that line.
INSTANTIATE_TEST_SUITE_P(
    Formats, FilesArriveWhole,
    ::testing::Values(FileCase{"U0Bytes", "U", "U", 0, {""}, ""},
                      FileCase{"U1Byte", "U", "U", 0, {"x"}, ""},
                      FileCase{"U1MiB", "U", "U", 0, {pattern(1 << 20)}, ""},
                      FileCase{"F1", "F", "V", 1, fixed(1, 3), ""},
                      FileCase{"F80", "F", "V", 80, fixed(80, 5), ""},
                      FileCase{"F32000", "F", "V", 32000, fixed(32000, 3), ""},
                      FileCase{"V1", "V", "V", 1, {"a", "b"}, ""},
                      FileCase{"V80", "V", "V", 80, {pattern(80), pattern(17, 3), pattern(80, 9)}, ""},
                      FileCase{"V32000", "V", "V", 32000, {pattern(32000), "z", pattern(31999, 4)}, ""},
                      FileCase{"TextLf", "T", "T", 0, {"first line\nsecond\n"}, "first line\r\nsecond\r\n"},
                      FileCase{"TextLastLineOpen", "T", "T", 0, {"one\ntwo"}, "one\r\ntwo\r\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// A text file with CR LF lines travels as text lines and is written back by
// the receiver's text writer exactly as it was.
TEST_F(SenderRun, TextWithCrLfLinesIsWrittenBackAsItWas) {
  const std::string path = file("crlf.txt"), back = file("back.txt");
  // The empty line before gamma puts two CR LF pairs in a row, which must neither merge nor
  // double.
  const std::string text = "alpha\r\nbeta\r\n\r\ngamma\r\n";
  write_file(path, text);
  in_child([&] {
    open_db();
    const Sent s = send_job(job_for(path, "T", "T"), false, Script{});
    ASSERT_EQ(s.o.term, RPS_TC_OK);
    FILE *out = std::fopen(back.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    const std::string &got = s.bytes;
    EXPECT_EQ(lpiotw(out, got.data(), static_cast<long>(got.size())), 0);
    // The close flushes the buffered text; the comparison below reads the file again by name
    // through a stream of its own.
    std::fclose(out);
  });
  std::ifstream in(back, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
}

// With CMDTRACE set every internal command of the run is written to the
// command trace in the order it ran.
TEST_F(SenderRun, CommandTraceListsTheStepsInTheirOrder) {
  const std::string path = file("c.dat"), trace = tempdir_ + "/rlctrace.log";
  write_file(path, "c");
  in_child([&] {
    open_db();
    int16_t on = 1;
    // The parameter has to be set before send_job, since the steps are traced while the run goes
    // on.
    ASSERT_EQ(rpdprm("set", "CMDTRACE", &on), 0);
    ASSERT_EQ(send_job(job_for(path, "U", "U"), false, Script{}).o.term, RPS_TC_OK);
  });
  std::ifstream in(trace);
  std::vector<std::string> steps;
  for (std::string line; std::getline(in, line);) {
    // "S100: <seconds>: name params"
    const size_t at = line.find(": ", line.find(": ") + 2);
    if (line.rfind("S100: ", 0) == 0 && at != std::string::npos) steps.push_back(line.substr(at + 2));
  }
  // The whole list is compared, so an extra, missing or moved step fails the test. The trailing
  // blanks of the step names are part of the traced text.
  EXPECT_EQ(steps, (std::vector<std::string>{"get_type  ", "send_SK  ", "check_auth  ", "O_connect  ", "O_start_ds  ",
                                             "O_data_ds  ", "O_close  ", "status OK", "exit OK"}));
}

// XMCREATE 0 leaves out the message of a sent file; the file goes all the same.
TEST_F(SenderRun, SentFileMessageOnlyWithXmcreate) {
  const std::string path = file("x.dat");
  write_file(path, "x");
  in_child([&] {
    open_db();
    int16_t off = 0;
    // FilesArriveWhole finds this message without setting XMCREATE, so the 0 given here is what
    // makes the difference.
    ASSERT_EQ(rpdprm("set", "XMCREATE", &off), 0);
    const Sent s = send_job(job_for(path, "U", "U"), false, Script{});
    EXPECT_EQ(s.o.term, RPS_TC_OK);
    EXPECT_STREQ(s.o.kt.STATUS, "pn");
  });
  // Only the start of the message is searched for, so no ending of it can slip through.
  EXPECT_FALSE(traced("Command 100: file " + path));
}

// ---- refusals ------------------------------------------------------------------

struct RefusalCase {
  const char *name;
  Script script;
  // In this table the two-digit reason is added to a base: 200 for a refused start with Y, 300 for
  // one with N, 400 for a refused end. Reason 03 thus gives 203 or 303, and 07 at the end gives
  // 407.
  int16_t error;
  // The commands the partner received, in order. "H" shows that no data followed a refused start;
  // "HDT" shows that the refusal came after the whole file.
  const char *letters;
};
class Refusals : public SenderRun, public ::testing::WithParamInterface<RefusalCase> {};

// The retry letter changes only the error number: with Y and with N alike the command goes back to
// qn and the run ends with RPS_TC_REFUSED.
TEST_P(Refusals, GiveTheirErrorNumberAndRequeue) {
  const RefusalCase c = GetParam();
  const std::string path = file("r.dat");
  write_file(path, "payload");
  in_child([&] {
    open_db();
    const Sent s = send_job(job_for(path, "U", "U"), false, c.script);
    EXPECT_EQ(s.o.term, RPS_TC_REFUSED);
    EXPECT_EQ(s.o.kt.ERRORCODE, c.error);
    EXPECT_STREQ(s.o.kt.STATUS, "qn");
    EXPECT_EQ(s.letters, c.letters);
    EXPECT_EQ(rpsSessionEstablished(), 1) << "a refusal keeps the session";
  });
}

INSTANTIATE_TEST_SUITE_P(Table, Refusals,
                         ::testing::Values(RefusalCase{"SfnaWithRetry", refuse_start("03Y"), 203, "H"},
                                           RefusalCase{"SfnaWithoutRetry", refuse_start("03N"), 303, "H"},
                                           RefusalCase{"SfnaDuplicate", refuse_start("13N"), 313, "H"},
                                           RefusalCase{"Efna", refuse_end("07"), 407, "HDT"}),
                         [](const auto &info) { return std::string(info.param.name); });

// A row that another process changed meanwhile keeps its status; only the
// error number is written.
TEST_F(SenderRun, RowNoLongerClaimedKeepsItsStatus) {
  const std::string path = file("k.dat");
  write_file(path, "k");
  in_child([&] {
    open_db();
    Job j = job_for(path, "U", "U");
    // Puts the row in hn before the run, so the move to qn that Refusals sees must not happen
    // here.
    j.status = "hn";
    const Sent s = send_job(j, false, refuse_start("03Y"));
    EXPECT_STREQ(s.o.kt.STATUS, "hn");
    EXPECT_EQ(s.o.kt.ERRORCODE, 203);
  });
}

// ---- no session ------------------------------------------------------------------

struct RetryCase {
  const char *name;
  // Written to CNTRETRY before the run; it selects the waiting time.
  int32_t retries;
  // Expected distance in seconds from the failed attempt to DTSCHEDULE.
  int64_t delay_s;
};
class NoSession : public SenderRun, public ::testing::WithParamInterface<RetryCase> {};

// No session is opened, so the run ends at the connection. The schedule is then checked against
// the clock read before and after the call.
TEST_P(NoSession, ReschedulesByTheRetryCounter) {
  const RetryCase c = GetParam();
  in_child([&] {
    open_db();
    add_partner();
    Job j;
    // The file need not exist, because the run gives up before its content matters.
    j.path = "/nowhere/file";
    add_job(j);
    SKelem sk = sk_row(j.cn);
    sk.CNTRETRY = c.retries;
    // The row is read, changed and written back whole, so the run starts from the wanted counter
    // and the other fields stay as add_job left them.
    ASSERT_EQ(updSKBegSend(&sk), 0);
    fresh_sender();
    char before[RPXDT_DATELEN], after[RPXDT_DATELEN];
    ASSERT_EQ(rpxdt(DT_NOW, before), 0);
    int16_t keep = 0;
    const int term = ::rps(&keep, j.cn);
    ASSERT_EQ(rpxdt(DT_NOW, after), 0);
    EXPECT_EQ(term, RPS_TC_NO_CONNECTION);
    const KTelem kt = kt_row(j.cn);
    EXPECT_EQ(kt.ERRORCODE, RPS_ERR_CONNECT);
    EXPECT_STREQ(kt.STATUS, "fn") << "ready again for the transmitter";
    const SKelem now = sk_row(j.cn);
    EXPECT_EQ(now.CNTSENDATT, 1);
    EXPECT_EQ(now.CNTRETRY, c.retries) << "no session: no retry counted";
    char interval[RPXDT_INTLEN];
    int64_t lo = 0, hi = 0;
    // The exact moment of scheduling is unknown but lies between before and after. If the call
    // spans seconds 0 to 2 and schedules at second 1 with a delay of 60, hi is 61 and lo is 59, so
    // the delay must lie between them however slow the run is.
    ASSERT_EQ(rpxdt(DT_DIFF, interval, kt.DTSCHEDULE, before), 0);
    ASSERT_EQ(rpxdt_interval_to_seconds(interval, &hi), 0);
    ASSERT_EQ(rpxdt(DT_DIFF, interval, kt.DTSCHEDULE, after), 0);
    ASSERT_EQ(rpxdt_interval_to_seconds(interval, &lo), 0);
    EXPECT_LE(lo, c.delay_s);
    EXPECT_GE(hi, c.delay_s);
  });
}

// The default parameters hold DTCONN01, 02, 03, 05 and 07.
INSTANTIATE_TEST_SUITE_P(Table, NoSession,
                         ::testing::Values(RetryCase{"FirstAttempt", 0, 60}, RetryCase{"ThirdRetry", 3, 180},
                                           RetryCase{"FourthFallsBackToThird", 4, 180},
                                           RetryCase{"SixthFallsBackToFifth", 6, 300}),
                         [](const auto &info) { return std::string(info.param.name); });

// A failed connection with a follow-up job for failed sends: JSERRHOLD
// decides whether the command waits for the transmitter or is held.
struct HoldCase {
  const char *name;
  const char *jserrhold;
  const char *status;
};
class FollowUpJob : public SenderRun, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(FollowUpJob, HoldsTheCommandWhenJserrholdSaysSo) {
  const HoldCase c = GetParam();
  in_child([&] {
    open_db();
    add_partner();
    Job j;
    j.path = "/nowhere/file";
    add_job(j);
    JSelem js{};
    js.CN = 400;
    // With stars in all four selection fields the follow-up job is not tied to one file, user or
    // station.
    put(js.VDSN, "*");
    put(js.UIDSENDER, "*");
    put(js.SIDSENDER, "*");
    put(js.SIDRCV, "*");
    js.CNTSENDATT = 1;  // every failed attempt
    put(js.BATCHJOB, "/nowhere/failed.tpl");
    put(js.UIDCREATOR, "admin");
    ASSERT_EQ(insJSelem(&js), 0);
    // The follow-up job needs its KT row under the same number, 400, as its JS row.
    add_kt(400, "JS", "pn");
    // Room for three letters and the closing null, which fits the longest value in the table,
    // "YES".
    char hold[4];
    std::snprintf(hold, sizeof hold, "%s", c.jserrhold);
    ASSERT_EQ(rpdprm("set", "JSERRHOLD", hold), 0);
    fresh_sender();
    int16_t keep = 0;
    EXPECT_EQ(::rps(&keep, j.cn), RPS_TC_NO_CONNECTION);
    const KTelem kt = kt_row(j.cn);
    EXPECT_STREQ(kt.STATUS, c.status);
    EXPECT_EQ(kt.ERRORCODE, RPS_ERR_CONNECT);
  });
}

INSTANTIATE_TEST_SUITE_P(Table, FollowUpJob,
                         ::testing::Values(HoldCase{"HeldWithYes", "YES", "hn"}, HoldCase{"HeldWithJa", "ja", "hn"},
                                           HoldCase{"WaitingWithNo", "NO", "fn"}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- end-to-end responses and the end of a command ------------------------------------

TEST_F(SenderRun, EndToEndResponseIsSentAndTheCommandEnded) {
  in_child([] {
    open_db();
    add_partner();
    add_response(70, "INVOICES", "2026/03/01 08:15:30");
    fresh_sender();
    MemLine line;
    open_session(false);
    Partner partner(line, Script{});
    int16_t keep = 0;
    EXPECT_EQ(rps(&keep, 70), RPS_TC_OK);
    // Guards the fixed offsets below, as substr would throw if the response ended before them.
    ASSERT_EQ(partner.eerp.size(), 106u);
    EXPECT_EQ(partner.eerp.substr(1, 8), "INVOICES");
    // The date travels without separators and with a two-digit year: 2026/03/01 08:15:30 becomes
    // 260301081530.
    EXPECT_EQ(partner.eerp.substr(36, 12), "260301081530");
    EXPECT_EQ(partner.eerp.substr(56, 12), "O0013PARTNER") << "to the file's originator";
    ECelem ec{};
    EXPECT_EQ(getECelemByCncmd(70, &ec), 0) << "the end of the command was asked for";
    QSelem after{};
    ASSERT_EQ(getQSelemByCn(70, &after), 0);
    EXPECT_NE(after.DTENDSEND[0], '\0');
    EXPECT_EQ(after.CNTRETRY, 1);
  });
}

struct EndCase {
  const char *name;
  const char *eerp_in;
  int32_t cnie;  // a file passed on (originator ZYN)
  // Whether an EC row for the command must exist after the run.
  bool ended;
};
class EndOfSentFile : public SenderRun, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndOfSentFile, EndsWhenNoResponseWillCome) {
  const EndCase c = GetParam();
  const std::string path = file("e.dat");
  write_file(path, "e");
  in_child([&] {
    open_db();
    Job j = job_for(path, "U", "U");
    j.cnie = c.cnie;
    // The 1000 and the empty braces are there only to reach the last argument, the partner's EERP
    // setting.
    const Sent s = send_job(j, false, Script{}, 1000, {}, c.eerp_in);
    EXPECT_EQ(s.o.term, RPS_TC_OK);
    ECelem ec{};
    // A return of 0 means the row was found, so in the case with ended false the lookup itself has
    // to fail.
    EXPECT_EQ(getECelemByCncmd(j.cn, &ec) == 0, c.ended);
    // The status is pn in all three cases; the request to end the command shows only in the EC
    // row.
    EXPECT_STREQ(s.o.kt.STATUS, "pn");
  });
}

INSTANTIATE_TEST_SUITE_P(Table, EndOfSentFile,
                         ::testing::Values(EndCase{"ResponseExpected", "NORMAL", 0, false},
                                           EndCase{"PartnerSendsNone", "NEVER", 0, true},
                                           EndCase{"FilePassedOn", "NORMAL", 77, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- forced end, unknown types, the turn ------------------------------------------------

TEST_F(SenderRun, ForcedEndIsRaisedOncePerProcess) {
  const std::string path = file("f.dat");
  write_file(path, "f");
  in_child([&] {
    open_db();
    add_partner();
    const Job a = job_for(path, "U", "U");
    add_job(a);
    // The second command differs from the first only in its number, so the different results
    // cannot come from the job.
    Job b = a;
    b.cn = 200;
    add_job(b);
    int16_t on = 1;
    // Stays set for both runs and fresh_sender is not called between them, so the second run
    // succeeds only because the sender remembers the first.
    ASSERT_EQ(rpdprm("set", "FORCEDEND", &on), 0);
    fresh_sender();
    MemLine line;
    open_session(false);
    Partner partner(line, Script{});
    const Outcome first = run_rps(a.cn);
    EXPECT_EQ(first.term, RPS_TC_FORCED_END);
    EXPECT_STREQ(first.kt.STATUS, "qn");
    EXPECT_EQ(first.kt.ERRORCODE, 0);
    EXPECT_EQ(partner.letters(), "") << "nothing was sent";
    const Outcome second = run_rps(b.cn);
    EXPECT_EQ(second.term, RPS_TC_OK) << "the forced end is not raised again";
    EXPECT_STREQ(second.kt.STATUS, "pn");
  });
}

TEST_F(SenderRun, UnknownCommandTypeEndsTheRunAndTheSession) {
  in_child([] {
    open_db();
    add_partner();
    // Only the KT row is needed: LM is a type the sender does not handle, and the run stops on it.
    add_kt(90, "LM", "in");
    fresh_sender();
    MemLine line;
    open_session(false);
    int16_t keep = 0;
    EXPECT_EQ(rps(&keep, 90), RPS_TC_INVALID_COMMAND);
    EXPECT_EQ(rpsSessionEstablished(), 0) << "a code above 4 aborts the session";
    EXPECT_STREQ(kt_row(90).STATUS, "in") << "the program's end gives it back";
  });
}

TEST_F(SenderRun, EfpaAskingForTheTurnGivesItUp) {
  const std::string path = file("t.dat");
  write_file(path, "t");
  in_child([&] {
    open_db();
    const Sent s = send_job(job_for(path, "U", "U"), false, ask_turn());
    EXPECT_EQ(s.o.term, RPS_TC_OK);
    // Without this request a sent file leaves keep at 1, as FilesArriveWhole checks.
    EXPECT_EQ(s.o.keep, 0);
  });
}

// Runs without the fixture and without open_db. The 7 is a marker: a refused call must leave keep
// untouched.
TEST(SenderRunArguments, CommandNumberBelowOneIsRefused) {
  int16_t keep = 7;
  EXPECT_EQ(rps(&keep, 0), RPS_RC_BAD_CN);
  EXPECT_EQ(rps(&keep, -5), RPS_RC_BAD_CN);
  EXPECT_EQ(keep, 7);
}

// The connect hands out the negotiated SSIDREST letter; 1 and 0 count too.
TEST(SenderRunArguments, NegotiatedRestartTakesTheLetterOrAFlag) {
  const struct {
    int16_t given;
    int16_t restart;
  } kCases[] = {{'Y', 1}, {'N', 0}, {1, 1}, {0, 0}, {'y', 0}};
  // Only 'Y' and 1 switch the restart on; the lower-case 'y' counts as no.
  for (const auto &c : kCases) {
    rpsSetNegotiatedRestart(c.given);
    EXPECT_EQ(rpsNegotiatedRestart(), c.restart) << c.given;
  }
  // The setting outlives the test within the process, so it is put back to 0 for whatever runs
  // next.
  rpsSetNegotiatedRestart(0);
}

}  // namespace
