// OCSP: our request for a certificate of a test CA is read by "openssl ocsp"
// with our nonce and the certificate id openssl itself makes, and answered;
// responses that "openssl ocsp -index" gives for good, revoked and unknown
// certificates read as 0, 1 and 2, in DER, PEM-less base64 and memory;
// response statuses and shapes by hand give their codes.
#include "security/kocomsec/kcsocsp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "security/kocomsec/kcserror.h"

#include "tests/security/kocomsec/pki_support.h"
#include "tests/security/zyncs/cs_support.h"
#include "tests/support/case_name.h"

namespace zyn::test {
namespace {

// A CA with a good, a revoked and a never-issued serial, made once per
// program.
class Ocsp : public ::testing::Test {
 protected:
  // The first call builds everything and later calls return the same directory. The order counts:
  // a certificate must be issued before it can be revoked, and both entries must exist before a
  // responder reads ca.index.
  static const TempDir& ca() {
    if (dir_ == nullptr) {
      dir_ = new TempDir();
      make_ca(*dir_);
      issue(*dir_, "good", "/O=zyn test/CN=good");
      issue(*dir_, "revoked", "/O=zyn test/CN=revoked");
      tool(*dir_, "openssl ca -config ca.cnf -revoke revoked.pem");
    }
    return *dir_;
  }
  // googletest calls this after each suite derived from the fixture. The null pointer makes ca()
  // build a new directory for the next suite; without it, ca() would return the deleted one.
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // The responder's answer (DER file name.resp) to a request made by
  // openssl for what (its -cert or -serial arguments).
  static std::string respond(const std::string& name, const std::string& what) {
    const TempDir& d = ca();
    tool(d, "openssl ocsp -issuer ca.pem " + what + " -reqout " + name + ".req");
    tool(d, "openssl ocsp -index ca.index -CA ca.pem -rsigner ca.pem -rkey ca.key -ndays 1 -reqin " + name +
                ".req -respout " + name + ".resp");
    return d.file(name + ".resp");
  }
  static TempDir* dir_;
};
TempDir* Ocsp::dir_ = nullptr;

// name becomes the base name of the .req, .resp and .b64 files and, like what, goes unquoted into
// the commands, so it must not hold blanks.
struct StatusCase {
  const char* name;
  const char* what;
  const char* opensslWord;
  int status;
};

// Ocsp already derives from testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class OcspStatus : public Ocsp, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(OcspStatus, ResponderAnswerGivesTheCertificateStatus) {
  const StatusCase& c = GetParam();
  const std::string resp = respond(c.name, c.what);
  const std::string text = tool(ca(), "openssl ocsp -respin " + resp + " -resp_text -noverify");
  EXPECT_NE(text.find(std::string("Cert Status: ") + c.opensslWord), std::string::npos) << text;
  // -1 is none of the three statuses and is set again before each call, so a call that returns 0
  // without storing a status cannot pass on an old value.
  int status = -1;
  ASSERT_EQ(kocsCheckOCSPResponseFile(resp.c_str(), &status), 0);
  EXPECT_EQ(status, c.status);
  const std::string der = read_file(resp);
  status = -1;
  ASSERT_EQ(kocsCheckOCSPResponseMem(reinterpret_cast<const uint8_t*>(der.data()),
                                     static_cast<uint32_t>(der.size()), &status),
            0);
  EXPECT_EQ(status, c.status);
  // The same answer as PEM-less base64 text in a file.
  tool(ca(), std::string("openssl base64 -in ") + c.name + ".resp -out " + c.name + ".b64");
  status = -1;
  ASSERT_EQ(kocsCheckOCSPResponseFile(ca().file(std::string(c.name) + ".b64").c_str(), &status), 0);
  EXPECT_EQ(status, c.status);
}

// The unknown row names a serial instead of a certificate file: nothing with serial 0x7777 is
// issued here, so ca.index gives the responder no entry for it.
const StatusCase kStatusCases[] = {
    {"good", "-cert good.pem", "good", KOCS_CERT_GOOD},
    {"revoked", "-cert revoked.pem", "revoked", KOCS_CERT_REVOKED},
    {"unknown", "-serial 0x7777", "unknown", KOCS_CERT_UNKNOWN},
};

INSTANTIATE_TEST_SUITE_P(Openssl, OcspStatus, ::testing::ValuesIn(kStatusCases), NamedCase());

// DER by hand.
const std::string kBasicOid = der(0x06, "\x2b\x06\x01\x05\x05\x07\x30\x01\x01");
// s = 3 gives the five bytes 30 03 0A 01 03: a sequence of three bytes that holds one enumerated
// byte.
std::string status_only(int s) { return der(0x30, der(0x0A, std::string(1, static_cast<char>(s)))); }
// A successful response whose first single response has the status item
// certStatus and the given type OID.
std::string response(const std::string& certStatus, const std::string& oid = kBasicOid, bool version = false) {
  // Parts that hold a zero byte are given with an explicit length. A string made from the plain
  // literal would end at the zero, and the item 05 00 would lose its second byte.
  const std::string certId = der(0x30, der(0x30, der(0x06, "\x2b\x0e\x03\x02\x1a") + std::string("\x05\x00", 2)) +
                                           der(0x04, std::string(20, 'n')) + der(0x04, std::string(20, 'k')) +
                                           der(0x02, "\x10\x01"));
  const std::string single = der(0x30, certId + certStatus + der(0x18, "20261219120000Z"));
  // With a version the first item is tagged A0, without one A2, so a reader has to look at the tag
  // instead of counting items. For a two-byte certStatus the version also raises the contents from
  // 125 to 130 bytes, past the 127 that a one-byte DER length can express.
  const std::string data = der(0x30, (version ? der(0xA0, der(0x02, std::string(1, '\0'))) : "") +
                                         der(0xA2, der(0x04, std::string(20, 'r'))) + der(0x18, "20261219120000Z") +
                                         der(0x30, single));
  const std::string basic = der(0x30, data + der(0x30, der(0x06, "\x2a\x86\x48\x86\xf7\x0d\x01\x01\x05")) +
                                          der(0x03, std::string("\x00\x01\x02", 3)));
  // The basic response is packed in an octet string, so its contents need a parse of their own
  // after the OID has been checked. "basic not der" has a right OID and fails in that second
  // parse.
  return der(0x30, der(0x0A, std::string(1, '\0')) + der(0xA0, der(0x30, oid + der(0x04, basic))));
}

// A row that leaves fileRc out keeps -1, and the file must then give the same code as the buffer.
struct HandCase {
  const char* name;
  std::string bytes;
  int rc;
  int status;  // -5: untouched
  int fileRc = -1;  // the file's result where it differs from the buffer's
};

class OcspHand : public ::testing::TestWithParam<HandCase> {};

TEST_P(OcspHand, GivesItsCodeAndStatus) {
  const HandCase& c = GetParam();
  int status = -5;
  EXPECT_EQ(kocsCheckOCSPResponseMem(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                     static_cast<uint32_t>(c.bytes.size()), &status),
            c.rc);
  EXPECT_EQ(status, c.status);
  TempDir dir;
  write_file(dir.file("resp"), c.bytes);
  status = -5;
  EXPECT_EQ(kocsCheckOCSPResponseFile(dir.file("resp").c_str(), &status), c.fileRc != -1 ? c.fileRc : c.rc);
  EXPECT_EQ(status, c.status);
}

// The tag number of certStatus decides: 80 is good, 82 unknown, and A1 revoked, because without
// the constructed bit (20 hex) it is 81, number 1. Tag 83 is refused but still stores 2, while 05,
// which is not context specific, is refused and stores nothing. Response statuses 4 and 9 share
// one code. The prefix OID lacks just the last byte, so a comparison over the shorter length would
// wrongly accept it.
const HandCase kHandCases[] = {
    {"good", response(std::string("\x80\x00", 2)), 0, 0},
    {"good with version", response(std::string("\x80\x00", 2), kBasicOid, true), 0, 0},
    {"revoked constructed", response(der(0xA1, der(0x18, "20261219110000Z"))), 0, 1},
    {"unknown", response(std::string("\x82\x00", 2)), 0, 2},
    {"other status tag", response(std::string("\x83\x00", 2)), 24775000, 2},
    {"status not context specific", response(std::string("\x05\x00", 2)), 24775000, -5},
    {"malformed request", status_only(1), 24776000, -5},
    {"internal error", status_only(2), 24777000, -5},
    {"try later", status_only(3), 24778000, -5},
    {"signature required", status_only(5), 24779000, -5},
    {"unauthorized", status_only(6), 24780000, -5},
    {"status 4", status_only(4), 24781000, -5},
    {"status 9", status_only(9), 24781000, -5},
    {"successful without bytes", status_only(0), 24775000, -5},
    {"not basic", response(std::string("\x80\x00", 2), der(0x06, "\x2b\x06\x01\x05\x05\x07\x30\x01\x02")), 24775000,
     -5},
    {"basic oid prefix", response(std::string("\x80\x00", 2), der(0x06, "\x2b\x06\x01\x05\x05\x07\x30\x01")), 24775000,
     -5},
    {"status not enumerated", der(0x30, der(0x02, std::string(1, '\0'))), 24775000, -5},
    {"not a sequence", der(0x31, der(0x0A, std::string(1, '\0'))), 24775000, -5},
    {"basic not der", der(0x30, der(0x0A, std::string(1, '\0')) + der(0xA0, der(0x30, kBasicOid + der(0x04, "xy")))),
     24790000, -5},
    {"cut", response(std::string("\x80\x00", 2)).substr(0, 40), 24790000, -5, 24744000},
};

// Objects in one file are initialized in the order of their definition. The rows use kBasicOid
// while they are built, so it must stay above kHandCases.
INSTANTIATE_TEST_SUITE_P(Cases, OcspHand, ::testing::ValuesIn(kHandCases), NamedCase());

TEST(OcspCheck, NullArgumentsAreRefused) {
  int status = -5;
  const std::string r = status_only(3);
  EXPECT_EQ(kocsCheckOCSPResponseMem(nullptr, 4, &status), 24710000);
  EXPECT_EQ(kocsCheckOCSPResponseMem(reinterpret_cast<const uint8_t*>(r.data()), 5, nullptr), 24710000);
  EXPECT_EQ(kocsCheckOCSPResponseFile(nullptr, &status), 24710000);
  // The file does not exist, yet the code is that for a wrong argument and not 24743000 as below:
  // arguments are checked before the file is opened.
  EXPECT_EQ(kocsCheckOCSPResponseFile("/nonexistent/resp", nullptr), 24710000);
  EXPECT_EQ(status, -5);
  // The capture must be in place before the call that writes the message. The message gives one
  // code twice: 1798c58 hexadecimal is 24743000.
  DiagCapture diag;
  EXPECT_EQ(kocsCheckOCSPResponseFile("/nonexistent/resp", &status), 24743000);
  EXPECT_TRUE(DiagCapture::has("kocsCheckOCSPResponseFile ():  failed with 1798c58/24743000."));
}


// The text after key on the first line of text that holds it, blanks cut.
std::string field(const std::string& text, const std::string& key) {
  for (const std::string& l : lines_of(text)) {
    const size_t at = l.find(key);
    if (at == std::string::npos) continue;
    std::string v = l.substr(at + key.size());
    while (!v.empty() && (v.back() == ' ' || v.back() == '\r')) v.pop_back();
    return v;
  }
  // Two missing fields would compare as equal, so a caller that compares results has to check for
  // the empty string first.
  return "";
}

// unsigned char keeps bytes from 80 hex upward positive; a signed AB would widen to FFFFFFAB and
// be cut by the small buffer. The bytes 0A FF give "0AFF".
std::string upper_hex(const std::string& bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02X", c);
    out += b;
  }
  return out;
}

// Our request for a certificate, as DER (flags 0) or base64 text.
std::string our_request(const TempDir& d, const std::string& cert, int flags = 0) {
  uint32_t len = 0;
  uint8_t* buf = nullptr;
  EXPECT_EQ(kocsCreateOCSPRequest(d.file(cert).c_str(), d.file("ca.pem").c_str(), flags, &len, &buf), 0);
  // EXPECT_EQ records a failure but goes on, so a null buffer must be caught here; the empty
  // string then fails the callers' size checks.
  if (buf == nullptr) return "";
  std::string out(reinterpret_cast<char*>(buf), len);
  EXPECT_EQ(buf[len], 0) << "NUL-terminated";
  EXPECT_EQ(kocsFreeOCSPRequestBuffer(buf), 0);
  return out;
}

TEST_F(Ocsp, RequestIsReadByOpensslWithOurNonceAndAnswered) {
  const TempDir& d = ca();
  const std::string der = our_request(d, "good.pem");
  ASSERT_GT(der.size(), 16U);
  write_file(d.file("ours.req"), der);
  // The nonce is the last item of the request, so its 16 bytes end the DER. The size check above
  // keeps size() - 16 from wrapping round to a huge offset.
  const std::string nonce = upper_hex(der.substr(der.size() - 16));
  const std::string text = tool(d, "openssl ocsp -reqin ours.req -req_text");
  EXPECT_NE(text.find("OCSP Nonce:"), std::string::npos) << text;
  EXPECT_NE(text.find(nonce), std::string::npos) << nonce << "\n" << text;
  EXPECT_NE(text.find("Hash Algorithm: sha1"), std::string::npos) << text;
  // The certificate id is the one openssl makes for the same certificate.
  const std::string theirs = tool(d, "openssl ocsp -issuer ca.pem -cert good.pem -no_nonce -req_text -reqout theirs.req");
  for (const char* key : {"Issuer Name Hash: ", "Issuer Key Hash: ", "Serial Number: "}) {
    EXPECT_FALSE(field(theirs, key).empty()) << key;
    EXPECT_EQ(field(text, key), field(theirs, key)) << key;
  }
  // The responder answers it (good) and gives our nonce back.
  tool(d, "openssl ocsp -index ca.index -CA ca.pem -rsigner ca.pem -rkey ca.key -ndays 1 -reqin ours.req -respout "
          "ours.resp");
  EXPECT_NE(tool(d, "openssl ocsp -respin ours.resp -resp_text -noverify").find(nonce), std::string::npos);
  int status = -1;
  ASSERT_EQ(kocsCheckOCSPResponseFile(d.file("ours.resp").c_str(), &status), 0);
  EXPECT_EQ(status, KOCS_CERT_GOOD);
}

TEST_F(Ocsp, Base64RequestIsFourThirdsAndEveryNonceIsNew) {
  const TempDir& d = ca();
  std::set<std::string> nonces;
  for (int i = 0; i < 3; ++i) {
    const std::string der = our_request(d, "revoked.pem");
    ASSERT_GT(der.size(), 16U);
    nonces.insert(der.substr(der.size() - 16));
  }
  EXPECT_EQ(nonces.size(), 3U);
  const std::string der = our_request(d, "revoked.pem");
  const std::string text = our_request(d, "revoked.pem", KOCS_OCSP_REQ_BASE64);
  // Two separate requests can be compared in size because they differ in the nonce alone, whose
  // length is fixed. Each started group of three bytes becomes four characters: 100 bytes give 102
  // / 3 * 4 = 136.
  EXPECT_EQ(text.size(), (der.size() + 2) / 3 * 4);
  EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
  write_file(d.file("b64.txt"), text + "\n");
  tool(d, "openssl base64 -d -A -in b64.txt -out b64.req");
  const std::string back = read_file(d.file("b64.req"));
  ASSERT_EQ(back.size(), der.size());
  EXPECT_EQ(back.substr(0, der.size() - 16), der.substr(0, der.size() - 16)) << "the same request but its nonce";
  EXPECT_NE(tool(d, "openssl ocsp -reqin b64.req -req_text").find("OCSP Nonce:"), std::string::npos);
}

struct RequestCase {
  const char* name;
  const char* cert;
  const char* ca;
  int rc;
};

class OcspRequestRefused : public Ocsp, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(OcspRequestRefused, GivesItsCodeAndNoBuffer) {
  const RequestCase& c = GetParam();
  const TempDir& d = ca();
  if (!file_exists(d.file("other.pem"))) make_ca(d, "other");
  write_file(d.file("text.pem"), "-----BEGIN CERTIFICATE-----\nMAMCAQU=\n-----END CERTIFICATE-----\n");
  // Both outputs start with values that a refusal must clear: 99, and a non-null address that is
  // compared but not read through.
  uint32_t len = 99;
  uint8_t* buf = reinterpret_cast<uint8_t*>(&len);
  const std::string cert = c.cert != nullptr ? d.file(c.cert) : "";
  const std::string caPath = c.ca != nullptr ? d.file(c.ca) : "";
  EXPECT_EQ(kocsCreateOCSPRequest(c.cert != nullptr ? cert.c_str() : nullptr, c.ca != nullptr ? caPath.c_str() : nullptr,
                                  0, &len, &buf),
            c.rc);
  EXPECT_EQ(buf, nullptr);
  EXPECT_EQ(len, 0U);
}

// text.pem can be opened but holds no certificate, so it gets the list codes and not the open
// codes. A null path counts as a file that cannot be opened.
const RequestCase kRequestCases[] = {
    {"ca that did not issue", "good.pem", "other.pem", KOCS_OCSP_WRONG_CA},
    {"certificate as its own ca", "good.pem", "good.pem", KOCS_OCSP_WRONG_CA},
    {"missing certificate", "none.pem", "ca.pem", KOCS_OCSP_CERT_OPEN},
    {"null certificate", nullptr, "ca.pem", KOCS_OCSP_CERT_OPEN},
    {"missing ca", "good.pem", "none.pem", KOCS_OCSP_CA_OPEN},
    {"null ca", "good.pem", nullptr, KOCS_OCSP_CA_OPEN},
    {"certificate not one", "text.pem", "ca.pem", KOCS_OCSP_CERT_LIST},
    {"ca not one", "good.pem", "text.pem", KOCS_OCSP_CA_LIST},
};

INSTANTIATE_TEST_SUITE_P(Cases, OcspRequestRefused, ::testing::ValuesIn(kRequestCases), NamedCase());

TEST(OcspRequest, NullOutputsAreRefused) {
  uint32_t len = 0;
  uint8_t* buf = nullptr;
  EXPECT_EQ(kocsCreateOCSPRequest("a", "b", 0, nullptr, &buf), KOCS_WRONG_PARAMETER);
  EXPECT_EQ(kocsCreateOCSPRequest("a", "b", 0, &len, nullptr), KOCS_WRONG_PARAMETER);
  // A refused request leaves the buffer null, so a caller may free it without looking at the
  // result first.
  EXPECT_EQ(kocsFreeOCSPRequestBuffer(nullptr), 0);
}

}  // namespace
}  // namespace zyn::test
