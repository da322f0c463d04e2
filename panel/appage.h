// The panel's page: the settings a template file gives it, the eight column
// texts of a line and the HTML page of the active line table, written to a
// temporary file beside the page, forced to disk and renamed over it.
#ifndef ZYN_PANEL_APPAGE_H
#define ZYN_PANEL_APPAGE_H

#include <array>
#include <string>

#include "panel/aplines.h"
#include "panel/zynap.h"

namespace zyn::panel {

inline constexpr std::size_t kPageSettingMax = 1023;
inline constexpr std::size_t kTemplateKeyMax = 1024;

struct PageSettings {
  std::string title = "ZYN Active Panel";
  std::string table = "BORDER";
  std::string header = "BGCOLOR=\"CYAN\"";
  std::string row;
  std::string cell;
};

// Applies a template's text: lines of a key and a value; the five keys set
// the settings, any other line is ignored.
void page_read_template(PageSettings& s, const std::string& text);
// Reads the template file; a file that cannot be opened leaves the settings.
void page_load_template(PageSettings& s, const std::string& path);

// The eight column texts of a line, unescaped, in column order.
std::array<std::string, 8> line_texts(const ActiveLine& l);
// Text with &, <, >, " and ' written as entities.
std::string html_escape(const std::string& text);

// The whole page: the table is compacted and every shown slot read with
// consume, under the caller's hold of the line-table lock.  interval_ms:
// the display interval (the page's refresh, in seconds, is at least 1).
std::string page_html(const PageSettings& s, int interval_ms, ActiveLineTable& lines,
                      const ActiveLineTable::Held& held);

// Results of page_write.
inline constexpr int kPageWritten = 0;
inline constexpr int kPageNoTemp = 1;    // the temporary file cannot be created
inline constexpr int kPageNotMoved = 2;  // writing or renaming failed: the previous page stays
// Writes content as the page file path.
int page_write(const std::string& path, const std::string& content);

}  // namespace zyn::panel

#endif
