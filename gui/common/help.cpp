// The help window: a read-only FOX text in a dialog of its own, modeless.
#include "gui/common/help.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "gui/common/spawn.h"

namespace zyn::gui {
namespace {

// Allows ASCII letters, digits, underscore and hyphen, 1 to 64 of them. Dots and slashes fail, so
// a keyword such as "../x" cannot leave the folder from which ShowPage builds its path.
bool is_name(const std::string& keyword) {
  if (keyword.empty() || keyword.size() > 64) return false;
  for (const char c : keyword)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return false;
  return true;
}

// Leaves *text untouched when the file cannot be opened, so ShowPage can try a second path into
// the same string. Binary mode keeps the bytes as stored.
bool read_file(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  *text = all.str();
  return true;
}

}  // namespace

std::string DefaultHelpRoot() {
  std::error_code ec;
  // Where the folder ends in a slash, the first parent_path only drops that slash: /opt/zyn/bin/
  // gives /opt/zyn/bin, and the second call gives /opt/zyn.
  const std::filesystem::path installed =
      std::filesystem::path(ProgramBeside("")).parent_path().parent_path() / "share" / "zyn" / "help";
  // The error_code form does not throw: a folder that cannot be examined counts as absent.
  if (std::filesystem::is_directory(installed, ec)) return installed.string();
#ifdef ZYN_SOURCE_HELP_DIR
  return ZYN_SOURCE_HELP_DIR;
#else
  return installed.string();
#endif
}

const char* HelpLanguageDir(Language language) { return language == Language::kGerman ? "de" : "en"; }

FXIMPLEMENT(CHelpWindow, FXDialogBox, nullptr, 0)

CHelpWindow::CHelpWindow(FXWindow* owner, const std::string& root, const std::string& program)
    : FXDialogBox(owner, Str(kStrHelpCaption).c_str(), DECOR_ALL, 0, 0, 560, 400), root_(root), program_(program) {
  auto* frame = new FXVerticalFrame(this, LAYOUT_FILL_X | LAYOUT_FILL_Y | FRAME_SUNKEN, 0, 0, 0, 0, 0, 0, 0, 0);
  text_ = new FXText(frame, nullptr, 0, TEXT_READONLY | TEXT_WORDWRAP | LAYOUT_FILL_X | LAYOUT_FILL_Y);
}

bool CHelpWindow::ShowContext(int id) { return ShowPage(std::to_string(id)); }

bool CHelpWindow::ShowKeyword(const std::string& keyword) {
  // A refused keyword is answered here, before any path is made from it.
  if (!is_name(keyword)) {
    text_->setText(StrF(kStrHelpMissing, keyword.c_str()).c_str());
    return false;
  }
  return ShowPage(keyword);
}

bool CHelpWindow::ShowPage(const std::string& page) {
  std::string text;
  const std::string base = root_ + "/" + program_ + "/";
  // The English file is read only when the first read fails. A page that exists but is empty
  // counts as found.
  const bool found = read_file(base + HelpLanguageDir(CurrentLanguage()) + "/" + page + ".txt", &text) ||
                     read_file(base + HelpLanguageDir(Language::kEnglish) + "/" + page + ".txt", &text);
  if (!found) text = StrF(kStrHelpMissing, page.c_str());
  text_->setText(text.c_str(), static_cast<FXint>(text.size()));
  return found;
}

}  // namespace zyn::gui
