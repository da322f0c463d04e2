// The result codes of libkoComSec and their texts.  A code is a base (a
// multiple of 1000) plus a detail below 1000; the text is looked up by the
// base in one sorted table.  The last failure of a libzyncs call is kept
// here, so that the text of 24702000 can say what failed.
#include "security/kocomsec/kcserror.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "security/kocomsec/kcs_int.h"

namespace {

// Pairs a base code with its text. The detail below 1000 is not part of an entry, so a code must
// be cut to its base before it is looked up here. The texts are string literals, which is why
// koCSGetErrorMessage can return them without anyone having to free them.
struct CodeText {
  int code;
  const char *text;
};

// Ascending by code.
constexpr CodeText kTexts[] = {
    {KOCS_OK, "successful"},
    {KOCS_WRONG_COMMAND, "wrong command"},
    {KOCS_CSAPI_FAILED, "internal crypt api failed"},
    {KOCS_NO_INPUT_NAME, "input filename is empty"},
    {KOCS_NO_INPUT_FILE, "input file doesn't exist"},
    {KOCS_NO_OUTPUT_NAME, "output filename is empty"},
    {KOCS_NO_PRIVATE_KEY_NAME, "private key filename is empty"},
    {KOCS_NO_PRIVATE_KEY_FILE, "private keyfile doesn't exist"},
    {KOCS_NO_PUBLIC_KEY_NAME, "public key filename is empty"},
    {KOCS_NO_PUBLIC_KEY_FILE, "public keyfile doesn't exist"},
    {KOCS_WRONG_PARAMETER, "wrong parameter"},
    {KOCS_END_OF_LIST, "end of list reached"},
    {KOCS_LIST_EMPTY, "keylist is empty"},
    {KOCS_CONFIG_OPEN, "open of config file failed"},
    {KOCS_NO_MEMORY, "alloc of config file failed"},
    {KOCS_DUPLICATE_KEY_ID, "duplicate key id"},
    {KOCS_NO_CONFIG_NAME, "can't get name of config file"},
    {KOCS_NO_MATCH, "can't find matching entry"},
    {KOCS_CREATE_SECTION, "create section in config file failed"},
    {KOCS_WRITE_PARAM, "write parameter in config file failed"},
    {KOCS_KEYGEN_PRIVATE_NAME, "keygen: wrong filename of private key"},
    {KOCS_KEYGEN_PUBLIC_NAME, "keygen: wrong filename of public key"},
    {KOCS_WRONG_TIME, "wrong time value"},
    {KOCS_KEY_LENGTH, "wrong key length"},
    {KOCS_KEY_EXISTS, "key id already exists"},
    {KOCS_NO_ENVIRONMENT, "environment for kocs config file not set"},
    {KOCS_CONFIG_PARAM, "can't read param from config file"},
    {KOCS_KEY_INFO, "failure while reading key file info (wrong format)"},
    {KOCS_PUBLIC_IS_PRIVATE, "this public key is a private key"},
    {KOCS_PUBLIC_KEY_FORMAT, "public key has wrong format"},
    {KOCS_PRIVATE_IS_PUBLIC, "this private key is a public key"},
    {KOCS_PRIVATE_KEY_FORMAT, "private key has a wrong format"},
    {KOCS_COPY_FAILED, "call of kox_cpfile() failed"},
    {KOCS_MKDIR_FAILED, "mkdir failed."},
    {KOCS_NO_KEY_DIR, "keydir not configured in config file."},
    {KOCS_B64_INPUT, "Can't open inputfile for base64 convert."},
    {KOCS_B64_OUTPUT, "Can't open outputfile for base64 convert."},
    {KOCS_B64_NO_LINES, "No Base64 Lines in Input file."},
    {KOCS_B64_EOF, "unexpected end of base64 input file."},
    {KOCS_X509_NO_MEMORY, "malloc for X.509 failed."},
    {KOCS_X509_OPEN, "open inputfile for X.509 failed."},
    {KOCS_X509_BASE64, "decode base64 for X.509 failed."},
    {KOCS_X509_END_TIME, "wrong UTC end time in X.509."},
    {KOCS_X509_START_TIME, "wrong UTC start time in X.509."},
    {KOCS_X509_GET_ITEM, "GetItem in X.509 failed."},
    {KOCS_X509_ITEM_ID, "unexpected ItemId in X.509 occurs."},
    {KOCS_P10_NO_MEMORY, "malloc for pkcs#10 failed."},
    {KOCS_P10_OUTPUT, "can't open pkcs#10 output file."},
    {KOCS_P10_PUBLIC_KEY, "can't get public key for pkcs#10 request."},
    {KOCS_P10_PRIVATE_KEY, "can't get private key for pkcs#10 request."},
    {KOCS_P10_COMMON_NAME, "can't get common name for pkcs#10 request."},
    {KOCS_P10_ORGANISATION, "can't organisation for pkcs#10 request."},
    {KOCS_P10_DUMP_FILE, "can't open dumpfile for pkcs#10 request."},
    {KOCS_KEYINFO_NO_MEMORY, "malloc for keyfileinfo failed."},
    {KOCS_READ_KEY_FILE, "readKeyFile failed."},
    {KOCS_KEYINFO_INIT, "can't init security for read key info."},
    {KOCS_BUFFER_TOO_SHORT, "buffer too short."},
    {KOCS_NO_ISSUER_CN, "Can't find issuer CN in DN."},
    {KOCS_OCSP_CERT_OPEN, "Can't open certificate file."},
    {KOCS_OCSP_CA_OPEN, "Can't open CA certificate file."},
    {KOCS_OCSP_CERT_LIST, "Can't create OCSP certificate content list."},
    {KOCS_OCSP_CA_LIST, "Can't create CA OCSP certificate content list."},
    {KOCS_OCSP_NO_MEMORY, "Malloc for OCSP failed."},
    {KOCS_OCSP_WRONG, "Wrong OCSP response."},
    {KOCS_OCSP_MALFORMED, "Malformed OCSP response."},
    {KOCS_OCSP_INTERNAL, "Internal error of OCSP responser."},
    {KOCS_OCSP_TRY_LATER, "OCSP responser returned TRY LATER."},
    {KOCS_OCSP_SIG_REQUIRED, "OCSP responser returned SIGNATUR REQUIRED."},
    {KOCS_OCSP_UNAUTHORIZED, "OCSP responser returned UNAUTORIZED."},
    {KOCS_OCSP_UNKNOWN, "OCSP response returned UNKNOWN STATUS."},
    {KOCS_OCSP_WRONG_CA, "OCSP request: wrong CA certificate (wrong DN)."},
    {KOCS_HEADER_VERSION, "unknown fileheader version."},
    {KOCS_ASN1_PARSE, "parsing asn1 from memory failed (can'create list)."},
};

// The comparison is strict, so two entries with the same code fail just as two in the wrong order
// do.
constexpr bool sorted() {
  for (size_t i = 1; i < std::size(kTexts); ++i)
    if (kTexts[i - 1].code >= kTexts[i].code) return false;
  return true;
}
// A new code put in the wrong place stops the build here; without this test the binary search
// could miss entries that are in the table.
static_assert(sorted(), "the code table is looked up by binary search");

// Starts as all zero and is overwritten by the next remembered failure. A later successful call
// does not reset it.
CsError g_last_kit_error{};

// lower_bound yields the first entry not below base, which may be a neighbour, so equality is
// tested as well. KOCS_PERMISSIONS (24725000) has no entry: the search stops at 24726000 and the
// answer is "unknown errorcode". A base above the last entry yields end, which is tested before it
// is dereferenced.
const char *table_text(int base) {
  const CodeText *end = std::end(kTexts);
  const CodeText *it =
      std::lower_bound(std::begin(kTexts), end, base, [](const CodeText &c, int b) { return c.code < b; });
  return it != end && it->code == base ? it->text : "unknown errorcode";
}

}  // namespace

namespace zyn::kcs {

// Callers store the error here before they return KOCS_CSAPI_FAILED, because that code alone does
// not say which libzyncs failure was behind it.
void remember_kit_error(CsError err) { g_last_kit_error = err; }
CsError last_kit_error() { return g_last_kit_error; }

}  // namespace zyn::kcs

extern "C" {

// The code 24734013 splits into base 24734000 and detail 13, which gives "mkdir failed.
// (24734000/0x1796930/13)()". The caller has to use the returned pointer, not its buffer, since
// the buffer stays untouched whenever the bare text is returned.
const char *koCSGetErrorMessage(int code, char *buffer, int length) {
  const int base = code / 1000 * 1000;
  const int detail = code % 1000;
  const char *text = table_text(base);
  if (buffer == nullptr || length <= 0) return text;
  // This is the most recently remembered failure, so the text has to be fetched before another
  // libzyncs call fails.
  const char *extra = base == KOCS_CSAPI_FAILED ? createErrorMessage(g_last_kit_error) : "";
  char formatted[1024];
  const int n = std::snprintf(formatted, sizeof formatted, "%s (%d/0x%x/%d)(%s)", text, base,
                              static_cast<unsigned>(base), detail, extra);
  // n does not count the NUL, so a length of 40 takes at most 39 characters. A text that does not
  // fit is given up whole, not cut.
  if (n < 0 || static_cast<size_t>(n) >= sizeof formatted || n >= length) return text;
  std::memcpy(buffer, formatted, static_cast<size_t>(n) + 1);
  return buffer;
}

// The size is not passed in, so the caller must provide the full KOCS_LAST_CSAPI_ERROR_SIZE bytes.
// A null buffer also gives 0, so the result does not tell whether anything was stored.
int kocsGetLastCSAPIError(uint8_t *buffer) {
  if (buffer == nullptr) return 0;
  std::memset(buffer, 0, KOCS_LAST_CSAPI_ERROR_SIZE);
  buffer[0] = g_last_kit_error.errClass;
  buffer[1] = g_last_kit_error.errCode;
  // 2048 bytes remain behind class and code, so a text of more than 2047 characters is cut and
  // still ends with a NUL.
  std::snprintf(reinterpret_cast<char *>(buffer) + 2, KOCS_LAST_CSAPI_ERROR_SIZE - 2, "%s",
                createErrorMessage(g_last_kit_error));
  return 0;
}

}  // extern "C"
