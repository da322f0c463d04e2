// The command line and the signals of the database programs.
#include "gui/shared/zyndbprog.h"

#include <csignal>
#include <cstdio>
#include <cstring>

namespace zyn::gui {
namespace {

bool g_quit = false;

// Receives the signals from FOX's loop (never inside the signal handler).
class QuitTarget : public FXObject {
  FXDECLARE(QuitTarget)
 public:
  enum { ID_SIGNAL = 1 };
  long onSignal(FXObject* sender, FXSelector, void*) {
    // Set before the loops end, so the code that goes on after a dialog returns already sees the
    // request.
    g_quit = true;
    static_cast<FXApp*>(sender)->exit(0);
    return 1;
  }
};

FXDEFMAP(QuitTarget) kQuitMap[] = {FXMAPFUNC(SEL_SIGNAL, QuitTarget::ID_SIGNAL, QuitTarget::onSignal)};
FXIMPLEMENT(QuitTarget, FXObject, kQuitMap, ARRAYNUMBER(kQuitMap))

}  // namespace

int CheckCommandLine(int argc, char** argv, const char* program, const char* usage) {
  // The whole line is searched for a help request before anything is refused: "x -h" prints the
  // usage and gives 0, not 2.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "-help") == 0 ||
        std::strcmp(argv[i], "--help") == 0) {
      std::fputs(usage, stdout);
      return 0;
    }
  }
  if (argc > 1) {
    std::fprintf(stderr, "%s: unexpected argument '%s'\n%s", program, argv[1], usage);
    return 2;
  }
  return -1;
}

void InstallQuitSignals(FXApp& app) {
  // Static because the application keeps just a pointer to its signal target; a local object would
  // be gone by the time a signal is delivered.
  static QuitTarget target;
  app.addSignal(SIGINT, &target, QuitTarget::ID_SIGNAL);
  app.addSignal(SIGTERM, &target, QuitTarget::ID_SIGNAL);
}

bool QuitRequested() { return g_quit; }

}  // namespace zyn::gui
