// The navigation pane.
//
// A press on an entry makes it current, which runs it when it is not the
// entry that ran last; the click that ends the press then leaves it alone,
// so one click runs an entry once.  A click on the current entry runs it
// again.  Started programs are reaped from a timeout while any runs.
#include "gui/manager/navigation.h"

#include <sys/wait.h>

#include <algorithm>

#include "gui/common/msgbox.h"
#include "gui/common/raise.h"
#include "gui/common/spawn.h"
#include "gui/common/strings.h"
#include "gui/manager/mgrstrings.h"

namespace zyn::gui::manager {

// clang-format off
FXDEFMAP(CNavigationDlg) kNavigationMap[] = {
  FXMAPFUNC(SEL_CHANGED, CNavigationDlg::ID_TREE, CNavigationDlg::onTreeChanged),
  FXMAPFUNC(SEL_CLICKED, CNavigationDlg::ID_TREE, CNavigationDlg::onTreeClicked),
  FXMAPFUNC(SEL_LEFTBUTTONPRESS, CNavigationDlg::ID_TREE, CNavigationDlg::onTreePress),
  FXMAPFUNC(SEL_TIMEOUT, CNavigationDlg::ID_REAP, CNavigationDlg::onReap),
};
// clang-format on
FXIMPLEMENT(CNavigationDlg, FXVerticalFrame, kNavigationMap, ARRAYNUMBER(kNavigationMap))

namespace {

// Milliseconds between two looks at the started programs; one that has ended stays a zombie until
// the next look.
constexpr FXuint kReapMs = 1000;

// The entries in their order: depth, string id, action code (0 none).
struct EntryRow {
  int depth;
  int text;
  // Kept as the tree item's data by Fill; 0 marks a heading, which runs nothing.
  int code;
};
// The order matters: Fill hangs a row below the nearest earlier row of one depth less, so a row
// may be at most one level deeper than the row before it.
constexpr EntryRow kEntries[] = {
    {1, kStrNavStations, kNavStations},       {1, kStrNavUsers, kNavUsers},
    {1, kStrNavJobs, 0},                      {2, kStrNavReceive, kNavReceive},
    {2, kStrNavSend, kNavSend},               {1, kStrNavLogs, 0},
    {2, kStrNavMonitor, kNavMonitor},         {2, kStrNavStatistics, kNavStatistics},
    {2, kStrNavActivePanel, kNavActivePanel}, {1, kStrNavDatabase, 0},
    {2, kStrNavExport, kNavExportDb},         {3, kStrNavStations, kNavExportStations},
    {3, kStrNavJsUser, kNavExportJsUser},     {2, kStrNavImport, kNavImportDb},
    {3, kStrNavStations, kNavImportStations}, {3, kStrNavJsUser, kNavImportJsUser},
    {1, kStrNavSettings, 0},                  {2, kStrNavParameters, kNavParameters},
    {2, kStrNavOptions, kNavOptions},         {2, kStrNavEnvironment, kNavEnvironment},
    {1, kStrNavStartProgram, 0},              {2, kStrNavDialogProgram, kNavDialogProgram},
    {2, kStrNavKeyProgram, kNavKeyProgram},   {2, kStrNavTrayProgram, kNavTrayProgram},
};

// Indexed by code - kNavDialogProgram, so the rows must stay in the order of codes 18 to 20. The
// title prefix is what StartOrRaise recognises a running copy by.
constexpr NavigationProgram kPrograms[] = {
    {"zyndiant", "Zyntra Dialog - ", true},
    {"zynkey", "zynkey", true},
    {"zynTrayIcon", "zynTrayIcon", false},
};

// The item data is the code itself stored in the pointer, not an address, so it must not be
// dereferenced. No item counts as code 0.
int CodeOf(const FXTreeItem* item) {
  return item != nullptr ? static_cast<int>(reinterpret_cast<FXival>(item->getData())) : 0;
}

// "/opt/x/prog" gives "/opt/x", a bare "prog" gives ".", and "/prog" gives an empty string, which
// still makes a correct path once StartOrRaise adds "/" and the name.
std::string DirOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

const NavigationProgram* NavigationProgramOf(int code) {
  // The bounds keep the index inside kPrograms: code 19 gives row 1, while 17 and 21 give null.
  if (code < kNavDialogProgram || code > kNavTrayProgram) return nullptr;
  return &kPrograms[code - kNavDialogProgram];
}

int NavigationCommandOf(int code) {
  switch (code) {
    case kNavStations: return kCmdStations;
    case kNavUsers: return kCmdUser;
    case kNavMonitor: return kCmdMonitorLog;
    case kNavStatistics: return kCmdStatistics;
    case kNavActivePanel: return kCmdActivePanel;
    case kNavReceive: return kCmdReceive;
    case kNavSend: return kCmdSend;
    case kNavParameters: return kCmdParameter;
    case kNavOptions: return kCmdOptions;
    case kNavEnvironment: return kCmdEnvironment;
    case kNavExportDb: return kCmdExportDb;
    case kNavExportStations: return kCmdExportStations;
    case kNavExportJsUser: return kCmdExportJsUser;
    case kNavImportDb: return kCmdImportDb;
    case kNavImportStations: return kCmdImportStations;
    case kNavImportJsUser: return kCmdImportJsUser;
    default: return 0;
  }
}

CNavigationDlg::CNavigationDlg(FXComposite* parent, std::function<void(int)> run, FXuint opts, FXint w)
    : FXVerticalFrame(parent, opts, 0, 0, w, 0, 0, 0, 0, 0, 0, 0), run_(std::move(run)),
      program_dir_(DirOf(ProgramBeside("zynmgr"))) {
  tree_ = new FXTreeList(this, this, ID_TREE,
                         TREELIST_BROWSESELECT | TREELIST_SHOWS_LINES | TREELIST_SHOWS_BOXES | TREELIST_ROOT_BOXES |
                             LAYOUT_FILL_X | LAYOUT_FILL_Y);
  Fill();
}

CNavigationDlg::~CNavigationDlg() {
  if (getApp() != nullptr) getApp()->removeTimeout(this, ID_REAP);
}

// parents holds the path from the root to the last item added, one element per depth.
void CNavigationDlg::Fill() {
  FXTreeItem* root = tree_->appendItem(nullptr, "zyn");
  std::vector<FXTreeItem*> parents{root};
  for (const EntryRow& e : kEntries) {
    // Cuts the path back to the new row's ancestors. After Export and its children, Import with
    // depth 2 leaves the root and Database, so it becomes a child of Database.
    parents.resize(static_cast<std::size_t>(e.depth));
    FXTreeItem* item = tree_->appendItem(parents.back(), Str(e.text).c_str(), nullptr, nullptr,
                                         reinterpret_cast<void*>(static_cast<FXival>(e.code)));
    parents.push_back(item);
  }
  // getBelow walks the whole tree in display order, children before the next sibling, so each
  // heading on the way is opened.
  for (FXTreeItem* item = root; item != nullptr; item = item->getBelow())
    if (item->getFirst() != nullptr) tree_->expandTree(item);
  last_ = 0;
}

// Looks at one level only and compares the whole text. The Stations text occurs three times in the
// tree, so the parent decides which entry is found; with a null parent the level searched is the
// topmost, where Fill puts just "zyn".
FXTreeItem* CNavigationDlg::Entry(const std::string& text, FXTreeItem* parent) const {
  FXTreeItem* first = parent != nullptr ? parent->getFirst() : tree_->getFirstItem();
  for (FXTreeItem* item = first; item != nullptr; item = item->getNext())
    if (text == item->getText().text()) return item;
  return nullptr;
}

// Program codes are tried first, since NavigationCommandOf gives 0 for them. Headings (0) and the
// unassigned code 17 fall through both lookups and do nothing.
void CNavigationDlg::Run(int code) {
  if (const NavigationProgram* program = NavigationProgramOf(code)) {
    StartOrRaise(*program);
    return;
  }
  const int command = NavigationCommandOf(code);
  if (command != 0 && run_) run_(command);
}

// Comes before the SEL_CHANGED and SEL_CLICKED of the same click. Clearing the flag here also
// drops one left set by a change made with the arrow keys, which no click followed. The position
// is kept because SEL_CLICKED carries the item, not the event.
long CNavigationDlg::onTreePress(FXObject*, FXSelector, void* ptr) {
  ran_on_press_ = false;
  if (const auto* ev = static_cast<const FXEvent*>(ptr)) {
    press_x_ = ev->win_x;
    press_y_ = ev->win_y;
  }
  return 0;  // the tree goes on with the press
}

long CNavigationDlg::onTreeChanged(FXObject*, FXSelector, void* ptr) {
  const int code = CodeOf(static_cast<FXTreeItem*>(ptr));
  // Codes are compared, not items. Going from one heading to another runs nothing, but passing
  // over a heading sets last_ to 0, so returning from it to Stations runs Stations again.
  if (code != last_) {
    // Both fields are set before Run, so that events handled while the action is running already
    // see the new state.
    last_ = code;
    ran_on_press_ = true;
    Run(code);
  }
  return 1;
}

long CNavigationDlg::onTreeClicked(FXObject*, FXSelector, void* ptr) {
  auto* item = static_cast<FXTreeItem*>(ptr);
  // The flag is taken and cleared at once, so it holds back one click at most; the next click on
  // the same entry runs it.
  const bool ran = ran_on_press_;
  ran_on_press_ = false;
  if (item == nullptr || ran) return 1;
  // Only a click on the icon or the label runs it, not beside it.
  const FXint hit = tree_->hitItem(item, press_x_, press_y_);
  // hitItem answers 1 for the icon and 2 for the label; other answers, such as 3 for the expand
  // box, must not start an action.
  if (hit != 1 && hit != 2) return 1;
  last_ = CodeOf(item);
  Run(last_);
  return 1;
}

// A window title is the sign that a program is running. A shown program is started only when no
// window could be raised; for a hidden one a matching title is enough to do nothing.
void CNavigationDlg::StartOrRaise(const NavigationProgram& program) {
  if (program.shown) {
    if (RaiseWindowByTitle(getApp(), program.title_prefix)) return;
  } else {
    const std::vector<std::string> titles = TopLevelTitles(getApp());
    const std::string prefix = program.title_prefix;
    if (std::any_of(titles.begin(), titles.end(),
                    [&](const std::string& t) { return t.compare(0, prefix.size(), prefix) == 0; }))
      return;  // running, and kept hidden
  }
  const std::string path = program_dir_ + "/" + program.name;
  int error = 0;
  const pid_t pid = StartProgram(path, {program.name}, &error);
  if (pid < 0) {
    (void)MessageBox(StrF(kStrExecFailed, path.c_str(), static_cast<unsigned long>(error)), BoxIcon::kError,
                     BoxButtons::kOk);
    return;
  }
  // Only children that really started are recorded, as onReap waits for each of them by its
  // process id.
  started_.push_back(pid);
  // Size 1 means the list was empty and no timeout was pending. With more entries the timeout is
  // already running and onReap renews it.
  if (started_.size() == 1) getApp()->addTimeout(this, ID_REAP, kReapMs);
}

long CNavigationDlg::onReap(FXObject*, FXSelector, void*) {
  // waitpid with WNOHANG gives 0 while the child still runs. The process id (ended, now reaped)
  // and -1 (no such child to wait for) both take the entry off the list.
  started_.erase(std::remove_if(started_.begin(), started_.end(),
                                [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; }),
                 started_.end());
  // A FOX timeout fires once, so it is set again for as long as a started program remains.
  if (!started_.empty()) getApp()->addTimeout(this, ID_REAP, kReapMs);
  return 1;
}

}  // namespace zyn::gui::manager
