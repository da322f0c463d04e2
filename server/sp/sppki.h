/* The key choice of zynsp's encryption worker: the parameters of an
   encryption step, the PKI configuration file zynpki.dat and the choice of
   the own private key from it (by key pair id for decryption, by validity
   for encryption).  No shared state; one record belongs to its caller. */
#ifndef ZYN_SERVER_SP_SPPKI_H
#define ZYN_SERVER_SP_SPPKI_H

#include <stddef.h>
#include <stdint.h>

#include "server/sp/spopts.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The PKI configuration file, in the directory of the path the caller names
   (for the encryption worker the key directory, for the test worker -r). */
#define SP_PKI_CONF_FILE "zynpki.dat"
#define SP_PKI_SECTION "PKI"
/* Bytes of a key-file name and of a value of zynpki.dat. */
#define SP_KEYFILE_SIZE 512
#define SP_PKI_VALUE_SIZE 512

/* Result codes of the PKI step. */
#define SP_ERR_PKI_CONF 24008000     /* zynpki.dat missing or incomplete */
#define SP_ERR_LDAP 24008100         /* the partner's certificate cannot be had */
#define SP_ERR_CERT_CONVERT 24008200 /* certificate into public key failed */
#define SP_ERR_CRYPTED_CORRUPT 24009300 /* no key ids in the crypted input */
#define SP_ERR_PRIVKEY_CONF 24009400 /* no usable private key configured */

/* The parameters of one encryption step (GetCryptParams) and what the key
   choice adds to them. */
typedef struct SpCryptParams {
  int iFlagCrypt;                      /* 50 encrypt, 51 decrypt, 0 other */
  int iMethod;                         /* 60 IDEA, 61 DES, 62 DES3, 63 RSA */
  char szPrivKeyFile[SP_KEYFILE_SIZE]; /* "OwnPrivKey"; the chosen key in PKI mode */
  char szPubKeyFile[SP_KEYFILE_SIZE];  /* "PartnerPublicKey"; the stage name in PKI mode */
  char szOdetteID[27];                 /* "OdetteID" */
  char szPKI[4];                       /* "PKI" */
  int iResult;
  char szInputFile[SP_PATH_SIZE];
  char szOutputFile[SP_PATH_SIZE];
  char szCertFile[SP_KEYFILE_SIZE];    /* stage name of the partner's certificate */
  char szOcspRespFile[SP_KEYFILE_SIZE]; /* stage name of an OCSP response */
  uint32_t ulWantedKeyId;              /* decryption: the own key pair id of the input */
  char szPkiPath[SP_PATH_SIZE];        /* a path in the directory of zynpki.dat */
} SpCryptParams;

/* The section "PKI" of zynpki.dat.  directoryServerPw is a secret: never
   traced; the caller clears the record when done (SpClearPKIConf). */
typedef struct SpPkiConf {
  char directoryServer[SP_PKI_VALUE_SIZE];
  char directoryServerUser[SP_PKI_VALUE_SIZE];
  char directoryServerPw[SP_PKI_VALUE_SIZE];
  char ocspServerUrl[SP_PKI_VALUE_SIZE];
  char pkiStr1[SP_PKI_VALUE_SIZE];
  char pkiStr2[SP_PKI_VALUE_SIZE];
  char ldapSearchBase[SP_PKI_VALUE_SIZE];
  char ldapFilterPart1[SP_PKI_VALUE_SIZE];
  int32_t options;  /* default 0 */
  int32_t testMode; /* default 0 */
} SpPkiConf;

/* The directory part of path, "/" and "zynpki.dat" into buffer (size bytes);
   the empty text for an empty path or when it does not fit.  Returns
   buffer. */
char *GetPKIConfName(const char *path, char *buffer, size_t size);

/* Reads the section "PKI" of the zynpki.dat of params->szPkiPath into conf.
   Every text parameter is needed (each missing one is traced, all are
   tried); Options and TestMode default to 0.  0, or -1 when the file cannot
   be opened or a needed parameter is missing (or too long). */
ZYN_NODISCARD int GetPKIConf(const SpCryptParams *params, SpPkiConf *conf);

/* The key choice: for decryption (iFlagCrypt 51) the first of "PrivateKey",
   "PrivateKey.01", "PrivateKey.02", ... (up to the first missing number)
   whose key pair id is params->ulWantedKeyId, whatever its validity; for
   encryption "PrivateKey" as it stands, else of the numbered keys valid now
   the one whose validity ends last (of equal ends the lowest number).  0
   with params->szPrivKeyFile set, or -1 (no file, nothing usable). */
ZYN_NODISCARD int GetPrivKeyFilename(SpCryptParams *params);

/* The look-up of the partner's certificate in a directory server.  This
   system has no directory-server access: it is traced and fails with
   24008100 and "SP: LDAP access failed" in failText (size bytes). */
ZYN_NODISCARD int LDAPGetPubKeyCert(const SpOptions *options, SpCryptParams *params, const SpPkiConf *conf,
                                    char *failText, size_t size);

/* The PKI step of an encryption job: configuration (24008000 "SP: Wrong PKI
   configuration"), private key choice (24009400 "SP: private key
   configuration wrong"), the stage names of the partner's public key,
   certificate and OCSP response (filesDir/<job number>_y<pid>.pub, .cer,
   .oresp, empty without filesDir; the public key name replaces
   szPubKeyFile, so the section's partner key is never used), then the
   partner's certificate (LDAPGetPubKeyCert).  0, or the code with its text
   in failText (size bytes). */
ZYN_NODISCARD int PKIGetPubPriKeys(const SpOptions *options, const char *jobPath, char *failText, size_t size,
                                   SpCryptParams *params);

/* The test worker (-T): runs the PKI step for an encryption to the ODETTE id
   of -i with the zynpki.dat in the directory of -r, and prints the three
   lines of its outcome on standard output.  Does not open the job file;
   returns 0. */
int DoTest(const SpOptions *options, const char *jobPath);

/* Clears a PKI configuration record (the password with it). */
void SpClearPKIConf(SpPkiConf *conf);

#ifdef __cplusplus
}
#endif
#endif
