// LZW TIFF files of other writers (libtiff's tiffcp, Pillow, ImageMagick; with and
// without the horizontal predictor) read through the library's default decoder as
// Pillow reads them, with nothing installed by the caller; tiffinfo confirms what
// each file is.
#include <gtest/gtest.h>

#include <string>

#include "image/formats/dadiravio.h"
#include "image/formats/tiffilt.h"
#include "image/formats/tiflzw.h"
#include "image/io/dadiravio.h"
#include "tests/image/codec_test_util.h"
#include "tests/image/file_test_util.h"
#include "tests/support/ImageMagick.h"
#include "tests/support/Peers.h"

namespace {

using codec_test::kPython;
using codec_test::Sh;

TEST(TiffLzw, PeerFilesReadAsPillowReadsThem) {
  larktest::TempDir dir;
  const std::string d = dir.Path();
  // A noisy picture, so that the code table fills and starts again many times, and
  // a smooth one with long runs; both as RGB, grey and palette.
  Sh(larktest::MagickShell() + " -seed 7 -size 240x170 plasma:fractal -depth 8 " + d + "noise.tif");
  Sh(larktest::MagickShell() + " -size 240x170 gradient:navy-orange -depth 8 " + d + "smooth.tif");
  struct Case {
    const char* name;
    std::string command;
    const char* predictor;  // as tiffinfo says it; null for none
  };
  const Case cases[] = {
      {"tiffcp.tif", "tiffcp -c lzw noise.tif tiffcp.tif", nullptr},
      {"tiffcp2.tif", "tiffcp -c lzw:2 noise.tif tiffcp2.tif", "horizontal differencing"},
      {"tiffcp-strips.tif", "tiffcp -c lzw:2 -r 7 smooth.tif tiffcp-strips.tif", "horizontal differencing"},
      {"tiffcp-grey.tif",
       larktest::MagickShell() +
           " noise.tif -colorspace Gray -depth 8 grey.tif && tiffcp -c lzw:2 grey.tif tiffcp-grey.tif",
       "horizontal differencing"},
      {"pillow.tif",
       std::string(kPython) + " -c \"import sys; from PIL import Image; Image.open('noise.tif').save('pillow.tif', "
                              "compression='tiff_lzw')\"",
       nullptr},
      {"pillow-palette.tif",
       std::string(kPython) +
           " -c \"from PIL import Image; Image.open('noise.tif').convert('P').save('pillow-palette.tif', "
           "compression='tiff_lzw')\"",
       nullptr},
      {"pillow-bilevel.tif",
       std::string(kPython) +
           " -c \"from PIL import Image; Image.open('smooth.tif').convert('1').save('pillow-bilevel.tif', "
           "compression='tiff_lzw')\"",
       nullptr},
      {"magick.tif", larktest::MagickShell() + " smooth.tif -compress LZW -define tiff:predictor=1 magick.tif",
       nullptr},
      {"magick2.tif", larktest::MagickShell() + " noise.tif -compress LZW -define tiff:predictor=2 magick2.tif",
       "horizontal differencing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = d + c.name;
    Sh("cd " + d + " && " + c.command);
    const std::string info = Sh("tiffinfo " + path + " 2>/dev/null");
    ASSERT_NE(info.find("Compression Scheme: LZW"), std::string::npos) << info;
    if (c.predictor != nullptr) EXPECT_NE(info.find(c.predictor), std::string::npos) << info;
    else EXPECT_EQ(info.find("horizontal differencing"), std::string::npos) << info;

    // The component as the program uses it: no decoder set by anyone.
    TDadirAvIO io(nullptr);
    EXPECT_EQ(io.GetParams()->TIFF_LZWDecompFunc, TIFFLZWDecompress);
    io.LoadFromFile(path);
    ASSERT_FALSE(io.GetAborting());
    EXPECT_EQ(io.GetParams()->TIFF_Compression, ioTIFF_LZW);
    EXPECT_TRUE(codec_test::SameRgba(codec_test::OurPixels(*io.GetIEBitmap()), codec_test::PillowDecode(path), false));
  }
}

// The decoder on its own: a row at a time until the end code, and no row from a
// stream that breaks before the row is full.
TEST(TiffLzw, StreamsThatEndOrBreakGiveNoRow) {
  void* state = nullptr;
  // Clear, 1, 2, 3, end in 9-bit codes, most significant bit first.
  const Byte strip[] = {0x80, 0x00, 0x40, 0x40, 0x38, 0x08};
  const Byte* row = TIFFLZWDecompress(strip, sizeof strip, 3, state);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row[0], 1);
  EXPECT_EQ(row[1], 2);
  EXPECT_EQ(row[2], 3);
  EXPECT_EQ(TIFFLZWDecompress(strip, sizeof strip, 3, state), nullptr) << "the end code came";
  TIFFLZWDecompress(nullptr, 0, 0, state);
  EXPECT_EQ(state, nullptr);

  // A code past the next free one breaks the stream: clear, 5, 300.
  const Byte broken[] = {0x80, 0x01, 0x65, 0x80};
  EXPECT_EQ(TIFFLZWDecompress(broken, sizeof broken, 2, state), nullptr);
  TIFFLZWDecompress(nullptr, 0, 0, state);
}

}  // namespace
