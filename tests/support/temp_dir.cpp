// Temporary directories of the tests: mkdtemp under $TMPDIR, removed whole.
#include "tests/support/temp_dir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace zyn::test {

// Ties a directory's life to an object: construction makes it and aborts the process on failure,
// and destruction removes the tree but ignores errors, so a failed cleanup does not fail a test.
TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zyn-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::dir(const std::string& name) const {
  const std::string d = file(name);
  if (::mkdir(d.c_str(), 0770) != 0) std::abort();
  return d;
}

}  // namespace zyn::test
