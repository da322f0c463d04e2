// The log gateway's queues and their writers: the log list, emptied into the
// monitor log by the log writer, and the database-log list, whose pieces are
// joined into whole entries and appended to the database-log file by the
// database-log writer.  Both lists are bounded.  Thread-safe.
#ifndef ZYN_SERVER_LGW_LGWQUEUE_H
#define ZYN_SERVER_LGW_LGWQUEUE_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "server/lgw/lgwframe.h"
#include "server/lgw/lgwutil.h"

namespace zyn::lgw {

inline constexpr std::size_t kLogTextMax = 2019;       // a longer text is cut
inline constexpr std::size_t kLogListMax = 4096;        // entries waiting to be written
inline constexpr std::size_t kDbLogListMax = 512;       // entries assembled or waiting
inline constexpr std::uint32_t kDbLogPiecesMax = 4096;  // pieces of one entry
inline constexpr long kDbLogDefaultLimit = 1000000;     // RLDBMAXSIZE missing or negative

struct LogEntry {
  unsigned char time[4] = {0, 0, 0, 0};
  std::string text;
};

// First in, first out.  add() waits while the list is full, so that a fast
// client slows down instead of losing lines.
class LogList {
 public:
  explicit LogList(std::size_t max = kLogListMax) : max_(max) {}
  // Appends a copy (text cut to kLogTextMax bytes) and sets *event; while
  // the list is full, waits for the writer to make room.  0;
  // LGW_RC_LOG_GONE when the writer is not running; LGW_RC_LOG_ADD when no
  // text is given.
  int add(const unsigned char time[4], const char* text, std::size_t len, AutoEvent* event);
  // The oldest entry: true, or false when the list is empty.
  bool take(LogEntry* out);
  std::size_t size();
  std::size_t added();
  void set_writer_alive(bool alive);
  bool writer_alive();

 private:
  std::mutex m_;
  std::condition_variable room_;
  std::deque<LogEntry> q_;
  std::size_t max_;
  std::size_t added_ = 0;
  bool alive_ = false;
};

// Writes one log record (4 time bytes, then the text and its NUL, padded so
// that the class and separator offsets are inside) and returns 0 or a code.
using LogSink = std::function<int(const char* record)>;

// The log writer: takes entries until *stop is set, then writes what is
// left; each written entry sets the presence event (when presence is true).
// Returns the end code: 97 after a stop, else LGW_RC_RPMMSG + the sink's code.
int log_writer_run(LogList& list, AutoEvent& event, const LogSink& sink, bool presence,
                   const std::atomic<bool>& stop);

// Pieces of database-log entries, joined per entry id.
class DbLogList {
 public:
  explicit DbLogList(std::size_t max = kDbLogListMax) : max_(max) {}
  // Adds a piece: piece 1 begins an entry (a still incomplete entry of the
  // same id is dropped: its sender has begun a new text), a later piece is
  // chained when it is the next of the first entry of its id and agrees on
  // the count; any other piece is dropped (result 0).  When the list is
  // full, waits for room while whole entries wait to be written, else drops
  // the oldest incomplete entry.  0; LGW_RC_DBLOG_ADD when the writer is
  // not running.  Sets *event on 0.
  int add(const Piece& piece, AutoEvent* event);
  // The first complete entry in list order, its pieces joined (a piece
  // ending in NUL is continued over that byte): true, or false when none.
  bool take(std::string* text);
  std::size_t size();
  std::size_t dropped();
  // Failed writes of the database-log file, counted by the writer.
  std::size_t count_failure();
  std::size_t failures();
  void set_writer_alive(bool alive);
  bool writer_alive();

 private:
  struct Entry {
    std::uint32_t id = 0, count = 0, received = 0;
    std::size_t total = 0;
    std::vector<std::string> pieces;
  };
  std::mutex m_;
  std::condition_variable room_;
  std::list<Entry> entries_;
  std::size_t max_;
  std::size_t dropped_ = 0;
  std::size_t failures_ = 0;
  bool alive_ = false;
};

// The database-log file: appended to, and rotated once larger than its limit.
class DbLogFile {
 public:
  // Name and limit given (tests); without, the first write reads DSN_DB_LOG
  // and RLDBMAXSIZE.
  void configure(const std::string& name, long limit);
  // Appends text without its NUL.  0 (also for an empty text); 5100000 no
  // file name; 81952768 the file cannot be opened; 81948672 a write failed.
  int write(const char* text);
  long size() const { return size_; }
  long limit() const { return limit_; }
  ~DbLogFile();

 private:
  int open_file();
  bool configured_ = false, initialised_ = false;
  std::string name_;
  long limit_ = kDbLogDefaultLimit;
  long size_ = 0;
  int fd_ = -1;
};

// RLDBMAXSIZE as an integer with a base prefix; missing, unreadable or
// negative: 1000000; 0: no limit.
long db_log_limit(const char* value);

// The database-log writer: takes whole entries and appends them to the file
// until *stop is set, then writes what is left.  A failed write is counted
// and tried again a second later; at the stop it is tried once and then
// given up.  Returns 97.
int dblog_writer_run(DbLogList& list, AutoEvent& event, DbLogFile& file, const std::atomic<bool>& stop);

// The gateway's lists, events and file.
struct Queues {
  std::atomic<bool> writers_stop{false};  // set once every client thread has ended
  LogList log;
  AutoEvent log_event;
  DbLogList dblog;
  AutoEvent dblog_event;
  DbLogFile dblog_file;
};
Queues& queues();

// Readies the gateway's shared state for a run: the writers' stop cleared,
// the log and database-log events reset.  0.
int InitLGWUtils();

// Appends a log entry to the gateway's log list and sets the log event (as
// LogList::add).
int AddAfterTail(const unsigned char time[4], const char* text, std::size_t len);
// The writers' events (event null: the gateway's own).  Check waits up to a
// second: 91 (log) or 93 (database log) when it was set, else 0.
inline constexpr int kLogEventSet = 91;
inline constexpr int kDbLogEventSet = 93;
inline constexpr int kWriterWaitMs = 1000;
int SetLogEvent();
int CheckLogEvent(AutoEvent* event = nullptr);
int SetDBLogEvent();
int CheckDBLogEvent(AutoEvent* event = nullptr);
// 0 while the gateway's writer runs, else LGW_RC_LOG_GONE / LGW_RC_DBLOG_GONE;
// with wait, a running writer is given 10 ms to end first.
int CheckLogThread(bool wait);
int CheckDBLogThread(bool wait);

// Writes the oldest entry of the list (and, with presence, sets the presence
// event): 0, LGW_RC_EMPTY when the list is empty, LGW_RC_RPMMSG + the sink's
// code (the entry is lost).
int ReadFromHeadOfList(LogList& list, const LogSink& sink, bool presence);
// Appends text to the file (null: the gateway's database-log file); as
// DbLogFile::write.
int WriteDBLogToFile(const char* text, DbLogFile* file = nullptr);
// Writes *text to the file, taking the first complete entry of the list into
// it first when it is empty: 0 (*text cleared), LGW_RC_EMPTY when no entry
// is complete, or the code of the write (*text kept for another try).
int ReadFromDBLogList(DbLogList& list, DbLogFile& file, std::string* text);

// The writer threads' routines on the gateway's lists, events and file.
int LogMessageThread();
int DBLogMessageThread();

}  // namespace zyn::lgw

extern "C" {
// A log entry (4 time bytes, then a NUL-terminated text) into the gateway's
// log list.  0, 15900000, or 8100000 when the log writer has ended.
ZYN_NODISCARD int rpwmsg(const char* entry);
// A 'D' text (piece head and piece) into the database-log list.  0 or
// 16700000 (no text, too short, writer ended).
ZYN_NODISCARD int AddToDBLogList(const char* text, int length);
}

#endif
