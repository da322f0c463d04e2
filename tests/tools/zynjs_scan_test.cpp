// The scan of the job-start service called directly: the limit of jobs per
// run, the stop asked before a job, a directory that is missing with and
// without failure allowed.  The jobs run a script that records its file.
#include <sys/stat.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tools/zynjs/jsconf.h"
#include "tools/zynjs/jsscan.h"

namespace zyn::test {
namespace {

using jobstart::ConfEntry;

bool never() { return false; }
bool always() { return true; }

struct LimitCase {
  const char *name;
  int max_jobs;
  jobstart::StopTest stop;
  bool second_dir_missing;
  uint32_t flags;  // of the second entry
  int result;
  int ran;  // jobs the script recorded
};

class ScanLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ScanLimits, RunAsManyJobsAsAllowed) {
  const LimitCase &c = GetParam();
  TempDir tmp;
  const std::string record = tmp.file("ran.txt"), app = tmp.file("app.sh");
  write_file(app, "#!/bin/sh\necho \"$1\" >> " + record + "\n");
  ASSERT_EQ(::chmod(app.c_str(), 0700), 0);
  std::vector<ConfEntry> entries;
  for (const char *name : {"one", "two"}) {
    const std::string dir = tmp.file(name);
    entries.push_back({dir, "", app, 0});
    if (c.second_dir_missing && std::string(name) == "two") continue;
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    const std::string job = dir + "/a.job";
    write_file(job, "data\n");
    const timeval old[2] = {{std::time(nullptr) - 60, 0}, {std::time(nullptr) - 60, 0}};
    ASSERT_EQ(::utimes(job.c_str(), old), 0);
  }
  entries[1].flags = c.flags;
  EXPECT_EQ(jobstart::ScanDirectories(entries, -1, c.max_jobs, c.stop), c.result);
  const std::string ran = read_file(record);
  EXPECT_EQ(static_cast<int>(lines_of(ran).size()), c.ran) << ran;
  if (c.ran > 0) {
    EXPECT_EQ(lines_of(ran)[0], tmp.file("one") + "/a.job");
  }
}

const LimitCase kLimits[] = {
    {"NoLimitRunsEveryJob", -1, never, false, 0, 0, 2},
    {"OneJobPerRunStopsTheScanWithoutAnError", 1, never, false, 0, 0, 1},
    {"AStopBeforeTheFirstJobRunsNone", -1, always, false, 0, 0, 0},
    {"AMissingDirectoryEndsTheScanWithItsCode", -1, never, true, 0, jobstart::kOpenDirFailed, 1},
    {"AMissingDirectoryAllowedToFailIsSkipped", -1, never, true, jobstart::kFlagMayFail, 0, 1},
};

INSTANTIATE_TEST_SUITE_P(Runs, ScanLimits, ::testing::ValuesIn(kLimits), NamedCase());

}  // namespace
}  // namespace zyn::test
