// The pictures' helpers of the tests: ImageMagick's tools found by what the system
// calls them, and the PPM reader on what ImageMagick writes and on broken files.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ImageMagick.h"
#include "tests/support/Peers.h"
#include "tests/support/Ppm.h"

namespace {

using larktest::MagickCommand;
using larktest::MagickTool;
using larktest::RgbPicture;

// Two pixels side by side, red then #102030, written by ImageMagick as a PPM.
TEST(Pictures, ImageMagickWritesWhatThePpmReaderAndIdentifyRead) {
  larktest::TempDir dir;
  const std::string path = dir.Path() + "two.ppm";
  int code = -1;
  larktest::RunCommand(MagickCommand(MagickTool::Convert, {"-size", "1x1", "xc:#FF0000", "xc:#102030", "+append",
                                                           "-depth", "8", "ppm:" + path}),
                       &code);
  ASSERT_EQ(code, 0);
  const RgbPicture picture = larktest::ReadPpm(path);
  ASSERT_EQ(picture.width, 2);
  ASSERT_EQ(picture.height, 1);
  EXPECT_EQ(picture.At(0, 0), 0xff0000u);
  EXPECT_EQ(picture.At(1, 0), 0x102030u);
  EXPECT_EQ(larktest::RunCommand(MagickCommand(MagickTool::Identify, {"-format", "%wx%h %m", path}), &code), "2x1 PPM");
  EXPECT_EQ(code, 0);
}

// The shell's form quotes the program's words; a file name with a blank and a quote
// goes through as one argument.
TEST(Pictures, TheShellFormOfConvertRuns) {
  larktest::TempDir dir;
  const std::string path = dir.Path() + "a b'c.ppm";
  int code = -1;
  larktest::RunCommand(
      {"/bin/sh", "-c", larktest::MagickShell(MagickTool::Convert) + " -size 3x2 xc:#0000FF -depth 8 \"ppm:$1\"", "sh",
       path},
      &code);
  ASSERT_EQ(code, 0);
  const RgbPicture picture = larktest::ReadPpm(path);
  EXPECT_EQ(picture.width, 3);
  EXPECT_EQ(picture.height, 2);
  EXPECT_EQ(picture.At(2, 1), 0x0000ffu);
}

// A file that is not an 8-bit P6 picture, or is cut short, reads as an empty picture,
// and every point of an empty picture (or outside a picture) answers NoPixel: a test
// that looks at one fails instead of reading outside the pixels.
TEST(Pictures, BrokenPpmFilesReadAsAnEmptyPictureWithNoPixels) {
  struct Case {
    const char* name;
    std::string bytes;  // "<none>": no file at all
  };
  const std::vector<Case> cases = {
      {"no file", "<none>"},
      {"empty", ""},
      {"header only", "P6\n2 1\n255\n"},
      {"pixels cut short", "P6\n2 1\n255\n" + std::string(5, '\x7f')},
      {"ASCII pixels", "P3\n1 1\n255\n1 2 3\n"},
      {"16-bit pixels", "P6\n1 1\n65535\n" + std::string(6, '\x01')},
      {"no size", "P6\n255\n"},
      {"zero width", "P6\n0 1\n255\n"},
  };
  larktest::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Path() + "broken.ppm";
    std::remove(path.c_str());
    if (c.bytes != "<none>") std::ofstream(path, std::ios::binary) << c.bytes;
    const RgbPicture picture = larktest::ReadPpm(path);
    EXPECT_EQ(picture.width, 0);
    EXPECT_EQ(picture.height, 0);
    EXPECT_EQ(picture.At(0, 0), RgbPicture::NoPixel);
    EXPECT_EQ(picture.At(1, 0), RgbPicture::NoPixel);
  }
  // A whole one, read at points outside it.
  const std::string path = dir.Path() + "whole.ppm";
  std::ofstream(path, std::ios::binary) << "P6\n# a comment\n2 1\n255\n" << std::string("\x01\x02\x03\x04\x05\x06", 6);
  const RgbPicture picture = larktest::ReadPpm(path);
  ASSERT_EQ(picture.width, 2);
  EXPECT_EQ(picture.At(1, 0), 0x040506u);
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{2, 0}, {0, 1}, {-1, 0}, {0, -1}})
    EXPECT_EQ(picture.At(x, y), RgbPicture::NoPixel) << x << "," << y;
}

}  // namespace
