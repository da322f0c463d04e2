// zynsce -a on two running installations: the wait ends with 0 once the
// file has been delivered and its response has ended the send entry.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/road.h"

namespace zyn::e2e {
namespace {

// The sender keeps a history row of every ended entry, from which an entry
// that has left its live rows is still read.
class SceRoad : public Road {
 protected:
  SceRoad() { a_.set_parm("SSCREATE", "1"); }
};

TEST_F(SceRoad, WaitEndsWhenTheTransferHasEnded) {
  start_monitors();
  if (HasFatalFailure()) return;
  const std::string bytes = pattern(20000, 3);
  zyn::test::write_file(a_.file("orders.dat"), bytes);
  const pid_t pid = a_.start("zynsce", {"-a", "-P", "90", "-p", "-d", a_.file("orders.dat"), "-s", b_.sid(), "-v",
                                        "ORDERS"});
  const int rc = Site::wait(pid, 100000);
  const std::string out = a_.output(pid);
  EXPECT_EQ(rc, 0) << out << logs();
  EXPECT_NE(out.find("I: Command number = "), std::string::npos) << out;
  // The last check saw the entry ended, with the date it ended.
  const size_t last = out.rfind("STATE=");
  ASSERT_NE(last, std::string::npos) << out;
  EXPECT_EQ(out.compare(last, 12, "STATE=ENDED\n"), 0) << out;
  EXPECT_NE(out.find("DTEND=2", last), std::string::npos) << out;
  EXPECT_EQ(zyn::test::read_file(b_.file("usrdat/ORDERS")), bytes);
}

}  // namespace
}  // namespace zyn::e2e
