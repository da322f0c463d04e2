// ZYNININT: creates the database for the local station.
#include <fx.h>

#include "gui/dbinit/zyninint.h"
#include "gui/shared/zyndbprog.h"

namespace {

const char kUsage[] =
    "usage: zyninint\n"
    "  Creates the database of the installation that ZYNENV names: asks for\n"
    "  the local station id, puts it into INIT/rdstat.dat in place of the\n"
    "  previous one (\"LOC\" before the first creation), creates the database\n"
    "  and keeps the id as LocSID in the machine keys of the registry.\n"
    "  Needs a display.  -h, --help: this text.\n";

}  // namespace

int main(int argc, char** argv) {
  // A result of 0 or more ends the program here with that exit code, before FXApp exists and a
  // display is needed; a negative one lets the start go on. The quit signals are installed before
  // the first window is created.
  if (const int rc = zyn::gui::CheckCommandLine(argc, argv, "zyninint", kUsage); rc >= 0) return rc;
  FXApp app("zyninint", "morvel");
  app.init(argc, argv);
  zyn::gui::InstallQuitSignals(app);
  app.create();
  return zyn::gui::dbinit::RunZyninint(app);
}
