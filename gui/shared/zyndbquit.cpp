// SIGINT and SIGTERM of the database programs.
#include "gui/shared/zyndbquit.h"

#include <csignal>

namespace zyn::gui {
namespace {

bool g_quit = false;

// Receives the signals from FOX's loop (never inside the signal handler).
class QuitTarget : public FXObject {
  FXDECLARE(QuitTarget)
 public:
  enum { ID_SIGNAL = 1 };
  long onSignal(FXObject* sender, FXSelector, void*) {
    g_quit = true;
    static_cast<FXApp*>(sender)->exit(0);
    return 1;
  }
};

FXDEFMAP(QuitTarget) kQuitMap[] = {FXMAPFUNC(SEL_SIGNAL, QuitTarget::ID_SIGNAL, QuitTarget::onSignal)};
FXIMPLEMENT(QuitTarget, FXObject, kQuitMap, ARRAYNUMBER(kQuitMap))

}  // namespace

void InstallQuitSignals(FXApp& app) {
  static QuitTarget target;
  app.addSignal(SIGINT, &target, QuitTarget::ID_SIGNAL);
  app.addSignal(SIGTERM, &target, QuitTarget::ID_SIGNAL);
}

bool QuitRequested() { return g_quit; }

}  // namespace zyn::gui
