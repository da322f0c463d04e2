// The splash window shown while the manager starts and the picture box the
// About box opens on a right double click: each paints its own PNG of
// data/gui/ scaled over its whole client area; the splash adds a one-line
// notice.  User-interface thread only.
#ifndef ZYN_GUI_MANAGER_PICTURES_H
#define ZYN_GUI_MANAGER_PICTURES_H
#include <fx.h>
#include <memory>
#include <string>
namespace zyn::gui::manager {
// The folder of the pictures: the installation's share/zyn/gui, else the
// source tree's data/gui.
std::string PictureDir();
// The PNG at path, null when it cannot be read (the window stays empty).
std::unique_ptr<FXImage> LoadPicture(FXApp* app, const std::string& path);
// Paints image stretched over the window's area (nothing without one).
class CPictureCanvas : public FXFrame {
  FXDECLARE(CPictureCanvas)
 protected:
  CPictureCanvas() = default;
 public:
  CPictureCanvas(FXComposite* p, FXImage* image, FXuint opts, FXint w, FXint h);
  // A notice painted at x 13 with its base line 13 pixels above the bottom.
  void SetNotice(const std::string& text, FXFont* font);
  long onPaint(FXObject*, FXSelector, void*);
 private:
  FXImage* image_ = nullptr;
  std::string notice_;
  FXFont* font_ = nullptr;
};
// The splash window: no caption, 400 x 190, centred on the screen, shown
// without a modal loop.
class CSplashDlg : public FXTopWindow {
  FXDECLARE(CSplashDlg)
 protected:
  CSplashDlg() = default;
 public:
  explicit CSplashDlg(FXApp* app);
  ~CSplashDlg() override;
  void create() override;
  // Paints at once.
  void Repaint();
  CPictureCanvas* Canvas() const { return canvas_; }
 private:
  std::unique_ptr<FXImage> image_;
  std::unique_ptr<FXFont> font_;
  CPictureCanvas* canvas_ = nullptr;
};
// The picture box: no caption, the picture over 498 x 362 and an OK button
// (id 1) at the bottom centre; run modally with execute().
class CPictureDlg : public FXDialogBox {
  FXDECLARE(CPictureDlg)
 protected:
  CPictureDlg() = default;
 public:
  explicit CPictureDlg(FXWindow* owner);
  ~CPictureDlg() override;
  void create() override;
  CPictureCanvas* Canvas() const { return canvas_; }
 private:
  std::unique_ptr<FXImage> image_;
  CPictureCanvas* canvas_ = nullptr;
};
}  // namespace zyn::gui::manager
#endif
