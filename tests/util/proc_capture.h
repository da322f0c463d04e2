// The test helpers moved to tests/support; this header gathers the ones it
// used to hold for the test files that still include it.
#ifndef ZYN_TESTS_UTIL_PROC_CAPTURE_H
#define ZYN_TESTS_UTIL_PROC_CAPTURE_H

#include "tests/support/capture.h"
#include "tests/support/child.h"
#include "tests/support/file_locks.h"
#include "tests/support/temp_dir.h"

#endif
