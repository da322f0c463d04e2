// Small path helpers of the key manager's windows.
#ifndef ZYN_GUI_KEYMGR_PATHS_H
#define ZYN_GUI_KEYMGR_PATHS_H

#include <sys/stat.h>

#include <string>

namespace zyn::keymgr {

// Whether path names something (a directory too).
inline bool PathExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

inline bool IsDirectory(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// name in dir (name alone when dir is empty).
inline std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace zyn::keymgr

#endif
