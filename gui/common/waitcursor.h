// The wait cursor over the application's windows while a scope runs.
// User-interface thread only.
#ifndef ZYN_GUI_COMMON_WAITCURSOR_H
#define ZYN_GUI_COMMON_WAITCURSOR_H

#include <fx.h>

namespace zyn::gui {

class CWaitCursor {
 public:
  CWaitCursor();
  ~CWaitCursor();
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
  // How many wait cursors are up now.
  static int Depth();
};

}  // namespace zyn::gui

#endif
