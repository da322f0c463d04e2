// Masking of secret values in command texts before they reach a reply, a
// trace or a log.
//
// The scan follows the command language's own token rules far enough to find
// keyword-value pairs: a word, optional blanks and tabs, '=', optional blanks
// and tabs, then a value that is either quoted (either quote, the quote
// doubled inside) or bare (up to a blank, tab, line end, quote, ')' or ',').
// Quoted strings elsewhere are skipped whole, so a text inside quotes is never
// taken for a keyword.
//
// Uses: nothing but the standard library.
#include "core/cmd/cmdtext.h"

#include <cctype>
#include <cstring>

namespace {

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

bool secret_name(const std::string &word) {
  std::string up;
  for (char c : word) up += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return up.find("PASSWORD") != std::string::npos || up.find("PSW") != std::string::npos;
}

// End of a quoted string that starts at i (text[i] is the quote).
size_t quoted_end(const std::string &s, size_t i) {
  const char q = s[i];
  size_t j = i + 1;
  while (j < s.size()) {
    if (s[j] == q) {
      if (j + 1 < s.size() && s[j + 1] == q) {
        j += 2;
        continue;
      }
      return j + 1;
    }
    ++j;
  }
  return s.size();
}

}  // namespace

std::string cmdtext_masked(const char *text) {
  if (text == nullptr) return "";
  const std::string s(text);
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\'' || c == '"') {
      const size_t e = quoted_end(s, i);
      out.append(s, i, e - i);
      i = e;
      continue;
    }
    if (!word_char(c)) {
      out += c;
      ++i;
      continue;
    }
    size_t e = i;
    while (e < s.size() && word_char(s[e])) ++e;
    const std::string word = s.substr(i, e - i);
    out += word;
    i = e;
    size_t j = i;
    while (j < s.size() && (s[j] == ' ' || s[j] == '\t')) ++j;
    if (j >= s.size() || s[j] != '=' || !secret_name(word)) continue;
    ++j;
    while (j < s.size() && (s[j] == ' ' || s[j] == '\t')) ++j;
    out.append(s, i, j - i);  // blanks and '=' as written
    size_t v = j;
    if (v < s.size() && (s[v] == '\'' || s[v] == '"')) {
      v = quoted_end(s, v);
    } else {
      while (v < s.size() && std::strchr(" \t\n'\"),", s[v]) == nullptr) ++v;
    }
    if (v > j) out += "***";
    i = v;
  }
  return out;
}
