// The database deletion program.
#include "gui/dbdelete/zyndbdnt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "gui/common/errorlist.h"
#include "gui/common/filedlg.h"
#include "gui/common/ids.h"
#include "gui/common/msgbox.h"
#include "gui/common/strings.h"
#include "gui/common/zyndll.h"
#include "gui/shared/zyndb.h"
#include "gui/shared/envfile.h"
#include "gui/shared/zyndbprog.h"

namespace zyn::gui::dbdelete {
namespace {

// Script flags of the command-script dump.
constexpr int kScriptResidentEntries = 1;
constexpr int kScriptUsers = 2;
constexpr int kScriptJobstarts = 4;

// clang-format off
const StringRow kStrings[] = {
  {115, "Error %d occured while deleting database.", "Fehler %d aufgetreten beim löschen der Datenbank."},
  {119, "Error %d occured while deleting database.", "Fehler %d aufgetreten beim Löschen der Datenbank."},
  {122, "Error %d occured while setting the language.", "Fehler %d bei Setzen der Sprache aufgetreten."},
  {124, "File access denied: %s", "Zugriff verweigert: %s"},
  {125, "Error occured opening '%s'", "Fehler beim Öffnen von '%s' aufgetreten"},
  {126, "Close", "Schließen"},
  {131, "Delete zyn Database", "Lösche zyn Datenbank"},
  {132, "Save Entries", "Einträge sichern"},
  {133, "Messages", "Meldungen"},
  {134, "&Delete", "&Löschen"},
  {135, "&Cancel", "&Abbrechen"},
  {136, "&Help", "&Hilfe"},
  {137, "%s already exists.\nDo you want to replace it?", "%s ist bereits vorhanden.\nMöchten Sie sie ersetzen?"},
};
// clang-format on

// After SIGINT or SIGTERM the program shows nothing more.
void Box(const std::string& text) {
  if (!QuitRequested()) (void)MessageBox(text, BoxIcon::kExclamation, BoxButtons::kOk);
}

// The format must take a %s and then a %ld, because text and rc are passed in that order. "%sdone,
// rc=%ld" with "Dumping Stations..." and 0 gives "Dumping Stations...done, rc=0". Longer results
// are cut at 599 bytes.
std::string Printf(const char* format, const std::string& text, long rc) {
  char line[600];
  std::snprintf(line, sizeof line, format, text.c_str(), rc);
  return line;
}

void ShowError(const std::string& prefix, int code) {
  if (!QuitRequested()) (void)ErrorList().ShowError(prefix, code);
}

}  // namespace

void AddZyndbdntStrings() { AddStrings(kStrings); }

std::string JobFileName(const std::string& chosen) {
  const std::size_t slash = chosen.rfind('/');
  const std::size_t dot = chosen.rfind('.');
  // A dot counts as the start of an extension only after the last slash. "/a/x.dbd" becomes
  // "/a/x_job.dbd"; in "/a.d/x" the dot at 2 lies before the slash at 4, so the result is
  // "/a.d/x_job".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return chosen + "_job";
  return chosen.substr(0, dot) + "_job" + chosen.substr(dot);
}

CZyndbdntDlg::CZyndbdntDlg(FXWindow* owner, const std::string& env_file)
    : CDialog(owner, Str(131)), env_file_(env_file) {
  auto* v = new FXVerticalFrame(this, LAYOUT_FILL_X | LAYOUT_FILL_Y);
  auto* save = new FXGroupBox(v, Str(132).c_str(), GROUPBOX_TITLE_LEFT | FRAME_GROOVE | LAYOUT_FILL_X);
  AddCheckBox(save, kIdStations, "&Stations");
  AddCheckBox(save, kIdUser, "&User");
  AddCheckBox(save, kIdJobstart, "&Jobstart");
  AddCheckBox(save, kIdParameter, "&Parameter");
  auto* messages = new FXGroupBox(v, Str(133).c_str(),
                                  GROUPBOX_TITLE_LEFT | FRAME_GROOVE | LAYOUT_FILL_X | LAYOUT_FILL_Y);
  list_ = new FXList(messages, this, kIdMessages, LIST_BROWSESELECT | LAYOUT_FILL_X | LAYOUT_FIX_HEIGHT | LAYOUT_FIX_WIDTH,
                     0, 0, 560, 220);
  list_->disable();
  auto* row = new FXHorizontalFrame(v, LAYOUT_FILL_X | PACK_UNIFORM_WIDTH);
  AddButton(row, kIdOk, Str(134));
  AddButton(row, kIdCancel, Str(135));
  AddButton(row, kIdHelp, Str(136));
  // "&Delete" never ends the dialog: the list shows what happened.
  AddValidation([this](CDialog&) {
    OnDelete();
    return false;
  });
}

void CZyndbdntDlg::OnCommand(int id) {
  if (id != kIdHelp) return;
  // The help window is made on the first request and kept for later ones.
  if (help_ == nullptr) {
    help_ = std::make_unique<CHelpWindow>(this, DefaultHelpRoot(), "zyndbdnt");
    help_->create();
  }
  (void)help_->ShowContext(kIdDeleteDialog);
  help_->show(PLACEMENT_OWNER);
}

void CZyndbdntDlg::Add(const std::string& text) {
  const FXint at = list_->appendItem(text.c_str());
  list_->makeItemVisible(at);
  // OnDelete does its work inside one button handler, so the new line is painted now instead of
  // when the event loop next runs.
  getApp()->repaint();
}

int CZyndbdntDlg::MakeEmpty(const std::string& path) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno;
  // The mode given to open applies only to a file it creates; fchmod also restricts one that
  // already existed. errno is taken before close can change it.
  const int rc = ::fchmod(fd, 0600) == 0 ? 0 : errno;
  (void)::close(fd);
  return rc;
}

void CZyndbdntDlg::OnDelete() {
  if (QuitRequested()) return;
  FXWindow* del = Control(kIdOk);
  FXWindow* cancel = Control(kIdCancel);
  FXWindow* help = Control(kIdHelp);
  // Reading the deletion's output can dispatch pending events, so the buttons are disabled to keep
  // a click from starting a second run or closing the dialog meanwhile.
  del->disable();
  cancel->disable();
  help->disable();
  const bool stations = GetValue(kIdStations) == "1", user = GetValue(kIdUser) == "1",
             jobstart = GetValue(kIdJobstart) == "1", parameter = GetValue(kIdParameter) == "1";
  bool deleted = false;
  if (stations || user || jobstart || parameter) {
    FileDialogSpec spec;
    spec.title = "Select Dump-File";
    spec.default_name = "*.dbd";
    spec.default_extension = "dbd";
    spec.patterns = "*.dbd";
    spec.directory = CEnvFile(env_file_).GetArcDir();
    spec.save = true;
    std::string file = RunFileDialog(this, spec);
    struct stat st {};
    // lstat looks at the name itself, so even a symbolic link with a missing target counts as
    // existing and brings up the question.
    if (!file.empty() && !QuitRequested() && ::lstat(file.c_str(), &st) == 0 &&
        MessageBox(StrF(137, file.c_str()), BoxIcon::kExclamation, BoxButtons::kYesNo) != kAnswerYes) {
      file.clear();  // not to be replaced: as a cancelled choice
    }
    if (file.empty() || QuitRequested()) {
      Add("Canceled");
    } else if (const int err = MakeEmpty(file); err != 0) {
      // No dump has run yet and deleted is still false, so the database is kept.
      Box(err == EACCES || err == EPERM ? StrF(124, file.c_str()) : StrF(125, file.c_str()));
    } else {
      CzynDB db;
      long rc = 0;
      int flags = 0;
      // The line appears before the blocking dump and is then overwritten with its result. rc is
      // shared by the steps below: once it is nonzero, the remaining dumps and the deletion are
      // skipped.
      const auto dump = [&](const char* text, int (CzynDB::*fn)(const std::string&)) {
        const FXint at = list_->appendItem(text);
        getApp()->repaint();
        rc = (db.*fn)(file);
        list_->setItemText(at, Printf("%sdone, rc=%ld", text, rc).c_str());
      };
      if (stations && rc == 0) dump("Dumping Stations...", &CzynDB::DumpStations);
      if (parameter && rc == 0) dump("Dumping Parameter...", &CzynDB::DumpParameter);
      if (user && rc == 0) {
        Add("Dumping User...");
        // Users and job starts are only gathered as flags and written together by one DumpRU call;
        // with both boxes checked, flags is 2 | 1 | 4 = 7.
        flags |= kScriptUsers;
      }
      if (jobstart && rc == 0) {
        Add("Dumping Resident Receive Entries (RE's)...");
        Add("Dumping Jobstart Entries (JS's)...");
        flags |= kScriptResidentEntries | kScriptJobstarts;
      }
      if (flags != 0 && rc == 0) {
        const std::string job = JobFileName(file);
        (void)::unlink(job.c_str());
        // Unlinking first lets a symbolic link under this name be removed rather than refused by
        // MakeEmpty. If MakeEmpty still fails, DumpRU is not called and rc becomes kGuiInternal,
        // which blocks the deletion.
        rc = MakeEmpty(job) != 0 ? kGuiInternal : db.DumpRU(nullptr, job.c_str(), flags);
        Add(Printf("%sDumping Jobstart Entries an Users done. (rc=%ld)", "", rc));
      }
      if (rc != 0) {
        Add("Dump failed");
      } else {
        deleted = Delete();
      }
    }
  } else {
    // With no box checked there is nothing to save, so no file is asked for.
    deleted = Delete();
  }
  // A cancelled choice, a failed save and a failed deletion all arrive here and allow another try;
  // after a success the delete button stays disabled.
  if (!deleted) {
    Add("Don't delete database");
    del->enable();
  }
  // From the first attempt on, whatever its outcome, the cancel button reads "Close".
  static_cast<FXButton*>(cancel)->setText(Str(126).c_str());
  cancel->enable();
  help->enable();
}

bool CZyndbdntDlg::Delete() {
  CzynDB db;
  (void)db.SetEnvFile(env_file_);
  // A nonzero value here means the deletion did not start, so there is no output to read; the
  // outcome of a started one comes from GetResult after its output has been read to the end.
  const int start = db.Create_DeleteDB();
  if (start != 0) {
    ShowError(StrF(115, start), start);
    return false;
  }
  (void)ReadToEnd(db, [this](const std::string& text) { Add(text); }, [this] { getApp()->runWhileEvents(); });
  const int result = db.GetResult();
  if (result != 0) {
    ShowError(StrF(119, result), result);
    return false;
  }
  return true;
}

int RunZyndbdnt(FXApp& app) {
  AddZyndbdntStrings();
  const CEnvFile env;
  const std::string env_file = env.GetFileName();
  const std::string name = env.GetLanguage();
  // The error list is replaced before its language is set, since the assignment would overwrite a
  // language set earlier.
  ErrorList() = CErrorList(CErrorList::Table::kDatabasePrograms);
  ErrorList().SetLanguage(name);
  // Any name other than "Deutsch" selects English. The language and the strings must be in place
  // before the dialog is built, because its constructor reads its captions through Str.
  SetLanguage(name == "Deutsch" ? Language::kGerman : Language::kEnglish);
  // A Czyndll resolves the table in force when it is constructed, so the choice is made before the
  // dialog can start any database work.
  Czyndll::SetProgramTable(CalTable::kDatabasePrograms);
  auto* main = new FXMainWindow(&app, "zyndbdnt", nullptr, nullptr, DECOR_NONE, 0, 0, 1, 1);
  main->create();
  if (!QuitRequested()) {
    // The inner scope destroys the dialog before the main window that owns it is deleted.
    CZyndbdntDlg dlg(main, env_file);
    dlg.create();
    (void)dlg.Execute();
  }
  delete main;
  // The exit code is 0 even when the user cancelled or the deletion failed; failures are reported
  // only on screen.
  return 0;
}

}  // namespace zyn::gui::dbdelete
