// Whether another process could lock a file now: for the tests of the
// storage modules that take byte-range locks through the utility library.
#ifndef ZYN_TESTS_SUPPORT_FILE_LOCKS_H
#define ZYN_TESTS_SUPPORT_FILE_LOCKS_H

#include <fcntl.h>

#include <string>

#include "tests/support/child.h"
#include "util/kox_fileio.h"

namespace zyn::test {

// Whether another process could take the lock of bytes 0-3 of the file at once.
inline bool lock_free_elsewhere(const std::string& path) {
  const pid_t pid = spawn([&] {
    const int fd = kox_open(path.c_str(), O_RDWR, 0660);
    if (fd < 0) return 2;
    return kox_lock(fd, KOX_LK_NBLCK, 4) == 0 ? 0 : 1;
  });
  return wait_child(pid, 10000) == 0;
}

}  // namespace zyn::test

#endif
