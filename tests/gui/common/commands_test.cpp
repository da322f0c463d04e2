// Commands: menu entries from the table, accelerators, update rules.
#include "gui/common/commands.h"

#include <fxkeys.h>
#include <gtest/gtest.h>

#include "gui/common/ids.h"
#include "gui/common/strings.h"
#include "tests/gui/support/gui_driver.h"

namespace zyn::gui {
namespace {

enum : int { kStrErrorList = 7101, kStrErrorListPrompt, kStrOptions };
constexpr StringRow kStrings[] = {
    {kStrErrorList, "&Error list", "&Fehlerliste"},
    {kStrErrorListPrompt, "Shows the last errors", "Zeigt die letzten Fehler"},
    {kStrOptions, "&Options", "&Optionen"},
};
constexpr int kCmdErrorList = 32823;
constexpr int kCmdOptions = 32830;
constexpr CommandRow kRows[] = {
    {kCmdErrorList, kStrErrorList, "Ctrl+E", kStrErrorListPrompt},
    {kCmdOptions, kStrOptions, nullptr, 0},
};

class Commands : public zyn::test::gui::GuiTest {};

TEST_F(Commands, MenuAcceleratorAndUpdateRule) {
  AddStrings(kStrings);
  SetLanguage(Language::kGerman);
  CCommandTarget target(kRows);
  int runs = 0;
  bool allowed = true;
  target.OnCommand(kCmdErrorList, [&] { ++runs; });
  target.OnUpdate(kCmdErrorList, [&] { return allowed; });
  auto* top = new FXMainWindow(app(), "frame", nullptr, nullptr, DECOR_ALL, 0, 0, 300, 200);
  auto* bar = new FXMenuBar(top, LAYOUT_FILL_X);
  auto* pane = new FXMenuPane(top);
  new FXMenuTitle(bar, "&View", nullptr, pane);
  FXMenuCommand* item = target.AddMenuItem(pane, kCmdErrorList);
  FXMenuCommand* options = target.AddMenuItem(pane, kCmdOptions);
  target.InstallAccelerators(top);
  top->create();
  top->show(PLACEMENT_SCREEN);
  Settle();
  EXPECT_EQ(std::string(item->getText().text()), "Fehlerliste");  // FOX keeps the hot key apart
  EXPECT_EQ(std::string(item->getHelpText().text()), "Zeigt die letzten Fehler");
  // Ctrl+E as a key press to the frame.
  FXEvent ev{};
  ev.type = SEL_KEYPRESS;
  ev.code = FX::KEY_e;
  ev.state = CONTROLMASK;
  ev.text = "";
  top->handle(top, FXSEL(SEL_KEYPRESS, 0), &ev);
  EXPECT_EQ(runs, 1);
  Press(pane, kCmdErrorList);
  EXPECT_EQ(runs, 2);
  // The same accelerator as a real key press from the X server.
  ASSERT_TRUE(XdotoolKeys(top, "ctrl+e"));
  EXPECT_EQ(runs, 3);
  // A toolbar button of the command runs it too.
  auto* tools = new FXToolBar(top, LAYOUT_SIDE_TOP | LAYOUT_FILL_X);
  FXButton* button = target.AddToolButton(tools, kCmdErrorList, nullptr);
  tools->create();
  EXPECT_EQ(std::string(button->getTipText().text()), "Zeigt die letzten Fehler");
  Press(tools, kCmdErrorList);
  EXPECT_EQ(runs, 4);
  allowed = false;
  app()->forceRefresh();  // the idle update of every widget, now
  Settle();
  EXPECT_FALSE(item->isEnabled());
  EXPECT_FALSE(options->isEnabled());  // no handler
  top->handle(top, FXSEL(SEL_KEYPRESS, 0), &ev);
  EXPECT_FALSE(button->isEnabled());
  EXPECT_EQ(runs, 4);  // a disabled command does not run
  SetLanguage(Language::kEnglish);
  delete pane;  // a frame deletes its menus before itself
  delete top;
}

}  // namespace
}  // namespace zyn::gui
