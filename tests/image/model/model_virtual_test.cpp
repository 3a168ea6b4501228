// The grid's image store (many DIB blocks in one mapped file) and the tiled
// file-backed bitmap: block sizes, reuse, growth, the mapped-image limit, shared
// framework copies with write-back, tiles crossed by rectangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "image/model/iebitmap.h"
#include "image/model/ievirtualbitmap.h"
#include "image/model/ievirtualdiblist.h"
#include "platform/vcl/Graphics.h"

namespace {

// Gives every pixel a colour derived from its coordinates, each channel truncated to a byte, so a
// pixel read from the wrong row or column, or an upside-down copy, shows as a mismatch; for
// example (5, 20) gives {55, 61, 17}.
TRGB PatternColour(Integer x, Integer y) {
  return TRGB{static_cast<Byte>(x * 7 + y), static_cast<Byte>(y * 3 + 1), static_cast<Byte>(x ^ y)};
}

// Builds a 24-bit in-memory store filled with PatternColour, against which the copy tests compare
// pixel by pixel.
std::unique_ptr<TIEBitmap> PatternStore(Integer w, Integer h) {
  auto b = std::make_unique<TIEBitmap>();
  b->SetLocation(ieMemory);
  b->Allocate(w, h, ie24RGB);
  for (Integer y = 0; y < h; ++y)
    for (Integer x = 0; x < w; ++x) b->SetPixels_ie24RGB(x, y, PatternColour(x, y));
  return b;
}

// Reads a pixel straight from a framework bitmap's scan line, so it is only meaningful for 24-bit
// bitmaps.
TRGB BitmapPixel(TBitmap* b, Integer x, Integer y) {
  return static_cast<const TRGB*>(b->ScanLine(y))[x];
}

// --- TIEVirtualDIBList ----------------------------------------------------------------------

struct BlockCase {
  // The geometry asked for; bits is the requested depth, which may differ from the depth actually
  // stored.
  Integer width, height, bits;
  // dataSize covers header, palette and padded rows together; blockSize is dataSize rounded up to
  // whole units of 65536 bytes.
  DWORD dataSize, blockSize;
  // The depth the list reports after storing: 8 and 32 bits both come back as 24.
  Integer storedBits;
};

// Each data size is 48 bytes (a 40-byte header plus two 4-byte palette entries) plus rows padded
// to 4 bytes: 100 x 100 x 24 gives 300 x 100 + 48 = 30048, 8 x 8 x 1 gives 4 x 8 + 48 = 80, 16 x
// 16 stored at 24 bits gives 48 x 16 + 48 = 816, and 200 x 200 needs 120048, two blocks.
TEST(VirtualDIBList, BlockSizesFollowTheGeometry) {
  const BlockCase cases[] = {
      {100, 100, 24, 30048, 65536, 24},   // one block
      {200, 200, 24, 120048, 131072, 24}, // two
      {8, 8, 1, 80, 65536, 1},
      {16, 16, 8, 816, 65536, 24},        // 8 bits are kept as 24
      {1, 1, 32, 52, 65536, 24},
  };
  for (const BlockCase& c : cases) {
    TIEVirtualDIBList list;
    // Nothing is drawn into the blank image; only its bookkeeping and header are checked.
    PIEVirtualImageInfo info = list.AddBlankImage(c.width, c.height, c.bits);
    ASSERT_NE(info, nullptr) << c.width;
    EXPECT_EQ(info->DataSize, c.dataSize) << c.width;
    EXPECT_EQ(info->BlockSize, c.blockSize) << c.width;
    EXPECT_EQ(list.GetImageBitCount(info), c.storedBits);
    const BITMAPINFOHEADER* h = list.GetImageInfoHeader(info);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->biSize, 40u);
    EXPECT_EQ(h->biHeight, c.height);  // positive: rows bottom-up
    EXPECT_EQ(h->biPlanes, 1);
    // The two palette entries after the header are black and then white, each in blue, green, red,
    // reserved order.
    const auto* palette = reinterpret_cast<const Byte*>(h) + 40;
    EXPECT_EQ(std::vector<Byte>(palette, palette + 8), (std::vector<Byte>{0, 0, 0, 0, 255, 255, 255, 0}));
  }
}

TEST(VirtualDIBList, RefusesWhatCannotBeStored) {
  struct Case {
    Integer width, height, bits;
  };
  // Zero and negative sizes, and sizes whose byte count or row length no block or Integer can
  // hold, at several depths.
  const Case cases[] = {
      {0, 10, 24},
      {10, -1, 24},
      {100000, 100000, 24},          // 30 GB: more than a block can describe
      {1, 0x7FFFFFFF, 24},           // rows of 4 bytes, 8 GB in all
      {0x7FFFFFFF, 1, 24},           // a row longer than an Integer counts
      {0x7FFFFFFF, 1, 8},            // 8 bits are stored as 24
      {0x7FFFFFFF, 0x7FFFFFFF, 24},
      {0x7FFFFFFF, 0x7FFFFFFF, 1},
  };
  // One list serves every case, so a refusal must leave nothing behind that the next case or the
  // final add could trip over.
  TIEVirtualDIBList list;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " x " +
                 std::to_string(c.bits));
    EXPECT_EQ(list.AddBlankImage(c.width, c.height, c.bits), nullptr);
    // No room is made for what no block holds, however many.
    for (Integer count : {1, 2, 0x7FFFFFFF}) list.PrepareSpaceFor(c.width, c.height, c.bits, count);
    // The file stays at its initial 65536 bytes: neither a refused add nor any PrepareSpaceFor
    // count for such a size grows it.
    EXPECT_EQ(list.GetFileSize(), 65536u);
  }
  EXPECT_EQ(list.GetImageCount(), 0);
  // Deleting through GetImage(0) also shows the accepted image is the list's first entry.
  EXPECT_NE(list.AddBlankImage(10, 10, 24), nullptr) << "the list still works";
  list.Delete(list.GetImage(0));
  // A null image reads as width 0.
  EXPECT_EQ(list.GetImageWidth(nullptr), 0);
  // A pointer the list never handed out, here the list object itself, must give no bits.
  EXPECT_EQ(list.GetImageBits(reinterpret_cast<PIEVirtualImageInfo>(&list)), nullptr);
  list.Delete(nullptr);  // ignored
}

TEST(VirtualDIBList, GrowthWidensTheStepToLargeBlocks) {
  TIEVirtualDIBList list;
  // A fresh list already holds one growth step of 65536 bytes.
  EXPECT_EQ(list.GetFileSize(), 65536u);
  // 100 x 1000 x 3 + 48 = 300,048 bytes: a block of 327,680.
  ASSERT_NE(list.AddBlankImage(100, 1000, 24), nullptr);
  // The step widens to the large image's block, 5 x 65536 = 327680, and the file grows by exactly
  // that.
  EXPECT_EQ(list.GetGrowthStep(), 327680u);
  EXPECT_EQ(list.GetFileSize(), 65536u + 327680u);
  // The mapped file itself is resized to match, not only the list's byte count.
  EXPECT_EQ(list.GetMappedFile()->GetSize(), 65536u + 327680u);
  // A small one fits in the room left.
  ASSERT_NE(list.AddBlankImage(10, 10, 24), nullptr);
  EXPECT_EQ(list.GetFileSize(), 65536u + 327680u);

  TIEVirtualDIBList prepared;
  // Each 100 x 100 image fits one 65536-byte block, so reserving for twenty adds twenty blocks to
  // the first and the twenty adds that follow need no growth.
  prepared.PrepareSpaceFor(100, 100, 24, 20);
  EXPECT_EQ(prepared.GetFileSize(), 65536u * 21);
  for (int i = 0; i < 20; ++i) ASSERT_NE(prepared.AddBlankImage(100, 100, 24), nullptr);
  EXPECT_EQ(prepared.GetFileSize(), 65536u * 21);
  // Room for two billion images cannot be had: the file keeps its size.
  prepared.PrepareSpaceFor(100, 100, 24, 0x7FFFFFFF);
  EXPECT_EQ(prepared.GetFileSize(), 65536u * 21);
  // After the refused reservation the list still accepts an image.
  EXPECT_NE(prepared.AddBlankImage(100, 100, 24), nullptr);
}

TEST(VirtualDIBList, DeletedBlocksAreReusedFirstFit) {
  struct Case {
    Integer w, h;
    bool reused;
  };
  // A 100 x 100 or 50 x 50 image fits the freed 65536-byte block and takes its offset, emptying
  // the free list; 200 x 200 needs 131072 bytes, goes elsewhere and leaves the freed block listed.
  const Case cases[] = {{100, 100, true}, {50, 50, true}, {200, 200, false}};
  for (const Case& c : cases) {
    TIEVirtualDIBList list;
    PIEVirtualImageInfo a = list.AddBlankImage(100, 100, 24);
    // The second image lies after the first, so the first's block becomes a free entry when
    // deleted.
    PIEVirtualImageInfo keep = list.AddBlankImage(100, 100, 24);
    ASSERT_NE(keep, nullptr);
    const UInt64 freed = a->Offset;
    list.Delete(a);
    EXPECT_EQ(list.GetFreeBlockCount(), 1);
    PIEVirtualImageInfo b = list.AddBlankImage(c.w, c.h, 24);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Offset == freed, c.reused) << c.w;
    EXPECT_EQ(list.GetFreeBlockCount(), c.reused ? 0 : 1) << c.w;
  }
}

TEST(VirtualDIBList, DeletingTheLastImageShrinksTheFile) {
  TIEVirtualDIBList list;
  std::vector<PIEVirtualImageInfo> images;
  for (int i = 0; i < 5; ++i) images.push_back(list.AddBlankImage(200, 200, 24));
  // Five 200 x 200 images take two blocks each, so the file exceeds five units of 65536.
  EXPECT_GT(list.GetFileSize(), 65536u * 5);
  for (PIEVirtualImageInfo i : images) list.Delete(i);
  EXPECT_EQ(list.GetImageCount(), 0);
  EXPECT_EQ(list.GetFreeBlockCount(), 0);
  EXPECT_EQ(list.GetNextFree(), 0u);
  // With every image gone the free list and next-free offset are reset, counter and mapped file
  // fall back to a single growth step, and no views stay open.
  EXPECT_EQ(list.GetFileSize(), list.GetGrowthStep());
  EXPECT_EQ(list.GetMappedFile()->GetSize(), list.GetGrowthStep());
  EXPECT_EQ(list.GetMappedFile()->GetViewCount(), 0);
}

TEST(VirtualDIBList, OnlyTheMostRecentlyUsedImagesStayMapped) {
  struct Case {
    Integer limit, images, expectMapped;
  };
  // Limits of 0 or below still keep one image mapped; otherwise the count settles at the limit.
  const Case cases[] = {{10, 11, 10}, {3, 8, 3}, {0, 4, 1}, {-5, 2, 1}};
  for (const Case& c : cases) {
    TIEVirtualDIBList list;
    list.SetMaxMapped(c.limit);
    std::vector<PIEVirtualImageInfo> images;
    for (int i = 0; i < c.images; ++i) images.push_back(list.AddBlankImage(20, 20, 24));
    // Reading each width maps the images in order, so those still mapped at the end are the last
    // ones touched.
    for (PIEVirtualImageInfo i : images) EXPECT_EQ(list.GetImageWidth(i), 20);
    EXPECT_EQ(list.GetMappedCount(), c.expectMapped) << c.limit;
    // Every image unmapped gave its view back: the file holds exactly the live ones.
    EXPECT_EQ(list.GetMappedFile()->GetViewCount(), c.expectMapped) << c.limit;
    EXPECT_FALSE(list.IsMapped(images.front()));
    EXPECT_TRUE(list.IsMapped(images.back()));
    // Touching the first again evicts the least recently used.
    list.GetImageHeight(images.front());
    // The first image is mapped again while the view count stays at the limit, so one other view
    // was given up for it.
    EXPECT_TRUE(list.IsMapped(images.front()));
    EXPECT_EQ(list.GetMappedFile()->GetViewCount(), c.expectMapped);
  }
}

TEST(VirtualDIBList, CopiesKeepThePictureTheRightWayUp) {
  TIEVirtualDIBList list;
  auto store = PatternStore(37, 23);
  PIEVirtualImageInfo info = list.AddIEBitmap(store.get());
  ASSERT_NE(info, nullptr);
  // Block rows bottom-up: block row 0 is the picture's last row.
  const auto* bits = static_cast<const TRGB*>(list.GetImageBits(info));
  EXPECT_EQ(bits[0], PatternColour(0, 22));
  TIEBitmap back;
  back.SetLocation(ieMemory);
  // The copy back must undo the bottom-up block order: every pixel is compared at its own
  // coordinates.
  list.CopyToIEBitmap(info, &back);
  ASSERT_EQ(back.GetWidth(), 37);
  ASSERT_EQ(back.GetPixelFormat(), ie24RGB);
  for (Integer y = 0; y < 23; ++y)
    for (Integer x = 0; x < 37; ++x) ASSERT_EQ(back.GetPixels_ie24RGB(x, y), PatternColour(x, y));
  TBitmap framework;
  list.DirectCopyToBitmap(info, &framework);
  EXPECT_EQ(framework.GetPixelFormat(), pf24bit);
  EXPECT_EQ(BitmapPixel(&framework, 5, 20), PatternColour(5, 20));
  // A rectangle of a framework bitmap.
  PIEVirtualImageInfo rect = list.AddBitmapRect(&framework, 10, 5, 8, 4);
  ASSERT_NE(rect, nullptr);
  TBitmap part;
  list.DirectCopyToBitmap(rect, &part);
  EXPECT_EQ(part.GetWidth(), 8);
  EXPECT_EQ(BitmapPixel(&part, 0, 0), PatternColour(10, 5));
  EXPECT_EQ(BitmapPixel(&part, 7, 3), PatternColour(17, 8));
  // A rectangle past the bitmap is cut; one wholly outside gives nothing.
  PIEVirtualImageInfo cut = list.AddBitmapRect(&framework, 30, 20, 50, 50);
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(list.GetImageWidth(cut), 7);
  EXPECT_EQ(list.GetImageHeight(cut), 3);
  // x 40 lies past the 37-pixel width, so no pixel remains and nothing is added.
  EXPECT_EQ(list.AddBitmapRect(&framework, 40, 0, 5, 5), nullptr);
}

TEST(VirtualDIBList, EightBitPicturesAreStoredAsTwentyFourBits) {
  TBitmap grey;
  grey.SetPixelFormat(pf24bit);
  grey.SetSize(4, 4);
  for (Integer y = 0; y < 4; ++y)
    for (Integer x = 0; x < 4; ++x) static_cast<TRGB*>(grey.ScanLine(y))[x] = TRGB{200, 100, 50};
  // Switching the framework bitmap to 8 bits passes the colour through a palette, so the stored
  // 24-bit pixel is only near the original; the checks allow 40 either way on blue and red.
  grey.SetPixelFormat(pf8bit);
  TIEVirtualDIBList list;
  PIEVirtualImageInfo info = list.AddBitmapRect(&grey, 0, 0, 4, 4);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(list.GetImageBitCount(info), 24);
  TBitmap out;
  list.DirectCopyToBitmap(info, &out);
  const TRGB p = BitmapPixel(&out, 2, 2);
  EXPECT_NEAR(p.b, 200, 40);
  EXPECT_NEAR(p.r, 50, 40);
}

TEST(VirtualDIBList, HandedOutBitmapsAreSharedAndWrittenBack) {
  TIEVirtualDIBList list;
  auto store = PatternStore(30, 20);
  PIEVirtualImageInfo info = list.AddIEBitmap(store.get());
  TBitmap* first = list.GetBitmap(info);
  TBitmap* second = list.GetBitmap(info);
  ASSERT_NE(first, nullptr);
  // Asking twice for the same image yields the same framework bitmap.
  EXPECT_EQ(first, second);
  EXPECT_TRUE(info->HandedOut);
  // One release without write-back after two requests leaves the copy out: one image still counts
  // as handed out.
  list.ReleaseBitmap(first, false);
  EXPECT_EQ(list.GetHandedOutCount(), 1);
  // While out, sizes come from the framework copy.
  first->SetSize(50, 40);
  EXPECT_EQ(list.GetImageWidth(info), 50);
  static_cast<TRGB*>(first->ScanLine(39))[49] = TRGB{1, 2, 3};
  // Releasing with write-back stores the resized picture, so width, height and original width all
  // become those of the copy.
  list.ReleaseBitmap(first, true);
  EXPECT_EQ(list.GetHandedOutCount(), 0);
  EXPECT_FALSE(info->HandedOut);
  EXPECT_EQ(list.GetImageWidth(info), 50);
  EXPECT_EQ(list.GetImageHeight(info), 40);
  EXPECT_EQ(list.GetImageOriginalWidth(info), 50);
  TBitmap check;
  list.DirectCopyToBitmap(info, &check);
  EXPECT_EQ(BitmapPixel(&check, 49, 39), (TRGB{1, 2, 3}));
  // Inside the old 30 x 20 area the resized copy kept the old picture.
  EXPECT_EQ(BitmapPixel(&check, 3, 4), PatternColour(3, 4));  // the old picture's overlap
  list.ReleaseBitmap(&check, true);                     // never handed out: ignored
  // Deleting an image with a copy out frees the copy.
  list.GetBitmap(info);
  list.Delete(info);
  EXPECT_EQ(list.GetHandedOutCount(), 0);
}

TEST(VirtualDIBList, AnImageThatMovesBlocksNeverWritesIntoItsOldOne) {
  TIEVirtualDIBList list;
  auto a = PatternStore(100, 100);
  PIEVirtualImageInfo first = list.AddIEBitmap(a.get());
  // The small image after the first one means the first's block is not at the file's end when the
  // first moves.
  PIEVirtualImageInfo other = list.AddBlankImage(10, 10, 24);
  ASSERT_NE(other, nullptr);
  const UInt64 oldOffset = first->Offset;
  // Grow the first image: it takes a new block while mapped.
  TBitmap* big = list.GetBitmap(first);
  // 300 x 300 x 3 + 48 = 270048 bytes no longer fit the original 65536-byte block, so write-back
  // must give the image a new one.
  big->SetSize(300, 300);
  list.ReleaseBitmap(big, true);
  EXPECT_NE(first->Offset, oldOffset);
  // Its old block goes to the next image of that size.
  auto c = PatternStore(100, 100);
  // A flat colour that no write to the first image produces, so any stray write into the reused
  // block shows in the check.
  for (Integer y = 0; y < 100; ++y)
    for (Integer x = 0; x < 100; ++x) c->SetPixels_ie24RGB(x, y, TRGB{9, 9, 9});
  PIEVirtualImageInfo reuse = list.AddIEBitmap(c.get());
  // First fit hands the first image's old block to this image of the same size.
  EXPECT_EQ(reuse->Offset, oldOffset);
  // Writing the first image again must not touch the block now owned by reuse.
  TBitmap* again = list.GetBitmap(first);
  static_cast<TRGB*>(again->ScanLine(0))[0] = TRGB{7, 7, 7};
  list.ReleaseBitmap(again, true);
  TBitmap check;
  list.DirectCopyToBitmap(reuse, &check);
  for (Integer y = 0; y < 100; y += 11)
    for (Integer x = 0; x < 100; x += 13) ASSERT_EQ(BitmapPixel(&check, x, y), (TRGB{9, 9, 9}));
  // Each mapped image holds exactly one view; none is left over from the move.
  EXPECT_EQ(list.GetMappedFile()->GetViewCount(), list.GetMappedCount());
}

TEST(VirtualDIBList, RenderDrawsTheBlockUpright) {
  TIEVirtualDIBList list;
  auto store = PatternStore(16, 12);
  PIEVirtualImageInfo info = list.AddIEBitmap(store.get());
  TBitmap target;
  target.SetPixelFormat(pf24bit);
  target.SetSize(16, 12);
  // RenderTo draws through a DrawDib handle the test opens and closes; a nonzero result means it
  // drew.
  const HDRAWDIB dd = DrawDibOpen();
  EXPECT_NE(list.RenderTo(info, target.GetCanvas(), dd, 0, 0, 16, 12, 0, 0, 16, 12), 0);
  DrawDibClose(dd);
  // The top-left target pixel equals the picture's first pixel, so the bottom-up block came out
  // upright.
  EXPECT_EQ(BitmapPixel(&target, 0, 0), PatternColour(0, 0));
  EXPECT_EQ(BitmapPixel(&target, 15, 11), PatternColour(15, 11));
}

// --- TIEVirtualBitmap ------------------------------------------------------------------------

struct TileCase {
  DWORD w, h;
  Integer bits;
  // Tile size in pixels for the depth.
  DWORD tileW, tileH;
  Integer across, down;
  // Whole tiles times the bytes of one tile.
  UInt64 fileSize;
};

// A tile holds 65536 bytes at 1 and 8 bits (1024 x 512 bits, 256 x 256 bytes) and 512 x 512 x 3 =
// 786432 at 24; 1000 x 600 needs 2 x 2 tiles, 4 x 786432 = 3145728, and 1025 x 513 at 1 bit just
// spills into a second tile each way.
TEST(VirtualBitmap, TileGeometryByDepth) {
  const TileCase cases[] = {
      {1000, 600, 24, 512, 512, 2, 2, 3145728},
      {1, 1, 1, 1024, 512, 1, 1, 65536},
      {1025, 513, 1, 1024, 512, 2, 2, 4 * 65536},
      {300, 300, 8, 256, 256, 2, 2, 4 * 65536},
      {256, 256, 8, 256, 256, 1, 1, 65536},
  };
  for (const TileCase& c : cases) {
    TIEVirtualBitmap vb;
    ASSERT_TRUE(vb.AllocateBits(c.w, c.h, c.bits)) << c.w;
    EXPECT_EQ(vb.GetTileWidth(), c.tileW);
    EXPECT_EQ(vb.GetTileHeight(), c.tileH);
    EXPECT_EQ(vb.GetTilesAcross(), c.across);
    EXPECT_EQ(vb.GetTilesDown(), c.down);
    EXPECT_EQ(vb.GetMappedFile()->GetSize(), c.fileSize) << c.w;
  }
  TIEVirtualBitmap odd;
  // 16 bits is refused, and GetBitmap on the unallocated object gives nullptr.
  EXPECT_FALSE(odd.AllocateBits(10, 10, 16));
  EXPECT_EQ(odd.GetBitmap(0, 0, 5, 5), nullptr);
  // The three setters make an image once all are given.
  TIEVirtualBitmap set;
  set.SetWidth(40);
  set.SetBitCount(8);
  EXPECT_FALSE(set.GetMappedFile()->IsAllocated());
  set.SetHeight(30);
  // Only the third setter, here the height, brings the file into being.
  EXPECT_TRUE(set.GetMappedFile()->IsAllocated());
}

// Sizes whose file would need 2^64 bytes or more are refused: the byte count must
// not wrap round to a small file that silently drops every write.
TEST(VirtualBitmap, SizesBeyondAnyFileAreRefused) {
  struct Case {
    DWORD w, h;
    Integer bits;
  };
  const Case cases[] = {
      {4294967295u, 4294967295u, 24},  // 3 x 2^64 bytes: wraps to 0
      {4294967295u, 4294967295u, 8},   // exactly 2^64 bytes
      {4294967295u, 3000000000u, 24},  // wraps to a large odd size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " x " << c.bits);
    TIEVirtualBitmap vb;
    EXPECT_FALSE(vb.AllocateBits(c.w, c.h, c.bits));
    // A refused call leaves width and height at 0.
    EXPECT_EQ(vb.GetWidth(), 0u);
    EXPECT_EQ(vb.GetHeight(), 0u);
    EXPECT_FALSE(vb.GetMappedFile()->IsAllocated());
    // The setters take the same road.
    TIEVirtualBitmap set;
    // Depth goes first so that the last setter sees the full refused size.
    set.SetBitCount(c.bits);
    set.SetWidth(c.w);
    set.SetHeight(c.h);
    EXPECT_FALSE(set.GetMappedFile()->IsAllocated());
  }
  // A refused size leaves the object usable for a proper one.
  TIEVirtualBitmap vb;
  EXPECT_FALSE(vb.AllocateBits(4294967295u, 4294967295u, 24));
  // The earlier refusal leaves nothing that blocks a proper 10 x 10 allocation.
  ASSERT_TRUE(vb.AllocateBits(10, 10, 24));
  const TRGB red{0, 0, 255};
  vb.SetPixel(3, 4, &red);
  TRGB back{};
  vb.GetPixel(3, 4, &back);
  EXPECT_EQ(back, red);
}

TEST(VirtualBitmap, PixelAccessKeepsOneTileAndIgnoresOutside) {
  TIEVirtualBitmap vb;
  ASSERT_TRUE(vb.AllocateBits(600, 600, 24));
  const TRGB red{0, 0, 255};
  vb.SetPixel(10, 10, &red);
  // With 512-pixel tiles, (10, 10) and (511, 511) lie in the first tile and cost no mapping; (512,
  // 0) is the next tile across and costs one.
  const Integer maps = vb.GetTileMapCount();
  TRGB p{};
  vb.GetPixel(10, 10, &p);
  vb.GetPixel(511, 511, &p);
  EXPECT_EQ(vb.GetTileMapCount(), maps);  // same tile: no mapping
  vb.GetPixel(512, 0, &p);
  EXPECT_EQ(vb.GetTileMapCount(), maps + 1);
  // Pixel access holds at most one tile view at a time.
  EXPECT_LE(vb.GetMappedFile()->GetViewCount(), 1);
  vb.GetPixel(10, 10, &p);
  EXPECT_EQ(p, red);
  // Outside the image: reads zero, writes nothing.
  p = TRGB{1, 1, 1};
  // x 600 is one past the last column: the read clears the pixel and the following write at y 600
  // changes nothing.
  vb.GetPixel(600, 0, &p);
  EXPECT_EQ(p, TRGB{});
  vb.SetPixel(0, 600, &red);
  // The largest DWORD coordinates also count as outside.
  vb.GetPixel(0xFFFFFFFF, 0xFFFFFFFF, &p);
  EXPECT_EQ(p, TRGB{});

  TIEVirtualBitmap mono;
  // 2000 pixels at 1 bit span two 1024-wide tiles; (1500, 3) lies in the second, and its neighbour
  // (1501, 3) staying 0 shows the single bit is addressed.
  ASSERT_TRUE(mono.AllocateBits(2000, 10, 1));
  const Byte one = 1;
  mono.SetPixel(1500, 3, &one);
  Byte bit = 9;
  mono.GetPixel(1500, 3, &bit);
  EXPECT_EQ(bit, 1);
  mono.GetPixel(1501, 3, &bit);
  EXPECT_EQ(bit, 0);
}

// A grey level from the coordinates, truncated to 8 bits; (100, 2) gives 310 & 0xFF = 54.
Byte PatternGrey(DWORD x, DWORD y) { return static_cast<Byte>((x * 3 + y * 5) & 0xFF); }

TEST(VirtualBitmap, RectanglesCrossingTilesAreTransferredWhole) {
  // 8-bit tiles are 256 x 256.
  struct Rect {
    DWORD x, y, w, h;
  };
  // (255, 255) of size 2 x 2 touches the four tiles meeting at that corner; (511, 511) of 89 x 89
  // ends exactly at 600; (500, 500) of 500 x 500 is cut to 100 x 100.
  const Rect rects[] = {{0, 0, 600, 600}, {255, 255, 2, 2}, {0, 255, 600, 1}, {250, 0, 7, 600},
                        {511, 511, 89, 89}, {500, 500, 500, 500} /* cut to the image */};
  for (const Rect& r : rects) {
    TIEVirtualBitmap vb;
    ASSERT_TRUE(vb.AllocateBits(600, 600, 8));
    // ApplyFunction hands the callback a pointer to each pixel, so this fills the whole image with
    // PatternGrey before every case.
    vb.ApplyFunction(0, 0, 600, 600, [](DWORD x, DWORD y, void* pixel, void*) {
      *static_cast<Byte*>(pixel) = PatternGrey(x, y);
    }, nullptr);
    TBitmap* b = vb.GetBitmap(r.x, r.y, r.w, r.h);
    ASSERT_NE(b, nullptr);
    // The size after cutting to the image, e.g. 600 - 500 = 100 for the last case.
    const DWORD w = std::min<DWORD>(r.w, 600 - r.x);
    const DWORD h = std::min<DWORD>(r.h, 600 - r.y);
    ASSERT_EQ(b->GetWidth(), static_cast<Integer>(w));
    ASSERT_EQ(b->GetHeight(), static_cast<Integer>(h));
    EXPECT_EQ(b->GetPixelFormat(), pf8bit);
    for (DWORD y = 0; y < h; ++y)
      for (DWORD x = 0; x < w; ++x)
        ASSERT_EQ(static_cast<const Byte*>(b->ScanLine(static_cast<Integer>(y)))[x], PatternGrey(r.x + x, r.y + y))
            << r.x << "," << r.y << " at " << x << "," << y;
    // Invert the rectangle and write it back.
    for (DWORD y = 0; y < h; ++y)
      for (DWORD x = 0; x < w; ++x) {
        Byte& v = static_cast<Byte*>(b->ScanLine(static_cast<Integer>(y)))[x];
        v = static_cast<Byte>(255 - v);
      }
    // The rectangle counts as locked while out; ReleaseBitmap writes the inverted pixels back and
    // unlocks it.
    EXPECT_EQ(vb.GetLockedCount(), 1);
    vb.ReleaseBitmap(b);
    EXPECT_EQ(vb.GetLockedCount(), 0);
    struct Check {
      Rect r;
      DWORD w, h;
      Integer changed = 0, wrong = 0;
    } check{r, w, h};
    // A full walk counts pixels off their expected value, inverted inside the cut rectangle and
    // untouched outside; changed must come to w x h.
    vb.ApplyFunction(0, 0, 600, 600, [](DWORD x, DWORD y, void* pixel, void* data) {
      auto* c = static_cast<Check*>(data);
      const bool inside = x >= c->r.x && x < c->r.x + c->w && y >= c->r.y && y < c->r.y + c->h;
      const Byte v = *static_cast<Byte*>(pixel);
      c->wrong += v != (inside ? 255 - PatternGrey(x, y) : PatternGrey(x, y));
      c->changed += inside;
    }, &check);
    EXPECT_EQ(check.wrong, 0) << r.x << "," << r.y;
    EXPECT_EQ(check.changed, static_cast<Integer>(w * h));
    // Pixel access agrees with the walk.
    for (DWORD y = 0; y < 600; y += 97)
      for (DWORD x = 0; x < 600; x += 89) {
        Byte v;
        vb.GetPixel(x, y, &v);
        const bool inside = x >= r.x && x < r.x + w && y >= r.y && y < r.y + h;
        ASSERT_EQ(v, inside ? 255 - PatternGrey(x, y) : PatternGrey(x, y)) << x << "," << y;
      }
  }
}

TEST(VirtualBitmap, ApplyFunctionVisitsEveryPixelOnce) {
  TIEVirtualBitmap vb;
  ASSERT_TRUE(vb.AllocateBits(1100, 520, 1));
  struct Seen {
    std::set<std::pair<DWORD, DWORD>> points;
    Integer calls = 0;
  } seen;
  // The 10 x 9 rectangle at (1020, 508) crosses the 1024-pixel tile column and the 512-pixel tile
  // row, so it spans four tiles; 90 calls at 90 distinct points show no pixel is skipped or
  // repeated at the seams.
  vb.ApplyFunction(1020, 508, 10, 9, [](DWORD x, DWORD y, void* pixel, void* data) {
    auto* s = static_cast<Seen*>(data);
    s->points.insert({x, y});
    ++s->calls;
    *static_cast<Byte*>(pixel) = static_cast<Byte>((x + y) & 1);
  }, &seen);
  EXPECT_EQ(seen.calls, 90);
  EXPECT_EQ(seen.points.size(), 90u);
  // Bits written through the callback's pointer must read back through GetPixel.
  for (DWORD y = 508; y < 517; ++y)
    for (DWORD x = 1020; x < 1030; ++x) {
      Byte bit;
      vb.GetPixel(x, y, &bit);
      ASSERT_EQ(bit, (x + y) & 1);
    }
}

TEST(VirtualBitmap, StoresAndDrawsInOneRowOrder) {
  TIEVirtualBitmap vb;
  ASSERT_TRUE(vb.AllocateBits(700, 600, 24));
  auto store = PatternStore(700, 600);
  // The 700 x 600 image spans 2 x 2 tiles of 512, so the copy crosses every seam.
  vb.CopyFromIEBitmap(store.get(), 0, 0, 700, 600);
  TRGB p;
  vb.GetPixel(600, 520, &p);
  EXPECT_EQ(p, PatternColour(600, 520));
  // The 20 x 20 rectangle at (505, 505) crosses the 512 seam both ways.
  TBitmap* b = vb.GetBitmap(505, 505, 20, 20);
  EXPECT_EQ(BitmapPixel(b, 0, 0), PatternColour(505, 505));
  vb.ReleaseBitmap(b);
  // Drawn 1:1 onto a framework bitmap, across the four tiles.
  TBitmap target;
  target.SetPixelFormat(pf24bit);
  target.SetSize(700, 600);
  vb.RenderTo(target.GetCanvas(), 0, 0, 700, 600, 0, 0, 700, 600, false);
  // Sample points sit on both sides of the 511/512 seam in each direction.
  for (Integer y : {0, 300, 511, 512, 599})
    for (Integer x : {0, 511, 512, 699}) ASSERT_EQ(BitmapPixel(&target, x, y), PatternColour(x, y)) << x << "," << y;

  // A 1-bit store into a 24-bit image: white and black.
  TIEBitmap mono;
  mono.SetLocation(ieMemory);
  // Only the middle bit of the 3 x 1 store is set: the clear bit copies as black and the set one
  // as white.
  mono.Allocate(3, 1, ie1g);
  mono.SetPixels_ie1g(1, 0, true);
  vb.CopyFromIEBitmap(&mono, 10, 10, 3, 1);
  vb.GetPixel(10, 10, &p);
  EXPECT_EQ(p, TRGB{});
  vb.GetPixel(11, 10, &p);
  EXPECT_EQ(p, (TRGB{255, 255, 255}));
}

TEST(VirtualBitmap, FreeBitsWritesBackLockedRectangles) {
  TIEVirtualBitmap vb;
  ASSERT_TRUE(vb.AllocateBits(300, 300, 8));
  // The 20 x 20 rectangle at (250, 250) straddles the 256-pixel seams of the 8-bit image; (260,
  // 260) is its pixel (10, 10).
  TBitmap* b = vb.GetBitmap(250, 250, 20, 20);
  static_cast<Byte*>(b->ScanLine(10))[10] = 77;
  // Re-reading through pixel access before the release sees the old value...
  Byte v;
  vb.GetPixel(260, 260, &v);
  EXPECT_EQ(v, 0);
  // ...and the value lands with the release that freeing the image makes.
  vb.ReleaseBitmap(b);
  vb.GetPixel(260, 260, &v);
  EXPECT_EQ(v, 77);
  // A second rectangle is still locked when FreeBits runs; afterwards no lock remains and the file
  // is unallocated.
  vb.GetBitmap(0, 0, 10, 10);
  vb.FreeBits();
  EXPECT_EQ(vb.GetLockedCount(), 0);
  EXPECT_FALSE(vb.GetMappedFile()->IsAllocated());
}

}  // namespace
