// The texts of the tray icon: the tip of the first transfer of the Active
// Panel, and tips cut to the room of the tray's record.
#ifndef ZYN_GUI_TRAY_TRAYFORMAT_H
#define ZYN_GUI_TRAY_TRAYFORMAT_H

#include <cstddef>
#include <string>

#include "panel/zynap.h"

namespace zyn::gui::tray {

// The room of a tip, in bytes.
inline constexpr std::size_t kTipBytes = 64;

// Whether the line's type letter is a transfer ('F' finished, 'D' running,
// 'H' announced).
bool IsTransferLine(const ActiveLine& line);
// "Datei: <file>: <percent>% übertragen (<rate> Byte/sec)", cut to kTipBytes.
std::string TransferTip(const ActiveLine& line);
// text cut to at most max bytes, never inside a UTF-8 sequence.
std::string CutTip(const std::string& text, std::size_t max = kTipBytes);

}  // namespace zyn::gui::tray

#endif
