// The kit alone, as two ISDN drivers would use it: two processes call each
// other through capisim and exchange blocks of 1 to 2,048 bytes, never more
// than 7 unconfirmed, each DATA_B3_CONF only after the receiver's
// DATA_B3_RESP; the receiver reads every block through its data pointer
// just before it answers (the data stays valid until the RESP, across later
// GETs); the sender overwrites its buffer as soon as the put returns.
#include <sys/mman.h>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>

#include "tests/platform/capi/capi_station.h"

namespace zyn::test::capi {
namespace {

constexpr int kBlocks = 10000;
constexpr int kBlocksBack = 200;

std::uint16_t length_of(int i) { return static_cast<std::uint16_t>(1 + (i * 997) % CAPI_MAX_B3_DATA); }
std::uint8_t byte_of(int i, int j) { return static_cast<std::uint8_t>(i * 131 + j * 7); }

// What the two processes count for each other.
struct Shared {
  std::atomic<int> responses[2];  // DATA_B3_RESP a receiver started to put, per direction
  // A receiver that holds 7 unanswered blocks sets 1; the sender, having
  // seen its eighth put refused, sets 2 and the receiver answers them.
  std::atomic<int> full[2];
};

// Once in this many blocks the receiver holds a full window.
constexpr int kFullEvery = 1000;

// Sends n blocks on ncci.  dir names the direction in shared.
void send_blocks(Station& s, std::uint32_t ncci, int n, Shared* shared, int dir) {
  std::deque<int> unconfirmed;
  std::vector<std::uint8_t> buf(CAPI_MAX_B3_DATA);
  int confirmed = 0;
  int probes = 0;
  auto take_conf = [&] {
    std::optional<Msg> m;
    for (int waited = 0; !m && waited < 10000; waited += 20) {
      if (shared->full[dir].load() == 1) {
        ASSERT_EQ(unconfirmed.size(), static_cast<std::size_t>(CAPI_MAX_B3_WINDOW));
        EXPECT_EQ(s.data(ncci, buf.data(), 1, 0xFFFF), CAPI_SENDQUEUEFULL) << "an eighth unconfirmed block";
        ++probes;
        shared->full[dir].store(2);
      }
      m = s.next(20);
    }
    ASSERT_TRUE(m.has_value()) << "no DATA_B3_CONF after " << confirmed;
    ASSERT_TRUE(m->is(CAPI_CMD_DATA_B3, CAPI_CONF)) << text_of(*m);
    EXPECT_EQ(m->word(12), static_cast<std::uint16_t>(unconfirmed.front())) << "confirmed in order";
    EXPECT_EQ(m->word(14), CAPI_NOERROR);
    ++confirmed;
    ASSERT_LE(confirmed, shared->responses[dir].load()) << "a CONF came before the receiver's RESP";
    unconfirmed.pop_front();
  };
  for (int i = 0; i < n; ++i) {
    while (unconfirmed.size() == CAPI_MAX_B3_WINDOW) {
      take_conf();
      if (::testing::Test::HasFatalFailure()) return;
    }
    for (int j = 0; j < length_of(i); ++j) buf[static_cast<std::size_t>(j)] = byte_of(i, j);
    ASSERT_EQ(s.data(ncci, buf.data(), length_of(i), static_cast<std::uint16_t>(i), i % 3 == 0 ? 2 : 0),
              CAPI_NOERROR)
        << "block " << i;
    std::fill(buf.begin(), buf.end(), 0xEE);
    unconfirmed.push_back(i);
  }
  while (!unconfirmed.empty() && !::testing::Test::HasFatalFailure()) take_conf();
  EXPECT_EQ(probes, (n + kFullEvery - 1) / kFullEvery) << "every full window was probed";
  s.log();
}

// Receives n blocks: takes up to 7 before it answers them, checking each
// block's bytes through its data pointer right before its RESP.
void receive_blocks(Station& s, int n, Shared* shared, int dir) {
  int got = 0;
  int next_fill = 0;
  while (got < n) {
    std::vector<Msg> held;
    // At every kFullEvery-th block wait for a full window and let the
    // sender see its eighth block refused before answering.
    const bool fill = got >= next_fill && got + CAPI_MAX_B3_WINDOW <= n;
    if (fill) next_fill += kFullEvery;
    for (std::optional<Msg> m = s.next(10000); m;
         m = held.size() >= CAPI_MAX_B3_WINDOW ? std::nullopt : s.next(fill ? 10000 : 0)) {
      ASSERT_TRUE(m->is(CAPI_CMD_DATA_B3, CAPI_IND)) << text_of(*m);
      held.push_back(*m);
    }
    ASSERT_FALSE(held.empty()) << "no DATA_B3_IND after " << got;
    if (fill) {
      ASSERT_EQ(held.size(), static_cast<std::size_t>(CAPI_MAX_B3_WINDOW));
      shared->full[dir].store(1);
      ASSERT_TRUE(eventually([&] { return shared->full[dir].load() == 2; }, 10000, 1));
      shared->full[dir].store(0);
      EXPECT_FALSE(s.next(100).has_value()) << "nothing beyond the window arrived";
    }
    for (const Msg& m : held) {
      const int i = got++;
      ASSERT_EQ(m.word(16), length_of(i)) << "block " << i;
      ASSERT_EQ(m.word(20), i % 3 == 0 ? 2 : 0) << "block " << i;
      ASSERT_NE(m.data_ptr, nullptr);
      for (int j = 0; j < length_of(i); ++j) ASSERT_EQ(m.data_ptr[j], byte_of(i, j)) << "block " << i << " byte " << j;
      shared->responses[dir].fetch_add(1);
      ASSERT_EQ(s.put(s.resp(CAPI_CMD_DATA_B3, m).word(m.word(18))), CAPI_NOERROR);
    }
  }
  s.log();
}

// Answers an incoming call as a receiving driver does; the NCCI.
std::uint32_t accept_call(Station& s) {
  const Msg ind = s.expect(CAPI_CMD_CONNECT, CAPI_IND, 10000);
  EXPECT_EQ(s.answer(ind, 0), CAPI_NOERROR);
  EXPECT_EQ(s.put(s.resp(CAPI_CMD_CONNECT_ACTIVE, s.expect(CAPI_CMD_CONNECT_ACTIVE, CAPI_IND))), CAPI_NOERROR);
  const Msg b3 = s.expect(CAPI_CMD_CONNECT_B3, CAPI_IND);
  EXPECT_EQ(s.put(s.resp(CAPI_CMD_CONNECT_B3, b3).word(0).empty()), CAPI_NOERROR);
  EXPECT_EQ(s.put(s.resp(CAPI_CMD_CONNECT_B3_ACTIVE, s.expect(CAPI_CMD_CONNECT_B3_ACTIVE, CAPI_IND))), CAPI_NOERROR);
  s.log();
  return b3.address();
}

// Calls as a sending driver does; the PLCI and NCCI.
std::pair<std::uint32_t, std::uint32_t> place_call(Station& s) {
  EXPECT_EQ(s.connect("2", "1"), CAPI_NOERROR);
  const std::uint32_t plci = s.expect(CAPI_CMD_CONNECT, CAPI_CONF).address();
  EXPECT_EQ(s.put(s.resp(CAPI_CMD_CONNECT_ACTIVE, s.expect(CAPI_CMD_CONNECT_ACTIVE, CAPI_IND, 10000))), CAPI_NOERROR);
  EXPECT_EQ(s.put(s.req(CAPI_CMD_CONNECT_B3, plci).structure(Bytes{0, 0, 0})), CAPI_NOERROR);
  const std::uint32_t ncci = s.expect(CAPI_CMD_CONNECT_B3, CAPI_CONF).address();
  EXPECT_EQ(s.put(s.resp(CAPI_CMD_CONNECT_B3_ACTIVE, s.expect(CAPI_CMD_CONNECT_B3_ACTIVE, CAPI_IND))), CAPI_NOERROR);
  s.log();
  return {plci, ncci};
}

// Clears as a driver does and checks what both sides see.
void clear_call(Station& s, std::uint32_t plci, std::uint32_t ncci) {
  EXPECT_EQ(s.put(s.req(CAPI_CMD_DISCONNECT_B3, ncci).structure(Bytes{0, 0, 0, 0})), CAPI_NOERROR);
  EXPECT_EQ(drain_answering(s), "DISCONNECT_B3_CONF 0000 | DISCONNECT_B3_IND 0000 []");
  EXPECT_EQ(s.put(s.req(CAPI_CMD_DISCONNECT, plci).empty()), CAPI_NOERROR);
  EXPECT_EQ(drain_answering(s), "DISCONNECT_CONF 0000 | INFO_IND 4000 [01000000] | DISCONNECT_IND 0000");
}

void cleared(Station& s) {
  std::optional<Msg> m = s.next(10000);
  ASSERT_TRUE(m.has_value());
  answer_clearing(s, *m);
  m = s.next(10000);
  ASSERT_TRUE(m.has_value());
  answer_clearing(s, *m);
  EXPECT_EQ(s.log(), "DISCONNECT_B3_IND 0000 [00000000] | DISCONNECT_IND 3490");
}

TEST(CapiKit, TwoProcessesCallEachOtherAndExchangeTenThousandBlocks) {
  Sim sim;
  ASSERT_TRUE(sim.ready());
  void* mem = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  Shared* shared = new (mem) Shared{};
  Pipe b_listens, a_listens;

  const pid_t b = fork_child([&] {
    Station s;
    ASSERT_EQ(s.registered(), CAPI_NOERROR);
    ASSERT_EQ(s.listen(1u << 2), CAPI_NOERROR);
    s.expect(CAPI_CMD_LISTEN, CAPI_CONF);
    b_listens.signal();
    accept_call(s);
    receive_blocks(s, kBlocks, shared, 0);
    cleared(s);
    // Now B calls A and sends.
    ASSERT_EQ(a_listens.wait(20000), 'x');
    const auto [plci, ncci] = place_call(s);
    send_blocks(s, ncci, kBlocksBack, shared, 1);
    clear_call(s, plci, ncci);
  });
  const pid_t a = fork_child([&] {
    Station s;
    ASSERT_EQ(s.registered(), CAPI_NOERROR);
    ASSERT_EQ(s.listen(0), CAPI_NOERROR);  // causes and charges only
    s.expect(CAPI_CMD_LISTEN, CAPI_CONF);
    s.log();
    ASSERT_EQ(b_listens.wait(20000), 'x');
    const auto [plci, ncci] = place_call(s);
    send_blocks(s, ncci, kBlocks, shared, 0);
    clear_call(s, plci, ncci);
    ASSERT_EQ(s.listen(1u << 2), CAPI_NOERROR);
    s.expect(CAPI_CMD_LISTEN, CAPI_CONF);
    s.log();
    a_listens.signal();
    accept_call(s);
    receive_blocks(s, kBlocksBack, shared, 1);
    cleared(s);
  });
  EXPECT_EQ(wait_for(a, 120000), 0);
  EXPECT_EQ(wait_for(b, 120000), 0);
  EXPECT_EQ(shared->responses[0].load(), kBlocks);
  EXPECT_EQ(shared->responses[1].load(), kBlocksBack);
  ::munmap(mem, sizeof(Shared));
}

}  // namespace
}  // namespace zyn::test::capi
