/*
 * Starts the manager program and answers its general commands. InitInstance runs the steps in a
 * fixed order: environment file, database, call interface, user and language, then document, main
 * frame, views and commands, and last the watcher of the monitor's state. A step that cannot go on
 * leaves through End, which takes the windows down and makes the start fail. The command handlers
 * are lambdas that hold this or the document and look up the active child window when they run, so
 * they follow the user's choice of window.
 */
#include "gui/manager/app.h"

#include <pwd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <clocale>
#include <cstdlib>
#include <filesystem>

#include "core/tables/pt.h"
#include "gui/common/errorlist.h"
#include "gui/common/errorlistdlg.h"
#include "gui/common/help.h"
#include "gui/common/ids.h"
#include "gui/common/msgbox.h"
#include "gui/common/spawn.h"
#include "gui/common/strings.h"
#include "gui/manager/consoleview.h"
#include "gui/manager/apview.h"
#include "gui/manager/recordview.h"
#include "gui/manager/mgrstrings.h"
#include "gui/manager/opercmddlg.h"
#include "gui/manager/options.h"
#include "gui/manager/parmdlg.h"
#include "gui/manager/statisticsview.h"
#include "gui/manager/jobstartview.h"
#include "gui/manager/resentryview.h"
#include "gui/manager/stationview.h"
#include "gui/manager/userview.h"
#include "gui/shared/envfile.h"
#include "gui/shared/envfiledlg.h"

namespace zyn::gui::manager {
namespace {

// Blocks the calling thread without running the event loop. A signal may end the sleep early,
// which just shortens the pause.
void Pause100ms() {
  const timespec ts{0, 100 * 1000 * 1000};
  nanosleep(&ts, nullptr);
}

// Compares addresses and never looks into window, so a pointer to a window already destroyed may
// be passed. Top-level windows are children of the root in FOX, owned ones too, so the walk need
// not go deeper.
bool IsWindowOf(FXApp* app, FXWindow* window) {
  for (FXWindow* w = app->getRootWindow()->getFirst(); w != nullptr; w = w->getNext())
    if (w == window) return true;
  return false;
}

}  // namespace

// A missing key and a key set to nothing both give the empty string; callers cannot tell them
// apart.
std::string Environment::Get(const std::string& key) const {
  const auto it = values.find(key);
  return it == values.end() ? std::string() : it->second;
}

Environment ReadEnvironment() {
  // The environment file as the graphical programs read it (gui/shared);
  // keys upper-cased for the lookups here.
  Environment env;
  // A ZYNENV that is set but empty counts as unset.
  const char* named = std::getenv("ZYNENV");
  const std::string name = named != nullptr && *named != '\0' ? named : "zynenv.dat";
  std::error_code ec;
  // Made absolute so that the path still fits after a change of the working directory. It is set
  // before the read, so it is there even when the file cannot be read; with ec the call does not
  // throw.
  env.path = std::filesystem::absolute(name, ec).string();
  CEnvFile file(name.c_str());
  if (file.Read() != 1) return env;
  std::string key, value;
  for (int rc = file.GetFirstEntry(&key, &value); rc == 0; rc = file.GetNextEntry(&key, &value)) {
    // The cast comes first because toupper is undefined for negative char values other than EOF.
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Keys are compared after upper-casing: "db=/a" followed by "DB=/b" leaves DB as "/a".
    if (env.values.count(key) == 0) env.values[key] = value;  // the first setting of a key holds
  }
  env.read = true;
  return env;
}

std::string CurrentLogin() {
  // The effective user counts, not the one who logged in. Without a password entry the name stays
  // empty.
  const passwd* pw = getpwuid(geteuid());
  std::string name = pw != nullptr && pw->pw_name != nullptr ? pw->pw_name : "";
  // A name of 25 characters keeps its first 20; this shortened, lower-case form is the key of the
  // user lookup.
  if (name.size() > 20) name.resize(20);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

namespace {

// A label of the About box that passes right presses on to the box.
class CAboutLabel : public FXLabel {
  FXDECLARE(CAboutLabel)
 protected:
  CAboutLabel() = default;
 public:
  CAboutLabel(FXComposite* p, const std::string& text, FXObject* tgt, FXSelector sel)
      : FXLabel(p, text.c_str(), nullptr, LABEL_NORMAL | LAYOUT_FILL_X) {
    // FXLabel takes no target in its constructor, so both are set afterwards; onRight reads them.
    setTarget(tgt);
    setSelector(sel);
  }
  long onRight(FXObject*, FXSelector, void* ptr) {
    // Sends the press on under the label's own id instead of 0. The return value 1 tells FOX the
    // press is dealt with; 0 lets it look further.
    return target != nullptr && target->tryHandle(this, FXSEL(SEL_RIGHTBUTTONPRESS, message), ptr) ? 1 : 0;
  }
};
FXDEFMAP(CAboutLabel) kAboutLabelMap[] = {FXMAPFUNC(SEL_RIGHTBUTTONPRESS, 0, CAboutLabel::onRight)};
FXIMPLEMENT(CAboutLabel, FXLabel, kAboutLabelMap, ARRAYNUMBER(kAboutLabelMap))

}  // namespace

// The range spans all ids because presses arrive with 0 from the box itself and with differing ids
// from the labels.
FXDEFMAP(CAboutDlg) kAboutMap[] = {FXMAPFUNCS(SEL_RIGHTBUTTONPRESS, 0, 65535, CAboutDlg::onRight)};
FXIMPLEMENT(CAboutDlg, FXDialogBox, kAboutMap, ARRAYNUMBER(kAboutMap))

CAboutDlg::CAboutDlg(FXWindow* owner) : FXDialogBox(owner, PromptTip(kCmdAbout).c_str()) {
  // The labels lie directly in the box, so a right click anywhere reaches it.
  new CAboutLabel(this, Str(kStrAppTitle), this, ID_RIGHT);
  new CAboutLabel(this, kVersionText, this, kAboutVersionId);
  new CAboutLabel(this, StrF(kStrAboutCopyright, kCopyrightYear), this, kAboutCopyrightId);
  new FXButton(this, Str(kStrOk).c_str(), nullptr, this, FXDialogBox::ID_ACCEPT,
               BUTTON_DEFAULT | BUTTON_INITIAL | FRAME_RAISED | FRAME_THICK | LAYOUT_CENTER_X, 0, 0, 0, 0, 20, 20);
}

long CAboutDlg::onRight(FXObject*, FXSelector, void* ptr) {
  const auto* ev = static_cast<const FXEvent*>(ptr);
  // The second press of a double click closes the box with kShowPicture, the value execute then
  // returns to OnAppAbout. Single presses are swallowed.
  if (ev != nullptr && ev->click_count >= 2) {
    getApp()->stopModal(this, kShowPicture);
    hide();
  }
  return 1;
}

// The help window goes first because the frame is its owner. FOX may have destroyed either window
// already, when the user closed it, so each is looked up among the live windows before the delete.
CQuillonApp::~CQuillonApp() {
  if (help_ != nullptr && IsWindowOf(app_, help_)) delete help_;
  help_ = nullptr;
  if (frame_ != nullptr && IsWindowOf(app_, frame_)) delete frame_;
  frame_ = nullptr;
  splash_.reset();
}

// The result is false in every case, so InitInstance can clean up and report failure with one
// "return End()".
bool CQuillonApp::End() {
  splash_.reset();
  if (help_ != nullptr && IsWindowOf(app_, help_)) delete help_;
  help_ = nullptr;
  if (frame_ != nullptr && IsWindowOf(app_, frame_)) delete frame_;
  frame_ = nullptr;
  return false;
}

bool CQuillonApp::DatabaseExists() const {
  const std::string db = env_.Get("DB");
  // Without this test an empty DB would make the path "/SYSCATLG.DB" and look in the root
  // directory.
  if (db.empty()) return false;
  struct stat st{};
  // With DB=/data/db the file looked for is /data/db/SYSCATLG.DB; a directory of that name does
  // not count.
  return ::stat((db + "/SYSCATLG.DB").c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void CQuillonApp::RunInitProgram() {
  // A path set in init_program_ takes precedence over the program lying beside this one.
  const std::string path = init_program_.empty() ? ProgramBeside("zyninint") : init_program_;
  int error = 0;
  const pid_t pid = StartProgram(path, {}, &error);
  if (pid < 0) {
    MessageBox(StrF(kStrExecFailed, path.c_str(), static_cast<unsigned long>(error)), BoxIcon::kExclamation,
               BoxButtons::kOk);
    return;
  }
  // The wait keeps the loop, and with it the splash, painting.
  if (WaitProgram(app_, pid) == -1)
    MessageBox(StrF(kStrFatal, 666, static_cast<unsigned long>(errno)), BoxIcon::kExclamation, BoxButtons::kOk);
}

void CQuillonApp::LoadCurrentUser() {
  // Reset first, so a failed read leaves privilege and language empty. The caller then takes
  // German and refuses the user as not authorized.
  user_ = CurrentUser{};
  user_.uid = CurrentLogin();
  ZynCalUserEntry entry{};
  const int rc = ZYN_CAL_CALL(*binding_, m_pzynGetUser, "CUser::GetUserDB", user_.uid.c_str(), &entry);
  if (rc != 0) {
    MessageBox(StrF(kStrUserRead, rc), BoxIcon::kExclamation, BoxButtons::kOk);
    return;
  }
  user_.privilege = entry.PRIVUSR;
  user_.language = entry.LANGUAGE;
}

// The whole text must be "A" or "O"; an empty privilege, as after a failed read, is refused.
bool CQuillonApp::IsUserAuthorized() const { return user_.privilege == "A" || user_.privilege == "O"; }

bool CQuillonApp::InitInstance(const std::vector<std::string>& args) {
  AddManagerStrings();
  // The flag belongs to the class, not to a document, so it is cleared before a new start.
  COperatorConsoleDoc::ShutdownFlag().store(false);
  // Messages before the user's language is known are English.
  SetLanguage(Language::kEnglish);
  splash_ = std::make_unique<CSplashDlg>(app_);
  splash_->create();
  splash_->show(PLACEMENT_SCREEN);
  // The application's event loop is not running yet, so the splash has to be painted by hand.
  splash_->Repaint();

  env_ = ReadEnvironment();
  // An unreadable file is reported but does not end the start. DB is then empty, so the question
  // about the missing database follows.
  if (!env_.read) MessageBox(Str(kStrEnvRead), BoxIcon::kExclamation, BoxButtons::kOk);
  std::setlocale(LC_ALL, "");

  if (!DatabaseExists()) {
    if (MessageBox(Str(kStrMissingDb), BoxIcon::kQuestion, BoxButtons::kYesNo) != kAnswerYes) return End();
    RunInitProgram();
    // RunInitProgram returns nothing, so this second look decides whether it worked. The
    // environment is not read again: the catalog must appear in the DB directory known before.
    if (!DatabaseExists()) return End();
    database_created_ = true;
  }

  binding_ = std::make_unique<Czyndll>();
  // Both the library handle and its init function are needed; the message shows 101 for either one
  // missing.
  if (binding_->m_hzyncal == nullptr || binding_->m_pzyncalInit == nullptr) {
    MessageBox(StrF(kStrCalInit, 101), BoxIcon::kError, BoxButtons::kOk);
    return End();
  }
  // Must return 0 before the first ZYN_CAL_CALL below, whether for the parameter or for the user.
  const int init = binding_->m_pzyncalInit();
  if (init != 0) {
    ErrorList().AddError("CQuillonApp::InitInstance", "m_pzyncalInit", init);
    MessageBox(StrF(kStrCalInit, init), BoxIcon::kError, BoxButtons::kOk);
    return End();
  }

  if (database_created_) {
    // A new database receives over TCP/IP from the start.
    PTelem parm{};
    // Written only for a database created in this start, so an existing setting is left alone. A
    // failed write does not stop the start.
    std::snprintf(parm.NAME, sizeof parm.NAME, "%s", "TCPIPRCV");
    if (CopyPrintableString(parm.VAL, "1", static_cast<int>(sizeof parm.VAL)) == 0)
      (void)ZYN_CAL_CALL(*binding_, m_pzynWriteParm, "CParms::WriteParmIntoDB", "TCPIPRCV", &parm);
  }

  // Needs the initialized binding, and has to precede the choice of language and the privilege
  // check, which both read user_.
  LoadCurrentUser();

  // "E" is English; "D" and everything else German.
  if (user_.language == "E") {
    std::setlocale(LC_ALL, "");
    ErrorList().SetLanguage("English");
    SetLanguage(Language::kEnglish);
  } else {
    ErrorList().SetLanguage("Deutsch");
    SetLanguage(Language::kGerman);
  }

  // Checked after the language is set, so the refusal appears in the user's language.
  if (!IsUserAuthorized()) {
    MessageBox(StrF(kStrNotAuthorized, CurrentLogin().c_str()), BoxIcon::kExclamation, BoxButtons::kOk);
    return End();
  }

  // The document is made first because the frame keeps a pointer to it. The destructor deletes the
  // frame in its body, before the members are destroyed.
  document_ = std::make_unique<COperatorConsoleDoc>(env_.Get("DB"));
  frame_ = new CMainFrame(app_, document_.get());
  COperatorConsoleDoc* doc = document_.get();
  // The monitor log and the statistics: their views, the search, printing
  // and preview of the active one, and the help of a log line's keyword
  // (an unknown keyword shows the index).
  const auto run_command = [this](int id) { (void)frame_->Commands().Run(id); };
  frame_->AddViewTemplate(
      129,
      [this, run_command] {
        auto view = std::make_unique<CConsoleView>();
        view->SetCommandRunner(run_command);
        // OnHelp(0) has to come first: it creates the help window if there is none, and help_ is
        // used right after it.
        view->SetHelpHandler([this](const std::string& keyword) {
          OnHelp(0);
          if (!help_->ShowKeyword(keyword)) help_->ShowContext(0);
        });
        return view;
      },
      [doc] { doc->ReadNewLogLines(); });
  frame_->AddViewTemplate(
      133,
      [run_command] {
        auto view = std::make_unique<CStatisticsView>();
        view->SetCommandRunner(run_command);
        return view;
      },
      [doc] { doc->ReadStatistics(); });
  // Null without a child window or when its view is not a text log; the dynamic_cast in
  // active_console passes that null on.
  const auto active_text_view = [this]() -> CTextLogView* {
    CChildFrame* child = frame_->ActiveChild();
    return child != nullptr ? dynamic_cast<CTextLogView*>(child->View()) : nullptr;
  };
  const auto active_console = [active_text_view] { return dynamic_cast<CConsoleView*>(active_text_view()); };
  frame_->Commands().OnCommand(kCmdSearch, [active_text_view] {
    if (CTextLogView* view = active_text_view()) view->OpenSearch();
  });
  frame_->Commands().OnUpdate(kCmdSearch, [active_text_view] { return active_text_view() != nullptr; });
  // Print and Preview need a console view, while Search takes any text log view.
  frame_->Commands().OnCommand(kCmdPrint, [active_console] {
    if (CConsoleView* view = active_console()) view->Print();
  });
  frame_->Commands().OnUpdate(kCmdPrint, [active_console] { return active_console() != nullptr; });
  frame_->Commands().OnCommand(kCmdPreview, [active_console] {
    if (CConsoleView* view = active_console()) view->Preview();
  });
  frame_->Commands().OnUpdate(kCmdPreview, [active_console] {
    CConsoleView* view = active_console();
    return view != nullptr && view->CanPreview();
  });
  CCommandTarget& cmds = frame_->Commands();
  cmds.OnCommand(kCmdAbout, [this] { OnAppAbout(); });
  cmds.OnCommand(kCmdErrorList, [this] { OnShowErrorList(); });
  cmds.OnCommand(kCmdHelp, [this] { OnHelp(0); });
  cmds.OnCommand(kCmdHelpContents, [this] { OnHelp(0); });
  // The template id serves as the help context, 129 for the monitor log for example; OnHelp
  // replaces one without a page by page 0.
  cmds.OnCommand(kCmdContextHelp, [this] {
    CChildFrame* child = frame_->ActiveChild();
    OnHelp(child != nullptr ? child->TemplateId() : 0);
  });
  // The log and the statistics are read anew before the views are updated; for other templates
  // this handler just updates the views.
  cmds.OnCommand(kCmdUpdate, [this] {
    CChildFrame* child = frame_->ActiveChild();
    if (child == nullptr) return;
    if (child->TemplateId() == 129) document_->RefreshLog();
    if (child->TemplateId() == 133) document_->ReloadStatistics();
    document_->UpdateAllViews(nullptr);
  });
  // The monitor's state and its commands: one control for the watcher's
  // thread, one for the commands.
  const std::string zynmon = ProgramBeside("zynmon");
  doc->SetMonitorControl(zyn::service::MakeMonitorControl(env_.path, env_.Get("DB"), zynmon));
  cmds.OnCommand(kCmdMonitorStart, [doc] { doc->OnMonitorStart(); });
  cmds.OnCommand(kCmdMonitorStop, [doc] { doc->OnMonitorStop(); });
  cmds.OnUpdate(kCmdMonitorStart, [] { return COperatorConsoleDoc::CanStartMonitor(); });
  cmds.OnUpdate(kCmdMonitorStop, [] { return COperatorConsoleDoc::CanStopMonitor(); });
  cmds.OnCommand(kCmdOperatorCommand, [this, doc] {
    // The history is handed to the dialog, and the command is entered only when Run returns
    // nonzero.
    COperCmdDlg dialog(frame_, doc->CommandHistory());
    if (dialog.Run() != 0) (void)doc->EnterOperatorCommand(dialog.Command());
  });
  {
    COperatorConsoleDoc::TransferPlaces places;
    places.owner = frame_;
    places.env_file = env_.path;
    places.arcdir = env_.Get("ARCDIR");
    // PGM wins; SYSTEM is used when PGM is missing or empty.
    places.program_dir = env_.Get("PGM").empty() ? env_.Get("SYSTEM") : env_.Get("PGM");
    doc->SetTransferPlaces(std::move(places));
  }
  cmds.OnCommand(kCmdExportDb, [doc] { doc->OnDatabaseExport(); });
  cmds.OnCommand(kCmdImportDb, [doc] { doc->OnDatabaseImport(); });
  cmds.OnCommand(kCmdExportJsUser, [doc] { doc->OnExportJobStartsAndUsers(); });
  cmds.OnCommand(kCmdImportJsUser, [doc] { doc->OnImportJobStartsAndUsers(); });
  cmds.OnCommand(kCmdExportStations, [doc] { doc->ExportStationTable(); });
  cmds.OnCommand(kCmdImportStations, [this, doc] {
    doc->ImportStationTable();
    // The station table shows the stations anew.
    if (auto* view = dynamic_cast<CStationTableView*>(ActiveRecordView(frame_))) (void)view->Command(kCmdUpdate);
  });
  cmds.OnCommand(kCmdEnvironment, [this] {
    // Works on a fresh copy of the file, not on env_, so an edit does not alter the values this
    // function has already handed out.
    CEnvFile env(env_.path.c_str());
    (void)env.Read();  // a missing file starts empty; the dialog writes it on OK
    CEnvironmentDlg dialog(frame_, &env);
    (void)dialog.Execute();
  });
  cmds.OnCommand(kCmdOptions, [this, doc] {
    CQuillonOptionsSheet sheet(frame_, doc);
    sheet.SetHelpHandler([this](int context) { OnHelp(context); });
    (void)sheet.Run();
  });
  cmds.OnCommand(kCmdParameter, [this] {
    CParameterDlg dialog(frame_);
    dialog.SetHelpHandler([this] { OnHelp(kHelpDialogBase + kStrParmCaption); });
    (void)dialog.Run();
  });
  // The record views: users, resident receive entries, job starts after a
  // send attempt; the Edit menu's commands and Update reach the active one.
  const auto help = [this](int context) { OnHelp(context); };
  frame_->AddViewTemplate(
      kUserTemplate, [] { return std::make_unique<CUserView>(); }, [doc] { doc->ReloadUsers(); });
  frame_->AddViewTemplate(
      kResEntryTemplate,
      [help] {
        auto view = std::make_unique<CResidentReceiveEntryView>();
        view->SetHelpHandler(help);
        return view;
      },
      [doc] { doc->ReloadResEntries(); });
  frame_->AddViewTemplate(
      kJobStartTemplate,
      [help] {
        auto view = std::make_unique<CJobStartAfterSendRequestView>();
        view->SetHelpHandler(help);
        return view;
      },
      [doc] { doc->ReloadJobStarts(); });
  frame_->AddViewTemplate(
      kStationTemplate, [] { return std::make_unique<CStationTableView>(); }, [doc] { doc->ReloadStations(); });
  // The lambda repeats the steps of the kCmdUpdate handler above; a change to one belongs in the
  // other as well.
  InstallRecordViewCommands(frame_, [this] {
    CChildFrame* child = frame_->ActiveChild();
    if (child == nullptr) return;
    if (child->TemplateId() == 129) document_->RefreshLog();
    if (child->TemplateId() == 133) document_->ReloadStatistics();
    document_->UpdateAllViews(nullptr);
  });
  // The Active Panel: its template, and Filter and Progress bar for its
  // window; Filter reaches the active record view otherwise.
  InstallActivePanel(
      frame_, user_.uid,
      [this] {
        if (CRecordViewBase* view = ActiveRecordView(frame_)) (void)view->Command(kCmdFilter);
      },
      [this] {
        const CRecordViewBase* view = ActiveRecordView(frame_);
        return view != nullptr && view->Enabled(kCmdFilter);
      });
  // Comes after the templates and commands are installed and before any view is opened.
  frame_->create();
  post_ = std::make_unique<CPostQueue>(app_);
  FXApp* app = app_;
  CPostQueue* post = post_.get();
  // The callback comes from the watcher's thread, and FOX windows belong to the interface thread,
  // so it only posts the refresh. The queue is made first because the callback holds a bare
  // pointer to it.
  watcher_ = std::make_unique<MonitorStateWatcher>(
      zyn::service::MakeMonitorControl(env_.path, env_.Get("DB"), zynmon),
      [post, app] { post->PostCall([app] { app->refresh(); }); });
  // The one document with its Monitor Log view.
  frame_->ShowView(129);

  // Keeps the splash up for splash_rounds_ times 100 ms, painting it each round; 20 rounds would
  // take about two seconds.
  for (int i = 0; i < splash_rounds_; ++i) {
    Pause100ms();
    splash_->Repaint();
  }
  splash_.reset();

  // Looks at the first argument alone and at its first two characters: "-i", "-I" and "-iconic"
  // match, but "-x" followed by "-i" does not.
  const bool minimized = !args.empty() && args[0].size() >= 2 && args[0][0] == '-' &&
                         (args[0][1] == 'i' || args[0][1] == 'I');
  started_minimized_ = minimized;
  if (minimized) {
    frame_->show(PLACEMENT_SCREEN);
    frame_->minimize();
  } else {
    // The layout is restored before the window is shown, so it appears in its place at once. The
    // minimized start skips this.
    frame_->RestoreLayout();
    frame_->show(PLACEMENT_DEFAULT);
  }
  app_->repaint();
  return true;
}

void CQuillonApp::OnAppAbout() {
  // Declared outside the block so that the About box is destroyed before the picture dialog opens
  // over the frame.
  FXuint answer = 0;
  {
    CAboutDlg about(frame_);
    answer = about.execute(PLACEMENT_OWNER);
  }
  if (answer == CAboutDlg::kShowPicture) {
    CPictureDlg picture(frame_);
    picture.execute(PLACEMENT_OWNER);
  }
}

void CQuillonApp::OnShowErrorList() {
  CErrorListDlg dialog(frame_);
  dialog.Execute();
}

void CQuillonApp::OnHelp(int context) {
  // The window is made at the first request and used again for later ones, with the frame as
  // owner.
  if (help_ == nullptr) {
    help_ = new CHelpWindow(frame_, DefaultHelpRoot(), "zynmgr");
    help_->create();
  }
  // A window without a page of its own shows the program's page.
  if (!help_->ShowContext(context)) help_->ShowContext(0);
  help_->show(PLACEMENT_OWNER);
}

}  // namespace zyn::gui::manager
