/* libkoxutil: the utility library of every program.  One public header:
   diagnostic trace, configuration files, job files, file wrappers, dates and
   the long-option parser.  Process-wide state, one thread at a time. */
#ifndef KOXUTIL_H
#define KOXUTIL_H

#include "util/kox_fileio.h"
#include "util/kox_dattim.h"
#include "util/kox_diag.h"
#include "util/kox_cnffile.h"
#include "util/kox_jobfile.h"
#include "util/kox_longopt.h"

#endif
