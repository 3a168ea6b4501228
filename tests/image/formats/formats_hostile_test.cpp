// Hostile, fuzzed and conformance images from Debian's gdk-pixbuf-tests package run
// through the BMP, GIF and PNG readers: every file loads or ends in the abort flag,
// no reader allocates beyond the pixel limit, and the GIF conformance cases decode
// to their reference pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "image/formats/bmpfilt.h"
#include "image/formats/giffilter.h"
#include "image/formats/giflzw.h"
#include "tests/image/codec_test_util.h"
#include "tests/image/gif_coders.h"
#include "image/formats/pngfilt.h"
#include "image/model/iebitmap.h"
#include "platform/rtl/Streams.h"
#include "tests/image/file_test_util.h"

namespace {

using codec_test::Fill;

namespace fs = std::filesystem;

// Fixed install directory of the test images; every test here reads its files from below it, and
// SetUp stops each test when it is absent.
const char kDataDir[] = "/usr/libexec/installed-tests/gdk-pixbuf";
// Attached to each assertion that fails because a file or directory is missing, so the failure
// points at the package rather than at a reader.
const char kMissing[] = "gdk-pixbuf-tests is not installed; run scripts/install-deps";

using file_test::ReadFile;

std::string Lower(std::string s) {
  // Goes through unsigned char because std::tolower on a negative char is undefined; lowercasing
  // lets ".PNG" and ".png" pick the same reader.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Every .bmp, .gif and .png file under the package's test directory, sorted.
std::vector<fs::path> PackageImages() {
  std::vector<fs::path> files;
  std::error_code ec;
  // The error_code overloads turn an unreadable or absent directory into an early stop with a
  // short or empty list instead of an exception; the loop ends at the first error.
  for (fs::recursive_directory_iterator it(kDataDir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    const std::string ext = Lower(it->path().extension().string());
    if (ext == ".bmp" || ext == ".gif" || ext == ".png") files.push_back(it->path());
  }
  // Sorting fixes the order of reads and of the printed aborted names, whatever order the
  // directory listing gives.
  std::sort(files.begin(), files.end());
  return files;
}

class HostileImages : public ::testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT in SetUp skips the test body, so every fixture test stops here when the package is
    // not installed.
    ASSERT_TRUE(fs::is_directory(kDataDir)) << kMissing;
  }

  // Checks that a reader kept to the pixel limit, loaded or not.
  static void ExpectWithinLimit(const TIEBitmap& bitmap, const std::unique_ptr<TIEMask>& mask,
                                const std::string& what) {
    // Widening to Int64 keeps width * height from overflowing for huge headers; checked whether or
    // not the read aborted, since a reader may size the bitmap before it fails.
    EXPECT_LE(Int64{bitmap.GetWidth()} * bitmap.GetHeight(), IEMaxPixels) << what;
    if (mask) {
      EXPECT_LE(Int64{mask->GetWidth()} * mask->GetHeight(), IEMaxPixels) << what;
    }
  }

  // Reads GIF frame `index`; answers whether it loaded. Bitmap and mask stay for inspection.
  bool ReadGifFrame(const std::string& bytes, Integer index, TIEBitmap& bitmap, std::unique_ptr<TIEMask>& mask,
                    Integer& count) {
    TMemoryStream stream;
    Fill(stream, bytes);
    TIOParamsVals params(nullptr);
    params.GIF_ImageIndex = index;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    // Reset before each read; ReadAny takes the value left after frame 0 as the number of frames
    // to visit.
    count = -1;
    ReadGifStream(&stream, &bitmap, count, params, progress, false, mask, false);
    ExpectWithinLimit(bitmap, mask, "GIF frame " + std::to_string(index));
    // Loading is judged only by the abort flag, not by what the bitmap holds.
    return !aborting;
  }

  // Runs one file through the reader its extension names (every frame of a GIF);
  // answers whether it loaded. *bytesRead, when given, receives how far a BMP or
  // PNG reader got into the file.
  bool ReadAny(const fs::path& path, Int64* bytesRead = nullptr) {
    const std::string bytes = ReadFile(path.string());
    const std::string ext = Lower(path.extension().string());
    TIOParamsVals params(nullptr);
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    TIEBitmap bitmap;
    TMemoryStream stream;
    Fill(stream, bytes);
    // Chooses the reader by extension; anything other than .bmp or .png falls through to the GIF
    // path, and PackageImages yields only these three.
    if (ext == ".bmp") {
      BMPReadStream(&stream, &bitmap, 0, params, progress, false);
      ExpectWithinLimit(bitmap, nullptr, path.string());
      // The stream position after the read tells how far the reader got, used to show that a
      // refusal came early.
      if (bytesRead != nullptr) *bytesRead = stream.GetPosition();
      return !aborting;
    }
    if (ext == ".png") {
      std::unique_ptr<TIEMask> mask;
      ReadPNGStream(&stream, &bitmap, params, progress, false, mask, false);
      ExpectWithinLimit(bitmap, mask, path.string());
      if (bytesRead != nullptr) *bytesRead = stream.GetPosition();
      return !aborting;
    }
    std::unique_ptr<TIEMask> mask;
    Integer count = -1;
    // A failed frame 0 ends the file at once; otherwise the count from that read bounds the loop
    // over the remaining frames.
    if (!ReadGifFrame(bytes, 0, bitmap, mask, count)) return false;
    bool all = true;
    // The read comes before "&& all", so every frame is still read after one fails; the cap of 256
    // keeps a file that claims huge frame counts from making the test run long.
    for (Integer i = 1; i < std::min<Integer>(count, 256); ++i) all = ReadGifFrame(bytes, i, bitmap, mask, count) && all;
    return all;
  }

 private:
  // Constructed with the fixture before each test and destroyed after it, so it is alive while
  // every reader call runs.
  larktest::ScopedGifCoders gifCoders_;
};

// Fails only through the pixel-limit expectations in each read or through too few files; the
// loaded and aborted counts are reported, not checked.
TEST_F(HostileImages, EveryFileLoadsOrAbortsWithinThePixelLimit) {
  const std::vector<fs::path> files = PackageImages();
  // Fewer than 100 files means a partial package or a wrong directory, not a reader fault.
  ASSERT_GE(files.size(), 100u) << kMissing;
  int loaded = 0, aborted = 0;
  std::string abortedNames;
  std::map<std::string, std::pair<int, int>> byExt;
  for (const fs::path& f : files) {
    const bool ok = ReadAny(f);
    (ok ? loaded : aborted)++;
    if (!ok) abortedNames += " " + fs::relative(f, kDataDir).string();
    // Maps the lowercased extension to its (loaded, aborted) counts for the summary.
    auto& e = byExt[Lower(f.extension().string())];
    (ok ? e.first : e.second)++;
  }
  std::ostringstream summary;
  summary << files.size() << " files: " << loaded << " loaded, " << aborted << " aborted;";
  for (const auto& kv : byExt) summary << " " << kv.first << " " << kv.second.first << "/" << kv.second.second;
  std::cout << "[ hostile  ] " << summary.str() << " (loaded/aborted)\n";
  std::cout << "[ aborted  ]" << abortedNames << "\n";
  // Also stores the summary in the test's XML report, next to the lines printed to stdout.
  RecordProperty("summary", summary.str());
}

// A legal PNG of 25,200 x 33,300 pixels (839 million, 2.5 GB of picture and mask)
// from a 2.5 MB file is above the pixel limit: it is refused from its header, before
// the picture is allocated or its data read.
TEST_F(HostileImages, PictureAboveThePixelLimitIsRefusedFromItsHeader) {
  const fs::path p = fs::path(kDataDir) / "large.png";
  ASSERT_TRUE(fs::exists(p)) << p << ": " << kMissing;
  Int64 bytesRead = -1;
  // It must abort, and stopping under 64 KiB of a 2.5 MB file shows the refusal came from the
  // header rather than after reading the image data.
  EXPECT_FALSE(ReadAny(p, &bytesRead));
  // bytesRead starts at -1, so this proves the PNG branch ran and recorded a position.
  EXPECT_GE(bytesRead, 0);
  EXPECT_LT(bytesRead, 64 * 1024) << "of " << fs::file_size(p) << " bytes";
}

// The files that exist to break a reader: none of them may read as a good image.
TEST_F(HostileImages, BrokenFilesEndInTheAbortFlag) {
  // Paths are relative to kDataDir; each one is asserted to exist, so one missing file stops the
  // test rather than passing by default.
  const char* const broken[] = {
      "test-images/fail/invalid.1.bmp",  "test-images/fail/invalid.1.png", "test-images/fail/invalid.2.png",
      "test-images/fail/invalid.3.png",  "test-images/fail/invalid.4.png", "test-images/fail/invalid.1.gif",
      "test-images/fail/invalid.2.gif",  "test-images/fail/invalid.3.gif", "test-images/fail/invalid.4.gif",
      "test-images/fail/bug793470-crasher.png",
  };
  for (const char* name : broken) {
    const fs::path p = fs::path(kDataDir) / name;
    ASSERT_TRUE(fs::exists(p)) << p << ": " << kMissing;
    EXPECT_FALSE(ReadAny(p)) << name << " read as a good image";
  }
}

// Well-formed files among them must read.
TEST_F(HostileImages, GoodFilesLoad) {
  // Includes randomly modified files that are still valid and two GIF animations, whose every
  // frame must load.
  const char* const good[] = {
      "test-images/randomly-modified/valid.1.bmp", "test-images/randomly-modified/valid.1.gif",
      "test-images/randomly-modified/valid.1.png", "test-images/reftests/mandatory-bitmasks.bmp",
      "test-image.png",                            "icc-profile.png",
      "aero.gif",                                  "test-animation.gif",
  };
  for (const char* name : good) {
    const fs::path p = fs::path(kDataDir) / name;
    ASSERT_TRUE(fs::exists(p)) << p << ": " << kMissing;
    EXPECT_TRUE(ReadAny(p)) << name << " did not read";
  }
}

// One conformance case: the .conf next to the input names the logical size and,
// per frame, a file of RGBA bytes (width * height * 4) of the expected picture.
struct GifCase {
  // The .conf file's stem, which is also the key into kKnownGifMismatches.
  std::string Name;
  std::string Input;
  int Width = 0;
  int Height = 0;
  std::vector<std::string> Pixels;  // per frame
};

// Reads an INI-like file: "[section]" headers, "key = value" lines and '#' comments. The config
// section gives the input file, the size and a comma-separated list of frame sections; each frame
// section gives its pixels file, gathered in the order the list names them.
GifCase ParseConf(const fs::path& conf) {
  GifCase c;
  c.Name = conf.stem().string();
  std::ifstream in(conf);
  std::string line, section;
  std::vector<std::string> frames;
  std::map<std::string, std::string> framePixels;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // For "[config]" find gives 7 and substr(1, 6) yields "config"; with no ']' at all, npos - 1
      // keeps the rest of the line.
      section = line.substr(1, line.find(']') - 1);
      continue;
    }
    const size_t eq = line.find(" = ");
    // The key is the text up to the first space; a line without " = " gets an empty value, on
    // which std::stoi throws for width or height.
    const std::string key = line.substr(0, line.find(' '));
    const std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 3);
    if (section == "config") {
      if (key == "input") c.Input = value;
      if (key == "width") c.Width = std::stoi(value);
      if (key == "height") c.Height = std::stoi(value);
      if (key == "frames") {
        std::istringstream list(value);
        for (std::string f; std::getline(list, f, ',');)
          if (!f.empty()) frames.push_back(f);
      }
    } else if (key == "pixels") {
      framePixels[section] = value;
    }
  }
  // operator[] gives an empty file name for a listed frame whose section has no pixels line.
  for (const std::string& f : frames) c.Pixels.push_back(framePixels[f]);
  return c;
}

// Cases our reader does not match, each with why. A case listed here that starts
// matching fails the test so the list stays honest.
const std::map<std::string, std::string> kKnownGifMismatches = {
    {"4095-codes", "a code after a full table without a clear code is refused as damage (no deferred clear)"},
    {"max-codes", "a code after a full table without a clear code is refused as damage (no deferred clear)"},
    {"animation-multi-image", "frames are read at their own size, not composited onto the screen"},
    {"animation-multi-image-explicit-zero-delay", "frames are read at their own size, not composited"},
    {"dispose-keep", "frames are read at their own size, not composited (no disposal applied)"},
    {"dispose-none", "frames are read at their own size, not composited (no disposal applied)"},
    {"dispose-restore-background", "frames are read at their own size, not composited (no disposal applied)"},
    {"dispose-restore-previous", "frames are read alone, not composited (no disposal applied)"},
    {"high-color", "reference merges several sub-images into one picture; we read them as frames"},
    {"images-combine", "reference merges several sub-images into one picture; we read them as frames"},
    {"images-overlap", "reference merges several sub-images into one picture; we read them as frames"},
    {"image-inside-bg", "image smaller than the screen is read at its own size, not placed on the screen"},
    {"missing-pixels", "image smaller than the screen is read at its own size, not placed on the screen"},
    {"image-outside-bg", "image offset on the screen is read unplaced; reference shows screen positions"},
    {"image-overlap-bg", "image offset on the screen is read unplaced; reference shows screen positions"},
    {"image-zero-height", "a frame of no pixels aborts; reference expects an empty screen"},
    {"image-zero-width", "a frame of no pixels aborts; reference expects an empty screen"},
    {"image-zero-size", "a frame of no pixels aborts; reference expects an empty screen"},
    {"no-data", "a file with no image aborts; reference expects a blank screen"},
};

TEST_F(HostileImages, GifConformanceSuiteMatchesReferencePixels) {
  const fs::path dir = fs::path(kDataDir) / "test-images/gif-test-suite";
  ASSERT_TRUE(fs::is_directory(dir)) << kMissing;
  std::vector<fs::path> confs;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".conf") confs.push_back(e.path());
  std::sort(confs.begin(), confs.end());
  ASSERT_GE(confs.size(), 50u) << kMissing;

  // passed counts cases whose every frame matched, known the listed mismatches, noFrames the cases
  // with no reference picture.
  int passed = 0, known = 0, noFrames = 0;
  for (const fs::path& conf : confs) {
    const GifCase c = ParseConf(conf);
    const std::string bytes = ReadFile((dir / c.Input).string());
    ASSERT_FALSE(bytes.empty()) << c.Name << ": missing " << c.Input;
    if (c.Pixels.empty()) {
      // No expected picture: the case only has to load or abort without harm.
      TIEBitmap bitmap;
      std::unique_ptr<TIEMask> mask;
      Integer count = -1;
      ReadGifFrame(bytes, 0, bitmap, mask, count);
      ++noFrames;
      continue;
    }
    std::string why;
    // Stops at the first frame that differs; why holds the first difference found, and staying
    // empty means a match.
    for (size_t i = 0; i < c.Pixels.size() && why.empty(); ++i) {
      const std::string ref = ReadFile((dir / c.Pixels[i]).string());
      // The reference holds 4 bytes per pixel over the logical screen size, e.g. a 10 x 5 screen
      // needs 200 bytes.
      if (ref.size() != static_cast<size_t>(c.Width) * static_cast<size_t>(c.Height) * 4) {
        why = "reference " + c.Pixels[i] + " has a wrong size";
        break;
      }
      TIEBitmap bitmap;
      std::unique_ptr<TIEMask> mask;
      Integer count = -1;
      // Each frame is read from scratch by its index, with its own bitmap and mask.
      const bool ok = ReadGifFrame(bytes, static_cast<Integer>(i), bitmap, mask, count);
      const std::string frame = "frame " + std::to_string(i) + ": ";
      if (!ok) {
        why = frame + "aborted";
      } else if (bitmap.GetWidth() != c.Width || bitmap.GetHeight() != c.Height) {
        why = frame + "size " + std::to_string(bitmap.GetWidth()) + "x" + std::to_string(bitmap.GetHeight()) +
              ", expected " + std::to_string(c.Width) + "x" + std::to_string(c.Height);
      } else {
        for (int y = 0; y < c.Height && why.empty(); ++y) {
          for (int x = 0; x < c.Width; ++x) {
            const unsigned char* p = reinterpret_cast<const unsigned char*>(ref.data()) +
                                     (static_cast<size_t>(y) * static_cast<size_t>(c.Width) + static_cast<size_t>(x)) * 4;
            // Without a mask every pixel counts as fully opaque.
            const Byte alpha = mask ? mask->GetScanLine(y)[x] : Byte(255);
            TRGB px;
            // A 1-bit bitmap packs 8 pixels per byte, leftmost in the top bit: x = 10 reads byte 1
            // with mask 0x80 >> 2 = 0x20, and a set bit reads as white.
            if (bitmap.GetPixelFormat() == ie1g) {
              const Byte* row = static_cast<const Byte*>(bitmap.GetScanLine(y));
              const Byte v = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
              px = TRGB{v, v, v};
            } else {
              px = static_cast<const TRGB*>(bitmap.GetScanLine(y))[x];
            }
            // A transparent reference pixel only needs mask 0, whatever the colour; any other
            // alpha needs mask 255 and equal colour. The reference's bytes go into TRGB's braces
            // in reverse, so its first member gets the third byte.
            const bool same = p[3] == 0 ? alpha == 0 : (alpha == 255 && px == TRGB{p[2], p[1], p[0]});
            if (!same) {
              std::ostringstream s;
              s << frame << "pixel " << x << "," << y << " is " << int(px.r) << "," << int(px.g) << ","
                << int(px.b) << " alpha " << int(alpha) << ", expected " << int(p[0]) << "," << int(p[1]) << ","
                << int(p[2]) << "," << int(p[3]);
              why = s.str();
              break;
            }
          }
        }
      }
    }
    const auto listed = kKnownGifMismatches.find(c.Name);
    if (why.empty()) {
      ++passed;
      // A listed case that now matches fails here, so the list holds only real mismatches.
      EXPECT_TRUE(listed == kKnownGifMismatches.end()) << c.Name << " now matches; remove it from the known list";
    } else if (listed != kKnownGifMismatches.end()) {
      ++known;
      std::cout << "[ known    ] " << c.Name << ": " << why << " (" << listed->second << ")\n";
    } else {
      // A mismatch that is not listed is a real failure; listed ones are only printed with their
      // reason.
      ADD_FAILURE() << c.Name << ": " << why;
    }
  }
  // Printed totals of the suite run; the counts themselves are not checked.
  std::cout << "[ gif-suite] " << confs.size() << " cases: " << passed << " match, " << known
            << " known mismatches, " << noFrames << " without expected frames\n";
}

}  // namespace
