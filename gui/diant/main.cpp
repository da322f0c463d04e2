// zyndiant: the send-entry dialog.
#include <fx.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gui/common/profile.h"
#include "gui/diant/app.h"

namespace {

constexpr const char* kUsage =
    "usage: zyndiant [VDSN]\n"
    "\n"
    "The send-entry dialog of the installation that ZYNENV names (else\n"
    "zynenv.dat of the working directory).  It checks the call interface and\n"
    "the user (a row of the user table), then lists the user's send entries;\n"
    "the optional VDSN, a virtual file name or a pattern with * and ?, lists\n"
    "only the entries of matching virtual file names.\n";

FXApp* g_app = nullptr;
// volatile sig_atomic_t is the type a signal handler may portably write while the main program
// reads it.
volatile std::sig_atomic_t g_stop = 0;

// Just sets the flag, since toolkit calls are not allowed in a signal handler; the next tick ends
// the loop.
void OnSignal(int) { g_stop = 1; }

// Ends the loop when a signal arrived; checked every 200 ms.
class CSignalWatch : public FXObject {
  FXDECLARE(CSignalWatch)
 public:
  enum { ID_TICK = 1 };
  long onTick(FXObject*, FXSelector, void*) {
    if (g_stop != 0) {
      g_app->exit(0);
      return 1;
    }
    // A FOX timeout fires once, so each tick arms the next one.
    g_app->addTimeout(this, ID_TICK, 200);
    return 1;
  }
};
FXDEFMAP(CSignalWatch) kWatchMap[] = {FXMAPFUNC(SEL_TIMEOUT, CSignalWatch::ID_TICK, CSignalWatch::onTick)};
FXIMPLEMENT(CSignalWatch, FXObject, kWatchMap, ARRAYNUMBER(kWatchMap))

// -h, -help or --help anywhere: the usage, nothing else (no display needed).
bool HelpRequested(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "-help") == 0 || std::strcmp(argv[i], "--help") == 0)
      return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Tested before the argument count, so "zyndiant a b -h" prints the usage and returns 0, not 2.
  if (HelpRequested(argc, argv)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // argc counts the program name too: 2 means one pattern, 3 is refused.
  if (argc > 2) {
    std::fprintf(stderr, "zyndiant: one argument at most, a virtual file name or pattern\n%s", kUsage);
    return 2;
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  FXApp app("zyndiant", zyn::gui::kVendor);
  g_app = &app;
  app.init(argc, argv);
  app.create();
  std::vector<std::string> args;
  // Copied after app.init, which removes the options FOX handles itself from argc and argv.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  int rc = 0;
  {
    CSignalWatch watch;
    app.addTimeout(&watch, CSignalWatch::ID_TICK, 200);
    zyn::gui::diant::CDiaApp dialog(&app);
    // A signal that came during start-up skips the event loop and still ends with 0. If
    // InitInstance refuses, the dialog supplies the exit code.
    if (dialog.InitInstance(args))
      rc = g_stop != 0 ? 0 : app.run();
    else
      rc = dialog.ExitCode();
    // The application keeps a plain pointer to watch, so the timeout has to go before watch is
    // destroyed.
    app.removeTimeout(&watch, CSignalWatch::ID_TICK);
  }
  return rc;
}
