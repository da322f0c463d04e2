// The installation of the C test programs: the temporary directory and the
// file helpers of tests/support behind a C interface.
#include "tests/support/c_installation.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/db/catalog.h"
#include "tests/support/installation_int.h"
#include "tests/support/temp_dir.h"

namespace {

// Builds one temporary installation for the process and holds it through this pointer: the install
// call makes the directories, writes the environment file, publishes its path in ZYNENV and only
// then creates the database, and the uninstall call drops the pointer.
std::unique_ptr<zyn::test::TempDir> g_dir;

}  // namespace

extern "C" int zyntest_c_install(const char *password, const char *const *dirs, const char *extra) {
  g_dir = std::make_unique<zyn::test::TempDir>();
  const std::string db = g_dir->dir("db");
  const std::string top = g_dir->path();
  std::vector<std::pair<std::string, std::string>> lines = {
      {"MODE", "N"}, {"LANGUAGE", "E"}, {"DBNAME", db}, {"DBUSER", "ZYN"}, {"DBPSW", password},
      {"DB", db},    {"PATH", top},     {"SYSTEM", zyn::test::shipped_messages()}, {"TEMP", top}};
  // Read two at a time, so a key whose partner is NULL ends the list too: {"A", "a", "B", NULL}
  // adds a line for A alone.
  for (; dirs != nullptr && dirs[0] != nullptr && dirs[1] != nullptr; dirs += 2)
    lines.emplace_back(dirs[0], g_dir->dir(dirs[1]));
  const std::string env = g_dir->file("zynenv.dat");
  std::ofstream f(env, std::ios::binary | std::ios::trunc);
  for (const auto &[key, value] : lines) f << key << " = '" << value << "'\n";
  if (extra != nullptr) f << extra;
  // Closing flushes what is still buffered, so the test below also sees a write that fails this
  // late.
  f.close();
  if (!f) return 2;
  ::setenv("ZYNENV", env.c_str(), 1);
  return isa_create_db(db.c_str(), "ZYN", password) == 0 ? 0 : 3;
}

extern "C" const char *zyntest_c_dir(void) { return g_dir ? g_dir->path().c_str() : ""; }

extern "C" void zyntest_c_uninstall(void) { g_dir.reset(); }
