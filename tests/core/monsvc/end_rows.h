// Rows of the command-end tests: send entries with their file description
// and recipient, send jobs, incoming files, deliveries, end-to-end
// responses, partner parameters, serialisation links; and the state of a
// command end set up by hand for the chain and end-work tests.
#ifndef ZYN_TESTS_CORE_MONSVC_END_ROWS_H
#define ZYN_TESTS_CORE_MONSVC_END_ROWS_H

#include <cstring>
#include <string>

#include "core/base/rpxdt.h"
#include "core/monsvc/cmdend_int.h"
#include "core/monsvc/cmdend_fixture.h"
#include "tests/support/fields.h"
#include "tests/support/table_rows.h"

namespace zyn::endrows {

using zyn::test::put;

// A send entry of user uid (empty: of operator OPER) for file dsn (empty: a
// message), its VD row (RECFM, MAXRECL, DISP) and one ET row to dest.
inline void add_se(int32_t cn, const std::string &uid, const std::string &dsn, int32_t cntsk, int32_t cnie = 0,
                   const char *disp = "K", const char *recfm = "V", int32_t maxrecl = 0, const char *label = "") {
  zyn::montest::add_kt(cn, "SE", "an");
  SEelem se = zyn::test::se_row(cn, uid, "LOCAL1", dsn.empty() ? "M" : "D", label, cnie);
  if (uid.empty()) put(se.CIDSENDER, "OPER");
  se.CNTSK = cntsk;
  ASSERT_EQ(insSEelem(&se), 0);
  VDelem vd = zyn::test::vd_row(cn, dsn, recfm, maxrecl, disp, "o");
  ASSERT_EQ(insVDelem(&vd), 0);
  ETelem et = zyn::test::et_row("otto", "PARTNER", cn, 0, 0, "qn");
  put(et.VDSN, "VFILE");
  ASSERT_EQ(insETelem(&et), 0);
}

// A send job of send entry cnse (sets the ET row's CNSK).
inline void add_sk(int32_t cn, int32_t cnse, const std::string &dsntemp = "", int64_t bytes = 4096) {
  zyn::montest::add_kt(cn, "SK", "pn");
  SKelem sk = zyn::test::sk_row(cn, cnse, "PARTNER", "PARTNER", "VFILE", "2024/03/01 09:00:00");
  put(sk.DSNTEMP, dsntemp);
  sk.CNTBYTE = bytes;
  sk.CNTSENDATT = 2;
  ASSERT_EQ(insSKelem(&sk), 0);
  ASSERT_EQ(zyn::sql::exec("UPDATE ET SET CNSK = ? WHERE CNSE = ?", zyn::sql::in(cn, cnse)), 0);
}

// An incoming file from partner sid for the local station, its VD row and
// ET row; children its count of deliveries and forwarding send entries.
inline void add_ie(int32_t cn, const std::string &sid, const std::string &dsn, int32_t children,
                   const char *dest = "LOCAL1") {
  zyn::montest::add_kt(cn, "IE", "pn");
  IEelem ie{};
  ie.CN = cn;
  put(ie.SIDNEIGHB, sid);
  put(ie.VDSN, "INFILE");
  put(ie.DTAVAIL, "2024/03/01 08:00:00");
  put(ie.DTRECEIVED, "2024/03/01 08:30:00");
  put(ie.SIDSENDER, sid);
  put(ie.UIDSENDER, "remote");
  put(ie.INFOTYPE, "D");
  ie.CNTBYTE = 777;
  ie.CNTIZANDSE = children;
  ASSERT_EQ(insIEelem(&ie), 0);
  VDelem vd = zyn::test::vd_row(cn, dsn, "F", 80, "", "o");
  ASSERT_EQ(insVDelem(&vd), 0);
  ETelem et = zyn::test::et_row("anna", dest, 0, 0, cn, "qn");
  put(et.VDSN, "INFILE");
  ASSERT_EQ(insETelem(&et), 0);
}

// A delivery of incoming file cnie to uid (sets the ET row's CNIZ).
inline void add_iz(int32_t cn, int32_t cnie, const std::string &uid, const std::string &dsntemp = "") {
  zyn::montest::add_kt(cn, "IZ", "pn");
  IZelem iz{};
  iz.CN = cn;
  iz.CNIE = cnie;
  put(iz.UID, uid);
  put(iz.DSNTEMP, dsntemp);
  ASSERT_EQ(insIZelem(&iz), 0);
  ASSERT_EQ(zyn::sql::exec("UPDATE ET SET CNIZ = ? WHERE CNIE = ?", zyn::sql::in(cn, cnie)), 0);
}

// The end-to-end response of incoming file cnie to sid.
inline void add_qs(int32_t cn, int32_t cnie, const std::string &sid) {
  zyn::montest::add_kt(cn, "QS", "pn");
  QSelem qs{};
  qs.CN = cn;
  qs.CNIE = cnie;
  put(qs.SIDORIG, sid);
  put(qs.SIDDEST, "LOCAL1");
  put(qs.VDSN, "INFILE");
  put(qs.DTAVAIL, "2024/03/01 08:00:00");
  ASSERT_EQ(insQSelem(&qs), 0);
}

// A partner station with its EERP_OUT.
inline void add_partner(const std::string &sid, const std::string &eerp_out) {
  OPelem op{};
  put(op.SID, sid);
  put(op.ODETTEID, "O" + sid);
  put(op.EERP_OUT, eerp_out);
  ASSERT_EQ(insOPelem(&op), 0);
}

// A link first -> after with STATUS "pn"; after waits held by "S".
inline void link(int32_t first, int32_t after, const char *label = "CHAIN") {
  SLelem l{};
  l.CNFIRST = first;
  l.CNAFTERWRD = after;
  put(l.DTCREATED, "2024/03/01 10:00:00");
  put(l.STATUS, "pn");
  put(l.USRLABEL, label);
  ASSERT_EQ(insSLelem(&l), 0);
}
inline void hold_by_chain(int32_t cn) {
  ASSERT_EQ(zyn::sql::exec("UPDATE KT SET HELDBY = 'S', FLAGSERIAL = 1, STATUS = 'qn' WHERE CN = ?", zyn::sql::in(cn)), 0);
}

// The link first -> after (CNFIRST 0 when there is none).
inline SLelem link_row(int32_t first, int32_t after) {
  SLelem l{};
  int32_t f = 0, a = 0;
  char status[3] = "", label[21] = "";
  const int rc = zyn::sql::exec("DECLARE SLROW CURSOR FOR SELECT CNFIRST , CNAFTERWRD , STATUS , USRLABEL FROM SL "
                              "WHERE CNFIRST = ? AND CNAFTERWRD = ?",
                              zyn::sql::in(first, after), zyn::sql::out(f, a, status, label));
  (void)zyn::sql::exec("CLOSE SLROW");
  if (rc == 0) {
    l.CNFIRST = f;
    l.CNAFTERWRD = a;
    put(l.STATUS, status);
    put(l.USRLABEL, label);
  }
  return l;
}

// The state of the end of command cn of type t, set up by hand.
inline void set_state(int32_t cn, const char *t, int16_t delete_at_once = 0, const char *request = "e") {
  using namespace zyn::monsvc;
  Mcn_cmd = cn;
  std::snprintf(Ms_cncmd, sizeof Ms_cncmd, "%d", static_cast<int>(cn));
  std::strcpy(Mkt_cmd, t);
  ASSERT_EQ(rpxdt(DT_NOW, Mdt_now), 0);
  std::strcpy(Mrequest, request);
  Mdelete_at_once = delete_at_once;
}

}  // namespace zyn::endrows

#endif
