/* The station rows of CalStation as Java fields: one operation per row kind
   (ReadWriteJST ... ReadWriteJLX) that writes a row record into the fields
   of the calling object or reads the fields into a zero-filled record, and
   the row counts of a station-list element.  Shared by the list natives and
   the station-maintenance natives; one thread at a time. */
#ifndef ZYN_CAL_JCAL_JCAL_STATION_H
#define ZYN_CAL_JCAL_JCAL_STATION_H

#include "cal/jcal/jcal_frame.h"
#include "core/cmd/zyncal.h"

namespace zyn::jcal {

enum class Dir { kWrite, kRead };  // record to fields, fields to record

inline constexpr int kNoRow = 11;  // a missing record, or an array element past the end
inline constexpr const char* kStation = "CalStation";

// Each returns 0, or kNoRow for a null row and, for the array rows, an
// element i that the Java array does not have (when reading; a write skips
// it and returns 0).  A read sets *check, when given, to the check code of
// the row's text fields: 0 when every text fits its column, else the code
// of the first text (of the OP row: the last) that is too long, in the
// order of the checks; such a text is not copied.
int ReadWriteJST(const JCall& c, Dir d, INFO_ST* row, int* check = nullptr);
int ReadWriteJRT(const JCall& c, Dir d, INFO_RT* row, int* check = nullptr);
int ReadWriteJOP(const JCall& c, Dir d, INFO_OP* row, int* check = nullptr);
int ReadWriteJLU(const JCall& c, Dir d, INFO_LU* row, int* check = nullptr);
int ReadWriteJLX(const JCall& c, Dir d, INFO_LX* row, int* check = nullptr);
int ReadWriteJNK(const JCall& c, Dir d, INFO_NK* row, int i, int* check = nullptr);
int ReadWriteJXP(const JCall& c, Dir d, INFO_XP* row, int i, int* check = nullptr);
int ReadWriteJTC(const JCall& c, Dir d, INFO_TC* row, int i, int* check = nullptr);

int GetNumNKs(const ZynCalStationListElem* e);
int GetNumXPs(const ZynCalStationListElem* e);
int GetNumTCs(const ZynCalStationListElem* e);
int GetNumLXs(const ZynCalStationListElem* e);

// The element of the process's station list whose id is sid (exact), or
// null (no list, no such station).
const ZynCalStationListElem* find_station(const char* sid);

}  // namespace zyn::jcal

#endif
