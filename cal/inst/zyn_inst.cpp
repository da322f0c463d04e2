// libzyn_inst.so (see zyn_inst.h).
#include "cal/inst/zyn_inst.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/registry/registry.h"

// Passed to posix_spawnp, so started programs also see the variables set through PutEnvVar.
extern char **environ;

namespace {

namespace reg = zyn::registry;
namespace fs = std::filesystem;

constexpr reg::Hive kMachine = reg::Hive::kMachine;
constexpr const char *kInstKey = "SOFTWARE\\morvel\\zyn";
constexpr const char *kBackupKey = "SOFTWARE\\morvel\\zyn\\backup";
constexpr const char *kEnvKey = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// Words of a command line: blanks outside double quotes separate them; the
// quotes are dropped.
std::vector<std::string> split_words(std::string_view line) {
  std::vector<std::string> words;
  std::string cur;
  // have marks a word as begun even without characters, so a pair of empty quotes gives an empty
  // word.
  bool in_quotes = false, have = false;
  for (char c : line) {
    if (c == '"') {
      // Quotes may open inside a word: -e"/a b"/x becomes the single word -e/a b/x.
      in_quotes = !in_quotes;
      have = true;
    } else if ((c == ' ' || c == '\t') && !in_quotes) {
      if (have) words.push_back(cur);
      cur.clear();
      have = false;
    } else {
      cur += c;
      have = true;
    }
  }
  // Also takes the last word when a quote was never closed.
  if (have) words.push_back(cur);
  return words;
}

// A word for a command line: in double quotes when it holds a blank.
std::string quote_word(std::string_view word) {
  // Counterpart of split_words, which drops the quotes again, so /opt/my app arrives as one
  // argument. An empty word would vanish; program_or avoids that with its fallback.
  if (word.find_first_of(" \t") == std::string_view::npos) return std::string(word);
  return "\"" + std::string(word) + "\"";
}

std::string program_or(const char *given, const char *fallback) {
  return quote_word((given != nullptr && *given != '\0') ? given : fallback);
}

// Failures are negative and so cannot be confused with a program's exit code, which is 0 to 255.
int run_words(const std::vector<std::string> &words) {
  if (words.empty()) return -1;
  std::vector<char *> argv;
  // The pointers lead into words, which must stay unchanged until the program is started.
  for (const std::string &w : words) argv.push_back(const_cast<char *>(w.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  pid_t r;
  do {
    // Repeated when a signal interrupts the wait; otherwise a running child would be reported as a
    // failed wait.
    r = ::waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r != pid) return -2;
  if (!WIFEXITED(status)) return -3;
  return WEXITSTATUS(status);
}

// The installation directory (without trailing '/') and the language, from
// the first subkey of the installation key; false without "path".
bool read_settings(std::string &dir, std::string &language) {
  std::vector<std::string> keys;
  // Only the first subkey is used, however many there are.
  if (reg::subkeys(kMachine, kInstKey, keys) != reg::kRegOk || keys.empty()) return false;
  const std::string params = std::string(kInstKey) + "\\" + keys.front() + "\\parameters";
  // Language is optional: cleared first, it stays empty when the value is missing, and the
  // question is then asked in English.
  language.clear();
  (void)reg::get_string(kMachine, params, "language", language);
  if (reg::get_string(kMachine, params, "path", dir) != reg::kRegOk) return false;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return true;
}

// Cuts every entry equal to "<dir>/system" out of the system PATH value,
// keeping the other entries and their separator.
void cut_system_dir(const std::string &dir) {
  std::string path;
  if (reg::get_string(kMachine, kEnvKey, "path", path) != reg::kRegOk) return;
  // The root directory is replaced by nothing, so the result is /system and not //system.
  const std::string sysdir = (dir == "/" ? std::string() : dir) + "/system";
  // A semicolon is used for joining only when the value has no colon; a mixed value is joined with
  // colons.
  const char sep = path.find(':') == std::string::npos && path.find(';') != std::string::npos ? ';' : ':';
  std::vector<std::string> kept;
  bool cut = false;
  std::size_t start = 0;
  // Running up to and including size() keeps an empty last entry, so a trailing separator
  // survives.
  while (start <= path.size()) {
    std::size_t end = path.find_first_of(":;", start);
    if (end == std::string::npos) end = path.size();
    std::string entry = path.substr(start, end - start);
    // Trailing slashes are ignored in the comparison only. With /opt/zyn as dir,
    // "/usr/bin:/opt/zyn/system/:/bin" becomes "/usr/bin:/bin", while kept entries retain their
    // spelling.
    std::string bare = entry;
    while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
    if (bare == sysdir)
      cut = true;
    else
      kept.push_back(std::move(entry));
    start = end + 1;
  }
  // Without a match the registry value is not rewritten.
  if (!cut) return;
  std::string joined;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) joined += sep;
    joined += kept[i];
  }
  (void)reg::set_string(kMachine, kEnvKey, "path", joined);
}

// A directory the clean-up may delete in: absolute, two or more
// components, and no component a symbolic link.
bool safe_dir(const std::string &dir) {
  if (dir.size() <= 3 || dir.front() != '/') return false;
  // Dots are folded before counting, so /opt/x/../zyn is judged as /opt/zyn, with two components;
  // /opt has one and is refused.
  const fs::path p = fs::path(dir).lexically_normal();
  int comps = 0;
  for (const auto &c : p.relative_path()) {
    if (c == "..") return false;
    if (!c.empty()) ++comps;
  }
  if (comps < 2) return false;
  std::error_code ec;
  // canonical resolves links and needs an existing path, so a link anywhere in the path, or a
  // missing directory, gives false.
  const fs::path real = fs::canonical(p, ec);
  return !ec && real == p;
}

// Deletes a tree or a file; a symbolic link goes itself, what it points at
// stays.  Failures are ignored.
void remove_entry(const std::string &path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

bool is_real_dir(const std::string &path) {
  // lstat looks at the entry itself, so a link to a directory is not taken for one.
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool matches_log(const std::string &name) {
  if (name.rfind("diag.", 0) == 0) return true;
  // Six is the length of "ap.log", the shortest match; the test also keeps size() - 4 from
  // wrapping around on short names.
  return name.size() >= 6 && name.rfind("ap", 0) == 0 && name.compare(name.size() - 4, 4, ".log") == 0;
}

// The Yes/No question on standard input; end of input is No.
bool ask_remove_user_files(const std::string &language) {
  const bool german = !language.empty() && language.front() == 'D';
  std::fputs(german ? "Benutzerdateien entfernen?\n" : "Remove user files?\n", stdout);
  std::fputs(german ? "Soll zyn komplett, inklusive Sicherungs- und Benutzerdateien, entfernt werden? (j/n) "
                    : "Do you wish to remove zyn completely, including backup and user files? (y/n) ",
             stdout);
  // The prompt has no newline at its end, so it must be flushed to appear before the read.
  std::fflush(stdout);
  char line[64];
  if (std::fgets(line, sizeof line, stdin) == nullptr) return false;
  // Only the first character counts: a leading blank means No. In German both j and y mean Yes.
  const char c = line[0];
  return c == 'y' || c == 'Y' || (german && (c == 'j' || c == 'J'));
}

}  // namespace

extern "C" {

int Exec_Application(const char *cmdline) {
  if (cmdline == nullptr) return -1;
  return run_words(split_words(cmdline));
}

int ConfigureZynMonAsService(const char *monitor) {
  // The service is started only after a successful install; any other result, negative ones
  // included, is returned as it is.
  const int rc = Exec_Application((program_or(monitor, "zynmon") + " install").c_str());
  if (rc != 0) return rc;
  return Exec_Application("systemctl start zynMonitor.service");
}

int StopZynMonService(void) { return Exec_Application("zynstop"); }

int RemoveZynMonService(const char *monitor) {
  return Exec_Application((program_or(monitor, "zynmon") + " -remove").c_str());
}

int RemoveActivePanelService(const char *program) {
  return Exec_Application((program_or(program, "panelsvc") + " -remove").c_str());
}

int RemoveZynDatabase(const char *tool, const char *instdir) {
  std::string line = program_or(tool, "zyndbdel") + " -f";
  // Option letter and path form one word and are quoted together, so a blank in the directory does
  // not split them.
  if (instdir != nullptr && *instdir != '\0') line += " " + quote_word("-e" + std::string(instdir) + "/zynenv.dat");
  return Exec_Application(line.c_str());
}

// The steps go from harmless to final, and each early return leaves the later ones undone.
// Services are removed even when no settings are found. Results of the single steps are dropped.
int UninstInitialize(void *owner) {
  (void)owner;
  (void)RemoveZynMonService(nullptr);
  (void)RemoveActivePanelService(nullptr);
  std::string dir, language;
  if (!read_settings(dir, language)) return 0;
  // Comes before the directory check, so the PATH entry goes even when nothing may be deleted.
  cut_system_dir(dir);
  if (!safe_dir(dir)) return 0;
  (void)RemoveZynDatabase(nullptr, dir.c_str());
  remove_entry(dir + "/db");
  remove_entry(dir + "/zynenv.dat");
  const std::string temp = dir + "/TEMP";
  if (is_real_dir(temp)) {
    remove_entry(temp + "/rlco.log");
    remove_entry(temp + "/time.log");
    std::error_code ec;
    // Names are collected first and deleted afterwards, so the directory does not change while it
    // is being read. If it cannot be opened, the list stays empty.
    std::vector<std::string> logs;
    for (const auto &e : fs::directory_iterator(temp, ec))
      if (matches_log(e.path().filename().string()) && !e.is_directory()) logs.push_back(e.path().string());
    for (const std::string &f : logs) remove_entry(f);
  }
  if (reg::key_exists(kMachine, kBackupKey)) return 0;
  if (!ask_remove_user_files(language)) return 0;
  // Only these names are removed; the installation directory itself and anything else in it stay.
  for (const char *sub : {"init", "samples", "system", "temp", "tracedir", "usrdat", "arcdir", "db", "keydir"})
    remove_entry(dir + "/" + sub);
  return 0;
}

int UninstUnInitialize(void) {
  std::string save;
  if (reg::get_string(kMachine, kEnvKey, "ZYN_SAVE", save) != reg::kRegOk) return 0;
  (void)reg::delete_value(kMachine, kEnvKey, "ZYN_SAVE");
  // The registry value is already gone here, so a directory that fails the check is left in place
  // and not tried again.
  if (save.size() > 3 && safe_dir(save)) remove_entry(save);
  return 0;
}

int PutEnvVar(const char *name, const char *value) {
  if (name == nullptr || *name == '\0' || std::string_view(name).find('=') != std::string_view::npos) return -1;
  // A null value sets an empty variable and does not remove it. setenv copies both texts, so the
  // caller keeps its buffers.
  return ::setenv(name, value != nullptr ? value : "", 1) == 0 ? 0 : -1;
}

int ZynInstPostMessage(void) { return 0; }

}  // extern "C"
