/* libkoComSec: OCSP (RFC 6960) requests for a certificate and its issuing
   CA's certificate, and the certificate status of a responder's answer.
   Sending and receiving is the caller's business.  The response check reads
   the status only: it does not verify the responder's signature, so a
   caller that needs an authenticated answer must check it on its own.  One
   thread at a time. */
#ifndef ZYN_SECURITY_KOCOMSEC_KCSOCSP_H
#define ZYN_SECURITY_KOCOMSEC_KCSOCSP_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Certificate status of kocsCheckOCSPResponse*. */
#define KOCS_CERT_GOOD 0
#define KOCS_CERT_REVOKED 1
#define KOCS_CERT_UNKNOWN 2

/* Flags of kocsCreateOCSPRequest: the request as NUL-terminated base64 text
   (no line breaks) in place of DER. */
#define KOCS_OCSP_REQ_BASE64 1
/* The longest request (bytes, or characters with its NUL). */
#define KOCS_OCSP_REQ_MAX 4096

/* Builds the request for the certificate certPath issued by the CA of
   caPath (PEM, base64 or DER files), with a nonce of 16 random bytes of the
   kit.  On success *buffer is the caller's (free it with
   kocsFreeOCSPRequestBuffer) and *length its bytes (characters without the
   NUL in base64).  0; 24710000 for null outputs; 24770000 / 24771000 for a
   certificate / CA certificate that is missing; 24772000 / 24773000 when it
   cannot be read as a certificate; 24782000 when the certificate's issuer
   is not the CA's subject; 24702000 for a failed digest or random source
   (the kit error is kept); 24774000 without memory.  On failure *buffer is
   null and *length 0. */
ZYN_NODISCARD int kocsCreateOCSPRequest(const char *certPath, const char *caPath, int flags, uint32_t *length,
                                        uint8_t **buffer);
/* Frees a request buffer (null: nothing).  0. */
int kocsFreeOCSPRequestBuffer(uint8_t *buffer);

/* The status of the first single response of a DER response in memory, or
   of a response file (PEM, base64 or DER), into *status (KOCS_CERT_*).  0;
   24710000 for null arguments; the parse codes (24790000, or the file
   reader's); 24775000 for a response of another shape or type than
   id-pkix-ocsp-basic; for a response status other than successful 24776000
   (1), 24777000 (2), 24778000 (3), 24779000 (5), 24780000 (6), 24781000
   (others), with *status untouched.  A certificate status of another tag
   number gives 24775000 and status 2. */
ZYN_NODISCARD int kocsCheckOCSPResponseMem(const uint8_t *buffer, uint32_t length, int *status);
ZYN_NODISCARD int kocsCheckOCSPResponseFile(const char *path, int *status);

#ifdef __cplusplus
}
#endif

#endif
