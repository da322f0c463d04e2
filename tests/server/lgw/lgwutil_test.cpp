// The gateway's presence event by mode: created by the gateway, opened by
// another process only while someone holds it, any other mode refused.
#include "server/lgw/lgwutil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "tests/support/child.h"
#include "tests/support/installation.h"

namespace {

using namespace zyn::lgw;

class PresenceEvent : public zyn::test::EnvTest {
 protected:
  void SetUp() override {
    EnvTest::SetUp();
    write_env("DB = '" + tmp_.path() + "'\n");
  }
};

TEST_F(PresenceEvent, OpensOnlyWhileHeldAndRefusesOtherModes) {
  zyn::test::in_child([] {
    EXPECT_EQ(InitLogRequest(kLogRequestOpen), LGW_RC_PRESENCE_OPEN + ENOENT);  // nobody holds it
    EXPECT_EQ(InitLogRequest(2), LGW_RC_PRESENCE_CREATE + EINVAL);
    EXPECT_EQ(InitLogRequest(-1), LGW_RC_PRESENCE_CREATE + EINVAL);
    ASSERT_EQ(InitLogRequest(kLogRequestCreate), 0);
    EXPECT_EQ(SetLogRequest(), 0);
    EXPECT_EQ(rpwwake(), 0);
    presence_close();
    EXPECT_EQ(SetLogRequest(), 0);  // not held: nothing to mark
  });
  zyn::test::in_child([] {
    ASSERT_EQ(InitLogRequest(kLogRequestCreate), 0);
    zyn::test::in_child([] { EXPECT_EQ(InitLogRequest(kLogRequestOpen), 0); });  // held by the parent
    presence_close();
  });
}

}  // namespace
