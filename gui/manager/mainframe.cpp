/*
 * Builds the manager's main window and keeps its layout from one run to the next. The constructor
 * fills the command table first, then wires the handlers and builds menus and toolbar from it, so
 * menu items, buttons and the navigation pane all run their commands through commands_.
 * AddViewTemplate registers a view with its loader; ShowView opens or activates it and runs the
 * loader the first time. Activations reported by the client keep activated_ in order, from which
 * SaveLayout writes the stacking order that RestoreLayout replays through ShowView.
 */
#include "gui/manager/mainframe.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "gui/common/ids.h"
#include "gui/common/menuxp.h"
#include "gui/common/profile.h"
#include "gui/common/strings.h"
#include "gui/common/waitcursor.h"
#include "gui/manager/mgrstrings.h"

namespace zyn::gui::manager {

// clang-format off
FXDEFMAP(CMainFrame) kMainFrameMap[] = {
  FXMAPFUNC(SEL_CLOSE, CMainFrame::ID_CHILD_CLOSE, CMainFrame::onChildClose),
  FXMAPFUNC(SEL_CHANGED, CMainFrame::ID_CLIENT, CMainFrame::onActiveChanged),
};
// clang-format on
FXIMPLEMENT(CMainFrame, CMDIFrame, kMainFrameMap, ARRAYNUMBER(kMainFrameMap))

namespace {

// A toolbar picture of 16 x 15: a framed square of the command's colour.
std::unique_ptr<FXIcon> MakeIcon(FXApp* app, FXColor fill) {
  // IMAGE_OWNED gives the icon a pixel buffer of its own for setPixel to write to; IMAGE_KEEP
  // retains that buffer after create().
  auto icon = std::make_unique<FXIcon>(app, nullptr, 0, IMAGE_OWNED | IMAGE_KEEP, 16, 15);
  for (FXint y = 0; y < 15; ++y) {
    for (FXint x = 0; x < 16; ++x) {
      // Both flags can hold at once, as at x 1, y 0; the outer ring is tested first below and
      // wins. The fill is left with x 2 to 13 and y 2 to 12, 12 by 11 pixels.
      const bool border = x == 1 || x == 14 || y == 1 || y == 13;
      const bool outside = x == 0 || x == 15 || y == 0 || y == 14;
      icon->setPixel(x, y, outside ? FXRGB(192, 192, 192) : border ? FXRGB(0, 0, 0) : fill);
    }
  }
  return icon;
}

// A template's id is also the string id of its caption, and the caption serves as the child's key
// in the profile.
std::string TemplateTitle(int template_id) { return Str(template_id); }

}  // namespace

std::string ChildPlacement(const FXMDIChild* child) {
  const int state = child->isMinimized() ? kPlacementMinimized : child->isMaximized() ? kPlacementMaximized
                                                                                       : kPlacementNormal;
  char buf[96];
  // Five ints of at most 11 characters, four blanks and the terminator need 60 bytes, so the
  // buffer cannot cut the text short.
  std::snprintf(buf, sizeof buf, "%d %d %d %d %d", child->getX(), child->getY(), child->getWidth(),
                child->getHeight(), state);
  return buf;
}

bool ApplyChildPlacement(FXMDIChild* child, const std::string& placement) {
  int x = 0, y = 0, w = 0, h = 0, state = 0;
  char tail = 0;
  // The sixth conversion catches trailing text: "10 20 300 200 1" converts five items and passes,
  // "10 20 300 200 1 x" converts six and "10 20 300" three, and both are refused with the child
  // untouched.
  if (std::sscanf(placement.c_str(), "%d %d %d %d %d %c", &x, &y, &w, &h, &state, &tail) != 5) return false;
  if (w <= 0 || h <= 0) return false;
  // The position comes before the state, because maximizing or minimizing remembers the geometry
  // found at that moment as the one to restore.
  child->position(x, y, w, h);
  if (state == kPlacementMaximized) child->maximize(FALSE);
  else if (state == kPlacementMinimized) child->minimize(FALSE);
  return true;
}

CMainFrame::CMainFrame(FXApp* app, COperatorConsoleDoc* document)
    : CMDIFrame(app, Str(kStrAppTitle), 900, 650), document_(document) {
  // The rows have to be in place before BuildMenus, since AddItem looks up each command's
  // accelerator in them.
  commands_.SetRows(ManagerCommands());
  // The toolbar under the menu bar; the navigation bar beside the client.
  toolbar_ = new FXToolBar(this, LAYOUT_SIDE_TOP | LAYOUT_FILL_X | FRAME_RAISED);
  // A new child goes to the end of the frame's list and FOX lays children out in list order, so
  // the toolbar is moved to directly after the menu bar.
  toolbar_->reparent(this, MenuBar()->getNext());
  body_ = new FXHorizontalFrame(this, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  navbar_ = new CSizingControlBar(body_, this, Str(kStrTreeTitle), DockSide::kLeft, SelectorOf(kNavigationBarId));
  // The bar hosts the navigation pane (dialog 103), docked at the left and
  // allowed at the right; the pane's place is as wide as the bar's default.
  (void)navbar_->Create(
      [this](FXComposite* p) -> FXWindow* {
        // The factory records the pane in navigation_ as it makes it. A command chosen in the tree
        // takes the same way as one from a menu.
        navigation_ = new CNavigationDlg(
            p, [this](int command) { (void)commands_.Run(command); }, LAYOUT_FIX_WIDTH | LAYOUT_FILL_Y,
            kDefaultExtent - kEdgeWidth - kBorder);
        return navigation_;
      },
      Str(kStrTreeTitle), kNavigationBarId, kBarAlignLeft | kBarAlignRight);
  // Appended as the last child of body_, the client gets the space that the navigation bar leaves.
  Client()->reparent(body_, nullptr);
  // From here on the client reports a change of its active child as SEL_CHANGED to
  // onActiveChanged; a child activated earlier would be missing from activated_.
  Client()->setTarget(this);
  Client()->setSelector(ID_CLIENT);
  StatusBar()->getStatusLine()->setNormalText(IdlePrompt().c_str());
  AddCommands();
  // The menus are built of the flat-menu classes; the manager leaves the
  // flat look switched off, so they show FOX's own.
  CMenuXP::SwitchOn(this, false);
  BuildMenus();
  BuildToolBar();
  commands_.InstallAccelerators(this);
}

CMainFrame::~CMainFrame() {
  // The readers and watchers stop at the flag; their threads are joined by
  // their owners.
  COperatorConsoleDoc::ShutdownFlag().store(true);
  // A FOX popup is not a child window of its owner, so destroying the frame would leave these
  // panes allocated.
  for (FXMenuPane* pane : sub_panes_) delete pane;
}

void CMainFrame::create() {
  CMDIFrame::create();
  for (auto& icon : icons_) icon->create();
}

std::string CMainFrame::IdlePrompt() const { return Str(kStrIdle); }

void CMainFrame::AddCommands() {
  commands_.OnCommand(kCmdExit, [this] { close(TRUE); });
  commands_.OnCommand(kCmdToolbar, [this] {
    toolbar_->shown() ? toolbar_->hide() : toolbar_->show();
    // Showing or hiding a child does not lay out its parent again in FOX; recalc() requests that,
    // so that the client takes up or gives back the space.
    recalc();
  });
  commands_.OnCommand(kCmdStatusbar, [this] {
    StatusBar()->shown() ? StatusBar()->hide() : StatusBar()->show();
    recalc();
  });
  commands_.OnCommand(kCmdCascade, [this] { Client()->cascade(); });
  commands_.OnCommand(kCmdTileHorz, [this] { Client()->horizontal(); });
  commands_.OnCommand(kCmdTileVert, [this] { Client()->vertical(); });
  commands_.OnCommand(kCmdArrange, [this] { Client()->cascade(); });
  commands_.OnCommand(kCmdNextPane,
                      [this] { Client()->handle(this, FXSEL(SEL_COMMAND, FXMDIClient::ID_MDI_NEXT), nullptr); });
  commands_.OnCommand(kCmdPrevPane,
                      [this] { Client()->handle(this, FXSEL(SEL_COMMAND, FXMDIClient::ID_MDI_PREV), nullptr); });
  for (const ViewKind& kind : kViewKinds) {
    // Copied to a local so that the handlers hold the number by value.
    const int template_id = kind.template_id;
    commands_.OnCommand(kind.command, [this, template_id] { ShowView(template_id); });
    // Enabled once a template exists for it.
    commands_.OnUpdate(kind.command, [this, template_id] { return first_load_.count(template_id) != 0 ||
                                                                  FindView(template_id, document_) != nullptr ||
                                                                  loaded_.count(template_id) != 0; });
  }
}

FXMenuCommand* CMainFrame::AddItem(FXComposite* pane, int id) {
  // A menu text may carry its own accelerator column ("&Print...\tStrg+P").
  const std::string text = Str(MenuTextId(id));
  // With no tab the whole text is the label and the key comes from the command row: "&Search"
  // shows Ctrl+F, while "&Print...\tStrg+P" shows its own Strg+P.
  const auto tab = text.find('\t');
  const CommandRow* row = commands_.Row(id);
  std::string label = text.substr(0, tab);
  std::string accel = tab != std::string::npos ? text.substr(tab + 1) : (row && row->accel ? row->accel : "");
  // FOX reads label, key and help text as tab-separated fields. Both tabs are written even without
  // a key, or the prompt would be taken for one.
  const std::string item = label + "\t" + accel + "\t" + PromptStatus(id);
  return new CMenuCommandXP(pane, item.c_str(), nullptr, &commands_, SelectorOf(id));
}

void CMainFrame::BuildMenus() {
  FXMenuPane* file = AddMenu(Str(kStrMenuFile));
  for (int id : {kCmdNew, kCmdOpen, kCmdPrint, kCmdPreview, kCmdPrintSetup}) AddItem(file, id);
  new CMenuSeparatorXP(file);
  AddItem(file, kCmdExit);
  FXMenuPane* edit = AddMenu(Str(kStrMenuEdit));
  for (int id : {kCmdSearch, kCmdOperatorCommand, kCmdEnvironment}) AddItem(edit, id);
  // The record views' commands, for the active view.
  new CMenuSeparatorXP(edit);
  for (int id : {kCmdAdd, kCmdEdit, kCmdRemove, kCmdFilter}) AddItem(edit, id);
  // The Active Panel's progress bar (its Filter is the one above).
  new CMenuCheckXP(edit, (Str(MenuTextId(kCmdProgress)) + "\t\t" + PromptStatus(kCmdProgress)).c_str(), &commands_,
                   SelectorOf(kCmdProgress));
  // The station table's commands, for its view.
  new CMenuSeparatorXP(edit);
  for (int id : {kCmdCopy, kCmdRename, kCmdActivate, kCmdDisable, kCmdEnable, kCmdExportStations, kCmdImportStations})
    AddItem(edit, id);
  FXMenuPane* view = AddMenu(Str(kStrMenuView));
  for (int id : {kCmdToolbar, kCmdStatusbar}) AddItem(view, id);
  new CMenuSeparatorXP(view);
  for (int id : {kCmdMonitorLog, kCmdStatistics, kCmdStations, kCmdUser}) AddItem(view, id);
  // This pane hangs below a cascade and was not made by AddMenu; the entry in sub_panes_ is what
  // gets it deleted.
  auto* jobstart = new CMenuPaneXP(this);
  sub_panes_.push_back(jobstart);
  AddItem(jobstart, kCmdReceive);
  AddItem(jobstart, kCmdSend);
  new CMenuCascadeXP(view, Str(kStrMenuJobStart).c_str(), nullptr, jobstart);
  AddItem(view, kCmdActivePanel);
  new CMenuSeparatorXP(view);
  for (int id : {kCmdParameter, kCmdOptions}) AddItem(view, id);
  FXMenuPane* monitor = AddMenu(Str(kStrMenuMonitor));
  for (int id : {kCmdMonitorStart, kCmdMonitorStop}) AddItem(monitor, id);
  FXMenuPane* database = AddMenu(Str(kStrMenuDatabase));
  for (int id : {kCmdExportDb, kCmdImportDb, kCmdExportJsUser, kCmdImportJsUser}) AddItem(database, id);
  FXMenuPane* window = AddMenu(Str(kStrMenuWindow));
  for (int id : {kCmdCascade, kCmdTileHorz, kCmdTileVert, kCmdArrange, kCmdUpdate}) AddItem(window, id);
  FXMenuPane* help = AddMenu(Str(kStrMenuHelp));
  AddItem(help, kCmdHelpContents);
  new CMenuSeparatorXP(help);
  AddItem(help, kCmdAbout);
}

void CMainFrame::BuildToolBar() {
  struct Button {
    int id;
    FXColor colour;
  };
  const Button buttons[] = {{kCmdPrint, FXRGB(128, 128, 128)},
                            {kCmdMonitorStart, FXRGB(0, 160, 0)},
                            {kCmdMonitorStop, FXRGB(200, 0, 0)},
                            {kCmdHelp, FXRGB(0, 0, 200)},
                            {kCmdContextHelp, FXRGB(230, 200, 0)}};
  for (const Button& b : buttons) {
    // icons_ owns the pictures and the button borrows a pointer. Growth of the vector moves the
    // owners, not the icons, so earlier pointers stay valid.
    icons_.push_back(MakeIcon(getApp(), b.colour));
    FXButton* button = commands_.AddToolButton(toolbar_, b.id, icons_.back().get());
    // The tool tip is the prompt's part after its line break.
    const std::string tip = PromptTip(b.id);
    // "Start zyn monitor\n" has nothing after its break, so that button shows the status text as
    // its tip. The temporary string lives until setTipText returns.
    button->setTipText(tip.empty() ? PromptStatus(b.id).c_str() : tip.c_str());
    button->setHelpText(PromptStatus(b.id).c_str());
  }
}

void CMainFrame::AddViewTemplate(int template_id, std::function<std::unique_ptr<CView>()> make_view,
                                 std::function<void()> load) {
  AddTemplate({template_id, template_id, std::move(make_view)});
  // An empty function is stored instead of none, so ShowView can call the loader without a test;
  // calling an empty std::function throws.
  first_load_[template_id] = load ? std::move(load) : [] {};
}

CChildFrame* CMainFrame::ShowView(int template_id, const std::string& placement) {
  const auto pending = first_load_.find(template_id);
  const bool known = pending != first_load_.end() || loaded_.count(template_id) != 0;
  if (!known) return nullptr;
  CWaitCursor wait;
  CChildFrame* previous = ActiveChild();
  // Read before OpenView, which may change the active child.
  const bool was_maximized = previous != nullptr && previous->isMaximized();
  // Looked up before OpenView, to tell a new child from one that was merely activated.
  CChildFrame* existing = FindView(template_id, document_);
  CChildFrame* child = OpenView(template_id, document_);
  if (child != nullptr && existing == nullptr) {
    child->setTarget(this);
    child->setSelector(ID_CHILD_CLOSE);
  }
  if (pending != first_load_.end()) {
    // The view kind's data is read once per run; its Update command reads again.
    auto load = std::move(pending->second);
    // The entry moves to loaded_ before the loader runs, so a ShowView called from within the
    // loader does not start it again.
    first_load_.erase(pending);
    loaded_.insert(template_id);
    load();
    document_->UpdateAllViews(nullptr);
  }
  if (child != nullptr) {
    // A given placement wins. Without one, a new child takes over the maximized state of the child
    // that was active, and an existing child stays as it is.
    if (!placement.empty()) {
      ApplyChildPlacement(child, placement);
    } else if (existing == nullptr && was_maximized) {
      child->maximize(FALSE);
    }
  }
  return child;
}

long CMainFrame::onChildClose(FXObject* sender, FXSelector, void*) {
  // The Monitor Log window cannot be closed; the others close.
  auto* child = dynamic_cast<CChildFrame*>(sender);
  // FOX keeps a child open when its target handles SEL_CLOSE, so 1 refuses the close and 0 lets it
  // go on.
  return child != nullptr && child->TemplateId() == kViewKinds[0].template_id ? 1 : 0;
}

void CMainFrame::SaveLayout() {
  CProfile profile(getApp());
  // Every placement is blanked first; otherwise a child closed since the last save would keep its
  // old entry.
  for (const ViewKind& kind : kViewKinds) profile.WriteProfileString(kLayoutSection, TemplateTitle(kind.template_id), "");
  std::string order;
  // The client lists its children from the bottom of the window order to the top.
  for (CChildFrame* child : StackingOrder()) {
    const std::string title = child->getTitle().text();
    for (const ViewKind& kind : kViewKinds) {
      const std::string name = TemplateTitle(kind.template_id);
      // Only the start of the title is compared, so a title with an addition after the caption
      // still matches. The caption, not the title, becomes the key.
      if (title.compare(0, name.size(), name) == 0) {
        profile.WriteProfileString(kLayoutSection, name, ChildPlacement(child));
        order += name + ";";
        break;
      }
    }
  }
  profile.WriteProfileString(kLayoutSection, "Order", order);
  profile.SavePlacement(kLayoutSection, "Main", this);
  profile.Flush();
}

void CMainFrame::RestoreLayout() {
  CProfile profile(getApp());
  // Templates must have been added before this point, as ShowView opens nothing for an unknown
  // one.
  profile.RestorePlacement(kLayoutSection, "Main", this);
  std::string order = profile.GetProfileString(kLayoutSection, "Order", "");
  while (!order.empty()) {
    const auto semi = order.find(';');
    const std::string name = order.substr(0, semi);
    // "A;B;" yields A, then B, then ends. A last name without its semicolon is still taken. Names
    // run from bottom to top, so the last one shown ends up in front.
    order = semi == std::string::npos ? std::string() : order.substr(semi + 1);
    const std::string placement = profile.GetProfileString(kLayoutSection, name, "");
    if (placement.empty()) continue;
    for (const ViewKind& kind : kViewKinds) {
      if (TemplateTitle(kind.template_id) == name) {
        ShowView(kind.template_id, placement);
        break;
      }
    }
  }
}

long CMainFrame::onActiveChanged(FXObject*, FXSelector, void* ptr) {
  // An activated child comes to the top of the window order.
  auto* child = static_cast<FXMDIChild*>(ptr);
  // Removing before appending keeps each child in the list once: with A, B, C in the list,
  // activating A gives B, C, A. A null child changes nothing.
  activated_.erase(std::remove(activated_.begin(), activated_.end(), child), activated_.end());
  if (child != nullptr) activated_.push_back(child);
  return 1;
}

std::vector<CChildFrame*> CMainFrame::StackingOrder() const {
  std::vector<CChildFrame*> open = Children();
  std::vector<CChildFrame*> order;
  // Children never activated lie at the bottom, in the order they opened.
  for (CChildFrame* c : open)
    if (std::find(activated_.begin(), activated_.end(), c) == activated_.end()) order.push_back(c);
  // activated_ may still name children that have closed; they are only compared with the open
  // ones, never dereferenced, and so drop out here.
  for (FXMDIChild* a : activated_)
    for (CChildFrame* c : open)
      if (c == a) order.push_back(c);
  return order;
}

FXbool CMainFrame::close(FXbool notify) {
  // Saved first, while the children still exist to be asked for their titles and placements.
  SaveLayout();
  return CMDIFrame::close(notify);
}

}  // namespace zyn::gui::manager
