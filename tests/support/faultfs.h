// A file double for tests: swaps the entries of libkoxutil's table of system
// calls, counts the calls of each kind and fails the N-th one on request
// (EIO, ENOSPC or any errno).  One FaultFs at a time in a process; its state
// is shared by all threads (and copied into forked children).
#ifndef ZYN_TESTS_SUPPORT_FAULTFS_H
#define ZYN_TESTS_SUPPORT_FAULTFS_H

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "util/kox_fileio.h"

namespace zyn::test {

// The kinds of calls the double tells apart.
enum class FsOp {
  kOpen,       // open (also of streams)
  kRead,       // read, pread
  kWrite,      // write, pwrite, pwritev
  kFsync,      // fsync
  kFtruncate,  // ftruncate
  kLock,       // taking a byte-range lock (not releasing one)
  kRename,     // rename
  kUnlink,     // unlink
  kStat,       // fstat
  kClose,      // close: a failed one still releases the descriptor, as Linux does
};

// One call as the double sees it, before it reaches the system.
struct FsCall {
  FsOp op;
  int entry;             // KOX_SYS_* of the table entry
  int fd;                // -1 for calls by name
  int64_t offset;        // pread/pwrite offset; -1: the descriptor's position
  size_t size;           // bytes to read or write
  const char* path;      // open, rename (the source), unlink; else null
};

class FaultFs {
 public:
  // Decides whether a call belongs to a watch.  It runs under the double's
  // lock and must not call the kox_* wrappers (POSIX calls are fine).
  using Filter = std::function<bool(const FsCall&)>;

  FaultFs();   // puts its entries over those the table holds now
  ~FaultFs();  // puts those entries back
  FaultFs(const FaultFs&) = delete;
  FaultFs& operator=(const FaultFs&) = delete;

  // A class of calls to count and to fail: the calls of op that pass filter
  // (every call of op without one).  Returns the watch's number.
  int watch(FsOp op, Filter filter = {});
  // The n-th call of the watch from now on fails with err (n >= 1); with
  // persist every later one fails too.  n = 0 fails nothing more.
  void fail_at(int watch, long n, int err = EIO, bool persist = false);
  // watch(op) and fail_at in one: the watch's number.
  int fail(FsOp op, long n, int err = EIO, bool persist = false);
  // Stops every failure; the counting goes on.
  void disarm();

  // Calls of the watch that reached the system and succeeded.
  long done(int watch) const;
  // Calls of the watch the double failed.
  long failed(int watch) const;
  // Calls the double failed since it was made, over all watches.
  long failed_total() const;
};

}  // namespace zyn::test

#endif
