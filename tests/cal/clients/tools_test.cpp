// zynver and zynsleep, run as programs of the build.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/cal/clients/client_run.h"
#include "tests/support/site.h"
#include "tests/support/temp_dir.h"
#include "tests/support/files.h"

namespace zyn::test {
namespace {

// Runs the two small tools as child processes and compares exit code and both output streams, and
// for zynsleep the time taken. Each call gets a fresh temporary directory, so no case sees the
// files of another.
int run_tool(const TempDir& dir, const std::string& program, const std::vector<std::string>& args, std::string* out,
             std::string* err) {
  return run_path(dir, Site::program(program), args, "", out, err);
}

TEST(Zynver, PrintsTheVersionLineAndEndsWithItsLength) {
  TempDir dir;
  std::string out, err;
  const int rc = run_tool(dir, "zynver", {}, &out, &err);
  EXPECT_EQ(out.rfind("Zyntra5.07.16", 0), 0u) << out;
  ASSERT_EQ(out.back(), '\n');
  // The first line break is also the last character, so the output is exactly one line.
  EXPECT_EQ(out.find('\n'), out.size() - 1);
  // The length counts the line break. It can serve as an exit status only while the line stays
  // below 256 characters.
  EXPECT_EQ(rc, static_cast<int>(out.size()));
  EXPECT_EQ(err, "");
}

TEST(Zynsleep, SleepsTheGivenMilliseconds) {
  TempDir dir;
  std::string out, err;
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(run_tool(dir, "zynsleep", {"1500"}, &out, &err), 0);
  const auto elapsed = std::chrono::steady_clock::now() - begin;
  EXPECT_GE(elapsed, std::chrono::milliseconds(1500));
  EXPECT_EQ(out + err, "");
}

TEST(Zynsleep, WithoutAPositiveNumberPrintsTheUsage) {
  const std::string usage = "Usage:\nsleep given milliseconds\n\tcall: zynsleep x\n\t(x=sleeptime in millisecs)\n";
  // Leading digits are not enough ("10x"), nor is a second argument accepted. The exit code is 0
  // as after a real sleep, so only the usage on standard error tells the two apart.
  const std::vector<std::vector<std::string>> cases{{"0"}, {"abc"}, {}, {"-5"}, {"10x"}, {"1", "2"}};
  for (const auto& args : cases) {
    TempDir dir;
    std::string out, err;
    EXPECT_EQ(run_tool(dir, "zynsleep", args, &out, &err), 0) << (args.empty() ? "" : args[0]);
    EXPECT_EQ(err, usage);
    EXPECT_EQ(out, "");
  }
}

}  // namespace
}  // namespace zyn::test
