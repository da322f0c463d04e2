// The tray frame on a test installation with a real zynmon and the direct
// monitor control: started with the monitor stopped it shows "stopped";
// Start turns it to "running" with the Active Panel created; a double click
// while it runs says the monitor already runs; Stop removes the panel
// before the monitor is asked and the icon returns to "stopped".
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "gui/common/msgbox.h"
#include "gui/common/strings.h"
#include "gui/tray/mainframe.h"
#include "gui/tray/traystrings.h"
#include "tests/gui/support/gui_driver.h"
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

}  // namespace
}  // namespace zyn::gui::tray
