/* The monitor's internal command stack: a growable stack of short strings
   (lp_strstack), the entry layer that joins a handler name and its parameter
   text (rpxcmd), and the monitor's own stack with priorities (rpmcmd).  Last
   in, first out.  Process-wide state (the monitor's stack), one thread at a
   time; a stack handle is never shared between processes. */
#ifndef ZYN_CORE_MONSVC_CMDSTACK_H
#define ZYN_CORE_MONSVC_CMDSTACK_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Operations (one character each). */
#define LPSTR_PUSH '['    /* 91 */
#define LPSTR_POP '\\'    /* 92 */
#define LPSTR_READ ']'    /* 93 */
#define LPSTR_OP94 '^'    /* not provided */
#define LPSTR_OP95 '_'    /* not provided */
#define LPSTR_RELEASE '`' /* 96 */

/* The operations of rpmcmd by their short names. */
#ifndef PUSH
#define PUSH LPSTR_PUSH
#endif
#ifndef POP
#define POP LPSTR_POP
#endif
#ifndef READ
#define READ LPSTR_READ
#endif

/* Sizes: an entry buffer (119 characters and the NUL), a handler name as
   rpxcmd hands it out (11 characters and the NUL), the parameter text as
   rpxcmd hands it out (99 characters and the NUL; with rpmcmd the first 3
   are the priority, so at most 96 remain). */
#define LPSTR_ENTRY_SIZE 120
#define LPSTR_ENTRY_MAX 119
#define RPXCMD_NAME_SIZE 12
#define RPXCMD_NAME_MAX 11
#define RPXCMD_PARAMS_SIZE 100
#define RPXCMD_PARAMS_MAX 99
#define RPMCMD_PARAMS_MAX 96

/* A stack holds at most this many entries (the 16-bit counters). */
#define LPSTR_MAX_ENTRIES 16384

/* Results. */
#define LPSTR_OK 0
#define LPSTR_LAST 4        /* the entry returned was the only one */
#define LPSTR_EMPTY 8       /* nothing on the stack; text untouched */
#define LPSTR_NOMEM 16      /* lp_strstack: memory ran out (the stack is as it was) */
#define LPSTR_NOT_OP 20     /* lp_strstack: not an operation */
#define RPXCMD_NOT_OP 16    /* rpxcmd: not an operation */
#define RPXCMD_FAIL 99      /* rpxcmd: memory, an operation not provided */
#define RPMCMD_BAD_ENTRY 24 /* rpmcmd: the entry's priority is not 1 to 100 */

/* The object behind a stack handle.  The stack owns every entry buffer;
   only the release operation frees them, with the stack, and sets the
   handle back to null. */
typedef struct LPSTRSTACK {
  int16_t capacity;   /* slots of the slot array: 2 at first, doubled when full */
  int16_t top;        /* index of the newest entry, -1 when empty */
  int16_t last_alloc; /* highest slot that holds an entry buffer, -1 when none */
  char **slots;       /* one LPSTR_ENTRY_SIZE buffer per allocated slot */
} LPSTRSTACK;

/* lp_strstack (op, text, handle).  A null *handle gets a new stack first
   (16 when that fails).
     '['  push a copy of text (cut to 119 characters): 0, 16 no memory (the
          stack is as it was, also beyond LPSTR_MAX_ENTRIES entries);
     '\'  pop the newest entry into text (LPSTR_ENTRY_SIZE bytes): 0, 4 it
          was the only one, 8 empty (text untouched);
     ']'  read it without removing it: 0, 4, 8 likewise;
     '`'  release: frees everything, *handle becomes null; 0;
     '^' '_'  99 (not provided); any other op 20.
   A null text pushes the empty text and makes pop and read copy nothing. */
ZYN_NODISCARD int lp_strstack(int op, char *text, LPSTRSTACK **handle);

/* rpxcmd (op, name, params, handle): entries of a name, one blank and a
   parameter text.
     '['  pushes name, a blank and params cut to 119 minus the length of
          name characters (a null name or params counts as empty);
     '\' ']'  pop or read; when the result is below 8, name (12 bytes, may
          be null) gets the text up to the first blank, cut to 11
          characters, and params (100 bytes, may be null) the text behind
          that blank, cut to 99 characters;
     '^' '_'  99; '`' releases the stack; an op outside 91 to 96: 16.
   Results of lp_strstack 0, 4, 8, 12 and 99 are passed on, 20 becomes 16,
   any other (16 no memory among them) 99. */
ZYN_NODISCARD int rpxcmd(int op, char *name, char *params, LPSTRSTACK **handle);

/* rpmcmd (op, name, priority, params) on the process's own stack.
     PUSH  name with the 3-character text of *priority (right-aligned,
           blank-padded) followed by at most 96 characters of params (null:
           none).  A priority outside 1 to 100 is reported as
           CONVERSION_FAILED ("rpmcmd", "rpxprs", code) and 100 is used.
     POP   the newest entry: name (12 bytes) its handler name, *priority the
           value of the first 3 parameter characters, params (100 bytes, may
           be null) the rest (at most 96 characters).
     READ  as POP, the entry stays.
     '`'   frees the stack.
   0 done; 4 the entry returned is the last one; 8 the stack is empty and
   nothing was returned (name, priority and params untouched).
   A failure is reported and returned, never ends the process: an entry
   whose first 3 parameter characters are not a priority 1 to 100 gives
   CONVERSION_FAILED ("rpmcmd", "rpxspr", code) and 24 (name and params are
   filled, *priority is untouched; with POP the entry is gone, with READ it
   stays until it is popped); a failure of the stack gives FUNCTION_FAILED
   ("rpmcmd", "rpxcmd", code) and that code (16 not an operation, 99 no
   memory or an operation not provided). */
ZYN_NODISCARD int rpmcmd(int op, char *name, int16_t *priority, char *params);

#ifdef __cplusplus
}
#endif
#endif
