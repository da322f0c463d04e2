// The export lines of a shared library's version script: the lines
// "/* <ordinal> */ <name>;" in file order, which the exports tests compare
// with the library's table of ordinals.
#ifndef ZYN_TESTS_SUPPORT_VERSION_SCRIPT_H
#define ZYN_TESTS_SUPPORT_VERSION_SCRIPT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace zyn::test {

struct ScriptExport {
  int ordinal;
  std::string name;
};

inline std::vector<ScriptExport> version_script_exports(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  std::vector<ScriptExport> out;
  for (std::string text; std::getline(in, text);) {
    int ordinal = 0;
    char name[128] = {};
    if (std::sscanf(text.c_str(), " /* %d */ %127[A-Za-z0-9_] ;", &ordinal, name) == 2) out.push_back({ordinal, name});
  }
  return out;
}

}  // namespace zyn::test

#endif
