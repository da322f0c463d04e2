// The help window of the graphical programs: plain-text pages of
// <help root>/<program>/<language>/, found by context id ("<id>.txt") or by
// keyword ("<keyword>.txt"; a keyword is a name, never a path or a command).
// User-interface thread only.
#ifndef ZYN_GUI_COMMON_HELP_H
#define ZYN_GUI_COMMON_HELP_H

#include <fx.h>

#include <string>

#include "gui/common/strings.h"

namespace zyn::gui {

// The help root of an installation or build: <our bin>/../share/zyn/help
// when it exists, else the build tree's source data/help.
std::string DefaultHelpRoot();
// "en" or "de".
const char* HelpLanguageDir(Language language);

class CHelpWindow : public FXDialogBox {
  FXDECLARE(CHelpWindow)
 protected:
  CHelpWindow() = default;

 public:
  CHelpWindow(FXWindow* owner, const std::string& root, const std::string& program);
  // Shows the page of context id or keyword in the current language (the
  // English page when there is no German one); false, with a line saying
  // so in the window, when there is none or the keyword is not a name.
  bool ShowContext(int id);
  bool ShowKeyword(const std::string& keyword);
  std::string Text() const { return text_->getText().text(); }

 private:
  bool ShowPage(const std::string& page);
  std::string root_;
  std::string program_;
  FXText* text_ = nullptr;
};

}  // namespace zyn::gui

#endif
