// JPEG stream editing: IPTC blocks replaced where other tools find them (read back
// by exiftool), and lossless transforms checked against jpegtran byte for byte and
// against Pillow's pixel-domain turns and flips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "image/formats/jpegfilt_edit.h"
#include "platform/rtl/Streams.h"
#include "tests/image/codec_test_util.h"
#include "tests/image/file_test_util.h"
#include "tests/support/Peers.h"

namespace {

using namespace codec_test;

// Each test gets fresh sample JPEGs from SetUp in dir_; Path, Load and Save address files there by
// bare name.
class JpegEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both tools are needed, by the reference transforms and by the tag read-backs; when either
    // lookup comes back empty the test is skipped instead of failing.
    if (larktest::RequireProgram("jpegtran").empty() || larktest::RequireProgram("exiftool").empty())
      GTEST_SKIP();
    // A 64 x 48 photo-like JPEG (4:2:0), its 4:4:4 twin, one of odd size, one
    // with a comment and an old IPTC block, one with EXIF but no JFIF header.
    Sh("cd " + dir_.Path() + " && /usr/bin/python3 -c \"" 
       "from PIL import Image\n"
       "im = Image.new('RGB', (64, 48))\n"
       "im.putdata([((x * 4) % 256, (y * 5) % 256, ((x ^ y) * 3) % 256) for y in range(48) for x in range(64)])\n"
       "im.save('base.jpg', quality=90)\n"
       "im.save('s444.jpg', quality=90, subsampling=0)\n"
       "im.resize((61, 45)).save('odd.jpg', quality=90)\n"
       "\"");
    // marked.jpg adds a COM segment and an APP13 IPTC block to a copy of base.jpg; the injection
    // tests check that this old block is replaced while the comment survives.
    Sh("cd " + dir_.Path() + " && cp base.jpg marked.jpg && exiftool -q -overwrite_original "
       "-Comment='hello comment' -IPTC:Keywords=old -IPTC:Caption-Abstract='old caption' marked.jpg");
    // -JFIF:all= drops the APP0 header and -o writes a new file, so exif.jpg starts with APP1, the
    // layout the second injection test asserts before using it.
    Sh("cd " + dir_.Path() + " && exiftool -q -IPTC:Keywords=old -Make=Camera -JFIF:all= "
       "-o exif.jpg base.jpg");
  }
  std::string Path(const std::string& name) const { return dir_.Path() + name; }
  // Load and Save only convert between the file's string contents and Bytes, with no decoding.
  Bytes Load(const std::string& name) const {
    const std::string f = file_test::ReadFile(Path(name));
    return Bytes(f.begin(), f.end());
  }
  void Save(const std::string& name, const Bytes& b) const {
    file_test::WriteFile(Path(name), std::string(b.begin(), b.end()));
  }

  larktest::TempDir dir_;
};

// The markers (second bytes) of the segments before the scan.
std::vector<int> Markers(const Bytes& j) {
  std::vector<int> m;
  size_t i = 2;
  // The walk starts after SOI at offset 2 and stops at SOS (0xDA), at a byte that is not 0xFF, or
  // when fewer than four bytes remain; fill bytes are not skipped.
  while (i + 4 <= j.size() && j[i] == 0xFF && j[i + 1] != 0xDA) {
    m.push_back(j[i + 1]);
    // The big-endian length counts its own two bytes: an APP0 of length 16 at offset 2 puts the
    // next marker at 2 + 2 + 16 = 20.
    i += 2 + ((j[i + 2] << 8) | j[i + 3]);
  }
  return m;
}

// out receives the destination's contents even when the call fails, which lets the damaged-input
// test check that nothing was written.
bool Inject(const Bytes& in, Bytes& out, TIEIPTCInfoList* iptc) {
  TMemoryStream src, dst;
  Fill(src, in);
  const bool ok = IEJpegInjectIPTC(&src, &dst, iptc);
  out = Contents(dst);
  return ok;
}

// The new APP13 must come right after the JFIF APP0 and be the only APP13, so the old block in
// marked.jpg is gone rather than kept beside it.
TEST_F(JpegEdit, IptcGoesAfterJfifHeaderAndTheOldBlockGoes) {
  TIEIPTCInfoList iptc;
  iptc.AddStringItem(2, 25, "new keyword");
  iptc.AddStringItem(2, 120, "new caption");
  Bytes out;
  ASSERT_TRUE(Inject(Load("marked.jpg"), out, &iptc));
  const std::vector<int> m = Markers(out);
  ASSERT_GE(m.size(), 2u);
  EXPECT_EQ(m[0], 0xE0);
  EXPECT_EQ(m[1], 0xED);
  EXPECT_EQ(std::count(m.begin(), m.end(), 0xED), 1);
  Save("out.jpg", out);
  // With -s three times exiftool prints bare values one per line in the order asked; the comment
  // line shows the COM segment was left in place.
  const std::string tags = Sh("exiftool -s -s -s -IPTC:Keywords -IPTC:Caption-Abstract -Comment " + Path("out.jpg"));
  EXPECT_EQ(tags, "new keyword\nnew caption\nhello comment\n");
}

// Without APP0 the block takes the first position, ahead of APP1, and exiftool still finds the
// EXIF Make next to the new keyword.
TEST_F(JpegEdit, IptcGoesBeforeExifWithoutJfifHeader) {
  const Bytes in = Load("exif.jpg");
  ASSERT_EQ(Markers(in)[0], 0xE1);
  TIEIPTCInfoList iptc;
  iptc.AddStringItem(2, 25, "k");
  Bytes out;
  ASSERT_TRUE(Inject(in, out, &iptc));
  const std::vector<int> m = Markers(out);
  EXPECT_EQ(m[0], 0xED);
  EXPECT_EQ(m[1], 0xE1);
  EXPECT_EQ(std::count(m.begin(), m.end(), 0xED), 1);
  Save("out.jpg", out);
  EXPECT_EQ(Sh("exiftool -s -s -s -IPTC:Keywords -Make " + Path("out.jpg")), "k\nCamera\n");
}

TEST_F(JpegEdit, EmptyListReplacesTheBlockAndTrailingBytesStay) {
  Bytes in = Load("marked.jpg");
  // Five bytes after EOI, ending in a lone 0xFF, must come out unchanged at the very end.
  in.insert(in.end(), {'t', 'a', 'i', 'l', 0xFF});
  TIEIPTCInfoList empty;
  Bytes out;
  ASSERT_TRUE(Inject(in, out, &empty));
  // One block built from the empty list replaces the old one.
  const std::vector<int> m = Markers(out);
  // An empty list still yields exactly one APP13.
  EXPECT_EQ(std::count(m.begin(), m.end(), 0xED), 1);
  EXPECT_EQ(Bytes(out.end() - 5, out.end()), (Bytes{'t', 'a', 'i', 'l', 0xFF}));
  // The image itself is untouched: the pixels decode the same.
  Save("out.jpg", out);
  // exiftool prints nothing when the block holds no keywords.
  EXPECT_EQ(Sh("exiftool -s -s -s -IPTC:Keywords " + Path("out.jpg")), "");
  EXPECT_EQ(PillowDecode(Path("out.jpg")).pixels, PillowDecode(Path("marked.jpg")).pixels);
}

TEST(JpegInjectIptc, DamagedInputFailsAndWritesNothing) {
  // SOI plus an APP0 whose length 4 covers two payload bytes, so each case's extra bytes start at
  // offset 8.
  const Bytes app0 = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 'J', 'F'};
  TIEIPTCInfoList iptc;
  iptc.AddStringItem(2, 25, "x");
  struct Case { const char* what; Bytes in; };
  Bytes fill = app0;
  // An extra 0xFF before DQT: a fill byte.
  fill.insert(fill.end(), {0xFF, 0xFF, 0xDB, 0x00, 0x02});
  Bytes shortLength = app0;
  // A declared length of 1 is below the two bytes the length field itself takes.
  shortLength.insert(shortLength.end(), {0xFF, 0xDB, 0x00, 0x01});
  Bytes cut = app0;
  // Length 0x40 promises 62 payload bytes but only 2 follow.
  cut.insert(cut.end(), {0xFF, 0xDB, 0x00, 0x40, 1, 2});
  Bytes bad = app0;
  // 0x20 after 0xFF is not a marker the stream walk accepts.
  bad.insert(bad.end(), {0xFF, 0x20});
  const Case cases[] = {
      {"fill bytes", fill}, {"length below 2", shortLength}, {"segment cut short", cut},
      {"invalid marker", bad}, {"no application segment", {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x02, 0xFF, 0xD9}},
      {"not a JPEG at all", {'<', 'h', 't', 'm', 'l', '>'}},
  };
  // Each case must both return false and leave the destination empty, so no partial output is
  // written before the damage is found.
  for (const Case& c : cases) {
    Bytes out;
    EXPECT_FALSE(Inject(c.in, out, &iptc)) << c.what;
    EXPECT_TRUE(out.empty()) << c.what;
  }
}

// Photoshop image resource blocks, as APP13 segments hold them.
const Bytes kPhotoshop = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0};

// One resource: signature, id, Pascal name and data, both padded to an even length.
Bytes Resource(const char* signature, int id, const std::string& name, const Bytes& data) {
  // Layout: 4-byte signature, 2-byte big-endian id, name length byte and name, then a 4-byte
  // big-endian data size and the data.
  Bytes r(signature, signature + 4);
  r.insert(r.end(), {static_cast<Byte>(id >> 8), static_cast<Byte>(id), static_cast<Byte>(name.size())});
  r.insert(r.end(), name.begin(), name.end());
  // The length byte plus the name must be even: "" and "Even" get a pad byte (2 and 6 bytes),
  // "Odd" does not (4 bytes).
  if (name.size() % 2 == 0) r.push_back(0);
  const size_t n = data.size();
  r.insert(r.end(),
           {static_cast<Byte>(n >> 24), static_cast<Byte>(n >> 16), static_cast<Byte>(n >> 8), static_cast<Byte>(n)});
  r.insert(r.end(), data.begin(), data.end());
  // The size field holds the unpadded length and the pad follows the data: Resource("8BIM", 1005,
  // "", 16 bytes) is 4 + 2 + 2 + 4 + 16 = 28 bytes.
  if (n % 2 != 0) r.push_back(0);
  return r;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

Bytes Segment(Byte marker, const Bytes& payload) {
  // The segment length counts its two bytes plus the payload; only payloads up to 65533 bytes give
  // a correct length, as the casts keep the low 16 bits.
  const size_t len = payload.size() + 2;
  return Join({{0xFF, marker, static_cast<Byte>(len >> 8), static_cast<Byte>(len)}, payload});
}

// An APP13 segment holding the Photoshop signature and then resources.
Bytes PhotoshopApp13(const Bytes& resources) { return Segment(0xED, Join({kPhotoshop, resources})); }

// jpeg with segments put right after its first segment, APP0.
Bytes AfterApp0(const Bytes& jpeg, const Bytes& segments) {
  // jpeg[2..3] is taken to be APP0 and skipped by its length: with length 16 the segments go in at
  // offset 20. Nothing here checks the marker; the caller asserts it.
  const auto at = jpeg.begin() + 4 + ((jpeg[4] << 8) | jpeg[5]);
  Bytes out(jpeg.begin(), at);
  out.insert(out.end(), segments.begin(), segments.end());
  out.insert(out.end(), at, jpeg.end());
  return out;
}

// The payload of the first APP13 before the scan; empty when there is none.
Bytes FirstApp13(const Bytes& j) {
  size_t i = 2;
  while (i + 4 <= j.size() && j[i] == 0xFF && j[i + 1] != 0xDA) {
    // Same walk as Markers; the payload returned is the len - 2 bytes after the length field,
    // Photoshop signature included.
    const size_t len = (j[i + 2] << 8) | j[i + 3];
    if (j[i + 1] == 0xED)
      return Bytes(j.begin() + static_cast<std::ptrdiff_t>(i + 4),
                   j.begin() + static_cast<std::ptrdiff_t>(i + 2 + len));
    i += 2 + len;
  }
  return {};
}

// The IPTC resource of a list: its Photoshop block without the signature.
Bytes IptcResource(const TIEIPTCInfoList& list) {
  std::unique_ptr<Byte[]> buffer;
  Integer length = 0;
  list.SaveToStandardBuffer(buffer, length, true);
  // The slice takes the buffer to open with kPhotoshop's 14 bytes; what remains is the IPTC
  // resource the cases expect in the rewritten APP13.
  return Bytes(buffer.get() + kPhotoshop.size(), buffer.get() + length);
}

TEST_F(JpegEdit, InjectionKeepsTheOtherPhotoshopResources) {
  const Bytes base = Load("base.jpg");
  // AfterApp0 relies on APP0 being first.
  ASSERT_EQ(Markers(base)[0], 0xE0);
  TIEIPTCInfoList old, iptc;
  old.AddStringItem(2, 25, "old keyword");
  iptc.AddStringItem(2, 25, "new keyword");
  iptc.AddStringItem(2, 120, "new caption");
  const Bytes oldIptc = IptcResource(old), newIptc = IptcResource(iptc);
  // 72 by 300 pixels per inch; two paths, their names of odd and of even length, the
  // second's data of odd length; the digest of the old IPTC.
  const Bytes resolution = Resource("8BIM", 1005, "", {0, 72, 0, 0, 0, 1, 0, 1, 1, 44, 0, 0, 0, 1, 0, 1});
  Bytes pathData(26);
  // A simple pattern of distinct bytes; 26 is even, so this path's data needs no pad.
  for (size_t i = 0; i < pathData.size(); ++i) pathData[i] = static_cast<Byte>(i * 7 + 1);
  const Bytes path = Resource("8BIM", 2000, "Odd", pathData);
  // The name "Even" needs a pad byte and so do its 13 bytes of data.
  const Bytes path2 = Resource("8BIM", 2001, "Even", Bytes(pathData.begin(), pathData.begin() + 13));
  const Bytes digest = Resource("8BIM", 1061, "", Bytes(16, 0xA5));
  // A signature other than 8BIM, which the cases expect kept as it is.
  const Bytes other = Resource("MeSa", 1000, "", {'x', 'y', 'z'});
  // Where kept resources and the new IPTC just fill one segment, and 2 bytes more.
  const size_t room = 0xFFFF - 2 - kPhotoshop.size() - 12 - newIptc.size();
  // Rounding down to even keeps the resource free of a pad byte.
  const Bytes fits = Resource("8BIM", 1036, "", Bytes(room & ~size_t{1}, 0x33));
  const Bytes tooLarge = Resource("8BIM", 1036, "", Bytes((room & ~size_t{1}) + 2, 0x33));
  // This pins room as odd: fits leaves one byte spare (segment length 0xFFFE), and tooLarge, one
  // even step larger, needs 0x10000, which no segment length can hold.
  ASSERT_EQ(Join({kPhotoshop, fits, newIptc}).size() + 2, 0xFFFFu - 1);
  // A block split over two segments within the second path's header.
  const Bytes whole = Join({resolution, oldIptc, path, path2});
  // The first segment ends five bytes into path2, after its signature and the first byte of its
  // id; the case expects both halves read as one block.
  const auto split = whole.begin() + static_cast<std::ptrdiff_t>(resolution.size() + oldIptc.size() + path.size() + 5);
  Bytes pastTheEnd = resolution;
  // The size field sits at offsets 8 to 11, after signature, id and the empty name's two bytes;
  // setting byte 10 adds 256.
  pastTheEnd[10] = 1;  // its size, 16, becomes 272
  // path2 without its final pad byte; the case expects it accepted and written back padded.
  const Bytes noPad(path2.begin(), path2.end() - 1);
  // An APP13 without the Photoshop signature; the exact-output check below expects it dropped as
  // well.
  const Bytes adobeCm = Segment(0xED, {'A', 'd', 'o', 'b', 'e', '_', 'C', 'M', 0, 1});

  struct Case {
    const char* what;
    Bytes app13;  // the segments put after APP0
    bool withList;
    bool ok;
    Bytes expected;  // the resources of the one APP13 written; empty for none
  };
  // Kept resources keep their order; the new IPTC takes the place of the first old IPTC or, when
  // there is none, follows the last resource; the digest and any further IPTC go, and with no list
  // no IPTC is written.
  const Case cases[] = {
      {"resources around the IPTC", PhotoshopApp13(Join({resolution, oldIptc, path, path2, digest})), true, true,
       Join({resolution, newIptc, path, path2})},
      {"no IPTC resource: added after the last", PhotoshopApp13(Join({resolution, path})), true, true,
       Join({resolution, path, newIptc})},
      {"digest before the IPTC, and a second IPTC", PhotoshopApp13(Join({digest, resolution, oldIptc, path, oldIptc})),
       true, true, Join({resolution, newIptc, path})},
      {"resources of other signatures", PhotoshopApp13(Join({oldIptc, other, resolution})), true, true,
       Join({newIptc, other, resolution})},
      {"a block split over two segments",
       Join({Segment(0xED, Join({kPhotoshop, Bytes(whole.begin(), split)})),
             Segment(0xED, Join({kPhotoshop, Bytes(split, whole.end())}))}),
       true, true, Join({resolution, newIptc, path, path2})},
      {"two blocks, and an APP13 of another kind",
       Join({PhotoshopApp13(resolution), adobeCm, PhotoshopApp13(Join({oldIptc, path}))}), true, true,
       Join({resolution, newIptc, path})},
      {"zero padding after the last resource", PhotoshopApp13(Join({resolution, path, Bytes(6, 0)})), true, true,
       Join({resolution, path, newIptc})},
      {"the last resource without its pad byte", PhotoshopApp13(Join({resolution, noPad})), true, true,
       Join({resolution, path2, newIptc})},
      {"no APP13: the list's own block", {}, true, true, newIptc},
      {"no list: IPTC and digest go", PhotoshopApp13(Join({resolution, oldIptc, digest})), false, true, resolution},
      {"no list and nothing else: no APP13", PhotoshopApp13(Join({oldIptc, digest})), false, true, {}},
      {"kept resources and IPTC just fit", PhotoshopApp13(Join({fits, oldIptc})), true, true, Join({fits, newIptc})},
      {"kept resources and IPTC beyond one segment", PhotoshopApp13(Join({tooLarge, oldIptc})), true, false, {}},
      {"a resource past the end", PhotoshopApp13(Join({oldIptc, pastTheEnd})), true, false, {}},
      {"an unknown signature", PhotoshopApp13(Join({resolution, Resource("8BIX", 1000, "", {1, 2})})), true, false, {}},
      {"a resource header cut short", PhotoshopApp13(Join({resolution, {'8', 'B', 'I', 'M', 0x03}})), true, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes out;
    // A null list asks for the IPTC to be removed rather than replaced.
    const bool ok = Inject(AfterApp0(base, c.app13), out, c.withList ? &iptc : nullptr);
    EXPECT_EQ(ok, c.ok);
    if (!c.ok) {
      // A failed call must write nothing.
      EXPECT_TRUE(out.empty());
      continue;
    }
    // The full APP13 payload, signature first, or empty for the cases where no APP13 should
    // remain.
    const Bytes expected = c.expected.empty() ? Bytes{} : Join({kPhotoshop, c.expected});
    EXPECT_EQ(FirstApp13(out), expected);
    // The one new APP13 right after APP0, every other byte as it was.
    EXPECT_TRUE(out == AfterApp0(base, expected.empty() ? Bytes{} : Segment(0xED, expected)));
    // The IPTC read back is the list's, or none.
    TIEIPTCInfoList back;
    // For the no-APP13 cases the buffer is empty and the list loads no items.
    back.LoadFromStandardBuffer(expected.data(), static_cast<Integer>(expected.size()));
    EXPECT_EQ(back.GetCount(), c.withList ? 2 : 0);
    EXPECT_EQ(back.GetStrings(0), c.withList ? "new keyword" : "");
    EXPECT_EQ(back.GetStrings(1), c.withList ? "new caption" : "");
  }
  // exiftool finds the resolution beside the new IPTC, and no digest.
  Bytes out;
  // Case 0 is run again and saved so exiftool can read it.
  ASSERT_TRUE(Inject(AfterApp0(base, cases[0].app13), out, &iptc));
  Save("resources.jpg", out);
  const std::string tags =
      Sh("exiftool -s -s -s -Photoshop:XResolution -Photoshop:YResolution "
         "-Photoshop:IPTCDigest -IPTC:Keywords -IPTC:Caption-Abstract " +
         Path("resources.jpg"));
  // No line for IPTCDigest: the digest resource did not survive, so four values come back.
  EXPECT_EQ(tags, "72\n300\nnew keyword\nnew caption\n");
}

// aborted is reset before the call and shared with the progress record; the transform reports
// failure only through it, and the result is whatever reached dst.
Bytes Transform(const Bytes& in, TIEJpegTransform t, bool grey, TIEJpegCopyMarkers copy, TRect cut, bool* aborted) {
  TMemoryStream src, dst;
  Fill(src, in);
  *aborted = false;
  TProgressRec progress;
  progress.Aborting = aborted;
  IEJpegLosslessTransform(&src, &dst, progress, t, grey, copy, cut);
  return Contents(dst);
}

// Every transform, copy mode and grey switch on both files, 2 x 8 x 3 x 2 = 96 runs, each compared
// byte for byte with jpegtran.
TEST_F(JpegEdit, TransformsMatchJpegtranByteForByte) {
  struct Case { TIEJpegTransform t; const char* args; };
  const Case transforms[] = {
      {jtNone, ""}, {jtHorizFlip, "-flip horizontal"}, {jtVertFlip, "-flip vertical"},
      {jtTranspose, "-transpose"}, {jtTransverse, "-transverse"}, {jtRotate90, "-rotate 90"},
      {jtRotate180, "-rotate 180"}, {jtRotate270, "-rotate 270"},
  };
  struct Copy { TIEJpegCopyMarkers c; const char* arg; };
  for (const char* file : {"marked.jpg", "odd.jpg"}) {
    for (const Case& c : transforms) {
      for (const Copy& copy : {Copy{jcCopyAll, "all"}, Copy{jcCopyNone, "none"}, Copy{jcCopyComments, "comments"}}) {
        for (bool grey : {false, true}) {
          SCOPED_TRACE(std::string(file) + " " + c.args + " -copy " + copy.arg + (grey ? " -grayscale" : ""));
          bool aborted = false;
          const Bytes ours = Transform(Load(file), c.t, grey, copy.c, TRect{}, &aborted);
          ASSERT_FALSE(aborted);
          // -trim makes jpegtran drop partial edge blocks, so for odd.jpg, 61 x 45, the byte
          // equality also covers how edge blocks are dropped.
          Sh(std::string("jpegtran -trim ") + (grey ? "-grayscale " : "") + "-copy " + copy.arg + " " + c.args +
             " -outfile " + Path("ref.jpg") + " " + Path(file));
          // ref.jpg is rewritten on each pass.
          EXPECT_TRUE(ours == Load("ref.jpg"));
        }
      }
    }
  }
}

TEST_F(JpegEdit, CropMovesToTheBlockGridLikeJpegtran) {
  // Asked: x 10..40, y 7..30 (inclusive); 4:2:0 blocks are 16 x 16, so the region
  // starts at 0, 0 and grows by as much.
  bool aborted = false;
  // Width: 10..40 is 31 pixels and moving the start from 10 to 0 adds 10, giving 41; height: 7..30
  // is 24 rows plus 7, giving 31.
  const Bytes ours = Transform(Load("base.jpg"), jtCut, false, jcCopyAll, TRect{10, 7, 40, 30}, &aborted);
  ASSERT_FALSE(aborted);
  Save("cut.jpg", ours);
  const Rgba cut = PillowDecode(Path("cut.jpg"));
  EXPECT_EQ(cut.width, 41);
  EXPECT_EQ(cut.height, 31);
  Sh("jpegtran -copy all -crop 41x31+0+0 -outfile " + Path("ref.jpg") + " " + Path("base.jpg"));
  EXPECT_TRUE(ours == Load("ref.jpg"));
  // A region past the image ends at its edge; one wholly outside fails.
  const Bytes edge = Transform(Load("base.jpg"), jtCut, false, jcCopyAll, TRect{33, 17, 500, 500}, &aborted);
  ASSERT_FALSE(aborted);
  Save("edge.jpg", edge);
  const Rgba e = PillowDecode(Path("edge.jpg"));
  EXPECT_EQ(e.width, 64 - 32);
  EXPECT_EQ(e.height, 48 - 16);
  // No block of the image lies inside: the flag is set and nothing is written.
  const Bytes none = Transform(Load("base.jpg"), jtCut, false, jcCopyAll, TRect{100, 100, 200, 200}, &aborted);
  EXPECT_TRUE(aborted);
  EXPECT_TRUE(none.empty());
}

TEST_F(JpegEdit, TurnsAndFlipsMatchPillowInThePixelDomain) {
  // 4:4:4, so no chroma is resampled; the inverse DCT may round by one either way.
  const Rgba source = PillowDecode(Path("s444.jpg"));
  ASSERT_TRUE(source.ok());
  struct Case { TIEJpegTransform t; const char* pillow; };
  // Pillow's ROTATE_n turns counterclockwise while jtRotate90 matches jpegtran's clockwise -rotate
  // 90, so each turn pairs with Pillow's turn of 360 - n.
  for (const Case& c : {Case{jtHorizFlip, "FLIP_LEFT_RIGHT"}, Case{jtVertFlip, "FLIP_TOP_BOTTOM"},
                        Case{jtTranspose, "TRANSPOSE"}, Case{jtTransverse, "TRANSVERSE"},
                        Case{jtRotate90, "ROTATE_270"}, Case{jtRotate180, "ROTATE_180"},
                        Case{jtRotate270, "ROTATE_90"}}) {
    SCOPED_TRACE(c.pillow);
    bool aborted = false;
    // jcCopyNone keeps extra markers out of t.jpg; only pixels are compared.
    Save("t.jpg", Transform(Load("s444.jpg"), c.t, false, jcCopyNone, TRect{}, &aborted));
    ASSERT_FALSE(aborted);
    Sh("cd " + dir_.Path() + " && /usr/bin/python3 -c \"from PIL import Image; "
       "Image.open('s444.jpg').transpose(Image.Transpose." + std::string(c.pillow) + ").save('p.png')\"");
    EXPECT_TRUE(SameRgba(PillowDecode(Path("t.jpg")), PillowDecode(Path("p.png")), false, 2));
  }
}

TEST_F(JpegEdit, NoneWithAllMarkersKeepsCoefficientsAndMarkers) {
  bool aborted = false;
  const Bytes out = Transform(Load("marked.jpg"), jtNone, false, jcCopyAll, TRect{}, &aborted);
  ASSERT_FALSE(aborted);
  Save("same.jpg", out);
  // jtNone changes no coefficient, so decoding gives exactly the same pixels.
  EXPECT_EQ(PillowDecode(Path("same.jpg")).pixels, PillowDecode(Path("marked.jpg")).pixels);
  EXPECT_EQ(Sh("exiftool -s -s -s -IPTC:Keywords -Comment " + Path("same.jpg")), "old\nhello comment\n");
  // Comments only: the comment stays, the IPTC block goes.
  const Bytes comments = Transform(Load("marked.jpg"), jtNone, false, jcCopyComments, TRect{}, &aborted);
  Save("comments.jpg", comments);
  EXPECT_EQ(Sh("exiftool -s -s -s -IPTC:Keywords -Comment " + Path("comments.jpg")), "hello comment\n");
}

// The start marker sits at offset 120, beyond where the search looks, so the call fails with empty
// output.
TEST(JpegLosslessTransform, NoJpegStartWithinTheFirst100BytesFails) {
  Bytes in(120, 0x20);
  in.insert(in.end(), {0xFF, 0xD8, 0xFF, 0xE0});
  bool aborted = false;
  const Bytes out = Transform(in, jtRotate90, false, jcCopyAll, TRect{}, &aborted);
  EXPECT_TRUE(aborted);
  EXPECT_TRUE(out.empty());
  // A start marker and then garbage: the library's error ends in the flag too.
  Bytes garbage = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x03, 0x00, 0x11, 0x22};
  // The output is discarded; only the flag matters.
  Transform(garbage, jtRotate90, false, jcCopyAll, TRect{}, &aborted);
  EXPECT_TRUE(aborted);
}

}  // namespace
