// A temporary directory per test (or per test program), removed with
// everything in it.  Not shared between threads.
#ifndef ZYN_TESTS_SUPPORT_TEMP_DIR_H
#define ZYN_TESTS_SUPPORT_TEMP_DIR_H

#include <string>

namespace zyn::test {

// A fresh directory under $TMPDIR (or /tmp), named zyn-XXXXXX; the process
// aborts when none can be made.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path()/name; nothing is made.
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Makes the directory path()/name (mode 0770) and returns its path; the
  // process aborts when it cannot be made.
  std::string dir(const std::string& name) const;

 private:
  std::string path_;
};

}  // namespace zyn::test

#endif
