#include "gui/tray/trayformat.h"

#include <vector>

#include "gui/manager/apview.h"
#include "panel/apfilter.h"

namespace zyn::gui::tray {
namespace {

// The columns of the manager's line texts that the tip shows.
constexpr std::size_t kRateColumn = 5;
constexpr std::size_t kPercentColumn = 6;

}  // namespace

bool IsTransferLine(const ActiveLine& line) {
  return line.recordType == 'F' || line.recordType == 'D' || line.recordType == 'H';
}

std::string TransferTip(const ActiveLine& line) {
  // The manager's list shows the same rate and share ("%5d" or "%4dK";
  // "%2d" at most 99, " C" for a finished file).
  const std::vector<std::string> texts = zyn::gui::manager::FormatActiveLine(line, false);
  const std::string file = zyn::panel::field_chars(line.virtualFileName, sizeof line.virtualFileName);
  std::string tip = "Datei: " + file + ": " + texts.at(kPercentColumn) + "% \xC3\xBC" "bertragen (" +
                    texts.at(kRateColumn) + " Byte/sec)";
  return CutTip(tip);
}

std::string CutTip(const std::string& text, std::size_t max) {
  if (text.size() <= max) return text;
  std::size_t end = max;
  // Back over continuation bytes to the start of the cut sequence.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace zyn::gui::tray
