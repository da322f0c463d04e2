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

/* Returns the next option: its character, a long option's value (0 when the
   option has a flag pointer, which then receives the value), '?' (63) after
   printing an error to standard error, or -1 at the end of the options.
   longindex, when not null, receives the index of a long option found. */
int kox_getopt_long(int argc, char *const *argv, const char *shortopts,
                    const struct kox_option *longopts, int *longindex);
/* The argument of the option just returned, or null. */
char *kox_get_curr_optarg(void);
/* The current index into the vector; after -1 the first argument that is
   not an option (or the argument count). */
int kox_get_curr_optind(void);
extern int kox_optopt; /* always 0 */

#ifdef __cplusplus
}
#endif
#endif
