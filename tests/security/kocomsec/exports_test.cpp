// The exports of libkoComSec: the table is in ascending ordinal order and
// agrees row by row with the version script, every name of it is a dynamic
// symbol of the shared library bound to the table's function, and the
// library exports nothing else.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "security/kocomsec/kocomsec.h"
#include "tests/support/version_script.h"

namespace {

std::string library_path() { return std::string(ZYN_BIN_DIR) + "/../lib/libkoComSec.so"; }

std::vector<zyn::test::ScriptExport> map_entries() {
  return zyn::test::version_script_exports(std::string(ZYN_SOURCE_DIR) + "/security/kocomsec/kocomsec.map");
}

// The defined dynamic symbols of the library, as the system's nm lists them.
std::set<std::string> dynamic_symbols() {
  std::set<std::string> out;
  const std::string cmd = "nm -D --defined-only '" + library_path() + "' 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char line[512];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    char addr[64], type[8], name[256];
    if (std::sscanf(line, "%63s %7s %255s", addr, type, name) != 3 || type[0] == 'A') continue;
    std::string n = name;
    if (const size_t at = n.find('@'); at != std::string::npos) n.resize(at);
    out.insert(n);
  }
  EXPECT_EQ(::pclose(p), 0);
  return out;
}

TEST(KocomsecExports, TableAndVersionScriptAgree) {
  int count = 0;
  const CsExport* table = koCSExports(&count);
  const std::vector<zyn::test::ScriptExport> map = map_entries();
  ASSERT_EQ(static_cast<size_t>(count), map.size());
  ASSERT_GT(count, 0);
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(table[i].ordinal, map[static_cast<size_t>(i)].ordinal);
    EXPECT_EQ(table[i].name, map[static_cast<size_t>(i)].name);
    if (i > 0) {
      EXPECT_GT(table[i].ordinal, table[i - 1].ordinal);
    }
    EXPECT_EQ(koCSProc(table[i].ordinal), table[i].fn);
  }
  EXPECT_EQ(table[count].ordinal, 0) << "a row with ordinal 0 ends the table";
  EXPECT_EQ(koCSProc(0), nullptr);
  EXPECT_EQ(koCSProc(14), nullptr);
  EXPECT_EQ(koCSProc(1000), nullptr);
}

TEST(KocomsecExports, TheSharedLibraryExportsTheTableAndNothingElse) {
  void* lib = dlopen(library_path().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  using Table = const CsExport* (*)(int*);
  auto lib_table = reinterpret_cast<Table>(dlsym(lib, "koCSExports"));
  ASSERT_NE(lib_table, nullptr);
  int count = 0;
  const CsExport* table = lib_table(&count);
  std::set<std::string> names = {"koCSExports", "koCSProc"};
  for (int i = 0; i < count; ++i) {
    void* sym = dlsym(lib, table[i].name);
    ASSERT_NE(sym, nullptr) << table[i].name;
    EXPECT_EQ(sym, reinterpret_cast<void*>(table[i].fn)) << table[i].name;
    names.insert(table[i].name);
  }
  EXPECT_EQ(dynamic_symbols(), names);
  dlclose(lib);
}

}  // namespace
