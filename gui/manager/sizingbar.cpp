#include "gui/manager/sizingbar.h"

#include <algorithm>

namespace zyn::gui::manager {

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
  FXMAPFUNC(SEL_DOUBLECLICKED, CSizingControlBar::ID_GRIPPER, CSizingControlBar::onGripperDouble),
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
    flags |= FLAG_ENABLED | FLAG_SHOWN;
  }
  void create() override {
    FXFrame::create();
    setDefaultCursor(getApp()->getDefaultCursor(DEF_HSPLIT_CURSOR));
    setDragCursor(getApp()->getDefaultCursor(DEF_HSPLIT_CURSOR));
  }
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

// The gripper's title: double clicks go to the bar.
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
  long onPress(FXObject*, FXSelector, void* ptr) {
    const auto* ev = static_cast<const FXEvent*>(ptr);
    if (ev->click_count == 2 && target != nullptr) return target->tryHandle(this, FXSEL(SEL_DOUBLECLICKED, message), ptr);
    return 1;
  }
};
FXDEFMAP(CGripperLabel) kGripperMap[] = {FXMAPFUNC(SEL_LEFTBUTTONPRESS, 0, CGripperLabel::onPress)};
FXIMPLEMENT(CGripperLabel, FXLabel, kGripperMap, ARRAYNUMBER(kGripperMap))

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
  float_ = new FXButton(gripper_, "\tFloat", nullptr, this, ID_FLOAT,
                        BUTTON_TOOLBAR | FRAME_RAISED | LAYOUT_FIX_WIDTH | LAYOUT_FIX_HEIGHT | LAYOUT_CENTER_Y, 0, 0,
                        12, 12, 0, 0, 0, 0);
  float_->setText("\xE2\x96\xA1");  // a small square, as a caption's maximise button
  close_ = new FXButton(gripper_, "x\tClose", nullptr, this, ID_CLOSE,
                        BUTTON_TOOLBAR | FRAME_RAISED | LAYOUT_FIX_WIDTH | LAYOUT_FIX_HEIGHT | LAYOUT_CENTER_Y, 0, 0,
                        12, 12, 0, 0, 0, 0);
  client_ = new FXVerticalFrame(inner_, LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0, 0, 0, 0, 0, 0, 0);
  edge_ = new CSizingEdge(this, this, ID_EDGE);
  Arrange();
}

CSizingControlBar::~CSizingControlBar() {
  // A floating bar lives in its shell; the shell goes with the bar.
  if (shell_ != nullptr && getParent() == shell_) {
    FXTopWindow* shell = shell_;
    shell_ = nullptr;
    reparent(dock_);
    delete shell;
  } else {
    delete shell_;
  }
}

void CSizingControlBar::create() {
  FXHorizontalFrame::create();
  if (shell_ != nullptr) shell_->create();
}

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
  dc.clipChildren(FALSE);
  dc.setFunction(BLT_NOT_DST);
  dc.fillRectangle(tracker_x_ - 1, getY() - 1, kEdgeWidth + 2, getHeight() + 2);
}

long CSizingControlBar::onEdgePress(FXObject*, FXSelector, void* ptr) {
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
  if (tracker_drawn_) DrawTracker();
  // The tracker moves along the sizing axis only.
  tracker_x_ = getX() + edge_->getX() + (ev->root_x - start_root_x_);
  DrawTracker();
  tracker_drawn_ = true;
  return 1;
}

void CSizingControlBar::EndTracking(bool accept, FXint root_x) {
  if (!tracking_) return;
  tracking_ = false;
  if (tracker_drawn_) DrawTracker();
  tracker_drawn_ = false;
  if (edge_->grabbed()) edge_->ungrab();
  if (!accept) return;
  const int moved = root_x - start_root_x_;
  const int movement = side_ == DockSide::kLeft ? moved : -moved;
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

long CSizingControlBar::onGripperDouble(FXObject*, FXSelector, void*) {
  ToggleDocking();
  return 1;
}

long CSizingControlBar::onShellClose(FXObject*, FXSelector, void*) {
  shell_->hide();
  return 1;
}

void CSizingControlBar::ToggleDocking() {
  if (tracking_) EndTracking(false, 0);
  if (side_ != DockSide::kFloating) {
    if (shell_ == nullptr) {
      auto* owner = dynamic_cast<FXWindow*>(frame_ != nullptr ? frame_->getShell() : nullptr);
      shell_ = new FXToolBarShell(owner != nullptr ? owner : getShell(), FRAME_RAISED | FRAME_THICK, 0, 0,
                                  kDefaultExtent, kDefaultExtent);
      shell_->setTarget(this);
      shell_->setSelector(ID_SHELL);
      if (id()) shell_->create();
    }
    dock_next_ = getNext();
    side_ = DockSide::kFloating;
    Arrange();
    // The floating bar keeps its size, without the fixed width of the dock.
    setLayoutHints(LAYOUT_FILL_X | LAYOUT_FILL_Y);
    reparent(shell_, nullptr);
    if (shell_->id()) {
      shell_->resize(kDefaultExtent, kDefaultExtent);
      shell_->show(PLACEMENT_OWNER);
    }
    if (dock_ != nullptr) dock_->recalc();
    return;
  }
  side_ = docked_side_;
  setLayoutHints(LAYOUT_FIX_WIDTH | LAYOUT_FILL_Y);
  reparent(dock_, side_ == DockSide::kLeft ? dock_->getFirst() : dock_next_);
  Arrange();
  setWidth(extent_);
  show();
  if (shell_ != nullptr) shell_->hide();
  dock_->recalc();
}

}  // namespace zyn::gui::manager
