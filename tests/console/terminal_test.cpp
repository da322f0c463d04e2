// Keys in a real terminal: the key echo runs in a detached tmux session of
// 80 x 25 cells and the test types the keys through tmux.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using zyn::test::read_file;

// Each test talks to a tmux server of its own, through a socket in its temporary directory.
// start() launches the key echo, which writes to out_; send() types keys, and lines() reads back
// what the echo has written. Nothing signals when the echo is done, so tests poll: they wait for
// the first line, "ready", before typing.
class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips before socket_ is set, which is how TearDown knows that there is no server to end.
    if (std::system("tmux -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
    socket_ = tmp_.file("tmux.sock");
    out_ = tmp_.file("keys.txt");
  }
  void TearDown() override {
    // The session is detached and would outlive the test. It has to end while tmp_, which holds
    // the socket, still exists.
    if (!socket_.empty()) (void)std::system((tmux() + " kill-server >/dev/null 2>&1").c_str());
  }
  // The own socket keeps the test away from a running tmux of the user, and the empty
  // configuration keeps personal key bindings and options out.
  std::string tmux() const { return "tmux -S '" + socket_ + "' -f /dev/null"; }
  // True means that tmux made the session, not that the echo is running. The options land inside a
  // double-quoted shell command, so they may hold single quotes but no double ones. The sleep
  // keeps the pane open after the echo ends, so that its last screen can still be captured.
  bool start(int cols, int rows, const std::string& options = "") {
    const std::string cmd = tmux() + " new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) +
                            " \"" + std::string(ZYN_BIN_DIR) + "/zynkeyecho " + options + " '" + out_ +
                            "'; sleep 5\"";
    return std::system(cmd.c_str()) == 0;
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> got;
    // The file may not exist yet when the first poll comes; that counts as no lines.
    std::string text = ::access(out_.c_str(), R_OK) == 0 ? read_file(out_) : "";
    size_t p = 0;
    // A last line without its newline is left out, so a half-written code is not taken for a whole
    // one.
    for (size_t nl; (nl = text.find('\n', p)) != std::string::npos; p = nl + 1) got.push_back(text.substr(p, nl - p));
    return got;
  }
  // Waits at most 5 s until the echo has written n lines.
  bool wait_lines(size_t n) const {
    for (int i = 0; i < 500; ++i) {
      if (lines().size() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Waits at most 5 s until the screen shows text; the screen.
  std::string wait_screen(const std::string& text) const {
    // When the time runs out the last screen is returned without the text, so callers must search
    // it themselves.
    std::string screen;
    const std::string cap = tmp_.file("screen.txt");
    for (int i = 0; i < 500 && screen.find(text) == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      (void)std::system((tmux() + " capture-pane -p > '" + cap + "' 2>/dev/null").c_str());
      screen = read_file(cap);
    }
    return screen;
  }
  std::string tmux_out(const std::string& args) const {
    const std::string cap = tmp_.file("tmux.txt");
    (void)std::system((tmux() + " " + args + " > '" + cap + "' 2>/dev/null").c_str());
    return read_file(cap);
  }
  // The names reach the shell unquoted, so "IC F11 F12 a" becomes four keys. A failed ASSERT here
  // leaves only this function, and the test goes on.
  void send(const std::string& key) const { ASSERT_EQ(std::system((tmux() + " send-keys " + key).c_str()), 0) << key; }

  zyn::test::TempDir tmp_;
  std::string socket_;
  std::string out_;
};

TEST_F(Terminal, KeysGiveTheirCodes) {
  struct Case {
    const char* keys;  // tmux key names, typed one after the other
    const char* code;
  };
  const Case cases[] = {
      {"F1", "315"},  {"F2", "316"},        {"F3", "317"},         {"F4", "318"},     {"F5", "319"},
      {"F6", "320"},  {"F7", "321"},        {"F8", "322"},         {"F9", "323"},     {"F10", "324"},
      {"BTab", "271"}, {"Home", "327"},     {"Up", "328"},         {"PPage", "329"},  {"Left", "331"},
      {"Right", "333"}, {"End", "335"},     {"Down", "336"},       {"NPage", "337"},  {"DC", "339"},
      {"BSpace", "8"}, {"Enter", "13"},     {"C-j", "10"},         {"Escape", "27"},  {"Tab", "9"},
      {"IC F11 F12 a", "97"},  // Insert, F11 and F12 give nothing
  };
  ASSERT_TRUE(start(80, 25));
  ASSERT_TRUE(wait_lines(1));
  ASSERT_EQ(lines()[0], "ready");
  size_t n = 1;
  for (const Case& c : cases) {
    send(c.keys);
    ASSERT_TRUE(wait_lines(n + 1)) << c.keys;
    EXPECT_EQ(lines()[n], c.code) << c.keys;
    ++n;
  }
  send("q");
}

TEST_F(Terminal, TextAttributesCursorAndClear) {
  ASSERT_TRUE(start(80, 25, "-T"));
  ASSERT_TRUE(wait_lines(1));
  std::string screen;
  // Polls by itself rather than through wait_screen, because the capture needs -e to keep the
  // escape sequences that show reverse video.
  for (int i = 0; i < 500 && screen.find("reverse te") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    screen = tmux_out("capture-pane -e -p");
  }
  EXPECT_EQ(screen.rfind("normal", 0), 0u) << screen;
  // The reverse text is cut at the right edge and shown in reverse video.
  EXPECT_NE(screen.find("\x1b[7mreverse te"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("reverse tex"), std::string::npos) << screen;
  // tmux counts cells from 0, so this is the fourth column of the eighth row.
  EXPECT_EQ(tmux_out("display-message -p '#{cursor_x} #{cursor_y}'"), "3 7\n");
  send("c");
  // The key c clears the screen and is echoed as well, which makes the second line. The screen may
  // change a little later, hence the second poll.
  ASSERT_TRUE(wait_lines(2));
  for (int i = 0; i < 500 && screen.find("normal") != std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    screen = tmux_out("capture-pane -p");
  }
  EXPECT_EQ(screen.find_first_not_of(" \n"), std::string::npos) << screen;
  EXPECT_EQ(tmux_out("display-message -p '#{cursor_x} #{cursor_y}'"), "0 0\n");
  send("q");
}

TEST_F(Terminal, ASmallerTerminalIsRefused) {
  ASSERT_TRUE(start(60, 20));
  const std::string screen = wait_screen("80 x 25");
  EXPECT_NE(screen.find("the console needs 80 x 25"), std::string::npos) << screen;
  // Not even "ready" is written: the size is refused before the echo takes keys.
  EXPECT_TRUE(lines().empty());
}

TEST_F(Terminal, ReplayEndsOnTheScreenAndTheKeyboardFollows) {
  zyn::test::write_file(tmp_.file("in.key"), "Ab\n<TAB>");
  ASSERT_TRUE(start(80, 25, "-I '" + tmp_.file("in.key") + "'"));
  ASSERT_TRUE(wait_lines(4));
  // "ready" and three codes: A, b and Tab. The line break in the key file gives no code of its
  // own.
  EXPECT_EQ(lines(), (std::vector<std::string>{"ready", "65", "98", "9"}));
  const std::string screen = wait_screen("I: EOF found; stop keybd.simul.");
  EXPECT_NE(screen.find("I: EOF found; stop keybd.simul."), std::string::npos) << screen;
  // Typed after the file has ended: its code 120 shows that the real keyboard has taken over.
  send("x");
  ASSERT_TRUE(wait_lines(5));
  EXPECT_EQ(lines()[4], "120");
  send("q");
}

}  // namespace
