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

using zynadm::DumpLine;
using zynadm::dumptab::Line;
using zynadm::dumptab::put;
using zynadm::dumptab::say;
using zynadm::dumptab::stored;

zynadm::dumptab::OutFn g_out = zynadm::dumptab::out_stdout;

// ---- LC --------------------------------------------------------------------

int dump_LC(LPLOG *log) {
  zynadm::dumptab::msg_table("DUMP_TABLE", "LC");
  zyn::sql::TxGuard tx;  // the bracket only holds the table for the read
  int32_t cn = 0;
  const int rc = zynsql::exec("DECLARE DUMP_LC CURSOR FOR SELECT CN FROM LC", zynsql::in(), zynsql::out(cn));
  (void)zynsql::exec("CLOSE DUMP_LC");  // one row
  (void)tx.commit();                    // nothing was changed
  if (rc == RPDSQL_NO_ROW || rc == TAB_NO_MATCH) {
    zynadm::dumptab::msg_table("TABLE_EMPTY", "LC");
    return 0;
  }
  if (rc == DBI_E_TABLE_NOT_EXIST) {
    zynadm::dumptab::msg_table("TABLE_NOT_EXIST", "LC");
    return 0;
  }
  if (rc != 0) return rc;
  DumpLine l("LC");
  l.i32("CN", cn);
  return put(log, l);
}

int32_t store_LC(CMDITEMS *it, void *) {
  zynadm::dumptab::first_row("LC");
  Line l(it, "LC", g_out);
  int32_t cn = 0;
  l.conv("CN", S_TO_CN, &cn);
  if (!l.ok()) return l.rc();
  (void)zynsql::exec("DELETE FROM LC");  // every row; the insert decides
  const int rc = insLCelem(&cn);
  (void)stored(g_out, rc, "INSERT LC failed (rc = %ld)", static_cast<long>(rc));
  return 0;
}

// ---- LM --------------------------------------------------------------------

int dump_LM(LPLOG *log) {
  return zynadm::dumptab::write_list<LMelem>(log, "LM", getLMelemList, [](const LMelem &r) {
    DumpLine l("LM");
    l.i32("CN", r.CN).text("MSGCLASS", r.MSGCLASS).text("MSGTEXTLM", r.MSGTEXTLM);
    return l;
  });
}

int32_t store_LM(CMDITEMS *it, void *) {
  zynadm::dumptab::first_row("LM");
  Line l(it, "LM", g_out);
  LMelem rec{};
  l.conv("CN", S_TO_CN, &rec.CN);
  l.text("MSGCLASS", rec.MSGCLASS);
  l.text("MSGTEXTLM", rec.MSGTEXTLM);
  if (!l.ok()) return l.rc();
  LMelem old{};
  const int rc = getLMelemByCn(rec.CN, &old) == 0 ? updLMelem(&rec) : insLMelem(&rec);
  (void)stored(g_out, rc, "INSERT/UPDATE LM failed (rc = %ld)", static_cast<long>(rc));
  return 0;
}

// ---- LU --------------------------------------------------------------------

int dump_LU(LPLOG *log) {
  return zynadm::dumptab::write_list<LUelem>(log, "LU", getLUelemList, [](const LUelem &r) {
    DumpLine l("LU");
    l.text("SID", r.SID).text("LUNAME", r.LUNAME).text("TPNAME", r.TPNAME).text("USERID", r.USERID);
    if (zynadm::dumptab::secrets()) l.text("PASSWORD", r.PASSWORD);
    l.text("PROFILE", r.PROFILE).text("MODE", r.MODE).i16("SECURITY", r.SECURITY);
    l.word("SYNCLEVEL", r.FLGSYNC != 0, "CONFIRM", "NONE").word("TYPE", r.FLGCONV != 0, "MAPPED", "BASIC");
    l.text("NETID", r.NETID);
    return l;
  });
}

int32_t store_LU(CMDITEMS *it, void *) {
  zynadm::dumptab::first_row("LU");
  Line l(it, "LU", g_out);
  LUelem rec{};
  bool sync = false, mapped = true;
  l.text("SID", rec.SID);
  l.text("NETID", rec.NETID, " ", 8);
  l.text("LUNAME", rec.LUNAME, " ", 8);
  if (!l.ok()) return l.rc();
  long rc = 0;
  if (l.value("TPNAME", &rc) == nullptr) {
    say(g_out, "store_LU: GET_VAL(TPNAME) failed (rc = %ld, sid=%s)", rc, rec.SID);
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
      say(g_out, "store_LU (SID = %s): \"SYNCLEVEL=%s\" invalid; use 'CONFIRM' or 'NONE'\n", rec.SID, v);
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
      say(g_out, "store_LU (SID = %s): \"TYPE=%s\" invalid; use 'MAPPED' or 'BASIC'\n", rec.SID, v);
      return 99;
    }
  }
  rec.FLGSYNC = sync ? 1 : 0;
  rec.FLGCONV = mapped ? 1 : 0;
  (void)delLUelem(rec.SID);  // a missing row is no failure
  const int w = insLUelem(&rec);
  (void)stored(g_out, w, "INSERT LU failed (rc = %ld)", static_cast<long>(w));
  return 0;
}

// ---- LX --------------------------------------------------------------------

int dump_LX(LPLOG *log) {
  return zynadm::dumptab::write_list<LXelem>(log, "LX", getLXelemList, [](const LXelem &r) {
    DumpLine l("LX");
    l.text("SID", r.SID).text(r.NAME, r.VAL);
    return l;
  });
}

int32_t store_LX(CMDITEMS *it, void *) {
  zynadm::dumptab::first_row("LX");
  Line l(it, "LX", g_out);
  char sid[17];
  l.text("SID", sid);
  if (!l.ok()) return l.rc();
  for (int i = 0; i < it->i_npos; ++i) {
    std::string assignment = it->pos[i] != nullptr ? it->pos[i] : "";
    std::string station = sid;
    const int rc = rpdlx(RPDLX_SET_TEXT, station.data(), nullptr, 0, 0, assignment.data());
    if (rc != 0) {
      say(g_out, "store_LX: \"%s\" invalid\n\t(rc = %ld, sid = %s)", it->pos[i] != nullptr ? it->pos[i] : "",
          static_cast<long>(rc), sid);
      return rc;
    }
    ++zynadm::dumptab::load_stats().stored;
  }
  return 0;
}

// ---- NK --------------------------------------------------------------------

int dump_NK(LPLOG *log) {
  return zynadm::dumptab::write_list<NKelem>(log, "NK", getNKelemList, [](const NKelem &r) {
    DumpLine l("NK");
    l.text("SID", r.SID).text("FTP", r.FTP).text("PROTOCOL", r.PROTOCOL).i16("PRIORITY", r.PRIORITY);
    l.word("FLGSUSPND", r.FLAGSUSPND != 0, "TRUE", "FALSE").text("AUTODIAL", r.AUTODIAL);
    l.i32("DELAY", r.DELAY).i32("PSESSIONS", r.PSESSIONS);
    return l;
  });
}

int32_t store_NK(CMDITEMS *it, void *) {
  zynadm::dumptab::first_row("NK");
  Line l(it, "NK", g_out);
  NKelem rec{};
  l.text("SID", rec.SID);
  l.text("FTP", rec.FTP, "O");
  l.text("PROTOCOL", rec.PROTOCOL, "L");
  const int16_t dprio = 10;
  l.number("PRIORITY", &rec.PRIORITY, &dprio);
  if (!l.ok()) return l.rc();
  if (rec.PRIORITY <= 0 || rec.PRIORITY > 100) {
    say(g_out, "NK priority (%d) invalid; using default (%d)", rec.PRIORITY, 10);
    rec.PRIORITY = 10;
  }
  if (const char *v = l.value("FLGSUSPND")) rec.FLAGSUSPND = std::strcmp(v, "TRUE") == 0 ? 1 : 0;
  l.text("AUTODIAL", rec.AUTODIAL, "Y");
  const int32_t zero = 0, none = -1;
  l.number("DELAY", &rec.DELAY, &zero);
  l.number("PSESSIONS", &rec.PSESSIONS, &none);
  if (!l.ok()) return l.rc();
  (void)zynsql::exec({"DELETE FROM  NK", "WHERE SID = ? AND FTP = ? AND PROTOCOL = ?"},
                     zynsql::in(rec.SID, rec.FTP, rec.PROTOCOL));  // a missing row is no failure
  const int w = insNKelem(&rec);
  (void)stored(g_out, w, "INSERT NK failed (rc = %ld)", static_cast<long>(w));
  return 0;
}

// ---- OK --------------------------------------------------------------------

int dump_OK(LPLOG *log) {
  return zynadm::dumptab::write_list<OKelem>(log, "OK", getOKelemList, [](const OKelem &r) {
    DumpLine l("OK");
    l.i32("CN", r.CN).text("CID", r.CID).i32("CPID", r.CPID).text("TEXTOK", r.TEXTOK);
    return l;
  });
}

int32_t store_OK(CMDITEMS *it, void *) {
  zynadm::dumptab::first_row("OK");
  Line l(it, "OK", g_out);
  OKelem rec{};
  l.conv("CN", S_TO_CN, &rec.CN);
  l.text("CID", rec.CID);
  l.conv("CPID", S_TO_CNT, &rec.CPID);
  l.text("TEXTOK", rec.TEXTOK);
  if (!l.ok()) return l.rc();
  if (!zynadm::dumptab::load_opcmds()) {
    ++zynadm::dumptab::load_stats().skipped;
    return 0;
  }
  (void)delOKelem(rec.CN);  // a missing row is no failure
  const int w = insOKelem(&rec);
  (void)stored(g_out, w, "INSERT OK failed (rc = %ld)", static_cast<long>(w));
  return 0;
}

// ---- OP --------------------------------------------------------------------

int dump_OP(LPLOG *log) {
  return zynadm::dumptab::write_list<OPelem>(log, "OP", getOPelemList, [](const OPelem &r) {
    DumpLine l("OP");
    l.text("SID", r.SID).text("ODETTEID", r.ODETTEID);
    if (zynadm::dumptab::secrets()) l.text("PSWFROM", r.PSWFROM).text("PSWTO", r.PSWTO);
    l.i32("SENDBLOCKS", r.SENDBLOCKS, 2).i32("RECVBLOCKS", r.RECVBLOCKS, 2).i32("OCREVAL", r.OCREVAL, 2);
    l.i32("OEXBUF", r.OEXBUF, 2).text("CODEIN", r.CODEIN, 2).text("CODEOUT", r.CODEOUT, 2);
    l.text("USERFIELD", r.USERFIELD, 2).text("RETRY", r.RETRY, 2).text("EERP_IN", r.EERP_IN, 2);
    l.text("EERP_OUT", r.EERP_OUT, 2).text("VDSNCHAR", r.VDSNCHAR, 2).i16("FLAGCOMP", r.FLAGCOMP, 2);
    l.i16("FLAGCRYP", r.FLAGCRYP, 2).text("ROUTING", r.ROUTING, 2).text("SECURITY", r.SECURITY, 2);
    l.text("USEPKI", r.USEPKI, 2).text("USEULS", r.USEULS, 2).text("OFTPLEV", r.OFTPLEV, 2);
    l.text("USERSEP", r.USERSEP, 2).text("DIRECTION", r.DIRECTION, 2).text("COMPFLAGS", r.COMPFLAGS, 2);
    l.text("CRYPFLAGS", r.CRYPFLAGS, 2).trailing(2);
    return l;
  });
}

int32_t store_OP(CMDITEMS *it, void *) {
  zynadm::dumptab::first_row("OP");
  Line l(it, "OP", g_out);
  OPelem rec{};
  l.text("SID", rec.SID);
  l.text("ODETTEID", rec.ODETTEID);
  l.text("PSWFROM", rec.PSWFROM);
  l.text("PSWTO", rec.PSWTO);
  l.number("SENDBLOCKS", &rec.SENDBLOCKS);
  l.number("RECVBLOCKS", &rec.RECVBLOCKS);
  l.number("OCREVAL", &rec.OCREVAL);
  l.number("OEXBUF", &rec.OEXBUF);
  l.text("CODEIN", rec.CODEIN);
  l.text("CODEOUT", rec.CODEOUT);
  l.text("USERFIELD", rec.USERFIELD);
  l.date("RETRY", rec.RETRY);
  l.text("EERP_IN", rec.EERP_IN);
  l.text("EERP_OUT", rec.EERP_OUT);
  l.text("VDSNCHAR", rec.VDSNCHAR);
  l.text("ROUTING", rec.ROUTING, "");
  l.text("SECURITY", rec.SECURITY, "");
  l.text("USEPKI", rec.USEPKI, "");
  l.text("USEULS", rec.USEULS, "OPTIONAL");
  l.text("OFTPLEV", rec.OFTPLEV, "");
  l.text("USERSEP", rec.USERSEP, "");
  l.text("DIRECTION", rec.DIRECTION, "");
  l.text("COMPFLAGS", rec.COMPFLAGS, "");
  l.text("CRYPFLAGS", rec.CRYPFLAGS, "");
  if (!l.ok()) return l.rc();
  for (auto [col, field] : {std::pair{"FLAGCOMP", &rec.FLAGCOMP}, std::pair{"FLAGCRYP", &rec.FLAGCRYP}}) {
    long rc = 0;
    if (l.value(col, &rc) == nullptr) {
      say(g_out, "store_OP: GET_VAL(%s) failed (rc = %ld)", col, rc);
      *field = 0;
    } else {
      l.number(col, field);
    }
  }
  if (!l.ok()) return l.rc();
  OPelem old{};
  const int w = getOPelemBySid(rec.SID, &old) == 0 ? updOPelem(&rec) : insOPelem(&rec);
  if (w != 0) {
    ++zynadm::dumptab::load_stats().failed;
    say(g_out, "INSERT /UPDATE OP failed (rc = %ld)", static_cast<long>(w));
    say(g_out, "sid=%s", rec.SID);
    say(g_out, "odetteid=%s", rec.ODETTEID);
  } else {
    ++zynadm::dumptab::load_stats().stored;
  }
  return 0;
}

// ---- PT --------------------------------------------------------------------

int dump_PT(LPLOG *log) {
  return zynadm::dumptab::write_list<PTelem>(log, "PT", getPTelemList, [](const PTelem &r) {
    DumpLine l("PT");
    l.text("NAME", r.NAME).i16("TYPE", r.TYPE).i32("LEN", r.LEN).text("VAL", r.VAL);
    return l;
  });
}

int32_t store_PT(CMDITEMS *it, void *) {
  zynadm::dumptab::first_row("PT");
  Line l(it, "PT", g_out);
  if (const char *mode = l.value("MODE"); mode != nullptr && (mode[0] == 't' || mode[0] == 'T')) {
    ++zynadm::dumptab::load_stats().skipped;
    return 0;
  }
  PTelem rec{};
  l.text("NAME", rec.NAME);
  l.conv("TYPE", S_TO_I, &rec.TYPE);
  l.conv("LEN", S_TO_CNT, &rec.LEN);
  l.text("VAL", rec.VAL);
  if (!l.ok()) return l.rc();
  (void)delPTelem(rec.NAME);  // a missing row is no failure
  const int w = insPTelem(&rec);
  (void)stored(g_out, w, "INSERT PT failed (rc = %ld)", static_cast<long>(w));
  return 0;
}

// ---- QE --------------------------------------------------------------------

int dump_QE(LPLOG *log) {
  return zynadm::dumptab::write_list<QEelem>(log, "QE", getQEelemList, [](const QEelem &r) {
    DumpLine l("QE");
    l.i32("CN", r.CN).text("SIDNEIGHB", r.SIDNEIGHB).i32("CNQS", r.CNQS).text("SIDORIG", r.SIDORIG);
    l.text("SIDDEST", r.SIDDEST).text("VDSN", r.VDSN).text("DTAVAIL", r.DTAVAIL);
    return l;
  });
}

int32_t store_QE(CMDITEMS *it, void *) {
  zynadm::dumptab::first_row("QE");
  Line l(it, "QE", g_out);
  QEelem rec{};
  l.conv("CN", S_TO_CN, &rec.CN, "store QE: GET_VAL(CN) failed (rc = %ld)");
  l.text("SIDNEIGHB", rec.SIDNEIGHB);
  l.conv("CNQS", S_TO_CN, &rec.CNQS, "store QE: GET_VAL(CNQS) failed (rc = %ld)");
  l.text("SIDORIG", rec.SIDORIG);
  l.text("SIDDEST", rec.SIDDEST);
  l.text("VDSN", rec.VDSN);
  l.date("DTAVAIL", rec.DTAVAIL);
  if (!l.ok()) return l.rc();
  // The date is stored in its normal form; a text that is not a date is
  // refused rather than stored as no date.
  int32_t t = 0;
  if (dattim2long(rec.DTAVAIL, &t) != 0) {
    say(g_out, "store_QE: DTAVAIL='%s' is invalid", rec.DTAVAIL);
    return zynadm::dumptab::kInvalid;
  }
  if (long2dattim(t, rec.DTAVAIL) != 0) rec.DTAVAIL[0] = '\0';
  (void)delQEelem(rec.CN);  // a missing row is no failure
  const int w = insQEelem(&rec);
  (void)stored(g_out, w, "INSERT QE failed (rc = %ld)", static_cast<long>(w));
  return 0;
}

// ---- QS --------------------------------------------------------------------

int dump_QS(LPLOG *log) {
  return zynadm::dumptab::write_list<QSelem>(log, "QS", getQSelemList, [](const QSelem &r) {
    DumpLine l("QS");
    l.i32("CN", r.CN).i32("CNIE", r.CNIE).i32("CNQE", r.CNQE).text("SIDORIG", r.SIDORIG);
    l.text("SIDDEST", r.SIDDEST).text("VDSN", r.VDSN).text("DTAVAIL", r.DTAVAIL);
    l.text("DTBEGSEND", r.DTBEGSEND).text("DTENDSEND", r.DTENDSEND).text("SIDNEIGHB", r.SIDNEIGHB);
    l.i32("CNTSENDATT", r.CNTSENDATT).i32("CNTRETRY", r.CNTRETRY);
    return l;
  });
}

int32_t store_QS(CMDITEMS *it, void *) {
  zynadm::dumptab::first_row("QS");
  Line l(it, "QS", g_out);
  QSelem rec{};
  l.conv("CN", S_TO_CN, &rec.CN, "store QS: GET_VAL(CN) failed (rc = %ld)");
  l.conv("CNIE", S_TO_CN, &rec.CNIE, "store QS: GET_VAL(CNIE) failed (rc = %ld)");
  l.conv("CNQE", S_TO_CN, &rec.CNQE, "store QS: GET_VAL(CNQE) failed (rc = %ld)");
  l.text("SIDORIG", rec.SIDORIG);
  l.text("SIDDEST", rec.SIDDEST);
  l.text("VDSN", rec.VDSN);
  l.date("DTAVAIL", rec.DTAVAIL);
  l.date("DTBEGSEND", rec.DTBEGSEND);
  l.date("DTENDSEND", rec.DTENDSEND);
  l.text("SIDNEIGHB", rec.SIDNEIGHB);
  l.conv("CNTSENDATT", S_TO_CNT, &rec.CNTSENDATT);
  l.conv("CNTRETRY", S_TO_CNT, &rec.CNTRETRY);
  if (!l.ok()) return l.rc();
  (void)delQSelem(rec.CN);  // a missing row is no failure
  const int w = insQSelem(&rec);
  (void)stored(g_out, w, "INSERT QS failed (rc = %ld)", static_cast<long>(w));
  return 0;
}

// ---- The group ---------------------------------------------------------------

struct Table {
  const char *name;
  int (*writer)(LPLOG *);
  const char *definition;
  CMDHANDLER handler;
};

const Table kGroup[] = {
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

int run_writer(size_t i, LPLOG *log) { return report_table_result(kGroup[i].name, kGroup[i].writer(log)); }

}  // namespace

extern "C" {

int rpdbd2(LPLOG *log) {
  int result = 0;
  for (size_t i = 0; i < std::size(kGroup); ++i)
    if (const int rc = run_writer(i, log); rc != 0 && result == 0) result = rc;
  return result;
}

int rpdbw2(LPHT **table) {
  g_out = zynadm::dumptab::out_stdout;
  for (const Table &t : kGroup) {
    const int rc = rpxcid(table, t.definition, t.handler);
    if (rc != 0) {
      std::printf("zynwdb: Definition of %s failed (rc = %ld)\n", t.name, static_cast<long>(rc));
      return rc;
    }
  }
  return 0;
}

// LU, LX, NK, OP.
int DumpStationInfoTables2(LPLOG *log) {
  int result = 0;
  for (size_t i : {2u, 3u, 4u, 6u})
    if (const int rc = run_writer(i, log); rc != 0 && result == 0) result = rc;
  return result;
}

int dump_PT_entries(LPLOG *log) {
  const int rc = dump_PT(log);
  (void)report_table_result("PT", rc);  // the writer's result is the answer
  return rc;
}

}  // extern "C"
