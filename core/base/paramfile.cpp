// Environment key files: ReadParamFile and WriteParamFile.
//
// A key file is a text file of "key = value" lines; "*" lines are comments.
// A line is split into words at blanks, tabs, quotes, '=' and its end; the
// first word is the key, the second the value.  Only the first 508
// characters of a line count, but a longer line is still one line (it is
// never read as two).
//
// WriteParamFile never changes the file in place: it writes the new content
// to "<file>.wpf" (created exclusively, so two writers cannot share it),
// flushes it to disk and renames it over the file.  A failure leaves the old
// file as it was and removes the copy.
//
// Uses: the C library's streams and POSIX file calls only.
#include "core/base/paramfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kDelims = " \t'\"=\r\n";

// Reads one whole line (without its "\n") into line; false at end of file.
// had_newline tells whether the line ended with "\n".
bool read_line(std::FILE* fp, std::string& line, bool& had_newline) {
  line.clear();
  had_newline = false;
  int c;
  while ((c = std::fgetc(fp)) != EOF) {
    if (c == '\n') {
      had_newline = true;
      return true;
    }
    line.push_back(static_cast<char>(c));
  }
  return !line.empty();
}

// The words of the counting part of a line.
std::vector<std::string> split_words(const std::string& line) {
  std::string_view v(line);
  if (v.size() > PARAMFILE_LINE_MAX) v = v.substr(0, PARAMFILE_LINE_MAX);
  std::vector<std::string> words;
  size_t i = 0;
  while (i < v.size()) {
    while (i < v.size() && std::strchr(kDelims, v[i]) != nullptr) ++i;
    size_t start = i;
    while (i < v.size() && std::strchr(kDelims, v[i]) == nullptr) ++i;
    if (i > start) words.emplace_back(v.substr(start, i - start));
  }
  return words;
}

bool is_comment(const std::string& line) { return !line.empty() && line[0] == '*'; }

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string key_line(const char* key, const char* value) {
  return std::string(key) + "    =    " + value + "\n";
}

// Closes a descriptor on every path.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

struct File {
  std::FILE* fp = nullptr;
  ~File() {
    if (fp != nullptr) std::fclose(fp);
  }
};

}  // namespace

extern "C" {

int ReadParamFile(const char* file, const char* key, char* out) {
  if (file == nullptr || *file == '\0' || key == nullptr || *key == '\0' || out == nullptr)
    return PARAMFILE_ERR_ARG;
  File f;
  f.fp = std::fopen(file, "r");
  if (f.fp == nullptr) return PARAMFILE_ERR_OPEN;
  std::string line;
  bool nl = false;
  while (read_line(f.fp, line, nl)) {
    if (is_comment(line)) continue;
    auto words = split_words(line);
    if (words.size() >= 2 && words[0] == key) {
      std::memcpy(out, words[1].c_str(), words[1].size() + 1);  // at most 508 + NUL
      return 0;
    }
  }
  return PARAMFILE_ERR_NOKEY;
}

int WriteParamFile(const char* file, const char* key, const char* value) {
  if (file == nullptr || *file == '\0' || key == nullptr || *key == '\0')
    return PARAMFILE_ERR_WARG;
  // A key that is not one word could never be read back; a value with a line
  // end would add lines of its own.
  if (std::strpbrk(key, kDelims) != nullptr) return PARAMFILE_ERR_WARG;
  if (value != nullptr && std::strpbrk(value, "\r\n") != nullptr) return PARAMFILE_ERR_WARG;
  const bool has_value = value != nullptr && *value != '\0';

  struct stat st {};
  if (::stat(file, &st) != 0) {
    if (errno != ENOENT) return PARAMFILE_ERR_WOPEN;
    if (!has_value) return 0;
    Fd out;
    out.fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0660);
    if (out.fd < 0) return PARAMFILE_ERR_WCREATE;
    (void)::fchmod(out.fd, 0660);  // exactly, whatever the umask; best effort
    if (!write_all(out.fd, key_line(key, value))) return PARAMFILE_ERR_WWRITE;
    return 0;
  }

  if (!S_ISREG(st.st_mode)) return PARAMFILE_ERR_WOPEN;
  File in;
  in.fp = std::fopen(file, "r");
  if (in.fp == nullptr) return PARAMFILE_ERR_WOPEN;

  const std::string copy = std::string(file) + ".wpf";
  Fd out;
  out.fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out.fd < 0) return errno == EEXIST ? PARAMFILE_ERR_COPYEXISTS : PARAMFILE_ERR_COPYCREATE;

  auto fail = [&](int code) {
    ::close(out.fd);
    out.fd = -1;
    ::unlink(copy.c_str());
    return code;
  };

  bool found = false;
  bool last_had_newline = true;
  std::string line;
  bool nl = false;
  while (read_line(in.fp, line, nl)) {
    if (!is_comment(line)) {
      auto words = split_words(line);
      if (!words.empty() && words[0] == key) {
        found = true;
        if (has_value && !write_all(out.fd, key_line(key, value))) return fail(PARAMFILE_ERR_COPYWRITE);
        last_had_newline = true;
        continue;
      }
    }
    if (nl) line.push_back('\n');
    if (!write_all(out.fd, line)) return fail(PARAMFILE_ERR_COPYWRITE);
    last_had_newline = nl;
  }
  if (std::ferror(in.fp)) return fail(PARAMFILE_ERR_WOPEN);
  if (!found && has_value) {
    if (!last_had_newline && !write_all(out.fd, "\n")) return fail(PARAMFILE_ERR_COPYWRITE);
    if (!write_all(out.fd, key_line(key, value))) return fail(PARAMFILE_ERR_COPYWRITE);
  }
  // The replacement keeps the file's permission bits.
  if (::fchmod(out.fd, st.st_mode & 07777) != 0 || ::fsync(out.fd) != 0)
    return fail(PARAMFILE_ERR_COPYWRITE);
  if (::close(out.fd) != 0) {
    out.fd = -1;
    ::unlink(copy.c_str());
    return PARAMFILE_ERR_COPYWRITE;
  }
  out.fd = -1;
  if (::rename(copy.c_str(), file) != 0) {
    ::unlink(copy.c_str());
    return PARAMFILE_ERR_REPLACE;
  }
  return 0;
}

}  // extern "C"
