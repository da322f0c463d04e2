// The rows of the whole-system tests: a send job from one Site to a partner
// as the monitor leaves it for the transmitter (KT "fn" with its SK, SE, VD
// and ET rows), and reads of the rows the sessions leave (KT, SK, IE, VD).
// The row functions run inside a Site's in_db or read.
#ifndef ZYN_TESTS_E2E_E2E_ROWS_H
#define ZYN_TESTS_E2E_E2E_ROWS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/db/rpdsql.h"
#include "core/tables/btav.h"
#include "core/tables/et.h"
#include "core/tables/ie.h"
#include "core/tables/kt.h"
#include "core/tables/ri.h"
#include "core/tables/se.h"
#include "core/tables/sk.h"
#include "core/tables/vd.h"
#include "tests/support/fields.h"
#include "tests/support/site.h"

namespace zyn::e2e {

using zyn::test::put;

// One file to send.
struct SendJob {
  int32_t cn = 100;         // the KT/SK number; the send entry is cn - 1
  std::string from;         // the sending station (SE SIDSENDER)
  std::string uid;          // the sending user (SE UIDSENDER): one of the station's users
  std::string to;           // the partner (SK SIDNEIGHB, SIDDEST)
  std::string path;         // the local file (VD DSNLOCAL)
  std::string vdsn = "PAYROLL";
  const char *recfm = "U";  // VD RECFM: U, F, V or T
  int32_t maxrecl = 0;
  const char *status = "fn";
};

inline void add_send_job(const SendJob &j) {
  KTelem kt{};
  kt.CN = j.cn;
  put(kt.CMDTYPE, "SK");
  put(kt.STATUS, j.status);
  kt.PRIORITY = 50;
  put(kt.DTCREATED, "2026/03/01 10:00:00");
  put(kt.DTSCHEDULE, "2026/03/01 10:00:00");
  ASSERT_EQ(insKTelem(&kt), 0);
  SEelem se{};
  se.CN = j.cn - 1;
  put(se.UIDSENDER, j.uid);
  put(se.CIDSENDER, "");
  put(se.SIDSENDER, j.from);
  put(se.INFOTYPE, "D");
  ASSERT_EQ(insSEelem(&se), 0);
  VDelem vd{};
  vd.CN = j.cn - 1;
  put(vd.DSNLOCAL, j.path);
  put(vd.RECFM, j.recfm);
  vd.MAXRECL = j.maxrecl;
  vd.APPROXSIZE = 1;
  put(vd.FILETYPE, "BIN");
  put(vd.DISP, "K");
  put(vd.CODE, "A");
  put(vd.STATUSDSN, "o");
  // The local file of F and V records is the system's record file (V).
  put(vd.VFTYP, j.recfm[0] == 'F' ? "V" : j.recfm);
  ASSERT_EQ(insVDelem(&vd), 0);
  SKelem sk{};
  sk.CN = j.cn;
  sk.CNSE = j.cn - 1;
  put(sk.SIDNEIGHB, j.to);
  put(sk.SIDDEST, j.to);
  put(sk.VDSN, j.vdsn);
  put(sk.DTAVAIL, "2026/03/01 09:00:00");
  put(sk.DSNTEMP, "");
  put(sk.CODE, "A");
  ASSERT_EQ(insSKelem(&sk), 0);
  ETelem et{};
  put(et.UID, "rcpt");
  put(et.CID, " ");
  put(et.SIDDEST, j.to);
  et.CNSE = j.cn - 1;
  et.CNSK = j.cn;
  put(et.VDSN, j.vdsn);
  put(et.CODE, "A");
  put(et.CODETABLE, " ");
  put(et.STATUSET, "qn");
  ASSERT_EQ(insETelem(&et), 0);
}

// The STATUS of KT row cn ("none" when there is no row).
inline std::string kt_status(int32_t cn) {
  KTelem kt{};
  return getKTelemByCn(cn, &kt) == 0 ? std::string(kt.STATUS) : std::string("none");
}

// "RI=<n> AV=<n>": the running-instance rows of communication processes
// (type C or R) and the active-session rows of a site.
inline std::string process_rows(const zyn::test::Site &s) {
  return s.read([] {
    int ri = 0, av = 0;
    RIelem rh{};
    if (getRIelemList(&rh) == 0)
      for (RIelem *r = &rh; r != nullptr; r = r->next)
        if (r->PTYPE[0] == 'C' || r->PTYPE[0] == 'R') ++ri;
    (void)freeRIlist(&rh);
    AVelem ah{};
    if (getAVelemList(&ah) == 0)
      for (AVelem *a = &ah; a != nullptr; a = a->next) ++av;
    (void)freeAVlist(&ah);
    return "RI=" + std::to_string(ri) + " AV=" + std::to_string(av);
  });
}

// The messages a site logged (its LT rows): "NAME[text] " each.
inline std::string logged(const zyn::test::Site &s) {
  return s.read([] {
    std::string all;
    char name[31] = "", text[2001] = "";
    int rc = zyn::sql::exec({"DECLARE LTNAMES CURSOR FOR SELECT MSGNAME, MSGTEXT FROM LT"}, zyn::sql::in(),
                            zyn::sql::out(name, text));
    while (rc == 0) {
      all += std::string(name) + "[" + text + "] ";
      rc = zyn::sql::exec({"FETCH LTNAMES"}, zyn::sql::out(name, text));
    }
    (void)zyn::sql::exec({"CLOSE LTNAMES"});
    return all;
  });
}

}  // namespace zyn::e2e

#endif
