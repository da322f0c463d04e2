// Message boxes of the graphical programs: modal FOX message boxes with the
// Windows kinds of icon and buttons, and one observer that sees every box
// once it is on the screen (the test driver answers boxes through it).
// User-interface thread only.
#ifndef ZYN_GUI_COMMON_MSGBOX_H
#define ZYN_GUI_COMMON_MSGBOX_H

#include <functional>
#include <string>

namespace FX {
class FXMessageBox;
class FXWindow;
}  // namespace FX

namespace zyn::gui {

enum class BoxIcon { kNone, kExclamation, kInformation, kQuestion, kError };
enum class BoxButtons { kOk, kOkCancel, kYesNo, kYesNoCancel };

// The answers, as FOX numbers them (MBOX_CLICKED_*).
enum BoxAnswer : int { kAnswerYes = 1, kAnswerNo = 2, kAnswerOk = 3, kAnswerCancel = 4 };

// What an observer learns of a box on the screen.
struct BoxInfo {
  std::string title;
  std::string text;
  BoxIcon icon;
  BoxButtons buttons;
  FX::FXMessageBox* box;
};

// Shows text modally over owner (the application's main window, else the
// root); title defaults to the application's name.  The button pressed.
int MessageBox(const std::string& text, BoxIcon icon, BoxButtons buttons, const std::string& title = "",
               FX::FXWindow* owner = nullptr);

// Called once for every box, inside its modal loop, after it is shown;
// null removes it.  The observer may end the box with AnswerBox.
using BoxObserver = std::function<void(const BoxInfo&)>;
void SetBoxObserver(BoxObserver observer);
// Ends the box with answer (one of BoxAnswer), as its button would.
void AnswerBox(FX::FXMessageBox* box, int answer);

}  // namespace zyn::gui

#endif
