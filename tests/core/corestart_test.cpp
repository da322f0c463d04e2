// The start of the core: the hooks through which a lower layer calls a
// higher one answer "not started" until zyn_core_start installs the higher
// layer's functions, and a second start installs the same ones again; the
// start also sets the process's umask.
#include "core/corestart.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "core/base/hooks.h"
#include "core/base/rpdprm.h"
#include "core/db/rpdsql.h"
#include "core/tables/pt.h"
#include "core/tables/tab_fixture.h"

namespace {

using zyn::tabtest::in_child;

class CoreStart : public zyn::tabtest::TabTest {};

void store_parm(const char *name, const char *value) {
  PTelem r{};
  std::snprintf(r.NAME, sizeof r.NAME, "%s", name);
  r.TYPE = 1;
  r.LEN = 17;
  std::snprintf(r.VAL, sizeof r.VAL, "%s", value);
  ASSERT_EQ(insPTelem(&r), 0);
}

// A parameter table of one row, as a test double of the table layer.
int fixed_get(const char *name, RPDPRM_ROW *row) {
  if (std::strcmp(name, "LID") != 0) return 24200000;
  *row = RPDPRM_ROW{};
  std::snprintf(row->name, sizeof row->name, "LID");
  row->type = 1;
  row->len = 17;
  std::snprintf(row->val, sizeof row->val, "DOUBLE");
  return 0;
}

TEST_F(CoreStart, ParametersReachTheTableOnlyOnceTheCoreIsStarted) {
  in_child([] {
    ASSERT_EQ(sqlOpenDB(), 0);
    ASSERT_EQ(createPTtable(), 0);
    store_parm("LID", "LOCAL1");
    rpdprm_set_rows(nullptr);  // the parameter service as before the start
    EXPECT_EQ(rpdprm_load(), ZYN_NOT_STARTED);
    char value[64] = "";
    EXPECT_EQ(rpdprm("get", "LID", value), RPDPRM_NOT_FOUND);

    ASSERT_EQ(zyn_core_start(), 0);
    EXPECT_EQ(rpdprm_load(), 0);
    ASSERT_EQ(rpdprm("get", "LID", value), 0);
    EXPECT_STREQ(value, "LOCAL1");
  });
}

TEST_F(CoreStart, ASecondStartInstallsTheSameHooksAgain) {
  in_child([] {
    ASSERT_EQ(sqlOpenDB(), 0);
    ASSERT_EQ(createPTtable(), 0);
    store_parm("LID", "LOCAL1");
    const RPDPRM_ROWS doubled = {fixed_get, nullptr, nullptr};
    rpdprm_set_rows(&doubled);
    char value[64] = "";
    ASSERT_EQ(rpdprm("get", "LID", value), 0);
    EXPECT_STREQ(value, "DOUBLE");

    ASSERT_EQ(zyn_core_start(), 0);
    ASSERT_EQ(zyn_core_start(), 0);
    (void)rpdprm_load();  // drops the cached row of the double; the table has one row
    ASSERT_EQ(rpdprm("get", "LID", value), 0);
    EXPECT_STREQ(value, "LOCAL1");
  });
}

// The start sets the process's umask, whatever the starter's was: what the
// program makes is never open to others, the group keeps its rights.
TEST_F(CoreStart, SetsTheUmaskOfTheSystem) {
  in_child([] {
    for (const mode_t starter : {mode_t{0}, mode_t{022}, mode_t{077}}) {
      (void)::umask(starter);
      ASSERT_EQ(zyn_core_start(), 0);
      const mode_t now = ::umask(0);
      EXPECT_EQ(now, mode_t{ZYN_CORE_UMASK}) << std::oct << starter;
      EXPECT_EQ(now, mode_t{0007});
    }
  });
}

}  // namespace
