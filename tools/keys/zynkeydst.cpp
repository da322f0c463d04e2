// zynkeydst: sends a public key file to partner stations: one ordinary send
// entry (text format, no maximum record length) per station, in the order
// the stations are given.
//
//   zynkeydst -f <public key file> (-s <station> | -l <list file>)...
//
// A list file holds one station a line; its first invalid line (an empty
// one too) refuses the whole command line.  A private key file, or a file
// that is no key file, is refused.  Privilege A.  Exit codes: 0 every send
// entry created (also after -?), 1 a wrong command line, 89 not
// privileged, 57 no installation, 99 a refused key file or a send entry
// that could not be created (the others are created still).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/lpdsn.h"
#include "core/cmd/zyncal.h"
#include "core/db/progcheck.h"
#include "core/tables/userutil.h"
#include "security/zyncs/zkeyfile.h"
#include "security/zyncs/zyncs.h"
#include "tools/frame/toolframe.h"
#include "tools/keys/keyframe.h"
#include "util/kox_fileio.h"

namespace {

constexpr char kGroup[] = "KDST";
constexpr size_t kLineMax = 255;

constexpr char kHelp[] =
    "usage: zynkeydst -f <public key file> (-s <station> | -l <list file>)...\n"
    "  Sends a public key file to stations: one send entry per station.\n"
    "  -f <file>     the public key file (required)\n"
    "  -s <station>  one station (may be repeated)\n"
    "  -l <file>     the stations of a list file, one a line (may be repeated)\n"
    "  -?            the usage text\n"
    "  Needs privilege A.  Exit codes: 0 all sent, 1 wrong command line,\n"
    "  89 not privileged, 99 error or a send entry not created.\n";

struct Args {
  std::string file;
  std::vector<std::string> sids;
};

using zyn::tool::keys::Parse;

// A station text upper-cased; false (with INVALID_SID) when it is no
// station id.
bool add_sid(std::string sid, Args *a) {
  zyn::tool::keys::upper(&sid);
  if (zynutl_check_sid(sid.c_str()) == 0) {
    calutil_msg_stderr(kGroup, "INVALID_SID", 1, sid.c_str(), 0);
    return false;
  }
  a->sids.push_back(sid);
  return true;
}

bool add_list(const std::string &file, Args *a) {
  if (lpdsn(DSN_EXIST, file.c_str()) != 0) {
    calutil_msg_stderr(kGroup, "SID_LISTFILE_NO_EXIST", 1, file.c_str(), 0);
    return false;
  }
  FILE *fp = kox_fopen(file.c_str(), "r");
  if (fp == nullptr) {
    calutil_msg_stderr(kGroup, "SID_LISTFILE_OPEN_FAILED", 1, static_cast<int32_t>(errno), 0);
    return false;
  }
  bool ok = true;
  char line[kLineMax + 1];
  while (ok && kox_fgets(line, sizeof line, fp) != nullptr) {
    line[std::strcspn(line, "\r\n")] = '\0';
    ok = add_sid(line, a);
  }
  if (ok && std::ferror(fp) != 0) {
    calutil_msg_stderr(kGroup, "READ_LIST_FAILED", 2, file.c_str(), static_cast<int32_t>(errno), 0);
    ok = false;
  }
  (void)kox_fclose(fp);  // read only
  return ok;
}

Parse parse(int argc, char **argv, Args *a) {
  std::vector<zyn::tool::keys::Opt> opts;
  std::vector<std::string> rest;
  zyn::tool::keys::read_options(argc, argv, "?f:s:l:", &opts, &rest);
  bool info = false;
  for (const auto &o : opts) {
    switch (o.letter) {
      case 'f':
        if (lpdsn(DSN_EXIST, o.value.c_str()) != 0) {
          calutil_msg_stderr(kGroup, "KEYFILE_NO_EXIST", 1, o.value.c_str(), 0);
          return Parse::kWrong;
        }
        a->file = o.value;
        break;
      case 's':
        if (!add_sid(o.value, a)) return Parse::kWrong;
        break;
      case 'l':
        if (!add_list(o.value, a)) return Parse::kWrong;
        break;
      case '?':
        info = true;
        break;
      default:
        return Parse::kWrong;
    }
  }
  if (info) return Parse::kInfo;
  return !a->file.empty() && !a->sids.empty() ? Parse::kOk : Parse::kWrong;
}

int work(const Args &a) {
  CsKeyInfo info{};
  const CsError err = readKeyFileInfo(a.file.c_str(), &info);
  if (err.errClass != 0) {
    calutil_msg_stderr(kGroup, "NO_KEYFILE", 2, a.file.c_str(), createErrorMessage(err), 0);
    return zyn::tool::kFailed;
  }
  if (info.publicFlag == 0) {
    calutil_msg_stderr(kGroup, "PRIVATE_KEYFILE", 1, a.file.c_str(), 0);
    return zyn::tool::kFailed;
  }
  int code = zyn::tool::kDone;
  for (const std::string &sid : a.sids) {
    std::string dsn = a.file, format = "T", station = sid;
    char reply[512] = "";
    ZynCalSendEntryParms p{};
    p.dsn = dsn.data();
    p.format = format.data();
    p.lMaxRecl = -1;
    p.sid = station.data();
    p.s_msg = reply;
    const int cn = zynCreateSendEntryCmdS(&p);
    if (cn >= 0) {
      calutil_msg_stderr(kGroup, "CREATE_SND_SUCC", 3, sid.c_str(), a.file.c_str(), static_cast<int32_t>(cn), 0);
    } else {
      calutil_msg_stderr(kGroup, "CREATE_SND_FAILED", 3, sid.c_str(), a.file.c_str(), reply, 0);
      code = zyn::tool::kFailed;
    }
  }
  return code;
}

int run(int argc, char **argv) {
  return zyn::tool::keys::run_parsed<Args>("zynkeydst", kGroup, "ZYNKEYDST_USAGE", argc, argv, parse, work);
}

}  // namespace

int main(int argc, char **argv) {
  if (zyn_usage_requested(argc, argv, kHelp) != 0) return 0;
  return zyn::tool::exit_status(run(argc, argv));
}
