// The cryptographic kit: signatures and envelopes round trip for every
// supported id, other ids and keys give their codes, the raw signature is
// that of the openssl tool, and private blobs open only with their password.
#include "platform/csapi/csapi.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Exercises the kit through its C interface: signing and verifying, sealing and opening, digests,
// key generation and password-protected private keys. Most work runs through a context that an
// init call fills, update calls feed and a final call empties again, unless it was told to stay;
// tests look at impl to see which. Two key pairs are generated once and shared, so tests that
// damage a blob work on a copy. The last test rebuilds a private key outside the kit and compares
// its signature with the openssl tool's.
struct KeyPair {
  // The parentheses matter: they give a vector of that many zero bytes, where braces would give
  // one element.
  Bytes pub = Bytes(CS_PUBLIC_BLOB);
  Bytes priv = Bytes(CS_PRIVATE_BLOB);
};

// Exactly 24 bytes with no terminating zero, since the kit takes the password at a fixed length.
// Key generation, signing and opening must use the same bytes.
const uint8_t kPassword[CS_KEY_PASSWORD] = {'t', 'e', 's', 't', '-', 'p', 'a', 's', 's', 'w', 'o', 'r',
                                            'd', '-', '2', '4', '-', 'b', 'y', 't', 'e', 's', '.', '!'};

CS_RandomCtx seeded() {
  CS_RandomCtx r{};
  EXPECT_EQ(CS_RandomInit(&r), 0);
  // The generator says how much seed it takes at most, and that full amount is fetched and fed
  // back. Without the update, key generation answers CS_E_SEED.
  uint32_t max = 0;
  EXPECT_EQ(CS_RandomGetSeedMaxLen(&r, &max), 0);
  Bytes seed(max);
  EXPECT_EQ(CS_RandomGetSeed(&r, seed.data(), max), 0);
  EXPECT_EQ(CS_RandomUpdate(&r, seed.data(), max), 0);
  return r;
}

KeyPair make_pair(uint32_t bits) {
  CS_RandomCtx r = seeded();
  KeyPair k;
  EXPECT_EQ(CS_RSAKeyGen_E(0, &r, nullptr, nullptr, bits, k.pub.data(), CS_PUBLIC_BLOB, k.priv.data(),
                           CS_PRIVATE_BLOB, kPassword),
            0);
  return k;
}

// Two pairs shared by the tests (key generation is slow).
const KeyPair& pair_a() {
  // A function's static is built at the first call and kept for the process, so the key is
  // generated once and not at all if no selected test needs it.
  static const KeyPair k = make_pair(1024);
  return k;
}
const KeyPair& pair_b() {
  // Same length as the first pair but generated on its own, so a refusal is due to the key and not
  // to its size.
  static const KeyPair k = make_pair(1024);
  return k;
}

Bytes message() {
  Bytes m(5000);
  // The values run 7, 38, 69 and so on, kept to eight bits, and repeat after 256 bytes. The length
  // 5000 is a multiple of 8, which makes padding add a whole block.
  for (size_t i = 0; i < m.size(); ++i) m[i] = static_cast<uint8_t>(i * 31 + 7);
  return m;
}

// Returns the kit's code so that callers can expect a failure. The message must have at least 1000
// bytes, because the first update takes that many.
int sign(const KeyPair& k, int hash, const Bytes& m, Bytes* sig) {
  CS_Ctx ctx{};
  int rc = CS_SignInit(&ctx, hash, CS_SIGN_RSA_PKCS1);
  if (rc != 0) return rc;
  EXPECT_EQ(CS_SignUpdate(&ctx, m.data(), 1000), 0);
  EXPECT_EQ(CS_SignUpdate(&ctx, m.data() + 1000, static_cast<uint32_t>(m.size() - 1000)), 0);
  sig->assign(CS_MAX_SIGNATURE, 0);
  uint32_t len = 0;
  rc = CS_SignFinal_E(&ctx, sig->data(), &len, k.priv.data(), CS_PRIVATE_BLOB, kPassword);
  // The buffer starts at the largest signature size and is cut to the length reported, so the size
  // seen by the caller is the real one.
  sig->resize(len);
  // The final call must have released the context by itself; there is no release call here.
  EXPECT_EQ(ctx.impl, nullptr);
  return rc;
}

int verify(const KeyPair& k, int hash, const Bytes& m, const Bytes& sig) {
  CS_Ctx ctx{};
  int rc = CS_VerifyInit(&ctx, hash, CS_SIGN_RSA_PKCS1);
  if (rc != 0) return rc;
  // Feeds the message in one update where sign used two, so a match also shows that the split does
  // not affect the digest.
  EXPECT_EQ(CS_VerifyUpdate(&ctx, m.data(), static_cast<uint32_t>(m.size())), 0);
  return CS_VerifyFinal(&ctx, sig.data(), static_cast<uint32_t>(sig.size()), k.pub.data(), CS_PUBLIC_BLOB);
}

class KitSignature : public ::testing::TestWithParam<int> {};

TEST_P(KitSignature, RoundTripsAndRefusesAnotherKeyOrMessage) {
  const Bytes m = message();
  Bytes sig;
  ASSERT_EQ(sign(pair_a(), GetParam(), m, &sig), 0);
  // A 1024-bit modulus gives a signature of 1024 / 8 = 128 bytes, whichever hash was used.
  EXPECT_EQ(sig.size(), 128u);
  EXPECT_EQ(verify(pair_a(), GetParam(), m, sig), 0);
  EXPECT_EQ(verify(pair_b(), GetParam(), m, sig), CS_E_SIGNATURE);
  Bytes other = m;
  // Flipping one bit of one byte is enough to change the digest.
  other[17] ^= 1;
  EXPECT_EQ(verify(pair_a(), GetParam(), other, sig), CS_E_SIGNATURE);
}

INSTANTIATE_TEST_SUITE_P(Hashes, KitSignature, ::testing::Values(CS_HASH_MD5, CS_HASH_RMD160, CS_HASH_SHA1),
                         [](const auto& info) { return "Hash" + std::to_string(info.param); });

struct Envelope {
  const char* name;
  int cipher;
  int mode;
};
class KitEnvelope : public ::testing::TestWithParam<Envelope> {};

TEST_P(KitEnvelope, SealsAndOpensInPieces) {
  const Envelope& e = GetParam();
  const Bytes m = message();
  CS_Ctx seal{};
  uint8_t sealed[CS_MAX_SIGNATURE], iv[CS_IV_LENGTH];
  uint32_t sealedLen = 0;
  // The kit takes an array of public blobs, one for each recipient, with their number before it.
  // There is one here.
  const uint8_t* pubs[] = {pair_a().pub.data()};
  ASSERT_EQ(CS_SealInit(&seal, sealed, &sealedLen, iv, e.mode, e.cipher, 1, pubs, CS_PUBLIC_BLOB), 0);
  EXPECT_EQ(sealedLen, 128u);
  // The signature block: in place, unpadded.
  uint8_t block[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  const Bytes plainBlock(block, block + 16);
  // Encrypted before the message, and the opening side must decrypt it at the same point, before
  // its first update.
  ASSERT_EQ(CS_Encrypt(&seal, block, block, 16), 0);
  EXPECT_NE(Bytes(block, block + 16), plainBlock);
  // Nothing is padded here, so the length has to be a multiple of the 8-byte block; 12 is not.
  EXPECT_EQ(CS_Encrypt(&seal, block, block, 12), CS_E_DATA_LENGTH);
  Bytes cipher;
  // 5000 bytes in steps of 777 make six full pieces and one of 338. These lengths are not
  // multiples of 8, so in the padded modes the context must carry a partial block from one update
  // to the next.
  for (size_t at = 0; at < m.size(); at += 777) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(777, m.size() - at));
    // An update may return bytes held back earlier on top of its own, so the output has room for
    // one more block.
    Bytes out(n + 8);
    uint32_t got = 0;
    ASSERT_EQ(CS_SealUpdate(&seal, out.data(), &got, m.data() + at, n), 0);
    cipher.insert(cipher.end(), out.begin(), out.begin() + got);
  }
  Bytes tail(8);
  uint32_t got = 0;
  ASSERT_EQ(CS_SealFinal(&seal, tail.data(), &got), 0);
  cipher.insert(cipher.end(), tail.begin(), tail.begin() + got);
  const bool padded = e.mode == CS_MODE_ECB || e.mode == CS_MODE_CBC;
  // ECB and CBC add a full block to a message that already fits: (5000 / 8 + 1) * 8 = 5008. CFB
  // and OFB keep the length at 5000.
  EXPECT_EQ(cipher.size(), padded ? (m.size() / 8 + 1) * 8 : m.size());

  CS_Ctx open{};
  ASSERT_EQ(CS_OpenInit_E(&open, sealed, sealedLen, iv, e.mode, e.cipher, pair_a().priv.data(), CS_PRIVATE_BLOB,
                          kPassword),
            0);
  ASSERT_EQ(CS_Decrypt(&open, block, block, 16), 0);
  EXPECT_EQ(Bytes(block, block + 16), plainBlock);
  Bytes plain;
  // Opens in steps of 1000, unlike the sealing, to show that the pieces need not match. In the
  // padded modes the last one is just 8 bytes.
  for (size_t at = 0; at < cipher.size(); at += 1000) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(1000, cipher.size() - at));
    Bytes out(n + 8);
    ASSERT_EQ(CS_OpenUpdate(&open, out.data(), &got, cipher.data() + at, n), 0);
    plain.insert(plain.end(), out.begin(), out.begin() + got);
  }
  ASSERT_EQ(CS_OpenFinal(&open, tail.data(), &got), 0);
  plain.insert(plain.end(), tail.begin(), tail.begin() + got);
  EXPECT_EQ(plain, m);

  // The other key cannot open it.
  CS_Ctx wrong{};
  EXPECT_EQ(CS_OpenInit_E(&wrong, sealed, sealedLen, iv, e.mode, e.cipher, pair_b().priv.data(), CS_PRIVATE_BLOB,
                          kPassword),
            CS_E_DECRYPT);
  // A failed init leaves the context empty, so the caller has nothing to release.
  EXPECT_EQ(wrong.impl, nullptr);
}

// Buffer by buffer: each buffer ends with its own Final, the chain goes on
// across buffers, and the buffers open in the same order.
TEST_P(KitEnvelope, KeptEnvelopesSealAndOpenBufferByBuffer) {
  const Envelope& e = GetParam();
  const Bytes m = message();
  const Bytes piece(m.begin(), m.begin() + 100);
  CS_Ctx seal{};
  uint8_t sealed[CS_MAX_SIGNATURE], iv[CS_IV_LENGTH];
  uint32_t sealedLen = 0;
  const uint8_t* pubs[] = {pair_a().pub.data()};
  ASSERT_EQ(CS_SealInit(&seal, sealed, &sealedLen, iv, e.mode, e.cipher, 1, pubs, CS_PUBLIC_BLOB), 0);
  // Must come after the init, as an empty context is refused. From here on the final call ends a
  // buffer but keeps the key and the chain.
  ASSERT_EQ(CS_KeepAfterFinal(&seal), 0);
  const bool padded = e.mode == CS_MODE_ECB || e.mode == CS_MODE_CBC;
  std::vector<Bytes> buffers;
  for (int b = 0; b < 3; ++b) {
    Bytes out(piece.size() + 8);
    uint32_t got = 0, tail = 0;
    ASSERT_EQ(CS_SealUpdate(&seal, out.data(), &got, piece.data(), static_cast<uint32_t>(piece.size())), 0);
    // The final output is written straight behind the update's. Together they make (100 / 8 + 1) *
    // 8 = 104 bytes when padded and 100 otherwise.
    ASSERT_EQ(CS_SealFinal(&seal, out.data() + got, &tail), 0);
    ASSERT_NE(seal.impl, nullptr);
    out.resize(got + tail);
    EXPECT_EQ(out.size(), padded ? 104u : 100u);
    buffers.push_back(out);
  }
  // The same plaintext gives other cipher bytes in every chained buffer (ECB
  // has no chain).
  if (e.mode != CS_MODE_ECB) {
    EXPECT_NE(buffers[0], buffers[1]);
    EXPECT_NE(buffers[1], buffers[2]);
  }
  // With the context kept, the final call no longer frees it, so this release is needed.
  CS_ReleaseCtx(&seal);
  EXPECT_EQ(seal.impl, nullptr);

  CS_Ctx open{};
  ASSERT_EQ(CS_OpenInit_E(&open, sealed, sealedLen, iv, e.mode, e.cipher, pair_a().priv.data(), CS_PRIVATE_BLOB,
                          kPassword),
            0);
  ASSERT_EQ(CS_KeepAfterFinal(&open), 0);
  // The order must be that of sealing, since a chained buffer depends on the one before it.
  for (const Bytes& in : buffers) {
    Bytes out(in.size() + 8);
    uint32_t got = 0, tail = 0;
    ASSERT_EQ(CS_OpenUpdate(&open, out.data(), &got, in.data(), static_cast<uint32_t>(in.size())), 0);
    ASSERT_EQ(CS_OpenFinal(&open, out.data() + got, &tail), 0);
    out.resize(got + tail);
    EXPECT_EQ(out, piece);
  }
  CS_ReleaseCtx(&open);
  CS_Ctx none{};
  EXPECT_EQ(CS_KeepAfterFinal(&none), CS_E_CONTEXT);
  // A signing context exists but has no envelope to keep, and it gets the same code as the empty
  // one. It is released below because no final call follows.
  ASSERT_EQ(CS_SignInit(&none, CS_HASH_SHA1, CS_SIGN_RSA_PKCS1), 0);
  EXPECT_EQ(CS_KeepAfterFinal(&none), CS_E_CONTEXT);
  CS_ReleaseCtx(&none);
}

// Cipher and mode are written as numbers, so a changed constant in the header would show up here
// instead of moving the test along with it.
const Envelope kEnvelopes[] = {
    {"des ecb", 1, 1},  {"des cbc", 1, 2},  {"des cfb", 1, 3},  {"des ofb", 1, 5},
    {"des3 ecb", 3, 1}, {"des3 cbc", 3, 2}, {"des3 cfb", 3, 3}, {"des3 ofb", 3, 5},
    {"idea ecb", 4, 1}, {"idea cbc", 4, 2}, {"idea cfb", 4, 3}, {"idea ofb", 4, 5},
};
// Test names may not contain blanks, so the labels go through case_name first.
INSTANTIATE_TEST_SUITE_P(Ciphers, KitEnvelope, ::testing::ValuesIn(kEnvelopes),
                         [](const auto& info) { return zyn::test::case_name(info.param.name); });

TEST(Kit, OtherIdsGiveTheirCodes) {
  CS_Ctx ctx{};
  EXPECT_EQ(CS_SignInit(&ctx, 301, CS_SIGN_RSA_PKCS1), CS_E_DIGEST_ALG);
  EXPECT_EQ(CS_VerifyInit(&ctx, CS_HASH_SHA1, 202), CS_E_SIGN_ALG);
  uint8_t d[20];
  uint32_t dl = 0;
  EXPECT_EQ(CS_DigestBlock(d, &dl, d, 1, 322), CS_E_DIGEST_ALG);
  uint8_t sealed[CS_MAX_SIGNATURE], iv[8];
  uint32_t sl = 0;
  const uint8_t* pubs[] = {pair_a().pub.data()};
  EXPECT_EQ(CS_SealInit(&ctx, sealed, &sl, iv, CS_MODE_CBC, 6, 1, pubs, CS_PUBLIC_BLOB), CS_E_CIPHER_ALG);
  // Mode 4 is the gap between the supported 3 and 5, and 6 lies just past them, so a plain range
  // check would not pass both lines.
  EXPECT_EQ(CS_SealInit(&ctx, sealed, &sl, iv, 4, CS_CIPHER_DES3, 1, pubs, CS_PUBLIC_BLOB), CS_E_CIPHER_MODE);
  EXPECT_EQ(CS_SealInit(&ctx, sealed, &sl, iv, 6, CS_CIPHER_DES3, 1, pubs, CS_PUBLIC_BLOB), CS_E_CIPHER_MODE);
  Bytes badPub = pair_a().pub;
  // The first two bytes hold the modulus length in bits; clearing them announces a key of length
  // 0.
  badPub[0] = 0;
  badPub[1] = 0;
  const uint8_t* bad[] = {badPub.data()};
  EXPECT_EQ(CS_SealInit(&ctx, sealed, &sl, iv, CS_MODE_CBC, CS_CIPHER_DES3, 1, bad, CS_PUBLIC_BLOB), CS_E_PUBLIC_KEY);
  // After this row of failed inits the context must still be empty, which the next two calls rely
  // on for their CS_E_CONTEXT.
  EXPECT_EQ(ctx.impl, nullptr);
  EXPECT_EQ(CS_SignUpdate(&ctx, d, 1), CS_E_CONTEXT);
  EXPECT_EQ(CS_Encrypt(&ctx, d, d, 8), CS_E_CONTEXT);
}

TEST(Kit, DigestsHaveTheirKnownValues) {
  const std::string abc = "abc";
  struct Row {
    int id;
    const char* hex;
  } rows[] = {{CS_HASH_MD5, "900150983cd24fb0d6963f7d28e17f72"},
              {CS_HASH_RMD160, "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
              {CS_HASH_SHA1, "a9993e364706816aba3e25717850c26c9cd0d89d"}};
  for (const Row& r : rows) {
    uint8_t d[20];
    uint32_t len = 0;
    ASSERT_EQ(CS_DigestBlock(d, &len, reinterpret_cast<const uint8_t*>(abc.data()), 3, r.id), 0);
    std::string hex;
    char b[3];
    // Runs over the length the kit reported, so a wrong length fails too: MD5 gives 16 bytes, the
    // other two 20.
    for (uint32_t i = 0; i < len; ++i) {
      std::snprintf(b, sizeof b, "%02x", d[i]);
      hex += b;
    }
    EXPECT_EQ(hex, r.hex) << r.id;
  }
}

TEST(Kit, KeyGenerationRefusesBadLengthsAndAnUnseededGenerator) {
  // Seeded properly, so that the length is the one reason left for refusing. Of the lengths tried,
  // 504 and 2056 lie 8 bits outside 512 and 2048, and 1020 is not a whole number of bytes.
  CS_RandomCtx r = seeded();
  KeyPair k;
  for (uint32_t bits : {504u, 1020u, 2056u, 4096u})
    EXPECT_EQ(CS_RSAKeyGen_E(0, &r, nullptr, nullptr, bits, k.pub.data(), CS_PUBLIC_BLOB, k.priv.data(),
                             CS_PRIVATE_BLOB, kPassword),
              CS_E_MODULUS_LENGTH)
        << bits;
  CS_RandomCtx fresh{};
  ASSERT_EQ(CS_RandomInit(&fresh), 0);
  EXPECT_EQ(CS_RSAKeyGen_E(0, &fresh, nullptr, nullptr, 1024, k.pub.data(), CS_PUBLIC_BLOB, k.priv.data(),
                           CS_PRIVATE_BLOB, kPassword),
            CS_E_SEED);
  uint8_t few[8] = {};
  EXPECT_EQ(CS_RandomUpdate(&fresh, few, sizeof few), CS_E_SEED);
  // The public blob: bit length, modulus with its top bit set, exponent 65537.
  const Bytes& pub = pair_a().pub;
  // The length is stored high byte first: 0x04, 0x00 is 1024.
  EXPECT_EQ(pub[0] << 8 | pub[1], 1024);
  // The modulus sits at the right end of a 256-byte field. With 128 bytes it starts at 2 + 256 -
  // 128 = 130, and the byte before it, at 129, is zero filling.
  EXPECT_EQ(pub[2 + 256 - 128] & 0x80, 0x80);
  EXPECT_EQ(pub[2 + 256 - 129], 0);
  EXPECT_EQ(Bytes(pub.end() - 3, pub.end()), (Bytes{0x01, 0x00, 0x01}));
}

TEST(Kit, PrivateBlobOpensOnlyWithItsPasswordAndWhole) {
  // 35 bytes is the length of a SHA-1 DigestInfo, 15 of prefix and 20 of digest. The content does
  // not matter, as these calls are about opening the key.
  Bytes digestInfo(35, 0x5A);
  uint8_t sig[CS_MAX_SIGNATURE];
  uint32_t len = 0;
  uint8_t wrongPw[CS_KEY_PASSWORD];
  std::memcpy(wrongPw, kPassword, sizeof wrongPw);
  wrongPw[23] ^= 1;
  EXPECT_EQ(CS_RSASign_E(sig, &len, digestInfo.data(), 35, pair_a().priv.data(), CS_PRIVATE_BLOB, wrongPw),
            CS_E_PRIVATE_KEY);
  // The offsets touch different parts of the blob: 0 the leading byte, 5 the salt, 40 and 200 the
  // encrypted key, 300 the tag, which starts at 29 + 260 = 289. A change in one of them must stop
  // the key from opening.
  for (size_t at : {0u, 5u, 40u, 200u, 300u}) {
    Bytes damaged = pair_a().priv;
    damaged[at] ^= 0x10;
    EXPECT_EQ(CS_RSASign_E(sig, &len, digestInfo.data(), 35, damaged.data(), CS_PRIVATE_BLOB, kPassword),
              CS_E_PRIVATE_KEY)
        << at;
  }
  // A changed password: the old one no longer opens it, the new one does.
  Bytes blob = pair_a().priv;
  EXPECT_EQ(CS_RSAChgPwd_E(blob.data(), CS_PRIVATE_BLOB, wrongPw, kPassword), CS_E_PRIVATE_KEY);
  // A refused change must leave the blob as it was, since the call rewrites it in place.
  EXPECT_EQ(blob, pair_a().priv);
  ASSERT_EQ(CS_RSAChgPwd_E(blob.data(), CS_PRIVATE_BLOB, kPassword, wrongPw), 0);
  EXPECT_EQ(CS_RSASign_E(sig, &len, digestInfo.data(), 35, blob.data(), CS_PRIVATE_BLOB, kPassword), CS_E_PRIVATE_KEY);
  EXPECT_EQ(CS_RSASign_E(sig, &len, digestInfo.data(), 35, blob.data(), CS_PRIVATE_BLOB, wrongPw), 0);
}

// The private key of a blob as PEM, read with the blob's own documented
// layout (salt, nonce, AES-256-GCM of p, q, e and the tag).
std::string blob_as_pem(const Bytes& priv) {
  uint8_t key[32];
  // The key comes from the password and the 16-byte salt behind the leading byte. The iteration
  // count and hash must equal the kit's, or the tag check below fails.
  EXPECT_EQ(PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(kPassword), CS_KEY_PASSWORD, priv.data() + 1, 16, 200000,
                              EVP_sha256(), 32, key),
            1);
  uint8_t plain[260];
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  int n = 0, f = 0;
  EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
  // The nonce length has to be set before the key and nonce are passed in, which is why the init
  // is done in two calls.
  EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr);
  EVP_DecryptInit_ex(c, nullptr, nullptr, key, priv.data() + 17);
  EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, 16, const_cast<uint8_t*>(priv.data() + 29 + 260));
  EXPECT_EQ(EVP_DecryptUpdate(c, plain, &n, priv.data() + 29, 260), 1);
  // The final call returns 1 only when the tag matches, so success means that both password and
  // layout were right.
  EXPECT_EQ(EVP_DecryptFinal_ex(c, plain + n, &f), 1);
  EVP_CIPHER_CTX_free(c);
  BN_CTX* bc = BN_CTX_new();
  // The 260 bytes are p and q in 128 bytes each and e in 4, high byte first. Leading zeros do not
  // change a value, so the shorter primes of a 1024-bit key read correctly.
  BIGNUM *p = BN_bin2bn(plain, 128, nullptr), *q = BN_bin2bn(plain + 128, 128, nullptr),
         *e = BN_bin2bn(plain + 256, 4, nullptr), *nn = BN_new(), *d = BN_new(), *phi = BN_new(), *p1 = BN_dup(p),
         *q1 = BN_dup(q);
  BN_sub_word(p1, 1);
  BN_sub_word(q1, 1);
  BN_mul(nn, p, q, bc);
  BN_mul(phi, p1, q1, bc);
  // The blob stores no private exponent, so it is computed as the inverse of e modulo (p - 1)(q -
  // 1).
  BN_mod_inverse(d, e, phi, bc);
  BIGNUM *dp = BN_new(), *dq = BN_new(), *qi = BN_new();
  // The remainders of d and the inverse of q modulo p are the extra values an RSA private key
  // carries for faster computation.
  BN_mod(dp, d, p1, bc);
  BN_mod(dq, d, q1, bc);
  BN_mod_inverse(qi, q, p, bc);
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, nn);
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e);
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_D, d);
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_FACTOR1, p);
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_FACTOR2, q);
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_EXPONENT1, dp);
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_EXPONENT2, dq);
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, qi);
  // The builder refers to the numbers until this call copies them, so they must not be freed
  // earlier.
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX* pc = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  EVP_PKEY* pkey = nullptr;
  EVP_PKEY_fromdata_init(pc);
  EXPECT_EQ(EVP_PKEY_fromdata(pc, &pkey, EVP_PKEY_KEYPAIR, params), 1);
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, pkey, nullptr, nullptr, 0, nullptr, nullptr);
  char* text = nullptr;
  const long len = BIO_get_mem_data(bio, &text);
  // text points into the BIO's own memory, so the copy has to be made before BIO_free.
  std::string pem(text, static_cast<size_t>(len));
  BIO_free(bio);
  EVP_PKEY_free(pkey);
  EVP_PKEY_CTX_free(pc);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  for (BIGNUM* b : {p, q, e, nn, d, phi, p1, q1, dp, dq, qi}) BN_free(b);
  BN_CTX_free(bc);
  return pem;
}

std::string read_all(const std::string& path) {
  // A file that cannot be opened gives an empty string, which then fails the comparison instead of
  // stopping the test.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Kit, RawSignatureEqualsTheOpensslTool) {
  zyn::test::TempDir dir;
  // A DigestInfo block of SHA-1 over "abc".
  Bytes info = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
  uint8_t d[20];
  uint32_t dl = 0;
  ASSERT_EQ(CS_DigestBlock(d, &dl, reinterpret_cast<const uint8_t*>("abc"), 3, CS_HASH_SHA1), 0);
  // The 15-byte prefix and the 20-byte digest make the 35-byte block that PKCS #1 signs.
  info.insert(info.end(), d, d + dl);
  uint8_t sig[CS_MAX_SIGNATURE];
  uint32_t len = 0;
  ASSERT_EQ(CS_RSASign_E(sig, &len, info.data(), static_cast<uint32_t>(info.size()), pair_a().priv.data(),
                         CS_PRIVATE_BLOB, kPassword),
            0);
  ASSERT_EQ(len, 128u);
  {
    // Each stream is a temporary, closed at the end of its statement, so both files are complete
    // when the tool reads them.
    std::ofstream(dir.file("key.pem")) << blob_as_pem(pair_a().priv);
    std::ofstream(dir.file("info.bin"), std::ios::binary).write(reinterpret_cast<const char*>(info.data()),
                                                               static_cast<std::streamsize>(info.size()));
  }
  // Without a digest option pkeyutl pads the input as it stands and does not hash it. PKCS #1 v1.5
  // signature padding has no random part, so equal keys and inputs give equal bytes.
  const std::string cmd = "openssl pkeyutl -sign -inkey '" + dir.file("key.pem") + "' -in '" + dir.file("info.bin") +
                          "' -out '" + dir.file("sig.bin") + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(read_all(dir.file("sig.bin")), std::string(reinterpret_cast<char*>(sig), len));
  // And the kit's own signature of "abc" with SHA-1 is the same bytes.
  Bytes s;
  const Bytes abc = {'a', 'b', 'c'};
  CS_Ctx ctx{};
  // This time the kit hashes "abc" and builds the DigestInfo itself; equal bytes show that it uses
  // the same prefix as the one written out above.
  ASSERT_EQ(CS_SignInit(&ctx, CS_HASH_SHA1, CS_SIGN_RSA_PKCS1), 0);
  ASSERT_EQ(CS_SignUpdate(&ctx, abc.data(), 3), 0);
  uint8_t sig2[CS_MAX_SIGNATURE];
  uint32_t len2 = 0;
  ASSERT_EQ(CS_SignFinal_E(&ctx, sig2, &len2, pair_a().priv.data(), CS_PRIVATE_BLOB, kPassword), 0);
  EXPECT_EQ(Bytes(sig2, sig2 + len2), Bytes(sig, sig + len));
}

}  // namespace
