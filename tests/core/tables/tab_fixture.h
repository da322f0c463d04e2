// Helpers of the table-layer tests: the table layer's installation (from
// tests/support), checks in child processes (the environment, the parameter
// cache and the engine's state are per process), pipes to step several
// processes in a fixed order.
#ifndef ZYN_TESTS_CORE_TABLES_TAB_FIXTURE_H
#define ZYN_TESTS_CORE_TABLES_TAB_FIXTURE_H

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/db/catalog.h"
#include "tests/support/capture.h"
#include "tests/support/child.h"
#include "tests/support/dates.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"
#include "tests/support/temp_dir.h"

namespace zyn::tabtest {

using namespace zyn::test;  // the shared test support

// A fresh installation per test: ZYNENV names an environment file whose
// database is a new, empty one in the test's temporary directory.
class TabTest : public zyn::test::TableInstallation {};

}  // namespace zyn::tabtest

#endif
