// Test support of the CAPI kit: a running exchange (capisim in a temporary
// directory, ZYNCAPI_NET pointing there) and a station (one registered
// application) that builds the messages a driver sends and reads what comes
// back, with bounded waits.
#ifndef ZYN_TESTS_PLATFORM_CAPI_CAPI_STATION_H
#define ZYN_TESTS_PLATFORM_CAPI_CAPI_STATION_H

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/capi/capi20.h"
#include "platform/capi/capi_wire.h"
#include "tests/support/child.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_dir.h"

namespace zyn::test::capi {

using Bytes = std::vector<std::uint8_t>;
using zyn::capi::get16;
using zyn::capi::get32;
using zyn::capi::MessageWriter;

// capisim serving a temporary directory for the life of the object.
class Sim {
 public:
  explicit Sim(int answer_ms = 10000, bool set_env = true) {
    const std::string program = std::string(ZYN_BIN_DIR) + "/capisim";
    const std::string log = dir_.file("capisim.log");
    pid_ = start_program(program, {program, "--dir", dir_.path(), "--answer-ms", std::to_string(answer_ms)},
                         [log] {
                           const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0660);
                           if (fd >= 0) {
                             ::dup2(fd, 1);
                             ::dup2(fd, 2);
                             ::close(fd);
                           }
                         });
    ready_ = eventually([this] { return control_fd() >= 0; }, 10000, 10);
    if (set_env) ::setenv("ZYNCAPI_NET", dir_.path().c_str(), 1);
  }
  ~Sim() { stop(); }
  Sim(const Sim&) = delete;
  Sim& operator=(const Sim&) = delete;

  bool ready() const { return ready_; }
  const std::string& dir() const { return dir_.path(); }
  pid_t pid() const { return pid_; }

  // Sends SIGTERM (once) and waits: the exit code, -1 when it did not end.
  int stop(int sig = SIGTERM) {
    if (pid_ <= 0) return code_;
    ::kill(pid_, sig);
    code_ = wait_child(pid_, 10000);
    pid_ = -1;
    return code_;
  }

  // One injection line; the answer line without its line end.
  std::string control(const std::string& line) const {
    const int fd = control_fd();
    if (fd < 0) return "no control socket";
    const std::string text = line + "\n";
    std::string answer;
    if (::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size())) {
      char c;
      while (::recv(fd, &c, 1, 0) == 1 && c != '\n') answer += c;
    }
    ::close(fd);
    return answer;
  }

 private:
  int control_fd() const { return zyn::capi::connect_unix(zyn::capi::control_path(dir_.path()), SOCK_STREAM); }

  TempDir dir_;
  pid_t pid_ = -1;
  int code_ = -1;
  bool ready_ = false;
};

// A message a station got, copied out of the kit's buffer.
struct Msg {
  Bytes bytes;
  Bytes data;  // DATA_B3_IND: the block, read through the Data64 pointer
  const std::uint8_t* data_ptr = nullptr;
  std::uint8_t command() const { return bytes[4]; }
  std::uint8_t sub() const { return bytes[5]; }
  std::uint16_t number() const { return get16(bytes, 6); }
  std::uint32_t address() const { return get32(bytes, 8); }
  std::uint16_t word(std::size_t at) const { return at + 2 <= bytes.size() ? get16(bytes, at) : 0xFFFF; }
  bool is(std::uint8_t c, std::uint8_t s) const { return command() == c && sub() == s; }
  // The parameter structs from offset at on.
  std::vector<Bytes> structs(std::size_t at) const {
    std::vector<Bytes> out;
    while (at < bytes.size()) {
      const std::size_t n = bytes[at];
      if (at + 1 + n > bytes.size()) break;
      out.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at + 1),
                       bytes.begin() + static_cast<std::ptrdiff_t>(at + 1 + n));
      at += 1 + n;
    }
    return out;
  }
};

inline std::string name_of(std::uint8_t command, std::uint8_t sub) {
  static const std::map<std::uint8_t, const char*> names = {
      {CAPI_CMD_ALERT, "ALERT"},
      {CAPI_CMD_CONNECT, "CONNECT"},
      {CAPI_CMD_CONNECT_ACTIVE, "CONNECT_ACTIVE"},
      {CAPI_CMD_DISCONNECT, "DISCONNECT"},
      {CAPI_CMD_LISTEN, "LISTEN"},
      {CAPI_CMD_INFO, "INFO"},
      {CAPI_CMD_CONNECT_B3, "CONNECT_B3"},
      {CAPI_CMD_CONNECT_B3_ACTIVE, "CONNECT_B3_ACTIVE"},
      {CAPI_CMD_DISCONNECT_B3, "DISCONNECT_B3"},
      {CAPI_CMD_DATA_B3, "DATA_B3"},
      {CAPI_CMD_RESET_B3, "RESET_B3"}};
  const auto it = names.find(command);
  std::string n = it != names.end() ? it->second : "?";
  n += sub == CAPI_REQ ? "_REQ" : sub == CAPI_CONF ? "_CONF" : sub == CAPI_IND ? "_IND" : "_RESP";
  return n;
}

// "NAME" and, where the message has one, its info, reason or info number.
inline std::string text_of(const Msg& m) {
  std::string t = name_of(m.command(), m.sub());
  char v[8] = "";
  if (m.is(CAPI_CMD_DATA_B3, CAPI_CONF)) {
    std::snprintf(v, sizeof v, " %04x", m.word(14));
    t += " handle " + std::to_string(m.word(12));
  } else if (m.sub() == CAPI_CONF || m.is(CAPI_CMD_DISCONNECT, CAPI_IND) || m.is(CAPI_CMD_DISCONNECT_B3, CAPI_IND) ||
             m.is(CAPI_CMD_INFO, CAPI_IND)) {
    std::snprintf(v, sizeof v, " %04x", m.word(12));
  }
  t += v;
  // The NCPI of a DISCONNECT_B3_IND and the element of an INFO_IND, in hex.
  if (m.is(CAPI_CMD_DISCONNECT_B3, CAPI_IND) || m.is(CAPI_CMD_INFO, CAPI_IND)) {
    const std::vector<Bytes> s = m.structs(14);
    t += " [";
    for (const std::uint8_t b : s.empty() ? Bytes{} : s[0]) {
      char h[3];
      std::snprintf(h, sizeof h, "%02x", b);
      t += h;
    }
    t += "]";
  }
  return t;
}

inline std::string text_or_nothing(const std::optional<Msg>& m) { return m ? text_of(*m) : "nothing"; }

inline Bytes digits(const std::string& s, std::initializer_list<std::uint8_t> lead) {
  Bytes b(lead);
  b.insert(b.end(), s.begin(), s.end());
  return b;
}

// One registered application and the driver's messages.
class Station {
 public:
  Station() { rc_ = CAPI_REGISTER(4096, 1, 8, 2048, &appl_); }
  ~Station() {
    if (rc_ == CAPI_NOERROR) (void)CAPI_RELEASE(appl_);  // a test that released already gets 0x1101
  }
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  unsigned registered() const { return rc_; }
  unsigned appl() const { return appl_; }

  MessageWriter req(std::uint8_t command, std::uint32_t address) {
    return MessageWriter(static_cast<std::uint16_t>(appl_), command, CAPI_REQ, number_++, address);
  }
  MessageWriter resp(std::uint8_t command, const Msg& to) {
    return MessageWriter(static_cast<std::uint16_t>(appl_), command, CAPI_RESP, to.number(), to.address());
  }
  unsigned put(const MessageWriter& w) {
    Bytes b = w.bytes();
    return CAPI_PUT_MESSAGE(appl_, b.data());
  }

  // The next message within timeout_ms; nullopt when none came.
  std::optional<Msg> next(int timeout_ms = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      void* p = nullptr;
      const unsigned rc = CAPI_GET_MESSAGE(appl_, &p);
      if (rc == CAPI_NOERROR) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        Msg m;
        m.bytes.assign(b, b + get16(Bytes(b, b + 2), 0));
        if (m.is(CAPI_CMD_DATA_B3, CAPI_IND) && m.bytes.size() >= zyn::capi::kDataB3Size) {
          m.data_ptr = reinterpret_cast<const std::uint8_t*>(zyn::capi::get64(m.bytes, zyn::capi::kOffData64));
          if (m.data_ptr != nullptr) m.data.assign(m.data_ptr, m.data_ptr + m.word(16));
        }
        log_.push_back(text_of(m));
        return m;
      }
      if (rc != CAPI_RECEIVEQUEUEEMPTY || std::chrono::steady_clock::now() > end) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  // The next message, which must be the one named; answers nothing.
  Msg expect(std::uint8_t command, std::uint8_t sub, int timeout_ms = 5000) {
    std::optional<Msg> m = next(timeout_ms);
    EXPECT_TRUE(m.has_value()) << "no " << name_of(command, sub) << " for station " << appl_;
    if (!m) {
      Msg none;
      none.bytes.assign(12, 0);
      return none;
    }
    EXPECT_EQ(text_of(*m).substr(0, name_of(command, sub).size()), name_of(command, sub)) << text_of(*m);
    return *m;
  }
  // Adds a line of the test's own to the record (a put's result).
  void note(const std::string& line) { log_.push_back(line); }
  // The texts of the messages got so far, "A | B | C"; clears the record.
  std::string log() {
    std::string out;
    for (const auto& t : log_) out += (out.empty() ? "" : " | ") + t;
    log_.clear();
    return out;
  }
  // Takes messages until none comes within quiet_ms, then returns log().
  std::string drain(int quiet_ms = 300) {
    while (next(quiet_ms)) {
    }
    return log();
  }

  // The driver's messages.
  unsigned listen(std::uint32_t cip_mask, std::uint32_t info_mask = 0x41) {
    return put(req(CAPI_CMD_LISTEN, 1).dword(info_mask).dword(cip_mask).dword(0).empty().empty());
  }
  // tei: the terminal's TEI in the layer-2 configuration of a D-channel
  // link (-1: none given).
  unsigned connect(const std::string& called, const std::string& calling, bool dchannel = false, int tei = -1) {
    std::vector<std::uint8_t> bprot = {0, 0, static_cast<std::uint8_t>(dchannel ? 3 : 0), 0, 2, 0, 0, 0, 0};
    if (tei >= 0) bprot = {0, 0, 3, 0, 2, 0, 0, 2, static_cast<std::uint8_t>(tei * 2 + 1), 0, 0, 0};
    return put(req(CAPI_CMD_CONNECT, 1)
                   .word(2)
                   .structure(called.empty() ? Bytes{} : digits(called, {0x80}))
                   .structure(calling.empty() ? Bytes{} : digits(calling, {0x00, 0x80}))
                   .empty()
                   .empty()
                   .structure(bprot)
                   .empty()
                   .empty()
                   .empty()
                   .structure(Bytes{2, 0, 0, 0, 0, 0}));
  }
  unsigned answer(const Msg& ind, std::uint16_t reject) {
    return put(resp(CAPI_CMD_CONNECT, ind).word(reject).empty().empty().empty().empty().empty());
  }
  unsigned data(std::uint32_t ncci, const std::uint8_t* p, std::uint16_t len, std::uint16_t handle,
                std::uint16_t flags = 0) {
    return put(req(CAPI_CMD_DATA_B3, ncci)
                   .dword(0)
                   .word(len)
                   .word(handle)
                   .word(flags)
                   .qword(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p))));
  }

 private:
  unsigned appl_ = 0;
  unsigned rc_ = 0;
  std::uint16_t number_ = 1;
  std::vector<std::string> log_;
};

// The addresses of one connected pair.
struct Pair {
  std::uint32_t plci_a = 0, plci_b = 0, ncci_a = 0, ncci_b = 0;
};

// A calls B (B listens for CIP 2), both answer as the driver does, and A
// sets up the X.25 connection with ncpi; B answers with ncpi_b.  Leaves both
// logs empty.
inline Pair connect_pair(Station& a, Station& b, const Bytes& ncpi = {0, 0, 0}, const Bytes& ncpi_b = {}) {
  Pair p;
  EXPECT_EQ(a.listen(0), CAPI_NOERROR) << "no calls, but causes and charges, as a calling driver does";
  a.expect(CAPI_CMD_LISTEN, CAPI_CONF);
  EXPECT_EQ(b.listen(1u << 2), CAPI_NOERROR);
  b.expect(CAPI_CMD_LISTEN, CAPI_CONF);
  EXPECT_EQ(a.connect("222", "111"), CAPI_NOERROR);
  p.plci_a = a.expect(CAPI_CMD_CONNECT, CAPI_CONF).address();
  const Msg ind = b.expect(CAPI_CMD_CONNECT, CAPI_IND);
  p.plci_b = ind.address();
  EXPECT_EQ(b.answer(ind, 0), CAPI_NOERROR);
  const Msg act_b = b.expect(CAPI_CMD_CONNECT_ACTIVE, CAPI_IND);
  EXPECT_EQ(b.put(b.resp(CAPI_CMD_CONNECT_ACTIVE, act_b)), CAPI_NOERROR);
  const Msg act_a = a.expect(CAPI_CMD_CONNECT_ACTIVE, CAPI_IND);
  EXPECT_EQ(a.put(a.resp(CAPI_CMD_CONNECT_ACTIVE, act_a)), CAPI_NOERROR);
  EXPECT_EQ(a.put(a.req(CAPI_CMD_CONNECT_B3, p.plci_a).structure(ncpi)), CAPI_NOERROR);
  p.ncci_a = a.expect(CAPI_CMD_CONNECT_B3, CAPI_CONF).address();
  const Msg b3 = b.expect(CAPI_CMD_CONNECT_B3, CAPI_IND);
  p.ncci_b = b3.address();
  EXPECT_EQ(b.put(b.resp(CAPI_CMD_CONNECT_B3, b3).word(0).structure(ncpi_b)), CAPI_NOERROR);
  const Msg b3a_b = b.expect(CAPI_CMD_CONNECT_B3_ACTIVE, CAPI_IND);
  EXPECT_EQ(b.put(b.resp(CAPI_CMD_CONNECT_B3_ACTIVE, b3a_b)), CAPI_NOERROR);
  const Msg b3a_a = a.expect(CAPI_CMD_CONNECT_B3_ACTIVE, CAPI_IND);
  EXPECT_EQ(a.put(a.resp(CAPI_CMD_CONNECT_B3_ACTIVE, b3a_a)), CAPI_NOERROR);
  a.log();
  b.log();
  return p;
}

// Answers every indication in m as the driver does (DISCONNECT_B3_IND,
// DISCONNECT_IND, INFO_IND).
inline void answer_clearing(Station& s, const Msg& m) {
  if (m.sub() == CAPI_IND &&
      (m.command() == CAPI_CMD_DISCONNECT || m.command() == CAPI_CMD_DISCONNECT_B3 || m.command() == CAPI_CMD_INFO)) {
    EXPECT_EQ(s.put(s.resp(m.command(), m)), CAPI_NOERROR);
  }
}

// Takes and answers clearing messages until none comes within quiet_ms.
inline std::string drain_answering(Station& s, int quiet_ms = 300) {
  while (std::optional<Msg> m = s.next(quiet_ms)) answer_clearing(s, *m);
  return s.log();
}

}  // namespace zyn::test::capi

#endif
