// What the certificate, request and OCSP modules of libkoComSec share: the
// fields of a parsed certificate and its times.  Not exported.
#ifndef ZYN_SECURITY_KOCOMSEC_KCSX509_INT_H
#define ZYN_SECURITY_KOCOMSEC_KCSX509_INT_H

#include <cstdint>

#include "security/kocomsec/kcsasn1.h"

namespace zyn::kcs {

// The fields of a certificate's to-be-signed part, pointing into its tree.
struct CertParts {
  const Asn1Item* serial = nullptr;    // INTEGER
  const Asn1Item* issuer = nullptr;    // Name (constructed)
  const Asn1Item* validity = nullptr;  // SEQUENCE of two times
  const Asn1Item* subject = nullptr;   // Name (constructed)
  const Asn1Item* publicKey = nullptr; // BIT STRING of the subject public key info
};

// Finds the fields in a parsed certificate: 0, or 24748000 when the tree
// does not have the shape of one.
int cert_parts(const Asn1List& tree, CertParts* parts);

// A UTCTime or GeneralizedTime item as seconds since 1970-01-01 UTC: false
// for any other tag, a text that does not begin with its digits, a field out
// of range, or a date outside 1970..2106.
bool asn1_time(const Asn1Item& item, uint32_t* out);

}  // namespace zyn::kcs

#endif
