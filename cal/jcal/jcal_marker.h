/* The change markers of the Java bridge's job natives: one cycle per
   direction (receive jobs, send jobs) that hands out only the jobs whose
   state changed since the last look.  A marker is a row of the key/text
   store (table TT): the key "ZYN_RCV_" or "ZYN_SND_" with the job's number,
   the job's three state letters as the text ('-' for an empty state);
   markers outlive the process.
   A cycle starts with cn 0 and goes on with the number of the job last
   handed out; jobs whose marker is unchanged are passed over, then the
   markers of jobs no longer listed are handed out once more (when the job
   can still be read) and deleted.  The state of both cycles is
   process-wide; one thread at a time. */
#ifndef ZYN_CAL_JCAL_JCAL_MARKER_H
#define ZYN_CAL_JCAL_JCAL_MARKER_H

#include <cstdint>
#include <string>

#include "core/cmd/zyncal.h"

namespace zyn::jcal {

enum class MarkerKind { kReceive, kSend };

// One job as the natives with error and change times hand it out.
struct ChangedJob {
  ZynCalSendEntry entry;
  ZynCalQsInfo qs;  // receive jobs only
  CalErrorInfo err;
  ZynCalLastChange last;
};

// The latest of the five change times ("0" when all are empty).
std::string last_change_from_info(const ZynCalLastChange& last);

// The next job of the cycle after cn (0 starts a cycle) into *job (zeroed
// first).  0, or 82 when the cycle has nothing more to hand out.
int next_changed_job(MarkerKind kind, int32_t cn, ChangedJob* job);

}  // namespace zyn::jcal

#endif
