// Rendering of pixel stores into framework bitmaps and onto canvases: 14-bit
// fixed-point zoom, alpha and transparency blends, row reuse, clipping on every side,
// the resampling path, bands and gamma.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "image/model/iebitmap.h"
#include "image/model/ieutils.h"
#include "image/proc/dadiravproc.h"

namespace {

// A colour from both coordinates, each channel wrapping modulo 256, so a wrong source row or
// column changes the pixel; (1, 0) gives {30, 7, 3}.
TRGB Pat(int x, int y) {
  return TRGB{static_cast<Byte>(x * 29 + y * 7 + 1), static_cast<Byte>(x * 5 + y * 41 + 2),
              static_cast<Byte>((x * y * 11 + 3) & 0xFF)};
}

// A 24-bit store filled with Pat, in the store's default location.
std::unique_ptr<TIEBitmap> Store24(int w, int h) {
  auto b = std::make_unique<TIEBitmap>();
  b->Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b->SetPixels_ie24RGB(x, y, Pat(x, y));
  return b;
}

// The fill of target bitmaps: a pixel still equal to it after a render was not drawn.
constexpr TRGB kSentinel{11, 22, 33};

// A 24-bit target with every pixel set to fill, so untouched pixels are recognisable.
std::unique_ptr<TBitmap> TargetBitmap(int w, int h, TRGB fill = kSentinel) {
  auto bmp = std::make_unique<TBitmap>();
  bmp->SetPixelFormat(pf24bit);
  bmp->SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) static_cast<TRGB*>(bmp->ScanLine(y))[x] = fill;
  return bmp;
}

TRGB At(TBitmap& bmp, int x, int y) { return static_cast<TRGB*>(bmp.ScanLine(y))[x]; }

// Draws with the common defaults: no tables, no update rectangle, opaque.
void Render(TIEBitmap& store, TBitmap& bmp, int xDst, int yDst, int dxDst, int dyDst, int xSrc,
            int ySrc, int dxSrc, int dySrc, TResampleFilter filter = rfNone, bool reuseRows = false,
            int transparency = 255, bool useAlpha = false, const TRect* update = nullptr) {
  // No row table and no column or row lookup are passed, so RenderToTBitmap works out its own;
  // useAlpha and reuseRows come before transparency and the filter.
  store.RenderToTBitmap(&bmp, nullptr, nullptr, nullptr, update, xDst, yDst, dxDst, dyDst, xSrc,
                        ySrc, dxSrc, dySrc, useAlpha, reuseRows, transparency, filter);
}

// The nearest source pixel of the 14-bit fixed-point zoom, computed independently.
int SrcOf(int d, int src0, int dSrc, int dDst) {
  // The step is dSrc / dDst in 14-bit fixed point, truncated: 3 source pixels over 7 give floor(3
  // / 7 x 16384) = 7021, and destination pixel 6 maps to 6 x 7021 >> 14 = 2.
  const auto step = static_cast<long long>(static_cast<double>(dSrc) / dDst * 16384);
  return src0 + static_cast<int>((d * step) >> 14);
}

// Every bitmap pixel: inside the destination rectangle the zoomed source pixel,
// outside it the sentinel.
void ExpectZoomed(TBitmap& bmp, TIEBitmap& store, int xDst, int yDst, int dxDst, int dyDst,
                  int xSrc, int ySrc, int dxSrc, int dySrc) {
  // Failures are reported for the first five wrong pixels only.
  int shown = 0;
  for (int y = 0; y < bmp.GetHeight(); ++y)
    for (int x = 0; x < bmp.GetWidth(); ++x) {
      // A zero-size destination makes every pixel expect the sentinel, which the clipping and
      // empty-input tests rely on.
      const bool inside = x >= xDst && x < xDst + dxDst && y >= yDst && y < yDst + dyDst;
      const TRGB expected = inside ? store.GetPixels_ie24RGB(SrcOf(x - xDst, xSrc, dxSrc, dxDst),
                                                             SrcOf(y - yDst, ySrc, dySrc, dyDst))
                                   : kSentinel;
      if (!(At(bmp, x, y) == expected) && shown++ < 5)
        ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
    }
}

}  // namespace

TEST(IERender, OneToOneCopiesRowsExactly) {
  auto store = Store24(100, 100);
  auto bmp = TargetBitmap(100, 100);
  // Equal sizes make the step exactly 16384, one source pixel per destination pixel.
  Render(*store, *bmp, 0, 0, 100, 100, 0, 0, 100, 100);
  ExpectZoomed(*bmp, *store, 0, 0, 100, 100, 0, 0, 100, 100);
}

TEST(IERender, DoubleZoomRepeatsPixelsAndReusesRows) {
  auto store = Store24(100, 100);
  for (const bool reuse : {false, true}) {
    auto bmp = TargetBitmap(200, 200);
    Render(*store, *bmp, 0, 0, 200, 200, 0, 0, 100, 100, rfNone, reuse);
    ExpectZoomed(*bmp, *store, 0, 0, 200, 200, 0, 0, 100, 100);
    // At double zoom every odd row must match the row above byte for byte, 600 bytes = 200 x 3,
    // with and without row reuse.
    for (int y = 1; y < 200; y += 2)
      EXPECT_EQ(std::memcmp(bmp->ScanLine(y), bmp->ScanLine(y - 1), 600), 0);
  }
}

// Non-integral zooms up and down, and a source rectangle away from the origin.
TEST(IERender, FixedPointZoomPicksTheDocumentedSourcePixels) {
  struct Case {
    int dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc;
  };
  // Zooms up (3 to 7), down (9 to 5 and 7 to 4) and differently per axis (6 to 13 across, 6 to 3
  // down), from sources away from the origin.
  for (const Case c : {Case{7, 5, 0, 0, 3, 3}, Case{5, 4, 2, 1, 9, 7}, Case{13, 3, 1, 2, 6, 6}}) {
    auto store = Store24(12, 10);
    // The 16 x 8 target is larger than every destination rectangle placed at (1, 2), so the
    // sentinel around it catches overspill.
    auto bmp = TargetBitmap(16, 8);
    Render(*store, *bmp, 1, 2, c.dxDst, c.dyDst, c.xSrc, c.ySrc, c.dxSrc, c.dySrc);
    ExpectZoomed(*bmp, *store, 1, 2, c.dxDst, c.dyDst, c.xSrc, c.ySrc, c.dxSrc, c.dySrc);
  }
}

// A destination rectangle reaching past each side of the bitmap draws only the
// part inside it, for the copy path and the zoomed path.
TEST(IERender, ClipsOnAllFourSides) {
  struct Case {
    int xDst, yDst;
  };
  for (const int zoom : {1, 2}) {
    // The 5 x 5 picture, or 10 x 10 zoomed, is pushed past the left, top, right and bottom of the
    // 10 x 9 bitmap, and past two sides at once.
    for (const Case c : {Case{-3, 2}, Case{2, -3}, Case{6, 2}, Case{2, 6}, Case{-5, -5}, Case{7, 7},
                         Case{-3, 6}}) {
      SCOPED_TRACE(testing::Message() << "zoom " << zoom << " at " << c.xDst << ", " << c.yDst);
      auto store = Store24(5, 5);
      auto bmp = TargetBitmap(10, 9);
      Render(*store, *bmp, c.xDst, c.yDst, 5 * zoom, 5 * zoom, 0, 0, 5, 5);
      ExpectZoomed(*bmp, *store, c.xDst, c.yDst, 5 * zoom, 5 * zoom, 0, 0, 5, 5);
    }
  }
  // Wholly outside: nothing drawn.
  auto store = Store24(5, 5);
  auto bmp = TargetBitmap(10, 9);
  // (-20, 3) with width 8 ends left of the bitmap and (3, 40) starts below its 9 rows, so both
  // draw nothing.
  Render(*store, *bmp, -20, 3, 8, 8, 0, 0, 5, 5);
  Render(*store, *bmp, 3, 40, 8, 8, 0, 0, 5, 5);
  // A zero-size rectangle here means the whole bitmap must still be the sentinel.
  ExpectZoomed(*bmp, *store, 0, 0, 0, 0, 0, 0, 5, 5);
}

// A source rectangle reaching outside the store reads nothing from beyond it.
TEST(IERender, SourceOutsideTheStoreIsNotRead) {
  auto store = Store24(4, 4);
  auto bmp = TargetBitmap(8, 8);
  // The 4 x 4 source at (2, 2) of a 4 x 4 store has only 2 x 2 real pixels; at zoom 2 every
  // destination pixel mapping to source 4 or beyond must stay the sentinel.
  Render(*store, *bmp, 0, 0, 8, 8, 2, 2, 4, 4);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const int sx = 2 + x / 2, sy = 2 + y / 2;
      const TRGB expected = sx < 4 && sy < 4 ? store->GetPixels_ie24RGB(sx, sy) : kSentinel;
      EXPECT_EQ(At(*bmp, x, y), expected) << x << ", " << y;
    }
}

// The update rectangle's right and bottom are the last column and row drawn.
TEST(IERender, UpdateRectangleLimitsTheDrawnArea) {
  auto store = Store24(6, 6);
  auto bmp = TargetBitmap(12, 12);
  const TRect update{2, 3, 5, 7};
  // At zoom 2 destination (x, y) shows source (x / 2, y / 2); the update rectangle is inclusive on
  // all four sides.
  Render(*store, *bmp, 0, 0, 12, 12, 0, 0, 6, 6, rfNone, false, 255, false, &update);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 12; ++x) {
      const bool drawn = x >= 2 && x <= 5 && y >= 3 && y <= 7;
      EXPECT_EQ(At(*bmp, x, y), drawn ? store->GetPixels_ie24RGB(x / 2, y / 2) : kSentinel)
          << x << ", " << y;
    }
}

TEST(IERender, CallerTablesAndRowsAreUsed) {
  auto store = Store24(4, 4);
  auto bmp = TargetBitmap(3, 2);
  // Each destination column reads the column its lookup names, out of order, and rows are written
  // through the caller's scan-line table.
  const Integer xLut[3] = {3, 0, 2};
  const Integer yLut[2] = {1, 3};
  std::vector<Byte*> rows;
  for (int y = 0; y < 2; ++y) rows.push_back(static_cast<Byte*>(bmp->ScanLine(y)));
  store->RenderToTBitmap(bmp.get(), rows.data(), xLut, yLut, nullptr, 0, 0, 3, 2, 0, 0, 4, 4, false,
                         false, 255, rfNone);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(At(*bmp, x, y), store->GetPixels_ie24RGB(xLut[x], yLut[y]));
}

TEST(IERender, TransparencyBlendRoundsDown) {
  auto store = std::make_unique<TIEBitmap>();
  store->Allocate(4, 4, ie24RGB);
  store->Fill(0xFFFFFF);
  auto bmp = TargetBitmap(4, 4, TRGB{0, 0, 0});
  // White over black at 128: 0 + floor(255 x 128 / 256) = floor(127.5) = 127 per channel.
  Render(*store, *bmp, 0, 0, 4, 4, 0, 0, 4, 4, rfNone, false, 128);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(At(*bmp, x, y), (TRGB{127, 127, 127}));
  // Darker source over a brighter destination: negative differences round down.
  store->Fill(0);
  auto light = TargetBitmap(2, 2, TRGB{200, 201, 255});
  Render(*store, *light, 0, 0, 2, 2, 0, 0, 2, 2, rfNone, false, 100);
  // 200 + floor(-200 x 100 / 256) = 200 - 79 = 121; 201 - 79 (78.5 down) = 122;
  // 255 + floor(-99.6) = 155.
  EXPECT_EQ(At(*light, 1, 1), (TRGB{121, 122, 155}));
}

TEST(IERender, AlphaPlaneBlendsEachPixel) {
  auto store = Store24(4, 3);
  TIEBitmap* alpha = store->GetAlphaChannel();
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) alpha->SetPixels_ie8(x, y, static_cast<Byte>(x * 80 + y * 5));
  // The plane is marked as not full, so the renderer consults it for each pixel.
  alpha->SetFull(false);
  const TRGB under{50, 100, 150};
  for (const int transparency : {255, 90}) {
    auto bmp = TargetBitmap(8, 6, under);
    Render(*store, *bmp, 0, 0, 8, 6, 0, 0, 4, 3, rfNone, false, transparency, true);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) {
        const TRGB s = store->GetPixels_ie24RGB(x / 2, y / 2);
        // The weight is the lower of transparency and the pixel's alpha; at transparency 90 an
        // alpha of 165 weighs 90.
        const int h = std::min<int>(transparency, alpha->GetPixels_ie8(x / 2, y / 2));
        auto blend = [&](int d, int v) {
          // Each channel blends as d + floor((v - d) x h / 256), rounding down when the source is
          // darker.
          return static_cast<Byte>(d + static_cast<int>(std::floor((v - d) * h / 256.0)));
        };
        EXPECT_EQ(At(*bmp, x, y),
                  (TRGB{blend(under.b, s.b), blend(under.g, s.g), blend(under.r, s.r)}))
            << x << ", " << y << " transparency " << transparency;
      }
  }
  // A plane known to be full is not consulted: the picture is drawn opaque.
  alpha->SetFull(true);
  auto bmp = TargetBitmap(4, 3, under);
  Render(*store, *bmp, 0, 0, 4, 3, 0, 0, 4, 3, rfNone, false, 255, true);
  EXPECT_EQ(At(*bmp, 0, 0), store->GetPixels_ie24RGB(0, 0));
}

TEST(IERender, OneBitStoresDrawWhiteAndBlack) {
  auto store = std::make_unique<TIEBitmap>();
  store->Allocate(9, 2, ie1g);
  // Row 1 has its even columns set and row 0 stays clear.
  for (int x = 0; x < 9; x += 2) store->SetPixels_ie1g(x, 1, true);
  auto bmp = TargetBitmap(9, 2);
  Render(*store, *bmp, 0, 0, 9, 2, 0, 0, 9, 2);
  for (int x = 0; x < 9; ++x) {
    EXPECT_EQ(At(*bmp, x, 0), (TRGB{0, 0, 0}));
    EXPECT_EQ(At(*bmp, x, 1), x % 2 == 0 ? (TRGB{255, 255, 255}) : (TRGB{0, 0, 0}));
  }
  auto blended = TargetBitmap(9, 2, TRGB{100, 100, 100});
  Render(*store, *blended, 0, 0, 9, 2, 0, 0, 9, 2, rfNone, false, 64);
  EXPECT_EQ(At(*blended, 0, 1), (TRGB{138, 138, 138}));  // 100 + floor(155 x 64 / 256)
  EXPECT_EQ(At(*blended, 1, 1), (TRGB{75, 75, 75}));     // 100 + floor(-100 x 64 / 256)
}

// Grey and palette stores are drawn in their colours, not read as 24-bit rows.
TEST(IERender, GreyAndPaletteStoresDrawTheirColours) {
  auto grey = std::make_unique<TIEBitmap>();
  grey->Allocate(3, 2, ie8g);
  grey->SetPixels_ie8(2, 1, 77);
  auto bmp = TargetBitmap(6, 4);
  // 3 x 2 grey at zoom 2: bitmap (5, 3) shows source (2, 1), which holds 77, drawn as an equal
  // grey in every channel.
  Render(*grey, *bmp, 0, 0, 6, 4, 0, 0, 3, 2);
  EXPECT_EQ(At(*bmp, 5, 3), (TRGB{77, 77, 77}));
  EXPECT_EQ(At(*bmp, 0, 0), (TRGB{0, 0, 0}));

  auto pal = std::make_unique<TIEBitmap>();
  pal->Allocate(2, 2, ie8p);
  pal->SetPalette(9, TRGB{1, 2, 3});
  // Pixel (1, 0) holds index 9, so it must draw palette entry 9, not the index as a grey.
  pal->SetPixels_ie8(1, 0, 9);
  auto p = TargetBitmap(2, 2);
  Render(*pal, *p, 0, 0, 2, 2, 0, 0, 2, 2);
  EXPECT_EQ(At(*p, 1, 0), (TRGB{1, 2, 3}));
}

TEST(IERender, EmptyOrUnsuitableTargetsDrawNothing) {
  auto store = Store24(4, 4);
  auto bmp = TargetBitmap(4, 4);
  // Zero destination width here, zero source width with bicubic next, zero destination height with
  // fast linear after; none may touch the bitmap.
  Render(*store, *bmp, 0, 0, 0, 4, 0, 0, 4, 4);
  Render(*store, *bmp, 0, 0, 4, 4, 0, 0, 0, 4, rfBicubic);
  Render(*store, *bmp, 0, 0, 4, 0, 0, 0, 4, 4, rfFastLinear);
  ExpectZoomed(*bmp, *store, 0, 0, 0, 0, 0, 0, 4, 4);
  TBitmap eight;
  eight.SetPixelFormat(pf8bit);
  eight.SetSize(4, 4);
  // An 8-bit target is not drawn into: its first byte keeps the 0 it had.
  store->RenderToTBitmap(&eight, nullptr, nullptr, nullptr, nullptr, 0, 0, 4, 4, 0, 0, 4, 4, false,
                         false, 255, rfNone);
  EXPECT_EQ(static_cast<Byte*>(eight.ScanLine(0))[0], 0);
}

// ---------------------------------------------------------------------------
// Resampling path

// The rectangle is resampled by the filter's worker, then drawn 1:1.
TEST(IERender, FilterResamplesTheRectangleFirst) {
  for (const auto filter : {rfFastLinear, rfBilinear, rfBicubic, rfLanczos3}) {
    SCOPED_TRACE(static_cast<int>(filter));
    auto store = Store24(10, 8);
    TIEBitmap crop;
    crop.Allocate(6, 5, ie24RGB);
    store->CopyRectTo(&crop, 2, 1, 0, 0, 6, 5);
    TIEBitmap expected;
    expected.Allocate(9, 11, ie24RGB);
    // The expected picture is the same 6 x 5 crop at (2, 1) resampled to 9 x 11 with the same
    // filter.
    _ResampleEx(&crop, &expected, filter);

    auto bmp = TargetBitmap(14, 14);
    // Placed at (-2, 4), the 9 x 11 result loses its first two columns and, below the 14-row
    // bitmap, its last row: bitmap x shows result column x + 2 for x < 7 and rows 4 to 13 show
    // result rows 0 to 9.
    Render(*store, *bmp, -2, 4, 9, 11, 2, 1, 6, 5, filter);
    for (int y = 0; y < 14; ++y)
      for (int x = 0; x < 14; ++x) {
        const bool inside = x < 7 && y >= 4 && y < 14;
        EXPECT_EQ(At(*bmp, x, y), inside ? expected.GetPixels_ie24RGB(x + 2, y - 4) : kSentinel)
            << x << ", " << y;
      }
  }
}

// A 1-bit image shrunk with a filter and without alpha is drawn in grey levels.
TEST(IERender, OneBitShrinkDrawsGrey) {
  auto store = std::make_unique<TIEBitmap>();
  store->Allocate(8, 8, ie1g);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) store->SetPixels_ie1g(x, y, (x + y) % 2 == 0);
  auto bmp = TargetBitmap(4, 4);
  // A checkerboard shrunk by half averages black and white, so each pixel is a grey strictly
  // between 60 and 200 with red equal to green.
  Render(*store, *bmp, 0, 0, 4, 4, 0, 0, 8, 8, rfBilinear);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const TRGB p = At(*bmp, x, y);
      EXPECT_EQ(p.r, p.g);
      EXPECT_GT(p.r, 60) << "not black";
      EXPECT_LT(p.r, 200) << "not white";
    }
}

TEST(IERender, FilterKeepsAlphaBlending) {
  auto store = std::make_unique<TIEBitmap>();
  store->Allocate(4, 4, ie24RGB);
  store->Fill(0xFFFFFF);
  TIEBitmap* alpha = store->GetAlphaChannel();
  alpha->Fill(0);  // fully transparent
  auto bmp = TargetBitmap(8, 8, TRGB{40, 50, 60});
  // With alpha 0 everywhere and useAlpha set, the resampled white leaves the fill unchanged.
  Render(*store, *bmp, 0, 0, 8, 8, 0, 0, 4, 4, rfBilinear, false, 255, true);
  EXPECT_EQ(At(*bmp, 3, 3), (TRGB{40, 50, 60}));
  // Without useAlpha the same picture covers the destination.
  Render(*store, *bmp, 0, 0, 8, 8, 0, 0, 4, 4, rfBilinear);
  EXPECT_EQ(At(*bmp, 3, 3), (TRGB{255, 255, 255}));
}

// ---------------------------------------------------------------------------
// RenderToCanvas

namespace {

std::unique_ptr<TBitmap> CanvasTarget(int w, int h) { return TargetBitmap(w, h); }

}  // namespace

TEST(IERender, CanvasNearestStretchInBands) {
  // An effectively unlimited budget draws one band; 72 bytes and 0 force smaller bands, which must
  // join without seams.
  for (const DWORD limit : {DWORD{0x7FFFFFFF}, DWORD{3 * 24}, DWORD{0}}) {
    SCOPED_TRACE(limit);
    auto store = Store24(5, 4);
    store->SetMemoryLimit(limit);  // 24 bytes per band row of 8 pixels: bands of 3 rows, or 1
    auto bmp = CanvasTarget(12, 12);
    store->RenderToCanvas(bmp->GetCanvas(), 2, 1, 8, 10, rfNone, 1.0);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 12; ++x) {
        const bool inside = x >= 2 && x < 10 && y >= 1 && y < 11;
        // Destination d shows source d x src / dst in integer arithmetic, e.g. bitmap column 9 (d
        // = 7) shows 7 x 5 / 8 = 4.
        const TRGB expected =
            inside ? store->GetPixels_ie24RGB((x - 2) * 5 / 8, (y - 1) * 4 / 10) : kSentinel;
        EXPECT_EQ(At(*bmp, x, y), expected) << x << ", " << y;
      }
  }
}

TEST(IERender, CanvasGammaTable) {
  auto store = std::make_unique<TIEBitmap>();
  store->Allocate(3, 1, ie24RGB);
  store->SetPixels_ie24RGB(0, 0, TRGB{0, 64, 255});
  store->SetPixels_ie24RGB(1, 0, TRGB{128, 200, 1});
  for (const double gamma : {2.0, 0.5, 1.0, 0.0}) {
    SCOPED_TRACE(gamma);
    auto bmp = CanvasTarget(3, 1);
    store->RenderToCanvas(bmp->GetCanvas(), 0, 0, 3, 1, rfNone, gamma);
    // Gammas 0 and 1 leave values as they are; others give 255 x (v / 255)^(1 / gamma), rounded
    // and clamped, so gamma 2 turns 64 into round(127.75) = 128.
    auto g = [&](int v) {
      if (gamma <= 0 || gamma == 1) return static_cast<Byte>(v);
      return static_cast<Byte>(
          std::clamp<long>(std::lround(255 * std::pow(v / 255.0, 1 / gamma)), 0, 255));
    };
    EXPECT_EQ(At(*bmp, 0, 0), (TRGB{g(0), g(64), g(255)}));
    EXPECT_EQ(At(*bmp, 1, 0), (TRGB{g(128), g(200), g(1)}));
  }
}

TEST(IERender, CanvasOneBitAndFilters) {
  auto bits = std::make_unique<TIEBitmap>();
  bits->Allocate(2, 1, ie1g);
  bits->SetPixels_ie1g(1, 0, true);
  auto bmp = CanvasTarget(4, 2);
  // The 2 x 1 store is stretched to 4 x 2; gamma 2 leaves pure black and white unchanged.
  bits->RenderToCanvas(bmp->GetCanvas(), 0, 0, 4, 2, rfNone, 2.0);
  EXPECT_EQ(At(*bmp, 0, 1), (TRGB{0, 0, 0}));
  EXPECT_EQ(At(*bmp, 3, 1), (TRGB{255, 255, 255}));

  // With a filter the picture is the filter's resampling of the whole store.
  auto store = Store24(6, 5);
  TIEBitmap expected;
  expected.Allocate(9, 7, ie24RGB);
  _ResampleEx(store.get(), &expected, rfBicubic);
  auto drawn = CanvasTarget(9, 7);
  // Gamma 0 applies no gamma, so the result must equal the resampled store exactly.
  store->RenderToCanvas(drawn->GetCanvas(), 0, 0, 9, 7, rfBicubic, 0);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) EXPECT_EQ(At(*drawn, x, y), expected.GetPixels_ie24RGB(x, y));

  // Nothing for an empty destination size.
  auto untouched = CanvasTarget(2, 2);
  // Zero width and zero height both leave the canvas untouched, with and without a filter.
  store->RenderToCanvas(untouched->GetCanvas(), 0, 0, 0, 2, rfNone, 1);
  store->RenderToCanvas(untouched->GetCanvas(), 0, 0, 2, 0, rfBicubic, 1);
  EXPECT_EQ(At(*untouched, 0, 0), kSentinel);
}

// A file-backed store with an alpha plane draws like one in memory.
TEST(IERender, FileStorageDrawsLikeMemory) {
  auto memory = Store24(6, 5);
  auto file = std::make_unique<TIEBitmap>();
  // A memory limit of 0 makes Allocate place the pixels in a file, as the assertion checks.
  file->SetMemoryLimit(0);
  file->Allocate(6, 5, ie24RGB);
  ASSERT_EQ(file->GetLocation(), ieFile);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      file->SetPixels_ie24RGB(x, y, memory->GetPixels_ie24RGB(x, y));
      const auto a = static_cast<Byte>(40 * x + y);
      memory->SetAlpha(x, y, a);
      file->SetAlpha(x, y, a);
    }
  auto a = TargetBitmap(13, 11, TRGB{90, 80, 70}), b = TargetBitmap(13, 11, TRGB{90, 80, 70});
  // Both stores are drawn with the same clipped placement at (-1, 1), row reuse, transparency 200
  // and the alpha plane; 39 bytes are one 13-pixel row.
  Render(*memory, *a, -1, 1, 13, 11, 0, 0, 6, 5, rfNone, true, 200, true);
  Render(*file, *b, -1, 1, 13, 11, 0, 0, 6, 5, rfNone, true, 200, true);
  for (int y = 0; y < 11; ++y) EXPECT_EQ(std::memcmp(a->ScanLine(y), b->ScanLine(y), 39), 0) << y;
  // Pixel (5, 5) was blended, so the equal rows are not two untouched fills.
  EXPECT_FALSE(At(*a, 5, 5) == (TRGB{90, 80, 70}));
}
