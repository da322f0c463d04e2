// User exits: the defaults of the environment-file, database and
// user-directory exits.
//
// An installation that needs other decisions links its own functions of the
// same names and arguments in place of this module.  The database exit's
// owner password is not written into the programs' logic: it is the
// environment-file setting DBDFTPSW, whose default is the installation's
// built-in value, so that every program that reads the same environment file
// opens the database with the same owner password.  The password is never
// traced.
//
// Uses: the environment service (the DBDFTPSW setting).
#include "core/base/userexit.h"

#include <cstdio>
#include <cstring>

#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"

namespace {

constexpr size_t kOut = LPENV_VALUE_SIZE;

bool copy_out(char* out, const char* text) {
  size_t n = std::strlen(text);
  if (n >= kOut) return false;
  std::memcpy(out, text, n + 1);
  return true;
}

}  // namespace

extern "C" {

int rpxuex_envfile(char** name) {
  if (name != nullptr) *name = nullptr;
  return 0;
}

int rpxuex_database(const char* db_dir, const char* user, char* dbname, char* owner,
                    char* password) {
  (void)user;  // the default does not depend on the user
  if (dbname == nullptr || owner == nullptr || password == nullptr) return 8;
  dbname[0] = owner[0] = password[0] = '\0';
  if (db_dir == nullptr || !copy_out(dbname, db_dir)) {
    LPDIAG("zynLib", "x", 1, "rpxuex_database: no usable DB directory");
    return 8;
  }
  (void)copy_out(owner, RPXUEX_DEFAULT_OWNER);
  char setting[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, LPENV_KEY_DFTDBPSW, setting) == 0 && setting[0] != '\0')
    (void)copy_out(password, setting);
  else
    (void)copy_out(password, RPXUEX_DEFAULT_PASSWORD);
  return 0;
}

int rpxuex_userdir(char* out, size_t size, const char* uid) {
  (void)uid;  // the default gives no per-user directory
  if (out != nullptr && size > 0) out[0] = '\0';
  return 0;
}

}  // extern "C"
