// Per-user profiles of the graphical programs: the application's FXRegistry
// (vendor "morvel", the program's name), read and written by section and
// key, and window placements kept as "x y w h state".  User-interface
// thread only.
#ifndef ZYN_GUI_COMMON_PROFILE_H
#define ZYN_GUI_COMMON_PROFILE_H

#include <fx.h>

#include <string>

namespace zyn::gui {

inline constexpr const char* kVendor = "morvel";

// Placement states, as the Windows show commands number them.
enum PlacementState : int { kPlacementNormal = 1, kPlacementMinimized = 2, kPlacementMaximized = 3 };

class CProfile {
 public:
  explicit CProfile(FXApp* app) : app_(app) {}
  std::string GetProfileString(const std::string& section, const std::string& key, const std::string& def = "") const;
  int GetProfileInt(const std::string& section, const std::string& key, int def = 0) const;
  bool WriteProfileString(const std::string& section, const std::string& key, const std::string& value);
  bool WriteProfileInt(const std::string& section, const std::string& key, int value);
  // Writes the registry to its file now (FOX writes it at exit otherwise).
  bool Flush();

  // The window's placement under section/key, and back; Restore leaves the
  // window as it is when the entry is missing or malformed.
  bool SavePlacement(const std::string& section, const std::string& key, FXTopWindow* window);
  bool RestorePlacement(const std::string& section, const std::string& key, FXTopWindow* window) const;

 private:
  FXApp* app_;
};

}  // namespace zyn::gui

#endif
