// The console programs on a Site: its SYSTEM directory becomes one that
// holds the shipped catalogues and the masks and help texts of the build,
// as an installation has them side by side.  Header only, for the tests
// that run the console programs.
#ifndef ZYN_TESTS_CONSOLE_CONSOLE_SITE_H
#define ZYN_TESTS_CONSOLE_CONSOLE_SITE_H

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/files.h"
#include "tests/support/site.h"

namespace zyn::test {

// The new SYSTEM directory (site.file("system")).
inline std::string use_console_data(const Site& site) {
  namespace fs = std::filesystem;
  const std::string system = site.file("system");
  fs::create_directories(system);
  for (const std::string& dir : {std::string(ZYN_SOURCE_DIR) + "/data/msg", std::string(ZYN_BIN_DIR) + "/../data/console"})
    for (const auto& e : fs::directory_iterator(dir)) fs::create_symlink(e.path(), system + "/" + e.path().filename().string());
  std::string env = read_file(site.env_file());
  const size_t at = env.find("SYSTEM = '");
  EXPECT_NE(at, std::string::npos) << env;
  if (at != std::string::npos) env.replace(at, env.find('\n', at) - at, "SYSTEM = '" + system + "'");
  write_file(site.env_file(), env);
  return system;
}

}  // namespace zyn::test

#endif
