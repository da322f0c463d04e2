// Small file and text helpers of the tests: whole-file reads and writes,
// lines of a text, a bounded wait for a file that another process writes,
// and bytes that do not compress.
#ifndef ZYN_TESTS_SUPPORT_FILES_H
#define ZYN_TESTS_SUPPORT_FILES_H

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace zyn::test {

// Writes text to path, replacing the file.
void write_file(const std::string& path, const std::string& text);
// Appends text to path (made when missing).
void append_file(const std::string& path, const std::string& text);
// The whole file; empty when it cannot be opened, what came before a read
// error when one fails (never an exception).
std::string read_file(const std::string& path);
// Everything stream fp holds, read from its start (a temporary file that a
// function under test wrote to).
std::string stream_text(std::FILE* fp);
// The lines of text, split at "\n" (a last line without one counts).
std::vector<std::string> lines_of(const std::string& text);
// Number of lines of text that contain part.
int count_lines_with(const std::string& text, const std::string& part);
// Whether path exists within timeout_ms (checked every 10 ms).
bool wait_for_file(const std::string& path, int timeout_ms = 20000);
// Whether path exists and holds at least one byte within timeout_ms (for a
// file that another process makes first and writes after).
bool wait_for_content(const std::string& path, int timeout_ms = 20000);
// n bytes of a fixed pseudo-random sequence (the same for every n: a
// shorter one is the start of a longer one); nothing compresses them.
std::string random_bytes(size_t n);
// The names in directory dir that do not begin with '.', sorted; none when
// it cannot be read.
std::vector<std::string> dir_entries(const std::string& dir);

// Writes all n bytes of data to fd, going on after interruptions; false on
// a failed or empty write.
bool write_all(int fd, const void* data, size_t n);

}  // namespace zyn::test

#endif
