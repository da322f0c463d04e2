// Environment key files: ReadParamFile and WriteParamFile.
//
// A key file is a text file of "key = value" lines; "*" lines are comments.
// A line is split into words at blanks, tabs, quotes, '=' and its end; the
// first word is the key, the second the value.  Only the first 508
// characters of a line count, but a longer line is still one line (it is
// never read as two).
//
// WriteParamFile never changes the file in place: it replaces it whole
// through kox_replacefile with "<file>.wpf" as the temporary name (created
// exclusively, so two writers cannot share it).  A failure leaves the old
// file as it was and removes the copy.
//
// Uses: the C library's streams for reading, util/kox_fileio for writing.
#include "core/base/paramfile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "util/kox_fileio.h"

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
  return data.empty() || kox_write(fd, data.data(), static_cast<unsigned int>(data.size())) >= 0;
}

std::string key_line(const char* key, const char* value) {
  return std::string(key) + "    =    " + value + "\n";
}

// Closes a descriptor on every path.
struct Fd {
  int fd = -1;
  ~Fd() { (void)kox_close(fd); }  // a failed close loses nothing that the write did not report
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
    out.fd = kox_open(file, O_WRONLY | O_CREAT | O_APPEND, 0660);
    if (out.fd < 0) return PARAMFILE_ERR_WCREATE;
    (void)::fchmod(out.fd, 0660);  // exactly, whatever the umask; best effort
    if (!write_all(out.fd, key_line(key, value))) return PARAMFILE_ERR_WWRITE;
    return 0;
  }

  if (!S_ISREG(st.st_mode)) return PARAMFILE_ERR_WOPEN;
  File in;
  in.fp = std::fopen(file, "r");
  if (in.fp == nullptr) return PARAMFILE_ERR_WOPEN;

  // The copy is the file with the key's line replaced, removed or added.
  struct Copy {
    std::FILE* in;
    const char* key;
    const char* value;
    bool has_value;
    int code = 0;  // why the writer gave up
  } c{in.fp, key, value, has_value};
  const auto write_copy = [](int fd, void* arg) -> int {
    auto& c = *static_cast<Copy*>(arg);
    auto fail = [&](int code) {
      c.code = code;
      return -1;
    };
    bool found = false;
    bool last_had_newline = true;
    std::string line;
    bool nl = false;
    while (read_line(c.in, line, nl)) {
      if (!is_comment(line)) {
        auto words = split_words(line);
        if (!words.empty() && words[0] == c.key) {
          found = true;
          if (c.has_value && !write_all(fd, key_line(c.key, c.value))) return fail(PARAMFILE_ERR_COPYWRITE);
          last_had_newline = true;
          continue;
        }
      }
      if (nl) line.push_back('\n');
      if (!write_all(fd, line)) return fail(PARAMFILE_ERR_COPYWRITE);
      last_had_newline = nl;
    }
    if (std::ferror(c.in)) return fail(PARAMFILE_ERR_WOPEN);
    if (!found && c.has_value) {
      if (!last_had_newline && !write_all(fd, "\n")) return fail(PARAMFILE_ERR_COPYWRITE);
      if (!write_all(fd, key_line(c.key, c.value))) return fail(PARAMFILE_ERR_COPYWRITE);
    }
    return 0;
  };

  // The replacement keeps the file's permission bits.
  std::string copy = std::string(file) + ".wpf";
  switch (kox_replacefile(file, copy.data(), static_cast<int>(st.st_mode & 07777), KOX_RPL_EXCL, write_copy, &c)) {
    case KOX_RPL_OK:
    case KOX_RPL_DIRSYNC:  // the file is replaced; only its directory entry may not be on disk yet
      return 0;
    case KOX_RPL_CREATE:
      return errno == EEXIST ? PARAMFILE_ERR_COPYEXISTS : PARAMFILE_ERR_COPYCREATE;
    case KOX_RPL_WRITE:
      return c.code;
    case KOX_RPL_SYNC:
      return PARAMFILE_ERR_COPYWRITE;
    default:
      return PARAMFILE_ERR_REPLACE;
  }
}

}  // extern "C"
