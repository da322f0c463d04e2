/* libkoComSec's key configuration: the register of key files (partner, kind,
   file and validity per key pair id), key lists over it, the lookup of own
   and partner keys, import, deletion and generation of keys.  Every call
   reads the configuration files again.  Import, deletion and generation hold
   an exclusive lock from the open of the key configuration file to its
   save, so that processes changing it at once lose nothing.  One thread at
   a time per process. */
#ifndef ZYN_SECURITY_KOCOMSEC_KCSKEYS_H
#define ZYN_SECURITY_KOCOMSEC_KCSKEYS_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Path buffers of the interface, with their NUL. */
#define KOCS_PATH_SIZE 512
#define KOCS_PARTNER_ID_MAX 16

/* One key of a key list. */
typedef struct KocsKeyEntry {
  uint32_t keyPairId;        /* from the section name, hexadecimal */
  char keyId[256];           /* the section name without ".0" / ".1" */
  char partnerId[17];        /* PID */
  char fileName[512];        /* FILENAME */
  char beginText[20];        /* BEGIN, "YYYY/MM/DD hh:mm:ss" local time */
  char endText[20];          /* END */
  int32_t begin;             /* BEGIN as a time value */
  int32_t end;               /* END as a time value */
  int32_t publicFlag;        /* 1 unless the section name ends in "0" */
  struct KocsKeyEntry *nextOfPartner; /* the next entry of the same partner */
  struct KocsKeyEntry *next;          /* the next entry of the whole list */
} KocsKeyEntry;

typedef struct KocsPartnerNode {
  char partnerId[20];
  struct KocsPartnerNode *next;
  KocsKeyEntry *first;
} KocsPartnerNode;

/* Partner nodes ascending by partner id; entries within a partner and in the
   whole list ascending by key id text (case-insensitive); of two entries with
   the same key id text the one read later stands first. */
typedef struct KocsKeyList {
  KocsPartnerNode *firstPartner;
  KocsKeyEntry *first;
} KocsKeyList;

typedef struct KocsKeyListHandle {
  KocsKeyList *list;
  KocsKeyEntry *current;
} KocsKeyListHandle;

/* The longest result text of a request (a createErrorMessage text). */
#define KOCS_RESULT_TEXT_SIZE 256

/* The request of koCSGenKeyPair. */
typedef struct KocsKeyPairParams {
  uint32_t reserved;
  char privateKeyPath[512];
  char publicKeyPath[512];
  char owner[61];
  char createdBy[63];
  int32_t keyLength;  /* bits: 768 to 2048, a multiple of 8 */
  int32_t begin;      /* validity, seconds since 1970 */
  int32_t end;
  uint8_t resultClass; /* of the last libzyncs result */
  uint8_t resultCode;
  char resultText[KOCS_RESULT_TEXT_SIZE];
} KocsKeyPairParams;

/* Flags of the imports: bit 0 creates a missing key configuration file. */
#define KOCS_IMPORT_CREATE 1
/* Flags of koCSGenKeyPair: bit 0 names the key files in KEYIMPORTDIR, bit 1
   creates a missing key configuration file. */
#define KOCS_GEN_AUTO_NAMES 1
#define KOCS_GEN_CREATE 2

/* Registers a key file for a partner (1 to 16 characters, stored upper
   case): 0; 24710000 bad arguments; 24716000 no key configuration named;
   24713000 it cannot be opened (with flags bit 0 a missing file is created);
   24702000 the key file cannot be read; 24729000 / 24731000 the key is of the
   other kind; 24724000 the key is registered already; 24734000 + errno,
   24733000 the copy into KEYIMPORTDIR failed; 24718000 / 24719000 the
   section cannot be written. */
ZYN_NODISCARD int koCSPublicKeyImport(const char *path, const char *partnerId, int flags);
ZYN_NODISCARD int koCSPrivateKeyImport(const char *path, const char *partnerId, int flags);
/* Removes the key files and the sections of a key id text ("0x1234abcd"):
   0, 24713000, 24716000, or 24717000 when neither section was there. */
ZYN_NODISCARD int koCSKeyDelete(const char *keyId, void *unused);

/* The whole key configuration as a list (*out; free it with
   koCSFreeKeyList): 0, 24710000, 24716000, 24713000, 24714000, or 24715000
   for two sections of the same key id and kind. */
ZYN_NODISCARD int koCSGetKeyList(KocsKeyList **out, void *unused);
int koCSFreeKeyList(KocsKeyList *list, void *unused);
/* A handle over a new list (*handle) and its first entry (*first, owned by
   the list): 0, 24712000 for an empty list, or a code of koCSGetKeyList. */
ZYN_NODISCARD int koCSOpenKeyList(KocsKeyListHandle **handle, KocsKeyEntry **first);
/* The next entry: 0, 24711000 after the last, 24710000 for a null argument. */
ZYN_NODISCARD int koCSGetNextKeyEntry(KocsKeyListHandle *handle, KocsKeyEntry **entry);
int koCSCloseKeyList(KocsKeyListHandle *handle);

/* The valid key file (begin <= now < end; of several the one that ends
   first) of the own private key, the own public key or a partner's public
   key, into out (512 bytes): 0, 24710000, 24716000, 24713000, or 24717000
   when none is valid. */
ZYN_NODISCARD int koCSGetOwnPrivateKeyFile(char *out, void *unused);
ZYN_NODISCARD int koCSGetOwnPublicKeyFile(char *out, void *unused);
ZYN_NODISCARD int koCSGetPartnerPublicKeyFile(char *out, const char *partnerId, void *unused);
/* The key file of a key pair id and kind, whatever its validity: 0,
   24710000, 24716000, 24713000, 24717000. */
ZYN_NODISCARD int koCSGetKeyFileByKeyId(char *out, uint32_t keyPairId, int publicFlag, void *unused);
/* Copies the own public key file to destination: 0, 24710000, a lookup
   code, or 24733000. */
ZYN_NODISCARD int koCSExportOwnPublicKeyFile(const char *destination, void *unused);
/* Generates a key pair into the request's files (flags KOCS_GEN_*) and
   registers both for "LOCALID": 0; 24735000 no KEYIMPORTDIR for automatic
   names; 24720000 / 24721000 empty paths; 24722000 end before begin;
   24723000 key length; 24702000 generation failed (result in the request);
   24725000 permissions; an import code. */
ZYN_NODISCARD int koCSGenKeyPair(KocsKeyPairParams *request, int flags);
/* The key pair ids of a processed file's header: 0, 24710000, 24702000. */
ZYN_NODISCARD int koCSGetKeyIdFromCryptedFile(const char *path, uint32_t *encKeyId, uint32_t *signKeyId);

#ifdef __cplusplus
}
#endif

#endif
