/* Delivery of one received file to its target: the local user, the target
   name (under the user data directory unless a receive entry names an
   absolute path), the replace and time-stamp rules, the access check for
   the local user, the copy under a temporary name in the target's
   directory renamed over the target, the batch job, and the held
   end-to-end response.  The monitor's thread only. */
#ifndef ZYN_SERVER_MON_MONTARGET_H
#define ZYN_SERVER_MON_MONTARGET_H

#include <stdint.h>

#include "server/mon/monmatch.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Code of a target name that cannot be used. */
#define IZ_ERR_TARGET 81985536
/* Error stored for the incoming file of a failed delivery. */
#define IZ_ERR_DELIVERY 27100000
/* Mode of a delivered file when the environment key DFTAUT gives none. */
#define IZ_MODE 0640
/* DSNLOCAL of a delivery that the replace rule ignored. */
#define IZ_IGNORED ">>IGNORED<<"

/* iz_ds (delivery's command number text, receive entry or 0, its
   settings): 0 delivered, or not delivered by rule (ignored, disposition
   D); 99 otherwise (the delivery then is rescheduled "qn", held "hn", or
   left as it was with an error record on its incoming file). */
ZYN_NODISCARD int iz_ds(const char *cn_iz, int32_t cn_re, const RE_SETTINGS *settings);

/* 0 a name without '/', 2 an absolute path, 1 a relative path with '/'. */
int path_kind(const char *path);
/* The part before the last '/' ("/" for a file in the root); "" without. */
int path_dir(const char *path, char *out, int size);
/* Splits "USER/NAME": name becomes NAME, user USER when it is 1 to 20
   characters long (else user is empty); a name without '/' stays.  0. */
int split_vdsn_user(char *vdsn, char *user);
/* 1 when USRDIRS begins with S and <USRDAT>/inbox/<USER in upper case>
   is a directory, else 0. */
int user_inbox_exists(const char *user);
/* A relative temporary name ("<zyntmp>...") becomes absolute; when that
   fails for the file of a local send (the incoming file's CNSK is not 0)
   the name stays.  0 or the conversion's code.  name: 256 bytes. */
ZYN_NODISCARD int CnvFileName(char *name, int32_t cn_ie);

#ifdef __cplusplus
}
#endif
#endif
