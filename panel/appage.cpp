/*
 * Turns template text into page settings, renders the active line table as HTML and hands the
 * finished text to a file replacement. The parser fills PageSettings, whose values page_html puts
 * into the markup around the rows; each row's texts come from line_texts and pass through
 * html_escape. Building a page also changes the table, because its reads consume lines, so two
 * calls in a row can give different pages. Only the rendering needs the line-table lock;
 * page_write works on the finished string.
 */
#include "panel/appage.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

#include "panel/apfilter.h"
#include "util/kox_fileio.h"

namespace zyn::panel {
namespace {

// The cast matters: isalpha is undefined for a negative char other than EOF, which a byte above
// 127 can be.
bool is_letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

std::string printf_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Results are cut to 63 characters: vsnprintf returns the length it wanted, so that is capped to
// what buf really holds.
std::string printf_text(const char* format, ...) {
  char buf[64];
  va_list ap;
  va_start(ap, format);
  const int n = std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  return n < 0 ? std::string() : std::string(buf, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buf - 1));
}

struct Heading {
  const char* name;
  const char* align;
  int width;
};
// The order must match the indexes line_texts fills. The align texts go into the tag as they
// stand, quotes included.
constexpr Heading kHeadings[] = {{"SID", "\"left\"", 120},   {"D", "\"right\"", 20},    {"Typ", "right", 50},
                                 {"SessID", "\"left\"", 50}, {"DSN", "\"left\"", 120},  {"v", "\"right\"", 40},
                                 {"rate", "\"right\"", 40},  {"start", "\"right\"", 60}};

// Callback for page_write, with arg pointing to the page text. It loops because one write may take
// only part of the bytes; 0 means all were written, 1 stops on an error or a write of nothing.
int write_all(int fd, void* arg) {
  const auto* text = static_cast<const std::string*>(arg);
  std::size_t done = 0;
  while (done < text->size()) {
    const int n = kox_write(fd, text->data() + done, static_cast<unsigned>(text->size() - done));
    if (n <= 0) return 1;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

// A key ends at white space only, and the value starts at the next letter: "zynap_table_begin =
// BORDER=1" sets table to "BORDER=1", while "zynap_table_begin=BORDER" is one unknown key. A known
// key without a value empties its setting.
void page_read_template(PageSettings& s, const std::string& text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    // The key: skip to its first letter (a line end gives an empty key).
    while (i < n && !is_letter(text[i]) && text[i] != '\n') ++i;
    if (i < n && text[i] == '\n') {
      ++i;
      continue;
    }
    std::string key;
    while (i < n && text[i] != ' ' && text[i] != '\t' && text[i] != '\n' && text[i] != '\r') {
      // Excess characters are dropped but still consumed, so the tail of an overlong key is not
      // taken for its value.
      if (key.size() < kTemplateKeyMax) key += text[i];
      ++i;
    }
    // The value: the rest of the line from its first letter.
    std::size_t end = text.find('\n', i);
    if (end == std::string::npos) end = n;
    std::size_t from = i;
    while (from < end && !is_letter(text[from])) ++from;
    std::string value = text.substr(from, end - from);
    // Removes the carriage return of a CR LF line end.
    if (!value.empty() && value.back() == '\r') value.pop_back();
    if (value.size() > kPageSettingMax) value.resize(kPageSettingMax);
    i = end < n ? end + 1 : n;
    if (key == "zynap_header_string")
      s.title = value;
    else if (key == "zynap_table_begin")
      s.table = value;
    else if (key == "zynap_table_line")
      s.row = value;
    else if (key == "zynap_table_cell")
      s.cell = value;
    else if (key == "zynap_table_header")
      s.header = value;
  }
}

void page_load_template(PageSettings& s, const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  page_read_template(s, text);
}

std::array<std::string, 8> line_texts(const ActiveLine& l) {
  std::array<std::string, 8> t;
  t[0] = line_station(l);
  const bool called = (l.roleFlags & 1) != 0, received = (l.roleFlags & 2) != 0;
  // A capital means the file runs from caller to called side, a small letter the reverse: flags 3
  // give "R", 0 "S", 1 "r", 2 "s".
  t[1] = called ? (received ? "R" : "r") : (received ? "s" : "S");
  switch (l.lineType) {
    case 'I': t[2] = "ISDN"; break;
    case 'L': t[2] = "LU62"; break;
    case 'S': t[2] = "SNA "; break;
    case 'T': t[2] = "TCP "; break;
    case 'X': t[2] = "X.25"; break;
    default: break;
  }
  t[3] = printf_text("%8u", static_cast<unsigned>(l.sessionId));
  t[4] = field_chars(l.virtualFileName, sizeof l.virtualFileName);
  if (t[4].size() < PANEL_VDSN_FIELD - 1) t[4].resize(PANEL_VDSN_FIELD - 1, ' ');
  const int64_t done = l.bytesDone;
  const int64_t secs = static_cast<int64_t>(l.recordTime) - l.fileStartTime;
  // Bytes per second since the file start; within the first second the byte count itself stands
  // in, avoiding a division by zero.
  const int64_t rate = secs == 0 ? done : done / secs;
  // Keeps the text five wide for large rates: 99999 stays "99999", 100000 becomes " 100K".
  t[5] = rate > 99999 ? printf_text("%4" PRId64 "K", rate / 1000) : printf_text("%5" PRId64, rate);
  if (l.recordType == 'T' || l.recordType == 'F') {
    t[6] = printf_text("%2c", 'C');
  } else {
    const int64_t size = static_cast<int64_t>(l.fileSizeKb) * 1024;
    int64_t pct = size == 0 ? 0 : done * 100 / size;
    // Holds the percentage to two digits: 5120 of 10 KB gives 50, but a full 10240 shows 99, not
    // 100.
    pct = std::clamp<int64_t>(pct, 0, 99);
    t[6] = printf_text("%2d", static_cast<int>(pct));
  }
  const std::time_t start = l.fileStartTime;
  std::tm tm{};
  char buf[32] = "";
  if (localtime_r(&start, &tm) != nullptr) std::strftime(buf, sizeof buf, "%H:%M.%S", &tm);
  t[7] = buf;
  return t;
}

std::string html_escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // A single pass over the input, so the ampersands of the added entities are not escaped again.
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string page_html(const PageSettings& s, int interval_ms, ActiveLineTable& lines,
                      const ActiveLineTable::Held& held) {
  std::ostringstream o;
  o << "<HTML><HEAD><TITLE>" << html_escape(s.title) << "</TITLE></HEAD>";
  // Whole seconds, rounded down: 2500 ms gives 2, and 500 ms would give 0 but is raised to 1.
  o << "<META HTTP-EQUIV=Refresh Content=\"" << std::max(1, interval_ms / 1000) << "\">";
  o << "<BODY><TABLE " << s.table << ">";
  o << "<TR " << s.header << ">";
  for (const auto& h : kHeadings) o << "<TH ALIGN=" << h.align << " WIDTH=" << h.width << ">" << h.name << "</TH>";
  o << "</TR>";
  // Must come before highest(), so that the occupied slots are contiguous from 0 and the loop
  // meets no gaps.
  lines.compact(held);
  const int highest = lines.highest();
  for (int slot = 0; slot <= highest; ++slot) {
    ActiveLine l{};
    std::string cells;
    // Consuming here lets an ended line appear once more before it leaves the table, and lets a
    // start line's later state show on a following page.
    if (lines.get(held, slot, true, &l) == 1) {
      const auto texts = line_texts(l);
      for (std::size_t c = 0; c < texts.size(); ++c) {
        cells += "<TD " + s.cell + (c == 0 || c == 4 ? ">" : " ALIGN=\"Right\">");
        cells += html_escape(texts[c]) + "</TD>";
      }
    } else {
      cells = "<TD " + s.cell + "></TD>";
    }
    o << "<TR " << s.row << ">" << cells << "</TR>";
  }
  o << "</TABLE></BODY>" << "</HTML>";
  return o.str();
}

int page_write(const std::string& path, const std::string& content) {
  std::string tmp = path + ".XXXXXX";
  // The name is passed as writable data, and write_all only reads the content, so the const_cast
  // changes nothing.
  const int rc = kox_replacefile(path.c_str(), tmp.data(), -1, 0, write_all, const_cast<std::string*>(&content));
  if (rc == KOX_RPL_OK || rc == KOX_RPL_DIRSYNC) return kPageWritten;
  return rc == KOX_RPL_CREATE ? kPageNoTemp : kPageNotMoved;
}

}  // namespace zyn::panel
