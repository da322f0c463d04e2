// The dialog's message buffer texts.  The banner is shown in a mask's
// message line, one screen line: it is cut to 79 characters and keeps no
// tab or line feed that would break the line.
#include "console/zyndia/diamsg.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr size_t kBannerMax = 79;
}  // namespace

extern "C" void dia_banner(LPMSGTEXT *m, const char *text) {
  size_t n = text != nullptr ? std::strlen(text) : 0;
  if (n > kBannerMax) n = kBannerMax;
  if (m->capacity >= 0 && n > static_cast<size_t>(m->capacity)) n = static_cast<size_t>(m->capacity);
  if (n > 0) std::memcpy(m->text, text, n);
  m->text[n] = '\0';
  for (size_t i = 0; i < n; ++i)
    if (m->text[i] == '\t' || m->text[i] == '\n') m->text[i] = ' ';
  m->length = static_cast<int16_t>(n);
  std::strcpy(m->msgclass, "I");
}

extern "C" void dia_print_msg(const LPMSGTEXT *m) {
  std::fprintf(stderr, "%s: %s\n", m->msgclass, m->text);
  (void)std::fflush(stderr);
}
