// The key-pair creation dialog of the key manager: the two key file names,
// the begin and end of the validity, the key size and the owner and creator
// texts; it asks before existing files are replaced and shows the progress
// of the generation its caller runs.
#ifndef ZYN_GUI_KEYMGR_CREATIONDIALOG_H
#define ZYN_GUI_KEYMGR_CREATIONDIALOG_H

#include <fx.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "gui/keymgr/keyframe.h"

namespace zyn::keymgr {

// Widget ids of the dialog (selectors).
enum CreationDialogId : int {
  kIdPrivateFile = 200,
  kIdPublicFile,
  kIdPrivateBrowse,
  kIdPublicBrowse,
  kIdStartToday,
  kIdStartNow,
  kIdBeginDate,
  kIdEndDate,
  kIdPeriod,
  kIdSize768,  // the six presets follow in ascending order
  kIdSize2048 = kIdSize768 + 5,
  kIdCustomSize,
  kIdCustomBits,
  kIdPeriodCount,
  kIdPeriodUnit,
  kIdBeginDay,
  kIdBeginMonth,
  kIdBeginYear,
  kIdEndDay,
  kIdEndMonth,
  kIdEndYear,
  kIdOwnerField,
  kIdCreatorField,
  kIdCancel,
  kIdGenerateButton,
  kIdProgress,
};

// The local date (day, month 0 to 11, year) at 00:00 less the standard time
// zone offset: outside daylight saving 00:00 UTC of that date.  Impossible
// days are normalised by the run time.
int32_t DateValue(int day, int month, int year);

class CreationDialog : public FXDialogBox {
  FXDECLARE(CreationDialog)

 public:
  enum {
    ID_PRIVATE = kIdPrivateFile,
    ID_PUBLIC,
    ID_PRIVATE_BROWSE,
    ID_PUBLIC_BROWSE,
    ID_START_TODAY,
    ID_START_NOW,
    ID_BEGIN_DATE,
    ID_END_DATE,
    ID_PERIOD,
    ID_SIZE_FIRST,
    ID_SIZE_LAST = ID_SIZE_FIRST + 5,
    ID_CUSTOM_SIZE,
    ID_GENERATE = kIdGenerateButton,
    ID_LAST
  };

  explicit CreationDialog(FXWindow* owner);
  CreationDialog(const CreationDialog&) = delete;
  CreationDialog& operator=(const CreationDialog&) = delete;

  void setDirectory(const std::string& directory) { directory_ = directory; }
  const std::string& getDirectory() const { return directory_; }
  std::string privateFile() const { return privateField_->getText().text(); }
  std::string publicFile() const { return publicField_->getText().text(); }
  std::string owner() const { return ownerField_->getText().text(); }
  std::string creator() const { return creatorField_->getText().text(); }
  int32_t notBefore() const { return notBefore_; }
  int32_t notAfter() const { return notAfter_; }
  int keyBits() const { return keyBits_; }
  FXProgressBar* progressBar() const { return progressBar_; }

  long onFileChanged(FXObject*, FXSelector, void*);
  long onFileEnter(FXObject*, FXSelector, void*);
  long onBrowse(FXObject*, FXSelector, void*);
  long onBegin(FXObject*, FXSelector, void*);
  long onEnd(FXObject*, FXSelector, void*);
  long onSize(FXObject*, FXSelector, void*);
  long onGenerate(FXObject*, FXSelector, void*);

 protected:
  CreationDialog() = default;

 private:
  struct DateInputs {
    FXSpinner* day = nullptr;
    FXComboBox* month = nullptr;
    FXSpinner* year = nullptr;
    void enable(bool on) const;
    int32_t value() const;
  };
  DateInputs makeDate(FXComposite* row, int idDay);
  FXTextField* fileRow(FXComposite* group, const char* caption, int fieldId, int browseId);
  // Puts name in its field and, when the other one is empty, the same
  // directory and title with the other extension there.
  void setFileName(bool isPrivate, const std::string& name);
  void updateGenerate();
  bool confirmOverwrite(const std::string& path, const char* title);

  std::string directory_;
  FXTextField *privateField_ = nullptr, *publicField_ = nullptr;
  FXRadioButton *startToday_ = nullptr, *startNow_ = nullptr, *beginDate_ = nullptr;
  FXRadioButton *endDate_ = nullptr, *period_ = nullptr, *customSize_ = nullptr;
  std::array<FXRadioButton*, 6> sizes_{};
  DateInputs begin_, end_;
  FXSpinner *periodCount_ = nullptr, *customBits_ = nullptr;
  FXComboBox* periodUnit_ = nullptr;
  FXTextField *ownerField_ = nullptr, *creatorField_ = nullptr;
  FXButton* generate_ = nullptr;
  FXProgressBar* progressBar_ = nullptr;
  std::unique_ptr<FXIcon> folderIcon_;
  int32_t notBefore_ = 0, notAfter_ = 0;
  int keyBits_ = 0;
  int confirmedBits_ = 0;  // a size below 2048 the user has accepted
};

// The runner KeyFrame uses: runs the dialog over frame and, when accepted,
// leaves it shown with its progress bar while the frame generates.
bool RunCreationDialog(KeyFrame& frame, KeyPairRequest* request);

}  // namespace zyn::keymgr

#endif
