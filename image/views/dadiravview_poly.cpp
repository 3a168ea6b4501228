// Animated outline polygons and the grips of a rectangular selection.
#include <algorithm>

#include "image/views/dadiravview.h"
#include "image/views/dadiravview_internal.h"
#include "platform/vcl/Timer.h"
#include "platform/win/Gdi.h"

using dadiravview::IsBreakPoint;
using dadiravview::kBreak;

namespace {

// Points are added in blocks of this many, so the point array is resized at most once per 64
// points.
constexpr size_t kGrowStep = 64;

// Grows the point array in steps of 64 when it is full.
void ReservePoints(TIEAnimPoly* poly) {
  // Resizes only when Count sits on a block boundary: at Count 0 with an empty array it becomes 64
  // long, and at Count 64 it becomes 128. Between boundaries it relies on the array already being
  // longer than Count. That holds while Count grows only through here, shrinks, or is set with the
  // array sized Count + 64, as the stream loader does.
  if (static_cast<size_t>(poly->Count) % kGrowStep == 0 &&
      poly->Points.size() < static_cast<size_t>(poly->Count) + kGrowStep)
    poly->Points.resize(static_cast<size_t>(poly->Count) + kGrowStep);
}

// Carries the polygon and its canvas through LineDDA's single LPARAM to DashPixel.
struct DashContext {
  TIEAnimPoly* poly;
  TCanvas* canvas;
};

// Four pixels of colour 1, four of colour 2, from the polygon's dash counter.
void DashPixel(Integer x, Integer y, LPARAM data) {
  auto* ctx = reinterpret_cast<DashContext*>(data);
  Integer& k = ctx->poly->DashCounter;
  ctx->canvas->SetPixel(x, y, k <= 3 ? ctx->poly->Color1 : ctx->poly->Color2);
  // The counter runs 0..7 and wraps: 0..3 give Color1, 4..7 give Color2, and at 7 it becomes -1
  // and then 0. A starting Phase of 8 or 9 from AniPolyFunc is above 7, so it draws one Color2
  // pixel and then restarts at 0.
  if (k > 6) k = -1;
  ++k;
}

}  // namespace

// The view owns the polygon in polygons_, and the returned pointer stays valid until
// AnimPolygonDel. At design time the polygon gets no canvas, so AniPolyFunc never draws it, and
// the timer is not started.
TIEAnimPoly* TDadirAvView::AnimPolygonNew(TColor color1, TColor color2, bool animated,
                                          bool sizeable) {
  auto poly = std::make_unique<TIEAnimPoly>();
  poly->Color1 = color1;
  poly->Color2 = color2;
  poly->Animated = animated;
  poly->Sizeable = sizeable;
  const bool designing = GetComponentState().Contains(csDesigning);
  poly->Canvas = designing ? nullptr : GetCanvas();
  TIEAnimPoly* result = poly.get();
  polygons_.push_back(std::move(poly));
  // Only the first polygon starts the timer; later ones find it already running.
  if (polygons_.size() == 1 && !designing && timer_ != nullptr) timer_->SetEnabled(true);
  return result;
}

// A pointer that is not in the list is ignored. The current-polygon pointer is cleared before the
// polygon is destroyed, so it never dangles. The timer stops with the last polygon, and the view
// is then repainted.
void TDadirAvView::AnimPolygonDel(TIEAnimPoly* poly) {
  auto it = std::find_if(polygons_.begin(), polygons_.end(),
                         [poly](const auto& p) { return p.get() == poly; });
  if (it == polygons_.end()) return;
  if (poly == currentPoly_) currentPoly_ = nullptr;
  polygons_.erase(it);
  if (polygons_.empty() && timer_ != nullptr) timer_->SetEnabled(false);
  RepaintPolygons();
}

void TDadirAvView::RepaintPolygons() {
  // While painting is locked nothing is redrawn, and neither flag is set, so nothing records that
  // a redraw is owed.
  if (paintLock_ > 0) return;
  backDirty_ = true;
  fullRepaint_ = true;
  Paint();
}

void TDadirAvView::AnimPolygonClear(TIEAnimPoly* poly) {
  poly->Points.clear();
  poly->Count = 0;
  RepaintPolygons();
}

// The bounding box X1..X2, Y1..Y2 is set from the first two points and widened by each later one;
// a lone first point leaves the box as it was. Nothing is repainted, so callers adding many points
// can repaint once at the end. Any added point marks the view as selected.
void TDadirAvView::AnimPolygonAddPtEx(TIEAnimPoly* poly, Integer x, Integer y) {
  ReservePoints(poly);
  poly->Points[static_cast<size_t>(poly->Count)] = TPoint{x, y};
  ++poly->Count;
  if (poly->Count == 2) {
    const TPoint& a = poly->Points[0];
    poly->X1 = std::min(a.x, x);
    poly->Y1 = std::min(a.y, y);
    poly->X2 = std::max(a.x, x);
    poly->Y2 = std::max(a.y, y);
  } else if (poly->Count > 2) {
    poly->X1 = std::min(poly->X1, x);
    poly->Y1 = std::min(poly->Y1, y);
    poly->X2 = std::max(poly->X2, x);
    poly->Y2 = std::max(poly->Y2, y);
  }
  selected_ = true;
}

void TDadirAvView::AnimPolygonAddPt(TIEAnimPoly* poly, Integer x, Integer y) {
  AnimPolygonAddPtEx(poly, x, y);
  RepaintPolygons();
}

// Breaks separate the parts of a polygon. Reserving first keeps Points[Count] in range. A break
// right after another break is dropped, so no part between two breaks is empty. Nothing is
// repainted.
void TDadirAvView::AnimPolygonAddBreak(TIEAnimPoly* poly) {
  ReservePoints(poly);
  if (poly->Count > 0 && IsBreakPoint(poly->Points[static_cast<size_t>(poly->Count - 1)])) return;
  poly->Points[static_cast<size_t>(poly->Count)] = TPoint{kBreak, kBreak};
  ++poly->Count;
}

// Cuts the polygon back to its last break, dropping that break and the part after it. With A B C
// break D E, last is 3 and Count becomes 3 (A B C); with A B break, only the break goes. With no
// break, last stays -1, Count becomes 0 and the polygon is cleared.
void TDadirAvView::AnimPolygonRemoveLast(TIEAnimPoly* poly) {
  Integer last = -1;
  for (Integer i = 0; i < poly->Count; ++i)
    if (IsBreakPoint(poly->Points[static_cast<size_t>(i)])) last = i;
  poly->Count = std::max(last, 0);
  if (poly->Count == 0)
    AnimPolygonClear(poly);
  else
    RepaintPolygons();
}

// Drops one point and then any breaks this exposes, so the polygon never ends on a break. The
// point array keeps its size, and nothing is repainted.
void TDadirAvView::AnimPolygonRemoveLastPoint(TIEAnimPoly* poly) {
  if (poly->Count > 0) --poly->Count;
  while (poly->Count > 0 && IsBreakPoint(poly->Points[static_cast<size_t>(poly->Count - 1)]))
    --poly->Count;
}

// w and h are the image size, and the repaint runs before any coordinate changes.
void TDadirAvView::AnimPolygonMove(TIEAnimPoly* poly, Integer dx, Integer dy, Integer w,
                                   Integer h, bool cut) {
  if (dx == 0 && dy == 0) return;
  RepaintPolygons();
  // Without cut, dx and dy are shrunk so the box stays on the image. X1 = 5 with dx = -8 gives dx
  // = -5. X2 = 90 with w = 100 and dx = 20 gives dx = 10, which leaves X2 at 100, the exclusive
  // right edge.
  if (!cut) {
    if (poly->X1 + dx < 0) dx = -poly->X1;
    if (poly->X2 + dx >= w) dx = w - poly->X2;
    if (poly->Y1 + dy < 0) dy = -poly->Y1;
    if (poly->Y2 + dy >= h) dy = h - poly->Y2;
  }
  // A box moved wholly off the image is left where it was. Otherwise, with cut, the box and points
  // are clamped to 0..w and 0..h, so parts pushed past an edge are flattened onto it.
  if (poly->X1 + dx >= w || poly->Y1 + dy >= h || poly->X2 + dx <= 0 || poly->Y2 + dy <= 0) return;
  poly->X1 = std::clamp(poly->X1 + dx, 0, w);
  poly->Y1 = std::clamp(poly->Y1 + dy, 0, h);
  poly->X2 = std::clamp(poly->X2 + dx, 0, w);
  poly->Y2 = std::clamp(poly->Y2 + dy, 0, h);
  for (Integer i = 0; i < poly->Count; ++i) {
    TPoint& p = poly->Points[static_cast<size_t>(i)];
    // Break markers are skipped so they keep their special value.
    if (IsBreakPoint(p)) continue;
    p.x = std::clamp(p.x + dx, 0, w);
    p.y = std::clamp(p.y + dy, 0, h);
  }
}

// Win32's LineDDA calls DashPixel for each pixel of the segment. The dash counter carries over
// from the previous call, so dashes continue around corners.
void TDadirAvView::DashLine(TIEAnimPoly* poly, Integer x1, Integer y1, Integer x2, Integer y2) {
  DashContext ctx{poly, poly->Canvas};
  LineDDA(x1, y1, x2, y2, &DashPixel, reinterpret_cast<LPARAM>(&ctx));
}

void TDadirAvView::DrawPolygonDashes(TIEAnimPoly* poly) {
  TCanvas* canvas = poly->Canvas;
  canvas->GetPen()->SetMode(pmCopy);
  const TPoint* pts = poly->Points.data();
  // For a rectangle, Points[0] and Points[2] are opposite corners, and 1 is taken off the far
  // corner because X2 and Y2 are exclusive. Each side restarts its counter at 0, so Phase is not
  // used and rectangle dashes don't move.
  if (_IsRectangle(pts, poly->Count)) {
    const Integer sx1 = XBmp2Scr(pts[0].x), sy1 = YBmp2Scr(pts[0].y);
    const Integer sx2 = XBmp2Scr(pts[2].x) - 1, sy2 = YBmp2Scr(pts[2].y) - 1;
    poly->DashCounter = 0;
    DashLine(poly, sx1, sy1, sx2, sy1);
    poly->DashCounter = 0;
    DashLine(poly, sx2, sy1, sx2, sy2);
    poly->DashCounter = 0;
    DashLine(poly, sx2, sy2, sx1, sy2);
    poly->DashCounter = 0;
    DashLine(poly, sx1, sy1, sx1, sy2);
    return;
  }
  // Other polygons start from Phase, which AniPolyFunc advances on each tick, so their dashes
  // march along the outline.
  poly->DashCounter = poly->Phase;
  Integer start = 0;
  for (Integer i = 0; i < poly->Count; ++i) {
    const bool lastOfPart = i + 1 == poly->Count || IsBreakPoint(pts[i + 1]);
    if (IsBreakPoint(pts[i])) {
      start = i + 1;
      continue;
    }
    if (!lastOfPart) {
      DashLine(poly, XBmp2Scr(pts[i].x), YBmp2Scr(pts[i].y), XBmp2Scr(pts[i + 1].x),
               YBmp2Scr(pts[i + 1].y));
      continue;
    }
    // The end of a part: close it, except the last part of a polygon still drawn.
    const bool open = i + 1 == poly->Count && polySelecting_;
    // A part of a single point has i == start and draws no closing line.
    if (!open && i > start)
      DashLine(poly, XBmp2Scr(pts[i].x), YBmp2Scr(pts[i].y), XBmp2Scr(pts[start].x),
               YBmp2Scr(pts[start].y));
  }
}

// The timer calls this through TimerEvent with itself as sender. Other callers pass this, which
// draws without advancing any phase. For each visible polygon it draws the grips, the mask outline
// or the dashes, and then decides whether the timer keeps running.
void TDadirAvView::AniPolyFunc(TObject* sender, bool immediate) {
  if (!HasParentWindow()) return;
  bool anyAnimated = false;
  const bool fromTimer = sender != nullptr && sender == timer_;
  for (auto& holder : polygons_) {
    TIEAnimPoly* poly = holder.get();
    if (!poly->Visible) continue;
    // Phases advance only on timer ticks with no selection being drawn and no grip resizing or
    // moving. Phase wraps at 10, and outlinePhase_ goes up once for each animated polygon on a
    // tick.
    if (poly->Animated && !rectSelecting_ && !polySelecting_ && !circleSelecting_ && fromTimer &&
        resizingGrip_ < 0 && movingGrip_ < 0) {
      poly->Phase = (poly->Phase + 1) % 10;
      ++outlinePhase_;
    }
    if (poly->Animated) anyAnimated = true;
    // anyAnimated is already set, so a polygon skipped here still keeps the timer alive.
    if (paintLock_ > 0 || autoScrolling_ || poly->Canvas == nullptr || !HandleAllocated()) continue;
    if (immediate && poly->Canvas->GetLockCount() > 0) continue;
    TCanvas* canvas = poly->Canvas;
    const TPoint* pts = poly->Points.data();
    // Grips are drawn on a sizeable rectangle, except during a rectangle selection or while
    // movingGrip_ is set.
    if (poly->Sizeable && _IsRectangle(pts, poly->Count) && !rectSelecting_ && movingGrip_ < 0) {
      TBrush* brush = canvas->GetBrush();
      brush->SetStyle(gripStyle_);
      brush->SetColor(gripBrush_);
      canvas->GetPen()->SetMode(pmCopy);
      canvas->GetPen()->SetStyle(psSolid);
      canvas->GetPen()->SetColor(gripPen_);
      Integer left = 2147483647, top = 2147483647, right = -2147483647, bottom = -2147483647;
      // A grip's half size is the caller's and may be as large as an Integer.
      auto grip = [&](Integer sx, Integer sy) {
        // Widening to Int64 keeps sx ± g from overflowing before OnSurface brings it back.
        const Int64 g = gripSize_;
        canvas->Rectangle(dadiravview::OnSurface(sx - g), dadiravview::OnSurface(sy - g),
                          dadiravview::OnSurface(sx + g), dadiravview::OnSurface(sy + g));
      };
      for (Integer i = 0; i < 4; ++i) {
        const Integer sx = XBmp2Scr(pts[i].x), sy = YBmp2Scr(pts[i].y);
        left = std::min(left, sx);
        right = std::max(right, sx);
        top = std::min(top, sy);
        bottom = std::max(bottom, sy);
        grip(sx, sy);
      }
      if (extendedGrips_) {
        // The midpoints are summed in Int64 so that left + right cannot overflow. The four extra
        // grips sit at the middles of the top, left, right and bottom sides.
        const auto mx = static_cast<Integer>((Int64{left} + right) / 2);
        const auto my = static_cast<Integer>((Int64{top} + bottom) / 2);
        grip(mx, top);
        grip(left, my);
        grip(right, my);
        grip(mx, bottom);
      }
      brush->SetStyle(bsSolid);
    }
    // When no selection is being drawn, resized or moved, the current polygon with a non-empty
    // mask shows the mask's own outline instead of its dashes. With delayOutline_ set, that
    // outline waits until outlineCountdown_ reaches 0.
    if (poly == currentPoly_ && !mask_->IsEmpty() && resizingGrip_ < 0 && !rectSelecting_ &&
        !circleSelecting_ && !polySelecting_ && !movingRect_) {
      if (!(delayOutline_ && outlineCountdown_ > 0))
        mask_->DrawOutline(canvas, offsetX_, offsetY_, dstWidth_, dstHeight_, srcX_, srcY_,
                           srcWidth_, srcHeight_, outlinePhase_, selColor1_, selColor2_,
                           std::max(GetClientWidth() - offsetX_, 0),
                           std::max(GetClientHeight() - offsetY_, 0));
      continue;
    }
    DrawPolygonDashes(poly);
  }
  // The timer keeps running while a countdown is pending or any visible polygon is animated.
  if (timer_ != nullptr)
    timer_->SetEnabled(zoomFilterCountdown_ != 0 || outlineCountdown_ != 0 || anyAnimated);
  // The countdowns tick once per call, whether or not the call came from the timer.
  // zoomFilterCountdown_ reaching 0 triggers Update.
  if (zoomFilterCountdown_ > 0) {
    --zoomFilterCountdown_;
    if (zoomFilterCountdown_ == 0) Update();
  }
  if (outlineCountdown_ > 0) --outlineCountdown_;
}

void TDadirAvView::TimerEvent(TObject* sender) { AniPolyFunc(sender, true); }

// Returns 0..3 for the corner grips in point order, 4 for the left edge, 5 right, 6 top and 7
// bottom. It returns -1 for no grip, or when Shift is held. Corners are tested first, so they win
// near an edge. A corner hit is within gripSize_ (edges included), tested in Int64 to avoid
// overflow; an edge hit is a _DistPoint2Seg below 3.
Integer TDadirAvView::GetResizingGrip(Integer x, Integer y, TShiftState shift) {
  if (shift.Contains(ssShift) || currentPoly_ == nullptr || !currentPoly_->Visible ||
      !currentPoly_->Sizeable || !_IsRectangle(currentPoly_->Points.data(), currentPoly_->Count) ||
      rectSelecting_)
    return -1;
  const TPoint* pts = currentPoly_->Points.data();
  for (Integer i = 0; i < 4; ++i) {
    const Int64 sx = XBmp2Scr(pts[i].x), sy = YBmp2Scr(pts[i].y), g = gripSize_;
    if (x >= sx - g && x <= sx + g && y >= sy - g && y <= sy + g) return i;
  }
  const Integer X1 = XBmp2Scr(currentPoly_->X1), Y1 = YBmp2Scr(currentPoly_->Y1);
  const Integer X2 = XBmp2Scr(currentPoly_->X2), Y2 = YBmp2Scr(currentPoly_->Y2);
  if (_DistPoint2Seg(x, y, X1, Y2, X1, Y1) < 3) return 4;
  if (_DistPoint2Seg(x, y, X2, Y2, X2, Y1) < 3) return 5;
  if (_DistPoint2Seg(x, y, X1, Y1, X2, Y1) < 3) return 6;
  if (_DistPoint2Seg(x, y, X1, Y2, X2, Y2) < 3) return 7;
  return -1;
}

// Returns 0 when the pointer is over a set pixel of the mask and the selection is movable,
// otherwise -1. Shift, or a selection being drawn, also gives -1.
Integer TDadirAvView::GetMovingGrip(Integer x, Integer y, TShiftState shift) {
  if (shift.Contains(ssShift) || mask_->IsEmpty() || rectSelecting_ || polySelecting_ ||
      circleSelecting_)
    return -1;
  const Integer bx = XScr2Bmp(x), by = YScr2Bmp(y);
  if (bx < 0 || by < 0 || bx >= mask_->GetWidth() || by >= mask_->GetHeight()) return -1;
  if (mask_->GetPixel(bx, by) == 0) return -1;
  return selectionOptions_.Contains(iesoMoveable) ? 0 : -1;
}

// The current polygon takes the colour too, so its dashes change at the next draw.
void TDadirAvView::SetSelColor1(TColor value) {
  selColor1_ = value;
  if (currentPoly_ != nullptr) currentPoly_->Color1 = value;
}

void TDadirAvView::SetSelColor2(TColor value) {
  selColor2_ = value;
  if (currentPoly_ != nullptr) currentPoly_->Color2 = value;
}

// Only stores the style. Grips use it at the next AniPolyFunc, and GetResizingGrip uses halfSize
// for hit testing. halfSize is kept exactly as given.
void TDadirAvView::SetSelectionGripStyle(TColor pen, TColor brush, TBrushStyle style,
                                         Integer halfSize, bool extended) {
  gripPen_ = pen;
  gripBrush_ = brush;
  gripStyle_ = style;
  gripSize_ = halfSize;
  extendedGrips_ = extended;
}
