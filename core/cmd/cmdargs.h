// What the user-command handlers share when they read their parsed items:
// keyword values, the option letter, checked copies into row fields and the
// implicit start.  C++ only, no state.
#ifndef ZYN_CORE_CMD_CMDARGS_H
#define ZYN_CORE_CMD_CMDARGS_H

#include <cctype>
#include <cstring>
#include <optional>
#include <string>

#include "core/base/cmdlang.h"
#include "core/base/lpht.h"
#include "core/base/msgcat.h"
#include "core/cmd/zyncmd.h"

namespace zyn::cmdargs {

// The value of keyword name, or nothing when the line does not give it.
inline std::optional<std::string> keyword(const CMDITEMS *items, const char *name) {
  void *value = nullptr;
  long size = 0;
  if (items == nullptr || lphtge(items->p_keytab, name, &value, &size) != 0 || value == nullptr) return std::nullopt;
  return std::string(static_cast<const char *>(value));
}

// The option letter of the first positional parameter: 0 without one, '?'
// when it does not begin with '/' or has no second character, else the
// second character upper-cased.
inline char option_letter(const CMDITEMS *items) {
  if (items == nullptr || items->i_npos < 1 || items->pos == nullptr || items->pos[0] == nullptr) return 0;
  const char *p = items->pos[0];
  if (p[0] != '/' || p[1] == '\0') return '?';
  return static_cast<char>(std::toupper(static_cast<unsigned char>(p[1])));
}

// Copies text into a row field when it fits with its NUL; false (field
// unchanged) when it does not.
template <size_t N>
bool fits(char (&field)[N], const std::string &text) {
  if (text.size() >= N || text.find('\0') != std::string::npos) return false;
  std::memcpy(field, text.c_str(), text.size() + 1);
  return true;
}

// Copies text into a field, cut to fit (for texts the system made itself).
template <size_t N>
void put(char (&field)[N], const std::string &text) {
  const size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

// Runs the implicit start when the process has not started: 0, or the
// start's result.
inline int ensure_started(LPMSGTEXT *reply) { return zyncmd_started() ? 0 : zyncmd_start(reply); }

// Writes a reply of group UTILS.
template <class... A>
void reply(LPMSGTEXT *r, const char *name, A... args) {
  (void)zyncmd_msg(r, ZYNCMD_GROUP, name, static_cast<short>(sizeof...(A)), args..., 0);
}

}  // namespace zyn::cmdargs

#endif
