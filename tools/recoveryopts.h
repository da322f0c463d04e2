// The command-line loop shared by the recovery tools zyneerp, zynie and
// zynredo: case-sensitive letters after "-", a value glued to its letter or
// standing in the next argument.  Header only.
#ifndef ZYN_TOOLS_RECOVERYOPTS_H
#define ZYN_TOOLS_RECOVERYOPTS_H

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/base/lpdiag.h"

namespace zyn::tool {

// The option at argv[*i] (one of the value letters in valued takes its
// value, else nothing may follow the letter): false on a usage error.
// *i moves past a value taken from the next argument.  Each option is
// traced under word.
inline bool next_option(int argc, char **argv, int *i, const char *valued, const char *word, char *letter,
                        std::string *value) {
  const char *a = argv[*i];
  if (a[0] != '-' || a[1] == '\0') return false;
  *letter = a[1];
  LPDIAG(word, "a", 1, "ProcessCmdLine (): got option '%c'/%d.", *letter, *i);
  value->clear();
  if (std::strchr(valued, *letter) == nullptr) return a[2] == '\0';
  *value = a + 2;
  if (value->empty()) {
    if (*i + 1 >= argc) return false;
    *value = argv[++*i];
  }
  return true;
}

// A decimal count from 0 to 2^31 - 1: false for anything else.
inline bool count_of(const std::string &text, long *out) {
  if (text.empty()) return false;
  char *end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || errno != 0 || v < 0 || v > 0x7fffffffL) return false;
  *out = v;
  return true;
}

}  // namespace zyn::tool

#endif
