// The registry layer over plain key files (see registry.h).
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace zyn::registry {
namespace {

namespace fs = std::filesystem;

constexpr const char *kValuesFile = "values";

struct Value {
  char type;  // 's' string, 'i' integer
  std::string name;
  std::string text;
};

bool good_component(std::string_view c) {
  if (c.empty() || c == "." || c == "..") return false;
  for (unsigned char ch : c)
    if (ch < 0x20 || ch == 0x7f) return false;
  return true;
}

// The key's directory, or empty for a bad path.
std::string key_dir(Hive hive, std::string_view path) {
  std::string dir = hive_root(hive);
  std::size_t start = 0;
  bool any = false;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view comp = path.substr(start, end - start);
    if (!comp.empty()) {
      // "values" is the file of the key's own values.
      if (!good_component(comp) || comp == kValuesFile) return {};
      dir += '/';
      dir += comp;
      any = true;
    }
    start = end + 1;
  }
  return any ? dir : std::string{};
}

bool good_name(std::string_view n) {
  if (n.empty()) return false;
  for (unsigned char ch : n)
    if (ch < 0x20 || ch == 0x7f || ch == '=') return false;
  return true;
}

bool good_text(std::string_view t) {
  return t.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool is_real_dir(const std::string &dir) {
  struct stat st{};
  return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int read_values(const std::string &dir, std::vector<Value> &out) {
  out.clear();
  std::ifstream in(dir + "/" + kValuesFile, std::ios::binary);
  if (!in) return kRegOk;
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < 3 || (line[0] != 's' && line[0] != 'i') || line[1] != ' ') continue;
    std::size_t eq = line.find('=', 2);
    if (eq == std::string::npos) continue;
    out.push_back({line[0], line.substr(2, eq - 2), line.substr(eq + 1)});
  }
  return kRegOk;
}

int write_values(const std::string &dir, const std::vector<Value> &values) {
  std::ostringstream body;
  for (const Value &v : values) body << v.type << ' ' << v.name << '=' << v.text << '\n';
  const std::string data = body.str();
  const std::string final_name = dir + "/" + kValuesFile;
  std::string tmp = dir + "/.values.XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return kRegFailed;
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      errno = e;
      return kRegFailed;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0 || ::close(fd) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    errno = e;
    return kRegFailed;
  }
  if (::rename(tmp.c_str(), final_name.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    errno = e;
    return kRegFailed;
  }
  return kRegOk;
}

int find_value(Hive hive, std::string_view path, std::string_view name, Value &out) {
  const std::string dir = key_dir(hive, path);
  if (dir.empty() || !good_name(name)) return kRegBadName;
  if (!is_real_dir(dir)) return kRegNotFound;
  std::vector<Value> values;
  read_values(dir, values);
  for (Value &v : values)
    if (v.name == name) {
      out = std::move(v);
      return kRegOk;
    }
  return kRegNotFound;
}

int put_value(Hive hive, std::string_view path, char type, std::string_view name, std::string_view text) {
  const std::string dir = key_dir(hive, path);
  if (dir.empty() || !good_name(name) || !good_text(text)) return kRegBadName;
  if (int rc = create_key(hive, path); rc != kRegOk) return rc;
  std::vector<Value> values;
  read_values(dir, values);
  bool found = false;
  for (Value &v : values)
    if (v.name == name) {
      v.type = type;
      v.text = std::string(text);
      found = true;
    }
  if (!found) values.push_back({type, std::string(name), std::string(text)});
  return write_values(dir, values);
}

}  // namespace

std::string hive_root(Hive hive) {
  if (hive == Hive::kMachine) {
    const char *r = std::getenv("ZYNREGISTRY");
    return (r != nullptr && *r != '\0') ? std::string(r) : std::string("/etc/zyn/registry");
  }
  const char *x = std::getenv("XDG_CONFIG_HOME");
  if (x != nullptr && *x == '/') return std::string(x) + "/zyn/registry";
  const char *h = std::getenv("HOME");
  return std::string(h != nullptr ? h : "") + "/.config/zyn/registry";
}

int create_key(Hive hive, std::string_view path) {
  const std::string dir = key_dir(hive, path);
  if (dir.empty()) return kRegBadName;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    errno = ec.value();
    return kRegFailed;
  }
  if (!is_real_dir(dir)) {
    errno = ENOTDIR;
    return kRegFailed;
  }
  return kRegOk;
}

bool key_exists(Hive hive, std::string_view path) {
  const std::string dir = key_dir(hive, path);
  return !dir.empty() && is_real_dir(dir);
}

int subkeys(Hive hive, std::string_view path, std::vector<std::string> &out) {
  out.clear();
  const std::string dir = key_dir(hive, path);
  if (dir.empty()) return kRegBadName;
  if (!is_real_dir(dir)) return kRegNotFound;
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(dir, ec))
    if (e.is_directory() && !e.is_symlink()) out.push_back(e.path().filename().string());
  if (ec) {
    errno = ec.value();
    return kRegFailed;
  }
  std::sort(out.begin(), out.end());
  return kRegOk;
}

int get_string(Hive hive, std::string_view path, std::string_view name, std::string &out) {
  Value v;
  if (int rc = find_value(hive, path, name, v); rc != kRegOk) return rc;
  if (v.type != 's') return kRegWrongType;
  out = std::move(v.text);
  return kRegOk;
}

int get_int(Hive hive, std::string_view path, std::string_view name, std::int64_t &out) {
  Value v;
  if (int rc = find_value(hive, path, name, v); rc != kRegOk) return rc;
  if (v.type != 'i') return kRegWrongType;
  std::int64_t n = 0;
  auto [p, e] = std::from_chars(v.text.data(), v.text.data() + v.text.size(), n);
  if (e != std::errc{} || p != v.text.data() + v.text.size()) return kRegWrongType;
  out = n;
  return kRegOk;
}

int set_string(Hive hive, std::string_view path, std::string_view name, std::string_view value) {
  return put_value(hive, path, 's', name, value);
}

int set_int(Hive hive, std::string_view path, std::string_view name, std::int64_t value) {
  return put_value(hive, path, 'i', name, std::to_string(value));
}

int delete_value(Hive hive, std::string_view path, std::string_view name) {
  const std::string dir = key_dir(hive, path);
  if (dir.empty() || !good_name(name)) return kRegBadName;
  if (!is_real_dir(dir)) return kRegNotFound;
  std::vector<Value> values;
  read_values(dir, values);
  std::vector<Value> kept;
  for (Value &v : values)
    if (v.name != name) kept.push_back(std::move(v));
  if (kept.size() == values.size()) return kRegNotFound;
  return write_values(dir, kept);
}

int delete_tree(Hive hive, std::string_view path) {
  const std::string dir = key_dir(hive, path);
  if (dir.empty()) return kRegBadName;
  if (!is_real_dir(dir)) return kRegNotFound;
  // remove_all removes symbolic links themselves and does not follow them.
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (ec) {
    errno = ec.value();
    return kRegFailed;
  }
  return kRegOk;
}

}  // namespace zyn::registry
