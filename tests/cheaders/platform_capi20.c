/* The CAPI kit's header compiles as C and its calls link from a C program:
   without an exchange nothing registers, and no ApplID is valid. */
#include "platform/capi/capi20.h"

#include <stdlib.h>

int main(void) {
  unsigned appl = 0;
  void *msg = 0;
  unsetenv("ZYNCAPI_NET");
  if (CAPI_REGISTER(4096, 1, 8, CAPI_MAX_B3_DATA, &appl) != CAPI_REGISTER_NOT_INSTALLED) return 1;
  if (CAPI_RELEASE(1) != CAPI_ILLAPPNR) return 2;
  if (CAPI_GET_MESSAGE(1, &msg) != CAPI_ILLAPPNR) return 3;
  if (CAPI_WAIT_FOR_SIGNAL(1) != CAPI_ILLAPPNR) return 4;
  return CAPI_PUT_MESSAGE(1, &appl) == CAPI_ILLAPPNR ? 0 : 5;
}
