/*
 * Docks a bar beside a frame's client, resizes it by its edge and moves it in and out of a
 * floating shell. Small helper widgets pass their mouse events to the bar under ids of their own,
 * and its message map sends them to the edge handlers (resize) or the drag handlers (dock or
 * float). Float and DockAt reparent the same bar, so the hosted child goes along, and the shell
 * stays hidden for reuse. Bar, dock and shell can be destroyed in different orders, so the anchor
 * and the shell each point back to the bar and report their end to it.
 */
#include "gui/manager/sizingbar.h"

#include <algorithm>
#include <cstdlib>

namespace zyn::gui::manager {

// A frame of 0 x 0 contains no point, so without a frame a drop floats. With both sides allowed
// and w = 800, x = 399 gives left and x = 400 right.
DockSide DropSide(int x, int y, int w, int h, FXuint style) {
  const bool left = (style & kBarAlignLeft) != 0;
  const bool right = (style & kBarAlignRight) != 0;
  if (x < 0 || y < 0 || x >= w || y >= h || (!left && !right)) return DockSide::kFloating;
  if (left && right) return x < w / 2 ? DockSide::kLeft : DockSide::kRight;
  return left ? DockSide::kLeft : DockSide::kRight;
}

// With an old extent of 200 and a frame of 800, a movement of 900 asks for 1100 and gets 1000, and
// one of -190 asks for 10 and gets 32. The lower bound is applied last, so it wins over the upper
// one.
int SizingExtent(int old_extent, int movement, int frame_extent) {
  const int wanted = old_extent + movement;
  return std::max(kMinExtent, std::min(wanted, old_extent + frame_extent));
}

// clang-format off
FXDEFMAP(CSizingControlBar) kSizingBarMap[] = {
  FXMAPFUNC(SEL_LEFTBUTTONPRESS, CSizingControlBar::ID_EDGE, CSizingControlBar::onEdgePress),
  FXMAPFUNC(SEL_MOTION, CSizingControlBar::ID_EDGE, CSizingControlBar::onEdgeMotion),
  FXMAPFUNC(SEL_LEFTBUTTONRELEASE, CSizingControlBar::ID_EDGE, CSizingControlBar::onEdgeRelease),
  FXMAPFUNC(SEL_UNGRABBED, CSizingControlBar::ID_EDGE, CSizingControlBar::onEdgeUngrabbed),
  FXMAPFUNC(SEL_COMMAND, CSizingControlBar::ID_CLOSE, CSizingControlBar::onClose),
  FXMAPFUNC(SEL_COMMAND, CSizingControlBar::ID_FLOAT, CSizingControlBar::onFloat),
  FXMAPFUNC(SEL_LEFTBUTTONPRESS, CSizingControlBar::ID_GRIPPER, CSizingControlBar::onDragPress),
  FXMAPFUNC(SEL_MOTION, CSizingControlBar::ID_GRIPPER, CSizingControlBar::onDragMotion),
  FXMAPFUNC(SEL_LEFTBUTTONRELEASE, CSizingControlBar::ID_GRIPPER, CSizingControlBar::onDragRelease),
  FXMAPFUNC(SEL_UNGRABBED, CSizingControlBar::ID_GRIPPER, CSizingControlBar::onDragUngrabbed),
  FXMAPFUNC(SEL_LEFTBUTTONPRESS, CSizingControlBar::ID_CLIENT, CSizingControlBar::onDragPress),
  FXMAPFUNC(SEL_MOTION, CSizingControlBar::ID_CLIENT, CSizingControlBar::onDragMotion),
  FXMAPFUNC(SEL_LEFTBUTTONRELEASE, CSizingControlBar::ID_CLIENT, CSizingControlBar::onDragRelease),
  FXMAPFUNC(SEL_UNGRABBED, CSizingControlBar::ID_CLIENT, CSizingControlBar::onDragUngrabbed),
  FXMAPFUNC(SEL_CLOSE, CSizingControlBar::ID_SHELL, CSizingControlBar::onShellClose),
};
// clang-format on
FXIMPLEMENT(CSizingControlBar, FXHorizontalFrame, kSizingBarMap, ARRAYNUMBER(kSizingBarMap))

namespace {

// The edge: a thin raised strip that passes its mouse events to the bar.
class CSizingEdge : public FXFrame {
  FXDECLARE(CSizingEdge)
 protected:
  CSizingEdge() = default;
 public:
  CSizingEdge(FXComposite* p, FXObject* tgt, FXSelector sel)
      : FXFrame(p, FRAME_RAISED | LAYOUT_FIX_WIDTH | LAYOUT_FILL_Y, 0, 0, kEdgeWidth, 0, 0, 0, 0, 0) {
    setTarget(tgt);
    setSelector(sel);
    // FOX gives mouse events to enabled windows only, so the strip needs the flag to be dragged.
    flags |= FLAG_ENABLED | FLAG_SHOWN;
  }
  void create() override {
    FXFrame::create();
    setDefaultCursor(getApp()->getDefaultCursor(DEF_HSPLIT_CURSOR));
    setDragCursor(getApp()->getDefaultCursor(DEF_HSPLIT_CURSOR));
  }
  // Keeps the event type but replaces the id by this widget's own message, since the bar's map is
  // keyed by that pair.
  long onForward(FXObject*, FXSelector sel, void* ptr) {
    return target != nullptr && target->tryHandle(this, FXSEL(FXSELTYPE(sel), message), ptr) ? 1 : 0;
  }
};
FXDEFMAP(CSizingEdge) kEdgeMap[] = {
    FXMAPFUNC(SEL_LEFTBUTTONPRESS, 0, CSizingEdge::onForward),
    FXMAPFUNC(SEL_LEFTBUTTONRELEASE, 0, CSizingEdge::onForward),
    FXMAPFUNC(SEL_MOTION, 0, CSizingEdge::onForward),
    FXMAPFUNC(SEL_UNGRABBED, 0, CSizingEdge::onForward),
};
FXIMPLEMENT(CSizingEdge, FXFrame, kEdgeMap, ARRAYNUMBER(kEdgeMap))

// The gripper's title and the client area: their mouse goes to the bar,
// which drags, docks and floats it.
class CGripperLabel : public FXLabel {
  FXDECLARE(CGripperLabel)
 protected:
  CGripperLabel() = default;
 public:
  CGripperLabel(FXComposite* p, const FXString& text, FXObject* tgt, FXSelector sel)
      : FXLabel(p, text, nullptr, LABEL_NORMAL | LAYOUT_FILL_X | JUSTIFY_LEFT) {
    setTarget(tgt);
    setSelector(sel);
    flags |= FLAG_ENABLED;
  }
  // The label passes itself as the sender, which onDragPress takes as the window to grab.
  long onForward(FXObject*, FXSelector sel, void* ptr) {
    return target != nullptr && target->tryHandle(this, FXSEL(FXSELTYPE(sel), message), ptr) ? 1 : 0;
  }
};
FXDEFMAP(CGripperLabel) kGripperMap[] = {
    FXMAPFUNC(SEL_LEFTBUTTONPRESS, 0, CGripperLabel::onForward),
    FXMAPFUNC(SEL_LEFTBUTTONRELEASE, 0, CGripperLabel::onForward),
    FXMAPFUNC(SEL_MOTION, 0, CGripperLabel::onForward),
    FXMAPFUNC(SEL_UNGRABBED, 0, CGripperLabel::onForward),
};
FXIMPLEMENT(CGripperLabel, FXLabel, kGripperMap, ARRAYNUMBER(kGripperMap))

class CBarClient : public FXVerticalFrame {
  FXDECLARE(CBarClient)
 protected:
  CBarClient() = default;
 public:
  CBarClient(FXComposite* p, FXObject* tgt, FXSelector sel)
      : FXVerticalFrame(p, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0, 0) {
    setTarget(tgt);
    setSelector(sel);
    flags |= FLAG_ENABLED;
  }
  long onForward(FXObject*, FXSelector sel, void* ptr) {
    return target != nullptr && target->tryHandle(this, FXSEL(FXSELTYPE(sel), message), ptr) ? 1 : 0;
  }
};
FXDEFMAP(CBarClient) kClientMap[] = {
    FXMAPFUNC(SEL_LEFTBUTTONPRESS, 0, CBarClient::onForward),
    FXMAPFUNC(SEL_LEFTBUTTONRELEASE, 0, CBarClient::onForward),
    FXMAPFUNC(SEL_MOTION, 0, CBarClient::onForward),
    FXMAPFUNC(SEL_UNGRABBED, 0, CBarClient::onForward),
};
FXIMPLEMENT(CBarClient, FXVerticalFrame, kClientMap, ARRAYNUMBER(kClientMap))

}  // namespace

// A hidden child of the dock that tells the bar when the dock goes, so that
// a floating bar, which lives in a shell of the root window, is not left
// behind pointing at it.
class CDockAnchor : public FXFrame {
  FXDECLARE(CDockAnchor)
 protected:
  CDockAnchor() = default;
 public:
  CDockAnchor(FXComposite* dock, CSizingControlBar* bar) : FXFrame(dock, 0, 0, 0, 0, 0, 0, 0, 0, 0), bar_(bar) {
    hide();
  }
  // Runs when the dock deletes its children. A bar that was deleted earlier has cleared bar_ by
  // then.
  ~CDockAnchor() override {
    if (bar_ != nullptr) bar_->DockGone();
  }
  CSizingControlBar* bar_ = nullptr;
};
FXIMPLEMENT(CDockAnchor, FXFrame, nullptr, 0)

// The floating bar's shell: tells the bar when it goes, whoever deletes it.
class CFloatShell : public FXToolBarShell {
  FXDECLARE(CFloatShell)
 protected:
  CFloatShell() = default;
 public:
  CFloatShell(FXWindow* owner, CSizingControlBar* bar, FXint w, FXint h)
      : FXToolBarShell(owner, FRAME_RAISED | FRAME_THICK, 0, 0, w, h), bar_(bar) {}
  // Runs before the base class deletes the shell's children, so a floating bar in it has already
  // dropped shell_ when its own destructor starts.
  ~CFloatShell() override {
    if (bar_ != nullptr) bar_->ShellGone();
  }
  CSizingControlBar* bar_ = nullptr;
};
FXIMPLEMENT(CFloatShell, FXToolBarShell, nullptr, 0)

namespace {
// Clearing bar_ first keeps the shell's destructor from calling back a bar that has let go of it.
// A null shell is accepted and does nothing.
void DeleteShell(FXTopWindow* shell) {
  if (auto* own = dynamic_cast<CFloatShell*>(shell)) own->bar_ = nullptr;
  delete shell;
}
}  // namespace

CSizingControlBar::CSizingControlBar(FXComposite* dock, FXWindow* frame, const std::string& title, DockSide side,
                                     FXSelector id)
    : FXHorizontalFrame(dock, LAYOUT_FIX_WIDTH | LAYOUT_FILL_Y, 0, 0, kDefaultExtent, 0, 0, 0, 0, 0, 0, 0),
      frame_(frame),
      dock_(dock),
      side_(side),
      docked_side_(side) {
  setSelector(id);
  inner_ = new FXVerticalFrame(this, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, kBorder, kBorder, kBorder, kBorder);
  gripper_ = new FXHorizontalFrame(inner_, LAYOUT_FILL_X | LAYOUT_FIX_HEIGHT | FRAME_RAISED, 0, 0, 0, kGripperWidth, 2,
                                   2, 0, 0, 1, 0);
  title_ = new CGripperLabel(gripper_, title.c_str(), this, ID_GRIPPER);
  // The part before the tab is the label, empty here, and the part after it the tip; setText below
  // replaces the label alone.
  float_ = new FXButton(gripper_, "\tFloat", nullptr, this, ID_FLOAT,
                        BUTTON_TOOLBAR | FRAME_RAISED | LAYOUT_FIX_WIDTH | LAYOUT_FIX_HEIGHT | LAYOUT_CENTER_Y, 0, 0,
                        12, 12, 0, 0, 0, 0);
  float_->setText("\xE2\x96\xA1");  // a small square, as a caption's maximise button
  close_ = new FXButton(gripper_, "x\tClose", nullptr, this, ID_CLOSE,
                        BUTTON_TOOLBAR | FRAME_RAISED | LAYOUT_FIX_WIDTH | LAYOUT_FIX_HEIGHT | LAYOUT_CENTER_Y, 0, 0,
                        12, 12, 0, 0, 0, 0);
  client_ = new CBarClient(inner_, this, ID_CLIENT);
  edge_ = new CSizingEdge(this, this, ID_EDGE);
  anchor_ = new CDockAnchor(dock, this);
  // Needs inner_ and edge_ to exist, since it orders one against the other.
  Arrange();
}

// The members are cleared before the shell is deleted: with the bar floating, that deletion runs
// the bar's own destructor, which must find neither anchor, dock nor shell to work on. The object
// may be gone when DeleteShell returns, so nothing can follow it.
void CSizingControlBar::DockGone() {
  anchor_ = nullptr;
  dock_ = nullptr;
  FXTopWindow* shell = shell_;
  shell_ = nullptr;
  DeleteShell(shell);  // with a floating bar in it
}

CSizingControlBar::~CSizingControlBar() {
  if (anchor_ != nullptr) anchor_->bar_ = nullptr;
  // A floating bar lives in its shell; the shell goes with the bar.
  if (shell_ != nullptr && getParent() == shell_ && dock_ != nullptr) {
    FXTopWindow* shell = shell_;
    shell_ = nullptr;
    // The bar leaves the shell first; as its child it would be deleted a second time by the
    // shell's destructor.
    reparent(dock_);
    DeleteShell(shell);
  } else {
    // Reached by a docked bar, with or without a hidden shell from earlier floating. A shell that
    // is still the bar's parent is left alone, as deleting it would delete the bar again.
    FXTopWindow* shell = shell_;
    shell_ = nullptr;
    if (shell != nullptr && getParent() != shell) DeleteShell(shell);
  }
}

void CSizingControlBar::create() {
  FXHorizontalFrame::create();
  if (shell_ != nullptr) shell_->create();
}

bool CSizingControlBar::Create(const std::function<FXWindow*(FXComposite*)>& make, const std::string& title,
                               int dialog_id, FXuint style) {
  // The new child is built before the old one is deleted, so a null result leaves the bar with the
  // child, title and sizes it had.
  FXWindow* hosted = make ? make(client_) : nullptr;
  if (hosted == nullptr) return false;
  delete hosted_;
  hosted_ = hosted;
  dialog_id_ = dialog_id;
  style_ = style & kBarStyleMask;
  title_->setText(title.c_str());
  // A client that is already realised needs its new child created here; otherwise the child is
  // created along with the bar.
  if (client_->id()) hosted_->create();
  // The dialog's size as a packer sees it: a fixed size, else its default.
  const FXuint hints = hosted_->getLayoutHints();
  // A dialog 250 wide gives a floating width of 250 and a docked extent of 250 + 6 + 3 = 259. The
  // fixed size is read before the hints are replaced below, where it is dropped so that the child
  // follows the bar's size.
  floating_w_ = std::max(kMinExtent, (hints & LAYOUT_FIX_WIDTH) != 0 ? hosted_->getWidth() : hosted_->getDefaultWidth());
  floating_h_ =
      std::max(kMinExtent, (hints & LAYOUT_FIX_HEIGHT) != 0 ? hosted_->getHeight() : hosted_->getDefaultHeight());
  hosted_->setLayoutHints((hints & ~(LAYOUT_FIX_WIDTH | LAYOUT_FIX_HEIGHT)) | LAYOUT_FILL_X | LAYOUT_FILL_Y);
  SetExtent(floating_w_ + kEdgeWidth + kBorder);
  return true;
}

std::string CSizingControlBar::Title() const { return title_->getText().text(); }

// A horizontal frame packs its children in order, so the edge's place in the list sets its side:
// last for a left bar, before inner_ for a right one.
void CSizingControlBar::Arrange() {
  // The edge faces the frame's centre: right of a left bar, left of a right one.
  if (side_ == DockSide::kFloating) {
    edge_->hide();
    gripper_->hide();
    return;
  }
  edge_->show();
  gripper_->show();
  if (side_ == DockSide::kLeft) {
    edge_->reparent(this, nullptr);
  } else {
    edge_->reparent(this, inner_);
  }
}

// extent_ is the docked width, kept apart from the window's width, which follows the shell while
// the bar floats. The recalc lets the dock's other children take up the difference.
void CSizingControlBar::SetExtent(int extent) {
  extent_ = std::max(kMinExtent, extent);
  setWidth(extent_);
  if (dock_ != nullptr) dock_->recalc();
}

void CSizingControlBar::DrawTracker() {
  // Inverts a line of the edge's width on the dock, so drawing it twice
  // erases it.
  if (!dock_->id()) return;
  FXDCWindow dc(dock_);
  // Without this the dock's child windows, which lie over the line's path, would clip it away.
  dc.clipChildren(FALSE);
  dc.setFunction(BLT_NOT_DST);
  // Drawing and erasing must use the same tracker_x_. At 194 the strip starts at 193 and is 8
  // pixels wide, one more on each side than the edge.
  dc.fillRectangle(tracker_x_ - 1, getY() - 1, kEdgeWidth + 2, getHeight() + 2);
}

long CSizingControlBar::onEdgePress(FXObject*, FXSelector, void* ptr) {
  // A second press during a resize would lose the starting point, so it is swallowed.
  if (tracking_ || side_ == DockSide::kFloating) return 1;
  const auto* ev = static_cast<const FXEvent*>(ptr);
  tracking_ = true;
  start_root_x_ = ev->root_x;
  edge_->grab();
  tracker_x_ = getX() + edge_->getX();
  DrawTracker();
  tracker_drawn_ = true;
  return 1;
}

long CSizingControlBar::onEdgeMotion(FXObject*, FXSelector, void* ptr) {
  if (!tracking_) return 0;
  const auto* ev = static_cast<const FXEvent*>(ptr);
  // Erases at the old tracker_x_, so it has to come before the new one is computed.
  if (tracker_drawn_) DrawTracker();
  // The tracker moves along the sizing axis only.
  tracker_x_ = getX() + edge_->getX() + (ev->root_x - start_root_x_);
  DrawTracker();
  tracker_drawn_ = true;
  return 1;
}

// The common end of a resize, for a release, a lost grab, and a dock or float in the middle of it;
// only the release accepts. The guard makes a further call do nothing, such as one from an ungrab
// message after the release.
void CSizingControlBar::EndTracking(bool accept, FXint root_x) {
  if (!tracking_) return;
  tracking_ = false;
  if (tracker_drawn_) DrawTracker();
  tracker_drawn_ = false;
  if (edge_->grabbed()) edge_->ungrab();
  if (!accept) return;
  const int moved = root_x - start_root_x_;
  // A right bar has its edge on the left, so moving left widens it. From root x 300 to 350 with a
  // frame of 800, a left bar of 200 becomes 250 and a right one 150.
  const int movement = side_ == DockSide::kLeft ? moved : -moved;
  // Without a frame the upper bound is the old extent, and the bar can only shrink.
  const int frame_extent = frame_ != nullptr ? frame_->getWidth() : 0;
  SetExtent(SizingExtent(extent_, movement, frame_extent));
}

long CSizingControlBar::onEdgeRelease(FXObject*, FXSelector, void* ptr) {
  const auto* ev = static_cast<const FXEvent*>(ptr);
  EndTracking(true, ev->root_x);
  return 1;
}

long CSizingControlBar::onEdgeUngrabbed(FXObject*, FXSelector, void*) {
  // Another window took the pointer: the resize ends without a change.
  EndTracking(false, 0);
  return 1;
}

// Closing only hides: the hosted child and side_ stay as they are.
long CSizingControlBar::onClose(FXObject*, FXSelector, void*) {
  if (shell_ != nullptr && side_ == DockSide::kFloating) {
    shell_->hide();
  } else {
    hide();
    if (dock_ != nullptr) dock_->recalc();
  }
  return 1;
}

long CSizingControlBar::onFloat(FXObject*, FXSelector, void*) {
  ToggleDocking();
  return 1;
}

long CSizingControlBar::onDragPress(FXObject* sender, FXSelector, void* ptr) {
  const auto* ev = static_cast<const FXEvent*>(ptr);
  if (tracking_) return 1;
  // The second press of a double click acts at once and starts no drag, so the release that
  // follows finds dragging_ false and is ignored.
  if (ev->click_count >= 2) {
    dragging_ = false;
    ToggleDocking();
    return 1;
  }
  dragging_ = true;
  drag_root_x_ = ev->root_x;
  drag_root_y_ = ev->root_y;
  drag_source_ = dynamic_cast<FXWindow*>(sender);
  if (drag_source_ != nullptr && drag_source_->id()) drag_source_->grab();
  return 1;
}

// Nothing is drawn or moved during a drag; the release decides from the start and end points.
long CSizingControlBar::onDragMotion(FXObject*, FXSelector, void*) { return dragging_ ? 1 : 0; }

long CSizingControlBar::onDragRelease(FXObject*, FXSelector, void* ptr) {
  if (!dragging_) return 0;
  const auto* ev = static_cast<const FXEvent*>(ptr);
  dragging_ = false;
  if (drag_source_ != nullptr && drag_source_->grabbed()) drag_source_->ungrab();
  drag_source_ = nullptr;
  // Both directions must stay within the threshold: a move of (3, 4) is a click, one of (0, 5) a
  // drag.
  if (std::abs(ev->root_x - drag_root_x_) <= kDragThreshold && std::abs(ev->root_y - drag_root_y_) <= kDragThreshold) {
    return 1;  // a click
  }
  FXint x = ev->root_x;
  FXint y = ev->root_y;
  FXint w = 0;
  FXint h = 0;
  if (frame_ != nullptr) {
    // With the frame's corner at root (100, 100), a drop at (350, 300) becomes (250, 200); in a
    // frame of 800 x 600 that docks left if both sides are allowed.
    if (frame_->id()) frame_->getRoot()->translateCoordinatesTo(x, y, frame_, ev->root_x, ev->root_y);
    w = frame_->getWidth();
    h = frame_->getHeight();
  }
  const DockSide side = DropSide(x, y, w, h, style_);
  if (side == DockSide::kFloating) {
    // The shell is placed in root coordinates, so it takes the event's point and not the
    // translated one.
    FloatAt(ev->root_x, ev->root_y);
  } else {
    DockAt(side);
  }
  return 1;
}

long CSizingControlBar::onDragUngrabbed(FXObject*, FXSelector, void*) {
  // Another window took the pointer: the bar stays where it is.
  dragging_ = false;
  drag_source_ = nullptr;
  return 1;
}

// Returning 1 tells FOX that the close is handled; otherwise it would go on to delete the shell,
// and the floating bar with it.
long CSizingControlBar::onShellClose(FXObject*, FXSelector, void*) {
  shell_->hide();
  return 1;
}

// Floating leaves docked_side_ alone, so a bar floated from the right docks there again.
void CSizingControlBar::ToggleDocking() {
  if (side_ != DockSide::kFloating) {
    Float(false, 0, 0);
  } else {
    DockAt(docked_side_);
  }
}

void CSizingControlBar::FloatAt(FXint x, FXint y) { Float(true, x, y); }

void CSizingControlBar::Float(bool at_point, FXint x, FXint y) {
  // The tracker is erased while the bar is still in its place in the dock, because the line's y
  // and height come from the bar.
  if (tracking_) EndTracking(false, 0);
  if (side_ == DockSide::kFloating) {
    if (at_point && shell_ != nullptr) shell_->move(x, y);
    return;
  }
  // The shell is made at the first float and then kept, as DockAt only hides it.
  if (shell_ == nullptr) {
    auto* owner = dynamic_cast<FXWindow*>(frame_ != nullptr ? frame_->getShell() : nullptr);
    shell_ = new CFloatShell(owner != nullptr ? owner : getShell(), this, floating_w_, floating_h_);
    // With the bar as target, the shell's close request arrives under ID_SHELL at onShellClose.
    shell_->setTarget(this);
    shell_->setSelector(ID_SHELL);
    if (id()) shell_->create();
  }
  // Read before the reparent, after which the bar's siblings are those in the shell.
  dock_next_ = getNext();
  side_ = DockSide::kFloating;
  Arrange();
  // The floating bar keeps its size, without the fixed width of the dock.
  setLayoutHints(LAYOUT_FILL_X | LAYOUT_FILL_Y);
  reparent(shell_, nullptr);
  if (shell_->id()) {
    if (at_point) {
      shell_->position(x, y, floating_w_, floating_h_);
      shell_->show();
    } else {
      shell_->resize(floating_w_, floating_h_);
      shell_->show(PLACEMENT_OWNER);
    }
  }
  if (dock_ != nullptr) dock_->recalc();
}

void CSizingControlBar::DockAt(DockSide side) {
  if (side == DockSide::kFloating) return;
  if (tracking_) EndTracking(false, 0);
  // Measured while the shell still holds the bar. A shell hidden by its close button is passed
  // over, and the earlier floating size stays.
  if (side_ == DockSide::kFloating && shell_ != nullptr && shell_->shown()) {
    // The size the floating bar last had is the one it floats with again.
    floating_w_ = std::max(kMinExtent, shell_->getWidth());
    floating_h_ = std::max(kMinExtent, shell_->getHeight());
  }
  // Kept because side_ is overwritten next and the right-hand branch still has to know.
  const bool was_floating = side_ == DockSide::kFloating;
  side_ = side;
  docked_side_ = side;
  setLayoutHints(LAYOUT_FIX_WIDTH | LAYOUT_FILL_Y);
  if (side == DockSide::kLeft) {
    // The left place is the first in the dock. A bar that is already first is put before its next
    // sibling, since it cannot go before itself.
    reparent(dock_, dock_->getFirst() == this ? getNext() : dock_->getFirst());
  } else {
    // Back where it floated from when that was the right, else the end.
    FXWindow* before = was_floating && dock_next_ != nullptr && dock_next_->getParent() == dock_ ? dock_next_ : nullptr;
    reparent(dock_, before);
  }
  Arrange();
  // The bar had the shell's width while floating; extent_, say 259, brings the docked width back.
  setWidth(extent_);
  // A docked bar may have been hidden by its close button.
  show();
  if (shell_ != nullptr) shell_->hide();
  dock_->recalc();
}

}  // namespace zyn::gui::manager
