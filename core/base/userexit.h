/* User exits: the installation-specific decisions the system asks for at a
   few fixed points, with their default behaviour.  An installation replaces a
   function with one of the same arguments and results.  One thread at a time. */
#ifndef ZYN_CORE_BASE_USEREXIT_H
#define ZYN_CORE_BASE_USEREXIT_H

#include <stddef.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Default database owner and password.  The password is a setting: the
   environment-file key DBDFTPSW (LPENV_KEY_DFTDBPSW) replaces it; its default
   is the installation's built-in value, the same in every program. */
#define RPXUEX_DEFAULT_OWNER "ZYN"
#define RPXUEX_DEFAULT_PASSWORD "zy"

/* Environment file: sets *name to null (the exit names no file); 0. */
int rpxuex_envfile(char **name);

/* Database: from the DB directory and the user name, the database name (the
   DB directory as given), the owner ("ZYN") and the owner's password (the
   setting DBDFTPSW, else the built-in default).  Each output holds 256 bytes;
   0, or 8 when the DB directory is null or does not fit. */
ZYN_NODISCARD int rpxuex_database(const char *db_dir, const char *user, char *dbname, char *owner,
                    char *password);

/* User directory: an empty text (the environment service then uses USRDAT);
   0.  out has size bytes (up to 255 characters are used). */
int rpxuex_userdir(char *out, size_t size, const char *uid);

#ifdef __cplusplus
}
#endif
#endif
