// The walk over the regular files of a directory.
#include "core/base/dirwalk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using zyn::test::TempDir;
using zyn::test::write_file;

// What the callback has recorded, handed to it through the first of the walk's two untyped
// pointers.
struct Seen {
  std::vector<std::string> paths;
  int calls = 0;
};

// Returns the base plus the number of the call, so that the walk's result tells which call it came
// from: with base 10 the first gives 11, the second 12.
int record(const char *path, void *a, void *b) {
  auto *seen = static_cast<Seen *>(a);
  seen->paths.push_back(path);
  ++seen->calls;
  return *static_cast<int *>(b) + seen->calls;
}

TEST(DirForEachFile, VisitsRegularFilesOnly) {
  TempDir tmp;
  write_file(tmp.file("a.def"), "a");
  write_file(tmp.file("b.def"), "b");
  ASSERT_EQ(::mkdir(tmp.file("sub").c_str(), 0700), 0);
  // Would add a third call and the result 13 if the walk went down into subdirectories.
  write_file(tmp.file("sub/c.def"), "c");
  Seen seen;
  int base = 10;
  EXPECT_EQ(dir_for_each_file(tmp.path().c_str(), record, &seen, &base), 12);  // the last call's result
  ASSERT_EQ(seen.calls, 2);
  // The paths are checked without regard to order, as a directory has no fixed one.
  for (const std::string &p : seen.paths)
    EXPECT_TRUE(p == tmp.file("a.def") || p == tmp.file("b.def")) << p;
}

TEST(DirForEachFile, EmptyMissingAndInvalidDirectories) {
  TempDir tmp;
  Seen seen;
  int base = 0;
  EXPECT_EQ(dir_for_each_file(tmp.path().c_str(), record, &seen, &base), 0);
  EXPECT_EQ(dir_for_each_file(tmp.file("missing").c_str(), record, &seen, &base), 0);
  // Written after the first walk, which needs the directory empty.
  write_file(tmp.file("plain"), "x");
  EXPECT_EQ(dir_for_each_file(tmp.file("plain").c_str(), record, &seen, &base), DIRWALK_E_DIRECTORY);
  EXPECT_EQ(dir_for_each_file(nullptr, record, &seen, &base), DIRWALK_E_DIRECTORY);
  EXPECT_EQ(dir_for_each_file("", record, &seen, &base), DIRWALK_E_DIRECTORY);
  EXPECT_EQ(seen.calls, 0);
}

}  // namespace
