/* Message catalogue: named, typed message templates read from one catalogue
   file per language and group (rm<L><GROUP5>.msg in SYSTEM), formatted with
   the log header that LOGFORMAT selects, the process's log context KONTEXT,
   and the system-message output.  Process-wide state, one thread at a time;
   not re-entrant. */
#ifndef ZYN_CORE_BASE_MSGCAT_H
#define ZYN_CORE_BASE_MSGCAT_H

#include <stdarg.h>
#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Modes of lpmsg. */
#define LPMSG_ALLOC 0       /* format into a newly allocated record */
#define LPMSG_FILL 1        /* format into the caller's record */
#define LPMSG_LIST 16       /* print every message of the group */
#define LPMSG_LIST_ALL 17   /* print every message of every loaded group */
#define LPMSG_UNLOAD 256    /* unload the group */
#define LPMSG_UNLOAD_ALL 257 /* unload every group and the group table */
/* Added to LPMSG_ALLOC or LPMSG_FILL: the message is a log line, and its
   text and character arguments are written with their control characters
   escaped ("\n", "\x01" ..., zyn::base::log_escaped of core/base/logfile.h),
   so that a value from outside (a partner's file name or ODETTE id) can
   neither end the line nor forge another.  The catalogue's own texts stay
   as they are. */
#define LPMSG_LOG_LINE 32

/* Codes of lpmsg. */
#define LPMSG_RC_OK 0
#define LPMSG_RC_NOT_FOUND 2  /* message not in its group's catalogue */
#define LPMSG_RC_SYNTAX 3     /* syntax error in the catalogue (also a token over 510 characters) */
#define LPMSG_RC_SEVERE 4     /* no memory, a table or list that cannot be made, a duplicate message,
                                 the data-set name cannot be resolved, an argument over its limit */
#define LPMSG_RC_OPEN 5       /* catalogue file cannot be opened */
#define LPMSG_RC_CUT 6        /* text cut to the caller's capacity (the record is filled) */
#define LPMSG_RC_UNDECLARED 8 /* \VAR names an undeclared parameter */
#define LPMSG_RC_RESULT 9     /* no memory for the result record */
#define LPMSG_RC_MODE 10      /* unknown mode */
#define LPMSG_RC_INV_TYPE 11  /* parameter type letter outside C D F I J L P S X */
#define LPMSG_RC_ARGS 12      /* argument count mismatch, or a non-zero slot after the last argument */
#define LPMSG_RC_FAIL 99      /* name too long for the record, unknown entry kind, no memory while
                                 storing a message, null arguments */

/* Field sizes of the formatted message. */
#define LPMSG_NODE_LEN 140
#define LPMSG_NAME_LEN 30
#define LPMSG_GROUP_LEN 19
#define LPMSG_WORK_CAPACITY 2000 /* first capacity of the working record, and its growth step */

/* A formatted message.  The text holds capacity + 1 bytes and is always
   NUL-terminated; length is the number of characters produced (it may exceed
   capacity when the text was cut).  The text begins at byte 178. */
typedef struct LPMSGTEXT {
  char msgclass[2];                   /* class letter and NUL (" " for none) */
  char nodename[LPMSG_NODE_LEN + 1];  /* not filled in results */
  char msgname[LPMSG_NAME_LEN + 1];   /* not filled in results */
  int16_t capacity;
  int16_t length;
  char text[];
} LPMSGTEXT;

/* The process's log context: it fills the header of every message and its
   LT row.  PROCESSNR stays 0 until the process declares itself. */
typedef struct KONTEXT {
  char PROCESSTYP[8];  /* process letter (text of up to 7 characters) */
  char KONTEXTTYP[2];  /* context letter and NUL */
  char KONTEXTSID[18]; /* partner station id (17 characters and NUL) */
  int32_t KONTEXTID;   /* job number or process id */
  int32_t PROCESSNR;   /* process number */
} KONTEXT;

/* lpmsg (mode, result, language, group, name, nargs, args).
   Modes 0 and 1 format message name of group (language: its first letter)
   into *(LPMSGTEXT **)result (mode 0: a new record of capacity = length, to
   be released with free(); *result is set to null first) or into the
   caller's LPMSGTEXT (mode 1: capacity set by the caller, the record holds
   capacity + 1 text bytes).  The catalogue is loaded on the group's first
   use.  args points at the caller's argument list (va_start done by the
   caller): one argument per declared parameter in order, then a 0 (an int);
   C and I take an int, L an int32_t, X an unsigned int, J an int64_t, D and
   F a double, P a pointer, S a const char *.  nargs must equal the number of
   declarations; nargs 0 formats every parameter as ?NAME? and reads nothing
   (args may then be null).
   Modes 16 and 17 print the messages of the group (of every loaded group);
   256 and 257 unload.  LPMSG_LOG_LINE may be added to modes 0 and 1.  Codes
   above. */
ZYN_NODISCARD int lpmsg(short mode, void *result, const char *language, const char *group, const char *name, short nargs,
          va_list *args);

/* Writes the LT rows held back, and frees them.  0, or the first non-zero
   result of the row writer. */
ZYN_NODISCARD int lpmsg_flush_lt(void);
/* Switches the holding of LT rows on (1) or off (0); off at start.  While on,
   rows are kept in memory until lpmsg_flush_lt (or the next row written with
   the holding off). */
void lpmsg_hold_lt(int on);

/* Formats message name of group SYS in LANGUAGE (capacity 400) and writes the
   program title, the date and time and the text on standard error.  The
   arguments follow nargs as for lpmsg, then a 0.  Returns 99. */
int lpsmsn(const char *name, short nargs, ...);
/* Once per process: message name of group SYS without arguments becomes the
   program title ("unknown main pgm" until then).  0. */
int lpsmsn_set_program(const char *name);

/* Setters of the log context; each initialises it first when needed
   (KONTEXTTYP and PROCESSTYP "?", everything else zero).  0, or 99 for a
   null text or one longer than its field (the context is then unchanged). */
ZYN_NODISCARD int rpxkontext_set_typ(const char *letter);
ZYN_NODISCARD int rpxkontext_set_process(const char *letter, int32_t number);
ZYN_NODISCARD int rpxkontext_set_sid(const char *sid);
int rpxkontext_set_id(int32_t id);
int rpxkontext_reset_typ(void);    /* KONTEXTTYP back to "?" */
int rpxkontext_unknown_sid(void);  /* KONTEXTSID "UNKNOWN" */
int rpxkontext_init(void);         /* initialise only */
ZYN_NODISCARD int rpxkontext_get(KONTEXT *out);  /* a copy of the whole context; 99 for null */

/* An LT row as the catalogue fills it; the module of table LT stores it. */
typedef struct LPMSGLTROW {
  int32_t MSGID;            /* drawn just before the row is written */
  char DTCREATED[20];       /* "YYYY/MM/DD HH:MM:SS" */
  char MSGCLASS[2];
  char MSGNAME[LPMSG_NAME_LEN + 1];
  char MSGTEXT[2001];       /* the text without the header, at most 2000 characters */
  char NODENAME[LPMSG_NODE_LEN + 1];
  char PROCESSTYP[8];
  int32_t PROCESSID;        /* the operating system's process id */
  char KONTEXTTYP[2];
  int32_t KONTEXTID;
  char KONTEXTSID[18];
} LPMSGLTROW;

/* The LT writer, installed by zyn_core_start (the table layer's LT module,
   lmlt_install_lt_writer): draws a new command number (rpddcn; 0 or its
   code), and inserts one row (0 or its code). */
typedef int (*lpmsg_number_fn)(int32_t *number);
typedef int (*lpmsg_lt_insert_fn)(const LPMSGLTROW *row);
/* Until both are installed (or after nulls), LT rows cannot be written: they
   are dropped with a trace line. */
void lpmsg_set_lt_writer(lpmsg_number_fn number, lpmsg_lt_insert_fn insert);

/* A source of the node name a program may install (ZYNNODENAME or the host
   name).  Until then the catalogue asks the environment for ZYNNODENAME and
   falls back to the host name. */
typedef const char *(*lpmsg_nodename_fn)(void);
void lpmsg_set_nodename_source(lpmsg_nodename_fn fn);

#ifdef __cplusplus
}

#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/base/lpenv.h"

namespace zyn::msg {

// A message record made by LPMSG_ALLOC, freed when it goes.
struct Free {
  void operator()(LPMSGTEXT *m) const { std::free(m); }
};
using Text = std::unique_ptr<LPMSGTEXT, Free>;

// lpmsg(LPMSG_ALLOC, ...) into *out (null when nothing was made); lpmsg's
// code.
ZYN_NODISCARD inline int alloc(Text *out, const char *language, const char *group, const char *name, int nargs,
                               va_list *args) {
  LPMSGTEXT *raw = nullptr;
  const int rc = lpmsg(LPMSG_ALLOC, &raw, language, group, name, static_cast<short>(nargs), args);
  out->reset(raw);
  return rc;
}

// alloc for a log line: text and character arguments escaped
// (LPMSG_LOG_LINE).
ZYN_NODISCARD inline int alloc_log_line(Text *out, const char *language, const char *group, const char *name,
                                        int nargs, va_list *args) {
  LPMSGTEXT *raw = nullptr;
  const int rc =
      lpmsg(LPMSG_ALLOC | LPMSG_LOG_LINE, &raw, language, group, name, static_cast<short>(nargs), args);
  out->reset(raw);
  return rc;
}

// The message language of the environment (LANGUAGE) into out; false, with
// fallback in out, when it is not set or empty.
template <size_t N>
bool language(char (&out)[N], const char *fallback) {
  static_assert(N >= LPENV_VALUE_SIZE, "room for an environment value");
  if (lpenv(LPENV_GETENV, "LANGUAGE", out) == 0 && out[0] != '\0') return true;
  std::strcpy(out, fallback);
  return false;
}

}  // namespace zyn::msg
#endif
#endif
