/* The security unit of libzyncs: algorithm selection, the key-file
   password, RSA key pairs into text key files, key records, and the
   re-protection of private key files for import and export.  One unit state
   per process, one thread at a time. */
#ifndef ZYNCS_ZSECUNIT_H
#define ZYNCS_ZSECUNIT_H

#include <stdint.h>

#include "security/zyncs/zkeyfile.h"
#include "security/zyncs/zyncs.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Security codes (class 1). */
#define CS_SEC_NO_MEMORY 1
#define CS_SEC_INIT 2
#define CS_SEC_UNKNOWN_PARAMETER 3
#define CS_SEC_MODE 4
#define CS_SEC_KEY_LENGTH 5
#define CS_SEC_STOPPED 6
#define CS_SEC_NOT_PUBLIC 8
#define CS_SEC_NOT_PRIVATE 9

/* The environment value that names the file of the installation's default
   key-file password (0600, made with 28 random characters when missing). */
#define CS_KEY_PASSWORD_FILE_ENV "ZYNKEYPWFILE"
#define CS_KEY_PASSWORD_FILE_DEFAULT "/var/lib/zyn/keypw"

#define CS_PUBLIC_KEY_BLOB 514
#define CS_PRIVATE_KEY_BLOB 552

typedef struct CsPublicKeyRecord {
  CsKeyInfo info;
  uint8_t key[CS_PUBLIC_KEY_BLOB];
} CsPublicKeyRecord; /* 640 bytes */

typedef struct CsPrivateKeyRecord {
  CsKeyInfo info;
  uint8_t key[CS_PRIVATE_KEY_BLOB];
} CsPrivateKeyRecord; /* 676 bytes */

typedef int (*CsSecCallback)(int32_t doneLow, int32_t doneHigh, int32_t totalLow, int32_t totalHigh);

typedef struct CsSecOptions {
  int mode;
  int stopped;
  int stopAllowed;
  CsSecCallback callback;
  uint8_t password[128];
  int passwordLength;
} CsSecOptions;

/* The five ids, in this order. */
typedef struct CsSecParams {
  uint16_t cipher;
  uint16_t hash;
  uint16_t signature;
  uint16_t padding;
  uint16_t mode;
} CsSecParams;

/* Parameter type ids. */
#define CS_SP_CIPHER 0
#define CS_SP_SIGNATURE 1
#define CS_SP_HASH 2
#define CS_SP_PADDING 3
#define CS_SP_MODE 4

/* Creates the state (kept when it exists) with the default password;
   Security-Error 2 when that password cannot be read or made. */
CsError initSecurity(void);
CsError finalizeSecurity(void);
ZYN_NODISCARD CsError readPrivateKeyFile(const char *path, CsPrivateKeyRecord *record, void *unused);
ZYN_NODISCARD CsError readPublicKeyFile(const char *path, CsPublicKeyRecord *record, void *unused);
int sizeofPublicKey(void);
int sizeofPrivateKey(void);
/* Validity: today 00:00:00 to the day before the same date three months on,
   23:59:59, as UTC clock readings. */
ZYN_NODISCARD CsError generateKeyPair(const char *privPath, const char *pubPath, const char *owner,
                                      const char *createdBy, int version, int serial, int bits);
ZYN_NODISCARD CsError generateKeyPairT(const char *privPath, const char *pubPath, int32_t notBefore,
                                       int32_t notAfter, const char *owner, const char *createdBy, int version,
                                       int serial, int bits);
int checkSecurityStopRequest(void);
int isSecStopped(void);
CsError setSecurityParameter(int type, int id, CsError *err);
CsError setSecurityParameterFor(int mode, int type, int id, CsError *err);
CsError setSecurityMode(int mode);
int getSecurityMode(void);
CsError setSecurityCallback(CsSecCallback cb);
CsSecOptions *getSecOptions(void);
CsError removeSecurityCallback(void);
void execSecCallback(int32_t done, int32_t total);
CsError initPasswd(const uint8_t *password, int length);
/* The private key file re-protected from the user password to the key
   password (import) or back (export). */
ZYN_NODISCARD CsError importPrivateKeyFile(const char *inPath, const char *outPath, const char *userPassword,
                                           CsError *err);
ZYN_NODISCARD CsError exportPrivateKeyFile(const char *inPath, const char *outPath, const char *userPassword,
                                           CsError *err);
/* The current ids. */
CsSecParams getSecurityParams(void);

#ifdef __cplusplus
}
#endif

#endif
