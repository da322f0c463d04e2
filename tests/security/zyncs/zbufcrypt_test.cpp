// Buffers in the security unit: buffered seal and open of a transfer with
// its header and block in front of the first buffer, first buffers cut
// short, the checks of every call, buffer signatures and SHA-1 digests.
#include "security/zyncs/zbufcrypt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/csapi/csapi.h"
#include "security/zyncs/zfilecrypt.h"
#include "tests/security/zyncs/crypt_keys.h"
#include "tests/security/zyncs/cs_support.h"
#include "tests/support/case_name.h"

namespace zyn::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Repeatable bytes for a length and a seed. i * 131 alone repeats after 256 bytes, so i >> 9 adds
// one more for each further 512 bytes and shifts the sequence. With seed 1, byte 0 is 7, byte 1 is
// 138 and byte 512 is 8.
Bytes pattern(size_t n, unsigned seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 131 + seed * 7 + (i >> 9)) & 0xFF);
  return b;
}

// A buffered context released at the end of its scope.
class Buffered {
 public:
  // Takes the private key of the own side and the public key of the partner, so a receiver for the
  // default sender is built with "b", "a". A constructor cannot return the result, so it is kept
  // for init(). After a refused init ctx_ is null.
  explicit Buffered(int flags, const std::string& own = "a", const std::string& partner = "b") {
    const CryptKeys& k = CryptKeys::get();
    rc_ = doCryptBufferedInit(&ctx_, k.priv(own).c_str(), k.pub(partner).c_str(), flags, nullptr);
  }
  // Runs after a refused init as well, with a null context, which the finit call accepts with
  // class 0.
  ~Buffered() { (void)doCryptBufferedFinit(ctx_, nullptr); }  // always success
  // A copy would hold the same context pointer, and both destructors would then finish it.
  Buffered(const Buffered&) = delete;
  Buffered& operator=(const Buffered&) = delete;
  CsCryptContext* get() const { return ctx_; }
  const CsError& init() const { return rc_; }

  // Seals (or opens) one buffer into a vector of the room the call needs.
  CsError seal(const Bytes& in, Bytes* out) {
    // Room for the first and the final extra together, since this helper does not know whether the
    // buffer is the first one. Later buffers need less and simply leave bytes over.
    out->assign(in.size() + CS_BUFFERED_FIRST_EXTRA + CS_BUFFERED_FINAL_EXTRA, 0xEE);
    // n goes in as the room of the output and comes back as the bytes written, so the resize below
    // cuts the vector to the real result. A refused call that sets n to 0 leaves an empty vector.
    uint32_t n = static_cast<uint32_t>(out->size());
    CsError err{};
    // An empty buffer is passed as null with length 0, which the call must take. Null with a
    // length above 0 is a parameter error.
    const CsError rc = doCryptBuffered(ctx_, in.empty() ? nullptr : in.data(), static_cast<uint32_t>(in.size()),
                                       out->data(), &n, &err);
    // The returned record and the one written through the pointer must agree in every byte, on
    // success and on refusal alike.
    EXPECT_EQ(std::memcmp(&rc, &err, sizeof rc), 0);
    out->resize(n);
    return rc;
  }
  CsError open(const Bytes& in, Bytes* out) {
    // The one spare byte keeps data() from being null when the input is empty, as a null output
    // would be refused for its own reason and hide the expected code.
    out->assign(in.size() + 1, 0xEE);
    uint32_t n = static_cast<uint32_t>(out->size());
    const CsError rc = doRestoreBuffered(ctx_, in.empty() ? nullptr : in.data(), static_cast<uint32_t>(in.size()),
                                         out->data(), &n, nullptr);
    out->resize(n);
    return rc;
  }

 private:
  CsCryptContext* ctx_ = nullptr;
  CsError rc_{};
};

// Security mode, cipher, mode, hash and header version are set by free functions without a
// context, so they would carry over from one test to the next. Each test therefore starts on a
// fresh unit and ends with header version 1.
class BufferedCrypt : public ::testing::Test {
 protected:
  void SetUp() override { CryptKeys::fresh_unit(); }
  void TearDown() override { (void)setLibzynCsVersion(1); }  // 0: a known version
};

// One row of settings for the round trip. The cipher and mode ids are expected again in the
// options of the block, and headerVersion decides how long the header is and thus where the block
// begins.
struct Algorithm {
  const char* name;
  int cipher;
  int mode;
  int headerVersion;
};
class BufferedRoundTrip : public BufferedCrypt, public ::testing::WithParamInterface<Algorithm> {};

// Seals three buffers with one context, takes the first apart field by field, then opens all three
// with a second context. The settings are made before either context exists, so init and the first
// seal both work with them.
TEST_P(BufferedRoundTrip, ThreeBuffersSealedAndOpenedInOrder) {
  const Algorithm& a = GetParam();
  ASSERT_EQ(setLibzynCsVersion(a.headerVersion), 0);
  ASSERT_EQ(setSecurityParameter(CS_SP_CIPHER, a.cipher, nullptr).errClass, 0);
  ASSERT_EQ(setSecurityParameter(CS_SP_MODE, a.mode, nullptr).errClass, 0);
  // The keys cross over: the sender has the private key of a and the public key of b, the receiver
  // the private key of b and the public key of a.
  Buffered sender(CS_BUFFERED_SEAL), receiver(CS_BUFFERED_RESTORE, "b", "a");
  ASSERT_EQ(sender.init().errClass, 0) << failure_text(sender.init());
  ASSERT_EQ(receiver.init().errClass, 0) << failure_text(receiver.init());
  // ECB and CBC pad each buffer on its own, while CFB and OFB keep the length. 4096 is a multiple
  // of the 8-byte cipher block, so padding adds a whole block and gives 4104.
  const bool padded = a.mode == CS_MODE_ECB || a.mode == CS_MODE_CBC;
  std::vector<Bytes> plain, sealed(3);
  for (unsigned i = 0; i < 3; ++i) plain.push_back(pattern(4096, i));
  for (unsigned i = 0; i < 3; ++i) {
    const CsError rc = sender.seal(plain[i], &sealed[i]);
    ASSERT_EQ(rc.errClass, 0) << failure_text(rc);
  }
  // The first buffer: the header of the current version with the key ids and
  // the security mode, the block without signature, the data.
  const Bytes& first = sealed[0];
  const uint32_t headerLen = a.headerVersion == 2 ? CS_HEADER_V2_LENGTH : CS_HEADER_V1_LENGTH;
  // Must stop the test when it fails, because the reads below go through raw pointers up to the
  // end of the 284-byte block.
  ASSERT_GT(first.size(), headerLen + 284u);
  EXPECT_EQ(std::string(first.begin() + 2, first.begin() + 7), "ZYNF5");
  uint32_t len = 0;
  CsFileHeaderInfo info{};
  ASSERT_EQ(getFileHeaderFromBuffer(first.data(), static_cast<uint32_t>(first.size()), &len, &info).errClass, 0);
  EXPECT_EQ(len, headerLen);
  EXPECT_EQ(info.version, a.headerVersion);
  EXPECT_EQ(info.security, 1);
  EXPECT_EQ(info.compression, 0);
  EXPECT_EQ(info.signKeyId, CryptKeys::get().private_record("a")->info.keyPairId);
  EXPECT_EQ(info.encKeyId, CryptKeys::get().public_record("b")->info.keyPairId);
  EXPECT_EQ(info.fileSize, 0u);
  // The 20 is five two-byte length fields (block, session key, IV, signature, options) plus 10
  // bytes of options. 256 + 8 + 0 + 20 = 284, so the block length counts its own two bytes too.
  EXPECT_EQ(readShort(first.data() + headerLen), 256 + 8 + 0 + 20);      // block length
  EXPECT_EQ(readShort(first.data() + headerLen + 2), 256);                // sealed session key
  EXPECT_EQ(readShort(first.data() + headerLen + 4 + 256), 8);            // IV
  EXPECT_EQ(readShort(first.data() + headerLen + 4 + 256 + 2 + 8), 0);    // no signature
  // The options start 272 bytes into the block. Their length field and the 10 bytes behind it end
  // at 284, exactly the end of the block.
  const uint8_t* options = first.data() + headerLen + 4 + 256 + 2 + 8 + 2;
  // The length counts the bytes behind it: five two-byte ids, with the cipher at +2, the hash at
  // +4, the signature at +6 and the mode at +10. The one at +8 is not compared here.
  EXPECT_EQ(readShort(options), 10);
  EXPECT_EQ(readShort(options + 2), a.cipher);
  EXPECT_EQ(readShort(options + 4), CS_HASH_SHA1);
  EXPECT_EQ(readShort(options + 6), CS_SIGN_RSA_PKCS1);
  EXPECT_EQ(readShort(options + 10), a.mode);
  const size_t extra = padded ? 8 : 0;
  // Header and block stand in front of the first buffer alone. The two later ones hold nothing but
  // the sealed data and its padding.
  EXPECT_EQ(first.size(), headerLen + 284 + 4096 + extra);
  EXPECT_EQ(sealed[1].size(), 4096 + extra);
  EXPECT_EQ(sealed[2].size(), 4096 + extra);
  // The ids come from the block: the receiver's unit may hold others.
  ASSERT_EQ(setSecurityParameter(CS_SP_CIPHER, a.cipher == CS_CIPHER_IDEA ? 1 : 4, nullptr).errClass, 0);
  Bytes restored;
  // Opened in the order of sealing, because the session key, the IV and the ids travel in the
  // first buffer and the later ones cannot be opened without them.
  for (unsigned i = 0; i < 3; ++i) {
    Bytes out;
    const CsError rc = receiver.open(sealed[i], &out);
    ASSERT_EQ(rc.errClass, 0) << i << ": " << failure_text(rc);
    EXPECT_EQ(out, plain[i]) << i;
    restored.insert(restored.end(), out.begin(), out.end());
  }
  EXPECT_EQ(restored.size(), 12288u);
}

// Covers each of the three ciphers, all four modes, padded and unpadded, and both header versions.
// The names become part of the test names.
const Algorithm kAlgorithms[] = {
    {"dea3 cbc v1", CS_CIPHER_DES3, CS_MODE_CBC, 1}, {"dea3 cbc v2", CS_CIPHER_DES3, CS_MODE_CBC, 2},
    {"dea cbc", CS_CIPHER_DES, CS_MODE_CBC, 1},      {"idea cbc", CS_CIPHER_IDEA, CS_MODE_CBC, 2},
    {"dea3 cfb", CS_CIPHER_DES3, CS_MODE_CFB, 1},    {"idea ofb", CS_CIPHER_IDEA, CS_MODE_OFB, 1},
    {"dea ecb", CS_CIPHER_DES, CS_MODE_ECB, 1},
};
INSTANTIATE_TEST_SUITE_P(Algorithms, BufferedRoundTrip, ::testing::ValuesIn(kAlgorithms),
                         [](const auto& info) { return case_name(info.param.name); });

// Weak ids stay usable and are named in the trace; the others are not.
TEST_F(BufferedCrypt, WeakIdsAreTracedWhenSealingAndOpening) {
  // Each row changes a single id, picked by type and id, and leaves the others as the fresh unit
  // has them. weak is the text expected inside the trace line.
  struct Row {
    const char* name;
    int type, id;
    const char* weak;  // null: nothing weak
  } rows[] = {
      {"dea3 cbc sha1", CS_SP_CIPHER, CS_CIPHER_DES3, nullptr},
      {"single des", CS_SP_CIPHER, CS_CIPHER_DES, "DEA"},
      {"ecb", CS_SP_MODE, CS_MODE_ECB, "ECB"},
      {"md5", CS_SP_HASH, CS_HASH_MD5, "MD5"},
  };
  for (const Row& r : rows) {
    // Without a fresh unit the DEA of the second row would still be set in the ECB row and give a
    // second weak line where exactly one is expected.
    CryptKeys::fresh_unit();
    ASSERT_EQ(setSecurityParameter(r.type, r.id, nullptr).errClass, 0);
    for (bool opening : {false, true}) {
      Buffered sender(CS_BUFFERED_SEAL), receiver(CS_BUFFERED_RESTORE, "b", "a");
      Bytes sealed, out;
      {
        // The capture begins after both inits, so what is counted comes from the seal and open
        // calls.
        DiagCapture diag(1);
        ASSERT_EQ(sender.seal(pattern(64, 2), &sealed).errClass, 0);
        if (opening) {
          // The opening pass has to seal first, and that traces the weak id too. Dropping those
          // lines leaves only what the open call reports, otherwise the count would be 2.
          DiagCapture::lines().clear();
          ASSERT_EQ(receiver.open(sealed, &out).errClass, 0) << r.name;
        }
        std::vector<std::string> weak;
        for (const std::string& t : DiagCapture::texts())
          if (t.rfind("weak algorithm:", 0) == 0) weak.push_back(t);
        const std::string what = std::string(r.name) + (opening ? " opening" : " sealing");
        if (r.weak == nullptr) {
          EXPECT_TRUE(weak.empty()) << what;
        } else {
          // Exactly one line for each operation. The assertion also guards the access to weak[0]
          // below, which must not happen on an empty list.
          ASSERT_EQ(weak.size(), 1u) << what;
          EXPECT_NE(weak[0].find(r.weak), std::string::npos) << what << ": " << weak[0];
        }
      }
    }
  }
}

// One pair of contexts carries all seven buffers. Length 0 comes twice, once as the first buffer
// with header and block and once between data buffers, and 7, 8 and 9 lie around the 8-byte cipher
// block.
TEST_F(BufferedCrypt, EmptyAndOddBuffersKeepTheirLengths) {
  Buffered sender(CS_BUFFERED_SEAL), receiver(CS_BUFFERED_RESTORE, "b", "a");
  for (const size_t n : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{0}, size_t{65535}}) {
    const Bytes in = pattern(n, static_cast<unsigned>(n));
    Bytes sealed, out;
    ASSERT_EQ(sender.seal(in, &sealed).errClass, 0) << n;
    const CsError rc = receiver.open(sealed, &out);
    ASSERT_EQ(rc.errClass, 0) << n << ": " << failure_text(rc);
    EXPECT_EQ(out, in) << n;
  }
}

// Every length short of header and block: Format-Error 2 inside the header,
// Security-Error 7 inside the block, never a read past the bytes given (the
// buffer has exactly that size, so a read past it is a sanitizer error).
TEST_F(BufferedCrypt, FirstBufferCutAtEveryLengthIsRefused) {
  Buffered sender(CS_BUFFERED_SEAL);
  Bytes first;
  ASSERT_EQ(sender.seal(pattern(100, 1), &first).errClass, 0);
  const uint32_t header = CS_HEADER_V1_LENGTH, block = 284;
  // The last cut is one byte short of header and block together. At cut == header the header is
  // whole and the block has no byte at all, which already counts as a damaged block.
  for (uint32_t cut = 0; cut < header + block; ++cut) {
    // A new receiver for each cut, because a context that refused its first buffer cannot be used
    // again.
    Buffered receiver(CS_BUFFERED_RESTORE, "b", "a");
    const Bytes part(first.begin(), first.begin() + cut);
    Bytes out;
    const CsError rc = receiver.open(part, &out);
    if (cut < header) {
      EXPECT_EQ(rc.errClass, CS_CLASS_FORMAT) << cut;
      EXPECT_EQ(rc.errCode, CS_FORMAT_HEADER_LENGTH) << cut;
    } else {
      EXPECT_EQ(rc.errClass, CS_CLASS_SECURITY) << cut;
      EXPECT_EQ(rc.errCode, CS_SEC_CORRUPTED) << cut;
    }
    EXPECT_TRUE(out.empty()) << cut;
  }
}

TEST_F(BufferedCrypt, BadBlocksAndForeignKeysAreRefused) {
  Buffered sender(CS_BUFFERED_SEAL);
  Bytes first;
  ASSERT_EQ(sender.seal(pattern(100, 1), &first).errClass, 0);
  const size_t block = CS_HEADER_V1_LENGTH;
  // A two-byte value written over a good first buffer at the given offset. The length rows are all
  // wrong lengths and end as corrupted data. The two id rows leave the lengths intact and get the
  // CSAPI class for an id that is not accepted.
  struct Row {
    const char* name;
    size_t at;
    uint16_t value;
    int cls, code;
  } rows[] = {
      {"block length", block, 283, CS_CLASS_SECURITY, CS_SEC_CORRUPTED},
      {"session key length", block + 2, 257, CS_CLASS_SECURITY, CS_SEC_CORRUPTED},
      {"iv length", block + 4 + 256, 9, CS_CLASS_SECURITY, CS_SEC_CORRUPTED},
      {"signature length", block + 4 + 256 + 10, 257, CS_CLASS_SECURITY, CS_SEC_CORRUPTED},
      {"options length 9", block + 4 + 256 + 12, 9, CS_CLASS_SECURITY, CS_SEC_CORRUPTED},
      {"cipher id", block + 4 + 256 + 14, 2, CS_CLASS_CSAPI, CS_E_CIPHER_ALG},
      {"mode id", block + 4 + 256 + 22, 4, CS_CLASS_CSAPI, CS_E_CIPHER_MODE},
  };
  for (const Row& r : rows) {
    Bytes bad = first;
    (void)writeShort(bad.data() + r.at, r.value);  // returns 0
    // The damaged copy and the receiver are both new in each row, so one row's damage or spent
    // context cannot decide the result of the next.
    Buffered receiver(CS_BUFFERED_RESTORE, "b", "a");
    Bytes out;
    const CsError rc = receiver.open(bad, &out);
    EXPECT_EQ(rc.errClass, r.cls) << r.name;
    EXPECT_EQ(rc.errCode, r.code) << r.name;
    EXPECT_TRUE(out.empty()) << r.name;
    // The context is spent: the caller ends the transfer.
    EXPECT_NE(receiver.open(first, &out).errClass, 0) << r.name;
  }
  // Another receiver's private key cannot open the session key.
  Buffered other(CS_BUFFERED_RESTORE, "c", "a");
  Bytes out;
  const CsError rc = other.open(first, &out);
  EXPECT_EQ(rc.errClass, CS_CLASS_CSAPI);
  EXPECT_EQ(rc.errCode, CS_E_DECRYPT);
  // No magic: Format-Error 1.
  Bytes noMagic = first;
  // Byte 4 is the N of the magic at bytes 2 to 6. Flipping 0x20 makes it a small n, so the
  // comparison must heed upper and lower case.
  noMagic[4] ^= 0x20;
  Buffered receiver(CS_BUFFERED_RESTORE, "b", "a");
  EXPECT_EQ(receiver.open(noMagic, &out).errCode, CS_FORMAT_NO_EYECATCHER);
}

TEST_F(BufferedCrypt, InitChecksFlagsKeysAndMode) {
  const CryptKeys& k = CryptKeys::get();
  // The flags count by their low bits: 4 has neither 1 nor 2 and is refused like 0, while 7 has
  // both and passes. File errors combine the kind of key file with the failed operation, so the
  // caller learns which of the two keys was missing.
  struct Row {
    const char* name;
    std::string priv, pub;
    int flags;
    int cls, code;
  } rows[] = {
      {"flags 4", k.priv("a"), k.pub("b"), 4, CS_CLASS_SECURITY, CS_SEC_INIT},
      {"flags 0", k.priv("a"), k.pub("b"), 0, CS_CLASS_SECURITY, CS_SEC_INIT},
      {"flags 7 keep the low bits", k.priv("a"), k.pub("b"), 7, CS_CLASS_RESULT, 0},
      {"no private key file", k.priv("none"), k.pub("b"), 1, CS_CLASS_IO, CS_FILE_PRIVATE_KEY | CS_IO_OPEN},
      {"no public key file", k.priv("a"), k.pub("none"), 2, CS_CLASS_IO, CS_FILE_PUBLIC_KEY | CS_IO_OPEN},
      {"public as private", k.pub("a"), k.pub("b"), 1, CS_CLASS_SECURITY, CS_SEC_NOT_PRIVATE},
      {"private as public", k.priv("a"), k.priv("b"), 1, CS_CLASS_SECURITY, CS_SEC_NOT_PUBLIC},
  };
  for (const Row& r : rows) {
    // The context pointer starts as something other than null, so the check below shows that a
    // refused init writes null instead of leaving the caller's old value.
    static uint8_t junk;
    CsCryptContext* ctx = reinterpret_cast<CsCryptContext*>(&junk);  // overwritten by the call
    CsError err{};
    const CsError rc = doCryptBufferedInit(&ctx, r.priv.c_str(), r.pub.c_str(), r.flags, &err);
    EXPECT_EQ(rc.errClass, r.cls) << r.name;
    EXPECT_EQ(rc.errCode, r.code) << r.name;
    EXPECT_EQ(err.errClass, rc.errClass) << r.name;
    EXPECT_EQ(ctx != nullptr, r.cls == CS_CLASS_RESULT) << r.name;
    // Also called for the refused rows, where ctx is null, and must succeed there as well.
    EXPECT_EQ(doCryptBufferedFinit(ctx, nullptr).errClass, 0);
  }
  EXPECT_EQ(doCryptBufferedInit(nullptr, k.priv("a").c_str(), k.pub("b").c_str(), 1, nullptr).errCode,
            CS_SEC_PARAMETER);
  // The key files are good here, so the mode is the only ground for refusal. The next test gets
  // mode 1 back from its fresh unit.
  ASSERT_EQ(setSecurityMode(2).errClass, 0);
  CsCryptContext* ctx = nullptr;
  EXPECT_EQ(doCryptBufferedInit(&ctx, k.priv("a").c_str(), k.pub("b").c_str(), 1, nullptr).errCode, CS_SEC_MODE);
  EXPECT_EQ(ctx, nullptr);
}

TEST_F(BufferedCrypt, CallsWithoutContextBufferOrRoomAreRefused) {
  uint8_t in[16] = {1, 2, 3};
  uint8_t out[512];
  uint32_t n = sizeof out;
  CsError err{};
  // Both functions have the same signature, so one loop puts the same checks to each.
  for (auto* call : {doCryptBuffered, doRestoreBuffered}) {
    n = sizeof out;
    const CsError rc = call(nullptr, in, sizeof in, out, &n, &err);
    EXPECT_EQ(rc.errClass, CS_CLASS_SECURITY);
    EXPECT_EQ(rc.errCode, CS_SEC_PARAMETER);
    EXPECT_EQ(rc.sysError, 12);
    EXPECT_EQ(err.errCode, CS_SEC_PARAMETER);
  }
  Buffered sender(CS_BUFFERED_SEAL);
  // n is both room and result. It is set again before calls because a refused one may have written
  // 0 to it, and the next refusal would then be due to the room.
  n = sizeof out;
  EXPECT_EQ(doCryptBuffered(sender.get(), in, sizeof in, nullptr, &n, nullptr).errCode, CS_SEC_PARAMETER);
  EXPECT_EQ(doCryptBuffered(sender.get(), in, sizeof in, out, nullptr, nullptr).errCode, CS_SEC_PARAMETER);
  EXPECT_EQ(doCryptBuffered(sender.get(), nullptr, 4, out, &n, nullptr).errCode, CS_SEC_PARAMETER);
  // Too little room for the first buffer: nothing sealed, nothing started.
  n = CS_BUFFERED_FIRST_EXTRA + CS_BUFFERED_FINAL_EXTRA + sizeof in - 1;
  // The room is one byte less than the 16 input bytes and both extras.
  const CsError small = doCryptBuffered(sender.get(), in, sizeof in, out, &n, nullptr);
  EXPECT_EQ(small.errClass, CS_CLASS_SECURITY);
  EXPECT_EQ(small.errCode, CS_SEC_PARAMETER);
  EXPECT_EQ(n, 0u);
  Bytes first;
  ASSERT_EQ(sender.seal(Bytes(in, in + sizeof in), &first).errClass, 0);
  // The header still comes first, so none of the refused calls above used up the start of the
  // transfer. Parameter errors leave the context usable, unlike a damaged first buffer on the
  // receiving side.
  EXPECT_EQ(std::string(first.begin() + 2, first.begin() + 7), "ZYNF5");
  // Later buffers need the input and the final block.
  n = sizeof in + CS_BUFFERED_FINAL_EXTRA - 1;
  // One byte short again, this time without the first extra, since header and block are already
  // out.
  EXPECT_EQ(doCryptBuffered(sender.get(), in, sizeof in, out, &n, nullptr).errCode, CS_SEC_PARAMETER);
  Bytes second;
  ASSERT_EQ(sender.seal(Bytes(in, in + sizeof in), &second).errClass, 0);
  // The receiver's room must hold the data of the buffer.
  Buffered receiver(CS_BUFFERED_RESTORE, "b", "a");
  Bytes restored;
  ASSERT_EQ(receiver.open(first, &restored).errClass, 0);
  // One byte less than the sealed length is refused, so a caller has to size the output by the
  // sealed input.
  n = static_cast<uint32_t>(second.size() - 1);
  EXPECT_EQ(doRestoreBuffered(receiver.get(), second.data(), static_cast<uint32_t>(second.size()), out, &n, nullptr)
                .errCode,
            CS_SEC_PARAMETER);
  EXPECT_EQ(n, 0u);
  // The same buffer opens after the refusal, so the call had not moved the receiver's cipher state
  // on.
  ASSERT_EQ(receiver.open(second, &restored).errClass, 0);
  EXPECT_EQ(restored, Bytes(in, in + sizeof in));
  // Mode 2: Security-Error 4.
  ASSERT_EQ(setSecurityMode(2).errClass, 0);
  n = sizeof out;
  // Both contexts worked a moment ago: the mode is checked on each call and not only at init.
  EXPECT_EQ(doCryptBuffered(sender.get(), in, sizeof in, out, &n, nullptr).errCode, CS_SEC_MODE);
  EXPECT_EQ(doRestoreBuffered(receiver.get(), in, sizeof in, out, &n, nullptr).errCode, CS_SEC_MODE);
  EXPECT_EQ(doCryptBufferedFinit(nullptr, &err).errClass, 0);
}

// In mode 1 both functions succeed without looking at their null arguments. In mode 2 they are
// refused like the rest of the unit.
TEST_F(BufferedCrypt, BufferEncryptAndDecryptDoNothingInModeOne) {
  for (auto* call : {bufferEncrypt, bufferDecrypt}) {
    // Filled with 9 so that the zero class afterwards proves the call wrote the record on success
    // too.
    CsError err = {9, 9, 9};
    EXPECT_EQ(call(nullptr, 0, nullptr, nullptr, nullptr, nullptr, &err).errClass, 0);
    EXPECT_EQ(err.errClass, 0);
    ASSERT_EQ(setSecurityMode(2).errClass, 0);
    const CsError rc = call(nullptr, 0, nullptr, nullptr, nullptr, nullptr, &err);
    EXPECT_EQ(rc.errClass, CS_CLASS_SECURITY);
    EXPECT_EQ(rc.errCode, CS_SEC_MODE);
    EXPECT_EQ(err.errCode, CS_SEC_MODE);
    // Back to mode 1 for the second function of the loop, whose first call would otherwise get the
    // mode error.
    ASSERT_EQ(setSecurityMode(1).errClass, 0);
  }
}

// Two lower-case digits a byte, leading zero kept, so 0x0a gives 0a. b holds the two digits and
// the terminating zero.
std::string hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

// The second text has 56 bytes, one more than SHA-1 can pad within a single 64-byte block, so it
// takes the path with an extra block. The million bytes span many blocks, and the empty text is
// padding alone.
TEST_F(BufferedCrypt, Sha1DigestsOfTheStandardVectors) {
  struct Row {
    std::string data;
    const char* digest;
  } rows[] = {
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
  };
  for (const Row& r : rows) {
    uint8_t d[20];
    uint32_t len = 0;
    const CsError rc = digestSHA1Buffer(reinterpret_cast<const uint8_t*>(r.data.data()),
                                        static_cast<uint32_t>(r.data.size()), d, &len);
    ASSERT_EQ(rc.errClass, 0);
    EXPECT_EQ(len, 20u);
    EXPECT_EQ(hex(d, len), r.digest);
  }
  uint32_t len = 0;
  EXPECT_EQ(digestSHA1Buffer(reinterpret_cast<const uint8_t*>("abc"), 3, nullptr, &len).errCode, CS_SEC_PARAMETER);
}

TEST_F(BufferedCrypt, BufferSignaturesVerifyAndRefuseChanges) {
  const Bytes data = pattern(3000, 5);
  auto priv = CryptKeys::get().private_record("a");
  auto pubA = CryptKeys::get().public_record("a");
  auto pubC = CryptKeys::get().public_record("c");
  uint8_t sig[CS_MAX_SIGNATURE];
  // 99 is less than the signature needs and the call still succeeds, so the length is output only.
  // The caller must bring a buffer of CS_MAX_SIGNATURE bytes.
  uint32_t sigLen = 99;
  ASSERT_EQ(signatureBuffer(data.data(), static_cast<uint32_t>(data.size()), sig, &sigLen, priv.get()).errClass, 0);
  EXPECT_EQ(sigLen, 256u);
  EXPECT_EQ(verifySignaturBuffer(data.data(), static_cast<uint32_t>(data.size()), sig, sigLen, pubA.get()).errClass,
            0);
  Bytes changed = data;
  // A single changed bit in 3000 bytes must be enough to fail the check.
  changed[1234] ^= 1;
  CsError rc = verifySignaturBuffer(changed.data(), static_cast<uint32_t>(changed.size()), sig, sigLen, pubA.get());
  EXPECT_EQ(rc.errClass, CS_CLASS_CSAPI);
  EXPECT_EQ(rc.errCode, CS_E_SIGNATURE);
  // Good data under the wrong public key gives the same code as changed data, so a caller cannot
  // tell the two cases apart.
  rc = verifySignaturBuffer(data.data(), static_cast<uint32_t>(data.size()), sig, sigLen, pubC.get());
  EXPECT_EQ(rc.errCode, CS_E_SIGNATURE);

  // The PKCS #1 operation over the SHA-1 DigestInfo of the data is the same
  // signature (PKCS #1 v1.5 signatures are deterministic).
  static const uint8_t kSha1Info[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                                      0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
  Bytes info(kSha1Info, kSha1Info + sizeof kSha1Info);
  uint8_t d[20];
  uint32_t dl = 0;
  ASSERT_EQ(digestSHA1Buffer(data.data(), static_cast<uint32_t>(data.size()), d, &dl).errClass, 0);
  // The 15 bytes in front and the 20 of the digest make 35, the length passed again further down.
  info.insert(info.end(), d, d + dl);
  uint8_t raw[CS_MAX_SIGNATURE];
  uint32_t rawLen = 0;
  ASSERT_EQ(signaturePKCS1Buffer(info.data(), static_cast<uint32_t>(info.size()), raw, &rawLen, priv.get()).errClass,
            0);
  EXPECT_EQ(Bytes(raw, raw + rawLen), Bytes(sig, sig + sigLen));

  // A missing output buffer or length: Security-Error 17, length 0.
  sigLen = 7;
  // sigLen was set to 7 first, so the 0 expected after the refusal must have been written by the
  // call.
  rc = signatureBuffer(data.data(), 10, nullptr, &sigLen, priv.get());
  EXPECT_EQ(rc.errClass, CS_CLASS_SECURITY);
  EXPECT_EQ(rc.errCode, CS_SEC_PARAMETER);
  EXPECT_EQ(sigLen, 0u);
  EXPECT_EQ(signatureBuffer(data.data(), 10, sig, nullptr, priv.get()).errCode, CS_SEC_PARAMETER);
  rawLen = 7;
  EXPECT_EQ(signaturePKCS1Buffer(info.data(), 35, nullptr, &rawLen, priv.get()).errCode, CS_SEC_PARAMETER);
  EXPECT_EQ(rawLen, 0u);
  // Verification needs mode 1.
  ASSERT_EQ(setSecurityMode(2).errClass, 0);
  // sigLen is 0 by now from the refused call above, yet the mode error is expected: the mode is
  // checked ahead of the signature.
  EXPECT_EQ(verifySignaturBuffer(data.data(), 10, sig, sigLen, pubA.get()).errCode, CS_SEC_MODE);
}

}  // namespace
}  // namespace zyn::test
