// The EXIF block loader and the TIFF tag reader: a JPEG written by Pillow with
// EXIF tags in both directories, hand-built blocks with thumbnails (raw RGB and
// JPEG) in either byte order, the header checks, damaged blocks, and the tag
// reader on a file and on a stream.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "image/model/iebitmap.h"
#include "image/model/ieutils_exif.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "tests/image/file_test_util.h"
#include "tests/image/tiff_builder.h"
#include "tests/support/Peers.h"

namespace {

using larktest::TiffBuilder;

// Interpreter that builds the Pillow inputs. If the interpreter or the module is missing, the exit
// code is nonzero, and those tests assert on that code before reading any file.
const char kPython[] = "/usr/bin/python3";

using file_test::ReadFile;
using file_test::WriteFile;

// The data of the first APP1 marker of a JPEG file that holds an EXIF block.
std::string ExifApp1(const std::string& jpeg) {
  // Starts after the two-byte start-of-image marker. Each segment after it is 0xFF, a marker byte
  // and a big-endian length. The length counts its own two bytes but not the marker's, so the
  // payload is length - 2 bytes at at + 4.
  size_t at = 2;
  // The walk stops, giving an empty string, once fewer than four bytes remain or the cursor's byte
  // is not 0xFF, so stray bytes end the search instead of being read as a length.
  while (at + 4 <= jpeg.size() && static_cast<uint8_t>(jpeg[at]) == 0xFF) {
    const uint8_t marker = static_cast<uint8_t>(jpeg[at + 1]);
    // For length bytes 0x00 0x1A this gives 26: a 24-byte payload, with the next segment 28 bytes
    // on.
    const size_t length = (size_t(uint8_t(jpeg[at + 2])) << 8) | uint8_t(jpeg[at + 3]);
    // 0xDA opens the scan data, which is not laid out as length-prefixed segments, so nothing past
    // it is examined. A length below 2 would make length - 2 wrap around as size_t.
    if (marker == 0xDA || length < 2) break;
    const std::string data = jpeg.substr(at + 4, length - 2);
    // Only five bytes are compared, so a sixth header byte is not required. The payload is
    // returned whole, header included, because the loader checks that header itself.
    if (marker == 0xE1 && data.compare(0, 5, std::string("Exif\0", 5)) == 0) return data;
    at += 2 + length;
  }
  return {};
}

// Passes the string's bytes and size as they are, so blocks with embedded zero bytes reach the
// loader intact.
bool Load(const std::string& block, TIOParamsVals& params) {
  return LoadEXIFFromStandardBuffer(block.data(), static_cast<Integer>(block.size()), params);
}

// Marks params so that a change to any EXIF field shows.
void Mark(TIOParamsVals& params) {
  // Each value differs from what a successful load of an empty block leaves (see
  // HeaderAloneIsAnEmptyExif). HasEXIFData starts false, so a load that gets as far as setting it
  // shows.
  params.EXIF_Make = "Untouched";
  params.EXIF_XResolution = 12.5;
  params.EXIF_ISOSpeedRatings[1] = 77;
  params.EXIF_HasEXIFData = false;
}

void ExpectMarked(const TIOParamsVals& params) {
  EXPECT_EQ(params.EXIF_Make, "Untouched");
  EXPECT_EQ(params.EXIF_XResolution, 12.5);
  EXPECT_EQ(params.EXIF_ISOSpeedRatings[1], 77);
  EXPECT_FALSE(params.EXIF_HasEXIFData);
  // A params object made with nullptr starts with no thumbnail, so a null here also shows that a
  // refused load created none.
  EXPECT_EQ(params.EXIF_Bitmap, nullptr);
}

// Each block is refused and leaves marked parameters as they were.
void ExpectEachRefusedChangingNothing(const std::vector<std::string>& blocks) {
  for (const std::string& block : blocks) {
    // PrintToString escapes the embedded zero bytes, so a failure names the exact block.
    SCOPED_TRACE(testing::PrintToString(block));
    // A new params object per block keeps one case's effects out of the next.
    TIOParamsVals params(nullptr);
    Mark(params);
    EXPECT_FALSE(Load(block, params));
    ExpectMarked(params);
  }
}

TEST(ExifBlock, RefusesABlockThatDoesNotBeginWithExifAndZero) {
  // Each block departs from the five-byte header in letter case, in the fifth byte, in length, by
  // being empty, or by a leading zero. The first one carries TIFF-looking data after its wrong
  // header, so the header alone decides.
  const std::vector<std::string> blocks = {
      std::string("exif\0\0II*\0\x08\0\0\0", 14), std::string("EXIF\0\0", 6),
      std::string("Exif!\0", 6),                  std::string("Exif", 4),
      std::string("Exi\0\0\0", 6),                std::string(),
      std::string("\0Exif\0", 6)};
  // Every block is checked both for the false result and for the marked fields staying as they
  // were.
  ExpectEachRefusedChangingNothing(blocks);
  TIOParamsVals params(nullptr);
  // A null pointer with a nonzero length is refused like a bad header.
  EXPECT_FALSE(LoadEXIFFromStandardBuffer(nullptr, 10, params));
}

TEST(ExifBlock, HeaderAloneIsAnEmptyExif) {
  // A header with no TIFF data after it is accepted, both with five bytes and with the extra sixth
  // byte.
  for (const std::string& block : {std::string("Exif\0", 5), std::string("Exif\0\0", 6)}) {
    SCOPED_TRACE(block.size());
    TIOParamsVals params(nullptr);
    Mark(params);
    ASSERT_TRUE(Load(block, params));
    // Success with no tags resets the marked fields to empty or zero. It leaves an allocated but
    // empty thumbnail, so nothing from an earlier image survives.
    EXPECT_TRUE(params.EXIF_HasEXIFData);
    EXPECT_EQ(params.EXIF_Make, "");
    EXPECT_EQ(params.EXIF_XResolution, 0);
    EXPECT_EQ(params.EXIF_ISOSpeedRatings[1], 0);
    ASSERT_NE(params.EXIF_Bitmap, nullptr);
    EXPECT_EQ(params.EXIF_Bitmap->GetWidth(), 0);
  }
}

TEST(ExifBlock, DamagedTiffDataChangesNothing) {
  // Each block passes the header check but fails inside the TIFF data. The shared check still
  // demands that no field changed, so a failure found partway through must leave nothing written.
  const std::vector<std::string> blocks = {
      std::string("Exif\0\0GIF89a", 12),
      std::string("Exif\0\0II*\0\0\0\0\0", 14),          // no directory
      std::string("Exif\0\0MM\0*\x7f\xff\xff\xf0", 14),  // directory past the end
      // A directory of 0xFFFF entries holding one.
      std::string("Exif\0\0II*\0\x08\0\0\0\xff\xff\x0f\x01\x02\0\x03\0\0\0LG\0\0\0\0\0\0", 32),
  };
  ExpectEachRefusedChangingNothing(blocks);
}

// ---------------------------------------------------------------------------
// These need the TIFF reader.

const char kPillowExif[] = R"(
import sys
from PIL import Image
from PIL.TiffImagePlugin import IFDRational as R
im = Image.new('RGB', (64, 48), (10, 120, 200))
ex = Image.Exif()
ex[0x010e] = 'A test picture'
ex[0x010f] = 'LarkCam'
ex[0x0110] = 'Model 7'
ex[0x0112] = 6
ex[0x011a] = R(145, 2)
ex[0x011b] = R(300, 1)
ex[0x0128] = 2
ex[0x0131] = 'Lark 1.0'
ex[0x0132] = '2024:05:06 07:08:09'
ex[0x013e] = (R(3127, 10000), R(329, 1000))
ex[0x0213] = 2
ex[0x8298] = 'Public domain'
ex[0x8769] = {
    0x829a: R(1, 250), 0x829d: R(28, 10), 0x8822: 3, 0x8827: 400, 0x9000: b'0230',
    0x9003: '2024:05:06 07:08:10', 0x9004: '2024:05:06 07:08:11', 0x9204: R(-1, 3),
    0x9207: 5, 0x9208: 4, 0x9209: 16, 0x920a: R(35, 1),
    0x9286: b'ASCII\x00\x00\x00Hello there', 0x9290: '42', 0xa000: b'0100',
    0xa001: 1, 0xa002: 640, 0xa003: 480, 0xa20e: R(4000, 3), 0xa210: 3,
    0xa217: 2, 0xa300: b'\x03', 0xa301: b'\x01'}
im.save(sys.argv[1], exif=ex)
)";

TEST(ExifLoader, PillowJpegGivesTheFieldsOfBothDirectories) {
  larktest::TempDir dir;
  int code = -1;
  // The script receives the output path as sys.argv[1] through -c, and code receives its exit
  // status.
  larktest::RunCommand({kPython, "-c", kPillowExif, dir.Path() + "x.jpg"}, &code);
  ASSERT_EQ(code, 0);
  // An empty result means Pillow wrote no EXIF segment that ExifApp1 could find.
  const std::string block = ExifApp1(ReadFile(dir.Path() + "x.jpg"));
  ASSERT_FALSE(block.empty());

  TIOParamsVals p(nullptr);
  // One call reads both the first directory and the EXIF sub-directory it points to; the asserts
  // below cover fields from each.
  ASSERT_TRUE(Load(block, p));
  EXPECT_TRUE(p.EXIF_HasEXIFData);
  EXPECT_EQ(p.EXIF_ImageDescription, "A test picture");
  EXPECT_EQ(p.EXIF_Make, "LarkCam");
  EXPECT_EQ(p.EXIF_Model, "Model 7");
  EXPECT_EQ(p.EXIF_Orientation, 6);
  // 145/2 = 72.5, so a rational cut to an integer would read 72 here.
  EXPECT_DOUBLE_EQ(p.EXIF_XResolution, 72.5);
  EXPECT_DOUBLE_EQ(p.EXIF_YResolution, 300);
  EXPECT_EQ(p.EXIF_ResolutionUnit, 2);
  EXPECT_EQ(p.EXIF_Software, "Lark 1.0");
  EXPECT_EQ(p.EXIF_DateTime, "2024:05:06 07:08:09");
  // The two white-point rationals, 3127/10000 and 329/1000, come back by index.
  EXPECT_DOUBLE_EQ(p.GetEXIF_WhitePoint(0), 0.3127);
  EXPECT_DOUBLE_EQ(p.GetEXIF_WhitePoint(1), 0.329);
  EXPECT_EQ(p.EXIF_YCbCrPositioning, 2);
  EXPECT_EQ(p.EXIF_Copyright, "Public domain");
  // 1/250 = 0.004.
  EXPECT_DOUBLE_EQ(p.EXIF_ExposureTime, 0.004);
  EXPECT_DOUBLE_EQ(p.EXIF_FNumber, 2.8);
  EXPECT_EQ(p.EXIF_ExposureProgram, 3);
  EXPECT_EQ(p.GetEXIF_ISOSpeedRatings(0), 400);
  // Pillow wrote a single ISO value, so index 1 stays zero.
  EXPECT_EQ(p.GetEXIF_ISOSpeedRatings(1), 0);
  EXPECT_EQ(p.EXIF_ExifVersion, "0230");
  EXPECT_EQ(p.EXIF_DateTimeOriginal, "2024:05:06 07:08:10");
  EXPECT_EQ(p.EXIF_DateTimeDigitized, "2024:05:06 07:08:11");
  // A signed rational, -1/3, keeps its sign.
  EXPECT_DOUBLE_EQ(p.EXIF_ExposureBiasValue, -1.0 / 3);
  EXPECT_EQ(p.EXIF_MeteringMode, 5);
  EXPECT_EQ(p.EXIF_LightSource, 4);
  EXPECT_EQ(p.EXIF_Flash, 16);
  EXPECT_DOUBLE_EQ(p.EXIF_FocalLength, 35);
  // The first eight bytes of the user comment are its character code, kept with its zero padding.
  // The text after them goes to EXIF_UserComment.
  EXPECT_EQ(p.EXIF_UserCommentCode, std::string("ASCII\0\0\0", 8));
  EXPECT_EQ(p.EXIF_UserComment, "Hello there");
  EXPECT_EQ(p.EXIF_SubsecTime, "42");  // three bytes, stored in the entry itself
  EXPECT_EQ(p.EXIF_FlashpixVersion, "0100");
  EXPECT_EQ(p.EXIF_ColorSpace, 1);
  EXPECT_EQ(p.EXIF_PixelXDimension, 640);
  EXPECT_EQ(p.EXIF_PixelYDimension, 480);
  // 4000/3 is not a whole number, so this value comes from a floating-point division.
  EXPECT_DOUBLE_EQ(p.EXIF_FocalPlaneXResolution, 4000.0 / 3);
  EXPECT_EQ(p.EXIF_FocalPlaneResolutionUnit, 3);
  EXPECT_EQ(p.EXIF_SensingMethod, 2);
  EXPECT_EQ(p.EXIF_FileSource, 3);
  EXPECT_EQ(p.EXIF_SceneType, 1);
  // Only the first directory: the thumbnail stays empty.
  ASSERT_NE(p.EXIF_Bitmap, nullptr);
  // Pillow wrote no second directory, so the thumbnail is allocated but has width 0.
  EXPECT_EQ(p.EXIF_Bitmap->GetWidth(), 0);
}

// A block of a first directory with a few tags and an EXIF sub-directory, and a
// second one with a thumbnail.
// A UserComment entry is written unless userComment is null. `thumbnail` adds the
// entries of the second directory.
std::string Block(bool intel, const std::function<void(TiffBuilder&)>& thumbnail,
                  const char* userComment) {
  // intel picks the byte order of the built TIFF, so one function serves both orders.
  TiffBuilder b(intel);
  b.Ascii(271, std::string("LG\0", 3));  // stored in the entry itself
  b.Short(274, {8});
  b.Rational(282, {{7200, 100}});
  // The EXIF sub-directory entry refers to page 2, the third page built here. The order of pages
  // must therefore stay as it is: main tags, thumbnail, then EXIF tags.
  b.PageOffset(34665, 2);
  b.EndPage();
  // The caller's function fills the second page, between the two EndPage calls.
  thumbnail(b);
  b.EndPage();
  b.Rational(33437, {{4, 0}});  // a zero denominator counts as 1
  // Null writes no entry and "" writes an empty one. The tests expect both to leave the code and
  // the comment empty.
  if (userComment != nullptr) b.Undefined(37510, userComment);
  b.EndPage(false);
  // The six-byte header goes before the TIFF data, whose offsets count from the TIFF's own first
  // byte, so the builder needs no knowledge of the header.
  return std::string("Exif\0\0", 6) + b.Build();
}

// A 4 x 3 RGB thumbnail, uncompressed, one strip.
std::function<void(TiffBuilder&)> RawThumbnail(std::string& pixels) {
  // pixels is cleared and refilled, so the caller keeps the bytes to compare against after
  // loading.
  pixels.clear();
  for (int i = 0; i < 4 * 3; ++i) {
    // For i = 1 the bytes are 20, 245 and 7. All stay within a byte for i up to 11, where 20 * 11
    // = 220.
    pixels += static_cast<char>(20 * i);
    pixels += static_cast<char>(255 - 10 * i);
    pixels += static_cast<char>(7 * i);
  }
  // The lambda keeps its own copy of the bytes, so it does not depend on the caller's string when
  // Block runs it.
  return [pixels](TiffBuilder& b) {
    // Width 4 and height 3, three 8-bit samples, compression 1 (none), photometric 2 (RGB), three
    // samples per pixel and 3 rows per strip. The single strip therefore holds all 36 bytes.
    b.Long(256, {4});
    b.Long(257, {3});
    b.Short(258, {8, 8, 8});
    b.Short(259, {1});
    b.Short(262, {2});
    b.Short(277, {3});
    b.Long(278, {3});
    b.Strips({pixels});
  };
}

TEST(ExifLoader, RawThumbnailOfTheSecondDirectoryInBothByteOrders) {
  for (bool intel : {true, false}) {
    SCOPED_TRACE(intel ? "II" : "MM");
    std::string pixels;
    // "" writes an empty user comment entry, unlike the null passed in the JPEG thumbnail test.
    const std::string block = Block(intel, RawThumbnail(pixels), "");
    TIOParamsVals p(nullptr);
    ASSERT_TRUE(Load(block, p));
    // Make is stored with its trailing zero, and the loader drops the zero.
    EXPECT_EQ(p.EXIF_Make, "LG");
    EXPECT_EQ(p.EXIF_Orientation, 8);
    // 7200/100 = 72.
    EXPECT_DOUBLE_EQ(p.EXIF_XResolution, 72);
    EXPECT_DOUBLE_EQ(p.EXIF_FNumber, 4);
    // An empty comment.
    EXPECT_EQ(p.EXIF_UserCommentCode, "");
    EXPECT_EQ(p.EXIF_UserComment, "");
    ASSERT_NE(p.EXIF_Bitmap, nullptr);
    TIEBitmap& t = *p.EXIF_Bitmap;
    ASSERT_EQ(t.GetWidth(), 4);
    ASSERT_EQ(t.GetHeight(), 3);
    // The raw RGB strip becomes a 24-bit bitmap of the same size.
    ASSERT_EQ(t.GetPixelFormat(), ie24RGB);
    for (int y = 0; y < 3; ++y) {
      const auto* row = static_cast<const TRGB*>(t.GetScanLine(y));
      for (int x = 0; x < 4; ++x) {
        // Pixel (x, y) starts at byte (y * 4 + x) * 3, so (1, 2) starts at 27.
        const size_t i = size_t(y * 4 + x) * 3;
        // The expected TRGB is built from the stored bytes in reverse order, matching how the
        // file's red, green and blue bytes are placed into TRGB's members.
        EXPECT_EQ(row[x], (TRGB{uint8_t(pixels[i + 2]), uint8_t(pixels[i + 1]), uint8_t(pixels[i])}))
            << x << "," << y;
      }
    }
  }
}

TEST(ExifLoader, JpegThumbnailBecomesTheExifBitmap) {
  larktest::TempDir dir;
  int code = -1;
  // Builds a 16 x 8 JPEG of a single colour at quality 95 to serve as the compressed thumbnail.
  larktest::RunCommand({kPython, "-c",
                        "import sys\nfrom PIL import Image\n"
                        "Image.new('RGB', (16, 8), (200, 40, 90)).save(sys.argv[1], quality=95)",
                        dir.Path() + "t.jpg"},
                       &code);
  ASSERT_EQ(code, 0);
  const std::string jpeg = ReadFile(dir.Path() + "t.jpg");
  // Compression 6 marks a JPEG thumbnail, tag 514 gives its byte count and 513 holds its bytes.
  // jpeg is held by reference and lives to the end of the test, past the Block call that runs the
  // lambda.
  const auto thumb = [&jpeg](TiffBuilder& b) {
    b.Short(259, {6});
    b.Long(514, {uint32_t(jpeg.size())});
    b.Blob(513, jpeg);
  };
  TIOParamsVals p(nullptr);
  // The 50 x 50 bitmap already in place must be replaced by the decoded 16 x 8 one.
  p.EXIF_Bitmap = std::make_unique<TIEBitmap>();
  p.EXIF_Bitmap->Allocate(50, 50, ie24RGB);  // a previous image's thumbnail
  // A null comment writes no UserComment entry at all.
  ASSERT_TRUE(Load(Block(true, thumb, nullptr), p));
  EXPECT_EQ(p.EXIF_UserComment, "");
  EXPECT_EQ(p.EXIF_UserCommentCode, "");
  ASSERT_NE(p.EXIF_Bitmap, nullptr);
  ASSERT_EQ(p.EXIF_Bitmap->GetWidth(), 16);
  ASSERT_EQ(p.EXIF_Bitmap->GetHeight(), 8);
  const auto* row = static_cast<const TRGB*>(p.EXIF_Bitmap->GetScanLine(4));
  // JPEG is lossy, so each channel may be up to 4 off the colour written. Row 4, column 8 lies
  // inside the picture, away from its edges.
  EXPECT_NEAR(row[8].r, 200, 4);
  EXPECT_NEAR(row[8].g, 40, 4);
  EXPECT_NEAR(row[8].b, 90, 4);
}

TEST(ExifLoader, MissingThumbnailEmptiesThePreviousOne) {
  // One page only, so there is no EXIF sub-directory and no second directory for a thumbnail.
  TiffBuilder b(true);
  b.Ascii(272, std::string("Model X\0", 8));
  b.EndPage();
  const std::string block = std::string("Exif\0\0", 6) + b.Build();
  TIOParamsVals p(nullptr);
  // The earlier 50 x 50 thumbnail must end up emptied, not kept, when the new block has none.
  p.EXIF_Bitmap = std::make_unique<TIEBitmap>();
  p.EXIF_Bitmap->Allocate(50, 50, ie24RGB);
  ASSERT_TRUE(Load(block, p));
  EXPECT_EQ(p.EXIF_Model, "Model X");
  ASSERT_NE(p.EXIF_Bitmap, nullptr);
  EXPECT_EQ(p.EXIF_Bitmap->GetWidth(), 0);
}

// ---------------------------------------------------------------------------
// TIETifTagsReader

void FillStream(TMemoryStream& s, const std::string& bytes) {
  // Rewinds after writing, so the caller starts at the stream's beginning.
  s.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
  s.Seek(0, soBeginning);
}

// The first page holds one entry of each kind the reader has an accessor for. The second holds
// only 256 = 77, so it is easy to tell which page was read.
std::string TwoPages(bool intel) {
  TiffBuilder b(intel);
  b.Short(256, {640});
  b.Ascii(270, std::string("First page\0", 11));
  b.Rational(282, {{300, 1}});
  // Two shorts, read back one by one with GetIntegerIndexed.
  b.Short(297, {0, 2});
  b.Ascii(305, std::string("Lk\0", 3));
  // Two rationals, read back by index; index 2 lies past them.
  b.Rational(318, {{3127, 10000}, {329, 1000}});
  b.Undefined(36864, std::string("0210", 4));
  // Tags 50000 and 50001 carry an array of longs and raw bytes for GetIntegerArray and GetRawData.
  b.Long(50000, {7, 8, 9});
  b.ByteArray(50001, std::string("\x01\x02\x03\x04\x05\x06", 6));
  b.EndPage();
  b.Long(256, {77});
  b.EndPage();
  return b.Build();
}

void ExpectFirstPage(const TIETifTagsReader& r) {
  // The count covers the whole chain of pages, not just the pages up to the one chosen.
  EXPECT_EQ(r.GetImageCount(), 2);
  EXPECT_TRUE(r.TagExists(256));
  EXPECT_FALSE(r.TagExists(257));
  // TagLength counts the ASCII string's trailing zero: ten characters plus one is 11.
  EXPECT_EQ(r.TagLength(270), 11);
  // An absent tag answers 0 rather than failing, for its length and its value alike.
  EXPECT_EQ(r.TagLength(257), 0);
  EXPECT_EQ(r.GetInteger(256), 640);
  EXPECT_EQ(r.GetInteger(257), 0);
  EXPECT_EQ(r.GetIntegerIndexed(297, 0), 0);
  EXPECT_EQ(r.GetIntegerIndexed(297, 1), 2);
  EXPECT_DOUBLE_EQ(r.GetRational(282), 300);
  EXPECT_DOUBLE_EQ(r.GetRationalIndexed(318, 1), 0.329);
  EXPECT_EQ(r.GetRationalIndexed(318, 2), 0);  // index equal to the count
  // GetString drops the trailing zero that TagLength counted.
  EXPECT_EQ(r.GetString(270), "First page");
  EXPECT_EQ(r.GetString(305), "Lk");
  // A four-byte undefined value stored in the entry itself, read back as text.
  EXPECT_EQ(r.GetMiniString(36864), "0210");
  std::unique_ptr<Integer[]> values;
  // The return value is the element count, and values receives a new array of that size.
  ASSERT_EQ(r.GetIntegerArray(50000, values), 3);
  EXPECT_EQ(values[0], 7);
  EXPECT_EQ(values[2], 9);
  const std::unique_ptr<Byte[]> raw = r.GetRawData(50001);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(std::memcmp(raw.get(), "\x01\x02\x03\x04\x05\x06", 6), 0);
  // An absent tag gives a null pointer.
  EXPECT_EQ(r.GetRawData(50002), nullptr);
}

// In both byte orders, at the stream's start and behind other data (the TIFF's
// offsets count from its own first byte).
TEST(TifTagsReader, AnswersForAStreamInBothByteOrders) {
  for (bool intel : {true, false}) {
    // Each byte order is tried with the TIFF at offset 0 and behind 13 filler bytes.
    for (const std::string& before : {std::string(), std::string(13, '\x5a')}) {
      SCOPED_TRACE(std::string(intel ? "II" : "MM") + " at " + std::to_string(before.size()));
      const Int64 at = static_cast<Int64>(before.size());
      TMemoryStream s;
      FillStream(s, before + TwoPages(intel));
      // The reader takes the stream's current position as the TIFF's start, so the stream is
      // sought there before each reader is made.
      s.Seek(at, soBeginning);
      // The second argument picks the page, counting from 0.
      TIETifTagsReader r(&s, 0);
      ExpectFirstPage(r);
      s.Seek(at, soBeginning);
      TIETifTagsReader second(&s, 1);
      EXPECT_EQ(second.GetInteger(256), 77);
      // Tag 270 is only on the first page, so its absence shows the second reader stays on page 1.
      EXPECT_FALSE(second.TagExists(270));
    }
  }
}

TEST(TifTagsReader, OpensAFileDenyingWritesWhileItLives) {
  larktest::TempDir dir;
  const std::string path = dir.Path() + "two.tif";
  WriteFile(path, TwoPages(true));
  {
    // The reader opens the file itself and keeps it open while it lives, so a read-write open
    // fails meanwhile.
    TIETifTagsReader r(path, 0);
    ExpectFirstPage(r);
    EXPECT_THROW(TFileStream(path, fmOpenReadWrite), EFOpenError);
  }
  TFileStream writable(path, fmOpenReadWrite);  // released with the reader
  // A path that does not exist throws from the constructor rather than giving an empty reader.
  EXPECT_THROW(TIETifTagsReader(dir.Path() + "missing.tif", 0), EFOpenError);
}

TEST(TifTagsReader, MissingDirectoryOrNoTiffAnswersAsAbsent) {
  // Page 3 lies past the last of two pages. The number in each pair only tells the non-TIFF case,
  // where GetImageCount gives 0, from the TIFF cases, which both hold two pages.
  const std::vector<std::pair<std::string, Integer>> cases = {
      {TwoPages(true), 3}, {TwoPages(false), 2}, {std::string("GIF89a and the rest"), 0}};
  for (const auto& c : cases) {
    TMemoryStream s;
    FillStream(s, c.first);
    // A page index past the end makes every accessor answer as if the tag were absent.
    TIETifTagsReader r(&s, 3);
    EXPECT_EQ(r.GetImageCount(), c.second == 0 ? 0 : 2);
    EXPECT_FALSE(r.TagExists(256));
    EXPECT_EQ(r.GetInteger(256), 0);
    EXPECT_EQ(r.GetString(270), "");
    EXPECT_EQ(r.GetRawData(50001), nullptr);
  }
}

}  // namespace
