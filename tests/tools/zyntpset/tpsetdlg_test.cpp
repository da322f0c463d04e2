// zyntpset's dialog on a real display: it opens with the fixed TP name, the
// preset command line and an empty alias field that refuses characters
// outside its set; OK registers and tells "Installation is complete.", a
// missing program keeps the dialog open with message 40, and a second
// registration asks the overwrite question once, Cancel leaving the values.
#include "tools/zyntpset/tpsetdlg.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "gui/common/ids.h"
#include "gui/common/msgbox.h"
#include "platform/registry/registry.h"
#include "tests/gui/support/gui_driver.h"
#include "tests/support/files.h"
#include "tools/zyntpset/tpset.h"

namespace zyn::tpset {
namespace {

namespace reg = zyn::registry;
using zyn::gui::kAnswerCancel;
using zyn::gui::kAnswerOk;

constexpr const char *kKey = "SYSTEM\\CurrentControlSet\\Services\\SnaBase\\Parameters\\TPs\\ZYNRCV\\Parameters";

class TpSetDialogTest : public zyn::test::gui::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    ::setenv("ZYNREGISTRY", temp_.dir("registry").c_str(), 1);
    program_ = temp_.file("zyncom");
    zyn::test::write_file(program_, "#!/bin/sh\n");
    ASSERT_EQ(::chmod(program_.c_str(), 0755), 0);
    owner_ = new FXMainWindow(app(), "owner", nullptr, nullptr, DECOR_NONE, 0, 0, 400, 300);
    owner_->create();
  }
  void TearDown() override {
    ::unsetenv("ZYNREGISTRY");
    GuiTest::TearDown();
  }
  std::string value(const char *name) const {
    std::string v;
    return reg::get_string(reg::Hive::kMachine, kKey, name, v) == reg::kRegOk ? v : "<none>";
  }
  static std::string text(FXWindow *w) { return static_cast<FXTextField *>(w)->getText().text(); }
  // Sets the command line field to line, as a user replaces it.
  void command_line(TpSetDialog &d, const std::string &line) {
    static_cast<FXTextField *>(Find(&d, kIdCommandLine))->setText("");
    Type(&d, kIdCommandLine, line);
  }

  FXMainWindow *owner_ = nullptr;
  std::string program_;
};

TEST_F(TpSetDialogTest, OpensWithItsPresetsAndOkRegisters) {
  TpSetDialog dialog(owner_, "/opt/zyn/bin/zyncom", "");
  AnswerBoxes({kAnswerOk});
  const int result = RunModal([&] { return dialog.Execute(); }, [&] {
    FXWindow *name = Find(&dialog, kIdTpName);
    EXPECT_EQ(text(name), "ZYNRCV");
    EXPECT_FALSE(name->isEnabled());
    EXPECT_EQ(text(Find(&dialog, kIdCommandLine)), "/opt/zyn/bin/zyncom");
    EXPECT_EQ(dialog.getTitle().text(), std::string("Zyntra5.07.16 TP Setup"));
    // Blanks, '-' and '.' do not enter the alias; the rest stops at 8.
    Type(&dialog, kIdLuAlias, "L-U .a#$%@9XYZ");
    EXPECT_EQ(text(Find(&dialog, kIdLuAlias)), "LUa#$%@9");
    command_line(dialog, program_ + " /R /PL");
    (void)Screenshot(&dialog, "filled");
    Press(&dialog, zyn::gui::kIdOk);
  });
  EXPECT_EQ(result, 1);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].title, "Installation Notice");
  EXPECT_EQ(Boxes()[0].text, "Installation is complete.");
  EXPECT_EQ(value("PathName"), program_);
  EXPECT_EQ(value("Parameters"), "/R /PL");
  EXPECT_EQ(value("LocalLU"), "LUa#$%@9");
}

TEST_F(TpSetDialogTest, AMissingProgramKeepsTheDialogOpen) {
  TpSetDialog dialog(owner_, "zyncom", "");
  AnswerBoxes({kAnswerOk});
  const int result = RunModal([&] { return dialog.Execute(); }, [&] {
    command_line(dialog, temp_.file("nothing") + " /x");
    Press(&dialog, zyn::gui::kIdOk);
    EXPECT_TRUE(dialog.shown());
    Press(&dialog, zyn::gui::kIdCancel);
  });
  EXPECT_EQ(result, 0);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].title, "Installation Error");
  EXPECT_EQ(Boxes()[0].text, "The specified TP does not exist.");
  EXPECT_FALSE(reg::key_exists(reg::Hive::kMachine, kKey));
}

TEST_F(TpSetDialogTest, ASecondRegistrationAsksOnceAndCancelKeepsTheValues) {
  ASSERT_EQ(on_ok({"ZYNRCV", program_ + " /first", "OLD1"}, "", [] { return true; }).message, kInstallationComplete);
  TpSetDialog dialog(owner_, program_ + " /second", "");
  AnswerBoxes({kAnswerCancel, kAnswerOk, kAnswerOk});
  const int result = RunModal([&] { return dialog.Execute(); }, [&] {
    Press(&dialog, zyn::gui::kIdOk);  // asked, cancelled: nothing written, still open
    EXPECT_TRUE(dialog.shown());
    EXPECT_EQ(value("Parameters"), "/first");
    Press(&dialog, zyn::gui::kIdOk);  // asked again, overwritten
  });
  EXPECT_EQ(result, 1);
  ASSERT_EQ(Boxes().size(), 3u);
  EXPECT_EQ(Boxes()[0].title, "TP Name Already Exists");
  EXPECT_EQ(Boxes()[0].text, string_of(kExistsQuestion));
  EXPECT_EQ(Boxes()[1].title, "TP Name Already Exists");
  EXPECT_EQ(Boxes()[2].text, "Installation is complete.");
  EXPECT_EQ(value("Parameters"), "/second");
  EXPECT_EQ(value("LocalLU"), "<none>");
}

}  // namespace
}  // namespace zyn::tpset
