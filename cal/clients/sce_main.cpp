// main of zynsce.
#include "cal/clients/calload.h"
#include "cal/clients/sce.h"

// The program's code passes through client_exit_status before main returns it.
int main(int argc, char** argv) { return zyn::cal::client_exit_status(zyn::cal::run_sce(argc, argv)); }
