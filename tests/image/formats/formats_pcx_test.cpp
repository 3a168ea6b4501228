// The PCX codec: every plane layout ppmtopcx and Pillow write read to the source's
// pixels, our files read by netpbm, Pillow and ImageMagick, the run-length coder,
// and damaged files.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "image/formats/pcxfilter.h"
#include "platform/rtl/Streams.h"
#include "tests/image/codec_test_util.h"
#include "tests/image/file_test_util.h"
#include "tests/support/ImageMagick.h"
#include "tests/support/Peers.h"

namespace {

using namespace codec_test;

// The decoder signals failure only by setting the flag that progress.Aborting points at, here the
// Read's own aborted field, so callers test r->aborted. A negative blockLen passes the whole byte
// count as the block length; a smaller one tells the decoder the block ends early even though the
// stream holds every byte.
std::unique_ptr<Read> ReadPcxBytes(const Bytes& bytes, Int64 blockLen = -1) {
  auto r = std::make_unique<Read>();
  TMemoryStream s;
  Fill(s, bytes);
  TProgressRec progress;
  progress.Aborting = &r->aborted;
  ReadPcxStream(&s, &r->bitmap, *r->params, blockLen < 0 ? Int64(bytes.size()) : blockLen, progress, false);
  return r;
}
std::unique_ptr<Read> ReadPcxFile(const std::string& path) {
  const std::string f = file_test::ReadFile(path);
  return ReadPcxBytes(Bytes(f.begin(), f.end()));
}

// The local abort flag is handed back through abortedOut when asked for, and the EXPECT_FALSE also
// fails the calling test on any abort; the encoded bytes are returned either way.
Bytes WritePcxBytes(TIEBitmap& image, TIOParamsVals& params, bool* abortedOut = nullptr) {
  TMemoryStream out;
  bool aborted = false;
  TProgressRec progress;
  progress.Aborting = &aborted;
  WritePcxStream(&out, &image, params, progress);
  if (abortedOut != nullptr) *abortedOut = aborted;
  EXPECT_FALSE(aborted);
  return Contents(out);
}

// Writes the image as a binary PPM.
void SavePpm(TIEBitmap& b, const std::string& path) {
  // For the first pattern the header is "P6\n29 7\n255\n", followed by 29 x 7 red, green, blue
  // byte triples in row order.
  std::string f = "P6\n" + std::to_string(b.GetWidth()) + " " + std::to_string(b.GetHeight()) + "\n255\n";
  for (Integer y = 0; y < b.GetHeight(); ++y)
    for (Integer x = 0; x < b.GetWidth(); ++x) {
      const TRGB c = b.GetPixels_ie24RGB(x, y);
      f += {char(c.r), char(c.g), char(c.b)};
    }
  file_test::WriteFile(path, f);
}

// Patterns of 2, 4 and 16 colours and a full-colour one are saved as PPM and turned into PCX by
// ppmtopcx in each plane and packing layout, by Pillow and by ImageMagick; each PCX we read is
// compared with Pillow's decoding of its source PPM. Without ppmtopcx the test returns at once.
TEST(PcxCodec, PeerFilesInEveryLayoutReadToTheSourcePixels) {
  if (larktest::RequireProgram("ppmtopcx").empty()) return;
  larktest::TempDir dir;
  TIEBitmap two, four, sixteen, many;
  Pattern(two, 29, 7, 2);
  Pattern(four, 29, 7, 4);
  Pattern(sixteen, 33, 9, 16);
  Pattern(many, 31, 11);
  SavePpm(two, dir.Path() + "two.ppm");
  SavePpm(four, dir.Path() + "four.ppm");
  SavePpm(sixteen, dir.Path() + "sixteen.ppm");
  SavePpm(many, dir.Path() + "many.ppm");
  struct Case {
    const char* name;
    std::string command;
    const char* source;
  };
  const Case cases[] = {
      {"planes1", "ppmtopcx two.ppm", "two"},
      {"planes2", "ppmtopcx four.ppm", "four"},
      {"planes4", "ppmtopcx sixteen.ppm", "sixteen"},
      {"planes3", "ppmtopcx -planes=3 four.ppm", "four"},
      {"packed2", "ppmtopcx -packed four.ppm", "four"},
      {"packed4", "ppmtopcx -packed sixteen.ppm", "sixteen"},
      {"eight", "ppmtopcx -8bit sixteen.ppm", "sixteen"},
      {"truecolour", "ppmtopcx many.ppm", "many"},
      {"pillow-rgb", "/usr/bin/python3 -c \"from PIL import Image; Image.open('many.ppm').save('pillow-rgb.pcx')\"",
       "many"},
      {"pillow-p",
       "/usr/bin/python3 -c \"from PIL import Image; Image.open('sixteen.ppm').quantize(16).save('pillow-p.pcx')\"",
       nullptr},
      {"im-rgb", larktest::MagickShell() + " many.ppm im-rgb.pcx", "many"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Path() + c.name + ".pcx";
    const std::string cmd = std::string(c.command);
    // Only commands naming a .pcx file write it themselves (Pillow, ImageMagick); ppmtopcx writes
    // to standard output, redirected into the case's file. All run inside the temporary folder so
    // bare file names resolve.
    if (cmd.find(".pcx") == std::string::npos) Sh("cd " + dir.Path() + " && " + cmd + " > " + path);
    else Sh("cd " + dir.Path() + " && " + cmd);
    auto r = ReadPcxFile(path);
    ASSERT_FALSE(r->aborted);
    // Pillow's own palette file is checked against Pillow's reading of it.
    const std::string reference = c.source != nullptr ? dir.Path() + c.source + ".ppm" : path;
    EXPECT_TRUE(SameRgba(OurPixels(r->bitmap), PillowDecode(reference), false));
  }
  // Two 1-bit planes are four colours: BitsPerSample 2 in one sample; four planes 4.
  auto r = ReadPcxFile(dir.Path() + "planes4.pcx");
  // Four 1-bit planes come back as one 4-bit sample with a 16-entry colour map, not as four
  // samples.
  EXPECT_EQ(r->params->BitsPerSample, 4);
  EXPECT_EQ(r->params->SamplesPerPixel, 1);
  EXPECT_EQ(r->params->ColorMapCount, 16);
}

// A 16-colour and a full-colour pattern are written in each layout, run-length coded and raw; each
// file goes to the peers flagged in its case and back through our reader, all compared with the
// pixels actually written.
TEST(PcxCodec, OurFilesReadInPeersWithTheSamePixels) {
  if (larktest::RequireProgram("pcxtoppm").empty()) return;
  larktest::TempDir dir;
  TIEBitmap image;
  Pattern(image, 35, 10, 16);
  TIEBitmap photo;
  Pattern(photo, 35, 10);
  // Peers: netpbm and Pillow read run-length files only; ImageMagick reads 1-bit
  // files with the bits inverted whatever the palette, and no 4-bit files.
  enum Peer { Netpbm = 1, Pillow = 2, Magick = 4 };
  struct Case { int bits; int samples; bool rle; TIEBitmap* source; const char* name; int peers; };
  const Case cases[] = {
      {1, 1, true, &image, "bw-rle", Netpbm | Pillow}, {1, 1, false, &image, "bw-raw", 0},
      {4, 1, true, &image, "16-rle", Netpbm},          {4, 1, false, &image, "16-raw", 0},
      {8, 1, true, &image, "256-rle", Netpbm | Pillow | Magick}, {8, 1, false, &image, "256-raw", Magick},
      {8, 3, true, &photo, "rgb-rle", Netpbm | Pillow | Magick}, {8, 3, false, &photo, "rgb-raw", Magick},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIEBitmap source;
    // The 1-bit cases convert this separate bitmap to ie1g, leaving the shared pattern unchanged
    // for later cases.
    source.Assign(c.source);
    if (c.bits == 1) source.SetPixelFormat(ie1g);
    TIOParamsVals params(nullptr);
    params.BitsPerSample = c.bits;
    params.SamplesPerPixel = c.samples;
    params.PCX_Compression = c.rle ? ioPCX_RLE : ioPCX_UNCOMPRESSED;
    const Bytes bytes = WritePcxBytes(source, params);
    const std::string path = dir.Path() + c.name + ".pcx";
    file_test::WriteFile(path, std::string(bytes.begin(), bytes.end()));
    // Taken after the conversion, so the 1-bit cases expect the bilevel pixels, not the 16-colour
    // pattern.
    const Rgba expected = OurPixels(source);
    if (c.peers & Netpbm) {
      Sh("pcxtoppm " + path + " > " + path + ".ppm");
      EXPECT_TRUE(SameRgba(expected, PillowDecode(path + ".ppm"), false)) << "netpbm";
    }
    if (c.peers & Pillow) {
      EXPECT_TRUE(SameRgba(expected, PillowDecode(path), false)) << "Pillow";
    }
    if (c.peers & Magick) {
      Sh(larktest::MagickShell() + " " + path + " " + path + ".im.ppm");
      EXPECT_TRUE(SameRgba(expected, PillowDecode(path + ".im.ppm"), false)) << "ImageMagick";
    }
    // Every case, including the raw ones no peer reads, must also round-trip through our reader.
    auto back = ReadPcxBytes(bytes);
    ASSERT_FALSE(back->aborted);
    EXPECT_TRUE(SameRgba(expected, OurPixels(back->bitmap), false)) << "ours";
  }
}

TEST(PcxCodec, BilevelHeaderPaletteIsBlackAndWhite) {
  TIEBitmap image;
  image.Allocate(16, 2, ie1g);
  TIOParamsVals params(nullptr);
  params.BitsPerSample = 1;
  params.SamplesPerPixel = 1;
  const Bytes b = WritePcxBytes(image, params);
  // Bytes 16 to 21 are the first two RGB triples of the header's 16-entry palette.
  EXPECT_EQ(Bytes(b.begin() + 16, b.begin() + 22), (Bytes{0, 0, 0, 255, 255, 255}));
}

// Header fields are little-endian words: bytes 8-11 hold width-1 and height-1, 12-15 the
// resolution, 65 the plane count, 66-67 the bytes per line of one plane. For 640 pixels: 1 bit
// gives 80 bytes, 4 bits packed in one plane 320, 8 bits 640 in each of 1 or 3 planes.
TEST(PcxCodec, HeaderGeometry) {
  TIEBitmap image;
  Pattern(image, 640, 480, 16);
  struct Case { int bits; int samples; int bytesPerLine; int planes; };
  for (const Case& c : {Case{8, 1, 640, 1}, Case{1, 1, 80, 1}, Case{4, 1, 320, 1}, Case{8, 3, 640, 3}}) {
    TIOParamsVals params(nullptr);
    params.BitsPerSample = c.bits;
    params.SamplesPerPixel = c.samples;
    params.DpiX = 300;
    params.DpiY = 150;
    const Bytes b = WritePcxBytes(image, params);
    EXPECT_EQ(b[0], 10);
    EXPECT_EQ(b[8] | (b[9] << 8), 639);
    EXPECT_EQ(b[10] | (b[11] << 8), 479);
    EXPECT_EQ(b[12] | (b[13] << 8), 300);
    EXPECT_EQ(b[14] | (b[15] << 8), 150);
    EXPECT_EQ(b[65], c.planes);
    EXPECT_EQ(b[66] | (b[67] << 8), c.bytesPerLine);
  }
  // An odd width rounds the bytes per line up to even.
  Pattern(image, 7, 1);
  TIOParamsVals params(nullptr);
  const Bytes b = WritePcxBytes(image, params);
  // With default parameters the 7 pixels take one byte each per plane line, 7 bytes, rounded up to
  // 8.
  EXPECT_EQ(b[66] | (b[67] << 8), 8);
}

// PcxEncodeLine(source, count, step, out) codes count bytes taken every step bytes and returns the
// bytes written. A run holds at most 63: the 100 sevens become 0xFF (0xC0|63) and 0xE5 (0xC0|37),
// 63 + 37 = 100.
TEST(PcxCodec, RunLengthCoder) {
  Byte out[300];
  const Bytes hundred(100, 7);
  Integer n = PcxEncodeLine(hundred.data(), 100, 1, out);
  EXPECT_EQ(Bytes(out, out + n), (Bytes{0xFF, 7, 0xE5, 7}));
  const Byte high = 0xC5;
  // 0xC5 has both top bits set, so even alone it needs a run byte, 0xC1, in front.
  n = PcxEncodeLine(&high, 1, 1, out);
  EXPECT_EQ(Bytes(out, out + n), (Bytes{0xC1, 0xC5, 0}));  // odd: a 0 is appended
  const Byte mixed[] = {1, 9, 2, 9, 2, 9};  // every other byte, from the start
  // With step 2 the bytes read are 1, 2, 2: literal 1, a run of two 2s as 0xC2 2, then a 0 for the
  // odd count.
  n = PcxEncodeLine(mixed, 3, 2, out);
  EXPECT_EQ(Bytes(out, out + n), (Bytes{1, 0xC2, 2, 0}));
}

// A header for width x height with the given layout; data appended by the caller.
Bytes PcxHeader(int width, int height, int bits, int planes, int bytesPerLine, bool rle, int dpiX = 72,
                int dpiY = 72) {
  Bytes h(128, 0);
  h[0] = 10;
  h[1] = 5;
  h[2] = rle ? 1 : 0;
  h[3] = static_cast<Byte>(bits);
  h[8] = static_cast<Byte>(width - 1);
  h[9] = static_cast<Byte>((width - 1) >> 8);
  h[10] = static_cast<Byte>(height - 1);
  h[11] = static_cast<Byte>((height - 1) >> 8);
  h[12] = static_cast<Byte>(dpiX);
  h[13] = static_cast<Byte>(dpiX >> 8);
  h[14] = static_cast<Byte>(dpiY);
  h[15] = static_cast<Byte>(dpiY >> 8);
  for (int i = 0; i < 16; ++i) h[16 + 3 * i] = h[17 + 3 * i] = h[18 + 3 * i] = static_cast<Byte>(i * 17);
  h[65] = static_cast<Byte>(planes);
  h[66] = static_cast<Byte>(bytesPerLine);
  h[67] = static_cast<Byte>(bytesPerLine >> 8);
  return h;
}

TEST(PcxCodec, RunsCrossScanLinesAndMissingResolutionIsTheScreens) {
  // 1 bit, 16 pixels, two lines of 2 bytes: one run of 4 bytes 0xF0 covers both.
  Bytes f = PcxHeader(16, 2, 1, 1, 2, true, 0, 300);
  // Entry 0 is already black from the ramp; only entry 1 is raised from 17 to white.
  f[19] = f[20] = f[21] = 255;  // palette black, white
  // 0xC4 0xF0 is a run of four 0xF0 bytes; with 2 bytes per line it fills both lines, so the
  // decoder must carry a run over the line end.
  f.insert(f.end(), {0xC4, 0xF0});
  auto r = ReadPcxBytes(f);
  ASSERT_FALSE(r->aborted);
  // An X resolution of 0 makes the reader report 96 on both axes, dropping the 300 given for Y.
  EXPECT_EQ(r->params->DpiX, 96);
  EXPECT_EQ(r->params->DpiY, 96);
  // 0xF0 sets the first four bits of each byte, so pixels 0-3 and 8-11 of each row are index 1,
  // white.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_EQ(r->bitmap.GetPixels_ie1g(x, y), (x % 8) < 4) << x << "," << y;
}

// The good file is 4 x 2 in three raw 8-bit planes of 4 bytes: 4 x 3 x 2 = 24 data bytes after the
// 128-byte header. Each case breaks one thing and must set the abort flag.
TEST(PcxCodec, BadInputEndsInTheAbortFlag) {
  Bytes good = PcxHeader(4, 2, 8, 3, 4, false);
  good.resize(128 + 24, 9);
  EXPECT_FALSE(ReadPcxBytes(good)->aborted);

  struct Case { const char* what; Bytes file; Int64 blockLen; };
  std::vector<Case> cases;
  cases.push_back({"no header", Bytes(60, 10), -1});
  Bytes f = good; f[0] = 11; cases.push_back({"manufacturer", f, -1});
  f = good; f[2] = 2; cases.push_back({"encoding", f, -1});
  f = good; f[3] = 16; cases.push_back({"bits", f, -1});
  // The first column becomes 5 and the last 0.
  f = good; f[8] = 0; f[4] = 5; cases.push_back({"xmax below xmin", f, -1});
  // 2 bytes per plane line cannot hold 4 pixels of 8 bits.
  f = good; f[66] = 2; cases.push_back({"scan line shorter than the width", f, -1});
  f = good; f[65] = 2; cases.push_back({"two planes of 8 bits", f, -1});
  f = good; f.resize(128 + 20); cases.push_back({"data cut short", f, -1});
  // The stream holds the whole file, but a block length of 128 ends it after the header.
  cases.push_back({"block of 128 bytes", good, 128});
  // A single 8-bit plane keeps its 256-colour palette after the data, a marker byte and 768 colour
  // bytes; after the 8 data bytes only 700 remain.
  f = PcxHeader(4, 2, 8, 1, 4, false); f.resize(128 + 8 + 700); cases.push_back({"no room for the palette", f, -1});
  f = PcxHeader(60000, 60000, 8, 3, 60000, true); f.resize(400, 0xFF); cases.push_back({"huge image, few bytes", f, -1});
  // 8 x 4 at 1 bit needs 4 lines of 2 bytes, but the only run, 0xC5 0, gives 5 zero bytes before
  // the data ends.
  f = PcxHeader(8, 4, 1, 1, 2, true); f.insert(f.end(), {0xC5, 0}); cases.push_back({"runs end early", f, -1});
  for (const Case& c : cases) EXPECT_TRUE(ReadPcxBytes(c.file, c.blockLen)->aborted) << c.what;
}

}  // namespace
