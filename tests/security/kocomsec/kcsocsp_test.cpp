// OCSP: responses that "openssl ocsp -index" gives for good, revoked and
// unknown certificates of a test CA read as 0, 1 and 2, in DER, PEM-less
// base64 and memory; response statuses and shapes by hand give their codes.
#include "security/kocomsec/kcsocsp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/security/kocomsec/pki_support.h"
#include "tests/security/zyncs/cs_support.h"
#include "tests/support/case_name.h"

namespace zyn::test {
namespace {

// A CA with a good, a revoked and a never-issued serial, made once per
// program.
class Ocsp : public ::testing::Test {
 protected:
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

struct StatusCase {
  const char* name;
  const char* what;
  const char* opensslWord;
  int status;
};

class OcspStatus : public Ocsp, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(OcspStatus, ResponderAnswerGivesTheCertificateStatus) {
  const StatusCase& c = GetParam();
  const std::string resp = respond(c.name, c.what);
  const std::string text = tool(ca(), "openssl ocsp -respin " + resp + " -resp_text -noverify");
  EXPECT_NE(text.find(std::string("Cert Status: ") + c.opensslWord), std::string::npos) << text;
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

const StatusCase kStatusCases[] = {
    {"good", "-cert good.pem", "good", KOCS_CERT_GOOD},
    {"revoked", "-cert revoked.pem", "revoked", KOCS_CERT_REVOKED},
    {"unknown", "-serial 0x7777", "unknown", KOCS_CERT_UNKNOWN},
};

INSTANTIATE_TEST_SUITE_P(Openssl, OcspStatus, ::testing::ValuesIn(kStatusCases), NamedCase());

// DER by hand.
std::string der(int tag, const std::string& value) {
  std::string h(1, static_cast<char>(tag));
  if (value.size() < 128) {
    h += static_cast<char>(value.size());
  } else {
    h += '\x82';
    h += static_cast<char>(value.size() >> 8);
    h += static_cast<char>(value.size() & 0xFF);
  }
  return h + value;
}
const std::string kBasicOid = der(0x06, "\x2b\x06\x01\x05\x05\x07\x30\x01\x01");
std::string status_only(int s) { return der(0x30, der(0x0A, std::string(1, static_cast<char>(s)))); }
// A successful response whose first single response has the status item
// certStatus and the given type OID.
std::string response(const std::string& certStatus, const std::string& oid = kBasicOid, bool version = false) {
  const std::string certId = der(0x30, der(0x30, der(0x06, "\x2b\x0e\x03\x02\x1a") + std::string("\x05\x00", 2)) +
                                           der(0x04, std::string(20, 'n')) + der(0x04, std::string(20, 'k')) +
                                           der(0x02, "\x10\x01"));
  const std::string single = der(0x30, certId + certStatus + der(0x18, "20261219120000Z"));
  const std::string data = der(0x30, (version ? der(0xA0, der(0x02, std::string(1, '\0'))) : "") +
                                         der(0xA2, der(0x04, std::string(20, 'r'))) + der(0x18, "20261219120000Z") +
                                         der(0x30, single));
  const std::string basic = der(0x30, data + der(0x30, der(0x06, "\x2a\x86\x48\x86\xf7\x0d\x01\x01\x05")) +
                                          der(0x03, std::string("\x00\x01\x02", 3)));
  return der(0x30, der(0x0A, std::string(1, '\0')) + der(0xA0, der(0x30, oid + der(0x04, basic))));
}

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

INSTANTIATE_TEST_SUITE_P(Cases, OcspHand, ::testing::ValuesIn(kHandCases), NamedCase());

TEST(OcspCheck, NullArgumentsAreRefused) {
  int status = -5;
  const std::string r = status_only(3);
  EXPECT_EQ(kocsCheckOCSPResponseMem(nullptr, 4, &status), 24710000);
  EXPECT_EQ(kocsCheckOCSPResponseMem(reinterpret_cast<const uint8_t*>(r.data()), 5, nullptr), 24710000);
  EXPECT_EQ(kocsCheckOCSPResponseFile(nullptr, &status), 24710000);
  EXPECT_EQ(kocsCheckOCSPResponseFile("/nonexistent/resp", nullptr), 24710000);
  EXPECT_EQ(status, -5);
  DiagCapture diag;
  EXPECT_EQ(kocsCheckOCSPResponseFile("/nonexistent/resp", &status), 24743000);
  EXPECT_TRUE(DiagCapture::has("kocsCheckOCSPResponseFile ():  failed with 1798c58/24743000."));
}

}  // namespace
}  // namespace zyn::test
