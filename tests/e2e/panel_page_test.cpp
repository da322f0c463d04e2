// The panel's page with real processes: zynlgw forwards the panel records a
// communication process writes, and the page host (the back end in page
// mode, "-o page.html") rewrites the page every 500 ms: first the empty
// table with the template's look, then the transfer's line with its texts
// escaped and its percentage of a 5 GiB file, the end shown once, and no
// line after it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "comm/session/rpstat.h"
#include "core/base/lgwclient.h"
#include "tests/server/lgw/lgw_fixture.h"
#include "tests/support/child.h"
#include "tests/support/eventually.h"
#include "tests/support/files.h"

namespace zyn::test {
namespace {

constexpr int32_t kFileStart = 1700000100;  // 22:15.00 UTC
constexpr int32_t kFiveGiBInKb = 5 * 1024 * 1024;

class PanelPage : public GatewayInstallation {};

TEST_F(PanelPage, PagesOfTheEmptyTableAndOfATransferWithRealProcesses) {
  ASSERT_GT(start_gateway(), 0);
  ASSERT_TRUE(wait_listening());
  const std::string dir = tmp_.dir("page");
  write_file(dir + "/HTML.ini",
             "# the panel's look\n"
             "zynap_table_begin BORDER=2\n"
             "#zynap_table_cell NOWRAP\n");
  const std::string page = dir + "/page.html";
  const pid_t host = start_program(std::string(ZYN_BIN_DIR) + "/zynaphost", {"zynaphost", "-o", "page.html"},
                                   [dir] {
                                     if (::chdir(dir.c_str()) != 0) std::_Exit(126);
                                     ::setenv("SERVER", "127.0.0.1", 1);
                                     ::setenv("AP_DISPLAY_INTERVAL", "500", 1);
                                     ::setenv("TZ", "UTC", 1);
                                   });
  ASSERT_GT(host, 0);
  ASSERT_TRUE(eventually([&] { return read_file(page).find("</HTML>") != std::string::npos; }, 10000, 20));
  const std::string empty = read_file(page);
  EXPECT_NE(empty.find("<TABLE BORDER=2>"), std::string::npos) << empty;
  EXPECT_NE(empty.find("Content=\"1\""), std::string::npos);
  EXPECT_EQ(empty.find("<TD"), std::string::npos) << "no data rows";
  EXPECT_EQ(empty.find("look"), std::string::npos);

  // The writer repeats its start record until the page shows the line (the
  // gateway forwards only to panels it has registered), then runs its file.
  PipedChild writer([](int in, int out) {
    if (rpwopq(0, nullptr, 0, 'L') != 0) return 1;
    (void)rpssamReset();
    (void)rpsSetRole(RPS_ROLE_RESPONDER);
    (void)rpsSetConnTime(kFileStart);
    if (rpsSetSid("A<&\"B") != 0) return 2;
    (void)rpsSetLineType('I');
    (void)rpsSetCn(1);
    (void)rpsSetDirection(RPS_DIR_RECEIVE);
    (void)rpsSetStartTime(kFileStart);
    (void)rpsSetKind('F');
    if (rpsSetVdsn("PAY<&\"ROLL") != 0) return 3;
    (void)rpsSetFileLength(kFiveGiBInKb);
    (void)rpsSetLastCmd('H');
    int told = -1;
    for (int i = 0; i < 100 && told != 'g'; ++i) {
      if (rpssam() != 0) return 4;
      told = child_await(in, 100);
    }
    if (told != 'g') return 5;
    (void)rpsSetBytesSent(1u << 30);
    (void)rpsSetLastCmd('D');
    if (rpssam() != 0) return 6;
    if (child_await(in, 10000) != 'e') return 7;
    (void)rpsSetLastCmd('T');
    if (rpssam() != 0) return 8;
    child_say(out, 'd');
    return child_await(in, 10000) == 0 ? 0 : 9;
  });

  // A '#' line whose first word is a key counts, any other is skipped.
  const std::string right = "<TD NOWRAP ALIGN=\"Right\">";
  const std::string line_start = "<TD NOWRAP>A&lt;&amp;&quot;B</TD>" + right + "R</TD>" + right + "ISDN</TD>";
  ASSERT_TRUE(eventually([&] { return read_file(page).find(line_start) != std::string::npos; }, 10000, 20))
      << read_file(page);
  const std::string started = read_file(page);
  EXPECT_NE(started.find("<TD NOWRAP>PAY&lt;&amp;&quot;ROLL"), std::string::npos) << started;
  EXPECT_NE(started.find(right + "22:15.00</TD></TR>"), std::string::npos) << started;
  writer.tell('g');
  // A gibibyte of five: 20 percent.
  EXPECT_TRUE(eventually([&] { return read_file(page).find(right + "20</TD>") != std::string::npos; }, 10000, 20));
  writer.tell('e');
  EXPECT_EQ(writer.hear(), 'd');
  EXPECT_TRUE(eventually([&] { return read_file(page).find(right + " C</TD>") != std::string::npos; }, 10000, 10));
  // Shown once: the next page has no line.
  EXPECT_TRUE(eventually([&] { return read_file(page).find("A&lt;") == std::string::npos; }, 10000, 20));
  EXPECT_EQ(writer.wait(), 0);
  // The gateway's end ends the page host, which keeps its last page.
  EXPECT_EQ(stop_gateway(running_.front()), 0);
  EXPECT_EQ(wait_child(host, 20000), 0);
  EXPECT_NE(read_file(page).find("</HTML>"), std::string::npos);
}

}  // namespace
}  // namespace zyn::test
