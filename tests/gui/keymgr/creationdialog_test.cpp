// The key-pair creation dialog: the derived file names, the validity and
// key size it hands back, the questions before weak sizes and existing
// files, the refused end, and a generation through the key list's Generate
// that writes the pair of its inputs.
#include "gui/keymgr/creationdialog.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <ctime>
#include <string>

#include "gui/common/filedlg.h"
#include "security/zyncs/zyncs.h"
#include "tests/gui/keymgr/keymgr_site.h"
#include "tests/support/case_name.h"
#include "tests/support/dates.h"

namespace zyn::keymgr {
namespace {

using zyn::gui::kAnswerNo;
using zyn::gui::kAnswerOk;
using zyn::gui::kAnswerYes;
using zyn::keymgr::test::KeyManagerSite;

// Seconds since the epoch for midnight UTC of a date, with the month counted from 1. timegm
// ignores TZ, so the expected values don't move with the machine's zone; utc(2027, 1, 31) fills
// tm_year 127 and tm_mon 0.
int64_t utc(int year, int month, int day) {
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  return ::timegm(&tm);
}

class CreationDialogTest : public zyn::test::gui::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // The value is copied because setenv may invalidate the pointer getenv returned. hadTz_ keeps
    // an unset TZ apart from an empty one, which TearDown has to restore differently.
    const char* tz = std::getenv("TZ");
    oldTz_ = tz != nullptr ? tz : "";
    hadTz_ = tz != nullptr;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The dialog is placed relative to this window when it is executed, so the owner is created
    // first.
    owner_ = new FXMainWindow(app(), "owner", nullptr, nullptr, DECOR_ALL, 0, 0, 200, 100);
    owner_->create();
    dialog_ = std::make_unique<CreationDialog>(owner_);
    dir_ = temp_.dir("keys");
    // Relative names typed in the tests are completed in this directory, which keeps the files
    // inside the test's temporary tree.
    dialog_->setDirectory(dir_);
    dialog_->create();
  }
  void TearDown() override {
    // The observer is global and its lambda refers to locals of the test that has just ended, so
    // it is dropped first.
    zyn::gui::SetFileDialogObserver(nullptr);
    // The dialog goes before the window it was built on.
    dialog_.reset();
    delete owner_;
    hadTz_ ? (void)::setenv("TZ", oldTz_.c_str(), 1) : (void)::unsetenv("TZ");
    ::tzset();
    GuiTest::TearDown();
  }
  template <class T>
  T* w(int id) {
    // Null when the widget found is of another class. The helpers below dereference the result
    // directly, so the id and the type asked for must match.
    return dynamic_cast<T*>(Find(dialog_.get(), id));
  }
  std::string text(int id) { return w<FXTextField>(id)->getText().text(); }
  // setText from code sends no message to the target, so the one that typing would cause is sent
  // by hand. SEL_CHANGED updates the Generate button without completing the name.
  void setText(int id, const std::string& t) {
    w<FXTextField>(id)->setText(t.c_str());
    w<FXTextField>(id)->getTarget()->handle(w<FXTextField>(id), FXSEL(SEL_CHANGED, id), nullptr);
  }
  // As setText, but with the message of the Enter key, which is what makes the dialog complete the
  // name and fill the other field.
  void enter(int id, const std::string& t) {
    w<FXTextField>(id)->setText(t.c_str());
    w<FXTextField>(id)->getTarget()->handle(w<FXTextField>(id), FXSEL(SEL_COMMAND, id), nullptr);
  }
  bool generateEnabled() { return w<FXButton>(kIdGenerateButton)->isEnabled(); }
  // Runs the dialog with script inside; its result.  An accepted dialog
  // stays shown for its caller and is hidden here; one left open (a
  // question answered No) is cancelled.
  int run(const std::function<void()>& script, bool accepted = true) {
    return RunModal([&] { return static_cast<int>(dialog_->execute(PLACEMENT_OWNER)); },
                    [&] {
                      script();
                      if (accepted)
                        dialog_->hide();
                      else
                        dialog_->handle(nullptr, FXSEL(SEL_COMMAND, FXDialogBox::ID_CANCEL), nullptr);
                    });
  }
  // The radio button is pressed first because the date fields are disabled until it is chosen. The
  // month is given from 1, while the list counts from 0.
  void beginOn(int day, int month, int year) {
    Press(dialog_.get(), kIdBeginDate);
    w<FXSpinner>(kIdBeginDay)->setValue(day);
    w<FXComboBox>(kIdBeginMonth)->setCurrentItem(month - 1);
    w<FXSpinner>(kIdBeginYear)->setValue(year);
  }

  // Owned by the fixture and deleted by hand, so that TearDown can fix the order with the dialog.
  FXMainWindow* owner_ = nullptr;
  std::unique_ptr<CreationDialog> dialog_;
  std::string dir_;
  std::string oldTz_;
  bool hadTz_ = false;
};

TEST_F(CreationDialogTest, TheInitialStateTodayThreeMonthsAnd2048Bits) {
  EXPECT_STREQ(dialog_->getTitle().text(), "Generate New Keypair...");
  EXPECT_EQ(text(kIdOwnerField), "not specified");
  EXPECT_EQ(text(kIdCreatorField), "not specified");
  EXPECT_EQ(text(kIdPrivateFile), "");
  EXPECT_FALSE(generateEnabled());
  EXPECT_TRUE(w<FXRadioButton>(kIdStartToday)->getCheck());
  EXPECT_FALSE(w<FXSpinner>(kIdBeginDay)->isEnabled());
  EXPECT_TRUE(w<FXRadioButton>(kIdPeriod)->getCheck());
  EXPECT_EQ(w<FXSpinner>(kIdPeriodCount)->getValue(), 3);
  EXPECT_STREQ(w<FXComboBox>(kIdPeriodUnit)->getText().text(), "month");
  EXPECT_FALSE(w<FXSpinner>(kIdEndYear)->isEnabled());
  const time_t now = std::time(nullptr);
  struct tm today {};
  ::localtime_r(&now, &today);
  // The proposed end is in the next year. tm_year counts from 1900, so in 2030 it is 130 and the
  // field shows 130 + 1901 = 2031.
  EXPECT_EQ(w<FXSpinner>(kIdEndYear)->getValue(), today.tm_year + 1901);
  EXPECT_TRUE(w<FXRadioButton>(kIdSize2048)->getCheck());
  // The preset buttons have consecutive ids from kIdSize768: one further is 1024 bits, two further
  // 1280.
  EXPECT_FALSE(w<FXRadioButton>(kIdSize768 + 1)->getCheck());
  EXPECT_FALSE(w<FXSpinner>(kIdCustomBits)->isEnabled());
  EXPECT_EQ(w<FXSpinner>(kIdCustomBits)->getValue(), 2048);
  // The same total bounds the progress measured in the generation test at the end.
  EXPECT_EQ(w<FXProgressBar>(kIdProgress)->getTotal(), 50u);

  // The choices in separate rows exclude each other.
  Press(dialog_.get(), kIdBeginDate);
  EXPECT_FALSE(w<FXRadioButton>(kIdStartToday)->getCheck());
  EXPECT_TRUE(w<FXSpinner>(kIdBeginDay)->isEnabled());
  Press(dialog_.get(), kIdStartNow);
  EXPECT_FALSE(w<FXRadioButton>(kIdBeginDate)->getCheck());
  EXPECT_FALSE(w<FXSpinner>(kIdBeginDay)->isEnabled());
  Press(dialog_.get(), kIdEndDate);
  EXPECT_FALSE(w<FXRadioButton>(kIdPeriod)->getCheck());
  EXPECT_FALSE(w<FXSpinner>(kIdPeriodCount)->isEnabled());
  EXPECT_TRUE(w<FXSpinner>(kIdEndDay)->isEnabled());
  Press(dialog_.get(), kIdCustomSize);
  EXPECT_FALSE(w<FXRadioButton>(kIdSize2048)->getCheck());
  EXPECT_TRUE(w<FXSpinner>(kIdCustomBits)->isEnabled());
  Press(dialog_.get(), kIdSize768 + 2);
  EXPECT_FALSE(w<FXRadioButton>(kIdCustomSize)->getCheck());
  // Choosing a preset also writes its size into the disabled custom field, which showed 2048 until
  // now.
  EXPECT_EQ(w<FXSpinner>(kIdCustomBits)->getValue(), 1280);
}

TEST_F(CreationDialogTest, FileNamesAreCompletedAndGenerateNeedsBoth) {
  // A relative name and Enter: made absolute in the directory, the other
  // field filled with the other extension.
  enter(kIdPrivateFile, "a");
  EXPECT_EQ(text(kIdPrivateFile), dir_ + "/a.pri");
  EXPECT_EQ(text(kIdPublicFile), dir_ + "/a.pub");
  EXPECT_TRUE(generateEnabled());
  // Emptying one name is enough to disable Generate, even though the private name is still there.
  setText(kIdPublicFile, "");
  EXPECT_FALSE(generateEnabled());
  // A public name given: the private one is kept.
  enter(kIdPublicFile, "/x/b.key");
  EXPECT_EQ(text(kIdPublicFile), "/x/b.key");
  EXPECT_EQ(text(kIdPrivateFile), dir_ + "/a.pri");

  // The browse dialog: a name without extension in another directory.
  setText(kIdPrivateFile, "");
  // Both fields are emptied because a name already present is kept, as just seen; otherwise
  // browsing would fill only one of them.
  setText(kIdPublicFile, "");
  const std::string other = temp_.dir("other");
  // Called with the file dialog while Press below is still running, so title and directory are
  // checked before the answer closes it.
  zyn::gui::SetFileDialogObserver([&](FXFileDialog& d) {
    EXPECT_STREQ(d.getTitle().text(), "Select File");
    EXPECT_STREQ(d.getDirectory().text(), dir_.c_str());
    zyn::gui::AnswerFileDialog(d, other + "/keys");
  });
  Press(dialog_.get(), kIdPrivateBrowse);
  EXPECT_EQ(text(kIdPrivateFile), other + "/keys.pri");
  EXPECT_EQ(text(kIdPublicFile), other + "/keys.pub");
  // Browsing moves the dialog's directory to that of the chosen file, so later relative names
  // would land there.
  EXPECT_EQ(dialog_->getDirectory(), other);
  EXPECT_TRUE(generateEnabled());
  // Cancelling the browse dialog changes nothing.
  zyn::gui::SetFileDialogObserver([&](FXFileDialog& d) { zyn::gui::AnswerFileDialog(d, ""); });
  Press(dialog_.get(), kIdPublicBrowse);
  EXPECT_EQ(text(kIdPublicFile), other + "/keys.pub");
}

struct SizeCase {
  const char* name;
  int radio;       // the radio button chosen
  // Left at 0 for the presets, where the test doesn't use it.
  int custom;      // the custom value (radio kIdCustomSize)
  int bits;        // the result
  bool asked;      // the size question comes
};

class CreationDialogSize : public CreationDialogTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(CreationDialogSize, TheSizeIsThePresetOrTheCustomValueRoundedDown) {
  const SizeCase& c = GetParam();
  enter(kIdPrivateFile, "s");
  // Exactly the expected number of answers is prepared, and the count of boxes is checked
  // afterwards, so a missing question shows as well as an extra one.
  AnswerBoxes(c.asked ? std::vector<int>{kAnswerYes} : std::vector<int>{});
  const int rc = run([&] {
    Press(dialog_.get(), c.radio);
    // Set after the press, since the custom field is enabled by its radio button.
    if (c.radio == kIdCustomSize) w<FXSpinner>(kIdCustomBits)->setValue(c.custom);
    Press(dialog_.get(), kIdGenerateButton);
  });
  EXPECT_EQ(rc, 1);
  // For custom_1030 the six bits above 1024 are dropped; the sizes that are already even steps
  // come back unchanged.
  EXPECT_EQ(dialog_->keyBits(), c.bits);
  ASSERT_EQ(Boxes().size(), c.asked ? 1u : 0u);
  if (c.asked) {
    EXPECT_EQ(Boxes()[0].title, "Key size...");
  }
}

// The question follows the resulting size and not the way it was chosen: a custom 2048 passes as
// silently as the preset, while 768 and the rounded 1024 are asked about.
INSTANTIATE_TEST_SUITE_P(Sizes, CreationDialogSize,
                         ::testing::Values(SizeCase{"preset_2048", kIdSize2048, 0, 2048, false},
                                           SizeCase{"preset_768", kIdSize768, 0, 768, true},
                                           SizeCase{"custom_1030", kIdCustomSize, 1030, 1024, true},
                                           SizeCase{"custom_2048", kIdCustomSize, 2048, 2048, false}),
                         zyn::test::NamedCase());

TEST_F(CreationDialogTest, ASmallSizeIsAskedOnceAndNoKeepsTheDialog) {
  enter(kIdPrivateFile, "s");
  // The first answer belongs to the first press and the second to the repeated one. A dialog that
  // remembered the question would leave one box instead of two.
  AnswerBoxes({kAnswerNo, kAnswerYes});
  const int rc = run([&] {
    Press(dialog_.get(), kIdSize768 + 1);
    Press(dialog_.get(), kIdGenerateButton);
    EXPECT_TRUE(dialog_->shown());
    Press(dialog_.get(), kIdGenerateButton);  // asked again after No
  });
  EXPECT_EQ(rc, 1);
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(dialog_->keyBits(), 1024);
}

TEST_F(CreationDialogTest, TheValidityStartTodayNowADateAndAPeriod) {
  enter(kIdPrivateFile, "v");
  // Taken before the dialog runs, so it also serves as the lower bound of the "start now" case
  // further down.
  const time_t before = std::time(nullptr);
  ASSERT_EQ(run([&] { Press(dialog_.get(), kIdGenerateButton); }), 1);
  // Start today: 00:00:00 UTC of today; three months later by the calendar.
  time_t today = before;
  EXPECT_EQ(dialog_->notBefore(), clearTime(&today, 0));
  // A check independent of the library call above: seconds since the epoch divide evenly by a day
  // at midnight UTC, which is why the fixture sets TZ.
  EXPECT_EQ(dialog_->notBefore() % 86400, 0);
  time_t end = dialog_->notBefore();
  // Moves end in place by calendar months, not by a fixed number of days.
  addTime(&end, "3m");
  EXPECT_EQ(dialog_->notAfter(), end);

  // 31 January and three months: the run time's 31 April, 1 May.
  ASSERT_EQ(run([&] {
              beginOn(31, 1, 2027);
              Press(dialog_.get(), kIdGenerateButton);
            }),
            1);
  EXPECT_EQ(dialog_->notBefore(), utc(2027, 1, 31));
  EXPECT_EQ(dialog_->notAfter(), utc(2027, 5, 1));

  // Start now, ten days.
  ASSERT_EQ(run([&] {
              Press(dialog_.get(), kIdStartNow);
              // The same dialog is run again and keeps its earlier choices, so count and unit are
              // both replaced. Entry 2 of the unit list is days, as the difference of 10 * 86400
              // below shows.
              w<FXSpinner>(kIdPeriodCount)->setValue(10);
              w<FXComboBox>(kIdPeriodUnit)->setCurrentItem(2);
              Press(dialog_.get(), kIdGenerateButton);
            }),
            1);
  EXPECT_GE(dialog_->notBefore(), before);
  // The exact second isn't known, so the begin is held between a time read before the runs and one
  // read after this run.
  EXPECT_LE(dialog_->notBefore(), zyn::test::fine_now());
  EXPECT_EQ(dialog_->notAfter() - dialog_->notBefore(), 10 * 86400);

  // An end date; 31 February is taken as 3 March.
  ASSERT_EQ(run([&] {
              beginOn(1, 1, 2027);
              Press(dialog_.get(), kIdEndDate);
              w<FXSpinner>(kIdEndDay)->setValue(31);
              // Entry 1 is February. In 2027 it has 28 days, so day 31 runs three days into March.
              w<FXComboBox>(kIdEndMonth)->setCurrentItem(1);
              w<FXSpinner>(kIdEndYear)->setValue(2027);
              Press(dialog_.get(), kIdGenerateButton);
            }),
            1);
  EXPECT_EQ(dialog_->notAfter(), utc(2027, 3, 3));
  // None of the four runs raises a question: 2048 bits is large enough, and no files of these
  // names exist since the dialog writes none.
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(CreationDialogTest, AnEndNotAfterTheBeginIsRefusedAndKeepsTheDialog) {
  enter(kIdPrivateFile, "e");
  AnswerBoxes({kAnswerOk, kAnswerOk});
  const int rc = run([&] {
    beginOn(10, 6, 2027);
    Press(dialog_.get(), kIdEndDate);
    // The begin is 10 June. Day 9 lies before it and day 10 is equal to it; both are refused, so
    // the end must be strictly later.
    for (int day : {9, 10}) {
      w<FXSpinner>(kIdEndDay)->setValue(day);
      w<FXComboBox>(kIdEndMonth)->setCurrentItem(5);
      w<FXSpinner>(kIdEndYear)->setValue(2027);
      Press(dialog_.get(), kIdGenerateButton);
      EXPECT_TRUE(dialog_->shown());
    }
  }, false);
  // The refusals leave the dialog open, and run() then cancels it, which gives 0 where an accepted
  // dialog gives 1.
  EXPECT_EQ(rc, 0);
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[0].text, "The end of the validity must be after its begin.");
  EXPECT_EQ(text(kIdPrivateFile), dir_ + "/e.pri");
}

TEST_F(CreationDialogTest, ExistingFilesAreAskedForPublicFirstAndNoKeepsTheValues) {
  enter(kIdPrivateFile, "both");
  // Written after the name was completed, under the two names the dialog derived from "both".
  zyn::test::write_file(dir_ + "/both.pri", "old private");
  zyn::test::write_file(dir_ + "/both.pub", "old public");
  // The first Generate uses Yes for the public file and No for the private one, which keeps the
  // dialog. The second asks about both again and gets Yes twice, hence four boxes.
  AnswerBoxes({kAnswerYes, kAnswerNo, kAnswerYes, kAnswerYes});
  int rc = run([&] {
    w<FXTextField>(kIdOwnerField)->setText("ops");
    Press(dialog_.get(), kIdGenerateButton);
    EXPECT_TRUE(dialog_->shown());
    // What was typed must survive a refused overwrite, so that the user can go on from the same
    // values.
    EXPECT_EQ(text(kIdOwnerField), "ops");
    EXPECT_EQ(text(kIdPublicFile), dir_ + "/both.pub");
    Press(dialog_.get(), kIdGenerateButton);
  });
  EXPECT_EQ(rc, 1);
  ASSERT_EQ(Boxes().size(), 4u);
  EXPECT_EQ(Boxes()[0].title, "Overwrite public key file...");
  EXPECT_EQ(Boxes()[0].text,
            "The selected key file " + dir_ + "/both.pub exist!\nDo you want to overwrite the old key?");
  EXPECT_EQ(Boxes()[1].title, "Overwrite file...");
  EXPECT_EQ(Boxes()[1].text,
            "The selected key file " + dir_ + "/both.pri exist!\nDo you want to overwrite the old key?");
  // The dialog writes nothing itself.
  EXPECT_EQ(zyn::test::read_file(dir_ + "/both.pri"), "old private");
}

// Watches the bar of the frame during a generation and keeps a screenshot
// of its dialog when the generation ends (the library's last call, -1 -1).
// One per process, as the listeners are.
class BarWatch : public ProgressListener {
 public:
  void onProgress(int32_t value, int32_t total) override {
    // The watch stays registered between tests, so calls can come while no frame is set or its
    // dialog has no bar; these aren't counted.
    if (frame == nullptr || frame->progressBar() == nullptr) return;
    ++calls;
    // The maximum is kept rather than the last value, so the test doesn't depend on where the bar
    // stands after the final call.
    maxProgress = std::max<int64_t>(maxProgress, frame->progressBar()->getProgress());
    // An empty function would throw when called, so shoot is tested too. The shell of the bar is
    // the dialog's own window.
    if (value == -1 && total == -1 && shoot) shoot(frame->progressBar()->getShell());
  }
  // Not owned. The test sets it after the key list has started and clears it at its end, because
  // the watch lives longer than the frame.
  KeyFrame* frame = nullptr;
  int calls = 0;
  int64_t maxProgress = 0;
  std::function<void(FXWindow*)> shoot;
};

// A static local is built on the first call and lasts until the process ends, so the pointer
// handed to the registration stays valid after the test.
BarWatch& bar_watch() {
  static BarWatch watch;
  return watch;
}

// The whole flow through the key list's Generate.
TEST_F(KeyManagerSite, GenerateThroughTheCreationDialogWritesThePairOfItsInputs) {
  (void)start();
  BarWatch& watch = bar_watch();
  KeyDatabase::registerProgressListener(&watch);
  watch.frame = &frame();
  bool shot = false;
  watch.shoot = [&](FXWindow* dialog) {
    shot = Screenshot(dialog, "progress") != nullptr;
  };
  // The dialog's own runner; the test shows the dialog again that its
  // script hid, so that the bar is on the screen during the generation.
  KeyFrame::setCreationDialogRunner([&](KeyFrame& f, KeyPairRequest* r) {
    // A cancelled dialog is passed on as false before the bar is touched, so no generation is
    // started for it.
    if (!RunCreationDialog(f, r)) return false;
    // Shown before returning true, because the generation begins once the runner has handed back
    // its request.
    f.progressBar()->getShell()->show();
    Settle();
    return true;
  });
  const std::string dir = temp_.dir("made");
  // This test runs on another fixture than the dialog tests above, so it saves and sets TZ itself.
  const char* tz = std::getenv("TZ");
  const std::string oldTz = tz != nullptr ? tz : "";
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  zyn::gui::SetFileDialogObserver([&](FXFileDialog& d) { zyn::gui::AnswerFileDialog(d, dir + "/ABC"); });
  // One answer is enough: 1024 bits brings the size question, and the new directory holds no files
  // to overwrite.
  AnswerBoxes({kAnswerYes});
  // Starts at -1, so a script that stops at its first assertion can't pass for a bar standing at
  // 0.
  int64_t shownProgress = -1;
  RunModal(
      [&] {
        Press(main_, kIdGenerate);
        return 0;
      },
      [&] {
        // The key list creates the dialog itself, so the test picks it up as the modal window. The
        // cast gives null if something else is modal.
        auto* dialog = dynamic_cast<CreationDialog*>(app()->getModalWindow());
        ASSERT_NE(dialog, nullptr);
        // The observer answers with ABC without an extension, which fills both names, ABC.pri and
        // ABC.pub, in the new directory.
        Press(dialog, kIdPrivateBrowse);
        Press(dialog, kIdBeginDate);
        dynamic_cast<FXSpinner*>(Find(dialog, kIdBeginDay))->setValue(31);
        dynamic_cast<FXComboBox*>(Find(dialog, kIdBeginMonth))->setCurrentItem(0);
        dynamic_cast<FXSpinner*>(Find(dialog, kIdBeginYear))->setValue(2027);
        Press(dialog, kIdSize768 + 1);
        dynamic_cast<FXTextField*>(Find(dialog, kIdOwnerField))->setText("ops");
        Press(dialog, kIdGenerateButton);
        // Accepted, the dialog stays shown with its bar for the generation.
        EXPECT_TRUE(dialog->shown());
        FXProgressBar* bar = dialog->progressBar();
        // Nothing is generated while the dialog is still being answered, so the bar must stand at
        // its start here.
        EXPECT_EQ(bar->getProgress(), 0u);
        shownProgress = bar->getProgress();
        dialog->hide();
      });
  // Put back before the assertions that follow, since a fatal one would leave the test with TZ
  // still changed.
  tz != nullptr ? (void)::setenv("TZ", oldTz.c_str(), 1) : (void)::unsetenv("TZ");
  ::tzset();
  EXPECT_EQ(shownProgress, 0);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].title, "Key size...");
  // The directory chosen in the dialog becomes the key list's own.
  EXPECT_EQ(frame().keyDirectory(), dir);
  for (const char* ext : {".pri", ".pub"}) {
    KeyFileInfo info;
    ASSERT_EQ(info.read(dir + "/ABC" + ext), 0) << ext;
    EXPECT_EQ(info.isPublic, std::string(ext) == ".pub" ? 1 : 0);
    EXPECT_EQ(info.owner, "ops");
    EXPECT_EQ(info.createdBy, "not specified");
    EXPECT_EQ(info.notBefore, utc(2027, 1, 31));
    // The period was left at its default of three months: from 31 January that gives 31 April,
    // which is 1 May.
    EXPECT_EQ(info.notAfter, utc(2027, 5, 1));
  }
  struct stat st {};
  ASSERT_EQ(::stat((dir + "/ABC.pri").c_str(), &st), 0);
  // The mask removes the file type bits. The private key must be readable and writable by its
  // owner and by nobody else.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The bar moved with the library's calls, within its total of 50.
  EXPECT_GT(watch.calls, 0);
  EXPECT_GT(watch.maxProgress, 0);
  EXPECT_LE(watch.maxProgress, 50);
  EXPECT_TRUE(shot);
  // The bar belongs to the dialog, so the frame must no longer hand it out once the generation is
  // over.
  EXPECT_EQ(frame().progressBar(), nullptr);
  // The watch outlives this test, and shoot refers to the local shot; both are cleared so that a
  // later generation doesn't reach them.
  watch.frame = nullptr;
  watch.shoot = nullptr;
  // Removes the test's runner, so that later tests in this process don't run through it.
  KeyFrame::setCreationDialogRunner(nullptr);
}

}  // namespace
}  // namespace zyn::keymgr
