// Receive-entry matching.
//
// Every resident receive entry is a standing rule: its UIDLOCAL,
// SIDSENDER, VDSN and UIDSENDER are wildcard patterns ('*' any run, '?'
// one character, case-sensitive).  A delivery takes the fitting entry with
// the best score, the local user weighing most (8), then the sending
// station (4), the file name (2) and the sending user (1); an exact column
// scores 99, more than any pattern of these widths.  Only an entry whose
// own command is "pn" counts; ties keep the first in list order.
#include "server/mon/monmatch.h"

#include <cstring>
#include <string>

#include "core/base/hexdump.h"
#include "core/base/lpdiag.h"
#include "core/tables/fieldcache.h"
#include "core/tables/kt.h"
#include "core/tables/re.h"
#include "server/mon/monrcvutil.h"

namespace {

constexpr const char *kWord = "rpm";

bool fits(const char *pattern, const char *value) { return lp_wildcard_match(value, pattern) == 1; }

}  // namespace

extern "C" {

int re_field_score(const char *pattern, const char *value) {
  const std::string p = pattern != nullptr ? pattern : "";
  const std::string v = value != nullptr ? value : "";
  if (p == v) {
    LPDIAG(kWord, "m", 5, "%s %s equal ( 99 )", p.c_str(), v.c_str());
    return 99;
  }
  size_t common = 0;
  while (common < p.size() && common < v.size() && p[common] == v[common]) ++common;
  int score = 2 * static_cast<int>(common) + 2;
  for (char c : p)
    if (c != '*' && c != '?') ++score;
  LPDIAG(kWord, "m", 5, "%s %s match %d", p.c_str(), v.c_str(), static_cast<int>(common));
  return score;
}

}  // extern "C"

// C++ linkage: the communication program's response module has a C function
// of the same name, and both libraries link into the monitor's tests.
int find_re(const char *cn_iz, int32_t *cn_re, RE_SETTINGS *settings) {
  *cn_re = 0;
  char uid[21] = "", sid[17] = "", vdsn[27] = "", uidsender[21] = "";
  const int rc = rpdcch(DBCGET, cn_iz, "UID", uid, sizeof uid) | rpdcch(DBCGET, cn_iz, "SIDSENDER", sid, sizeof sid) |
                 rpdcch(DBCGET, cn_iz, "VDSN", vdsn, sizeof vdsn) |
                 rpdcch(DBCGET, cn_iz, "UIDSENDER", uidsender, sizeof uidsender);
  if (rc != 0) {
    char hn[3] = "hn";
    (void)rpdcch(DBCUPDT, cn_iz, "STATUS", hn, 3);  // held; the caller reports the code
    return rc;
  }
  REelem head{};
  if (getRErem(&head) != 0) return 0;  // no list: no entry
  int best_score = -1;
  const REelem *best = nullptr;
  for (const REelem *e = &head; e != nullptr; e = e->next) {
    if (!fits(e->UIDLOCAL, uid) || !fits(e->SIDSENDER, sid) || !fits(e->VDSN, vdsn) ||
        !fits(e->UIDSENDER, uidsender))
      continue;
    const int parts[4] = {re_field_score(e->UIDLOCAL, uid), re_field_score(e->SIDSENDER, sid),
                          re_field_score(e->VDSN, vdsn), re_field_score(e->UIDSENDER, uidsender)};
    const int score = static_cast<int16_t>(8 * parts[0] + 4 * parts[1] + 2 * parts[2] + parts[3]);
    LPDIAG(kWord, "m", 4, "match %d ( %d %d %d %d )", score, parts[0], parts[1], parts[2], parts[3]);
    if (score <= best_score) continue;
    KTelem kt{};
    if (getKTelemByCn(e->CN, &kt) != 0 || std::strcmp(kt.STATUS, "pn") != 0) continue;
    best_score = score;
    best = e;
  }
  if (best != nullptr) {
    *cn_re = best->CN;
    zyn::mon::put(settings->dsn_local, best->DSNLOCAL);
    zyn::mon::put(settings->s_replace, best->REPLACE);
    zyn::mon::put(settings->s_disp, best->DISP);
    settings->flg_tstamp = best->FLAGTSTAMP;
    zyn::mon::put(settings->dsn_batchjob, best->BATCHJOB);
    zyn::mon::put(settings->s_codetrans, best->CODETRANS);
    zyn::mon::put(settings->s_codetable, best->CODETABLE);
    zyn::mon::put(settings->s_vft, best->VFTYP);
  }
  LPDIAG(kWord, "m", 3, "found re %d", *cn_re);
  return 0;
}
