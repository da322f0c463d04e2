// Scheduled and repeated operator commands: opcmd and make_OK.
//
// A scheduled opcmd is an operator-command row pair whose command row is
// due at the wanted time; its text is the opcmd itself without TIME, every
// value quoted by the command language's rule (double quotes doubled), so a
// value never adds keywords of its own.  A repeated opcmd stores its next
// run before it ends, so one pair stays queued until it is deleted.
//
// Invariants:
//   1. make_OK stores both rows or neither: a failed KT insert rolls the OK
//      row back (and removes it when the rollback did not).
//   2. A stored text longer than the OK row's column is refused, never cut.
//   3. The origin stored with a row is the one whose privilege the running
//      command carries (see opexec.cpp).
//
// Uses: the data-set service, the date service, rpmoki, the logical-line
// reader, the dump quoting, the SQL entry point (command numbers, bracket),
// the tables OK and KT.
#include "core/monsvc/opsched.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/admin/dumpfmt.h"
#include "core/base/lpdiag.h"
#include "core/base/lpdsn.h"
#include "core/base/lpstr.h"
#include "core/base/rpxdt.h"
#include "core/db/rpdsql.h"
#include "core/db/txguard.h"
#include "core/monsvc/opexec.h"
#include "core/monsvc/opint.h"
#include "core/tables/kt.h"
#include "core/tables/okecbb.h"
#include "util/kox_fileio.h"

namespace {

constexpr const char *kWord = "ZYNMON";
constexpr size_t kTextMax = sizeof(OKelem{}.TEXTOK) - 1;

// Appends " KEY=\"value\"" with the value's double quotes doubled.
bool append_quoted(std::string &text, const char *key, const char *value) {
  if (value == nullptr) return true;
  std::string copy = value;
  char *quoted = dump_quote(copy.data());
  if (quoted == nullptr) return false;
  text += " ";
  text += key;
  text += "=\"";
  text += quoted;
  text += "\"";
  if (quoted != copy.data()) std::free(quoted);
  return true;
}

// The stored command: "opcmd" with DSN, CMD and REPEAT as given.
bool stored_text(const char *dsn, const char *cmd, const char *repeat, std::string *text) {
  *text = "opcmd";
  return append_quoted(*text, "DSN", dsn) && append_quoted(*text, "CMD", cmd) &&
         append_quoted(*text, "REPEAT", repeat);
}

// Stores the text for the date-time: OK_OPCMD_DONE or OK_OPCMD_FAILED.
void store(const char *dsn, const char *cmd, const char *repeat, const char *when) {
  std::string text;
  if (stored_text(dsn, cmd, repeat, &text) && make_OK(text.c_str(), when) == 0)
    (void)zyn::mo::log("OK_OPCMD_DONE", zyn::mo::origin(), when);
  else
    (void)zyn::mo::log("OK_OPCMD_FAILED", zyn::mo::origin());
}

// Runs every logical line of the file through rpmoki.  False when the file
// cannot be opened (reported).
bool run_file(const char *dsn) {
  FILE *fp = kox_fopen(dsn, "r");
  if (fp == nullptr) {
    const int err = errno;
    (void)zyn::mo::log("OK_OPEN_FAILED", zyn::mo::origin(), dsn, static_cast<int32_t>(err));
    (void)zyn::mo::report_line(std::strerror(err));
    return false;
  }
  while (char *line = lp_read_logical_line(nullptr, 0, fp)) {
    (void)rpmoki(line);  // each line reports for itself
    std::free(line);
  }
  (void)kox_fclose(fp);  // read only
  return true;
}

}  // namespace

extern "C" int make_OK(const char *text, const char *schedule) {
  if (text == nullptr || schedule == nullptr || std::strlen(text) > kTextMax) {
    LPDIAG(kWord, "o", 1, "make_OK: text of %zu characters not stored", text != nullptr ? std::strlen(text) : 0);
    return 99;
  }
  int32_t cn = 0;
  int rc = rpddcn(&cn);
  if (rc != 0) return rc;
  char now[RPXDT_DATELEN] = "";
  rc = rpxdt(DT_NOW, now);
  if (rc != 0) return rc;
  zyn::mo::load_parms_once();
  zyn::sql::TxGuard tx;  // a failed opening shows in the inserts
  OKelem ok{};
  ok.CN = cn;
  const char *cid = zyn::mo::command_privileged() ? zyn::mo::origin() : zyn::mo::row_origin();
  std::strncpy(ok.CID, cid, sizeof ok.CID - 1);
  ok.CPID = 0;
  std::strncpy(ok.TEXTOK, text, sizeof ok.TEXTOK - 1);
  rc = insOKelem(&ok);
  if (rc != 0) {
    LPDIAG(kWord, "o", 1, "make_OK insOK failed with %d", rc);
  } else {
    KTelem kt{};
    kt.CN = cn;
    std::strcpy(kt.CMDTYPE, "OK");
    kt.PRIORITY = zyn::mo::okprio();
    std::memcpy(kt.DTCREATED, now, sizeof kt.DTCREATED);
    std::strncpy(kt.DTSCHEDULE, schedule, sizeof kt.DTSCHEDULE - 1);
    std::strcpy(kt.STATUS, "qn");
    rc = insKTelem(&kt);
    if (rc != 0) {
      LPDIAG(kWord, "o", 1, "make_OK insKT failed with %d", rc);
    }
  }
  if (rc != 0) return rc;  // no OK row without its command row
  return tx.commit();
}

namespace zyn::mo {

int32_t opcmd(CMDITEMS *items, void *) {
  const char *dsn = keyword(items, "DSN");
  const char *cmd = keyword(items, "CMD");
  const char *time = keyword(items, "TIME");
  const char *repeat = keyword(items, "REPEAT");
  if (dsn == nullptr && cmd == nullptr) {
    (void)log("OK_OPCMD_NO_PARM", origin());
    return 0;
  }
  if (dsn != nullptr && lpdsn(DSN_EXIST, dsn) != 0) {
    (void)log("OK_INVALID_DSN", dsn);
    return 0;
  }
  if (time != nullptr) {
    char when[RPXDT_DATELEN] = "";
    if (rpxdt(DT_NEXT_TIME, when, time) != 0) {
      (void)log("OK_OPCMD_INV_TIME", origin(), time);
      return 0;
    }
    store(dsn, cmd, repeat, when);
    return 0;
  }
  if (cmd != nullptr) (void)rpmoki(cmd);  // the command reports for itself
  if (dsn != nullptr && !run_file(dsn)) return 0;
  if (repeat != nullptr) {
    char when[RPXDT_DATELEN] = "";
    if (rpxdt(DT_NOW, when) != 0) {
      (void)log("OK_OPCMD_FAILED", origin());
      return 0;
    }
    char interval[RPXDT_INTLEN] = "";
    if (rpxdt(DT_TIME_TO_INT, interval, repeat) != 0) {
      (void)log("OK_OPCMD_INV_TIME", origin(), repeat);
      return 0;
    }
    const int rc = rpxdt(DT_ADD, when, interval);
    if (rc != 0) {
      LPDIAG(kWord, "o", 1, "DT_ADD failed with %d", rc);
      (void)log("OK_OPCMD_FAILED", origin());
      return 0;
    }
    store(dsn, cmd, repeat, when);
  }
  done("opcmd");
  return 0;
}

}  // namespace zyn::mo
