// What the dialog's send and receive lists share: the texts of their heads,
// the sort switch, the time stamp and local station of a head, the time the
// days back reach, and the relinking of a list's elements in vector order.
// Header only.
#ifndef ZYN_CONSOLE_ZYNDIA_LISTHEAD_H
#define ZYN_CONSOLE_ZYNDIA_LISTHEAD_H

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "util/kox_dattim.h"

namespace zyn::dia {

// Copies text into a head's field, cut to the field.
template <size_t N>
void put(char (&out)[N], std::string_view text) {
  const size_t len = std::min(text.size(), N - 1);
  std::memcpy(out, text.data(), len);
  out[len] = '\0';
}

// ZYNDIA_SORT_CMDNR beginning with d or D: newest first.
inline bool sort_descending() {
  char v[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, "ZYNDIA_SORT_CMDNR", v) != 0) return false;
  return v[0] == 'd' || v[0] == 'D';
}

// The current time into now and the head's date and time.  0 or rpxdt's code.
template <class Head>
int stamp(Head *head, char *now) {
  if (const int rc = rpxdt(DT_NOW, now); rc != 0) return rc;
  char ymd[11] = "", hms[9] = "";
  if (const int rc = rpxdt(DT_SPLIT, ymd, hms, now); rc != 0) return rc;
  put(head->date, ymd);
  put(head->time, hms);
  return 0;
}

// The parameter LID into the head: 0, or fail when it cannot be read.
template <class Head>
int read_lid(Head *head, int fail) {
  char lid[LPENV_VALUE_SIZE] = "";
  if (rpdprm("get", "LID", lid) != 0) return fail;
  put(head->lid, lid);
  return 0;
}

// The time days back from now (a date text): now less the interval
// "0/0/<days> 00:00:00".  When the subtraction fails the line "<what>
// DT_SUB failed with <code> ( <now> <interval> )" goes to the trace of
// word and now counts.  0 when no time can be made of the result.
inline int32_t days_back(const char *now, const char *days, const char *word, const char *what) {
  char limit[RPXDT_DATELEN + 40] = "";
  std::snprintf(limit, sizeof limit, "%s", now);
  char interval[RPXDT_INTLEN] = "";
  std::snprintf(interval, sizeof interval, "0/0/%s 00:00:00", days);
  if (const int rc = rpxdt(DT_SUB, limit, interval); rc != 0) {
    LPDIAG(word, "l", 1, "%s DT_SUB failed with %d ( %s %s )", what, rc, now, interval);
    std::snprintf(limit, sizeof limit, "%s", now);
  }
  int32_t t = 0;
  return dattim2long(limit, &t) == 0 ? t : 0;
}

// Links the elements in the order of elems and sets the head's ends.
template <class Elem, class Head>
void relink(std::vector<std::unique_ptr<Elem>> &elems, Head &head) {
  Elem *prev = nullptr;
  for (auto &e : elems) {
    e->previous = prev;
    e->next = nullptr;
    if (prev != nullptr) prev->next = e.get();
    prev = e.get();
  }
  head.first = elems.empty() ? nullptr : elems.front().get();
  head.last = prev;
}

// Writes page `page` (from 0) of per_page lines, beginning at first and
// stepping with next (both already past the lines that are not shown),
// each through write(row from 1, element): 0, or fail at the first write
// that fails.  lines gets the rows written; count as well, or per_page + 1
// when a full page has a line after it.
template <class Elem, class Next, class Write>
int fill_page(long page, int per_page, const Elem *first, Next next, Write write, int16_t *lines, int16_t *count,
              int fail) {
  const Elem *e = first;
  for (long skip = page * per_page; skip > 0 && e != nullptr; --skip) e = next(e);
  int k = 0;
  for (; k < per_page && e != nullptr; ++k, e = next(e))
    if (write(k + 1, e) != 0) return fail;
  if (lines != nullptr) *lines = static_cast<int16_t>(k);
  if (count != nullptr) *count = static_cast<int16_t>(k == per_page && e != nullptr ? per_page + 1 : k);
  return 0;
}

}  // namespace zyn::dia

#endif
