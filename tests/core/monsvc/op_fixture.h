// Helpers of the operator-command tests: the monitor services' installation
// (from tests/support: every table, the default parameters, the shipped
// message catalogues), the messages the handlers log (through the
// handlers' log observer), stand-ins that record the calls the handlers
// make to the other monitor services, and a runner that stores an
// operator-command row pair and hands its number to rpmok as the monitor
// does.  The checks run in child processes, since the environment, the
// parameter cache, the command table and the engine's state are per
// process.
//
// Include this header once per test program: it defines the stand-ins.
#ifndef ZYN_TESTS_CORE_MONSVC_OP_FIXTURE_H
#define ZYN_TESTS_CORE_MONSVC_OP_FIXTURE_H

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/admin/defparms.h"
#include "core/admin/schema.h"
#include "core/admin/stationfile.h"
#include "core/base/rpdprm.h"
#include "core/db/catalog.h"
#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "core/monsvc/cmdstack.h"
#include "core/monsvc/opexec.h"
#include "core/monsvc/opint.h"
#include "core/tables/btav.h"
#include "core/tables/identity.h"
#include "core/tables/kt.h"
#include "core/tables/okecbb.h"
#include "core/tables/pt.h"
#include "core/tables/ri.h"
#include "core/tables/rows_util.h"
#include "core/tables/station.h"
#include "tests/support/capture.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"
#include "tests/support/temp_dir.h"

namespace zyn::optest {

using namespace zyn::test;  // the shared test support

// ---- What the handlers did ------------------------------------------------

// One logged message as "NAME(arg,arg,...)".
inline std::vector<std::string> &logged() {
  static std::vector<std::string> v;
  return v;
}
struct Call {
  std::string what;  // "rpmcmd start_xmt 10  ", "rpmxmt 7" ...
};
inline std::vector<std::string> &calls() {
  static std::vector<std::string> v;
  return v;
}
inline int &rpmecp_result() {
  static int rc = 0;
  return rc;
}
inline int &xmt_running() {
  static int running = 1;
  return running;
}
inline int &rpmst_result() {
  static int rc = 0;
  return rc;
}

inline void record_message(const char *name, const std::vector<zyn::mo::LogArg> &args) {
  std::string s = std::string(name) + "(";
  for (size_t i = 0; i < args.size(); ++i) s += (i ? "," : "") + args[i].text;
  logged().push_back(s + ")");
}

// The services the handlers call, recorded through their seam.

inline int rec_xmt(int code) {
  if (code == XMT_RUNNING) return xmt_running();
  calls().push_back("rpmxmt " + std::to_string(code));
  return 0;
}
inline int rec_st(int operation, int cache, const char *key, void *value) {
  std::string v = value != nullptr ? std::to_string(*static_cast<int32_t *>(value)) : "null";
  calls().push_back("rpmst " + std::to_string(operation) + " " + std::to_string(cache) + " " +
                    (key != nullptr ? key : "null") + " " + v);
  return rpmst_result();
}
inline int rec_defer_lt(int on) {
  calls().push_back("rpm_defer_lt " + std::to_string(on));
  return 0;
}
inline int rec_ecp(int32_t cn, const char *request, const char *deletedby, const char *xiddeleted) {
  calls().push_back("rpmecp " + std::to_string(cn) + " " + request + " " + deletedby + " " + xiddeleted);
  return rpmecp_result();
}
inline int rec_loadcheck() {
  calls().push_back("rpmstat_loadcheck");
  return 0;
}
inline const zyn::mo::Services kRecorded{rec_xmt, rec_st, rec_defer_lt, rec_ecp, rec_loadcheck};

// Starts recording (in the child).
inline void observe() {
  logged().clear();
  calls().clear();
  zyn::mo::set_log_observer(record_message);
  zyn::mo::set_services(&kRecorded);
}

inline bool was_logged(const std::string &msg) {
  for (const auto &m : logged())
    if (m == msg) return true;
  return false;
}
inline int count_logged(const std::string &prefix) {
  int n = 0;
  for (const auto &m : logged())
    if (m.rfind(prefix, 0) == 0) ++n;
  return n;
}
// The internal commands pushed so far, oldest first, as "name priority
// params"; the stack is empty afterwards.
inline std::vector<std::string> pushed() {
  std::vector<std::string> v;
  for (;;) {
    char name[RPXCMD_NAME_SIZE] = "";
    char params[RPXCMD_PARAMS_SIZE] = "";
    int16_t prio = 0;
    const int rc = rpmcmd(LPSTR_POP, name, &prio, params);
    if (rc != LPSTR_OK && rc != LPSTR_LAST) break;
    v.insert(v.begin(), std::string(name) + " " + std::to_string(prio) + " " + params);
    if (rc == LPSTR_LAST) break;
  }
  return v;
}

inline bool was_called(const std::string &call) {
  for (const auto &c : calls())
    if (c == call) return true;
  return false;
}
inline std::string all_logged() {
  std::string s;
  for (const auto &m : logged()) s += m + "\n";
  return s;
}
// The REPORT lines, in order.
inline std::vector<std::string> reports() {
  std::vector<std::string> v;
  for (const auto &m : logged())
    if (m.rfind("REPORT(", 0) == 0) v.push_back(m.substr(7, m.size() - 8));
  return v;
}

// ---- Rows -----------------------------------------------------------------

inline void add_kt(int32_t cn, const char *type, const char *status, const char *heldby = " ") {
  KTelem kt{};
  kt.CN = cn;
  std::strncpy(kt.CMDTYPE, type, sizeof kt.CMDTYPE - 1);
  std::strncpy(kt.STATUS, status, sizeof kt.STATUS - 1);
  std::strncpy(kt.HELDBY, heldby, sizeof kt.HELDBY - 1);
  kt.PRIORITY = 50;
  std::strcpy(kt.DTCREATED, "2024/03/01 10:00:00");
  std::strcpy(kt.DTSCHEDULE, "2024/03/01 10:00:00");
  ASSERT_EQ(insKTelem(&kt), 0) << cn;
}

inline KTelem kt_row(int32_t cn) {
  KTelem kt{};
  EXPECT_EQ(getKTelemByCn(cn, &kt), 0) << cn;
  return kt;
}

inline void add_ok(int32_t cn, const char *cid, const char *text) {
  OKelem ok{};
  ok.CN = cn;
  std::strncpy(ok.CID, cid, sizeof ok.CID - 1);
  ok.CPID = 4711;
  std::strncpy(ok.TEXTOK, text, sizeof ok.TEXTOK - 1);
  ASSERT_EQ(insOKelem(&ok), 0) << cn;
}

inline void add_user(const char *uid, const char *priv) {
  BTelem bt{};
  std::strncpy(bt.UID, uid, sizeof bt.UID - 1);
  std::strncpy(bt.NAMEUSR, "Operator", sizeof bt.NAMEUSR - 1);
  std::strncpy(bt.PRIVUSR, priv, sizeof bt.PRIVUSR - 1);
  std::strcpy(bt.LANGUAGE, "E");
  std::strcpy(bt.PROFSESS, "N");
  ASSERT_EQ(insBTelem(&bt), 0);
}

inline void add_station(const char *sid, int16_t suspended = 0, const char *protocol = "T") {
  STelem st{};
  std::strncpy(st.SID, sid, sizeof st.SID - 1);
  std::strcpy(st.NETID, "NET");
  std::strcpy(st.STATNAME, "Partner");
  std::strcpy(st.SIDTYP, "P");
  ASSERT_EQ(insSTelem(&st), 0);
  NKelem nk{};
  std::strncpy(nk.SID, sid, sizeof nk.SID - 1);
  std::strcpy(nk.FTP, "O");
  std::strncpy(nk.PROTOCOL, protocol, sizeof nk.PROTOCOL - 1);
  nk.PRIORITY = 1;
  nk.FLAGSUSPND = suspended;
  std::strcpy(nk.AUTODIAL, "N");
  ASSERT_EQ(insNKelem(&nk), 0);
}

inline void add_ri(int32_t zynid, const char *type, const char *host, int32_t pid = 1) {
  ASSERT_EQ(zyn::rowtest::add_ri(zynid, type, 0, host, pid, "2024/03/01 10:00:00"), 0);
}

inline int32_t ri_flush(int32_t zynid) {
  RIelem ri{};
  EXPECT_EQ(getRIelemByZynid(zynid, &ri), 0);
  return ri.FLGFLUSH;
}

// Number of rows a SELECT of one column finds (an integer column when its
// name is CN, else a text column).
inline int count(const std::string &select) {
  const std::string text = "DECLARE OPCOUNT CURSOR FOR " + select;
  const bool number = select.rfind("SELECT CN ", 0) == 0;
  char buf[300];
  int32_t cn = 0;
  auto fetch = [&](const char *stmt, bool first) {
    if (number) return first ? zyn::sql::exec(stmt, zyn::sql::in(), zyn::sql::out(cn)) : zyn::sql::exec(stmt, zyn::sql::out(cn));
    return first ? zyn::sql::exec(stmt, zyn::sql::in(), zyn::sql::out(buf)) : zyn::sql::exec(stmt, zyn::sql::out(buf));
  };
  int rc = fetch(text.c_str(), true);
  int n = 0;
  while (rc == 0) {
    ++n;
    rc = fetch("FETCH OPCOUNT", false);
  }
  (void)zyn::sql::exec("CLOSE OPCOUNT");
  return rc == RPDSQL_NO_ROW ? n : -1;
}

// Loads a station definition file with the station loader.
inline void load_stations(const std::string &path) {
  ASSERT_EQ(rpdist(path.c_str(), [](const char *) { return 0; }), 0) << path;
}

// The text value of a parameter.
inline std::string parm(const char *name) {
  PTelem p{};
  EXPECT_EQ(getPTelemByName(name, &p), 0) << name;
  return p.VAL;
}

// Stores an operator command as the writers do (OK row and KT row of type
// OK) and runs it as the monitor's dispatcher does.  rpmok's result.
inline int run_ok(const char *text, const char *cid = "ZYNBAT", int32_t cn = 900) {
  add_ok(cn, cid, text);
  add_kt(cn, "OK", "an");
  char number[16];
  std::snprintf(number, sizeof number, "%d", cn);
  return rpmok(number);
}

// ---- The installation -----------------------------------------------------

// A fresh installation per test: a database with every table and the
// default parameters (local station LOCAL1), directories INIT, TEMP and PGM,
// no log gateway.
class OpTest : public zyn::test::FullInstallation {
 protected:
  // Runs check in a child with the database open and recording on.
  void in_db(const std::function<void()> &check) {
    in_child([&] {
      ASSERT_EQ(rpdsql("OPEN DB", nullptr), 0);
      observe();
      check();
    });
  }
};

}  // namespace zyn::optest

#endif
