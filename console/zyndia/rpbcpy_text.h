// What the dialog's copy, refresh and old-style list actions share: writing
// a value into a stream, date and time pairs, the state texts of a list
// line, catalogue texts into a field and the "incons.DB" line of a missing
// row.  Header only; the dialog's one thread.
#ifndef ZYN_CONSOLE_ZYNDIA_RPBCPY_TEXT_H
#define ZYN_CONSOLE_ZYNDIA_RPBCPY_TEXT_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/lpbmsg.h"
#include "console/lpbvs.h"
#include "console/zyndia/memlists.h"
#include "core/base/rpxdt.h"

namespace zyn::dia {

constexpr int kActionFail = 99;

// Value index of a stream; false when it cannot be written.
inline bool put_value(LPBVS *vs, int index, const char *text) {
  int16_t st = 0;
  return vs != nullptr && lpbpvs(&st, text != nullptr ? text : "", static_cast<int16_t>(index), vs) == 0;
}
inline bool put_value(LPBVS *vs, int index, const std::string &text) { return put_value(vs, index, text.c_str()); }
inline bool put_number(LPBVS *vs, int index, long long v) { return put_value(vs, index, std::to_string(v)); }

// Value index of a stream into out; false when it cannot be read.
inline bool get_value(LPBVS *vs, int index, std::string &out) {
  char v[LPBVS_BUFSIZE] = "";
  int16_t st = 0;
  if (vs == nullptr || lpbgvs(&st, vs, static_cast<int16_t>(index), v) != 0) return false;
  out = v;
  return true;
}
inline bool get_number(LPBVS *vs, int index, long &out) {
  std::string v;
  if (!get_value(vs, index, v)) return false;
  out = std::atol(v.c_str());
  return true;
}

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A date-time text as date (year/month/day) into field f and time into
// f + 1, only when it begins with a digit; true also when nothing is due.
inline bool put_date_time(LPBVS *vs, int f, const char *date) {
  if (date == nullptr || !is_digit(date[0])) return true;
  char ymd[11] = "", hms[9] = "";
  if (rpxdt(DT_SPLIT, ymd, hms, date) != 0) return true;  // a text that is no date shows nothing
  return put_value(vs, f, ymd) && put_value(vs, f + 1, hms);
}

// The current date and time into fields f and f + 1.
inline bool put_now(LPBVS *vs, int f) {
  char now[RPXDT_DATELEN] = "";
  if (rpxdt(DT_NOW, now) != 0) return false;
  return put_date_time(vs, f, now);
}

// Month/day and hour:minute of a date-time text into fields f and f + 1.
inline bool put_short_date(LPBVS *vs, int f, const char *date) {
  char mmdd[6] = "", hhmm[6] = "";
  if (rpxdt(DT_SPLIT_SHORT, mmdd, hhmm, date) != 0) return true;
  return put_value(vs, f, mmdd) && put_value(vs, f + 1, hhmm);
}

// The state index of a status letter; a blank stands for no transfer.
inline int32_t state_of(const char *status) { return ddt1_state_index(status); }
constexpr int32_t kNoTransfer = 13;  // the blank of the state letters

// A catalogue message of UDIF formatted into the list-message buffer and
// stored as field f.  The arguments are those of lpbmsg after the count.
template <class... A>
bool put_message(LPBVS *vs, int f, const char *name, A... args) {
  LPMSGTEXT *m = lpbmsg_list_buffer();
  if (m == nullptr) return false;
  const int rc = lpbmsg(m, "UDIF", name, static_cast<short>(sizeof...(A)), args..., 0);
  return put_value(vs, f, rc == 0 || rc == LPMSG_RC_CUT ? m->text : "");
}

// The status column of a list line.
inline bool put_states(LPBVS *vs, int f, int32_t first, int32_t second, int32_t third) {
  return put_message(vs, f, "SSTATUS", first, second, third);
}

// The line of a row that a row of another table names but that is missing,
// into the message buffer.
inline void inconsistent(const char *table, const char *owner, long cn) {
  LPMSGTEXT *m = lpbmsg_buffer();
  if (m == nullptr) return;
  const int n = std::snprintf(m->text, static_cast<size_t>(m->capacity),
                              "S: incons.DB: entry in %s belonging to %s(%ld) doesn't exist\n", table, owner, cn);
  m->length = static_cast<int16_t>(n < m->capacity ? n : m->capacity - 1);
}

// A catalogue message of UDIF without arguments into the message buffer.
inline void tell(const char *name) {
  if (LPMSGTEXT *m = lpbmsg_buffer(); m != nullptr) (void)lpbmsg(m, "UDIF", name, 0, 0);
}

}  // namespace zyn::dia

#endif
