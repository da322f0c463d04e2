/* What a program checks before it starts its work: whether its command line
   asks for the usage text, and whether the environment file of the process
   (ZYNENV) names an installation.  Process-wide (the environment service). */
#ifndef ZYN_CORE_DB_PROGCHECK_H
#define ZYN_CORE_DB_PROGCHECK_H

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when an argument after argv[0] is "-h", "-help" or "--help", else 0.
   The program then shows its usage and ends with 0 before it reads a
   setting, opens a database or makes a file. */
int zyn_help_requested(int argc, char *const *argv);

/* When zyn_help_requested: writes usage (the whole text, lines ending in a
   line end) to standard output and returns 1; else 0 and writes nothing. */
int zyn_usage_requested(int argc, char *const *argv, const char *usage);

/* Exit code of a program whose installation cannot be reached. */
#define ZYN_EXIT_NO_INSTALLATION 57

/* 0 when the process's environment file (ZYNENV, or the one an /E option
   set) exists and names a database that exists.  Otherwise one line on
   standard error, "<program>: " and what is wrong: ZYNENV not set (and no
   "zynenv.dat" in the working directory), the file named does not exist or
   is no file, it names no database, or its database does not exist; then
   ZYN_EXIT_NO_INSTALLATION.  Reads the environment file; creates nothing. */
ZYN_NODISCARD int zyn_installation_check(const char *program);

#ifdef __cplusplus
}
#endif
#endif
