// PKCS #10 certification requests of the system's own RSA keys.
//
// CertificationRequest ::= SEQUENCE { CertificationRequestInfo ::=
// SEQUENCE { INTEGER 0, Name, SubjectPublicKeyInfo } (no attributes),
// SEQUENCE { sha1WithRSAEncryption, NULL }, BIT STRING signature }.  The
// name holds two relative distinguished names, organizationName first, then
// commonName, each value an IA5String.  The relative distinguished names
// and the key info are wrapped from the inside out with the prepending
// header writer, the rest written forward; the info is signed with
// kocsSignatureBuffer (PKCS #1 v1.5, SHA-1).  The DER request goes to an
// intermediate file beside the request file, which kocsBase64Encode turns
// into the PEM request.
//
// Invariants:
//   1. The key info carries the key file's own exponent, so that the
//      request's key is the key that signs it.
//   2. The intermediate file is created exclusively (never through a
//      symbolic link), 0600, and removed on every path; no part of a request
//      is written before it is signed.
#include "security/kocomsec/kcspkcs10.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "security/kocomsec/kcs_int.h"
#include "security/kocomsec/kcsasn1.h"
#include "security/kocomsec/kcsbase64.h"
#include "security/kocomsec/kcsdiag.h"
#include "security/kocomsec/kcserror.h"
#include "security/kocomsec/kcsx509.h"
#include "util/kox_fileio.h"

namespace zyn::kcs {
namespace {

const uint8_t kRsaOid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
const uint8_t kOrgOid[] = {0x55, 0x04, 0x0A};
const uint8_t kCnOid[] = {0x55, 0x04, 0x03};
constexpr size_t kPartRoom = 4096;
constexpr size_t kRequestRoom = 8192;

// A buffer of fixed room written forward; a write that does not fit sets
// it failed and every later one does nothing.
class Forward {
 public:
  explicit Forward(size_t room) : buf_(room) {}
  void header(uint32_t tag, size_t length) {
    const int n = Asn1HeaderSize(static_cast<uint32_t>(length));
    if (!ok_ || n == 0 || at_ + static_cast<size_t>(n) > buf_.size()) {
      ok_ = false;
      return;
    }
    uint8_t* p = buf_.data() + at_;
    at_ += static_cast<size_t>(Asn1PutHeader(&p, tag, static_cast<uint32_t>(length)));
  }
  void bytes(const uint8_t* p, size_t n) {
    if (!ok_ || at_ + n > buf_.size()) {
      ok_ = false;
      return;
    }
    if (n > 0) std::memcpy(buf_.data() + at_, p, n);
    at_ += n;
  }
  size_t size() const { return at_; }
  const uint8_t* data() const { return buf_.data(); }
  bool ok() const { return ok_; }

 private:
  std::vector<uint8_t> buf_;
  size_t at_ = 0;
  bool ok_ = true;
};

size_t text_length(const char* s, size_t room) { return strnlen(s, room); }

// SET { SEQUENCE { oid, IA5String value } } in front of what b holds.
void rdn(Asn1Back* b, const uint8_t* oid, size_t oidLength, const char* value, size_t n) {
  const size_t mark = b->size();
  b->item(kAsn1Ia5String, reinterpret_cast<const uint8_t*>(value), n);
  b->item(kAsn1Oid, oid, oidLength);
  b->wrap(kAsn1Sequence, mark);
  b->wrap(kAsn1Set, mark);
}

// The minimal big-endian positive INTEGER value of v.
std::vector<uint8_t> integer_value(uint32_t v) {
  std::vector<uint8_t> out;
  for (int shift = 24; shift >= 0; shift -= 8)
    if (!out.empty() || ((v >> shift) & 0xFF) != 0 || shift == 0) out.push_back(static_cast<uint8_t>(v >> shift));
  if ((out[0] & 0x80) != 0) out.insert(out.begin(), 0);
  return out;
}

bool exists(const char* path) { return path[0] != '\0' && kox_access(path, 0) == 0; }

bool terminated(const char* field, size_t room) { return std::memchr(field, '\0', room) != nullptr; }

int checks(KocsPkcs10Params* p) {
  if (!terminated(p->commonName, sizeof p->commonName) || !terminated(p->organisation, sizeof p->organisation) ||
      !terminated(p->requestFile, sizeof p->requestFile) || !terminated(p->publicKeyFile, sizeof p->publicKeyFile) ||
      !terminated(p->privateKeyFile, sizeof p->privateKeyFile)) {
    koCSDiagOutput(0, "kocsCreatePKCS10RequestFile (): a text of the request fills its field without an end.");
    return KOCS_WRONG_PARAMETER;
  }
  int rc = 0;
  if (p->commonName[0] == '\0') rc = KOCS_P10_COMMON_NAME;
  if (p->organisation[0] == '\0') rc = KOCS_P10_ORGANISATION;
  if (p->requestFile[0] == '\0') rc = KOCS_NO_OUTPUT_NAME;
  if (rc != 0) {
    koCSDiagOutput(0, "kocsCreatePKCS10RequestFile (): missing parameter (%d).", rc);
    return rc;
  }
  if (!exists(p->privateKeyFile)) {
    koCSDiagOutput(0, "kocsCreatePKCS10RequestFile (): private key file '%s' missing.", p->privateKeyFile);
    return KOCS_P10_PRIVATE_KEY;
  }
  if (!exists(p->publicKeyFile)) {
    koCSDiagOutput(0, "kocsCreatePKCS10RequestFile (): public key file '%s' missing.", p->publicKeyFile);
    return KOCS_P10_PUBLIC_KEY;
  }
  auto info = std::make_unique<KocsKeyFileInfo>();
  if (const int r = kocsGetFullInfoFromKeyfile(p->publicKeyFile, info.get()); r != 0) return r;
  if (info->publicFlag == 0 || info->keyLength == 0 || info->keyLength > sizeof p->key) {
    koCSDiagOutput(0, "kocsCreatePKCS10RequestFile (): '%s' is not a public key file.", p->publicKeyFile);
    return KOCS_P10_PUBLIC_KEY;
  }
  std::memcpy(p->key, info->key, info->keyLength);
  p->keyLength = info->keyLength;
  p->exponent = info->exponent;
  return 0;
}

// The DER request of a checked record.
int build(const KocsPkcs10Params& p, Forward* request) {
  const size_t cnLength = text_length(p.commonName, sizeof p.commonName);
  const size_t orgLength = text_length(p.organisation, sizeof p.organisation);
  // Subject: the common name is prepended first, so that the organisation
  // stands before it.
  auto subject = std::make_unique<Asn1Back>(kPartRoom);
  rdn(subject.get(), kCnOid, sizeof kCnOid, p.commonName, cnLength);
  rdn(subject.get(), kOrgOid, sizeof kOrgOid, p.organisation, orgLength);
  subject->wrap(kAsn1Sequence, 0);
  // Subject public key info.
  auto key = std::make_unique<Asn1Back>(kPartRoom);
  const std::vector<uint8_t> exponent = integer_value(p.exponent);
  key->item(kAsn1Integer, exponent.data(), exponent.size());
  const size_t modulusMark = key->size();
  key->bytes(p.key, p.keyLength);
  if ((p.key[0] & 0x80) != 0) key->bytes(reinterpret_cast<const uint8_t*>("\0"), 1);
  key->wrap(kAsn1Integer, modulusMark);
  key->wrap(kAsn1Sequence, 0);
  key->bytes(reinterpret_cast<const uint8_t*>("\0"), 1);  // no unused bits
  key->wrap(kAsn1BitString, 0);
  const size_t algorithmMark = key->size();
  key->item(kAsn1Null, nullptr, 0);
  key->item(kAsn1Oid, kRsaOid, sizeof kRsaOid);
  key->wrap(kAsn1Sequence, algorithmMark);
  key->wrap(kAsn1Sequence, 0);
  if (!subject->ok() || !key->ok()) {
    koCSDiagOutput(0, "kocsCreatePKCS10RequestFile (): names or key too long for the request.");
    return KOCS_P10_NO_MEMORY;
  }
  // Certification request info.
  Forward info(kPartRoom);
  const uint8_t version[] = {0x02, 0x01, 0x00};
  info.header(kAsn1Sequence, sizeof version + subject->size() + key->size());
  info.bytes(version, sizeof version);
  info.bytes(subject->data(), subject->size());
  info.bytes(key->data(), key->size());
  if (!info.ok()) {
    koCSDiagOutput(0, "kocsCreatePKCS10RequestFile (): names or key too long for the request.");
    return KOCS_P10_NO_MEMORY;
  }
  // Its signature.
  std::vector<uint8_t> sig(1024);
  uint32_t sigLength = 0;
  if (const int rc = kocsSignatureBuffer(p.privateKeyFile, static_cast<int>(p.keyLength), info.data(),
                                         static_cast<uint32_t>(info.size()), sig.data(), &sigLength);
      rc != 0)
    return rc;
  // SEQUENCE { sha1WithRSAEncryption, NULL }
  const uint8_t algorithm[] = {0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x05, 0x05, 0x00};
  const size_t bits = 1 + sigLength;
  const size_t body = info.size() + sizeof algorithm + static_cast<size_t>(Asn1HeaderSize(static_cast<uint32_t>(bits))) + bits;
  request->header(kAsn1Sequence, body);
  request->bytes(info.data(), info.size());
  request->bytes(algorithm, sizeof algorithm);
  request->header(kAsn1BitString, bits);
  request->bytes(reinterpret_cast<const uint8_t*>("\0"), 1);
  request->bytes(sig.data(), sigLength);
  return request->ok() ? 0 : KOCS_P10_NO_MEMORY;
}

// Writes the DER request to the first free "<request>.<n>": its name, or
// empty when none can be made or written.
std::string write_intermediate(const std::string& base, const Forward& request) {
  std::string name;
  const int fd = create_stage_file(base, &name);
  if (fd < 0) return "";
  const bool ok = kox_write(fd, request.data(), static_cast<unsigned>(request.size())) ==
                  static_cast<int>(request.size());
  const bool closed = kox_close(fd) == 0;
  if (ok && closed) return name;
  (void)kox_unlink(name.c_str());  // a part is no request
  return "";
}

}  // namespace
}  // namespace zyn::kcs

using namespace zyn::kcs;

extern "C" {

int kocsCreatePKCS10RequestFile(KocsPkcs10Params* params, void*) {
  if (params == nullptr) {
    koCSDiagOutput(0, "kocsCreatePKCS10RequestFile (): wrong parameter.");
    return KOCS_WRONG_PARAMETER;
  }
  if (const int rc = checks(params); rc != 0) return rc;
  const std::string requestPath(params->requestFile, text_length(params->requestFile, sizeof params->requestFile));
  try {
    Forward request(kRequestRoom);
    if (const int rc = build(*params, &request); rc != 0) return rc;
    const std::string stage = write_intermediate(requestPath, request);
    if (stage.empty()) {
      koCSDiagOutput(0, "kocsCreatePKCS10RequestFile (): can't create output file for %s.", requestPath.c_str());
      return KOCS_P10_OUTPUT;
    }
    const int rc = kocsBase64Encode(stage.c_str(), requestPath.c_str());
    (void)kox_unlink(stage.c_str());  // the intermediate file goes in every case
    return rc;
  } catch (const std::bad_alloc&) {
    koCSDiagOutput(0, "kocsCreatePKCS10RequestFile (): malloc failed.");
    return KOCS_P10_NO_MEMORY;
  }
}

int kocsSavePKCS10DataReadable(const char* dumpPath, const KocsPkcs10Params* params) {
  if (dumpPath == nullptr || params == nullptr) {
    koCSDiagOutput(0, "SavePKCS10DataReadable (): wrong parameter (pFileName=%lx, pParms=%lx).",
              static_cast<unsigned long>(reinterpret_cast<uintptr_t>(dumpPath)),
              static_cast<unsigned long>(reinterpret_cast<uintptr_t>(params)));
    return KOCS_WRONG_PARAMETER;
  }
  std::string text;
  char line[600];
  std::snprintf(line, sizeof line, "CN (Common Name) = %.*s\n", static_cast<int>(sizeof params->commonName),
                params->commonName);
  text += line;
  std::snprintf(line, sizeof line, "ORG (Organisation) = %.*s\n", static_cast<int>(sizeof params->organisation),
                params->organisation);
  text += line;
  std::snprintf(line, sizeof line, "\n\npublic Key:%.*s\n", static_cast<int>(sizeof params->requestFile),
                params->requestFile);
  text += line;
  const uint32_t n = params->keyLength < sizeof params->key ? params->keyLength : sizeof params->key;
  int items = 0;
  auto cell = [&text, &items](unsigned v) {
    char c[8];
    std::snprintf(c, sizeof c, "%2.2x:", v);
    text += c;
    if (++items % 16 == 0) text += '\n';
  };
  if (n > 0 && (params->key[0] & 0x80) != 0) cell(0);
  for (uint32_t i = 0; i < n; ++i) cell(params->key[i]);
  if (items % 16 != 0) text += '\n';
  FILE* fp = kox_fopen(dumpPath, "w");
  if (fp == nullptr) {
    koCSDiagOutput(0, "SavePKCS10DataReadable (): open dumpfile %s failed.", dumpPath);
    return KOCS_P10_DUMP_FILE;
  }
  const bool written = kox_fwrite(text.data(), 1, text.size(), fp) == text.size();
  const bool closed = kox_fclose(fp) == 0;
  if (!written || !closed) {
    koCSDiagOutput(0, "SavePKCS10DataReadable (): write dumpfile %s failed.", dumpPath);
    return KOCS_P10_DUMP_FILE;
  }
  return 0;
}

}  // extern "C"
