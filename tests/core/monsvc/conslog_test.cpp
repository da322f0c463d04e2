// The console log: one registered console, its start and stop lines, lines
// wrapped at 80 characters, the file cut to its last 3200 bytes beyond
// RLCOMAXSIZE, and the monitor log's copy of selected classes.
#include "core/monsvc/conslog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/base/rpdprm.h"
#include "core/monsvc/monlog.h"
#include "core/monsvc/monsvc_fixture.h"

namespace {

using namespace zyn::monsvctest;

// Checks what reaches the console log when a console is registered, written to and stopped. The
// calls run in a child process, and the parent then reads the log file and compares it with the
// expected text. Messages go through rpmoms, raw text through write_console, and rpmmsg writes the
// monitor log and copies chosen classes to the console. A console has to be started before its
// messages are accepted.
class ConsLog : public zyn::monsvctest::MonsvcTest {
 protected:
  void SetUp() override {
    MonsvcTest::SetUp();
    environment("LOGFORMAT = ''\n");
  }
  std::string console() const { return read_file(dbdir_ + "/rlco.log"); }
};

// The length passed includes the terminating zero: a text of 3 characters is given as 4.
int put(const std::string &text) { return write_console(text.c_str(), static_cast<int>(text.size()) + 1); }

TEST_F(ConsLog, StartRegistersOneConsoleAndWritesItsLines) {
  const std::string env = env_;
  in_db([env] {
    // Starts at 1 so that the 0 checked below must have been written by the call.
    int32_t number = 1;
    EXPECT_EQ(rpmo_console_number(&number, "zyncns"), 0) << "the name before the first start";
    EXPECT_EQ(number, 0);
    EXPECT_EQ(rpmoms(nullptr, "E", "nobody listens"), RPMO_NONE);
    ASSERT_EQ(rpmoss("start_cns", "ZYNCNS"), 0);
    // Only one console can be registered: a second start is refused and ZYNCNS stays the active
    // one.
    EXPECT_EQ(rpmoss("start_cns", "OTHER"), RPMO_ACTIVE);
    EXPECT_EQ(rpmo_console_number(&number, "ZYNCNS"), 0);
    EXPECT_EQ(number, RPMO_CONSOLE_NUMBER);
    EXPECT_EQ(rpmo_console_number(&number, "OTHER"), RPMO_NONE);
    EXPECT_EQ(rpmoms("OTHER", "E", "not for this console"), RPMO_NONE);
    EXPECT_EQ(rpmoms("ZYNCNS", "E", "for the console"), 0);
    EXPECT_EQ(rpmoms(nullptr, nullptr, "no prefix"), 0);
    EXPECT_EQ(rpmoss("stop_cns", "OTHER"), RPMO_NONE);
    // The name may be a pattern here: "ZYN*" stops ZYNCNS, while "OTHER" above matched nothing.
    EXPECT_EQ(rpmoss("stop_cns", "ZYN*"), 0);
    EXPECT_EQ(rpmoms(nullptr, "E", "after the stop"), RPMO_NONE);
    EXPECT_EQ(rpmoss("restart", "ZYNCNS"), RPMO_BAD_ACTION);
  });
  // Refused calls leave no line. A message is written as class, colon and text, and with a null
  // class the text follows "print: " directly.
  EXPECT_EQ(console(), "startcns: ZYNCNS   /e" + env + "\nprint: E: for the console\nprint: no prefix\nstopcns\n");
  EXPECT_GE(trace_count("rpmoss: invalid value restart for s_action"), 1);
}

TEST_F(ConsLog, InWatchModeNoStartLineIsWritten) {
  in_db([] {
    char mode[] = "w";
    // Has to come before start_cns, which decides by the mode whether to write its line.
    ASSERT_EQ(rpdprm("set", "ZYNMODE", mode), 0);
    ASSERT_EQ(start_cns("ZYNCNS"), 0);
    EXPECT_EQ(rpmoms(nullptr, "B", "registered all the same"), 0);
  });
  EXPECT_EQ(console(), "print: B: registered all the same\n");
}

TEST_F(ConsLog, LongTextsAreBrokenIntoLinesOf80) {
  std::string t200;
  for (int i = 0; i < 200; ++i) t200 += static_cast<char>('a' + i % 26);
  const std::string t79(79, 'x');
  const std::string t80 = std::string(79, 'y') + "Z";
  const std::string with_nl = std::string(10, 'n') + "\n" + std::string(100, 'm');
  in_db([&] {
    ASSERT_EQ(start_cns("ZYNCNS"), 0);
    ASSERT_EQ(stop_cns("ZYNCNS"), 0);  // the file stays the process's output
    EXPECT_EQ(put(t200), 0);
    EXPECT_EQ(put(t79), 0);
    EXPECT_EQ(put(t80), 0);
    EXPECT_EQ(put(with_nl), 0);
  });
  const std::string log = console();
  // Skips the 8 characters of "stopcns" and its newline, so that only the raw texts are compared.
  const size_t start = log.find("stopcns\n") + 8;
  // A line holds 79 characters and a "+" when it goes on. 200 characters give 79, 79 and 42; 79
  // fit without a break; 80 already push the "Z" to a new line. A newline in the text restarts the
  // count, so the 100 m split into 79 and 21.
  const std::string expect = t200.substr(0, 79) + "+\n" + t200.substr(79, 79) + "+\n" + t200.substr(158) + "\n" +
                             t79 + "\n" + t80.substr(0, 79) + "+\nZ\n" + std::string(10, 'n') + "\n" +
                             std::string(79, 'm') + "+\n" + std::string(21, 'm') + "\n";
  EXPECT_EQ(log.substr(start), expect);
}

TEST_F(ConsLog, TheLogIsCutToItsLast3200BytesBeyondItsMaximum) {
  in_db([] {
    zyn::cmdtest::add_parm("RLCOMAXSIZE", 4, 10, "10000");
    ASSERT_EQ(start_cns("ZYNCNS"), 0);
    // Lines of 50 bytes: the 200th passes 10000 with the start line.
    for (int i = 0; i < 200; ++i) {
      char text[64];
      std::snprintf(text, sizeof text, "line %05d %s", i, std::string(38, '.').c_str());
      ASSERT_EQ(put(text), 0) << i;
    }
  });
  const std::string log = console();
  // Exactly 3200 shows that the cut came with the last line: any line written after it would have
  // made the file longer. That is 64 whole lines of 50 bytes.
  EXPECT_EQ(log.size(), 3200u);
  const std::string tail = "line 00199 " + std::string(38, '.') + "\n";
  EXPECT_EQ(log.substr(log.size() - tail.size()), tail);
}

TEST_F(ConsLog, MonitorLogCopiesSelectedClassesWithOrWithoutTime) {
  struct Case {
    const char *cnsmsgs;
    bool with_time;
  };
  // The "T" in the selection is no message class here: with it the copied line contains the time,
  // without it only the text.
  for (const Case c : {Case{"BEST", true}, Case{"BES", false}}) {
    in_child([&] {
      open_db();
      (void)delPTelem("CNSMSGS");  // none yet is fine
      // Both rounds use the same database, so the row of the first round has to be deleted before
      // this insert.
      zyn::cmdtest::add_parm("CNSMSGS", 1, 10, c.cnsmsgs);
      ASSERT_EQ(start_cns("ZYNCNS"), 0);
      // The record begins with four zero bytes. The class letter stands at offset 4 and the text
      // follows after a blank.
      std::string rec(4, '\0');
      rec += "E text of class E";
      rec[5] = ' ';
      ASSERT_EQ(rpmmsg(rec.c_str()), 0);
      rec[4] = 'I';
      ASSERT_EQ(rpmmsg(rec.c_str()), 0);
    });
    const std::string log = console();
    EXPECT_NE(log.find(c.with_time ? "print: E: now text of class E\n" : "print: E: text of class E\n"),
              std::string::npos)
        << c.cnsmsgs << "\n" << log;
    EXPECT_EQ(log.find("print: I:"), std::string::npos) << "class I is not selected";
    EXPECT_NE(read_file(dbdir_ + "/rlog.log").find("\nI: now text of class E\n"), std::string::npos)
        << "every class goes to the monitor log";
  }
}

}  // namespace
