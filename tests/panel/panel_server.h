// A stand-in log gateway for the panel client's tests: a loopback listener
// that accepts one panel client, reads its hello record and then sends the
// bytes a test gives it, piece by piece.  Panel frames of test records are
// built with the panel record's own encoder.
#ifndef ZYN_TESTS_PANEL_PANEL_SERVER_H
#define ZYN_TESTS_PANEL_PANEL_SERVER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "panel/panelrec.h"
#include "panel/zynap.h"

namespace zyn::test {

// A text field of a record: the length byte, then the text, NUL-padded.
template <std::size_t N>
inline void panel_text(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  field[0] = static_cast<char>(N);
  std::memcpy(field + 1, text.data(), std::min(text.size(), N - 1));
}

// A text field's characters: up to its length byte's size, up to a NUL.
inline std::string panel_field_text(const char* field) {
  const std::size_t size = static_cast<unsigned char>(field[0]);
  return size < 2 ? std::string() : std::string(field + 1, strnlen(field + 1, size - 1));
}

// A record of the given type and key, with a station and a file name.
inline ActiveLine panel_line(char type, int32_t sid, int32_t start, const std::string& station = "PARTNER",
                             const std::string& vdsn = "FILE") {
  ActiveLine l{};
  l.sessionId = sid;
  l.fileStartTime = start;
  l.recordType = type;
  l.transferKind = 'F';
  panel_text(l.stationId, station);
  panel_text(l.secondStationId, "???");
  panel_text(l.virtualFileName, vdsn);
  l.recordLevel = 6;
  l.lineType = 'T';
  return l;
}

// The panel frame of a record.
inline std::string panel_frame(const ActiveLine& l) {
  const auto rec = zyn::panel::panel_record_encode(l);
  std::string f(1, '~');
  f += static_cast<char>(PANEL_FRAME_SIZE);
  f.append(reinterpret_cast<const char*>(rec.data()), rec.size());
  return f;
}

class PanelServer {
 public:
  PanelServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
  }
  ~PanelServer() {
    close_client();
    if (listener_ >= 0) ::close(listener_);
  }
  PanelServer(const PanelServer&) = delete;
  PanelServer& operator=(const PanelServer&) = delete;

  int port() const { return port_; }
  std::string port_text() const { return std::to_string(port_); }
  // Accepts the client (bounded) and reads its hello record into hello().
  bool accept_client(int timeout_ms = 5000) {
    struct pollfd p {listener_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client_ < 0) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (hello_.size() < PANEL_HELLO_SIZE && std::chrono::steady_clock::now() < until) {
      struct pollfd q {client_, POLLIN, 0};
      if (::poll(&q, 1, 100) <= 0) continue;
      char buf[PANEL_HELLO_SIZE];
      const ssize_t r = ::recv(client_, buf, PANEL_HELLO_SIZE - hello_.size(), 0);
      if (r <= 0) break;
      hello_.append(buf, static_cast<std::size_t>(r));
    }
    return hello_.size() == PANEL_HELLO_SIZE;
  }
  const std::string& hello() const { return hello_; }
  bool send(const std::string& bytes) const {
    return ::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Whether the client ended the connection within timeout_ms (what it
  // sends meanwhile is read and dropped).
  bool ended(int timeout_ms) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < until) {
      struct pollfd q {client_, POLLIN, 0};
      if (::poll(&q, 1, 100) <= 0) continue;
      char buf[256];
      if (::recv(client_, buf, sizeof buf, 0) <= 0) return true;
    }
    return false;
  }
  void close_client() {
    if (client_ >= 0) ::close(client_);
    client_ = -1;
  }

 private:
  int listener_ = -1;
  int client_ = -1;
  int port_ = 0;
  std::string hello_;
};

// A loopback port that nobody listens on (bound once, then released).
inline int panel_unused_port() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

}  // namespace zyn::test

#endif
