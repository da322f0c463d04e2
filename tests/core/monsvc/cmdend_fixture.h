// Helpers of the command-end tests: the installation of the command
// tests (environment file, catalogues, trace, a new database with LC and a
// few parameters) plus the tables of the command ends (EC, BB, LM, SL, the
// error table FK, ST, RE, RT and LT), and row readers through the engine.
// The checks run in child processes, since the caches are per process.
#ifndef ZYN_TESTS_CORE_MONSVC_CMDEND_FIXTURE_H
#define ZYN_TESTS_CORE_MONSVC_CMDEND_FIXTURE_H

#include <cstring>
#include <string>

#include "core/tables/fkfs.h"
#include "core/cmd/cmd_fixture.h"
#include "core/tables/lmlt.h"
#include "core/tables/re.h"
#include "core/tables/routing.h"
#include "core/tables/sl.h"
#include "core/tables/ss.h"

namespace zyn::montest {

using namespace zyn::cmdtest;  // the command tests' helpers and the shared test support

// The KT row of cn (CN 0 when there is none).
inline KTelem kt_row(int32_t cn) {
  KTelem kt{};
  if (getKTelemByCn(cn, &kt) != 0) kt = KTelem{};
  return kt;
}

// Inserts a KT row with the given priority and schedule text.
inline void add_kt_at(int32_t cn, const char *type, const char *status, int16_t prio, const char *schedule) {
  KTelem kt{};
  kt.CN = cn;
  std::strncpy(kt.CMDTYPE, type, sizeof kt.CMDTYPE - 1);
  std::strncpy(kt.STATUS, status, sizeof kt.STATUS - 1);
  kt.PRIORITY = prio;
  std::strcpy(kt.DTCREATED, "2024/03/01 10:00:00");
  std::strncpy(kt.DTSCHEDULE, schedule, sizeof kt.DTSCHEDULE - 1);
  ASSERT_EQ(insKTelem(&kt), 0) << cn;
}

class MonTest : public zyn::cmdtest::CmdTest {
 protected:
  void SetUp() override {
    zyn::cmdtest::CmdTest::SetUp();
    in_child([] {
      ASSERT_EQ(rpdsql("OPEN DB", nullptr), 0);
      const int created = createECtable() | createBBtable() | createLMtable() | createSLtable() |
                          createSTtable() | createREtable() | createRTtable() |
                          createLTtable() | createNKtable() | createSStable();
      ASSERT_EQ(created, 0);
      ASSERT_EQ(rpdsql("CLOSE DB", nullptr), 0);
    });
  }
};

}  // namespace zyn::montest

#endif
