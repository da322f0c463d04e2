// The OFTP session automaton.  rpoauto_table (rpoauto_table.cpp) is read
// once into lists indexed by state and event; each lookup walks the one
// list of the current state and the event for the row with exactly the
// given result.  A row goes in front of its list, so of two rows with the
// same key the later one wins, as the table is meant to be read.
// Invariants:
//   1. The state is always 1..RPO_STATE_SLOTS-1; a missing row, or a row
//      whose key lies outside the lists, sets it to 1.
//   2. The lists hold pointers into the static table only; loading twice
//      changes nothing.
#include "comm/oftp/rpoauto.h"

#include <array>
#include <vector>

#include "comm/oftp/rpobuf.h"
#include "comm/oftp/rpoevent.h"
#include "core/base/lpdiag.h"

namespace {

struct Automaton {
  std::array<std::array<std::vector<const RPOAUTO_ROW *>, RPO_EVENT_SLOTS>, RPO_STATE_SLOTS> lists;
  bool loaded = false;
  int32_t state = 1;
};

Automaton &automaton() {
  static Automaton a;
  return a;
}

bool in_lists(int32_t state, int32_t event) {
  return state > 0 && state < RPO_STATE_SLOTS && event > 0 && event < RPO_EVENT_SLOTS;
}

const char *direction_text() {
  return rpo_session()->direction == RPO_DIRECTION_SENDER ? "send" : "recv";
}

}  // namespace

extern "C" {

void rpoautoLoad(void) {
  Automaton &a = automaton();
  if (a.loaded) return;
  for (const RPOAUTO_ROW *row = rpoauto_table; row->event != 0; ++row) {
    if (!in_lists(row->state, row->event)) continue;  // never in the static table
    auto &list = a.lists[static_cast<size_t>(row->state)][static_cast<size_t>(row->event)];
    list.insert(list.begin(), row);
  }
  a.loaded = true;
}

int32_t rpoauto(int32_t event, int32_t result) {
  rpoautoLoad();
  Automaton &a = automaton();
  const RPO_SESSION *s = rpo_session();
  if (in_lists(a.state, event)) {
    for (const RPOAUTO_ROW *row : a.lists[static_cast<size_t>(a.state)][static_cast<size_t>(event)]) {
      if (row->result != result) continue;
      LPDIAG("ZYNCOM", "o", 15, "rpoauto: SID %s dir %s state <%d> event <%d> retc <%ld>", s->partner_sid,
             direction_text(), a.state, event, static_cast<long>(result));
      a.state = row->next;
      return row->action;
    }
  }
  LPDIAG("ZYNCOM", "o", 2, "rpoauto: Error in state table---Disconnect");
  LPDIAG("ZYNCOM", "o", 1, "rpoauto: SID %s dir %s state <%d> event <%d> retc <%ld>", s->partner_sid,
         direction_text(), a.state, event, static_cast<long>(result));
  a.state = 1;
  return RPOAUTO_NO_ROW;
}

int32_t rpoautoGetState(void) { return automaton().state; }

void rpoautoSetState(int32_t state) { automaton().state = (state > 0 && state < RPO_STATE_SLOTS) ? state : 1; }

}  // extern "C"
