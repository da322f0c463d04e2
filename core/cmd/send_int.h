// What the modules of the SEND command share (private to core/cmd): the
// send-entry description that the entry checks collect, the recipient
// descriptors, and the phases each module provides.  One command at a time
// per process.
#ifndef ZYN_CORE_CMD_SEND_INT_H
#define ZYN_CORE_CMD_SEND_INT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "core/base/cmdlang.h"
#include "core/base/msgcat.h"

namespace zyn::send {

// One recipient group of SEND /CREATE, checked.  The list runs in the reverse
// order of the groups (each new descriptor goes to the front); next links the
// descriptors in that order.
struct SENDRCPT {
  char UID[21];         // always a single blank
  char SID[17];         // destination station
  char OIDDEST[26];     // destination ODETTE id as given, or empty
  char VDSN[27];        // virtual file name, 1 to 26 characters, upper case
  char CODE[5];         // "A", "E" (CODEOUT), "X" none, "T" code table
  char CODETABLE[255];  // absolute name of the code-table file, or empty
  int16_t FLAGTSTAMP;   // always 0
  int16_t FLAGCOMP;
  int16_t FLAGCRYP;
  SENDRCPT *next;
};

// The send-entry description of one SEND /CREATE.
struct SendEntry {
  int16_t useusersid = 0;
  std::string usersid;        // USERSID of the current user's row
  int16_t origflag = 0;       // SIDORIG or OIDORIG given
  std::string origsid;
  int16_t masked = 0;         // originator is another type-R station
  char vftyp = 'V';           // file type D S T U V X
  std::string dsn;            // absolute local file name
  int64_t size = 0;           // bytes
  int32_t size_kb = 1;        // bytes / 1024 + 1 (low 32 bits)
  char schedule[20] = "";     // date text
  char status[3] = "qn";      // initial status "qn" or "hn"
  char heldby[2] = " ";
  std::string heldbywhom;
  char dthold[20] = "";
  char freedby[2] = " ";
  std::string account;
  std::string codein = "A";
  int16_t serial = 0;
  std::string label;
  char disp = 'K';
  char recfm = 'U';
  int32_t maxrecl = 0;
  int16_t priority = 0;
  int16_t forced_cryp = 0;    // a partner's SECURITY "FORCED" set FLAGCRYP
  std::vector<SENDRCPT> rcpts;  // in list order (reverse of the groups)
};

// A keyword's value in a keyword table, or null when it is not given.
const char *keyword(LPHT *table, const char *name);

// Copies text into a fixed field when it fits (NUL included): true, else
// false and the field is left as it was.
template <size_t N>
bool fits(char (&field)[N], const std::string &text) {
  if (text.size() >= N) return false;
  text.copy(field, text.size());
  field[text.size()] = '\0';
  return true;
}

// Yes/no values of the command language: 1 yes (J Y j y), 0 no (N n), -1
// anything else.
int yes_no(const char *value);

// A reply of group UTILS with count text arguments (at most 4, all texts;
// no closing 0).
int reply_msg(LPMSGTEXT *reply, const char *name, short count, ...);
// PARM_ERR (command word, keyword, value); returns 99.
int parm_err(LPMSGTEXT *reply, const char *cmd, const char *key, const char *value);

// Phase 2 (sendrcpt.cpp): every recipient group into e.rcpts; 0, or 99 after
// the refusal's reply.
int check_recipients(CMDITEMS *items, LPMSGTEXT *reply, SendEntry &e);

// Phase 3 (sendrows.cpp): the rows in one transaction, the reply, logs, redo
// lines, statistics and the wake-up.  0, or 99 after DB_ERROR.
int write_rows(CMDITEMS *items, LPMSGTEXT *reply, SendEntry &e);

// Options D, H, I, L and R (sendchg.cpp).
int change_entry(CMDITEMS *items, LPMSGTEXT *reply, char letter);
// Moves the priority of command t by 5: 'I' more urgent (not below 1), 'L'
// less (not above 100).  The read's or the rewrite's result (sendchg.cpp;
// RECV and EERP use it too).
int change_priority(int32_t t, char letter);

}  // namespace zyn::send

#endif
