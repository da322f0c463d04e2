// zyntpset: registers the communication program as the transaction program
// "ZYNRCV" for the LU 6.2 TP starter.
//
//   zyntpset [<environment file>]
//
// The dialog asks for the command line of the program to start (preset: the
// installation's zyncom) and an optional local LU alias; OK writes the TP's
// values into the registry layer's machine keys, where the TP starter reads
// them, and tells a running starter.  The environment file (else ZYNENV)
// gives the program directory and the installation whose starter is told.
// Exit codes: 0 the dialog ended, 1 no display.
#include <cstdio>
#include <string>

#include <fx.h>

#include "core/base/lpenv.h"
#include "core/corestart.h"
#include "core/db/progcheck.h"
#include "tools/zyntpset/tpset.h"
#include "tools/zyntpset/tpsetdlg.h"

namespace {

constexpr char kHelp[] =
    "usage: zyntpset [<environment file>]\n"
    "  Registers the communication program as the transaction program ZYNRCV\n"
    "  of the LU 6.2 TP starter: a dialog asks for the command line (program and\n"
    "  parameters, e.g. /opt/zyn/bin/zyncom /R ...) and an optional local LU\n"
    "  alias; OK writes the values into the machine keys below\n"
    "  SYSTEM\\CurrentControlSet\\Services\\SnaBase\\Parameters\\TPs\\ZYNRCV\\Parameters\n"
    "  and tells a running TP starter of the installation.\n"
    "  <environment file>  the installation (else ZYNENV)\n"
    "  Needs a display (DISPLAY).  Exit codes: 0 the dialog ended, 1 no display.\n";

// The database directory of the environment file now in force; empty when
// there is none.
std::string db_dir() {
  char db[LPENV_VALUE_SIZE] = "";
  return lpenv(LPENV_GETENV, "DB", db) == 0 ? db : "";
}

}  // namespace

int main(int argc, char **argv) {
  if (zyn_usage_requested(argc, argv, kHelp)) return 0;
  (void)zyn_core_start();  // always 0
  std::string rest;
  for (int i = 1; i < argc; ++i) rest += (i > 1 ? " " : "") + std::string(argv[i]);
  const std::string envfile = zyn::tpset::environment_file(rest);

  // The preset makes the file the process's environment file.
  const std::string preset = zyn::tpset::preset_command_line(envfile);
  const std::string db = envfile.empty() ? std::string() : db_dir();

  FXApp app("zyntpset", "morvel");
  int fx_argc = 1;
  char *fx_argv[] = {argv[0], nullptr};
  app.init(fx_argc, fx_argv, false);
  if (!app.openDisplay()) {
    std::fprintf(stderr, "zyntpset: cannot open the display \"%s\"\n", FXSystem::getEnvironment("DISPLAY").text());
    return 1;
  }
  auto *main = new FXMainWindow(&app, "zyntpset", nullptr, nullptr, DECOR_NONE, 0, 0, 1, 1);
  app.create();
  zyn::tpset::TpSetDialog dialog(main, preset, db);
  dialog.Execute();
  app.exit(0);
  return 0;
}
