// Diagnostic trace file: one trace file per process, one line per call.
//
// The settings are process-wide globals (no handle): the file name, level
// mask, topic filter, rotation limits and the three leading columns.  Every
// line reopens the file in append mode, writes itself whole and closes the
// file again, so that several processes can append to one trace file and
// nothing stays open between lines.  On the 1st, 101st, 201st ... line of a
// process the size of the file is checked; a file past the maximum size is
// rotated into numbered (or time-stamped) files.
//
// Invariants:
//   1. A line is at most 4,095 bytes and always ends in "\r\n": an over-long
//      message is cut (never inside a UTF-8 sequence), never overflows.  Its
//      control characters but tabs are written escaped (line ends at its
//      very end aside), so that no value in it splits the line or forges
//      another.
//   2. The caller's errno is the same after kox_DiagOutput as before.
//   3. Rotation failures are traced and skipped; they never stop a rotation.
//
// Uses: util/kox_fileio (kox_fopen, kox_fwrite, kox_fstat, kox_fclose,
// kox_unlink, kox_rename, convertToIFSName), util/kox_dattim (kox_time).
#include "util/kox_diag.h"

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "util/kox_dattim.h"
#include "util/kox_fileio.h"

namespace {

constexpr size_t kLineBuf = 4096;  // message buffer and line buffer
constexpr size_t kTextMax = 255;   // file name and topic filter

int32_t g_output = 1;
char g_file[kTextMax + 1] = "";
uint32_t g_mask = 0;
char g_topics[kTextMax + 1] = "";
int32_t g_max_size = 1000000;
int32_t g_num_logs = 5;
int32_t g_leading = 0;
const char* g_module = "koxdiag_unknownexe";
const char* g_filecol = "koxdiag_unknownmod";
uint32_t g_lines = 0;  // unsigned, so that it wraps instead of overflowing

const char* text_or_empty(const char* s) { return s != nullptr ? s : ""; }

// Copies src into dst[kTextMax + 1], cut to kTextMax characters.
void copy_cut(char* dst, const char* src) {
  std::snprintf(dst, kTextMax + 1, "%s", text_or_empty(src));
}

// The topic test: an empty filter passes everything; otherwise one of the
// line's letters must occur in it (exact comparison).
bool topic_passes(const char* topics) {
  if (g_topics[0] == '\0') return true;
  for (const char* p = topics; *p != '\0'; ++p)
    if (std::strchr(g_topics, *p) != nullptr) return true;
  return false;
}

bool level_passes(const char* topics, int level) {
  if (level == 1) return true;
  if (level < 1 || level > 31) return false;
  return topic_passes(topics) && ((g_mask >> (level - 1)) & 1u) != 0;
}

// Builds the line into line[kLineBuf]; returns its length (without NUL), or
// 0 when the text cannot be formatted at all.
// Copies the formatted text into msg[kLineBuf] with its control characters
// escaped ("\n", "\r", else "\xHH"), so that a value from outside (a
// partner's file name or ODETTE id) cannot split the line or forge another;
// line ends at the very end of the text stay as they are, and so do tabs,
// which trace texts use as separators and which end no line.  An escape
// that does not fit whole is left out with the rest.
void escape_controls(char* msg, const char* raw) {
  size_t end = std::strlen(raw);
  while (end > 0 && raw[end - 1] == '\n') --end;
  static const char kHex[] = "0123456789abcdef";
  size_t n = 0;
  for (size_t i = 0; raw[i] != '\0'; ++i) {
    const auto c = static_cast<unsigned char>(raw[i]);
    char esc[5] = {static_cast<char>(c), '\0', '\0', '\0', '\0'};
    if ((c < 0x20 || c == 0x7f) && c != '\t' && i < end) {
      esc[0] = '\\';
      if (c == '\n' || c == '\r') {
        esc[1] = c == '\n' ? 'n' : 'r';
      } else {
        esc[1] = 'x';
        esc[2] = kHex[c >> 4];
        esc[3] = kHex[c & 0x0f];
      }
    }
    const size_t len = std::strlen(esc);
    if (n + len >= kLineBuf) break;
    std::memcpy(msg + n, esc, len);
    n += len;
  }
  msg[n] = '\0';
}

size_t build_line(char* line, const char* topics, int level, const char* fmt, va_list ap) {
  char raw[kLineBuf];
  if (std::vsnprintf(raw, sizeof raw, fmt, ap) < 0) raw[0] = '\0';
  char msg[kLineBuf];
  escape_controls(msg, raw);
  int n;
  if ((g_mask & KOX_DIAG_DATED) != 0) {
    std::time_t now = static_cast<std::time_t>(static_cast<uint32_t>(kox_time(nullptr)));
    std::tm tm{};
    localtime_r(&now, &tm);
    n = std::snprintf(line, kLineBuf, "%8d %6s/%-10s:%2s/%2d/%02d%02d%02d %02d%02d%02d: %s%s",
                      g_leading, text_or_empty(g_module), text_or_empty(g_filecol), topics, level,
                      tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100, tm.tm_hour, tm.tm_min, tm.tm_sec,
                      msg, "\r\n");
  } else {
    n = std::snprintf(line, kLineBuf, "%8d %6s/%-10s:%2s/%2d: %s%s", g_leading,
                      text_or_empty(g_module), text_or_empty(g_filecol), topics, level, msg,
                      "\r\n");
  }
  if (n < 0) return 0;
  size_t len = static_cast<size_t>(n);
  if (len < kLineBuf) return len;
  // Cut: keep as much as fits in front of "\r\n", at a character boundary.
  size_t keep = kLineBuf - 3;
  while (keep > 0 && (static_cast<unsigned char>(line[keep]) & 0xC0u) == 0x80u) --keep;
  line[keep] = '\r';
  line[keep + 1] = '\n';
  line[keep + 2] = '\0';
  return keep + 2;
}

// Reports a failed delete or rename of the rotation as a line of the library
// itself; errno is the same afterwards.
void report_rotation_failure(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void report_rotation_failure(const char* fmt, ...) {
  int saved = errno;
  kox_DiagSetParams("utillogfile", "KOXEXEDFLT");
  va_list ap;
  va_start(ap, fmt);
  (void)kox_DiagOutput_v("g", 3, fmt, ap);
  va_end(ap);
  errno = saved;
}

std::string numbered_name(const std::string& base, const char* fmt, long long number) {
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, fmt, number);
  return base + suffix;
}

void remove_file(std::string name) {
  const char* n = convertToIFSName(name.data());
  if (kox_unlink(n) != 0) report_rotation_failure("unlink %s failed errno=%d", n, errno);
}

void rename_file(std::string from, std::string to) {
  const char* f = convertToIFSName(from.data());
  const char* t = convertToIFSName(to.data());
  if (kox_rename(f, t) != 0) report_rotation_failure("rename %s %s failed errno=%d", f, t, errno);
}

}  // namespace

extern "C" {

void kox_DiagEnableOutput(void) { g_output = 1; }

void kox_DiagDisableOutput(void) { g_output = 0; }

void kox_DiagSetParams(const char* file_column, const char* module_column) {
  g_filecol = file_column;
  g_module = module_column;
}

int kox_DiagInit(const char* file, uint32_t level_mask, const char* topics, int32_t max_size,
                 int32_t num_logs, int32_t leading_number) {
  copy_cut(g_file, file);
  g_mask = level_mask;
  copy_cut(g_topics, topics);
  g_max_size = max_size;
  g_num_logs = num_logs;
  g_leading = leading_number;
  return 0;
}

int kox_DiagOutput(const char* topics, int level, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int rc = kox_DiagOutput_v(topics, level, fmt, ap);
  va_end(ap);
  return rc;
}

int kox_DiagOutput_v(const char* topics, int level, const char* fmt, va_list ap) {
  if (g_output <= 0) return -1;
  topics = text_or_empty(topics);
  if (!level_passes(topics, level)) return -1;

  int saved_errno = errno;
  char line[kLineBuf];
  size_t len = build_line(line, topics, level, text_or_empty(fmt), ap);

  FILE* fp = kox_fopen(g_file, "a+b");
  if (fp == nullptr) {
    std::printf("unable to print %s\n", line);
    std::fflush(stdout);
    errno = saved_errno;
    return -1;
  }
  int rc = kox_fwrite(line, 1, len, fp) == len ? 0 : -1;

  ++g_lines;
  bool checked = false;
  int64_t size = 0;
  if (g_max_size > 0 && g_lines % 100 == 1) {
    KOX_STAT st;
    if (kox_fstat(fileno(fp), &st) != 0) {
      (void)kox_fclose(fp);  // no rotation this time; the next check is 100 lines later
      errno = saved_errno;
      return rc;
    }
    checked = true;
    size = static_cast<int64_t>(st.st_size);
  }
  (void)kox_fclose(fp);  // the line is already flushed by kox_fwrite
  if (checked && size > g_max_size) (void)kox_LogfileRenLogs(g_file, g_num_logs, 0);
  errno = saved_errno;
  return rc;
}

int kox_LogfileRenLogs(const char* file, int num_logs, int unused) {
  std::string name = text_or_empty(file);
  if (num_logs == 1) {
    remove_file(name);
    return 0;
  }
  // The base is cut at the last dot anywhere in the name (directories too).
  std::string base = name;
  if (size_t dot = base.rfind('.'); dot != std::string::npos) base.resize(dot);

  if (num_logs > 1) {
    remove_file(numbered_name(base, ".%03lld", num_logs - 1));
    for (int i = num_logs - 2; i >= 1; --i)
      rename_file(numbered_name(base, ".%03lld", i), numbered_name(base, ".%03lld", i + 1));
    rename_file(name, numbered_name(base, ".%03lld", 1));
  } else {
    // Time values are read as unsigned seconds (dates past 2038 stay positive).
    uint32_t now = static_cast<uint32_t>(kox_time(nullptr));
    rename_file(name, numbered_name(base, ".%010lld", static_cast<long long>(now)));
  }
  return 0;
}

}  // extern "C"
