// The panel's record filter: a line-type letter and a station pattern.  A
// pattern with a '*' splits into a prefix (before the first '*') and a
// suffix (after it); without one it is an exact station id.  Comparisons
// ignore case.  A plain value, guarded by its owner.
#ifndef ZYN_PANEL_APFILTER_H
#define ZYN_PANEL_APFILTER_H

#include <string>

#include "panel/zynap.h"

namespace zyn::panel {

struct StationFilter {
  char type = '*';  // '*' or the line-type letter a record must carry
  bool wildcard = false;
  std::string prefix;  // wildcard: an id must begin with all of it
  std::string suffix;  // wildcard: an id must end with it
  std::string exact;   // no wildcard: the id must equal it (empty: every id)
};

// The line-type letter of a type name ("ISDN" 'I', "TCPIP" 'T', "LU62" 'L',
// "SNA" 'S', "X.25" 'X', a name beginning with '*' gives '*'); any other
// name, or none, keeps previous.
char filter_type_letter(const char* name, char previous);
// Sets the station pattern (null: every station).
void filter_set_pattern(StationFilter& f, const char* pattern);
// A text field's characters: up to the first NUL, at most the field's
// length byte less one (and its size less one).
std::string field_chars(const char* field, std::size_t field_size);
// A record's station id: its characters up to the first NUL, at most the
// field's length byte less one.
std::string line_station(const ActiveLine& r);
// Whether the record passes the filter.
bool filter_passes(const StationFilter& f, const ActiveLine& r);

}  // namespace zyn::panel

#endif
