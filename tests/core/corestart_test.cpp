// The start of the core: the hooks through which a lower layer calls a
// higher one answer "not started" until zyn_core_start installs the higher
// layer's functions, and a second start installs the same ones again.
#include "core/corestart.h"

#include <gtest/gtest.h>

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

}  // namespace
