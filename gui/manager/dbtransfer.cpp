// The manager's database transfers: the dump and the restore of the
// database, the dump of job starts, receive entries and users and their
// import through zynbat, and the export and import of the station table.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "gui/common/filedlg.h"
#include "gui/common/msgbox.h"
#include "gui/common/strings.h"
#include "gui/manager/document.h"
#include "gui/manager/mgrstrings.h"
#include "gui/manager/monitorctl.h"
#include "gui/manager/progressdlg.h"
#include "gui/shared/zyndb.h"

namespace zyn::gui::manager {
namespace {

// The job-start, receive-entry and user tables of the selective dump.
constexpr int kDumpSelectionAll = 7;

}  // namespace

// The extension decides the file patterns: "*.dat" splits at its last dot into "dat" and gets the
// station patterns, while "RLDBDUMP.LOG" gives "LOG" and gets the log patterns. The comparison is
// case-sensitive, and a name without a dot also gets the log patterns. Callers take an empty
// result as no file chosen and stop.
std::string COperatorConsoleDoc::AskTransferFile(const std::string& default_name, const std::string& title) {
  FileDialogSpec spec;
  spec.title = title;
  spec.default_name = default_name;
  const std::size_t dot = default_name.rfind('.');
  spec.default_extension = dot == std::string::npos ? "" : default_name.substr(dot + 1);
  spec.patterns = spec.default_extension == "dat" ? "Station files (*.dat)\nAll files (*)"
                                                   : "Log files (*.log)\nAll files (*)";
  spec.directory = places_.arcdir;
  return RunFileDialog(places_.owner, spec);
}

// Returns 2 when the caller must stop, kIdDumpModeOverwrite when the old file has been removed,
// and 1 when the dump goes to the path as it stands. A path that cannot be opened for reading
// gives 1 without a question.
int COperatorConsoleDoc::AskDumpMode(const std::string& path) {
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    std::fclose(f);
  } else {
    return 1;
  }
  CDumpModeDlg dialog(places_.owner, path);
  const int choice = dialog.Run();
  if (choice == kIdDumpModeOverwrite) {
    // The old file goes here, before the transfer starts, so the database dumps need to test only
    // for 2 and do not pass the mode on.
    if (::unlink(path.c_str()) != 0) {
      // What cannot be removed cannot be overwritten: nothing starts.
      Report(StrF(kStrDumpDbFailed, errno));
      return 2;
    }
    return kIdDumpModeOverwrite;
  }
  return choice == kIdDumpModeAppend ? 1 : 2;
}

// Needs the dump file already set in db, because the progress window takes its path from there.
// The start callback runs before this method returns, so the callers' lambdas may capture their
// local db by reference.
void COperatorConsoleDoc::RunTransfer(CzynDB& db, int kind, int title, int upper, int error_text,
                                      const std::function<int()>& start, bool restore) {
  CProgressDlg progress(places_.owner, kind, db.GetDumpFile());
  progress.SetTitle(Str(title));
  progress.create();
  progress.show(PLACEMENT_OWNER);
  const int rc = start();
  if (rc != 0) {
    ReportLoad(StrF(error_text, rc), rc);
  } else {
    progress.SetRange(0, upper);
    // Counts the output lines from 0 and gives each one's number to AddLine as its position.
    int round = 0;
    (void)ReadToEnd(
        db, [&](const std::string& text) { progress.AddLine(text, round++); },
        [&progress] { progress.getApp()->runWhileEvents(); });
    // A restore can start well and still end badly, so its result is looked at again once the
    // output has been read to the end.
    if (restore && db.GetResult() != 0) ReportLoad(StrF(kStrRestoreDbEnded, db.GetResult()), db.GetResult());
  }
  progress.Finish();
}

void COperatorConsoleDoc::OnDatabaseExport() {
  const std::string path = AskTransferFile("RLDBDUMP.LOG", Str(kStrSelectBackupFile));
  if (path.empty() || AskDumpMode(path) == 2) return;
  CzynDB db;
  (void)db.SetEnvFile(places_.env_file);
  if (const int rc = db.SetDumpFile(path); rc != 0) {
    ReportLoad(StrF(kStrDumpDbFailed, rc), rc);
    return;
  }
  RunTransfer(db, CProgressDlg::kDump, kStrDumpDbTitle, 100, kStrDumpDbFailed, [&db] { return db.Create_DumpDB(); },
              false);
}

void COperatorConsoleDoc::OnExportJobStartsAndUsers() {
  const std::string path = AskTransferFile("RLRUDUMP.LOG", Str(kStrSelectBackupFile));
  if (path.empty() || AskDumpMode(path) == 2) return;
  CzynDB db;
  (void)db.SetEnvFile(places_.env_file);
  if (const int rc = db.SetDumpFile(path); rc != 0) {
    ReportLoad(StrF(kStrDumpRuFailed, rc), rc);
    return;
  }
  (void)db.SetDumpSelection(kDumpSelectionAll);
  RunTransfer(db, CProgressDlg::kDump, kStrDumpRuTitle, 100, kStrDumpRuFailed, [&db] { return db.Create_DumpRU(); },
              false);
}

void COperatorConsoleDoc::OnDatabaseImport() {
  const std::string path = AskTransferFile("RLDBDUMP.LOG", Str(kStrSelectBackupFile));
  // The file is only read here, so there is no question about overwriting or appending.
  if (path.empty()) return;
  CzynDB db;
  (void)db.SetEnvFile(places_.env_file);
  if (const int rc = db.SetDumpFile(path); rc != 0) {
    ReportLoad(StrF(kStrRestoreDbFailed, rc), rc);
    return;
  }
  RunTransfer(db, CProgressDlg::kRestore, kStrRestoreDbTitle, 30, kStrRestoreDbFailed,
              [&db] { return db.Create_WriteDB(); }, true);
}

void COperatorConsoleDoc::OnImportJobStartsAndUsers() {
  const std::string path = AskTransferFile("RLRUDUMP.LOG", Str(kStrSelectBackupFile));
  if (path.empty()) return;
  const std::string program = places_.program_dir + "/zynbat";
  // The window belongs to the owner, as the console window of the program
  // would belong to the desktop; the path is one argument of its own, read
  // by no shell.
  auto* window = new COutputWindow(places_.owner, Str(kStrRestoreRuTitle));
  const int rc = window->Start(program, {program, "/C", "/i" + path});
  if (rc != 0) {
    // Nothing else in this method has taken the window yet; after a successful start it goes into
    // batch_windows_ and outlives this call.
    delete window;
    ReportLoad(StrF(kStrRestoreRuFailed, rc), rc);
    return;
  }
  batch_windows_.push_back(window);
}

void COperatorConsoleDoc::ExportStationTable() {
  const std::string path = AskTransferFile("*.dat", Str(kStrSelectBackupFile));
  if (path.empty()) return;
  const int mode = AskDumpMode(path);
  if (mode == 2) return;
  const bool overwrite = mode == kIdDumpModeOverwrite;

  CProgressDlg progress(places_.owner, CProgressDlg::kDump, path);
  progress.SetTitle(Str(kStrDumpStationsTitle));
  progress.create();
  progress.show(PLACEMENT_OWNER);

  // A first walk over the table only counts the stations, to give the progress range. Any nonzero
  // code ends it silently; the second walk reports a failure.
  int count = 0;
  {
    CStation walker;
    std::string next;
    while (walker.GetNextStation(&next) == 0) {
      ++count;
      // The walker continues from the station set here, so each found one must be fed back before
      // the next call.
      walker.SetSID(next.c_str());
    }
  }
  progress.SetRange(0, count);

  int written = 0;
  int errors = 0;
  CStation walker;
  std::string next;
  int rc = 0;
  while ((rc = walker.GetNextStation(&next)) == 0) {
    walker.SetSID(next.c_str());
    // A separate object loads the entries, which leaves the walker's position alone.
    CStation station;
    int read = station.SetSID(next.c_str());
    if (read == 0) read = station.GetStationEntriesDB();
    // The flag stays 1 until one station has been written. When overwriting, if the first station
    // fails, the second still gets 1 and, once that is written, the third gets 0.
    if (read == 0) read = station.Backup(path.c_str(), overwrite && written == 0 ? 1 : 0);
    if (read != 0) {
      ++errors;
      progress.AddLine(StrF(kStrStationDumpFailed, read, next.c_str()), written);
    } else {
      ++written;
      progress.AddLine(StrF(kStrStationWritten, next.c_str()), written);
    }
    progress.getApp()->runWhileEvents();
  }
  // The code -1 is the normal end of the table; any other one means that the walk broke off and
  // counts as one more error.
  if (rc != -1) {
    ++errors;
    progress.AddLine(StrF(kStrStationTableFailed, rc), -1);
  }
  progress.AddLine(StrF(kStrStationsWritten, written, path.c_str()), -1);
  // This can differ from the error count: if the walk breaks off after 3 of 5 stations without
  // another failure, 2 are not written but there is 1 error.
  progress.AddLine(StrF(kStrStationsNotWritten, count - written), -1);
  progress.AddLine(StrF(kStrDoneWithErrors, errors), -1);
  progress.Finish();
}

void COperatorConsoleDoc::ImportStationTable() {
  // Checked before the file dialog, so the user is not asked for a file that could not be
  // imported.
  if (MonitorState().load() != zyn::service::kMonitorRunning) {
    Report(Str(kStrMonitorNotActive));
    return;
  }
  const std::string path = AskTransferFile("*.dat", Str(kStrSelectStationFile));
  if (path.empty()) return;
  // Only a result of 0 brings up the message; for other results this method shows nothing itself.
  if (ImportStationFile(path) == 0) {
    MessageBox(StrF(kStrRestoreStations, path.c_str()), BoxIcon::kInformation, BoxButtons::kOk);
  }
}

}  // namespace zyn::gui::manager
