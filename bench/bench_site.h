// What the plain benchmark programs share: a temporary directory, the
// database of an installation made in a child process (every table, the
// default parameters, the local station LOCAL1 and the partner PART1, the
// caller as an administrator), and the milliseconds at a quantile of sorted
// nanosecond times.
#ifndef ZYN_BENCH_BENCH_SITE_H
#define ZYN_BENCH_BENCH_SITE_H

#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/admin/defparms.h"
#include "core/admin/schema.h"
#include "core/base/lpstr.h"
#include "core/db/catalog.h"
#include "core/db/rpdsql.h"
#include "core/tables/btav.h"
#include "core/tables/station.h"

namespace zyn::bench {

// A new directory below TMPDIR (else /tmp) named after name; "" when none
// could be made.
inline std::string temp_dir(const char *name) {
  const char *base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base != nullptr && *base ? base : "/tmp") + "/" + name + ".XXXXXX";
  return mkdtemp(tmpl.data()) != nullptr ? tmpl : std::string();
}

// A station row with its OFTP row (in the child of make_database).
inline void add_station(const char *sid, const char *oid, const char *type) {
  STelem st{};
  std::snprintf(st.SID, sizeof st.SID, "%s", sid);
  std::snprintf(st.NETID, sizeof st.NETID, "NET");
  std::snprintf(st.STATNAME, sizeof st.STATNAME, "Station");
  std::snprintf(st.SIDTYP, sizeof st.SIDTYP, "%s", type);
  if (insSTelem(&st) != 0) _exit(3);
  OPelem op{};
  std::snprintf(op.SID, sizeof op.SID, "%s", sid);
  std::snprintf(op.ODETTEID, sizeof op.ODETTEID, "%s", oid);
  std::snprintf(op.PSWFROM, sizeof op.PSWFROM, "BENCHF");
  std::snprintf(op.PSWTO, sizeof op.PSWTO, "BENCHT");
  if (insOPelem(&op) != 0) _exit(3);
}

// Makes the database of the environment file in a child (the engine's
// state belongs to a process): every table, the default parameters, two
// stations, the calling user as an administrator, then more (which ends
// the child with a non-zero code when it fails).
inline bool make_database(const std::string &dbdir, const char *password, const std::function<void()> &more = {}) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // A stop of the bench ends the child at once; the bench cleans up.
    (void)signal(SIGINT, SIG_DFL);
    (void)signal(SIGTERM, SIG_DFL);
    if (isa_create_db(dbdir.c_str(), "ZYN", password) != 0) _exit(2);
    if (rpdsql("OPEN DB", nullptr) != 0 || rpdini() != 0 || rpdipr("LOCAL1") != 0) _exit(2);
    add_station("LOCAL1", "OLOCAL1", "R");
    add_station("PART1", "OPART1", "P");
    char *user = nullptr;
    (void)lp_nt_user(&user);  // null leaves the name empty, which the insert refuses
    BTelem bt{};
    std::snprintf(bt.UID, sizeof bt.UID, "%s", user != nullptr ? user : "");
    std::snprintf(bt.NAMEUSR, sizeof bt.NAMEUSR, "Bench User");
    std::snprintf(bt.PRIVUSR, sizeof bt.PRIVUSR, "A");
    std::snprintf(bt.LANGUAGE, sizeof bt.LANGUAGE, "E");
    std::snprintf(bt.PROFSESS, sizeof bt.PROFSESS, "N");
    if (insBTelem(&bt) != 0) _exit(4);
    if (more) more();
    _exit(rpdsql("CLOSE DB", nullptr) == 0 ? 0 : 2);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The time at quantile q of sorted nanosecond times, in milliseconds.
inline double ms_at(const std::vector<int64_t> &sorted, double q) {
  if (sorted.empty()) return 0;
  const auto i = static_cast<size_t>(q * static_cast<double>(sorted.size() - 1) + 0.5);
  return static_cast<double>(sorted[std::min(i, sorted.size() - 1)]) / 1e6;
}

}  // namespace zyn::bench

#endif
