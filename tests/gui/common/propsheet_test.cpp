// The property-sheet host keeps every page's values between runs.
#include "gui/common/propsheet.h"

#include <gtest/gtest.h>

#include "gui/common/ids.h"
#include "tests/gui/support/gui_driver.h"

namespace zyn::gui {
namespace {

// Runs one sheet modally twice to show that its values outlive a run. The first run fills controls
// on two pages and ends with OK; the second finds the same values in the controls and ends with
// Cancel.
class PropertySheet : public zyn::test::gui::GuiTest {};

TEST_F(PropertySheet, PagesKeepTheirValues) {
  auto* owner = new FXMainWindow(app(), "owner", nullptr, nullptr, DECOR_NONE, 0, 0, 400, 300);
  owner->create();
  CPropertySheet sheet(owner, "Properties of Zyntra Administrator");
  FXComposite* log = sheet.AddPage("Monitor log");
  sheet.AddEdit(log, 1101, "&Lines:", EditSpec{4, EditKind::kDigits, false});
  FXComposite* stations = sheet.AddPage("Station table");
  sheet.AddCombo(stations, 1102, "&Sort by:", {"Station", "Name", "ODETTE-ID"});
  EXPECT_EQ(sheet.PageCount(), 2);
  // The second function acts while Execute is still running in the first; the button it presses
  // decides the result, 1 for OK and 0 for Cancel.
  int result = RunModal([&] { return sheet.Execute(); }, [&] {
    Type(&sheet, 1101, "250");
    sheet.SetActivePage(1);
    // Typing N picks Name, the only one of the three entries that starts with it.
    Type(&sheet, 1102, "N");
    (void)Screenshot(&sheet, "stations");
    Press(&sheet, kIdOk);
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(sheet.GetValue(1101), "250");
  EXPECT_EQ(sheet.GetValue(1102), "Name");
  result = RunModal([&] { return sheet.Execute(); }, [&] {
    EXPECT_EQ(std::string(static_cast<FXTextField*>(sheet.Control(1101))->getText().text()), "250");
    EXPECT_EQ(std::string(static_cast<FXComboBox*>(sheet.Control(1102))->getText().text()), "Name");
    Press(&sheet, kIdCancel);
  });
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace zyn::gui
