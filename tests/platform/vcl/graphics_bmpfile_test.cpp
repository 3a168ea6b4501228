// BMP files: what we write is read by Pillow with the same pixels, and what Pillow
// and ImageMagick write loads with the pixels Pillow sees in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/vcl/Graphics.h"
#include "tests/platform/vcl/graphics_test_util.h"
#include "tests/support/ImageMagick.h"
#include "tests/support/Peers.h"

using namespace vcltest;

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

uint32_t U32At(const std::string& bytes, size_t offset) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[offset + i]);
  return v;
}

// Compares a loaded bitmap with the peer's view of the same picture.
void ExpectSamePixels(TBitmap& bitmap, const PeerImage& peer, TPixelFormat precision, const std::string& what) {
  ASSERT_EQ(bitmap.GetWidth(), peer.width) << what;
  ASSERT_EQ(bitmap.GetHeight(), peer.height) << what;
  int mismatches = 0;
  for (int y = 0; y < peer.height; ++y) {
    for (int x = 0; x < peer.width; ++x) {
      uint32_t ours = Quantize(PixelRgb(bitmap, x, y), precision);
      uint32_t theirs = Quantize(peer.At(x, y), precision);
      if (ours != theirs && ++mismatches <= 5)
        ADD_FAILURE() << what << " at " << x << "," << y << ": ours " << std::hex << ours << ", peer " << theirs;
    }
  }
  EXPECT_EQ(mismatches, 0) << what;
}

class BitmapFileFormat : public testing::TestWithParam<TPixelFormat> {};

TEST_P(BitmapFileFormat, PillowReadsWhatWeWrite) {
  TPixelFormat format = GetParam();
  larktest::TempDir dir;
  std::string path = dir.Path() + "ours.bmp";
  // Odd sizes, so that rows need padding and 1- and 4-bit rows end inside a byte.
  auto bitmap = PatternBitmap(format, 13, 7);
  bitmap->SaveToFile(path);
  std::string bytes = ReadFile(path);
  ASSERT_GE(bytes.size(), 54u);
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  EXPECT_EQ(U32At(bytes, 2), bytes.size());
  EXPECT_EQ(static_cast<uint8_t>(bytes[28]), BitsOf(format)) << "the file keeps the bitmap's depth";
  PeerImage peer = PeerRead(path);
  if (peer.pixels.empty()) return;
  ExpectSamePixels(*bitmap, peer, format, FormatName(format));
}

TEST_P(BitmapFileFormat, SaveAndLoadKeepFormatRowsAndColours) {
  TPixelFormat format = GetParam();
  int bits = BitsOf(format);
  auto bitmap = PatternBitmap(format, 9, 5);
  TMemoryStream stream;
  bitmap->SaveToStream(&stream);
  stream.SetPosition(0);
  TBitmap loaded;
  loaded.LoadFromStream(&stream);
  EXPECT_EQ(loaded.GetPixelFormat(), format == pfDevice ? pf32bit : format);
  EXPECT_TRUE(loaded.GetModified());
  for (int y = 0; y < 5; ++y) {
    EXPECT_EQ(std::memcmp(loaded.ScanLine(y), bitmap->ScanLine(y), static_cast<size_t>(TBitmap::RowBytesFor(9, bits))),
              0)
        << "row " << y;
    for (int x = 0; x < 9; ++x) EXPECT_EQ(PixelRgb(loaded, x, y), PixelRgb(*bitmap, x, y)) << x << "," << y;
  }
}

INSTANTIATE_TEST_SUITE_P(BitmapFile, BitmapFileFormat,
                         testing::Values(pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfDevice),
                         [](const testing::TestParamInfo<TPixelFormat>& info) { return FormatName(info.param); });

TEST(BitmapFile, LoadsWhatPillowWrites) {
  struct Case {
    const char* mode;
    TPixelFormat format;
  };
  larktest::TempDir dir;
  for (Case c : {Case{"1", pf1bit}, Case{"L", pf8bit}, Case{"P", pf8bit}, Case{"RGB", pf24bit},
                 Case{"RGBA", pf32bit}}) {
    std::string path = dir.Path() + "pillow-" + c.mode + ".bmp";
    PeerImage peer = PeerWrite(c.mode, path, 11, 6);
    if (peer.pixels.empty()) return;
    TBitmap bitmap;
    bitmap.LoadFromFile(path);
    EXPECT_EQ(bitmap.GetPixelFormat(), c.format) << c.mode;
    EXPECT_EQ(bitmap.GetHandleType(), bmDIB) << c.mode;
    ExpectSamePixels(bitmap, peer, c.format, std::string("Pillow mode ") + c.mode);
  }
}

TEST(BitmapFile, LoadsWhatImageMagickWrites) {
  struct Case {
    const char* name;
    std::vector<std::string> options;  // before the output name
    const char* output;                // with ImageMagick's format prefix
    TPixelFormat format;
    bool alphaSource = false;
  };
  const Case cases[] = {
      {"24-bit, version 3 header", {}, "BMP3:", pf24bit},
      {"24-bit, version 5 header", {}, "BMP:", pf24bit},
      {"24-bit, OS/2 core header", {}, "BMP2:", pf24bit},
      {"1-bit", {"-type", "bilevel"}, "BMP3:", pf1bit},
      {"4-bit", {"-type", "Palette", "-colors", "16"}, "BMP3:", pf4bit},
      {"4-bit, version 5 header", {"-type", "Palette", "-colors", "16"}, "BMP:", pf4bit},
      {"8-bit RLE", {"-type", "Palette", "-colors", "200", "-compress", "RLE"}, "BMP3:", pf8bit},
      {"16-bit 5-6-5 bit fields", {"-define", "bmp:subtype=RGB565"}, "BMP:", pf16bit},
      {"16-bit 5-5-5 bit fields", {"-define", "bmp:subtype=RGB555"}, "BMP:", pf15bit},
      {"32-bit with alpha bit fields", {"-define", "bmp:subtype=ARGB8888"}, "BMP:", pf32bit, true},
  };
  if (larktest::MagickConvert().empty()) return;
  larktest::TempDir dir;
  std::string rgb = dir.Path() + "source.png";
  std::string rgba = dir.Path() + "source-alpha.png";
  if (PeerWrite("RGB", rgb, 13, 9).pixels.empty()) return;
  if (PeerWrite("RGBA", rgba, 13, 9).pixels.empty()) return;
  int index = 0;
  for (const Case& c : cases) {
    std::string path = dir.Path() + "im" + std::to_string(index++) + ".bmp";
    std::vector<std::string> argv = larktest::MagickConvert({c.alphaSource ? rgba : rgb});
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back(std::string(c.output) + path);
    int exitCode = -1;
    larktest::RunCommand(argv, &exitCode);
    ASSERT_EQ(exitCode, 0) << c.name;
    PeerImage peer = PeerRead(path);
    if (peer.pixels.empty()) return;
    TBitmap bitmap;
    bitmap.LoadFromFile(path);
    EXPECT_EQ(bitmap.GetPixelFormat(), c.format) << c.name;
    ExpectSamePixels(bitmap, peer, c.format, c.name);
  }
}

// Little-endian bytes of a value.
std::string Le(uint32_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return out;
}

// A BMP file with a 40-byte header around the given table (or masks) and pixel data.
std::string BmpFile(int32_t width, int32_t height, int bits, uint32_t compression, const std::string& table,
                    const std::string& pixels) {
  std::string info = Le(40, 4) + Le(static_cast<uint32_t>(width), 4) + Le(static_cast<uint32_t>(height), 4) +
                     Le(1, 2) + Le(static_cast<uint32_t>(bits), 2) + Le(compression, 4) +
                     Le(static_cast<uint32_t>(pixels.size()), 4) + Le(0, 4) + Le(0, 4) +
                     Le(bits <= 8 ? static_cast<uint32_t>(table.size() / 4) : 0, 4) + Le(0, 4);
  uint32_t offset = static_cast<uint32_t>(14 + info.size() + table.size());
  return "BM" + Le(offset + static_cast<uint32_t>(pixels.size()), 4) + Le(0, 4) + Le(offset, 4) + info + table +
         pixels;
}

TEST(BitmapFile, ReadsTopDownRowsAndRle4AsPillowDoes) {
  larktest::TempDir dir;
  // 24 bits, 2 x 2, top row first (negative height): red green / blue white.
  std::string topDown = BmpFile(2, -2, 24, BI_RGB, "",
                                std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8) +
                                    std::string("\xFF\x00\x00\xFF\xFF\xFF\x00\x00", 8));
  // 4 bits RLE, 5 x 3 with four colours, rows from the bottom: a run, end of line,
  // a literal run, end of line, a run, end of bitmap.
  std::string table = std::string("\x00\x00\x00\x00", 4) + std::string("\x00\x00\xFF\x00", 4) +
                      std::string("\x00\xFF\x00\x00", 4) + std::string("\xFF\x00\x00\x00", 4);
  std::string rle = std::string("\x05\x12", 2)           // bottom row: 1 2 1 2 1
                    + std::string("\x00\x00", 2)         // end of line
                    + std::string("\x00\x04\x32\x13", 4)  // middle row: 3 2 1 3
                    + std::string("\x00\x00", 2)         // end of line
                    + std::string("\x05\x30", 2)         // top row: 3 0 3 0 3
                    + std::string("\x00\x01", 2);        // end of bitmap
  std::string rle4 = BmpFile(5, 3, 4, BI_RLE4, table, rle);
  struct Case {
    const char* name;
    const std::string& bytes;
    TPixelFormat format;
  };
  for (Case c : {Case{"top-down", topDown, pf24bit}, Case{"RLE4", rle4, pf4bit}}) {
    std::string path = dir.Path() + c.name + std::string(".bmp");
    WriteFile(path, c.bytes);
    TBitmap bitmap;
    bitmap.LoadFromFile(path);
    EXPECT_EQ(bitmap.GetPixelFormat(), c.format) << c.name;
    PeerImage peer = PeerRead(path);
    if (peer.pixels.empty()) return;
    ExpectSamePixels(bitmap, peer, c.format, c.name);
  }
  TBitmap bitmap;
  bitmap.LoadFromFile(dir.Path() + "top-down.bmp");
  EXPECT_EQ(PixelRgb(bitmap, 1, 0), 0x00FF00u);
  EXPECT_EQ(PixelRgb(bitmap, 0, 1), 0x0000FFu);
}

TEST(BitmapFile, ReadsRleDeltasAndOddLiteralRuns) {
  // Pillow 9.4 drops the last pixel of an odd RLE4 literal run and misreads deltas,
  // so these are checked against the format's rules directly. Rows from the bottom:
  // a run, end of line, an odd literal run (padded to 16 bits), a delta (right 1,
  // up 1), a run, end of bitmap; skipped pixels are index 0.
  std::string table(16 * 4, '\0');
  std::string rle4 = std::string("\x05\x12", 2) + std::string("\x00\x00", 2) +
                     std::string("\x00\x03\x32\x10", 4) + std::string("\x00\x02\x01\x01", 4) +
                     std::string("\x01\x30", 2) + std::string("\x00\x01", 2);
  std::string rle8 = std::string("\x03\x07", 2) + std::string("\x00\x00", 2) +
                     std::string("\x00\x03\x05\x06\x08\x00", 6) + std::string("\x00\x02\x01\x01", 4) +
                     std::string("\x01\x09", 2) + std::string("\x00\x01", 2);
  TBitmap bitmap;
  TStringStream stream4(BmpFile(5, 3, 4, BI_RLE4, table, rle4));
  bitmap.LoadFromStream(&stream4);
  const uint32_t expected4[3][5] = {{0, 0, 0, 0, 3}, {3, 2, 1, 0, 0}, {1, 2, 1, 2, 1}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(RawPixel(bitmap, x, y, 4), expected4[y][x]) << x << "," << y;

  TStringStream stream8(BmpFile(5, 3, 8, BI_RLE8, std::string(256 * 4, '\0'), rle8));
  bitmap.LoadFromStream(&stream8);
  const uint32_t expected8[3][5] = {{0, 0, 0, 0, 9}, {5, 6, 8, 0, 0}, {7, 7, 7, 0, 0}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(RawPixel(bitmap, x, y, 8), expected8[y][x]) << x << "," << y;
}

TEST(BitmapFile, ReadsUnusualBitFieldsIntoThirtyTwoBits) {
  // Red in bits 8-15, green in 16-23: 0x00123456 is red 0x34, green 0x12, blue 0x56.
  std::string swapped = BmpFile(1, 1, 32, BI_BITFIELDS, Le(0xFF00, 4) + Le(0xFF0000, 4) + Le(0xFF, 4),
                                Le(0x00123456, 4));
  // 4 bits a channel widen by repeating themselves: 0xA -> 0xAA.
  std::string narrow = BmpFile(2, 1, 16, BI_BITFIELDS, Le(0xF00, 4) + Le(0xF0, 4) + Le(0xF, 4),
                               Le(0x0ABC, 2) + Le(0x0F00, 2));
  TBitmap bitmap;
  TStringStream first(swapped);
  bitmap.LoadFromStream(&first);
  EXPECT_EQ(bitmap.GetPixelFormat(), pf32bit);
  EXPECT_EQ(PixelRgb(bitmap, 0, 0), 0x341256u);
  TStringStream second(narrow);
  bitmap.LoadFromStream(&second);
  EXPECT_EQ(bitmap.GetPixelFormat(), pf32bit);
  EXPECT_EQ(PixelRgb(bitmap, 0, 0), 0xAABBCCu);
  EXPECT_EQ(PixelRgb(bitmap, 1, 0), 0xFF0000u);
}

TEST(BitmapFile, BadFilesRaiseAndKeepTheOldPicture) {
  std::string good = BmpFile(2, 2, 24, BI_RGB, "", std::string(16, '\x40'));
  std::string huge = BmpFile(100000, 100000, 24, BI_RGB, "", "");
  std::string wrongDepth = BmpFile(2, 2, 7, BI_RGB, "", std::string(16, '\0'));
  std::string zeroWidth = BmpFile(0, 2, 24, BI_RGB, "", std::string(16, '\0'));
  std::string rleDepth = BmpFile(2, 2, 24, BI_RLE8, "", std::string(16, '\0'));
  std::string unknownCompression = BmpFile(2, 2, 24, 9, "", std::string(16, '\0'));
  std::string headerSize = good;
  headerSize[14] = 20;
  // A few bytes of run-length data declaring 1 x 184,549,376 pixels: an end-of-bitmap
  // code would make it valid, so its size alone must refuse it.
  std::string tallRle = BmpFile(1, 0x0B000000, 4, BI_RLE4, "", std::string("\0\1", 2));
  const std::pair<const char*, std::string> cases[] = {
      {"not a bitmap", "XX" + good.substr(2)},
      {"short file header", good.substr(0, 10)},
      {"short info header", good.substr(0, 30)},
      {"short pixels", good.substr(0, good.size() - 1)},
      {"pixels beyond the end", good.substr(0, 54)},
      {"depth 7", wrongDepth},
      {"width 0", zeroWidth},
      {"RLE8 at 24 bits", rleDepth},
      {"unknown compression", unknownCompression},
      {"header of 20 bytes", headerSize},
      {"10^10 pixels", huge},
      {"RLE4 of 1 x 184,549,376", tallRle},
  };
  auto bitmap = SolidBitmap(pf8bit, 3, 1, clRed);
  bitmap->SetModified(false);
  for (const auto& [name, bytes] : cases) {
    TStringStream stream(bytes);
    EXPECT_THROW(bitmap->LoadFromStream(&stream), EInvalidGraphic) << name;
    EXPECT_EQ(bitmap->GetWidth(), 3) << name;
    EXPECT_EQ(bitmap->GetPixelFormat(), pf8bit) << name;
    EXPECT_EQ(PixelRgb(*bitmap, 2, 0), 0xFF0000u) << name;
    EXPECT_FALSE(bitmap->GetModified()) << name;
  }
}

// Loads bytes; answers false when the load raised anything but EInvalidGraphic.
bool LoadsOrRaisesInvalidGraphic(TGraphic& graphic, const std::string& bytes, std::string* error) {
  TStringStream stream(bytes);
  try {
    graphic.LoadFromStream(&stream);
  } catch (const EInvalidGraphic&) {
  } catch (const Exception& e) {
    *error = std::string(e.ClassName()) + ": " + e.Message();
    return false;
  }
  return true;
}

TEST(BitmapFile, MutatedFilesLoadOrRaiseInvalidGraphic) {
  // Seeds in every layout the reader knows; each is damaged in a few random bytes or
  // cut short, many times over. Nothing may crash (the sanitizers watch) and the
  // only failure allowed is EInvalidGraphic.
  std::vector<std::string> seeds;
  for (TPixelFormat format : {pf1bit, pf4bit, pf8bit, pf16bit, pf24bit, pf32bit}) {
    TMemoryStream stream;
    PatternBitmap(format, 5, 3)->SaveToStream(&stream);
    seeds.emplace_back(static_cast<const char*>(stream.Memory()), static_cast<size_t>(stream.GetSize()));
  }
  seeds.push_back(BmpFile(5, 3, 8, BI_RLE8, std::string(16, '\x11'),
                          std::string("\x03\x01\x00\x00\x00\x03\x01\x02\x03\x00\x00\x02\x01\x01\x00\x01", 16)));
  seeds.push_back(BmpFile(5, 3, 4, BI_RLE4, std::string(16, '\x22'),
                          std::string("\x05\x12\x00\x00\x00\x03\x12\x30\x00\x01", 10)));
  // Bit fields in an order of our own (green, red, blue), top-down.
  seeds.push_back(BmpFile(3, -2, 32, BI_BITFIELDS, Le(0xFF00, 4) + Le(0xFF0000, 4) + Le(0xFF, 4),
                          std::string(24, '\x55')));
  std::mt19937 random(20240611);
  TBitmap bitmap;
  int failures = 0;
  for (const std::string& seed : seeds) {
    for (int round = 0; round < 400; ++round) {
      std::string bytes = seed;
      if (round % 10 == 9) {
        bytes.resize(random() % bytes.size());
      } else {
        int changes = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < changes; ++i) {
          // Mostly in the headers, where the numbers that size things live.
          size_t limit = std::min<size_t>(bytes.size(), random() % 3 ? 70 : bytes.size());
          bytes[random() % limit] = static_cast<char>(random());
        }
      }
      std::string error;
      if (!LoadsOrRaisesInvalidGraphic(bitmap, bytes, &error) && ++failures <= 5)
        ADD_FAILURE() << "round " << round << ": " << error;
    }
  }
  EXPECT_EQ(failures, 0);
}

TEST(BitmapFile, EmptyStreamsAndEmptyBitmaps) {
  auto bitmap = SolidBitmap(pf24bit, 2, 2, clRed);
  TMemoryStream empty;
  bitmap->LoadFromStream(&empty);
  EXPECT_TRUE(bitmap->GetEmpty());
  TMemoryStream written;
  bitmap->SaveToStream(&written);
  EXPECT_EQ(written.GetSize(), 0);
}

TEST(BitmapFile, StreamIsLeftAfterTheFile) {
  auto first = SolidBitmap(pf24bit, 2, 1, clRed);
  auto second = SolidBitmap(pf8bit, 1, 3, clBlue);
  TMemoryStream stream;
  first->SaveToStream(&stream);
  second->SaveToStream(&stream);
  stream.SetPosition(0);
  TBitmap a, b;
  a.LoadFromStream(&stream);
  b.LoadFromStream(&stream);
  EXPECT_EQ(stream.GetPosition(), stream.GetSize());
  EXPECT_EQ(a.GetWidth(), 2);
  EXPECT_EQ(PixelRgb(a, 1, 0), 0xFF0000u);
  EXPECT_EQ(b.GetHeight(), 3);
  EXPECT_EQ(PixelRgb(b, 0, 2), 0x0000FFu);
}

}  // namespace
