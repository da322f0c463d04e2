// The compression worker of zynsp and the stop gate of the workers.
//
// The worker is one frame description (server/sp/spframe.h) with three
// functions: the parameters (GetComprParams), the step with the compression
// unit of libzyncs, and no further result keys.  The frame writes "Result"
// or, when the unit answers "compression stopped" (code byte 4), "Info":
// the dispatcher then runs the step again in a later pass, into the same
// "Output", and the unit replaces an output it left behind.
//
// The stop gate: the abort watcher's thread may ask for a stop at any time,
// the unit's state is made and ended by the main thread.  One mutex orders
// the two: a request reaches the unit only between SpStopGateOpen and
// SpStopGateClose, a request that came earlier is passed on by
// SpStopGateOpen itself, so a stop is never lost and the unit's state is
// never touched while it is made or ended.
#include "server/sp/spcompr.h"

#include <mutex>

#include "core/base/lpdiag.h"
#include "security/zyncs/zcompress.h"
#include "security/zyncs/zyncs.h"
#include "server/sp/spcodes.h"
#include "server/sp/splog.h"
#include "util/kox_jobfile.h"

namespace {

constexpr const char* kWord = "zynsp";

struct StopGate {
  std::mutex lock;
  bool open = false;
  bool asked = false;
  int (*check)(void) = nullptr;
};

StopGate& gate() {
  static StopGate g;
  return g;
}

void compression_abort(int signal) {
  if (signal == SP_ABORT_SIGNAL) SpStopGateAsk();
}

template <size_t N>
void copy_field(char (&out)[N], const char* text) {
  std::snprintf(out, N, "%s", text);
}

int compr_params(SpFrameJob* job) {
  auto* p = static_cast<SpComprParams*>(job->worker);
  int intermediate = 0, version = 1;
  if (int rc = GetComprParams(job->handle, p, &intermediate, &version); rc != 0) return rc;
  copy_field(job->input, p->szInputFile);
  copy_field(job->output, p->szOutputFile);
  job->inputIntermediate = intermediate;
  job->headerVersion = version;
  job->direction = p->iFlagCompress == JOB_COMPRESS ? 0 : 1;
  return 0;
}

// The library's message of a failed call other than the file operation
// (which alone may mean an interruption).
void fail_lib(SpFrameJob* job, const char* what, CsError rc) {
  const char* text = createErrorMessage(rc);
  LPDIAG(kWord, "p", 1, "DoCompression (): %s () failed: %d/'%s'", what, createExitCode(rc), text);
  SpFrameFail(job, text);
}

void compr_step(SpFrameJob* job) {
  auto* p = static_cast<SpComprParams*>(job->worker);
  LPDIAG(kWord, "p", 8, "DoCompression (): starting compression ...");
  if (CsError rc = initCompression(); rc.errClass != 0) {
    fail_lib(job, "initCompression", rc);
    return;  // nothing to finalise
  }
  SpStopGateOpen(&checkCompressionStopRequest);
  [&] {
    if (p->iMethod == JOB_ZIP) {
      if (CsError rc = setCompressionMode(CS_COMP_MODE_RAW); rc.errClass != 0) {
        fail_lib(job, "setCompressionMode", rc);
        return;
      }
    }
    if (setLibzynCsVersion(job->headerVersion) != 0) {
      LPDIAG(kWord, "p", 1, "DoCompression (): setLibzynCsVersion (%d) failed", job->headerVersion);
      SpFrameFail(job, "Wrong header version");
      job->result = SP_ERR_CMPR_PARAMS;
      return;
    }
    CsError rc{};
    uint32_t crc = 0;
    if (p->iFlagCompress == JOB_COMPRESS) {
      (void)SendLogMsg(job->options, "COMPRESS_FILE", 2, job->input, job->output, nullptr);  // always 0
      (void)fileCompress(job->input, job->output, &crc, &rc);  // also stored in rc
      LPDIAG(kWord, "p", 14, "DoCompression (): compression finished.");
    } else if (p->iFlagCompress == JOB_DECOMPRESS) {
      (void)SendLogMsg(job->options, "DECOMPRESS_FILE", 2, job->input, job->output, nullptr);  // always 0
      (void)fileDecompress(job->input, job->output, &crc, &rc);  // also stored in rc
      LPDIAG(kWord, "p", 14, "DoCompression (): decompression finished.");
    } else {
      LPDIAG(kWord, "p", 4, "DoCompression (): all in vaine nothing to do: %d", p->iFlagCompress);
      SpFrameFail(job, "SP: neither compression nor decompression demanded");
      return;
    }
    if (rc.errClass != 0) {
      LPDIAG(kWord, "p", 1, "DoCompression (): file(De)compress () failed: %d/'%s'", createExitCode(rc),
             createErrorMessage(rc));
      SpFrameFailCs(job, rc);
    } else {
      LPDIAG(kWord, "p", 8, "DoCompression (): file(De)compress () succeeded");
    }
  }();
  SpStopGateClose();
  (void)finalizeCompression();  // always success
  LPDIAG(kWord, "p", 8, "DoCompression (): compression finished.");
}

const SpFrameDesc kCompression = {
    .function = "DoCompression",
    .section = SP_SECTION_COMPRESSION,
    .abortHandler = &compression_abort,
    .diagLetter = 'p',
    .openFailCode = SP_ERR_CMPR_OPEN,
    .paramFailCode = SP_ERR_CMPR_PARAMS,
    .paramFailText = "SP: compression (or global) section of job file isn't complete",
    .paramTraceLevel = 4,
    .writeFailCode = SP_ERR_CMPR_WRITE,
    .closeFailCode = SP_ERR_CMPR_CLOSE,
    .fileMsg = {"COMPRESS_FILE", "DECOMPRESS_FILE"},
    .readyMsg = {"COMPRESS_READY", "DECOMPRESS_READY"},
    .errorMsg = {"COMPRESS_ERROR", "DECOMPRESS_ERROR"},
    .interruptCode = CS_COMP_STOPPED,
    .prefix = {"com1", "com2"},
    .deleteAnyInput = 0,
    .params = &compr_params,
    .step = &compr_step,
    .results = nullptr,
};

}  // namespace

extern "C" int GetComprParams(CnfFile* handle, SpComprParams* params, int* intermediate, int* headerVersion) {
  LPDIAG(kWord, "p", 8, "GetComprParams () entered.");
  JobInfo info;
  (void)initJobInfo(&info);  // always 0
  if (int rc = readCompressionSection(handle, &info); rc != 0) {
    LPDIAG(kWord, "p", 4, "GetComprParams (): readCompressionSection () failed  %d.", rc);
    return rc;
  }
  char input[SP_VALUE_SIZE] = {};
  if (int rc = SpFindStepInput(handle, SP_SECTION_COMPRESSION, "GetComprParams", 1, SP_ERR_CMPR_NOPREV,
                               SP_ERR_CMPR_NOINPUT, input, sizeof input, intermediate);
      rc != 0)
    return rc;
  if (int rc = readGlobalSection(handle, &info); rc != 0) {
    LPDIAG(kWord, "p", 4, "GetComprParams (): readGlobalSection () failed  %d.", rc);
    return rc;
  }
  *headerVersion = info.global.headerVersion;
  params->iFlagCompress = info.compression.toDo;
  params->iMethod = info.compression.method;
  params->iResult = info.compression.result;
  copy_field(params->szInputFile, input);
  copy_field(params->szOutputFile, info.compression.output);
  LPDIAG(kWord, "p", 12, "GetComprParams (): readCompressionSection () succeeded:");
  LPDIAG(kWord, "p", 12, "GetComprParams (): \tiFlagCompress %d.", params->iFlagCompress);
  LPDIAG(kWord, "p", 12, "GetComprParams (): \tiMethod %d.", params->iMethod);
  LPDIAG(kWord, "p", 12, "GetComprParams (): \tszInputFile '%s'.", params->szInputFile);
  LPDIAG(kWord, "p", 12, "GetComprParams (): \tszOutputFile '%s'.", params->szOutputFile);
  LPDIAG(kWord, "p", 12, "GetComprParams (): \tinput is intermediate %d.", *intermediate);
  LPDIAG(kWord, "p", 12, "GetComprParams (): \theader version %d.", *headerVersion);
  return 0;
}

extern "C" int DoCompression(SpOptions* options, const char* jobPath) {
  SpComprParams params{};
  SpStopGateReset();
  return SpFrameRun(options, jobPath, &kCompression, &params);
}

extern "C" void SpStopGateReset(void) {
  StopGate& g = gate();
  std::lock_guard<std::mutex> hold(g.lock);
  g.open = false;
  g.asked = false;
  g.check = nullptr;
}

extern "C" void SpStopGateOpen(int (*check)(void)) {
  StopGate& g = gate();
  std::lock_guard<std::mutex> hold(g.lock);
  g.open = true;
  g.check = check;
  if (g.asked && g.check != nullptr) (void)g.check();  // 1, or 0 when the unit allows no stop
}

extern "C" void SpStopGateClose(void) {
  StopGate& g = gate();
  std::lock_guard<std::mutex> hold(g.lock);
  g.open = false;
  g.check = nullptr;
}

extern "C" void SpStopGateAsk(void) {
  StopGate& g = gate();
  std::lock_guard<std::mutex> hold(g.lock);
  g.asked = true;
  if (g.open && g.check != nullptr) (void)g.check();  // 1, or 0 when the unit allows no stop
}

extern "C" int SpStopGateAsked(void) {
  StopGate& g = gate();
  std::lock_guard<std::mutex> hold(g.lock);
  return g.asked ? 1 : 0;
}
