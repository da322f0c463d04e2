// Fuzz entry point of libkoComSec's OCSP response check on a buffer of
// exactly the input's size.  The result is one of the check's codes; the
// status is written only with success (0, 1 or 2) or, for an unknown status
// tag, as 2 with 24775000, and is otherwise left as it was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "security/kocomsec/kcsocsp.h"

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "ocspresp fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> buf(data, data + size);
  buf.reserve(1);
  int status = -7;
  const int rc = kocsCheckOCSPResponseMem(buf.data(), static_cast<uint32_t>(size), &status);
  switch (rc) {
    case 0:
      if (status < 0 || status > 2) fail("status out of range");
      break;
    case 24775000:
      if (status != -7 && status != 2) fail("status written with 24775000");
      break;
    case 24776000: case 24777000: case 24778000: case 24779000: case 24780000: case 24781000: case 24790000:
    case 24710000:
      if (status != -7) fail("status written on a failure");
      break;
    default:
      fail("unexpected result");
  }
  return 0;
}
