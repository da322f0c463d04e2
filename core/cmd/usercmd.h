/* The user command USER: creates, changes or deletes a user row (table BT)
   and the user's data directories.  One thread at a time. */
#ifndef ZYN_CORE_CMD_USERCMD_H
#define ZYN_CORE_CMD_USERCMD_H

#include <stdint.h>

#include "core/base/cmdlang.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Handler of "USER: 0-1 UID NAME LANGUAGE PRIV PASSWORD USERSID PROFSESS"
   (options /C, /D, /U).  reply is the caller's LPMSGTEXT.  0; 99 after a
   refusal written into the reply; the failing code after DB_ERROR. */
ZYN_NODISCARD int32_t USER(CMDITEMS *items, void *reply);

/* What one change of a user row asks, for the privilege rules that USER and
   the call interface's zynUser share. */
typedef struct UserChange {
  char action;          /* 'C' create, 'U' change, 'D' delete */
  int caller_level;     /* 2 the caller holds A, 1 O, 0 neither */
  int self;             /* 1 when the caller acts on his own row */
  const char *old_priv; /* the row's letter now ("" for a new row) */
  const char *new_priv; /* the letter asked; null when none is given */
  int sets_usersid;     /* 1 when the change gives USERSID a new value */
} UserChange;

/* The caller's level for UserChange (rpxpriv: 2 A, 1 O, else 0). */
int user_caller_level(void);

/* The privilege rules of a user change, in this order: another user's row
   needs A or O; a privilege letter needs A or O; nobody changes his own
   letter; only A grants A, acts on a row that holds A and sets USERSID;
   an administrator or operator never deletes himself.  0; 18 with *item
   the item that asks for more ("UID", "PRIV", "USERSID"); 21 the own
   letter; 22 the own row deleted. */
ZYN_NODISCARD int user_change_rule(const UserChange *change, const char **item);

/* Makes the directories of a user named name (NAMEUSR); directories that
   exist already count as made.  0 or the code of zynutl_user_dirs. */
ZYN_NODISCARD int user_make_dirs(const char *name);

#ifdef __cplusplus
}
#endif
#endif
