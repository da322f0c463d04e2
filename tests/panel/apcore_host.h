// The panel back end as its hosts load it: libzynapcore.so opened by path and
// its exports resolved by name.
#ifndef ZYN_TESTS_PANEL_APCORE_HOST_H
#define ZYN_TESTS_PANEL_APCORE_HOST_H

#include <dlfcn.h>

#include <string>

#include "panel/zynapcore.h"
#include "panel/zynapcore_hook.h"

namespace zyn::test {

struct PanelCore {
  // flags: added to RTLD_NOW | RTLD_LOCAL (RTLD_NODELETE keeps the library's
  // process-wide tables, such as the environment's, reachable at exit).
  explicit PanelCore(const std::string& path, int flags = 0) {
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | flags);
    if (handle == nullptr) return;
    main_fce = reinterpret_cast<decltype(main_fce)>(dlsym(handle, "main_fce"));
    preparelines = reinterpret_cast<decltype(preparelines)>(dlsym(handle, "preparelines"));
    numlines = reinterpret_cast<decltype(numlines)>(dlsym(handle, "numlines"));
    setfilter = reinterpret_cast<decltype(setfilter)>(dlsym(handle, "setfilter"));
    lineget = reinterpret_cast<decltype(lineget)>(dlsym(handle, "lineget"));
    closeq = reinterpret_cast<decltype(closeq)>(dlsym(handle, "closeq"));
    set_pause = reinterpret_cast<decltype(set_pause)>(dlsym(handle, "zynapcore_set_pause"));
  }
  ~PanelCore() {
    if (handle != nullptr) dlclose(handle);
  }
  PanelCore(const PanelCore&) = delete;
  PanelCore& operator=(const PanelCore&) = delete;
  bool ok() const {
    return handle != nullptr && main_fce && preparelines && numlines && setfilter && lineget && closeq && set_pause;
  }

  void* handle = nullptr;
  int (*main_fce)(ZynApHost*, int, char**) = nullptr;
  int (*preparelines)(int, int, int, int*) = nullptr;
  int (*numlines)() = nullptr;
  void (*setfilter)(const char*, const char*) = nullptr;
  int (*lineget)(int, int, ActiveLine*) = nullptr;
  void (*closeq)(int) = nullptr;
  void (*set_pause)(zynapcore_pause_fn, void*) = nullptr;
};

}  // namespace zyn::test

#endif
