// The worker role of zynsp: one switch from the action of the command line
// to the worker that runs it.
//
// Each worker is a function (options, job path) returning the worker's
// result code, declared in its own module's header; the switch names each
// one on its own line.  An action whose worker this build does not hold
// answers "no valid job requested" and says so in the trace, so that the
// dispatcher marks nothing wrong that a later build could do.
#include "server/sp/spworker.h"

#include "core/base/lpdiag.h"
#include "server/sp/spcodes.h"
#include "server/sp/spcompr.h"
#include "server/sp/spcrypt.h"
#include "server/sp/spdeliver.h"
#include "server/sp/spopts.h"
#include "server/sp/sppki.h"

namespace {

int not_built(const SpOptions* opts, const char* worker) {
  LPDIAG("zynsp", "p", 1, "RunWorker (): %s isn't part of this build, job '%s'.", worker, opts->jobFile);
  return SP_ERR_NO_JOB;
}

}  // namespace

extern "C" int RunWorker(SpOptions* opts) {
  if (opts == nullptr) return SP_ERR_NO_JOB;
  switch (opts->action) {
    case SPACTION_CFCONV: return not_built(opts, "DoCharFileConversion");
    case SPACTION_TEST: return DoTest(opts, opts->jobFile);
    case SPACTION_CMPR: return DoCompression(opts, opts->jobFile);
    case SPACTION_DELIVER: return DoDelivery(opts, opts->jobFile);
    case SPACTION_CRYPT: return DoEncryption(opts, opts->jobFile);
    default:
      LPDIAG("zynsp", "p", 1, "RunWorker (): action %d is no worker.", opts->action);
      return SP_ERR_NO_JOB;
  }
}
