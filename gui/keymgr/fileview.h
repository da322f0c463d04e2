// The key manager's window onto the key directory: every file in it with
// the station whose key entry uses it, its type, size, key id and date,
// rescanned once a second while shown, and the deletion of files that no
// key entry uses.
#ifndef ZYN_GUI_KEYMGR_FILEVIEW_H
#define ZYN_GUI_KEYMGR_FILEVIEW_H

#include <fx.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui/keymgr/keydatabase.h"
#include "gui/keymgr/notifier.h"

namespace zyn::keymgr {

enum FileViewId : int { kIdFileList = 300, kIdFileCancel, kIdDeleteFile };

// One file of the key directory as it was when its entry was made.
struct KeyFileEntry {
  std::string path;
  std::string sid;  // of the first key entry using path, else "unused"
  int64_t size = 0;
  int type = -1;  // 1 public, 0 private, -1 no key id
  bool deletable = false;
  uint32_t keyId = 0;
  struct timespec modified {};
};

// The six tab-separated columns of entry's row.
std::string FileRowText(const KeyFileEntry& entry);

class FileView : public FXDialogBox, public NotifyReceiver {
  FXDECLARE(FileView)

 public:
  enum { ID_LIST = kIdFileList, ID_HIDE = kIdFileCancel, ID_DELETE = kIdDeleteFile, ID_TIMER, ID_LAST };
  static constexpr int kRefreshInterval = 1000;

  FileView(FXMainWindow* main, KeyDatabase* database);
  ~FileView() override;
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;

  void create() override;
  void hide() override;
  void onEvent(const NotifyEvent& event) override;

  // Rescans and rebuilds the rows when something changed; restarts the timer.
  void refresh();
  // The number of entries removed and added.
  int scanKeyDirectory();

  const std::string& keyDirectory() const { return keyDirectory_; }
  FXIconList* list() const { return list_; }
  FXButton* deleteButton() const { return delete_; }
  const KeyFileEntry* entry(const std::string& name) const;

  long onRowClicked(FXObject*, FXSelector, void*);
  long onHide(FXObject*, FXSelector, void*);
  long onDelete(FXObject*, FXSelector, void*);
  long onTimer(FXObject*, FXSelector, void*);

 protected:
  FileView() = default;

 private:
  int addFileEntry(const std::string& name);
  void appendFileRow(const KeyFileEntry& entry);
  void cancelTimer();

  KeyDatabase* database_ = nullptr;
  std::string keyDirectory_;
  std::map<std::string, std::unique_ptr<KeyFileEntry>> entries_;  // byte order of the names
  FXIconList* list_ = nullptr;
  FXButton* delete_ = nullptr;
  std::vector<std::unique_ptr<FXIcon>> icons_;  // public in use, public free, private in use, private free, unknown
};

// The factory MainWindow uses.
NotifyReceiver* MakeFileView(FXMainWindow& main, KeyDatabase& database);

}  // namespace zyn::keymgr

#endif
