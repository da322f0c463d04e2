// The job-start service's configuration file and its result texts.
//
// A line is an entry when it holds a field character.  Fields begin at a
// field character (other bytes before a field are skipped) and end before a
// blank, comma, semicolon, tab or the line end; in order they are the
// directory, an optional flag field "-" with the letters g and f, the mask,
// the application and an optional last field that sets the generation flag
// when it begins with "g".  '/' counts as a field character, so that an
// absolute path is read whole.  The file is written as the directory, then
// two tabs before each further field; an application with an empty mask is
// written after the default mask, so that it is not lost on the way back.
// The file is replaced whole: a temporary name in the same directory,
// flushed and renamed into place.
#include "tools/zynjs/jsconf.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/base/lpdiag.h"

namespace zyn::jobstart {
namespace {

constexpr const char *kWord = "jobstart";

bool separator(char c) { return c == ' ' || c == ',' || c == ';' || c == '\t' || c == '\n' || c == '\r'; }

// The fields of one line, at most five.
std::vector<std::string> line_fields(const std::string &line) {
  std::vector<std::string> fields;
  size_t at = 0;
  while (at < line.size() && fields.size() < 5) {
    while (at < line.size() && !conf_field_start(line.c_str() + at)) ++at;
    if (at >= line.size()) break;
    size_t end = at;
    while (end < line.size() && !separator(line[end])) ++end;
    fields.push_back(line.substr(at, end - at));
    at = end;
  }
  return fields;
}

}  // namespace

bool write_all(int fd, const char *data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t w = ::write(fd, data + done, size - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

std::string program_file() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  return std::string(buf, static_cast<size_t>(n));
}

std::string result_text(int code) {
  static const char *const kTexts[] = {
      "Ready",
      "Wrong number of arguments",
      "FFCNotification failed (probably directory doesn't exist)",
      "File open failed",
      "Failed to create process",
      "Wait function failed",
      "Wait function failed (2)",
      "Failed to get application exit code",
      "File deletion failed",
      "Writing file failed",
      "Renaming file failed",
      "Configuration file couldn't be determined",
      "Service control manager couldn't be opened (for service registration)",
      "Service filename couldn't be determined",
      "Service couldn't be registered",
      "Service control manager couldn't be opened (for service unregistration)",
      "Service couldn't be opened (deregistration)",
      "Service couldn't be deleted",
      "Service control manager couldn't be opened (for service control)",
      "Service couldn't be opened (control)",
      "Service couldn't be started",
      "Service couldn't be stopped",
      "Unable to seek (get file length)",
      "Unable to determine file position (get file length)",
      "Unable to seek again (get file length)",
      "Unable to allocate memory (update file)",
      "Unable to read configuration file (update file)",
      "Unable to allocate memory for file reading (update file)",
      "Unable to reallocate memory (update file)",
      "Unable to delete file (update file)",
      "Unable to open configuration file for writing",
      "Unable to write to configuration file",
      "Unable to connect to service control dispatcher",
      "Failed to report service state",
      "Too much directories given",
      "Job file is still being worked on",
      "Couldn't open directory",
      "Couldn't compile regular expression",
      "Couldn't compare with regular expression",
      "Couldn't launch child process",
      "Couldn't execute child process",
      "Couldn't control child process",
      "Couldn't spawn child process",
      "Couldn't set signal handler",
      "Low on resources (couldn't create event)",
      "Generation file name is out of range",
      "There is no free generation to use for",
      "Inpossible to rename to generation file",
      "Something with file attributes is wrong",
  };
  constexpr int kCount = static_cast<int>(sizeof kTexts / sizeof kTexts[0]);
  if (code <= 0 && -code < kCount) return kTexts[-code];
  return std::to_string(code) + ": Unknown exit code";
}

bool conf_field_start(const char *c) {
  const unsigned char b = static_cast<unsigned char>(*c);
  if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) return true;
  if (b == 0xA7) return true;                                                   // '§' as one byte
  if (b == 0xC2 && static_cast<unsigned char>(c[1]) == 0xA7) return true;     // '§' in UTF-8
  return b != '\0' && std::strchr("*.?_-!$%&()=+#\\/", b) != nullptr;
}

int ParseConf(const std::string &text, std::vector<ConfEntry> *entries) {
  std::vector<ConfEntry> out;
  size_t at = 0;
  int line_no = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::vector<std::string> f = line_fields(text.substr(at, end - at));
    at = end + 1;
    ++line_no;
    if (f.empty()) continue;
    for (const std::string &field : f) {
      if (field.size() > kFieldMax) {
        LPDIAG(kWord, "j", 1, "ParseConf (): line %d has a field of %zu characters (at most %zu).", line_no,
               field.size(), kFieldMax);
        return kReadConfFailed;
      }
    }
    ConfEntry e;
    e.directory = f[0];
    size_t next = 1;
    if (next < f.size() && f[next][0] == '-') {
      for (char c : f[next].substr(1)) {
        if (c == 'g' || c == 'G') e.flags |= kFlagGeneration;
        if (c == 'f' || c == 'F') e.flags |= kFlagMayFail;
      }
      ++next;
    }
    if (next < f.size()) e.mask = f[next++];
    if (next < f.size()) e.application = f[next++];
    if (next < f.size() && (f[next][0] == 'g' || f[next][0] == 'G')) e.flags |= kFlagGeneration;
    out.push_back(std::move(e));
  }
  *entries = std::move(out);
  return kOk;
}

std::string FormatConf(const std::vector<ConfEntry> &entries) {
  std::string text;
  for (const ConfEntry &e : entries) {
    text += e.directory;
    if (e.flags != 0) {
      text += "\t\t-";
      if ((e.flags & kFlagGeneration) != 0) text += 'g';
      if ((e.flags & kFlagMayFail) != 0) text += 'f';
    }
    if (!e.mask.empty() || !e.application.empty()) {
      text += "\t\t" + (e.mask.empty() ? std::string(kDefaultMask) : e.mask);
      if (!e.application.empty()) text += "\t\t" + e.application;
    }
    text += '\n';
  }
  return text;
}

int ReadConfFile(const std::string &file, std::vector<ConfEntry> *entries) {
  entries->clear();
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      LPDIAG(kWord, "j", 3, "ReadConfFile (): configuration file '%s' doesn't exist.", file.c_str());
      return kOk;
    }
    LPDIAG(kWord, "j", 1, "ReadConfFile (): '%s' cannot be opened, errno %d.", file.c_str(), errno);
    return kOpenFailed;
  }
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return kReadConfFailed;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return ParseConf(text, entries);
}

int UpdateConfFile(const std::string &file, const ConfEntry *add, const std::string &remove_dir,
                   const std::string &remove_mask) {
  if (add == nullptr && remove_dir.empty()) return kOk;
  std::vector<ConfEntry> entries;
  if (const int rc = ReadConfFile(file, &entries); rc != kOk) return rc;
  if (add != nullptr) {
    bool replaced = false;
    for (ConfEntry &e : entries) {
      if (e.directory == add->directory && (e.mask.empty() || e.mask == add->mask)) {
        e = *add;
        replaced = true;
        break;
      }
    }
    if (!replaced) entries.push_back(*add);
  }
  if (!remove_dir.empty()) {
    std::erase_if(entries, [&](const ConfEntry &e) {
      return e.directory == remove_dir && (remove_mask.empty() || e.mask == remove_mask);
    });
  }
  if (entries.empty()) {
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) return kDeleteConfFailed;
    return kOk;
  }
  const std::string tmp = file + ".new";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return kOpenConfFailed;
  const std::string text = FormatConf(entries);
  const bool written = write_all(fd, text.data(), text.size()) && ::fsync(fd) == 0;
  if (::close(fd) != 0 || !written) {
    (void)::unlink(tmp.c_str());  // the old file stays as it was
    return kWriteConfFailed;
  }
  if (::rename(tmp.c_str(), file.c_str()) != 0) {
    (void)::unlink(tmp.c_str());
    return kDeleteConfFailed;
  }
  return kOk;
}

}  // namespace zyn::jobstart
