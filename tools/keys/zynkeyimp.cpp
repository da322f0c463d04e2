// zynkeyimp: imports a key of a station into the key list: a key file of
// the system's text format, or (-x) an X.509 certificate converted into
// one.  The key file is copied (mode 0600, never over an existing file)
// into the key directory and entered into table SV; a failed entry removes
// the copy again, so that the key directory holds no file without a row.
//
//   zynkeyimp -i <file> -s <station> [-x]
//
// A certificate is converted into a temporary file of the key directory
// (made exclusively), which is removed in every case; the copy is named
// after the certificate with ".rky" appended.  The input is never changed.
// Privilege A.  Exit codes: 0 imported (also after -?), 1 a wrong command
// line, 89 not privileged, 57 no installation, 99 any other failure.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/lpdsn.h"
#include "core/base/lpenv.h"
#include "core/base/recfile.h"
#include "core/cmd/zyncal.h"
#include "core/db/progcheck.h"
#include "security/kocomsec/kcserror.h"
#include "security/kocomsec/kcsx509.h"
#include "security/zyncs/zkeyfile.h"
#include "security/zyncs/zyncs.h"
#include "tools/frame/toolframe.h"
#include "tools/keys/keyframe.h"
#include "util/kox_dattim.h"
#include "util/kox_fileio.h"

namespace {

constexpr char kGroup[] = "KIMP";

constexpr char kHelp[] =
    "usage: zynkeyimp -i <file> -s <station> [-x]\n"
    "  Imports a key file (or with -x an X.509 certificate) of a station into\n"
    "  the key list; the file is copied into the key directory.\n"
    "  -i <file>     the key file or certificate (required)\n"
    "  -s <station>  the station the key belongs to (required)\n"
    "  -x            the input is an X.509 certificate\n"
    "  -?            the usage text\n"
    "  Needs privilege A.  Exit codes: 0 imported, 1 wrong command line,\n"
    "  89 not privileged, 99 error.\n";

struct Args {
  std::string input, sid;
  bool x509 = false;
};

using zyn::tool::keys::Parse;

Parse parse(int argc, char **argv, Args *a) {
  std::vector<zyn::tool::keys::Opt> opts;
  std::vector<std::string> rest;
  zyn::tool::keys::read_options(argc, argv, "?i:s:x", &opts, &rest);
  bool has_in = false, has_sid = false, info = false;
  for (const auto &o : opts) {
    switch (o.letter) {
      case 'i':
        if (lpdsn(DSN_EXIST, o.value.c_str()) != 0) {
          calutil_msg_stderr(kGroup, "KEYFILE_NO_EXIST", 1, o.value.c_str(), 0);
          return Parse::kWrong;
        }
        a->input = o.value;
        has_in = true;
        break;
      case 's':
        a->sid = o.value;
        zyn::tool::keys::upper(&a->sid);
        has_sid = true;
        break;
      case 'x':
        a->x509 = true;
        break;
      case '?':
        info = true;
        break;
      default:
        return Parse::kWrong;
    }
  }
  if (info) return Parse::kInfo;
  return has_in && has_sid ? Parse::kOk : Parse::kWrong;
}

// A temporary file of the key directory, removed when the object ends.
class TempKeyFile {
 public:
  explicit TempKeyFile(const std::string &dir) : path_(dir + "/.zynkeyimp.XXXXXX") {
    const int fd = ::mkstemp(path_.data());  // 0600, exclusive
    if (fd < 0) {
      path_.clear();
      return;
    }
    (void)kox_close(fd);  // the conversion writes it by name
  }
  ~TempKeyFile() {
    if (!path_.empty()) (void)kox_unlink(path_.c_str());
  }
  TempKeyFile(const TempKeyFile &) = delete;
  TempKeyFile &operator=(const TempKeyFile &) = delete;
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

// Copies input to target: target made exclusively with mode 0600, then
// filled unchanged.  0; EEXIST when target exists; else the failure's code
// (the partial target removed).
int copy_key(const std::string &input, const std::string &target) {
  const int fd = kox_open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return errno == EEXIST ? EEXIST : (errno != 0 ? errno : 1);
  (void)kox_close(fd);  // nothing written yet
  int rc = lpiocy(target.c_str(), input.c_str(), "U", nullptr, nullptr, 0);
  if (rc == 0 && ::chmod(target.c_str(), 0600) != 0) rc = errno != 0 ? errno : 1;
  if (rc != 0) (void)kox_unlink(target.c_str());
  return rc;
}

// Steps after the key file is known: read it, copy it, enter it.  0 or
// kFailed.
int import(const std::string &keyfile, const std::string &name, const std::string &keydir, const Args &a) {
  CsKeyInfo info{};
  const CsError err = readKeyFileInfo(keyfile.c_str(), &info);
  if (err.errClass != 0) {
    std::printf("zynkeyimp error : %s \n", createErrorMessage(err));
    return zyn::tool::kFailed;
  }
  KeyEntry k{};
  k.iKeyId = static_cast<int32_t>(info.keyPairId);
  k.fPublic = static_cast<int16_t>(info.publicFlag != 0 ? 1 : 0);
  k.lDtBegin = info.notBefore;
  k.lDtEnd = info.notAfter;
  (void)long2dattim(k.lDtBegin, k.szDtBegin);  // a bad time leaves the text empty: AddKeyEntry refuses it
  (void)long2dattim(k.lDtEnd, k.szDtEnd);
  std::snprintf(k.szSid, sizeof k.szSid, "%s", a.sid.c_str());
  const std::string target = keydir + "/" + name;
  if (target.size() >= sizeof k.szKeyFile) {
    calutil_msg_stderr(kGroup, "COPYKEY_FAILED", 3, a.input.c_str(), target.c_str(),
                       static_cast<int32_t>(ENAMETOOLONG), 0);
    return zyn::tool::kFailed;
  }
  const int crc = copy_key(keyfile, target);
  if (crc == EEXIST) {
    calutil_msg_stderr(kGroup, "KEYFILE_EXISTS", 1, target.c_str(), 0);
    return zyn::tool::kFailed;
  }
  if (crc != 0) {
    calutil_msg_stderr(kGroup, "COPYKEY_FAILED", 3, a.input.c_str(), target.c_str(), static_cast<int32_t>(crc), 0);
    return zyn::tool::kFailed;
  }
  std::snprintf(k.szKeyFile, sizeof k.szKeyFile, "%s", target.c_str());
  if (const int rc = AddKeyEntry(&k); rc != 0) {
    calutil_msg_stderr(kGroup, "ADDKEYENTRY_FAILED", 2, zyn::tool::keys::key_text(rc), static_cast<int32_t>(rc), 0);
    (void)kox_unlink(target.c_str());  // no key file without its row
    return zyn::tool::kFailed;
  }
  calutil_msg_stderr(kGroup, "KEY_IMPORTED", 3, static_cast<int32_t>(k.iKeyId), k.szSid, target.c_str(), 0);
  return 0;
}

int work(const Args &a) {
  char keydir[LPENV_VALUE_SIZE] = "";
  if (const int rc = lpenv(LPENV_GETENV, "KEYDIR", keydir); rc != 0 || keydir[0] == '\0') {
    calutil_msg_stderr(kGroup, "GETKEYDIR_FAILED", 1, static_cast<int32_t>(rc), 0);
    return zyn::tool::kFailed;
  }
  std::string dir(keydir);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (!a.x509) return import(a.input, std::string(kox_basename(a.input.c_str())), dir, a);
  TempKeyFile converted(dir);
  if (converted.path().empty()) {
    calutil_msg_stderr(kGroup, "ZYNKEYIMP_INFILEWR", 2, a.input.c_str(), std::strerror(errno), 0);
    return zyn::tool::kFailed;
  }
  if (const int rc = kocsConvertX509ToKeyfile(a.input.c_str(), converted.path().c_str()); rc != 0) {
    char text[260] = "";
    calutil_msg_stderr(kGroup, "ZYNKEYIMP_INFILEWR", 2, a.input.c_str(), koCSGetErrorMessage(rc, text, sizeof text), 0);
    return zyn::tool::kFailed;
  }
  return import(converted.path(), std::string(kox_basename(a.input.c_str())) + ".rky", dir, a);
}

int run(int argc, char **argv) {
  return zyn::tool::keys::run_parsed<Args>("zynkeyimp", kGroup, "ZYNKEYIMP_USAGE", argc, argv, parse, work);
}

}  // namespace

int main(int argc, char **argv) {
  if (zyn_usage_requested(argc, argv, kHelp) != 0) return 0;
  return zyn::tool::exit_status(run(argc, argv));
}
