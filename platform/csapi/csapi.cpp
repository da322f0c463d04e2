// The CSAPI kit over OpenSSL 3 libcrypto (default and legacy providers, the
// latter for single DES) and libgcrypt for IDEA, which Debian's OpenSSL
// lacks.
//
// Private blob (552 bytes): version 1, a 16-byte salt, a 12-byte nonce, the
// AES-256-GCM encryption of p and q (128 bytes each, big-endian) and the
// public exponent (4 bytes), its 16-byte tag, zeros.  The blob key is
// PBKDF2-HMAC-SHA256 of the 24-byte key password over the salt, 200,000
// rounds.  A wrong password or any damage fails the tag: CS_E_PRIVATE_KEY.
//
// Envelopes: the block ciphers run unpadded under one layer of our own that
// adds and removes the PKCS padding in ECB and CBC, so that both libraries
// behave alike.  An envelope kept after its Final (CS_KeepAfterFinal) ends
// one buffer per Final: the block cipher stream stays, so the next buffer
// goes on from the chain where the last one ended.
//
// Invariants:
//   1. The private key leaves a blob only inside a call and is wiped after.
//   2. Every library object belongs to an RAII holder; a context's state is
//      released by its Final call or by CS_ReleaseCtx.
#include "platform/csapi/csapi.h"

#include <gcrypt.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <sys/random.h>

#include <cstring>
#include <initializer_list>
#include <utility>
#include <memory>
#include <vector>

namespace {

// Signs and verifies data, and seals and opens envelopes, with RSA keys kept in fixed-size blobs.
// An Init call builds an Impl and hangs it on the caller's CS_Ctx, Update calls feed it, and the
// matching Final yields the result. The Impl records which operation it serves, so a call meant
// for another kind is refused with CS_E_CONTEXT. Private-key work unlocks the blob with the
// password, rebuilds the full RSA key and drops it before returning. Key generation stands apart:
// it needs a CS_RandomCtx that CS_RandomUpdate has marked as seeded. The crypto providers are
// shared by the whole process and load on first use.
constexpr size_t kModulusField = 256;
// Half the modulus field: the primes of a 2048-bit key, the longest that CS_RSAKeyGen_E accepts,
// have 1024 bits, which is 128 bytes.
constexpr size_t kPrimeField = 128;
constexpr size_t kSalt = 16;
constexpr size_t kNonce = 12;
constexpr size_t kTag = 16;
// 128 + 128 + 4 = 260 bytes. Inside a blob this body starts at 1 + 16 + 12 = 29, so the tag lies
// at 289 to 304 and zeros follow.
constexpr size_t kSecret = 2 * kPrimeField + 4;
constexpr int kRounds = 200000;
constexpr uint8_t kBlobVersion = 1;

// The providers and fetched algorithms of the process, released at its end.
struct Providers {
  // Loaded by name because loading any provider explicitly, as the next member does, stops OpenSSL
  // from loading the default one by itself.
  OSSL_PROVIDER* base = OSSL_PROVIDER_load(nullptr, "default");
  OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
  // Members are initialized in the order they are declared, so this fetch must stay below both
  // providers. If it yields null, digest_of returns null and callers get CS_E_DIGEST_ALG.
  EVP_MD* rmd160 = EVP_MD_fetch(nullptr, "RIPEMD160", nullptr);
  Providers() {
    (void)gcry_check_version(nullptr);
    (void)gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  }
  // The fetched digest goes before the providers, since its implementation lives in one of them.
  ~Providers() {
    EVP_MD_free(rmd160);
    if (legacy != nullptr) (void)OSSL_PROVIDER_unload(legacy);
    if (base != nullptr) (void)OSSL_PROVIDER_unload(base);
  }
};

// The static is built once, on the first call, and C++ makes that safe across threads. Entry
// points that fetch algorithms call this first; a new one that needs DES or RIPEMD-160 must do the
// same.
Providers& load_providers() {
  static Providers p;
  return p;
}

// Owners of the libraries' objects: F frees one.
template <auto F>
struct Free {
  // The deleter has no state, so the smart pointers below stay as small as raw ones. unique_ptr
  // does not call it for null.
  template <typename T>
  void operator()(T* p) const {
    F(p);
  }
};
using Pkey = std::unique_ptr<EVP_PKEY, Free<EVP_PKEY_free>>;
using Pctx = std::unique_ptr<EVP_PKEY_CTX, Free<EVP_PKEY_CTX_free>>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, Free<EVP_MD_CTX_free>>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, Free<EVP_CIPHER_CTX_free>>;
using Bn = std::unique_ptr<BIGNUM, Free<BN_clear_free>>;
using BnCtx = std::unique_ptr<BN_CTX, Free<BN_CTX_free>>;
using ParamBld = std::unique_ptr<OSSL_PARAM_BLD, Free<OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Free<OSSL_PARAM_free>>;

// Bytes wiped when they go.
struct Secret {
  // Sized once by the constructor and not resized in this code. Growing it could move the bytes
  // and leave an old copy in freed memory that the destructor does not reach.
  std::vector<uint8_t> b;
  explicit Secret(size_t n) : b(n, 0) {}
  ~Secret() { OPENSSL_cleanse(b.data(), b.size()); }
  uint8_t* data() { return b.data(); }
};

// The pointer returned is borrowed: the caller must not free it. Null stands for an unknown id or
// for a RIPEMD-160 that could not be fetched.
const EVP_MD* digest_of(int hashId) {
  switch (hashId) {
    case CS_HASH_MD5: return EVP_md5();
    case CS_HASH_SHA1: return EVP_sha1();
    case CS_HASH_RMD160: return load_providers().rmd160;
    default: return nullptr;
  }
}

// Reads big-endian. The holder uses BN_clear_free, so primes and the private exponent are wiped
// when they are freed.
Bn bn_of(const uint8_t* p, size_t n) { return Bn(BN_bin2bn(p, static_cast<int>(n), nullptr)); }

// Pads on the left with zeros to the full width and fails if the number does not fit. The exponent
// 65537 in 4 bytes becomes 00 01 00 01.
bool put_bn(const BIGNUM* v, uint8_t* field, size_t width) { return BN_bn2binpad(v, field, static_cast<int>(width)) >= 0; }

// ---- Keys ----------------------------------------------------------------------

// An RSA key of the named numbers, or null.
Pkey rsa_key(std::initializer_list<std::pair<const char*, const BIGNUM*>> numbers, int selection) {
  // The builder only refers to the numbers pushed into it until OSSL_PARAM_BLD_to_param copies
  // them, so the caller's BIGNUMs must live until then. They do, as the callers hold them in Bn
  // locals.
  ParamBld bld(OSSL_PARAM_BLD_new());
  if (!bld) return nullptr;
  for (const auto& [name, value] : numbers)
    if (!OSSL_PARAM_BLD_push_BN(bld.get(), name, value)) return nullptr;
  Params params(OSSL_PARAM_BLD_to_param(bld.get()));
  Pctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      EVP_PKEY_fromdata(ctx.get(), &key, selection, params.get()) <= 0)
    return nullptr;
  return Pkey(key);
}

// The RSA key of a public blob, or null.
Pkey public_key(const uint8_t* pub, uint32_t len) {
  // The two length bytes and the two 256-byte fields read below make 514 bytes; the length check
  // stands in front of these reads.
  if (pub == nullptr || len < CS_PUBLIC_BLOB) return nullptr;
  // The modulus length is big-endian: 04 00 means 1024 bits. The modulus itself may not be longer
  // than this says, which the check below enforces together with an odd modulus and an odd
  // exponent.
  const unsigned bits = static_cast<unsigned>(pub[0]) << 8 | pub[1];
  if (bits < 512 || bits > 2048) return nullptr;
  Bn n = bn_of(pub + 2, kModulusField), e = bn_of(pub + 2 + kModulusField, kModulusField);
  if (!n || !e || BN_is_zero(e.get()) || !BN_is_odd(n.get()) || !BN_is_odd(e.get()) ||
      static_cast<unsigned>(BN_num_bits(n.get())) > bits)
    return nullptr;
  return rsa_key({{OSSL_PKEY_PARAM_RSA_N, n.get()}, {OSSL_PKEY_PARAM_RSA_E, e.get()}}, EVP_PKEY_PUBLIC_KEY);
}

// The password is a field of CS_KEY_PASSWORD bytes, not a terminated string: zero bytes in it
// count, and the caller must supply the full length. The 32 bytes derived are the AES-256 key.
bool blob_key(const uint8_t* salt, const uint8_t* password, uint8_t* key) {
  return PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password), CS_KEY_PASSWORD, salt, kSalt, kRounds,
                           EVP_sha256(), 32, key) == 1;
}

// AES-256-GCM of n bytes under key and nonce; tag out (encrypt) or checked
// (decrypt).
bool gcm(bool encrypt, const uint8_t* key, const uint8_t* nonce, const uint8_t* in, uint8_t* out, int n,
         uint8_t* tag) {
  CipherCtx c(EVP_CIPHER_CTX_new());
  int len = 0, fin = 0;
  // Set up in three steps because the order matters: the cipher first, then the nonce length, and
  // only then the key and nonce, which are read according to that length.
  if (!c || EVP_CipherInit_ex(c.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) != 1 ||
      EVP_CipherInit_ex(c.get(), nullptr, nullptr, key, nonce, encrypt ? 1 : 0) != 1)
    return false;
  // When decrypting, the expected tag has to be in place before EVP_CipherFinal_ex, which does the
  // comparison. When encrypting, the tag exists only after the final and is fetched there.
  if (!encrypt && EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_SET_TAG, kTag, tag) != 1) return false;
  if (EVP_CipherUpdate(c.get(), out, &len, in, n) != 1 || EVP_CipherFinal_ex(c.get(), out + len, &fin) != 1)
    return false;
  return !encrypt || EVP_CIPHER_CTX_ctrl(c.get(), EVP_CTRL_GCM_GET_TAG, kTag, tag) == 1;
}

// Writes p, q and e into a fresh blob under the password.
int seal_private(const uint8_t* secret, uint8_t* priv, const uint8_t* password) {
  Secret key(32);
  // The blob is built here and copied out as the last step, so a failure leaves the caller's
  // buffer as it was. CS_RSAChgPwd_E relies on this, since it seals over the blob it has just
  // opened.
  uint8_t blob[CS_PRIVATE_BLOB] = {};
  blob[0] = kBlobVersion;
  // One draw fills the salt and the nonce, which lie next to each other behind the version byte.
  // Every sealing thus gets a fresh pair, even under an unchanged password.
  if (RAND_bytes(blob + 1, kSalt + kNonce) != 1) return CS_E_SEED;
  if (!blob_key(blob + 1, password, key.data())) return CS_E_PRIVATE_KEY;
  uint8_t* body = blob + 1 + kSalt + kNonce;
  if (!gcm(true, key.data(), blob + 1 + kSalt, secret, body, kSecret, body + kSecret)) return CS_E_PRIVATE_KEY;
  std::memcpy(priv, blob, CS_PRIVATE_BLOB);
  return 0;
}

// p, q and e of a blob into secret (kSecret bytes).
int open_private(const uint8_t* priv, uint32_t len, const uint8_t* password, uint8_t* secret) {
  // The version and length are checked before the key derivation, so a foreign blob is turned away
  // without the cost of 200,000 rounds.
  if (priv == nullptr || password == nullptr || len < CS_PRIVATE_BLOB || priv[0] != kBlobVersion)
    return CS_E_PRIVATE_KEY;
  Secret key(32);
  if (!blob_key(priv + 1, password, key.data())) return CS_E_PRIVATE_KEY;
  const uint8_t* body = priv + 1 + kSalt + kNonce;
  uint8_t tag[kTag];
  // Copied because gcm takes a writable tag pointer for both directions, while the blob here is
  // const.
  std::memcpy(tag, body + kSecret, kTag);
  // GCM writes the plaintext before the tag is compared, so after a failure secret may hold bytes
  // that must not be used. Both callers pass a Secret, which wipes them.
  if (!gcm(false, key.data(), priv + 1 + kSalt, body, secret, kSecret, tag)) return CS_E_PRIVATE_KEY;
  return 0;
}

// The whole RSA key of a private blob, or null with *rc set.
Pkey private_key(const uint8_t* priv, uint32_t len, const uint8_t* password, int* rc) {
  Secret secret(kSecret);
  *rc = open_private(priv, len, password, secret.data());
  // From here on *rc holds CS_E_PRIVATE_KEY, so that each early return below reports an error
  // without setting it. It becomes 0 only when a key was really built.
  if (*rc != 0) return nullptr;
  *rc = CS_E_PRIVATE_KEY;
  BnCtx bc(BN_CTX_new());
  Bn p = bn_of(secret.data(), kPrimeField), q = bn_of(secret.data() + kPrimeField, kPrimeField),
     e = bn_of(secret.data() + 2 * kPrimeField, 4);
  Bn n(BN_new()), d(BN_new()), p1(BN_new()), q1(BN_new()), phi(BN_new()), dp(BN_new()), dq(BN_new()),
      qi(BN_new());
  if (!bc || !p || !q || !e || !n || !d || !p1 || !q1 || !phi || !dp || !dq || !qi) return nullptr;
  if (BN_is_zero(p.get()) || BN_is_zero(q.get()) || BN_is_zero(e.get())) return nullptr;
  // The blob stores just p, q and e; the rest is worked out here. With p = 11, q = 3, e = 3: n =
  // 33, phi = 10 * 2 = 20, d = 7 (3 * 7 = 21), dp = 7 mod 10 = 7, dq = 7 mod 2 = 1, qi = 4 (3 * 4
  // = 12, 1 mod 11). If e shares a factor with phi there is no inverse and the key is refused.
  if (!BN_mul(n.get(), p.get(), q.get(), bc.get()) || !BN_sub(p1.get(), p.get(), BN_value_one()) ||
      !BN_sub(q1.get(), q.get(), BN_value_one()) || !BN_mul(phi.get(), p1.get(), q1.get(), bc.get()) ||
      !BN_mod_inverse(d.get(), e.get(), phi.get(), bc.get()) || !BN_mod(dp.get(), d.get(), p1.get(), bc.get()) ||
      !BN_mod(dq.get(), d.get(), q1.get(), bc.get()) || !BN_mod_inverse(qi.get(), q.get(), p.get(), bc.get()))
    return nullptr;
  Pkey key = rsa_key({{OSSL_PKEY_PARAM_RSA_N, n.get()},
                      {OSSL_PKEY_PARAM_RSA_E, e.get()},
                      {OSSL_PKEY_PARAM_RSA_D, d.get()},
                      {OSSL_PKEY_PARAM_RSA_FACTOR1, p.get()},
                      {OSSL_PKEY_PARAM_RSA_FACTOR2, q.get()},
                      {OSSL_PKEY_PARAM_RSA_EXPONENT1, dp.get()},
                      {OSSL_PKEY_PARAM_RSA_EXPONENT2, dq.get()},
                      {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, qi.get()}},
                     EVP_PKEY_KEYPAIR);
  if (key) *rc = 0;
  return key;
}

// The PKCS #1 private operation over data (as it is, or as a DigestInfo of
// md when md is set).
int rsa_sign(EVP_PKEY* key, const EVP_MD* md, const uint8_t* data, size_t n, uint8_t* sig, uint32_t* sigLen) {
  // With md set, data must be a finished digest of exactly that algorithm's size. Without it the
  // bytes go into the padding block as they are, and 11 bytes of the modulus length are lost to
  // padding: a 1024-bit key takes at most 128 - 11 = 117 bytes.
  Pctx c(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  size_t len = CS_MAX_SIGNATURE;
  if (!c || EVP_PKEY_sign_init(c.get()) <= 0 || EVP_PKEY_CTX_set_rsa_padding(c.get(), RSA_PKCS1_PADDING) <= 0)
    return CS_E_PRIVATE_KEY;
  if (md != nullptr && EVP_PKEY_CTX_set_signature_md(c.get(), md) <= 0) return CS_E_DIGEST_ALG;
  // The first call, with no output buffer, only asks for the signature size. That size then goes
  // into the second call as the room available, so sig must hold as many bytes as the modulus.
  if (EVP_PKEY_sign(c.get(), nullptr, &len, data, n) <= 0 || len > CS_MAX_SIGNATURE) return CS_E_DATA_LENGTH;
  if (EVP_PKEY_sign(c.get(), sig, &len, data, n) <= 0) return CS_E_DATA_LENGTH;
  *sigLen = static_cast<uint32_t>(len);
  return 0;
}

// ---- Block ciphers -----------------------------------------------------------

// One unpadded block cipher stream of either library.
class RawCipher {
 public:
  // Only the libgcrypt handle needs closing by hand; the OpenSSL objects have their own holders.
  // Copying a RawCipher would close the handle twice, but the unique_ptr members already forbid
  // copies.
  ~RawCipher() {
    if (gc_ != nullptr) gcry_cipher_close(gc_);
  }
  // 0 or a kit code.
  int init(int cipherId, int modeId, const uint8_t* key, const uint8_t* iv, bool encrypt) {
    // Meant to be called once per object: gcry_cipher_open would overwrite an earlier handle
    // without closing it.
    encrypt_ = encrypt;
    if (cipherId == CS_CIPHER_IDEA) {
      int mode = 0;
      switch (modeId) {
        case CS_MODE_ECB: mode = GCRY_CIPHER_MODE_ECB; break;
        case CS_MODE_CBC: mode = GCRY_CIPHER_MODE_CBC; break;
        case CS_MODE_CFB: mode = GCRY_CIPHER_MODE_CFB; break;
        case CS_MODE_OFB: mode = GCRY_CIPHER_MODE_OFB; break;
        default: return CS_E_CIPHER_MODE;
      }
      // Once gc_ is set, run() takes the libgcrypt path, so the handle doubles as the mark of
      // which library this stream uses.
      if (gcry_cipher_open(&gc_, GCRY_CIPHER_IDEA, mode, 0) != 0) return CS_E_NOT_AVAILABLE;
      if (gcry_cipher_setkey(gc_, key, 16) != 0) return CS_E_CIPHER_ALG;
      if (modeId != CS_MODE_ECB && gcry_cipher_setiv(gc_, iv, CS_IV_LENGTH) != 0) return CS_E_CIPHER_ALG;
      return 0;
    }
    const char* base = cipherId == CS_CIPHER_DES ? "DES" : cipherId == CS_CIPHER_DES3 ? "DES-EDE3" : nullptr;
    if (base == nullptr) return CS_E_CIPHER_ALG;
    const char* suffix = modeId == CS_MODE_ECB   ? "-ECB"
                         : modeId == CS_MODE_CBC ? "-CBC"
                         : modeId == CS_MODE_CFB ? "-CFB"
                         : modeId == CS_MODE_OFB ? "-OFB"
                                                 : nullptr;
    if (suffix == nullptr) return CS_E_CIPHER_MODE;
    const std::string name = std::string(base) + suffix;
    // Fetched by name so that a missing provider shows up here as CS_E_NOT_AVAILABLE. For single
    // DES that means the legacy provider failed to load.
    cipher_.reset(EVP_CIPHER_fetch(nullptr, name.c_str(), nullptr));
    ctx_.reset(EVP_CIPHER_CTX_new());
    if (!cipher_ || !ctx_) return CS_E_NOT_AVAILABLE;
    if (EVP_CipherInit_ex2(ctx_.get(), cipher_.get(), key, modeId == CS_MODE_ECB ? nullptr : iv, encrypt ? 1 : 0,
                           nullptr) != 1)
      return CS_E_CIPHER_ALG;
    // Must be off, or OpenSSL would hold back a block when decrypting and the length check in
    // run() would fail. The padding is handled in envelope_final.
    EVP_CIPHER_CTX_set_padding(ctx_.get(), 0);
    return 0;
  }
  bool run(const uint8_t* in, uint8_t* out, size_t n) {
    // Zero bytes are normal: an Update that does not complete a block ends up here. Returning
    // early also means null pointers do no harm in that case.
    if (n == 0) return true;
    if (gc_ != nullptr) {
      return (encrypt_ ? gcry_cipher_encrypt(gc_, out, n, in, n) : gcry_cipher_decrypt(gc_, out, n, in, n)) == 0;
    }
    int len = 0;
    // Output must be as long as input. In ECB and CBC this makes a length that is not a multiple
    // of the block an error, instead of leaving a part block inside OpenSSL.
    return EVP_CipherUpdate(ctx_.get(), out, &len, in, static_cast<int>(n)) == 1 && static_cast<size_t>(len) == n;
  }

 private:
  std::unique_ptr<EVP_CIPHER, Free<EVP_CIPHER_free>> cipher_;
  CipherCtx ctx_;
  gcry_cipher_hd_t gc_ = nullptr;
  bool encrypt_ = true;
};

// 0 doubles as the mark of an unknown cipher, which envelope_init tests. The longest result, 24,
// is also the size of Impl::key; shorter keys use its first bytes.
size_t key_length(int cipherId) {
  switch (cipherId) {
    case CS_CIPHER_DES: return 8;
    case CS_CIPHER_DES3: return 24;
    case CS_CIPHER_IDEA: return 16;
    default: return 0;
  }
}

bool known_mode(int m) { return m == CS_MODE_ECB || m == CS_MODE_CBC || m == CS_MODE_CFB || m == CS_MODE_OFB; }

// What a context holds.
struct Impl {
  // Which union of fields below is in use depends on kind: Sign and Verify use md and hashId, Seal
  // and Open use the rest.
  enum Kind { Sign, Verify, Seal, Open } kind;
  MdCtx md;
  int hashId = 0;
  // Envelopes.
  int cipherId = 0, modeId = 0;
  bool padded = false;
  Secret key{24};
  uint8_t iv[CS_IV_LENGTH] = {};
  // Starts with the envelope, in install(), and its chaining state carries on from one Update to
  // the next.
  RawCipher stream;     // the data
  RawCipher side;       // CS_Encrypt / CS_Decrypt
  bool sideReady = false;
  bool keep = false;             // a Final ends one buffer, not the envelope
  // Between calls a sealing holds 0 to 7 bytes here and an opening 0 to 8, because the opening
  // keeps a complete last block back.
  std::vector<uint8_t> pending;  // bytes short of a block (padded modes)
};

// The one gate between a caller's context and its state. A null context, one already finished and
// one of another kind all give null, which the callers turn into CS_E_CONTEXT.
Impl* impl_of(CS_Ctx* ctx, Impl::Kind kind) {
  if (ctx == nullptr || ctx->impl == nullptr) return nullptr;
  Impl* i = static_cast<Impl*>(ctx->impl);
  return i->kind == kind ? i : nullptr;
}

// Clearing impl makes a second release do nothing. Because the Init calls also release what they
// find, a CS_Ctx must have impl null, or pointing to live state, before its first use.
void release(CS_Ctx* ctx) {
  if (ctx == nullptr) return;
  delete static_cast<Impl*>(ctx->impl);
  ctx->impl = nullptr;
}

int digest_init(CS_Ctx* ctx, int hashId, int signId, Impl::Kind kind) {
  (void)load_providers();
  if (ctx == nullptr) return CS_E_CONTEXT;
  const EVP_MD* md = digest_of(hashId);
  if (md == nullptr) return CS_E_DIGEST_ALG;
  if (signId != CS_SIGN_RSA_PKCS1) return CS_E_SIGN_ALG;
  auto i = std::make_unique<Impl>();
  i->kind = kind;
  i->hashId = hashId;
  i->md.reset(EVP_MD_CTX_new());
  if (!i->md || EVP_DigestInit_ex(i->md.get(), md, nullptr) != 1) return CS_E_MEMORY;
  // The old state goes only now, when the new one is complete, so a failed Init leaves an
  // operation already running on this context untouched.
  release(ctx);
  ctx->impl = i.release();
  return 0;
}

// Ends the digest of a sign or verify context and releases it.
int digest_final(CS_Ctx* ctx, Impl::Kind kind, uint8_t* digest, unsigned* dlen, const EVP_MD** md) {
  Impl* i = impl_of(ctx, kind);
  if (i == nullptr) return CS_E_CONTEXT;
  // The result is kept rather than returned at once, because hashId has to be read and the context
  // released in either case. After release(), i is dangling.
  const int ok = EVP_DigestFinal_ex(i->md.get(), digest, dlen);
  *md = digest_of(i->hashId);
  release(ctx);
  return ok == 1 ? 0 : CS_E_CONTEXT;
}

// Checks the arguments and prepares an Impl without touching the context. The caller fills in key
// and IV and then passes it to install(); if it gives up before that, the unique_ptr frees
// everything.
int envelope_init(CS_Ctx* ctx, int modeId, int cipherId, Impl::Kind kind, std::unique_ptr<Impl>& out) {
  (void)load_providers();
  if (ctx == nullptr) return CS_E_CONTEXT;
  if (key_length(cipherId) == 0) return CS_E_CIPHER_ALG;
  if (!known_mode(modeId)) return CS_E_CIPHER_MODE;
  out = std::make_unique<Impl>();
  out->kind = kind;
  out->cipherId = cipherId;
  out->modeId = modeId;
  out->padded = modeId == CS_MODE_ECB || modeId == CS_MODE_CBC;
  return 0;
}

// Update of either direction: whole blocks go through; in padded modes the
// decryption keeps its last whole block back for the final.
int envelope_update(Impl* i, uint8_t* out, uint32_t* outLen, const uint8_t* in, uint32_t n) {
  if (i == nullptr) return CS_E_CONTEXT;
  if (outLen == nullptr || (n > 0 && (in == nullptr || out == nullptr))) return CS_E_BUFFER;
  // CFB and OFB work as stream modes here: any length goes straight through and nothing waits for
  // the Final.
  if (!i->padded) {
    if (!i->stream.run(in, out, n)) return CS_E_DECRYPT;
    *outLen = n;
    return 0;
  }
  i->pending.insert(i->pending.end(), in, in + n);
  // Rounds down to whole blocks. Sealing 20 bytes writes 16 and keeps 4. Because of bytes left
  // from earlier calls, one call can write up to n + 7 bytes, so out needs that much room.
  size_t whole = i->pending.size() / CS_IV_LENGTH * CS_IV_LENGTH;
  // This block may be the last and hold the padding, which only the Final can tell. Opening 16
  // bytes therefore writes 8 and keeps 8; with 20 bytes, 16 are written, as the 4 left over prove
  // that more must follow.
  if (i->kind == Impl::Open && whole == i->pending.size() && whole > 0) whole -= CS_IV_LENGTH;
  if (!i->stream.run(i->pending.data(), out, whole)) return CS_E_DECRYPT;
  i->pending.erase(i->pending.begin(), i->pending.begin() + static_cast<long>(whole));
  *outLen = static_cast<uint32_t>(whole);
  return 0;
}

// An RSA-OAEP (SHA-1) context of the key for one direction, or null.
Pctx oaep(EVP_PKEY* key, bool encrypt) {
  // Both directions must use the same padding and hash, or what CS_SealInit wraps could not be
  // unwrapped by CS_OpenInit_E.
  Pctx c(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  if (!c || (encrypt ? EVP_PKEY_encrypt_init(c.get()) : EVP_PKEY_decrypt_init(c.get())) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(c.get(), RSA_PKCS1_OAEP_PADDING) <= 0 ||
      EVP_PKEY_CTX_set_rsa_oaep_md(c.get(), EVP_sha1()) <= 0)
    return nullptr;
  return c;
}

// Starts the data stream of a new envelope and hands it to the context.
int install(CS_Ctx* ctx, std::unique_ptr<Impl>& i, bool encrypt) {
  // The stream starts before the old state is released, so if the cipher is refused the context
  // keeps what it had and the caller's unique_ptr still owns the new Impl.
  const int rc = i->stream.init(i->cipherId, i->modeId, i->key.data(), i->iv, encrypt);
  if (rc != 0) return rc;
  release(ctx);
  ctx->impl = i.release();
  return 0;
}

// The final of either direction: the padding block added (seal) or checked
// and removed (open) in ECB and CBC; the context is released.
int envelope_final(CS_Ctx* ctx, Impl::Kind kind, uint8_t* out, uint32_t* outLen) {
  Impl* i = impl_of(ctx, kind);
  if (i == nullptr) return CS_E_CONTEXT;
  int rc = 0;
  if (outLen == nullptr || out == nullptr) {
    rc = CS_E_BUFFER;
  } else if (!i->padded) {
    *outLen = 0;
  } else if (kind == Impl::Seal) {
    // Runs from 8 down to 1, for 0 to 7 pending bytes. With 4 pending, four bytes of value 4 are
    // added; with none, a whole block of eights, so there is always padding to remove.
    const uint8_t pad = static_cast<uint8_t>(CS_IV_LENGTH - i->pending.size());
    // The first pad is the count, the second the value.
    i->pending.insert(i->pending.end(), pad, pad);
    rc = i->stream.run(i->pending.data(), out, CS_IV_LENGTH) ? 0 : CS_E_DECRYPT;
    *outLen = rc == 0 ? CS_IV_LENGTH : 0;
  } else if (i->pending.size() != CS_IV_LENGTH) {
    // An opening that received data in whole blocks has exactly one block waiting here. No data at
    // all, or a total that is not a multiple of 8, ends up in this branch.
    rc = CS_E_DATA_LENGTH;
  } else {
    // Decrypted into a local block so that the caller sees only the real data, at most 7 bytes,
    // and nothing when the check fails.
    uint8_t block[CS_IV_LENGTH];
    rc = i->stream.run(i->pending.data(), block, CS_IV_LENGTH) ? 0 : CS_E_DECRYPT;
    const uint8_t pad = block[CS_IV_LENGTH - 1];
    // The pad value is tested before it serves as a loop count and a length. A last byte of 3
    // requires the last three bytes to be 3 and leaves 5 bytes of data; 8 leaves none.
    if (rc == 0 && (pad == 0 || pad > CS_IV_LENGTH)) rc = CS_E_DECRYPT;
    for (unsigned k = 0; rc == 0 && k < pad; ++k)
      if (block[CS_IV_LENGTH - 1 - k] != pad) rc = CS_E_DECRYPT;
    *outLen = 0;
    if (rc == 0) {
      std::memcpy(out, block, CS_IV_LENGTH - pad);
      *outLen = CS_IV_LENGTH - pad;
    }
  }
  if (i->keep) {
    // Sealing leaves its padded block in pending and opening the block just checked; the next
    // buffer has to start empty. The cipher stream itself stays as it is.
    i->pending.clear();
    return rc;
  }
  // Happens after errors too: even a Final refused for a null buffer ends the envelope unless
  // CS_KeepAfterFinal was called.
  release(ctx);
  return rc;
}

int side_run(CS_Ctx* ctx, const uint8_t* in, uint8_t* out, uint32_t n, bool encrypt) {
  Impl* i = ctx != nullptr ? static_cast<Impl*>(ctx->impl) : nullptr;
  if (i == nullptr || (i->kind != Impl::Seal && i->kind != Impl::Open)) return CS_E_CONTEXT;
  // Whole blocks are demanded in every mode, CFB and OFB included, since nothing is buffered or
  // padded on this path.
  if (n % CS_IV_LENGTH != 0) return CS_E_DATA_LENGTH;
  // Started on first use from the envelope's own key and IV. As a separate stream it leaves the
  // chain of the Update calls where it was.
  if (!i->sideReady) {
    const int rc = i->side.init(i->cipherId, i->modeId, i->key.data(), i->iv, encrypt);
    if (rc != 0) return rc;
    i->sideReady = true;
  }
  return i->side.run(in, out, n) ? 0 : CS_E_DECRYPT;
}

}  // namespace

extern "C" {

int CS_RandomGetSeedMaxLen(CS_RandomCtx* ctx, uint32_t* maxLen) {
  if (ctx == nullptr || maxLen == nullptr) return CS_E_CONTEXT;
  *maxLen = 64;
  return 0;
}

int CS_RandomInit(CS_RandomCtx* ctx) {
  (void)load_providers();
  if (ctx == nullptr) return CS_E_CONTEXT;
  // Key generation is refused until CS_RandomUpdate sets this flag again.
  ctx->seeded = 0;
  return 0;
}

int CS_RandomGetSeed(CS_RandomCtx* ctx, uint8_t* seed, uint32_t length) {
  if (ctx == nullptr) return CS_E_CONTEXT;
  if (seed == nullptr) return CS_E_BUFFER;
  // getrandom may deliver fewer bytes than asked for, so the loop goes on from where the last call
  // stopped.
  for (uint32_t done = 0; done < length;) {
    const ssize_t n = getrandom(seed + done, length - done, 0);
    if (n <= 0) return CS_E_SEED;
    done += static_cast<uint32_t>(n);
  }
  return 0;
}

int CS_RandomUpdate(CS_RandomCtx* ctx, const uint8_t* seed, uint32_t length) {
  if (ctx == nullptr) return CS_E_CONTEXT;
  if (seed == nullptr || length < 16) return CS_E_SEED;
  // The seed goes into OpenSSL's process-wide generator; the context carries only the flag. The
  // last argument is the randomness claimed, in bytes: 64 bytes of seed count as 32.
  RAND_add(seed, static_cast<int>(length), static_cast<double>(length) / 2);
  ctx->seeded = RAND_status() == 1 ? 1 : 0;
  return ctx->seeded ? 0 : CS_E_SEED;
}

int CS_RSAKeyGen_E(int exponentSel, CS_RandomCtx* rnd, CS_KeyGenProgress progress, void* data, uint32_t bits,
                   uint8_t* pub, uint32_t pubLen, uint8_t* priv, uint32_t privLen, const uint8_t* password) {
  (void)load_providers();
  if (rnd == nullptr || rnd->seeded == 0) return CS_E_SEED;
  if (bits < 512 || bits > 2048 || bits % 8 != 0) return CS_E_MODULUS_LENGTH;
  if (pub == nullptr || priv == nullptr || password == nullptr || pubLen < CS_PUBLIC_BLOB || privLen < CS_PRIVATE_BLOB)
    return CS_E_BUFFER;
  Pctx c(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  Bn e(BN_new());
  // Selector 1 gives the exponent 3, any other value 65537. Both fit the 4 bytes that the private
  // blob has for it.
  if (!c || !e || !BN_set_word(e.get(), exponentSel == 1 ? 3 : 65537)) return CS_E_MEMORY;
  EVP_PKEY* raw = nullptr;
  if (EVP_PKEY_keygen_init(c.get()) <= 0 || EVP_PKEY_CTX_set_rsa_keygen_bits(c.get(), static_cast<int>(bits)) <= 0 ||
      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(c.get(), e.get()) <= 0 || EVP_PKEY_keygen(c.get(), &raw) <= 0)
    return CS_E_MODULUS_LENGTH;
  Pkey key(raw);
  // Called once, after the key exists, and its return value is ignored, so it cannot cancel the
  // generation.
  if (progress != nullptr) (void)progress(data, 1);
  // EVP_PKEY_get_bn_param allocates each number for the caller. Its results are not looked at; a
  // failed one leaves null, which the check after the holders take over catches.
  BIGNUM *n = nullptr, *ee = nullptr, *p = nullptr, *q = nullptr;
  (void)EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_N, &n);
  (void)EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_E, &ee);
  (void)EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, &p);
  (void)EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, &q);
  Bn hn(n), he(ee), hp(p), hq(q);
  if (!hn || !he || !hp || !hq) return CS_E_MEMORY;
  uint8_t blob[CS_PUBLIC_BLOB] = {};
  // The bit length goes in big-endian, as public_key reads it: 2048 becomes 08 00.
  blob[0] = static_cast<uint8_t>(bits >> 8);
  blob[1] = static_cast<uint8_t>(bits);
  Secret secret(kSecret);
  if (!put_bn(hn.get(), blob + 2, kModulusField) || !put_bn(he.get(), blob + 2 + kModulusField, kModulusField) ||
      !put_bn(hp.get(), secret.data(), kPrimeField) || !put_bn(hq.get(), secret.data() + kPrimeField, kPrimeField) ||
      !put_bn(he.get(), secret.data() + 2 * kPrimeField, 4))
    return CS_E_MODULUS_LENGTH;
  // The private blob comes first because sealing can fail. The copy of the public blob cannot, so
  // the caller gets both halves or neither.
  const int rc = seal_private(secret.data(), priv, password);
  if (rc != 0) return rc;
  std::memcpy(pub, blob, CS_PUBLIC_BLOB);
  return 0;
}

int CS_RSAChgPwd_E(uint8_t* priv, uint32_t privLen, const uint8_t* oldPassword, const uint8_t* newPassword) {
  (void)load_providers();
  if (newPassword == nullptr) return CS_E_BUFFER;
  Secret secret(kSecret);
  // A wrong old password, or a null one, ends here with the blob unchanged. Otherwise only the
  // wrapping changes: p, q and e stay, so the public blob remains valid.
  const int rc = open_private(priv, privLen, oldPassword, secret.data());
  return rc != 0 ? rc : seal_private(secret.data(), priv, newPassword);
}

int CS_DigestBlock(uint8_t* digest, uint32_t* length, const uint8_t* data, uint32_t n, int hashId) {
  (void)load_providers();
  const EVP_MD* md = digest_of(hashId);
  if (md == nullptr) return CS_E_DIGEST_ALG;
  if (digest == nullptr || length == nullptr || (data == nullptr && n > 0)) return CS_E_BUFFER;
  unsigned len = 0;
  // Gives EVP_Digest a real address when there is no data; the digest of empty input is a valid
  // result.
  static const uint8_t kNone = 0;
  if (EVP_Digest(n > 0 ? data : &kNone, n, digest, &len, md, nullptr) != 1) return CS_E_MEMORY;
  *length = len;
  return 0;
}

int CS_SignInit(CS_Ctx* ctx, int hashId, int signId) { return digest_init(ctx, hashId, signId, Impl::Sign); }

int CS_SignUpdate(CS_Ctx* ctx, const uint8_t* data, uint32_t n) {
  Impl* i = impl_of(ctx, Impl::Sign);
  if (i == nullptr) return CS_E_CONTEXT;
  return EVP_DigestUpdate(i->md.get(), data, n) == 1 ? 0 : CS_E_CONTEXT;
}

int CS_SignFinal_E(CS_Ctx* ctx, uint8_t* sig, uint32_t* sigLen, const uint8_t* priv, uint32_t privLen,
                   const uint8_t* password) {
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned dlen = 0;
  const EVP_MD* md = nullptr;
  // Finishing the digest releases the context, so a wrong password or null buffer found below
  // still ends the operation and the data must be fed again from CS_SignInit.
  if (const int rc = digest_final(ctx, Impl::Sign, digest, &dlen, &md); rc != 0) return rc;
  if (sig == nullptr || sigLen == nullptr) return CS_E_BUFFER;
  int rc = 0;
  Pkey key = private_key(priv, privLen, password, &rc);
  if (!key) return rc;
  return rsa_sign(key.get(), md, digest, dlen, sig, sigLen);
}

int CS_RSASign_E(uint8_t* sig, uint32_t* sigLen, const uint8_t* data, uint32_t n, const uint8_t* priv,
                 uint32_t privLen, const uint8_t* password) {
  (void)load_providers();
  if (sig == nullptr || sigLen == nullptr || data == nullptr) return CS_E_BUFFER;
  int rc = 0;
  Pkey key = private_key(priv, privLen, password, &rc);
  if (!key) return rc;
  // No digest is named, so data is signed without a DigestInfo. CS_VerifyFinal, which expects one,
  // does not match such a signature unless the caller has put the DigestInfo into data.
  return rsa_sign(key.get(), nullptr, data, n, sig, sigLen);
}

int CS_VerifyInit(CS_Ctx* ctx, int hashId, int signId) { return digest_init(ctx, hashId, signId, Impl::Verify); }

int CS_VerifyUpdate(CS_Ctx* ctx, const uint8_t* data, uint32_t n) {
  Impl* i = impl_of(ctx, Impl::Verify);
  if (i == nullptr) return CS_E_CONTEXT;
  return EVP_DigestUpdate(i->md.get(), data, n) == 1 ? 0 : CS_E_CONTEXT;
}

int CS_VerifyFinal(CS_Ctx* ctx, const uint8_t* sig, uint32_t sigLen, const uint8_t* pub, uint32_t pubLen) {
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned dlen = 0;
  const EVP_MD* md = nullptr;
  // As with signing, the context is used up whatever the outcome; checking another signature over
  // the same data needs a new CS_VerifyInit.
  if (const int rc = digest_final(ctx, Impl::Verify, digest, &dlen, &md); rc != 0) return rc;
  Pkey key = public_key(pub, pubLen);
  if (!key) return CS_E_PUBLIC_KEY;
  if (sig == nullptr) return CS_E_SIGNATURE;
  Pctx c(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  if (!c || EVP_PKEY_verify_init(c.get()) <= 0 || EVP_PKEY_CTX_set_rsa_padding(c.get(), RSA_PKCS1_PADDING) <= 0 ||
      EVP_PKEY_CTX_set_signature_md(c.get(), md) <= 0)
    return CS_E_PUBLIC_KEY;
  // Only 1 means a match. Zero and negative results alike, such as a signature of the wrong
  // length, come back as CS_E_SIGNATURE.
  return EVP_PKEY_verify(c.get(), sig, sigLen, digest, dlen) == 1 ? 0 : CS_E_SIGNATURE;
}

int CS_SealInit(CS_Ctx* ctx, uint8_t* sealed, uint32_t* sealedLen, uint8_t* iv, int modeId, int cipherId, int count,
                const uint8_t* const* pubs, uint32_t pubLen) {
  std::unique_ptr<Impl> i;
  int rc = envelope_init(ctx, modeId, cipherId, Impl::Seal, i);
  if (rc != 0) return rc;
  // An envelope has exactly one recipient here, although the interface takes an array of keys.
  if (count != 1 || pubs == nullptr) return CS_E_PUBLIC_KEY;
  if (sealed == nullptr || sealedLen == nullptr || iv == nullptr) return CS_E_BUFFER;
  Pkey key = public_key(pubs[0], pubLen);
  if (!key) return CS_E_PUBLIC_KEY;
  const size_t klen = key_length(cipherId);
  if (RAND_bytes(i->key.data(), static_cast<int>(klen)) != 1 || RAND_bytes(i->iv, CS_IV_LENGTH) != 1)
    return CS_E_SEED;
  Pctx c = oaep(key.get(), true);
  size_t len = CS_MAX_SIGNATURE;
  // OAEP with SHA-1 takes 42 bytes of the modulus. A 512-bit key leaves 64 - 42 = 22, enough for a
  // DES or IDEA key but not for the 24 bytes of DES3, which then fails with CS_E_PUBLIC_KEY.
  if (!c || EVP_PKEY_encrypt(c.get(), sealed, &len, i->key.data(), klen) <= 0) return CS_E_PUBLIC_KEY;
  *sealedLen = static_cast<uint32_t>(len);
  std::memcpy(iv, i->iv, CS_IV_LENGTH);
  return install(ctx, i, true);
}

int CS_SealUpdate(CS_Ctx* ctx, uint8_t* out, uint32_t* outLen, const uint8_t* in, uint32_t n) {
  return envelope_update(impl_of(ctx, Impl::Seal), out, outLen, in, n);
}

int CS_SealFinal(CS_Ctx* ctx, uint8_t* out, uint32_t* outLen) { return envelope_final(ctx, Impl::Seal, out, outLen); }

int CS_Encrypt(CS_Ctx* ctx, const uint8_t* in, uint8_t* out, uint32_t n) { return side_run(ctx, in, out, n, true); }

int CS_Decrypt(CS_Ctx* ctx, const uint8_t* in, uint8_t* out, uint32_t n) { return side_run(ctx, in, out, n, false); }

int CS_OpenInit_E(CS_Ctx* ctx, const uint8_t* sealed, uint32_t sealedLen, const uint8_t* iv, int modeId, int cipherId,
                  const uint8_t* priv, uint32_t privLen, const uint8_t* password) {
  std::unique_ptr<Impl> i;
  int rc = envelope_init(ctx, modeId, cipherId, Impl::Open, i);
  if (rc != 0) return rc;
  if (sealed == nullptr || iv == nullptr) return CS_E_BUFFER;
  Pkey key = private_key(priv, privLen, password, &rc);
  if (!key) return rc;
  Pctx c = oaep(key.get(), false);
  Secret plain(CS_MAX_SIGNATURE);
  size_t len = plain.b.size();
  // The unwrapped key must have exactly the length of the named cipher, so a 16-byte IDEA key
  // opened as DES3 is refused. The check also keeps the copy below within the 24 bytes of
  // Impl::key.
  if (!c || EVP_PKEY_decrypt(c.get(), plain.data(), &len, sealed, sealedLen) <= 0 || len != key_length(cipherId))
    return CS_E_DECRYPT;
  std::memcpy(i->key.data(), plain.data(), len);
  std::memcpy(i->iv, iv, CS_IV_LENGTH);
  return install(ctx, i, false);
}

int CS_OpenUpdate(CS_Ctx* ctx, uint8_t* out, uint32_t* outLen, const uint8_t* in, uint32_t n) {
  return envelope_update(impl_of(ctx, Impl::Open), out, outLen, in, n);
}

int CS_OpenFinal(CS_Ctx* ctx, uint8_t* out, uint32_t* outLen) { return envelope_final(ctx, Impl::Open, out, outLen); }

int CS_KeepAfterFinal(CS_Ctx* ctx) {
  Impl* i = ctx != nullptr ? static_cast<Impl*>(ctx->impl) : nullptr;
  if (i == nullptr || (i->kind != Impl::Seal && i->kind != Impl::Open)) return CS_E_CONTEXT;
  // To be set after the Init and before the first Final. Nothing turns it off: the envelope then
  // lasts until CS_ReleaseCtx or a new Init on the same context.
  i->keep = true;
  return 0;
}

// Needed when an operation is given up before its Final, and for envelopes kept with
// CS_KeepAfterFinal. On a null or already finished context it does nothing.
void CS_ReleaseCtx(CS_Ctx* ctx) { release(ctx); }

}  // extern "C"
