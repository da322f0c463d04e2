// Message boxes.  A box is an FXMessageBox run modally; its observer runs
// from a chore of the box's own modal loop, so that whoever watches (the
// test driver, a log) sees the box mapped and may end it with the same
// command its buttons send.
#include "gui/common/msgbox.h"

#include <fx.h>

#include <utility>

namespace zyn::gui {
namespace {

BoxObserver& observer() {
  static BoxObserver o;
  return o;
}

// Runs the observer once for the box it was scheduled with.
class BoxWatch : public FXObject {
  FXDECLARE(BoxWatch)
 public:
  enum { ID_SHOWN = 1 };
  BoxWatch() = default;
  explicit BoxWatch(BoxInfo info) : info_(std::move(info)) {}
  long onShown(FXObject*, FXSelector, void*) {
    if (observer()) observer()(info_);
    return 1;
  }

 private:
  BoxInfo info_{};
};

FXDEFMAP(BoxWatch) kBoxWatchMap[] = {FXMAPFUNC(SEL_CHORE, BoxWatch::ID_SHOWN, BoxWatch::onShown)};
FXIMPLEMENT(BoxWatch, FXObject, kBoxWatchMap, ARRAYNUMBER(kBoxWatchMap))

FXuint fox_options(BoxButtons buttons) {
  switch (buttons) {
    case BoxButtons::kOk: return MBOX_OK;
    case BoxButtons::kOkCancel: return MBOX_OK_CANCEL;
    case BoxButtons::kYesNo: return MBOX_YES_NO;
    case BoxButtons::kYesNoCancel: return MBOX_YES_NO_CANCEL;
  }
  return MBOX_OK;
}

// The box's icon, drawn in code (32 x 32): a yellow triangle with "!" for
// the exclamation, a blue disc with "i" for the information, a blue disc
// with "?" shape for the question, a red disc with a bar for the error.
FXIcon* make_icon(FXApp* app, BoxIcon icon) {
  if (icon == BoxIcon::kNone) return nullptr;
  constexpr int kSize = 32;
  const FXColor clear = FXRGB(192, 192, 192);
  FXColor* pixels = nullptr;
  FXMALLOC(&pixels, FXColor, kSize * kSize);
  const FXColor body = icon == BoxIcon::kExclamation ? FXRGB(250, 210, 40)
                       : icon == BoxIcon::kError     ? FXRGB(210, 30, 30)
                                                     : FXRGB(40, 90, 200);
  const FXColor mark = icon == BoxIcon::kExclamation ? FXRGB(0, 0, 0) : FXRGB(255, 255, 255);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      bool inside;
      if (icon == BoxIcon::kExclamation) {
        // Apex at (15.5, 1), base along y = 30.
        const float half = (y - 1) * 0.5f;
        inside = y >= 1 && y <= 30 && x >= 15.5f - half && x <= 15.5f + half;
      } else {
        const int dx = 2 * x - 31, dy = 2 * y - 31;
        inside = dx * dx + dy * dy <= 30 * 30;
      }
      bool on_mark;
      if (icon == BoxIcon::kError)
        on_mark = y >= 14 && y <= 17 && x >= 7 && x <= 24;
      else if (icon == BoxIcon::kExclamation || icon == BoxIcon::kQuestion)
        on_mark = x >= 14 && x <= 17 && ((y >= 10 && y <= 21) || (y >= 24 && y <= 27));
      else
        on_mark = x >= 14 && x <= 17 && ((y >= 6 && y <= 9) || (y >= 12 && y <= 25));
      pixels[y * kSize + x] = !inside ? clear : on_mark ? mark : body;
    }
  }
  return new FXIcon(app, pixels, clear, IMAGE_OWNED | IMAGE_ALPHACOLOR, kSize, kSize);
}

}  // namespace

int MessageBox(const std::string& text, BoxIcon icon, BoxButtons buttons, const std::string& title,
               FXWindow* owner) {
  FXApp* app = FXApp::instance();
  if (app == nullptr) return kAnswerCancel;
  const std::string caption = title.empty() ? std::string(app->getAppName().text()) : title;
  FXIcon* image = make_icon(app, icon);
  FXuint result;
  if (owner == nullptr) {
    FXMessageBox box(app, caption.c_str(), text.c_str(), image, fox_options(buttons) | DECOR_TITLE | DECOR_BORDER);
    BoxWatch watch(BoxInfo{caption, text, icon, buttons, &box});
    app->addChore(&watch, BoxWatch::ID_SHOWN);
    result = box.execute(PLACEMENT_SCREEN);
    app->removeChore(&watch, BoxWatch::ID_SHOWN);
  } else {
    FXMessageBox box(owner, caption.c_str(), text.c_str(), image, fox_options(buttons) | DECOR_TITLE | DECOR_BORDER);
    BoxWatch watch(BoxInfo{caption, text, icon, buttons, &box});
    app->addChore(&watch, BoxWatch::ID_SHOWN);
    result = box.execute(PLACEMENT_OWNER);
    app->removeChore(&watch, BoxWatch::ID_SHOWN);
  }
  delete image;
  return static_cast<int>(result);
}

void SetBoxObserver(BoxObserver o) { observer() = std::move(o); }

void AnswerBox(FXMessageBox* box, int answer) {
  if (box == nullptr) return;
  box->handle(box, FXSEL(SEL_COMMAND, FXMessageBox::ID_CLICKED_YES + (answer - kAnswerYes)), nullptr);
}

}  // namespace zyn::gui
