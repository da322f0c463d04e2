// Field help.  The file stays open from I or A until D; a table of the file
// positions of the shown lines lets a page be read without reading the
// lines before it.
#include "console/lpbhlp.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/lpbmask.h"
#include "console/lpbmsg.h"
#include "core/base/lpenv.h"

namespace {

constexpr size_t kLineMax = 80;
constexpr char kMarker[] = "\\FIELD";
constexpr char kGroup[] = "UDIF";

struct Help {
  std::string name;
  int16_t filter = 0;
  std::FILE *file = nullptr;
  std::vector<long> positions;
  int lines_per_page = 0;
  int page = 0;
  int last = 0;
};

Help g_help;

void close_file() {
  if (g_help.file != nullptr) (void)std::fclose(g_help.file);
  g_help.file = nullptr;
}

// The next line of at most 80 characters, line end dropped (also a line
// end right after 80 characters, so that a line of 80 is one line); false
// at the end of the file.
bool read_line(std::FILE *f, std::string *line) {
  line->clear();
  int c = 0;
  while (line->size() < kLineMax && (c = std::fgetc(f)) != EOF && c != '\n') line->push_back(static_cast<char>(c));
  if (line->size() == kLineMax) {
    c = std::fgetc(f);
    if (c != '\n' && c != EOF) (void)std::ungetc(c, f);
  }
  if (c == EOF && line->empty()) return false;
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

// -1 for a line that is no marker, -2 for a marker of no readable number
// (it counts as a marker of another field), else the marker's number.
long marker_number(const std::string &line) {
  if (line.compare(0, sizeof kMarker - 1, kMarker) != 0) return -1;
  const size_t open = line.find('(', sizeof kMarker - 1);
  if (open == std::string::npos || line.find(')', open) == std::string::npos) return -2;
  long n = 0;
  size_t p = open + 1;
  if (p >= line.size() || line[p] < '0' || line[p] > '9') return -2;
  for (; p < line.size() && line[p] >= '0' && line[p] <= '9' && n < 100000; ++p) n = n * 10 + (line[p] - '0');
  return n;
}

void note(const char *name, int nargs, int value = 0) {
  if (nargs == 0)
    (void)lpbmsg(lpbmsg_buffer(), kGroup, name, 0);
  else
    (void)lpbmsg(lpbmsg_buffer(), kGroup, name, 1, value, 0);
}

// Records the positions of the lines of field f (0: every line).
void record(int16_t f) {
  g_help.positions.clear();
  std::string line;
  if (f != 0) {
    bool found = false;
    while (!found && read_line(g_help.file, &line)) found = marker_number(line) == f;
    if (!found) {
      note("HELP_INV_FIELD", 1, f);
      return;
    }
  }
  for (;;) {
    const long pos = std::ftell(g_help.file);
    if (pos < 0 || !read_line(g_help.file, &line)) return;
    const long m = marker_number(line);
    if (m == -1) {
      if (g_help.positions.capacity() == g_help.positions.size()) g_help.positions.reserve(g_help.positions.size() + 100);
      g_help.positions.push_back(pos);
    } else if (f != 0 && m != f) {
      return;
    }
  }
}

// Opens and indexes the help file; false when its name cannot be formed.
bool index_file() {
  g_help.positions.clear();
  g_help.page = 0;
  g_help.last = 0;
  std::string shortname = g_help.name.substr(0, 5);
  std::string lang = lpb_language();
  if (lang.empty()) {
    char value[LPENV_VALUE_SIZE] = "";
    if (lpenv(LPENV_GETENV, "LANGUAGE", value) == 0) lang = value;
  }
  const char letter[2] = {lang.empty() ? 'E' : lang[0], '\0'};
  char path[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, "DSN_HLP", path, letter, shortname.c_str()) != 0) return false;
  close_file();
  g_help.file = std::fopen(path, "r");
  if (g_help.file == nullptr) {
    note("HELP_NOT_AVAIL", 0);
    return true;
  }
  record(g_help.filter);
  if (g_help.positions.empty() && g_help.filter != 0) {
    // A field without help of its own shows the whole file.
    g_help.filter = 0;
    std::rewind(g_help.file);
    record(0);
  }
  const int count = static_cast<int>(g_help.positions.size());
  g_help.last = count > 0 ? (count - 1) / g_help.lines_per_page : 0;
  return true;
}

int put(const std::string &text, int16_t index, LPBVS *vs) {
  int16_t status = 0;
  return lpbpvs(&status, text.c_str(), index, vs);
}

int fill_page(LPBVS *vs) {
  const int count = static_cast<int>(g_help.positions.size());
  const int lpp = g_help.lines_per_page;
  std::string line;
  for (int j = 1; j <= lpp && g_help.page * lpp + j - 1 < count; ++j) {
    if (std::fseek(g_help.file, g_help.positions[static_cast<size_t>(g_help.page * lpp + j - 1)], SEEK_SET) != 0 ||
        !read_line(g_help.file, &line))
      return 99;
    if (put(line, static_cast<int16_t>(j + 3), vs) != 0) return 99;
  }
  LPMSGTEXT *list = lpbmsg_list_buffer();
  (void)lpbmsg(list, kGroup, "HELP_PFK_LIST", 1, g_help.filter != 0 ? 1 : 0, 0);
  if (put(list->text, 2, vs) != 0) return 99;
  (void)lpbmsg(list, kGroup, "HELP_END", 1, g_help.page < g_help.last ? 1 : 0, 0);
  if (put(list->text, 3, vs) != 0) return 99;
  return 0;
}

// A signed decimal number at the start of text; 0 without digits.
int page_step(const char *text) {
  size_t p = 0;
  bool minus = false;
  if (text[p] == '+' || text[p] == '-') minus = text[p++] == '-';
  long n = 0;
  for (; text[p] >= '0' && text[p] <= '9' && n < 100000; ++p) n = n * 10 + (text[p] - '0');
  return static_cast<int>(minus ? -n : n);
}

}  // namespace

extern "C" int lpbhlp(const char *operation, const char *name, int16_t field, LPBVS *vs) {
  const char op = operation != nullptr ? operation[0] : '\0';
  if (op == 'D') {
    g_help.positions.clear();
    g_help.positions.shrink_to_fit();
    close_file();
    return 0;
  }
  int16_t status = 0;
  if (vs == nullptr || lpbcvs(&status, vs) != 0) return 99;
  g_help.name = name != nullptr ? name : "";
  if (put("'" + g_help.name + "'", 1, vs) != 0) return 99;
  if (op == 'I' || op == 'A') {
    int16_t n = 0;
    if (lpbgva(&status, &n, vs) != 0) return 99;
    if (op == 'I' || g_help.lines_per_page < 1) g_help.lines_per_page = n - 4;
    if (g_help.lines_per_page < 1) return 99;
    g_help.filter = op == 'I' ? field : 0;
    if (!index_file()) return 99;
  } else {
    if (g_help.lines_per_page < 1) return 99;
    g_help.page += page_step(operation);
    if (g_help.page > g_help.last) g_help.page = g_help.last;
    if (g_help.page < 0) g_help.page = 0;
  }
  return fill_page(vs);
}

extern "C" int lpbhlp_page(void) { return g_help.page; }
extern "C" int lpbhlp_last_page(void) { return g_help.last; }
extern "C" int lpbhlp_line_count(void) { return static_cast<int>(g_help.positions.size()); }
