// The view's geometry: client-to-bitmap conversion with zoom, scroll and centring,
// zoom rules, deep zooms and what a paint costs at them, fitting, scroll bars and
// their messages, and bad sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/image/allocation_watch.h"
#include "tests/image/views/views_test_util.h"

namespace {

using viewtest::ViewForm;

// Gives the view a width x height picture filled with a gradient.
void SetPicture(TDadirAvView* view, Integer width, Integer height) {
  TBitmap* b = view->GetBitmap();
  ASSERT_NE(b, nullptr);
  b->SetSize(width, height);
  for (Integer y = 0; y < height; ++y) {
    auto* row = static_cast<Byte*>(b->ScanLine(y));
    for (Integer x = 0; x < width; ++x) {
      row[x * 3] = static_cast<Byte>(x);
      row[x * 3 + 1] = static_cast<Byte>(y);
      row[x * 3 + 2] = static_cast<Byte>(x + y);
    }
  }
  view->Update();
}

TEST(ViewCoordinates, CentredImageAtFullSize) {
  ViewForm f(300, 300);
  SetPicture(f.view, 200, 100);
  EXPECT_EQ(f.view->GetClientWidth(), 300);
  EXPECT_EQ(f.view->GetOffsetX(), 50);
  EXPECT_EQ(f.view->GetOffsetY(), 100);
  f.view->CalcPaintCoef();
  const TRect src = f.view->GetPaintSource();
  EXPECT_EQ((std::vector<Integer>{src.left, src.top, src.right, src.bottom}),
            (std::vector<Integer>{0, 0, 200, 100}));
  EXPECT_EQ(f.view->GetPaintDestWidth(), 200);
  EXPECT_EQ(f.view->GetPaintDestHeight(), 100);
  EXPECT_EQ(f.view->XScr2Bmp(50), 0);
  EXPECT_EQ(f.view->XScr2Bmp(249), 199);
  EXPECT_EQ(f.view->XBmp2Scr(0), 50);
  EXPECT_EQ(f.view->YScr2Bmp(100), 0);
  EXPECT_EQ(f.view->YBmp2Scr(99), 199);
}

TEST(ViewCoordinates, EnlargedAndReducedColumns) {
  ViewForm f(300, 300);
  SetPicture(f.view, 200, 200);
  f.view->SetZoom(400);
  f.view->CalcPaintCoef();
  ASSERT_EQ(f.view->GetViewX(), 0);
  for (Integer x = 0; x < 4; ++x) EXPECT_EQ(f.view->XScr2Bmp(x), 0) << x;
  EXPECT_EQ(f.view->XScr2Bmp(4), 1);
  EXPECT_EQ(f.view->XBmp2Scr(1), 4);

  f.view->SetZoom(50);
  f.view->CalcPaintCoef();
  const Integer off = f.view->GetOffsetX();
  EXPECT_EQ(f.view->GetPaintDestWidth(), 100);
  for (Integer i = 1; i < 100; ++i) {
    EXPECT_EQ(f.view->XScr2Bmp(off + i), 2 * i) << i;
    EXPECT_EQ(f.view->XBmp2Scr(2 * i), off + i) << i;
    EXPECT_EQ(f.view->XBmp2Scr(2 * i - 1), off + i) << i;
  }
}

// Conversions at several zooms and scroll positions against the arithmetic they
// stand for: the bitmap column under client x is (x - offset + origin) x 100 / zoom.
TEST(ViewCoordinates, TableAtSeveralZoomsAndScrollPositions) {
  struct Case {
    double zoom;
    Integer viewX, viewY;
  };
  const std::vector<Case> cases = {{100, 0, 0},   {100, 37, 20}, {33, 0, 0},  {50, 0, 0},
                                   {150, 90, 40}, {200, 123, 77}, {400, 301, 1}, {800, 1000, 600}};
  ViewForm f(240, 180);
  SetPicture(f.view, 320, 240);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << " origin " << c.viewX << "," << c.viewY);
    f.view->SetZoom(c.zoom);
    f.view->SetViewXY(c.viewX, c.viewY);
    f.view->CalcPaintCoef();
    Integer maxX, maxY;
    f.view->GetMaxViewXY(maxX, maxY);
    EXPECT_LE(f.view->GetViewX(), std::max(maxX, 0));
    const Integer offX = f.view->GetOffsetX(), offY = f.view->GetOffsetY();
    for (Integer x = offX; x < offX + f.view->GetPaintDestWidth(); ++x) {
      // Within one source pixel of the exact column (the source rectangle is rounded
      // to whole pixels, which stretches the scale by less than one pixel).
      const double exact = (x - offX + f.view->GetViewX()) * 100.0 / c.zoom;
      EXPECT_NEAR(f.view->XScr2Bmp(x), exact, 1.0 + 100.0 / c.zoom) << x;
      EXPECT_GE(f.view->XScr2Bmp(x), 0);
      EXPECT_LT(f.view->XScr2Bmp(x), 320);
    }
    for (Integer y = offY; y < offY + f.view->GetPaintDestHeight(); ++y) {
      const double exact = (y - offY + f.view->GetViewY()) * 100.0 / c.zoom;
      EXPECT_NEAR(f.view->YScr2Bmp(y), exact, 1.0 + 100.0 / c.zoom) << y;
    }
    // Round trip of every visible bitmap column when one column spans whole pixels.
    if (c.zoom >= 100) {
      const TRect src = f.view->GetPaintSource();
      for (Integer b = src.left; b < src.right - 1; ++b)
        EXPECT_EQ(f.view->XScr2Bmp(f.view->XBmp2Scr(b)), b) << b;
    }
  }
}

// Client-to-bitmap and bitmap-to-client conversion as a table: picture size, view
// size, zoom (0 fits), scroll, Center, the centring offsets the layout gives, and
// points each way.
TEST(ViewCoordinates, ConversionTableWithScrollAndCentring) {
  struct Pt {
    Integer from, to;
  };
  struct Case {
    const char* name;
    Integer imgW, imgH, viewW, viewH;
    double zoom;  // 0: Fit
    Integer scrollX, scrollY;
    bool center;
    Integer offX, offY;
    std::vector<Pt> scr2bmpX, scr2bmpY, bmp2scrX, bmp2scrY;
  };
  const std::vector<Case> cases = {
      {"smaller than the view, centred", 200, 100, 300, 300, 100, 0, 0, true, 50, 100,
       {{50, 0}, {51, 1}, {249, 199}, {49, -1}}, {{100, 0}, {199, 99}},
       {{0, 50}, {199, 249}}, {{0, 100}, {99, 199}}},
      {"smaller than the view, not centred", 200, 100, 300, 300, 100, 0, 0, false, 0, 0,
       {{0, 0}, {199, 199}}, {{0, 0}, {99, 99}}, {{0, 0}, {199, 199}}, {{99, 99}}},
      {"fitted: centred across the free axis", 600, 400, 256, 192, 0, 0, 0, true, 0, 10,
       {{0, 0}, {255, 597}}, {{10, 0}, {180, 397}, {181, 399}, {9, -2}},
       {{0, 0}}, {{0, 10}}},
      {"half size, centred both ways", 320, 240, 240, 180, 50, 0, 0, true, 40, 30,
       {{40, 0}, {41, 2}, {199, 318}}, {{30, 0}, {31, 2}},
       {{0, 40}, {1, 41}, {2, 41}, {318, 199}}, {{0, 30}, {2, 31}}},
      {"double size, scrolled: no offsets", 320, 240, 240, 180, 200, 100, 50, true, 0, 0,
       {{0, 50}, {1, 50}, {2, 51}, {239, 169}}, {{0, 25}, {179, 114}},
       {{50, 0}, {51, 2}, {169, 238}}, {{25, 0}, {26, 2}}},
      {"wider than the view, scrolled across, centred down", 400, 100, 200, 200, 100, 120, 0,
       true, 0, 50, {{0, 120}, {199, 319}}, {{50, 0}, {149, 99}}, {{120, 0}, {319, 199}},
       {{0, 50}, {99, 149}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewForm f(c.viewW, c.viewH);
    f.view->SetCenter(c.center);
    SetPicture(f.view, c.imgW, c.imgH);
    if (c.zoom == 0)
      f.view->Fit();
    else
      f.view->SetZoom(c.zoom);
    f.view->SetViewXY(c.scrollX, c.scrollY);
    f.view->CalcPaintCoef();
    EXPECT_EQ(f.view->GetViewX(), c.scrollX);
    EXPECT_EQ(f.view->GetViewY(), c.scrollY);
    EXPECT_EQ(f.view->GetOffsetX(), c.offX);
    EXPECT_EQ(f.view->GetOffsetY(), c.offY);
    for (const Pt& p : c.scr2bmpX) EXPECT_EQ(f.view->XScr2Bmp(p.from), p.to) << "client x " << p.from;
    for (const Pt& p : c.scr2bmpY) EXPECT_EQ(f.view->YScr2Bmp(p.from), p.to) << "client y " << p.from;
    for (const Pt& p : c.bmp2scrX) EXPECT_EQ(f.view->XBmp2Scr(p.from), p.to) << "bitmap x " << p.from;
    for (const Pt& p : c.bmp2scrY) EXPECT_EQ(f.view->YBmp2Scr(p.from), p.to) << "bitmap y " << p.from;
    // What is painted sits at the offsets: the background left of and above it.
    f.Paint();
    if (c.offX > 0) {
      EXPECT_EQ(viewtest::PixelOf(f.view->GetBackBuffer(), c.offX - 1, c.offY + 1),
                viewtest::PixelOf(f.view->GetBackBuffer(), 0, 0));
    }
    if (c.offY > 0) {
      EXPECT_NE(viewtest::PixelOf(f.view->GetBackBuffer(), c.offX + 2, c.offY),
                viewtest::PixelOf(f.view->GetBackBuffer(), c.offX + 2, c.offY - 1));
    }
  }
}

TEST(ViewCoordinates, VeryWideSourceAtASmallZoomKeepsItsTables) {
  // 140000 columns at 0.2 %: a 32-bit product of the fixed-point step would wrap.
  ViewForm f(300, 100);
  TIEBitmap* store = f.view->GetIEBitmap();
  f.view->SetLegacyBitmap(false);
  store = f.view->GetIEBitmap();
  store->Allocate(140000, 2, ie24RGB);
  store->Fill(0x336699);
  f.view->Update();
  f.view->SetZoom(0.2);
  f.view->CalcPaintCoef();
  const Integer dst = f.view->GetPaintDestWidth();
  ASSERT_GT(dst, 200);
  const Integer off = f.view->GetOffsetX();
  EXPECT_EQ(f.view->XScr2Bmp(off), 0);
  EXPECT_NEAR(f.view->XScr2Bmp(off + dst - 1), 140000.0 * (dst - 1) / dst, 600);
  for (Integer x = off + 1; x < off + dst; ++x)
    ASSERT_GE(f.view->XScr2Bmp(x), f.view->XScr2Bmp(x - 1));
  EXPECT_NEAR(f.view->XBmp2Scr(139000), off + 139000 * 0.002, 2);
  f.Paint();  // and it paints
}

TEST(ViewZoom, BadZoomsChangeNothing) {
  ViewForm f(200, 200);
  SetPicture(f.view, 100, 100);
  int changes = 0;
  f.view->OnViewChange = [&](TObject*, Integer) { ++changes; };
  f.view->SetZoom(0);
  f.view->SetZoom(-5);
  f.view->SetZoom(std::nan(""));
  f.view->SetZoom(100);  // the zoom it has
  EXPECT_EQ(f.view->GetZoom(), 100);
  EXPECT_EQ(changes, 0);
  f.view->SetZoom(250);
  EXPECT_EQ(f.view->GetZoom(), 250);
  EXPECT_GT(changes, 0);
}

TEST(ViewZoom, AutomaticFitRules) {
  {
    ViewForm f(100, 100);
    f.view->AutoFit = true;
    SetPicture(f.view, 1, 1);
    EXPECT_EQ(f.view->GetZoom(), 100);
    SetPicture(f.view, 4000, 10);
    EXPECT_GE(f.view->GetZoom(), 1);
    SetPicture(f.view, 400, 200);
    EXPECT_DOUBLE_EQ(f.view->GetZoom(), 25);
    EXPECT_EQ(f.view->GetZoomedWidth(), 100);
  }
  {
    ViewForm f(200, 200);
    f.view->AutoShrink = true;
    SetPicture(f.view, 50, 40);
    EXPECT_EQ(f.view->GetZoom(), 100);
    SetPicture(f.view, 400, 100);
    EXPECT_DOUBLE_EQ(f.view->GetZoom(), 50);
  }
  {
    ViewForm f(200, 200);
    f.view->AutoStretch = true;
    SetPicture(f.view, 400, 100);
    EXPECT_EQ(f.view->GetZoom(), 100);
    SetPicture(f.view, 50, 25);
    EXPECT_DOUBLE_EQ(f.view->GetZoom(), 400);
  }
  TDadirAvView loose(nullptr);
  EXPECT_EQ(loose.GetOptimalZoom(0, 10, 10, 10, true, true), 100);
  EXPECT_EQ(loose.GetOptimalZoom(10, 10, -3, 10, true, true), 100);
}

TEST(ViewZoom, FitWithCropShadowLeavesTheFrameFree) {
  ViewForm f(210, 110);
  SetPicture(f.view, 400, 100);
  f.view->SetBackgroundStyle(iebsCropShadow);
  f.view->Fit();
  EXPECT_DOUBLE_EQ(f.view->GetZoom(), 50);  // min((110 - 10) / 1, (210 - 10) / 4)
}

TEST(ViewZoom, ZoomFromAWholeViewKeepsTheTopLeftCorner) {
  ViewForm f(200, 200);
  SetPicture(f.view, 150, 150);
  f.view->SetZoom(300);
  EXPECT_EQ(f.view->GetViewX(), 0);
  EXPECT_EQ(f.view->GetViewY(), 0);
}

TEST(ViewZoom, ZoomAtBringsThePointToTheCentre) {
  ViewForm f(200, 200);
  SetPicture(f.view, 400, 400);
  f.view->SetZoom(100);
  f.view->ZoomAt(150, 150, 200);  // bitmap (150, 150)
  f.view->CalcPaintCoef();
  EXPECT_NEAR(f.view->XScr2Bmp(100), 150, 1);
  EXPECT_NEAR(f.view->YScr2Bmp(100), 150, 1);
}

TEST(ViewScroll, OriginClampsAndNotifies) {
  ViewForm f(200, 200, ssBoth);
  SetPicture(f.view, 400, 300);
  std::vector<Integer> changes;
  f.view->OnViewChange = [&](TObject*, Integer c) { changes.push_back(c); };
  Integer maxX, maxY;
  f.view->GetMaxViewXY(maxX, maxY);
  EXPECT_GT(maxX, 0);
  EXPECT_TRUE(f.view->GetHScrollBarShown());
  EXPECT_TRUE(f.view->GetVScrollBarShown());
  f.view->SetViewX(100000);
  EXPECT_EQ(f.view->GetViewX(), maxX);
  EXPECT_EQ(changes, (std::vector<Integer>{0}));
  f.view->SetViewXY(100000, -4);  // clamps to where it is already: nothing
  f.view->SetViewXY(maxX, 0);
  EXPECT_EQ(changes.size(), 1u);
}

TEST(ViewScroll, ScrollBarMessages) {
  ViewForm f(200, 200, ssBoth);
  SetPicture(f.view, 800, 600);
  const HWND window = f.view->GetHandle();
  Integer maxX, maxY;
  f.view->GetMaxViewXY(maxX, maxY);
  SendMessage(window, WM_HSCROLL, SB_LINERIGHT, 0);
  EXPECT_EQ(f.view->GetViewX(), 1);
  SendMessage(window, WM_HSCROLL, SB_PAGERIGHT, 0);
  EXPECT_EQ(f.view->GetViewX(), 1 + f.view->GetClientWidth());
  SendMessage(window, WM_HSCROLL, SB_RIGHT, 0);
  EXPECT_EQ(f.view->GetViewX(), maxX);
  SendMessage(window, WM_HSCROLL, SB_LEFT, 0);
  EXPECT_EQ(f.view->GetViewX(), 0);
  SendMessage(window, WM_VSCROLL, SB_THUMBPOSITION | (65535u << 16), 0);
  EXPECT_NEAR(f.view->GetViewY(), maxY, 12);
  f.view->GetVScrollBarParams()->Tracking = false;
  SendMessage(window, WM_VSCROLL, SB_THUMBTRACK | (100u << 16), 0);
  EXPECT_NEAR(f.view->GetViewY(), maxY, 12);
  f.view->GetHScrollBarParams()->LineStep = 10;
  f.view->SetZoom(300);
  const Integer before = f.view->GetViewX();
  SendMessage(window, WM_HSCROLL, SB_LINERIGHT, 0);
  EXPECT_EQ(f.view->GetViewX(), before + 30);
}

// The ideal size of the control and the scroll steps at zooms whose zoomed picture
// reaches the largest Integer: they stop there instead of wrapping. The paint stays
// locked, so only the geometry is asked for.
TEST(ViewScroll, IdealSizeAndStepsStopAtTheLargestInteger) {
  constexpr Integer kMax = 2147483647;
  struct Case {
    Integer width, height;
    double zoom;
    TScrollStyle bars;
    Integer idealW, idealH;  // -1: the zoomed size + 1 + the frame the bars take
  };
  const Case cases[] = {
      {200, 100, 100, ssNone, 201, 101},
      {200, 100, 250, ssNone, 501, 251},
      {800, 600, 100, ssBoth, -1, -1},
      {640, 480, 1e300, ssNone, kMax, kMax},
      {640, 480, 1e300, ssBoth, kMax, kMax},
      {1, 1, 214748364700.0, ssNone, kMax, kMax},       // Trunc gives the largest Integer
      {1, 1, 214748364600.0, ssNone, kMax, kMax},       // one below it, + 1
      {1, 1, 214748364600.0, ssHorizontal, kMax, kMax}, // and the bar's frame
      {640, 480, 1e7, ssVertical, 64000001, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.zoom);
    ViewForm f(300, 300, c.bars);
    SetPicture(f.view, c.width, c.height);
    f.view->LockPaint();
    f.view->SetZoom(c.zoom);
    const Integer frameW = c.bars == ssHorizontal || c.bars == ssBoth ? f.view->GetWidth() - f.view->GetClientWidth() : 0;
    const Integer frameH = c.bars == ssVertical || c.bars == ssBoth ? f.view->GetHeight() - f.view->GetClientHeight() : 0;
    const auto sized = [](double v, Integer frame) {
      return static_cast<Integer>(std::min(std::trunc(v) + 1 + frame, static_cast<double>(kMax)));
    };
    EXPECT_EQ(f.view->GetIdealComponentWidth(), c.idealW >= 0 ? c.idealW : sized(c.width / 100.0 * c.zoom, frameW));
    EXPECT_EQ(f.view->GetIdealComponentHeight(),
              c.idealH >= 0 ? c.idealH : sized(c.height / 100.0 * c.zoom, frameH));

    // Line and page steps of many units: as far as the origin goes.
    f.view->GetHScrollBarParams()->LineStep = 100000;
    f.view->GetHScrollBarParams()->PageStep = kMax;
    f.view->GetVScrollBarParams()->PageStep = kMax;
    Integer maxX, maxY;
    f.view->GetMaxViewXY(maxX, maxY);
    const HWND window = f.view->GetHandle();
    SendMessage(window, WM_HSCROLL, SB_LINERIGHT, 0);
    EXPECT_EQ(f.view->GetViewX(), maxX);
    SendMessage(window, WM_HSCROLL, SB_PAGELEFT, 0);
    EXPECT_EQ(f.view->GetViewX(), 0);
    SendMessage(window, WM_VSCROLL, SB_PAGEDOWN, 0);
    EXPECT_EQ(f.view->GetViewY(), maxY);
    SendMessage(window, WM_VSCROLL, SB_PAGEUP, 0);
    EXPECT_EQ(f.view->GetViewY(), 0);
  }
}

TEST(ViewScroll, FittingImageHidesOrDisablesTheBars) {
  ViewForm f(200, 200, ssBoth);
  SetPicture(f.view, 100, 100);
  EXPECT_FALSE(f.view->GetHScrollBarShown());
  EXPECT_FALSE(f.view->RequiresScrollBars());
  f.view->SetScrollBarsAlwaysVisible(true);
  EXPECT_TRUE(f.view->GetHScrollBarShown());
  EXPECT_TRUE(f.view->GetVScrollBarShown());
}

// A picture laid out while the centring offsets are still those of the last one: a
// bar that appears makes the other one needed and the first one not, round and round.
// Each bar resizes the client area, and the view lays itself out again from there;
// the relayout ends, and the next fit shows the picture whole without bars.
TEST(ViewScroll, BarsThatComeAndGoWithEachOtherEndTheLayout) {
  struct Case {
    Integer clientW, clientH, picW, picH;
    double zoom;
  };
  for (const Case& c : {Case{137, 154, 40, 30, 470}, Case{154, 137, 30, 40, 470}}) {
    SCOPED_TRACE(testing::Message() << c.picW << " x " << c.picH << " at " << c.zoom);
    ViewForm f(c.clientW, c.clientH, ssBoth);
    f.view->SetCenter(true);
    f.view->SetZoom(c.zoom);
    f.view->Blank();
    SetPicture(f.view, c.picW, c.picH);
    viewtest::Pump();
    f.view->Fit();
    EXPECT_FALSE(f.view->RequiresScrollBars());
    EXPECT_FALSE(f.view->GetHScrollBarShown());
    EXPECT_FALSE(f.view->GetVScrollBarShown());
  }
}

TEST(ViewBadInput, EmptyStoreZeroWidthAndNoParent) {
  ViewForm f(200, 200);
  f.view->Blank();
  EXPECT_TRUE(f.view->IsEmpty());
  f.Paint();
  f.view->GetIEBitmap()->Allocate(0, 0, ie24RGB);
  f.view->Update();
  f.view->Fit();
  f.view->SetZoom(300);
  f.Paint();
  f.view->SetBounds(0, 0, 0, 120);  // a view 0 pixels wide
  SetPicture(f.view, 50, 50);
  f.view->Fit();
  f.Paint();
  f.view->CalcPaintCoef();
  EXPECT_LE(f.view->GetPaintDestWidth(), std::max(f.view->GetClientWidth(), 0));
  TDadirAvView loose(nullptr);
  EXPECT_EQ(loose.GetClientWidth(), 50);
  EXPECT_EQ(loose.GetClientHeight(), 50);
  SetPicture(&loose, 20, 20);
  loose.Fit();
  loose.Update();
}

// A 640 x 480 picture in a 300 x 300 view with both scroll bars, zoomed from 100 %
// to depths where the zoomed picture and then one of its pixels no longer fit in
// 32-bit coordinates: the geometry, the scroll bars and the conversions at each zoom,
// at the origin the zoom leaves and at the far end, and the pixels painted. Past the
// largest zoom that fits (one pixel 2147483647 screen pixels wide) the view is as at
// that zoom: the first pixel fills the client area and there is nothing to scroll.
TEST(ViewZoom, DeepZoomsKeepTheirGeometryAndConversions) {
  constexpr Integer kMax = 2147483647;
  constexpr Integer kMin = -2147483647 - 1;
  struct Conversion {
    Integer from, to;
  };
  struct Case {
    double zoom;
    Integer client;                        // both axes
    Integer zoomedW, zoomedH, maxX, maxY;  // also the scroll bars' range
    TRect source;                          // the paint coefficients at the first origin
    Integer dest;                          // destination width and height
    std::vector<Conversion> scr2bmp;       // both axes, at the first origin
    std::vector<Conversion> bmp2scr;
    TRect endSource;  // scrolled to the maximum origin
    Conversion endScr2bmpX, endScr2bmpY, endBmp2scrX, endBmp2scrY;
  };
  const std::vector<Conversion> deepScr2Bmp = {{-1000000, 0}, {-1, 0}, {0, 0}, {282, 0}, {283, 0}, {1000000, 0}};
  const std::vector<Case> cases = {
      {100, 283, 640, 480, 357, 197, {0, 0, 283, 283}, 283,
       {{kMin, kMin}, {-1000000, -1000000}, {-1, -1}, {0, 0}, {282, 282}, {283, 283}, {1000000, 1000000}, {kMax, kMax}},
       {{-1, -1}, {0, 0}, {357, 357}, {640, 640}, {100000, 100000}},
       {357, 197, 640, 480}, {0, 357}, {0, 197}, {640, 283}, {480, 283}},
      {1e6, 283, 6400000, 4800000, 6404717, 4804717, {0, 0, 1, 1}, 10000,
       {{kMin, -214748}, {-1000000, -100}, {-1, 0}, {0, 0}, {282, 0}, {283, 0}, {1000000, 100}, {kMax, 214748}},
       {{-1, -10000}, {0, 0}, {357, 3570000}, {640, 6400000}, {100000, 1000000000}},
       {640, 480, 640, 480}, {0, 640}, {0, 480}, {640, 0}, {640, 1600000}},
      {1e9, 283, kMax, kMax, kMax - 283, kMax - 283, {0, 0, 1, 1}, 10000000,
       {{kMin, -214}, {kMax, 214}},
       {{-1, -10000000}, {0, 0}, {357, kMax}, {640, kMax}, {100000, kMax}},
       {640, 480, 640, 480}, {0, 640}, {0, 480}, {640, kMax}, {480, kMax}},
      {2e10, 283, kMax, kMax, kMax - 283, kMax - 283, {0, 0, 1, 1}, 200000000,
       {{kMin, -10}, {kMax, 10}},
       {{-1, -200000000}, {0, 0}, {357, kMax}, {640, kMax}},
       {640, 480, 640, 480}, {0, 640}, {0, 480}, {640, kMax}, {480, kMax}},
      {1e11, 283, kMax, kMax, kMax - 283, kMax - 283, {0, 0, 1, 1}, 1000000000,
       {{kMin, -2}, {kMax, 2}},
       {{-1, -1000000000}, {0, 0}, {357, kMax}, {640, kMax}},
       {640, 480, 640, 480}, {0, 640}, {0, 480}, {640, kMax}, {480, kMax}},
      {kMax * 100.0, 300, kMax, kMax, 0, 0, {0, 0, 1, 1}, kMax,
       {{kMin, -1}, {kMax, 0}},
       {{-1, -kMax}, {0, 0}, {1, kMax}, {640, kMax}},
       {0, 0, 1, 1}, {299, 0}, {299, 0}, {1, kMax}, {1, kMax}},
      {1e300, 300, kMax, kMax, 0, 0, {0, 0, 1, 1}, kMax,
       {{kMin, -1}, {kMax, 0}},
       {{-1, -kMax}, {0, 0}, {1, kMax}, {640, kMax}},
       {0, 0, 1, 1}, {299, 0}, {299, 0}, {1, kMax}, {1, kMax}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "zoom " << c.zoom);
    ViewForm f(300, 300, ssBoth);
    SetPicture(f.view, 640, 480);
    TDadirAvView* v = f.view;
    v->SetZoom(c.zoom);
    f.Paint();
    EXPECT_EQ(v->GetZoom(), c.zoom);
    EXPECT_EQ(v->GetClientWidth(), c.client);
    EXPECT_EQ(v->GetClientHeight(), c.client);
    EXPECT_EQ(v->GetZoomedWidth(), c.zoomedW);
    EXPECT_EQ(v->GetZoomedHeight(), c.zoomedH);
    Integer maxX, maxY;
    v->GetMaxViewXY(maxX, maxY);
    EXPECT_EQ(maxX, c.maxX);
    EXPECT_EQ(maxY, c.maxY);
    EXPECT_EQ(v->GetHScrollBarShown(), c.maxX > 0);
    if (c.maxX > 0) {
      EXPECT_DOUBLE_EQ(v->GetHScrollFactor(), (static_cast<double>(c.client) + c.maxX) / 65536);
      EXPECT_EQ(GetScrollPos(v->GetHandle(), SB_HORZ),
                static_cast<Integer>(v->GetViewX() / v->GetHScrollFactor()));
    }
    const TRect src = v->GetPaintSource();
    EXPECT_EQ((std::vector<Integer>{src.left, src.top, src.right, src.bottom}),
              (std::vector<Integer>{c.source.left, c.source.top, c.source.right, c.source.bottom}));
    EXPECT_EQ(v->GetPaintDestWidth(), c.dest);
    EXPECT_EQ(v->GetPaintDestHeight(), c.dest);
    std::vector<Conversion> scr2bmp = c.scr2bmp;
    if (c.zoom > 1e6) scr2bmp.insert(scr2bmp.end(), deepScr2Bmp.begin(), deepScr2Bmp.end());
    for (const Conversion& k : scr2bmp) {
      EXPECT_EQ(v->XScr2Bmp(k.from), k.to) << "XScr2Bmp " << k.from;
      EXPECT_EQ(v->YScr2Bmp(k.from), k.to) << "YScr2Bmp " << k.from;
    }
    for (const Conversion& k : c.bmp2scr) {
      EXPECT_EQ(v->XBmp2Scr(k.from), k.to) << "XBmp2Scr " << k.from;
      EXPECT_EQ(v->YBmp2Scr(k.from), k.to) << "YBmp2Scr " << k.from;
    }
    // The corners of the client area show the picture's pixels the conversions name.
    for (const Integer at : {0, c.client - 1})
      EXPECT_EQ(viewtest::PixelOf(v->GetBackBuffer(), at, at),
                viewtest::PixelOf(v->GetBitmap(), v->XScr2Bmp(at), v->YScr2Bmp(at)))
          << at;

    // The far end, and a line further that stays there.
    v->SetViewXY(c.maxX, c.maxY);
    f.Paint();
    const TRect end = v->GetPaintSource();
    EXPECT_EQ((std::vector<Integer>{end.left, end.top, end.right, end.bottom}),
              (std::vector<Integer>{c.endSource.left, c.endSource.top, c.endSource.right,
                                    c.endSource.bottom}));
    EXPECT_EQ(v->XScr2Bmp(c.endScr2bmpX.from), c.endScr2bmpX.to);
    EXPECT_EQ(v->YScr2Bmp(c.endScr2bmpY.from), c.endScr2bmpY.to);
    EXPECT_EQ(v->XBmp2Scr(c.endBmp2scrX.from), c.endBmp2scrX.to);
    EXPECT_EQ(v->YBmp2Scr(c.endBmp2scrY.from), c.endBmp2scrY.to);
    SendMessage(v->GetHandle(), WM_HSCROLL, SB_LINERIGHT, 0);
    SendMessage(v->GetHandle(), WM_VSCROLL, SB_PAGEDOWN, 0);
    EXPECT_EQ(v->GetViewX(), c.maxX);
    EXPECT_EQ(v->GetViewY(), c.maxY);
  }
}

// The work of a paint follows the client area: no zoom makes the coordinate tables
// hold more entries than at 100 %, and (where allocations can be watched) no block a
// zoom and paint allocate, with or without a zoom filter, outgrows a few back buffers.
TEST(ViewZoom, PaintWorkDoesNotGrowWithTheZoom) {
  ViewForm f(300, 300, ssBoth);
  SetPicture(f.view, 640, 480);
  f.Paint();
  const size_t atFullSize = f.view->GetCoordTableEntries();
  ASSERT_GT(atFullSize, 0u);
  constexpr size_t kBlockLimit = 1 << 20;  // the back buffer is 300 x 300 x 3 bytes
  for (const TResampleFilter filter : {rfNone, rfBicubic}) {
    f.view->SetZoomFilter(filter);
    for (const double zoom : {100.0, 1e4, 1e6, 1e8, 101.0}) {
      SCOPED_TRACE(testing::Message() << "zoom " << zoom << " filter " << static_cast<int>(filter));
      allocwatch::AllocationWatch watch;
      f.view->SetZoom(zoom);
      f.Paint();
      EXPECT_LE(f.view->GetCoordTableEntries(), atFullSize);
      EXPECT_GT(f.view->GetCoordTableEntries(), 0u);
      EXPECT_LE(watch.Largest(), kBlockLimit);
    }
  }
}

// At a zoom past every 32-bit extent the image area ends far beyond the canvas; the
// frame styles paint around it without overflowing, behind a translucent picture.
TEST(ViewZoom, FramesOfAnImageAreaBeyondTheCanvas) {
  for (const TIEBackgroundStyle style : {iebsCropped, iebsCropShadow}) {
    SCOPED_TRACE(static_cast<int>(style));
    ViewForm f(120, 90);
    SetPicture(f.view, 40, 30);
    f.view->SetBackgroundStyle(style);
    f.view->GetLayer(0)->Transparency = 128;
    f.view->SetZoom(1e300);
    f.Paint();
    EXPECT_EQ(f.view->GetPaintDestWidth(), 2147483647);
    // Half the picture's first pixel over the button face: the same colour everywhere.
    EXPECT_EQ(viewtest::PixelOf(f.view->GetBackBuffer(), 0, 0),
              viewtest::PixelOf(f.view->GetBackBuffer(), 119, 89));
  }
}

}  // namespace
