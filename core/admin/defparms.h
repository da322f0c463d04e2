/* Default parameters of a new database: the 125 rows of the parameter
   table PT and the parameter settings of the monitor's initial command file.
   Uses the process's SQL connection and a module record: one thread at a
   time. */
#ifndef ZYN_CORE_ADMIN_DEFPARMS_H
#define ZYN_CORE_ADMIN_DEFPARMS_H

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Number of default parameters. */
#define RPDIPR_COUNT 125

/* Inserts the default parameters (LID = lid) in their order, then hands the
   "setparm " and "sp " lines of the monitor's initial command file (data set
   DSN_MON_INIT) to the operator-command runner.  Runs inside the caller's
   transaction bracket and does not commit.  0 when every row was inserted
   (whatever the command file held), 99 when an insertion failed (the rows
   before it stay). */
ZYN_NODISCARD int rpdipr(const char *lid);

/* Inserts the parameter row that rpdipr has just filled in: 0 or 99. */
ZYN_NODISCARD int ipr_store(void);

/* The runner of operator-command texts (the monitor services' rpmoki, a
   higher layer), which zyn_core_start installs; without one (null) the
   command-file lines are traced and not run. */
typedef int (*rpdipr_opcmd_fn)(const char *text);
void rpdipr_set_opcmd(rpdipr_opcmd_fn fn);

#ifdef __cplusplus
}

#include <cstdint>
#include <span>

namespace zyn::adm {

/* One default parameter; val null stands for the local station id. */
struct DefaultParm {
  const char *name;
  int16_t type;
  int32_t len;
  const char *val;
};

/* The defaults in the order of insertion (RPDIPR_COUNT of them). */
std::span<const DefaultParm> default_parms();

}  // namespace zyn::adm
#endif
#endif
