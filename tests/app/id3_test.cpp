// The ID3v2.3 tag head of enclosures: files tagged by mutagen with covers made by
// ImageMagick, fed in chunks as a download delivers them, and hand-made hostile tags.
#include "app/Id3Tag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/MediaFiles.h"
#include "tests/support/Peers.h"

namespace {

using larktest::ReadFileBytes;

// Fixture for tests that read real tagged files. Each test gets its own temporary directory; SetUp
// builds the untagged MP3 there, and the helpers below write their files into the same directory.
class Id3 : public ::testing::Test {
 protected:
  // Order matters: the WAV must exist before MakeMp3 encodes it, and plain.mp3 must exist before
  // any Tag call, because Tag copies that file and tags the copy.
  void SetUp() override {
    larktest::MakeToneWav(dir_.Path() + "tone.wav", "0.2");
    larktest::MakeMp3(dir_.Path() + "tone.wav", dir_.Path() + "plain.mp3");
  }

  // Writes a JPEG of the given "WxH" size into the fixture directory and returns its path. Tests
  // pass that path to --cover and later compare the read picture with the file's bytes.
  std::string MakeCover(const std::string& name, const std::string& size, bool noisy) {
    larktest::MakeJpeg(dir_.Path() + name, size, noisy);
    return dir_.Path() + name;
  }
  // Tags a copy of plain.mp3 under the given name. The tests use the returned string as the file's
  // contents: they index its header bytes and feed it to the reader.
  std::string Tag(const std::string& name, const std::vector<std::string>& options) {
    return larktest::TagMp3(dir_.Path() + "plain.mp3", dir_.Path() + name, options);
  }

  // Shared by SetUp, MakeCover and Tag, so every file a test makes lives in one directory.
  larktest::TempDir dir_;
};

// Feeds file in chunks of the given sizes (the last size repeats) until the reader stops.
struct Fed {
  // Results in the order DocData returned them.
  std::vector<TId3ChunkResult> results;  // one per chunk given
  // Needs at least one result. Feed gives none when the file is empty or the reader has already
  // stopped reading before the first chunk.
  const TId3ChunkResult& Last() const { return results.back(); }
};
// Chunk k has the size sizes[min(k, last index)], cut down to what is left of the file. For
// example, sizes {1,2,3,4,8192} on a 20000-byte file gives 1, 2, 3, 4, 8192, 8192 and 1590 if the
// reader never stops. sizes must not be empty.
Fed Feed(TId3TagReader& reader, const std::string& file, std::vector<size_t> sizes) {
  Fed fed;
  size_t at = 0, k = 0;
  // The reader is checked before each chunk, so the chunk that ends the reading is the last one
  // fed and Last() is its result.
  while (at < file.size() && reader.ReadingId3) {
    const size_t n = std::min(sizes[std::min(k++, sizes.size() - 1)], file.size() - at);
    fed.results.push_back(reader.DocData(reinterpret_cast<const BYTE*>(file.data() + at), static_cast<Integer>(n)));
    at += n;
  }
  return fed;
}

TEST_F(Id3, ATagInTheFirstChunkGivesEncoderAndCover) {
  const std::string cover = MakeCover("cover.jpg", "40x30", false);
  const std::string file = Tag("tagged.mp3", {"--version", "3", "--encoder", "Larks Encoder 1.0", "--cover", cover,
                                              "--title", "Episode T"});
  // The test relies on the whole tagged file going in as one DocData call.
  ASSERT_LT(file.size(), 64000u);
  TId3TagReader reader;
  // DocBegin hands back the caption prefix before any data arrives.
  EXPECT_EQ(reader.DocBegin(), "Encoded By:");
  const TId3ChunkResult r = reader.DocData(reinterpret_cast<const BYTE*>(file.data()), static_cast<Integer>(file.size()));
  // A complete tag ends the reading: the download is to be aborted, the flag is off and the tag
  // buffer is emptied.
  EXPECT_TRUE(r.AbortDownload);
  EXPECT_TRUE(r.CaptionChanged);
  EXPECT_EQ(r.Caption, "Encoded By: Larks Encoder 1.0");
  ASSERT_TRUE(r.HasPicture);
  EXPECT_EQ(r.Picture, ReadFileBytes(cover));
  EXPECT_FALSE(reader.ReadingId3);
  EXPECT_TRUE(reader.Id3Buffer.empty());
  // Later chunks of the same download are not looked at.
  const TId3ChunkResult after = reader.DocData(reinterpret_cast<const BYTE*>(file.data()), 100);
  // Once ReadingId3 is false, DocData reports nothing, even for bytes that would form a whole tag.
  EXPECT_FALSE(after.AbortDownload);
  EXPECT_FALSE(after.CaptionChanged);
}

// However the download cuts the file (a header in pieces too), the result is the same
// and comes with the chunk that completes the tag.
TEST_F(Id3, ATagSpreadOverChunksIsReadWhenComplete) {
  // A noisy 150x150 cover compresses badly, which makes the tag large.
  const std::string cover = MakeCover("big.jpg", "150x150", true);
  const std::string file = Tag("big.mp3", {"--version", "3", "--encoder", "chunky", "--cover", cover});
  // Adds the 10-byte header to the syncsafe size in bytes 6 to 9, 7 bits from each byte. For
  // example, bytes 00 00 7D 00 give 125 << 7 = 16000, so 16010.
  const size_t tagSize = 10 + ((file[6] & 0x7F) << 21 | (file[7] & 0x7F) << 14 | (file[8] & 0x7F) << 7 | (file[9] & 0x7F));
  // Above 16000 bytes, every chunking below splits the tag over several chunks.
  ASSERT_GT(tagSize, 16000u) << "the cover came out too small to spread the tag";
  // 1+2+3+4 splits the 10-byte header over four chunks; 10 gives the header alone; 11 gives the
  // header plus one frame byte; {3,1} feeds 3 bytes and then single bytes.
  const std::vector<std::vector<size_t>> chunkings = {{7000}, {1, 2, 3, 4, 8192}, {10, 4096}, {11, 1460}, {3, 1}};
  for (const auto& sizes : chunkings) {
    SCOPED_TRACE(::testing::PrintToString(sizes));
    TId3TagReader reader;
    reader.DocBegin();
    const Fed fed = Feed(reader, file, sizes);
    // Every chunk except the last one must report nothing.
    for (size_t k = 0; k + 1 < fed.results.size(); ++k) {
      EXPECT_FALSE(fed.results[k].AbortDownload) << "chunk " << k;
      EXPECT_FALSE(fed.results[k].CaptionChanged) << "chunk " << k;
    }
    EXPECT_TRUE(fed.Last().AbortDownload);
    EXPECT_EQ(fed.Last().Caption, "Encoded By: chunky");
    EXPECT_EQ(fed.Last().Picture, ReadFileBytes(cover));
  }
}

// Covers as taggers often write them: another type text, a description in Latin-1 or
// UTF-16, a PNG. The picture is the cover file's bytes, whatever came before it.
TEST_F(Id3, CoversWithTheirTypeAndDescriptionGiveTheirOwnBytes) {
  // options are appended after the common ones. pictureFile is the name constant the reader is
  // expected to give for that image type.
  const struct Case {
    const char* name;
    const char* file;
    std::vector<std::string> options;
    const char* pictureFile;
  } cases[] = {
      {"image/jpg", "a.jpg", {"--mime", "image/jpg"}, kId3PictureFile},
      {"a description", "b.jpg", {"--description", "Cover"}, kId3PictureFile},
      {"image/jpg with a UTF-16 description",
       "c.jpg",
       {"--mime", "image/jpg", "--description", "Album:Cover Art", "--utf16"},
       kId3PictureFile},
      {"a UTF-16 description of other letters",
       "d.jpg",
       {"--description", "\xC4\x80\xC3\xA9t\xC3\xA9", "--utf16"},
       kId3PictureFile},
      {"a PNG", "e.png", {"--mime", "image/png", "--description", "Front"}, kId3PngPictureFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cover = MakeCover(c.file, "40x30", false);
    // The case's options come after the base options, so --mime, --description and --utf16 add to
    // a tag that always has an encoder and a cover.
    std::vector<std::string> options = {"--version", "3", "--encoder", "tagger", "--cover", cover};
    options.insert(options.end(), c.options.begin(), c.options.end());
    const std::string file = Tag(std::string(c.file) + ".mp3", options);
    TId3TagReader reader;
    reader.DocBegin();
    // Chunks of 1460 bytes; the last result is the one that completes the tag.
    const TId3ChunkResult r = Feed(reader, file, {1460}).Last();
    EXPECT_EQ(r.Caption, "Encoded By: tagger");
    ASSERT_TRUE(r.HasPicture);
    EXPECT_EQ(r.Picture, ReadFileBytes(cover));
    // Compared as C strings, not as pointers.
    EXPECT_STREQ(r.PictureFile, c.pictureFile);
  }
}

// The cases are a version 2.4 tag, an untagged MP3, two bytes "ID", and "ID4", whose version byte
// is not 3.
TEST_F(Id3, FilesWithoutAnId3v23TagStopTheReading) {
  const std::string v24 = Tag("v24.mp3", {"--version", "4", "--encoder", "four"});
  const std::string cases[] = {v24, ReadFileBytes(dir_.Path() + "plain.mp3"), "ID", "ID4"};
  for (const std::string& file : cases) {
    TId3TagReader reader;
    reader.DocBegin();
    const TId3ChunkResult r = reader.DocData(reinterpret_cast<const BYTE*>(file.data()), static_cast<Integer>(file.size()));
    // Two bytes cannot show the version byte, so the reader keeps reading and does not abort.
    if (file == "ID") {
      // Too little to tell: wait for more.
      EXPECT_FALSE(r.AbortDownload);
      EXPECT_TRUE(reader.ReadingId3);
      continue;
    }
    // Every other case is decided from the bytes given: abort, the not-found caption, and the
    // reading stops.
    EXPECT_TRUE(r.AbortDownload) << file.substr(0, 4);
    EXPECT_EQ(r.Caption, "ID3v2 tag not found") << file.substr(0, 4);
    EXPECT_FALSE(reader.ReadingId3);
  }
}

TEST_F(Id3, ANewDownloadStartsANewTag) {
  // The 3000 bytes of padding keep the first 1000 bytes from completing the tag, so the reader is
  // still collecting when the second DocBegin comes.
  const std::string first = Tag("a.mp3", {"--version", "3", "--encoder", "first", "--padding", "3000"});
  const std::string second = Tag("b.mp3", {"--version", "3", "--encoder", "second"});
  TId3TagReader reader;
  reader.DocBegin();
  EXPECT_FALSE(reader.DocData(reinterpret_cast<const BYTE*>(first.data()), 1000).AbortDownload);
  EXPECT_GT(reader.Id3Received, 0);
  // DocBegin drops the partial first tag and sets the received count back to zero; without this,
  // the second file would be read on top of the first.
  reader.DocBegin();
  EXPECT_EQ(reader.Id3Received, 0);
  EXPECT_EQ(Feed(reader, second, {500}).Last().Caption, "Encoded By: second");
  // Without DocBegin nothing is read.
  TId3TagReader idle;
  // A reader that never had DocBegin does not abort on a whole tag.
  EXPECT_FALSE(idle.DocData(reinterpret_cast<const BYTE*>(second.data()), static_cast<Integer>(second.size())).AbortDownload);
}

// Tags made by hand: a header of the given flags and size, then the frames.
std::string Header(BYTE flags, const std::vector<BYTE>& size) {
  // Builds "ID3", version 3, revision 0, the flags, then the size bytes exactly as given. This
  // lets cases put in bytes that are not syncsafe.
  std::string h = "ID3";
  h += '\x03';
  h += '\0';
  h += static_cast<char>(flags);
  for (BYTE b : size) h += static_cast<char>(b);
  return h;
}
// Big-endian, 7 bits per byte. For example, 999990 gives 00 3D 04 36, since 61*16384 + 4*128 + 54
// = 999990.
std::vector<BYTE> Syncsafe(uint32_t n) {
  return {static_cast<BYTE>((n >> 21) & 0x7F), static_cast<BYTE>((n >> 14) & 0x7F), static_cast<BYTE>((n >> 7) & 0x7F),
          static_cast<BYTE>(n & 0x7F)};
}
// The size is a plain big-endian 32-bit number given apart from the body, so a case can state a
// size that does not match its body. Then come a zero status flag byte and the format flag byte.
std::string Frame(const std::string& id, uint32_t size, const std::string& body, BYTE formatFlags = 0) {
  std::string f = id;
  // Most significant byte first, i = 3 down to 0.
  for (int i = 3; i >= 0; --i) f += static_cast<char>((size >> (8 * i)) & 0xFF);
  f += '\0';
  f += static_cast<char>(formatFlags);
  return f + body;
}
// The header's size is the frames' length, padding included, so the tag ends exactly where the
// string ends.
std::string TagOf(const std::string& frames, BYTE flags = 0) {
  return Header(flags, Syncsafe(static_cast<uint32_t>(frames.size()))) + frames;
}
// The 14 fixed bytes are: encoding 0 (1), "image/jpeg" (10), its NUL (1), picture type 3 (1) and
// an empty description's NUL (1). The explicit length keeps the zero bytes.
std::string Apic(const std::string& picture) {
  return Frame("APIC", static_cast<uint32_t>(14 + picture.size()), std::string("\0image/jpeg\0\x03\0", 14) + picture);
}

// The bytes of a literal, zero bytes included.
template <size_t N>
std::string B(const char (&s)[N]) {
  // N - 1 drops only the literal's closing NUL and keeps any zero bytes inside it.
  return std::string(s, N - 1);
}

// The picture of an APIC frame follows the frame's own fields, whatever its type text
// and description, as real taggers write them.
TEST(Id3Picture, ThePictureFollowsTheFramesOwnFields) {
  // The lengths are given explicitly because both strings contain zero bytes.
  const std::string jpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\xFF\xD9", 13);
  const std::string png("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR", 16);
  const std::string utf16Cover = B("\xFF\xFE") + B("C\0o\0v\0e\0r\0");
  // U+0100 then "A": zero bytes that are not on a character boundary run into each
  // other ("\x00\x01\x41\x00" then the end "\x00\x00").
  const std::string utf16Zeros("\xFF\xFE\x00\x01\x41\x00", 6);
  // A null file means PictureFile is not checked.
  const struct Case {
    const char* name;
    std::string body;     // the frame's body: fields and picture
    BYTE flags;           // the frame's second flag byte
    std::string picture;  // empty: no picture
    const char* file;
  } cases[] = {
      {"image/jpeg, no description", B("\0image/jpeg\0\x03\0") + jpeg, 0, jpeg, kId3PictureFile},
      {"image/jpg", B("\0image/jpg\0\x03\0") + jpeg, 0, jpeg, kId3PictureFile},
      {"a Latin-1 description", B("\0image/jpeg\0\x03") + B("Cover\0") + jpeg, 0, jpeg, kId3PictureFile},
      {"a description with a colon", B("\0image/jpg\0\x00") + B("Album:Cover Art\0") + jpeg, 0, jpeg,
       kId3PictureFile},
      {"a UTF-16 description with its BOM", B("\x01image/jpeg\0\x03") + utf16Cover + std::string(2, '\0') + jpeg, 0,
       jpeg, kId3PictureFile},
      {"a UTF-16 description with zero bytes inside",
       B("\x01image/jpeg\0\x03") + utf16Zeros + std::string(2, '\0') + jpeg, 0, jpeg, kId3PictureFile},
      {"an empty UTF-16 description", B("\x01image/jpeg\0\x03\0\0") + jpeg, 0, jpeg, kId3PictureFile},
      {"a UTF-8 description", B("\x03image/jpeg\0\x03") + B("Caf\xC3\xA9\0") + jpeg, 0, jpeg, kId3PictureFile},
      {"a PNG picture", B("\0image/png\0\x03\0") + png, 0, png, kId3PngPictureFile},
      {"PNG data under a JPEG type", B("\0image/jpeg\0\x03\0") + png, 0, png, kId3PngPictureFile},
      {"JPEG data under a PNG type", B("\0image/png\0\x03\0") + jpeg, 0, jpeg, kId3PictureFile},
      {"a group byte before the fields", B("\x07\0image/jpg\0\x03\0") + jpeg, 0x20, jpeg, kId3PictureFile},
      {"a type text past the frame's end", B("\0image/jpeg"), 0, "", nullptr},
      {"no picture type", B("\0image/jpeg\0"), 0, "", nullptr},
      {"a description past the frame's end", B("\0image/jpeg\0\x03") + "Cover", 0, "", nullptr},
      {"a UTF-16 description past the frame's end", B("\x01image/jpeg\0\x03") + utf16Zeros + B("\0"), 0, "", nullptr},
      {"an empty picture", B("\0image/jpeg\0\x03\0"), 0, "", nullptr},
      {"an unknown text encoding", B("\x09image/jpeg\0\x03\0") + jpeg, 0, "", nullptr},
      {"a compressed frame", B("\0\0\0\x20\0image/jpeg\0\x03\0") + jpeg, 0x80, "", nullptr},
      {"an encrypted frame", B("\x01\0image/jpeg\0\x03\0") + jpeg, 0x40, "", nullptr},
      {"a link to the picture", B("\0-->\0\x03\0http://x.test/c.jpg"), 0, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An encoder after the frame: the scan goes on after it in every case.
    const std::string tag = TagOf(Frame("APIC", static_cast<uint32_t>(c.body.size()), c.body, c.flags) +
                                  Frame("TENC", 5, B("\0abcd")) + "pad");
    // Scans a whole tag in one call, without a reader. The TENC after the APIC frame checks that
    // the scan goes on after every picture frame, whether or not that frame was read.
    const TId3ScanResult r = ScanId3Tag(reinterpret_cast<const BYTE*>(tag.data()), static_cast<Integer>(tag.size()));
    EXPECT_EQ(r.Caption, "Encoded By: abcd");
    // An empty expected picture stands for no picture at all.
    EXPECT_EQ(r.HasPicture, !c.picture.empty());
    EXPECT_EQ(r.Picture, c.picture);
    if (c.file) {
      EXPECT_STREQ(r.PictureFile, c.file);
    }
  }
}

// The last frame that gives a picture wins; one that gives none takes nothing away,
// and frame ids among a picture's bytes are not frames.
TEST(Id3Picture, TheLastPictureWinsAndPicturesAreNotScanned) {
  const std::string first = B("\0image/jpeg\0\x03\0") + "first";
  const std::string second = B("\0image/jpg\0\x03") + B("Back\0") + "second";
  const std::string broken = B("\0image/jpeg");
  // 19 = 14 fixed bytes + 5 for "inner". This APIC and TENC pair becomes picture bytes inside
  // holder, so reading them as frames would change the picture or the caption.
  const std::string inner = Frame("APIC", 19, B("\0image/jpeg\0\x03\0") + "inner") + Frame("TENC", 5, B("\0fake"));
  const std::string holder = B("\0image/jpeg\0\x03\0") + inner;
  // Unlike Apic, this sizes the frame from the whole body, so each case writes its own fields.
  const auto apic = [](const std::string& body) { return Frame("APIC", static_cast<uint32_t>(body.size()), body); };
  const struct Case {
    const char* name;
    std::string frames;
    std::string picture;
  } cases[] = {
      {"two pictures", Apic("x") + apic(first) + apic(second), "second"},
      {"a broken frame after a picture", apic(first) + apic(broken), "first"},
      {"frames inside a picture", apic(holder), inner},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tag = TagOf(c.frames + "pad");
    const TId3ScanResult r = ScanId3Tag(reinterpret_cast<const BYTE*>(tag.data()), static_cast<Integer>(tag.size()));
    EXPECT_EQ(r.Picture, c.picture);
    // The only TENC in these tags lies inside a picture, so the caption must stay unchanged.
    EXPECT_FALSE(r.CaptionChanged);
  }
}

TEST(Id3Hostile, SizesAndFramesThatDoNotFit) {
  // Worked numbers: 0x80 in the third size byte adds 0x80 << 7 = 16384 unmasked, and 10 - 16384 =
  // -16374. 7F 7F 7F 7F is 268435455, plus 10 is 268435465. Syncsafe(999990) plus 10 is 1000000.
  const struct Case {
    const char* name;
    std::string tag;
    const char* caption;  // nullptr: no caption change
    const char* picture;  // nullptr: no picture
  } cases[] = {
      {"size byte with its top bit", Header(0, {0x00, 0x00, 0x80, 0x00}) + std::string(100, 'x'),
       "ID3 tag too large or corrupted (-16374 bytes)", nullptr},
      {"size of a million bytes", Header(0, Syncsafe(999990)), "ID3 tag too large or corrupted (1000000 bytes)", nullptr},
      {"largest syncsafe size", Header(0, {0x7F, 0x7F, 0x7F, 0x7F}), "ID3 tag too large or corrupted (268435465 bytes)",
       nullptr},
      {"header alone", Header(0, Syncsafe(0)), nullptr, nullptr},
      {"size shorter than the header", Header(0, {0x00, 0x00, 0x00, 0xFB}) + "TENC" + std::string(20, 'x'), nullptr,
       nullptr},
      {"encoder", TagOf(Frame("TENC", 5, std::string("\0abcd", 5)) + "pad"), "Encoded By: abcd", nullptr},
      {"encoder text stops at NUL", TagOf(Frame("TENC", 6, std::string("\0ab\0cd", 6)) + "pad"), "Encoded By: ab",
       nullptr},
      {"encoder size byte 128 or more", TagOf(Frame("TENC", 0x80, "\0" + std::string(200, 'e'))), "Encoded By: ?",
       nullptr},
      {"encoder text past the end of the tag", TagOf(Frame("TENC", 40, std::string("\0abc", 4))), "Encoded By: ?",
       nullptr},
      {"encoder text ending two bytes past the tag", TagOf(Frame("TENC", 6, std::string("\0abc", 4))),
       "Encoded By: ?", nullptr},
      {"empty encoder", TagOf(Frame("TENC", 1, std::string("\0", 1)) + "pad"), "Encoded By: ?", nullptr},
      {"a frame id after its own first letter is passed over",
       TagOf(Frame("TIT2", 3, std::string("\0sT", 3)) + Frame("TENC", 5, std::string("\0abcd", 5)) + "pad"), nullptr, nullptr},
      {"the last encoder wins",
       TagOf(Frame("TENC", 3, std::string("\0ab", 3)) + Frame("TENC", 3, std::string("\0cd", 3)) + "pad"),
       "Encoded By: cd", nullptr},
      {"picture", TagOf(Apic("JPEGDATA")), nullptr, "JPEGDATA"},
      {"picture larger than the tag", TagOf(Frame("APIC", 5000, std::string("\0image/jpeg\0\x03\0", 14) + "xy")),
       nullptr, nullptr},
      {"picture frame smaller than its fixed part", TagOf(Frame("APIC", 3, std::string(30, 'z'))), nullptr, nullptr},
      {"picture of exactly the fixed part", TagOf(Frame("APIC", 14, std::string(14, 'z'))), nullptr, nullptr},
      {"frame id at the very end", TagOf("TENC"), nullptr, nullptr},
  };
  // Each hostile tag goes in as one chunk. Whatever the tag holds, the reader must abort and stop
  // reading, never wait for more.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TId3TagReader reader;
    reader.DocBegin();
    const TId3ChunkResult r = reader.DocData(reinterpret_cast<const BYTE*>(c.tag.data()), static_cast<Integer>(c.tag.size()));
    EXPECT_TRUE(r.AbortDownload);
    EXPECT_FALSE(reader.ReadingId3);
    // A null caption means CaptionChanged must be false.
    EXPECT_EQ(r.CaptionChanged, c.caption != nullptr);
    if (c.caption) {
      EXPECT_EQ(r.Caption, c.caption);
    }
    EXPECT_EQ(r.HasPicture, c.picture != nullptr);
    if (c.picture) {
      EXPECT_EQ(r.Picture, c.picture);
    }
  }
}

// With unsynchronisation the writer put a 0 after every 0xFF; the picture comes back
// as it was before.
TEST(Id3Hostile, UnsynchronisedTagGivesThePictureBack) {
  // The picture holds 0xFF bytes, one of them already followed by a 0. Undoing the stuffing must
  // give back that 0 while removing the added ones.
  const std::string picture("\xFF\xD8\xFF\xE0\x00\x10JFIF\xFF\x00\xFF\xD9", 15);
  std::string frames = Apic(picture) + "pad";
  std::string stuffed;
  for (size_t i = 0; i < frames.size(); ++i) {
    stuffed += frames[i];
    // Stuffing covers every byte after the tag header, frame headers included. The frame size
    // therefore still counts the unstuffed body.
    if (static_cast<BYTE>(frames[i]) == 0xFF) stuffed += '\0';
  }
  // Flag bit 0x80 is ID3v2.3's unsynchronisation flag. The tag size counts the stuffed bytes.
  const std::string tag = Header(0x80, Syncsafe(static_cast<uint32_t>(stuffed.size()))) + stuffed;
  TId3TagReader reader;
  reader.DocBegin();
  const TId3ChunkResult r = reader.DocData(reinterpret_cast<const BYTE*>(tag.data()), static_cast<Integer>(tag.size()));
  ASSERT_TRUE(r.HasPicture);
  // FF 00 in the picture was written as FF 00 00, and dropping the added 0 returns FF 00.
  EXPECT_EQ(r.Picture, picture);
}

}  // namespace
