// The working area of the key manager: the tree of stations and their key
// entries, the panel with the details of the shown entry and its warnings,
// the start-up checks, and the import, delete and generate flows.
#ifndef ZYN_GUI_KEYMGR_KEYFRAME_H
#define ZYN_GUI_KEYMGR_KEYFRAME_H

#include <fx.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "gui/keymgr/icons.h"
#include "gui/keymgr/keydatabase.h"
#include "gui/keymgr/notifier.h"

namespace zyn::keymgr {

// Widget ids of the frame (selectors).
enum KeyFrameId : int {
  kIdTree = 120,
  kIdKeyId = 130,
  kIdSid,
  kIdFilename,
  kIdCreator,
  kIdOwner,
  kIdCreationTime,
  kIdSerialNumber,
  kIdMode,
  kIdVersion,
  kIdType,
  kIdBegin,
  kIdEnd,
};

// What the key-pair creation dialog hands back for a generation.
struct KeyPairRequest {
  std::string directory;  // in: the directory last used; out: the dialog's
  std::string privateFile, publicFile;
  int32_t notBefore = 0, notAfter = 0;
  std::string owner, creator;
  int bits = 2048;
};

class KeyFrame;
// Runs the key-pair creation dialog over frame: true with request filled,
// false when cancelled.  The dialog shows its progress bar through
// KeyFrame::setProgressBar while the frame generates.
using CreationDialogRunner = std::function<bool(KeyFrame& frame, KeyPairRequest* request)>;

class KeyFrame : public FXVerticalFrame, public NotifyReceiver, public ProgressListener {
  FXDECLARE(KeyFrame)

 public:
  enum { ID_TREE = kIdTree, ID_LAST };

  KeyFrame(FXComposite* parent, KeyDatabase* database);
  ~KeyFrame() override;
  KeyFrame(const KeyFrame&) = delete;
  KeyFrame& operator=(const KeyFrame&) = delete;

  void attached(FXWindow* owner) override;
  void create() override;
  void onEvent(const NotifyEvent& event) override;
  void onProgress(int32_t value, int32_t total) override;

  long onTreeChanged(FXObject*, FXSelector, void*);

  // How the program ends after a failed start-up check (default std::exit).
  static void setExitHandler(std::function<void(int)> handler);
  // The creation dialog of the program (none: Generate says so).
  static void setCreationDialogRunner(CreationDialogRunner runner);
  void setProgressBar(FXProgressBar* bar) { progressBar_ = bar; }

  // Whether the start-up checks passed.
  bool started() const { return started_; }
  FXTreeList* tree() const { return tree_; }
  const std::string& keyDirectory() const { return keyDirectory_; }
  const KeyRecord* shownRecord() const { return shownRecord_; }

  void reload();
  void fillKeyList();
  void showKeyInfo(const KeyRecord* record);
  void updateButtonStates();
  void deleteCurrentKey();
  void importKey();
  void generateKeys();

 protected:
  KeyFrame() = default;

 private:
  bool isStationItem(const FXTreeItem* item) const { return item != nullptr && item != rootItem_ && item->getParent() == rootItem_; }
  bool isKeyItem(const FXTreeItem* item) const { return item != nullptr && item != rootItem_ && item->getParent() != rootItem_; }
  FXIcon* keyIcon(const KeyRecord& r, bool fileExists) const;
  FXTreeItem* appendKeyItem(const KeyRecord& r, bool fileExists);
  void selectNearestKey(FXTreeItem* item);
  void selectKeyItem(FXTreeItem* item);
  void setField(int id, const std::string& text, bool red = false, FXIcon* icon = nullptr);
  void fail(const std::string& text);

  KeyDatabase* database_ = nullptr;
  FXTreeList* tree_ = nullptr;
  FXTreeItem* rootItem_ = nullptr;
  std::map<std::string, FXTreeItem*> stationItems_;
  FXTreeItem* currentKeyItem_ = nullptr;
  const KeyRecord* shownRecord_ = nullptr;
  KeyRecord empty_;
  KeyFileInfo fileInfo_;
  FXProgressBar* progressBar_ = nullptr;
  std::string keyDirectory_;
  std::map<int, FXLabel*> fields_;
  std::map<IconKind, std::unique_ptr<FXIcon>> icons_;
  bool started_ = false;
};

}  // namespace zyn::keymgr

#endif
