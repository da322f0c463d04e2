// The panel client beside the real log gateway: a process writes its
// session's panel records through the core's log-gateway client, zynlgw
// forwards them, and the panel client receives each with its fields as
// written; the gateway serves ten panel clients and refuses the eleventh
// until a place is free again.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "comm/session/rpstat.h"
#include "core/base/lgwclient.h"
#include "panel/panelrec.h"
#include "panel/zynap.h"
#include "tests/server/lgw/lgw_fixture.h"
#include "tests/support/child.h"
#include "tests/support/dates.h"

namespace zyn::test {
namespace {

std::string hello_bytes() {
  const auto h = zyn::panel::panel_hello(static_cast<uint32_t>(std::time(nullptr)));
  return std::string(reinterpret_cast<const char*>(h.data()), h.size());
}

// A panel record as a process sends it to the gateway (kind 'P').
std::string panel_message(int32_t sid) {
  ActiveLine l{};
  l.sessionId = sid;
  l.recordType = 'X';
  const auto rec = zyn::panel::panel_record_encode(l);
  return lgw_frame('P', std::string(reinterpret_cast<const char*>(rec.data()), rec.size()), 'L');
}

// A text field's characters: up to its length byte's size, up to a NUL.
std::string text_of(const char* field) {
  const std::size_t size = static_cast<unsigned char>(field[0]);
  return size < 2 ? std::string() : std::string(field + 1, strnlen(field + 1, size - 1));
}

// rpardq with a bound: a read still waiting after timeout_ms is woken by
// rpacls (and then gives 6210001); incomplete frames are read on.  With a
// sender, a panel record goes to the gateway every 100 ms meanwhile (the
// gateway forwards only to the panels it has registered by then).
int read_record(ActiveLine* line, int timeout_ms = 10000, LgwConn* sender = nullptr) {
  auto reader = std::async(std::launch::async, [line] {
    int rc;
    do rc = rpardq(line);
    while (rc == RPA_INCOMPLETE);
    return rc;
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (reader.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    if (std::chrono::steady_clock::now() >= until || (sender != nullptr && !sender->send(panel_message(2)))) {
      (void)rpacls();
      break;
    }
  }
  return reader.get();
}

// One record of the writer's session after the connect record.
struct Written {
  char type;
  uint32_t bytes;
};
const std::vector<Written> kSession = {{'H', 0}, {'D', 10240}, {'T', 10240}, {'F', 10240}};
constexpr int32_t kConnected = 1700000000;
constexpr int32_t kFileStart = 1700000100;

class PanelWithGateway : public GatewayInstallation {};

TEST_F(PanelWithGateway, EveryRecordAProcessWritesArrivesWithItsFieldsAsWritten) {
  ASSERT_GT(start_gateway(), 0);
  ASSERT_TRUE(wait_listening());
  ASSERT_EQ(rpaops(0, "127.0.0.1", std::to_string(port_).c_str(), 0), 0);

  const int32_t before = static_cast<int32_t>(std::time(nullptr));
  // The writer repeats its connect record until the panel has seen one (the
  // gateway forwards only to panels it has registered), then runs its file.
  PipedChild writer([](int in, int out) {
    if (rpwopq(0, nullptr, 0, 'L') != 0) return 1;
    (void)rpssamReset();
    (void)rpsSetRole(RPS_ROLE_RESPONDER);
    (void)rpsSetConnTime(kConnected);
    if (rpsSetSid("PARTNERSTATION16") != 0) return 2;
    (void)rpsSetLineType('T');
    (void)rpsSetLastCmd('X');
    int told = -1;
    for (int i = 0; i < 100 && told != 'g'; ++i) {
      if (rpssam() != 0) return 3;
      told = child_await(in, 100);
    }
    if (told != 'g') return 4;
    (void)rpsSetCn(4711);
    (void)rpsSetDirection(RPS_DIR_RECEIVE);
    (void)rpsSetStartTime(kFileStart);
    (void)rpsSetKind('F');
    if (rpsSetVdsn("PAYROLL.MONTHLY.2026") != 0) return 5;
    (void)rpsSetBufSize(4096);
    (void)rpsSetCredit(7);
    (void)rpsSetFileLength(10);
    for (const Written& w : kSession) {
      (void)rpsSetBytesSent(w.bytes);
      (void)rpsSetLastCmd(w.type);
      if (rpssam() != 0) return 6;
    }
    child_say(out, 'd');
    return child_await(in, 10000) == 0 ? 0 : 7;
  });

  ActiveLine got{};
  ASSERT_EQ(read_record(&got), 0);
  EXPECT_EQ(got.recordType, 'X');
  EXPECT_EQ(got.sessionId, writer.pid());
  EXPECT_EQ(got.connectTime, kConnected);
  EXPECT_EQ(got.roleFlags, RPS_ROLE_RESPONDER);
  EXPECT_EQ(text_of(got.stationId), "PARTNERSTATION16");
  writer.tell('g');
  do {
    ASSERT_EQ(read_record(&got), 0);
  } while (got.recordType == 'X');  // connect records sent before the go

  for (std::size_t i = 0; i < kSession.size(); ++i) {
    SCOPED_TRACE(std::string("record ") + kSession[i].type);
    if (i > 0) {
      ASSERT_EQ(read_record(&got), 0);
    }
    EXPECT_EQ(got.recordType, kSession[i].type);
    EXPECT_EQ(static_cast<uint32_t>(got.bytesDone), kSession[i].bytes);
    EXPECT_EQ(got.reserved, 0);
    EXPECT_EQ(got.sessionId, writer.pid());
    EXPECT_EQ(got.commandNumber, 4711);
    EXPECT_EQ(got.roleFlags, RPS_ROLE_RESPONDER | RPS_DIR_RECEIVE);
    EXPECT_EQ(got.fileStartTime, kFileStart);
    EXPECT_EQ(got.connectTime, kConnected);
    EXPECT_GE(got.recordTime, before);
    EXPECT_LE(got.recordTime, static_cast<int32_t>(fine_now()));
    EXPECT_EQ(got.transferKind, 'F');
    EXPECT_EQ(got.stationId[0], PANEL_SID_FIELD);
    EXPECT_EQ(text_of(got.stationId), "PARTNERSTATION16");
    EXPECT_EQ(text_of(got.secondStationId), "???");
    EXPECT_EQ(got.virtualFileName[0], PANEL_VDSN_FIELD);
    EXPECT_EQ(text_of(got.virtualFileName), "PAYROLL.MONTHLY.2026");
    EXPECT_EQ(got.bufferSize, 4096);
    EXPECT_EQ(got.credit, 7);
    EXPECT_EQ(got.fileSizeKb, 10);
    EXPECT_EQ(got.recordLevel, 6);
    EXPECT_EQ(got.lineType, 'T');
    EXPECT_EQ(got.reserved2, 0);
  }
  EXPECT_EQ(writer.hear(), 'd');
  EXPECT_EQ(writer.wait(), 0);
  EXPECT_EQ(rpacls(), 0);
}

TEST_F(PanelWithGateway, TheEleventhPanelClientIsRefusedUntilAPlaceIsFree) {
  ASSERT_GT(start_gateway(), 0);
  ASSERT_TRUE(wait_listening());
  std::vector<std::unique_ptr<LgwConn>> panels;
  for (int i = 0; i < 10; ++i) {
    panels.push_back(std::make_unique<LgwConn>(port_));
    ASSERT_TRUE(panels.back()->send(hello_bytes())) << i;
  }
  // All ten are registered once each has received a record sent after them.
  LgwConn sender(port_);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  bool all = false;
  while (!all && std::chrono::steady_clock::now() < until) {
    ASSERT_TRUE(sender.send(panel_message(1)));
    all = true;
    for (auto& p : panels) all = all && p->read(248, 200).size() >= 248;
  }
  ASSERT_TRUE(all) << "ten panel clients are served";

  ASSERT_EQ(rpaops(0, "127.0.0.1", std::to_string(port_).c_str(), 0), 0);
  ActiveLine got{};
  EXPECT_EQ(read_record(&got), RPA_ERR_CLOSED) << "the eleventh is refused";
  EXPECT_EQ(rpacls(), 0);

  panels.front()->close();
  // The gateway frees the place when it notices the end (within seconds).
  bool served = false;
  const auto free_until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!served && std::chrono::steady_clock::now() < free_until) {
    ASSERT_EQ(rpaops(0, "127.0.0.1", std::to_string(port_).c_str(), 0), 0);
    served = read_record(&got, 2000, &sender) == 0;
    (void)rpacls();  // a refused or a served connection alike
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(served) << "the place of a panel that left is taken again";
}

}  // namespace
}  // namespace zyn::test
