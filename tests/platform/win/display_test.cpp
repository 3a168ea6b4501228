// The null display backend's screen as the display seam hands it out: plain pixels in
// the screen's format, holding what GDI drew through a DC of the screen.
#include <gtest/gtest.h>

#include "platform/sim/Screen.h"
#include "platform/win/Display.h"
#include "platform/win/Gdi.h"

namespace {

// The raw value of a pixel of the view, whatever its format.
uint32_t RawPixel(const larkwin::PixelView& v, int x, int y) {
  const uint8_t* p = v.bits + static_cast<ptrdiff_t>(y) * v.stride +
                     static_cast<ptrdiff_t>(x) * larkwin::BytesPerPixel(v.format);
  switch (v.format) {
    case larkwin::PixelFormat::Bgrx32:
    case larkwin::PixelFormat::Bgr24: return p[0] | (p[1] << 8) | (p[2] << 16);
    case larkwin::PixelFormat::Rgb565: return p[0] | (p[1] << 8);
    case larkwin::PixelFormat::Indexed8: return p[0];
  }
  return 0;
}

class NullDisplayScreen : public ::testing::Test {
 protected:
  void TearDown() override { sim::ResetScreen(); }
};

TEST_F(NullDisplayScreen, ThePixelViewHoldsWhatGdiDrewInTheScreensFormat) {
  const struct {
    int bpp;
    larkwin::PixelFormat format;
    uint32_t red, blue, desktop;  // RGB(58, 110, 165), the desktop's colour
  } cases[] = {
      {32, larkwin::PixelFormat::Bgrx32, 0xFF0000, 0x0000FF, 0x3A6EA5},
      {24, larkwin::PixelFormat::Bgr24, 0xFF0000, 0x0000FF, 0x3A6EA5},
      {16, larkwin::PixelFormat::Rgb565, 0xF800, 0x001F, (58 >> 3) << 11 | (110 >> 2) << 5 | (165 >> 3)},
      // Indices of GDI's standard table: the first entries of red and blue (the colour
      // cube's, before the static ones), and the cube's nearest to the desktop's
      // colour (51, 102, 153).
      {8, larkwin::PixelFormat::Indexed8, 10 + 5 * 36, 10 + 5, 10 + 1 * 36 + 2 * 6 + 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bpp);
    ASSERT_TRUE(sim::SetScreenSize(320, 200, c.bpp));
    HDC screen = GetDC(0);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    const RECT box{10, 20, 30, 40};
    FillRect(screen, &box, red);
    DeleteObject(red);
    SetPixel(screen, 5, 6, RGB(0, 0, 255));
    ReleaseDC(0, screen);
    const larkwin::ScreenPixels pixels = larkwin::NullBackend().Screen();
    const larkwin::PixelView& v = pixels.view;
    ASSERT_NE(v.bits, nullptr);
    EXPECT_EQ(v.width, 320);
    EXPECT_EQ(v.height, 200);
    EXPECT_EQ(v.format, c.format);
    EXPECT_GE(v.stride, 320 * c.bpp / 8);
    EXPECT_EQ(RawPixel(v, 10, 20), c.red);
    EXPECT_EQ(RawPixel(v, 29, 39), c.red);
    EXPECT_EQ(RawPixel(v, 5, 6), c.blue);
    EXPECT_EQ(RawPixel(v, 30, 40), c.desktop);
    EXPECT_EQ(RawPixel(v, 319, 199), c.desktop);
  }
}

// A new mode makes new pixels; a view taken before stays readable while held, and the
// screen's DCs draw on the new pixels.
TEST_F(NullDisplayScreen, AViewOutlivesTheModeItWasTakenIn) {
  ASSERT_TRUE(sim::SetScreenSize(64, 48, 32));
  HDC screen = GetDC(0);
  SetPixel(screen, 3, 4, RGB(255, 0, 0));
  const larkwin::ScreenPixels before = larkwin::NullBackend().Screen();
  ASSERT_TRUE(sim::SetScreenSize(80, 60, 16));
  SetPixel(screen, 3, 4, RGB(0, 0, 255));
  ReleaseDC(0, screen);
  EXPECT_EQ(RawPixel(before.view, 3, 4), 0xFF0000u);
  const larkwin::ScreenPixels after = larkwin::NullBackend().Screen();
  EXPECT_NE(after.view.bits, before.view.bits);
  EXPECT_EQ(after.view.width, 80);
  EXPECT_EQ(RawPixel(after.view, 3, 4), 0x001Fu);
}

}  // namespace
