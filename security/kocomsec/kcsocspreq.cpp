// OCSP requests: the DER (or base64) request for one certificate, built
// from the certificate and its issuing CA's certificate.
//
// OCSPRequest ::= SEQUENCE { TBSRequest ::= SEQUENCE { requestList
// SEQUENCE { Request ::= SEQUENCE { CertID } }, [2] EXPLICIT SEQUENCE {
// nonce extension } } }, with CertID ::= SEQUENCE { SEQUENCE { sha1, NULL },
// OCTET STRING issuerNameHash, OCTET STRING issuerKeyHash, INTEGER serial }
// (RFC 6960).  The name hash is the SHA-1 of the certificate's issuer name
// encoding, the key hash that of the CA's public key BIT STRING value (its
// unused-bits byte left out), the serial the certificate's own value bytes;
// the nonce extension holds 16 random bytes of the kit.  The request is
// written from the inside out into a buffer of KOCS_OCSP_REQ_MAX bytes.
//
// Invariants:
//   1. The certificate's issuer must be the CA's subject, byte for byte;
//      otherwise no request is made.
//   2. On failure no buffer is handed out; both trees are freed on every
//      path.
#include "security/kocomsec/kcsocsp.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "platform/csapi/csapi.h"
#include "security/kocomsec/kcs_int.h"
#include "security/kocomsec/kcsasn1.h"
#include "security/kocomsec/kcsdiag.h"
#include "security/kocomsec/kcserror.h"
#include "security/kocomsec/kcsx509_int.h"
#include "security/zyncs/zbufcrypt.h"
#include "util/kox_fileio.h"

namespace zyn::kcs {
namespace {

const uint8_t kSha1Oid[] = {0x2B, 0x0E, 0x03, 0x02, 0x1A};                                // 1.3.14.3.2.26
const uint8_t kNonceOid[] = {0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x01, 0x02};      // 1.3.6.1.5.5.7.48.1.2
constexpr size_t kNonceLength = 16;
// A serial number longer than this is not one (RFC 5280 allows 20 octets);
// it bounds the request well inside its buffer.
constexpr size_t kMaxSerial = 1024;

int sha1(const uint8_t* data, size_t n, uint8_t out[20]) {
  uint32_t len = 0;
  const CsError e = digestSHA1Buffer(data, static_cast<uint32_t>(n), out, &len);
  if (failed(e)) {
    remember_kit_error(e);
    koCSDiagOutput(0, "kocsCreateOCSPRequest ():  digestSHA1Buffer failed (%s).", createErrorMessage(e));
    return KOCS_CSAPI_FAILED;
  }
  return 0;
}

int nonce(uint8_t out[kNonceLength]) {
  CS_RandomCtx rnd{};
  int k = CS_RandomInit(&rnd);
  if (k == 0) k = CS_RandomGetSeed(&rnd, out, kNonceLength);
  if (k != 0) {
    CsError e{};
    (void)createErrorCode(&e, CS_CLASS_CSAPI, k, 0);  // returns &e
    remember_kit_error(e);
    koCSDiagOutput(0, "kocsCreateOCSPRequest ():  no random bytes for the nonce (%d).", k);
    return KOCS_CSAPI_FAILED;
  }
  return 0;
}

bool missing(const char* path) { return path == nullptr || kox_access(path, 0) != 0; }

int build(const char* certPath, const char* caPath, std::string* der) {
  if (missing(certPath)) {
    koCSDiagOutput(0, "kocsCreateOCSPRequest ():  open subject certificate failed.");
    return KOCS_OCSP_CERT_OPEN;
  }
  if (missing(caPath)) {
    koCSDiagOutput(0, "kocsCreateOCSPRequest ():  open CA certificate failed.");
    return KOCS_OCSP_CA_OPEN;
  }
  std::unique_ptr<Asn1List> certTree, caTree;
  CertParts cert, ca;
  if (Asn1ListFromFile(certPath, &certTree) != 0 || cert_parts(*certTree, &cert) != 0) {
    koCSDiagOutput(0, "kocsCreateOCSPRequest ():  create certlist failed.");
    return KOCS_OCSP_CERT_LIST;
  }
  if (Asn1ListFromFile(caPath, &caTree) != 0 || cert_parts(*caTree, &ca) != 0) {
    koCSDiagOutput(0, "kocsCreateOCSPRequest ():  create CA certlist failed.");
    return KOCS_OCSP_CA_LIST;
  }
  if (cert.issuer->encoding != ca.subject->encoding) {
    koCSDiagOutput(0, "kocsCreateOCSPRequest ():  wrong CA Cert (subject DN (CA) != issuer DN (subject cert).");
    return KOCS_OCSP_WRONG_CA;
  }
  if (cert.serial->value.size() > kMaxSerial) {
    koCSDiagOutput(0, "kocsCreateOCSPRequest ():  create certlist failed.");
    return KOCS_OCSP_CERT_LIST;
  }
  uint8_t nameHash[20], keyHash[20], random[kNonceLength];
  const std::vector<uint8_t>& key = ca.publicKey->value;
  const size_t skip = !key.empty() && key[0] == 0 ? 1 : 0;
  if (const int rc = sha1(cert.issuer->encoding.data(), cert.issuer->encoding.size(), nameHash); rc != 0) return rc;
  if (const int rc = sha1(key.data() + skip, key.size() - skip, keyHash); rc != 0) return rc;
  if (const int rc = nonce(random); rc != 0) return rc;

  auto p = std::make_unique<Asn1Back>(KOCS_OCSP_REQ_MAX);
  // Request extensions, written first because they come last.
  p->item(kAsn1OctetString, random, sizeof random);
  p->item(kAsn1Oid, kNonceOid, sizeof kNonceOid);
  p->wrap(kAsn1Sequence, 0);                  // the nonce extension
  p->wrap(kAsn1Sequence, 0);                  // the extensions
  p->wrap(0xA2, 0);
  const size_t extensions = p->size();
  // The certificate id.
  p->item(kAsn1Integer, cert.serial->value.data(), cert.serial->value.size());
  p->item(kAsn1OctetString, keyHash, sizeof keyHash);
  p->item(kAsn1OctetString, nameHash, sizeof nameHash);
  const size_t algorithm = p->size();
  p->item(kAsn1Null, nullptr, 0);
  p->item(kAsn1Oid, kSha1Oid, sizeof kSha1Oid);
  p->wrap(kAsn1Sequence, algorithm);
  p->wrap(kAsn1Sequence, extensions);  // CertID
  p->wrap(kAsn1Sequence, extensions);  // Request
  p->wrap(kAsn1Sequence, extensions);  // requestList
  p->wrap(kAsn1Sequence, 0);           // TBSRequest
  p->wrap(kAsn1Sequence, 0);           // OCSPRequest
  if (!p->ok()) {
    koCSDiagOutput(0, "CreateOcspRequest ():  request longer than %d bytes.", KOCS_OCSP_REQ_MAX);
    return KOCS_OCSP_NO_MEMORY;
  }
  der->assign(reinterpret_cast<const char*>(p->data()), p->size());
  return 0;
}

}  // namespace
}  // namespace zyn::kcs

using namespace zyn::kcs;

extern "C" {

int kocsCreateOCSPRequest(const char* certPath, const char* caPath, int flags, uint32_t* length, uint8_t** buffer) {
  if (length == nullptr || buffer == nullptr) {
    koCSDiagOutput(0, "kocsCreateOCSPRequest ():  wrong parameter.");
    return KOCS_WRONG_PARAMETER;
  }
  *length = 0;
  *buffer = nullptr;
  auto* out = static_cast<uint8_t*>(std::malloc(KOCS_OCSP_REQ_MAX));
  if (out == nullptr) {
    koCSDiagOutput(0, "kocsCreateOCSPRequest ():  malloc failed.");
    return KOCS_OCSP_NO_MEMORY;
  }
  std::string der;
  int rc = KOCS_OCSP_NO_MEMORY;
  try {
    rc = build(certPath, caPath, &der);
    if (rc == 0 && (flags & KOCS_OCSP_REQ_BASE64) != 0)
      der = EncodeBase64String(reinterpret_cast<const uint8_t*>(der.data()), der.size());
  } catch (const std::bad_alloc&) {
    koCSDiagOutput(0, "CreateOcspRequest ():  malloc failed.");
    rc = KOCS_OCSP_NO_MEMORY;
  }
  if (rc == 0 && der.size() + 1 > KOCS_OCSP_REQ_MAX) rc = KOCS_OCSP_NO_MEMORY;
  if (rc != 0) {
    std::free(out);
    return rc;
  }
  std::memcpy(out, der.data(), der.size());
  out[der.size()] = 0;
  *length = static_cast<uint32_t>(der.size());
  *buffer = out;
  return 0;
}

int kocsFreeOCSPRequestBuffer(uint8_t* buffer) {
  std::free(buffer);
  return 0;
}

}  // extern "C"
