// Checked conversions between parameter texts and the numbers of table rows,
// and the version text of the system.
//
// Text to number takes the leading decimal number of the text (an optional
// sign, then digits; parsing stops at the first other character; no digits
// give 0) and checks it against the code's range on its full value, so a
// text whose value does not fit the destination is refused instead of
// wrapping into range.  Number to text checks the value, formats it into a
// local buffer, checks the length and only then copies it out.
//
// Uses nothing but the standard library.
#include "core/base/cmdvalue.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr int64_t kSaturate = INT64_C(1) << 40;  // far beyond every 32-bit range

// The leading decimal number of text, saturated far beyond 32 bits.
int64_t leading_number(const char *text) {
  const char *p = text;
  bool neg = false;
  if (*p == '+' || *p == '-') neg = *p++ == '-';
  int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    if (v < kSaturate) v = v * 10 + (*p - '0');
  }
  return neg ? -v : v;
}

bool in_range(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

// Copies a formatted number of at most max_len characters to dst.
int put_text(void *dst, const char *buf, int n, int max_len) {
  if (n < 0 || n > max_len) return CNV_RANGE;
  std::memcpy(dst, buf, static_cast<size_t>(n) + 1);
  return CNV_OK;
}

// The leading number of text into the T at destination when it lies in
// lo..hi: CNV_OK, else CNV_RANGE with nothing stored.
template <class T>
int store_number(const char *text, int64_t lo, int64_t hi, void *destination) {
  const int64_t v = leading_number(text);
  if (!in_range(v, lo, hi)) return CNV_RANGE;
  *static_cast<T *>(destination) = static_cast<T>(v);
  return CNV_OK;
}

char g_version[128];

}  // namespace

extern "C" {

int rpxcnv(int code, void *destination, const void *source) {
  if (code < 1 || code > 12) return CNV_BADCODE;
  if (destination == nullptr || source == nullptr) return CNV_RANGE;
  const char *text = static_cast<const char *>(source);
  char buf[32];
  switch (code) {
    case 1:  // priority 1..100
      return store_number<int16_t>(text, 1, 100, destination);
    case 2:  // -1 or more
      return store_number<int32_t>(text, -1, INT32_MAX, destination);
    case 3:  // flag 0 or 1
      return store_number<int16_t>(text, 0, 1, destination);
    case S_TO_CN: {  // digits only, 0 or more; the empty text gives 0
      int64_t v = 0;
      for (const char *p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return CNV_RANGE;
        v = v * 10 + (*p - '0');
        if (v > INT32_MAX) return CNV_RANGE;
      }
      *static_cast<int32_t *>(destination) = static_cast<int32_t>(v);
      return CNV_OK;
    }
    case 5:  // a 16-bit value
      return store_number<int16_t>(text, INT16_MIN, INT16_MAX, destination);
    case 6:  // any 32-bit value
      return store_number<int32_t>(text, INT32_MIN, INT32_MAX, destination);
    case PRIO_TO_S: {
      int16_t v = *static_cast<const int16_t *>(source);
      if (v < 1 || v > 100) return CNV_RANGE;
      return put_text(destination, buf, std::snprintf(buf, sizeof buf, "%*hd", 3, v), 3);
    }
    case CNT_TO_S:
    case CN_TO_S: {
      int32_t v = *static_cast<const int32_t *>(source);
      if (v < 0) return CNV_RANGE;
      return put_text(destination, buf, std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(v)), 11);
    }
    case FLAG_TO_S: {
      int16_t v = *static_cast<const int16_t *>(source);
      if (v != 0 && v != 1) return CNV_RANGE;
      std::memcpy(destination, v == 1 ? "1" : "0", 2);
      return CNV_OK;
    }
    case I_TO_S: {
      int16_t v = *static_cast<const int16_t *>(source);
      return put_text(destination, buf, std::snprintf(buf, sizeof buf, "%hd", v), 6);
    }
    case L_TO_S: {
      int32_t v = *static_cast<const int32_t *>(source);
      return put_text(destination, buf, std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(v)), 11);
    }
  }
  return CNV_BADCODE;
}

int rpxscn(int32_t *cn, const char *text) { return rpxcnv(S_TO_CN, cn, text); }
int rpxspr(int16_t *priority, const char *text) { return rpxcnv(S_TO_PRIO, priority, text); }
int rpxprs(char *text, const int16_t *priority) { return rpxcnv(PRIO_TO_S, text, priority); }
int rpxcns(char *text, const int32_t *cn) { return rpxcnv(CN_TO_S, text, cn); }

const char *rpx_version_text(void) {
  std::snprintf(g_version, sizeof g_version, "%s%s%s", "Zyntra", "5.07.16",
                " OFTP file-transfer server with its own database");
  return g_version;
}

}  // extern "C"
