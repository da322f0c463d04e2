// zynkey: the key manager.  Shows the stations of the database with their
// RSA key entries (table SV), imports key files into the key directory
// (KEYDIR) and the database, deletes key entries with their files, and
// generates key pairs.
//
//   zynkey [FOX options]
//
// Exit codes: 0 at Quit (also after SIGINT or SIGTERM), 1 when ZYNENV names
// no file or the call interface cannot be opened.
#include <csignal>

#include <fx.h>

#include "core/db/progcheck.h"
#include "gui/keymgr/mainwindow.h"

namespace {

constexpr char kHelp[] =
    "usage: zynkey [FOX options]\n"
    "  The key manager: the stations and their key entries, the import of key\n"
    "  files into the key directory (KEYDIR) and the database, the deletion of\n"
    "  key entries and the generation of key pairs.  Needs a display, ZYNENV\n"
    "  naming the environment file and privilege A or O for changes.\n"
    "  Exit codes: 0 at Quit, 1 no environment file or no call interface.\n";

}  // namespace

int main(int argc, char** argv) {
  if (zyn_usage_requested(argc, argv, kHelp) != 0) return 0;
  FXApp app("zynkey", "morvel");
  app.init(argc, argv);
  app.addSignal(SIGINT, &app, FXApp::ID_QUIT);
  app.addSignal(SIGTERM, &app, FXApp::ID_QUIT);
  new zyn::keymgr::MainWindow(&app);
  app.create();
  (void)app.run();  // the loop's value is not the program's: Quit ends with 0
  return 0;
}
