/* The parameter rows that the send tests put in their databases, as C and
   C++ tests both read them (header only). */
#ifndef ZYN_TESTS_SUPPORT_SEND_PARMS_H
#define ZYN_TESTS_SUPPORT_SEND_PARMS_H

#include <stdint.h>

/* One parameter row: name, type, length and value as the PT table holds
   them. */
struct zyntest_parm {
  const char *name;
  int16_t type;
  int32_t len;
  const char *val;
};

/* The parameters SEND reads (priority, file type and record length,
   originator mask, security, statistics); a row with no name ends them. */
static const struct zyntest_parm zyntest_send_parms[] = {
    {"SEPRIO", 8, 4, "50"},      {"VFTYP", 1, 2, "U"},
    {"MAXRECL", 4, 12, "2048"},  {"MASKSND", 8, 2, "0"},
    {"SECURITY", 1, 10, "OPT"},  {"USEULS", 1, 9, "OPTIONAL"},
    {"STATISTICS", 8, 2, "2"},   {"SSCREATE", 8, 2, "0"},
    {0, 0, 0, 0},
};

#endif
