// A client connection of the log gateway.
//
// The thread reads at most 512 bytes at a time into a frame reader, which
// carries the start of an incomplete frame to the next read; every whole
// frame is handled by its kind: log lines into the log list, database-log
// pieces into the database-log list, panel records into the panel clients'
// queues, commands and flushes only into the trace.  A malformed frame ends
// the connection after a message of group LOGW; the client opens a new one.
// A command cannot stop the gateway: a remote "EXIT" is traced and ignored,
// the gateway stops through its stop event only.
//
// Invariants:
//   1. Frames of one connection are handled in the order they arrive.
//   2. Nothing read is dropped silently: every byte belongs to a handled
//      frame, to the carried start of one, or to the malformed frame that
//      ends the connection.
//   3. A panel connection never blocks another thread: its frames are sent
//      from its own thread, outside every lock.
#include "server/lgw/lgwconn.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/socket/sockutil.h"
#include "server/lgw/lgwframe.h"
#include "server/lgw/lgwpanel.h"
#include "server/lgw/lgwqueue.h"
#include "server/lgw/lgwutil.h"

namespace zyn::lgw {

namespace {

constexpr int kStepMs = 1000;
constexpr int kSendWaits = 5;  // one-second waits for a panel socket to take more

std::atomic<int> g_idle_ms{kIdleLimitMs};
std::atomic<int> g_threads{0};

int wsa() { return sock_last_error(); }

// Sends all bytes to a panel client: 0, or 13300000 + error / 7400000.
int send_all(int sock, const std::string& bytes) {
  long done = 0;
  int waits = 0;
  const long n = static_cast<int>(bytes.size());
  while (done < n) {
    int err = 0;
    const long r = sock_send_all(sock, bytes.data() + done, n - done, 0, &err);
    if (r < 0 && err != WSAEWOULDBLOCK) return 13300000 + err;
    if (r > 0) done += r;
    if (done == n) break;
    struct pollfd p {sock, POLLOUT, 0};
    const int pr = ::poll(&p, 1, kStepMs);
    if (pr < 0 && errno != EINTR) return 13200000 + wsa();
    if (pr == 0 && ++waits >= kSendWaits) return LGW_RC_IDLE;
  }
  return 0;
}

// What a panel client sends is not used; its end ends the panel.  0, or
// 5900000 / 7300000 + error.
int drain_panel_input(int sock) {
  unsigned char buf[256];
  for (;;) {
    const ssize_t r = ::recv(sock, buf, sizeof buf, MSG_DONTWAIT);
    if (r > 0) continue;
    if (r == 0) return LGW_RC_CLOSED;
    const int err = wsa();
    if (err == WSAEWOULDBLOCK || err == WSAEINTR) return 0;
    return LGW_RC_RECV + err;
  }
}

}  // namespace

int ReadFromAPListAndSend(int slot, int sock) {
  std::string frame;
  const int rc = panels().take(slot, &frame);
  return rc != 0 ? rc : send_all(sock, frame);
}

namespace {

int panel_mode(int sock) {
  int slot = -1;
  int rc = CatchFreeAPList(&slot, sock);
  if (rc != 0) return rc;
  if (slot < 0 || slot >= kPanelSlots) return LGW_RC_PANEL_SLOT;
  LGW_TRACE("l", 9, "new AP num %d", slot);
  while (rc == 0) {
    rc = ReadFromAPListAndSend(slot, sock);
    if (rc == LGW_RC_EMPTY) {
      rc = 0;
      if (stop_requested()) {
        rc = LGW_RC_STOP;
        break;
      }
      (void)CheckPanelEvent(slot);  // a frame came or a second went: look again
      struct pollfd p {sock, POLLIN, 0};
      if (::poll(&p, 1, 0) > 0) rc = drain_panel_input(sock);
    } else if (rc != 0) {
      LGW_TRACE("l", 2, "%s, ReadFromAPListAndSend: rc=%d", "SocketThread", rc);
    }
    if (rc == 0 && stop_requested()) rc = LGW_RC_STOP;
  }
  if (rc == LGW_RC_STOP) LGW_TRACE("l", 9, "%s, AP terminated rc %d", "SocketThread", rc);
  (void)DeinitializeAPList(slot);  // always 0
  LGW_TRACE("l", 9, "AP DeInitialize num %d done", slot);
  return rc;
}

bool is_remote_exit(const Frame& f) {
  return std::memcmp(f.time, "EXIT", 4) == 0 && (f.text_len == 0 || f.text[0] == '\0');
}

// Handles one whole frame of a sending client: 0 or the code that ends the
// connection.
int handle_frame(int sock, const Frame& f) {
  LGW_TRACE("l", 16, "socket %d, Type 0x%x iBufferLength %d", sock, f.kind, static_cast<int>(f.length));
  auto& q = queues();
  switch (f.kind) {
    case 'P': {
      if (f.text_len == 0) {
        (void)MonitorLog("LOGW", "INV_AP_BUF", 3, "SocketThread", "AP Length", static_cast<int>(f.text_len), 0);
        return LGW_RC_BAD_FRAME;
      }
      std::string out;
      out.push_back(static_cast<char>(kMarker));
      out.push_back(static_cast<char>(f.text_len + 2));
      out.append(reinterpret_cast<const char*>(f.text), f.text_len);
      return AddToAPList(reinterpret_cast<const unsigned char*>(out.data()), out.size());
    }
    case 'Q': {
      if (f.separator != ':' && f.separator != 1) return LGW_RC_BAD_FRAME;
      if (f.text_len > 0 && f.text[0] == 'A') return 0;
      const std::string text(reinterpret_cast<const char*>(f.text), ::strnlen(reinterpret_cast<const char*>(f.text), f.text_len));
      LGW_TRACE("l", 9, "LINE message Socket %d: %s", sock, text.c_str());
      if (is_remote_exit(f)) LGW_TRACE("l", 1, "socket %d: EXIT command ignored, the gateway stops by its stop event", sock);
      return 0;
    }
    case 'D': {
      Piece piece;
      if (!parse_piece(f.text, f.text_len, &piece)) {
        (void)MonitorLog("LOGW", "INV_DBLOG_BUF", 3, "SocketThread", "AP Length", static_cast<int>(f.text_len), 0);
        return LGW_RC_BAD_FRAME;
      }
      return q.dblog.add(piece, &q.dblog_event);
    }
    case 'L': {
      const std::size_t len = ::strnlen(reinterpret_cast<const char*>(f.text), f.text_len);
      if (len == 0) return 0;  // an empty line carries nothing to write
      const std::string text(reinterpret_cast<const char*>(f.text), len);
      LGW_TRACE("l", 16, "Normal msg, Socket %d: %s", sock, text.c_str());
      const int rc = AddAfterTail(f.time, text.data(), len);
      if (rc != 0) return rc;
      return stop_requested() ? LGW_RC_STOP : 0;
    }
    case ',':
      LGW_TRACE("l", 9, "socket %d  FLUSH", sock);
      return 0;
    default:
      return 0;
  }
}

}  // namespace

void set_idle_limit_ms(int ms) { g_idle_ms.store(ms > 0 ? ms : kIdleLimitMs); }

int client_threads() { return g_threads.load(); }

int RecvBuffer(int sock, unsigned char* buf, std::size_t size, std::size_t* n, int idle_ms) {
  *n = 0;
  int waited = 0;
  for (;;) {
    const int step = idle_ms - waited < kStepMs ? idle_ms - waited : kStepMs;
    struct pollfd p {sock, POLLIN, 0};
    const int pr = ::poll(&p, 1, step > 0 ? step : 0);
    if (pr < 0) {
      if (errno == EINTR) continue;
      const int err = wsa();
      LGW_TRACE("l", 1, "%s: select errno %d", "RecvBuffer", err);
      return LGW_RC_RECV_SELECT + err;
    }
    if (pr == 0) {
      if (stop_requested()) {
        LGW_TRACE("l", 7, "%s: LGW wants to stop %d", "RecvBuffer", sock);
        return LGW_RC_STOP;
      }
      waited += step;
      if (waited >= idle_ms) {
        LGW_TRACE("l", 7, "%s: timeout %d", "RecvBuffer", idle_ms);
        return LGW_RC_IDLE;
      }
      continue;
    }
    const ssize_t r = ::recv(sock, buf, size, 0);
    if (r > 0) {
      *n = static_cast<std::size_t>(r);
      LGW_TRACE("l", 16, "%s, %d bytes received", "RecvBuffer", static_cast<int>(r));
      return 0;
    }
    if (r == 0) {
      LGW_TRACE("l", 9, "%s: recv rets 0 want %d", "RecvBuffer", static_cast<int>(size));
      return LGW_RC_CLOSED;
    }
    const int err = wsa();
    if (err == WSAEWOULDBLOCK || err == WSAEINTR || err == 0) continue;
    LGW_TRACE("l", 1, "%s: recv errno %d", "RecvBuffer", err);
    return LGW_RC_RECV + err;
  }
}

int SocketThread(int sock, int index) {
  const int count = ++g_threads;
  LGW_TRACE("l", 9, "SocketThread index=%d, count=%d started.", index, count);
  int rc = 0;
  const int flags = ::fcntl(sock, F_GETFL);
  if (flags < 0 || ::fcntl(sock, F_SETFL, flags | O_NONBLOCK) < 0) {
    rc = LGW_RC_NONBLOCK + wsa();
    (void)MonitorLog("LOGW", "FUNCTION_FAILED", 3, "SocketThread", "ioctlsocket", static_cast<int>(rc), 0);
    LGW_TRACE("l", 1, "%s, ioctlsocket, socket %d, index=%d, rc=%d", "SocketThread", sock, index, rc);
    --g_threads;
    return rc;
  }

  FrameReader reader;
  unsigned char buf[kRecvSize];
  bool closing = false;  // idle: the sending side is shut, the rest is read
  bool panel = false;
  while (rc == 0 && !panel) {
    std::size_t n = 0;
    rc = RecvBuffer(sock, buf, sizeof buf, &n, closing ? kIdleGraceMs : g_idle_ms.load());
    if (rc == LGW_RC_IDLE && !closing) {
      closing = true;
      (void)::shutdown(sock, SHUT_WR);  // the client notices before its next send
      rc = 0;
      continue;
    }
    if (rc != 0) {
      LGW_TRACE("l", rc == LGW_RC_STOP || rc == LGW_RC_CLOSED ? 7 : 1, "%s, RecvBuffer socket %d failed %d",
                "SocketThread", sock, rc);
      break;
    }
    if (n < 1 || n > kRecvSize || !reader.append(buf, n)) {
      (void)MonitorLog("LOGW", "INV_RECVBUF", 3, "SocketThread", "RecvBuffer", static_cast<int>(n), 0);
      rc = LGW_RC_BAD_FRAME;
      break;
    }
    while (rc == 0 && reader.held() > 0) {
      Frame f;
      const Cut cut = reader.next(&f);
      if (cut == Cut::kBadMarker) {
        (void)MonitorLog("LOGW", "INV_RECVBUF", 3, "SocketThread", "Header Alignement 0x7E", static_cast<int>(reader.held()), 0);
        LGW_TRACE("l", 1, "%s, socket %d invalid header %d have %d", "SocketThread", sock, reader.data()[0],
                  static_cast<int>(reader.held()));
        rc = LGW_RC_BAD_FRAME;
      } else if (cut == Cut::kBadLength) {
        (void)MonitorLog("LOGW", "INV_RECVBUF", 3, "SocketThread", "Header Length Count", static_cast<int>(reader.data()[1]), 0);
        LGW_TRACE("l", 1, "%s, socket %d incomplete header %d", "SocketThread", sock, reader.data()[1]);
        rc = LGW_RC_BAD_FRAME;
      } else if (cut == Cut::kMore) {
        LGW_TRACE("l", 16, "%s, socket %d wait for more data missing have %d", "SocketThread", sock,
                  static_cast<int>(reader.held()));
        break;
      } else if (f.sender == kPanelSender) {
        panel = true;  // the rest of the stream is not used
        break;
      } else {
        rc = handle_frame(sock, f);
        if (rc == 0) reader.consume(f);
      }
    }
  }
  if (panel && rc == 0) rc = panel_mode(sock);
  if (rc == LGW_RC_IDLE && closing) rc = LGW_RC_IDLE;
  if (rc != LGW_RC_STOP && rc != LGW_RC_CLOSED) {
    (void)MonitorLog("LOGW", "SOCK_EXITED", 1, static_cast<int>(rc), 0);
    LGW_TRACE("l", 2, "SocketThread socket=%d ended, rc=%d.", sock, rc);
  }
  LGW_TRACE("l", 9, "SocketThread socket=%d index=%d ended, rc=%d.", sock, index, rc);
  --g_threads;
  return rc;
}

}  // namespace zyn::lgw
