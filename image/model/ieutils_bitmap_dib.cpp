// TIEDibbitmap: a 1- or 24-bit DIB section in its own memory DC.
#include <cstdint>
#include <cstring>

#include "image/model/iebitmap.h"
#include "image/model/ieutils.h"

TIEDibbitmap::TIEDibbitmap() {
  // These header fields never change; AllocateBits fills in only the size and depth.
  bitmapInfo_.header.biSize = sizeof(BITMAPINFOHEADER);
  bitmapInfo_.header.biPlanes = 1;
  bitmapInfo_.header.biCompression = BI_RGB;
  // Entries 0 and 1 are black and white, the palette that a 1-bit section is created with.
  bitmapInfo_.colors[0] = RGBQUAD{0, 0, 0, 0};
  bitmapInfo_.colors[1] = RGBQUAD{255, 255, 255, 0};
}

TIEDibbitmap::~TIEDibbitmap() { FreeBits(); }

TIEPixelFormat TIEDibbitmap::GetPixelFormat() const {
  // An empty store has bit count 0 and reports ienull.
  if (bitCount_ == 1) return ie1g;
  if (bitCount_ == 24) return ie24RGB;
  return ienull;
}

void TIEDibbitmap::Allocate(Integer width, Integer height, TIEPixelFormat format) {
  // Any other format is ignored and leaves the store unchanged.
  if (format == ie1g) AllocateBits(width, height, 1);
  else if (format == ie24RGB) AllocateBits(width, height, 24);
}

void TIEDibbitmap::Assign(TObject* source) {
  auto* dib = dynamic_cast<TIEDibbitmap*>(source);
  // A copy is made only from another DIB store that holds pixels; assigning a store to itself does
  // nothing.
  if (dib == nullptr || dib == this || dib->bits_ == nullptr) return;
  AllocateBits(dib->width_, dib->height_, dib->bitCount_);
  // Allocation can fail, and then the store stays empty.
  if (bits_ == nullptr) return;
  // Both stores now have the same size and depth, so one block of rowLen_ times height_ bytes
  // covers every row.
  std::memcpy(bits_, dib->bits_, static_cast<size_t>(rowLen_) * static_cast<size_t>(height_));
}

void TIEDibbitmap::AllocateBits(Integer width, Integer height, Integer bits) {
  // A bad request returns before FreeBits, so the current pixels survive it.
  if (width <= 0 || height <= 0 || (bits != 1 && bits != 24)) return;
  FreeBits();
  // A row no Integer holds: no section can be made, and the store stays empty as
  // when the platform refuses one.
  if (IEBitmapRowLen64(width, bits) > INT32_MAX) return;
  const Integer rowLen = _BitmapRowLen(width, bits);
  const UInt64 size = static_cast<UInt64>(rowLen) * static_cast<UInt64>(height);
  bitmapInfo_.header.biWidth = width;
  bitmapInfo_.header.biHeight = height;
  bitmapInfo_.header.biBitCount = static_cast<WORD>(bits);
  // A size above 32 bits is written as 0, which BI_RGB allows.
  bitmapInfo_.header.biSizeImage = size > 0xFFFFFFFFu ? 0 : static_cast<DWORD>(size);
  dc_ = CreateCompatibleDC(0);
  void* pixels = nullptr;
  dibSection_ = CreateDIBSection(dc_, reinterpret_cast<const BITMAPINFO*>(&bitmapInfo_),
                                 DIB_RGB_COLORS, &pixels, 0, 0);
  if (dibSection_ == 0 || pixels == nullptr) {
    // The platform refused the section: the store stays empty.
    FreeBits();
    return;
  }
  // The DC's previous bitmap is kept so FreeBits can select it back before the DC is deleted.
  oldBitmap_ = SelectObject(dc_, dibSection_);
  bits_ = pixels;
  width_ = width;
  height_ = height;
  bitCount_ = bits;
  rowLen_ = rowLen;
}

void TIEDibbitmap::FreeBits() {
  if (dc_ != 0) {
    // The section is deselected before the DC and the section are deleted.
    if (oldBitmap_ != 0) SelectObject(dc_, oldBitmap_);
    DeleteDC(dc_);
  }
  if (dibSection_ != 0) DeleteObject(dibSection_);
  dc_ = 0;
  dibSection_ = 0;
  oldBitmap_ = 0;
  bits_ = nullptr;
  width_ = height_ = bitCount_ = rowLen_ = 0;
}

void TIEDibbitmap::CopyToTBitmap(TBitmap* bitmap) {
  if (bitmap == nullptr || bits_ == nullptr) return;
  // The bitmap is cut to one pixel before its format is set, then given the full size, so the
  // format change has almost no pixels to convert.
  bitmap->SetSize(1, 1);
  bitmap->SetPixelFormat(bitCount_ == 1 ? pf1bit : pf24bit);
  if (bitCount_ == 1) bitmap->SetMonochrome(true);
  bitmap->SetSize(width_, height_);
  for (Integer y = 0; y < height_; ++y)
    std::memcpy(bitmap->ScanLine(y), GetScanLine(y), static_cast<size_t>(rowLen_));
}
