// zynmgr: the administrator's graphical program.
#include <fx.h>

#include <csignal>
#include <string>
#include <vector>

#include <cstdio>
#include <cstring>
#include "gui/common/profile.h"
#include "gui/manager/app.h"

namespace {

constexpr const char* kUsage =
    "usage: zynmgr [-i]\n"
    "\n"
    "The administrator's graphical program of the installation that ZYNENV names\n"
    "(else zynenv.dat of the working directory).  It checks the database (and\n"
    "offers to create a missing one with zyninint), the call interface and the\n"
    "user, whose privilege must be A or O, then shows the main window in the\n"
    "user's language with the layout of the last run.\n"
    "\n"
    "  -i   start minimized, without restoring the layout (any argument\n"
    "       beginning with -i or -I)\n";

FXApp* g_app = nullptr;
zyn::gui::manager::CQuillonApp* g_manager = nullptr;
volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

// Ends the loop when a signal arrived; checked every 200 ms.
class CSignalWatch : public FXObject {
  FXDECLARE(CSignalWatch)
 public:
  enum { ID_TICK = 1 };
  long onTick(FXObject*, FXSelector, void*) {
    if (g_stop != 0) {
      // As a close of the main window: the layout is kept.
      if (g_manager != nullptr && g_manager->MainFrame() != nullptr)
        g_manager->MainFrame()->SaveLayout();
      g_app->exit(0);
      return 1;
    }
    g_app->addTimeout(this, ID_TICK, 200);
    return 1;
  }
};
FXDEFMAP(CSignalWatch) kWatchMap[] = {FXMAPFUNC(SEL_TIMEOUT, CSignalWatch::ID_TICK, CSignalWatch::onTick)};
FXIMPLEMENT(CSignalWatch, FXObject, kWatchMap, ARRAYNUMBER(kWatchMap))

}  // namespace

// -h, -help or --help anywhere: the usage, nothing else (no display needed).
static bool HelpRequested(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "-help") == 0 || std::strcmp(argv[i], "--help") == 0)
      return true;
  }
  return false;
}

int main(int argc, char** argv) {
  if (HelpRequested(argc, argv)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  FXApp app("Zyntra - Administrator", zyn::gui::kVendor);
  g_app = &app;
  app.init(argc, argv);
  app.create();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  int rc = 0;
  {
    // A signal ends the program also while start-up shows a box.
    CSignalWatch watch;
    app.addTimeout(&watch, CSignalWatch::ID_TICK, 200);
    zyn::gui::manager::CQuillonApp manager(&app);
    g_manager = &manager;
    if (manager.InitInstance(args) && g_stop == 0) rc = app.run();
    else rc = g_stop != 0 ? 0 : 1;
    app.removeTimeout(&watch, CSignalWatch::ID_TICK);
    g_manager = nullptr;
  }
  return rc;
}
