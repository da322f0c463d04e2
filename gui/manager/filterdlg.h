// The list views' filters: a pattern with at most one special '*' that a
// station id or a virtual file name must match, the filter dialog (resource
// 190) that sets the station and the data-set-name pattern, and the two
// patterns kept per user in the manager's profile.  User-interface thread
// only.
#ifndef ZYN_GUI_MANAGER_FILTERDLG_H
#define ZYN_GUI_MANAGER_FILTERDLG_H
#include <fx.h>
#include <string>
#include "gui/common/dialog.h"
namespace zyn::gui::manager {
inline constexpr int kFilterDlgId = 190;
inline constexpr int kFilterDlgStation = 1292;
inline constexpr int kFilterDlgDsn = 1293;
// Whether value matches filter, case-sensitively: a filter without '*'
// only the equal value; otherwise the part before the first '*' must begin
// the value and the part after it (taken literally) end it, the two parts
// not overlapping in the value ("AB*BC" does not match "ABC").
bool MatchFilter(const std::string& filter, const std::string& value);
// The two patterns of a view and the profile keys they are kept under, in
// section "USER.<uid>"; "*" each until set.
struct ViewFilter {
  const char* station_key;
  const char* dsn_key;
  std::string station = "*";
  std::string dsn = "*";
  // Reads both patterns ("*" where none is kept) / writes them.
  void Load(FXApp* app, const std::string& uid);
  void Save(FXApp* app, const std::string& uid) const;
  bool Matches(const std::string& station_value, const std::string& dsn_value) const {
    return MatchFilter(dsn, dsn_value) && MatchFilter(station, station_value);
  }
};
// The filter dialog: the station and the data-set-name pattern, typed in
// upper case; it checks nothing.
class CJobStartFilterDlg : public CDialog {
  FXDECLARE(CJobStartFilterDlg)
 protected:
  CJobStartFilterDlg() = default;
 public:
  explicit CJobStartFilterDlg(FXWindow* owner);
  // Runs the dialog on filter's patterns: after OK (1) filter holds the
  // texts upper-cased; after Cancel (0) it is unchanged.
  int Run(ViewFilter* filter);
};
}  // namespace zyn::gui::manager
#endif
