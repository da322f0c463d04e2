// zynTrayIcon: the tray program.  An icon in the desktop's system tray shows
// whether the monitor runs and the first running transfer of the Active
// Panel; its menu starts and stops the monitor and brings up or starts the
// manager and the send-entry dialog.
//
//   zynTrayIcon [FOX options]
//
// Exit codes: 0 at Close (also after SIGINT or SIGTERM), 2 for an argument
// that is no option of the toolkit.
#include <csignal>
#include <cstdio>
#include <string>

#include <fx.h>

#include "core/db/progcheck.h"
#include "gui/common/spawn.h"
#include "gui/manager/app.h"
#include "gui/tray/mainframe.h"
#include "gui/tray/traystrings.h"

namespace {

constexpr char kHelp[] =
    "usage: zynTrayIcon [FOX options]\n"
    "  The tray program: an icon in the desktop's system tray (a small window\n"
    "  of its own when no tray is there) shows whether the monitor of the\n"
    "  installation named by ZYNENV (else zynenv.dat) runs, and its first running transfer.\n"
    "  Its menu starts and stops the monitor (ZYNMONCTL chooses systemd or the\n"
    "  direct control) and brings up or starts zynmgr and zyndiant.\n"
    "  Exit codes: 0 at Close, SIGINT or SIGTERM; 2 for an unknown argument.\n";

}  // namespace

int main(int argc, char** argv) {
  if (zyn_usage_requested(argc, argv, kHelp) != 0) return 0;
  zyn::gui::tray::CTrayApp app;
  app.init(argc, argv);  // takes out the toolkit's own options
  if (argc > 1) {
    std::fprintf(stderr, "zynTrayIcon: unknown argument '%s' (zynTrayIcon --help)\n", argv[1]);
    return 2;
  }
  app.addSignal(SIGINT, &app, FXApp::ID_QUIT);
  app.addSignal(SIGTERM, &app, FXApp::ID_QUIT);
  zyn::gui::tray::AddTrayStrings();

  // The environment file as the manager reads it (ZYNENV, else zynenv.dat).
  const zyn::gui::manager::Environment env = zyn::gui::manager::ReadEnvironment();
  const std::string env_path = env.path;
  const std::string db = env.Get("DB");
  const std::string zynmon = zyn::gui::ProgramBeside("zynmon");
  zyn::gui::tray::TrayPlaces places;
  places.make_control = [env_path, db, zynmon] { return zyn::service::MakeMonitorControl(env_path, db, zynmon); };
  places.manager = zyn::gui::ProgramBeside("zynmgr");
  places.dialog = zyn::gui::ProgramBeside("zyndiant");
  (void)app.InitInstance(places);
  app.create();
  (void)app.run();
  delete app.Frame();  // the poll thread and the panel end before the application
  return 0;
}
