// Distortion effects: lens, wave and bump mapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "image/model/iebitmap.h"
#include "image/proc/dadiravproc.h"
#include "tests/image/proc_peer_util.h"

using procpeer::Bytes;
using procpeer::MakePhoto;

namespace {

// Wave at one pixel as the formula reads: the source position, its column and row
// limited to 0..w - 2 and 0..h - 2, the fractions of the position itself (plus 1
// when negative), neighbours outside the picture 0, each channel truncated.
TRGB WaveReference(TIEBitmap& source, Integer i, Integer j, Integer amplitude, Integer wavelength, Integer phase,
                   bool reflective) {
  // The centre lies between pixels when a side is even, for example w = 60 gives cx = 29.5.
  const Integer w = source.GetWidth(), h = source.GetHeight();
  const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
  double sx = 1, sy = 1;
  // The shorter axis is stretched so that distances form circles: 60 x 40 gives sy = 30 / 20 = 1.5
  // and sx = 1.
  if (w / 2.0 > h / 2.0) sy = (w / 2.0) / (h / 2.0);
  if (w / 2.0 < h / 2.0) sx = (h / 2.0) / (w / 2.0);
  // The phase is in degrees; l, twice the wavelength, is the period of the sine in scaled pixels.
  const double phi = phase * std::numbers::pi / 180, l = 2.0 * wavelength;
  const double dx = (i - cx) * sx, dy = (j - cy) * sy;
  const double s = std::sin(std::sqrt(dx * dx + dy * dy) / l * 2 * std::numbers::pi + phi);
  double x, y;
  if (reflective) {
    // The offset from the centre is scaled by |s| times the amplitude along its own ray, so s = 0
    // maps the pixel onto the centre.
    const double k = std::abs(s) * amplitude;
    x = cx + dx * k / sx;
    y = cy + dy * k / sy;
  } else {
    // In this mode the same amount is added to the x offset and taken from the y offset, then
    // unscaled.
    const double k = s * amplitude;
    x = (dx + k) / sx + cx;
    y = (dy - k) / sy + cy;
  }
  // The column and row are held to w - 2 and h - 2 so that the right and lower neighbours stay
  // inside; the fractions still come from the unclamped position, so x = -2.3 gives c = 0 and fx =
  // -0.3 + 1 = 0.7.
  const Integer c = static_cast<Integer>(std::clamp(std::trunc(x), 0.0, w - 2.0));
  const Integer r = static_cast<Integer>(std::clamp(std::trunc(y), 0.0, h - 2.0));
  double fx = x - std::trunc(x), fy = y - std::trunc(y);
  if (fx < 0) fx += 1;
  if (fy < 0) fy += 1;
  const auto p = [&](Integer col, Integer row) {
    return col < 0 || row < 0 || col >= w || row >= h ? TRGB{} : source.GetPixels_ie24RGB(col, row);
  };
  const TRGB p00 = p(c, r), p10 = p(c + 1, r), p01 = p(c, r + 1), p11 = p(c + 1, r + 1);
  // This is a bilinear blend of the four neighbours, truncated to a byte.
  const auto mix = [&](Byte a, Byte b, Byte cc, Byte d) {
    return static_cast<Byte>(std::trunc((1 - fy) * ((1 - fx) * a + fx * b) + fy * ((1 - fx) * cc + fx * d)));
  };
  // The result is built in blue, green, red order.
  return TRGB{mix(p00.b, p10.b, p01.b, p11.b), mix(p00.g, p10.g, p01.g, p11.g), mix(p00.r, p10.r, p01.r, p11.r)};
}

}  // namespace

// _lens takes a centre and a box size: with centre 30,20 and size 30,20 the bent area is columns
// 15..44 and rows 10..29, so every pixel outside that box must keep its value.
TEST(ProcDistort, LensRefractsOnlyInsideItsEllipse) {
  auto image = MakePhoto(60, 40);
  const std::string before = Bytes(*image);
  TProgressRec progress;
  // Refraction 1 (and below) bends nothing.
  _lens(image.get(), 30, 20, 30, 20, 0.5, progress);
  EXPECT_EQ(Bytes(*image), before);
  _lens(image.get(), 30, 20, 30, 20, 1.7, progress);
  EXPECT_NE(Bytes(*image), before);
  // A second photo of the same size serves as the untouched reference, as the test relies on
  // MakePhoto giving the same pixels for the same size.
  auto original = MakePhoto(60, 40);
  for (Integer y = 0; y < 40; ++y)
    for (Integer x = 0; x < 60; ++x)
      if (x < 15 || x >= 45 || y < 10 || y >= 30) {
        ASSERT_EQ(image->GetPixels_ie24RGB(x, y), original->GetPixels_ie24RGB(x, y)) << x << "," << y;
      }
  // Near the border and beyond it the box is clipped; nothing breaks.
  for (auto [x, y] : {std::pair{0, 0}, std::pair{59, 39}, std::pair{-100, 5}, std::pair{1000, 1000}})
    _lens(image.get(), x, y, 50, 50, 3.0, progress);
  // A negative width and a height near the Integer limit must run without crashing.
  _lens(image.get(), 5, 5, -10, 2000000000, 2.0, progress);
}

TEST(ProcDistort, WaveAndBadArguments) {
  auto image = MakePhoto(200, 100);
  const std::string before = Bytes(*image);
  TProgressRec progress;
  // Amplitude 0, then wavelength 0, are each expected to leave every byte as it was.
  _wave(image.get(), 0, 10, 0, false, progress);
  _wave(image.get(), 5, 0, 0, false, progress);
  EXPECT_EQ(Bytes(*image), before);
  _wave(image.get(), 5, 20, 90, false, progress);
  EXPECT_NE(Bytes(*image), before);
  EXPECT_EQ(image->GetWidth(), 200);
  // Pictures one pixel wide or high, with a huge or a negative amplitude, are only checked to keep
  // their size.
  for (auto [w, h] : {std::pair{1, 1}, std::pair{1, 7}, std::pair{9, 1}}) {
    auto small = MakePhoto(w, h);
    _wave(small.get(), 2000000000, 1, 0, true, progress);
    _wave(small.get(), -3, 2, 45, false, progress);
    EXPECT_EQ(small->GetWidth(), w);
  }
}

TEST(ProcDistort, WaveFollowsItsFormulaFarOutsideThePicture) {
  // Large amplitudes send most positions far beyond the picture, where the edge pixels
  // still mix by the fraction of the position.
  struct Case {
    Integer width, height, amplitude, wavelength, phase;
    bool reflective;
  };
  const Case cases[] = {
      {320, 240, 40, 3, 0, true},  {9, 7, 7, 5, 45, true},    {60, 40, 200, 4, 30, false},
      {40, 60, 90, 7, 200, false}, {50, 50, 25, 6, 90, true}, {31, 17, -33, 2, 300, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", wave (" + std::to_string(c.amplitude) +
                 ", " + std::to_string(c.wavelength) + ", " + std::to_string(c.phase) +
                 (c.reflective ? ", reflective)" : ")"));
    // Two equal photos are made: one is distorted, while the reference reads only the untouched
    // copy.
    auto image = MakePhoto(c.width, c.height, ie24RGB, 5);
    auto source = MakePhoto(c.width, c.height, ie24RGB, 5);
    TProgressRec progress;
    _wave(image.get(), c.amplitude, c.wavelength, c.phase, c.reflective, progress);
    Integer differing = 0;
    for (Integer j = 0; j < c.height; ++j)
      for (Integer i = 0; i < c.width; ++i) {
        const TRGB expected = WaveReference(*source, i, j, c.amplitude, c.wavelength, c.phase, c.reflective);
        // Every mismatch is counted, but only the first three are reported.
        if (!(image->GetPixels_ie24RGB(i, j) == expected) && ++differing <= 3)
          ADD_FAILURE() << "pixel " << i << "," << j;
      }
    EXPECT_EQ(differing, 0);
  }
}

TEST(ProcDistort, BumpMappingLevelsAndTheAreaItReads) {
  auto image = MakePhoto(30, 20);
  const std::string before = Bytes(*image);
  TProgressRec progress;
  _BumpMapping(image.get(), 5, 5, 10, 10, 100, TRGB{255, 255, 255}, 0, 0, 30, 20, progress);
  EXPECT_EQ(Bytes(*image), before);  // light weight 0
  // A call with 0 in the third argument and level 0 is also expected to change nothing.
  _BumpMapping(image.get(), 5, 5, 0, 10, 0, TRGB{255, 255, 255}, 0, 0, 30, 20, progress);
  EXPECT_EQ(Bytes(*image), before);
  // Level 0 on a flat picture: the light map tinted; its centre entry is 255.
  TIEBitmap flat;
  flat.Allocate(9, 9, ie24RGB);
  flat.Fill(0x404040);
  // The 9 x 9 grey picture has its light centred on pixel 4,4; the corner lies farther out and
  // stays below full red.
  _BumpMapping(&flat, 4, 4, 8, 8, 0, TRGB{0, 0, 255}, 0, 0, 9, 9, progress);
  EXPECT_EQ(flat.GetPixels_ie24RGB(4, 4), (TRGB{0, 0, 255}));
  EXPECT_LT(flat.GetPixels_ie24RGB(0, 0).r, 255);
  // The rows above an area that starts below the top are never read.
  auto a = MakePhoto(30, 20, ie24RGB, 3), b = MakePhoto(30, 20, ie24RGB, 3);
  // b differs from a only in rows 0..4, above an area whose top is row 5.
  for (Integer y = 0; y < 5; ++y)
    for (Integer x = 0; x < 30; ++x) b->SetPixels_ie24RGB(x, y, TRGB{255, 0, 255});
  _BumpMapping(a.get(), 10, 10, 20, 20, 30, TRGB{200, 200, 200}, 3, 5, 25, 15, progress);
  _BumpMapping(b.get(), 10, 10, 20, 20, 30, TRGB{200, 200, 200}, 3, 5, 25, 15, progress);
  // If rows 5..19 end up equal, the differing rows above were not read.
  for (Integer y = 5; y < 20; ++y)
    for (Integer x = 0; x < 30; ++x) ASSERT_EQ(a->GetPixels_ie24RGB(x, y), b->GetPixels_ie24RGB(x, y));
}

TEST(ProcDistort, ComponentOperationsRecordTheirEntries) {
  auto image = MakePhoto(40, 30);
  TDadirAvProc proc(nullptr);
  proc.SetAttachedIEBitmap(image.get());
  // Even a wave with amplitude 0 records an undo entry; entry 0 is always the latest one.
  proc.Wave(0, 10, 0, false);
  EXPECT_EQ(proc.GetUndoCaptions(0), "Wave");
  proc.Lens(20, 15, 20, 20, 2.0);
  EXPECT_EQ(proc.GetUndoCaptions(0), "Lens");
  proc.BumpMapping(1, 1, 10, 10, 50, TRGB{1, 2, 3});
  EXPECT_EQ(proc.GetUndoCaptions(0), "BumpMapping");
  auto gray = MakePhoto(4, 4, ie8g);
  TDadirAvProc proc8(nullptr);
  proc8.SetAttachedIEBitmap(gray.get());
  // On an 8-bit grey bitmap, Wave records no undo entry.
  proc8.Wave(5, 5, 5, true);
  EXPECT_EQ(proc8.GetUndoCount(), 0);
}
