// User exits: the defaults of the environment-file, database and
// user-directory exits, and the owner-password setting.
#include "core/base/userexit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/base/lpenv.h"
#include "tests/support/child.h"
#include "tests/support/installation.h"

namespace {

using zyn::test::in_child;

TEST(UserExit, EnvironmentFileExitNamesNone) {
  char dummy = 'x';
  char* name = &dummy;
  EXPECT_EQ(rpxuex_envfile(&name), 0);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(rpxuex_envfile(nullptr), 0);
}

TEST(UserExit, UserDirectoryExitGivesAnEmptyText) {
  char out[LPENV_VALUE_SIZE] = "previous";
  EXPECT_EQ(rpxuex_userdir(out, sizeof out, "anna"), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(rpxuex_userdir(nullptr, 0, "anna"), 0);
}

// An environment file of the test's own (not yet written), which ZYNENV
// names.
class UserExitEnv : public zyn::test::EnvTest {};

TEST_F(UserExitEnv, DatabaseExitDefaultsAndThePasswordSetting) {
  in_child([] {  // no file: the built-in password
    char db[LPENV_VALUE_SIZE], owner[LPENV_VALUE_SIZE], psw[LPENV_VALUE_SIZE];
    ASSERT_EQ(rpxuex_database("/srv/zyn/DB", "anna", db, owner, psw), 0);
    EXPECT_STREQ(db, "/srv/zyn/DB");
    EXPECT_STREQ(owner, RPXUEX_DEFAULT_OWNER);
    EXPECT_STREQ(psw, RPXUEX_DEFAULT_PASSWORD);
    EXPECT_EQ(std::string(psw).size(), 2u);  // a text of two letters
  });
  write_env("DBDFTPSW = 'Xq7'\n");
  in_child([] {
    char db[LPENV_VALUE_SIZE], owner[LPENV_VALUE_SIZE], psw[LPENV_VALUE_SIZE];
    ASSERT_EQ(rpxuex_database("/srv/zyn/DB", nullptr, db, owner, psw), 0);
    EXPECT_STREQ(psw, "Xq7");
    // The environment service's DBNAME uses the exit when DBNAME is not set.
    ASSERT_EQ(lpenv(LPENV_GETENV, "DBNAME", db, owner, psw), 0);
    EXPECT_STREQ(owner, "ZYN");
    EXPECT_STREQ(psw, "Xq7");
  });
  ::unsetenv("ZYNENV");
  in_child([] {
    char db[LPENV_VALUE_SIZE], owner[LPENV_VALUE_SIZE], psw[LPENV_VALUE_SIZE];
    EXPECT_EQ(rpxuex_database(nullptr, "anna", db, owner, psw), 8);
    std::string too_long(LPENV_VALUE_SIZE, 'd');
    EXPECT_EQ(rpxuex_database(too_long.c_str(), "anna", db, owner, psw), 8);
    EXPECT_EQ(rpxuex_database("/db", "anna", nullptr, owner, psw), 8);
  });
}

}  // namespace
