// The rows of the whole-system tests: a send job from one Site to a partner
// as the monitor leaves it for the transmitter (KT "fn" with its SK, SE, VD
// and ET rows), reads of the rows the sessions leave (KT, SK, IE, VD), and
// the end-to-end response of a received file (QS).
// The row functions run inside a Site's in_db or read.
#ifndef ZYN_TESTS_E2E_E2E_ROWS_H
#define ZYN_TESTS_E2E_E2E_ROWS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/db/rpdsql.h"
#include "core/tables/btav.h"
#include "core/tables/errrec.h"
#include "core/tables/et.h"
#include "core/tables/ie.h"
#include "core/tables/kt.h"
#include "core/tables/qsqe.h"
#include "core/tables/ri.h"
#include "core/tables/se.h"
#include "core/tables/sk.h"
#include "core/tables/vd.h"
#include "tests/support/fields.h"
#include "tests/support/files.h"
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

// A send job cn of from for to, whose file from's directory holds as
// "out<cn>.dat" with bytes; its virtual name is "FILE<cn>".
inline void queue_file(const zyn::test::Site &from, const zyn::test::Site &to, int32_t cn, const std::string &bytes,
                       const char *recfm = "U", int32_t maxrecl = 0) {
  const std::string path = from.file("out" + std::to_string(cn) + ".dat");
  zyn::test::write_file(path, bytes);
  SendJob j;
  j.cn = cn;
  j.from = from.sid();
  j.uid = from.user();
  j.to = to.sid();
  j.path = path;
  j.vdsn = "FILE" + std::to_string(cn);
  j.recfm = recfm;
  j.maxrecl = maxrecl;
  from.in_db([&] { add_send_job(j); });
}

// A send job cn of `from` for its partner `to` of the file path under the
// virtual name vdsn, written in a child of `from` (outside in_db).
inline void queue_file(const zyn::test::Site &from, const zyn::test::Site &to, int32_t cn, const std::string &path,
                       const std::string &vdsn) {
  SendJob j;
  j.cn = cn;
  j.from = from.sid();
  j.uid = from.user();
  j.to = to.sid();
  j.path = path;
  j.vdsn = vdsn;
  from.in_db([&] { add_send_job(j); });
}

// The STATUS of KT row cn ("none" when there is no row).
inline std::string kt_status(int32_t cn) {
  KTelem kt{};
  return getKTelemByCn(cn, &kt) == 0 ? std::string(kt.STATUS) : std::string("none");
}

// Sets the STATUS of KT row cn, as the monitor does when it makes a job
// ready for the transmitter again.
inline void set_kt_status(int32_t cn, const char *status) {
  KTelem kt{};
  ASSERT_EQ(getKTelemByCn(cn, &kt), 0);
  put(kt.STATUS, status);
  ASSERT_EQ(updKTStatus(&kt), 0);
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

// What a site received: one entry per IE row, "<VDSN> <KT status> <bytes of
// its local file>" and the file's text.
struct Received {
  std::string vdsn, status, file;
  bool complete = false;
};

// The CN of every row of table (inside in_db or read).
inline std::vector<int32_t> numbers_of(const std::string& table) {
  int32_t cn = 0;
  const std::string declare = "DECLARE ALLCN CURSOR FOR SELECT CN FROM " + table;
  int rc = zyn::sql::exec({declare.c_str()}, zyn::sql::in(), zyn::sql::out(cn));
  std::vector<int32_t> cns;
  while (rc == 0) {
    cns.push_back(cn);
    rc = zyn::sql::exec({"FETCH ALLCN"}, zyn::sql::out(cn));
  }
  (void)zyn::sql::exec({"CLOSE ALLCN"});
  return cns;
}

inline std::vector<Received> received(const zyn::test::Site& s) {
  const std::string text = s.read([] {
    std::string out;
    for (int32_t n : numbers_of("IE")) {
      IEelem ie{};
      VDelem vd{};
      if (getIEelemByCn(n, &ie) != 0 || getVDelemByCn(n, &vd) != 0) continue;
      out += std::string(ie.VDSN) + "\t" + zyn::e2e::kt_status(n) + "\t" + vd.DSNLOCAL + "\t" +
             (ie.DTRECEIVED[0] != '\0' ? "complete" : "partial") + "\n";
    }
    return out;
  });
  std::vector<Received> all;
  for (const std::string& line : zyn::test::lines_of(text)) {
    if (line.empty()) continue;
    Received r;
    const size_t a = line.find('\t'), b = line.find('\t', a + 1), c = line.find('\t', b + 1);
    r.vdsn = line.substr(0, a);
    r.status = line.substr(a + 1, b - a - 1);
    std::string path = line.substr(b + 1, c - b - 1);
    const std::string temp_mark = "<zyntmp>";
    if (path.compare(0, temp_mark.size(), temp_mark) == 0) path = s.temp_dir() + "/" + path.substr(temp_mark.size());
    r.file = zyn::test::read_file(path);
    r.complete = line.substr(c + 1) == "complete";
    all.push_back(r);
  }
  return all;
}


// The end-to-end response of receiver for the one file it received, as its
// monitor makes it once the file is delivered: a QS row for partner (the
// sender) and its command in status.
inline void add_response(const zyn::test::Site& receiver, const std::string& partner, int32_t cn_qs,
                         const char* status = "fn") {
  const std::string own = receiver.sid();
  receiver.in_db([&] {
    const std::vector<int32_t> ies = numbers_of("IE");
    ASSERT_EQ(ies.size(), 1u);
    IEelem ie{};
    ASSERT_EQ(getIEelemByCn(ies[0], &ie), 0);
    QSelem qs{};
    qs.CN = cn_qs;
    qs.CNIE = ie.CN;
    put(qs.SIDORIG, ie.SIDSENDER);
    put(qs.SIDDEST, own);
    put(qs.VDSN, ie.VDSN);
    put(qs.DTAVAIL, ie.DTAVAIL);
    put(qs.SIDNEIGHB, partner);
    ASSERT_EQ(insQSelem(&qs), 0);
    KTelem kt{};
    kt.CN = cn_qs;
    put(kt.CMDTYPE, "QS");
    put(kt.STATUS, status);
    kt.PRIORITY = 50;
    put(kt.DTCREATED, "2026/03/01 10:00:00");
    put(kt.DTSCHEDULE, "2026/03/01 10:00:00");
    ASSERT_EQ(insKTelem(&kt), 0);
  });
}

// One session over TCP/IP in which from calls to, whose receiver listens
// on channel 1: the exit codes of the sender and the receiver (-1 on
// time-out); *output gets what both wrote.
inline std::pair<int, int> run_session(const zyn::test::Site &from, const zyn::test::Site &to, int timeout_ms,
                                       std::string *output) {
  const pid_t rx = to.start("zyncom", {"/E" + to.env_file(), "/P", "T", "/N", "1", "/H", "0"});
  EXPECT_TRUE(zyn::test::wait_for_listener(to.port())) << to.output(rx);
  const pid_t tx = from.start("zyncom", {"/A", to.sid(), "/E" + from.env_file()});
  const int tx_code = zyn::test::Site::wait(tx, timeout_ms);
  const int rx_code = zyn::test::Site::wait(rx, timeout_ms);
  *output = from.output(tx) + "\n---- receiver\n" + to.output(rx);
  return {tx_code, rx_code};
}

// The station error s records for partner ("0" for none): 123000 and the
// reason of an ESID that s sent, 124000 and the reason of one it received.
inline std::string station_error(const zyn::test::Site &s, const std::string &partner) {
  return s.read([partner] {
    ERRINFO e{};
    return rperrGetStationError(partner.c_str(), &e) == 0 ? std::to_string(e.ERR) : std::string("0");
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
