/*
 * GetWindowsVersionClass answers from a kept value and runs the replaceable query only while the
 * class is still unknown.
 */
#include "gui/common/winver.h"

#include <sys/utsname.h>

namespace zyn::gui {
namespace {

VersionQuery g_query = &::uname;
int g_class = kVersionClassUnknown;

}  // namespace

int GetVersionExA(struct utsname* out) { return g_query(out); }

int GetWindowsVersionClass() {
  if (g_class != kVersionClassUnknown) return g_class;
  struct utsname name {};
  if (GetVersionExA(&name) != 0) return kVersionClassUnknown;
  g_class = kVersionClassCurrent;
  return g_class;
}

void SetVersionQuery(VersionQuery query) {
  g_query = query != nullptr ? query : &::uname;
  // Forgetting the class makes the next request go through the new query.
  g_class = kVersionClassUnknown;
}

}  // namespace zyn::gui
