// The sizing control bar: a bar docked at the left or right side of a frame
// that hosts one child (the navigation pane), with a gripper holding its
// title and a close and a float button, and a sizing edge on the side that
// faces the frame's centre.  Create hosts the bar's dialog and takes the
// bar's sizes from it.  Dragging the bar by its gripper or its client area
// docks it at the side of the frame it is dropped on (the sides its style
// allows) or floats it where it is dropped outside; a double click there
// floats or docks it again.  Dragging the edge shows an inverted tracker
// line and, when the button is released, changes the bar's width by the
// edge's movement, at least kMinExtent and at most the old width plus the
// frame's width; a lost grab (another program took the pointer) leaves it as
// it was.  Floating puts the bar into a small top-level window of its own,
// without gripper and edge; docking brings it back.  User-interface thread
// only.
#ifndef ZYN_GUI_MANAGER_SIZINGBAR_H
#define ZYN_GUI_MANAGER_SIZINGBAR_H
#include <fx.h>
#include <functional>
#include <string>
namespace zyn::gui::manager {
enum class DockSide { kLeft, kRight, kFloating };
inline constexpr int kMinExtent = 32;
inline constexpr int kEdgeWidth = 6;
inline constexpr int kGripperWidth = 20;
inline constexpr int kBorder = 3;
inline constexpr int kDefaultExtent = 200;
// The sides a bar may dock at (Create's style); the style is kept masked.
inline constexpr FXuint kBarAlignLeft = 0x1000;
inline constexpr FXuint kBarAlignRight = 0x4000;
inline constexpr FXuint kBarStyleMask = 0x40FFFF;
// A drag ends further than this from where it began (pixels each way);
// less is a click.
inline constexpr int kDragThreshold = 4;
// Where a bar dropped at (x, y) of a frame of w x h goes: inside the frame
// the nearer allowed side (the other one when only that is allowed),
// outside it, or with no side allowed, floating.
DockSide DropSide(int x, int y, int w, int h, FXuint style);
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
    ID_CLIENT,
    ID_LAST
  };
  // A bar in dock (a horizontal frame beside the frame's client) at side;
  // frame is the window whose width bounds a resize.
  CSizingControlBar(FXComposite* dock, FXWindow* frame, const std::string& title, DockSide side, FXSelector id);
  ~CSizingControlBar() override;
  void create() override;
  // Hosts the window make builds in the client area (the dialog of
  // resource dialog_id), titles the bar and allows the sides of style
  // (kBarAlignLeft, kBarAlignRight).  The floating size becomes the
  // dialog's size and the docked width that width plus the edge and the
  // border.  False when make built nothing.
  bool Create(const std::function<FXWindow*(FXComposite*)>& make, const std::string& title, int dialog_id,
              FXuint style);
  FXWindow* Hosted() const { return hosted_; }
  int HostedDialogId() const { return dialog_id_; }
  FXuint Style() const { return style_; }
  std::string Title() const;
  int FloatingWidth() const { return floating_w_; }
  int FloatingHeight() const { return floating_h_; }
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
  // The dock is being destroyed: the floating shell goes with it (and a
  // floating bar with its shell).
  void DockGone();
  // The floating shell is being destroyed.
  void ShellGone() { shell_ = nullptr; }
  // Float or dock again, as the float button and a double click do.
  void ToggleDocking();
  // Docks at side, or floats with the shell's corner at the root point
  // (x, y), as a drop does.
  void DockAt(DockSide side);
  void FloatAt(FXint x, FXint y);
  bool Dragging() const { return dragging_; }
  long onEdgePress(FXObject*, FXSelector, void*);
  long onEdgeMotion(FXObject*, FXSelector, void*);
  long onEdgeRelease(FXObject*, FXSelector, void*);
  long onEdgeUngrabbed(FXObject*, FXSelector, void*);
  long onClose(FXObject*, FXSelector, void*);
  long onFloat(FXObject*, FXSelector, void*);
  long onShellClose(FXObject*, FXSelector, void*);
  long onDragPress(FXObject*, FXSelector, void*);
  long onDragMotion(FXObject*, FXSelector, void*);
  long onDragRelease(FXObject*, FXSelector, void*);
  long onDragUngrabbed(FXObject*, FXSelector, void*);

 private:
  void DrawTracker();
  void EndTracking(bool accept, FXint root_x);
  void Arrange();
  void Float(bool at_point, FXint x, FXint y);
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
  FXWindow* hosted_ = nullptr;
  class CDockAnchor* anchor_ = nullptr;  // a hidden child of the dock, owned by it
  int dialog_id_ = 0;
  FXuint style_ = kBarAlignLeft | kBarAlignRight;
  int floating_w_ = kDefaultExtent;
  int floating_h_ = kDefaultExtent;
  bool dragging_ = false;
  FXWindow* drag_source_ = nullptr;
  FXint drag_root_x_ = 0;
  FXint drag_root_y_ = 0;
};
}  // namespace zyn::gui::manager
#endif
