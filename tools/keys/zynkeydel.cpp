// zynkeydel: deletes one key of the key list (its SV row and its key file
// in the key directory), or lists the keys as a shell script whose command
// lines, once their "# " is removed, delete them.
//
//   zynkeydel -d <key id> -u|-r     delete the public (-u) or private (-r) key
//   zynkeydel -l                    list as a deletion script
//   zynkeydel -?                    the usage text
//
// Privilege A.  Exit codes: 0 deleted, listed, or the usage shown; 89 not
// privileged; 57 no installation; 99 a missing message; else the key
// list's code (255 with "exit code N" for the larger ones).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/cmd/zyncal.h"
#include "core/db/progcheck.h"
#include "tools/frame/toolframe.h"
#include "tools/keys/keyframe.h"

namespace {

constexpr char kGroup[] = "KDEL";

constexpr char kHelp[] =
    "usage: zynkeydel -d <key id> -u|-r | -l | -?\n"
    "  Deletes a key of the key list with its key file, or lists the keys.\n"
    "  -d <key id>  the key to delete (decimal)\n"
    "  -u           its public key\n"
    "  -r           its private key\n"
    "  -l           list the keys as a shell script: remove the \"# \" in front\n"
    "               of a command line to delete that key\n"
    "  -?           the usage text\n"
    "  Needs privilege A.  Exit codes: 0 done, 89 not privileged, 99 error,\n"
    "  else the key list's code.\n";

struct Args {
  bool list = false;
  bool has_id = false;
  int32_t id = 0;
  int type = -1;  // 1 public, 0 private, -1 not given
};

// A text of a comment line: line ends and other control characters are
// shown as '?', so that no value ends the comment.
std::string comment_value(const char *text) {
  std::string s(text);
  for (char &c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return s;
}

int list() {
  ZynCalKeyListHead *head = nullptr;
  if (const int rc = zyn::tool::keys::key_list(kGroup, &head); rc != 0) return rc;
  for (const ZynCalKeyListElem *e = head->first; e != nullptr; e = e->next) {
    const KeyEntry &k = e->entry;
    std::printf("%s SID=%s DATEBEGIN=%s DATEEND=%s FILE=%s KEYID=%d PUBLICKEY=%s %s\n", "#",
                comment_value(k.szSid).c_str(), comment_value(k.szDtBegin).c_str(), comment_value(k.szDtEnd).c_str(),
                comment_value(k.szKeyFile).c_str(), static_cast<int>(k.iKeyId), k.fPublic != 0 ? "Yes" : "No", "");
    std::printf("%s zynkeydel -d %d -%s %s\n\n", "#", static_cast<int>(k.iKeyId), k.fPublic != 0 ? "u" : "r", "");
  }
  return 0;
}

// Reads the command line: false when the usage is to be shown.
bool parse(int argc, char **argv, Args *a) {
  std::vector<zyn::tool::keys::Opt> opts;
  std::vector<std::string> rest;
  zyn::tool::keys::read_options(argc, argv, "?lurd:", &opts, &rest);
  if (argc < 2) return false;
  for (const auto &o : opts) {
    switch (o.letter) {
      case 'l':
        a->list = true;
        break;
      case 'u':
      case 'r':
        if (a->type != -1) {
          calutil_msg_stderr(kGroup, "ONE_KEYTYPE", 0, 0);
          return false;
        }
        a->type = o.letter == 'u' ? 1 : 0;
        break;
      case 'd': {
        char *end = nullptr;
        const long v = std::strtol(o.value.c_str(), &end, 10);
        if (o.value.empty() || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
        a->id = static_cast<int32_t>(v);
        a->has_id = true;
        break;
      }
      default:
        return false;
    }
  }
  if (a->has_id && a->type == -1) {
    calutil_msg_stderr(kGroup, "ONE_KEYTYPE", 0, 0);
    return false;
  }
  return true;
}

int run(int argc, char **argv) {
  if (const int rc = zyn::tool::keys::start("zynkeydel", argc); rc != 0) return rc;
  Args a;
  int code = zyn::tool::kDone;
  if (!parse(argc, argv, &a)) {
    zyn::tool::keys::usage(kGroup, "ZYNKEYDEL_USAGE");
  } else if (a.list) {
    code = list();
  } else if (a.has_id) {
    const int rc = DeleteKeyEntryByKeyId(a.id, static_cast<int16_t>(a.type));
    if (rc != 0) {
      calutil_msg_stderr(kGroup, "DELKEYENTRY_FAILED", 2, zyn::tool::keys::key_text(rc), static_cast<int32_t>(rc), 0);
      code = rc;
    } else {
      calutil_msg_stderr(kGroup, "DELKEYENTRY_SUCC", 0, 0);
    }
  }
  zyn::tool::close_db();
  return code;
}

}  // namespace

int main(int argc, char **argv) {
  if (zyn_usage_requested(argc, argv, kHelp) != 0) return 0;
  return zyn::tool::exit_status(run(argc, argv));
}
