// The manager's one document: the lines of the monitor log and of the
// statistics log that the monitor writes into the database directory, the
// reader state that follows the monitor log as it grows, the message-class
// switches and the last search.  User-interface thread only; the readers
// test the shutdown flag, the one value shared with other threads.
#ifndef ZYN_GUI_MANAGER_DOCUMENT_H
#define ZYN_GUI_MANAGER_DOCUMENT_H
#include <sys/types.h>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "gui/common/mdi.h"
#include "gui/common/outputwin.h"
#include "gui/shared/jobstart.h"
#include "platform/service/monctl.h"
#include "gui/shared/resentry.h"
#include "gui/shared/station.h"
#include "gui/shared/user.h"
namespace zyn::gui {
class CzynDB;
}
namespace zyn::gui::manager {
// Message classes of the monitor log, told by a line's first character.
enum LogClass : int {
  kClassActions = 1,   // A
  kClassSecurity,      // B
  kClassInformations,  // I
  kClassErrors,        // E
  kClassCritical,      // S
  kClassReports,       // R
  kClassWarnings,      // W
};
// The class of first character c, 0 for none.
int LogClassOf(char c);
// Causes of a read error, one message each (ReadErrorText).
enum class ReadError : int {
  kNone,
  kGeneric,
  kFileNotFound,
  kBadPath,
  kTooManyOpenFiles,
  kAccessDenied,
  kInvalidFile,
  kRemoveCurrentDir,
  kDirectoryFull,
  kBadSeek,
  kHardwareIo,
  kSharingViolation,
  kLockViolation,
  kDiskFull,
  kEndOfFile,
  kOther,
};
// The cause of errno value err.
ReadError ReadErrorOf(int err);
// The message of cause for file (generic: with the cause number).
std::string ReadErrorText(ReadError cause, const std::string& file, int cause_number = 0);
// Where a search stands: column and line index.
struct TextPos {
  int column = 0;
  int line = 0;
};
class COperatorConsoleDoc : public CDocument {
 public:
  // db_dir: the database directory (the environment's DB); the logs are
  // db_dir/rlco.log and db_dir/rlstat.log.
  explicit COperatorConsoleDoc(std::string db_dir);
  const std::string& LogFile() const { return log_file_; }
  const std::string& StatisticsFile() const { return stat_file_; }
  // Appends the monitor-log lines written since the last call.
  void ReadNewLogLines();
  // Starts again from an empty line list when the log has become shorter
  // than what was read (and is not empty, or a replaced file of another
  // inode), then ReadNewLogLines.
  void RefreshLog();
  // The seven switches in the order actions, security, errors,
  // informations, reports, critical errors, warnings; then RefreshLog.
  bool SetLogFilter(bool actions, bool security, bool errors, bool informations, bool reports, bool critical,
                    bool warnings);
  bool ClassShown(int cls) const { return cls >= 1 && cls <= 7 && shown_[cls - 1]; }
  bool IsLogEmpty() const;
  const std::vector<std::string>& LogLines() const { return log_lines_; }
  std::int64_t LogOffset() const { return log_offset_; }
  // Appends every non-empty line of the statistics log, from its start.
  void ReadStatistics();
  void ReloadStatistics();
  const std::vector<std::string>& StatisticsLines() const { return stat_lines_; }
  // Searches text from pos's line up (to line 0) or down (to the last
  // line); the first line holding it sets pos (column, line): true.
  // match_case off compares letters ignoring case.
  bool FindInLog(const std::string& text, bool up, bool match_case, TextPos* pos);
  // The same on the statistics lines; downwards pos's own line is searched
  // after its first column characters.
  bool FindInStatistics(const std::string& text, bool up, bool match_case, TextPos* pos);
  const std::string& SearchText() const { return search_text_; }
  bool SearchMatchCase() const { return search_match_case_; }
  bool SearchUp() const { return search_up_; }
  bool SetStationSortOrder(int order) {
    sort_order_ = order;
    return true;
  }
  int StationSortOrder() const { return sort_order_; }
  // The record maps.  A load walks the whole table and keeps what it read
  // before a failure (reported with its code); a change writes to the
  // database first and touches the map only when that returned 0.
  using StationMap = std::map<std::string, CStation>;
  using UserMap = std::map<std::string, CUser>;
  using ResEntryMap = std::map<int32_t, CResEntry>;
  using JobStartMap = std::map<int32_t, CJobStart>;
  const StationMap& Stations() const { return stations_; }
  const UserMap& Users() const { return users_; }
  const ResEntryMap& ResEntries() const { return res_entries_; }
  const JobStartMap& JobStarts() const { return job_starts_; }
  void LoadStations();
  void ReloadStations();
  int AddStation(CStation station);
  int ModifyStation(CStation station);
  int RemoveStation(CStation station);
  void LoadUsers();
  void ReloadUsers();
  int AddUser(CUser user);
  int ModifyUser(CUser user);
  int RemoveUser(CUser user);
  // The call interface numbers a new entry and a changed receive entry
  // itself and stores the texts as it normalises them, so after a create
  // or a change of a receive or job-start entry the map is read anew.
  void LoadResEntries();
  void ReloadResEntries();
  int AddResEntry(CResEntry entry);
  int ModifyResEntry(CResEntry entry);
  int RemoveResEntry(CResEntry entry);
  void LoadJobStarts();
  void ReloadJobStarts();
  int AddJobStart(CJobStart entry);
  int ModifyJobStart(CJobStart entry);
  int RemoveJobStart(CJobStart entry);
  // The monitor's Start and Stop (commands 32802 and 32803) through
  // control: a back end that hands them to another program (major version
  // 6) shows nothing, the watcher tells the outcome; the other shows each
  // failure, and an answer that tells the state sets it at once (already
  // running: 1, not started: 0).  A request under way sets the state to -1.
  void SetMonitorControl(std::unique_ptr<zyn::service::MonitorControl> control) { monitor_ = std::move(control); }
  void OnMonitorStart();
  void OnMonitorStop();
  // Shows resource (one %d, one %s) with code and the system's
  // description of it.
  void ShowSystemError(int resource, int code);
  // Their update rules: Start only at state 0, Stop only at state 1.
  static bool CanStartMonitor();
  static bool CanStopMonitor();
  // The operator commands entered in this run, oldest first, each once.
  const std::vector<std::string>& CommandHistory() const { return history_; }
  // Hands text to the monitor as an operator command: 0; -1 for an empty
  // text (nothing happens); else the failure, shown: a text the command
  // row cannot hold (110) is neither stored nor kept.  A stored text
  // becomes the newest history entry (once: an equal older one goes).
  int EnterOperatorCommand(const std::string& text);
  // The station import: while the monitor runs (state 1), stores the
  // operator command MODST DSN='<path>' (quotes doubled) for it: 0, or the
  // failure, shown; a monitor that does not run gets message 32614 and
  // nothing is stored (-1).
  int ImportStationFile(const std::string& path);
  // Where the transfers below show their dialogs and find their files: the
  // owner window, the environment file, its archive directory (ARCDIR) and
  // program directory (PGM, else SYSTEM).
  struct TransferPlaces {
    FXWindow* owner = nullptr;
    std::string env_file;
    std::string arcdir;
    std::string program_dir;
  };
  void SetTransferPlaces(TransferPlaces places) { places_ = std::move(places); }
  // The database transfers (commands 32806, 32807, 32808, 32817): the
  // file asked for, then the dump or the restore in CzynDB's worker with
  // its progress in dialog 151 until Close; the job-start and user import
  // runs zynbat /C /i<file> in an output window of ours, not waited for.
  void OnDatabaseExport();
  void OnDatabaseImport();
  void OnExportJobStartsAndUsers();
  void OnImportJobStartsAndUsers();
  // Every station into a station file (append, or a new file after
  // Overwrite), with the counts at the end.
  void ExportStationTable();
  // ImportStationFile after asking for the file; Cancel, and a monitor
  // that does not run, ask nothing further; a stored import is told.
  void ImportStationTable();
  // 1 when path does not exist or Append was chosen, 1297 after Overwrite
  // (the file is then removed), 2 after Cancel.
  int AskDumpMode(const std::string& path);
  // The output windows of this run's job-start and user imports (their
  // owner window owns them).
  const std::vector<COutputWindow*>& BatchWindows() const { return batch_windows_; }
  // Reports a loading failure: the text and the code whose explanation goes
  // with it (default: the error list's box).
  void SetLoadReporter(std::function<void(const std::string&, int)> reporter) { load_report_ = std::move(reporter); }
  // Reports a read error (default: a message box with the text).
  void SetErrorReporter(std::function<void(const std::string&)> reporter) { report_ = std::move(reporter); }
  // The flag the readers stop at; set when the main frame goes.
  static std::atomic<bool>& ShutdownFlag();

 private:
  bool Find(const std::vector<std::string>& lines, const std::string& text, bool up, bool match_case, TextPos* pos,
            bool skip_column);
  void Report(const std::string& text);
  void AddLogLine(std::string line, int cls);
  void ReportLoad(const std::string& text, int code);
  std::string db_dir_;
  std::string log_file_;
  std::string stat_file_;
  std::vector<std::string> log_lines_;
  std::vector<std::string> stat_lines_;
  std::array<bool, 7> shown_{true, true, true, true, true, true, true};  // by class 1..7
  std::int64_t log_offset_ = 0;
  ino_t log_inode_ = 0;
  bool continued_ = false;
  int current_class_ = kClassInformations;
  int sort_order_ = 0;
  std::string search_text_;
  bool search_match_case_ = true;
  bool search_up_ = false;
  std::function<void(const std::string&)> report_;
  std::function<void(const std::string&, int)> load_report_;
  std::unique_ptr<zyn::service::MonitorControl> monitor_;
  std::vector<std::string> history_;
  TransferPlaces places_;
  std::vector<COutputWindow*> batch_windows_;
  // The pump of a database transfer (dump or restore) started by start.
  void RunTransfer(CzynDB& db, int kind, int title, int upper, int error_text, const std::function<int()>& start,
                   bool restore);
  std::string AskTransferFile(const std::string& default_name, const std::string& title);
  StationMap stations_;
  UserMap users_;
  ResEntryMap res_entries_;
  JobStartMap job_starts_;
};
}  // namespace zyn::gui::manager
#endif
