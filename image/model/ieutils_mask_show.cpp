// TIEMask on screen: the inverted selection, the marching outline and the marked
// outside, each as a zoomed view shows the mask.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "image/model/iemask.h"
#include "image/proc/dadiravproc.h"

namespace {

// Steps are 14-bit fixed point: source pixels per display pixel x 16384.
constexpr Integer kStepShift = 14;
// One step unit is 1.0 source pixel per display pixel. For example, 100 source columns shown
// across 400 display columns give 0.25 × 16384 = 4096.
constexpr Int64 kStepOne = Int64{1} << kStepShift;

}  // namespace

// Samples the 1-bit mask into outlineBits_ at display resolution. Display column c reads source
// column xSrc + (xStep·c >> 14), and rows work the same way. Only display cells that can show the
// box x1_..x2_, y1_..y2_ are sampled; every other cell stays clear. It returns false, leaving the
// plane untouched, for a mask that is not 1-bit or is empty, for any size below 1, or for a step
// that truncates to 0. It passes the steps back so callers index the plane the same way.
bool TIEMask::BuildZoomedPlane(Integer dxDst, Integer dyDst, Integer xSrc, Integer ySrc, Integer dxSrc,
                               Integer dySrc, Integer planeWidth, Integer planeHeight, Int64& xStep,
                               Int64& yStep) {
  if (bitsPerPixel_ != 1 || IsEmpty()) return false;
  if (dxDst < 1 || dyDst < 1 || dxSrc < 1 || dySrc < 1 || planeWidth < 1 || planeHeight < 1)
    return false;
  xStep = static_cast<Int64>(std::trunc(static_cast<double>(dxSrc) / dxDst * kStepOne));
  yStep = static_cast<Int64>(std::trunc(static_cast<double>(dySrc) / dyDst * kStepOne));
  // A step truncates to 0 only when the display is more than 16384 times larger than the source
  // along that axis.
  if (xStep < 1 || yStep < 1) return false;

  // The plane holds the start of the display rectangle; its bits are those the whole
  // plane would have there.
  const Integer planeW = std::min(dxDst, planeWidth);
  const Integer planeH = std::min(dyDst, planeHeight);
  // The buffer is reused when the size has not changed, but it must still be cleared, because the
  // loop below writes only set bits inside the box range.
  if (planeW != outlineWidth_ || planeH != outlineHeight_) {
    // Each row is packed 8 pixels per byte, rounded up, so a plane 10 wide takes 2 bytes per row.
    outlineRowLen_ = (planeW + 7) / 8;
    outlineBits_.assign(static_cast<size_t>(outlineRowLen_) * static_cast<size_t>(planeH), 0);
    outlineWidth_ = planeW;
    outlineHeight_ = planeH;
  } else {
    std::fill(outlineBits_.begin(), outlineBits_.end(), Byte{0});
  }

  // The display rows and columns that can show the box.
  const Int64 r0 = std::max<Int64>(static_cast<Int64>(std::trunc(static_cast<double>(y1_ - Int64{ySrc}) * dyDst / dySrc)), 0);
  const Int64 r1 = std::min<Int64>(
      static_cast<Int64>(std::trunc(static_cast<double>(dyDst) / dySrc * static_cast<double>(y2_ - Int64{ySrc} + 1))),
      planeH - 1);
  const Int64 c0 = std::max<Int64>(static_cast<Int64>(std::trunc(static_cast<double>(x1_ - Int64{xSrc}) * dxDst / dxSrc)), 0);
  const Int64 c1 = std::min<Int64>(
      static_cast<Int64>(std::trunc(static_cast<double>(dxDst) / dxSrc * static_cast<double>(x2_ - Int64{xSrc} + 1))),
      planeW - 1);
  for (Int64 r = r0; r <= r1; ++r) {
    // Display rows that land above or below the mask are skipped and stay clear.
    const Int64 sy = ySrc + ((yStep * r) >> kStepShift);
    if (sy < 0 || sy >= height_) continue;
    const Byte* row = GetScanLine(static_cast<Integer>(sy));
    Byte* out = outlineBits_.data() + static_cast<size_t>(r) * static_cast<size_t>(outlineRowLen_);
    for (Int64 c = c0; c <= c1; ++c) {
      const Int64 sx = xSrc + ((xStep * c) >> kStepShift);
      if (sx < 0 || sx >= width_) continue;
      // Pixel c goes into byte c>>3, with the leftmost pixel in the high bit (0x80).
      if (_GetPixelbw(row, static_cast<Integer>(sx)) != 0) out[c >> 3] |= static_cast<Byte>(0x80 >> (c & 7));
    }
  }
  return true;
}

// Stretches the whole mask onto the canvas with SRCINVERT. Set bits use the white palette entry,
// so they invert the pixels under them; clear bits are black, so they leave the destination as it
// was. Drawing the same rectangle twice restores it.
void TIEMask::InvertCanvas(TCanvas* canvas, Integer xDst, Integer yDst, Integer dxDst, Integer dyDst,
                           Integer xSrc, Integer ySrc, Integer dxSrc, Integer dySrc) {
  if (canvas == nullptr || bitsPerPixel_ != 1 || IsEmpty()) return;
  if (dxDst < 1 || dyDst < 1 || dxSrc < 1 || dySrc < 1) return;
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colors[2];
  } info{};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = width_;
  // A positive biHeight marks the bits as a bottom-up DIB.
  info.header.biHeight = height_;
  info.header.biPlanes = 1;
  info.header.biBitCount = 1;
  info.header.biCompression = BI_RGB;
  info.header.biSizeImage = static_cast<DWORD>(static_cast<size_t>(rowLen_) * static_cast<size_t>(height_));
  info.colors[0] = RGBQUAD{0, 0, 0, 0};
  info.colors[1] = RGBQUAD{255, 255, 255, 0};
  // The plane is bottom-up: the platform counts its source rows from the bottom.
  const Integer yFromBottom = height_ - (ySrc + dySrc);
  StretchDIBits(canvas->GetHandle(), xDst, yDst, dxDst, dyDst, xSrc, yFromBottom, dxSrc, dySrc, bits_.data(),
                reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, SRCINVERT);
}

// Builds the zoomed plane, then paints each set cell within the shown size that is a border cell.
// A border cell either lies on the box edge where the box starts or ends inside the view, or has a
// clear cell among its up to eight neighbours. Colours alternate in diagonal stripes shifted by
// phase, so advancing phase between calls makes the outline march.
void TIEMask::DrawOutline(TCanvas* canvas, Integer xDst, Integer yDst, Integer dxDst, Integer dyDst, Integer xSrc,
                          Integer ySrc, Integer dxSrc, Integer dySrc, Integer phase, TColor colour1,
                          TColor colour2, Integer shownWidth, Integer shownHeight) {
  if (canvas == nullptr || shownWidth < 1 || shownHeight < 1) return;
  Int64 xStep = 0, yStep = 0;
  // One column and row past the shown part tell whether its last pixels are border.
  const auto plane = [](Integer shown) {
    // The cap keeps shown + 1 from overflowing Integer when shown is already the largest value.
    return static_cast<Integer>(std::min<Int64>(Int64{shown} + 1, 2147483647));
  };
  if (!BuildZoomedPlane(dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, plane(shownWidth),
                        plane(shownHeight), xStep, yStep))
    return;
  const COLORREF rgb1 = static_cast<COLORREF>(ColorToRGB(colour1));
  const COLORREF rgb2 = static_cast<COLORREF>(ColorToRGB(colour2));

  // The range drawn, from the box in fixed-point steps.
  const Int64 r0 = std::max<Int64>((Int64{y1_ - Int64{ySrc}} * kStepOne) / yStep, 0);
  const Int64 r1 = std::min<Int64>(((y2_ - Int64{ySrc} + 1) * kStepOne) / yStep + 1, dyDst - 1);
  const Int64 c0 = std::max<Int64>((Int64{x1_ - Int64{xSrc}} * kStepOne) / xStep, 0);
  const Int64 c1 = std::min<Int64>(((x2_ - Int64{xSrc} + 1) * kStepOne) / xStep + 1, dxDst - 1);

  // Returns true when any cell of the 3×3 block around (c, r), clipped to the display rectangle,
  // is clear in the plane.
  const auto anyClearAround = [&](Int64 c, Int64 r) {
    for (Int64 rr = std::max<Int64>(r - 1, 0); rr <= std::min<Int64>(r + 1, dyDst - 1); ++rr)
      for (Int64 cc = std::max<Int64>(c - 1, 0); cc <= std::min<Int64>(c + 1, dxDst - 1); ++cc)
        if (!OutlineBit(static_cast<Integer>(cc), static_cast<Integer>(rr))) return true;
    return false;
  };

  const HDC dc = canvas->GetHandle();
  // Only the shown part is painted. The extra plane row and column exist only for the neighbour
  // test.
  const Int64 rShown = std::min<Int64>(r1, shownHeight - 1);
  const Int64 cShown = std::min<Int64>(c1, shownWidth - 1);
  for (Int64 r = r0; r <= rShown; ++r) {
    for (Int64 c = c0; c <= cShown; ++c) {
      if (!OutlineBit(static_cast<Integer>(c), static_cast<Integer>(r))) continue;
      bool border;
      // A cell on the box's own edge counts as border even when all its neighbours are set,
      // because the plane outside the box is never sampled.
      if (c == 0 && x1_ >= xSrc)
        border = true;
      else if (c == c1 && xSrc + ((c * xStep) >> kStepShift) >= x2_)
        border = true;
      else if (r == 0 && y1_ >= ySrc)
        border = true;
      else if (r == r1 && ySrc + ((r * yStep) >> kStepShift) >= y2_)
        border = true;
      else
        border = anyClearAround(c, r);
      if (!border) continue;
      const Int64 x = xDst + c, y = yDst + r;
      // Bit 2 of phase + x + y switches every 4 steps along a diagonal. With phase 0, x + y from 0
      // to 3 uses colour2 and 4 to 7 uses colour1.
      const bool first = ((phase + x + y) & 4) != 0;
      ::SetPixel(dc, static_cast<Integer>(x), static_cast<Integer>(y), first ? rgb1 : rgb2);
    }
  }
}

// Marks the unselected area on a 24-bit bitmap. It paints white every cell on an even display row
// and even display column whose zoomed mask bit is clear, which gives a sparse dot grid. Other
// pixel formats and a null bitmap are ignored.
void TIEMask::DrawOuter(TBitmap* bitmap, Integer xDst, Integer yDst, Integer dxDst, Integer dyDst, Integer xSrc,
                        Integer ySrc, Integer dxSrc, Integer dySrc) {
  if (bitmap == nullptr || bitmap->GetPixelFormat() != pf24bit) return;
  Int64 xStep = 0, yStep = 0;
  const Integer width = bitmap->GetWidth();
  const Integer height = bitmap->GetHeight();
  // The plane covers the part of the display rectangle that falls inside the bitmap.
  const auto plane = [](Integer extent, Integer at) {
    // The plane extent is the room left in the bitmap past the display origin, clamped to 0. For
    // example, width 800 and xDst 100 give 700. Zero makes BuildZoomedPlane refuse, so nothing is
    // drawn.
    return static_cast<Integer>(std::clamp<Int64>(Int64{extent} - at, 0, 2147483647));
  };
  if (!BuildZoomedPlane(dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, plane(width, xDst),
                        plane(height, yDst), xStep, yStep))
    return;
  // Even display rows and columns that fall inside the bitmap.
  const Int64 rFirst = std::max<Int64>(0, -Int64{yDst});
  const Int64 rLast = std::min<Int64>(dyDst - 1, Int64{height} - 1 - yDst);
  const Int64 cFirst = std::max<Int64>(0, -Int64{xDst});
  const Int64 cLast = std::min<Int64>(dxDst - 1, Int64{width} - 1 - xDst);
  // Adding r&1 rounds up to an even row, so the dot grid stays anchored to the display rectangle's
  // origin. For example, rFirst 5 starts at 6.
  for (Int64 r = rFirst + (rFirst & 1); r <= rLast; r += 2) {
    TRGB* row = static_cast<TRGB*>(bitmap->ScanLine(static_cast<Integer>(yDst + r)));
    for (Int64 c = cFirst + (cFirst & 1); c <= cLast; c += 2)
      if (!OutlineBit(static_cast<Integer>(c), static_cast<Integer>(r))) row[xDst + c] = TRGB{255, 255, 255};
  }
}
