// The selection: the mask, the outline polygon, rectangles, ellipses, points and the
// magic wand, inversion, moving and resizing by the grips, the selection stream and
// the stack of saved selections, copies of the selected pixels and the events.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "image/proc/dadiravproc_basic.h"
#include "image/proc/dadiravproc_filters.h"
#include "image/views/dadiravview.h"
#include "image/views/dadiravview_internal.h"
#include "platform/vcl/ExtCtrls.h"

// True only for four points whose sides alternate vertical and horizontal, each of non-zero
// length, starting with whichever kind the first side is. (0,0),(5,0),(5,3),(0,3) gives
// horizontal, vertical, horizontal, vertical and passes. A repeated point makes a zero-length side
// and fails.
bool _IsRectangle(const TPoint* points, Integer count) {
  if (points == nullptr || count != 4) return false;
  bool wantVertical = points[0].x == points[1].x;
  for (Integer i = 0; i < 4; ++i) {
    const TPoint& a = points[i];
    const TPoint& b = points[(i + 1) % 4];
    const bool vertical = a.x == b.x && a.y != b.y;
    const bool horizontal = a.y == b.y && a.x != b.x;
    if (wantVertical ? !vertical : !horizontal) return false;
    wantVertical = !wantVertical;
  }
  return true;
}

// Draws the current polygon, breaks included, into the mask with value 1, on top of what the mask
// already holds; callers empty the mask first to replace it. If nothing ends up selected, the
// polygon is cleared and selected_ is reset.
void TDadirAvView::EndSelect() {
  if (currentPoly_ == nullptr) return;
  mask_->DrawPolygon(1, currentPoly_->Points.data(), currentPoly_->Count);
  if (mask_->IsEmpty()) {
    selected_ = false;
    AnimPolygonClear(currentPoly_);
  }
}

// Requires currentPoly_. A rectangle of no width or height is ignored before any conversion to
// bitmap coordinates. Only the outline is built here; Select fills the mask through EndSelect.
void TDadirAvView::SelectEx(Integer x1, Integer y1, Integer x2, Integer y2, TIESelOp op,
                            bool square) {
  if (x1 == x2 || y1 == y2) return;
  if (SelectionBase == iesbClientArea) {
    x1 = XScr2Bmp(x1);
    y1 = YScr2Bmp(y1);
    x2 = XScr2Bmp(x2);
    y2 = YScr2Bmp(y2);
  }
  selected_ = true;
  // Adding to a polygon that already has points starts a new part after a break; any other op
  // restarts the polygon. Only iespReplace empties the mask, so other ops keep its pixels.
  if (op == iespAdd && currentPoly_->Count > 0)
    AnimPolygonAddBreak(currentPoly_);
  else
    AnimPolygonClear(currentPoly_);
  if (op == iespReplace) mask_->Empty();
  // square makes the height equal the signed width, in bitmap coordinates.
  if (square) y2 = y1 + (x2 - x1);
  const Integer W = layersWidth_, H = layersHeight_;
  // The max with 0 keeps the clamp range valid on an image of no size.
  x1 = std::clamp(x1, 0, std::max(W - 1, 0));
  x2 = std::clamp(x2, 0, std::max(W - 1, 0));
  y1 = std::clamp(y1, 0, std::max(H - 1, 0));
  y2 = std::clamp(y2, 0, std::max(H - 1, 0));
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // The box is exclusive on the right and bottom: selecting 10..19 gives corners 10 and 20, which
  // is ten pixels. The points go top-left, top-right, bottom-right, bottom-left, the order in
  // which GetResizingGrip numbers grips 0..3.
  ++x2;
  ++y2;
  AnimPolygonAddPtEx(currentPoly_, x1, y1);
  AnimPolygonAddPtEx(currentPoly_, x2, y1);
  AnimPolygonAddPtEx(currentPoly_, x2, y2);
  AnimPolygonAddPtEx(currentPoly_, x1, y2);
  ShowSelectionEx(true);
}

void TDadirAvView::Select(Integer x1, Integer y1, Integer x2, Integer y2, TIESelOp op) {
  SelectEx(x1, y1, x2, y2, op, false);
  if (op == iespReplace) mask_->Empty();
  // EndSelect fills the mask from the outline, then the view paints from a dirty back buffer.
  EndSelect();
  backDirty_ = true;
  Paint();
}

// The selection is hidden with a repaint only when selected_ was set. Every mode flag and grip is
// reset, so GetSelX1 and the others read the mask again, and the view's cursor comes back.
void TDadirAvView::DeSelect() {
  if (selected_) {
    selected_ = false;
    HideSelectionEx(true);
  }
  if (currentPoly_ != nullptr) AnimPolygonClear(currentPoly_);
  mask_->Empty();
  selected_ = polySelecting_ = lassoSelecting_ = rectSelecting_ = circleSelecting_ = false;
  resizingGrip_ = movingGrip_ = -1;
  TIEView::SetCursor(viewCursor_);
}

namespace {
// True while a selection is being drawn, resized or moved. During that time the polygon's box
// follows the pointer, but the mask is not yet updated.
bool PolygonBoxInUse(bool poly, bool rect, bool circle, Integer resizing, Integer moving,
                     bool movingRect) {
  return poly || rect || circle || resizing >= 0 || moving >= 0 || movingRect;
}
}  // namespace

Integer TDadirAvView::GetSelX1() {
  if (PolygonBoxInUse(polySelecting_, rectSelecting_, circleSelecting_, resizingGrip_,
                      movingGrip_, movingRect_))
    return currentPoly_->X1;
  return mask_->GetX1();
}

Integer TDadirAvView::GetSelY1() {
  if (PolygonBoxInUse(polySelecting_, rectSelecting_, circleSelecting_, resizingGrip_,
                      movingGrip_, movingRect_))
    return currentPoly_->Y1;
  return mask_->GetY1();
}

// The polygon's X2 is exclusive and the mask's is inclusive, so corners 10..20 give 19, as the
// mask would.
Integer TDadirAvView::GetSelX2() {
  if (PolygonBoxInUse(polySelecting_, rectSelecting_, circleSelecting_, resizingGrip_,
                      movingGrip_, movingRect_))
    return currentPoly_->X2 - 1;
  return mask_->GetX2();
}

Integer TDadirAvView::GetSelY2() {
  if (PolygonBoxInUse(polySelecting_, rectSelecting_, circleSelecting_, resizingGrip_,
                      movingGrip_, movingRect_))
    return currentPoly_->Y2 - 1;
  return mask_->GetY2();
}

TPoint TDadirAvView::GetPolySel(Integer index) const {
  // An out-of-range index gives (0,0), which looks like a real point at the origin. Breaks are
  // returned as stored.
  if (currentPoly_ == nullptr || index < 0 || index >= currentPoly_->Count) return TPoint{0, 0};
  return currentPoly_->Points[static_cast<size_t>(index)];
}

Integer TDadirAvView::GetPolySelCount() const {
  return currentPoly_ != nullptr ? currentPoly_->Count : 0;
}

// The pointer goes into the point array, so adding a point that grows the array, or clearing the
// polygon, leaves it dangling. It can be non-null while the count is 0.
TPoint* TDadirAvView::GetPolySelArray() {
  return currentPoly_ != nullptr && !currentPoly_->Points.empty() ? currentPoly_->Points.data()
                                                                   : nullptr;
}

// Tests only the mask, not the polygon; a point off the mask counts as outside.
bool TDadirAvView::IsPointInsideSelection(Integer x, Integer y) {
  if (SelectionBase == iesbClientArea) {
    x = XScr2Bmp(x);
    y = YScr2Bmp(y);
  }
  if (x < 0 || y < 0 || x >= mask_->GetWidth() || y >= mask_->GetHeight()) return false;
  return mask_->GetPixel(x, y) != 0;
}

void TDadirAvView::ShowSelectionEx(bool redraw) {
  if (currentPoly_ == nullptr) return;
  currentPoly_->Visible = true;
  // Drawing goes through AniPolyFunc with this as sender, so the dashes show at once without their
  // phase advancing.
  if (redraw) AniPolyFunc(this, true);
}

void TDadirAvView::HideSelectionEx(bool repaint) {
  if (currentPoly_ == nullptr) return;
  currentPoly_->Visible = false;
  // Under a paint lock only the flag changes. Otherwise the view is repainted in full with the
  // polygon hidden.
  if (repaint && paintLock_ == 0) {
    backDirty_ = true;
    fullRepaint_ = true;
    Paint();
  }
}

bool TDadirAvView::GetVisibleSelection() const {
  return currentPoly_ != nullptr && currentPoly_->Visible;
}

void TDadirAvView::SetVisibleSelection(bool value) {
  if (value)
    ShowSelectionEx(true);
  else
    HideSelectionEx(true);
  Update();
}

void TDadirAvView::SetSelectionOptions(TIESelectionOptions value) {
  selectionOptions_ = value;
  if (currentPoly_ != nullptr) {
    // Only the animated and sizeable options are copied to the polygon; the other options are read
    // where they are used.
    currentPoly_->Animated = value.Contains(iesoAnimated);
    currentPoly_->Sizeable = value.Contains(iesoSizeable);
  }
  Update();
}

// --- Ellipses, points and the magic wand -----------------------------------------------------

using dadiravview::IsBreakPoint;
using dadiravview::kBreak;

namespace {

// The outline of the part of an ellipse inside the image, traced row by row: on each
// row of 0..h that the ellipse spans, its right edge going down, then its left edge
// going up, each limited to 0..w. False when the ellipse spans none of those rows.
bool EllipseRowsInImage(Integer cx, Integer cy, Integer rx, Integer ry, Integer w, Integer h,
                        std::vector<TPoint>& out) {
  // Rows run from ceil(cy - ry), no lower than 0, to floor(cy + ry), no higher than h.
  const double top = std::max(0.0, std::ceil(static_cast<double>(cy) - ry));
  const double bottom = std::min(static_cast<double>(h), std::floor(static_cast<double>(cy) + ry));
  if (top > bottom) return false;
  const auto y0 = static_cast<Integer>(top);
  const auto y1 = static_cast<Integer>(bottom);
  auto half = [&](Integer y) {
    const double d = (static_cast<double>(y) - cy) / ry;
    // The half width on row y is rx·sqrt(1 − d²), where d is the row's offset in radii. With cx =
    // cy = 0 and rx = ry = 10, row 5 has d = 0.5 and a half width of 8.66, truncated to 8.
    return rx * std::sqrt(std::max(0.0, 1 - d * d));
  };
  // Each row gets two points: one on the right edge and one on the left.
  out.reserve(2 * static_cast<size_t>(y1 - y0 + 1));
  for (Integer y = y0; y <= y1; ++y)
    out.push_back(TPoint{std::clamp(dadiravview::TruncSat(cx + half(y)), 0, w), y});
  // Going back up the left edge closes the outline in order.
  for (Integer y = y1; y >= y0; --y)
    out.push_back(TPoint{std::clamp(dadiravview::TruncSat(cx - half(y)), 0, w), y});
  return true;
}

// The points of an ellipse outline of radii rx, ry around (cx, cy): a quarter of the
// smaller circumference, at least 3, each limited to 0..w, 0..h. An ellipse far
// larger than the image would give millions of points (more than memory holds for
// the largest sizes), nearly all of them clamped onto the image's border: its outline
// is then cut to the image, with points in proportion to the image.
void EllipsePoints(Integer cx, Integer cy, Integer rx, Integer ry, Integer w, Integer h,
                   std::vector<TPoint>& out) {
  const double smaller = static_cast<double>(std::min(rx, ry));
  // n is a quarter of 2π times the smaller radius. Radii 40 and 20 give 125.66, truncated to 125,
  // then 31 points. Radii of 0 give 0, which is raised to 3.
  Integer n = dadiravview::TruncSat(smaller * 2 * std::numbers::pi) / 4;
  n = std::max(n, 3);
  out.clear();
  // The threshold is the image's perimeter plus 64: 2304 for 640×480.
  const Int64 inProportion = 2 * (static_cast<Int64>(std::max(w, 0)) + std::max(h, 0)) + 64;
  if (n > inProportion) {
    if (EllipseRowsInImage(cx, cy, rx, ry, w, h, out)) return;
    n = 3;  // nothing of it on the image's rows: three points on its border
  }
  out.reserve(static_cast<size_t>(n));
  for (Integer i = 0; i < n; ++i) {
    // Points are spaced evenly in angle, then truncated and clamped.
    const double a = 2 * std::numbers::pi / n * i;
    const Integer px = dadiravview::TruncSat(std::cos(a) * rx + cx);
    const Integer py = dadiravview::TruncSat(std::sin(a) * ry + cy);
    out.push_back(TPoint{std::clamp(px, 0, w), std::clamp(py, 0, h)});
  }
}

}  // namespace

// cx, cy are the centre, and width, height the full size. In client-area mode the size is scaled
// by 100 / zoom_, so at 200 a width of 100 becomes 50. The radii are the halves, rounded down.
void TDadirAvView::SelectEllipse(Integer cx, Integer cy, Integer width, Integer height,
                                 TIESelOp op) {
  if (SelectionBase == iesbClientArea) {
    cx = XScr2Bmp(cx);
    cy = YScr2Bmp(cy);
    width = dadiravview::TruncSat(width * 100.0 / zoom_);
    height = dadiravview::TruncSat(height * 100.0 / zoom_);
  }
  if (width <= 0 || height <= 0) return;
  selected_ = true;
  if (op == iespAdd && currentPoly_->Count > 0)
    AnimPolygonAddBreak(currentPoly_);
  else
    AnimPolygonClear(currentPoly_);
  std::vector<TPoint> pts;
  EllipsePoints(cx, cy, width / 2, height / 2, layersWidth_, layersHeight_, pts);
  for (const TPoint& p : pts) AnimPolygonAddPtEx(currentPoly_, p.x, p.y);
  // For replace, the mask is emptied only after the outline is built; EndSelect then fills it.
  if (op == iespReplace) mask_->Empty();
  EndSelect();
  backDirty_ = true;
  Paint();
  ShowSelectionEx(true);
}

void TDadirAvView::SelectMagicWand(Integer x, Integer y, TIESelOp op) {
  if (SelectionBase == iesbClientArea) {
    x = XScr2Bmp(x);
    y = YScr2Bmp(y);
  }
  const Integer W = layersWidth_, H = layersHeight_;
  // The seed must be a pixel of the image.
  if (x < 0 || y < 0 || x >= W || y >= H) return;
  // Inclusive mode turns the wand's region into outline points and fills them through the polygon.
  // Exclusive and global modes write the mask directly and leave the polygon alone, except on
  // replace.
  switch (WandMode) {
    case iewInclusive: {
      Integer count = 0;
      std::unique_ptr<POINT[]> pts =
          _MakeMagicWandPoints(ieBitmap_, x, y, WandMaxFilter, WandTolerance, count);
      // When there are no points nothing changes, though the view is still repainted.
      if (pts != nullptr && count > 0) {
        selected_ = true;
        if (op == iespAdd && currentPoly_->Count > 0) {
          AnimPolygonAddBreak(currentPoly_);
        } else {
          AnimPolygonClear(currentPoly_);
          // Any op other than add empties the mask here, so the fill replaces the selection.
          mask_->Empty();
        }
        for (Integer i = 0; i < count; ++i)
          AnimPolygonAddPtEx(currentPoly_, std::clamp<Integer>(pts[i].x, 0, W),
                             std::clamp<Integer>(pts[i].y, 0, H));
        // The point buffer is freed before the fill.
        pts.reset();
        if (op == iespReplace) mask_->Empty();
        EndSelect();
        ShowSelectionEx(true);
      }
      break;
    }
    case iewExclusive:
    case iewGlobal:
      if (op == iespReplace) {
        AnimPolygonClear(currentPoly_);
        mask_->Empty();
      }
      // The wand writes into the mask, which keeps its earlier pixels unless the op was replace.
      if (WandMode == iewExclusive)
        _MakeMagicWandPointsEx(ieBitmap_, x, y, WandMaxFilter, WandTolerance, mask_.get());
      else
        _MakeMagicWandPointsEx2(ieBitmap_, x, y, WandTolerance, mask_.get());
      // selected_ follows whether the wand left any mask pixels.
      selected_ = !mask_->IsEmpty();
      ShowSelectionEx(true);
      break;
  }
  backDirty_ = true;
  Paint();
}

void TDadirAvView::AddSelPointEx(Integer x, Integer y) {
  if (SelectionBase == iesbClientArea) {
    x = XScr2Bmp(x);
    y = YScr2Bmp(y);
  }
  // Always inside 0..W, 0..H: the outline is drawn and filled from these points.
  x = std::clamp(x, 0, layersWidth_);
  y = std::clamp(y, 0, layersHeight_);
  AnimPolygonAddPt(currentPoly_, x, y);
  ShowSelectionEx(true);
}

void TDadirAvView::AddSelPoint(Integer x, Integer y) {
  AddSelPointEx(x, y);
  // Once there are three points, the mask is rebuilt from the whole polygon, dropping whatever it
  // held before; with fewer points there is no area to fill.
  if (currentPoly_->Count > 2) {
    mask_->Empty();
    EndSelect();
  }
  backDirty_ = true;
  Paint();
}

void TDadirAvView::AddSelBreak() {
  // An empty polygon gets no break.
  if (currentPoly_->Count > 0) AnimPolygonAddBreak(currentPoly_);
}

void TDadirAvView::AddSelBreakEx() { AddSelBreak(); }

void TDadirAvView::InvertSelection() {
  // The polygon is cleared because the inverted mask has no polygon outline; AniPolyFunc then
  // draws the mask's own outline for the current polygon.
  AnimPolygonClear(currentPoly_);
  ShowSelectionEx(true);
  mask_->Negative();
  // Everything inverted away leaves nothing selected.
  if (mask_->IsEmpty()) selected_ = false;
  backDirty_ = true;
  Paint();
}

// --- Resizing and moving -------------------------------------------------------------------

Integer TDadirAvView::SelectResizeEx(Integer grip, Integer x, Integer y, bool keepAspect) {
  // Only a rectangle can be resized; anything else returns the grip unchanged. x and y are screen
  // coordinates whatever SelectionBase is, and the return value is the grip to use on the next
  // call.
  if (!_IsRectangle(currentPoly_->Points.data(), currentPoly_->Count)) return grip;
  x = XScr2Bmp(x);
  y = YScr2Bmp(y);
  Integer g = grip;
  // With keepAspect, the pointer's other coordinate is derived from resizeBox_ so that the
  // width-to-height ratio f stays fixed. Edge grips become corner grip 0 or 2, so both sides move.
  if (keepAspect) {
    const double bx1 = resizeBox_[0], by1 = resizeBox_[1];
    const double bx2 = resizeBox_[2], by2 = resizeBox_[3];
    const double h = by2 - by1 + 1;
    const double f = (bx2 - bx1 + 1) / (h == 0 ? 1 : h);
    // A box of no height or no width has no aspect to keep.
    if (h == 0 || f == 0) return grip;
    using dadiravview::RoundSat;
    // Take resizeBox_ as 0,0,99,49, which gives f = 2. Grip 2 at x = 119 gives y = −1 + 120 / 2 =
    // 59. After the +1 steps below, the box is 0..120 by 0..60, again a ratio of 2.
    switch (grip) {
      case 0:
      case 4:
        y = RoundSat(by2 + 1 + (x - bx2 - 1) / f);
        g = 0;
        break;
      case 1:
        y = RoundSat(by2 + (bx1 - x - 1) / f);
        break;
      case 2:
      case 5:
        y = RoundSat(by1 - 1 + (x - bx1 + 1) / f);
        g = 2;
        break;
      case 3:
        y = RoundSat(by1 + 1 + (bx2 - x + 1) / f);
        break;
      case 6:
        x = RoundSat(bx2 + 1 + f * (y - by2 - 1));
        g = 0;
        break;
      case 7:
        x = RoundSat(bx1 - 1 + f * (y - by1 + 1));
        g = 2;
        break;
      default:
        break;
    }
  }
  // Right and bottom grips add 1 because those edges are exclusive, so the pixel under the pointer
  // is included. The test against the largest Integer keeps the increment from overflowing.
  if ((g == 1 || g == 2 || g == 5) && x < 2147483647) ++x;
  if ((g == 2 || g == 3 || g == 7) && y < 2147483647) ++y;
  Integer x1 = currentPoly_->X1, y1 = currentPoly_->Y1;
  Integer x2 = currentPoly_->X2, y2 = currentPoly_->Y2;
  // Each grip moves these edges: 0 left and top, 1 right and top, 2 right and bottom, 3 left and
  // bottom, 4 left, 5 right, 6 top, 7 bottom. An edge landing on its opposite is nudged one pixel
  // away, so the box never loses its width or height.
  if (g == 0 || g == 3 || g == 4) {
    x1 = x;
    if (x1 == x2) --x1;
  }
  if (g == 1 || g == 2 || g == 5) {
    x2 = x;
    if (x2 == x1) ++x2;
  }
  if (g == 0 || g == 1 || g == 6) {
    y1 = y;
    if (y1 == y2) --y1;
  }
  if (g == 2 || g == 3 || g == 7) {
    y2 = y;
    if (y2 == y1) ++y2;
  }
  Integer result = grip;
  // Dragging past the opposite edge turns the box over. The returned grip is mirrored so the
  // caller keeps the same handle under the pointer: grip 1 dragged left past the left edge comes
  // back as 0. kMirrorX swaps left and right, and kMirrorY swaps top and bottom.
  if (x1 > x2) {
    static constexpr Integer kMirrorX[8] = {1, 0, 3, 2, 5, 4, 6, 7};
    if (result >= 0 && result < 8) result = kMirrorX[result];
  }
  if (y1 > y2) {
    static constexpr Integer kMirrorY[8] = {3, 2, 1, 0, 4, 5, 7, 6};
    if (result >= 0 && result < 8) result = kMirrorY[result];
  }
  // The rectangle is rebuilt ordered and clamped to the image; the mask is not touched here.
  AnimPolygonClear(currentPoly_);
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  x1 = std::clamp(x1, 0, layersWidth_);
  x2 = std::clamp(x2, 0, layersWidth_);
  y1 = std::clamp(y1, 0, layersHeight_);
  y2 = std::clamp(y2, 0, layersHeight_);
  AnimPolygonAddPtEx(currentPoly_, x1, y1);
  AnimPolygonAddPtEx(currentPoly_, x2, y1);
  AnimPolygonAddPtEx(currentPoly_, x2, y2);
  AnimPolygonAddPtEx(currentPoly_, x1, y2);
  ShowSelectionEx(true);
  return result;
}

Integer TDadirAvView::SelectMoveEx(Integer grip, Integer dx, Integer dy) {
  // movingRect_ makes GetSelX1 and the others read the polygon's box, and keeps AniPolyFunc from
  // drawing the mask outline. A rectangle moves only its outline; any other shape moves the mask
  // at once, even by zero.
  movingRect_ = _IsRectangle(currentPoly_->Points.data(), currentPoly_->Count);
  const bool cut = selectionOptions_.Contains(iesoCutBorders);
  if (!movingRect_) mask_->TranslateBitmap(dx, dy, cut);
  if (dx != 0 || dy != 0) {
    AnimPolygonMove(currentPoly_, dx, dy, layersWidth_, layersHeight_, cut);
    // The outline is redrawn at once without advancing phases, and the grip is returned unchanged.
    AniPolyFunc(this, true);
  }
  return grip;
}

void TDadirAvView::MoveSelection(Integer dx, Integer dy) { SelectMoveEx(0, dx, dy); }

// --- The selection stream and the saved selections ----------------------------------------------

namespace {

// Writes the Integer's four bytes in memory order; ReadInt reads them back the same way.
void WriteInt(TStream* s, Integer v) { s->WriteBuffer(&v, 4); }
void WriteByte(TStream* s, bool v) {
  const Byte b = v ? 1 : 0;
  s->WriteBuffer(&b, 1);
}

// Reads exactly count bytes; false at a short stream.
bool ReadExact(TStream* s, void* buffer, Integer count) {
  auto* p = static_cast<Byte*>(buffer);
  // Read may return fewer bytes than asked, so this loops; a return of 0 or less stops it.
  while (count > 0) {
    const Integer got = s->Read(p, count);
    if (got <= 0) return false;
    p += got;
    count -= got;
  }
  return true;
}

bool ReadInt(TStream* s, Integer& v) { return ReadExact(s, &v, 4); }

}  // namespace

// The layout is: mask width and height, point count, each point's x and y, the polygon box, the
// selected byte, the mask's bits per pixel, its box, the full byte, then the mask's rows. Four
// points without breaks make 82 bytes before the rows. Requires currentPoly_.
void TDadirAvView::SaveSelectionToStream(TStream* stream) {
  WriteInt(stream, mask_->GetWidth());
  WriteInt(stream, mask_->GetHeight());
  const Integer n = currentPoly_->Count;
  WriteInt(stream, n);
  for (Integer i = 0; i < n; ++i) {
    WriteInt(stream, currentPoly_->Points[static_cast<size_t>(i)].x);
    WriteInt(stream, currentPoly_->Points[static_cast<size_t>(i)].y);
  }
  WriteInt(stream, currentPoly_->X1);
  WriteInt(stream, currentPoly_->Y1);
  WriteInt(stream, currentPoly_->X2);
  WriteInt(stream, currentPoly_->Y2);
  WriteByte(stream, selected_);
  WriteInt(stream, mask_->GetBitsPerPixel());
  WriteInt(stream, mask_->GetX1());
  WriteInt(stream, mask_->GetY1());
  WriteInt(stream, mask_->GetX2());
  WriteInt(stream, mask_->GetY2());
  WriteByte(stream, mask_->GetFull());
  // Computed in Int64 so that row length times height can't overflow; no rows are written unless
  // the result is positive.
  const Int64 bytes = static_cast<Int64>(mask_->GetRowLen()) * mask_->GetHeight();
  if (bytes > 0) stream->WriteBuffer(mask_->GetBits(), static_cast<Integer>(bytes));
}

// Returns false and leaves the selection unchanged when the stream is null, short, written for a
// mask of another size, or holds values that fail the checks. The stream's position is then
// wherever reading stopped.
bool TDadirAvView::LoadSelectionFromStream(TStream* stream) {
  if (stream == nullptr) return false;
  Integer w = 0, h = 0;
  if (!ReadInt(stream, w) || !ReadInt(stream, h)) return false;
  const Integer W = mask_->GetWidth(), H = mask_->GetHeight();
  if (w != W || h != H || W <= 0 || H <= 0) return false;
  // Everything is read and checked before the selection changes.
  const Int64 remaining = stream->GetSize() - stream->GetPosition();
  Integer n = 0;
  // remaining was taken before the count was read, so the count's 4 bytes are subtracted. Each
  // point needs 8 bytes, so 100 remaining bytes allow at most 12 points. This check bounds the
  // allocation below by the stream's length.
  if (!ReadInt(stream, n) || n < 0 || Int64{n} * 8 > remaining - 4) return false;
  std::vector<TPoint> points(static_cast<size_t>(n));
  for (Integer i = 0; i < n; ++i) {
    TPoint& p = points[static_cast<size_t>(i)];
    if (!ReadInt(stream, p.x) || !ReadInt(stream, p.y)) return false;
    // Every point the view makes is a break or lies on the image.
    if (!IsBreakPoint(p) && (p.x < 0 || p.y < 0 || p.x > W || p.y > H)) return false;
  }
  Integer box[4];
  for (Integer& v : box)
    if (!ReadInt(stream, v)) return false;
  Byte selected = 0, full = 0;
  Integer bpp = 0;
  Integer maskBox[4];
  if (!ReadExact(stream, &selected, 1) || !ReadInt(stream, bpp) || (bpp != 1 && bpp != 8))
    return false;
  for (Integer& v : maskBox)
    if (!ReadInt(stream, v)) return false;
  if (!ReadExact(stream, &full, 1)) return false;
  // The mask box must be either the empty marker or an ordered box inside the image.
  const bool emptyBox = maskBox[0] == TIEMask::kEmptyBoxX1;
  if (!emptyBox && (maskBox[0] < 0 || maskBox[1] < 0 || maskBox[0] > maskBox[2] ||
                    maskBox[1] > maskBox[3] || maskBox[2] >= W || maskBox[3] >= H))
    return false;
  // The row bytes are checked against what is left before anything is allocated.
  const Int64 bytes = Int64{_BitmapRowLen(W, bpp)} * H;
  if (bytes > stream->GetSize() - stream->GetPosition()) return false;
  std::vector<Byte> bits(static_cast<size_t>(bytes));
  if (!ReadExact(stream, bits.data(), static_cast<Integer>(bytes))) return false;

  // The array gets 64 spare slots past the count, so ReservePoints finds room for the next point
  // wherever the count falls.
  currentPoly_->Points.assign(static_cast<size_t>(n) + 64, TPoint{0, 0});
  std::copy(points.begin(), points.end(), currentPoly_->Points.begin());
  currentPoly_->Count = n;
  // The polygon box is not checked, only clamped.
  currentPoly_->X1 = std::clamp(box[0], 0, W);
  currentPoly_->Y1 = std::clamp(box[1], 0, H);
  currentPoly_->X2 = std::clamp(box[2], 0, W);
  currentPoly_->Y2 = std::clamp(box[3], 0, H);
  selected_ = selected != 0;
  mask_->AllocateBits(W, H, bpp);
  std::copy(bits.begin(), bits.end(), mask_->GetBits());
  if (emptyBox)
    mask_->SetEmptyBox();
  else
    mask_->SetBox(maskBox[0], maskBox[1], maskBox[2], maskBox[3]);
  mask_->SetFull(full != 0);
  ShowSelectionEx(true);
  Update();
  return true;
}

// Saved selections form an in-memory stack; RestoreSelection takes the newest.
void TDadirAvView::SaveSelection() {
  auto stream = std::make_unique<TMemoryStream>();
  SaveSelectionToStream(stream.get());
  savedSelections_.push_back(std::move(stream));
}

bool TDadirAvView::RestoreSelection() {
  if (savedSelections_.empty()) return false;
  // The top entry is dropped even when it fails to load.
  std::unique_ptr<TMemoryStream> top = std::move(savedSelections_.back());
  savedSelections_.pop_back();
  top->SetPosition(0);
  return LoadSelectionFromStream(top.get());
}

// --- Copies ---------------------------------------------------------------------------------------

void TDadirAvView::CopySelectionToBitmap(TBitmap* target) {
  // Only 1-bit gray and 24-bit RGB images are copied; other formats leave the target as it was.
  // The target's size is the mask's inclusive box, so a box of 10..19 makes it 10 pixels wide.
  if (target == nullptr || legacyBitmap_ == nullptr || mask_->IsEmpty()) return;
  const TIEPixelFormat format = ieBitmap_->GetPixelFormat();
  if (format == ie1g)
    target->SetPixelFormat(pf1bit);
  else if (format == ie24RGB)
    target->SetPixelFormat(pf24bit);
  else
    return;
  target->SetSize(mask_->GetX2() - mask_->GetX1() + 1, mask_->GetY2() - mask_->GetY1() + 1);
  mask_->CopyBitmap(target, legacyBitmap_, true, false);
}

// With an empty mask, the whole image is copied. Another view gets the pixels, re-encapsulates
// them, and takes this view's background and DPI. A bitmap, or an image's picture, is marked
// modified. Any other target, this view itself, or a view without a bitmap is left alone.
void TDadirAvView::AssignSelTo(TObject* target) {
  if (target == nullptr || legacyBitmap_ == nullptr) return;
  auto fill = [this](TBitmap* dest) {
    if (mask_->IsEmpty())
      IECopyBitmap(legacyBitmap_, dest);
    else
      CopySelectionToBitmap(dest);
  };
  if (auto* view = dynamic_cast<TDadirAvView*>(target)) {
    if (view == this || view->GetBitmap() == nullptr) return;
    fill(view->GetBitmap());
    view->GetIEBitmap()->EncapsulateTBitmap(view->GetBitmap(), false);
    view->TIEView::SetBackGround(GetBackground());
    view->SetDPI(GetDPIX(), GetDPIY());
    view->Update();
    view->ImageChange();
  } else if (auto* bitmap = dynamic_cast<TBitmap*>(target)) {
    fill(bitmap);
    bitmap->SetModified(true);
  } else if (auto* image = dynamic_cast<TImage*>(target)) {
    TBitmap* dest = image->GetPicture()->GetBitmap();
    fill(dest);
    dest->SetModified(true);
  }
}

void TDadirAvView::CopyFromPolygon(TBitmap* source, const TPoint* points, Integer count,
                                   TPoint p) {
  if (source == nullptr || legacyBitmap_ == nullptr) return;
  _CopyPolygonToPoint(source, points, count, legacyBitmap_, p);
  // ieBitmap_ encapsulates legacyBitmap_ again after the copy changed it, and then the view
  // updates.
  ieBitmap_->EncapsulateTBitmap(legacyBitmap_, false);
  Update();
}

void TDadirAvView::CopyToPolygon(TBitmap* target, const TPoint* points, Integer count, TPoint p) {
  if (target == nullptr || legacyBitmap_ == nullptr) return;
  // Copies from this view's bitmap to the target; this view is neither changed nor redrawn.
  _CopyPointToPolygon(legacyBitmap_, points, count, target, p);
}

// --- Events ---------------------------------------------------------------------------------------

void TDadirAvView::DoSelectionChanging() {
  // Each event fires only when a handler is assigned, with this view as sender.
  if (OnSelectionChanging) OnSelectionChanging(this);
}

void TDadirAvView::DoSelectionChange() {
  if (OnSelectionChange) OnSelectionChange(this);
}

void TDadirAvView::DoBeforeSelectionChange() {
  if (OnBeforeSelectionChange) OnBeforeSelectionChange(this);
}
