// The tray frame on a test installation with a real zynmon and the direct
// monitor control: started with the monitor stopped it shows "stopped";
// Start turns it to "running" with the Active Panel created; a double click
// while it runs says the monitor already runs; Stop removes the panel
// before the monitor is asked and the icon returns to "stopped".  And a
// transfer whose panel records a session writes through the real log
// gateway: the animated icon with the rate and share in the tip, " C" when
// the session ends, then the running icon again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>
#include <string>

#include "comm/session/rpstat.h"
#include "core/base/lgwclient.h"
#include "core/base/stopreq.h"
#include "core/db/rpdsql.h"
#include "gui/common/msgbox.h"
#include "gui/common/strings.h"
#include "gui/tray/mainframe.h"
#include "gui/tray/traystrings.h"
#include "tests/gui/support/gui_driver.h"
#include "tests/support/child.h"
#include "tests/support/site.h"

namespace zyn::gui::tray {
namespace {

class TrayMonitorTest : public zyn::test::gui::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    AddTrayStrings();
    SetLanguage(Language::kEnglish);
    TrayMonitorState().store(0);
    site_ = std::make_unique<zyn::test::Site>("ALPHA");
    ::setenv("ZYNENV", site_->env_file().c_str(), 1);
    CActivePanel::SetLibraryPath(std::string(ZYN_LIB_DIR) + "/libzynapcore.so");
  }
  void TearDown() override {
    delete frame_;
    if (auto control = Direct(); control != nullptr) {
      zyn::service::MonitorStatus status;
      if (control->Query(&status) == 0 && status.state != 0) {
        (void)control->Stop();
        (void)RunUntil([&] { return control->Query(&status) == 0 && status.state == 0; }, 20000);
      }
    }
    ::unsetenv("ZYNENV");
    GuiTest::TearDown();
  }
  std::unique_ptr<zyn::service::MonitorControl> Direct() const {
    return zyn::service::MakeDirectControl(site_->env_file(), site_->db_dir(), zyn::test::Site::program("zynmon"));
  }
  void Open() {
    TrayPlaces places;
    const zyn::test::Site* site = site_.get();
    places.make_control = [site] {
      return zyn::service::MakeDirectControl(site->env_file(), site->db_dir(), zyn::test::Site::program("zynmon"));
    };
    frame_ = new CMainFrame(app(), std::move(places));
    frame_->create();
  }
  std::unique_ptr<zyn::test::Site> site_;
  CMainFrame* frame_ = nullptr;
};

TEST_F(TrayMonitorTest, StartRunningAlreadyRunningAndStop) {
  Open();
  EXPECT_EQ(frame_->TrayIcon().IconId(), kIconStopped);
  EXPECT_EQ(frame_->TrayIcon().Tip(), "zyn-Monitor is stopped");
  frame_->OnStart();
  EXPECT_TRUE(Boxes().empty());
  ASSERT_TRUE(RunUntil([&] { return frame_->TrayIcon().IconId() == kIconRunning; }, 20000));
  EXPECT_EQ(frame_->TrayIcon().Tip(), "zyn-Monitor is running");
  ASSERT_NE(frame_->ActivePanel(), nullptr);
  EXPECT_TRUE(frame_->ActivePanel()->Bound());

  // The double click sends Start to the running monitor.
  TrayMonitorState().store(0);
  AnswerBoxes({kAnswerOk});
  ASSERT_EQ(frame_->TrayIcon().OnTrayNotification(1, kMouseLeftDoubleClick), 1);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "An instance of the service is already running.");
  EXPECT_EQ(TrayMonitorState().load(), 1);

  frame_->OnStop();
  EXPECT_EQ(frame_->ActivePanel(), nullptr);
  ASSERT_TRUE(RunUntil([&] { return frame_->TrayIcon().IconId() == kIconStopped; }, 20000));
  EXPECT_EQ(frame_->TrayIcon().Tip(), "zyn-Monitor is stopped");
  EXPECT_EQ(frame_->ActivePanel(), nullptr);
  EXPECT_EQ(Boxes().size(), 1u);
}

// A session of the communication process: connected at once ('c'), then
// at 'd' a file of 1000 KB with 300000 bytes done, started 2 seconds ago,
// and at 'f' the disconnect; each step answered with 'k'.
zyn::test::PipedChild Session(const std::string& env) {
  return zyn::test::PipedChild([env](int in, int out) {
    ::setenv("ZYNENV", env.c_str(), 1);
    if (rpdsql("OPEN DB", nullptr) != 0) return 1;
    if (rpwopq(0, nullptr, 0, 'L') != 0) return 2;
    (void)rpssamReset();
    (void)rpsSetRole(0);
    (void)rpsSetConnTime(static_cast<int32_t>(std::time(nullptr)));
    if (rpsSetSid("BRAVO") != 0) return 3;
    (void)rpsSetLineType('T');
    (void)rpsSetLastCmd('X');
    if (rpssam() != 0) return 4;
    zyn::test::child_say(out, 'c');
    for (;;) {
      const int step = zyn::test::child_await(in, 25000);
      if (step <= 0) return 0;
      if (step == 'd') {
        (void)rpsSetCn(100);
        (void)rpsSetDirection(0);
        (void)rpsSetKind('F');
        if (rpsSetVdsn("ORDERS") != 0) return 5;
        (void)rpsSetFileLength(1000);
        (void)rpsSetBytesSent(300000);
        (void)rpsSetLastCmd('D');
        (void)rpsSetStartTime(static_cast<int32_t>(std::time(nullptr)) - 2);
      } else if (step == 'f') {
        (void)rpsSetLastCmd('F');
      } else {
        return 6;
      }
      if (rpssam() != 0) return 7;
      zyn::test::child_say(out, 'k');
    }
  });
}

class TrayTransferTest : public TrayMonitorTest {
 protected:
  void SetUp() override {
    TrayMonitorTest::SetUp();
    port_ = zyn::test::free_loopback_port();
    site_->use_gateway(port_);
    site_->add_env("SERVER = '127.0.0.1'\nAP_DISPLAY_INTERVAL = '200'\n");
    gateway_ = site_->start("zynlgw", {"/E" + site_->env_file(), "/T"});
    ASSERT_TRUE(zyn::test::wait_for_listener(port_)) << site_->output(gateway_);
  }
  void TearDown() override {
    delete frame_;
    frame_ = nullptr;
    if (gateway_ > 0) {
      site_->in_db([] {
        ASSERT_EQ(InitStopRequest(STOPREQ_LOGGATEWAY), 0);
        ASSERT_EQ(SetStopRequest(STOPREQ_LOGGATEWAY, 1), 0);
      });
      EXPECT_EQ(zyn::test::Site::wait(gateway_, 20000), 0) << site_->output(gateway_);
    }
    TrayMonitorTest::TearDown();
  }
  uint16_t port_ = 0;
  pid_t gateway_ = -1;
};

TEST_F(TrayTransferTest, TheFirstTransferAnimatesTheIconUntilNoneIsLeft) {
  zyn::test::PipedChild session = Session(site_->env_file());
  ASSERT_EQ(session.hear(10000), 'c');
  Open();
  frame_->OnStart();
  ASSERT_TRUE(RunUntil([&] { return frame_->TrayIcon().IconId() == kIconRunning; }, 20000));
  // The record is written again until the panel, connecting to the gateway
  // after the monitor came up, has read it; successive refreshes then show
  // the four steps in turn with the transfer's tip.
  std::vector<int> seen;
  const auto record = [&] {
    const int id = frame_->TrayIcon().IconId();
    if (id != kIconRunning && (seen.empty() || seen.back() != id)) seen.push_back(id);
    return seen.size() >= 4;
  };
  for (int i = 0; i < 40 && seen.empty(); ++i) {
    session.tell('d');
    ASSERT_EQ(session.hear(10000), 'k');
    (void)RunUntil(record, 500);
  }
  ASSERT_TRUE(RunUntil(record, 10000)) << seen.size() << " steps seen";
  EXPECT_EQ(std::vector<int>(seen.begin(), seen.begin() + 4),
            (std::vector<int>{kIconStep0, kIconStep1, kIconStep2, kIconStep3}));
  EXPECT_EQ(frame_->TrayIcon().Tip(), "Datei: ORDERS: 29% \xC3\xBC" "bertragen ( 150K Byte/sec)");
  session.tell('f');
  ASSERT_EQ(session.hear(10000), 'k');
  // The disconnect shows as a finished file once, then the state returns.
  ASSERT_TRUE(RunUntil([&] { return frame_->TrayIcon().IconId() == kIconRunning; }, 15000));
  EXPECT_EQ(frame_->TrayIcon().Tip(), "zyn-Monitor is running");
  frame_->OnStop();
  ASSERT_TRUE(RunUntil([&] { return frame_->TrayIcon().IconId() == kIconStopped; }, 20000));
}

}  // namespace
}  // namespace zyn::gui::tray
