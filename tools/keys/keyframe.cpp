// The key tools' frame.  The tools read their command line with getopt and
// an option string, open the database, test privilege A before they read
// the key list, and print their messages on standard error; a message that
// cannot be had ends the tool with 99 (calutil_msg_stderr).
#include "tools/keys/keyframe.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>

#include "core/base/cmdvalue.h"
#include "core/base/lpdiag.h"
#include "core/cmd/zyncal.h"
#include "core/corestart.h"
#include "core/db/progcheck.h"
#include "tools/frame/toolframe.h"

namespace zyn::tool::keys {

void read_options(int argc, char **argv, const char *optstring, std::vector<Opt> *opts,
                  std::vector<std::string> *rest) {
  opterr = 0;  // the tools show their usage instead of getopt's message
  optind = 1;
  int c = 0;
  while ((c = ::getopt(argc, argv, optstring)) != -1) {
    Opt o;
    // '?' only for a "-?" given; an unknown option or a missing value is 0.
    o.letter = c == '?' && optopt == '?' ? '?' : (c == '?' || c == ':' ? '\0' : static_cast<char>(c));
    if (optarg != nullptr && c != '?' && c != ':') o.value = optarg;
    opts->push_back(o);
  }
  for (int i = optind; i < argc; ++i) rest->emplace_back(argv[i]);
}

int start(const char *tool, int argc) {
  (void)zyn_core_start();  // always 0
  (void)set_context();     // without the context the trace lines lack their letters only
  LPDIAG("ZYNTOOL", "t", 1, "%s started with %d arguments", tool, argc);
  if (zyn_installation_check(tool) != 0) return kNoDatabase;
  if (open_db() != 0) return kNoDatabase;
  return check_privilege("A", "UTILS", "NO_PRIVILEG");
}

void usage(const char *group, const char *name) {
  std::fprintf(stderr, "\n%s\n", rpx_version_text());
  calutil_msg_stderr(group, name, 0, 0);
}

int key_list(const char *group, ZynCalKeyListHead **head) {
  const int rc = zynGetKeyListHead(head);
  if (rc != 0) calutil_msg_stderr(group, "LISTHEAD_FAILED", 2, key_text(rc), static_cast<int32_t>(rc), 0);
  return rc;
}

const char *key_text(int code) { return zynKeyGetErrString(code); }

void upper(std::string *text) {
  for (char &c : *text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

}  // namespace zyn::tool::keys
