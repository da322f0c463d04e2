// The filters of the list views.
//
// A pattern's first '*' splits it into a head and a tail that the value
// must begin and end with, each on characters of its own, so "AB*BC" does
// not take "ABC"; further '*' are ordinary characters.  The patterns live
// in the user's profile section "USER.<uid>" under the view's two keys.

#include "gui/manager/filterdlg.h"

#include "gui/common/profile.h"
#include "gui/common/strings.h"

namespace zyn::gui::manager {
namespace {

enum : int { kStrFilterCaption = 19000, kStrFilterStation, kStrFilterDsn };

constexpr StringRow kFilterStrings[] = {
    {kStrFilterCaption, "Jobstart Filter", "Jobstart Filter"},
    {kStrFilterStation, "St&ation:", "St&ation:"},
    {kStrFilterDsn, "&Virtual data set name:", "&virtueller Dateiname:"},
};

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

void AddFilterStrings() {
  static const bool added = (AddStrings(kFilterStrings), true);
  (void)added;
}

std::string Section(const std::string& uid) { return "USER." + uid; }

}  // namespace

bool MatchFilter(const std::string& filter, const std::string& value) {
  const auto star = filter.find('*');
  if (star == std::string::npos) return filter == value;
  const std::string head = filter.substr(0, star);
  const std::string tail = filter.substr(star + 1);
  // Head and tail each take their own characters of the value.
  if (value.size() < head.size() + tail.size()) return false;
  return value.compare(0, head.size(), head) == 0 &&
         value.compare(value.size() - tail.size(), tail.size(), tail) == 0;
}

void ViewFilter::Load(FXApp* app, const std::string& uid) {
  const CProfile profile(app);
  station = profile.GetProfileString(Section(uid), station_key, "*");
  dsn = profile.GetProfileString(Section(uid), dsn_key, "*");
}

void ViewFilter::Save(FXApp* app, const std::string& uid) const {
  CProfile profile(app);
  (void)profile.WriteProfileString(Section(uid), station_key, station);
  (void)profile.WriteProfileString(Section(uid), dsn_key, dsn);
  profile.Flush();
}

FXIMPLEMENT(CJobStartFilterDlg, CDialog, nullptr, 0)

CJobStartFilterDlg::CJobStartFilterDlg(FXWindow* owner)
    : CDialog(owner, (AddFilterStrings(), Str(kStrFilterCaption))) {
  auto* grid = new FXMatrix(this, 2, MATRIX_BY_COLUMNS | LAYOUT_FILL_X);
  AddEdit(grid, kFilterDlgStation, Str(kStrFilterStation), EditSpec{0, EditKind::kUpper, false}, 20);
  AddEdit(grid, kFilterDlgDsn, Str(kStrFilterDsn), EditSpec{0, EditKind::kUpper, false}, 28);
  AddOkCancel(this);
}

int CJobStartFilterDlg::Run(ViewFilter* filter) {
  SetValue(kFilterDlgStation, filter->station);
  SetValue(kFilterDlgDsn, filter->dsn);
  if (Execute() == 0) return 0;
  filter->station = Upper(GetValue(kFilterDlgStation));
  filter->dsn = Upper(GetValue(kFilterDlgDsn));
  return 1;
}

}  // namespace zyn::gui::manager
