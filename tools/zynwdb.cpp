// zynwdb: loads a dump file of zynddb into the database.
//
//   zynwdb -I<file> [-E<file>] [-L<letter>]
//
// A thin driver of zynWriteDBAsk (core/admin/dumpdrv.h): the dump lines run
// through the command language into the tables, in one transaction.  At a
// line the load refuses, the operator is asked (CONTINUE) whether to go on:
// an answer that begins with the A_YES text checks the rest of the file
// (the load then ends with RECOVER_ERROR and is undone), one that begins
// with the A_NO text, the end of input or a read error stop it
// (RECOVER_FAILED); any other answer repeats the question.  The caller
// needs privilege A, and the monitor must not run.  Exit codes: 0 loaded,
// 89 not privileged, 99 a bad line, an empty file, a running monitor or
// another error, 57 no installation.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/admin/dumpdrv.h"
#include "core/base/dbmsg.h"
#include "core/base/lpdsn.h"
#include "core/base/msgcat.h"
#include "core/corestart.h"
#include "core/db/progcheck.h"
#include "tools/frame/dbargs.h"
#include "tools/frame/toolframe.h"

namespace {

constexpr char kGroup[] = "DBWD";
constexpr size_t kFileMax = 254;
constexpr size_t kAnswerMax = 200;

constexpr char kUsage[] =
    "usage: zynwdb -I<file> [-E<file>] [-L<letter>]\n"
    "  Loads a dump file of zynddb into the database, all of it or nothing;\n"
    "  at a line that cannot be loaded it asks whether to go on checking.\n"
    "  -I<file>    the dump file (required)\n"
    "  -E<file>    environment file (else ZYNENV)\n"
    "  -L<letter>  message language\n"
    "  Options may begin with / as well.  Needs privilege A; the monitor\n"
    "  must not run.  Exit codes: 0 loaded, 89 not privileged, 99 error.\n"
    "  Example: zynwdb -I/var/backups/zyn.dump\n";

// The text of an answer message of the catalogue, upper-cased; a message
// that cannot be had ends the tool.
std::string answer_text(const char *name) {
  LPMSGTEXT *m = nullptr;
  const char *lang = dbmsg_get_language();
  const int rc = lpmsg(LPMSG_ALLOC, &m, lang, kGroup, name, 0, nullptr);
  if (rc != 0 || m == nullptr) {
    std::printf("zynwdb: unable to generate message \"%s\"\n\t for language \"%s\" - lpmsg rc = %ld\n", name, lang,
                static_cast<long>(rc));
    std::free(m);
    zyn::tool::close_db();
    std::exit(zyn::tool::kFailed);
  }
  std::string text = m->text;
  std::free(m);
  for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Asked at a refused line: 1 go on, 0 stop.
int ask(long, int) {
  static const std::string yes = answer_text("A_YES");
  static const std::string no = answer_text("A_NO");
  for (;;) {
    zyn::tool::tool_printMessage(kGroup, "CONTINUE");
    std::string answer;
    if (!zyn::tool::read_answer(&answer, kAnswerMax)) return 0;
    for (char &c : answer) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!yes.empty() && answer.compare(0, yes.size(), yes) == 0) return 1;
    if (!no.empty() && answer.compare(0, no.size(), no) == 0) return 0;
  }
}

int run(int argc, char **argv) {
  (void)zyn::tool::set_context();  // "T" fits its fields
  zyn::tool::print_banner();
  zyn::tool::DbArgs args;
  if (zyn::tool::parse_db_args(argc, argv, kGroup, "SYNTAX_WDB", "EIL", "", &args) != 0) return zyn::tool::kFailed;
  if (zyn_installation_check("zynwdb") != 0) return zyn::tool::kNoDatabase;
  if (args.input.empty()) {
    zyn::tool::tool_printMessage(kGroup, "MISSING_INPUT_FILE");
    zyn::tool::tool_printMessage(kGroup, "SYNTAX_WDB");
    return zyn::tool::kFailed;
  }
  if (args.input.size() > kFileMax || lpdsn(DSN_EXIST, args.input.c_str()) != 0) {
    zyn::tool::tool_printMessage(kGroup, "DATASET_NOT_EXIST", args.input.c_str());
    return zyn::tool::kFailed;
  }
  std::string env, db;
  if (zyn::tool::existing_envfile(kGroup, &env) != 0 || zyn::tool::env_value("DB", &db) != 0)
    return zyn::tool::kFailed;
  if (zyn::tool::open_db() != 0) return zyn::tool::kNoDatabase;
  if (const int rc = zyn::tool::check_privilege("A", "UTILS", "NO_PRIVILEG"); rc != 0) return rc;
  if (zyn::tool::monitor_running()) {
    zyn::tool::tool_printMessage(kGroup, "MONITOR_RUNS", db.c_str());
    zyn::tool::close_db();
    return zyn::tool::kFailed;
  }
  // A signal at a question answers it with no; without the handler it ends
  // the tool at once, and the load's transaction is lost all the same.
  (void)zyn::tool::install_stop_handler();
  const int rc = zynWriteDBAsk(nullptr, args.input.c_str(), 0, ask);
  zyn::tool::close_db();
  return rc == 0 ? zyn::tool::kDone : zyn::tool::kFailed;
}

}  // namespace

int main(int argc, char **argv) {
  if (zyn_usage_requested(argc, argv, kUsage) != 0) return 0;
  (void)zyn_core_start();  // always 0
  return zyn::tool::exit_status(run(argc, argv));
}
