/*
 * Paints the icons pixel by pixel from simple geometry instead of loading pictures. MakeIcon gets
 * a fill colour and a shape number from look_of, then asks inside for each pixel whether it
 * belongs to the shape. The shapes are described in coordinates from 0 to 1 with y growing
 * downwards, so the same formulas serve any icon size. Pixels outside the shape get the
 * transparent colour.
 */
#include "gui/keymgr/icons.h"

#include <cmath>

namespace zyn::keymgr {
namespace {

// No fill in look_of may equal this colour, or the shape itself would become transparent.
constexpr FXColor kTransparent = FXRGB(192, 192, 192);

struct Look {
  FXColor fill;
  int shape;  // 0 key, 1 station, 2 folder, 3 triangle, 4 disc, 5 cross, 6 arrow
};

Look look_of(IconKind kind) {
  switch (kind) {
    case IconKind::kRoot: return {FXRGB(230, 190, 60), 2};
    case IconKind::kPrivateValid: return {FXRGB(30, 150, 40), 0};
    case IconKind::kPrivateInvalid: return {FXRGB(200, 40, 40), 0};
    case IconKind::kPublicValid: return {FXRGB(40, 90, 210), 0};
    case IconKind::kPublicInvalid: return {FXRGB(150, 40, 120), 0};
    case IconKind::kPartnerStation: return {FXRGB(90, 90, 90), 1};
    case IconKind::kLocalStation: return {FXRGB(30, 150, 40), 1};
    case IconKind::kWarning: return {FXRGB(240, 200, 0), 3};
    case IconKind::kPrivateType: return {FXRGB(30, 150, 40), 4};
    case IconKind::kPublicType: return {FXRGB(40, 90, 210), 4};
    case IconKind::kImport: return {FXRGB(40, 90, 210), 6};
    case IconKind::kDelete: return {FXRGB(200, 40, 40), 5};
    case IconKind::kGenerate: return {FXRGB(30, 150, 40), 0};
    case IconKind::kProgram: return {FXRGB(200, 150, 20), 0};
  }
  // Reached only for a value outside the enumeration: a black disc.
  return {FXRGB(0, 0, 0), 4};
}

// Whether pixel (x, y) of a unit square (coordinates 0..1) belongs to shape.
bool inside(int shape, double x, double y) {
  switch (shape) {
    case 0: {  // a key: a ring and a shaft with a bit
      // The ring reaches x = 0.28 + 0.24 = 0.52 and the shaft starts at 0.5, so the two join
      // without a gap.
      const double dx = x - 0.28, dy = y - 0.5, r = std::sqrt(dx * dx + dy * dy);
      if (r < 0.24 && r > 0.1) return true;
      if (x >= 0.5 && x <= 0.95 && y >= 0.44 && y <= 0.56) return true;
      return x >= 0.78 && x <= 0.9 && y >= 0.56 && y <= 0.75;
    }
    case 1:  // a screen on a foot
      return (x >= 0.1 && x <= 0.9 && y >= 0.1 && y <= 0.65) || (x >= 0.4 && x <= 0.6 && y > 0.65 && y <= 0.8) ||
             (x >= 0.2 && x <= 0.8 && y > 0.8 && y <= 0.9);
    case 2:  // a folder
      return (x >= 0.08 && x <= 0.45 && y >= 0.18 && y <= 0.3) || (x >= 0.08 && x <= 0.92 && y > 0.3 && y <= 0.85);
    case 3:  // a triangle
      // The tip is at y = 0.1; at y = 0.9 the half width has grown to 0.8 * 0.55 = 0.44.
      return y >= 0.1 && y <= 0.9 && std::fabs(x - 0.5) <= (y - 0.1) * 0.55;
    case 4: {
      const double dx = x - 0.5, dy = y - 0.5;
      // 0.16 is the square of the radius 0.4, which saves the root.
      return dx * dx + dy * dy < 0.16;
    }
    case 5:
      return std::fabs(x - y) < 0.12 || std::fabs(x + y - 1.0) < 0.12;
    case 6:  // an arrow down into a tray
      // The arrow head is 0.3 wide on either side just below y = 0.55 and narrows to a point at
      // 0.75.
      return (x >= 0.4 && x <= 0.6 && y >= 0.1 && y <= 0.55) || (y > 0.55 && y <= 0.75 && std::fabs(x - 0.5) <= (0.75 - y) * 1.5) ||
             (x >= 0.1 && x <= 0.9 && y >= 0.82 && y <= 0.92);
    default:
      return false;
  }
}

}  // namespace

std::unique_ptr<FXIcon> MakeIcon(FXApp* app, IconKind kind, int size) {
  // IMAGE_OWNED gives the icon a pixel buffer of its own to draw in, and IMAGE_KEEP retains that
  // buffer after create().
  auto icon = std::make_unique<FXIcon>(app, nullptr, kTransparent, IMAGE_OWNED | IMAGE_KEEP | IMAGE_ALPHACOLOR, size, size);
  const Look l = look_of(kind);
  // Pixels are tested at their centres: with size 16, column 0 is at 0.03125 and column 15 at
  // 0.96875.
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      icon->setPixel(x, y, inside(l.shape, (x + 0.5) / size, (y + 0.5) / size) ? l.fill : kTransparent);
  return icon;
}

}  // namespace zyn::keymgr
