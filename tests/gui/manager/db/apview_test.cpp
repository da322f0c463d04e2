// The manager's Active Panel view on a test installation with the real log
// gateway and the build's back end: processes write their sessions' panel
// records through the gateway as the communication process does, their
// transfers appear as rows, change and go away; the filter A* with TCPIP
// shows only its lines; closing the window while connected ends the back
// end; the gateway stopping closes the window without a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "comm/session/rpstat.h"
#include "core/base/lgwclient.h"
#include "core/base/stopreq.h"
#include "core/db/rpdsql.h"
#include "gui/common/errorlist.h"
#include "gui/common/profile.h"
#include "gui/manager/apview.h"
#include "gui/manager/document.h"
#include "gui/manager/mainframe.h"
#include "gui/manager/mgrstrings.h"
#include "tests/gui/support/gui_driver.h"
#include "tests/support/child.h"
#include "tests/support/site.h"

namespace zyn::gui::manager {
namespace {

constexpr const char* kUid = "tester";

// A communication process's session: connected at once (it says 'c'),
// then one step per letter told ('h' file start, 'd' half of it done, 't'
// file end, 'f' disconnect), each answered with 'k' once written.
zyn::test::PipedChild Session(const std::string& env, const std::string& station, char line_type) {
  return zyn::test::PipedChild([env, station, line_type](int in, int out) {
    ::setenv("ZYNENV", env.c_str(), 1);
    if (rpdsql("OPEN DB", nullptr) != 0) return 1;
    if (rpwopq(0, nullptr, 0, 'L') != 0) return 2;
    const int32_t now = static_cast<int32_t>(std::time(nullptr));
    (void)rpssamReset();
    (void)rpsSetRole(0);
    (void)rpsSetConnTime(now);
    if (rpsSetSid(station.c_str()) != 0) return 3;
    (void)rpsSetLineType(line_type);
    (void)rpsSetLastCmd('X');
    if (rpssam() != 0) return 4;
    zyn::test::child_say(out, 'c');
    for (;;) {
      const int step = zyn::test::child_await(in, 25000);
      if (step <= 0) return 0;
      switch (step) {
        case 'h':
          (void)rpsSetCn(100);
          (void)rpsSetDirection(0);
          (void)rpsSetStartTime(now);
          (void)rpsSetKind('F');
          if (rpsSetVdsn(("PAYROLL." + station).c_str()) != 0) return 5;
          (void)rpsSetBufSize(4096);
          (void)rpsSetCredit(7);
          (void)rpsSetFileLength(100);
          (void)rpsSetBytesSent(0);
          (void)rpsSetLastCmd('H');
          break;
        case 'd':
          (void)rpsSetBytesSent(51200);
          (void)rpsSetLastCmd('D');
          break;
        case 't':
          (void)rpsSetBytesSent(102400);
          (void)rpsSetLastCmd('T');
          break;
        case 'f': (void)rpsSetLastCmd('F'); break;
        default: return 6;
      }
      if (rpssam() != 0) return 7;
      zyn::test::child_say(out, 'k');
    }
  });
}

// How many connections to the loopback port are established, as the
// clients' ends show them in /proc/net/tcp and /proc/net/tcp6.
int ClientsOf(uint16_t port) {
  int count = 0;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      const auto colon = remote.find(':');
      if (colon == std::string::npos || state != "01") continue;
      if (std::stoul(remote.substr(colon + 1), nullptr, 16) == port) ++count;
    }
  }
  return count;
}

class ApGatewayTest : public zyn::test::gui::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    AddManagerStrings();
    site_ = std::make_unique<zyn::test::Site>("ALPHA");
    gateway_port_ = zyn::test::free_loopback_port();
    site_->use_gateway(gateway_port_);
    site_->add_env("SERVER = '127.0.0.1'\nAP_DISPLAY_INTERVAL = '200'\n");
    ::setenv("ZYNENV", site_->env_file().c_str(), 1);
    gateway_ = site_->start("zynlgw", {"/E" + site_->env_file(), "/T"});
    ASSERT_TRUE(zyn::test::wait_for_listener(gateway_port_)) << site_->output(gateway_);
    CActivePanel::SetLibraryPath(std::string(ZYN_LIB_DIR) + "/libzynapcore.so");
    errors_before_ = ErrorList().GetCount();
  }
  void TearDown() override {
    sessions_.clear();
    delete frame_;
    doc_.reset();
    if (gateway_ > 0) StopGateway();
    ::unsetenv("ZYNENV");
    GuiTest::TearDown();
  }
  void StopGateway() {
    site_->in_db([] {
      ASSERT_EQ(InitStopRequest(STOPREQ_LOGGATEWAY), 0);
      ASSERT_EQ(SetStopRequest(STOPREQ_LOGGATEWAY, 1), 0);
    });
    EXPECT_EQ(zyn::test::Site::wait(gateway_, 20000), 0) << site_->output(gateway_);
    gateway_ = -1;
  }
  // The sessions start before the manager's threads do.
  void StartSessions(const std::vector<std::pair<std::string, char>>& lines) {
    for (const auto& [station, type] : lines) {
      sessions_.push_back(Session(site_->env_file(), station, type));
      EXPECT_EQ(sessions_.back().hear(10000), 'c') << station << " did not connect";
    }
  }
  // The manager's frame with the view open, once the back end is connected
  // to the gateway and refreshed twice more (its hello was read by then).
  CActivePanelView* Open() {
    if (frame_ == nullptr) {
      doc_ = std::make_unique<COperatorConsoleDoc>(site_->db_dir());
      frame_ = new CMainFrame(app(), doc_.get());
      InstallActivePanel(frame_, kUid);
      frame_->create();
      frame_->show();
    }
    // The sessions are connected; the panel is one client more.
    const int before = ClientsOf(gateway_port_);
    if (!frame_->Commands().Run(kCmdActivePanel)) return nullptr;
    CActivePanelView* view = View();
    if (view == nullptr) return nullptr;
    if (!RunUntil([&] { return ClientsOf(gateway_port_) > before; })) {
      ADD_FAILURE() << "the panel did not connect: " << before << " clients";
      return nullptr;
    }
    const int refreshes = view->Refreshes();
    if (!RunUntil([&] { return View() != nullptr && View()->Refreshes() >= refreshes + 2; })) return nullptr;
    return view;
  }
  CActivePanelView* View() const {
    CChildFrame* child = frame_ != nullptr ? frame_->FindView(kApTemplate, doc_.get()) : nullptr;
    return child != nullptr ? dynamic_cast<CActivePanelView*>(child->View()) : nullptr;
  }
  // Each session of index takes the step.
  void Step(std::size_t index, char step) {
    sessions_[index].tell(step);
    EXPECT_EQ(sessions_[index].hear(10000), 'k') << "session " << index << " step " << step;
  }
  std::vector<std::string> Stations() const {
    std::vector<std::string> out;
    FXIconList* list = View()->List();
    for (FXint r = 0; r < list->getNumItems(); ++r) {
      std::string text = list->getItemText(r).text();
      text = text.substr(0, text.find('\t'));
      text.erase(text.find_last_not_of(' ') + 1);
      out.push_back(text);
    }
    return out;
  }
  std::string Cell(const std::string& station, int column) const {
    FXIconList* list = View()->List();
    for (FXint r = 0; r < list->getNumItems(); ++r) {
      const std::string text = list->getItemText(r).text();
      if (text.rfind(station + " ", 0) != 0) continue;
      std::size_t from = 0;
      for (int c = 0; c < column && from != std::string::npos; ++c) {
        from = text.find('\t', from);
        if (from != std::string::npos) ++from;
      }
      return from == std::string::npos ? "" : text.substr(from, text.find('\t', from) - from);
    }
    return "";
  }
  std::string Title() const {
    CChildFrame* child = frame_->FindView(kApTemplate, doc_.get());
    return child != nullptr ? child->getTitle().text() : "";
  }

  std::unique_ptr<zyn::test::Site> site_;
  uint16_t gateway_port_ = 0;
  pid_t gateway_ = -1;
  std::vector<zyn::test::PipedChild> sessions_;
  std::unique_ptr<COperatorConsoleDoc> doc_;
  CMainFrame* frame_ = nullptr;
  int errors_before_ = 0;
};

TEST_F(ApGatewayTest, TransfersAppearChangeAndGoAwayAndTheGatewayStoppingIsQuiet) {
  StartSessions({{"ALPHA", 'T'}, {"BRAVO", 'I'}, {"CHARLIE", 'X'}});
  CActivePanelView* view = Open();
  ASSERT_NE(view, nullptr);
  for (std::size_t i = 0; i < sessions_.size(); ++i) Step(i, 'h');
  ASSERT_TRUE(RunUntil([&] {
    std::vector<std::string> s = Stations();
    std::sort(s.begin(), s.end());
    return s == std::vector<std::string>{"ALPHA", "BRAVO", "CHARLIE"};
  }));
  EXPECT_EQ(Cell("ALPHA", 1), "S(S)");
  EXPECT_EQ(Cell("BRAVO", 2), "ISDN");
  char pid[16];
  std::snprintf(pid, sizeof pid, "%8u", static_cast<unsigned>(sessions_[2].pid()));
  EXPECT_EQ(Cell("CHARLIE", 3), pid);
  EXPECT_EQ(Cell("ALPHA", 4), "PAYROLL.ALPHA             ");
  EXPECT_EQ(Cell("ALPHA", 6), " 0");
  Step(0, 'd');
  ASSERT_TRUE(RunUntil([&] { return Cell("ALPHA", 6) == "50"; }));
  frame_->FindView(kApTemplate, doc_.get())->position(0, 0, 680, 260);
  (void)Screenshot(frame_, "three-transfers");
  view->OnProgress();
  ASSERT_TRUE(RunUntil([&] { return Cell("ALPHA", 5) == "**********          "; }));
  (void)Screenshot(frame_, "three-transfers-progress");
  view->OnProgress();

  // The file ends: its row empties; the sessions end: the list is empty.
  Step(0, 't');
  ASSERT_TRUE(RunUntil([&] {
    const std::vector<std::string> s = Stations();
    return std::find(s.begin(), s.end(), "ALPHA") == s.end() && std::find(s.begin(), s.end(), "BRAVO") != s.end() &&
           std::find(s.begin(), s.end(), "CHARLIE") != s.end();
  }));
  for (std::size_t i = 0; i < sessions_.size(); ++i) Step(i, 'f');
  ASSERT_TRUE(RunUntil([&] { return view->List()->getNumItems() == 0; }));
  EXPECT_EQ(ErrorList().GetCount(), errors_before_);

  // The gateway stops: the window closes without a box, one entry.
  StopGateway();
  ASSERT_TRUE(RunUntil([&] { return View() == nullptr; }, 15000));
  EXPECT_TRUE(Boxes().empty());
  ASSERT_EQ(ErrorList().GetCount(), errors_before_ + 1);
  EXPECT_EQ(ErrorList().GetFunction(ErrorList().GetCount() - 1), "CActivePanelView::OnAPError");
  EXPECT_EQ(ErrorList().GetLastCode(), kApGatewayClosed);
}

TEST_F(ApGatewayTest, TheSavedFilterShowsOnlyItsLinesAndClosingWhileConnectedEndsTheBackEnd) {
  StartSessions({{"ALPHA", 'T'}, {"AB01", 'X'}, {"BRAVO", 'T'}, {"AB02", 'T'}});
  CProfile profile(app());
  ASSERT_TRUE(profile.WriteProfileString("USER.tester", "APStation", "A*"));
  ASSERT_TRUE(profile.WriteProfileString("USER.tester", "APLine", "TCPIP"));
  CActivePanelView* view = Open();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(Title(), "Active Panel: SID=A*, Line type=TCPIP");
  for (std::size_t i = 0; i < sessions_.size(); ++i) Step(i, 'h');
  ASSERT_TRUE(RunUntil([&] {
    std::vector<std::string> s = Stations();
    std::sort(s.begin(), s.end());
    return s == std::vector<std::string>{"AB02", "ALPHA"};
  }));
  // Later records of the others do not show either.
  Step(1, 'd');
  Step(2, 'd');
  Step(3, 'd');
  ASSERT_TRUE(RunUntil([&] { return Cell("AB02", 6) == "50"; }));
  std::vector<std::string> s = Stations();
  std::sort(s.begin(), s.end());
  EXPECT_EQ(s, (std::vector<std::string>{"AB02", "ALPHA"}));

  // Closing while connected: the close returns with the back end ended;
  // the gateway keeps serving and a new panel connects again.
  frame_->FindView(kApTemplate, doc_.get())->close(TRUE);
  EXPECT_EQ(View(), nullptr);
  view = Open();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->LineFilter(), "TCPIP");
  Step(0, 'd');
  ASSERT_TRUE(RunUntil([&] { return Cell("ALPHA", 6) == "50"; }));
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(ErrorList().GetCount(), errors_before_);
}

}  // namespace
}  // namespace zyn::gui::manager
