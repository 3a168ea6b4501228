// DIB sections, their records, GetDIBits / SetDIBits, and where source rectangles
// of DIBs are measured from.
#include <gtest/gtest.h>

#include <cstddef>

#include "tests/platform/win/gdi_fixture.h"
#include "tests/support/Peers.h"

using namespace gditest;

namespace {

// These checks pin the byte sizes and offsets that bitmap files and DIB buffers depend on. For
// example, the file header has no padding (bfSize at offset 2, 14 bytes in all), and the colour
// table of BITMAPINFO starts right after the 40-byte header.
TEST(Dib, RecordsHaveThePlatformLayouts) {
  EXPECT_EQ(sizeof(BITMAPFILEHEADER), 14u);
  EXPECT_EQ(offsetof(BITMAPFILEHEADER, bfSize), 2u);
  EXPECT_EQ(offsetof(BITMAPFILEHEADER, bfOffBits), 10u);
  EXPECT_EQ(sizeof(BITMAPINFOHEADER), 40u);
  EXPECT_EQ(offsetof(BITMAPINFOHEADER, biBitCount), 14u);
  EXPECT_EQ(offsetof(BITMAPINFOHEADER, biClrImportant), 36u);
  EXPECT_EQ(sizeof(RGBQUAD), 4u);
  EXPECT_EQ(offsetof(BITMAPINFO, bmiColors), 40u);
  EXPECT_EQ(sizeof(PALETTEENTRY), 4u);
  EXPECT_EQ(offsetof(LOGPALETTE, palPalEntry), 4u);
  EXPECT_EQ(offsetof(BITMAP, bmBits), 24u);
  EXPECT_EQ(offsetof(DIBSECTION, dsBmih), sizeof(BITMAP));
  EXPECT_EQ(sizeof(LOGFONT), 60u);
}

// Each row is padded to a multiple of 4 bytes. For example, 33 pixels at 1 bpp are 33 bits, which
// take 5 bytes and pad to 8, and 5 pixels at 24 bpp are 15 bytes, which pad to 16. biSizeImage is
// 3 rows times the stride.
TEST(Dib, SectionRowsArePaddedAndBottomUpInOneFixedBlock) {
  const struct {
    int Width, Bpp, Stride;
  } cases[] = {{1, 1, 4}, {33, 1, 8}, {9, 4, 8}, {5, 8, 8}, {3, 16, 8}, {5, 24, 16}, {3, 32, 12}};
  for (const auto& c : cases) {
    Info info(c.Width, 3, c.Bpp, TableFor(c.Bpp));
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(0, info.Get(), DIB_RGB_COLORS, &bits, 0, 0);
    ASSERT_NE(bmp, 0u);
    DIBSECTION ds;
    ASSERT_EQ(GetObject(bmp, sizeof(ds), &ds), static_cast<Integer>(sizeof(DIBSECTION)));
    EXPECT_EQ(ds.dsBm.bmWidthBytes, c.Stride) << c.Width << "x" << c.Bpp;
    EXPECT_EQ(ds.dsBm.bmBits, bits);
    EXPECT_EQ(ds.dsBmih.biSizeImage, static_cast<DWORD>(3 * c.Stride));
    EXPECT_EQ(ds.dsBmih.biHeight, 3);
    // Drawing at the top row lands in the last row of the block.
    HDC dc = CreateCompatibleDC(0);
    HGDIOBJ old = SelectObject(dc, bmp);
    SetPixel(dc, 0, 0, kWhite);
    const auto* p = static_cast<const uint8_t*>(bits);
    // The section is bottom-up, so row 0 of the picture starts at byte offset 2 * stride, and the
    // first stored row stays black.
    EXPECT_NE(p[2 * c.Stride], 0) << "top row is stored last";
    EXPECT_EQ(p[0], 0);
    BITMAP bm;
    EXPECT_EQ(GetObject(bmp, sizeof(bm), &bm), static_cast<Integer>(sizeof(BITMAP)));
    // Selecting the bitmap into a DC and drawing on it must not move the pixel block handed out by
    // CreateDIBSection.
    EXPECT_EQ(bm.bmBits, bits) << "the address stays";
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bmp);
  }
}

TEST(Dib, TopDownSectionStoresTheTopRowFirst) {
  // The last Canvas argument asks for a top-down section, so picture row 0 is stored first and the
  // white pixel's first byte is 255.
  Canvas c(2, 2, 24, {}, true);
  SetPixel(c.Dc(), 0, 0, kWhite);
  EXPECT_EQ(static_cast<const uint8_t*>(c.Bits())[0], 255);
}

// These cases are refused: zero width, zero height, a 7 bpp depth, the compressed formats, and an
// image of 1<<30 by 1<<20 at 4 bytes a pixel, far past any size that fits. bits starts non-null so
// the test proves it is set to null on refusal.
TEST(Dib, BadHeadersAreRefusedWithNullBits) {
  const struct {
    int Width, Height, Bpp;
    DWORD Compression;
  } cases[] = {{0, 4, 24, BI_RGB}, {4, 0, 24, BI_RGB}, {4, 4, 7, BI_RGB}, {4, 4, 8, BI_RLE8},
               {4, 4, 24, BI_BITFIELDS}, {1 << 30, 1 << 20, 32, BI_RGB}};
  for (const auto& c : cases) {
    Info info(c.Width, c.Height, c.Bpp, {}, c.Compression);
    void* bits = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateDIBSection(0, info.Get(), DIB_RGB_COLORS, &bits, 0, 0), 0u) << c.Width << " " << c.Bpp;
    EXPECT_EQ(bits, nullptr);
  }
}

// Asking for 4 entries returns only the 2 the section has. RGBQUAD is ordered blue, green, red, so
// {255, 0, 0, 0} is blue; pixel index 1 then shows as blue.
TEST(Dib, ColourTableCanBeReadAndChanged) {
  Canvas c(2, 1, 8, {kRed, kGreen});
  RGBQUAD q[4];
  EXPECT_EQ(GetDIBColorTable(c.Dc(), 0, 4, q), 2u);
  EXPECT_EQ(q[1].rgbGreen, 255);
  RGBQUAD blue{255, 0, 0, 0};
  EXPECT_EQ(SetDIBColorTable(c.Dc(), 1, 1, &blue), 1u);
  static_cast<uint8_t*>(c.Bits())[0] = 1;
  EXPECT_EQ(c.Pixel(0, 0), kBlue);
}

// With no bits buffer and a zero depth, GetDIBits describes the bitmap itself. At 5x3 pixels and
// 24 bpp, a row is 15 bytes, padded to 16, so the image is 48 bytes.
TEST(Dib, GetDIBitsQueryDescribesTheBitmap) {
  Canvas c(5, 3, 24);
  Info info(0, 0, 0);
  EXPECT_NE(GetDIBits(c.Dc(), c.Bitmap(), 0, 3, nullptr, info.Get(), DIB_RGB_COLORS), 0);
  EXPECT_EQ(info.Header.biWidth, 5);
  EXPECT_EQ(info.Header.biHeight, 3);
  EXPECT_EQ(info.Header.biBitCount, 24);
  EXPECT_EQ(info.Header.biSizeImage, 48u);
  // With a depth asked for, the query fills the colour table and size.
  Info eight(0, 0, 8);
  eight.Header.biWidth = 5;
  eight.Header.biHeight = 3;
  EXPECT_NE(GetDIBits(c.Dc(), c.Bitmap(), 0, 3, nullptr, eight.Get(), DIB_RGB_COLORS), 0);
  EXPECT_EQ(eight.Header.biSizeImage, 24u);
  EXPECT_EQ(eight.Colors[255].rgbRed, 255);
  EXPECT_EQ(eight.Colors[249].rgbRed, 255);
  EXPECT_EQ(eight.Colors[249].rgbGreen, 0);
}

// Each depth from 4 to 32 bpp must carry all six colours exactly into a screen-depth bitmap and
// back. A 64-byte buffer is more than the largest case needs: 3 pixels at 32 bpp is 12 bytes a
// row, times 2 rows.
TEST(Dib, GetDIBitsAndSetDIBitsRoundTripThroughEveryDepth) {
  Canvas src(3, 2, 24);
  const COLORREF colours[6] = {kBlack, kWhite, kRed, kBlue, kGreen, RGB(255, 255, 0)};
  for (int i = 0; i < 6; ++i) SetPixel(src.Dc(), i % 3, i / 3, colours[i]);
  for (int bpp : {4, 8, 16, 24, 32}) {
    Info info(3, 2, bpp);
    std::vector<uint8_t> bits(64);
    ASSERT_EQ(GetDIBits(src.Dc(), src.Bitmap(), 0, 2, bits.data(), info.Get(), DIB_RGB_COLORS), 2) << bpp;
    // Back into a device-dependent bitmap of the screen's depth.
    HDC screen = GetDC(0);
    HBITMAP ddb = CreateCompatibleBitmap(screen, 3, 2);
    ReleaseDC(0, screen);
    ASSERT_EQ(SetDIBits(0, ddb, 0, 2, bits.data(), info.Get(), DIB_RGB_COLORS), 2);
    HDC dc = CreateCompatibleDC(0);
    HGDIOBJ old = SelectObject(dc, ddb);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(GetPixel(dc, i % 3, i / 3), colours[i]) << bpp << " pixel " << i;
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(ddb);
  }
}

// The start line counts from the bottom of a bottom-up DIB and from the top of a top-down one. In
// 32 bpp, 0xFF0000 is red and 0x0000FF is blue.
TEST(Dib, GetDIBitsCountsLinesFromTheBottom) {
  Canvas src(1, 3, 24);
  SetPixel(src.Dc(), 0, 0, kRed);
  SetPixel(src.Dc(), 0, 1, kGreen);
  SetPixel(src.Dc(), 0, 2, kBlue);
  Info info(1, 3, 32);
  uint32_t px = 0;
  ASSERT_EQ(GetDIBits(src.Dc(), src.Bitmap(), 2, 1, &px, info.Get(), DIB_RGB_COLORS), 1);
  EXPECT_EQ(px, 0xFF0000u) << "line 2 of a bottom-up DIB is the top row";
  info.Header.biHeight = -3;
  ASSERT_EQ(GetDIBits(src.Dc(), src.Bitmap(), 2, 1, &px, info.Get(), DIB_RGB_COLORS), 1);
  EXPECT_EQ(px, 0x0000FFu) << "line 2 of a top-down DIB is the bottom row";
}

// The bitmap is still selected into the canvas DC, so reading it through another DC returns 0
// lines.
TEST(Dib, GetDIBitsRefusesABitmapSelectedElsewhere) {
  Canvas c(2, 2, 24);
  HDC other = CreateCompatibleDC(0);
  Info info(2, 2, 24);
  uint8_t bits[16];
  EXPECT_EQ(GetDIBits(other, c.Bitmap(), 0, 2, bits, info.Get(), DIB_RGB_COLORS), 0);
  DeleteDC(other);
}

// A 1 x 4 picture whose rows from the top are red, green, blue, white.
struct Stripes {
  uint32_t Rows[4];
  Info Header;
  // Bottom-up rows are stored in reverse, so Rows holds white, blue, green, red, while top-down
  // keeps the picture's own order.
  explicit Stripes(bool topDown) : Header(1, topDown ? -4 : 4, 32) {
    const uint32_t top[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    for (int r = 0; r < 4; ++r) Rows[topDown ? r : 3 - r] = top[r];
  }
};

// The YSrc of a bottom-up source counts up from the bottom row. So 0 is white, 1 is blue and 3 is
// red, while for a top-down source 0 is red and 3 is white.
TEST(Dib, StretchDIBitsMeasuresBottomUpSourcesFromTheBottom) {
  const struct {
    bool TopDown;
    int YSrc;
    COLORREF Want;
  } cases[] = {{false, 0, kWhite}, {false, 3, kRed}, {false, 1, kBlue}, {true, 0, kRed}, {true, 3, kWhite}};
  for (const auto& c : cases) {
    Stripes s(c.TopDown);
    Canvas dst(1, 1, 24);
    StretchDIBits(dst.Dc(), 0, 0, 1, 1, 0, c.YSrc, 1, 1, s.Rows, s.Header.Get(), DIB_RGB_COLORS, SRCCOPY);
    EXPECT_EQ(dst.Pixel(0, 0), c.Want) << (c.TopDown ? "top-down " : "bottom-up ") << c.YSrc;
  }
  // A two-row rectangle from the bottom keeps the picture upright.
  Stripes s(false);
  Canvas dst(1, 2, 24);
  StretchDIBits(dst.Dc(), 0, 0, 1, 2, 0, 0, 1, 2, s.Rows, s.Header.Get(), DIB_RGB_COLORS, SRCCOPY);
  // Source rows 0 and 1 from the bottom are white and blue; drawn upright, blue lands on top.
  EXPECT_EQ(dst.Pixel(0, 0), kBlue);
  EXPECT_EQ(dst.Pixel(0, 1), kWhite);
}

// Only the 2 lines passed in are drawn, and the call returns that count; every other destination
// row keeps the black fill.
TEST(Dib, SetDIBitsToDeviceDrawsOnlyTheBandGiven) {
  Stripes s(false);
  Canvas dst(1, 4, 24);
  dst.Fill(kBlack);
  // The bits hold lines 1 and 2 from the bottom (blue, green).
  EXPECT_EQ(SetDIBitsToDevice(dst.Dc(), 0, 0, 1, 4, 0, 0, 1, 2, &s.Rows[1], s.Header.Get(), DIB_RGB_COLORS), 2);
  // Art maps each pixel to the character given for its colour, one string per row.
  EXPECT_EQ(dst.Art({{kBlack, '.'}, {kGreen, 'g'}, {kBlue, 'b'}}), Rows({".", "g", "b", "."}));
}

// DrawDibDraw counts the source rectangle from the top whatever the orientation, so y 1 with
// height 2 gives green over blue in both cases; a second DrawDibClose on the same handle fails.
TEST(Dib, DrawDibCountsTheSourceFromTheTop) {
  for (bool topDown : {false, true}) {
    Stripes s(topDown);
    Canvas dst(1, 2, 24);
    HDRAWDIB dd = DrawDibOpen();
    ASSERT_NE(dd, 0u);
    EXPECT_TRUE(DrawDibDraw(dd, dst.Dc(), 0, 0, 1, 2, &s.Header.Header, s.Rows, 0, 1, 1, 2, 0));
    EXPECT_EQ(dst.Pixel(0, 0), kGreen) << topDown;
    EXPECT_EQ(dst.Pixel(0, 1), kBlue) << topDown;
    EXPECT_EQ(DrawDibRealize(dd, dst.Dc(), FALSE), 0u);
    EXPECT_TRUE(DrawDibClose(dd));
    EXPECT_FALSE(DrawDibClose(dd));
  }
}

// With a null bits pointer, the bits are read straight after the header and its colour table, and
// -1 sizes mean the source's own size. Bits 0x40 give pixel 0 index 0 (red) and pixel 1 index 1
// (blue).
TEST(Dib, DrawDibTakesPackedBitsAfterTheColourTable) {
  struct {
    BITMAPINFOHEADER H;
    RGBQUAD Table[2];
    uint8_t Bits[4];
  } packed{};
  packed.H.biSize = sizeof(BITMAPINFOHEADER);
  packed.H.biWidth = 2;
  packed.H.biHeight = 1;
  packed.H.biPlanes = 1;
  packed.H.biBitCount = 1;
  packed.Table[0] = RGBQUAD{0, 0, 255, 0};
  packed.Table[1] = RGBQUAD{255, 0, 0, 0};
  packed.Bits[0] = 0x40;  // 0 1
  Canvas dst(4, 2, 24);
  HDRAWDIB dd = DrawDibOpen();
  EXPECT_TRUE(DrawDibDraw(dd, dst.Dc(), 0, 0, -1, -1, &packed.H, nullptr, 0, 0, -1, -1, 0));
  EXPECT_EQ(dst.Pixel(0, 0), kRed);
  EXPECT_EQ(dst.Pixel(1, 0), kBlue);
  DrawDibClose(dd);
}

// The script checks the PNG signature and reads width and height from the header. It then inflates
// the first IDAT chunk and prints the first row after its filter byte: three RGB pixels, white,
// red, white.
TEST(Dib, PngPictureHoldsThePixels) {
  Canvas c(3, 2, 8);
  c.Fill(kWhite);
  SetPixel(c.Dc(), 1, 0, kRed);
  const std::string path = std::string(LARK_TEST_BINARY_DIR) + "/gdi_png_check.png";
  ASSERT_TRUE(sim::SaveDCPng(c.Dc(), path));
  // An independent reader: Debian's python3 with zlib.
  const std::string script =
      "import sys,zlib,struct\n"
      "d=open(sys.argv[1],'rb').read()\n"
      "assert d[:8]==b'\\x89PNG\\r\\n\\x1a\\n'\n"
      "w,h=struct.unpack('>II',d[16:24])\n"
      "i=d.index(b'IDAT');n=struct.unpack('>I',d[i-4:i])[0]\n"
      "raw=zlib.decompress(d[i+4:i+4+n])\n"
      "print(w,h,raw[1:1+9].hex())\n";
  EXPECT_EQ(larktest::RunCommand({"/usr/bin/python3", "-c", script, path}), "3 2 ffffffff0000ffffff\n");
  // The file is removed only when the test gets this far.
  std::remove(path.c_str());
}

}  // namespace
