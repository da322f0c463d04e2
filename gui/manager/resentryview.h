// The view of the resident receive entries (template 137, command 32787):
// one row per active entry of the document whose sending station and
// virtual file name pass the view's filters (kept per user as
// "ResidentReceiveStation" and "ResidentReceiveDSN"), sorted by the
// station; Add, Edit and Remove through the receive entry dialog, each a
// change of the database (a change renumbers the entry and keeps its
// compression and encryption flags).  User-interface thread only.
#ifndef ZYN_GUI_MANAGER_RESENTRYVIEW_H
#define ZYN_GUI_MANAGER_RESENTRYVIEW_H
#include <functional>
#include <string>
#include <vector>
#include "gui/manager/filterdlg.h"
#include "gui/manager/recordview.h"
#include "gui/shared/resentry.h"
namespace zyn::gui::manager {
inline constexpr int kResEntryTemplate = 137;
class CResidentReceiveEntryView : public CRecordView<CResEntry> {
 public:
  CResidentReceiveEntryView();
  const ViewFilter& Filters() const { return filters_; }
  void SetHelpHandler(std::function<void(int)> help) { help_ = std::move(help); }

 protected:
  void FillRows() override;
  std::vector<std::string> CellsOf(const CResEntry& e) const override;
  std::string Key(std::size_t row) const override;
  void Add() override;
  void Edit() override;
  void Remove() override;
  void ReloadDocument() override;

 private:
  ViewFilter filters_{"ResidentReceiveStation", "ResidentReceiveDSN"};
  std::function<void(int)> help_;
};
}  // namespace zyn::gui::manager
#endif
