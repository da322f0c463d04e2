// ZYNDBDNT: deletes the database after saving what the user chooses.
#include <fx.h>

#include <cstdio>
#include <cstring>

#include "gui/shared/zyndbquit.h"
#include "gui/dbdelete/zyndbdnt.h"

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
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "-help") == 0 ||
        std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  if (argc > 1) {
    std::fprintf(stderr, "zyndbdnt: unexpected argument '%s'\n%s", argv[1], kUsage);
    return 2;
  }
  FXApp app("zyndbdnt", "morvel");
  app.init(argc, argv);
  zyn::gui::InstallQuitSignals(app);
  app.create();
  return zyn::gui::dbdelete::RunZyndbdnt(app);
}
