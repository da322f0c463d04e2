// zynidb: creates and initialises the database of an installation.
//
//   zynidb [-C] [-E<file>] [-I<file>] [-L<letter>] LID
//
// A thin driver of zynInitDBEx (core/admin/initdb.h): the database files,
// every table, the default parameters, the version row, the caller as first
// administrator, the station definitions (the file or directory of -I, else
// the installation's DSN_STAT_INIT; -C: none, the station tables stay empty)
// and the command counter a deleted database left in SPFILESDIR.  The local
// station id LID loses its trailing blanks and is upper-cased; it must be a
// valid station id.  An existing database is left as it is (the creation
// fails).  When the station definitions do not define LID, UNDEFINED_LID is
// printed and INIT_DONE is not, zynidb waits for <ENTER> and ends with 0.
// Failures end with 99 after "press <ENTER>"; the end of input goes on.
#include <cstdio>
#include <string>

#include "core/admin/initdb.h"
#include "core/base/lpdsn.h"
#include "core/base/msgcat.h"
#include "core/corestart.h"
#include "core/db/progcheck.h"
#include "core/tables/userutil.h"
#include "tools/frame/dbargs.h"
#include "tools/frame/toolframe.h"

namespace {

constexpr char kGroup[] = "IDB";
constexpr size_t kFileMax = 254;

constexpr char kUsage[] =
    "usage: zynidb [-C] [-E<file>] [-I<file>] [-L<letter>] LID\n"
    "  Creates the database of the installation for the local station LID.\n"
    "  -C          create the station tables empty (no station file)\n"
    "  -E<file>    environment file (else ZYNENV)\n"
    "  -I<file>    station definition file or directory (else DSN_STAT_INIT)\n"
    "  -L<letter>  message language\n"
    "  Options may begin with / as well.  An existing database is left as\n"
    "  it is.  Exit codes: 0 done, 99 error.  Example: zynidb -C LOCAL1\n";

// The local station id as given: trailing blanks cut, upper-cased.
std::string station_id(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

int failed() {
  zyn::tool::wait_enter();
  return zyn::tool::kFailed;
}

int run(int argc, char **argv) {
  (void)zyn::tool::set_context();  // "T" fits its fields
  zyn::tool::print_banner();
  (void)lpsmsn_set_program("ZYNIDB");
  zyn::tool::DbArgs args;
  if (zyn::tool::parse_db_args(argc, argv, kGroup, "SYNTAX", "EIL", "C", &args) != 0) return zyn::tool::kFailed;
  if (args.positional.size() != 1) {
    zyn::tool::tool_printMessage(kGroup, "SYNTAX");
    return zyn::tool::kFailed;
  }
  const std::string lid = station_id(args.positional[0]);
  if (zynutl_check_sid(lid.c_str()) != 1) {
    zyn::tool::tool_printMessage(kGroup, "INVALID_LID", lid.c_str());
    return zyn::tool::kFailed;
  }
  if (!args.input.empty() && (args.input.size() > kFileMax || lpdsn(DSN_EXIST, args.input.c_str()) != 0)) {
    zyn::tool::tool_printMessage(kGroup, "DATASET_NOT_EXIST", args.input.c_str());
    return zyn::tool::kFailed;
  }
  std::string env;
  if (zyn::tool::existing_envfile(kGroup, &env) != 0) return failed();
  const int options = (args.empty_stations ? ZYNINITDB_EMPTY_STATIONS : 0) | ZYNINITDB_LC_RESTORE;
  int defined = 0;
  const int rc = zynInitDBEx(env.c_str(), lid.c_str(), options, args.input.c_str(), &defined);
  if (rc != 0) {
    zyn::tool::tool_printMessage(kGroup, "FUNCTION_FAILED", "zynInitDB", static_cast<int32_t>(rc));
    return failed();
  }
  if (defined == 0) zyn::tool::wait_enter();
  return zyn::tool::kDone;
}

}  // namespace

int main(int argc, char **argv) {
  if (zyn_usage_requested(argc, argv, kUsage) != 0) return 0;
  (void)zyn_core_start();  // always 0
  return zyn::tool::exit_status(run(argc, argv));
}
