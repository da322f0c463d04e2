// The sizing control bar: a bar docked at the left or right side of a frame
// that hosts one child (the navigation pane), with a gripper holding its
// title and a close and a float button, and a sizing edge on the side that
// faces the frame's centre.  Dragging the edge shows an inverted tracker
// line and, when the button is released, changes the bar's width by the
// edge's movement, at least kMinExtent and at most the old width plus the
// frame's width; a lost grab (another program took the pointer) leaves it as
// it was.  Floating puts the bar into a small top-level window of its own,
// without gripper and edge; docking brings it back.  User-interface thread
// only.
#ifndef ZYN_GUI_MANAGER_SIZINGBAR_H
#define ZYN_GUI_MANAGER_SIZINGBAR_H
#include <fx.h>
#include <string>
namespace zyn::gui::manager {
enum class DockSide { kLeft, kRight, kFloating };
inline constexpr int kMinExtent = 32;
inline constexpr int kEdgeWidth = 6;
inline constexpr int kGripperWidth = 20;
inline constexpr int kBorder = 3;
inline constexpr int kDefaultExtent = 200;
// The docked extent after the edge moved by movement pixels (already signed
// for the side: + widens), bounded by kMinExtent and old + frame_extent.
int SizingExtent(int old_extent, int movement, int frame_extent);
class CSizingControlBar : public FXHorizontalFrame {
  FXDECLARE(CSizingControlBar)
 protected:
  CSizingControlBar() = default;
 public:
  enum {
    ID_EDGE = FXHorizontalFrame::ID_LAST,
    ID_CLOSE,
    ID_FLOAT,
    ID_GRIPPER,
    ID_SHELL,
    ID_LAST
  };
  // A bar in dock (a horizontal frame beside the frame's client) at side;
  // frame is the window whose width bounds a resize.
  CSizingControlBar(FXComposite* dock, FXWindow* frame, const std::string& title, DockSide side, FXSelector id);
  ~CSizingControlBar() override;
  void create() override;
  // Where the hosted child goes.
  FXComposite* Client() const { return client_; }
  DockSide Side() const { return side_; }
  bool IsFloating() const { return side_ == DockSide::kFloating; }
  int Extent() const { return extent_; }
  void SetExtent(int extent);
  bool Tracking() const { return tracking_; }
  FXWindow* Edge() const { return edge_; }
  FXButton* CloseButton() const { return close_; }
  FXButton* FloatButton() const { return float_; }
  FXWindow* Gripper() const { return gripper_; }
  FXTopWindow* FloatingShell() const { return shell_; }
  // Float or dock again, as the float button and a double click do.
  void ToggleDocking();
  long onEdgePress(FXObject*, FXSelector, void*);
  long onEdgeMotion(FXObject*, FXSelector, void*);
  long onEdgeRelease(FXObject*, FXSelector, void*);
  long onEdgeUngrabbed(FXObject*, FXSelector, void*);
  long onClose(FXObject*, FXSelector, void*);
  long onFloat(FXObject*, FXSelector, void*);
  long onGripperDouble(FXObject*, FXSelector, void*);
  long onShellClose(FXObject*, FXSelector, void*);

 private:
  void DrawTracker();
  void EndTracking(bool accept, FXint root_x);
  void Arrange();
  FXWindow* frame_ = nullptr;
  FXComposite* dock_ = nullptr;
  FXWindow* dock_next_ = nullptr;
  FXVerticalFrame* inner_ = nullptr;
  FXHorizontalFrame* gripper_ = nullptr;
  FXLabel* title_ = nullptr;
  FXButton* close_ = nullptr;
  FXButton* float_ = nullptr;
  FXVerticalFrame* client_ = nullptr;
  FXFrame* edge_ = nullptr;
  FXTopWindow* shell_ = nullptr;
  DockSide side_ = DockSide::kLeft;
  DockSide docked_side_ = DockSide::kLeft;
  int extent_ = kDefaultExtent;
  bool tracking_ = false;
  FXint start_root_x_ = 0;
  FXint tracker_x_ = 0;  // in the dock's coordinates, -1 when not drawn
  bool tracker_drawn_ = false;
};
}  // namespace zyn::gui::manager
#endif
