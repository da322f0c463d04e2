// The database tools' command line and environment-file check.
//
// The options run from the first argument up to the first that is no
// option; the rest are positional (zynidb's station id).  A letter the tool
// does not know, or a value letter without its value, ends the tool with its
// syntax message, so that a mistyped option never becomes a file name.  -E
// is applied after all options, before anything reads the environment.  A
// dump file named by -O replaces the file of that name; without -O the
// data-set service finds a name that keeps every older dump.
#include "tools/frame/dbargs.h"

#include <errno.h>

#include <cstdio>
#include <cstring>

#include "core/base/cmdvalue.h"
#include "core/base/dbmsg.h"
#include "core/base/lpdsn.h"
#include "core/base/lpenv.h"
#include "util/kox_fileio.h"
#include "tools/frame/toolframe.h"

namespace zyn::tool {

int parse_db_args(int argc, char **argv, const char *group, const char *syntax, const char *value_letters,
                  const char *flag_letters, DbArgs *out) {
  int i = 1;
  for (; i < argc; ++i) {
    Option opt;
    if (!option_of(argv[i], false, &opt)) break;
    const char letter[2] = {opt.letter, '\0'};
    if (std::strchr(flag_letters, opt.letter) != nullptr) {
      if (opt.letter == 'C') out->empty_stations = true;
      continue;
    }
    if (std::strchr(value_letters, opt.letter) == nullptr) {
      tool_printMessage(group, syntax);
      return kFailed;
    }
    if (opt.value.empty()) {
      tool_printMessage(group, "MISSING_VALUE", letter);
      tool_printMessage(group, syntax);
      return kFailed;
    }
    switch (opt.letter) {
      case 'E':
        out->envfile = opt.value;
        break;
      case 'L':
        out->language = opt.value.substr(0, 1);
        break;
      case 'I':
        out->input = opt.value;
        break;
      default:
        out->output = opt.value;
        break;
    }
  }
  for (; i < argc; ++i) out->positional.emplace_back(argv[i]);
  if (!out->language.empty()) (void)dbmsg_set_language(out->language.c_str());  // one letter, never empty
  if (!out->envfile.empty()) {
    if (const int rc = set_envfile(out->envfile); rc != 0) {
      tool_printMessage(group, "FUNCTION_FAILED", "rpdprm", static_cast<int32_t>(rc));
      return kFailed;
    }
  }
  return 0;
}

int existing_envfile(const char *group, std::string *file) {
  if (const int rc = envfile(file); rc != 0) {
    tool_printMessage(group, "FUNCTION_FAILED", "rpdprm", static_cast<int32_t>(rc));
    return kFailed;
  }
  if (file->empty() || lpdsn(DSN_EXIST, file->c_str()) != 0) {
    // Without its environment file the tool may not find the catalogue
    // either: then the plain text says it.
    if (rpxpriv_msg_stdout(group, "NO_ENV_DATASET", 1, file->c_str(), 0) != 0)
      std::fprintf(stderr, "%s: the environment file %s does not exist: set ZYNENV or give -E<file>\n",
                   program_invocation_short_name, file->c_str());
    return kFailed;
  }
  return 0;
}

int env_value(const char *key, std::string *value) {
  char text[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, key, text) != 0) {
    std::printf("S: CHECK lpenv(GETENV, \"%s\", %s) failed\n", key, std::strcmp(key, "DB") == 0 ? "s_db" : "dsn_dmp");
    (void)std::fflush(stdout);
    return kFailed;
  }
  *value = text;
  return 0;
}

int dump_name(const std::string &given, const char *dsn_key, std::string *name) {
  if (!given.empty()) {
    if (kox_access(given.c_str(), 0) == 0) (void)kox_unlink(given.c_str());  // a failure shows at the open
    *name = given;
    return 0;
  }
  std::string dsn;
  if (env_value(dsn_key, &dsn) != 0) return kFailed;
  char *derived = nullptr;
  *name = lpdsn(DSN_NEW_NAME, dsn.c_str(), &derived) == 0 && derived != nullptr ? std::string(derived) : dsn;
  return 0;
}

void print_banner() {
  std::printf("%s\n", rpx_version_text());
  (void)std::fflush(stdout);
}

}  // namespace zyn::tool
