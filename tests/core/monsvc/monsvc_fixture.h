// Helpers of the monitor-service tests: the installation of the command
// tests (environment file with the shipped catalogues and a full trace, a
// database with the command tables) plus the tables the monitor services
// read (running instances, sessions, job starts, stations, routes, log
// messages), and the trace lines a check looks for.  Checks run in child
// processes, since the environment, parameters and the services' state are
// per process.
#ifndef ZYN_TESTS_CORE_MONSVC_MONSVC_FIXTURE_H
#define ZYN_TESTS_CORE_MONSVC_MONSVC_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "core/cmd/cmd_fixture.h"
#include "core/tables/js.h"
#include "core/tables/lmlt.h"
#include "core/tables/routing.h"

namespace zyn::monsvctest {

using zyn::cmdtest::open_db;
using namespace zyn::test;  // the shared test support

class MonsvcTest : public zyn::cmdtest::CmdTest {
 protected:
  void SetUp() override {
    zyn::cmdtest::CmdTest::SetUp();
    if (HasFatalFailure()) return;
    in_child([] {
      ASSERT_EQ(rpdsql("OPEN DB", nullptr), 0);
      const int created = createAVtable() | createJStable() | createNKtable() | createSTtable() |
                          createRTtable() | createLMtable();
      ASSERT_EQ(created, 0);
      ASSERT_EQ(rpdsql("CLOSE DB", nullptr), 0);
    });
  }
};

}  // namespace zyn::monsvctest

#endif
