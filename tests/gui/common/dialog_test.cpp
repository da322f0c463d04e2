// The dialog base on a real display: typing into limited, digit and
// upper-case edits, a combo box picked by prefix, checks that keep the
// dialog open with a message in the dialog's language, and values kept
// between runs.
#include "gui/common/dialog.h"

#include <gtest/gtest.h>

#include "gui/common/ids.h"
#include "gui/common/strings.h"
#include "tests/gui/support/gui_driver.h"
#include "tests/support/case_name.h"

namespace zyn::gui {
namespace {

// A sample dialog is built from labelled controls, run modally while a script types and presses,
// and judged by its result, its stored values and the message boxes it raised. Both fixtures
// register the label texts before a test constructs the dialog, because the constructor looks them
// up at once. RunModal takes the blocking call first and the script second, and hands back the
// call's result: 1 after an accepted OK, 0 after Cancel. A test that expects a box queues its
// answer beforehand.
enum : int { kCaption = 7001, kLabelId, kLabelPort, kLabelDirection, kLabelPassword, kLabelActive };
enum : int { kEditId = 1001, kEditPort, kComboDirection, kEditPassword, kCheckActive };

// A row holds the id, the English text and the German text. The ampersand marks the hot key;
// messages quote the label without it and without the colon, so "Stations-&ID:" appears as
// "Stations-ID".
constexpr StringRow kSampleStrings[] = {
    {kCaption, "Station", "Station"},
    {kLabelId, "Station &ID:", "Stations-&ID:"},
    {kLabelPort, "&Port:", "&Anschluss:"},
    {kLabelDirection, "&Direction:", "&Richtung:"},
    {kLabelPassword, "Pass&word:", "Pass&wort:"},
    {kLabelActive, "&Active", "&Aktiv"},
};

// A dialog as a later program writes one.
class SampleDialog : public CDialog {
 public:
  explicit SampleDialog(FXWindow* owner) : CDialog(owner, Str(kCaption)) {
    // The matrix has two columns, while the check box and the buttons go to the dialog itself. FOX
    // deletes child widgets together with their parent, so the grid needs no delete here.
    auto* grid = new FXMatrix(this, 2, MATRIX_BY_COLUMNS | LAYOUT_FILL_X);
    // The last flag makes the value required: OK with an empty station id is refused, while an
    // empty port is accepted.
    AddEdit(grid, kEditId, Str(kLabelId), EditSpec{16, EditKind::kUpper, true});
    AddEdit(grid, kEditPort, Str(kLabelPort), EditSpec{5, EditKind::kDigits, false});
    AddCombo(grid, kComboDirection, Str(kLabelDirection), {"SEND", "RECEIVE", "BOTH"});
    AddEdit(grid, kEditPassword, Str(kLabelPassword), EditSpec{8, EditKind::kPassword, false});
    AddCheckBox(this, kCheckActive, Str(kLabelActive));
    AddOkCancel(this);
  }
};

// Reads what the control shows at this moment, whereas GetValue gives the dialog's stored value;
// the two differ while a run is open or after a cancelled change. A text field and a combo box are
// unrelated FOX classes, hence two casts. Any other widget, or null, gives an empty string.
std::string TextOf(FXWindow* w) {
  if (auto* field = dynamic_cast<FXTextField*>(w)) return field->getText().text();
  if (auto* combo = dynamic_cast<FXComboBox*>(w)) return combo->getText().text();
  return "";
}

struct LanguageCase {
  const char* name;
  Language language;
  const char* too_long;
  const char* not_numeric;
};

class DialogLanguage : public zyn::test::gui::GuiTest, public ::testing::WithParamInterface<LanguageCase> {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    AddStrings(kSampleStrings);
    // The language must be set before the test body constructs the dialog, since the label texts
    // are fetched in its constructor.
    SetLanguage(GetParam().language);
    owner_ = new FXMainWindow(app(), "owner", nullptr, nullptr, DECOR_NONE, 0, 0, 400, 300);
    owner_->create();
  }
  FXMainWindow* owner_ = nullptr;
};

TEST_P(DialogLanguage, OverLongValueKeepsTheDialogOpenWithAMessage) {
  SampleDialog dialog(owner_);
  // SetValue does not apply the typing limit of 16, so this is a way to get a 17th character into
  // the field and reach the check made on OK.
  dialog.SetValue(kEditId, "ABCDEFGHIJKLMNOPQ");  // 17 characters: a value from elsewhere
  AnswerBoxes({kAnswerOk});
  const int result = RunModal([&] { return dialog.Execute(); }, [&] {
    (void)Screenshot(&dialog, "before");
    Press(&dialog, kIdOk);
    EXPECT_TRUE(dialog.shown());  // still open
    Press(&dialog, kIdCancel);
  });
  EXPECT_EQ(result, 0);
  // Exactly one box: OK raised it, and the Cancel that followed closed the dialog without checking
  // the value again.
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, GetParam().too_long);
  EXPECT_EQ(Boxes()[0].icon, BoxIcon::kExclamation);
  EXPECT_EQ(dialog.GetValue(kEditId), "ABCDEFGHIJKLMNOPQ");  // kept as it was
}

TEST_P(DialogLanguage, LetterInADigitFieldIsRefused) {
  SampleDialog dialog(owner_);
  // The required id is filled in so that the port is the only value OK can object to.
  dialog.SetValue(kEditId, "S1");
  AnswerBoxes({kAnswerOk});
  const int result = RunModal([&] { return dialog.Execute(); }, [&] {
    Type(&dialog, kEditPort, "12a3");
    EXPECT_EQ(TextOf(dialog.Control(kEditPort)), "123");  // the letter was not taken
    // setText bypasses the filter that dropped the letter while typing, so the digit check on OK
    // has something to find.
    static_cast<FXTextField*>(dialog.Control(kEditPort))->setText("12x");  // pasted past the check
    Press(&dialog, kIdOk);
    EXPECT_TRUE(dialog.shown());
    (void)Screenshot(&dialog, "refused");
    Press(&dialog, kIdCancel);
  });
  EXPECT_EQ(result, 0);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, GetParam().not_numeric);
}

TEST_P(DialogLanguage, TypedBPicksBoth) {
  SampleDialog dialog(owner_);
  dialog.SetValue(kEditId, "S1");
  const int result = RunModal([&] { return dialog.Execute(); }, [&] {
    Type(&dialog, kComboDirection, "B");
    EXPECT_EQ(TextOf(dialog.Control(kComboDirection)), "BOTH");
    (void)Screenshot(&dialog, "both");
    Press(&dialog, kIdOk);
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(dialog.GetValue(kComboDirection), "BOTH");
  EXPECT_TRUE(Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Languages, DialogLanguage,
    ::testing::Values(
        LanguageCase{"English", Language::kEnglish,
                     "The value of \"Station ID\" is too long: at most 16 characters are allowed.",
                     "The value of \"Port\" must consist of digits only."},
        LanguageCase{"German", Language::kGerman,
                     "Der Wert von \"Stations-ID\" ist zu lang: höchstens 16 Zeichen sind erlaubt.",
                     "Der Wert von \"Anschluss\" darf nur aus Ziffern bestehen."}),
    zyn::test::NamedCase{});

class Dialog : public zyn::test::gui::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    AddStrings(kSampleStrings);
    owner_ = new FXMainWindow(app(), "owner", nullptr, nullptr, DECOR_NONE, 0, 0, 400, 300);
    owner_->create();
  }
  FXMainWindow* owner_ = nullptr;
};

TEST_F(Dialog, TypingStopsAtTheLimitAndUpperCases) {
  SampleDialog dialog(owner_);
  const int result = RunModal([&] { return dialog.Execute(); }, [&] {
    // The first 16 characters are kept: "station-" is 8, "name-" makes 13 and "too" makes 16, so
    // "-long" is lost.
    Type(&dialog, kEditId, "station-name-too-long");
    EXPECT_EQ(TextOf(dialog.Control(kEditId)), "STATION-NAME-TOO");
    Type(&dialog, kEditPassword, "secret");
    (void)Screenshot(&dialog, "typed");
    Press(&dialog, kIdOk);
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(dialog.GetValue(kEditId), "STATION-NAME-TOO");
  EXPECT_EQ(dialog.GetValue(kEditPassword), "secret");
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(Dialog, ComboPicksByTypedPrefix) {
  SampleDialog dialog(owner_);
  dialog.SetValue(kEditId, "S1");
  const int result = RunModal([&] { return dialog.Execute(); }, [&] {
    Type(&dialog, kComboDirection, "B");
    EXPECT_EQ(TextOf(dialog.Control(kComboDirection)), "BOTH");
    (void)Screenshot(&dialog, "both");
    // A lower-case letter matches as well, and it starts a new search: the earlier "B" does not
    // build up to a prefix "Br".
    Type(&dialog, kComboDirection, "r");
    EXPECT_EQ(TextOf(dialog.Control(kComboDirection)), "RECEIVE");
    Type(&dialog, kComboDirection, "x");  // no item: the choice stays
    EXPECT_EQ(TextOf(dialog.Control(kComboDirection)), "RECEIVE");
    Press(&dialog, kIdOk);
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(dialog.GetValue(kComboDirection), "RECEIVE");
}

TEST_F(Dialog, RequiredValueAndRerunWithKeptValues) {
  SampleDialog dialog(owner_);
  // One answer is enough, because only the first OK, with the id still empty, raises a box; the
  // second is accepted.
  AnswerBoxes({kAnswerOk});
  int result = RunModal([&] { return dialog.Execute(); }, [&] {
    Press(&dialog, kIdOk);  // the station id is required
    EXPECT_TRUE(dialog.shown());
    Type(&dialog, kEditId, "s2");
    Type(&dialog, kEditPort, "2956");
    Press(&dialog, kCheckActive);
    // Sets the state outright, so the expected "1" does not depend on what the press before it
    // left behind.
    static_cast<FXCheckButton*>(dialog.Control(kCheckActive))->setCheck(TRUE);
    Press(&dialog, kIdOk);
  });
  EXPECT_EQ(result, 1);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "Please enter a value for \"Station ID\".");
  // The second run shows the kept values; a cancelled change keeps them.
  result = RunModal([&] { return dialog.Execute(); }, [&] {
    EXPECT_EQ(TextOf(dialog.Control(kEditId)), "S2");
    EXPECT_EQ(TextOf(dialog.Control(kEditPort)), "2956");
    // This edit changes only the control. Cancel does not carry it into the stored values, so
    // GetValue still gives the port accepted by the first run.
    Type(&dialog, kEditPort, "7");
    Press(&dialog, kIdCancel);
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(dialog.GetValue(kEditPort), "2956");
  EXPECT_EQ(dialog.GetValue(kCheckActive), "1");
}

}  // namespace
}  // namespace zyn::gui
