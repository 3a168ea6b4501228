// Histograms, colour counts, equalisations, channel pictures and density profiles.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "tests/image/proc_test_util.h"

using namespace proctest;

namespace {

// Fills a 24-bit image with pixels whose channels each take one of `levels` multiples of a fixed
// step (37, 51 or 13), so a small `levels` makes colours repeat and the counts below are larger
// than one.
std::unique_ptr<TIEBitmap> RandomImage(Integer width, Integer height, int levels, unsigned seed) {
  // A fixed seed gives the same image on every run, so a failure can be reproduced.
  std::mt19937 random(seed);
  auto b = std::make_unique<TIEBitmap>();
  b->Allocate(width, height, ie24RGB);
  for (Integer y = 0; y < height; ++y)
    for (Integer x = 0; x < width; ++x)
      b->SetPixels_ie24RGB(x, y, CreateRGB(static_cast<Byte>(random() % levels * 37),
                                           static_cast<Byte>(random() % levels * 51),
                                           static_cast<Byte>(random() % levels * 13)));
  return b;
}

}  // namespace

// The rectangle is half-open, x1 <= x < x2, and is clipped to the image before counting; the
// expected columns in rects give the clipped bounds.
TEST(ProcHistogram, CountsMatchAnIndependentTally) {
  auto image = RandomImage(23, 17, 5, 1);
  const struct {
    Integer x1, y1, x2, y2;
    Integer cx1, cy1, cx2, cy2;  // after clipping
  } rects[] = {{0, 0, 23, 17, 0, 0, 23, 17}, {3, 4, 9, 15, 3, 4, 9, 15}, {-5, -5, 100, 2, 0, 0, 23, 2}};
  for (const auto& r : rects) {
    SCOPED_TRACE(testing::Message() << r.x1 << "," << r.y1 << "," << r.x2 << "," << r.y2);
    THistogram hist;
    // Every bin starts at 9, so the test only passes if _GetHistogram zeroes the whole table
    // before counting instead of adding to it.
    for (auto& item : hist) item = THistogramItem{9, 9, 9, 9};  // must be cleared
    _GetHistogram(image.get(), hist, r.x1, r.y1, r.x2, r.y2);
    THistogram expected{};
    for (Integer y = r.cy1; y < r.cy2; ++y) {
      for (Integer x = r.cx1; x < r.cx2; ++x) {
        const TRGB c = image->GetPixels_ie24RGB(x, y);
        ++expected[c.r].r;
        ++expected[c.g].g;
        ++expected[c.b].b;
        // Grey uses integer weights out of 100, truncated: for (37, 51, 13), 777 + 3621 + 104 =
        // 4502 goes to bin 45. White gives 25500 / 100 = 255, so the index stays below 256.
        ++expected[(21 * c.r + 71 * c.g + 8 * c.b) / 100].Gray;
      }
    }
    for (int i = 0; i < 256; ++i) {
      ASSERT_EQ(hist[i].r, expected[i].r) << i;
      ASSERT_EQ(hist[i].g, expected[i].g) << i;
      ASSERT_EQ(hist[i].b, expected[i].b) << i;
      ASSERT_EQ(hist[i].Gray, expected[i].Gray) << i;
    }
  }
  // Other formats leave the histogram alone.
  auto grey = Make8({"ab"}, ie8g);
  // Only bin 5's red count is set and checked; an ie8g image must return without writing it.
  THistogram untouched;
  untouched[5].r = 77;
  _GetHistogram(grey.get(), untouched, 0, 0, 2, 1);
  EXPECT_EQ(untouched[5].r, 77u);
}

TEST(ProcHistogram, ColourCountMatchesASetOfColours) {
  auto image = RandomImage(40, 30, 4, 2);
  std::set<DWORD> all, part;
  for (Integer y = 0; y < 30; ++y)
    for (Integer x = 0; x < 40; ++x) {
      const TRGB c = image->GetPixels_ie24RGB(x, y);
      // Packs the three channels into 24 bits, so two pixels share a key only when all their
      // channels match.
      const DWORD key = (DWORD{c.r} << 16) | (DWORD{c.g} << 8) | c.b;
      all.insert(key);
      // Covers x 5..7 and y 2..5, the same half-open area as the rectangle (5, 2, 8, 6) below.
      if (x >= 5 && x < 8 && y >= 2 && y < 6) part.insert(key);
    }
  EXPECT_EQ(_GetImageNumColors(image.get(), 0, 0, 40, 30), static_cast<Integer>(all.size()));
  EXPECT_EQ(_GetImageNumColors(image.get(), 5, 2, 8, 6), static_cast<Integer>(part.size()));
  // A rectangle wholly outside the image has no pixels and counts no colours.
  EXPECT_EQ(_GetImageNumColors(image.get(), 50, 50, 60, 60), 0);
  auto bits = Make1g({"#."});
  // A 1-bit image gives 0 and is not counted.
  EXPECT_EQ(_GetImageNumColors(bits.get(), 0, 0, 2, 1), 0);
}

TEST(ProcHistogram, AutoEqualizeKeepsOneColourImagesOfAnySize) {
  for (Integer size : {4, 16, 20}) {  // below, at and above 256 pixels
    SCOPED_TRACE(size);
    auto image = std::make_unique<TIEBitmap>();
    image->Allocate(size, size, ie24RGB);
    // The expected pixel below shows that Fill puts red in the value's low byte.
    image->Fill(0x406080);
    _HistAutoEqualize(image.get(), 0, 0, size, size, nullptr, nullptr);
    for (Integer y = 0; y < size; ++y)
      for (Integer x = 0; x < size; ++x) ASSERT_EQ(image->GetPixels_ie24RGB(x, y), CreateRGB(0x80, 0x60, 0x40));
  }
}

TEST(ProcHistogram, AutoEqualizeSmoothsAnEdgeBetweenTwoLevels) {
  // Black left half, white right half, 16 x 16: level 0 maps to 0..127 and 255 to
  // 127..255, so pixels whose neighbourhood mean falls in their range take the mean.
  Art art(16, std::string(8, 'k') + std::string(8, 'w'));
  // The two middle greys are in the palette so Read24 can name the levels the smoothing produces,
  // '1' and '2'.
  const Palette colors{{'k', Grey(0)}, {'w', Grey(255)}, {'1', Grey(85)}, {'2', Grey(170)}};
  auto image = Make24(art, colors);
  std::vector<Integer> reports;
  // Collects each progress percentage; the 16 reports below match one per row of the 16-row image.
  _HistAutoEqualize(image.get(), 0, 0, 16, 16, [&](TObject*, Integer per) { reports.push_back(per); }, nullptr);
  EXPECT_ART(Read24(*image, colors), Art(16, "kkkkkkk12wwwwwww"));
  ASSERT_EQ(reports.size(), 16u);
  EXPECT_EQ(reports.front(), 6);  // trunc(1 x 100 / 15.5)
  EXPECT_EQ(reports.back(), 100);  // limited to 100

  // Only the rectangle changes.
  auto part = Make24(art, colors);
  // Only columns 0..7 of rows 0 and 1 are processed, so column 7 of those rows becomes '1' while
  // row 2 and the right half stay as they were.
  _HistAutoEqualize(part.get(), 0, 0, 8, 2, nullptr, nullptr);
  const Art result = Read24(*part, colors);
  EXPECT_ART(Art(result.begin(), result.begin() + 3),
             (Art{"kkkkkkk1wwwwwwww", "kkkkkkk1wwwwwwww", "kkkkkkkkwwwwwwww"}));
}

TEST(ProcHistogram, EqualizeBetweenLimits) {
  const Palette colors{{'a', Grey(0)}, {'b', Grey(50)}, {'c', Grey(100)}, {'d', Grey(178)}, {'e', Grey(255)}};
  const Art art{"abcde"};
  auto same = Make24(art, colors);
  // Limits of 0 and 255 span the whole range, so every level maps to itself.
  _HistEqualize(same.get(), Grey(0), Grey(255), 0, 0, 5, 1, nullptr, nullptr);
  EXPECT_ART(Read24(*same, colors), art);

  // Low 100: 100 and below go to 0, 178 to round(78 / 155 x 255) = 128.
  auto low = Make24(art, colors);
  _HistEqualize(low.get(), Grey(100), Grey(255), 0, 0, 5, 1, nullptr, nullptr);
  EXPECT_EQ(low->GetPixels_ie24RGB(1, 0), Grey(0));
  EXPECT_EQ(low->GetPixels_ie24RGB(2, 0), Grey(0));
  EXPECT_EQ(low->GetPixels_ie24RGB(3, 0), Grey(128));
  EXPECT_EQ(low->GetPixels_ie24RGB(4, 0), Grey(255));

  // A high limit of 0 counts as 1: every level above 0 becomes 255.
  auto high = Make24(art, colors);
  // The rectangle covers only x 1..2: 'b' and 'c' become 255 ('e'), while 'a', 'd' and 'e' outside
  // it stay.
  _HistEqualize(high.get(), Grey(0), Grey(0), 1, 0, 3, 1, nullptr, nullptr);
  EXPECT_ART(Read24(*high, colors), (Art{"aeede"}));
}

TEST(ProcHistogram, RgbChannelPictures) {
  auto red = Make24({"rr", "rr", "rr", "rr"}, {{'r', CreateRGB(255, 0, 0)}});
  std::vector<Integer> reports;
  // On a pure red image, channel 0 reads 0 and channel 2 reads 255 below, so index 0 picks blue.
  // The reports 0, 25, 50, 75 are one per row of four, taken before each row.
  auto blue = _GetRGBChannel(red.get(), 0, [&](TObject*, Integer per) { reports.push_back(per); }, nullptr);
  ASSERT_NE(blue, nullptr);
  EXPECT_EQ(blue->GetPixelFormat(), ie24RGB);
  EXPECT_EQ(blue->GetPixels_ie24RGB(1, 3), Grey(0));
  EXPECT_EQ(reports, (std::vector<Integer>{0, 25, 50, 75}));
  auto r = _GetRGBChannel(red.get(), 2, nullptr, nullptr);
  EXPECT_EQ(r->GetPixels_ie24RGB(0, 0), Grey(255));
  // An index above 2 gives the same picture as 2, while a negative index gives null.
  EXPECT_EQ(_GetRGBChannel(red.get(), 7, nullptr, nullptr)->GetPixels_ie24RGB(0, 0), Grey(255));
  EXPECT_EQ(_GetRGBChannel(red.get(), -1, nullptr, nullptr), nullptr);
  auto grey = Make8({"ab"}, ie8g);
  // A non-24-bit source gives null instead of a picture.
  EXPECT_EQ(_GetRGBChannel(grey.get(), 0, nullptr, nullptr), nullptr);

  auto mixed = Make24({"x"}, {{'x', CreateRGB(10, 20, 30)}});
  TIEBitmap cr, cg, cb;
  // One call fills all three bitmaps, each holding one channel repeated as grey.
  _GetRGBChannelAll(mixed.get(), &cr, &cg, &cb, nullptr, nullptr);
  EXPECT_EQ(cr.GetPixels_ie24RGB(0, 0), Grey(10));
  EXPECT_EQ(cg.GetPixels_ie24RGB(0, 0), Grey(20));
  EXPECT_EQ(cb.GetPixels_ie24RGB(0, 0), Grey(30));
}

TEST(ProcHistogram, HsvChannelPictures) {
  const struct {
    TRGB color;
    Byte h, s, v;
  } cases[] = {
      {CreateRGB(255, 0, 0), 0, 255, 255},
      {CreateRGB(0, 255, 0), 85, 255, 255},    // hue 120: trunc(120 / 359 x 255)
      {CreateRGB(0, 0, 255), 170, 255, 255},   // hue 240
      {Grey(128), 0, 0, 128},                  // value round(128 / 255 x 99) = 50
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.color.r} << "," << int{c.color.g} << "," << int{c.color.b});
    auto image = Make24({"x"}, {{'x', c.color}});
    EXPECT_EQ(_GetHSVChannel(image.get(), 0, nullptr, nullptr)->GetPixels_ie24RGB(0, 0), Grey(c.h));
    EXPECT_EQ(_GetHSVChannel(image.get(), 1, nullptr, nullptr)->GetPixels_ie24RGB(0, 0), Grey(c.s));
    EXPECT_EQ(_GetHSVChannel(image.get(), 2, nullptr, nullptr)->GetPixels_ie24RGB(0, 0), Grey(c.v));
    // An index above 2 gives the hue picture, like index 0.
    EXPECT_EQ(_GetHSVChannel(image.get(), 9, nullptr, nullptr)->GetPixels_ie24RGB(0, 0), Grey(c.h));
    TIEBitmap h, s, v;
    _GetHSVChannelAll(image.get(), &h, &s, &v, nullptr, nullptr);
    EXPECT_EQ(h.GetPixels_ie24RGB(0, 0), Grey(c.h));
    EXPECT_EQ(s.GetPixels_ie24RGB(0, 0), Grey(c.s));
    EXPECT_EQ(v.GetPixels_ie24RGB(0, 0), Grey(c.v));
  }
}

TEST(ProcHistogram, DensityProfilesAreScaledToTheirMaximum) {
  auto image = Make24({"kkkk", "kwkk", "kwwk"}, {{'k', Grey(0)}, {'w', Grey(255)}});
  Integer rows[3] = {-1, -1, -1}, columns[4] = {-1, -1, -1, -1};
  // Counts per row and per column, scaled so the largest gets its maximum (100 for rows, 10 for
  // columns). Rows with 0, 1 and 2 whites give 0, 50 and 100; columns with 0, 2, 1 and 0 whites
  // give 0, 10, 5 and 0.
  _CalcDensityHistogram(image.get(), 0, 0, 4, 3, nullptr, nullptr, rows, columns, 100, 10);
  EXPECT_EQ(std::vector<Integer>(rows, rows + 3), (std::vector<Integer>{0, 50, 100}));
  EXPECT_EQ(std::vector<Integer>(columns, columns + 4), (std::vector<Integer>{0, 10, 5, 0}));

  // ie1g counts white pixels; a black area gives zeros instead of a division by 0.
  auto bits = Make1g({"#..", "##."});
  Integer r2[2], c2[3];
  // Here '#' is white: rows with 1 and 2 '#' scale to 2 and 4, and columns with 2, 1 and 0 '#'
  // scale to 4, 2 and 0.
  _CalcDensityHistogram(bits.get(), 0, 0, 3, 2, nullptr, nullptr, r2, c2, 4, 4);
  EXPECT_EQ(std::vector<Integer>(r2, r2 + 2), (std::vector<Integer>{2, 4}));
  EXPECT_EQ(std::vector<Integer>(c2, c2 + 3), (std::vector<Integer>{4, 2, 0}));
  Integer r3[2] = {7, 7}, c3[1] = {7};
  // Column 2 holds only '.', so every count is 0. The arrays start at 7 to show the zeros are
  // written, not left in place.
  _CalcDensityHistogram(bits.get(), 2, 0, 3, 2, nullptr, nullptr, r3, c3, 4, 4);
  EXPECT_EQ(std::vector<Integer>(r3, r3 + 2), (std::vector<Integer>{0, 0}));
  EXPECT_EQ(c3[0], 0);
}

TEST(ProcHistogram, GreyTest) {
  auto grey = Make24({"ab"}, {{'a', Grey(3)}, {'b', Grey(250)}});
  EXPECT_TRUE(_IsGrayScaleBitmap(grey.get()));
  // Blue differs from red and green by one, which is enough to fail the test.
  grey->SetPixels_ie24RGB(1, 0, CreateRGB(250, 250, 251));
  EXPECT_FALSE(_IsGrayScaleBitmap(grey.get()));
  auto g8 = Make8({"ab"}, ie8g);
  // An 8-bit grey image still gives false, since the check only accepts the pixel format it
  // inspects.
  EXPECT_FALSE(_IsGrayScaleBitmap(g8.get()));
}
