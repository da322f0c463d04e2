// The texts of the station dialog, its pages and its advanced dialogs, in
// English and German.  User-interface thread only.
#ifndef ZYN_GUI_MANAGER_STATION_STATIONSTRINGS_H
#define ZYN_GUI_MANAGER_STATION_STATIONSTRINGS_H

namespace zyn::gui::manager {

enum StationString : int {
  kStrStationCaption = 61700,  // "Properties for Station %s"
  kStrLocalStation,
  kStrRemoteStation,
  kStrSelftestVia,
  kStrConnection,
  kStrRouting,
  kStrReceiverInUse,  // station id
  kStrNumberRange,    // label, lowest, highest
  kStrStationExists,
  kStrOdetteIdExists,
  kStrCreateFailed,   // code, station id
  kStrUpdateFailed,   // code, station id
  kStrOdetteCaption,
  kStrConnPropCaption,
  kStrIsdnAdvCaption,
  kStrX25AdvCaption,
  kStrXotAdvCaption,
  kStrLuAdvCaption,
  kStrNoLimit,
  kStrActiveSetup,
  kStrXotLabels,      // "Local IP Address:|X.25 Address:"
};

// Adds the table to the strings in force (once per process).
void AddStationStrings();

}  // namespace zyn::gui::manager

#endif
