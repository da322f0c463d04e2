// The worker role: each worker action reaches its own worker, every other
// action is no valid job.
#include "server/sp/spworker.h"

#include <gtest/gtest.h>

#include "server/sp/spcodes.h"
#include "server/sp/spopts.h"

namespace {

TEST(SpRunWorker, AnActionThatIsNoWorkerIsNoValidJob) {
  for (int action : {SPACTION_UNKNOWN, SPACTION_USAGE, SPACTION_LONGUSAGE, SPACTION_DISPATCH, SPACTION_GLOBAL, 99}) {
    SpOptions o{};
    o.action = action;
    EXPECT_EQ(RunWorker(&o), SP_ERR_NO_JOB) << action;
  }
  EXPECT_EQ(RunWorker(nullptr), SP_ERR_NO_JOB);
}

}  // namespace
