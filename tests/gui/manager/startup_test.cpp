// The manager's start-up, main frame and command table, driven in process
// on an installation of a temporary directory, with a stand-in of the
// version adapter whose answers the environment steers and a stand-in of
// ZYNININT that makes the database file.
#include "gui/manager/app.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gui/common/commands.h"
#include "gui/common/ids.h"
#include "gui/common/msgbox.h"
#include "gui/common/profile.h"
#include "gui/common/raise.h"
#include "gui/common/menuxp.h"
#include "gui/common/strings.h"
#include "gui/common/zyndll.h"
#include "gui/manager/mgrstrings.h"
#include "gui/support/gui_driver.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"

namespace zyn::gui::manager {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class StartupTest : public zyn::test::gui::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    db_ = temp_.dir("db");
    env_file_ = temp_.file("zynenv.dat");
    // DB names the directory where the catalogue file is looked for, so each test has a database
    // of its own and starts without one.
    std::ofstream(env_file_) << "* test installation\nDB = '" << db_ << "'\nSYSTEM = '" << temp_.path() << "'\n";
    ::setenv("ZYNENV", env_file_.c_str(), 1);
    ::setenv("MGRSTANDIN_USER", "AE", 1);
    ::unsetenv("MGRSTANDIN_INIT");
    parms_ = temp_.file("parms.txt");
    ::setenv("MGRSTANDIN_PARMS", parms_.c_str(), 1);
    // The path is static and outlives a test. Setting it here each time undoes the change of the
    // test with the missing adapter.
    Czyndll::SetLibraryPath(std::string(ZYN_LIB_DIR) + "/libzynmgr_standin.so");
    // ZYNININT's stand-in: makes the database's catalogue file.
    init_ = temp_.file("zyninint");
    // The script needs its execute permission, set below, since it is started as a program. The
    // colon with a redirection writes nothing but creates the empty file.
    std::ofstream(init_) << "#!/bin/sh\n: > '" << db_ << "/SYSCATLG.DB'\n";
    ::chmod(init_.c_str(), 0755);
  }
  void TearDown() override {
    // The manager was built on the application of the base fixture, so it has to go before that
    // fixture is torn down.
    mgr_.reset();
    ::unsetenv("ZYNENV");
    ::unsetenv("MGRSTANDIN_USER");
    ::unsetenv("MGRSTANDIN_PARMS");
    ::unsetenv("MGRSTANDIN_INIT");
    GuiTest::TearDown();
  }
  // An empty file is enough: with it in place, start-up goes on without the question about a
  // missing database.
  void MakeDatabase() { std::ofstream(db_ + "/SYSCATLG.DB") << ""; }
  // Makes a new manager and runs its start-up to the end. On failure mgr_ is kept, so a test can
  // still ask it for its main frame or splash window.
  bool Start(const std::vector<std::string>& args = {}) {
    // The new manager is made before the assignment destroys an old one. A test that starts twice
    // therefore resets mgr_ first, so that the two never live side by side.
    mgr_ = std::make_unique<CQuillonApp>(app());
    mgr_->SetInitProgram(init_);
    mgr_->SetSplashRounds(1);
    const bool ok = mgr_->InitInstance(args);
    if (ok) Settle();
    return ok;
  }
  std::string db_, env_file_, parms_, init_;
  std::unique_ptr<CQuillonApp> mgr_;
};

TEST_F(StartupTest, AMissingDatabaseDeclinedEnds) {
  // The answers are queued before Start, because the question comes up inside InitInstance and
  // start-up waits for it.
  AnswerBoxes({kAnswerNo});
  EXPECT_FALSE(Start());
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "Missing zyn database. Create now?");
  EXPECT_EQ(Boxes()[0].icon, BoxIcon::kQuestion);
  EXPECT_EQ(mgr_->MainFrame(), nullptr);
  EXPECT_EQ(mgr_->Splash(), nullptr);
}

TEST_F(StartupTest, YesRunsZyninintAndOnlyThatRunWritesTcpipRcv) {
  AnswerBoxes({kAnswerYes});
  ASSERT_TRUE(Start());
  EXPECT_TRUE(mgr_->DatabaseCreated());
  EXPECT_EQ(ReadAll(parms_), "TCPIPRCV=1\n");
  mgr_.reset();
  ASSERT_TRUE(Start());
  EXPECT_FALSE(mgr_->DatabaseCreated());
  EXPECT_EQ(ReadAll(parms_), "TCPIPRCV=1\n");
}

TEST_F(StartupTest, AZyninintThatCannotStartIsShownAndEnds) {
  // Start hands init_ to the manager, so changing the path here is enough. The second answer is
  // for the box that reports the failure.
  init_ = temp_.file("no-such-zyninint");
  AnswerBoxes({kAnswerYes, kAnswerOk});
  EXPECT_FALSE(Start());
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[1].text, "Execution of '" + init_ + "' failed (error 0xaae62).");
}

struct RefusalCase {
  const char* name;
  const char* user;  // privilege and language; null: no user row
  const char* init;  // zyncalInit's result; null: 0
  // The boxes in the order they appear. A %s stands for the login name, which is known only when
  // the test runs.
  std::vector<std::string> texts;
  BoxIcon last_icon;
};
class RefusalTest : public StartupTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, ShowsItsMessagesInTheirLanguageAndEnds) {
  const RefusalCase& c = GetParam();
  // With the database in place the first box is already one of the expected messages, not the
  // question about creating it.
  MakeDatabase();
  // A missing variable and an empty one are different things: only the unset one stands for a user
  // without a row.
  if (c.user != nullptr) ::setenv("MGRSTANDIN_USER", c.user, 1);
  else ::unsetenv("MGRSTANDIN_USER");
  if (c.init != nullptr) ::setenv("MGRSTANDIN_INIT", c.init, 1);
  const std::string login = CurrentLogin();
  std::vector<std::string> texts;
  // The login replaces the first %s of a text; a text without one, such as that of the failing
  // init, is taken as it is.
  for (const std::string& t : c.texts) {
    std::string s = t;
    const auto at = s.find("%s");
    if (at != std::string::npos) s.replace(at, 2, login);
    texts.push_back(s);
  }
  // One OK for each expected box. The count is compared before the loop, so that no index runs
  // past the boxes that were shown.
  AnswerBoxes(std::vector<int>(texts.size(), kAnswerOk));
  EXPECT_FALSE(Start());
  ASSERT_EQ(Boxes().size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(Boxes()[i].text, texts[i]);
  EXPECT_EQ(Boxes().back().icon, c.last_icon);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusalTest,
    ::testing::Values(
        RefusalCase{"user in German",
                    "UD",
                    nullptr,
                    {"Benutzer '%s' ist nicht berechtigt, den Zyntra Administrator auszuführen\nBitte wenden Sie sich "
                     "an Ihre(n) Zyntra-Systemadministrator(en)\n"},
                    BoxIcon::kExclamation},
        RefusalCase{"user in English",
                    "UE",
                    nullptr,
                    {"User '%s' is not authorized to execute Zyntra Administrator\nPlease contact your Zyntra "
                     "Systemadministrator(s)\n"},
                    BoxIcon::kExclamation},
        RefusalCase{"no user row",
                    nullptr,
                    nullptr,
                    {"Error -1 reading data base user table.\n",
                     "User '%s' is not authorized to execute Zyntra Administrator\nPlease contact your Zyntra "
                     "Systemadministrator(s)\n"},
                    BoxIcon::kExclamation},
        RefusalCase{"failing zyncalInit",
                    "AE",
                    "140",
                    {"Error 140 on zyncal.dll initialization, possible database problem."},
                    BoxIcon::kError}),
    zyn::test::NamedCase{});

TEST_F(StartupTest, AMissingAdapterGives101) {
  MakeDatabase();
  // This replaces the path from SetUp. No library is there, and the failed load is reported in the
  // same box as a failing zyncalInit, with 101 as its number.
  Czyndll::SetLibraryPath(temp_.file("libnone.so"));
  AnswerBoxes({kAnswerOk});
  EXPECT_FALSE(Start());
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, "Error 101 on zyncal.dll initialization, possible database problem.");
}

TEST_F(StartupTest, AnOperatorWithAnyOtherLanguageGetsGermanTexts) {
  MakeDatabase();
  ::setenv("MGRSTANDIN_USER", "OS", 1);
  // The second letter is neither D nor E and falls back to German. The first letter, O, is let in,
  // while U is refused in the cases above.
  ASSERT_TRUE(Start());
  EXPECT_EQ(CurrentLanguage(), Language::kGerman);
  EXPECT_EQ(mgr_->MainFrame()->IdlePrompt(), "Hilfe mit F1; F5 aktualisiert");
}

TEST_F(StartupTest, TheMainWindowShowsMenuToolbarNavigationBarAndThePrompt) {
  MakeDatabase();
  ASSERT_TRUE(Start());
  CMainFrame* frame = mgr_->MainFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(mgr_->Splash(), nullptr);
  EXPECT_TRUE(frame->shown());
  EXPECT_EQ(std::string(frame->getTitle().text()), "Zyntra - Administrator");
  EXPECT_EQ(std::string(frame->StatusBar()->getStatusLine()->getNormalText().text()),
            "Press F1, to get help; F5 for refresh");
  EXPECT_TRUE(frame->ToolBar()->shown());
  EXPECT_EQ(frame->NavigationBar()->getSelector(), SelectorOf(kNavigationBarId));
  EXPECT_EQ(std::string(dynamic_cast<FXLabel*>(frame->NavigationBar()->Gripper()->getFirst())->getText().text()),
            "Zyntra Tree");
  EXPECT_TRUE(frame->NavigationBar()->shown());
  // The one document with its Monitor Log view.
  ASSERT_NE(frame->ActiveChild(), nullptr);
  EXPECT_EQ(frame->ActiveChild()->TemplateId(), 129);
  EXPECT_EQ(std::string(frame->ActiveChild()->getTitle().text()), "Monitor Log");
  // The views with a template have their commands on.
  EXPECT_TRUE(frame->Commands().Enabled(kCmdStatistics));
  EXPECT_TRUE(frame->Commands().Enabled(kCmdStations));
  // The navigation pane fills the navigation bar.
  ASSERT_NE(frame->Navigation(), nullptr);
  EXPECT_NE(frame->Navigation()->Entry("zyn"), nullptr);
  (void)Screenshot(frame, "main");
}

TEST_F(StartupTest, AStartArgumentBeginningWithMinusIStartsMinimizedWithoutTheLayout) {
  MakeDatabase();
  CProfile profile(app());
  profile.WriteProfileString(kLayoutSection, "Statistics", "20 20 300 200 1");
  // The order names the views to open again, each followed by a semicolon, and the entry above
  // gives the placement of the one it names.
  profile.WriteProfileString(kLayoutSection, "Order", "Statistics;");
  // Only the beginning of the argument counts, so the letters after -I change nothing.
  ASSERT_TRUE(Start({"-Ixyz"}));
  EXPECT_TRUE(mgr_->StartedMinimized());
  // The saved Statistics view stays closed in a minimized start. Its entries have to survive this
  // run, because the second start below opens the view from them.
  EXPECT_EQ(mgr_->MainFrame()->FindView(133, mgr_->Document()), nullptr);
  mgr_.reset();
  ASSERT_TRUE(Start({"-x"}));
  EXPECT_FALSE(mgr_->StartedMinimized());
  EXPECT_NE(mgr_->MainFrame()->FindView(133, mgr_->Document()), nullptr);
}

TEST_F(StartupTest, TheMonitorLogCannotBeClosedOtherViewsCan) {
  MakeDatabase();
  ASSERT_TRUE(Start());
  CMainFrame* frame = mgr_->MainFrame();
  CChildFrame* log = frame->FindView(129, frame->Document());
  ASSERT_NE(log, nullptr);
  // TRUE sends the close message first, so the view can refuse. Without it the refusal would not
  // be tested.
  log->close(TRUE);
  Settle();
  EXPECT_EQ(frame->FindView(129, frame->Document()), log);
  ASSERT_TRUE(frame->Commands().Run(kCmdStatistics));
  CChildFrame* stats = frame->FindView(133, frame->Document());
  ASSERT_NE(stats, nullptr);
  // Opening it again activates the one window.
  ASSERT_TRUE(frame->Commands().Run(kCmdStatistics));
  // Two children are the log and the one Statistics window; a second Statistics window would make
  // three.
  EXPECT_EQ(frame->Children().size(), 2u);
  stats->close(TRUE);
  Settle();
  EXPECT_EQ(frame->FindView(133, frame->Document()), nullptr);
}

TEST_F(StartupTest, TheLogIsReadOnceOnTheFirstOpenAndAgainOnUpdate) {
  MakeDatabase();
  std::ofstream(db_ + "/rlco.log") << "I started\n";
  ASSERT_TRUE(Start());
  COperatorConsoleDoc* doc = mgr_->Document();
  EXPECT_EQ(doc->LogLines(), (std::vector<std::string>{"I started"}));
  // Appending keeps the first line, so the count tells whether the file was read again: 1 for the
  // old content, 2 after a new read.
  std::ofstream(db_ + "/rlco.log", std::ios::app) << "W later\n";
  // Opening the view again only activates it and leaves the lines as they were read; the update
  // command is what reads the file anew.
  ASSERT_TRUE(mgr_->MainFrame()->Commands().Run(kCmdMonitorLog));
  EXPECT_EQ(doc->LogLines().size(), 1u);
  ASSERT_TRUE(mgr_->MainFrame()->Commands().Run(kCmdUpdate));
  EXPECT_EQ(doc->LogLines().size(), 2u);
}

TEST_F(StartupTest, ClosingWritesMainAndOrderAndTheNextStartRestoresThem) {
  MakeDatabase();
  ASSERT_TRUE(Start());
  CMainFrame* frame = mgr_->MainFrame();
  ASSERT_TRUE(frame->Commands().Run(kCmdStatistics));
  Settle();
  frame->SaveLayout();
  CProfile profile(app());
  // The titles run from the bottom window to the top one. Statistics was opened last and so stands
  // at the end.
  EXPECT_EQ(profile.GetProfileString(kLayoutSection, "Order"), "Monitor Log;Statistics;");
  EXPECT_FALSE(profile.GetProfileString(kLayoutSection, "Main").empty());
  EXPECT_FALSE(profile.GetProfileString(kLayoutSection, "Statistics").empty());
  // A view that is not open is written with an empty entry. The default "unset" tells this from an
  // entry that was never written.
  EXPECT_EQ(profile.GetProfileString(kLayoutSection, "Stationtable", "unset"), "");
  // Statistics below the log this time.
  frame->Client()->setActiveChild(frame->FindView(129, frame->Document()));
  Settle();
  frame->SaveLayout();
  EXPECT_EQ(profile.GetProfileString(kLayoutSection, "Order"), "Statistics;Monitor Log;");
  mgr_.reset();
  ASSERT_TRUE(Start());
  frame = mgr_->MainFrame();
  ASSERT_NE(frame->FindView(133, frame->Document()), nullptr);
  // The log was last in the saved order, so it has to be on top again after the restart, though
  // Statistics is opened too.
  EXPECT_EQ(frame->ActiveChild()->TemplateId(), 129);
}

struct TextCase {
  const char* name;
  int command;
  const char* english_text;
  const char* german_text;
  const char* english_prompt;
};
class CommandTextTest : public StartupTest, public ::testing::WithParamInterface<TextCase> {};

// Looks at the string tables alone, without starting the manager, so the strings have to be added
// first. A command's id is also the id of its prompt, while the menu text has an id derived from
// it.
TEST_P(CommandTextTest, ShowsItsTextAndPromptInBothLanguages) {
  const TextCase& c = GetParam();
  AddManagerStrings();
  SetLanguage(Language::kEnglish);
  EXPECT_EQ(Str(MenuTextId(c.command)), c.english_text);
  EXPECT_EQ(Str(c.command), c.english_prompt);
  EXPECT_FALSE(PromptStatus(c.command).empty());
  SetLanguage(Language::kGerman);
  EXPECT_EQ(Str(MenuTextId(c.command)), c.german_text);
  EXPECT_FALSE(Str(c.command).empty());
  EXPECT_NE(Str(c.command), c.english_prompt);
  // The language is not part of the fixture, so it is put back by hand. The checks above are all
  // EXPECT, which do not end the test, so this line is reached even when one fails.
  SetLanguage(Language::kEnglish);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandTextTest,
    ::testing::Values(TextCase{"monitor log", 32773, "Monitor &Log", "Monitor &Log", "Monitor log view\nMonitorLog view"},
                      TextCase{"statistics", 32774, "Statisti&cs", "Statisti&k", "list of statistics file\nstatistics file list"},
                      TextCase{"active panel", 32830, "&Active Panel", "&Aktive Leitungen",
                               "list of active lines \n active panel list"},
                      TextCase{"print", 57607, "&Print...\tStrg+P", "&Drucken...\tStrg+P",
                               "Print the active document\nPrint"},
                      TextCase{"search", 32772, "&Search", "&Suchen\tStrg+F", "Search for string\n"},
                      TextCase{"remove", 32783, "&Remove \tDel", "&Löschen \tEntf",
                               "Remove the selected entry\nRemove"},
                      TextCase{"import jobstarts", 32817, "Import of Jobstart Entries and User",
                               "Importieren von Jobstart-Einträgen und Benutzer", "Restore Jobstart Entries and User\n"},
                      TextCase{"about", 57664, "&About Zyntra Administrator...", "Inf&o über Zyntra Administrator...",
                               "Display program information, version number and copyright\nAbout"}),
    zyn::test::NamedCase{});

TEST_F(StartupTest, EveryCommandHasATextAndAPromptInBothLanguagesAndTheMenusShowThem) {
  MakeDatabase();
  ::setenv("MGRSTANDIN_USER", "AD", 1);
  // The user's D makes the manager start in German, the language in which the menu entry is
  // compared below.
  ASSERT_TRUE(Start());
  for (Language lang : {Language::kEnglish, Language::kGerman}) {
    SetLanguage(lang);
    for (const CommandRow& row : ManagerCommands()) {
      EXPECT_FALSE(Str(row.text).empty()) << row.id;
      EXPECT_FALSE(Str(row.prompt).empty()) << row.id;
    }
  }
  SetLanguage(Language::kGerman);
  // The German menu entry of Statistics, with its status-line prompt.
  auto* item = dynamic_cast<FXMenuCommand*>(FindById(mgr_->MainFrame()->MenuBar()->getShell(), kCmdStatistics));
  // Menu panes are popups and hang below the root window, not below the main frame, so each
  // top-level window is searched until one holds the command.
  FXWindow* found = nullptr;
  for (FXWindow* w = app()->getRootWindow()->getFirst(); w != nullptr && found == nullptr; w = w->getNext())
    found = FindById(w, kCmdStatistics);
  ASSERT_NE(found, nullptr);
  item = dynamic_cast<FXMenuCommand*>(found);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(std::string(item->getText().text()), "Statistik");  // FOX keeps the "&" as the hot key
  EXPECT_EQ(std::string(item->getHelpText().text()), "Liste der Statistikdatei");
  // The menus are of the flat-menu classes, and the manager leaves the flat
  // look off: FOX's own sizes.
  auto* flat = dynamic_cast<CMenuCommandXP*>(item);
  ASSERT_NE(flat, nullptr);
  EXPECT_FALSE(CMenuXP::IsSwitchedOn(mgr_->MainFrame()));
  EXPECT_FALSE(CMenuXP::IsFlat(flat));
  // The qualified name calls FOX's own method past the override, so the two are equal only while
  // the flat look changes nothing.
  EXPECT_EQ(flat->getDefaultHeight(), flat->FXMenuCommand::getDefaultHeight());
}

TEST_F(StartupTest, AboutShowsTheVersionAndARightDoubleClickAsksForThePicture) {
  MakeDatabase();
  ASSERT_TRUE(Start());
  CAboutDlg about(mgr_->MainFrame());
  const int result = RunModal([&] { return static_cast<int>(about.execute(PLACEMENT_OWNER)); }, [&] {
    auto* version = dynamic_cast<FXLabel*>(FindById(&about, kAboutVersionId));
    // A failed ASSERT in here leaves only these steps, not the whole test.
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(std::string(version->getText().text()), "5.07.16");
    auto* copyright = dynamic_cast<FXLabel*>(FindById(&about, kAboutCopyrightId));
    ASSERT_NE(copyright, nullptr);
    EXPECT_NE(std::string(copyright->getText().text()).find("2012"), std::string::npos);
    (void)Screenshot(&about, "about");
    FXEvent ev{};
    // A single right click has to leave the dialog open. Only the count of 2 closes it, with the
    // result that asks for the picture.
    ev.click_count = 1;
    // As the server's clicks arrive: at the label under the pointer.
    version->handle(app(), FXSEL(SEL_RIGHTBUTTONPRESS, 0), &ev);
    ASSERT_TRUE(about.shown());
    ev.click_count = 2;
    version->handle(app(), FXSEL(SEL_RIGHTBUTTONPRESS, 0), &ev);
  });
  EXPECT_EQ(result, static_cast<int>(CAboutDlg::kShowPicture));
}

TEST_F(StartupTest, ThePictureFillsItsBoxAndOkClosesIt) {
  MakeDatabase();
  ASSERT_TRUE(Start());
  CPictureDlg picture(mgr_->MainFrame());
  const int result = RunModal([&] { return static_cast<int>(picture.execute(PLACEMENT_OWNER)); }, [&] {
    auto shot = Screenshot(&picture, "picture");
    ASSERT_NE(shot, nullptr);
    // Our picture is not the plain face colour anywhere near its centre.
    const FXColor centre = PixelAt(*shot, picture.getWidth() / 2, picture.getHeight() / 3);
    EXPECT_NE(centre, picture.getBackColor());
    Press(&picture, kIdOk);
  });
  EXPECT_EQ(result, 1);
}

TEST_F(StartupTest, TheSplashPaintsItsPictureAndNotice) {
  // The splash window is made without the manager here, so the texts it paints have to be added by
  // hand.
  AddManagerStrings();
  CSplashDlg splash(app());
  splash.create();
  splash.show(PLACEMENT_SCREEN);
  Settle();
  EXPECT_EQ(splash.getWidth(), 400);
  EXPECT_EQ(splash.getHeight(), 190);
  auto shot = Screenshot(&splash, "splash");
  ASSERT_NE(shot, nullptr);
  // The notice's dark grey stands near x 13, a little above the bottom.
  bool grey = false;
  // The letters' exact pixels depend on the font, so a strip is searched, y 160 to 179 and x 13 to
  // 59, and one pixel of the exact grey is enough.
  for (int y = 190 - 30; y < 190 - 10 && !grey; ++y)
    for (int x = 13; x < 60 && !grey; ++x) grey = PixelAt(*shot, x, y) == FXRGB(64, 64, 64);
  EXPECT_TRUE(grey);
}

}  // namespace
}  // namespace zyn::gui::manager

namespace zyn::gui::manager {
namespace {

// The program itself on the test's display: a missing database asks, and
// SIGTERM ends it while the question is up.
TEST_F(StartupTest, TheProgramEndsOnSigtermWhileStartUpAsks) {
  const std::string display = std::getenv("DISPLAY");
  // The values are copied into locals that the lambda captures, and it sets them for the program
  // to be started.
  const std::string env = env_file_;
  const pid_t pid = zyn::test::start_program(std::string(ZYN_BIN_DIR) + "/zynmgr", {"zynmgr"}, [env, display] {
    ::setenv("ZYNENV", env.c_str(), 1);
    ::setenv("DISPLAY", display.c_str(), 1);
  });
  ASSERT_GT(pid, 0);
  // No database was made and no manager runs in this process, so the title is that of the child's
  // question. Waiting for it makes sure that the signal arrives while the question is up, not
  // during loading.
  const bool asked = RunUntil(
      [&] {
        for (const std::string& t : TopLevelTitles(app()))
          if (t == "Zyntra - Administrator") return true;
        return false;
      },
      15000);
  EXPECT_TRUE(asked);
  ::kill(pid, SIGTERM);
  // Exit status 0 means that the program ended in its own orderly way; a process killed by the
  // signal's default action would not give it.
  EXPECT_EQ(zyn::test::wait_child(pid, 10000), 0);
}

}  // namespace
}  // namespace zyn::gui::manager

namespace zyn::gui::manager {
namespace {

TEST_F(StartupTest, F1OpensTheHelpWindowInTheUsersLanguage) {
  MakeDatabase();
  ::setenv("MGRSTANDIN_USER", "AD", 1);
  ASSERT_TRUE(Start());
  // The key goes through the X server and arrives later, so the window is waited for and not
  // expected at once.
  ASSERT_TRUE(XdotoolKeys(mgr_->MainFrame(), "F1"));
  ASSERT_TRUE(RunUntil([&] { return mgr_->Help() != nullptr && mgr_->Help()->shown(); }));
  EXPECT_NE(mgr_->Help()->Text().find("Das Hauptfenster"), std::string::npos) << mgr_->Help()->Text();
  // Again: the same window.
  CHelpWindow* first = mgr_->Help();
  // The command is the same help request without the key. The pointer must not change, which shows
  // that the window is used again.
  ASSERT_TRUE(mgr_->MainFrame()->Commands().Run(kCmdContextHelp));
  EXPECT_EQ(mgr_->Help(), first);
}

TEST_F(StartupTest, CtrlEShowsTheErrorList) {
  MakeDatabase();
  ASSERT_TRUE(Start());
  bool shown = false;
  // The list is modal, so Run returns only after the steps have closed it. They note what they saw
  // in a variable outside, which is checked afterwards.
  RunModal([&] { return mgr_->MainFrame()->Commands().Run(kCmdErrorList) ? 0 : -1; }, [&] {
    FXWindow* modal = app()->getModalWindow();
    shown = modal != nullptr && modal->shown();
    // stopModal ends the window's loop, and hide takes it off the screen; both are needed because
    // no button is pressed.
    if (modal != nullptr) app()->stopModal(modal, 0), modal->hide();
  });
  EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace zyn::gui::manager

namespace zyn::gui::manager {
namespace {

TEST_F(StartupTest, AViewOpenedWhileTheActiveChildIsMaximizedOpensMaximized) {
  MakeDatabase();
  ASSERT_TRUE(Start());
  CMainFrame* frame = mgr_->MainFrame();
  // FALSE maximizes without sending a message, so the new view has to find out from the child's
  // own state.
  frame->ActiveChild()->maximize(FALSE);
  Settle();
  ASSERT_TRUE(frame->Commands().Run(kCmdStatistics));
  Settle();
  CChildFrame* stats = frame->FindView(133, frame->Document());
  ASSERT_NE(stats, nullptr);
  EXPECT_TRUE(stats->isMaximized());
  frame->SaveLayout();
  // The placement keeps the state: 3, maximized.
  const std::string placement = CProfile(app()).GetProfileString(kLayoutSection, "Statistics");
  // The state is the last number of the placement, so the final two characters, a space and a
  // digit, are enough to compare.
  EXPECT_EQ(placement.substr(placement.size() - 2), " 3") << placement;
}

}  // namespace
}  // namespace zyn::gui::manager
