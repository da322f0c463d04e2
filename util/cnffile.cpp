// Configuration files: [sections] of name=value parameters, held in memory.
//
// kox_OpenCnfFile reads the whole file line by line (511 characters at a
// time, under a lock of its first four bytes) into a handle; the caller then
// reads, adds, changes, removes and enumerates sections and parameters by
// name, and kox_FlushCnfFile writes the whole model back when it changed.
// Comments are not kept.
//
// The model is a list of sections, each with a list of parameters, owned by
// the handle.  List nodes never move while the model grows, so a record keeps
// its identity (and the handle its address) however many records are added;
// the handle pointer given to the writers is therefore never replaced.
//
// Invariants:
//   1. Names and values are stored whole (std::string); nothing from a file
//      or a caller is copied into a fixed-size buffer of this module.  Only
//      the caller's own output buffers receive copies, as the interface says.
//   2. Lookups find the first record of a name; a changed parameter is
//      removed and appended at the end of its section.
//   3. A flush writes a temporary file beside the target and renames it over
//      the target only when every line was written and synced, so a failed
//      flush leaves the previous file as it was and readers never see a
//      half-written file.  The bytes are exactly "\r\n[%s]\r\n" per section
//      and "%s=%s\r\n" per parameter.
//   4. No exception leaves this module: running out of memory becomes the
//      band's "no memory" codes.
//
// Uses: util/kox_fileio (kox_fopen, kox_fgets, kox_lock, kox_fclose, kox_open,
// kox_write, kox_close, kox_replacefile).
#include "util/kox_cnffile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <list>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "util/cnffile_int.h"
#include "util/kox_fileio.h"

struct CnfParam {
  std::string name;
  std::string value;
};

struct CnfSection {
  std::string name;
  std::list<CnfParam> params;
};

struct CnfFile {
  std::string file_name;
  bool modified = false;
  std::list<CnfSection> sections;
};

namespace {

using SectionIt = std::list<CnfSection>::iterator;
using ParamIt = std::list<CnfParam>::iterator;

constexpr int kLineBuf = 512;  // at most 511 characters of a line per read
constexpr mode_t kNewFileMode = 0660;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Section lookup: 24405000 when the model has no section, 24408000 when the
// name is missing (also for a null name).
int find_section(CnfFile* h, const char* name, SectionIt* out) {
  if (h->sections.empty()) return KOX_CNF_ERR_NOSECTIONS;
  if (name == nullptr) return KOX_CNF_ERR_NOSECTION;
  for (auto it = h->sections.begin(); it != h->sections.end(); ++it)
    if (it->name == name) {
      *out = it;
      return 0;
    }
  return KOX_CNF_ERR_NOSECTION;
}

// Parameter lookup inside a section: 24409000 when it has none, 24410000 when
// the name is missing (also for a null name).
int find_param(CnfSection& s, const char* name, ParamIt* out) {
  if (s.params.empty()) return KOX_CNF_ERR_NOPARAMS;
  if (name == nullptr) return KOX_CNF_ERR_NOPARAM;
  for (auto it = s.params.begin(); it != s.params.end(); ++it)
    if (it->name == name) {
      *out = it;
      return 0;
    }
  return KOX_CNF_ERR_NOPARAM;
}

int find_value(CnfFile* h, const char* section, const char* param, ParamIt* out) {
  if (h == nullptr) return KOX_CNF_ERR_NOMEM;
  SectionIt s;
  if (int rc = find_section(h, section, &s); rc != 0) return rc;
  return find_param(*s, param, out);
}

// Unlinks a record by identity; the codes guard against a record that was
// found but is no longer in its list.
int unlink_section(CnfFile& h, const CnfSection* s) {
  for (auto it = h.sections.begin(); it != h.sections.end(); ++it)
    if (&*it == s) {
      h.sections.erase(it);
      return 0;
    }
  return KOX_CNF_ERR_SECTIONLIST;
}

int unlink_param(CnfSection& s, const CnfParam* p) {
  for (auto it = s.params.begin(); it != s.params.end(); ++it)
    if (&*it == p) {
      s.params.erase(it);
      return 0;
    }
  return KOX_CNF_ERR_PARAMLIST;
}

// Parses one line of at most 511 characters into the model.
int parse_line(CnfFile& h, const char* line) {
  const char* p = line;
  while (is_blank(*p)) ++p;
  if (*p == '\0') return 0;  // empty line
  if (*p == '[') {
    // Section: the name runs to the first tab or "]", else to the end of the
    // line (line end included); blanks inside belong to it.
    ++p;
    while (is_blank(*p)) ++p;
    const char* end = p;
    while (*end != '\0' && *end != '\t' && *end != ']') ++end;
    if (end != p) h.sections.push_back(CnfSection{std::string(p, end), {}});
    return 0;
  }
  if (!is_alnum(*p)) return 0;  // comment

  // Parameter: name up to a blank, tab or "=", then a run of those, then the
  // value up to a tab or the line end.  A name with nothing behind it (the
  // line ends right after it) is ignored.
  const char* name_end = p;
  while (*name_end != '\0' && !is_blank(*name_end) && *name_end != '=' && *name_end != '\r' &&
         *name_end != '\n')
    ++name_end;
  const char* v = name_end;
  while (is_blank(*v) || *v == '=') ++v;
  if (v == name_end) return 0;
  if (h.sections.empty()) return KOX_CNF_ERR_NOSECTIONS;
  const char* v_end = v;
  while (*v_end != '\0' && *v_end != '\t' && *v_end != '\r' && *v_end != '\n') ++v_end;
  h.sections.back().params.push_back(CnfParam{std::string(p, name_end), std::string(v, v_end)});
  return 0;
}

int load(CnfFile& h, FILE* fp, char* buf) {
  errno = 0;
  while (kox_fgets(buf, kLineBuf, fp) != nullptr) {
    if (int rc = parse_line(h, buf); rc != 0) return rc;
    errno = 0;
  }
  return errno != 0 ? KOX_CNF_ERR_READ + errno : 0;
}

// Writes all bytes; false on failure (errno set).
bool write_text(int fd, const std::string& text) {
  if (text.empty()) return true;
  return kox_write(fd, text.data(), static_cast<unsigned int>(text.size())) >= 0;
}

// The file the flush replaces: the target of a symbolic link, so that the
// link itself stays.
std::string flush_target(const std::string& name) {
  if (char* real = realpath(name.c_str(), nullptr); real != nullptr) {
    std::string r = real;
    std::free(real);
    return r;
  }
  return name;
}

// Writes the model to a temporary file beside the target and renames it
// into place.
int write_model(const CnfFile& h) {
  std::string target = flush_target(h.file_name);
  mode_t mode = kNewFileMode;
  if (struct stat st; stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;

  // A hidden name beside the target, so that scanners of the directory that
  // look for the file's pattern (e.g. "*.job") never take it.
  size_t slash = target.rfind('/');
  std::string tmp = slash == std::string::npos
                        ? "." + target + ".XXXXXX"
                        : target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".XXXXXX";
  struct Model {
    const CnfFile* h;
    int code = 0;  // why the writer gave up
  } m{&h};
  const auto write_sections = [](int fd, void* arg) -> int {
    auto& m = *static_cast<Model*>(arg);
    for (const CnfSection& s : m.h->sections) {
      if (!write_text(fd, "\r\n[" + s.name + "]\r\n")) {
        m.code = KOX_CNF_ERR_WRSECTION;
        return -1;
      }
      std::string lines;
      for (const CnfParam& p : s.params) lines += p.name + "=" + p.value + "\r\n";
      if (!write_text(fd, lines)) {
        m.code = KOX_CNF_ERR_WRPARAM;
        return -1;
      }
    }
    return 0;
  };
  // The file keeps its permissions.
  switch (kox_replacefile(target.c_str(), tmp.data(), static_cast<int>(mode), 0, write_sections, &m)) {
    case KOX_RPL_OK:
    case KOX_RPL_DIRSYNC:  // durability of the rename only; the file itself is complete
      return 0;
    case KOX_RPL_WRITE:
      return m.code;
    default:
      return KOX_CNF_ERR_OPEN + errno;
  }
}

}  // namespace

namespace zyn::util {

int cnf_find_value(const CnfFile* handle, const char* section, const char* param,
                   std::string_view* value) {
  ParamIt p;
  if (int rc = find_value(const_cast<CnfFile*>(handle), section, param, &p); rc != 0) return rc;
  *value = p->value;
  return 0;
}

}  // namespace zyn::util

extern "C" {

int kox_OpenCnfFile(const char* name, CnfFile** out) {
  if (out != nullptr) *out = nullptr;
  if (name == nullptr || out == nullptr) return KOX_CNF_ERR_OPEN + EINVAL;
  std::unique_ptr<char[]> buf(new (std::nothrow) char[kLineBuf]);
  if (!buf) return KOX_CNF_ERR_LINEBUF;
  std::unique_ptr<CnfFile> h(new (std::nothrow) CnfFile);
  if (!h) return KOX_CNF_ERR_NOMEM;
  int rc = 0;
  try {
    h->file_name = name;
    FILE* fp = kox_fopen(name, "r");
    if (fp == nullptr) return KOX_CNF_ERR_OPEN + errno;
    // Wait for other readers; the lock goes with the close.
    (void)kox_lock(fileno(fp), KOX_LK_LOCK, 4);
    try {
      rc = load(*h, fp, buf.get());
    } catch (const std::bad_alloc&) {
      rc = KOX_CNF_ERR_GROW;
    }
    (void)kox_fclose(fp);  // opened for reading only: nothing to lose
  } catch (const std::bad_alloc&) {
    return KOX_CNF_ERR_NOMEM;
  }
  if (rc != 0) return rc;
  *out = h.release();
  return 0;
}

int kox_CreateCnfFile(const char* name, CnfFile** out) {
  if (out != nullptr) *out = nullptr;
  if (name == nullptr || out == nullptr) return KOX_CNF_ERR_OPEN + EINVAL;
  std::unique_ptr<CnfFile> h(new (std::nothrow) CnfFile);
  if (!h) return KOX_CNF_ERR_NOMEM;
  try {
    h->file_name = name;
  } catch (const std::bad_alloc&) {
    return KOX_CNF_ERR_NOMEM;
  }
  int fd = kox_open(name, O_WRONLY | O_CREAT | O_TRUNC, kNewFileMode);
  if (fd < 0) return KOX_CNF_ERR_OPEN + errno;
  if (kox_close(fd) != 0) return KOX_CNF_ERR_OPEN + errno;
  *out = h.release();
  return 0;
}

int kox_CloseCnfFile(CnfFile* handle, int flags) {
  if (handle == nullptr) return 0;
  int rc = (flags & KOX_CNF_FLUSH) != 0 ? kox_FlushCnfFile(handle) : 0;
  delete handle;
  return rc;
}

int kox_FlushCnfFile(CnfFile* handle) {
  if (handle == nullptr) return KOX_CNF_ERR_NOMEM;
  if (!handle->modified) return 0;
  try {
    return write_model(*handle);
  } catch (const std::bad_alloc&) {
    return KOX_CNF_ERR_GROW;
  }
}

int kox_ReadIntValue(CnfFile* handle, const char* section, const char* param, int32_t* out) {
  ParamIt p;
  if (int rc = find_value(handle, section, param, &p); rc != 0) return rc;
  const std::string& v = p->value;
  if (v.empty()) {
    *out = 0;
    return 0;
  }
  errno = 0;
  char* end = nullptr;
  long n = std::strtol(v.c_str(), &end, 10);
  if (end == v.c_str() || *end != '\0' || errno == ERANGE || n < INT32_MIN || n > INT32_MAX) {
    errno = 0;
    return KOX_CNF_ERR_NOTINT;
  }
  *out = static_cast<int32_t>(n);
  return 0;
}

int kox_ReadStringValue(CnfFile* handle, const char* section, const char* param, char* out) {
  ParamIt p;
  if (int rc = find_value(handle, section, param, &p); rc != 0) return rc;
  std::memcpy(out, p->value.c_str(), p->value.size() + 1);
  return 0;
}

int kox_ReadCharValue(CnfFile* handle, const char* section, const char* param, char* out) {
  ParamIt p;
  if (int rc = find_value(handle, section, param, &p); rc != 0) return rc;
  *out = p->value.empty() ? '\0' : p->value[0];
  return 0;
}

int kox_WriteStringValue(CnfFile** handle, const char* section, const char* param,
                         const char* value) {
  if (handle == nullptr || *handle == nullptr) return KOX_CNF_ERR_NOMEM;
  if (section == nullptr) return KOX_CNF_ERR_NOSECTION;
  CnfFile& h = **handle;
  try {
    SectionIt s;
    if (find_section(&h, section, &s) != 0) {
      h.sections.push_back(CnfSection{section, {}});
      s = std::prev(h.sections.end());
    }
    if (param != nullptr) {
      CnfParam fresh{param, value != nullptr ? value : ""};
      ParamIt old;
      if (find_param(*s, param, &old) == 0) {
        if (int rc = unlink_param(*s, &*old); rc != 0) return rc;
      }
      s->params.push_back(std::move(fresh));
    }
  } catch (const std::bad_alloc&) {
    return KOX_CNF_ERR_GROW;
  }
  h.modified = true;
  return 0;
}

int kox_CreateSection(CnfFile** handle, const char* section) {
  return kox_WriteStringValue(handle, section, nullptr, nullptr);
}

int kox_CreateParam(CnfFile** handle, const char* section, const char* param) {
  return kox_WriteStringValue(handle, section, param, "");
}

int kox_WriteIntValue(CnfFile** handle, const char* section, const char* param, int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
  return kox_WriteStringValue(handle, section, param, text);
}

int kox_WriteCharValue(CnfFile** handle, const char* section, const char* param, char value) {
  const char text[2] = {value, '\0'};
  return kox_WriteStringValue(handle, section, param, text);
}

int kox_RmSection(CnfFile* handle, const char* section) {
  if (handle == nullptr) return KOX_CNF_ERR_NOMEM;
  SectionIt s;
  if (int rc = find_section(handle, section, &s); rc != 0) return rc;
  if (int rc = unlink_section(*handle, &*s); rc != 0) return rc;
  handle->modified = true;
  return 0;
}

int kox_RmParam(CnfFile* handle, const char* section, const char* param) {
  if (handle == nullptr) return KOX_CNF_ERR_NOMEM;
  SectionIt s;
  if (int rc = find_section(handle, section, &s); rc != 0) return rc;
  ParamIt p;
  if (int rc = find_param(*s, param, &p); rc != 0) return rc;
  if (int rc = unlink_param(*s, &*p); rc != 0) return rc;
  handle->modified = true;
  return 0;
}

int kox_GetNextSection(CnfFile* handle, const char* section, char* out) {
  if (handle == nullptr) return KOX_CNF_ERR_NOMEM;
  SectionIt s;
  if (section == nullptr) {
    if (handle->sections.empty()) return KOX_CNF_ERR_NOFIRSTSECTION;
    s = handle->sections.begin();
  } else {
    if (int rc = find_section(handle, section, &s); rc != 0) return rc;
    if (++s == handle->sections.end()) return KOX_CNF_ERR_NONEXTSECTION;
  }
  std::memcpy(out, s->name.c_str(), s->name.size() + 1);
  return 0;
}

int kox_GetPrevSection(CnfFile* handle, const char* section, char* out) {
  if (handle == nullptr) return KOX_CNF_ERR_NOMEM;
  if (handle->sections.empty()) return KOX_CNF_ERR_NOSECTIONPREV;
  SectionIt s;
  if (section == nullptr) {
    s = std::prev(handle->sections.end());
  } else {
    if (int rc = find_section(handle, section, &s); rc != 0) return rc;
    if (s == handle->sections.begin()) return KOX_CNF_ERR_NOPREVSECTION;
    --s;
  }
  std::memcpy(out, s->name.c_str(), s->name.size() + 1);
  return 0;
}

int kox_GetNextParamName(CnfFile* handle, const char* section, const char* param, char* out) {
  if (handle == nullptr) return KOX_CNF_ERR_NOMEM;
  SectionIt s;
  if (int rc = find_section(handle, section, &s); rc != 0) return rc;
  ParamIt p;
  if (param == nullptr) {
    if (s->params.empty()) return KOX_CNF_ERR_NOFIRSTPARAM;
    p = s->params.begin();
  } else {
    if (int rc = find_param(*s, param, &p); rc != 0) return rc;
    if (++p == s->params.end()) return KOX_CNF_ERR_NONEXTPARAM;
  }
  std::memcpy(out, p->name.c_str(), p->name.size() + 1);
  return 0;
}

int kox_stricmp(const char* a, const char* b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a != nullptr ? a : "");
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b != nullptr ? b : "");
  for (;; ++x, ++y) {
    int cx = std::tolower(*x);
    int cy = std::tolower(*y);
    if (cx != cy || cx == 0) return cx - cy;
  }
}

char* kox_strtoupper(char* text) {
  if (text == nullptr) return nullptr;
  for (char* p = text; *p != '\0'; ++p)
    *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  return text;
}

}  // extern "C"
