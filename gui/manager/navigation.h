// The navigation pane of the manager (dialog 103, hosted by the navigation
// bar): a tree of everything the manager offers.  An entry runs its action
// when it becomes the current entry (the arrow keys or a press) unless it
// ran last, and again on every later click on its icon or label: the views
// open or come forward, the dialogs and transfers run as their menu
// commands, the other programs are brought forward by the beginning of
// their window title or started by absolute path.  User-interface thread
// only.
#ifndef ZYN_GUI_MANAGER_NAVIGATION_H
#define ZYN_GUI_MANAGER_NAVIGATION_H
#include <fx.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>
namespace zyn::gui::manager {
inline constexpr int kNavigationTree = 1483;
// The entries' action codes.
enum NavigationAction : int {
  kNavStations = 1,
  kNavUsers = 2,
  kNavMonitor = 3,
  kNavStatistics = 4,
  kNavActivePanel = 5,
  kNavReceive = 6,
  kNavSend = 7,
  kNavParameters = 8,
  kNavOptions = 9,
  kNavEnvironment = 10,
  kNavExportDb = 11,
  kNavExportStations = 12,
  kNavExportJsUser = 13,
  kNavImportDb = 14,
  kNavImportStations = 15,
  kNavImportJsUser = 16,
  kNavDialogProgram = 18,
  kNavKeyProgram = 19,
  kNavTrayProgram = 20,
};
// A program an entry brings forward or starts.
struct NavigationProgram {
  const char* name;          // the file in the program directory
  const char* title_prefix;  // the beginning of its window's title
  bool shown;                // false: a running one is left hidden
};
// The program of codes 18 to 20, null for the other codes.
const NavigationProgram* NavigationProgramOf(int code);
// The command of the manager that runs code, 0 for none (and for 18 to 20).
int NavigationCommandOf(int code);

class CNavigationDlg : public FXVerticalFrame {
  FXDECLARE(CNavigationDlg)
 protected:
  CNavigationDlg() = default;

 public:
  enum { ID_TREE = kNavigationTree, ID_REAP, ID_LAST };
  // run gets the manager command of an entry.
  CNavigationDlg(FXComposite* parent, std::function<void(int)> run, FXuint opts = LAYOUT_FILL_X | LAYOUT_FILL_Y,
                 FXint w = 0);
  ~CNavigationDlg() override;
  FXTreeList* Tree() const { return tree_; }
  // The entry with text below parent (the root for null), null when none.
  FXTreeItem* Entry(const std::string& text, FXTreeItem* parent = nullptr) const;
  int LastAction() const { return last_; }
  // Where the programs of codes 18 to 20 are started from (default: beside
  // the running program).
  void SetProgramDir(std::string dir) { program_dir_ = std::move(dir); }
  // Runs the action of code.
  void Run(int code);

  long onTreeChanged(FXObject*, FXSelector, void*);
  long onTreeClicked(FXObject*, FXSelector, void*);
  long onTreePress(FXObject*, FXSelector, void*);
  long onReap(FXObject*, FXSelector, void*);

 private:
  void Fill();
  void StartOrRaise(const NavigationProgram& program);
  FXTreeList* tree_ = nullptr;
  std::function<void(int)> run_;
  int last_ = 0;
  bool ran_on_press_ = false;  // the press of the click now ending ran the entry
  FXint press_x_ = -1, press_y_ = -1;  // where that press was, in the tree
  std::string program_dir_;
  std::vector<pid_t> started_;
};
}  // namespace zyn::gui::manager
#endif
