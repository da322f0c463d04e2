// The file-name field of the receiver masks (rpbfil).
#include "console/zyndia/rpbfil.h"

#include <cstdio>
#include <cstring>

#include "console/zyndia/rpbcpy_text.h"
#include "console/zyndia/rpbq.h"

// Fills field 1 with the queued request's file name, or empties it when there is no queue; the
// mask is checked first, so an unsupported one leaves the stream untouched.
extern "C" int rpbfil(const char *mask, LPBVS *vs) {
  const char *m = mask != nullptr ? mask : "";
  if (std::strcmp(m, "SNDDL") != 0 && std::strcmp(m, "SNDL") != 0) {
    std::printf("rpbfil: type <%s> not supported\n", m);
    return zyn::dia::kActionFail;
  }
  const RPBQSND *q = rpbq_request();
  return zyn::dia::put_value(vs, 1, q != nullptr ? q->dsn : "") ? 0 : zyn::dia::kActionFail;
}
