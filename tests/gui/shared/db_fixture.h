// The graphical records' tests on a real database: the call-interface
// tests' installation with every table, and a child process that binds the
// version adapter of the build as the programs do and opens the database
// through it.  Rows are set up and checked through the core in other
// children, so the adapter's process state never meets the test process's.
#ifndef ZYN_TESTS_GUI_SHARED_DB_FIXTURE_H
#define ZYN_TESTS_GUI_SHARED_DB_FIXTURE_H

#include <functional>
#include <string>

#include "gui/common/errorlist.h"
#include "gui/common/zyndll.h"
#include "tests/core/cmd/cal_fixture.h"

namespace zyn::gui::test {

// The build's adapter, where a program of the build looks for it.
inline const std::string kAdapter = std::string(ZYN_BIN_DIR) + "/../lib/libzyncal.so";

// While it lives, records bind no library (a path where there is none).
class NoAdapter {
 public:
  NoAdapter() { Czyndll::SetLibraryPath("/nonexistent/libzyncal.so"); }
  ~NoAdapter() { Czyndll::SetLibraryPath(kAdapter); }
  NoAdapter(const NoAdapter&) = delete;
  NoAdapter& operator=(const NoAdapter&) = delete;
};

class GuiDbTest : public zyn::caltest::CalTest {
 protected:
  // Runs check in a child that has bound the adapter and opened the
  // database through zyncalInit; entries of the error list are the child's.
  static void with_adapter(const std::function<void()>& check) {
    zyn::test::in_child([&] {
      Czyndll::SetLibraryPath(kAdapter);
      Czyndll binding;
      ASSERT_NE(binding.m_pzyncalInit, nullptr);
      ASSERT_EQ(binding.m_pzyncalInit(), 0);
      check();
    });
  }
};

}  // namespace zyn::gui::test

#endif
