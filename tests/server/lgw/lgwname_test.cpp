// The presence event's name from the database directory.
#include "server/lgw/lgwname.h"

#include <gtest/gtest.h>

#include <string>

#include "core/base/lpenv.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/installation.h"

namespace {

struct NameCase {
  const char* name;
  std::string db;
  int rc;
  std::string event;
};

// Joins the environment fixture with the table's parameter, so that each case writes its own DB
// setting first.
class LgwEventName : public zyn::test::EnvTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(LgwEventName, IsBuiltFromTheDatabaseDirectory) {
  const NameCase c = GetParam();
  write_env("DB = '" + c.db + "'\n");
  // The lookup runs in a child process, after the setting is written, so what it reads there stays
  // out of the test process.
  zyn::test::in_child([&] {
    char name[LGW_EVENT_NAME_SIZE] = "";
    char db[LPENV_VALUE_SIZE] = "";
    ASSERT_EQ(lgw_event_name(name, db), c.rc);
    if (c.rc != 0) return;
    EXPECT_EQ(std::string(name), c.event);
    EXPECT_EQ(std::string(db), c.db);
  });
}

// A colon becomes 'q' in the event name only; the directory is handed back unchanged. The longest
// name is 12 + 238 + 4 = 254 characters, and one more is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, LgwEventName,
    ::testing::Values(NameCase{"colon in the directory", "/srv/zyn:1/db", 0, "zynLogEvent//srv/zynq1/db/lgw"},
                      NameCase{"posix directory", "/var/lib/zyn/db", 0, "zynLogEvent//var/lib/zyn/db/lgw"},
                      NameCase{"longest name", "/" + std::string(237, 'd'), 0, "zynLogEvent//" + std::string(237, 'd') + "/lgw"},
                      NameCase{"name too long", "/" + std::string(238, 'd'), LGW_NAME_TOO_LONG, ""}),
    zyn::test::NamedCase());

}  // namespace
