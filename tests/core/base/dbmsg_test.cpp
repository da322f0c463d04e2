// Database-tool messages: standard output without a listener, pieces in the
// online channel while a listener exists, the end marker, the language.
#include "core/base/dbmsg.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/named/named.h"
#include "platform/pipe/msgpipe.h"
#include "tests/support/capture.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace zyn::msgpipe;
using namespace zyn::test;

// A catalogue of the group DBTST: the class is the first letter of the name,
// the text the one argument.
const char* const kCatalogueE =
    "Test messages.\n"
    "\\MSG(INFO-,I,T:S)\n\\VAR(T)\n"
    "\\MSG(ERROR-,E,T:S)\n\\VAR(T)\n"
    "\\MSG(WARN-,W,T:S)\n\\VAR(T)~\n";
// Holds INFO alone and puts "de: " before the argument, so the output itself shows which of the
// two catalogues supplied a text.
const char* const kCatalogueD = "\\MSG(INFO-,I,T:S)\nde: \\VAR(T)~\n";

// Gives each test its own database directory and message files. DB names the directory in which a
// test creates the listener's channel and event, SYSTEM the one where the rm*.msg files lie. The
// messages are sent from child processes, so that one test's language, open channel or captured
// output does not reach the next.
class DbMsg : public zyn::test::EnvTest {
 protected:
  void SetUp() override {
    EnvTest::SetUp();
    db_ = tmp_.dir("DB");
    write_file(tmp_.file("rmEDBTST.msg"), kCatalogueE);
    write_file(tmp_.file("rmDDBTST.msg"), kCatalogueD);
    write_env("DB = '" + db_ + "'\nSYSTEM = '" + tmp_.path() + "'\n");
  }

  // Reads the pieces of one writer until it closes.
  std::vector<std::string> pieces(PipeServer& server) {
    std::vector<std::string> out;
    // The failure is returned as a piece of text: the gtest ASSERT macros need a void function,
    // and this way the caller's comparison fails and shows the reason.
    if (server.accept(10000) != kPipeOk) return {"<no writer>"};
    for (;;) {
      std::string m;
      const int rc = server.read(&m, 10000);
      // The writer's close ends the list and adds nothing to it. The "END" that the tests expect
      // is an ordinary message which arrived before the close.
      if (rc == kPipeEnd) return out;
      if (rc != kPipeOk) {
        out.push_back("<read failed>");
        return out;
      }
      out.push_back(m);
    }
  }

  std::string db_;
};

TEST_F(DbMsg, WithoutListenerMessagesGoToStandardOutput) {
  in_child([] {
    CaptureFd out(1);
    EXPECT_EQ(dbmsg_output("DBTST", "INFO", 1, "table KT dumped", 0), DBMSG_OK);
    // On standard output a line end inside the text is written as it is. In the channel the same
    // kind of text is cut there into two pieces.
    EXPECT_EQ(dbmsg_output("DBTST", "ERROR", 1, "two\nlines", 0), DBMSG_OK);
    EXPECT_EQ(dbmsg_output("END", "", 0, 0), DBMSG_OK);  // prints nothing
    EXPECT_EQ(dbmsg_output("DBTST", "WARN", 1, "after the end", 0), DBMSG_OK);
    EXPECT_EQ(out.text(), "I: table KT dumped\nE: two\nlines\nW: after the end\n");
  });
}

TEST_F(DbMsg, WithListenerTextArrivesInPiecesAndEndClosesIt) {
  PipeServer server;
  ASSERT_EQ(server.create(db_, DBMSG_PIPE_NAME, DBMSG_EVENT_NAME), kPipeOk);
  const std::string long_text(197, 'x');  // "I: " + 197 = 200 characters
  pid_t child = spawn([&] {
    CaptureFd out(1);
    // Return codes are collected with |=, so one failing call leaves rc nonzero even if later
    // calls succeed. The exit status is the child's way to tell the parent.
    int rc = dbmsg_output("DBTST", "INFO", 1, long_text.c_str(), 0);
    rc |= dbmsg_output("DBTST", "ERROR", 1, "1234567\nthe rest of it", 0);
    rc |= dbmsg_output("END", nullptr, 0, 0);
    return rc == 0 && out.text().empty() ? 0 : 1;
  });
  const auto got = pieces(server);
  EXPECT_EQ(wait_child(child, 20000), 0);
  const std::string full = "I: " + long_text;
  // 200 characters are cut at 80, giving pieces of 80, 80 and 40. The second message is cut at its
  // line end, which is itself dropped, and the remainder gets no "E: " of its own.
  const std::vector<std::string> want = {full.substr(0, 80), full.substr(80, 80), full.substr(160),
                                         "E: 1234567", "the rest of it", "END"};
  EXPECT_EQ(got, want);
  // The comparison above lets the test go on after a mismatch, so the size must be asserted before
  // got[2] is read.
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[2].size(), 40u);
}

// The writer is started before the listener exists, as a tool would be: a
// forked child would otherwise share the listener's event.
TEST_F(DbMsg, EachRunAfterTheEndMarkerLooksForTheListenerAgain) {
  // The pipe orders the two processes: 's' tells the child that the listener exists, 'g' that it
  // is gone. Exit codes 2 and 3 show which signal did not come.
  int sync[2];
  ASSERT_EQ(::pipe(sync), 0);
  pid_t child = spawn([&] {
    CaptureFd out(1);
    if (read_byte(sync[0], 10000) != 's') return 2;
    int rc = dbmsg_output("DBTST", "INFO", 1, "online", 0);
    // The group is ENDE here, yet the listener receives the plain marker "END".
    rc |= dbmsg_output("ENDE", nullptr, 0, 0);  // any group beginning with END
    if (read_byte(sync[0], 10000) != 'g') return 3;
    rc |= dbmsg_output("DBTST", "INFO", 1, "offline now", 0);
    return rc == 0 && out.text() == "I: offline now\n" ? 0 : 1;
  });
  // Held by pointer so that the listener can be destroyed in the middle of the test, while the
  // child still runs.
  auto server = std::make_unique<PipeServer>();
  ASSERT_EQ(server->create(db_, DBMSG_PIPE_NAME, DBMSG_EVENT_NAME), kPipeOk);
  ASSERT_EQ(::write(sync[1], "s", 1), 1);
  // The child is still alive and waiting for 'g' at this point, so the list can end cleanly only
  // because the end marker closed the channel. Without that close the read would fail and add
  // "<read failed>".
  EXPECT_EQ(pieces(*server), (std::vector<std::string>{"I: online", "END"}));
  server.reset();  // the listener is gone
  ASSERT_EQ(::write(sync[1], "g", 1), 1);
  EXPECT_EQ(wait_child(child, 20000), 0);
  ::close(sync[0]);
  ::close(sync[1]);
}

// The event is what announces a listener. With the event present but no channel behind it, the
// call fails and does not fall back to standard output: the report of the failed open is printed,
// the text "lost?" is not.
TEST_F(DbMsg, EventWithoutChannelGives173) {
  // Must stay in scope until the child has finished, since the child has to find the event.
  zyn::named::NamedEvent ev;
  bool created = false;
  ASSERT_EQ(ev.open_or_create(db_, DBMSG_EVENT_NAME, &created), zyn::named::kNamedOk);
  in_child([] {
    CaptureFd out(1);
    EXPECT_EQ(dbmsg_output("DBTST", "INFO", 1, "lost?", 0), DBMSG_ERR_OPEN);
    EXPECT_EQ(out.text(), "CreateFile, rc = " + std::to_string(ENOENT) + "\n");
  });
}

TEST_F(DbMsg, ListenerGoneInTheMiddleGives174) {
  auto server = std::make_unique<PipeServer>();
  ASSERT_EQ(server->create(db_, DBMSG_PIPE_NAME, DBMSG_EVENT_NAME), kPipeOk);
  int sync[2];
  ASSERT_EQ(::pipe(sync), 0);
  // The first message opens the channel, and no end marker follows, so the second goes to the same
  // channel after its reader has gone. The write then fails with EPIPE, and the report names the
  // piece that was lost. Each exit code from 2 to 5 stands for one failed step.
  pid_t child = spawn([&] {
    CaptureFd out(1);
    if (dbmsg_output("DBTST", "INFO", 1, "first", 0) != 0) return 2;
    if (read_byte(sync[0], 10000) != 'c') return 3;
    if (dbmsg_output("DBTST", "INFO", 1, "second", 0) != DBMSG_ERR_WRITE) return 4;
    return out.text() == "WriteFile s_msg = I: second, rc = " + std::to_string(EPIPE) + "\n" ? 0 : 5;
  });
  // Accepting and reading "first" before the reset makes sure the channel was in use. If the
  // listener went earlier, the child could fail at its first message and the test would miss the
  // write error.
  ASSERT_EQ(server->accept(10000), kPipeOk);
  std::string m;
  ASSERT_EQ(server->read(&m, 10000), kPipeOk);
  EXPECT_EQ(m, "I: first");
  server.reset();
  ASSERT_EQ(::write(sync[1], "c", 1), 1);
  EXPECT_EQ(wait_child(child, 20000), 0);
  ::close(sync[0]);
  ::close(sync[1]);
}

TEST_F(DbMsg, FormattingFailureIsReportedOnStandardError) {
  in_child([] {
    CaptureFd err(2);
    // The group exists but the name does not, which gives error 02. In the next call no file
    // exists for the group, which gives 05. ARGS repeats the argument count passed by the caller,
    // 1 and then 2.
    EXPECT_EQ(dbmsg_output("DBTST", "MISSING", 1, "a", 0), DBMSG_ERR_FORMAT);
    EXPECT_EQ(dbmsg_output("NOGROUP", "INFO", 2, "a", "b", 0), DBMSG_ERR_FORMAT);
    EXPECT_EQ(err.text(),
              "S: error 02 occured when retrieving message\n     MSGGROUP=DBTST ;  MSGNAME=MISSING ;  ARGS=1\n"
              "S: error 05 occured when retrieving message\n     MSGGROUP=NOGROUP ;  MSGNAME=INFO ;  ARGS=2\n");
  });
}

TEST_F(DbMsg, LanguageSetByTheToolElseTheEnvironment) {
  // Replaces the file written by SetUp. This works because the child that reads it is started
  // afterwards.
  write_file(env_, "DB = '" + db_ + "'\nSYSTEM = '" + tmp_.path() + "'\nLANGUAGE = 'd'\n");
  in_child([] {
    EXPECT_STREQ(dbmsg_get_language(), "D");  // the environment upper-cases it
    CaptureFd out(1);
    ASSERT_EQ(dbmsg_output("DBTST", "INFO", 1, "x", 0), 0);
    EXPECT_EQ(dbmsg_set_language("E"), 0);
    // An empty or null language is refused with -1 and leaves the earlier choice in force, as the
    // "E" read back below shows.
    EXPECT_EQ(dbmsg_set_language(""), -1);
    EXPECT_EQ(dbmsg_set_language(nullptr), -1);
    EXPECT_STREQ(dbmsg_get_language(), "E");
    ASSERT_EQ(dbmsg_output("DBTST", "INFO", 1, "y", 0), 0);
    // "x" was formatted with the D catalogue and "y" with the E one, so a language set between two
    // messages takes effect at the next message.
    EXPECT_EQ(out.text(), "I: de: x\nI: y\n");
  });
}

}  // namespace
