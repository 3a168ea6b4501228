// Helpers shared by the sources of unit dadiravproc; not part of its interface.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "image/model/iebitmap.h"
#include "image/model/iemask.h"
#include "image/proc/dadiravproc.h"
#include "platform/vcl/Graphics.h"

namespace dadiravproc_detail {

// Limits the rectangle (right and bottom exclusive) to 0..width, 0..height; false
// when nothing of it remains.
inline bool ClipRect(Integer width, Integer height, Integer& x1, Integer& y1, Integer& x2,
                     Integer& y2) {
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, width);
  y2 = std::min(y2, height);
  return x1 < x2 && y1 < y2;
}

// A store that holds pixels.
inline bool HasPixels(const TIEBitmap* bitmap) {
  return bitmap != nullptr && bitmap->GetWidth() > 0 && bitmap->GetHeight() > 0 &&
         bitmap->GetPixelFormat() != ienull;
}

// A store that holds ie24RGB pixels.
inline bool Is24(const TIEBitmap* bitmap) { return HasPixels(bitmap) && bitmap->GetPixelFormat() == ie24RGB; }

// A mask that selects something.
inline bool HasMask(const TIEMask* mask) { return mask != nullptr && !mask->IsEmpty(); }

// The workers' progress after finished row k (from 1) of n: trunc(k x 100 / (n -
// 0.5)), limited to 100.
inline void ReportRow(const TIEProgressEvent& onProgress, TObject* sender, Integer k, Integer n) {
  if (!onProgress) return;
  const double per = std::trunc(static_cast<double>(k) * 100.0 / (n - 0.5));
  onProgress(sender, per >= 100 ? 100 : (per < 0 ? 0 : static_cast<Integer>(per)));
}

// Whether a store of width x height pixels made at a caller's request can be held:
// one no larger on either side than a picture held already (heldWidth x heldHeight)
// always, a larger one up to the framework bitmap's bound of pixels (the bound the
// readers keep). Sides beyond an Integer never.
inline bool StoreHolds(Int64 width, Int64 height, Int64 heldWidth, Int64 heldHeight) {
  if (width < 0 || height < 0 || width > INT32_MAX || height > INT32_MAX) return false;
  if (width <= heldWidth && height <= heldHeight) return true;
  return width * height <= TBitmap::kMaxPixels;
}

// The accumulator rows per degree of the Hough transform: round(1 / precision), the
// precision reduced to one decimal; 0 when that lies outside 0.1 .. 1 (refused).
inline Integer HoughSteps(double precision) {
  if (!std::isfinite(precision)) return 0;
  precision = std::trunc(precision * 10) / 10;
  if (precision < 0.1 || precision > 1) return 0;
  return static_cast<Integer>(std::lround(1 / precision));
}

// The largest distance from the centre that the Hough transform counts over a width
// x height picture: half its diagonal, truncated.
inline Int64 HoughRadius(Int64 width, Int64 height) {
  const double diagonal = std::sqrt(static_cast<double>(width) * width + static_cast<double>(height) * height);
  return static_cast<Int64>(std::trunc(diagonal / 2));
}

// The counters of the Hough accumulator over a width x height picture: steps x 180
// angles by 2 rmax + 3 distances.
inline Int64 HoughCells(Int64 width, Int64 height, Integer steps) {
  return static_cast<Int64>(steps) * 180 * (2 * HoughRadius(width, height) + 3);
}

inline Integer Gray(Byte r, Byte g, Byte b) { return (21 * r + 71 * g + 8 * b) / 100; }

// Decodes count pixels of a row from column x0 into colours by the store's format
// (ie1g white or black, ie8p palette, grey formats in all channels, ie16g by its
// high byte).
inline void RowColors(const Byte* row, TIEPixelFormat format, const TRGB* palette, Integer x0,
                      Integer count, TRGB* out) {
  switch (format) {
    case TIEPixelFormat::ie1g:
      for (Integer i = 0; i < count; ++i) {
        const Integer x = x0 + i;
        const Byte v = (row[x >> 3] & iebitmask1[x & 7]) != 0 ? 255 : 0;
        out[i] = TRGB{v, v, v};
      }
      break;
    case TIEPixelFormat::ie8p:
      for (Integer i = 0; i < count; ++i) out[i] = palette != nullptr ? palette[row[x0 + i]] : TRGB{};
      break;
    case TIEPixelFormat::ie8g:
      for (Integer i = 0; i < count; ++i) {
        const Byte v = row[x0 + i];
        out[i] = TRGB{v, v, v};
      }
      break;
    case TIEPixelFormat::ie16g:
      for (Integer i = 0; i < count; ++i) {
        const Byte v = row[2 * (x0 + i) + 1];
        out[i] = TRGB{v, v, v};
      }
      break;
    case TIEPixelFormat::ie24RGB:
      std::copy_n(reinterpret_cast<const TRGB*>(row) + x0, count, out);
      break;
    default:
      std::fill_n(out, count, TRGB{});
      break;
  }
}

}  // namespace dadiravproc_detail
