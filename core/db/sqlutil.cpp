// SQL utility functions: bind-descriptor makers and the transaction bracket.
//
// The bracket is a process-wide depth: only the transitions 0 -> 1 and
// 1 -> 0 reach the database ("SET AUTOCOMMIT OFF" / "ON"), so nested brackets
// form one transaction that the outermost close commits.  A second counter,
// the openings since the depth was last 0, only warns about brackets that
// are never closed.
//
// Bind descriptors live in a ring of HOSTVAR records that starts with two
// and grows by one whenever every record is in use; records are never freed,
// so a descriptor's address stays valid for the life of the process.  The
// front end marks a record free once its statement has consumed it.
//
// Invariants:
//   1. The depth never goes below 0.
//   2. A descriptor handed out is marked in use until the front end frees it.
//
// Uses: the SQL entry point (rpdsql), the trace points (module word ZYNEXE).
#include "core/db/sqlutil.h"

#include <ctime>
#include <deque>
#include <new>

#include "core/base/lpdiag.h"
#include "core/db/rpdsql.h"

namespace {

constexpr const char *kWord = "ZYNEXE";

int g_depth = 0;     // open bracket levels
int g_openings = 0;  // sqlSetAutocommOff calls since the depth was 0

std::deque<HOSTVAR> &ring() {
  static auto *r = new std::deque<HOSTVAR>(2);  // never destroyed: descriptors may be used at exit
  return *r;
}
size_t g_ring_next = 0;  // where the search for a free record starts

HOSTVAR *make(void *address, int type) {
  std::deque<HOSTVAR> &r = ring();
  HOSTVAR *h = nullptr;
  for (size_t i = 0; i < r.size() && h == nullptr; ++i) {
    const size_t k = (g_ring_next + i) % r.size();
    if (!r[k].i_inuse) {
      h = &r[k];
      g_ring_next = (k + 1) % r.size();
    }
  }
  if (h == nullptr) {
    try {
      r.emplace_back();
    } catch (const std::bad_alloc &) {
      return nullptr;
    }
    h = &r.back();
    g_ring_next = 0;
  }
  h->i_inuse = 1;
  h->i_type = static_cast<int16_t>(type);
  h->p_var = address;
  return h;
}

}  // namespace

extern "C" {

HOSTVAR *lpdbi_char(char *address) { return make(address, HV_CHAR); }
HOSTVAR *lpdbi_float(float *address) { return make(address, HV_FLOAT); }
HOSTVAR *lpdbi_int(int32_t *address) { return make(address, HV_INT); }
HOSTVAR *lpdbi_short(int16_t *address) { return make(address, HV_SHORT); }
HOSTVAR *lpdbi_typed(void *address, int type) { return make(address, type); }

int sqlGetAutocommDepth(void) { return g_depth; }

int sqlSetAutocommOff(void) {
  ++g_depth;
  ++g_openings;
  if (g_openings > 100) LPDIAG(kWord, "o", 1, "autocommit error ? count = %d", g_openings);
  if (g_depth <= 1) return rpdsql("SET AUTOCOMMIT OFF", nullptr);
  return 0;
}

int sqlSetAutocommOn(void) {
  --g_depth;
  if (g_depth < 0) {
    LPDIAG(kWord, "o", 1, "autocommit on  deep %d !!!", g_depth);
    g_depth = 0;
    return 0;
  }
  if (g_depth == 0) {
    g_openings = 0;
    return rpdsql("SET AUTOCOMMIT ON", nullptr);
  }
  return 0;
}

int sqlCommit(void) { return rpdsql("COMMIT WORK", nullptr); }

int sqlRollback(void) {
  LPDIAG(kWord, "o", 1, "Rollback on deep %d", g_depth);
  return rpdsql("ROLLBACK WORK", nullptr);
}

int sqlOpenDB(void) {
  tzset();
  return rpdsql("OPEN DB", nullptr);
}

int sqlCloseDB(void) {
  LPDIAG(kWord, "o", 2, "ENTER %s", "sqlCloseDB");
  const int rc = rpdsql("CLOSE DB", nullptr);
  lpdiag_set_db_open(0);
  LPDIAG(kWord, "o", 2, "%s: returns %d", "sqlCloseDB", rc);
  LPDIAG(kWord, "o", 2, "EXIT %s", "sqlCloseDB");
  return rc;
}

int sqlDropTable(const char *name) {
  LPDIAG(kWord, "o", 2, "ENTER %s", "sqlDropTable");
  const int rc = rpdsql("DROP TABLE", name != nullptr ? name : "", nullptr);
  LPDIAG(kWord, "o", 2, "%s: returns %d", "sqlDropTable", rc);
  LPDIAG(kWord, "o", 2, "EXIT %s", "sqlDropTable");
  return rc;
}

int sqlReconnect(void) { return 0; }

int sqlSetCursorMode(int /*mode*/) { return 0; }

}  // extern "C"
