// zyndru: dumps the resident receive entries, the job-start entries and the
// users as a command script.
//
//   zyndru [-E<file>] [-L<letter>]
//
// A thin driver of zynDumpRU (core/admin/dumpru.h): RESENTR, SENDJOB and
// USER commands (no passwords) that zynbat runs again later, written to the
// first free name derived from the installation's DSN_RU_DUMP.  The caller
// needs privilege A.  Exit codes: 0 written, 89 not privileged, 99 error, 57
// no installation.
#include <cstdio>
#include <string>

#include "core/admin/dumpru.h"
#include "core/corestart.h"
#include "core/db/progcheck.h"
#include "tools/frame/dbargs.h"
#include "tools/frame/toolframe.h"

namespace {

constexpr char kGroup[] = "DBWD";

constexpr char kUsage[] =
    "usage: zyndru [-E<file>] [-L<letter>]\n"
    "  Writes the resident receive entries, job starts and users as a command\n"
    "  script for zynbat, under a new name derived from DSN_RU_DUMP.\n"
    "  -E<file>    environment file (else ZYNENV)\n"
    "  -L<letter>  message language\n"
    "  Options may begin with / as well.  Needs privilege A.\n"
    "  Exit codes: 0 written, 89 not privileged, 99 error.\n"
    "  Example: zyndru && zynbat /I<the file named>\n";

int run(int argc, char **argv) {
  (void)zyn::tool::set_context();  // "T" fits its fields
  zyn::tool::print_banner();
  zyn::tool::DbArgs args;
  if (zyn::tool::parse_db_args(argc, argv, kGroup, "SYNTAX_DRU", "EL", "", &args) != 0) return zyn::tool::kFailed;
  if (zyn_installation_check("zyndru") != 0) return zyn::tool::kNoDatabase;
  std::string env, db, dump;
  if (zyn::tool::existing_envfile(kGroup, &env) != 0) return zyn::tool::kFailed;
  if (zyn::tool::open_db() != 0) return zyn::tool::kNoDatabase;
  if (const int rc = zyn::tool::check_privilege("A", "UTILS", "NO_PRIVILEG"); rc != 0) return rc;
  if (zyn::tool::env_value("DB", &db) != 0) {
    zyn::tool::close_db();
    return zyn::tool::kFailed;
  }
  zyn::tool::tool_printMessage(kGroup, "DUMP_RU", db.c_str());
  if (zyn::tool::dump_name("", "DSN_RU_DUMP", &dump) != 0) {
    zyn::tool::close_db();
    return zyn::tool::kFailed;
  }
  const int rc = zynDumpRU(nullptr, dump.c_str(), ZYNDUMPRU_RE | ZYNDUMPRU_JS | ZYNDUMPRU_BT);
  if (rc == 0) zyn::tool::tool_printMessage(kGroup, "DUMP_RU_DONE");
  zyn::tool::close_db();
  return rc == 0 ? zyn::tool::kDone : zyn::tool::kFailed;
}

}  // namespace

int main(int argc, char **argv) {
  if (zyn_usage_requested(argc, argv, kUsage) != 0) return 0;
  (void)zyn_core_start();  // always 0
  return zyn::tool::exit_status(run(argc, argv));
}
