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

// The code-page conversions of the texts users type and the server keeps
// (user id and name, receive-entry comment): on the way to the call
// interface (CharToOemA) and back (OemToCharA).  Texts are UTF-8 on both
// sides here, so each copies src into dst (which may be src) unchanged.
template <size_t N>
void CharToOemA(const char (&src)[N], char (&dst)[N]) {
  if (&src != &dst) std::memcpy(dst, src, N);
}
template <size_t N>
void OemToCharA(const char (&src)[N], char (&dst)[N]) {
  if (&src != &dst) std::memcpy(dst, src, N);
}

}  // namespace zyn::gui

#endif
