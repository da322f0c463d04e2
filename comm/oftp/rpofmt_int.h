// What the command-format files share: the field offsets of each command,
// the trace and log helpers, and the writer that builders fill a command
// with.  Private to comm/oftp/rpofmt*.cpp.
#ifndef ZYN_COMM_OFTP_RPOFMT_INT_H
#define ZYN_COMM_OFTP_RPOFMT_INT_H

#include <cstdint>
#include <cstring>
#include <string>

#include "comm/oftp/rpofmt.h"

namespace zyn::oftp {

// Module word of the traces.
inline constexpr const char *kWord = "zyncom";

// Field offsets and widths (see the table in rpofmt.h).
namespace ssid {
inline constexpr int kLev = 1, kCode = 2, kCodeLen = 25, kPswd = RPOFMT_SSID_PSWD_OFF, kPswdLen = RPOFMT_SSID_PSWD_LEN,
                     kSdeb = 35, kSdebLen = 5, kSr = 40, kCmpr = 41, kRest = 42, kSpec = 43, kCred = 44, kCredLen = 3,
                     kRsv1 = 47, kRsv1Len = 5, kUser = 52, kCr = 60;
}
namespace sfid {
inline constexpr int kDsn = 1, kDsnLen = 26, kRsv = 27, kRsvLen = 9, kDate = 36, kTime = 42, kUser = 48, kDest = 56,
                     kOrig = 81, kIdLen = 25, kFmt = 106, kLrecl = 107, kLreclLen = 5, kFsiz = 112, kFsizLen = 7,
                     kRest = 119, kRestLen = 9, kXUser = 146, kXUserLen = 26;
}
namespace eerp {
inline constexpr int kDsn = 1, kDate = 36, kTime = 42, kUser = 48, kDest = 56, kOrig = 81;
}
inline constexpr int kDateLen = 6, kTimeLen = 6, kCountLen = 9, kBytesLen = 12, kReasonLen = 2;

// Logs ODETT/INV_PDU with the command's name (an event only).
void log_inv_pdu(const char *name);
// The trace "invalid <name> %.*s" of a refused command: at most the
// command's own length of what arrived, SSIDPSWD masked.
void trace_invalid(const char *name, const char *buf, int32_t len, int32_t cmd_len);

// Record an OFTP reason as the error of command cn (none when cn <= 0) or
// of station sid (none when sid is null); a failing record is traced.
void record_command_error(int32_t cn, int32_t error);
void record_station_error(const char *sid, int32_t error);

// The reason in the two digits at p (both checked before).
inline int two_digits(const char *p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

// A command being built: every byte blank first, fields put by offset.
class Writer {
 public:
  Writer(char *out, int32_t len) : out_(out), len_(len) { std::memset(out_, ' ', static_cast<size_t>(len_)); }
  void byte(int off, char c) { out_[off] = c; }
  // A text left-aligned, blank-padded and cut to width.
  void text(int off, int width, const char *value) {
    const size_t n = ::strnlen(value, static_cast<size_t>(width));
    std::memcpy(out_ + off, value, n);
  }
  // Exactly width bytes as they are (an unterminated field).
  void raw(int off, int width, const char *value) { std::memcpy(out_ + off, value, static_cast<size_t>(width)); }
  // A number right-aligned with leading zeros; false (traced with the
  // field's name) when it is negative or needs more than width digits.
  bool number(int off, int width, int64_t value, const char *field);
  char *done() const { return out_; }

 private:
  char *out_;
  int32_t len_;
};

}  // namespace zyn::oftp

#endif
