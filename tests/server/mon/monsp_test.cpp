// The post-processing service's command line from the environment keys,
// a start that fails for a missing program, and the end of a started
// service through its abort event (and, when it does not listen, SIGTERM).
#include "server/mon/monsp.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/base/dbcodes.h"
#include "core/base/lpenv.h"
#include "platform/proc/proc.h"
#include "tests/server/mon/mon_fixture.h"
#include "tests/support/case_name.h"

namespace {

using zyn::montest::MonTest;
using zyn::montest::with_db;

struct SpCase {
  const char* name;
  const char* extra;    // environment lines
  const char* options;  // the words between the program and "-i"
};
const SpCase kCases[] = {
    {"defaults", "", "-d   -t1"},
    {"keep zero", "SPKEEP = '0'\n", "-d   -t1"},
    {"keep and debug", "SPKEEP = '1'\nSPDEBUG = '3'\nSPTIMEOUT = '5'\n", "-d -k -g3 -t5"},
    {"debug only", "SPDEBUG = '3'\n", "-d  -g3 -t1"},
    {"keep that is no number", "SPKEEP = 'yes'\n", "-d   -t1"},
};

class MonSpTest : public MonTest, public ::testing::WithParamInterface<SpCase> {};

TEST_P(MonSpTest, CommandLineHoldsTheProgramAndEveryOption) {
  const SpCase c = GetParam();
  write_env(env_lines() + c.extra);
  const std::string path = tmp_.path();
  const std::string want = pgmdir_ + "/zynsp " + c.options + " -i" + path + "/SPINDIR -o" + path + "/SPOUTDIR -a" +
                           path + "/SPFILESDIR";
  zyn::test::in_child([&] {
    char line[1024] = "";
    ASSERT_EQ(sp_command(line, sizeof line), 0);
    EXPECT_EQ(std::string(line), want);
  });
}
INSTANTIATE_TEST_SUITE_P(Keys, MonSpTest, ::testing::ValuesIn(kCases), zyn::test::NamedCase{});

TEST_F(MonTest, MissingProgramFailsTheStartAndKeepsTheDatabaseOpen) {
  ASSERT_EQ(::unlink((pgmdir_ + "/zynsp").c_str()), 0);
  with_db([] {
    EXPECT_EQ(start_service_provider(), ENOENT);
    EXPECT_EQ(service_provider_pid(), 0);
    EXPECT_EQ(abort_service_provider(), 0);  // nothing started, nothing set
    RIelem r{};
    const int rc = getRIelemList(&r);  // the database answers again
    EXPECT_TRUE(rc == 0 || rc == RPDSQL_NO_ROW) << rc;
  });
}

TEST_F(MonTest, StartedServiceEndsOnItsAbortEvent) {
  with_db([] {
    ASSERT_EQ(start_service_provider(), 0);
    const pid_t pid = service_provider_pid();
    ASSERT_GT(pid, 0);
    zyn::proc::Process p;
    ASSERT_EQ(p.open(pid), zyn::proc::kProcOk);
    ASSERT_TRUE(zyn::montest::eventually([&] {
      char db[256] = "";
      return lpenv(LPENV_GETENV, "DB", db) == 0 && zyn::named::named_object_exists(db, MON_SP_ABORT_EVENT);
    }));
    EXPECT_EQ(abort_service_provider(), 0);
    EXPECT_FALSE(p.running());
    EXPECT_EQ(service_provider_pid(), 0);
  });
}

TEST_F(MonTest, ServiceThatIgnoresItsAbortEventIsTerminated) {
  // A service that never opens the event and ignores SIGTERM: SIGKILL ends it.
  const std::string script = pgmdir_ + "/deaf";
  zyn::test::write_file(script, "#!/bin/sh\ntrap '' TERM\nwhile :; do sleep 1; done\n");
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  ASSERT_EQ(::unlink((pgmdir_ + "/zynsp").c_str()), 0);
  ASSERT_EQ(::symlink(script.c_str(), (pgmdir_ + "/zynsp").c_str()), 0);
  with_db([] {
    mon_set_child_wait_ms(200, 200);
    ASSERT_EQ(start_service_provider(), 0);
    zyn::proc::Process p;
    ASSERT_EQ(p.open(service_provider_pid()), zyn::proc::kProcOk);
    EXPECT_EQ(abort_service_provider(), 0);
    EXPECT_FALSE(p.running());
  });
}

}  // namespace
