// Station definition files (rpdist): partner stations as table statements.
//
// One rpdist call defines the nine statements in a command table of its
// own, loads a file or every regular file of a directory, and releases the
// table.  Each file is read twice: the first pass checks that no two OP
// statements (of this call, across the files of a directory) name the same
// station or the same ODETTE id, and stores nothing when they do; the second
// pass hands every statement to the command language, whose handlers below
// insert a row or replace the row with the same key.  The statements of one
// file run in one transaction bracket: a file that stops at a refused line
// leaves the tables as they were, and the report names the file and the
// number of the line (files of a directory load one by one).
//
// Lines are logical lines of definition files; the first '*' outside quotes
// ends the statement (also in the first pass, so that a commented OP line
// passes the check as it loads).  Every report line and trace shows the
// password keywords as "***".
//
// Invariants:
//   1. The pre-check list lives from the start to the end of one rpdist
//      call; nothing of it is stored.
//   2. A refused statement (missing key, invalid id, over-long password,
//      invalid LU word) ends its file and undoes the file's statements; a
//      row that cannot be written is reported and the file goes on.
//   3. Ids pass the station tables' id rules (station_id_check), the same
//      on every road into the station tables.
//
// Uses: the command language (rpxcid, rpxcie), the definition-file line
// reader, the table layer (ST, OP, LU, NK), the SQL entry point for the
// tables without their own functions (NK and RT writes, AC, TC, XP), rpdlx
// for LX, the station-id checks of the user-command helpers, lpdsn, lpenv.
#include "core/admin/stationfile.h"

#include <dirent.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/admin/admutil.h"
#include "core/admin/rpdlx.h"
#include "core/base/cmdlang.h"
#include "core/base/dirwalk.h"
#include "core/base/lpdiag.h"
#include "core/base/lpdsn.h"
#include "core/base/lpenv.h"
#include "core/base/lpstr.h"
#include "core/db/rpdsql.h"
#include "core/db/txguard.h"
#include "core/tables/lockorder.h"
#include "core/tables/station.h"
#include "core/tables/userutil.h"
#include "util/kox_fileio.h"

namespace {

// Text that comes from a definition line is passed through rpxci_masked before it is handed to
// this trace, so a new trace of a line has to do the same or the passwords would show.
#define STTRACE(...) LPDIAG("ZYNEXE", "o", 2, __VA_ARGS__)

// Handlers return this also when the row could not be written, after store_result has reported the
// code. Any non-zero result ends the file in rpdist_file and rolls its bracket back.
constexpr int kStored = 0;
constexpr int kRefused = 99;
// The limit is inclusive: a password of 8 characters is stored and one of 9 ends the statement
// with RPDIST_E_PSW. It is refused instead of cut, since a shortened password would simply be a
// different one.
constexpr size_t kPswMax = 8;

// This pointer, g_report and g_seen are shared by the handlers and the file functions without a
// lock, so only one rpdist call may run at a time. rpdist frees and rebuilds the table at its
// start and frees it again at its end.
LPHT *g_table = nullptr;
// Set anew by each rpdist call. It may be null, in which case report still formats its text and
// then drops it.
rpdist_report_fn g_report = nullptr;
std::vector<std::pair<std::string, std::string>> g_seen;  // (station id, ODETTE id) of OP statements

// ---- Reports ---------------------------------------------------------------

void report(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// The text is formatted into a fixed buffer first, and only a longer one costs a second pass into
// a string of the exact size. This matters for OP, AC and XP statements, whose report lines carry
// many fields.
void report(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char small[512];
  va_list copy;
  // The first vsnprintf uses up the list it is given, so it works on a copy and ap stays fresh for
  // the second pass.
  va_copy(copy, ap);
  const int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  std::string text;
  // The returned length leaves out the closing zero, so 511 characters still fit here and 512 take
  // the branch below. A negative n, a format error, leaves the text empty, and the empty text is
  // still handed to the report function.
  if (n >= 0 && static_cast<size_t>(n) < sizeof small) {
    text = small;
  } else if (n >= 0) {
    // One more byte makes room for the zero that vsnprintf writes; the resize after it drops that
    // byte again so that the string has the length of the text.
    text.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(text.data(), text.size(), fmt, ap);
    text.resize(static_cast<size_t>(n));
  }
  va_end(ap);
  if (g_report != nullptr) (void)g_report(text.c_str());  // the caller decides where it goes
}

const char *tf(bool flag) { return flag ? "TRUE" : "FALSE"; }

// ---- Values of a statement -------------------------------------------------

// The value of a keyword; rc receives the hash table's code (4: not given).
const char *value(CMDITEMS *it, const char *key, long *rc = nullptr) {
  void *data = nullptr;
  long size = 0;
  // A statement without a keyword table gives code 5, so callers need no test of their own before
  // they ask for a keyword.
  const int r = it->p_keytab != nullptr ? lphtge(it->p_keytab, key, &data, &size) : 5;
  if (rc != nullptr) *rc = r;
  // Null covers both a keyword that was not found and one found without data. In the second case
  // rc is 0, so callers test the pointer and use rc only in their report.
  return r == 0 && data != nullptr ? static_cast<const char *>(data) : nullptr;
}

// The limit applies to the default as well as to a given value, and a longer value is shortened
// without a report. A keyword given with an empty text counts as given: the result is empty and
// not the default.
std::string text(CMDITEMS *it, const char *key, const char *dflt, size_t limit) {
  const char *v = value(it, key);
  return zyn::adm::cut(v != nullptr ? v : dflt, limit);
}

// A decimal number from the leading digits (a sign allowed); 0 without.
long number(CMDITEMS *it, const char *key, long dflt) {
  // The default stands only for a missing keyword. For DELAY, "12abc" gives 12 and "abc" gives 0,
  // while BAUDRATE=abc also gives 0 and not its default 2400.
  const char *v = value(it, key);
  if (v == nullptr) return dflt;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
  // otherwise turn a good number into a limit.
  errno = 0;
  char *end = nullptr;
  long n = std::strtol(v, &end, 10);
  if (end == v) return 0;
  // Values are held within 32 bits because most callers cast the result to int32_t: 3000000000
  // becomes 2147483647. Testing the value as well as errno covers platforms where long is wider
  // than 32 bits and strtol accepts such a number.
  if (errno == ERANGE || n > INT32_MAX) n = n < 0 ? INT32_MIN : INT32_MAX;
  if (n < INT32_MIN) n = INT32_MIN;
  return n;
}

// Only the exact text TRUE sets the flag. Any other given value clears it, also where the default
// is true, as with FLGCONV.
bool flag(CMDITEMS *it, const char *key, bool dflt) {
  const char *v = value(it, key);
  return v != nullptr ? std::strcmp(v, "TRUE") == 0 : dflt;
}

// A required station id: 0 and the id, or the handler's result after the
// report (99 missing, 15700000 invalid).
int station_id(CMDITEMS *it, const char *table, const char *key, std::string *out) {
  long rc = 0;
  const char *v = value(it, key, &rc);
  if (v == nullptr) {
    report("store_%s: GET_VAL(%s) failed (rc = %ld)", table, key, rc);
    return kRefused;
  }
  // The check's own code goes back to the caller, so an invalid id ends the file with a different
  // code than a missing one. The out string is written only after the check has passed.
  if (const int rc = zyn::adm::station_id_check(zyn::adm::StationId::kStation, v); rc != 0) {
    report("store_%s: %s '%s' is to long or contains invalid character(s)", table, key, v);
    return rc;
  }
  *out = v;
  return 0;
}

// A priority outside 1 to 100 does not refuse the statement: it is reported and replaced by 10. A
// word without digits ends here too, since number turns it into 0.
int priority(CMDITEMS *it, const char *table) {
  const long p = number(it, "PRIORITY", 10);
  if (p < 1 || p > 100) {
    report("%s priority (%ld) invalid; using default (%d)", table, p, 10);
    return 10;
  }
  return static_cast<int>(p);
}

// ---- Rows through the SQL entry point --------------------------------------

// 0 when the cursor statement finds a row, its code otherwise (closed).
template <class In>
int row_exists(const char *declare, const char *close, In in) {
  // The selected column has to be received somewhere, but its content is not looked at; the
  // callers use only the code. They take 0 as the sign for an update and any other code as the
  // sign for an insert.
  char found[256];
  const int rc = zyn::sql::exec(declare, in, zyn::sql::out(found));
  (void)zyn::sql::exec(close);  // the cursor was only for the test
  return rc;
}

// The code ends here: it is reported but not returned, which is why the handlers answer kStored
// after a failed write and the next statement of the file still runs.
void store_result(const char *table, bool update, int rc) {
  STTRACE("%s %s %d", table, update ? "update" : "insert", rc);
  if (rc != 0) report("INSERT/UPDATE %s failed (rc = %ld)", table, static_cast<long>(rc));
}

// ---- Statement handlers ----------------------------------------------------

int32_t store_ST(CMDITEMS *it, void *) {
  std::string sid;
  if (int rc = station_id(it, "ST", "SID", &sid); rc != 0) return rc;
  long rc = 0;
  const char *netid = value(it, "NETID", &rc);
  if (netid == nullptr) {
    report("store_ST: GET_VAL(NETID) failed (rc = %ld)", rc);
    return kRefused;
  }
  if (const int nrc = zyn::adm::station_id_check(zyn::adm::StationId::kNetwork, netid); nrc != 0) {
    report("store_ST: NETID '%s' is to long or contains invalid character(s)", netid);
    return nrc;
  }
  // The record starts zeroed and is filled completely before the table is read. Optional texts
  // that are missing become a single blank, and SIDTYP becomes "R".
  STelem rec{};
  zyn::adm::copy_cut(rec.SID, sid);
  zyn::adm::copy_cut(rec.NETID, netid);
  zyn::adm::copy_cut(rec.STATNAME, text(it, "STATNAME", " ", 30));
  zyn::adm::copy_cut(rec.PHONE, text(it, "PHONE", " ", 29));
  zyn::adm::copy_cut(rec.SIDTYP, text(it, "SIDTYP", "R", 1));
  // The line is built from the record and not from the statement, so it shows the values after
  // cutting and with the defaults filled in.
  report("ST: SID=\"%s\", NETID=\"%s\", STATNAME=\"%s\", PHONE=\"%s\" SIDTYP=\"%s\"", rec.SID, rec.NETID, rec.STATNAME,
         rec.PHONE, rec.SIDTYP);
  STelem old{};
  // The old row only answers whether the station exists; nothing of it is carried into rec. A
  // repeated ST statement without PHONE therefore hands the update a blank phone number and not
  // the previous one.
  const int sel = getSTelemBySid(rec.SID, &old);
  STTRACE("ST select %d", sel);
  store_result("ST", sel == 0, sel == 0 ? updSTelem(&rec) : insSTelem(&rec));
  return kStored;
}

// The key of a row is SID, FTP and PROTOCOL together, so one station can have several NK rows. The
// defaults take part in the key: a statement without FTP and PROTOCOL addresses the row with "O"
// and "L".
int32_t store_NK(CMDITEMS *it, void *) {
  std::string sid;
  if (int rc = station_id(it, "NK", "SID", &sid); rc != 0) return rc;
  const std::string ftp = text(it, "FTP", "O", 1), protocol = text(it, "PROTOCOL", "L", 1);
  const int prio = priority(it, "NK");
  const bool suspended = flag(it, "FLGSUSPND", false);
  const std::string autodial = text(it, "AUTODIAL", "Y", 1);
  const int32_t delay = static_cast<int32_t>(number(it, "DELAY", 0));
  const int32_t psessions = static_cast<int32_t>(number(it, "PSESSIONS", -1));
  report("NK: SID=\"%s\", PROTOCOL=\"%s\", FTP=\"%s\", PRIORITY=%d, FLGSUSPND=%s, AUTODIAL=%s, DELAY=%d, PSESSIONS=%d",
         sid.c_str(), protocol.c_str(), ftp.c_str(), prio, tf(suspended), autodial.c_str(), delay, psessions);
  const int sel = row_exists("DECLARE STNK CURSOR FOR SELECT SID FROM NK WHERE SID = ? AND FTP = ? AND PROTOCOL = ?",
                             "CLOSE STNK", zyn::sql::in(sid, ftp, protocol));
  STTRACE("NK select %d", sel);
  // The row holds both values as 16-bit integers. The cast of the priority loses nothing, as
  // priority has already limited it to 1 to 100.
  const int16_t p16 = static_cast<int16_t>(prio), s16 = suspended ? 1 : 0;
  int rc;
  if (sel == 0) {
    // All columns outside the key are set, so a keyword left out returns to its default: without
    // DELAY the row gets 0, without PSESSIONS it gets -1.
    rc = zyn::sql::exec("UPDATE NK SET PRIORITY = ?, FLAGSUSPND = ?, AUTODIAL = ?, DELAY = ?, PSESSIONS = ? "
                      "WHERE SID = ? AND FTP = ? AND PROTOCOL = ?",
                      zyn::sql::in(p16, s16, autodial, delay, psessions, sid, ftp, protocol));
  } else {
    NKelem rec{};
    zyn::adm::copy_cut(rec.SID, sid);
    zyn::adm::copy_cut(rec.FTP, ftp);
    zyn::adm::copy_cut(rec.PROTOCOL, protocol);
    rec.PRIORITY = p16;
    rec.FLAGSUSPND = s16;
    zyn::adm::copy_cut(rec.AUTODIAL, autodial);
    rec.DELAY = delay;
    rec.PSESSIONS = psessions;
    rc = insNKelem(&rec);
  }
  store_result("NK", sel == 0, rc);
  return kStored;
}

// The partner password stored when the statement gives none.
std::string default_password() {
  char v[LPENV_VALUE_SIZE] = "";
  // When the lookup fails the buffer is emptied again, so whatever lpenv may have left in it is
  // not taken for a password. The result is then an empty password, which passes the length check
  // in store_OP.
  if (lpenv(LPENV_GETENV, RPDIST_KEY_DFTPSW, v) != 0) v[0] = '\0';
  return v;
}

// SID and ODETTEID are required, and both passwords are checked before the record is built. The
// numbers default to 0 and most texts to empty; only EERP_IN and EERP_OUT have a default word.
int32_t store_OP(CMDITEMS *it, void *) {
  std::string sid;
  if (int rc = station_id(it, "OP", "SID", &sid); rc != 0) return rc;
  long rc = 0;
  const char *oid = value(it, "ODETTEID", &rc);
  if (oid == nullptr) {
    report("store_OP: GET_VAL(ODETTEID) failed (rc = %ld)", rc);
    return kRefused;
  }
  std::string psw[2];
  const char *psw_keys[2] = {"PSWFROM", "PSWTO"};
  for (int i = 0; i < 2; ++i) {
    const char *v = value(it, psw_keys[i]);
    // The default is looked up separately for each keyword that is missing, so a statement may
    // give one password and take the other from the setting. The length check below applies to the
    // default in the same way, so a too long setting refuses each OP statement that relies on it.
    psw[i] = v != nullptr ? v : default_password();
    if (psw[i].size() > kPswMax) {
      // The report names the keyword but prints asterisks in place of the value, because this text
      // leaves the process through the caller's report function.
      report("store_OP: %s '%s' is to long ", psw_keys[i], "***");
      return RPDIST_E_PSW;
    }
  }
  OPelem rec{};
  zyn::adm::copy_cut(rec.SID, sid);
  // An ODETTE id longer than 25 characters is cut here and not refused, unlike the station id,
  // which has to pass station_id first.
  zyn::adm::copy_cut(rec.ODETTEID, zyn::adm::cut(oid, 25));
  zyn::adm::copy_cut(rec.PSWFROM, psw[0]);
  zyn::adm::copy_cut(rec.PSWTO, psw[1]);
  rec.SENDBLOCKS = static_cast<int32_t>(number(it, "SENDBLOCKS", 0));
  rec.RECVBLOCKS = static_cast<int32_t>(number(it, "RECVBLOCKS", 0));
  rec.OCREVAL = static_cast<int32_t>(number(it, "OCREVAL", 0));
  rec.OEXBUF = static_cast<int32_t>(number(it, "OEXBUF", 0));
  zyn::adm::copy_cut(rec.CODEIN, text(it, "CODEIN", "", 1));
  zyn::adm::copy_cut(rec.CODEOUT, text(it, "CODEOUT", "", 1));
  zyn::adm::copy_cut(rec.USERFIELD, text(it, "USERFIELD", "", 9));
  zyn::adm::copy_cut(rec.RETRY, text(it, "RETRY", "", 19));
  zyn::adm::copy_cut(rec.EERP_IN, text(it, "EERP_IN", "NORMAL", 9));
  zyn::adm::copy_cut(rec.EERP_OUT, text(it, "EERP_OUT", "IMMEDIATE", 9));
  zyn::adm::copy_cut(rec.VDSNCHAR, text(it, "VDSNCHAR", "", 9));
  rec.FLAGCOMP = static_cast<int16_t>(number(it, "FLAGCOMP", 0));
  rec.FLAGCRYP = static_cast<int16_t>(number(it, "FLAGCRYP", 0));
  zyn::adm::copy_cut(rec.ROUTING, text(it, "ROUTING", "", 1));
  zyn::adm::copy_cut(rec.SECURITY, text(it, "SECURITY", "", 9));
  zyn::adm::copy_cut(rec.USEPKI, text(it, "USEPKI", "", 3));
  zyn::adm::copy_cut(rec.USEULS, text(it, "USEULS", "", 8));
  zyn::adm::copy_cut(rec.OFTPLEV, text(it, "OFTPLEV", "", 1));
  zyn::adm::copy_cut(rec.USERSEP, text(it, "USERSEP", "", 1));
  zyn::adm::copy_cut(rec.DIRECTION, text(it, "DIRECTION", "", 1));
  zyn::adm::copy_cut(rec.COMPFLAGS, text(it, "COMPFLAGS", "", 15));
  zyn::adm::copy_cut(rec.CRYPFLAGS, text(it, "CRYPFLAGS", "", 15));
  report("OP: SID=\"%s\", ODETTEID=\"%s\", PSWFROM=\"%s\", PSWTO=\"%s\" SENDBLOCKS=\"%d\" RECVBLOCKS=\"%d\" "
         "OCREVAL=\"%d\" OEXBUF=\"%d\" CODEIN=\"%s\" CODEOUT=\"%s\" USERFIELD=\"%s\" RETRY=\"%s\" EERP_IN=\"%s\" "
         "EERP_OUT=\"%s\" VDSNCHAR=\"%s\" FLAGCOMP=\"%d\" FLAGCRYP=\"%d\" ROUTING=\"%s\" SECURITY=\"%s\" "
         "USEPKI=\"%s\" USEULS=\"%s\" OFTPLEV=\"%s\" USERSEP=\"%s\" DIRECTION=\"%s\" COMPFLAGS=\"%s\" "
         "CRYPFLAGS=\"%s\"",
         rec.SID, rec.ODETTEID, "***", "***", rec.SENDBLOCKS, rec.RECVBLOCKS, rec.OCREVAL, rec.OEXBUF, rec.CODEIN,
         rec.CODEOUT, rec.USERFIELD, rec.RETRY, rec.EERP_IN, rec.EERP_OUT, rec.VDSNCHAR, rec.FLAGCOMP, rec.FLAGCRYP,
         rec.ROUTING, rec.SECURITY, rec.USEPKI, rec.USEULS, rec.OFTPLEV, rec.USERSEP, rec.DIRECTION, rec.COMPFLAGS,
         rec.CRYPFLAGS);
  OPelem old{};
  // As in store_ST, the row is read only to choose between update and insert. The record carries
  // the default for each keyword left out, so a statement has to repeat the settings that should
  // stay.
  const int sel = getOPelemBySid(rec.SID, &old);
  STTRACE("OP select %d", sel);
  store_result("OP", sel == 0, sel == 0 ? updOPelem(&rec) : insOPelem(&rec));
  return kStored;
}

// Destination and neighbour form the key and both pass the same id check. Several neighbours for
// one destination are separate rows, and a repeated pair can only change its priority.
int32_t store_RT(CMDITEMS *it, void *) {
  std::string dest, neighb;
  if (int rc = station_id(it, "RT", "SIDDEST", &dest); rc != 0) return rc;
  if (int rc = station_id(it, "RT", "SIDNEIGHB", &neighb); rc != 0) return rc;
  const int16_t prio = static_cast<int16_t>(priority(it, "RT"));
  report("RT: SIDDEST=\"%s\", SIDNEIGHB=\"%s\", PRIORITY=%d", dest.c_str(), neighb.c_str(), prio);
  const int sel = row_exists("DECLARE STRT CURSOR FOR SELECT SIDDEST FROM RT WHERE SIDDEST = ? AND SIDNEIGHB = ?",
                             "CLOSE STRT", zyn::sql::in(dest, neighb));
  STTRACE("RT select %d", sel);
  // The values are bound by position, so their order follows the question marks: the priority
  // comes first in the update, where the key stands in the WHERE clause, and last in the insert.
  const int rc = sel == 0 ? zyn::sql::exec("UPDATE RT SET PRIORITY = ? WHERE SIDDEST = ? AND SIDNEIGHB = ?",
                                         zyn::sql::in(prio, dest, neighb))
                          : zyn::sql::exec("INSERT INTO RT (SIDDEST, SIDNEIGHB, PRIORITY) VALUES(?, ?, ?)",
                                         zyn::sql::in(dest, neighb, prio));
  store_result("RT", sel == 0, rc);
  return kStored;
}

// A word that sets a flag ("CONFIRM"/"NONE", "MAPPED"/"BASIC"): 1 or 0,
// -1 for any other word, dflt when not given.
int flag_word(CMDITEMS *it, const char *key, const char *yes, const char *no, int dflt, std::string *given) {
  const char *v = value(it, key);
  if (v == nullptr) return dflt;
  *given = v;
  // The comparison is exact, including case. The word is copied to given before it is tested, so
  // whenever -1 comes back the caller has the offending word for its report.
  if (std::strcmp(v, yes) == 0) return 1;
  if (std::strcmp(v, no) == 0) return 0;
  return -1;
}

// Two pairs of keywords describe the same columns: SYNCLEVEL and FLGSYNC, TYPE and FLGCONV. Each
// pair is reduced to one number before the record is filled, and an unknown word refuses the
// statement before anything is written.
int32_t store_LU(CMDITEMS *it, void *) {
  std::string sid;
  if (int rc = station_id(it, "LU", "SID", &sid); rc != 0) return rc;
  long rc = 0;
  const char *tp = value(it, "TPNAME", &rc);
  if (tp == nullptr) {
    report("store_LU: GET_VAL(TPNAME) failed (rc = %ld, sid=%s)", rc, sid.c_str());
    return kRefused;
  }
  std::string word;
  // The flag keyword is only the default of the word keyword, so the word wins: FLGSYNC=TRUE with
  // SYNCLEVEL=NONE gives 0, and FLGSYNC=TRUE alone gives 1. With neither, the result is 0.
  const int sync = flag_word(it, "SYNCLEVEL", "CONFIRM", "NONE", flag(it, "FLGSYNC", false) ? 1 : 0, &word);
  if (sync < 0) {
    report("store_LU (SID = %s): \"SYNCLEVEL=%s\" invalid; use 'CONFIRM' or 'NONE'\n", sid.c_str(), word.c_str());
    return kRefused;
  }
  // Here the default is the other way round: without TYPE and FLGCONV the result is 1, which the
  // report shows as MAPPED.
  const int conv = flag_word(it, "TYPE", "MAPPED", "BASIC", flag(it, "FLGCONV", true) ? 1 : 0, &word);
  if (conv < 0) {
    report("store_LU (SID = %s): \"TYPE=%s\" invalid; use 'MAPPED' or 'BASIC'\n", sid.c_str(), word.c_str());
    return kRefused;
  }
  LUelem rec{};
  zyn::adm::copy_cut(rec.SID, sid);
  zyn::adm::copy_cut(rec.NETID, text(it, "NETID", " ", 8));
  zyn::adm::copy_cut(rec.LUNAME, text(it, "LUNAME", " ", 8));
  zyn::adm::copy_cut(rec.TPNAME, zyn::adm::cut(tp, 64));
  zyn::adm::copy_cut(rec.USERID, text(it, "USERID", " ", 10));
  zyn::adm::copy_cut(rec.PASSWORD, text(it, "PASSWORD", " ", 10));
  zyn::adm::copy_cut(rec.PROFILE, text(it, "PROFILE", " ", 64));
  zyn::adm::copy_cut(rec.MODE, text(it, "MODE", " ", 8));
  rec.SECURITY = static_cast<int16_t>(number(it, "SECURITY", 0));
  rec.FLGSYNC = static_cast<int16_t>(sync);
  rec.FLGCONV = static_cast<int16_t>(conv);
  report("LU: SID=\"%s\", NETID=\"%s\", LUNAME=\"%s\", TPNAME=\"%s\", USERID=\"%s\", PASSWORD=\"%s\", "
         "PROFILE=\"%s\", MODE=\"%s\", SECURITY=%hd, SYNCLEVEL=%s, TYPE=%s",
         rec.SID, rec.NETID, rec.LUNAME, rec.TPNAME, rec.USERID, "***", rec.PROFILE, rec.MODE, rec.SECURITY,
         sync != 0 ? "CONFIRM" : "NONE", conv != 0 ? "MAPPED" : "BASIC");
  LUelem old{};
  const int sel = getLUelemBySid(rec.SID, &old);
  STTRACE("LU select %d", sel);
  store_result("LU", sel == 0, sel == 0 ? updLUelem(&rec) : insLUelem(&rec));
  return kStored;
}

// The parameters are the positional words of the statement, each a text NAME=VALUE stored by its
// own rpdlx call. Unlike the other handlers, this one also refuses the statement when a write
// fails, since each non-zero code of rpdlx ends it.
int32_t store_LX(CMDITEMS *it, void *) {
  std::string sid;
  if (int rc = station_id(it, "LX", "SID", &sid); rc != 0) return rc;
  report("LX  SID=%s", sid.c_str());
  for (int i = 0; i < it->i_npos; ++i) {
    // rpdlx takes writable buffers and upper-cases the station id in place. Fresh copies for each
    // word keep sid and the parsed statement unchanged for the following words and for the
    // reports.
    std::string assignment = it->pos[i] != nullptr ? it->pos[i] : "";
    std::string station = sid;
    const int rc = rpdlx(RPDLX_SET_TEXT, station.data(), nullptr, 0, 0, assignment.data());
    if (rc != 0) {
      report("store_LX: \"%s\" invalid\n\t(rc = %ld, sid = %s)", it->pos[i] != nullptr ? it->pos[i] : "",
             static_cast<long>(rc), sid.c_str());
      // Words stored before this one are already written at this point; the rollback in
      // rpdist_file takes them back together with the rest of the file.
      return kRefused;
    }
    // A null word cannot get here: it was passed to rpdlx as an empty text, which has no value and
    // is refused with 16.
    report("\t\t%s", it->pos[i]);
  }
  return kStored;
}

// SID alone is the key, so a station has one AC row. DIALNUMBER is the only other required
// keyword; the line settings default to COM1, 2400 baud, 8 data bits, parity N and 1 stop bit.
int32_t store_AC(CMDITEMS *it, void *) {
  std::string sid;
  if (int rc = station_id(it, "AC", "SID", &sid); rc != 0) return rc;
  long rc = 0;
  const char *dial = value(it, "DIALNUMBER", &rc);
  if (dial == nullptr) {
    report("store_AC: GET_VAL(DIALNUMBER) failed (rc = %ld, sid=%s)", rc, sid.c_str());
    return kRefused;
  }
  const std::string dialnumber = zyn::adm::cut(dial, 32);
  const std::string port = text(it, "PORT", "COM1", 8), parity = text(it, "PARITY", "N", 1);
  const std::string method = text(it, "DIALMETHOD", "P", 1), netuid = text(it, "NETUID", "", 8);
  const std::string netpsw = text(it, "NETPSW", "", 8), pad = text(it, "PADPARMS", "", 254);
  const std::string x25 = text(it, "X25ADDRESS", "", 15);
  const int16_t databits = static_cast<int16_t>(number(it, "DATABITS", 8));
  const int16_t stopbits = static_cast<int16_t>(number(it, "STOPBITS", 1));
  const int32_t baud = static_cast<int32_t>(number(it, "BAUDRATE", 2400));
  const bool xon = flag(it, "XONXOFF", false);
  const int16_t xon16 = xon ? 1 : 0;
  report("AC: SID=\"%s\", PORT=\"%s\", PARITY=\"%s\", DIALNUMBER=\"%s\", DIALMETHOD=\"%s\", NETUID=\"%s\", "
         "NETPSW=\"%s\", PADPARMS=\"%s\", X25ADDRESS=\"%s\", DATABITS=%hd, STOPBITS=%hd, BAUDRATE=%ld, XONXOFF=%s",
         sid.c_str(), port.c_str(), parity.c_str(), dialnumber.c_str(), method.c_str(), netuid.c_str(), "***",
         pad.c_str(), x25.c_str(), databits, stopbits, static_cast<long>(baud), tf(xon));
  const int sel = row_exists("DECLARE STAC CURSOR FOR SELECT SID FROM AC WHERE SID = ?", "CLOSE STAC", zyn::sql::in(sid));
  STTRACE("AC select %d", sel);
  int w;
  if (sel == 0) {
    // Each column but the key is written, so a second statement that gives only SID and DIALNUMBER
    // also puts PORT back to COM1 and BAUDRATE back to 2400.
    w = zyn::sql::exec("UPDATE AC SET PORT = ?, DATABITS = ?, STOPBITS = ?, PARITY = ?, BAUDRATE = ?, XONXOFF = ?, "
                     "DIALNUMBER = ?, DIALMETHOD = ?, NETUID = ?, NETPSW = ?, PADPARMS = ?, X25ADDRESS = ? "
                     "WHERE SID = ?",
                     zyn::sql::in(port, databits, stopbits, parity, baud, xon16, dialnumber, method, netuid, netpsw,
                                pad, x25, sid));
  } else {
    w = zyn::sql::exec("INSERT INTO AC (SID, PORT, DATABITS, STOPBITS, PARITY, BAUDRATE, XONXOFF, DIALNUMBER, "
                     "DIALMETHOD, NETUID, NETPSW, PADPARMS, X25ADDRESS) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     zyn::sql::in(sid, port, databits, stopbits, parity, baud, xon16, dialnumber, method, netuid,
                                netpsw, pad, x25));
  }
  store_result("AC", sel == 0, w);
  return kStored;
}

// A row is found by SID, the fixed protocol "T" and N. Statements for the same station with
// different N give separate rows, while those without N all address row 0.
int32_t store_TC(CMDITEMS *it, void *) {
  std::string sid;
  if (int rc = station_id(it, "TC", "SID", &sid); rc != 0) return rc;
  const std::string protocol = "T";  // the keyword is accepted and not used
  const int32_t n = static_cast<int32_t>(number(it, "N", 0));
  const std::string inaddr = text(it, "INADDR", "", 63), security = text(it, "SECURITY", "        ", 8);
  const long port = number(it, "PORT", 3305);
  // The column is a signed 16-bit integer, so the upper half of the port range is stored as
  // negative numbers: 40000 becomes -25536. Converting back through uint16_t, as the report below
  // does, gives 40000 again; any reader of the column has to do the same.
  const int16_t port16 = static_cast<int16_t>(static_cast<uint16_t>(port));
  const int16_t max_in = static_cast<int16_t>(number(it, "MAX_IN", 1));
  const int16_t max_out = static_cast<int16_t>(number(it, "MAX_OUT", 1));
  const int32_t rcv_n = static_cast<int32_t>(number(it, "RCV_N", 1));
  report("TC: SID=\"%s\" PROTOCOL=\"%s\" N=\"%d\" INADDR=\"%s\" PORT=\"%d\" MAX_IN=\"%d\" MAX_OUT=\"%d\" "
         "RCV_N=\"%d\" SECURITY=\"%s\"",
         sid.c_str(), protocol.c_str(), n, inaddr.c_str(), static_cast<int>(static_cast<uint16_t>(port16)), max_in,
         max_out, rcv_n, security.c_str());
  const int sel = row_exists("DECLARE STTC CURSOR FOR SELECT SID FROM TC WHERE SID = ? AND PROTOCOL = ? AND N = ?",
                             "CLOSE STTC", zyn::sql::in(sid, protocol, n));
  STTRACE("TC select %d", sel);
  const int w = sel == 0 ? zyn::sql::exec("UPDATE TC SET INADDR = ?, PORT = ?, MAX_IN = ?, MAX_OUT = ?, SECURITY = ?, "
                                        "RCV_N = ? WHERE SID = ? AND PROTOCOL = ? AND N = ?",
                                        zyn::sql::in(inaddr, port16, max_in, max_out, security, rcv_n, sid, protocol, n))
                         : zyn::sql::exec("INSERT INTO TC (SID, PROTOCOL, N, INADDR, PORT, MAX_IN, MAX_OUT, SECURITY, "
                                        "RCV_N) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)",
                                        zyn::sql::in(sid, protocol, n, inaddr, port16, max_in, max_out, security, rcv_n));
  store_result("TC", sel == 0, w);
  return kStored;
}

// The key is SID and N, as a station may have several XP rows. Only SID is required; everything
// else has a default, most texts an empty one.
int32_t store_XP(CMDITEMS *it, void *) {
  std::string sid;
  if (int rc = station_id(it, "XP", "SID", &sid); rc != 0) return rc;
  const int32_t n = static_cast<int32_t>(number(it, "N", 0));
  const std::string alias = text(it, "ALIAS", "", 80), ralias = text(it, "RECV_ALIAS", "", 80);
  const std::string xaddr = text(it, "XADDRESS", "", 40), sub = text(it, "SUBADDRESS", "", 2);
  const std::string timeout = text(it, "TIMEOUT", "", 15), isdnno = text(it, "ISDNNO", "", 40);
  const std::string link = text(it, "LINK", "", 10), fac = text(it, "FACILITIES", "", 218);
  const std::string cug = text(it, "CUG", "NO", 2), udata = text(it, "USERDATA", "", 254);
  const std::string vc = text(it, "VC", "S", 1), ifac = text(it, "ISDN_FAC", "", 218);
  const std::string iudata = text(it, "ISDN_USRDT", "", 254), iprot = text(it, "ISDN_PROT", "EDSS1", 7);
  const int32_t sessions = static_cast<int32_t>(number(it, "SESSIONS", 1));
  const int32_t l3 = static_cast<int32_t>(number(it, "L3PACKETSZ", 128));
  const int32_t tei = static_cast<int32_t>(number(it, "ISDN_TEI", 0));
  const int32_t rcv_n = static_cast<int32_t>(number(it, "RCV_N", 1));
  const int32_t rcvtimeout = static_cast<int32_t>(number(it, "RCVTIMEOUT", 0));
  const bool dbit = flag(it, "DBIT", false), reqrev = flag(it, "REQREVERSE", false);
  const bool accrev = flag(it, "ACCREVERSE", false), fast = flag(it, "FASTSELECT", false);
  // The columns take 16-bit integers, so each flag is kept twice: as a bool for the TRUE or FALSE
  // of the report and as 0 or 1 for the statement.
  const int16_t dbit16 = dbit, reqrev16 = reqrev, accrev16 = accrev, fast16 = fast;
  report("XP: SID=\"%s\", ALIAS=\"%s\", RECV_ALIAS=\"%s\", N=\"%ld\", XADDRESS=\"%s\", SUBADDRESS=\"%s\", "
         "TIMEOUT=\"%s\", ISDNNO=\"%s\", LINK=\"%s\", FACILITIES=\"%s\", CUG=\"%s\", USERDATA=\"%s\", VC=\"%s\", "
         "SESSIONS=%ld, L3PACKETSZ=\"%ld\", ISDN_FAC=\"%s\", ISDN_USRDT=\"%s\", ISDN_PROT=\"%s\", ISDN_TEI=\"%ld\", "
         "RCV_N=\"%ld\", RCVTIMEOUT=\"%ld\", DBIT=%s, REQREVERSE=%s, ACCREVERSE=%s, FASTSELECT=%s",
         sid.c_str(), alias.c_str(), ralias.c_str(), static_cast<long>(n), xaddr.c_str(), sub.c_str(),
         timeout.c_str(), isdnno.c_str(), link.c_str(), fac.c_str(), cug.c_str(), udata.c_str(), vc.c_str(),
         static_cast<long>(sessions), static_cast<long>(l3), ifac.c_str(), iudata.c_str(), iprot.c_str(),
         static_cast<long>(tei), static_cast<long>(rcv_n), static_cast<long>(rcvtimeout), tf(dbit), tf(reqrev),
         tf(accrev), tf(fast));
  const int sel = row_exists("DECLARE STXP CURSOR FOR SELECT SID FROM XP WHERE SID = ? AND N = ?", "CLOSE STXP",
                             zyn::sql::in(sid, n));
  STTRACE("XP select %d", sel);
  int w;
  if (sel == 0) {
    // With this many columns the binding order is what to watch: a new column needs its place in
    // the column list, its question mark and its value at the same position, here and in the
    // insert below. In the update the two key values come last.
    w = zyn::sql::exec("UPDATE XP SET ALIAS = ?, RECV_ALIAS = ?, XADDRESS = ?, SUBADDRESS = ?, TIMEOUT = ?, "
                     "ISDNNO = ?, LINK = ?, FACILITIES = ?, DBIT = ?, CUG = ?, REQREVERSE = ?, ACCREVERSE = ?, "
                     "FASTSELECT = ?, USERDATA = ?, VC = ?, SESSIONS = ?, L3PACKETSZ = ?, ISDN_FAC = ?, "
                     "ISDN_USRDT = ?, ISDN_PROT = ?, ISDN_TEI = ?, RCV_N = ?, RCVTIMEOUT = ? WHERE SID = ? AND N = ?",
                     zyn::sql::in(alias, ralias, xaddr, sub, timeout, isdnno, link, fac, dbit16, cug, reqrev16,
                                accrev16, fast16, udata, vc, sessions, l3, ifac, iudata, iprot, tei, rcv_n,
                                rcvtimeout, sid, n));
  } else {
    w = zyn::sql::exec("INSERT INTO XP (SID, ALIAS, RECV_ALIAS, N, XADDRESS, SUBADDRESS, TIMEOUT, ISDNNO, LINK, "
                     "FACILITIES, DBIT, CUG, REQREVERSE, ACCREVERSE, FASTSELECT, USERDATA, VC, SESSIONS, "
                     "L3PACKETSZ, ISDN_FAC, ISDN_USRDT, ISDN_PROT, ISDN_TEI, RCV_N, RCVTIMEOUT) "
                     "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     zyn::sql::in(sid, alias, ralias, n, xaddr, sub, timeout, isdnno, link, fac, dbit16, cug,
                                reqrev16, accrev16, fast16, udata, vc, sessions, l3, ifac, iudata, iprot, tei,
                                rcv_n, rcvtimeout));
  }
  store_result("XP", sel == 0, w);
  return kStored;
}

// The statements in the order of definition.
struct Statement {
  // The statement's name stands before the colon and its keywords after it. The handler asks for
  // the same keywords by name, so a new one has to be added both here and there.
  const char *definition;
  CMDHANDLER handler;
};

// rpdist defines these one after the other and gives up at the first failure. LX alone has a range
// before its keywords; its handler reads positional words, the assignments, besides SID.
const Statement kStatements[] = {
    {"AC: SID PORT DATABITS STOPBITS PARITY BAUDRATE XONXOFF    DIALNUMBER DIALMETHOD NETUID NETPSW PADPARMS    "
     "X25ADDRESS",
     store_AC},
    {"LU: SID NETID LUNAME TPNAME USERID PASSWORD PROFILE    MODE SECURITY FLGSYNC SYNCLEVEL FLGCONV TYPE", store_LU},
    {"LX: 1-99 SID ", store_LX},
    {"NK: SID  FTP  PROTOCOL  PRIORITY  FLGSUSPND  AUTODIAL  DELAY  PSESSIONS", store_NK},
    {"OP: SID  ODETTEID  PSWFROM  PSWTO SENDBLOCKS RECVBLOCKS OCREVAL OEXBUF CODEIN CODEOUT USERFIELD RETRY  "
     "EERP_IN EERP_OUT VDSNCHAR ROUTING SECURITY USEPKI USEULS FLAGCOMP FLAGCRYP  OFTPLEV USERSEP DIRECTION "
     "COMPFLAGS CRYPFLAGS ",
     store_OP},
    {"RT: SIDDEST  SIDNEIGHB  PRIORITY", store_RT},
    {"ST: SID NETID STATNAME PHONE SIDTYP", store_ST},
    {"TC: SID N PROTOCOL INADDR PORT MAX_IN MAX_OUT SECURITY RCV_N", store_TC},
    {"XP: SID ALIAS RECV_ALIAS N XADDRESS SUBADDRESS    TIMEOUT ISDNNO LINK FACILITIES    DBIT CUG REQREVERSE "
     "ACCREVERSE FASTSELECT    USERDATA VC SESSIONS    L3PACKETSZ ISDN_FAC ISDN_USRDT    ISDN_PROT ISDN_TEI "
     "RCV_N RCVTIMEOUT",
     store_XP},
};

// ---- Files -------------------------------------------------------------------

// The logical lines of an open file, one at a time; null at the end.
// at() is the offset from which the last line was read (comment and empty
// lines before it included).
struct LineReader {
  // Borrowed: the reader does not close the file, so rpdist_file can go on using it after the
  // reader is gone.
  FILE *fp;
  // Owned by the reader and released at the next call of next() or at its end. A caller that needs
  // the text longer, or wants to change it, has to copy it, as both loops of rpdist_file do.
  char *line = nullptr;
  int64_t from = 0;
  explicit LineReader(FILE *f) : fp(f) {}
  ~LineReader() { std::free(line); }
  const char *next() {
    std::free(line);
    // Taken before the read, because afterwards the position is already behind the line and the
    // place where a refused line began could no longer be found.
    from = std::ftell(fp);  // the stream's own position (kox_ftell gives the descriptor's)
    line = lp_read_logical_line(nullptr, 0, fp);
    return line;
  }
  int64_t at() const { return from; }
};

// The number of the physical line on which the logical line read from
// offset at begins: the lines before at, then the comment and empty lines
// that the logical-line reader passed over.  0 when the file cannot be read
// again.  Moves the file's position.
long line_number(FILE *fp, int64_t at) {
  // The count starts from the beginning of the file. With "ST SID=A", a comment, an empty line and
  // an OP line, the OP line is read from offset 9: one newline lies before it, giving 2, and the
  // two skipped lines raise it to 4.
  if (at < 0 || kox_fseek(fp, 0, SEEK_SET) != 0) return 0;
  long n = 1;
  char buf[4096];
  for (int64_t left = at; left > 0;) {
    const size_t want = left < static_cast<int64_t>(sizeof buf) ? static_cast<size_t>(left) : sizeof buf;
    const size_t got = kox_fread(buf, 1, want, fp);
    // The file ended before the offset, so it is no longer what was read earlier; 0 is returned
    // instead of a wrong number.
    if (got == 0) return 0;
    n += static_cast<long>(std::count(buf, buf + got, '\n'));
    left -= static_cast<int64_t>(got);
  }
  std::string phys;
  while (kox_fgets(buf, static_cast<int>(sizeof buf), fp) != nullptr) {
    phys += buf;
    // A physical line longer than the buffer arrives in pieces and is counted once, when its
    // newline has come. A last line without a newline leaves the loop this way, and n is then
    // already its number.
    if (phys.back() != '\n') continue;  // the rest of a long line follows
    // Only an asterisk in the first column makes a line a comment here. A line that begins with
    // blanks before the asterisk has content and ends the search.
    const bool comment = phys[0] == '*';
    if (!comment && phys.find_first_not_of(" \t\r\n") != std::string::npos) return n;
    ++n;
    phys.clear();
  }
  return n;
}

// A file that stops at a line: the line and the file named, in the report
// and the trace.
void report_refused(const char *path, long line, int rc) {
  // The wording fits both passes: in the first no statement has been run yet, and in the second
  // the bracket has already been rolled back when this is called.
  STTRACE("modst %s line %ld refused (%d)", path, line, rc);
  report("Line %ld of \"%s\" refused (rc = %d); no statement of the file is stored\n", line, path, rc);
}

void report_open_failure(const char *path) {
  // Saved first, because report formats text and calls the caller's function, and either may
  // change errno before strerror is reached.
  const int err = errno;
  report("Could not open input file \"%s\"\n", path);
  (void)lp_fprintf(stderr, "%s: %s\n", path, std::strerror(err));  // the system's text for the path
}

int collect_file(const char *path, void *files, void *) {
  static_cast<std::vector<std::string> *>(files)->push_back(path);
  return 0;
}

}  // namespace

namespace zyn::adm {

int station_id_check(StationId kind, const char *text) {
  // The helpers answer 1 for a valid id; any other answer becomes the error code of the kind of
  // id, so callers can treat 0 as success as elsewhere in this code.
  if (kind == StationId::kNetwork) return zynutl_check_netid(text) == 1 ? 0 : RPDIST_E_NETID;
  return zynutl_check_sid(text) == 1 ? 0 : RPDIST_E_SID;
}

bool deffile_statement(std::string &line) {
  // Remembers which quote character is open, so that the other kind is plain text inside it. In
  // PHONE="*1" * note, the first asterisk is kept and the second ends the statement. A quote that
  // is never closed keeps the rest of the line.
  char quote = '\0';
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote != '\0') {
      if (c == quote) quote = '\0';
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '*') {
      line.resize(i);
      break;
    }
  }
  // False means that only blanks and tabs are left, for example when the line held nothing but a
  // comment; both passes then skip the line.
  return line.find_first_not_of(" \t") != std::string::npos;
}

FILE *deffile_open(const char *path) {
  if (path == nullptr || *path == '\0') {
    errno = ENOENT;
    return nullptr;
  }
  FILE *fp = kox_fopen(path, "r");
  // The search that ignores case is only for a name that does not exist. Any other failure, such
  // as missing permission, goes back with its own errno.
  if (fp != nullptr || errno != ENOENT) return fp;
  const std::string p = path;
  const size_t slash = p.find_last_of('/');
  // The directory is "." for "st.def", "/" for "/st.def" and "/a" for "/a/st.def". Only the last
  // part of the path is compared without regard to case; the directory has to be spelled exactly.
  const std::string dir = slash == std::string::npos ? "." : p.substr(0, slash == 0 ? 1 : slash);
  const std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
  DIR *d = ::opendir(dir.c_str());
  if (d == nullptr) {
    errno = ENOENT;
    return nullptr;
  }
  std::string match;
  while (const dirent *e = ::readdir(d)) {
    // The first match in the directory's own order is taken, so with several names that differ
    // only in case the choice is not fixed.
    if (strcasecmp(e->d_name, base.c_str()) == 0) {
      match = dir + "/" + e->d_name;
      break;
    }
  }
  (void)::closedir(d);  // read only
  if (match.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  return kox_fopen(match.c_str(), "r");
}

}  // namespace zyn::adm

extern "C" {

int rpdist_check_op(const char *line) {
  if (line == nullptr) return 0;
  std::string l = line;
  // The scan below looks only for blanks as separators. The replacement is done on a copy, so the
  // statement that is loaded later keeps its tabs.
  std::replace(l.begin(), l.end(), '\t', ' ');
  STTRACE("modst check line %s", rpxci_masked(l.c_str()).c_str());
  size_t p = l.find_first_not_of(' ');
  if (p == std::string::npos) return 0;
  size_t e = l.find(' ', p);
  // Only OP statements are compared; all others pass at once and leave the list alone.
  if (strcasecmp(l.substr(p, e == std::string::npos ? std::string::npos : e - p).c_str(), "OP") != 0) return 0;
  std::string sid, oid;
  int found = 0;
  p = e;
  // The scan ends as soon as two ids are found, so the words after them are not examined here and
  // are left to the second pass.
  while (p != std::string::npos && found < 2) {
    p = l.find_first_not_of(' ', p);
    if (p == std::string::npos) break;
    const size_t eq = l.find('=', p);
    const size_t blank = l.find(' ', p);
    // A blank before the equals sign counts as a word without one: "SID =A" gives 99, and the file
    // is refused before anything is stored.
    if (eq == std::string::npos || (blank != std::string::npos && blank < eq)) return 99;  // a word without "="
    const std::string key = l.substr(p, eq - p);
    std::string v;
    size_t q = eq + 1;
    if (q < l.size() && (l[q] == '"' || l[q] == '\'')) {
      const char quote = l[q];
      const size_t close = l.find(quote, q + 1);
      // Without a closing quote the value runs to the end of the line, and the scan ends with it.
      v = l.substr(q + 1, close == std::string::npos ? std::string::npos : close - q - 1);
      p = close == std::string::npos ? std::string::npos : close + 1;
    } else {
      const size_t end = l.find(' ', q);
      // An unquoted value is upper-cased and a quoted one is kept as written, so sid=abc and
      // SID=ABC are the same station here while SID='abc' is another.
      v = zyn::adm::upper(l.substr(q, end == std::string::npos ? std::string::npos : end - q));
      p = end;
    }
    if (strncasecmp(key.c_str(), "SID", 3) == 0) {
      sid = v;
      ++found;
      STTRACE("modst found sid %s", sid.c_str());
    } else if (strncasecmp(key.c_str(), "ODETTEID", 8) == 0) {
      oid = v;
      ++found;
      STTRACE("modst found oid %s", oid.c_str());
    }
  }
  // This station id is exempt: it is neither compared nor remembered, so it may appear in any
  // number of OP statements.
  if (strcasecmp(sid.c_str(), "ZZZ") == 0) return 0;
  for (const auto &[s, o] : g_seen) {
    // The ODETTE id is compared first, so a statement that repeats both ids of an earlier one
    // gives RPDIST_DUP_ODETTEID. The list holds only OP statements of this call; rows already in
    // the table play no part.
    int rc = o == oid ? RPDIST_DUP_ODETTEID : s == sid ? RPDIST_DUP_SID : 0;
    if (rc != 0) {
      STTRACE("modst check error %d", rc);
      STTRACE("modst check error line %s", rpxci_masked(l.c_str()).c_str());
      return rc;
    }
  }
  STTRACE(g_seen.empty() ? "modst first station %s" : "modst new station %s", sid.c_str());
  try {
    // Remembered only after all comparisons have passed. The entry stays for the rest of the call,
    // even if a later line refuses its file, so the following files of a directory are still
    // compared with it.
    g_seen.emplace_back(sid, oid);
  } catch (const std::bad_alloc &) {
    return 99;
  }
  return 0;
}

// The two passes share one open file. The first only reads and compares; the second runs only when
// the first found nothing, so a duplicate costs no transaction. The result is 0 or the code of the
// step that stopped the file.
int rpdist_file(const char *path) {
  FILE *fp = zyn::adm::deffile_open(path);
  if (fp == nullptr) {
    report_open_failure(path != nullptr ? path : "");
    return 99;
  }
  int result = 0;
  // Stays -1 when no single line is to blame, as after a failed rewind or commit; those have their
  // own report and no line number is looked up.
  int64_t failed_at = -1;  // where the refused line was read from
  {
    LineReader lines(fp);
    while (const char *raw = lines.next()) {
      std::string line = raw;
      if (!zyn::adm::deffile_statement(line)) continue;
      result = rpdist_check_op(line.c_str());
      if (result != 0) {
        report("inconsistent line in station table: %s\n", rpxci_masked(line.c_str()).c_str());
        failed_at = lines.at();
        break;
      }
    }
  }
  // The first pass has read to the end, so without this rewind the second would find no lines and
  // the file would count as loaded with nothing stored.
  if (result == 0 && kox_fseek(fp, 0, SEEK_SET) != 0) {
    report_open_failure(path);
    result = 99;
  }
  if (result == 0) {
    // One bracket for the file: committed when every statement was taken,
    // else rolled back (inside a bracket of the caller's, the caller
    // decides), so that a file loads whole or not at all.
    zyn::sql::TxGuard tx;  // a failed opening shows in the statements
    zyn::tabfw::take_station_tables();  // in the global lock order, not the file's
    LineReader lines(fp);
    while (const char *raw = lines.next()) {
      std::string line = raw;
      STTRACE("modst read %s", rpxci_masked(line.c_str()).c_str());
      if (!zyn::adm::deffile_statement(line)) continue;
      STTRACE("modst tokline %s", rpxci_masked(line.c_str()).c_str());
      // Parses the statement with the table built by rpdist and runs its handler. Statements take
      // effect in file order, so of two statements with the same key the later one decides the
      // row.
      result = rpxcie(&g_table, line.c_str(), nullptr);
      if (result != 0) {
        failed_at = lines.at();
        break;
      }
    }
    if (result != 0) {
      // Undoes the statements that ran before the refused line. With a refusal at the fifth
      // statement, the rows of the first four go back as well.
      tx.rollback();
    } else if (const int end = tx.commit(); end != 0) {
      report("The statements of \"%s\" could not be committed (rc = %d)\n", path, end);
      // A failed commit counts as a failed file, though each of its statements was accepted.
      result = end;
    }
  }
  // Has to come after both passes and before the close, since line_number rewinds the file and
  // reads it again.
  if (failed_at >= 0) report_refused(path, line_number(fp, failed_at), result);
  (void)kox_fclose(fp);  // read only
  return result;
}

int rpdist(const char *path, rpdist_report_fn report_fn) {
  g_report = report_fn;
  (void)rpxci_free_table(&g_table);  // a table left by an earlier call
  for (const Statement &s : kStatements) {
    // A definition that fails ends the call before any file is opened; the statements already
    // defined are released with the table.
    if (rpxcid(&g_table, s.definition, s.handler) != 0) {
      (void)rpxci_free_table(&g_table);
      return 99;
    }
  }
  // Only a single file passes its code on. For a directory this stays 0 whatever happens to the
  // walk or to its files, so the caller learns of those failures from the report. Without a path
  // it is 0 as well.
  int result = 0;
  if (path != nullptr) {
    // The list starts empty once per call and not once per file, which is what lets a duplicate be
    // found across two files of a directory.
    g_seen.clear();
    if (lpdsn(DSN_IS_DIR, path) != 0) {
      result = rpdist_file(path);
    } else {
      std::vector<std::string> files;
      const int walk = dir_for_each_file(path, collect_file, &files, nullptr);
      // A failed walk is reported, but the files collected before it failed are still loaded
      // below.
      if (walk != 0) {
        const int err = errno;
        report("Could not open files in directory \"%s\"\n", path);
        (void)lp_fprintf(stderr, "%s: %s\n", path, std::strerror(err));
      }
      // Sorting makes the load order independent of the order in which the directory is read. When
      // a.def and b.def define the same station, it is b.def that is refused, on each run.
      std::sort(files.begin(), files.end());
      for (const std::string &f : files) (void)rpdist_file(f.c_str());  // each file reports its own failure
    }
  }
  (void)rpxci_free_table(&g_table);
  g_seen.clear();
  return result;
}

}  // extern "C"
