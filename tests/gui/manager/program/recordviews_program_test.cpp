// zynmgr itself on a real installation with a job start, a receive entry
// and a second user in its database: the three record views that the
// user's layout lists open at the start with their rows (a screenshot of
// the display shows them), and the layout written at the end names them
// again, since the program knows their templates.
#include <gtest/gtest.h>

#include "tests/gui/manager/program/zynmgr_run.h"
#include <signal.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/cmd/zyncal.h"
#include "gui/common/raise.h"
#include "gui/support/gui_driver.h"
#include "tests/support/child.h"
#include "tests/support/site.h"

namespace zyn::gui::manager {
namespace {

class ZynmgrViewsTest : public zyn::test::gui::ZynmgrRun {};

TEST_F(ZynmgrViewsTest, TheRecordViewsOfTheLayoutOpenWithTheirRows) {
  zyn::test::Site site("ALPHA");
  zyn::test::SitePartner p1;
  p1.sid = "P1";
  p1.odette_id = "OP1";
  site.add_partner(p1);
  const std::string job = site.file("job.sh");
  std::ofstream(job) << "#!/bin/sh\n";
  site.in_db([job] {
    ASSERT_EQ(zyncalInit(), 0);
    ZynCalJobStartEntry js{};
    std::strcpy(js.vdsn, "ORD*");
    std::strcpy(js.uidsender, "*");
    std::strcpy(js.sidsender, "*");
    std::strcpy(js.sidrcv, "P1");
    js.cntsendatt = 3;
    std::snprintf(js.batchjob, sizeof js.batchjob, "%s", job.c_str());
    std::strcpy(js.commentjs, "nightly");
    ASSERT_EQ(zynJobStartEntry(3, &js), 0);
    ZynCalResidentEntry re{};
    std::strcpy(re.uid_local, "*");
    std::strcpy(re.vdsn, "INVOICES");
    std::strcpy(re.uid_sender, "*");
    std::strcpy(re.sid_sender, "P1");
    std::strcpy(re.comment, "from P1");
    ASSERT_EQ(zynResidentReceiveEntry(3, &re), 0);
    ZynCalUserEntry user{};
    std::strcpy(user.UID, "ops2");
    std::strcpy(user.PRIVUSR, "O");
    std::strcpy(user.LANGUAGE, "D");
    std::strcpy(user.NAMEUSR, "Operator Two");
    ASSERT_EQ(zynUser(3, &user), 0);
  });

  // The layout the user left: the three views over the monitor log.
  const std::string home = temp_.path();
  {
    FXRegistry reg("Zyntra - Administrator", "morvel");
    reg.read();
    reg.writeStringEntry("WindowState", "Order",
                         "Monitor Log;User;Resident Receive Entries;Jobstart after Send Attempt;");
    reg.writeStringEntry("WindowState", "Monitor Log", "0 0 600 200 0");
    reg.writeStringEntry("WindowState", "User", "0 200 600 120 0");
    reg.writeStringEntry("WindowState", "Resident Receive Entries", "0 320 600 120 0");
    reg.writeStringEntry("WindowState", "Jobstart after Send Attempt", "0 440 660 120 0");
    ASSERT_TRUE(reg.write());
  }

  const pid_t pid = StartZynmgr(site.env_file(), home);
  ASSERT_GT(pid, 0);
  // The main window is up once its title shows; no box asks before it.
  EXPECT_TRUE(WaitForMainWindow());
  (void)Screenshot(app()->getRootWindow(), "zynmgr-record-views");
  ::kill(pid, SIGTERM);
  EXPECT_EQ(zyn::test::wait_child(pid, 15000), 0);
  const std::string profile = ProfileText(home);
  for (const char* title : {"User", "Resident Receive Entries", "Jobstart after Send Attempt"})
    EXPECT_NE(profile.find(std::string(title) + ";"), std::string::npos) << title << "\n" << profile;
}

TEST_F(ZynmgrViewsTest, EveryViewOfTheLayoutOpensBesideTheNavigationPane) {
  zyn::test::Site site("ALPHA");
  zyn::test::SitePartner p1;
  p1.sid = "P1";
  p1.odette_id = "OP1";
  site.add_partner(p1);
  const std::string home = temp_.path();
  const std::string order =
      "Monitor Log;Statistics;User;Resident Receive Entries;Jobstart after Send Attempt;Stationtable;";
  {
    FXRegistry reg("Zyntra - Administrator", "morvel");
    reg.read();
    reg.writeStringEntry("WindowState", "Order", order.c_str());
    reg.writeStringEntry("WindowState", "Monitor Log", "0 0 500 150 0");
    reg.writeStringEntry("WindowState", "Statistics", "40 40 500 150 0");
    reg.writeStringEntry("WindowState", "User", "80 80 500 150 0");
    reg.writeStringEntry("WindowState", "Resident Receive Entries", "120 120 500 150 0");
    reg.writeStringEntry("WindowState", "Jobstart after Send Attempt", "160 160 500 150 0");
    reg.writeStringEntry("WindowState", "Stationtable", "200 200 560 150 0");
    ASSERT_TRUE(reg.write());
  }
  const pid_t pid = StartZynmgr(site.env_file(), home);
  ASSERT_GT(pid, 0);
  // The main window is up once its title shows; no box asks before it.
  EXPECT_TRUE(WaitForMainWindow());
  (void)Screenshot(app()->getRootWindow(), "zynmgr-every-view");
  ::kill(pid, SIGTERM);
  EXPECT_EQ(zyn::test::wait_child(pid, 15000), 0);
  // Every view was open at the end, the station table on top.
  EXPECT_NE(ProfileText(home).find("Order=" + order), std::string::npos) << ProfileText(home);
}

}  // namespace
}  // namespace zyn::gui::manager
