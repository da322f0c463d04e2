// Helpers of the SQL entry-point, front-end and utility tests: the SQL
// layer's installation (from tests/support) and checks that run in a child
// process, since the environment service and the engine's state are loaded
// once per process.
#ifndef ZYN_TESTS_CORE_DB_SQL_FIXTURE_H
#define ZYN_TESTS_CORE_DB_SQL_FIXTURE_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/db/catalog.h"
#include "tests/support/capture.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"
#include "tests/support/temp_dir.h"

namespace zyn::sqltest {

constexpr const char *kPassword = zyn::test::SqlInstallation::kPassword;

// A new database per test, made in a child so that this process keeps no
// engine state.
class SqlTest : public zyn::test::SqlInstallation {};

}  // namespace zyn::sqltest

#endif
