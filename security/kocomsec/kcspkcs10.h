/* libkoComSec: the PKCS #10 certification request (RFC 2986) of one of the
   system's own RSA keys, written as a PEM file, and a readable dump of the
   request data for the operator.  One thread at a time. */
#ifndef ZYN_SECURITY_KOCOMSEC_KCSPKCS10_H
#define ZYN_SECURITY_KOCOMSEC_KCSPKCS10_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KOCS_P10_TEXT 256
#define KOCS_P10_PATH 512

/* The request record.  The caller fills the names and paths; the request
   function fills the key fields from the public key file. */
typedef struct KocsPkcs10Params {
  uint8_t key[512];                    /* the RSA modulus */
  uint32_t keyLength;                  /* its bytes, also the signature length */
  uint32_t exponent;
  char commonName[KOCS_P10_TEXT];      /* required */
  char organisation[KOCS_P10_TEXT];    /* required */
  char requestFile[KOCS_P10_PATH];     /* the PEM output */
  char publicKeyFile[KOCS_P10_PATH];   /* required, must exist */
  char privateKeyFile[KOCS_P10_PATH];  /* required, must exist */
} KocsPkcs10Params;

/* Builds the request (subject O then CN as IA5Strings, the key of the
   public key file, signed with SHA-1 and RSA by the private key file) and
   writes it as "-----BEGIN CERTIFICATE REQUEST-----" PEM to requestFile.
   24710000 for a null record or a text that fills its field without a
   NUL.  The checks in order, each overriding the one before: empty common name
   24753000, empty organisation 24754000, empty request path 24705000; then
   a missing private key file 24752000, a missing or non-public public key
   file 24751000 (or the codes of kocsGetFullInfoFromKeyfile).  24749000 for
   a key too long for the request; the codes of kocsSignatureBuffer;
   24750000 when the intermediate DER file cannot be made; the codes of
   kocsBase64Encode.  The intermediate file is removed in every case. */
ZYN_NODISCARD int kocsCreatePKCS10RequestFile(KocsPkcs10Params *params, void *unused);

/* Writes the common name, organisation, request path and the key bytes in
   hexadecimal (16 to a line, "00:" first when the top bit is set) to a text
   file.  24710000 for null arguments, 24755000 when the file cannot be
   made. */
ZYN_NODISCARD int kocsSavePKCS10DataReadable(const char *dumpPath, const KocsPkcs10Params *params);

#ifdef __cplusplus
}
#endif

#endif
