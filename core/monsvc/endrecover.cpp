// The pass over half-done command ends.  A child's end marks it and counts
// it against its parent in one transaction; the parent's own end is an
// internal command of the monitor, which a killed monitor loses.  What is
// left then shows in the tables: a parent in "pn" whose count is complete,
// a delivery that was made and waits for its end, or a send job that waits
// although its end-to-end response has ended.
// The pass starts those ends again; the monitor runs it at its start and
// after an end that failed half-way.
//
// Uses: the table modules SE, IE, SK, KT and EC, the direct end (rpmecp),
// the monitor log (peers.h).
#include "core/monsvc/endrecover.h"

#include <cstdio>
#include <cstring>

#include "core/base/lpdiag.h"
#include "core/monsvc/cmdend_int.h"
#include "core/monsvc/endcmd.h"
#include "core/monsvc/peers.h"
#include "core/tables/ie.h"
#include "core/tables/kt.h"
#include "core/tables/okecbb.h"
#include "core/tables/se.h"
#include "core/tables/sk.h"
#include "core/tables/tabfw.h"

namespace {

constexpr const char *kWord = "RPMEC";

bool g_due = false;

using zyn::tabfw::not_found;

// A list read into its head, the records behind it freed with the head.
template <class Elem>
struct Rows {
  Elem head{};
  bool filled = false;
  Rows() = default;
  Rows(const Rows &) = delete;
  Rows &operator=(const Rows &) = delete;
  ~Rows() {
    if (filled) (void)zyn::tabfw::free_list(&head);  // 0
  }
  // 0 (also for none), or the read's code.
  template <class Read>
  int read(Read fn) {
    const int rc = fn(&head);
    filled = rc == 0;
    return not_found(rc) ? 0 : rc;
  }
};

// The command's status into status (3 bytes); false when it has no row.
bool status_of(int32_t cn, char (&status)[3]) {
  KTelem kt{};
  if (getKTStatusByCn(cn, &kt) != 0) return false;
  std::memcpy(status, kt.STATUS, sizeof status);
  status[2] = '\0';
  return true;
}

bool end_requested(int32_t cn) {
  ECelem ec{};
  return getECelemByCncmd(cn, &ec) == 0;
}

// A parent in "pn" with its count complete and no end request waiting.
bool parent_due(int32_t cn, int32_t acked, int32_t total) {
  if (acked <= 0 || acked < total) return false;
  char status[3] = "";
  return status_of(cn, status) && std::strcmp(status, "pn") == 0 && !end_requested(cn);
}

// Starts the end; true when it was started.
bool finish(const char *type, int32_t cn, const char *request) {
  const int rc = rpmecp(cn, request, " ", " ");
  if (rc != 0) {
    LPDIAG(kWord, "e", 1, "rpm_finish_ends: end of %s %d not started (%d)", type, cn, rc);
    return false;
  }
  char text[96];
  std::snprintf(text, sizeof text, "End of %s %d after an interrupted end of its children", type, static_cast<int>(cn));
  (void)zyn::mo::peers().log("REPORT", 1, text, 0);
  return true;
}

// A send job that waits for its response ("p", "y" or "h" with either
// mode letter).
bool waiting(const char (&status)[3]) {
  return (status[0] == 'p' || status[0] == 'y' || status[0] == 'h') && (status[1] == 'n' || status[1] == 't');
}

}  // namespace

extern "C" {

int rpm_finish_ends(void) {
  g_due = false;
  Rows<SEelem> se;
  Rows<IEelem> ie;
  Rows<SKelem> sk;
  int rc = se.read(getSEelemList);
  if (rc == 0) rc = ie.read(getIEelemList);
  if (rc == 0) rc = sk.read(getSKelemList);
  if (rc != 0) {
    LPDIAG(kWord, "e", 1, "rpm_finish_ends: a list cannot be read (%d)", rc);
    g_due = true;
    return -1;
  }
  int started = 0;
  if (se.filled) {
    for (const SEelem *e = &se.head; e != nullptr; e = e->next)
      if (parent_due(e->CN, e->CNTACKN, e->CNTSK) && finish("SE", e->CN, "e")) ++started;
  }
  if (ie.filled) {
    for (const IEelem *e = &ie.head; e != nullptr; e = e->next) {
      if (!parent_due(e->CN, e->CNTACKN, e->CNTIZANDSE)) continue;
      // A deleted forwarding send entry deletes the incoming file it counts
      // against, as its own end would have.
      bool deleted = false;
      for (const SEelem *f = se.filled ? &se.head : nullptr; f != nullptr && !deleted; f = f->next) {
        char status[3] = "";
        deleted = f->CNIE == e->CN && status_of(f->CN, status) && status[0] == 'd';
      }
      if (finish("IE", e->CN, deleted ? "d" : "e")) ++started;
    }
  }
  // Deliveries that were made and wait for their end ("p"), without an
  // end request of another process.
  for (const char *pending : {"pn", "pt"}) {
    KTelem head{};
    if (getKTCnPrListByStatus(pending, &head) != 0) continue;
    for (const KTelem *k = &head; k != nullptr; k = k->next)
      if (std::strcmp(k->CMDTYPE, "IZ") == 0 && !end_requested(k->CN) && finish("IZ", k->CN, "e")) ++started;
    (void)freeKTlist(&head);  // 0
  }
  if (sk.filled) {
    for (const SKelem *e = &sk.head; e != nullptr; e = e->next) {
      if (e->CNQE == 0) continue;
      char job[3] = "", response[3] = "";
      if (!status_of(e->CN, job) || !waiting(job) || end_requested(e->CN)) continue;
      if (status_of(e->CNQE, response) && !zyn::monsvc::has_ended(response)) continue;  // still to run
      if (finish("SK", e->CN, "e")) ++started;
    }
  }
  return started;
}

void rpm_ends_unfinished(void) { g_due = true; }

int rpm_finish_ends_due(void) { return g_due ? rpm_finish_ends() : 0; }

}  // extern "C"
