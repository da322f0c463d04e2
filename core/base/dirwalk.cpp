// The walk over the regular files of one directory: each entry but "." and
// ".." whose status (through the utility library) says regular file is
// handed to the caller's function with its full path; the last call's result
// is the walk's result.  A directory that does not exist is an empty one.
// The directory is only read.
#include "core/base/dirwalk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "util/kox_fileio.h"

extern "C" {

int dir_for_each_file(const char *directory, dir_file_fn fn, void *value1, void *value2) {
  if (directory == nullptr || directory[0] == '\0' || fn == nullptr) return DIRWALK_E_DIRECTORY;
  DIR *d = ::opendir(directory);
  if (d == nullptr) return errno == ENOENT ? 0 : DIRWALK_E_DIRECTORY;
  std::string base = directory;
  if (base.back() != '/') base += '/';
  int result = 0;
  while (const dirent *e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    const std::string path = base + e->d_name;
    KOX_STAT st;
    if (kox_stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) result = fn(path.c_str(), value1, value2);
  }
  (void)::closedir(d);  // read-only
  return result;
}

}  // extern "C"
