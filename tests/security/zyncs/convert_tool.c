/* zyncs_convert: a fresh process for the conversion tests and for trying a
   conversion by hand: converts one file and exits with the result's exit
   code (0 done, 1 the conversion failed, 2 a usage error).  "-h" and
   "--help" show the usage and touch nothing; a file name that begins with
   "-" is refused, never opened or made. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "security/zyncs/zyncs.h"

static const char kUsage[] =
    "usage: zyncs_convert to <in> <out> <format> <variant>\n"
    "       zyncs_convert from <in> <out> <format> <variant>\n"
    "       zyncs_convert -h | --help     show this text\n"
    "\n"
    "Converts one file with libzyncs: \"to\" turns the local file <in> into the\n"
    "header and record stream <out> (format: a CS_FF_ code, 0 finds it out;\n"
    "variant: a CS_VAR_ code), \"from\" turns such a stream back into its local\n"
    "format (<format> is read and not used).  The output is replaced;\n"
    "after a failure it is removed and the input is never changed.\n"
    "Exit codes: 0 converted; 1 the conversion failed (the reason on standard\n"
    "error); 2 a usage error.\n";

static int help_requested(int argc, char **argv) {
  int i;
  for (i = 1; i < argc; ++i)
    if (strcmp(argv[i], "-h") == 0 || strcmp(argv[i], "-help") == 0 || strcmp(argv[i], "--help") == 0) return 1;
  return 0;
}

static int usage_error(const char *what) {
  fprintf(stderr, "zyncs_convert: %s\n%s", what, kUsage);
  return 2;
}

/* A decimal number in [0, 1000000]; 0 when the text is none. */
static int number(const char *text, int *out) {
  char *end = NULL;
  long v;
  errno = 0;
  v = strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < 0 || v > 1000000) return 0;
  *out = (int)v;
  return 1;
}

int main(int argc, char **argv) {
  CsError rc;
  int format = 0, variant = 0;
  if (help_requested(argc, argv)) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 6) return usage_error("five arguments are wanted");
  if (strcmp(argv[1], "to") != 0 && strcmp(argv[1], "from") != 0)
    return usage_error("the first argument is \"to\" or \"from\"");
  if (argv[2][0] == '-' || argv[3][0] == '-' || argv[2][0] == '\0' || argv[3][0] == '\0')
    return usage_error("a file name may not be empty or begin with \"-\"");
  if (!number(argv[4], &format) || !number(argv[5], &variant))
    return usage_error("<format> and <variant> are decimal numbers");
  (void)initConversion();
  if (strcmp(argv[1], "to") == 0)
    rc = convertFileToUNI(argv[2], argv[3], format, variant, NULL, NULL, NULL);
  else
    rc = convertFileFromUNI(argv[2], argv[3], NULL, variant);
  if (rc.errClass != 0) {
    fprintf(stderr, "%s\n", createErrorMessage(rc));
    return 1;
  }
  return 0;
}
