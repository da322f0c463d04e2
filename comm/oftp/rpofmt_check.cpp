// Checkers of received OFTP commands, and the helpers of the user fields.
//
// Every checker first compares the received length with the command's own
// length, so that no field is read beyond what arrived; then it checks the
// letter and the fields in the order of its rules.  A refusal is traced as
// "invalid <name> <bytes>" (SSIDPSWD masked) and logged as ODETT/INV_PDU
// with the command's name, except where a rule says otherwise (CheckESID
// logs nothing, a wrong letter of CheckEFPA gives 99 silently).  The field
// checkers (CheckNumber ... CheckYesNo) trace what they refuse.
//
// Negative answers with a reason other than 00 are recorded as errors: an
// SFNA or EFNA for the current send command (125000 + reason), an ESID for
// the partner station (124000 + reason).
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comm/oftp/rpofmt.h"
#include "comm/oftp/rpofmt_int.h"
#include "core/base/eventlog.h"
#include "core/base/lpdiag.h"
#include "core/base/lpsecret.h"
#include "core/tables/errrec.h"

namespace zyn::oftp {

// Applies the accept-or-refuse rules to commands received from the partner. The Check functions
// join their tests with short-circuit conditions, so a failed length test keeps the later ones
// from touching the buffer. Most refusals go through refused(), which traces the bytes, logs the
// event and returns the 99 that the checker hands back. Reasons in valid negative answers and
// session ends are turned into error numbers and stored by the record_ functions, which the
// builders also use for the answers they send. The last two functions write and read the flag
// field carried in SSIDUSER and SFIDUSER.
void log_inv_pdu(const char *name) { (void)rpxlog("ODETT", "INV_PDU", 1, name, 0); }  // an event only

// A cn of zero or below means there is no command to blame, so nothing is stored. A failed store
// is only traced; the caller's result does not change.
void record_command_error(int32_t cn, int32_t error) {
  if (cn > 0 && rperrSetCommandError(cn, error, 0) != 0)
    LPDIAG(kWord, "o", 1, "rperrSetCommandError (%ld, %ld) failed", static_cast<long>(cn), static_cast<long>(error));
}

void record_station_error(const char *sid, int32_t error) {
  if (sid != nullptr && rperrSetStationError(sid, error, 0) != 0)
    LPDIAG(kWord, "o", 1, "rperrSetStationError (%s, %ld) failed", sid, static_cast<long>(error));
}

void trace_invalid(const char *name, const char *buf, int32_t len, int32_t cmd_len) {
  // Clamps to what both arrived and belongs to the command: 200 bytes received for a 4-byte
  // command show 4, and a negative length shows none.
  const int32_t n = len < 0 ? 0 : (len < cmd_len ? len : cmd_len);
  std::string shown(static_cast<size_t>(n), ' ');
  if (n > 0) {
    // The masking works in place, so it is given a copy; the caller's buffer is const and must
    // keep its bytes. Mask before tracing, or the password would reach the trace.
    std::memcpy(shown.data(), buf, static_cast<size_t>(n));
    lpsecret_mask_ssid(reinterpret_cast<unsigned char *>(shown.data()), n);
  }
  LPDIAG(kWord, "o", 1, "invalid %s %.*s", name, static_cast<int>(n), shown.c_str());
}

}  // namespace zyn::oftp

namespace {

using namespace zyn::oftp;

// A refused command: traced and logged; 99.
int refused(const char *name, const char *buf, int32_t len, int32_t cmd_len) {
  trace_invalid(name, buf, len, cmd_len);
  log_inv_pdu(name);
  return RPOFMT_INVALID;
}

bool digits(const char *p, int n) { return CheckNumber(p, n) == 0; }

// ROZOVORAVORUDA names the partner whose size fields go unchecked.
bool sizes_unchecked(const char *sid) {
  const char *v = std::getenv("ROZOVORAVORUDA");
  // The match must be exact, and a null sid gets the full checks.
  if (v == nullptr || sid == nullptr || std::strcmp(v, sid) != 0) return false;
  LPDIAG(kWord, "o", 3, "found ROZOVORAVORUDA=%s , no check of sfidfsiz sfidrest", v);
  return true;
}

// The fields an SFID and an extended SFID share.
bool sfid_fields(const char *buf, bool check_sizes) {
  // Reads at fixed offsets without a length test, so callers must compare the length first.
  if (buf[0] != 'H' || !digits(buf + sfid::kLrecl, sfid::kLreclLen)) return false;
  if (check_sizes && (!digits(buf + sfid::kFsiz, sfid::kFsizLen) || !digits(buf + sfid::kRest, sfid::kRestLen)))
    return false;
  // strchr also finds the terminating NUL of its string, so a NUL format byte would pass without
  // the second test.
  return std::strchr("FVUT", buf[sfid::kFmt]) != nullptr && buf[sfid::kFmt] != '\0';
}

// Records an SFNA or EFNA reason other than 00 for command cn.
void record_negative_answer(const char *reason, int32_t cn) {
  // Callers have already checked both characters as digits. Reason "03" is stored as 125003.
  const int r = two_digits(reason);
  if (r != 0) record_command_error(cn, RPOFMT_ERR_NEGATIVE_ANSWER + r);
}

}  // namespace

extern "C" int CheckNumber(const char *text, int n) {
  int rc = 0;
  // Runs on after a bad character so that each one gets its own trace line. The unsigned char
  // makes a byte such as 0xE9 print as 233, not as a negative number.
  for (int i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < '0' || c > '9') {
      LPDIAG(kWord, "o", 1, "invalid Number (DEZ)'%d'", c);
      rc = RPOFMT_INVALID;
    }
  }
  return rc;
}

extern "C" int CheckDate(const char *text) {
  // The fields are not NUL-terminated, so each pair is copied out before atoi; otherwise it would
  // read on into the following digits.
  const std::string mm(text + 2, 2), dd(text + 4, 2);
  const int month = std::atoi(mm.c_str()), day = std::atoi(dd.c_str());
  // CheckNumber is needed beside the ranges because atoi accepts signs and blanks: "+1" would
  // otherwise count as month 1.
  bool ok = CheckNumber(text, kDateLen) == 0 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
  if (ok && month == 2 && day > 29) ok = false;
  if (ok && day == 31 && (month == 4 || month == 6 || month == 9 || month == 11)) ok = false;
  if (ok) return 0;
  LPDIAG(kWord, "o", 1, "invalid Date %s %s %d %d", mm.c_str(), dd.c_str(), month, day);
  return RPOFMT_INVALID;
}

extern "C" int CheckTime(const char *text) {
  const std::string hh(text, 2), mi(text + 2, 2), ss(text + 4, 2);
  const int hour = std::atoi(hh.c_str()), minute = std::atoi(mi.c_str()), second = std::atoi(ss.c_str());
  // The upper limits are inclusive, so "246060" passes. No lower limits are needed once all
  // characters are known to be digits.
  if (CheckNumber(text, kTimeLen) == 0 && hour <= 24 && minute <= 60 && second <= 60) return 0;
  LPDIAG(kWord, "o", 1, "invalid Time %s %s %s %d %d %d", hh.c_str(), mi.c_str(), ss.c_str(), hour, minute, second);
  return RPOFMT_INVALID;
}

extern "C" int CheckBufferSize(const char *text) {
  int size = 0;
  for (int i = 0; i < 5; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
      // A non-digit sets -1, which fails the range test below and appears in the trace as the
      // size. "02048" gives 2048, while "00127" is refused.
      size = -1;
      break;
    }
    size = size * 10 + (text[i] - '0');
  }
  if (size >= 128 && size <= 99999) return 0;
  LPDIAG(kWord, "o", 1, "invalid buffersize %d", size);
  return RPOFMT_INVALID;
}

extern "C" int CheckYesNo(char c) {
  if (c == 'Y' || c == 'N') return 0;
  LPDIAG(kWord, "o", 1, "invalid Answer Y/N (DEZ)'%d'", static_cast<unsigned char>(c));
  return RPOFMT_INVALID;
}

extern "C" int CheckSSRM(const char *buf, int32_t len) {
  if (len == RPOFMT_SSRM_LEN && buf[0] == 'I' && std::memcmp(buf + 1, "ODETTE FTP READY ", 17) == 0) return 0;
  return refused("SSRM", buf, len, RPOFMT_SSRM_LEN);
}

extern "C" int CheckSSID(char *buf, int32_t len) {
  if (len != RPOFMT_SSID_LEN) return refused("SSID", buf, len, RPOFMT_SSID_LEN);
  // Changes the caller's buffer even if a later field is refused. It must follow the length test,
  // which guarantees that this byte arrived.
  if (buf[ssid::kUser] == '\0') buf[ssid::kUser] = ' ';
  const char sr = buf[ssid::kSr];
  if (sr != 'B' && sr != 'R' && sr != 'S') {
    LPDIAG(kWord, "o", 1, "invalid SSID(ssidsr) %c", sr);
    return refused("SSID", buf, len, RPOFMT_SSID_LEN);
  }
  // Any digit passes as the level here; MakeSSID settles the final one. It also converts the
  // credit and buffer size without testing them again, so their digit checks must stay.
  const bool ok = buf[0] == 'X' && std::isdigit(static_cast<unsigned char>(buf[ssid::kLev])) &&
                  digits(buf + ssid::kSdeb, ssid::kSdebLen) && CheckBufferSize(buf + ssid::kSdeb) == 0 &&
                  CheckYesNo(buf[ssid::kCmpr]) == 0 && CheckYesNo(buf[ssid::kRest]) == 0 &&
                  CheckYesNo(buf[ssid::kSpec]) == 0 && digits(buf + ssid::kCred, ssid::kCredLen);
  return ok ? 0 : refused("SSID", buf, len, RPOFMT_SSID_LEN);
}

extern "C" int CheckSFID(const char *buf, int32_t len, const char *sid) {
  // The environment is consulted only when the length is right.
  if (len == RPOFMT_SFID_LEN && sfid_fields(buf, !sizes_unchecked(sid))) return 0;
  return refused("SFID", buf, len, RPOFMT_SFID_LEN);
}

extern "C" int CheckXSFID(const char *buf, int32_t len) {
  // There is no sid here, so the size fields are checked for every partner.
  if (len == RPOFMT_XSFID_LEN && sfid_fields(buf, true)) return 0;
  return refused("XSFID", buf, len, RPOFMT_XSFID_LEN);
}

extern "C" int CheckSFPA(const char *buf, int32_t len) {
  if (len == RPOFMT_SFPA_LEN && buf[0] == '2' && digits(buf + 1, kCountLen)) return 0;
  return refused("SFPA", buf, len, RPOFMT_SFPA_LEN);
}

extern "C" int CheckSFNA(const char *buf, int32_t len, int32_t cn) {
  if (len != RPOFMT_SFNA_LEN || buf[0] != '3' || !digits(buf + 1, kReasonLen) || CheckYesNo(buf[3]) != 0)
    return refused("SFNA", buf, len, RPOFMT_SFNA_LEN);
  // Recorded only after the whole command has passed, so a malformed answer leaves no command
  // error.
  record_negative_answer(buf + 1, cn);
  return 0;
}

extern "C" int CheckEFID(const char *buf, int32_t len, const char *sid) {
  // The exemption covers only the counts; length and letter must still be right.
  const bool ok = len == RPOFMT_EFID_LEN && buf[0] == 'T' &&
                  (sizes_unchecked(sid) || (digits(buf + 1, kCountLen) && digits(buf + 1 + kCountLen, kBytesLen)));
  return ok ? 0 : refused("EFID", buf, len, RPOFMT_EFID_LEN);
}

extern "C" int CheckEFPA(const char *buf, int32_t len) {
  // Tested before the length, so a wrong letter stays silent at any length. An empty command, or
  // the right letter with a wrong length, is traced and logged below.
  if (len >= 1 && buf[0] != '4') return RPOFMT_INVALID;
  if (len == RPOFMT_EFPA_LEN && CheckYesNo(buf[1]) == 0) return 0;
  return refused("EFPA", buf, len, RPOFMT_EFPA_LEN);
}

extern "C" int CheckEFNA(const char *buf, int32_t len, int32_t cn) {
  if (len != RPOFMT_EFNA_LEN || buf[0] != '5' || !digits(buf + 1, kReasonLen))
    return refused("EFNA", buf, len, RPOFMT_EFNA_LEN);
  record_negative_answer(buf + 1, cn);
  return 0;
}

extern "C" int CheckESID(const char *buf, int32_t len, const char *sid, int *reason) {
  if (len != RPOFMT_ESID_LEN || buf[0] != 'F') return RPOFMT_INVALID;
  // Compares the digits directly because CheckNumber would trace a refusal. On refusal *reason is
  // left untouched.
  for (int i = 1; i <= kReasonLen; ++i)
    if (buf[i] < '0' || buf[i] > '9') return RPOFMT_INVALID;
  const int r = two_digits(buf + 1);
  if (reason != nullptr) *reason = r;
  // Reason "02" is stored as 124002; "00" stores nothing.
  if (r != 0) record_station_error(sid, RPOFMT_ERR_ESID_RECEIVED + r);
  return 0;
}

namespace {

// The single-letter commands.
int check_letter(const char *buf, int32_t len, char letter, const char *name) {
  if (len == 1 && buf[0] == letter) return 0;
  // An empty command shows a blank, so buf[0] is not read when nothing arrived.
  LPDIAG(kWord, "o", 1, "invalid %s %c", name, len >= 1 ? buf[0] : ' ');
  log_inv_pdu(name);
  return RPOFMT_INVALID;
}

}  // namespace

extern "C" int CheckCD(const char *buf, int32_t len) { return check_letter(buf, len, 'R', "CD"); }

extern "C" int CheckRTR(const char *buf, int32_t len) { return check_letter(buf, len, 'P', "RTR"); }

extern "C" int CheckEERP(const char *buf, int32_t len) {
  if (len == RPOFMT_EERP_LEN && buf[0] == 'E' && CheckDate(buf + eerp::kDate) == 0 &&
      CheckTime(buf + eerp::kTime) == 0)
    return 0;
  return refused("EERP", buf, len, RPOFMT_EERP_LEN);
}

extern "C" void rpofmtRfFlags(char *out, int answer, int xsfid, int compress) {
  if (!xsfid && !compress) {
    std::memset(out, ' ', RPOFMT_USER_LEN);
    return;
  }
  std::memcpy(out, answer ? "RF(" : "RF)", 3);
  // A proposal with both flags is "RF)10800"; an answer with only the extended SFID is "RF(10000".
  const char digit[5] = {xsfid ? '1' : '0', '0', compress ? '8' : '0', '0', '0'};
  std::memcpy(out + 3, digit, sizeof digit);
}

extern "C" int rpofmtRfFlagsRead(const char *field, int answer, int *xsfid, int *compress) {
  *xsfid = 0;
  *compress = 0;
  if (std::memcmp(field, answer ? "RF(" : "RF)", 3) != 0) return 0;
  int value[5];
  // All five digits must be hexadecimal before either flag is set, so a bad one returns 0 with
  // both outputs still 0.
  for (int i = 0; i < 5; ++i) {
    const char c = field[3 + i];
    if (!std::isxdigit(static_cast<unsigned char>(c))) return 0;
    // Letters count in either case. A first digit 'b' is 11, odd, and sets *xsfid; a third digit
    // 'C' is 12, not 8, and leaves *compress 0.
    value[i] = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
  }
  *xsfid = value[0] % 2;
  *compress = value[2] == 8;
  return 1;
}
