// Line checks and line log: the calling-number check by protocol and row,
// the parallel sessions of a station counted from its active-session rows,
// the per-station trace filter, the line log's two writers (text from outside
// escaped), its dump and the TCP dump with the password masked (also of a
// received stream cut anywhere), the transmitter's stop event, the
// interrupt flag, the removal of the process's own rows on every exit path,
// the end of a listener's owner, and the X.25 texts.
#include "comm/line/rplchk.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "comm/line/rpl.h"
#include "comm/line/rpltcp.h"
#include "comm/line/rpltsock.h"
#include "core/base/msgcat.h"
#include "core/base/rpdprm.h"
#include "core/base/stopreq.h"
#include "core/tables/btav.h"
#include "core/tables/identity.h"
#include "core/tables/ri.h"
#include "core/tables/station.h"
#include "tests/comm/line/line_fixture.h"
#include "tests/comm/line/linelog_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/params.h"

namespace {

using namespace zyn::linetest;  // the line-log tests' helpers

constexpr const char* kStation = "PARTNER1";

// An SSID as the initiator sends it: level 5, ODETTE id, password SECRET12,
// buffer 2048, both directions, compression, no restart, no special logic,
// credit 99, user data.
std::string ssid() {
  std::string code = "O0013000000PARTNER1";
  code.resize(25, ' ');
  return "X5" + code + "SECRET12" + "02048" + "BYNN" + "099" + "     " + "USERDATA" + "\r";
}

void tc_row(int32_t n, const char* inaddr) {
  ASSERT_EQ(zyn::sql::exec("INSERT INTO TC (SID, PROTOCOL, N, INADDR, PORT, MAX_IN, MAX_OUT, SECURITY, RCV_N) "
                           "VALUES(?, 'T', ?, ?, 3305, 1, 1, ' ', 1)",
                           zyn::sql::in(kStation, n, inaddr)),
            0);
}

void xp_row(int32_t n, const char* link, const char* xaddress, const char* isdnno) {
  ASSERT_EQ(zyn::sql::exec("INSERT INTO XP (SID, ALIAS, RECV_ALIAS, N, XADDRESS, SUBADDRESS, TIMEOUT, ISDNNO, "
                           "LINK, FACILITIES, DBIT, CUG, REQREVERSE, ACCREVERSE, FASTSELECT, USERDATA, VC, "
                           "SESSIONS, L3PACKETSZ, ISDN_FAC, ISDN_USRDT, ISDN_PROT, ISDN_TEI, RCV_N, RCVTIMEOUT) "
                           "VALUES(?, ' ', ' ', ?, ?, ' ', ' ', ?, ?, ' ', 0, ' ', 0, 0, 0, ' ', 'S', 1, 128, ' ', "
                           "' ', ' ', 0, 1, 0)",
                           zyn::sql::in(kStation, n, xaddress, isdnno, link)),
            0);
}

// ---- calling-number check -------------------------------------------------

struct NumberCase {
  const char* name;
  const char* check;  // CALLINGNUMCHECK
  char protocol;
  int link_kind;
  const char* inaddr;    // a TC row, or null
  const char* link;      // an XP row, or null
  const char* xaddress;
  const char* isdnno;
  const char* calling;
  int16_t want;
};

class CallingNumber : public LineTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(CallingNumber, AcceptsOnlyAnAddressOfTheStation) {
  const NumberCase c = GetParam();
  const std::string diag = diag_;
  in_child([&] {
    open_db();
    set_parm("CALLINGNUMCHECK", c.check);
    if (c.inaddr != nullptr) tc_row(1, c.inaddr);
    if (c.link != nullptr) xp_row(1, c.link, c.xaddress, c.isdnno);
    ::setenv("ZYNTEST_PEER", "10.9.9.9", 1);
    rplSetProtocol(c.protocol, 0);
    rplSetX25LinkKind(c.link_kind);
    EXPECT_EQ(rplCheckCallingNumber(kStation, c.calling), c.want);
    const bool logged = read_file(diag).find("called from an address it does not own") != std::string::npos;
    EXPECT_EQ(logged, c.want == 0) << "the refusal and only the refusal is logged";
  });
}

INSTANTIATE_TEST_SUITE_P(
    ByProtocol, CallingNumber,
    ::testing::Values(
        NumberCase{"check off accepts without a row", "N", 'T', 0, nullptr, nullptr, nullptr, nullptr, "1.2.3.4", 1},
        NumberCase{"check zero is off", "0", 'T', 0, "10.1.1.1", nullptr, nullptr, nullptr, "1.2.3.4", 1},
        NumberCase{"same dotted address", "Y", 'T', 0, "10.1.2.3", nullptr, nullptr, nullptr, "10.1.2.3", 1},
        NumberCase{"host name resolving to it", "Y", 'T', 0, "localhost", nullptr, nullptr, nullptr, "127.0.0.1", 1},
        NumberCase{"environment variable", "Y", 'T', 0, "$ZYNTEST_PEER", nullptr, nullptr, nullptr, "10.9.9.9", 1},
        NumberCase{"other dotted address", "Y", 'T', 0, "10.1.2.3", nullptr, nullptr, nullptr, "10.1.2.4", 0},
        NumberCase{"no row at all", "Y", 'T', 0, nullptr, nullptr, nullptr, nullptr, "10.1.2.3", 0},
        NumberCase{"blank caller against a dotted row", "Y", 'T', 0, "10.1.2.3", nullptr, nullptr, nullptr, " ", 0},
        NumberCase{"unresolvable row admits no blank caller", "Y", 'T', 0, "no-such-host.invalid", nullptr, nullptr,
                   nullptr, " ", 0},
        NumberCase{"unset variable admits no blank caller", "Y", 'T', 0, "$ZYNTEST_UNSET", nullptr, nullptr, nullptr,
                   " ", 0},
        NumberCase{"x25 address", "Y", 'X', 1, nullptr, "X25LINK", "4520001", "", "4520001", 1},
        NumberCase{"x25 other address", "Y", 'X', 1, nullptr, "X25LINK", "4520001", "", "4520002", 0},
        NumberCase{"rcapi isdn number", "Y", 'X', 4, nullptr, "RCAPI1", "", "49301234", "49301234", 1},
        NumberCase{"rcapi row of another link", "Y", 'X', 4, nullptr, "CAPI21", "", "49301234", "49301234", 0},
        NumberCase{"x25 kind not checked", "Y", 'X', 5, nullptr, nullptr, nullptr, nullptr, "999", 1},
        NumberCase{"lu62 not checked", "Y", 'L', 0, nullptr, nullptr, nullptr, nullptr, "NETA.LU1", 1}),
    zyn::test::NamedCase());

// ---- parallel sessions ----------------------------------------------------

struct SessionCase {
  const char* name;
  char protocol;
  int av_rows;
  int32_t permitted;
  int16_t ok;
};

class ParallelSessions : public LineTest, public ::testing::WithParamInterface<SessionCase> {};

void nk_row(const char* protocol, int32_t psessions) {
  NKelem nk{};
  std::strcpy(nk.SID, kStation);
  std::strcpy(nk.FTP, "O");
  std::strcpy(nk.PROTOCOL, protocol);
  nk.PRIORITY = 1;
  std::strcpy(nk.AUTODIAL, "N");
  nk.PSESSIONS = psessions;
  ASSERT_EQ(insNKelem(&nk), 0);
}

void av_row(const char* sid, int32_t zynid) {
  AVelem av{};
  std::strcpy(av.SID, sid);
  av.ZYNID = zynid;
  ASSERT_EQ(insAVelem(&av), 0);
}

TEST_P(ParallelSessions, AreCountedFromTheActiveSessionRows) {
  const SessionCase c = GetParam();
  in_child([&] {
    open_db();
    nk_row("T", 2);
    nk_row("X", 5);
    for (int i = 0; i < c.av_rows; ++i) av_row(kStation, 100 + i);
    av_row("OTHER", 200);  // another station's session counts not
    rplSetProtocol(c.protocol, 0);
    EXPECT_EQ(rplcheckcount(kStation), c.ok);
    int32_t permitted = -1, count = -1;
    ASSERT_EQ(rplgetpsession(kStation, &permitted, &count), 0);
    EXPECT_EQ(permitted, c.permitted);
    EXPECT_EQ(count, c.av_rows);
    EXPECT_EQ(rplPermittedSessions(kStation), c.permitted);
  });
}

// MAXSENDERS of a new database is 1; the first NK row is the T row.
INSTANTIATE_TEST_SUITE_P(
    PerStation, ParallelSessions,
    ::testing::Values(SessionCase{"tcp two of two", 'T', 2, 2, 1}, SessionCase{"tcp three of two", 'T', 3, 2, 0},
                      SessionCase{"x25 three of five", 'X', 3, 5, 1},
                      SessionCase{"no row of the letter takes maxsenders", 'L', 1, 1, 1},
                      SessionCase{"maxsenders exceeded", 'L', 2, 1, 0},
                      SessionCase{"no letter takes the first row", 0, 2, 2, 1}),
    zyn::test::NamedCase());

TEST_F(LineTest, StationWithoutRowsPermitsMaxsenders) {
  in_child([] {
    open_db();
    rplSetProtocol('T', 0);
    av_row("LONELY", 1);
    EXPECT_EQ(rplcheckcount("LONELY"), 1);
    av_row("LONELY", 2);
    EXPECT_EQ(rplcheckcount("LONELY"), 0);
  });
}

// ---- per-station trace filter ---------------------------------------------

struct FilterCase {
  const char* name;
  const char* sidtrace;
  const char* sid;
  int16_t want;
};

class SidTrace : public LineTest, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(SidTrace, ClearsTheLevelOfOtherStations) {
  const FilterCase c = GetParam();
  in_child([&] {
    open_db();
    set_parm("SIDTRACE", c.sidtrace);
    int16_t level = 7;
    rplCheckSidTrace(c.sid, &level);
    EXPECT_EQ(level, c.want);
    level = 3;  // read once: the second call filters the same way
    rplCheckSidTrace(c.sid, &level);
    EXPECT_EQ(level, c.want == 0 ? 0 : 3);
  });
}

INSTANTIATE_TEST_SUITE_P(Filter, SidTrace,
                         ::testing::Values(FilterCase{"other station", "STATA", "STATB", 0},
                                           FilterCase{"the named station", "STATA", "STATA", 7},
                                           FilterCase{"empty filter", "   ", "STATB", 7},
                                           FilterCase{"prefix is another station", "STAT", "STATA", 0}),
                         zyn::test::NamedCase());

// ---- line log -------------------------------------------------------------

TEST_F(LineTest, LineLogWritersEndLinesTheirOwnWay) {
  in_child([] {
    fixed_clock();
    rplLineLog("Sender started");
    rplLineLog("get next command\n");
    rpltLineLog("connect to 127.0.0.1");
    rpltLineLog("closed\n");
    const std::string pid = std::to_string(::getpid());
    const std::string head = "L<" + pid + "; 03/04 05:06:07>: ";
    EXPECT_EQ(contents(line_log_name()), head + "Sender started\n" + head + "get next command\n" + head +
                                             "connect to 127.0.0.1\n" + head + "closed\n\n");
  });
}

TEST_F(LineTest, LineLogWithoutItsFileReportsAndGoesOn) {
  const std::string diag = diag_;
  in_child([&] {
    open_db();  // the trace writes once the database is open
    const std::string log = line_log_name();
    ASSERT_EQ(::mkdir(log.c_str(), 0700), 0);  // a directory where the file would be
    rplLineLog("lost line");
    rpltLineLog("lost too");
    EXPECT_NE(read_file(diag).find("The line log cannot be opened by process " + std::to_string(::getpid())),
              std::string::npos);
  });
}

// The hexadecimal digits of a dump's lines, without blanks, and its
// character columns, each run together.
void split_dump(const std::string& log, std::string* hex, std::string* chars) {
  for (const std::string& line : zyn::test::lines_of(log)) {
    const size_t body = line.find(">: ");
    ASSERT_NE(body, std::string::npos) << line;
    const std::string rest = line.substr(body + 3);
    ASSERT_GE(rest.size(), 43u) << rest;
    for (char c : rest.substr(6, 35))
      if (c != ' ') *hex += c;
    *chars += rest.substr(43);
  }
}

TEST_F(LineTest, LineLogDumpMasksThePassword) {
  in_child([] {
    fixed_clock();
    const std::string s = ssid();
    rplLineLogDump(s.data(), static_cast<long>(s.size()));
    std::string hex, chars;
    split_dump(contents(line_log_name()), &hex, &chars);
    EXPECT_NE(hex.find("504152544E455231202020202020" "2A2A2A2A2A2A2A2A3032303438"), std::string::npos) << hex;
    EXPECT_EQ(hex.find("5345435245543132"), std::string::npos) << hex;
    EXPECT_NE(chars.find("PARTNER1      ********02048"), std::string::npos) << chars;
    EXPECT_EQ(chars.find("SECRET12"), std::string::npos) << chars;
  });
}

// ---- TCP dump -------------------------------------------------------------

struct DumpCase {
  const char* name;
  int level;
  bool head_line;
  bool bytes;
};

class TcpDump : public LineTest, public ::testing::WithParamInterface<DumpCase> {};

TEST_P(TcpDump, WritesByLevelWithThePasswordMasked) {
  const DumpCase c = GetParam();
  in_child([&] {
    zyn::test::set_params({{"LITRACELVL", c.level}});
    // The frame as the socket utilities send it: stream header, then SSID.
    const std::string s = ssid();
    std::string frame = {'\x10', '\0', '\0', static_cast<char>(s.size() + 4)};
    frame += s;
    rpltDump("send", static_cast<long>(frame.size()), frame.data());
    std::string name = line_log_name();
    name.replace(name.size() - 3, 3, "tcp");
    const std::string dump = contents(name);
    char head[64];
    std::snprintf(head, sizeof head, "R%3d : %-10s %05d bytes\n", static_cast<int>(::getpid()), "send",
                  static_cast<int>(frame.size()));
    EXPECT_EQ(dump.rfind(head, 0) == 0, c.head_line) << dump;
    if (!c.bytes) {
      EXPECT_EQ(dump, c.head_line ? std::string(head) : std::string());
      return;
    }
    // 65 bytes: four lines, the last one of 5 bytes.
    const auto lines = zyn::test::lines_of(dump);
    ASSERT_EQ(lines.size(), 5u) << dump;
    EXPECT_EQ(lines[1], "10 00 00 41 58 35 4f 30 30 31 33 30 30 30 30 30 30 50 41 52 ...AX5O0013000000PAR");
    EXPECT_EQ(lines[2], "54 4e 45 52 31 20 20 20 20 20 20 2a 2a 2a 2a 2a 2a 2a 2a 30 TNER1......********0");
    EXPECT_EQ(lines[3], "32 30 34 38 42 59 4e 4e 30 39 39 20 20 20 20 20 55 53 45 52 2048BYNN099.....USER");
    EXPECT_EQ(lines[4], "44 41 54 41 0d                                              DATA.               ");
    EXPECT_EQ(dump.find("SECRET12"), std::string::npos);
    EXPECT_EQ(dump.find("53 45 43 52"), std::string::npos);
  });
}

INSTANTIATE_TEST_SUITE_P(Levels, TcpDump,
                         ::testing::Values(DumpCase{"level five writes nothing", 5, false, false},
                                           DumpCase{"level six writes the head line", 6, true, false},
                                           DumpCase{"level seven writes the bytes", 7, true, true}),
                         zyn::test::NamedCase());

// ---- TCP dump of a received stream -----------------------------------------

// An SFID whose password field (bytes 27 to 35) holds "RSV" and FILEPW.
std::string sfid() {
  std::string dsn = "PAYROLL";
  dsn.resize(26, ' ');
  std::string s = "H" + dsn + "RSV" + "FILEPW" + "261227" + "120000" + std::string(8, ' ');
  s.resize(128, '0');
  return s;
}

// A command behind its stream transmission header.
std::string framed(const std::string& command) {
  const size_t n = command.size() + 4;
  return std::string{'\x10', '\0', static_cast<char>(n >> 8), static_cast<char>(n & 0xff)} + command;
}

// The bytes a dump shows, read back from its hexadecimal columns (the head
// lines "R<pid> : ..." left out), and the number of head lines.
std::string dumped_bytes(const std::string& dump, int* heads) {
  std::string out;
  *heads = 0;
  for (const std::string& line : zyn::test::lines_of(dump)) {
    if (line.rfind("R", 0) == 0) {
      ++*heads;
      continue;
    }
    for (size_t i = 0; i + 1 < 60 && i + 1 < line.size(); i += 3)
      if (line[i] != ' ') out += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
  }
  return out;
}

std::string tcp_dump_name() {
  std::string name = line_log_name();
  name.replace(name.size() - 3, 3, "tcp");
  return name;
}

struct StreamCase {
  const char* name;
  int level;
  bool sfid;                  // else an SSID
  std::vector<size_t> cuts;   // where the reads cut the framed stream
};

class TcpDumpStream : public LineTest, public ::testing::WithParamInterface<StreamCase> {};

// However the reads cut a received buffer, the dump shows its password
// field as asterisks: records of "recv" follow the stream, not each piece.
TEST_P(TcpDumpStream, MasksThePasswordFieldOfTheReassembledCommand) {
  const StreamCase c = GetParam();
  in_child([&] {
    zyn::test::set_params({{"LITRACELVL", c.level}});
    const std::string command = c.sfid ? sfid() : ssid();
    // Two buffers in a row, so that the second is found behind the first.
    const std::string stream = framed(command) + framed(command);
    size_t from = 0;
    int pieces = 0;
    for (size_t cut : c.cuts) {
      rpltDump("recv", static_cast<long>(cut - from), stream.data() + from);
      from = cut;
      ++pieces;
    }
    rpltDump("recv", static_cast<long>(stream.size() - from), stream.data() + from);
    ++pieces;
    int heads = 0;
    const std::string dump = contents(tcp_dump_name());
    const std::string shown = dumped_bytes(dump, &heads);
    EXPECT_EQ(heads, c.level >= 6 ? pieces : 0) << dump;
    if (c.level < 7) {
      EXPECT_EQ(shown, "") << dump;
      return;
    }
    std::string masked = command;
    if (c.sfid) masked.replace(27, 9, "*********");
    else masked.replace(27, 8, "********");
    EXPECT_EQ(shown, framed(masked) + framed(masked)) << dump;
    EXPECT_EQ(dump.find(c.sfid ? "FILEPW" : "SECRET12"), std::string::npos) << dump;
  });
}

// The cuts: 4 ends the stream header, 65 the first SSID buffer, 132 the
// first SFID buffer; 29 and 33 lie inside the password fields (stream
// bytes 31 to 38 of an SSID, 31 to 39 of an SFID).
INSTANTIATE_TEST_SUITE_P(
    Pieces, TcpDumpStream,
    ::testing::Values(StreamCase{"ssid whole at level seven", 7, false, {65}},
                      StreamCase{"ssid behind its header at level seven", 7, false, {4, 65, 69}},
                      StreamCase{"ssid cut in its password at level seven", 7, false, {4, 29, 65, 69, 98}},
                      StreamCase{"ssid byte by byte at level seven", 7, false,
                                 {1, 2, 3, 4, 20, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 66, 67}},
                      StreamCase{"ssid cut in its password at level six", 6, false, {4, 29, 65, 69, 98}},
                      StreamCase{"ssid cut in its password at level five", 5, false, {4, 29}},
                      StreamCase{"sfid whole at level seven", 7, true, {132}},
                      StreamCase{"sfid cut in its password at level seven", 7, true, {4, 33, 132, 136, 167}},
                      StreamCase{"sfid cut in its password at level six", 6, true, {4, 33}}),
    zyn::test::NamedCase());

// The same through the TCP/IP driver: the partner writes its SSID in three
// pieces, the second one ending inside the password field, and the driver
// reads and dumps whatever arrives.
TEST_F(LineTest, TcpDumpOfAnSsidArrivingInSeveralSegmentsMasksItsPassword) {
  in_child([&] {
    zyn::test::set_params({{"LITRACELVL", 7}});
    rplt_set_otimeout(10);
    zyn::test::line::Pair p;
    ASSERT_NO_FATAL_FAILURE(zyn::test::line::make_pair("127.0.0.1", &p));
    const std::string wire = framed(ssid());
    std::thread partner([&] {
      for (const auto& [from, to] : {std::pair<size_t, size_t>{0, 4}, {4, 33}, {33, wire.size()}}) {
        zyn::test::line::write_all(p.far, wire.substr(from, to - from));
        ::usleep(100 * 1000);  // the reader takes each segment before the next one
      }
    });
    TcpLineParms parms{};
    parms.socket = static_cast<int16_t>(p.near);
    char buf[128];
    int32_t len = sizeof buf;
    const int rc = rpltre(parms.SID, &parms, buf, &len);
    partner.join();
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(std::string(buf, static_cast<size_t>(len)), ssid()) << "the driver gets the password itself";
    int heads = 0;
    const std::string dump = contents(tcp_dump_name());
    std::string masked = ssid();
    masked.replace(27, 8, "********");
    EXPECT_EQ(dumped_bytes(dump, &heads), framed(masked)) << dump;
    EXPECT_GE(heads, 2) << "the header and the command are read apart";
    EXPECT_EQ(dump.find("SECRET12"), std::string::npos) << dump;
    rplt_set_otimeout(600);
  });
}

// ---- line log: text from outside ------------------------------------------

TEST_F(LineTest, LineLogWritersEscapeControlCharactersOfTheirText) {
  in_child([] {
    fixed_clock();
    rplLineLog("file A\nFAKE LOG");
    rplLineLog("id X\r\nL<1; 01/01 00:00:00>: forged\n");
    rpltLineLog("tab\tand \x01 end\n");
    const std::string pid = std::to_string(::getpid());
    const std::string head = "L<" + pid + "; 03/04 05:06:07>: ";
    EXPECT_EQ(contents(line_log_name()), head + "file A\\nFAKE LOG\n" + head +
                                             "id X\\r\\nL<1; 01/01 00:00:00>: forged\n" + head +
                                             "tab\\tand \\x01 end\n\n");
  });
}

// ---- stop event -----------------------------------------------------------

TEST_F(LineTest, StopEventIsOpenedOnlyWhileTheTransmitterHoldsIt) {
  zyn::test::Pipe held, done;
  const pid_t holder = zyn::test::fork_child([&] {
    ASSERT_EQ(InitStopRequest(STOPREQ_TRANSMITTER), 0);
    held.signal();
    ASSERT_EQ(done.wait(), 'x');
    ASSERT_EQ(SetStopRequest(STOPREQ_TRANSMITTER, STOPREQ_PRIO_STOP), 0);
    held.signal();
    ASSERT_EQ(done.wait(), 'x');
  });
  ASSERT_EQ(held.wait(), 'x');
  in_child([&] {
    zyn::test::set_params({{"LITRACELVL", 1}});
    const int h = rplOpenStopEvent();
    ASSERT_GT(h, 0);
    EXPECT_EQ(rplStopEventIsSet(h), 0);
    done.signal();
    ASSERT_EQ(held.wait(), 'x');
    EXPECT_EQ(rplStopEventIsSet(h), 1);
    rplCloseStopEvent(h);
    EXPECT_EQ(rplStopEventIsSet(h), -1);
  });
  done.signal();
  EXPECT_EQ(zyn::test::wait_for(holder), 0);
  in_child([] {
    zyn::test::set_params({{"LITRACELVL", 1}});
    EXPECT_EQ(rplOpenStopEvent(), 0);
    EXPECT_NE(contents(line_log_name()).find("rplutl: OpenEvent hstopevent failed rc = 2"), std::string::npos);
  });
  in_child([] {
    zyn::test::set_params({});  // LITRACELVL missing: no handle, no line
    EXPECT_EQ(rplOpenStopEvent(), 0);
    EXPECT_EQ(contents(line_log_name()), "");
  });
}

// ---- interrupt and the process's own rows ---------------------------------

int g_reason = 0;
void record_reason(int reason) { g_reason = reason; }

TEST(Interrupt, OnlySetsTheFlagAndTheRestRunsOutsideTheSignal) {
  in_child([] {
    ASSERT_EQ(rplInstallInterruptHandler(), 0);
    rplSetEsidReasonAction(record_reason);
    EXPECT_EQ(rplAborted(), 0);
    EXPECT_EQ(rplTakeInterrupt(), 0);
    ASSERT_EQ(::raise(SIGTERM), 0);
    EXPECT_EQ(rplAborted(), 1);
    EXPECT_EQ(g_reason, 0) << "nothing but the flag runs on the signal";
    EXPECT_EQ(rplTakeInterrupt(), 1);
    EXPECT_EQ(g_reason, 5);
    EXPECT_EQ(rplTakeInterrupt(), 0);
    rplSetAbortFlag(0);
    EXPECT_EQ(rplAborted(), 0);
  });
}

TEST(Interrupt, ABlockedWaitReturnsWithEintr) {
  in_child([] {
    ASSERT_EQ(rplInstallInterruptHandler(), 0);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t self = ::getpid();
    const pid_t killer = zyn::test::spawn([self] {
      ::usleep(100000);
      return ::kill(self, SIGINT) == 0 ? 0 : 1;
    });
    char c;
    errno = 0;
    EXPECT_EQ(::read(fds[0], &c, 1), -1);
    EXPECT_EQ(errno, EINTR);
    EXPECT_EQ(rplAborted(), 1);
    EXPECT_EQ(zyn::test::wait_for(killer), 0);
  });
}

enum class ExitPath { kNormal, kLibraryExit, kSignal };

struct ExitCase {
  const char* name;
  ExitPath path;
  int code;
};

class OwnRows : public LineTest, public ::testing::WithParamInterface<ExitCase> {};

void own_rows(int32_t zynid) {
  RIelem ri{};
  ri.ZYNID = zynid;
  std::strcpy(ri.MNAME, "node");
  std::strcpy(ri.PTYPE, "C");
  ri.PID = static_cast<int32_t>(::getpid());
  std::strcpy(ri.DTLASTUSED, "2026/03/04 05:06:07");
  ASSERT_EQ(insRIelem(&ri), 0);
  av_row(kStation, zynid);
  zynid_set(zynid);
}

void expect_rows(int32_t zynid, bool present) {
  in_child([zynid, present] {
    open_db();
    RIelem ri{};
    EXPECT_EQ(getRIelemByZynid(zynid, &ri) == 0, present) << zynid;
    EXPECT_EQ(getAVCountBySid(kStation), present ? 1 : 0) << zynid;
  });
}

TEST_P(OwnRows, AreGoneAfterEveryExitPath) {
  const ExitCase c = GetParam();
  zyn::test::Pipe ready;
  const pid_t pid = zyn::test::spawn([&]() -> int {
    if (rpdsql("OPEN DB", nullptr) != 0) return 90;
    own_rows(4711);
    if (::testing::Test::HasFailure()) return 91;
    if (rplInstallInterruptHandler() != 0 || rplDeleteOwnRowsAtExit() != 0) return 92;
    ready.signal();
    switch (c.path) {
      case ExitPath::kNormal:
        break;
      case ExitPath::kLibraryExit:
        std::exit(c.code);  // as a library does when no caller can go on
      case ExitPath::kSignal:
        while (rplAborted() == 0) ::usleep(10000);  // the wait the signal cuts short
        (void)rplTakeInterrupt();  // the main loop's end after an interrupt
        break;
    }
    std::exit(c.code);
  });
  ASSERT_GT(pid, 0);
  ASSERT_EQ(ready.wait(), 'x');
  if (c.path == ExitPath::kSignal) {
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
  }
  EXPECT_EQ(zyn::test::wait_for(pid), c.code);
  expect_rows(4711, false);
}

INSTANTIATE_TEST_SUITE_P(Paths, OwnRows,
                         ::testing::Values(ExitCase{"normal end", ExitPath::kNormal, 1},
                                           ExitCase{"library exit", ExitPath::kLibraryExit, 99},
                                           ExitCase{"terminate signal", ExitPath::kSignal, 0}),
                         zyn::test::NamedCase());

TEST_F(LineTest, OwnRowsAreDeletedOnceAndOthersStay) {
  in_child([] {
    open_db();
    own_rows(11);
    av_row(kStation, 12);  // another process's session
    ASSERT_EQ(rplDeleteOwnRows(), 0);
    EXPECT_EQ(zynid_get(), -1);
    EXPECT_EQ(getAVCountBySid(kStation), 1);
    EXPECT_EQ(rplDeleteOwnRows(), 0) << "a second call does nothing";
    EXPECT_EQ(getAVCountBySid(kStation), 1);
  });
}

// ---- the owner of a listener ----------------------------------------------

// Which running-instance row of type X this host has when the listener
// looks at its owner.
enum class XmtRow { kNone, kParent, kOther };

struct OwnerCase {
  const char* name;
  XmtRow row;
  bool watched;
  char while_parent_runs;  // what the listener sees first: 'g' gone, 'k' kept
  char after_parent_ends;
  int look_ms;  // how long the listener looks after the stand-in ended
};

class ListenOwner : public LineTest, public ::testing::WithParamInterface<OwnerCase> {};

// The test starts a stand-in transmitter (with the row of the case), which
// starts a listener; the listener tells what it sees before and after the
// stand-in ends, each through the pipe, and ends by itself within seconds.
TEST_P(ListenOwner, IsGoneOnceTheTransmitterThatStartedItHasEnded) {
  const OwnerCase c = GetParam();
  zyn::test::Pipe seen, end_parent;
  const pid_t parent = zyn::test::spawn([&]() -> int {
    if (rpdsql("OPEN DB", nullptr) != 0) return 90;
    if (c.row != XmtRow::kNone) {
      RIelem ri{};
      ri.ZYNID = 77;
      std::snprintf(ri.MNAME, sizeof ri.MNAME, "%s", zynid_nodename());
      std::strcpy(ri.PTYPE, "X");
      // Another pid: a transmitter that left its row when it died.
      ri.PID = c.row == XmtRow::kParent ? static_cast<int32_t>(::getpid()) : static_cast<int32_t>(::getpid()) + 1;
      std::strcpy(ri.DTLASTUSED, "2026/03/04 05:06:07");
      if (insRIelem(&ri) != 0) return 91;
    }
    const pid_t listener = zyn::test::spawn([&]() -> int {
      if (rpdsql("OPEN DB", nullptr) != 0) return 90;
      if (c.watched) rplWatchListenOwner();
      seen.signal(rplListenOwnerGone() != 0 ? 'g' : 'k');
      // The stand-in ends now; the listener looks for a while.
      char after = 'k';
      for (int i = 0; i < c.look_ms / 100 && after == 'k'; ++i) {
        ::usleep(100000);
        if (rplListenOwnerGone() != 0) after = 'g';
      }
      seen.signal(after);
      return 0;
    });
    if (listener <= 0) return 92;
    (void)end_parent.wait();  // the test has the first answer
    return 0;                 // the listener is left to whoever takes it over
  });
  ASSERT_GT(parent, 0);
  EXPECT_EQ(seen.wait(), c.while_parent_runs);
  end_parent.signal();
  EXPECT_EQ(zyn::test::wait_for(parent), 0);
  EXPECT_EQ(seen.wait(30000), c.after_parent_ends);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ListenOwner,
    ::testing::Values(OwnerCase{"ParentIsTheTransmitterOfTheRow", XmtRow::kParent, true, 'k', 'g', 20000},
                      OwnerCase{"NoTransmitterRow", XmtRow::kNone, true, 'k', 'g', 20000},
                      OwnerCase{"RowOfAnotherTransmitter", XmtRow::kOther, true, 'g', 'g', 20000},
                      OwnerCase{"NotWatched", XmtRow::kParent, false, 'k', 'k', 1000}),
    zyn::test::NamedCase());

// ---- X.25 texts -----------------------------------------------------------

struct TextCase {
  const char* name;
  int16_t cause;      // for the clear-code text, or -1
  const char* diag;   // for the diagnostic text
  const char* want;
};

class X25Texts : public ::testing::TestWithParam<TextCase> {};

TEST_P(X25Texts, NameTheCodes) {
  const TextCase c = GetParam();
  char text[RPL_X25_TEXT_SIZE];
  std::memset(text, 'z', sizeof text);
  if (c.diag == nullptr) {
    rplX25CauseText(c.cause, text);
  } else {
    rplX25DiagText(c.diag, text);
  }
  EXPECT_STREQ(text, c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, X25Texts,
    ::testing::Values(TextCase{"cause zero", 0, nullptr, "X25 clear code <0>: Clear from DTE (partner)"},
                      TextCase{"cause two is undefined", 2, nullptr, "X25 clear code <2>: Undefined"},
                      TextCase{"cause 128", 128, nullptr, "X25 clear code <128>: Clear from DTE (partner)"},
                      TextCase{"cause 57", 57, nullptr, "X25 clear code <57>: Ship absent"},
                      TextCase{"diag 7A", -1, "7A", "Maintenance action"},
                      TextCase{"diag 01", -1, "01", "Packet send count not valid"},
                      TextCase{"diag B1", -1, "B1", "Remote X.25-task of zyn MVS probably not active"},
                      TextCase{"only two characters count", -1, "29FF",
                               "Restart or registr. packet on nonzero log. channel"},
                      TextCase{"diag 99 is unknown", -1, "99", ""},
                      TextCase{"lower case is unknown", -1, "7a", ""},
                      TextCase{"one character is unknown", -1, "7", ""}),
    zyn::test::NamedCase());

}  // namespace
