// zynsp, the post-processing service: with -d the dispatcher that the
// monitor starts, with -c -p -y -l or -T one of its workers.  SpMain does
// the whole run (server/sp/spmain.h).
#include "core/corestart.h"
#include "server/sp/spmain.h"

int main(int argc, char **argv) {
  (void)zyn_core_start();  // always 0
  return SpMain(argc, argv);
}
