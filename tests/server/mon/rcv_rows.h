// Rows of the receive road's tests: an incoming file (IE, VD, ET and its
// command) as the receiver leaves it, stations, users and receive entries,
// and readers of what the monitor made.  Used inside with_db.
#ifndef ZYN_TESTS_SERVER_MON_RCV_ROWS_H
#define ZYN_TESTS_SERVER_MON_RCV_ROWS_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/tables/btav.h"
#include "core/tables/et.h"
#include "core/tables/ie.h"
#include "core/tables/iz.h"
#include "core/tables/kt.h"
#include "core/tables/re.h"
#include "core/tables/se.h"
#include "core/tables/station.h"
#include "core/tables/vd.h"
#include "server/mon/monrcvutil.h"

namespace zyn::rcvtest {

using zyn::mon::put;

inline void add_cmd(int32_t cn, const char *type, const char *status) {
  KTelem kt{};
  kt.CN = cn;
  put(kt.CMDTYPE, type);
  put(kt.STATUS, status);
  kt.PRIORITY = 5;
  put(kt.DTCREATED, "2024/03/01 08:30:00");
  put(kt.DTSCHEDULE, "2024/03/01 08:30:00");
  put(kt.HELDBY, " ");
  put(kt.FREEDBY, " ");
  put(kt.DELETEDBY, " ");
  ASSERT_EQ(insKTelem(&kt), 0);
}

// An incoming file from station sender, claimed by the monitor ("an"),
// with one recipient row per destination (user uid at station dest).
struct Recipient {
  std::string uid, dest;
};
inline void add_incoming(int32_t cn, const std::string &sender, const std::vector<Recipient> &to,
                         const std::string &dsn = "/nonexistent/in.dat", const std::string &vdsn = "INFILE") {
  add_cmd(cn, "IE", "an");
  IEelem ie{};
  ie.CN = cn;
  put(ie.SIDNEIGHB, sender);
  put(ie.VDSN, vdsn);
  put(ie.DTAVAIL, "2024/03/01 08:00:00");
  put(ie.DTRECEIVED, "2024/03/01 08:30:00");
  put(ie.SIDSENDER, sender);
  put(ie.UIDSENDER, "remote");
  put(ie.INFOTYPE, "D");
  ie.CNTBYTE = 777;
  ASSERT_EQ(insIEelem(&ie), 0);
  VDelem vd{};
  vd.CN = cn;
  put(vd.DSNLOCAL, dsn);
  put(vd.RECFM, "U");
  put(vd.STATUSDSN, "o");
  ASSERT_EQ(insVDelem(&vd), 0);
  for (const Recipient &r : to) {
    ETelem et{};
    put(et.UID, r.uid);
    put(et.CID, " ");
    put(et.SIDDEST, r.dest);
    et.CNIE = cn;
    put(et.VDSN, vdsn);
    put(et.STATUSET, "qn");
    ASSERT_EQ(insETelem(&et), 0);
  }
}

inline void add_station(const std::string &sid, const std::string &type) {
  STelem st{};
  put(st.SID, sid);
  put(st.SIDTYP, type);
  ASSERT_EQ(insSTelem(&st), 0);
}

inline void add_user(const std::string &uid, const std::string &usersid = "") {
  BTelem bt{};
  put(bt.UID, uid);
  put(bt.PRIVUSR, "U");
  put(bt.LANGUAGE, "E");
  put(bt.USERSID, usersid);
  ASSERT_EQ(insBTelem(&bt), 0);
}

inline std::string status(int32_t cn) {
  KTelem kt{};
  return getKTelemByCn(cn, &kt) == 0 ? kt.STATUS : "";
}

// Commands of a type, with their status.
inline std::vector<KTelem> commands(const char *type) {
  std::vector<KTelem> out;
  KTelem head{};
  if (getKTelemListByCmdtype(type, &head) != 0) return out;
  for (const KTelem *k = &head; k != nullptr; k = k->next) {
    out.push_back(*k);
    out.back().next = nullptr;
  }
  (void)freeKTlist(&head);
  return out;
}

// A receive entry with its command row (status st).
struct ReEntry {
  int32_t cn;
  std::string uidlocal, sidsender, vdsn, uidsender;
  std::string dsnlocal = "", replace = "N", batchjob = "";
  const char *st = "pn";
};
inline void add_re(const ReEntry &e) {
  add_cmd(e.cn, "RE", e.st);
  REelem re{};
  re.CN = e.cn;
  put(re.UIDLOCAL, e.uidlocal);
  put(re.SIDSENDER, e.sidsender);
  put(re.VDSN, e.vdsn);
  put(re.UIDSENDER, e.uidsender);
  put(re.DSNLOCAL, e.dsnlocal);
  put(re.REPLACE, e.replace);
  put(re.DISP, "K");
  put(re.BATCHJOB, e.batchjob);
  put(re.UIDCREATOR, "admin");
  ASSERT_EQ(insREelem(&re), 0);
}

}  // namespace zyn::rcvtest

#endif
