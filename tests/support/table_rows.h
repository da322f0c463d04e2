// Rows that many core tests write: a send entry (SE) and its file
// description (VD), a recipient row (ET) with the fields that tie it to its
// send entry, send job or incoming file, and a send job (SK) with its route
// and file.  Header only.
#ifndef ZYN_TESTS_SUPPORT_TABLE_ROWS_H
#define ZYN_TESTS_SUPPORT_TABLE_ROWS_H

#include <cstdint>
#include <string_view>

#include "core/tables/et.h"
#include "core/tables/kt.h"
#include "core/tables/se.h"
#include "core/tables/sk.h"
#include "core/tables/vd.h"
#include "tests/support/fields.h"

namespace zyn::test {

// Command cn of type cmdtype in state status, priority 50, created,
// scheduled and done at date; the other fields empty.
inline KTelem kt_row(int32_t cn, std::string_view cmdtype, std::string_view status, std::string_view date) {
  KTelem kt{};
  kt.CN = cn;
  put(kt.CMDTYPE, cmdtype);
  put(kt.STATUS, status);
  kt.PRIORITY = 50;
  put(kt.DTCREATED, date);
  put(kt.DTSCHEDULE, date);
  put(kt.DTDONE, date);
  return kt;
}

// Send entry cn of user uid at the local station sid, of information type
// infotype ("D" a file, "M" a message), with label and incoming file cnie (0:
// none); the other fields empty.
inline SEelem se_row(int32_t cn, std::string_view uid, std::string_view sid, std::string_view infotype,
                     std::string_view label, int32_t cnie) {
  SEelem se{};
  se.CN = cn;
  put(se.UIDSENDER, uid);
  put(se.SIDSENDER, sid);
  put(se.INFOTYPE, infotype);
  put(se.SEUSRLABEL, label);
  se.CNIE = cnie;
  return se;
}

// The file description of command cn: local file dsn, record format recfm
// of records of at most maxrecl bytes, disposition disp, state statusdsn;
// the other fields empty.
inline VDelem vd_row(int32_t cn, std::string_view dsn, std::string_view recfm, int32_t maxrecl, std::string_view disp,
                     std::string_view statusdsn) {
  VDelem vd{};
  vd.CN = cn;
  put(vd.DSNLOCAL, dsn);
  put(vd.RECFM, recfm);
  vd.MAXRECL = maxrecl;
  put(vd.DISP, disp);
  put(vd.STATUSDSN, statusdsn);
  return vd;
}

// The recipient row of user uid (program " ") at station dest: send entry
// cnse, send job cnsk, incoming file cnie (0: none), state statuset; the
// other fields empty.
inline ETelem et_row(std::string_view uid, std::string_view dest, int32_t cnse, int32_t cnsk, int32_t cnie,
                     std::string_view statuset) {
  ETelem et{};
  put(et.UID, uid);
  put(et.CID, " ");
  put(et.SIDDEST, dest);
  et.CNSE = cnse;
  et.CNSK = cnsk;
  et.CNIE = cnie;
  put(et.STATUSET, statuset);
  return et;
}

// Send job cn of send entry cnse: over neighbour neighb to station dest,
// file vdsn available since dtavail; the other fields empty.
inline SKelem sk_row(int32_t cn, int32_t cnse, std::string_view neighb, std::string_view dest, std::string_view vdsn,
                     std::string_view dtavail) {
  SKelem sk{};
  sk.CN = cn;
  sk.CNSE = cnse;
  put(sk.SIDNEIGHB, neighb);
  put(sk.SIDDEST, dest);
  put(sk.VDSN, vdsn);
  put(sk.DTAVAIL, dtavail);
  return sk;
}

}  // namespace zyn::test

#endif
