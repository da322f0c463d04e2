// File dialogs of the graphical programs: the open or save dialog with a
// title, default name and extension, patterns and first folder, and one
// observer that sees each dialog inside its modal loop (the test driver
// answers it).  User-interface thread only.
#ifndef ZYN_GUI_COMMON_FILEDLG_H
#define ZYN_GUI_COMMON_FILEDLG_H

#include <fx.h>

#include <functional>
#include <string>

namespace zyn::gui {

struct FileDialogSpec {
  std::string title;
  std::string default_name;       // preset file name (may hold a folder)
  std::string default_extension;  // without the dot; appended to a name without one
  std::string patterns;           // FOX pattern list: "Station files (*.dat)\nAll files (*)"
  std::string directory;          // first folder; empty keeps the default name's
  bool save = false;              // a save dialog (a new name is allowed)
};

// The chosen path, empty after Cancel.
std::string RunFileDialog(FXWindow* owner, const FileDialogSpec& spec);

// Called once for every file dialog, inside its modal loop; the observer
// ends it with AnswerFileDialog.  Null removes it.
using FileDialogObserver = std::function<void(FXFileDialog&)>;
void SetFileDialogObserver(FileDialogObserver observer);
// Ends the dialog with path chosen, or cancelled when path is empty.
void AnswerFileDialog(FXFileDialog& dialog, const std::string& path);

// name with ".ext" appended when its last part has no extension.
std::string WithDefaultExtension(const std::string& name, const std::string& ext);

}  // namespace zyn::gui

#endif
