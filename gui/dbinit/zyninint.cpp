// The database initialisation program.
#include "gui/dbinit/zyninint.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "gui/common/errorlist.h"
#include "gui/common/ids.h"
#include "gui/common/msgbox.h"
#include "gui/common/strings.h"
#include "gui/common/zyndll.h"
#include "gui/shared/zyndb.h"
#include "gui/shared/envfile.h"
#include "gui/shared/zyndbprog.h"
#include "platform/registry/registry.h"

namespace zyn::gui::dbinit {
namespace {

namespace reg = zyn::registry;

const std::string kParameters = std::string(kRegKey) + "\\parameters";
const std::string kStates = std::string(kRegKey) + "\\states";

// clang-format off
const StringRow kStrings[] = {
  {113, "Error %d occured while initiailizing database.", "Fehler %d während der Initialisierung der Datenbank aufgetreten."},
  {114, "Error occured while listing of database message.", "Fehler bei Ausgabe der Datenbank Nachricht aufgetreten."},
  {118, "Error %d occured while initializing database.", "Fehler %d während der Initialisierung der Datenbank aufgetreten."},
  {120, "Error %d occured while trying to set the language.", "Fehler %d bei Setzen der Sprache aufgetreten."},
  {121, "Error occured while reading the registry entries.", "Fehler beim Lesen der Einträge aus der Registry aufgetreten."},
  {122, "Error occured while replacing the local station table entry.", "Fehler beim Ersatzen des lokalen Stationstabelleneintrags aufgetreten."},
  {123, "Error occured while updating a registry entry.", "Fehler beim Setzen eines Registry Eintrages aufgetreten."},
  {124, "The station ID includes blanks, that is not allowed. The database is created with local station ID '%s'.", "Die Stations ID enthält Leerzeichen. Die Datenbank wird mit der lokalen Stations ID '%s' initialisiert."},
  {126, "Close", "Schließen"},
  {127, "Initialize zyn Database", nullptr},
  {128, "local Stations-ID ", nullptr},
  {129, "&Help", "&Hilfe"},
};
// clang-format on

// After SIGINT or SIGTERM the program shows nothing more.
void Box(const std::string& text) {
  if (!QuitRequested()) (void)MessageBox(text, BoxIcon::kExclamation, BoxButtons::kOk);
}

// The static inside the function is built at the first call, and the returned reference lets
// SetProgressObserver store into the same object that WaitForClose and onObserve read. It starts
// empty, which means no observer.
std::function<void(CProgressDlg&)>& Observer() {
  static std::function<void(CProgressDlg&)> o;
  return o;
}

std::string Trim(const std::string& s) {
  const std::size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Replaces the first occurrence of pattern in line by replacement.
bool ReplaceFirst(std::string& line, const std::string& pattern, const std::string& replacement) {
  const std::size_t at = line.find(pattern);
  if (at == std::string::npos) return false;
  line.replace(at, pattern.size(), replacement);
  return true;
}

// An empty file counts as read: copying nothing sets the fail state of s, not of in, and out
// becomes empty. When the file does not open, out keeps its old content.
bool ReadWhole(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return !in.bad();
}

void ShowError(const std::string& prefix, int code) {
  if (!QuitRequested()) (void)ErrorList().ShowError(prefix, code);
}

}  // namespace

void AddZyninintStrings() { AddStrings(kStrings); }

// ---- registry ---------------------------------------------------------------

int CZyninintApp::ReadRegKeyValues() {
  if (!reg::key_exists(reg::Hive::kMachine, kParameters)) {
    Box("CZyninintApp::ReadRegKeyValues:" + kParameters);
    return 0;
  }
  // The values go into locals first, so the fields change only when all three were read and passed
  // their limits; after a 0 they hold what they held before.
  std::string sid, p;
  if (reg::get_string(reg::Hive::kMachine, kParameters, "LocSID", sid) != reg::kRegOk || sid.size() > 16) return 0;
  if (reg::get_string(reg::Hive::kMachine, kParameters, "path", p) != reg::kRegOk || p.size() >= 260) return 0;
  if (!reg::key_exists(reg::Hive::kMachine, kStates)) {
    Box("CZyninintApp::ReadRegKeyValues:" + kStates);
    return 0;
  }
  std::int64_t flag = 0;
  // The value is read as 64 bits; one outside the 32-bit range is refused instead of being cut by
  // the cast to long, which may be narrower.
  if (reg::get_int(reg::Hive::kMachine, kStates, "rdstatfirstinitreq", flag) != reg::kRegOk ||
      flag < INT32_MIN || flag > INT32_MAX) {
    return 0;
  }
  local_sid = sid;
  path = p;
  first_request = static_cast<long>(flag);
  return 1;
}

int CZyninintApp::SetLSID(const std::string& id) {
  if (id == local_sid) return 1;
  local_sid = id;
  if (!reg::key_exists(reg::Hive::kMachine, kParameters)) {
    Box("CZyninintApp::SetLSID:" + kParameters);
    return 0;
  }
  return reg::set_string(reg::Hive::kMachine, kParameters, "LocSID", id) == reg::kRegOk ? 1 : 0;
}

int CZyninintApp::SetFirstRequest(long flag) {
  if (flag == first_request) return 1;
  first_request = flag;
  if (!reg::key_exists(reg::Hive::kMachine, kStates)) {
    Box("CZyninintApp::SetFirstRequest:" + kStates);
    return 0;
  }
  return reg::set_int(reg::Hive::kMachine, kStates, "rdstatfirstinitreq", flag) == reg::kRegOk ? 1 : 0;
}

// ---- station definition file ---------------------------------------------

int ReplaceLocalSID(const std::string& init_dir, const std::string& old_id, const std::string& new_id) {
  const std::string file = init_dir + "/rdstat.dat";
  // The copy is written into the same directory so that rename can replace the station file in one
  // step; a reader sees the old file or the new one, not half of it.
  const std::string temp = init_dir + "/rdstat08.tmp";
  std::ifstream in(file, std::ios::binary);
  if (!in) return 0;
  std::ofstream out(temp, std::ios::binary | std::ios::trunc);
  if (!out) return 0;
  const std::string sid = "SID=" + old_id + " ", dest = "SIDDEST=" + old_id + " ",
                    neighb = "SIDNEIGHB=" + old_id + " ";
  bool changed = false;
  std::string line;
  while (std::getline(in, line)) {
    // getline reaches the end of the file only on a last line without a line feed; had_end is then
    // false and the copy also ends without one. A carriage return stays in line, as both streams
    // are binary.
    const bool had_end = !in.eof();
    // The blank behind the id keeps "SID=LOCX" from matching "SID=LOC ".
    bool done = ReplaceFirst(line, sid, "SID=" + new_id + " ");
    // With LOC to be replaced by ABC, "SIDDEST=LOC SIDNEIGHB=LOC " becomes "SIDDEST=ABC
    // SIDNEIGHB=ABC ", while a SIDNEIGHB without a matching SIDDEST on its line stays as it is.
    if (!done && ReplaceFirst(line, dest, "SIDDEST=" + new_id + " ")) {
      (void)ReplaceFirst(line, neighb, "SIDNEIGHB=" + new_id + " ");
      done = true;
    }
    changed = changed || done;
    out << line;
    if (had_end) out << '\n';
  }
  in.close();
  // close flushes the last buffer, so a full disk may show in the state of out only after it; the
  // test has to come before rename puts the copy over the original.
  out.close();
  if (!out || ::rename(temp.c_str(), file.c_str()) != 0) {
    (void)::unlink(temp.c_str());
    return 0;
  }
  // Without a matching line the rename has put an identical copy in place; 0 then tells the caller
  // that old_id was not found.
  return changed ? 1 : 0;
}

std::vector<std::string> ProgressLines(const std::string& text) { return ProgressPieces(text, false); }

// ---- progress window -------------------------------------------------------

FXDEFMAP(CProgressDlg) kProgressMap[] = {
    FXMAPFUNC(SEL_COMMAND, kIdProgressClose, CProgressDlg::onClose),
    FXMAPFUNC(SEL_CHORE, CProgressDlg::ID_OBSERVE, CProgressDlg::onObserve),
};
FXIMPLEMENT(CProgressDlg, FXDialogBox, kProgressMap, ARRAYNUMBER(kProgressMap))

CProgressDlg::CProgressDlg(FXWindow* owner, const std::string& caption)
    : FXDialogBox(owner, caption.c_str(), DECOR_TITLE | DECOR_BORDER, 0, 0, 640, 360) {
  auto* v = new FXVerticalFrame(this, LAYOUT_FILL_X | LAYOUT_FILL_Y);
  list_ = new FXList(new FXVerticalFrame(v, FRAME_SUNKEN | LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0, 0),
                     this, kIdProgressList, LIST_BROWSESELECT | LAYOUT_FILL_X | LAYOUT_FILL_Y);
  font_ = new FXFont(getApp(), "courier", 10);
  list_->setFont(font_);
  close_ = new FXButton(v, Str(126).c_str(), nullptr, this, kIdProgressClose,
                        BUTTON_NORMAL | LAYOUT_CENTER_X | LAYOUT_FIX_WIDTH, 0, 0, 90, 0);
  // The button stays off until WaitForClose, because onClose stops a modal loop that does not run
  // before that.
  close_->disable();
}

int CProgressDlg::Output() {
  for (const std::string& line : ProgressLines(text_)) {
    if (line.find("E:") != std::string::npos) error_ = true;
    const FXint at = list_->appendItem(line.c_str());
    if (at < 0) return 0;
    list_->selectItem(at);
    list_->makeItemVisible(at);
    // Output runs outside the window's own loop, so each line is painted at once; with the pause,
    // 100 lines take at least 300 ms.
    getApp()->repaint();
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  return 1;
}

// OnOK comes here at the end of each path that opened the window: the messages stay readable until
// onClose ends runModalFor. After a quit signal there is no wait at all, so the program can end.
void CProgressDlg::WaitForClose() {
  if (QuitRequested()) return;
  close_->enable();
  if (!shown()) show(PLACEMENT_OWNER);
  // The observer runs inside the window's loop, where "Close" can end it.
  if (Observer()) getApp()->addChore(this, ID_OBSERVE);
  getApp()->runModalFor(this);
}

long CProgressDlg::onClose(FXObject*, FXSelector, void*) {
  getApp()->stopModal(this, 1);
  hide();
  return 1;
}

long CProgressDlg::onObserve(FXObject*, FXSelector, void*) {
  // The chore fires later than the test in WaitForClose, so the observer is tested again before
  // the call.
  if (Observer()) Observer()(*this);
  return 1;
}

void SetProgressObserver(std::function<void(CProgressDlg&)> observer) { Observer() = std::move(observer); }

// ---- dialog 102 --------------------------------------------------------------

CZyninintDlg::CZyninintDlg(FXWindow* owner, CZyninintApp& app)
    : CDialog(owner, Str(127)), app_(app), previous_(app.local_sid) {
  auto* v = new FXVerticalFrame(this, LAYOUT_FILL_X | LAYOUT_FILL_Y);
  auto* row = new FXHorizontalFrame(v, LAYOUT_FILL_X);
  AddEdit(row, kIdStationEdit, Str(128), EditSpec{16, EditKind::kUpper, false}, 18);
  auto* buttons = new FXHorizontalFrame(v, LAYOUT_FILL_X | PACK_UNIFORM_WIDTH);
  AddButton(buttons, kIdOk, Str(kStrOk));
  AddButton(buttons, kIdCancel, Str(kStrCancel));
  AddButton(buttons, kIdHelp, Str(129));
  // OnOK runs as a validation of the dialog, so the whole database creation happens before the
  // dialog closes.
  AddValidation([this](CDialog&) { return OnOK(); });
}

void CZyninintDlg::OnCommand(int id) {
  if (id != kIdHelp) return;
  if (help_ == nullptr) {
    help_ = std::make_unique<CHelpWindow>(this, DefaultHelpRoot(), "zyninint");
    help_->create();
  }
  (void)help_->ShowContext(kIdInitDialog);
  help_->show(PLACEMENT_OWNER);
}

bool CZyninintDlg::OnOK() {
  std::string id = GetValue(kIdStationEdit);
  // Empty input means the previous id. " AB " becomes "AB"; "A B" or blanks alone bring up message
  // 124, and the previous id is used without asking again.
  if (id.empty()) id = previous_;
  id = Trim(id);
  if (id.find(' ') != std::string::npos || id.empty()) {
    Box(StrF(124, previous_.c_str()));
    id = previous_;
  }
  if (QuitRequested()) return true;  // nothing has been changed yet
  CProgressDlg progress(this, Str(127));
  progress.station_id = id;
  progress.create();
  progress.show(PLACEMENT_OWNER);

  const std::string init_dir = CEnvFile(app_.env_file).GetInitDir();
  const std::string station_file = init_dir + "/rdstat.dat";
  // The text of the station file is kept in memory before it is changed; if the creation fails it
  // is written back, but only when this read worked, or an unread file would be emptied.
  std::string original;
  const bool kept = ReadWhole(station_file, original);
  // Before the first creation the file still carries the placeholder LOC, whatever LocSID says;
  // from then on it carries the id that the registry holds.
  const std::string old_id = app_.first_request != 0 ? "LOC" : previous_;
  if (ReplaceLocalSID(init_dir, old_id, id) == 0) {
    Box(Str(122));
    progress.WaitForClose();
    return true;
  }

  CzynDB db;
  (void)db.SetLocalSID(id);
  (void)db.SetEnvFile(app_.env_file);
  // A value other than 0 means that the creation did not start: no messages are read, and the
  // value itself becomes the result that decides below.
  const int start = db.Create_InitializeDB();
  int result = start;
  if (start != 0) {
    ShowError(StrF(113, start), start);
  } else {
    // The reading goes on to the end even after the list has failed, because GetResult is asked
    // only after ReadToEnd, and its value, not the listing, decides on success. The last argument
    // lets the windows handle events while the worker is busy.
    bool listing = true;
    (void)ReadToEnd(
        db,
        [&](const std::string& text) {
          if (!listing) return;  // after message 114 the list takes nothing more
          progress.SetText(text);
          if (progress.Output() == 0) {
            Box(Str(114));
            listing = false;
          }
        },
        [this] { getApp()->runWhileEvents(); });
    result = db.GetResult();
    if (result != 0) ShowError(StrF(118, result), result);
  }
  if (result == 0) {
    // The registry keeps the id only of a database that exists.
    bool ok = true;
    // The flag goes to 0 first, so that the next run looks for LocSID and no longer for LOC in the
    // station file. The id is written even if this fails, so message 123 can appear twice.
    if (app_.first_request != 0) ok = app_.SetFirstRequest(0) == 1;
    if (!ok) Box(Str(123));
    if (app_.SetLSID(id) != 1) Box(Str(123));
  } else if (kept) {
    // The station file goes back to the id the registry still names.
    std::ofstream back(station_file, std::ios::binary | std::ios::trunc);
    back << original;
  }
  progress.WaitForClose();
  return true;
}

// ---- start -----------------------------------------------------------------

int RunZyninint(FXApp& app) {
  AddZyninintStrings();
  CZyninintApp self;
  const CEnvFile env;
  self.env_file = env.GetFileName();
  self.language = env.GetLanguage();
  ErrorList() = CErrorList(CErrorList::Table::kDatabasePrograms);
  // The language is set after the assignment, which replaces the whole error list object and would
  // drop it.
  ErrorList().SetLanguage(self.language);
  SetLanguage(self.language == "Deutsch" ? Language::kGerman : Language::kEnglish);
  Czyndll::SetProgramTable(CalTable::kDatabasePrograms);
  if (self.ReadRegKeyValues() == 0) {
    Box(Str(121));
    return 1;
  }
  if (QuitRequested()) return 1;
  auto* main = new FXMainWindow(&app, "zyninint", nullptr, nullptr, DECOR_NONE, 0, 0, 1, 1);
  main->create();
  {
    // The main window is created but not shown and only serves as the owner of dlg; the block
    // destroys dlg before that owner is deleted.
    CZyninintDlg dlg(main, self);
    dlg.create();
    (void)dlg.Execute();  // OK and Cancel both end the program normally
  }
  delete main;
  return 0;
}

}  // namespace zyn::gui::dbinit
