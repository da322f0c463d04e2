// Online compression and encryption between two installations on loopback:
// zyncom /A of one sends to zyncom /P of the other over the TCP/IP driver,
// both with FLAGCOMP 2 and FLAGCRYP for the other and the key entries of
// both stations.  Files arrive byte for byte; the protocol log of the
// sender shows the plain buffers while the line (a capturing proxy in front
// of the receiver) carries sealed DATA; the other commands pass unchanged;
// a session cut in the middle of a file completes it after the restart.
#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/db/rpdsql.h"
#include "security/zyncs/zyncs.h"
#include "tests/e2e/e2e_rows.h"
#include "tests/support/case_name.h"
#include "tests/support/cut_proxy.h"
#include "tests/support/files.h"
#include "tests/support/online_keys.h"
#include "tests/support/site.h"
#include "tests/support/temp_dir.h"

namespace zyn::test {
namespace {

using zyn::e2e::process_rows;
using zyn::e2e::received;
using zyn::e2e::Received;

// One command of a stream: its letter and bytes (without the header).
struct Command {
  char letter;
  std::string bytes;
};

// The commands of an OFTP-over-TCP stream (each behind its 4-byte header).
std::vector<Command> commands_of(const std::string& stream) {
  std::vector<Command> out;
  size_t at = 0;
  while (at + 4 <= stream.size()) {
    const auto* h = reinterpret_cast<const unsigned char*>(stream.data() + at);
    const size_t length = (size_t{h[1]} << 16) | (size_t{h[2]} << 8) | h[3];
    if (length < 4 || at + length > stream.size()) break;
    const std::string bytes = stream.substr(at + 4, length - 4);
    out.push_back({bytes.empty() ? '\0' : bytes[0], bytes});
    at += length;
  }
  return out;
}

// One entry of the protocol log: direction ('>' sent, '<' received), length
// and letter.
struct Entry {
  char direction;
  int length;
  char letter;
};

// The entries of every protocol log in dir.
std::vector<Entry> protocol_log(const std::string& dir, std::string* text) {
  std::vector<Entry> out;
  for (const std::string& name : dir_entries(dir)) {
    if (name.rfind("rltr_", 0) != 0 || name.size() < 4 || name.compare(name.size() - 4, 4, ".rpl") != 0) continue;
    const std::string all = read_file(dir + "/" + name);
    *text += all;
    for (const std::string& line : lines_of(all)) {
      for (const char* kind : {"SEND_DATA ", "RECV_DATA "}) {
        const size_t at = line.find(kind);
        if (at == std::string::npos || line.size() < at + 10 + 5 + 8) continue;
        const int length = std::stoi(line.substr(at + 10, 5));
        out.push_back({kind[0] == 'S' ? '>' : '<', length, line[at + 10 + 5 + 7]});
      }
    }
  }
  return out;
}


class OnlineTransfer : public ::testing::Test {
 protected:
  OnlineTransfer() : a_("ALPHA"), b_("BRAVO") {
    Site::pair(a_, b_);
    for (Site* s : {&a_, &b_}) {
      s->set_parm("OTIMEOUT", "10");
      s->set_parm("RPTRACELVL", "1");
    }
    agree(a_, b_.sid());
    agree(b_, a_.sid());
    // The key pairs are made here, before the children that write the rows.
    for (const Site* s : {&a_, &b_}) EXPECT_FALSE(keys_.private_file(s->sid()).empty());
    a_.in_db([&] { ASSERT_EQ(keys_.add_rows(a_.sid(), b_.sid(), 1), 0); });
    b_.in_db([&] { ASSERT_EQ(keys_.add_rows(b_.sid(), a_.sid(), 1), 0); });
  }

  // Site s agrees on online compression (FLAGCOMP 2) and encryption with
  // partner.
  static void agree(const Site& s, const std::string& partner) {
    s.in_db([&] {
      const int16_t comp = 2, cryp = 1;
      ASSERT_EQ(zyn::sql::exec("UPDATE OP SET FLAGCOMP = ?, FLAGCRYP = ? WHERE SID = ?",
                               zyn::sql::in(comp, cryp, partner.c_str())),
                0);
    });
  }

  // A send job of a for b with the bytes of file.
  void queue(int32_t cn, const std::string& bytes) { zyn::e2e::queue_file(a_, b_, cn, bytes); }

  // One session in which from calls to listening to; the exit codes.
  std::pair<int, int> session(const Site& from, const Site& to, int timeout_ms = 120000) {
    return zyn::e2e::run_session(from, to, timeout_ms, &last_output_);
  }

  // b received the one file whole, byte for byte, and a's job 100 waits for
  // its end-to-end response.
  void expect_arrived(const std::string& bytes) {
    const std::vector<Received> got = received(b_);
    ASSERT_EQ(got.size(), 1u) << last_output_;
    EXPECT_TRUE(got[0].complete);
    EXPECT_TRUE(got[0].file == bytes) << got[0].file.size() << " bytes arrived of " << bytes.size();
    EXPECT_EQ(sender_status(100), "pn");
  }

  std::string sender_status(int32_t cn) const {
    return a_.read([cn] { return zyn::e2e::kt_status(cn); });
  }

  OnlineKeys keys_;  // first: the key-file password of every process
  Site a_, b_;
  std::string last_output_;
};

struct FileCase {
  const char* name;
  std::string bytes;
};

class Files : public OnlineTransfer, public ::testing::WithParamInterface<FileCase> {};

TEST_P(Files, ArriveByteForBytePlainInTheLogSealedOnTheLine) {
  const std::string& bytes = GetParam().bytes;
  queue(100, bytes);
  CutProxy proxy(b_.port(), CutRule{}, a_.file("proxy.txt"), a_.file("line.bin"));
  ASSERT_NE(proxy.port(), 0);
  a_.set_partner_port(b_.sid(), proxy.port());
  const auto [tx, rx] = session(a_, b_);
  EXPECT_EQ(tx, 0) << last_output_;
  EXPECT_EQ(rx, 0) << last_output_;
  expect_arrived(bytes);
  EXPECT_EQ(process_rows(a_), "RI=0 AV=0");
  EXPECT_EQ(process_rows(b_), "RI=0 AV=0");

  // The sender's commands in its protocol log and on the line, in order.
  std::string log_text;
  std::vector<Entry> sent;
  for (const Entry& e : protocol_log(a_.trace_dir(), &log_text))
    if (e.direction == '>') sent.push_back(e);
  const std::vector<Command> line = commands_of(read_file(a_.file("line.bin")));
  ASSERT_EQ(sent.size(), line.size()) << log_text;
  size_t data = 0;
  int64_t plain_bytes = 0, line_bytes = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    EXPECT_EQ(sent[i].letter, line[i].letter) << i;
    if (line[i].letter != 'D') {
      EXPECT_EQ(sent[i].length, static_cast<int>(line[i].bytes.size())) << "command " << line[i].letter << " unchanged";
      continue;
    }
    if (data++ == 0) {
      // The first sealed buffer of the session carries the library's header
      // with the receiver's key.
      uint32_t header_len = 0;
      CsFileHeaderInfo header{};
      EXPECT_EQ(getFileHeaderFromBuffer(reinterpret_cast<const uint8_t*>(line[i].bytes.data() + 1),
                                        static_cast<uint32_t>(line[i].bytes.size() - 1), &header_len, &header)
                    .errClass,
                0);
      EXPECT_EQ(header.encKeyId, keys_.key_pair_id(b_.sid()));
    }
    plain_bytes += sent[i].length;
    line_bytes += static_cast<int64_t>(line[i].bytes.size());
  }
  EXPECT_EQ(data == 0, bytes.empty()) << "DATA buffers: " << data;
  if (!bytes.empty() && bytes.find_first_not_of(bytes[0]) == std::string::npos) {
    EXPECT_LT(line_bytes * 4, plain_bytes) << "a file of one byte value goes compressed";
  } else if (!bytes.empty()) {
    EXPECT_GT(line_bytes, plain_bytes) << "random bytes gain the growth of sealing";
  }
  const std::string capture = read_file(a_.file("line.bin"));
  if (bytes.size() >= 64) {
    EXPECT_EQ(capture.find(bytes.substr(bytes.size() / 2, 64)), std::string::npos) << "no plain bytes on the line";
  }
  // The start of the file goes over the line as the protocol log shows it.
  for (const Command& c : line)
    if (c.letter == 'H') {
      EXPECT_EQ(c.bytes.substr(1, 7), "FILE100");
      EXPECT_NE(log_text.find("\tSFIDDSN\t\t: \"FILE100"), std::string::npos) << log_text.substr(0, 4000);
    }
}

INSTANTIATE_TEST_SUITE_P(Online, Files,
                         ::testing::Values(FileCase{"Empty", ""},
                                           FileCase{"OneMebibyteOfOneByteValue", std::string(1 << 20, 'Z')},
                                           FileCase{"TenMebibytesRandom", random_bytes(10 << 20)}),
                         NamedCase());

TEST_F(OnlineTransfer, TheEndToEndResponseGoesBackUnchanged) {
  queue(100, random_bytes(5000));
  (void)session(a_, b_);
  ASSERT_EQ(sender_status(100), "pn") << last_output_;
  zyn::e2e::add_response(b_, a_.sid(), 500);
  // b calls a through the proxy and sends the response.
  CutProxy proxy(a_.port(), CutRule{}, b_.file("proxy.txt"), b_.file("line.bin"));
  ASSERT_NE(proxy.port(), 0);
  b_.set_partner_port(a_.sid(), proxy.port());
  const auto [tx, rx] = session(b_, a_);
  EXPECT_EQ(tx, 0) << last_output_;
  EXPECT_EQ(rx, 0) << last_output_;
  EXPECT_EQ(b_.read([] { return zyn::e2e::kt_status(500); }), "pn") << last_output_;
  std::string log_text;
  std::vector<Entry> sent;
  for (const Entry& e : protocol_log(b_.trace_dir(), &log_text))
    if (e.direction == '>' && e.letter == 'E') sent.push_back(e);
  std::vector<Command> eerps;
  for (const Command& c : commands_of(read_file(b_.file("line.bin"))))
    if (c.letter == 'E') eerps.push_back(c);
  ASSERT_EQ(eerps.size(), 1u);
  ASSERT_EQ(sent.size(), 1u) << log_text;
  EXPECT_EQ(sent[0].length, static_cast<int>(eerps[0].bytes.size()));
  EXPECT_EQ(eerps[0].bytes.substr(1, 7), "FILE100") << "the EERP's fields in plain text";
}

TEST_F(OnlineTransfer, ACutInTheMiddleOfTheFileCompletesAfterTheRestart) {
  for (Site* s : {&a_, &b_}) {  // a checkpoint every 20 buffers
    s->set_parm("SENDBLOCKS", "20");
    s->set_parm("RECVBLOCKS", "20");
  }
  const std::string bytes = random_bytes(3 << 20);
  queue(100, bytes);
  CutProxy proxy(b_.port(), {CutRule::Direction::kOut, 'D', 100, 50}, a_.file("proxy.txt"));
  ASSERT_NE(proxy.port(), 0);
  a_.set_partner_port(b_.sid(), proxy.port());
  const int cut_rx = session(a_, b_).second;
  EXPECT_NE(cut_rx, 0) << last_output_;
  EXPECT_NE(cut_rx, -1) << last_output_;
  const std::string st = sender_status(100);
  ASSERT_TRUE(st == "qn" || st == "fn") << st << "\n" << last_output_;
  a_.in_db([] { zyn::e2e::set_kt_status(100, "fn"); });
  const auto [tx, rx] = session(a_, b_);
  EXPECT_EQ(tx, 0) << last_output_;
  EXPECT_EQ(rx, 0) << last_output_;
  expect_arrived(bytes);
  const std::vector<std::string> lines = proxy.connections();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("cut"), std::string::npos) << lines[0];
  EXPECT_LT(std::stoull(lines[1]), bytes.size()) << "the second session restarts, it does not send all: " << lines[1];
}

}  // namespace
}  // namespace zyn::test
