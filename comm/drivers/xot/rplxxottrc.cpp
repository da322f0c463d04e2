// Line-log outputs of the XOT driver and the decoded X.25 packet trace.
#include "comm/drivers/xot/rplxxottrc.h"

#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "comm/drivers/xot/rplxxotutl.h"
#include "comm/line/rplchk.h"
#include "core/base/eventlog.h"
#include "core/base/lpenv.h"
#include "core/base/lpsecret.h"

namespace {

// The XOT_TRC_ bits in force for the process, cut to the low 8 by xot_set_trace_flags; 0 switches
// off the output of xot_line_log and x25_trace_packet.
int g_flags = 0;
int g_counter = 0;
void (*g_writer)(const char *) = nullptr;
void (*g_messages)(const char *, const char *) = nullptr;

// Where the DATA packets of each direction stand in their OFTP buffer, so
// that a password field is masked in whichever packet carries it.
struct BufferPlace {
  // The first octet of the buffer, taken from its first packet and kept because the later packets
  // do not repeat it.
  int letter = 0;
  long offset = 0;
};
// Index 1 is the sending direction, 0 the receiving one; they are kept apart because packets of
// both can alternate within a buffer.
BufferPlace g_place[2];

std::FILE *g_prof = nullptr;

// pos is the place of the next character. Once wrapped is set it is also the place of the oldest
// one.
struct Ring {
  std::vector<char> text;  // size + 1 characters
  size_t pos = 0;
  bool wrapped = false;
  bool open = false;
};
Ring g_ring;
// Takes effect at the next xot_ring_open; an open ring goes by the size of its text.
size_t g_ring_size = 100000;

void now_parts(long *seconds, int *millis) {
  struct timeval tv {};
  gettimeofday(&tv, nullptr);
  *seconds = static_cast<long>(tv.tv_sec);
  *millis = static_cast<int>(tv.tv_usec / 1000);
}

// Dumps the user data of one DATA packet with password fields masked.
void dump_packet_data(const uint8_t *p, int length, int direction) {
  BufferPlace &place = g_place[direction == 1 ? 1 : 0];
  // The masking is done on a copy, so the packet itself is left as it is. The length must be at
  // least 3, which x25_trace_packet checks before it calls.
  std::vector<uint8_t> user(p + 3, p + length);
  if (place.offset == 0 && !user.empty()) place.letter = user[0];
  lpsecret_mask_piece(place.letter, place.offset, user.data(), static_cast<long>(user.size()));
  // Bit 0x10 says that more of the buffer follows. Packets of 128, 128 and 50 octets, the bit set
  // in the first two, are masked at offsets 0, 128 and 256, and then the place goes back to 0.
  place.offset = (p[2] & 0x10) ? place.offset + static_cast<long>(user.size()) : 0;
  xot_dump_packet_data(user.data(), static_cast<int>(user.size()));
}

void write_line(const char *text) {
  if (g_writer != nullptr) g_writer(text);
  else rpltLineLog(text);
}

struct CauseText {
  int cause;
  const char *text;
};

const char *cause_text(int cause, const CauseText *rows, size_t n, char *unknown) {
  // Decided ahead of the table: 0 and every cause with the top bit set belong to the DTE, whatever
  // the other bits say.
  if (cause == 0 || (cause & 0x80)) return "DTE Originated";
  for (size_t i = 0; i < n; ++i)
    if (rows[i].cause == cause) return rows[i].text;
  std::snprintf(unknown, 16, "Unknown %02X", cause & 0xFF);
  return unknown;
}

void trace_call(const char *name, const uint8_t *p, int length) {
  char called[X25_MAX_ADDRESS + 1];
  char calling[X25_MAX_ADDRESS + 1];
  // A packet that ends after its 3 header octets has no address block; it counts as -1 and only
  // its name is written.
  int used = length > 3 ? x25_decode_addresses(p + 3, length - 3, called, calling) : -1;
  if (used > 0 && (called[0] != '\0' || calling[0] != '\0')) xot_line_log(XOT_TRC_PACKET, "%s - %s -> %s", name, calling, called);
  else xot_line_log(XOT_TRC_PACKET, "%s", name);
  if (used < 0) return;
  int pos = 3 + used;
  // x25_trace_facilities returns no more than the octets it was given, so this step cannot move
  // pos past length. What is left behind the facilities is dumped as it stands.
  if (pos < length) pos += x25_trace_facilities(p + pos, length - pos);
  if (pos < length) xot_dump(p + pos, length - pos);
}

}  // namespace

extern "C" {

void xot_set_trace_flags(int flags) { g_flags = flags & 0xFF; }
int xotGetTraceFlags(void) { return g_flags; }
void xot_set_line_writer(void (*writer)(const char *)) { g_writer = writer; }
void x25_trace_reset_counter(void) {
  g_counter = 0;
  // Without this, a buffer broken off in the middle would shift the masking offsets of the next
  // one.
  g_place[0] = g_place[1] = BufferPlace{};
}

void xot_set_message_writer(void (*writer)(const char *, const char *)) { g_messages = writer; }

void xot_message(int sender, const char *name, const char *text) {
  // An installed writer replaces the log entry, it does not add to it; sender then plays no part.
  if (g_messages != nullptr) {
    g_messages(name, text);
    return;
  }
  char who[32];
  std::snprintf(who, sizeof who, "%s%d", sender ? "S_" : "R_", static_cast<int>(::getpid()));
  (void)rpxlog("LINE", name, 2, who, text, 0);
}

void xot_line_log(int bit, const char *fmt, ...) {
  // Tested before the formatting, so a line that is switched off costs next to nothing. A text
  // longer than 4095 characters is cut.
  if ((g_flags & bit) == 0) return;
  char text[4096];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  write_line(text);
}

// Checks no trace bit itself, so the caller decides whether the octets may be written. The heading
// gives the length after the cut to 4095.
void xot_dump(const uint8_t *data, int length) {
  if (data == nullptr || length < 0) return;
  if (length > 4095) length = 4095;
  char buf[64];
  std::snprintf(buf, sizeof buf, "dump  %d  bytes", length);
  std::string text = buf;
  for (int row = 0; row < length; row += 16) {
    std::snprintf(buf, sizeof buf, "\r\n     %04x: ", row);
    text += buf;
    for (int i = 0; i < 16; ++i) {
      if (i == 8) text += ' ';
      if (row + i < length) {
        std::snprintf(buf, sizeof buf, "%02x ", data[row + i]);
        text += buf;
      } else {
        // Blanks fill up a short last row so that its characters stand below those of the rows
        // above.
        text += "   ";
      }
    }
    text += ' ';
    for (int i = 0; i < 16; ++i) {
      if (row + i >= length) {
        text += ' ';
        continue;
      }
      unsigned char c = data[row + i];
      // The test for 0x80 keeps the result for high octets free of the locale, and a percent sign
      // is shown as a dot like the unprintable ones.
      text += (c < 0x80 && (std::isalnum(c) || std::ispunct(c) || c == ' ') && c != '%') ? static_cast<char>(c) : '.';
    }
    // A row adds 79 characters, so a piece has at most 3839 + 79 = 3918 when it is written. The
    // next piece goes on with its own line break.
    if (text.size() > 3839) {
      write_line(text.c_str());
      text.clear();
    }
  }
  if (!text.empty()) write_line(text.c_str());
}

void xot_dump_packet_data(const uint8_t *data, int length) {
  if (g_flags & XOT_TRC_PACKET_DATA) xot_dump(data, length);
}

void xot_dump_oftp_buffer(const uint8_t *data, int length, int direction) {
  if ((g_flags & XOT_TRC_OFTP) == 0) return;
  xot_line_log(XOT_TRC_OFTP, direction == 1 ? "send odette data buffer (length=%d):" : "receive odette data buffer (length=%d):",
               length);
  if (data == nullptr || length < 0) return;
  // Passwords are masked in a copy over the full length, before xot_dump cuts it; the caller's
  // buffer is not changed.
  std::vector<uint8_t> copy(data, data + length);
  lpsecret_mask_command(copy.data(), length);
  xot_dump(copy.data(), length);
}

const char *x25_clear_cause_text(int cause) {
  static const CauseText rows[] = {
      {1, "Number Busy"},           {3, "Invalid Facility Requested"},
      {5, "Network Congestion"},    {9, "Out Of Order"},
      {11, "Access Barred"},        {13, "Not Obtainable"},
      {17, "Remote Procedure Error"}, {19, "Local Procedure Error"},
      {21, "RPOA Out Of Order"},    {25, "Reverse Charging Acceptance Not Subscribed"},
      {33, "Incompatible Destination"}, {41, "Fast Select Acceptance Not Subscribed"},
      {57, "Destination Absent"},
  };
  // Each of the three cause functions has its own buffer, so the text of an unknown cause holds
  // until the next unknown one in the same function.
  static char unknown[16];
  return cause_text(cause, rows, sizeof rows / sizeof rows[0], unknown);
}

const char *x25_reset_cause_text(int cause) {
  static const CauseText rows[] = {{3, "Remote Procedure Error"},
                                   {5, "Local Procedure Error"},
                                   {7, "Network Congestion"},
                                   {17, "Incompatible Destination"}};
  static char unknown[16];
  return cause_text(cause, rows, sizeof rows / sizeof rows[0], unknown);
}

const char *x25_restart_cause_text(int cause) {
  static const CauseText rows[] = {{1, "Local Procedure Error"}, {3, "Network Congestion"}, {7, "Network Operational"}};
  static char unknown[16];
  return cause_text(cause, rows, sizeof rows / sizeof rows[0], unknown);
}

void xot_time_stamp(char *text) {
  long seconds;
  int millis;
  now_parts(&seconds, &millis);
  // The caller's text must have room for 32 characters.
  std::snprintf(text, 32, "%ld:%d ", seconds, millis);
}

int xot_prof_msg(const char *text, int close) {
  if (g_prof == nullptr) {
    char dir[LPENV_VALUE_SIZE] = "";
    // lpenv is asked first and the process's environment only when it gives a code other than 0.
    // With no usable directory the message is dropped and the result is still 0; only a failed
    // open gives 99.
    if (lpenv(LPENV_GETENV, "TEMP", dir) != 0) {
      const char *env = std::getenv("TEMP");
      if (env == nullptr || env[0] == '\0' || std::strlen(env) >= sizeof dir) return 0;
      std::strcpy(dir, env);
    }
    if (dir[0] == '\0') return 0;
    std::string path = std::string(dir) + "/XotProfMsg.log";
    g_prof = std::fopen(path.c_str(), "a");
    if (g_prof == nullptr) return 99;
  }
  long seconds;
  int millis;
  now_parts(&seconds, &millis);
  std::fprintf(g_prof, "%ld:%d   %s\n", seconds, millis, text != nullptr ? text : "");
  // Flushed after every line, so the messages written so far are in the file even if the process
  // ends abnormally.
  std::fflush(g_prof);
  if (close) {
    std::fclose(g_prof);
    g_prof = nullptr;
  }
  return 0;
}

void xot_ring_set_size(int n) { g_ring_size = n > 5000 ? static_cast<size_t>(n) : 5000; }

int xot_ring_open(void) {
  try {
    g_ring.text.assign(g_ring_size + 1, '\0');
  } catch (const std::bad_alloc &) {
    // A failed allocation leaves a closed, empty ring, so the next xot_ring_put tries to open it
    // again.
    g_ring = Ring{};
    return 2101019;
  }
  g_ring.pos = 0;
  g_ring.wrapped = false;
  g_ring.open = true;
  return 0;
}

int xot_ring_put(const char *text) {
  if (text == nullptr) return 2101017;
  if (!g_ring.open) {
    int rc = xot_ring_open();
    if (rc != 0) return rc;
  }
  size_t size = g_ring.text.size() - 1;
  for (const char *c = text; *c != '\0'; ++c) {
    g_ring.text[g_ring.pos++] = *c;
    // In a ring of 5000 the 5000th character brings pos back to 0 and sets wrapped; the next one
    // overwrites the oldest.
    if (g_ring.pos == size) {
      g_ring.pos = 0;
      g_ring.wrapped = true;
    }
  }
  return 0;
}

int xot_ring_write(std::FILE *stream) {
  if (stream == nullptr) return 2101017;
  if (xot_ring_empty()) return 0;
  size_t size = g_ring.text.size() - 1;
  // Oldest part first: after 5003 characters in a ring of 5000, pos is 3, so places 3 to 4999 are
  // written and then 0 to 2.
  if (g_ring.wrapped) std::fwrite(g_ring.text.data() + g_ring.pos, 1, size - g_ring.pos, stream);
  std::fwrite(g_ring.text.data(), 1, g_ring.pos, stream);
  // The content is written once; the next xot_ring_put opens a new ring with the size then set.
  xot_ring_free();
  return 0;
}

void xot_ring_free(void) { g_ring = Ring{}; }

// A pos of 0 alone does not mean empty, as a ring filled exactly to its end stands there too.
int xot_ring_empty(void) { return !g_ring.open || (g_ring.pos == 0 && !g_ring.wrapped) ? 1 : 0; }

int x25_trace_facilities(const uint8_t *field, int remaining) {
  if (remaining < 1) return 0;
  // The first octet counts those behind it, so the field is one longer; a count that runs past the
  // packet is cut to what is there.
  int total = field[0] + 1;
  if (total > remaining) total = remaining;
  int pos = 1;
  while (pos < total) {
    const uint8_t *f = field + pos;
    int left = total - pos;
    // The top two bits of the code give the size: 0x01 has one value and takes 2 octets, 0x42 has
    // two and takes 3. Class 3 carries its own length, so 0xC9 with length 4 takes 6.
    int size = (f[0] >> 6) == 3 ? (left >= 2 ? 2 + f[1] : 2) : 2 + (f[0] >> 6);
    // Ends the decoding at a facility that does not fit, so the values below are read inside the
    // field. The return value still covers the whole field.
    if (size > left) break;
    switch (f[0]) {
      case 0x42: xot_line_log(XOT_TRC_PACKET, "Packet Size:     %02X %02X", f[1], f[2]); break;
      case 0x43: xot_line_log(XOT_TRC_PACKET, "Window Size:     %2d %2d", f[1], f[2]); break;
      case 0x01: xot_line_log(XOT_TRC_PACKET, "Reverse Charging: %d", f[1] & 1); break;
      case 0x02: xot_line_log(XOT_TRC_PACKET, "Throughput:       %02X", f[1]); break;
      default:
        switch (f[0] >> 6) {
          case 0: xot_line_log(XOT_TRC_PACKET, "Unknown facility %02X, value %02X", f[0], f[1]); break;
          case 1: xot_line_log(XOT_TRC_PACKET, "Unknown facility %02X, values %02X, %02X", f[0], f[1], f[2]); break;
          case 2:
            xot_line_log(XOT_TRC_PACKET, "Uunknown facility %02X, values %02X, %02X, %02X", f[0], f[1], f[2], f[3]);
            break;
          default: {
            uint8_t v[4] = {0, 0, 0, 0};
            // Only the first 4 values are shown, and those that the facility does not have appear
            // as 00.
            for (int i = 0; i < 4 && 2 + i < size; ++i) v[i] = f[2 + i];
            xot_line_log(XOT_TRC_PACKET, "Unknown facility %02X, length %d, values %02X, %02X, %02X, %02X", f[0], f[1],
                         v[0], v[1], v[2], v[3]);
          }
        }
    }
    pos += size;
  }
  return total;
}

void x25_trace_packet(const uint8_t *p, int length, int direction) {
  if ((g_flags & (XOT_TRC_PACKET | XOT_TRC_PACKET_DATA)) == 0 || p == nullptr) return;
  ++g_counter;
  const char *dir = direction == 1 ? "send" : "receive";
  char stamp[32];
  xot_time_stamp(stamp);
  xot_line_log(XOT_TRC_PACKET, "---- X.25 packet %d (%s) ---- start (%s)", g_counter, dir, stamp);
  // The channel number has 12 bits: the low four of the first octet and the whole second one, so
  // 0x11 0x02 shows as 102.
  if (length >= 2) xot_line_log(XOT_TRC_PACKET, "LCI %3.3X ", (p[0] & 0x0F) * 256 + p[1]);
  if (length >= 3) {
    int t = p[2];
    // A cause or diagnostic that the packet leaves out counts as 0, which the cause texts give as
    // DTE Originated.
    int c = length > 3 ? p[3] : 0;
    int d = length > 4 ? p[4] : 0;
    switch (t) {
      case 0x0B: trace_call("CALL REQUEST", p, length); break;
      case 0x0F: trace_call("CALL ACCEPTED", p, length); break;
      case 0x13: xot_line_log(XOT_TRC_PACKET, "CLEAR REQUEST - Cause %d (%s) - Diag %d", c, x25_clear_cause_text(c), d); break;
      case 0x17: xot_line_log(XOT_TRC_PACKET, "CLEAR CONFIRMATION"); break;
      case 0x1B: xot_line_log(XOT_TRC_PACKET, "RESET REQUEST - Cause %s - Diag %d", x25_reset_cause_text(c), d); break;
      case 0x1F: xot_line_log(XOT_TRC_PACKET, "RESET CONFIRMATION"); break;
      case 0x23:
        xot_line_log(XOT_TRC_PACKET, "INTERRUPT");
        xot_dump(p + 3, length - 3);
        break;
      case 0x27: xot_line_log(XOT_TRC_PACKET, "INTERRUPT CONFIRMATION"); break;
      case 0xF1: xot_line_log(XOT_TRC_PACKET, "DIAGNOSTIC - Diag %d", c); break;
      case 0xF3:
        xot_line_log(XOT_TRC_PACKET, "REGISTRATION REQUEST");
        xot_dump(p + 3, length - 3);
        break;
      case 0xF7:
        xot_line_log(XOT_TRC_PACKET, "REGISTRATION CONFIRMATION");
        xot_dump(p + 3, length - 3);
        break;
      case 0xFB: xot_line_log(XOT_TRC_PACKET, "RESTART REQUEST - Cause %s - Diag %d", x25_restart_cause_text(c), d); break;
      case 0xFF: xot_line_log(XOT_TRC_PACKET, "RESTART CONFIRMATION"); break;
      default:
        // The whole-octet codes above are all odd and matched first. Of the rest, an even type is
        // DATA, and an odd one is told by its low five bits with the receive number above them:
        // 0x61 is RR with R3.
        if (t & 0x01) {
          const char *name = (t & 0x1F) == 0x01 ? "RR" : (t & 0x1F) == 0x05 ? "RNR" : (t & 0x1F) == 0x09 ? "REJ" : nullptr;
          if (name != nullptr) xot_line_log(XOT_TRC_PACKET, "%s R%d", name, t >> 5);
          else xot_line_log(XOT_TRC_PACKET, "UNKNOWN");
        } else {
          // Type 0x54 shows as R2 S2 MS: the top three bits are the receive number, bit 0x10 is
          // the more mark and the next three bits are the send number.
          xot_line_log(XOT_TRC_PACKET, "DATA R%d S%d %s%s%s%s", t >> 5, (t >> 1) & 7, (p[0] & 0x80) ? "Q" : "",
                       (p[0] & 0x40) ? "D" : "", (t & 0x10) ? "MS" : "", "");
          // Called with either trace bit on, so the place in the buffer moves along even while
          // only the packet lines are written.
          dump_packet_data(p, length, direction);
        }
    }
  }
  xot_line_log(XOT_TRC_PACKET, "---- X.25 packet %d (%s) ---- end", g_counter, dir);
}

}  // extern "C"
