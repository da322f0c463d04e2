// OCSP responses: the certificate status of a responder's answer.
//
// OCSPResponse ::= SEQUENCE { responseStatus ENUMERATED, [0] EXPLICIT
// SEQUENCE { responseType OID, response OCTET STRING } }; a successful
// answer of type id-pkix-ocsp-basic holds BasicOCSPResponse, whose
// ResponseData (after an optional [0] version, the responder id and the
// production time) lists the single responses; the first one's second
// child is the certificate status [0] good, [1] revoked or [2] unknown.
// Nothing else is evaluated, the responder's signature included: the check
// is unauthenticated (the header says so to its callers).
//
// Invariants:
//   1. The output status is written only by a successful check (or with the
//      result KOCS_OCSP_WRONG for an unknown status tag), never for a failed
//      response status.
//   2. Both trees (the response and the inner basic response) are freed on
//      every path.
#include "security/kocomsec/kcsocsp.h"

#include <cstring>
#include <memory>

#include "security/kocomsec/kcsasn1.h"
#include "security/kocomsec/kcsdiag.h"
#include "security/kocomsec/kcserror.h"

namespace zyn::kcs {
namespace {

const uint8_t kOcspBasic[] = {0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x01, 0x01};  // 1.3.6.1.5.5.7.48.1.1

bool has_value(const Asn1Item* item, const uint8_t* bytes, size_t n) {
  return item != nullptr && item->value.size() == n && std::memcmp(item->value.data(), bytes, n) == 0;
}

int fail(const char* where, int rc) {
  koCSDiagOutput(0, "%s ():  failed with %x/%d.", where, static_cast<unsigned>(rc), rc);
  return rc;
}

// The certificate status of a BasicOCSPResponse.
int basic_status(const std::vector<uint8_t>& der, int* status) {
  std::unique_ptr<Asn1List> basic;
  if (const int rc = Asn1ListFromMem(der.data(), der.size(), 0, &basic); rc != 0) return rc;
  const Asn1Item* data = Asn1Child(Asn1ListFirst(basic.get()), 0);
  if (data == nullptr || data->tag != kAsn1Sequence) return fail("CheckOCSPBasicResponse", KOCS_OCSP_WRONG);
  int at = 0;
  const Asn1Item* first = Asn1Child(data, 0);
  if (first != nullptr && first->tag == 0xA0) at = 1;  // version
  const Asn1Item* responses = Asn1Child(data, at + 2);
  const Asn1Item* single = Asn1Child(responses, 0);
  const Asn1Item* cert = Asn1Child(single, 1);
  if (responses == nullptr || responses->tag != kAsn1Sequence || single == nullptr ||
      single->tag != kAsn1Sequence || cert == nullptr || (cert->tag & kAsn1ClassMask) != kAsn1Context)
    return fail("CheckOCSPBasicResponse", KOCS_OCSP_WRONG);
  const uint32_t number = cert->tag & kAsn1NumberMask;
  if (number > 2) {
    *status = 2;
    return fail("CheckOCSPBasicResponse", KOCS_OCSP_WRONG);
  }
  *status = static_cast<int>(number);
  return 0;
}

int check(const Asn1List& tree, int* status) {
  const Asn1Item* outer = Asn1ListFirst(&tree);
  const Asn1Item* rs = Asn1Child(outer, 0);
  if (outer == nullptr || outer->tag != kAsn1Sequence || rs == nullptr || rs->tag != kAsn1Enumerated)
    return fail("GetOcspRespStatus", KOCS_OCSP_WRONG);
  switch (rs->value[0]) {  // ENUMERATED items are never empty
    case 0: break;
    case 1: return KOCS_OCSP_MALFORMED;
    case 2: return KOCS_OCSP_INTERNAL;
    case 3: return KOCS_OCSP_TRY_LATER;
    case 5: return KOCS_OCSP_SIG_REQUIRED;
    case 6: return KOCS_OCSP_UNAUTHORIZED;
    default: return KOCS_OCSP_UNKNOWN;
  }
  const Asn1Item* explicit0 = Asn1Child(outer, 1);
  const Asn1Item* bytes = Asn1Child(explicit0, 0);
  const Asn1Item* type = Asn1Child(bytes, 0);
  const Asn1Item* response = Asn1Child(bytes, 1);
  if (explicit0 == nullptr || explicit0->tag != 0xA0 || bytes == nullptr || bytes->tag != kAsn1Sequence ||
      type == nullptr || type->tag != kAsn1Oid || !has_value(type, kOcspBasic, sizeof kOcspBasic) ||
      response == nullptr || response->tag != kAsn1OctetString)
    return fail("CheckResponseBytes", KOCS_OCSP_WRONG);
  return basic_status(response->value, status);
}

}  // namespace
}  // namespace zyn::kcs

using namespace zyn::kcs;

extern "C" {

int kocsCheckOCSPResponseMem(const uint8_t* buffer, uint32_t length, int* status) {
  if (buffer == nullptr || status == nullptr) return fail("kocsCheckOCSPResponseMem", KOCS_WRONG_PARAMETER);
  std::unique_ptr<Asn1List> tree;
  int rc = Asn1ListFromMem(buffer, length, 0, &tree);
  if (rc == 0) rc = check(*tree, status);
  return rc == 0 ? 0 : fail("kocsCheckOCSPResponseMem", rc);
}

int kocsCheckOCSPResponseFile(const char* path, int* status) {
  if (path == nullptr || status == nullptr) return fail("kocsCheckOCSPResponseFile", KOCS_WRONG_PARAMETER);
  std::unique_ptr<Asn1List> tree;
  int rc = Asn1ListFromFile(path, &tree);
  if (rc == 0) rc = check(*tree, status);
  return rc == 0 ? 0 : fail("kocsCheckOCSPResponseFile", rc);
}

}  // extern "C"
