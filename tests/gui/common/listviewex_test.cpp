// The report list view base: cutting texts to their column, and the
// highlight of a selected row on a real display.
#include "gui/common/listviewex.h"

#include <gtest/gtest.h>

#include "tests/gui/support/gui_driver.h"
#include "tests/support/case_name.h"

namespace zyn::gui {
namespace {

// Every byte 7 pixels wide, "..." 9.
int FixedWidth(const std::string& text) { return text == "..." ? 9 : static_cast<int>(text.size()) * 7; }

struct AbbreviateCase {
  const char* name;
  const char* text;
  int room;
  int margin;
  const char* shown;
};

class Abbreviate : public ::testing::TestWithParam<AbbreviateCase> {};

// A text is shown whole if its width plus the margin is at most the room; otherwise it is
// shortened until it fits together with the dots.
TEST_P(Abbreviate, CutsToTheRoom) {
  EXPECT_EQ(AbbreviateText(GetParam().text, GetParam().room, GetParam().margin, FixedWidth), GetParam().shown);
}

// Five letters are 35 wide. With room 46 and margin 12, 34 remain; less 9 for the dots that is 25,
// enough for three letters. When nothing remains, the first character is still kept. In the last
// case 23 remain, less 9 is 14, which is the two bytes of one character.
INSTANTIATE_TEST_SUITE_P(
    Texts, Abbreviate,
    ::testing::Values(AbbreviateCase{"fits exactly", "ABCDE", 35 + 12, 12, "ABCDE"},
                      AbbreviateCase{"one pixel less", "ABCDE", 35 + 11, 12, "ABC..."},
                      AbbreviateCase{"first column margin", "ABCDE", 35 + 4, 4, "ABCDE"},
                      AbbreviateCase{"column narrower than the margin", "ABCDE", 5, 12, "A..."},
                      AbbreviateCase{"empty text", "", 0, 12, ""},
                      AbbreviateCase{"whole UTF-8 characters", "\xC3\xA4\xC3\xB6\xC3\xBC", 14 + 9 + 12, 12,
                                     "\xC3\xA4..."}),
    zyn::test::NamedCase{});

class ListView : public zyn::test::gui::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    top_ = new FXMainWindow(app(), "list", nullptr, nullptr, DECOR_NONE, 0, 0, 300, 120);
    view_ = new CListViewEx(top_);
    // The columns cover 0 to 80 and 80 to 180, while the window is 300 wide; the pixel tests use
    // the empty strip to the right.
    view_->appendHeader("Station", nullptr, 80);
    view_->appendHeader("Name", nullptr, 100);
    top_->create();
    top_->show(PLACEMENT_SCREEN);
    Settle();
  }
  FXMainWindow* top_ = nullptr;
  CListViewEx* view_ = nullptr;
};

TEST_F(ListView, HighlightReachesTheRightEdgeAndFollowsAResize) {
  view_->AddRow({"S1", "first"});
  view_->AddRow({"S2", "second"});
  view_->selectItem(1);
  view_->setCurrentItem(1);
  // Without the focus the selected row would not be highlighted, as the next test shows.
  view_->setFocus();
  Settle();
  // The middle of the second row: below the header, past one whole row, then half a row. One item
  // height less is the middle of the first.
  const FXint row_y = view_->getHeader()->getHeight() + view_->getItemHeight() + view_->getItemHeight() / 2;
  auto shot = Screenshot(view_, "selected");
  ASSERT_NE(shot, nullptr);
  const FXColor highlight = view_->getSelBackColor();
  // Beyond the last column (ends at 180) up to the client width.
  EXPECT_EQ(PixelAt(*shot, 250, row_y), highlight);
  EXPECT_EQ(PixelAt(*shot, view_->getViewportWidth() - 2, row_y), highlight);
  EXPECT_NE(PixelAt(*shot, 250, row_y - view_->getItemHeight()), highlight);  // the other row
  top_->resize(420, 120);
  Settle();
  EXPECT_EQ(view_->ClientWidth(), view_->getViewportWidth());
  auto wider = Screenshot(view_, "resized");
  ASSERT_NE(wider, nullptr);
  EXPECT_EQ(PixelAt(*wider, view_->getViewportWidth() - 2, row_y), highlight);
  // Column 380 lay outside the old 300 pixel window, so it is highlighted only if the row was
  // painted again at the new width.
  EXPECT_EQ(PixelAt(*wider, 380, row_y), highlight);
}

TEST_F(ListView, SelectionShowsOnlyWithTheFocusUnlessAlwaysShown) {
  view_->AddRow({"S1", "first"});
  view_->selectItem(0);
  auto* other = new FXTextField(top_, 10);
  other->create();
  // Taking the focus away from the view is what hides the selection.
  other->setFocus();
  Settle();
  EXPECT_FALSE(view_->ShowsSelected(0));
  view_->SetShowSelectionAlways(true);
  EXPECT_TRUE(view_->ShowsSelected(0));
  // Marks the whole view for repainting, so that the screenshot shows the changed setting.
  view_->update();
  const FXint row_y = view_->getHeader()->getHeight() + view_->getItemHeight() / 2;
  auto shot = Screenshot(view_, "always");
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(PixelAt(*shot, 250, row_y), view_->getSelBackColor());
}

TEST_F(ListView, TextCutToTheColumnWithTheRealFont) {
  FXFont* font = view_->getFont();
  const auto measure = [font](const std::string& t) {
    return font->getTextWidth(t.c_str(), static_cast<FXuint>(t.size()));
  };
  const std::string text = "Zyntra station";
  // Real font widths vary, so the limit is taken from the measured text: this room just fits, and
  // one pixel less must cut.
  const int exact = measure(text) + kColumnMargin;
  EXPECT_EQ(AbbreviateText(text, exact, kColumnMargin, measure), text);
  const std::string cut = AbbreviateText(text, exact - 1, kColumnMargin, measure);
  // At least one character and three dots; a shorter result would also make size() - 3 below wrap
  // around.
  ASSERT_GE(cut.size(), 4u);
  EXPECT_EQ(cut.substr(cut.size() - 3), "...");
  EXPECT_LE(measure(cut) + kColumnMargin, exact - 1);
}

TEST_F(ListView, FittingTextKeepsARightAlignedColumnsAlignment) {
  view_->setHeaderSize(1, 150);
  // The alignment is taken from the header item and holds only for a text that fits; a cut text
  // starts at the left so that its beginning is visible.
  view_->getHeader()->setItemJustify(1, FXHeaderItem::RIGHT);
  view_->AddRow({"S1", "WWW"});
  view_->AddRow({"S2", std::string(60, 'W')});  // too long: cut and left aligned
  Settle();
  auto shot = Screenshot(view_, "aligned");
  ASSERT_NE(shot, nullptr);
  const FXColor back = view_->getBackColor();
  const FXint header = view_->getHeader()->getHeight();
  // True if any pixel of the row between from and to, to excluded, differs from the background.
  // The rows must stay unselected, or the highlight would count as ink.
  const auto inked = [&](FXint row, FXint from, FXint to) {
    for (FXint x = from; x < to; ++x)
      for (FXint y = header + row * view_->getItemHeight(); y < header + (row + 1) * view_->getItemHeight(); ++y)
        if (PixelAt(*shot, x, y) != back) return true;
    return false;
  };
  // Column 1 runs from 80 to 230: the short text sits at its right inset.
  EXPECT_FALSE(inked(0, 80, 80 + 60));
  // With an inset of 6, the last 30 pixels of the text area run from 194 to 224.
  EXPECT_TRUE(inked(0, 230 - 6 - 30, 230 - 6));
  EXPECT_TRUE(inked(1, 80 + 6, 80 + 20));  // the cut one starts at the left inset
}

TEST_F(ListView, RowTextsAreCutAt259Bytes) {
  const std::string long_text(300, 'x');
  const FXint row = view_->AddRow({"S1", long_text});
  const std::string stored = view_->getItemText(row).text();
  // The limit holds for each text, not for the row: the item joins its columns with tabs, and "S1"
  // and the tab come on top of the 259 bytes.
  EXPECT_EQ(stored, "S1\t" + std::string(259, 'x'));
}

}  // namespace
}  // namespace zyn::gui
