// Programs in a tmux session.
#include "tests/support/tmux.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "tests/support/files.h"

namespace zyn::test {

// Drives tmux by shell commands run through std::system. start names the server socket and the
// exit status file, and the later calls reach the same server through that socket. Output comes
// back through one file that run overwrites on each call, so calls on one object must not overlap.
// The destructor kills the server only once start has set the socket, and its body runs before the
// temporary directory member removes the socket file.
Tmux::~Tmux() {
  if (!socket_.empty()) (void)std::system((tmux() + " kill-server >/dev/null 2>&1").c_str());
}

bool Tmux::available() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

std::string Tmux::quote(const std::string& text) {
  std::string out = "'";
  // A single quote cannot be escaped inside single quotes, so each one closes the string, adds an
  // escaped quote and opens it again: a'b becomes 'a'\''b'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string Tmux::tmux() const { return "tmux -S " + quote(socket_) + " -f /dev/null"; }

std::string Tmux::run(const std::string& args) const {
  const std::string out = tmp_.file("tmux.out");
  (void)std::system((tmux() + " " + args + " > " + quote(out) + " 2>/dev/null").c_str());
  return read_file(out);
}

bool Tmux::start(const std::string& command, int cols, int rows) {
  socket_ = tmp_.file("tmux.sock");
  status_ = tmp_.file("exit.code");
  // The shell keeps the pane open after the command, so that its last
  // screen can still be read.
  const std::string inner = command + "; echo $? > " + quote(status_) + "; exec sleep 600";
  // inner is quoted twice because two shells unpack it before sh -c sees it: the one of
  // std::system and the one tmux starts.
  const std::string cmd = tmux() + " new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) +
                          " " + quote("sh -c " + quote(inner));
  return std::system(cmd.c_str()) == 0;
}

std::string Tmux::screen(bool attributes) const { return run(attributes ? "capture-pane -e -p" : "capture-pane -p"); }

std::string Tmux::row(int n) const {
  std::istringstream in(screen());
  std::string line;
  for (int i = 0; std::getline(in, line); ++i)
    if (i == n) break;
  // getline fails when the screen has no row n, which gives an empty string.
  if (in.fail()) return "";
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

bool Tmux::wait_until(const std::function<bool(const std::string&)>& pred, int timeout_ms) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // The screen is tested before the clock, so a timeout of 0 still looks once.
    if (pred(screen())) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool Tmux::wait_for(const std::string& text, int timeout_ms) const {
  return wait_until([&](const std::string& s) { return s.find(text) != std::string::npos; }, timeout_ms);
}

void Tmux::keys(const std::string& names) const { (void)run("send-keys " + names); }

void Tmux::type(const std::string& text) const { (void)run("send-keys -l " + quote(text)); }

std::pair<int, int> Tmux::cursor() const {
  std::istringstream in(run("display-message -p '#{cursor_x} #{cursor_y}'"));
  int x = -1;
  // Both stay -1 when tmux prints nothing.
  int y = -1;
  in >> x >> y;
  return {x, y};
}

int Tmux::pid() const { return std::atoi(run("display-message -p '#{pane_pid}'").c_str()); }

int Tmux::exit_code(int timeout_ms) const {
  if (!wait_for_content(status_, timeout_ms)) return -1;
  std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the line is written whole
  return std::atoi(read_file(status_).c_str());
}

}  // namespace zyn::test
