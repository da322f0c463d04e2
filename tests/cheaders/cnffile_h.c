/* The configuration-file header compiles as C and its functions link. */
#include <string.h>

#include "util/kox_cnffile.h"

int main(void) {
  CnfFile *h = NULL;
  if (kox_OpenCnfFile("/nonexistent-dir/x.cnf", &h) != KOX_CNF_ERR_OPEN + 2 || h != NULL) return 1;
  char text[] = "abc";
  if (strcmp(kox_strtoupper(text), "ABC") != 0) return 2;
  return kox_stricmp("Global", "GLOBAL") == 0 ? 0 : 3;
}
