// Bit-run copies, framework bitmap copies and packed DIBs in both directions.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/vcl/Graphics.h"
#include "tests/image/allocation_watch.h"
#include "tests/image/proc_test_util.h"

using namespace proctest;

namespace {

// Bit i of a buffer, most significant bit first.
int BitAt(const std::vector<Byte>& v, int i) { return (v[static_cast<size_t>(i / 8)] >> (7 - i % 8)) & 1; }

// A packed DIB assembled by hand: header, colour table (or masks), rows bottom-up.
struct DibBuilder {
  // Zero-initialized and then completed by the constructor. Tests set compression and the table
  // length directly.
  BITMAPINFOHEADER header{};
  // Written after the masks, four bytes an entry, blue first.
  std::vector<RGBQUAD> colors;
  // Written right after the header, each DWORD in the machine's byte order.
  std::vector<DWORD> masks;
  std::vector<std::vector<Byte>> rowsTopDown;  // each padded by Bytes()

  // Only size, width, height, planes and depth are set here, so compression stays BI_RGB (0) and
  // biClrUsed stays 0 unless a test changes them.
  DibBuilder(Integer width, Integer height, WORD bits) {
    header.biSize = 40;
    header.biWidth = width;
    header.biHeight = height;
    header.biPlanes = 1;
    header.biBitCount = bits;
  }
  // Rows are padded to whole 32-bit words. 10 pixels of 1 bit need (10 + 31) / 32 x 4 = 4 bytes; 3
  // pixels of 24 bits need (72 + 31) / 32 x 4 = 12 bytes.
  Integer RowLen() const { return ((header.biWidth * header.biBitCount + 31) / 32) * 4; }
  std::vector<Byte> Bytes() const {
    std::vector<Byte> out(sizeof header);
    std::memcpy(out.data(), &header, sizeof header);
    for (DWORD m : masks) {
      const Byte* p = reinterpret_cast<const Byte*>(&m);
      out.insert(out.end(), p, p + 4);
    }
    for (const RGBQUAD& q : colors) out.insert(out.end(), {q.rgbBlue, q.rgbGreen, q.rgbRed, q.rgbReserved});
    // Walked last to first, because a DIB with a positive height stores its bottom row first.
    for (auto it = rowsTopDown.rbegin(); it != rowsTopDown.rend(); ++it) {
      std::vector<Byte> row = *it;
      // resize pads a short row with zeros and cuts a long one, so every output row is exactly
      // RowLen bytes.
      row.resize(static_cast<size_t>(RowLen()), 0);
      out.insert(out.end(), row.begin(), row.end());
    }
    return out;
  }
  // Copies the bytes into a moveable global block for the handle readers; the caller must
  // GlobalFree it.
  HGLOBAL Global() const {
    const auto bytes = Bytes();
    const HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(mem), bytes.data(), bytes.size());
    GlobalUnlock(mem);
    return mem;
  }
};

// RGBQUAD stores blue first, so the arguments are reordered.
RGBQUAD Quad(Byte r, Byte g, Byte b) { return RGBQUAD{b, g, r, 0}; }

// The packed DIB behind a handle, copied out.
std::vector<Byte> DibBytes(HGLOBAL mem) {
  // The whole block, at the size GlobalSize reports.
  const size_t size = GlobalSize(mem);
  std::vector<Byte> out(size);
  std::memcpy(out.data(), GlobalLock(mem), size);
  GlobalUnlock(mem);
  return out;
}

// Reads the header in place, so the reference is valid only while dib lives.
const BITMAPINFOHEADER& HeaderOf(const std::vector<Byte>& dib) {
  return *reinterpret_cast<const BITMAPINFOHEADER*>(dib.data());
}

}  // namespace

TEST(ProcCopy, CopyBitsWorkedCases) {
  std::vector<Byte> dest{0, 0};
  const Byte src[] = {0x3C};
  // Copies 4 bits, starting at source bit 2 of 0x3C (all ones there), to destination bit 6. That
  // sets bits 6 and 7 of the first byte and bits 0 and 1 of the second, giving 0x03 and 0xC0.
  _CopyBits(dest.data(), src, 6, 2, 4, 1);
  EXPECT_EQ(dest, (std::vector<Byte>{0x03, 0xC0}));
  dest = {0xFF, 0xFF};
  const Byte zero[] = {0x00};
  // Clearing the same four destination bits in 0xFF bytes gives 0xFC and 0x3F; the neighbouring
  // bits keep their ones.
  _CopyBits(dest.data(), zero, 6, 0, 4, 1);
  EXPECT_EQ(dest, (std::vector<Byte>{0xFC, 0x3F}));
  // Nothing for an empty run or a negative offset.
  _CopyBits(dest.data(), src, 0, 0, 0, 1);
  _CopyBits(dest.data(), src, -1, 0, 4, 1);
  _CopyBits(dest.data(), src, 0, -1, 4, 1);
  EXPECT_EQ(dest, (std::vector<Byte>{0xFC, 0x3F}));
}

TEST(ProcCopy, CopyBitsMatchesABitByBitCopy) {
  // The fixed seed 7 makes the 2000 trials the same on every run.
  std::mt19937 random(7);
  for (int trial = 0; trial < 2000; ++trial) {
    const int srcBytes = 1 + static_cast<int>(random() % 9);
    // The offset lies inside the source, and count keeps the run's end inside it too, so every bit
    // asked for exists.
    const int srcOffset = static_cast<int>(random() % (srcBytes * 8));
    const int count = 1 + static_cast<int>(random() % (srcBytes * 8 - srcOffset));
    const int destOffset = static_cast<int>(random() % 20);
    // Exactly srcBytes bytes, so that reading past them is caught.
    std::vector<Byte> src(static_cast<size_t>(srcBytes));
    for (Byte& b : src) b = static_cast<Byte>(random());
    // The destination covers the run plus one spare byte, all random, so bits outside the run must
    // keep their random values.
    std::vector<Byte> dest(static_cast<size_t>((destOffset + count + 7) / 8 + 1));
    for (Byte& b : dest) b = static_cast<Byte>(random());
    std::vector<Byte> expected = dest;
    // The reference sets or clears one destination bit at a time, most significant first, as BitAt
    // reads.
    for (int i = 0; i < count; ++i) {
      const int bit = destOffset + i;
      const Byte mask = static_cast<Byte>(0x80 >> (bit % 8));
      expected[static_cast<size_t>(bit / 8)] = static_cast<Byte>(
          BitAt(src, srcOffset + i) ? expected[static_cast<size_t>(bit / 8)] | mask
                                    : expected[static_cast<size_t>(bit / 8)] & ~mask);
    }
    // The last argument is the number of source bytes the copy may read.
    _CopyBits(dest.data(), src.data(), destOffset, srcOffset, count, srcBytes);
    ASSERT_EQ(dest, expected) << "src offset " << srcOffset << " count " << count << " dest offset " << destOffset;
  }
}

TEST(ProcCopy, CopyBitsReadsNoFurtherThanAllowed) {
  // Two bytes may be read; the run asks for 12 bits from bit 10, so its last 6 bits
  // come out as 0.
  std::vector<Byte> src{0xFF, 0xFF};
  std::vector<Byte> dest{0xFF, 0xFF};
  // Source bits 10 to 15 are the six that may be read, and they fill destination bits 0 to 5. Bits
  // 16 to 21 lie past the two bytes and arrive as 0 in destination bits 6 to 11, while bits 12 to
  // 15 keep their ones.
  _CopyBits(dest.data(), src.data(), 0, 10, 12, 2);
  EXPECT_EQ(dest, (std::vector<Byte>{0xFC, 0x0F}));
}

namespace {

// The format is set before the size.
std::unique_ptr<TBitmap> Framework(TPixelFormat format, Integer width, Integer height) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(format);
  b->SetSize(width, height);
  return b;
}

std::vector<PALETTEENTRY> Entries(TBitmap& b) {
  const HPALETTE p = b.GetPalette();
  // Called with no buffer, GetPaletteEntries answers the number of entries; the second call fills
  // them in.
  std::vector<PALETTEENTRY> out(GetPaletteEntries(p, 0, 0, nullptr));
  GetPaletteEntries(p, 0, static_cast<UINT>(out.size()), out.data());
  return out;
}

void SetColors(TBitmap& b, const std::vector<TRGB>& colors) {
  // A LOGPALETTE built in a byte buffer large enough for all entries; the palette created from it
  // goes to the bitmap.
  std::vector<Byte> buffer(sizeof(LOGPALETTE) + colors.size() * sizeof(PALETTEENTRY));
  auto* log = reinterpret_cast<LOGPALETTE*>(buffer.data());
  log->palNumEntries = static_cast<WORD>(colors.size());
  for (size_t i = 0; i < colors.size(); ++i) log->palPalEntry[i] = PALETTEENTRY{colors[i].r, colors[i].g, colors[i].b, 0};
  b.SetPalette(CreatePalette(log));
}

}  // namespace

TEST(ProcCopy, CopyBitmapTakesFormatSizePixelsAndColours) {
  TBitmap empty;
  empty.SetPixelFormat(pf8bit);
  TBitmap dest;
  // Even a bitmap with no size set yields a 1 by 1 destination in its pixel format.
  IECopyBitmap(&empty, &dest);
  EXPECT_EQ(dest.GetWidth(), 1);
  EXPECT_EQ(dest.GetHeight(), 1);
  EXPECT_EQ(dest.GetPixelFormat(), pf8bit);

  auto rgb = Framework(pf24bit, 3, 2);
  static_cast<TRGB*>(rgb->ScanLine(1))[2] = CreateRGB(1, 2, 3);
  // The clone is a new bitmap with the same format, size and pixels.
  auto clone = IECloneBitmap(rgb.get());
  EXPECT_EQ(clone->GetPixelFormat(), pf24bit);
  EXPECT_EQ(clone->GetWidth(), 3);
  EXPECT_EQ(static_cast<TRGB*>(clone->ScanLine(1))[2], CreateRGB(1, 2, 3));

  // An indexed bitmap keeps its colours with its indexes.
  auto indexed = Framework(pf8bit, 2, 1);
  // 256 entries with only entry 7 distinct; the pixel below holds index 7.
  std::vector<TRGB> colors(256, CreateRGB(0, 0, 0));
  colors[7] = CreateRGB(10, 20, 30);
  SetColors(*indexed, colors);
  static_cast<Byte*>(indexed->ScanLine(0))[1] = 7;
  // Both the index and its colour table entry arrive in dest.
  IECopyBitmap(indexed.get(), &dest);
  EXPECT_EQ(static_cast<Byte*>(dest.ScanLine(0))[1], 7);
  const auto entries = Entries(dest);
  ASSERT_GT(entries.size(), 7u);
  EXPECT_EQ(entries[7].peRed, 10);
  EXPECT_EQ(entries[7].peBlue, 30);
}

TEST(ProcCopy, CopyBitmapRectIsClippedToTheSource) {
  auto source = Framework(pf24bit, 4, 3);
  for (Integer y = 0; y < 3; ++y)
    for (Integer x = 0; x < 4; ++x) static_cast<TRGB*>(source->ScanLine(y))[x] = CreateRGB(Byte(x), Byte(y), 0);
  TBitmap dest;
  // From (1,1) to the edges, which makes 3 by 2; dest (2,1) is source (3,2).
  _CopyBitmapRect(source.get(), &dest, 1, 1, 0, 0);  // 0: up to the width and height
  ASSERT_EQ(dest.GetWidth(), 3);
  ASSERT_EQ(dest.GetHeight(), 2);
  EXPECT_EQ(static_cast<TRGB*>(dest.ScanLine(1))[2], CreateRGB(3, 2, 0));
  // The negative x is clipped to 0, and the size is cut to what is left from row 2, which makes 4
  // by 1.
  _CopyBitmapRect(source.get(), &dest, -5, 2, 100, 100);
  ASSERT_EQ(dest.GetWidth(), 4);
  ASSERT_EQ(dest.GetHeight(), 1);
  EXPECT_EQ(static_cast<TRGB*>(dest.ScanLine(0))[0], CreateRGB(0, 2, 0));

  auto bits = Framework(pf1bit, 11, 1);
  Byte* row = static_cast<Byte*>(bits->ScanLine(0));
  row[0] = 0x5A;  // .#.##.#. then ###
  row[1] = 0xE0;
  // Width 11 from column 3 is cut to the 8 columns left. The 1-bit format is kept, and the bits
  // are moved to start at bit 0 of the row.
  _CopyBitmapRect(bits.get(), &dest, 3, 0, 11, 1);
  EXPECT_EQ(dest.GetPixelFormat(), pf1bit);
  ASSERT_EQ(dest.GetWidth(), 8);
  EXPECT_EQ(static_cast<Byte*>(dest.ScanLine(0))[0], 0xD7);  // ##.#.###
}

TEST(ProcCopy, StoreToDibWritesRowsBottomUp) {
  auto image = Make24({"abc", "def"}, {{'a', CreateRGB(1, 0, 0)}, {'b', CreateRGB(2, 0, 0)}, {'c', CreateRGB(3, 0, 0)},
                                      {'d', CreateRGB(4, 0, 0)}, {'e', CreateRGB(5, 0, 0)}, {'f', CreateRGB(6, 0, 0)}});
  // Zeros for the rectangle mean the whole store.
  const HGLOBAL mem = _CopyBitmaptoDIBEx(image.get(), 0, 0, 0, 0);
  ASSERT_NE(mem, 0u);
  const auto dib = DibBytes(mem);
  GlobalFree(mem);
  // 40 bytes of header, two rows of 3 x 3 = 9 bytes each padded to 12, and 4 bytes more.
  EXPECT_EQ(dib.size(), 44u + 2 * 12);
  const auto& h = HeaderOf(dib);
  EXPECT_EQ(h.biSize, 40u);
  EXPECT_EQ(h.biWidth, 3);
  EXPECT_EQ(h.biHeight, 2);
  EXPECT_EQ(h.biBitCount, 24);
  EXPECT_EQ(h.biPlanes, 1);
  EXPECT_EQ(h.biCompression, BI_RGB);
  // Red is the third byte of a pixel; the bottom row (d e f) comes first.
  EXPECT_EQ(dib[40 + 2], 4);
  EXPECT_EQ(dib[40 + 8], 6);
  EXPECT_EQ(dib[40 + 9], 0);  // padding
  EXPECT_EQ(dib[40 + 12 + 2], 1);

  // A rectangle beyond the store is clipped: column 2 of row 1 only.
  const HGLOBAL part = _CopyBitmaptoDIBEx(image.get(), 2, 1, 50, 50);
  const auto small = DibBytes(part);
  GlobalFree(part);
  EXPECT_EQ(HeaderOf(small).biWidth, 1);
  EXPECT_EQ(HeaderOf(small).biHeight, 1);
  EXPECT_EQ(small[40 + 2], 6);
}

TEST(ProcCopy, OneBitStoreToDibHasABlackWhiteTable) {
  auto bits = Make1g({"#..#######", ".........#"});
  // From column 1 to the edge: 9 of the 10 pixels.
  const HGLOBAL mem = _CopyBitmaptoDIBEx(bits.get(), 1, 0, 0, 0);
  const auto dib = DibBytes(mem);
  GlobalFree(mem);
  // 40 bytes of header, 8 bytes of table for two entries, two rows of 9 bits each padded to 4
  // bytes, and 4 bytes more.
  EXPECT_EQ(dib.size(), 52u + 2 * 4);
  EXPECT_EQ(HeaderOf(dib).biBitCount, 1);
  EXPECT_EQ(HeaderOf(dib).biWidth, 9);
  const Byte table[8] = {0, 0, 0, 0, 255, 255, 255, 255};
  EXPECT_EQ(std::memcmp(dib.data() + 40, table, 8), 0);
  EXPECT_EQ(dib[48], 0x00);  // bottom row from column 1: ........#
  EXPECT_EQ(dib[49], 0x80);
  EXPECT_EQ(dib[52], 0x3F);  // top row: ..#######
  EXPECT_EQ(dib[53], 0x80);

  auto grey = Make8({"ab"}, ie8g);
  const HGLOBAL none = _CopyBitmaptoDIBEx(grey.get(), 0, 0, 0, 0);
  const auto header = DibBytes(none);
  GlobalFree(none);
  // For ie8g the block is a header alone with depth 0, 44 bytes in all, not a null handle.
  EXPECT_EQ(header.size(), 44u);
  EXPECT_EQ(HeaderOf(header).biBitCount, 0);
}

TEST(ProcCopy, FrameworkOneBitToDibKeepsItsColours) {
  auto bits = Framework(pf1bit, 8, 1);
  // Entry 0 red, entry 1 blue, so the table is not black and white.
  SetColors(*bits, {CreateRGB(255, 0, 0), CreateRGB(0, 0, 255)});
  static_cast<Byte*>(bits->ScanLine(0))[0] = 0x0F;
  // The framework variant copies the bitmap's palette into the DIB's colour table.
  const HGLOBAL mem = _CopyBitmaptoDIB(bits.get(), 0, 0, 0, 0);
  const auto dib = DibBytes(mem);
  EXPECT_EQ(dib[40 + 2], 255);  // entry 0 red
  EXPECT_EQ(dib[44 + 0], 255);  // entry 1 blue
  EXPECT_EQ(dib[48], 0x0F);
  // Read back: a two-colour table that is not black and white gives colours.
  TIEBitmap store;
  // Returns the DIB's bit count, 1; false means mem is a handle, not a pointer.
  EXPECT_EQ(_CopyDIB2BitmapEx(mem, &store, nullptr, false), 1);
  GlobalFree(mem);
  ASSERT_EQ(store.GetPixelFormat(), ie24RGB);
  // 0x0F gives four pixels of index 0 (red), then four of index 1 (blue).
  EXPECT_EQ(store.GetPixels_ie24RGB(0, 0), CreateRGB(255, 0, 0));
  EXPECT_EQ(store.GetPixels_ie24RGB(7, 0), CreateRGB(0, 0, 255));
}

TEST(ProcCopy, DibReaderConvertsEveryDepth) {
  const TRGB red = CreateRGB(255, 0, 0), green = CreateRGB(0, 255, 0), blue = CreateRGB(0, 0, 255);
  struct Case {
    const char* name;
    DibBuilder dib;
    TIEPixelFormat format;
    Art expected;  // '#'/'.' for ie1g; colour letters for ie24RGB
  };
  std::vector<Case> cases;
  {
    DibBuilder d(10, 2, 1);
    d.colors = {Quad(0, 0, 0), Quad(255, 255, 255)};
    d.rowsTopDown = {{0xC0, 0x40}, {0x01, 0x80}};
    // The first row, 0xC0 0x40, holds the bits 1100000001 for its 10 pixels. With black first in
    // the table, the bits are taken as they are.
    cases.push_back({"1 bit, black and white", d, ie1g, {"##.......#", ".......##."}});
  }
  {
    DibBuilder d(10, 2, 1);
    d.colors = {Quad(255, 255, 255), Quad(0, 0, 0)};
    d.rowsTopDown = {{0xC0, 0x40}, {0x01, 0x80}};
    // The same bits with white first in the table come out inverted in the ie1g store, so each
    // pixel keeps its colour.
    cases.push_back({"1 bit, white and black: inverted", d, ie1g, {"..#######.", "#######..#"}});
  }
  {
    DibBuilder d(5, 1, 4);
    d.header.biClrUsed = 3;
    d.colors = {Quad(255, 0, 0), Quad(0, 255, 0), Quad(0, 0, 255)};
    d.rowsTopDown = {{0x01, 0x20, 0x1F}};  // the last nibble is padding
    // The nibbles 0, 1, 2, 0, 1 index red, green, blue, red, green.
    cases.push_back({"4 bits, odd width", d, ie24RGB, {"rgbrg"}});
  }
  {
    DibBuilder d(3, 1, 8);
    d.header.biClrUsed = 2;
    d.colors = {Quad(255, 0, 0), Quad(0, 0, 255)};
    d.rowsTopDown = {{1, 0, 200}};  // 200 is past the table: black
    cases.push_back({"8 bits, short table", d, ie24RGB, {"br."}});
  }
  {
    DibBuilder d(2, 1, 16);
    d.rowsTopDown = {{0xFF, 0x7F, 0x00, 0x7C}};
    // 5-5-5 without masks, little-endian. 0x7FFF has all three fields at 31, and 0x7C00 has only
    // red. Each field is widened by three bits, 31 x 8 = 248.
    cases.push_back({"16 bits 5-5-5", d, ie24RGB, {"wR"}});
  }
  {
    DibBuilder d(3, 1, 16);
    d.header.biCompression = BI_BITFIELDS;
    d.masks = {0xF800, 0x07E0, 0x001F};
    d.rowsTopDown = {{0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00}};
    // With masks 5-6-5: red 31 gives 248, green 63 gives 252, blue 31 gives 248.
    cases.push_back({"16 bits 5-6-5", d, ie24RGB, {"RGB"}});
  }
  {
    DibBuilder d(2, 1, 24);
    d.rowsTopDown = {{0, 0, 255, 255, 0, 0}};
    // The bytes are blue, green, red, so 0,0,255 is red and 255,0,0 is blue.
    cases.push_back({"24 bits", d, ie24RGB, {"rb"}});
  }
  {
    DibBuilder d(2, 1, 32);
    d.rowsTopDown = {{0, 255, 0, 9, 255, 0, 0, 9}};
    // The fourth byte of each pixel, 9, is ignored.
    cases.push_back({"32 bits", d, ie24RGB, {"gb"}});
  }
  {
    DibBuilder d(2, 1, 32);
    d.header.biCompression = BI_BITFIELDS;
    d.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};  // red in the first byte
    d.rowsTopDown = {{255, 0, 0, 0, 0, 0, 255, 0}};
    // With these masks the first byte is red: 255,0,0,0 is red and 0,0,255,0 is blue.
    cases.push_back({"32 bits with masks", d, ie24RGB, {"rb"}});
  }
  // Letters for the colours; 248 and 252 are the widened 5-bit and 6-bit fields.
  const Palette colors{{'r', red}, {'g', green}, {'b', blue}, {'.', CreateRGB(0, 0, 0)},
                       {'w', CreateRGB(248, 248, 248)}, {'R', CreateRGB(248, 0, 0)},
                       {'G', CreateRGB(0, 252, 0)}, {'B', CreateRGB(0, 0, 248)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto bytes = c.dib.Bytes();
    TIEBitmap store;
    // The readers answer the bit count. true means the first argument is a pointer, and the last
    // gives its byte count.
    EXPECT_EQ(_CopyDIB2BitmapEx(reinterpret_cast<uintptr_t>(bytes.data()), &store, nullptr, true,
                                static_cast<Int64>(bytes.size())),
              c.dib.header.biBitCount);
    ASSERT_EQ(store.GetPixelFormat(), c.format);
    EXPECT_ART(c.format == ie1g ? Read1g(store) : Read24(store, colors), c.expected);
  }
}

TEST(ProcCopy, DibReaderRefusesWhatItCannotReadSafely) {
  // A valid 4 by 2, 8-bit DIB whose 256 table entries are all (1,2,3), so any index reads as that
  // colour.
  const auto valid = [] {
    DibBuilder d(4, 2, 8);
    d.colors.assign(256, Quad(1, 2, 3));
    d.rowsTopDown = {{0, 1, 2, 3}, {4, 5, 6, 7}};
    return d;
  };
  struct Case {
    const char* name;
    std::function<void(DibBuilder&)> damage;
    Int64 trim;  // bytes cut from the end
  };
  // Each case breaks one thing in the valid DIB.
  const Case cases[] = {
      {"rows cut short", [](DibBuilder&) {}, 1},
      {"run-length coded", [](DibBuilder& d) { d.header.biCompression = BI_RLE8; }, 0},
      {"top-down", [](DibBuilder& d) { d.header.biHeight = -2; }, 0},
      {"zero width", [](DibBuilder& d) { d.header.biWidth = 0; }, 0},
      {"table larger than the depth allows", [](DibBuilder& d) { d.header.biClrUsed = 257; }, 0},
      {"unknown depth", [](DibBuilder& d) { d.header.biBitCount = 7; }, 0},
      {"header size beyond the data", [](DibBuilder& d) { d.header.biSize = 100000; }, 0},
      {"YUV frame beyond the data",
       [](DibBuilder& d) {
         // 1000 pixels at that rate need 2000 bytes of row, far beyond the few bytes present.
         d.header.biCompression = 0x32595559;  // YUY2: 4 bytes per 2 pixels
         d.header.biWidth = 1000;
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DibBuilder d = valid();
    c.damage(d);
    auto bytes = d.Bytes();
    // trim cuts bytes from the end; only the first case uses it.
    bytes.resize(bytes.size() - static_cast<size_t>(c.trim));
    // On the heap at its exact size, so that a read past it is caught.
    const HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(mem), bytes.data(), bytes.size());
    GlobalUnlock(mem);
    auto store = Make24({"x"}, {{'x', CreateRGB(9, 9, 9)}});
    // A refused DIB answers 0 and leaves the 1 by 1 destination as it was.
    EXPECT_EQ(_CopyDIB2BitmapEx(mem, store.get(), nullptr, false), 0);
    EXPECT_EQ(store->GetWidth(), 1);
    EXPECT_EQ(store->GetPixels_ie24RGB(0, 0), CreateRGB(9, 9, 9));
    TIEDibbitmap dib;
    // The DIB section reader refuses the same cases.
    EXPECT_EQ(_IECopyDIB2Bitmap2Ex(mem, &dib, nullptr, false), 0);
    GlobalFree(mem);
  }
  // The untouched DIB is read.
  TIEBitmap store;
  const HGLOBAL mem = valid().Global();
  // Answers 8, the bit count.
  EXPECT_EQ(_CopyDIB2BitmapEx(mem, &store, nullptr, false), 8);
  GlobalFree(mem);
  EXPECT_EQ(store.GetPixels_ie24RGB(3, 1), CreateRGB(1, 2, 3));
}

TEST(ProcCopy, OddMasksNeverShiftOutOfRange) {
  DibBuilder d(2, 1, 16);
  d.header.biCompression = BI_BITFIELDS;
  d.masks = {0x0003, 0x0000, 0xFFFC};  // 2 bits of red, no green, 14 bits of blue
  d.rowsTopDown = {{0xFF, 0xFF, 0x02, 0x00}};
  const auto bytes = d.Bytes();
  TIEBitmap store;
  EXPECT_EQ(_CopyDIB2BitmapEx(reinterpret_cast<uintptr_t>(bytes.data()), &store, nullptr, true), 16);
  // For 0xFFFF, the red field of 3 in 2 bits is moved up to 0xC0, the 14 set blue bits are moved
  // down to 0xFF, and the empty green mask gives 0.
  EXPECT_EQ(store.GetPixels_ie24RGB(0, 0), CreateRGB(0xC0, 0, 0xFF));
  // For 0x0002, red 2 in 2 bits becomes 0x80 and blue is 0.
  EXPECT_EQ(store.GetPixels_ie24RGB(1, 0), CreateRGB(0x80, 0, 0));
}

TEST(ProcCopy, DibIntoDibSectionAndFrameworkBitmap) {
  DibBuilder colour(3, 2, 8);
  colour.header.biClrUsed = 3;
  colour.colors = {Quad(255, 0, 0), Quad(0, 255, 0), Quad(0, 0, 255)};
  // The top row indexes 0, 1, 2 (red, green, blue); the bottom row indexes 2, 2, 0.
  colour.rowsTopDown = {{0, 1, 2}, {2, 2, 0}};
  const auto bytes = colour.Bytes();
  TIEDibbitmap section;
  // An 8-bit DIB becomes a 24-bit section. GetScanLine(0) is the top row, so (1,0) is green and
  // (2,1) is red.
  EXPECT_EQ(_IECopyDIB2Bitmap2Ex(reinterpret_cast<uintptr_t>(bytes.data()), &section, nullptr, true), 8);
  ASSERT_EQ(section.GetBitCount(), 24);
  ASSERT_EQ(section.GetWidth(), 3);
  EXPECT_EQ(static_cast<TRGB*>(section.GetScanLine(0))[1], CreateRGB(0, 255, 0));
  EXPECT_EQ(static_cast<TRGB*>(section.GetScanLine(1))[2], CreateRGB(255, 0, 0));

  DibBuilder inverted(9, 1, 1);
  inverted.colors = {Quad(255, 255, 255), Quad(0, 0, 0)};
  inverted.rowsTopDown = {{0xF0, 0x80}};
  const auto bits = inverted.Bytes();
  // With white first in the table, 0xF0 0x80 is stored inverted: 0x0F, and a clear ninth bit in
  // the 1-bit section.
  EXPECT_EQ(_IECopyDIB2Bitmap2Ex(reinterpret_cast<uintptr_t>(bits.data()), &section, nullptr, true), 1);
  ASSERT_EQ(section.GetBitCount(), 1);
  const Byte* row = static_cast<const Byte*>(section.GetScanLine(0));
  EXPECT_EQ(row[0], 0x0F);
  EXPECT_EQ(row[1] & 0x80, 0);

  TBitmap framework;
  // Into a framework bitmap, the 8-bit DIB becomes pf24bit, while the 1-bit one stays pf1bit,
  // inverted in the same way.
  EXPECT_EQ(_CopyDIB2Bitmap(reinterpret_cast<uintptr_t>(bytes.data()), &framework, nullptr, true), 8);
  EXPECT_EQ(framework.GetPixelFormat(), pf24bit);
  ASSERT_EQ(framework.GetWidth(), 3);
  EXPECT_EQ(static_cast<TRGB*>(framework.ScanLine(0))[2], CreateRGB(0, 0, 255));
  EXPECT_EQ(_CopyDIB2Bitmap(reinterpret_cast<uintptr_t>(bits.data()), &framework, nullptr, true), 1);
  EXPECT_EQ(framework.GetPixelFormat(), pf1bit);
  ASSERT_EQ(framework.GetWidth(), 9);
  EXPECT_EQ(static_cast<Byte*>(framework.ScanLine(0))[0], 0x0F);
}

namespace {

// A 40-byte header followed by the given bytes, as a damaged DIB may come.
std::vector<Byte> RawDib(Integer width, Integer height, WORD bits, DWORD compression, size_t trailing,
                         DWORD colorsUsed = 0) {
  // trailing counts the bytes after the header, all of one filler value; colorsUsed goes into the
  // header's table length.
  return PackedDib(width, height, bits, compression, std::vector<Byte>(trailing, 0x5A), colorsUsed);
}

// The compression codes for the YUV loop below; each goes through FourCC into the header.
const char* const kYuvCodes[] = {"I420", "IYUV", "Y211", "IYU1", "YV12", "IYU2", "YUY2", "YUNV",
                                 "YVU9", "CLJR", "YVYU", "UYNV", "UYVY", "Y41P", "cyuv"};

// The three destinations of the DIB readers, each holding one known pixel, and
// whether they still hold exactly that.
struct ReaderDests {
  // A 1 by 1 store holding (9,9,9), the same pixel the constructor gives the other two
  // destinations.
  std::unique_ptr<TIEBitmap> store = Make24({"x"}, {{'x', CreateRGB(9, 9, 9)}});
  TIEDibbitmap section;
  TBitmap framework;
  ReaderDests() {
    section.AllocateBits(1, 1, 24);
    static_cast<TRGB*>(section.GetScanLine(0))[0] = CreateRGB(9, 9, 9);
    framework.SetPixelFormat(pf24bit);
    framework.SetSize(1, 1);
    static_cast<TRGB*>(framework.ScanLine(0))[0] = CreateRGB(9, 9, 9);
  }
  // The ASSERTs on size and format stop the check before it reads a pixel from a reshaped
  // destination.
  void ExpectUnchanged() {
    ASSERT_EQ(store->GetWidth(), 1);
    ASSERT_EQ(store->GetHeight(), 1);
    ASSERT_EQ(store->GetPixelFormat(), ie24RGB);
    EXPECT_EQ(store->GetPixels_ie24RGB(0, 0), CreateRGB(9, 9, 9));
    ASSERT_EQ(section.GetWidth(), 1);
    ASSERT_EQ(section.GetBitCount(), 24);
    EXPECT_EQ(static_cast<TRGB*>(section.GetScanLine(0))[0], CreateRGB(9, 9, 9));
    ASSERT_EQ(framework.GetWidth(), 1);
    ASSERT_EQ(framework.GetHeight(), 1);
    ASSERT_EQ(framework.GetPixelFormat(), pf24bit);
    EXPECT_EQ(static_cast<TRGB*>(framework.ScanLine(0))[0], CreateRGB(9, 9, 9));
  }
};

// Bit flags, combined with | to choose the readers.
enum DibReader { kIntoStore = 1, kIntoSection = 2, kIntoFramework = 4 };

// Reads with the readers named in `readers`; each must answer 0 without an
// exception.
void ExpectRefusedByReaders(ReaderDests& dests, int readers, uintptr_t dib, bool isPointer, const void* bits,
                            Int64 dibSize) {
  if ((readers & kIntoStore) != 0) {
    // Starts at 1, so if the call throws and never assigns it, the check for 0 fails as well.
    Word result = 1;
    EXPECT_NO_THROW(result = _CopyDIB2BitmapEx(dib, dests.store.get(), bits, isPointer, dibSize)) << "store";
    EXPECT_EQ(result, 0) << "store";
  }
  if ((readers & kIntoSection) != 0) {
    Word result = 1;
    EXPECT_NO_THROW(result = _IECopyDIB2Bitmap2Ex(dib, &dests.section, bits, isPointer, dibSize)) << "section";
    EXPECT_EQ(result, 0) << "section";
  }
  if ((readers & kIntoFramework) != 0) {
    Word result = 1;
    EXPECT_NO_THROW(result = _CopyDIB2Bitmap(dib, &dests.framework, bits, isPointer, dibSize)) << "framework";
    EXPECT_EQ(result, 0) << "framework";
  }
}

// Far below any of the pictures announced below, far above what the readers need to
// refuse them.
constexpr size_t kAllocationBound = size_t{1} << 20;

}  // namespace

TEST(ProcCopy, DamagedDibsAreRefusedBeforeAllocatingTheirPicture) {
  struct Case {
    std::string name;
    std::vector<Byte> bytes;  // the whole DIB; the readers are told its size
  };
  std::vector<Case> cases;
  // YUV frames far shorter than their size: 20000 x 20000 would take 1.2 GB.
  for (const char* code : kYuvCodes)
    cases.push_back(
        {std::string(code) + " 20000 x 20000, 64 bytes of frame", RawDib(20000, 20000, 16, FourCC(code), 64)});
  // A negative height with Y41P.
  cases.push_back({"Y41P 30000 x -30000, 64 bytes of frame", RawDib(30000, -30000, 12, FourCC("Y41P"), 64)});
  // A whole frame whose header claims 0 bits a pixel: its answer would be 0 either way.
  cases.push_back({"YUY2 8 x 2 of 0 bits a pixel", RawDib(8, 2, 0, FourCC("YUY2"), 32)});
  // Rows whose length times their count does not fit in 64 bits.
  cases.push_back(
      {"24 bits, 2147483647 x 2147483647, 256 bytes of rows", RawDib(INT32_MAX, INT32_MAX, 24, BI_RGB, 256)});
  cases.push_back(
      {"32 bits, 2147483647 x 2147483647, 256 bytes of rows", RawDib(INT32_MAX, INT32_MAX, 32, BI_RGB, 256)});
  cases.push_back({"32 bits with masks, 2147483647 x 2147483647", RawDib(INT32_MAX, INT32_MAX, 32, BI_BITFIELDS, 256)});
  cases.push_back({"1 bit, 2147483647 x 2147483647", RawDib(INT32_MAX, INT32_MAX, 1, BI_RGB, 256)});
  // 20000 x 20000 bytes is 400 MB of rows, against 2000 bytes present.
  cases.push_back({"8 bits, 20000 x 20000, 2000 bytes", RawDib(20000, 20000, 8, BI_RGB, 2000)});
  // Tables and masks that run past the bytes.
  cases.push_back({"8 bits, table of 256 entries in 100 bytes", RawDib(4, 2, 8, BI_RGB, 100)});
  // 16 entries x 4 bytes makes a 64-byte table, more than the 60 bytes present.
  cases.push_back({"4 bits, table of 16 entries in 60 bytes", RawDib(4, 2, 4, BI_RGB, 60, 16)});
  // Three masks need 12 bytes; only 8 are present.
  cases.push_back({"16 bits, masks in 8 bytes", RawDib(2, 1, 16, BI_BITFIELDS, 8)});
  // After 12 bytes of masks only 4 remain, while a row of two 32-bit pixels needs 8.
  cases.push_back({"32 bits, rows cut after the masks", RawDib(2, 1, 32, BI_BITFIELDS, 12 + 4)});
  {
    // A 44-byte header is too short to hold the masks, which follow it.
    std::vector<Byte> bytes = RawDib(1, 1, 16, BI_BITFIELDS, 13);
    // 40 + 13 = 53 bytes in all, while masks starting at 44 would end at 56.
    const DWORD headerSize = 44;
    std::memcpy(bytes.data(), &headerSize, 4);
    cases.push_back({"16 bits, masks after a 44-byte header past the bytes", bytes});
  }

  for (const Case& c : cases) {
    // Each DIB is read through a pointer with its size, and through a global handle.
    for (const bool asHandle : {false, true}) {
      SCOPED_TRACE(c.name + (asHandle ? ", global handle" : ", pointer and size"));
      // On the heap at its exact size, so that a read past it is caught.
      const HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, c.bytes.size());
      std::memcpy(GlobalLock(mem), c.bytes.data(), c.bytes.size());
      GlobalUnlock(mem);
      ReaderDests dests;
      {
        // watch records the largest allocation made while it lives; only the readers' calls run
        // inside it.
        allocwatch::AllocationWatch watch;
        if (asHandle)
          ExpectRefusedByReaders(dests, kIntoStore | kIntoSection | kIntoFramework, mem, false, nullptr, -1);
        else
          ExpectRefusedByReaders(dests, kIntoStore | kIntoSection | kIntoFramework,
                                 reinterpret_cast<uintptr_t>(c.bytes.data()), true, nullptr,
                                 static_cast<Int64>(c.bytes.size()));
        // Refusing must cost less than 1 MiB at any single allocation.
        EXPECT_LT(watch.Largest(), kAllocationBound);
      }
      GlobalFree(mem);
      // Checked after the watch has ended and the block is freed.
      dests.ExpectUnchanged();
    }
  }
}

TEST(ProcCopy, DibsNoStoreCanHoldAreRefusedWithTheirRowsApart) {
  // The rows are at a separate address, so their byte count is unknown; a picture
  // that the destination cannot hold is still refused before the destination is
  // touched, and nothing is read from the rows.
  struct Case {
    const char* name;
    std::vector<Byte> header;
    int readers;
  };
  // (A store in memory has no limit below the header's numbers: it is asked only for
  // rows its lengths cannot count.)
  const Case cases[] = {
      {"24 bits, rows of 6 GB", RawDib(INT32_MAX, 1, 24, BI_RGB, 0), kIntoStore | kIntoSection | kIntoFramework},
      {"1 bit, 2147483647 x 2147483647", RawDib(INT32_MAX, INT32_MAX, 1, BI_RGB, 8), kIntoSection | kIntoFramework},
      {"YUY2, rows of 6 GB", RawDib(INT32_MAX, 1, 16, FourCC("YUY2"), 0), kIntoStore | kIntoSection | kIntoFramework},
      {"24 bits, 20000 x 20000 into a framework bitmap", RawDib(20000, 20000, 24, BI_RGB, 0), kIntoFramework},
      {"8 bits, 30000 x 30000 into a DIB section", RawDib(30000, 30000, 8, BI_RGB, 1024), kIntoSection},
  };
  // 64 bytes of rows at another address; the readers are never told their length.
  const std::vector<Byte> rows(64, 0x5A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderDests dests;
    {
      allocwatch::AllocationWatch watch;
      // The header goes with its size, and the rows go through the separate pointer.
      ExpectRefusedByReaders(dests, c.readers, reinterpret_cast<uintptr_t>(c.header.data()), true, rows.data(),
                             static_cast<Int64>(c.header.size()));
      EXPECT_LT(watch.Largest(), kAllocationBound);
    }
    dests.ExpectUnchanged();
  }
}

TEST(ProcCopy, StoreToDibRefusesABlockBeyondWhatASizeCounts) {
  // A store that announces 2147483647 x 2147483647 pixels: the block's size does not
  // fit in 64 bits, and not one row is read.
  class Announced : public TIEBaseBitmap {
   public:
    // Counts each row request and returns null, so any row read shows up in rowsRead.
    void* GetScanLine(Integer) override {
      ++rowsRead;
      return nullptr;
    }
    const void* GetScanLine(Integer) const override {
      ++rowsRead;
      return nullptr;
    }
    Integer GetBitCount() const override { return 24; }
    Integer GetHeight() const override { return INT32_MAX; }
    Integer GetWidth() const override { return INT32_MAX; }
    TIEPixelFormat GetPixelFormat() const override { return ie24RGB; }
    Integer GetRowLen() const override { return INT32_MAX; }
    void Allocate(Integer, Integer, TIEPixelFormat) override {}
    void Assign(TObject*) override {}
    // mutable so the const overload can count too.
    mutable int rowsRead = 0;
  } announced;
  // A null handle, and no row read.
  EXPECT_EQ(_CopyBitmaptoDIBEx(&announced, 0, 0, 0, 0), 0u);
  EXPECT_EQ(announced.rowsRead, 0);
}

TEST(ProcCopy, MasksFollowAHeaderTooShortToHoldThem) {
  // A 44-byte header, then the masks of 5-6-5 pixels, then one row: red, blue.
  std::vector<Byte> dib = RawDib(2, 1, 16, BI_BITFIELDS, 4 + 12 + 4);
  const DWORD headerSize = 44;
  std::memcpy(dib.data(), &headerSize, 4);
  const DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
  // Masks at byte 44, the row at byte 56.
  std::memcpy(dib.data() + 44, masks, sizeof masks);
  // Little-endian 0xF800 (red), then 0x001F (blue).
  const Byte row[4] = {0x00, 0xF8, 0x1F, 0x00};
  std::memcpy(dib.data() + 56, row, sizeof row);
  const auto address = reinterpret_cast<uintptr_t>(dib.data());
  const auto size = static_cast<Int64>(dib.size());

  TIEBitmap store;
  EXPECT_EQ(_CopyDIB2BitmapEx(address, &store, nullptr, true, size), 16);
  ASSERT_EQ(store.GetWidth(), 2);
  // Each 5-bit 31 is widened to 248.
  EXPECT_EQ(store.GetPixels_ie24RGB(0, 0), CreateRGB(248, 0, 0));
  EXPECT_EQ(store.GetPixels_ie24RGB(1, 0), CreateRGB(0, 0, 248));
  TBitmap framework;
  EXPECT_EQ(_CopyDIB2Bitmap(address, &framework, nullptr, true, size), 16);
  ASSERT_EQ(framework.GetWidth(), 2);
  EXPECT_EQ(static_cast<TRGB*>(framework.ScanLine(0))[1], CreateRGB(0, 0, 248));
  // The drawing services find the masks and the row where the reader does.
  TIEDibbitmap section;
  EXPECT_EQ(_IECopyDIB2Bitmap2Ex(address, &section, nullptr, true, size), 16);
  ASSERT_EQ(section.GetWidth(), 2);
  const TRGB* drawn = static_cast<const TRGB*>(section.GetScanLine(0));
  // The section's pixels are checked loosely: strong red and no blue in the first pixel, the
  // reverse in the second.
  EXPECT_GT(drawn[0].r, 200);
  EXPECT_EQ(drawn[0].b, 0);
  EXPECT_GT(drawn[1].b, 200);
  EXPECT_EQ(drawn[1].r, 0);
}
