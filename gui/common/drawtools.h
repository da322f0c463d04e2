// Drawing tools: colour arithmetic in the hue-lightness-saturation space
// (single precision, as the flat look derives its face colours), a memory
// drawing surface for flicker-free painting, selectors that set a pen,
// brush, font or text colour on a FOX device context and restore it, and a
// copy of part of the screen.  User-interface thread only.
#ifndef ZYN_GUI_COMMON_DRAWTOOLS_H
#define ZYN_GUI_COMMON_DRAWTOOLS_H

#include <fx.h>

#include <cstdint>
#include <memory>
#include <string>

namespace zyn::gui {

// A colour as r | g << 8 | b << 16 (the Windows colour reference layout),
// and an HLS value in the same layout: hue (0..255 for 0..360 degrees) in
// the low byte, lightness in the second, saturation in the third.
using ColorRef = uint32_t;
inline constexpr ColorRef Rgb(unsigned r, unsigned g, unsigned b) { return r | (g << 8) | (b << 16); }
inline constexpr unsigned RedOf(ColorRef c) { return c & 0xFF; }
inline constexpr unsigned GreenOf(ColorRef c) { return (c >> 8) & 0xFF; }
inline constexpr unsigned BlueOf(ColorRef c) { return (c >> 16) & 0xFF; }
// A text colour that leaves the current one as it is.
inline constexpr ColorRef kKeepColor = 0xFF000000u;

ColorRef RgbToHls(ColorRef rgb);
ColorRef HlsToRgb(ColorRef hls);
// Moves lightness and saturation by percentages (-100..100): up toward 255
// by that share of the distance, down by scaling.
ColorRef AdjustColor(ColorRef rgb, int lightness_percent, int saturation_percent);

// FOX colours and ours.
inline FXColor ToFox(ColorRef c) { return FXRGB(RedOf(c), GreenOf(c), BlueOf(c)); }
inline ColorRef FromFox(FXColor c) { return Rgb(FXREDVAL(c), FXGREENVAL(c), FXBLUEVAL(c)); }

// Paints into an off-screen image as large as the rectangle's right and
// bottom edges and copies the rectangle to the same place of the target at
// the end.  An empty rectangle means the whole target.
class CMemDC {
 public:
  CMemDC(FXDrawable* target, FXRectangle rect = FXRectangle(0, 0, 0, 0));
  ~CMemDC();
  CMemDC(const CMemDC&) = delete;
  CMemDC& operator=(const CMemDC&) = delete;
  FXDC& dc() { return *dc_; }
  const FXRectangle& rect() const { return rect_; }

 private:
  FXDrawable* target_;
  FXRectangle rect_;
  std::unique_ptr<FXImage> image_;
  std::unique_ptr<FXDCWindow> dc_;
};

// A one-pixel solid pen; the old colour and width come back at the end.
class CPenSelector {
 public:
  CPenSelector(FXDC& dc, ColorRef color);
  ~CPenSelector();
  CPenSelector(const CPenSelector&) = delete;
  CPenSelector& operator=(const CPenSelector&) = delete;
  void SetColor(ColorRef color);
  ColorRef GetColor() const { return color_; }

 private:
  FXDC& dc_;
  FXColor old_;
  FXuint old_width_;
  ColorRef color_;
};

// A solid brush, or the hollow one for colour -1 (fills then draw nothing).
class CBrushSelector {
 public:
  static constexpr ColorRef kHollow = 0xFFFFFFFFu;
  CBrushSelector(FXDC& dc, ColorRef color);
  ~CBrushSelector();
  CBrushSelector(const CBrushSelector&) = delete;
  CBrushSelector& operator=(const CBrushSelector&) = delete;
  void SetColor(ColorRef color) { color_ = color; }
  ColorRef GetColor() const { return color_; }
  void FillRect(FXint x, FXint y, FXint w, FXint h);

 private:
  FXDC& dc_;
  FXColor old_;
  ColorRef color_;
};

// A font (given, or the current one with another face, made only when the
// face differs ignoring case) and a text colour (kKeepColor leaves it);
// both come back at the end, a made font is freed.
class CFontSelector {
 public:
  CFontSelector(FXDC& dc, FXFont* font, ColorRef text_color = kKeepColor);
  CFontSelector(FXDC& dc, const std::string& face, ColorRef text_color = kKeepColor);
  ~CFontSelector();
  CFontSelector(const CFontSelector&) = delete;
  CFontSelector& operator=(const CFontSelector&) = delete;
  FXFont* GetFont() const { return dc_.getFont(); }
  ColorRef GetTextColor() const { return FromFox(dc_.getForeground()); }

 private:
  void SetTextColor(ColorRef color);
  FXDC& dc_;
  FXFont* old_font_;
  std::unique_ptr<FXFont> made_;
  bool color_changed_ = false;
  FXColor old_color_ = 0;
};

// The current font bold (weight 700) or normal (400) when it differs.
class CBoldSelector {
 public:
  CBoldSelector(FXDC& dc, bool bold);
  ~CBoldSelector();
  CBoldSelector(const CBoldSelector&) = delete;
  CBoldSelector& operator=(const CBoldSelector&) = delete;

 private:
  FXDC& dc_;
  FXFont* old_font_;
  std::unique_ptr<FXFont> made_;
};

// The screen inside rect (root coordinates) as a client-side image (its
// pixels read back); null when the rectangle is empty.
std::unique_ptr<FXImage> CopyScreen(FXApp* app, FXRectangle rect);

}  // namespace zyn::gui

#endif
