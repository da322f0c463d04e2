// The messages of zynsp to the operators.
//
// A message goes through the event log (rpxlog) only while the process holds
// its log-gateway connection, so that a worker without the gateway never
// stores the message as a command of its own; without it the message is
// only traced as not sent.  The arguments are texts (paths, ODETTE ids,
// result texts), at most three as the catalogue's messages have.
#include "server/sp/splog.h"

#include "core/base/eventlog.h"
#include "core/base/lpdiag.h"
#include "server/sp/spopts.h"

namespace {

constexpr int kMaxArgs = 3;

int send(const char* name, int count, const char* a1, const char* a2, const char* a3) {
  switch (count) {
    case 0: return rpxlog(SP_MSG_GROUP, name, 0, 0);
    case 1: return rpxlog(SP_MSG_GROUP, name, 1, a1, 0);
    case 2: return rpxlog(SP_MSG_GROUP, name, 2, a1, a2, 0);
    default: return rpxlog(SP_MSG_GROUP, name, 3, a1, a2, a3, 0);
  }
}

}  // namespace

extern "C" int SendLogMsg(const SpOptions* options, const char* name, int count, const char* arg1,
                          const char* arg2, const char* arg3) {
  if (options == nullptr || options->logConnected != 1) {
    LPDIAG("zynsp", "p", 1, "zynsp: couldn't send message '%s' to log writer.", name);
    return 0;
  }
  if (count < 0 || count > kMaxArgs) {
    LPDIAG("zynsp", "p", 1, "zynsp: couldn't send message '%s' to log writer, %d args.", name, count);
    return 0;
  }
  if (send(name, count, arg1, arg2, arg3) != 0) {
    LPDIAG("zynsp", "p", 1, "zynsp: sending message '%s' to log writer failed.", name);
  }
  return 0;
}
