// The colour quantizer: strategy choice, exact palettes, nearest-entry lookups of the
// network, the median cut's boxes, and palette quality on photographs
// (tests/data/quantizer, made by make-fixtures.sh there).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "image/formats/neurquant.h"
#include "image/formats/stdquant.h"
#include "image/model/iebitmap.h"
#include "platform/rtl/Exceptions.h"
#include "platform/vcl/Graphics.h"
#include "tests/image/codec_test_util.h"

namespace {

using codec_test::Rgb;

// A 24-bit picture held top row first.
struct Image {
  // Pixels are stored row-major: pixel (x, y) is at y * Width + x, with row 0 at the top.
  Integer Width = 0;
  Integer Height = 0;
  std::vector<TRGB> Pixels;

  Image() = default;
  Image(Integer width, Integer height)
      : Width(width), Height(height), Pixels(static_cast<size_t>(width) * height) {}
  // There is no bounds check: x must lie in 0..Width-1 and y in 0..Height-1.
  TRGB& At(Integer x, Integer y) { return Pixels[static_cast<size_t>(y) * Width + x]; }
  // The row callback captures this and returns a pointer to the row's first pixel, so the Image
  // must outlive every use of the returned source; the offset is computed in size_t.
  TIEQuantizerSource Source() const {
    return {Width, Height, [this](Integer row) { return Pixels.data() + static_cast<size_t>(row) * Width; }};
  }
};

// A binary PPM (P6, maxval 255) from tests/data/quantizer.
Image LoadPhoto(const std::string& name) {
  // Files are looked up under the LARK_TEST_DATA directory.
  const std::string path = std::string(LARK_TEST_DATA) + "/quantizer/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) ADD_FAILURE() << "cannot open " << path;
  std::string magic;
  int width = 0, height = 0, maxval = 0;
  in >> magic >> width >> height >> maxval;
  // Consumes the single whitespace byte after maxval; the pixel bytes begin right after it.
  in.get();
  Image image(width, height);
  // A wrong magic, another maxval or a non-positive size fails the test and returns an empty
  // image.
  if (magic != "P6" || maxval != 255 || width <= 0 || height <= 0) {
    ADD_FAILURE() << path << " is not an 8-bit P6 file";
    return Image();
  }
  // Three bytes per pixel (red, green, blue) fill the rows top first, in file order.
  for (TRGB& px : image.Pixels) {
    char rgb[3];
    in.read(rgb, 3);
    px = Rgb(static_cast<Byte>(rgb[0]), static_cast<Byte>(rgb[1]), static_cast<Byte>(rgb[2]));
  }
  // A read past the end leaves the stream failed, and that is reported once here rather than once
  // per pixel.
  if (!in) ADD_FAILURE() << path << " is truncated";
  return image;
}

// A palette written by make-palettes.py: "r g b" a line.
std::vector<TRGB> LoadPalette(const std::string& name) {
  const std::string path = std::string(LARK_TEST_DATA) + "/quantizer/" + name;
  // Reads triples until extraction fails: a trailing partial line is dropped, and a missing file
  // gives an empty palette.
  std::ifstream in(path);
  if (!in) ADD_FAILURE() << "cannot open " << path;
  std::vector<TRGB> palette;
  int r, g, b;
  while (in >> r >> g >> b) palette.push_back(Rgb(r, g, b));
  return palette;
}

// The four photographs that the quality tests run over.
const char* const Photos[] = {"jackal.ppm", "rose.ppm", "plasma.ppm", "cloud.ppm"};

// The sum of the absolute channel differences, from 0 to 765; the nearest-entry check measures
// closeness this way.
int Distance(TRGB a, TRGB b) {
  return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

// Packs a colour into 24 bits, one value per colour; for example, (1, 2, 3) becomes 0x010203.
DWORD Key(TRGB c) { return (DWORD{c.r} << 16) | (DWORD{c.g} << 8) | c.b; }

// Each colour appears once, in first-seen order.
std::vector<TRGB> DistinctColors(const Image& image) {
  std::unordered_set<DWORD> seen;
  std::vector<TRGB> colors;
  for (const TRGB& px : image.Pixels)
    if (seen.insert(Key(px)).second) colors.push_back(px);
  return colors;
}

// Every colour of the image gets an entry at the smallest distance any entry has.
template <typename Lookup>
void ExpectNearestEntries(const Image& image, const std::vector<TRGB>& palette, Integer ncol,
                          Lookup lookup) {
  // wrong counts every miss, but only the first five are reported.
  int wrong = 0;
  for (const TRGB& c : DistinctColors(image)) {
    const Integer index = lookup(c);
    // Every lookup must return a valid index below ncol.
    ASSERT_GE(index, 0);
    ASSERT_LT(index, ncol);
    // 1000 is above the largest possible distance, 765, so entry 0 always sets a real best.
    int best = 1000;
    for (Integer k = 0; k < ncol; ++k) best = std::min(best, Distance(c, palette[static_cast<size_t>(k)]));
    // Any entry tied with the best distance passes; only a strictly farther entry counts as wrong.
    if (Distance(c, palette[static_cast<size_t>(index)]) != best && ++wrong <= 5)
      ADD_FAILURE() << "colour " << Key(c) << " got entry " << index << " at distance "
                    << Distance(c, palette[static_cast<size_t>(index)]) << ", nearest is " << best;
  }
  EXPECT_EQ(wrong, 0);
}

// The mean squared error over all three channels of every pixel, given as peak signal-to-noise in
// dB. For example, an MSE of 65.025 gives 10 * log10(65025 / 65.025) = 30 dB.
template <typename Lookup>
double PalettePsnr(const Image& image, const std::vector<TRGB>& palette, Lookup lookup) {
  double sum = 0;
  for (const TRGB& px : image.Pixels) {
    const TRGB q = palette[static_cast<size_t>(lookup(px))];
    const double dr = px.r - q.r, dg = px.g - q.g, db = px.b - q.b;
    sum += dr * dr + dg * dg + db * db;
  }
  const double mse = sum / (3.0 * static_cast<double>(image.Pixels.size()));
  // A perfect match has no finite value, so 99 stands for it.
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Frees a median-cut record when the test ends, however it ends.
struct FreeCut {
  // Lets CutPtr release a median-cut record through FreeMedianCutQuantizer.
  void operator()(TIEMedianCut* cut) const { FreeMedianCutQuantizer(cut); }
};
using CutPtr = std::unique_ptr<TIEMedianCut, FreeCut>;

// A sentinel in every entry, to see which ones the quantizer wrote.
const TRGB Untouched = Rgb(1, 2, 3);

// Every entry starts as Untouched, so entries left unwritten can be told apart afterwards.
std::vector<TRGB> NewPalette(size_t size) { return std::vector<TRGB>(size, Untouched); }

// n distinct colours, none grey, row by row.
Image ManyColors(Integer width, Integer height, Integer n) {
  // Pixel i gets colour i % n, so the first n pixels hold the n colours in order and the rest
  // repeat them; for example, k = 300 gives (44, 53, 43).
  Image image(width, height);
  for (Integer i = 0; i < width * height; ++i) {
    const Integer k = i % n;
    image.Pixels[static_cast<size_t>(i)] = Rgb(k & 0xFF, (k * 7 + 1) & 0xFF, (k >> 8) * 40 + 3);
  }
  return image;
}

}  // namespace

// ---------------------------------------------------------------------------
// The network

TEST(Quantizer, NetworkMapsEveryPixelToItsNearestEntry) {
  for (const char* name : Photos) {
    // Each palette gets one spare entry past ncol, which must stay Untouched, proving the
    // quantizer writes nothing beyond ncol.
    for (const Integer ncol : {128, 256, 300}) {
      SCOPED_TRACE(std::string(name) + " with " + std::to_string(ncol) + " colours");
      const Image photo = LoadPhoto(name);
      std::vector<TRGB> palette = NewPalette(static_cast<size_t>(ncol) + 1);
      TIEQuantizer q(photo.Source(), palette, ncol);
      // Photographs at these sizes must take method 0, whose lookups the checks below test.
      ASSERT_EQ(q.GetMethod(), 0);
      EXPECT_EQ(palette[static_cast<size_t>(ncol)], Untouched);
      ExpectNearestEntries(photo, palette, ncol, [&](TRGB c) { return q.GetRGBIndex(c); });
      // An entry's own colour finds an entry of that colour.
      for (Integer k = 0; k < ncol; ++k) {
        // Colours are compared, not indices: two entries may share a colour, and the lookup may
        // return either.
        const TRGB c = palette[static_cast<size_t>(k)];
        EXPECT_EQ(palette[static_cast<size_t>(q.GetRGBIndex(c))], c);
      }
    }
  }
}

TEST(Quantizer, CacheAnswersWhatTheQuantizerAnswers) {
  // Every strategy, asked twice over a photograph's pixels and over a sweep of colours
  // that collide in the cache's slots, so hits, misses and replaced slots all occur.
  const Image photo = LoadPhoto(Photos[0]);
  // 256 takes method 0; 16 and 2 take method 1, by the thresholds in
  // ExactListHoldsAtMostNColColours.
  for (const Integer ncol : {256, 16, 2}) {
    SCOPED_TRACE(std::to_string(ncol) + " colours");
    std::vector<TRGB> palette = NewPalette(static_cast<size_t>(ncol));
    TIEQuantizer q(photo.Source(), palette, ncol);
    TIEQuantizerCache cache(q);
    // The second pass finds slots already filled by the first.
    for (int pass = 0; pass < 2; ++pass) {
      for (const TRGB& c : photo.Pixels) ASSERT_EQ(cache.GetRGBIndex(c), q.GetRGBIndex(c));
      // Stepping by 4099 through the 2^24 colours visits about 4093 colours spread over all
      // channels.
      for (uint32_t k = 0; k < (1u << 24); k += 4099) {
        const TRGB c = Rgb(static_cast<int>(k >> 16), static_cast<int>((k >> 8) & 0xFF), static_cast<int>(k & 0xFF));
        ASSERT_EQ(cache.GetRGBIndex(c), q.GetRGBIndex(c));
      }
    }
  }
  // The exact list's -1 for a colour the image lacks comes through too.
  Image two(2, 1);
  two.At(0, 0) = Rgb(1, 2, 3);
  two.At(1, 0) = Rgb(4, 5, 6);
  std::vector<TRGB> palette = NewPalette(16);
  // Two colours and 16 entries give the exact list, so (4, 5, 6), seen second, is index 1.
  TIEQuantizer exact(two.Source(), palette, 16);
  TIEQuantizerCache cache(exact);
  EXPECT_EQ(cache.GetRGBIndex(Rgb(4, 5, 6)), 1);
  EXPECT_EQ(cache.GetRGBIndex(Rgb(9, 9, 9)), -1);
}

TEST(Quantizer, NetworkOnAnImageSmallerThanItsSamplingStep) {
  // 210 pixels of 210 colours: the sampling step (499 pixels) is larger than the
  // image, so the sample position wraps several times over.
  const Image image = ManyColors(15, 14, 210);
  std::vector<TRGB> palette = NewPalette(128);
  TIEQuantizer q(image.Source(), palette, 128);
  ASSERT_EQ(q.GetMethod(), 0);
  ExpectNearestEntries(image, palette, 128, [&](TRGB c) { return q.GetRGBIndex(c); });
  // Learning read the image: many entries left the initial grey ramp (2i, 2i, 2i).
  Integer moved = 0;
  for (Integer i = 0; i < 128; ++i) moved += palette[static_cast<size_t>(i)] != Rgb(2 * i, 2 * i, 2 * i);
  // At least a quarter of the 128 entries must have moved.
  EXPECT_GE(moved, 32);
}

// The palettes match those of a plain model of the rules (make-palettes.py).
TEST(Quantizer, PalettesMatchTheModel) {
  struct Case {
    const char* photo;
    Integer ncol;
    const char* expected;
    Integer method;
  };
  // Two method-0 and two method-1 cases. An expected file may list fewer entries than ncol, and
  // the entries after it must stay Untouched.
  const Case cases[] = {
      {"rose.ppm", 256, "rose.neuquant256.txt", 0},
      {"cloud.ppm", 128, "cloud.neuquant128.txt", 0},
      {"jackal.ppm", 16, "jackal.mediancut16.txt", 1},
      {"plasma.ppm", 100, "plasma.mediancut100.txt", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const Image photo = LoadPhoto(c.photo);
    const std::vector<TRGB> expected = LoadPalette(c.expected);
    std::vector<TRGB> palette = NewPalette(static_cast<size_t>(c.ncol));
    TIEQuantizer q(photo.Source(), palette, c.ncol);
    ASSERT_EQ(q.GetMethod(), c.method);
    // The expected palette can be shorter than ncol, never longer.
    ASSERT_LE(expected.size(), palette.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), palette.begin()));
    EXPECT_TRUE(std::all_of(palette.begin() + static_cast<std::ptrdiff_t>(expected.size()), palette.end(),
                            [](TRGB e) { return e == Untouched; }));
  }
}

TEST(Quantizer, SampleFactorFollowsImageSizeOrQuality) {
  struct Case {
    Int64 pixels;
    Integer quality;
    Integer factor;
  };
  // With quality -1 the factor follows the pixel count: 1999 gives 1, 2000 gives 2, 150000 gives
  // 15, and a million or more stays at 30. Any other quality sets the factor by itself: 100 and
  // above give 1, 0 and below give 30, 50 gives 15 and 99 gives 1.
  const Case cases[] = {
      {1999, -1, 1},      {2000, -1, 2},        {150000, -1, 15},  {1000000, -1, 30},
      {Int64{1} << 40, -1, 30}, {100, 100, 1},  {100, 0, 30},      {100, 50, 15},
      {100, 99, 1},       {100, 150, 1},        {100, -20, 30},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TNeuQuant::SampleFactor(c.pixels, c.quality), c.factor)
        << c.pixels << " pixels, quality " << c.quality;
}

TEST(Quantizer, ResultsAreDeterministic) {
  const Image photo = LoadPhoto("jackal.ppm");
  for (const Integer ncol : {256, 40}) {
    // Both palettes have 256 entries even for ncol 40, so the untouched tail is compared too.
    std::vector<TRGB> first = NewPalette(256), second = NewPalette(256);
    TIEQuantizer a(photo.Source(), first, ncol);
    TIEQuantizer b(photo.Source(), second, ncol);
    EXPECT_EQ(first, second) << ncol << " colours";
    // Lookups must agree for every colour of the photograph, not only the palettes.
    for (const TRGB& c : DistinctColors(photo)) ASSERT_EQ(a.GetRGBIndex(c), b.GetRGBIndex(c));
  }
}

// Palette quality with the bias taken as the quantizer's rule (logical shift) and
// with an arithmetic shift, on each photograph at 256 colours. Prints both.
TEST(Quantizer, BiasShiftPaletteQuality) {
  double total[2] = {};
  for (const char* name : Photos) {
    const Image photo = LoadPhoto(name);
    // The factor is the one SampleFactor picks for this photograph's size, so only the shift rule
    // differs between the two runs.
    const Integer factor = TNeuQuant::SampleFactor(Int64{photo.Width} * photo.Height, -1);
    double psnr[2];
    for (int s = 0; s < 2; ++s) {
      std::vector<TRGB> palette(256);
      // The network is built directly, skipping TIEQuantizer's choice of strategy, and is queried
      // through Search.
      const TNeuQuant net(photo.Source(), palette, 256, factor, s == 0 ? nqLogicalShift : nqArithmeticShift);
      psnr[s] = PalettePsnr(photo, palette, [&](TRGB c) { return net.Search(c); });
      total[s] += psnr[s];
      // Each rule must keep every photograph above 28 dB; which rule does better is only printed,
      // never checked.
      EXPECT_GT(psnr[s], 28.0) << name;
    }
    std::printf("%-12s PSNR logical shift %.2f dB, arithmetic shift %.2f dB\n", name, psnr[0], psnr[1]);
  }
  const double n = static_cast<double>(std::size(Photos));
  std::printf("%-12s PSNR logical shift %.2f dB, arithmetic shift %.2f dB\n", "average", total[0] / n,
              total[1] / n);
}

// ---------------------------------------------------------------------------
// Grey ramp and exact list

TEST(Quantizer, FewColoursComeBackExactlyInFirstSeenOrder) {
  Image image(4, 3);
  const TRGB colors[] = {Rgb(200, 10, 10), Rgb(10, 200, 10), Rgb(10, 10, 200), Rgb(255, 255, 0),
                         Rgb(0, 0, 0)};
  // Top row: 2, 0, 2, 0; then 1, 1, 3, 0; then 4, 4, 4, 4.
  const int layout[3][4] = {{2, 0, 2, 0}, {1, 1, 3, 0}, {4, 4, 4, 4}};
  for (Integer y = 0; y < 3; ++y)
    for (Integer x = 0; x < 4; ++x) image.At(x, y) = colors[layout[y][x]];
  // ncol 5 equals the number of colours, the tightest exact case.
  for (const Integer ncol : {5, 16, 256}) {
    std::vector<TRGB> palette = NewPalette(256);
    TIEQuantizer q(image.Source(), palette, ncol);
    // Five colours fit in every ncol tried, so the exact list is always used.
    ASSERT_TRUE(q.GetExact()) << ncol;
    // First-seen order, scanning rows from the top: 2 and 0 from the top row, then 1 and 3, then
    // 4.
    const std::vector<TRGB> expected = {colors[2], colors[0], colors[1], colors[3], colors[4]};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), palette.begin())) << ncol;
    EXPECT_TRUE(std::all_of(palette.begin() + 5, palette.end(), [](TRGB c) { return c == Untouched; }));
    for (size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(q.GetRGBIndex(expected[k]), static_cast<Integer>(k));
    // The exact list does no nearest search. A colour one step from colors[0] gets -1, and so does
    // the sentinel, which is not in the image.
    EXPECT_EQ(q.GetRGBIndex(Rgb(200, 10, 11)), -1);
    EXPECT_EQ(q.GetRGBIndex(Untouched), -1);
  }
}

TEST(Quantizer, ExactListHoldsAtMostNColColours) {
  struct Case {
    Integer colors;
    Integer ncol;
    bool exact;
    Integer method;  // when not exact
  };
  // Up to ncol colours keep the exact list. One more colour switches to method 1 when ncol is at
  // most 127 and to method 0 from 128 up. So 128 colours at ncol 127 take method 1, and 129 at
  // ncol 128 take method 0. The method -1 in exact rows is never read.
  const Case cases[] = {
      {1, 1, true, -1},     {2, 1, false, 1},   {16, 16, true, -1},   {17, 16, false, 1},
      {127, 127, true, -1}, {128, 127, false, 1}, {128, 128, true, -1}, {129, 128, false, 0},
      {256, 256, true, -1}, {257, 256, false, 0}, {300, 1024, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.colors) + " colours, NCol " + std::to_string(c.ncol));
    // 1200 pixels, enough for every case's colours to appear, the first ones in order.
    const Image image = ManyColors(40, 30, c.colors);
    std::vector<TRGB> palette = NewPalette(static_cast<size_t>(c.ncol));
    TIEQuantizer q(image.Source(), palette, c.ncol);
    ASSERT_EQ(q.GetExact(), c.exact);
    // ManyColors has no grey pixel, so no case takes the grey ramp.
    ASSERT_FALSE(q.GetGrey());
    if (c.exact) {
      for (Integer k = 0; k < c.colors; ++k) {
        // The first c.colors pixels are the colours in first-seen order, so entry k must be pixel
        // k.
        EXPECT_EQ(palette[static_cast<size_t>(k)], image.Pixels[static_cast<size_t>(k)]);
        EXPECT_EQ(q.GetRGBIndex(image.Pixels[static_cast<size_t>(k)]), k);
      }
      continue;
    }
    EXPECT_EQ(q.GetMethod(), c.method);
    // Only method 0 is held to nearest entries.
    if (c.method == 0)
      ExpectNearestEntries(image, palette, c.ncol, [&](TRGB x) { return q.GetRGBIndex(x); });
  }
}

TEST(Quantizer, OnePixelAndOneColour) {
  // A single pixel and a 37 by 21 block, both of one colour.
  for (const auto& size : {std::array<Integer, 2>{1, 1}, std::array<Integer, 2>{37, 21}}) {
    Image image(size[0], size[1]);
    std::fill(image.Pixels.begin(), image.Pixels.end(), Rgb(123, 45, 67));
    for (const Integer ncol : {1, 2, 127, 128, 256}) {
      std::vector<TRGB> palette = NewPalette(static_cast<size_t>(ncol));
      TIEQuantizer q(image.Source(), palette, ncol);
      // One colour fits even at ncol 1, so every case is exact, with the colour in entry 0 and
      // nothing else written.
      ASSERT_TRUE(q.GetExact());
      EXPECT_EQ(palette[0], Rgb(123, 45, 67));
      if (ncol > 1) {
        EXPECT_EQ(palette[1], Untouched);
      }
      EXPECT_EQ(q.GetRGBIndex(Rgb(123, 45, 67)), 0);
    }
  }
}

TEST(Quantizer, GreyImagesTakeTheRampOnlyAt256Colours) {
  Image ramp(256, 2);
  // Row 0 runs black to white and row 1 white to black, so all 256 levels appear twice.
  for (Integer x = 0; x < 256; ++x) ramp.At(x, 0) = ramp.At(255 - x, 1) = Rgb(x, x, x);
  Image fewLevels(16, 4);
  // i % 10 * 20 gives ten levels, 0, 20, ..., 180, and every pixel is grey.
  for (Integer i = 0; i < 64; ++i) fewLevels.Pixels[static_cast<size_t>(i)] = Rgb(i % 10 * 20, i % 10 * 20, i % 10 * 20);

  {
    std::vector<TRGB> palette = NewPalette(256);
    TIEQuantizer q(fewLevels.Source(), palette, 256);
    EXPECT_TRUE(q.GetGrey());  // even with only ten levels
    // The palette becomes the full ramp, entry i = (i, i, i), whatever levels the image holds.
    for (Integer i = 0; i < 256; ++i) EXPECT_EQ(palette[static_cast<size_t>(i)], Rgb(i, i, i));
    // A colour off the grey line still gets an index into the ramp.
    EXPECT_EQ(q.GetRGBIndex(Rgb(77, 200, 3)), 77);
  }
  {
    std::vector<TRGB> palette = NewPalette(16);
    // At 16 entries the ramp is not taken. The ten colours fit, so the exact list keeps them in
    // first-seen order, and entry 9 is the tenth level, 9 * 20 = 180.
    TIEQuantizer q(fewLevels.Source(), palette, 16);
    EXPECT_FALSE(q.GetGrey());
    EXPECT_TRUE(q.GetExact());
    EXPECT_EQ(palette[9], Rgb(180, 180, 180));
  }
  {
    std::vector<TRGB> palette = NewPalette(16);
    // 256 levels into 16 entries takes method 1, and every entry it makes from these pixels is
    // grey.
    TIEQuantizer q(ramp.Source(), palette, 16);
    EXPECT_FALSE(q.GetGrey());
    EXPECT_EQ(q.GetMethod(), 1);
    for (Integer k = 0; k < 16; ++k) {
      const TRGB c = palette[static_cast<size_t>(k)];
      EXPECT_TRUE(c.r == c.g && c.g == c.b) << k;
    }
  }
  // One pixel off grey: no ramp.
  ramp.At(100, 1) = Rgb(5, 5, 6);
  std::vector<TRGB> palette = NewPalette(256);
  // The changed pixel adds a 257th colour and makes the image no longer all grey, so even at 256
  // the ramp is refused.
  TIEQuantizer q(ramp.Source(), palette, 256);
  EXPECT_FALSE(q.GetGrey());
}

// ---------------------------------------------------------------------------
// Median cut

TEST(Quantizer, MedianCutEntriesAreTheMeansOfItsBoxes) {
  for (const char* name : Photos) {
    const Image photo = LoadPhoto(name);
    for (const Integer ncol : {2, 16, 64, 127}) {
      SCOPED_TRACE(std::string(name) + " with " + std::to_string(ncol) + " colours");
      // One spare entry past ncol catches any write beyond the boxes.
      std::vector<TRGB> palette = NewPalette(static_cast<size_t>(ncol) + 1);
      const CutPtr holder(CreateMedianCutQuantizer(photo.Source(), palette, ncol));
      const TIEMedianCut* cut = holder.get();
      const Integer boxes = MedianCutBoxCount(cut);
      // The box count lies above half of ncol and at most at ncol, and the entry right after the
      // last box stays Untouched.
      EXPECT_GT(boxes, ncol / 2);
      EXPECT_LE(boxes, ncol);
      EXPECT_EQ(palette[static_cast<size_t>(boxes)], Untouched);
      // Each box's mean lies in the box, and every box holds pixels.
      std::vector<int> used(static_cast<size_t>(boxes));
      for (Integer k = 0; k < boxes; ++k) {
        const TRGB c = palette[static_cast<size_t>(k)];
        // Each channel of every entry is a multiple of 8, and looking up an entry's own colour
        // returns its own box.
        EXPECT_TRUE(c.r % 8 == 0 && c.g % 8 == 0 && c.b % 8 == 0) << k;
        EXPECT_EQ(MedianCutFindIndex(cut, c), k);
      }
      // Every pixel must map into a box, and the count afterwards shows that no box is empty.
      for (const TRGB& px : photo.Pixels) {
        const Integer k = MedianCutFindIndex(cut, px);
        ASSERT_GE(k, 0);
        ASSERT_LT(k, boxes);
        ++used[static_cast<size_t>(k)];
      }
      EXPECT_EQ(std::count(used.begin(), used.end(), 0), 0);
    }
  }
}

TEST(Quantizer, MedianCutOfOneColourIsOneBox) {
  Image image(9, 7);
  std::fill(image.Pixels.begin(), image.Pixels.end(), Rgb(123, 45, 255));
  std::vector<TRGB> palette = NewPalette(8);
  // One colour gives one box, and its entry keeps each channel rounded down to a multiple of 8:
  // 123, 45 and 255 become 120, 40 and 248.
  const CutPtr holder(CreateMedianCutQuantizer(image.Source(), palette, 8));
  const TIEMedianCut* cut = holder.get();
  EXPECT_EQ(MedianCutBoxCount(cut), 1);
  EXPECT_EQ(palette[0], Rgb(120, 40, 248));
  EXPECT_EQ(palette[1], Untouched);
  // With a single box, every colour maps to it, even ones far from the image's colour.
  for (const TRGB c : {Rgb(123, 45, 255), Rgb(0, 0, 0), Rgb(255, 255, 255)}) EXPECT_EQ(MedianCutFindIndex(cut, c), 0);
}

TEST(Quantizer, MedianCutSplitsTwoClustersApart) {
  // Two clusters far apart: two boxes, one per cluster, whatever NCol allows.
  Image image(20, 10);
  // 120 pixels near (17, 200, 40) and 80 near (240, 8, 160) make five distinct colours, one more
  // than the 4 entries.
  for (Integer i = 0; i < 200; ++i)
    image.Pixels[static_cast<size_t>(i)] = i < 120 ? Rgb(16 + i % 3, 200, 40) : Rgb(240, 8 + i % 2, 160);
  std::vector<TRGB> palette = NewPalette(4);
  TIEQuantizer q(image.Source(), palette, 4);  // 5 colours: not exact
  ASSERT_EQ(q.GetMethod(), 1);
  const Integer a = q.GetRGBIndex(Rgb(17, 200, 40));
  const Integer b = q.GetRGBIndex(Rgb(240, 9, 160));
  EXPECT_NE(a, b);
  // The box means lose their low three bits: 16, 17 and 18 all give 16, and 8 and 9 give 8.
  EXPECT_EQ(palette[static_cast<size_t>(a)], Rgb(16, 200, 40));
  EXPECT_EQ(palette[static_cast<size_t>(b)], Rgb(240, 8, 160));
}

TEST(Quantizer, MedianCutReadsImagesWiderThan65535) {
  // Rows longer than 16 bits can count: the last pixel's colour must get a box.
  Image image(65537, 1);
  // Every pixel but the last has one colour; the last differs, so its colour is only counted if
  // all 65537 columns are read.
  std::fill(image.Pixels.begin(), image.Pixels.end(), Rgb(40, 80, 120));
  image.Pixels.back() = Rgb(240, 16, 8);
  std::vector<TRGB> palette = NewPalette(4);
  const CutPtr cut(CreateMedianCutQuantizer(image.Source(), palette, 4));
  // Exactly two boxes. Both colours are already multiples of 8, so each maps back to an entry
  // equal to itself.
  ASSERT_EQ(MedianCutBoxCount(cut.get()), 2);
  EXPECT_EQ(palette[static_cast<size_t>(MedianCutFindIndex(cut.get(), Rgb(240, 16, 8)))], Rgb(240, 16, 8));
  EXPECT_EQ(palette[static_cast<size_t>(MedianCutFindIndex(cut.get(), Rgb(40, 80, 120)))], Rgb(40, 80, 120));
}

// ---------------------------------------------------------------------------
// Pixel stores and bad arguments

TEST(Quantizer, ReadsPixelStoresTopRowFirst) {
  const Image photo = LoadPhoto("rose.ppm");
  // References built from the Image source: 256 entries for method 0 and 16 for method 1.
  std::vector<TRGB> expected(256), got(256), small(16), smallGot(16);
  TIEQuantizer reference(photo.Source(), expected, 256);
  TIEQuantizer smallReference(photo.Source(), small, 16);

  // Once with the rows in memory and once with them held in a file; in both cases the palettes
  // must match the references.
  for (const TIELocation location : {ieMemory, ieFile}) {
    TIEBitmap bitmap;
    if (location == ieFile) bitmap.SetMemoryLimit(16);  // rows go to a mapped file
    bitmap.Allocate(photo.Width, photo.Height, ie24RGB);
    ASSERT_EQ(bitmap.GetLocation(), location);
    for (Integer y = 0; y < photo.Height; ++y)
      std::copy_n(&photo.Pixels[static_cast<size_t>(y) * photo.Width], photo.Width,
                  static_cast<TRGB*>(bitmap.GetScanLine(y)));
    // Built from the bitmap itself; a palette equal to the reference shows the rows are read top
    // row first.
    TIEQuantizer q(&bitmap, got, 256, -1, 0);
    EXPECT_EQ(got, expected);
    TIEQuantizer q16(&bitmap, smallGot, 16, -1, 0);
    EXPECT_EQ(smallGot, small);
  }

  TBitmap framework;
  framework.SetPixelFormat(pf24bit);
  framework.SetSize(photo.Width, photo.Height);
  for (Integer y = 0; y < photo.Height; ++y)
    std::copy_n(&photo.Pixels[static_cast<size_t>(y) * photo.Width], photo.Width,
                static_cast<TRGB*>(framework.ScanLine(y)));
  // Cleared first, so a match shows that median cut wrote every entry again.
  std::fill(smallGot.begin(), smallGot.end(), TRGB{});
  // A framework bitmap fed straight to median cut must give the same 16 entries as the reference.
  const CutPtr cut(CreateMedianCutQuantizer(&framework, smallGot, 16));
  EXPECT_EQ(smallGot, small);
}

TEST(Quantizer, RefusesBadArguments) {
  const Image image = ManyColors(8, 8, 64);
  std::vector<TRGB> palette(256);
  // ncol 0 is out of range.
  EXPECT_THROW(TIEQuantizer(image.Source(), palette, 0), ERangeError);
  // A palette of 15 entries cannot hold 16 colours.
  EXPECT_THROW(TIEQuantizer(image.Source(), std::span<TRGB>(palette).first(15), 16), ERangeError);
  EXPECT_THROW(CutPtr(CreateMedianCutQuantizer(image.Source(), palette, 0)), ERangeError);
  std::vector<TRGB> big(300);
  // 257 is refused even with room for 300 entries, so median cut tops out at 256.
  EXPECT_THROW(CutPtr(CreateMedianCutQuantizer(image.Source(), big, 257)), ERangeError);

  TIEBitmap grey;
  // An 8-bit grey bitmap, an unallocated one and an 8-bit framework bitmap are refused as invalid
  // operations, not as range errors.
  grey.Allocate(8, 8, ie8g);
  EXPECT_THROW(TIEQuantizer(&grey, palette, 256), EInvalidOperation);
  TIEBitmap empty;
  EXPECT_THROW(TIEQuantizer(&empty, palette, 256), EInvalidOperation);
  TBitmap framework;
  framework.SetPixelFormat(pf8bit);
  framework.SetSize(4, 4);
  EXPECT_THROW(CutPtr(CreateMedianCutQuantizer(&framework, palette, 16)), EInvalidOperation);
}
