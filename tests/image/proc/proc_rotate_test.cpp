// Free rotation: exact quarter turns, the shear engine's geometry and edge blending
// against an independent reference of its formulas, the interpolating and the
// nearest-pixel engines, and closeness to ImageMagick's rotation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/image/bitmap_test_util.h"
#include "tests/image/proc_test_util.h"
#include "tests/support/ImageMagick.h"
#include "tests/support/Peers.h"

using namespace proctest;

namespace {

// A plain image for the references: n channels per pixel, row 0 at the top.
struct Img {
  // Width and height in pixels and n channels per pixel; px holds the channels interleaved, row by
  // row, so it must have exactly w * h * n entries.
  int w = 0, h = 0, n = 3;
  std::vector<int> px;
  // Index (y * w + x) * n + c, taken in size_t so the product cannot overflow int; there is no
  // bounds check, so callers must keep x, y and c inside the image.
  int& at(int x, int y, int c) { return px[(static_cast<size_t>(y) * w + x) * n + c]; }
  int at(int x, int y, int c) const { return px[(static_cast<size_t>(y) * w + x) * n + c]; }
};

// Every pixel starts as the background; bg must hold at least n values, one per channel.
Img MakeImg(int w, int h, int n, const std::vector<int>& bg) {
  Img m{w, h, n, std::vector<int>(static_cast<size_t>(w) * h * n)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < n; ++c) m.at(x, y, c) = bg[c];
  return m;
}

// Pixel values that differ from pixel to pixel and channel to channel.
int Pattern(int x, int y, int c) { return (x * 53 + y * 97 + c * 71 + x * y * 13) % 256; }

// A 24-bit store whose three fields at each pixel take Pattern of channels 0, 1 and 2, so
// FromStore reads back exactly Pattern(x, y, c).
std::unique_ptr<TIEBitmap> PatternStore24(int w, int h) {
  auto b = std::make_unique<TIEBitmap>();
  b->Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b->SetPixels_ie24RGB(
          x, y,
          TRGB{static_cast<Byte>(Pattern(x, y, 0)), static_cast<Byte>(Pattern(x, y, 1)),
               static_cast<Byte>(Pattern(x, y, 2))});
  return b;
}

// Only ie24RGB is read as three channels (b to channel 0, g to 1, r to 2); any other format is
// read one byte per pixel through GetPixels_ie8. The tests accordingly pass a TRGB and a bg vector
// with the same three numbers in the same order.
Img FromStore(TIEBitmap& b) {
  const int n = b.GetPixelFormat() == ie24RGB ? 3 : 1;
  Img m{b.GetWidth(), b.GetHeight(), n,
        std::vector<int>(static_cast<size_t>(b.GetWidth()) * b.GetHeight() * n)};
  for (int y = 0; y < m.h; ++y)
    for (int x = 0; x < m.w; ++x) {
      if (n == 3) {
        const TRGB p = b.GetPixels_ie24RGB(x, y);
        m.at(x, y, 0) = p.b;
        m.at(x, y, 1) = p.g;
        m.at(x, y, 2) = p.r;
      } else {
        m.at(x, y, 0) = b.GetPixels_ie8(x, y);
      }
    }
  return m;
}

// The result is h wide and w tall. For a 5 x 3 source, destination (0, 0) takes source (4, 0), so
// the top-right corner moves to the top-left.
Img TurnCcw(const Img& s) {  // dest (x', y') = source (w - 1 - y', x')
  Img d{s.h, s.w, s.n, std::vector<int>(s.px.size())};
  for (int y = 0; y < d.h; ++y)
    for (int x = 0; x < d.w; ++x)
      for (int c = 0; c < s.n; ++c) d.at(x, y, c) = s.at(s.w - 1 - y, x, c);
  return d;
}
// The result is h wide and w tall; destination (0, 0) takes source (0, h - 1), so the bottom-left
// corner moves to the top-left.
Img TurnCw(const Img& s) {  // dest (x', y') = source (y', h - 1 - x')
  Img d{s.h, s.w, s.n, std::vector<int>(s.px.size())};
  for (int y = 0; y < d.h; ++y)
    for (int x = 0; x < d.w; ++x)
      for (int c = 0; c < s.n; ++c) d.at(x, y, c) = s.at(y, s.h - 1 - x, c);
  return d;
}

// ---------------------------------------------------------------------------
// Reference of the three-shear rotation, written from its formulas with doubles.

int BlendRef(int prev, int cur, int f) {
  // Weights prev by f / 4096 and cur by the rest. With prev 0, cur 255 and f 2048 the sum is
  // (522240 + 2048) / 4096 = 128.
  const double v = std::nearbyint(
      (prev * static_cast<double>(f) + cur * static_cast<double>(4096 - f) + 2048) / 4096.0);
  // f can be negative, which gives cur a weight above 1, so the result is clamped to 0..255.
  return v < 0 ? 0 : (v > 255 ? 255 : static_cast<int>(v));
}

// Lays the pixels get(0..count-1) onto put(pos) for pos in 0..len-1 from start.
template <typename Get, typename Put>
void LayRef(int count, int len, int start, int f, bool aa, const std::vector<int>& bg, int n,
            Get get, Put put) {
  // Source pixel i lands at start + i; any that fall outside 0..len-1 are dropped. Positions never
  // written keep what the target already held, which is the background from MakeImg.
  for (int i = 0; i < count; ++i) {
    const int pos = start + i;
    if (pos < 0 || pos >= len) continue;
    for (int c = 0; c < n; ++c)
      put(pos, c, aa ? BlendRef(i == 0 ? bg[c] : get(i - 1, c), get(i, c), f) : get(i, c));
  }
  // With antialiasing and a positive fraction, one extra pixel past the run fades the last source
  // pixel into the background. When f is zero or negative, nothing is written after the run.
  const int after = start + count;
  if (aa && f > 0 && after >= 0 && after < len)
    for (int c = 0; c < n; ++c) put(after, c, BlendRef(get(count - 1, c), bg[c], f));
}

Img ShearRef(Img src, double angle, bool aa, const std::vector<int>& bg) {
  // Keeps whole thousandths of a degree, then reduces modulo 360 with the sign kept. 450 becomes
  // 90; -150.25 stays -150.25 and then takes two clockwise turns to reach 29.75.
  double c = std::fmod(std::trunc(angle * 1000), 360000.0) / 1000;
  // Quarter turns bring the remaining shear into -45..45. The comparisons are strict, so exactly
  // 45 or -45 is sheared and not turned. 120 takes one counter-clockwise turn and is left at 30.
  while (c > 45) {
    src = TurnCcw(src);
    c -= 90;
  }
  while (c < -45) {
    src = TurnCw(src);
    c += 90;
  }
  // Exact multiples of 90 stop here after the turns alone, so quarter turns are lossless and never
  // show the background.
  if (c == 0) return src;
  const int n = src.n, W0 = src.w, H0 = src.h;
  // Three shears, by tan(theta/2), sin(theta) and tan(theta/2) again, compose the rotation; t and
  // s are magnitudes, and the sign of th picks which end of each line moves furthest.
  const double th = c * M_PI / 180, t = std::fabs(std::tan(th / 2)), s = std::fabs(std::sin(th));
  auto rnd = [](double v) { return static_cast<int>(std::nearbyint(v)); };
  // First-pass width: the source width plus the largest row shift plus one column for the trailing
  // blend. For 100 x 50 at 10 degrees, t = 0.0875, so W1 = rnd(105.37) = 105.
  const int W1 = rnd(H0 * t + W0 + 1);
  // g rows are cut from each end of the second pass. In the 10-degree example g = rnd(5 * 0.1736)
  // = 1.
  const int g = rnd((W1 - W0) * s);
  // Untrimmed second-pass height; in the 10-degree example rnd(18.23 + 51) = 69.
  const int H2a = rnd(s * W1 + H0 + 1);
  // o columns are cut from each side of the third pass; in the 10-degree example o = rnd(0.0875 *
  // 18) = 2.
  const int o = rnd(t * (H2a - H0 - g));
  // In the 10-degree example H2 = 69 - 2 = 67 and W3 = rnd(5.86 + 102) = 108, the sizes that
  // ShearSizesOfTenDegrees expects.
  const int H2 = H2a - 2 * g;
  const int W3 = rnd(t * H2 + W1 + 1 - 2 * o);

  Img p1 = MakeImg(W1, H0, n, bg);
  for (int y = 0; y < H0; ++y) {
    // Row y moves right by y * t for positive angles and by (H0 - y) * t for negative ones. f is
    // the leftover fraction in 4096ths; this pass truncates it while the other two passes round
    // it. Example: k = 0.2625 gives shift 0 and f = 1075.
    const double k = th > 0 ? y * t : (H0 - y) * t;
    const int f = static_cast<int>(std::trunc((k - rnd(k)) * 4096));
    LayRef(
        W0, W1, rnd(k), f, aa, bg, n, [&](int i, int ch) { return src.at(i, y, ch); },
        [&](int pos, int ch, int v) { p1.at(pos, y, ch) = v; });
  }
  Img p2 = MakeImg(W1, H2, n, bg);
  for (int x = 0; x < W1; ++x) {
    // Column x moves down by (W1 - x) * s, or by x * s for negative angles, less the g rows
    // trimmed from the top.
    const double k = th > 0 ? (W1 - x) * s : x * s;
    const int f = rnd((k - rnd(k)) * 4096);
    LayRef(
        H0, H2, rnd(k) - g, f, aa, bg, n, [&](int i, int ch) { return p1.at(x, i, ch); },
        [&](int pos, int ch, int v) { p2.at(x, pos, ch) = v; });
  }
  Img p3 = MakeImg(W3, H2, n, bg);
  for (int y = 0; y < H2; ++y) {
    // The third pass shears the rows again by tan(theta/2) and shifts them left by o to drop the
    // trimmed columns.
    const double k = th > 0 ? y * t : (H2 - y) * t;
    const int f = rnd((k - rnd(k)) * 4096);
    LayRef(
        W1, W3, rnd(k) - o, f, aa, bg, n, [&](int i, int ch) { return p2.at(i, y, ch); },
        [&](int pos, int ch, int v) { p3.at(pos, y, ch) = v; });
  }
  return p3;
}

// Sizes must match before any pixel is compared. Only the first five differing channels are
// printed, but any difference at all fails the test.
void ExpectSameImg(const Img& actual, const Img& expected) {
  ASSERT_EQ(actual.w, expected.w);
  ASSERT_EQ(actual.h, expected.h);
  int shown = 0;
  for (int y = 0; y < actual.h; ++y)
    for (int x = 0; x < actual.w; ++x)
      for (int c = 0; c < actual.n; ++c)
        if (actual.at(x, y, c) != expected.at(x, y, c) && shown++ < 5)
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << ": "
                        << actual.at(x, y, c) << ", expected " << expected.at(x, y, c);
}

}  // namespace

// ---------------------------------------------------------------------------
// Quarter turns

namespace {

struct QuarterCase {
  double angle;
  int ccwTurns;  // 1 counter-clockwise, 2 half, 3 clockwise
};

// Counter-clockwise quarter turn of ASCII art.
Art TurnArtCcw(const Art& a) {
  // Has the same mapping as TurnCcw: out[y][x] = a[x][width - 1 - y]. All rows must have the same
  // non-zero length.
  Art out(a[0].size(), std::string(a.size(), ' '));
  for (size_t y = 0; y < out.size(); ++y)
    for (size_t x = 0; x < out[0].size(); ++x) out[y][x] = a[x][a[0].size() - 1 - y];
  return out;
}

// Angles that name the same turn in different ways, past 360 and negative, each with the number of
// counter-clockwise quarter turns it equals.
const QuarterCase kQuarterCases[] = {{90, 1},   {450, 1}, {-270, 1}, {180, 2},
                                     {-180, 2}, {270, 3}, {-90, 3}};

}  // namespace

// A quarter turn must move pixels exactly, with no blending, whether or not antialiasing is on;
// the grey background 9 must never appear.
TEST(ProcRotate, ShearEngineTurnsQuartersExactly) {
  for (const auto& [angle, turns] : kQuarterCases)
    for (const bool aa : {false, true}) {
      SCOPED_TRACE(testing::Message() << angle);
      auto b = PatternStore24(5, 3);
      Img expected = FromStore(*b);
      for (int i = 0; i < turns; ++i) expected = TurnCcw(expected);
      _RotateEx(b.get(), angle, aa, TRGB{9, 9, 9}, {}, nullptr);
      SCOPED_TRACE(aa ? "antialias" : "plain");
      ExpectSameImg(FromStore(*b), expected);
    }
}

// Covers two engines on the same case: the one-byte shear engine on grey and the nearest-pixel
// engine on a palette image.
TEST(ProcRotate, OneByteEnginesTurnQuartersExactly) {
  for (const auto& [angle, turns] : kQuarterCases) {
    SCOPED_TRACE(testing::Message() << angle);
    const Art art{"abcd", "efgh", "ijkl"};
    Art expected = art;
    for (int i = 0; i < turns; ++i) expected = TurnArtCcw(expected);
    auto shear = Make8(art, ie8g);
    _RotateEx8(shear.get(), angle, true, 0, {}, nullptr);
    EXPECT_ART(Read8(*shear), expected);
    auto nearest = Make8(art, ie8p);
    _rotate8bit(nearest.get(), angle, 0);
    EXPECT_ART(Read8(*nearest), expected);
  }
}

// Eleven columns is not a multiple of eight, so rows end partway through a byte. The engine is
// called with background 1, and the result must stay one-bit grey.
TEST(ProcRotate, OneBitEngineTurnsQuartersExactly) {
  for (const auto& [angle, turns] : kQuarterCases) {
    SCOPED_TRACE(testing::Message() << angle);
    const Art art{"#..#.##.#.#", ".##....###.", "#.........#"};
    Art expected = art;
    for (int i = 0; i < turns; ++i) expected = TurnArtCcw(expected);
    auto b = Make1g(art);
    TProgressRec progress;
    _rotate1bitEx(b.get(), angle, 1, progress);
    EXPECT_EQ(b->GetPixelFormat(), ie1g);
    EXPECT_ART(Read1g(*b), expected);
  }
}

// ---------------------------------------------------------------------------
// Shear engine

TEST(ProcRotate, ShearSizesOfTenDegrees) {
  // 100 x 50 at 10 degrees gives 108 x 67, as traced in ShearRef.
  for (const bool aa : {false, true}) {
    auto b = PatternStore24(100, 50);
    _RotateEx(b.get(), 10, aa, TRGB{}, {}, nullptr);
    EXPECT_EQ(b->GetWidth(), 108);
    EXPECT_EQ(b->GetHeight(), 67);
  }
}

namespace {

struct ShearCase {
  double angle;
  int w, h;
};

// Covers both signs below 45, exactly plus and minus 45, fractional angles, and angles past 90
// that first take quarter turns (120, -150.25, 200).
const ShearCase kShearCases[] = {{30, 7, 5},    {-20, 6, 9}, {45, 4, 4},      {-45, 5, 3},
                                 {10.5, 12, 7}, {120, 7, 5}, {-150.25, 5, 8}, {200, 3, 6}};

}  // namespace

TEST(ProcRotate, ShearMatchesTheShearFormulas) {
  for (const auto& [angle, w, h] : kShearCases) {
    SCOPED_TRACE(testing::Message() << angle);
    const std::vector<int> bg{30, 200, 90};
    for (const bool aa : {false, true}) {
      SCOPED_TRACE(aa ? "antialias" : "plain");
      auto b = PatternStore24(w, h);
      const Img expected = ShearRef(FromStore(*b), angle, aa, bg);
      _RotateEx(b.get(), angle, aa, TRGB{30, 200, 90}, {}, nullptr);
      ExpectSameImg(FromStore(*b), expected);
    }
  }
}

// The grey shear uses one channel of the same reference with background 17, antialiased.
TEST(ProcRotate, OneByteShearMatchesTheFormulas) {
  for (const auto& [angle, w, h] : kShearCases) {
    SCOPED_TRACE(testing::Message() << angle);
    auto b = std::make_unique<TIEBitmap>();
    b->Allocate(w, h, ie8g);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b->SetPixels_ie8(x, y, static_cast<Byte>(Pattern(x, y, 1)));
    const Img expected = ShearRef(FromStore(*b), angle, true, {17});
    _RotateEx8(b.get(), angle, true, 17, {}, nullptr);
    EXPECT_EQ(b->GetPixelFormat(), ie8g);
    ExpectSameImg(FromStore(*b), expected);
  }
}

// Expects one report per line of each pass: H0 rows, W1 columns, H2 rows. The first report is 0
// and every report is below 100 and never decreasing.
TEST(ProcRotate, ShearProgressCoversEveryLineOfTheThreePasses) {
  auto b = PatternStore24(20, 10);
  std::vector<Integer> reports;
  _RotateEx(
      b.get(), 25, true, TRGB{}, [&](TObject*, Integer per) { reports.push_back(per); }, nullptr);
  // H0 + W1 + H2 reports: one per row, column and row of the three passes.
  const double t = std::tan(25 * M_PI / 360), s = std::sin(25 * M_PI / 180);
  // Repeats ShearRef's sizes for 20 x 10 at 25 degrees: W1 = rnd(2.22 + 21) = 23, g = 1, H2 = 21 -
  // 2 = 19, so 52 reports.
  const int W1 = static_cast<int>(std::nearbyint(10 * t + 21));
  const int g = static_cast<int>(std::nearbyint((W1 - 20) * s));
  const int H2 = static_cast<int>(std::nearbyint(s * W1 + 11)) - 2 * g;
  ASSERT_EQ(static_cast<int>(reports.size()), 10 + W1 + H2);
  EXPECT_EQ(reports.front(), 0);
  EXPECT_LT(reports.back(), 100);
  for (size_t i = 1; i < reports.size(); ++i) EXPECT_LE(reports[i - 1], reports[i]);
}

TEST(ProcRotate, ZeroAngleChangesNothing) {
  auto b = PatternStore24(6, 4);
  const Img before = FromStore(*b);
  _RotateEx(b.get(), 0, true, TRGB{}, {}, nullptr);
  ExpectSameImg(FromStore(*b), before);
}

// A finite angle beyond the thousandths that a double holds (and beyond what scales to
// radians) turns by its remainder modulo 360 in every engine, and nothing raises; a
// turn of more than a whole one is the same turn.
TEST(ProcRotate, HugeAnglesTurnByTheirRemainder) {
  // One way to turn: the format it is fed, whether its alpha channel is compared too, and the call
  // that performs the turn.
  struct Way {
    const char* name;
    TIEPixelFormat format;
    bool alpha;
    std::function<void(TIEBitmap&, double)> turn;
  };
  // Builds a turn that goes through the processing component attached to the bitmap instead of
  // calling an engine directly.
  const auto component = [](bool antialias, TIEAntialiasMode mode) {
    return [antialias, mode](TIEBitmap& b, double angle) {
      TDadirAvProc proc(nullptr);
      proc.SetAttachedIEBitmap(&b);
      proc.Rotate(angle, antialias, mode, 0);
    };
  };
  const std::vector<Way> ways = {
      {"_RotateEx", ie24RGB, false,
       [](TIEBitmap& b, double a) { _RotateEx(&b, a, false, TRGB{3, 2, 1}, {}, nullptr); }},
      {"_RotateEx antialiased", ie24RGB, false,
       [](TIEBitmap& b, double a) { _RotateEx(&b, a, true, TRGB{3, 2, 1}, {}, nullptr); }},
      {"_RotateEx8", ie8g, false, [](TIEBitmap& b, double a) { _RotateEx8(&b, a, false, 7, {}, nullptr); }},
      {"_RotateEx8 antialiased", ie8g, false,
       [](TIEBitmap& b, double a) { _RotateEx8(&b, a, true, 7, {}, nullptr); }},
      {"Rotate", ie24RGB, true, component(false, ierFast)},
      {"Rotate antialiased fast", ie24RGB, true, component(true, ierFast)},
      {"Rotate bilinear", ie24RGB, true, component(true, ierBilinear)},
      {"Rotate bicubic", ie24RGB, false, component(true, ierBicubic)},
      {"Rotate one bit", ie1g, true, component(false, ierFast)},
  };
  // Three huge angles and 810, which is two whole turns plus 90.
  for (const Way& way : ways)
    for (const double angle : {1e306, -1e306, 1e20, 810.0}) {
      SCOPED_TRACE(testing::Message() << way.name << " " << angle);
      // fmod of doubles is exact, so this is the true remainder that the huge angle must turn by.
      const double same = angle == 810 ? 90 : std::fmod(angle, 360.0);
      std::unique_ptr<TIEBitmap> turned[2];
      for (auto& b : turned) {
        // Two identical stores, one turned by the huge angle and one by its remainder. Alpha is
        // 200 except for a single 9, so a turned alpha channel shows where that pixel went.
        b = bitmap_test::MakeStore(bitmap_test::Storage::Memory, 5, 3, way.format);
        bitmap_test::FillPattern(*b);
        if (way.alpha) {
          b->GetAlphaChannel()->Fill(200);
          b->SetAlpha(1, 1, 9);
        }
      }
      EXPECT_NO_THROW(way.turn(*turned[0], angle));
      way.turn(*turned[1], same);
      ASSERT_EQ(turned[0]->GetWidth(), turned[1]->GetWidth());
      ASSERT_EQ(turned[0]->GetHeight(), turned[1]->GetHeight());
      // An image still 5 x 3 means the turn was skipped.
      EXPECT_FALSE(turned[0]->GetWidth() == 5 && turned[0]->GetHeight() == 3) << "not turned";
      // FirstDifference gives an empty string when the pixel lists match.
      EXPECT_EQ(bitmap_test::FirstDifference(bitmap_test::Pixels(*turned[1]), bitmap_test::Pixels(*turned[0])),
                "");
      if (way.alpha) {
        EXPECT_EQ(bitmap_test::FirstDifference(bitmap_test::Pixels(*turned[1]->GetAlphaChannel()),
                                               bitmap_test::Pixels(*turned[0]->GetAlphaChannel())),
                  "");
      }
    }
}

// A grey or palette image is turned as bytes, not read as bits; 16-bit grey stays
// 16-bit grey.
TEST(ProcRotate, ShearKeepsGreyAndPaletteFormats) {
  // The grey reference uses the background colour reduced to grey by _RGBToGray, so a byte image
  // compares exactly against ShearRef.
  auto grey = std::make_unique<TIEBitmap>();
  grey->Allocate(8, 6, ie8g);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) grey->SetPixels_ie8(x, y, static_cast<Byte>(100 + x));
  const Img expected = ShearRef(FromStore(*grey), 30, false, {_RGBToGray(TRGB{0, 0, 255})});
  _RotateEx(grey.get(), 30, false, TRGB{0, 0, 255}, {}, nullptr);
  EXPECT_EQ(grey->GetPixelFormat(), ie8g);
  ExpectSameImg(FromStore(*grey), expected);

  auto pal = std::make_unique<TIEBitmap>();
  pal->Allocate(8, 6, ie8p);
  // Every entry has the form {i, 0, 0}, at least 255 away from the background {0, 0, 255} in the
  // third field. Entry 77, set next, is 5 away, so it is the nearest.
  for (int i = 0; i < 256; ++i) pal->SetPalette(i, TRGB{static_cast<Byte>(i), 0, 0});
  pal->SetPalette(77, TRGB{0, 0, 250});  // the nearest entry to a red background
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x) pal->SetPixels_ie8(x, y, static_cast<Byte>(10 + y));
  _RotateEx(pal.get(), 30, false, TRGB{0, 0, 255}, {}, nullptr);
  EXPECT_EQ(pal->GetPixelFormat(), ie8p);
  EXPECT_EQ(pal->GetPalette(77), (TRGB{0, 0, 250}));
  // At 30 degrees the top-left corner lies outside the turned picture.
  EXPECT_EQ(pal->GetPixels_ie8(0, 0), 77) << "corner takes the background's entry";

  // A uniform 16-bit image: after turning, the corner holds the zero background and the centre
  // keeps the high byte 0x80.
  auto deep = std::make_unique<TIEBitmap>();
  deep->Allocate(8, 6, ie16g);
  deep->Fill(0x8080);
  _RotateEx(deep.get(), 30, false, TRGB{}, {}, nullptr);
  EXPECT_EQ(deep->GetPixelFormat(), ie16g);
  // The 16-bit result must have the same width as the 8-bit grey result, since both shear an 8 x 6
  // image by 30 degrees.
  EXPECT_EQ(deep->GetWidth(), FromStore(*grey).w);
  EXPECT_EQ(deep->GetPixels_ie16g(0, 0) >> 8, 0) << "corner";
  EXPECT_EQ(deep->GetPixels_ie16g(deep->GetWidth() / 2, deep->GetHeight() / 2) >> 8, 0x80)
      << "centre";
}

// ---------------------------------------------------------------------------
// Interpolating engine

TEST(ProcRotate, InterpolatingSizeOfThirtyDegrees) {
  // Matches QRotateRef: the 106 x 56 bordered source gives W2 = rnd(27.5 + 90.93) = 118 and H2 =
  // rnd(47.63 + 52.5) = 100, less 6 each, so 112 x 94.
  for (const auto mode : {ierBilinear, ierBicubic}) {
    auto b = PatternStore24(100, 50);
    _IEQRotate(b.get(), 30, clWhite, mode, {}, nullptr);
    EXPECT_EQ(b->GetWidth(), 112);
    EXPECT_EQ(b->GetHeight(), 94);
  }
}

namespace {

// Reference of the inverse mapping: the bordered source, destination pixel (i, j)
// of the W2 x H2 result sampled at the rotated position; the result then loses 3
// pixels per side.
Img QRotateRef(const Img& bare, double angle, const std::vector<int>& bg, bool cubic) {
  // A three-pixel background border on every side, so samples near the edge blend toward the
  // background.
  const int W = bare.w + 6, H = bare.h + 6, n = bare.n;
  Img src = MakeImg(W, H, n, bg);
  for (int y = 0; y < bare.h; ++y)
    for (int x = 0; x < bare.w; ++x)
      for (int c = 0; c < n; ++c) src.at(x + 3, y + 3, c) = bare.at(x, y, c);
  // Reads outside the bordered source return the background instead of failing.
  auto get = [&](int x, int y, int c) {
    return x < 0 || y < 0 || x >= W || y >= H ? bg[c] : src.at(x, y, c);
  };
  const double th = angle * M_PI / 180;
  // The bounding box of the rotated centre-to-edge spans, rounded to the nearest integer.
  const int W2 = static_cast<int>(
      std::nearbyint(std::fabs(std::sin(th) * (H - 1)) + std::fabs(std::cos(th) * (W - 1))));
  const int H2 = static_cast<int>(
      std::nearbyint(std::fabs(std::cos(th) * (H - 1)) + std::fabs(std::sin(th) * (W - 1))));
  Img out = MakeImg(W2 - 6, H2 - 6, n, bg);
  for (int j = 3; j < H2 - 3; ++j)
    for (int i = 3; i < W2 - 3; ++i) {
      // The inverse rotation about both centres maps destination pixel (i, j) to a fractional
      // source position (x, y).
      const double x =
          (W - 1) / 2.0 + (i - (W2 - 1) / 2.0) * std::cos(th) - (j - (H2 - 1) / 2.0) * std::sin(th);
      const double y =
          (H - 1) / 2.0 + (i - (W2 - 1) / 2.0) * std::sin(th) + (j - (H2 - 1) / 2.0) * std::cos(th);
      // x0 and y0 truncate toward zero, while the bilinear fractions below use floor.
      const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
      for (int c = 0; c < n; ++c) {
        int v;
        if (!cubic) {
          const double fx = x - std::floor(x), fy = y - std::floor(y);
          const double top = get(x0, y0, c) * (1 - fx) + get(x0 + 1, y0, c) * fx;
          const double bottom = get(x0, y0 + 1, c) * (1 - fx) + get(x0 + 1, y0 + 1, c) * fx;
          // A tiny nudge keeps a sum that lands just below an integer from truncating one lower.
          v = static_cast<int>(top * (1 - fy) + bottom * fy + 1e-9);
        } else {
          // Cubic weights for taps at -1, 0, 1 and 2. They always sum to 1, and at f = 0 they are
          // 0, 1, 0, 0, so whole positions reproduce the source pixel.
          auto wts = [](double f) {
            return std::vector<double>{-f * (1 - f) * (1 - f), 1 - 2 * f * f + f * f * f,
                                       f + f * f - f * f * f, f * f * f - f * f};
          };
          const auto wx = wts(x - x0), wy = wts(y - y0);
          double sum = 0;
          for (int r = 0; r < 4; ++r) {
            double rs = 0;
            for (int m = 0; m < 4; ++m) rs += wx[m] * get(x0 - 1 + m, y0 - 1 + r, c);
            sum += wy[r] * rs;
          }
          // A negative sum is taken as its magnitude, then capped at 255.
          v = std::min(255, std::abs(static_cast<int>(sum)));
        }
        out.at(i - 3, j - 3, c) = v;
      }
    }
  return out;
}

// Largest channel difference.
int MaxDiff(const Img& a, const Img& b) {
  // Both images must have the same size; callers assert it first.
  int m = 0;
  for (size_t i = 0; i < a.px.size(); ++i) m = std::max(m, std::abs(a.px[i] - b.px[i]));
  return m;
}

}  // namespace

// The bilinear sum is taken in another order in the reference, so a value sitting
// exactly on an integer may truncate one lower; nothing differs by more than 1.
TEST(ProcRotate, InterpolatingMatchesTheSamplingFormulas) {
  // clRed is paired with the channel values {0, 0, 255} for the reference background.
  for (const double angle : {30.0, -17.0, 123.0}) {
    for (const bool cubic : {false, true}) {
      SCOPED_TRACE(testing::Message() << angle << (cubic ? " bicubic" : " bilinear"));
      auto b = PatternStore24(7, 5);
      const Img expected = QRotateRef(FromStore(*b), angle, {0, 0, 255}, cubic);
      _IEQRotate(b.get(), angle, clRed, cubic ? ierBicubic : ierBilinear, {}, nullptr);
      const Img actual = FromStore(*b);
      ASSERT_EQ(actual.w, expected.w);
      ASSERT_EQ(actual.h, expected.h);
      EXPECT_LE(MaxDiff(actual, expected), 1);
    }
  }
}

// The one-byte bicubic variant is checked against the same reference with one channel and
// background 0.
TEST(ProcRotate, InterpolatingOneByteVariant) {
  auto b = std::make_unique<TIEBitmap>();
  b->Allocate(6, 4, ie8g);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) b->SetPixels_ie8(x, y, static_cast<Byte>(Pattern(x, y, 2)));
  const Img expected = QRotateRef(FromStore(*b), 40, {0}, true);
  _IEQRotate8(b.get(), 40, 0, ierBicubic);
  EXPECT_EQ(b->GetPixelFormat(), ie8g);
  const Img actual = FromStore(*b);
  ASSERT_EQ(actual.w, expected.w);
  ASSERT_EQ(actual.h, expected.h);
  EXPECT_LE(MaxDiff(actual, expected), 1);
}

// By the reference formulas, a 1 x 1 image at 0.5 degrees comes out rnd(6.05) - 6 = 0 wide and at
// 45 degrees rnd(8.49) - 6 = 2 wide. The test only bounds the widths and requires that nothing
// fails.
TEST(ProcRotate, InterpolatingTinyImagesDoNotFail) {
  auto b = PatternStore24(1, 1);
  _IEQRotate(b.get(), 0.5, clBlack, ierBicubic, {}, nullptr);
  EXPECT_LE(b->GetWidth(), 1);
  auto c = PatternStore24(1, 1);
  _IEQRotate(c.get(), 45, clBlack, ierBilinear, {}, nullptr);
  EXPECT_LE(c->GetWidth(), 3);
}

// ---------------------------------------------------------------------------
// Nearest-pixel engines

namespace {

// Reference of the nearest inverse mapping: bit of destination (i, j), or -1 for
// the background.
std::vector<std::vector<int>> NearestRef(int w, int h, double angle, int& W2, int& H2) {
  // Uses the negated angle in radians. Cosine and sine are truncated to four decimals, and the
  // sizes are truncated, not rounded. For 10 x 5 at 30 degrees, W2 = int(8.66 + 2.5) = 11 and H2 =
  // int(5 + 4.33) = 9.
  const double b = -angle / 57.295779513082320877;
  const double C = std::trunc(std::cos(b) * 10000) / 10000,
               S = std::trunc(std::sin(b) * 10000) / 10000;
  W2 = static_cast<int>(std::fabs(w * C) + std::fabs(h * S));
  H2 = static_cast<int>(std::fabs(w * S) + std::fabs(C * h));
  std::vector<std::vector<int>> src(static_cast<size_t>(H2),
                                    std::vector<int>(static_cast<size_t>(W2)));
  for (int j = 0; j < H2; ++j)
    for (int i = 0; i < W2; ++i) {
      // Offsets of destination pixel (i, j) from the centre of the destination grid.
      const double o = i - (W2 / 2.0 - 0.5), t = j - (H2 / 2.0 - 0.5);
      // Each of the two terms is truncated separately before adding, so the result can differ from
      // truncating the whole sum.
      const int sx = static_cast<int>((w / 2.0 - 0.5) + S * t) + static_cast<int>(C * o);
      const int sy = static_cast<int>((h / 2.0 - 0.5) + C * t) + static_cast<int>(-S * o);
      // Stores the source pixel as a row-major index sy * w + sx, or -1 when the position falls
      // outside the source.
      src[j][i] = sx < 0 || sy < 0 || sx >= w || sy >= h ? -1 : sy * w + sx;
    }
  return src;
}

}  // namespace

// A set background bit fills the uncovered pixels with '#'. The map index s decodes to row s / 10
// and column s % 10 because the art is 10 wide. One progress report is expected per destination
// row.
TEST(ProcRotate, OneBitFollowsTheNearestMapping) {
  const Art art{"#..##.#..#", ".###..#.#.", "#.#.##..##", "..#.#.#.#.", "##....###."};
  for (const double angle : {30.0, -65.0, 100.0}) {
    for (const int bg : {0, 1}) {
      SCOPED_TRACE(testing::Message() << angle << " background " << bg);
      int W2 = 0, H2 = 0;
      const auto map = NearestRef(10, 5, angle, W2, H2);
      Art expected(static_cast<size_t>(H2), std::string(static_cast<size_t>(W2), '.'));
      for (int j = 0; j < H2; ++j)
        for (int i = 0; i < W2; ++i) {
          const int s = map[j][i];
          const bool set =
              s < 0 ? bg != 0
                    : art[static_cast<size_t>(s / 10)][static_cast<size_t>(s % 10)] == '#';
          if (set) expected[j][i] = '#';
        }
      auto b = Make1g(art);
      std::vector<Integer> reports;
      TProgressRec progress;
      progress.OnProgress = [&](TObject*, Integer per) { reports.push_back(per); };
      _rotate1bitEx(b.get(), angle, bg, progress);
      EXPECT_ART(Read1g(*b), expected);
      EXPECT_EQ(static_cast<int>(reports.size()), H2);
    }
  }
}

// The background byte is '*', so uncovered cells read as '*' in the art; the palette entry set
// beforehand must come through untouched.
TEST(ProcRotate, EightBitNearestKeepsPalette) {
  const Art art{"abcdef", "ghijkl", "mnopqr"};
  auto b = Make8(art, ie8p);
  b->SetPalette(5, TRGB{1, 2, 3});
  int W2 = 0, H2 = 0;
  const auto map = NearestRef(6, 3, 20, W2, H2);
  _rotate8bit(b.get(), 20, '*');
  Art expected(static_cast<size_t>(H2), std::string(static_cast<size_t>(W2), '*'));
  for (int j = 0; j < H2; ++j)
    for (int i = 0; i < W2; ++i)
      if (map[j][i] >= 0)
        expected[j][i] =
            art[static_cast<size_t>(map[j][i] / 6)][static_cast<size_t>(map[j][i] % 6)];
  EXPECT_ART(Read8(*b), expected);
  EXPECT_EQ(b->GetPalette(5), (TRGB{1, 2, 3}));
}

// The shear engine hands 1-bit images to the nearest engine: the background bit is
// white only when every channel of the colour is non-zero.
TEST(ProcRotate, OneBitThroughTheShearEngineTakesTheBackgroundBit) {
  // The picture is all set pixels, so the top-left corner after 30 degrees shows only the
  // background bit: 1 for white, 0 for {0, 0, 255}, whose first two channels are zero.
  const Art art{"######", "######", "######"};
  auto white = Make1g(art);
  _RotateEx(white.get(), 30, false, TRGB{255, 255, 255}, {}, nullptr);
  auto red = Make1g(art);
  _RotateEx(red.get(), 30, false, TRGB{0, 0, 255}, {}, nullptr);
  ASSERT_EQ(white->GetPixelFormat(), ie1g);
  ASSERT_EQ(red->GetPixelFormat(), ie1g);
  EXPECT_TRUE(white->GetPixels_ie1g(0, 0));
  EXPECT_FALSE(red->GetPixels_ie1g(0, 0));
}

// 0x80 is the leftmost pixel of row 0 in a 3 x 2 one-bit bitmap. After the turn the result is 2 x
// 3, and the top two bits of each row hold its two pixels.
TEST(ProcRotate, FrameworkOneBitBitmapTurnsInPlace) {
  TBitmap bmp;
  bmp.SetPixelFormat(pf1bit);
  bmp.SetMonochrome(true);
  bmp.SetSize(3, 2);
  static_cast<Byte*>(bmp.ScanLine(0))[0] = 0x80;  // top-left white
  TProgressRec progress;
  _rotate1bit(&bmp, 90, 0, progress);
  ASSERT_EQ(bmp.GetWidth(), 2);
  ASSERT_EQ(bmp.GetHeight(), 3);
  // Counter-clockwise: the top-left pixel goes to the bottom-left.
  EXPECT_EQ(static_cast<Byte*>(bmp.ScanLine(2))[0] & 0xC0, 0x80);
  EXPECT_EQ(static_cast<Byte*>(bmp.ScanLine(0))[0] & 0xC0, 0x00);
}

// ---------------------------------------------------------------------------
// Against ImageMagick

namespace {

// A smooth picture (gradients and a soft disc) so that rotations by different
// resamplers stay comparable away from the edges.
std::unique_ptr<TIEBitmap> SmoothPicture(int w, int h) {
  // For 64 x 48 the channels stay in byte range: 40 + 3y reaches 181, 30 + disc + x reaches 213,
  // and 200 - 2x falls to 74.
  auto b = std::make_unique<TIEBitmap>();
  b->Allocate(w, h, ie24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double d = std::hypot(x - w * 0.4, y - h * 0.55) / (w * 0.3);
      const int disc = static_cast<int>(120 * std::exp(-d * d));
      b->SetPixels_ie24RGB(x, y,
                           TRGB{static_cast<Byte>(40 + 3 * y), static_cast<Byte>(30 + disc + x),
                                static_cast<Byte>(200 - 2 * x)});
    }
  return b;
}

// Reads a binary P6 with maxval 255. The single get skips the one whitespace byte after the
// header, and comment lines are not handled. The file order r, g, b is stored into channels 2, 1,
// 0 to match FromStore.
bool ReadPpmInto(const std::string& path, Img& out) {
  std::ifstream f(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  f >> magic >> out.w >> out.h >> maxval;
  f.get();
  if (magic != "P6" || maxval != 255 || out.w <= 0 || out.h <= 0) return false;
  out.n = 3;
  out.px.assign(static_cast<size_t>(out.w) * out.h * 3, 0);
  for (int y = 0; y < out.h; ++y)
    for (int x = 0; x < out.w; ++x) {
      char rgb[3];
      if (!f.read(rgb, 3)) return false;
      out.at(x, y, 2) = static_cast<Byte>(rgb[0]);
      out.at(x, y, 1) = static_cast<Byte>(rgb[1]);
      out.at(x, y, 0) = static_cast<Byte>(rgb[2]);
    }
  return true;
}

// Mean absolute channel difference over the overlap of the two images centred on
// each other and then moved by up to 2 pixels each way, at the best such offset:
// the engines place the turned picture on their own pixel grid, and a half-pixel
// shift of a gradient is not an error of the rotation.
double AlignedMae(const Img& a, const Img& b) {
  // Keeping the window 4 smaller than the narrower image keeps every shift of plus or minus 2
  // inside both images. The result is the lowest mean over all 25 shifts.
  double best = 1e9;
  for (int oy = -2; oy <= 2; ++oy)
    for (int ox = -2; ox <= 2; ++ox) {
      const int w = std::min(a.w, b.w) - 4, h = std::min(a.h, b.h) - 4;
      const int ax = (a.w - w) / 2, ay = (a.h - h) / 2, bx = (b.w - w) / 2 + ox,
                by = (b.h - h) / 2 + oy;
      double sum = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < 3; ++c)
            sum += std::abs(a.at(ax + x, ay + y, c) - b.at(bx + x, by + y, c));
      best = std::min(best, sum / (static_cast<double>(w) * h * 3));
    }
  return best;
}

}  // namespace

TEST(ProcRotate, CloseToImageMagick) {
  // The test passes without checking anything when no convert command is found.
  if (larktest::MagickConvert().empty()) return;
  larktest::TempDir dir;
  const std::string in = dir.Path() + "in.ppm";
  auto source = SmoothPicture(64, 48);
  ASSERT_TRUE(WritePpm(*source, in));
  for (const double angle : {10.0, 30.0, -35.0, 120.0}) {
    // ImageMagick turns clockwise for positive angles.
    const std::string out = dir.Path() + "out.ppm";
    std::ostringstream deg;
    // The angle is negated to undo ImageMagick's clockwise direction.
    deg << -angle;
    int exitCode = -1;
    // rgb(10,20,30) is given to our engines as TRGB{30, 20, 10} and RGB2TColor(10, 20, 30).
    larktest::RunCommand(larktest::MagickConvert({in, "-background", "rgb(10,20,30)", "-rotate", deg.str(), out}),
                         &exitCode);
    ASSERT_EQ(exitCode, 0);
    Img peer;
    ASSERT_TRUE(ReadPpmInto(out, peer));

    struct Engine {
      const char* name;
      double bound;
    };
    for (const Engine e : {Engine{"shear", 4.0}, Engine{"shear antialias", 4.0},
                           Engine{"bilinear", 4.0}, Engine{"bicubic", 4.0}}) {
      auto b = std::make_unique<TIEBitmap>();
      b->Assign(source.get());
      const std::string name = e.name;
      if (name == "shear")
        _RotateEx(b.get(), angle, false, TRGB{30, 20, 10}, {}, nullptr);
      else if (name == "shear antialias")
        _RotateEx(b.get(), angle, true, TRGB{30, 20, 10}, {}, nullptr);
      else
        _IEQRotate(b.get(), angle, RGB2TColor(10, 20, 30),
                   name == "bilinear" ? ierBilinear : ierBicubic, {}, nullptr);
      const Img ours = FromStore(*b);
      EXPECT_LE(std::abs(ours.w - peer.w), 3) << name << " " << angle;
      EXPECT_LE(std::abs(ours.h - peer.h), 3) << name << " " << angle;
      const double mae = AlignedMae(ours, peer);
      EXPECT_LT(mae, e.bound) << name << " " << angle;
      // Saves each mean error in the test report so the closeness can be tracked even when it
      // passes.
      RecordProperty(name + " " + deg.str(), std::to_string(mae));
    }
  }
}

// File-backed and framework-backed stores turn like stores in memory.
TEST(ProcRotate, EveryStorageTurnsAlike) {
  // Pixels are copied from the memory store, then both stores get the same turn, and the results
  // must match exactly: a quarter turn and a 33-degree shear, then bicubic.
  for (const auto storage : {bitmap_test::Storage::File, bitmap_test::Storage::Framework}) {
    SCOPED_TRACE(bitmap_test::StorageName(storage));
    for (const double angle : {90.0, 33.0}) {
      auto memory = PatternStore24(9, 6);
      auto other = bitmap_test::MakeStore(storage, 9, 6, ie24RGB);
      for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 9; ++x) other->SetPixels_ie24RGB(x, y, memory->GetPixels_ie24RGB(x, y));
      _RotateEx(memory.get(), angle, true, TRGB{1, 2, 3}, {}, nullptr);
      _RotateEx(other.get(), angle, true, TRGB{1, 2, 3}, {}, nullptr);
      ExpectSameImg(FromStore(*other), FromStore(*memory));
      auto q1 = PatternStore24(9, 6), q2 = bitmap_test::MakeStore(storage, 9, 6, ie24RGB);
      for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 9; ++x) q2->SetPixels_ie24RGB(x, y, q1->GetPixels_ie24RGB(x, y));
      _IEQRotate(q1.get(), angle, clWhite, ierBicubic, {}, nullptr);
      _IEQRotate(q2.get(), angle, clWhite, ierBicubic, {}, nullptr);
      ExpectSameImg(FromStore(*q2), FromStore(*q1));
    }
  }
}

// Every engine on the smallest images at awkward angles: no access outside the
// stores (the sanitizers watch) and a store that still holds pixels.
TEST(ProcRotate, TinyImagesAtManyAngles) {
  // One to three pixels per side at angles near the 45-degree boundary, near whole turns and huge,
  // with every engine run on each.
  for (int w = 1; w <= 3; ++w)
    for (int h = 1; h <= 3; ++h)
      for (const double angle : {0.0004, 1.0, 44.99, 45.0, -45.0, 89.9, 135.0, 181.0, -359.5, 1e9}) {
        SCOPED_TRACE(testing::Message() << w << "x" << h << " at " << angle);
        for (const bool aa : {false, true}) {
          auto b = PatternStore24(w, h);
          _RotateEx(b.get(), angle, aa, TRGB{}, {}, nullptr);
          EXPECT_GT(b->GetWidth(), 0);
          EXPECT_GT(b->GetHeight(), 0);
        }
        auto q = PatternStore24(w, h);
        _IEQRotate(q.get(), angle, clBlack, ierBicubic, {}, nullptr);
        auto bits = Make1g(Art(static_cast<size_t>(h), std::string(static_cast<size_t>(w), '#')));
        TProgressRec progress;
        _rotate1bitEx(bits.get(), angle, 0, progress);
        EXPECT_GT(bits->GetWidth(), 0);
        auto bytes = Make8(Art(static_cast<size_t>(h), std::string(static_cast<size_t>(w), 'x')), ie8g);
        _rotate8bit(bytes.get(), angle, 0);
        // The byte store goes through three engines in a row, each one turning the previous
        // result.
        _IEQRotate8(bytes.get(), angle, 0, ierBilinear);
        _RotateEx8(bytes.get(), angle, true, 0, {}, nullptr);
      }
}
