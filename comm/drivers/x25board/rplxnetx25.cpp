// The X.25 board driver: call, listen, send, receive and clear as request
// blocks of the board layer, each completed through an eventfd.
#include "comm/drivers/x25board/rplxnetx25.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "comm/drivers/x25board/rplxx25trc.h"
#include "comm/line/rplchk.h"
#include "comm/line/rplstopl.h"
#include "core/base/stopreq.h"
#include "platform/x25board/x25board.h"

namespace {

// Results of the operations: 97 when a stop ended them, 99 for a failure; 0 is success.
constexpr int kStop = 97;
constexpr int kFail = 99;

// State of the one board connection. The set-up fills port and vc, and header() puts them into
// each later request, so one virtual circuit is served at a time.
struct Board {
  int handle = -1;
  bool open = false;
  int board = 0;
  int port = 0;
  int vc = 0;
  int event = -1;  // the I/O event: an eventfd the board layer counts up
  int stop = 0;    // the transmitter's stop event
  int timeout_ms = 60000;
};
Board g;

// The format gets who and value in this order. A format without %ld leaves value unused, which is
// why it has a default.
void log_text(const char *fmt, const char *who, long value = 0) {
  char text[200];
  std::snprintf(text, sizeof text, fmt, who, value);
  NETX25_logError(text);
}

// Opens the board (once while open) and the transmitter's stop event.
int X25init(const char *prefix, int board) {
  if (g.open) return 0;
  X25Trace("x25init() START\n\n");
  if (x25trc_init(prefix) != 0) return kFail;
  // The board's device: its name carries the board number.
  char device[16];
  // Board 1 gives \\.\x251. The doubled backslashes are escapes, so x25 here is plain text and not
  // a hexadecimal character.
  std::snprintf(device, sizeof device, "\\\\.\\x25%i", board);
  X25Trace("device = %s\n", device);
  int error = 0;
  const int h = x25b_open_device(device, &error);
  if (h < 0) {
    log_text("%s: Invalid Handle", "X25init");
    return kFail;
  }
  g.handle = h;
  g.board = board;
  // Set before the stop event is opened: if that fails, NETX25_detach still finds the board open
  // and closes it.
  g.open = true;
  X25Trace("handle = %i\n", h);
  X25Trace("x25init() done successfully\n\n");
  if (x25trc_open_stop(&g.stop, "X25init") != 0) return kFail;
  return 0;
}

// Each set-up gets a new event, so a completion counted for an earlier connection cannot be taken
// for the new one. It is non-blocking, so the read in wait_reply cannot hang.
int make_event(const char *who) {
  if (g.event >= 0) ::close(g.event);
  g.event = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (g.event < 0) {
    log_text("%s: CreateEvent, rc=%ld", who, errno);
    return kFail;
  }
  return 0;
}

void close_event() {
  if (g.event >= 0) ::close(g.event);
  g.event = -1;
}

void header(std::vector<unsigned char> &b, int command, int data_len) {
  NETX25_channel_block(b.data(), static_cast<int>(b.size()), command, g.vc, g.port, g.board, data_len);
}

// Pending is the answer of a request that was accepted; other codes count as failures. The board
// layer works in the block until wait_reply returns, so the caller must neither resize nor destroy
// it before then.
int issue(std::vector<unsigned char> &b, const char *who) {
  const int rc = x25b_ioctl(g.handle, X25B_IOCTL, b.data(), static_cast<int>(b.size()), g.event);
  if (rc != X25B_IO_PENDING) {
    log_text("%s: DeviceIoControl, rc=%ld", who, rc);
    return kFail;
  }
  return 0;
}

enum class Waited { kDone, kStop, kEnd, kTimeout, kFailed };

// Waits for the request's completion or the transmitter's stop event in
// steps of 10 ms until the time-out; a listen also polls the end request.
// A wait that ends without the completion cancels the request, so that the
// board writes nothing into the block after it returns.
Waited wait_reply(const char *who, bool listen) {
  const int64_t deadline = x25trc_now_ms() + g.timeout_ms;
  for (;;) {
    // The 10 ms step bounds how late a stop is noticed, while a completion wakes the poll at once.
    pollfd p{g.event, POLLIN, 0};
    const int n = ::poll(&p, 1, 10);
    if (n > 0) {
      // Reading an eventfd resets its count to zero, so the next request on the same event waits
      // for its own completion. As this comes before the stop test, a reply that is already there
      // wins over a stop.
      uint64_t count = 0;
      if (::read(g.event, &count, sizeof count) == static_cast<ssize_t>(sizeof count)) return Waited::kDone;
    }
    // Within this loop kDone means that no reason to end was found in this step.
    Waited end = Waited::kDone;
    // A signal that interrupts the poll is no failure; the step goes on to the stop and time-out
    // tests.
    if (n < 0 && errno != EINTR) {
      log_text("%s: WaitForMultipleObjects, rc=%ld", who, errno);
      end = Waited::kFailed;
    } else if (rplStopEventIsSet(g.stop) == 1) {
      X25Trace("X25_snd_attach(): Stop Event detected.\n");
      end = Waited::kStop;
    } else if (listen) {
      // The wait of 0 makes this a mere query. Data transfers and the clear do not make it, so
      // kEnd can come from a listen alone.
      const int rc = CheckStopRequest(STOPREQ_TRANSMITTER, 0);
      if (rc != 0) {
        char text[96];
        std::snprintf(text, sizeof text, "%s: CheckStopRequest, rc = %d\n", who, rc);
        X25Trace("%s", text);
        end = Waited::kEnd;
      }
    }
    // Tested last, so a stop or end request seen in the same step is reported in place of the
    // time-out.
    if (end == Waited::kDone && x25trc_now_ms() >= deadline) {
      log_text("%s: TIMEOUT occured", who);
      end = Waited::kTimeout;
    }
    if (end != Waited::kDone) {
      (void)x25b_cancel(g.handle);
      return end;
    }
  }
}

// Byte 2 of a reply is the cause and byte 1 the diagnostic. The cause decides: a diagnostic beside
// a zero cause is not reported.
int reply_cause(const std::vector<unsigned char> &b) {
  if (b[2] == 0) return 0;
  NETX25_logCause(b[2], b[1]);
  return kFail;
}

void trace_setup(const char *who, const unsigned char *b) {
  // Leaves before the formatting when the level is too low, as the dump below is costly.
  if (x25trc_level() < 7) return;
  char ud[40] = "", fac[140] = "", own[20] = "";
  // Each step writes two digits and a terminator that the next one overwrites. Sixteen bytes need
  // 33 characters and the 64 facility bytes need 129, so both arrays hold the limits set in the
  // loops.
  for (int i = 0; i < b[53] && i < 16; ++i) std::snprintf(ud + 2 * i, 3, "%02X", b[54 + i]);
  for (int i = 0; i < b[70] && i < 64; ++i) std::snprintf(fac + 2 * i, 3, "%02X", b[71 + i]);
  NETX25_bcdToDigits(own, b + 136, b[135] > 16 ? 16 : b[135]);
  const int len = b[7] | b[8] << 8;
  X25TraceDetail("%s: Command [%#x]; PortNumber [%#x]\n", who, b[0], b[4]);
  X25TraceDetail("%s: BoardNumber [%#x]; DriverNumber [%#x]; DataLen [%d]\n", who, b[5], b[6], len);
  X25TraceDetail("%s: bccvp [%#x]; bctarrw [%#x]; bcgrupof [%#x]\n", who, b[41], b[42], b[43]);
  X25TraceDetail("%s: bctamuser [%#x]; bctamfac [%#x]; bctamorig [%#x]\n", who, b[53], b[70], b[135]);
  X25TraceDetail("%s: bcusedata [%s]; bcfacilities [%s]; bcendorig [%s]\n", who, ud, fac, own);
}

// Call or listen with the values of record; the reply stays in block.
int set_up(std::vector<unsigned char> &block, int command, const X25LineParms *record, const char *remote,
           const char *own, bool pvc, const char *who, long stop_listening) {
  // Port and channel are set before the request. The channel is 0 because its number is known only
  // from the reply, where finish_set_up takes it.
  g.port = record->board_port;
  g.vc = 0;
  if (NETX25_call_block(block.data(), command, record, remote, own, pvc ? 1 : 0, who) != 0) return kFail;
  trace_setup(who, block.data());
  // The event must exist before the request is issued, since the board layer signals the
  // completion through it.
  if (make_event(who) != 0 || issue(block, who) != 0) return kFail;
  const bool listen = command == X25B_CMD_LISTEN;
  if (listen) {
    char text[60];
    // Reported after the listen was accepted by the board, so the station is announced as ready
    // when calls can in fact arrive.
    std::snprintf(text, sizeof text, " No. %s", record->XADDRESS);
    x25trc_message("X25_READY", text);
  }
  X25Trace("%s: Wait for call...\n", who);
  const Waited w = wait_reply(who, listen);
  // Signals the given event when the listen is over, be it by a call, a stop, a time-out or a
  // failure. An end request is the one outcome that does not signal it.
  if (listen && w != Waited::kEnd && stop_listening != 0) {
    const int err = rplSetStopListenEvent(stop_listening);
    if (err != 0) X25Trace("Error set hStpLstEvt, rc = %d\n", err + 17400000);
  }
  // The caller gets 97 for the stop event as well as for the end request.
  if (w == Waited::kStop || w == Waited::kEnd) return kStop;
  if (w != Waited::kDone) return kFail;
  return 0;
}

bool is_pvc(const X25LineParms *record) { return record->VC[0] == 'P'; }

int finish_set_up(const std::vector<unsigned char> &block, const char *what) {
  // The cause is checked first, because the channel number in byte 3 is used only from a
  // successful reply.
  if (reply_cause(block) != 0) return kFail;
  g.vc = block[3];
  X25Trace("VCNumber=%i\n", g.vc);
  X25Trace("%s() done successfully\n\n", what);
  return 0;
}

// Sets up a call or joins a permanent circuit. local decides which of the two it is, while values
// supplies board, port, time-out, user data and facilities. The receiver passes its own record for
// both and null for the two outputs.
int sender(const X25LineParms *local, const X25LineParms *values, const char *remote, const char *own, int *cause,
           int *diagnostic) {
  X25Trace("X25_snd_attach() START\n\n");
  const char *who = "NETX25_snd_attach";
  g.timeout_ms = x25trc_timeout_ms(values->timeout);
  if (cause != nullptr) *cause = 0;
  if (diagnostic != nullptr) *diagnostic = 0;
  if (X25init("S_", values->board_number) != 0) return kFail;
  std::vector<unsigned char> block(X25B_CALL_BLOCK, 0);
  const int rc = set_up(block, X25B_CMD_CALL, values, remote, own, is_pvc(local), who, 0);
  if (rc != 0) return rc;
  // Stored before the reply is judged, so that the caller also has them for a refused call. After
  // a stop or time-out they keep the 0 from above.
  if (cause != nullptr) *cause = block[2];
  if (diagnostic != nullptr) *diagnostic = block[1];
  return finish_set_up(block, "X25_snd_attach");
}

}  // namespace

extern "C" {

// Packs two digits into a byte, the first in the high half: "12345" gives 12 34 50 and returns 5.
// out must have 8 bytes, enough for 16 digits. A longer string or another character returns -1; an
// empty one returns 0.
int NETX25_digitsToBcd(const char *digits, unsigned char *out) {
  std::memset(out, 0, 8);
  const size_t n = std::strlen(digits);
  if (n > 16) return -1;
  for (size_t i = 0; i < n; ++i) {
    if (digits[i] < '0' || digits[i] > '9') return -1;
    out[i / 2] = static_cast<unsigned char>(out[i / 2] | (digits[i] - '0') << (i % 2 == 0 ? 4 : 0));
  }
  return static_cast<int>(n);
}

// The reverse of NETX25_digitsToBcd: 12 34 50 with count 5 gives "12345", the count keeping the
// filler half-byte out. The count is limited to 0 to 16, so out needs room for 17 characters.
void NETX25_bcdToDigits(char *out, const unsigned char *bcd, int count) {
  if (count < 0) count = 0;
  if (count > 16) count = 16;
  for (int i = 0; i < count; ++i) {
    const int half = i % 2 == 0 ? bcd[i / 2] >> 4 : bcd[i / 2] & 0x0F;
    out[i] = static_cast<char>('0' + half);
  }
  out[count] = '\0';
}

int NETX25_call_block(unsigned char *block, int command, const X25LineParms *record, const char *remote,
                      const char *own, int pvc, const char *who) {
  std::memset(block, 0, X25B_CALL_BLOCK);
  block[0] = static_cast<unsigned char>(command);
  block[4] = static_cast<unsigned char>(record->board_port);
  block[5] = static_cast<unsigned char>(record->board_number);
  block[7] = 103;
  block[41] = pvc ? 'P' : 0;
  // The remote address lies at byte 45 with its length in 44, the own one at 136 with its length
  // in 135. The lengths count digits, not bytes.
  const int remote_digits = NETX25_digitsToBcd(remote, block + 45);
  const int own_digits = NETX25_digitsToBcd(own, block + 136);
  if (remote_digits < 0 || own_digits < 0) {
    char text[200];
    std::snprintf(text, sizeof text, "%s: invalid X.25 address '%.40s'", who, remote_digits < 0 ? remote : own);
    NETX25_logError(text);
    return kFail;
  }
  block[44] = static_cast<unsigned char>(remote_digits);
  block[135] = static_cast<unsigned char>(own_digits);
  unsigned char bytes[255];
  const int n = X25HexToBytes(record->USERDATA, bytes, sizeof bytes);
  int ud = 0;
  while (ud < n && ud < 16 && bytes[ud] != 0) ++ud;
  // User data ends at the first zero byte or after 16 bytes: C0 00 01 gives a length of 1.
  block[53] = static_cast<unsigned char>(ud);
  std::memcpy(block + 54, bytes, static_cast<size_t>(ud));
  // A call converts the facilities from hex text to bytes; a listen copies the characters of the
  // text. "0202" thus takes 2 bytes in a call and 4 in a listen. Both stop at 64.
  if (command == X25B_CMD_CALL) {
    unsigned char fac[219];
    const int f = X25HexToBytes(record->FACILITIES, fac, sizeof fac);
    const int take = f < 64 ? f : 64;
    block[70] = static_cast<unsigned char>(take);
    std::memcpy(block + 71, fac, static_cast<size_t>(take));
  } else {
    const size_t len = std::strlen(record->FACILITIES);
    const size_t take = len < 64 ? len : 64;
    block[70] = static_cast<unsigned char>(take);
    std::memcpy(block + 71, record->FACILITIES, take);
  }
  return 0;
}

// Writes the fields that the send, receive and clear requests share. The block must have at least
// 9 bytes. The data length goes in low byte first: 300 is stored as 2C 01.
void NETX25_channel_block(unsigned char *block, int size, int command, int vc, int port, int board, int data_len) {
  std::memset(block, 0, static_cast<size_t>(size));
  block[0] = static_cast<unsigned char>(command);
  block[3] = static_cast<unsigned char>(vc);
  block[4] = static_cast<unsigned char>(port);
  block[5] = static_cast<unsigned char>(board);
  block[6] = 0;
  block[7] = static_cast<unsigned char>(data_len & 0xFF);
  block[8] = static_cast<unsigned char>((data_len >> 8) & 0xFF);
}

int NETX25_received_length(const unsigned char *block) {
  // The two bytes are read as a signed 16-bit number, so FF FF becomes -1 and is refused like a
  // length above X25B_MAX_DATA.
  const int n = static_cast<int16_t>(block[7] | block[8] << 8);
  return n < 0 || n > X25B_MAX_DATA ? -1 : n;
}

int NETX25_timeout_ms(void) { return g.timeout_ms; }

int NETX25_snd_attach(const X25LineParms *local, const X25LineParms *partner, int *cause, int *diagnostic) {
  // The partner's record holds the address to call and also the own address to present to that
  // partner.
  return sender(local, partner, partner->XADDRESS, partner->LOCAL_XADDRESS, cause, diagnostic);
}

int NETX25_rcv_attach(const X25LineParms *local, X25LineParms *partner, long stop_listening) {
  X25Trace("X25_rcv_attach() START\n\n");
  g.timeout_ms = x25trc_timeout_ms(local->timeout);
  // A permanent virtual circuit has no call to wait for: join it with the
  // own station's values (the partner record is not filled for a receiver).
  if (is_pvc(local)) return sender(local, local, local->XADDRESS, local->XADDRESS, nullptr, nullptr);
  const char *who = "NETX25_rcv_attach";
  if (X25init("R_", local->board_number) != 0) return kFail;
  std::vector<unsigned char> block(X25B_CALL_BLOCK, 0);
  // A listen has no remote address yet, so the empty string leaves that field at length 0.
  const int rc = set_up(block, X25B_CMD_LISTEN, local, "", local->XADDRESS, false, who, stop_listening);
  if (rc != 0) return rc;
  if (finish_set_up(block, "X25_rcv_attach") != 0) return kFail;
  // The reply carries the caller's number in the fields that hold the remote address of a call. It
  // is copied for the caller, who may pass null to do without it.
  if (partner != nullptr) NETX25_bcdToDigits(partner->XADDRESS, block.data() + 45, block[44]);
  return 0;
}

int NETX25_snd_data(const char *buffer, int length) {
  X25Trace("X25_snd_data() START\n\n");
  const char *who = "NETX25_snd_data";
  // Checked before the copy into the fixed-size block. Length 0 is allowed and leaves buffer
  // unread.
  if (length < 0 || length > X25B_MAX_DATA) {
    log_text("%s: Invalid buffer size %ld", who, length);
    return kFail;
  }
  if (!g.open) {
    log_text("%s: Invalid Handle", who);
    return kFail;
  }
  std::vector<unsigned char> block(X25B_DATA_BLOCK, 0);
  // The request has the full block size whatever the length; the header tells how many bytes after
  // it are data.
  header(block, X25B_CMD_SEND, length);
  X25TraceDetail("%s: Command [%#x]; VCNumber [%#x]; PortNumber [%#x]\n", who, block[0], block[3], block[4]);
  X25TraceDetail("%s: BoardNumber [%#x]; DriverNumber [%#x]; DataLen [%d]\n", who, block[5], block[6], length);
  if (length > 0) std::memcpy(block.data() + X25B_HEADER, buffer, static_cast<size_t>(length));
  if (issue(block, who) != 0) return kFail;
  X25TraceDetail("%s: DeviceIoControl OK, ret [%d]\n", who, X25B_DATA_BLOCK);
  const Waited w = wait_reply(who, false);
  if (w == Waited::kStop) return kStop;
  if (w != Waited::kDone || reply_cause(block) != 0) return kFail;
  X25Trace("X25_snd_data() done successfully\n\n");
  return 0;
}

int NETX25_rcv_data(char *buffer, int32_t *length, int *cause, int *diagnostic) {
  X25Trace("X25_rcv_data() START\n\n");
  const char *who = "NETX25_rcv_data";
  *cause = 0;
  *diagnostic = 0;
  *length = 0;
  if (!g.open) {
    log_text("%s: Invalid Handle", who);
    return kFail;
  }
  std::vector<unsigned char> block(X25B_DATA_BLOCK, 0);
  // The request names the largest length accepted. The reply puts the received length into the
  // same two bytes.
  header(block, X25B_CMD_RECEIVE, X25B_MAX_DATA);
  X25TraceDetail("%s: Command [%#x]; VCNumber [%#x]; PortNumber [%#x]\n", who, block[0], block[3], block[4]);
  X25TraceDetail("%s: BoardNumber [%#x]; DriverNumber [%#x]; DataLen [%d]\n", who, block[5], block[6],
                 X25B_MAX_DATA);
  if (issue(block, who) != 0) return kFail;
  X25TraceDetail("%s: DeviceIoControl OK, ret [%d]\n", who, X25B_DATA_BLOCK);
  const Waited w = wait_reply(who, false);
  if (w == Waited::kStop) return kStop;
  if (w != Waited::kDone) return kFail;
  *cause = block[2];
  *diagnostic = block[1];
  X25TraceDetail("%s: cause [%d], diagnostic [%d]\n", who, *cause, *diagnostic);
  if (reply_cause(block) != 0) return kFail;
  // The length is validated before it serves as the copy size. *length is not read as a room, so
  // buffer must hold X25B_MAX_DATA bytes.
  const int received = NETX25_received_length(block.data());
  if (received < 0) {
    log_text("%s: invalid DataLen %ld in the reply", who, static_cast<int16_t>(block[7] | block[8] << 8));
    return kFail;
  }
  std::memcpy(buffer, block.data() + X25B_HEADER, static_cast<size_t>(received));
  *length = received;
  X25Trace("X25_rcv_data() done successfully\n\n");
  return 0;
}

int NETX25_detach(int esid_sent) {
  X25Trace("X25_detach() START\n\n");
  const char *who = "NETX25_detach";
  // Without an open board there is nothing to clear, but a set-up may have left its event, so that
  // is closed.
  if (!g.open) {
    close_event();
    return 0;
  }
  int polled = 0;
  if (esid_sent != 0) {
    // The partner clears the call after our ESID: give it a second.
    polled = CheckStopRequest(STOPREQ_TRANSMITTER, 1000);
    if (polled != 0) X25Trace("%s: CheckStopRequest, rc = %d\n", who, polled);
  }
  std::vector<unsigned char> block(X25B_HEADER, 0);
  header(block, X25B_CMD_CLEAR, 0);
  int rc = 0;
  // A stop seen during that second skips the clear request and leaves the clearing to the close
  // below. Another non-zero answer is traced and the clear still goes out.
  if (polled == kStop) {
    rc = kStop;
  } else if (issue(block, who) != 0) {
    rc = kFail;
  } else {
    // The clear's reply is awaited before the board is closed: closing
    // cancels a pending request.  A stop ends the wait; the close clears.
    const Waited w = wait_reply(who, false);
    // Causes 9 and 22 in the reply to a clear do not count as failures, so the detach returns 0
    // for them as for cause 0.
    if (w == Waited::kDone && block[2] != 0 && block[2] != 9 && block[2] != 22) rc = reply_cause(block);
    else if (w == Waited::kTimeout || w == Waited::kFailed) rc = kFail;
  }
  (void)x25b_close(g.handle);
  // Back to the closed state, so that the next attach opens the board again and a data call is
  // refused until then.
  g.handle = -1;
  g.open = false;
  g.vc = 0;
  // Closed after the board, because a request still pending until then refers to this event.
  close_event();
  if (rc == 0) X25Trace("X25_detach() done successfully\n\n");
  return rc;
}

}  // extern "C"
