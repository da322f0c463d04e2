/* Long-option parser of libkoxutil: short option clusters and "--name[=value]"
   long options.  State lives in the library: one command line at a time. */
#ifndef KOX_LONGOPT_H
#define KOX_LONGOPT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Argument kinds of a long option. */
#define kox_no_argument 0
#define kox_required_argument 1
#define kox_optional_argument 2

/* One long option; a table ends with a record whose name is null. */
struct kox_option {
  const char *name;
  int32_t has_arg;
  int32_t *flag;
  int32_t val;
};

int kox_getopt_long(int argc, char *const *argv, const char *shortopts,
                    const struct kox_option *longopts, int *longindex);
char *kox_get_curr_optarg(void);
int kox_get_curr_optind(void);
extern int kox_optopt; /* always 0 */

#ifdef __cplusplus
}
#endif
#endif
