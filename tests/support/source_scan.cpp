// The source reader of source_scan.h.
//
// Each file is read once into its call sites (an identifier followed by an
// argument list, with the arguments split at the top-level commas) and its
// function definitions (a call site followed by a body), with the string
// constants it defines.  Then the entries and the wrappers found so far are
// matched against the call sites until no new wrapper turns up: a call whose
// name argument is a parameter of the function around it makes that
// function a wrapper whose own argument at that parameter's place names the
// same thing.  A wrapper of a header, or one that the header of its own
// file declares, counts in every file; any other only in its own.
#include "tests/support/source_scan.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace zyn::test::scan {
namespace {

bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The end of the literal that opens at i (its closing quote + 1).
size_t literal_end(const std::string& t, size_t i) {
  const char q = t[i];
  size_t j = i + 1;
  while (j < t.size() && t[j] != q && t[j] != '\n') j += t[j] == '\\' ? 2 : 1;
  return std::min(j + 1, t.size());
}

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b])) != 0) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])) != 0) --e;
  return s.substr(b, e - b);
}

bool is_identifier(const std::string& s) {
  return !s.empty() && std::isdigit(static_cast<unsigned char>(s[0])) == 0 &&
         std::all_of(s.begin(), s.end(), ident_char);
}

// The string literals in an argument, each without its quotes (adjacent
// ones not joined: a name is one literal).
std::vector<std::string> literals_in(const std::string& a) {
  std::vector<std::string> out;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == '\'') {
      i = literal_end(a, i) - 1;
    } else if (a[i] == '"') {
      const size_t e = literal_end(a, i);
      out.push_back(a.substr(i + 1, e - i - 2));
      i = e - 1;
    }
  }
  return out;
}

// Whether the argument is a single literal; its text then.
std::optional<std::string> sole_literal(const std::string& a) {
  if (a.size() < 2 || a.front() != '"' || literal_end(a, 0) != a.size()) return std::nullopt;
  return a.substr(1, a.size() - 2);
}

// Whether an argument list is a declaration's parameter list rather than a
// call's arguments.
bool declares(const std::vector<std::string>& args) {
  static const char* const kTypes[] = {"const ", "char ", "char*", "int ", "short ", "long ", "void", "bool ",
                                       "size_t ", "int16_t ", "int32_t ", "int64_t ", "std::", "LPMSGTEXT ",
                                       "va_list ", "unsigned ", "CMDITEMS ", "A... "};
  for (const std::string& a : args)
    for (const char* t : kTypes)
      if (a.rfind(t, 0) == 0) return true;
  return false;
}

// The name a parameter text declares (the last identifier before a default).
std::string param_name(std::string p) {
  const size_t eq = p.find('=');
  if (eq != std::string::npos) p = p.substr(0, eq);
  p = trim(p);
  while (!p.empty() && p.back() == ']') {
    const size_t open = p.rfind('[');
    p = trim(p.substr(0, open == std::string::npos ? 0 : open));
  }
  size_t e = p.size();
  size_t b = e;
  while (b > 0 && ident_char(p[b - 1])) --b;
  return p.substr(b, e - b);
}

struct Site {
  size_t pos = 0;
  int line = 0;
  std::string name;
  std::vector<std::string> args;
};

struct Head {
  size_t pos = 0;
  std::string name;
  std::vector<std::string> params;
};

struct Parsed {
  std::string path;
  bool header = false;
  std::vector<Site> sites;
  std::vector<Head> heads;
  std::map<std::string, std::string> constants;
};

// The top-level arguments of the list that opens at t[open] == '('; *end
// receives the index of its closing parenthesis.
std::vector<std::string> split_args(const std::string& t, size_t open, size_t* end) {
  std::vector<std::string> args;
  std::string cur;
  int depth = 0;
  for (size_t j = open; j < t.size(); ++j) {
    const char c = t[j];
    if (c == '"' || c == '\'') {
      const size_t e = literal_end(t, j);
      cur += t.substr(j, e - j);
      j = e - 1;
      continue;
    }
    if (c == '(' || c == '[' || c == '{') {
      if (++depth == 1) continue;
    } else if (c == ')' || c == ']' || c == '}') {
      if (--depth == 0) {
        if (!trim(cur).empty() || !args.empty()) args.push_back(trim(cur));
        *end = j;
        return args;
      }
    } else if (c == ',' && depth == 1) {
      args.push_back(trim(cur));
      cur.clear();
      continue;
    }
    cur += c;
  }
  *end = t.size();
  return args;
}

// Whether a body follows the closing parenthesis at close (qualifiers between).
bool body_follows(const std::string& t, size_t close) {
  size_t j = close + 1;
  for (;;) {
    while (j < t.size() && std::isspace(static_cast<unsigned char>(t[j])) != 0) ++j;
    if (j < t.size() && t[j] == '{') return true;
    size_t k = j;
    while (k < t.size() && ident_char(t[k])) ++k;
    const std::string word = t.substr(j, k - j);
    if (word != "const" && word != "noexcept" && word != "override") return false;
    j = k;
  }
}

void read_constants(const std::string& t, std::map<std::string, std::string>* out) {
  std::istringstream in(t);
  std::string line;
  while (std::getline(in, line)) {
    const std::string s = trim(line);
    const size_t q = s.find('"');
    if (q == std::string::npos || literal_end(s, q) < s.size() - 1) continue;
    const std::string value = s.substr(q + 1, literal_end(s, q) - q - 2);
    std::string before = trim(s.substr(0, q));
    if (s.rfind("#define ", 0) == 0) {
      const std::string name = trim(before.substr(8));
      if (is_identifier(name)) (*out)[name] = value;
      continue;
    }
    if (before.empty() || before.back() != '=') continue;
    if (before.find("constexpr") == std::string::npos && before.find("const") == std::string::npos) continue;
    before = trim(before.substr(0, before.size() - 1));
    const std::string name = param_name(before);
    if (is_identifier(name)) (*out)[name] = value;
  }
}

Parsed parse(const SourceFile& f) {
  Parsed p;
  p.path = f.path;
  p.header = f.path.size() > 2 && f.path.compare(f.path.size() - 2, 2, ".h") == 0;
  const std::string t = without_comments(f.text);
  read_constants(t, &p.constants);
  static const std::set<std::string> kNotFunctions = {"if", "for", "while", "switch", "catch", "return", "sizeof",
                                                       "decltype", "alignof", "static_assert"};
  int line = 1;
  size_t counted = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '"' || c == '\'') {
      i = literal_end(t, i) - 1;
      continue;
    }
    if (!ident_char(c) || (i > 0 && ident_char(t[i - 1]))) continue;
    size_t k = i;
    while (k < t.size() && ident_char(t[k])) ++k;
    size_t j = k;
    while (j < t.size() && (t[j] == ' ' || t[j] == '\t' || t[j] == '\n')) ++j;
    const std::string name = t.substr(i, k - i);
    if (j >= t.size() || t[j] != '(' || std::isdigit(static_cast<unsigned char>(name[0])) != 0 ||
        kNotFunctions.count(name) != 0) {
      i = k - 1;
      continue;
    }
    line += static_cast<int>(std::count(t.begin() + static_cast<long>(counted), t.begin() + static_cast<long>(i), '\n'));
    counted = i;
    size_t close = 0;
    std::vector<std::string> args = split_args(t, j, &close);
    if (close < t.size() && body_follows(t, close)) {
      Head h{i, name, {}};
      for (const std::string& a : args) h.params.push_back(param_name(a));
      p.heads.push_back(std::move(h));
    } else if (!declares(args)) {
      p.sites.push_back(Site{i, line, name, std::move(args)});
    }
    i = j;  // the arguments may hold calls of their own
  }
  return p;
}

const Head* enclosing(const Parsed& p, size_t pos) {
  const Head* h = nullptr;
  for (const Head& x : p.heads) {
    if (x.pos >= pos) break;
    h = &x;
  }
  return h;
}

int index_of(const std::vector<std::string>& v, const std::string& s) {
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i] == s) return static_cast<int>(i);
  return -1;
}

}  // namespace

std::string without_comments(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      const size_t e = literal_end(text, i);
      out += text.substr(i, e - i);
      i = e - 1;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      while (i < text.size() && text[i] != '\n') ++i;
      if (i < text.size()) out += '\n';
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const size_t e = text.find("*/", i + 2);
      const size_t stop = e == std::string::npos ? text.size() : e + 2;
      out.append(static_cast<size_t>(std::count(text.begin() + static_cast<long>(i),
                                                text.begin() + static_cast<long>(stop), '\n')),
                 '\n');
      i = stop - 1;
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<SourceFile> read_tree(const std::string& root, const std::vector<std::string>& dirs) {
  namespace fs = std::filesystem;
  std::vector<SourceFile> files;
  for (const std::string& d : dirs) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(fs::path(root) / d, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string ext = it->path().extension().string();
      if (!it->is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".c")) continue;
      std::ifstream in(it->path(), std::ios::binary);
      std::ostringstream text;
      text << in.rdbuf();
      files.push_back({fs::relative(it->path(), root).string(), text.str()});
    }
  }
  std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
  return files;
}

Result find_names(const std::vector<SourceFile>& files, const std::vector<Entry>& entries) {
  std::vector<Parsed> parsed;
  parsed.reserve(files.size());
  std::map<std::string, std::string> shared;  // the headers' constants
  for (const SourceFile& f : files) {
    parsed.push_back(parse(f));
    if (parsed.back().header)
      for (const auto& [k, v] : parsed.back().constants) shared.emplace(k, v);
  }
  // A function of a .cpp file that its own header declares is called from
  // other files as well.
  auto own_header_declares = [&](const std::string& path, const std::string& name) {
    const size_t dot = path.rfind('.');
    const std::string header = path.substr(0, dot) + ".h";
    for (const SourceFile& f : files) {
      if (f.path != header) continue;
      for (size_t at = f.text.find(name + " ("); at != std::string::npos; at = f.text.find(name + " (", at + 1))
        if (at == 0 || !ident_char(f.text[at - 1])) return true;
      for (size_t at = f.text.find(name + "("); at != std::string::npos; at = f.text.find(name + "(", at + 1))
        if (at == 0 || !ident_char(f.text[at - 1])) return true;
    }
    return false;
  };

  std::map<std::string, Entry> global;
  for (const Entry& e : entries) global[e.function] = e;
  std::vector<std::map<std::string, Entry>> local(parsed.size());
  Result r;
  for (bool grew = true; grew;) {
    grew = false;
    r = Result{};
    for (size_t fi = 0; fi < parsed.size(); ++fi) {
      const Parsed& p = parsed[fi];
      auto constant = [&](const std::string& a) -> std::optional<std::string> {
        if (auto it = p.constants.find(a); it != p.constants.end()) return it->second;
        if (auto it = shared.find(a); it != shared.end()) return it->second;
        return std::nullopt;
      };
      for (const Site& s : p.sites) {
        const Entry* e = nullptr;
        if (auto it = local[fi].find(s.name); it != local[fi].end()) e = &it->second;
        else if (auto g = global.find(s.name); g != global.end()) e = &g->second;
        if (e == nullptr || static_cast<int>(s.args.size()) <= e->key_arg) continue;
        if (!e->first_arg_in.empty() && (s.args.empty() || index_of(e->first_arg_in, s.args[0]) < 0)) continue;
        const Head* h = enclosing(p, s.pos);
        if (h != nullptr && h->name == s.name) continue;  // the entry's own recursion
        const std::string where = p.path + ":" + std::to_string(s.line);
        // The group: fixed, a literal or constant, or a parameter handed on.
        std::string group = e->group;
        int group_param = -1;
        if (e->group_arg >= 0) {
          const std::string& ga = s.args[static_cast<size_t>(e->group_arg)];
          if (auto lit = sole_literal(ga)) group = *lit;
          else if (auto c = constant(ga)) group = *c;
          else if (h != nullptr && (group_param = index_of(h->params, ga)) >= 0) group.clear();
          else {
            r.unresolved.push_back(where + " " + s.name + "(" + ga + ")");
            continue;
          }
        }
        const std::string& ka = s.args[static_cast<size_t>(e->key_arg)];
        if (auto c = sole_literal(ka) ? sole_literal(ka) : constant(ka)) {
          if (group_param < 0 && !c->empty()) r.found.push_back({p.path, s.line, s.name, group, *c});
          continue;
        }
        const int key_param = h != nullptr && is_identifier(ka) ? index_of(h->params, ka) : -1;
        if (key_param >= 0) {
          Entry w{h->name, group_param, group_param >= 0 ? std::string() : group, key_param, {}};
          const bool everywhere = p.header || own_header_declares(p.path, h->name);
          auto& table = everywhere ? global : local[fi];
          if (table.count(h->name) == 0) {
            table[h->name] = w;
            grew = true;
          }
          continue;
        }
        bool any = false;
        if (group_param < 0)
          for (const std::string& lit : literals_in(ka)) {
            if (lit.empty()) continue;
            r.found.push_back({p.path, s.line, s.name, group, lit});
            any = true;
          }
        if (!any) r.unresolved.push_back(where + " " + s.name + "(" + ka + ")");
      }
    }
  }
  std::set<std::string> base;
  for (const Entry& e : entries) base.insert(e.function);
  for (const auto& [name, e] : global)
    if (base.count(name) == 0) r.wrappers.push_back(" " + name);
  for (size_t fi = 0; fi < parsed.size(); ++fi)
    for (const auto& [name, e] : local[fi]) r.wrappers.push_back(parsed[fi].path + " " + name);
  return r;
}

}  // namespace zyn::test::scan
