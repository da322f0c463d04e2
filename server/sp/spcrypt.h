/* The encryption worker of zynsp (-y): signs and encrypts a file before
   sending, or decrypts and verifies a received one, with the security unit
   of libzyncs inside the worker frame; in PKI mode the own private key
   comes from the key choice of zynpki.dat in the key directory (environment
   key KEYDIR).  One worker per process. */
#ifndef ZYN_SERVER_SP_SPCRYPT_H
#define ZYN_SERVER_SP_SPCRYPT_H

#include "server/sp/spframe.h"
#include "server/sp/spopts.h"
#include "server/sp/sppki.h"
#include "util/kox_cnffile.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SP_SECTION_ENCRYPTION "Encryption"
/* Its result codes are the frame's SP_ERR_CRYPT_* and the PKI step's. */
/* Reads the section "Encryption", the step's input and the Global section of
   the open job file into params (szPkiPath is left as it is), *intermediate
   (1: the input is the previous step's output), *usePKI (1 when "PKI" is
   not empty and does not begin with N or n) and *headerVersion.  0; the job
   library's code of the section or of Global; 24004500 without a section in
   front of it; 24004600 when the input name cannot be read. */
ZYN_NODISCARD int GetCryptParams(CnfFile *handle, SpCryptParams *params, int *intermediate, int *usePKI,
                                 int *headerVersion);

/* The worker: the step of the section "Encryption" of the job file jobPath.
   "Result" "OK" or the failure text, then "AutoRetryPossible"; an
   interrupted call writes "Info" instead and the job comes back for a later
   pass.  The worker's result code: 0 also when only the library failed;
   24008000, 24009400, 24008100, 24009300 for the PKI step's failures. */
int DoEncryption(SpOptions *options, const char *jobPath);

#ifdef __cplusplus
}
#endif
#endif
