// The calling pattern of the record classes: see calpattern.h.
#include "gui/shared/calpattern.h"

#include <string>

#include "gui/common/errorlist.h"

namespace zyn::gui {

// Tests the library before the function, so a missing library adds one entry, not two, whatever fn
// holds.
int CheckBound(const Czyndll& dll, const void* fn, const char* function, const char* member) {
  if (dll.m_hzyncal == nullptr) {
    ErrorList().AddError(function, "m_hzyncal == 0", 0);
    return kGuiNoLibrary;
  }
  if (fn == nullptr) {
    // member must not be null here: a std::string is built from it.
    ErrorList().AddError(function, std::string(member) + " == NULL", 0);
    return kGuiNoFunction;
  }
  return kGuiOk;
}

// Does not test code, so a 0 would be logged and returned like a failure.
int CallFailed(const char* function, const char* member, int code) {
  ErrorList().AddError(function, member, code);
  return code;
}

}  // namespace zyn::gui
