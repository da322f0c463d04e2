// Line-layer protocol log: the log and the line log of a short session as
// golden texts with the password masked (in the TCP dump too), the entries
// the line layer makes over an in-memory line (which gets the unmasked
// buffer), nothing without RPTRACELVL or for a station that SIDTRACE leaves
// out, the level's hex lines, the SFID's reserved field by direction and the
// extended fields by flag, and the entries of empty buffers and unknown
// actions.
#include "comm/line/rplplog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "comm/line/rpl.h"
#include "comm/line/rplchk.h"
#include "core/base/msgcat.h"
#include "core/tables/identity.h"
#include "tests/comm/line/linelog_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/mem_line.h"
#include "tests/support/params.h"

namespace {

using namespace zyn::linetest;  // the line-log tests' helpers

// Fixed-width fields depend on this: resize fills a short value with blanks and cuts a longer one
// to n, so the offsets of later fields stay put whatever text is passed.
std::string padded(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

// The commands of a short session as the initiator sees them.
std::string ssid() {
  // The parts add up to 61 bytes, the count the golden entries show. The password follows 2 + 25
  // bytes, so it occupies offsets 27 to 34; the dump texts below rely on that position, so
  // changing an earlier field's width moves the asterisks in all of them.
  return "X5" + padded("O0013000000PARTNER1", 25) + "SECRET12" + "02048" + "BYNN" + "099" + "     " +
         "USERDATA" + "\r";
}
std::string ssrm() { return "IODETTE FTP READY \r"; }
std::string sfid() {
  // 128 bytes without the extension: the name at 1 to 26, the reserved field at 27 to 35 and the
  // date from 36. Later tests overwrite parts of this buffer by offset, so these widths must not
  // change.
  return "H" + padded("PAYROLL", 26) + padded("", 9) + "260304" + "050607" + padded("USER1", 8) +
         padded("O0013000000PARTNER1", 25) + padded("O0013000000LOCAL1", 25) + "U" + "00000" + "0000001" +
         "000000000";
}
std::string sfpa() { return "2000000000"; }
// 7 bytes in all. The golden log shows a bare DATA heading for it, so at level 1 the content after
// the command letter is not written.
std::string data() { return std::string("D") + '\xC0' + "hello"; }
std::string efid() { return "T000000001000000000005"; }
std::string efpa() { return "4N"; }
std::string esid() { return "F00\r"; }

// The protocol log file of this process.
std::string plog_name(const std::string& dir, const char* sid) {
  // The name carries the process id modulo 1000000 in six digits, so it must be built in the
  // process that wrote the log. Called from another process it would name a different file.
  char name[128];
  std::snprintf(name, sizeof name, "/rltr_%06lu_%s.rpl", static_cast<unsigned long>(::getpid()) % 1000000UL, sid);
  return dir + name;
}

// The size is passed on its own, so the buffer needs no terminator. A flag of 1 adds "change
// direction" to the entry; with 0 a sent entry ends in a blank after the command letter.
void send(const std::string& b, int flag = 0) {
  (void)rplProtocolLog(RPLPLOG_SEND, static_cast<int>(b.size()), b.data(), flag, 0);
}
void receive(const std::string& b) { (void)rplProtocolLog(RPLPLOG_RECEIVE, static_cast<int>(b.size()), b.data(), 0, 0); }

// Sets the station id that becomes the last part of the log's file name, so it has to run before
// the first entry that a test wants to find. ASSERT_EQ needs a void function, and a failure here
// leaves this helper but not the calling test.
void context(const char* sid) { ASSERT_EQ(rpxkontext_set_sid(sid), 0); }

// Compared byte for byte. Sent entries and the DISCONNECT line end in a blank, and the field lines
// contain tabs, so an editor that strips or converts white space breaks the test. SFIDRSV1 shows
// nine asterisks although sfid() leaves that field blank: the mask does not reveal whether a
// password is there.
constexpr const char* kGoldenProtocolLog = R"(=== rpl  : CONNECT as Initiator ( ZYNID 4711 )

<-- 2026/03/04 05:06:07 rpl  : RECV_DATA 00019 bytes I

SSRM


--> 2026/03/04 05:06:07 rpl  : SEND_DATA 00061 bytes X 

SSID
	SSIDLEV		: "5"
	SSIDCODE	: "O0013000000PARTNER1      "
	SSIDPSWD	: "********"
	SSIDSDEB	: "02048"
	SSIDSR		: "B"
	SSIDCMPR	: "Y"
	SSIDREST	: "N"
	SSIDSPEC	: "N"
	SSIDCRED	: "099"
	SSIDRSV1	: "     "
	SSIDUSER	: "USERDATA"


--> 2026/03/04 05:06:07 rpl  : SEND_DATA 00128 bytes H 

SFID
	SFIDDSN		: "PAYROLL                   "
	SFIDRSV1	: "*********"
	SFIDDATE	: "260304"
	SFIDTIME	: "050607"
	SFIDUSER	: "USER1   "
	SFIDDEST	: "O0013000000PARTNER1      "
	SFIDORIG	: "O0013000000LOCAL1        "
	SFIDFMT		: "U"
	SFIDLRECL	: "00000"
	SFIDFSIZ	: "0000001"
	SFIDRESR	: "000000000"


<-- 2026/03/04 05:06:07 rpl  : RECV_DATA 00010 bytes 2

SFPA
	SPAACNT		: "000000000"


--> 2026/03/04 05:06:07 rpl  : SEND_DATA 00007 bytes D 

DATA


--> 2026/03/04 05:06:07 rpl  : SEND_DATA 00022 bytes T change direction

EFID
	EFIDRCNT	: "000000001"
	EFIDUCNT	: "000000000005"


<-- 2026/03/04 05:06:07 rpl  : RECV_DATA 00002 bytes 4

EFPA
	EFPACD		: "N"


--> 2026/03/04 05:06:07 rpl  : SEND_DATA 00004 bytes F 

ESID
	ESIDREAS	: "00"

=== rpl  : DISCONNECT 
)";

TEST_F(LineTest, ShortSessionGivesTheGoldenLogsWithThePasswordMasked) {
  const std::string dir = trace_dir();
  in_child([&] {
    // The expected texts contain a literal date and time, so the clock has to be fixed before the
    // first entry is written.
    fixed_clock();
    // With RPTRACELVL 1 the protocol log holds entries and decoded fields but no hex lines.
    // LITRACELVL is set for the two other outputs checked here, the line log and the TCP dump.
    zyn::test::set_params({{"RPTRACELVL", 1}, {"LITRACELVL", 7}});
    context("PARTNER1");
    rplLineLog("Sender started");
    (void)rplProtocolLog(RPLPLOG_CONNECT, 0, nullptr, 0, 4711);
    receive(ssrm());
    send(ssid());
    // The buffer goes in unmasked. The asterisks expected below therefore come from the dump
    // function itself and not from the caller.
    rplLineLogDump(ssid().data(), static_cast<long>(ssid().size()));
    // Puts the four-byte stream header in front of the command. Its last byte counts the header
    // too: 61 + 4 = 65. The braces build the string from single characters, so the two zero bytes
    // do not end it.
    const std::string frame = std::string{'\x10', '\0', '\0', static_cast<char>(ssid().size() + 4)} + ssid();
    rpltDump("send", static_cast<long>(frame.size()), frame.data());
    send(sfid());
    receive(sfpa());
    send(data());
    send(efid(), 1);
    receive(efpa());
    send(esid());
    (void)rplProtocolLog(RPLPLOG_DISCONNECT, 0, nullptr, 0, 0);
    rplLineLog("Sender ends");

    const std::string plog = contents(plog_name(dir, "PARTNER1"));
    EXPECT_EQ(plog, kGoldenProtocolLog);

    // Line-log entries carry the process id and a date without the year, unlike the protocol log's
    // entries, so this prefix has to be built in the logging process.
    const std::string head = "L<" + std::to_string(::getpid()) + "; 03/04 05:06:07>: ";
    const std::string line_log = contents(line_log_name());
    // Rows hold 16 bytes. The password at offsets 27 to 34 crosses a row boundary: five asterisks
    // end row 0010 and three begin row 0020, which shows that the mask covers the field across
    // rows.
    const std::string want = head + "Sender started\n" +
                             head + "0000  58354F30 30313330 30303030 30504152  X5O0013000000PAR\n" +
                             head + "0010  544E4552 31202020 2020202A 2A2A2A2A  TNER1      *****\n" +
                             head + "0020  2A2A2A30 32303438 42594E4E 30393920  ***02048BYNN099 \n" +
                             head + "0030  20202020 55534552 44415441 0D            USERDATA.   \n" +
                             head + "Sender ends\n";
    EXPECT_EQ(line_log, want);
    // The TCP dump has the line log's name with another ending. The replacement relies on that
    // ending being three characters long.
    std::string tcp_name = line_log_name();
    tcp_name.replace(tcp_name.size() - 3, 3, "tcp");
    const std::string tcp_dump = contents(tcp_name);
    // This dump has rows of 20 bytes, and the header moves the password to 31 to 38. The second
    // row covers 20 to 39, so it holds TNER1, six blanks shown as dots, eight asterisks and the 0
    // that starts the next field.
    EXPECT_EQ(zyn::test::count_lines_with(tcp_dump, "2a 2a 2a 2a 2a 2a 2a 2a 30 TNER1......********0"), 1) << tcp_dump;
    // The password could leak as text or through a hex column, so each output is searched for its
    // letters and for its bytes, both run together and separated by blanks.
    for (const std::string* text : {&plog, &line_log, &tcp_dump}) {
      EXPECT_EQ(text->find("SECRET12"), std::string::npos);
      EXPECT_EQ(text->find("5345435245543132"), std::string::npos);
      EXPECT_EQ(text->find("53 45 43 52 45 54 31 32"), std::string::npos);
    }
  });
}

// Here the entries come from rplcon, rplrcv, rplsnd and rpldis rather than from direct calls of
// rplProtocolLog. That proves that the line layer logs by itself and that masking does not change
// what goes out on the line.
TEST_F(LineTest, LineLayerLogsEveryBufferAndSendsTheUnmaskedOne) {
  const std::string dir = trace_dir();
  in_child([&] {
    fixed_clock();
    zyn::test::set_params({{"RPTRACELVL", 1}});
    context("PARTNER1");
    zyn::test::MemLine line;
    // Queued before the session starts, so that rplrcv below finds a buffer waiting.
    line.push(ssrm());
    char sid[RPL_SID_MAX + 1] = "PARTNER1";
    ASSERT_EQ(rplcon(sid, RPL_INITIATOR, 0), 0);
    const std::string zynid = std::to_string(zynid_get());  // as the line layer registered the process
    char buf[256];
    int32_t len = sizeof buf;
    ASSERT_EQ(rplrcv(sid, buf, &len), 0);
    ASSERT_EQ(rplsnd(sid, ssid().data(), static_cast<int32_t>(ssid().size()), 1), 0);
    ASSERT_EQ(rpldis(sid), 0);
    ASSERT_EQ(line.sent().size(), 1u);
    EXPECT_EQ(line.sent()[0].bytes, ssid()) << "only the log's copy is masked";
    std::vector<std::string> entries;
    // Keeps the entry lines and the password line and drops the other decoded fields, which the
    // golden text already covers. What remains shows the order of the calls and the mask.
    for (const std::string& l : zyn::test::lines_of(contents(plog_name(dir, "PARTNER1"))))
      if (l.rfind("===", 0) == 0 || l.rfind("-->", 0) == 0 || l.rfind("<--", 0) == 0 || l.rfind("\tSSIDPSWD", 0) == 0)
        entries.push_back(l);
    EXPECT_EQ(entries, (std::vector<std::string>{
                           "=== rpl  : CONNECT as Initiator ( ZYNID " + zynid + " )",
                           "<-- 2026/03/04 05:06:07 rpl  : RECV_DATA 00019 bytes I",
                           "--> 2026/03/04 05:06:07 rpl  : SEND_DATA 00061 bytes X change direction",
                           "\tSSIDPSWD\t: \"********\"",
                           "=== rpl  : DISCONNECT ",
                       }));
  });
}

TEST_F(LineTest, LevelTwoPutsTheMaskedHexLinesBetweenEntryAndFields) {
  const std::string dir = trace_dir();
  in_child([&] {
    fixed_clock();
    zyn::test::set_params({{"RPTRACELVL", 2}});
    context("PARTNER1");
    send(ssid());
    const std::string plog = contents(plog_name(dir, "PARTNER1"));
    const std::string entry = "\n--> 2026/03/04 05:06:07 rpl  : SEND_DATA 00061 bytes X \n";
    // Rows of 20 bytes: 61 bytes make three full rows and one holding just the carriage return,
    // padded so that the text column stays aligned. The password lies inside the second row, at
    // its eighth to fifteenth byte.
    const std::string hex =
        "58 35 4f 30 30 31 33 30 30 30 30 30 30 50 41 52 54 4e 45 52 X5O0013000000PARTNER\n"
        "31 20 20 20 20 20 20 2a 2a 2a 2a 2a 2a 2a 2a 30 32 30 34 38 1......********02048\n"
        "42 59 4e 4e 30 39 39 20 20 20 20 20 55 53 45 52 44 41 54 41 BYNN099.....USERDATA\n"
        "0d                                                          .                   \n";
    // A position of 0 means that the log begins with this text, so nothing may stand before the
    // entry or between the hex lines and the decoded block.
    ASSERT_EQ(plog.rfind(entry + hex + "\nSSID\n", 0), 0u) << plog;
    // The leading tab counts the eleven field lines and leaves out the heading SSID, which starts
    // at the margin.
    EXPECT_EQ(zyn::test::count_lines_with(plog, "\tSSID"), 11);
    EXPECT_EQ(plog.find("SECRET12"), std::string::npos);
  });
}

// A way to switch the log off. With level_set false the level is ignored and the parameter's row
// is deleted, which is a different case from a row holding 0.
struct QuietCase {
  const char* name;
  bool level_set;
  int level;
  const char* sidtrace;  // null: as the new database has it
};

class QuietLog : public LineTest, public ::testing::WithParamInterface<QuietCase> {};

TEST_P(QuietLog, CreatesNoFile) {
  const QuietCase c = GetParam();
  const std::string dir = trace_dir();
  in_child([&] {
    open_db();
    if (c.sidtrace != nullptr) set_parm("SIDTRACE", c.sidtrace);
    if (c.level_set) set_parm("RPTRACELVL", std::to_string(c.level).c_str());
    else ASSERT_EQ(zyn::sql::exec("DELETE FROM PT WHERE NAME = 'RPTRACELVL'"), 0);
    context("PARTNER1");
    (void)rplProtocolLog(RPLPLOG_CONNECT, 0, nullptr, 1, 1);
    // Both a connect entry and a buffer are tried, since either could create the file. The check
    // below wants no file at all, not merely an empty one.
    send(ssid());
    EXPECT_EQ(::access(plog_name(dir, "PARTNER1").c_str(), F_OK), -1);
  });
}

// The last row sets level 2, which would write a log on its own, so the silence there can come
// from SIDTRACE alone.
INSTANTIATE_TEST_SUITE_P(Switches, QuietLog,
                         ::testing::Values(QuietCase{"level zero", true, 0, nullptr},
                                           QuietCase{"level missing", false, 0, nullptr},
                                           QuietCase{"sidtrace names another station", true, 2, "OTHER"}),
                         zyn::test::NamedCase());

// The counterpart to the quiet cases: the same switches with a matching station do write. Without
// it those cases would also pass if logging never worked with the database's parameters.
TEST_F(LineTest, SidtraceNamingTheStationKeepsTheLog) {
  const std::string dir = trace_dir();
  in_child([&] {
    open_db();
    set_parm("SIDTRACE", "PARTNER1");
    set_parm("RPTRACELVL", "1");
    context("PARTNER1");
    (void)rplProtocolLog(RPLPLOG_CONNECT, 0, nullptr, 1, 9);
    // For a connect the flag selects the role: 1 gives Responder here, 0 gives Initiator in the
    // golden log. The ZYNID is written without padding.
    EXPECT_EQ(contents(plog_name(dir, "PARTNER1")), "=== rpl  : CONNECT as Responder ( ZYNID 9 )\n");
  });
}

// rsv1_line is the whole expected line with its tabs and line end, so a mask of another length
// does not match it.
struct SfidCase {
  const char* name;
  int action;
  bool extended;
  const char* rsv1_line;
  bool extended_lines;
};

class SfidDecode : public LineTest, public ::testing::WithParamInterface<SfidCase> {};

TEST_P(SfidDecode, FollowsDirectionAndExtendedFlag) {
  const SfidCase c = GetParam();
  const std::string dir = trace_dir();
  in_child([&] {
    zyn::test::set_params({{"RPTRACELVL", 1}});
    context("PARTNER1");
    rplSetExtendedSfid(c.extended ? 1 : 0);
    std::string b = sfid();
    // Fills the reserved field with visible text. A sent SFID must show nine asterisks for it and
    // a received one three, never the text itself.
    b.replace(27, 9, "RSV1XXXXX");
    // Appends 127 bytes in seven pieces of 18, 26, 18, 12, 12, 14 and 27, one for each XSFID line
    // counted below. They are present in every case, so the flag and not the buffer's length
    // decides whether they are decoded.
    b += padded("LONGNAME", 18) + padded("", 26 + 18) + "000000004096" + "000000001234" + padded("", 14 + 27);
    (void)rplProtocolLog(c.action, static_cast<int>(b.size()), b.data(), 0, 0);
    const std::string plog = contents(plog_name(dir, "PARTNER1"));
    EXPECT_NE(plog.find(c.rsv1_line), std::string::npos) << plog;
    EXPECT_EQ(plog.find("\tXSFIDDSN\t: \"LONGNAME          \"\n") != std::string::npos, c.extended_lines) << plog;
    EXPECT_EQ(zyn::test::count_lines_with(plog, "\tXSFID"), c.extended_lines ? 7 : 0);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Directions, SfidDecode,
    ::testing::Values(SfidCase{"sent", RPLPLOG_SEND, false, "\tSFIDRSV1\t: \"*********\"\n", false},
                      SfidCase{"received", RPLPLOG_RECEIVE, false, "\tSFIDRSV1\t: \"***\"\n", false},
                      SfidCase{"sent extended", RPLPLOG_SEND, true, "\tSFIDRSV1\t: \"*********\"\n", true}),
    zyn::test::NamedCase());

// A received SFID: its password field (bytes 27 to 35, the reserved bytes
// where older partners carry a file password) shows as asterisks in the hex
// lines, and a file name with control characters cannot split the log's
// lines.
TEST_F(LineTest, ReceivedSfidShowsItsPasswordMaskedAndItsNameEscaped) {
  const std::string dir = trace_dir();
  // Level 1 writes the decoded fields, level 2 the hex lines as well, and the password could show
  // in either.
  for (int level : {1, 2}) {
    SCOPED_TRACE(level);
    in_child([&] {
      fixed_clock();
      zyn::test::set_params({{"RPTRACELVL", level}});
      context("PARTNER1");
      std::string b = sfid();
      // The replacement is exactly 16 characters, so the buffer keeps its length and the name
      // field still ends in ten blanks. The line feed followed by FAKE LOG would start a forged
      // line if it were written raw.
      b.replace(1, 16, "A\nFAKE LOG\r\t\x01xxx");
      // Fills the last six bytes of the reserved field, 30 to 35. The first three stay blank and
      // are masked too.
      b.replace(30, 6, "FILEPW");
      receive(b);
      const std::string plog = contents(plog_name(dir, "PARTNER1"));
      EXPECT_NE(plog.find("\tSFIDDSN\t\t: \"A\\nFAKE LOG\\r\\t\\x01xxx          \"\n"), std::string::npos) << plog;
      EXPECT_EQ(plog.find("\nFAKE LOG"), std::string::npos) << "no line begins with the partner's text";
      EXPECT_EQ(plog.find("FILEPW"), std::string::npos) << plog;
      EXPECT_EQ(plog.find("46 49 4c 45 50 57"), std::string::npos) << plog;
      if (level == 2) {
        // Nine asterisks followed directly by 2603, the start of the date 260304: the mask covers
        // offsets 27 to 35 and stops there.
        EXPECT_NE(plog.find("2a 2a 2a 2a 2a 2a 2a 2a 2a 32 36 30 33"), std::string::npos) << plog;
      }
    });
  }
}

TEST_F(LineTest, EmptyBuffersShortCommandsAndUnknownActions) {
  const std::string dir = trace_dir();
  in_child([&] {
    fixed_clock();
    zyn::test::set_params({{"RPTRACELVL", 2}});
    context("PARTNER1");
    (void)rplProtocolLog(RPLPLOG_SEND, 0, nullptr, 1, 0);
    (void)rplProtocolLog(RPLPLOG_RECEIVE, 2, "Q\x01", 0, 0);
    (void)rplProtocolLog(RPLPLOG_RECEIVE, 3, "X5O", 0, 0);  // an SSID cut short
    (void)rplProtocolLog(7, 0, nullptr, 0, 0);
    // A null buffer of length 0 gives a dot as its command letter and neither hex lines nor
    // fields. Q is not a known command, so it gets the fallback text. In the cut SSID a field past
    // the end is empty and a partly received one shows what came: "O" for the code, and no
    // asterisks for a password that never arrived. Action 7 leaves one line without a time.
    EXPECT_EQ(contents(plog_name(dir, "PARTNER1")),
              "\n--> 2026/03/04 05:06:07 rpl  : SEND_DATA 00000 bytes . change direction\n"
              "\n<-- 2026/03/04 05:06:07 rpl  : RECV_DATA 00002 bytes Q\n"
              "51 01                                                       Q.                  \n"
              "\nno further information\n\n\n"
              "\n<-- 2026/03/04 05:06:07 rpl  : RECV_DATA 00003 bytes X\n"
              "58 35 4f                                                    X5O                 \n"
              "\nSSID\n\tSSIDLEV\t\t: \"5\"\n\tSSIDCODE\t: \"O\"\n\tSSIDPSWD\t: \"\"\n\tSSIDSDEB\t: \"\"\n"
              "\tSSIDSR\t\t: \"\"\n\tSSIDCMPR\t: \"\"\n\tSSIDREST\t: \"\"\n\tSSIDSPEC\t: \"\"\n\tSSIDCRED\t: \"\"\n"
              "\tSSIDRSV1\t: \"\"\n\tSSIDUSER\t: \"\"\n\n"
              "rpl  : unexpected action 007\n");
  });
}

TEST_F(LineTest, StationIdWithAPathNamesNoFile) {
  const std::string dir = trace_dir();
  in_child([&] {
    zyn::test::set_params({{"RPTRACELVL", 1}});
    // A directory that a station id beginning with a separator would reach.
    char sub[64];
    // Same pattern as in plog_name, up to the underscore. With the id /ESCAPE the path would lead
    // into this directory; if it did not exist, opening the file would fail anyway and the test
    // would prove nothing.
    std::snprintf(sub, sizeof sub, "/rltr_%06lu_", static_cast<unsigned long>(::getpid()) % 1000000UL);
    ASSERT_EQ(::mkdir((dir + sub).c_str(), 0700), 0);
    context("/ESCAPE");
    (void)rplProtocolLog(RPLPLOG_CONNECT, 0, nullptr, 0, 1);
    EXPECT_TRUE(zyn::test::dir_entries(dir + sub).empty());
    for (const std::string& e : zyn::test::dir_entries(dir)) EXPECT_EQ(e.find(".rpl"), std::string::npos) << e;
  });
}

}  // namespace
