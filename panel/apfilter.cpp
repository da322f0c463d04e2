#include "panel/apfilter.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

namespace zyn::panel {
namespace {

bool same_chars(const std::string& a, std::size_t at, const std::string& b) {
  return a.size() >= at + b.size() && strncasecmp(a.data() + at, b.data(), b.size()) == 0;
}

}  // namespace

char filter_type_letter(const char* name, char previous) {
  if (name == nullptr) return previous;
  if (name[0] == '*') return '*';
  static constexpr struct {
    const char* name;
    char letter;
  } kTypes[] = {{"ISDN", 'I'}, {"TCPIP", 'T'}, {"LU62", 'L'}, {"SNA", 'S'}, {"X.25", 'X'}};
  for (const auto& t : kTypes)
    if (strcasecmp(name, t.name) == 0) return t.letter;
  return previous;
}

void filter_set_pattern(StationFilter& f, const char* pattern) {
  const std::string p = pattern == nullptr ? std::string() : std::string(pattern);
  f.prefix.clear();
  f.suffix.clear();
  f.exact.clear();
  const auto star = p.find('*');
  f.wildcard = star != std::string::npos;
  if (f.wildcard) {
    f.prefix = p.substr(0, star);
    f.suffix = p.substr(star + 1);
  } else {
    f.exact = p;
  }
}

std::string field_chars(const char* field, std::size_t field_size) {
  const std::size_t size = static_cast<unsigned char>(field[0]);
  const std::size_t most = std::min<std::size_t>(size < 2 ? 0 : size - 1, field_size - 1);
  return std::string(field + 1, strnlen(field + 1, most));
}

std::string line_station(const ActiveLine& r) { return field_chars(r.stationId, sizeof r.stationId); }

bool filter_passes(const StationFilter& f, const ActiveLine& r) {
  if (f.type != '*' && f.type != r.lineType) return false;
  if (!f.wildcard && f.exact.empty()) return true;
  const std::string id = line_station(r);
  if (!f.wildcard) return id.size() == f.exact.size() && same_chars(id, 0, f.exact);
  if (!f.prefix.empty() && !same_chars(id, 0, f.prefix)) return false;
  if (!f.suffix.empty() && (id.size() < f.suffix.size() || !same_chars(id, id.size() - f.suffix.size(), f.suffix)))
    return false;
  return true;
}

}  // namespace zyn::panel
