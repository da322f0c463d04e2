// Descriptors of table files that this process closed, kept open and
// unlocked for its next open of the same file, so that reopening a table
// costs no path walk, no new open file and no close.  The lock stays per
// statement: a kept descriptor holds no lock.  Used by the data files
// (isam_data) and the index files (bufpool); on only once the ISAM layer
// is initialised (isaminit), off again at its exit.
#ifndef ZYN_CORE_DB_FDKEEP_H
#define ZYN_CORE_DB_FDKEEP_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace zyn::db {

// Keeps at most n descriptors from now on (0: none); closes those over it.
void keep_limit(size_t n);
// A kept descriptor of the file opened under name, taken out of the keep,
// when it still refers to the file it was opened on and that file is still
// linked; otherwise -1 (a stale one is closed).
int keep_take(const char *name);
// Keeps fd (unlocked, opened read-write under name on the file with device
// dev and inode ino) or closes it: keeping off, or a full keep (the oldest
// goes).  A forked child closes what it inherited first.  0, or -1 when a
// close failed.
int keep_put(const char *name, int fd, dev_t dev, ino_t ino);
// After the lock is taken: whether the file behind fd is still linked (a
// table dropped meanwhile is opened anew by its name), with its status.
bool keep_linked(int fd, struct stat *st);

}  // namespace zyn::db

#endif
