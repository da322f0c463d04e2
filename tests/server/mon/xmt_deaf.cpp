// A transmitter that never ends on request, for the monitor's test of its
// bounded end: it registers as the transmitter (the unique name ZYNXMT and a
// running-instance row of type X) and says it is ready, opens no pipe,
// ignores SIGTERM, and ends only by SIGKILL (or by itself after two
// minutes, so it never outlives a test run).
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "core/base/rpxdt.h"
#include "core/base/rpxunq.h"
#include "core/corestart.h"
#include "core/db/rpdsql.h"
#include "core/monsvc/xmtctl.h"
#include "core/tables/identity.h"
#include "core/tables/ri.h"

int main() {
  (void)zyn_core_start();  // 0
  (void)::signal(SIGTERM, SIG_IGN);
  const int ready = xmt_ready_channel();
  if (rpxunq(RPXUNQ_TAKE, "ZYNXMT") != 0) return 2;
  if (rpdsql("OPEN DB", nullptr) != 0) return 3;
  RIelem row{};
  if (rpddcn(&row.ZYNID) != 0) return 4;
  std::strncpy(row.MNAME, zynid_nodename(), sizeof row.MNAME - 1);
  std::strcpy(row.PTYPE, "X");
  row.PID = static_cast<int32_t>(::getpid());
  if (rpxdt(DT_NOW, row.DTLASTUSED) != 0 || insRIelem(&row) != 0) return 5;
  (void)xmt_tell_ready(ready);  // as a transmitter does: the monitor stops waiting for it
  (void)rpdsql("CLOSE DB", nullptr);  // the monitor's end may need the tables
  for (int i = 0; i < 120; ++i) ::sleep(1);
  return 0;
}
