// What a partner sends, as the logs and dumps of a real receiver show it: a
// partner on loopback speaks OFTP byte for byte to zyncom listening on its
// channel, with every trace level on and the log gateway writing the
// monitor log.  The passwords of its SSID and SFID never reach a dump or
// trace, however its segments cut them; a file name or ODETTE id with line
// ends cannot split or forge a log line; a buffer longer than the exchange
// buffer ends the session with ESID 07 and nothing of the file is stored.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/base/stopreq.h"
#include "core/db/rpdsql.h"
#include "tests/e2e/e2e_rows.h"
#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/site.h"

namespace zyn::test {
namespace {

constexpr const char* kPassword = "PWALPHA";   // what the partner presents
constexpr const char* kFilePassword = "FILEPW";  // its SFID's password field

std::string padded(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

// A partner that speaks OFTP over one TCP connection: every command in a
// stream buffer (4-byte header, then the command).
class RawPartner {
 public:
  explicit RawPartner(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~RawPartner() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawPartner(const RawPartner&) = delete;
  RawPartner& operator=(const RawPartner&) = delete;

  bool connected() const { return fd_ >= 0; }

  // The stream buffer of a command.
  static std::string framed(const std::string& command) {
    const size_t n = command.size() + 4;
    return std::string{'\x10', static_cast<char>((n >> 16) & 0xff), static_cast<char>((n >> 8) & 0xff),
                       static_cast<char>(n & 0xff)} +
           command;
  }
  // Writes bytes in segments ending at the given places, a pause between
  // them, so that the receiver reads each one on its own.
  bool write(const std::string& bytes, const std::vector<size_t>& cuts = {}) {
    size_t from = 0;
    std::vector<size_t> ends = cuts;
    ends.push_back(bytes.size());
    for (size_t to : ends) {
      if (!write_all(fd_, bytes.data() + from, to - from)) return false;
      from = to;
      if (to != bytes.size()) ::usleep(150 * 1000);
    }
    return true;
  }
  // The next command of the receiver, "" when it closed or stayed silent.
  std::string read_command() {
    const std::string head = read_exact(4);
    if (head.size() != 4) return "";
    const size_t n = (static_cast<size_t>(static_cast<unsigned char>(head[1])) << 16) |
                     (static_cast<size_t>(static_cast<unsigned char>(head[2])) << 8) |
                     static_cast<unsigned char>(head[3]);
    return n >= 4 ? read_exact(n - 4) : "";
  }

 private:
  std::string read_exact(size_t count) {
    std::string out;
    while (out.size() < count) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20000) <= 0) break;
      char buf[4096];
      const ssize_t n = ::recv(fd_, buf, std::min(sizeof buf, count - out.size()), 0);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

  int fd_ = -1;
};

// The partner's SSID: level 2, buffers of 4096 bytes, both directions,
// credit 8.
std::string ssid(const std::string& odette_id, const std::string& password) {
  return "X2" + padded(odette_id, 25) + padded(password, 8) + "04096" + "B" + "NNN" + "008" + "     " +
         padded("", 8) + "\r";
}

// An SFID of an unstructured file for dest from orig, with a file password
// in its password field (bytes 27 to 35).
std::string sfid(const std::string& name, const std::string& dest, const std::string& orig) {
  return "H" + padded(name, 26) + "   " + kFilePassword + "261227" + "120000" + padded("", 8) + padded(dest, 25) +
         padded(orig, 25) + "U" + "00000" + "0000001" + "000000000";
}

// A receiver site with its partner ALPHA (the raw partner), every trace
// level on and its log lines going through its own log gateway.
class PartnerText : public ::testing::Test {
 protected:
  void SetUp() override {
    SitePartner p;
    p.sid = "ALPHA";
    p.odette_id = "OALPHA";
    p.port = free_loopback_port();
    p.psw_from = kPassword;
    p.psw_to = "PWBRAVO";
    b_.add_partner(p);
    // The partner's file names are taken whatever characters they hold, so
    // that a name with a line end reaches the logs.
    b_.in_db([] {
      ASSERT_EQ(zyn::sql::exec("UPDATE OP SET VDSNCHAR = 'ALL' WHERE SID = 'ALPHA'"), 0);
    });
    b_.set_parm("OTIMEOUT", "10");
    b_.set_parm("LITRACELVL", "7");
    b_.set_parm("RPTRACELVL", "2");
    gateway_port_ = free_loopback_port();
    b_.use_gateway(gateway_port_);
    gw_ = b_.start("zynlgw", {"/E" + b_.env_file(), "/T"});
    ASSERT_TRUE(wait_for_listener(gateway_port_)) << b_.output(gw_);
    rx_ = b_.start("zyncom", {"/E" + b_.env_file(), "/P", "T", "/N", "1", "/H", "0"});
    ASSERT_TRUE(wait_for_listener(b_.port())) << b_.output(rx_);
  }
  void TearDown() override {
    if (rx_ > 0) (void)Site::wait(rx_, 30000);
    if (gw_ > 0) stop_gateway();
  }

  // Ends the gateway, so that every line it took is in the monitor log.
  void stop_gateway() {
    b_.in_db([] {
      ASSERT_EQ(InitStopRequest(STOPREQ_LOGGATEWAY), 0);
      ASSERT_EQ(SetStopRequest(STOPREQ_LOGGATEWAY, 1), 0);
    });
    EXPECT_EQ(Site::wait(gw_, 20000), 0) << b_.output(gw_);
    gw_ = -1;
  }

  // The receiver's end, then the gateway's: the monitor log.
  std::string monitor_log() {
    EXPECT_GE(Site::wait(rx_, 30000), 0) << b_.output(rx_);
    rx_ = -1;
    stop_gateway();
    return read_file(b_.db_dir() + "/rlog.log");
  }

  // Everything the trace directory holds: TCP dump, line log, protocol
  // logs, diagnostic trace.
  std::string traces() const {
    std::string all;
    for (const std::string& name : dir_entries(b_.trace_dir())) all += read_file(b_.trace_dir() + "/" + name);
    return all;
  }

  // Logs in as ALPHA with the SSID cut at the given places; the
  // receiver's SSID, or "".
  std::string login(RawPartner& partner, const std::vector<size_t>& cuts = {}) {
    if (partner.read_command().rfind("IODETTE FTP READY", 0) != 0) return "";
    if (!partner.write(RawPartner::framed(ssid("OALPHA", kPassword)), cuts)) return "";
    return partner.read_command();
  }

  Site b_{"BRAVO"};
  uint16_t gateway_port_ = 0;
  pid_t gw_ = -1;
  pid_t rx_ = -1;
};

// No line of the log begins with the text (the start of a forged line).
bool no_line_begins_with(const std::string& log, const std::string& text) {
  for (const std::string& line : lines_of(log))
    if (line.rfind(text, 0) == 0) return false;
  return true;
}

TEST_F(PartnerText, AnOdetteIdWithALineEndCannotForgeAMonitorLogLine) {
  RawPartner partner(b_.port());
  ASSERT_TRUE(partner.connected());
  ASSERT_EQ(partner.read_command().rfind("IODETTE FTP READY", 0), 0u);
  const std::string forged = "X\nE: 2026/01/01 00:00:00";
  ASSERT_TRUE(partner.write(RawPartner::framed(ssid(forged, kPassword))));
  EXPECT_EQ(partner.read_command(), "F03\r") << "an unknown ODETTE id";
  const std::string log = monitor_log();
  EXPECT_TRUE(no_line_begins_with(log, "E: 2026/01/01 00:00:00")) << log;
  EXPECT_NE(log.find("X\\nE: 2026/01/01 00:00:00"), std::string::npos) << log;
  EXPECT_TRUE(no_line_begins_with(traces(), "E: 2026/01/01 00:00:00"));
}

// Where the partner's segments end: after the stream header and inside
// the password field (bytes 27 to 34 of the SSID, 31 to 38 of the stream).
struct Segments {
  const char* name;
  std::vector<size_t> cuts;
};

class PartnerSegments : public PartnerText, public ::testing::WithParamInterface<Segments> {};

TEST_P(PartnerSegments, PasswordsStayOutOfDumpsAndAFileNameCannotSplitALogLine) {
  RawPartner partner(b_.port());
  ASSERT_TRUE(partner.connected());
  const std::string answer = login(partner, GetParam().cuts);
  ASSERT_EQ(answer.rfind("X", 0), 0u) << answer << b_.output(rx_);
  ASSERT_TRUE(partner.write(RawPartner::framed(sfid("A\nFAKE LOG", b_.odette_id(), "OALPHA"))));
  const std::string sfpa = partner.read_command();
  ASSERT_EQ(sfpa.rfind("2", 0), 0u) << sfpa;
  ASSERT_TRUE(partner.write(RawPartner::framed("F00\r")));
  const std::string log = monitor_log();
  EXPECT_TRUE(no_line_begins_with(log, "FAKE LOG")) << log;
  EXPECT_NE(log.find("A\\nFAKE LOG"), std::string::npos) << log;
  const std::string t = traces();
  EXPECT_NE(t.find("********"), std::string::npos) << "the dumps show the SSID's password masked";
  EXPECT_EQ(t.find(kPassword), std::string::npos) << t;
  EXPECT_EQ(t.find(kFilePassword), std::string::npos) << t;
  EXPECT_EQ(t.find("50 57 41 4c 50 48 41"), std::string::npos) << "PWALPHA in hexadecimal";
  EXPECT_TRUE(no_line_begins_with(t, "FAKE LOG"));
}

INSTANTIATE_TEST_SUITE_P(Cuts, PartnerSegments,
                         ::testing::Values(Segments{"whole", {}}, Segments{"header apart", {4}},
                                           Segments{"inside the password", {4, 33}},
                                           Segments{"around every password byte", {4, 20, 32, 34, 36, 40}}),
                         NamedCase());

// A stream buffer longer than the exchange buffer: as its header announces
// it (more than the line takes at all), or as it arrives (more than the
// negotiated 4096 bytes).
struct Oversize {
  const char* name;
  std::string stream;
};

class PartnerOversize : public PartnerText, public ::testing::WithParamInterface<Oversize> {};

TEST_P(PartnerOversize, EndsTheSessionWithEsid07AndStoresNothing) {
  RawPartner partner(b_.port());
  ASSERT_TRUE(partner.connected());
  ASSERT_EQ(login(partner).rfind("X", 0), 0u) << b_.output(rx_);
  ASSERT_TRUE(partner.write(RawPartner::framed(sfid("BIGBUFFER", b_.odette_id(), "OALPHA"))));
  ASSERT_EQ(partner.read_command().rfind("2", 0), 0u);
  ASSERT_TRUE(partner.write(GetParam().stream));
  EXPECT_EQ(partner.read_command(), "F07\r") << b_.output(rx_);
  EXPECT_GE(Site::wait(rx_, 30000), 0) << b_.output(rx_);
  rx_ = -1;
  EXPECT_EQ(zyn::e2e::station_error(b_, "ALPHA"), "123007") << "Exchange Buffer size error.";
  for (const zyn::e2e::Received& r : zyn::e2e::received(b_)) {
    EXPECT_FALSE(r.complete) << r.vdsn;
    EXPECT_EQ(r.file, "") << r.vdsn << ": nothing of the buffer is stored";
  }
}

// A DATA buffer of 5000 bytes: one 'D' and subrecords of 63 'x' each.
std::string data_buffer(size_t length) {
  std::string d = "D";
  while (d.size() + 64 <= length) d += static_cast<char>(63) + std::string(63, 'x');
  d.resize(length, 'x');
  return d;
}

INSTANTIATE_TEST_SUITE_P(
    Buffers, PartnerOversize,
    ::testing::Values(Oversize{"header beyond the line", std::string{'\x10', '\xff', '\xff', '\xff'} + "D"},
                      Oversize{"buffer beyond the exchange buffer", RawPartner::framed(data_buffer(5000))}),
    NamedCase());

}  // namespace
}  // namespace zyn::test
