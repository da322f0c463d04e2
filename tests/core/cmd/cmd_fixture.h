// Helpers of the command-language and call-interface tests: the command
// layer's installation (from tests/support), the current user's user row,
// the monitor's side of the wake-up semaphore, and row reads through the
// engine.  The checks run in child processes, since the environment, the
// parameter cache, the user-command state and the engine's state are per
// process.
#ifndef ZYN_TESTS_CORE_CMD_CMD_FIXTURE_H
#define ZYN_TESTS_CORE_CMD_CMD_FIXTURE_H

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/admin/schema.h"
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
#include "tests/support/capture.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"
#include "tests/support/send_parms.h"
#include "tests/support/temp_dir.h"

namespace zyn::cmdtest {

using namespace zyn::test;  // the shared test support

// The user name the process runs under, as the user-command entry takes it.
inline std::string current_user() {
  char *name = nullptr;
  (void)lp_nt_user(&name);
  return name != nullptr ? name : "";
}

// Opens the process's database (as zyncalInit or a program's start does).
inline void open_db() { ASSERT_EQ(rpdsql("OPEN DB", nullptr), 0); }

// Inserts the parameters SEND reads (priority, file type and record length,
// originator mask, security, statistics).
inline void add_send_parms() {
  for (const zyntest_parm *p = zyntest_send_parms; p->name != nullptr; ++p) add_parm(p->name, p->type, p->len, p->val);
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
  return rc == RPDSQL_NO_ROW ? n : -1;
}

// Inserts the ST row of station sid (network NET, name "Station") of type
// sidtyp.
inline void add_st(const char *sid, const char *sidtyp) {
  STelem st{};
  std::strncpy(st.SID, sid, sizeof st.SID - 1);
  std::strcpy(st.NETID, "NET");
  std::strcpy(st.STATNAME, "Station");
  std::strncpy(st.SIDTYP, sidtyp, sizeof st.SIDTYP - 1);
  ASSERT_EQ(insSTelem(&st), 0) << sid;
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

// Makes the command table KT again with its primary index on type and
// creation time, so that a scan without ORDER BY returns the command rows
// in that order and no longer by number (as a table that was made with
// another index would).  The table is empty afterwards.
inline void order_commands_by_type() {
  ASSERT_EQ(rpdsql("DROP TABLE KT", nullptr), 0);
  for (const zyn::adm::SchemaTable &t : zyn::adm::schema_tables()) {
    if (std::string(t.name) != "KT") continue;
    ASSERT_EQ(rpdsql(t.create(), nullptr), 0);
    ASSERT_EQ(rpdsql("CREATE UNIQUE INDEX PRIM_KT ON KT (CMDTYPE, DTCREATED)", nullptr), 0);
  }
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
class CmdTest : public zyn::test::CommandInstallation {
 protected:
  // Runs check in a child with the database open.
  static void in_db(const std::function<void()> &check) {
    in_child([&] {
      open_db();
      check();
    });
  }
  // As in_db, with the current user's row of privilege priv (nullptr: no
  // row).
  static void as_user(const char *priv, const std::function<void()> &check) {
    in_db([&] {
      set_user(priv);
      check();
    });
  }
};

}  // namespace zyn::cmdtest

#endif
