/* The panel back end's header compiles as C: a host record with its two
   callbacks, and the exports as a C host declares them. */
#include "panel/zynapcore.h"
#include "panel/zynapcore_hook.h"

static int refresh(void *ctx, int command, int timeout_ms) { return ctx == 0 && command == 1524 && timeout_ms > 0 ? 0 : 1; }
static void posted(void *ctx, int code) { (void)ctx; (void)code; }

int main(void) {
  ZynApHost host = {0, refresh, posted};
  int (*run)(ZynApHost *, int, char **) = main_fce;
  int (*get)(int, int, ActiveLine *) = lineget;
  void (*pause_hook)(zynapcore_pause_fn, void *) = zynapcore_set_pause;
  return (host.send(host.ctx, ZYNAP_REFRESH_COMMAND, ZYNAP_REFRESH_TIMEOUT_MS) == 0 && run != 0 && get != 0 &&
          pause_hook != 0)
             ? 0
             : 1;
}
