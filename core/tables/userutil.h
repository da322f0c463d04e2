/* User and station helpers of the administration and the user commands:
   syntax checks of station ids and network ids, the per-user inbox and
   outbox directories under USRDAT, the hooks run after a user row changed,
   the save and restore of the last command number around a re-creation of
   the database, and the privilege test of the current user.  One thread at
   a time. */
#ifndef ZYN_CORE_TABLES_USERUTIL_H
#define ZYN_CORE_TABLES_USERUTIL_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results of zynutl_user_dirs. */
#define ZYNUTL_E_USRDAT 24310000       /* USRDAT has no value */
#define ZYNUTL_E_INBOX 24310001        /* USRDAT/inbox cannot be made */
#define ZYNUTL_E_OUTBOX 24310002       /* USRDAT/outbox cannot be made */
#define ZYNUTL_E_USER_INBOX 24310003   /* the user's inbox cannot be made (or exists, or a bad name) */
#define ZYNUTL_E_USER_OUTBOX 24310004  /* the user's outbox cannot be made (or exists) */
#define ZYNUTL_E_REN_INBOX 24310005    /* the user's inbox cannot be moved away (or a bad name) */
#define ZYNUTL_E_REN_OUTBOX 24310006   /* the user's outbox cannot be moved away */
/* Results of the user hooks and of the command-number save. */
#define ZYNUTL_E_NO_USER 4711
#define ZYNUTL_E_NO_DIR 26000000
#define ZYNUTL_E_FILE 81948672

/* Modes of zynutl_user_dirs. */
#define ZYNUTL_DIRS_CREATE 0
#define ZYNUTL_DIRS_REMOVE 1
#define ZYNUTL_DIRS_TEST 2

/* Name of the command-number save file in its directory. */
#define ZYNUTL_LC_FILE "lc.savf"

/* 1 when text is a valid station id: 1 to 16 characters, the first an
   upper-case letter or a digit, the others upper-case letters, digits or
   punctuation.  Else 0. */
ZYN_NODISCARD int zynutl_check_sid(const char *text);
/* 1 when text is a valid network id: fewer than 26 characters, each a
   letter, digit, punctuation character or blank (the empty text is valid). */
ZYN_NODISCARD int zynutl_check_netid(const char *text);

/* The user's directories USRDAT/inbox/NAME and USRDAT/outbox/NAME, where
   NAME is the part of text after its last ';' upper-cased (mode 2: the whole
   text upper-cased).  Nothing happens unless USRDIRS begins with 'S'.  Mode
   0 creates both, mode 1 removes them (a directory with content is renamed
   to "<path>_<seconds>"), mode 2 answers 1 when the inbox exists.  A name
   with a separator or "." / ".." is refused (mode 0: 24310003, mode 1:
   24310005, mode 2: 0).  0 or the codes above. */
ZYN_NODISCARD int zynutl_user_dirs(int mode, const char *text);
/* 0 when path is a directory or was created, else the creation's errno
   (22 for a null or empty path). */
ZYN_NODISCARD int zynutl_ensure_dir(const char *path);

/* Hooks after a user row was deleted, created or changed: 0; 4711 for a null
   or empty user id (deleted, changed). */
ZYN_NODISCARD int zynutl_user_deleted(const char *uid);
int zynutl_user_created(const char *uid, const char *priv);
ZYN_NODISCARD int zynutl_user_changed(const char *uid, const char *priv);

/* Writes the last command number (table LC) as decimal text into
   directory/lc.savf.  0; 26000000 null directory; 81948672 the file cannot be
   written; the database's code when LC cannot be read (no file is left). */
ZYN_NODISCARD int zynutl_lc_save(const char *directory);
/* Makes LC hold the number saved in directory/lc.savf.  0; 26000000 null
   directory; 81948672 the file cannot be opened or holds no number or a
   negative one; the database's code when LC cannot be rewritten (LC is then
   unchanged). */
ZYN_NODISCARD int zynutl_lc_restore(const char *directory);

/* 1 when the current user holds privilege letter priv, else 0: "A" only to
   users with A; "O" to A and O; "U" to U, O and A; any other letter to
   nobody.  No grant by user name or by the process environment.  A user
   without a user row holds U when the unknown-user exit accepts users,
   else nothing. */
ZYN_NODISCARD int rpxpriv(const char *priv);

#ifdef __cplusplus
}
#endif
#endif
