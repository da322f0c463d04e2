// Copies between the fixed-size text fields of the graphical record classes
// and the call interface's records.  Header only; no state.
#ifndef ZYN_GUI_SHARED_RECORDFIELDS_H
#define ZYN_GUI_SHARED_RECORDFIELDS_H

#include <algorithm>
#include <cstring>
#include <string>

#include "gui/common/zyndll.h"

namespace zyn::gui {

// A text setter: v into field through CopyPrintableString (0, or 110 with
// the field unchanged).
template <size_t N>
int SetRecordField(char (&field)[N], const std::string& v) {
  return CopyPrintableString(field, v.c_str(), static_cast<int>(N));
}

// The text of src (terminated or not within its M bytes) into dest, cut to
// dest's N - 1 bytes, the rest of dest cleared.
template <size_t N, size_t M>
void CopyRecordText(char (&dest)[N], const char (&src)[M]) {
  const size_t n = std::min<size_t>({N - 1, M, ::strnlen(src, M)});
  std::memcpy(dest, src, n);
  std::memset(dest + n, 0, N - n);
}

}  // namespace zyn::gui

#endif
