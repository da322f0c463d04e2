// The rows of the sender's tests: an installation of the monitor services'
// shape (every table, local station LOCAL1) and helpers that insert the
// command, send-job, send-entry, file-description, recipient, response and
// neighbour rows of one partner.  The helpers run inside a child that has
// opened the database (open_db).
#ifndef ZYN_TESTS_COMM_SESSION_SESSION_ROWS_H
#define ZYN_TESTS_COMM_SESSION_SESSION_ROWS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/db/rpdsql.h"
#include "core/tables/et.h"
#include "core/tables/kt.h"
#include "core/tables/qsqe.h"
#include "core/tables/se.h"
#include "core/tables/sk.h"
#include "core/tables/station.h"
#include "core/tables/vd.h"
#include "tests/support/fields.h"
#include "tests/support/installation.h"

namespace zyn::stest {

using zyn::test::put;

inline void open_db() { ASSERT_EQ(rpdsql("OPEN DB", nullptr), 0); }

inline void add_kt(int32_t cn, const char *type, const char *status, int16_t prio = 50) {
  KTelem kt{};
  kt.CN = cn;
  put(kt.CMDTYPE, type);
  put(kt.STATUS, status);
  kt.PRIORITY = prio;
  put(kt.DTCREATED, "2026/03/01 10:00:00");
  put(kt.DTSCHEDULE, "2026/03/01 10:00:00");
  ASSERT_EQ(insKTelem(&kt), 0) << cn;
}

inline KTelem kt_row(int32_t cn) {
  KTelem kt{};
  if (getKTelemByCn(cn, &kt) != 0) kt = KTelem{};
  return kt;
}

// A send entry of user uid or operator cid, passing on incoming file cnie
// when that is not 0.
inline void add_se(int32_t cn, const char *uid, const char *cid, int32_t cnie = 0) {
  SEelem se{};
  se.CN = cn;
  put(se.UIDSENDER, uid);
  put(se.CIDSENDER, cid);
  put(se.SIDSENDER, "LOCAL1");
  se.CNIE = cnie;
  put(se.INFOTYPE, "D");
  ASSERT_EQ(insSEelem(&se), 0) << cn;
}

inline void add_vd(int32_t cn, const std::string &dsnlocal, const char *code = "A") {
  VDelem vd{};
  vd.CN = cn;
  put(vd.DSNLOCAL, dsnlocal);
  put(vd.RECFM, "V");
  vd.MAXRECL = 80;
  vd.APPROXSIZE = 3;
  put(vd.FILETYPE, "TXT");
  put(vd.DISP, "K");
  put(vd.CODE, code);
  put(vd.STATUSDSN, "o");
  put(vd.VFTYP, "U");
  ASSERT_EQ(insVDelem(&vd), 0) << cn;
}

// A send job to sid (KT type SK) of send entry cnse; dsntemp the file sent
// in place of the entry's own.
inline void add_sk(int32_t cn, int32_t cnse, const char *sid, const std::string &dsntemp, const char *status = "fn",
                   int16_t prio = 50) {
  add_kt(cn, "SK", status, prio);
  SKelem sk{};
  sk.CN = cn;
  sk.CNSE = cnse;
  put(sk.SIDNEIGHB, sid);
  put(sk.SIDDEST, sid);
  put(sk.VDSN, "VFILE" + std::to_string(cn));
  put(sk.DTAVAIL, "2026/03/01 09:00:00");
  put(sk.DSNTEMP, dsntemp);
  put(sk.CODE, "A");
  sk.CNTBYTE = 4096;
  sk.CNTRECORD = 7;
  ASSERT_EQ(insSKelem(&sk), 0) << cn;
}

// An end-to-end response to sid (KT type QS).
inline void add_qs(int32_t cn, const char *sid, const char *status = "fn", int16_t prio = 50) {
  add_kt(cn, "QS", status, prio);
  QSelem qs{};
  qs.CN = cn;
  put(qs.SIDORIG, "ORIG1");
  put(qs.SIDDEST, "QDEST");
  put(qs.VDSN, "QFILE");
  put(qs.DTAVAIL, "2026/03/01 08:00:00");
  put(qs.SIDNEIGHB, sid);
  qs.CNTRETRY = 3;
  ASSERT_EQ(insQSelem(&qs), 0) << cn;
}

inline void add_et(int32_t cnse, int32_t cnsk, const char *codetable) {
  ETelem et{};
  put(et.UID, "otto");
  put(et.CID, " ");
  put(et.SIDDEST, "PARTNER");
  et.CNSE = cnse;
  et.CNSK = cnsk;
  put(et.VDSN, "VFILE");
  put(et.CODE, "E");
  put(et.CODETABLE, codetable);
  put(et.STATUSET, "qn");
  ASSERT_EQ(insETelem(&et), 0);
}

inline void add_nk(const char *sid, int16_t suspended) {
  NKelem nk{};
  put(nk.SID, sid);
  put(nk.FTP, "O");
  put(nk.PROTOCOL, "T");
  nk.PRIORITY = 50;
  nk.FLAGSUSPND = suspended;
  put(nk.AUTODIAL, "N");
  nk.PSESSIONS = 2;
  ASSERT_EQ(insNKelem(&nk), 0);
}

}  // namespace zyn::stest

#endif
