// PKCS #10 requests: a request for a generated key pair passes "openssl req
// -verify" and shows O before CN and the key's modulus; the checks give
// their codes in their order; a signature that cannot be made leaves no
// intermediate file; the readable dump; buffer signatures verify with
// "openssl dgst -sha1 -verify".
#include "security/kocomsec/kcspkcs10.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "security/kocomsec/kcsx509.h"
#include "tests/security/kocomsec/kcs_support.h"
#include "tests/security/kocomsec/pki_support.h"
#include "tests/support/case_name.h"

namespace zyn::test {
namespace {

// An installation with a generated key pair own.priv / own.pub of bits.
class Pkcs10 : public ::testing::Test {
 protected:
  // Starts the security unit for the generation and ends it again before the result is looked at,
  // so a failed generation does not leave the unit running. The ASSERT macros return from this
  // helper, which is why it is void.
  void generate(int bits) {
    ASSERT_EQ(initSecurity().errClass, 0);
    const CsError e = generateKeyPair(priv().c_str(), pub().c_str(), "Owner", "zyn test", 1, 1, bits);
    (void)finalizeSecurity();  // always success
    ASSERT_EQ(e.errClass, 0) << createErrorMessage(e);
  }
  std::string priv() const { return kcs.dir.file("own.priv"); }
  std::string pub() const { return kcs.dir.file("own.pub"); }
  // A complete, valid set of parameters for the pair that generate() writes; the tests spoil one
  // or two fields of it. The zero start matters: keyLength, exponent and key can only become
  // non-zero through the call under test.
  KocsPkcs10Params params(const std::string& request = "req.pem") const {
    KocsPkcs10Params p{};
    std::snprintf(p.commonName, sizeof p.commonName, "%s", "zyn station 1");
    std::snprintf(p.organisation, sizeof p.organisation, "%s", "zyn test");
    std::snprintf(p.requestFile, sizeof p.requestFile, "%s", kcs.dir.file(request).c_str());
    std::snprintf(p.publicKeyFile, sizeof p.publicKeyFile, "%s", pub().c_str());
    std::snprintf(p.privateKeyFile, sizeof p.privateKeyFile, "%s", priv().c_str());
    return p;
  }
  KcsInstall kcs;
};

TEST_F(Pkcs10, RequestVerifiesWithOpensslAndNamesOrganisationFirst) {
  // The second round writes its 2048 bit pair and its request over the 1024 bit ones of the first,
  // under the same names.
  for (int bits : {1024, 2048}) {
    generate(bits);
    KocsPkcs10Params p = params();
    ASSERT_EQ(kocsCreatePKCS10RequestFile(&p, nullptr), 0) << bits;
    // The parameters also carry results: the call fills in the public key it read, with the length
    // in bytes, 128 for 1024 bits and 256 for 2048.
    EXPECT_EQ(p.keyLength, static_cast<uint32_t>(bits / 8));
    EXPECT_EQ(p.exponent, 65537U);
    const ToolResult verify = run_tool(kcs.dir, "openssl req -in req.pem -verify -noout");
    EXPECT_EQ(verify.code, 0) << verify.out;
    EXPECT_NE(verify.out.find("verify OK"), std::string::npos) << verify.out;
    const std::string text = tool(kcs.dir, "openssl req -in req.pem -noout -text");
    EXPECT_NE(text.find("Subject: O = zyn test, CN = zyn station 1"), std::string::npos) << text;
    const std::string modulus = value_after(tool(kcs.dir, "openssl req -in req.pem -noout -modulus"), "Modulus=");
    // openssl prints the modulus with the highest byte first, so this fixes the byte order of
    // p.key, and that no sign byte stands before it.
    EXPECT_EQ(from_hex(modulus), std::vector<uint8_t>(p.key, p.key + p.keyLength));
    EXPECT_NE(text.find("Exponent: 65537"), std::string::npos);
    EXPECT_NE(text.find("sha1WithRSAEncryption"), std::string::npos);
    const std::vector<std::string> lines = lines_of(read_file(p.requestFile));
    ASSERT_GE(lines.size(), 3U);
    EXPECT_EQ(lines.front(), "-----BEGIN CERTIFICATE REQUEST-----");
    // The base64 text is broken after 60 characters, which hold 45 bytes, and not after the usual
    // 64.
    EXPECT_EQ(lines[1].size(), 60U);
    // Nothing beside the request: the intermediate file is gone.
    for (const std::string& name : dir_entries(kcs.dir.path())) EXPECT_EQ(name.find("req.pem."), std::string::npos);
  }
}

// A flag that is false spoils that one field; rc is the code expected when several are spoiled
// together.
struct CheckCase {
  const char* name;
  bool cn, org, request, priv, pub;
  int rc;
};

// Pkcs10 already is a testing::Test, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second Test base.
class Pkcs10Checks : public Pkcs10, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(Pkcs10Checks, GiveTheirCodesInOrder) {
  const CheckCase& c = GetParam();
  generate(1024);
  KocsPkcs10Params p = params();
  // Names and the request path are emptied, while the key paths below are pointed at files that do
  // not exist.
  if (!c.cn) p.commonName[0] = '\0';
  if (!c.org) p.organisation[0] = '\0';
  if (!c.request) p.requestFile[0] = '\0';
  if (!c.priv) std::snprintf(p.privateKeyFile, sizeof p.privateKeyFile, "%s", kcs.dir.file("none.priv").c_str());
  if (!c.pub) std::snprintf(p.publicKeyFile, sizeof p.publicKeyFile, "%s", kcs.dir.file("none.pub").c_str());
  EXPECT_EQ(kocsCreatePKCS10RequestFile(&p, nullptr), c.rc);
  EXPECT_FALSE(file_exists(kcs.dir.file("req.pem")));
}

// The rows with two faults fix the order: the request path is checked before the common name, the
// organisation before the common name, and the private key before the public one.
const CheckCase kCheckCases[] = {
    {"no common name", false, true, true, true, true, KOCS_P10_COMMON_NAME},
    {"no organisation", true, false, true, true, true, KOCS_P10_ORGANISATION},
    {"no names", false, false, true, true, true, KOCS_P10_ORGANISATION},
    {"no common name and no request path", false, true, false, true, true, KOCS_NO_OUTPUT_NAME},
    {"no request path", true, true, false, true, true, KOCS_NO_OUTPUT_NAME},
    {"missing private key", true, true, true, false, true, KOCS_P10_PRIVATE_KEY},
    {"missing both keys", true, true, true, false, false, KOCS_P10_PRIVATE_KEY},
    {"missing public key", true, true, true, true, false, KOCS_P10_PUBLIC_KEY},
};

INSTANTIATE_TEST_SUITE_P(Cases, Pkcs10Checks, ::testing::ValuesIn(kCheckCases), NamedCase());

TEST_F(Pkcs10, TextsWithoutTheirEndAreRefused) {
  generate(1024);
  EXPECT_EQ(kocsCreatePKCS10RequestFile(nullptr, nullptr), KOCS_WRONG_PARAMETER);
  // Field 0 is the common name, 1 the organisation and 2 the public key path.
  for (int field = 0; field < 3; ++field) {
    KocsPkcs10Params p = params();
    char* text = field == 0 ? p.commonName : field == 1 ? p.organisation : p.publicKeyFile;
    // The size of commonName serves for the organisation too, so both fields must have the same
    // size for the fill to reach exactly to the end.
    const size_t room = field == 2 ? sizeof p.publicKeyFile : sizeof p.commonName;
    // Fills the field to its last byte, so no terminating zero is left in it.
    std::memset(text, 'x', room);
    EXPECT_EQ(kocsCreatePKCS10RequestFile(&p, nullptr), KOCS_WRONG_PARAMETER) << field;
  }
  EXPECT_FALSE(file_exists(kcs.dir.file("req.pem")));
}

TEST_F(Pkcs10, PublicKeyThatIsAPrivateOneIsRefused) {
  generate(1024);
  KocsPkcs10Params p = params();
  // The file exists and is a key file, just of the wrong kind, yet the code is the same as for a
  // missing public key.
  std::snprintf(p.publicKeyFile, sizeof p.publicKeyFile, "%s", priv().c_str());
  EXPECT_EQ(kocsCreatePKCS10RequestFile(&p, nullptr), KOCS_P10_PUBLIC_KEY);
}

TEST_F(Pkcs10, PrivateKeyThatIsNotOneLeavesNoIntermediateFile) {
  generate(1024);
  // Comparing the whole directory before and after finds a leftover under whatever name, and a
  // half-made request as well.
  const std::vector<std::string> before = dir_entries(kcs.dir.path());
  KocsPkcs10Params p = params();
  std::snprintf(p.privateKeyFile, sizeof p.privateKeyFile, "%s", pub().c_str());
  // A missing private key gives KOCS_P10_PRIVATE_KEY, but one of the wrong kind is found by the
  // security unit, whose own error is then kept as class and code for kocsGetLastCSAPIError.
  EXPECT_EQ(kocsCreatePKCS10RequestFile(&p, nullptr), KOCS_CSAPI_FAILED);
  EXPECT_EQ(dir_entries(kcs.dir.path()), before);
  uint8_t last[KOCS_LAST_CSAPI_ERROR_SIZE];
  ASSERT_EQ(kocsGetLastCSAPIError(last), 0);
  EXPECT_EQ(last[0], CS_CLASS_SECURITY);
  EXPECT_EQ(last[1], CS_SEC_NOT_PRIVATE);
}

TEST_F(Pkcs10, IntermediateNameIsTheFirstFreeNumber) {
  generate(1024);
  // With 0 and 1 taken the intermediate file has to be req.pem.2, which must be gone at the end
  // while the two others keep their content.
  for (const char* n : {"req.pem.0", "req.pem.1"}) write_file(kcs.dir.file(n), "taken");
  KocsPkcs10Params p = params();
  ASSERT_EQ(kocsCreatePKCS10RequestFile(&p, nullptr), 0);
  EXPECT_EQ(read_file(kcs.dir.file("req.pem.0")), "taken");
  EXPECT_EQ(read_file(kcs.dir.file("req.pem.1")), "taken");
  EXPECT_FALSE(file_exists(kcs.dir.file("req.pem.2")));
  EXPECT_EQ(run_tool(kcs.dir, "openssl req -in req.pem -verify -noout").code, 0);
}

TEST_F(Pkcs10, ReadableDumpHexesTheKeySixteenToALine) {
  KocsPkcs10Params p = params();
  p.keyLength = 128;
  // The bytes run from 0x80 to 0xff, so the top bit of the first is set and each place in the dump
  // can be told by its value. No key pair is needed, as the dump works from the structure alone.
  for (int i = 0; i < 128; ++i) p.key[i] = static_cast<uint8_t>(0x80 + i);
  const std::string dump = kcs.dir.file("dump.txt");
  ASSERT_EQ(kocsSavePKCS10DataReadable(dump.c_str(), &p), 0);
  const std::vector<std::string> lines = lines_of(read_file(dump));
  // Five heading lines, then 128 key bytes and the leading "00:" make 129 values: eight lines of
  // sixteen and a ninth with the last one.
  ASSERT_EQ(lines.size(), 5U + 9U);
  EXPECT_EQ(lines[0], "CN (Common Name) = zyn station 1");
  EXPECT_EQ(lines[1], "ORG (Organisation) = zyn test");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "");
  EXPECT_EQ(lines[4], "public Key:" + std::string(p.requestFile));
  EXPECT_EQ(lines[5], "00:80:81:82:83:84:85:86:87:88:89:8a:8b:8c:8d:8e:");
  EXPECT_EQ(lines[6], "8f:90:91:92:93:94:95:96:97:98:99:9a:9b:9c:9d:9e:");
  EXPECT_EQ(lines[13], "ff:");
  // Without the top bit no "00:" comes first.
  p.key[0] = 0x7f;
  ASSERT_EQ(kocsSavePKCS10DataReadable(dump.c_str(), &p), 0);
  const std::vector<std::string> again = lines_of(read_file(dump));
  // Now 128 values fill eight lines exactly. The count also shows that the second dump replaced
  // the first and was not appended to it.
  ASSERT_EQ(again.size(), 5U + 8U);
  EXPECT_EQ(again[5], "7f:81:82:83:84:85:86:87:88:89:8a:8b:8c:8d:8e:8f:");
  EXPECT_EQ(again.back(), "f0:f1:f2:f3:f4:f5:f6:f7:f8:f9:fa:fb:fc:fd:fe:ff:");
  EXPECT_EQ(kocsSavePKCS10DataReadable(nullptr, &p), KOCS_WRONG_PARAMETER);
  EXPECT_EQ(kocsSavePKCS10DataReadable(dump.c_str(), nullptr), KOCS_WRONG_PARAMETER);
  EXPECT_EQ(kocsSavePKCS10DataReadable(kcs.dir.file("no/dir/dump").c_str(), &p), KOCS_P10_DUMP_FILE);
}

TEST_F(Pkcs10, BufferSignatureVerifiesWithOpenssl) {
  generate(2048);
  KocsPkcs10Params p = params();
  ASSERT_EQ(kocsCreatePKCS10RequestFile(&p, nullptr), 0);
  // The public key is taken out of the request, so the check below also proves that the request
  // carries the partner of the private key that signs.
  tool(kcs.dir, "openssl req -in req.pem -noout -pubkey -out pub.pem");
  const std::string data = "the data that the key signs\n";
  write_file(kcs.dir.file("data"), data);
  std::vector<uint8_t> sig(1024);
  uint32_t length = 0;
  // The second argument is the signature length in bytes, which has to match the key: 2048 / 8 =
  // 256.
  ASSERT_EQ(kocsSignatureBuffer(priv().c_str(), 256, reinterpret_cast<const uint8_t*>(data.data()),
                                static_cast<uint32_t>(data.size()), sig.data(), &length),
            0);
  ASSERT_EQ(length, 256U);
  write_file(kcs.dir.file("sig"), std::string(sig.begin(), sig.begin() + length));
  const ToolResult r = run_tool(kcs.dir, "openssl dgst -sha1 -verify pub.pem -signature sig data");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("Verified OK"), std::string::npos) << r.out;
  // A flipped byte does not verify.
  sig[10] ^= 1;
  write_file(kcs.dir.file("sig"), std::string(sig.begin(), sig.begin() + length));
  EXPECT_NE(run_tool(kcs.dir, "openssl dgst -sha1 -verify pub.pem -signature sig data").code, 0);
}

TEST_F(Pkcs10, BufferSignatureRefusesWhatItCannotSign) {
  generate(1024);
  const uint8_t data[3] = {'a', 'b', 'c'};
  std::vector<uint8_t> sig(1024);
  // A start value other than 0 makes visible that the refused calls set the length to 0.
  uint32_t length = 7;
  EXPECT_EQ(kocsSignatureBuffer(priv().c_str(), 45, data, 3, sig.data(), &length), KOCS_WRONG_PARAMETER);
  EXPECT_EQ(kocsSignatureBuffer(priv().c_str(), 1025, data, 3, sig.data(), &length), KOCS_WRONG_PARAMETER);
  // 256 is a length that a 2048 bit key accepts, but this key has 1024 bits and signs with 128
  // bytes.
  EXPECT_EQ(kocsSignatureBuffer(priv().c_str(), 256, data, 3, sig.data(), &length), KOCS_WRONG_PARAMETER);
  EXPECT_EQ(length, 0U);
  EXPECT_EQ(kocsSignatureBuffer(priv().c_str(), 128, nullptr, 3, sig.data(), &length), KOCS_WRONG_PARAMETER);
  EXPECT_EQ(kocsSignatureBuffer(pub().c_str(), 128, data, 3, sig.data(), &length), KOCS_CSAPI_FAILED);
  // No path and no own private key in the key configuration.
  write_file(kcs.key_config(), "");
  // An empty path means the own key of the key configuration. With none registered the code is the
  // same as for a path that leads to no file.
  EXPECT_EQ(kocsSignatureBuffer("", 128, data, 3, sig.data(), &length), KOCS_NO_MATCH);
  EXPECT_EQ(kocsSignatureBuffer(kcs.dir.file("none").c_str(), 128, data, 3, sig.data(), &length), KOCS_NO_MATCH);
  // With it registered, an empty path signs with the own key.
  ASSERT_EQ(koCSPrivateKeyImport(priv().c_str(), "LOCALID", 1), 0);
  ASSERT_EQ(kocsSignatureBuffer("", 128, data, 3, sig.data(), &length), 0);
  EXPECT_EQ(length, 128U);
}

}  // namespace
}  // namespace zyn::test
