// TIEMask: the plane and its box, the polygon fill, the copies through the mask and
// the translation.
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "image/model/iebitmap.h"
#include "image/model/iemask.h"
#include "image/model/ieutils.h"
#include "image/model/ieutils_internal.h"
#include "image/proc/dadiravproc.h"

TIEMask::TIEMask() = default;

TIEMask::~TIEMask() = default;

// The old plane and box go first. A width or height of 0 or less, or a depth other than 1 or 8,
// therefore leaves an empty mask of depth 0. Otherwise the size is computed in 64 bits from the
// padded row length, too large a size raises EOutOfMemory, and the new plane is all zeros.
void TIEMask::AllocateBits(Integer width, Integer height, Integer bitsPerPixel) {
  FreeBits();
  SetEmptyBox();
  full_ = false;
  if (width <= 0 || height <= 0 || (bitsPerPixel != 1 && bitsPerPixel != 8)) return;
  const Integer rowLen = _BitmapRowLen(width, bitsPerPixel);
  const UInt64 size = static_cast<UInt64>(rowLen) * static_cast<UInt64>(height);
  if (size > bits_.max_size()) throw EOutOfMemory("Out of memory");
  bits_.assign(static_cast<size_t>(size), 0);
  width_ = width;
  height_ = height;
  bitsPerPixel_ = bitsPerPixel;
  rowLen_ = rowLen;
}

void TIEMask::FreeBits() {
  // Swapping with an empty vector releases the memory, which clear() would keep.
  std::vector<Byte>().swap(bits_);
  width_ = height_ = bitsPerPixel_ = rowLen_ = 0;
}

void TIEMask::Assign(const TIEMask* source) {
  if (source == nullptr || source == this) return;
  if (source->bitsPerPixel_ == 0) {
    FreeBits();
  } else {
    // AllocateBits sets the sizes, then the bits are copied; the box and the full flag are taken
    // as they are.
    AllocateBits(source->width_, source->height_, source->bitsPerPixel_);
    bits_ = source->bits_;
  }
  SetBox(source->x1_, source->y1_, source->x2_, source->y2_);
  full_ = source->full_;
}

void TIEMask::Resize(Integer width, Integer height) {
  const Integer bpp = bitsPerPixel_;
  if (bpp == 0) return;
  // The old plane is moved out so AllocateBits can build the new one. Sizes and box are saved
  // first because AllocateBits resets them.
  const std::vector<Byte> old = std::move(bits_);
  const Integer oldHeight = height_;
  const Integer oldRowLen = rowLen_;
  const Integer x1 = x1_, y1 = y1_, x2 = x2_, y2 = y2_;
  const bool full = full_;
  AllocateBits(width, height, bpp);
  full_ = full;
  SetBox(x1, y1, x2, y2);
  if (bitsPerPixel_ == 0) return;
  const Integer rows = std::min(oldHeight, height_);
  const size_t bytes = static_cast<size_t>(std::min(oldRowLen, rowLen_));
  // The old plane keeps row y at (oldHeight - y - 1) × oldRowLen, bottom row first. The top-left
  // part common to both sizes is kept, and the rest of the new plane stays zero.
  for (Integer y = 0; y < rows; ++y)
    std::memcpy(GetScanLine(y), old.data() + static_cast<size_t>(oldHeight - y - 1) * static_cast<size_t>(oldRowLen),
                bytes);
  if (!IsEmpty()) {
    // The box is cut to the new plane; an empty box stays empty.
    x1_ = std::min(x1_, width_ - 1);
    y1_ = std::min(y1_, height_ - 1);
    x2_ = std::min(x2_, width_ - 1);
    y2_ = std::min(y2_, height_ - 1);
  }
}

void TIEMask::SetPixel(Integer x, Integer y, Integer value) {
  // Points outside the plane are ignored, and a zero value never shrinks the box.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  if (value != 0) {
    x1_ = std::min(x1_, x);
    y1_ = std::min(y1_, y);
    x2_ = std::max(x2_, x);
    y2_ = std::max(y2_, y);
  }
  UpdateFull(value);
  Byte* row = GetScanLine(y);
  if (bitsPerPixel_ == 8)
    row[x] = static_cast<Byte>(value);
  else
    _SetPixelbw(row, x, value);
}

Integer TIEMask::GetPixel(Integer x, Integer y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  // GetScanLine is not const, so it is called through a cast; the plane is only read.
  const Byte* row = const_cast<TIEMask*>(this)->GetScanLine(y);
  return bitsPerPixel_ == 8 ? row[x] : _GetPixelbw(row, x);
}

void TIEMask::Fill(Integer value) {
  // Fill leaves the box as it is; Empty calls it and then empties the box.
  std::fill(bits_.begin(), bits_.end(), static_cast<Byte>(value));
  full_ = bitsPerPixel_ != 8 || value == 255;
}

void TIEMask::Empty() {
  Fill(0);
  SetEmptyBox();
}

void TIEMask::SyncFull() {
  full_ = std::all_of(bits_.begin(), bits_.end(), [](Byte b) { return b == 255; });
}

void TIEMask::Negative() {
  // Only 1-bit masks with a non-empty box are inverted.
  if (bitsPerPixel_ != 1 || IsEmpty()) return;
  full_ = false;
  SetEmptyBox();
  for (Integer y = 0; y < height_; ++y) {
    Byte* row = GetScanLine(y);
    // Every byte is inverted, padding included, which is why the box is rebuilt from pixel reads
    // below.
    for (Integer i = 0; i < rowLen_; ++i) row[i] = static_cast<Byte>(~row[i]);
    // The box from the pixels now set (padding bits are not pixels).
    Integer first = -1, last = -1;
    for (Integer x = 0; x < width_; ++x) {
      if (_GetPixelbw(row, x) == 0) continue;
      if (first < 0) first = x;
      last = x;
    }
    if (first < 0) continue;
    x1_ = std::min(x1_, first);
    x2_ = std::max(x2_, last);
    y1_ = std::min(y1_, y);
    y2_ = std::max(y2_, y);
  }
}

// dx and dy are in-out. Without clip they are reduced so the whole box stays in the plane, and the
// caller gets back the shift that was applied; with clip, content that leaves the plane is lost.
// With width 100, a box in columns 90..95 and dx = 10, bx2 + dx = 105 passes the edge, so dx
// becomes 100 - 95 - 1 = 4.
void TIEMask::TranslateBitmap(Integer& dx, Integer& dy, bool clip) {
  if (bitsPerPixel_ == 0 || IsEmpty()) return;
  // The box as it is, kept inside the plane.
  const Integer bx1 = std::max(x1_, 0), by1 = std::max(y1_, 0);
  const Integer bx2 = std::min(x2_, width_ - 1), by2 = std::min(y2_, height_ - 1);
  if (bx1 > bx2 || by1 > by2) return;
  if (!clip) {
    if (Int64{bx1} + dx < 0) dx = -bx1;
    if (Int64{bx2} + dx >= width_) dx = width_ - bx2 - 1;
    if (Int64{by1} + dy < 0) dy = -by1;
    if (Int64{by2} + dy >= height_) dy = height_ - by2 - 1;
  }
  // A zero shift leaves plane and box untouched.
  if (dx == 0 && dy == 0) return;
  const Int64 mx = dx, my = dy;

  if (bitsPerPixel_ == 1) {
    // The box columns of its rows go aside; those rows are cleared; then what lands
    // inside the plane is written back at the moved place.
    const Integer bw = bx2 - bx1 + 1;
    const Integer tempRowLen = (bw + 7) / 8;
    std::vector<Byte> temp(static_cast<size_t>(tempRowLen) * static_cast<size_t>(by2 - by1 + 1));
    for (Integer y = by1; y <= by2; ++y) {
      Byte* row = GetScanLine(y);
      _CopyBits(temp.data() + static_cast<size_t>(y - by1) * tempRowLen, row, 0, bx1, bw, rowLen_);
      // Whole rows are cleared, so every set pixel of these rows is expected to lie inside the
      // box.
      std::memset(row, 0, static_cast<size_t>(rowLen_));
    }
    const Int64 left = bx1 + mx;
    const Int64 skip = std::max<Int64>(0, -left);                      // columns cut on the left
    const Int64 end = std::min<Int64>(bx2 + mx, width_ - 1);           // last column kept
    // For bx1 = 2, bx2 = 9 and mx = -5: left = -3, skip = 3, end = 4 and count = 5, so box columns
    // 5..9 land at 0..4.
    const Int64 count = end - (left + skip) + 1;
    // count ≤ 0 means everything leaves the plane sideways, and then no row is written.
    for (Integer y = by1; y <= by2 && count > 0; ++y) {
      const Int64 ty = y + my;
      if (ty < 0 || ty >= height_) continue;
      _CopyBits(GetScanLine(static_cast<Integer>(ty)), temp.data() + static_cast<size_t>(y - by1) * tempRowLen,
                static_cast<Integer>(left + skip), static_cast<Integer>(skip), static_cast<Integer>(count), tempRowLen);
    }
  } else {
    // The box's pixels are written at their moved place into a cleared plane, which
    // then replaces this one.
    std::vector<Byte> moved(bits_.size(), Byte{0});
    for (Integer y = by1; y <= by2; ++y) {
      const Int64 ty = y + my;
      if (ty < 0 || ty >= height_) continue;
      const Byte* src = GetScanLine(y);
      // The destination row index counts from the bottom, as the plane does.
      Byte* dest = moved.data() + static_cast<size_t>(height_ - ty - 1) * static_cast<size_t>(rowLen_);
      for (Integer x = bx1; x <= bx2; ++x) {
        const Int64 tx = x + mx;
        if (tx >= 0 && tx < width_) dest[tx] = src[x];
      }
    }
    bits_.swap(moved);
  }

  // The box moves with its content; what leaves the plane is cut away.
  const Int64 nx1 = std::max<Int64>(bx1 + mx, 0), ny1 = std::max<Int64>(by1 + my, 0);
  const Int64 nx2 = std::min<Int64>(bx2 + mx, width_ - 1), ny2 = std::min<Int64>(by2 + my, height_ - 1);
  if (nx1 > nx2 || ny1 > ny2)
    SetEmptyBox();
  else
    SetBox(static_cast<Integer>(nx1), static_cast<Integer>(ny1), static_cast<Integer>(nx2),
           static_cast<Integer>(ny2));
}

// Returns the number of pixels drawn, or 0 when there is no plane or y is outside it. When the
// clipped span is empty, the result is x2 - x1 + 1, zero or negative: 120..130 in a plane 100 wide
// gives -20.
Integer TIEMask::DrawHorizontalLine(Integer value, Integer x1, Integer x2, Integer y) {
  if (bitsPerPixel_ == 0 || y < 0 || y >= height_) return 0;
  x1 = std::max(x1, 0);
  x2 = std::min(x2, width_ - 1);
  if (x2 < x1) return x2 - x1 + 1;
  UpdateFull(value);
  Byte* row = GetScanLine(y);
  if (bitsPerPixel_ == 8) {
    std::memset(row + x1, static_cast<Byte>(value), static_cast<size_t>(x2 - x1 + 1));
  } else {
    // In a 1-bit plane the bits are set whatever value is; value matters only to UpdateFull and to
    // 8-bit planes. For x1 = 3 and x2 = 20: bits 3..7 one by one, then (21 - 8) / 8 = 1 whole byte
    // for 8..15, then 16..20 one by one.
    Integer x = x1;
    for (; x <= x2 && (x & 7) != 0; ++x) row[x >> 3] |= iebitmask1[x & 7];
    const Integer wholeBytes = (x2 + 1 - x) / 8;
    if (wholeBytes > 0) {
      std::memset(row + (x >> 3), 0xFF, static_cast<size_t>(wholeBytes));
      x += wholeBytes * 8;
    }
    for (; x <= x2; ++x) row[x >> 3] |= iebitmask1[x & 7];
  }
  return x2 - x1 + 1;
}

void TIEMask::DrawPolygon(Integer value, const POINT* points, Integer count) {
  if (points == nullptr || count <= 0) return;
  Integer start = 0;
  // A point whose x is kPolygonBreak ends a polygon, and i == count ends the last one. Runs
  // without points, from two breaks in a row or one at either end, are skipped.
  for (Integer i = 0; i <= count; ++i) {
    if (i < count && points[i].x != kPolygonBreak) continue;
    if (i > start) DrawSinglePolygon(value, points + start, i - start);
    start = i + 1;
  }
}

using ieutils_detail::ClampToInteger;

namespace {

// One non-horizontal edge of the scan-line fill, oriented downward. Its x on each
// row follows the integer stepping of the fill: x += dx div dy, the error term
// collects 2 x (dx mod dy) and corrects x by one when it passes dy.
struct PolyEdge {
  Int64 topX;
  Int64 topY;
  Int64 bottomY;
  // dy is always positive: edges with both ends on one row are never made, and top is the end with
  // the smaller y.
  Int64 dx;
  Int64 dy;
  // x and err describe the edge on the row last stepped to; for the top row they are topX and 0.
  Int64 x;
  Int64 err;

  void Advance() {
    // Division truncates toward zero, so dx % dy has the sign of dx and the correction runs the
    // same way. With dx = 3 and dy = 2, the first step gives x + 1 and err 2. The second gives x +
    // 1 and err 4 > 2, so x gets 1 more and err becomes 0, ending at topX + 3, the bottom end.
    x += dx / dy;
    err += 2 * (dx % dy);
    if (dx > 0) {
      if (err > dy) {
        x += 1;
        err -= 2 * dy;
      }
    } else if (err < -dy) {
      x -= 1;
      err += 2 * dy;
    }
  }

  // The state after k steps from the top row, without stepping through them.
  void AdvanceTo(Int64 k) {
    using Wide = __int128;
    const Int64 r = dx % dy;
    // 2 × k × r may not fit in 64 bits, hence the 128-bit products.
    const Wide twoKR = Wide{2} * k * r;
    x = topX + k * (dx / dy);
    Wide c;
    if (dx > 0) {
      // The error stays in (-dy, dy]: c corrections of 2 dy each.
      c = CeilDiv(twoKR - dy, Wide{2} * dy);
      // c is the number of corrections Advance would make in k steps. For dx = 3, dy = 2 and k =
      // 2: twoKR = 4 and c = ceil(2 / 4) = 1, so x = topX + 2 + 1 and err = 0, as stepping gives.
      x += static_cast<Int64>(c);
      err = static_cast<Int64>(twoKR - Wide{2} * dy * c);
    } else {
      // The error stays in [-dy, dy).
      c = CeilDiv(-Wide{dy} - twoKR, Wide{2} * dy);
      x -= static_cast<Int64>(c);
      err = static_cast<Int64>(twoKR + Wide{2} * dy * c);
    }
  }

  static __int128 CeilDiv(__int128 a, __int128 b) {  // b > 0
    // Truncating division rounds toward zero, which for a negative a is already the ceiling: a =
    // -3 and b = 2 give -1.
    return a >= 0 ? (a + b - 1) / b : -((-a) / b);
  }
};

}  // namespace

void TIEMask::DrawSinglePolygon(Integer value, const POINT* points, Integer count) {
  if (points == nullptr || count <= 0 || bitsPerPixel_ == 0) return;
  // The box before this polygon, restored when the polygon writes nothing.
  const Integer oldX1 = x1_, oldY1 = y1_, oldX2 = x2_, oldY2 = y2_;
  if (value != 0) {
    for (Integer i = 0; i < count; ++i) {
      x1_ = std::min(x1_, points[i].x);
      y1_ = std::min(y1_, points[i].y);
      if (points[i].x > x2_) x2_ = points[i].x - 1;
      if (points[i].y > y2_) y2_ = points[i].y - 1;
    }
    // The grown box is clamped to the plane.
    x1_ = std::clamp(x1_, 0, width_ - 1);
    y1_ = std::clamp(y1_, 0, height_ - 1);
    x2_ = std::clamp(x2_, 0, width_ - 1);
    y2_ = std::clamp(y2_, 0, height_ - 1);
  }

  std::vector<PolyEdge> edges;
  Int64 minY = points[0].y, maxY = points[0].y;
  for (Integer i = 0; i < count; ++i) {
    const POINT& p = points[i];
    // The last point joins the first. Edges with both ends on one row are left out, since the fill
    // works row by row.
    const POINT& q = points[(i + 1) % count];
    minY = std::min<Int64>(minY, p.y);
    maxY = std::max<Int64>(maxY, p.y);
    if (p.y == q.y) continue;
    const POINT& top = p.y < q.y ? p : q;
    const POINT& bottom = p.y < q.y ? q : p;
    edges.push_back(PolyEdge{top.x, top.y, bottom.y, Int64{bottom.x} - top.x, Int64{bottom.y} - top.y, top.x, 0});
  }
  // Edges are taken in order of their top row below.
  std::sort(edges.begin(), edges.end(), [](const PolyEdge& a, const PolyEdge& b) { return a.topY < b.topY; });

  // Rows above the plane are stepped over at once; rows below it are not visited.
  const Int64 firstRow = std::max<Int64>(minY, 0);
  // lastRow may be height_, a row that edges are stepped to but that is never drawn.
  const Int64 lastRow = std::min<Int64>(maxY, height_);
  std::vector<PolyEdge> active;
  size_t next = 0;
  // Edges that started above the first row and are still running there.
  for (; next < edges.size() && edges[next].topY < firstRow; ++next) {
    PolyEdge e = edges[next];
    // Edges that ended before firstRow are dropped. The rest get the state of the row above
    // firstRow, so the single Advance in the loop brings them to firstRow; an edge with topY = -10
    // is set 9 steps in and reaches row 0 after 10.
    if (e.bottomY <= firstRow - 1) continue;
    e.AdvanceTo(firstRow - 1 - e.topY);
    active.push_back(e);
  }

  Int64 written = 0;
  // An edge covers rows topY..bottomY - 1 and leaves on its bottom row, so a vertex shared by two
  // edges is counted once.
  for (Int64 y = firstRow; y <= lastRow; ++y) {
    // Edges ending here leave; the others advance one row.
    active.erase(std::remove_if(active.begin(), active.end(), [y](const PolyEdge& e) { return e.bottomY == y; }),
                 active.end());
    for (PolyEdge& e : active) e.Advance();
    // New edges join at their top x, without a step.
    for (; next < edges.size() && edges[next].topY == y; ++next) active.push_back(edges[next]);
    std::sort(active.begin(), active.end(), [](const PolyEdge& a, const PolyEdge& b) {
      // At equal x the smaller slope dx/dy comes first, compared by cross-multiplication since
      // both dy are positive.
      if (a.x != b.x) return a.x < b.x;
      return a.dx * b.dy < b.dx * a.dy;  // the smaller slope dx/dy first
    });
    if (y >= height_) break;
    // Even-odd fill: each pair of edges spans from the first edge's x to one before the second's;
    // a last unpaired edge draws nothing.
    for (size_t i = 0; i + 1 < active.size(); i += 2) {
      const Int64 xa = active[i].x, xb = active[i + 1].x;
      if (xb - 1 < xa) continue;
      // The 64-bit x values are saturated to Integer, and DrawHorizontalLine clips them to the
      // plane.
      const Integer n = DrawHorizontalLine(value, ClampToInteger(xa), ClampToInteger(xb - 1), static_cast<Integer>(y));
      if (n > 0) written += n;
    }
  }
  // A polygon that writes nothing leaves the box as it found it.
  if (written == 0) SetBox(oldX1, oldY1, oldX2, oldY2);
}

// Both bitmaps must share one pixel format, 24-bit RGB or 1-bit, or nothing happens. A cropped
// bitmap holds the plane from the box corner (x1_, y1_), so its coordinates are plane coordinates
// minus that corner.
void TIEMask::CopyIEBitmap(TIEBitmap* dest, TIEBitmap* source, bool destCropped, bool sourceCropped) {
  if (dest == nullptr || source == nullptr || bitsPerPixel_ == 0 || IsEmpty()) return;
  const TIEPixelFormat format = source->GetPixelFormat();
  if (format != dest->GetPixelFormat() || (format != ie24RGB && format != ie1g)) return;
  const Integer sox = sourceCropped ? x1_ : 0, soy = sourceCropped ? y1_ : 0;
  const Integer dox = destCropped ? x1_ : 0, doy = destCropped ? y1_ : 0;
  // The box, clipped to the plane and to both stores (a cropped store holds only
  // the part of the box that it is large enough for).
  const Int64 cx1 = std::max<Int64>({x1_, 0, sox, dox});
  const Int64 cy1 = std::max<Int64>({y1_, 0, soy, doy});
  const Int64 cx2 = std::min<Int64>({x2_, width_ - 1, Int64{sox} + source->GetWidth() - 1,
                                     Int64{dox} + dest->GetWidth() - 1});
  const Int64 cy2 = std::min<Int64>({y2_, height_ - 1, Int64{soy} + source->GetHeight() - 1,
                                     Int64{doy} + dest->GetHeight() - 1});
  if (cx1 > cx2 || cy1 > cy2) return;
  const Integer bx1 = static_cast<Integer>(cx1), bx2 = static_cast<Integer>(cx2);
  const Integer by1 = static_cast<Integer>(cy1), by2 = static_cast<Integer>(cy2);
  const bool sameStore = dest == source;
  std::vector<Byte> sourceRow;
  for (Integer y = by1; y <= by2; ++y) {
    const Byte* m = GetScanLine(y);
    const Byte* s = static_cast<const Byte*>(source->GetScanLine(y - soy));
    if (sameStore) {
      // One store: the source row is kept while the destination row is fetched.
      sourceRow.assign(s, s + source->GetRowLen());
      s = sourceRow.data();
    }
    Byte* d = static_cast<Byte*>(dest->GetScanLine(y - doy));
    for (Integer x = bx1; x <= bx2; ++x) {
      const Integer sx = x - sox, dx = x - dox;
      // The mask value at this pixel: 0..255 for an 8-bit mask, 0 or 1 for a 1-bit one.
      const Integer mv = bitsPerPixel_ == 8 ? m[x] : _GetPixelbw(m, x);
      if (mv == 0) continue;
      if (format == ie1g) {
        // In a 1-bit bitmap any non-zero mask value copies the source bit.
        _SetPixelbw(d, dx, _GetPixelbw(s, sx));
      } else if (bitsPerPixel_ == 1) {
        // A 1-bit mask copies whole RGB pixels.
        reinterpret_cast<TRGB*>(d)[dx] = reinterpret_cast<const TRGB*>(s)[sx];
      } else {
        const Byte* sp = s + 3 * static_cast<size_t>(sx);
        Byte* dp = d + 3 * static_cast<size_t>(dx);
        // An 8-bit mask blends by mv / 256: d = 0, s = 200 and mv = 128 give 100, while mv = 255
        // with d = 0 and s = 255 gives 254.
        for (Integer c = 0; c < 3; ++c) dp[c] = static_cast<Byte>(dp[c] + (((sp[c] - dp[c]) * mv) >> 8));
      }
    }
  }
}

// Same rules as CopyIEBitmap, on TBitmap scan lines. Copying a bitmap onto itself does nothing.
void TIEMask::CopyBitmap(TBitmap* dest, TBitmap* source, bool destCropped, bool sourceCropped) {
  if (dest == nullptr || source == nullptr || bitsPerPixel_ == 0 || IsEmpty()) return;
  const TPixelFormat format = source->GetPixelFormat();
  if (format != dest->GetPixelFormat() || (format != pf24bit && format != pf1bit)) return;
  const Integer sox = sourceCropped ? x1_ : 0, soy = sourceCropped ? y1_ : 0;
  const Integer dox = destCropped ? x1_ : 0, doy = destCropped ? y1_ : 0;
  const Int64 cx1 = std::max<Int64>({x1_, 0, sox, dox});
  const Int64 cy1 = std::max<Int64>({y1_, 0, soy, doy});
  const Int64 cx2 = std::min<Int64>({x2_, width_ - 1, Int64{sox} + source->GetWidth() - 1,
                                     Int64{dox} + dest->GetWidth() - 1});
  const Int64 cy2 = std::min<Int64>({y2_, height_ - 1, Int64{soy} + source->GetHeight() - 1,
                                     Int64{doy} + dest->GetHeight() - 1});
  if (cx1 > cx2 || cy1 > cy2 || source == dest) return;
  for (Integer y = static_cast<Integer>(cy1); y <= cy2; ++y) {
    const Byte* m = GetScanLine(y);
    const Byte* s = static_cast<const Byte*>(source->ScanLine(y - soy));
    Byte* d = static_cast<Byte*>(dest->ScanLine(y - doy));
    for (Integer x = static_cast<Integer>(cx1); x <= cx2; ++x) {
      const Integer mv = bitsPerPixel_ == 8 ? m[x] : _GetPixelbw(m, x);
      if (mv == 0) continue;
      const Integer sx = x - sox, dx = x - dox;
      if (format == pf1bit) {
        _SetPixelbw(d, dx, _GetPixelbw(s, sx));
      } else if (bitsPerPixel_ == 1) {
        reinterpret_cast<TRGB*>(d)[dx] = reinterpret_cast<const TRGB*>(s)[sx];
      } else {
        const Byte* sp = s + 3 * static_cast<size_t>(sx);
        Byte* dp = d + 3 * static_cast<size_t>(dx);
        for (Integer c = 0; c < 3; ++c) dp[c] = static_cast<Byte>(dp[c] + (((sp[c] - dp[c]) * mv) >> 8));
      }
    }
  }
}
