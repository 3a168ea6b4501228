// Editing files as a whole: lossless JPEG transforms beside jpegtran, IPTC injection
// read back by exiftool, TIFF pages counted by tiffinfo, GIF frames by gifsicle.
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"
#include "tests/image/io_test_util.h"
#include "tests/support/ImageMagick.h"

namespace {

using io_test::IOTest;
using io_test::Pixels;

// The number of times text occurs in s.
int Count(const std::string& s, const std::string& text) {
  int n = 0;
  // The search resumes one past each match, so overlapping occurrences count: "aa" in "aaa" gives
  // 2.
  for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) ++n;
  return n;
}

// Loads through the component and returns its pixels. A failed load is recorded as a test failure
// naming the path, and the bitmap's pixels are still returned.
std::vector<Byte> Decoded(const std::string& path) {
  TDadirAvIO io(nullptr);
  io.LoadFromFile(path);
  EXPECT_FALSE(io.GetAborting()) << path;
  return Pixels(*io.GetIEBitmap());
}

TEST_F(IOTest, LosslessTransformsMatchJpegtran) {
  std::string src = Dir() + "src.jpg";
  // The fixed seed gives the same plasma picture on every run, so any failing case can be
  // repeated.
  larktest::RunCommand(
      larktest::MagickConvert({"-size", "64x48", "plasma:fractal", "-seed", "3", "-quality", "90", src}));
  ASSERT_TRUE(FileExists(src));
  // Each transform of our function is paired with the jpegtran arguments expected to produce the
  // same picture.
  struct Case {
    TIEJpegTransform transform;
    std::vector<std::string> args;
  } cases[] = {
      {jtHorizFlip, {"-flip", "horizontal"}}, {jtVertFlip, {"-flip", "vertical"}},
      {jtTranspose, {"-transpose"}},           {jtTransverse, {"-transverse"}},
      {jtRotate90, {"-rotate", "90"}},         {jtRotate180, {"-rotate", "180"}},
      {jtRotate270, {"-rotate", "270"}},
  };
  int i = 0;
  for (const Case& c : cases) {
    std::string ours = Dir() + "ours" + std::to_string(i) + ".jpg";
    // The index is incremented here, so the message at the comparison below shows a 1-based case
    // number: the first case prints 1.
    std::string theirs = Dir() + "theirs" + std::to_string(i++) + ".jpg";
    ASSERT_TRUE(JpegLosslessTransform(src, ours, c.transform, false, jcCopyAll, TRect{}));
    std::vector<std::string> argv = {"jpegtran"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.insert(argv.end(), {"-outfile", theirs, src});
    int rc = -1;
    larktest::RunCommand(argv, &rc);
    ASSERT_EQ(rc, 0);
    // Decoded pixels are compared rather than file bytes.
    EXPECT_EQ(Decoded(ours), Decoded(theirs)) << i;
  }
}

TEST_F(IOTest, FailedTransformsWriteNothing) {
  std::string src = Dir() + "src.jpg";
  larktest::RunCommand(larktest::MagickConvert({"-size", "32x32", "gradient:", src}));
  std::string original = file_test::ReadFile(src);
  // Onto its own source (also by another name for the same file): refused, photo kept.
  EXPECT_FALSE(JpegLosslessTransform(src, src, jtRotate90, false, jcCopyAll, TRect{}));
  // The same file reached by a path that differs as a string must also be refused.
  EXPECT_FALSE(JpegLosslessTransform(src, Dir() + "./src.jpg", jtRotate90, false, jcCopyAll, TRect{}));
  // Both refusals must leave the source byte for byte as it was.
  EXPECT_EQ(file_test::ReadFile(src), original);
  // A missing source, a source that is no JPEG: no destination, an old one kept.
  EXPECT_FALSE(JpegLosslessTransform(Dir() + "none.jpg", Dir() + "out.jpg", jtRotate90, false, jcCopyAll, TRect{}));
  EXPECT_FALSE(FileExists(Dir() + "out.jpg"));
  file_test::WriteFile(Dir() + "text.jpg", "not a jpeg at all");
  file_test::WriteFile(Dir() + "old.jpg", "old");
  // An existing destination must survive a source that cannot be transformed.
  EXPECT_FALSE(JpegLosslessTransform(Dir() + "text.jpg", Dir() + "old.jpg", jtRotate90, false, jcCopyAll, TRect{}));
  EXPECT_EQ(file_test::ReadFile(Dir() + "old.jpg"), "old");
}

TEST_F(IOTest, InjectedIPTCIsReadBackByExiftool) {
  std::string path = Dir() + "photo.jpg";
  larktest::RunCommand(larktest::MagickConvert({"-size", "32x24", "gradient:", path}));
  TDadirAvIO io(nullptr);
  int finishes = 0;
  io.OnFinishWork = [&](TObject*) { ++finishes; };
  // The item is read back below under exiftool's Caption-Abstract name.
  io.GetParams()->IPTC_Info->AddStringItem(2, 120, "A caption for the feed");
  EXPECT_TRUE(io.InjectJpegIPTC(path));
  // A successful injection reports the end of work exactly once.
  EXPECT_EQ(finishes, 1);
  std::string out = larktest::RunCommand({"exiftool", "-s", "-IPTC:Caption-Abstract", path});
  EXPECT_NE(out.find("A caption for the feed"), std::string::npos) << out;

  file_test::WriteFile(Dir() + "text.jpg", "not a jpeg");
  // A file that is not a JPEG is refused with false, and its bytes are left as they were.
  EXPECT_FALSE(io.InjectJpegIPTC(Dir() + "text.jpg"));
  EXPECT_EQ(file_test::ReadFile(Dir() + "text.jpg"), "not a jpeg");
  // A missing file raises EFOpenError instead of returning false as the non-JPEG case does.
  EXPECT_THROW(io.InjectJpegIPTC(Dir() + "missing.jpg"), EFOpenError);
}

TEST_F(IOTest, TiffPagesCountedByTiffinfo) {
  std::string one = Dir() + "one.tif";
  larktest::RunCommand(larktest::MagickConvert({"-size", "20x10", "xc:red", one}));
  auto pages = [](const std::string& path) {
    // Each directory tiffinfo prints contains this phrase once, so the count is the page count.
    return Count(larktest::RunCommand({"tiffinfo", path}), "TIFF Directory");
  };
  ASSERT_EQ(pages(one), 1);

  TDadirAvIO io(nullptr);
  codec_test::Pattern(*io.GetIEBitmap(), 30, 15);
  // A positive result means success; our own page count below must agree with tiffinfo's.
  EXPECT_GT(io.InsertToFileTIFF(one), 0);
  EXPECT_FALSE(io.GetAborting());
  EXPECT_EQ(pages(one), 2);
  EXPECT_EQ(EnumTIFFIm(one), 2);

  std::string extracted = Dir() + "extracted.tif";
  std::string second = Dir() + "second.tif";
  // Page 0 is written as a one-page file.
  ExtractTIFFImageFile(one, extracted, 0);
  EXPECT_EQ(pages(extracted), 1);
  // The extracted page is inserted at index 0 of the two-page file and written to a new file,
  // giving 2 + 1 = 3 pages.
  InsertTIFFImageFile(one, extracted, second, 0);
  EXPECT_EQ(pages(second), 3);
  // The value returned here is 3, while tiffinfo then finds 2 pages.
  EXPECT_EQ(DeleteTIFFIm(second, 0), 3);
  EXPECT_EQ(pages(second), 2);

  TDadirAvIO missing(nullptr);
  codec_test::Pattern(*missing.GetIEBitmap(), 4, 4);
  // A missing target both raises EFOpenError and sets the aborting flag, which is checked on the
  // next line.
  EXPECT_THROW(missing.InsertToFileTIFF(Dir() + "none.tif"), EFOpenError);
  EXPECT_TRUE(missing.GetAborting());
}

TEST_F(IOTest, GifFramesCountedByGifsicle) {
  std::string path = Dir() + "anim.gif";
  larktest::RunCommand(larktest::MagickConvert({"-size", "50x50", "xc:blue", path}));
  TDadirAvIO io(nullptr);
  codec_test::Pattern(*io.GetIEBitmap(), 100, 80, 4);
  TIOParamsVals& p = *io.GetParams();
  p.GIF_WinWidth = 50;
  p.GIF_WinHeight = 50;
  p.GIF_XPos = 10;
  p.GIF_ImageIndex = 1;
  // Inserting at index 1 into the one-frame file returns the new frame count, 2.
  EXPECT_EQ(io.InsertToFileGif(path), 2);
  EXPECT_FALSE(io.GetAborting());
  // The parameters are widened to hold both screens: 10 + 100 = 110 wide, and max(50, 80) = 80
  // high.
  EXPECT_EQ(p.GIF_WinWidth, 110);
  EXPECT_EQ(p.GIF_WinHeight, 80);
  std::string info = larktest::RunCommand({"gifsicle", "--info", path});
  EXPECT_NE(info.find("2 images"), std::string::npos) << info;
  EXPECT_NE(info.find("logical screen 110x80"), std::string::npos) << info;
  EXPECT_NE(info.find("loop forever"), std::string::npos) << info;
  EXPECT_TRUE(CheckAniGif(path));
  EXPECT_EQ(EnumGifIm(path), 2);
  // Removing frame 0 leaves one frame, which gifsicle must then report.
  DeleteGifIm(path, 0);
  EXPECT_NE(larktest::RunCommand({"gifsicle", "--info", path}).find("1 image"), std::string::npos);

  file_test::WriteFile(Dir() + "text.gif", "not a gif");
  // Content that is not a GIF counts as 0 frames, and a missing file gives false rather than an
  // exception.
  EXPECT_EQ(EnumGifIm(Dir() + "text.gif"), 0);
  EXPECT_FALSE(CheckAniGif(Dir() + "missing.gif"));
}

// A frame inserted with a fresh component's parameters, which know nothing of the
// file's screen: the logical screen then holds both the file's old screen and the
// frame, so that no viewer cuts the older frames.
TEST_F(IOTest, InsertedFramesWidenTheScreenAndNeverNarrowIt) {
  // Expected screen size is the larger of the old screen and the frame's far edge: 95 + 11 = 106
  // by 96 + 8 = 104, or max(100, 120) = 120 by max(100, 30) = 100.
  struct Case {
    int fileWidth, fileHeight, frameWidth, frameHeight, x, y, width, height;
  } cases[] = {
      {100, 100, 11, 8, 0, 0, 100, 100},
      {100, 100, 120, 30, 0, 0, 120, 100},
      {100, 100, 11, 8, 95, 96, 106, 104},
      {50, 50, 100, 80, 10, 0, 110, 80},
  };
  for (const Case& c : cases) {
    const std::string size = std::to_string(c.fileWidth) + "x" + std::to_string(c.fileHeight);
    SCOPED_TRACE(size + " + " + std::to_string(c.frameWidth) + "x" + std::to_string(c.frameHeight));
    const std::string path = Dir() + "screen.gif";
    int rc = -1;
    // The same path is reused, so each case starts from a freshly written one-frame file.
    larktest::RunCommand(larktest::MagickConvert({"-size", size, "xc:blue", path}), &rc);
    ASSERT_EQ(rc, 0);
    TDadirAvIO io(nullptr);
    codec_test::Pattern(*io.GetIEBitmap(), c.frameWidth, c.frameHeight, 4);
    TIOParamsVals& p = *io.GetParams();
    p.GIF_XPos = c.x;
    p.GIF_YPos = c.y;
    p.GIF_ImageIndex = 1;
    EXPECT_EQ(io.InsertToFileGif(path), 2);
    EXPECT_FALSE(io.GetAborting());
    const std::string gif = file_test::ReadFile(path);
    ASSERT_GE(gif.size(), 10u);
    // Reads a little-endian 16-bit value; bytes 6 and 8 hold the GIF logical screen width and
    // height. For example, 0x6E then 0x00 gives 110.
    const auto u16 = [&](size_t at) { return static_cast<Byte>(gif[at]) | (static_cast<Byte>(gif[at + 1]) << 8); };
    EXPECT_EQ(u16(6), c.width);
    EXPECT_EQ(u16(8), c.height);
    const std::string screen = "logical screen " + std::to_string(c.width) + "x" + std::to_string(c.height);
    const std::string info = larktest::RunCommand({"gifsicle", "--info", path});
    EXPECT_NE(info.find(screen), std::string::npos) << info;
    EXPECT_NE(info.find("2 images"), std::string::npos) << info;
  }
}

// A BigTIFF is no TIFF for the page functions: nothing is counted and a delete
// leaves it as it was (tiffinfo still lists both pages).
TEST_F(IOTest, BigTiffPagesAreLeftAlone) {
  const std::string one = Dir() + "one.tif", two = Dir() + "two.tif", big = Dir() + "big.tif";
  larktest::RunCommand(larktest::MagickConvert({"-size", "20x10", "xc:red", one}));
  larktest::RunCommand(larktest::MagickConvert({"-size", "8x6", "xc:blue", two}));
  int rc = -1;
  larktest::RunCommand({"tiffcp", "-8", one, two, big}, &rc);
  ASSERT_EQ(rc, 0);
  const std::string original = file_test::ReadFile(big);
  ASSERT_EQ(Count(larktest::RunCommand({"tiffinfo", big}), "TIFF Directory"), 2);
  // BigTIFF data is not counted as pages, although tiffinfo lists 2.
  EXPECT_EQ(EnumTIFFIm(big), 0);
  EXPECT_EQ(DeleteTIFFIm(big, 0), 0);
  EXPECT_TRUE(file_test::ReadFile(big) == original);
  // Extraction raises EReadError and must leave no output file behind.
  EXPECT_THROW(ExtractTIFFImageFile(big, Dir() + "page.tif", 0), EReadError);
  EXPECT_FALSE(FileExists(Dir() + "page.tif"));
  TDadirAvIO io(nullptr);
  codec_test::Pattern(*io.GetIEBitmap(), 4, 4);
  // Insertion returns 0 and sets the aborting flag, and the file keeps its bytes and both pages.
  EXPECT_EQ(io.InsertToFileTIFF(big), 0);
  EXPECT_TRUE(io.GetAborting());
  EXPECT_TRUE(file_test::ReadFile(big) == original);
  EXPECT_EQ(Count(larktest::RunCommand({"tiffinfo", big}), "TIFF Directory"), 2);
}

}  // namespace
