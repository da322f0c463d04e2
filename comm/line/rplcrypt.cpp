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
// context carries the library's header, whose enc key id the receiver
// checks against the key pair of its own private key.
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
#include <memory>
#include <string>
#include <vector>

#include "comm/line/rpl.h"
#include "core/base/eventlog.h"
#include "core/base/lpdiag.h"
#include "core/base/lpdsn.h"
#include "core/base/rpxdt.h"
#include "core/base/waiting.h"
#include "core/cmd/zyncal.h"
#include "core/tables/errrec.h"
#include "security/zyncs/zbufcrypt.h"
#include "security/zyncs/zkeyfile.h"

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

// A context of the library's buffered seal or restore, released with it.
struct ContextFree {
  void operator()(CsCryptContext *c) const {
    CsError err{};
    (void)doCryptBufferedFinit(c, &err);  // always success
  }
};
using Context = std::unique_ptr<CsCryptContext, ContextFree>;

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
  Context send_ctx, recv_ctx;
  std::string own_key;       // the private key file of the receive context
  bool recv_started = false; // the receive context has opened its first buffer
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

bool is_letter(const char *in, int32_t len, char letter) { return len > 0 && in[0] == letter; }
bool is_data(const char *in, int32_t len) { return is_letter(in, len, 'D'); }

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

// The key file of the partner's entry valid now (public or private: a
// private key falls back to the local station's), which must exist.  0, or
// 99 after the trace of the direction or the log of the missing file.
int key_file(bool on_send, int16_t is_public, std::string *file) {
  char now[20] = "";
  (void)rpxdt(DT_NOW, now);  // an empty date finds no key, which is traced below
  KeyEntry key{};
  const long rc = GetKeyEntryBySid(g.partner.c_str(), now, is_public, &key);
  if (rc != 0) {
    if (on_send)
      LPDIAG(kWord, "T", 1,
             is_public ? "cryp internal cound not find public key for %s ( rc = %ld )"
                       : "cryp internal cound not find private key for %s ( rc = %ld )",
             g.partner.c_str(), rc);
    else
      LPDIAG(kWord, "T", 1, is_public ? "get pub key for %s failed with %ld" : "get priv key for %s failed with %ld",
             g.partner.c_str(), rc);
    return RPL_RC_FAILED;
  }
  if (lpdsn(DSN_EXIST, key.szKeyFile) != 0) {
    (void)rpxlog("SENDER", "DATASET_NOT_EXIST", 1, key.szKeyFile, 0);  // an event; 99 follows
    return RPL_RC_FAILED;
  }
  *file = key.szKeyFile;
  return 0;
}

// Sets up the send (seal) or receive (restore) context from the key list.
// 0, 99 for a missing key entry or file, or the library's error class.
int set_up(bool on_send, Context *ctx, std::string *own_key) {
  std::string pub, priv;
  int rc = key_file(on_send, 1, &pub);
  if (rc == 0) rc = key_file(on_send, 0, &priv);
  if (rc != 0) return rc;
  CsCryptContext *made = nullptr;
  CsError err{};
  const CsError r = doCryptBufferedInit(&made, priv.c_str(), pub.c_str(),
                                        on_send ? CS_BUFFERED_SEAL : CS_BUFFERED_RESTORE, &err);
  if (r.errClass != CS_CLASS_RESULT) {
    LPDIAG(kWord, "T", 1, "doCryptBufferedInit ( priv : >%s< pub : >%s< ) returns %d %d %d ", priv.c_str(),
           pub.c_str(), r.errClass, r.errCode, static_cast<int>(r.sysError));
    return r.errClass;
  }
  ctx->reset(made);
  *own_key = priv;
  return 0;
}

// The context steps of both directions: an SFID without a context of its
// direction sets it up, an ESID releases both.
int contexts(bool on_send, const char *in, int32_t len) {
  Context &ctx = on_send ? g.send_ctx : g.recv_ctx;
  if (is_letter(in, len, 'H') && ctx == nullptr) {
    std::string own;
    const int rc = set_up(on_send, &ctx, &own);
    if (rc == 0 && !on_send) {
      g.own_key = own;
      g.recv_started = false;
    }
    return rc;
  }
  if (is_letter(in, len, 'F')) rplcryptRelease();
  return 0;
}

// One call of the library's buffered seal or restore on the bytes after the
// letter, into out behind its letter: the buffer becomes 'D' + the result.
// 0, or 99 after the trace "<name> <class> (in <n> out <n> )".
using BufferedFn = CsError (*)(CsCryptContext *, const uint8_t *, uint32_t, uint8_t *, uint32_t *, CsError *);
int buffered(BufferedFn fn, const char *name, CsCryptContext *ctx, WorkBuffer *work, const char **buf, int32_t *len) {
  char *out = work->data();
  uint32_t out_len = static_cast<uint32_t>(kCapacity);
  CsError err{};
  const CsError r = fn(ctx, reinterpret_cast<const uint8_t *>(*buf + 1), static_cast<uint32_t>(*len - 1),
                       reinterpret_cast<uint8_t *>(out + 1), &out_len, &err);
  if (r.errClass != CS_CLASS_RESULT) {
    LPDIAG(kWord, "T", 1, "%s %d (in %d out %d )", name, r.errClass, static_cast<int>(*len - 1),
           static_cast<int>(out_len));
    return RPL_RC_FAILED;
  }
  out[0] = 'D';
  *buf = out;
  *len = static_cast<int32_t>(out_len) + 1;
  return 0;
}

// The first sealed buffer of a receive context names the key it was sealed
// for: it must be the own key of the context.  0, or 99 after the trace.
int check_enc_key(const char *sealed, int32_t len) {
  uint32_t header_len = 0;
  CsFileHeaderInfo header{};
  CsKeyInfo own{};
  if (getFileHeaderFromBuffer(reinterpret_cast<const uint8_t *>(sealed), static_cast<uint32_t>(len), &header_len,
                              &header)
          .errClass != CS_CLASS_RESULT)
    return 0;  // the restore reports the header
  if (readKeyFileInfo(g.own_key.c_str(), &own).errClass != CS_CLASS_RESULT) return 0;  // the context read it
  if (header.encKeyId == own.keyPairId) return 0;
  LPDIAG(kWord, "T", 1, "rpl : partner sealed for key %08x, own key is %08x", static_cast<unsigned>(header.encKeyId),
         static_cast<unsigned>(own.keyPairId));
  return RPL_RC_FAILED;
}

// Receive step: 'D' + the bytes restored from the sealed form after the
// letter; the first buffer of a context is first checked for its key.
int restore_data(const char **buf, int32_t *len) {
  if (!g.recv_started && g.recv_ctx != nullptr) {
    g.recv_started = true;
    if (check_enc_key(*buf + 1, *len - 1) != 0) return RPL_RC_FAILED;
  }
  return buffered(doRestoreBuffered, "doRestoreBuffered", g.recv_ctx.get(), &g.restored, buf, len);
}

}  // namespace

extern "C" {

void rplcryptInstall(void) { rplSetOnlineHooks(rplcryptSend, rplcryptReceive); }

void rplcryptSetPartner(const char *sid) { g.partner = sid != nullptr ? sid : ""; }

void rplcryptRelease(void) {
  g.send_ctx.reset();
  g.recv_ctx.reset();
  g.own_key.clear();
  g.recv_started = false;
}

int rplcryptSend(const char *sid, const char *in, int32_t in_len, int32_t, const char **out, int32_t *out_len) {
  int16_t comp = 0, cryp = 0;
  rplGetOnline(&comp, &cryp);
  *out = in;
  *out_len = in_len;
  if (cryp != 0) {
    if (const int rc = contexts(true, in, in_len); rc != 0) return rc;
  }
  if (!is_data(in, in_len)) return 0;
  if (comp != 0) {
    if (const int rc = compress_data(sid, out, out_len); rc != 0) return rc;
  }
  return cryp != 0 ? buffered(doCryptBuffered, "doCryptBuffered", g.send_ctx.get(), &g.sealed, out, out_len) : 0;
}

int rplcryptReceive(const char *sid, const char *in, int32_t in_len, int32_t capacity, const char **out,
                    int32_t *out_len) {
  int16_t comp = 0, cryp = 0;
  rplGetOnline(&comp, &cryp);
  *out = in;
  *out_len = in_len;
  if (cryp != 0) {
    if (const int rc = contexts(false, in, in_len); rc != 0) return rc;
  }
  if (!is_data(in, in_len)) return 0;
  if (cryp != 0) {
    if (const int rc = restore_data(out, out_len); rc != 0) return rc;
  }
  // Without compression the line layer refuses a buffer longer than the
  // caller's as any other.
  return comp != 0 ? uncompress_data(sid, capacity, out, out_len) : 0;
}

}  // extern "C"

namespace zyn::rplcrypt {
void set_zlib_for_test(zlib_fn compress_fn, zlib_fn uncompress_fn, pause_fn pause) {
  g.compress_fn = compress_fn != nullptr ? compress_fn : default_compress;
  g.uncompress_fn = uncompress_fn != nullptr ? uncompress_fn : default_uncompress;
  g.pause = pause != nullptr ? pause : default_pause;
}
int contexts_for_test() { return (g.send_ctx != nullptr ? 1 : 0) | (g.recv_ctx != nullptr ? 2 : 0); }
void reset_for_test() {
  rplcryptRelease();
  g.partner.clear();
  set_zlib_for_test(nullptr, nullptr, nullptr);
}
}  // namespace zyn::rplcrypt
