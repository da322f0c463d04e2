// The engine's data functions over the real buffer exchange and an
// in-memory line: the sender waits for the CDT at every window end, the
// receiver answers the window's last buffer with one, the credit counter is
// the session state's, and a buffer that breaks its framing ends the session
// with ESID 06 on the line.
#include "comm/oftp/rpodata.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "comm/oftp/rpo.h"
#include "comm/oftp/rpoauto.h"
#include "comm/oftp/rpobuf.h"
#include "comm/line/rpl.h"
#include "core/tables/errrec.h"
#include "tests/support/child.h"
#include "tests/support/installation.h"
#include "tests/support/mem_line.h"
#include "tests/support/params.h"

namespace {

using zyn::test::MemLine;

struct Received {
  int code;
  std::string bytes;
};

std::vector<Received> *g_records = nullptr;
int16_t g_abort_after_first = 0;

int32_t collect(int32_t code, void *record) {
  auto *d = static_cast<SessionDataParms *>(record);
  g_records->push_back(Received{code, std::string(d->p_data, static_cast<size_t>(d->cnt))});
  if (g_records->size() == 1) d->j_abort_reason = g_abort_after_first;
  return 0;
}

// In a connected session with a database, in a child (first, while this
// process has no engine state): the overrun's ESID is recorded as the
// station's error and the line is dropped.
class ConnectedData : public zyn::test::FullInstallation {};

TEST_F(ConnectedData, OverrunIsRecordedAsEsid06AndDropsTheLine) {
  zyn::test::in_child([] {
    MemLine line;
    zyn::test::connect_session("PARTNER", [](RPO_SESSION *s) {
      s->buffer_size = 128;
      s->credit = 3;
    });
    ASSERT_EQ(rpodBeginRecvFile('F', 80), RPO_RC_OK);
    const std::vector<char> bad{'D', '\x10', 'x'};  // 16 bytes claimed, 1 there
    EXPECT_EQ(RecvData_IND(bad.data(), static_cast<int32_t>(bad.size()), 0), RPO_RC_ESID);
    EXPECT_EQ(line.last_sent(), "F06\r");
    EXPECT_EQ(line.disconnects(), 1);
    ERRINFO e{};
    ASSERT_EQ(rperrGetStationError("PARTNER", &e), 0);
    EXPECT_EQ(e.ERR, 123006);
  });
}

// A session of buffer size 128 with credit 2 and compression.
class EngineData : public ::testing::Test {
 protected:
  void SetUp() override {
    zyn::test::set_params({{"ACTPCOUNT", 10}});  // the panel step of the statistics
    rpo_session_reset();
    std::snprintf(rpo_session()->line_target, RPO_SID_SIZE, "%s", "PARTNER");
    std::snprintf(rpo_session()->partner_sid, RPO_SID_SIZE, "%s", "PARTNER");
    rpo_session()->buffer_size = 128;
    rpo_session()->credit = 2;
    rpo_session()->compression = 'Y';
    ASSERT_EQ(rpodBeginSession(), RPO_RC_OK);
    g_records = &records_;
    g_abort_after_first = 0;
    rpodSetReceiver(collect);
  }
  void TearDown() override {
    rpoautoSetState(RPO_ST_IDLE);
    rpodSetReceiver(nullptr);
    g_records = nullptr;
    rpo_session_reset();
  }
  // One record of n distinct bytes (a full buffer of 128 takes 125).
  static int send(int n) {
    std::string bytes;
    for (int i = 0; i < n; ++i) bytes += static_cast<char>('a' + i % 26);
    SessionDataParms d{n, bytes.data(), 0};
    return rposSENDDATA(&d, 0);
  }
  std::string answers() const {
    std::string s;
    for (const auto &b : line_.sent()) s += b.bytes[0] == 'D' ? (b.answer != 0 ? "D1 " : "D0 ") : b.bytes + " ";
    return s;
  }

  MemLine line_;
  std::vector<Received> records_;
};

TEST_F(EngineData, SenderWaitsForTheCdtAtEveryWindowEnd) {
  // The partner gives credit again for every buffer that expects an answer.
  line_.on_send([this](const std::string &b) {
    if (b[0] == 'D' && line_.sent().back().answer != 0) line_.push("C  ");
  });
  ASSERT_EQ(rpodBeginSendFile('U', 0), RPO_RC_OK);
  EXPECT_EQ(rpo_session()->credit_counter, 2);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(send(125), RPO_RC_OK) << "record " << i;
  EXPECT_EQ(answers(), "D0 D1 D0 D1 D0 ");
  EXPECT_EQ(rpo_session()->credit_counter, 1);
  EXPECT_EQ(line_.pending(), 0u);
}

TEST_F(EngineData, SenderSendsNothingMoreWithoutACdt) {
  ASSERT_EQ(rpodBeginSendFile('U', 0), RPO_RC_OK);
  ASSERT_EQ(send(125), RPO_RC_OK);
  EXPECT_EQ(send(125), RPO_RC_LINE) << "the window's last buffer found no CDT";
  EXPECT_EQ(answers(), "D0 D1 ");
}

TEST_F(EngineData, FlushBufferSendsTheRestOfTheFileAndTheCounterIsTheSessions) {
  ASSERT_EQ(rpodBeginSendFile('F', 0), RPO_RC_OK);
  ASSERT_EQ(send(3), RPO_RC_OK);
  EXPECT_TRUE(line_.sent().empty());
  // A counter the engine set itself is the one the data path counts with.
  rpo_session()->credit_counter = 1;
  line_.push("C  ");
  ASSERT_EQ(FlushBuffer(), RPO_RC_OK);
  EXPECT_EQ(answers(), "D1 ");
  EXPECT_EQ(line_.sent()[0].bytes, std::string("D\x83") + "abc");
  EXPECT_EQ(rpo_session()->credit_counter, 2);
}

TEST_F(EngineData, PendingEsidReasonReplacesTheDataBuffer) {
  ASSERT_EQ(rpodBeginSendFile('F', 0), RPO_RC_OK);
  rpo_session()->esid_reason = 5;
  ASSERT_EQ(send(3), RPO_RC_OK);
  EXPECT_EQ(FlushBuffer(), RPO_RC_ESID);
  EXPECT_EQ(line_.last_sent(), "F05\r");
}

TEST_F(EngineData, ZRecordOfAPartnerWithoutZIsRefused) {
  SessionDataParms d{2, "zz", 0};
  EXPECT_EQ(rposSENDDATA(&d, 1), RPO_RC_ERROR);
  EXPECT_EQ(RecvData_IND("Z\x82zz", 4, 1), RPO_RC_ERROR);
  EXPECT_TRUE(line_.sent().empty());
  EXPECT_TRUE(records_.empty());
}

TEST_F(EngineData, ReceiverGetsTheRecordsAndSendsACdtAfterEveryWindow) {
  ASSERT_EQ(rpodBeginRecvFile('V', 10), RPO_RC_OK);
  const std::string buffers[] = {"D\x83one", "D\x83two", std::string("D\x43x\x81y")};
  for (const std::string &b : buffers) ASSERT_EQ(RecvData_IND(b.data(), static_cast<int32_t>(b.size()), 0), 0);
  EXPECT_EQ(answers(), "C   ");
  EXPECT_EQ(line_.sent()[0].answer, 1);
  ASSERT_EQ(records_.size(), 3u);
  EXPECT_EQ(records_[0].code, 13);
  EXPECT_EQ(records_[0].bytes, "one");
  EXPECT_EQ(records_[2].bytes, "xxxy");
  EXPECT_EQ(rpo_session()->credit_counter, 1);
}

TEST_F(EngineData, ReceiverAbortEndsTheFileWithItsReasonAtTheCdt) {
  g_abort_after_first = 8;
  ASSERT_EQ(rpodBeginRecvFile('V', 10), RPO_RC_OK);
  ASSERT_EQ(RecvData_IND("D\x83one", 5, 0), RPO_RC_OK);
  EXPECT_EQ(rpo_session()->esid_reason, 8);
  EXPECT_EQ(RecvData_IND("D\x83two", 5, 0), RPO_RC_ESID);
  EXPECT_EQ(records_.size(), 1u) << "nothing more is handed on";
  EXPECT_EQ(line_.last_sent(), "F08\r");
}

TEST_F(EngineData, OverrunningSubrecordEndsTheSessionWithEsid06) {
  ASSERT_EQ(rpodBeginRecvFile('U', 0), RPO_RC_OK);
  const std::vector<char> bad{'D', '\x3F', 'a', 'b'};  // claims 63 bytes, has 2
  EXPECT_EQ(RecvData_IND(bad.data(), static_cast<int32_t>(bad.size()), 0), RPO_RC_ESID);
  EXPECT_EQ(line_.last_sent(), "F06\r");
  EXPECT_EQ(rpo_session()->esid_reason, 6);
  EXPECT_EQ(rpo_session()->esid_sent, 1);
  EXPECT_TRUE(records_.empty());
}

TEST_F(EngineData, FlushRecordHandsOnATextPieceBeforeTheNextFile) {
  ASSERT_EQ(rpodBeginRecvFile('T', 0), RPO_RC_OK);
  ASSERT_EQ(RecvData_IND("D\x04line", 6, 0), RPO_RC_OK);
  EXPECT_TRUE(records_.empty());
  ASSERT_EQ(FlushRecord(), RPO_RC_OK);
  ASSERT_EQ(records_.size(), 1u);
  EXPECT_EQ(records_[0].bytes, "line");
}

TEST_F(EngineData, WithoutAFileOrAReceiverNothingIsTaken) {
  EXPECT_EQ(RecvData_IND("D\x81x", 3, 0), RPO_RC_ERROR) << "no file was accepted";
  rpodSetReceiver(nullptr);
  ASSERT_EQ(rpodBeginRecvFile('V', 10), RPO_RC_OK);
  EXPECT_EQ(RecvData_IND("D\x81x", 3, 0), RPO_RC_OK);
  EXPECT_EQ(rpo_session()->esid_reason, 99) << "the file ends with the general refusal";
}

// Through the engine's state table: a file open for sending, each record a
// SENDDATA_RQ carried out by the data path.
TEST_F(EngineData, EngineSendsRecordsInsideTheWindowAndEndsTheSessionWhenNoCdtComes) {
  rpo_session()->credit = 1;
  ASSERT_EQ(rpodBeginSendFile('U', 0), RPO_RC_OK);
  rpoautoSetState(RPO_ST_FILE_OPEN);
  line_.push("C  ");
  std::string record;
  for (int i = 0; i < 125; ++i) record += static_cast<char>('a' + i % 26);  // fills one buffer
  SessionDataParms d{125, record.data(), 0};
  ASSERT_EQ(rpo(SENDDATA_RQ, &d, 0), 0);
  EXPECT_EQ(rpoautoGetState(), RPO_ST_FILE_OPEN);
  // The next window's buffer finds no CDT: the session ends.
  EXPECT_EQ(rpo(SENDDATA_RQ, &d, 0), RPO_RC_ESID);
  EXPECT_EQ(rpoautoGetState(), RPO_ST_IDLE);
  EXPECT_EQ(answers(), "D1 D1 ");
}

}  // namespace
