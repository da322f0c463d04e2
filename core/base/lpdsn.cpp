// Data-set-name service: lpdsn with its actions, the relative form of
// temporary names and the record-file force switch.
//
// A data-set name is a file name as the system handles it.  lpdsn answers
// one question or does one small operation per action number (size,
// existence, access, full path, record format, legal, derived and unique
// names, inbox paths).  Names that come back are kept in one process-wide
// buffer that the next call overwrites.
//
// Paths: "/" is the separator; a backslash in a name (stored files and peers
// of older installations write them) counts as a separator too.  A full path
// is made lexically (".", ".." and repeated separators folded) without asking
// whether the file exists.  Names joined under a directory for the inbox and
// join actions must be single path components, so that a name from outside
// cannot leave the directory.
//
// Unique names follow the system parameter TIMESTAMP (2 when it cannot be
// read): a counter suffix (0, 1) or a suffix from the clock (2, 3, 4).
//
// Uses: the utility library's file wrappers, the environment service (TEMP),
// the parameter service (TIMESTAMP), the date service (clock suffixes), the
// record-file layer (formats and
// creation of record files), the trace points.
#include "core/base/lpdsn.h"
#include "core/base/lpdsn_int.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "util/kox_fileio.h"

namespace {

constexpr size_t kNameMax = 254;   // longest name handed out
constexpr size_t kPathMax = 255;   // longest full path
constexpr size_t kSplitMax = 259;  // a name is cut to this before splitting
constexpr const char* kInvalidChars = "\"*/:<>?\\|";

std::string g_result;     // the buffer of the out-text actions
bool g_force_vmode = false;

bool is_sep(char c) { return c == '/' || c == '\\'; }

std::string slashes(const char* name) {
  std::string s(name);
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

// True when a path (separators '/') has a ".." component: a relative
// temporary name with one could point outside the temporary directory.
bool climbs_out(const std::string& path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

// Lexical full path of name (backslashes as separators); empty on failure.
std::string full_path(const char* name) {
  if (name == nullptr || *name == '\0') return {};
  std::string in = slashes(name);
  std::string base;
  if (in[0] != '/') {
    std::vector<char> cwd(4096);
    if (::getcwd(cwd.data(), cwd.size()) == nullptr) return {};
    base = cwd.data();
  }
  const bool trailing = in.size() > 1 && in.back() == '/';
  std::vector<std::string> parts;
  auto add = [&parts](const std::string& text) {
    size_t i = 0;
    while (i <= text.size()) {
      size_t j = text.find('/', i);
      if (j == std::string::npos) j = text.size();
      std::string comp = text.substr(i, j - i);
      if (comp == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!comp.empty() && comp != ".") {
        parts.push_back(comp);
      }
      i = j + 1;
    }
  };
  add(base);
  add(in);
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  if (out.empty()) out = "/";
  if (trailing && out != "/") out += "/";
  return out;
}

// drive (always empty here), directory with its final separator, file name,
// extension with its dot.
struct Split {
  std::string dir, fname, ext;
};

Split split_name(const char* name) {
  std::string s(name, strnlen(name, kSplitMax));
  Split r;
  size_t slash = s.find_last_of("/\\");
  std::string base = slash == std::string::npos ? s : s.substr(slash + 1);
  if (slash != std::string::npos) r.dir = s.substr(0, slash + 1);
  size_t dot = base.rfind('.');
  if (dot == std::string::npos) {
    r.fname = base;
  } else {
    r.fname = base.substr(0, dot);
    r.ext = base.substr(dot);
  }
  return r;
}

bool exists(const std::string& path) {
  KOX_STAT st;
  return kox_stat(path.c_str(), &st) == 0;
}

// A single path component that stays inside the directory it is joined to.
bool single_component(const char* s) {
  if (s == nullptr || *s == '\0') return false;
  if (std::strcmp(s, ".") == 0 || std::strcmp(s, "..") == 0) return false;
  return std::strpbrk(s, "/\\") == nullptr;
}

int hand_out(char** out, std::string text) {
  if (out == nullptr) return DSN_ERR_MISSING;
  if (text.size() > kNameMax) return DSN_ERR_MISSING;
  g_result = std::move(text);
  *out = g_result.data();
  return 0;
}

int timestamp_mode() {
  alignas(8) char value[64] = {};
  if (rpdprm("get", "TIMESTAMP", value) != 0) return 2;
  int16_t mode;
  std::memcpy(&mode, value, sizeof mode);
  return mode;
}

// "YYMMDD", "HHMMSS" and milliseconds of the current local time, from the
// date service (its OFTP date and time fields).
struct Clock {
  char date[7] = "000000";
  char time[7] = "000000";
  char ms[4] = "000";
};

Clock now() {
  Clock c;
  char date[RPXDT_DATELEN] = "";
  char ms[4] = "";
  char odt[RPXDT_ODTLEN] = {};
  if (rpxdt(DT_NOW_MS, date, ms) != 0 || rpxdt(DT_TO_ODT, odt, date) != 0) {
    LPDIAG("lpxlib", "f", 1, "lpdsn: current time not available");
    return c;
  }
  std::memcpy(c.date, odt, 6);
  std::memcpy(c.time, odt + 7, 6);
  std::memcpy(c.ms, ms, 3);
  return c;
}

}  // namespace

// The derived name of action 13 in the given TIMESTAMP style.
std::string lpdsn_derived_name(const char* name, int mode) {
  Split sp = split_name(name);
  std::string stem = sp.dir + sp.fname + sp.ext;
  std::string suffix;
  if (mode == 0 || mode == 1) {
    const long tries = mode == 0 ? 1000 : 1000000;
    char buf[16];
    for (long i = 0; i < tries; ++i) {
      std::snprintf(buf, sizeof buf, mode == 0 ? ".%3.3ld" : ".%6.6ld", i);
      suffix = buf;
      LPDIAG("lpxlib", "f", 11, "lpdsn: try '%s%s'", stem.c_str(), suffix.c_str());
      if (!exists(stem + suffix)) break;
    }
  } else {
    Clock c = now();
    if (mode == 3)
      suffix = std::string("D") + c.date + ".T" + c.time;
    else if (mode == 4)
      suffix = std::string("T") + c.time + c.ms;
    else
      suffix = std::string("T") + c.time;
  }
  std::string result = stem;
  if (!suffix.empty()) {
    if (suffix[0] != '.') result += '.';
    result += suffix;
  }
  if (result.size() > kNameMax) result.resize(kNameMax);
  while (!result.empty() && result.back() == '.') result.pop_back();
  LPDIAG("lpxlib", "f", 11, "lpdsn: derived name '%s'", result.c_str());
  return result;
}

std::string lpdsn_new_name(const char* name, int mode) {
  if (!exists(name)) return name;
  // Each round derives from the previous candidate, so a clock suffix that
  // is taken already still leads to a free name.
  std::string cur = name;
  for (int round = 0; round < 100; ++round) {
    std::string cand = lpdsn_derived_name(cur.c_str(), mode);
    if (!exists(cand)) return cand;
    if (cand == cur) break;
    cur = cand;
  }
  LPDIAG("lpxlib", "f", 1, "lpdsn: no free name for '%s'", name);
  return {};
}

namespace {

std::string derive_name(const char* name) { return lpdsn_derived_name(name, timestamp_mode()); }

// Size by opening the file for binary reading.
int file_size(const char* name, int64_t* size) {
  if (size != nullptr) *size = 0;
  std::string path = name;
  if (IsRTmpFname(name)) {
    char abs[LPENV_VALUE_SIZE];
    int rc = R2ATmpFname(name, abs);
    if (rc != 0) return DSN_ERR_MISSING;
    path = abs;
  }
  FILE* fp = kox_fopen(path.c_str(), "rb");
  if (fp == nullptr) {
    int err = errno;
    if (err != ENOENT) LPDIAG("lpxlib", "f", 1, "lpdsn %d returns %d", DSN_SIZE, DSN_ERR_MISSING);
    return DSN_ERR_MISSING;
  }
  KOX_STAT st;
  int rc = kox_fstat(fileno(fp), &st);
  (void)kox_fclose(fp);  // read-only stream: nothing to lose
  if (rc != 0) {
    LPDIAG("lpxlib", "f", 1, "lpdsn %d returns %d", DSN_SIZE, DSN_ERR_MISSING);
    return DSN_ERR_MISSING;
  }
  if (size != nullptr) *size = static_cast<int64_t>(st.st_size);
  LPDIAG("lpxlib", "f", 3, "lpdsn %d returns %d", DSN_SIZE, 0);
  return 0;
}

int read_size(const char* name, int64_t* size) {
  if (size != nullptr) *size = 0;
  FILE* fp = kox_fopen(name, "rb");
  if (fp == nullptr) return DSN_ERR_MISSING;
  char block[1000];
  int64_t total = 0;
  size_t n;
  while ((n = kox_fread(block, 1, sizeof block, fp)) > 0) total += static_cast<int64_t>(n);
  (void)kox_fclose(fp);  // read-only stream
  if (size != nullptr) *size = total;
  return 0;
}

int assert_file(const char* name, const char* recfm, int reclen) {
  int64_t size = 0;
  int rc = file_size(name, &size);
  if (rc != 0) return rc;
  const char letter = recfm != nullptr ? static_cast<char>(std::toupper(static_cast<unsigned char>(recfm[0]))) : 'U';
  if (letter == 'T' || letter == 'U') return 0;
  char have = 0;
  int32_t have_len = 0;
  if (lpdsn_rec_header(name, 0, &have, &have_len) != 0) return DSN_ERR_RECFM;
  if (have != letter) return DSN_ERR_RECFM;
  if (have_len != reclen) return DSN_ERR_RECL;
  return 0;
}

int alloc_file(const char* name, const char* recfm, int reclen) {
  const char letter = recfm != nullptr ? static_cast<char>(std::toupper(static_cast<unsigned char>(recfm[0]))) : '\0';
  if (letter == 'F' || letter == 'V') {
    return lpdsn_rec_create(name, letter, reclen) == 0 ? 0 : DSN_ERR_CREATE;
  }
  if (letter == 'T' || letter == 'U') {
    int fd = kox_open(name, O_RDWR | O_CREAT | O_EXCL, 0660);
    if (fd < 0) {
      LPDIAG("lpxlib", "f", 1, "lpdsn: cannot create '%s', errno=%d", name, errno);
      return DSN_ERR_FAIL;
    }
    (void)kox_close(fd);  // empty file, nothing written
    return 0;
  }
  return DSN_ERR_MISSING;
}

int make_name(const char* name, char** out, const char* prefix) {
  // Each of these would name the prefix's directory (or its parent), not a file in it.
  if (name[0] == '\0' || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return DSN_ERR_MISSING;
  std::string s = prefix != nullptr ? prefix : "";
  for (const char* p = name; *p != '\0'; ++p) {
    if (std::strchr(kInvalidChars, *p) != nullptr) {
      LPDIAG("lpxlib", "f", 2, "replace invalid DSN char >%d<", static_cast<unsigned char>(*p));
      s += '_';
    } else {
      s += *p;
    }
  }
  return hand_out(out, std::move(s));
}

int vdsn_of(const char* name, char** out) {
  Split sp = split_name(name);
  std::string both = sp.fname + sp.ext;
  if (both.size() < 27) return hand_out(out, both);
  return hand_out(out, sp.fname.substr(0, 26));
}

int new_name(const char* name, char** out) {
  std::string free_name = lpdsn_new_name(name, timestamp_mode());
  return free_name.empty() ? DSN_ERR_FAIL : hand_out(out, std::move(free_name));
}

int inbox_path(const char* name, char** out, const char* base, char* id) {
  if (base == nullptr || !single_component(id) || !single_component(name)) {
    LPDIAG("lpxlib", "f", 1, "lpdsn: refused inbox name '%s'", name);
    return DSN_ERR_MISSING;
  }
  for (char* p = id; *p != '\0'; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  return hand_out(out, std::string(base) + "inbox/" + id + "/" + name);
}

int join_path(const char* name, char** out, const char* dir) {
  if (dir == nullptr || !single_component(name)) {
    LPDIAG("lpxlib", "f", 1, "lpdsn: refused name '%s'", name);
    return DSN_ERR_MISSING;
  }
  return hand_out(out, std::string(dir) + "/" + name);
}

int get_temp(std::string& temp) {
  char buf[LPENV_VALUE_SIZE] = "";
  int rc = lpenv(LPENV_GETENV, "TEMP", buf);
  if (rc != 0) return rc;
  temp = buf;
  return 0;
}

bool copy_out(char* out, const std::string& text) {
  if (text.size() >= LPENV_VALUE_SIZE) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

int do_lpdsn(int action, const char* name, va_list ap) {
  if (action == DSN_NOP || action == DSN_NOP2) return 0;
  if (name == nullptr) return DSN_ERR_MISSING;
  if (name[0] == '<') LPDIAG("lpxlib", "f", 9, "lpdsn (action %d, file '%s') entered.", action, name);
  switch (action) {
    case DSN_SIZE:
      return file_size(name, va_arg(ap, int64_t*));
    case DSN_SIZE_READ:
      return read_size(name, va_arg(ap, int64_t*));
    case DSN_EXIST:
      return exists(name) ? 0 : DSN_ERR_MISSING;
    case DSN_READABLE:
      return kox_access(name, R_OK) == 0 ? 0 : DSN_ERR_ACCESS;
    case DSN_WRITABLE:
      return kox_access(name, W_OK) == 0 ? 0 : DSN_ERR_ACCESS;
    case DSN_FULL: {
      char** out = va_arg(ap, char**);
      std::string full = full_path(name);
      if (full.empty() || full.size() > kPathMax || out == nullptr) return DSN_ERR_FAIL;
      g_result = std::move(full);
      *out = g_result.data();
      return 0;
    }
    case DSN_RECFM: {
      char* out = va_arg(ap, char*);
      if (out == nullptr) return DSN_ERR_MISSING;
      char recfm = 0;
      int32_t len = 0;
      out[0] = lpdsn_rec_header(name, 0, &recfm, &len) == 0 ? recfm : 'U';
      out[1] = '\0';
      return 0;
    }
    case DSN_MAXRECL: {
      int32_t* out = va_arg(ap, int32_t*);
      if (out == nullptr) return DSN_ERR_MISSING;
      *out = 0;
      if (!exists(name)) return DSN_ERR_MISSING;
      char recfm = 0;
      if (lpdsn_rec_header(name, 1, &recfm, out) != 0) *out = 0;
      return 0;
    }
    case DSN_ASSERT: {
      const char* recfm = va_arg(ap, const char*);
      int reclen = va_arg(ap, int);
      return assert_file(name, recfm, reclen);
    }
    case DSN_ALLOC: {
      const char* recfm = va_arg(ap, const char*);
      int reclen = va_arg(ap, int);
      return alloc_file(name, recfm, reclen);
    }
    case DSN_MAKE_NAME: {
      char** out = va_arg(ap, char**);
      const char* prefix = va_arg(ap, const char*);
      return make_name(name, out, prefix);
    }
    case DSN_TIME_STAMP:
      return hand_out(va_arg(ap, char**), derive_name(name));
    case DSN_VDSN:
      return vdsn_of(name, va_arg(ap, char**));
    case DSN_NEW_NAME:
      return new_name(name, va_arg(ap, char**));
    case DSN_IS_DIR: {
      KOX_STAT st;
      return kox_stat(name, &st) == 0 && S_ISDIR(st.st_mode) ? 0 : DSN_ERR_NOTDIR;
    }
    case DSN_MAKE_NAME_FOR_USER: {
      char** out = va_arg(ap, char**);
      const char* base = va_arg(ap, const char*);
      char* id = va_arg(ap, char*);
      return inbox_path(name, out, base, id);
    }
    case DSN_JOIN: {
      char** out = va_arg(ap, char**);
      const char* dir = va_arg(ap, const char*);
      return join_path(name, out, dir);
    }
    default:
      return DSN_ERR_MISSING;
  }
}

}  // namespace

extern "C" {

int lpdsn(int action, const char* name, ...) {
  va_list ap;
  va_start(ap, name);
  int rc = do_lpdsn(action, name, ap);
  va_end(ap);
  return rc;
}

int IsRTmpFname(const char* name) {
  return name != nullptr && std::strncmp(name, DSN_TMP_PREFIX, std::strlen(DSN_TMP_PREFIX)) == 0;
}

int R2ATmpFname(const char* name, char* out) {
  if (name == nullptr || out == nullptr) return DSN_ERR_NOT_RELATIVE;
  if (IsRTmpFname(name)) {
    std::string temp;
    int rc = get_temp(temp);
    if (rc != 0) return rc;
    std::string rest = slashes(name + std::strlen(DSN_TMP_PREFIX));
    if (climbs_out(rest)) {
      LPDIAG("lpxlib", "f", 1, "R2ATmpFname: \"..\" leaves the temporary directory (%s).", name);
      return DSN_ERR_NOT_RELATIVE;
    }
    std::string result = temp;
    if (result.empty() || !is_sep(result.back())) {
      if (rest.empty() || rest[0] != '/') result += '/';
    } else if (!rest.empty() && rest[0] == '/') {
      rest.erase(0, 1);
    }
    result += rest;
    return copy_out(out, result) ? 0 : DSN_ERR_MISSING;
  }
  if (name[0] == '/') {
    LPDIAG("lpxlib", "f", 9, "R2ATmpFname: is already absolute -> copied src to dest (%s).", name);
    return copy_out(out, name) ? 0 : DSN_ERR_MISSING;
  }
  LPDIAG("lpxlib", "f", 1, "R2ATmpFname: isn't a relative path (%s).", name);
  return DSN_ERR_NOT_RELATIVE;
}

int A2RTmpFname(const char* name, char* out) {
  if (name == nullptr || out == nullptr) return DSN_ERR_NOT_BELOW_TEMP;
  if (IsRTmpFname(name)) return copy_out(out, name) ? 0 : DSN_ERR_MISSING;
  std::string temp;
  int rc = get_temp(temp);
  if (rc != 0) return rc;
  std::string t = slashes(temp.c_str());
  while (t.size() > 1 && t.back() == '/') t.pop_back();
  std::string n = slashes(name);
  if (n.compare(0, t.size(), t) != 0) return DSN_ERR_NOT_BELOW_TEMP;
  std::string rest = n.substr(t.size());
  // The match must end at a separator: /x/TEMPLATE is not below /x/TEMP.
  if (!rest.empty() && rest[0] != '/' && t != "/") return DSN_ERR_NOT_BELOW_TEMP;
  if (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
  return copy_out(out, DSN_TMP_PREFIX + rest) ? 0 : DSN_ERR_MISSING;
}

int lpdsn_chmod(const char* name, const char* perm) {
  mode_t mode = 0660;
  if (perm != nullptr && *perm != '\0') {
    char* end = nullptr;
    unsigned long v = std::strtoul(perm, &end, 0);
    const bool decimal = perm[0] != '0';
    if (decimal && v == 128)
      mode = 0660;  // writable
    else if (decimal && v == 256)
      mode = 0440;  // read-only
    else if (decimal && v == 384)
      mode = 0660;  // readable and writable
    else
      mode = static_cast<mode_t>(v & 07777);
  }
  mode &= ~static_cast<mode_t>(S_IWOTH);  // no file of the system is writable by others
  if (name == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return ::chmod(name, mode);
}

void lpio_force_vmode(int on) { g_force_vmode = on != 0; }
int lpio_get_force_vmode(void) { return g_force_vmode ? 1 : 0; }

}  // extern "C"
