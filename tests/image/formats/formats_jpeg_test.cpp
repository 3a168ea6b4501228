// The JPEG codec: files from cjpeg, ImageMagick and Pillow decode to the pixels
// djpeg gives (same library, same decoder settings), scaled reads match
// `djpeg -scale`, markers come back in file order, our files are read by djpeg and
// Pillow, and broken input ends in the abort flag (reading) or EIEJpegException
// (a library error while writing).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "image/formats/jpegfilt.h"
#include "image/model/iebitmap.h"
#include "platform/rtl/Streams.h"
#include "tests/image/codec_test_util.h"
#include "tests/image/file_test_util.h"
#include "tests/support/ImageMagick.h"
#include "tests/support/Peers.h"

// After the platform headers, whose TRUE and FALSE are constants of their own.
#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>

namespace {

using codec_test::kPython;
using codec_test::StreamString;

// With 16 x 16 MCUs, 101 = 6 x 16 + 5 and 75 = 4 x 16 + 11.
constexpr Integer kW = 101, kH = 75;  // odd sizes: partial MCUs at both edges

using file_test::ReadFile;
using file_test::WriteFile;

// A P5 or P6 file with maxval 255.
struct Pnm {
  // channels is 3 for P6, 1 for P5, and 0 marks a file ReadPnm refused.
  int width = 0, height = 0, channels = 0;
  std::string pixels;
};

Pnm ReadPnm(const std::string& path) {
  Pnm pnm;
  std::istringstream in(ReadFile(path));
  std::string magic;
  int maxval = 0;
  in >> magic >> pnm.width >> pnm.height >> maxval;
  // Consumes the single whitespace byte between maxval and the raster.
  in.get();
  pnm.channels = magic == "P6" ? 3 : (magic == "P5" ? 1 : 0);
  // Any other magic or maxval gives an empty Pnm, which CountMismatches answers with -1.
  if (pnm.channels == 0 || maxval != 255) return {};
  pnm.pixels.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return pnm;
}

// The source picture: smooth gradients, edges and fine texture, so that every
// subsampling and edge block matters.
Byte SourceChannel(Integer x, Integer y, int c) {
  // Each channel gets a sine of its own period (9, 13, 17), a shared diagonal cosine and a +/-15
  // checker of 13 x 11 cells shifted by c; at x = y = 0, c = 0: 128 + 0 + 40 + 15 = 183.
  const double v = 128 + 70 * std::sin((x + 2 * y) / (9.0 + 4 * c)) + 40 * std::cos((x - y) / 6.0) +
                   ((x / 13 + y / 11 + c) % 2 == 0 ? 15 : -15);
  // The cast truncates before clamping, so values land in 0..255.
  return static_cast<Byte>(std::clamp(static_cast<int>(v), 0, 255));
}

std::string SourcePnm(bool grey) {
  // Grey gives "P5\n101 75\n255\n" and one byte per pixel; colour gives "P6" and red, green, blue
  // per pixel.
  std::string out = std::string(grey ? "P5\n" : "P6\n") + std::to_string(kW) + " " + std::to_string(kH) + "\n255\n";
  for (Integer y = 0; y < kH; ++y)
    for (Integer x = 0; x < kW; ++x)
      for (int c = 0; c < (grey ? 1 : 3); ++c) out.push_back(static_cast<char>(SourceChannel(x, y, c)));
  return out;
}

// The source as an ie24RGB bitmap (the PPM's red, green, blue as TRGB).
std::unique_ptr<TIEBitmap> SourceBitmap() {
  auto bmp = std::make_unique<TIEBitmap>();
  bmp->Allocate(kW, kH, ie24RGB);
  for (Integer y = 0; y < kH; ++y) {
    auto* row = static_cast<TRGB*>(bmp->GetScanLine(y));
    // Channel 2 goes first in the braces; CountMismatches reads the same pixels back through .r,
    // .g, .b against PNM bytes 0, 1, 2.
    for (Integer x = 0; x < kW; ++x) row[x] = TRGB{SourceChannel(x, y, 2), SourceChannel(x, y, 1), SourceChannel(x, y, 0)};
  }
  return bmp;
}

// Fresh bitmap and params for each decode; progress records every percentage the reader reports,
// in order.
struct JpegDecoded {
  bool aborted = false;
  std::unique_ptr<TIEBitmap> bitmap = std::make_unique<TIEBitmap>();
  std::unique_ptr<TIOParamsVals> params = std::make_unique<TIOParamsVals>(nullptr);
  std::vector<Integer> progress;
};

struct JpegReadOptions {
  bool preview = false;
  bool rawYCbCr = false;
  // When set, the bytes of a tables-only stream passed as the reader's second stream.
  const std::string* tables = nullptr;
  // Runs on the params before the read, the way tests ask for a scale or a wanted size.
  std::function<void(TIOParamsVals&)> setup = nullptr;
};

// Writes bytes into stream and puts the position back at its start.
void PutBytes(TMemoryStream& stream, const std::string& bytes) {
  stream.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
  // The reader starts at the current position, so the stream is rewound after filling.
  stream.SetPosition(0);
}

JpegDecoded DecodeJpeg(const std::string& bytes, const JpegReadOptions& options = {}) {
  JpegDecoded d;
  // Setup comes first so the read sees the caller's params.
  if (options.setup) options.setup(*d.params);
  TMemoryStream stream, tables;
  PutBytes(stream, bytes);
  if (options.tables != nullptr) {
    PutBytes(tables, *options.tables);
  }
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  progress.OnProgress = [&d](TObject*, Integer per) { d.progress.push_back(per); };
  // The last two arguments are the preview and raw-YCbCr switches.
  ReadJPegStream(&stream, options.tables != nullptr ? &tables : nullptr, d.bitmap.get(), *d.params, progress,
                 options.preview, options.rawYCbCr);
  // The flag is the only failure signal the reader gives.
  d.aborted = aborting;
  return d;
}

struct Encoded {
  bool aborted = false;
  std::string bytes;
  std::vector<Integer> progress;
};

Encoded EncodeJpeg(TIEBitmap* bitmap, const std::function<void(TIOParamsVals&)>& setup = {}) {
  Encoded e;
  TIOParamsVals params(nullptr);
  if (setup) setup(params);
  TMemoryStream stream;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  progress.OnProgress = [&e](TObject*, Integer per) { e.progress.push_back(per); };
  // Writing mirrors decoding: params after setup, progress collected, flag copied out; the bytes
  // are taken even when aborted.
  WriteJPegStream(&stream, bitmap, params, progress);
  e.aborted = aborting;
  e.bytes = StreamString(stream);
  return e;
}

// Pixels of bitmap that differ from a djpeg PNM (grey PNMs compare with every
// channel); the first few are reported.
int CountMismatches(TIEBitmap* bitmap, const Pnm& pnm) {
  // Returns -1 on a size mismatch or an unparsed PNM, else the count of differing pixels.
  EXPECT_EQ(bitmap->GetPixelFormat(), ie24RGB);
  EXPECT_EQ(bitmap->GetWidth(), pnm.width);
  EXPECT_EQ(bitmap->GetHeight(), pnm.height);
  if (bitmap->GetWidth() != pnm.width || bitmap->GetHeight() != pnm.height || pnm.channels == 0) return -1;
  int wrong = 0;
  for (int y = 0; y < pnm.height; ++y) {
    const auto* row = static_cast<const TRGB*>(bitmap->GetScanLine(y));
    for (int x = 0; x < pnm.width; ++x) {
      // PNM pixel (x, y) starts at byte (y x width + x) x channels.
      const auto* p = reinterpret_cast<const Byte*>(pnm.pixels.data()) + (static_cast<size_t>(y) * pnm.width + x) * pnm.channels;
      // A grey PNM has its one byte compared with all three components.
      const Byte r = p[0], g = p[pnm.channels == 3 ? 1 : 0], b = p[pnm.channels == 3 ? 2 : 0];
      if (row[x].r != r || row[x].g != g || row[x].b != b) {
        if (++wrong <= 3)
          ADD_FAILURE() << "(" << x << "," << y << ") got " << int(row[x].r) << "," << int(row[x].g) << ","
                        << int(row[x].b) << " djpeg " << int(r) << "," << int(g) << "," << int(b);
      }
    }
  }
  return wrong;
}

// The marker segments before the first SOS: code and payload.
std::vector<std::pair<Byte, std::string>> Segments(const std::string& file) {
  std::vector<std::pair<Byte, std::string>> out;
  size_t i = 2;
  // Stops at SOS, at a non-0xFF byte or with fewer than four bytes left.
  while (i + 4 <= file.size() && static_cast<Byte>(file[i]) == 0xFF) {
    const Byte code = static_cast<Byte>(file[i + 1]);
    if (code == 0xDA) break;
    const size_t len = (static_cast<Byte>(file[i + 2]) << 8) | static_cast<Byte>(file[i + 3]);
    // The payload excludes the two length bytes: len - 2 bytes from i + 4.
    out.emplace_back(code, file.substr(i + 4, len - 2));
    i += 2 + len;
  }
  return out;
}

std::string RunTool(const std::vector<std::string>& argv) {
  int exitCode = -1;
  // A nonzero exit adds a failure, but the output is still returned.
  const std::string out = larktest::RunCommand(argv, &exitCode);
  EXPECT_EQ(exitCode, 0) << argv[0] << ": " << out;
  return out;
}

// ---------------------------------------------------------------------------
// Files from the peers

struct PeerFile {
  const char* name;
  std::vector<std::string> argv;  // "{ppm}", "{pgm}", "{dir}" and "{out}" are replaced
  TIOJPEGColorspace colorSpace;
  Integer samples;
  bool progressive;
};

// Built once; the order matters because im_exif_iptc reads pil_exif.jpg and cjpeg_comment reads
// cjpeg_420.jpg, both made earlier in the list.
const std::vector<PeerFile>& JpegPeerFiles() {
  static const std::vector<PeerFile> files = {
      {"cjpeg_420", {"cjpeg", "-quality", "85", "-outfile", "{out}", "{ppm}"}, ioJPEG_YCbCr, 3, false},
      {"cjpeg_444", {"cjpeg", "-sample", "1x1", "-outfile", "{out}", "{ppm}"}, ioJPEG_YCbCr, 3, false},
      {"cjpeg_422", {"cjpeg", "-sample", "2x1", "-outfile", "{out}", "{ppm}"}, ioJPEG_YCbCr, 3, false},
      {"cjpeg_411", {"cjpeg", "-sample", "4x1", "-outfile", "{out}", "{ppm}"}, ioJPEG_YCbCr, 3, false},
      {"cjpeg_440", {"cjpeg", "-sample", "1x2", "-outfile", "{out}", "{ppm}"}, ioJPEG_YCbCr, 3, false},
      {"cjpeg_progressive", {"cjpeg", "-progressive", "-outfile", "{out}", "{ppm}"}, ioJPEG_YCbCr, 3, true},
      {"cjpeg_restart_rows", {"cjpeg", "-restart", "1", "-outfile", "{out}", "{ppm}"}, ioJPEG_YCbCr, 3, false},
      {"cjpeg_restart_blocks_optimized",
       {"cjpeg", "-restart", "3B", "-optimize", "-sample", "2x1", "-outfile", "{out}", "{ppm}"},
       ioJPEG_YCbCr,
       3,
       false},
      {"cjpeg_greyscale", {"cjpeg", "-grayscale", "-outfile", "{out}", "{ppm}"}, ioJPEG_GRAYLEV, 1, false},
      {"cjpeg_pgm", {"cjpeg", "-quality", "70", "-outfile", "{out}", "{pgm}"}, ioJPEG_GRAYLEV, 1, false},
      {"cjpeg_rgb", {"cjpeg", "-rgb", "-outfile", "{out}", "{ppm}"}, ioJPEG_RGB, 3, false},
      {"cjpeg_arithmetic", {"cjpeg", "-arithmetic", "-outfile", "{out}", "{ppm}"}, ioJPEG_YCbCr, 3, false},
      {"im_default", larktest::MagickConvert({"{ppm}", "-quality", "80", "{out}"}), ioJPEG_YCbCr, 3, false},
      {"im_444", larktest::MagickConvert({"{ppm}", "-quality", "95", "{out}"}), ioJPEG_YCbCr, 3, false},
      {"im_422", larktest::MagickConvert({"{ppm}", "-sampling-factor", "2x1", "{out}"}), ioJPEG_YCbCr, 3, false},
      {"im_411", larktest::MagickConvert({"{ppm}", "-sampling-factor", "4:1:1", "{out}"}), ioJPEG_YCbCr, 3, false},
      {"im_progressive", larktest::MagickConvert({"{ppm}", "-interlace", "JPEG", "{out}"}), ioJPEG_YCbCr, 3, true},
      {"im_greyscale", larktest::MagickConvert({"{ppm}", "-colorspace", "Gray", "{out}"}), ioJPEG_GRAYLEV, 1, false},
      {"im_ycck", larktest::MagickConvert({"{ppm}", "-colorspace", "CMYK", "{out}"}), ioJPEG_YCbCrK, 4, false},
      {"im_ycck_progressive", larktest::MagickConvert({"{ppm}", "-colorspace", "CMYK", "-interlace", "JPEG", "{out}"}),
       ioJPEG_YCbCrK, 4, true},
      {"pil_cmyk",
       {kPython, "-c", "import sys; from PIL import Image; Image.open(sys.argv[1]).convert('CMYK').save(sys.argv[2])",
        "{ppm}", "{out}"},
       ioJPEG_CMYK,
       4,
       false},
      {"pil_exif",
       {kPython, "-c",
        "import sys; from PIL import Image\n"
        "e = Image.Exif(); e[0x010f] = 'LarkCam'; e[0x0112] = 1\n"
        "Image.open(sys.argv[1]).save(sys.argv[2], exif=e.tobytes(), quality=90)",
        "{ppm}", "{out}"},
       ioJPEG_YCbCr,
       3,
       false},
      // ImageMagick keeps the EXIF block of its input and adds the IPTC resource.
      {"im_exif_iptc",
       larktest::MagickConvert({"{dir}pil_exif.jpg", "-quality", "75", "-profile", "8BIM:{dir}iptc.8bim", "{out}"}),
       ioJPEG_YCbCr, 3, false},
      {"cjpeg_comment", {"wrjpgcom", "-comment", "lark comment", "{dir}cjpeg_420.jpg"}, ioJPEG_YCbCr, 3, false},
  };
  return files;
}

class JpegCodec : public ::testing::Test {
 protected:
  // Runs once for the whole suite: it writes the source PPM and PGM and the IPTC resource, then
  // runs every peer command, so all tests share the same files in dir_.
  static void SetUpTestSuite() {
    for (const char* tool : {"cjpeg", "djpeg", "wrjpgcom"}) larktest::RequireProgram(tool);
    larktest::MagickConvert();
    dir_ = new larktest::TempDir();
    const std::string& d = dir_->Path();
    WriteFile(d + "src.ppm", SourcePnm(false));
    WriteFile(d + "src.pgm", SourcePnm(true));
    // An IPTC caption under a Photoshop resource header.
    const std::string iim = std::string("\x1c\x02\x78\x00\x05", 5) + "Hello";
    // 8BIM, id 0x0404, an empty name padded to two bytes, a four-byte size whose low byte is 10,
    // then the data; 10 is even, so no pad byte follows.
    std::string res = "8BIM" + std::string("\x04\x04\x00\x00", 4) + std::string("\x00\x00\x00", 3) +
                      static_cast<char>(iim.size()) + iim + std::string(iim.size() % 2, '\0');
    WriteFile(d + "iptc.8bim", res);
    for (const PeerFile& f : JpegPeerFiles()) {
      std::vector<std::string> argv;
      for (std::string a : f.argv) {
        const auto replace = [&a](const std::string& key, const std::string& value) {
          // Replaces every occurrence, searching again from the start after each.
          for (size_t p; (p = a.find(key)) != std::string::npos;) a.replace(p, key.size(), value);
        };
        replace("{ppm}", d + "src.ppm");
        replace("{pgm}", d + "src.pgm");
        replace("{dir}", d);
        // The output path is dir_ plus the file's name plus ".jpg".
        replace("{out}", d + f.name + ".jpg");
        argv.push_back(a);
      }
      int exitCode = -1;
      const std::string out = larktest::RunCommand(argv, &exitCode);
      ASSERT_EQ(exitCode, 0) << f.name << ": " << out;
      // wrjpgcom's argv has no {out}; it writes the commented file to standard output, which is
      // saved here under the case's name.
      if (std::string(f.name) == "cjpeg_comment") WriteFile(d + f.name + ".jpg", out);
    }
  }
  static void TearDownTestSuite() {
    // dir_ is shared by every test of the suite and freed once after the last.
    delete dir_;
    dir_ = nullptr;
  }
  static std::string Path(const std::string& name) { return dir_->Path() + name; }
  static std::string File(const std::string& name) { return ReadFile(Path(name + ".jpg")); }
  // djpeg's decoding of a file, with extra switches, as a PNM.
  static Pnm Djpeg(const std::string& name, std::vector<std::string> switches = {}) {
    // Each call overwrites name.djpeg.pnm, so the PNM is current only until the next Djpeg of the
    // same name.
    const std::string out = Path(name + ".djpeg.pnm");
    std::vector<std::string> argv = {"djpeg", "-pnm"};
    argv.insert(argv.end(), switches.begin(), switches.end());
    argv.insert(argv.end(), {"-outfile", out, Path(name + ".jpg")});
    // A failed djpeg adds a failure; ReadPnm then gives whatever it can parse.
    RunTool(argv);
    return ReadPnm(out);
  }
  static larktest::TempDir* dir_;
};
larktest::TempDir* JpegCodec::dir_ = nullptr;

TEST_F(JpegCodec, PeerFilesDecodeToDjpegPixels) {
  for (const PeerFile& f : JpegPeerFiles()) {
    SCOPED_TRACE(f.name);
    JpegDecoded d = DecodeJpeg(File(f.name));
    ASSERT_FALSE(d.aborted);
    EXPECT_EQ(d.params->JPEG_ColorSpace, f.colorSpace);
    EXPECT_EQ(d.params->SamplesPerPixel, f.samples);
    EXPECT_EQ(d.params->BitsPerSample, 8);
    EXPECT_EQ(d.params->JPEG_Progressive, f.progressive);
    EXPECT_EQ(d.params->Width, kW);
    EXPECT_EQ(d.params->Height, kH);
    EXPECT_EQ(d.params->JPEG_OriginalWidth, kW);
    EXPECT_EQ(d.params->JPEG_ScaleUsed, 1);
    EXPECT_EQ(d.params->JPEG_WarningTot, 0);
    EXPECT_EQ(CountMismatches(d.bitmap.get(), Djpeg(f.name)), 0);
    // One progress report per row: 75 in all, ending at 100.
    ASSERT_EQ(d.progress.size(), static_cast<size_t>(kH));
    EXPECT_EQ(d.progress.back(), 100);
  }
}

TEST_F(JpegCodec, ScaledReadsMatchDjpegScale) {
  const char* const names[] = {"cjpeg_420", "cjpeg_411", "cjpeg_progressive", "cjpeg_greyscale", "im_ycck"};
  const struct {
    TIOJPEGScale scale;
    Integer denominator;
  } scales[] = {{ioJPEG_HALF, 2}, {ioJPEG_QUARTER, 4}, {ioJPEG_EIGHTH, 8}};
  for (const char* name : names) {
    for (const auto& s : scales) {
      SCOPED_TRACE(std::string(name) + " 1/" + std::to_string(s.denominator));
      // The scale goes in through setup; JPEG_ScaleUsed then reports the denominator applied.
      JpegDecoded d = DecodeJpeg(File(name), {.setup = [&](TIOParamsVals& p) { p.JPEG_Scale = s.scale; }});
      ASSERT_FALSE(d.aborted);
      EXPECT_EQ(d.params->JPEG_ScaleUsed, s.denominator);
      EXPECT_EQ(d.params->JPEG_OriginalWidth, kW);
      EXPECT_EQ(d.params->JPEG_OriginalHeight, kH);
      EXPECT_EQ(CountMismatches(d.bitmap.get(), Djpeg(name, {"-scale", "1/" + std::to_string(s.denominator)})), 0);
    }
    // Asked for 25 x 18: 1/4 still covers it (25 x 18), 1/8 would not (12 x 9).
    SCOPED_TRACE(std::string(name) + " autocalc");
    JpegDecoded d = DecodeJpeg(File(name), {.setup = [](TIOParamsVals& p) {
                                      p.JPEG_Scale = ioJPEG_AUTOCALC;
                                      p.Width = 25;
                                      p.Height = 18;
                                    }});
    ASSERT_FALSE(d.aborted);
    EXPECT_EQ(d.params->JPEG_ScaleUsed, 4);
    EXPECT_EQ(CountMismatches(d.bitmap.get(), Djpeg(name, {"-scale", "1/4"})), 0);
  }
}

TEST_F(JpegCodec, AutocalcPicksLargestReductionThatCoversWantedSize) {
  // 1/8 of 1600 x 1200 is 200 x 150, which covers 100 x 75; for 640 x 480, 1/8 gives 80 x 60, too
  // small, and 1/4 gives 160 x 120.
  const struct {
    Integer fileW, fileH, wantW, wantH, denominator, outW, outH;
  } cases[] = {
      {1600, 1200, 100, 75, 8, 200, 150},
      {640, 480, 100, 75, 4, 160, 120},
      {640, 480, 0, 75, 1, 640, 480},     // no wanted size: full size
      {640, 480, 700, 500, 1, 640, 480},  // nothing covers it: full size
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.fileW) + "x" + std::to_string(c.fileH) + " want " + std::to_string(c.wantW) +
                 "x" + std::to_string(c.wantH));
    TIEBitmap bmp;
    bmp.Allocate(c.fileW, c.fileH, ie24RGB);
    // A flat colour: only the sizes matter here.
    bmp.Fill(0x336699);
    Encoded e = EncodeJpeg(&bmp);
    ASSERT_FALSE(e.aborted);
    JpegDecoded d = DecodeJpeg(e.bytes, {.setup = [&](TIOParamsVals& p) {
                                   p.JPEG_Scale = ioJPEG_AUTOCALC;
                                   p.Width = c.wantW;
                                   p.Height = c.wantH;
                                 }});
    ASSERT_FALSE(d.aborted);
    EXPECT_EQ(d.params->JPEG_ScaleUsed, c.denominator);
    EXPECT_EQ(d.bitmap->GetWidth(), c.outW);
    EXPECT_EQ(d.bitmap->GetHeight(), c.outH);
    // Params carry the size delivered, not the file's.
    EXPECT_EQ(d.params->Width, c.outW);
    EXPECT_EQ(d.params->Height, c.outH);
  }
}

TEST_F(JpegCodec, GdkPixbufReferenceAndHostileFiles) {
  const std::string base = "/usr/libexec/installed-tests/gdk-pixbuf/test-images/";
  // The path is fixed; a missing package fails the test rather than skipping it.
  ASSERT_TRUE(std::filesystem::exists(base)) << "gdk-pixbuf-tests is not installed; run scripts/install-deps";
  // cat.jpg as djpeg reads it.
  std::filesystem::copy_file(base + "reftests/cat.jpg", Path("cat.jpg"),
                             std::filesystem::copy_options::overwrite_existing);
  JpegDecoded cat = DecodeJpeg(File("cat"));
  ASSERT_FALSE(cat.aborted);
  EXPECT_EQ(CountMismatches(cat.bitmap.get(), Djpeg("cat")), 0);
  // Hostile and randomly modified files load or abort, without a crash or an
  // exception.
  for (const char* name : {"fail/CVE-2017-2862.jpg", "randomly-modified/valid.1.jpeg",
                           "randomly-modified/valid.2.jpeg", "randomly-modified/bug775697.jpg"}) {
    SCOPED_TRACE(name);
    JpegDecoded d = DecodeJpeg(ReadFile(base + name));
    // Nothing is asserted about an aborted read; a finished one must agree with its params.
    if (!d.aborted) {
      EXPECT_EQ(d.bitmap->GetWidth(), d.params->Width);
      EXPECT_EQ(d.bitmap->GetHeight(), d.params->Height);
    }
  }
}

// ---------------------------------------------------------------------------
// Markers

TEST_F(JpegCodec, MarkersComeBackInFileOrderWithoutJfifHeader) {
  const std::string file = File("im_exif_iptc");
  const auto segments = Segments(file);
  ASSERT_GE(segments.size(), 3u);
  // The first segment is APP0, the JFIF header.
  ASSERT_EQ(segments[0].first, 0xE0);
  JpegDecoded d = DecodeJpeg(file);
  ASSERT_FALSE(d.aborted);
  TIEMarkerList& list = *d.params->JPEG_MarkerList;
  std::vector<std::pair<Byte, std::string>> want;
  for (const auto& s : segments)
    if (s.first >= 0xE1 && s.first <= 0xEF) want.push_back(s);
  ASSERT_EQ(want.size(), 2u);  // APP13 (IPTC) then APP1 (EXIF), as ImageMagick wrote them
  EXPECT_EQ(want[0].first, 0xED);
  EXPECT_EQ(want[1].first, 0xE1);
  ASSERT_EQ(list.GetCount(), 2);
  for (Integer i = 0; i < 2; ++i) {
    EXPECT_EQ(list.GetMarkerType(i), want[static_cast<size_t>(i)].first);
    // Data is the payload only, without marker or length bytes.
    EXPECT_EQ(std::string(static_cast<const char*>(list.GetMarkerData(i)), static_cast<size_t>(list.GetMarkerLength(i))),
              want[static_cast<size_t>(i)].second);
  }

  // A COM marker is kept as well.
  JpegDecoded commented = DecodeJpeg(File("cjpeg_comment"));
  ASSERT_FALSE(commented.aborted);
  // The COM segment is looked up by type.
  const Integer com = commented.params->JPEG_MarkerList->IndexOf(0xFE);
  ASSERT_GE(com, 0);
  EXPECT_EQ(std::string(static_cast<const char*>(commented.params->JPEG_MarkerList->GetMarkerData(com)),
                        static_cast<size_t>(commented.params->JPEG_MarkerList->GetMarkerLength(com))),
            "lark comment");
}

TEST_F(JpegCodec, WritingRecreatesJfifThenTheMarkerList) {
  for (const char* name : {"pil_exif", "im_exif_iptc"}) {
    SCOPED_TRACE(name);
    JpegDecoded d = DecodeJpeg(File(name));
    ASSERT_FALSE(d.aborted);
    if (std::string(name) == "pil_exif") {
      // pil_exif holds a single APP1 in the list.
      ASSERT_EQ(d.params->JPEG_MarkerList->GetCount(), 1);
    }
    // The decoded list is copied into the write params before writing.
    Encoded e = EncodeJpeg(d.bitmap.get(), [&](TIOParamsVals& p) { p.JPEG_MarkerList->Assign(d.params->JPEG_MarkerList.get()); });
    ASSERT_FALSE(e.aborted);
    const auto written = Segments(e.bytes);
    std::vector<std::pair<Byte, std::string>> apps;
    for (const auto& s : written)
      if (s.first >= 0xE0 && s.first <= 0xEF) apps.push_back(s);
    TIEMarkerList& list = *d.params->JPEG_MarkerList;
    // One APP segment more than the list: the JFIF header the writer adds itself.
    ASSERT_EQ(apps.size(), static_cast<size_t>(list.GetCount()) + 1);
    EXPECT_EQ(apps[0].first, 0xE0);
    // JFIF comes first, then each entry in list order, payloads byte for byte.
    EXPECT_EQ(apps[0].second.substr(0, 5), std::string("JFIF\0", 5));
    for (Integer i = 0; i < list.GetCount(); ++i) {
      EXPECT_EQ(apps[static_cast<size_t>(i) + 1].first, list.GetMarkerType(i));
      EXPECT_EQ(apps[static_cast<size_t>(i) + 1].second,
                std::string(static_cast<const char*>(list.GetMarkerData(i)),
                            static_cast<size_t>(list.GetMarkerLength(i))));
    }
    // Read back: the same list.
    JpegDecoded back = DecodeJpeg(e.bytes);
    ASSERT_FALSE(back.aborted);
    // The JFIF header read back does not re-enter the list.
    EXPECT_EQ(back.params->JPEG_MarkerList->GetCount(), list.GetCount());
  }
}

// A file of 60,000 markers (only a hostile one looks like this) reads in time linear
// in its size: the first 1,024 are kept, in file order, and the picture and the
// JFIF resolution are read as without them.
TEST_F(JpegCodec, MarkersBeyondTheBoundAreReadOverAndDropped) {
  const std::string file = File("cjpeg_420");
  JpegDecoded plain = DecodeJpeg(file);
  ASSERT_FALSE(plain.aborted);
  ASSERT_EQ(static_cast<Byte>(file[2]), 0xFF);
  ASSERT_EQ(static_cast<Byte>(file[3]), 0xE0);  // the JFIF header follows SOI
  // With an APP0 length of 16 the insertion point is 4 + 16 = 20, right after the JFIF header, so
  // its resolution is still found.
  const size_t jfifEnd = 4 + ((static_cast<Byte>(file[4]) << 8) | static_cast<Byte>(file[5]));
  std::string many = file.substr(0, jfifEnd);
  many.reserve(file.size() + 60000 * 6);
  for (int i = 0; i < 60000; ++i) {
    // Comments "0" .. "9" by turns, so order shows.
    many += std::string("\xFF\xFE\x00\x03", 4);
    many += static_cast<char>('0' + i % 10);
  }
  many += file.substr(jfifEnd);
  JpegDecoded d = DecodeJpeg(many);
  ASSERT_FALSE(d.aborted);
  TIEMarkerList& list = *d.params->JPEG_MarkerList;
  ASSERT_EQ(list.GetCount(), 1024);
  // Every 97th entry is checked; entry i must hold digit i % 10, so the kept ones are the first
  // ones, in order.
  for (Integer i = 0; i < list.GetCount(); i += 97) {
    EXPECT_EQ(list.GetMarkerType(i), 0xFE);
    ASSERT_EQ(list.GetMarkerLength(i), 1);
    EXPECT_EQ(static_cast<const char*>(list.GetMarkerData(i))[0], static_cast<char>('0' + i % 10));
  }
  // The flood must disturb neither the JFIF density nor the picture.
  EXPECT_EQ(d.params->DpiX, plain.params->DpiX);
  EXPECT_EQ(d.params->DpiY, plain.params->DpiY);
  ASSERT_EQ(d.bitmap->GetWidth(), plain.bitmap->GetWidth());
  ASSERT_EQ(d.bitmap->GetHeight(), plain.bitmap->GetHeight());
  for (Integer y = 0; y < d.bitmap->GetHeight(); ++y)
    ASSERT_EQ(std::memcmp(d.bitmap->GetScanLine(y), plain.bitmap->GetScanLine(y), static_cast<size_t>(d.bitmap->GetWidth()) * 3), 0);
}

// ---------------------------------------------------------------------------
// Reader edge cases

TEST_F(JpegCodec, LeadingJunkUpToNinetyNineBytesIsSkipped) {
  const std::string file = File("cjpeg_420");
  const Pnm want = Djpeg("cjpeg_420");
  // 0, 40 and 99 bytes of junk are found and skipped; 100 is one too many.
  for (size_t junk : {0u, 40u, 99u, 100u}) {
    SCOPED_TRACE(junk);
    const std::string bytes = std::string(junk, '\x11') + file;
    TMemoryStream stream;
    PutBytes(stream, bytes);
    // JpegTryStream answers with the offset of the start marker or -1, and leaves the position
    // where it found it.
    EXPECT_EQ(JpegTryStream(&stream), junk < 100 ? static_cast<Integer>(junk) : -1);
    EXPECT_EQ(stream.GetPosition(), 0);
    JpegDecoded d = DecodeJpeg(bytes);
    EXPECT_EQ(d.aborted, junk >= 100);
    if (junk < 100) {
      EXPECT_EQ(CountMismatches(d.bitmap.get(), want), 0);
    }
  }
  // The position found is absolute and the stream is left where it was.
  TMemoryStream stream;
  const std::string bytes = std::string(10, 'x') + file;
  stream.WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
  stream.SetPosition(3);
  // Offset 10 from the start of the stream, not 7 from the position 3.
  EXPECT_EQ(JpegTryStream(&stream), 10);
  EXPECT_EQ(stream.GetPosition(), 3);
  TMemoryStream tiny;
  tiny.WriteBuffer("\xFF\xD8", 2);
  tiny.SetPosition(0);
  // SOI alone, two bytes, is not taken as a JPEG.
  EXPECT_EQ(JpegTryStream(&tiny), -1);
}

TEST_F(JpegCodec, ResolutionFromJfifDensity) {
  auto bmp = SourceBitmap();
  Encoded e = EncodeJpeg(bmp.get(), [](TIOParamsVals& p) {
    p.DpiX = 300;
    p.DpiY = 150;
  });
  ASSERT_FALSE(e.aborted);
  // JFIF APP0 at offset 2: FF E0, length, "JFIF\0", version (2), unit, X, Y.
  ASSERT_EQ(e.bytes.substr(6, 5), std::string("JFIF\0", 5));
  // Offsets: 2-3 marker, 4-5 length, 6-10 "JFIF\0", 11-12 version, 13 unit, 14-15 X density, 16-17
  // Y density; unit 1 is dots per inch.
  EXPECT_EQ(e.bytes[13], 1);
  JpegDecoded d = DecodeJpeg(e.bytes);
  EXPECT_EQ(d.params->DpiX, 300);
  EXPECT_EQ(d.params->DpiY, 150);

  // Sets the unit and writes the density as a 16-bit big-endian value in both fields.
  const auto patched = [&](char unit, Byte density) {
    std::string b = e.bytes;
    b[13] = unit;
    b[14] = b[16] = 0;
    b[15] = b[17] = static_cast<char>(density);
    return b;
  };
  JpegDecoded cm = DecodeJpeg(patched(2, 118));  // dots per centimetre
  // 118 dots per centimetre x 2.54 = 299.72, cut to 299.
  EXPECT_EQ(cm.params->DpiX, 299);
  EXPECT_EQ(cm.params->DpiY, 299);
  // Unit 0 is an aspect ratio only, and a file without JFIF header carries no
  // resolution: both give the screen's.
  JpegDecoded aspect = DecodeJpeg(patched(0, 1));
  EXPECT_EQ(aspect.params->DpiX, 96);
  JpegDecoded noJfif = DecodeJpeg(File("im_ycck"));
  EXPECT_EQ(noJfif.params->DpiX, 96);
  EXPECT_EQ(noJfif.params->DpiY, 96);
  // The writer puts the screen's resolution for 0.
  Encoded zero = EncodeJpeg(bmp.get());
  // Byte 15 is the low byte of the X density.
  EXPECT_EQ(static_cast<Byte>(zero.bytes[15]), 96);
}

TEST_F(JpegCodec, PreviewFillsParamsAndLeavesBitmap) {
  JpegDecoded d;
  // A small grey bitmap filled with 7 shows below that a preview leaves it alone.
  d.bitmap->Allocate(3, 2, ie8g);
  d.bitmap->Fill(7);
  {
    TMemoryStream stream;
    const std::string bytes = File("im_exif_iptc");
    PutBytes(stream, bytes);
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    // These values must be overwritten: ImageMagick's header sets no unit, giving 96.
    d.params->DpiX = d.params->DpiY = 5;
    // The sixth argument true asks for a preview.
    ReadJPegStream(&stream, nullptr, d.bitmap.get(), *d.params, progress, true, false);
    d.aborted = aborting;
  }
  ASSERT_FALSE(d.aborted);
  EXPECT_EQ(d.params->Width, kW);
  EXPECT_EQ(d.params->Height, kH);
  EXPECT_EQ(d.params->JPEG_ColorSpace, ioJPEG_YCbCr);
  EXPECT_EQ(d.params->DpiX, 96);  // unit 0 in ImageMagick's JFIF header
  EXPECT_EQ(d.params->JPEG_MarkerList->GetCount(), 2);
  EXPECT_EQ(d.bitmap->GetWidth(), 3);
  EXPECT_EQ(d.bitmap->GetHeight(), 2);
  EXPECT_EQ(d.bitmap->GetPixelFormat(), ie8g);
  EXPECT_EQ(d.bitmap->GetPixels_ie8(2, 1), 7);

  JpegDecoded progressive = DecodeJpeg(File("cjpeg_progressive"), {.preview = true});
  ASSERT_FALSE(progressive.aborted);
  EXPECT_TRUE(progressive.params->JPEG_Progressive);
  // JpegDecoded's default bitmap stays empty in a preview.
  EXPECT_EQ(progressive.bitmap->GetWidth(), 0);
}

TEST_F(JpegCodec, TruncatedFileWarnsAndDeliversEveryRow) {
  for (const char* name : {"cjpeg_420", "cjpeg_progressive"}) {
    SCOPED_TRACE(name);
    const std::string file = File(name);
    // The first 60% of the file: a read that warns but still delivers a full bitmap and finishes
    // progress at 100.
    JpegDecoded d = DecodeJpeg(file.substr(0, file.size() * 6 / 10));
    EXPECT_FALSE(d.aborted);
    EXPECT_GT(d.params->JPEG_WarningTot, 0);
    EXPECT_NE(d.params->JPEG_WarningCode, 0);
    EXPECT_EQ(d.bitmap->GetWidth(), kW);
    EXPECT_EQ(d.bitmap->GetHeight(), kH);
    ASSERT_FALSE(d.progress.empty());
    EXPECT_EQ(d.progress.back(), 100);
    // A whole file afterwards: the warnings are those of the new read.
    TIOParamsVals& params = *d.params;
    TMemoryStream stream;
    PutBytes(stream, file);
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    ReadJPegStream(&stream, nullptr, d.bitmap.get(), params, progress, false, false);
    EXPECT_FALSE(aborting);
    EXPECT_EQ(params.JPEG_WarningTot, 0);
    EXPECT_EQ(params.JPEG_WarningCode, 0);
  }
}

TEST_F(JpegCodec, BrokenInputEndsInAbortFlag) {
  const std::string good = File("cjpeg_420");
  std::string hugeSof = EncodeJpeg(SourceBitmap().get()).bytes;
  // SOF0 of our own file: declare 60000 x 60000 pixels in a file of a few KB.
  const size_t sof = hugeSof.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  // Height and width both become 0xEA60, 60000.
  hugeSof[sof + 5] = hugeSof[sof + 7] = static_cast<char>(0xEA);
  hugeSof[sof + 6] = hugeSof[sof + 8] = 0x60;
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"only SOI", "\xFF\xD8\xFF"},
      {"garbage after SOI", std::string("\xFF\xD8\xFF\x01", 4) + std::string(500, '\x42')},
      {"no image", std::string("\xFF\xD8\xFF\xD9", 4)},
      {"header cut", good.substr(0, 100)},
      {"huge image in a small file", hugeSof},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    JpegDecoded d = DecodeJpeg(c.bytes);
    // Every case must abort both a full read and a preview.
    EXPECT_TRUE(d.aborted);
    JpegDecoded preview = DecodeJpeg(c.bytes, {.preview = true});
    EXPECT_TRUE(preview.aborted);
  }
  // A bitmap is needed unless it is a preview.
  TMemoryStream stream;
  PutBytes(stream, good);
  TIOParamsVals params(nullptr);
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  // A null bitmap without preview aborts the read.
  ReadJPegStream(&stream, nullptr, nullptr, params, progress, false, false);
  EXPECT_TRUE(aborting);
}

// A file of `components` components of no known colour space, written straight
// with the library.
std::string UnknownLayoutFile(int components, int width, int height) {
  // jpeg_std_error's default handler exits the process on a library error, so an error here ends
  // the whole run rather than one test.
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer jpeg_mem_dest allocates it with malloc and sets size when compression
  // finishes; it is freed below with free.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = components;
  // JCS_UNKNOWN on both sides: components are stored as given, with no colour conversion; every
  // sample is 200.
  cinfo.in_color_space = JCS_UNKNOWN;
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, JCS_UNKNOWN);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(static_cast<size_t>(width * components), 200);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return out;
}

// A baseline frame of 37 x 9 pixels with `components` components and one scan over
// the first four of them (the most a scan may hold), cut right after the scan
// header: the decoder fills in the rest and uses its standard Huffman tables.
std::string HandMadeFile(int components) {
  std::string f = "\xFF\xD8";
  // DQT of length 0x43, 67: two length bytes, the table id byte 0 and 64 entries of 1.
  f += std::string("\xFF\xDB\x00\x43\x00", 5) + std::string(64, '\x01');
  // SOF0: length 8 + 3 x components (17 for three), precision 8, height 0x0009 = 9, width 0x0025 =
  // 37, then the component count.
  f += std::string("\xFF\xC0\x00", 3) + static_cast<char>(8 + 3 * components) + std::string("\x08\x00\x09\x00\x25", 5) +
       static_cast<char>(components);
  // Each component: id c, sampling 1 x 1 (0x11), quantisation table 0.
  for (int c = 1; c <= components; ++c) f += std::string{static_cast<char>(c), '\x11', '\x00'};
  const int inScan = std::min(components, 4);
  // SOS length 6 + 2 x k, so 14 for four scan components.
  f += std::string("\xFF\xDA\x00", 3) + static_cast<char>(6 + 2 * inScan) + static_cast<char>(inScan);
  // Each scan component uses Huffman tables 0, though the file defines none.
  for (int c = 1; c <= inScan; ++c) f += std::string{static_cast<char>(c), '\x00'};
  // Spectral selection 0 to 63 and no successive approximation: a baseline scan.
  f += std::string("\x00\x3F\x00", 3);
  // EOI follows the scan header at once, with no entropy-coded data.
  return f + "\xFF\xD9";
}

// Rows hold three bytes per pixel: a layout the reader cannot convert to that ends
// in the abort flag instead of overrunning the rows.
TEST_F(JpegCodec, UnknownComponentLayoutsAreRefused) {
  // Two components of unknown colour space cannot become three-byte rows.
  JpegDecoded two = DecodeJpeg(UnknownLayoutFile(2, 37, 9));
  EXPECT_TRUE(two.aborted);
  // The hand-made frame itself is readable with three components.
  JpegDecoded three = DecodeJpeg(HandMadeFile(3));
  EXPECT_FALSE(three.aborted);
  EXPECT_EQ(three.bitmap->GetWidth(), 37);
  // Five and ten components, only four of them in the scan, must be refused as well.
  for (int components : {5, 10}) {
    SCOPED_TRACE(components);
    JpegDecoded d = DecodeJpeg(HandMadeFile(components));
    EXPECT_TRUE(d.aborted);
  }
}

// Gives the first n bytes, then raises, as a failing file would.
class FailingStream : public TMemoryStream {
 public:
  // goodBytes_ counts from the stream's start, not from the first read.
  explicit FailingStream(Int64 goodBytes) : goodBytes_(goodBytes) {}
  Integer Read(void* buffer, Integer count) override {
    // left is measured from the position before the read; a read starting at or past goodBytes_
    // throws, one spanning it is shortened: with 50 good bytes, a read of 4096 at position 40
    // returns 10 and the next one throws.
    const Int64 left = goodBytes_ - GetPosition();
    if (left <= 0) throw EReadError("Stream read error");
    return TMemoryStream::Read(buffer, static_cast<Integer>(std::min<Int64>(count, left)));
  }

 private:
  Int64 goodBytes_;
};

TEST_F(JpegCodec, StreamErrorsEndTheReadQuietly) {
  const std::string file = File("cjpeg_420");
  // 0 and 50 bytes end before the header is whole; half the file gets past it.
  for (Int64 good : {Int64{0}, Int64{50}, static_cast<Int64>(file.size() / 2)}) {
    SCOPED_TRACE(good);
    FailingStream stream(good);
    PutBytes(stream, file);
    TIEBitmap bmp;
    TIOParamsVals params(nullptr);
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    // Without a whole header the read fails; past it, it ends like a truncated file.
    EXPECT_NO_THROW(ReadJPegStream(&stream, nullptr, &bmp, params, progress, false, false));
    EXPECT_EQ(aborting, good < 100);
    if (!aborting) {
      EXPECT_GT(params.JPEG_WarningTot, 0);
    }
  }
}

TEST_F(JpegCodec, CallerAbortStopsTheRowLoop) {
  TMemoryStream stream;
  const std::string file = File("cjpeg_420");
  PutBytes(stream, file);
  TIEBitmap bmp;
  TIOParamsVals params(nullptr);
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  int reports = 0;
  // The caller sets the flag during the tenth report; exactly ten reports shows the row loop
  // checks it after each one and stops.
  progress.OnProgress = [&](TObject*, Integer) {
    if (++reports == 10) aborting = true;
  };
  ReadJPegStream(&stream, nullptr, &bmp, params, progress, false, false);
  EXPECT_TRUE(aborting);
  EXPECT_EQ(reports, 10);
}

// Abbreviated data as TIFF files hold it: the tables in one stream, the image
// without tables in another.
TEST_F(JpegCodec, TablesStreamSuppliesTablesOfAbbreviatedImage) {
  const std::string file = File("cjpeg_422");
  // Both parts start with SOI; DQT and DHT go to tables, every other segment and everything from
  // SOS on go to image.
  std::string tables = "\xFF\xD8", image = "\xFF\xD8";
  size_t i = 2;
  while (i + 4 <= file.size()) {
    const Byte code = static_cast<Byte>(file[i + 1]);
    if (code == 0xDA) {
      image += file.substr(i);
      break;
    }
    const size_t len = (static_cast<Byte>(file[i + 2]) << 8) | static_cast<Byte>(file[i + 3]);
    (code == 0xDB || code == 0xC4 ? tables : image) += file.substr(i, 2 + len);
    i += 2 + len;
  }
  // EOI closes the tables-only stream.
  tables += "\xFF\xD9";
  JpegDecoded alone = DecodeJpeg(image);
  // Without tables the abbreviated image cannot decode.
  EXPECT_TRUE(alone.aborted);
  JpegDecoded d = DecodeJpeg(image, {.tables = &tables});
  ASSERT_FALSE(d.aborted);
  EXPECT_EQ(CountMismatches(d.bitmap.get(), Djpeg("cjpeg_422")), 0);
  const std::string empty;
  // An empty tables stream supplies no tables, so the read fails too.
  JpegDecoded noTables = DecodeJpeg(image, {.tables = &empty});
  EXPECT_TRUE(noTables.aborted);
}

TEST_F(JpegCodec, RawYCbCrDeliversLibrarySamples) {
  TIEBitmap bmp;
  bmp.Allocate(16, 16, ie24RGB);
  // As a TColor the low byte is red.
  bmp.Fill(0x0000FF);  // TColor red
  Encoded e = EncodeJpeg(&bmp, [](TIOParamsVals& p) { p.JPEG_Quality = 100; });
  ASSERT_FALSE(e.aborted);
  JpegDecoded d = DecodeJpeg(e.bytes, {.rawYCbCr = true});
  ASSERT_FALSE(d.aborted);
  // Pixel (8, 8), away from the edges; three bytes per pixel, expected in the order Y, Cb, Cr.
  const auto* px = static_cast<const Byte*>(d.bitmap->GetScanLine(8)) + 8 * 3;
  // Y = 0.299 x 255 = 76.2, Cb = 128 - 0.1687 x 255 = 85.0, Cr = 128 + 0.5 x 255 = 255.5, clamped
  // to 255.
  EXPECT_NEAR(px[0], 76, 2);   // Y of pure red
  EXPECT_NEAR(px[1], 85, 2);   // Cb
  EXPECT_NEAR(px[2], 255, 2);  // Cr
}

// ---------------------------------------------------------------------------
// Writing

struct JpegWriteCase {
  const char* name;
  TIOJPEGColorspace colorSpace;
  bool progressive, optimal;
  TIOJPEGDctMethod dct;
  Integer smooth, quality;
  const char* pillowMode;
  // -1 skips the check, used for grey, whose djpeg output has one channel.
  double maxMeanError;  // against the source, per channel, as djpeg decodes it
};

const JpegWriteCase kJpegWriteCases[] = {
    {"ycbcr", ioJPEG_YCbCr, false, false, ioJPEG_ISLOW, 0, 80, "RGB", 8},
    {"ycbcr_progressive_optimal", ioJPEG_YCbCr, true, true, ioJPEG_ISLOW, 0, 90, "RGB", 7},
    {"ycbcr_fast_smooth", ioJPEG_YCbCr, false, false, ioJPEG_IFAST, 30, 75, "RGB", 14},
    {"ycbcr_float", ioJPEG_YCbCr, false, false, ioJPEG_FLOAT, 0, 80, "RGB", 8},
    {"rgb", ioJPEG_RGB, false, false, ioJPEG_ISLOW, 0, 90, "RGB", 4},
    {"grey", ioJPEG_GRAYLEV, false, false, ioJPEG_ISLOW, 0, 90, "L", -1},
    {"cmyk", ioJPEG_CMYK, false, false, ioJPEG_ISLOW, 0, 95, "CMYK", 4},
    {"ycck", ioJPEG_YCbCrK, true, false, ioJPEG_ISLOW, 0, 95, "CMYK", 4},
};

TEST_F(JpegCodec, WrittenFilesReadByDjpegAndPillow) {
  auto source = SourceBitmap();
  for (const JpegWriteCase& c : kJpegWriteCases) {
    SCOPED_TRACE(c.name);
    Encoded e = EncodeJpeg(source.get(), [&](TIOParamsVals& p) {
      p.JPEG_ColorSpace = c.colorSpace;
      p.JPEG_Progressive = c.progressive;
      p.JPEG_OptimalHuffman = c.optimal;
      p.JPEG_DCTMethod = c.dct;
      p.JPEG_Smooth = c.smooth;
      p.JPEG_Quality = c.quality;
    });
    ASSERT_FALSE(e.aborted);
    // One report per row, finishing at 100.
    ASSERT_EQ(e.progress.size(), static_cast<size_t>(kH));
    EXPECT_EQ(e.progress.back(), 100);
    const std::string name = std::string("ours_") + c.name;
    WriteFile(Path(name + ".jpg"), e.bytes);

    // djpeg reads it, and our reader gives the same pixels.
    const Pnm ref = Djpeg(name);
    ASSERT_EQ(ref.width, kW);
    ASSERT_EQ(ref.height, kH);
    // The reader uses the writer's DCT method; ISLOW output is compared with plain djpeg, the
    // others with djpeg -dct fast or float.
    JpegDecoded back = DecodeJpeg(e.bytes, {.setup = [&](TIOParamsVals& p) { p.JPEG_DCTMethod = c.dct; }});
    ASSERT_FALSE(back.aborted);
    EXPECT_EQ(back.params->JPEG_ColorSpace, c.colorSpace);
    EXPECT_EQ(back.params->JPEG_Progressive, c.progressive);
    EXPECT_EQ(CountMismatches(back.bitmap.get(), c.dct == ioJPEG_ISLOW ? ref : Djpeg(name, {"-dct", c.dct == ioJPEG_IFAST ? "fast" : "float"})), 0);

    // Close to the source, channels in their places (a swapped red and blue would
    // be far off).
    if (c.maxMeanError > 0) {
      ASSERT_EQ(ref.channels, 3);
      double error = 0, swapped = 0;
      for (Integer y = 0; y < kH; ++y)
        for (Integer x = 0; x < kW; ++x)
          for (int ch = 0; ch < 3; ++ch) {
            const int got = static_cast<Byte>(ref.pixels[(static_cast<size_t>(y) * kW + x) * 3 + ch]);
            error += std::abs(got - SourceChannel(x, y, ch));
            // The same pixels against the source with channels 0 and 2 exchanged.
            swapped += std::abs(got - SourceChannel(x, y, 2 - ch));
          }
      EXPECT_LT(error / (kW * kH * 3), c.maxMeanError);
      // The source must differ enough between channels that a swap would exceed twice the limit;
      // otherwise the first check could not tell.
      EXPECT_GT(swapped / (kW * kH * 3), 2 * c.maxMeanError);  // the check can see a swap
    }

    // Pillow reads it in the colour space written.
    int exitCode = -1;
    const std::string out = larktest::RunCommand(
        {kPython, "-c", "import sys; from PIL import Image; im = Image.open(sys.argv[1]); im.load(); print(im.mode, *im.size)",
         Path(name + ".jpg")},
        &exitCode);
    ASSERT_EQ(exitCode, 0) << out;
    EXPECT_EQ(out, std::string(c.pillowMode) + " " + std::to_string(kW) + " " + std::to_string(kH) + "\n");
  }
}

TEST_F(JpegCodec, CmykStoresInvertedInkWithMaximumAsK) {
  TIEBitmap bmp;
  bmp.Allocate(16, 8, ie24RGB);
  // Left 8 columns white, right 8 black.
  bmp.FillRect(0, 0, 7, 7, 0xFFFFFF);  // white
  bmp.FillRect(8, 0, 15, 7, 0x000000);  // black
  Encoded e = EncodeJpeg(&bmp, [](TIOParamsVals& p) {
    p.JPEG_ColorSpace = ioJPEG_CMYK;
    p.JPEG_Quality = 100;
  });
  ASSERT_FALSE(e.aborted);
  WriteFile(Path("cmyk_wb.jpg"), e.bytes);
  // Pillow shows Adobe CMYK inverted: 255 - the stored byte.
  int exitCode = -1;
  const std::string out = larktest::RunCommand(
      {kPython, "-c",
       "import sys; from PIL import Image; im = Image.open(sys.argv[1])\n"
       "print(*[255 - v for v in im.getpixel((3, 3))], *[255 - v for v in im.getpixel((12, 3))])",
       Path("cmyk_wb.jpg")},
      &exitCode);
  ASSERT_EQ(exitCode, 0) << out;
  // The printed values are the stored bytes: 255 in all four channels for white, 0 0 0 1 for
  // black.
  EXPECT_EQ(out, "255 255 255 255 0 0 0 1\n");
  JpegDecoded back = DecodeJpeg(e.bytes);
  ASSERT_FALSE(back.aborted);
  // Reading back gives exact white and black again.
  EXPECT_EQ(back.bitmap->GetPixels_ie24RGB(3, 3), (TRGB{255, 255, 255}));
  EXPECT_EQ(back.bitmap->GetPixels_ie24RGB(12, 3), (TRGB{0, 0, 0}));
}

TEST_F(JpegCodec, BilevelAndGreyStoresAreWrittenAsColour) {
  TIEBitmap bilevel;
  bilevel.Allocate(24, 16, ie1g);
  bilevel.Fill(0);
  // The left 12 columns set to 1 must come back white, the rest black.
  bilevel.FillRect(0, 0, 11, 15, 1);  // left half white
  Encoded e = EncodeJpeg(&bilevel, [](TIOParamsVals& p) { p.JPEG_Quality = 100; });
  ASSERT_FALSE(e.aborted);
  JpegDecoded d = DecodeJpeg(e.bytes);
  ASSERT_FALSE(d.aborted);
  EXPECT_EQ(d.bitmap->GetPixels_ie24RGB(3, 8), (TRGB{255, 255, 255}));
  EXPECT_EQ(d.bitmap->GetPixels_ie24RGB(20, 8), (TRGB{0, 0, 0}));
  // Writing must not change the caller's pixel format.
  EXPECT_EQ(bilevel.GetPixelFormat(), ie1g);  // the caller's store is untouched

  TIEBitmap grey;
  grey.Allocate(16, 16, ie8g);
  grey.Fill(200);
  Encoded g = EncodeJpeg(&grey, [](TIOParamsVals& p) { p.JPEG_Quality = 100; });
  ASSERT_FALSE(g.aborted);
  JpegDecoded gd = DecodeJpeg(g.bytes);
  ASSERT_FALSE(gd.aborted);
  const TRGB px = gd.bitmap->GetPixels_ie24RGB(5, 5);
  EXPECT_NEAR(px.r, 200, 1);
  EXPECT_NEAR(px.g, 200, 1);
  // Grey 200 comes back within one level on every channel.
  EXPECT_NEAR(px.b, 200, 1);
}

TEST_F(JpegCodec, EmptyImageRaisesAndSetsAbort) {
  // Zero width, zero height, or both.
  for (const auto& size : {std::pair<Integer, Integer>{0, 0}, {5, 0}, {0, 5}}) {
    TIEBitmap bmp;
    // 0 x 0 leaves the bitmap as constructed.
    if (size.first > 0 || size.second > 0) bmp.Allocate(size.first, size.second, ie24RGB);
    TIOParamsVals params(nullptr);
    TMemoryStream stream;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    try {
      WriteJPegStream(&stream, &bmp, params, progress);
      ADD_FAILURE() << "no exception";
    } catch (const EIEJpegException& e) {
      // The message is the library's, carried by EIEJpegException; the flag is set as well.
      EXPECT_EQ(e.Message(), "Empty JPEG image (DNL not supported)");
    }
    EXPECT_TRUE(aborting);
  }
  // Another library error: a marker longer than a segment can hold.
  auto source = SourceBitmap();
  std::string big(65535, 'x');
  bool aborting = false;
  try {
    TIOParamsVals params(nullptr);
    // 65535 payload bytes plus the two length bytes exceed the 65535 a segment length can hold.
    params.JPEG_MarkerList->AddMarker(0xE5, big.data(), 65535);
    TMemoryStream stream;
    TProgressRec progress;
    progress.Aborting = &aborting;
    WriteJPegStream(&stream, source.get(), params, progress);
    ADD_FAILURE() << "no exception";
  } catch (const EIEJpegException& e) {
    EXPECT_EQ(e.Message(), "Bogus marker length");
  }
  EXPECT_TRUE(aborting);
}

// Accepts a fixed number of bytes, then writes short (or raises).
class JpegShortStream : public TMemoryStream {
 public:
  // capacity counts the total bytes the stream may hold.
  JpegShortStream(Integer capacity, bool raise) : capacity_(capacity), raise_(raise) {}
  Integer Write(const void* buffer, Integer count) override {
    // Room is measured against the stream's size: with capacity 1000 and 900 bytes held, a write
    // of 4096 stores 100 bytes, or throws when raise_ is set.
    const Integer room = std::max<Integer>(0, capacity_ - static_cast<Integer>(GetSize()));
    if (count > room && raise_) throw EWriteError("Stream write error");
    return TMemoryStream::Write(buffer, std::min(count, room));
  }

 private:
  Integer capacity_;
  bool raise_;
};

TEST_F(JpegCodec, ShortWritesAbortWithoutException) {
  TIEBitmap big;
  big.Allocate(600, 400, ie24RGB);
  big.FillRect(0, 0, 599, 399, 0x123456);
  // A white row every third row on a dark fill; the test relies on the output at quality 100
  // exceeding 70,000 bytes.
  for (Integer y = 0; y < 400; y += 3) big.FillRect(0, y, 599, y, 0xFFFFFF);  // enough data for several buffers
  for (bool raise : {false, true}) {
    for (Integer capacity : {0, 1000, 70000}) {
      SCOPED_TRACE(std::to_string(capacity) + (raise ? " raising" : " short"));
      JpegShortStream stream(capacity, raise);
      TIOParamsVals params(nullptr);
      params.JPEG_Quality = 100;
      bool aborting = false;
      TProgressRec progress;
      progress.Aborting = &aborting;
      // Short writes and raised write errors both end in the flag, never in an exception for the
      // caller.
      EXPECT_NO_THROW(WriteJPegStream(&stream, &big, params, progress));
      EXPECT_TRUE(aborting);
    }
  }
}

}  // namespace
