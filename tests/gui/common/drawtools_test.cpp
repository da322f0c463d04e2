// Drawing tools: the HLS arithmetic, and the memory surface and selectors
// on a real display.
#include "gui/common/drawtools.h"

#include <gtest/gtest.h>

#include "tests/gui/support/gui_driver.h"
#include "tests/support/case_name.h"

namespace zyn::gui {
namespace {

// Colours are converted to packed HLS and back, then shifted in lightness and saturation, and the
// drawing helpers are checked by reading pixels and DC state. A packed HLS value has hue in the
// low byte, lightness in the next and saturation in the third, each scaled to 0 to 255; the three
// accessors here unpack it. The selector tests rely on C++ scopes: a selector changes the DC when
// constructed and puts the old state back when its block ends.
unsigned HueOf(ColorRef hls) { return hls & 0xFF; }
unsigned LightOf(ColorRef hls) { return (hls >> 8) & 0xFF; }
unsigned SatOf(ColorRef hls) { return (hls >> 16) & 0xFF; }

TEST(Hls, GreysKeepHueAndSaturationZeroAndComeBackUnchanged) {
  // All 256 greys are tried, and the streamed v names the one that failed. With three equal
  // channels there is no hue, so zero is the agreed value.
  for (unsigned v = 0; v <= 255; ++v) {
    const ColorRef grey = Rgb(v, v, v);
    const ColorRef hls = RgbToHls(grey);
    EXPECT_EQ(HueOf(hls), 0u) << v;
    EXPECT_EQ(SatOf(hls), 0u) << v;
    EXPECT_EQ(HlsToRgb(hls), grey) << v;
  }
}

struct AdjustCase {
  const char* name;
  ColorRef color;
  int lightness;
  int saturation;
  ColorRef expected;
};

class HlsAdjust : public ::testing::TestWithParam<AdjustCase> {};

TEST_P(HlsAdjust, MovesLightnessAndSaturation) {
  // A positive lightness moves by that share of the way to white: 192 plus 15 percent of the
  // remaining 63 is 201.45, cut to 201. At 100 percent any colour ends at white, at minus 100 at
  // black.
  EXPECT_EQ(AdjustColor(GetParam().color, GetParam().lightness, GetParam().saturation), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Colours, HlsAdjust,
                         ::testing::Values(AdjustCase{"plus 100 percent is white", Rgb(10, 120, 200), 100, 0,
                                                      Rgb(255, 255, 255)},
                                           AdjustCase{"minus 100 percent is black", Rgb(10, 120, 200), -100, 0,
                                                      Rgb(0, 0, 0)},
                                           AdjustCase{"grey button face plus 15", Rgb(192, 192, 192), 15, 0,
                                                      Rgb(201, 201, 201)},
                                           AdjustCase{"no change keeps a grey", Rgb(128, 128, 128), 0, 0,
                                                      Rgb(128, 128, 128)},
                                           AdjustCase{"saturation minus 100 gives grey", Rgb(255, 0, 0), 0, -100,
                                                      Rgb(127, 127, 127)}),
                         zyn::test::NamedCase{});

TEST(Hls, PrimaryColoursInSinglePrecision) {
  // Red: the hue test for red runs last and gives 360 degrees, byte 255.
  const ColorRef red = RgbToHls(Rgb(255, 0, 0));
  EXPECT_EQ(HueOf(red), 255u);
  // Lightness is the middle of the largest and smallest channel: 255 and 0 give 127.5, cut to 127.
  EXPECT_EQ(LightOf(red), 127u);
  EXPECT_EQ(SatOf(red), 255u);
  const ColorRef blue = RgbToHls(Rgb(0, 0, 255));
  // The full circle of 360 degrees maps to 255, so 240 degrees give 170.
  EXPECT_EQ(HueOf(blue), 170u);  // 240 degrees
  const ColorRef green = RgbToHls(Rgb(0, 255, 0));
  EXPECT_EQ(HueOf(green), 85u);  // 120 degrees
  // Cut toward zero on the way back: lightness 127 of 255 is just below half.
  EXPECT_EQ(HlsToRgb(red), Rgb(254, 0, 0));
  EXPECT_EQ(HlsToRgb(blue), Rgb(0, 0, 254));
}

class DrawTools : public zyn::test::gui::GuiTest {};

TEST_F(DrawTools, MemorySurfaceOverAnEmptyRectanglePaintsTheWholeWindow) {
  auto* top = new FXMainWindow(app(), "draw", nullptr, nullptr, DECOR_NONE, 0, 0, 120, 80);
  top->create();
  top->show(PLACEMENT_SCREEN);
  Settle();
  {
    CMemDC mem(top);
    EXPECT_EQ(mem.rect().w, top->getWidth());
    EXPECT_EQ(mem.rect().h, top->getHeight());
    // Declared after mem, so it is destroyed first, while the DC it restores still exists. Both
    // are gone before the screenshot is taken.
    CBrushSelector brush(mem.dc(), Rgb(0, 128, 255));
    brush.FillRect(0, 0, top->getWidth(), top->getHeight());
  }
  auto shot = Screenshot(top, "memdc");
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(PixelAt(*shot, 0, 0), FXRGB(0, 128, 255));
  EXPECT_EQ(PixelAt(*shot, top->getWidth() - 1, top->getHeight() - 1), FXRGB(0, 128, 255));
  delete top;
}

TEST_F(DrawTools, SelectorsRestoreWhatTheyReplaced) {
  FXImage image(app(), nullptr, IMAGE_KEEP, 40, 20);
  // The image needs its server-side resource before a FOX window DC can draw on it.
  image.create();
  FXDCWindow dc(&image);
  dc.setFont(app()->getNormalFont());
  FXFont* start_font = dc.getFont();
  // An unusual colour, so that a selector falling back to some default instead of the replaced
  // value would be noticed.
  dc.setForeground(FXRGB(1, 2, 3));
  {
    CPenSelector pen(dc, Rgb(200, 0, 0));
    EXPECT_EQ(dc.getForeground(), FXRGB(200, 0, 0));
    EXPECT_EQ(dc.getLineWidth(), 1u);
    // A second colour must not overwrite the remembered one: the foreground goes from (1, 2, 3) to
    // red to green and back to (1, 2, 3).
    pen.SetColor(Rgb(0, 200, 0));
    EXPECT_EQ(pen.GetColor(), Rgb(0, 200, 0));
  }
  EXPECT_EQ(dc.getForeground(), FXRGB(1, 2, 3));
  {
    CFontSelector font(dc, "courier", Rgb(9, 9, 9));
    EXPECT_NE(dc.getFont(), start_font);
    EXPECT_EQ(font.GetTextColor(), Rgb(9, 9, 9));
    // Nested selectors unwind in reverse: this one goes first and gives back the font set by
    // CFontSelector, which then gives back start_font.
    CBoldSelector bold(dc, true);
    EXPECT_EQ(dc.getFont()->getWeight(), static_cast<FXuint>(FXFont::Bold));
  }
  EXPECT_EQ(dc.getFont(), start_font);
  EXPECT_EQ(dc.getForeground(), FXRGB(1, 2, 3));
  {
    // The cast picks the overload taking a font pointer rather than the one taking a font name.
    CFontSelector keep(dc, static_cast<FXFont*>(nullptr), kKeepColor);  // nothing changed
    EXPECT_EQ(dc.getForeground(), FXRGB(1, 2, 3));
  }
  {
    CBrushSelector hollow(dc, CBrushSelector::kHollow);
    hollow.FillRect(0, 0, 40, 20);  // draws nothing
  }
  EXPECT_EQ(dc.getForeground(), FXRGB(1, 2, 3));
}

}  // namespace
}  // namespace zyn::gui
