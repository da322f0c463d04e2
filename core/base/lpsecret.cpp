// The rule that names a password: a name holding PSW or PASSWORD, compared
// without regard to case.  The command-text masker, the environment listing,
// the SQL trace and journal and the table files' modes all ask it, so that a
// value hidden in one place is hidden in every other.  The SSID password
// masker serves the protocol trace and the line layer's logs and dumps.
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

}  // namespace

extern "C" {

int lpsecret_name(const char *name, size_t len) {
  if (name == nullptr) return 0;
  return holds(name, len, "PSW") || holds(name, len, "PASSWORD") ? 1 : 0;
}

int lpsecret_name_z(const char *name) { return name != nullptr ? lpsecret_name(name, std::strlen(name)) : 0; }

void lpsecret_mask_ssid(unsigned char *bytes, long length) {
  if (bytes == nullptr || length <= LPSECRET_SSID_PSWD_OFFSET || bytes[0] != 'X') return;
  const long end = length < LPSECRET_SSID_PSWD_OFFSET + LPSECRET_SSID_PSWD_LEN
                       ? length
                       : LPSECRET_SSID_PSWD_OFFSET + LPSECRET_SSID_PSWD_LEN;
  std::memset(bytes + LPSECRET_SSID_PSWD_OFFSET, '*', static_cast<size_t>(end - LPSECRET_SSID_PSWD_OFFSET));
}

}  // extern "C"
