/* Buffers in libzyncs' security unit: signatures and digests of memory
   buffers, and the buffered seal and open of a transfer, buffer by buffer.
   A buffered context belongs to one transfer and one thread; all contexts
   share the unit's parameters and password. */
#ifndef ZYNCS_ZBUFCRYPT_H
#define ZYNCS_ZBUFCRYPT_H

#include <stdint.h>

#include "security/zyncs/zsecunit.h"
#include "security/zyncs/zyncs.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The directions of doCryptBufferedInit. */
#define CS_BUFFERED_SEAL 1
#define CS_BUFFERED_RESTORE 2

/* What a sealed buffer may grow by: the first one carries the processed-file
   header (at most 71 bytes) and the security block (at most 284 bytes), and
   every buffer ends with the cipher's final block (at most 8 bytes). */
#define CS_BUFFERED_FIRST_EXTRA (71 + 284)
#define CS_BUFFERED_FINAL_EXTRA 8

/* One transfer direction's state (opaque). */
typedef struct CsCryptContext CsCryptContext;

/* No operation: success in mode 1, Security-Error 4 in any other (also into
   *err when given).  The six arguments are not read. */
CsError bufferEncrypt(const uint8_t *in, uint32_t inLen, uint8_t *out, uint32_t *outLen, const void *privKey,
                      const void *pubKey, CsError *err);
CsError bufferDecrypt(const uint8_t *in, uint32_t inLen, uint8_t *out, uint32_t *outLen, const void *privKey,
                      const void *pubKey, CsError *err);

/* Signs length bytes with priv under the unit's hash and signature ids.
   sig: room for 256 bytes; *sigLen out: its length (0 on any failure).
   Security-Error 17 for a missing key, data, sig or sigLen; Security-Error
   2 without a key password; CSAPI-Error with the kit's code. */
ZYN_NODISCARD CsError signatureBuffer(const uint8_t *data, uint32_t length, uint8_t *sig, uint32_t *sigLen,
                                      const CsPrivateKeyRecord *priv);
/* Verifies sig over length bytes with pub under the unit's hash and
   signature ids.  Mode 1 only (Security-Error 4); Security-Error 17 for a
   missing key or data; CSAPI-Error 146 when it does not match. */
ZYN_NODISCARD CsError verifySignaturBuffer(const uint8_t *data, uint32_t length, const uint8_t *sig,
                                           uint32_t sigLen, const CsPublicKeyRecord *pub);
/* The SHA-1 digest of length bytes: 20 bytes into digest, 20 into
   *digestLen.  Security-Error 17 for a missing buffer; CSAPI-Error with the
   kit's code. */
ZYN_NODISCARD CsError digestSHA1Buffer(const uint8_t *data, uint32_t length, uint8_t *digest, uint32_t *digestLen);
/* The PKCS #1 private-key operation of priv over length bytes as they are
   (the caller passes a DigestInfo).  Outputs and errors as
   signatureBuffer. */
ZYN_NODISCARD CsError signaturePKCS1Buffer(const uint8_t *data, uint32_t length, uint8_t *sig, uint32_t *sigLen,
                                           const CsPrivateKeyRecord *priv);

/* Reads the two key files (the own private key, the partner's public key)
   into a new context for flags (CS_BUFFERED_SEAL or CS_BUFFERED_RESTORE; at
   least one of the low two bits) and hands it out in *ctx; on any error
   *ctx is null.  Mode 1 only (Security-Error 4); the errors of the key file
   readers; Security-Error 2 for flags without either bit or without a key
   password; Security-Error 17 for a missing ctx; CSAPI-Error 101 (system
   error 12) without memory. */
ZYN_NODISCARD CsError doCryptBufferedInit(CsCryptContext **ctx, const char *privPath, const char *pubPath,
                                          int flags, CsError *err);
/* Seals one buffer.  *outLen: in the capacity of out, out the bytes stored
   (0 on any failure).  The first call of a context takes the unit's
   algorithm ids and puts the processed-file header (the two key pair ids,
   security = the unit's mode) and the security block (no signature) in
   front; every buffer ends with its own final block, so each must be opened
   whole and in order.  Room needed: inLen + CS_BUFFERED_FINAL_EXTRA, on the
   first call + CS_BUFFERED_FIRST_EXTRA.  Security-Error 17 for a missing
   context (system error 12), a missing buffer or too little room (nothing
   sealed); mode 1 only (Security-Error 4); CSAPI-Error with the kit's
   code. */
ZYN_NODISCARD CsError doCryptBuffered(CsCryptContext *ctx, const uint8_t *in, uint32_t inLen, uint8_t *out,
                                      uint32_t *outLen, CsError *err);
/* Opens one buffer of doCryptBuffered, in the order they were sealed.
   *outLen: in the capacity of out (at most the input's length is needed),
   out the bytes stored (0 on any failure).  The first call reads the header
   (Format-Error 1 or 2) and the security block (Security-Error 7), each
   checked against the bytes given, and takes the algorithm ids from the
   block; the context counts as started after it, whether it succeeded or
   not, so the caller ends the transfer on any error.  Other errors as
   doCryptBuffered. */
ZYN_NODISCARD CsError doRestoreBuffered(CsCryptContext *ctx, const uint8_t *in, uint32_t inLen, uint8_t *out,
                                        uint32_t *outLen, CsError *err);
/* Releases a context (null: nothing) and wipes its keys; success. */
CsError doCryptBufferedFinit(CsCryptContext *ctx, CsError *err);

#ifdef __cplusplus
}
#endif

#endif
