// The page host: loads libzynapcore.so from the library directory beside the
// program's own (../lib) and runs the panel in page mode with the program's
// arguments ("-o" page file, "-f" template).  Its exit code is main_fce's.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/panel/apcore_host.h"

int main(int argc, char** argv) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 2;
  std::string dir(self, static_cast<std::size_t>(n));
  dir.resize(dir.rfind('/'));
  const zyn::test::PanelCore core(dir + "/../lib/libzynapcore.so", RTLD_NODELETE);
  if (!core.ok()) {
    std::fprintf(stderr, "zynaphost: libzynapcore.so cannot be loaded: %s\n", dlerror());
    return 2;
  }
  return core.main_fce(nullptr, argc, argv);
}
