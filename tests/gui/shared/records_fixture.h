// The installation of the record tests: a full database (local station
// LOCAL1) whose rows a child sets up and checks through the core's tables,
// and children that work through the version adapter as a graphical program
// does.  The two never share a process: each child loads the core once.
#ifndef ZYN_TESTS_GUI_SHARED_RECORDS_FIXTURE_H
#define ZYN_TESTS_GUI_SHARED_RECORDS_FIXTURE_H

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/cmd/cmd_fixture.h"
#include "core/cmd/zyncal.h"
#include "gui/common/errorlist.h"
#include "gui/common/zyndll.h"
#include "tests/support/child.h"
#include "tests/support/installation.h"

namespace zyn::gui::test {

class RecordsTest : public zyn::test::FullInstallation {
 protected:
  void SetUp() override {
    FullInstallation::SetUp();
    if (HasFatalFailure()) return;
    in_db([] {});  // the calling user with privilege A
  }

  // Runs check in a child with the database open through the core and the
  // calling user of privilege A.
  static void in_db(const std::function<void()>& check) {
    zyn::test::in_child([&] {
      ASSERT_EQ(zyncalInit(), 0);
      zyn::cmdtest::set_user("A");
      check();
    });
  }

  // Runs check in a child that reaches the database only through the
  // version adapter, initialised as the manager does.
  static void in_gui(const std::function<void()>& check) {
    zyn::test::in_child([&] {
      Czyndll binding;
      ASSERT_NE(binding.m_pzyncalInit, nullptr);
      ASSERT_EQ(binding.m_pzyncalInit(), 0);
      check();
    });
  }

  // Builds the call interface's station list of this process from the
  // database, as the manager's enumeration does.
  static void BuildStationList() {
    Czyndll binding;
    ASSERT_NE(binding.m_pzynGetNextStation, nullptr);
    char next[20] = "";
    (void)binding.m_pzynGetNextStation("", next);  // -1 for an empty table is fine
  }

  // The entries of the error list since count (the history holds 20).
  static int ErrorsSince(int count) { return ErrorList().GetCount() - count; }
  static std::string LastExplanation() { return ErrorList().GetExplanation(ErrorList().GetCount() - 1); }
  static std::string LastFunction() { return ErrorList().GetFunction(ErrorList().GetCount() - 1); }
};

}  // namespace zyn::gui::test

#endif
