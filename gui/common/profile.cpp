// Profiles on FXRegistry.  A placement is five integers separated by
// blanks; anything else is ignored when read back.
#include "gui/common/profile.h"

#include <cstdio>

namespace zyn::gui {

std::string CProfile::GetProfileString(const std::string& section, const std::string& key,
                                       const std::string& def) const {
  const FXchar* v = app_->reg().readStringEntry(section.c_str(), key.c_str(), def.c_str());
  return v != nullptr ? v : def;
}

int CProfile::GetProfileInt(const std::string& section, const std::string& key, int def) const {
  return app_->reg().readIntEntry(section.c_str(), key.c_str(), def);
}

bool CProfile::WriteProfileString(const std::string& section, const std::string& key, const std::string& value) {
  return app_->reg().writeStringEntry(section.c_str(), key.c_str(), value.c_str());
}

// Changes the registry in memory only; Flush, or FOX at exit, puts it in the file.
bool CProfile::WriteProfileInt(const std::string& section, const std::string& key, int value) {
  return app_->reg().writeIntEntry(section.c_str(), key.c_str(), value);
}

bool CProfile::Flush() { return app_->reg().write(); }

bool CProfile::SavePlacement(const std::string& section, const std::string& key, FXTopWindow* window) {
  const int state = window->isMinimized() ? kPlacementMinimized
                    : window->isMaximized() ? kPlacementMaximized
                                            : kPlacementNormal;
  // Five ints take at most 11 characters each, so with four blanks and the terminator 60 bytes are
  // enough.
  char text[96];
  std::snprintf(text, sizeof text, "%d %d %d %d %d", window->getX(), window->getY(), window->getWidth(),
                window->getHeight(), state);
  return WriteProfileString(section, key, text);
}

bool CProfile::RestorePlacement(const std::string& section, const std::string& key, FXTopWindow* window) const {
  const std::string text = GetProfileString(section, key);
  int x = 0, y = 0, w = 0, h = 0, state = 0;
  char rest = 0;
  // The sixth conversion catches trailing text: "10 20 640 480 1" converts five fields and passes,
  // "10 20 640 480 1 x" converts six and is refused. The blank before %c skips white space, so
  // trailing blanks do no harm.
  if (std::sscanf(text.c_str(), "%d %d %d %d %d %c", &x, &y, &w, &h, &state, &rest) != 5) return false;
  // Checked before the window is touched, so a refused entry changes nothing; the state must be 1
  // to 3.
  if (w <= 0 || h <= 0 || state < kPlacementNormal || state > kPlacementMaximized) return false;
  // The rectangle goes first and the state after it, since positioning a window already maximized
  // or minimized would work against that state. A normal window needs no further call.
  window->position(x, y, w, h);
  if (state == kPlacementMaximized) window->maximize();
  if (state == kPlacementMinimized) window->minimize();
  return true;
}

}  // namespace zyn::gui
