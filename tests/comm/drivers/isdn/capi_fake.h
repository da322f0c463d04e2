#pragma once
// An in-process stand-in for the five CAPI calls: it keeps every message
// put, hands out the messages a test queues, and wakes the message thread
// as the kit does (CAPI_WAIT_FOR_SIGNAL returns 0x1101 once released).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "comm/drivers/isdn/rplxcapictx.h"
#include "comm/drivers/isdn/rplxcapithr.h"

namespace capitest {

using Bytes = std::vector<uint8_t>;

struct Fake {
  std::mutex m;
  std::condition_variable cv;
  std::deque<Bytes> inbox;
  Bytes current;
  std::vector<Bytes> puts;
  bool released = false;
  unsigned register_rc = 0;
  unsigned put_rc = 0;
  unsigned wait_rc = 0;  // CAPI_WAIT_FOR_SIGNAL's answer once a message waits
  unsigned get_rc = 0;   // CAPI_GET_MESSAGE's answer instead of a message
  int registers = 0;
  bool idle = true;  // the thread found nothing more since the last message came or went
};

inline Fake &fake() {
  static Fake f;
  return f;
}

inline unsigned fake_register(unsigned, unsigned, unsigned, unsigned, unsigned *appl) {
  Fake &f = fake();
  std::lock_guard<std::mutex> g(f.m);
  ++f.registers;
  if (f.register_rc != 0) return f.register_rc;
  f.released = false;
  *appl = 1;
  return 0;
}
inline unsigned fake_release(unsigned) {
  Fake &f = fake();
  {
    std::lock_guard<std::mutex> g(f.m);
    f.released = true;
  }
  f.cv.notify_all();
  return 0;
}
inline unsigned fake_put(unsigned, void *msg) {
  Fake &f = fake();
  std::lock_guard<std::mutex> g(f.m);
  const auto *p = static_cast<const uint8_t *>(msg);
  f.puts.emplace_back(p, p + (p[0] | (p[1] << 8)));
  f.cv.notify_all();
  return f.put_rc;
}
inline unsigned fake_get(unsigned, void **msg) {
  Fake &f = fake();
  std::lock_guard<std::mutex> g(f.m);
  if (f.released) return 0x1101;
  if (f.get_rc != 0 && !f.inbox.empty()) {
    f.inbox.clear();
    f.idle = true;
    f.cv.notify_all();
    return f.get_rc;
  }
  if (f.inbox.empty()) {
    f.idle = true;
    f.cv.notify_all();
    return 0x1104;
  }
  f.idle = false;
  f.current = f.inbox.front();
  f.inbox.pop_front();
  *msg = f.current.data();
  return 0;
}
inline unsigned fake_wait(unsigned) {
  Fake &f = fake();
  std::unique_lock<std::mutex> g(f.m);
  f.cv.wait(g, [&] { return f.released || !f.inbox.empty(); });
  if (f.released) return 0x1101;
  if (f.wait_rc != 0) {
    f.inbox.clear();
    f.idle = true;
    f.cv.notify_all();
  }
  return f.wait_rc;
}

inline const CapiKit kFakeKit{fake_register, fake_release, fake_put, fake_get, fake_wait};

// A message of the given command word with its parameters.
inline Bytes msg(unsigned command, uint32_t address, uint16_t number, const Bytes &params = {}) {
  Bytes m(12);
  const unsigned len = 12 + static_cast<unsigned>(params.size());
  m[0] = static_cast<uint8_t>(len);
  m[1] = static_cast<uint8_t>(len >> 8);
  m[2] = 1;
  m[4] = static_cast<uint8_t>(command);
  m[5] = static_cast<uint8_t>(command >> 8);
  m[6] = static_cast<uint8_t>(number);
  m[7] = static_cast<uint8_t>(number >> 8);
  for (int i = 0; i < 4; ++i) m[8 + i] = static_cast<uint8_t>(address >> (8 * i));
  m.insert(m.end(), params.begin(), params.end());
  return m;
}
inline Bytes w(unsigned v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
inline unsigned command_of(const Bytes &m) { return m.size() >= 6 ? (m[4] | (m[5] << 8)) : 0; }

inline std::vector<std::string> &logs() {
  static std::vector<std::string> l;
  return l;
}
inline std::mutex &logs_mutex() {
  static std::mutex m;
  return m;
}
inline void record_log(const char *name, const char *, const char *t1, const char *t2) {
  std::lock_guard<std::mutex> g(logs_mutex());
  logs().push_back(std::string(name) + "|" + (t1 ? t1 : "") + "|" + (t2 ? t2 : ""));
}
inline std::vector<int> &pauses() {
  static std::vector<int> p;
  return p;
}
inline void record_pause(int ms) { pauses().push_back(ms); }

// A context wired to the fake (or, with kit == nullptr, to the real kit).
class CapiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Fake &f = fake();
    {
      std::lock_guard<std::mutex> g(f.m);
      f.inbox.clear();
      f.puts.clear();
      f.released = false;
      f.register_rc = 0;
      f.put_rc = 0;
      f.wait_rc = 0;
      f.get_rc = 0;
      f.registers = 0;
      f.idle = true;
    }
    logs().clear();
    pauses().clear();
    CapiSetKitForTest(&kFakeKit);
    CapiSetLogWriter(record_log);
    CapiSetTraceWriter([](const char *) {});
    CapiSetPauseForTest(record_pause);
    CapiSetTraceLevel(0);
  }
  void TearDown() override {
    if (ctx_ != nullptr) {
      ExitCapiDriver(ctx_);
      CapiCtxFree(ctx_);
    }
    CapiSetKitForTest(nullptr);
    CapiSetLogWriter(nullptr);
    CapiSetTraceWriter(nullptr);
    CapiSetPauseForTest(nullptr);
    CapiSetLibraryPath(nullptr);
  }
  // A context of the role from a record with the given changes applied.
  void make(int role, void (*edit)(X25LineParms &) = nullptr) {
    X25LineParms p{};
    std::snprintf(p.ISDNNO, sizeof p.ISDNNO, "%s", role == CAPI_ROLE_SENDER ? "5678" : "0301234");
    std::snprintf(p.LOCAL_ISDNNO, sizeof p.LOCAL_ISDNNO, "1234");
    p.L3PACKETSZ = 128;
    if (edit != nullptr) edit(p);
    ASSERT_EQ(CapiCtxCreate(&ctx_, role, &p), 0);
    ctx_->controller = 1;
    if (role == CAPI_ROLE_RECEIVER) std::snprintf(ctx_->own_number, sizeof ctx_->own_number, "1234");
  }
  // Registers with the fake and starts the thread.
  void start(int role) {
    make(role);
    ASSERT_EQ(InitCapiDriver(ctx_), 0);
  }
  void inject(const Bytes &m) {
    Fake &f = fake();
    {
      std::lock_guard<std::mutex> g(f.m);
      f.inbox.push_back(m);
      f.idle = false;
    }
    f.cv.notify_all();
  }
  // Waits (bounded) until the fake holds n puts and nothing is left to read.
  bool settle(size_t n) {
    Fake &f = fake();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::unique_lock<std::mutex> g(f.m);
    return f.cv.wait_until(g, until, [&] { return f.puts.size() >= n && f.inbox.empty(); });
  }
  // Waits until the thread has handled everything queued.
  void drain() {
    Fake &f = fake();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::unique_lock<std::mutex> g(f.m);
    ASSERT_TRUE(f.cv.wait_until(g, until, [&] { return f.inbox.empty() && f.idle; }));
  }
  std::vector<Bytes> puts() {
    std::lock_guard<std::mutex> g(fake().m);
    return fake().puts;
  }
  std::vector<unsigned> put_commands() {
    std::vector<unsigned> out;
    for (const Bytes &p : puts()) out.push_back(command_of(p));
    return out;
  }
  bool logged(const std::string &prefix) {
    std::lock_guard<std::mutex> g(logs_mutex());
    for (const auto &l : logs())
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }

  CapiCtx *ctx_ = nullptr;
};

}  // namespace capitest
