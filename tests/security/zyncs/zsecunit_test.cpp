// The security unit: key pairs into key files with their validity, key
// records with their checks, import and export under a user password, the
// installation's default password, and the parameters.
#include "security/zyncs/zsecunit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <vector>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "platform/csapi/csapi.h"
#include "tests/security/zyncs/cs_support.h"
#include "tests/support/temp_dir.h"

namespace zyn::test {
namespace {

// A fresh unit whose default password lives in a temporary directory.
class SecUnit : public ::testing::Test {
 protected:
  // The variable must be set before initSecurity, which reads the password file it names or
  // creates it. The finalizeSecurity call in between drops any state an earlier test left in this
  // process, so the new path takes effect.
  void SetUp() override {
    ::setenv(CS_KEY_PASSWORD_FILE_ENV, dir.file("keypw").c_str(), 1);
    (void)finalizeSecurity();
    ASSERT_EQ(initSecurity().errClass, 0);
  }
  void TearDown() override {
    (void)finalizeSecurity();
    ::unsetenv(CS_KEY_PASSWORD_FILE_ENV);
  }
  // An ASSERT inside a helper ends only the helper, so a failed generation is recorded but the
  // calling test runs on to its next line.
  void generate(const std::string& name, int bits = 1024) {
    const CsError rc = generateKeyPair(dir.file(name + ".priv").c_str(), dir.file(name + ".pub").c_str(), "Owner A",
                                       "zyn test", 1, 3, bits);
    ASSERT_EQ(rc.errClass, 0) << failure_text(rc);
  }
  // The fixture is built anew for each test, so each has its own directory and password file. As a
  // member it outlives TearDown, and finalizeSecurity still finds the directory in place.
  TempDir dir;
};

// The 24-byte key password of a text, as the unit derives it.
void key_password_of(const std::string& text, uint8_t out[CS_KEY_PASSWORD]) {
  // The 24 bytes are the whole 20-byte RIPEMD-160 digest of the text, then the first 4 bytes of a
  // second digest that skips the text's first character. For a 28-character secret the two runs
  // cover 28 and 27 characters. The text must not be empty, because size() - 1 would wrap around.
  uint8_t d[20];
  uint32_t len = 0;
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  ASSERT_EQ(CS_DigestBlock(d, &len, p, static_cast<uint32_t>(text.size()), CS_HASH_RMD160), 0);
  std::memcpy(out, d, 20);
  ASSERT_EQ(CS_DigestBlock(d, &len, p + 1, static_cast<uint32_t>(text.size() - 1), CS_HASH_RMD160), 0);
  std::memcpy(out + 20, d, 4);
}

// The raw signature of a fixed block with a private blob, or empty.
std::string raw_signature(const uint8_t* blob, const uint8_t* password) {
  // The block is constant, so two blobs that hold the same key give the same signature. This lets
  // tests compare keys without decrypting them.
  uint8_t block[35];
  std::memset(block, 0x33, sizeof block);
  uint8_t sig[CS_MAX_SIGNATURE];
  uint32_t len = 0;
  // A password that does not open the blob comes back as an empty string rather than a test
  // failure, so callers can expect it. A reference value must therefore be checked for being
  // non-empty first.
  if (CS_RSASign_E(sig, &len, block, sizeof block, blob, CS_PRIVATE_BLOB, password) != 0) return "";
  return std::string(reinterpret_cast<char*>(sig), len);
}

TEST_F(SecUnit, RecordSizesAndTheDefaultPasswordFile) {
  EXPECT_EQ(sizeofPublicKey(), 640);
  EXPECT_EQ(sizeofPrivateKey(), 676);
  struct stat st{};
  ASSERT_EQ(::stat(dir.file("keypw").c_str(), &st), 0);
  // The mask removes the file type bits. The file holds the secret as plain text, so only its
  // owner may read or write it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string pw = read_file(dir.file("keypw"));
  EXPECT_EQ(pw.size(), 29u);  // 28 characters and a line end
  // A new state reads the same secret again.
  (void)finalizeSecurity();
  ASSERT_EQ(initSecurity().errClass, 0);
  EXPECT_EQ(read_file(dir.file("keypw")), pw);
  // The line end stays out of the secret: 29 bytes in the file become 28 in memory.
  EXPECT_EQ(getSecOptions()->passwordLength, 28);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(getSecOptions()->password), 28), pw.substr(0, 28));
}

TEST_F(SecUnit, WithoutADefaultPasswordPrivateKeyWorkFails) {
  (void)finalizeSecurity();
  ::setenv(CS_KEY_PASSWORD_FILE_ENV, dir.file("missing/keypw").c_str(), 1);
  // The directory "missing" does not exist, so the password file can be neither read nor created
  // there.
  CsError rc = initSecurity();
  EXPECT_EQ(rc.errClass, CS_CLASS_SECURITY);
  EXPECT_EQ(rc.errCode, CS_SEC_INIT);
  // After the failed start, key generation reports the same code and leaves no private key file
  // behind.
  rc = generateKeyPair(dir.file("a.priv").c_str(), dir.file("a.pub").c_str(), "o", "c", 1, 1, 1024);
  EXPECT_EQ(rc.errClass, CS_CLASS_SECURITY);
  EXPECT_EQ(rc.errCode, CS_SEC_INIT);
  EXPECT_FALSE(file_exists(dir.file("a.priv")));
  write_file(dir.file("short"), "too short\n");  // not a secret of 28 characters
  (void)finalizeSecurity();
  ::setenv(CS_KEY_PASSWORD_FILE_ENV, dir.file("short").c_str(), 1);
  EXPECT_EQ(initSecurity().errCode, CS_SEC_INIT);
}

TEST_F(SecUnit, GeneratedPairReadsBackAsRecords) {
  generate("a");
  auto pub = std::make_unique<CsPublicKeyRecord>();
  auto priv = std::make_unique<CsPrivateKeyRecord>();
  ASSERT_EQ(readPublicKeyFile(dir.file("a.pub").c_str(), pub.get(), nullptr).errClass, 0);
  ASSERT_EQ(readPrivateKeyFile(dir.file("a.priv").c_str(), priv.get(), nullptr).errClass, 0);
  EXPECT_EQ(pub->info.keyPairId, priv->info.keyPairId);
  // A 1024-bit modulus takes 128 bytes. The id is computed over the 128 bytes that start at offset
  // 130, behind the two length bytes and 128 further bytes of the field.
  EXPECT_EQ(pub->info.keyPairId, generateID(pub->key + 2 + 128, 128));
  // The length is stored in bits with the high byte first, so 1024 is 0x04, 0x00.
  EXPECT_EQ(pub->key[0] << 8 | pub->key[1], 1024);
  // Ones in the third-last and last bytes fit the usual exponent 65537, which is 01 00 01 with the
  // high byte first.
  EXPECT_EQ(pub->key[CS_PUBLIC_KEY_BLOB - 3], 0x01);
  EXPECT_EQ(pub->key[CS_PUBLIC_KEY_BLOB - 1], 0x01);
  EXPECT_STREQ(pub->info.owner, "Owner A");
  EXPECT_EQ(pub->info.serialNumber, 3);
  // The records work together in the kit: a signature verifies.
  uint8_t pw[CS_KEY_PASSWORD];
  key_password_of(read_file(dir.file("keypw")).substr(0, 28), pw);
  CS_Ctx ctx{};
  ASSERT_EQ(CS_SignInit(&ctx, CS_HASH_SHA1, CS_SIGN_RSA_PKCS1), 0);
  // The first five password bytes serve merely as a message here; the same bytes go into the
  // verification below. In CS_SignFinal_E the whole array has its real role and opens the private
  // blob.
  ASSERT_EQ(CS_SignUpdate(&ctx, pw, 5), 0);
  uint8_t sig[CS_MAX_SIGNATURE];
  uint32_t len = 0;
  ASSERT_EQ(CS_SignFinal_E(&ctx, sig, &len, priv->key, CS_PRIVATE_BLOB, pw), 0);
  ASSERT_EQ(CS_VerifyInit(&ctx, CS_HASH_SHA1, CS_SIGN_RSA_PKCS1), 0);
  ASSERT_EQ(CS_VerifyUpdate(&ctx, pw, 5), 0);
  EXPECT_EQ(CS_VerifyFinal(&ctx, sig, len, pub->key, CS_PUBLIC_BLOB), 0);
}

TEST_F(SecUnit, ValidityRunsFromMidnightForThreeMonthsUnderAnyZone) {
  const char* old = std::getenv("TZ");
  // The value is copied because the setenv calls below may invalidate the pointer from getenv.
  const std::string saved = old != nullptr ? old : "";
  for (const char* zone : {"UTC0", "EST5EDT,M3.2.0,M11.1.0", "JST-9"}) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    const time_t now = std::time(nullptr);
    // std::to_string turns the character into its number, so the zones get separate files: z85 for
    // UTC0, z69 for EST5EDT and z74 for JST-9.
    generate(std::string("z") + std::to_string(zone[0]));
    struct tm local{};
    ASSERT_NE(localtime_r(&now, &local), nullptr);
    CsKeyInfo info{};
    ASSERT_EQ(readKeyFileInfo(dir.file(std::string("z") + std::to_string(zone[0]) + ".pub").c_str(), &info).errClass, 0);
    // Both ends as UTC clock readings of the local calendar date.
    const time_t b = info.notBefore, e = static_cast<time_t>(info.notAfter) + 1;
    struct tm first{}, after{};
    ASSERT_NE(gmtime_r(&b, &first), nullptr);
    ASSERT_NE(gmtime_r(&e, &after), nullptr);
    // With JST-9 at 08:00 on the 5th, UTC still reads 23:00 on the 4th, yet the validity has to
    // start at 00:00 UTC on the 5th.
    EXPECT_EQ(first.tm_year, local.tm_year) << zone;
    EXPECT_EQ(first.tm_mon, local.tm_mon) << zone;
    EXPECT_EQ(first.tm_mday, local.tm_mday) << zone;
    // Days 29 to 31 may be absent from the target month, such as 30 November plus three months, so
    // the end is compared only up to day 28. Months count from 0: November is 10, and (10 + 3) %
    // 12 gives 1, February.
    if (local.tm_mday <= 28) {
      EXPECT_EQ(after.tm_mon, (local.tm_mon + 3) % 12) << zone;
      EXPECT_EQ(after.tm_mday, local.tm_mday) << zone;
    }
    EXPECT_EQ(info.notBefore % 86400, 0) << zone;
    EXPECT_EQ(info.notAfter % 86400, 86399) << zone;
  }
  if (old != nullptr) ::setenv("TZ", saved.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

TEST_F(SecUnit, KeyChecksGiveTheirCodes) {
  generate("a");
  auto pub = std::make_unique<CsPublicKeyRecord>();
  auto priv = std::make_unique<CsPrivateKeyRecord>();
  CsError rc = readPrivateKeyFile(dir.file("a.pub").c_str(), priv.get(), nullptr);
  EXPECT_EQ(rc.errClass, CS_CLASS_SECURITY);
  EXPECT_EQ(rc.errCode, CS_SEC_NOT_PRIVATE);
  rc = readPublicKeyFile(dir.file("a.priv").c_str(), pub.get(), nullptr);
  EXPECT_EQ(rc.errClass, CS_CLASS_SECURITY);
  EXPECT_EQ(rc.errCode, CS_SEC_NOT_PUBLIC);
  // A key pair id that is not the CRC of the key bytes.
  std::string text = read_file(dir.file("a.pub"));
  // The label with its five spaces is 16 characters long, so the position is that of the id's
  // first digit.
  const size_t at = text.find("KeyPair ID:     ") + 16;
  // Either branch changes the digit, so the stored id can no longer match the key bytes.
  text[at] = text[at] == '0' ? '1' : '0';
  write_file(dir.file("bad.pub"), text);
  rc = readPublicKeyFile(dir.file("bad.pub").c_str(), pub.get(), nullptr);
  EXPECT_EQ(rc.errClass, CS_CLASS_IO);
  EXPECT_EQ(rc.errCode, 0x2A);
  rc = readPublicKeyFile(dir.file("none.pub").c_str(), pub.get(), nullptr);
  EXPECT_EQ(rc.errClass, CS_CLASS_IO);
  EXPECT_EQ(rc.errCode, 0x21);
  rc = readPrivateKeyFile(dir.file("none.priv").c_str(), priv.get(), nullptr);
  EXPECT_EQ(rc.errCode, 0x11);
  // 1020 bits would be 127.5 bytes, while 504 and 4096 come out whole at 63 and 512. All three are
  // refused with the same code, before a private key file is written.
  for (int bits : {1020, 504, 4096}) {
    rc = generateKeyPair(dir.file("k.priv").c_str(), dir.file("k.pub").c_str(), "o", "c", 1, 1, bits);
    EXPECT_EQ(rc.errClass, CS_CLASS_SECURITY) << bits;
    EXPECT_EQ(rc.errCode, CS_SEC_KEY_LENGTH) << bits;
    EXPECT_FALSE(file_exists(dir.file("k.priv")));
  }
}

TEST_F(SecUnit, ImportAfterExportWithOneUserPasswordRestoresTheKey) {
  generate("a");
  CsError err{};
  // The key moves from a, under the unit's password, to x, under the user's, and then back under
  // the unit's in y.
  ASSERT_EQ(exportPrivateKeyFile(dir.file("a.priv").c_str(), dir.file("x.priv").c_str(), "user secret", &err).errClass,
            0);
  ASSERT_EQ(importPrivateKeyFile(dir.file("x.priv").c_str(), dir.file("y.priv").c_str(), "user secret", &err).errClass,
            0);
  auto a = std::make_unique<CsPrivateKeyRecord>();
  auto x = std::make_unique<CsPrivateKeyRecord>();
  auto y = std::make_unique<CsPrivateKeyRecord>();
  ASSERT_EQ(readPrivateKeyFile(dir.file("a.priv").c_str(), a.get(), nullptr).errClass, 0);
  ASSERT_EQ(readPrivateKeyFile(dir.file("x.priv").c_str(), x.get(), nullptr).errClass, 0);
  ASSERT_EQ(readPrivateKeyFile(dir.file("y.priv").c_str(), y.get(), nullptr).errClass, 0);
  EXPECT_EQ(y->info.keyPairId, a->info.keyPairId);
  uint8_t unitPw[CS_KEY_PASSWORD], userPw[CS_KEY_PASSWORD];
  key_password_of(read_file(dir.file("keypw")).substr(0, 28), unitPw);
  key_password_of("user secret", userPw);
  const std::string want = raw_signature(a->key, unitPw);
  // Without this check, signatures that all failed would be equal empty strings and the
  // comparisons below would pass.
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(raw_signature(x->key, userPw), want);
  EXPECT_EQ(raw_signature(x->key, unitPw), "");
  EXPECT_EQ(raw_signature(y->key, unitPw), want);
  // The wrong user password is a kit error and writes nothing.
  const CsError rc = importPrivateKeyFile(dir.file("x.priv").c_str(), dir.file("z.priv").c_str(), "other", &err);
  EXPECT_EQ(rc.errClass, CS_CLASS_CSAPI);
  EXPECT_EQ(rc.errCode, CS_E_PRIVATE_KEY);
  EXPECT_FALSE(file_exists(dir.file("z.priv")));
}

// The callback is a plain function and cannot carry the fixture along, so its calls are kept in a
// static list. The list outlives a test, which is why it is cleared before use.
std::vector<std::array<int32_t, 4>>& calls() {
  static std::vector<std::array<int32_t, 4>> v;
  return v;
}
int keep_call(int32_t a, int32_t b, int32_t c, int32_t d) {
  calls().push_back({a, b, c, d});
  return 0;
}

TEST_F(SecUnit, ProgressDuringGenerationThenOneEndCall) {
  calls().clear();
  ASSERT_EQ(setSecurityCallback(keep_call).errClass, 0);
  generate("p");
  // At least two calls are needed for the first progress call and the end call to be different
  // entries.
  ASSERT_GE(calls().size(), 2u);
  EXPECT_EQ(calls().front()[1], 0);
  EXPECT_EQ(calls().front()[2], -2);
  EXPECT_EQ(calls().front()[3], -1);
  EXPECT_EQ(calls().back(), (std::array<int32_t, 4>{-1, -1, -1, -1}));
  // The two arguments arrive in the first and third places; the second and fourth are filled with
  // -1 and 0.
  execSecCallback(-5, 9);
  EXPECT_EQ(calls().back(), (std::array<int32_t, 4>{-5, -1, 9, 0}));
  ASSERT_EQ(removeSecurityCallback().errClass, 0);
}

TEST_F(SecUnit, ParametersAndModes) {
  CsError err{};
  EXPECT_EQ(setSecurityParameter(7, 1, &err).errCode, CS_SEC_UNKNOWN_PARAMETER);
  // The cipher has to be set before the switch to mode 2, where the same call is refused. The
  // refused value 1 then leaves the stored 4 unchanged.
  ASSERT_EQ(setSecurityParameter(CS_SP_CIPHER, 4, &err).errClass, 0);
  ASSERT_EQ(setSecurityMode(2).errClass, 0);
  EXPECT_EQ(getSecurityMode(), 2);
  EXPECT_EQ(setSecurityParameter(CS_SP_CIPHER, 1, &err).errCode, CS_SEC_MODE);
  // The error is both returned and written through the pointer.
  EXPECT_EQ(err.errCode, CS_SEC_MODE);
  EXPECT_EQ(getSecurityParams().cipher, 4);
  EXPECT_EQ(sizeofPublicKey(), -1);
  EXPECT_EQ(setSecurityParameterFor(2, CS_SP_HASH, 303, &err).errCode, CS_SEC_MODE);
  ASSERT_EQ(setSecurityMode(1).errClass, 0);
  ASSERT_EQ(setSecurityParameterFor(1, CS_SP_HASH, 303, &err).errClass, 0);
  const CsSecParams p = getSecurityParams();
  EXPECT_EQ(p.hash, 303);
  EXPECT_EQ(p.signature, 201);
  EXPECT_EQ(p.padding, 2);
  // The mode field is separate from the mode set by setSecurityMode: it reads 2 although mode 1
  // was just chosen.
  EXPECT_EQ(p.mode, 2);
  EXPECT_EQ(checkSecurityStopRequest(), 1);
  EXPECT_EQ(isSecStopped(), 1);
}

}  // namespace
}  // namespace zyn::test
