// The key manager's windows on a display of their own over a real
// installation: the start-up checks with their boxes and exit code 1, the
// tree of stations and keys with the local station's last key shown, the
// warning without a local station, the panel's red warnings, the import
// through the file dialog, the deletion, and the tool bar's states.
#include "gui/keymgr/keyframe.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/cmd/zyncal.h"
#include "core/db/rpdsql.h"
#include "gui/common/filedlg.h"
#include "gui/common/msgbox.h"
#include "gui/common/profile.h"
#include "gui/keymgr/mainwindow.h"
#include "tests/gui/support/gui_driver.h"
#include "tests/support/capture.h"
#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/online_keys.h"
#include "tests/support/site.h"

namespace zyn::keymgr {
namespace {

using zyn::gui::kAnswerNo;
using zyn::gui::kAnswerOk;
using zyn::gui::kAnswerYes;
using zyn::test::read_file;
using zyn::test::write_file;

std::string hex(uint32_t id) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%8.8X", id);
  return buf;
}

class KeyManagerWindow : public zyn::test::gui::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    KeyFrame::setExitHandler([this](int code) { exit_code_ = code; });
  }
  void TearDown() override {
    delete main_;
    main_ = nullptr;
    KeyFrame::setExitHandler(nullptr);
    zyn::gui::SetFileDialogObserver(nullptr);
    ::unsetenv("ZYNENV");
    GuiTest::TearDown();
  }
  // Creates the main window; the standard output it wrote meanwhile.
  std::string start() {
    zyn::test::CaptureFd out(1);
    main_ = new MainWindow(app());
    main_->create();
    Settle();
    std::fflush(stdout);
    return out.text();
  }
  KeyFrame& frame() { return *main_->keyFrame(); }
  FXTreeList& tree() { return *frame().tree(); }
  FXLabel* field(int id) { return static_cast<FXLabel*>(Find(main_, id)); }
  std::string text(int id) { return field(id)->getText().text(); }
  bool red(int id) { return field(id)->getTextColor() == FXRGB(255, 0, 0); }
  bool enabled(int id) { return main_->toolBar()->button(id)->isEnabled(); }
  // The child item labelled label below parent (top level when null).
  FXTreeItem* child(FXTreeItem* parent, const std::string& label) {
    for (FXTreeItem* i = parent != nullptr ? parent->getFirst() : tree().getFirstItem(); i != nullptr; i = i->getNext())
      if (label == i->getText().text()) return i;
    return nullptr;
  }
  FXTreeItem* station(const std::string& sid) { return child(tree().getFirstItem(), sid); }
  void pick(FXTreeItem* item) {
    tree().setCurrentItem(item, TRUE);
    Settle();
  }

  MainWindow* main_ = nullptr;
  int exit_code_ = -1;
};

struct StartCase {
  const char* name;
  bool set;  // ZYNENV set (to a file that does not exist) or unset
};

class KeyManagerStart : public KeyManagerWindow, public ::testing::WithParamInterface<StartCase> {};

TEST_P(KeyManagerStart, NoEnvironmentFileShowsTheBoxAndEndsWithOne) {
  const std::string env = temp_.file("zynenv.dat");
  if (GetParam().set)
    ::setenv("ZYNENV", env.c_str(), 1);
  else
    ::unsetenv("ZYNENV");
  AnswerBoxes({kAnswerOk});
  const std::string out = start();
  EXPECT_EQ(out, GetParam().set ? "ZYNENV: " + env + "\n" : "");
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].title, "zynkey...");
  EXPECT_EQ(Boxes()[0].text, "error: the ZYNENV environment variable is not set or the file doesn't exist!");
  EXPECT_EQ(exit_code_, 1);
  EXPECT_FALSE(frame().started());
}

INSTANTIATE_TEST_SUITE_P(Checks, KeyManagerStart,
                         ::testing::Values(StartCase{"unset", false}, StartCase{"naming no file", true}),
                         zyn::test::NamedCase());

// A call interface that does not open: the core's own open never fails, so
// the database object is replaced under a frame of its own.
TEST_F(KeyManagerWindow, ACallInterfaceThatDoesNotOpenShowsTheBoxAndEndsWithOne) {
  class Refusing : public KeyDatabase {
   public:
    int initCallInterface() override { return 99; }
  } refusing;
  const std::string env = temp_.file("zynenv.dat");
  write_file(env, "MODE = 'N'\n");
  ::setenv("ZYNENV", env.c_str(), 1);
  auto* window = new FXMainWindow(app(), "zynkey", nullptr, nullptr, DECOR_ALL, 0, 0, 560, 465);
  auto* keys = new KeyFrame(window, &refusing);
  keys->attached(window);
  AnswerBoxes({kAnswerOk});
  std::string out;
  {
    zyn::test::CaptureFd capture(1);
    window->create();
    std::fflush(stdout);
    out = capture.text();
  }
  EXPECT_EQ(out, "ZYNENV: " + env + "\n");
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].title, "zynkey...");
  EXPECT_EQ(Boxes()[0].text, "error: can't initialize zyn Call Interface!");
  EXPECT_EQ(exit_code_, 1);
  EXPECT_FALSE(keys->started());
  delete window;
}

// An environment file whose database does not exist: the call interface
// opens, the parameter LID cannot be read, and the failure is told.
TEST_F(KeyManagerWindow, ALoadFailureIsShownWithItsCode) {
  const std::string env = temp_.file("zynenv.dat");
  const std::string db = temp_.file("no-db");
  write_file(env, "MODE = 'N'\nDBNAME = '" + db + "'\nDBUSER = 'ZYN'\nDBPSW = 'pw-1'\nDB = '" + db + "'\n");
  ::setenv("ZYNENV", env.c_str(), 1);
  AnswerBoxes({kAnswerOk});
  const std::string out = start();
  EXPECT_EQ(out, "ZYNENV: " + env + "\nwarning: the local station '' doesn't exist!\n");
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].title, "Error...");
  EXPECT_EQ(Boxes()[0].text, "Could't load the stations and key entries!\nerror: 12");
  EXPECT_EQ(exit_code_, -1);
  EXPECT_STREQ(tree().getFirstItem()->getText().text(), "stations");
}

// On an installation with local station LOCAL1, partner PARTNER and a
// station without keys, EMPTY; keys made by the security library.
class KeyManagerSite : public KeyManagerWindow {
 protected:
  void SetUp() override {
    KeyManagerWindow::SetUp();
    keydir_ = site_.dir() + "/keys";
    ASSERT_EQ(::mkdir(keydir_.c_str(), 0700), 0);
    site_.add_env("KEYDIR = '" + keydir_ + "'\n");
    for (const char* sid : {"PARTNER", "EMPTY"}) {
      zyn::test::SitePartner p;
      p.sid = sid;
      p.odette_id = std::string("O") + sid;
      site_.add_partner(p);
    }
    ::setenv("ZYNENV", site_.env_file().c_str(), 1);
  }
  // A key row of station sid for the key pair made for pair (its file
  // copied into the key directory as name, or pointing to file as given).
  int32_t put_key(const std::string& sid, const std::string& pair, bool is_public, std::string file = "") {
    const std::string from = is_public ? keys_.public_file(pair) : keys_.private_file(pair);
    if (file.empty()) {
      file = keydir_ + "/" + pair + (is_public ? ".pub" : ".pri");
      write_file(file, read_file(from));
    }
    const auto id = static_cast<int32_t>(keys_.key_pair_id(pair));
    site_.in_db([&] { ASSERT_EQ(zyn::test::OnlineKeys::add_file_row(id, sid, file, is_public), 0); });
    return id;
  }

  zyn::test::OnlineKeys keys_;
  zyn::test::Site site_{"LOCAL1"};
  std::string keydir_;
};

TEST_F(KeyManagerSite, TheTreeShowsStationsAndKeysAndTheLocalStationsLastKey) {
  const int32_t p1 = put_key("PARTNER", "P1", true);
  const int32_t l1 = put_key("LOCAL1", "L1", false);
  const int32_t l2 = put_key("LOCAL1", "L2", false);
  const std::string out = start();
  EXPECT_EQ(out, "ZYNENV: " + site_.env_file() + "\n");
  ASSERT_TRUE(frame().started());
  FXTreeItem* root = tree().getFirstItem();
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(root->getText().text(), "stations");
  ASSERT_NE(station("LOCAL1"), nullptr);
  ASSERT_NE(station("PARTNER"), nullptr);
  ASSERT_NE(station("EMPTY"), nullptr);
  EXPECT_EQ(station("EMPTY")->getNumChildren(), 0);
  EXPECT_NE(child(station("PARTNER"), hex(static_cast<uint32_t>(p1))), nullptr);
  ASSERT_EQ(station("LOCAL1")->getNumChildren(), 2);

  // The local station's last key in list order (ascending key id) is shown.
  const uint32_t last = static_cast<uint32_t>(std::max(l1, l2));
  FXTreeItem* current = tree().getCurrentItem();
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->getText().text(), hex(last));
  EXPECT_EQ(current->getParent(), station("LOCAL1"));
  EXPECT_TRUE(current->isSelected());
  EXPECT_EQ(text(kIdKeyId), hex(last));
  EXPECT_EQ(text(kIdSid), "LOCAL1");
  EXPECT_EQ(text(kIdType), "private");
  EXPECT_FALSE(red(kIdFilename)) << text(kIdFilename);
  EXPECT_EQ(text(kIdVersion), "001");
  EXPECT_EQ(text(kIdSerialNumber), "001");
  EXPECT_TRUE(enabled(kIdDelete));
  EXPECT_TRUE(enabled(kIdImport));
  EXPECT_TRUE(enabled(kIdGenerate));
  (void)Screenshot(main_, "tree");

  // The root makes Import and Delete unavailable; a station only Delete.
  pick(root);
  EXPECT_FALSE(enabled(kIdDelete));
  EXPECT_FALSE(enabled(kIdImport));
  pick(station("EMPTY"));
  EXPECT_FALSE(enabled(kIdDelete));
  EXPECT_TRUE(enabled(kIdImport));
}

TEST_F(KeyManagerSite, WithoutTheLocalStationTheWarningLineAndAnEmptyPanel) {
  put_key("PARTNER", "P1", true);
  site_.set_parm("LID", "NOWHERE");
  const std::string out = start();
  EXPECT_EQ(out, "ZYNENV: " + site_.env_file() + "\nwarning: the local station 'NOWHERE' doesn't exist!\n");
  // The panel shows the empty record: no key id, no file.
  EXPECT_EQ(text(kIdFilename), "no file entry in the database!");
  EXPECT_TRUE(red(kIdFilename));
  EXPECT_NE(field(kIdFilename)->getIcon(), nullptr);
  EXPECT_EQ(text(kIdKeyId), " ");
  FXTreeItem* current = tree().getCurrentItem();
  EXPECT_TRUE(current == nullptr || current == tree().getFirstItem());
  EXPECT_FALSE(enabled(kIdDelete));
  EXPECT_FALSE(enabled(kIdImport));
  (void)Screenshot(main_, "no-local-station");
}

TEST_F(KeyManagerSite, ThePanelShowsProblemsOfTheKeyFileInRed) {
  const std::string missing = keydir_ + "/gone.pri";
  const int32_t gone = put_key("PARTNER", "P1", false, missing);
  const int32_t wrongKind = put_key("PARTNER", "P2", false, keys_.public_file("P2"));
  (void)start();
  FXTreeItem* item = child(station("PARTNER"), hex(static_cast<uint32_t>(gone)));
  ASSERT_NE(item, nullptr);
  pick(item);
  EXPECT_EQ(text(kIdFilename), "\"" + missing + "\" not found!");
  EXPECT_TRUE(red(kIdFilename));
  EXPECT_EQ(text(kIdCreator), " ");

  pick(child(station("PARTNER"), hex(static_cast<uint32_t>(wrongKind))));
  EXPECT_EQ(text(kIdFilename), keys_.public_file("P2") + " - (public keyfile)");
  EXPECT_TRUE(red(kIdFilename));
  EXPECT_FALSE(red(kIdBegin));
  EXPECT_FALSE(red(kIdEnd));
}

TEST_F(KeyManagerSite, ImportThroughTheFileDialogAddsTheItemTheRowAndTheCopy) {
  (void)start();
  pick(station("PARTNER"));
  const std::string source = keys_.public_file("P1");
  zyn::gui::SetFileDialogObserver([&](FXFileDialog& d) { zyn::gui::AnswerFileDialog(d, source); });
  Press(main_, kIdImport);
  Settle();
  const std::string target = keydir_ + "/P1.pub";
  const std::string label = hex(keys_.key_pair_id("P1"));
  FXTreeItem* item = child(station("PARTNER"), label);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(tree().getCurrentItem(), item);
  EXPECT_EQ(text(kIdFilename), target);
  EXPECT_EQ(read_file(target), read_file(source));
  ZynCalKeyListHead* head = nullptr;
  ASSERT_EQ(zynGetKeyListHead(&head), 0);
  ASSERT_NE(head->first, nullptr);
  EXPECT_STREQ(head->first->entry.szKeyFile, target.c_str());
  EXPECT_STREQ(head->first->entry.szSid, "PARTNER");
  EXPECT_EQ(frame().keyDirectory(), source.substr(0, source.rfind('/')));

  // The same name once more: refused with its text, the tree unchanged.
  AnswerBoxes({kAnswerOk});
  Press(main_, kIdImport);
  Settle();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].title, "Error...");
  EXPECT_EQ(Boxes()[0].text, "Could't import keyfile " + source + "!\nerror: duplicate file name");
  EXPECT_EQ(station("PARTNER")->getNumChildren(), 1);

  // The directory last used is kept in the settings when the program ends.
  delete main_;
  main_ = nullptr;
  EXPECT_EQ(zyn::gui::CProfile(app()).GetProfileString("Settings", "tmpkeydir"), source.substr(0, source.rfind('/')));
}

TEST_F(KeyManagerSite, DeleteRemovesTheEntryAndItsFileAndSelectsTheNeighbour) {
  const int32_t p1 = put_key("PARTNER", "P1", true);
  const int32_t l1 = put_key("LOCAL1", "L1", false);
  (void)start();
  const std::string file = keydir_ + "/L1.pri";
  ASSERT_EQ(tree().getCurrentItem()->getText().text(), hex(static_cast<uint32_t>(l1)));

  // No keeps everything.
  AnswerBoxes({kAnswerNo});
  Press(main_, kIdDelete);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].title, "Delete Key...");
  EXPECT_EQ(Boxes()[0].text, "Do you want to remove the key " + hex(static_cast<uint32_t>(l1)) + "?");
  EXPECT_EQ(station("LOCAL1")->getNumChildren(), 1);
  EXPECT_EQ(::access(file.c_str(), F_OK), 0);

  AnswerBoxes({kAnswerYes});
  Press(main_, kIdDelete);
  Settle();
  EXPECT_EQ(station("LOCAL1")->getNumChildren(), 0);
  EXPECT_NE(::access(file.c_str(), F_OK), 0);
  EXPECT_EQ(main_->database().keyCount(), 1);
  // The local station has no key left: the nearest station with keys gives its last.
  ASSERT_NE(tree().getCurrentItem(), nullptr);
  EXPECT_EQ(tree().getCurrentItem()->getText().text(), hex(static_cast<uint32_t>(p1)));
  EXPECT_EQ(text(kIdKeyId), hex(static_cast<uint32_t>(p1)));

  // Reload reads the same from the database.
  main_->keyFrame()->reload();
  EXPECT_EQ(station("LOCAL1")->getNumChildren(), 0);
  EXPECT_EQ(station("PARTNER")->getNumChildren(), 1);
}

TEST_F(KeyManagerSite, ADeletionTheDatabaseRefusesChangesNothingAndShowsNothing) {
  const int32_t l1 = put_key("LOCAL1", "L1", false);
  (void)start();
  // The user loses the privilege the deletion needs.
  site_.in_db([] { ASSERT_EQ(zyn::sql::exec("UPDATE BT SET PRIVUSR = 'U'"), 0); });
  AnswerBoxes({kAnswerYes});
  Press(main_, kIdDelete);
  Settle();
  EXPECT_EQ(Boxes().size(), 1u);  // the question only
  ASSERT_EQ(station("LOCAL1")->getNumChildren(), 1);
  EXPECT_EQ(tree().getCurrentItem(), station("LOCAL1")->getFirst());
  EXPECT_EQ(text(kIdKeyId), hex(static_cast<uint32_t>(l1)));
  EXPECT_EQ(main_->database().keyCount(), 1);
  EXPECT_EQ(::access((keydir_ + "/L1.pri").c_str(), F_OK), 0);
}

TEST_F(KeyManagerSite, GenerateWritesTheKeyFilesOfTheDialogsRequestAndTellsAFailure) {
  (void)start();
  FXProgressBar* bar = new FXProgressBar(main_, nullptr, 0, PROGRESSBAR_NORMAL);
  bar->setTotal(50);
  bar->create();
  const std::string dir = temp_.dir("made");
  int bits = 1024;
  KeyFrame::setCreationDialogRunner([&](KeyFrame& frame, KeyPairRequest* r) {
    EXPECT_EQ(r->directory, frame.keyDirectory());
    r->directory = dir;
    r->privateFile = dir + "/new.pri";
    r->publicFile = dir + "/new.pub";
    r->notBefore = 1700000000;
    r->notAfter = 1800000000;
    r->owner = "owner of the key";
    r->creator = "keymgr test";
    r->bits = bits;
    frame.setProgressBar(bar);
    return true;
  });
  Press(main_, kIdGenerate);
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(frame().keyDirectory(), dir);
  EXPECT_GT(bar->getProgress(), 0u);
  EXPECT_LE(bar->getProgress(), 50u);
  KeyFileInfo info;
  ASSERT_EQ(info.read(dir + "/new.pub"), 0);
  EXPECT_EQ(info.isPublic, 1);
  EXPECT_EQ(info.owner, "owner of the key");
  EXPECT_EQ(info.version, 1);
  EXPECT_EQ(info.serialNumber, 1);
  struct stat st {};
  ASSERT_EQ(::stat((dir + "/new.pri").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(main_->database().keyCount(), 0);  // the list is not changed

  // A size that is no multiple of 8: Security-Error 5 with the library's text.
  bits = 1001;
  AnswerBoxes({kAnswerOk});
  Press(main_, kIdGenerate);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].title, "Error...");
  EXPECT_EQ(Boxes()[0].text, "Could't create a new keypair.\n" + main_->database().errorText(1 * 256 + 5));
  EXPECT_NE(Boxes()[0].text.find("Security-Error"), std::string::npos) << Boxes()[0].text;
  KeyFrame::setCreationDialogRunner(nullptr);
}

TEST_F(KeyManagerSite, TheWindowItsMenuAndTheAboutBox) {
  put_key("LOCAL1", "L1", false);
  (void)start();
  EXPECT_STREQ(main_->getTitle().text(), "zynkey");
  EXPECT_EQ(main_->getWidth(), 560);
  EXPECT_EQ(main_->getHeight(), 465);
  EXPECT_EQ(main_->notifier().count(), 4);

  AnswerBoxes({kAnswerOk, kAnswerOk});
  main_->menubar()->handle(nullptr, FXSEL(SEL_COMMAND, kIdInfo), nullptr);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].title, "About zynkey");
  EXPECT_EQ(Boxes()[0].text, AboutText(main_->menubar()->build()));
  EXPECT_GE(main_->menubar()->build(), 1000);

  // The directory dialog comes with a later build: the command says so and
  // nothing is subscribed.
  main_->menubar()->handle(nullptr, FXSEL(SEL_COMMAND, kIdKeyDirectory), nullptr);
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[1].text, "The key-file directory dialog is not part of this build.");
  EXPECT_EQ(main_->fileView(), nullptr);

  // Reload through the menu rebuilds the tree from a key added meanwhile.
  put_key("PARTNER", "P1", true);
  main_->menubar()->handle(nullptr, FXSEL(SEL_COMMAND, kIdReload), nullptr);
  EXPECT_EQ(station("PARTNER")->getNumChildren(), 1);
  EXPECT_EQ(tree().getCurrentItem()->getParent(), station("LOCAL1"));
}

TEST_F(KeyManagerSite, GenerateWithoutTheCreationDialogSaysSo) {
  (void)start();
  AnswerBoxes({kAnswerOk});
  Press(main_, kIdGenerate);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "The key-pair creation dialog is not part of this build.");
}

}  // namespace
}  // namespace zyn::keymgr
