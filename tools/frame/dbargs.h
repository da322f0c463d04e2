// The command line and the first checks that the database tools (zynidb,
// zynddb, zynwdb, zyndru) share: options in the own-loop style up to the
// first argument that is none, the values in the same argument, -E applied
// after all options, -L the message language, and the environment file that
// must exist.  Messages of the tool's group (IDB or DBWD); process-wide.
#ifndef ZYN_TOOLS_FRAME_DBARGS_H
#define ZYN_TOOLS_FRAME_DBARGS_H

#include <string>
#include <vector>

namespace zyn::tool {

struct DbArgs {
  std::string envfile;                  // -E
  std::string language;                 // -L (one letter)
  std::string input;                    // -I
  std::string output;                   // -O
  bool empty_stations = false;          // -C
  std::vector<std::string> positional;  // the arguments behind the options
};

// Reads the options: value_letters take a value (E, I, L, O as the tool
// has them), flag_letters none (C).  An unknown letter prints the syntax
// message of group; a value letter without value MISSING_VALUE (the letter)
// and the syntax message; both give kFailed.  Then the language is set and
// the -E file made the environment file (its failure: FUNCTION_FAILED
// ("rpdprm", code), kFailed).  0 otherwise.
int parse_db_args(int argc, char **argv, const char *group, const char *syntax, const char *value_letters,
                  const char *flag_letters, DbArgs *out);

// The environment file of the process, which must exist: 0 with *file;
// FUNCTION_FAILED ("rpdprm", code) or NO_ENV_DATASET (the file) of group,
// then kFailed.
int existing_envfile(const char *group, std::string *file);

// The value of environment key into *value: 0; else the line
// "S: CHECK lpenv(GETENV, ...) failed" on standard output and kFailed.
int env_value(const char *key, std::string *value);

// The name of a dump file: given (an existing file of that name is removed
// first, so that the dump replaces it), or the first free name derived from
// the data-set name dsn_key (the data-set name itself when none can be
// derived).  0, or kFailed after env_value's line.
int dump_name(const std::string &given, const char *dsn_key, std::string *name);

// The version banner, "%s\n" on standard output.
void print_banner();

}  // namespace zyn::tool

#endif
