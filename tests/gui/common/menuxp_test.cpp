// Flat menus on a test frame: the flat look when the frame switched it on
// (screenshots, pixels), FOX's look when not, the measures and the menu
// character.
#include "gui/common/menuxp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "gui/common/syscolors.h"
#include "tests/gui/support/gui_driver.h"
#include "tests/support/case_name.h"

namespace zyn::gui {
namespace {

constexpr FXSelector kPrint = FXDataTarget::ID_OPTION + 200;
constexpr FXSelector kOpen = FXDataTarget::ID_OPTION + 201;
constexpr FXSelector kOpenAgain = FXDataTarget::ID_OPTION + 202;
constexpr FXSelector kEscaped = FXDataTarget::ID_OPTION + 203;
constexpr FXSelector kInner = FXDataTarget::ID_OPTION + 204;
constexpr FXColor kRed = FXRGB(255, 0, 0);
constexpr FXColor kFiller = FXRGB(40, 160, 200);

// A frame with a menu bar, a toolbar whose button carries the image of the
// print command, and a filler of a known colour under the pane.
struct TestFrame {
  FXMainWindow* main = nullptr;
  CMenuTitleXP* title = nullptr;
  CMenuPaneXP* pane = nullptr;
  CMenuCommandXP* print = nullptr;
  CMenuCommandXP* open = nullptr;
  CMenuCommandXP* open_again = nullptr;
  CMenuCheckXP* check = nullptr;
  CMenuRadioXP* radio = nullptr;
  CMenuCommandXP* disabled = nullptr;
  CMenuSeparatorXP* separator = nullptr;
  CMenuCommandXP* escaped = nullptr;
  CMenuPaneXP* sub = nullptr;
  CMenuCascadeXP* cascade = nullptr;
  CMenuCommandXP* inner = nullptr;
  std::array<FXColor, 16 * 16> pixels{};  // the icon's kept pixels
  std::unique_ptr<FXIcon> icon;
  FXint chosen = 0;
  std::unique_ptr<FXDataTarget> target;

  TestFrame(FXApp* app, bool flat) {
    main = new FXMainWindow(app, "flat", nullptr, nullptr, DECOR_NONE, 0, 0, 420, 320);
    if (flat) CMenuXP::SwitchOn(main, true);
    target = std::make_unique<FXDataTarget>(chosen);
    pixels.fill(FXRGB(255, 255, 255));
    for (int y = 4; y < 12; ++y) {
      for (int x = 4; x < 12; ++x) pixels[static_cast<size_t>(y * 16 + x)] = kRed;
    }
    icon = std::make_unique<FXIcon>(app, pixels.data(), FXRGB(255, 255, 255), IMAGE_KEEP, 16, 16);
    auto* bar = new FXMenuBar(main, LAYOUT_SIDE_TOP | LAYOUT_FILL_X);
    auto* tools = new FXToolBar(main, LAYOUT_SIDE_TOP | LAYOUT_FILL_X);
    new FXButton(tools, "\tPrint", icon.get(), target.get(), kPrint, BUTTON_TOOLBAR);
    auto* filler = new FXFrame(main, LAYOUT_FILL_X | LAYOUT_FILL_Y);
    filler->setBackColor(kFiller);
    pane = new CMenuPaneXP(main);
    print = new CMenuCommandXP(pane, "&Print\tCtrl+P", nullptr, target.get(), kPrint);
    open = new CMenuCommandXP(pane, "&Open", nullptr, target.get(), kOpen);
    open->SetDefault(true);
    open_again = new CMenuCommandXP(pane, "Open", nullptr, target.get(), kOpenAgain);
    check = new CMenuCheckXP(pane, "&Status Bar");
    check->setCheck(TRUE);
    radio = new CMenuRadioXP(pane, "&Large Icons");
    radio->setCheck(TRUE);
    disabled = new CMenuCommandXP(pane, "&Delete\tDel");
    disabled->disable();
    separator = new CMenuSeparatorXP(pane);
    escaped = new CMenuCommandXP(pane, "&&x marks", nullptr, target.get(), kEscaped);
    sub = new CMenuPaneXP(pane);
    inner = new CMenuCommandXP(sub, "&Inner", nullptr, target.get(), kInner);
    cascade = new CMenuCascadeXP(pane, "&More", nullptr, sub);
    title = new CMenuTitleXP(bar, "&File", nullptr, pane);
    main->create();
    pane->create();
    sub->create();
    main->show(PLACEMENT_DEFAULT);
  }
  ~TestFrame() {
    if (sub->shown()) sub->popdown();
    if (pane->shown()) pane->popdown();
    CMenuXP::SwitchOn(main, false);
    delete sub;
    delete pane;
    delete main;
  }
  void Post() { title->handle(title, FXSEL(SEL_COMMAND, FXWindow::ID_POST), nullptr); }
};

class MenuXP : public zyn::test::gui::GuiTest {};

// Pixels of one colour in a screenshot.
int CountOf(const FXImage& shot, ColorRef color) {
  int n = 0;
  for (FXint y = 0; y < shot.getHeight(); ++y) {
    for (FXint x = 0; x < shot.getWidth(); ++x) n += FromFox(shot.getPixel(x, y)) == color ? 1 : 0;
  }
  return n;
}

TEST_F(MenuXP, SwitchedOnFrameShowsTheFlatLook) {
  TestFrame frame(app(), true);
  Settle();
  const SystemColors sys = SystemColorsOf(app());
  EXPECT_EQ(CMenuXP::FrameOf(frame.pane), frame.main);
  EXPECT_EQ(CMenuXP::FrameOf(frame.print), frame.main);
  auto before = Screenshot(frame.main, "before");
  ASSERT_NE(before, nullptr);
  frame.Post();
  ASSERT_TRUE(RunUntil([&] { return frame.pane->shown(); }, 5000));
  frame.print->setFocus();
  Settle();
  auto bar = Screenshot(frame.main, "menubar");
  auto shot = Screenshot(frame.pane, "pane");
  ASSERT_NE(shot, nullptr);
  ASSERT_NE(bar, nullptr);

  // The toolbar's image became the command's image; the text map kept the label.
  EXPECT_EQ(CMenuXP::ImageFor(frame.main, kPrint), frame.icon.get());
  EXPECT_EQ(CMenuXP::CommandImage(kPrint), nullptr);  // not set by hand
  EXPECT_EQ(CMenuXP::CommandText(kPrint), "&Print\tCtrl+P");

  auto item = [&](FXWindow* w, FXint x, FXint y) { return FromFox(PixelAt(*shot, w->getX() + x, w->getY() + y)); };
  // The selected item: outline in the highlight colour, the fill lightened
  // 70 % with saturation less 57 %; its image offset 2 pixels.
  FXMenuCommand* p = frame.print;
  EXPECT_EQ(item(p, 0, p->getHeight() / 2), sys.highlight);
  EXPECT_EQ(item(p, p->getWidth() - 3, p->getHeight() / 2), AdjustColor(sys.highlight, 70, -57));
  EXPECT_EQ(item(p, 2 + 8, (p->getHeight() - 16) / 2 - 1 + 8), FromFox(kRed));
  // An unselected item: the light icon column and the lighter rest.
  EXPECT_EQ(item(frame.open, 5, 2), AdjustColor(sys.face, 20, 0));
  EXPECT_EQ(item(frame.open, frame.open->getWidth() - 3, 2), AdjustColor(sys.face, 75, 0));
  // Check mark: a frame in the highlight colour filled lightened 70 %; radio
  // mark: a dot in the menu text colour.
  EXPECT_EQ(item(frame.check, 1, 1), sys.highlight);
  EXPECT_EQ(item(frame.check, 3, 2), AdjustColor(sys.highlight, 70, -57));
  EXPECT_EQ(item(frame.radio, 12, frame.radio->getHeight() / 2), sys.text);
  EXPECT_EQ(item(frame.radio, 1, 1), sys.highlight);
  // The separator: a line in the face darkened 18 % from column 30.
  FXWindow* s = frame.separator;
  EXPECT_EQ(item(s, 40, s->getHeight() / 2), AdjustColor(sys.face, -18, 0));
  EXPECT_EQ(item(s, 26, s->getHeight() / 2), AdjustColor(sys.face, 75, 0));
  // The pane's border, and the shadow: the screen under it darkened to 78 %
  // next to the pane.
  const FXint cw = frame.pane->getWidth() - 4;
  const FXint ch = frame.pane->getHeight() - 4;
  EXPECT_EQ(FromFox(PixelAt(*shot, 0, ch / 2)), sys.dark_shadow);
  EXPECT_EQ(FromFox(PixelAt(*shot, 1, ch / 2)), AdjustColor(sys.face, 75, 0));
  FXint px = 0, py = 0;
  frame.pane->translateCoordinatesTo(px, py, frame.main, 0, 0);
  // Right strip: next to the pane 78 %, outermost 93 %; bottom strip, second row 83 %.
  const std::array<std::array<FXint, 3>, 3> samples{{{cw, ch / 2, 78}, {cw + 3, ch / 2, 93}, {cw / 2, ch + 1, 83}}};
  for (const auto& [x, y, pct] : samples) {
    const FXColor under = PixelAt(*before, px + x, py + y);
    EXPECT_EQ(under, kFiller);
    EXPECT_EQ(PixelAt(*shot, x, y), FXRGB(FXREDVAL(under) * pct / 100, FXGREENVAL(under) * pct / 100,
                                          FXBLUEVAL(under) * pct / 100))
        << x << "," << y;
  }
  // The open title is outlined and joined to its pane: the pane's top row
  // under the title takes the title's fill.
  FXint tx = 0, ty = 0;
  frame.title->translateCoordinatesTo(tx, ty, frame.main, 0, 0);
  EXPECT_EQ(FromFox(PixelAt(*bar, tx, ty + frame.title->getHeight() / 2)), sys.dark_shadow);
  EXPECT_EQ(FromFox(PixelAt(*bar, tx + 2, ty + 2)), AdjustColor(sys.face, 20, 0));
  EXPECT_GT(CMenuXP::OpenItemRect().w, 0);
  EXPECT_EQ(py, ty + frame.title->getHeight() - 1);
  EXPECT_EQ(FromFox(PixelAt(*shot, 5, 0)), AdjustColor(sys.face, 20, 0));
  EXPECT_EQ(FromFox(PixelAt(*shot, cw - 2, 0)), sys.dark_shadow);

  // The disabled item's text in the face darkened 18 %, none in the text colour.
  auto disabled = Screenshot(frame.disabled, "disabled");
  ASSERT_NE(disabled, nullptr);
  EXPECT_GT(CountOf(*disabled, AdjustColor(sys.face, -18, 0)), 0);
  EXPECT_EQ(CountOf(*disabled, sys.text), 0);
  // The default item's label is bold: more ink than the same label plain.
  auto bold = Screenshot(frame.open, "default");
  auto plain = Screenshot(frame.open_again, "plain");
  ASSERT_NE(bold, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_GT(CountOf(*bold, sys.text), CountOf(*plain, sys.text));
}

TEST_F(MenuXP, MeasuresItemsSeparatorsAndWidths) {
  TestFrame frame(app(), true);
  Settle();
  FXFont* font = app()->getNormalFont();
  const FXint th = font->getFontHeight();
  EXPECT_EQ(CMenuXP::ItemHeight(font), std::max(th + 2, 16) + 4);
  EXPECT_EQ(CMenuXP::SeparatorHeight(font), th / 2 + 2);
  EXPECT_EQ(frame.print->getDefaultHeight(), std::max(th + 2, 16) + 4);
  EXPECT_EQ(frame.check->getDefaultHeight(), std::max(th + 2, 16) + 4);
  EXPECT_EQ(frame.separator->getDefaultHeight(), th / 2 + 2);
  // Widest label ("Large Icons") plus widest accelerator ("Ctrl+P") plus 42.
  const FXint widest = std::max({font->getTextWidth("Large Icons"), font->getTextWidth("Status Bar"),
                                 font->getTextWidth("x marks"), font->getTextWidth("Delete"),
                                 font->getTextWidth("More")});
  const FXint accel = std::max(font->getTextWidth("Ctrl+P"), font->getTextWidth("Del"));
  EXPECT_EQ(frame.print->getDefaultWidth(), widest + accel + 42);
  EXPECT_EQ(frame.radio->getDefaultWidth(), widest + accel + 42);
  // The pane: 4 pixels wider and higher than its items and border.
  frame.Post();
  ASSERT_TRUE(RunUntil([&] { return frame.pane->shown(); }, 5000));
  Settle();
  EXPECT_EQ(frame.pane->getWidth(), widest + accel + 42 + 2 * 3 + 4);
  EXPECT_EQ(frame.print->getWidth(), widest + accel + 42);
}

TEST_F(MenuXP, SwitchedOffFrameKeepsFoxsLook) {
  TestFrame frame(app(), false);
  Settle();
  const unsigned draws = CMenuXP::DrawCount();
  frame.Post();
  ASSERT_TRUE(RunUntil([&] { return frame.pane->shown(); }, 5000));
  frame.print->setFocus();
  Settle();
  auto shot = Screenshot(frame.pane, "fox-look");
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(CMenuXP::DrawCount(), draws);
  FXMenuCommand* p = frame.print;
  EXPECT_EQ(p->getDefaultHeight(), p->FXMenuCommand::getDefaultHeight());
  EXPECT_EQ(frame.separator->getDefaultHeight(), frame.separator->FXMenuSeparator::getDefaultHeight());
  EXPECT_EQ(frame.pane->getWidth(), frame.pane->FXMenuPane::getDefaultWidth());
  // FOX fills the selected item with the selection colour, the others with
  // the base colour.
  EXPECT_EQ(PixelAt(*shot, p->getX() + p->getWidth() - 3, p->getY() + p->getHeight() / 2), app()->getSelbackColor());
  EXPECT_EQ(PixelAt(*shot, frame.open->getX() + 5, frame.open->getY() + 2), app()->getBaseColor());
  EXPECT_EQ(CMenuXP::ImageFor(frame.main, kPrint), nullptr);
}

TEST_F(MenuXP, ImagesSetByHandAndFromToolbarsAndForgottenWithTheFrame) {
  FXIcon* from_toolbar = nullptr;
  FXWindow* gone = nullptr;
  {
    TestFrame frame(app(), true);
    Settle();
    frame.Post();
    ASSERT_TRUE(RunUntil([&] { return frame.pane->shown(); }, 5000));
    from_toolbar = CMenuXP::ImageFor(frame.main, kPrint);
    gone = frame.main;
    EXPECT_EQ(from_toolbar, frame.icon.get());
    // An image set by hand wins over the toolbar's and can be removed.
    FXIcon other(app(), nullptr, 0, 0, 16, 16);
    CMenuXP::SetCommandImage(kPrint, &other);
    EXPECT_EQ(CMenuXP::ImageFor(frame.main, kPrint), &other);
    CMenuXP::SetCommandImage(kPrint, nullptr);
    EXPECT_EQ(CMenuXP::ImageFor(frame.main, kPrint), frame.icon.get());
  }
  // The frame switched off when it went: its toolbar's icons are forgotten.
  ASSERT_NE(from_toolbar, nullptr);
  EXPECT_EQ(CMenuXP::ImageFor(gone, kPrint), nullptr);
  EXPECT_FALSE(CMenuXP::IsSwitchedOn(gone));
}

struct CharCase {
  const char* name;
  const char* label;
  FXwchar ch;
  bool matches;
};

class MenuChar : public ::testing::TestWithParam<CharCase> {};

TEST_P(MenuChar, AnswersTheMarkedLetter) {
  EXPECT_EQ(CMenuXP::MenuCharMatches(GetParam().label, GetParam().ch), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(Labels, MenuChar,
                         ::testing::Values(CharCase{"lower case", "&Print", 'p', true},
                                           CharCase{"upper case", "&Print", 'P', true},
                                           CharCase{"escaped ampersand", "&&x", 'x', false},
                                           CharCase{"other letter", "&Print", 'r', false},
                                           CharCase{"inside the label", "Save &As", 'a', true},
                                           CharCase{"after an escaped one", "&&x &y", 'y', true},
                                           CharCase{"no mark", "Print", 'p', false},
                                           CharCase{"only before the tab", "Open\t&Ctrl", 'c', false},
                                           CharCase{"mark at the end", "Print&", 'p', false}),
                         zyn::test::NamedCase{});

TEST_F(MenuXP, TypedLetterExecutesTheFirstItemThatAnswersIt) {
  TestFrame frame(app(), true);
  Settle();
  frame.Post();
  ASSERT_TRUE(RunUntil([&] { return frame.pane->shown(); }, 5000));
  Settle();
  auto press = [&](const char* text) {
    FXEvent ev{};
    ev.type = SEL_KEYPRESS;
    ev.text = text;
    ev.code = static_cast<FXuint>(text[0]);
    return frame.pane->handle(frame.pane, FXSEL(SEL_KEYPRESS, 0), &ev);
  };
  EXPECT_FALSE(frame.pane->MenuChar('x'));  // "&&x marks" has no mark
  EXPECT_EQ(frame.chosen, 0);
  press("o");  // "&Open", not the unmarked "Open"
  EXPECT_EQ(frame.chosen, static_cast<FXint>(kOpen - FXDataTarget::ID_OPTION));
  frame.Post();
  ASSERT_TRUE(RunUntil([&] { return frame.pane->shown(); }, 5000));
  press("P");
  EXPECT_EQ(frame.chosen, static_cast<FXint>(kPrint - FXDataTarget::ID_OPTION));
  // The disabled item does not answer.
  EXPECT_FALSE(frame.pane->MenuChar('d'));
  // A sub-pane item opens its pane, flat as well, where its letters answer.
  EXPECT_TRUE(frame.pane->MenuChar('m'));
  ASSERT_TRUE(RunUntil([&] { return frame.sub->shown(); }, 5000));
  Settle();
  EXPECT_EQ(CMenuXP::FrameOf(frame.inner), frame.main);
  EXPECT_EQ(frame.inner->getDefaultHeight(), CMenuXP::ItemHeight(app()->getNormalFont()));
  auto sub = Screenshot(frame.sub, "sub-pane");
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(FromFox(PixelAt(*sub, 0, 2)), SystemColorsOf(app()).dark_shadow);
  EXPECT_TRUE(frame.sub->MenuChar('i'));
  EXPECT_EQ(frame.chosen, static_cast<FXint>(kInner - FXDataTarget::ID_OPTION));
}

}  // namespace
}  // namespace zyn::gui
