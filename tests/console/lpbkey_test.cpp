// Keys and keystroke scripts: the ncurses key table, replay with its pauses
// and messages, recording, and the keyboard after the replay.
#include "console/lpbkey.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "tests/support/capture.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using zyn::test::read_file;
using zyn::test::write_file;

// The keyboard of a test: the keys it still holds; the keys lpbkey gave
// before each pause.
std::deque<int> g_keys;
std::vector<size_t> g_pauses;
// Counted up after lpbkey returns, so a pause made while the third key is fetched is noted as 2.
size_t g_taken = 0;

// ERR is what curses itself gives when no key can be read; a test that takes more keys than it
// queued gets there.
int test_keyboard() {
  if (g_keys.empty()) return ERR;
  int k = g_keys.front();
  g_keys.pop_front();
  return k;
}

// Stands in for the wait, so that replays run at once; it checks the length asked for and notes
// the position.
void test_pause(unsigned seconds) {
  EXPECT_EQ(seconds, 3u);
  g_pauses.push_back(g_taken);
}

// The replay, the record, the key source and the pause are state of the library that outlives a
// test. These tests run without a child, so each must put all four back.
class Keys : public ::testing::Test {
 protected:
  void SetUp() override {
    g_keys.clear();
    g_pauses.clear();
    g_taken = 0;
    lpbkey_set_source(test_keyboard);
    lpbkey_set_pause(test_pause);
  }
  void TearDown() override {
    // A replay that has ended reads as nullptr here and is not closed again; one that a test left
    // unfinished is closed.
    if (lpbkey_replay() != nullptr) (void)std::fclose(lpbkey_replay());
    lpbkey_set_replay(nullptr);
    if (lpbkey_record() != nullptr) (void)std::fclose(lpbkey_record());
    lpbkey_set_record(nullptr);
    lpbkey_set_source(nullptr);
    lpbkey_set_pause(nullptr);
  }
  void replay(const std::string& script) {
    write_file(tmp_.file("in.key"), script);
    lpbkey_set_replay(std::fopen(tmp_.file("in.key").c_str(), "r"));
    // This ASSERT leaves only the helper; the calling test goes on after a failure.
    ASSERT_NE(lpbkey_replay(), nullptr);
  }
  // Asks for exactly n keys; once the script has ended, the rest come from g_keys.
  std::vector<int> take(size_t n) {
    std::vector<int> got;
    for (size_t i = 0; i < n; ++i) {
      got.push_back(lpbkey());
      ++g_taken;
    }
    return got;
  }
  zyn::test::TempDir tmp_;
};

TEST_F(Keys, ZynkeypauseSetsThePauseInMilliseconds) {
  lpbkey_set_pause(nullptr);  // the library's own pause
  ::setenv("ZYNKEYPAUSE", "40", 1);
  replay("<CR>x");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(take(2), (std::vector<int>{13, 'x'}));
  // Only a lower bound, since a busy machine may take longer; the steady clock cannot be set back
  // in between.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40)) << "the pause was made";
  ::unsetenv("ZYNKEYPAUSE");
}

TEST_F(Keys, CursesKeysMapToTheirCodes) {
  struct Case {
    int key;
    int code;
  };
  // Code 0 means that the key has none. The function keys count up from 315, so F5 is 319 and F10
  // is 324, while F11 and F12 give 0. Both forms of backspace become 8.
  const Case cases[] = {
      {KEY_F(1), 315},   {KEY_F(5), 319},      {KEY_F(10), 324},   {KEY_BTAB, 271},  {KEY_HOME, 327},
      {KEY_UP, 328},     {KEY_PPAGE, 329},     {KEY_LEFT, 331},    {KEY_RIGHT, 333}, {KEY_END, 335},
      {KEY_DOWN, 336},   {KEY_NPAGE, 337},     {KEY_DC, 339},      {KEY_BACKSPACE, 8}, {127, 8},
      {'\r', 13},        {'\n', 10},           {27, 27},           {'\t', 9},        {'a', 97},
      {1, 1},            {KEY_IC, 0},          {KEY_F(11), 0},     {KEY_F(12), 0},   {KEY_MOUSE, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(lpbkey_map(c.key), c.code) << c.key;
}

TEST_F(Keys, KeyboardDropsKeysWithoutCode) {
  // The first three have code 0 and are passed over inside one lpbkey call, which then returns 316
  // for F2.
  g_keys = {KEY_IC, KEY_F(11), KEY_F(12), KEY_F(2), 'x'};
  EXPECT_EQ(take(2), (std::vector<int>{316, 'x'}));
}

TEST_F(Keys, ReplayGivesKeysWithPausesThenTheKeyboard) {
  // The line break after <CR> is layout and gives no key. The fifth call meets the end of the
  // script and returns the keyboard's z in its place.
  replay("Ab<CR>\n<F3>");
  g_keys = {'z'};
  zyn::test::CaptureFd out(1);
  EXPECT_EQ(take(5), (std::vector<int>{65, 98, 13, 317, 'z'}));
  EXPECT_EQ(out.text(), "I: EOF found; stop keybd.simul.\n");
  EXPECT_EQ(g_pauses, (std::vector<size_t>{2, 3}));  // before the third and the fourth key
  EXPECT_EQ(lpbkey_replay(), nullptr);
}

TEST_F(Keys, TokensWithoutPauseAndTheEndToken) {
  // <EOF> ends the replay without the message that the real end of the file gives, and the text
  // behind it is never typed.
  replay("<BACK><TAB><ENTF><POS1><END><L><R><D><EOF>rest");
  g_keys = {'k'};
  zyn::test::CaptureFd out(1);
  EXPECT_EQ(take(9), (std::vector<int>{8, 9, 339, 327, 335, 331, 333, 336, 'k'}));
  EXPECT_EQ(out.text(), "");
  EXPECT_TRUE(g_pauses.empty());
}

TEST_F(Keys, BadTokensStopTheReplay) {
  struct Case {
    const char* script;
    const char* message;
  };
  // Names are matched with their case, so cr is unknown although CR is a key. ABCDEF has its
  // closing bracket but is too long for a name, and so gets the other message.
  const Case cases[] = {
      {"a<XY>bc", "S: could not translate name = |XY|\n"},
      {"a<>bc", "S: could not translate name = ||\n"},
      {"a<cr>bc", "S: could not translate name = |cr|\n"},
      {"a<ABCDEF>bc", "S: TOK_END not found; stop keybd.simul.\n"},
  };
  for (const Case& c : cases) {
    replay(c.script);
    g_keys = {'k'};
    zyn::test::CaptureFd out(1);
    // The key before the bad token still counts; bc is dropped and the same call goes on to the
    // keyboard.
    EXPECT_EQ(take(2), (std::vector<int>{'a', 'k'})) << c.script;
    EXPECT_EQ(out.text(), c.message) << c.script;
    EXPECT_EQ(lpbkey_replay(), nullptr);
  }
}

TEST_F(Keys, UnprintableCharactersOfAScriptAreSkipped) {
  // Only 1, the blank and <AF10> are keys here; control characters, 127 and the byte above it are
  // passed over.
  replay("\t1\r\n \x01\x7f\xe4<AF10>");
  zyn::test::CaptureFd out(1);
  EXPECT_EQ(take(3), (std::vector<int>{'1', ' ', 369}));
  EXPECT_EQ(g_pauses, (std::vector<size_t>{2}));
}

TEST_F(Keys, RecordingDuringAReplayWritesTheSameScript) {
  // Fourteen keys, laid out as the recorder writes them: a line break follows keys such as <CR>
  // and <F10>, but not <BACK>, <TAB> or <ENTF>. Another layout would replay the same and fail the
  // comparison.
  const std::string script = "Ab<CR>\n<STAB>\n<BACK><TAB><U>\n<PGUP>\n<PGDN>\n<ENTF><F10>\nx <ESC>\n";
  replay(script);
  lpbkey_set_record(std::fopen(tmp_.file("out.key").c_str(), "w"));
  ASSERT_NE(lpbkey_record(), nullptr);
  zyn::test::CaptureFd out(1);
  (void)take(14);
  (void)std::fclose(lpbkey_record());
  // The file is closed already; left set, TearDown would close it a second time.
  lpbkey_set_record(nullptr);
  EXPECT_EQ(read_file(tmp_.file("out.key")), script);
}

TEST_F(Keys, KeyWithoutNameIsNotRecorded) {
  lpbkey_set_record(std::fopen(tmp_.file("out.key").c_str(), "w"));
  // Code 1 reaches the caller like any other key; it only has no name that a script could hold, so
  // the record leaves it out.
  g_keys = {1, 'q', KEY_F(1)};
  zyn::test::CaptureFd out(1);
  EXPECT_EQ(take(3), (std::vector<int>{1, 'q', 315}));
  EXPECT_EQ(out.text(), "S: could not translate key = 1\n");
  (void)std::fflush(lpbkey_record());
  EXPECT_EQ(read_file(tmp_.file("out.key")), "q<F1>\n");
}

}  // namespace
