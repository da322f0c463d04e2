// The trace of a test process into a file of the test's own, without an
// environment file: for the storage tests that check their trace lines.
#ifndef ZYN_TESTS_SUPPORT_TRACE_FILE_H
#define ZYN_TESTS_SUPPORT_TRACE_FILE_H

#include <string>

namespace zyn::test {

// In a child: the trace front end writes to file (its DSN_DIAG; every other
// setting at its default), as it does once the database is open.
void trace_into(const std::string& file);

}  // namespace zyn::test

#endif
