// The view of the users of table BT (template 135, command 32785): one row
// per user of the document (id, full name, "Deutsch" or "English",
// "Administrator", "Operator" or "User"), sorted by the id; Add, Edit and
// Remove through the user dialog, each a change of the database.
// User-interface thread only.
#ifndef ZYN_GUI_MANAGER_USERVIEW_H
#define ZYN_GUI_MANAGER_USERVIEW_H
#include <string>
#include <vector>
#include "gui/manager/recordview.h"
#include "gui/shared/user.h"
namespace zyn::gui::manager {
inline constexpr int kUserTemplate = 135;
class CUserView : public CRecordView<CUser> {
 public:
  CUserView();
  // 0 to 3 by user id, full name, language or privilege, by the locale's
  // collation ignoring case; any other key the ids ignoring case, character
  // by character.
  static int CompareUsers(const CUser& a, const CUser& b, int key);
  // The words of the language and privilege columns.
  static std::string LanguageWord(const CUser& u);
  static std::string PrivilegeWord(const CUser& u);

 protected:
  void FillRows() override;
  std::vector<std::string> CellsOf(const CUser& u) const override;
  int Compare(const CUser& a, const CUser& b, int column) const override { return CompareUsers(a, b, column); }
  std::string Key(std::size_t row) const override { return rows_[row].GetUID(); }
  void Add() override;
  void Edit() override;
  void Remove() override;
  void ReloadDocument() override;
};
}  // namespace zyn::gui::manager
#endif
