// Resource ids as FOX selector ids.  A control's selector is its id, sent to
// its dialog or frame; the Windows ids 1 (OK) and 2 (Cancel) become the
// dialog's own accept and cancel.  Ids from kFirstId up never meet FOX's own
// message ids of a dialog, frame or list.  User-interface thread only.
#ifndef ZYN_GUI_COMMON_IDS_H
#define ZYN_GUI_COMMON_IDS_H

#include <fx.h>

namespace zyn::gui {

inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr FXSelector kFirstId = 100;
inline constexpr FXSelector kLastId = 65000;

// The selector of a control or command id.
FXSelector SelectorOf(int id);
// The id of a selector (the inverse of SelectorOf).
int IdOf(FXSelector selector);
// The first window below root (root included, depth first) whose selector
// is that of id; null when none.
FXWindow* FindById(FXWindow* root, int id);

}  // namespace zyn::gui

#endif
