// The dialog's actions and the mask stack, run by the automaton over small
// tables with the masks of the build: PUSH and POP to the caller with its
// values, POP at the bottom, POP(M) several levels down, the row that POP
// leaves as it is, RESET, FREE_R by the state as written, a failing PUSH
// and the message line's cut; the copy, defaults, file-name and refresh
// actions on the mask on screen and its caller.
#include "console/zyndia/autact.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "console/lpbmsg.h"
#include "console/zyndia/libaut.h"
#include "console/zyndia/rpbq.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"

namespace {

namespace fs = std::filesystem;

// What the test action SEEN saw: the state, the mask on screen, its field
// 1, the caller and the depth.
struct Seen {
  std::string state, mask, field1, caller;
  int depth;
  bool operator==(const Seen&) const = default;
};
std::vector<Seen> g_seen;

std::string field(int i) {
  char v[LPBVS_BUFSIZE] = "";
  int16_t st = 0;
  (void)lpbgvs(&st, aut_context()->stream, static_cast<int16_t>(i), v);  // "" when there is none
  return v;
}

int seen(const AUTROW*) {
  g_seen.push_back({aut_state(), aut_context()->mask, field(1), aut_context()->caller, aut_depth()});
  return 0;
}
// Types the parameter into field 1 of the mask on screen.
int type(const AUTROW* row) {
  int16_t st = 0;
  return lpbpvs(&st, row->parameter, 1, aut_context()->stream);
}

// Records field n (the parameter) of the mask on screen.
std::vector<std::string> g_values;
int value(const AUTROW* row) {
  g_values.push_back(field(std::atoi(row->parameter)));
  return 0;
}

class Actions : public zyn::test::EnvTest {
 protected:
  void SetUp() override {
    EnvTest::SetUp();
    system_ = tmp_.dir("system");
    write_env("SYSTEM = '" + system_ + "'\nLANGUAGE = E\n");
    for (const std::string& dir :
         {std::string(ZYN_SOURCE_DIR) + "/data/msg", std::string(ZYN_BIN_DIR) + "/../data/console"})
      for (const auto& e : fs::directory_iterator(dir))
        fs::create_symlink(e.path(), system_ + "/" + e.path().filename().string());
  }

  // In a child: the table text as the dialog's table, the actions bound,
  // the automaton run to STOP; then check() looks at what happened.
  void run(const std::string& table, const std::function<void()>& check) const {
    zyn::test::write_file(system_ + "/rdbtab.dat", table);
    zyn::test::in_child([&] {
      g_seen.clear();
      ASSERT_EQ(aut_bind_actions(), 0);
      ASSERT_EQ(aut_bind("SEEN", seen), 0);
      ASSERT_EQ(aut_bind("TYPE", type), 0);
      ASSERT_EQ(aut_bind("VALUE", value), 0);
      g_values.clear();
      ASSERT_EQ(autrun(), 0);
      ASSERT_GT(aut_rows(), 0);
      check();
    });
  }

  std::string system_;
};

struct StackCase {
  const char* name;
  const char* table;
  std::vector<Seen> seen;
};
class MaskStack : public Actions, public ::testing::WithParamInterface<StackCase> {};

TEST_P(MaskStack, GoesBackToTheCallerWithItsValues) {
  run(GetParam().table, [] { EXPECT_EQ(g_seen, GetParam().seen); });
}

const StackCase kStacks[] = {
    {"push_push_pop",
     "INIT 0 0 - PUSH(SND) A\nA 0 0 - TYPE(P1) B\nB 0 0 - PUSH(SNDAP) C\nC 0 0 - SEEN D\n"
     "D 0 0 - POP WRONG\nSND_OPEN 0 0 - SEEN STOP\nWRONG 0 0 - SEEN STOP\n",
     {{"C", "SNDAP", "", "SND", 1}, {"SND_OPEN", "SND", "P1", "STOP", 0}}},
    {"pop_at_the_bottom",
     "INIT 0 0 - PUSH(INI) A\nA 0 0 - POP WRONG\nWRONG 0 0 - SEEN STOP\n", {}},
    {"pop_to_a_mask_three_down",
     "INIT 0 0 - PUSH(INI) A\nA 0 0 - TYPE(1) B\nB 0 0 - PUSH(SND) C\nC 0 0 - PUSH(SNDAP) D\n"
     "D 0 0 - PUSH(SNDL) E\nE 0 0 - SEEN F\nF 0 0 - POP(INI) WRONG\nINI_OPEN 0 0 - SEEN STOP\n"
     "WRONG 0 0 - SEEN STOP\n",
     {{"E", "SNDL", "", "SNDAP", 3}, {"INI_OPEN", "INI", "1", "STOP", 0}}},
    {"push_of_the_mask_on_screen_saves_nothing",
     "INIT 0 0 - PUSH(SND) A\nA 0 0 - TYPE(P1) B\nB 0 0 - PUSH(SND) C\nC 0 0 - SEEN STOP\n",
     {{"C", "SND", "", "STOP", 0}}},
};
INSTANTIATE_TEST_SUITE_P(Tables, MaskStack, ::testing::ValuesIn(kStacks), zyn::test::NamedCase());

// POP names its next state for its own step only: the same row run again
// with its mask on screen takes the table's next state, which it kept.
TEST_F(Actions, PopLeavesItsRowAsTheTableHasIt) {
  run("INIT 0 0 - PUSH(INI) A\nA 0 0 - PUSH(SND) B\nB 0 0 - POP(INI) C\nINI_OPEN 0 0 - SEEN B\n"
      "C 0 0 - SEEN STOP\n",
      [] {
        EXPECT_EQ(g_seen, (std::vector<Seen>{{"INI_OPEN", "INI", "", "STOP", 0}, {"C", "INI", "", "STOP", 0}}));
        EXPECT_STREQ(aut_row(2)->next, "C");
      });
}

// A mask file removed meanwhile fails the PUSH: the fatal rows end the
// dialog in their order, from the state where it failed.
TEST_F(Actions, AFailedActionEndsThroughTheFatalRows) {
  const std::string table =
      "FATAL 1 0 - RESET STOP\n * 1 0 - SEEN FATAL\nINIT 0 0 - PUSH(SND) A\nA 0 0 - TYPE(P1) B\n"
      "B 0 0 - RPBQAP(SND) C\nC 0 0 - PUSH(SNDAP) D\nD 0 0 - SEEN E\nE 0 0 - SEEN STOP\n";
  run(table, [] { EXPECT_EQ(g_seen.size(), 2u); });
  fs::remove(system_ + "/rmESNDAP.mas");
  run(table, [] {
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].state, "D");  // the fatal row, in the state the failed row named
    EXPECT_EQ(aut_fatal, 0);          // then RESET of the FATAL row, and STOP
    ASSERT_NE(rpbq_request(), nullptr);
    EXPECT_STREQ(rpbq_request()->first->sid, "P1");
  });
}

TEST_F(Actions, ResetSetsTheErrorFlagByItsParameter) {
  run("INIT 0 0 - RESET(1) A\nA 0 1 - SEEN B\nA 0 0 - NOOP WRONG\nB 0 0 - RESET C\nC 0 0 - SEEN STOP\n"
      "WRONG 0 0 - SEEN STOP\n",
      [] {
        ASSERT_EQ(g_seen.size(), 2u);
        EXPECT_EQ(g_seen[0].state, "A");
        EXPECT_EQ(g_seen[1].state, "C");
      });
}

TEST_F(Actions, MsgPutsTheUdifTextIntoTheMessageBuffer) {
  run("INIT 0 0 - MSG(NO_VALUE) A\nA 0 0 - SEEN STOP\n",
      [] { EXPECT_STREQ(lpbmsg_buffer()->text, "This field needs a value."); });
  run("INIT 0 0 - MSG(NO_SUCH_TEXT) A\nA 0 0 - SEEN STOP\n A 1 0 - RESET STOP\n",
      [] { EXPECT_TRUE(g_seen.empty()); });  // a message that cannot be had fails the action
}

TEST_F(Actions, ALongerActionWordRunsByItsFirstSixCharacters) {
  run("INIT 0 0 - PUSH(INI) A\nA 0 0 - TYPE(1) B\nB 0 0 - LPBCVSX C\nC 0 0 - SEEN STOP\n",
      [] { EXPECT_EQ(g_seen, (std::vector<Seen>{{"C", "INI", "", "STOP", 0}})); });
}

// The copy, defaults, file-name and refresh actions take the mask on screen
// and the one below it; a mask they do not know fails them.
TEST_F(Actions, TheCopyDefaultsFileAndRefreshActionsTakeTheMaskOnScreen) {
  run("FATAL 1 0 - RESET STOP\n * 1 0 - SEEN FATAL\nINIT 0 0 - PUSH(SND) A\nA 0 0 - RPBDEF B\n"
      "B 0 0 - VALUE(4) C\nC 0 0 - TYPE(P2) D\nD 0 0 - PUSH(SNDAP) E\nE 0 0 - RPBCPY F\nF 0 0 - RPBDEF G\n"
      "G 0 0 - VALUE(1) H\nH 0 0 - RPBUPD I\nI 0 0 - SEEN STOP\n",
      [] {
        EXPECT_EQ(g_values, (std::vector<std::string>{"K", "U"}));
        EXPECT_STREQ(rpbq_sndvals()->sid, "P2");  // SND's field 1, from the caller of SNDAP
        EXPECT_STREQ(rpbq_sndvals()->format, "U");
        ASSERT_EQ(g_seen.size(), 1u);  // RPBUPD on SNDAP failed: the fatal row
        EXPECT_EQ(g_seen[0].state, "I");
      });
  run("FATAL 1 0 - RESET STOP\n * 1 0 - SEEN FATAL\nINIT 0 0 - PUSH(INI) A\nA 0 0 - RPBFIL B\n"
      "B 0 0 - SEEN STOP\n",
      [] {
        ASSERT_EQ(g_seen.size(), 1u);
        EXPECT_EQ(g_seen[0].state, "B");
      });
}

TEST(MessageLine, EightyCharactersShowAs77AndAPlus) {
  struct Case {
    std::string text, shown;
  } cases[] = {
      {std::string(80, 'a'), std::string(77, 'a') + " +"},
      {std::string(79, 'b'), std::string(79, 'b')},
      {"first line\nsecond line", "first line"},
      {"", ""},
  };
  for (const Case& c : cases) {
    char out[LPBVS_BUFSIZE] = "";
    aut_message_line(c.text.c_str(), out);
    EXPECT_EQ(out, c.shown) << c.text;
  }
}

}  // namespace
