// Dump and load of table group 2: LC, LM, LU, LX, NK, OK, OP, PT, QE, QS.
//
// Writers and load handlers as in group 1, with two differences: a row that
// cannot be stored is reported by its failure line, counted, and the load
// goes on (the load then fails at its end); and several handlers fill
// defaults, cut values to their columns or translate flag words (LU, NK).
// The counter LC is read in a transaction bracket through the SQL entry
// point, so that an empty or missing counter is reported rather than ending
// the process.  Operator commands (OK) are loaded only when the load asks
// for them: an OK row names a command the monitor runs with its own rights.
//
// Uses: the shared writer and handler frame (dumptab), the table layer's
// modules of LC, LM, station tables, OK, PT, QS and QE, rpdlx for LX, the SQL
// entry point and the date conversions of the utility library.
#include <cinttypes>
#include <cstring>
#include <string>

#include "core/admin/dumpdrv.h"
#include "core/admin/dumptab.h"
#include "core/admin/rpdlx.h"
#include "core/base/cmdvalue.h"
#include "core/db/rpdsql.h"
#include "core/db/txguard.h"
#include "core/tables/lc.h"
#include "core/tables/lmlt.h"
#include "core/tables/okecbb.h"
#include "core/tables/pt.h"
#include "core/tables/qsqe.h"
#include "core/tables/station.h"
#include "util/kox_dattim.h"

namespace {

using zyn::adm::DumpLine;
using namespace zyn::adm::dumptab;  // the shared writer and handler frame

const OutFn kOut = out_stdout;

// ---- LC --------------------------------------------------------------------

int dump_LC(LPLOG *log) {
  msg_table("DUMP_TABLE", "LC");
  zyn::sql::TxGuard tx;  // the bracket only holds the table for the read
  int32_t cn = 0;
  const int rc = zyn::sql::exec("DECLARE DUMP_LC CURSOR FOR SELECT CN FROM LC", zyn::sql::in(), zyn::sql::out(cn));
  (void)zyn::sql::exec("CLOSE DUMP_LC");  // one row
  (void)tx.commit();                    // nothing was changed
  if (rc == RPDSQL_NO_ROW || rc == DBI_W_END_FETCH) {
    msg_table("TABLE_EMPTY", "LC");
    return 0;
  }
  if (rc == DBI_E_TABLE_NOT_EXIST) {
    msg_table("TABLE_NOT_EXIST", "LC");
    return 0;
  }
  if (rc != 0) return rc;
  DumpLine l("LC");
  l.i32("CN", cn);
  return put(log, l);
}

int32_t store_LC(CMDITEMS *it, void *) {
  Line l = first_line(it, "LC", kOut);
  int32_t cn = 0;
  l.conv("CN", S_TO_CN, &cn);
  if (!l.ok()) return l.rc();
  // Every row goes; the insert decides.
  return replace_row(kOut, "LC", [] { return zyn::sql::exec("DELETE FROM LC"); }, [&] { return insLCelem(&cn); });
}

// ---- Layouts ---------------------------------------------------------------

constexpr ColRule kLUrules[] = {{.col = "FLGSYNC", .as = "SYNCLEVEL", .yes = "CONFIRM", .no = "NONE"},
                                {.col = "FLGCONV", .as = "TYPE", .yes = "MAPPED", .no = "BASIC"}};
constexpr ColRule kNKrules[] = {{.col = "FTP", .dflt = "O"},
                                {.col = "PROTOCOL", .dflt = "L"},
                                {.col = "PRIORITY", .dflt = "10"},
                                {.col = "FLAGSUSPND", .as = "FLGSUSPND", .flags = kNotLoaded, .yes = "TRUE", .no = "FALSE"},
                                {.col = "AUTODIAL", .dflt = "Y"},
                                {.col = "DELAY", .dflt = "0"},
                                {.col = "PSESSIONS", .dflt = "-1"}};
// OP: two blanks before each pair from SENDBLOCKS on.
constexpr ColRule kOPrules[] = {{.col = "SID", .blanks = 1},
                                {.col = "ODETTEID", .blanks = 1},
                                {.col = "PSWFROM", .blanks = 1},
                                {.col = "PSWTO", .blanks = 1},
                                {.col = "FLAGCOMP", .flags = kNoted | kLast},
                                {.col = "FLAGCRYP", .flags = kNoted | kLast},
                                {.col = "ROUTING", .dflt = ""},
                                {.col = "SECURITY", .dflt = ""},
                                {.col = "USEPKI", .dflt = ""},
                                {.col = "USEULS", .dflt = "OPTIONAL"},
                                {.col = "OFTPLEV", .dflt = ""},
                                {.col = "USERSEP", .dflt = ""},
                                {.col = "DIRECTION", .dflt = ""},
                                {.col = "COMPFLAGS", .dflt = ""},
                                {.col = "CRYPFLAGS", .dflt = ""}};
constexpr ColRule kQErules[] = {{.col = "CN", .flags = kSpaced}, {.col = "CNQS", .flags = kSpaced}};
constexpr ColRule kQSrules[] = {
    {.col = "CN", .flags = kSpaced}, {.col = "CNIE", .flags = kSpaced}, {.col = "CNQE", .flags = kSpaced}};

const Layout kLayLM{&tabcols::kLM};
const Layout kLayLU{&tabcols::kLU, kLUrules, 1, 0,
                    "SID LUNAME TPNAME USERID PASSWORD PROFILE MODE SECURITY FLGSYNC FLGCONV NETID"};
const Layout kLayNK{&tabcols::kNK, kNKrules};
// The load reads NK in two steps: the priority is checked before the rest.
const Layout kLayNKkey{&tabcols::kNK, kNKrules, 1, 0, nullptr, "SID FTP PROTOCOL PRIORITY"};
const Layout kLayNKrest{&tabcols::kNK, kNKrules, 1, 0, nullptr, "AUTODIAL DELAY PSESSIONS"};
const Layout kLayOK{&tabcols::kOK};
const Layout kLayOP{&tabcols::kOP, kOPrules, 2, 2};
const Layout kLayPT{&tabcols::kPT};
const Layout kLayQE{&tabcols::kQE, kQErules};
const Layout kLayQS{&tabcols::kQS, kQSrules};

// ---- LM --------------------------------------------------------------------

int dump_LM(LPLOG *log) { return write_list<LMelem>(log, kLayLM, getLMelemList); }

int32_t store_LM(CMDITEMS *it, void *) {
  return upsert_line<LMelem>(it, kLayLM, kOut, "INSERT/UPDATE LM", getLMelemByCn, updLMelem, insLMelem);
}

// ---- LU --------------------------------------------------------------------

int dump_LU(LPLOG *log) { return write_list<LUelem>(log, kLayLU, getLUelemList); }

int32_t store_LU(CMDITEMS *it, void *) {
  if (const int32_t idrc = check_ids(it, "LU", kOut, {{"SID"}}); idrc != 0) return idrc;
  Line l = first_line(it, "LU", kOut);
  LUelem rec{};
  bool sync = false, mapped = true;
  l.text("SID", rec.SID);
  l.text("NETID", rec.NETID, " ", 8);
  l.text("LUNAME", rec.LUNAME, " ", 8);
  if (!l.ok()) return l.rc();
  long rc = 0;
  if (l.value("TPNAME", &rc) == nullptr) {
    say(kOut, "store_LU: GET_VAL(TPNAME) failed (rc = %ld, sid=%s)", rc, rec.SID);
    return static_cast<int32_t>(rc);
  }
  l.text("TPNAME", rec.TPNAME, nullptr, 64);
  l.text("USERID", rec.USERID, " ", 10);
  l.text("PASSWORD", rec.PASSWORD, " ", 10);
  l.text("PROFILE", rec.PROFILE, " ", 64);
  l.text("MODE", rec.MODE, " ", 8);
  const int16_t zero = 0;
  l.number("SECURITY", &rec.SECURITY, &zero);
  if (!l.ok()) return l.rc();
  if (const char *v = l.value("FLGSYNC")) sync = std::strcmp(v, "TRUE") == 0;
  if (const char *v = l.value("SYNCLEVEL")) {
    if (std::strcmp(v, "NONE") == 0) {
      sync = false;
    } else if (std::strcmp(v, "CONFIRM") == 0) {
      sync = true;
    } else {
      say(kOut, "store_LU (SID = %s): \"SYNCLEVEL=%s\" invalid; use 'CONFIRM' or 'NONE'\n", rec.SID, v);
      return 99;
    }
  }
  if (const char *v = l.value("FLGCONV")) mapped = std::strcmp(v, "TRUE") == 0;
  if (const char *v = l.value("TYPE")) {
    if (std::strcmp(v, "BASIC") == 0) {
      mapped = false;
    } else if (std::strcmp(v, "MAPPED") == 0) {
      mapped = true;
    } else {
      say(kOut, "store_LU (SID = %s): \"TYPE=%s\" invalid; use 'MAPPED' or 'BASIC'\n", rec.SID, v);
      return 99;
    }
  }
  rec.FLGSYNC = sync ? 1 : 0;
  rec.FLGCONV = mapped ? 1 : 0;
  return replace_row(kOut, "LU", [&] { return delLUelem(rec.SID); }, [&] { return insLUelem(&rec); });
}

// ---- LX --------------------------------------------------------------------

int dump_LX(LPLOG *log) {
  return write_list<LXelem>(log, "LX", getLXelemList, [](const LXelem &r) {
    DumpLine l("LX");
    l.text("SID", r.SID).text(r.NAME, r.VAL);
    return l;
  });
}

int32_t store_LX(CMDITEMS *it, void *) {
  if (const int32_t idrc = check_ids(it, "LX", kOut, {{"SID"}}); idrc != 0) return idrc;
  Line l = first_line(it, "LX", kOut);
  char sid[17];
  l.text("SID", sid);
  if (!l.ok()) return l.rc();
  for (int i = 0; i < it->i_npos; ++i) {
    std::string assignment = it->pos[i] != nullptr ? it->pos[i] : "";
    std::string station = sid;
    const int rc = rpdlx(RPDLX_SET_TEXT, station.data(), nullptr, 0, 0, assignment.data());
    if (rc != 0) {
      say(kOut, "store_LX: \"%s\" invalid\n\t(rc = %ld, sid = %s)", it->pos[i] != nullptr ? it->pos[i] : "",
          static_cast<long>(rc), sid);
      return rc;
    }
    ++load_stats().stored;
  }
  return 0;
}

// ---- NK --------------------------------------------------------------------

int dump_NK(LPLOG *log) { return write_list<NKelem>(log, kLayNK, getNKelemList); }

int32_t store_NK(CMDITEMS *it, void *) {
  if (const int32_t idrc = check_ids(it, "NK", kOut, {{"SID"}}); idrc != 0) return idrc;
  Line l = first_line(it, "NK", kOut);
  NKelem rec{};
  l.read(kLayNKkey, &rec);
  if (!l.ok()) return l.rc();
  if (rec.PRIORITY <= 0 || rec.PRIORITY > 100) {
    say(kOut, "NK priority (%d) invalid; using default (%d)", rec.PRIORITY, 10);
    rec.PRIORITY = 10;
  }
  if (const char *v = l.value("FLGSUSPND")) rec.FLAGSUSPND = std::strcmp(v, "TRUE") == 0 ? 1 : 0;
  l.read(kLayNKrest, &rec);
  if (!l.ok()) return l.rc();
  return replace_row(
      kOut, "NK", [&] { return tabcols::sql_delete_key(tabcols::kNK, &rec); },
      [&] { return insNKelem(&rec); });
}

// ---- OK --------------------------------------------------------------------

int dump_OK(LPLOG *log) { return write_list<OKelem>(log, kLayOK, getOKelemList); }

// Loaded only with the operator-command option, as its KT row (store_KT).
int32_t store_OK(CMDITEMS *it, void *) {
  OKelem rec{};
  int32_t rc = 0;
  if (!read_line(it, kLayOK, &rec, kOut, &rc)) return rc;
  if (!load_opcmds()) {
    ++load_stats().skipped;
    return 0;
  }
  return replace_row(kOut, "OK", [&] { return delOKelem(rec.CN); }, [&] { return insOKelem(&rec); });
}

// ---- OP --------------------------------------------------------------------

int dump_OP(LPLOG *log) { return write_list<OPelem>(log, kLayOP, getOPelemList); }

int32_t store_OP(CMDITEMS *it, void *) {
  if (const int32_t idrc = check_ids(it, "OP", kOut, {{"SID"}}); idrc != 0) return idrc;
  OPelem rec{};
  int32_t rc = 0;
  if (!read_line(it, kLayOP, &rec, kOut, &rc)) return rc;
  OPelem old{};
  const int w = getOPelemBySid(rec.SID, &old) == 0 ? updOPelem(&rec) : insOPelem(&rec);
  if (w != 0) {
    ++load_stats().failed;
    say(kOut, "INSERT /UPDATE OP failed (rc = %ld)", static_cast<long>(w));
    say(kOut, "sid=%s", rec.SID);
    say(kOut, "odetteid=%s", rec.ODETTEID);
  } else {
    ++load_stats().stored;
  }
  return 0;
}

// ---- PT --------------------------------------------------------------------

int dump_PT(LPLOG *log) { return write_list<PTelem>(log, kLayPT, getPTelemList); }

int32_t store_PT(CMDITEMS *it, void *) {
  Line l = first_line(it, "PT", kOut);
  if (const char *mode = l.value("MODE"); mode != nullptr && (mode[0] == 't' || mode[0] == 'T')) {
    ++load_stats().skipped;
    return 0;
  }
  PTelem rec{};
  l.read(kLayPT, &rec);
  if (!l.ok()) return l.rc();
  return replace_row(kOut, "PT", [&] { return delPTelem(rec.NAME); }, [&] { return insPTelem(&rec); });
}

// ---- QE --------------------------------------------------------------------

int dump_QE(LPLOG *log) { return write_list<QEelem>(log, kLayQE, getQEelemList); }

int32_t store_QE(CMDITEMS *it, void *) {
  QEelem rec{};
  int32_t rc = 0;
  if (!read_line(it, kLayQE, &rec, kOut, &rc)) return rc;
  // The date is stored in its normal form; a text that is not a date is
  // refused rather than stored as no date.
  int32_t t = 0;
  if (dattim2long(rec.DTAVAIL, &t) != 0) {
    say(kOut, "store_QE: DTAVAIL='%s' is invalid", rec.DTAVAIL);
    return kInvalid;
  }
  if (long2dattim(t, rec.DTAVAIL) != 0) rec.DTAVAIL[0] = '\0';
  return replace_row(kOut, "QE", [&] { return delQEelem(rec.CN); }, [&] { return insQEelem(&rec); });
}

// ---- QS --------------------------------------------------------------------

int dump_QS(LPLOG *log) { return write_list<QSelem>(log, kLayQS, getQSelemList); }

int32_t store_QS(CMDITEMS *it, void *) {
  return replace<QSelem>(it, kLayQS, kOut, [](QSelem &r) { return delQSelem(r.CN); }, insQSelem);
}

// ---- The group ---------------------------------------------------------------

const GroupTable kGroup[] = {
    {"LC", dump_LC, "LC: CN", store_LC},
    {"LM", dump_LM, "LM: CN MSGCLASS MSGTEXTLM", store_LM},
    {"LU", dump_LU,
     "LU: SID NETID LUNAME TPNAME USERID PASSWORD PROFILE    MODE SECURITY FLGSYNC SYNCLEVEL FLGCONV TYPE", store_LU},
    {"LX", dump_LX, "LX: 1-99 SID ", store_LX},
    {"NK", dump_NK, "NK: SID  FTP  PROTOCOL  PRIORITY  FLGSUSPND  AUTODIAL  DELAY  PSESSIONS", store_NK},
    {"OK", dump_OK, "OK: CN CID CPID TEXTOK", store_OK},
    {"OP", dump_OP,
     "OP: SID  ODETTEID  PSWFROM  PSWTO  SENDBLOCKS RECVBLOCKS OCREVAL OEXBUF  CODEIN CODEOUT USERFIELD RETRY "
     "EERP_IN EERP_OUT VDSNCHAR FLAGCOMP FLAGCRYP ROUTING SECURITY USEPKI USEULS  OFTPLEV USERSEP DIRECTION "
     "COMPFLAGS CRYPFLAGS ",
     store_OP},
    {"PT", dump_PT, "PT: NAME MODE TYPE LEN VAL", store_PT},
    {"QE", dump_QE, "QE: CN SIDNEIGHB CNQS SIDORIG SIDDEST VDSN DTAVAIL", store_QE},
    {"QS", dump_QS,
     "QS: CN CNIE CNQE SIDORIG SIDDEST VDSN DTAVAIL    DTBEGSEND DTENDSEND SIDNEIGHB CNTSENDATT CNTRETRY", store_QS},
};

}  // namespace

extern "C" {

int rpdbd2(LPLOG *log) { return write_group(kGroup, log); }

int rpdbw2(LPHT **table) { return define_group(kGroup, table); }

int DumpStationInfoTables2(LPLOG *log) {
  return write_group(kGroup, log, {"LU", "LX", "NK", "OP"});
}

int dump_PT_entries(LPLOG *log) { return write_reported("PT", dump_PT, log); }

}  // extern "C"
