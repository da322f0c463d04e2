/* The call interface's users as a C program uses them on a real database:
   a user is created with its directories, read back (the id in lower case),
   walked to, changed and deleted; an operator cannot grant A, and the
   caller cannot delete himself. */
#define _XOPEN_SOURCE 700
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include "c_check.h"
#include "core/admin/schema.h"
#include "core/base/lpstr.h"
#include "core/cmd/zyncal.h"
#include "core/corestart.h"
#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "core/tables/btav.h"

/* Takes one user through create, read, walk, change and delete on a freshly installed database,
   and checks both the stored rows and the directories on disk. Each step depends on the one
   before, so the order of the calls in users() matters. fill() rebuilds the whole record for a new
   request, so nothing from an earlier call is carried over unless the record is reused on purpose.
   The checks start under privilege "A"; the last ones switch to "O" and leave it so, which means
   that a check added after them runs as an operator. */
static void fill(ZynCalUserEntry *e, const char *uid, const char *priv, const char *name) {
  memset(e, 0, sizeof *e);
  snprintf(e->UID, sizeof e->UID, "%s", uid);
  snprintf(e->PRIVUSR, sizeof e->PRIVUSR, "%s", priv);
  strcpy(e->PROFSESS, "N");
  strcpy(e->LANGUAGE, "D");
  snprintf(e->NAMEUSR, sizeof e->NAMEUSR, "%s", name);
  strcpy(e->PASSWORD, "pw");
  strcpy(e->USERSID, " ");
}

/* A missing path counts as no directory, and a symbolic link to a directory counts as one, because
   stat follows links. */
static int is_dir(const char *path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

static void users(const char *dir) {
  ZynCalUserEntry e, got;
  char next[21], path[256], *me = NULL;
  int found = 0, steps = 0, rc;
  (void)lp_nt_user(&me);

  check(sizeof(ZynCalUserEntry) == 92, "the entry's size");
  fill(&e, "CUser", "O", "C User;CUSER");
  check(zynUser(ZYNCAL_USER_CREATE, &e) == 0, "create");
  /* The call rewrites the id in the caller's record, so the second create below already passes
     "cuser" and meets the stored user. */
  check(strcmp(e.UID, "cuser") == 0, "the id in lower case");
  /* The directory carries the id in upper case although the stored id is in lower case; on a
     case-sensitive file system the two must not be mixed up. */
  snprintf(path, sizeof path, "%s/usrdat/inbox/CUSER", dir);
  check(is_dir(path), "the new user's inbox");
  check(zynUser(ZYNCAL_USER_CREATE, &e) == ZYNCAL_DUPLICATE_USER, "create again");

  memset(&got, 0, sizeof got);
  /* Reading does not convert the id as creating does: "CUser" finds nothing, and only the stored
     form "cuser" matches. */
  check(zynGetUser("CUser", &got) == ZYNCAL_END_FETCH, "read with the capitals");
  check(zynGetUser("cuser", &got) == 0 && strcmp(got.NAMEUSR, "C User;CUSER") == 0 &&
            strcmp(got.PRIVUSR, "O") == 0 && strcmp(got.LANGUAGE, "D") == 0 && strcmp(got.PASSWORD, "pw") == 0 &&
            strcmp(got.USERSID, " ") == 0,
        "read");

  /* An empty id starts the walk, and next then serves as both key and result. Other users may
     exist, so the walk looks for "cuser" instead of counting. If it never ended, the limit of 100
     steps would leave rc at 0 and fail the check below. */
  rc = zynGetNextUser("", next);
  while (rc == 0 && ++steps < 100) {
    if (strcmp(next, "cuser") == 0) found = 1;
    rc = zynGetNextUser(next, next);
  }
  check(rc == ZYNCAL_END_FETCH && found, "walk");

  fill(&e, "cuser", "U", "C User;CUSER");
  check(zynUser(ZYNCAL_USER_CHANGE, &e) == 0, "change");
  check(zynGetUser("cuser", &got) == 0 && strcmp(got.PRIVUSR, "U") == 0, "changed");
  fill(&e, me, "A", "Me");
  /* Refused even under privilege "A": the reason is the id, which is the caller's own, and not a
     lack of rights. */
  check(zynUser(ZYNCAL_USER_DELETE, &e) == ZYNCAL_INVALID_USER, "delete oneself");
  fill(&e, "cuser", "U", "");
  check(zynUser(ZYNCAL_USER_DELETE, &e) == 0, "delete");
  check(zynGetUser("cuser", &got) == ZYNCAL_END_FETCH, "deleted");

  set_priv("O");
  fill(&e, "another", "A", "Another");
  check(zynUser(ZYNCAL_USER_CREATE, &e) == ZYNCAL_NOT_PRIVILEGED, "an operator grants A");
  /* The refusal has to come before anything is stored, so the user must not be found afterwards. */
  check(zynGetUser("another", &got) == ZYNCAL_END_FETCH, "nothing created");
}

int main(void) {
  if (zyn_core_start() != 0) return 99; /* as every program starts the core */
  /* A list of name and value pairs closed by NULL. The value "usrdat" is the directory below which
     users() looks for the new inbox. */
  static const char *const dirs[] = {"USRDAT", "usrdat", NULL};
  const int installed = zyntest_c_install("c-pw-3", dirs, "LOGINDB = '2'\nUSRDIRS = 'S'\n");
  if (installed != 0) return installed;

  check(zyncalInit() == 0, "zyncalInit");
  check(sqlSetAutocommOff() == 0, "bracket");
  check(rpdini() == 0, "rpdini");
  check(sqlSetAutocommOn() == 0, "commit");
  add_parm("LID", 1, 17, "LOCAL1");
  add_parm("ACCEPTUNKNOWNUSER", 4, 4, "0");
  set_priv("A");

  users(zyntest_c_dir());

  check(zyncalUninit() == 0, "zyncalUninit");
  zyntest_c_uninstall();
  return failures == 0 ? 0 : 1;
}
