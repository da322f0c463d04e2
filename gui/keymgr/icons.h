// The key manager's pictures, drawn in code: every icon is a small shape on
// the transparent colour light grey (192, 192, 192).
#ifndef ZYN_GUI_KEYMGR_ICONS_H
#define ZYN_GUI_KEYMGR_ICONS_H

#include <fx.h>

#include <memory>

namespace zyn::keymgr {

enum class IconKind {
  kRoot,
  kPrivateValid,
  kPrivateInvalid,
  kPublicValid,
  kPublicInvalid,
  kPartnerStation,
  kLocalStation,
  kWarning,
  kPrivateType,
  kPublicType,
  kImport,
  kDelete,
  kGenerate,
  kProgram,
};

// A new icon of kind (size pixels square), not yet created.
std::unique_ptr<FXIcon> MakeIcon(FXApp* app, IconKind kind, int size = 16);

}  // namespace zyn::keymgr

#endif
