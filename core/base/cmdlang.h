/* The command language's scanner, parser and command tables: one interpreter
   for user commands, operator commands, the environment file and the lines of
   definition and dump files.  One parser per process, used from one thread at
   a time; a handler may run a nested rpxcie. */
#ifndef ZYN_CORE_BASE_CMDLANG_H
#define ZYN_CORE_BASE_CMDLANG_H

#include <stddef.h>
#include <stdint.h>

#include "core/base/lpht.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results of parsing (rpxcid and rpxcie). */
#define CI_OK 0         /* accepted */
#define CI_SYNTAX 1     /* syntax error, a line given to rpxcid or a definition
                           given to rpxcie, a token over CI_MAX_TOKEN */
#define CI_UNKNOWN 2    /* the command name is not in the table */
#define CI_BADKEY 3     /* a keyword the command does not define */
#define CI_TWICE 4      /* a keyword given twice in one keyword table */
#define CI_TOOMANY 5    /* more positional parameters than the maximum */
#define CI_TOOFEW 6     /* fewer positional parameters than the minimum */
#define CI_EMPTY 7      /* the text holds no token */
#define CI_NOMEM 99     /* no memory */

/* Longest token (in characters of the text) the scanner accepts. */
#define CI_MAX_TOKEN 511

struct CMDITEMS;

/* Handler of a command: the parsed items and the caller's reply buffer. */
typedef int32_t (*CMDHANDLER)(struct CMDITEMS *items, void *reply);

/* Definition of one command, the data of its entry in the command table.
   Both keyword sets are one-bucket tables of keyword names without data. */
typedef struct CMDDEF {
  CMDHANDLER handler;   /* may be null: the line is only checked */
  LPHT *p_keywords;     /* non-repeatable keywords */
  LPHT *p_rkeywords;    /* repeatable keywords (inside parentheses) */
  int16_t i_min_pos;    /* minimum count of positional parameters */
  int16_t i_max_pos;    /* maximum count of positional parameters */
} CMDDEF;

/* One parenthesised group of a command line, in the order of the line. */
typedef struct CMDGROUP {
  struct CMDGROUP *p_next;
  LPHT *p_keytab;       /* 10 buckets: keyword -> NUL-terminated value */
} CMDGROUP;

/* The parsed command line handed to a handler.  Everything it points at
   lives only until the handler returns; a handler copies what it keeps. */
typedef struct CMDITEMS {
  char *cmdname;        /* command name, upper case */
  LPHT *p_keytab;       /* 10 buckets: keyword -> NUL-terminated value */
  CMDGROUP *p_groups;   /* first repeatable group, or null */
  int16_t i_npos;       /* count of positional parameters */
  char **pos;           /* positional texts, room for the maximum count */
} CMDITEMS;

/* Defines a command in the table *table from a definition text
   "NAME:min-max KEY1 KEY2 (RKEY1 RKEY2) ..." with its handler.  A null *table
   is created first (one bucket) with the built-in command HELP ("HELP:0-1").
   0 defined (also when the name was defined before: the first definition
   stays), 1 not a definition, 7 no token, 99 no memory or the table or HELP
   could not be made. */
ZYN_NODISCARD int rpxcid(LPHT **table, const char *definition, CMDHANDLER handler);

/* Scans and parses one command line against *table and calls the command's
   handler with the items and reply (passed through, may be null).  The parse
   result (1 to 6, 99) when the line is wrong, else the handler's result; 7
   from either becomes 0. */
ZYN_NODISCARD int rpxcie(LPHT **table, const char *line, void *reply);

/* Sets the longest token the scanner accepts (0: CI_MAX_TOKEN) and returns
   the limit before.  The dump load raises it for the long text columns of
   dump lines and sets the old limit back when it ends. */
size_t rpxci_set_token_limit(size_t limit);

/* Destroys every definition of *table and the table, sets *table to null. 0. */
int rpxci_free_table(LPHT **table);

/* The event log through which HELP reports (group, message name, argument
   count, the arguments as texts, then a 0).  zyn_core_start installs the
   event log rpxlog; without one (null) the messages go to the diagnostic
   trace. */
typedef int (*rpxci_log_fn)(const char *group, const char *name, int nargs, ...);
void rpxci_set_log(rpxci_log_fn fn);

#ifdef __cplusplus
}

#include <string>

/* A copy of text for traces, replies and reports in which the value of every
   keyword whose name holds a password (lpsecret_name) is "***".  The text is
   read by the scanner the parser uses, so what the parser would store as
   such a value is what is hidden, wherever the value stands (behind ')',
   ',' or a quote that is never closed, glued to a closing quote).  A text
   that cannot parse whatever the command table (a positional behind a
   keyword, an open group, a stray character, a token over the limit) keeps
   only what stands before the first password keyword and its '=', then
   "***"; in a part the scanner never reached, the first word holding a
   password's name counts.  Null gives "". */
std::string rpxci_masked(const char *text);

/* Where the parse of the last rpxcie's line stopped, for a reply that shows
   the user the place.  code is the parse result (0 when the line parsed,
   whatever its handler then returned; CI_EMPTY for a line without a
   token); offset is where the token at fault begins in the text (the
   text's length at its end) and token that token as written, cut to 40
   characters ("" at the end).  A keyword's value is never the token: a
   refused keyword=value blames the keyword, and every token behind a
   password keyword is given as "***".  open_group: the token is a '(' that
   the line never closes; after_keyword: the token is a positional parameter
   that stands behind a keyword. */
struct RpxciFault {
  int code = 0;
  size_t offset = 0;
  std::string token;
  bool open_group = false;
  bool after_keyword = false;
};
RpxciFault rpxci_last_fault();
#endif
#endif
