// The resident receive entry dialog on the test's display without a
// database: each field of the entry in its control and back, the radio
// groups with their defaults, the record handling by its texts, and a
// change that keeps station and virtual file name fixed.
#include "gui/manager/resentrydlg.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "gui/common/filedlg.h"
#include "gui/common/ids.h"
#include "gui/common/msgbox.h"
#include "gui/common/strings.h"
#include "gui/manager/mgrstrings.h"
#include "tests/gui/support/gui_driver.h"
#include "tests/support/case_name.h"

namespace zyn::gui::manager {
namespace {

// The letters of an entry, the buttons and list text the dialog shows for
// them, and the letters it gives back after OK.
struct Exchange {
  const char* name;
  const char* disp;
  const char* replace;
  const char* trans;
  const char* vftyp;
  int disp_button;     // -1: none set
  int replace_button;
  int trans_button;
  const char* record;  // the record-handling text
  const char* disp_out;
  const char* replace_out;
  const char* trans_out;
  const char* table_out;
  const char* vftyp_out;
};

class ResEntryDlgTest : public zyn::test::gui::GuiTest, public ::testing::WithParamInterface<Exchange> {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    AddManagerStrings();
    owner_ = new FXMainWindow(app(), "owner", nullptr, nullptr, DECOR_NONE, 0, 0, 700, 500);
    owner_->create();
  }
  bool Checked(FXWindow* d, int id) { return dynamic_cast<FXRadioButton*>(Find(d, id))->getCheck() == TRUE; }
  FXMainWindow* owner_ = nullptr;
};

TEST_P(ResEntryDlgTest, LettersInAndOut) {
  const Exchange& c = GetParam();
  CResEntry entry;
  ASSERT_EQ(entry.SetSIDSender("P1"), 0);
  ASSERT_EQ(entry.SetVDSN("INV"), 0);
  ASSERT_EQ(entry.SetDisp(c.disp), 0);
  ASSERT_EQ(entry.SetReplace(c.replace), 0);
  ASSERT_EQ(entry.SetCodeTrans(c.trans), 0);
  ASSERT_EQ(entry.SetCodeTable("/tables/t1"), 0);
  ASSERT_EQ(entry.SetVFTyp(c.vftyp), 0);
  ASSERT_EQ(entry.SetFlagTStamp(1), 0);
  ASSERT_EQ(entry.SetCommentRE("note"), 0);
  CResEntryDlg dialog(owner_);
  dialog.SetEntry(entry, false);
  const int ok = RunModal([&] { return dialog.Run(); }, [&] {
    const int disp[] = {kReDlgKeep, kReDlgDelete};
    for (int i = 0; i < 2; ++i) EXPECT_EQ(Checked(&dialog, disp[i]), i == c.disp_button) << disp[i];
    const int repl[] = {kReDlgReplace, kReDlgNew, kReDlgIgnore};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Checked(&dialog, repl[i]), i == c.replace_button) << repl[i];
    const int conv[] = {kReDlgConvNone, kReDlgConvAtoE, kReDlgConvEtoA, kReDlgConvTable};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Checked(&dialog, conv[i]), i == c.trans_button) << conv[i];
    EXPECT_EQ(Find(&dialog, kReDlgTable)->isEnabled() != 0, c.trans_button == 3);
    auto* record = dynamic_cast<FXComboBox*>(Find(&dialog, kReDlgRecord));
    EXPECT_EQ(std::string(record->getText().text()), c.record);
    // Sorted: "SINIX", "Standard", "Text".
    ASSERT_EQ(record->getNumItems(), 3);
    EXPECT_EQ(std::string(record->getItemText(0).text()), "SINIX");
    // A change keeps the key fixed, with only its own station listed.
    auto* station = dynamic_cast<FXComboBox*>(Find(&dialog, kReDlgStation));
    EXPECT_FALSE(station->isEnabled());
    EXPECT_EQ(station->getNumItems(), 1);
    EXPECT_FALSE(Find(&dialog, kReDlgVdsn)->isEnabled());
    EXPECT_TRUE(dynamic_cast<FXCheckButton*>(Find(&dialog, kReDlgTimestamp))->getCheck());
    Press(&dialog, kIdOk);
  });
  ASSERT_EQ(ok, 1);
  const CResEntry out = dialog.GetEntry();
  EXPECT_EQ(out.GetSIDSender(), "P1");
  EXPECT_EQ(out.GetVDSN(), "INV");
  EXPECT_EQ(out.GetDisp(), c.disp_out);
  EXPECT_EQ(out.GetReplace(), c.replace_out);
  EXPECT_EQ(out.GetCodeTrans(), c.trans_out);
  EXPECT_EQ(out.GetCodeTable(), c.table_out);
  EXPECT_EQ(out.GetVFTyp(), c.vftyp_out);
  EXPECT_EQ(out.GetFlagTStamp(), 1);
  EXPECT_EQ(out.GetCommentRE(), "note");
  EXPECT_EQ(out.GetUIDLocal(), "*");
  EXPECT_EQ(out.GetCN(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, ResEntryDlgTest,
    ::testing::Values(
        Exchange{"upper letters", "K", "R", "A", "S", 0, 0, 1, "SINIX", "K", "R", "A", "", "S"},
        Exchange{"lower letters", "d", "i", "e", "t", 1, 2, 2, "Text", "D", "I", "E", "", "T"},
        Exchange{"table keeps its name", "K", "n", "T", "V", 0, 1, 3, "Standard", "K", "N", "T", "/tables/t1", "V"},
        Exchange{"unknown letters", "X", "Q", "", "", -1, -1, 0, "Standard", "K", "N", "", "", "V"}),
    zyn::test::NamedCase{});

class ResEntrySearchTest : public zyn::test::gui::GuiTest {
 protected:
  void TearDown() override {
    SetFileDialogObserver(nullptr);
    GuiTest::TearDown();
  }
};

// Each search button asks with its title and fills its own field with a
// file that can be read; one that cannot be opened is told and not taken.
TEST_F(ResEntrySearchTest, EachSearchFillsItsField) {
  AddManagerStrings();
  auto* owner = new FXMainWindow(app(), "owner", nullptr, nullptr, DECOR_NONE, 0, 0, 700, 500);
  owner->create();
  const std::string file = temp_.file("table.txt");
  std::ofstream(file) << "x\n";
  const std::string missing = temp_.file("none.txt");
  std::vector<std::string> answers = {file, file, file, missing};
  std::vector<std::string> titles;
  SetFileDialogObserver([&](FXFileDialog& d) {
    titles.emplace_back(d.getTitle().text());
    const std::string answer = answers.front();
    answers.erase(answers.begin());
    AnswerFileDialog(d, answer);
  });
  CResEntryDlg dialog(owner);
  AnswerBoxes({kAnswerOk});
  const int ok = RunModal([&] { return dialog.Run(); }, [&] {
    const auto text = [&](int id) { return std::string(dynamic_cast<FXTextField*>(Find(&dialog, id))->getText().text()); };
    Press(&dialog, kReDlgSearchDsn);
    EXPECT_EQ(text(kReDlgDsnLocal), file);
    Press(&dialog, kReDlgSearchProgram);
    EXPECT_EQ(text(kReDlgProgram), file);
    Press(&dialog, kReDlgConvTable);
    Press(&dialog, kReDlgSearchTable);
    EXPECT_EQ(text(kReDlgTable), file);
    Press(&dialog, kReDlgSearchDsn);  // the missing file leaves the field
    EXPECT_EQ(text(kReDlgDsnLocal), file);
    Press(&dialog, kIdOk);
  });
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(titles, (std::vector<std::string>{"Select File", "zyn - Job selection", "Select Code-Table", "Select File"}));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, StrF(kStrFileOpenError, 2, missing.c_str()));
  const CResEntry out = dialog.GetEntry();
  EXPECT_EQ(out.GetCodeTrans(), "T");
  EXPECT_EQ(out.GetCodeTable(), file);
}

}  // namespace
}  // namespace zyn::gui::manager
