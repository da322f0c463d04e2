/*
 * Holds in memory what the manager displays and passes the user's requests on to the database and
 * the monitor. Log text goes from the file through ReadLine into a line list, with offset, inode,
 * class and continuation flag kept between calls so that the next read resumes where the last one
 * stopped. The record maps are filled by walking a table, and follow a change only after the
 * database has accepted it. Starting and stopping go through the monitor control and a shared
 * state value, which also decides whether a station import may be queued. Operator commands are
 * stored as database rows, not run here.
 */
#include "gui/manager/document.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "gui/common/errorlist.h"
#include "gui/common/filedlg.h"
#include "gui/common/msgbox.h"
#include "gui/common/strings.h"
#include "gui/common/waitcursor.h"
#include "gui/manager/mgrstrings.h"
#include "gui/manager/monitorctl.h"
#include "gui/shared/opercmd.h"

namespace zyn::gui::manager {
namespace {

// A continued line: exactly 80 characters, the last one '+'.
constexpr std::size_t kPieceLength = 80;
// The length is measured after ReadLine has removed the line end, so a carriage return does not
// count towards the 80. A line of 79 or 81 characters ending in '+' is ordinary text and keeps its
// '+'.
bool IsPiece(const std::string& line) { return line.size() == kPieceLength && line.back() == '+'; }

// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches fclose
// and every early return closes an open file.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// One line without its line end; false at the end of the file or on an
// error (ferror tells which).
bool ReadLine(std::FILE* f, std::string* line) {
  line->clear();
  // An int, because a char could not tell EOF from a data byte 0xFF.
  int c = 0;
  // Tells a blank line (true, with an empty text) from the end of the file (false). A last line
  // without a newline is still delivered.
  bool any = false;
  while ((c = std::getc(f)) != EOF) {
    any = true;
    if (c == '\n') break;
    line->push_back(static_cast<char>(c));
  }
  // Must come off before IsPiece looks at the line, or an 80-character piece ending in CR LF would
  // count 81 and not end in '+'.
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return any;
}

// Without match_case both texts are lowered as copies, byte by byte. The copies keep their length,
// so the index found is valid in the original line too. The cast to unsigned char is needed
// because tolower is undefined for negative values other than EOF.
std::size_t FindText(const std::string& line, const std::string& text, bool match_case, std::size_t from) {
  if (match_case) return line.find(text, from);
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  return lower(line).find(lower(text), from);
}

}  // namespace

int LogClassOf(char c) {
  switch (c) {
    case 'A': return kClassActions;
    case 'B': return kClassSecurity;
    case 'I': return kClassInformations;
    case 'E': return kClassErrors;
    case 'S': return kClassCritical;
    case 'R': return kClassReports;
    case 'W': return kClassWarnings;
    // No class letter: ReadNewLogLines takes 0 as "keep the class of the line before".
    default: return 0;
  }
}

// Several errno values may share one cause. A value without a case, such as EISDIR, becomes
// kGeneric, whose message carries the number itself, so callers pass errno to ReadErrorText as
// well.
ReadError ReadErrorOf(int err) {
  switch (err) {
    case 0: return ReadError::kNone;
    case ENOENT: return ReadError::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG: return ReadError::kBadPath;
    case EMFILE:
    case ENFILE: return ReadError::kTooManyOpenFiles;
    case EACCES:
    case EPERM: return ReadError::kAccessDenied;
    case EBADF: return ReadError::kInvalidFile;
    case EBUSY: return ReadError::kRemoveCurrentDir;
    case EMLINK: return ReadError::kDirectoryFull;
    case ESPIPE:
    case EINVAL: return ReadError::kBadSeek;
    case EIO: return ReadError::kHardwareIo;
    case ETXTBSY: return ReadError::kSharingViolation;
    case EDEADLK:
    case ENOLCK: return ReadError::kLockViolation;
    case ENOSPC: return ReadError::kDiskFull;
    case ENODATA: return ReadError::kEndOfFile;
    default: return ReadError::kGeneric;
  }
}

std::string ReadErrorText(ReadError cause, const std::string& file, int cause_number) {
  const char* tail = nullptr;
  switch (cause) {
    case ReadError::kNone: tail = "No error occured\n"; break;
    // Returns on its own because this is the one message built with cause_number; the others are
    // fixed texts appended after the switch.
    case ReadError::kGeneric: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "An unspezified error '%d' occured\n", cause_number);
      return "ERROR: opening " + file + "\n" + buf;
    }
    case ReadError::kFileNotFound: tail = "File not found\n"; break;
    case ReadError::kBadPath: tail = "Path is invalid\n"; break;
    case ReadError::kTooManyOpenFiles: tail = "The permitted number of open files was exceeded\n"; break;
    case ReadError::kAccessDenied: tail = "The file could not be accessed\n"; break;
    case ReadError::kInvalidFile: tail = "Attempt to use a invalid file handle\n"; break;
    case ReadError::kRemoveCurrentDir: tail = "The current working directory cannot be removed\n"; break;
    case ReadError::kDirectoryFull: tail = "There are no more directory entries\n"; break;
    case ReadError::kBadSeek: tail = "There was an error trying to set the file pointer\n"; break;
    case ReadError::kHardwareIo: tail = "There was a hardware error\n"; break;
    case ReadError::kSharingViolation: tail = "SHARE.EXE was not loaded, or a sahred region was locked\n"; break;
    case ReadError::kLockViolation: tail = "There was an attempt to lock a region that was already locked\n"; break;
    case ReadError::kDiskFull: tail = "The disk is full\n"; break;
    case ReadError::kEndOfFile: tail = "The end of file was reached\n"; break;
    case ReadError::kOther: tail = "No error spezified, default action\n"; break;
  }
  // Reached only with a value outside the enumeration, since each named cause sets tail or
  // returns.
  if (tail == nullptr) tail = "No error spezified, default action\n";
  return "ERROR: opening " + file + "\n" + tail;
}

// db_dir is moved away first, so the two paths are built from the member db_dir_. This relies on
// db_dir_ being declared before log_file_ and stat_file_ in the class, as members are initialised
// in that order.
COperatorConsoleDoc::COperatorConsoleDoc(std::string db_dir)
    : db_dir_(std::move(db_dir)), log_file_(db_dir_ + "/rlco.log"), stat_file_(db_dir_ + "/rlstat.log") {}

// One flag for the whole process, created on first use. The read loops test it before each line,
// so a stop takes effect between lines and not within one.
std::atomic<bool>& COperatorConsoleDoc::ShutdownFlag() {
  static std::atomic<bool> flag{false};
  return flag;
}

void COperatorConsoleDoc::Report(const std::string& text) {
  if (report_) {
    report_(text);
  } else {
    MessageBox(text, BoxIcon::kExclamation, BoxButtons::kOk);
  }
}

// The switches are applied at the moment a line is read: a line of a hidden class is dropped, not
// stored and marked.
void COperatorConsoleDoc::AddLogLine(std::string line, int cls) {
  if (ClassShown(cls)) log_lines_.push_back(std::move(line));
}

// Resumes at log_offset_ and sorts each line into a class. A log that cannot be opened counts as
// having nothing new and is not reported.
void COperatorConsoleDoc::ReadNewLogLines() {
  File f(std::fopen(log_file_.c_str(), "rb"));
  if (!f) return;
  struct stat st{};
  // Taken from the open handle, not from the path, so it belongs to the very file being read even
  // if the path is replaced meanwhile. RefreshLog compares against it.
  if (fstat(fileno(f.get()), &st) == 0) log_inode_ = st.st_ino;
  if (log_offset_ != 0) {
    if (std::fseek(f.get(), static_cast<long>(log_offset_), SEEK_SET) != 0) {
      Report(ReadErrorText(ReadErrorOf(errno), log_file_, errno));
      return;
    }
  } else {
    // Reading from the start: a continuation or class left from earlier reading must not colour
    // the first line. On a resumed read both are kept, because a continued line may be completed
    // by a later call.
    continued_ = false;
    current_class_ = kClassInformations;
  }
  std::string line;
  try {
    while (!ShutdownFlag().load() && ReadLine(f.get(), &line)) {
      // Moved on line by line, so a read stopped by the shutdown flag leaves the offset just
      // behind the last line taken.
      log_offset_ = std::ftell(f.get());
      if (continued_) {
        // A piece of the line before: appended, never a class of its own.
        if (line.empty()) continue;
        // A middle piece is again 80 characters with '+', and the chain ends with the first piece
        // that is not. Pieces of 80, 80 and 20 characters give one line of 79 + 79 + 20 = 178.
        const bool piece = IsPiece(line);
        if (piece) line.pop_back();
        continued_ = piece;
        // current_class_ is still that of the first piece. When that class is hidden the first
        // piece was not stored, and appending would add this text to an unrelated line.
        if (ClassShown(current_class_) && !log_lines_.empty()) log_lines_.back() += line;
        continue;
      }
      if (line.empty()) {
        AddLogLine(line, current_class_);
        continue;
      }
      // Tested before "print: " is removed, because the 80 characters include that prefix.
      continued_ = IsPiece(line);
      if (continued_) line.pop_back();
      if (line.compare(0, 7, "print: ") == 0) line.erase(0, 7);
      if (!line.empty()) {
        const int cls = LogClassOf(line.front());
        // A line without a class letter inherits the class before it. After "print: E12 failed"
        // (class 4, errors), a line starting with a blank also counts as an error and is shown or
        // hidden with it.
        if (cls != 0) current_class_ = cls;
      }
      AddLogLine(std::move(line), current_class_);
    }
  } catch (const std::bad_alloc&) {
    return;  // out of memory: the read ends quietly, the file is closed
  }
  // ReadLine returns false both at the end and on an error; only ferror separates them.
  if (std::ferror(f.get())) Report(ReadErrorText(ReadErrorOf(errno), log_file_, errno));
}

// Detects a log that was started anew. With 5000 bytes read and a size of 1200 now, the list is
// cleared and reading begins at 0; a different inode does the same even if the new file is longer.
// An empty or absent file leaves the lines on display. Setting the offset to 0 also makes
// ReadNewLogLines reset its class and continuation state.
void COperatorConsoleDoc::RefreshLog() {
  struct stat st{};
  if (::stat(log_file_.c_str(), &st) == 0 && st.st_size > 0 &&
      (st.st_size < log_offset_ || (log_inode_ != 0 && st.st_ino != log_inode_))) {
    log_lines_.clear();
    log_offset_ = 0;
  }
  ReadNewLogLines();
}

bool COperatorConsoleDoc::SetLogFilter(bool actions, bool security, bool errors, bool informations, bool reports,
                                       bool critical, bool warnings) {
  // Each switch is stored at its class number less one, and the parameters do not follow the class
  // numbers: errors is the third parameter but class 4, so it goes to index 3.
  shown_[kClassActions - 1] = actions;
  shown_[kClassSecurity - 1] = security;
  shown_[kClassErrors - 1] = errors;
  shown_[kClassInformations - 1] = informations;
  shown_[kClassReports - 1] = reports;
  shown_[kClassCritical - 1] = critical;
  shown_[kClassWarnings - 1] = warnings;
  RefreshLog();
  return true;
}

// Blank log lines are stored, so a list that holds nothing but blank lines still counts as empty.
bool COperatorConsoleDoc::IsLogEmpty() const {
  for (const auto& l : log_lines_) {
    if (!l.empty()) return false;
  }
  return true;
}

// Keeps no offset: each call reads the file from its start and appends, so a second call without
// clearing doubles the lines. ReloadStatistics clears first.
void COperatorConsoleDoc::ReadStatistics() {
  File f(std::fopen(stat_file_.c_str(), "rb"));
  if (!f) return;
  std::string line;
  try {
    while (!ShutdownFlag().load() && ReadLine(f.get(), &line)) {
      if (!line.empty()) stat_lines_.push_back(line);
    }
  } catch (const std::bad_alloc&) {
    return;
  }
  if (std::ferror(f.get())) Report(ReadErrorText(ReadErrorOf(errno), stat_file_, errno));
}

void COperatorConsoleDoc::ReloadStatistics() {
  stat_lines_.clear();
  ReadStatistics();
}

bool COperatorConsoleDoc::Find(const std::vector<std::string>& lines, const std::string& text, bool up,
                               bool match_case, TextPos* pos, bool skip_column) {
  search_text_ = text;
  search_match_case_ = match_case;
  search_up_ = up;
  if (pos == nullptr || lines.empty()) return false;
  const int last = static_cast<int>(lines.size()) - 1;
  const int start = pos->line < 0 ? 0 : (pos->line > last ? last : pos->line);
  const int step = up ? -1 : 1;
  for (int i = start; up ? i >= 0 : i <= last; i += step) {
    std::size_t from = 0;
    // Only the start line of a downward search is cut; later lines are searched whole. Column 4
    // skips indexes 0 to 3, so a match beginning at index 4 still counts. A column behind the
    // line's end moves on to the next line, while one equal to its length is a valid start for
    // find.
    if (skip_column && !up && i == start && pos->column > 0) {
      from = static_cast<std::size_t>(pos->column);
      if (from > lines[i].size()) continue;
    }
    const std::size_t at = FindText(lines[i], text, match_case, from);
    if (at != std::string::npos) {
      pos->column = static_cast<int>(at);
      pos->line = i;
      return true;
    }
  }
  return false;
}

// Searches the start line from its first character, so repeating a search with pos unchanged finds
// the same line again; to go on, the caller has to move pos.line.
bool COperatorConsoleDoc::FindInLog(const std::string& text, bool up, bool match_case, TextPos* pos) {
  return Find(log_lines_, text, up, match_case, pos, false);
}

bool COperatorConsoleDoc::FindInStatistics(const std::string& text, bool up, bool match_case, TextPos* pos) {
  return Find(stat_lines_, text, up, match_case, pos, true);
}

}  // namespace zyn::gui::manager

namespace zyn::gui::manager {

void COperatorConsoleDoc::ReportLoad(const std::string& text, int code) {
  if (load_report_) {
    load_report_(text, code);
  } else {
    ErrorList().ShowError(text, code);
  }
}

// The walker only marks the place in the table while a second record is filled for each id. The
// first record that cannot be read ends the load, with the stations before it kept. A walk ending
// with -1 has reached the end of the table; another code is reported.
void COperatorConsoleDoc::LoadStations() {
  CStation walker;
  std::string next;
  int rc = 0;
  while ((rc = walker.GetNextStation(&next)) == 0) {
    CStation station;
    int read = station.SetSID(next.c_str());
    if (read == 0) read = station.GetStationEntriesDB();
    if (read != 0) {
      ReportLoad(StrF(kStrLoadStation, read, next.c_str()), read);
      return;
    }
    stations_.insert_or_assign(next, station);
    walker.SetSID(next.c_str());
  }
  if (rc != -1) ReportLoad(StrF(kStrLoadStationTable, rc), rc);
}

// Clearing first matters because a load only inserts or replaces; stations gone from the database
// would otherwise stay in the map.
void COperatorConsoleDoc::ReloadStations() {
  stations_.clear();
  LoadStations();
}

int COperatorConsoleDoc::AddStation(CStation station) {
  const int rc = station.UpdateStationDB();
  if (rc == 0) stations_.insert_or_assign(station.GetSID(), station);
  return rc;
}

// Adding and changing a station are the same database update, and insert_or_assign either inserts
// the id or replaces its record.
int COperatorConsoleDoc::ModifyStation(CStation station) { return AddStation(std::move(station)); }

int COperatorConsoleDoc::RemoveStation(CStation station) {
  const int rc = station.DeleteStationDB();
  if (rc == 0) stations_.erase(station.GetSID());
  return rc;
}

void COperatorConsoleDoc::LoadUsers() {
  CUser walker;
  std::string next;
  int rc = 0;
  while ((rc = walker.GetNextUser(&next)) == 0) {
    CUser user;
    int read = user.SetUID(next);
    if (read == 0) read = user.GetUserDB();
    if (read != 0) {
      ReportLoad(StrF(kStrLoadUser, read, next.c_str()), read);
      return;
    }
    users_.insert_or_assign(next, user);
    walker.SetUID(next);
  }
  if (rc != -1) ReportLoad(StrF(kStrLoadUserTable, rc), rc);
}

void COperatorConsoleDoc::ReloadUsers() {
  users_.clear();
  LoadUsers();
}

// Unlike stations, users have separate create and update calls, so AddUser and ModifyUser are not
// interchangeable.
int COperatorConsoleDoc::AddUser(CUser user) {
  const int rc = user.CreateUserDB();
  if (rc == 0) users_.insert_or_assign(user.GetUID(), user);
  return rc;
}

int COperatorConsoleDoc::ModifyUser(CUser user) {
  const int rc = user.UpdateUserDB();
  if (rc == 0) users_.insert_or_assign(user.GetUID(), user);
  return rc;
}

int COperatorConsoleDoc::RemoveUser(CUser user) {
  const int rc = user.DeleteUserDB();
  if (rc == 0) users_.erase(user.GetUID());
  return rc;
}

// A read answering -1 (the entry went between the listing and the read)
// adds nothing: only an entry actually read enters the map.
void COperatorConsoleDoc::LoadResEntries() {
  CResEntry walker;
  int32_t cn = 0;
  int rc = 0;
  while ((rc = walker.GetNextRE(&cn)) == 0) {
    CResEntry entry;
    entry.SetCN(cn);
    const int read = entry.GetReceiveEntryDB();
    if (read == 0) {
      res_entries_.insert_or_assign(cn, entry);
    } else if (read != -1) {
      // A code other than 0 and -1 ends the load; the entries read before it stay in the map.
      ReportLoad(StrF(kStrLoadResEntry, read, static_cast<long>(cn)), read);
      return;
    }
  }
  if (rc != -1) ReportLoad(StrF(kStrLoadResTable, rc), rc);
}

void COperatorConsoleDoc::ReloadResEntries() {
  res_entries_.clear();
  LoadResEntries();
}

// The code returned is that of the write alone. If the reload then fails, the caller still gets 0
// and the failure is reported by LoadResEntries.
int COperatorConsoleDoc::AddResEntry(CResEntry entry) {
  const int rc = entry.CreateReceiveEntryDB();
  if (rc == 0) ReloadResEntries();
  return rc;
}

int COperatorConsoleDoc::ModifyResEntry(CResEntry entry) {
  const int rc = entry.UpdateReceiveEntryDB();
  if (rc == 0) ReloadResEntries();
  return rc;
}

// No reload is needed here: the number identifies the entry, and erasing one that is not in the
// map does nothing.
int COperatorConsoleDoc::RemoveResEntry(CResEntry entry) {
  const int rc = entry.DeleteReceiveEntryDB();
  if (rc == 0) res_entries_.erase(entry.GetCN());
  return rc;
}

// Follows LoadResEntries: an entry whose read answers -1 is passed over and the walk goes on.
void COperatorConsoleDoc::LoadJobStarts() {
  CJobStart walker;
  int32_t cn = 0;
  int rc = 0;
  while ((rc = walker.GetNextJS(&cn)) == 0) {
    CJobStart entry;
    entry.SetCN(cn);
    const int read = entry.GetJobStartEntryDB();
    if (read == 0) {
      job_starts_.insert_or_assign(cn, entry);
    } else if (read != -1) {
      ReportLoad(StrF(kStrLoadJobStart, read, static_cast<long>(cn)), read);
      return;
    }
  }
  if (rc != -1) ReportLoad(StrF(kStrLoadJobStartTable, rc), rc);
}

void COperatorConsoleDoc::ReloadJobStarts() {
  job_starts_.clear();
  LoadJobStarts();
}

int COperatorConsoleDoc::AddJobStart(CJobStart entry) {
  const int rc = entry.CreateJobStartEntryDB();
  if (rc == 0) ReloadJobStarts();
  return rc;
}

int COperatorConsoleDoc::ModifyJobStart(CJobStart entry) {
  const int rc = entry.UpdateJobStartEntryDB();
  if (rc == 0) ReloadJobStarts();
  return rc;
}

int COperatorConsoleDoc::RemoveJobStart(CJobStart entry) {
  const int rc = entry.DeleteJobStartEntryDB();
  if (rc == 0) job_starts_.erase(entry.GetCN());
  return rc;
}

}  // namespace zyn::gui::manager

namespace zyn::gui::manager {

// While a request is under way the state is neither stopped nor running, so both this and
// CanStopMonitor answer false.
bool COperatorConsoleDoc::CanStartMonitor() { return MonitorState().load() == zyn::service::kMonitorStopped; }

bool COperatorConsoleDoc::CanStopMonitor() { return MonitorState().load() == zyn::service::kMonitorRunning; }

// Below major version 6 the outcome is handled here. An accepted start is followed by a query, and
// only if that answers does the state become changing; otherwise the query's failure is shown. A
// service that does not exist is reported with the state left alone.
void COperatorConsoleDoc::OnMonitorStart() {
  if (monitor_ == nullptr) return;
  if (GetOSMajorVersion(monitor_.get()) >= 6) {
    // Handed over: the watcher shows what became of it.
    (void)monitor_->Start();
    return;
  }
  const int rc = monitor_->Start();
  if (rc == zyn::service::kSvcDoesNotExist) {
    ShowSystemError(kStrServiceOpenFailed, rc);
    return;
  }
  if (rc == 0) {
    CWaitCursor wait;
    zyn::service::MonitorStatus status;
    const int query = monitor_->Query(&status);
    if (query == 0) {
      MonitorState().store(zyn::service::kMonitorChanging);
    } else {
      Report(StartStatusText(query));
    }
    return;
  }
  // The state is corrected first, yet the failure is still shown.
  if (rc == zyn::service::kSvcAlreadyRunning) MonitorState().store(zyn::service::kMonitorRunning);
  Report(StartFailureText(rc));
}

// Mirrors OnMonitorStart, but an accepted stop sets the changing state without a query, and the
// wait cursor covers the stop call itself.
void COperatorConsoleDoc::OnMonitorStop() {
  if (monitor_ == nullptr) return;
  if (GetOSMajorVersion(monitor_.get()) >= 6) {
    (void)monitor_->Stop();
    return;
  }
  CWaitCursor wait;
  const int rc = monitor_->Stop();
  if (rc == 0) {
    MonitorState().store(zyn::service::kMonitorChanging);
    return;
  }
  if (rc == zyn::service::kSvcDoesNotExist) {
    Report(StrF(kStrScmAccessFailed, SystemErrorDescription(rc).c_str()));
    return;
  }
  if (rc == zyn::service::kSvcNotActive) MonitorState().store(zyn::service::kMonitorStopped);
  Report(StopFailureText(rc));
}

void COperatorConsoleDoc::ShowSystemError(int resource, int code) { Report(SystemErrorText(resource, code)); }

}  // namespace zyn::gui::manager

namespace zyn::gui::manager {

int COperatorConsoleDoc::EnterOperatorCommand(const std::string& text) {
  if (text.empty()) return -1;
  COperCmd cmd;
  int rc = cmd.SetCommand(text.c_str());
  if (rc != 0) {
    Report(Str(kStrOperCmdRefused));
    return rc;
  }
  rc = cmd.WriteOperCmdIntoDB();
  if (rc != 0) {
    Report(StrF(kStrOperCmdFailed, rc));
    return rc;
  }
  // Removing the equal entry before appending keeps each command once, with the newest last: a, b,
  // c followed by a gives b, c, a. Only a stored command gets this far.
  std::erase(history_, text);
  history_.push_back(text);
  return 0;
}

}  // namespace zyn::gui::manager

namespace zyn::gui::manager {

// A return of 0 means that the command was stored, not that the stations were imported. The
// command does not enter the command history.
int COperatorConsoleDoc::ImportStationFile(const std::string& path) {
  if (MonitorState().load() != zyn::service::kMonitorRunning) {
    Report(Str(kStrMonitorNotActive));
    return -1;
  }
  COperCmd cmd;
  // The path is quoted so that a quote inside it cannot end the value early: /tmp/o'st becomes
  // MODST DSN='/tmp/o''st'.
  int rc = cmd.SetCommand(("MODST DSN=" + COperCmd::QuotedValue(path)).c_str());
  if (rc != 0) {
    Report(Str(kStrOperCmdRefused));
    return rc;
  }
  rc = cmd.WriteOperCmdIntoDB();
  if (rc != 0) Report(StrF(kStrOperCmdFailed, rc));
  return rc;
}

}  // namespace zyn::gui::manager
