/* A fresh process for the conversion tests: converts one file and exits with
   the result's exit code.
   Usage: zyncs_convert to|from <in> <out> <format> <variant> */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "security/zyncs/zyncs.h"

int main(int argc, char **argv) {
  CsError rc;
  if (argc != 6) return 2;
  (void)initConversion();
  if (strcmp(argv[1], "to") == 0)
    rc = convertFileToUNI(argv[2], argv[3], atoi(argv[4]), atoi(argv[5]), NULL, NULL, NULL);
  else
    rc = convertFileFromUNI(argv[2], argv[3], NULL, atoi(argv[5]));
  if (rc.errClass != 0) {
    fprintf(stderr, "%s\n", createErrorMessage(rc));
    return 1;
  }
  return 0;
}
