/* The public header of libkoxutil compiles as C and its functions link and
   run from a C program. */
#include "util/koxutil.h"

#include <string.h>

/* Calls the library's path, date, option, file and system-call functions in turn and stops at the
   first wrong result, whose number is the exit status. The date and option checks build on the
   call before them. */
int main(void) {
  char dir[32];
  char text[20];
  int32_t value = 0;
  static const struct kox_option options[] = {{"level", kox_required_argument, NULL, 'l'},
                                              {NULL, 0, NULL, 0}};
  char prog[] = "prog", opt[] = "--level=2";
  char *argv[] = {prog, opt, NULL};

  if (strcmp(kox_basename("/var/lib/zyn/KT.DB"), "KT.DB") != 0) return 1;
  if (strcmp(kox_dirname("/var/lib/zyn/KT.DB", dir), "/var/lib/zyn") != 0) return 2;
  /* Hour 24 is accepted and means midnight of the next day, so the value equals 2013/01/01
     00:00:00 GMT, which the next check converts back. */
  if (dattim2gmtlong("2012/12/31 24:00:00", &value) != 0 || value != 1356998400) return 3;
  if (gmtlong2dattim(value, text) != 0 || strcmp(text, "2013/01/01 00:00:00") != 0) return 4;
  if (kox_getopt_long(2, argv, "", options, NULL) != 'l') return 5;
  if (strcmp(kox_get_curr_optarg(), "2") != 0) return 6;
  /* The scan position is kept between calls, so the same argv now gives -1 for the end of the
     options. */
  if (kox_getopt_long(2, argv, "", options, NULL) != -1) return 7;
  if (kox_fclose(NULL) != 0 || kox_stdout() != stdout) return 8;
  if (kox_syscall_index("pwrite") != KOX_SYS_PWRITE || kox_syscall_name(KOX_SYS_COUNT) != NULL) return 9;
  if (kox_syscall_set("fsync", kox_syscall_get_at(KOX_SYS_FSYNC)) != 0) return 10;
  kox_syscall_reset();
  if (kox_fsync(-1) != -1) return 11;
  return 0;
}
