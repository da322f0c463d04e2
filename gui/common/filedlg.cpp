// File dialogs: FXFileDialog run modally; the observer runs from a chore
// of its modal loop, as for message boxes.
#include "gui/common/filedlg.h"

#include <utility>

namespace zyn::gui {
namespace {

// A file dialog is run modally and its choice returned as a path, with an empty string for Cancel.
// One observer, shared by the program, is called from inside the modal loop with the open dialog,
// and AnswerFileDialog can then fill it in and close it. The observer must be set before
// RunFileDialog, which blocks until the dialog ends.
FileDialogObserver& observer() {
  static FileDialogObserver o;
  return o;
}

class FileWatch : public FXObject {
  FXDECLARE(FileWatch)
 public:
  enum { ID_SHOWN = 1 };
  FileWatch() = default;
  explicit FileWatch(FXFileDialog* dialog) : dialog_(dialog) {}
  long onShown(FXObject*, FXSelector, void*) {
    // The default constructor FOX needs leaves dialog_ null, and an observer may not be set.
    if (observer() && dialog_ != nullptr) observer()(*dialog_);
    return 1;
  }

 private:
  FXFileDialog* dialog_ = nullptr;
};

FXDEFMAP(FileWatch) kFileWatchMap[] = {FXMAPFUNC(SEL_CHORE, FileWatch::ID_SHOWN, FileWatch::onShown)};
FXIMPLEMENT(FileWatch, FXObject, kFileWatchMap, ARRAYNUMBER(kFileWatchMap))

}  // namespace

std::string WithDefaultExtension(const std::string& name, const std::string& ext) {
  if (name.empty() || ext.empty()) return name;
  const size_t slash = name.rfind('/');
  const size_t dot = name.rfind('.');
  // Only a dot after the last slash counts: with "txt", "/data.d/report" becomes
  // "/data.d/report.txt", while ".profile" stays as it is.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return name;
  return name + "." + ext;
}

std::string RunFileDialog(FXWindow* owner, const FileDialogSpec& spec) {
  FXFileDialog dialog(owner, spec.title.c_str());
  dialog.setSelectMode(spec.save ? SELECTFILE_ANY : SELECTFILE_EXISTING);
  if (!spec.patterns.empty()) dialog.setPatternList(spec.patterns.c_str());
  if (!spec.default_name.empty()) dialog.setFilename(spec.default_name.c_str());
  if (!spec.directory.empty()) dialog.setDirectory(spec.directory.c_str());
  FileWatch watch(&dialog);
  FXApp* app = owner->getApp();
  app->addChore(&watch, FileWatch::ID_SHOWN);
  const FXuint chosen = dialog.execute(PLACEMENT_OWNER);
  // watch lives on this stack frame, so a chore still pending must not outlast it.
  app->removeChore(&watch, FileWatch::ID_SHOWN);
  if (chosen == 0) return "";
  return WithDefaultExtension(dialog.getFilename().text(), spec.default_extension);
}

void SetFileDialogObserver(FileDialogObserver o) { observer() = std::move(o); }

void AnswerFileDialog(FXFileDialog& dialog, const std::string& path) {
  if (path.empty()) {
    dialog.handle(&dialog, FXSEL(SEL_COMMAND, FXDialogBox::ID_CANCEL), nullptr);
    return;
  }
  // The name must be in place before the accept command ends the modal run.
  dialog.setFilename(path.c_str());
  dialog.handle(&dialog, FXSEL(SEL_COMMAND, FXDialogBox::ID_ACCEPT), nullptr);
}

}  // namespace zyn::gui
