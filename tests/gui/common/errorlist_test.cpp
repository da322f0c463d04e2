// The error list: a history of the last 20 entries, the texts of the codes
// in two languages, and the box of ShowError.
#include "gui/common/errorlist.h"

#include <gtest/gtest.h>


#include "tests/gui/support/gui_driver.h"
#include "tests/support/case_name.h"

namespace zyn::gui {
namespace {

// Errors are recorded in a bounded list, read back by index with the oldest at 0, and turned into
// readable text by code, language and table. The list tests need no display; only the ShowError
// test runs on the GUI fixture, with box answers queued before the calls. An unknown code gets a
// fixed fall-back sentence, which is different from a known code whose text is empty.
TEST(ErrorList, TwentyFirstEntryDropsTheOldest) {
  CErrorList list;
  EXPECT_EQ(list.GetLastCode(), 0);
  // Entry i has code 1000 + i. After 21 calls, entries 2 to 21 remain at indexes 0 to 19, so index
  // 19 holds code 1021.
  for (int i = 1; i <= 21; ++i) list.AddError("F::N" + std::to_string(i), "step " + std::to_string(i), 1000 + i);
  EXPECT_EQ(list.GetCount(), 20);
  EXPECT_EQ(list.GetFunction(0), "F::N2");  // the first call's entry is gone
  EXPECT_EQ(list.GetCode(19), 1021);
  EXPECT_EQ(list.GetExplanation(19), "step 21");
  EXPECT_EQ(list.GetLastCode(), 1021);
  const std::string time = list.GetTime(19);  // hh:mm:ss, 24-hour clock
  ASSERT_EQ(time.size(), 8u);
  EXPECT_EQ(time[2], ':');
  EXPECT_EQ(time[5], ':');
  EXPECT_LT(std::stoi(time.substr(0, 2)), 24);
  EXPECT_LT(std::stoi(time.substr(3, 2)), 60);
  EXPECT_LT(std::stoi(time.substr(6, 2)), 60);
}

TEST(ErrorList, FormatsTheDialogLine) {
  CErrorList list;
  list.AddError("Czyndll::Load", "LoadLibrary", 101);
  // The time is read back from the entry, because the clock at the moment of AddError is not known
  // to the test.
  EXPECT_EQ(list.FormatLine(0), "Error 101 occured at " + list.GetTime(0) + " in function 'Czyndll::Load'.");
}

struct TextCase {
  const char* name;
  int code;
  const char* language;
  const char* text;
};

class ErrorListText : public ::testing::TestWithParam<TextCase> {};

// The language name is compared exactly: "Deutsch" selects German, while "deutsch" gives the
// English text.
TEST_P(ErrorListText, LooksUpTheLanguageOfTheLastSetting) {
  CErrorList list;
  list.SetLanguage(GetParam().language);
  EXPECT_EQ(list.GetText(GetParam().code), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, ErrorListText,
    ::testing::Values(
        TextCase{"unassigned 117", 117, "English", "ERROR description is not known."},
        TextCase{"system error 700126", 700126, "English", "ERROR description is not known."},
        TextCase{"system error in German", 700126, "Deutsch", "Zu diesem FEHLER gibt es keine Beschreibung."},
        TextCase{"registry 182 is empty", 182, "English", ""},
        TextCase{"library 101", 101, "English", "Can't load a DLL."},
        TextCase{"library 101 German", 101, "Deutsch", "Eine Bibliothek kann nicht geladen werden."},
        TextCase{"lower case deutsch is English", 101, "deutsch", "Can't load a DLL."},
        TextCase{"TC table is 118", 118, "English", "There is an invalid parameter value within the TC-table."},
        TextCase{"call interface -7", -7, "English", "Access denied on database."},
        TextCase{"still running 34", 34, "English", "zyn is still running."}),
    zyn::test::NamedCase{});

TEST(ErrorList, LanguageTakesEffectAtTheNextLookup) {
  CErrorList list;
  // English is in force without any call to SetLanguage.
  EXPECT_EQ(list.GetText(150), "There is no database entry.");
  list.SetLanguage("Deutsch");
  EXPECT_EQ(list.GetText(150), "Es gibt keinen Eintrag in der Datenbank.");
  list.SetLanguage("English");
  EXPECT_EQ(list.GetText(150), "There is no database entry.");
}

TEST(ErrorList, DatabaseProgramsHaveNoTextForTheRegistry) {
  CErrorList programs(CErrorList::Table::kDatabasePrograms);
  // Code 181 has a text in the default table but none in this one, so the same code gives the
  // fall-back here. Code 180 is found here, which shows that the table itself is not empty.
  EXPECT_EQ(programs.GetText(181), "ERROR description is not known.");
  EXPECT_EQ(programs.GetText(180), "Error occured while creating a thread.");
  EXPECT_EQ(CErrorList().GetText(181), "Error occured while updating a registry entry.");
}

class ErrorListBox : public zyn::test::gui::GuiTest {};

TEST_F(ErrorListBox, ShowErrorShowsThePrefixAndTheCodesText) {
  CErrorList list;
  AnswerBoxes({kAnswerOk, kAnswerOk});
  // ShowError returns the answer given to its box and joins the prefix and the code's text with a
  // line break. The break stays even when the text is empty, as for 182.
  EXPECT_EQ(list.ShowError("Error 101 occured while loading station: S1.", 101), kAnswerOk);
  EXPECT_EQ(list.ShowError("Registry", 182), kAnswerOk);
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[0].text, "Error 101 occured while loading station: S1.\nCan't load a DLL.");
  EXPECT_EQ(Boxes()[0].icon, BoxIcon::kExclamation);
  EXPECT_EQ(Boxes()[1].text, "Registry\n");  // an empty second line
}

}  // namespace
}  // namespace zyn::gui
