// Drawing tools.
//
// The HLS conversions compute in single precision and cut toward zero where
// the bytes are formed; the hue tests run blue, green, red, which decides
// ties.  Colour adjustment works on the bytes in integer arithmetic.  The
// memory surface is an FXImage drawn through its own FXDCWindow and copied
// to the target when it ends.  FOX device contexts carry one foreground
// colour for lines, fills and text, so the selectors save and restore it.
#include "gui/common/drawtools.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>

namespace zyn::gui {
namespace {

// Colours go to hue, lightness and saturation bytes, are changed there and converted back, while
// small scoped objects lend a device context a pen, brush, font or drawing surface. AdjustColor
// joins the two conversions. The selectors save what they find in a context and put it back at the
// end, so nested ones on the same context must end in reverse order, or an older colour or font
// returns too early. Contexts, targets and given fonts belong to the caller and must outlive the
// objects using them.
unsigned cut(float v) { return v <= 0.0f ? 0u : std::min(255u, static_cast<unsigned>(v)); }

// Gives one channel by its angle: it climbs from m1 to m2 over 0..60, holds m2 up to 180, falls
// back until 240 and then rests at m1. Callers pass a hue of 0..360 shifted by at most 120, so a
// single wrap is enough.
float hue_value(float m1, float m2, float h) {
  if (h > 360.0f) h -= 360.0f;
  if (h < 0.0f) h += 360.0f;
  if (h < 60.0f) return m1 + (m2 - m1) * h / 60.0f;
  if (h < 180.0f) return m2;
  if (h < 240.0f) return m1 + (m2 - m1) * (240.0f - h) / 60.0f;
  return m1;
}

// A byte of 100 becomes 100 + 155 * 20 / 100 = 131 at +20 and 100 * 80 / 100 = 80 at -20.
// Percentages within -100..100 keep the result in 0..255.
int adjust_byte(int v, int percent) {
  if (percent > 0) return v + (255 - v) * percent / 100;
  if (percent < 0) return v * (100 + percent) / 100;
  return v;
}

}  // namespace

ColorRef RgbToHls(ColorRef rgb) {
  const float r = static_cast<float>(RedOf(rgb)), g = static_cast<float>(GreenOf(rgb)),
              b = static_cast<float>(BlueOf(rgb));
  const float max = std::max({r, g, b}), min = std::min({r, g, b});
  const float l = (max + min) / 510.0f;
  float h = 0.0f, s = 0.0f;
  if (max != min) {
    const float d = max - min;
    const float rc = (max - r) / d, gc = (max - g) / d, bc = (max - b) / d;
    // Both denominators are above zero here, since unequal max and min rule out black and white.
    s = l <= 0.5f ? d / (max + min) : d / (510.0f - (max + min));
    if (b == max)
      h = (4.0f + gc - rc) * 60.0f;
    else if (g == max)
      h = (2.0f + rc - bc) * 60.0f;
    else
      h = (6.0f + bc - gc) * 60.0f;
    // Reds leaning to green pass the full circle: r 255, g 51, b 0 gives (6 + 1 - 0.8) * 60 = 372,
    // hence 12. Pure red gives exactly 360, is not wrapped and gets hue byte 255, not 0.
    if (h > 360.0f) h -= 360.0f;
  }
  return cut(h * 255.0f / 360.0f) | (cut(l * 255.0f) << 8) | (cut(s * 255.0f) << 16);
}

ColorRef HlsToRgb(ColorRef hls) {
  const unsigned light = (hls >> 8) & 0xFF;
  const float s = static_cast<float>((hls >> 16) & 0xFF) / 255.0f;
  if (s == 0.0f) return Rgb(light, light, light);
  const float l = static_cast<float>(light) / 255.0f;
  const float m2 = l > 0.5f ? l + s - l * s : l + l * s;
  const float m1 = 2.0f * l - m2;
  const float h = static_cast<float>(hls & 0xFF) * 360.0f / 255.0f;
  return Rgb(cut(hue_value(m1, m2, h + 120.0f) * 255.0f), cut(hue_value(m1, m2, h) * 255.0f),
             cut(hue_value(m1, m2, h - 120.0f) * 255.0f));
}

ColorRef AdjustColor(ColorRef rgb, int lightness_percent, int saturation_percent) {
  const ColorRef hls = RgbToHls(rgb);
  const int l = adjust_byte(static_cast<int>((hls >> 8) & 0xFF), lightness_percent);
  const int s = adjust_byte(static_cast<int>((hls >> 16) & 0xFF), saturation_percent);
  // The parts are joined unmasked, so a percentage out of range would spill into the neighbouring
  // byte. A grey has hue 0, so raising its saturation tints it red.
  return HlsToRgb((hls & 0xFF) | (static_cast<ColorRef>(l) << 8) | (static_cast<ColorRef>(s) << 16));
}

CMemDC::CMemDC(FXDrawable* target, FXRectangle rect) : target_(target), rect_(rect) {
  if (rect_.w <= 0 || rect_.h <= 0) rect_ = FXRectangle(0, 0, target->getWidth(), target->getHeight());
  // Sizing the image to the right and bottom edges lets callers draw in the target's own
  // coordinates without an offset.
  image_ = std::make_unique<FXImage>(target->getApp(), nullptr, IMAGE_SHMI | IMAGE_SHMP, rect_.x + rect_.w,
                                     rect_.y + rect_.h);
  image_->create();
  dc_ = std::make_unique<FXDCWindow>(image_.get());
  dc_->setClipRectangle(rect_);
}

CMemDC::~CMemDC() {
  // Drawing on the image ends before it becomes the source of the copy. The whole rectangle is
  // copied, painted or not.
  dc_.reset();
  FXDCWindow out(target_);
  out.drawArea(image_.get(), rect_.x, rect_.y, rect_.w, rect_.h, rect_.x, rect_.y);
}

CPenSelector::CPenSelector(FXDC& dc, ColorRef color)
    : dc_(dc), old_(dc.getForeground()), old_width_(dc.getLineWidth()), color_(color) {
  dc_.setLineWidth(1);
  dc_.setLineStyle(LINE_SOLID);
  dc_.setForeground(ToFox(color));
}

CPenSelector::~CPenSelector() {
  dc_.setForeground(old_);
  dc_.setLineWidth(old_width_);
}

void CPenSelector::SetColor(ColorRef color) {
  color_ = color;
  dc_.setForeground(ToFox(color));
}

CBrushSelector::CBrushSelector(FXDC& dc, ColorRef color) : dc_(dc), old_(dc.getForeground()), color_(color) {}

CBrushSelector::~CBrushSelector() { dc_.setForeground(old_); }

void CBrushSelector::FillRect(FXint x, FXint y, FXint w, FXint h) {
  if (color_ == kHollow) return;
  // Set at each fill, because other drawing may have changed the shared foreground since the last
  // one.
  dc_.setForeground(ToFox(color_));
  dc_.fillRectangle(x, y, w, h);
}

CFontSelector::CFontSelector(FXDC& dc, FXFont* font, ColorRef text_color) : dc_(dc), old_font_(dc.getFont()) {
  if (font != nullptr) dc_.setFont(font);
  SetTextColor(text_color);
}

CFontSelector::CFontSelector(FXDC& dc, const std::string& face, ColorRef text_color)
    : dc_(dc), old_font_(dc.getFont()) {
  if (old_font_ != nullptr && strcasecmp(old_font_->getName().text(), face.c_str()) != 0) {
    FXFontDesc desc;
    old_font_->getFontDesc(desc);
    std::snprintf(desc.face, sizeof desc.face, "%s", face.c_str());
    made_ = std::make_unique<FXFont>(old_font_->getApp(), desc);
    // A font needs its server-side resource before a context can draw with it.
    made_->create();
    dc_.setFont(made_.get());
  }
  SetTextColor(text_color);
}

void CFontSelector::SetTextColor(ColorRef color) {
  if (color == kKeepColor) return;
  old_color_ = dc_.getForeground();
  color_changed_ = true;
  dc_.setForeground(ToFox(color));
}

CFontSelector::~CFontSelector() {
  // The old font goes back first; made_ is freed only after this body, when the context no longer
  // uses it.
  if (old_font_ != nullptr) dc_.setFont(old_font_);
  if (color_changed_) dc_.setForeground(old_color_);
}

CBoldSelector::CBoldSelector(FXDC& dc, bool bold) : dc_(dc), old_font_(dc.getFont()) {
  const FXuint weight = bold ? FXFont::Bold : FXFont::Normal;
  if (old_font_ == nullptr || old_font_->getWeight() == weight) return;
  FXFontDesc desc;
  old_font_->getFontDesc(desc);
  desc.weight = weight;
  made_ = std::make_unique<FXFont>(old_font_->getApp(), desc);
  made_->create();
  dc_.setFont(made_.get());
}

CBoldSelector::~CBoldSelector() {
  if (old_font_ != nullptr) dc_.setFont(old_font_);
}

std::unique_ptr<FXImage> CopyScreen(FXApp* app, FXRectangle rect) {
  if (rect.w <= 0 || rect.h <= 0) return nullptr;
  auto image = std::make_unique<FXImage>(app, nullptr, IMAGE_KEEP | IMAGE_SHMI | IMAGE_SHMP, rect.w, rect.h);
  image->create();
  {
    // The inner block ends the drawing before restore() reads the pixels back from the server.
    FXDCWindow dc(image.get());
    dc.clipChildren(FALSE);  // the windows on the screen, not the root's background
    dc.drawArea(app->getRootWindow(), rect.x, rect.y, rect.w, rect.h, 0, 0);
  }
  image->restore();
  return image;
}

}  // namespace zyn::gui
