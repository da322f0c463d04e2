/*
 * Loads PNG pictures from the program's picture folder and paints them stretched over a canvas
 * widget shared by two windows, a splash window and a modal box. Each window owns its image and
 * lends the canvas a plain pointer; a picture that fails to load is a null pointer, which onPaint
 * skips. What a window owns is created in its own create(), before the first paint can use it.
 */
#include "gui/manager/pictures.h"

#include <FXPNGImage.h>

#include <filesystem>

#include "gui/common/ids.h"
#include "gui/common/spawn.h"
#include "gui/common/strings.h"
#include "gui/manager/mgrstrings.h"

namespace zyn::gui::manager {

std::string PictureDir() {
  std::error_code ec;
  const std::filesystem::path installed =
      std::filesystem::path(ProgramBeside("")).parent_path().parent_path() / "share" / "zyn" / "gui";
  if (std::filesystem::is_directory(installed, ec)) return installed.string();
#ifdef ZYN_SOURCE_GUI_DATA_DIR
  return ZYN_SOURCE_GUI_DATA_DIR;
#else
  return installed.string();
#endif
}

std::unique_ptr<FXImage> LoadPicture(FXApp* app, const std::string& path) {
  FXFileStream stream;
  if (!stream.open(path.c_str(), FXStreamLoad)) return nullptr;
  // IMAGE_KEEP holds the pixels on the client side after create(); onPaint needs them there to
  // scale the picture.
  auto image = std::make_unique<FXPNGImage>(app, nullptr, IMAGE_KEEP | IMAGE_SHMI | IMAGE_SHMP);
  if (!image->loadPixels(stream)) return nullptr;
  return image;
}

FXDEFMAP(CPictureCanvas) kCanvasMap[] = {FXMAPFUNC(SEL_PAINT, 0, CPictureCanvas::onPaint)};
FXIMPLEMENT(CPictureCanvas, FXFrame, kCanvasMap, ARRAYNUMBER(kCanvasMap))

CPictureCanvas::CPictureCanvas(FXComposite* p, FXImage* image, FXuint opts, FXint w, FXint h)
    : FXFrame(p, opts | FRAME_NONE, 0, 0, w, h, 0, 0, 0, 0), image_(image) {}

// The text is copied but the font is only pointed to, so the font must live as long as the canvas
// may paint.
void CPictureCanvas::SetNotice(const std::string& text, FXFont* font) {
  notice_ = text;
  font_ = font;
  update();
}

long CPictureCanvas::onPaint(FXObject*, FXSelector, void* ptr) {
  FXDCWindow dc(this, static_cast<FXEvent*>(ptr));
  dc.setForeground(getBackColor());
  dc.fillRectangle(0, 0, width, height);
  if (image_ != nullptr && width > 0 && height > 0) {
    // Scaling changes the kept image itself, so it runs only when the size differs; render() then
    // sends the new pixels to the server-side image that drawImage uses.
    if (image_->getWidth() != width || image_->getHeight() != height) {
      image_->scale(width, height, 0);  // stretched to the client area
      image_->render();
    }
    dc.drawImage(image_, 0, 0);
  }
  if (!notice_.empty() && font_ != nullptr) {
    dc.setFont(font_);
    dc.setForeground(FXRGB(64, 64, 64));
    dc.drawText(13, height - 13, notice_.c_str(), static_cast<FXuint>(notice_.size()));
  }
  return 1;
}

FXIMPLEMENT(CSplashDlg, FXTopWindow, nullptr, 0)

CSplashDlg::CSplashDlg(FXApp* app)
    : FXTopWindow(app, "", nullptr, nullptr, DECOR_NONE, 0, 0, 400, 190, 0, 0, 0, 0, 0, 0) {
  image_ = LoadPicture(app, PictureDir() + "/splash.png");
  font_ = std::make_unique<FXFont>(app, "helvetica", 16, FXFont::Bold);
  canvas_ = new CPictureCanvas(this, image_.get(), LAYOUT_FILL_X | LAYOUT_FILL_Y, 400, 190);
  canvas_->SetNotice(Str(kStrSplashNotice), font_.get());
}

CSplashDlg::~CSplashDlg() = default;

void CSplashDlg::create() {
  FXTopWindow::create();
  font_->create();
  if (image_) image_->create();
}

void CSplashDlg::Repaint() {
  if (!id()) return;
  // repaint() paints only what is already marked, so update() marks the whole canvas first;
  // flush() then sends the drawing out.
  canvas_->update();
  canvas_->repaint();
  getApp()->flush();
}

FXIMPLEMENT(CPictureDlg, FXDialogBox, nullptr, 0)

CPictureDlg::CPictureDlg(FXWindow* owner)
    : FXDialogBox(owner, "", DECOR_BORDER, 0, 0, 498, 362, 0, 0, 0, 0, 0, 0) {
  image_ = LoadPicture(getApp(), PictureDir() + "/picture.png");
  // The button row is made before the canvas, because the packer places children in order and the
  // canvas fills what is left.
  auto* buttons = new FXHorizontalFrame(this, LAYOUT_SIDE_BOTTOM | LAYOUT_FILL_X | PACK_UNIFORM_WIDTH);
  new FXButton(buttons, Str(kStrOk).c_str(), nullptr, this, FXDialogBox::ID_ACCEPT,
               BUTTON_DEFAULT | BUTTON_INITIAL | FRAME_RAISED | FRAME_THICK | LAYOUT_CENTER_X, 0, 0, 0, 0, 20, 20);
  canvas_ = new CPictureCanvas(this, image_.get(), LAYOUT_FILL_X | LAYOUT_FILL_Y, 0, 0);
}

CPictureDlg::~CPictureDlg() = default;

void CPictureDlg::create() {
  FXDialogBox::create();
  if (image_) image_->create();
}

}  // namespace zyn::gui::manager
