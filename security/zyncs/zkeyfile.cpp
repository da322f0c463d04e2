// Text key files: lines of 79 characters (padded with blanks) and a line
// end, a block that describes the key, then the key bytes as "hh:" pairs, 16
// to a line.  Written with "\n"; read with "\n" or "\r\n".
//
// The reader is a hand-written scanner.  A keyword counts only at the start
// of a line (blanks and tabs before it allowed; "Validity:" only in the first
// column) and switches the scanner in every state; the words of a two-word
// keyword may be separated by any run of blanks, tabs and line ends.  In a
// value state the scanner waits, across lines, for the value or a keyword;
// everything else is skipped one character at a time.  Its failures are
// codes: the library never ends the process.
//
// Invariants:
//   1. A key file is made 0600 in its own directory and renamed over the
//      target only when complete: a failed write leaves the old file.
//   2. The reader stores only the fields the file names and never more key
//      bytes than the caller's capacity.
#include "security/zyncs/zkeyfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "security/zyncs/zyncs_int.h"

namespace zyn::cs {
namespace {

constexpr size_t kLineWidth = 79;
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// ---- Writing -----------------------------------------------------------------

// Times are unsigned 32-bit seconds (up to 2106), as certificates give them.
std::string utc_text(int32_t when, bool withMonth) {
  const time_t t = static_cast<uint32_t>(when);
  struct tm tm{};
  if (gmtime_r(&t, &tm) == nullptr) return "";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d %02d:%02d:%02d %04d UTC", tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                tm.tm_year + 1900);
  return withMonth ? std::string(kMonths[tm.tm_mon]) + " " + buf : std::string(buf);
}

const char* month_of(int32_t when) {
  const time_t t = static_cast<uint32_t>(when);
  struct tm tm{};
  return gmtime_r(&t, &tm) != nullptr ? kMonths[tm.tm_mon] : "Jan";
}

// The text of a record field: at most 50 characters, up to its NUL.
std::string field_text(const char* f) { return std::string(f, strnlen(f, CS_KEY_TEXT)); }

// The lines of the file, each padded to 79 characters.
std::string key_file_text(const CsKeyInfo& info, const uint8_t* key, uint32_t n, uint32_t exponent) {
  std::string out;
  auto line = [&out](const std::string& text) {
    std::string l = text.substr(0, kLineWidth);
    l.resize(kLineWidth, ' ');
    out += l;
    out += '\n';
  };
  char buf[128];
  auto fmt = [&buf](const char* f, auto... args) {
    std::snprintf(buf, sizeof buf, f, args...);
    return std::string(buf);
  };
  line(fmt("Info:       Version:        %d  (0x%2.2X)", info.version, info.version));
  line(fmt("            Serial Number:  %d  (0x%2.2X)", info.serialNumber, info.serialNumber));
  line(fmt("            Mode:           %d  (0x%2.2X)", info.mode, info.mode));
  line("            Created At:     " + utc_text(info.created, true));
  line("            Created By:     " + field_text(info.createdBy));
  line("            Owner:          " + field_text(info.owner));
  line(fmt("            KeyPair ID:     %2.2x:%2.2x:%2.2x:%2.2x", info.keyPairId & 0xFF, (info.keyPairId >> 8) & 0xFF,
           (info.keyPairId >> 16) & 0xFF, info.keyPairId >> 24));
  line("");
  line(std::string("Validity:   Not Before:    ") + month_of(info.notBefore) + " " + utc_text(info.notBefore, false));
  line(std::string("            Not After:     ") + month_of(info.notAfter) + " " + utc_text(info.notAfter, false));
  line("");
  line("Subject Key Info:");
  const char* algorithm = info.mode == 1 ? "rsaEncryption" : "unknown";
  const bool isPublic = exponent != 0;
  line(std::string(isPublic ? "            Public Key Algorithm: " : "            Private Key Algorithm: ") + algorithm);
  if (isPublic) line(fmt("            Exponent:       %u (0x%x)", exponent, exponent));
  line("            KeyData:");
  std::string data(20, ' ');
  for (uint32_t i = 0; i < n; ++i) {
    data += fmt("%2.2x:", key[i]);
    const bool full = (i + 1) % 16 == 0;
    if (full && (!isPublic || i + 1 < n)) {
      line(data);
      data.assign(20, ' ');
    }
  }
  line(data);  // the last byte's line, or a blank one
  line("            EndData:");
  return out;
}

std::string directory_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// ---- Reading -----------------------------------------------------------------

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_line_end(char c) { return c == '\n' || c == '\r'; }
bool is_space(char c) { return is_blank(c) || is_line_end(c); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

enum class State { Initial, Version, Serial, Mode, CreatedAt, CreatedBy, Owner, KeyPairId, NotBefore, NotAfter,
                   Exponent, KeyData };

struct Keyword {
  std::vector<std::string_view> words;
  State next;
  bool firstColumn;
};

const Keyword kKeywords[] = {
    {{"Info:", "Version:"}, State::Version, false},
    {{"Serial", "Number:"}, State::Serial, false},
    {{"Mode:"}, State::Mode, false},
    {{"Created", "At:"}, State::CreatedAt, false},
    {{"Created", "By:"}, State::CreatedBy, false},
    {{"Owner:"}, State::Owner, false},
    {{"KeyPair", "ID:"}, State::KeyPairId, false},
    {{"Validity:", "Not", "Before:"}, State::NotBefore, true},
    {{"Not", "After:"}, State::NotAfter, false},
    {{"Exponent:"}, State::Exponent, false},
    {{"KeyData:"}, State::KeyData, false},
    {{"DataEnd:"}, State::Initial, false},
};

class Scanner {
 public:
  Scanner(std::string_view text, CsKeyInfo* info, uint8_t* key, uint32_t cap, uint32_t* exponent)
      : t_(text), info_(info), key_(key), cap_(cap), exponent_(exponent) {}

  void run() {
    while (p_ < t_.size()) {
      if (keyword()) continue;
      if (state_ == State::Initial || !value()) ++p_;
    }
  }
  uint32_t stored() const { return stored_; }

 private:
  // Whether only blanks and tabs stand between the line's start and p.
  bool at_line_start(bool firstColumn) const {
    if (firstColumn) return p_ == 0 || is_line_end(t_[p_ - 1]);
    size_t q = p_;
    while (q > 0 && is_blank(t_[q - 1])) --q;
    return q == 0 || is_line_end(t_[q - 1]);
  }

  bool keyword() {
    if (p_ > 0 && !is_space(t_[p_ - 1])) return false;
    for (const Keyword& k : kKeywords) {
      if (!at_line_start(k.firstColumn)) continue;
      size_t q = p_;
      bool match = true;
      for (size_t w = 0; w < k.words.size() && match; ++w) {
        if (w > 0)
          while (q < t_.size() && is_space(t_[q])) ++q;
        match = t_.substr(q, k.words[w].size()) == k.words[w];
        q += k.words[w].size();
      }
      if (!match) continue;
      p_ = q;
      state_ = k.next;
      if (k.next == State::Exponent) info_->publicFlag = 1;
      return true;
    }
    return false;
  }

  // Takes the value of the state at p: false when none stands there.
  bool value() {
    switch (state_) {
      case State::Version:
      case State::Serial:
      case State::Mode:
      case State::Exponent: {
        unsigned long n = 0;
        if (!number(&n)) return false;
        if (state_ == State::Version) info_->version = static_cast<uint8_t>(n);
        if (state_ == State::Serial) info_->serialNumber = static_cast<uint8_t>(n);
        if (state_ == State::Mode) info_->mode = static_cast<uint8_t>(n);
        if (state_ == State::Exponent && exponent_ != nullptr) *exponent_ = static_cast<uint32_t>(n);
        break;
      }
      case State::CreatedAt:
      case State::NotBefore:
      case State::NotAfter: {
        int32_t when = 0;
        if (!date(&when)) return false;
        (state_ == State::CreatedAt ? info_->created : state_ == State::NotBefore ? info_->notBefore
                                                                                   : info_->notAfter) = when;
        break;
      }
      case State::CreatedBy:
      case State::Owner:
        if (is_space(t_[p_])) return false;
        text(state_ == State::Owner ? info_->owner : info_->createdBy);
        break;
      case State::KeyPairId: {
        uint32_t id = 0;
        if (!key_pair_id(&id)) return false;
        info_->keyPairId = id;
        break;
      }
      case State::KeyData: {
        const int hi = hex_at(p_), lo = hex_at(p_ + 1);
        if (hi < 0 || lo < 0 || p_ + 2 >= t_.size() || t_[p_ + 2] != ':') return false;
        if (key_ != nullptr && stored_ < cap_) key_[stored_++] = static_cast<uint8_t>(hi << 4 | lo);
        p_ += 3;
        return true;  // the key data state stays
      }
      case State::Initial: return false;
    }
    state_ = State::Initial;
    return true;
  }

  int hex_at(size_t q) const { return q < t_.size() ? hex_value(t_[q]) : -1; }

  bool number(unsigned long* out) {
    size_t q = p_;
    unsigned long n = 0;
    if (q >= t_.size() || !is_digit(t_[q])) return false;
    while (q < t_.size() && is_digit(t_[q])) n = n * 10 + static_cast<unsigned long>(t_[q++] - '0');
    while (q < t_.size() && is_space(t_[q])) ++q;
    if (t_.substr(q, 3) != "(0x") return false;
    q += 3;
    if (hex_at(q) < 0) return false;
    while (hex_at(q) >= 0) ++q;
    if (q >= t_.size() || t_[q] != ')') return false;
    p_ = q + 1;
    *out = n;
    return true;
  }

  // "Mon DD HH:MM:SS YYYY ZONE".
  bool date(int32_t* out) {
    static constexpr std::string_view kForm = "aaa 99 99:99:99 9999 a";
    size_t q = p_;
    for (char f : kForm) {
      if (q >= t_.size()) return false;
      const char c = t_[q];
      const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
      if ((f == 'a' && !letter) || (f == '9' && !is_digit(c)) || (f != 'a' && f != '9' && c != f)) return false;
      ++q;
    }
    while (q < t_.size() && ((t_[q] >= 'A' && t_[q] <= 'Z') || (t_[q] >= 'a' && t_[q] <= 'z'))) ++q;
    auto two = [this](size_t at) { return (t_[at] - '0') * 10 + (t_[at + 1] - '0'); };
    struct tm tm{};
    tm.tm_mon = 12;  // a word that names no month: the 13th
    for (int m = 0; m < 12; ++m)
      if (t_.substr(p_, 3) == kMonths[m]) tm.tm_mon = m;
    tm.tm_mday = two(p_ + 4);
    tm.tm_hour = two(p_ + 7);
    tm.tm_min = two(p_ + 10);
    tm.tm_sec = two(p_ + 13);
    tm.tm_year = two(p_ + 16) * 100 + two(p_ + 18) - 1900;
    *out = static_cast<int32_t>(timegm(&tm));
    p_ = q;
    return true;
  }

  void text(char* field) {
    size_t q = p_;
    while (q < t_.size() && !is_line_end(t_[q])) ++q;
    size_t end = q;
    while (end > p_ && is_blank(t_[end - 1])) --end;
    const size_t n = std::min<size_t>(end - p_, CS_KEY_TEXT);
    std::memcpy(field, t_.data() + p_, n);
    field[n] = '\0';
    p_ = q;
  }

  bool key_pair_id(uint32_t* out) {
    uint32_t id = 0;
    size_t q = p_;
    for (int i = 0; i < 4; ++i) {
      const int hi = hex_at(q), lo = hex_at(q + 1);
      if (hi < 0 || lo < 0) return false;
      id |= static_cast<uint32_t>(hi << 4 | lo) << (8 * i);
      q += 2;
      if (i < 3) {
        if (q >= t_.size() || t_[q] != ':') return false;
        ++q;
      }
    }
    *out = id;
    p_ = q;
    return true;
  }

  std::string_view t_;
  size_t p_ = 0;
  State state_ = State::Initial;
  CsKeyInfo* info_;
  uint8_t* key_;
  uint32_t cap_;
  uint32_t* exponent_;
  uint32_t stored_ = 0;
};

}  // namespace
}  // namespace zyn::cs

using namespace zyn::cs;

extern "C" {

CsError createKeyFile(const char* path, const CsKeyInfo* info, const uint8_t* key, uint32_t keyLength,
                      uint32_t exponent) {
  if (path == nullptr || info == nullptr || (key == nullptr && keyLength > 0))
    return io_error(CS_FILE_PUBLIC_KEY | CS_IO_OPEN, EINVAL);
  const std::string text = key_file_text(*info, key, keyLength, exponent);
  std::string stage = directory_of(path) + "/.zynkey.XXXXXX";
  const int fd = mkstemp(stage.data());  // 0600, exclusive, beside the target
  if (fd < 0) return io_error(CS_FILE_PUBLIC_KEY | CS_IO_OPEN, errno);
  CsError rc = ok();
  for (size_t at = 0; at < text.size();) {
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      rc = io_error(CS_FILE_PUBLIC_KEY | CS_IO_WRITE, n < 0 ? errno : ENOSPC);
      break;
    }
    at += static_cast<size_t>(n);
  }
  if (!failed(rc) && ::fsync(fd) != 0) rc = io_error(CS_FILE_PUBLIC_KEY | CS_IO_WRITE, errno);
  if (::close(fd) != 0) rc = io_error(CS_FILE_PUBLIC_KEY | CS_IO_CLOSE, errno);
  if (!failed(rc) && std::rename(stage.c_str(), path) != 0) rc = io_error(CS_FILE_PUBLIC_KEY | CS_IO_OPEN, errno);
  if (failed(rc)) (void)::unlink(stage.c_str());
  return rc;
}

CsError readKeyFile(const char* path, CsKeyInfo* info, uint8_t* key, uint32_t* length, uint32_t* exponent) {
  const uint32_t cap = length != nullptr ? *length : 0;
  if (length != nullptr) *length = 0;
  if (info == nullptr || path == nullptr || (key != nullptr && length == nullptr))
    return make_error(CS_CLASS_SECURITY, CS_SEC_PARAMETER);
  FILE* fp = openStream(path, false);
  if (fp == nullptr) return io_error(CS_FILE_INPUT | CS_IO_OPEN, errno);
  std::string text;
  std::vector<char> buf(16384);
  for (;;) {
    const size_t n = std::fread(buf.data(), 1, buf.size(), fp);
    text.append(buf.data(), n);
    if (n < buf.size()) break;
  }
  if (std::ferror(fp)) {
    const int sys = errno;
    (void)closeStream(fp);
    return io_error(CS_FILE_INPUT | CS_IO_READ, sys);
  }
  if (closeStream(fp) != 0) return io_error(CS_FILE_INPUT | CS_IO_CLOSE, errno);
  Scanner scanner(text, info, key, key != nullptr ? cap : 0, exponent);
  scanner.run();
  if (info->version == 0 || info->notAfter == 0) return make_error(CS_CLASS_SECURITY, CS_SEC_NOT_A_KEY_FILE);
  if (length != nullptr) *length = scanner.stored();
  return ok();
}

CsError readKeyFileInfo(const char* path, CsKeyInfo* info) { return readKeyFile(path, info, nullptr, nullptr, nullptr); }

}  // extern "C"
