// Serialisation chain on command end.  A link row (SL) says that command
// CNAFTERWRD runs only after CNFIRST; the later command waits with HELDBY
// "S" and FLAGSERIAL set.  ec_del takes a deleted command out of its chain
// (a predecessor and a successor are bridged by a new pending link, a
// successor without predecessor is released); ec_end releases the
// successor of an ended command and then runs the end work of its type.
//
// Invariants:
//   1. The chain is changed inside one transaction bracket, so no other
//      process sees a half-relinked chain; the marker row (both numbers the
//      negative of this process's ZYNID) takes the SL lock before the first
//      read when a serialisation label is known.
//   2. The links of the ended or deleted command keep their own label when
//      they are marked "en" or "dn".
//
// Uses: the table modules KT, SL and SE, the transaction bracket, the
// process identity, the monitor log, and the end work of this folder.
#include "core/base/dbcodes.h"
#include "core/monsvc/serialend.h"

#include <cstring>
#include <string>

#include "core/base/lpdiag.h"
#include "core/db/txguard.h"
#include "core/monsvc/cmdend_int.h"
#include "core/monsvc/endwork.h"
#include "core/monsvc/peers.h"
#include "core/tables/identity.h"
#include "core/tables/kt.h"
#include "core/tables/se.h"
#include "core/tables/sl.h"
#include "core/tables/tabfw.h"

using namespace zyn::monsvc;

namespace {

constexpr const char *kWord = "RPMEC";

using zyn::tabfw::not_found;

// The label of the command's links: the one its predecessor link carries,
// else the send entry's own label.
std::string link_label(const SLelem *before) {
  if (before != nullptr && before->USRLABEL[0] != '\0') return before->USRLABEL;
  SLelem l{};
  if (getSLelemByCnafterwrd(Mcn_cmd, &l) == 0 && l.USRLABEL[0] != '\0') return l.USRLABEL;
  if (std::strcmp(Mkt_cmd, "SE") == 0) {
    SEelem se{};
    if (getSEelemByCn(Mcn_cmd, &se) == 0) return se.SEUSRLABEL;
  }
  return "";
}

// Marks (or with delete at once deletes) the links of the command on one
// side: CNFIRST (first true) or CNAFTERWRD.
void close_links(bool first, const char *status, const std::string &label) {
  int rc = 0;
  if (Mdelete_at_once != 0) {
    rc = first ? delSLelemByCnfirst(Mcn_cmd) : delSLelemByCnafterwrd(Mcn_cmd);
  } else {
    SLelem l{};
    l.CNFIRST = l.CNAFTERWRD = Mcn_cmd;
    put(l.DTDONE, Mdt_now);
    put(l.STATUS, status);
    put(l.USRLABEL, label.c_str());
    rc = first ? updSLelemByCnfirst(&l) : updSLelemByCnafterwrd(&l);
  }
  if (rc != 0 && !not_found(rc)) LPDIAG(kWord, "e", 1, "ec_%s: links of %d not closed (%d)", status, Mcn_cmd, rc);
}

// Inserts the marker row; true when one was inserted.
bool insert_marker() {
  SLelem m{};
  m.CNFIRST = m.CNAFTERWRD = -zynid_get();
  const int rc = insSLelem(&m);
  if (rc != 0) LPDIAG(kWord, "e", 1, "ec_del: marker row not inserted (%d)", rc);
  return rc == 0;
}

void delete_marker(bool inserted) {
  if (!inserted) return;
  const int rc = delSLelemByCnfirst(-zynid_get());
  if (rc != 0 && !not_found(rc)) LPDIAG(kWord, "e", 1, "ec_del: marker row not deleted (%d)", rc);
}

// Ends a bracketed step with a failure; the guard's end rolls the step back
// (a joined guard leaves that to the owner, hence the marker's own delete).
int fail(bool marker) {
  delete_marker(marker);
  return 99;
}

// The end of a bracketed step that went through.  A failed commit is traced;
// the step still counts as done.
void close_step(zyn::sql::TxGuard &tx) {
  if (const int rc = tx.commit(); rc != 0) LPDIAG(kWord, "e", 1, "ec_del/ec_end: commit returns %d", rc);
}

}  // namespace

extern "C" {

int ec_free(int32_t next, int32_t previous) {
  // The send entry's label before the command row: the tables' lock order
  // (core/tables/lockorder.h) has SE before KT.
  SEelem se{};
  (void)getSEelemByCn(next, &se);  // the label is only reported
  KTelem kt{};
  int rc = getKTelemByCn(next, &kt);
  if (rc != 0) {
    LPDIAG(kWord, "e", not_found(rc) ? 3 : 1, "ec_free: KT row of %d cannot be read (%d)", next, rc);
    return not_found(rc) ? 0 : 99;
  }
  if (std::strcmp(kt.HELDBY, "S") == 0) {
    KTelem f{};
    f.CN = next;
    f.FLAGSERIAL = 0;
    put(f.FREEDBY, "S");
    put(f.XIDFREED, "rpmec");
    put(f.DTFREE, Mdt_now);
    put(f.STATUS, "qn");
    if ((rc = updKT_free(&f)) != 0) {
      LPDIAG(kWord, "e", 1, "ec_free: %d not released (%d)", next, rc);
      return 99;
    }
    (void)zyn::mo::peers().log("CMD_FREED", 4, kt.CMDTYPE, next, se.SEUSRLABEL, previous, 0);
  } else {
    KTelem f{};
    f.CN = next;
    f.FLAGSERIAL = 0;
    if ((rc = updKTFlagser(&f)) != 0) {
      LPDIAG(kWord, "e", 1, "ec_free: FLAGSERIAL of %d not cleared (%d)", next, rc);
      return 99;
    }
    (void)zyn::mo::peers().log("CMD_S_FREED", 3, kt.CMDTYPE, next, kt.HELDBY, 0);
  }
  return 0;
}

int ec_del(void) {
  zyn::sql::TxGuard tx;
  const bool marker = !serial_label().empty() && insert_marker();

  SLelem before{};
  int rc = getSLelemByCnafterwrd(Mcn_cmd, &before);
  if (rc != 0 && !not_found(rc)) {
    LPDIAG(kWord, "e", 1, "ec_del (): getSLelem... failed with %d", rc);
    return fail(marker);
  }
  const int32_t previous = rc == 0 ? before.CNFIRST : 0;
  SLelem after{};
  rc = getSLelemByCnfirst(Mcn_cmd, &after);
  if (rc != 0 && !not_found(rc)) {
    LPDIAG(kWord, "e", 1, "ec_del ()getSLelem... failed with %d", rc);
    return fail(marker);
  }
  const int32_t next = rc == 0 ? after.CNAFTERWRD : 0;

  if (previous != 0 || next != 0) {
    const std::string label = link_label(previous != 0 ? &before : nullptr);
    if (previous != 0 && next != 0) {
      SLelem bridge{};
      bridge.CNFIRST = previous;
      bridge.CNAFTERWRD = next;
      put(bridge.DTCREATED, Mdt_now);
      put(bridge.STATUS, "pn");
      if ((rc = insSLelem(&bridge)) != 0) LPDIAG(kWord, "e", 1, "ec_del: link %d -> %d not inserted (%d)", previous, next, rc);
    } else if (next != 0 && (rc = ec_free(next, 0)) != 0) {
      LPDIAG(kWord, "e", 1, "ec_del () ... ec_free failed with %d", rc);
      return fail(marker);
    }
    close_links(true, "dn", label);
    close_links(false, "dn", label);
  }
  delete_marker(marker);
  close_step(tx);
  return 0;
}

int ec_end(void) {
  {
    zyn::sql::TxGuard tx;
    SLelem after{};
    int rc = getSLelemByCnfirst(Mcn_cmd, &after);
    if (rc != 0 && !not_found(rc)) {
      LPDIAG(kWord, "e", 1, "ec_del ()getSLelem... failed with %d", rc);
      return fail(false);
    }
    if (rc == 0) {
      if ((rc = ec_free(after.CNAFTERWRD, Mcn_cmd)) != 0) {
        LPDIAG(kWord, "e", 1, "ec_end () ... ec_free failed with %d", rc);
        return fail(false);
      }
      close_links(true, "en", link_label(nullptr));
    }
    close_step(tx);
  }

  LPDIAG(kWord, "e", 3, "ec_end (): type cmd is '%s', calling ec_%s ().", Mkt_cmd, Mkt_cmd);
  const std::string t(Mkt_cmd);
  if (t == "SE") return ec_SE();
  if (t == "SK") return ec_SK();
  if (t == "IE") return ec_IE();
  if (t == "IZ") return ec_IZ();
  return 0;
}

}  // extern "C"
