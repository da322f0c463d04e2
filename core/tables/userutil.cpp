// User and station helpers shared by the administration and the user
// commands: station-id and network-id checks, the user directories under
// USRDAT, the user hooks, the command-number save and the privilege test of
// the current user (rpxpriv).
//
// User directories: USRDAT/inbox and USRDAT/outbox hold one directory per
// user, named after the user text's part behind its last ';' in upper case.
// The name comes from outside (a user definition), so it is confined: no
// '/' or '\', not "." or "..", so that every path stays directly under the
// two directories.  A directory that cannot be removed because it still
// has content is renamed away with the current time in seconds as suffix.
//
// Command-number save: the last command number of LC as decimal text in the
// file "lc.savf" of a directory.  A save whose LC read fails leaves no file,
// so that a restore never reads a number that was not stored; the restore
// replaces LC inside one transaction bracket.
//
// Privilege test: the letter PRIVUSR of the current user's BT row; a user
// without a row holds U only when the unknown-user exit accepts it.
//
// Uses: the environment service (USRDIRS, USRDAT), the utility library's
// file wrappers and clock, the SQL entry point, the user table BT.
#include "core/tables/userutil.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/base/lpstr.h"
#include "core/base/userexit2.h"
#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "core/tables/btav.h"
#include "core/db/txguard.h"
#include "util/kox_dattim.h"
#include "util/kox_fileio.h"

namespace {

constexpr const char *kWord = "ZYNCMD";

// No user row: the table layer's code or the engine's.
bool is_no_row(int rc) { return rc == 24200000 || rc == 256180; }

bool upper(char c) { return c >= 'A' && c <= 'Z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool lower(char c) { return c >= 'a' && c <= 'z'; }
// Printable ASCII other than letters, digits and the blank.
bool punct(char c) { return c > ' ' && c < 127 && !upper(c) && !lower(c) && !digit(c); }

std::string upcase(std::string s) {
  for (char &c : s)
    if (lower(c)) c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// A directory name that keeps its path under its parent.
bool confined(const std::string &name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find('/') == std::string::npos && name.find('\\') == std::string::npos;
}

std::string with_slash(std::string dir) {
  if (dir.empty() || (dir.back() != '/' && dir.back() != '\\')) dir += '/';
  return dir;
}

bool exists(const std::string &path) {
  KOX_STAT st;
  return kox_stat(path.c_str(), &st) == 0;
}

// Removes the user directory path, or renames it away when it has content.
// 0, or fail_code when the rename fails.
int remove_user_dir(const std::string &path, int fail_code) {
  if (::rmdir(path.c_str()) == 0) return 0;
  if (errno != ENOTEMPTY && errno != EEXIST) return 0;  // a missing directory is no error
  char target[4096];
  std::snprintf(target, sizeof target, "%s_%d", path.c_str(), static_cast<int>(kox_time(nullptr)));
  if (kox_rename(path.c_str(), target) != 0) {
    LPDIAG(kWord, "u", 1, "zynutl_user_dirs: rename of %s to %s failed, errno %d", path.c_str(), target, errno);
    return fail_code;
  }
  return 0;
}

// Rows of LC (-1 when they cannot be read).
int count_lc() {
  int32_t cn = 0;
  int rc = zyn::sql::exec("DECLARE cntlc CURSOR FOR SELECT CN FROM LC", zyn::sql::in(), zyn::sql::out(cn));
  int n = 0;
  while (rc == 0) {
    ++n;
    rc = zyn::sql::exec("FETCH cntlc", zyn::sql::out(cn));
  }
  (void)zyn::sql::exec("CLOSE cntlc");
  return rc == RPDSQL_NO_ROW ? n : -1;
}

std::string lc_file(const char *directory) { return std::string(directory) + "/" + ZYNUTL_LC_FILE; }

}  // namespace

extern "C" {

int zynutl_check_sid(const char *text) {
  if (text == nullptr) return 0;
  const size_t n = std::strlen(text);
  if (n < 1 || n > 16) return 0;
  if (!upper(text[0]) && !digit(text[0])) return 0;
  for (size_t i = 1; i < n; ++i)
    if (!upper(text[i]) && !digit(text[i]) && !punct(text[i])) return 0;
  return 1;
}

int zynutl_check_netid(const char *text) {
  if (text == nullptr) return 0;
  const size_t n = std::strlen(text);
  if (n >= 26) return 0;
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (!upper(c) && !lower(c) && !digit(c) && !punct(c) && c != ' ') return 0;
  }
  return 1;
}

int zynutl_ensure_dir(const char *path) {
  if (path == nullptr || path[0] == '\0') return EINVAL;
  KOX_STAT st;
  if (kox_stat(path, &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (kox_mkdir(path, 0700) == 0) return 0;
  const int err = errno;
  if (err == EEXIST && kox_stat(path, &st) == 0 && S_ISDIR(st.st_mode)) return 0;  // made meanwhile
  return err != 0 ? err : EIO;
}

int zynutl_user_dirs(int mode, const char *text) {
  if (lpenv_usrdirs_per_sid() == 0) return 0;
  const std::string given = text != nullptr ? text : "";
  char usrdat[LPENV_VALUE_SIZE] = "";

  if (mode == ZYNUTL_DIRS_TEST) {
    if (lpenv(LPENV_GETENV, "USRDAT", usrdat, static_cast<const char *>(nullptr)) != 0) return 0;
    const std::string name = upcase(given);
    if (!confined(name)) return 0;
    return exists(with_slash(usrdat) + "inbox/" + name) ? 1 : 0;
  }

  if (lpenv(LPENV_GETENV, "USRDAT", usrdat, static_cast<const char *>(nullptr)) != 0) return ZYNUTL_E_USRDAT;
  const std::string base = with_slash(usrdat);
  if (zynutl_ensure_dir((base + "inbox").c_str()) != 0) return ZYNUTL_E_INBOX;
  if (zynutl_ensure_dir((base + "outbox").c_str()) != 0) return ZYNUTL_E_OUTBOX;

  const size_t semi = given.rfind(';');
  if (semi == std::string::npos || semi + 1 >= given.size()) return 0;
  const std::string name = upcase(given.substr(semi + 1));
  const std::string inbox = base + "inbox/" + name;
  const std::string outbox = base + "outbox/" + name;

  if (mode == ZYNUTL_DIRS_CREATE) {
    if (!confined(name)) return ZYNUTL_E_USER_INBOX;
    if (kox_mkdir(inbox.c_str(), 0700) != 0) return ZYNUTL_E_USER_INBOX;
    if (kox_mkdir(outbox.c_str(), 0700) != 0) return ZYNUTL_E_USER_OUTBOX;
    return 0;
  }
  if (!confined(name)) return ZYNUTL_E_REN_INBOX;
  int rc = remove_user_dir(inbox, ZYNUTL_E_REN_INBOX);
  if (rc != 0) return rc;
  rc = remove_user_dir(outbox, ZYNUTL_E_REN_OUTBOX);
  return rc;
}

int zynutl_user_deleted(const char *uid) { return uid != nullptr && uid[0] != '\0' ? 0 : ZYNUTL_E_NO_USER; }

int zynutl_user_created(const char * /*uid*/, const char * /*priv*/) { return 0; }

int zynutl_user_changed(const char *uid, const char * /*priv*/) {
  return uid != nullptr && uid[0] != '\0' ? 0 : ZYNUTL_E_NO_USER;
}

int zynutl_lc_save(const char *directory) {
  if (directory == nullptr) return ZYNUTL_E_NO_DIR;
  const std::string path = lc_file(directory);
  FILE *fp = kox_fopen(path.c_str(), "wb");
  if (fp == nullptr) return ZYNUTL_E_FILE;
  int32_t cn = 0;
  int rc = zyn::sql::exec({" DECLARE lastcommand CURSOR FOR SELECT cn", " FROM lc "}, zyn::sql::in(), zyn::sql::out(cn));
  (void)zyn::sql::exec(" CLOSE lastcommand");  // the read's result decides
  bool written = false;
  if (rc == 0) written = kox_fprintf(fp, "%d", static_cast<int>(cn)) > 0;
  const int crc = kox_fclose(fp);
  if (rc == 0 && (!written || crc != 0)) rc = ZYNUTL_E_FILE;
  if (rc != 0) {
    LPDIAG(kWord, "u", 1, "zynutl_lc_save: the command number cannot be saved in %s (%d)", path.c_str(), rc);
    (void)kox_unlink(path.c_str());  // no file rather than one without the number
    return rc;
  }
  return 0;
}

int zynutl_lc_restore(const char *directory) {
  if (directory == nullptr) return ZYNUTL_E_NO_DIR;
  const std::string path = lc_file(directory);
  FILE *fp = kox_fopen(path.c_str(), "rb");
  if (fp == nullptr) return ZYNUTL_E_FILE;
  int number = -1;
  const int n = kox_fscanf(fp, "%d", &number);
  (void)kox_fclose(fp);  // read-only
  if (n != 1 || number < 0) return ZYNUTL_E_FILE;

  int32_t cn = number;
  int32_t old = 0;
  int orc = 0;
  int rc = 0;
  {
    zyn::sql::TxGuard tx;  // a failed opening shows in the statements
    orc = zyn::sql::exec("DECLARE oldlc CURSOR FOR SELECT CN FROM LC", zyn::sql::in(), zyn::sql::out(old));
    (void)zyn::sql::exec("CLOSE oldlc");  // only the first row is read
    rc = zyn::sql::exec("DELETE FROM LC");
    if (rc == RPDSQL_NO_ROW || rc == DBI_W_END_FETCH) rc = 0;  // an empty LC
    if (rc == 0) rc = zyn::sql::exec({"INSERT INTO LC(CN)", "VALUES(?)"}, zyn::sql::in(cn));
    if (rc == 0) return tx.commit();
    LPDIAG(kWord, "u", 1, "zynutl_lc_restore: LC cannot be set to %d (%d)", number, rc);
  }  // rolled back
  if (orc == 0 && count_lc() == 0) (void)zyn::sql::exec({"INSERT INTO LC(CN)", "VALUES(?)"}, zyn::sql::in(old));  // LC keeps its number
  return rc;
}

int rpxpriv(const char *priv) {
  char *name = nullptr;
  (void)lp_nt_user(&name);
  if (name == nullptr || std::strcmp(name, "NT-USER") == 0) {
    LPDIAG(kWord, "p", 1, "rpxpriv: the current user cannot be determined");
    return 0;
  }
  if (priv == nullptr) return 0;
  char letter = 0;
  BTelem bt{};
  const int rc = getBTelemByUid(name, &bt);
  if (rc == 0) {
    letter = bt.PRIVUSR[0];
  } else if (is_no_row(rc) && rpxuex_accept_unknown_user(name) == 0) {
    letter = 'U';
  } else {
    LPDIAG(kWord, "p", 1, "rpxpriv: user row of %s cannot be read (%d)", name, rc);
    return 0;
  }
  switch (priv[0]) {
    case 'A':
      return letter == 'A' ? 1 : 0;
    case 'O':
      return letter == 'A' || letter == 'O' ? 1 : 0;
    case 'U':
      return letter == 'A' || letter == 'O' || letter == 'U' ? 1 : 0;
    default:
      return 0;
  }
}

}  // extern "C"
