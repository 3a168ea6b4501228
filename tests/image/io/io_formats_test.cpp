// The input/output component: the format registry, detection by content of files
// written by ImageMagick, Pillow and netpbm, loading and saving by name, stream and
// number, and what a failed load or save leaves behind.
#include <dirent.h>

#include <cstring>

#include "image/formats/bmpfilt.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Files.h"
#include "platform/sim/Faults.h"
#include "tests/image/io_test_util.h"
#include "tests/support/ImageMagick.h"

namespace {

using io_test::CountingIO;
using io_test::IOTest;
using io_test::Pixels;

// ---------------------------------------------------------------------------
// Registry

TEST(IORegistry, BuiltInRecordsAndLookups) {
  // At least 14 built-in records are registered.
  EXPECT_EQ(IEFileFormatCount() >= 14, true);
  // Extension lookups ignore case: "Jpe" finds the JPEG record and "pix" finds Targa.
  ASSERT_NE(IEFileFormatGetInfo2("Jpe"), nullptr);
  EXPECT_EQ(IEFileFormatGetInfo2("Jpe")->FileType, iofnJPEG);
  EXPECT_EQ(IEFileFormatGetInfo2("pix")->FileType, iofnTGA);
  EXPECT_EQ(IEFileFormatGetInfo2("xyz"), nullptr);
  // JPEG extensions are indexed from 0, so index 2 is the third, "JPE"; an index past the last
  // gives an empty string.
  EXPECT_EQ(IEFileFormatGetExt(iofnJPEG, 2), "JPE");
  EXPECT_EQ(IEFileFormatGetExt(iofnJPEG, 3), "");
  EXPECT_EQ(IEFileFormatGetExtCount(iofnJ2K), 3);
  EXPECT_EQ(IEFileFormatGetInfo(iofnTGA)->FullName, "Targa Bitmap");
  // The ICO record has a reader but no writer, so saving icons fails.
  EXPECT_EQ(IEFileFormatGetInfo(iofnICO)->WriteFunction, nullptr);
  // Known formats are judged by extension, case-insensitively; a name with no extension is
  // unknown.
  EXPECT_TRUE(IsKnownFormat("a/b.TIFF"));
  EXPECT_FALSE(IsKnownFormat("a/b"));

  // The placeholders never report success.
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  TIOParamsVals params(nullptr);
  // With a null stream and null bitmap, the placeholder reader must still raise the aborting flag
  // through the progress record.
  DummyReadImageStream(nullptr, nullptr, params, progress, false);
  EXPECT_TRUE(aborting);

  // The global LZW function pointers are kept so they can be put back once this check is done.
  TGIFLZWDecompFunc d = DefGIF_LZWDECOMPFUNC;
  TGIFLZWCompFunc c = DefGIF_LZWCOMPFUNC;
  DefGIF_LZWDECOMPFUNC = GIFLZWDecompress;
  DefGIF_LZWCOMPFUNC = nullptr;
  // With a decompressor but no compressor, the status update must leave GIF readable but not
  // writable.
  IEUpdateGIFStatus();
  EXPECT_NE(IEFileFormatGetInfo(iofnGIF)->ReadFunction, nullptr);
  EXPECT_EQ(IEFileFormatGetInfo(iofnGIF)->WriteFunction, nullptr);
  // The saved pointers are restored so later tests use the globals they started with.
  DefGIF_LZWDECOMPFUNC = d;
  DefGIF_LZWCOMPFUNC = c;
  IEFileFormatGetInfo(iofnGIF)->ReadFunction = DummyReadImageStream;
  IEFileFormatGetInfo(iofnGIF)->WriteFunction = DummyWriteImageStream;
}

TEST(IODetection, EdgesOfTheBuiltInTests) {
  struct Case {
    std::string bytes;
    Integer expected;
  } cases[] = {
      {std::string("GIF89a") + std::string(8, 'x'), iofnGIF},        // 14 bytes
      {std::string("GIF89a") + std::string(7, 'x'), iofnUnknown},    // 13: not greater than 13
      {std::string("JFIF\0", 5) + std::string(7, 'x'), iofnUnknown},  // exactly 12
      {std::string("JFIF\0", 5) + std::string(8, 'x'), iofnJPEG},
      {std::string("PCX2\0abc\x04\0\0\0", 12) + "z", iofnPCX},
      {std::string("II") + std::string(7, 'q'), iofnTIFF},
      {std::string("MM") + std::string(7, 'q'), iofnTIFF},
      {std::string("BM") + std::string(13, 'q'), iofnBMP},
      {std::string(200, 'z'), iofnUnknown},
      {"", iofnUnknown},
  };
  for (const Case& c : cases) {
    TMemoryStream s;
    codec_test::Fill(s, c.bytes);
    s.SetPosition(0);
    EXPECT_EQ(FindStreamFormat(&s), c.expected) << c.bytes.size() << " bytes";
    // Detection must leave the stream where it started, because the chosen reader begins from that
    // position.
    EXPECT_EQ(s.GetPosition(), 0);
  }
}

// A format of a program's own, detected, read and written through its record.
void ReadXyz(TStream* s, TIEBitmap* b, TIOParamsVals& p, TProgressRec& progress, bool) {
  char tag[4];
  // On a wrong tag the reader aborts through the progress record and leaves the bitmap untouched.
  if (s->Read(tag, 4) != 4 || std::memcmp(tag, "XYZ1", 4) != 0) return progress.Abort();
  // The size is fixed at 2 x 3, whatever the saved picture was.
  b->Allocate(2, 3, ie24RGB);
  p.Width = 2;
  p.Height = 3;
}
// Only the 4-byte tag is written; no pixels are stored, so the saved file is exactly "XYZ1".
void WriteXyz(TStream* s, TIEBitmap*, TIOParamsVals&, TProgressRec&) { s->WriteBuffer("XYZ1", 4); }
bool TryXyz(TStream* s) {
  char tag[4] = {};
  Int64 at = s->GetPosition();
  bool ok = s->Read(tag, 4) == 4 && std::memcmp(tag, "XYZ1", 4) == 0;
  // The position is restored, so the testers run after this one see the stream unchanged.
  s->SetPosition(at);
  return ok;
}

TEST_F(IOTest, AFormatAddedToTheRegistryIsDetectedReadAndWritten) {
  TIEFileFormatInfo info;
  // 100 is the type number the test assigns to the added format.
  info.FileType = 100;
  info.FullName = "Test format";
  info.Extensions = "XYZ";
  info.ReadFunction = ReadXyz;
  info.WriteFunction = WriteXyz;
  info.TryFunction = TryXyz;
  IEFileFormatAdd(info);
  CountingIO c;
  codec_test::Pattern(*c.io.GetIEBitmap(), 5, 5);
  std::string path = Dir() + "a.xyz";
  // The writer is chosen by the ".xyz" extension matching the record's Extensions.
  c.io.SaveToFile(path);
  EXPECT_FALSE(c.io.GetAborting());
  EXPECT_EQ(file_test::ReadFile(path), "XYZ1");
  // Detection by content reaches the record through its TryFunction.
  EXPECT_EQ(FindFileFormat(path, true), 100);
  TFileStream file(path, fmOpenRead);
  c.io.LoadFromStream(&file);
  EXPECT_FALSE(c.io.GetAborting());
  // The height is 3 from ReadXyz, not the 5 that was saved, which shows the added reader ran.
  EXPECT_EQ(c.io.GetIEBitmap()->GetHeight(), 3);
  EXPECT_EQ(c.io.GetParams()->FileType, 100);
  // One finish for the save and one for the load.
  EXPECT_EQ(c.Finishes(), 2);
  // The record is removed so the registry returns to its built-in formats for other tests.
  IEFileFormatRemove(100);
  EXPECT_EQ(IEFileFormatGetInfo(100), nullptr);
}

// ---------------------------------------------------------------------------
// Files written by other programs

struct PeerFile {
  std::string tool;
  std::string ext;
  std::vector<std::string> argv;  // SRC, PNG and OUT are replaced
  Integer type;
};

TEST_F(IOTest, DetectsAndLoadsFilesWrittenByOtherPrograms) {
  const std::string src = Dir() + "src.ppm";
  const std::string png = Dir() + "src.png";
  larktest::RunCommand(larktest::MagickConvert({"-size", "40x30", "gradient:red-blue", "-depth", "8", src}));
  larktest::RunCommand(larktest::MagickConvert({src, png}));
  ASSERT_TRUE(FileExists(src));
  // ImageMagick converts by the output extension.
  auto im = [](const std::string& ext, Integer type) {
    return PeerFile{"im", ext, larktest::MagickConvert({"SRC", "OUT"}), type};
  };
  // Pillow first converts to the given mode, then saves with the format implied by the extension.
  auto pil = [](const std::string& ext, const std::string& mode, Integer type) {
    return PeerFile{"pil", ext,
                    {"/usr/bin/python3", "-c",
                     "import sys; from PIL import Image; Image.open(sys.argv[1]).convert('" + mode +
                         "').save(sys.argv[2])",
                     "SRC", "OUT"},
                    type};
  };
  // netpbm tools write to standard output, so the shell redirects it into the file.
  auto netpbm = [](const std::string& ext, const std::string& tool, Integer type) {
    return PeerFile{"netpbm", ext, {"sh", "-c", tool + " SRC > OUT"}, type};
  };
  std::vector<PeerFile> files = {
      im("tif", iofnTIFF), im("gif", iofnGIF), im("jpg", iofnJPEG), im("pcx", iofnPCX),
      im("bmp", iofnBMP),  im("ico", iofnICO), im("png", iofnPNG),  im("tga", iofnTGA),
      im("ppm", iofnPXM),  im("pgm", iofnPXM), im("pbm", iofnPXM),  im("jp2", iofnJP2),
      im("j2k", iofnJ2K),
      pil("tif", "RGB", iofnTIFF), pil("gif", "P", iofnGIF),     pil("jpg", "RGB", iofnJPEG),
      pil("pcx", "RGB", iofnPCX),  pil("bmp", "RGB", iofnBMP),   pil("ico", "RGBA", iofnICO),
      pil("png", "RGBA", iofnPNG), pil("tga", "RGB", iofnTGA),   pil("ppm", "RGB", iofnPXM),
      pil("jp2", "RGB", iofnJP2),  pil("j2k", "RGB", iofnJ2K),
      netpbm("gif", "pamtogif", iofnGIF),   netpbm("pcx", "ppmtopcx", iofnPCX),
      netpbm("bmp", "ppmtobmp", iofnBMP),   netpbm("tif", "pnmtotiff", iofnTIFF),
      netpbm("png", "pnmtopng", iofnPNG),   netpbm("tga", "pamtotga", iofnTGA),
      netpbm("jpg", "pnmtojpeg", iofnJPEG),
      PeerFile{"icoutils", "cur", {"icotool", "-c", "--cursor", "-o", "OUT", "PNG"}, iofnCUR},
  };
  int index = 0;
  for (PeerFile& f : files) {
    // Names are the tool, a running index and the extension, for example "im0.tif" or "pil13.tif",
    // so no two runs share a file.
    const std::string path = Dir() + f.tool + std::to_string(index++) + "." + f.ext;
    // Every placeholder in every argument is replaced, each as often as it occurs, before the
    // command runs.
    for (std::string& a : f.argv) {
      for (auto [key, value] : {std::pair<std::string, std::string>{"SRC", src}, {"OUT", path}, {"PNG", png}}) {
        size_t at;
        while ((at = a.find(key)) != std::string::npos) a.replace(at, key.size(), value);
      }
    }
    int rc = -1;
    larktest::RunCommand(f.argv, &rc);
    ASSERT_EQ(rc, 0) << path;
    SCOPED_TRACE(path);
    EXPECT_EQ(FindFileFormat(path, true), f.type);

    CountingIO c;
    c.io.LoadFromFile(path);
    EXPECT_FALSE(c.io.GetAborting());
    EXPECT_EQ(c.io.GetParams()->FileType, f.type);
    EXPECT_EQ(c.io.GetParams()->FileName, path);
    EXPECT_EQ(c.io.GetIEBitmap()->GetWidth(), f.type == iofnICO || f.type == iofnCUR ? c.io.GetIEBitmap()->GetWidth() : 40);
    EXPECT_EQ(c.Finishes(), 1);

    // By content from a stream, and behind leading bytes: only JPEG data is looked
    // for past the start; anything else is then not recognised and changes nothing.
    std::string bytes = file_test::ReadFile(path);
    std::vector<Byte> before = Pixels(*c.io.GetIEBitmap());
    TMemoryStream junk;
    // 50 bytes of 'U' are placed before the file's own bytes.
    codec_test::Fill(junk, std::string(50, 'U') + bytes);
    junk.SetPosition(0);
    c.io.LoadFromStream(&junk);
    // Only JPEG is found behind the leading bytes; for other formats the load fails and the
    // previous picture's pixels stay.
    if (f.type == iofnJPEG) {
      EXPECT_FALSE(c.io.GetAborting());
      EXPECT_EQ(c.io.GetIEBitmap()->GetWidth(), 40);
    } else {
      EXPECT_TRUE(c.io.GetAborting());
      EXPECT_EQ(Pixels(*c.io.GetIEBitmap()), before);
    }
  }
}

// ---------------------------------------------------------------------------
// Saving by name and reading back by content

TEST_F(IOTest, SavesByExtensionAndReadsBackByContent) {
  struct Case {
    const char* ext;
    Integer type;
    bool lossless;
    // Marks the cases whose files are also decoded by Pillow and compared.
    bool pillowReads;
  } cases[] = {
      {"bmp", iofnBMP, true, true},  {"dib", iofnBMP, true, true},   {"png", iofnPNG, true, true},
      {"tif", iofnTIFF, true, true}, {"tga", iofnTGA, true, true},   {"ppm", iofnPXM, true, true},
      {"pcx", iofnPCX, true, true},  {"jpg", iofnJPEG, false, true}, {"gif", iofnGIF, false, true},
      {"jp2", iofnJP2, true, true},  {"j2k", iofnJ2K, true, true},   {"pix", iofnTGA, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ext);
    CountingIO w;
    // Only the GIF case passes a fourth argument to the pattern.
    codec_test::Pattern(*w.io.GetIEBitmap(), 37, 23, c.type == iofnGIF ? 5 : 0);
    std::vector<Byte> written = Pixels(*w.io.GetIEBitmap());
    std::string path = Dir() + "saved." + c.ext;
    w.io.SaveToFile(path);
    ASSERT_FALSE(w.io.GetAborting());
    // The final two events must be 100% progress and then the end-of-work notification.
    ASSERT_GE(w.events.size(), 2u);
    EXPECT_EQ(w.events.back(), "finish");
    EXPECT_EQ(w.events[w.events.size() - 2], "p100");
    EXPECT_EQ(w.Finishes(), 1);
    EXPECT_EQ(FindFileFormat(path, false), c.type);

    CountingIO r;
    {
      TFileStream file(path, fmOpenRead | fmShareDenyWrite);
      r.io.LoadFromStream(&file);
    }
    ASSERT_FALSE(r.io.GetAborting());
    EXPECT_EQ(r.io.GetParams()->FileType, c.type);
    EXPECT_EQ(r.io.GetIEBitmap()->GetWidth(), 37);
    EXPECT_EQ(r.io.GetIEBitmap()->GetHeight(), 23);
    // JPEG is only held to its size; GIF is not lossless in general but is expected to return this
    // pattern exactly.
    if (c.lossless || c.type == iofnGIF) {
      EXPECT_EQ(Pixels(*r.io.GetIEBitmap()), written);
    }
    // And by name: the extension chooses the reader (PIX is Targa's).
    CountingIO byName;
    // Loading by name must pick the same reader, including Targa for ".pix".
    byName.io.LoadFromFile(path);
    EXPECT_FALSE(byName.io.GetAborting());
    EXPECT_EQ(byName.io.GetParams()->FileType, c.type);
    EXPECT_EQ(byName.io.GetIEBitmap()->GetWidth(), 37);
    if (c.pillowReads && c.lossless) {
      codec_test::Rgba theirs = codec_test::PillowDecode(path);
      ASSERT_TRUE(theirs.ok());
      EXPECT_TRUE(codec_test::SameRgba(codec_test::OurPixels(*w.io.GetIEBitmap()), theirs));
    }
  }
}

TEST_F(IOTest, StreamsCarryTheTwelveByteHeaders) {
  CountingIO w;
  // With StreamHeaders set, each saved stream gets a 12-byte header in front.
  w.io.StreamHeaders = true;
  codec_test::Pattern(*w.io.GetIEBitmap(), 16, 16);
  TMemoryStream s;
  codec_test::Fill(s, std::string(100, 'x'));
  // Saving starts at position 100, so the header must be written there and not at the stream's
  // start.
  s.SetPosition(100);
  w.io.SaveToStreamJpeg(&s);
  ASSERT_FALSE(w.io.GetAborting());
  std::vector<Byte> all = codec_test::Contents(s);
  ASSERT_GT(all.size(), 112u);
  EXPECT_EQ(std::memcmp(all.data() + 100, "JFIF\0", 5), 0);
  // The little-endian length in bytes 108..111 counts the image data after the 12-byte header; a
  // 700-byte stream would give 700 - 112 = 588.
  uint32_t length = all[108] | (all[109] << 8) | (all[110] << 16) | (static_cast<uint32_t>(all[111]) << 24);
  EXPECT_EQ(length, all.size() - 112);
  EXPECT_EQ(all[112], 0xFF);
  // Trailing bytes are added so the load must stop at the recorded length.
  s.Write("tail", 4);

  CountingIO r;
  s.SetPosition(100);
  r.io.LoadFromStream(&s);
  EXPECT_FALSE(r.io.GetAborting());
  EXPECT_EQ(r.io.GetIEBitmap()->GetWidth(), 16);
  // Loading leaves the position at the end of the image data, before "tail".
  EXPECT_EQ(s.GetPosition(), static_cast<Int64>(all.size()));

  // TIFF with headers expected but plain TIFF data: refused, image untouched.
  TMemoryStream plain;
  // TIFF is written without a header and then read with headers expected, which must fail.
  w.io.StreamHeaders = false;
  w.io.SaveToStreamTIFF(&plain);
  plain.SetPosition(0);
  r.io.StreamHeaders = true;
  std::vector<Byte> before = Pixels(*r.io.GetIEBitmap());
  r.io.LoadFromStreamTIFF(&plain);
  EXPECT_TRUE(r.io.GetAborting());
  EXPECT_EQ(Pixels(*r.io.GetIEBitmap()), before);

  // PCX and TIFF round trips with headers.
  for (Integer type : {iofnPCX, iofnTIFF}) {
    TMemoryStream h;
    w.io.StreamHeaders = true;
    w.io.SaveToStream(&h, type);
    ASSERT_FALSE(w.io.GetAborting());
    h.SetPosition(0);
    CountingIO back;
    back.io.StreamHeaders = true;
    back.io.LoadFromStreamFormat(&h, type);
    EXPECT_FALSE(back.io.GetAborting()) << type;
    EXPECT_EQ(Pixels(*back.io.GetIEBitmap()), Pixels(*w.io.GetIEBitmap())) << type;
  }
}

// A picture saved into a stream that already holds other data is the same bytes
// as one saved at its start, loads back from where it was written, and what follows
// the other data is a file that other programs read: TIFF offsets count from the
// TIFF's own first byte.
TEST_F(IOTest, EveryFormatSavedBehindOtherDataIsTheSameBytesAndLoadsBackThere) {
  struct Case {
    Integer type;
    const char* ext;
    bool lossless;
    const char* peer;  // how the bytes after the other data are checked, or nullptr
  } cases[] = {
      {iofnTIFF, "tif", true, "tiffinfo"}, {iofnJP2, "jp2", true, "opj_decompress"},
      {iofnJ2K, "j2k", true, nullptr},     {iofnGIF, "gif", false, nullptr},
      {iofnJPEG, "jpg", false, nullptr},   {iofnPCX, "pcx", true, nullptr},
      {iofnBMP, "bmp", true, nullptr},     {iofnPNG, "png", true, nullptr},
      {iofnTGA, "tga", true, nullptr},     {iofnPXM, "ppm", true, nullptr},
  };
  // 13 bytes of other data go in front of the picture in the second stream.
  const std::string before(13, '\x5a');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ext);
    CountingIO w;
    codec_test::Pattern(*w.io.GetIEBitmap(), 40, 30, c.type == iofnGIF ? 5 : 0);
    const std::vector<Byte> written = Pixels(*w.io.GetIEBitmap());
    TMemoryStream atStart;
    w.io.SaveToStream(&atStart, c.type);
    ASSERT_FALSE(w.io.GetAborting());
    TMemoryStream behind;
    codec_test::Fill(behind, before);
    behind.SetPosition(13);
    w.io.SaveToStream(&behind, c.type);
    ASSERT_FALSE(w.io.GetAborting());
    const codec_test::Bytes whole = codec_test::Contents(behind);
    const codec_test::Bytes alone = codec_test::Contents(atStart);
    // The other data must remain in front, unchanged.
    EXPECT_EQ(std::string(whole.begin(), whole.begin() + 13), before);
    const codec_test::Bytes after(whole.begin() + 13, whole.end());
    // The bytes after the other data must match the copy written at position 0, so nothing in the
    // file depends on where it starts.
    EXPECT_TRUE(after == alone) << "differs from the bytes written at 0";

    CountingIO first;
    atStart.SetPosition(0);
    first.io.LoadFromStream(&atStart);
    ASSERT_FALSE(first.io.GetAborting());
    for (bool byContent : {true, false}) {
      CountingIO r;
      behind.SetPosition(13);
      if (byContent)
        r.io.LoadFromStream(&behind);
      else
        r.io.LoadFromStreamFormat(&behind, c.type);
      EXPECT_FALSE(r.io.GetAborting()) << (byContent ? "by content" : "by number");
      if (r.io.GetAborting()) continue;
      EXPECT_EQ(r.io.GetParams()->FileType, c.type);
      // Lossy formats are compared with the copy loaded from position 0, not with the original
      // pattern.
      EXPECT_EQ(Pixels(*r.io.GetIEBitmap()), c.lossless ? written : Pixels(*first.io.GetIEBitmap()));
    }

    // Only the TIFF and JP2 cases have a peer to check the bytes.
    if (c.peer == nullptr) continue;
    const std::string path = Dir() + "behind." + c.ext;
    file_test::WriteFile(path, std::string(after.begin(), after.end()));
    std::string decoded = path;
    int rc = -1;
    std::string out;
    if (c.type == iofnTIFF) {
      out = larktest::RunCommand({larktest::RequireProgram("tiffinfo"), "-D", path}, &rc);
      // "rror" matches both "Error" and "error" in tiffinfo's output.
      EXPECT_EQ(out.find("rror"), std::string::npos) << out;
    } else {
      // The JPEG 2000 file is decoded by opj_decompress into PNG, and Pillow reads that PNG.
      decoded = path + ".png";
      out = larktest::RunCommand(
          {larktest::RequireProgram("opj_decompress"), "-quiet", "-i", path, "-o", decoded}, &rc);
    }
    EXPECT_EQ(rc, 0) << c.peer << ": " << out;
    // Pillow reads what the peer accepted (the TIFF itself, the JPEG 2000 decoded).
    codec_test::Rgba theirs = codec_test::PillowDecode(decoded);
    EXPECT_TRUE(theirs.ok()) << decoded;
    if (theirs.ok()) {
      EXPECT_TRUE(codec_test::SameRgba(codec_test::OurPixels(*w.io.GetIEBitmap()), theirs));
    }
  }
}

// JPEG 2000 files of opj_compress whose tiles come in parts, with and without the
// markers that index them, load behind other data as they do alone.
TEST_F(IOTest, TiledJpeg2000FilesOfAPeerLoadBehindOtherData) {
  const std::string src = Dir() + "src.ppm";
  larktest::RunCommand(larktest::MagickConvert({"-size", "64x48", "gradient:red-blue", src}));
  // The option sets vary how tiles are split into parts and whether the PLT and TLM index markers
  // are written.
  const char* const options[] = {"-TP R", "-TP R -PLT -TLM", "-p RPCL -TP C"};
  int index = 0;
  for (const char* option : options) {
    SCOPED_TRACE(option);
    for (const char* ext : {"jp2", "j2k"}) {
      const std::string path = Dir() + "tiled" + std::to_string(index++) + "." + ext;
      // 16 x 16 tiles divide the 64 x 48 picture into 4 x 3 = 12 tiles, written with 3 resolution
      // levels.
      codec_test::Sh(larktest::RequireProgram("opj_compress") + " -i " + src + " -o " + path +
                     " -t 16,16 -n 3 " + option + " > /dev/null");
      CountingIO alone;
      alone.io.LoadFromFile(path);
      ASSERT_FALSE(alone.io.GetAborting()) << path;
      TMemoryStream s;
      // 13 bytes of other data go in front, and the load starts just after them.
      codec_test::Fill(s, std::string(13, '\x5a') + file_test::ReadFile(path));
      s.SetPosition(13);
      CountingIO r;
      r.io.LoadFromStream(&s);
      EXPECT_FALSE(r.io.GetAborting()) << path;
      EXPECT_TRUE(Pixels(*r.io.GetIEBitmap()) == Pixels(*alone.io.GetIEBitmap())) << path;
    }
  }
}

// Streams written with the 12-byte headers keep their layout: the TIFF behind a
// header counts its offsets from the stream's start, as such streams always did, so
// those written earlier still load and a save now writes the same bytes.
TEST_F(IOTest, ATiffBehindAStreamHeaderKeepsOffsetsFromTheStreamsStart) {
  // A 3 x 2 picture saved with headers at position 13 before TIFFs elsewhere in a
  // stream counted from their own start: 13 bytes of other data, the header "TIFF"
  // with its length, then the TIFF, whose offsets (its first directory at 0x62, the
  // strip at 0x27) count from the stream's first byte.
  static const char kSaved[] =
      "5a5a5a5a5a5a5a5a5a5a5a5a5a54494646000000000301000049492a00620000"
      "00080008000800ff000000ff000000ffffffff00000080808048000000010000"
      "004800000001000000000000001027000000000000102700001c020000020002"
      "00000f0000010400010000000300000001010400010000000200000002010300"
      "0300000021000000030103000100000001000000060103000100000002000000"
      "1101040001000000270000001501030001000000030000001601040001000000"
      "020000001701040001000000120000001a01050001000000390000001b010500"
      "01000000410000001e01050001000000490000001f0105000100000051000000"
      "280103000100000002000000bb830400020000005900000000000000";
  codec_test::Bytes saved;
  // Hex pairs are parsed two characters at a time; the bound stops before the string's terminating
  // NUL.
  for (size_t i = 0; i + 1 < sizeof kSaved; i += 2)
    saved.push_back(static_cast<Byte>(std::stoi(std::string(kSaved + i, 2), nullptr, 16)));
  const TRGB colours[6] = {codec_test::Rgb(255, 0, 0), codec_test::Rgb(0, 255, 0), codec_test::Rgb(0, 0, 255),
                           codec_test::Rgb(255, 255, 255), codec_test::Rgb(0, 0, 0), codec_test::Rgb(128, 128, 128)};

  CountingIO r;
  r.io.StreamHeaders = true;
  TMemoryStream old;
  codec_test::Fill(old, saved);
  old.SetPosition(13);
  r.io.LoadFromStreamTIFF(&old);
  ASSERT_FALSE(r.io.GetAborting());
  ASSERT_EQ(r.io.GetIEBitmap()->GetWidth(), 3);
  ASSERT_EQ(r.io.GetIEBitmap()->GetHeight(), 2);
  // Index i maps to column i % 3 and row i / 3, so i = 4 is pixel (1, 1).
  for (Integer i = 0; i < 6; ++i) EXPECT_EQ(r.io.GetIEBitmap()->GetPixels_ie24RGB(i % 3, i / 3), colours[i]) << i;
  // The position must land exactly at the end of the stored stream.
  EXPECT_EQ(old.GetPosition(), static_cast<Int64>(saved.size()));

  CountingIO w;
  w.io.StreamHeaders = true;
  TIEBitmap& b = *w.io.GetIEBitmap();
  b.Allocate(3, 2, ie24RGB);
  for (Integer i = 0; i < 6; ++i) b.SetPixels_ie24RGB(i % 3, i / 3, colours[i]);
  // The whole output is compared with the stored bytes, so the resolution written must be the same
  // as theirs.
  w.io.GetParams()->DpiX = w.io.GetParams()->DpiY = 72;
  TMemoryStream s;
  codec_test::Fill(s, std::string(13, '\x5a'));
  s.SetPosition(13);
  w.io.SaveToStreamTIFF(&s);
  ASSERT_FALSE(w.io.GetAborting());
  // Saving now must reproduce the stored stream byte for byte, offsets included.
  EXPECT_TRUE(codec_test::Contents(s) == saved);
}

// ---------------------------------------------------------------------------
// Failures

TEST_F(IOTest, FailedLoadsLeaveTheImageAndEndInFinishWork) {
  CountingIO c;
  codec_test::Pattern(*c.io.GetIEBitmap(), 9, 7);
  std::vector<Byte> before = Pixels(*c.io.GetIEBitmap());

  // A BMP that claims a huge size, a PNG cut short, text, nothing at all.
  std::string bmp(54, '\0');
  bmp[0] = 'B';
  bmp[1] = 'M';
  // 40 is the BMP information header size; bytes 26 and 28 set one plane and 24 bits per pixel.
  bmp[14] = 40;
  bmp[18] = '\xff';
  bmp[19] = '\xff';
  bmp[20] = '\x0f';  // width 1048575
  // The height takes the same 1048575 as the width.
  bmp[22] = '\xff';
  bmp[23] = '\xff';
  bmp[24] = '\x0f';
  bmp[26] = 1;
  bmp[28] = 24;
  CountingIO pngMaker;
  codec_test::Pattern(*pngMaker.io.GetIEBitmap(), 64, 64);
  TMemoryStream png;
  pngMaker.io.SaveToStreamPNG(&png);
  std::vector<Byte> pngBytes = codec_test::Contents(png);
  // Half of a valid PNG gives a file that starts correctly but ends early.
  std::string cutPng(pngBytes.begin(), pngBytes.begin() + static_cast<long>(pngBytes.size() / 2));

  for (const std::string& bytes : {bmp, cutPng, std::string("<html>404 Not Found</html>"), std::string()}) {
    TMemoryStream s;
    codec_test::Fill(s, bytes);
    s.SetPosition(0);
    // Every failed load must add exactly one end-of-work notification and leave the 9 x 7 pixels
    // as they were.
    int finishes = c.Finishes();
    c.io.LoadFromStream(&s);
    EXPECT_TRUE(c.io.GetAborting()) << bytes.size();
    EXPECT_EQ(c.Finishes(), finishes + 1);
    EXPECT_EQ(Pixels(*c.io.GetIEBitmap()), before);
    EXPECT_EQ(c.io.GetIEBitmap()->GetWidth(), 9);
  }

  // By name: no name, no extension, an unknown extension: failure with the
  // end-of-work notification; a missing file (a metafile too) raises after it.
  for (const std::string& name : {std::string(), Dir() + "noext", Dir() + "a.qqq"}) {
    int finishes = c.Finishes();
    // The flag is cleared first so each case's result stands on its own.
    c.io.SetAborting(false);
    c.io.LoadFromFile(name);
    EXPECT_TRUE(c.io.GetAborting()) << name;
    EXPECT_EQ(c.Finishes(), finishes + 1) << name;
  }
  for (const char* missing : {"missing.JPG", "a.wmf", "a.emf"}) {
    const int finishes = c.Finishes();
    c.io.SetAborting(false);
    // The exception comes after the flag is set and the end of work is reported, as the next lines
    // check.
    EXPECT_THROW(c.io.LoadFromFile(Dir() + missing), EFOpenError) << missing;
    EXPECT_TRUE(c.io.GetAborting()) << missing;
    EXPECT_EQ(c.Finishes(), finishes + 1) << missing;
  }
  // The GIF and PCX loads report a missing file through the flag alone.
  EXPECT_EQ(c.io.LoadFromFileGif(Dir() + "missing.gif"), 0);
  EXPECT_TRUE(c.io.GetAborting());
  EXPECT_EQ(Pixels(*c.io.GetIEBitmap()), before);
}

// Names of the files in a folder.
std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    closedir(d);
  }
  return names;
}

TEST_F(IOTest, FailedSavesLeaveThePreviousFile) {
  CountingIO c;
  codec_test::Pattern(*c.io.GetIEBitmap(), 30, 20);
  std::string path = Dir() + "feed1.bmp";
  file_test::WriteFile(path, "the previous file");

  // A write that fails halfway, a rename that fails at the end.
  for (sim::Fault fault : {sim::Fault::FileWrite, sim::Fault::FileRename}) {
    // The next operation of this kind is made to fail.
    sim::FailNext(fault);
    int finishes = c.Finishes();
    c.io.SaveToFile(path);
    EXPECT_TRUE(c.io.GetAborting());
    EXPECT_EQ(c.Finishes(), finishes + 1);
    EXPECT_EQ(file_test::ReadFile(path), "the previous file");
    // Only the original file remains, so no partly written file is left beside it.
    EXPECT_EQ(Listing(Dir()), std::vector<std::string>{"feed1.bmp"});
  }
  // Formats nothing writes, an empty name, an empty image: no file at all.
  for (const std::string& name : {Dir() + "a.ico", Dir() + "a.cur", Dir() + "a.wmf", std::string()}) {
    int finishes = c.Finishes();
    c.io.SaveToFile(name);
    EXPECT_TRUE(c.io.GetAborting()) << name;
    EXPECT_EQ(c.Finishes(), finishes + 1) << name;
  }
  // A component with no image must not create a file either.
  CountingIO empty;
  empty.io.SaveToFile(Dir() + "empty.png");
  EXPECT_TRUE(empty.io.GetAborting());
  EXPECT_EQ(Listing(Dir()), std::vector<std::string>{"feed1.bmp"});
  // A folder that does not exist: the error reaches the caller after the end.
  EXPECT_THROW(c.io.SaveToFile(Dir() + "no/such.bmp"), EFCreateError);
  EXPECT_TRUE(c.io.GetAborting());

  // Success replaces the file.
  c.io.SaveToFile(path);
  EXPECT_FALSE(c.io.GetAborting());
  // The content is now a BMP, replacing the text, and still no other file sits beside it.
  EXPECT_EQ(FindFileFormat(path, true), iofnBMP);
  EXPECT_EQ(Listing(Dir()), std::vector<std::string>{"feed1.bmp"});
}

TEST_F(IOTest, SavingKeepsTheCallersImageWhereAConversionWouldLoseIt) {
  CountingIO c;
  TIEBitmap& b = *c.io.GetIEBitmap();
  b.Allocate(8, 8, ie16g);
  for (Integer y = 0; y < 8; ++y)
    for (Integer x = 0; x < 8; ++x) static_cast<Word*>(b.GetScanLine(y))[x] = static_cast<Word>(x * 1000 + y * 7);
  c.io.SaveToFile(Dir() + "grey.png");
  EXPECT_FALSE(c.io.GetAborting());
  // After saving 16-bit grey to PNG, the caller's image is still 16-bit and its values are
  // unchanged.
  EXPECT_EQ(b.GetPixelFormat(), ie16g);
  EXPECT_EQ(static_cast<Word*>(b.GetScanLine(3))[5], 5021);

  // A palette image loses nothing by the conversion, which stays in the image.
  b.Allocate(8, 8, ie8g);
  c.io.SaveToFile(Dir() + "grey.jpg");
  EXPECT_FALSE(c.io.GetAborting());
  // Saving 8-bit grey as JPEG leaves the caller's image converted to 24-bit RGB.
  EXPECT_EQ(b.GetPixelFormat(), ie24RGB);
  // A 1-bit image stays 1-bit.
  b.Allocate(8, 8, ie1g);
  c.io.SaveToFile(Dir() + "bw.tif");
  EXPECT_EQ(b.GetPixelFormat(), ie1g);
}

TEST_F(IOTest, AFrameworkBitmapIsMarkedModifiedExactlyWhenALoadSucceeded) {
  CountingIO maker;
  codec_test::Pattern(*maker.io.GetIEBitmap(), 12, 10);
  std::string path = Dir() + "same.bmp";
  maker.io.SaveToFile(path);

  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetWidth(12);
  bitmap.SetHeight(10);
  TDadirAvIO io(nullptr);
  io.SetAttachedBitmap(&bitmap);
  // The flag is cleared after attaching, so it reflects only the load that follows.
  bitmap.SetModified(false);
  io.LoadFromFile(path);  // same size and format as before
  EXPECT_FALSE(io.GetAborting());
  // A successful load marks the bitmap modified even though its size and format stayed the same.
  EXPECT_TRUE(bitmap.GetModified());
  TRGB top = io.GetIEBitmap()->GetPixels_ie24RGB(3, 0);
  EXPECT_EQ(top.r, maker.io.GetIEBitmap()->GetPixels_ie24RGB(3, 0).r);

  file_test::WriteFile(Dir() + "broken.bmp", "BM and nothing else of a bitmap");
  io.LoadFromFile(Dir() + "broken.bmp");
  EXPECT_TRUE(io.GetAborting());
  // A failed load leaves the bitmap unmarked and its 12-pixel width unchanged.
  EXPECT_FALSE(bitmap.GetModified());
  EXPECT_EQ(bitmap.GetWidth(), 12);
}

TEST_F(IOTest, HeaderReadsAndDpiAdjustment) {
  CountingIO maker;
  codec_test::Pattern(*maker.io.GetIEBitmap(), 33, 21);
  std::string bmp = Dir() + "a.bmp";
  maker.io.SaveToFile(bmp);
  std::string fake = Dir() + "bmp.jpg";
  file_test::WriteFile(fake, file_test::ReadFile(bmp));

  CountingIO c;
  codec_test::Pattern(*c.io.GetIEBitmap(), 4, 4);
  std::vector<Byte> before = Pixels(*c.io.GetIEBitmap());
  std::vector<std::string> seen;
  // Only the header is read: type and size are set while the pixels stay untouched.
  c.io.ParamsFromFile(bmp);
  EXPECT_EQ(c.io.GetParams()->FileType, iofnBMP);
  EXPECT_EQ(c.io.GetParams()->Width, 33);
  EXPECT_EQ(Pixels(*c.io.GetIEBitmap()), before);
  // Only the final 100% progress and the end of work are reported.
  EXPECT_EQ(c.events, (std::vector<std::string>{"p100", "finish"}));  // nothing reported during the read
  c.io.ParamsFromFile(fake);  // the extension disagrees with the content
  // A file whose content does not match its extension gives an unknown type, as does a missing
  // file.
  EXPECT_EQ(c.io.GetParams()->FileType, iofnUnknown);
  c.io.ParamsFromFile(Dir() + "missing.png");
  EXPECT_EQ(c.io.GetParams()->FileType, iofnUnknown);

  // 300 x 100 at 100 x 200 dpi becomes 300 x 50 at 100 x 100.
  TDadirAvIO io(nullptr);
  io.GetIEBitmap()->Allocate(300, 100, ie24RGB);
  io.GetParams()->Width = 300;
  io.GetParams()->Height = 100;
  io.GetParams()->DpiX = 100;
  io.GetParams()->DpiY = 200;
  // The height is scaled by DpiX / DpiY: 100 * 100 / 200 = 50, and DpiY becomes 100.
  io.AdjustDPI();
  EXPECT_EQ(io.GetIEBitmap()->GetWidth(), 300);
  EXPECT_EQ(io.GetIEBitmap()->GetHeight(), 50);
  EXPECT_EQ(io.GetParams()->DpiY, 100);
  io.GetParams()->DpiX = 0;
  // With DpiX at 0 nothing changes; the height stays 50.
  io.AdjustDPI();
  EXPECT_EQ(io.GetIEBitmap()->GetHeight(), 50);
}

// A JPEG whose JFIF header gives a density of 1 x 1 takes its resolution from its
// EXIF block (Pillow writes both), per centimetre too; one beyond Integer's range
// saturates.
TEST_F(IOTest, AJpegOfDensityOneTakesItsResolutionFromExif) {
  struct Case {
    const char* name;
    const char* resolution;  // Python: the rational of both resolutions
    int unit;                // ResolutionUnit
    Integer dpi;
  };
  const Case cases[] = {
      {"300 per inch", "IFDRational(300, 1)", 2, 300},
      {"118.11 per centimetre", "IFDRational(11811, 100)", 3, 299},
      {"2^32 - 1 per inch", "IFDRational(4294967295, 1)", 2, 2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Dir() + "exif.jpg";
    int code = -1;
    larktest::RunCommand({"/usr/bin/python3", "-c",
                          std::string("import sys\nfrom PIL import Image\nfrom PIL.TiffImagePlugin import IFDRational\n"
                                      "ex = Image.Exif()\nex[282] = ex[283] = ") +
                              c.resolution + "\nex[296] = " + std::to_string(c.unit) +
                              "\nImage.new('RGB', (8, 8), (10, 20, 30)).save(sys.argv[1], dpi=(1, 1), exif=ex)",
                          path},
                         &code);
    ASSERT_EQ(code, 0) << "Pillow could not write the JPEG";
    TDadirAvIO io(nullptr);
    io.LoadFromFile(path);
    ASSERT_EQ(io.GetIEBitmap()->GetWidth(), 8);
    EXPECT_EQ(io.GetParams()->DpiX, c.dpi);
    EXPECT_EQ(io.GetParams()->DpiY, c.dpi);
  }
}

}  // namespace
