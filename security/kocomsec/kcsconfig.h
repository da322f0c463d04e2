/* libkoComSec's library configuration file: its name, and the local partner
   id of the own keys.  Process-wide state, one thread at a time. */
#ifndef ZYN_SECURITY_KOCOMSEC_KCSCONFIG_H
#define ZYN_SECURITY_KOCOMSEC_KCSCONFIG_H

#ifdef __cplusplus
extern "C" {
#endif

/* The environment variable that names the library configuration file while
   no name was set. */
#define KOCS_CONFIG_ENV "KOCSCONFFILE"
/* The section of the library configuration file and its keys. */
#define KOCS_CONFIG_SECTION "CONFIGURATION"
#define KOCS_KEY_CONFIG_FILE "KEYCNFFILE"
#define KOCS_KEY_IMPORT_DIR "KEYIMPORTDIR"
/* The partner id of the own keys. */
#define KOCS_LOCAL_ID "LOCALID"
/* The longest configuration-file name, with its NUL. */
#define KOCS_CONFIG_NAME_SIZE 512

/* Names the library configuration file; null or "" clears the name, so that
   KOCSCONFFILE is read again at every use.  A name of 512 characters or more
   does not fit: the name is cleared and a level-0 message says so.  0. */
int koCSSetConfigurationFileName(const char *path);
/* Writes "LOCALID" (8 bytes with the NUL) into out.  0. */
int koCSGetLocalPartnerId(char *out);

#ifdef __cplusplus
}
#endif

#endif
