// Operator commands listcmd and listdbv, and the command detail report.
//
// rpm_cmd_detail prints one row of a command as report lines: the KT row
// (with the command's error record when it has one), or the row of the
// command's own table (IE, IZ, OK, QE, QS, SE, SK).  Rows come through the
// table layer, which hands date columns out as date texts already.  listcmd
// runs it twice (KT, then the command's type) and lists the commands of one
// state in lines of at most 20 entries.
//
// Uses: the value conversions, the table layer (KT, IE, IZ, OK, QE, QS, SE,
// SK), the error records, the SQL entry point (DB), the date conversions,
// the monitor log.
#include "core/monsvc/oplist.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/base/cmdvalue.h"
#include "core/db/rpdsql.h"
#include "core/monsvc/opint.h"
#include "core/tables/errrec.h"
#include "core/tables/ie.h"
#include "core/tables/iz.h"
#include "core/tables/kt.h"
#include "core/tables/okecbb.h"
#include "core/tables/qsqe.h"
#include "core/tables/se.h"
#include "core/tables/sk.h"
#include "util/kox_dattim.h"

namespace {

// Entries per state list line.
constexpr int kEntriesPerLine = 20;

// Builds and hands out the lines of one report.
class Lines {
 public:
  explicit Lines(rpm_line_fn fn) : fn_(fn) {}
  void raw(const std::string &line) const {
    // A null line function drops the text but not the work: rpm_cmd_detail still reads the rows,
    // returns the result and fills in the table buffer.
    if (fn_ != nullptr) (void)fn_(line.c_str());  // a listing goes on line by line
  }
  // The label is cut or padded to 15 characters, so the equals signs line up: "CNSE" gets eleven
  // blanks, and a longer name would lose its tail. A null value prints as empty, and snprintf cuts
  // a line that would overrun the buffer.
  void text(const char *name, const char *value) const {
    char buf[1400];
    std::snprintf(buf, sizeof buf, "\t%-15.15s = %s", name, value != nullptr ? value : "");
    raw(buf);
  }
  void num(const char *name, long value) const {
    char buf[64];
    std::snprintf(buf, sizeof buf, "\t%-15.15s = %ld", name, value);
    raw(buf);
  }
  // Byte counts are 64-bit and long may be only 32 bits wide, so they must not go through num.
  void big(const char *name, int64_t value) const {
    char buf[64];
    std::snprintf(buf, sizeof buf, "\t%-15.15s = %" PRId64, name, value);
    raw(buf);
  }
  // At most two characters of table are read, so cn 57 in KT gives "KT(57):".
  void head(const char *table, int32_t cn) const {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2s(%ld):", table, static_cast<long>(cn));
    raw(buf);
  }
  void unknown() const { raw("\t???"); }

 private:
  rpm_line_fn fn_;
};

// Strictly more than n: with n = 5 a date text needs at least six characters to be printed, and
// with n = 1 a one-character id is left out like an empty one.
bool longer(const char *text, size_t n) { return std::strlen(text) > n; }
// Only the first character counts, so a blank-filled column is treated as not set, just like an
// empty one.
bool marked(const char *who) { return who[0] != ' ' && who[0] != '\0'; }

int detail_kt(int32_t cn, char *table, const Lines &out) {
  KTelem kt{};
  const int rc = getKTelemByCn(cn, &kt);
  out.head("KT", cn);
  if (rc != 0) {
    out.unknown();
    return rc;
  }
  // Replaces "KT" in the caller's buffer with the command's type, which is how listcmd knows which
  // table to print next. The copy is the full size of CMDTYPE, so the buffer must hold that many
  // bytes. After a failed read the buffer is left as it was.
  std::memcpy(table, kt.CMDTYPE, sizeof kt.CMDTYPE);
  ERRINFO err{};
  // The error record is optional: when none can be read its three lines are simply missing, and
  // the report still returns 0.
  if (rperrGetCommandError(cn, &err) == 0) {
    out.num("ERROR", err.ERR);
    out.num("ERRNO", err.ERRNO);
    out.text("ERROR_MSG", err.ERRMSG);
  }
  out.text("CMDTYPE", kt.CMDTYPE);
  out.num("PRIORITY", kt.PRIORITY);
  out.text("DTCREATED", kt.DTCREATED);
  out.text("DTSCHEDULE", kt.DTSCHEDULE);
  if (longer(kt.DTDONE, 5)) out.text("DTDONE", kt.DTDONE);
  out.text("FLAGSERIAL", kt.FLAGSERIAL != 0 ? "TRUE" : "FALSE");
  out.text("STATUS", kt.STATUS);
  // The name column decides for the whole group: without HELDBY, neither XIDHELD nor DTHOLD is
  // printed, whatever they contain. The freed and deleted groups work the same way.
  if (marked(kt.HELDBY)) {
    out.text("HELDBY", kt.HELDBY);
    out.text("XIDHELD", kt.XIDHELD);
    out.text("DTHOLD", kt.DTHOLD);
  }
  if (marked(kt.FREEDBY)) {
    out.text("FREEDBY", kt.FREEDBY);
    out.text("XIDFREED", kt.XIDFREED);
    out.text("DTFREE", kt.DTFREE);
  }
  if (marked(kt.DELETEDBY)) {
    out.text("DELETEDBY", kt.DELETEDBY);
    out.text("XIDDELETED", kt.XIDDELETED);
  }
  out.num("ERRORCODE", kt.ERRORCODE);
  return 0;
}

int detail_ie(int32_t cn, const Lines &out) {
  IEelem ie{};
  const int rc = getIEelemByCn(cn, &ie);
  out.head("IE", cn);
  if (rc != 0) {
    out.unknown();
    return rc;
  }
  out.text("SIDNEIGHB", ie.SIDNEIGHB);
  // Command numbers of related rows are printed only when positive; 0 stands for no such command.
  if (ie.CNSK > 0) out.num("CNSK", ie.CNSK);
  out.text("VDSN", ie.VDSN);
  out.text("DTAVAIL", ie.DTAVAIL);
  out.text("DTRECEIVED", ie.DTRECEIVED);
  if (ie.UIDSENDER[0] != '\0') out.text("UIDSENDER", ie.UIDSENDER);
  if (longer(ie.CIDSENDER, 1)) out.text("CIDSENDER", ie.CIDSENDER);
  out.text("SIDSENDER", ie.SIDSENDER);
  out.text("INFOTYPE", ie.INFOTYPE);
  out.num("CNTRECORD", ie.CNTRECORD);
  out.big("CNTBYTE", ie.CNTBYTE);
  out.num("CNTIZANDSE", ie.CNTIZANDSE);
  out.num("CNTACKN", ie.CNTACKN);
  out.num("CNTSENDATT", ie.CNTSENDATT);
  return 0;
}

int detail_iz(int32_t cn, const Lines &out) {
  IZelem iz{};
  const int rc = getIZelemByCn(cn, &iz);
  out.head("IZ", cn);
  if (rc != 0) {
    out.unknown();
    return rc;
  }
  out.num("CNIE", iz.CNIE);
  if (iz.UID[0] != '\0') out.text("UID", iz.UID);
  if (iz.CID[0] != '\0') out.text("CID", iz.CID);
  if (iz.CNRE > 0) out.num("CNRE", iz.CNRE);
  if (iz.DSNLOCAL[0] != '\0') out.text("DSNLOCAL", iz.DSNLOCAL);
  if (iz.BATCHJOBID[0] != '\0') out.text("BATCHJOBID", iz.BATCHJOBID);
  return 0;
}

int detail_ok(int32_t cn, const Lines &out) {
  OKelem ok{};
  const int rc = getOKelemByCn(cn, &ok);
  out.head("OK", cn);
  if (rc != 0) {
    out.unknown();
    return rc;
  }
  char buf[400];
  // Formatted by hand because two fields share one line, which text() and num() cannot do. A text
  // too long for the buffer is cut.
  std::snprintf(buf, sizeof buf, "\tCID       \t= %s\tCPID\t= %ld", ok.CID, static_cast<long>(ok.CPID));
  out.raw(buf);
  std::snprintf(buf, sizeof buf, "\tTEXTOK    \t= %s", ok.TEXTOK);
  out.raw(buf);
  return 0;
}

int detail_qe(int32_t cn, const Lines &out) {
  QEelem qe{};
  const int rc = getQEelemByCn(cn, &qe);
  out.head("QE", cn);
  if (rc != 0) {
    out.unknown();
    return rc;
  }
  if (qe.CNQS > 0) out.num("CNQS", qe.CNQS);
  out.text("SIDNEIGHB", qe.SIDNEIGHB);
  out.text("SIDORIG", qe.SIDORIG);
  out.text("SIDDEST", qe.SIDDEST);
  out.text("VDSN", qe.VDSN);
  out.text("DT_AVAIL", qe.DTAVAIL);
  return 0;
}

int detail_qs(int32_t cn, const Lines &out) {
  QSelem qs{};
  const int rc = getQSelemByCn(cn, &qs);
  out.head("QS", cn);
  if (rc != 0) {
    out.unknown();
    return rc;
  }
  if (qs.CNIE > 0) out.num("CNIE", qs.CNIE);
  if (qs.CNQE > 0) out.num("CNQE", qs.CNQE);
  out.text("SIDORIG", qs.SIDORIG);
  out.text("SIDDEST", qs.SIDDEST);
  out.text("VDSN", qs.VDSN);
  out.text("DTAVAIL", qs.DTAVAIL);
  if (longer(qs.DTBEGSEND, 5)) out.text("DTBEGSEND", qs.DTBEGSEND);
  if (longer(qs.DTENDSEND, 5)) out.text("DTENDSEND", qs.DTENDSEND);
  out.text("SIDNEIGHB", qs.SIDNEIGHB);
  out.num("CNTSENDATT", qs.CNTSENDATT);
  out.num("CNTRETRY", qs.CNTRETRY);
  return 0;
}

int detail_se(int32_t cn, const Lines &out) {
  SEelem se{};
  const int rc = getSEelemByCn(cn, &se);
  out.head("SE", cn);
  if (rc != 0) {
    out.unknown();
    return rc;
  }
  if (se.CNIE > 0) out.num("CNIE", se.CNIE);
  if (longer(se.UIDSENDER, 1)) out.text("UIDSENDER", se.UIDSENDER);
  if (longer(se.ACCTSENDER, 1)) out.text("ACCTSENDER", se.ACCTSENDER);
  if (longer(se.CIDSENDER, 1)) out.text("CIDSENDER", se.CIDSENDER);
  out.text("SIDSENDER", se.SIDSENDER);
  out.text("DTSCHEDUSR", se.DTSCHEDUSR);
  out.text("INFOTYPE", se.INFOTYPE);
  out.num("CNTSK", se.CNTSK);
  out.num("CNTACKN", se.CNTACKN);
  return 0;
}

int detail_sk(int32_t cn, const Lines &out) {
  SKelem sk{};
  const int rc = getSKelemByCn(cn, &sk);
  out.head("SK", cn);
  if (rc != 0) {
    out.unknown();
    return rc;
  }
  out.num("CNSE", sk.CNSE);
  if (longer(sk.DTBEGSEND, 5)) out.text("DTBEGSEND", sk.DTBEGSEND);
  if (longer(sk.DTENDSEND, 5)) out.text("DTENDSEND", sk.DTENDSEND);
  out.text("SIDNEIGHB", sk.SIDNEIGHB);
  out.text("SIDDEST", sk.SIDDEST);
  out.text("VDSN", sk.VDSN);
  out.text("DTAVAIL", sk.DTAVAIL);
  // Printed only when set, so a missing line means the flag is off; FLAGSERIAL in the KT section
  // prints FALSE instead.
  if (sk.FLAGCOMPR != 0) out.raw("\tFLAGCOMPR \t= TRUE");
  if (sk.FLAGENCR != 0) out.raw("\tFLAGENCR  \t= TRUE");
  out.text("CODE", sk.CODE);
  out.num("CNTRECORD", sk.CNTRECORD);
  out.big("CNTBYTE", sk.CNTBYTE);
  out.num("CNTSENDATT", sk.CNTSENDATT);
  out.num("CNTRETRY", sk.CNTRETRY);
  if (sk.CNQE > 0) out.num("CNQE", sk.CNQE);
  return 0;
}

// The commands in state value as lines of at most 20 entries.  False
// when the handler ends without OK_CMD_DONE (an invalid state).
bool list_state(const char *value) {
  using zyn::mo::log;
  // Exactly one character is accepted, so "" and "hn" are both refused: the caller gives the first
  // letter of the state, and the "n" is added below.
  if (value == nullptr || std::strlen(value) != 1) {
    (void)log("OK_INVALID_STATUS", value != nullptr ? value : "");
    return false;
  }
  // Folds A to Z by arithmetic, independent of the locale: "H" becomes 'h' and the state looked up
  // is "hn". Other characters pass unchanged.
  const char letter = static_cast<char>(value[0] >= 'A' && value[0] <= 'Z' ? value[0] - 'A' + 'a' : value[0]);
  const char status[3] = {letter, 'n', '\0'};
  KTelem head{};
  // Any nonzero result counts as no match, a failed read included. It still returns true, so
  // listcmd goes on to log OK_CMD_DONE.
  if (getKTCnPrListByStatus(status, &head) != 0) {
    (void)log("OK_NO_MATCH", zyn::mo::origin());
    (void)freeKTlist(&head);  // an empty list frees nothing
    return true;
  }
  const std::string start = std::string("STATUS ") + status + " :";
  std::string line = start;
  int entries = 0;
  // The first row lies in head itself on the stack and the others hang behind it, so the list may
  // be freed only after the loop's last use.
  for (const KTelem *kt = &head; kt != nullptr; kt = kt->next) {
    // The full line is sent only when another entry follows, so the last line is never bare: 20
    // commands give one line, 45 give lines of 20, 20 and 5.
    if (entries == kEntriesPerLine) {
      (void)zyn::mo::report_line(line.c_str());
      line = start;
      entries = 0;
    }
    char entry[32];
    std::snprintf(entry, sizeof entry, " %s(%ld)", kt->CMDTYPE, static_cast<long>(kt->CN));
    line += entry;
    ++entries;
  }
  (void)zyn::mo::report_line(line.c_str());
  (void)freeKTlist(&head);  // the rows behind the head
  return true;
}

}  // namespace

extern "C" int rpm_cmd_detail(int32_t cn, char *table, rpm_line_fn line) {
  const Lines out(line);
  if (table == nullptr) return 99;
  // Reads no more than two bytes, so the type needs no terminator on the way in.
  const std::string t(table, strnlen(table, 2));
  if (t == "KT") return detail_kt(cn, table, out);
  if (t == "IE") return detail_ie(cn, out);
  if (t == "IZ") return detail_iz(cn, out);
  if (t == "OK") return detail_ok(cn, out);
  if (t == "QE") return detail_qe(cn, out);
  if (t == "QS") return detail_qs(cn, out);
  if (t == "SE") return detail_se(cn, out);
  if (t == "SK") return detail_sk(cn, out);
  // Not even a head line is printed here, and 0 means listcmd treats it as success.
  return 0;  // a type without a section of its own
}

namespace zyn::mo {

int32_t listcmd(CMDITEMS *items, void *) {
  const char *given = keyword(items, "CN");
  if (given != nullptr) {
    int32_t cn = 0;
    // A bad number ends the command at once: STATUS is not looked at and OK_CMD_DONE is not
    // logged.
    if (rpxcnv(S_TO_CN, &cn, given) != CNV_OK) {
      (void)log("OK_INVALID_CN", given);
      return 0;
    }
    char table[3] = "KT";
    // The first call prints the KT row and changes table to the command's type, the second prints
    // that type's row: for a command 57 of type SE, "KT(57):" and then "SE(57):". When the KT row
    // cannot be read, table still says "KT", so the second call is skipped.
    if (rpm_cmd_detail(cn, table, report_line) == 0) (void)rpm_cmd_detail(cn, table, report_line);
  }
  const char *status = keyword(items, "STATUS");
  if (status != nullptr && !list_state(status)) return 0;
  done("listcmd");
  return 0;
}

int32_t listdbv(CMDITEMS *, void *) {
  char version[129] = "";
  int32_t date = 0;
  const int rc = zyn::sql::exec("DECLARE GETDBV CURSOR FOR SELECT DBVERSION, DBDATE  FROM  DB", zyn::sql::in(),
                              zyn::sql::out(version, date));
  (void)zyn::sql::exec("CLOSE GETDBV");  // a one-row read
  char text[32] = "";
  // The date is converted only after a good read, since it would otherwise still be the initial 0.
  // A date that cannot be converted is reported as OK_NO_DBV too, even though the version was
  // read.
  if (rc == 0 && long2dattim(date, text) == 0)
    (void)log("OK_DBV", origin(), version, text);
  else
    (void)log("OK_NO_DBV", origin());
  done("listdbv");
  return 0;
}

}  // namespace zyn::mo
