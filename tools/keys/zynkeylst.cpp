// zynkeylst: lists the key list (table SV), one line per key in key-id
// order on standard output.
//
//   zynkeylst [-?]
//
// Privilege A.  Exit codes: 0 (also after the usage and for an empty
// list), 89 not privileged, 57 no installation, 99 a missing message, else
// the key list's code (255 with "exit code N" for the larger ones).
#include <cstdio>
#include <string>
#include <vector>

#include "core/cmd/zyncal.h"
#include "core/db/progcheck.h"
#include "tools/frame/toolframe.h"
#include "tools/keys/keyframe.h"

namespace {

constexpr char kHelp[] =
    "usage: zynkeylst [-?]\n"
    "  Lists the keys of the key list in key-id order, one line each:\n"
    "  SID, begin and end of validity, key file, key id, public or private.\n"
    "  -?  the usage text\n"
    "  Needs privilege A.  Exit codes: 0 listed, 89 not privileged, 99 error,\n"
    "  else the key list's code.\n";

int run(int argc, char **argv) {
  std::vector<zyn::tool::keys::Opt> opts;
  std::vector<std::string> rest;
  zyn::tool::keys::read_options(argc, argv, "?", &opts, &rest);
  if (const int rc = zyn::tool::keys::start("zynkeylst", argc); rc != 0) return rc;
  if (!opts.empty()) {  // "?" or any other option
    zyn::tool::keys::usage("KLST", "ZYNKEYLST_USAGE");
    zyn::tool::close_db();
    return zyn::tool::kDone;
  }
  ZynCalKeyListHead *head = nullptr;
  if (const int rc = zyn::tool::keys::key_list("KLST", &head); rc != 0) {
    zyn::tool::close_db();
    return rc;
  }
  for (const ZynCalKeyListElem *e = head->first; e != nullptr; e = e->next) {
    const KeyEntry &k = e->entry;
    std::printf("SID=%s BEGIN=%s END=%s FILE=%s KEYID=%d TYPE=%s \n", k.szSid, k.szDtBegin, k.szDtEnd, k.szKeyFile,
                static_cast<int>(k.iKeyId), k.fPublic != 0 ? "public" : "private");
  }
  zyn::tool::close_db();
  return zyn::tool::kDone;
}

}  // namespace

int main(int argc, char **argv) {
  if (zyn_usage_requested(argc, argv, kHelp) != 0) return 0;
  return zyn::tool::exit_status(run(argc, argv));
}
