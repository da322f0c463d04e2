// Log files: the locked append of text files shared by several processes,
// the logical-line reader of dump and definition files, archive directories.
//
// An appending handle holds an exclusive open-file-description lock on bytes
// 0 to 3 of its file from lplgop to lplgcl, so the whole entry one process
// writes between the two never mixes with another's; the lock is taken on the
// descriptor of the stream, which is opened "a+" so that every write lands at
// the end.  Readers take no lock.  The reader assembles one logical line in a
// buffer that grows as needed: a logical line is never returned in parts.
//
// Invariants:
//   1. A handle of mode 1 with lock holds the lock exactly while it is open;
//      the stream is flushed before the lock is dropped.
//   2. lplgrd returns whole logical lines; at the end of the file it leaves
//      the stream where the previous call left it.
//
// Uses: util/kox_fileio (stream and lock wrappers), the environment service
// (ARCDIR), trace points, the catalogue's system-message output (lpsmsn).
#include "core/base/logfile.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <thread>

#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/base/msgcat.h"
#include "util/kox_fileio.h"

namespace {

#define LGTRACE(level, ...) LPDIAG("lpxlib", "l", (level), __VA_ARGS__)

constexpr int kOpenAttempts = 100;
constexpr int kBusyRetries = 10;
constexpr int kArcdirTries = 60;

int g_busy_count = 0;  // busy errors in a row, process-wide

// Error class of a failed open, as LOG_ERROR reports it.
int error_class(int err) {
  switch (err) {
    case EPERM:
    case EACCES:
    case EROFS:
      return 2;
    case EIO:
      return 3;
    case ENOMEM:
      return 8;
    case EBUSY:
    case EDEADLK:
      return 1;
    case ENFILE:
    case EMFILE:
      return 4;
    case EFBIG:
    case ENOSPC:
      return 7;
    default:
      return 999;
  }
}

// A random pause of 0 to 10 seconds before a busy file is tried again.
void busy_pause() {
  static std::mt19937 gen(static_cast<unsigned>(std::time(nullptr)));
  std::uniform_int_distribution<int> ms(0, 10000);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms(gen)));
}

void report_open_failure(const char* path, int cls, int err) {
  (void)lpsmsn("LOG_ERROR", 4, "lplgop", path, static_cast<int32_t>(cls), static_cast<int32_t>(err), 0);
}

// One try of step 2: the stream, locked and at its end for mode 1 with lock.
// Null with errno set on failure.
FILE* open_once(const char* path, int mode, bool lock) {
  FILE* fp = kox_fopen(path, mode == LPLOG_MODE_APPEND ? "a+" : "r");
  LGTRACE(2, "lplgop (): fopen (file '%s') returned 0x%lx.", path,
          static_cast<unsigned long>(reinterpret_cast<uintptr_t>(fp)));
  if (fp == nullptr) return nullptr;
  if (mode != LPLOG_MODE_APPEND || !lock) return fp;
  const int fd = fileno(fp);
  if (kox_lseek(fd, 0, SEEK_SET) >= 0 && kox_lock(fd, KOX_LK_LOCK, 4) == 0 &&
      kox_fseek(fp, 0, SEEK_END) == 0)
    return fp;
  const int err = errno;
  (void)kox_unlock(fd, KOX_LK_UNLCK, 4);  // nothing to undo when it was not taken
  (void)kox_fclose(fp);
  errno = err;
  return nullptr;
}

// Reads one physical line without its line end ("\n" or "\r\n").  False at
// the end of the file when nothing was read.
bool read_physical(FILE* fp, std::string& line) {
  line.clear();
  char chunk[4096];
  bool any = false;
  while (kox_fgets(chunk, sizeof chunk, fp) != nullptr) {
    any = true;
    const size_t n = std::strlen(chunk);
    line.append(chunk, n);
    if (n > 0 && chunk[n - 1] == '\n') break;
  }
  if (!any) return false;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

bool is_continued(const std::string& line) {
  return line.size() == LPLOG_LINE && line.back() == '+';
}

// Follows quoting over one line: a quote opens a value that the same quote
// character closes.
void track_quotes(const std::string& line, char* open_quote) {
  for (char c : line) {
    if (*open_quote == '\0') {
      if (c == '\'' || c == '"') *open_quote = c;
    } else if (c == *open_quote) {
      *open_quote = '\0';
    }
  }
}

bool store_line(LPLOG* log, const std::string& text) {
  if (text.size() + 1 > log->buf_size) {
    size_t cap = log->buf_size == 0 ? 2000 : log->buf_size;
    while (cap < text.size() + 1) cap *= 2;
    char* grown = static_cast<char*>(std::realloc(log->buf, cap));
    if (grown == nullptr) return false;
    log->buf = grown;
    log->buf_size = cap;
  }
  std::memcpy(log->buf, text.data(), text.size());
  log->buf[text.size()] = '\0';
  return true;
}

}  // namespace

extern "C" {

LPLOG* lplgop(const char* path, int flags) {
  LGTRACE(2, "lplgop (file '%s'): entered.", path != nullptr ? path : "(null)");
  LGTRACE(2, "lplgop (): bNoLock is 0x%x.", flags & LPLOG_APPEND_NOLOCK);
  if (path == nullptr) return nullptr;
  const int base = flags & ~LPLOG_QUOTE;
  int mode;
  bool lock = false;
  if (base == LPLOG_APPEND) {
    mode = LPLOG_MODE_APPEND;
    lock = true;
  } else if (base == LPLOG_READ) {
    mode = LPLOG_MODE_READ;
  } else if (base == LPLOG_APPEND_NOLOCK) {
    mode = LPLOG_MODE_APPEND;
  } else {
    return nullptr;
  }

  for (;;) {
    FILE* fp = nullptr;
    int err = 0;
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
      fp = open_once(path, mode, lock);
      if (fp != nullptr) break;
      err = errno;
      if (mode == LPLOG_MODE_READ) return nullptr;
      if (err != EDEADLK) break;
      std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    if (fp != nullptr) {
      auto* log = static_cast<LPLOG*>(std::calloc(1, sizeof(LPLOG)));
      if (log == nullptr) {
        if (lock) (void)kox_unlock(fileno(fp), KOX_LK_UNLCK, 4);
        (void)kox_fclose(fp);
        err = ENOMEM;
      } else {
        LGTRACE(2, "lplgop (): open done.");
        g_busy_count = 0;
        log->fp = fp;
        log->quote = (flags & LPLOG_QUOTE) != 0;
        std::snprintf(log->name, sizeof log->name, "%s", path);
        log->mode = mode;
        log->locked = lock;
        log->pos = 0;
        return log;
      }
    }
    const int cls = error_class(err);
    if (cls == 1 && g_busy_count < kBusyRetries) {
      ++g_busy_count;
      busy_pause();
      continue;
    }
    g_busy_count = 0;
    report_open_failure(path, cls, err);
    errno = err;
    return nullptr;
  }
}

int lplog_printf(LPLOG* log, const char* fmt, ...) {
  if (log == nullptr || log->mode != LPLOG_MODE_APPEND || fmt == nullptr) return -1;
  va_list ap;
  va_start(ap, fmt);
  const int n = kox_vfprintf(log->fp, fmt, ap);
  va_end(ap);
  if (n > 0) log->pos += n;
  return n;
}

int lplog_hexdump(LPLOG* log, const void* bytes, long length) {
  if (log == nullptr || log->mode != LPLOG_MODE_APPEND) return -1;
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (long i = 0; p != nullptr && i < length; ++i) {
    const int n = kox_fprintf(log->fp, "%x", p[i]);
    if (n < 0) return -1;
    log->pos += n;
  }
  return 0;
}

int lplgfl(LPLOG* log) {
  if (log == nullptr) return -1;
  if (log->mode == LPLOG_MODE_APPEND) (void)kox_fflush(log->fp);  // errors show at close
  return 0;
}

int lplgcl(LPLOG* log) {
  LGTRACE(2, "lplgcl (0x%lx) entered.", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(log)));
  if (log == nullptr) return -1;
  const int fl = lplgfl(log);
  LGTRACE(2, "lplgcl (): lplgfl () returned 0x%x.", fl);
  if (log->mode == LPLOG_MODE_APPEND) {
    const int fd = fileno(log->fp);
    if (kox_lseek(fd, 0, SEEK_SET) < 0) {
      LGTRACE(1, "lplgcl (): lseek failed.");
      return -1;
    }
    if (kox_unlock(fd, KOX_LK_UNLCK, 4) != 0) {
      const int err = errno;
      if (err == EACCES) {
        LGTRACE(2, "lplgcl (): locking (LK_UNLCK) failed, errno EACCES - ignore.");
      } else {
        LGTRACE(1, "lplgcl (): locking (LK_UNLCK) failed, errno 0x%x.", err);
        std::fprintf(stderr, "S: lplgcl: unlock failed: %s\n", std::strerror(err));
        return -1;
      }
    }
    log->locked = 0;
  }
  const int rc = kox_fclose(log->fp);
  LGTRACE(2, "lplgcl (): lpiocl () returned 0x%x.", rc);
  std::free(log->buf);
  std::free(log);
  return rc;
}

char* lplgrd(LPLOG* log) {
  if (log == nullptr || log->mode != LPLOG_MODE_READ) return nullptr;
  fpos_t start;
  const bool have_start = kox_fgetpos(log->fp, &start) == 0;
  std::string out;
  std::string line;
  bool started = false;     // a line of this logical line has been read
  bool in_comment = false;  // skipping a comment and its continuations
  char open_quote = '\0';
  bool line_end = false;    // a quoted value goes on: a line end comes before the next line
  for (;;) {
    if (!read_physical(log->fp, line)) {
      if (started) break;  // the file ends inside a logical line: give what there is
      if (have_start) (void)kox_fsetpos(log->fp, &start);
      LGTRACE(2, "lplgrd: repostitioning");
      errno = 0;
      return nullptr;
    }
    if (!started && !in_comment && !line.empty() && line[0] == '*') in_comment = true;
    if (in_comment) {
      in_comment = is_continued(line);
      continue;
    }
    started = true;
    if (line_end) out += '\n';
    line_end = false;
    if (log->quote) track_quotes(line, &open_quote);
    if (out.size() + line.size() + 1 > LPLOG_LINE_MAX) {
      LGTRACE(1, "lplgrd: logical line of '%s' longer than %d characters", log->name, LPLOG_LINE_MAX);
      errno = EOVERFLOW;
      return nullptr;
    }
    if (is_continued(line)) {
      out.append(line, 0, line.size() - 1);
      continue;
    }
    out += line;
    if (log->quote && open_quote != '\0') {
      line_end = true;
      continue;
    }
    break;
  }
  if (!store_line(log, out)) {
    errno = ENOMEM;
    return nullptr;
  }
  ++log->pos;
  return log->buf;
}

FILE* lplog_file(LPLOG* log) { return log != nullptr ? log->fp : nullptr; }

int lplog_fileno(LPLOG* log) { return log != nullptr && log->fp != nullptr ? fileno(log->fp) : -1; }

int lplog_make_arcdir(char* path) {
  if (path == nullptr) return LPLOG_ERR_MKDIR;
  char dir[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, "ARCDIR", dir) != 0 || dir[0] == '\0') return LPLOG_ERR_NO_ARCDIR;
  for (int tries = 0; tries < kArcdirTries; ++tries) {
    const std::time_t now = std::time(nullptr);
    struct tm tm{};
    if (localtime_r(&now, &tm) == nullptr) return LPLOG_ERR_MKDIR;
    std::snprintf(path, LPLOG_ARCDIR_SIZE, "%s/%04d%02d%02d%02d%02d%02d", dir, tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    if (kox_mkdir(path) == 0) return 0;
    if (errno != EEXIST) {
      LGTRACE(1, "lplog_make_arcdir: mkdir '%s' failed, errno %d", path, errno);
      return LPLOG_ERR_MKDIR;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the same second was taken
  }
  return LPLOG_ERR_MKDIR;
}

}  // extern "C"

// ---------------------------------------------------------------- escapes

namespace {

// Appends the shown form of one byte.
void append_escaped(std::string& out, unsigned char c) {
  if (c >= 0x20 && c != 0x7f) {
    out += static_cast<char>(c);
    return;
  }
  static const char kHex[] = "0123456789abcdef";
  switch (c) {
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0x0f];
  }
}

}  // namespace

namespace zyn::base {

std::string log_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) append_escaped(out, static_cast<unsigned char>(c));
  return out;
}

std::string log_escaped_line(std::string_view text) {
  if (text.empty() || text.back() != '\n') return log_escaped(text);
  return log_escaped(text.substr(0, text.size() - 1)) + '\n';
}

}  // namespace zyn::base
