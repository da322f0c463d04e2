// The encryption pipeline of libkoComSec.  Sealing runs conversion, then
// compression, then encryption with signature, each from the previous stage
// file; opening runs the inverse steps the processed-file header names.
// Each call initialises and finalises the libzyncs units it uses; the last
// libzyncs result is written into the caller's block at the end of every
// run, and a failure of it is remembered as the last kit error.
//
// Invariants:
//  1. A stage file is the first free name "<base>.<n>" (n from 0 to 9998)
//     in the output's directory, created exclusively with mode 0600; an
//     existing name of any kind, a symbolic link too, is passed over and
//     left as it is.  No name from elsewhere is ever used.
//  2. Stage files are removed after a successful run below diagnostic level
//     5; after a failure, or at level 5 and above, they stay for tracing.
//  3. A verifying key found by the header's key id for a named partner is
//     registered for that partner and valid now.
#include "security/kocomsec/kcspipe.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "security/kocomsec/kcsdiag.h"
#include "security/kocomsec/kcserror.h"
#include "security/kocomsec/kcs_int.h"
#include "platform/csapi/csapi.h"
#include "security/zyncs/zfilecrypt.h"
#include "security/zyncs/zkeyfile.h"
#include "util/kox_fileio.h"

namespace zyn::kcs {
namespace {

constexpr int kMaxStage = 9998;
// Stage files stay on disk from this diagnostic level on.
constexpr unsigned kKeepStageLevel = 5;

CsError io_error(int code, int sys) {
  CsError e{};
  (void)createErrorCode(&e, CS_CLASS_IO, code, sys);
  return e;
}

// The state of one run: the stage files made, the last libzyncs result.
class Run {
 public:
  explicit Run(KocsCryptParams *p) : p_(p) {}

  // A new stage file after base: the name, or empty with the failure kept.
  std::string stage(const std::string &base) {
    std::string name;
    const int fd = create_stage_file(base, &name);
    if (fd >= 0) {
      (void)kox_close(fd);  // empty; the unit writes it by name
      stages_.push_back(name);
      return name;
    }
    const int err = errno;
    koCSDiagOutput(0, "koCSDoCrypt (): couldn't create a stage file for %s, errno %d.", base.c_str(), err);
    kit(io_error(CS_IO_CREATE | CS_FILE_TMP, err));
    return "";
  }

  // Keeps a libzyncs result; the first failure stays.
  void kit(CsError e) {
    if (!failed(last_)) last_ = e;
  }
  bool ok() const { return rc_ == 0 && !failed(last_); }
  void fail(int rc) {
    if (rc_ == 0) rc_ = rc;
  }
  int rc() const { return rc_; }

  // Step 8: stage files, the block, the result.
  int finish(unsigned level) {
    if (ok() && level < kKeepStageLevel)
      for (const std::string &s : stages_) (void)kox_unlink(s.c_str());  // a stage file is ours alone
    p_->resultClass = last_.errClass;
    p_->resultCode = last_.errCode;
    std::snprintf(p_->resultText, sizeof p_->resultText, "%s", createErrorMessage(last_));
    if (failed(last_)) {
      remember_kit_error(last_);
      fail(KOCS_CSAPI_FAILED);
    }
    return rc_;
  }

 private:
  KocsCryptParams *p_;
  std::vector<std::string> stages_;
  CsError last_{};
  int rc_ = 0;
};

bool accessible(const char *path) { return kox_access(path, R_OK) == 0; }

int check_key(const char *path, bool want_public) {
  if (path[0] == '\0') return want_public ? KOCS_NO_PUBLIC_KEY_NAME : KOCS_NO_PRIVATE_KEY_NAME;
  if (!accessible(path)) return want_public ? KOCS_NO_PUBLIC_KEY_FILE : KOCS_NO_PRIVATE_KEY_FILE;
  CsKeyInfo info{};
  const CsError e = readKeyFileInfo(path, &info);
  if (failed(e)) {
    koCSDiagOutput(0, want_public ? "CheckInputParameter (): public key wrong Format (%s)."
                                  : "CheckInputParameter (): private key wrong Format (%s).",
                   createErrorMessage(e));
    return want_public ? KOCS_PUBLIC_KEY_FORMAT : KOCS_PRIVATE_KEY_FORMAT;
  }
  if (want_public && info.publicFlag == 0) return KOCS_PUBLIC_IS_PRIVATE;
  if (!want_public && info.publicFlag != 0) return KOCS_PRIVATE_IS_PUBLIC;
  return KOCS_OK;
}

// CheckInputParameter: the first failure in this order.
int check_input(const KocsCryptParams *p, bool keys) {
  if (p->inputPath[0] == '\0') return KOCS_NO_INPUT_NAME;
  if (!accessible(p->inputPath)) return KOCS_NO_INPUT_FILE;
  if (p->outputPath[0] == '\0') return KOCS_NO_OUTPUT_NAME;
  // A unit that fails removes its output: with the input as the output that
  // would remove the caller's file.
  if (std::strcmp(p->inputPath, p->outputPath) == 0 || same_file(p->inputPath, p->outputPath)) {
    koCSDiagOutput(0, "CheckInputParameter (): output %s is the input file.", p->outputPath);
    return KOCS_WRONG_PARAMETER;
  }
  if (!keys) return KOCS_OK;
  if (int rc = check_key(p->privateKeyPath, false); rc != 0) return rc;
  return check_key(p->publicKeyPath, true);
}

// Reads the code table when one is asked for: true, or false with the
// failure kept.
bool code_table(Run *run, const KocsConvParams *c, bool asked, uint8_t table[256], const uint8_t **use) {
  *use = nullptr;
  if (!asked || c->codeTable == nullptr || c->codeTable[0] == '\0') return true;
  const CsError e = readCodeTable(c->codeTable, table);
  run->kit(e);
  if (failed(e)) return false;
  *use = table;
  return true;
}

struct Keys {
  CsPrivateKeyRecord priv{};
  CsPublicKeyRecord pub{};
};

// Reads both key records: true, or false with the failure kept.
bool read_keys(Run *run, const KocsCryptParams *p, Keys *k) {
  CsError e = readPrivateKeyFile(p->privateKeyPath, &k->priv, nullptr);
  if (!failed(e)) e = readPublicKeyFile(p->publicKeyPath, &k->pub, nullptr);
  run->kit(e);
  return !failed(e);
}

void copy_path(char (&field)[KOCS_PATH_SIZE], const std::string &path) {
  std::snprintf(field, sizeof field, "%s", path.c_str());
}

int seal(uint32_t cmd, KocsCryptParams *p, const KocsConvParams *c, uint32_t security, Run *run) {
  const bool compress = (cmd & KOCS_CMD_COMPRESS) != 0;
  const bool encrypt = (cmd & KOCS_CMD_ENCRYPT) != 0;
  if (!compress && !encrypt) return KOCS_WRONG_COMMAND;
  if (encrypt) {
    if (p->privateKeyPath[0] == '\0')
      if (int rc = koCSGetOwnPrivateKeyFile(p->privateKeyPath, nullptr); rc != 0) return rc;
    if (p->publicKeyPath[0] == '\0' && p->partnerId[0] != '\0')
      if (int rc = koCSGetPartnerPublicKeyFile(p->publicKeyPath, p->partnerId, nullptr); rc != 0) return rc;
  }
  if (int rc = check_input(p, encrypt); rc != 0) return rc;

  // Conversion, always.
  const std::string a = run->stage(p->outputPath);
  if (a.empty()) return KOCS_OK;
  run->kit(initConversion());
  uint8_t table[256];
  const uint8_t *use = nullptr;
  if (run->ok() && code_table(run, c, (cmd & KOCS_CMD_CODE_TABLE) != 0, table, &use)) {
    CsFormatInfo info{};
    info.fileSize = c->fileSize;
    run->kit(convertFileToUNI(p->inputPath, a.c_str(), c->formatCode, c->variant, &info, use, nullptr));
  }
  run->kit(finalizeConversion());
  std::string previous = a;

  if (compress && run->ok()) {
    run->kit(initCompression());
    if (run->ok() && c->compressionCallback != nullptr) run->kit(setCompressionCallback(c->compressionCallback));
    const std::string target = encrypt ? run->stage(a) : std::string(p->outputPath);
    if (run->ok()) {
      uint32_t crc = 0;
      CsError err{};
      run->kit(fileCompress(a.c_str(), target.c_str(), &crc, &err));
    }
    run->kit(finalizeCompression());
    previous = target;
  }

  if (encrypt && run->ok()) {
    run->kit(initSecurity());
    if (run->ok() && c->securityCallback != nullptr) run->kit(setSecurityCallback(c->securityCallback));
    Keys keys;
    if (run->ok() && (security & KOCS_SEC_IDEA) != 0) {
      CsError err{};
      run->kit(setSecurityParameter(CS_SP_CIPHER, CS_CIPHER_IDEA, &err));
    }
    if (run->ok() && read_keys(run, p, &keys)) {
      CsError err{};
      run->kit(fileEncrypt(previous.c_str(), p->outputPath, &keys.priv, &keys.pub, &err));
    }
    run->kit(finalizeSecurity());
  }
  return KOCS_OK;
}

int restore(KocsCryptParams *p, const KocsConvParams *c, Run *run) {
  if (p->inputPath[0] == '\0') return KOCS_NO_INPUT_FILE;
  CsFileHeaderInfo header{};
  uint16_t length = 0;
  const CsError he = readFileHeader(p->inputPath, &header, &length);
  run->kit(he);
  if (failed(he)) return KOCS_OK;
  if ((p->privateKeyPath[0] == '\0' || p->publicKeyPath[0] == '\0') && header.security != 0) {
    std::string priv, pub;
    if (int rc = key_file_by_id(header.encKeyId, 0, nullptr, &priv); rc != 0) return rc;
    if (int rc = key_file_by_id(header.signKeyId, 1, p->partnerId, &pub); rc != 0) return rc;
    copy_path(p->privateKeyPath, priv);
    copy_path(p->publicKeyPath, pub);
  }
  if (int rc = check_input(p, header.security != 0); rc != 0) return rc;
  if (header.valid == 0) {
    CsError e{};
    (void)createErrorCode(&e, CS_CLASS_FORMAT, CS_FORMAT_NO_EYECATCHER, 0);
    run->kit(e);
    return KOCS_OK;
  }
  std::string previous = p->inputPath;
  std::string base = p->outputPath;

  if (header.security != 0) {
    run->kit(initSecurity());
    if (run->ok()) run->kit(setSecurityMode(header.security));
    Keys keys;
    if (run->ok() && c->securityCallback != nullptr) run->kit(setSecurityCallback(c->securityCallback));
    const std::string s1 = run->ok() ? run->stage(p->outputPath) : "";
    if (run->ok() && read_keys(run, p, &keys)) {
      CsError err{};
      run->kit(fileDecrypt(p->inputPath, s1.c_str(), &keys.priv, &keys.pub, &err));
    }
    run->kit(finalizeSecurity());
    previous = base = s1;
  }

  if (header.compression != 0 && run->ok()) {
    run->kit(initCompression());
    if (run->ok()) run->kit(setCompressionMode(header.compression));
    const std::string s2 = run->ok() ? run->stage(base) : "";
    if (run->ok() && c->compressionCallback != nullptr) run->kit(setCompressionCallback(c->compressionCallback));
    if (run->ok()) {
      uint32_t crc = 0;
      CsError err{};
      run->kit(fileDecompress(previous.c_str(), s2.c_str(), &crc, &err));
    }
    run->kit(finalizeCompression());
    previous = s2;
  }

  if (run->ok()) {
    run->kit(initConversion());
    uint8_t table[256];
    const uint8_t *use = nullptr;
    if (run->ok() && code_table(run, c, true, table, &use))
      run->kit(convertFileFromUNI(previous.c_str(), p->outputPath, use, c->variant));
    run->kit(finalizeConversion());
  }
  return KOCS_OK;
}

KocsConvParams default_conv(uint8_t format) {
  KocsConvParams c{};
  c.formatCode = format;
  c.variant = CS_VAR_RECORD_FILE;
  return c;
}

// The path checks of the header calls.
int header_path(const char *path) {
  if (path == nullptr || path[0] == '\0') return KOCS_WRONG_COMMAND;
  return accessible(path) ? KOCS_OK : KOCS_NO_INPUT_FILE;
}

int kit_failure(CsError e, const char *caller, const char *path) {
  remember_kit_error(e);
  koCSDiagOutput(0, "%s (): csapi call failed (file: %s, error: %s).", caller, path, createErrorMessage(e));
  return KOCS_CSAPI_FAILED;
}

}  // namespace

int create_stage_file(const std::string &base, std::string *name) {
  for (int n = 0; n <= kMaxStage; ++n) {
    *name = base + "." + std::to_string(n);
    const int fd = kox_open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -1;
  }
  return -1;
}

}  // namespace zyn::kcs

using namespace zyn::kcs;

extern "C" {

int koCSDoCryptExtended(uint32_t command, KocsCryptParams *params, const KocsConvParams *conv, uint32_t security) {
  if (params == nullptr) return KOCS_WRONG_COMMAND;
  Run run(params);
  if (conv == nullptr)
    run.fail(KOCS_WRONG_COMMAND);
  else
    run.fail(seal(command, params, conv, security, &run));
  return run.finish(diag_level());
}

int koCSDoCrypt(uint32_t command, KocsCryptParams *params, uint32_t security) {
  const KocsConvParams conv = default_conv(CS_FF_UNSTRUCTURED);
  return koCSDoCryptExtended(command, params, &conv, security);
}

int koCSDoRestoreExtended(KocsCryptParams *params, const KocsConvParams *conv, void *) {
  if (params == nullptr) return KOCS_WRONG_COMMAND;
  Run run(params);
  if (conv == nullptr)
    run.fail(KOCS_WRONG_COMMAND);
  else
    run.fail(restore(params, conv, &run));
  return run.finish(diag_level());
}

int koCSDoRestore(KocsCryptParams *params, void *unused) {
  const KocsConvParams conv = default_conv(CS_FF_AUTO);
  return koCSDoRestoreExtended(params, &conv, unused);
}

int kocsGetCSFileHeader(const char *path, CsFileHeaderInfo *header) {
  if (header == nullptr) return KOCS_WRONG_COMMAND;
  if (int rc = header_path(path); rc != 0) return rc;
  CsFileHeaderInfo local{};
  uint16_t length = 0;
  const CsError e = readFileHeader(path, &local, &length);
  if (failed(e)) return kit_failure(e, "kocsGetCSFileHeader", path);
  *header = local;
  return KOCS_OK;
}

int kocsPrintCSFileHeader(const char *path, CsDiagCallback callback) {
  if (int rc = header_path(path); rc != 0) return rc;
  CsDiagCallback previous = nullptr;
  (void)getCurDiagCallback(&previous);  // always success
  (void)setDiagCallback(callback);      // always success
  const CsError e = printFileHeader(path);
  (void)setDiagCallback(previous);  // always success
  return failed(e) ? kit_failure(e, "kocsPrintCSFileHeader", path) : KOCS_OK;
}

int koCSSetFileHeaderVersion(int version) {
  if (setLibzynCsVersion(version) != 0) {
    koCSDiagOutput(0, "koCSSetFileHeaderVersion (): unknown fileheader version (%d).", version);
    return KOCS_HEADER_VERSION;
  }
  return KOCS_OK;
}

}  // extern "C"
