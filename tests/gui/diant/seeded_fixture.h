// The send-entry dialog's tests on a seeded installation, reached through
// the build's adapter as the program does.
#ifndef ZYN_TESTS_GUI_DIANT_SEEDED_FIXTURE_H
#define ZYN_TESTS_GUI_DIANT_SEEDED_FIXTURE_H

#include <cstring>
#include <fstream>
#include <string>

#include "core/cmd/cmd_reply.h"
#include "core/tables/et.h"
#include "core/tables/ie.h"
#include "core/tables/iz.h"
#include "core/tables/kt.h"
#include "core/tables/qsqe.h"
#include "core/tables/ss.h"
#include "tests/core/cmd/cal_fixture.h"
#include "tests/gui/shared/records_fixture.h"

namespace zyn::gui::diant::test {

using zyn::gui::test::RecordsTest;

// The seeded installation: send entries ORDERS.TXT (queued, no send job) and
// PAYROLL (everything ended, send job 7000) to PART1, and a history row under
// PAYROLL's number; history rows 9000 (sent), 9001 (received), 9002 (a
// deleted one, sent); incoming file 5000 (INVOICE from PART1) delivered as
// 6000, waiting, with a held end-to-end response 8000; incoming file 5100
// (DONE), everything ended.
class DiaDocDb : public RecordsTest {
 protected:
  void SetUp() override {
    // A fatal ASSERT in the base returns from the base's SetUp but not from this one, so the
    // failure is looked up before the seeding goes on with a site that may be half built.
    RecordsTest::SetUp();
    if (HasFatalFailure()) return;
    orders_ = tmp_.file("ORDERS.TXT");
    payroll_ = tmp_.file("PAYROLL");
    // The unnamed stream is closed at the end of its statement, so the text is on disk before the
    // SEND below names the file.
    std::ofstream(orders_) << "order lines\n";
    std::ofstream(payroll_) << "payroll lines\n";
    const std::string orders = orders_, payroll = payroll_;
    in_db([&] {
      zyn::caltest::add_station("PART1", "OPART1");
      zyn::cmdtest::Ran r = zyn::cmdtest::run("SEND /CREATE DSN=\"" + orders + "\" (SID=PART1 DSNNEW=ORDERS.TXT)");
      ASSERT_EQ(r.rc, 0) << r.text;
      r = zyn::cmdtest::run("SEND /CREATE DSN=\"" + payroll + "\" (SID=PART1 DSNNEW=PAYROLL)");
      ASSERT_EQ(r.rc, 0) << r.text;
      // Read right after PAYROLL's SEND, because another SEND would put its own number here. The
      // two updates and the history row below depend on it.
      const int32_t cn_payroll = zyncmd_last_cn;
      ASSERT_EQ(zyn::sql::exec("UPDATE KT SET STATUS = 'en' WHERE CN = ?", zyn::sql::in(cn_payroll)), 0);
      // CNSK 7000 is the link from the entry to its send job; the KT row added next must carry the
      // same number.
      ASSERT_EQ(zyn::sql::exec("UPDATE ET SET STATUSET = 'en', CNSK = 7000 WHERE CNSE = ?", zyn::sql::in(cn_payroll)),
                0);
      zyn::cmdtest::add_kt(7000, "SK", "en");
      AddHistory(cn_payroll, "S", "SNT", "PAYROLL.OLD");
      AddHistory(9000, "S", "SNT", "HIST.SENT");
      AddHistory(9001, "R", "RCV", "HIST.RCVD");
      AddHistory(9002, "S", "DEL", "HIST.DELETED");
      AddIncoming(5000, 6000, "INVOICE", "wn");
      AddIncoming(5100, 6100, "DONE", "en");
      zyn::cmdtest::add_kt(8000, "QS", "hn");
      // Value-initialised, so the fields not set here are zero or empty. CNIE 5000 ties the
      // response to the incoming INVOICE, and CN 8000 to the held KT row just added.
      QSelem qs{};
      qs.CN = 8000;
      qs.CNIE = 5000;
      std::strcpy(qs.SIDORIG, "LOCAL1");
      std::strcpy(qs.SIDDEST, "PART1");
      std::strcpy(qs.VDSN, "INVOICE");
      ASSERT_EQ(insQSelem(&qs), 0);
    });
  }

  static void AddHistory(int32_t cn, const char* direction, const char* action, const char* vdsn) {
    SSelem ss{};
    ss.CN = cn;
    // The job number is derived from the row's own, so 9000 gets 9100 and the rows 9000 to 9002
    // don't share one.
    ss.CNSK = cn + 100;
    std::strcpy(ss.UID, "alice");
    std::strcpy(ss.DIRECTION, direction);
    std::strcpy(ss.VDSN, vdsn);
    std::strcpy(ss.DSN, "/data/hist.dat");
    // The first letter of the direction decides both ends: "S" goes from LOCAL1 to PART1, "R" from
    // PART1 to LOCAL1.
    std::strcpy(ss.SIDDEST, direction[0] == 'S' ? "PART1" : "LOCAL1");
    std::strcpy(ss.SIDORIG, direction[0] == 'S' ? "LOCAL1" : "PART1");
    std::strcpy(ss.DTCREAT, "2024/03/02 08:00:00");
    std::strcpy(ss.DTEND, "2024/03/02 09:30:00");
    std::strcpy(ss.FORMAT, "U");
    std::strcpy(ss.STATUS, "en");
    std::strcpy(ss.ACTION, action);
    ASSERT_EQ(insSSelem(&ss), 0) << cn;
  }

  static void AddIncoming(int32_t cnie, int32_t cniz, const char* vdsn, const char* delivery) {
    // One incoming file takes five rows: the IE row, a KT row for each of the two numbers, an ET
    // row naming both, and an IZ row pointing back to the IE number.
    IEelem ie{};
    ie.CN = cnie;
    std::strcpy(ie.SIDNEIGHB, "PART1");
    std::strcpy(ie.VDSN, vdsn);
    std::strcpy(ie.DTAVAIL, "2024/03/01 06:00:00");
    std::strcpy(ie.DTRECEIVED, "2024/03/01 06:30:00");
    std::strcpy(ie.UIDSENDER, "SENDER");
    std::strcpy(ie.CIDSENDER, " ");
    std::strcpy(ie.SIDSENDER, "PART1");
    std::strcpy(ie.INFOTYPE, "F");
    ASSERT_EQ(insIEelem(&ie), 0) << cnie;
    zyn::cmdtest::add_kt(cnie, "IE", "en");
    // The delivery status goes to this number alone. The incoming file itself is "en" in both
    // cases, so 5000 is ended while its delivery 6000 is "wn".
    zyn::cmdtest::add_kt(cniz, "IZ", delivery);
    ETelem et{};
    std::strcpy(et.UID, "alice");
    std::strcpy(et.CID, " ");
    std::strcpy(et.SIDDEST, "LOCAL1");
    // With both numbers in one ET row, either the file or its delivery leads to the same entry.
    et.CNIE = cnie;
    et.CNIZ = cniz;
    std::strcpy(et.VDSN, vdsn);
    std::strcpy(et.CODE, "A");
    std::strcpy(et.SIDNEIGHB, "PART1");
    std::strcpy(et.STATUSET, "en");
    ASSERT_EQ(insETelem(&et), 0) << cnie;
    IZelem iz{};
    iz.CN = cniz;
    iz.CNIE = cnie;
    std::strcpy(iz.UID, "alice");
    std::strcpy(iz.CID, " ");
    std::strcpy(iz.DSNLOCAL, "/home/alice/in.dat");
    ASSERT_EQ(insIZelem(&iz), 0) << cniz;
  }

  // Full paths of the two sent files, kept for the tests built on this fixture.
  std::string orders_, payroll_;
};

}  // namespace zyn::gui::diant::test

#endif
