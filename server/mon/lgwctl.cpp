// The monitor's control of the log gateway.
//
// The gateway is a program of its own: rpwstart starts it detached with the
// environment file of this process, tied to this process (it ends when the
// monitor ends, also when the monitor is killed), rpwstop sets its stop event, and
// rpwexist looks for its presence event, which exists exactly while a
// gateway process holds it (a crashed gateway drops it with its life).  The
// stop event is reset before the start, not after it: a new gateway that
// found a stop request left over from the last stop would end at once.
// A gateway the watch has started again makes the log messages that met
// it down (LM commands queued again a minute ahead) due at once.
#include "server/mon/lgwctl.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/lgwclient.h"
#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "core/base/stopreq.h"
#include "core/monsvc/xmtctl.h"
#include "core/tables/kt.h"
#include "platform/named/named.h"
#include "platform/proc/lifeline.h"
#include "platform/proc/proc.h"
#include "server/lgw/lgwname.h"

namespace {

constexpr const char *kWord = "rpw";

void pause_ms(int ms) { ::usleep(static_cast<useconds_t>(ms) * 1000u); }

int init_stop_event(const char *who) {
  const int rc = InitStopRequest(STOPREQ_LOGGATEWAY);
  if (rc != 0) {
    LPDIAG(kWord, "l", 1, "%s: InitStopRequest failed. rc=%d, errno=%d", who, rc, errno);
    return rc;
  }
  LPDIAG(kWord, "l", 9, "%s: InitStopRequest OK", who);
  return 0;
}

// The queued log messages (LM "qn") due now.
void log_messages_due() {
  KTelem head{};
  char now[RPXDT_DATELEN] = "";
  if (getKTelemListByCmdtype("LM", &head) == 0 && rpxdt(DT_NOW, now) == 0) {
    for (const KTelem *k = &head; k != nullptr; k = k->next) {
      if (std::strcmp(k->STATUS, "qn") != 0) continue;
      KTelem due{};
      due.CN = k->CN;
      std::snprintf(due.STATUS, sizeof due.STATUS, "qn");
      std::snprintf(due.DTSCHEDULE, sizeof due.DTSCHEDULE, "%s", now);
      if (const int rc = updKTStatusSch(&due); rc != 0) LPDIAG(kWord, "l", 1, "LM %d not due now (%d)", k->CN, rc);
    }
  }
  (void)freeKTlist(&head);  // also after a failed read
}

}  // namespace

extern "C" {

int rpwstart(void) {
  char env[RPDPRM_ZYNENV_MAX + 1] = "";
  int rc = rpdprm("get", "ZYNENV", env);
  if (rc != 0) return rc;
  char program[LPENV_VALUE_SIZE] = "";
  rc = lpenv(LPENV_GETENV, "DSN_PGM", program, "zynlgw");
  if (rc != 0) return rc;
  if ((rc = init_stop_event("rpwstart")) != 0) return rc;
  if ((rc = ResetStopRequest(STOPREQ_LOGGATEWAY)) != 0) return rc;
  pid_t pid = -1;
  const int err = zyn::proc::spawn_owned(program, {std::string("/E") + env}, nullptr, -1, &pid);
  // The window title of the Windows form only names the process here.
  LPDIAG(kWord, "l", 2, "rpwstart: zyn LogWriter: %s /E%s: errno %d, pid %d", program, env, err,
         static_cast<int>(pid));
  return err == 0 ? 0 : RPW_CTL_PROCESS + err;
}

int rpwstop(void) {
  int rc = init_stop_event("rpwstop");
  if (rc == 0) rc = SetStopRequest(STOPREQ_LOGGATEWAY, 1);
  LPDIAG(kWord, "l", 2, "%s: rc=%d", "rpwstop", rc);
  return rc;
}

int rpwexist(void) {
  const int rc = init_stop_event("rpwexist");
  if (rc != 0) return rc;
  char name[LGW_EVENT_NAME_SIZE];
  char db[LPENV_VALUE_SIZE];
  if (lgw_event_name(name, db) != 0) return RPW_CTL_NAME;
  return zyn::named::named_object_exists(db, name) ? RPW_CTL_RUNNING : 0;
}

int rpw_start_and_wait(void) {
  int rc = rpwexist();
  if (rc == RPW_CTL_RUNNING) return 0;
  if (rc != 0) return rc;
  if ((rc = rpwstart()) != 0) return rc;
  for (int i = 0; i < RPW_CTL_START_POLLS; ++i) {
    rc = rpwexist();
    if (rc == RPW_CTL_RUNNING) return 0;
    if (rc != 0) return rc;
    pause_ms(RPW_CTL_START_POLL_MS);
  }
  return RPW_CTL_NOT_UP;
}

int rpw_stop_and_wait(int limit_seconds) {
  int rc = rpwstop();
  if (rc != 0) return rc;
  for (int i = 0; limit_seconds <= 0 || i < limit_seconds; ++i) {
    rc = rpwexist();
    if (rc == 0) return 0;
    if (rc != RPW_CTL_RUNNING) return rc;
    LPDIAG(kWord, "l", 2, "Logwriter is not yet down");
    pause_ms(1000);
  }
  return RPW_CTL_STILL_UP;
}

int rpw_watch(void) {
  const int exist = rpwexist();
  if (exist == RPW_CTL_RUNNING) return 0;
  (void)rpwcl_close();  // the connection is given up in any case
  LPDIAG(kWord, "l", 1, "rpm rpwexist returns %d , restart lpg", exist);
  int rc = rpw_start_and_wait();
  const int orc = rpwopq(10, nullptr, 0, 'M');
  if (rc == 0) rc = orc;
  if (rc == 0) log_messages_due();
  const int xrc = rpmxmt(XMT_RECONNECT);  // the transmitter's own connection
  if (rc == 0) rc = xrc;
  return rc;
}

}  // extern "C"
