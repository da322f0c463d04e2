// The exports of libzyncs: every ordinal of the table is in the shared
// library's dynamic symbol table under its name, the version script lists
// the same names in the same ordinal order, and the inner functions stay
// local.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

#include "security/zyncs/zyncs.h"
#include "tests/support/version_script.h"

namespace {

std::string library_path() { return std::string(ZYN_BIN_DIR) + "/../lib/libzyncs.so"; }

std::vector<zyn::test::ScriptExport> map_entries() {
  return zyn::test::version_script_exports(std::string(ZYN_SOURCE_DIR) + "/security/zyncs/zyncs.map");
}

TEST(ZyncsExports, TableAndVersionScriptAgree) {
  int count = 0;
  const CsExport* table = zyncsExports(&count);
  const std::vector<zyn::test::ScriptExport> map = map_entries();
  ASSERT_EQ(static_cast<size_t>(count), map.size());
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(table[i].ordinal, map[static_cast<size_t>(i)].ordinal);
    EXPECT_EQ(table[i].name, map[static_cast<size_t>(i)].name);
    if (i > 0) {
      EXPECT_GT(table[i].ordinal, table[i - 1].ordinal);
    }
    EXPECT_EQ(zyncsProc(table[i].ordinal), table[i].fn);
  }
  EXPECT_EQ(zyncsProc(0), nullptr);
  EXPECT_EQ(zyncsProc(100), nullptr);
}

TEST(ZyncsExports, EveryNameIsInTheSharedLibraryAndHelpersAreNot) {
  void* lib = dlopen(library_path().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  using Table = const CsExport* (*)(int*);
  auto lib_table = reinterpret_cast<Table>(dlsym(lib, "zyncsExports"));
  ASSERT_NE(lib_table, nullptr);
  int count = 0;
  const CsExport* table = lib_table(&count);
  EXPECT_EQ(count, 93);
  for (int i = 0; i < count; ++i) {
    void* sym = dlsym(lib, table[i].name);
    ASSERT_NE(sym, nullptr) << table[i].name;
    EXPECT_EQ(sym, reinterpret_cast<void*>(table[i].fn)) << table[i].name;
  }
  for (const char* local : {"_ZN3zyn2cs10openStreamEPKcb", "printDiagVal64", "readConversionRecords"})
    EXPECT_EQ(dlsym(lib, local), nullptr) << local;
  dlclose(lib);
}

}  // namespace
