/* Text key files of libzyncs: a readable block that describes an RSA key,
   then the key bytes as hexadecimal pairs.  The reader is not reentrant. */
#ifndef ZYNCS_ZKEYFILE_H
#define ZYNCS_ZKEYFILE_H

#include <stdint.h>

#include "security/zyncs/zyncs.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Security code (class 1): the file is not a key file. */
#define CS_SEC_NOT_A_KEY_FILE 16
#define CS_SEC_PARAMETER 17

#define CS_KEY_TEXT 50

/* The key information record.  The reader stores only the fields the file
   names: callers clear it first. */
typedef struct CsKeyInfo {
  uint32_t keyPairId;
  uint8_t version;      /* 0: not a key file */
  uint8_t serialNumber;
  uint8_t mode;         /* 1: RSA */
  uint8_t publicFlag;   /* set by the reader for a file with an exponent */
  int32_t created;      /* seconds since 1970, UTC */
  int32_t notBefore;
  int32_t notAfter;     /* 0: not a key file */
  char owner[CS_KEY_TEXT + 1];
  char createdBy[CS_KEY_TEXT + 1];
} CsKeyInfo;

/* Writes a key file (mode 0600; the old file is replaced only when the new
   one is complete): exponent 0 makes a private key file, any other value a
   public one.  IO-Error 0x21 (create), 0x24 (write), 0x22 (close). */
ZYN_NODISCARD CsError createKeyFile(const char *path, const CsKeyInfo *info, const uint8_t *key, uint32_t keyLength,
                                    uint32_t exponent);
/* Reads a key file into *info; key (or null) gets at most *length bytes
   (*length out: the bytes stored; 0 on any error); exponent or null.
   IO-Error 0x31 (open), 0x33 (read), 0x32 (close); Security-Error 16 when
   the version or the end of validity is 0; Security-Error 17 for a buffer
   without a length. */
ZYN_NODISCARD CsError readKeyFile(const char *path, CsKeyInfo *info, uint8_t *key, uint32_t *length,
                                  uint32_t *exponent);
/* readKeyFile without key bytes and exponent. */
ZYN_NODISCARD CsError readKeyFileInfo(const char *path, CsKeyInfo *info);

#ifdef __cplusplus
}
#endif

#endif
