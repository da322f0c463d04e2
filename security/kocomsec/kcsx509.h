/* libkoComSec: X.509 certificates (RSA public key, validity, issuer common
   name, key pair id, conversion into a public key file), the information of
   a text key file in one record, and PKCS #1 v1.5 SHA-1 buffer signatures.
   One thread at a time (the security unit of libzyncs is process-wide). */
#ifndef ZYN_SECURITY_KOCOMSEC_KCSX509_H
#define ZYN_SECURITY_KOCOMSEC_KCSX509_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The modulus room of a certificate's key (a 4096-bit key). */
#define KOCS_MAX_MODULUS 512
/* The key room of KocsKeyFileInfo: a private blob whole (a modulus of a
   public key takes at most KOCS_MAX_MODULUS of it). */
#define KOCS_KEY_AREA 552
#define KOCS_KEY_TEXT 61

/* What kocsReadX509Cert fills.  Times are seconds since 1970-01-01 UTC,
   unsigned, so that dates up to 2106 fit. */
typedef struct KocsX509Info {
  uint8_t modulus[KOCS_MAX_MODULUS]; /* without a leading 0x00 sign byte */
  uint32_t modulusLength;            /* bytes */
  uint32_t exponent;
  uint32_t notBefore;
  uint32_t notAfter;
} KocsX509Info;

/* What kocsGetFullInfoFromKeyfile fills: the key bytes of the file (the
   modulus of a public key, the kit's blob of a private key) and the fields
   of its key information record. */
typedef struct KocsKeyFileInfo {
  uint8_t key[KOCS_KEY_AREA];
  uint32_t keyLength; /* bytes */
  uint32_t exponent;  /* 0 for a private key */
  uint32_t keyPairId;
  uint8_t version;
  uint8_t serialNumber;
  uint8_t mode;
  uint8_t publicFlag;
  uint32_t created;
  uint32_t notBefore;
  uint32_t notAfter;
  char owner[KOCS_KEY_TEXT + 1];
  char createdBy[KOCS_KEY_TEXT + 1];
} KocsKeyFileInfo;

/* Reads the RSA public key and the validity of a certificate (PEM, bare
   base64 or binary DER).  0; 24710000 for null arguments; the codes of the
   file reader (24742000, 24743000, 24744000); 24746000 / 24745000 for a
   not-before / not-after that is neither a UTCTime nor a GeneralizedTime of
   a date from 1970 to 2106; 24747000 for a key item that cannot be read;
   24748000 for a certificate or key of another shape, or a modulus above
   512 bytes. */
ZYN_NODISCARD int kocsReadX509Cert(const char *certPath, KocsX509Info *info);

/* Writes the certificate's key as a public key file (key pair id of the
   modulus, version, serial number and mode 1, validity of the certificate,
   owner and creator "unknown").  The codes of kocsReadX509Cert; 24710000 for
   null arguments; 24748000 for an exponent 0; 24702000 when the file cannot
   be written (the kit error is kept). */
ZYN_NODISCARD int kocsConvertX509ToKeyfile(const char *certPath, const char *keyPath);

/* The key pair id of the certificate's key: the CRC-32 of its modulus.
   24710000 for null arguments, else the codes of kocsReadX509Cert. */
ZYN_NODISCARD int koCSGetKeyIdFromX509Cert(const char *certPath, uint32_t *keyId);

/* All information of a text key file.  24710000 for a null record,
   24703000 for a null path, 24762000 when the security unit cannot start,
   24728000 when the file is not a key file, 24760000 without memory,
   24761000 when its key bytes cannot be read (or exceed the key room). */
ZYN_NODISCARD int kocsGetFullInfoFromKeyfile(const char *keyPath, KocsKeyFileInfo *info);

/* The PKCS #1 v1.5 signature with SHA-1 of data, made with the private key
   file keyPath or, when that is empty or missing, the own private key of
   the key configuration.  keyLength: the key's modulus length in bytes (k);
   signature: room for k bytes; *signatureLength gets the length.  0;
   24710000 for null arguments or k outside 46..1024 or not the key's; the
   key configuration's codes of the lookup; 24702000 for a kit failure (the
   kit error is kept). */
ZYN_NODISCARD int kocsSignatureBuffer(const char *keyPath, int keyLength, const uint8_t *data, uint32_t dataLength,
                                      uint8_t *signature, uint32_t *signatureLength);

/* The common name of the certificate's issuer (of several, the last) into
   buffer.  24710000 for null arguments, the codes of the file reader,
   24748000 for a certificate of another shape, 24764000 when the issuer has
   no (or an empty) common name, 24763000 when it does not fit with its NUL. */
ZYN_NODISCARD int kocsGetX509CertIssuerCN(const char *certPath, char *buffer, int bufferSize);

#ifdef __cplusplus
}
#endif

#endif
