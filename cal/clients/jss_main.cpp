// main of zynjssid, zynjssf and zynresf: the program's kind is fixed when
// it is compiled (ZYN_JSS_KIND).
#include "cal/clients/calload.h"
#include "cal/clients/jss.h"

int main(int argc, char** argv) {
  return zyn::cal::client_exit_status(zyn::cal::run_jss(zyn::cal::JssKind::ZYN_JSS_KIND, argc, argv));
}
