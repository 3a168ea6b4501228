// The GIF image data coders: Pillow's GIFs decoded by us, our code streams decoded by
// Pillow, and hostile code streams that must fail (or succeed) without harm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "image/formats/giflzw.h"
#include "platform/rtl/Streams.h"
#include "tests/image/codec_test_util.h"
#include "tests/image/file_test_util.h"
#include "tests/image/gif_coders.h"
#include "tests/support/Peers.h"

namespace {

using codec_test::Fill;
using codec_test::StreamString;
using codec_test::kPython;

// Indexes of a picture, row after row.
struct LzwPicture {
  Integer Width = 0;
  Integer Height = 0;
  std::vector<Byte> Pixels;
};

using LzwPattern = std::function<Byte(Integer x, Integer y, uint32_t noise)>;

LzwPicture MakeLzwPicture(Integer width, Integer height, int bits, const LzwPattern& pattern) {
  LzwPicture p{width, height, std::vector<Byte>(static_cast<size_t>(width) * static_cast<size_t>(height))};
  uint32_t noise = 12345;
  for (Integer y = 0; y < height; ++y) {
    for (Integer x = 0; x < width; ++x) {
      noise = noise * 1103515245u + 12345u;
      p.Pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
          static_cast<Byte>(pattern(x, y, noise >> 16) & ((1u << bits) - 1));
    }
  }
  return p;
}

using file_test::ReadFile;

void WriteFile(const std::string& path, const void* data, size_t size) {
  std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Where the image data of a GIF's first frame begins, and its layout.
struct FrameData {
  size_t Offset = 0;  // the minimum code size byte
  Integer Width = 0;
  Integer Height = 0;
  bool Interlaced = false;
};

FrameData FindFirstFrame(const std::string& gif) {
  FrameData f;
  auto u8 = [&](size_t at) { return static_cast<Byte>(gif.at(at)); };
  auto u16 = [&](size_t at) { return static_cast<Integer>(u8(at) | (u8(at + 1) << 8)); };
  EXPECT_EQ(gif.substr(0, 3), "GIF");
  size_t at = 13;
  if (u8(10) & 0x80) at += 3u << ((u8(10) & 7) + 1);
  for (;;) {
    const Byte kind = u8(at++);
    if (kind == 0x21) {
      ++at;  // label
      while (u8(at) != 0) at += 1u + u8(at);
      ++at;
    } else if (kind == 0x2C) {
      f.Width = u16(at + 4);
      f.Height = u16(at + 6);
      const Byte packed = u8(at + 8);
      f.Interlaced = (packed & 0x40) != 0;
      at += 9;
      if (packed & 0x80) at += 3u << ((packed & 7) + 1);
      f.Offset = at;
      return f;
    } else {
      ADD_FAILURE() << "no image descriptor in the GIF";
      return f;
    }
  }
}

// Palette entry i: distinct colours, none grey, so that Pillow keeps palette mode.
const char kPaletteExpr[] = "sum(([i, 255 - i, (i * 7 + 1) & 255] for i in range(1 << bits)), [])";

// Pillow writes the picture as a GIF and decodes that file back into indexes.
std::string PillowGif(const larktest::TempDir& dir, const LzwPicture& p, int bits, bool interlace,
                      std::string& decoded) {
  WriteFile(dir.Path() + "in.raw", p.Pixels.data(), p.Pixels.size());
  const std::string script = std::string(
                                 "import sys\n"
                                 "from PIL import Image\n"
                                 "d, w, h, bits, lace = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), "
                                 "int(sys.argv[4]), int(sys.argv[5])\n"
                                 "im = Image.frombytes('P', (w, h), open(d + 'in.raw', 'rb').read())\n"
                                 "im.putpalette(") +
                             kPaletteExpr +
                             ")\n"
                             "im.save(d + 'pillow.gif', interlace=lace, optimize=False)\n"
                             "back = Image.open(d + 'pillow.gif')\n"
                             "back.load()\n"
                             "open(d + 'pillow.raw', 'wb').write(back.tobytes())\n"
                             "print(back.mode)\n";
  int exitCode = -1;
  const std::string mode = larktest::RunCommand({kPython, "-c", script, dir.Path(), std::to_string(p.Width),
                                                 std::to_string(p.Height), std::to_string(bits),
                                                 interlace ? "1" : "0"},
                                                &exitCode);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(mode, "P\n");
  decoded = ReadFile(dir.Path() + "pillow.raw");
  return ReadFile(dir.Path() + "pillow.gif");
}

// A one-frame GIF around image data, with a 2^bits-entry global palette.
std::string WrapGif(Integer width, Integer height, int bits, bool interlaced, const std::string& imageData) {
  auto u16 = [](Integer v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; };
  const int depth = bits < 1 ? 1 : bits;
  std::string gif = "GIF89a" + u16(width) + u16(height);
  gif += static_cast<char>(0x80 | ((depth - 1) << 4) | (depth - 1));
  gif += std::string{0, 0};
  for (int i = 0; i < (1 << depth); ++i) {
    gif += static_cast<char>(i);
    gif += static_cast<char>(255 - i);
    gif += static_cast<char>((i * 7 + 1) & 255);
  }
  gif += ',' + u16(0) + u16(0) + u16(width) + u16(height);
  gif += static_cast<char>(interlaced ? 0x40 : 0);
  return gif + imageData + ';';
}

// Pillow's indexes for a GIF file.
std::string PillowRaw(const larktest::TempDir& dir, const std::string& gif) {
  WriteFile(dir.Path() + "ours.gif", gif.data(), gif.size());
  const char script[] =
      "import sys\n"
      "from PIL import Image\n"
      "im = Image.open(sys.argv[1] + 'ours.gif')\n"
      "im.load()\n"
      "open(sys.argv[1] + 'ours.raw', 'wb').write(im.tobytes())\n"
      "print(im.mode)\n";
  int exitCode = -1;
  const std::string mode = larktest::RunCommand({kPython, "-c", script, dir.Path()}, &exitCode);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(mode, "P\n");
  return ReadFile(dir.Path() + "ours.raw");
}

std::string AsString(const std::vector<Byte>& v) { return std::string(v.begin(), v.end()); }

struct PictureCase {
  const char* name;
  Integer width, height;
  int bits;
  bool interlace;
  LzwPattern pattern;
};

// Noise fills the table again and again; flat areas and stripes make long strings
// and long runs; one pixel, one row and one column are the small edges.
const std::vector<PictureCase>& PictureCases() {
  static const std::vector<PictureCase> cases = {
      {"noise 8 bit", 97, 61, 8, false, [](Integer, Integer, uint32_t n) { return static_cast<Byte>(n); }},
      {"noise 8 bit interlaced", 64, 67, 8, true, [](Integer, Integer, uint32_t n) { return static_cast<Byte>(n); }},
      {"two colours noise", 300, 200, 1, true, [](Integer, Integer, uint32_t n) { return static_cast<Byte>(n >> 3); }},
      {"checker 1 bit", 33, 17, 1, true, [](Integer x, Integer y, uint32_t) { return static_cast<Byte>((x + y) & 1); }},
      {"stripes 4 bit", 200, 150, 4, true,
       [](Integer x, Integer y, uint32_t) { return static_cast<Byte>((x / 7 + y / 11) & 15); }},
      {"flat 3 bit", 640, 480, 3, false, [](Integer, Integer, uint32_t) { return Byte{5}; }},
      {"runs of every length", 1000, 40, 8, false,
       [](Integer x, Integer y, uint32_t) {
         // Runs of 1..n pixels of alternating colours.
         const Integer i = y * 1000 + x;
         Integer k = 1, sum = 0;
         while (sum + k <= i) sum += k++;
         return static_cast<Byte>(k % 2 ? 17 : 200);
       }},
      {"long runs broken by single pixels", 512, 300, 8, false,
       [](Integer x, Integer y, uint32_t) { return static_cast<Byte>((x * 7 + y) % 97 == 0 ? 3 : 9 + (y / 50)); }},
      {"one pixel", 1, 1, 8, false, [](Integer, Integer, uint32_t) { return Byte{200}; }},
      {"one row", 333, 1, 2, false, [](Integer x, Integer, uint32_t n) { return static_cast<Byte>(x < 100 ? 1 : n); }},
      {"one column", 1, 333, 5, true, [](Integer, Integer y, uint32_t) { return static_cast<Byte>(y / 3); }},
  };
  return cases;
}

TEST(GifLzw, DecodesPillowImageData) {
  larktest::TempDir dir;
  for (const PictureCase& c : PictureCases()) {
    const LzwPicture p = MakeLzwPicture(c.width, c.height, c.bits, c.pattern);
    std::string expected;
    const std::string gif = PillowGif(dir, p, c.bits, c.interlace, expected);
    ASSERT_EQ(expected.size(), p.Pixels.size()) << c.name;
    const FrameData frame = FindFirstFrame(gif);
    ASSERT_EQ(frame.Width, c.width) << c.name;
    ASSERT_EQ(frame.Height, c.height) << c.name;

    TMemoryStream stream;
    Fill(stream, gif);
    stream.SetPosition(static_cast<Int64>(frame.Offset));
    std::vector<Byte> dest(p.Pixels.size(), 0xEE);
    GIFLZWDecompress(&stream, c.height, c.width, frame.Interlaced, dest.data());
    EXPECT_EQ(AsString(dest), expected) << c.name;
    // Success leaves the stream after the block terminator: here the trailer.
    Byte next = 0;
    ASSERT_EQ(stream.Read(&next, 1), 1) << c.name;
    EXPECT_EQ(next, ';') << c.name;
  }
}

struct Encoder {
  const char* name;
  TGIFLZWCompFunc code;
};
const Encoder kEncoders[] = {{"GIFNONLZWCompress", GIFNONLZWCompress}, {"GIFLZWCompress", GIFLZWCompress}};

std::string Encode(const Encoder& e, const LzwPicture& p, int bits, bool interlace) {
  TMemoryStream out;
  e.code(&out, p.Height, p.Width, interlace, p.Pixels.data(), bits);
  return StreamString(out);
}

TEST(GifLzw, PillowDecodesOurEncodersOutput) {
  larktest::TempDir dir;
  for (const PictureCase& c : PictureCases()) {
    const LzwPicture p = MakeLzwPicture(c.width, c.height, c.bits, c.pattern);
    for (const Encoder& e : kEncoders) {
      const std::string data = Encode(e, p, c.bits, c.interlace);
      EXPECT_EQ(PillowRaw(dir, WrapGif(c.width, c.height, c.bits, c.interlace, data)), AsString(p.Pixels))
          << e.name << ": " << c.name;

      // And our decoder agrees, ending right after the terminator.
      TMemoryStream in;
      Fill(in, data);
      std::vector<Byte> dest(p.Pixels.size(), 0xEE);
      GIFLZWDecompress(&in, c.height, c.width, c.interlace, dest.data());
      EXPECT_EQ(dest, p.Pixels) << e.name << ": " << c.name;
      EXPECT_EQ(in.GetPosition(), in.GetSize()) << e.name << ": " << c.name;
    }
  }
}

// One colour over more pixels than a table's worth of growing runs: the run-length
// coder has to clear in the middle of a run.
TEST(GifLzw, OneColourImageDecodesToThatColourEverywhere) {
  larktest::TempDir dir;
  for (Integer side : {1, 90, 3000}) {
    const LzwPicture p = MakeLzwPicture(side, side, 8, [](Integer, Integer, uint32_t) { return Byte{77}; });
    const std::string data = Encode(kEncoders[0], p, 8, false);
    EXPECT_EQ(PillowRaw(dir, WrapGif(side, side, 8, false, data)), AsString(p.Pixels)) << side;
    TMemoryStream in;
    Fill(in, data);
    std::vector<Byte> dest(p.Pixels.size(), 0);
    GIFLZWDecompress(&in, side, side, false, dest.data());
    EXPECT_EQ(dest, p.Pixels) << side;
  }
}

TEST(GifLzw, BilevelImagesGetMinimumCodeSizeTwo) {
  const LzwPicture p = MakeLzwPicture(8, 8, 1, [](Integer x, Integer, uint32_t) { return static_cast<Byte>(x & 1); });
  for (const Encoder& e : kEncoders) {
    const std::string data = Encode(e, p, 1, false);
    ASSERT_FALSE(data.empty());
    EXPECT_EQ(data[0], 2) << e.name;
    EXPECT_EQ(data.back(), 0) << e.name;
  }
}

// ---------------------------------------------------------------------------
// Hand-made code streams

// Builds a code stream, keeping the code width as a decoder does.
class CodeStream {
 public:
  explicit CodeStream(int minCodeSize) : m_(minCodeSize) { Reset(); }
  CodeStream& Clear() {
    Put(1u << m_);
    Reset();
    return *this;
  }
  CodeStream& End() {
    Put((1u << m_) + 1);
    return *this;
  }
  CodeStream& Code(uint32_t code) {
    Put(code);
    if (!first_ && next_ < 4096) {
      ++next_;
      if (next_ == (1u << width_) && width_ < 12) ++width_;
    }
    first_ = false;
    return *this;
  }
  uint32_t Next() const { return next_; }
  // The minimum code size byte, the codes in sub-blocks of up to 255 bytes, and the
  // terminator.
  std::string Bytes() const {
    std::string packed = data_;
    if (bitCount_ > 0) packed += static_cast<char>(bits_ & 0xFF);
    return std::string(1, static_cast<char>(m_)) + larktest::GifSubBlocks(packed);
  }

 private:
  void Reset() {
    width_ = m_ + 1;
    next_ = (1u << m_) + 2;
    first_ = true;
  }
  void Put(uint32_t code) {
    bits_ |= static_cast<uint64_t>(code) << bitCount_;
    bitCount_ += width_;
    while (bitCount_ >= 8) {
      data_ += static_cast<char>(bits_ & 0xFF);
      bits_ >>= 8;
      bitCount_ -= 8;
    }
  }

  int m_;
  int width_ = 0;
  uint32_t next_ = 0;
  bool first_ = true;
  std::string data_;
  uint64_t bits_ = 0;
  int bitCount_ = 0;
};

// Literal 0 after a clear, then 0s until the table is full (next free code 4096).
CodeStream FullTable() {
  CodeStream s(8);
  s.Clear();
  while (s.Next() < 4096) s.Code(0);
  return s;
}

struct HostileCase {
  const char* name;
  std::string bytes;  // from the minimum code size byte on
  Integer width, height;
  bool interlaced;
  bool succeeds;
  std::string pixels;  // expected Dest when it succeeds (untouched pixels stay 0xEE)
};

std::string Pixels(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

const std::vector<HostileCase>& HostileCases() {
  const std::string untouched4(4, '\xEE');
  static const std::vector<HostileCase> cases = {
      {"minimum code size 1", std::string("\x01\x02\x4C\x01\x00", 5), 2, 2, false, false, ""},
      {"minimum code size 10", CodeStream(8).Clear().Code(1).End().Bytes().replace(0, 1, "\x0A"), 2, 2, false,
       false, ""},
      {"minimum code size 9 stores the low byte", CodeStream(9).Clear().Code(1).Code(300).End().Bytes(), 2, 1, false,
       true, Pixels({1, 44})},
      {"code past the next free code", CodeStream(2).Clear().Code(1).Code(7).End().Bytes(), 2, 2, false, false, ""},
      {"code equal to the next free code", CodeStream(2).Clear().Code(1).Code(6).End().Bytes(), 3, 1, false, true,
       Pixels({1, 1, 1})},
      {"first code after clear past the table is 0", CodeStream(2).Clear().Code(7).Code(1).End().Bytes(), 2, 1, false,
       true, Pixels({0, 1})},
      {"full table then a code", FullTable().Code(0).End().Bytes(), 100, 100, false, false, ""},
      {"full table then clear", FullTable().Clear().Code(3).End().Bytes(), 4000, 1, false, true, ""},
      {"end right after clear with data left", CodeStream(2).Clear().End().Code(1).Code(1).Code(1).Code(1).Code(1)
           .Code(1).Bytes(), 2, 2, false, false, ""},
      {"end right after clear at the end", CodeStream(2).Clear().Code(1).Clear().End().Bytes(), 2, 2, false, true,
       Pixels({1, '\xEE', '\xEE', '\xEE'})},
      {"clears in a row", CodeStream(2).Clear().Clear().Clear().Code(2).Code(3).End().Bytes(), 2, 1, false, true,
       Pixels({2, 3})},
      {"no clear at the start", CodeStream(2).Code(3).Code(2).End().Bytes(), 2, 1, false, true, Pixels({3, 2})},
      {"no end code", CodeStream(3).Clear().Code(1).Code(2).Code(3).Bytes(), 2, 2, false, true,
       Pixels({1, 2, 3, '\xEE'})},
      {"more pixels than the image", CodeStream(2).Clear().Code(1).Code(6).Code(7).Code(8).Code(9).End().Bytes(), 2,
       2, false, true, Pixels({1, 1, 1, 1})},
      {"empty code stream", std::string("\x02\x00", 2), 2, 2, false, true, untouched4},
      {"nothing at all", std::string(), 2, 2, false, false, ""},
      {"negative width", CodeStream(2).Clear().Code(1).End().Bytes(), -2, 2, false, false, ""},
      {"zero height", CodeStream(2).Clear().Code(1).End().Bytes(), 2, 0, false, true, ""},
      {"interlaced rows arrive in pass order",
       CodeStream(4).Clear().Code(0).Code(1).Code(2).Code(3).Code(4).Code(5).Code(6).Code(7).Code(8).Code(9).End()
           .Bytes(),
       1, 10, true, true, Pixels({0, 5, 3, 6, 2, 7, 4, 8, 1, 9})},
      {"interlaced short image", CodeStream(4).Clear().Code(0).Code(1).Code(2).End().Bytes(), 1, 3, true, true,
       Pixels({0, 2, 1})},
  };
  return cases;
}

TEST(GifLzw, HostileCodeStreams) {
  for (const HostileCase& c : HostileCases()) {
    const std::string prefix = "XYZ";  // the decoder starts in the middle of a stream
    TMemoryStream stream;
    // What follows the image data must stay unread.
    Fill(stream, prefix + c.bytes + ";trailing");
    stream.SetPosition(static_cast<Int64>(prefix.size()));
    const size_t pixels = c.width > 0 && c.height > 0 ? static_cast<size_t>(c.width) * static_cast<size_t>(c.height) : 0;
    // Guard bytes on both sides catch any write outside the frame.
    std::vector<Byte> buffer(pixels + 32, 0xEE);
    GIFLZWDecompress(&stream, c.height, c.width, c.interlaced, buffer.data() + 16);

    const Int64 after = static_cast<Int64>(prefix.size() + c.bytes.size());
    if (c.succeeds) {
      EXPECT_EQ(stream.GetPosition(), after) << c.name;
    } else {
      EXPECT_EQ(stream.GetPosition(), static_cast<Int64>(prefix.size())) << c.name;
    }
    for (size_t i = 0; i < 16; ++i) {
      EXPECT_EQ(buffer[i], 0xEE) << c.name << ": written before Dest";
      EXPECT_EQ(buffer[16 + pixels + i], 0xEE) << c.name << ": written past Dest";
    }
    if (c.succeeds && !c.pixels.empty()) {
      EXPECT_EQ(std::string(buffer.begin() + 16, buffer.begin() + 16 + static_cast<long>(pixels)), c.pixels)
          << c.name;
    }
  }
}

// The data bytes that the sub-blocks of a code stream hold, as far as the stream
// goes; `terminator` gets where the terminator is (or the stream's end).
std::string SubBlockData(const std::string& stream, size_t* terminator = nullptr) {
  std::string data;
  size_t at = 1;
  while (at < stream.size() && stream[at] != '\0') {
    const size_t length = static_cast<Byte>(stream[at]);
    data += stream.substr(at + 1, length);
    at += 1 + length;
  }
  if (terminator != nullptr) *terminator = std::min(at, stream.size());
  return data;
}

// Decodes a code stream that is the whole of its stream through both routes: the
// whole image (untouched pixels 0xEE) and row by row (pixels not reached 0). Fails
// the test unless each decode succeeds, leaving the stream at its end.
std::pair<std::string, std::string> DecodeToTheEnd(const std::string& bytes, Integer width, Integer height,
                                                   bool interlaced, const std::string& what) {
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  TMemoryStream stream;
  Fill(stream, bytes);
  std::string whole(pixels, '\xEE');
  GIFLZWDecompress(&stream, height, width, interlaced, reinterpret_cast<Byte*>(whole.data()));
  EXPECT_EQ(stream.GetPosition(), stream.GetSize()) << what << ": whole image";
  std::string rows(pixels, '\x55');
  stream.SetPosition(0);
  EXPECT_TRUE(GIFLZWDecompressRows(&stream, height, width, interlaced, [&](Integer y, const Byte* row) {
    std::copy_n(row, width, rows.begin() + static_cast<long>(y) * width);
  })) << what;
  EXPECT_EQ(stream.GetPosition(), stream.GetSize()) << what << ": rows";
  return {whole, rows};
}

// A file cut short inside its image data: the end of the stream ends the sub-blocks
// as a terminator does, a sub-block it cuts short keeps the bytes that are there, and
// their codes decode with success; the pixels they do not reach are left as an early
// end of the codes leaves them.
TEST(GifLzw, ImageDataTheStreamEndsInDecodesTheCodesThatAreThere) {
  const std::string untouched4(4, '\xEE');
  const std::string codes = CodeStream(2).Clear().Code(1).Code(2).Code(3).End().Bytes();
  struct Case {
    const char* name;
    std::string bytes;  // the whole stream
    std::string pixels;
  };
  const std::vector<Case> cases = {
      {"only the minimum code size", std::string("\x02", 1), untouched4},
      {"a length byte and no data", std::string("\x02\x10", 2), untouched4},
      {"sub-block cut short", std::string("\x02\x10\x4C\x01", 4), Pixels({1, 0xEE, 0xEE, 0xEE})},
      {"terminator missing", codes.substr(0, codes.size() - 1), Pixels({1, 2, 3, 0xEE})},
  };
  for (const Case& c : cases) {
    const auto [whole, rows] = DecodeToTheEnd(c.bytes, 2, 2, false, c.name);
    EXPECT_EQ(whole, c.pixels) << c.name;
    std::string zeroed = c.pixels;
    std::replace(zeroed.begin(), zeroed.end(), '\xEE', '\0');
    EXPECT_EQ(rows, zeroed) << c.name;
  }

  // Pillow's code streams cut short decode as the same codes closed there with a
  // terminator, and agree with Pillow's pixels as far as the codes reach.
  larktest::TempDir dir;
  for (const bool interlace : {false, true}) {
    const Integer width = 61;
    const Integer height = 41;
    const LzwPicture p = MakeLzwPicture(width, height, 8, [](Integer x, Integer y, uint32_t n) {
      return static_cast<Byte>(y % 9 == 0 ? x / 5 : n);
    });
    std::string expected;
    const std::string gif = PillowGif(dir, p, 8, interlace, expected);
    const FrameData frame = FindFirstFrame(gif);
    ASSERT_EQ(frame.Interlaced, interlace);
    const std::string stream = gif.substr(frame.Offset);
    size_t end = 0;  // the terminator
    SubBlockData(stream, &end);
    ASSERT_GT(end, 3 * 256u) << "the code stream should span several sub-blocks";
    const size_t pixels = p.Pixels.size();
    // Every cut near a sub-block's length byte, and every 17th elsewhere.
    std::vector<size_t> lengthBytes;
    for (size_t at = 1; at < end; at += 1u + static_cast<Byte>(stream[at])) lengthBytes.push_back(at);
    for (size_t cut = 1; cut < end; ++cut) {
      const bool nearLength = std::any_of(lengthBytes.begin(), lengthBytes.end(),
                                          [&](size_t at) { return cut + 3 >= at && cut <= at + 3; });
      if (!nearLength && cut % 17 != 0) continue;
      const std::string what = std::string(interlace ? "interlaced" : "progressive") + ", cut after " +
                               std::to_string(cut) + " bytes";
      const std::string head = stream.substr(0, cut);
      const std::string kept = SubBlockData(head);
      const auto [whole, rows] = DecodeToTheEnd(head, width, height, interlace, what);
      const auto [closedWhole, closedRows] = DecodeToTheEnd(head.substr(0, 1) + larktest::GifSubBlocks(kept), width, height, interlace, what);
      ASSERT_EQ(whole, closedWhole) << what;
      ASSERT_EQ(rows, closedRows) << what;
      if (interlace) continue;
      // Each code takes at most 12 bits; besides the first clear Pillow writes a
      // clear code once the table is full, after thousands of codes.
      const size_t fewestCodes = kept.size() * 8 / 12;
      const size_t reached = fewestCodes > 3 ? std::min(pixels, fewestCodes - 3) : 0;
      ASSERT_EQ(rows.substr(0, reached), expected.substr(0, reached)) << what;
    }
  }
}

}  // namespace
