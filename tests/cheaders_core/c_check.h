/* What the C programs of this folder share: a failure count with its
   check, and the parameter, user and station rows they put in their
   databases.  Their installation comes from tests/support. */
#ifndef ZYN_TESTS_CHEADERS_CORE_C_CHECK_H
#define ZYN_TESTS_CHEADERS_CORE_C_CHECK_H

#include <stdio.h>
#include <string.h>

#include "core/base/lpstr.h"
#include "core/cmd/zyncal.h"
#include "core/tables/btav.h"
#include "core/tables/pt.h"
#include "tests/support/c_installation.h"
#include "tests/support/send_parms.h"

static int failures = 0;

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

/* Writes text as the file path; checks that it could (what names the
   check). */
static inline int write_text(const char *path, const char *text, const char *what) {
  FILE *f = fopen(path, "w");
  int ok = f != NULL && fputs(text, f) >= 0;
  if (f != NULL && fclose(f) != 0) ok = 0;
  check(ok, what);
  return ok;
}

/* The parameters SEND reads. */
static inline void add_send_parms(void) {
  const struct zyntest_parm *p;
  for (p = zyntest_send_parms; p->name != NULL; ++p) add_parm(p->name, p->type, p->len, p->val);
}

/* A station entry sid with its ST row (network, name, type) and OP row
   (ODETTE identifier), without a TC row. */
static inline void station_entry(ZynCalStationEntry *e, INFO_ST *st, INFO_OP *op, const char *sid, const char *netid,
                                 const char *name, const char *sidtyp, const char *odetteid) {
  memset(st, 0, sizeof *st);
  memset(op, 0, sizeof *op);
  memset(e, 0, sizeof *e);
  snprintf(st->netid, sizeof st->netid, "%s", netid);
  snprintf(st->statname, sizeof st->statname, "%s", name);
  snprintf(st->sidtyp, sizeof st->sidtyp, "%s", sidtyp);
  snprintf(op->odetteid, sizeof op->odetteid, "%s", odetteid);
  snprintf(e->sid, sizeof e->sid, "%s", sid);
  e->info_st = st;
  e->info_op = op;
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
