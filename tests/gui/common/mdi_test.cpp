// The multiple-document frame: templates open child frames with views of a
// document, an open view is activated again, updates reach the other views,
// a closed frame leaves its document.
#include "gui/common/mdi.h"

#include <gtest/gtest.h>

#include "gui/common/strings.h"
#include "tests/gui/support/gui_driver.h"

namespace zyn::gui {
namespace {

enum : int { kStrStations = 7201, kStrUsers };
constexpr StringRow kStrings[] = {{kStrStations, "Stationtable", "Stationstabelle"}, {kStrUsers, "Users", "Benutzer"}};

class LabelView : public CView {
 public:
  FXWindow* CreateWidget(FXComposite* parent) override {
    label_ = new FXLabel(parent, "view", nullptr, LAYOUT_FILL_X | LAYOUT_FILL_Y);
    return label_;
  }
  void OnInitialUpdate() override { ++initial; }
  void OnUpdate(CView*, int hint) override {
    last_hint = hint;
    ++updates;
  }
  FXLabel* label_ = nullptr;
  int initial = 0;
  int updates = 0;
  int last_hint = 0;
};

class MdiFrame : public zyn::test::gui::GuiTest {};

TEST_F(MdiFrame, TemplatesViewsAndUpdates) {
  AddStrings(kStrings);
  CDocument document;
  auto* frame = new CMDIFrame(app(), "Zyntra - Administrator", 640, 480);
  frame->AddMenu("&View");
  frame->AddTemplate({131, kStrStations, [] { return std::make_unique<LabelView>(); }});
  frame->AddTemplate({135, kStrUsers, [] { return std::make_unique<LabelView>(); }});
  frame->create();
  frame->show(PLACEMENT_SCREEN);
  CChildFrame* stations = frame->OpenView(131, &document);
  CChildFrame* users = frame->OpenView(135, &document);
  ASSERT_NE(stations, nullptr);
  ASSERT_NE(users, nullptr);
  EXPECT_EQ(std::string(stations->getTitle().text()), "Stationtable");
  EXPECT_EQ(frame->OpenView(999, &document), nullptr);
  EXPECT_EQ(document.Views().size(), 2u);
  EXPECT_EQ(frame->ActiveChild(), users);
  // An open view is activated, not opened twice.
  EXPECT_EQ(frame->OpenView(131, &document), stations);
  EXPECT_EQ(frame->ActiveChild(), stations);
  EXPECT_EQ(frame->Children().size(), 2u);
  auto* station_view = static_cast<LabelView*>(stations->View());
  auto* user_view = static_cast<LabelView*>(users->View());
  EXPECT_EQ(station_view->initial, 1);
  document.UpdateAllViews(station_view, 7);
  EXPECT_EQ(station_view->updates, 0);  // the sender is not told
  EXPECT_EQ(user_view->updates, 1);
  EXPECT_EQ(user_view->last_hint, 7);
  (void)Screenshot(frame, "two-views");
  delete users;  // what closing the child does
  Settle();
  EXPECT_EQ(document.Views().size(), 1u);
  EXPECT_EQ(frame->Children().size(), 1u);
  document.UpdateAllViews(nullptr, 1);
  EXPECT_EQ(station_view->updates, 1);
  delete frame;
  EXPECT_TRUE(document.Views().empty());
}

}  // namespace
}  // namespace zyn::gui
