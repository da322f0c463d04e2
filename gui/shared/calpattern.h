// The calling pattern every record class of the graphical programs follows
// around a call-interface function: library, function, call.  User-interface
// thread only (the program's one error list).
#ifndef ZYN_GUI_SHARED_CALPATTERN_H
#define ZYN_GUI_SHARED_CALPATTERN_H

#include "gui/common/zyndll.h"

namespace zyn::gui {

// 0 when dll holds its library and fn is bound; otherwise an error-list entry
// under function ("m_hzyncal == 0", or member followed by " == NULL", code 0)
// and 101 or 102.
int CheckBound(const Czyndll& dll, const void* fn, const char* function, const char* member);

// The entry of a failed call: (function, member, code); returns code.
int CallFailed(const char* function, const char* member, int code);

}  // namespace zyn::gui

#endif
