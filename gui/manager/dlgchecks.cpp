// The checks the record dialogs share.
//
// A program is named by its absolute path and must be a regular file; its
// kind is told by its extension only (a ".com" inside a folder's name is
// no extension).  A local data-set name never climbs out of its folder
// ("..") nor names a folder ("/" at the end); a picked file is opened for
// reading once so that an unreadable one is told before it is taken.

#include "gui/manager/dlgchecks.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "gui/common/msgbox.h"
#include "gui/common/strings.h"
#include "gui/manager/mgrstrings.h"
#include "gui/shared/station.h"

namespace zyn::gui::manager {
namespace {

enum : int { kStrProgramNotFile = 14790, kStrInvalidValue };

constexpr StringRow kCheckStrings[] = {
    {kStrProgramNotFile, "The program '%s' has to be the absolute path of an existing file.",
     "Das Programm '%s' muss der absolute Pfad einer vorhandenen Datei sein."},
    {kStrInvalidValue, "Invalid value '%s' in the field '%s'.", "Ungültiger Wert '%s' im Feld '%s'."},
};

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

void AddDialogCheckStrings() {
  static const bool added = (AddStrings(kCheckStrings), true);
  (void)added;
}

std::string InvalidValueText(const std::string& value, const std::string& label) {
  AddDialogCheckStrings();
  std::string name;
  for (const char c : label)
    if (c != '&') name += c;
  while (!name.empty() && (name.back() == ':' || name.back() == ' ')) name.pop_back();
  return StrF(kStrInvalidValue, value.c_str(), name.c_str());
}

bool AllFieldsTaken(std::initializer_list<FieldValue> fields, FXWindow* owner) {
  for (const FieldValue& f : fields) {
    if (f.rc == 0) continue;
    (void)MessageBox(InvalidValueText(f.value, f.label), BoxIcon::kExclamation, BoxButtons::kOk, "", owner);
    if (f.control != nullptr) f.control->setFocus();
    return false;
  }
  return true;
}

bool ProgramAccepted(const std::string& program, std::string* message) {
  AddDialogCheckStrings();
  if (program.empty()) return true;
  // The extension, not a ".com" somewhere in a folder's name, tells the kind.
  const auto slash = program.rfind('/');
  const std::string base = slash == std::string::npos ? program : program.substr(slash + 1);
  const auto dot = base.rfind('.');
  const std::string ext = dot == std::string::npos ? std::string() : Lower(base.substr(dot));
  if (ext == ".exe" || ext == ".com") {
    *message = Str(kStrProgramKind);
    return false;
  }
  struct stat st{};
  if (program[0] != '/' || ::stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *message = StrF(kStrProgramNotFile, program.c_str());
    return false;
  }
  return true;
}

bool CheckProgram(const std::string& program, FXWindow* owner) {
  std::string message;
  if (ProgramAccepted(program, &message)) return true;
  (void)MessageBox(message, BoxIcon::kExclamation, BoxButtons::kOk, "", owner);
  return false;
}

bool IsInvalidDataSetName(const std::string& name) {
  if (name.empty()) return false;
  if (name.back() == '/' || name.back() == '.') return true;
  if (name.find("//") != std::string::npos || name.find("..") != std::string::npos) return true;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '*' || c == '?' || u < 0x20 || u == 0x7f) return true;
  }
  return false;
}

std::vector<std::string> StationIds() {
  std::vector<std::string> ids;
  CStation walker;
  std::string next;
  while (walker.GetNextStation(&next) == 0) {
    ids.push_back(next);
    if (walker.SetSID(next.c_str()) != 0) break;
  }
  return ids;
}

std::string PickReadableFile(FXWindow* owner, const FileDialogSpec& spec) {
  const std::string path = RunFileDialog(owner, spec);
  if (path.empty()) return {};
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "r"), &std::fclose);
  if (file == nullptr) {
    const int cause = errno;
    const std::string text = cause == EACCES || cause == EPERM ? StrF(kStrFileNoAccess, path.c_str())
                                                               : StrF(kStrFileOpenError, cause, path.c_str());
    (void)MessageBox(text, BoxIcon::kExclamation, BoxButtons::kOk, "", owner);
    return {};
  }
  return path;
}

}  // namespace zyn::gui::manager
