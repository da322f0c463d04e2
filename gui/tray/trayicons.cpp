#include "gui/tray/trayicons.h"

#include "gui/tray/traystrings.h"

namespace zyn::gui::tray {
namespace {

constexpr FXColor kTransparent = FXRGB(255, 0, 255);
constexpr FXColor kWhite = FXRGB(255, 255, 255);
constexpr FXColor kRim = FXRGB(40, 40, 40);

int StepOf(int id) {
  switch (id) {
    case kIconStep0: return 0;
    case kIconStep1: return 1;
    case kIconStep2: return 2;
    case kIconStep3: return 3;
    default: return -1;
  }
}

// Whether (x, y) lies within the disc of radius r around the icon's middle.
bool InDisc(int x, int y, int r) {
  const int c2 = kIconSize - 1;  // twice the middle
  const int dx = 2 * x - c2;
  const int dy = 2 * y - c2;
  return dx * dx + dy * dy <= 4 * r * r;
}

// The white sign of an icon at (x, y).
bool InSign(int id, int x, int y) {
  switch (id) {
    case kIconRunning: {  // a triangle pointing right
      if (x < 8 || x > 15) return false;
      const int half = (15 - x) * 4 / 7;
      const int dy = 2 * y - (kIconSize - 1);
      return dy <= 2 * half + 1 && -dy <= 2 * half + 1;
    }
    case kIconStopped:  // a bar
      return x >= 6 && x <= 15 && y >= 9 && y <= 12;
    case kIconChanging:  // three dots
      return y >= 10 && y <= 11 && (x == 6 || x == 7 || x == 10 || x == 11 || x == 14 || x == 15);
    default: {
      const int step = StepOf(id);
      if (step < 0) return false;
      const int tip = ArrowTipX(id);
      const int shaft_start = tip - 8;
      if (y >= 10 && y <= 11 && x >= shaft_start && x <= tip - 3) return true;  // the shaft
      const int head = tip - x;                                              // the head
      return head >= 0 && head <= 3 && y >= 10 - (3 - head) && y <= 11 + (3 - head);
    }
  }
}

}  // namespace

FXColor IconDiscColor(int id) {
  switch (id) {
    case kIconRunning: return FXRGB(30, 160, 60);
    case kIconStopped: return FXRGB(200, 30, 30);
    case kIconChanging: return FXRGB(230, 160, 20);
    default: return StepOf(id) >= 0 ? FXRGB(30, 90, 200) : 0;
  }
}

int ArrowTipX(int id) {
  const int step = StepOf(id);
  return step < 0 ? 0 : 14 + step;
}

std::unique_ptr<FXIcon> MakeTrayIcon(FXApp* app, int id) {
  const FXColor disc = IconDiscColor(id);
  if (disc == 0) return nullptr;
  auto icon = std::make_unique<FXIcon>(app, nullptr, kTransparent, IMAGE_OWNED | IMAGE_KEEP | IMAGE_ALPHACOLOR, kIconSize, kIconSize);
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      FXColor c = kTransparent;
      if (InDisc(x, y, 10)) c = InDisc(x, y, 9) ? (InSign(id, x, y) ? kWhite : disc) : kRim;
      icon->setPixel(x, y, c);
    }
  }
  icon->setTransparentColor(kTransparent);
  return icon;
}

}  // namespace zyn::gui::tray
