// zynddb: dumps the whole database into one file of dump lines.
//
//   zynddb [-E<file>] [-L<letter>] [-O<file>]
//
// A thin driver of zynDumpDB (core/admin/dumpdrv.h), which writes the header
// and the three table groups.  -O names the dump file and replaces a file of
// that name; without it the dump goes to the first free name derived from
// the installation's DSN_DB_DUMP, so that an older dump is kept.  The caller
// needs privilege A.  Exit codes: 0 written, 89 not privileged, 99 error, 57
// no installation.
#include <cstdio>
#include <string>

#include "core/admin/dumpdrv.h"
#include "core/base/lpdsn.h"
#include "core/base/lpenv.h"
#include "core/corestart.h"
#include "core/db/progcheck.h"
#include "tools/frame/dbargs.h"
#include "tools/frame/toolframe.h"

namespace {

constexpr char kGroup[] = "DBWD";

constexpr char kUsage[] =
    "usage: zynddb [-E<file>] [-L<letter>] [-O<file>]\n"
    "  Dumps the whole database into a file of dump lines that zynwdb loads.\n"
    "  -E<file>    environment file (else ZYNENV)\n"
    "  -L<letter>  message language\n"
    "  -O<file>    the dump file, replaced when it exists (else a new name\n"
    "              derived from DSN_DB_DUMP)\n"
    "  Options may begin with / as well.  Needs privilege A.\n"
    "  Exit codes: 0 written, 89 not privileged, 99 error.\n"
    "  Example: zynddb -O/var/backups/zyn.dump\n";

int run(int argc, char **argv) {
  (void)zyn::tool::set_context();  // "T" fits its fields
  zyn::tool::print_banner();
  zyn::tool::DbArgs args;
  if (zyn::tool::parse_db_args(argc, argv, kGroup, "SYNTAX_DDB", "ELO", "", &args) != 0) return zyn::tool::kFailed;
  if (zyn_installation_check("zynddb") != 0) return zyn::tool::kNoDatabase;
  if (zyn::tool::open_db() != 0) return zyn::tool::kNoDatabase;
  if (const int rc = zyn::tool::check_privilege("A", "UTILS", "NO_PRIVILEG"); rc != 0) return rc;
  std::string env, db, dump;
  if (zyn::tool::existing_envfile(kGroup, &env) != 0 || zyn::tool::env_value("DB", &db) != 0) {
    zyn::tool::close_db();
    return zyn::tool::kFailed;
  }
  zyn::tool::tool_printMessage(kGroup, "DUMP_DATABASE", db.c_str());
  if (zyn::tool::dump_name(args.output, "DSN_DB_DUMP", &dump) != 0) {
    zyn::tool::close_db();
    return zyn::tool::kFailed;
  }
  const int rc = zynDumpDB(nullptr, dump.c_str());
  zyn::tool::close_db();
  return rc == 0 ? zyn::tool::kDone : zyn::tool::kFailed;
}

}  // namespace

int main(int argc, char **argv) {
  if (zyn_usage_requested(argc, argv, kUsage) != 0) return 0;
  (void)zyn_core_start();  // always 0
  return zyn::tool::exit_status(run(argc, argv));
}
