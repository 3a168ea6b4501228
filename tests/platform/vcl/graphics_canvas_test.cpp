// TCanvas over bitmaps, and the colours and tools it draws with.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/Screen.h"
#include "platform/vcl/Graphics.h"
#include "tests/platform/vcl/graphics_test_util.h"

using namespace vcltest;

namespace {

// Every pixel of bitmap as 0xRRGGBB, top row first.
std::vector<uint32_t> Pixels(TBitmap& bitmap) {
  // Pixels come in row-major order, so index y * width + x. Comparing two results with == also
  // checks that both bitmaps hold the same number of pixels, as with the 144 (12 x 12) whites
  // below.
  std::vector<uint32_t> out;
  for (int y = 0; y < bitmap.GetHeight(); ++y)
    for (int x = 0; x < bitmap.GetWidth(); ++x) out.push_back(PixelRgb(bitmap, x, y));
  return out;
}

// Checks that the pixels inside box all pass inside() and the others are white.
void ExpectBox(TBitmap& bitmap, const TRect& box, const std::function<bool(uint32_t)>& inside,
               const std::string& what) {
  // The box is half-open, like the TRects the canvas fills. For example, Rect(1, 1, 4, 3) covers x
  // 1 to 3 and y 1 to 2, which is six pixels.
  for (int y = 0; y < bitmap.GetHeight(); ++y) {
    for (int x = 0; x < bitmap.GetWidth(); ++x) {
      uint32_t c = PixelRgb(bitmap, x, y);
      bool in = x >= box.left && x < box.right && y >= box.top && y < box.bottom;
      // inside() runs exactly once for each pixel in the box and never for pixels outside it. That
      // lets callers count matching pixels through a captured counter.
      if (in) EXPECT_TRUE(inside(c)) << what << " at " << x << "," << y << ": " << std::hex << c;
      else EXPECT_EQ(c, 0xFFFFFFu) << what << " outside at " << x << "," << y;
    }
  }
}

// System colours are stored as an index with the top bit set, so they are negative as a signed
// TColor. clNone and clDefault pass through ColorToRGB unchanged. Every other system colour is
// looked up in the simulated screen's table when it is resolved.
TEST(Graphics, ColorToRGBResolvesSystemColours) {
  EXPECT_EQ(clBtnFace, static_cast<TColor>(0x8000000F));
  EXPECT_LT(clBtnFace, 0);
  EXPECT_EQ(clNone, 0x1FFFFFFF);
  EXPECT_EQ(clDefault, 0x20000000);
  // TColor keeps red in the low byte, as RGB() does, so clRed is 0x0000FF. PixelRgb reports the
  // same colour as 0xFF0000.
  EXPECT_EQ(ColorToRGB(clRed), 0x0000FF);
  EXPECT_EQ(ColorToRGB(clNone), clNone);
  EXPECT_EQ(ColorToRGB(clDefault), clDefault);
  EXPECT_EQ(ColorToRGB(clBtnFace), static_cast<Integer>(GetSysColor(COLOR_BTNFACE)));
  // This changes the simulated screen shared by every test. ResetScreen at the end puts the
  // default table back so later tests see the usual system colours.
  sim::SetSysColor(COLOR_HIGHLIGHT, RGB(1, 2, 3));
  // RGB(1, 2, 3) packs as 0x030201 in TColor order. The same colour drawn and read back through
  // PixelRgb is 0x010203.
  EXPECT_EQ(ColorToRGB(clHighlight), 0x030201);
  // Drawing resolves it too.
  auto bitmap = SolidBitmap(pf24bit, 1, 1, clHighlight);
  EXPECT_EQ(PixelRgb(*bitmap, 0, 0), 0x010203u);
  sim::ResetScreen();
}

// Only four calls change anything: the first SetColor, SetMode, SetStyle(bsClear) and the first
// font style. The repeated colour, width 0 (clamped to the width already held), the same style set
// in another order and size 8 (already height -11) fire nothing.
TEST(Graphics, ToolsFireOnChangeOnlyForRealChanges) {
  TPen pen;
  TBrush brush;
  TFont font;
  int changes = 0;
  TNotifyEvent count = [&](TObject*) { ++changes; };
  pen.OnChange = brush.OnChange = font.OnChange = count;
  pen.SetColor(clRed);
  pen.SetColor(clRed);
  pen.SetWidth(0);  // taken as 1: no change
  pen.SetMode(pmXor);
  brush.SetStyle(bsClear);
  font.SetStyle({fsBold, fsItalic});
  font.SetStyle({fsItalic, fsBold});
  font.SetSize(8);  // the default: Height -11
  EXPECT_EQ(changes, 4);
  EXPECT_EQ(pen.GetWidth(), 1);

  // A colour given to a clear brush makes it solid.
  brush.SetColor(clWhite);
  // Giving the clear brush a colour changes its style as well, yet only one OnChange fires,
  // bringing the count from 4 to 5.
  EXPECT_EQ(brush.GetStyle(), bsSolid);
  EXPECT_EQ(changes, 5);
}

TEST(Graphics, FontSizeIsPointsAtNinetySixDpi) {
  struct Case {
    Integer size;
    Integer height;
  };
  for (Case c : {Case{8, -11}, Case{9, -12}, Case{10, -13}, Case{12, -16}, Case{24, -32}}) {
    TFont font;
    font.SetSize(c.size);
    EXPECT_EQ(font.GetHeight(), c.height) << c.size;
    EXPECT_EQ(font.GetSize(), c.size) << c.size;
  }
  TFont font;
  // The reverse goes 15 * 72 / 96 = 11.25, which rounds to 11 points.
  font.SetHeight(-15);  // 11.25 points
  EXPECT_EQ(font.GetSize(), 11);
}

// Points follow the screen's resolution: a font takes the screen's LOGPIXELSY when it
// is made, so the same point size is the same size on screens of other resolutions.
TEST(Graphics, FontSizeFollowsTheScreensResolution) {
  const struct {
    int dpi;
    Integer size, height;
  } cases[] = {{96, 8, -11}, {96, 12, -16}, {120, 8, -13}, {120, 10, -17}, {144, 8, -16},
               {144, 9, -18}, {72, 8, -8},  {192, 24, -64}};
  for (const auto& c : cases) {
    sim::SetScreenDpi(c.dpi, c.dpi);
    TFont font;
    EXPECT_EQ(font.GetPixelsPerInch(), c.dpi);
    EXPECT_EQ(font.GetSize(), 8) << c.dpi << ": a new font";
    // A new font starts at 8 points, converted at the resolution the screen has at that moment.
    EXPECT_EQ(font.GetHeight(), -MulDiv(8, c.dpi, 72)) << c.dpi << ": a new font";
    font.SetSize(c.size);
    EXPECT_EQ(font.GetHeight(), c.height) << c.dpi << " dpi, " << c.size << " points";
    EXPECT_EQ(font.GetSize(), c.size) << c.dpi << " dpi, " << c.size << " points";
    LOGFONT log{};
    // GetObject answers with the number of bytes it filled, so the whole LOGFONT came back. Its
    // lfHeight shows the handle was built from the converted height.
    ASSERT_EQ(GetObject(font.GetHandle(), sizeof log, &log), static_cast<Integer>(sizeof log));
    EXPECT_EQ(log.lfHeight, c.height) << c.dpi;
  }
  // A font keeps the resolution it was made at; a copy takes it along.
  sim::SetScreenDpi(120, 120);
  TFont made;
  made.SetSize(10);
  sim::SetScreenDpi(96, 96);
  TFont copy;
  copy.Assign(&made);
  EXPECT_EQ(copy.GetPixelsPerInch(), 120);
  EXPECT_EQ(copy.GetSize(), 10);
  EXPECT_EQ(copy.GetHeight(), -17);
  // Changing the resolution keeps the pixel height and recomputes the points: 17 * 72 / 96 =
  // 12.75, which rounds to 13.
  copy.SetPixelsPerInch(96);
  EXPECT_EQ(copy.GetHeight(), -17) << "the height stays";
  EXPECT_EQ(copy.GetSize(), 13);
  // A resolution of 0 is not kept; 96 comes back instead.
  copy.SetPixelsPerInch(0);
  EXPECT_EQ(copy.GetPixelsPerInch(), 96);
}

// Each tool's handle is checked through GetObject against the LOGPEN, LOGBRUSH and LOGFONT it was
// built from. This shows that settings made before GetHandle reach the GDI object.
TEST(Graphics, ToolHandlesFollowTheirSettings) {
  TPen pen;
  pen.SetColor(clBlue);
  pen.SetWidth(3);
  pen.SetStyle(psDash);
  LOGPEN logPen;
  ASSERT_EQ(GetObject(pen.GetHandle(), sizeof(logPen), &logPen), static_cast<Integer>(sizeof(logPen)));
  EXPECT_EQ(logPen.lopnColor, RGB(0, 0, 255));
  EXPECT_EQ(logPen.lopnWidth.x, 3);
  EXPECT_EQ(logPen.lopnStyle, PS_DASH);

  TBrush brush;
  brush.SetColor(clBtnFace);
  brush.SetStyle(bsDiagCross);
  LOGBRUSH logBrush;
  ASSERT_EQ(GetObject(brush.GetHandle(), sizeof(logBrush), &logBrush), static_cast<Integer>(sizeof(logBrush)));
  EXPECT_EQ(logBrush.lbStyle, BS_HATCHED);
  EXPECT_EQ(logBrush.lbHatch, static_cast<uintptr_t>(HS_DIAGCROSS));
  // The brush was given clBtnFace, but the handle holds the resolved COLORREF, not the
  // system-colour index.
  EXPECT_EQ(logBrush.lbColor, GetSysColor(COLOR_BTNFACE));

  TFont font;
  font.SetName("Arial");
  font.SetSize(12);
  font.SetStyle({fsBold, fsUnderline});
  font.SetCharset(ANSI_CHARSET);
  LOGFONT logFont;
  ASSERT_EQ(GetObject(font.GetHandle(), sizeof(logFont), &logFont), static_cast<Integer>(sizeof(logFont)));
  EXPECT_STREQ(logFont.lfFaceName, "Arial");
  EXPECT_EQ(logFont.lfHeight, -16);
  EXPECT_EQ(logFont.lfWeight, FW_BOLD);
  EXPECT_EQ(logFont.lfUnderline, 1);
  EXPECT_EQ(logFont.lfItalic, 0);
  EXPECT_EQ(logFont.lfCharSet, ANSI_CHARSET);

  // Assign copies every setting; the copy's handle is its own.
  TFont copy;
  copy.Assign(&font);
  EXPECT_EQ(copy.GetName(), "Arial");
  EXPECT_EQ(copy.GetHeight(), -16);
  EXPECT_EQ(copy.GetStyle(), (TFontStyles{fsBold, fsUnderline}));
  EXPECT_NE(copy.GetHandle(), font.GetHandle());
  // A font assigned from a pen is refused with EConvertError rather than taking partial settings.
  EXPECT_THROW(copy.Assign(&pen), EConvertError);
}

TEST(Canvas, FillRectUsesTheBrushAndLeavesRightAndBottomEdges) {
  auto bitmap = SolidBitmap(pf24bit, 6, 5, clWhite);
  TCanvas* canvas = bitmap->GetCanvas();
  canvas->GetBrush()->SetColor(clRed);
  // FillRect leaves out the right column and bottom row: x 4 and y 3 stay white, as ExpectBox's
  // half-open box checks.
  canvas->FillRect(Rect(1, 1, 4, 3));
  ExpectBox(*bitmap, Rect(1, 1, 4, 3), [](uint32_t c) { return c == 0xFF0000; }, "solid");

  // A change of the brush shows at the next call.
  canvas->GetBrush()->SetColor(clBlue);
  canvas->FillRect(Rect(1, 1, 4, 3));
  ExpectBox(*bitmap, Rect(1, 1, 4, 3), [](uint32_t c) { return c == 0x0000FF; }, "changed");

  // A clear brush fills nothing; a hatch colours some pixels and leaves the others.
  auto hatched = SolidBitmap(pf24bit, 12, 12, clWhite);
  hatched->GetCanvas()->GetBrush()->SetStyle(bsClear);
  hatched->GetCanvas()->FillRect(Rect(0, 0, 12, 12));
  EXPECT_EQ(Pixels(*hatched), std::vector<uint32_t>(144, 0xFFFFFF));
  hatched->GetCanvas()->GetBrush()->SetColor(clGreen);
  hatched->GetCanvas()->GetBrush()->SetStyle(bsCross);
  hatched->GetCanvas()->FillRect(Rect(2, 2, 10, 10));
  int green = 0;
  ExpectBox(*hatched, Rect(2, 2, 10, 10),
            [&](uint32_t c) {
              green += c == 0x008000;
              return c == 0x008000 || c == 0xFFFFFF;
            },
            "hatch");
  EXPECT_GT(green, 0);
  EXPECT_LT(green, 64);
}

TEST(Canvas, FrameRectAndPatternBrushes) {
  auto bitmap = SolidBitmap(pf24bit, 6, 6, clWhite);
  TCanvas* canvas = bitmap->GetCanvas();
  // A fresh bitmap canvas clips to the whole 6 x 6 bitmap.
  EXPECT_EQ(canvas->GetClipRect().right, 6);
  EXPECT_EQ(canvas->GetClipRect().bottom, 6);
  canvas->GetBrush()->SetColor(clNavy);
  // FrameRect draws a one-pixel border in the brush colour. It runs along x 1 and 4 and y 1 and 3,
  // one short of the right and bottom, and leaves the inside white.
  canvas->FrameRect(Rect(1, 1, 5, 4));
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 6; ++x) {
      bool frame = x >= 1 && x < 5 && y >= 1 && y < 4 && (x == 1 || x == 4 || y == 1 || y == 3);
      EXPECT_EQ(PixelRgb(*bitmap, x, y), frame ? 0x000080u : 0xFFFFFFu) << x << "," << y;
    }
  }

  // A brush bitmap is tiled; the brush does not own it.
  TBitmap pattern;
  pattern.SetPixelFormat(pf24bit);
  pattern.SetSize(2, 2);
  pattern.GetCanvas()->SetPixel(0, 0, clRed);
  pattern.GetCanvas()->SetPixel(1, 1, clRed);
  pattern.GetCanvas()->SetPixel(1, 0, clBlue);
  pattern.GetCanvas()->SetPixel(0, 1, clBlue);
  canvas->GetBrush()->SetBitmap(&pattern);
  canvas->FillRect(Rect(0, 0, 6, 6));
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(PixelRgb(*bitmap, x, y), (x + y) % 2 ? 0x0000FFu : 0xFF0000u) << x << "," << y;
  }
  // The brush only points at pattern, so it is cleared here before pattern goes out of scope.
  // Filling afterwards falls back to the brush colour, navy.
  canvas->GetBrush()->SetBitmap(nullptr);
  canvas->FillRect(Rect(0, 0, 1, 1));
  EXPECT_EQ(PixelRgb(*bitmap, 0, 0), 0x000080u);
}

TEST(Canvas, PixelsReadAndWriteColours) {
  auto bitmap = SolidBitmap(pf24bit, 3, 3, clWhite);
  TCanvas* canvas = bitmap->GetCanvas();
  canvas->SetPixel(2, 1, static_cast<TColor>(RGB(10, 20, 30)));
  EXPECT_EQ(canvas->GetPixel(2, 1), static_cast<TColor>(RGB(10, 20, 30)));
  canvas->SetPixel(0, 0, clBtnShadow);
  EXPECT_EQ(canvas->GetPixel(0, 0), static_cast<TColor>(GetSysColor(COLOR_BTNSHADOW)));
  // A point outside the bitmap reads as -1, not as a colour.
  EXPECT_EQ(canvas->GetPixel(3, 0), -1);
  canvas->SetPixel(-1, 0, clRed);  // outside: nothing happens
  // A palettised bitmap stores the nearest colour.
  auto indexed = SolidBitmap(pf1bit, 2, 1, clWhite);
  indexed->GetCanvas()->SetPixel(0, 0, static_cast<TColor>(RGB(40, 40, 40)));
  // The colour 40, 40, 40 is stored as black (0), the palette entry it is nearest to.
  EXPECT_EQ(PixelRgb(*indexed, 0, 0), 0u);
}

TEST(Canvas, LinesLeaveTheirEndPointAndMoveThePen) {
  auto bitmap = SolidBitmap(pf24bit, 6, 3, clWhite);
  TCanvas* canvas = bitmap->GetCanvas();
  canvas->MoveTo(0, 1);
  // The pen here is black. LineTo colours x 0 to 3 and leaves out its end point at x 4, then
  // leaves the pen position at 4, 1.
  canvas->LineTo(4, 1);
  EXPECT_EQ(canvas->GetPenPos().x, 4);
  EXPECT_EQ(canvas->GetPenPos().y, 1);
  for (int x = 0; x < 6; ++x) EXPECT_EQ(PixelRgb(*bitmap, x, 1), x < 4 ? 0u : 0xFFFFFFu) << x;
  canvas->SetPenPos(Point(5, 0));
  canvas->GetPen()->SetColor(clRed);
  // The line from y 0 to y 3 ends outside the 3-row bitmap, so every row of column 5 is drawn.
  canvas->LineTo(5, 3);
  EXPECT_EQ(PixelRgb(*bitmap, 5, 0), 0xFF0000u);
  EXPECT_EQ(PixelRgb(*bitmap, 5, 2), 0xFF0000u);

  // Polyline joins the points; the last one is left out like a line's end.
  canvas->GetPen()->SetColor(clBlue);
  // The points (0,0), (1,0), (2,0) and (2,1) are drawn. The final point (2,2) is left out like a
  // line's end.
  canvas->Polyline({Point(0, 0), Point(2, 0), Point(2, 2)});
  EXPECT_EQ(PixelRgb(*bitmap, 0, 0), 0x0000FFu);
  EXPECT_EQ(PixelRgb(*bitmap, 2, 1), 0x0000FFu);
  EXPECT_EQ(PixelRgb(*bitmap, 2, 2), 0xFFFFFFu);
}

// expected works on 0xRRGGBB values. Each channel keeps its own bits, so bitwise mixes give the
// same answer as on TColor's byte order.
struct PenModeCase {
  TPenMode mode;
  uint32_t (*expected)(uint32_t pen, uint32_t dest);
};

class CanvasPenMode : public testing::TestWithParam<PenModeCase> {};

TEST_P(CanvasPenMode, MixesPenAndDestination) {
  // The colours are written as 0xRRGGBB here and given to RGB() byte by byte below, so the bitmap
  // and pen hold exactly these values.
  const uint32_t dest = 0xC0A050;  // 0xRRGGBB
  const uint32_t pen = 0x3366F0;
  auto bitmap = SolidBitmap(pf24bit, 3, 1, static_cast<TColor>(RGB(0xC0, 0xA0, 0x50)));
  TCanvas* canvas = bitmap->GetCanvas();
  canvas->GetPen()->SetColor(static_cast<TColor>(RGB(0x33, 0x66, 0xF0)));
  canvas->GetPen()->SetMode(GetParam().mode);
  canvas->MoveTo(0, 0);
  // The line covers pixels 0 and 1. Pixel 2 is the end point, so it keeps the destination colour.
  canvas->LineTo(2, 0);
  // The ~ modes set the top byte, hence the mask to 24 bits. For pmXor, 0x3366F0 ^ 0xC0A050 is
  // 0xF3C6A0.
  EXPECT_EQ(PixelRgb(*bitmap, 1, 0), GetParam().expected(pen, dest) & 0xFFFFFF);
  EXPECT_EQ(PixelRgb(*bitmap, 2, 0), dest);
}

INSTANTIATE_TEST_SUITE_P(
    Canvas, CanvasPenMode,
    testing::Values(PenModeCase{pmBlack, [](uint32_t, uint32_t) { return 0u; }},
                    PenModeCase{pmWhite, [](uint32_t, uint32_t) { return 0xFFFFFFu; }},
                    PenModeCase{pmNop, [](uint32_t, uint32_t d) { return d; }},
                    PenModeCase{pmNot, [](uint32_t, uint32_t d) { return ~d; }},
                    PenModeCase{pmCopy, [](uint32_t p, uint32_t) { return p; }},
                    PenModeCase{pmNotCopy, [](uint32_t p, uint32_t) { return ~p; }},
                    PenModeCase{pmMergePenNot, [](uint32_t p, uint32_t d) { return p | ~d; }},
                    PenModeCase{pmMaskPenNot, [](uint32_t p, uint32_t d) { return p & ~d; }},
                    PenModeCase{pmMergeNotPen, [](uint32_t p, uint32_t d) { return ~p | d; }},
                    PenModeCase{pmMaskNotPen, [](uint32_t p, uint32_t d) { return ~p & d; }},
                    PenModeCase{pmMerge, [](uint32_t p, uint32_t d) { return p | d; }},
                    PenModeCase{pmNotMerge, [](uint32_t p, uint32_t d) { return ~(p | d); }},
                    PenModeCase{pmMask, [](uint32_t p, uint32_t d) { return p & d; }},
                    PenModeCase{pmNotMask, [](uint32_t p, uint32_t d) { return ~(p & d); }},
                    PenModeCase{pmXor, [](uint32_t p, uint32_t d) { return p ^ d; }},
                    PenModeCase{pmNotXor, [](uint32_t p, uint32_t d) { return ~(p ^ d); }}));

TEST(Canvas, RectangleOutlinesWithThePenAndFillsWithTheBrush) {
  auto bitmap = SolidBitmap(pf24bit, 7, 6, clWhite);
  TCanvas* canvas = bitmap->GetCanvas();
  canvas->GetPen()->SetColor(clBlue);
  canvas->GetBrush()->SetColor(clRed);
  // The pen outlines x 1 and 5 and y 1 and 4, one inside the right and bottom, and the brush fills
  // the middle.
  canvas->Rectangle(1, 1, 6, 5);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 7; ++x) {
      bool inBox = x >= 1 && x < 6 && y >= 1 && y < 5;
      bool edge = inBox && (x == 1 || x == 5 || y == 1 || y == 4);
      uint32_t expected = !inBox ? 0xFFFFFF : edge ? 0x0000FF : 0xFF0000;
      EXPECT_EQ(PixelRgb(*bitmap, x, y), expected) << x << "," << y;
    }
  }
  // Ellipse and polygon stay within their boxes and fill their middles.
  auto shapes = SolidBitmap(pf24bit, 12, 12, clWhite);
  shapes->GetCanvas()->GetBrush()->SetColor(clLime);
  // The corner (2, 2) lies outside the curve, while the middle (5, 5) is filled.
  shapes->GetCanvas()->Ellipse(Rect(2, 2, 9, 9));
  EXPECT_EQ(PixelRgb(*shapes, 5, 5), 0x00FF00u);
  EXPECT_EQ(PixelRgb(*shapes, 2, 2), 0xFFFFFFu);
  // The triangle's corners are (0,11), (5,11) and (0,6). Point (1, 10) is inside it and (8, 10) is
  // well to the right.
  shapes->GetCanvas()->Polygon({Point(0, 11), Point(5, 11), Point(0, 6)});
  EXPECT_EQ(PixelRgb(*shapes, 1, 10), 0x00FF00u);
  EXPECT_EQ(PixelRgb(*shapes, 8, 10), 0xFFFFFFu);
}

TEST(Canvas, TextOutDrawsInTheFontColourWithinItsExtent) {
  auto bitmap = SolidBitmap(pf24bit, 60, 24, clWhite);
  TCanvas* canvas = bitmap->GetCanvas();
  TSize one = canvas->TextExtent("H");
  TSize two = canvas->TextExtent("Hi");
  ASSERT_GT(one.cx, 0);
  ASSERT_GT(one.cy, 0);
  // Twice the width of "H" is expected for "Hi", so this relies on a font whose glyphs share one
  // width.
  EXPECT_EQ(two.cx, 2 * one.cx);
  EXPECT_EQ(two.cy, one.cy);
  EXPECT_EQ(canvas->TextWidth("Hi"), two.cx);
  EXPECT_EQ(canvas->TextHeight("Hi"), two.cy);
  EXPECT_EQ(canvas->TextWidth(""), 0);

  canvas->GetFont()->SetColor(clRed);
  canvas->GetBrush()->SetStyle(bsClear);
  canvas->TextOut(3, 2, "Hi");
  // TextOut moves the pen to the text's right end on the same baseline row: 3 plus the width of
  // "Hi".
  EXPECT_EQ(canvas->GetPenPos().x, 3 + two.cx);
  EXPECT_EQ(canvas->GetPenPos().y, 2);
  int red = 0;
  ExpectBox(*bitmap, Bounds(3, 2, two.cx, two.cy),
            [&](uint32_t c) {
              red += c == 0xFF0000;
              return c == 0xFF0000 || c == 0xFFFFFF;
            },
            "clear brush");
  EXPECT_GT(red, 0);

  // A solid brush paints the text's background.
  canvas->GetBrush()->SetColor(clYellow);
  canvas->TextOut(3, 2, "Hi");
  ExpectBox(*bitmap, Bounds(3, 2, two.cx, two.cy), [](uint32_t c) { return c == 0xFF0000 || c == 0xFFFF00; },
            "solid brush");

  // A larger font measures larger.
  canvas->GetFont()->SetSize(16);
  EXPECT_GT(canvas->TextHeight("H"), one.cy);
  EXPECT_GT(canvas->TextWidth("H"), one.cx);
}

TEST(Canvas, TextRectClipsToItsRectangle) {
  auto bitmap = SolidBitmap(pf24bit, 40, 20, clWhite);
  TCanvas* canvas = bitmap->GetCanvas();
  canvas->GetFont()->SetColor(clBlack);
  canvas->GetBrush()->SetColor(clAqua);
  // The rectangle is 10 x 6, too small for "WWWW". ExpectBox proves nothing is drawn outside it,
  // even where the text would reach.
  TRect rect = Rect(2, 3, 12, 9);  // smaller than the text
  canvas->TextRect(rect, 2, 3, "WWWW");
  int black = 0;
  ExpectBox(*bitmap, rect,
            [&](uint32_t c) {
              black += c == 0;
              return c == 0 || c == 0x00FFFF;
            },
            "opaque");
  EXPECT_GT(black, 0);
  // The pen does not move.
  EXPECT_EQ(canvas->GetPenPos().x, 0);
}

TEST(Canvas, DrawAndStretchDrawCopyBitmapsAcrossFormats) {
  // A 2 x 2 source in each format, with four different colours.
  const TColor colours[4] = {clRed, clLime, clBlue, clWhite};
  for (TPixelFormat format : {pf1bit, pf4bit, pf8bit, pf16bit, pf24bit, pf32bit}) {
    TBitmap source;
    source.SetPixelFormat(format);
    source.SetSize(2, 2);
    for (int i = 0; i < 4; ++i) source.GetCanvas()->SetPixel(i % 2, i / 2, colours[i]);
    uint32_t expected[4];
    // Expected colours are read back from the source rather than taken from colours, so palette
    // rounding in the 1- and 4-bit formats cannot fail the test.
    for (int i = 0; i < 4; ++i) expected[i] = PixelRgb(source, i % 2, i / 2);

    auto dest = SolidBitmap(pf24bit, 8, 8, clBlack);
    dest->GetCanvas()->Draw(3, 2, &source);
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        bool in = x >= 3 && x < 5 && y >= 2 && y < 4;
        // The source's 2 x 2 lands at x 3 to 4 and y 2 to 3. Inside that area, (y - 2) * 2 + (x -
        // 3) picks the source pixel; everything else stays black.
        uint32_t want = in ? expected[(y - 2) * 2 + (x - 3)] : 0;
        EXPECT_EQ(PixelRgb(*dest, x, y), want) << FormatName(format) << " draw " << x << "," << y;
      }
    }
    // Stretching 2 x 2 to 8 x 8 makes each source pixel a 4 x 4 block. For example, dest (5, 1)
    // takes source (1, 0), which is expected[1].
    dest->GetCanvas()->StretchDraw(Rect(0, 0, 8, 8), &source);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        EXPECT_EQ(PixelRgb(*dest, x, y), expected[(y / 4) * 2 + x / 4])
            << FormatName(format) << " stretch " << x << "," << y;
  }
  // Nothing to draw: nothing happens.
  auto dest = SolidBitmap(pf24bit, 2, 2, clWhite);
  TBitmap empty;
  dest->GetCanvas()->Draw(0, 0, &empty);
  // Drawing an empty bitmap or nullptr must leave every pixel white.
  dest->GetCanvas()->Draw(0, 0, nullptr);
  EXPECT_EQ(Pixels(*dest), std::vector<uint32_t>(4, 0xFFFFFF));
}

TEST(Canvas, DrawIntoAPalettisedBitmapTakesTheNearestColour) {
  auto source = SolidBitmap(pf24bit, 2, 1, static_cast<TColor>(RGB(250, 250, 250)));
  source->GetCanvas()->SetPixel(1, 0, static_cast<TColor>(RGB(20, 10, 0)));
  auto dest = SolidBitmap(pf1bit, 2, 1, clBlack);
  // Into the 1-bit destination, 250, 250, 250 maps to white and 20, 10, 0 maps to black.
  dest->GetCanvas()->Draw(0, 0, source.get());
  EXPECT_EQ(PixelRgb(*dest, 0, 0), 0xFFFFFFu);
  EXPECT_EQ(PixelRgb(*dest, 1, 0), 0u);
}

TEST(Canvas, TransparentBitmapsLeaveTheirKeyColourOut) {
  // The bottom-left pixel's colour (tmAuto) is the key.
  auto source = SolidBitmap(pf24bit, 3, 2, clFuchsia);
  source->GetCanvas()->SetPixel(1, 0, clRed);
  source->GetCanvas()->SetPixel(2, 1, clLime);
  source->SetTransparent(true);
  // With tmAuto, the key is the colour of the bottom-left pixel, (0, 1), which is still fuchsia.
  EXPECT_EQ(source->GetTransparentColor(), clFuchsia);
  auto dest = SolidBitmap(pf24bit, 6, 4, clBlue);
  dest->GetCanvas()->Draw(0, 0, source.get());
  // Source (0, 0) is fuchsia, the key, so the destination's blue shows through.
  EXPECT_EQ(PixelRgb(*dest, 0, 0), 0x0000FFu);
  EXPECT_EQ(PixelRgb(*dest, 1, 0), 0xFF0000u);
  EXPECT_EQ(PixelRgb(*dest, 2, 1), 0x00FF00u);
  EXPECT_EQ(PixelRgb(*dest, 0, 1), 0x0000FFu);
  // Stretched twice as large.
  dest->GetCanvas()->StretchDraw(Rect(0, 0, 6, 4), source.get());
  // At double size, dest (3, 1) comes from source (1, 0) and dest (5, 3) from source (2, 1).
  EXPECT_EQ(PixelRgb(*dest, 3, 1), 0xFF0000u);
  EXPECT_EQ(PixelRgb(*dest, 5, 3), 0x00FF00u);
  EXPECT_EQ(PixelRgb(*dest, 0, 3), 0x0000FFu);

  // A fixed key; the old key colour is drawn now.
  source->SetTransparentColor(clRed);
  EXPECT_EQ(source->GetTransparentMode(), tmFixed);
  auto second = SolidBitmap(pf24bit, 3, 2, clBlue);
  second->GetCanvas()->Draw(0, 0, source.get());
  EXPECT_EQ(PixelRgb(*second, 1, 0), 0x0000FFu);
  EXPECT_EQ(PixelRgb(*second, 0, 0), 0xFF00FFu);
  source->SetTransparentMode(tmAuto);
  // Back in tmAuto, the key is again read from the bottom-left pixel, not left at red.
  EXPECT_EQ(source->GetTransparentColor(), clFuchsia);
}

TEST(Canvas, CopyRectUsesTheCopyMode) {
  auto source = PatternBitmap(pf24bit, 4, 4);
  auto dest = SolidBitmap(pf24bit, 4, 4, static_cast<TColor>(RGB(0x12, 0x34, 0x56)));
  std::vector<uint32_t> before = Pixels(*dest);
  TCanvas* canvas = dest->GetCanvas();
  // cmSrcInvert XORs the source into the destination. The first copy changes the pixels because
  // the pattern is not all zero, and the second undoes it exactly.
  canvas->SetCopyMode(cmSrcInvert);
  canvas->CopyRect(Rect(0, 0, 4, 4), source->GetCanvas(), Rect(0, 0, 4, 4));
  EXPECT_NE(Pixels(*dest), before);
  canvas->CopyRect(Rect(0, 0, 4, 4), source->GetCanvas(), Rect(0, 0, 4, 4));
  EXPECT_EQ(Pixels(*dest), before);

  canvas->SetCopyMode(cmSrcCopy);
  // With cmSrcCopy, the source's top-left 2 x 2 is copied to the destination's bottom-right 2 x 2.
  // Pixel (1, 1) lies outside it and keeps 0x123456.
  canvas->CopyRect(Rect(2, 2, 4, 4), source->GetCanvas(), Rect(0, 0, 2, 2));
  EXPECT_EQ(PixelRgb(*dest, 3, 3), PixelRgb(*source, 1, 1));
  EXPECT_EQ(PixelRgb(*dest, 1, 1), 0x123456u);
}

TEST(Canvas, OnChangingAndOnChangeWrapEachDrawingCall) {
  auto bitmap = SolidBitmap(pf24bit, 4, 4, clWhite);
  TCanvas* canvas = bitmap->GetCanvas();
  std::vector<std::string> log;
  canvas->OnChanging = [&](TObject* sender) {
    EXPECT_EQ(sender, canvas);
    // OnChanging runs before the fill, so pixel 0, 0 still reads 16777215, which is white.
    log.push_back("changing " + std::to_string(PixelRgb(*bitmap, 0, 0)));
  };
  canvas->OnChange = [&](TObject*) { log.push_back("change"); };
  canvas->GetBrush()->SetColor(clBlack);
  canvas->FillRect(Rect(0, 0, 1, 1));
  canvas->TextExtent("x");  // measuring changes nothing
  canvas->MoveTo(1, 1);
  // Only FillRect draws. TextExtent and MoveTo fire neither event, and changing the brush colour
  // fires no canvas event.
  EXPECT_EQ(log, (std::vector<std::string>{"changing 16777215", "change"}));
}

TEST(Canvas, NeedsAHandleToDraw) {
  TCanvas canvas;
  EXPECT_FALSE(canvas.HandleAllocated());
  // A canvas without a DC refuses to draw with EInvalidOperation rather than drawing nowhere.
  EXPECT_THROW(canvas.FillRect(Rect(0, 0, 1, 1)), EInvalidOperation);

  // A DC made elsewhere can be attached and detached again.
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(2, 2);
  HDC dc = CreateCompatibleDC(0);
  // ReleaseHandle takes the section away from bitmap, so it can be selected into this DC. The test
  // then owns it and deletes it last.
  HBITMAP section = bitmap.ReleaseHandle();
  HGDIOBJ old = SelectObject(dc, section);
  canvas.SetHandle(dc);
  canvas.GetBrush()->SetColor(clRed);
  canvas.FillRect(Rect(0, 0, 2, 2));
  // Detaching takes the canvas's tools out of the DC, while the pixels drawn stay in the selected
  // section.
  canvas.SetHandle(0);
  EXPECT_EQ(GetPixel(dc, 1, 1), RGB(255, 0, 0));
  // The canvas's brush is out of the DC, so it can go.
  EXPECT_NE(GetCurrentObject(dc, OBJ_BRUSH), canvas.GetBrush()->GetHandle());
  // The original bitmap is selected back before the DC and the section are deleted, so no object
  // is deleted while still selected.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(section);
}

// Detaching puts back the objects the DC had before the canvas drew on it, whatever
// the canvas did to its tools in between: a tool changed after drawing is still
// selected into the DC until the next call that uses it.
TEST(Canvas, DetachingRestoresTheObjectsTheDcHadBefore) {
  // Each case draws with the canvas and may change its tools afterwards. The changed tool is still
  // selected in the DC when the canvas is detached.
  const struct {
    const char* What;
    std::function<void(TCanvas&)> Draw;
  } cases[] = {
      {"text", [](TCanvas& c) { c.TextOut(0, 0, "x"); }},
      {"text, then a new font size", [](TCanvas& c) { c.TextOut(0, 0, "x"); c.GetFont()->SetSize(20); }},
      {"text, then a new font colour", [](TCanvas& c) { c.TextOut(0, 0, "x"); c.GetFont()->SetColor(clRed); }},
      {"a rectangle, then new tools", [](TCanvas& c) {
         c.Rectangle(0, 0, 4, 4);
         c.GetPen()->SetWidth(3);
         c.GetBrush()->SetColor(clBlue);
       }},
      {"everything, then new tools",
       [](TCanvas& c) {
         c.Rectangle(0, 0, 4, 4);
         c.TextOut(0, 0, "x");
         c.GetPen()->SetColor(clRed);
         c.GetBrush()->SetStyle(bsClear);
         c.GetFont()->SetName("Arial");
       }},
      {"nothing", [](TCanvas&) {}},
  };
  for (const auto& c : cases) {
    HDC dc = CreateCompatibleDC(0);
    HBITMAP bits = CreateCompatibleBitmap(dc, 8, 8);
    HGDIOBJ oldBitmap = SelectObject(dc, bits);
    // The DC gets its own font, pen and brush before the canvas sees it. These are the objects
    // that must be current again after each detach.
    HFONT font = CreateFont(-13, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Tahoma");
    HPEN pen = CreatePen(PS_DOT, 1, RGB(0, 128, 0));
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    HGDIOBJ oldFont = SelectObject(dc, font);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    {
      TCanvas canvas;
      canvas.SetHandle(dc);
      c.Draw(canvas);
      canvas.SetHandle(0);
      EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), font) << c.What;
      EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), pen) << c.What;
      EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), brush) << c.What;
      // Attached again, the canvas selects its tools anew and takes them out again.
      canvas.SetHandle(dc);
      canvas.Rectangle(0, 0, 2, 2);
      canvas.TextOut(0, 0, "y");
      EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), canvas.GetFont()->GetHandle()) << c.What;
      canvas.Refresh();
      EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), font) << c.What << ", refreshed";
      EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), pen) << c.What << ", refreshed";
      EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), brush) << c.What << ", refreshed";
    }
    // The canvas is gone: the DC's own objects are still its own.
    EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), font) << c.What << ", freed";
    // The DC's original objects are selected back before anything is deleted, so none of the
    // deleted objects is still selected.
    SelectObject(dc, oldFont);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldBitmap);
    DeleteObject(font);
    DeleteObject(pen);
    DeleteObject(brush);
    DeleteObject(bits);
    DeleteDC(dc);
  }
}

TEST(Canvas, LockIsHeldByOneThreadAndCounted) {
  TCanvas canvas;
  // The lock counts repeated locks from the thread that holds it.
  canvas.Lock();
  canvas.Lock();
  EXPECT_EQ(canvas.GetLockCount(), 2);
  // TryLock by the holder succeeds and adds to the count. The Unlock that follows brings it back
  // to 2.
  EXPECT_TRUE(canvas.TryLock());  // the holder may take it again
  canvas.Unlock();
  bool otherGot = true;
  // Another thread cannot take the lock while this one holds it.
  std::thread([&] { otherGot = canvas.TryLock(); }).join();
  EXPECT_FALSE(otherGot);
  canvas.Unlock();
  // Three Unlocks in all match the three successful takes, so the count returns to 0.
  canvas.Unlock();
  EXPECT_EQ(canvas.GetLockCount(), 0);
  canvas.Unlock();  // not held: nothing happens
  EXPECT_EQ(canvas.GetLockCount(), 0);
  // Once released, another thread can take the lock, and it unlocks again before the thread ends.
  std::thread([&] {
    otherGot = canvas.TryLock();
    if (otherGot) canvas.Unlock();
  }).join();
  EXPECT_TRUE(otherGot);
}

}  // namespace
