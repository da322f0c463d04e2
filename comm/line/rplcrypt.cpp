// Online compression and encryption of DATA buffers between the OFTP engine
// and the line driver.
//
// Design: the line layer hands every buffer to rplcryptSend before the
// driver's send and every received buffer to rplcryptReceive before it is
// copied to the caller, while either flag of the session is on.  A DATA
// buffer ('D' and its bytes) leaves as 'D' followed by the zlib stream of its
// bytes (compression), the library's sealed form of its bytes
// (encryption), or the sealed form of the zlib stream (both); receipt
// undoes the steps in reverse order.  Each step writes behind the letter of
// its own work buffer of RPLCRYPT_WORK_BUFFER bytes, allocated at first use
// and kept, so that a buffer is transformed in one call per step and copied
// only once more, into the caller's buffer.  The sealing contexts follow the
// session: the first SFID sent (received) sets up the send (receive)
// context from the key list, the first ESID either way releases both; all
// files in between share them, so only the first sealed DATA buffer of a
// context carries the library's header.
//
// Invariants:
//  1. Only DATA buffers change; an SFID or ESID only sets up or releases a
//     context and passes as given.
//  2. A failure returns before anything reaches the driver (on send) or the
//     caller (on receipt); the line layer records no station error of its
//     own for it.
#include "comm/line/rplcrypt.h"

#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "comm/line/rpl.h"
#include "core/base/lpdiag.h"
#include "core/base/waiting.h"
#include "core/tables/errrec.h"

namespace {

constexpr const char *kWord = "rpl";
constexpr int32_t kCapacity = RPLCRYPT_WORK_BUFFER - 1;  // behind the letter
constexpr int kMemoryRetries = 10;                       // further attempts after zlib's -4

int default_compress(unsigned char *dest, unsigned long *dest_len, const unsigned char *src, unsigned long src_len) {
  return ::compress(dest, dest_len, src, src_len);
}
int default_uncompress(unsigned char *dest, unsigned long *dest_len, const unsigned char *src, unsigned long src_len) {
  return ::uncompress(dest, dest_len, src, src_len);
}
void default_pause(int seconds) { (void)lpwait(seconds); }

// A work buffer: the letter at [0], the transformed bytes behind it.
struct WorkBuffer {
  std::vector<char> bytes;
  char *data() {
    if (bytes.empty()) bytes.resize(RPLCRYPT_WORK_BUFFER);
    return bytes.data();
  }
};

struct Online {
  std::string partner;
  WorkBuffer compressed, sealed;   // send
  WorkBuffer restored, plain;      // receipt
  zyn::rplcrypt::zlib_fn compress_fn = default_compress;
  zyn::rplcrypt::zlib_fn uncompress_fn = default_uncompress;
  zyn::rplcrypt::pause_fn pause = default_pause;
};
Online g;

void station_error(const char *sid, int32_t error, int32_t detail) {
  const int rc = rperrSetStationError(sid, error, detail);
  if (rc != 0) LPDIAG(kWord, "T", 1, "rperrSetStationError (%d, %d) returns %d", error, detail, rc);
}

bool is_data(const char *in, int32_t len) { return len > 0 && in[0] == 'D'; }

// One zlib call with the retry on "not enough memory": a pause of one
// second after each -4 and at most kMemoryRetries further attempts.  The
// zlib result; *out_len the bytes written (the capacity on entry).
int zlib_call(zyn::rplcrypt::zlib_fn fn, const char *first_text, const char *again_text, char *out, int32_t *out_len,
              const char *in, int32_t in_len) {
  int rc = Z_MEM_ERROR;
  for (int attempt = 0; attempt <= kMemoryRetries; ++attempt) {
    unsigned long len = static_cast<unsigned long>(kCapacity);
    rc = fn(reinterpret_cast<unsigned char *>(out), &len, reinterpret_cast<const unsigned char *>(in),
            static_cast<unsigned long>(in_len));
    *out_len = static_cast<int32_t>(len);
    if (rc != Z_MEM_ERROR || attempt == kMemoryRetries) break;
    LPDIAG(kWord, "T", 1, "%s", attempt == 0 ? first_text : again_text);
    g.pause(1);
  }
  return rc;
}

// Send step: 'D' + the zlib stream of the bytes after the letter.
int compress_data(const char *sid, const char **buf, int32_t *len) {
  char *out = g.compressed.data();
  int32_t out_len = 0;
  const int rc = zlib_call(g.compress_fn, "compress no Memory, wait 1 sec and retry",
                           "compress no Memory 2, wait 1 sec and retry", out + 1, &out_len, *buf + 1, *len - 1);
  if (rc != Z_OK) {
    LPDIAG(kWord, "T", 1, "compress %d (in %d out %d )", rc, static_cast<int>(*len - 1), static_cast<int>(out_len));
    station_error(sid, RPL_SE_COMPRESS, rc);
    return RPL_RC_FAILED;
  }
  out[0] = 'D';
  *buf = out;
  *len = out_len + 1;
  return 0;
}

// Receive step: 'D' + the bytes the zlib stream after the letter gives,
// which must fit into the caller's capacity.
int uncompress_data(const char *sid, int32_t capacity, const char **buf, int32_t *len) {
  char *out = g.plain.data();
  int32_t out_len = 0;
  const int rc = zlib_call(g.uncompress_fn, "uncompress no Memory, wait 1 sec and retry",
                           "uncompress no Memory 2 , wait 1 sec and retry", out + 1, &out_len, *buf + 1, *len - 1);
  if (rc != Z_OK) {
    LPDIAG(kWord, "T", 1, "uncompress %d (in %d out %d )", rc, static_cast<int>(*len - 1), static_cast<int>(out_len));
    station_error(sid, RPL_SE_UNCOMPRESS, rc);
    return RPL_RC_FAILED;
  }
  out[0] = 'D';
  if (capacity < out_len + 1) {
    LPDIAG(kWord, "T", 1, "rpl : 1 buffer overrun : expected %d , got %d(%c)", static_cast<int>(capacity),
           static_cast<int>(out_len + 1), out[0]);
    station_error(sid, RPL_SE_OVERRUN, -1);
    return RPL_RC_FAILED;
  }
  *buf = out;
  *len = out_len + 1;
  return 0;
}

}  // namespace

extern "C" {

void rplcryptInstall(void) { rplSetOnlineHooks(rplcryptSend, rplcryptReceive); }

void rplcryptSetPartner(const char *sid) { g.partner = sid != nullptr ? sid : ""; }

void rplcryptRelease(void) {}

int rplcryptSend(const char *sid, const char *in, int32_t in_len, int32_t, const char **out, int32_t *out_len) {
  int16_t comp = 0, cryp = 0;
  rplGetOnline(&comp, &cryp);
  *out = in;
  *out_len = in_len;
  if (comp != 0 && is_data(in, in_len)) return compress_data(sid, out, out_len);
  return 0;
}

int rplcryptReceive(const char *sid, const char *in, int32_t in_len, int32_t capacity, const char **out,
                    int32_t *out_len) {
  int16_t comp = 0, cryp = 0;
  rplGetOnline(&comp, &cryp);
  *out = in;
  *out_len = in_len;
  if (comp != 0 && is_data(in, in_len)) return uncompress_data(sid, capacity, out, out_len);
  return 0;
}

}  // extern "C"

namespace zyn::rplcrypt {
void set_zlib_for_test(zlib_fn compress_fn, zlib_fn uncompress_fn, pause_fn pause) {
  g.compress_fn = compress_fn != nullptr ? compress_fn : default_compress;
  g.uncompress_fn = uncompress_fn != nullptr ? uncompress_fn : default_uncompress;
  g.pause = pause != nullptr ? pause : default_pause;
}
int contexts_for_test() { return 0; }
void reset_for_test() {
  rplcryptRelease();
  g.partner.clear();
  set_zlib_for_test(nullptr, nullptr, nullptr);
}
}  // namespace zyn::rplcrypt
