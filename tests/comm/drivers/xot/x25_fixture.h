#pragma once
// A scripted peer for the X.25 packet layer: every packet the layer sends
// is kept, every trace is kept, and the clock is a variable the test moves.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "comm/drivers/xot/rplxxotutl.h"
#include "util/kox_dattim.h"

namespace x25test {

using Bytes = std::vector<uint8_t>;

inline int64_t g_now = 1'700'000'000;
inline int64_t test_clock() { return g_now; }

struct Peer {
  std::vector<Bytes> sent;
  std::vector<std::string> traces;
  int fail_send = 0;
};

inline int peer_send(void *user, const uint8_t *p, int n) {
  auto *peer = static_cast<Peer *>(user);
  if (peer->fail_send != 0) return peer->fail_send;
  peer->sent.emplace_back(p, p + n);
  return 0;
}

inline void peer_trace(void *user, int, const char *text) { static_cast<Peer *>(user)->traces.emplace_back(text); }

class X25Test : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 1'700'000'000;
    kox_set_clock(test_clock);
    x25_stop_timer();
    io_ = X25Io{&peer_, peer_send, peer_trace};
  }
  void TearDown() override {
    x25_ReleaseCtx(ctx_);
    x25_stop_timer();
    kox_set_clock(nullptr);
  }
  // A sender's context to called 567 from 1234.
  void make(const char *link = "XOT", const char *facilities = nullptr, int sender = 1) {
    X25Config cfg{};
    cfg.link = link;
    cfg.facilities = facilities;
    cfg.called = "567";
    cfg.calling = "1234";
    ASSERT_EQ(x25_createCtx(&cfg, sender, &io_, &ctx_), 0);
  }
  // The context in data transfer with all sequence numbers 0.
  void connected(const char *link = "XOT") {
    make(link);
    ctx_->state = X25_STATE_3;
  }
  int rx(const Bytes &p) { return x25_process_rx_frame(ctx_, p.data(), static_cast<int>(p.size())); }
  Bytes last() const { return peer_.sent.empty() ? Bytes{} : peer_.sent.back(); }
  bool traced(const std::string &text) const {
    for (const auto &t : peer_.traces)
      if (t.find(text) != std::string::npos) return true;
    return false;
  }
  static Bytes data(int ps, int pr, int m = 0, int d = 0, Bytes user = {0xAB}) {
    Bytes p{static_cast<uint8_t>(0x10 | (d ? 0x40 : 0)), 0x01,
            static_cast<uint8_t>(pr << 5 | (m ? 0x10 : 0) | ps << 1)};
    p.insert(p.end(), user.begin(), user.end());
    return p;
  }
  static Bytes rr(int pr) { return {0x10, 0x01, static_cast<uint8_t>(pr << 5 | 0x01)}; }

  Peer peer_;
  X25Io io_{};
  X25Ctx *ctx_ = nullptr;
};

}  // namespace x25test
