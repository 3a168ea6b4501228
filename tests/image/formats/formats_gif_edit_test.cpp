// GIF file editing: frames inserted into and deleted from files that gifsicle made,
// checked by gifsicle's frame list and Pillow's pixels; the loop block; damaged
// files left exactly as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "image/formats/giffilter_edit.h"
#include "image/formats/giflzw.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "tests/image/codec_test_util.h"
#include "tests/image/file_test_util.h"
#include "tests/support/Peers.h"

namespace {

using namespace codec_test;

// Counts occurrences of what, overlapping ones included, because each search restarts one past the
// last hit: Count("aaa", "aa") is 2. Used on gifsicle's info text and on raw file bytes.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class GifEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test in the fixture is skipped when gifsicle cannot be found.
    if (larktest::RequireProgram("gifsicle").empty()) GTEST_SKIP();
    // The global LZW encoder is saved and set to GIFLZWCompress, because inserting a frame has to
    // encode it. The last test shows that a null encoder aborts. TearDown puts the saved encoder
    // back.
    saved_ = DefGIF_LZWCOMPFUNC;
    DefGIF_LZWCOMPFUNC = GIFLZWCompress;
    // Pillow writes three solid 20 x 10 frames that the test files are built from: f0 red, f1
    // green and f2 blue.
    Sh("cd " + dir_.Path() + " && /usr/bin/python3 -c \"from PIL import Image\n"
       "for i, c in enumerate([(255, 0, 0), (0, 255, 0), (0, 0, 255)]):\n"
       "    Image.new('RGB', (20, 10), c).save('f%d.gif' % i)\n\"");
    // With graphic control extensions (a delay), without them, and with a comment.
    Sh("cd " + dir_.Path() + " && gifsicle --delay 10 f0.gif f1.gif -o gce.gif");
    Sh("cd " + dir_.Path() + " && gifsicle --no-extensions f0.gif f1.gif -o plain.gif");
    // comments.gif starts as a copy of gce.gif, so it keeps the delays. gifsicle's -b then
    // rewrites it in place with one comment at frame 0 and one at frame 1.
    Sh("cd " + dir_.Path() + " && cp gce.gif comments.gif && gifsicle -b comments.gif --comment 'a remark' '#0' "
       "--comment more '#1'");
  }
  void TearDown() override { DefGIF_LZWCOMPFUNC = saved_; }
  std::string Path(const std::string& name) const { return dir_.Path() + name; }
  // Runs gifsicle --info on a file in the temporary folder. The tests search its text for frame
  // counts, delays, loop settings and comments.
  std::string Info(const std::string& name) { return Sh("gifsicle --info " + Path(name)); }

  // A 20 x 10 frame in two colours, so that it is easy to recognise.
  void Frame(TIEBitmap& b) {
    b.Allocate(20, 10, ie24RGB);
    for (Integer y = 0; y < 10; ++y)
      for (Integer x = 0; x < 20; ++x) b.SetPixels_ie24RGB(x, y, x < 10 ? TRGB{0, 255, 255} : TRGB{128, 0, 128});
  }

  // Inserts Frame's image at index with a delay of 25 hundredths of a second, which gifsicle shows
  // as "delay 0.25s". Returns _InsertGifIm's count, which is 0 on failure. When no abortedOut is
  // passed, the abort flag must stay clear.
  Integer Insert(const std::string& name, Integer index, bool* abortedOut = nullptr) {
    TIEBitmap frame;
    Frame(frame);
    TIOParamsVals params(nullptr);
    params.GIF_ImageIndex = index;
    params.GIF_DelayTime = 25;
    bool aborted = false;
    TProgressRec progress;
    progress.Aborting = &aborted;
    const Integer n = _InsertGifIm(Path(name), &frame, params, progress);
    if (abortedOut != nullptr) *abortedOut = aborted;
    else EXPECT_FALSE(aborted);
    return n;
  }

  // Pillow's frame against a flat colour or our frame.
  bool FrameIs(const std::string& name, int index, const Rgba& expected) {
    return SameRgba(PillowDecode(Path(name), index), expected, false);
  }
  Rgba Flat(Byte r, Byte g, Byte b) {
    Rgba x;
    x.width = 20;
    x.height = 10;
    // The 200 pixels are the 20 x 10 frame. Each one gets the colour and full alpha 255.
    for (int i = 0; i < 200; ++i) x.pixels.insert(x.pixels.end(), {r, g, b, 255});
    return x;
  }
  // The pixels an inserted frame should decode to, drawn by the same Frame routine.
  Rgba Ours() {
    TIEBitmap frame;
    Frame(frame);
    return OurPixels(frame);
  }

  larktest::TempDir dir_;
  TGIFLZWCompFunc saved_ = nullptr;
};

TEST_F(GifEdit, InsertBetweenFramesWithControlExtensions) {
  // gce.gif holds f0 (red) and f1 (green) with 0.1 s delays. Inserting at 1 gives three frames
  // with the new one in the middle, and only that frame carries the 0.25 s delay.
  EXPECT_EQ(Insert("gce.gif", 1), 3);
  const std::string info = Info("gce.gif");
  EXPECT_NE(info.find("3 images"), std::string::npos) << info;
  EXPECT_EQ(Count(info, "delay 0.25s"), 1u) << info;
  EXPECT_TRUE(FrameIs("gce.gif", 0, Flat(255, 0, 0)));
  EXPECT_TRUE(FrameIs("gce.gif", 1, Ours()));
  EXPECT_TRUE(FrameIs("gce.gif", 2, Flat(0, 255, 0)));
}

TEST_F(GifEdit, InsertAtTheFrameCountAppends) {
  // Index 2 equals gce.gif's frame count, so the frame is appended rather than refused as index 5
  // is below.
  EXPECT_EQ(Insert("gce.gif", 2), 3);
  EXPECT_TRUE(FrameIs("gce.gif", 1, Flat(0, 255, 0)));
  EXPECT_TRUE(FrameIs("gce.gif", 2, Ours()));
}

TEST_F(GifEdit, InsertAtZeroBeforeAFrameWithoutControlExtension) {
  // plain.gif has no graphic control extensions, so the new frame goes in before a bare image
  // descriptor.
  EXPECT_EQ(Insert("plain.gif", 0), 3);
  EXPECT_NE(Info("plain.gif").find("3 images"), std::string::npos);
  EXPECT_TRUE(FrameIs("plain.gif", 0, Ours()));
  EXPECT_TRUE(FrameIs("plain.gif", 1, Flat(255, 0, 0)));
}

TEST_F(GifEdit, InsertIntoAStreamRewritesFromItsPosition) {
  const std::string gif = file_test::ReadFile(Path("gce.gif"));
  TMemoryStream s;
  // Six bytes of "prefix" come before the GIF, and the position is set to 6. The insert must treat
  // that position as the file's start and leave the prefix intact.
  Fill(s, "prefix" + gif);
  s.SetPosition(6);
  TIEBitmap frame;
  Frame(frame);
  TIOParamsVals params(nullptr);
  params.GIF_ImageIndex = 0;
  bool aborted = false;
  TProgressRec progress;
  progress.Aborting = &aborted;
  EXPECT_EQ(_InsertGifImStream(&s, &frame, params, progress), 3);
  EXPECT_FALSE(aborted);
  const Bytes all = Contents(s);
  EXPECT_EQ(std::string(all.begin(), all.begin() + 12), "prefixGIF89a");
  // The bytes after the prefix are written out alone so that Pillow can decode them as a file.
  file_test::WriteFile(Path("stream.gif"), std::string(all.begin() + 6, all.end()));
  EXPECT_TRUE(FrameIs("stream.gif", 0, Ours()));
}

TEST_F(GifEdit, DeleteAndCount) {
  const std::string before = file_test::ReadFile(Path("comments.gif"));
  // Index -1 with false only counts: the answer is 2 and the file is unchanged byte for byte.
  EXPECT_EQ(_DeleteGifIm(Path("comments.gif"), -1, false), 2);
  EXPECT_EQ(file_test::ReadFile(Path("comments.gif")), before);
  // Deleting frame 0 leaves one frame, which must be the green f1.
  EXPECT_EQ(_DeleteGifIm(Path("comments.gif"), 0, true), 1);
  const std::string info = Info("comments.gif");
  EXPECT_NE(info.find("1 image"), std::string::npos) << info;
  EXPECT_EQ(Count(info, "delay"), 1u) << info;  // frame 0's control extension went with it
  // Both comments survive, including the one given to frame 0.
  EXPECT_NE(info.find("a remark"), std::string::npos) << info;
  EXPECT_NE(info.find("more"), std::string::npos) << info;
  EXPECT_TRUE(FrameIs("comments.gif", 0, Flat(0, 255, 0)));
}

TEST_F(GifEdit, LoopBlockAddedOnceAndTested) {
  EXPECT_FALSE(_CheckGifAnimate(Path("gce.gif")));
  // Loop count 0 shows as "loop forever"; 30 and 12 become the logical screen size.
  _GifMakeAnimate(Path("gce.gif"), 0, 30, 12);
  EXPECT_TRUE(_CheckGifAnimate(Path("gce.gif")));
  std::string info = Info("gce.gif");
  EXPECT_NE(info.find("loop forever"), std::string::npos) << info;
  EXPECT_NE(info.find("logical screen 30x12"), std::string::npos) << info;
  // A second call with 3 must change the existing loop block rather than add another. NETSCAPE2.0
  // then appears once, and the loop count reads 3.
  _GifMakeAnimate(Path("gce.gif"), 3, 30, 12);
  const std::string bytes = file_test::ReadFile(Path("gce.gif"));
  EXPECT_EQ(Count(bytes, "NETSCAPE2.0"), 1u);
  info = Info("gce.gif");
  EXPECT_NE(info.find("loop count 3"), std::string::npos) << info;
  EXPECT_NE(info.find("2 images"), std::string::npos) << info;
  // A comment before the loop block: not taken as an animation.
  std::string commented = bytes;
  const size_t at = commented.find("\x21\xFF\x0BNETSCAPE2.0");
  ASSERT_NE(at, std::string::npos);
  // These six bytes are a comment extension: 0x21 0xFE, a sub-block of length 2 holding "hi", and
  // the 0 terminator. The explicit length keeps the trailing zero byte.
  commented.insert(at, std::string("\x21\xFE\x02hi\x00", 6));
  file_test::WriteFile(Path("commented.gif"), commented);
  EXPECT_FALSE(_CheckGifAnimate(Path("commented.gif")));
}

TEST_F(GifEdit, DamagedOrForeignFilesStayAsTheyWere) {
  // A sub-block that runs past the end.
  std::string cut = file_test::ReadFile(Path("gce.gif"));
  // Dropping the last eight bytes leaves the last frame's data running past the end of the file,
  // and the trailer missing.
  cut.resize(cut.size() - 8);
  file_test::WriteFile(Path("cut.gif"), cut);
  bool aborted = false;
  // Index 2 would append, but the damage makes the insert return 0 with the abort flag set.
  EXPECT_EQ(Insert("cut.gif", 2, &aborted), 0);
  EXPECT_TRUE(aborted);
  EXPECT_EQ(file_test::ReadFile(Path("cut.gif")), cut);
  // Only the unchanged file is checked here, not delete's answer.
  _DeleteGifIm(Path("cut.gif"), 0, true);
  EXPECT_EQ(file_test::ReadFile(Path("cut.gif")), cut);
  // An index past the frames inserts nothing and says so.
  const std::string gce = file_test::ReadFile(Path("gce.gif"));
  EXPECT_EQ(Insert("gce.gif", 5, &aborted), 0);
  EXPECT_TRUE(aborted);
  EXPECT_EQ(Insert("gce.gif", -2, &aborted), 0);
  EXPECT_TRUE(aborted);
  EXPECT_EQ(file_test::ReadFile(Path("gce.gif")), gce);
  // Not a GIF: 0 or false, nothing changed.
  file_test::WriteFile(Path("text.gif"), "<html>no</html>");
  // Unlike the damaged file, a file without the GIF signature gives 0 without setting the abort
  // flag.
  EXPECT_EQ(Insert("text.gif", 0, &aborted), 0);
  EXPECT_FALSE(aborted);
  EXPECT_EQ(_DeleteGifIm(Path("text.gif"), 0, true), 0);
  EXPECT_FALSE(_CheckGifAnimate(Path("text.gif")));
  _GifMakeAnimate(Path("text.gif"), 0, 1, 1);
  EXPECT_EQ(file_test::ReadFile(Path("text.gif")), "<html>no</html>");
  // Files that cannot be opened raise the stream's error.
  EXPECT_THROW(_DeleteGifIm(Path("missing.gif"), -1, false), Exception);
  EXPECT_THROW(_CheckGifAnimate(Path("missing.gif")), Exception);
  // No encoder: the abort flag, the file unchanged.
  DefGIF_LZWCOMPFUNC = nullptr;
  // TearDown restores the saved encoder afterwards.
  EXPECT_EQ(Insert("gce.gif", 0, &aborted), 0);
  EXPECT_TRUE(aborted);
  EXPECT_EQ(file_test::ReadFile(Path("gce.gif")), gce);
}

}  // namespace
