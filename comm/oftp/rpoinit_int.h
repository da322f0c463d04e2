// Small helpers that the initiator actions and the responder indications
// share: the numeric and text fields of received commands (already checked
// by their checkers), the role letters, and one send that expects an answer.
#ifndef ZYN_COMM_OFTP_RPOINIT_INT_H
#define ZYN_COMM_OFTP_RPOINIT_INT_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "comm/oftp/rpobuf.h"
#include "comm/oftp/rpoinit.h"
#include "core/base/rpxdt.h"

namespace zyn::oftp::act {

// n decimal digits at p.
inline int64_t digits(const char *p, int n) {
  int64_t v = 0;
  for (int i = 0; i < n; ++i) v = v * 10 + (p[i] - '0');
  return v;
}
inline int32_t number(const char *p, int n) { return static_cast<int32_t>(digits(p, n)); }

// A blank-padded field of n bytes without its trailing blanks (it ends at a
// NUL too).
inline std::string trimmed(const char *p, size_t n) {
  size_t len = 0;
  while (len < n && p[len] != '\0') ++len;
  while (len > 0 && p[len - 1] == ' ') --len;
  return std::string(p, len);
}

// The own SSIDSR letter for the partner's: 'R' gives 'S', 'S' gives 'R'.
inline char own_role_of(char partner_role) { return partner_role == 'R' ? 'S' : (partner_role == 'S' ? 'R' : 'B'); }

// A yes of the parameters: 'J', 'Y' in either case.
inline bool yes_letter(char c) { return c == 'J' || c == 'Y' || c == 'j' || c == 'y'; }

// One command to the session's line target, after which the partner speaks.
inline int send(const char *cmd, int32_t len, const char *text) {
  return ConvertAndSend(rpo_session()->line_target, cmd, len, 1, text);
}

// The current date-time text of the system ("" when it cannot be had).
inline std::string now_text() {
  char now[RPXDT_DATELEN] = "";
  if (rpxdt(DT_NOW, now) != RPXDT_OK) now[0] = '\0';
  return now;
}

// The texts of the current file for the messages of its end.
struct FileTexts {
  char file[RPO_VDS_SIZE + 20] = "";
  char originator[RPO_SID_SIZE] = "";
  char destination[RPO_SID_SIZE] = "";
  void set(const char *vds, const OdtAvail *odt, const char *orig, const char *dest) {
    rpoFileText(file, sizeof file, vds, odt);
    std::snprintf(originator, sizeof originator, "%s", orig);
    std::snprintf(destination, sizeof destination, "%s", dest);
  }
};

}  // namespace zyn::oftp::act

#endif
