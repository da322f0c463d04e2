// The frame of the key tools (zynkeylst, zynkeydel, zynkeyreq, zynkeyimp,
// zynkeydst): the command line read with an option string, the start with
// its trace line, the database open before the privilege test (privilege
// A), the usage text with the version banner on standard error, the key
// list's texts of a code.  Their catalogue messages go to standard error
// through calutil_msg_stderr, each tool with its own group.
#ifndef ZYN_TOOLS_KEYS_KEYFRAME_H
#define ZYN_TOOLS_KEYS_KEYFRAME_H

#include <string>
#include <vector>

#include "core/cmd/zyncal.h"
#include "tools/frame/toolframe.h"

namespace zyn::tool::keys {

// One option of the command line: the letter ('?' for "-?", 0 for an
// unknown option or a missing value) and its value ("" for an option
// without one).
struct Opt {
  char letter = '\0';
  std::string value;
};

// The options of argv in order (option string optstring, getopt's rules, no
// message of its own) and the arguments after them in *rest.
void read_options(int argc, char **argv, const char *optstring, std::vector<Opt> *opts, std::vector<std::string> *rest);

// Everything before a key tool's work: the core's start, the tool log
// context, the start trace line with the argument count, the installation
// test, the database open and privilege A (else UTILS/NO_PRIVILEG on
// standard output).  0 to go on, else the exit code (57 no installation, 89
// not privileged); the database is then closed.
int start(const char *tool, int argc);

// "\n<version banner>\n" and the usage message name of group on standard
// error.
void usage(const char *group, const char *name);

// The head of the key list into *head: 0, or the key list's code after
// LISTHEAD_FAILED (its text and the code) of group.
int key_list(const char *group, ZynCalKeyListHead **head);

// The key list's text of a KEY_* code.
const char *key_text(int code);

// Upper-cases text in place.
void upper(std::string *text);

// What a key tool's command line asks: its work, its usage (exit 0), or the
// usage after a wrong command line (exit 1).
enum class Parse { kOk, kInfo, kWrong };

// A key tool over one argument record: start (its code ends the tool), then
// parse; kOk runs work, kInfo and kWrong print the usage message
// usage_name of group; the database is closed.  The tool's exit code.
template <class Args>
int run_parsed(const char *tool, const char *group, const char *usage_name, int argc, char **argv,
               Parse (*parse)(int, char **, Args *), int (*work)(const Args &)) {
  if (const int rc = start(tool, argc); rc != 0) return rc;
  Args a;
  int code = zyn::tool::kDone;
  switch (parse(argc, argv, &a)) {
    case Parse::kOk:
      code = work(a);
      break;
    case Parse::kInfo:
      usage(group, usage_name);
      break;
    case Parse::kWrong:
      usage(group, usage_name);
      code = zyn::tool::kUsage;
      break;
  }
  zyn::tool::close_db();
  return code;
}

}  // namespace zyn::tool::keys

#endif
