// Resource ids as selectors.
#include "gui/common/ids.h"

namespace zyn::gui {

// Only 1 and 2 are translated; any other id is its own selector, so 100 stays 100.
FXSelector SelectorOf(int id) {
  if (id == kIdOk) return FXDialogBox::ID_ACCEPT;
  if (id == kIdCancel) return FXDialogBox::ID_CANCEL;
  return static_cast<FXSelector>(id);
}

int IdOf(FXSelector selector) {
  if (selector == FXDialogBox::ID_ACCEPT) return kIdOk;
  if (selector == FXDialogBox::ID_CANCEL) return kIdCancel;
  return static_cast<int>(selector);
}

FXWindow* FindById(FXWindow* root, int id) {
  if (root == nullptr) return nullptr;
  // A window without a target does not match, even if its selector does, such as a plain frame
  // with selector 0; its children are still searched.
  if (root->getSelector() == SelectorOf(id) && root->getTarget() != nullptr) return root;
  for (FXWindow* child = root->getFirst(); child != nullptr; child = child->getNext())
    if (FXWindow* hit = FindById(child, id)) return hit;
  return nullptr;
}

}  // namespace zyn::gui
