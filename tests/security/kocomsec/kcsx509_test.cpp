// X.509 certificates and key information: certificates that openssl makes
// (1024 and 2048 bits, PEM and DER, ending in 2049, 2050 and 2051) read as
// openssl shows them; validity times by tag; issuer common names; public
// key files made from certificates; the information of key files.
#include "security/kocomsec/kcsx509.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "security/kocomsec/kcserror.h"
#include "security/kocomsec/kcsx509_int.h"
#include "security/zyncs/zkeyfile.h"
#include "security/zyncs/zsecunit.h"
#include "tests/security/kocomsec/pki_support.h"
#include "tests/security/zyncs/cs_support.h"
#include "tests/support/case_name.h"

namespace zyn::test {
namespace {

// Certificates made on first use, once for the whole program (each test
// runs in a program of its own under CTest).
class Certs : public ::testing::Test {
 protected:
  // Runs at the end of each suite built on Certs. The pointer has to be null again, or made() in a
  // following suite would use the deleted directory.
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

 public:
  // The name is also the stem of the file names and part of the issuer's last common name.
  struct CertCase {
    const char* name;
    int bits;
    int year;
  };
  // The years lie on both sides of 2050, where certificates change from UTCTime to
  // GeneralizedTime. The list is public because read_cases() builds its parameters from it outside
  // the class.
  static std::vector<CertCase> cases() { return {{"k1024y2049", 1024, 2049}, {"k2048y2050", 2048, 2050},
                                                  {"k2048y2051", 2048, 2051}, {"k1024y2051", 1024, 2051}}; }
  // The directory of the certificates, with name.pem, name.der and name.key
  // made (valid until 1 July of its year).
  static const TempDir& made(const std::string& name) {
    // The .der file is the mark that a certificate has been made, so a later call with the same
    // name makes nothing new. A name that is not in cases() gets the directory without any files
    // for it.
    if (dir_ == nullptr) dir_ = new TempDir();
    if (!file_exists(dir_->file(name + ".der"))) {
      for (const CertCase& c : cases()) {
        if (name != c.name) continue;
        struct tm tm{};
        // struct tm counts years from 1900 and months from 0, so 2049 is 149 and July is 6.
        tm.tm_year = c.year - 1900;
        tm.tm_mon = 6;
        tm.tm_mday = 1;
        // The validity is given in whole days from now. The division drops a part of a day, which
        // cannot move a date in the middle of the year into another year.
        const int days = static_cast<int>((timegm(&tm) - std::time(nullptr)) / 86400);
        // Two common names with an organisation between them: the tests expect the last one as the
        // issuer's, so a reader that stops at the first is found out. The certificate is
        // self-signed, so its subject is its issuer too.
        self_signed(*dir_, c.name, c.bits, days, "/CN=first CN/O=zyn test/CN=" + std::string(c.name) + " issuer");
      }
    }
    return *dir_;
  }
  static TempDir* dir_;
};
TempDir* Certs::dir_ = nullptr;

// "notAfter=Jul  1 10:00:00 2049 GMT" as seconds.
uint32_t openssl_time(const std::string& text) {
  struct tm tm{};
  EXPECT_NE(strptime(text.c_str(), "%b %d %H:%M:%S %Y", &tm), nullptr) << text;
  return static_cast<uint32_t>(timegm(&tm));
}

struct ReadCase {
  std::string cert;
  const char* form;  // "pem" or "der"
  int bits;
  int year;
  std::string name;
};

class CertRead : public Certs, public ::testing::WithParamInterface<ReadCase> {};

// openssl is asked about the PEM file in both forms, so reading the DER file is measured against
// the same certificate and not against a second reading of itself.
TEST_P(CertRead, AgreesWithOpensslText) {
  const ReadCase& c = GetParam();
  const TempDir& dir = made(c.cert);
  const std::string path = dir.file(c.cert + "." + c.form);
  const std::string pem = c.cert + ".pem";
  const std::vector<uint8_t> modulus =
      from_hex(value_after(tool(dir, "openssl x509 -noout -modulus -in " + pem), "Modulus="));
  const std::string text = tool(dir, "openssl x509 -noout -text -in " + pem);
  const std::string dates = tool(dir, "openssl x509 -noout -startdate -enddate -in " + pem);
  KocsX509Info info{};
  ASSERT_EQ(kocsReadX509Cert(path.c_str(), &info), 0);
  ASSERT_EQ(modulus.size(), static_cast<size_t>(c.bits / 8));
  // The lengths have to agree before the bytes are compared, because modulusLength decides how
  // much of info.modulus is copied.
  ASSERT_EQ(info.modulusLength, modulus.size());
  EXPECT_EQ(std::vector<uint8_t>(info.modulus, info.modulus + info.modulusLength), modulus);
  EXPECT_NE(text.find("Exponent: " + std::to_string(info.exponent) + " (0x10001)"), std::string::npos) << text;
  EXPECT_EQ(info.exponent, 65537U);
  EXPECT_EQ(info.notBefore, openssl_time(value_after(dates, "notBefore=")));
  EXPECT_EQ(info.notAfter, openssl_time(value_after(dates, "notAfter=")));
  // gmtime_r needs a time_t, so the unsigned seconds are widened first.
  const time_t end = info.notAfter;
  struct tm tm{};
  ASSERT_NE(gmtime_r(&end, &tm), nullptr);
  EXPECT_EQ(tm.tm_year + 1900, c.year);
  // From 2050 on the certificate carries a GeneralizedTime.
  const std::string parsed = tool(dir, "openssl asn1parse -in " + pem);
  // Both sides are truth values: the certificate of 2049 must show no GeneralizedTime, and those
  // of 2050 and 2051 must show one.
  EXPECT_EQ(parsed.find("GENERALIZEDTIME") != std::string::npos, c.year >= 2050) << parsed;

  uint32_t id = 0;
  ASSERT_EQ(koCSGetKeyIdFromX509Cert(path.c_str(), &id), 0);
  // The key id is computed from the modulus bytes alone, without a sign byte, so the same key
  // gives the same id whether it comes from a certificate or a key file.
  EXPECT_EQ(id, generateID(modulus.data(), static_cast<uint32_t>(modulus.size())));
  char cn[64];
  ASSERT_EQ(kocsGetX509CertIssuerCN(path.c_str(), cn, sizeof cn), 0);
  EXPECT_EQ(std::string(cn), c.cert + " issuer");
  EXPECT_NE(text.find("CN = first CN, O = zyn test, CN = " + c.cert + " issuer"), std::string::npos) << text;
}

// Four certificates in two forms give eight cases. The name is built here, so ReadCase holds it as
// a string and not as a pointer.
std::vector<ReadCase> read_cases() {
  std::vector<ReadCase> out;
  for (const Certs::CertCase& c : Certs::cases())
    for (const char* form : {"pem", "der"}) out.push_back({c.name, form, c.bits, c.year, std::string(c.name) + " " + form});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Openssl, CertRead, ::testing::ValuesIn(read_cases()), NamedCase());

TEST_F(Certs, IssuerCommonNameMustFitItsBuffer) {
  const std::string path = made("k2048y2050").file("k2048y2050.pem");
  const std::string cn = "k2048y2050 issuer";  // 17 characters
  char buf[32];
  DiagCapture diag;
  // The size counts the terminating zero: 17 characters need 18 bytes, so 17 is refused here and
  // 18 is enough below.
  EXPECT_EQ(kocsGetX509CertIssuerCN(path.c_str(), buf, static_cast<int>(cn.size())), 24763000);
  EXPECT_TRUE(DiagCapture::has("X509_issuer_cn ():  buffer too short for CN (17 instead of 17)."));
  ASSERT_EQ(kocsGetX509CertIssuerCN(path.c_str(), buf, static_cast<int>(cn.size()) + 1), 0);
  EXPECT_EQ(std::string(buf), cn);
  EXPECT_EQ(kocsGetX509CertIssuerCN(nullptr, buf, 32), 24710000);
  EXPECT_EQ(kocsGetX509CertIssuerCN(path.c_str(), nullptr, 32), 24710000);
  EXPECT_EQ(kocsGetX509CertIssuerCN(made("k2048y2050").file("none.pem").c_str(), buf, 32), 24743000);
}

TEST_F(Certs, IssuerWithoutCommonNameIsRefused) {
  // A directory of its own, since made() knows just the certificates of cases().
  TempDir dir;
  self_signed(dir, "nocn", 1024, 30, "/O=only an organisation");
  char buf[64];
  EXPECT_EQ(kocsGetX509CertIssuerCN(dir.file("nocn.pem").c_str(), buf, sizeof buf), 24764000);
}

// A fresh security unit whose default password lives in a temporary
// directory.
class KeyFiles : public Certs {
 protected:
  // Ends a unit that an earlier test may have left running, so that its state does not reach into
  // this one. Starting the unit is left to the tests that need it.
  void SetUp() override {
    ::setenv(CS_KEY_PASSWORD_FILE_ENV, dir.file("keypw").c_str(), 1);
    (void)finalizeSecurity();  // always success
  }
  void TearDown() override {
    (void)finalizeSecurity();  // always success
    ::unsetenv(CS_KEY_PASSWORD_FILE_ENV);
  }
  // Key files and the password file belong to one test, while the certificates in dir_ are shared
  // by the suite.
  TempDir dir;
};

TEST_F(KeyFiles, CertificateBecomesAPublicKeyFileWithItsKeyPairId) {
  for (const char* name : {"k2048y2051", "k1024y2049"}) {
    const std::string cert = made(name).file(std::string(name) + ".der");
    const std::string key = dir.file(std::string(name) + ".pub");
    // In the first round the unit has not been started yet, so converting and reading the
    // information must work without it.
    ASSERT_EQ(kocsConvertX509ToKeyfile(cert.c_str(), key.c_str()), 0);
    KocsX509Info x{};
    ASSERT_EQ(kocsReadX509Cert(cert.c_str(), &x), 0);
    uint32_t id = 0;
    ASSERT_EQ(koCSGetKeyIdFromX509Cert(cert.c_str(), &id), 0);
    CsKeyInfo info{};
    ASSERT_EQ(readKeyFileInfo(key.c_str(), &info).errClass, 0);
    EXPECT_EQ(info.keyPairId, id);
    KocsKeyFileInfo full{};
    ASSERT_EQ(kocsGetFullInfoFromKeyfile(key.c_str(), &full), 0);
    EXPECT_EQ(full.keyPairId, id);
    EXPECT_EQ(full.keyLength, x.modulusLength);
    EXPECT_EQ(std::memcmp(full.key, x.modulus, x.modulusLength), 0);
    EXPECT_EQ(full.exponent, 65537U);
    EXPECT_EQ(full.publicFlag, 1);
    // A certificate has no place for these fields of a key file, so the conversion puts in fixed
    // values: version, serial number and mode 1, and "unknown" as owner and creator. The creation
    // time is taken from the start of the validity.
    EXPECT_EQ(full.version, 1);
    EXPECT_EQ(full.serialNumber, 1);
    EXPECT_EQ(full.mode, 1);
    EXPECT_EQ(full.created, x.notBefore);
    EXPECT_EQ(full.notBefore, x.notBefore);
    EXPECT_EQ(full.notAfter, x.notAfter);  // past 2038: unsigned seconds
    EXPECT_STREQ(full.owner, "unknown");
    EXPECT_STREQ(full.createdBy, "unknown");
    // The security unit takes it as a public key of that id.
    ASSERT_EQ(initSecurity().errClass, 0);
    CsPublicKeyRecord rec{};
    EXPECT_EQ(readPublicKeyFile(key.c_str(), &rec, nullptr).errClass, 0);
  }
}

TEST_F(KeyFiles, FullInfoOfAGeneratedPairHoldsThePrivateBlobWhole) {
  ASSERT_EQ(initSecurity().errClass, 0);
  const std::string priv = dir.file("own.priv"), pub = dir.file("own.pub");
  // The serial number 3 differs from the version 1, so the two cannot be mixed up unnoticed in the
  // check below.
  ASSERT_EQ(generateKeyPair(priv.c_str(), pub.c_str(), "Owner A", "zyn test", 1, 3, 2048).errClass, 0);
  CsKeyInfo info{};
  ASSERT_EQ(readKeyFileInfo(pub.c_str(), &info).errClass, 0);
  KocsKeyFileInfo p{};
  ASSERT_EQ(kocsGetFullInfoFromKeyfile(pub.c_str(), &p), 0);
  EXPECT_EQ(p.keyLength, 256U);
  EXPECT_EQ(p.exponent, 65537U);
  EXPECT_EQ(p.publicFlag, 1);
  EXPECT_EQ(p.keyPairId, info.keyPairId);
  EXPECT_EQ(p.keyPairId, generateID(p.key, p.keyLength));
  EXPECT_EQ(p.serialNumber, 3);
  EXPECT_STREQ(p.owner, "Owner A");
  EXPECT_STREQ(p.createdBy, "zyn test");
  KocsKeyFileInfo s{};
  ASSERT_EQ(kocsGetFullInfoFromKeyfile(priv.c_str(), &s), 0);
  // For a private key file the key field holds the whole private blob and keyLength its size, not
  // a modulus length. Exponent 0 and publicFlag 0 tell it from a public one; the key pair id is
  // what links the two files.
  EXPECT_EQ(s.keyLength, static_cast<uint32_t>(CS_PRIVATE_KEY_BLOB));
  EXPECT_EQ(s.exponent, 0U);
  EXPECT_EQ(s.publicFlag, 0);
  EXPECT_EQ(s.keyPairId, info.keyPairId);
  EXPECT_EQ(s.notAfter, p.notAfter);
  // The blob is the one the unit reads from the file.
  CsPrivateKeyRecord rec{};
  ASSERT_EQ(readPrivateKeyFile(priv.c_str(), &rec, nullptr).errClass, 0);
  EXPECT_EQ(std::memcmp(s.key, rec.key, CS_PRIVATE_KEY_BLOB), 0);
}

TEST_F(KeyFiles, FullInfoRefusesWhatIsNotAKeyFile) {
  KocsKeyFileInfo info{};
  // A missing result structure and a missing path have different codes, unlike the certificate
  // functions, which give 24710000 for both.
  EXPECT_EQ(kocsGetFullInfoFromKeyfile(dir.file("x").c_str(), nullptr), 24710000);
  EXPECT_EQ(kocsGetFullInfoFromKeyfile(nullptr, &info), 24703000);
  EXPECT_EQ(kocsGetFullInfoFromKeyfile(dir.file("missing").c_str(), &info), 24728000);
  write_file(dir.file("text"), "no key here\n");
  EXPECT_EQ(kocsGetFullInfoFromKeyfile(dir.file("text").c_str(), &info), 24728000);
  ::setenv(CS_KEY_PASSWORD_FILE_ENV, dir.file("no/such/dir/keypw").c_str(), 1);
  // The same text file gave 24728000 just before, so a password file that cannot be used is
  // reported ahead of what is wrong with the key file.
  EXPECT_EQ(kocsGetFullInfoFromKeyfile(dir.file("text").c_str(), &info), 24762000);
}

TEST(CertReadErrors, ArgumentsAndFilesGiveTheirCodes) {
  TempDir dir;
  KocsX509Info info{};
  uint32_t id = 0;
  EXPECT_EQ(kocsReadX509Cert(nullptr, &info), 24710000);
  EXPECT_EQ(kocsReadX509Cert(dir.file("a").c_str(), nullptr), 24710000);
  EXPECT_EQ(koCSGetKeyIdFromX509Cert(nullptr, &id), 24710000);
  EXPECT_EQ(koCSGetKeyIdFromX509Cert(dir.file("a").c_str(), nullptr), 24710000);
  EXPECT_EQ(kocsConvertX509ToKeyfile(nullptr, dir.file("k").c_str()), 24710000);
  EXPECT_EQ(kocsReadX509Cert(dir.file("missing").c_str(), &info), 24743000);
  EXPECT_EQ(koCSGetKeyIdFromX509Cert(dir.file("missing").c_str(), &id), 24743000);
  // Well-formed DER, a sequence holding the integer 5, but no certificate. It passes the reading
  // of the file and fails on the structure, hence another code than for the missing file.
  write_file(dir.file("seq"), bytes({0x30, 0x03, 0x02, 0x01, 0x05}));
  EXPECT_EQ(kocsReadX509Cert(dir.file("seq").c_str(), &info), 24748000);
  EXPECT_EQ(kocsConvertX509ToKeyfile(dir.file("seq").c_str(), dir.file("k").c_str()), 24748000);
  EXPECT_FALSE(file_exists(dir.file("k")));
}

// A certificate body by hand: TBS { [0] version, serial, algorithm, issuer,
// validity, subject, spki } around the given validity and key.
std::string hand_cert(const std::string& validity, const std::string& keyBits) {
  const std::string name = der(0x30, der(0x31, der(0x30, der(0x06, "\x55\x04\x03") + der(0x13, "hand"))));
  // The length is given because the text contains a zero byte; without it the string would end
  // there.
  const std::string alg = der(0x30, der(0x06, "\x2a\x86\x48\x86\xf7\x0d\x01\x01\x05") + std::string("\x05\x00", 2));
  const std::string spki = der(0x30, der(0x30, der(0x06, "\x2a\x86\x48\x86\xf7\x0d\x01\x01\x01") +
                                                   std::string("\x05\x00", 2)) +
                                         der(0x03, keyBits));
  const std::string tbs = der(0xA0, der(0x02, "\x02")) + der(0x02, "\x01") + alg + name + validity + name + spki;
  return der(0x30, der(0x30, tbs) + alg + der(0x03, std::string("\x00\x01", 2)));
}
// The first byte is the bit string's count of unused bits, 0. Modulus and exponent go in as they
// are, so the caller adds the sign byte or leaves it out on purpose.
std::string rsa_key(const std::string& modulus, const std::string& exponent) {
  return std::string(1, '\0') + der(0x30, der(0x02, modulus) + der(0x02, exponent));
}
// A validity of two UTCTimes; cases that mix the tags build theirs by hand.
std::string utc(const char* a, const char* b) { return der(0x30, der(0x17, a) + der(0x17, b)); }

// With an rc other than 0 the three values after it are not compared.
struct HandCase {
  const char* name;
  std::string validity;
  std::string key;
  int rc;
  uint32_t notBefore;
  uint32_t notAfter;
  uint32_t modulusLength;
};

class CertHand : public ::testing::TestWithParam<HandCase> {};

TEST_P(CertHand, ReadsTimesByTagAndKeysByTheirBytes) {
  const HandCase& c = GetParam();
  TempDir dir;
  write_file(dir.file("c.der"), hand_cert(c.validity, c.key));
  KocsX509Info info{};
  ASSERT_EQ(kocsReadX509Cert(dir.file("c.der").c_str(), &info), c.rc);
  if (c.rc != 0) return;
  EXPECT_EQ(info.notBefore, c.notBefore);
  EXPECT_EQ(info.notAfter, c.notAfter);
  EXPECT_EQ(info.modulusLength, c.modulusLength);
  // The cases that succeed share the exponent kExp3, so it has no column of its own.
  EXPECT_EQ(info.exponent, 3U);
}

// A sign byte, 0x80 and 127 bytes more: 129 bytes in the certificate, 128 once the zero is
// dropped. Both constants must stand before the table, since globals of one file are initialised
// in their order.
const std::string kMod128 = std::string(1, '\0') + std::string(1, '\x80') + std::string(127, '\x11');
const std::string kExp3 = "\x03";
// Two-digit years up to 50 count as 20xx: 500101000000Z is one second after 491231235959Z. 51 is
// 1951, which seconds from 1970 cannot hold. The upper limit is 4294967295, on 7 February 2106 at
// 06:28:15; one second more is refused. A bad start gives 24746000 and a bad end 24745000. For the
// key, a cut or absent integer gives 24747000, a wrong tag or a modulus of 513 bytes 24748000.
const HandCase kHandCases[] = {
    {"utc 49 and 50", utc("491231235959Z", "500101000000Z"), rsa_key(kMod128, kExp3), 0, 2524607999U, 2524608000U,
     128},
    {"generalized after 2050", der(0x30, der(0x17, "700101000000Z") + der(0x18, "20510601120000Z")),
     rsa_key(kMod128, kExp3), 0, 0, 2569233600U, 128},
    {"generalized last second of 2106", der(0x30, der(0x18, "19700101000000Z") + der(0x18, "21060207062815Z")),
     rsa_key(kMod128, kExp3), 0, 0, 4294967295U, 128},
    {"past 2106 refused", der(0x30, der(0x18, "19700101000000Z") + der(0x18, "21060207062816Z")),
     rsa_key(kMod128, kExp3), 24745000, 0, 0, 0},
    {"utc 51 is 1951 refused", utc("510101000000Z", "491231235959Z"), rsa_key(kMod128, kExp3), 24746000, 0, 0, 0},
    {"five numbers", utc("4912312359Z", "491231235959Z"), rsa_key(kMod128, kExp3), 24746000, 0, 0, 0},
    {"month 13", utc("491331235959Z", "491231235959Z"), rsa_key(kMod128, kExp3), 24746000, 0, 0, 0},
    {"end not a time", der(0x30, der(0x17, "491231235959Z") + der(0x13, "491231235959Z")), rsa_key(kMod128, kExp3),
     24745000, 0, 0, 0},
    {"modulus without sign byte", utc("491231235959Z", "491231235959Z"), rsa_key(std::string(128, '\x71'), kExp3), 0,
     2524607999U, 2524607999U, 128},
    {"leading byte kept unless zero", utc("491231235959Z", "491231235959Z"),
     rsa_key(std::string(1, '\x01') + std::string(128, '\x71'), kExp3), 0, 2524607999U, 2524607999U, 129},
    {"modulus of 513 bytes", utc("491231235959Z", "491231235959Z"), rsa_key(std::string(513, '\x71'), kExp3),
     24748000, 0, 0, 0},
    {"key not a sequence", utc("491231235959Z", "491231235959Z"), std::string(1, '\0') + der(0x31, der(0x02, "\x01")),
     24748000, 0, 0, 0},
    {"key integer cut", utc("491231235959Z", "491231235959Z"), std::string("\x00\x30\x05\x02\x09\x01\x02", 7),
     24747000, 0, 0, 0},
    {"no exponent", utc("491231235959Z", "491231235959Z"), std::string(1, '\0') + der(0x30, der(0x02, kMod128)),
     24747000, 0, 0, 0},
    {"exponent not an integer", utc("491231235959Z", "491231235959Z"),
     std::string(1, '\0') + der(0x30, der(0x02, kMod128) + der(0x04, kExp3)), 24748000, 0, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, CertHand, ::testing::ValuesIn(kHandCases), NamedCase());

// To-be-signed parts of other shapes, each in a whole certificate.
TEST(CertShape, OnlyTheFieldsInTheirPlacesAreACertificate) {
  const std::string name = der(0x30, der(0x31, der(0x30, der(0x06, "\x55\x04\x03") + der(0x13, "hand"))));
  const std::string alg = der(0x30, der(0x06, "\x2a\x86\x48\x86\xf7\x0d\x01\x01\x05"));
  const std::string validity = utc("491231235959Z", "491231235959Z");
  const std::string spki =
      der(0x30, alg + der(0x03, rsa_key(std::string(1, '\0') + std::string(128, '\x91'), "\x01\x00\x01")));
  const std::string serial = der(0x02, "\x01");
  struct Shape {
    const char* name;
    std::string tbs;
    int rc;
  };
  const Shape shapes[] = {
      {"without a version", serial + alg + name + validity + name + spki, 0},
      {"without a key info", der(0xA0, der(0x02, "\x02")) + serial + alg + name + validity + name, KOCS_X509_ITEM_ID},
      {"key info not a sequence", serial + alg + name + validity + name + der(0x31, alg + der(0x03, "\x00")),
       KOCS_X509_ITEM_ID},
      {"key not a bit string", serial + alg + name + validity + name + der(0x30, alg + der(0x04, "\x00")),
       KOCS_X509_ITEM_ID},
      {"validity of one time", serial + alg + name + der(0x30, der(0x17, "491231235959Z")) + name + spki,
       KOCS_X509_ITEM_ID},
      {"serial not an integer", der(0x04, "\x01") + alg + name + validity + name + spki, KOCS_X509_ITEM_ID},
      {"issuer not a sequence", serial + alg + der(0x31, "") + validity + name + spki, KOCS_X509_ITEM_ID},
      {"empty", "", KOCS_X509_ITEM_ID},
  };
  TempDir dir;
  for (const Shape& c : shapes) {
    write_file(dir.file("c.der"), der(0x30, der(0x30, c.tbs) + alg + der(0x03, std::string("\x00\x01", 2))));
    KocsX509Info info{};
    EXPECT_EQ(kocsReadX509Cert(dir.file("c.der").c_str(), &info), c.rc) << c.name;
    char cn[16];
    // Reading the issuer's name checks the whole structure as well: a certificate with a bad key
    // info is refused here too, though the name itself could be found.
    EXPECT_EQ(kocsGetX509CertIssuerCN(dir.file("c.der").c_str(), cn, sizeof cn), c.rc) << c.name;
  }
  // The outermost tag is a set and not a sequence, so the file fails before its content matters.
  write_file(dir.file("c.der"), der(0x31, der(0x30, serial)));
  KocsX509Info info{};
  EXPECT_EQ(kocsReadX509Cert(dir.file("c.der").c_str(), &info), KOCS_X509_ITEM_ID);
}

TEST(CertConvert, AKeyFileThatCannotBeWrittenKeepsTheKitError) {
  TempDir dir;
  // The certificate itself is good, so the failure can come just from writing to a directory that
  // does not exist. The code is then the general one, and the class of the unit's error tells that
  // it was input or output.
  write_file(dir.file("c.der"), hand_cert(utc("491231235959Z", "491231235959Z"), rsa_key(kMod128, kExp3)));
  EXPECT_EQ(kocsConvertX509ToKeyfile(dir.file("c.der").c_str(), dir.file("no/dir/k.pub").c_str()), KOCS_CSAPI_FAILED);
  uint8_t last[KOCS_LAST_CSAPI_ERROR_SIZE];
  ASSERT_EQ(kocsGetLastCSAPIError(last), 0);
  EXPECT_EQ(last[0], CS_CLASS_IO);
  // An exponent 0 would make a private key file: refused.
  write_file(dir.file("z.der"), hand_cert(utc("491231235959Z", "491231235959Z"), rsa_key(kMod128, std::string(1, '\0'))));
  EXPECT_EQ(kocsConvertX509ToKeyfile(dir.file("z.der").c_str(), dir.file("z.pub").c_str()), KOCS_X509_ITEM_ID);
  EXPECT_FALSE(file_exists(dir.file("z.pub")));
}

TEST(CertTime, IsTheSameInEveryTimeZone) {
  const char* old = std::getenv("TZ");
  // A copy is needed, because the setenv calls below may invalidate the pointer that getenv
  // returned.
  const std::string saved = old != nullptr ? old : "";
  // The item is filled by hand, so the time conversion is tested without a certificate around it.
  kcs::Asn1Item item;
  item.tag = kcs::kAsn1UtcTime;
  const std::string text = "491231235959Z";
  item.value.assign(text.begin(), text.end());
  // In TZ a positive number lies west of Greenwich: EST5EDT is five hours behind UTC and JST-9
  // nine hours ahead. A conversion through local time would be off by 18000 seconds in the first
  // of these.
  for (const char* zone : {"UTC0", "EST5EDT", "JST-9", "NZST-12NZDT"}) {
    ::setenv("TZ", zone, 1);
    // Makes the C library take over the changed TZ before the conversion runs.
    tzset();
    uint32_t t = 0;
    ASSERT_TRUE(kcs::asn1_time(item, &t)) << zone;
    EXPECT_EQ(t, 2524607999U) << zone;
  }
  // A variable that was not set is removed again and not left empty, since the two can mean
  // different zones.
  if (old != nullptr) ::setenv("TZ", saved.c_str(), 1);
  else ::unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace zyn::test
