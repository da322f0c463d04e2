// The logic of zyntpset; see tpset.h.
#include "tools/zyntpset/tpset.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/base/lpenv.h"
#include "core/base/rpdprm.h"
#include "platform/named/named.h"
#include "platform/registry/registry.h"

namespace zyn::tpset {
namespace {

namespace reg = zyn::registry;

// One row of the string table. The text is a string literal, so the pointers string_of hands out
// stay valid for the whole run.
struct Text {
  int id;
  const char *text;
};

// The program's string table.
constexpr Text kStrings[] = {
    {kInstallErrorCaption, "Installation Error"},
    {kUnknownError, "An unknown error has occured.\rError code: %u"},
    {kSetValueFailed, "Unable to set a key's value in the registry."},
    {kOpenKeyFailed, "Unable to open a key in the registry."},
    {kNoTpName, "You must fill in the TP Name field."},
    {kNoticeCaption, "Installation Notice"},
    {kMissingText, "This text for this message is missing."},
    {kInstallationComplete, "Installation is complete."},
    {kBaseKeyServer, "SYSTEM\\CurrentControlSet\\Services\\SnaBase\\Parameters\\TPs\\"},
    {kExistsCaption, "TP Name Already Exists"},
    {kExistsQuestion,
     "An Invokable TP has already been installed with this TP name.\n\nDo you want to overwrite the existing settings ?"},
    {kBaseKeyClient, "Software\\Microsoft\\Snabase\\Parameters\\TPs\\"},
    {kNoProgram, "The specified TP does not exist."},
    {kAccessDenied, "Aceess denied for specified file."},
};

constexpr const char *kClientKey = "Software\\Microsoft\\SNA Server\\CurrentVersion";

}  // namespace

const char *string_of(int id) {
  for (const Text &t : kStrings)
    if (t.id == id) return t.text;
  return nullptr;
}

std::string error_text(int id) {
  if (const char *t = string_of(id)) return t;
  // The text of message 17 is itself the format and its %u takes the id: id 99 ends in "Error
  // code: 99". The row must therefore stay in the table with exactly one unsigned conversion.
  char buf[128];
  std::snprintf(buf, sizeof buf, string_of(kUnknownError), static_cast<unsigned>(id));
  return buf;
}

std::string notice_text(int id) {
  const char *t = string_of(id);
  // The row of kMissingText must stay in the table, because a std::string cannot be built from a
  // null pointer.
  return t != nullptr ? t : string_of(kMissingText);
}

std::string title(const char *banner) {
  // The banner is the product word, the version number and the notice
  // behind it: the title keeps what ends with the version number.
  const std::string b = banner != nullptr ? banner : "";
  size_t digit = b.find_first_of("0123456789");
  if (digit == std::string::npos || digit == 0) return "zynNT TP Setup";
  // Dots count as part of the number: for "ABC 7.1 notice" digit is 4 and end stops at 7, which
  // gives "ABC 7.1 TP Setup".
  size_t end = digit;
  while (end < b.size() && (std::isdigit(static_cast<unsigned char>(b[end])) || b[end] == '.')) ++end;
  if (end >= b.size()) return "zynNT TP Setup";
  return b.substr(0, end) + " TP Setup";
}

std::string environment_file(const std::string &rest) {
  // Only leading blanks go; blanks inside the name stay, so a path with spaces still works.
  const size_t from = rest.find_first_not_of(' ');
  const std::string name = from == std::string::npos ? "" : rest.substr(from);
  struct stat st {};
  // A directory or other non-regular file counts as no file here and falls through to ZYNENV.
  if (!name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return name;
  const char *env = std::getenv("ZYNENV");
  return env != nullptr ? env : "";
}

std::string preset_command_line(const std::string &envfile) {
  if (envfile.empty()) return "zyncom";
  std::string name = envfile;  // the service takes a writable text
  // This has to come before the PGM lookup, which reads from the environment file set here. The
  // caller's later lookup of DB depends on it as well.
  if (rpdprm("set", "ZYNENV", name.data()) != 0) return "zyncom";
  char dir[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, "PGM", dir) != 0 || dir[0] == '\0') return "zyncom";
  std::string out = dir;
  // The check above ensures dir is not empty, so back() is valid. "/opt/zyn/bin" and
  // "/opt/zyn/bin/" both give "/opt/zyn/bin/zyncom".
  if (out.back() != '/') out += '/';
  return out + "zyncom";
}

bool lu_alias_accepts(int c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '\b' || c == '#' || c == '$' || c == '%' ||
         c == '@';
}

void split_command_line(const std::string &line, std::string *path, std::string *params) {
  const size_t exe = line.find(".exe");
  // The search starts at ".exe", so earlier blanks stay in the path: "/my dir/a.exe /R x" splits
  // into "/my dir/a.exe" and "/R x". Just one blank is dropped at the split; further ones lead the
  // parameters.
  const size_t blank = line.find(' ', exe == std::string::npos ? 0 : exe);
  if (blank == std::string::npos) {
    *path = line;
    params->clear();
    return;
  }
  *path = line.substr(0, blank);
  *params = line.substr(blank + 1);
}

int check_program(const std::string &path) {
  struct stat st {};
  // stat does not search PATH, so a bare name is looked up in the current directory. EACCES means
  // a directory on the way may not be searched; every other failure, an empty path included,
  // reports kNoProgram.
  if (::stat(path.c_str(), &st) != 0) return errno == EACCES ? kAccessDenied : kNoProgram;
  // The file type is tested too because a directory can also pass X_OK.
  if (!S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0) return kAccessDenied;
  return 0;
}

std::string base_key() {
  std::string type;
  // A value that cannot be read selects the server key, just like any other client type.
  if (reg::get_string(reg::Hive::kMachine, kClientKey, "ClientType", type) == reg::kRegOk &&
      strcasecmp(type.c_str(), "Windows 95") == 0)
    return string_of(kBaseKeyClient);
  return string_of(kBaseKeyServer);
}

// The name and the program are checked before the registry is touched, so a request refused there
// leaves an existing registration as it was.
Outcome on_ok(const Request &request, const std::string &db_dir, const AskOverwrite &ask) {
  if (request.tp_name.empty()) return {kNoTpName, true, false};
  std::string path, params;
  split_command_line(request.command_line, &path, &params);
  if (const int rc = check_program(path); rc != 0) return {rc, true, false};

  // Both base keys end with a backslash, so the name follows directly, as in
  // "...\TPs\ZYNRCV\Parameters".
  const std::string key = base_key() + request.tp_name + "\\Parameters";
  // The default Outcome has message 0 and close false, which the dialog takes as staying open
  // silently.
  if (reg::key_exists(reg::Hive::kMachine, key) && !ask()) return {};
  if (reg::create_key(reg::Hive::kMachine, key) != reg::kRegOk) return {kOpenKeyFailed, true, false};
  const auto text = [&](const char *name, const std::string &value) {
    return reg::set_string(reg::Hive::kMachine, key, name, value) == reg::kRegOk;
  };
  const auto number = [&](const char *name, long value) {
    return reg::set_int(reg::Hive::kMachine, key, name, value) == reg::kRegOk;
  };
  // The chain stops at the first value that cannot be written. An empty alias counts as success
  // here and is dealt with below.
  const bool done = number("SNAServiceType", 6) && text("ConversationSecurity", "no") &&
                    text("AlreadyVerified", "no") && number("Timeout", -1) && text("Parameters", params) &&
                    text("PathName", path) && (request.lu_alias.empty() || text("LocalLU", request.lu_alias));
  if (!done) return {kSetValueFailed, true, false};
  // An alias of an earlier registration must not outlive this one.
  if (request.lu_alias.empty()) {
    // kRegNotFound is the normal result when no alias was stored before, so it is no error.
    const int rc = reg::delete_value(reg::Hive::kMachine, key, "LocalLU");
    if (rc != reg::kRegOk && rc != reg::kRegNotFound) return {kSetValueFailed, true, false};
  }

  // A running TP starter holds the event; without one there is nobody to
  // tell, and the registration stands all the same.
  if (!db_dir.empty() && named::named_object_exists(db_dir, kNewTpEvent)) {
    // Reached only when the event exists already; otherwise open_or_create could create one that
    // no starter holds.
    named::NamedEvent event;
    bool created = false;
    // A failure to signal is ignored because the values are already written by now.
    if (event.open_or_create(db_dir, kNewTpEvent, &created) == named::kNamedOk) (void)event.set();
  }
  return {kInstallationComplete, false, true};
}

}  // namespace zyn::tpset
