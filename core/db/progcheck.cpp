// The checks a program makes before its work starts.
//
// A request for the usage text is recognised before anything else, so that
// "-h" and "--help" never open a database, read a setting or make a file.
// The installation check reads the environment file the process would use
// (ZYNENV, an /E option, or "zynenv.dat" of the working directory) and the
// database it names, and says in one line what is missing, naming ZYNENV:
// without it a program would open an empty default database and fail later
// with a code that says nothing about the cause.
#include "core/db/progcheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/base/lpenv.h"
#include "core/base/rpdprm.h"

namespace {

// The database's catalogue file, present in every database directory.
constexpr const char* kCatalogueFile = "/SYSCATLG.DB";
constexpr const char* kDefaultEnvFile = "zynenv.dat";

bool zynenv_unset() {
  const char* v = std::getenv("ZYNENV");
  return v == nullptr || *v == '\0';
}

int refuse(const char* program, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program != nullptr ? program : "", what.c_str());
  return ZYN_EXIT_NO_INSTALLATION;
}

}  // namespace

extern "C" {

int zyn_help_requested(int argc, char* const* argv) {
  for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "-help") == 0 || std::strcmp(a, "--help") == 0) return 1;
  }
  return 0;
}

int zyn_usage_requested(int argc, char* const* argv, const char* usage) {
  if (zyn_help_requested(argc, argv) == 0) return 0;
  std::fputs(usage != nullptr ? usage : "", stdout);
  std::fflush(stdout);
  return 1;
}

int zyn_installation_check(const char* program) {
  char name[RPDPRM_ZYNENV_MAX + 1] = "";
  if (rpdprm("get", "ZYNENV", name) != 0 || name[0] == '\0')
    return refuse(program, "the environment file cannot be determined: set ZYNENV to an installation's zynenv.dat");
  const std::string file = name;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    const char* base = std::strrchr(name, '/');
    if (zynenv_unset() && base != nullptr && std::strcmp(base + 1, kDefaultEnvFile) == 0)
      return refuse(program, std::string("ZYNENV is not set and there is no ") + kDefaultEnvFile +
                                 " in the working directory: set ZYNENV to the environment file of an installation");
    return refuse(program, "ZYNENV names " + file + ", which does not exist: set ZYNENV to the environment file "
                                                    "of an installation");
  }
  if (S_ISDIR(st.st_mode))
    return refuse(program, "ZYNENV names " + file + ", which is a directory: ZYNENV names the environment file "
                                                    "(zynenv.dat) of an installation");
  if (::access(file.c_str(), R_OK) != 0)
    return refuse(program, "ZYNENV names " + file + ", which this user cannot read");
  char db[LPENV_VALUE_SIZE] = "", owner[LPENV_VALUE_SIZE] = "", password[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, "DBNAME", db, owner, password) != 0 || db[0] == '\0')
    return refuse(program, "ZYNENV names " + file + ", which names no database (DBNAME): no installation there");
  std::memset(password, 0, sizeof password);
  struct stat dbst {};
  const std::string catalogue = std::string(db) + kCatalogueFile;
  if (::stat(catalogue.c_str(), &dbst) != 0)
    return refuse(program, "ZYNENV names " + file + ", whose database " + db + " does not exist");
  return 0;
}

}  // extern "C"
