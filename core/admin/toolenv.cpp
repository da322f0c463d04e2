// The environment file of the database exports.
//
// Every database export takes an optional environment file name.  A name is
// checked (printable, at most 254 characters, the file exists) and may be
// made the process's environment file, so that the SQL entry point, which
// opens the database of the process's environment, works on the database
// that the caller named.  The parameter service fixes the name once per
// process; a second name that differs is refused rather than silently
// ignored, since the export would then read one database's keys and write
// another database's tables.
//
// Uses: the parameter service (rpdprm ZYNENV), lpdsn (existence),
// ReadParamFile, the database tools' messages.
#include "core/admin/toolenv.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/admin/admutil.h"
#include "core/base/calrec.h"
#include "core/base/dbmsg.h"
#include "core/base/lpdsn.h"
#include "core/base/paramfile.h"
#include "core/base/rpdprm.h"

namespace zyn::adm {

namespace {

std::string resolved(const std::string &path) {
  char buf[PATH_MAX];
  return ::realpath(path.c_str(), buf) != nullptr ? std::string(buf) : path;
}

// rpdprm "get" ZYNENV: 0 and the name, or its code after the message.
int process_envfile(std::string *path) {
  char value[RPDPRM_ZYNENV_MAX + 1] = "";
  const int rc = rpdprm("get", "ZYNENV", value);
  if (rc != 0) {
    tool_failed("rpdprm", rc);
    return rc;
  }
  *path = value;
  return 0;
}

}  // namespace

int tool_env_key(const std::string &path, const char *key, std::string *value) {
  char out[PARAMFILE_LINE_MAX + 1] = "";
  const int rc = ReadParamFile(path.c_str(), key, out);
  if (rc == 0) *value = out;
  return rc;
}

int tool_envfile(const char *name, ToolEnvRules rules, std::string *path) {
  const bool given = name != nullptr && (*name != '\0' || rules.empty_is_error);
  if (given) {
    if (*name == '\0' || !valid_file_arg(name)) return ZYNCAL_PARAMETER_CHECK;
    if (lpdsn(DSN_EXIST, name) != 0) {
      (void)dbmsg_output("IDB", "NO_ENV_DATASET", 1, name, 0);  // the run ends with 28
      return ZYNCAL_ENVIRONMENT_NOT_EXIST;
    }
    *path = name;
    if (rules.make_process) {
      char copy[RPDPRM_ZYNENV_MAX + 1];
      std::strncpy(copy, name, sizeof copy - 1);
      copy[sizeof copy - 1] = '\0';
      int rc = rpdprm("set", "ZYNENV", copy);
      if (rc == RPDPRM_FIXED) {
        std::string fixed;
        char value[RPDPRM_ZYNENV_MAX + 1] = "";
        if (rpdprm("get", "ZYNENV", value) == 0) fixed = value;
        if (!fixed.empty() && resolved(fixed) == resolved(name)) rc = 0;
      }
      if (rc != 0) {
        tool_failed("rpdprm", rc);
        return rc;
      }
    }
  } else {
    const int rc = process_envfile(path);
    if (rc != 0) return rc;
  }
  if (lpdsn(DSN_EXIST, path->c_str()) != 0) {
    (void)dbmsg_output("DBWD", "NO_ENV_DATASET", 1, path->c_str(), 0);  // the run ends with 28
    return ZYNCAL_ENVIRONMENT_NOT_EXIST;
  }
  std::string language;
  if (tool_env_key(*path, "LANGUAGE", &language) == 0 && !language.empty())
    (void)dbmsg_set_language(language.c_str());  // only a non-empty text is taken
  return 0;
}

}  // namespace zyn::adm
