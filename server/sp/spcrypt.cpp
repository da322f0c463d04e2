// The encryption worker of zynsp.
//
// One frame description (server/sp/spframe.h): the parameters
// (GetCryptParams), the step and one further result key,
// "AutoRetryPossible".  The step first runs the PKI key choice when the
// section's "PKI" asks for it (sppki.h; the key directory's zynpki.dat),
// then reads the two key files, selects the header version and encrypts or
// decrypts with the security unit.  A call that the unit ends with
// "security stopped" (code byte 6) is an interruption: "Info", no "Result".
//
// Invariants:
//  1. Key records are cleared before their memory is given back.
//  2. In PKI mode nothing is encrypted or decrypted without a private key
//     of the key choice: a failed PKI step ends the step with its code.
//  3. The abort watcher reaches the unit only through the stop gate
//     (spcompr.h), so it never touches the unit while it is made or ended;
//     "crypt stop!" is traced by the main thread once the call is back.
#include "server/sp/spcrypt.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "security/kocomsec/kcskeys.h"
#include "security/zyncs/zfilecrypt.h"
#include "security/zyncs/zsecunit.h"
#include "security/zyncs/zyncs.h"
#include "server/sp/spcodes.h"
#include "server/sp/spcompr.h"
#include "server/sp/spframe.h"
#include "server/sp/splog.h"
#include "util/kox_fileio.h"
#include "util/kox_jobfile.h"

namespace {

constexpr const char* kWord = "zynsp";

// The worker's record in the frame.
struct CryptWork {
  SpCryptParams params;
  int usePKI;
};

template <size_t N>
void copy_field(char (&out)[N], const char* text) {
  std::snprintf(out, N, "%s", text);
}

// A key record that is cleared before it is freed.
template <typename T>
struct WipedDelete {
  void operator()(T* p) const {
    ::explicit_bzero(p, sizeof *p);
    delete p;
  }
};
template <typename T>
using KeyRecord = std::unique_ptr<T, WipedDelete<T>>;

void crypt_abort(int signal) {
  if (signal == SP_ABORT_SIGNAL) SpStopGateAsk();
}

int crypt_params(SpFrameJob* job) {
  auto* w = static_cast<CryptWork*>(job->worker);
  int intermediate = 0, version = 1;
  if (int rc = GetCryptParams(job->handle, &w->params, &intermediate, &w->usePKI, &version); rc != 0) return rc;
  copy_field(job->input, w->params.szInputFile);
  copy_field(job->output, w->params.szOutputFile);
  job->inputIntermediate = intermediate;
  job->headerVersion = version;
  job->direction = w->params.iFlagCrypt == JOB_ENCRYPT ? 0 : 1;
  return 0;
}

// Sets the failure text and code of a failed PKI step.
void fail_code(SpFrameJob* job, int code, const char* text) {
  SpFrameFail(job, text);
  job->result = code;
}

// The PKI step: the key ids of a crypted input, then the key choice of the
// key directory's zynpki.dat.  false when the step has failed.
bool pki_step(SpFrameJob* job, CryptWork* w) {
  SpCryptParams& p = w->params;
  if (p.iFlagCrypt == JOB_DECRYPT) {
    uint32_t encId = 0, signId = 0;
    if (int rc = koCSGetKeyIdFromCryptedFile(job->input, &encId, &signId); rc != 0) {
      LPDIAG(kWord, "p", 1, "DoEncryption (): crypted file '%s' is corrupt, couldn't determine key IDs, err %d",
             job->input, rc);
      char text[SP_EXIT_TEXT_SIZE];
      fail_code(job, SP_ERR_CRYPTED_CORRUPT, GetExitText(SP_ERR_CRYPTED_CORRUPT, text));
      return false;
    }
    LPDIAG(kWord, "p", 8, "DoEncryption (): crypted file '%s' has pub key ID 0x%lxand pri key ID 0x%lx.", job->input,
           static_cast<unsigned long>(encId), static_cast<unsigned long>(signId));
    p.ulWantedKeyId = encId;
  }
  char keyDir[LPENV_VALUE_SIZE] = {};
  if (lpenv(LPENV_GETENV, "KEYDIR", keyDir) == 0 && keyDir[0] != '\0') {
    std::snprintf(p.szPkiPath, sizeof p.szPkiPath, "%s/%s", keyDir, SP_PKI_CONF_FILE);
  } else {
    LPDIAG(kWord, "p", 1, "DoEncryption (): key directory KEYDIR isn't set.");
    p.szPkiPath[0] = '\0';  // no zynpki.dat: a wrong PKI configuration
  }
  char text[SP_FAIL_TEXT_SIZE] = {};
  if (int rc = PKIGetPubPriKeys(job->options, job->jobPath, text, sizeof text, &p); rc != 0) {
    fail_code(job, rc, text);
    return false;
  }
  return true;
}

// The library's message of a failed call.
void fail_lib(SpFrameJob* job, const char* what, CsError rc) {
  const char* text = createErrorMessage(rc);
  LPDIAG(kWord, "p", 1, "DoEncryption (): %s () failed: %d/'%s'", what, createExitCode(rc), text);
  SpFrameFail(job, text);
}

// Steps 4 to 8 with the unit made: key records, header version, the call.
void crypt_with_unit(SpFrameJob* job, const SpCryptParams& p) {
  // The job library reads the key names only for the two known to-dos, so
  // another to-do is reported before the (empty) key names are tried.
  if (p.iFlagCrypt != JOB_ENCRYPT && p.iFlagCrypt != JOB_DECRYPT) {
    LPDIAG(kWord, "p", 4, "DoEncryption (): all in vaine nothing to do");
    SpFrameFail(job, "SP: neither encryption nor decryption demanded");
    return;
  }
  KeyRecord<CsPrivateKeyRecord> priv(new (std::nothrow) CsPrivateKeyRecord());
  KeyRecord<CsPublicKeyRecord> pub(new (std::nothrow) CsPublicKeyRecord());
  if (priv == nullptr || pub == nullptr || sizeofPrivateKey() > static_cast<int>(sizeof(CsPrivateKeyRecord)) ||
      sizeofPublicKey() > static_cast<int>(sizeof(CsPublicKeyRecord))) {
    SpFrameFail(job, "SP: Fatal error - low on memory");
    return;
  }
  if (CsError rc = readPrivateKeyFile(p.szPrivKeyFile, priv.get(), nullptr); rc.errClass != 0) {
    fail_lib(job, "readPrivateKeyFile", rc);
    return;
  }
  if (CsError rc = readPublicKeyFile(p.szPubKeyFile, pub.get(), nullptr); rc.errClass != 0) {
    fail_lib(job, "readPublicKeyFile", rc);
    return;
  }
  if (setLibzynCsVersion(job->headerVersion) != 0) {
    LPDIAG(kWord, "p", 1, "DoEncryption (): setLibzynCsVersion (%d) failed", job->headerVersion);
    fail_code(job, SP_ERR_CRYPT_PARAMS, "Wrong header version");
    return;
  }
  CsError rc{};
  if (p.iFlagCrypt == JOB_ENCRYPT) {
    (void)SendLogMsg(job->options, "CRYPT_FILE", 3, job->input, job->output, p.szOdetteID);  // always 0
    (void)fileEncrypt(job->input, job->output, priv.get(), pub.get(), &rc);                   // also stored in rc
    LPDIAG(kWord, "p", 8, "DoEncryption (): encryption finished.");
  } else {
    (void)SendLogMsg(job->options, "DECRYPT_FILE", 3, job->input, job->output, p.szOdetteID);  // always 0
    (void)fileDecrypt(job->input, job->output, priv.get(), pub.get(), &rc);                     // also stored in rc
    LPDIAG(kWord, "p", 8, "DoEncryption (): decryption finished.");
  }
  if (SpStopGateAsked()) LPDIAG(kWord, "p", 1, "crypt stop!");
  if (rc.errClass != 0) {
    LPDIAG(kWord, "p", 1, "DoEncryption (): fileDe/Encrypt () failed: %d/'%s'", createExitCode(rc),
           createErrorMessage(rc));
    SpFrameFailCs(job, rc);
  }
}

void crypt_step(SpFrameJob* job) {
  auto* w = static_cast<CryptWork*>(job->worker);
  if (w->usePKI != 0 && !pki_step(job, w)) return;
  LPDIAG(kWord, "p", 8, "DoEncryption (): start en/de-cryption ...");
  if (CsError rc = initSecurity(); rc.errClass != 0) {
    fail_lib(job, "initSecurity", rc);
    return;  // nothing to finalise
  }
  SpStopGateOpen(&checkSecurityStopRequest);
  crypt_with_unit(job, w->params);
  SpStopGateClose();
  (void)finalizeSecurity();  // always success
}

// Removes a stage file of the PKI step after a success (unless -k).
void remove_stage(const char* path) {
  if (path[0] == '\0' || kox_access(path, F_OK) != 0) return;
  if (kox_unlink(path) == 0)
    LPDIAG(kWord, "p", 12, "DoEncryption (): intermediate file '%s' deleted.", path);
  else
    LPDIAG(kWord, "p", 4, "DoEncryption (): couldn't delete intermediate file '%s', errno %d.", path, errno);
}

int crypt_results(SpFrameJob* job) {
  auto* w = static_cast<CryptWork*>(job->worker);
  const bool retry = job->failed != 0 && IsAutoRetryPossibleError(job->result) != 0;
  if (int rc = kox_WriteStringValue(&job->handle, SP_SECTION_ENCRYPTION, "AutoRetryPossible", retry ? "Yes" : "No");
      rc != 0)
    return rc;
  if (w->usePKI != 0 && job->failed == 0 && job->options->keep == 0) {
    remove_stage(w->params.szPubKeyFile);
    remove_stage(w->params.szCertFile);
    remove_stage(w->params.szOcspRespFile);
  }
  return 0;
}

const SpFrameDesc kEncryption = {
    .function = "DoEncryption",
    .section = SP_SECTION_ENCRYPTION,
    .abortHandler = &crypt_abort,
    .diagLetter = 'y',
    .openFailCode = SP_ERR_CRYPT_OPEN,
    .paramFailCode = SP_ERR_CRYPT_PARAMS,
    .paramFailText = "SP: cryption (or global) section of job file isn't complete",
    .paramTraceLevel = 1,
    .writeFailCode = SP_ERR_CRYPT_WRITE,
    .closeFailCode = SP_ERR_CRYPT_CLOSE,
    .fileMsg = {"CRYPT_FILE", "DECRYPT_FILE"},
    .readyMsg = {"CRYPT_READY", "DECRYPT_READY"},
    .errorMsg = {"CRYPT_ERROR", "DECRYPT_ERROR"},
    .interruptCode = CS_SEC_STOPPED,
    .prefix = {nullptr, nullptr},
    .deleteAnyInput = 0,
    .params = &crypt_params,
    .step = &crypt_step,
    .results = &crypt_results,
};

}  // namespace

extern "C" int GetCryptParams(CnfFile* handle, SpCryptParams* params, int* intermediate, int* usePKI,
                              int* headerVersion) {
  LPDIAG(kWord, "p", 8, "GetCryptParams () entered.");
  JobInfo info;
  (void)initJobInfo(&info);  // always 0
  if (int rc = readCryptSection(handle, &info); rc != 0) {
    LPDIAG(kWord, "p", 1, "GetCryptParams (): readCryptSection () failed  %d.", rc);
    return rc;
  }
  char input[SP_VALUE_SIZE] = {};
  if (int rc = SpFindStepInput(handle, SP_SECTION_ENCRYPTION, "GetCryptParams", 1, SP_ERR_CRYPT_NOPREV,
                               SP_ERR_CRYPT_NOINPUT, input, sizeof input, intermediate);
      rc != 0)
    return rc;
  const JobCryptInfo& c = info.crypt;
  params->iFlagCrypt = c.toDo;
  params->iMethod = c.method;
  copy_field(params->szPrivKeyFile, c.ownPrivKey);
  copy_field(params->szPubKeyFile, c.partnerPublicKey);
  copy_field(params->szOdetteID, c.odetteId);
  copy_field(params->szPKI, c.pki);
  params->iResult = c.result;
  copy_field(params->szInputFile, input);
  copy_field(params->szOutputFile, c.output);
  LPDIAG(kWord, "p", 12, "GetCryptParams (): readCryptSection () succeeded:");
  *usePKI = params->szPKI[0] != '\0' && params->szPKI[0] != 'N' && params->szPKI[0] != 'n' ? 1 : 0;
  if (int rc = readGlobalSection(handle, &info); rc != 0) {
    LPDIAG(kWord, "p", 1, "GetCryptParams (): readGlobalSection () failed  %d.", rc);
    return rc;
  }
  *headerVersion = info.global.headerVersion;
  LPDIAG(kWord, "p", 12, "GetCryptParams (): \tiFlagCrypt %d.", params->iFlagCrypt);
  LPDIAG(kWord, "p", 12, "GetCryptParams (): \tiMethod %d.", params->iMethod);
  LPDIAG(kWord, "p", 12, "GetCryptParams (): \tszPrivKeyFile '%s'.", params->szPrivKeyFile);
  LPDIAG(kWord, "p", 12, "GetCryptParams (): \tszPubKeyFile '%s'.", params->szPubKeyFile);
  LPDIAG(kWord, "p", 12, "GetCryptParams (): \tszOdetteID '%s'.", params->szOdetteID);
  LPDIAG(kWord, "p", 12, "GetCryptParams (): \tszPKI '%s' (use PKI %d).", params->szPKI, *usePKI);
  LPDIAG(kWord, "p", 12, "GetCryptParams (): \tszInputFile '%s'.", params->szInputFile);
  LPDIAG(kWord, "p", 12, "GetCryptParams (): \tszOutputFile '%s'.", params->szOutputFile);
  LPDIAG(kWord, "p", 12, "GetCryptParams (): \theader version %d.", *headerVersion);
  return 0;
}

extern "C" int DoEncryption(SpOptions* options, const char* jobPath) {
  auto work = std::make_unique<CryptWork>();
  SpStopGateReset();
  return SpFrameRun(options, jobPath, &kEncryption, work.get());
}
