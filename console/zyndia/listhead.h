// What the dialog's in-memory send and receive lists share: the texts of
// their heads, the sort switch, the time stamp and local station of a head,
// and the relinking of a list's elements in vector order.  Header only.
#ifndef ZYN_CONSOLE_ZYNDIA_LISTHEAD_H
#define ZYN_CONSOLE_ZYNDIA_LISTHEAD_H

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "core/base/lpenv.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"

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

}  // namespace zyn::dia

#endif
