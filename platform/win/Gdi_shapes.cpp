// Pixels, lines (pens and pen mixes), polygons, rectangles, ellipses, fills, focus
// rectangles and 3-D edges.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/win/GdiInternal.h"

namespace gdi {

namespace {

// Ceiling of a / b for b > 0, in 128 bits (steps times lengths may pass 2^63).
int64_t CeilDiv(__int128 a, __int128 b) {
  // Division truncates toward zero, so a negative quotient is already the ceiling and only a
  // positive one with a remainder is raised: 7 / 2 gives 3, raised to 4; -7 / 2 gives -3, which is
  // the ceiling of -3.5.
  __int128 q = a / b;
  if (a % b != 0 && a > 0) ++q;
  return static_cast<int64_t>(q);
}

// Calls f(x, y) for each pixel of the line from (x0, y0) to (x1, y1), end excluded.
// Step i along the major axis lands on the minor offset nearest i * minor / major,
// a tie staying on the start's side.
// Steps [from, to) only, when given.
template <class F>
void LinePoints(Integer x0, Integer y0, Integer x1, Integer y1, int64_t from, int64_t to, F&& f) {
  // Differences are taken in 64 bits. A zero difference still steps +1, which never shows because
  // that axis then never advances.
  int64_t dx = int64_t{x1} - x0, dy = int64_t{y1} - y0;
  int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  Integer sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  // Ties go to the x axis, so a diagonal steps in x. The loops stop at the major length, so the
  // end point is never visited and a zero-length line visits nothing.
  if (adx >= ady) {
    for (int64_t i = from; i < std::min(to, adx); ++i) {
      // m is ceil(i * ady / adx - 1/2), the nearest minor offset with exact halves rounded down.
      // For adx = 4, ady = 2: i = 1 gives ceil(0 / 8) = 0 (0.5 goes toward the start), and i = 3
      // gives ceil(8 / 8) = 1 (1.5 goes to 1).
      int64_t m = CeilDiv(2 * __int128{i} * ady - adx, 2 * __int128{adx});
      f(static_cast<Integer>(x0 + sx * i), static_cast<Integer>(y0 + sy * m));
    }
  } else {
    for (int64_t i = from; i < std::min(to, ady); ++i) {
      int64_t m = CeilDiv(2 * __int128{i} * adx - ady, 2 * __int128{ady});
      f(static_cast<Integer>(x0 + sx * m), static_cast<Integer>(y0 + sy * i));
    }
  }
}

// Draws pen pixels with the pen mix; keeps the dash position along a figure.
class PenPainter {
 public:
  // target_ is declared before s_ and holds the bitmap, so the surface s_ refers to stays alive as
  // long as the painter; the member order matters for this initialisation.
  explicit PenPainter(DCObj& dc)
      : dc_(dc), target_(dc.Target()), s_(*target_->Surf), clip_(s_, dc.St.Clip), enc_(s_) {
    const PenObj& pen = *dc.St.Pen;
    null_ = pen.Style == PS_NULL;
    // A zero or negative width draws as one pixel.
    width_ = std::max(pen.Width, 1);
    fg_ = enc_(ResolveColor(dc.St, pen.Color));
    bg_ = enc_(ResolveColor(dc.St, dc.St.BkColor));
    opaque_ = dc.St.BkMode == OPAQUE;
    rop_ = Rop2ToRop3(dc.St.Rop2);
    vmask_ = s_.ValueMask();
    static const Integer dash[] = {18, 6};
    static const Integer dot[] = {3, 3};
    static const Integer kDashDot[] = {9, 6, 3, 6};
    static const Integer kDashDotDot[] = {9, 3, 3, 3, 3, 3};
    // Dash styles apply only to pens of width 1 or less; wider pens leave pattern_ null and draw
    // solid. Pattern entries are run lengths in pixels: even entries drawn, odd entries gaps.
    if (pen.Width <= 1) {
      switch (pen.Style) {
        case PS_DASH: pattern_ = dash; patternLen_ = 2; break;
        case PS_DOT: pattern_ = dot; patternLen_ = 2; break;
        case PS_DASHDOT: pattern_ = kDashDot; patternLen_ = 4; break;
        case PS_DASHDOTDOT: pattern_ = kDashDotDot; patternLen_ = 6; break;
        default: break;
      }
    }
    // period_ is the pattern's total length (24 for dash, 6 for dot) and stays 0 for solid pens,
    // which makes Skip do nothing.
    for (Integer i = 0; i < patternLen_; ++i) period_ += pattern_[i];
  }

  bool Null() const { return null_; }
  Integer Width() const { return width_; }

  // Each call moves the dash position on by exactly the line's major length, in three parts: the
  // steps before the visible window, the drawn ones, and those after.
  void Line(Integer x0, Integer y0, Integer x1, Integer y1) {
    if (null_) return;
    // Only the steps whose major coordinate can reach the surface are walked; the
    // dash position moves on over the others.
    int64_t dx = int64_t{x1} - x0, dy = int64_t{y1} - y0;
    bool xMajor = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    int64_t start = xMajor ? x0 : y0, step = (xMajor ? dx : dy) < 0 ? -1 : 1;
    // lo and hi widen the surface by the pen's width on the major axis, so a wide pen centred just
    // off the surface still reaches it.
    int64_t lo = -int64_t{width_}, hi = int64_t{xMajor ? s_.Width : s_.Height} + width_;
    int64_t n = xMajor ? (dx < 0 ? -dx : dx) : (dy < 0 ? -dy : dy);
    // Steps are clamped into [first, last]. Example: x from -100 to 50 on a surface 40 wide, width
    // 1: lo = -1, hi = 41, n = 150, first = 99, last = 141; 99 steps are skipped, 43 drawn and 8
    // skipped, 150 in all.
    int64_t first = step > 0 ? lo - start : start - hi, last = step > 0 ? hi - start : start - lo;
    first = std::max<int64_t>(first, 0);
    last = std::min<int64_t>(last, n - 1);
    // A line wholly off the surface draws nothing but still moves the dash position on by all its
    // steps.
    if (first > last) {
      Skip(n);
      return;
    }
    Skip(first);
    if (width_ > 1)
      WideLine(x0, y0, x1, y1, first, last + 1);
    else
      LinePoints(x0, y0, x1, y1, first, last + 1, [&](Integer x, Integer y) { Point(x, y); });
    Skip(n - 1 - last);
  }

  // Moves the dash position on by k steps. Only its place in the pattern counts, so it
  // is kept below the pattern's period and lines of any length cannot overflow it.
  void Skip(int64_t k) {
    // k % period_ keeps the sum below twice the period before the final modulo. Example: period
    // 24, pos_ 20, k = 100 gives (20 + 4) % 24 = 0.
    if (period_ > 0) pos_ = static_cast<Integer>((pos_ + k % period_) % period_);
  }

  // A wide pen's line is the union of its squares along the steps. In each row that
  // union is one span (neighbouring steps move by at most one pixel), so the spans
  // are gathered first and each pixel is drawn once: the cost is the steps times the
  // rows a square covers, not times its area, and a pen mix such as XOR sees every
  // pixel of the stroke once.
  void WideLine(Integer x0, Integer y0, Integer x1, Integer y1, int64_t from, int64_t to) {
    // A square around a step point covers [x - h, x - h + width) on each axis; width 4 gives h = 2
    // and columns x - 2 to x + 1. top and bottom bound every row any square can cover, cut to the
    // surface.
    const int64_t h = width_ / 2;
    const int64_t top = std::max<int64_t>(int64_t{std::min(y0, y1)} - h, 0);
    const int64_t bottom = std::min<int64_t>(int64_t{std::max(y0, y1)} - h + width_, s_.Height);
    if (top >= bottom) return;
    // Each row starts empty (first above second), so a row that no square reaches draws nothing in
    // the loop below.
    std::vector<std::pair<int64_t, int64_t>> spans(static_cast<size_t>(bottom - top),
                                                   {INT64_MAX, INT64_MIN});
    LinePoints(x0, y0, x1, y1, from, to, [&](Integer x, Integer y) {
      const int64_t left = std::max<int64_t>(int64_t{x} - h, 0);
      const int64_t right = std::min<int64_t>(int64_t{x} - h + width_, s_.Width);
      // A square wholly left or right of the surface adds nothing.
      if (left >= right) return;
      const int64_t rowFirst = std::max<int64_t>(int64_t{y} - h, top);
      const int64_t rowEnd = std::min<int64_t>(int64_t{y} - h + width_, bottom);
      for (int64_t row = rowFirst; row < rowEnd; ++row) {
        auto& span = spans[static_cast<size_t>(row - top)];
        span.first = std::min(span.first, left);
        span.second = std::max(span.second, right);
      }
    });
    // Wide lines use only the pen colour, with no dash pattern or background; each pixel still
    // passes Plot's clip test and mix.
    for (int64_t row = top; row < bottom; ++row) {
      const auto& span = spans[static_cast<size_t>(row - top)];
      for (int64_t xx = span.first; xx < span.second; ++xx)
        Plot(static_cast<Integer>(xx), static_cast<Integer>(row), fg_);
    }
  }

  // One pen pixel (a square of the pen's width for wide pens).
  void Point(Integer x, Integer y) {
    bool on = true;
    if (patternLen_) {
      // Walks the runs to find the one holding the position. For dash-dot {9, 6, 3, 6} at position
      // 16: 16 - 9 = 7 (k = 1), 7 - 6 = 1 (k = 2), 1 < 3 stops; k is even, so the pixel is drawn.
      Integer p = pos_ % period_, k = 0;
      while (p >= pattern_[k]) p -= pattern_[k++];
      on = (k & 1) == 0;
      // The position advances for every pixel, drawn or not. Gap pixels are drawn in the
      // background colour only in opaque mode.
      Skip(1);
      if (!on && !opaque_) return;
    }
    uint32_t v = on ? fg_ : bg_;
    // Width-1 pens plot one pixel; wider pens fill a square placed as in WideLine. Line sends only
    // width-1 pens here, while Ellipse passes its edge pixels for pens of any width.
    if (width_ == 1) {
      Plot(x, y, v);
      return;
    }
    // The pen's square, cut to the surface first: a wide pen's pixels off the surface
    // cost nothing (a pen thousands of pixels wide would otherwise visit millions of
    // them at each step).
    const int64_t h = width_ / 2;
    const int64_t top = std::max<int64_t>(int64_t{y} - h, 0);
    const int64_t bottom = std::min<int64_t>(int64_t{y} - h + width_, s_.Height);
    const int64_t left = std::max<int64_t>(int64_t{x} - h, 0);
    const int64_t right = std::min<int64_t>(int64_t{x} - h + width_, s_.Width);
    for (int64_t yy = top; yy < bottom; ++yy)
      for (int64_t xx = left; xx < right; ++xx) Plot(static_cast<Integer>(xx), static_cast<Integer>(yy), v);
  }

  // Clip test first, so hidden pixels are neither read nor written. The pen value is combined with
  // the destination value through the ternary code made from the DC's binary mix, then masked to
  // the bits the surface format holds.
  void Plot(Integer x, Integer y, uint32_t v) {
    if (!clip_.Visible(x, y)) return;
    uint32_t d = 0;
    ReadValues(s_, y, x, 1, &d);
    uint32_t r = Rop3Word(rop_, v, 0, d) & vmask_;
    WriteValues(s_, y, x, 1, &r);
  }

 private:
  DCObj& dc_;
  std::shared_ptr<BitmapObj> target_;
  Surface& s_;
  Clipper clip_;
  ColorEncoder enc_;
  bool null_ = false;
  bool opaque_ = true;
  Integer width_ = 1;
  uint32_t fg_ = 0, bg_ = 0, vmask_ = 0;
  Byte rop_ = 0xF0;
  // pattern_ points at one of the static run tables, or is null for solid pens; pos_ is the place
  // within period_.
  const Integer* pattern_ = nullptr;
  Integer patternLen_ = 0;
  Integer period_ = 0;
  Integer pos_ = 0;
};

// Outline of a closed or open figure in device coordinates.
void Outline(DCObj& dc, const std::vector<POINT>& pts, bool closed) {
  PenPainter pen(dc);
  if (pen.Null() || pts.empty()) return;
  // One painter serves every segment, so the dash pattern runs on across corners. Each segment
  // leaves out its end point, so a shared corner is drawn once, by the segment that starts there.
  for (size_t i = 0; i + 1 < pts.size(); ++i) pen.Line(pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y);
  // The closing segment ends at the first point, which the first segment already drew; an open
  // figure's last point is not drawn. A one-point figure draws nothing.
  if (closed && pts.size() > 1) pen.Line(pts.back().x, pts.back().y, pts.front().x, pts.front().y);
}

// Each point goes through ToDevice with the DC's current state; callers check count first.
std::vector<POINT> ToDevicePoints(const DCState& st, const POINT* points, Integer count) {
  std::vector<POINT> out;
  out.reserve(static_cast<size_t>(count));
  for (Integer i = 0; i < count; ++i) out.push_back(ToDevice(st, points[i].x, points[i].y));
  return out;
}

// Only the colour is set; every other field keeps BrushObj's default.
BrushObj SolidBrush(COLORREF c) {
  BrushObj b;
  b.Color = c;
  return b;
}

// Null when the handle names no DC, with the error already set for the caller.
std::shared_ptr<DCObj> GetDC_(HDC hdc) {
  auto dc = FindDC(hdc);
  if (!dc) SetLastError(ERROR_INVALID_HANDLE);
  return dc;
}

// A brush given to FillRect and friends: a handle, or a system colour index + 1.
std::shared_ptr<BrushObj> BrushArg(HBRUSH brush) {
  // Values 1 to COLOR_COUNT stand for a system colour index plus one, so 6 becomes
  // GetSysColorBrush(5). The result is then resolved like any other brush handle.
  if (brush > 0 && brush <= static_cast<HBRUSH>(COLOR_COUNT)) brush = GetSysColorBrush(static_cast<Integer>(brush) - 1);
  return Find<BrushObj>(brush, Kind::Brush);
}

// The pixel spans of the ellipse inscribed in [l, r) x [t, b) for rows [y0, y1): each
// [first, last] inclusive, or first > last when empty.
std::vector<std::pair<Integer, Integer>> EllipseRows(Integer l, Integer t, Integer r, Integer b, Integer y0,
                                                     Integer y1) {
  std::vector<std::pair<Integer, Integer>> rows;
  // Centre and radii come from the half-open box, so a box 4 wide has rx = 2; each row is sampled
  // at its pixel centre, y + 0.5.
  double cx = (l + 0.0 + r) / 2.0, cy = (t + 0.0 + b) / 2.0, rx = (r - 0.0 - l) / 2.0, ry = (b - 0.0 - t) / 2.0;
  for (Integer y = y0; y < y1; ++y) {
    double ny = (y + 0.5 - cy) / ry;
    double q = 1.0 - ny * ny;
    // A row whose centre lies above or below the ellipse gets the empty pair (1, 0).
    if (q < 0) {
      rows.emplace_back(1, 0);
      continue;
    }
    double hw = rx * std::sqrt(q);
    // Pixel x is kept when its centre x + 0.5 lies within cx ± hw. Example: box 0..4 in both axes,
    // row 0: ny = -0.75, q = 0.4375, hw ≈ 1.32, first = ceil(0.18) = 1, last = floor(2.82) = 2.
    rows.emplace_back(static_cast<Integer>(std::ceil(cx - hw - 0.5)), static_cast<Integer>(std::floor(cx + hw - 0.5)));
  }
  return rows;
}

}  // namespace

}  // namespace gdi

using gdi::BrushArg;
using gdi::BrushObj;
using gdi::Clipper;
using gdi::ColorRefOf;
using gdi::DecodeColor;
using gdi::EllipseRows;
using gdi::EncodeNearest;
using gdi::FillDeviceRect;
using gdi::FillDeviceRows;
using gdi::GetDC_;
using gdi::LinePoints;
using gdi::Outline;
using gdi::PenObj;
using gdi::PenPainter;
using gdi::PolygonRows;
using gdi::ReadValues;
using gdi::ResolveColor;
using gdi::Rop2ToRop3;
using gdi::SolidBrush;
using gdi::Span;
using gdi::Surface;
using gdi::ToDevice;
using gdi::ToDevicePoints;
using gdi::WriteValues;

// Writes the nearest encodable value directly, with no mix, and returns the colour that value
// decodes to, which can differ from the one asked for on palette or 16-bit surfaces. A point
// outside the clip writes nothing and gives CLR_INVALID.
COLORREF SetPixel(HDC hdc, Integer x, Integer y, COLORREF color) {
  auto dc = GetDC_(hdc);
  if (!dc) return CLR_INVALID;
  auto target = dc->Target();
  Surface& s = *target->Surf;
  POINT p = ToDevice(dc->St, x, y);
  if (!Clipper(s, dc->St.Clip).Visible(p.x, p.y)) return CLR_INVALID;
  uint32_t v = EncodeNearest(s, ResolveColor(dc->St, color));
  WriteValues(s, p.y, p.x, 1, &v);
  return ColorRefOf(DecodeColor(s, v));
}

BOOL SetPixelV(HDC hdc, Integer x, Integer y, COLORREF color) {
  return SetPixel(hdc, x, y, color) != CLR_INVALID;
}

// Points outside the clip give CLR_INVALID rather than a colour.
COLORREF GetPixel(HDC hdc, Integer x, Integer y) {
  auto dc = GetDC_(hdc);
  if (!dc) return CLR_INVALID;
  auto target = dc->Target();
  const Surface& s = *target->Surf;
  POINT p = ToDevice(dc->St, x, y);
  if (!Clipper(s, dc->St.Clip).Visible(p.x, p.y)) return CLR_INVALID;
  uint32_t v = 0;
  ReadValues(s, p.y, p.x, 1, &v);
  return ColorRefOf(DecodeColor(s, v));
}

BOOL LineTo(HDC hdc, Integer x, Integer y) {
  auto dc = GetDC_(hdc);
  if (!dc) return FALSE;
  // The current position is kept in logical coordinates and converted at each call.
  POINT a = ToDevice(dc->St, dc->St.Pos.x, dc->St.Pos.y), b = ToDevice(dc->St, x, y);
  // The end pixel is left out, so chained LineTo calls do not draw shared points twice. The
  // position moves even with a null pen.
  PenPainter(*dc).Line(a.x, a.y, b.x, b.y);
  dc->St.Pos = POINT{x, y};
  return TRUE;
}

BOOL LineDDA(Integer x1, Integer y1, Integer x2, Integer y2, LINEDDAPROC proc, LPARAM data) {
  if (!proc) return FALSE;
  // Coordinates pass through untouched, with no DC or transform; INT64_MAX as the end step means
  // the whole line, end point excluded.
  LinePoints(x1, y1, x2, y2, 0, INT64_MAX, [&](Integer x, Integer y) { proc(x, y, data); });
  return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* points, Integer count) {
  auto dc = GetDC_(hdc);
  if (!dc || !points || count < 2) return FALSE;
  Outline(*dc, ToDevicePoints(dc->St, points, count), false);
  return TRUE;
}

BOOL PolylineTo(HDC hdc, const POINT* points, Integer count) {
  auto dc = GetDC_(hdc);
  if (!dc || !points || count < 1) return FALSE;
  // The figure starts at the current position, so count points give count segments.
  std::vector<POINT> pts{ToDevice(dc->St, dc->St.Pos.x, dc->St.Pos.y)};
  for (POINT p : ToDevicePoints(dc->St, points, count)) pts.push_back(p);
  Outline(*dc, pts, false);
  // The new position is the last point in logical coordinates, not the converted one.
  dc->St.Pos = points[count - 1];
  return TRUE;
}

BOOL Polygon(HDC hdc, const POINT* points, Integer count) {
  auto dc = GetDC_(hdc);
  if (!dc || !points || count < 2) return FALSE;
  std::vector<POINT> pts = ToDevicePoints(dc->St, points, count);
  Integer firstY = 0;
  // Only rows on the surface are computed; firstY receives the row of the first returned span
  // list.
  auto rows = PolygonRows(pts.data(), count, dc->St.PolyFillMode, &firstY, 0, dc->Target()->Surf->Height);
  // The fill comes first so that the outline is drawn over its edge pixels.
  if (dc->St.Brush->Style != BS_NULL) FillDeviceRows(*dc, *dc->St.Brush, firstY, rows, Rop2ToRop3(dc->St.Rop2));
  Outline(*dc, pts, true);
  return TRUE;
}

BOOL Rectangle(HDC hdc, Integer left, Integer top, Integer right, Integer bottom) {
  auto dc = GetDC_(hdc);
  if (!dc) return FALSE;
  POINT a = ToDevice(dc->St, left, top), b = ToDevice(dc->St, right, bottom);
  // Corners are ordered after conversion, so swapped arguments or a mirrored mapping give the same
  // box; right and bottom are exclusive.
  Integer l = std::min(a.x, b.x), r = std::max(a.x, b.x), t = std::min(a.y, b.y), bt = std::max(a.y, b.y);
  const PenObj& pen = *dc->St.Pen;
  Byte rop = Rop2ToRop3(dc->St.Rop2);
  // A hollow brush leaves the inside alone whatever the mix.
  BrushObj hollow;
  hollow.Style = BS_NULL;
  const BrushObj& fill = dc->St.Brush->Style == BS_NULL ? hollow : *dc->St.Brush;
  auto fillRect = [&](Integer x0, Integer y0, Integer x1, Integer y1) {
    if (fill.Style != BS_NULL) FillDeviceRect(*dc, fill, x0, y0, x1, y1, rop);
  };
  if (pen.Style == PS_NULL) {
    // With no pen the fill stops one pixel short of the right and bottom edges.
    fillRect(l, t, r - 1, bt - 1);
    return TRUE;
  }
  // A box less than one pixel wide or high draws nothing when a pen is present.
  if (int64_t{r} - l < 1 || int64_t{bt} - t < 1) return TRUE;
  Integer w = std::max(pen.Width, 1);
  if (pen.Style == PS_INSIDEFRAME && w > 1) {
    // The frame lies inside the rectangle: bands of the pen's width.
    w = std::min({w, (r - l + 1) / 2, (bt - t + 1) / 2});
    fillRect(l + w, t + w, r - w, bt - w);
    BrushObj penBrush = SolidBrush(pen.Color);
    // Top and bottom bands span the full width and the side bands fill only between them, so each
    // corner is painted once. The bands use the pen colour as a solid brush with the same mix.
    FillDeviceRect(*dc, penBrush, l, t, r, t + w, rop);
    FillDeviceRect(*dc, penBrush, l, bt - w, r, bt, rop);
    FillDeviceRect(*dc, penBrush, l, t + w, l + w, bt - w, rop);
    FillDeviceRect(*dc, penBrush, r - w, t + w, r, bt - w, rop);
    return TRUE;
  }
  // The one-pixel outline runs on rows t and bt - 1 and columns l and r - 1, inside the box; the
  // fill covers what lies between.
  fillRect(l + 1, t + 1, r - 1, bt - 1);
  Outline(*dc, {POINT{l, t}, POINT{r - 1, t}, POINT{r - 1, bt - 1}, POINT{l, bt - 1}}, true);
  return TRUE;
}

BOOL Ellipse(HDC hdc, Integer left, Integer top, Integer right, Integer bottom) {
  auto dc = GetDC_(hdc);
  if (!dc) return FALSE;
  POINT a = ToDevice(dc->St, left, top), b = ToDevice(dc->St, right, bottom);
  Integer l = std::min(a.x, b.x), r = std::max(a.x, b.x), t = std::min(a.y, b.y), bt = std::max(a.y, b.y);
  if (int64_t{r} - l < 1 || int64_t{bt} - t < 1) return TRUE;
  // Rows one beyond the surface on each side, so that the outline test sees them.
  Integer y0 = std::max(t, -1), y1 = std::min(bt, dc->Target()->Surf->Height + 1);
  if (y0 >= y1) return TRUE;
  auto rows = EllipseRows(l, t, r, bt, y0, y1);
  // From here t is the first computed row, so index i of rows and inside is device row t + i; the
  // geometry above already used the true top.
  t = y0;
  Byte rop = Rop2ToRop3(dc->St.Rop2);
  PenPainter pen(*dc);
  std::vector<std::vector<Span>> inside(rows.size());
  std::vector<POINT> edge;
  // Rows outside the computed window count as outside. The extra row beyond each surface edge
  // takes the false border this gives, so rows on the surface are judged by their real neighbours.
  auto in = [&](Integer row, Integer x) {
    if (row < 0 || row >= static_cast<Integer>(rows.size())) return false;
    return x >= rows[static_cast<size_t>(row)].first && x <= rows[static_cast<size_t>(row)].second;
  };
  for (Integer i = 0; i < static_cast<Integer>(rows.size()); ++i) {
    auto [x0, x1] = rows[static_cast<size_t>(i)];
    // Without a pen the whole span is fill.
    if (pen.Null()) {
      if (x0 <= x1) inside[static_cast<size_t>(i)].push_back(Span{x0, x1 + 1});
      continue;
    }
    // INT32_MIN marks that no interior run is open.
    Integer runStart = INT32_MIN;
    // Columns beyond the surface (and the pen's reach) need no outline test.
    Integer reach = pen.Width() + 1;
    Integer xs = std::max<int64_t>(x0, -reach), xe = std::min<int64_t>(x1, int64_t{dc->Target()->Surf->Width} + reach);
    for (Integer x = xs; x <= xe; ++x) {
      // A pixel is edge when it ends its row or has no ellipse pixel directly above or below; the
      // runs between edge pixels become half-open fill spans.
      bool border = x == x0 || x == x1 || !in(i - 1, x) || !in(i + 1, x);
      if (border) {
        edge.push_back(POINT{x, t + i});
        if (runStart != INT32_MIN) {
          inside[static_cast<size_t>(i)].push_back(Span{runStart, x});
          runStart = INT32_MIN;
        }
      } else if (runStart == INT32_MIN) {
        runStart = x;
      }
    }
    // A run still open at the last column tested closes one past it.
    if (runStart != INT32_MIN) inside[static_cast<size_t>(i)].push_back(Span{runStart, xe + 1});
  }
  // Fill before outline, so edge pixels show the pen.
  if (dc->St.Brush->Style != BS_NULL) FillDeviceRows(*dc, *dc->St.Brush, t, inside, rop);
  // Edge pixels reach Point in row order, so a dashed pen's pattern runs across rows rather than
  // around the curve, and a wide pen stamps a square at each.
  for (POINT p : edge) pen.Point(p.x, p.y);
  return TRUE;
}

Integer FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  auto dc = GetDC_(hdc);
  auto b = BrushArg(brush);
  if (!dc || !b || !rect) return 0;
  POINT a = ToDevice(dc->St, rect->left, rect->top), e = ToDevice(dc->St, rect->right, rect->bottom);
  // An empty or inverted box draws nothing yet counts as success (1); 0 means a bad DC, brush or
  // rectangle.
  if (e.x <= a.x || e.y <= a.y) return 1;
  // A fixed copy mix is used, whatever the DC's binary mix.
  FillDeviceRect(*dc, *b, a.x, a.y, e.x, e.y, 0xF0);
  return 1;
}

Integer FrameRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  auto dc = GetDC_(hdc);
  auto b = BrushArg(brush);
  if (!dc || !b || !rect) return 0;
  POINT a = ToDevice(dc->St, rect->left, rect->top), e = ToDevice(dc->St, rect->right, rect->bottom);
  if (e.x <= a.x || e.y <= a.y) return 1;
  // Four one-pixel bands: top and bottom at full width, the sides between them, all with the copy
  // mix.
  FillDeviceRect(*dc, *b, a.x, a.y, e.x, a.y + 1, 0xF0);
  FillDeviceRect(*dc, *b, a.x, e.y - 1, e.x, e.y, 0xF0);
  FillDeviceRect(*dc, *b, a.x, a.y + 1, a.x + 1, e.y - 1, 0xF0);
  FillDeviceRect(*dc, *b, e.x - 1, a.y + 1, e.x, e.y - 1, 0xF0);
  return 1;
}

BOOL InvertRect(HDC hdc, const RECT* rect) {
  auto dc = GetDC_(hdc);
  if (!dc || !rect) return FALSE;
  POINT a = ToDevice(dc->St, rect->left, rect->top), e = ToDevice(dc->St, rect->right, rect->bottom);
  if (e.x <= a.x || e.y <= a.y) return TRUE;
  BrushObj none = SolidBrush(0);
  // 0x55 inverts the destination and ignores the brush, so the brush colour does not matter.
  FillDeviceRect(*dc, none, a.x, a.y, e.x, e.y, 0x55);
  return TRUE;
}

BOOL DrawFocusRect(HDC hdc, const RECT* rect) {
  auto dc = GetDC_(hdc);
  if (!dc || !rect) return FALSE;
  POINT a = ToDevice(dc->St, rect->left, rect->top), e = ToDevice(dc->St, rect->right, rect->bottom);
  if (e.x <= a.x || e.y <= a.y) return TRUE;
  auto target = dc->Target();
  Surface& s = *target->Surf;
  Clipper clip(s, dc->St.Clip);
  uint32_t vm = s.ValueMask();
  auto invert = [&](Integer x, Integer y) {
    // Only pixels with x + y even are touched, and each has its stored bits flipped, so a second
    // call with the same rectangle restores every pixel.
    if (((x + y) & 1) || !clip.Visible(x, y)) return;
    uint32_t v = 0;
    ReadValues(s, y, x, 1, &v);
    v = ~v & vm;
    WriteValues(s, y, x, 1, &v);
  };
  for (Integer x = a.x; x < e.x; ++x) {
    invert(x, a.y);
    // A box one row high is inverted once, not twice.
    if (e.y - 1 > a.y) invert(x, e.y - 1);
  }
  // The side runs skip the top and bottom rows, which the loop above covered.
  for (Integer y = a.y + 1; y < e.y - 1; ++y) {
    invert(a.x, y);
    if (e.x - 1 > a.x) invert(e.x - 1, y);
  }
  return TRUE;
}

BOOL DrawEdge(HDC hdc, RECT* rect, UINT edge, UINT flags) {
  auto dc = GetDC_(hdc);
  if (!dc || !rect) return FALSE;
  // r stays in logical coordinates and shrinks ring by ring; band converts each strip to device
  // coordinates.
  RECT r = *rect;
  auto band = [&](COLORREF c, Integer l, Integer t, Integer rr, Integer b) {
    if (rr <= l || b <= t) return;
    POINT p = ToDevice(dc->St, l, t), q = ToDevice(dc->St, rr, b);
    BrushObj brush = SolidBrush(c);
    FillDeviceRect(*dc, brush, p.x, p.y, q.x, q.y, 0xF0);
  };
  // Draws one ring one pixel wide: top and left in tl's colour, bottom and right in br's. Top and
  // left stop one short when the opposite side is drawn, so those corners take br's colour. Each
  // drawn side then moves inward, so the next ring nests inside.
  auto drawOne = [&](Integer tl, Integer br) {
    if (r.right <= r.left || r.bottom <= r.top) return;
    COLORREF ctl = GetSysColor(tl), cbr = GetSysColor(br);
    Integer rightEnd = (flags & BF_RIGHT) ? r.right - 1 : r.right;
    Integer bottomEnd = (flags & BF_BOTTOM) ? r.bottom - 1 : r.bottom;
    if (flags & BF_TOP) band(ctl, r.left, r.top, rightEnd, r.top + 1);
    if (flags & BF_LEFT) band(ctl, r.left, r.top, r.left + 1, bottomEnd);
    if (flags & BF_BOTTOM) band(cbr, r.left, r.bottom - 1, r.right, r.bottom);
    if (flags & BF_RIGHT) band(cbr, r.right - 1, r.top, r.right, bottomEnd);
    if (flags & BF_LEFT) ++r.left;
    if (flags & BF_TOP) ++r.top;
    if (flags & BF_RIGHT) --r.right;
    if (flags & BF_BOTTOM) --r.bottom;
  };
  // The outer ring goes first, then the inner, then the middle fill, each inside the last.
  UINT outer = edge & BDR_OUTER, inner = edge & BDR_INNER;
  if (outer) {
    if (flags & BF_MONO)
      drawOne(COLOR_WINDOWFRAME, COLOR_WINDOWFRAME);
    else if (flags & BF_FLAT)
      drawOne(COLOR_BTNSHADOW, COLOR_BTNSHADOW);
    else if (outer & BDR_RAISEDOUTER)
      drawOne(COLOR_3DLIGHT, COLOR_3DDKSHADOW);
    else
      drawOne(COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT);
  }
  if (inner) {
    if (flags & BF_MONO)
      drawOne(COLOR_WINDOW, COLOR_WINDOW);
    else if (flags & BF_FLAT)
      drawOne(COLOR_BTNFACE, COLOR_BTNFACE);
    else if (inner & BDR_RAISEDINNER)
      drawOne(COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW);
    else
      drawOne(COLOR_3DDKSHADOW, COLOR_3DLIGHT);
  }
  if (flags & BF_MIDDLE) band(GetSysColor(COLOR_BTNFACE), r.left, r.top, r.right, r.bottom);
  // With BF_ADJUST the caller gets back the area left inside the edges.
  if (flags & BF_ADJUST) *rect = r;
  return TRUE;
}
