// Command table KT (module ISAsqlkt).
//
// KT is the queue of work of the whole system: one row per command, keyed by
// CN, typed by CMDTYPE, moved through its STATUS by the monitor, the
// transmitter, the communication processes and the command language.  This
// module follows the common shape of the table access layer with these
// differences:
//   - every update addressed by CN except the full rewrite updKTelem, and the
//     delete by CN, go to the executor with one key condition (CN = value)
//     built once per process and reused, its value rewritten per call;
//   - the insert stores the calling process's own ZYNID;
//   - inserts and deletes are timed (milliseconds, a ring of the last 100),
//     and printKTtiming writes the figures at most once a minute;
//   - the monitor's scheduling and cleanup reads carry their selections in
//     the SQL text; their DTSCHEDULE and DTDONE comparisons are made by the
//     engine as unsigned seconds (time columns, cat_time_column), so the
//     bounds are bound as the 32 bits of the time value, and dates on both
//     sides of January 2038 compare right.
// Invariants:
//   1. The prepared condition, once built, lives for the process; it holds a
//      private copy of CN's column descriptor, so a reopened database does
//      not leave it dangling.
//   2. An executor call is never made without its condition.
//   3. The timing sums are reset before a sum of durations could pass the
//      32-bit range.
// Uses: the framework, the executor, the SQL entry point and utilities, the
// process identity (ZYNID), the date service (now), libkoxutil (kox_time).
#include "core/tables/kt.h"

#include <time.h>

#include <cstring>
#include <string>

#include "core/base/cmdvalue.h"
#include "core/base/rpxdt.h"
#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "core/tables/identity.h"
#include "core/tables/tabcols.h"
#include "core/tables/tabfw.h"
#include "core/tables/tabmod.h"
#include "util/kox_dattim.h"

// KT: its statements, then its columns in CREATE order.
TABCOLS_TABLE(KT, KTelem,
    "CREATE TABLE KT ( CN INTEGER NOT NULL,CMDTYPE CHAR(3) NOT NULL,PRIORITY SMALLINT,"
    "DTCREATED INTEGER  NOT NULL,DTDONE INTEGER ,DTSCHEDULE INTEGER ,"
    "FLAGSERIAL SMALLINT NOT NULL,STATUS CHAR(3) NOT NULL,HELDBY CHAR(2),XIDHELD CHAR(21),"
    "DTHOLD INTEGER ,FREEDBY CHAR(2),XIDFREED CHAR(21),DTFREE INTEGER ,DELETEDBY CHAR(2),"
    "XIDDELETED CHAR(21),ERRORCODE SMALLINT NOT NULL,ZYNID INTEGER NOT NULL,"
    "DTLASTUSED INTEGER )",
    "CREATE UNIQUE INDEX PRIM_KT ON KT (CN)",
    TABCOL(CN, I32, kKey | kNotNull, S_TO_CN),
    TABCOL(CMDTYPE, Text, kNotNull, 0),
    TABCOL(PRIORITY, I16, 0, S_TO_PRIO),
    TABCOL(DTCREATED, Date, kNotNull, 0),
    TABCOL(DTDONE, Date, 0, 0),
    TABCOL(DTSCHEDULE, Date, 0, 0),
    TABCOL(FLAGSERIAL, I16, kNotNull, S_TO_FLAG),
    TABCOL(STATUS, Text, kNotNull, 0),
    TABCOL(HELDBY, Text, 0, 0),
    TABCOL(XIDHELD, Text, 0, 0),
    TABCOL(DTHOLD, Date, 0, 0),
    TABCOL(FREEDBY, Text, 0, 0),
    TABCOL(XIDFREED, Text, 0, 0),
    TABCOL(DTFREE, Date, 0, 0),
    TABCOL(DELETEDBY, Text, 0, 0),
    TABCOL(XIDDELETED, Text, 0, 0),
    TABCOL(ERRORCODE, I16, kNotNull, S_TO_I),
    TABCOL(ZYNID, I32, kNotNull, S_TO_L),
    TABCOL(DTLASTUSED, Date, 0, 0));

namespace {

constexpr char ISAsqlkt[] = "ISAsqlkt";

// Process-wide descriptor of KT. Its ptd, the table descriptor handed to the executor calls, is
// there only after read_tabspec has run, so every executor path calls that first.
zyn::tabfw::Module g_kt{ISAsqlkt, "KT", "KT", {}, nullptr};
// One shared condition for the updates by CN and the delete. Each caller writes its own CN into it
// with set() just before the executor call; a second thread doing the same in between would
// redirect the statement to another row.
zyn::tabfw::KeyCond g_where;  // CN = value, built by initKTwhere

// Insert or delete timing.
struct Timing {
  // Start of the measurement in progress. There is one pair per Timing, so a second start before
  // the stop discards the first.
  long start_s = 0;
  long start_ms = 0;
  // Measurements since the last reset: the divisor of the average and also the position in the
  // ring.
  long count = 0;
  long sum = 0;
  // Starts high so that the first ordinary duration (anything under 1000000 ms) replaces it.
  long min = 1000000;
  long max = 0;
  // The latest durations, at index count % 100; a new one overwrites the one made 100 measurements
  // earlier.
  long ring[100] = {};
};

Timing g_ins;
Timing g_del;
int32_t g_last_print = 0;

// Loads the descriptor through the framework and traces when there still is none. It reports
// nothing to the caller, which goes on.
void read_tabspec() {
  zyn::tabfw::read_tabspec(g_kt);
  if (g_kt.ptd == nullptr) zyn::tabfw::trace(g_kt, "o", 1, "read_tabspec KT ptd_kt is NULL!");
}

// Builds the prepared key condition CN = value; false when it cannot be built.
bool initKTwhere() {
  // The descriptor has to be loaded before ensure_key, which looks up the column CN in it.
  read_tabspec();
  return zyn::tabfw::ensure_key(g_kt, g_where, "CN");
}

// Now as a time value: the date service's current date text, converted.
int32_t getKTnow() {
  char now[TAB_DATE_SIZE] = "";
  int32_t v = 0;
  // The conversion runs only if the date service delivered a text. If either step fails, the clock
  // value of kox_time stands in, so callers always get a time and need no error path.
  if (rpxdt(DT_NOW, now) != 0 || dattim2long(now, &v) != 0) v = kox_time(nullptr);
  return v;
}

void clock_ms(long &s, long &ms) {
  // The monotonic clock does not jump when the system time is set, so a duration cannot turn
  // negative that way. The result only makes sense as a difference between two readings.
  timespec ts{};
  (void)clock_gettime(CLOCK_MONOTONIC, &ts);
  s = static_cast<long>(ts.tv_sec);
  ms = static_cast<long>(ts.tv_nsec / 1000000);
}

void start_timing(Timing &t) { clock_ms(t.start_s, t.start_ms); }

void stop_timing(Timing &t) {
  long s = 0, ms = 0;
  clock_ms(s, ms);
  // The millisecond part may be negative and is balanced by the seconds: from 10 s 900 ms to 12 s
  // 100 ms gives 2 * 1000 + (100 - 900) = 1200.
  const long d = (s - t.start_s) * 1000 + (ms - t.start_ms);
  if (d < t.min) t.min = d;
  if (d > t.max) t.max = d;
  // Counted before the ring is written, so the first duration lands in slot 1, the hundredth in
  // slot 0, and the 101st overwrites slot 1.
  ++t.count;
  t.sum += d;
  t.ring[t.count % 100] = d;
}

void startKTinsTiming() { start_timing(g_ins); }
void stopKTinsTiming() { stop_timing(g_ins); }
void startKTdelTiming() { start_timing(g_del); }
void stopKTdelTiming() { stop_timing(g_del); }

// Adds all 100 slots, those not yet filled counting as 0. The sum therefore stands for the last
// 100 durations only once that many have been measured, which printKTtiming checks through count.
long ring_sum(const Timing &t) {
  long s = 0;
  for (long d : t.ring) s += d;
  return s;
}

void reset_if_near_overflow(Timing &t) {
  // Leaves room for 10000 more durations as long as the longest so far. With a max of 50 ms the
  // reset comes once sum exceeds 2147483647 - 500000 = 2146983647.
  if (2147483647L - t.max * 10000L < t.sum) {
    // count and sum go together, otherwise the average would be wrong. min, max and the ring stay,
    // so those figures still reach back before the reset.
    t.count = 0;
    t.sum = 0;
  }
}

// Every column but the named ones.
const tabcols::Cols &all_but(const char *col) {
  // The lists are built at the first call and live for the process, so the returned reference
  // stays valid.
  static const tabcols::Cols cn = tabcols::Cols::except(tabcols::kKT, {"CN"});
  static const tabcols::Cols cmdtype = tabcols::Cols::except(tabcols::kKT, {"CMDTYPE"});
  static const tabcols::Cols zynid = tabcols::Cols::except(tabcols::kKT, {"ZYNID"});
  // Any name other than CN and CMDTYPE yields the list without ZYNID; a further exclusion needs
  // its own list and its own branch here.
  return std::strcmp(col, "CN") == 0 ? cn : std::strcmp(col, "CMDTYPE") == 0 ? cmdtype : zynid;
}

// The executor-form update of the row rec->CN: fill(cv) adds the columns to
// set, or returns the code of a date that is not one (nothing is written).
template <class Fill>
int kt_update(const KTelem *rec, Fill fill) {
  (void)sqlReconnect();
  // Must come before the ColVals, which is built on the module descriptor.
  read_tabspec();
  zyn::tabfw::ColVals cv(g_kt);
  // fill runs before the key condition is touched, so a bad date ends the update without any
  // executor call.
  if (const int rc = fill(cv); rc != 0) return rc;
  // Failures while adding single columns are collected in cv and surface here, which is why the
  // fill functions themselves can return 0 after adding.
  if (cv.rc() != 0) return cv.rc();
  if (!g_where.built && !initKTwhere()) return TAB_INTERNAL;
  g_where.set(rec->CN);
  return exec_update(1, g_kt.ptd, cv.cols(), cv.vals(), g_where.where());
}

// A text argument of a selection, bound as the caller gave it.
std::string arg_text(const char *s) { return s != nullptr ? s : ""; }

// Stores one blank in place of an empty text. insKTelem and updKTelem apply it to HELDBY, FREEDBY
// and DELETEDBY; the executor-form updates write those fields as given. The array reference admits
// only two-byte fields.
void blank_if_empty(char (&field)[2]) {
  if (field[0] == '\0') {
    field[0] = ' ';
    field[1] = '\0';
  }
}

}  // namespace

extern "C" {

// --- reads -------------------------------------------------------------------

int getKTelemByCn(int32_t cn, KTelem *rec) {
  return tabcols::get_by(g_kt, "getKTelemByCn", tabcols::kKT, rec, tabcols::Clear::yes, "KTCN", "CN", cn);
}

// Selects STATUS alone. The rest of the record is not read from the row, so the result must not be
// passed to updKTelem, which would write those other fields back.
int getKTStatusByCn(int32_t cn, KTelem *rec) {
  static const tabcols::Cols cols(tabcols::kKT, {"STATUS"});
  return tabcols::get_by(g_kt, "getKTStatusByCn", tabcols::kKT, rec, tabcols::Clear::yes, cols, "KTSTATCN", "CN", cn,
                         [](KTelem *) {});
}

int getKTCmdtypByCn(int32_t cn, KTelem *rec) {
  static const tabcols::Cols cols(tabcols::kKT, {"CMDTYPE"});
  return tabcols::get_by(g_kt, "getKTCmdtypByCn", tabcols::kKT, rec, tabcols::Clear::yes, cols, "KTTYPECN", "CN", cn,
                         [](KTelem *) {});
}

// The head is zeroed first, next included. A chain still hanging from it is lost, not freed, so
// call freeKTlist before reusing a head.
int getKTelemList(KTelem *head) {
  std::memset(head, 0, sizeof *head);
  return tabcols::read_list(g_kt, "getKTelemList", head, tabcols::kKT, tabcols::Cols(tabcols::kKT), "KTLIST");
}

int getKTelemListByCmdtype(const char *cmdtype, KTelem *head) {
  std::memset(head, 0, sizeof *head);
  // CMDTYPE is not selected, since it is known; the row function copies this text into each record
  // instead. The copy is cut to the field, while the search uses the full text.
  std::string sel = arg_text(cmdtype);
  return tabcols::read_list(g_kt, "getKTelemList", head, tabcols::kKT, all_but("CMDTYPE"), "KTLISTCT",
                            " WHERE CMDTYPE = ?", {zyn::sql::in_var(sel)},
                            [&sel](KTelem *r) { std::snprintf(r->CMDTYPE, sizeof r->CMDTYPE, "%s", sel.c_str()); });
}

int getKTelemListByZynid(int32_t zynid, KTelem *head) {
  std::memset(head, 0, sizeof *head);
  int32_t sel = zynid;
  return tabcols::read_list(g_kt, "getKTelemList", head, tabcols::kKT, all_but("ZYNID"), "KTLISTZYNID",
                            " WHERE ZYNID = ?", {zyn::sql::in_var(sel)}, [&sel](KTelem *r) { r->ZYNID = sel; });
}

int getKTCnPrListByStatus(const char *status, KTelem *head) {
  (void)sqlReconnect();
  std::memset(head, 0, sizeof *head);
  std::string sel = arg_text(status);
  // The row function serves both steps of the cursor: on the first call DECLARE binds the
  // selection and delivers the first row, afterwards FETCH delivers the next. Input variables are
  // bound only at the DECLARE, so they have to outlive just that call.
  return zyn::tabfw::read_list(g_kt, "getKTCnPrListByStatus", head, "CLOSE KTLISTSTAT", [&sel](KTelem *r, bool first) {
    return first ? zyn::sql::exec(
                       "DECLARE KTLISTSTAT CURSOR FOR SELECT CN , PRIORITY , ZYNID , CMDTYPE FROM KT  WHERE "
                       "STATUS = ?",
                       zyn::sql::in(sel), zyn::sql::out(r->CN, r->PRIORITY, r->ZYNID, r->CMDTYPE))
                 : zyn::sql::exec("FETCH KTLISTSTAT", zyn::sql::out(r->CN, r->PRIORITY, r->ZYNID, r->CMDTYPE));
  });
}

// Finds waiting commands that should run before one with priority p and schedule time t, among
// those already due. With p = 5 and t = 1000, a due row of priority 3 qualifies, as does priority
// 5 scheduled at 900; priority 5 at 1000 and priority 6 do not. The rows come in no promised
// order.
int getKTelemListByPriority(int16_t p, int32_t t, KTelem *head) {
  (void)sqlReconnect();
  std::memset(head, 0, sizeof *head);
  int32_t now = getKTnow();
  // The priority appears at two placeholders, and placeholders are filled by position: now, p1,
  // p2, bound.
  int16_t p1 = p, p2 = p;
  int32_t bound = t;
  return zyn::tabfw::read_list(g_kt, "getKTelemListByPriority", head, "CLOSE KTLISTPRIO", [&](KTelem *r, bool first) {
    int32_t sched = 0;
    const int rc = first
                       ? zyn::sql::exec(
                             "DECLARE KTLISTPRIO CURSOR FOR SELECT CN       ,PRIORITY       ,DTSCHEDULE FROM KT  WHERE "
                             "STATUS = 'qn' AND FLAGSERIAL = 0 AND DTSCHEDULE <= ? AND  (  PRIORITY < ?  OR  ( "
                             "PRIORITY = ? AND DTSCHEDULE < ? )) ",
                             zyn::sql::in(now, p1, p2, bound), zyn::sql::out(r->CN, r->PRIORITY, sched))
                       : zyn::sql::exec("FETCH KTLISTPRIO", zyn::sql::out(r->CN, r->PRIORITY, sched));
    // sched is filled only when a row was delivered, so the conversion waits for rc 0. The other
    // list reads with dates do the same.
    if (rc == 0) tab_long_to_date(sched, r->DTSCHEDULE);
    return rc;
  });
}

int getKTCnPrListByStatusDt(const char *status, KTelem *head) {
  (void)sqlReconnect();
  std::memset(head, 0, sizeof *head);
  std::string sel = arg_text(status);
  int32_t now = getKTnow();
  // No function name is passed here; this function writes its own trace line below.
  const int rc = zyn::tabfw::read_list(g_kt, nullptr, head, "CLOSE KTLSPRDT", [&](KTelem *r, bool first) {
    int32_t sched = 0;
    const int r2 =
        first ? zyn::sql::exec({"DECLARE KTLSPRDT CURSOR FOR SELECT CN       ,PRIORITY       ,DTSCHEDULE FROM KT  "
                              "WHERE STATUS = ? ",
                              " AND DTSCHEDULE <= ?"},
                             zyn::sql::in(sel, now), zyn::sql::out(r->CN, r->PRIORITY, sched))
              : zyn::sql::exec("FETCH KTLSPRDT", zyn::sql::out(r->CN, r->PRIORITY, sched));
    if (r2 == 0) tab_long_to_date(sched, r->DTSCHEDULE);
    return r2;
  });
  if (rc != 0) zyn::tabfw::trace(g_kt, "o", 3, "getKTCnPrListByStatusDtselect returns %d", rc);
  return rc;
}

// Collects ended ('en') and deleted ('dn') commands done strictly before t. A DTDONE of 0, which
// updKTStatusDel stores for an empty text, lies below every nonzero bound, so such rows are
// selected at once.
int getKTDelList(int32_t t, KTelem *head) {
  (void)sqlReconnect();
  std::memset(head, 0, sizeof *head);
  int32_t bound = t;
  return zyn::tabfw::read_list(g_kt, "getKTDelList", head, "CLOSE KTDELLIST", [&bound](KTelem *r, bool first) {
    int32_t done = 0;
    const int rc =
        first ? zyn::sql::exec({"DECLARE KTDELLIST CURSOR FOR SELECT CN       ,CMDTYPE       ,DTDONE       ,STATUS "
                              "FROM KT  WHERE (  STATUS = 'en'",
                              "         OR STATUS = 'dn' )", " AND DTDONE < ?"},
                             zyn::sql::in(bound), zyn::sql::out(r->CN, r->CMDTYPE, done, r->STATUS))
              : zyn::sql::exec("FETCH KTDELLIST", zyn::sql::out(r->CN, r->CMDTYPE, done, r->STATUS));
    if (rc == 0) tab_long_to_date(done, r->DTDONE);
    return rc;
  });
}

// Fills only CN of each record; the command type is not copied into it.
int getKTcListbyCmd(const char *cmdtype, KTelem *head) {
  (void)sqlReconnect();
  std::memset(head, 0, sizeof *head);
  std::string sel = arg_text(cmdtype);
  return zyn::tabfw::read_list(g_kt, "getKTcListbyCmd", head, "CLOSE KTCLISTCMD", [&sel](KTelem *r, bool first) {
    return first ? zyn::sql::exec(
                       {"DECLARE KTCLISTCMD CURSOR FOR SELECT CN FROM KT  WHERE STATUS = 'cn'", " AND   CMDTYPE = ?"},
                       zyn::sql::in(sel), zyn::sql::out(r->CN))
                 : zyn::sql::exec("FETCH KTCLISTCMD", zyn::sql::out(r->CN));
  });
}

// Reads the same set of rows that delKTOKList removes.
int getKTOKList(KTelem *head) {
  (void)sqlReconnect();
  std::memset(head, 0, sizeof *head);
  return zyn::tabfw::read_list(g_kt, "getKTOKList", head, "CLOSE KTOKLIST", [](KTelem *r, bool first) {
    return first ? zyn::sql::exec(
                       {"DECLARE KTOKLIST CURSOR FOR SELECT CN FROM KT  WHERE STATUS = 'qn'", " AND   CMDTYPE = 'OK' "},
                       zyn::sql::in(), zyn::sql::out(r->CN))
                 : zyn::sql::exec("FETCH KTOKLIST", zyn::sql::out(r->CN));
  });
}

int freeKTlist(KTelem *head) { return zyn::tabfw::free_list(head); }

// --- writes ------------------------------------------------------------------

int insKTelem(KTelem *rec) {
  // The number stored in the row comes from the process identity, -1 if none is set. rec->ZYNID is
  // neither used nor changed.
  const int32_t zynid = zynid_get();
  // Started before the reconnect, so its cost counts too. Every return after this point has to
  // stop the timing, and failed inserts are measured as well.
  startKTinsTiming();
  (void)sqlReconnect();
  tabcols::Row row(tabcols::kKT, rec);
  int rc = row.to_table();
  if (rc != 0) {
    zyn::tabfw::trace(g_kt, "o", 1, "insKTelem exec_insert returns %d", rc);
    stopKTinsTiming();
    return rc;
  }
  // A new command without a last-used date takes its creation time. Only the converted value
  // changes, the text in rec stays empty; the line has to follow to_table, which produces both
  // values.
  if (rec->DTLASTUSED[0] == '\0') row.time(tabcols::kKT.at("DTLASTUSED")) = row.time(tabcols::kKT.at("DTCREATED"));
  // These write into the caller's record, unlike updKTelem, which blanks a copy.
  blank_if_empty(rec->HELDBY);
  blank_if_empty(rec->FREEDBY);
  blank_if_empty(rec->DELETEDBY);

  read_tabspec();
  {
    zyn::tabfw::ColVals cv(g_kt);
    // ZYNID is left out of the record's columns and added separately, so that it appears once and
    // with the process's own number.
    tabcols::add(cv, row, all_but("ZYNID"));
    cv.i32("ZYNID", zynid);
    rc = cv.rc();
    if (rc == 0) {
      if (g_kt.ptd == nullptr) zyn::tabfw::trace(g_kt, "o", 1, "insKTelem exec_insert ptd_kt is NULL!");
      rc = exec_insert(1, g_kt.ptd, cv.cols(), cv.vals());
      if (rc != 0) zyn::tabfw::trace(g_kt, "o", 1, "insKTelem exec_insert returns %d", rc);
    }
  }
  stopKTinsTiming();
  return rc;
}

int delKTelem(int32_t cn) {
  startKTdelTiming();
  (void)sqlReconnect();
  read_tabspec();
  // Preset so that a condition that cannot be built returns this code, and the delete is skipped
  // instead of running without its key.
  int rc = TAB_INTERNAL;
  if (g_where.built || initKTwhere()) {
    g_where.set(cn);
    rc = exec_delete(1, g_kt.ptd, g_where.where());
  }
  if (rc != 0) zyn::tabfw::trace(g_kt, "o", 1, "delKTelem exec_delete (%d) returns %d", cn, rc);
  stopKTdelTiming();
  return rc;
}

// Works by selection in one statement, so it bypasses the prepared condition and the delete
// timing.
int delKTOKList(void) {
  (void)sqlReconnect();
  return zyn::sql::exec({"DELETE FROM KT", "WHERE CMDTYPE = 'OK' AND STATUS = 'qn'"});
}

int updKTStatus(KTelem *rec) {
  const int rc = kt_update(rec, [rec](zyn::tabfw::ColVals &cv) {
    cv.text("STATUS", rec->STATUS);
    // A status change through this function also assigns the row to the calling process. The other
    // executor-form updates leave ZYNID alone.
    cv.i32("ZYNID", zynid_get());
    cv.i32("DTLASTUSED", getKTnow());
    return 0;
  });
  // STATUS may be the very text that was refused for lacking its terminator, so it is printed only
  // when terminated.
  if (rc != 0)
    zyn::tabfw::trace(g_kt, "o", 1, "updKTStatus exec_update (%s) returns %d",
                 zyn::tabfw::terminated(rec->STATUS) ? rec->STATUS : "", rc);
  return rc;
}

int updKTStatusSch(KTelem *rec) {
  const int rc = kt_update(rec, [rec](zyn::tabfw::ColVals &cv) {
    int32_t sched = 0;
    // An unreadable date returns before any column is added, leaving status and schedule both
    // unchanged.
    if (const int dr = tab_date_to_long(rec->DTSCHEDULE, &sched); dr != 0) return dr;
    cv.text("STATUS", rec->STATUS);
    cv.i32("DTSCHEDULE", sched);
    cv.i32("DTLASTUSED", getKTnow());
    return 0;
  });
  if (rc != 0) zyn::tabfw::trace(g_kt, "o", 1, "updKTStatusSch exec_update returns %d", rc);
  return rc;
}

int updKTStatusDon(KTelem *rec) {
  const int rc = kt_update(rec, [rec](zyn::tabfw::ColVals &cv) {
    // Read once, so that DTDONE and DTLASTUSED carry the same second when the record gives no done
    // date.
    const int32_t now = getKTnow();
    int32_t done = 0;
    if (const int dr = tab_date_to_long(rec->DTDONE, &done); dr != 0) return dr;
    // An empty text converts without error, so it has to be recognised by the text itself and not
    // by the code.
    if (rec->DTDONE[0] == '\0') done = now;
    cv.text("STATUS", rec->STATUS);
    cv.i32("DTDONE", done);
    cv.i32("DTLASTUSED", now);
    return 0;
  });
  if (rc != 0) zyn::tabfw::trace(g_kt, "o", 1, "updKTStatusDon exec_update returns %d", rc);
  return rc;
}

int updKTStatusErr(KTelem *rec) {
  const int rc = kt_update(rec, [rec](zyn::tabfw::ColVals &cv) {
    cv.text("STATUS", rec->STATUS);
    cv.i16("ERRORCODE", rec->ERRORCODE);
    cv.i32("DTLASTUSED", getKTnow());
    return 0;
  });
  if (rc != 0) zyn::tabfw::trace(g_kt, "o", 1, "updKTStatusErr exec_update returns %d", rc);
  return rc;
}

int updKTStatusDel(KTelem *rec) {
  const int rc = kt_update(rec, [rec](zyn::tabfw::ColVals &cv) {
    int32_t done = 0;
    if (const int dr = tab_date_to_long(rec->DTDONE, &done); dr != 0) return dr;  // an empty text stays 0, not now
    cv.text("STATUS", rec->STATUS);
    cv.text("DELETEDBY", rec->DELETEDBY);
    cv.text("XIDDELETED", rec->XIDDELETED);
    cv.i32("DTDONE", done);
    cv.i32("DTLASTUSED", getKTnow());
    return 0;
  });
  if (rc != 0) zyn::tabfw::trace(g_kt, "o", 1, "updKTStatusDel exec_update returns %d", rc);
  return rc;
}

// Sets the release fields and the new status together. DTLASTUSED is not stamped here, unlike in
// the updKTStatus functions, and an empty DTFREE is not replaced by the current time.
int updKT_free(KTelem *rec) {
  const int rc = kt_update(rec, [rec](zyn::tabfw::ColVals &cv) {
    int32_t dtfree = 0;
    if (const int dr = tab_date_to_long(rec->DTFREE, &dtfree); dr != 0) return dr;
    cv.i16("FLAGSERIAL", rec->FLAGSERIAL);
    cv.text("STATUS", rec->STATUS);
    cv.text("FREEDBY", rec->FREEDBY);
    cv.text("XIDFREED", rec->XIDFREED);
    cv.i32("DTFREE", dtfree);
    return 0;
  });
  if (rc != 0) zyn::tabfw::trace(g_kt, "o", 1, "updKT_free exec_update returns %d", rc);
  return rc;
}

int updKTFlagser(KTelem *rec) {
  const int rc = kt_update(rec, [rec](zyn::tabfw::ColVals &cv) {
    cv.i16("FLAGSERIAL", rec->FLAGSERIAL);
    return 0;
  });
  // The end-of-fetch code goes back to the caller untraced; the caller has to handle it.
  if (rc != 0 && rc != DBI_W_END_FETCH)
    zyn::tabfw::trace(g_kt, "o", 1, "updKTFlagser exec_update returns %d for %d", rc, rec->CN);
  return rc;
}

int updKTErrorcode(KTelem *rec) {
  const int rc = kt_update(rec, [rec](zyn::tabfw::ColVals &cv) {
    cv.i16("ERRORCODE", rec->ERRORCODE);
    return 0;
  });
  if (rc != 0)
    zyn::tabfw::trace(g_kt, "o", 1, "updKTErrorcode exec_update returns %d ( c:%d e:%d )", rc, rec->CN, rec->ERRORCODE);
  return rc;
}

int updKTDtschedule(KTelem *rec) {
  const int rc = kt_update(rec, [rec](zyn::tabfw::ColVals &cv) {
    int32_t sched = 0;
    if (const int dr = tab_date_to_long(rec->DTSCHEDULE, &sched); dr != 0) return dr;
    cv.i32("DTSCHEDULE", sched);
    return 0;
  });
  // The end-of-fetch code is traced only at level 5, other failures at level 1; both are returned.
  if (rc != 0) zyn::tabfw::trace(g_kt, "o", rc == DBI_W_END_FETCH ? 5 : 1, "updKTDtschedule exec_update returns %d", rc);
  return rc;
}

// Puts every command in 'sn' back to 'qn', whichever process it belongs to, so that the reads of
// waiting commands find it again. Schedule, priority and ZYNID keep their values.
int updKTResetScheduled(void) {
  (void)sqlReconnect();
  int32_t now = getKTnow();
  return zyn::sql::exec({"UPDATE KT ", "SET STATUS = 'qn'", "   ,DTLASTUSED = ? ", " WHERE STATUS = 'sn'"},
                      zyn::sql::in(now));
}

int updKTelem(KTelem *rec) {
  (void)sqlReconnect();
  // Works on a copy, so the blanks stored below do not show in the caller's record.
  KTelem w = *rec;
  tabcols::Row row(tabcols::kKT, &w);
  int rc = row.to_table();
  // The texts are bound directly from the record here, without a ColVals to refuse a bad one, so a
  // missing terminator has to be caught before the statement.
  if (rc == 0 && !row.texts_terminated()) rc = DBI_E_TOO_LONG;
  if (rc != 0) {
    zyn::tabfw::trace(g_kt, "d", 1, "update KT (%d) returns %d", rec->CN, rc);
    return rc;
  }
  blank_if_empty(w.HELDBY);
  blank_if_empty(w.FREEDBY);
  blank_if_empty(w.DELETEDBY);
  // The same list produces the SET text and the bound values, which keeps placeholders and values
  // in step; CN follows last for the WHERE. ZYNID is in the list, so the record's number is
  // written, not that of the process.
  const tabcols::Cols &set = all_but("CN");
  rc = tabcols::Bind()
           .in(row, set)
           .in(zyn::sql::in_var(w.CN))
           .end()
           .exec(std::string("UPDATE KT SET ") + set.assignments() + " WHERE CN = ?");
  if (rc != 0) {
    // Yields the converted time value of a date column, so the trace shows the numbers that were
    // bound and not the date texts.
    auto t = [&row](const char *col) { return row.time(tabcols::kKT.at(col)); };
    zyn::tabfw::trace(g_kt, "d", 1, "update KT (%d %s %d %d %d %d %d %s %s %s %d %s %s %d %s %s %d %d %d) returns %d",
                 w.CN, w.CMDTYPE, w.PRIORITY, t("DTCREATED"), t("DTDONE"), t("DTSCHEDULE"), w.FLAGSERIAL, w.STATUS,
                 w.HELDBY, w.XIDHELD, t("DTHOLD"), w.FREEDBY, w.XIDFREED, t("DTFREE"), w.DELETEDBY, w.XIDDELETED,
                 w.ERRORCODE, w.ZYNID, t("DTLASTUSED"), rc);
  }
  return rc;
}

int createKTtable(void) {
  return zyn::tabmod::create_table(g_kt, "createKTtable", tabcols::kKT);
}

void printKTtiming(const char *label) {
  const char *l = label != nullptr ? label : "";
  const int32_t now = kox_time(nullptr);
  // Needs at least 61 seconds since the last output. g_last_print starts at 0, so the first call
  // writes at once, and the unsigned difference stays right when the signed value turns negative
  // in 2038.
  if (static_cast<uint32_t>(now) - static_cast<uint32_t>(g_last_print) > 60u) {  // unsigned seconds
    long ins100 = 0, del100 = 0;
    // Both rings must be full before either is summed; until then avr100 is written as 0 for
    // inserts and deletes alike.
    if (g_ins.count > 100 && g_del.count > 100) {
      ins100 = ring_sum(g_ins);
      del100 = ring_sum(g_del);
    }
    // Guards the division by count, which is 0 before the first insert and right after a reset.
    if (g_ins.count != 0)
      zyn::tabfw::trace(g_kt, "p", 4, "%s : insKT (%ld) min %ld max %ld avr %ld millisecs avr100 %ld", l, g_ins.count,
                   g_ins.min, g_ins.max, g_ins.sum / g_ins.count, ins100 / 100);
    if (g_del.count != 0)
      zyn::tabfw::trace(g_kt, "p", 4, "%s : delKT (%ld) min %ld max %ld avr %ld millisecs avr100 %ld", l, g_del.count,
                   g_del.min, g_del.max, g_del.sum / g_del.count, del100 / 100);
    g_last_print = now;
  }
  // Runs on every call, also when nothing is written, so the sums are checked as often as the
  // caller comes by and not once a minute.
  reset_if_near_overflow(g_ins);
  reset_if_near_overflow(g_del);
}

}  // extern "C"
