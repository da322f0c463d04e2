// The view of the job starts after a send attempt (template 139, command
// 32822): one row per entry of the document whose target station and
// virtual file name pass the view's filters (kept per user as
// "JobStartStation" and "JobStartDSN"), sorted by the target station; Add,
// Edit (program and comment only) and Remove through the job-start dialog,
// each a change of the database.  User-interface thread only.
#ifndef ZYN_GUI_MANAGER_JOBSTARTVIEW_H
#define ZYN_GUI_MANAGER_JOBSTARTVIEW_H
#include <functional>
#include <string>
#include <vector>
#include "gui/manager/filterdlg.h"
#include "gui/manager/recordview.h"
#include "gui/shared/jobstart.h"
namespace zyn::gui::manager {
inline constexpr int kJobStartTemplate = 139;
class CJobStartAfterSendRequestView : public CRecordView<CJobStart> {
 public:
  CJobStartAfterSendRequestView();
  const ViewFilter& Filters() const { return filters_; }
  // Help of the job-start dialog, by context.
  void SetHelpHandler(std::function<void(int)> help) { help_ = std::move(help); }

 protected:
  void FillRows() override;
  std::vector<std::string> CellsOf(const CJobStart& e) const override;
  std::string Key(std::size_t row) const override;
  void Add() override;
  void Edit() override;
  void Remove() override;
  void ReloadDocument() override;

 private:
  ViewFilter filters_{"JobStartStation", "JobStartDSN"};
  std::function<void(int)> help_;
};
}  // namespace zyn::gui::manager
#endif
