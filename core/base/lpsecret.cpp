// The rule that names a password: a name holding PSW or PASSWORD, compared
// without regard to case.  The command-text masker, the environment listing,
// the SQL trace and journal and the table files' modes all ask it, so that a
// value hidden in one place is hidden in every other.  The masker of the
// OFTP commands' password fields (SSIDPSWD, SFIDPSWD) serves the protocol
// trace and the line layer's logs and dumps; it masks a command given whole
// or piece by piece, so that a command that arrived in several pieces shows
// the same as one that arrived at once.
#include "core/base/lpsecret.h"

#include <cstring>

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool holds(const char *name, size_t len, const char *part) {
  const size_t n = std::strlen(part);
  for (size_t i = 0; i + n <= len; ++i) {
    size_t k = 0;
    while (k < n && upper(name[i + k]) == part[k]) ++k;
    if (k == n) return true;
  }
  return false;
}

// The password field of the command of this letter: true with its offset
// and size, false for a command without one.
bool password_field(int letter, long *offset, long *size) {
  if (letter == 'X') {
    *offset = LPSECRET_SSID_PSWD_OFFSET;
    *size = LPSECRET_SSID_PSWD_LEN;
    return true;
  }
  if (letter == 'H') {
    *offset = LPSECRET_SFID_PSWD_OFFSET;
    *size = LPSECRET_SFID_PSWD_LEN;
    return true;
  }
  return false;
}

}  // namespace

extern "C" {

int lpsecret_name(const char *name, size_t len) {
  if (name == nullptr) return 0;
  return holds(name, len, "PSW") || holds(name, len, "PASSWORD") ? 1 : 0;
}

int lpsecret_name_z(const char *name) { return name != nullptr ? lpsecret_name(name, std::strlen(name)) : 0; }

void lpsecret_mask_piece(int letter, long offset, unsigned char *bytes, long length) {
  if (bytes == nullptr || length <= 0 || offset < 0) return;
  long field = 0, size = 0;
  if (!password_field(offset == 0 ? bytes[0] : letter, &field, &size)) return;
  // The part of [field, field + size) that lies in [offset, offset + length).
  const long from = field > offset ? field : offset;
  const long to = field + size < offset + length ? field + size : offset + length;
  if (from < to) std::memset(bytes + (from - offset), '*', static_cast<size_t>(to - from));
}

void lpsecret_mask_command(unsigned char *bytes, long length) {
  if (bytes != nullptr && length > 0) lpsecret_mask_piece(bytes[0], 0, bytes, length);
}

void lpsecret_mask_ssid(unsigned char *bytes, long length) { lpsecret_mask_command(bytes, length); }

}  // extern "C"
