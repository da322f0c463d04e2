// Helpers of the command-language and call-interface tests: a temporary
// installation (environment file with the shipped message catalogues, trace
// directory, a new database with the tables the commands use, LC and a few
// parameters), the current user's user row, the monitor's side of the
// wake-up semaphore, and row reads through the engine.  The checks run in
// child processes, since the environment, the parameter cache, the user-
// command state and the engine's state are per process.
#ifndef ZYN_TESTS_CORE_CMD_CMD_FIXTURE_H
#define ZYN_TESTS_CORE_CMD_CMD_FIXTURE_H

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/env_fixture.h"
#include "core/base/lpenv.h"
#include "core/base/lpstr.h"
#include "core/base/rpxunq.h"
#include "core/db/catalog.h"
#include "core/db/rpdsql.h"
#include "core/tables/btav.h"
#include "core/tables/dbident.h"
#include "core/tables/et.h"
#include "core/tables/fkfs.h"
#include "core/tables/ie.h"
#include "core/tables/iz.h"
#include "core/tables/kt.h"
#include "core/tables/lc.h"
#include "core/tables/okecbb.h"
#include "core/tables/pt.h"
#include "core/tables/qsqe.h"
#include "core/tables/ri.h"
#include "core/tables/se.h"
#include "core/tables/sk.h"
#include "core/tables/station.h"
#include "core/tables/vd.h"
#include "platform/named/named.h"
#include "util/proc_capture.h"

namespace zyn::cmdtest {

using zyn::test::in_child;
using zyn::test::read_file;
using zyn::test::TempDir;
using zyn::test::write_file;

constexpr const char *kOwnerPassword = "cmd-pw-7";

// The user name the process runs under, as the user-command entry takes it.
inline std::string current_user() {
  char *name = nullptr;
  (void)lp_nt_user(&name);
  return name != nullptr ? name : "";
}

// Opens the process's database (as zyncalInit or a program's start does).
inline void open_db() { ASSERT_EQ(rpdsql("OPEN DB", nullptr), 0); }

// Inserts a PT row.
inline void add_parm(const char *name, int16_t type, int32_t len, const char *val) {
  PTelem p{};
  std::strncpy(p.NAME, name, sizeof p.NAME - 1);
  p.TYPE = type;
  p.LEN = len;
  std::strncpy(p.VAL, val, sizeof p.VAL - 1);
  ASSERT_EQ(insPTelem(&p), 0) << name;
}

// Gives the current user a user row with privilege letter priv (none: the
// row is removed).
inline void set_user(const char *priv, const char *language = "E") {
  const std::string uid = current_user();
  (void)delBTelem(uid.c_str());  // none yet is fine
  if (priv == nullptr) return;
  BTelem bt{};
  std::strncpy(bt.UID, uid.c_str(), sizeof bt.UID - 1);
  std::strncpy(bt.NAMEUSR, "Test User", sizeof bt.NAMEUSR - 1);
  std::strncpy(bt.PRIVUSR, priv, sizeof bt.PRIVUSR - 1);
  std::strncpy(bt.LANGUAGE, language, sizeof bt.LANGUAGE - 1);
  std::strcpy(bt.PROFSESS, "N");
  ASSERT_EQ(insBTelem(&bt), 0);
}

// Number of rows of a table with a column CN (optionally with a WHERE
// text); -1 when the read fails.
inline int count_rows(const std::string &table, const std::string &where = "") {
  int32_t cn = 0;
  const std::string text = "DECLARE CNTROWS CURSOR FOR SELECT CN FROM " + table + (where.empty() ? "" : " WHERE " + where);
  int rc = zyn::sql::exec(text.c_str(), zyn::sql::in(), zyn::sql::out(cn));
  int n = 0;
  while (rc == 0) {
    ++n;
    rc = zyn::sql::exec("FETCH CNTROWS", zyn::sql::out(cn));
  }
  (void)zyn::sql::exec("CLOSE CNTROWS");
  return rc == 24200000 ? n : -1;
}

// Inserts a KT row of the given type and status.
inline void add_kt(int32_t cn, const char *type, const char *status, int16_t flagserial = 0) {
  KTelem kt{};
  kt.CN = cn;
  std::strncpy(kt.CMDTYPE, type, sizeof kt.CMDTYPE - 1);
  std::strncpy(kt.STATUS, status, sizeof kt.STATUS - 1);
  kt.PRIORITY = 50;
  kt.FLAGSERIAL = flagserial;
  std::strcpy(kt.DTCREATED, "2024/03/01 10:00:00");
  std::strcpy(kt.DTSCHEDULE, "2024/03/01 10:00:00");
  ASSERT_EQ(insKTelem(&kt), 0) << cn;
}

// The monitor's wake-up semaphore, owned by the calling process.
class Monitor {
 public:
  bool start() {
    char wake[RPX_MONWAKE_NAME_SIZE];
    char db[LPENV_VALUE_SIZE];
    if (rpx_monwake_name(wake) != 0 || lpenv(LPENV_GETENV, "DB", db) != 0) return false;
    return ws_.create(db, wake) == zyn::named::kNamedOk;
  }
  int wakeups() const { return ws_.count(); }

 private:
  zyn::named::WakeSemaphore ws_;
};

// A fresh installation per test with the tables the user commands and the
// call interface use, LC at 100 and the parameters LID, OKPRIO and
// ACCEPTUNKNOWNUSER (0).
class CmdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dbdir_ = tmp_.file("db");
    ASSERT_EQ(::mkdir(dbdir_.c_str(), 0770), 0);
    usrdat_ = tmp_.file("usrdat");
    ASSERT_EQ(::mkdir(usrdat_.c_str(), 0770), 0);
    env_ = tmp_.file("zynenv.dat");
    diag_ = tmp_.file("diag.log");
    ::setenv("ZYNENV", env_.c_str(), 1);
    ::unsetenv("ZYNTRACESQL");
    ::unsetenv("ZYNSUPERUSER");
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    environment("");
    const std::string dir = dbdir_;
    in_child([dir] { ASSERT_EQ(isa_create_db(dir.c_str(), "ZYN", kOwnerPassword), 0); });
    in_child([] {
      ASSERT_EQ(rpdsql("OPEN DB", nullptr), 0);
      const int created = createKTtable() | createOKtable() | createBTtable() | createPTtable() |
                          createLCtable() | createRItable() | createSEtable() | createSKtable() |
                          createIEtable() | createIZtable() | createQStable() | createQEtable() |
                          createVDtable() | createETtable() | createTTtable() | createOPtable() |
                          createFKtable() | createFStable();
      ASSERT_EQ(created, 0);
      int32_t first = 100;
      ASSERT_EQ(insLCelem(&first), 0);
      add_parm("LID", 1, 17, "LOCAL1");
      add_parm("OKPRIO", 8, 4, "10");
      add_parm("ACCEPTUNKNOWNUSER", 4, 4, "0");
      ASSERT_EQ(rpdsql("CLOSE DB", nullptr), 0);
    });
  }
  void TearDown() override { ::unsetenv("ZYNENV"); }

  // The environment file: database, owner and password, directories, the
  // shipped catalogues, the trace with every level, and extra lines.
  void environment(const std::string &extra) {
    write_file(env_, "MODE = 'N'\nLANGUAGE = 'E'\nDBNAME = '" + dbdir_ + "'\nDBUSER = 'ZYN'\nDBPSW = '" +
                         kOwnerPassword + "'\nDB = '" + dbdir_ + "'\nPATH = '" + tmp_.path() +
                         "'\nSYSTEM = '" + std::string(ZYN_SOURCE_DIR) + "/data/msg'\nUSRDAT = '" + usrdat_ +
                         "'\nTEMP = '" + tmp_.path() + "'\nTRACEDIR = '" + tmp_.path() +
                         "'\nDBG_LVL = 0x7fffffff\nDBG_TPC = 'abcdefghijklmnopqrstuvwxyz'\n" + extra);
  }
  std::string trace() const { return read_file(diag_); }
  int trace_count(const std::string &text) const {
    std::istringstream in(trace());
    std::string line;
    int n = 0;
    while (std::getline(in, line))
      if (line.find(text) != std::string::npos) ++n;
    return n;
  }

  TempDir tmp_;
  std::string dbdir_, usrdat_, env_, diag_;
};

}  // namespace zyn::cmdtest

#endif
