/* What the C programs of this folder share: a failure count with its
   check, removal of their temporary directory, and the parameter and user
   rows they put in their databases. */
#ifndef ZYN_TESTS_CHEADERS_CORE_C_CHECK_H
#define ZYN_TESTS_CHEADERS_CORE_C_CHECK_H

#include <ftw.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "core/base/lpstr.h"
#include "core/tables/btav.h"
#include "core/tables/pt.h"

static int failures = 0;

static int remove_entry(const char *path, const struct stat *st, int flag, struct FTW *ftw) {
  (void)st;
  (void)flag;
  (void)ftw;
  return remove(path);
}

static void check(int ok, const char *what) {
  if (!ok) {
    fprintf(stderr, "failed: %s\n", what);
    ++failures;
  }
}

static void add_parm(const char *name, int16_t type, int32_t len, const char *val) {
  PTelem p;
  memset(&p, 0, sizeof p);
  snprintf(p.NAME, sizeof p.NAME, "%s", name);
  p.TYPE = type;
  p.LEN = len;
  snprintf(p.VAL, sizeof p.VAL, "%s", val);
  check(insPTelem(&p) == 0, name);
}

/* The calling user's BT row with privilege priv (replacing an earlier one). */
static void set_priv(const char *priv) {
  char *user = NULL;
  BTelem bt;
  (void)lp_nt_user(&user);
  if (delBTelem(user) != 0) {
    /* no earlier row: nothing to replace */
  }
  memset(&bt, 0, sizeof bt);
  snprintf(bt.UID, sizeof bt.UID, "%s", user);
  snprintf(bt.PRIVUSR, sizeof bt.PRIVUSR, "%s", priv);
  strcpy(bt.LANGUAGE, "E");
  strcpy(bt.PROFSESS, "N");
  check(insBTelem(&bt) == 0, "user row");
}

#endif
