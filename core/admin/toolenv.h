// The environment file of a database export (creation, deletion, dump and
// load): the name a caller gives, checked, or the process's own, and the
// message language it names.  Process-wide (the parameter service's fixed
// environment file): one thread at a time.
#ifndef ZYN_CORE_ADMIN_TOOLENV_H
#define ZYN_CORE_ADMIN_TOOLENV_H

#include <string>

namespace zyn::adm {

// How a given name is used.
struct ToolEnvRules {
  bool empty_is_error;  // an empty name is refused (-5) instead of meaning "none"
  bool make_process;    // a given name becomes the process's environment file
};

// Settles the environment file: a given name must be printable, at most 254
// characters (else -5) and exist (else IDB/NO_ENV_DATASET and 28); with
// make_process it becomes the process's environment file (when the process
// has fixed another one already: DBWD/FUNCTION_FAILED "rpdprm" and 4).
// Without a name the process's own is taken (its failure: FUNCTION_FAILED
// "rpdprm" and the code).  The file finally used must exist (else
// DBWD/NO_ENV_DATASET and 28).  Its LANGUAGE key, when present, becomes the
// message language.  0 and *path, or the export's result; the end mark is
// left to the caller.
int tool_envfile(const char *name, ToolEnvRules rules, std::string *path);

// The value of key in the environment file path: 0, or ReadParamFile's code.
int tool_env_key(const std::string &path, const char *key, std::string *value);

}  // namespace zyn::adm

#endif
