// Selection helpers: clearing through a mask, copying polygon-shaped areas between
// framework bitmaps through clip regions, and comparing bitmaps.
#include <algorithm>
#include <cstring>
#include <vector>

#include "image/model/iebitmap.h"
#include "image/model/iemask.h"
#include "image/proc/dadiravproc.h"
#include "image/proc/dadiravproc_internal.h"
#include "platform/vcl/Graphics.h"
#include "platform/win/Gdi.h"

using namespace dadiravproc_detail;

namespace {

constexpr Integer kPolygonBreak = 0xFFFFF;

// The sub-polygons of a point list, split at the separator points.
std::vector<std::vector<POINT>> SplitPolygon(const POINT* polygon, Integer count) {
  std::vector<std::vector<POINT>> parts(1);
  for (Integer i = 0; i < count; ++i) {
    if (polygon[i].x == kPolygonBreak) {
      if (!parts.back().empty()) parts.emplace_back();
      continue;
    }
    parts.back().push_back(polygon[i]);
  }
  if (parts.back().empty()) parts.pop_back();
  return parts;
}

// The bounding box of the points, separators skipped (the first two always count).
RECT PolygonBox(const POINT* polygon, Integer count) {
  RECT box{polygon[0].x, polygon[0].y, polygon[0].x, polygon[0].y};
  for (Integer i = 1; i < count; ++i) {
    if (i >= 2 && polygon[i].x == kPolygonBreak) continue;
    box.left = std::min(box.left, polygon[i].x);
    box.top = std::min(box.top, polygon[i].y);
    box.right = std::max(box.right, polygon[i].x);
    box.bottom = std::max(box.bottom, polygon[i].y);
  }
  return box;
}

// Grows bitmap to at least width x height.
void GrowTo(TBitmap* bitmap, Integer width, Integer height) {
  if (bitmap->GetWidth() < width || bitmap->GetHeight() < height)
    bitmap->SetSize(std::max(bitmap->GetWidth(), width), std::max(bitmap->GetHeight(), height));
}

// Runs draw with the sub-polygon as the clip region of canvas; a region that cannot
// be made (a polygon taller than regions go) draws nothing rather than unclipped.
template <typename Draw>
void ThroughPolygon(TCanvas* canvas, const std::vector<POINT>& part, Draw draw) {
  if (part.size() < 3) return;
  HDC dc = canvas->GetHandle();
  HRGN region = CreatePolygonRgn(part.data(), static_cast<Integer>(part.size()), ALTERNATE);
  if (region == 0) return;
  SelectClipRgn(dc, region);
  draw();
  SelectClipRgn(dc, 0);
  DeleteObject(region);
}

// The clip regions (alternate fill) of the sub-polygons of three points or more,
// deleted with the object.
class PolygonRegions {
 public:
  PolygonRegions() = default;
  PolygonRegions(const PolygonRegions&) = delete;
  PolygonRegions& operator=(const PolygonRegions&) = delete;
  ~PolygonRegions() {
    for (HRGN region : regions_) DeleteObject(region);
  }
  // False when the region cannot be made (a polygon taller than regions go).
  bool Add(const std::vector<POINT>& part) {
    if (part.size() < 3) return true;
    HRGN region = CreatePolygonRgn(part.data(), static_cast<Integer>(part.size()), ALTERNATE);
    if (region == 0) return false;
    regions_.push_back(region);
    return true;
  }
  // Runs draw with each region as the clip region of canvas.
  template <typename Draw>
  void Each(TCanvas* canvas, Draw draw) const {
    HDC dc = canvas->GetHandle();
    for (HRGN region : regions_) {
      SelectClipRgn(dc, region);
      draw();
      SelectClipRgn(dc, 0);
    }
  }

 private:
  std::vector<HRGN> regions_;
};

bool FitsInteger(Int64 value) { return value >= INT32_MIN && value <= INT32_MAX; }

// A rectangle of the polygon copies in 64 bits (right and bottom exclusive).
struct WideRect {
  Int64 left, top, right, bottom;
};

// Corners and size within an Integer.
bool FitsInteger(const WideRect& r) {
  return FitsInteger(r.left) && FitsInteger(r.top) && FitsInteger(r.right) && FitsInteger(r.bottom) &&
         FitsInteger(r.right - r.left) && FitsInteger(r.bottom - r.top);
}

// Whether dest, grown to at least width x height, is a bitmap that can be made.
bool CanGrowTo(const TBitmap* dest, Int64 width, Int64 height) {
  if (width <= dest->GetWidth() && height <= dest->GetHeight()) return true;
  if (!FitsInteger(width) || !FitsInteger(height)) return false;
  return std::max<Int64>(dest->GetWidth(), width) * std::max<Int64>(dest->GetHeight(), height) <=
         TBitmap::kMaxPixels;
}

// Copies the rectangle target - shift of source into target on dest (shift carries
// source to dest coordinates) through the sub-polygons moved by move. dest first
// grows to hold target's right and bottom plus grow. When that would overflow or
// need a bitmap too large, the rectangle is first limited to what the two bitmaps
// hold: source pixels that exist going to dest pixels at 0 or beyond, the only ones
// a copy can write. What still does not fit copies nothing and leaves dest alone.
void CopyThroughPolygon(TBitmap* source, const POINT* polygon, Integer count, TBitmap* dest,
                        WideRect target, Int64 shiftX, Int64 shiftY, Int64 moveX, Int64 moveY,
                        Integer grow) {
  const auto fits = [&] {
    const WideRect from{target.left - shiftX, target.top - shiftY, target.right - shiftX,
                        target.bottom - shiftY};
    return FitsInteger(target) && FitsInteger(from) &&
           CanGrowTo(dest, target.right + grow, target.bottom + grow);
  };
  if (!fits()) {
    target.left = std::max({target.left, Int64{0}, shiftX});
    target.top = std::max({target.top, Int64{0}, shiftY});
    target.right = std::min<Int64>(target.right, source->GetWidth() + shiftX);
    target.bottom = std::min<Int64>(target.bottom, source->GetHeight() + shiftY);
    if (target.right <= target.left || target.bottom <= target.top || !fits()) return;
  }
  // The clip polygons, moved, must be made of Integer points, and their regions must
  // be made, before dest changes.
  PolygonRegions regions;
  for (std::vector<POINT>& part : SplitPolygon(polygon, count)) {
    for (POINT& p : part) {
      const Int64 x = p.x + moveX, y = p.y + moveY;
      if (!FitsInteger(x) || !FitsInteger(y)) return;
      p = POINT{static_cast<Integer>(x), static_cast<Integer>(y)};
    }
    if (!regions.Add(part)) return;
  }
  GrowTo(dest, static_cast<Integer>(target.right + grow), static_cast<Integer>(target.bottom + grow));
  const TRect to = Rect(static_cast<Integer>(target.left), static_cast<Integer>(target.top),
                        static_cast<Integer>(target.right), static_cast<Integer>(target.bottom));
  const TRect from = Rect(static_cast<Integer>(target.left - shiftX), static_cast<Integer>(target.top - shiftY),
                          static_cast<Integer>(target.right - shiftX),
                          static_cast<Integer>(target.bottom - shiftY));
  regions.Each(dest->GetCanvas(), [&] { dest->GetCanvas()->CopyRect(to, source->GetCanvas(), from); });
}

}  // namespace

void _ClearSelMaskEx(TIEBitmap* bitmap, TIEMask* mask, TColor color) {
  if (!HasPixels(bitmap) || mask == nullptr || mask->IsEmpty()) return;
  const Integer width = mask->GetX2() - mask->GetX1() + 1;
  const Integer height = mask->GetY2() - mask->GetY1() + 1;
  TIEBitmap box;
  box.SetLocation(ieMemory);
  box.Allocate(width, height, bitmap->GetPixelFormat());
  bitmap->CopyRectTo(&box, mask->GetX1(), mask->GetY1(), 0, 0, width, height);
  box.Fill(color);
  mask->CopyIEBitmap(bitmap, &box, false, true);
}

void _CopyPolygonToPoint(TBitmap* source, const POINT* polygon, Integer count, TBitmap* dest,
                         POINT point) {
  if (source == nullptr || dest == nullptr || polygon == nullptr || count < 3) return;
  const RECT box = PolygonBox(polygon, count);
  // The polygon's box of source goes to point in dest, which grows to one pixel past it.
  const Int64 shiftX = static_cast<Int64>(point.x) - box.left;
  const Int64 shiftY = static_cast<Int64>(point.y) - box.top;
  const WideRect target{box.left + shiftX, box.top + shiftY, box.right + shiftX, box.bottom + shiftY};
  CopyThroughPolygon(source, polygon, count, dest, target, shiftX, shiftY, shiftX, shiftY, 1);
}

void _CopyPointToPolygon(TBitmap* source, const POINT* polygon, Integer count, TBitmap* dest,
                         POINT point) {
  if (source == nullptr || dest == nullptr || polygon == nullptr || count < 3) return;
  const RECT box = PolygonBox(polygon, count);
  // The box's size of source at point goes into the polygon's box of dest.
  const Int64 shiftX = static_cast<Int64>(box.left) - point.x;
  const Int64 shiftY = static_cast<Int64>(box.top) - point.y;
  const WideRect target{box.left, box.top, box.right, box.bottom};
  CopyThroughPolygon(source, polygon, count, dest, target, shiftX, shiftY, 0, 0, 0);
}

void _CopyPolygonBitmap(TBitmap* dest, TBitmap* source, Integer x, Integer y,
                        const POINT* polygon, Integer count) {
  if (source == nullptr || dest == nullptr || polygon == nullptr || count < 3) return;
  SetPolyFillMode(dest->GetCanvas()->GetHandle(), ALTERNATE);
  for (const auto& part : SplitPolygon(polygon, count))
    ThroughPolygon(dest->GetCanvas(), part, [&] { dest->GetCanvas()->Draw(x, y, source); });
}

bool _BitmapCompareX(TBitmap* a, TBitmap* b) {
  if (a == nullptr || b == nullptr) return false;
  if (a->GetWidth() != b->GetWidth() || a->GetHeight() != b->GetHeight()) return false;
  // Different pixel formats hold memories of different sizes: never equal.
  if (a->GetPixelFormat() != b->GetPixelFormat()) return false;
  const Integer height = a->GetHeight();
  if (height == 0 || a->GetWidth() == 0) return true;
  const TPixelFormat format = a->GetPixelFormat();
  Integer bits = 0;
  switch (format) {
    case pf1bit: bits = 1; break;
    case pf4bit: bits = 4; break;
    case pf8bit: bits = 8; break;
    case pf15bit:
    case pf16bit: bits = 16; break;
    case pf24bit: bits = 24; break;
    case pf32bit: bits = 32; break;
    default: return false;
  }
  // The meaningful bytes of each row; padding is not compared.
  const size_t fullBytes = static_cast<size_t>(a->GetWidth()) * bits / 8;
  const Integer restBits = static_cast<Integer>(static_cast<size_t>(a->GetWidth()) * bits % 8);
  for (Integer y = 0; y < height; ++y) {
    const Byte* ra = static_cast<const Byte*>(a->ScanLine(y));
    const Byte* rb = static_cast<const Byte*>(b->ScanLine(y));
    if (std::memcmp(ra, rb, fullBytes) != 0) return false;
    if (restBits != 0) {
      const Byte keep = static_cast<Byte>(0xFF00 >> restBits);
      if ((ra[fullBytes] & keep) != (rb[fullBytes] & keep)) return false;
    }
  }
  return true;
}
