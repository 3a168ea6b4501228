// The JPEG 2000 codec: files of opj_compress (grey, 16-bit grey, colour, signed
// samples, components with steps) read to the pixels opj_decompress gives; our
// lossless files read back exactly by opj_decompress and Pillow; lossy files
// within a stated PSNR; damaged and oversized streams end in the abort flag.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <memory>
#include <string>

#include "image/formats/bmpfilt.h"
#include "image/formats/iej2000.h"
#include "platform/rtl/Streams.h"
#include "tests/image/codec_test_util.h"
#include "tests/image/file_test_util.h"
#include "tests/support/Peers.h"

namespace {

using namespace codec_test;

// Exercises the JPEG 2000 reader and writer through in-memory streams. ReadJ2k and WriteJ2k wrap
// J2KReadStream and J2KWriteStream with an abort flag. The J2kFiles fixture writes PPM and PGM
// sources into a temp dir, runs opj_compress on them, and uses opj_decompress (through Reference)
// and Pillow as the decoders to match. Psnr measures lossy results over the colour channels. Write
// format 0 appears with .jp2 names and format 1 with .j2k names. Tests without the fixture cover a
// failing encoder, bilevel writing, the detectors, and cut or oversized streams.
std::unique_ptr<Read> ReadJ2k(const Bytes& bytes, bool preview = false) {
  auto r = std::make_unique<Read>();
  TMemoryStream s;
  Fill(s, bytes);
  TProgressRec progress;
  progress.Aborting = &r->aborted;
  J2KReadStream(&s, &r->bitmap, *r->params, progress, preview);
  return r;
}

Bytes WriteJ2k(TIEBitmap& image, TIOParamsVals& params, Integer format) {
  TMemoryStream out;
  bool aborted = false;
  TProgressRec progress;
  progress.Aborting = &aborted;
  // If the writer aborts, the expectation records a failure, but whatever bytes reached the stream
  // are still returned.
  J2KWriteStream(&out, &image, params, progress, format);
  EXPECT_FALSE(aborted);
  return Contents(out);
}

double Psnr(const Rgba& a, const Rgba& b) {
  double se = 0;
  size_t n = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    // Every fourth byte is alpha and is skipped, so only R, G and B count.
    if (i % 4 == 3) continue;
    const double d = double(a.pixels[i]) - double(b.pixels[i]);
    se += d * d;
    ++n;
  }
  // This is 10·log10(255² / MSE). MSE 65.025 gives 10·log10(1000) = 30 dB. Identical images return
  // 99 instead of infinity. a and b must be the same size.
  return se == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / (se / double(n)));
}

class J2kFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (larktest::RequireProgram("opj_compress").empty()) GTEST_SKIP();
    // The sources are 37 × 21, an odd size. The 8-bit PPM carries x, y and x·y patterns; the
    // 16-bit PGM reaches at most 36·1700 + 20·97 = 63140, high byte first.
    std::string ppm = "P6\n37 21\n255\n", pgm16 = "P5\n37 21\n65535\n";
    for (int y = 0; y < 21; ++y)
      for (int x = 0; x < 37; ++x) {
        ppm += {char(x * 7), char(y * 12), char((x * y) & 0xFF)};
        const int v = x * 1700 + y * 97;
        pgm16 += {char(v >> 8), char(v & 0xFF)};
      }
    file_test::WriteFile(Path("src.ppm"), ppm);
    file_test::WriteFile(Path("src16.pgm"), pgm16);
    // The 8-bit grey source is derived from the colour one.
    Sh("cd " + dir_.Path() + " && ppmtopgm src.ppm > src.pgm");
  }
  std::string Path(const std::string& name) const { return dir_.Path() + name; }
  // What opj_decompress makes of a file, through Pillow.
  Rgba Reference(const std::string& name, const std::string& as = "ppm") {
    // opj_decompress writes a .ppm or .pgm beside the file, and Pillow decodes it.
    Sh("opj_decompress -quiet -i " + Path(name) + " -o " + Path(name) + "." + as + " > /dev/null");
    return PillowDecode(Path(name) + "." + as);
  }
  larktest::TempDir dir_;
};

TEST_F(J2kFiles, PeerFilesReadToTheDecodersPixels) {
  struct Case { const char* name; const char* command; int bits; int samples; };
  const Case cases[] = {
      {"rgb.jp2", "opj_compress -n 4 -i src.ppm -o rgb.jp2", 8, 3},
      {"rgb.j2k", "opj_compress -n 4 -i src.ppm -o rgb.j2k -p RLCP", 8, 3},
      {"grey.jp2", "opj_compress -n 4 -i src.pgm -o grey.jp2", 8, 1},
      {"lossy.j2k", "opj_compress -n 4 -i src.ppm -o lossy.j2k -r 20 -I", 8, 3},
      {"tiles.jp2", "opj_compress -n 3 -i src.ppm -o tiles.jp2 -t 16,16", 8, 3},
  };
  // Each case is compared with opj_decompress's output, not the source, so the lossy case is held
  // to that decoder.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sh("cd " + dir_.Path() + " && " + c.command + " > /dev/null");
    auto r = ReadJ2k(Load(Path(c.name)));
    ASSERT_FALSE(r->aborted);
    EXPECT_EQ(r->params->BitsPerSample, c.bits);
    EXPECT_EQ(r->params->SamplesPerPixel, c.samples);
    EXPECT_TRUE(SameRgba(OurPixels(r->bitmap), Reference(c.name, c.samples == 1 ? "pgm" : "ppm"), false));
  }
}

TEST_F(J2kFiles, WideGreyScalesByItsPrecision) {
  Sh("cd " + dir_.Path() + " && opj_compress -n 4 -i src16.pgm -o g16.j2k > /dev/null");
  auto r = ReadJ2k(Load(Path("g16.j2k")));
  ASSERT_FALSE(r->aborted);
  EXPECT_EQ(r->params->BitsPerSample, 16);
  // 16-bit grey comes out as ie24RGB with equal channels.
  EXPECT_EQ(r->bitmap.GetPixelFormat(), ie24RGB);
  // Sample v becomes Trunc(v x 255 / 65535).
  const int v = 5 * 1700 + 3 * 97;
  // For v = 5·1700 + 3·97 = 8791: 8791 × 255 / 65535 = 34.
  EXPECT_EQ(r->bitmap.GetPixels_ie24RGB(5, 3).r, v * 255 / 65535);
  EXPECT_EQ(r->bitmap.GetPixels_ie24RGB(5, 3).g, v * 255 / 65535);
}

TEST_F(J2kFiles, SignedSamplesAreOffset) {
  // 8 x 2 signed 8-bit grey: -128, -1, 0, 127 ...
  std::string raw;
  // i = 0 gives -128 and i = 15 gives 127. The reader's offset of 128 turns these into i × 17,
  // from 0 to 255.
  for (int i = 0; i < 16; ++i) raw += char(static_cast<signed char>(i * 17 - 128));
  file_test::WriteFile(Path("s.raw"), raw);
  Sh("cd " + dir_.Path() + " && opj_compress -n 1 -i s.raw -o s.j2k -F 8,2,1,8,s > /dev/null");
  auto r = ReadJ2k(Load(Path("s.j2k")));
  ASSERT_FALSE(r->aborted);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(r->bitmap.GetPixels_ie24RGB(i % 8, i / 8).r, i * 17) << i;
}

TEST_F(J2kFiles, ComponentStepsStretchToTheImage) {
  // Three 8 x 4 components, the second and third at half resolution both ways: a
  // bare code stream that other readers take as YCbCr, its chroma stretched.
  std::string raw;
  // There are 32 luma samples, then two 4 × 2 chroma planes of 8 samples each.
  for (int i = 0; i < 32; ++i) raw += char(i * 8);
  for (int i = 0; i < 8; ++i) raw += char(200 - i * 10);
  for (int i = 0; i < 8; ++i) raw += char(i * 30);
  file_test::WriteFile(Path("sub.raw"), raw);
  Sh("cd " + dir_.Path() + " && opj_compress -n 1 -i sub.raw -o sub.j2k -F 8,4,3,8,u@1x1:2x2:2x2 > /dev/null");
  auto r = ReadJ2k(Load(Path("sub.j2k")));
  ASSERT_FALSE(r->aborted);
  ASSERT_EQ(r->params->Width, 8);
  // clamp rounds to the nearest integer and limits the result to 0–255.
  const auto clamp = [](double v) { return static_cast<int>(std::lround(std::min(255.0, std::max(0.0, v)))); };
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      // The chroma index is (y/2)·4 + x/2. At (5,3) it is 6, giving cb = 200 − 60 − 128 = 12 and
      // cr = 180 − 128 = 52.
      const double Y = (y * 8 + x) * 8, cb = 200 - ((y / 2) * 4 + x / 2) * 10 - 128.0,
                   cr = ((y / 2) * 4 + x / 2) * 30 - 128.0;
      const TRGB c = r->bitmap.GetPixels_ie24RGB(x, y);
      EXPECT_NEAR(c.r, clamp(Y + 1.402 * cr), 1);
      EXPECT_NEAR(c.g, clamp(Y - 0.344136 * cb - 0.714136 * cr), 1);
      EXPECT_NEAR(c.b, clamp(Y + 1.772 * cb), 1);
    }
  // Pillow is allowed a difference of 2 per channel.
  EXPECT_TRUE(SameRgba(OurPixels(r->bitmap), PillowDecode(Path("sub.j2k")), false, 2));
}

TEST_F(J2kFiles, OurLosslessFilesReadBackExactlyInPeers) {
  TIEBitmap image;
  Pattern(image, 45, 19);
  struct Case { const char* name; Integer format; TIOJ2000ColorSpace space; };
  for (const Case& c : {Case{"ours.jp2", 0, ioJ2000_RGB}, Case{"ours.j2k", 1, ioJ2000_YCbCr},
                        Case{"grey.jp2", 0, ioJ2000_GRAYLEV}}) {
    SCOPED_TRACE(c.name);
    TIOParamsVals params(nullptr);
    params.J2000_ColorSpace = c.space;
    const Bytes bytes = WriteJ2k(image, params, c.format);
    file_test::WriteFile(Path(c.name), std::string(bytes.begin(), bytes.end()));
    Rgba expected = OurPixels(image);
    // The grey expectation uses weights 21, 71 and 8 over 100. (100, 200, 50) gives (2100 + 14200
    // + 400) / 100 = 167.
    if (c.space == ioJ2000_GRAYLEV)
      for (size_t i = 0; i < expected.pixels.size(); i += 4)
        expected.pixels[i] = expected.pixels[i + 1] = expected.pixels[i + 2] = static_cast<Byte>(
            (21 * expected.pixels[i] + 71 * expected.pixels[i + 1] + 8 * expected.pixels[i + 2]) / 100);
    EXPECT_TRUE(SameRgba(expected, Reference(c.name, c.space == ioJ2000_GRAYLEV ? "pgm" : "ppm"), false)) << "opj";
    // Pillow is consulted only for format 0 files.
    if (c.format == 0) {
      EXPECT_TRUE(SameRgba(expected, PillowDecode(Path(c.name)), false)) << "Pillow";
    }
    auto back = ReadJ2k(bytes);
    ASSERT_FALSE(back->aborted);
    EXPECT_TRUE(SameRgba(expected, OurPixels(back->bitmap), false)) << "ours";
  }
}

TEST_F(J2kFiles, RateAndProgressionReachTheCodeStream) {
  TIEBitmap image;
  Pattern(image, 64, 48);
  TIOParamsVals params(nullptr);
  params.J2000_Rate = 0.1;
  params.J2000_ScalableBy = ioJ2000_Resolution;
  const Bytes lossy = WriteJ2k(image, params, 1);
  const size_t raw = 64 * 48 * 3;
  // The raw image is 9216 bytes, so the bound is 921 + 200 = 1121 bytes.
  EXPECT_LE(lossy.size(), raw / 10 + 200);
  file_test::WriteFile(Path("lossy.j2k"), std::string(lossy.begin(), lossy.end()));
  const std::string dump = Sh("opj_dump -i " + Path("lossy.j2k"));
  EXPECT_NE(dump.find("prg=0x1"), std::string::npos) << dump;  // RLCP
  const double psnr = Psnr(OurPixels(image), Reference("lossy.j2k"));
  std::cout << "[ figures  ] JPEG 2000 at rate 0.1 (64 x 48 pattern): " << lossy.size() << " bytes, PSNR "
            << psnr << " dB against the source\n";
  EXPECT_GT(psnr, 20.0);
  // Rate 1 with rate scalability should give a lossless stream in the other progression order.
  params.J2000_ScalableBy = ioJ2000_Rate;
  params.J2000_Rate = 1;
  const Bytes lossless = WriteJ2k(image, params, 1);
  file_test::WriteFile(Path("lossless.j2k"), std::string(lossless.begin(), lossless.end()));
  const std::string lrcp = Sh("opj_dump -i " + Path("lossless.j2k"));
  EXPECT_NE(lrcp.find("prg=0"), std::string::npos) << lrcp;  // LRCP
  // "prg=0" also matches "prg=0x1", so this line excludes that reading.
  EXPECT_EQ(lrcp.find("prg=0x1"), std::string::npos) << lrcp;
}

TEST_F(J2kFiles, YCbCrFilesConvertToRgb) {
  // Components Y, Cb, Cr written as the red, green and blue of an RGB file whose
  // colour box then says sYCC.
  TIEBitmap image;
  image.Allocate(8, 8, ie24RGB);
  const Byte values[4][3] = {{100, 128, 128}, {100, 128, 255}, {200, 20, 220}, {30, 250, 10}};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      // Four 4 × 4 quadrants each take one row of values, chosen by (x/4) + 2·(y/4).
      const Byte* v = values[(x / 4) + 2 * (y / 4)];
      image.SetPixels_ie24RGB(x, y, TRGB{v[2], v[1], v[0]});
    }
  TIOParamsVals params(nullptr);
  Bytes bytes = WriteJ2k(image, params, 0);
  const std::string text(bytes.begin(), bytes.end());
  const size_t colr = text.find("colr");
  ASSERT_NE(colr, std::string::npos);
  ASSERT_EQ(bytes[colr + 4], 1);  // an enumerated colour space follows
  bytes[colr + 10] = 18;          // sYCC
  auto r = ReadJ2k(bytes);
  ASSERT_FALSE(r->aborted);
  EXPECT_EQ(r->params->J2000_ColorSpace, ioJ2000_YCbCr);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const double Y = values[i][0], cb = values[i][1] - 128.0, cr = values[i][2] - 128.0;
    const auto clamp = [](double v) { return static_cast<int>(std::lround(std::min(255.0, std::max(0.0, v)))); };
    // This reads the top-left pixel of each quadrant; i = 3 gives (4,4).
    const TRGB c = r->bitmap.GetPixels_ie24RGB((i % 2) * 4, (i / 2) * 4);
    EXPECT_NEAR(c.r, clamp(Y + 1.402 * cr), 1);
    EXPECT_NEAR(c.g, clamp(Y - 0.344136 * cb - 0.714136 * cr), 1);
    EXPECT_NEAR(c.b, clamp(Y + 1.772 * cb), 1);
  }
  // opj_decompress turns sYCC into RGB itself, with its own rounding.
  file_test::WriteFile(Path("ycc.jp2"), std::string(bytes.begin(), bytes.end()));
  EXPECT_TRUE(SameRgba(OurPixels(r->bitmap), Reference("ycc.jp2"), false, 2));
}

// YCbCr with its chroma at half the resolution, written by opj_compress from raw
// planes: as a JP2 file whose colour box says sYCC, and as a bare code stream that
// says nothing. Both read as the colours Pillow and opj_decompress give.
TEST_F(J2kFiles, SubsampledYCbCrFilesReadAsTheirColours) {
  // There is a 64 × 48 luma plane, then two 32 × 24 chroma planes: Cb falls by row, Cr rises by
  // column.
  std::string planes;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) planes += char((x * 4) & 0xFF);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 32; ++x) planes += char(200 - 3 * y);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 32; ++x) planes += char(40 + 4 * x);
  file_test::WriteFile(Path("ycc.raw"), planes);
  for (const char* name : {"ycc.jp2", "ycc.j2k"}) {
    SCOPED_TRACE(name);
    Sh("cd " + dir_.Path() + " && opj_compress -i ycc.raw -o " + name +
       " -F 64,48,3,8,u@1x1:2x2:2x2 > /dev/null");
    auto r = ReadJ2k(Load(Path(name)));
    ASSERT_FALSE(r->aborted);
    EXPECT_EQ(r->params->J2000_ColorSpace, ioJ2000_YCbCr);
    EXPECT_EQ(r->bitmap.GetWidth(), 64);
    // Both decoders are allowed a difference of 2 per channel.
    EXPECT_TRUE(SameRgba(OurPixels(r->bitmap), PillowDecode(Path(name)), false, 2));
    EXPECT_TRUE(SameRgba(OurPixels(r->bitmap), Reference(name), false, 2));
  }
}

TEST_F(J2kFiles, LossyPhotographFigures) {
  // A photograph (matplotlib's sample, else gdk-pixbuf's grey cat) through our lossy
  // writer and opj_decompress: the PSNR against the source at each rate.
  std::string photo = "/usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg";
  // One fallback photograph is tried; the test is skipped when neither file can be read.
  if (file_test::ReadFile(photo).empty()) photo = "/usr/libexec/installed-tests/gdk-pixbuf/test-images/reftests/cat.jpg";
  if (file_test::ReadFile(photo).empty()) GTEST_SKIP() << "no photograph on this machine";
  // Pillow converts the photograph to PPM, which PXMReadStream then reads as the source.
  Sh("/usr/bin/python3 -c \"from PIL import Image; Image.open('" + photo + "').convert('RGB').save('" +
     Path("photo.ppm") + "')\"");
  std::unique_ptr<TIEBitmap> source;
  {
    TMemoryStream s;
    const std::string f = file_test::ReadFile(Path("photo.ppm"));
    Fill(s, f);
    source = std::make_unique<TIEBitmap>();
    TIOParamsVals params(nullptr);
    bool aborted = false;
    TProgressRec progress;
    progress.Aborting = &aborted;
    PXMReadStream(&s, source.get(), params, progress, false);
    ASSERT_FALSE(aborted);
  }
  const Rgba reference = OurPixels(*source);
  for (double rate : {1.0, 0.25, 0.1, 0.05}) {
    TIOParamsVals params(nullptr);
    params.J2000_Rate = rate;
    const Bytes bytes = WriteJ2k(*source, params, 0);
    file_test::WriteFile(Path("photo.jp2"), std::string(bytes.begin(), bytes.end()));
    const double psnr = Psnr(reference, Reference("photo.jp2"));
    std::cout << "[ figures  ] JPEG 2000 photograph " << source->GetWidth() << " x " << source->GetHeight()
              << " at rate " << rate << ": " << bytes.size() << " bytes, PSNR " << psnr << " dB\n";
    if (rate >= 1) {
      // Psnr returns exactly 99 only when every channel matches.
      EXPECT_EQ(psnr, 99.0);  // lossless
    } else {
      EXPECT_GT(psnr, 30.0);
    }
  }
}

TEST(J2kCodec, AFailingEncoderSetsTheAbortFlag) {
  // A stream that takes no bytes: the encoder's failure must not pass for success.
  larktest::TempDir dir;
  // The empty file is opened read-only, so writing to it fails. Each format must set the flag, and
  // the flag is reset between the two writes.
  file_test::WriteFile(dir.Path() + "ro.j2k", "");
  TFileStream readOnly(dir.Path() + "ro.j2k", fmOpenRead);
  TIEBitmap image;
  Pattern(image, 40, 30);
  TIOParamsVals params(nullptr);
  bool aborted = false;
  TProgressRec progress;
  progress.Aborting = &aborted;
  J2KWriteStream(&readOnly, &image, params, progress, 1);
  EXPECT_TRUE(aborted);
  aborted = false;
  J2KWriteStream(&readOnly, &image, params, progress, 0);
  EXPECT_TRUE(aborted);
}

TEST(J2kCodec, BilevelImagesWriteOneBitGrey) {
  TIEBitmap image;
  image.Allocate(13, 5, ie1g);
  // This sets one pixel per column along a diagonal that wraps every 5 rows.
  for (int x = 0; x < 13; ++x) image.SetPixels_ie1g(x, x % 5, true);
  TIOParamsVals params(nullptr);
  params.BitsPerSample = 8;
  params.J2000_ColorSpace = ioJ2000_RGB;
  const Bytes bytes = WriteJ2k(image, params, 0);
  // The writer rewrites the params to match the ie1g image, replacing the requested 8-bit RGB.
  EXPECT_EQ(params.BitsPerSample, 1);
  EXPECT_EQ(params.J2000_ColorSpace, ioJ2000_GRAYLEV);
  auto r = ReadJ2k(bytes);
  ASSERT_FALSE(r->aborted);
  EXPECT_EQ(r->bitmap.GetPixelFormat(), ie1g);
  EXPECT_EQ(OurPixels(r->bitmap).pixels, OurPixels(image).pixels);
}

TEST(J2kCodec, DetectorsAndBadInput) {
  // The detector runs, and the stream must be back at position 0 afterwards.
  auto detect = [](const Bytes& b, bool (*f)(TStream*)) {
    TMemoryStream s;
    Fill(s, b);
    const bool ok = f(&s);
    EXPECT_EQ(s.GetPosition(), 0);
    return ok;
  };
  const Bytes jp2 = {0, 0, 0, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A};
  const Bytes j2k = {0xFF, 0x4F, 0xFF, 0x51};
  // Each detector accepts its own header and rejects the other's. Two bytes are too short for the
  // J2K detector.
  EXPECT_TRUE(detect(jp2, J2KTryStreamJP2));
  EXPECT_FALSE(detect(jp2, J2KTryStreamJ2K));
  EXPECT_TRUE(detect(j2k, J2KTryStreamJ2K));
  EXPECT_FALSE(detect(j2k, J2KTryStreamJP2));
  EXPECT_FALSE(detect({0xFF, 0x4F}, J2KTryStreamJ2K));

  TIEBitmap image;
  Pattern(image, 40, 30);
  TIOParamsVals params(nullptr);
  const Bytes good = WriteJ2k(image, params, 1);
  ASSERT_FALSE(ReadJ2k(good)->aborted);
  // Three bytes, and the stream cut to 60 bytes, must both abort.
  EXPECT_TRUE(ReadJ2k({'n', 'o', 't'})->aborted);
  Bytes cut = good;
  cut.resize(60);
  EXPECT_TRUE(ReadJ2k(cut)->aborted);
  // The image size marker says 60000 x 60000 in a stream of a few hundred bytes.
  Bytes huge = good;
  ASSERT_EQ(huge[2], 0xFF);
  ASSERT_EQ(huge[3], 0x51);
  const size_t siz = 4 + 2 + 2;  // marker, length, capabilities
  // Width and height are written big-endian at offsets 8 and 12, so 60000 becomes 00 00 EA 60 in
  // each.
  for (size_t at : {siz, siz + 4})
    for (int i = 0; i < 4; ++i) huge[at + i] = static_cast<Byte>(60000 >> (8 * (3 - i)));
  EXPECT_TRUE(ReadJ2k(huge)->aborted);
  // Preview reads the header only.
  auto preview = ReadJ2k(good, true);
  // Preview fills the width from the header but leaves the bitmap empty.
  EXPECT_FALSE(preview->aborted);
  EXPECT_EQ(preview->params->Width, 40);
  EXPECT_EQ(preview->bitmap.GetWidth(), 0);
}

}  // namespace
