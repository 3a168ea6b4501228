// TIFF page operations: multi-page files made by tiffcp in both byte orders, with
// strips and tiles, counted, split and joined; every page left must decode (by
// ImageMagick) to the pixels of the page it came from, and tiffinfo must list
// the pages. Hand-built files cover inline offsets, SHORT offsets that outgrow 16
// bits, EXIF sub-directories and damaged chains.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "image/formats/tiffilt.h"
#include "image/model/iebitmap.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "tests/image/codec_test_util.h"
#include "tests/image/file_test_util.h"
#include "tests/image/tiff_builder.h"
#include "tests/support/ImageMagick.h"
#include "tests/support/Peers.h"

namespace {

using codec_test::kPython;

using larktest::TiffBuilder;

using file_test::ReadFile;
using file_test::WriteFile;

std::unique_ptr<TMemoryStream> StreamOf(const std::string& bytes) {
  auto s = std::make_unique<TMemoryStream>();
  if (!bytes.empty()) s->WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
  s->Seek(0, soBeginning);
  return s;
}

std::string BytesOf(TMemoryStream& s) {
  return std::string(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.GetSize()));
}

// What _ExtractTIFFImStream writes for page index of bytes.
std::string Extracted(const std::string& bytes, Integer index) {
  auto src = StreamOf(bytes);
  TMemoryStream dest;
  _ExtractTIFFImStream(src.get(), index, &dest);
  return BytesOf(dest);
}

// Page index of a file decoded by ImageMagick as binary PPM; empty on failure.
std::string PagePixels(const std::string& path, int index) {
  int code = -1;
  std::string out =
      larktest::RunCommand(larktest::MagickConvert({path + "[" + std::to_string(index) + "]", "ppm:-"}), &code);
  return code == 0 ? out : std::string();
}

// The directories tiffinfo lists; -1 when it reports an error or a warning.
int TiffInfoPages(const std::string& path) {
  int code = -1;
  const std::string out = larktest::RunCommand({"/bin/sh", "-c", "tiffinfo '" + path + "' 2>&1"}, &code);
  if (code != 0 || out.find("Error") != std::string::npos ||
      out.find("Warning") != std::string::npos) {
    ADD_FAILURE() << out;
    return -1;
  }
  int pages = 0;
  for (size_t at = out.find("TIFF Directory at offset"); at != std::string::npos;
       at = out.find("TIFF Directory at offset", at + 1)) {
    ++pages;
  }
  return pages;
}

// Three different pages (RGB 37 x 23, grey 40 x 30, bilevel 33 x 50) written by
// Pillow as p0.tif, p1.tif, p2.tif in dir.
bool MakeSourcePages(const std::string& dir) {
  const char* script = R"(
import random, sys
from PIL import Image
r = random.Random(7)
for i, (w, h, m) in enumerate([(37, 23, 'RGB'), (40, 30, 'L'), (33, 50, '1')]):
    im = Image.new(m, (w, h))
    if m == 'RGB':
        im.putdata([(r.randrange(256), r.randrange(256), r.randrange(256)) for _ in range(w * h)])
    else:
        im.putdata([r.randrange(256) if m == 'L' else r.randrange(2) * 255 for _ in range(w * h)])
    im.save(sys.argv[1] + 'p%d.tif' % i)
)";
  int code = -1;
  larktest::RunCommand({kPython, "-c", script, dir}, &code);
  return code == 0;
}

// tiffcp with the layout options joining the named pages into out.
bool Join(const std::vector<std::string>& layout, const std::vector<std::string>& pages,
          const std::string& out) {
  std::vector<std::string> argv = {"tiffcp"};
  argv.insert(argv.end(), layout.begin(), layout.end());
  argv.insert(argv.end(), pages.begin(), pages.end());
  argv.push_back(out);
  int code = -1;
  larktest::RunCommand(argv, &code);
  return code == 0;
}

struct Layout {
  const char* name;
  std::vector<std::string> options;
};

// One strip per page (offsets inline), many strips (offsets out of line), tiles.
const std::vector<Layout> kLayouts = {
    {"little-endian single strip", {"-L", "-s", "-r", "100"}},
    {"big-endian strips of 3 rows, LZW", {"-B", "-s", "-r", "3", "-c", "lzw"}},
    {"little-endian 16x16 tiles", {"-L", "-t", "-w", "16", "-l", "16"}},
    {"big-endian 16x16 tiles, PackBits", {"-B", "-t", "-w", "16", "-l", "16", "-c", "packbits"}},
};

class TiffPages : public ::testing::Test {
 protected:
  void SetUp() override {
    if (larktest::RequireProgram("tiffcp").empty() || larktest::RequireProgram("tiffinfo").empty() ||
        larktest::MagickConvert().empty()) {
      GTEST_SKIP();
    }
    ASSERT_TRUE(MakeSourcePages(dir_.Path()));
  }

  std::string Path(const std::string& name) const { return dir_.Path() + name; }

  // The three pages joined with the layout; the pixels of each page in original_.
  std::string MakeMultiPage(const Layout& layout, const std::string& name) {
    const std::string path = Path(name);
    EXPECT_TRUE(Join(layout.options, {Path("p0.tif"), Path("p1.tif"), Path("p2.tif")}, path));
    original_.clear();
    for (int i = 0; i < 3; ++i) {
      original_.push_back(PagePixels(path, i));
      EXPECT_FALSE(original_.back().empty());
    }
    return path;
  }

  // The file holds the original pages listed, in that order.
  void ExpectPages(const std::string& path, const std::vector<int>& pages) {
    EXPECT_EQ(TiffInfoPages(path), static_cast<int>(pages.size()));
    for (size_t i = 0; i < pages.size(); ++i) {
      EXPECT_EQ(PagePixels(path, static_cast<int>(i)), original_[static_cast<size_t>(pages[i])])
          << "page " << i << " should be original page " << pages[i];
    }
  }

  larktest::TempDir dir_;
  std::vector<std::string> original_;
};

TEST_F(TiffPages, EnumCountsThePagesOfEveryLayout) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    const std::string bytes = ReadFile(MakeMultiPage(layout, "m.tif"));
    auto s = StreamOf(bytes);
    EXPECT_EQ(_EnumTIFFImStream(s.get()), 3);
    // Offsets count from the stream's position: a TIFF behind a prefix.
    auto embedded = StreamOf("0123456789AB" + bytes);
    embedded->Seek(12, soBeginning);
    EXPECT_EQ(_EnumTIFFImStream(embedded.get()), 3);
    EXPECT_EQ(embedded->GetPosition(), 12);
  }
  auto notTiff = StreamOf("GIF89a and more bytes");
  EXPECT_EQ(_EnumTIFFImStream(notTiff.get()), 0);
}

TEST_F(TiffPages, DeleteLeavesTheOtherPagesIntact) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    const std::string bytes = ReadFile(MakeMultiPage(layout, "m.tif"));
    for (int index : {0, 1, 2}) {
      SCOPED_TRACE("delete page " + std::to_string(index));
      auto s = StreamOf(bytes);
      EXPECT_EQ(_DeleteTIFFImStream(s.get(), index), 3);
      const std::string out = Path("d" + std::to_string(index) + ".tif");
      WriteFile(out, BytesOf(*s));
      std::vector<int> left;
      for (int i = 0; i < 3; ++i) {
        if (i != index) left.push_back(i);
      }
      ExpectPages(out, left);
    }
  }
}

TEST_F(TiffPages, DeleteOnAFileStreamTruncatesAndRewritesInPlace) {
  const std::string path = MakeMultiPage(kLayouts[1], "m.tif");
  {
    TFileStream f(path, fmOpenReadWrite);
    EXPECT_EQ(_DeleteTIFFImStream(&f, 1), 3);
  }
  ExpectPages(path, {0, 2});
}

TEST_F(TiffPages, DeleteBeyondThePagesRewritesThemAll) {
  const std::string bytes = ReadFile(MakeMultiPage(kLayouts[2], "m.tif"));
  auto s = StreamOf(bytes);
  EXPECT_EQ(_DeleteTIFFImStream(s.get(), 5), 3);
  WriteFile(Path("all.tif"), BytesOf(*s));
  ExpectPages(Path("all.tif"), {0, 1, 2});
}

// Each operation writes the same TIFF into a destination that already holds other
// data as into an empty one, and the delete takes a TIFF behind other data and
// leaves those bytes as they were: offsets count from the TIFF's own first byte.
TEST_F(TiffPages, ResultsWrittenBehindOtherDataAreTheSameTiff) {
  const std::string other(13, '\x5a');
  const std::string bytes = ReadFile(MakeMultiPage(kLayouts[1], "m.tif"));
  const std::string page = Extracted(bytes, 2);
  struct Case {
    const char* name;
    Integer pages;  // the pages of the result
    std::function<void(TStream* dest)> write;
  } cases[] = {
      {"delete to", 2, [&](TStream* dest) { _DeleteTIFFImToStream(StreamOf(bytes).get(), 1, dest); }},
      {"extract", 1, [&](TStream* dest) { _ExtractTIFFImStream(StreamOf(bytes).get(), 0, dest); }},
      {"insert", 4,
       [&](TStream* dest) { _InsertTIFFImStream(StreamOf(bytes).get(), StreamOf(page).get(), 1, dest); }},
      {"delete in place", 2,
       [&](TStream* dest) {
         // The TIFF stands at the destination's position.
         const Int64 at = dest->GetPosition();
         dest->WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
         dest->Seek(at, soBeginning);
         _DeleteTIFFImStream(dest, 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream alone;
    c.write(&alone);
    ASSERT_GT(alone.GetSize(), 8);
    auto behind = StreamOf(other);
    behind->Seek(13, soBeginning);
    c.write(behind.get());
    const std::string all = BytesOf(*behind);
    EXPECT_EQ(all.substr(0, 13), other);
    EXPECT_TRUE(all.substr(13) == BytesOf(alone)) << "differs from the TIFF written at 0";
    behind->Seek(13, soBeginning);
    EXPECT_EQ(_EnumTIFFImStream(behind.get()), c.pages);
    const std::string out = Path(std::string("behind ") + c.name + ".tif");
    WriteFile(out, all.substr(13));
    EXPECT_EQ(TiffInfoPages(out), c.pages);
  }
}

TEST_F(TiffPages, ExtractGivesEachPageAsAOnePageFile) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    const std::string bytes = ReadFile(MakeMultiPage(layout, "m.tif"));
    for (int index : {0, 1, 2}) {
      SCOPED_TRACE("extract page " + std::to_string(index));
      const std::string out = Path("e" + std::to_string(index) + ".tif");
      WriteFile(out, Extracted(bytes, index));
      ExpectPages(out, {index});
    }
  }
}

TEST_F(TiffPages, ExtractOfTheOnlyPageReadsTheSame) {
  MakeMultiPage(kLayouts[3], "m.tif");  // the reference pixels
  ASSERT_TRUE(Join(kLayouts[3].options, {Path("p1.tif")}, Path("one.tif")));
  WriteFile(Path("e.tif"), Extracted(ReadFile(Path("one.tif")), 0));
  ExpectPages(Path("e.tif"), {1});
}

TEST_F(TiffPages, ExtractBeyondThePagesGivesATiffWithoutPages) {
  EXPECT_EQ(Extracted(ReadFile(MakeMultiPage(kLayouts[0], "m.tif")), 3), std::string("II*\0\0\0\0\0", 8));
}

TEST_F(TiffPages, InsertPlacesEveryPageBeforeTheIndex) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    MakeMultiPage(layout, "m.tif");  // the reference pixels
    ASSERT_TRUE(Join(layout.options, {Path("p0.tif"), Path("p1.tif")}, Path("target.tif")));
    ASSERT_TRUE(Join(layout.options, {Path("p2.tif")}, Path("one.tif")));
    const std::string target = ReadFile(Path("target.tif"));
    const std::string one = ReadFile(Path("one.tif"));
    const std::vector<std::vector<int>> expected = {{2, 0, 1}, {0, 2, 1}, {0, 1, 2}, {0, 1}};
    for (int index = 0; index < 4; ++index) {
      SCOPED_TRACE("insert at " + std::to_string(index));
      auto t = StreamOf(target), p = StreamOf(one);
      TMemoryStream dest;
      EXPECT_EQ(_InsertTIFFImStream(t.get(), p.get(), index, &dest),
                static_cast<Integer>(expected[static_cast<size_t>(index)].size()));
      const std::string out = Path("i" + std::to_string(index) + ".tif");
      WriteFile(out, BytesOf(dest));
      ExpectPages(out, expected[static_cast<size_t>(index)]);
    }
  }
}

TEST_F(TiffPages, InsertTakesEveryPageOfAMultiPageFile) {
  const Layout& layout = kLayouts[3];
  MakeMultiPage(layout, "m.tif");
  ASSERT_TRUE(Join(layout.options, {Path("p0.tif")}, Path("target.tif")));
  ASSERT_TRUE(Join(layout.options, {Path("p1.tif"), Path("p2.tif")}, Path("two.tif")));
  auto t = StreamOf(ReadFile(Path("target.tif"))), p = StreamOf(ReadFile(Path("two.tif")));
  TMemoryStream dest;
  EXPECT_EQ(_InsertTIFFImStream(t.get(), p.get(), 0, &dest), 3);
  WriteFile(Path("out.tif"), BytesOf(dest));
  ExpectPages(Path("out.tif"), {1, 2, 0});
}

TEST_F(TiffPages, InsertRefusesPagesOfTheOtherByteOrder) {
  ASSERT_TRUE(Join({"-L"}, {Path("p0.tif")}, Path("le.tif")));
  ASSERT_TRUE(Join({"-B"}, {Path("p1.tif")}, Path("be.tif")));
  auto t = StreamOf(ReadFile(Path("le.tif"))), p = StreamOf(ReadFile(Path("be.tif")));
  TMemoryStream dest;
  EXPECT_EQ(_InsertTIFFImStream(t.get(), p.get(), 0, &dest), 0);
  EXPECT_EQ(dest.GetSize(), 0);
}

// ---------------------------------------------------------------------------
// Hand-built files

std::string PatternBytes(size_t n, int seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + static_cast<size_t>(seed) * 31) & 0xFF);
  return s;
}

// The entries of the first directory of a file: tag -> (type, count, value field).
struct DumpEntry {
  uint16_t type;
  uint32_t count;
  uint32_t value;
};
std::map<uint16_t, DumpEntry> FirstDirectory(const std::string& f) {
  const bool intel = f[0] == 'I';
  auto u = [&](size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      const uint32_t b = static_cast<uint8_t>(f.at(at + static_cast<size_t>(i)));
      v |= intel ? b << (8 * i) : b << (8 * (n - 1 - i));
    }
    return v;
  };
  std::map<uint16_t, DumpEntry> entries;
  const size_t dir = u(4, 4);
  for (uint32_t i = 0, n = u(dir, 2); i < n; ++i) {
    const size_t e = dir + 2 + i * 12;
    entries[static_cast<uint16_t>(u(e, 2))] = {static_cast<uint16_t>(u(e + 2, 2)), u(e + 4, 4), u(e + 8, 4)};
  }
  return entries;
}

// The grey pixels ImageMagick decodes from page index of the bytes.
std::string GrayPixels(const std::string& dir, const std::string& bytes, int index, size_t count) {
  WriteFile(dir + "g.tif", bytes);
  int code = -1;
  const std::string pgm = larktest::RunCommand(
      larktest::MagickConvert({dir + "g.tif[" + std::to_string(index) + "]", "-depth", "8", "pgm:-"}), &code);
  return code == 0 && pgm.size() >= count ? pgm.substr(pgm.size() - count) : std::string();
}

TEST(TiffPagesHandBuilt, InlineStripOffsetStaysInlineWithItsNewOffset) {
  larktest::TempDir dir;
  if (larktest::MagickConvert().empty()) return;
  for (bool intel : {true, false}) {
    SCOPED_TRACE(intel ? "II" : "MM");
    TiffBuilder b(intel);
    const std::string pixels0 = PatternBytes(6 * 5, 1), pixels1 = PatternBytes(9 * 4, 2);
    b.GreyPage(6, 5, pixels0, 5);
    b.EndPage();
    b.GreyPage(9, 4, pixels1, 4);
    b.EndPage();
    const std::string out = Extracted(b.Build(), 1);
    const auto entries = FirstDirectory(out);
    ASSERT_EQ(entries.count(273), 1u);
    EXPECT_EQ(entries.at(273).type, 4);
    EXPECT_EQ(entries.at(273).count, 1u);
    ASSERT_LE(entries.at(273).value + pixels1.size(), out.size());
    EXPECT_EQ(out.substr(entries.at(273).value, pixels1.size()), pixels1);
    EXPECT_EQ(GrayPixels(dir.Path(), out, 0, pixels1.size()), pixels1);
  }
}

TEST(TiffPagesHandBuilt, ShortOffsetsBecomeLongWhenTheyOutgrowSixteenBits) {
  larktest::TempDir dir;
  if (larktest::MagickConvert().empty()) return;
  TiffBuilder b(false);
  const std::string big = PatternBytes(300 * 250, 3);  // 75000 bytes ahead of the pages
  b.GreyPage(300, 250, big, 250);
  b.EndPage();
  const std::string target = b.Build();
  // Two strips with SHORT offsets (inline pair) in the page to insert.
  TiffBuilder p2(false);
  p2.GreyPage(8, 6, PatternBytes(48, 4), 3, true);
  p2.EndPage();
  const std::string pages = p2.Build();
  ASSERT_EQ(FirstDirectory(pages).at(273).type, 3);
  auto t = StreamOf(target), p = StreamOf(pages);
  TMemoryStream dest;
  EXPECT_EQ(_InsertTIFFImStream(t.get(), p.get(), 1, &dest), 2);
  const std::string out = BytesOf(dest);
  EXPECT_EQ(GrayPixels(dir.Path(), out, 0, big.size()), big);
  EXPECT_EQ(GrayPixels(dir.Path(), out, 1, 48), PatternBytes(48, 4));
}

TEST(TiffPagesHandBuilt, ExifSubDirectoryIsCopiedWithThePage) {
  larktest::TempDir dir;
  TiffBuilder b(true);
  b.GreyPage(4, 4, PatternBytes(16, 5), 4);
  b.EndPage();
  b.GreyPage(5, 3, PatternBytes(15, 6), 3);
  b.PageOffset(34665, 2);
  b.Ascii(271, std::string("Lark Camera", 12));
  b.Long(288, {8});  // free space of the source file
  b.Long(289, {2});
  b.EndPage();
  b.Ascii(36867, std::string("2024:01:02 03:04:05", 20));
  b.Rational(37386, {{35, 10}});
  b.EndPage(false);
  const std::string file = b.Build();
  const char* check = R"(
import sys
from PIL import Image
im = Image.open(sys.argv[1])
e = im.getexif()
x = e.get_ifd(0x8769)
print(e.get(271), x.get(36867), float(x.get(37386)), 288 in e, 289 in e, im.size)
)";
  for (int op = 0; op < 2; ++op) {
    SCOPED_TRACE(op == 0 ? "extract" : "delete");
    std::string out;
    if (op == 0) {
      out = Extracted(file, 1);
    } else {
      auto src = StreamOf(file);
      EXPECT_EQ(_DeleteTIFFImStream(src.get(), 0), 2);
      out = BytesOf(*src);
    }
    WriteFile(dir.Path() + "x.tif", out);
    EXPECT_EQ(larktest::RunCommand({kPython, "-c", check, dir.Path() + "x.tif"}),
              "Lark Camera 2024:01:02 03:04:05 3.5 False False (5, 3)\n");
  }
}

TEST(TiffPagesHandBuilt, InterchangeJpegIsCopiedAndAnOffsetWithoutLengthDropped) {
  for (bool withLength : {true, false}) {
    SCOPED_TRACE(withLength ? "with length" : "without length");
    TiffBuilder b(false);
    b.GreyPage(3, 3, PatternBytes(9, 8), 3);
    b.EndPage();
    b.GreyPage(4, 2, PatternBytes(8, 9), 2);
    const std::string jpeg = "\xFF\xD8 stands for a JPEG stream \xFF\xD9";
    b.Blob(513, jpeg);
    if (withLength) b.Long(514, {static_cast<uint32_t>(jpeg.size())});
    b.EndPage();
    const std::string out = Extracted(b.Build(), 1);
    const auto entries = FirstDirectory(out);
    ASSERT_EQ(entries.count(273), 1u);
    EXPECT_EQ(out.substr(entries.at(273).value, 8), PatternBytes(8, 9));
    ASSERT_EQ(entries.count(513), withLength ? 1u : 0u);
    if (withLength) {
      EXPECT_EQ(out.substr(entries.at(513).value, jpeg.size()), jpeg);
    }
  }
}

// Damaged files: each ends quickly, counts what can be counted, and a refused
// rewrite leaves every stream as it was.
struct Damage {
  const char* name;
  void (*apply)(const TiffBuilder& b, std::string& f);
  Integer pages;        // what _EnumTIFFImStream answers
  bool rewritable;      // extract and insert still work on the pages counted
  bool deletable;       // and so does delete: the chain ends where it should
};

const Damage kDamages[] = {
    {"second directory links back to the first",
     [](const TiffBuilder& b, std::string& f) { b.Patch32(f, b.NextAt(1), b.DirAt(0)); }, 2, true, true},
    {"directory links to itself",
     [](const TiffBuilder& b, std::string& f) { b.Patch32(f, b.NextAt(0), b.DirAt(0)); }, 1, true, true},
    // A chain that breaks: a delete would lose whatever lies past the break.
    {"next directory past the end",
     [](const TiffBuilder& b, std::string& f) { b.Patch32(f, b.NextAt(1), 0xFFFFFFF0u); }, 2, true, false},
    {"first directory past the end",
     [](const TiffBuilder& b, std::string& f) { b.Patch32(f, 4, static_cast<uint32_t>(f.size())); }, 0, true,
     false},
    {"entry count beyond the stream",
     [](const TiffBuilder& b, std::string& f) { b.Patch16(f, b.DirAt(1), 0xFFFF); }, 1, true, false},
    {"file cut inside the second directory",
     [](const TiffBuilder& b, std::string& f) { f.resize(b.DirAt(1) + 6); }, 1, true, false},
    {"huge strip count",
     [](const TiffBuilder& b, std::string& f) {
       b.Patch32(f, b.EntryAt(1, 273) + 4, 0x40000000u);
       b.Patch32(f, b.EntryAt(1, 279) + 4, 0x40000000u);
     }, 2, false, false},
    {"strip offset past the end",
     [](const TiffBuilder& b, std::string& f) { b.Patch32(f, b.EntryAt(1, 273) + 8, 0x7FFFFFF0u); }, 2, false, false},
    {"huge byte count",
     [](const TiffBuilder& b, std::string& f) { b.Patch32(f, b.EntryAt(1, 279) + 8, 0xFFFFFFFFu); }, 2, false, false},
    {"byte counts missing",
     [](const TiffBuilder& b, std::string& f) { b.Patch16(f, b.EntryAt(1, 279), 65000); }, 2, false, false},
    {"value offset past the end",
     [](const TiffBuilder& b, std::string& f) { b.Patch32(f, b.EntryAt(1, 271) + 8, 0xFFFFFF00u); }, 2, false, false},
    {"huge value count",
     [](const TiffBuilder& b, std::string& f) { b.Patch32(f, b.EntryAt(1, 271) + 4, 0xFFFFFFFFu); }, 2, false, false},
};

TEST(TiffPagesHandBuilt, DamagedFilesEndCleanlyAndRefusedRewritesChangeNothing) {
  for (bool intel : {true, false}) {
    for (const Damage& d : kDamages) {
      SCOPED_TRACE(std::string(intel ? "II: " : "MM: ") + d.name);
      TiffBuilder b(intel);
      b.GreyPage(5, 4, PatternBytes(20, 1), 4);
      b.EndPage();
      b.GreyPage(7, 6, PatternBytes(42, 2), 2);
      b.Ascii(271, std::string("Lark Camera", 12));
      b.EndPage();
      std::string file = b.Build();
      d.apply(b, file);
      const auto start = std::chrono::steady_clock::now();

      auto s = StreamOf(file);
      EXPECT_EQ(_EnumTIFFImStream(s.get()), d.pages);

      auto del = StreamOf(file);
      const Integer deleted = _DeleteTIFFImStream(del.get(), 0);
      if (d.deletable) {
        EXPECT_EQ(deleted, d.pages);
        del->Seek(0, soBeginning);
        EXPECT_EQ(_EnumTIFFImStream(del.get()), d.pages > 0 ? d.pages - 1 : 0);
      } else {
        EXPECT_EQ(deleted, 0);
        EXPECT_EQ(BytesOf(*del), file);
      }

      auto src = StreamOf(file);
      TMemoryStream dest;
      _ExtractTIFFImStream(src.get(), 1, &dest);
      dest.Seek(0, soBeginning);
      if (d.rewritable) {
        EXPECT_EQ(_EnumTIFFImStream(&dest), d.pages > 1 ? 1 : 0);
      } else {
        EXPECT_EQ(dest.GetSize(), 0);
      }

      auto target = StreamOf(file), pages = StreamOf(file);
      TMemoryStream joined;
      const Integer inserted = _InsertTIFFImStream(target.get(), pages.get(), 0, &joined);
      if (d.rewritable) {
        EXPECT_EQ(inserted, 2 * d.pages);
        joined.Seek(0, soBeginning);
        EXPECT_EQ(_EnumTIFFImStream(&joined), 2 * d.pages);
      } else {
        EXPECT_EQ(inserted, 0);
        EXPECT_EQ(joined.GetSize(), 0);
      }
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
  }
}

// A BigTIFF (version 43: 8-byte offsets, 20-byte entries) of two 2 x 2 grey pages,
// each one strip, written by hand in the byte order asked.
std::string BigTiff(bool intel) {
  std::string f;
  const auto put = [&](uint64_t v, int n) {
    for (int i = 0; i < n; ++i) {
      const int shift = 8 * (intel ? i : n - 1 - i);
      f.push_back(static_cast<char>((v >> shift) & 0xFF));
    }
  };
  f += intel ? "II" : "MM";
  put(43, 2);
  put(8, 2);  // bytes per offset
  put(0, 2);
  put(16, 8);  // the first directory
  const uint64_t strips[2] = {16, 20};
  f += std::string("\x10\x20\x30\x40\x50\x60\x70\x80", 8);
  const struct {
    uint16_t tag, type;
    uint64_t value;
  } entries[] = {{256, 3, 2}, {257, 3, 2}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
                 {273, 16, 0}, {277, 3, 1}, {278, 3, 2}, {279, 16, 4}};
  for (int page = 0; page < 2; ++page) {
    const uint64_t at = f.size();
    put(std::size(entries), 8);
    for (const auto& e : entries) {
      put(e.tag, 2);
      put(e.type, 2);
      put(1, 8);
      // A SHORT sits in the first two bytes of the 8-byte value field.
      if (e.type == 3) {
        put(e.value, 2);
        put(0, 6);
      } else {
        put(e.tag == 273 ? strips[page] : e.value, 8);
      }
    }
    put(page == 0 ? at + 8 + 20 * std::size(entries) + 8 : 0, 8);
  }
  return f;
}

// The page operations walk classic TIFF only: for anything else (BigTIFF, whose first
// directory a classic walk would take from the wrong bytes, another version, no
// TIFF at all) they count no page, change nothing and write nothing.
TEST(TiffPagesHandBuilt, OnlyClassicTiffHasPages) {
  TiffBuilder classic(true);
  classic.GreyPage(5, 4, PatternBytes(20, 1), 4);
  classic.EndPage();
  const std::string page = classic.Build();
  std::string version43 = page, version0 = page, swapped = page;
  version43[2] = 43;
  version0[2] = 0;
  swapped[2] = 0;  // 42 in the other byte order
  swapped[3] = 42;
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"BigTIFF II", BigTiff(true)},
      {"BigTIFF MM", BigTiff(false)},
      {"classic layout with version 43", version43},
      {"version 0", version0},
      {"42 in the other byte order", swapped},
      {"no TIFF", "GIF89a\x01\x00\x01\x00 not a TIFF at all"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = StreamOf(c.bytes);
    EXPECT_EQ(_EnumTIFFImStream(s.get()), 0);
    for (Integer index : {0, 1, 5}) {
      auto del = StreamOf(c.bytes);
      EXPECT_EQ(_DeleteTIFFImStream(del.get(), index), 0);
      EXPECT_EQ(BytesOf(*del), c.bytes);
      auto src = StreamOf(c.bytes);
      TMemoryStream deleted;
      EXPECT_EQ(_DeleteTIFFImToStream(src.get(), index, &deleted), 0);
      EXPECT_EQ(deleted.GetSize(), 0);
      TMemoryStream dest;
      EXPECT_EQ(_ExtractTIFFImStream(src.get(), index, &dest), -1);
      EXPECT_EQ(dest.GetSize(), 0);
    }
    // As the target and as the pages inserted.
    auto t = StreamOf(c.bytes), p = StreamOf(page);
    TMemoryStream joined;
    EXPECT_EQ(_InsertTIFFImStream(t.get(), p.get(), 0, &joined), 0);
    auto t2 = StreamOf(page), p2 = StreamOf(c.bytes);
    EXPECT_EQ(_InsertTIFFImStream(t2.get(), p2.get(), 0, &joined), 0);
    EXPECT_EQ(joined.GetSize(), 0);
    // A page appended by the writer.
    TIEBitmap bitmap;
    bitmap.Allocate(3, 2, ie24RGB);
    TIOParamsVals params(nullptr);
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    auto appended = StreamOf(c.bytes);
    EXPECT_EQ(TIFFWriteStream(appended.get(), true, &bitmap, params, progress), 0);
    EXPECT_TRUE(aborting);
    EXPECT_EQ(BytesOf(*appended), c.bytes);
  }
}

// A memory stream whose writes fail once armed: the write that would pass byte
// failAt of those written since stops there and answers a short count. Later
// writes work, as after an error of the device that goes away.
class FailingStream : public TMemoryStream {
 public:
  explicit FailingStream(const std::string& bytes) {
    WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
    Seek(0, soBeginning);
  }
  void Arm(Int64 failAt) {
    failAt_ = failAt;
    written_ = 0;
  }
  bool Failed() const { return failAt_ < 0; }
  Integer Write(const void* buffer, Integer count) override {
    if (failAt_ >= 0 && written_ + count > failAt_) {
      const auto part = static_cast<Integer>(failAt_ - written_);
      failAt_ = -1;
      return TMemoryStream::Write(buffer, part);
    }
    written_ += count;
    return TMemoryStream::Write(buffer, count);
  }

 private:
  Int64 failAt_ = -1;
  Int64 written_ = 0;
};

// A delete whose write fails at any byte leaves the stream as it was (the old TIFF
// is never cut before the new one is in), and says so.
TEST(TiffPagesHandBuilt, DeleteWhoseWriteFailsLeavesTheStreamAsItWas) {
  for (bool intel : {true, false}) {
    SCOPED_TRACE(intel ? "II" : "MM");
    TiffBuilder b(intel);
    b.GreyPage(5, 4, PatternBytes(20, 1), 2);
    b.EndPage();
    b.GreyPage(7, 6, PatternBytes(42, 2), 3);
    b.Ascii(271, std::string("Lark Camera", 12));
    b.EndPage();
    b.GreyPage(3, 3, PatternBytes(9, 3), 3);
    b.EndPage();
    const std::string file = b.Build();
    for (Integer index : {0, 1, 2, 3}) {
      SCOPED_TRACE("page " + std::to_string(index));
      FailingStream whole(file);
      ASSERT_EQ(_DeleteTIFFImStream(&whole, index), 3);
      const Int64 written = whole.GetSize();
      ASSERT_GT(written, 8);
      for (Int64 failAt = 0; failAt < written; ++failAt) {
        FailingStream s(file);
        s.Arm(failAt);
        EXPECT_THROW(_DeleteTIFFImStream(&s, index), EWriteError) << "failing at byte " << failAt;
        EXPECT_TRUE(s.Failed());
        EXPECT_TRUE(BytesOf(s) == file) << "failing at byte " << failAt;
      }
    }
  }
}

}  // namespace
