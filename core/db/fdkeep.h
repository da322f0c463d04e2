// Descriptors of table files that this process closed, kept open and
// unlocked for its next open of the same file, so that reopening a table
// costs no path walk, no new open file and no close.  The lock stays per
// statement: a kept descriptor holds no lock.  Used by the data files
// (isam_data) and the index files (bufpool); on only once the ISAM layer
// is initialised (isaminit), off again at its exit.
//
// With a descriptor goes the status its file had under the lock at its
// last open here, when that status can vouch for what was read then: the
// opener keeps what it read from the file (blocks, header) and takes it
// again at the next open when the file, locked once more, shows the same
// status (keep_unchanged).  A status vouches for the file only when its
// times were settled (older than the clock by a margin when it was taken),
// so that any later write gives the file other times, and only on a local
// filesystem, where the times come from this machine's clock.
#ifndef ZYN_CORE_DB_FDKEEP_H
#define ZYN_CORE_DB_FDKEEP_H

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>

namespace zyn::db {

// A file's status as a reopen compares it: identity, length, change times.
struct FileState {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  struct timespec mtim {};
  struct timespec ctim {};
};

// A descriptor taken out of the keep: the status saved with it (valid only
// when vouched) and whether its file is on a local filesystem.
struct KeptFile {
  int fd = -1;
  bool vouched = false;
  FileState state;
  bool local = false;
  // The file's status when it was taken (as keep_linked reads it): for a
  // file whose writers all hold a lock that the taker holds already, the
  // status under that lock.
  struct stat st {};
};

// Keeps at most n descriptors from now on (0: none); closes those over it.
void keep_limit(size_t n);
// A kept descriptor of the file opened under name, taken out of the keep,
// when it still refers to the file it was opened on and that file is still
// linked; otherwise -1 (a stale one is closed).  *out (when given) gets the
// descriptor, the status saved with it, its filesystem's kind and the
// status it shows now.
int keep_take(const char *name, KeptFile *out = nullptr);
// Keeps fd (unlocked, opened read-write under name on the file with device
// dev and inode ino) or closes it: keeping off, or a full keep (the oldest
// goes).  A forked child closes what it inherited first.  state: the status
// to save with it (null: none); local: its filesystem's kind.  0, or -1
// when a close failed.  *kept (when given) tells whether it was kept.
int keep_put(const char *name, int fd, dev_t dev, ino_t ino, const FileState *state = nullptr, bool local = false,
             bool *kept = nullptr);
// The status saved with the kept descriptor of name no longer vouches (this
// process wrote the file around the keep, as a journal's rollback does).
void keep_doubt(const char *name);
// After the lock is taken: whether the file behind fd is still linked (a
// table dropped meanwhile is opened anew by its name), with its status.
bool keep_linked(int fd, struct stat *st);

// The status of st.
FileState keep_state_of(const struct stat &st);
// Whether two statuses are the same file with the same length and times.
bool same_state(const FileState &a, const FileState &b);
// Whether the file shows now (st, under the lock) the status saved with k.
bool keep_unchanged(const KeptFile &k, const struct stat &st);
// Whether st, just taken under the lock, may be saved to vouch for what is
// read now: its times are settled by the clock and the file is local.
bool keep_vouches(const struct stat &st, bool local);
// Whether the file behind fd is on a local filesystem (ext2/3/4, xfs,
// btrfs, tmpfs, overlayfs), whose change times come from this machine.
bool keep_local(int fd);

// Counters of this process (for tests and the bench): opens whose kept
// status matched, and opens of a kept descriptor with a vouched status that
// did not match.
struct KeepStats {
  long unchanged = 0;
  long changed = 0;
};
KeepStats keep_stats();

// For tests: replaces the status call of keep_linked and the clock of
// keep_vouches (null: the system's again).
struct KeepSeam {
  int (*fstat)(int fd, struct stat *st) = nullptr;
  void (*now)(struct timespec *ts) = nullptr;
};
void keep_set_seam(const KeepSeam &seam);

}  // namespace zyn::db

#endif
