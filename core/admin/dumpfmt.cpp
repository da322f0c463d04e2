// Dump lines: writing rows as table statements and reading logical lines.
//
// A dump line is the table word followed by COLUMN="value" pairs; the only
// encoding a value needs is the doubling of its double quotes, so that the
// command language reads it back unchanged (it takes a doubled quote inside
// a quoted value as one quote).  Line ends inside a text value are written
// as they are: the value then spans physical lines, and the reader joins
// them again because the quote is still open at the line end.
//
// The reader works on physical lines of any length (read in pieces), so a
// logical line is never split; a line beyond kDumpLineMax stops the reading
// with an error instead.  Its rules, in order of precedence: the '+' of an
// 80-character line, then an open quote, then the end of the logical line.
//
// Invariants:
//   1. next() returns whole logical lines only; at the end of the file an
//      unfinished one is dropped, never returned.
//   2. Quote state is tracked over the text that goes into the logical line
//      (a dropped '+' is not part of it).
//
// Uses: the utility library's stream wrappers and date texts, lp_strcat_grow.
#include "core/admin/dumpfmt.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "core/base/lpstr.h"
#include "util/kox_dattim.h"
#include "util/kox_fileio.h"

extern "C" char *dump_quote(char *value) {
  if (value == nullptr) return nullptr;
  if (std::strchr(value, '"') == nullptr) return value;
  char *out = nullptr;
  size_t cap = 0;
  const char *p = value;
  while (const char *q = std::strchr(p, '"')) {
    std::string piece(p, static_cast<size_t>(q - p));
    if (lp_strcat_grow(&out, &cap, piece.c_str(), "\"\"", static_cast<char *>(nullptr)) != 0) {
      std::free(out);
      return nullptr;
    }
    p = q + 1;
  }
  if (lp_strcat_grow(&out, &cap, p, static_cast<char *>(nullptr)) != 0) {
    std::free(out);
    return nullptr;
  }
  return out;
}

namespace zyn::adm {

namespace {

bool continued_by_plus(const std::string &line) {
  return line.size() == kDumpContLine && line.back() == '+';
}

// Follows single and double quotes over text; *open is the quote character
// of a value still open, or 0.
void track_quotes(const std::string &text, char *open) {
  for (char c : text) {
    if (*open == '\0') {
      if (c == '"' || c == '\'') *open = c;
    } else if (c == *open) {
      *open = '\0';
    }
  }
}

}  // namespace

DumpLine &DumpLine::pair(const char *col, const std::string &value, int blanks) {
  text_.append(static_cast<size_t>(blanks > 0 ? blanks : 0), ' ');
  text_ += col;
  text_ += "=\"";
  text_ += value;
  text_ += '"';
  return *this;
}

DumpLine &DumpLine::text(const char *col, const char *value, int blanks) {
  std::string v;
  for (const char *p = value != nullptr ? value : ""; *p != '\0'; ++p) {
    v += *p;
    if (*p == '"') v += '"';
  }
  return pair(col, v, blanks);
}

DumpLine &DumpLine::i32(const char *col, int32_t value, int blanks) {
  return pair(col, std::to_string(value), blanks);
}

DumpLine &DumpLine::i16(const char *col, int16_t value, int blanks) {
  return pair(col, std::to_string(value), blanks);
}

DumpLine &DumpLine::u16(const char *col, int16_t value, int blanks) {
  return pair(col, std::to_string(static_cast<uint16_t>(value)), blanks);
}

DumpLine &DumpLine::i64(const char *col, int64_t value, int blanks) {
  return pair(col, std::to_string(value), blanks);
}

DumpLine &DumpLine::time(const char *col, int32_t value, int blanks) {
  char date[20] = "";
  if (value != 0 && long2dattim(value, date) != 0) date[0] = '\0';
  return pair(col, date, blanks);
}

DumpLine &DumpLine::word(const char *col, bool flag, const char *yes, const char *no, int blanks) {
  return pair(col, flag ? yes : no, blanks);
}

DumpLine &DumpLine::trailing(int blanks) {
  text_.append(static_cast<size_t>(blanks > 0 ? blanks : 0), ' ');
  return *this;
}

int DumpLine::write(FILE *fp) const {
  if (fp == nullptr) return -1;
  std::string out = text_ + "\n";
  return kox_fwrite(out.data(), 1, out.size(), fp) == out.size() ? 0 : -1;
}

std::string dump_header(const char *db_dir, const char *date) {
  std::string h = "* Dump of ZYN database ";
  h += db_dir != nullptr ? db_dir : "";
  h += ": at ";
  h += date != nullptr ? date : "";
  h += " \n\n";
  return h;
}

DumpReader::~DumpReader() { close(); }

int DumpReader::open(const char *path) {
  close();
  FILE *fp = path != nullptr ? kox_fopen(path, "r") : nullptr;
  if (fp == nullptr) return errno != 0 ? errno : ENOENT;
  fp_ = fp;
  own_ = true;
  return 0;
}

void DumpReader::attach(FILE *fp) {
  close();
  fp_ = fp;
  own_ = false;
}

void DumpReader::close() {
  if (fp_ != nullptr && own_) (void)kox_fclose(fp_);
  fp_ = nullptr;
  own_ = false;
  stopped_ = false;
  physical_ = 0;
  start_ = 0;
}

// One physical line without its line end: 0, kDumpEof when nothing is left,
// kDumpTooLong, kDumpReadError.
int DumpReader::read_physical(std::string &out) {
  out.clear();
  char piece[4096];
  bool got = false;
  while (kox_fgets(piece, static_cast<int>(sizeof piece), fp_) != nullptr) {
    got = true;
    const size_t n = std::strlen(piece);
    if (n == 0) break;  // a NUL byte: the line ends there
    out.append(piece, n);
    if (out.size() > kDumpLineMax + 2) return kDumpTooLong;
    if (piece[n - 1] == '\n') break;
  }
  if (!got) return std::ferror(fp_) ? kDumpReadError : kDumpEof;
  ++physical_;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  if (!out.empty() && out.back() == '\r') out.pop_back();
  return 0;
}

int DumpReader::next(std::string &line) {
  line.clear();
  if (fp_ == nullptr) return kDumpReadError;
  if (stopped_) return kDumpTooLong;
  bool continuing = false;
  char quote = '\0';
  std::string phys;
  for (;;) {
    int rc = read_physical(phys);
    if (rc == kDumpEof) {
      line.clear();  // an unfinished logical line is dropped
      return kDumpEof;
    }
    if (rc != 0) {
      if (rc == kDumpTooLong) stopped_ = true;
      line.clear();
      return rc;
    }
    if (!continuing && !phys.empty() && phys[0] == '*') {
      while (continued_by_plus(phys)) {
        rc = read_physical(phys);
        if (rc == kDumpEof) return kDumpEof;
        if (rc != 0) {
          if (rc == kDumpTooLong) stopped_ = true;
          return rc;
        }
      }
      continue;
    }
    if (!continuing) start_ = physical_;
    const bool plus = continued_by_plus(phys);
    if (plus) phys.pop_back();
    track_quotes(phys, &quote);
    if (line.size() + phys.size() + 1 > kDumpLineMax) {
      stopped_ = true;
      line.clear();
      return kDumpTooLong;
    }
    line += phys;
    if (plus) {
      continuing = true;
      continue;
    }
    if (quote != '\0') {
      line += '\n';
      continuing = true;
      continue;
    }
    return 0;
  }
}

}  // namespace zyn::adm
