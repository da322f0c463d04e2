// X.509 certificates and key information: the RSA public key and validity
// of a certificate, its key pair id, its issuer's common name, a public key
// file made from it, and the information of a text key file in one record.
//
// A certificate is read with the DER item tree; of its to-be-signed part
// (after an optional explicit version) only the serial number, issuer,
// validity, subject and subject public key info are interpreted (RFC 5280).
// The public key BIT STRING holds SEQUENCE { INTEGER modulus, INTEGER
// exponent }, read header by header within the string's bytes.
//
// Invariants:
//   1. Validity times are read by their tag: UTCTime (two-digit years, 50
//      and below meaning 20xx) or GeneralizedTime (four-digit years), as UTC
//      whatever the machine's time zone; a date outside the unsigned 32-bit
//      range is refused, never wrapped.
//   2. A modulus loses its first byte only when that byte is a 0x00 sign
//      byte, so that the key pair id is the CRC-32 of the same bytes as the
//      key's own generation gives.
//   3. The tree is freed on every path (it is owned by a unique_ptr).
#include "security/kocomsec/kcsx509.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "security/kocomsec/kcs_int.h"
#include "security/kocomsec/kcsasn1.h"
#include "security/kocomsec/kcsdiag.h"
#include "security/kocomsec/kcserror.h"
#include "security/kocomsec/kcskeys.h"
#include "security/kocomsec/kcsx509_int.h"
#include "security/zyncs/zbufcrypt.h"
#include "security/zyncs/zkeyfile.h"
#include "security/zyncs/zsecunit.h"
#include "security/zyncs/zyncs.h"
#include "util/kox_fileio.h"

namespace zyn::kcs {
namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, so that a leap day is the last day of its year: January and
  // February belong to the year before.
  y -= m <= 2 ? 1 : 0;
  // Rounds towards minus infinity, which plain division would not do for negative years; an era is
  // 400 years of 146097 days.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // March is month 0 and February month 11; (153 * month + 2) / 5 gives the days before a month,
  // with its 30 and 31 day pattern.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day number of 1970-01-01 counted from 1 March of year 0. For that date y is
  // 1969, era 4, yoe 369, doy 306 and doe 135080, so 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

// count decimal digits at text as a number; false when one is not a digit.
bool digits(const std::vector<uint8_t>& text, size_t at, size_t count, int* out) {
  // A text that ends too early is refused before any byte is read; on every false return *out
  // keeps its old value.
  if (at + count > text.size()) return false;
  int v = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  *out = v;
  return true;
}

const uint8_t kCommonName[] = {0x55, 0x04, 0x03};
// DigestInfo of SHA-1 up to the digest (RFC 3447).
const uint8_t kSha1DigestInfo[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};
// k: the encoded message needs 11 bytes of padding around the DigestInfo;
// the message area holds 1024 bytes.
constexpr int kMinSignature = static_cast<int>(sizeof kSha1DigestInfo) + 20 + 11;
// Also the size of the local signature buffer in kocsSignatureBuffer. The lower limit above comes
// to 15 + 20 + 11 = 46 bytes.
constexpr int kMaxSignature = 1024;

// A failed libzyncs call: kept as the last kit error, reported, 24702000.
int kit_failure(const char* call, const CsError& e) {
  remember_kit_error(e);
  koCSDiagOutput(0, "kocsSignatureBuffer (): %s failed (%s).", call, createErrorMessage(e));
  return KOCS_CSAPI_FAILED;
}

// The subject public key's modulus and exponent.
int read_public_key(const Asn1Item& bits, KocsX509Info* info) {
  const uint8_t* p = bits.value.data();
  size_t left = bits.value.size();
  // A value that starts directly with the SEQUENCE tag is accepted too, since just a leading zero
  // byte is skipped.
  if (left > 0 && p[0] == 0) {  // the unused-bits count
    ++p;
    --left;
  }
  // Fixed end of the string's bytes: p moves on with each header and value, and what is left is
  // computed as end - p.
  const uint8_t* end = p + left;
  uint32_t tag = 0;
  int32_t length = 0;
  if (GetAsn1Item(&p, left, &tag, &length) != kAsn1HeaderItem || length < 0) {
    koCSDiagOutput(0, "kocsReadX509Cert (): GetAsn1Item failed (2).");
    return KOCS_X509_GET_ITEM;
  }
  if (tag != kAsn1Sequence) {
    koCSDiagOutput(0, "kocsReadX509Cert (): wrong syntax (sequence expected) in pub key info.");
    return KOCS_X509_ITEM_ID;
  }
  // The length must fit into the remaining bytes before p is moved over the modulus, or the next
  // end - p would be negative and turn into a huge size.
  if (GetAsn1Item(&p, static_cast<size_t>(end - p), &tag, &length) != kAsn1HeaderItem || length < 0 ||
      static_cast<size_t>(length) > static_cast<size_t>(end - p)) {
    koCSDiagOutput(0, "kocsReadX509Cert (): GetAsn1Item failed (!).");
    return KOCS_X509_GET_ITEM;
  }
  // An empty integer is refused here because the sign byte test below reads modulus[0].
  if (tag != kAsn1Integer || length == 0) {
    koCSDiagOutput(0, "kocsReadX509Cert (): wrong syntax (integer expected) in pub key info.");
    return KOCS_X509_ITEM_ID;
  }
  const uint8_t* modulus = p;
  size_t n = static_cast<size_t>(length);
  p += n;
  // A 1024-bit modulus with its top bit set is encoded in 129 bytes, 129 % 8 == 1, and is cut to
  // 128. A leading zero at any other length stays part of the modulus.
  if (n % 8 == 1 && modulus[0] == 0x00) {
    ++modulus;
    --n;
  }
  // Checked after the sign byte is gone, so that a modulus of exactly the maximum size still
  // passes; the copy below relies on this limit.
  if (n > KOCS_MAX_MODULUS) {
    koCSDiagOutput(0, "kocsReadX509Cert (): modulus of %d bytes is longer than %d.", static_cast<int>(n), KOCS_MAX_MODULUS);
    return KOCS_X509_ITEM_ID;
  }
  if (GetAsn1Item(&p, static_cast<size_t>(end - p), &tag, &length) != kAsn1HeaderItem || length < 0 ||
      static_cast<size_t>(length) > static_cast<size_t>(end - p)) {
    koCSDiagOutput(0, "kocsReadX509Cert (): GetAsn1Item (2) failed (!).");
    return KOCS_X509_GET_ITEM;
  }
  if (tag != kAsn1Integer || length == 0) {
    koCSDiagOutput(0, "kocsReadX509Cert (): wrong syntax (integer expected (2)) in pub key info.");
    return KOCS_X509_ITEM_ID;
  }
  // Nothing is stored in the record until both integers have been checked. The exponent bytes 01
  // 00 01 give 65537.
  std::memcpy(info->modulus, modulus, n);
  info->modulusLength = static_cast<uint32_t>(n);
  info->exponent = Asn1BigEndianValue(p, static_cast<size_t>(length));
  return 0;
}

// Parses the file into a tree, picks the parts with cert_parts and fills a local record, which is
// copied to the caller at the very end. After a failure the caller's record is therefore
// unchanged.
int read_cert(const char* path, KocsX509Info* info) {
  std::unique_ptr<Asn1List> tree;
  if (const int rc = Asn1ListFromFile(path, &tree); rc != 0) return rc;
  CertParts parts;
  if (const int rc = cert_parts(*tree, &parts); rc != 0) return rc;
  KocsX509Info out{};
  // The child can be dereferenced without a test: cert_parts accepts a validity only if its second
  // child exists, which implies the first.
  if (!asn1_time(*Asn1Child(parts.validity, 0), &out.notBefore)) {
    koCSDiagOutput(0, "kocsReadX509Cert ():  Convert UTCTime (start) failed.");
    return KOCS_X509_START_TIME;
  }
  if (!asn1_time(*Asn1Child(parts.validity, 1), &out.notAfter)) {
    koCSDiagOutput(0, "kocsReadX509Cert ():  Convert UTCTime (end) failed.");
    return KOCS_X509_END_TIME;
  }
  if (const int rc = read_public_key(*parts.publicKey, &out); rc != 0) return rc;
  *info = out;
  return 0;
}

// The issuer's last common name.
int issuer_cn(const CertParts& parts, char* buffer, int size) {
  // Each match overwrites the one before, so with several common names the last in encoding order
  // wins.
  std::string cn;
  for (const Asn1Item& rdn : *parts.issuer->list) {
    if (!rdn.list) continue;
    for (const Asn1Item& attr : *rdn.list) {
      // A name is a SEQUENCE of SETs, each holding SEQUENCE { type, value } entries; entries
      // without both children or without an OID as type are passed over.
      const Asn1Item* type = Asn1Child(&attr, 0);
      const Asn1Item* value = Asn1Child(&attr, 1);
      if (type == nullptr || value == nullptr || type->tag != kAsn1Oid) continue;
      if (type->value.size() == sizeof kCommonName &&
          std::memcmp(type->value.data(), kCommonName, sizeof kCommonName) == 0)
        cn = value->text;
    }
  }
  // Also taken when a common name is there but its text is empty.
  if (cn.empty()) {
    koCSDiagOutput(0, "X509_issuer_cn ():  can't get CN of issuer DN");
    return KOCS_NO_ISSUER_CN;
  }
  // The terminating NUL needs a byte of its own: a name of 20 characters needs a buffer of 21. A
  // name that does not fit is refused, not cut.
  if (cn.size() >= static_cast<size_t>(size)) {
    koCSDiagOutput(0, "X509_issuer_cn ():  buffer too short for CN (%d instead of %d).", static_cast<int>(cn.size()), size);
    return KOCS_BUFFER_TOO_SHORT;
  }
  std::memcpy(buffer, cn.c_str(), cn.size() + 1);
  return 0;
}

// Copies a text that may fill its source field without a NUL, cuts it to the target and always
// terminates it. The target must have room for at least one byte, as room - 1 would otherwise
// wrap.
void copy_text(char* out, size_t room, const char* in, size_t inRoom) {
  const size_t n = strnlen(in, inRoom);
  const size_t k = n < room - 1 ? n : room - 1;
  std::memcpy(out, in, k);
  out[k] = '\0';
}

// Finalises the security unit at the end of a scope.
struct SecurityScope {
  ~SecurityScope() { (void)finalizeSecurity(); }  // always success
};

}  // namespace

// Finds the interpreted fields by position and checks their tags. The pointers stored in parts
// point into the tree, so the tree must outlive them; parts is written on success only.
int cert_parts(const Asn1List& tree, CertParts* parts) {
  const Asn1Item* cert = Asn1ListFirst(&tree);
  const Asn1Item* tbs = Asn1Child(cert, 0);
  if (cert == nullptr || cert->tag != kAsn1Sequence || tbs == nullptr || tbs->tag != kAsn1Sequence) {
    koCSDiagOutput(0, "kocsReadX509Cert (): wrong syntax (sequence expected) in certificate.");
    return KOCS_X509_ITEM_ID;
  }
  int at = 0;
  const Asn1Item* first = Asn1Child(tbs, 0);
  // The version is optional and tagged context-specific. With it the serial number is child 1 and
  // the issuer child 3, without it they are children 0 and 2.
  if (first != nullptr && (first->tag & kAsn1ClassMask) == kAsn1Context) at = 1;  // explicit version
  CertParts p;
  p.serial = Asn1Child(tbs, at);
  // Child at + 1, the signature algorithm, is skipped.
  p.issuer = Asn1Child(tbs, at + 2);
  p.validity = Asn1Child(tbs, at + 3);
  p.subject = Asn1Child(tbs, at + 4);
  const Asn1Item* spki = Asn1Child(tbs, at + 5);
  p.publicKey = Asn1Child(spki, 1);
  // Callers use these parts without further null tests, so a part they depend on must be tested
  // here. The key algorithm, child 0 of the key info, is not looked at.
  const bool shape = p.serial != nullptr && p.serial->tag == kAsn1Integer && p.issuer != nullptr &&
                     p.issuer->tag == kAsn1Sequence && p.validity != nullptr && p.validity->tag == kAsn1Sequence &&
                     Asn1Child(p.validity, 1) != nullptr && p.subject != nullptr &&
                     p.subject->tag == kAsn1Sequence && spki != nullptr && spki->tag == kAsn1Sequence && p.publicKey != nullptr &&
                     p.publicKey->tag == kAsn1BitString;
  if (!shape) {
    koCSDiagOutput(0, "kocsReadX509Cert (): wrong syntax in to-be-signed certificate.");
    return KOCS_X509_ITEM_ID;
  }
  *parts = p;
  return 0;
}

// Turns a validity time into seconds since 1970; *out is set on success only. The two tags differ
// just in the digits of the year, after which the same five fields follow.
bool asn1_time(const Asn1Item& item, uint32_t* out) {
  const std::vector<uint8_t>& t = item.value;
  int year = 0;
  size_t at = 0;
  if (item.tag == kAsn1UtcTime) {
    if (!digits(t, 0, 2, &year)) return false;
    year += year <= 50 ? 2000 : 1900;
    at = 2;
  } else if (item.tag == kAsn1GeneralizedTime) {
    if (!digits(t, 0, 4, &year)) return false;
    at = 4;
  } else {
    koCSDiagOutput(0, "UTC2ltime (): sscanf failed");
    return false;
  }
  int month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // All five two-digit fields are required: a time without seconds has its zone letter where
  // digits are expected and is refused.
  if (!digits(t, at, 2, &month) || !digits(t, at + 2, 2, &day) || !digits(t, at + 4, 2, &hour) ||
      !digits(t, at + 6, 2, &minute) || !digits(t, at + 8, 2, &second)) {
    koCSDiagOutput(0, "UTC2ltime (): sscanf failed");
    return false;
  }
  // Second 60 admits a leap second, which counts as the first second of the next minute.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
  // Computed in 64 bits so that the range test below sees the true value. 700102000000Z gives one
  // day, 86400.
  const int64_t secs = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  // Times before 1970 and those past the unsigned 32-bit limit, early in 2106, fail here.
  if (secs < 0 || secs > static_cast<int64_t>(UINT32_MAX)) return false;
  *out = static_cast<uint32_t>(secs);
  return true;
}

}  // namespace zyn::kcs

using namespace zyn::kcs;

extern "C" {

int kocsReadX509Cert(const char* certPath, KocsX509Info* info) {
  if (certPath == nullptr || info == nullptr) {
    koCSDiagOutput(0, "kocsReadX509Cert (): wrong parameter.");
    return KOCS_WRONG_PARAMETER;
  }
  return read_cert(certPath, info);
}

// Takes modulus, exponent and validity from the certificate and writes them as a public key file;
// the other fields get fixed values, and the subject's name is not carried over.
int kocsConvertX509ToKeyfile(const char* certPath, const char* keyPath) {
  if (certPath == nullptr || keyPath == nullptr) {
    koCSDiagOutput(0, "kocsConvertX509ToKeyfile (): wrong parameter.");
    return KOCS_WRONG_PARAMETER;
  }
  KocsX509Info cert{};
  if (const int rc = read_cert(certPath, &cert); rc != 0) return rc;
  if (cert.exponent == 0) {  // a key file without an exponent would be a private one
    koCSDiagOutput(0, "kocsConvertX509ToKeyfile (): the certificate's exponent is 0.");
    return KOCS_X509_ITEM_ID;
  }
  CsKeyInfo info{};
  // Computed from the same modulus bytes as in koCSGetKeyIdFromX509Cert, so that the key file and
  // the certificate give the same id.
  info.keyPairId = generateID(cert.modulus, cert.modulusLength);
  info.version = 1;
  info.serialNumber = 1;
  info.mode = 1;
  info.publicFlag = 1;
  // The start of validity doubles as the creation time. Times past 2038 become negative in these
  // signed fields; kocsGetFullInfoFromKeyfile casts them back to unsigned, which restores the
  // value.
  info.created = static_cast<int32_t>(cert.notBefore);
  info.notBefore = static_cast<int32_t>(cert.notBefore);
  info.notAfter = static_cast<int32_t>(cert.notAfter);
  std::strcpy(info.owner, "unknown");
  std::strcpy(info.createdBy, "unknown");
  const CsError err = createKeyFile(keyPath, &info, cert.modulus, cert.modulusLength, cert.exponent);
  if (failed(err)) {
    remember_kit_error(err);
    koCSDiagOutput(0, "kocsConvertX509ToKeyfile (): createKeyFile (%s) failed (%s).", keyPath, createErrorMessage(err));
    return KOCS_CSAPI_FAILED;
  }
  return 0;
}

// Reads the whole certificate, so one with an unreadable validity yields no id either; *keyId is
// written on success only.
int koCSGetKeyIdFromX509Cert(const char* certPath, uint32_t* keyId) {
  if (certPath == nullptr || keyId == nullptr) {
    koCSDiagOutput(0, "koCSGetKeyIdFromX509Cert (): wrong parameter: pInX509File=%ld, plKeyId=%ld.",
              static_cast<long>(reinterpret_cast<intptr_t>(certPath)), static_cast<long>(reinterpret_cast<intptr_t>(keyId)));
    return KOCS_WRONG_PARAMETER;
  }
  KocsX509Info cert{};
  if (const int rc = read_cert(certPath, &cert); rc != 0) return rc;
  *keyId = generateID(cert.modulus, cert.modulusLength);
  return 0;
}

int kocsGetX509CertIssuerCN(const char* certPath, char* buffer, int bufferSize) {
  if (certPath == nullptr || buffer == nullptr) {
    koCSDiagOutput(0, "kocsGetX509CertIssuerCN (): wrong parameter.");
    return KOCS_WRONG_PARAMETER;
  }
  // Owns the items that parts points to, so it has to live until issuer_cn has copied the name.
  std::unique_ptr<Asn1List> tree;
  if (const int rc = Asn1ListFromFile(certPath, &tree); rc != 0) {
    koCSDiagOutput(0, "kocsGetX509CertIssuerCN ():  Get Asn1ListFromList() failed (%ld/0x%x).", static_cast<long>(rc),
              static_cast<unsigned>(rc));
    return rc;
  }
  CertParts parts;
  if (const int rc = cert_parts(*tree, &parts); rc != 0) return rc;
  return issuer_cn(parts, buffer, bufferSize);
}

// Reads the file twice: the first pass tells whether the key is public or private, which decides
// the buffer size and whether an exponent is asked for; the second fetches the key itself.
int kocsGetFullInfoFromKeyfile(const char* keyPath, KocsKeyFileInfo* info) {
  if (info == nullptr) {
    koCSDiagOutput(0, "kocsGetFullInfoFromKeyfile (): wrong parameter.");
    return KOCS_WRONG_PARAMETER;
  }
  if (keyPath == nullptr) {
    koCSDiagOutput(0, "kocsGetFullInfoFromKeyfile (): no key file name.");
    return KOCS_NO_INPUT_NAME;
  }
  if (initSecurity().errClass != CS_CLASS_RESULT) {
    koCSDiagOutput(0, "kocsGetFullInfoFromKeyfile (): initSecurity failed.");
    return KOCS_KEYINFO_INIT;
  }
  // Declared only after initSecurity has succeeded, so that each later return, failures included,
  // is paired with one finalizeSecurity.
  SecurityScope scope;
  CsKeyInfo key{};
  if (const CsError e = readKeyFileInfo(keyPath, &key); e.errClass != CS_CLASS_RESULT) {
    koCSDiagOutput(0, "kocsGetFullInfoFromKeyfile (): readKeyFileInfo (%s) failed (%s).", keyPath, createErrorMessage(e));
    return KOCS_KEY_INFO;
  }
  const int size = key.publicFlag != 0 ? sizeofPublicKey() : sizeofPrivateKey();
  // Failures before this point leave the caller's record as it was; later ones leave it zeroed.
  std::memset(info, 0, sizeof *info);
  if (size <= 0) {
    koCSDiagOutput(0, "kocsGetFullInfoFromKeyfile (): can't malloc %d bytes.", size);
    return KOCS_KEYINFO_NO_MEMORY;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  // Goes in as the size of the buffer and is used afterwards as the number of key bytes.
  uint32_t length = static_cast<uint32_t>(size);
  uint32_t exponent = 0;
  CsKeyInfo again{};
  const CsError e = readKeyFile(keyPath, &again, bytes.data(), &length, key.publicFlag != 0 ? &exponent : nullptr);
  // The length test protects the copy into the record's fixed key area.
  if (e.errClass != CS_CLASS_RESULT || length > KOCS_KEY_AREA) {
    koCSDiagOutput(0, "kocsGetFullInfoFromKeyfile (): readKeyFile (%s) failed (%s).", keyPath,
              e.errClass != CS_CLASS_RESULT ? createErrorMessage(e) : "key longer than the key area");
    return KOCS_READ_KEY_FILE;
  }
  std::memcpy(info->key, bytes.data(), length);
  info->keyLength = length;
  info->exponent = exponent;
  // Taken from the second read, so that the fields and the key bytes come from the same pass.
  info->keyPairId = again.keyPairId;
  info->version = again.version;
  info->serialNumber = again.serialNumber;
  info->mode = again.mode;
  info->publicFlag = again.publicFlag;
  info->created = static_cast<uint32_t>(again.created);
  info->notBefore = static_cast<uint32_t>(again.notBefore);
  info->notAfter = static_cast<uint32_t>(again.notAfter);
  copy_text(info->owner, sizeof info->owner, again.owner, sizeof again.owner);
  copy_text(info->createdBy, sizeof info->createdBy, again.createdBy, sizeof again.createdBy);
  return 0;
}

// Hashes the data, puts the digest into a DigestInfo and has the kit sign that with the private
// key. The signature buffer must hold keyLength bytes; apart from a parameter error, a failure
// leaves *signatureLength at 0.
int kocsSignatureBuffer(const char* keyPath, int keyLength, const uint8_t* data, uint32_t dataLength,
                        uint8_t* signature, uint32_t* signatureLength) {
  if (data == nullptr || signature == nullptr || signatureLength == nullptr || keyLength < kMinSignature ||
      keyLength > kMaxSignature) {
    koCSDiagOutput(0, "kocsSignatureBuffer (): wrong parameter (key length %d).", keyLength);
    return KOCS_WRONG_PARAMETER;
  }
  *signatureLength = 0;
  char own[KOCS_PATH_SIZE] = {};
  const char* path = keyPath;
  // A null or empty path, or one naming no existing file, selects the system's own private key
  // instead of failing.
  if (path == nullptr || path[0] == '\0' || kox_access(path, 0) != 0) {
    if (const int rc = koCSGetOwnPrivateKeyFile(own, nullptr); rc != 0) {
      koCSDiagOutput(0, "kocsSignatureBuffer (): no own private key file (%d).", rc);
      return rc;
    }
    path = own;
  }
  // DigestInfo of SHA-1: the kit adds the PKCS #1 type 1 padding to k bytes.
  uint8_t info[sizeof kSha1DigestInfo + 20];
  std::memcpy(info, kSha1DigestInfo, sizeof kSha1DigestInfo);
  uint32_t digestLength = 0;
  // The digest goes straight behind the 15 prefix bytes, whose last two, 04 14, announce an OCTET
  // STRING of 20 bytes: 35 bytes in all.
  if (const CsError e = digestSHA1Buffer(data, dataLength, info + sizeof kSha1DigestInfo, &digestLength); failed(e))
    return kit_failure("digestSHA1Buffer", e);
  if (const CsError e = initSecurity(); failed(e)) return kit_failure("initSecurity", e);
  SecurityScope scope;
  auto key = std::make_unique<CsPrivateKeyRecord>();
  if (const CsError e = readPrivateKeyFile(path, key.get(), nullptr); failed(e))
    return kit_failure("readPrivateKeyFile", e);
  // Signed into a local buffer first, so that the caller's buffer is untouched until the length
  // has been checked.
  uint8_t out[kMaxSignature];
  uint32_t length = 0;
  if (const CsError e = signaturePKCS1Buffer(info, sizeof info, out, &length, key.get()); failed(e))
    return kit_failure("signaturePKCS1Buffer", e);
  // The caller states the length it expects, for a certification request that of the public
  // modulus. A private key of another size is caught here; a different key of the same size is
  // not.
  if (length != static_cast<uint32_t>(keyLength)) {
    koCSDiagOutput(0, "kocsSignatureBuffer (): key length %d is not the key's (%u).", keyLength, length);
    return KOCS_WRONG_PARAMETER;
  }
  std::memcpy(signature, out, length);
  *signatureLength = length;
  return 0;
}

}  // extern "C"
