// What the tests of the clients share: a run of a program by its path with
// its outputs apart, and a partner that a user's send entry may name.
#ifndef ZYN_TESTS_CAL_CLIENTS_CLIENT_RUN_H
#define ZYN_TESTS_CAL_CLIENTS_CLIENT_RUN_H

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/db/rpdsql.h"
#include "tests/support/files.h"
#include "tests/support/site.h"
#include "tests/support/temp_dir.h"

namespace zyn::test {

// Runs program (a path) with args and ZYNENV env (unset when empty),
// standard output into *out and standard error into *err (files of dir); its
// exit status (-1 when it did not end within 20 s).
inline int run_path(const TempDir& dir, const std::string& program, const std::vector<std::string>& args,
                    const std::string& env, std::string* out, std::string* err) {
  std::string cmd = env.empty() ? "env -u ZYNENV" : "env ZYNENV='" + env + "'";
  cmd += " timeout 20 '" + program + "'";
  for (const std::string& a : args) cmd += " '" + a + "'";
  cmd += " >'" + dir.file("out") + "' 2>'" + dir.file("err") + "'";
  const int status = std::system(cmd.c_str());
  *out = read_file(dir.file("out"));
  *err = read_file(dir.file("err"));
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Station sid as a partner of site reached directly (its own neighbour).
inline void add_direct_partner(Site& site, const std::string& sid) {
  site.add_partner({sid, "O" + sid, 1, "", "", 2});
  site.in_db([&] {
    const int16_t priority = 50;
    ASSERT_EQ(zyn::sql::exec("INSERT INTO RT (SIDDEST, SIDNEIGHB, PRIORITY) VALUES(?, ?, ?)",
                             zyn::sql::in(sid, sid, priority)),
              0);
  });
}

}  // namespace zyn::test

#endif
