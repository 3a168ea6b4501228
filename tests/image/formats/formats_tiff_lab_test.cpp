// CIE L*a*b* pages: the reader decodes exactly what the writer encodes, and reads
// ImageMagick's Lab pages as the colours they were made from. Eight-bit Lab cannot
// hold every sRGB colour exactly (a dark channel beside bright ones moves by many
// levels for half a unit of a* or b*), so colours are compared by their distance in
// Lab, with a bound on the mean channel difference besides.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "image/formats/tiffilt.h"
#include "image/formats/tiffilt_lab.h"
#include "image/model/iebitmap.h"
#include "platform/rtl/Streams.h"
#include "tests/image/file_test_util.h"
#include "tests/support/ImageMagick.h"
#include "tests/support/Peers.h"

namespace {

// CIE L*a*b* of an sRGB colour (D65), in double precision.
struct Lab {
  double l, a, b;
};
Lab ToLab(TRGB c) {
  const auto linear = [](Byte v) {
    const double x = v / 255.0;
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
  };
  const double r = linear(c.r), g = linear(c.g), b = linear(c.b);
  const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
  const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
  const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
  const auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
  return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}
double DeltaE(TRGB p, TRGB q) {
  const Lab a = ToLab(p), b = ToLab(q);
  return std::sqrt((a.l - b.l) * (a.l - b.l) + (a.a - b.a) * (a.a - b.a) + (a.b - b.b) * (a.b - b.b));
}

// The worst colour distance and the mean channel difference between two images of
// the same size.
struct LabDistance {
  double worstDeltaE = 1e9;
  double meanChannel = 1e9;
};
LabDistance Measure(TIEBitmap& got, TIEBitmap& want) {
  LabDistance d;
  if (got.GetWidth() != want.GetWidth() || got.GetHeight() != want.GetHeight() ||
      got.GetPixelFormat() != ie24RGB)
    return d;
  d.worstDeltaE = 0;
  double sum = 0;
  for (Integer y = 0; y < want.GetHeight(); ++y) {
    const auto* g = static_cast<const TRGB*>(got.GetScanLine(y));
    const auto* w = static_cast<const TRGB*>(want.GetScanLine(y));
    for (Integer x = 0; x < want.GetWidth(); ++x) {
      d.worstDeltaE = std::max(d.worstDeltaE, DeltaE(g[x], w[x]));
      sum += std::abs(g[x].r - w[x].r) + std::abs(g[x].g - w[x].g) + std::abs(g[x].b - w[x].b);
    }
  }
  d.meanChannel = sum / (3.0 * want.GetWidth() * want.GetHeight());
  return d;
}

// Saturated and dark corners, greys and everything between.
std::unique_ptr<TIEBitmap> Swatches() {
  auto b = std::make_unique<TIEBitmap>();
  b->Allocate(48, 40, ie24RGB);
  for (Integer y = 0; y < 40; ++y)
    for (Integer x = 0; x < 48; ++x) {
      const Byte r = static_cast<Byte>(x * 255 / 47), g = static_cast<Byte>(y * 255 / 39);
      const Byte bl = static_cast<Byte>((x * 7 + y * 13) % 256);
      b->SetPixels_ie24RGB(x, y, y < 4 ? TRGB{r, r, r} : TRGB{bl, g, r});
    }
  return b;
}

bool ReadTiffLab(const std::string& bytes, TIEBitmap& bitmap) {
  TMemoryStream s;
  s.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
  s.SetPosition(0);
  TIOParamsVals params(nullptr);
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  std::unique_ptr<TIEMask> mask;
  Integer count = 0;
  TIFFReadStream(&bitmap, &s, count, &params, progress, false, mask, false, false);
  return !aborting;
}

using file_test::ReadFile;

TEST(TiffCieLab, SamplesOfTheWhiteGreyAndBlackPointsAreExact) {
  struct Case {
    TRGB colour;
    Byte l;
  };
  const Case cases[] = {{{255, 255, 255}, 255}, {{0, 0, 0}, 0}, {{128, 128, 128}, 137}};
  for (const Case& c : cases) {
    Byte s[3];
    TIFFRGBToCIELab(c.colour, s);
    EXPECT_EQ(s[0], c.l);
    EXPECT_EQ(s[1], 0);
    EXPECT_EQ(s[2], 0);
    EXPECT_EQ(TIFFCIELabToRGB(s), c.colour);
  }
}

TEST(TiffCieLab, DecodingUndoesEncodingAcrossTheColourCube) {
  double worst = 0;
  for (int r = 0; r < 256; r += 5)
    for (int g = 0; g < 256; g += 5)
      for (int b = 0; b < 256; b += 5) {
        const TRGB c{static_cast<Byte>(b), static_cast<Byte>(g), static_cast<Byte>(r)};
        Byte s[3];
        TIFFRGBToCIELab(c, s);
        const TRGB back = TIFFCIELabToRGB(s);
        worst = std::max(worst, DeltaE(back, c));
        // Encoding the decoded colour gives the same samples, give or take a unit.
        Byte again[3];
        TIFFRGBToCIELab(back, again);
        ASSERT_LE(std::abs(again[0] - s[0]), 1) << r << "," << g << "," << b;
        for (int i = 1; i < 3; ++i)
          ASSERT_LE(std::abs(static_cast<ShortInt>(again[i]) - static_cast<ShortInt>(s[i])), 1)
              << r << "," << g << "," << b;
      }
  EXPECT_LT(worst, 1.5);
}

TEST(TiffCieLab, OurPageReadsBackThroughOurReader) {
  auto image = Swatches();
  for (TIOTIFFCompression compression : {ioTIFF_UNCOMPRESSED, ioTIFF_PACKBITS}) {
    SCOPED_TRACE(compression == ioTIFF_PACKBITS ? "PackBits" : "uncompressed");
    TMemoryStream s;
    TIOParamsVals params(nullptr);
    params.TIFF_Compression = compression;
    params.TIFF_PhotometInterpret = ioTIFF_CIELAB;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    ASSERT_EQ(TIFFWriteStream(&s, false, image.get(), params, progress), 1);
    ASSERT_FALSE(aborting);
    const std::string bytes(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.GetSize()));
    TIEBitmap back;
    ASSERT_TRUE(ReadTiffLab(bytes, back));
    const LabDistance d = Measure(back, *image);
    EXPECT_LT(d.worstDeltaE, 1.5);
    EXPECT_LT(d.meanChannel, 1.0);
  }
}

TEST(TiffCieLab, ImageMagickPageReadsBackAsTheSource) {
  const std::string tiffinfo = larktest::RequireProgram("tiffinfo");
  ASSERT_FALSE(larktest::MagickConvert().empty() || tiffinfo.empty());
  auto image = Swatches();
  larktest::TempDir dir;
  const std::string ppm = dir.Path() + "in.ppm", tif = dir.Path() + "out.tif";
  {
    std::ofstream f(ppm, std::ios::binary);
    f << "P6\n" << image->GetWidth() << " " << image->GetHeight() << "\n255\n";
    for (Integer y = 0; y < image->GetHeight(); ++y)
      for (Integer x = 0; x < image->GetWidth(); ++x) {
        const TRGB p = static_cast<const TRGB*>(image->GetScanLine(y))[x];
        f.put(static_cast<char>(p.r)).put(static_cast<char>(p.g)).put(static_cast<char>(p.b));
      }
  }
  int rc = -1;
  larktest::RunCommand(larktest::MagickConvert({ppm, "-colorspace", "Lab", "-compress", "none", tif}), &rc);
  ASSERT_EQ(rc, 0);
  const std::string info = larktest::RunCommand({tiffinfo, tif});
  ASSERT_NE(info.find("Photometric Interpretation: CIE L*a*b*"), std::string::npos) << info;
  ASSERT_NE(info.find("Bits/Sample: 8"), std::string::npos) << info;

  TIEBitmap back;
  ASSERT_TRUE(ReadTiffLab(ReadFile(tif), back));
  const LabDistance d = Measure(back, *image);
  // ImageMagick's a* and b* samples fall up to a unit and a half below the exact
  // values, so its pages come back a little further from the source than ours.
  EXPECT_LT(d.worstDeltaE, 3.0);
  EXPECT_LT(d.meanChannel, 2.0);
}

}  // namespace
