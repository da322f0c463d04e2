// The station table (template 131, command 32778): one row per station of
// the document (id, comment, ODETTE id, phone, "ENABLED" or "DISABLED"),
// sorted by the order of the options page; Add, Copy and Edit through the
// station dialog, Remove, Activate, Disable and Enable, the export and
// import of the station table.  The local station cannot be removed or
// copied.  User-interface thread only.
#ifndef ZYN_GUI_MANAGER_STATIONVIEW_H
#define ZYN_GUI_MANAGER_STATIONVIEW_H
#include <string>
#include <vector>
#include "gui/manager/recordview.h"
#include "gui/shared/station.h"
namespace zyn::gui::manager {
inline constexpr int kStationTemplate = 131;
class CStationTableView : public CRecordView<CStation> {
 public:
  CStationTableView();
  void OnInitialUpdate() override;
  bool Takes(int id) const override;
  bool Enabled(int id) const override;
  bool Command(int id) override;
  std::vector<int> ContextMenu(int row) const override;
  // The State column's word for a station.
  static std::string StateWord(const CStation& s);
  // Whether row is the local station's (its id is parameter LID).
  bool IsLocalRow(int row) const;

 protected:
  void FillRows() override;
  std::vector<std::string> CellsOf(const CStation& s) const override;
  int Compare(const CStation& a, const CStation& b, int column) const override;
  std::string Key(std::size_t row) const override { return rows_[row].GetSID(); }
  void Add() override;
  void Edit() override;
  void Remove() override;
  void ReloadDocument() override;

 private:
  void Copy();
  void Rename();
  void Activate();
  // Disable (1) or Enable (0) the current row's station.
  void Suspend(int16_t flag);
  void Import();
  std::string local_sid_;
};
}  // namespace zyn::gui::manager
#endif
