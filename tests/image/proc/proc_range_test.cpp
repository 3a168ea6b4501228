// Colour ranges, thresholds, transparency by colour range and merging; hidden data
// in pixels; image comparison beside scikit-image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "image/model/iebitmap.h"
#include "image/model/iemask.h"
#include "image/proc/dadiravproc.h"
#include "tests/image/file_test_util.h"
#include "tests/image/proc_peer_util.h"
#include "tests/image/proc_test_util.h"
#include "tests/support/Peers.h"

using procpeer::Bytes;
using procpeer::MakePhoto;

namespace {

// Each letter in the art strings names one colour. 'a' and 'b' differ by one in their first
// component only, so a range that ends at 'a' shows whether 'b', just outside it, is left alone.
// 'n' is the replacement colour for the first cast.
const proctest::Palette kRangeColors{{'a', {30, 20, 10}},   {'b', {31, 20, 10}}, {'k', {0, 0, 0}},
                                {'w', {255, 255, 255}}, {'n', {1, 2, 3}},    {'h', {100, 100, 100}}};

using proctest::SelectingProc;

}  // namespace

// --- Colour ranges and thresholds

TEST(ProcRange, CastColorRangeChangesExactlyTheRange) {
  // A 3 x 2 24-bit store built from the art rows through kRangeColors. Read24 turns the pixels
  // back into letters the same way, so each expectation reads as art.
  auto b = proctest::Make24({"abk", "wab"}, kRangeColors);
  TDadirAvProc proc(nullptr);
  proc.SetAttachedIEBitmap(b.get());
  // RangeLow = RangeHigh = a: only a changes (b differs by one in red).
  proc.CastColorRange(TRGB{30, 20, 10}, TRGB{30, 20, 10}, TRGB{1, 2, 3});
  EXPECT_ART(proctest::Read24(*b, kRangeColors), (proctest::Art{"nbk", "wnb"}));
  // Index 0 of the undo captions names the operation just run, so the cast left an undo entry
  // under its own name.
  EXPECT_EQ(proc.GetUndoCaptions(0), "CastColorRange");
  // Both ends are included.
  proc.CastColorRange(TRGB{0, 0, 0}, TRGB{31, 20, 10}, TRGB{255, 255, 255});
  EXPECT_ART(proctest::Read24(*b, kRangeColors), (proctest::Art{"www", "www"}));
}

// _Threshold takes the store, the low and high limits, the low and high colours, then the area and
// two trailing arguments left empty. Each channel is compared on its own.
TEST(ProcRange, ThresholdPerChannel) {
  TIEBitmap b;
  b.Allocate(4, 1, ie24RGB);
  b.SetPixels_ie24RGB(0, 0, TRGB{100, 101, 99});
  b.SetPixels_ie24RGB(1, 0, TRGB{0, 255, 0});
  b.SetPixels_ie24RGB(2, 0, TRGB{200, 50, 100});
  b.SetPixels_ie24RGB(3, 0, TRGB{150, 150, 150});
  const TRGB black{0, 0, 0}, white{255, 255, 255};
  // Black to white limits change nothing, even black pixels.
  _Threshold(&b, black, white, TRGB{9, 9, 9}, TRGB{7, 7, 7}, 0, 0, 4, 1, {}, nullptr);
  EXPECT_EQ(b.GetPixels_ie24RGB(1, 0), (TRGB{0, 255, 0}));
  // With both limits at 100, the expected values show 101 taking the high colour's 255 while 100
  // and 99 take the low colour's 0, channel by channel. So {100, 101, 99} becomes {0, 255, 0} and
  // {200, 50, 100} becomes {255, 0, 0}.
  _Threshold(&b, TRGB{100, 100, 100}, TRGB{100, 100, 100}, black, white, 0, 0, 4, 1, {}, nullptr);
  EXPECT_EQ(b.GetPixels_ie24RGB(0, 0), (TRGB{0, 255, 0}));
  EXPECT_EQ(b.GetPixels_ie24RGB(1, 0), (TRGB{0, 255, 0}));
  EXPECT_EQ(b.GetPixels_ie24RGB(2, 0), (TRGB{255, 0, 0}));
  // Low first, then high on the new value: a low colour above the high limit wins
  // the high colour.
  b.SetPixels_ie24RGB(3, 0, TRGB{10, 150, 150});
  // The area starts at column 3, so only the last pixel is touched. Its first channel, 10, is
  // below 20 and takes 60; 60 is then above the high limit 50, so it ends at 70. The other
  // channels hold 150, which lies inside 0..255, so they stay.
  _Threshold(&b, TRGB{20, 0, 0}, TRGB{50, 255, 255}, TRGB{60, 0, 0}, TRGB{70, 0, 0}, 3, 0, 4, 1, {},
             nullptr);
  EXPECT_EQ(b.GetPixels_ie24RGB(3, 0), (TRGB{70, 150, 150}));
}

TEST(ProcRange, SetTransparentColorsMakesTheAlphaPlane) {
  auto b = proctest::Make24({"abw", "kab"}, kRangeColors);
  // The store starts without an alpha plane, and the call is expected to create one.
  ASSERT_FALSE(b->GetHasAlphaChannel());
  TDadirAvProc proc(nullptr);
  proc.SetAttachedIEBitmap(b.get());
  proc.SetTransparentColors(TRGB{30, 20, 10}, TRGB{31, 20, 10}, 0x180);  // low 8 bits: 0x80
  ASSERT_TRUE(b->GetHasAlphaChannel());
  // The rows follow the art: the four 'a' and 'b' pixels lie in the range and get 0x80, while 'w'
  // and 'k' keep 255.
  const Byte expected[2][3] = {{0x80, 0x80, 255}, {255, 0x80, 0x80}};
  for (Integer y = 0; y < 2; ++y)
    for (Integer x = 0; x < 3; ++x) EXPECT_EQ(b->GetAlpha(x, y), expected[y][x]) << x << "," << y;
  // Any alpha below 255 leaves the plane not full. The second call's range, black to white, covers
  // every colour, so every pixel returns to 255.
  EXPECT_FALSE(b->GetAlphaChannel()->GetFull());
  // Making them opaque again marks the plane full.
  proc.SetTransparentColors(TRGB{0, 0, 0}, TRGB{255, 255, 255}, 255);
  EXPECT_TRUE(b->GetAlphaChannel()->GetFull());
  EXPECT_EQ(proc.GetUndoCaptions(0), "SetTransparentColors");
}

// For a 1-bit store, the expected alpha shows that a pixel counts as in range exactly when its bit
// equals whether the low colour's last component is nonzero. Such pixels get alpha 7 and the rest
// keep 255. Both values of that component are tried.
TEST(ProcRange, SetTransparentColorsOnOneBitImages) {
  for (Byte red : {Byte{0}, Byte{1}}) {
    auto b = proctest::Make1g({"#.#", ".#."});
    _SetTransparentColors(b.get(), 0, 0, 3, 2, TRGB{0, 0, red}, TRGB{}, 7, {}, nullptr);
    for (Integer y = 0; y < 2; ++y)
      for (Integer x = 0; x < 3; ++x) {
        const bool white = b->GetPixels_ie1g(x, y);
        EXPECT_EQ(b->GetAlpha(x, y), white == (red != 0) ? 7 : 255);
      }
  }
}

// SelectingProc exposes an 8-bit Selection mask. Here (1,0) is fully selected, (2,0) half selected
// and the rest unselected; every pixel is 'a' and in range.
TEST(ProcRange, SetTransparentColorsWithASelectionChangesOnlySelectedAlpha) {
  auto b = proctest::Make24({"aaaa", "aaaa"}, kRangeColors);
  SelectingProc proc;
  proc.SetAttachedIEBitmap(b.get());
  proc.Selection.AllocateBits(4, 2, 8);
  proc.Selection.SetPixel(1, 0, 255);
  proc.Selection.SetPixel(2, 0, 128);
  proc.SetTransparentColors(TRGB{30, 20, 10}, TRGB{30, 20, 10}, 0);
  EXPECT_EQ(b->GetAlpha(0, 0), 255);
  EXPECT_EQ(b->GetAlpha(1, 0), 0);
  // 255 x 128 / 255 is 128 in integer division, so the half-selected pixel ends at 127 while
  // unselected pixels stay opaque.
  EXPECT_EQ(b->GetAlpha(2, 0), 255 - 255 * 128 / 255);  // blended by the mask value
  EXPECT_EQ(b->GetAlpha(3, 0), 255);
  EXPECT_EQ(b->GetAlpha(1, 1), 255);
}

// A 2 x 1 source is stretched over the 4 x 2 image: columns 0 and 1 take 100, and columns 2 and 3
// take 201. The percent weighs the image and 100 minus it weighs the source. At 50, column 0 is 0
// x 0.5 + 100 x 0.5 = 50 and column 3 is 100.5.
TEST(ProcRange, MergeAveragesWithTheStretchedSource) {
  TIEBitmap image;
  image.Allocate(4, 2, ie24RGB);
  image.Fill(0x000000);
  TIEBitmap source;  // 2 x 1: left half 100, right half 201
  source.Allocate(2, 1, ie24RGB);
  source.SetPixels_ie24RGB(0, 0, TRGB{100, 100, 100});
  source.SetPixels_ie24RGB(1, 0, TRGB{201, 201, 201});
  TDadirAvProc proc(nullptr);
  proc.SetAttachedIEBitmap(&image);
  proc.MergeIEBitmap(&source, 50);
  EXPECT_EQ(proc.GetUndoCaptions(0), "Merge 50");
  for (Integer y = 0; y < 2; ++y) {
    EXPECT_EQ(image.GetPixels_ie24RGB(0, y), (TRGB{50, 50, 50}));
    EXPECT_EQ(image.GetPixels_ie24RGB(3, y), (TRGB{100, 100, 100}));  // 100.5 to even
  }
  // Percent 0 replaces by the source, 100 keeps the image; far outside saturates.
  proc.MergeIEBitmap(&source, 0);
  EXPECT_EQ(image.GetPixels_ie24RGB(3, 1), (TRGB{201, 201, 201}));
  // After the merge at 0 the image already holds the source, so keeping the image at 100 still
  // reads 201.
  proc.MergeIEBitmap(&source, 100);
  EXPECT_EQ(image.GetPixels_ie24RGB(3, 1), (TRGB{201, 201, 201}));
  image.Fill(0x000000);
  proc.MergeIEBitmap(&source, 2000000000);  // 0 x 2e7 - 201 x (2e7 - 1)
  // Results far outside 0..255 clamp: 0 here, and 255 after the negative percent below.
  EXPECT_EQ(image.GetPixels_ie24RGB(3, 1), (TRGB{0, 0, 0}));
  proc.MergeIEBitmap(&source, -2000000000);  // 0 x -2e7 + 201 x (2e7 + 1)
  EXPECT_EQ(image.GetPixels_ie24RGB(3, 1), (TRGB{255, 255, 255}));
  // A source of another format is read as colours; an empty one does nothing.
  auto gray = proctest::Make8({"\x10"}, ie8g);
  proc.MergeIEBitmap(gray.get(), 0);
  EXPECT_EQ(image.GetPixels_ie24RGB(2, 1), (TRGB{16, 16, 16}));
  // An empty store and a null source both leave that 16 in place.
  TIEBitmap empty;
  proc.MergeIEBitmap(&empty, 0);
  proc.MergeIEBitmap(nullptr, 0);
  EXPECT_EQ(image.GetPixels_ie24RGB(2, 1), (TRGB{16, 16, 16}));
}

// Percentages at Integer's limits follow the formula: the weights percent / 100 and
// (100 - percent) / 100 still add up to 1, so an image merged with itself comes back.
TEST(ProcRange, MergeAtIntegerLimitsFollowsTheFormula) {
  const TRGB image{30, 20, 10};
  // The expected value in double precision: the image weighted by percent/100 and the source by
  // (100 - percent)/100, rounded with nearbyint (to even at .5 under the default mode), then
  // clamped to 0..255.
  const auto formula = [](Byte c, Byte s, double percent) {
    const double v = std::nearbyint(c * (percent / 100) + s * ((100 - percent) / 100));
    return static_cast<Byte>(std::clamp(v, 0.0, 255.0));
  };
  struct Case {
    Integer percent;
    TRGB source;
  };
  // Three cases give the source equal to the image: both ends of Integer and lowest + 100. The
  // last case pairs the lowest percent with a source differing in two components. Its weights are
  // -21474836.48 and 21474837.48, so the wanted colour works out to {255, 0, 10]: 30 against 40
  // swings up, 20 against 19 swings down, and 10 against 10 stays.
  const Integer lowest = std::numeric_limits<Integer>::min();
  for (const Case& c : {Case{lowest, image}, Case{std::numeric_limits<Integer>::max(), image},
                        Case{lowest + 100, image}, Case{lowest, TRGB{40, 19, 10}}}) {
    const TRGB want{formula(image.b, c.source.b, c.percent), formula(image.g, c.source.g, c.percent),
                    formula(image.r, c.source.r, c.percent)};
    // With equal colours the formula alone must give the image back, which checks the reference
    // itself.
    if (c.source == image) {
      EXPECT_EQ(want, image);
    }
    // Each case runs through both the component method and the _Merge worker on a 1 x 1 area, and
    // both must agree with the formula.
    for (const bool component : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.percent << (component ? " MergeIEBitmap" : " _Merge"));
      auto target = proctest::Uniform24(1, 1, image);
      auto source = proctest::Uniform24(1, 1, c.source);
      if (component) {
        TDadirAvProc proc(nullptr);
        proc.SetAttachedIEBitmap(target.get());
        proc.MergeIEBitmap(source.get(), c.percent);
      } else {
        _Merge(target.get(), source.get(), c.percent, 0, 0, 1, 1, {}, nullptr);
      }
      EXPECT_EQ(proctest::Str(target->GetPixels_ie24RGB(0, 0)), proctest::Str(want));
    }
  }
}

// The source is a framework TBitmap of equal size, each 3-pixel row being 9 bytes of 200. At 25
// percent the black image keeps a quarter of the weight: 0 x 0.25 + 200 x 0.75 = 150.
TEST(ProcRange, MergeOfAFrameworkBitmap) {
  TIEBitmap image;
  image.Allocate(3, 3, ie24RGB);
  image.Fill(0x000000);
  TBitmap source;
  source.SetPixelFormat(pf24bit);
  source.SetWidth(3);
  source.SetHeight(3);
  for (Integer y = 0; y < 3; ++y) {
    Byte* row = static_cast<Byte*>(source.ScanLine(y));
    for (Integer i = 0; i < 9; ++i) row[i] = 200;
  }
  TDadirAvProc proc(nullptr);
  proc.SetAttachedIEBitmap(&image);
  proc.Merge(&source, 25);
  EXPECT_EQ(image.GetPixels_ie24RGB(1, 1), (TRGB{150, 150, 150}));
}

// --- Hidden data

TEST(ProcHidden, TextRoundTripChangesNoByteByMoreThanOne) {
  // A 10 x 10 24-bit photo has 300 bytes. Carrying one hidden bit per byte gives 37 whole bytes,
  // and the header takes 8 of them.
  auto image = MakePhoto(10, 10);
  const std::string before = Bytes(*image);
  TDadirAvProc proc(nullptr);
  proc.SetAttachedIEBitmap(image.get());
  EXPECT_EQ(proc.GetHiddenDataSpace(), 29);  // 300 div 8 - 8
  EXPECT_EQ(proc.WriteHiddenText("abc"), 3);
  EXPECT_EQ(proc.GetUndoCaptions(0), "WriteHiddenData");
  EXPECT_EQ(proc.ReadHiddenText(), "abc");
  // ReadHiddenData returns the stored length whatever the buffer size; the two-byte case shows it
  // copies only what fits.
  EXPECT_EQ(proc.ReadHiddenData(nullptr, 0), 3);
  Byte two[2] = {0, 0};
  EXPECT_EQ(proc.ReadHiddenData(two, 2), 3);
  EXPECT_EQ(two[0], 'a');
  EXPECT_EQ(two[1], 'b');
  const std::string after = Bytes(*image);
  // Every image byte may change by at most one, which is the expectation that data lives only in
  // the lowest bit.
  for (size_t i = 0; i < before.size(); ++i)
    ASSERT_LE(std::abs(static_cast<Byte>(before[i]) - static_cast<Byte>(after[i])), 1) << i;
  // The whole space fits; one byte more is refused and changes nothing.
  const std::string full(29, 'z');
  EXPECT_EQ(proc.WriteHiddenText(full), 29);
  EXPECT_EQ(proc.ReadHiddenText(), full);
  // A refused write returns 0 and leaves the image bytes equal to this snapshot.
  const std::string kept = Bytes(*image);
  EXPECT_EQ(proc.WriteHiddenText(std::string(30, 'y')), 0);
  EXPECT_EQ(Bytes(*image), kept);
}

TEST(ProcHidden, ByteOf255TakesBitZeroAs254) {
  TIEBitmap image;
  image.Allocate(8, 8, ie24RGB);
  image.Fill(0xFFFFFF);
  TDadirAvProc proc(nullptr);
  proc.SetAttachedIEBitmap(&image);
  // The empty write still lays down a header, which reads back as length 0 and empty text.
  proc.WriteHiddenText("");
  // The header's first four bytes are 0: all bits 0, so 255 becomes 254.
  EXPECT_EQ(image.GetPixels_ie24RGB(0, 0), (TRGB{254, 254, 254}));
  EXPECT_EQ(proc.ReadHiddenText(), "");
  EXPECT_EQ(proc.ReadHiddenData(nullptr, 0), 0);
}

TEST(ProcHidden, ImagesWithoutABlockAnswerNothing) {
  // A white image spells a header of all ones: no garbage length comes back.
  TIEBitmap image;
  image.Allocate(200, 200, ie24RGB);
  image.Fill(0xFFFFFF);
  TDadirAvProc proc(nullptr);
  proc.SetAttachedIEBitmap(&image);
  EXPECT_EQ(proc.ReadHiddenData(nullptr, 0), 0);
  EXPECT_EQ(proc.ReadHiddenText(), "");
  // A photo never written to also reads as empty text.
  auto photo = MakePhoto(300, 200);
  proc.SetAttachedIEBitmap(photo.get());
  EXPECT_EQ(proc.ReadHiddenText(), "");
  // Other formats and tiny images: nothing at all.
  auto gray = proctest::Make8({"abcdefgh", "abcdefgh"}, ie8g);
  proc.SetAttachedIEBitmap(gray.get());
  EXPECT_EQ(proc.GetHiddenDataSpace(), 0);
  EXPECT_EQ(proc.WriteHiddenText("x"), 0);
  EXPECT_EQ(proc.ReadHiddenData(nullptr, 0), 0);
  EXPECT_EQ(proc.GetUndoCount(), 0);
  // A 1 x 1 24-bit store has only 3 bytes, too few even for a header, so its space is 0. A
  // negative length is refused as well.
  TIEBitmap tiny;
  tiny.Allocate(1, 1, ie24RGB);
  proc.SetAttachedIEBitmap(&tiny);
  EXPECT_EQ(proc.GetHiddenDataSpace(), 0);
  EXPECT_EQ(proc.WriteHiddenText(""), 0);
  EXPECT_EQ(proc.WriteHiddenData(nullptr, -1), 0);
}

// --- Comparison

TEST(ProcCompare, IdenticalBrighterAndDarker) {
  auto a = MakePhoto(30, 20);
  TDadirAvProc proc(nullptr);
  proc.SetAttachedIEBitmap(a.get());
  double v[10];
  // ComputeImageEquality fills ten values. v[0] and v[1] are the lowest and highest channel PSNR
  // and v[2] and v[3] the lowest and highest channel MSE, as matched against scikit-image below.
  // Here it returns true for the identical copy and false for the shifted images.
  auto run = [&](TIEBitmap* other) {
    return proc.ComputeImageEquality(other, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]);
  };
  TIEBitmap same;
  same.Assign(a.get());
  EXPECT_TRUE(run(&same));
  for (double x : v) EXPECT_EQ(x, 0);
  // Other brighter (then darker) by 10 everywhere: the same measures both ways.
  for (Integer delta : {10, -10}) {
    TIEBitmap other;
    other.Allocate(30, 20, ie24RGB);
    for (Integer y = 0; y < 20; ++y)
      for (Integer i = 0; i < 90; ++i) {
        // The loop first clamps a's own bytes to 10..245, so adding or subtracting 10 stays within
        // a byte and the two images differ by exactly 10 everywhere.
        Byte& p = static_cast<Byte*>(a->GetScanLine(y))[i];
        p = static_cast<Byte>(std::clamp<Integer>(p, 10, 245));
        static_cast<Byte*>(other.GetScanLine(y))[i] = static_cast<Byte>(p + delta);
      }
    EXPECT_FALSE(run(&other));
    EXPECT_DOUBLE_EQ(v[2], 100);
    EXPECT_DOUBLE_EQ(v[3], 100);
    EXPECT_DOUBLE_EQ(v[4], 10);
    EXPECT_DOUBLE_EQ(v[6], 10);  // the largest absolute difference, also when darker
    EXPECT_DOUBLE_EQ(v[7], 10);
    EXPECT_DOUBLE_EQ(v[8], 10);
    // MSE is 10 squared, 100, in each channel, and PSNR is 20 log10(255 / 10).
    EXPECT_NEAR(v[0], 20 * std::log10(25.5), 1e-9);
  }
}

TEST(ProcCompare, RefusesOtherSizesAndFormats) {
  auto a = MakePhoto(4, 4);
  TDadirAvProc proc(nullptr);
  proc.SetAttachedIEBitmap(a.get());
  double v[10];
  // The sentinel 42 in all ten outputs shows that a refused comparison writes none of them.
  for (double& x : v) x = 42;
  TIEBitmap smaller;
  smaller.Allocate(4, 3, ie24RGB);
  auto gray = MakePhoto(4, 4, ie8g);
  // A 4 x 3 store, a grey store of the same size and a null pointer are each refused.
  for (TIEBitmap* other : {&smaller, gray.get(), static_cast<TIEBitmap*>(nullptr)})
    EXPECT_FALSE(proc.ComputeImageEquality(other, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]));
  for (double x : v) EXPECT_EQ(x, 42);
  EXPECT_EQ(proc.GetUndoCount(), 0);
}

TEST(ProcCompare, AgreesWithScikitImage) {
  auto a = MakePhoto(64, 48, ie24RGB, 1);
  auto b = MakePhoto(64, 48, ie24RGB, 7);  // different noise
  double v[10];
  bool equal = true;
  // _IEComputeDiff is the worker behind the comparison; its last argument reports whether the
  // images are equal.
  _IEComputeDiff(a.get(), b.get(), v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], equal);
  EXPECT_FALSE(equal);
  // Per channel MSE and PSNR by scikit-image; our minimum and maximum over the
  // channels must be theirs.
  const std::string bBytes = Bytes(*b);
  // b's raw bytes go to a temporary file. The Python script given to RunNumpy reads them back in
  // a's shape, computes MSE and PSNR per channel with data_range 255, and writes the four extremes
  // to m.txt.
  larktest::TempDir dir;
  file_test::WriteFile(dir.Path() + "b.raw", bBytes);
  const std::string out = procpeer::RunNumpy(
      *a, "from skimage.metrics import mean_squared_error, peak_signal_noise_ratio\n"
          "b = np.fromfile('" + dir.Path() + "b.raw', dtype=np.uint8).reshape(a.shape)\n"
          "m = [mean_squared_error(a[:, :, c], b[:, :, c]) for c in range(3)]\n"
          "p = [peak_signal_noise_ratio(a[:, :, c], b[:, :, c], data_range=255) for c in range(3)]\n"
          "open('" + dir.Path() + "m.txt', 'w').write('%.12g %.12g %.12g %.12g' % (min(m), max(m), min(p), max(p)))\n"
          "out = np.zeros(1)\n");
  // An empty result ends the test before m.txt is read.
  ASSERT_FALSE(out.empty());
  double mseLo = 0, mseHi = 0, psnrLo = 0, psnrHi = 0;
  ASSERT_EQ(std::sscanf(file_test::ReadFile(dir.Path() + "m.txt").c_str(), "%lf %lf %lf %lf", &mseLo,
                        &mseHi, &psnrLo, &psnrHi),
            4);
  EXPECT_NEAR(v[2], mseLo, 1e-6);
  EXPECT_NEAR(v[3], mseHi, 1e-6);
  EXPECT_NEAR(v[0], psnrLo, 1e-6);
  EXPECT_NEAR(v[1], psnrHi, 1e-6);
}
