// An in-memory line for the OFTP engine's tests: a line driver registered
// with the line layer under one protocol letter, which hands out scripted
// buffers of the partner, keeps every buffer sent, and can fail a send or a
// receive with a given code.  A responder (partner) script can answer each
// buffer sent.  One instance at a time (the driver's functions are plain
// C functions).
#ifndef ZYN_TESTS_SUPPORT_MEM_LINE_H
#define ZYN_TESTS_SUPPORT_MEM_LINE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "comm/line/rpl.h"
#include "comm/oftp/rpobuf.h"

namespace zyn::test {

class MemLine {
 public:
  struct Sent {
    std::string bytes;
    int16_t answer;
  };

  // Installs the line as the driver of letter and makes it the session's
  // protocol (the line layer starts from the state of a new process).
  explicit MemLine(char letter = 'S') : letter_(letter) {
    zyn::rpl::reset_for_test();
    rplSetHeartbeat(600);
    static const RplLineDriver driver{"in-memory line", connect_fn, receive_fn, send_fn, disconnect_fn};
    current() = this;
    EXPECT_EQ(rplSetDriver(letter_, &driver), 0);
    rplSetProtocol(letter_, 0);
  }
  ~MemLine() {
    (void)rplSetDriver(letter_, nullptr);  // the slot is emptied for the next test
    zyn::rpl::reset_for_test();
    current() = nullptr;
  }
  MemLine(const MemLine &) = delete;
  MemLine &operator=(const MemLine &) = delete;

  // The partner's next buffer (or one piece of it).
  void push(const std::string &bytes) { incoming_.push_back(bytes); }
  // Called for every buffer sent; it may push the partner's answer.
  void on_send(std::function<void(const std::string &)> fn) { on_send_ = std::move(fn); }
  // The next receive (or send) fails with code; 0 clears it.
  void fail_receive(int code) { fail_receive_ = code; }
  void fail_send(int code) { fail_send_ = code; }

  const std::vector<Sent> &sent() const { return sent_; }
  std::string last_sent() const { return sent_.empty() ? std::string() : sent_.back().bytes; }
  size_t pending() const { return incoming_.size(); }
  int connects() const { return connects_; }
  int disconnects() const { return disconnects_; }

 private:
  static MemLine *&current() {
    static MemLine *line = nullptr;
    return line;
  }
  static int connect_fn(char *, void *, int16_t, long) {
    ++current()->connects_;
    return 0;
  }
  static int receive_fn(char *, void *, char *buffer, int32_t *length) {
    MemLine *m = current();
    if (m->fail_receive_ != 0) {
      const int code = m->fail_receive_;
      m->fail_receive_ = 0;
      return code;
    }
    if (m->incoming_.empty()) return 99;  // the partner said nothing more
    const std::string b = m->incoming_.front();
    m->incoming_.pop_front();
    if (static_cast<int32_t>(b.size()) > *length) return 99;
    std::memcpy(buffer, b.data(), b.size());
    *length = static_cast<int32_t>(b.size());
    return 0;
  }
  static int send_fn(char *, void *, const char *buffer, int32_t length, int16_t answer) {
    MemLine *m = current();
    if (m->fail_send_ != 0) {
      const int code = m->fail_send_;
      m->fail_send_ = 0;
      return code;
    }
    m->sent_.push_back({std::string(buffer, static_cast<size_t>(length)), answer});
    if (m->on_send_) m->on_send_(m->sent_.back().bytes);
    return 0;
  }
  static int disconnect_fn(char *, void *, int16_t) {
    ++current()->disconnects_;
    return 0;
  }

  char letter_;
  std::deque<std::string> incoming_;
  std::vector<Sent> sent_;
  std::function<void(const std::string &)> on_send_;
  int fail_receive_ = 0;
  int fail_send_ = 0;
  int connects_ = 0;
  int disconnects_ = 0;
};

// A new engine session with partner as its line target and station; the
// settings of ready are applied; the line is then connected through the
// line layer (to the MemLine of the test) and marked connected.
inline void connect_session(const char *partner = "PARTNER",
                            const std::function<void(RPO_SESSION *)> &ready = {}) {
  rpo_session_reset();
  std::snprintf(rpo_session()->line_target, RPO_SID_SIZE, "%s", partner);
  std::snprintf(rpo_session()->partner_sid, RPO_SID_SIZE, "%s", partner);
  if (ready) ready(rpo_session());
  char sid[RPO_SID_SIZE];
  std::snprintf(sid, sizeof sid, "%s", partner);
  ASSERT_EQ(rplcon(sid, RPL_INITIATOR, 0), 0);
  rpoSetConnected(1);
}

}  // namespace zyn::test

#endif
