// The station definition file that zynwrdstat writes: statements in the form
// the station loader reads (KEYWORD='value' with quotes doubled), folded at
// 78 columns with the continuation mark " +", comment lines for what a
// station lacks or does not need.
#ifndef ZYN_TOOLS_WRDSTAT_H
#define ZYN_TOOLS_WRDSTAT_H

#include <string>

#include "core/base/calrec.h"

namespace zyn::wrdstat {

// The file's header: the banner lines, then the date, ZYNENV and LID where
// they can be had.
std::string header();

// One station of the call interface's station list: its BEGIN and type
// lines, its statements (those its type does not use as comments) and the
// ERROR comments, then two line feeds.
std::string station(const ZynCalStationListElem &e);

// One definition line (ending in its line feed) as it is written: pieces of
// at most 78 characters (76 behind the "* " of a commented line), each after
// the first indented by six blanks, each but the last ending in " +"; a
// break is a blank outside a quoted value, and a piece without one within
// its room runs on to its first break.
std::string fold(const std::string &line, bool commented);

}  // namespace zyn::wrdstat

#endif
