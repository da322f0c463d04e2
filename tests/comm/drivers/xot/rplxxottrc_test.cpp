// The packet trace and the dumps of the XOT line log, read through a
// replaced line writer.
#include "comm/drivers/xot/rplxxottrc.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "comm/drivers/xot/x25_fixture.h"
#include "core/base/lpenv.h"
#include "tests/support/child.h"
#include "tests/support/installation.h"

namespace x25test {
namespace {

// Checks the text of the packet trace, the dumps, the error lines, the ring buffer and the profile
// log. For the line log, the fixture replaces the writer with one that appends to this list, and a
// test clears the list between steps to see just the lines of the next call. The trace flags
// choose the output: 0x01 errors, 0x10 decoded packets, 0x20 packet data and 0x40 OFTP buffers.
// Writer, flags and packet counter belong to the process and not to a context, so each test has to
// set them up and put them back.
std::vector<std::string> g_lines;
void collect(const char *text) { g_lines.emplace_back(text); }

class XotTraceTest : public X25Test {
 protected:
  void SetUp() override {
    X25Test::SetUp();
    g_lines.clear();
    // The counter runs on across contexts; without this, the packet numbers expected below would
    // depend on the tests run before.
    x25_trace_reset_counter();
    xot_set_line_writer(collect);
  }
  void TearDown() override {
    // Takes the collector out again, so that later output no longer lands in the list.
    xot_set_line_writer(nullptr);
    xot_set_trace_flags(0);
    X25Test::TearDown();
  }
  // The flags are passed in the configuration, and creating the context puts them in force for the
  // packets that follow.
  void make_traced(int flags) {
    X25Config cfg{};
    cfg.link = "XOT";
    cfg.called = "567";
    cfg.calling = "1234";
    cfg.trace_flags = flags;
    X25Io io{&peer_, peer_send, nullptr};
    ASSERT_EQ(x25_createCtx(&cfg, 1, &io, &ctx_), 0);
  }
};

TEST_F(XotTraceTest, ACallRequestWithFacilitiesAtPacketTrace) {
  make_traced(0x10);
  ASSERT_EQ(x25_place_call(ctx_), 0);
  ASSERT_EQ(g_lines.size(), 6u);
  // The start line ends in bracketed text that is not compared, so the test looks at its beginning
  // and the closing bracket.
  EXPECT_EQ(g_lines[0].rfind("---- X.25 packet 1 (send) ---- start (", 0), 0u) << g_lines[0];
  EXPECT_EQ(g_lines[0].back(), ')');
  const std::vector<std::string> rest{"LCI 001 ", "CALL REQUEST - 1234 -> 567", "Packet Size:     07 07",
                                      "Window Size:      7  7", "---- X.25 packet 1 (send) ---- end"};
  EXPECT_EQ(std::vector<std::string>(g_lines.begin() + 1, g_lines.end()), rest);
}

// In a data packet the third octet holds R in its top three bits, then the more bit, then S: 0x7A
// is 011 1 101 0, so R3, M, S5. The D and Q bits are 0x40 and 0x80 of the first octet, which makes
// 0xD0 a packet with both. The same cause can be known for one packet type and unknown for
// another, as 9 is for clear and reset.
TEST_F(XotTraceTest, PacketLinesByType) {
  xot_set_trace_flags(0x10);
  struct Case {
    Bytes packet;
    std::string line;
  } cases[] = {
      {{0x10, 0x01, 0x7A, 0x00}, "DATA R3 S5 MS"},
      {{0x50, 0x01, 0x7A, 0x00}, "DATA R3 S5 DMS"},
      {{0xD0, 0x01, 0x6A}, "DATA R3 S5 QD"},
      {{0x10, 0x01, 0x13, 0x00, 0x30}, "CLEAR REQUEST - Cause 0 (DTE Originated) - Diag 48"},
      {{0x10, 0x01, 0x13, 0x09, 0x02}, "CLEAR REQUEST - Cause 9 (Out Of Order) - Diag 2"},
      {{0x10, 0x01, 0x1B, 0x09, 0x00}, "RESET REQUEST - Cause Unknown 09 - Diag 0"},
      {{0x10, 0x01, 0xFB, 0x07, 0x00}, "RESTART REQUEST - Cause Network Operational - Diag 0"},
      {{0x10, 0x01, 0xA1}, "RR R5"},
      {{0x10, 0x01, 0x25}, "RNR R1"},
      {{0x10, 0x01, 0xE9}, "REJ R7"},
      {{0x10, 0x01, 0x03}, "UNKNOWN"},
      {{0x10, 0x01, 0x0F}, "CALL ACCEPTED"},
      {{0x10, 0x01, 0x17}, "CLEAR CONFIRMATION"},
      {{0x10, 0x01, 0xF1, 0x22}, "DIAGNOSTIC - Diag 34"},
      {{0x12, 0x34, 0x27}, "INTERRUPT CONFIRMATION"},
  };
  for (const auto &c : cases) {
    g_lines.clear();
    x25_trace_packet(c.packet.data(), static_cast<int>(c.packet.size()), 0);
    // Start, channel, type and end; none of these packets has facility lines.
    ASSERT_EQ(g_lines.size(), 4u) << c.line;
    EXPECT_EQ(g_lines[2], c.line);
    EXPECT_NE(g_lines[3].find("(receive) ---- end"), std::string::npos);
  }
  g_lines.clear();
  const Bytes p{0x12, 0x34, 0x27};
  x25_trace_packet(p.data(), 3, 1);
  // The channel number is twelve bits, the low half of the first octet and the whole second one,
  // shown in hex.
  EXPECT_EQ(g_lines[1], "LCI 234 ");
}

TEST_F(XotTraceTest, PacketDataAloneDumpsAndCounts) {
  make_traced(0x20);
  // Data can be sent only in state 3; setting it directly spares the test a call set-up.
  ctx_->state = X25_STATE_3;
  const uint8_t user[] = {'O', 'K'};
  ASSERT_EQ(x25_send_data(ctx_, user, 2, 0, 0), 0);
  ASSERT_EQ(g_lines.size(), 1u);
  // Just the user data is dumped, without the three header octets.
  EXPECT_EQ(g_lines[0].rfind("dump  2  bytes\r\n     0000: 4f 4b ", 0), 0u);
  xot_set_trace_flags(0x30);
  g_lines.clear();
  ASSERT_EQ(x25_send_data(ctx_, user, 2, 0, 0), 0);
  // The packet sent under 0x20 had no packet lines but was counted all the same, so this one is
  // number 2.
  EXPECT_EQ(g_lines.front().rfind("---- X.25 packet 2 (send)", 0), 0u);
  xot_set_trace_flags(0);
  g_lines.clear();
  ASSERT_EQ(x25_send_data(ctx_, user, 2, 0, 0), 0);
  EXPECT_TRUE(g_lines.empty());
}

TEST_F(XotTraceTest, ADumpOfTwentyOctetsHasTwoRows) {
  Bytes data;
  for (char c = 'A'; c <= 'P'; ++c) data.push_back(static_cast<uint8_t>(c));
  data.insert(data.end(), {0x00, '%', ' ', 'z'});
  xot_dump(data.data(), static_cast<int>(data.size()));
  ASSERT_EQ(g_lines.size(), 1u);
  // Twelve octets are missing from the second row: four in the left half (12 blanks), the gap
  // between the halves (1) and eight in the right half (24), so the text column stays aligned. In
  // the text, both the zero octet and the percent sign appear as dots, while the blank is kept.
  const std::string want = std::string("dump  20  bytes") +
                           "\r\n     0000: 41 42 43 44 45 46 47 48  49 4a 4b 4c 4d 4e 4f 50  ABCDEFGHIJKLMNOP" +
                           "\r\n     0010: 00 25 20 7a" + std::string(12 + 1 + 24, ' ') + "  .. z" +
                           std::string(12, ' ');
  EXPECT_EQ(g_lines[0], want);
}

// A cause with its top bit set, such as 0x99, reads as originated by the DTE for all three packet
// types; below that, each type has its own table. Codes without a text are shown as two hex
// digits.
TEST_F(XotTraceTest, CauseTexts) {
  EXPECT_STREQ(x25_clear_cause_text(0x99), "DTE Originated");
  EXPECT_STREQ(x25_reset_cause_text(0x99), "DTE Originated");
  EXPECT_STREQ(x25_restart_cause_text(0x99), "DTE Originated");
  EXPECT_STREQ(x25_reset_cause_text(0x09), "Unknown 09");
  EXPECT_STREQ(x25_clear_cause_text(57), "Destination Absent");
  EXPECT_STREQ(x25_reset_cause_text(17), "Incompatible Destination");
  EXPECT_STREQ(x25_restart_cause_text(1), "Local Procedure Error");
  EXPECT_STREQ(x25_clear_cause_text(2), "Unknown 02");
}

// The second argument changes the answer for some codes: 0 has a different text with and without
// it, and 161 has one just when it is 0. Others, such as 122, read the same either way.
TEST_F(XotTraceTest, CauseAndDiagnosticNames) {
  struct Case {
    int code, standard_only;
    const char *diag;
  } diags[] = {
      {1, 1, "Invalid P(S) (Packet Send sequence number)"},
      {2, 0, "Invalid P(R) (Packet Receive sequence number)"},
      {48, 1, "Timer Expired"},
      {66, 0, "Facility parameter not allowed"},
      {122, 1, "Maintenance action"},
      {128, 1, "Fehlerhaftes Q-Bit"},
      {135, 0, "Ausloesung durch Operator"},
      {143, 1, "Zeitueberwachung fuer den Zustand P1 abgelaufen"},
      {0, 0, "Normal initialisation or termination"},
      {0, 1, "No additional information"},
      {49, 0, "DTE timer Expired (Call request)"},
      {161, 0, "Invalid M-bit packet sequence"},
      {161, 1, "* unknown code *"},
      {240, 0, "Remote procedure error (general)"},
      {16, 0, "Packet type invalid"},
      {50, 0, "DTE timer expired (Clear request)"},
      {122, 0, "Maintenance action"},
      {236, 0, "Local procedure error (code 236)"},
      {37, 0, "Reject not subscribed to"},
      {175, 0, "* unknown code *"},
      {3, 0, "* unknown code *"},
  };
  for (const auto &c : diags) EXPECT_STREQ(x25_diag_name(c.code, c.standard_only), c.diag) << c.code;
  EXPECT_STREQ(x25_cause_name(0), "DTE Clearing");
  EXPECT_STREQ(x25_cause_name(21), "RPOA out of order (Recognized Private Operation Authority");
  EXPECT_STREQ(x25_cause_name(57), "Ship absent");
  EXPECT_STREQ(x25_cause_name(2), "* unknown code *");
}

TEST_F(XotTraceTest, ErrorsGoToTheLineLogAtBitOne) {
  make_traced(0x01);
  ctx_->state = X25_STATE_3;
  // 0x03 is no known packet type. The frame is reported twice, first by the decoder and then by
  // the state machine that receives the result.
  const Bytes bad{0x10, 0x01, 0x03};
  x25_process_rx_frame(ctx_, bad.data(), 3);
  EXPECT_EQ(g_lines, (std::vector<std::string>{"x25_decodePacket:X.25: invalid PLP frame 10 01 03",
                                               "x25_state3_machine; unknown FD in state 3."}));
  xot_set_trace_flags(0x02);
  g_lines.clear();
  x25_process_rx_frame(ctx_, bad.data(), 3);
  EXPECT_TRUE(g_lines.empty());
}

TEST_F(XotTraceTest, OftpBuffersAreDumpedAtBit40) {
  xot_set_trace_flags(0x40);
  const uint8_t b[] = {'S', 'S', 'I', 'D'};
  xot_dump_oftp_buffer(b, 4, 1);
  xot_dump_oftp_buffer(b, 4, 0);
  // Each call gives two lines, a heading with direction and length and then the dump; the last
  // argument is 1 for send.
  ASSERT_EQ(g_lines.size(), 4u);
  EXPECT_EQ(g_lines[0], "send odette data buffer (length=4):");
  EXPECT_EQ(g_lines[2], "receive odette data buffer (length=4):");
}

TEST_F(XotTraceTest, DumpsMaskTheSsidPasswordAcrossPackets) {
  std::string ssid = "X5ODETTE ID TESTER         SECRET99";  // SSIDPSWD at offset 27
  const Bytes all(ssid.begin(), ssid.end());
  // 0x40 turns on the buffer dump and 0x20 the packet data dump used in the second half.
  xot_set_trace_flags(0x60);
  xot_dump_oftp_buffer(all.data(), static_cast<int>(all.size()), 1);
  ASSERT_EQ(g_lines.size(), 2u);
  EXPECT_EQ(g_lines[1].find("SECRET"), std::string::npos);
  // 2a is the asterisk; the password must be hidden in the hex column as well as in the text, and
  // 53 45 43 would be its first three letters.
  EXPECT_NE(g_lines[1].find("2a 2a 2a 2a 2a"), std::string::npos);
  EXPECT_EQ(g_lines[1].find("53 45 43"), std::string::npos);
  // The same command in two DATA packets split inside the password.
  g_lines.clear();
  // The more bit (0x10) marks this packet as continued. The cut at 30 leaves three password
  // characters here and five in the next packet, so the masking must carry its position in the
  // command over from one packet to the next.
  Bytes first{0x10, 0x01, 0x10};
  first.insert(first.end(), all.begin(), all.begin() + 30);
  Bytes second{0x10, 0x01, 0x02};
  second.insert(second.end(), all.begin() + 30, all.end());
  x25_trace_packet(first.data(), static_cast<int>(first.size()), 0);
  x25_trace_packet(second.data(), static_cast<int>(second.size()), 0);
  ASSERT_EQ(g_lines.size(), 2u);
  for (const auto &l : g_lines) {
    EXPECT_EQ(l.find("SEC"), std::string::npos) << l;
    EXPECT_EQ(l.find("RET99"), std::string::npos) << l;
  }
  // The rest of the command has to stay readable.
  EXPECT_NE(g_lines[0].find("ODETTE"), std::string::npos);
}

// Writing the ring out also empties it, so each call returns what was put in since the last one.
std::string ring_contents() {
  std::FILE *f = std::tmpfile();
  EXPECT_EQ(xot_ring_write(f), 0);
  std::string out;
  std::rewind(f);
  for (int c; (c = std::fgetc(f)) != EOF;) out += static_cast<char>(c);
  std::fclose(f);
  return out;
}

TEST_F(XotTraceTest, TheRingKeepsTheNewestTextInOrder) {
  EXPECT_EQ(xot_ring_empty(), 1);
  EXPECT_EQ(xot_ring_put(nullptr), XOT_RC_PARAM);
  EXPECT_EQ(xot_ring_write(nullptr), XOT_RC_PARAM);
  xot_ring_set_size(10);  // below the least size: 5000
  ASSERT_EQ(xot_ring_put("first "), 0);
  EXPECT_EQ(xot_ring_empty(), 0);
  EXPECT_EQ(ring_contents(), "first ");
  EXPECT_EQ(xot_ring_empty(), 1);  // written out and freed
  // 4000 and 1500 characters are 500 more than the ring's 5000, so the oldest 500 are lost and
  // 3500 of the first text remain in front of the second.
  std::string old(4000, 'o');
  std::string young(1500, 'y');
  ASSERT_EQ(xot_ring_put(old.c_str()), 0);
  ASSERT_EQ(xot_ring_put(young.c_str()), 0);
  EXPECT_EQ(ring_contents(), std::string(3500, 'o') + young);
  EXPECT_EQ(ring_contents(), "");
  // The size outlives the test, so the small ring is replaced by a large one for whatever runs
  // next.
  xot_ring_set_size(100000);
}

// The environment file names TEMP; the check runs in a child, which loads
// the environment file afresh.
class XotProfileTest : public zyn::test::EnvTest {};

// The child writes the file and ends; the parent then reads it back. Three calls must leave three
// lines, so each call adds to the file instead of starting it again.
TEST_F(XotProfileTest, TheProfileLogAppendsTimedLinesInTemp) {
  write_env("TEMP = '" + tmp_.path() + "'\n");
  const std::string path = tmp_.path() + "/XotProfMsg.log";
  zyn::test::in_child([&] {
    ASSERT_EQ(xot_prof_msg("call placed", 0), 0);
    ASSERT_EQ(xot_prof_msg("call cleared", 1), 0);
    ASSERT_EQ(xot_prof_msg("again", 1), 0);
  });
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 3u);
  const char *texts[] = {"call placed", "call cleared", "again"};
  for (int i = 0; i < 3; ++i) {
    long s = 0;
    int ms = -1;
    char rest[64] = "";
    // Seconds, a colon, milliseconds, then the text; the last conversion reads up to the line end
    // because the text contains blanks.
    ASSERT_EQ(std::sscanf(lines[i].c_str(), "%ld:%d   %63[^\n]", &s, &ms, rest), 3) << lines[i];
    EXPECT_STREQ(rest, texts[i]);
    EXPECT_GT(s, 0);
    EXPECT_GE(ms, 0);
    EXPECT_LT(ms, 1000);
  }
}

TEST_F(XotProfileTest, AMissingTempDirectoryIsAnError) {
  // The directory is named but not created, so the log file cannot be opened and the call reports
  // 99.
  write_env("TEMP = '" + tmp_.path() + "/missing'\n");
  zyn::test::in_child([&] { EXPECT_EQ(xot_prof_msg("lost", 1), 99); });
}

}  // namespace
}  // namespace x25test
