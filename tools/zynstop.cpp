// zynstop: asks the running monitor of this host to stop the system.
//
//   zynstop [-E<file>] [-L<letter>] [-F] [-Z<hh:mm:ss>] [-?]
//
// It stops nothing itself: it stores the operator command
// "stop ZYN=FORCE HOST='<node>'" (forced, -F) or "stop  HOST='<node>'" as
// an OK row with its KT row of type OK, both in one transaction and both
// checked, and wakes the monitor; with -Z the command is scheduled for the
// next time of day given (today, or tomorrow once it has passed) and the
// monitor finds it when it is due.  Option letters are taken in either
// case; values keep theirs (file names are case-sensitive here).  The
// caller needs privilege A or O.
//
// Exit codes: 0 stop stored (also after -?), 89 not privileged, 90 no
// monitor of this host runs (no RI row of type M with this node name), 99
// an invalid time, a failed -E, a failed store, a missing message or core
// function; 57 no installation.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/admin/admutil.h"
#include "core/base/cmdvalue.h"
#include "core/base/dbmsg.h"
#include "core/base/lpenv.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "core/base/rpxunq.h"
#include "core/corestart.h"
#include "core/db/progcheck.h"
#include "core/db/rpdsql.h"
#include "core/tables/identity.h"
#include "core/tables/opqueue.h"
#include "core/tables/ri.h"
#include "tools/frame/toolframe.h"

namespace {

constexpr char kGroup[] = "STOP";

constexpr char kUsage[] =
    "usage: zynstop [-E<file>] [-L<letter>] [-F] [-Z<hh:mm:ss>] [-?]\n"
    "  Asks the running monitor of this host to stop the system.\n"
    "  -E<file>    environment file (else ZYNENV)\n"
    "  -L<letter>  message language\n"
    "  -F          forced stop\n"
    "  -Z<time>    stop at the next hh:mm:ss (today, or tomorrow once passed)\n"
    "  -?          information text\n"
    "  Options may begin with / as well.  Needs privilege A or O.\n"
    "  Exit codes: 0 stop stored, 89 not privileged, 90 no monitor runs,\n"
    "  99 error.  Example: zynstop -F -Z22:30:00\n";

struct Options {
  bool forced = false;
  bool info = false;
  bool scheduled = false;
  std::string time;
};

enum class Parse { kGoOn, kEnd };

Parse parse(int argc, char **argv, Options *o, int *code) {
  for (int i = 1; i < argc; ++i) {
    zyn::tool::Option opt;
    if (!zyn::tool::option_of(argv[i], false, &opt)) {
      zyn::tool::tool_printMessage(kGroup, "INVALID_PARM", argv[i]);
      continue;
    }
    switch (opt.letter) {
      case 'E':
        if (const int rc = zyn::tool::set_envfile(opt.value); rc != 0) {
          zyn::tool::tool_printMessage(kGroup, "FUNCTION_FAILED", "get_args", "rpdprm", static_cast<int32_t>(rc));
          *code = zyn::tool::kFailed;
          return Parse::kEnd;
        }
        break;
      case 'L':
        if (!opt.value.empty()) (void)dbmsg_set_language(opt.value.substr(0, 1).c_str());  // never empty here
        break;
      case 'F':
        o->forced = true;
        break;
      case 'Z':
        o->scheduled = true;
        o->time = opt.value;
        break;
      case '?':
        o->info = true;
        break;
      default:
        zyn::tool::tool_printMessage(kGroup, "INVALID_PARM", argv[i]);
        break;
    }
  }
  if (o->info) {
    zyn::tool::tool_printMessage(kGroup, "STOP_INFO");
    *code = zyn::tool::kDone;
    return Parse::kEnd;
  }
  return Parse::kGoOn;
}

// Whether an RI row names a monitor of this host.  False also when the
// list cannot be read.
bool monitor_row() {
  RIelem head{};
  const int rc = getRIelemList(&head);
  bool found = false;
  if (rc == 0) {
    const char *node = zynid_nodename();
    for (const RIelem *r = &head; r != nullptr && !found; r = r->next)
      found = std::strcmp(r->PTYPE, "M") == 0 && std::strcmp(r->MNAME, node) == 0;
  }
  (void)freeRIlist(&head);  // always 0
  return found;
}

void report_failed(const char *call, int rc) {
  std::printf("<%s> error: function \"%s\" failed (rc =%ld)\n", "zynstop", call, static_cast<long>(rc));
}

// Stores the stop command with its command row in one transaction.  0, or
// the code of the first failing step (nothing is then stored).
int store_stop(const Options &o, const char *when) {
  // The monitor's stop forces the end (FORCEDEND) only for the value FORCE.
  const std::string text =
      std::string("stop ") + (o.forced ? "ZYN=FORCE" : "") + " HOST='" + zynid_nodename() + "'";
  zyn::tables::OpCommand cmd;
  cmd.cid = "zynstop";
  cmd.text = text.c_str();
  cmd.schedule = when;
  cmd.priority_needed = false;
  int32_t cn = 0;
  const int rc = zyn::tables::queue_opcmd(cmd, &cn, [](zyn::tables::OpStep step, int code) {
    using zyn::tables::OpStep;
    static const char *const kCalls[] = {"rpddcn(&(cn_ok))", "rpdprm", "rpxdt((SINT) 1, dt_now)", "sqlSetAutocommOff",
                                         "insOKelem", "insKTelem", "sqlSetAutocommOn"};
    report_failed(kCalls[static_cast<int>(step)], code);
  });
  if (rc != 0) return rc;
  if (!o.scheduled) (void)rpx_wake_monitor(RPX_WAKE_RELEASE);  // the monitor's next scan finds it anyway
  return 0;
}

int run(int argc, char **argv) {
  Options o;
  int code = 0;
  if (parse(argc, argv, &o, &code) == Parse::kEnd) return code;
  if (zyn_installation_check("zynstop") != 0) return zyn::tool::kNoDatabase;
  if (zyn::tool::open_db() != 0) return zyn::tool::kNoDatabase;
  if (const int rc = zyn::tool::check_privilege("O", kGroup, "NO_PRIVILEG"); rc != 0) return rc;
  zyn::tool::tool_printMessage(kGroup, "REPORT", rpx_version_text());
  char when[RPXDT_DATELEN] = "";
  if (o.scheduled) {
    if (rpxdt(DT_NEXT_TIME, when, o.time.c_str()) != 0) {
      zyn::tool::tool_printMessage(kGroup, "INV_TIME", o.time.c_str());
      zyn::tool::close_db();
      return zyn::tool::kFailed;
    }
  } else if (const int rc = rpxdt(DT_NOW, when); rc != 0) {
    zyn::tool::tool_printMessage(kGroup, "FUNCTION_FAILED", "zynstop", "rpxdt", static_cast<int32_t>(rc));
    zyn::tool::close_db();
    return zyn::tool::kFailed;
  }
  if (!monitor_row()) {
    zyn::tool::tool_printMessage(kGroup, "STOP_CANCEL");
    zyn::tool::close_db();
    return zyn::tool::kNoMonitor;
  }
  char db[LPENV_VALUE_SIZE] = "";
  if (const int rc = lpenv(LPENV_GETENV, "DB", db); rc != 0) {
    zyn::tool::tool_printMessage(kGroup, "FUNCTION_FAILED", "zynstop", "lpenv", static_cast<int32_t>(rc));
    zyn::tool::close_db();
    return zyn::tool::kFailed;
  }
  const int rc = store_stop(o, when);
  if (rc == 0)
    zyn::tool::tool_printMessage(kGroup, "STOP_DONE", db, when);
  else
    zyn::tool::tool_printMessage(kGroup, "STOP_FAILED");
  zyn::tool::close_db();
  return rc == 0 ? zyn::tool::kDone : zyn::tool::kFailed;
}

}  // namespace

int main(int argc, char **argv) {
  if (zyn_usage_requested(argc, argv, kUsage) != 0) return 0;
  (void)zyn_core_start();  // always 0
  return zyn::tool::exit_status(run(argc, argv));
}
