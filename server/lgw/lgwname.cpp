// The presence event's name, built from the database directory (key DB).
#include "server/lgw/lgwname.h"

#include <cstdio>
#include <cstring>

#include "core/base/lpenv.h"

// Builds the name in a local buffer and copies it out last, so a failure leaves both outputs
// untouched.
extern "C" int lgw_event_name(char *name, char *db_dir) {
  char db[LPENV_VALUE_SIZE] = "";
  const int rc = lpenv(LPENV_GETENV, "DB", db);
  if (rc != 0) return rc;
  char buf[LGW_EVENT_NAME_SIZE + 64];
  const int n = std::snprintf(buf, sizeof buf, "zynLogEvent/%s/lgw", db);
  // snprintf returns the untruncated length, so a cut-off name is caught too.
  if (n < 0 || n >= LGW_EVENT_NAME_SIZE - 1) return LGW_NAME_TOO_LONG;
  for (char *p = buf; *p != '\0'; ++p) {
    // One-for-one swaps keep n valid: C:\db gives zynLogEvent/Cq/db/lgw.
    if (*p == ':') *p = 'q';
    if (*p == '\\') *p = '/';
  }
  std::memcpy(name, buf, static_cast<size_t>(n) + 1);
  if (db_dir != nullptr) std::memcpy(db_dir, db, std::strlen(db) + 1);
  return 0;
}
