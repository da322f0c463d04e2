// ZYNININT: creates the database for the local station.
#include <fx.h>

#include <cstdio>
#include <cstring>

#include "gui/shared/zyndbquit.h"
#include "gui/dbinit/zyninint.h"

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
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "-help") == 0 ||
        std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  if (argc > 1) {
    std::fprintf(stderr, "zyninint: unexpected argument '%s'\n%s", argv[1], kUsage);
    return 2;
  }
  FXApp app("zyninint", "morvel");
  app.init(argc, argv);
  zyn::gui::InstallQuitSignals(app);
  app.create();
  return zyn::gui::dbinit::RunZyninint(app);
}
