// The log gateway's log list, database-log list and their writer threads.
//
// Client threads only append to the lists; each writer thread takes from its
// list and does the slow part (the monitor log, the database-log file)
// outside the list's lock.  Both lists are bounded: the log list makes an
// appender wait for room, the database-log list waits for room while whole
// entries wait to be written and otherwise drops the oldest incomplete
// entry, which would never complete.  A database-log write that fails is
// counted and tried again a second later, so that a full disk or a file
// moved away delays the entries instead of ending the gateway; only at the
// stop is an entry that still cannot be written given up (traced).  A
// writer that finds its list empty
// waits for its event at most one second before it looks again, so a lost
// wake-up delays an entry by a second at most.
//
// Invariants:
//   1. An entry leaves a list only to be written, or as a counted drop.
//   2. The writers are stopped only after every client thread has ended,
//      and each writes everything still queued before it ends.
//   3. The database-log file's size counter is the size at its opening plus
//      the bytes appended since; a rotation starts it at 0.
#include "server/lgw/lgwqueue.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/base/lpenv.h"
#include "core/monsvc/monlog.h"
#include "util/kox_diag.h"
#include "util/kox_fileio.h"

namespace zyn::lgw {

namespace {

constexpr int kRetryPauseMs = 1000;  // between tries of a failed database-log write
constexpr int kRoomWaitMs = 100;  // waits for room look at the writer's state this often

}  // namespace

// ---- Log list -----------------------------------------------------------------

int LogList::add(const unsigned char time[4], const char* text, std::size_t len, AutoEvent* event) {
  if (text == nullptr) return LGW_RC_LOG_ADD;
  LogEntry e;
  std::memcpy(e.time, time, 4);
  e.text.assign(text, len < kLogTextMax ? len : kLogTextMax);
  std::size_t count = 0;
  {
    std::unique_lock<std::mutex> lk(m_);
    for (;;) {
      if (!alive_) return LGW_RC_LOG_GONE;
      if (q_.size() < max_) break;
      room_.wait_for(lk, std::chrono::milliseconds(kRoomWaitMs));
    }
    q_.push_back(std::move(e));
    count = ++added_;
  }
  LGW_TRACE("l", 16, "AddAfterTail MsgCount %d ", static_cast<int>(count));
  if (event != nullptr) event->set();
  return 0;
}

bool LogList::take(LogEntry* out) {
  {
    std::lock_guard<std::mutex> lk(m_);
    if (q_.empty()) return false;
    *out = std::move(q_.front());
    q_.pop_front();
  }
  room_.notify_one();
  return true;
}

std::size_t LogList::size() {
  std::lock_guard<std::mutex> lk(m_);
  return q_.size();
}

std::size_t LogList::added() {
  std::lock_guard<std::mutex> lk(m_);
  return added_;
}

void LogList::set_writer_alive(bool alive) {
  {
    std::lock_guard<std::mutex> lk(m_);
    alive_ = alive;
  }
  room_.notify_all();
}

bool LogList::writer_alive() {
  std::lock_guard<std::mutex> lk(m_);
  return alive_;
}

int ReadFromHeadOfList(LogList& list, const LogSink& sink, bool presence) {
  LogEntry e;
  if (!list.take(&e)) return LGW_RC_EMPTY;
  // The record as the monitor log reads it: time, class, separator, text;
  // two NULs more keep the class and text offsets inside a short text.
  std::string record(reinterpret_cast<const char*>(e.time), 4);
  record += e.text;
  record.append(3, '\0');
  int rc = 0;
  {
    std::lock_guard<std::recursive_mutex> lk(core_lock());
    rc = sink(record.data());
  }
  if (rc != 0) {
    LGW_TRACE("l", 1, "ReadFromHeadOfList: rpmmsg rc=%d for %s", rc, e.text.c_str());
    return LGW_RC_RPMMSG + rc;
  }
  if (presence) (void)rpwwake();  // traced there; a missed wake-up costs nothing
  return 0;
}

int log_writer_run(LogList& list, AutoEvent& event, const LogSink& sink, bool presence,
                   const std::atomic<bool>& stop) {
  list.set_writer_alive(true);
  LGW_TRACE("l", 9, "LogMessageThread started");
  int rc = 0;
  while (rc == 0) {
    if (stop.load()) {
      rc = LGW_RC_STOP;
      break;
    }
    rc = ReadFromHeadOfList(list, sink, presence);
    if (rc == LGW_RC_EMPTY) {
      (void)CheckLogEvent(&event);  // set or timed out: look again
      rc = 0;
    }
  }
  if (rc == LGW_RC_STOP)
    while (ReadFromHeadOfList(list, sink, presence) == 0) {
    }
  LGW_TRACE("l", 9, "LogMessageThread exited with rc %d", rc);
  list.set_writer_alive(false);
  return rc;
}

// ---- Database-log list --------------------------------------------------------

int DbLogList::add(const Piece& piece, AutoEvent* event) {
  std::string bytes(reinterpret_cast<const char*>(piece.bytes), piece.length);
  const char* note = nullptr;
  int rc = 0;
  {
    std::unique_lock<std::mutex> lk(m_);
    if (!alive_) {
      rc = LGW_RC_DBLOG_ADD;
      note = "AddToDBLogList failed: DBLogThread gone!";
    } else if (piece.number == 1) {
      if (piece.count == 0 || piece.count > kDbLogPiecesMax) {
        note = "AddToDBLogList: piece count out of range, piece dropped";
      } else {
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
          if (it->id == piece.id && it->received < it->count) {
            entries_.erase(it);
            ++dropped_;
            note = "AddToDBLogList: incomplete entry of the same id dropped";
            break;
          }
        }
        for (;;) {
          if (entries_.size() < max_) break;
          bool complete_waiting = false;
          for (const Entry& x : entries_) complete_waiting |= x.received == x.count;
          if (!complete_waiting) {
            for (auto it = entries_.begin(); it != entries_.end(); ++it) {
              if (it->received < it->count) {
                entries_.erase(it);
                ++dropped_;
                note = "AddToDBLogList: list full, oldest incomplete entry dropped";
                break;
              }
            }
            continue;
          }
          if (!alive_) return LGW_RC_DBLOG_ADD;
          room_.wait_for(lk, std::chrono::milliseconds(kRoomWaitMs));
        }
        Entry e;
        e.id = piece.id;
        e.count = piece.count;
        e.received = 1;
        e.total = bytes.size();
        e.pieces.push_back(std::move(bytes));
        entries_.push_back(std::move(e));
      }
    } else {
      auto it = entries_.begin();
      while (it != entries_.end() && it->id != piece.id) ++it;
      if (it == entries_.end()) {
        note = "AddToDBLogList failed: elem to append not found";
      } else if (it->count == piece.count && piece.number == it->received + 1) {
        it->total += bytes.size();
        it->pieces.push_back(std::move(bytes));
        ++it->received;
      }
    }
  }
  if (note != nullptr) LGW_TRACE("l", 1, "%s", note);
  if (rc == 0 && event != nullptr) event->set();
  LGW_TRACE("l", rc == 0 ? 9 : 1, "%s: rc=%d", "AddToDBLogList", rc);
  return rc;
}

bool DbLogList::take(std::string* text) {
  Entry e;
  {
    std::lock_guard<std::mutex> lk(m_);
    auto it = entries_.begin();
    while (it != entries_.end() && it->received != it->count) ++it;
    if (it == entries_.end()) return false;
    e = std::move(*it);
    entries_.erase(it);
  }
  room_.notify_one();
  text->clear();
  text->reserve(e.total + 1);
  for (const std::string& p : e.pieces) {
    if (!text->empty() && text->back() == '\0') text->pop_back();
    *text += p;
  }
  return true;
}

std::size_t DbLogList::size() {
  std::lock_guard<std::mutex> lk(m_);
  return entries_.size();
}

std::size_t DbLogList::dropped() {
  std::lock_guard<std::mutex> lk(m_);
  return dropped_;
}

std::size_t DbLogList::count_failure() {
  std::lock_guard<std::mutex> lk(m_);
  return ++failures_;
}

std::size_t DbLogList::failures() {
  std::lock_guard<std::mutex> lk(m_);
  return failures_;
}

void DbLogList::set_writer_alive(bool alive) {
  {
    std::lock_guard<std::mutex> lk(m_);
    alive_ = alive;
  }
  room_.notify_all();
}

bool DbLogList::writer_alive() {
  std::lock_guard<std::mutex> lk(m_);
  return alive_;
}

// ---- Database-log file --------------------------------------------------------

long db_log_limit(const char* value) {
  if (value == nullptr || value[0] == '\0') return kDbLogDefaultLimit;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(value, &end, 0);
  if (end == value || errno != 0 || v < 0) return kDbLogDefaultLimit;
  return v;
}

void DbLogFile::configure(const std::string& name, long limit) {
  name_ = name;
  limit_ = limit;
  configured_ = true;
}

DbLogFile::~DbLogFile() {
  if (fd_ >= 0) (void)kox_close(fd_);  // nothing is pending: every write went out whole
}

int DbLogFile::open_file() {
  if (!configured_) {
    std::lock_guard<std::recursive_mutex> lk(core_lock());
    char value[LPENV_VALUE_SIZE] = "";
    limit_ = db_log_limit(lpenv(LPENV_GETENV, "RLDBMAXSIZE", value) == 0 ? value : nullptr);
    char path[LPENV_VALUE_SIZE] = "";
    name_ = lpenv(LPENV_GETENV, "DSN_DB_LOG", path) == 0 ? path : "";
  }
  if (name_.empty()) {
    LGW_TRACE("l", 1, "%s, error, no valid DbLogFilename is given", "WriteDBLogToFile");
    return LGW_RC_DBLOG_NAME;
  }
  KOX_STAT st{};
  size_ = kox_stat(name_.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
  fd_ = kox_open(name_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0664);
  if (fd_ < 0) {
    LGW_TRACE("l", 1, "%s, error, open of DbLogFilename %s failed with errno %d", "WriteDBLogToFile",
              name_.c_str(), errno);
    return LGW_RC_DBLOG_OPEN;
  }
  LGW_TRACE("l", 9, "%s, use %s as DbLogFile (size = %d)", "WriteDBLogToFile", name_.c_str(),
            static_cast<int>(size_));
  initialised_ = true;
  return 0;
}

int DbLogFile::write(const char* text) {
  if (text == nullptr || text[0] == '\0') {
    LGW_TRACE("l", 1, "%s, bad pDbLogMsg (%p) or len = 0", "WriteDBLogToFile", static_cast<const void*>(text));
    return 0;
  }
  if (!initialised_) {
    const int rc = open_file();
    if (rc != 0) {
      LGW_TRACE("l", 1, "%s, initialize failed with iRet=%d", "WriteDBLogToFile", rc);
      return rc;
    }
  }
  const std::size_t n = std::strlen(text);
  if (kox_write(fd_, text, static_cast<unsigned>(n)) != static_cast<int>(n)) {
    LGW_TRACE("l", 1, "%s, error, write %s failed with errno %d", "WriteDBLogToFile", name_.c_str(), errno);
    return LGW_RC_DBLOG_WRITE;
  }
  size_ += static_cast<long>(n);
  LGW_TRACE("l", 16, "%s, check size lRldbMaxSize=%d lCurLogSize=%d pcLogName=%s", "WriteDBLogToFile",
            static_cast<int>(limit_), static_cast<int>(size_), name_.c_str());
  if (limit_ > 0 && size_ > limit_) {
    LGW_TRACE("l", 9, "%s, rename pcLogName=%s", "WriteDBLogToFile", name_.c_str());
    (void)kox_close(fd_);  // every byte was written whole
    fd_ = -1;
    {
      std::lock_guard<std::recursive_mutex> lk(core_lock());
      (void)kox_LogfileRenLogs(name_.c_str(), 0, 0);  // always 0; a failed rename is traced there
    }
    initialised_ = false;
    if (open_file() != 0) return LGW_RC_DBLOG_OPEN;
    size_ = 0;
  }
  return 0;
}

int WriteDBLogToFile(const char* text, DbLogFile* file) {
  return (file != nullptr ? *file : queues().dblog_file).write(text);
}

int ReadFromDBLogList(DbLogList& list, DbLogFile& file, std::string* text) {
  if (text->empty() && !list.take(text)) return LGW_RC_EMPTY;
  const int rc = WriteDBLogToFile(text->c_str(), &file);
  if (rc == 0) text->clear();
  return rc;
}

int dblog_writer_run(DbLogList& list, AutoEvent& event, DbLogFile& file, const std::atomic<bool>& stop) {
  list.set_writer_alive(true);
  LGW_TRACE("l", 9, "%s, DBLogMessageThread started", "DBLogMessageThread");
  std::string text;  // not empty: failed to be written and is tried again
  for (;;) {
    const bool stopping = stop.load();
    const int rc = ReadFromDBLogList(list, file, &text);
    if (rc == 0) continue;
    if (rc == LGW_RC_EMPTY) {
      if (stopping) break;
      (void)CheckDBLogEvent(&event);  // set or timed out: look again
      continue;
    }
    const std::size_t failures = list.count_failure();
    LGW_TRACE("l", 1, "%s, WriteDBLogToFile failed rc %d (%d failures)", "ReadFromDBLogList", rc,
              static_cast<int>(failures));
    if (stopping) {
      LGW_TRACE("l", 1, "%s: at the stop, entry not written: %s", "DBLogMessageThread", text.c_str());
      text.clear();
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kRetryPauseMs));
  }
  LGW_TRACE("l", 9, "%s: exited with rc %d", "DBLogMessageThread", LGW_RC_STOP);
  list.set_writer_alive(false);
  return LGW_RC_STOP;
}

Queues& queues() {
  static Queues q;
  return q;
}

int InitLGWUtils() {
  Queues& q = queues();
  q.writers_stop.store(false);
  q.log_event.reset();
  q.dblog_event.reset();
  return 0;
}

int AddAfterTail(const unsigned char time[4], const char* text, std::size_t len) {
  Queues& q = queues();
  return q.log.add(time, text, len, &q.log_event);
}

int SetLogEvent() {
  queues().log_event.set();
  return 0;
}

int CheckLogEvent(AutoEvent* event) {
  return (event != nullptr ? *event : queues().log_event).wait(kWriterWaitMs) ? kLogEventSet : 0;
}

int SetDBLogEvent() {
  queues().dblog_event.set();
  return 0;
}

int CheckDBLogEvent(AutoEvent* event) {
  return (event != nullptr ? *event : queues().dblog_event).wait(kWriterWaitMs) ? kDbLogEventSet : 0;
}

namespace {

constexpr int kThreadEndWaitMs = 10;

// 0 while alive() says so (after the wait, with wait), else gone.
template <class List>
int check_writer(List& list, bool wait, int gone) {
  if (wait && list.writer_alive()) std::this_thread::sleep_for(std::chrono::milliseconds(kThreadEndWaitMs));
  return list.writer_alive() ? 0 : gone;
}

}  // namespace

int CheckLogThread(bool wait) { return check_writer(queues().log, wait, LGW_RC_LOG_GONE); }
int CheckDBLogThread(bool wait) { return check_writer(queues().dblog, wait, LGW_RC_DBLOG_GONE); }

int LogMessageThread() {
  Queues& q = queues();
  return log_writer_run(q.log, q.log_event, rpmmsg, true, q.writers_stop);
}

int DBLogMessageThread() {
  Queues& q = queues();
  return dblog_writer_run(q.dblog, q.dblog_event, q.dblog_file, q.writers_stop);
}

}  // namespace zyn::lgw

extern "C" {

int rpwmsg(const char* entry) {
  if (entry == nullptr) return LGW_RC_LOG_ADD;
  const char* text = entry + 4;
  return zyn::lgw::AddAfterTail(reinterpret_cast<const unsigned char*>(entry), text, std::strlen(text));
}

int AddToDBLogList(const char* text, int length) {
  zyn::lgw::Piece piece;
  if (text == nullptr || length < 0 ||
      !zyn::lgw::parse_piece(reinterpret_cast<const unsigned char*>(text), static_cast<std::size_t>(length), &piece)) {
    LGW_TRACE("l", 1, "%s: error no input rc=%d", "AddToDBLogList", LGW_RC_DBLOG_ADD);
    return LGW_RC_DBLOG_ADD;
  }
  auto& q = zyn::lgw::queues();
  return q.dblog.add(piece, &q.dblog_event);
}

}  // extern "C"
