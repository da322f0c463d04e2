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

}  // namespace zyn::tool::keys

#endif
