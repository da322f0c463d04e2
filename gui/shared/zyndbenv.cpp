// Reading single values of the environment file.
#include "gui/shared/zyndbenv.h"

#include <strings.h>

#include <cstdlib>
#include <fstream>

namespace zyn::gui {

std::string EnvFileName() {
  const char* v = std::getenv("ZYNENV");
  return v != nullptr ? v : "";
}

std::string EnvValue(const std::string& file, const std::string& key) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string name = line.substr(0, eq);
    const std::size_t b = name.find_first_not_of(" \t");
    const std::size_t e = name.find_last_not_of(" \t");
    if (b == std::string::npos) continue;
    name = name.substr(b, e - b + 1);
    if (strcasecmp(name.c_str(), key.c_str()) != 0) continue;
    const std::size_t q = line.find('\'', eq);
    // The first line with the key decides: if it has no quote the result is empty, and later lines
    // with the same key are not looked at.
    if (q == std::string::npos) return "";
    std::string value;
    // From K = 'it''s' x the loop collects it, turns the doubled quote into one, collects s and
    // stops at the single quote, giving it's. Without a closing quote the value runs to the end of
    // the line.
    for (std::size_t i = q + 1; i < line.size(); ++i) {
      if (line[i] != '\'') {
        value += line[i];
      } else if (i + 1 < line.size() && line[i + 1] == '\'') {
        value += '\'';
        ++i;
      } else {
        break;
      }
    }
    return value;
  }
  return "";
}

}  // namespace zyn::gui
