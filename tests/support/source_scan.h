// A reader of the source tree for the tests that hold the code's literal
// names against the data that must know them: the message keys it logs
// against the catalogue, the parameter names it reads against the
// creation's default rows.  It finds the calls of a set of entry functions
// with a literal name at a given argument, and follows the functions that
// hand one of their own parameters on as that name (wrappers), so that a
// literal given to a wrapper counts as well.
#ifndef ZYN_TESTS_SUPPORT_SOURCE_SCAN_H
#define ZYN_TESTS_SUPPORT_SOURCE_SCAN_H

#include <string>
#include <vector>

namespace zyn::test::scan {

// One source file: its path relative to the tree's root and its text.
struct SourceFile {
  std::string path;
  std::string text;
};

// A function whose call names something: the name is its key_arg-th
// argument (from 0); the group is its group_arg-th argument, or the fixed
// group when group_arg is -1 (empty: the calls have no group).  A call
// whose first argument is not one of first_arg_in (when given) is not one.
struct Entry {
  std::string function;
  int group_arg = -1;
  std::string group;
  int key_arg = 0;
  std::vector<std::string> first_arg_in;
};

// One literal name found: file and line of the call, the function called,
// the group (as written, not upper-cased) and the name.
struct Found {
  std::string file;
  int line = 0;
  std::string function;
  std::string group;
  std::string key;
};

struct Result {
  std::vector<Found> found;
  // Calls whose name is neither a literal, a constant, nor a parameter of
  // the function around them ("file:line function(argument)"): a name the
  // reader cannot know, such as one computed at run time.
  std::vector<std::string> unresolved;
  // The wrappers found, "file function" (file empty for one that a header
  // declares, which counts in every file).
  std::vector<std::string> wrappers;
};

// The .cpp, .h and .c files under the folders dirs of root, in path order.
std::vector<SourceFile> read_tree(const std::string& root, const std::vector<std::string>& dirs);

// The calls of entries and of the wrappers over them in files.
Result find_names(const std::vector<SourceFile>& files, const std::vector<Entry>& entries);

// The text of a source without its comments (string and character literals
// kept, a comment's line ends kept so that line numbers stay).
std::string without_comments(const std::string& text);

}  // namespace zyn::test::scan

#endif
