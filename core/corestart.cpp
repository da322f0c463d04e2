// The start of the static core: the one place where the layers are wired
// together.  A lower layer that needs a service of a higher one declares a
// hook (a function pointer with a setter and a default that answers
// ZYN_NOT_STARTED or does without); the functions of the higher layer are
// installed here, so that no layer includes or links a layer above it, and
// nothing is installed by a static initializer or on first use.
//
// The hooks, by the layer that declares them:
//   base    trace points      settings from the environment service
//                             (lpdiag_set_env_source), the ZYNID of the
//                             process identity (lpdiag_set_zynid_source)
//           parameter service rows of table PT (rpdprm_set_rows)
//           command parser    HELP's event log (rpxci_set_log)
//           event log         command number, LM and KT rows of the table
//                             layer (rpxlog_set_db)
//           message catalogue LT rows of the table layer (lpmsg_set_lt_writer,
//                             through lmlt_install_lt_writer)
//           agent             the local ODETTE id from the partner
//                             parameters (rpxagent_set_oid_source)
//   db      catalogue         the SQL interface's services
//                             (isa_install_catalog_services)
//           SQL front end     the database journal (SendDBLogInstall)
//   admin   database creation the operator commands' runner rpmoki
//                             (rpdipr_set_opcmd)
//
// Every setter replaces what was there, so a second call installs the same
// functions again and nothing else happens.
//
// The start also sets the process's umask: the mode of what a program makes
// then never depends on the umask of whoever started it (a monitor started
// under umask 000 made files writable by everybody).
#include "core/corestart.h"

#include <sys/stat.h>

#include "core/admin/defparms.h"
#include "core/base/agent.h"
#include "core/base/cmdlang.h"
#include "core/base/eventlog.h"
#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/base/rpdprm.h"
#include "core/db/journal.h"
#include "core/db/sqlif.h"
#include "core/monsvc/opexec.h"
#include "core/tables/identity.h"
#include "core/tables/lmlt.h"
#include "core/tables/pt.h"
#include "core/tables/rpodat.h"

extern "C" int zyn_core_start(void) {
  (void)::umask(ZYN_CORE_UMASK);  // returns the previous mask, never fails

  // base <- base, base <- tables
  lpdiag_set_env_source(lpenv_diag_source);
  lpdiag_set_zynid_source(zynid_trace_source);
  static const RPDPRM_ROWS kRows = {pt_row_get, pt_row_update, pt_row_walk};
  rpdprm_set_rows(&kRows);
  rpxci_set_log(rpxlog);
  static const RPXLOG_DB kLogDb = {lmlt_db_number, lmlt_db_insert_lm, lmlt_db_insert_kt};
  rpxlog_set_db(&kLogDb);
  lmlt_install_lt_writer();
  rpxagent_set_oid_source(rpodat_odette_id);

  // db <- db
  isa_install_catalog_services();
  SendDBLogInstall();

  // admin <- monsvc
  rpdipr_set_opcmd(rpmoki);
  return 0;
}
