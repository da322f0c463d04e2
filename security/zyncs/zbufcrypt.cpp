// Buffers in the security unit: signatures and digests of memory buffers,
// and the buffered seal and open of a transfer.
//
// A buffered context keeps one kit envelope for the whole transfer.  The
// envelope is kept after each Final, so every buffer ends with its own final
// block while the cipher chain runs on from one buffer into the next: the
// buffers must be opened whole and in the order they were sealed.  The first
// sealed buffer carries a processed-file header and a security block without
// signature in front of its data; the first opened buffer is parsed with
// every length checked against the bytes given.
//
// Invariants:
//   1. Nothing is written past the capacity a caller gives: it is checked
//      before the kit runs.
//   2. A context's keys and key password are wiped when it is released.
#include "security/zyncs/zbufcrypt.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "platform/csapi/csapi.h"
#include "security/zyncs/zfilecrypt.h"
#include "security/zyncs/zyncs_int.h"

// The buffered context of one transfer direction.
struct CsCryptContext {
  int started;                 // the first buffer was sealed or opened (or tried)
  int flags;                   // the direction bits of the init flags
  CS_Ctx kit;                  // the envelope
  CsSecBlock block;            // sealed session key, IV, options
  CsSecParams params;          // the algorithm ids in use
  uint8_t password[CS_KEY_PASSWORD];
  CsPrivateKeyRecord priv;
  CsPublicKeyRecord pub;
};

namespace zyn::cs {
namespace {

constexpr const char* kUnit = "CS";

// Offsets in a header of createFileHeader.
constexpr size_t kSignKeyIdAt = 14;
constexpr size_t kEncKeyIdAt = 18;
constexpr size_t kSecurityAt = 24;

CsError missing_context() { return sec_error(CS_SEC_PARAMETER, ENOMEM); }

// The checks every buffered call starts with.
CsError check_call(const CsCryptContext* ctx, const uint8_t* in, uint32_t inLen, const uint8_t* out,
                   const uint32_t* outLen) {
  if (getSecurityMode() != 1) return sec_error(CS_SEC_MODE);
  if (ctx == nullptr) return missing_context();
  if (out == nullptr || outLen == nullptr || (in == nullptr && inLen > 0)) return sec_error(CS_SEC_PARAMETER);
  return ok();
}

// The header and block of a context's first sealed buffer into out (room for
// CS_BUFFERED_FIRST_EXTRA bytes): their length.
uint32_t first_sealed(CsCryptContext& c, uint32_t keyLen, uint8_t* out) {
  const int header = createFileHeader(out, getLibzynCsVersion(), 0, 1, nullptr);
  out[kSecurityAt] = static_cast<uint8_t>(getSecurityMode());
  (void)writeLong(out + kSignKeyIdAt, c.priv.info.keyPairId);  // returns 0
  (void)writeLong(out + kEncKeyIdAt, c.pub.info.keyPairId);
  c.block.sessionKeyLength = static_cast<uint16_t>(keyLen);
  c.block.ivLength = CS_IV_LENGTH;
  c.block.signatureLength = 0;
  c.block.options = c.params;
  return static_cast<uint32_t>(header) + writeSecBlock(&c.block, out + header);
}

// The header and block at the start of a context's first received buffer:
// the kit's envelope opened and *used the bytes they take.
CsError first_opened(CsCryptContext& c, const uint8_t* in, uint32_t inLen, uint32_t* used) {
  uint32_t header = 0;
  CsFileHeaderInfo info{};
  CsError rc = getFileHeaderFromBuffer(in, inLen, &header, &info);
  if (failed(rc)) return rc;
  uint32_t blockLen = 0;
  rc = parseSecBlock(in + header, inLen - header, &c.block, &blockLen);
  if (failed(rc)) return rc;
  c.params = c.block.options;
  traceWeak(c.params);
  rc = checkPadding(c.params.padding);
  if (failed(rc)) return rc;
  if (const int k = CS_OpenInit_E(&c.kit, c.block.sessionKey, c.block.sessionKeyLength, c.block.iv, c.params.mode,
                                  c.params.cipher, c.priv.key, CS_PRIVATE_KEY_BLOB, c.password);
      k != 0)
    return kit_error(k);
  if (const int k = CS_KeepAfterFinal(&c.kit); k != 0) return kit_error(k);
  *used = header + blockLen;
  return ok();
}

// Seeds the kit and reads the key password for a private-key operation.
CsError signing_start(KeyPassword& pw) {
  if (!keyPassword(pw.b)) return sec_error(CS_SEC_INIT);
  CS_RandomCtx rnd{};
  if (const int k = seedKitRandom(&rnd); k != 0) return kit_error(k);
  return ok();
}

// Copies a signature of the kit out.
void hand_out(const uint8_t* sig, uint32_t n, uint8_t* out, uint32_t* outLen) {
  std::memcpy(out, sig, n);
  *outLen = n;
}

}  // namespace
}  // namespace zyn::cs

using namespace zyn::cs;

extern "C" {

CsError bufferEncrypt(const uint8_t*, uint32_t, uint8_t*, uint32_t*, const void*, const void*, CsError* err) {
  return give(getSecurityMode() == 1 ? ok() : sec_error(CS_SEC_MODE), err);
}

CsError bufferDecrypt(const uint8_t*, uint32_t, uint8_t*, uint32_t*, const void*, const void*, CsError* err) {
  return give(getSecurityMode() == 1 ? ok() : sec_error(CS_SEC_MODE), err);
}

CsError signatureBuffer(const uint8_t* data, uint32_t length, uint8_t* sig, uint32_t* sigLen,
                        const CsPrivateKeyRecord* priv) {
  if (sigLen != nullptr) *sigLen = 0;
  if (sig == nullptr || sigLen == nullptr || priv == nullptr || (data == nullptr && length > 0))
    return sec_error(CS_SEC_PARAMETER);
  KeyPassword pw;
  CsError rc = signing_start(pw);
  if (failed(rc)) return rc;
  const CsSecParams p = getSecurityParams();
  traceWeak(p);
  if (secLevel() > 3) traceAlgorithms(p);
  CS_Ctx ctx{};
  int k = CS_SignInit(&ctx, p.hash, p.signature);
  if (k == 0 && length > 0) k = CS_SignUpdate(&ctx, data, length);
  uint8_t out[CS_MAX_SIGNATURE];
  uint32_t n = 0;
  if (k == 0) k = CS_SignFinal_E(&ctx, out, &n, priv->key, CS_PRIVATE_KEY_BLOB, pw.b);
  CS_ReleaseCtx(&ctx);
  if (k != 0) return kit_error(k);
  hand_out(out, n, sig, sigLen);
  return ok();
}

CsError verifySignaturBuffer(const uint8_t* data, uint32_t length, const uint8_t* sig, uint32_t sigLen,
                             const CsPublicKeyRecord* pub) {
  if (getSecurityMode() != 1) return sec_error(CS_SEC_MODE);
  if (pub == nullptr || (data == nullptr && length > 0) || (sig == nullptr && sigLen > 0))
    return sec_error(CS_SEC_PARAMETER);
  const CsSecParams p = getSecurityParams();
  CS_Ctx ctx{};
  int k = CS_VerifyInit(&ctx, p.hash, p.signature);
  if (k == 0 && length > 0) k = CS_VerifyUpdate(&ctx, data, length);
  static const uint8_t kNone = 0;
  if (k == 0) k = CS_VerifyFinal(&ctx, sig != nullptr ? sig : &kNone, sigLen, pub->key, CS_PUBLIC_KEY_BLOB);
  CS_ReleaseCtx(&ctx);
  return k == 0 ? ok() : kit_error(k);
}

CsError digestSHA1Buffer(const uint8_t* data, uint32_t length, uint8_t* digest, uint32_t* digestLen) {
  if (digest == nullptr || digestLen == nullptr || (data == nullptr && length > 0))
    return sec_error(CS_SEC_PARAMETER);
  const int k = CS_DigestBlock(digest, digestLen, data, length, CS_HASH_SHA1);
  return k == 0 ? ok() : kit_error(k);
}

CsError signaturePKCS1Buffer(const uint8_t* data, uint32_t length, uint8_t* sig, uint32_t* sigLen,
                             const CsPrivateKeyRecord* priv) {
  if (sigLen != nullptr) *sigLen = 0;
  if (sig == nullptr || sigLen == nullptr || priv == nullptr || data == nullptr) return sec_error(CS_SEC_PARAMETER);
  KeyPassword pw;
  if (!keyPassword(pw.b)) return sec_error(CS_SEC_INIT);
  uint8_t out[CS_MAX_SIGNATURE];
  uint32_t n = 0;
  const int k = CS_RSASign_E(out, &n, data, length, priv->key, CS_PRIVATE_KEY_BLOB, pw.b);
  if (k != 0) return kit_error(k);
  hand_out(out, n, sig, sigLen);
  return ok();
}

CsError doCryptBufferedInit(CsCryptContext** ctx, const char* privPath, const char* pubPath, int flags,
                            CsError* err) {
  if (ctx == nullptr) return give(sec_error(CS_SEC_PARAMETER), err);
  *ctx = nullptr;
  if (getSecurityMode() != 1) return give(sec_error(CS_SEC_MODE), err);
  std::unique_ptr<CsCryptContext> c(new (std::nothrow) CsCryptContext{});
  if (c == nullptr) return give(make_error(CS_CLASS_CSAPI, CS_E_MEMORY, ENOMEM), err);
  struct Wipe {
    CsCryptContext* c;
    ~Wipe() {
      if (c != nullptr) wipeBytes(c, sizeof *c);
    }
  } wipe{c.get()};
  CsError rc = initSecurity();
  if (!failed(rc)) rc = readPrivateKeyFile(privPath, &c->priv, nullptr);
  if (!failed(rc)) rc = readPublicKeyFile(pubPath, &c->pub, nullptr);
  if (failed(rc)) return give(rc, err);
  if (!keyPassword(c->password)) return give(sec_error(CS_SEC_INIT), err);
  c->flags = flags & 3;
  if (c->flags == 0) {
    if (secLevel() > 0) (void)printDiag(kUnit, "init error");
    return give(sec_error(CS_SEC_INIT), err);
  }
  wipe.c = nullptr;
  *ctx = c.release();
  return give(ok(), err);
}

CsError doCryptBuffered(CsCryptContext* ctx, const uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t* outLen,
                        CsError* err) {
  CsError rc = check_call(ctx, in, inLen, out, outLen);
  if (failed(rc)) return give(rc, err);
  const uint64_t room = *outLen;
  *outLen = 0;
  CsCryptContext& c = *ctx;
  uint32_t pos = 0;
  if (c.started == 0) {
    if (room < uint64_t{inLen} + CS_BUFFERED_FINAL_EXTRA + CS_BUFFERED_FIRST_EXTRA)
      return give(sec_error(CS_SEC_PARAMETER), err);
    c.params = getSecurityParams();
    traceWeak(c.params);
    rc = checkPadding(c.params.padding);
    if (failed(rc)) return give(rc, err);
    uint32_t keyLen = 0;
    const uint8_t* pubs[] = {c.pub.key};
    int k = CS_SealInit(&c.kit, c.block.sessionKey, &keyLen, c.block.iv, c.params.mode, c.params.cipher, 1, pubs,
                        CS_PUBLIC_KEY_BLOB);
    if (k == 0) k = CS_KeepAfterFinal(&c.kit);
    if (k != 0) {
      CS_ReleaseCtx(&c.kit);
      return give(kit_error(k), err);
    }
    pos = first_sealed(c, keyLen, out);
    c.started = 1;
  } else if (room < uint64_t{inLen} + CS_BUFFERED_FINAL_EXTRA) {
    return give(sec_error(CS_SEC_PARAMETER), err);
  }
  uint32_t n = 0, tail = 0;
  int k = CS_SealUpdate(&c.kit, out + pos, &n, in, inLen);
  if (k == 0) k = CS_SealFinal(&c.kit, out + pos + n, &tail);
  if (k != 0) return give(kit_error(k), err);
  *outLen = pos + n + tail;
  return give(ok(), err);
}

CsError doRestoreBuffered(CsCryptContext* ctx, const uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t* outLen,
                          CsError* err) {
  CsError rc = check_call(ctx, in, inLen, out, outLen);
  if (failed(rc)) return give(rc, err);
  const uint32_t room = *outLen;
  *outLen = 0;
  CsCryptContext& c = *ctx;
  uint32_t pos = 0;
  if (c.started == 0) {
    c.started = 1;
    rc = first_opened(c, in, inLen, &pos);
    if (failed(rc)) {
      CS_ReleaseCtx(&c.kit);
      return give(rc, err);
    }
  }
  const uint32_t data = inLen - pos;
  if (room < data) return give(sec_error(CS_SEC_PARAMETER), err);
  uint32_t n = 0, tail = 0;
  int k = CS_OpenUpdate(&c.kit, out, &n, in + pos, data);
  if (k == 0) k = CS_OpenFinal(&c.kit, out + n, &tail);
  if (k != 0) return give(kit_error(k), err);
  *outLen = n + tail;
  return give(ok(), err);
}

CsError doCryptBufferedFinit(CsCryptContext* ctx, CsError* err) {
  if (ctx != nullptr) {
    CS_ReleaseCtx(&ctx->kit);
    wipeBytes(ctx, sizeof *ctx);
    std::unique_ptr<CsCryptContext> gone(ctx);
  }
  return give(ok(), err);
}

}  // extern "C"
