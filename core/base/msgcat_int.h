// Private records of the message catalogue, shared by the catalogue reader
// (msgcat_parse.cpp) and the formatter (msgcat.cpp).  One thread at a time.
#ifndef ZYN_CORE_BASE_MSGCAT_INT_H
#define ZYN_CORE_BASE_MSGCAT_INT_H

#include <stdint.h>
#include <stdio.h>

#include "core/base/lpht.h"

// Kinds of message entries.
enum : int16_t {
  MSGE_TEXT = 1,    // characters
  MSGE_VAR = 2,     // the value of a parameter
  MSGE_SWITCH = 3,  // selector list and cases
  MSGE_CASE = 4,    // one case: its entry list; cases are chained by next
  MSGE_INCL = 5,    // group and message name (\INCL, \SYS); not expanded
};

// One declared parameter: type letter, the formatted value of the current
// call (valid during that call), the name as declared.
struct MSGPARM {
  int16_t type;
  char *p_value;
  char name[];
};

// One message entry.  Which fields count depends on kind.
struct MSGENTRY {
  int16_t kind;
  MSGENTRY *next;
  int16_t len;        // MSGE_TEXT: number of characters in text
  char *text;         // MSGE_TEXT: the characters; MSGE_INCL: the group name
  char *msg;          // MSGE_INCL: the message name
  MSGPARM *parm;      // MSGE_VAR: the parameter (set when the message is stored)
  int16_t parm_index; // MSGE_VAR: position of the parameter in the declarations
  MSGENTRY *list;     // MSGE_SWITCH: the selector list; MSGE_CASE: the case's entries
  MSGENTRY *cases;    // MSGE_SWITCH: the first case
};

// A stored message: its parameter list (LPST of MSGPARM copies), its first
// entry, class letter and NUL, header flag (1 with the LOGFORMAT header).
struct MSGROOT {
  LPST *p_parm_list;
  MSGENTRY *p_me;
  char msgclass[2];
  int16_t header;
};

// Reads the whole catalogue fp into msg_table (key: message name cut to 30
// characters, data: MSGROOT).  Stops at the first error; the messages
// stored before it stay.  0 or an lpmsg code (3, 4, 8, 11, 99).
int msgcat_read_catalogue(FILE *fp, LPHT *msg_table);

// Frees a stored message's parameter list and entry tree.
void msgcat_free_message(MSGROOT *root);

#endif
