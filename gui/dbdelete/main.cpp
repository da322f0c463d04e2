// ZYNDBDNT: deletes the database after saving what the user chooses.
#include <fx.h>

#include "gui/dbdelete/zyndbdnt.h"
#include "gui/shared/zyndbprog.h"

namespace {

const char kUsage[] =
    "usage: zyndbdnt\n"
    "  Deletes the database of the installation that ZYNENV names.  Checked\n"
    "  entries are saved first: stations and parameters into the chosen dump\n"
    "  file, users, job-start and resident receive entries as command scripts\n"
    "  into <name>_job.<ext> beside it; a failed save keeps the database.\n"
    "  Needs a display.  -h, --help: this text.\n";

}  // namespace

int main(int argc, char** argv) {
  // A result of 0 or more is the exit code; a negative one means carry on. The check comes before
  // FXApp is initialised, so the usage text needs no display.
  if (const int rc = zyn::gui::CheckCommandLine(argc, argv, "zyndbdnt", kUsage); rc >= 0) return rc;
  FXApp app("zyndbdnt", "morvel");
  app.init(argc, argv);
  zyn::gui::InstallQuitSignals(app);
  app.create();
  // The event handling happens inside this call, through the dialog it executes, so app.run is not
  // needed here.
  return zyn::gui::dbdelete::RunZyndbdnt(app);
}
