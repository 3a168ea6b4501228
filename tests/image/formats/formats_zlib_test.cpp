// The zlib layer: round trips through every entry point, exchange with python3's zlib
// in both directions, damaged input raising the zlib exceptions, and the streams'
// positions in the streams they wrap.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "image/formats/pngfilt.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "tests/image/codec_test_util.h"
#include "tests/image/file_test_util.h"
#include "tests/support/Peers.h"

namespace {

using codec_test::Fill;
using codec_test::StreamString;
using codec_test::kPython;

// Text-like data: words from a small vocabulary with pseudo-random bytes mixed in, so
// that it compresses but not to nothing.
std::string SampleData(size_t size, uint32_t seed) {
  // The vocabulary, chosen by (x >> 16) % 9; a word can carry the string past size, which the
  // resize at the end trims back.
  static const char* const kWords[] = {"podcast ", "episode ", "feed ", "<item>", "</item>\n", "enclosure ",
                                       "Larkspool ", "title=\"", "\" "};
  std::string s;
  // The same seed always yields the same string, so failures repeat, and each test's own seed
  // gives it different data.
  uint32_t x = seed;
  while (s.size() < size) {
    // A linear congruential step; unsigned arithmetic wraps modulo 2^32, so the sequence is fully
    // defined for every seed.
    x = x * 1664525u + 1013904223u;
    // The top four bits choose the branch: values 0, 1 and 2 out of 16. About 3 steps in 16 append
    // one raw byte (bits 8 to 15 of x), and the rest append a word.
    if ((x >> 28) < 3) {
      s += static_cast<char>(x >> 8);
    } else {
      s += kWords[(x >> 16) % std::size(kWords)];
    }
  }
  // Trimming makes the length exact. Size 0 skips the loop and gives an empty string.
  s.resize(size);
  return s;
}

using file_test::ReadFile;
using file_test::WriteFile;

std::string BufferCompress(const std::string& data, TZCompressionLevel level) {
  std::vector<Byte> out;
  // outBytes starts at -1, so the check below fails if ZCompress leaves it unset; the reported
  // count must equal the vector's length.
  Integer outBytes = -1;
  ZCompress(data.data(), static_cast<Integer>(data.size()), out, outBytes, level);
  EXPECT_EQ(static_cast<size_t>(outBytes), out.size());
  return std::string(out.begin(), out.end());
}

// estimate is passed straight through to ZDecompress; only
// DecompressionEstimateOnlyChangesTheFirstGuess passes anything but the default 0.
std::string BufferDecompress(const std::string& data, Integer estimate = 0) {
  std::vector<Byte> out;
  Integer outBytes = -1;
  ZDecompress(data.data(), static_cast<Integer>(data.size()), out, outBytes, estimate);
  EXPECT_EQ(static_cast<size_t>(outBytes), out.size());
  return std::string(out.begin(), out.end());
}

// Runs ZCompressStream between two memory streams: in holds the input bytes and out receives the
// compressed stream, which StreamString turns into the result.
std::string StreamCompress(const std::string& data, TZCompressionLevel level) {
  TMemoryStream in, out;
  Fill(in, data);
  ZCompressStream(&in, &out, level);
  return StreamString(out);
}

// Mirror of StreamCompress: in holds the compressed bytes and out receives what ZDecompressStream
// decodes.
std::string StreamDecompress(const std::string& data) {
  TMemoryStream in, out;
  Fill(in, data);
  ZDecompressStream(&in, &out);
  return StreamString(out);
}

// Writes through a compression stream in pieces of 1, 7, 49, ... bytes.
std::string ClassCompress(const std::string& data, TZCompressionLevel level) {
  TMemoryStream out;
  {
    // The stream lives only inside this block, so it is destroyed before out is read, and anything
    // its destructor writes to out is part of the result.
    TZCompressionStream z(&out, level);
    size_t at = 0, piece = 1;
    while (at < data.size()) {
      const size_t n = std::min(piece, data.size() - at);
      // Each Write must report every byte of its piece as taken.
      EXPECT_EQ(z.Write(data.data() + at, static_cast<Integer>(n)), static_cast<Integer>(n));
      at += n;
      // Piece sizes go 1, 7, 49, 343, 2401, 16807, then 117649 % 100003 = 17646, and so on. They
      // stay below 100003 and land on buffer boundaries at uneven offsets; the last piece is cut
      // to what is left.
      piece = piece * 7 % 100003;
    }
  }
  return StreamString(out);
}

std::string ClassDecompress(const std::string& data) {
  TMemoryStream in;
  Fill(in, data);
  // Reads 5000 bytes at a time; a short read is kept as data, and only a count of 0 or less ends
  // the loop.
  TZDecompressionStream z(&in);
  std::string out;
  char buf[5000];
  for (Integer n; (n = z.Read(buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  return out;
}

// One way through the zlib layer: a label for failure messages and a matching pair of compress and
// decompress functions.
struct Codec {
  const char* name;
  std::function<std::string(const std::string&, TZCompressionLevel)> compress;
  std::function<std::string(const std::string&)> decompress;
};

// The buffer entry needs a lambda because BufferDecompress has a second, defaulted parameter that
// the one-argument std::function cannot bind directly; the other entries are used as they are.
const Codec kCodecs[] = {
    {"buffer", BufferCompress, [](const std::string& s) { return BufferDecompress(s); }},
    {"string", ZCompressStr, ZDecompressStr},
    {"stream", StreamCompress, StreamDecompress},
    {"class", ClassCompress, ClassDecompress},
};

// Every level is tried, zcNone included, and each must still produce a stream the other entry
// points decode.
const TZCompressionLevel kLevels[] = {zcNone, zcFastest, zcDefault, zcMax};

// Inputs around the pieces and buffers: empty, one byte, 32 KiB and 64 KiB pieces,
// and data that shrinks to a few bytes.
const std::vector<std::string>& Inputs() {
  // Built on first use and shared by every later call, so the large inputs are generated only
  // once.
  static const std::vector<std::string> inputs = {
      "",
      "x",
      SampleData(32768, 1),
      SampleData(65537, 2),
      SampleData(300000, 3),
      std::string(1 << 20, 'a'),
  };
  return inputs;
}

TEST(ZlibStream, EveryEntryPointRoundTripsAtEveryLevel) {
  // 4 entry points by 4 levels by 6 inputs gives 96 compressions, and each result is decoded three
  // ways.
  for (const Codec& codec : kCodecs) {
    for (TZCompressionLevel level : kLevels) {
      for (const std::string& input : Inputs()) {
        const std::string packed = codec.compress(input, level);
        // The message names the entry point, the level's enum value and the input size, so a
        // failure shows which combination broke.
        EXPECT_EQ(codec.decompress(packed), input)
            << codec.name << " level " << static_cast<int>(level) << " size " << input.size();
        // Every entry point reads what the others write.
        EXPECT_EQ(ClassDecompress(packed), input) << codec.name;
        EXPECT_EQ(BufferDecompress(packed), input) << codec.name;
      }
    }
  }
}

TEST(ZlibStream, DecompressionEstimateOnlyChangesTheFirstGuess) {
  const std::string input = SampleData(70000, 4);
  const std::string packed = BufferCompress(input, zcDefault);
  // Estimates below, at, just above and far above the 70000-byte output must all give back the
  // same bytes.
  for (Integer estimate : {0, 1, 255, 70000, 70001, 1 << 20}) EXPECT_EQ(BufferDecompress(packed, estimate), input);
}

TEST(ZlibStream, EmptyStringGivesSmallValidStream) {
  // Even empty input yields the zlib header, an empty final block and the checksum; 16 bytes is a
  // loose upper bound on that.
  const AnsiString packed = ZCompressStr("");
  EXPECT_GT(packed.size(), 0u);
  EXPECT_LE(packed.size(), 16u);
  EXPECT_EQ(ZDecompressStr(packed), "");
}

// python3's zlib compresses at several levels (and with a small window); every entry
// point decompresses all of it.
TEST(ZlibStream, DecompressesStreamsOfPythonZlib) {
  larktest::TempDir dir;
  const std::string data = SampleData(200000, 5);
  WriteFile(dir.Path() + "data", data);
  // Levels 0 to 9 run from stored output to maximum compression, and compressobj with window bits
  // 9 writes back references that reach only 512 bytes. Printing ok last shows that the script
  // wrote every file.
  const char script[] =
      "import sys, zlib\n"
      "d = open(sys.argv[1] + 'data', 'rb').read()\n"
      "for level in range(10):\n"
      "    open(sys.argv[1] + 'z%d' % level, 'wb').write(zlib.compress(d, level))\n"
      "c = zlib.compressobj(6, zlib.DEFLATED, 9)\n"
      "open(sys.argv[1] + 'zw9', 'wb').write(c.compress(d) + c.flush())\n"
      "print('ok')\n";
  int exitCode = -1;
  // RunCommand's output must be exactly the script's final line; anything else means the script
  // stopped early.
  ASSERT_EQ(larktest::RunCommand({kPython, "-c", script, dir.Path()}, &exitCode), "ok\n");
  std::vector<std::string> names = {"zw9"};
  for (int level = 0; level < 10; ++level) names.push_back("z" + std::to_string(level));
  for (const std::string& name : names) {
    const std::string packed = ReadFile(dir.Path() + name);
    ASSERT_FALSE(packed.empty()) << name;
    // Every entry point must rebuild the 200000 original bytes from every file.
    for (const Codec& codec : kCodecs) EXPECT_EQ(codec.decompress(packed), data) << name << " by " << codec.name;
  }
}

TEST(ZlibStream, PythonZlibDecompressesOurStreams) {
  larktest::TempDir dir;
  const std::string data = SampleData(150000, 6);
  WriteFile(dir.Path() + "data", data);
  std::vector<std::string> names;
  for (const Codec& codec : kCodecs) {
    for (TZCompressionLevel level : kLevels) {
      // A file name joins the codec label and the level's enum value, so each of the 16 files gets
      // its own name.
      const std::string name = std::string(codec.name) + std::to_string(static_cast<int>(level));
      WriteFile(dir.Path() + name, codec.compress(data, level));
      names.push_back(name);
    }
  }
  // The script gets the directory as argv[1] and the file names after it, and prints one line per
  // file in argument order; expected is built in the same order below.
  const char script[] =
      "import sys, zlib\n"
      "d = open(sys.argv[1] + 'data', 'rb').read()\n"
      "for name in sys.argv[2:]:\n"
      "    got = zlib.decompress(open(sys.argv[1] + name, 'rb').read())\n"
      "    print(name, 'ok' if got == d else 'differs')\n";
  std::vector<std::string> argv = {kPython, "-c", script, dir.Path()};
  argv.insert(argv.end(), names.begin(), names.end());
  std::string expected;
  for (const std::string& name : names) expected += name + " ok\n";
  int exitCode = -1;
  EXPECT_EQ(larktest::RunCommand(argv, &exitCode), expected);
  // The output must match and the exit code must also be 0.
  EXPECT_EQ(exitCode, 0);
}

// ---------------------------------------------------------------------------
// Damaged input

struct DamageCase {
  const char* name;
  // Builds the damaged input from the good compressed stream; some cases ignore it.
  std::function<std::string(const std::string& packed)> damage;
  const char* message;  // zlib's text in the exception
};

// s is taken by value, so the caller's string is unchanged and each case gets its own altered
// copy; at must lie inside s.
std::string WithByte(std::string s, size_t at, char value) {
  s[at] = value;
  return s;
}

// A stream made with a preset dictionary: it cannot be decoded without one.
std::string DictionaryStream() {
  larktest::TempDir dir;
  // Compressing with zdict makes the header ask for a preset dictionary, and the decoders here are
  // never given one.
  const char script[] =
      "import sys, zlib\n"
      "c = zlib.compressobj(zdict=b'podcast episode feed')\n"
      "open(sys.argv[1] + 'z', 'wb').write(c.compress(b'podcast episode feed feed') + c.flush())\n";
  int exitCode = -1;
  // RunCommand's output is ignored here. The exit code is checked, and the caller's ASSERT_FALSE
  // catches an empty result.
  larktest::RunCommand({kPython, "-c", script, dir.Path()}, &exitCode);
  EXPECT_EQ(exitCode, 0);
  return ReadFile(dir.Path() + "z");
}

TEST(ZlibStream, DamagedStreamsRaiseTheDecompressionError) {
  const std::string data = SampleData(100000, 7);
  const std::string packed = BufferCompress(data, zcDefault);
  const std::string dictionary = DictionaryStream();
  ASSERT_FALSE(dictionary.empty());
  // Truncations must give zlib's buffer error: no bytes, the 2-byte header alone, half the stream,
  // or all but the last two checksum bytes. Changed bytes give its data error. 0x79 puts method 9
  // in the first byte's low nibble, where deflate needs 8. Flipping a bit of byte 1 breaks the
  // header check. A first deflate byte of 0x07 sets the final-block bit and the reserved block
  // type 3. Xor 0x55 alters the last checksum byte.
  const DamageCase cases[] = {
      {"empty", [](const std::string&) { return std::string(); }, "buffer error"},
      {"header only", [](const std::string& p) { return p.substr(0, 2); }, "buffer error"},
      {"cut in the middle", [](const std::string& p) { return p.substr(0, p.size() / 2); }, "buffer error"},
      {"checksum cut", [](const std::string& p) { return p.substr(0, p.size() - 2); }, "buffer error"},
      {"bad method", [](const std::string& p) { return WithByte(p, 0, 0x79); }, "data error"},
      {"bad header check", [](const std::string& p) { return WithByte(p, 1, static_cast<char>(p[1] ^ 1)); },
       "data error"},
      {"bad checksum", [](const std::string& p) { return WithByte(p, p.size() - 1, static_cast<char>(p.back() ^ 0x55)); },
       "data error"},
      {"bad block type", [](const std::string& p) { return WithByte(p, 2, static_cast<char>(0x07)); }, "data error"},
      {"preset dictionary", [&](const std::string&) { return dictionary; }, "data error"},
  };
  for (const DamageCase& c : cases) {
    const std::string bad = c.damage(packed);
    for (const Codec& codec : kCodecs) {
      if (std::string(codec.name) == "class") continue;  // the stream class reads short instead (below)
      // Decoding must throw; reaching the next line means it returned.
      try {
        codec.decompress(bad);
        ADD_FAILURE() << c.name << " by " << codec.name << ": no exception";
      } catch (const EZDecompressionError& e) {
        // The message and the class name the exception reports must both match.
        EXPECT_EQ(e.Message(), c.message) << c.name << " by " << codec.name;
        EXPECT_STREQ(e.ClassName(), "EZDecompressionError");
      }
    }
  }
}

TEST(ZlibStream, ExceptionsBelongToTheZlibFamily) {
  // The same garbage is caught both as EZLibError and as the root Exception, so the decompression
  // error sits below both.
  EXPECT_THROW(ZDecompressStr("nonsense!"), EZLibError);
  EXPECT_THROW(ZDecompressStr("nonsense!"), Exception);
  TMemoryStream out;
  TZCompressionStream z(&out);
  try {
    Byte b;
    // A compression stream is write-only: Read must throw EZCompressionError, caught here through
    // its EZLibError base.
    z.Read(&b, 1);
    ADD_FAILURE() << "Read of a compression stream succeeded";
  } catch (const EZLibError& e) {
    EXPECT_STREQ(e.ClassName(), "EZCompressionError");
    EXPECT_EQ(e.Message(), "Invalid ZStream operation!");
  }
}

// The stream class reports a cut-off source as a short read, and corrupt data as
// the decompression error.
TEST(ZlibStream, DecompressionStreamReadsShortOnCutDataAndRaisesOnCorruptData) {
  const std::string data = SampleData(100000, 8);
  const std::string packed = BufferCompress(data, zcDefault);

  TMemoryStream cut;
  // Only the first half of the compressed bytes is present.
  Fill(cut, packed.substr(0, packed.size() / 2));
  TZDecompressionStream fromCut(&cut);
  std::string got(data.size(), '\0');
  // One Read asks for the whole output. It must not throw, and must return a positive count below
  // 100000 whose bytes match the start of the data.
  const Integer n = fromCut.Read(got.data(), static_cast<Integer>(got.size()));
  EXPECT_GT(n, 0);
  EXPECT_LT(n, static_cast<Integer>(data.size()));
  EXPECT_EQ(got.substr(0, static_cast<size_t>(n)), data.substr(0, static_cast<size_t>(n)));
  // Once the source is used up, further reads return 0.
  EXPECT_EQ(fromCut.Read(got.data(), 10), 0);

  // A wrong method, a preset dictionary and a reserved block type are corrupt rather than cut, so
  // the first Read raises instead of reading short.
  for (const std::string& bad : {WithByte(packed, 0, 0x79), DictionaryStream(), WithByte(packed, 2, 0x07)}) {
    TMemoryStream source;
    Fill(source, bad);
    TZDecompressionStream z(&source);
    EXPECT_THROW(z.Read(got.data(), static_cast<Integer>(got.size())), EZDecompressionError);
  }
}

// ---------------------------------------------------------------------------
// Positions in the wrapped streams

TEST(ZlibStream, DecompressionStreamLeavesSourceRightAfterTheData) {
  const std::string data = SampleData(90000, 9);
  const std::string packed = BufferCompress(data, zcDefault);
  const std::string prefix = "HEAD";
  TMemoryStream source;
  // The compressed data sits between HEAD and TRAILER. The source is positioned at offset 4 before
  // the stream is made, so decoding starts there.
  Fill(source, prefix + packed + "TRAILER");
  source.SetPosition(static_cast<Int64>(prefix.size()));

  TZDecompressionStream z(&source);
  std::string got(data.size() + 100, '\0');
  // Asking for 100 bytes more than exist returns exactly the data length, because the end of the
  // zlib stream stops the read.
  EXPECT_EQ(z.Read(got.data(), static_cast<Integer>(got.size())), static_cast<Integer>(data.size()));
  EXPECT_EQ(got.substr(0, data.size()), data);
  // The source must stand right after the checksum, at 4 + packed.size(), so that TRAILER can
  // still be read from it.
  EXPECT_EQ(source.GetPosition(), static_cast<Int64>(prefix.size() + packed.size()));
  char rest[7];
  source.ReadBuffer(rest, 7);
  EXPECT_EQ(std::string(rest, 7), "TRAILER");

  // Reading again yields nothing and puts Source back after the data.
  EXPECT_EQ(z.Read(got.data(), 10), 0);
  EXPECT_EQ(source.GetPosition(), static_cast<Int64>(prefix.size() + packed.size()));

  // Starting over goes back to where the compressed data began, not to offset 0.
  EXPECT_EQ(z.Seek(0, soBeginning), 0);
  std::string again(data.size(), '\0');
  EXPECT_EQ(z.Read(again.data(), static_cast<Integer>(again.size())), static_cast<Integer>(data.size()));
  EXPECT_EQ(again, data);
}

TEST(ZlibStream, DecompressionStreamSeeks) {
  const std::string data = SampleData(100000, 10);
  TMemoryStream source;
  Fill(source, BufferCompress(data, zcMax));
  TZDecompressionStream z(&source);

  // Seek(0, soCurrent) reports the position without moving.
  EXPECT_EQ(z.Seek(0, soCurrent), 0);
  // A forward seek decodes and drops 12345 bytes, and the next Read continues from there.
  EXPECT_EQ(z.Seek(12345, soCurrent), 12345);
  char b[10];
  ASSERT_EQ(z.Read(b, 10), 10);
  EXPECT_EQ(std::string(b, 10), data.substr(12345, 10));
  // soBeginning to a point ahead of the current position (12355) is also a forward move.
  EXPECT_EQ(z.Seek(50000, soBeginning), 50000);
  ASSERT_EQ(z.Read(b, 10), 10);
  EXPECT_EQ(std::string(b, 10), data.substr(50000, 10));
  // 50000 plus the 10 bytes just read.
  EXPECT_EQ(z.GetPosition(), 50010);

  // soEnd with offset 0 decodes to the end and returns the uncompressed length, 100000. A restart
  // at 0 followed by a second soEnd gives the same result.
  EXPECT_EQ(z.Seek(0, soEnd), static_cast<Int64>(data.size()));
  EXPECT_EQ(z.Seek(0, soBeginning), 0);
  EXPECT_EQ(z.Seek(0, soEnd), static_cast<Int64>(data.size()));
  // A forward move past the end stops at the end.
  EXPECT_EQ(z.Seek(10, soCurrent), static_cast<Int64>(data.size()));

  // The stream now stands at its end. 5 from the beginning is a backward move other than a restart
  // at 0, -1 from the current position goes back, and soEnd accepts no offset but 0. Each must
  // throw this message.
  for (auto [offset, origin] : {std::pair<Int64, TSeekOrigin>{5, soBeginning}, {-1, soCurrent}, {-5, soEnd},
                                {3, soEnd}}) {
    try {
      z.Seek(offset, origin);
      ADD_FAILURE() << "Seek(" << offset << ", " << static_cast<int>(origin) << ") succeeded";
    } catch (const EZDecompressionError& e) {
      EXPECT_EQ(e.Message(), "Invalid ZStream operation!");
    }
  }
  // A decompression stream cannot be written.
  EXPECT_THROW(z.Write("x", 1), EZDecompressionError);
}

TEST(ZlibStream, CompressionStreamKeepsItsPlaceInDestAndReportsProgress) {
  const std::string data = SampleData(400000, 11);
  TMemoryStream dest;
  // Four bytes come before the compressed data, so Dest's position is 4 when the stream is made.
  dest.WriteBuffer("HEAD", 4);
  int progress = 0;
  float rate = -1;
  {
    TZCompressionStream z(&dest, zcFastest);
    // Each progress call must pass the stream itself as the sender.
    z.OnProgress = [&](TObject* sender) {
      EXPECT_EQ(sender, &z);
      ++progress;
    };
    // With nothing written yet, the rate is 0.
    EXPECT_EQ(z.GetCompressionRate(), 0.0f);
    EXPECT_EQ(z.Write(data.data(), 150000), 150000);
    // Someone else moves Dest: the next buffer still goes where the last one ended.
    dest.SetPosition(0);
    EXPECT_EQ(z.Write(data.data() + 150000, static_cast<Integer>(data.size() - 150000)),
              static_cast<Integer>(data.size() - 150000));
    // The position is the count of uncompressed bytes taken, 400000, not a place in Dest.
    EXPECT_EQ(z.Seek(0, soCurrent), static_cast<Int64>(data.size()));
    // Any other move, forward or backward, throws.
    EXPECT_THROW(z.Seek(1, soCurrent), EZCompressionError);
    EXPECT_THROW(z.Seek(0, soBeginning), EZCompressionError);
    // The rate is read before the block ends, while the stream still exists.
    rate = z.GetCompressionRate();
  }
  // Progress fired at least once over the 400000 bytes, and the final rate lies strictly between 0
  // and 100.
  EXPECT_GT(progress, 0);
  EXPECT_GT(rate, 0.0f);
  EXPECT_LT(rate, 100.0f);
  const std::string written = StreamString(dest);
  // HEAD survives even though Dest was moved to 0 between writes, and everything after it decodes
  // back to the input.
  ASSERT_EQ(written.substr(0, 4), "HEAD");
  EXPECT_EQ(ZDecompressStr(written.substr(4)), data);
}

TEST(ZlibStream, DecompressionStreamReportsProgressPerBufferOfSource) {
  const std::string data = SampleData(300000, 12);
  TMemoryStream source;
  Fill(source, BufferCompress(data, zcNone));  // stored blocks: larger than 64 KiB
  TZDecompressionStream z(&source);
  int progress = 0;
  z.OnProgress = [&](TObject*) { ++progress; };
  // Seeking to the end decodes the whole source.
  EXPECT_EQ(z.Seek(0, soEnd), static_cast<Int64>(data.size()));
  // There must be one progress call per buffer of source read, that is, the source size rounded up
  // to whole kBufferSize buffers; a source of two and a half buffers gives 3 calls.
  EXPECT_EQ(progress, static_cast<int>((source.GetSize() + TCustomZStream::kBufferSize - 1) / TCustomZStream::kBufferSize));
}

}  // namespace
