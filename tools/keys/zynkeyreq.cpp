// zynkeyreq: writes a PKCS #10 certificate request (Base64, signed with the
// private key) for one of the local station's keys, so that a
// certification authority can issue a certificate for it.
//
//   zynkeyreq -c <common name> -o <organisation> [-d <readable copy>] <request file>
//
// With more than one public key of the local station the keys are listed
// and one is chosen by its number on standard input; an invalid answer asks
// again.  Privilege A.  Exit codes: 0 written (also after the usage), 1 the
// end of input at the question, 66 the local station has no public key, 89
// not privileged, 57 no installation, 99 a missing message, else the code
// of the failing step (255 with "exit code N" for the larger ones).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/rpdprm.h"
#include "core/cmd/zyncal.h"
#include "core/db/progcheck.h"
#include "security/kocomsec/kcspkcs10.h"
#include "tools/frame/toolframe.h"
#include "tools/keys/keyframe.h"

namespace {

constexpr char kGroup[] = "KREQ";
constexpr int kNoKey = 66;
constexpr size_t kMaxRequestName = 259;

constexpr char kHelp[] =
    "usage: zynkeyreq -c <common name> -o <organisation> [-d <file>] <request file>\n"
    "  Writes a PKCS #10 certificate request for a public key of the local\n"
    "  station (chosen by number when there are several).\n"
    "  -c <name>  common name of the subject (required)\n"
    "  -o <name>  organisation of the subject (required)\n"
    "  -d <file>  also write the request's data readable to file\n"
    "  -?         the usage text\n"
    "  Needs privilege A.  Exit codes: 0 written, 1 no answer, 66 no key of the\n"
    "  local station, 89 not privileged, 99 error, else the failing step's code.\n";

struct Args {
  std::string cn, org, dump, request;
  bool dump_given = false;
};

bool parse(int argc, char **argv, Args *a) {
  std::vector<zyn::tool::keys::Opt> opts;
  std::vector<std::string> rest;
  zyn::tool::keys::read_options(argc, argv, "?c:o:d:", &opts, &rest);
  bool has_cn = false, has_org = false;
  for (const auto &o : opts) {
    switch (o.letter) {
      case 'c':
        a->cn = o.value;
        has_cn = true;
        break;
      case 'o':
        a->org = o.value;
        has_org = true;
        break;
      case 'd':
        a->dump = o.value;
        a->dump_given = true;
        break;
      default:
        return false;
    }
  }
  if (!has_cn || !has_org || rest.size() != 1) return false;
  a->request = rest[0].substr(0, kMaxRequestName);
  return true;
}

// Copies text into a field of the request record, cut to leave its NUL.
template <size_t N>
void fill(char (&field)[N], const std::string &text) {
  std::snprintf(field, N, "%s", text.c_str());
}

// The number of the chosen key (1 to count) read from standard input; an
// answer that is no number in that range asks again.  0 at the end of
// input.
int choose(int count) {
  for (;;) {
    calutil_msg_stderr(kGroup, "CHOICE_KEY", 1, static_cast<int32_t>(count), 0);
    std::string line;
    if (!zyn::tool::read_answer(&line, 64)) return 0;
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(line.c_str(), &end, 10);
    while (end != nullptr && (*end == ' ' || *end == '\t' || *end == '\r')) ++end;
    if (!line.empty() && errno == 0 && end != nullptr && *end == '\0' && v >= 1 && v <= count)
      return static_cast<int>(v);
    calutil_msg_stderr(kGroup, "INVALID_CHOICE", 1, static_cast<int32_t>(count), 0);
  }
}

int work(const Args &a) {
  char lid[32] = "";
  if (const int rc = rpdprm("get", "LID", lid); rc != 0) {
    calutil_msg_stderr(kGroup, "GET_LID_FAILED", 1, static_cast<int32_t>(rc), 0);
    return rc;
  }
  ZynCalKeyListHead *head = nullptr;
  if (const int rc = zyn::tool::keys::key_list(kGroup, &head); rc != 0) return rc;
  std::vector<KeyEntry> keys;
  for (const ZynCalKeyListElem *e = head->first; e != nullptr; e = e->next)
    if (std::strcmp(e->entry.szSid, lid) == 0 && e->entry.fPublic != 0) keys.push_back(e->entry);
  if (keys.empty()) {
    calutil_msg_stderr(kGroup, "NO_KEY", 1, lid, 0);
    return kNoKey;
  }
  size_t chosen = 0;
  if (keys.size() > 1) {
    for (size_t i = 0; i < keys.size(); ++i) {
      const KeyEntry &k = keys[i];
      std::printf("%d : SID=%s DATEBEGIN=%s DATEEND=%s FILE=%s KEYID=%d\n", static_cast<int>(i + 1), k.szSid,
                  k.szDtBegin, k.szDtEnd, k.szKeyFile, static_cast<int>(k.iKeyId));
    }
    (void)std::fflush(stdout);
    const int n = choose(static_cast<int>(keys.size()));
    if (n == 0) return zyn::tool::kUsage;
    chosen = static_cast<size_t>(n - 1);
  }
  const int32_t id = keys[chosen].iKeyId;
  KeyEntry pub{}, priv{};
  if (const int rc = GetKeyEntryByKeyId(id, 1, &pub); rc != 0) {
    calutil_msg_stderr(kGroup, "GET_PUBKEY_FAILED", 1, static_cast<int32_t>(rc), 0);
    return rc;
  }
  if (const int rc = GetKeyEntryByKeyId(id, 0, &priv); rc != 0) {
    calutil_msg_stderr(kGroup, "GET_PRIKEY_FAILED", 1, static_cast<int32_t>(rc), 0);
    return rc;
  }
  KocsPkcs10Params p{};
  fill(p.commonName, a.cn);
  fill(p.organisation, a.org);
  fill(p.requestFile, a.request);
  fill(p.publicKeyFile, pub.szKeyFile);
  fill(p.privateKeyFile, priv.szKeyFile);
  if (const int rc = kocsCreatePKCS10RequestFile(&p, nullptr); rc != 0) {
    calutil_msg_stderr(kGroup, "CREATE_PK10_REQUEST_FAILED", 1, static_cast<int32_t>(rc), 0);
    return rc;
  }
  calutil_msg_stderr(kGroup, "CREATE_REQUEST", 3, priv.szSid, static_cast<int32_t>(id), priv.szDtBegin, 0);
  if (a.dump_given) return kocsSavePKCS10DataReadable(a.dump.c_str(), &p);
  return 0;
}

int run(int argc, char **argv) {
  if (const int rc = zyn::tool::keys::start("zynkeyreq", argc); rc != 0) return rc;
  Args a;
  int code = zyn::tool::kDone;
  if (!parse(argc, argv, &a)) {
    std::fputs("ZYNKEYREQ_USAGE \n", stdout);
    (void)std::fflush(stdout);
    zyn::tool::keys::usage(kGroup, "ZYNKEYREQ_USAGE");
  } else {
    code = work(a);
  }
  zyn::tool::close_db();
  return code;
}

}  // namespace

int main(int argc, char **argv) {
  if (zyn_usage_requested(argc, argv, kHelp) != 0) return 0;
  return zyn::tool::exit_status(run(argc, argv));
}
