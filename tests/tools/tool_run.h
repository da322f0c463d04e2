// Runs an administration tool of the build as an administrator runs it: its
// environment file named by ZYNENV, a given text as its standard input, its
// standard output and error kept apart.  Header only, for tests/tools.
#ifndef ZYN_TESTS_TOOLS_TOOL_RUN_H
#define ZYN_TESTS_TOOLS_TOOL_RUN_H

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/tables/btav.h"
#include "core/db/sqlutil.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/site.h"
#include "tests/support/temp_dir.h"

namespace zyn::test::tools {

struct ToolRun {
  int code = -1;    // exit code, -1 when it did not end in time
  std::string out;  // standard output
  std::string err;  // standard error
};

// Starts the program at path with args; ZYNENV env (unset when empty), standard input the
// file in (none: /dev/null), output into out and err, the working directory cwd (none:
// the test's).  Its pid.
inline pid_t start_path(const std::string& path, const std::vector<std::string>& args, const std::string& env,
                        const std::string& in, const std::string& out, const std::string& err,
                        const std::string& cwd = "") {
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), args.begin(), args.end());
  return start_program(path, argv, [&] {
    if (env.empty())
      ::unsetenv("ZYNENV");
    else
      ::setenv("ZYNENV", env.c_str(), 1);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    const int i = ::open(in.empty() ? "/dev/null" : in.c_str(), O_RDONLY);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0660);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0660);
    if (i >= 0) ::dup2(i, 0);
    if (o >= 0) ::dup2(o, 1);
    if (e >= 0) ::dup2(e, 2);
  });
}

// start_path for the program tool of the build.
inline pid_t start_tool(const std::string& tool, const std::vector<std::string>& args, const std::string& env,
                        const std::string& in, const std::string& out, const std::string& err) {
  return start_path(Site::program(tool), args, env, in, out, err);
}

// Runs the program at path to its end (at most 30 s) with input as its
// standard input, in the working directory cwd (none: the test's).
inline ToolRun run_path(const std::string& path, const std::vector<std::string>& args, const std::string& env,
                        const std::string& input = "", const std::string& cwd = "") {
  TempDir io;
  const std::string in = io.file("in.txt"), out = io.file("out.txt"), err = io.file("err.txt");
  write_file(in, input);
  ToolRun r;
  r.code = wait_child(start_path(path, args, env, in, out, err, cwd), 30000);
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

// run_path for the program tool of the build.
inline ToolRun run_tool(const std::string& tool, const std::vector<std::string>& args, const std::string& env,
                        const std::string& input = "") {
  return run_path(Site::program(tool), args, env, input);
}

inline ToolRun run_tool(const Site& site, const std::string& tool, const std::vector<std::string>& args,
                        const std::string& input = "") {
  return run_tool(tool, args, site.env_file(), input);
}

// Sets the privilege letter of the test's user row.
inline void set_privilege(const Site& site, const std::string& letter) {
  const std::string user = site.user();
  site.in_db([&] {
    BTelem bt{};
    ASSERT_EQ(getBTelemByUid(user.c_str(), &bt), 0) << user;
    std::snprintf(bt.PRIVUSR, sizeof bt.PRIVUSR, "%s", letter.c_str());
    ASSERT_EQ(updBTelem(&bt), 0);
  });
}

// How often text occurs in hay.
inline int count_of(const std::string& hay, const std::string& text) {
  int n = 0;
  for (size_t at = hay.find(text); at != std::string::npos; at = hay.find(text, at + text.size())) ++n;
  return n;
}

}  // namespace zyn::test::tools

#endif
