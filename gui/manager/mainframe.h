// The manager's main window: menus, toolbar and accelerators built from the
// command table, a status line whose idle text is the F1 prompt, the
// navigation bar (a sizing control bar docked at the left), the document's
// child windows (templates by resource id), and the window layout kept in
// the user's profile, section "WindowState": "Main", one placement per
// child title and "Order", the open children's titles from the bottom of
// the window order to the top, each followed by ";".  User-interface thread
// only.
#ifndef ZYN_GUI_MANAGER_MAINFRAME_H
#define ZYN_GUI_MANAGER_MAINFRAME_H
#include <array>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>
#include "gui/common/commands.h"
#include "gui/common/mdi.h"
#include "gui/manager/document.h"
#include "gui/manager/navigation.h"
#include "gui/manager/sizingbar.h"
namespace zyn::gui::manager {
// The templates and the child titles in the layout's index order.
struct ViewKind {
  int command;
  int template_id;
};
inline constexpr std::array<ViewKind, 7> kViewKinds{{{32773, 129},
                                                     {32778, 131},
                                                     {32785, 135},
                                                     {32787, 137},
                                                     {32822, 139},
                                                     {32774, 133},
                                                     {32830, 182}}};
inline constexpr int kNavigationBarId = 103;
inline constexpr const char* kLayoutSection = "WindowState";
// A plain child frame of the list views, as the log and statistics frames
// but closable.
using CStationTableFrame = CChildFrame;
class CMainFrame : public CMDIFrame {
  FXDECLARE(CMainFrame)
 protected:
  CMainFrame() = default;
 public:
  enum { ID_CHILD_CLOSE = 64000, ID_CLIENT, ID_LAST };
  CMainFrame(FXApp* app, COperatorConsoleDoc* document);
  ~CMainFrame() override;
  void create() override;
  CCommandTarget& Commands() { return commands_; }
  COperatorConsoleDoc* Document() const { return document_; }
  CSizingControlBar* NavigationBar() const { return navbar_; }
  CNavigationDlg* Navigation() const { return navigation_; }
  FXToolBar* ToolBar() const { return toolbar_; }
  // A view kind's template: the caption string and the view factory; its
  // view command opens it (once per run it loads first with load).
  void AddViewTemplate(int template_id, std::function<std::unique_ptr<CView>()> make_view,
                       std::function<void()> load = {});
  // Opens or activates the view of template_id; placement "x y w h state"
  // or empty.
  CChildFrame* ShowView(int template_id, const std::string& placement = "");
  // Writes the layout (OnClose does, before it closes).
  void SaveLayout();
  void RestoreLayout();
  // The status line's idle text.
  std::string IdlePrompt() const;
  // Saves the layout, then closes as a main window does (ending the loop).
  FXbool close(FXbool notify = FALSE) override;
  long onChildClose(FXObject*, FXSelector, void*);
  long onActiveChanged(FXObject*, FXSelector, void*);
  // The open children from the bottom of the window order to the top.
  std::vector<CChildFrame*> StackingOrder() const;

 private:
  void BuildMenus();
  void BuildToolBar();
  void AddCommands();
  FXMenuCommand* AddItem(FXComposite* pane, int id);
  COperatorConsoleDoc* document_ = nullptr;
  CCommandTarget commands_;
  FXToolBar* toolbar_ = nullptr;
  FXHorizontalFrame* body_ = nullptr;
  CSizingControlBar* navbar_ = nullptr;
  CNavigationDlg* navigation_ = nullptr;
  std::vector<std::unique_ptr<FXIcon>> icons_;
  std::vector<FXMenuPane*> sub_panes_;
  std::map<int, std::function<void()>> first_load_;  // by template, cleared when run
  std::set<int> loaded_;
  std::vector<FXMDIChild*> activated_;  // the order of their last activation, oldest first
};
// The child frame's placement as "x y w h state", and applied back.
std::string ChildPlacement(const FXMDIChild* child);
bool ApplyChildPlacement(FXMDIChild* child, const std::string& placement);
}  // namespace zyn::gui::manager
#endif
