// Seams of the tests of what a process keeps from a table between its
// opens: the clock that judges whether a file's times are settled, and the
// times the file shows.  With every stamp settled, each reopen of an
// unchanged file takes what was read before; with the stamps frozen in one
// tick (as a coarse clock would leave them over several writes), none does.
#ifndef ZYN_TESTS_CORE_DB_KEEP_SEAM_H
#define ZYN_TESTS_CORE_DB_KEEP_SEAM_H

#include <sys/stat.h>
#include <time.h>

#include "core/db/fdkeep.h"

namespace zyn::keeptest {

enum class Stamps { AsTheyAre, Settled, FrozenInOneTick };

inline const char *stamps_name(Stamps s) {
  switch (s) {
    case Stamps::AsTheyAre: return "StampsAsTheyAre";
    case Stamps::Settled: return "EveryStampSettled";
    case Stamps::FrozenInOneTick: return "StampsFrozenInOneTick";
  }
  return "?";
}

// Every file time lies seconds behind this clock.
inline void settled_now(struct timespec *ts) {
  (void)clock_gettime(CLOCK_REALTIME, ts);
  ts->tv_sec += 5;
}

// Every file shows these times, and the clock stands 5 ms after them.
constexpr struct timespec kFrozen = {1'900'000'000, 123'456'789};
inline int frozen_fstat(int fd, struct stat *st) {
  const int rc = ::fstat(fd, st);
  if (rc == 0) st->st_mtim = st->st_ctim = kFrozen;
  return rc;
}
inline void frozen_now(struct timespec *ts) {
  *ts = kFrozen;
  ts->tv_nsec += 5'000'000;
}

inline void use_stamps(Stamps s) {
  zyn::db::KeepSeam seam;
  if (s == Stamps::Settled) seam.now = settled_now;
  if (s == Stamps::FrozenInOneTick) {
    seam.fstat = frozen_fstat;
    seam.now = frozen_now;
  }
  zyn::db::keep_set_seam(seam);
}

// The seam for one scope.
class StampSeam {
 public:
  explicit StampSeam(Stamps s) { use_stamps(s); }
  ~StampSeam() { zyn::db::keep_set_seam(zyn::db::KeepSeam{}); }
  StampSeam(const StampSeam &) = delete;
  StampSeam &operator=(const StampSeam &) = delete;
};

}  // namespace zyn::keeptest

#endif
