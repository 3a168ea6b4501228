// TIFF directory loading and the typed tag accessors, on directories built by hand
// in both byte orders.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "image/formats/tiffilt.h"
#include "platform/rtl/Streams.h"
#include "tests/image/codec_test_util.h"
#include "tests/image/tiff_builder.h"

namespace {

using codec_test::Fill;

using larktest::TiffBuilder;
using namespace std::string_literals;

// One page with a value of every shape the accessors distinguish.
std::string SamplePage(bool intel) {
  // Each call adds one entry to the page being built; intel picks the II or MM byte order for
  // every number the builder writes.
  TiffBuilder b(intel);
  b.Short(259, {1});                          // SHORT, count 1
  b.Short(297, {3, 7});                       // SHORT pair, inline
  b.Short(258, {8, 16, 32});                  // SHORT array out of line
  b.Long(256, {70000});                       // LONG, count 1
  // The last element has its top bit set, so the array test can check that it survives as the same
  // 32-bit pattern in a signed Integer.
  b.Long(273, {100, 200, 0x80000001u});       // LONG array
  b.Rational(282, {{300, 2}});                // 150
  // With a zero denominator the rational test expects 72 back rather than a division by zero.
  b.Rational(283, {{72, 0}});                 // denominator 0
  b.Rational(318, {{1, 4}, {3, 4}});
  // The s suffix keeps the embedded NUL in the std::string; a plain literal would stop at it and
  // give a count of 4, which fits the entry.
  b.Ascii(271, "Cano\0"s);                    // four letters and a NUL: out of line
  b.Ascii(272, "LG\0"s);                      // short text stored inline
  // Four bytes of UNDEFINED fit the entry itself; TIFFReadMiniString reads them back as text.
  b.Undefined(36864, "0210");
  // Six bytes are too many for the entry, so TIFFReadRawData has to follow the offset; the test
  // checks the first and the last byte.
  b.Undefined(37500, "\x01\x02\x03\x04\x05\x06"s);
  // EndPage closes this directory; Build then yields the header and the single directory as one
  // byte string.
  b.EndPage();
  return b.Build();
}

// The parameter is the byte order: true builds an II (Intel) file and false an MM (Motorola) one,
// so every accessor test runs once in each.
class TiffTags : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    Fill(stream_, SamplePage(GetParam()));
    // Starting at -1 proves that TIFFLoadTags writes the page count rather than leaving it.
    Integer count = -1;
    // Index 0 loads the first directory into env_, which every accessor in the tests reads from.
    ASSERT_TRUE(TIFFLoadTags(&stream_, count, 0, env_));
    EXPECT_EQ(count, 1);
    // The loader takes the byte order from the file's mark, not from the caller.
    EXPECT_EQ(env_.Intel, GetParam());
  }
  // Releases what TIFFLoadTags put into env_; runs after each test.
  void TearDown() override { TIFFFreeTags(env_); }

  TMemoryStream stream_;
  TTIFFEnv env_;
};

TEST_P(TiffTags, IntegersReadTheSameInBothByteOrders) {
  EXPECT_EQ(TIFFReadSingleValDef(env_, 259, -1), 1);
  // 70000 needs more than 16 bits, so this proves that a LONG is read whole.
  EXPECT_EQ(TIFFReadSingleValDef(env_, 256, -1), 70000);
  // Tag 999 is never written, so the caller's default comes back.
  EXPECT_EQ(TIFFReadSingleValDef(env_, 999, -5), -5);
  // A SHORT pair yields its values in file order.
  EXPECT_EQ(TIFFReadIndexValN(env_, 297, 0), 3);
  EXPECT_EQ(TIFFReadIndexValN(env_, 297, 1), 7);
  // Index 2 of the three SHORTs stored out of line.
  EXPECT_EQ(TIFFReadIndexValN(env_, 258, 2), 32);
  EXPECT_EQ(TIFFReadIndexValN(env_, 273, 1), 200);
  EXPECT_EQ(TIFFReadIndexValN(env_, 273, 3), 0) << "index past the count";
  EXPECT_EQ(TIFFReadIndexValN(env_, 282, 0), 0) << "not SHORT or LONG";
  // The data length is the entry's count: 3 values for tag 273, and 0 for an absent tag.
  EXPECT_EQ(TIFFGetDataLength(env_, 273), 3);
  EXPECT_EQ(TIFFGetDataLength(env_, 999), 0);
  // TIFFFindTAG answers -1 for an absent tag and a non-negative position for a present one.
  EXPECT_EQ(TIFFFindTAG(999, env_), -1);
  EXPECT_GE(TIFFFindTAG(273, env_), 0);
}

TEST_P(TiffTags, ArraysComeWholeAndAbsentTagsLeaveThemAlone) {
  std::unique_ptr<Integer[]> v;
  // The return is the entry's count, and v is filled with that many values converted to Integer.
  ASSERT_EQ(TIFFReadArrayIntegers(env_, v, 258), 3);
  EXPECT_EQ(v[0], 8);
  EXPECT_EQ(v[1], 16);
  EXPECT_EQ(v[2], 32);
  // The inline SHORT pair comes back as a two-value array, just like the out-of-line ones.
  ASSERT_EQ(TIFFReadArrayIntegers(env_, v, 297), 2);
  EXPECT_EQ(v[0], 3);
  EXPECT_EQ(v[1], 7);
  ASSERT_EQ(TIFFReadArrayIntegers(env_, v, 273), 3);
  // 0x80000001 is compared after the same cast, so only the bit pattern has to survive.
  EXPECT_EQ(v[2], static_cast<Integer>(0x80000001u));
  // A count of 1 still gives a one-element array.
  ASSERT_EQ(TIFFReadArrayIntegers(env_, v, 259), 1);
  EXPECT_EQ(v[0], 1);
  // An absent tag answers 0 and must leave v's buffer in place, neither freed nor replaced.
  Integer* before = v.get();
  EXPECT_EQ(TIFFReadArrayIntegers(env_, v, 999), 0);
  EXPECT_EQ(v.get(), before);
}

TEST_P(TiffTags, RationalsDivideAndGuardTheirDenominatorAndIndex) {
  // 300 / 2 = 150.
  EXPECT_DOUBLE_EQ(TIFFReadSingleRational(env_, 282), 150.0);
  // Denominator 0: the numerator 72 comes back as it is.
  EXPECT_DOUBLE_EQ(TIFFReadSingleRational(env_, 283), 72.0);
  // Index 1 of {1/4, 3/4} is 3 / 4 = 0.75.
  EXPECT_DOUBLE_EQ(TIFFReadRationalIndex(env_, 318, 1), 0.75);
  // Index 2 is past the count of 2, so the result is 0.0.
  EXPECT_DOUBLE_EQ(TIFFReadRationalIndex(env_, 318, 2), 0.0);
  EXPECT_DOUBLE_EQ(TIFFReadSingleRational(env_, 999), 0.0);
}

TEST_P(TiffTags, TextsAndRawBytes) {
  // The trailing NUL counted in the entry is not part of the returned text.
  EXPECT_EQ(TIFFReadString(env_, 271), "Cano");
  EXPECT_EQ(TIFFReadString(env_, 272), "LG") << "texts of four bytes or less sit in the entry";
  // An absent text reads as an empty string.
  EXPECT_EQ(TIFFReadString(env_, 999), "");
  EXPECT_EQ(TIFFReadMiniString(env_, 36864), "0210");
  // Starting at -1 shows that the call sets len to the byte count.
  Integer len = -1;
  auto raw = TIFFReadRawData(env_, 37500, len);
  ASSERT_NE(raw, nullptr);
  ASSERT_EQ(len, 6);
  EXPECT_EQ(raw[0], 1);
  EXPECT_EQ(raw[5], 6);
  // An absent tag yields a null pointer and resets len to 0.
  EXPECT_EQ(TIFFReadRawData(env_, 999, len), nullptr);
  EXPECT_EQ(len, 0);
}

// The lambda names the two instances Intel and Motorola instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(ByteOrders, TiffTags, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Intel" : "Motorola"; });

// Page i carries tag 256 with the value 10 + i, so a test can tell which directory was loaded.
std::string Pages(int n, bool intel = true) {
  TiffBuilder b(intel);
  for (int i = 0; i < n; ++i) {
    b.Short(256, {static_cast<uint16_t>(10 + i)});
    b.EndPage();
  }
  return b.Build();
}

TEST(TiffDirectories, EachPageLoadsAndAMissingOneStillCountsThePages) {
  TMemoryStream s;
  Fill(s, Pages(3));
  TTIFFEnv env;
  Integer count = 0;
  for (Integer i = 0; i < 3; ++i) {
    // Each load starts from the header at position 0, so the stream is rewound before it.
    s.SetPosition(0);
    ASSERT_TRUE(TIFFLoadTags(&s, count, i, env));
    // Whichever page is asked for, count reports all three directories in the chain.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(TIFFReadSingleValDef(env, 256, 0), 10 + i);
  }
  s.SetPosition(0);
  // Index 5 is past the three pages: the load fails, count still reports 3, and env keeps no tag
  // 256 from the page loaded before.
  EXPECT_FALSE(TIFFLoadTags(&s, count, 5, env));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(TIFFReadSingleValDef(env, 256, -1), -1);
}

TEST(TiffDirectories, LoopingChainsEnd) {
  struct Case {
    const char* name;
    size_t from;
    int to;
    Integer pages;
  };
  // LinkPage(from, to) points directory from's next offset at directory to. A self-loop on
  // directory 1 must count 2 pages and a chain from 2 back to 0 must count 3, so each walk has to
  // stop at the first revisit.
  const Case cases[] = {
      {"a directory pointing at itself", 1, 1, 2},
      {"a chain back to the first directory", 2, 0, 3},
  };
  for (const Case& c : cases) {
    TiffBuilder b(true);
    for (int i = 0; i < 3; ++i) {
      b.Short(256, {1});
      b.EndPage();
    }
    b.LinkPage(c.from, c.to);
    if (c.to == static_cast<int>(c.from)) b.LinkPage(2, -1);
    TMemoryStream s;
    Fill(s, b.Build());
    TTIFFEnv env;
    Integer count = 0;
    // Loading still succeeds; only the count is cut at the loop.
    EXPECT_TRUE(TIFFLoadTags(&s, count, 0, env)) << c.name;
    EXPECT_EQ(count, c.pages) << c.name;
  }
}

TEST(TiffDirectories, BadHeadersAreRefused) {
  const std::string good = Pages(1);
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string zeroOffset = good;
  // Zeroes the first-directory offset in header bytes 4 to 7.
  zeroOffset.replace(4, 4, std::string(4, '\0'));
  std::string farOffset = good;
  // Replaces the same four bytes with an offset far past the end of this short stream.
  farOffset.replace(4, 4, "\xF0\xFF\xFF\x7F");
  const Case cases[] = {
      {"bad byte-order mark", "IM" + good.substr(2)},
      {"first offset 0", zeroOffset},
      {"first offset beyond the stream", farOffset},
      {"too short", good.substr(0, 5)},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    TMemoryStream s;
    Fill(s, c.bytes);
    TTIFFEnv env;
    // count starts at -1, and each refused stream must set it to 0.
    Integer count = -1;
    EXPECT_FALSE(TIFFLoadTags(&s, count, 0, env)) << c.name;
    EXPECT_EQ(count, 0) << c.name;
  }
}

TEST(TiffDirectories, CountsBeyondTheStreamReadAsAbsent) {
  TiffBuilder b(true);
  // The arguments are tag, type code, count and the four-byte value field; each count here claims
  // more data than the stream holds.
  b.RawEntry(270, 2, 0x7FFFFFF0u, 8);       // ASCII of 2 GB
  b.RawEntry(273, 4, 0x40000000u, 8);       // LONG array of 4 GB
  b.RawEntry(37500, 7, 0xFFFFFFFFu, 8);     // raw bytes
  b.RawEntry(282, 5, 1, 0xFFFFFFF0u);       // rational beyond the end
  b.RawEntry(258, 0, 0x7FFFFFFFu, 0);       // values of no size
  b.RawEntry(259, 99, 0x7FFFFFFFu, 0);      // values of an unknown type
  b.EndPage();
  TMemoryStream s;
  Fill(s, b.Build());
  TTIFFEnv env;
  Integer count = 0;
  // The directory itself loads; only the oversized entries must read as absent.
  ASSERT_TRUE(TIFFLoadTags(&s, count, 0, env));
  EXPECT_EQ(TIFFReadString(env, 270), "");
  std::unique_ptr<Integer[]> v;
  EXPECT_EQ(TIFFReadArrayIntegers(env, v, 273), 0);
  // A refused array read leaves v null rather than allocating the claimed size.
  EXPECT_EQ(v, nullptr);
  // Even an index inside the claimed count reads 0, since no value is read from beyond the stream.
  EXPECT_EQ(TIFFReadIndexValN(env, 273, 0x3FFFFFFF), 0);
  // Type 0 and the unknown type 99 have no known value size, so neither yields any values.
  EXPECT_EQ(TIFFReadArrayIntegers(env, v, 258), 0);
  EXPECT_EQ(TIFFReadArrayIntegers(env, v, 259), 0);
  Integer len = -1;
  EXPECT_EQ(TIFFReadRawData(env, 37500, len), nullptr);
  EXPECT_DOUBLE_EQ(TIFFReadSingleRational(env, 282), 0.0);
}

TEST(TiffDirectories, DirectoryWithoutItsNextOffsetLoadsUncounted) {
  std::string bytes = Pages(1);
  // Dropping the last four bytes removes the next-directory offset that ends the only directory.
  bytes.resize(bytes.size() - 4);
  TMemoryStream s;
  Fill(s, bytes);
  TTIFFEnv env;
  Integer count = -1;
  EXPECT_TRUE(TIFFLoadTags(&s, count, 0, env));
  EXPECT_EQ(TIFFReadSingleValDef(env, 256, 0), 10);
  EXPECT_EQ(count, 0) << "a directory without its next offset is not counted";
}

TEST(TiffDirectories, EntriesRunningPastTheEndLeaveTheDirectoryUnloadedAndUncounted) {
  struct Case {
    const char* name;
    uint16_t entries;  // the second directory's entry count as damaged
    size_t cut;        // bytes dropped from the end
  };
  // Case 1 cuts 10 bytes, the 4-byte next offset and 6 of the one 12-byte entry; case 2 claims 2
  // entries where only one entry and the offset exist; case 3 is the largest count a 16-bit field
  // holds.
  const Case cases[] = {
      {"half an entry and no next offset", 1, 4 + 6},
      {"one entry more than the stream holds", 2, 0},
      {"entry count 0xFFFF", 0xFFFF, 0},
  };
  for (bool intel : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(intel ? "II: " : "MM: ") + c.name);
      TiffBuilder b(intel);
      for (int i = 0; i < 2; ++i) {
        b.Short(256, {static_cast<uint16_t>(10 + i)});
        b.EndPage();
      }
      std::string bytes = b.Build();
      // Patch16 overwrites the entry count at the second directory's position, in the builder's
      // byte order.
      b.Patch16(bytes, b.DirAt(1), c.entries);
      bytes.resize(bytes.size() - c.cut);
      TMemoryStream s;
      Fill(s, bytes);
      TTIFFEnv env;
      Integer count = -1;
      // Asking for the damaged second directory fails, counts only the first directory and leaves
      // env without any tag.
      EXPECT_FALSE(TIFFLoadTags(&s, count, 1, env));
      EXPECT_EQ(count, 1);
      EXPECT_EQ(TIFFFindTAG(256, env), -1);
      // The first, intact directory still loads afterwards, and the count stays at 1.
      s.SetPosition(0);
      ASSERT_TRUE(TIFFLoadTags(&s, count, 0, env));
      EXPECT_EQ(count, 1);
      EXPECT_EQ(TIFFReadSingleValDef(env, 256, 0), 10);
    }
  }
}

TEST(TiffDirectories, OffsetsCountFromTheBase) {
  const std::string tiff = Pages(2, false);
  TMemoryStream s;
  // Ten bytes of other data precede the big-endian TIFF, so every position in it is 10 past the
  // offset stored for it.
  Fill(s, "0123456789" + tiff);
  TTIFFEnv env;
  // TIFFLoadDirectory is called directly, so env is given the stream, the byte order and the base
  // here; Base 10 is what the stored offsets count from.
  env.Stream = &s;
  env.Intel = false;
  env.Base = 10;
  Integer count = 0;
  // The first-directory offset, read big-endian from bytes 4 to 7 of the TIFF.
  const DWORD first = (DWORD(Byte(tiff[4])) << 24) | (DWORD(Byte(tiff[5])) << 16) |
                      (DWORD(Byte(tiff[6])) << 8) | DWORD(Byte(tiff[7]));
  // Asks for directory 1, walking from the first: it loads page 1 (256 = 10 + 1) and counts both
  // pages.
  ASSERT_TRUE(TIFFLoadDirectory(1, first, env, count));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(TIFFReadSingleValDef(env, 256, 0), 11);
}

}  // namespace
