// Framework pixel formats, rectangle copies between DIB buffers and framework
// bitmaps or pixel stores, and the DrawDib fallbacks.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "image/model/iebitmap.h"
#include "image/model/ieutils.h"
#include "platform/rtl/Exceptions.h"
#include "platform/vcl/Graphics.h"
#include "tests/image/proc_test_util.h"

using proctest::kBlack;
using proctest::kBlue;
using proctest::kGreen;
using proctest::kRed;
using proctest::kWhite;

namespace {

// Filler for bytes that no copy should reach; a byte still 0xEE afterwards was left alone.
constexpr Byte kUntouched = 0xEE;

std::unique_ptr<TBitmap> MakeBitmap(TPixelFormat format, Integer width, Integer height) {
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetPixelFormat(format);
  bitmap->SetSize(width, height);
  return bitmap;
}

// Scan line pointer for a row. Rows are stored bottom-up, as RowLengthIsTheFrameworkScanlineStride
// shows.
Byte* Row(TBitmap& bitmap, Integer row) { return static_cast<Byte*>(bitmap.ScanLine(row)); }

// A 1-bit row as text, '1' for a set bit, leftmost pixel first.
std::string BitsOf(const Byte* row, Integer count) {
  // Bit i lives in byte i >> 3 under mask 0x80 >> (i & 7), so pixel 10 is bit 0x20 of byte 1.
  std::string text;
  for (Integer i = 0; i < count; ++i) text += (row[i >> 3] & (0x80 >> (i & 7))) ? '1' : '0';
  return text;
}
// Sets or clears only the bits the text covers; bits past its length keep what they held.
void SetBits(Byte* row, const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const Byte mask = static_cast<Byte>(0x80 >> (i & 7));
    if (text[i] == '1')
      row[i >> 3] |= mask;
    else
      row[i >> 3] &= static_cast<Byte>(~mask);
  }
}

// ---------------------------------------------------------------------------
// Framework pixel formats

struct FormatBits {
  // Pairs each framework format with its bits per pixel, so both mappings can be checked against
  // one table.
  TPixelFormat format;
  Integer bits;
};
constexpr FormatBits kFormatBits[] = {{pf1bit, 1},   {pf4bit, 4},   {pf8bit, 8},  {pf15bit, 15},
                                      {pf16bit, 16}, {pf24bit, 24}, {pf32bit, 32}};

TEST(IEFormatHelpers, BitCountsAndFormatsMapBothWays) {
  for (const auto& entry : kFormatBits) {
    // Both directions are checked for every entry, so the two functions must stay inverse for
    // these seven formats.
    EXPECT_EQ(_Pixelformat2BitCount(entry.format), entry.bits);
    EXPECT_EQ(_Bitcount2Pixelformat(entry.bits), entry.format) << entry.bits;
  }
  // Formats without a fixed depth give 0 bits.
  EXPECT_EQ(_Pixelformat2BitCount(pfDevice), 0);
  EXPECT_EQ(_Pixelformat2BitCount(pfCustom), 0);
  // Depths with no framework format, including zero and negatives, map to pfCustom.
  for (Integer bits : {0, 2, 3, 12, 48, 64, -1, -24})
    EXPECT_EQ(_Bitcount2Pixelformat(bits), pfCustom) << bits;
}

TEST(IEFormatHelpers, RowLengthsAsTable) {
  struct Case {
    Integer width;
    TPixelFormat format;
    Integer rowLen;
  };
  // Rows are padded to a multiple of four bytes. 33 one-bit pixels need 5 bytes, padded to 8. 9
  // four-bit pixels need 36 bits, which is 5 bytes, padded to 8. 31 pixels at pf15bit take two
  // bytes each, 62, padded to 64. A zero width, and formats without a depth, give 0.
  const Case cases[] = {{1, pf1bit, 4},  {32, pf1bit, 4},  {33, pf1bit, 8},   {9, pf4bit, 8},
                        {5, pf8bit, 8},  {31, pf15bit, 64}, {3, pf16bit, 8},   {3, pf24bit, 12},
                        {0, pf24bit, 0}, {7, pf32bit, 28}, {10, pfDevice, 0}, {10, pfCustom, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(_PixelFormat2RowLen(c.width, c.format), c.rowLen)
        << c.width << " x " << _Pixelformat2BitCount(c.format);
}

// The row length is the distance between a framework bitmap's scan lines.
TEST(IEFormatHelpers, RowLengthIsTheFrameworkScanlineStride) {
  for (const auto& entry : kFormatBits) {
    // Widths 1, 7, 8, 31 and 33 fall on either side of byte and four-byte boundaries at each
    // depth.
    for (Integer width : {1, 3, 7, 8, 31, 33}) {
      auto bitmap = MakeBitmap(entry.format, width, 2);
      const ptrdiff_t stride = Row(*bitmap, 0) - Row(*bitmap, 1);  // bottom-up
      EXPECT_EQ(_PixelFormat2RowLen(width, entry.format), stride) << width << " x " << entry.bits;
    }
  }
}

TEST(IEFormatHelpers, RowLengthBeyondAnIntegerIsRefused) {
  // INT32_MAX pixels at 32 bits overflow an Integer row length. A negative width is refused the
  // same way; both throw EOutOfMemory.
  EXPECT_THROW(_PixelFormat2RowLen(INT32_MAX, pf32bit), EOutOfMemory);
  EXPECT_THROW(_PixelFormat2RowLen(-1, pf8bit), EOutOfMemory);
}

// ---------------------------------------------------------------------------
// Rectangle copies with framework bitmaps

constexpr TRGB kA{1, 2, 3}, kB{4, 5, 6}, kC{7, 8, 9}, kD{10, 11, 12}, kE{13, 14, 15},
    kF{16, 17, 18};
// What a buffer pixel looks like when no copy wrote it.
constexpr TRGB kNone{kUntouched, kUntouched, kUntouched};

// Reads the 24-bit pixel at column x of memory row row, counting rows in memory order, not picture
// order.
TRGB PixelAt(const std::vector<Byte>& buffer, Integer rowLen, Integer x, Integer row) {
  TRGB p;
  std::memcpy(&p, buffer.data() + row * rowLen + 3 * x, 3);
  return p;
}

// A bottom-up buffer's memory row 0 is the bottom of the picture, so the bitmap's
// top row of the rectangle lands in the highest memory row of it.
TEST(IEMapXCopy, TrueColourRowsLandBottomUpAndComeBack) {
  auto bitmap = MakeBitmap(pf24bit, 3, 2);
  const TRGB picture[2][3] = {{kA, kB, kC}, {kD, kE, kF}};
  for (Integer y = 0; y < 2; ++y) std::memcpy(Row(*bitmap, y), picture[y], sizeof picture[y]);

  // 12 bytes is a four-pixel 24-bit row that needs no padding.
  const Integer rowLen = 12;  // four pixels
  std::vector<Byte> buffer(rowLen * 3, kUntouched);
  // After the bitmap come buffer x and y, bitmap x and y, width, height and direction; direction 1
  // copies from the bitmap to the buffer. Rectangle row k, counted from its bottom, goes to memory
  // row buffer y + k. So bitmap row 1 (k = 0) goes to memory row 1, and bitmap row 0 goes to
  // memory row 2.
  IEBitmapMapXCopy(buffer.data(), rowLen, 24, bitmap.get(), 1, 1, 1, 0, 2, 2, 1);
  const TRGB expected[3][4] = {{kNone, kNone, kNone, kNone},
                               {kNone, kE, kF, kNone},
                               {kNone, kB, kC, kNone}};
  for (Integer row = 0; row < 3; ++row)
    for (Integer x = 0; x < 4; ++x)
      EXPECT_EQ(PixelAt(buffer, rowLen, x, row), expected[row][x]) << x << "," << row;

  auto back = MakeBitmap(pf24bit, 3, 2);
  // Direction 0 copies the same rectangle back, from the buffer into a fresh bitmap.
  IEBitmapMapXCopy(buffer.data(), rowLen, 24, back.get(), 1, 1, 1, 0, 2, 2, 0);
  // Column 0 lies outside the rectangle and keeps the fresh bitmap's black.
  const TRGB restored[2][3] = {{kBlack, kB, kC}, {kBlack, kE, kF}};
  for (Integer y = 0; y < 2; ++y)
    for (Integer x = 0; x < 3; ++x)
      EXPECT_EQ(static_cast<TRGB*>(back->ScanLine(y))[x], restored[y][x]) << x << "," << y;
}

TEST(IEMapXCopy, EightBitBytesBothWays) {
  auto bitmap = MakeBitmap(pf8bit, 4, 3);
  // Each byte encodes its place as 0x10 * row + column.
  for (Integer y = 0; y < 3; ++y)
    for (Integer x = 0; x < 4; ++x) Row(*bitmap, y)[x] = static_cast<Byte>(0x10 * y + x);

  std::vector<Byte> buffer(4 * 2, kUntouched);
  // Bitmap rows 1 and 2, columns 1 to 3, go into buffer columns 0 to 2. Bitmap row 2 is the
  // rectangle's bottom and lands in memory row 0, and row 1 lands in memory row 1. Buffer column 3
  // stays untouched.
  IEBitmapMapXCopy(buffer.data(), 4, 8, bitmap.get(), 0, 0, 1, 1, 3, 2, 1);
  EXPECT_EQ(buffer, (std::vector<Byte>{0x21, 0x22, 0x23, kUntouched, 0x11, 0x12, 0x13, kUntouched}));

  // Memory row 0 holds 0xA0 to 0xA3 and memory row 1 holds 0xB0 to 0xB3.
  buffer = {0xA0, 0xA1, 0xA2, 0xA3, 0xB0, 0xB1, 0xB2, 0xB3};
  // Buffer columns 1 and 2 go to bitmap columns 0 and 1. Memory row 1 (0xB1, 0xB2) becomes the
  // rectangle's top, bitmap row 0, and memory row 0 becomes bitmap row 1. Bitmap row 2 and columns
  // 2 and 3 keep their values.
  IEBitmapMapXCopy(buffer.data(), 4, 8, bitmap.get(), 1, 0, 0, 0, 2, 2, 0);
  const Byte expected[3][4] = {{0xB1, 0xB2, 0x02, 0x03}, {0xA1, 0xA2, 0x12, 0x13}, {0x20, 0x21, 0x22, 0x23}};
  for (Integer y = 0; y < 3; ++y)
    for (Integer x = 0; x < 4; ++x) EXPECT_EQ(Row(*bitmap, y)[x], expected[y][x]) << x << "," << y;
}

// Bit runs at every phase: only the run's bits change, on either side.
TEST(IEMapXCopy, OneBitRunsLeaveTheirNeighbours) {
  const std::string picture = "01101001110010111010";  // 20 pixels, one row
  struct Case {
    Integer srcX, dstX, width;
  };
  // The cases place source and destination starts at different bit positions within a byte.
  // Lengths run from one bit to the whole row, and one run ends exactly at bit 32 of the buffer.
  const Case cases[] = {{3, 6, 11}, {3, 11, 17}, {0, 0, 20}, {5, 13, 1}, {7, 0, 13}, {1, 17, 15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.srcX << " -> " << c.dstX << " x " << c.width);
    auto bitmap = MakeBitmap(pf1bit, 20, 1);
    SetBits(Row(*bitmap, 0), picture);
    const std::string filler(32, '1');
    // A 32-bit buffer row of set bits shows both the cleared and the set bits copied from the
    // picture, and any stray change outside the run.
    std::vector<Byte> buffer(4, 0xFF);
    IEBitmapMapXCopy(buffer.data(), 4, 1, bitmap.get(), c.dstX, 0, c.srcX, 0, c.width, 1, 1);
    std::string expected = filler;
    // Expected: the filler, with the picture's bits from srcX placed at dstX.
    expected.replace(c.dstX, c.width, picture.substr(c.srcX, c.width));
    EXPECT_EQ(BitsOf(buffer.data(), 32), expected);

    // And back into a bitmap of clear bits.
    auto back = MakeBitmap(pf1bit, 20, 1);
    SetBits(Row(*back, 0), std::string(20, '0'));
    // The run is read back from buffer position dstX into bitmap position srcX, the same rectangle
    // in the other direction.
    IEBitmapMapXCopy(buffer.data(), 4, 1, back.get(), c.dstX, 0, c.srcX, 0, c.width, 1, 0);
    std::string restored(20, '0');
    restored.replace(c.srcX, c.width, picture.substr(c.srcX, c.width));
    EXPECT_EQ(BitsOf(Row(*back, 0), 20), restored);
  }
}

TEST(IEMapXCopy, OneBitIntoTrueColourIsWhiteAndBlack) {
  auto bitmap = MakeBitmap(pf1bit, 5, 1);
  SetBits(Row(*bitmap, 0), "10110");
  std::vector<Byte> buffer(12, kUntouched);
  // Pixels 1 to 4 of the 1-bit row become 24-bit pixels. A set bit gives white and a clear bit
  // black, so "0110" gives black, white, white, black.
  IEBitmapMapXCopy(buffer.data(), 12, 24, bitmap.get(), 0, 0, 1, 0, 4, 1, 1);
  const TRGB expected[4] = {kBlack, kWhite, kWhite, kBlack};
  for (Integer x = 0; x < 4; ++x) EXPECT_EQ(PixelAt(buffer, 12, x, 0), expected[x]) << x;
}

TEST(IEMapXCopy, OtherPairingsCopyNothing) {
  struct Case {
    TPixelFormat format;
    Integer bufferBits;
    Integer direction;
  };
  // The pairings shown working elsewhere are 1, 8 and 24 bits at equal depth in both directions,
  // and a 1-bit bitmap into a 24-bit buffer. Each case here falls outside them or uses a direction
  // other than 0 or 1.
  const Case cases[] = {{pf8bit, 24, 1},  {pf24bit, 8, 1},   {pf24bit, 1, 0},  {pf8bit, 1, 0},
                        {pf1bit, 24, 0},  {pf1bit, 8, 1},    {pf4bit, 4, 1},   {pf15bit, 16, 1},
                        {pf16bit, 16, 0}, {pf32bit, 32, 1},  {pf24bit, 24, 2}, {pf8bit, 8, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << _Pixelformat2BitCount(c.format) << " bits, buffer "
                                    << c.bufferBits << ", direction " << c.direction);
    auto bitmap = MakeBitmap(c.format, 4, 4);
    const Integer rowLen = _PixelFormat2RowLen(4, c.format);
    // Bitmap bytes are set to 0x5A, so a write in the buffer-to-bitmap direction would show too.
    for (Integer y = 0; y < 4; ++y) std::memset(Row(*bitmap, y), 0x5A, rowLen);
    std::vector<Byte> buffer(16 * 4, kUntouched);
    IEBitmapMapXCopy(buffer.data(), 16, c.bufferBits, bitmap.get(), 0, 0, 0, 0, 4, 4, c.direction);
    // Neither side may change: the buffer is compared here and every bitmap row just below.
    EXPECT_EQ(buffer, std::vector<Byte>(16 * 4, kUntouched));
    for (Integer y = 0; y < 4; ++y)
      EXPECT_EQ(std::vector<Byte>(Row(*bitmap, y), Row(*bitmap, y) + rowLen),
                std::vector<Byte>(rowLen, 0x5A));
  }

  // A device-dependent bitmap reports no format of its own.
  TBitmap device;
  device.SetSize(4, 4);
  // A bitmap sized without a format reports pfDevice.
  ASSERT_EQ(device.GetPixelFormat(), pfDevice);
  std::vector<Byte> buffer(16 * 4, kUntouched);
  for (Integer bits : {8, 24, 32}) {
    IEBitmapMapXCopy(buffer.data(), 16, bits, &device, 0, 0, 0, 0, 4, 4, 1);
    EXPECT_EQ(buffer, std::vector<Byte>(16 * 4, kUntouched));
  }
  // A null bitmap and a null buffer are only expected to return; nothing is checked after them.
  IEBitmapMapXCopy(buffer.data(), 16, 8, static_cast<TBitmap*>(nullptr), 0, 0, 0, 0, 4, 4, 1);
  IEBitmapMapXCopy(nullptr, 16, 8, MakeBitmap(pf8bit, 4, 4).get(), 0, 0, 0, 0, 4, 4, 1);
}

// A rectangle that reaches past the bitmap copies only the part inside it, each
// buffer row still paired with its own bitmap row.
TEST(IEMapXCopy, RectangleIsClippedToTheBitmap) {
  auto bitmap = MakeBitmap(pf8bit, 3, 3);
  for (Integer y = 0; y < 3; ++y)
    for (Integer x = 0; x < 3; ++x) Row(*bitmap, y)[x] = static_cast<Byte>(0x10 * (y + 1) + x + 1);

  const Byte U = kUntouched;
  // Width 8 and 5 rows match the rectangle's reach: columns 0 to 4 and memory rows 0 to 4.
  std::vector<Byte> buffer(8 * 5, U);  // exactly the rows and columns the call may use
  // Bitmap x and y of -1 put the 3 x 3 bitmap at rectangle columns and rows 1 to 3. Rectangle row
  // k from the bottom lands at memory row k, so bitmap row 2 (0x31 onwards) is memory row 1. The
  // clipped memory rows 0 and 4 stay untouched.
  IEBitmapMapXCopy(buffer.data(), 8, 8, bitmap.get(), 0, 0, -1, -1, 5, 5, 1);
  const std::vector<Byte> expected = {U, U,    U,    U,    U, U, U, U,   //
                                      U, 0x31, 0x32, 0x33, U, U, U, U,   //
                                      U, 0x21, 0x22, 0x23, U, U, U, U,   //
                                      U, 0x11, 0x12, 0x13, U, U, U, U,   //
                                      U, U,    U,    U,    U, U, U, U};
  EXPECT_EQ(buffer, expected);

  // Into the bitmap: only its pixel (2, 2) lies inside the rectangle.
  for (Integer i = 0; i < 40; ++i) buffer[i] = static_cast<Byte>(0x80 + i);
  // The rectangle covers bitmap columns and rows 2 to 4, so only pixel (2, 2), its top-left, is
  // inside. It takes buffer column 1 and memory row 1 + 2 = 3, the top of a three-row rectangle.
  IEBitmapMapXCopy(buffer.data(), 8, 8, bitmap.get(), 1, 1, 2, 2, 3, 3, 0);
  for (Integer y = 0; y < 3; ++y)
    for (Integer x = 0; x < 3; ++x) {
      const Byte want = (x == 2 && y == 2) ? buffer[3 * 8 + 1] : static_cast<Byte>(0x10 * (y + 1) + x + 1);
      EXPECT_EQ(Row(*bitmap, y)[x], want) << x << "," << y;
    }
}

// Columns past the buffer's row length would run into the next row; columns and rows
// before the buffer's start would run before it.
TEST(IEMapXCopy, RectangleIsClippedToTheBufferRows) {
  auto bitmap = MakeBitmap(pf24bit, 4, 2);
  const TRGB picture[2][4] = {{kA, kB, kC, kD}, {kE, kF, kA, kB}};
  for (Integer y = 0; y < 2; ++y) std::memcpy(Row(*bitmap, y), picture[y], sizeof picture[y]);

  // Six bytes hold two 24-bit pixels with no padding.
  const Integer rowLen = 6;  // two pixels
  std::vector<Byte> buffer(rowLen * 2, kUntouched);
  // From buffer column 1, only one rectangle column fits in the row; the other two would run into
  // the next row and are dropped. Memory row 0 takes the bitmap's bottom row (kE) and memory row 1
  // its top row (kA).
  IEBitmapMapXCopy(buffer.data(), rowLen, 24, bitmap.get(), 1, 0, 0, 0, 3, 2, 1);
  EXPECT_EQ(PixelAt(buffer, rowLen, 0, 0), kNone);
  EXPECT_EQ(PixelAt(buffer, rowLen, 1, 0), kE);
  EXPECT_EQ(PixelAt(buffer, rowLen, 0, 1), kNone);
  EXPECT_EQ(PixelAt(buffer, rowLen, 1, 1), kA);

  std::fill(buffer.begin(), buffer.end(), kUntouched);
  // Buffer x and y of -2 and -1 put the rectangle partly before the buffer. Its first two columns
  // and its bottom row fall before it and are dropped.
  IEBitmapMapXCopy(buffer.data(), rowLen, 24, bitmap.get(), -2, -1, 0, 0, 4, 2, 1);
  // Column j = 2 and 3 of the rectangle are buffer columns 0 and 1; its row k = 1 (the
  // bitmap's top row) is memory row 0.
  EXPECT_EQ(PixelAt(buffer, rowLen, 0, 0), kC);
  EXPECT_EQ(PixelAt(buffer, rowLen, 1, 0), kD);
  EXPECT_EQ(PixelAt(buffer, rowLen, 0, 1), kNone);
  EXPECT_EQ(PixelAt(buffer, rowLen, 1, 1), kNone);
}

// ---------------------------------------------------------------------------
// Rectangle copies with pixel stores

struct StoreCase {
  TIEPixelFormat storeFormat;
  TPixelFormat bitmapFormat;
  Integer bufferBits;
  // Where the store keeps its pixels; each location is reached differently in the loop below.
  TIELocation location;
};

// The store and the framework bitmap hold the same picture; the copies must agree.
TEST(IEMapXCopy, PixelStoresCopyLikeFrameworkBitmaps) {
  // The cases cover each store location with 1, 8 and 24-bit data, plus a 1-bit store copied into
  // a 24-bit buffer.
  const StoreCase cases[] = {
      {ie1g, pf1bit, 1, ieMemory},     {ie1g, pf1bit, 24, ieMemory}, {ie8g, pf8bit, 8, ieMemory},
      {ie8p, pf8bit, 8, ieMemory},     {ie24RGB, pf24bit, 24, ieMemory},
      {ie1g, pf1bit, 1, ieFile},       {ie8g, pf8bit, 8, ieFile},    {ie24RGB, pf24bit, 24, ieFile},
      {ie24RGB, pf24bit, 24, ieTBitmap}};
  const Integer width = 13, height = 5;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "store format " << static_cast<int>(c.storeFormat)
                                    << ", location " << static_cast<int>(c.location)
                                    << ", buffer " << c.bufferBits);
    TIEBitmap store;
    // A one-byte memory limit set before Allocate makes the store land in ieFile, which the
    // assertion below confirms.
    if (c.location == ieFile) store.SetMemoryLimit(1);
    store.Allocate(width, height, c.storeFormat);
    // Other locations are chosen after allocation.
    if (c.location != ieFile) store.SetLocation(c.location);
    ASSERT_EQ(store.GetLocation(), c.location);
    auto bitmap = MakeBitmap(c.bitmapFormat, width, height);
    const Integer rowLen = store.GetRowLen();
    // The store's row length must equal the framework bitmap's, so the same bytes can be copied
    // into both.
    ASSERT_EQ(rowLen, _PixelFormat2RowLen(width, c.bitmapFormat));
    for (Integer y = 0; y < height; ++y) {
      Byte* s = static_cast<Byte*>(store.GetScanLine(y));
      // The pattern differs across rows and columns. For row 1, byte 2 it is 37 + 22 + 5 = 64,
      // wrapping within a byte.
      for (Integer i = 0; i < rowLen; ++i) s[i] = static_cast<Byte>(37 * y + 11 * i + 5);
      std::memcpy(Row(*bitmap, y), s, rowLen);
    }

    // A 16-pixel row at the buffer's depth, padded as DIB rows are.
    const Integer bufRowLen = _BitmapRowLen(16, c.bufferBits);
    std::vector<Byte> fromStore(bufRowLen * 6, kUntouched), fromBitmap(bufRowLen * 6, kUntouched);
    // A 12 x 5 rectangle from bitmap (3, -1) into buffer (2, 1). The row above the picture and the
    // columns past 12 are clipped, so the store and the bitmap must clip alike.
    IEBitmapMapXCopy(fromStore.data(), bufRowLen, c.bufferBits, &store, 2, 1, 3, -1, 12, 5, 1);
    IEBitmapMapXCopy(fromBitmap.data(), bufRowLen, c.bufferBits, bitmap.get(), 2, 1, 3, -1, 12, 5, 1);
    EXPECT_EQ(fromStore, fromBitmap);
    // Guards against the two copies agreeing only because neither wrote anything.
    EXPECT_NE(fromStore, std::vector<Byte>(bufRowLen * 6, kUntouched));

    // The 1-bit store into a 24-bit buffer has no reverse copy, so that case stops here.
    if (c.bufferBits != IEPixelFormatBits(c.storeFormat)) continue;
    // Back again, into both, from a changed buffer.
    for (size_t i = 0; i < fromStore.size(); ++i) fromStore[i] = static_cast<Byte>(fromStore[i] ^ 0x3C);
    IEBitmapMapXCopy(fromStore.data(), bufRowLen, c.bufferBits, &store, 2, 1, 3, -1, 12, 5, 0);
    IEBitmapMapXCopy(fromStore.data(), bufRowLen, c.bufferBits, bitmap.get(), 2, 1, 3, -1, 12, 5, 0);
    // After the reverse copies the store and the bitmap must hold identical rows, including the
    // parts the rectangle did not reach.
    for (Integer y = 0; y < height; ++y) {
      const Byte* s = static_cast<const Byte*>(store.GetScanLine(y));
      EXPECT_EQ(std::vector<Byte>(s, s + rowLen), std::vector<Byte>(Row(*bitmap, y), Row(*bitmap, y) + rowLen))
          << "row " << y;
    }
  }
}

TEST(IEMapXCopy, CopyIntoAPixelStoreClearsFull) {
  TIEBitmap store;
  store.Allocate(4, 2, ie8g);
  // Filling every pixel with 255 leaves the store marked full.
  store.Fill(255);
  ASSERT_TRUE(store.GetFull());
  std::vector<Byte> buffer = {1, 2, 3, 4};
  // Direction 0 writes the single buffer row into bitmap row 1, columns 0 to 3, and leaves row 0
  // at 255.
  IEBitmapMapXCopy(buffer.data(), 4, 8, &store, 0, 0, 0, 1, 4, 1, 0);
  // A copy into the store clears the full flag.
  EXPECT_FALSE(store.GetFull());
  for (Integer x = 0; x < 4; ++x) {
    EXPECT_EQ(store.GetPixels_ie8(x, 0), 255);
    EXPECT_EQ(store.GetPixels_ie8(x, 1), x + 1);
  }
}

TEST(IEMapXCopy, SixteenBitAndEmptyStoresCopyNothing) {
  std::vector<Byte> buffer(32 * 2, kUntouched);
  TIEBitmap grey16;
  // A 16-bit grey store has no copy path for any of these buffer depths, so the buffer stays
  // untouched.
  grey16.Allocate(4, 2, ie16g);
  grey16.Fill(0x1234);
  for (Integer bits : {8, 16, 24}) {
    IEBitmapMapXCopy(buffer.data(), 32, bits, &grey16, 0, 0, 0, 0, 4, 2, 1);
    EXPECT_EQ(buffer, std::vector<Byte>(32 * 2, kUntouched)) << bits;
  }
  TIEBitmap empty;
  // An empty store and a null store leave the buffer untouched as well.
  IEBitmapMapXCopy(buffer.data(), 32, 24, &empty, 0, 0, 0, 0, 4, 2, 1);
  IEBitmapMapXCopy(buffer.data(), 32, 24, static_cast<TIEBitmap*>(nullptr), 0, 0, 0, 0, 4, 2, 1);
  EXPECT_EQ(buffer, std::vector<Byte>(32 * 2, kUntouched));
}

// ---------------------------------------------------------------------------
// DrawDib fallbacks

// A packed DIB of width x 3 pixels whose rows, from the top, are red, green and blue
// (8 bits through a colour table, or 24 bits).
struct StripeDib {
  StripeDib(Integer bitCount, bool topDown, Integer width = 2) {
    // The info block is a BITMAPINFOHEADER followed by three RGBQUAD colours, the 8-bit colour
    // table. The 24-bit DIB carries them too but declares no used colours.
    info.resize(sizeof(BITMAPINFOHEADER) + 3 * sizeof(RGBQUAD));
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = width;
    // A negative height marks a top-down DIB in the Windows DIB format.
    header->biHeight = topDown ? -3 : 3;
    header->biPlanes = 1;
    header->biBitCount = static_cast<WORD>(bitCount);
    header->biClrUsed = bitCount == 8 ? 3 : 0;
    // RGBQUAD lists blue, green, red and a reserved byte, so these entries are red, green and blue
    // in that order.
    const RGBQUAD colours[3] = {{0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}};
    std::memcpy(info.data() + sizeof(BITMAPINFOHEADER), colours, sizeof colours);
    const Integer rowLen = _BitmapRowLen(width, bitCount);
    bits.assign(rowLen * 3, 0);
    for (Integer top = 0; top < 3; ++top) {
      // A top-down DIB stores the top row first and a bottom-up one stores it last, so picture row
      // top goes to memory row 2 - top.
      Byte* row = bits.data() + (topDown ? top : 2 - top) * rowLen;
      for (Integer x = 0; x < width; ++x) {
        if (bitCount == 8) {
          // The 8-bit index is the row number, which points at the table entry holding that row's
          // colour.
          row[x] = static_cast<Byte>(top);
        } else {
          // 24-bit pixels are stored blue, green, red.
          row[3 * x] = colours[top].rgbBlue;
          row[3 * x + 1] = colours[top].rgbGreen;
          row[3 * x + 2] = colours[top].rgbRed;
        }
      }
    }
  }
  const BITMAPINFOHEADER* Header() const { return reinterpret_cast<const BITMAPINFOHEADER*>(info.data()); }

  std::vector<Byte> info;
  std::vector<Byte> bits;
};

// The colour every target pixel starts with, so any drawn pixel stands out.
constexpr TRGB kGrey{0x77, 0x77, 0x77};

struct Target {
  Target() : bitmap(MakeBitmap(pf24bit, 4, 4)) {
    // 12 bytes is the whole 4-pixel 24-bit row.
    for (Integer y = 0; y < 4; ++y) std::memset(bitmap->ScanLine(y), 0x77, 12);
  }
  // The canvas's device context, through which the draw functions paint into the bitmap.
  HDC Dc() { return bitmap->GetCanvas()->GetHandle(); }
  TRGB At(Integer x, Integer y) { return static_cast<TRGB*>(bitmap->ScanLine(y))[x]; }
  // True while all 16 pixels are still grey.
  bool Untouched() {
    for (Integer y = 0; y < 4; ++y)
      for (Integer x = 0; x < 4; ++x)
        if (!(At(x, y) == kGrey)) return false;
    return true;
  }
  std::unique_ptr<TBitmap> bitmap;
};

using DrawFn = BOOL (*)(HDRAWDIB, HDC, Integer, Integer, Integer, Integer, const BITMAPINFOHEADER*,
                        const void*, Integer, Integer, Integer, Integer, UINT);

// DDF_DONTDRAW tells the paths apart: DrawDib honours it, StretchDIBits ignores flags.
TEST(DrawDibDrawEmu, PathChosenByHandleAndDepth) {
  struct Case {
    const char* name;
    DrawFn draw;
    bool withHandle;
    Integer bitCount;
    bool drawn;
  };
  // With a handle, DrawDibDrawEmu uses DrawDib. Without one, it opens its own handle for 24 bits
  // and falls back to StretchDIBits for 8 bits. DrawDibDraw2 draws through StretchDIBits whatever
  // the handle. Only StretchDIBits paints despite DDF_DONTDRAW, so drawn marks that path.
  const Case cases[] = {{"emu, handle, 8 bits", DrawDibDrawEmu, true, 8, false},
                        {"emu, handle, 24 bits", DrawDibDrawEmu, true, 24, false},
                        {"emu, own handle for 24 bits", DrawDibDrawEmu, false, 24, false},
                        {"emu, StretchDIBits for 8 bits", DrawDibDrawEmu, false, 8, true},
                        {"draw2, handle ignored", DrawDibDraw2, true, 24, true},
                        {"draw2, 8 bits", DrawDibDraw2, false, 8, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Target target;
    StripeDib dib(c.bitCount, false);
    // 0 stands for no handle.
    const HDRAWDIB hdd = c.withHandle ? DrawDibOpen() : 0;
    // Source and destination are both the whole 2 x 3 picture at (0, 0), one to one.
    EXPECT_TRUE(c.draw(hdd, target.Dc(), 0, 0, 2, 3, dib.Header(), dib.bits.data(), 0, 0, 2, 3,
                       DDF_DONTDRAW));
    EXPECT_EQ(!target.Untouched(), c.drawn);
    if (c.drawn) {
      // Drawn pixels: the top row is red and the bottom row blue, and column 2, past the 2-pixel
      // width, stays grey.
      EXPECT_EQ(target.At(1, 0), kRed);
      EXPECT_EQ(target.At(1, 2), kBlue);
      EXPECT_EQ(target.At(2, 0), kGrey);
    }
    if (hdd != 0) DrawDibClose(hdd);
  }
}

// Every path takes the source rectangle from the top of the picture, bottom-up DIB or
// not; passing y on to StretchDIBits as it is would draw the bottom row for the top.
TEST(DrawDibDrawEmu, SourceRectangleCountsFromTheTopOnEveryPath) {
  struct Path {
    const char* name;
    DrawFn draw;
    bool withHandle;
  };
  // DrawDibDraw itself is the reference that the other paths must match.
  const Path paths[] = {{"DrawDibDraw", DrawDibDraw, true},
                        {"emu with handle", DrawDibDrawEmu, true},
                        {"emu without handle", DrawDibDrawEmu, false},
                        {"draw2", DrawDibDraw2, false}};
  for (const auto& path : paths)
    for (Integer bitCount : {8, 24})
      for (bool topDown : {false, true}) {
        SCOPED_TRACE(testing::Message() << path.name << ", " << bitCount << " bits"
                                        << (topDown ? ", top-down" : ", bottom-up"));
        Target target;
        StripeDib dib(bitCount, topDown);
        const HDRAWDIB hdd = path.withHandle ? DrawDibOpen() : 0;
        // The top row stretched over two rows, then the two rows below it one to one.
        EXPECT_TRUE(path.draw(hdd, target.Dc(), 0, 0, 2, 2, dib.Header(), dib.bits.data(), 0, 0, 2,
                              1, 0));
        // Source rows 1 and 2 (green and blue) are drawn one to one at destination (2, 1), so
        // green lands on row 1 and blue on row 2.
        EXPECT_TRUE(path.draw(hdd, target.Dc(), 2, 1, 2, 2, dib.Header(), dib.bits.data(), 0, 1, 2,
                              2, 0));
        // A path that counted source y from the bottom of a bottom-up DIB would put blue where red
        // is expected.
        const TRGB expected[4][4] = {{kRed, kRed, kGrey, kGrey},
                                     {kRed, kRed, kGreen, kGreen},
                                     {kGrey, kGrey, kBlue, kBlue},
                                     {kGrey, kGrey, kGrey, kGrey}};
        for (Integer y = 0; y < 4; ++y)
          for (Integer x = 0; x < 4; ++x) EXPECT_EQ(target.At(x, y), expected[y][x]) << x << "," << y;
        if (hdd != 0) DrawDibClose(hdd);
      }
}

// DrawDib's -1 sizes (the whole picture, one to one) and bits after the colour table.
TEST(DrawDibDrawEmu, WholePictureSizesAndPackedBitsAsDrawDib) {
  // A 1 x 3 palette DIB with red over green over blue.
  StripeDib dib(8, false, 1);
  std::vector<Byte> packed = dib.info;
  // Packed form: the bits follow the header and colour table in one block, and the bits argument
  // below is null.
  packed.insert(packed.end(), dib.bits.begin(), dib.bits.end());
  for (DrawFn draw : {DrawDibDrawEmu, DrawDibDraw2}) {
    Target target;
    // Sizes of -1 take the whole picture at its own size, so the 1 x 3 picture lands at (1, 1)
    // through (1, 3).
    EXPECT_TRUE(draw(0, target.Dc(), 1, 1, -1, -1, reinterpret_cast<const BITMAPINFOHEADER*>(packed.data()),
                     nullptr, 0, 0, -1, -1, 0));
    EXPECT_EQ(target.At(1, 1), kRed);
    EXPECT_EQ(target.At(1, 2), kGreen);
    EXPECT_EQ(target.At(1, 3), kBlue);
    // The neighbours on every side stay grey, so nothing was stretched.
    EXPECT_EQ(target.At(0, 1), kGrey);
    EXPECT_EQ(target.At(2, 1), kGrey);
    EXPECT_EQ(target.At(1, 0), kGrey);
  }
}

TEST(DrawDibDrawEmu, FailuresAnswerFalse) {
  Target target;
  StripeDib dib(24, false);
  // A null header gives false on both paths.
  EXPECT_FALSE(DrawDibDrawEmu(0, target.Dc(), 0, 0, 2, 3, nullptr, dib.bits.data(), 0, 0, 2, 3, 0));
  EXPECT_FALSE(DrawDibDraw2(0, target.Dc(), 0, 0, 2, 3, nullptr, dib.bits.data(), 0, 0, 2, 3, 0));
  // A handle that is already closed gives false.
  const HDRAWDIB closed = DrawDibOpen();
  DrawDibClose(closed);
  EXPECT_FALSE(DrawDibDrawEmu(closed, target.Dc(), 0, 0, 2, 3, dib.Header(), dib.bits.data(), 0, 0,
                              2, 3, 0));
  const HDC noDc = 0;
  // A null device context gives false, here and on DrawDibDraw2's StretchDIBits path just below.
  EXPECT_FALSE(DrawDibDrawEmu(0, noDc, 0, 0, 2, 3, dib.Header(), dib.bits.data(), 0, 0, 2, 3, 0));
  StripeDib eight(8, false);
  EXPECT_FALSE(DrawDibDraw2(0, noDc, 0, 0, 2, 3, eight.Header(), eight.bits.data(), 0, 0, 2, 3, 0));
  BITMAPINFOHEADER bad = *eight.Header();
  // Seven bits per pixel is no valid DIB depth, and DrawDibDraw2 gives false for it.
  bad.biBitCount = 7;
  EXPECT_FALSE(DrawDibDraw2(0, target.Dc(), 0, 0, 2, 3, &bad, eight.bits.data(), 0, 0, 2, 3, 0));
  // None of the failing calls painted anything into the target.
  EXPECT_TRUE(target.Untouched());
}

}  // namespace
