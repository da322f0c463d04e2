// Result texts: every code of the table with its text, the formatted form
// with base, hexadecimal base and detail, the text of the last libzyncs
// failure for 24702000, and buffers too short for the formatted text.
#include "security/kocomsec/kcserror.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "security/kocomsec/kcskeys.h"
#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace zyn::test {
namespace {

// Checks how a numeric result code becomes text. A code splits into a base, its whole thousands,
// and a detail, the remainder; the base selects the text, and a caller's buffer receives text,
// base in decimal and hexadecimal, detail and a last pair of parentheses for the libzyncs failure.
// The table test runs each listed code through both forms, and the single tests below cover a
// detail, a stored libzyncs failure and the exact buffer size at which the formatted form starts
// to be used.
struct TextCase {
  int code;
  const char* text;
};

class KcsErrorText : public ::testing::TestWithParam<TextCase> {};

TEST_P(KcsErrorText, TheBareTextWithoutBufferAndTheFormattedTextWithOne) {
  const TextCase& c = GetParam();
  EXPECT_STREQ(koCSGetErrorMessage(c.code, nullptr, 0), c.text);
  // Adding 5 stays within the same thousand, so 24734005 still selects the text of 24734000. For
  // the row with code 0 this gives 5, which is a detail of success.
  EXPECT_STREQ(koCSGetErrorMessage(c.code + 5, nullptr, 0), c.text) << "the detail does not change the text";
  char buf[512];
  char want[512];
  // Base and detail are printed apart: the decimal and hexadecimal numbers are those of the base
  // without the 5, and the empty parentheses at the end mean that no libzyncs text belongs to this
  // code.
  std::snprintf(want, sizeof want, "%s (%d/0x%x/5)()", c.text, c.code, static_cast<unsigned>(c.code));
  // For this code the last parentheses carry the text of whatever libzyncs failure came before, so
  // a fixed expectation would depend on the tests run earlier.
  if (c.code == KOCS_CSAPI_FAILED) return;  // its extra text is tested below
  // The result is the caller's own buffer, compared here as a pointer; the content is compared on
  // the next line.
  EXPECT_EQ(koCSGetErrorMessage(c.code + 5, buf, sizeof buf), buf);
  EXPECT_STREQ(buf, want);
}

// Test names may hold only letters, digits and underscores and must be unique within the suite.
// The texts contain spaces and several rows share "unknown errorcode", so the name is built from
// the code instead.
std::string code_name(const ::testing::TestParamInfo<TextCase>& info) { return "Code" + std::to_string(info.param.code); }

// Codes in the gaps of the range, such as 24736000 and 24765000, and codes outside it, such as
// 1000 and 24791000, are listed as well, to show that they fall back to "unknown errorcode" and do
// not take the text of a neighbour.
INSTANTIATE_TEST_SUITE_P(
    Table, KcsErrorText,
    ::testing::Values(
        TextCase{0, "successful"}, TextCase{24701000, "wrong command"}, TextCase{24702000, "internal crypt api failed"},
        TextCase{24703000, "input filename is empty"}, TextCase{24704000, "input file doesn't exist"},
        TextCase{24705000, "output filename is empty"}, TextCase{24706000, "private key filename is empty"},
        TextCase{24707000, "private keyfile doesn't exist"}, TextCase{24708000, "public key filename is empty"},
        TextCase{24709000, "public keyfile doesn't exist"}, TextCase{24710000, "wrong parameter"},
        TextCase{24711000, "end of list reached"}, TextCase{24712000, "keylist is empty"},
        TextCase{24713000, "open of config file failed"}, TextCase{24714000, "alloc of config file failed"},
        TextCase{24715000, "duplicate key id"}, TextCase{24716000, "can't get name of config file"},
        TextCase{24717000, "can't find matching entry"}, TextCase{24718000, "create section in config file failed"},
        TextCase{24719000, "write parameter in config file failed"},
        TextCase{24720000, "keygen: wrong filename of private key"},
        TextCase{24721000, "keygen: wrong filename of public key"}, TextCase{24722000, "wrong time value"},
        TextCase{24723000, "wrong key length"}, TextCase{24724000, "key id already exists"},
        TextCase{24725000, "unknown errorcode"}, TextCase{24726000, "environment for kocs config file not set"},
        TextCase{24727000, "can't read param from config file"},
        TextCase{24728000, "failure while reading key file info (wrong format)"},
        TextCase{24729000, "this public key is a private key"}, TextCase{24730000, "public key has wrong format"},
        TextCase{24731000, "this private key is a public key"}, TextCase{24732000, "private key has a wrong format"},
        TextCase{24733000, "call of kox_cpfile() failed"}, TextCase{24734000, "mkdir failed."},
        TextCase{24735000, "keydir not configured in config file."},
        TextCase{24736000, "unknown errorcode"}, TextCase{24737000, "unknown errorcode"},
        TextCase{24738000, "Can't open inputfile for base64 convert."},
        TextCase{24739000, "Can't open outputfile for base64 convert."},
        TextCase{24740000, "No Base64 Lines in Input file."}, TextCase{24741000, "unexpected end of base64 input file."},
        TextCase{24742000, "malloc for X.509 failed."}, TextCase{24743000, "open inputfile for X.509 failed."},
        TextCase{24744000, "decode base64 for X.509 failed."}, TextCase{24745000, "wrong UTC end time in X.509."},
        TextCase{24746000, "wrong UTC start time in X.509."}, TextCase{24747000, "GetItem in X.509 failed."},
        TextCase{24748000, "unexpected ItemId in X.509 occurs."}, TextCase{24749000, "malloc for pkcs#10 failed."},
        TextCase{24750000, "can't open pkcs#10 output file."},
        TextCase{24751000, "can't get public key for pkcs#10 request."},
        TextCase{24752000, "can't get private key for pkcs#10 request."},
        TextCase{24753000, "can't get common name for pkcs#10 request."},
        TextCase{24754000, "can't organisation for pkcs#10 request."},
        TextCase{24755000, "can't open dumpfile for pkcs#10 request."},
        TextCase{24756000, "unknown errorcode"},
        TextCase{24760000, "malloc for keyfileinfo failed."}, TextCase{24761000, "readKeyFile failed."},
        TextCase{24762000, "can't init security for read key info."}, TextCase{24763000, "buffer too short."},
        TextCase{24764000, "Can't find issuer CN in DN."}, TextCase{24765000, "unknown errorcode"},
        TextCase{24770000, "Can't open certificate file."},
        TextCase{24771000, "Can't open CA certificate file."},
        TextCase{24772000, "Can't create OCSP certificate content list."},
        TextCase{24773000, "Can't create CA OCSP certificate content list."},
        TextCase{24774000, "Malloc for OCSP failed."}, TextCase{24775000, "Wrong OCSP response."},
        TextCase{24776000, "Malformed OCSP response."}, TextCase{24777000, "Internal error of OCSP responser."},
        TextCase{24778000, "OCSP responser returned TRY LATER."},
        TextCase{24779000, "OCSP responser returned SIGNATUR REQUIRED."},
        TextCase{24780000, "OCSP responser returned UNAUTORIZED."},
        TextCase{24781000, "OCSP response returned UNKNOWN STATUS."},
        TextCase{24782000, "OCSP request: wrong CA certificate (wrong DN)."},
        TextCase{24783000, "unknown fileheader version."},
        TextCase{24790000, "parsing asn1 from memory failed (can'create list)."},
        TextCase{24791000, "unknown errorcode"}, TextCase{24700000, "unknown errorcode"},
        TextCase{1000, "unknown errorcode"}),
    code_name);

TEST(KcsError, TheMkdirExampleWithItsDetail) {
  char buf[256];
  // 24734017 splits into base 24734000, which is 0x1796930, and detail 17. The full stop before
  // the parentheses belongs to the table text.
  EXPECT_STREQ(koCSGetErrorMessage(24734017, buf, sizeof buf), "mkdir failed. (24734000/0x1796930/17)()");
}

TEST(KcsError, ACodeBelowOneThousandIsADetailOfSuccess) {
  char buf[256];
  // 17 has no whole thousand, so the base is 0 and the 17 remains as detail.
  EXPECT_STREQ(koCSGetErrorMessage(17, buf, sizeof buf), "successful (0/0x0/17)()");
}

TEST(KcsError, TheKitFailureTextFollowsTheCallApiCodeAndIsKeptWhole) {
  TempDir dir;
  write_file(dir.file("plain"), "text without a processed-file header, long enough to be read\n");
  uint32_t enc = 0, sign = 0;
  // This call fails on purpose: it leaves a libzyncs failure behind, which the checks below read
  // back. The returned code has detail 0, hence the 0 in the expected text.
  ASSERT_EQ(koCSGetKeyIdFromCryptedFile(dir.file("plain").c_str(), &enc, &sign), KOCS_CSAPI_FAILED);
  CsError format{};
  (void)createErrorCode(&format, CS_CLASS_FORMAT, CS_FORMAT_NO_EYECATCHER, 0);
  // The expected text is built by libzyncs from the same class and code, so the test does not
  // depend on the wording.
  const std::string kit = createErrorMessage(format);
  char buf[512];
  EXPECT_EQ(std::string(koCSGetErrorMessage(KOCS_CSAPI_FAILED, buf, sizeof buf)),
            "internal crypt api failed (24702000/0x178ec30/0)(" + kit + ")");
  EXPECT_STREQ(koCSGetErrorMessage(KOCS_CSAPI_FAILED, nullptr, 0), "internal crypt api failed");
  // Other codes carry no kit text.
  EXPECT_STREQ(koCSGetErrorMessage(KOCS_NO_MATCH, buf, sizeof buf),
               "can't find matching entry (24717000/0x17926c8/0)()");
  // One byte more than the library may fill; the 0xEE pattern tells written bytes from untouched
  // ones.
  uint8_t last[KOCS_LAST_CSAPI_ERROR_SIZE + 1];
  std::memset(last, 0xEE, sizeof last);
  // The filled buffer holds the error class in byte 0, the error code in byte 1 and the text with
  // its terminator from byte 2 on.
  EXPECT_EQ(kocsGetLastCSAPIError(last), 0);
  EXPECT_EQ(last[0], CS_CLASS_FORMAT);
  EXPECT_EQ(last[1], CS_FORMAT_NO_EYECATCHER);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(last) + 2), kit);
  EXPECT_EQ(last[KOCS_LAST_CSAPI_ERROR_SIZE - 1], 0) << "the whole buffer is cleared";
  EXPECT_EQ(last[KOCS_LAST_CSAPI_ERROR_SIZE], 0xEE) << "and nothing behind it";
}

TEST(KcsError, ABufferTooShortForTheFormattedTextGetsTheBareText) {
  // This text has 40 characters. A size of 40 leaves no room for the terminator and yields the
  // bare text, while 41 is just enough.
  const std::string full = "wrong parameter (24710000/0x1790b70/0)()";
  char buf[64];
  // The filler makes a partial write visible, since the bare text must come back without touching
  // the caller's memory.
  std::memset(buf, 'z', sizeof buf);
  EXPECT_STREQ(koCSGetErrorMessage(KOCS_WRONG_PARAMETER, buf, static_cast<int>(full.size())), "wrong parameter");
  EXPECT_EQ(buf[0], 'z') << "the buffer is not written";
  EXPECT_EQ(koCSGetErrorMessage(KOCS_WRONG_PARAMETER, buf, static_cast<int>(full.size()) + 1), buf);
  EXPECT_EQ(std::string(buf), full);
}

}  // namespace
}  // namespace zyn::test
