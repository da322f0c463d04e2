// The worker role of zynsp: one switch from the action of the command line
// to the worker that runs it.
//
// Each worker is a function (options, job path) returning the worker's
// result code, declared in its own module's header; the switch names each
// one on its own line.  Any other action answers "no valid job requested"
// and says so in the trace.
#include "server/sp/spworker.h"

#include "core/base/lpdiag.h"
#include "server/sp/spcodes.h"
#include "server/sp/spcompr.h"
#include "server/sp/spconv.h"
#include "server/sp/spcrypt.h"
#include "server/sp/spdeliver.h"
#include "server/sp/spopts.h"
#include "server/sp/sppki.h"

extern "C" int RunWorker(SpOptions* opts) {
  if (opts == nullptr) return SP_ERR_NO_JOB;
  switch (opts->action) {
    case SPACTION_CFCONV: return DoCharFileConversion(opts, opts->jobFile);
    case SPACTION_TEST: return DoTest(opts, opts->jobFile);
    case SPACTION_CMPR: return DoCompression(opts, opts->jobFile);
    case SPACTION_DELIVER: return DoDelivery(opts, opts->jobFile);
    case SPACTION_CRYPT: return DoEncryption(opts, opts->jobFile);
    default:
      LPDIAG("zynsp", "p", 1, "RunWorker (): action %d is no worker.", opts->action);
      return SP_ERR_NO_JOB;
  }
}
