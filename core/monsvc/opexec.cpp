// Operator-command execution: the command table (init_cmds), the entries
// rpmok (an OK row) and rpmoki (a text at once), and what every handler
// shares (messages, keyword reads, origin, privilege, parameter load).
//
// The table is defined on the first operator command of the process; a
// definition that fails leaves the mark set, so that the next command tries
// again (definitions already made stay: rpxcid keeps the first one).
// rpmok consumes its command in every case once the table exists: after a
// syntax error, a failed handler or a missing OK row, both rows are deleted.
//
// Invariants:
//   1. Mcid_ok holds the origin of the command being run: the OK row's CID
//      for rpmok, "ZYNCNS" for rpmoki; a nested rpmoki (opcmd running CMD or
//      a command file) restores the outer origin when it returns.
//   2. The privilege of the command being run is recorded with it: an OK
//      row's CID names the user who stored it (zynStoreOK), the command-
//      language OPCMD ("ZYNBAT", which stores only for privilege A or O), or
//      the monitor itself ("ZYNCNS", rows that make_OK stored for a
//      privileged command).  A CID of a user counts when that user's row
//      grants A or O.  A text run at top level through rpmoki comes from the
//      program itself (its initial command file, database creation); a
//      nested one keeps the privilege of the command that runs it.
//
// Uses: the command language (rpxcid, rpxcie), the tables OK, KT and BT,
// the parameter service, the monitor log.  zyn_core_start installs rpmoki as
// the runner of the parameter lines of database creation (rpdipr_set_opcmd).
#include "core/monsvc/opexec.h"

#include <cstring>
#include <string>

#include "core/base/cmdlang.h"
#include "core/base/hooks.h"
#include "core/base/lpdiag.h"
#include "core/base/rpdprm.h"
#include "core/monsvc/opconfig.h"
#include "core/monsvc/ophold.h"
#include "core/monsvc/opint.h"
#include "core/monsvc/oplist.h"
#include "core/monsvc/opproc.h"
#include "core/monsvc/opsched.h"
#include "core/monsvc/stationrpt.h"
#include "core/tables/btav.h"
#include "core/tables/kt.h"
#include "core/tables/okecbb.h"

extern "C" {
LPHT *Mp_htb_cmd = nullptr;
char Mcid_ok[MCID_OK_MAX + 1] = "";
}

namespace {

constexpr const char *kWord = "ZYNMON";

struct Definition {
  const char *text;
  CMDHANDLER handler;
  const char *name;  // handler name of the failure text
};

// The operator commands in definition order.
const Definition kDefinitions[] = {
    {"cleanup: DAYS SS", zyn::mo::cleanup, "cleanup"},
    {"delcmd: CN R", zyn::mo::delcmd, "delcmd"},
    {"activate: SID PROT N", zyn::mo::activate, "activate"},
    {"act: SID PROT N", zyn::mo::activate, "activate"},
    {"checkconn: SID PROT N", zyn::mo::checkconn, "checkconn"},
    {"cc: SID PROT N", zyn::mo::checkconn, "checkconn"},
    {"delst: SID", zyn::mo::delst, "delst"},
    {"freecmd: CN SID", zyn::mo::freecmd, "freecmd"},
    {"holdcmd: CN SID", zyn::mo::holdcmd, "holdcmd"},
    {"listdbv: 0", zyn::mo::listdbv, "listdbv"},
    {"listcmd: CN STATUS TO", zyn::mo::listcmd, "listcmd"},
    {"lc: STATUS CN TO", zyn::mo::listcmd, "listcmd"},
    {"listparm: 1 ", zyn::mo::listparm, "listparm"},
    {"lp: 1 ", zyn::mo::listparm, "listparm"},
    {"listst: SID", zyn::mo::listst, "listst"},
    {"ls: SID", zyn::mo::listst, "listst"},
    {"modst: DSN", zyn::mo::modst, "modst"},
    {"infostatus: 0", zyn::mo::infostatus, "infostatus"},
    {"modtr: DSN", zyn::mo::modtr, "modtr"},
    {"opcmd: DSN CMD TIME REPEAT", zyn::mo::opcmd, "opcmd"},
    {"setparm: 1", zyn::mo::setparm, "setparm"},
    {"sp: 1", zyn::mo::setparm, "setparm"},
    {"start: 0-1 CID", zyn::mo::start, "start"},
    {"stop: 0-1 ZYN XMT CID HOST", zyn::mo::stop, "stop"},
    {"system: CMD", zyn::mo::syscmd, "syscmd"},
};

int16_t g_init_mark = 1;      // set until init_cmds succeeded once
int32_t g_cn_ok = 0;          // command number of the row being run
int g_depth = 0;              // texts being run (rpmok or rpmoki)
bool g_privileged = false;    // privilege recorded with the command being run
std::string g_row_origin;     // origin recorded with the row being run
bool g_parms_loaded = false;  // the parameter record has been loaded
zyn::mo::LogObserver g_observer = nullptr;
const zyn::mo::Services kDefaultServices{rpmxmt, rpmst, rpm_defer_lt, rpmecp, rpmstat_loadcheck};
zyn::mo::Services g_services = kDefaultServices;

void set_origin(const char *cid) {
  const char *text = cid != nullptr ? cid : "";
  const size_t n = strnlen(text, MCID_OK_MAX);
  std::memcpy(Mcid_ok, text, n);
  Mcid_ok[n] = '\0';
}

// The table, defined on first use.  0, or 99 after FUNCTION_FAILED.
int ensure_table(const char *entry) {
  if (g_init_mark == 0) return 0;
  const int rc = init_cmds();
  if (rc != 0) return zyn::mo::failed(entry, "init_cmds()", rc);
  g_init_mark = 0;
  return 0;
}

// Leading decimal digits of text (none: 0); a number beyond 32 bits reads
// as 0, which names no command.
int32_t leading_number(const char *text) {
  int64_t n = 0;
  for (const char *p = text != nullptr ? text : ""; *p >= '0' && *p <= '9'; ++p) {
    n = n * 10 + (*p - '0');
    if (n > INT32_MAX) return 0;
  }
  return static_cast<int32_t>(n);
}

// Whether the origin recorded in an OK row carries privilege A or O.
bool origin_privileged(const OKelem &ok) {
  if (std::strcmp(ok.CID, "ZYNBAT") == 0) return true;                     // OPCMD checks A or O
  if (std::strcmp(ok.CID, MCID_OK_RPMOKI) == 0 && ok.CPID == 0) return true;  // the monitor's own rows
  if (ok.CID[0] == '\0') return false;
  BTelem bt{};
  if (getBTelemByUid(ok.CID, &bt) != 0) return false;
  return bt.PRIVUSR[0] == 'A' || bt.PRIVUSR[0] == 'O';
}

// Runs text against the table; OK_INVALID_SYNTAX on a nonzero result.
void run_text(const char *text) {
  const int rc = rpxcie(&Mp_htb_cmd, text, nullptr);
  if (rc != 0) (void)zyn::mo::log("OK_INVALID_SYNTAX", zyn::mo::origin(), text, static_cast<int32_t>(rc));
}

}  // namespace

namespace zyn::mo {

void set_log_observer(LogObserver fn) { g_observer = fn; }
void observe(const char *name, const std::vector<LogArg> &args) {
  if (g_observer != nullptr) g_observer(name, args);
}

void done(const char *word) { (void)log("OK_CMD_DONE", origin(), word); }  // a report only

const char *origin() { return Mcid_ok; }

const char *keyword(const CMDITEMS *items, const char *name) {
  if (items == nullptr || items->p_keytab == nullptr) return nullptr;
  void *value = nullptr;
  long size = 0;
  if (lphtge(items->p_keytab, name, &value, &size) != 0 || value == nullptr) return nullptr;
  return static_cast<const char *>(value);
}

const char *positional(const CMDITEMS *items, int i) {
  if (items == nullptr || i < 0 || i >= items->i_npos || items->pos == nullptr) return nullptr;
  return items->pos[i];
}

int report_line(const char *line) { return log("REPORT", line); }

void load_parms_once() {
  if (g_parms_loaded) return;
  (void)rpdprm_load();  // a missing parameter keeps its value at 0
  g_parms_loaded = true;
}

int16_t okprio() { return rpdprm_values.OKPRIO; }

const Services &services() { return g_services; }

void set_services(const Services *s) {
  zyn::install_hooks(g_services, kDefaultServices, s, &Services::xmt, &Services::st, &Services::defer_lt, &Services::ecp,
                     &Services::loadcheck);
}

void tell_transmitter(int code) {
  if (g_services.xmt(XMT_RUNNING) == 1) (void)g_services.xmt(code);  // the transmitter control reports for itself
}

bool command_privileged() { return g_privileged; }
const char *row_origin() { return g_row_origin.c_str(); }
int nesting() { return g_depth; }

}  // namespace zyn::mo

extern "C" {

int init_cmds(void) {
  for (const Definition &d : kDefinitions) {
    const int rc = rpxcid(&Mp_htb_cmd, d.text, d.handler);
    if (rc != 0) {
      const std::string call = std::string("rpxcid(ADDR(Mp_htb_cmd), \"") + d.text + "\", " + d.name + ")";
      (void)zyn::mo::failed("init_cmds", call.c_str(), rc);
      return 99;
    }
  }
  return 0;
}

int rpmok(const char *cn_text) {
  if (ensure_table("rpmok") != 0) return 99;
  g_cn_ok = leading_number(cn_text);
  OKelem ok{};
  (void)getOKelemByCn(g_cn_ok, &ok);  // a missing row reads as empty origin and text
  ok.CID[sizeof ok.CID - 1] = '\0';
  ok.TEXTOK[sizeof ok.TEXTOK - 1] = '\0';
  set_origin(ok.CID);
  g_row_origin = Mcid_ok;
  g_privileged = origin_privileged(ok);
  const std::string text = ok.TEXTOK;
  (void)zyn::mo::log("OK_READ", zyn::mo::origin(), text);
  ++g_depth;  // texts its handler runs are nested
  run_text(text.c_str());
  --g_depth;
  const int32_t cn = g_cn_ok;
  int rc = delKTelem(cn);
  if (rc != 0) LPDIAG(kWord, "o", 1, "delKTelem (%d) failed with %d", cn, rc);
  rc = delOKelem(cn);
  if (rc != 0) LPDIAG(kWord, "o", 1, "delOKelem (%d) failed with %d", cn, rc);
  g_privileged = false;
  return 0;
}

int rpmoki(const char *text) {
  if (ensure_table("rpmoki") != 0) return 99;
  const std::string outer_origin = Mcid_ok;
  const bool outer_privileged = g_privileged;
  const std::string outer_row = g_row_origin;
  if (g_depth == 0) {
    g_privileged = true;  // the program's own command file or database creation
    g_row_origin = MCID_OK_RPMOKI;
  }
  set_origin(MCID_OK_RPMOKI);
  const std::string line = text != nullptr ? text : "";
  (void)zyn::mo::log("OK_READ", zyn::mo::origin(), line);
  ++g_depth;
  run_text(line.c_str());
  --g_depth;
  set_origin(outer_origin.c_str());
  g_privileged = outer_privileged;
  g_row_origin = outer_row;
  return 0;
}

}  // extern "C"
