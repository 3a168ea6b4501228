// TIEDibbitmap (a DIB section in its own DC) and TIEWorkBitmap (the filters' buffer).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "image/model/iebitmap.h"
#include "image/model/ieutils.h"

// ---------------------------------------------------------------------------
// TIEDibbitmap

TEST(IEDibbitmap, OnlyOneAndTwentyFourBitsAreAllocated) {
  // A new DIB has no format. Asking for 8 bits, for an ie8g format or for a zero width each leaves
  // it with no bits, no width and no DC. Only 1- and 24-bit sections of positive size get made.
  TIEDibbitmap dib;
  EXPECT_EQ(dib.GetPixelFormat(), ienull);
  dib.AllocateBits(10, 10, 8);
  EXPECT_EQ(dib.GetBits(), nullptr);
  EXPECT_EQ(dib.GetWidth(), 0);
  dib.Allocate(10, 10, ie8g);
  EXPECT_EQ(dib.GetBits(), nullptr);
  dib.AllocateBits(0, 10, 24);
  EXPECT_EQ(dib.GetBits(), nullptr);
  EXPECT_EQ(dib.GetDC(), 0u);

  // 33 one-bit pixels need 33 bits, which is 5 bytes. Rounded up to the 4-byte row boundary, that
  // gives a row length of 8.
  dib.AllocateBits(33, 2, 1);
  EXPECT_EQ(dib.GetRowLen(), 8);
  EXPECT_EQ(dib.GetPixelFormat(), ie1g);
  EXPECT_NE(dib.GetDC(), 0u);
  // 5 pixels of ie24RGB take 15 bytes, padded to 16. Three rows then give the 48-byte biSizeImage,
  // and the positive biHeight marks a bottom-up section.
  dib.Allocate(5, 3, ie24RGB);
  EXPECT_EQ(dib.GetPixelFormat(), ie24RGB);
  EXPECT_EQ(dib.GetRowLen(), 16);
  EXPECT_EQ(dib.GetBitmapInfo()->bmiHeader.biSizeImage, 48u);
  EXPECT_EQ(dib.GetBitmapInfo()->bmiHeader.biHeight, 3);
}

// Sizes whose rows or whole picture no section can hold leave the store empty, as
// when the platform refuses a section, and a store that held a picture lets it go.
TEST(IEDibbitmap, SizesNoSectionHoldsLeaveItEmpty) {
  struct Case {
    Integer width, height, bits;
  };
  // Each case overflows. 0x7FFFFFFF pixels of 24 bits cannot fit one row in an Integer. 1 x
  // 0x7FFFFFFF multiplies 4-byte rows by 2^31 - 1. 65536 x 65536 x 24 has rows of 196608 bytes and
  // about 12.9 GB in all, past 32 bits.
  const Case cases[] = {
      {0x7FFFFFFF, 1, 24},           // a row longer than an Integer counts
      {0x7FFFFFFF, 0x7FFFFFFF, 24},
      {0x7FFFFFFF, 0x7FFFFFFF, 1},
      {1, 0x7FFFFFFF, 24},
      {65536, 65536, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " x " +
                 std::to_string(c.bits));
    TIEDibbitmap dib;
    // A 4 x 4 picture is made first, so each case also checks that a refused size frees what the
    // store held.
    dib.AllocateBits(4, 4, 24);
    ASSERT_NE(dib.GetBits(), nullptr);
    // The refused size must not throw, and it must leave no old field behind: bits, width, height,
    // bit count and DC all return to zero.
    EXPECT_NO_THROW(dib.AllocateBits(c.width, c.height, c.bits));
    EXPECT_EQ(dib.GetBits(), nullptr);
    EXPECT_EQ(dib.GetWidth(), 0);
    EXPECT_EQ(dib.GetHeight(), 0);
    EXPECT_EQ(dib.GetBitCount(), 0);
    EXPECT_EQ(dib.GetDC(), 0u);
    // Allocate with the matching format is refused the same way.
    EXPECT_NO_THROW(dib.Allocate(c.width, c.height, c.bits == 1 ? ie1g : ie24RGB));
    EXPECT_EQ(dib.GetBits(), nullptr);
    // The refusal leaves nothing that blocks a later valid allocation.
    dib.AllocateBits(3, 2, 24);
    EXPECT_NE(dib.GetBits(), nullptr) << "it still allocates";
  }
}

TEST(IEDibbitmap, RowZeroIsTheLastRowInMemory) {
  TIEDibbitmap dib;
  // Rows are bottom-up. With 3 rows, row 2 starts at the bits and row 0 lies two row lengths
  // further on.
  dib.AllocateBits(4, 3, 24);
  EXPECT_EQ(dib.GetScanLine(2), dib.GetBits());
  EXPECT_EQ(static_cast<Byte*>(dib.GetScanLine(0)) - static_cast<Byte*>(dib.GetBits()),
            2 * dib.GetRowLen());
  // Both spellings of the accessor reach the same row.
  EXPECT_EQ(dib.GetScanline(1), dib.GetScanLine(1));
}

TEST(IEDibbitmap, DrawingOnItsDCReachesTheRows) {
  TIEDibbitmap dib;
  dib.AllocateBits(8, 8, 24);
  // GDI leaves out the right and bottom edges, so this paints columns 2..3 of rows 1..2 and row 3
  // stays zero. Red reads as TRGB{0, 0, 255} because TRGB runs blue, green, red.
  RECT r{2, 1, 4, 3};
  HBRUSH brush = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dib.GetDC(), &r, brush);
  DeleteObject(brush);
  EXPECT_EQ(static_cast<TRGB*>(dib.GetScanLine(1))[2], (TRGB{0, 0, 255}));
  EXPECT_EQ(static_cast<TRGB*>(dib.GetScanLine(3))[2], TRGB{});

  // The 1-bit palette is black, white.
  TIEDibbitmap mono;
  mono.AllocateBits(8, 2, 1);
  RECT all{0, 0, 8, 2};
  // White is palette entry 1, so all eight pixels of the row set their bits, giving the byte 0xFF.
  FillRect(mono.GetDC(), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(static_cast<Byte*>(mono.GetScanLine(1))[0], 0xFF);
}

TEST(IEDibbitmap, AssignCopiesAnotherDibOnly) {
  TIEDibbitmap source;
  source.AllocateBits(5, 2, 24);
  static_cast<TRGB*>(source.GetScanLine(1))[4] = TRGB{1, 2, 3};
  TIEDibbitmap dib;
  // Assign builds its own section holding a copy of the rows, so the two buffers differ while the
  // pixel matches.
  dib.Assign(&source);
  EXPECT_EQ(dib.GetWidth(), 5);
  EXPECT_EQ(static_cast<TRGB*>(dib.GetScanLine(1))[4], (TRGB{1, 2, 3}));
  EXPECT_NE(dib.GetBits(), source.GetBits());
  // Assigning itself, and assigning a TIEBitmap that is not a DIB, both leave the copied pixel
  // where it was.
  dib.Assign(&dib);
  TIEBitmap store;
  dib.Assign(&store);
  EXPECT_EQ(static_cast<TRGB*>(dib.GetScanLine(1))[4], (TRGB{1, 2, 3}));
}

TEST(IEDibbitmap, FreeBitsEmptiesIt) {
  TIEDibbitmap dib;
  // FreeBits returns the DIB to the empty state of a new one, DC included.
  dib.AllocateBits(5, 2, 1);
  dib.FreeBits();
  EXPECT_EQ(dib.GetWidth(), 0);
  EXPECT_EQ(dib.GetBitCount(), 0);
  EXPECT_EQ(dib.GetBits(), nullptr);
  EXPECT_EQ(dib.GetDC(), 0u);
}

TEST(IEDibbitmap, CopyToTBitmapGivesItsFormatAndRows) {
  for (Integer bits : {1, 24}) {
    TIEDibbitmap dib;
    dib.AllocateBits(9, 2, bits);
    // 0x81 goes only into row 1. The framework bitmap must show it in its own row 1 and keep row 0
    // zero, so the row order survives the copy.
    static_cast<Byte*>(dib.GetScanLine(1))[0] = 0x81;
    TBitmap bitmap;
    dib.CopyToTBitmap(&bitmap);
    EXPECT_EQ(bitmap.GetPixelFormat(), bits == 1 ? pf1bit : pf24bit);
    EXPECT_EQ(bitmap.GetWidth(), 9);
    EXPECT_EQ(bitmap.GetHeight(), 2);
    EXPECT_EQ(static_cast<Byte*>(bitmap.ScanLine(1))[0], 0x81);
    EXPECT_EQ(static_cast<Byte*>(bitmap.ScanLine(0))[0], 0);
  }
}

TEST(IEDibbitmap, GenericWorkersSeeItThroughTheBase) {
  TIEDibbitmap dib;
  // Through the base pointer, 6 pixels of 24 bits give 18 bytes, padded to 20. Row 3, the last,
  // starts at the bits.
  TIEBaseBitmap* base = &dib;
  base->Allocate(6, 4, ie24RGB);
  EXPECT_EQ(base->GetWidth(), 6);
  EXPECT_EQ(base->GetHeight(), 4);
  EXPECT_EQ(base->GetBitCount(), 24);
  EXPECT_EQ(base->GetRowLen(), 20);
  EXPECT_EQ(base->GetPixelFormat(), ie24RGB);
  EXPECT_EQ(base->GetScanLine(3), dib.GetBits());
}

// ---------------------------------------------------------------------------
// TIEWorkBitmap

TEST(IEWorkBitmap, ConstructorAllocatesOnlyPositiveSizes) {
  // A zero width allocates nothing.
  TIEWorkBitmap empty(0, 5, 24);
  EXPECT_EQ(empty.GetBits(), nullptr);
  // 3 elements of 64 bits take 24 bytes, already on the 4-byte boundary.
  TIEWorkBitmap work(3, 2, 64);
  ASSERT_NE(work.GetBits(), nullptr);
  EXPECT_EQ(work.GetRowLen(), 24);
  EXPECT_EQ(work.GetBitCount(), 64);
}

TEST(IEWorkBitmap, ReallocationWithTheSameGeometryKeepsTheData) {
  TIEWorkBitmap work(4, 3, 32);
  *work.GetPInteger(2, 3) = 123456;
  // Same width, height and bit count keep the buffer and its contents; the element at row 2,
  // column 3 still holds 123456.
  work.AllocateBits(4, 3, 32);
  EXPECT_EQ(*work.GetPInteger(2, 3), 123456);
  // A new bit count gives fresh zeroed bits, so the byte at row 2, column 3 reads 0.
  work.AllocateBits(4, 3, 8);
  EXPECT_EQ(work.GetBitCount(), 8);
  EXPECT_EQ(*work.GetPByte(2, 3), 0);
  // A zero width frees the bits and clears the width.
  work.AllocateBits(0, 3, 8);
  EXPECT_EQ(work.GetBits(), nullptr);
  EXPECT_EQ(work.GetWidth(), 0);
}

TEST(IEWorkBitmap, ElementAddressesFollowRowAndColumn) {
  TIEWorkBitmap work(3, 2, 64);
  // Row 0 is the last row in memory; column 1 of a double row is bytes 8..15.
  EXPECT_EQ(reinterpret_cast<Byte*>(work.GetPDouble(0, 1)), work.GetBits() + work.GetRowLen() + 8);
  // With 2 rows, row 1 comes first in memory, so its column 0 is the start of the bits.
  EXPECT_EQ(reinterpret_cast<Byte*>(work.GetPDouble(1, 0)), work.GetBits());
  // Four-byte singles and integers at column 2 both start at byte 8. A three-byte TRGB at column 2
  // starts at byte 6.
  EXPECT_EQ(reinterpret_cast<Byte*>(work.GetPSingle(1, 2)), work.GetBits() + 8);
  EXPECT_EQ(reinterpret_cast<Byte*>(work.GetPInteger(1, 2)), work.GetBits() + 8);
  EXPECT_EQ(reinterpret_cast<Byte*>(work.GetPRGB(1, 2)), work.GetBits() + 6);
  EXPECT_EQ(work.GetPByte(0, 5), work.GetScanline(0) + 5);
  *work.GetPDouble(0, 2) = 2.5;
  EXPECT_EQ(*work.GetPDouble(0, 2), 2.5);
}

TEST(IEWorkBitmap, SetBitWritesMostSignificantBitFirst) {
  TIEWorkBitmap work(16, 1, 1);
  // SetBit takes row, column, value. Column 0 is the top bit of byte 0. Column 9 is the second bit
  // from the top of byte 1, which is 0x40. Any nonzero value, such as 5, sets the bit.
  work.SetBit(0, 0, 1);
  work.SetBit(0, 9, 5);
  EXPECT_EQ(work.GetScanline(0)[0], 0x80);
  EXPECT_EQ(work.GetScanline(0)[1], 0x40);
  // A zero value clears the bit again.
  work.SetBit(0, 0, 0);
  EXPECT_EQ(work.GetScanline(0)[0], 0x00);
}
