/* libkoComSec's encryption pipeline: one call prepares a file for sending
   (conversion, compression, encryption with signature, each through
   libzyncs) and one undoes it, driven by the processed-file header the first
   left in front of the result; the header's reader, printer and version.
   Keys come from paths or from the key configuration.  Process-wide state
   of libzyncs: one thread at a time. */
#ifndef ZYN_SECURITY_KOCOMSEC_KCSPIPE_H
#define ZYN_SECURITY_KOCOMSEC_KCSPIPE_H

#include <stdint.h>

#include "security/kocomsec/kcskeys.h"
#include "security/zyncs/zcompress.h"
#include "security/zyncs/zsecunit.h"
#include "security/zyncs/zyncs.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The parameter block of the pipeline calls. */
typedef struct KocsCryptParams {
  uint32_t reserved;
  char inputPath[512];
  char outputPath[512];
  char publicKeyPath[512];  /* sealing: the partner's key; opening: the sender's; may be empty */
  char privateKeyPath[512]; /* the own key; may be empty */
  char partnerId[17];       /* sealing: whose public key is looked up; opening: whose key must verify */
  uint8_t resultClass;      /* of the last libzyncs result, written at the end of every run */
  uint8_t resultCode;
  char resultText[KOCS_RESULT_TEXT_SIZE];
} KocsCryptParams;

/* Conversion and progress parameters of the Extended calls. */
typedef struct KocsConvParams {
  uint8_t formatCode;                      /* CS_FF_* of the conversion when sealing */
  uint8_t variant;                         /* CS_VAR_*, sealing and opening */
  uint32_t fileSize;                       /* the file size of the conversion's format info */
  const char *codeTable;                   /* a code-table file, or null / "" */
  CsSecCallback securityCallback;          /* or null */
  CsCompCallback compressionCallback;      /* or null */
  void *reserved;
} KocsConvParams;

/* Command flags. */
#define KOCS_CMD_COMPRESS 0x0001
#define KOCS_CMD_ENCRYPT 0x0002    /* seal for the partner and sign */
#define KOCS_CMD_CODE_TABLE 0x8000 /* use the code table of KocsConvParams */
/* Security flags: the cipher IDEA in place of the unit's default. */
#define KOCS_SEC_IDEA 0x0001

/* Converts the input into the processed form, compresses it (KOCS_CMD_COMPRESS)
   and seals and signs it (KOCS_CMD_ENCRYPT), through stage files named after
   the output (".0" and on, the first free name, created 0600 and exclusively)
   that are removed after success below diagnostic level 5.  Empty key paths
   are taken from the key configuration.  0; 24701000 (no operation, missing
   arguments); 24702000 (a libzyncs call failed: its result in the block);
   24703000 to 24709000 and 24729000 to 24732000 (inputs); a lookup code. */
ZYN_NODISCARD int koCSDoCryptExtended(uint32_t command, KocsCryptParams *params, const KocsConvParams *conv,
                                      uint32_t security);
/* koCSDoCryptExtended with format code 3 and variant 4. */
ZYN_NODISCARD int koCSDoCrypt(uint32_t command, KocsCryptParams *params, uint32_t security);
/* Restores the input as its header says: decrypts and verifies, decompresses
   and converts back into the output.  Empty key paths of an encrypted file
   are looked up by the header's key ids; with a partner id the verifying key
   must be registered for that partner and valid now (else 24717000).  0;
   24704000 (no input); 24702000; the input codes; a lookup code. */
ZYN_NODISCARD int koCSDoRestoreExtended(KocsCryptParams *params, const KocsConvParams *conv, void *unused);
/* koCSDoRestoreExtended with format code 0 and variant 4. */
ZYN_NODISCARD int koCSDoRestore(KocsCryptParams *params, void *unused);

/* The processed-file header of a file: 0, 24701000 (no path or record),
   24704000 (no such file), 24702000. */
ZYN_NODISCARD int kocsGetCSFileHeader(const char *path, CsFileHeaderInfo *header);
/* Prints the header through callback, restoring the previous callback
   after: the codes of kocsGetCSFileHeader. */
ZYN_NODISCARD int kocsPrintCSFileHeader(const char *path, CsDiagCallback callback);
/* The header version of the files made from now on: 0, or 24783000. */
ZYN_NODISCARD int koCSSetFileHeaderVersion(int version);

#ifdef __cplusplus
}
#endif

#endif
