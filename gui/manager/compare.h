// The orders of the station table and the user view: the comparisons their
// sort uses, by the sort key of the options sheet.
#ifndef ZYN_GUI_MANAGER_COMPARE_H
#define ZYN_GUI_MANAGER_COMPARE_H
#include <string>
#include "gui/shared/station.h"
#include "gui/shared/user.h"
namespace zyn::gui::manager {
// The station sort orders.
enum StationOrder : int { kByStationId, kByName, kByOdetteId, kByPhone, kByDisabled };
// Below 0, 0 or above 0 as a sorts before, with or after b: 0 to 3 by
// station id, name, ODETTE id or phone, ascending by the locale's collation
// ignoring case; 4 disabled (suspended) stations first; any other order as 0.
int CompareStations(const CStation& a, const CStation& b, int order);
// Texts by the locale's collation, ignoring case.
int CollateIgnoringCase(const std::string& a, const std::string& b);
}  // namespace zyn::gui::manager
// CUserView, the user view, whose CompareUsers orders its rows.
#include "gui/manager/userview.h"
#endif
