// The worker role: each worker action reaches its own worker, every other
// action is no valid job.
#include "server/sp/spworker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "server/sp/spcodes.h"
#include "server/sp/spframe.h"
#include "server/sp/spopts.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(SpRunWorker, AnActionThatIsNoWorkerIsNoValidJob) {
  for (int action : {SPACTION_UNKNOWN, SPACTION_USAGE, SPACTION_LONGUSAGE, SPACTION_DISPATCH, SPACTION_GLOBAL, 99}) {
    SpOptions o{};
    o.action = action;
    EXPECT_EQ(RunWorker(&o), SP_ERR_NO_JOB) << action;
  }
  EXPECT_EQ(RunWorker(nullptr), SP_ERR_NO_JOB);
}

// Each worker of this module answers for its action: a job that is not
// there gives that worker's own open-failure code.
TEST(SpRunWorker, EachWorkerActionReachesItsWorker) {
  zyn::test::TempDir tmp;
  const struct {
    int action;
    int code;
  } cases[] = {{SPACTION_CFCONV, SP_ERR_CONV_OPEN}, {SPACTION_DELIVER, SP_ERR_DLV_OPEN}};
  for (const auto& c : cases) {
    SpOptions o{};
    o.action = c.action;
    o.debugLevel = -1;
    const std::string job = tmp.file("j0000000123/0000000123.job");
    std::strncpy(o.jobFile, job.c_str(), sizeof o.jobFile - 1);
    std::strncpy(o.filesDir, tmp.path().c_str(), sizeof o.filesDir - 1);
    EXPECT_EQ(RunWorker(&o), c.code) << c.action;
  }
}

}  // namespace
