// The positional send-entry clients zynjssid, zynjssf and zynresf: one
// send entry from positional arguments through the version adapter.
#ifndef ZYN_CAL_CLIENTS_JSS_H
#define ZYN_CAL_CLIENTS_JSS_H

#include <string>

namespace zyn::cal {

enum class JssKind {
  kStationFromName,  // zynjssid: the station id is part of the file name
  kStationGiven,     // zynjssf: the station id is an argument
  kRenamePrefix,     // zynresf: the file is renamed with a prefix first
};

// The virtual name and station id that a file name gives (the part after
// the last "/" or "\"; a last extension of exactly three digits is a
// generation number and goes).  With with_station the text after the next
// last dot, when it has at most three characters, is the station id and
// goes too.  0, or -101 when with_station and no dot is left.
int names_from_dsn(const std::string& dsn, bool with_station, std::string* dsnnew, std::string* sid);

// DSN with prefix put in front of its file name.
std::string prefixed_path(const std::string& dsn, const std::string& prefix);

// The whole program: argc/argv of main; the code it ends with (the command
// number, or a negative error code).
int run_jss(JssKind kind, int argc, char** argv);

}  // namespace zyn::cal

#endif
