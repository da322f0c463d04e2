// The system colours the flat menus and buttons paint with, taken from
// FOX's application colours (the user's settings in the registry).
#ifndef ZYN_GUI_COMMON_SYSCOLORS_H
#define ZYN_GUI_COMMON_SYSCOLORS_H

#include <fx.h>

#include "gui/common/drawtools.h"

namespace zyn::gui {

struct SystemColors {
  ColorRef face;         // button face
  ColorRef highlight;    // selection background
  ColorRef dark_shadow;  // dark 3-D shadow (frames)
  ColorRef shadow;       // button shadow, also the grey text
  ColorRef text;         // menu and button text
};

inline SystemColors SystemColorsOf(FXApp* app) {
  return SystemColors{FromFox(app->getBaseColor()), FromFox(app->getSelbackColor()), FromFox(app->getBorderColor()),
                      FromFox(app->getShadowColor()), FromFox(app->getForeColor())};
}

}  // namespace zyn::gui

#endif
