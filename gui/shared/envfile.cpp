// The environment file of the graphical programs.
//
// Entries keep the file's order: a setting is a key and its value, a comment
// entry (key "*") the whole line without trailing blanks.  The reader takes
// a line as a setting when it does not start with '*' and has a '=' after
// its first character: the key is the text before the first '=' without
// blanks and control characters, the value the text after it without the
// blanks and control characters outside single quotes; inside quotes a
// doubled quote stands for one.  A key seen again (case ignored) replaces
// the first entry's value.
//
// The writer puts a header and a trailer around the entries, each setting
// as "%-12s = '%s'" with its quotes doubled, CR LF line ends.  It writes a
// temporary file beside the target, flushes and syncs it and renames it over
// the target, so a failed or interrupted write leaves the old file whole.
// The reader drops the header and the trailer by their position and shape,
// so that an operator's comment that happens to hold "updated at" or
// "environment file" stays.
#include "gui/shared/envfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string_view>

#include "gui/shared/user.h"

namespace zyn::gui {

namespace {

constexpr std::string_view kHeaderTitle = "* Zyntra - environment file";
constexpr std::string_view kHeaderUpdated = "*    updated at ";
constexpr std::string_view kTrailerEnd = "* End";
constexpr size_t kUserNameMax = 20;

bool Blank(char c) { return static_cast<unsigned char>(c) <= 32; }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
  return s;
}

// Writes all of text to fd: true when everything was written.
bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

std::string HeaderTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  (void)localtime_r(&now, &local);
  char text[128] = "";
  (void)std::strftime(text, sizeof text, "%A, %B %d, %Y  %H:%M:%S", &local);
  return text;
}

}  // namespace

CEnvFile::CEnvFile() {
  const char* name = std::getenv("ZYNENV");
  file_name_ = name != nullptr ? name : "";
  (void)Read();  // a missing file leaves the object empty
}

CEnvFile::CEnvFile(const std::string& file_name) : file_name_(file_name) {
  (void)Read();  // a missing file leaves the object empty
}

bool CEnvFile::ParseSetting(const std::string& line, std::string* key, std::string* value) {
  if (line.empty() || line[0] == '*') return false;
  const size_t eq = line.find('=');
  if (eq == std::string::npos || eq == 0) return false;
  std::string k;
  for (size_t i = 0; i < eq; ++i)
    if (!Blank(line[i])) k += line[i];
  if (k.empty()) return false;  // only blanks before '=': kept as a line
  std::string v;
  bool quoted = false;
  for (size_t i = eq + 1; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\'') {
      if (quoted && i + 1 < line.size() && line[i + 1] == '\'') {
        v += '\'';  // a doubled quote inside quotes
        ++i;
      } else {
        quoted = !quoted;
      }
    } else if (quoted || !Blank(c)) {
      v += c;
    }
  }
  *key = k;
  *value = v;
  return true;
}

std::string CEnvFile::FormatSetting(const std::string& key, const std::string& value) {
  std::string quoted;
  for (const char c : value) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  std::string line = key;
  if (line.size() < 12) line.append(12 - line.size(), ' ');
  return line + " = '" + quoted + "'";
}

int CEnvFile::Read() {
  if (file_name_.empty()) file_name_ = kDefaultFile;
  std::ifstream in(file_name_, std::ios::binary);
  if (!in) return 0;
  std::vector<std::string> keys, values;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string key, value;
    if (!ParseSetting(line, &key, &value)) {
      keys.emplace_back(kCommentKey);
      values.push_back(TrimRight(line));
      continue;
    }
    bool replaced = false;
    for (size_t i = 0; i < keys.size() && !replaced; ++i) {
      if (keys[i] != kCommentKey && EqualIgnoringCase(keys[i], key)) {
        values[i] = value;
        replaced = true;
      }
    }
    if (!replaced) {
      keys.push_back(key);
      values.push_back(value);
    }
  }
  // The header this class writes: "*", the title, the time line, "*".
  auto comment_at = [&](size_t i, auto&& matches) {
    return i < keys.size() && keys[i] == kCommentKey && matches(values[i]);
  };
  auto is = [](std::string_view text) { return [text](const std::string& v) { return v == text; }; };
  if (comment_at(0, is("*")) && comment_at(1, is(kHeaderTitle)) &&
      comment_at(2, [](const std::string& v) { return v.starts_with(kHeaderUpdated); }) && comment_at(3, is("*"))) {
    keys.erase(keys.begin(), keys.begin() + 4);
    values.erase(values.begin(), values.begin() + 4);
  }
  // The trailer: an empty line, "*", "* End", "*".
  const size_t n = keys.size();
  if (n >= 4 && comment_at(n - 4, is("")) && comment_at(n - 3, is("*")) && comment_at(n - 2, is(kTrailerEnd)) &&
      comment_at(n - 1, is("*"))) {
    keys.resize(n - 4);
    values.resize(n - 4);
  }
  keys_ = std::move(keys);
  values_ = std::move(values);
  position_ = 0;
  Reload();
  return 1;
}

int CEnvFile::Write() {
  if (file_name_.empty()) file_name_ = kDefaultFile;
  std::string text = "*\r\n";
  text += std::string(kHeaderTitle) + "\r\n";
  std::string user = EffectiveUserName();
  if (user.size() > kUserNameMax) user.resize(kUserNameMax);
  text += std::string(kHeaderUpdated) + HeaderTime() + " by " + user + "\r\n*\r\n";
  for (size_t i = 0; i < keys_.size(); ++i)
    text += (keys_[i] == kCommentKey ? values_[i] : FormatSetting(keys_[i], values_[i])) + "\r\n";
  text += "\r\n*\r\n";
  text += std::string(kTrailerEnd) + "\r\n*\r\n";

  // The new file keeps the old one's permissions; a new one is the owner's.
  mode_t mode = 0600;
  struct stat old {};
  if (::stat(file_name_.c_str(), &old) == 0) mode = old.st_mode & 07777;
  std::string temp = file_name_ + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return 0;
  const bool written = ::fchmod(fd, mode) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
  if (::close(fd) != 0 || !written || ::rename(temp.c_str(), file_name_.c_str()) != 0) {
    (void)::unlink(temp.c_str());  // the old file is untouched
    return 0;
  }
  const size_t slash = file_name_.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : file_name_.substr(0, slash));
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    (void)::fsync(dfd);  // the rename is done; a failed sync of it is not a failed write
    (void)::close(dfd);
  }
  return 1;
}

std::string CEnvFile::GetValue(const std::string& key) const {
  for (size_t i = 0; i < keys_.size(); ++i)
    if (keys_[i] != kCommentKey && keys_[i] == key) return values_[i];
  return "";
}

std::vector<std::string>::size_type CEnvFile::FindIgnoringCase(const std::string& key) const {
  for (size_t i = 0; i < keys_.size(); ++i)
    if (keys_[i] != kCommentKey && EqualIgnoringCase(keys_[i], key)) return i;
  return keys_.size();
}

int CEnvFile::SetValue(const std::string& key, const std::string& value) {
  const size_t i = FindIgnoringCase(key);
  if (i == keys_.size()) return -1;
  values_[i] = value;
  Reload();
  return 0;
}

int CEnvFile::AddEntry(const std::string& key, const std::string& value) {
  keys_.push_back(key);
  values_.push_back(value);
  return 0;
}

int CEnvFile::AddComment(const std::string& line) {
  keys_.emplace_back(kCommentKey);
  values_.push_back(line);
  return 0;
}

int CEnvFile::RemoveEntry(const std::string& key) {
  const size_t i = FindIgnoringCase(key);
  if (i == keys_.size()) return -1;
  keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(i));
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(i));
  if (position_ > i) --position_;
  Reload();
  return 0;
}

int CEnvFile::GetFirstEntry(std::string* key, std::string* value) {
  position_ = 0;
  return GetNextEntry(key, value);
}

int CEnvFile::GetNextEntry(std::string* key, std::string* value) {
  while (position_ < keys_.size() && keys_[position_] == kCommentKey) ++position_;
  if (position_ >= keys_.size()) {
    key->clear();
    value->clear();
    return -1;
  }
  *key = keys_[position_];
  *value = values_[position_];
  ++position_;
  return 0;
}

int CEnvFile::GetAPDisplayInterval() const {
  int n = 0;
  for (const char c : ap_display_interval_) {
    if (c < '0' || c > '9' || n > 100000000) break;
    n = n * 10 + (c - '0');
  }
  return n;
}

void CEnvFile::Reload() {
  path_ = GetValue("PATH");
  db_ = GetValue("DB");
  system_ = GetValue("SYSTEM");
  init_ = GetValue("INIT");
  temp_ = GetValue("TEMP");
  arcdir_ = GetValue("ARCDIR");
  usrdat_ = GetValue("USRDAT");
  samples_ = GetValue("SAMPLES");
  keydir_ = GetValue("KEYDIR");
  spindir_ = GetValue("SPINDIR");
  spoutdir_ = GetValue("SPOUTDIR");
  spfilesdir_ = GetValue("SPFILESDIR");
  const std::string language = GetValue("LANGUAGE");
  language_ = language == "D" || language == "d" ? "Deutsch" : "English";
  server_ = GetValue("SERVER");
  auto has = [this](const char* key) {
    for (size_t i = 0; i < keys_.size(); ++i)
      if (keys_[i] == key) return true;
    return false;
  };
  port_ = has("PORT") ? GetValue("PORT") : "2956";
  ap_display_interval_ = has("AP_DISPLAY_INTERVAL") ? GetValue("AP_DISPLAY_INTERVAL") : "1000";
  dbname_ = GetValue("DBNAME");
  dbuser_ = GetValue("DBUSER");
  dbpsw_ = GetValue("DBPSW");
  const std::string dblog = GetValue("DBLOG");
  dblog_ = dblog == "Y" || dblog == "y" ? 1 : 0;
}

}  // namespace zyn::gui
