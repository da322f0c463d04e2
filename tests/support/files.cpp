// File and text helpers of the tests.
#include "tests/support/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <thread>

namespace zyn::test {

// Moves whole files, streams and directory listings into strings or lists, and splits, searches or
// generates test data. The functions share no state, and the line counter and the two waits build
// on other helpers here. Reads return what they got instead of reporting an error, so an empty
// result can also mean a file that could not be opened.
void write_file(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

void append_file(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::app);
  f << text;
}

std::string read_file(const std::string& path) {
  // Plain reads: a read error ends the text.  The C++ stream buffer throws
  // there instead, e.g. for /proc/<pid>/environ of a process that ended
  // between the open and the read (ESRCH).
  std::string out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal before the first byte is not the end of the file, so the read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

std::string stream_text(std::FILE* fp) {
  std::string out;
  // Rewinding also writes out buffered output and clears the end and error marks, so text just
  // written to fp can be read back.
  std::rewind(fp);
  char buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) out.append(buf, n);
  return out;
}

// Empty lines are kept: "a\n\nb" gives three lines, "a\n" gives one and an empty text none.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// A line counts once however often part occurs in it.
int count_lines_with(const std::string& text, const std::string& part) {
  int n = 0;
  for (const std::string& line : lines_of(text))
    if (line.find(part) != std::string::npos) ++n;
  return n;
}

namespace {

// Whether path is there (and, with content, not empty) within timeout_ms.
bool wait_for_path(const std::string& path, bool content, int timeout_ms) {
  // The path is checked before the time, so a timeout of 0 still checks once; 25 checks at 0, 10,
  // 20 and 30 ms. Only the sleeps are counted, so the real wait can be longer.
  for (int waited = 0;; waited += 10) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && (!content || st.st_size > 0)) return true;
    if (waited >= timeout_ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

bool wait_for_file(const std::string& path, int timeout_ms) { return wait_for_path(path, false, timeout_ms); }

bool wait_for_content(const std::string& path, int timeout_ms) { return wait_for_path(path, true, timeout_ms); }

std::vector<std::string> dir_entries(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return out;
  while (const dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') out.emplace_back(e->d_name);
  ::closedir(d);
  // readdir() promises no order; sorting lets a test compare with a fixed list.
  std::sort(out.begin(), out.end());
  return out;
}

std::string random_bytes(size_t n) {
  std::string s(n, '\0');
  // The start value must not be zero, or every shift and xor would yield zero again.
  uint64_t x = 0x9e3779b97f4a7c15ull;  // xorshift64
  for (size_t i = 0; i < n; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    s[i] = static_cast<char>(x);
  }
  return s;
}

bool write_all(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  // A write may take only part of the data: if 4096 of 10000 bytes went out, the next round sends
  // the remaining 5904.
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace zyn::test
