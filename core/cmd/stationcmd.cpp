// The user commands SETPARM, ACTIVATE, DELST and MODST.
//
// All four change configuration or start processes, so every one needs
// privilege A or O.  SETPARM hands NAME=VALUE to the parameter service and
// answers with the change's result; on success every monitor's running-
// instance row gets the parameter reload bit.  ACTIVATE starts the
// communication program as a sender with an argument vector (no command
// string, so no station id or file name is ever parsed by a shell).  DELST
// removes every row of a station in one transaction bracket and tells the
// monitors to reload their stations; MODST loads a station definition file
// through the station loader and does the same.
//
// Uses: the user-command entry, the parameter, environment and data-set-name
// services, the event log, the detached start of platform/proc, the station
// loader, the SQL entry point (bracket), the station and routing tables and
// RI.
#include "core/cmd/stationcmd.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "core/admin/stationfile.h"
#include "core/base/eventlog.h"
#include "core/base/lpdiag.h"
#include "core/base/lpdsn.h"
#include "core/base/lpenv.h"
#include "core/base/rpdprm.h"
#include "core/cmd/cmdargs.h"
#include "core/tables/userutil.h"
#include "core/cmd/zyncmd.h"
#include "core/db/rpdsql.h"
#include "core/db/txguard.h"
#include "core/tables/lockorder.h"
#include "core/tables/ri.h"
#include "core/tables/station.h"
#include "platform/proc/proc.h"

namespace {

constexpr const char *kWord = "ZYNCMD";

// Privilege A or O; otherwise INSUFF_PRIV (command, user, what) and false.
bool privileged(LPMSGTEXT *reply, const char *cmd, const char *what) {
  if (rpxpriv("O") == 1) return true;
  zyn::cmdargs::reply(reply, "INSUFF_PRIV", cmd, zyncmd_user(), what);
  return false;
}

int missing(LPMSGTEXT *reply, const char *cmd, const char *keyword) {
  zyn::cmdargs::reply(reply, "MISSING_PARM", cmd, keyword);
  return ZYNCMD_REFUSED;
}

// The station id of a command, checked by the station tables' id rules;
// nothing after the reply.
std::optional<std::string> station_id(CMDITEMS *items, LPMSGTEXT *reply, const char *cmd_lower) {
  auto sid = zyn::cmdargs::keyword(items, "SID");
  if (!sid) {
    (void)missing(reply, cmd_lower, "SID");
    return std::nullopt;
  }
  if (zyn::adm::station_id_check(zyn::adm::StationId::kStation, sid->c_str()) != 0) {
    zyn::cmdargs::reply(reply, "SEND_INV_SID", sid->c_str());
    (void)rpxlog(ZYNCMD_GROUP, "SEND_INV_SID", 1, sid->c_str(), 0);
    return std::nullopt;
  }
  return sid;
}

// Starts the sender of station sid: 0, 99 when the environment file or the
// program cannot be named, or the start's errno.
int start_sender(const std::string &sid) {
  int pid = 0;
  const int err = zyncmd_start_sender(sid.c_str(), &pid);
  if (err == ZYNCMD_REFUSED) return err;
  if (err != 0) {
    std::printf("RPUACT: ERROR CreateProcess, RC = %d\n", err);
    std::fflush(stdout);
    return err;
  }
  LPDIAG(kWord, "c", 2, "ACTIVATE Station %s: process %d", sid.c_str(), pid);
  return pid > 0 ? 0 : ZYNCMD_REFUSED;
}

int print_report(const char *line) {
  std::printf("I:  %s\n", line != nullptr ? line : "");
  return 0;
}

// The station reload bit for every monitor; a failure is traced (the
// stations changed all the same).
void flag_station_reload(const char *who) {
  const int rc = ri_set_flush_bit(RI_FLUSH_STATIONS, who);
  if (rc != 0) LPDIAG(kWord, "c", 1, "%s: station reload bit not set (%d)", who, rc);
}

}  // namespace

extern "C" {

int32_t zyncmd_setparm(CMDITEMS *items, void *reply_buffer) {
  auto *reply = static_cast<LPMSGTEXT *>(reply_buffer);
  if (const int rc = zyn::cmdargs::ensure_started(reply); rc != 0) return rc;
  if (!privileged(reply, "SETPARM", "DSN")) return ZYNCMD_REFUSED;
  if (items == nullptr || items->i_npos < 1 || items->pos[0] == nullptr) return missing(reply, "SETPARM", "PARM");
  const std::string text = items->pos[0];
  const int rc = rpdprm("opset", nullptr, const_cast<char *>(text.c_str()));
  if (rc != 0) {
    zyn::cmdargs::reply(reply, "PARM_ERR", "SETPARM", "parameter", text.c_str());
    (void)rpxlog(ZYNCMD_GROUP, "PARM_ERR", 3, "SETPARM", "parameter", text.c_str(), 0);
    return rc;
  }
  const std::string done = "SETPARM " + text;
  zyn::cmdargs::reply(reply, "CMD_EXECUTED", done.c_str());
  (void)rpxlog(ZYNCMD_GROUP, "CMD_EXECUTED", 1, done.c_str(), 0);
  return ri_set_flush_bit(RI_FLUSH_PARAMS, nullptr);
}

int32_t zyncmd_activate(CMDITEMS *items, void *reply_buffer) {
  auto *reply = static_cast<LPMSGTEXT *>(reply_buffer);
  if (const int rc = zyn::cmdargs::ensure_started(reply); rc != 0) return rc;
  const auto sid = station_id(items, reply, "activate");
  if (!sid) return ZYNCMD_REFUSED;
  if (!privileged(reply, "ACTIVATE", "SID")) return ZYNCMD_REFUSED;
  const int rc = start_sender(*sid);
  if (rc == 0) zyn::cmdargs::reply(reply, "CMD_EXECUTED", "ACTIVATE");
  return rc;
}

int32_t zyncmd_delst(CMDITEMS *items, void *reply_buffer) {
  auto *reply = static_cast<LPMSGTEXT *>(reply_buffer);
  if (const int rc = zyn::cmdargs::ensure_started(reply); rc != 0) return rc;
  if (!zyn::cmdargs::keyword(items, "SID")) return missing(reply, "delst", "SID");
  if (!privileged(reply, "DELST", "DSN")) return ZYNCMD_REFUSED;
  const auto sid = station_id(items, reply, "delst");
  if (!sid) return ZYNCMD_REFUSED;
  const char *s = sid->c_str();

  zyn::sql::TxGuard tx;  // a failed opening shows in the statements
  zyn::tabfw::take_station_tables();  // in the global lock order, not the deletions'
  struct Step {
    const char *table;
    std::function<int()> run;
  };
  const Step steps[] = {
      {"LU", [&] { return delLUelem(s); }},
      {"LX", [&] { return delLXelemBySid(s); }},
      {"XP", [&] { return zyn::sql::exec("DELETE FROM XP WHERE SID = ?", zyn::sql::in(*sid)); }},
      {"NK", [&] { return delNKelemBySid(s); }},
      {"OP", [&] { return delOPelem(s); }},
      {"ST", [&] { return delSTelem(s); }},
      {"TC", [&] { return zyn::sql::exec("DELETE FROM TC WHERE SID = ?", zyn::sql::in(*sid)); }},
      {"RT", [&] { return zyn::sql::exec("DELETE FROM RT WHERE SIDDEST = ? OR SIDNEIGHB = ?", zyn::sql::in(*sid, *sid)); }},
  };
  // The first real failure undoes every deletion before it.
  for (const Step &st : steps) {
    const int drc = st.run();
    if (drc == 0 || drc == RPDSQL_NO_ROW || drc == DBI_W_END_FETCH) continue;
    LPDIAG(kWord, "c", 1, "DELST %s: delete of %s returns %d", s, st.table, drc);
    tx.rollback();  // before the reply, whose message may be stored
    zyn::cmdargs::reply(reply, "DB_ERROR", static_cast<int32_t>(drc));
    return ZYNCMD_REFUSED;
  }
  const int rc = tx.commit();
  if (rc != 0) {
    zyn::cmdargs::reply(reply, "DB_ERROR", static_cast<int32_t>(rc));
    return ZYNCMD_REFUSED;
  }
  flag_station_reload("DELST");
  (void)zyncmd_wake_monitor();  // no monitor is no failure of the command
  zyn::cmdargs::reply(reply, "CMD_EXECUTED", "DELST");
  return 0;
}

int32_t zyncmd_modst(CMDITEMS *items, void *reply_buffer) {
  auto *reply = static_cast<LPMSGTEXT *>(reply_buffer);
  if (const int rc = zyn::cmdargs::ensure_started(reply); rc != 0) return rc;
  const auto dsn = zyn::cmdargs::keyword(items, "DSN");
  if (!dsn) return missing(reply, "modst", "DSN");
  char *full = nullptr;
  if (lpdsn(DSN_EXIST, dsn->c_str()) != 0 || lpdsn(DSN_FULL, dsn->c_str(), &full) != 0 || full == nullptr) {
    zyn::cmdargs::reply(reply, "DATASET_NOT_EXIST", dsn->c_str());
    (void)rpxlog("utils", "DATASET_NOT_EXIST", 1, dsn->c_str(), 0);
    return ZYNCMD_REFUSED;
  }
  const std::string path = full;  // the service's buffer is overwritten by later calls
  if (!privileged(reply, "MODST", "DSN")) return ZYNCMD_REFUSED;
  const int rc = rpdist(path.c_str(), print_report);
  if (rc != 0) {
    zyn::cmdargs::reply(reply, "INV_DSN", dsn->c_str(), static_cast<int32_t>(rc));
    (void)rpxlog(ZYNCMD_GROUP, "INV_DSN", 2, "MODST failed,invalid station table", static_cast<int32_t>(rc), 0);
    return rc;
  }
  flag_station_reload("MODST");
  zyn::cmdargs::reply(reply, "CMD_EXECUTED", "MODST");
  return 0;
}

}  // extern "C"

int zyncmd_start_sender(const char *sid, int *pid) {
  char env[RPDPRM_ZYNENV_MAX + 1] = "";
  if (sid == nullptr || rpdprm("get", "ZYNENV", env) != 0) return ZYNCMD_REFUSED;
  char path[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, "DSN_PGM", path, "zyncom") != 0 || path[0] == '\0') return ZYNCMD_REFUSED;
  pid_t child = 0;
  const int err = zyn::proc::spawn_detached(path, {std::string("/A") + sid, std::string("/E") + env}, &child);
  if (err == 0 && pid != nullptr) *pid = static_cast<int>(child);
  return err;
}
