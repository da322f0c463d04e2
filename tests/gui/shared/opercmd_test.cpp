// Operator commands stored for the monitor and parameters read, listed and
// written, through the version adapter on a real installation.
#include "gui/shared/opercmd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/tables/okecbb.h"
#include "tests/gui/shared/records_fixture.h"
#include "tests/support/case_name.h"

namespace zyn::gui::test {
namespace {

using zyn::test::Pipe;

class OperCmd : public RecordsTest {};

TEST_F(OperCmd, StoresOneOperatorRowAndOneQueuedCommandAndWakesTheMonitor) {
  zyn::test::in_child([] {
    // The first pipe carries answers from the monitor process, the second the signal to it. Both
    // exist before the process is spawned, so both sides hold them.
    Pipe up, down;
    const pid_t monitor = zyn::test::spawn([&] {
      zyn::cmdtest::Monitor m;
      // Reported only after start has returned; the test waits for it, so the command is not
      // stored before there is a monitor to wake.
      up.signal(m.start() ? 'y' : 'n');
      (void)down.wait();
      // The count is sent as one character, which works for 0 to 9. It is taken after the signal
      // from the other side, when the command has been stored.
      up.signal(static_cast<char>('0' + m.wakeups()));
      return 0;
    });
    ASSERT_EQ(up.wait(), 'y');
    in_gui([] {
      // QuotedValue puts the text in quotes and doubles the one inside, so o'brien becomes
      // 'o''brien'.
      COperCmd cmd(("MODST DSN=" + COperCmd::QuotedValue("/tmp/o'brien.dat")).c_str());
      EXPECT_EQ(cmd.GetCommand(), "MODST DSN='/tmp/o''brien.dat'");
      EXPECT_EQ(cmd.WriteOperCmdIntoDB(), 0);
    });
    down.signal();
    EXPECT_EQ(up.wait(), '1');
    EXPECT_EQ(zyn::test::wait_child(monitor, 20000), 0);
  });
  in_db([] {
    EXPECT_EQ(zyn::cmdtest::count_rows("OK"), 1);
    // The stored text is itself written as an SQL literal here, so each of its quotes is doubled
    // once more: the pair in o''brien turns into four.
    EXPECT_EQ(zyn::cmdtest::count_rows("OK", "TEXTOK = 'MODST DSN=''/tmp/o''''brien.dat'''"), 1);
    EXPECT_EQ(zyn::cmdtest::count_rows("KT"), 1);
    EXPECT_EQ(zyn::cmdtest::count_rows("KT", "CMDTYPE = 'OK' AND STATUS = 'qn'"), 1);
  });
}

struct TextCase {
  const char* name;
  std::string text;
  int result;  // of SetCommand
};

class OperCmdText : public RecordsTest, public ::testing::WithParamInterface<TextCase> {};

// A text the command row cannot hold is refused by the record: the setter
// keeps the old text, the constructor's record stores nothing.
TEST_P(OperCmdText, RefusedTextsStoreNothing) {
  const TextCase c = GetParam();
  in_gui([&c] {
    COperCmd set("LISTCMD");
    // The same text is tried twice, by the setter on an object that holds a command and by the
    // constructor of a new one, because the two refuse in different ways.
    EXPECT_EQ(set.SetCommand(c.text.c_str()), c.result);
    EXPECT_EQ(set.GetCommand(), c.result == 0 ? c.text : "LISTCMD");
    COperCmd made(c.text.c_str());
    if (c.result == 0) {
      EXPECT_EQ(made.GetCommand(), c.text);
      EXPECT_EQ(made.WriteOperCmdIntoDB(), 0);
    } else {
      // A constructor has no result to return, so a refused text leaves the single blank of an
      // object made without a text.
      EXPECT_EQ(made.GetCommand(), " ");
      // Counted here and not earlier, so the refusals above do not enter into the one error
      // expected from the write.
      const int before = ErrorList().GetCount();
      EXPECT_EQ(made.WriteOperCmdIntoDB(), kGuiValueRefused);
      EXPECT_EQ(ErrorsSince(before), 1);
      EXPECT_EQ(LastFunction(), "COperCmd::WriteOperCmdIntoDB");
    }
  });
  // The accepted text was written once, through the second object; the first was set but not
  // stored.
  in_db([&c] { EXPECT_EQ(zyn::cmdtest::count_rows("OK"), c.result == 0 ? 1 : 0); });
}

// "LISTCMD " has 8 characters, so 246 more make the 254 that still fit and 247 make the first
// length refused. The two short texts fail for their control character, not their length.
INSTANTIATE_TEST_SUITE_P(Texts, OperCmdText,
                         ::testing::Values(TextCase{"254 bytes", "LISTCMD " + std::string(246, 'x'), 0},
                                           TextCase{"255 bytes", "LISTCMD " + std::string(247, 'x'), 110},
                                           TextCase{"256 bytes", "LISTCMD " + std::string(248, 'x'), 110},
                                           TextCase{"tab", "LISTCMD\tCN=5", 110},
                                           TextCase{"line feed", "LISTCMD\nCN=5", 110}),
                         zyn::test::NamedCase{});

TEST_F(OperCmd, EmptyTextIsAnEmptyCommandThatTheCallInterfaceRefuses) {
  in_gui([] {
    COperCmd cmd;
    EXPECT_EQ(cmd.GetCommand(), " ");
    // An empty text is valid for the record and differs from the initial blank. It is turned down
    // later, by the call interface, with that call's own -5 and not with kGuiValueRefused.
    EXPECT_EQ(cmd.SetCommand(""), 0);
    EXPECT_EQ(cmd.GetCommand(), "");
    EXPECT_EQ(cmd.WriteOperCmdIntoDB(), -5);
    EXPECT_EQ(LastExplanation(), "m_pzynStoreOK");
    EXPECT_EQ(ErrorList().GetLastCode(), -5);
  });
}

class Parms : public RecordsTest {};

TEST_F(Parms, ListsEveryParameterAfterZeroInNameOrderToTheEnd) {
  std::vector<std::string> expected;
  in_db([] {
    // The listing starts behind the name "0", so this name must come first, while the "0" added
    // next is itself passed over.
    zyn::test::add_parm("0AFTERZERO", 1, 10, "a");  // sorts after "0"
    zyn::test::add_parm("0", 1, 10, "z");           // never listed
  });
  in_gui([] {
    CParms parm;
    std::vector<std::string> names;
    // These calls give 1 while a parameter was read, unlike the reads by name, where 0 is success.
    for (int more = parm.GetFirstParmFromDB(); more == 1; more = parm.GetNextParmFromDB()) names.push_back(parm.GetName());
    // Fatal, because front() and back() below need a list that is not empty.
    ASSERT_GT(names.size(), 3u);
    EXPECT_EQ(names.front(), "0AFTERZERO");
    // Strictly smaller at each step proves the order and also that no name is listed twice.
    for (size_t i = 1; i < names.size(); ++i) EXPECT_LT(names[i - 1], names[i]);
    EXPECT_NE(std::find(names.begin(), names.end(), "LID"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "0"), names.end());
    // The end of the list is reported like any failure.
    EXPECT_EQ(LastFunction(), "CParms::GetNextParmFromDB");
    EXPECT_EQ(LastExplanation(), "m_pzynGetNextParm");
    EXPECT_EQ(ErrorList().GetLastCode(), -1);
    EXPECT_EQ(parm.GetName(), names.back());  // the failed read changed nothing
  });
}

TEST_F(Parms, ReadsByNameInAnyCaseAndWritesTheValue) {
  in_gui([] {
    CParms lower("lid");
    ASSERT_EQ(lower.GetParmFromDB(), 0);
    CParms upper("LID");
    ASSERT_EQ(upper.GetParmFromDB(), 0);
    EXPECT_EQ(lower.GetValue(), "LOCAL1");
    EXPECT_EQ(lower.GetValue(), upper.GetValue());
    EXPECT_EQ(lower.GetType(), upper.GetType());
    EXPECT_EQ(lower.GetLength(), upper.GetLength());
    EXPECT_EQ(lower.GetName(), "lid");  // the name stays as given

    CParms tcp("TCPIPRCV");
    ASSERT_EQ(tcp.GetParmFromDB(), 0);
    // Set after the read, since reading fills in the stored value and would overwrite the new one.
    ASSERT_EQ(tcp.SetValue("7"), 0);
    ASSERT_EQ(tcp.WriteParmIntoDB(), 0);
    // A new object under the other spelling reads the value back, so it comes from the database
    // and case does not matter for a written parameter either.
    CParms again("tcpiprcv");
    ASSERT_EQ(again.GetParmFromDB(), 0);
    EXPECT_EQ(again.GetValue(), "7");
  });
}

TEST_F(Parms, AMissingParameterGives12AndWritesNothing) {
  in_gui([] {
    CParms missing("NOSUCHPARM");
    // Set before the read, so that a failed read which cleared the value would be noticed.
    ASSERT_EQ(missing.SetValue("kept"), 0);
    const int before = ErrorList().GetCount();
    EXPECT_EQ(missing.GetParmFromDB(), 12);
    EXPECT_EQ(ErrorsSince(before), 1);
    EXPECT_EQ(LastExplanation(), "m_pzynGetParm");
    EXPECT_EQ(missing.GetValue(), "kept");
    EXPECT_EQ(missing.GetType(), 0);
    EXPECT_EQ(missing.GetLength(), 1);
    // Writing changes a parameter that exists and does not create one: the result is the same 12
    // as for the read, and the lookup below finds no row.
    EXPECT_EQ(missing.WriteParmIntoDB(), 12);
    EXPECT_EQ(LastExplanation(), "m_pzynWriteParm");
  });
  in_db([] {
    PTelem row{};
    EXPECT_NE(getPTelemByName("NOSUCHPARM", &row), 0);
  });
}

TEST_F(Parms, NamesAndValuesAreLimited) {
  in_gui([] {
    // 20 characters are one too many for a name. The constructor cannot report this, so the name
    // stays a blank, while SetName returns the refusal and keeps the old name.
    CParms parm(std::string(20, 'N').c_str());
    EXPECT_EQ(parm.GetName(), " ");  // refused by the constructor
    EXPECT_EQ(parm.SetName(std::string(19, 'N').c_str()), 0);
    EXPECT_EQ(parm.SetName(std::string(20, 'M').c_str()), kGuiValueRefused);
    EXPECT_EQ(parm.GetName(), std::string(19, 'N'));
    EXPECT_EQ(parm.SetValue(std::string(39, 'v').c_str()), 0);
    // Values may have 39 characters, names 19. The tab below is refused at any length.
    EXPECT_EQ(parm.SetValue(std::string(40, 'w').c_str()), kGuiValueRefused);
    EXPECT_EQ(parm.GetValue(), std::string(39, 'v'));
    EXPECT_EQ(parm.SetValue("a\tb"), kGuiValueRefused);
  });
}

TEST_F(Parms, WithoutTheLibraryNothingIsCalled) {
  in_gui([] {
    // The path now names a file that does not exist. It is changed before the first call in this
    // block, so that loading the library fails.
    Czyndll::SetLibraryPath(Czyndll::LibraryPath() + ".missing");
    CParms parm("LID");
    const int before = ErrorList().GetCount();
    // The 0 looks the same as the end of the list; only the entry in ErrorList tells the two
    // apart. The other calls have a code of their own, kGuiNoLibrary.
    EXPECT_EQ(parm.GetFirstParmFromDB(), 0);
    EXPECT_EQ(ErrorsSince(before), 1);
    EXPECT_EQ(LastFunction(), "CParms::GetFirstParmFromDB");
    EXPECT_EQ(LastExplanation(), "m_hzyncal == 0");
    EXPECT_EQ(parm.GetParmFromDB(), kGuiNoLibrary);
    EXPECT_EQ(parm.WriteParmIntoDB(), kGuiNoLibrary);
    COperCmd cmd("LISTCMD");
    EXPECT_EQ(cmd.WriteOperCmdIntoDB(), kGuiNoLibrary);
    EXPECT_EQ(LastFunction(), "COperCmd::WriteOperCmdIntoDB");
  });
}

}  // namespace
}  // namespace zyn::gui::test
