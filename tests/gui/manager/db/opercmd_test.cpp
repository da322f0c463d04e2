// Operator commands entered in the manager, stored on a real database
// through the build's adapter: an OK row with its KT row "qn" for each
// stored text, the history keeping each text once with the newest last, and
// a text the command row cannot hold refused with a message and no row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/common/strings.h"
#include "gui/manager/document.h"
#include "gui/manager/mgrstrings.h"
#include "gui/manager/monitorctl.h"
#include "tests/gui/shared/records_fixture.h"
#include "tests/support/case_name.h"

namespace zyn::gui::manager {
namespace {

using zyn::gui::test::RecordsTest;

class OperatorCommand : public RecordsTest {};

TEST_F(OperatorCommand, StoredTextsGetTheirRowsAndTheHistoryKeepsEachOnce) {
  in_gui([] {
    AddManagerStrings();
    COperatorConsoleDoc doc("/nonexistent");
    std::vector<std::string> shown;
    doc.SetErrorReporter([&](const std::string& text) { shown.push_back(text); });
    EXPECT_EQ(doc.EnterOperatorCommand("listst"), 0);
    EXPECT_EQ(doc.EnterOperatorCommand("holdcmd 12"), 0);
    EXPECT_EQ(doc.EnterOperatorCommand("listst"), 0);
    EXPECT_EQ(doc.EnterOperatorCommand(""), -1);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(doc.CommandHistory(), (std::vector<std::string>{"holdcmd 12", "listst"}));
  });
  in_db([] {
    EXPECT_EQ(zyn::cmdtest::count_rows("OK", "TEXTOK = 'listst'"), 2);
    EXPECT_EQ(zyn::cmdtest::count_rows("OK"), 3);
    EXPECT_EQ(zyn::cmdtest::count_rows("KT", "CMDTYPE = 'OK' AND STATUS = 'qn'"), 3);
  });
}

struct RefusedCase {
  const char* name;
  std::string text;
};

class OperatorCommandRefused : public RecordsTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(OperatorCommandRefused, TextTheRowCannotHoldShowsAMessageAndStoresNothing) {
  const std::string text = GetParam().text;
  in_gui([&] {
    AddManagerStrings();
    COperatorConsoleDoc doc("/nonexistent");
    std::vector<std::string> shown;
    doc.SetErrorReporter([&](const std::string& t) { shown.push_back(t); });
    EXPECT_EQ(doc.EnterOperatorCommand(text), 110);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], Str(kStrOperCmdRefused));
    EXPECT_TRUE(doc.CommandHistory().empty());
  });
  in_db([] {
    EXPECT_EQ(zyn::cmdtest::count_rows("OK"), 0);
    EXPECT_EQ(zyn::cmdtest::count_rows("KT"), 0);
  });
}

INSTANTIATE_TEST_SUITE_P(Texts, OperatorCommandRefused,
                         ::testing::Values(RefusedCase{"bytes_255", std::string(255, 'x')},
                                           RefusedCase{"tab", "listst\tx"},
                                           RefusedCase{"line_feed", "listst\n"}),
                         zyn::test::NamedCase());

// The station import hands the file to the running monitor as MODST with
// the path quoted; while the monitor does not run it says so and stores
// nothing.
TEST_F(OperatorCommand, StationImportOnlyWhileTheMonitorRunsWithThePathQuoted) {
  in_gui([] {
    AddManagerStrings();
    COperatorConsoleDoc doc("/nonexistent");
    std::vector<std::string> shown;
    doc.SetErrorReporter([&](const std::string& text) { shown.push_back(text); });
    for (int state : {zyn::service::kMonitorStopped, zyn::service::kMonitorChanging}) {
      MonitorState().store(state);
      EXPECT_EQ(doc.ImportStationFile("/tmp/st.dat"), -1);
    }
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "zyn Monitor must be active !\n\nYou must start it first");
    MonitorState().store(zyn::service::kMonitorRunning);
    EXPECT_EQ(doc.ImportStationFile("/tmp/my stations/o'brien.dat"), 0);
    EXPECT_EQ(shown.size(), 2u);
  });
  in_db([] {
    EXPECT_EQ(zyn::cmdtest::count_rows("OK"), 1);
    EXPECT_EQ(zyn::cmdtest::count_rows("OK", "TEXTOK = 'MODST DSN=''/tmp/my stations/o''''brien.dat'''"), 1);
  });
}

}  // namespace
}  // namespace zyn::gui::manager
