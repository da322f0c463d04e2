/* File encryption with signature of libzyncs: a processed file signed with
   the sender's private key and sealed for the receiver's public key, and
   opened and verified again.  The unit state is process-wide: one thread at
   a time. */
#ifndef ZYNCS_ZFILECRYPT_H
#define ZYNCS_ZFILECRYPT_H

#include <stdint.h>

#include "security/zyncs/zsecunit.h"
#include "security/zyncs/zyncs.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Security code (class 1): a security block whose lengths do not hold. */
#define CS_SEC_CORRUPTED 7

/* Limits of the security block's parts (bytes). */
#define CS_SEC_MAX_SESSION_KEY 256
#define CS_SEC_MAX_IV 8
#define CS_SEC_MAX_SIGNATURE 256
#define CS_SEC_OPTIONS_LENGTH 10
/* The block's length fields and options: block length = session key length
   + IV length + signature length + this. */
#define CS_SEC_BLOCK_FIXED 20
#define CS_SEC_BLOCK_MAX (CS_SEC_MAX_SESSION_KEY + CS_SEC_MAX_IV + CS_SEC_MAX_SIGNATURE + CS_SEC_BLOCK_FIXED)

/* The security block between the processed-file header and the encrypted
   data.  On disk and on the wire every integer is unsigned 16-bit
   little-endian, in this order:

     SIZE  MEANING
     2     block length (the whole block, this field included)
     2     session key length n (at most 256)
     n     the session key sealed for the receiver's public key
     2     IV length v (at most 8; 8 when written)
     v     the session cipher's initialisation vector
     2     signature length s (at most 256; 0 in buffered use)
     s     the signature of the plain data, enciphered with the session cipher
     2     options length (always 10)
     10    cipher, hash, signature, padding and mode id */
typedef struct CsSecBlock {
  uint16_t blockLength;
  uint16_t sessionKeyLength;
  uint8_t sessionKey[CS_SEC_MAX_SESSION_KEY];
  uint16_t ivLength;
  uint8_t iv[CS_SEC_MAX_IV];
  uint16_t signatureLength;
  uint8_t signature[CS_SEC_MAX_SIGNATURE];
  uint16_t optionsLength;
  CsSecParams options;
} CsSecBlock;

/* Signs the data behind the input's header with priv (the sender's key) and
   seals it for pub (the receiver's key) with the unit's current algorithm
   ids.  The output is the input's header (security = the unit's mode, the
   two key pair ids, the encrypted size patched at the end; none when the
   input has none), the security block and the enciphered data.  Mode 1
   only (Security-Error 4); IO-Error 0x31, 0x32, 0x33, 0x41, 0x42, 0x44;
   Security-Error 2 (no key password), 6 (stopped), 17 (a missing key);
   CSAPI-Error with the kit's code.  Any failure removes the output; the
   input is only read. */
ZYN_NODISCARD CsError fileEncrypt(const char *inPath, const char *outPath, const CsPrivateKeyRecord *priv,
                                  const CsPublicKeyRecord *pub, CsError *err);
/* Opens a file of fileEncrypt with priv (the receiver's key) and verifies
   its signature with pub (the sender's key), taking every algorithm id from
   the file's security block.  The output gets the header with security and
   both key ids 0, and the plain data.  Besides the codes of fileEncrypt:
   Security-Error 7 (a block whose lengths do not hold), CSAPI-Error 146
   (the signature does not match).  Any failure removes the output. */
ZYN_NODISCARD CsError fileDecrypt(const char *inPath, const char *outPath, const CsPrivateKeyRecord *priv,
                                  const CsPublicKeyRecord *pub, CsError *err);

#ifdef __cplusplus
}
#endif

#endif
