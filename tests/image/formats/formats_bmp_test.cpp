// The BMP codec: files of Pillow and ImageMagick read pixel for pixel, our files read
// by Pillow, hand-built run-length data, and hostile files that must fail cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "image/formats/bmpfilt.h"
#include "image/model/iebitmap.h"
#include "platform/rtl/Streams.h"
#include "tests/image/bitmap_test_util.h"
#include "tests/image/codec_test_util.h"
#include "tests/image/proc_test_util.h"
#include "tests/support/ImageMagick.h"
#include "tests/support/Peers.h"

namespace {

using codec_test::Bytes;
using codec_test::kPython;
using codec_test::Rgb;
using file_test::SaveFile;
using proctest::kBlack;
using proctest::kBlue;
using proctest::kGreen;
using proctest::kRed;
using proctest::kWhite;

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector, since the
// stream iterator is at its end at once.
Bytes LoadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The outcome of one read: the flag that the reader's progress record points at, the parameters it
// filled and the bitmap it wrote into. Decode builds it on the heap, so the flag's address stays
// put while the reader runs.
struct Decoded {
  bool aborted = false;
  std::unique_ptr<TIOParamsVals> params = std::make_unique<TIOParamsVals>(nullptr);
  TIEBitmap bitmap;
};

// Copies the bytes into a memory stream rewound to 0 and runs the BMP reader with
// progress.Aborting aimed at d->aborted, so a failed read shows only as that flag. Preview asks
// for the header alone (see the preview test, where the bitmap stays 0 wide).
std::unique_ptr<Decoded> Decode(const Bytes& file, bool preview = false) {
  auto d = std::make_unique<Decoded>();
  TMemoryStream s;
  // An empty input skips Write and leaves the stream empty; the truncation test reads the 0-byte
  // prefix this way.
  if (!file.empty()) s.Write(file.data(), static_cast<Integer>(file.size()));
  s.SetPosition(0);
  TProgressRec progress;
  progress.Aborting = &d->aborted;
  BMPReadStream(&s, &d->bitmap, 0, *d->params, progress, preview);
  return d;
}

using bitmap_test::ToRgb;

// Stores x little-endian in v[at] to v[at+3], which must already exist; byte i takes bits 8i to
// 8i+7, so 0x7C00 becomes 00 7C 00 00.
void PutLe32(Bytes& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<Byte>(x >> (8 * i));
}

// A BMP with a 40-byte header: palette (B,G,R,0 each), then data at the offset.
Bytes MakeBmp(int32_t width, int32_t height, uint16_t bits, uint32_t compression,
              const std::vector<TRGB>& palette, const Bytes& data) {
  // A 14-byte file header and a 40-byte info header, all zero; only the fields set below change,
  // so every other header field stays 0.
  Bytes f(54, 0);
  f[0] = 'B';
  f[1] = 'M';
  PutLe32(f, 14, 40);
  PutLe32(f, 18, static_cast<uint32_t>(width));
  PutLe32(f, 22, static_cast<uint32_t>(height));
  // Planes at offset 26 is 1.
  f[26] = 1;
  // Only the low byte of the bit count is written; the depths used here all fit in it.
  f[28] = static_cast<Byte>(bits);
  PutLe32(f, 30, compression);
  // The image-size field is the data length, whatever the data holds.
  PutLe32(f, 34, static_cast<uint32_t>(data.size()));
  // Colours used equals the palette entries given, 0 for an empty palette; the hostile test
  // overwrites it with 256.
  PutLe32(f, 46, static_cast<uint32_t>(palette.size()));
  for (const TRGB& c : palette) f.insert(f.end(), {c.b, c.g, c.r, 0});
  // The data offset is known only once the palette is in: 54 + 4 × entries, e.g. 62 for two
  // colours.
  PutLe32(f, 10, static_cast<uint32_t>(f.size()));
  f.insert(f.end(), data.begin(), data.end());
  // The file size goes in last, after the data; a 3x2 24-bit file with 24 data bytes totals 78.
  PutLe32(f, 2, static_cast<uint32_t>(f.size()));
  return f;
}

// Pixels of row y (top = 0) as colours.
std::vector<TRGB> Row(TIEBitmap& b, Integer y) {
  // y counts from the top, so row 0 is the last row stored in a bottom-up file.
  std::vector<TRGB> r;
  for (Integer x = 0; x < b.GetWidth(); ++x) r.push_back(b.GetPixels_ie24RGB(x, y));
  return r;
}

// ---------------------------------------------------------------------------
// Files of independent writers

TEST(BmpCodec, ReadsPillowAndImageMagickFilesPixelForPixel) {
  // An empty command means ImageMagick is not there; the test then returns having checked nothing.
  const std::vector<std::string> convert = larktest::MagickConvert();
  if (convert.empty()) return;
  larktest::TempDir dir;
  int rc = 0;
  // The script runs ImageMagick's convert as the words after the folder.
  std::vector<std::string> argv = {kPython, std::string(LARK_TEST_DATA) + "/bmp/make_fixtures.py", dir.Path()};
  argv.insert(argv.end(), convert.begin(), convert.end());
  // The script's output is what is read below: manifest.txt, and for each case a .bmp and a .rgb
  // file.
  larktest::RunCommand(argv, &rc);
  ASSERT_EQ(rc, 0);
  const Bytes list = LoadFile(dir.Path() + "manifest.txt");
  std::istringstream manifest(std::string(list.begin(), list.end()));
  std::string name;
  int width = 0, height = 0, bits = 0, compression = 0, headerSize = 0, cases = 0;
  // Each manifest line gives name, width, height, bit depth, compression code and header size;
  // reading stops at the first line that does not parse.
  while (manifest >> name >> width >> height >> bits >> compression >> headerSize) {
    SCOPED_TRACE(name);
    ++cases;
    auto d = Decode(LoadFile(dir.Path() + name + ".bmp"));
    ASSERT_FALSE(d->aborted);
    EXPECT_EQ(d->params->Width, width);
    EXPECT_EQ(d->params->Height, height);
    // The expected BitsPerSample for each depth: 16 gives 5, depths above 8 give 8, palette depths
    // give themselves; e.g. 32 -> 8, 4 -> 4.
    const int expectBits = bits == 16 ? 5 : (bits > 8 ? 8 : bits);
    EXPECT_EQ(d->params->BitsPerSample, expectBits);
    EXPECT_EQ(d->params->SamplesPerPixel, bits > 8 ? 3 : 1);
    // Codes 1 and 2 (RLE8 and RLE4 in the BMP format) map to ioBMP_RLE; every other code is
    // expected to read as uncompressed.
    EXPECT_EQ(d->params->BMP_Compression, compression == 1 || compression == 2 ? ioBMP_RLE : ioBMP_UNCOMPRESSED);
    // A 12-byte header is the OS/2 version 1 layout, which has no resolution fields; the reader
    // then reports 96 dpi.
    if (headerSize == 12) {
      EXPECT_EQ(d->params->BMP_Version, ioBMP_BMOS2V1);
      EXPECT_EQ(d->params->DpiX, 96);
    }
    if (bits <= 8) { EXPECT_EQ(d->params->ColorMapCount > 0, true); }
    // The .rgb file holds the expected R,G,B bytes top row first, the layout ToRgb produces.
    EXPECT_EQ(ToRgb(d->bitmap), LoadFile(dir.Path() + name + ".rgb"));
  }
  // A manifest that listed fewer cases would otherwise pass unnoticed.
  EXPECT_EQ(cases, 16);
}

// ---------------------------------------------------------------------------
// Our files read by Pillow

struct WriteCase {
  const char* name;
  Integer bits;       // BitsPerSample asked for
  Integer samples;    // SamplesPerPixel asked for
  TIOBMPVersion version;
  TIOBMPCompression compression;
  Integer fileBits;   // depth in the file
  Integer ncolours;   // distinct colours in the picture
};

TEST(BmpCodec, WrittenFilesReadByPillowWithTheSamePixels) {
  // ncolours 0 selects a gradient that needs 24 bits; otherwise the picture uses at most that many
  // colours, so the file's palette depth can hold them.
  const WriteCase cases[] = {
      {"24 bit", 8, 3, ioBMP_BM3, ioBMP_UNCOMPRESSED, 24, 0},
      {"24 bit os2", 8, 3, ioBMP_BMOS2V1, ioBMP_UNCOMPRESSED, 24, 0},
      {"24 bit 64-byte header", 8, 3, ioBMP_BMOS2V2, ioBMP_UNCOMPRESSED, 24, 0},
      {"8 bit", 8, 1, ioBMP_BM3, ioBMP_UNCOMPRESSED, 8, 40},
      {"8 bit rle", 8, 1, ioBMP_BM3, ioBMP_RLE, 8, 40},
      {"8 bit os2", 8, 1, ioBMP_BMOS2V1, ioBMP_UNCOMPRESSED, 8, 40},
      {"4 bit", 4, 1, ioBMP_BM3, ioBMP_UNCOMPRESSED, 4, 12},
      {"4 bit rle", 4, 1, ioBMP_BM3, ioBMP_RLE, 4, 12},
      {"1 bit two colours", 1, 1, ioBMP_BM3, ioBMP_UNCOMPRESSED, 1, 2},
  };
  larktest::TempDir dir;
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Integer w = 300, h = 9;  // rows long enough for runs over 255
    TIEBitmap src;
    src.Allocate(w, h, ie24RGB);
    const TRGB two[2] = {kRed, kBlue};
    for (Integer y = 0; y < h; ++y)
      for (Integer x = 0; x < w; ++x) {
        TRGB col;
        // Gradient: red from x, green from y, blue from x*y, each wrapped at 256.
        if (c.ncolours == 0) col = Rgb(x % 256, (y * 29) % 256, (x * y) % 256);
        else if (c.ncolours == 2) col = two[(x / 3 + y) % 2];
        else {
          // long runs, short stretches and single pixels
          const Integer k = x < 270 ? (x < 20 ? x : 5) : (x + y) % c.ncolours;
          // k is x below 20, 5 from 20 to 269 and varies from 270 on; shifted by y and wrapped,
          // e.g. 40 colours, y 3, x 100 gives index 8.
          const Integer i = (k + y) % c.ncolours;
          col = Rgb(i * 6, 255 - i * 5, (i * 40) % 256);
        }
        src.SetPixels_ie24RGB(x, y, col);
      }
    TIOParamsVals params(nullptr);
    params.BitsPerSample = c.bits;
    params.SamplesPerPixel = c.samples;
    params.BMP_Version = c.version;
    params.BMP_Compression = c.compression;
    // 150 dpi is checked after the round trip, except for OS/2 v1, whose header has no resolution
    // fields.
    params.DpiX = params.DpiY = 150;
    TMemoryStream s;
    bool aborted = false;
    TProgressRec progress;
    progress.Aborting = &aborted;
    BMPWriteStream(&s, &src, params, progress);
    ASSERT_FALSE(aborted);
    Bytes file(static_cast<const Byte*>(s.Memory()), static_cast<const Byte*>(s.Memory()) + s.GetSize());
    const std::string path = dir.Path() + "out.bmp";
    SaveFile(path, file);
    int rc = 0;
    // Pillow prints width, height and its compression info, then writes the image converted to RGB
    // as raw bytes into out.rgb.
    const std::string info = larktest::RunCommand(
        {kPython, "-c",
         "import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
         "sys.stdout.write('%d %d %s\\n' % (im.size[0], im.size[1], im.info.get('compression', 0))); "
         "open(sys.argv[2], 'wb').write(im.convert('RGB').tobytes())",
         path, dir.Path() + "out.rgb"},
        &rc);
    ASSERT_EQ(rc, 0) << info;
    // Only the size is compared; the compression word Pillow prints is not checked.
    EXPECT_EQ(info.substr(0, 6), "300 9 ");
    // Offset 28 holds the bit count only in the 40-byte and longer headers; the OS/2 v1 header
    // keeps it elsewhere.
    if (c.version != ioBMP_BMOS2V1) { EXPECT_EQ(file[28], c.fileBits); }
    EXPECT_EQ(LoadFile(dir.Path() + "out.rgb"), ToRgb(src));
    // The writer reports a full table of 2^depth entries in params, e.g. 16 for 4 bits although
    // only 12 colours are used.
    if (c.fileBits <= 8) { EXPECT_EQ(params.ColorMapCount, 1 << c.fileBits); }
    // And back through our reader.
    auto d = Decode(file);
    ASSERT_FALSE(d->aborted);
    EXPECT_EQ(ToRgb(d->bitmap), ToRgb(src));
    // The reader finds the header version the writer was asked for.
    EXPECT_EQ(d->params->BMP_Version, c.version);
    if (c.version != ioBMP_BMOS2V1) { EXPECT_EQ(d->params->DpiX, 150); }
  }
}

TEST(BmpCodec, Default24BitHeaderHasTheClassicLayout) {
  TIEBitmap src;
  src.Allocate(3, 2, ie24RGB);
  src.SetPixels_ie24RGB(2, 1, kGreen);
  TIOParamsVals params(nullptr);
  TMemoryStream s;
  TProgressRec progress;
  BMPWriteStream(&s, &src, params, progress);
  const Byte* f = static_cast<const Byte*>(s.Memory());
  // 3 pixels of 3 bytes are 9 bytes, padded to 12 per row; two rows after the 54-byte headers make
  // 78 bytes, with no palette.
  ASSERT_EQ(s.GetSize(), 54 + 2 * 12);
  // Pixel data starts right after the two headers.
  EXPECT_EQ(f[10], 54);
  EXPECT_EQ(f[14], 40);
  EXPECT_EQ(f[46] | f[47] | f[48] | f[49], 0);  // colours used
  uint32_t important = 0;
  std::memcpy(&important, f + 50, 4);
  // The writer fills the field at offset 50 with this fixed value.
  EXPECT_EQ(important, 16777216u);
  auto d = Decode(Bytes(f, f + s.GetSize()));
  ASSERT_FALSE(d->aborted);
  // A 24-bit file reads back as three 8-bit samples.
  EXPECT_EQ(d->params->BitsPerSample, 8);
  EXPECT_EQ(d->params->SamplesPerPixel, 3);
  EXPECT_EQ(ToRgb(d->bitmap), ToRgb(src));
}

// Three nibbles fill two bytes: the run stays word-aligned without a pad byte.
TEST(BmpCodec, RleEncoderWritesRunsLiteralsAndAlignedAbsoluteRuns) {
  const Byte row[] = {1, 2, 3};
  Byte out[40];
  // 0,3 announces an absolute run of three, 0x12 0x30 packs 1 2 3 with a zero last nibble, and 0,0
  // ends the line.
  const Integer n = BMPEncodeRLERow(row, 3, 4, out);
  EXPECT_EQ(Bytes(out, out + n), (Bytes{0, 3, 0x12, 0x30, 0, 0}));
  const Byte five[] = {1, 2, 3, 4, 5};
  const Integer k = BMPEncodeRLERow(five, 5, 4, out);
  EXPECT_EQ(Bytes(out, out + k), (Bytes{0, 5, 0x12, 0x34, 0x50, 0, 0, 0}));
  const Byte runs[] = {7, 7, 7, 9, 4};
  const Integer m = BMPEncodeRLERow(runs, 5, 8, out);
  // In 8 bits the three 7s become the encoded run 3,7, and the lone 9 and 4 become runs of one
  // rather than an absolute run.
  EXPECT_EQ(Bytes(out, out + m), (Bytes{3, 7, 1, 9, 1, 4, 0, 0}));
}

// ---------------------------------------------------------------------------
// Hand-built files

TEST(BmpCodec, OneBitFilesHonourTheirPalette) {
  // One row 10110000: black/white stays as stored, white/black is inverted, any
  // other pair is expanded to colour.
  const Bytes data{0xB0, 0, 0, 0};
  // A black-then-white palette keeps the store 1-bit with the bits unchanged; only the top four
  // bits are the four pixels.
  auto plain = Decode(MakeBmp(4, 1, 1, 0, {kBlack, kWhite}, data));
  ASSERT_FALSE(plain->aborted);
  EXPECT_EQ(plain->bitmap.GetPixelFormat(), ie1g);
  EXPECT_EQ(static_cast<const Byte*>(plain->bitmap.GetScanLine(0))[0] & 0xF0, 0xB0);
  // With the palette reversed, 1011 becomes 0100, so a set bit still means white.
  auto inverted = Decode(MakeBmp(4, 1, 1, 0, {kWhite, kBlack}, data));
  ASSERT_FALSE(inverted->aborted);
  EXPECT_EQ(inverted->bitmap.GetPixelFormat(), ie1g);
  EXPECT_EQ(static_cast<const Byte*>(inverted->bitmap.GetScanLine(0))[0] & 0xF0, 0x40);
  // Index 1 is blue and index 0 red: 1,0,1,1 gives blue, red, blue, blue in a 24-bit store, while
  // params still report the file's 1 bit.
  auto coloured = Decode(MakeBmp(4, 1, 1, 0, {kRed, kBlue}, data));
  ASSERT_FALSE(coloured->aborted);
  EXPECT_EQ(coloured->bitmap.GetPixelFormat(), ie24RGB);
  EXPECT_EQ(Row(coloured->bitmap, 0), (std::vector<TRGB>{kBlue, kRed, kBlue, kBlue}));
  EXPECT_EQ(coloured->params->BitsPerSample, 1);
}

TEST(BmpCodec, Rle4DecodesRunsAbsoluteRunsAndDelta) {
  // 6 x 2, bottom row first. Worked by hand:
  //   bottom: run (5, 0x12) -> 1 2 1 2 1, then one pixel left unwritten (index 0)
  //   delta (0, 1) stays in column 5 of the row above? no: end of line first.
  //   top: absolute 3 nibbles 3 4 5 (+pad), delta dx 2 -> column 5, run (1, 0x60) -> 6
  const Bytes data{5, 0x12, 0, 0, 0, 3, 0x34, 0x50, 0, 2, 2, 0, 1, 0x60, 0, 1};
  // Indices 5 and 6 get colours unlike black, so their pixels can be told apart from unwritten
  // ones.
  const std::vector<TRGB> pal{kBlack, kRed, kGreen, kBlue, kWhite, Rgb(1, 2, 3), Rgb(9, 9, 9)};
  auto d = Decode(MakeBmp(6, 2, 4, 2, pal, data));
  ASSERT_FALSE(d->aborted);
  EXPECT_EQ(d->params->BMP_Compression, ioBMP_RLE);
  // The bottom row is row 1 from the top: the run alternates indices 1 and 2 for five pixels, and
  // the sixth stays index 0.
  EXPECT_EQ(Row(d->bitmap, 1), (std::vector<TRGB>{kRed, kGreen, kRed, kGreen, kRed, kBlack}));
  // Top row: 3 4 5 from the absolute run, columns 3 and 4 skipped by the delta read as index 0,
  // and column 5 is index 6.
  EXPECT_EQ(Row(d->bitmap, 0), (std::vector<TRGB>{kBlue, kWhite, pal[5], kBlack, kBlack, pal[6]}));
}

TEST(BmpCodec, Rle8DeltaContinuesToTheRightOfWhereItWasMet) {
  // 5 x 3: run of 2 x index 1, delta (1 right, 1 up), run of 1 x index 2, end.
  const Bytes data{2, 1, 0, 2, 1, 1, 1, 2, 0, 1};
  auto d = Decode(MakeBmp(5, 3, 8, 1, {kBlack, kRed, kGreen}, data));
  ASSERT_FALSE(d->aborted);
  // The run fills columns 0 and 1 of the bottom row, leaving the cursor at column 2.
  EXPECT_EQ(Row(d->bitmap, 2), (std::vector<TRGB>{kRed, kRed, kBlack, kBlack, kBlack}));
  // The delta moves the cursor one right and one up, so the green pixel lands at column 3 of the
  // middle row.
  EXPECT_EQ(Row(d->bitmap, 1), (std::vector<TRGB>{kBlack, kBlack, kBlack, kGreen, kBlack}));
}

TEST(BmpCodec, BitFields565GiveFullEightBitRanges) {
  // The red, green and blue masks that compression 3 (bitfields) reads after the 40-byte header.
  Bytes header(12, 0);
  PutLe32(header, 0, 0xF800);
  PutLe32(header, 4, 0x07E0);
  PutLe32(header, 8, 0x001F);
  const Bytes pixels{0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0, 0};  // red, green, blue
  Bytes f = MakeBmp(3, 1, 16, 3, {}, pixels);
  // The masks go between the info header and the pixels, so the data offset moves on by 12.
  f.insert(f.begin() + 54, header.begin(), header.end());
  PutLe32(f, 10, 54 + 12);
  auto d = Decode(f);
  ASSERT_FALSE(d->aborted);
  // A 16-bit file reports 5 bits per sample even with a 6-bit green mask.
  EXPECT_EQ(d->params->BitsPerSample, 5);
  // Values are shifted up, not scaled: the 5-bit 31 reads 248 and the 6-bit 63 reads 252.
  EXPECT_EQ(Row(d->bitmap, 0), (std::vector<TRGB>{Rgb(248, 0, 0), Rgb(0, 252, 0), Rgb(0, 0, 248)}));
}

// Behind a 40-byte header the masks come right after it, before a colour table that a
// 16- or 32-bit file may carry (colours used 256 here) as a hint for 8-bit displays.
// Read from the table's place instead, the masks are table entries and every colour
// comes out wrong.
TEST(BmpCodec, BitFieldsPrecedeTheColourTableOfA16Or32BitFile) {
  // Every table entry differs, so masks taken from the table's place would give colours unlike the
  // expected ones.
  std::vector<TRGB> table;
  for (int i = 0; i < 256; ++i) table.push_back(Rgb(i, 255 - i, i / 2));
  const struct Case {
    const char* name;
    uint16_t bits;
    uint32_t masks[3];
    Bytes pixels;  // one row: red, green, blue, white, black
    std::vector<TRGB> expected;
  } cases[] = {
      {"16 bits, 5-6-5",
       16,
       {0xF800, 0x07E0, 0x001F},
       {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0, 0},
       {Rgb(248, 0, 0), Rgb(0, 252, 0), Rgb(0, 0, 248), Rgb(248, 252, 248), kBlack}},
      {"16 bits, 5-5-5",
       16,
       {0x7C00, 0x03E0, 0x001F},
       {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xFF, 0x7F, 0x00, 0x00, 0, 0},
       {Rgb(248, 0, 0), Rgb(0, 248, 0), Rgb(0, 0, 248), Rgb(248, 248, 248), kBlack}},
      {"32 bits, blue-green-red-x",
       32,
       {0x00FF0000, 0x0000FF00, 0x000000FF},
       {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 0, 0},
       {kRed, kGreen, kBlue, kWhite, kBlack}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // MakeBmp puts the 256 entries straight after the header, and the masks are inserted ahead of
    // them.
    Bytes f = MakeBmp(5, 1, c.bits, 3, table, c.pixels);
    Bytes masks(12, 0);
    for (int i = 0; i < 3; ++i) PutLe32(masks, 4 * i, c.masks[i]);
    f.insert(f.begin() + 54, masks.begin(), masks.end());
    // Data offset = 54 + 12 mask bytes + 1024 table bytes = 1090.
    PutLe32(f, 10, static_cast<uint32_t>(54 + 12 + 4 * table.size()));
    // The file size is written again, since 12 bytes went in.
    PutLe32(f, 2, static_cast<uint32_t>(f.size()));
    auto d = Decode(f);
    ASSERT_FALSE(d->aborted);
    EXPECT_EQ(Row(d->bitmap, 0), c.expected);
    // The table still reaches params as the colour map, with all 256 entries.
    EXPECT_EQ(d->params->ColorMapCount, 256);
    ASSERT_NE(d->params->ColorMap, nullptr);
    EXPECT_EQ(d->params->ColorMap[255], table[255]);
    // The file laid out without a data offset reads the same: the pixels follow the table.
    PutLe32(f, 10, 0);
    auto n = Decode(f);
    ASSERT_FALSE(n->aborted);
    EXPECT_EQ(Row(n->bitmap, 0), c.expected);
  }
}

TEST(BmpCodec, PaletteIndexesPastTheColourTableReadAsBlack) {
  // Colours used 2, pixel indexes 1 and 200 (uncompressed) and 250 (RLE8).
  auto d = Decode(MakeBmp(2, 1, 8, 0, {kRed, kGreen}, {1, 200, 0, 0}));
  ASSERT_FALSE(d->aborted);
  // ColorMapCount follows the colours-used field, 2, not the 256 that 8 bits allow.
  EXPECT_EQ(d->params->ColorMapCount, 2);
  // Index 1 is green; 200 lies past the table and reads black.
  EXPECT_EQ(Row(d->bitmap, 0), (std::vector<TRGB>{kGreen, kBlack}));
  // RLE8: a run of two pixels of index 250, then the end-of-bitmap marker; both pixels read black.
  auto r = Decode(MakeBmp(2, 1, 8, 1, {kRed, kGreen}, {2, 250, 0, 1}));
  ASSERT_FALSE(r->aborted);
  EXPECT_EQ(Row(r->bitmap, 0), (std::vector<TRGB>{kBlack, kBlack}));
}

TEST(BmpCodec, RleRunsPastTheRowOrImageAreClipped) {
  // Run of 255 in a 4-pixel row, absolute run of 6 past the row end, delta far above.
  const Bytes data{255, 1, 0, 0, 0, 6, 2, 2, 2, 2, 2, 2, 0, 2, 200, 200, 9, 1, 0, 1};
  auto d = Decode(MakeBmp(4, 2, 8, 1, {kBlack, kRed, kGreen}, data));
  ASSERT_FALSE(d->aborted);
  // The 255-pixel run fills the bottom row and stops at its end.
  EXPECT_EQ(Row(d->bitmap, 1), (std::vector<TRGB>(4, kRed)));
  // Only four of the six absolute pixels land in the top row, and the run of 9 after the delta
  // lies outside the image and changes nothing.
  EXPECT_EQ(Row(d->bitmap, 0), (std::vector<TRGB>(4, kGreen)));
}

TEST(BmpCodec, NegativeHeightReadsTopDown) {
  // 1 x 2, 24 bits, rows stored top first.
  auto d = Decode(MakeBmp(1, -2, 24, 0, {}, {0, 0, 255, 0, 0, 255, 0, 0}));
  ASSERT_FALSE(d->aborted);
  // Height is reported as positive.
  EXPECT_EQ(d->params->Height, 2);
  // The first stored row (bytes 0,0,255 are B,G,R, so red) becomes the top row.
  EXPECT_EQ(Row(d->bitmap, 0), (std::vector<TRGB>{kRed}));
  EXPECT_EQ(Row(d->bitmap, 1), (std::vector<TRGB>{kGreen}));
}

// A stream that takes only the first limit bytes written to it.
class ShortStream : public TMemoryStream {
 public:
  explicit ShortStream(Int64 limit) : limit_(limit) {}
  Integer Write(const void* buffer, Integer count) override {
    // Room left before the limit, never negative; e.g. limit 10, position 8 and count 5 store 2
    // bytes.
    const Int64 room = std::max<Int64>(0, limit_ - GetPosition());
    // Returns the count actually stored, so the writer sees the shortfall.
    return TMemoryStream::Write(buffer, static_cast<Integer>(std::min<Int64>(count, room)));
  }

 private:
  Int64 limit_;
};

TEST(BmpCodec, ShortWritesSetTheAbortFlag) {
  TIEBitmap src;
  src.Allocate(20, 10, ie24RGB);
  // The whole file is 54 + 10 × 60 = 654 bytes: limit 0 takes nothing, 10 stops inside the file
  // header, and 60 and 300 stop in the pixel rows.
  for (const Int64 limit : {Int64{0}, Int64{10}, Int64{60}, Int64{300}}) {
    SCOPED_TRACE(limit);
    ShortStream s(limit);
    TIOParamsVals params(nullptr);
    bool aborted = false;
    TProgressRec progress;
    progress.Aborting = &aborted;
    BMPWriteStream(&s, &src, params, progress);
    EXPECT_TRUE(aborted);
  }
}

TEST(BmpCodec, PreviewFillsParamsAndLeavesTheBitmap) {
  // Bytes(12, 1) is three rows of two index-1 pixels, each row padded to four bytes.
  auto d = Decode(MakeBmp(2, 3, 8, 0, {kRed, kGreen}, Bytes(12, 1)), true);
  ASSERT_FALSE(d->aborted);
  EXPECT_EQ(d->params->Width, 2);
  EXPECT_EQ(d->params->Height, 3);
  EXPECT_EQ(d->params->ColorMapCount, 2);
  // Preview leaves the bitmap unallocated, 0 wide.
  EXPECT_EQ(d->bitmap.GetWidth(), 0);
}

// ---------------------------------------------------------------------------
// Hostile files

TEST(BmpCodec, TruncatedFilesEndInTheAbortFlag) {
  // 24 bytes are two rows of three pixels padded to 12.
  const Bytes rgb = MakeBmp(3, 2, 24, 0, {}, Bytes(24, 7));
  // RLE8: run of 4 of index 0, end of line, run of 4, end of bitmap.
  const Bytes rle = MakeBmp(4, 2, 8, 1, {kRed}, {4, 0, 0, 0, 4, 0, 0, 1});
  for (const Bytes* full : {&rgb, &rle}) {
    // The uncut file reads without an abort, so any abort below comes from the cut.
    ASSERT_FALSE(Decode(*full)->aborted);
    // Every prefix, from empty to one byte short, must abort, including the cut that only splits
    // the end-of-bitmap marker.
    for (size_t len = 0; len < full->size(); ++len) {
      SCOPED_TRACE(len);
      const Bytes cut(full->begin(), full->begin() + static_cast<std::ptrdiff_t>(len));
      EXPECT_TRUE(Decode(cut)->aborted);
    }
  }
}

// One 32-bit field at offset at is overwritten with value; at 0 stands for replacing the signature
// instead.
struct Hostile {
  const char* name;
  size_t at;
  uint32_t value;
};

TEST(BmpCodec, HostileHeadersEndInTheAbortFlag) {
  // A valid 3x2 8-bit file; each case spoils one field of it.
  const Bytes good = MakeBmp(3, 2, 8, 0, {kRed, kGreen}, Bytes(8, 1));
  const Hostile cases[] = {
      {"not BM", 0, 0x4D42 + 1},
      {"header size 0", 14, 0},
      {"header size 5", 14, 5},
      {"header size huge", 14, 0x7FFFFFF0},
      {"width 0", 18, 0},
      {"width negative", 18, 0x80000000},
      {"height 0", 22, 0},
      {"huge image", 18, 0x100000},
      {"height most negative", 22, 0x80000000},
      {"bits 7", 28, 7},
      {"bits 0", 28, 0},
      {"compression 4", 30, 4},
      {"rle8 with 4 bits", 28, 4},
      {"offset past the end", 10, 0x7FFFFFFF},
      {"offset wraps", 10, 0xFFFFFFF0},
      {"256 colours used, palette past the end", 46, 256},
  };
  for (const Hostile& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes f = good;
    // The signature is two bytes, so it is changed directly rather than by a 32-bit write.
    if (c.at == 0) {
      f[0] = 'B';
      f[1] = 'N';
    } else {
      PutLe32(f, c.at, c.value);
    }
    // Bit count 4 alone is a valid uncompressed file; this case also sets compression 1, so RLE8
    // meets 4-bit pixels.
    if (std::string(c.name) == "rle8 with 4 bits") PutLe32(f, 30, 1);
    // A wide image alone could be read; the height gets the same value, so the announced pixel
    // count is large.
    if (std::string(c.name) == "huge image") PutLe32(f, 22, 0x100000);
    EXPECT_TRUE(Decode(f)->aborted);
  }
  // RLE data with 1-bit pixels must abort.
  Bytes oneBitRle = MakeBmp(8, 1, 1, 1, {kBlack, kWhite}, {8, 1, 0, 1});
  EXPECT_TRUE(Decode(oneBitRle)->aborted);
  // RLE8 data that ends after one row, with no end-of-bitmap marker in a 3-row image, must abort.
  Bytes noEnd = MakeBmp(4, 3, 8, 1, {kRed}, {4, 0, 0, 0});
  EXPECT_TRUE(Decode(noEnd)->aborted);
}

TEST(BmpCodec, NotBmpLeavesParamsAndBitmapUnchanged) {
  Bytes f = MakeBmp(3, 2, 8, 0, {kRed}, Bytes(8, 0));
  f[0] = 'X';
  auto d = Decode(f);
  // A bad signature aborts before the reader sets width or height, so params keep 0 and the bitmap
  // stays unallocated.
  EXPECT_TRUE(d->aborted);
  EXPECT_EQ(d->params->Width, 0);
  EXPECT_EQ(d->bitmap.GetWidth(), 0);
}

}  // namespace
