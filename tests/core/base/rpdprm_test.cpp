// Parameter service: the names the process answers itself (ZYNENV, ZYNMODE,
// TESTMODE), opset parsing, listing and the return codes.  Each check runs in
// a child process, since the mode values and ZYNENV are process-wide.
#include "core/base/rpdprm.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/capture.h"
#include "tests/support/child.h"
#include "tests/support/installation.h"

namespace {

using zyn::test::in_child;

char mode() {
  char m[2] = "";
  EXPECT_EQ(rpdprm("get", "ZYNMODE", m), 0);
  return m[0];
}

int16_t testmode() {
  int16_t t = -1;
  EXPECT_EQ(rpdprm("get", "TESTMODE", &t), 0);
  return t;
}

int set_mode(const char* letter) { return rpdprm("set", "ZYNMODE", const_cast<char*>(letter)); }

int set_test(int16_t on) { return rpdprm("set", "TESTMODE", &on); }

int opset(const char* text) { return rpdprm("opset", "", const_cast<char*>(text)); }

TEST(Rpdprm, ModeLettersAndTheTestSwitch) {
  in_child([] {
    EXPECT_EQ(mode(), 'n');
    EXPECT_EQ(testmode(), 0);
    char m[2] = "";
    EXPECT_EQ(rpdprm("get", "zynmode", m), 0);  // names are upper-cased
    EXPECT_EQ(m[0], 'n');

    EXPECT_EQ(set_mode("t"), 0);
    EXPECT_EQ(mode(), 't');
    EXPECT_EQ(testmode(), 1);
    EXPECT_EQ(set_mode("stop"), 0);  // the first character counts
    EXPECT_EQ(mode(), 's');
    EXPECT_EQ(testmode(), 1);
    EXPECT_EQ(set_test(0), 0);  // s stays s
    EXPECT_EQ(mode(), 's');
    EXPECT_EQ(testmode(), 0);
    EXPECT_EQ(set_test(1), 0);  // s stays s when switched on too
    EXPECT_EQ(mode(), 's');
    EXPECT_EQ(set_mode("n"), 0);
    EXPECT_EQ(mode(), 'n');
    EXPECT_EQ(testmode(), 0);
    EXPECT_EQ(set_test(5), 0);  // any non-zero value is on
    EXPECT_EQ(mode(), 't');
    EXPECT_EQ(set_test(0), 0);
    EXPECT_EQ(mode(), 'n');
    EXPECT_EQ(set_mode("w"), 0);
    EXPECT_EQ(mode(), 'w');
    EXPECT_EQ(set_mode("x"), RPDPRM_BAD_VALUE);
    EXPECT_EQ(set_mode(""), RPDPRM_BAD_VALUE);
    EXPECT_EQ(mode(), 'w');
  });
}

TEST(Rpdprm, OpsetParsesNameAndValue) {
  struct Case {
    const char* text;
    int rc;
    char mode;
    int16_t test;
  } cases[] = {
      {"TESTMODE=1", 0, 't', 1},  {"testmode=0", 0, 'n', 0}, {"ZYNMODE=s", 0, 's', 0},
      {"ZYNMODE=q", RPDPRM_BAD_VALUE, 's', 0}, {"TESTMODE=yes", 0, 's', 1},
      {"MAXRECL=", RPDPRM_BAD_VALUE, 's', 1},  {"MAXRECL", RPDPRM_BAD_VALUE, 's', 1},
      {"=1", RPDPRM_NOT_FOUND, 's', 1},
  };
  in_child([&] {
    for (const auto& c : cases) {
      EXPECT_EQ(opset(c.text), c.rc) << c.text;
      EXPECT_EQ(mode(), c.mode) << c.text;
      EXPECT_EQ(testmode(), c.test) << c.text;
    }
    EXPECT_EQ(rpdprm("opset", "X", nullptr), RPDPRM_BAD_VALUE);
  });
}

// An installation's environment file that ZYNENV names (not yet written).
class RpdprmEnv : public zyn::test::EnvTest {};

TEST_F(RpdprmEnv, ZynenvIsFixedByItsFirstUse) {
  const std::string env = env_;
  in_child([&] {
    ASSERT_EQ(::chdir(tmp_.path().c_str()), 0);
    ASSERT_EQ(rpdprm("set", "ZYNENV", const_cast<char*>("sub/../zynenv.dat")), 0);
    char name[RPDPRM_ZYNENV_MAX + 1] = "";
    ASSERT_EQ(rpdprm("get", "ZYNENV", name), 0);
    EXPECT_EQ(std::string(name), env);  // made a full path
    EXPECT_EQ(rpdprm("set", "ZYNENV", const_cast<char*>("/other")), RPDPRM_FIXED);
    EXPECT_EQ(opset("ZYNENV=/other"), RPDPRM_FIXED);
  });
  in_child([&] {
    char name[RPDPRM_ZYNENV_MAX + 1] = "";
    ASSERT_EQ(rpdprm("get", "ZYNENV", name), 0);  // first use: from the environment service
    EXPECT_EQ(std::string(name), env);
    EXPECT_EQ(rpdprm("set", "ZYNENV", const_cast<char*>("/other")), RPDPRM_FIXED);
  });
  in_child([&] {
    EXPECT_EQ(opset("zynenv=/x/./y"), 0);  // opset before the first use
    char name[RPDPRM_ZYNENV_MAX + 1] = "";
    ASSERT_EQ(rpdprm("get", "ZYNENV", name), 0);
    EXPECT_STREQ(name, "/x/y");
  });
  // A bad environment file does not hide its own name.
  write_env("PATH = '/a'\nPATH = '/b'\n");
  in_child([&] {
    zyn::test::CaptureFd err(2);
    char name[RPDPRM_ZYNENV_MAX + 1] = "";
    ASSERT_EQ(rpdprm("get", "ZYNENV", name), 0);
    EXPECT_EQ(std::string(name), env);
  });
  ::unsetenv("ZYNENV");
  in_child([&] {
    std::string too_long = "/" + std::string(300, 'z');
    EXPECT_EQ(rpdprm("set", "ZYNENV", too_long.data()), RPDPRM_FAIL);
  });
}

TEST_F(RpdprmEnv, ListReportsTheProcessValues) {
  const std::string env = env_;
  in_child([&] {
    EXPECT_EQ(set_mode("t"), 0);
    {
      zyn::test::CaptureFd out(1);
      EXPECT_EQ(rpdprm("list", "ZYNMODE", nullptr), 0);
      EXPECT_EQ(rpdprm("list", "testmode", nullptr), 0);
      EXPECT_EQ(out.text(), "ZYN Parameter ZYNMODE = t\nZYN Parameter TESTMODE = 1\n");
    }
    static std::vector<std::string> seen;
    EXPECT_EQ(rpdprm_list("ALL", [](const char* name, const char* value) {
                seen.push_back(std::string(name) + "=" + value);
                return 0;
              }),
              0);
    EXPECT_EQ(seen, (std::vector<std::string>{"ZYNMODE=t", "TESTMODE=1", "ZYNENV=" + env}));
  });
}

TEST(Rpdprm, OtherNamesAndActions) {
  in_child([] {
    char buf[64];
    EXPECT_EQ(rpdprm("fetch", "ZYNMODE", buf), RPDPRM_BAD_ACTION);
    EXPECT_EQ(rpdprm(nullptr, "ZYNMODE", buf), RPDPRM_BAD_ACTION);
    EXPECT_EQ(rpdprm("GET", "ZYNMODE", buf), RPDPRM_BAD_ACTION);
    EXPECT_EQ(rpdprm("get", "ZYNMODE", nullptr), RPDPRM_BAD_VALUE);
    EXPECT_EQ(rpdprm("get", nullptr, buf), RPDPRM_NOT_FOUND);
    // Without the parameter table no other parameter is found.
    EXPECT_EQ(rpdprm("get", "MAXRECL", buf), RPDPRM_NOT_FOUND);
    EXPECT_EQ(rpdprm("list", "MAXRECL", nullptr), RPDPRM_NOT_FOUND);
    // A name is cut to 19 characters: this one is not ZYNMODE.
    EXPECT_EQ(rpdprm("get", "ZYNMODEZYNMODEZYNMODE", buf), RPDPRM_NOT_FOUND);
    EXPECT_EQ(rpxlog_prepare_rotation("/x/rlog.log", 3), 0);
  });
}

}  // namespace
