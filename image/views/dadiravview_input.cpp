// How the view answers the mouse and the keyboard: the interaction set, the state
// machine of mouse-down, mouse-move and mouse-up that draws, moves and resizes
// selections, zooms and scrolls, the rubber band of an open polygon, auto-scrolling
// while a drag leaves the image, the double click that closes a polygon, the wheel
// and the Shift cursors.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "image/views/dadiravview.h"
#include "image/views/dadiravview_internal.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Input.h"
#include "platform/win/Messages.h"
#include "platform/win/Window.h"

using dadiravview::IsBreakPoint;
using dadiravview::kBreak;

namespace {

// Cursor identifiers the view switches between: the hand is shown for a scroll drag, each cross
// has a Shift counterpart that KeyDown and KeyUp swap in, and the hour glass covers a magic-wand
// fill.
constexpr TCursor kCursorHand = 1782;
constexpr TCursor kCursorCross = 1785;
constexpr TCursor kCursorCrossShift = 1791;
constexpr TCursor kCursorCross2 = 1793;
constexpr TCursor kCursorCross2Shift = 1794;
constexpr TCursor kCursorHourGlass = -11;

// The zoom steps of a click below 100 percent.
constexpr double kZoomSteps[] = {2, 5, 10, 25, 33, 50, 75, 100};

// The cursor that tells what a drag at a grip would do.
TCursor GripCursor(Integer grip) {
  // Grips 0 and 2 share one cursor, 1 and 3 another, and 4 and 5 a third; 6, 7 and any other value
  // fall to the default.
  switch (grip) {
    case 0:
    case 2:
      return 1786;
    case 1:
    case 3:
      return 1788;
    case 4:
    case 5:
      return 1789;
    default:
      return 1787;
  }
}

}  // namespace

// --- The interaction set ---------------------------------------------------------------------

void TDadirAvView::SetMouseInteract(TIEMouseInteract value) {
  // An unchanged set returns here, so an open polygon is not closed by setting the same
  // interaction again.
  if (value == MouseInteract) return;
  // Any change made while a click polygon is open closes it: the mask is emptied so that EndSelect
  // rebuilds it from the outline alone.
  if (polySelecting_ && MouseInteract.Contains(miSelectPolygon)) {
    // An open polygon is closed without the point its last click added.
    AnimPolygonRemoveLastPoint(currentPoly_);
    mask_->Empty();
    EndSelect();
    polySelecting_ = false;
    Invalidate();
  }
  // When an item is newly added, the new set is cut down to the items that may go with it, and
  // only the first matching rule applies. For example, going from {miZoom} to {miZoom, miSelect,
  // miScroll} matches miScroll first and leaves {miZoom, miScroll}.
  struct Rule {
    TIEMouseInteractItem added;
    TIEMouseInteract kept;
  };
  static const Rule kRules[] = {
      {miScroll, {miZoom, miScroll}},
      {miSelect, {miZoom, miSelect}},
      {miSelectPolygon, {miSelectPolygon}},
      {miSelectCircle, {miZoom, miSelectCircle}},
      {miSelectLasso, {miZoom, miSelectLasso}},
      {miSelectZoom, {miZoom, miSelectZoom}},
      {miZoom,
       {miZoom, miScroll, miSelect, miSelectCircle, miSelectZoom, miSelectLasso}},
      {miSelectMagicWand, {miSelectMagicWand}},
  };
  for (const Rule& rule : kRules) {
    if (value.Contains(rule.added) && !MouseInteract.Contains(rule.added)) {
      TIEMouseInteract limited;
      // Walks every item up to miSelectLasso, the last enumerator, and keeps the intersection of
      // the value with the rule's set.
      for (Byte i = 0; i <= static_cast<Byte>(miSelectLasso); ++i) {
        const auto item = static_cast<TIEMouseInteractItem>(i);
        if (value.Contains(item) && rule.kept.Contains(item)) limited.Include(item);
      }
      value = limited;
      break;
    }
  }
  // A change that adds nothing new, such as only removing items, is stored as given.
  MouseInteract = value;
}

// --- Helpers -------------------------------------------------------------------------------------

void TDadirAvView::ClampToImage(Integer& x, Integer& y) const {
  // Clamps to the displayed image in client coordinates, one past its last pixel included;
  // std::max keeps the upper bound from falling below the lower one when an extent is negative.
  x = std::clamp(x, offsetX_, offsetX_ + std::max(extentX_, 0));
  y = std::clamp(y, offsetY_, offsetY_ + std::max(extentY_, 0));
}

// Draws the rubber band from the mouse to the polygon's last point in pmNot mode, so a second call
// at the same mouse position erases it. There is nothing to draw for a lasso, an empty polygon, no
// window, a paint lock, or a last point that is a break.
void TDadirAvView::PolyDraw1() {
  if (!polySelecting_ || lassoSelecting_ || currentPoly_ == nullptr || currentPoly_->Count == 0)
    return;
  if (!HandleAllocated() || paintLock_ > 0) return;
  const TPoint& last = currentPoly_->Points[static_cast<size_t>(currentPoly_->Count - 1)];
  if (IsBreakPoint(last)) return;
  TCanvas* canvas = GetCanvas();
  TPen* pen = canvas->GetPen();
  // pmNot inverts the pixels under the line; the mode goes back to pmCopy so that later drawing on
  // the canvas is unaffected.
  pen->SetMode(pmNot);
  pen->SetWidth(1);
  pen->SetStyle(psSolid);
  canvas->MoveTo(lastMouse_.x, lastMouse_.y);
  canvas->LineTo(XBmp2Scr(last.x), YBmp2Scr(last.y));
  pen->SetMode(pmCopy);
}

// Scrolls repeatedly while the cursor stays outside the displayed image, each time by how far
// outside it is, and stops when it is back inside or the view stops moving. The guard clears
// autoScrolling_ on every way out.
bool TDadirAvView::MouseMoveScroll() {
  if (!HandleAllocated()) return false;
  bool scrolled = false;
  autoScrolling_ = true;
  ScopeGuard notScrolling([this] { autoScrolling_ = false; });
  for (;;) {
    POINT p{0, 0};
    GetCursorPos(&p);
    ::ScreenToClient(GetHandle(), &p);
    Integer dx = 0, dy = 0;
    // Example: with offsetX_ 10 and extentX_ 200, a cursor at x 5 gives dx -5, and one at x 215
    // gives 215 - 209 = 6.
    if (p.x < offsetX_)
      dx = p.x - offsetX_;
    else if (p.x > offsetX_ + extentX_ - 1)
      dx = p.x - (offsetX_ + extentX_ - 1);
    if (p.y < offsetY_)
      dy = p.y - offsetY_;
    else if (p.y > offsetY_ + extentY_ - 1)
      dy = p.y - (offsetY_ + extentY_ - 1);
    if (dx == 0 && dy == 0) break;
    const Integer oldX = viewX_, oldY = viewY_;
    SetViewXY(viewX_ + dx, viewY_ + dy);
    // The view at its limit ends the loop.
    if (viewX_ == oldX && viewY_ == oldY) break;
    // The press point moves by the scroll actually made, so it stays on the same bitmap pixel
    // while the view moves under it.
    downPoint_.x += oldX - viewX_;
    downPoint_.y += oldY - viewY_;
    SubMouseMoveScroll(dx, dy);
    scrolled = true;
  }
  return scrolled;
}

// Shifts the last and previous mouse points by the requested scroll; overrides can move more drag
// state.
void TDadirAvView::SubMouseMoveScroll(Integer dx, Integer dy) {
  lastMouse_.x -= dx;
  lastMouse_.y -= dy;
  prevPoint_.x -= dx;
  prevPoint_.y -= dy;
}

// --- The mouse -----------------------------------------------------------------------------------

void TDadirAvView::MouseDown(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  TIEView::MouseDown(button, shift, x, y);
  if (CanFocus()) SetFocus();
  // Only the left button starts an action, unless zoom is active, since zoom also takes the right
  // button.
  if (button != mbLeft && !MouseInteract.Contains(miZoom)) return;
  // The filter in use is saved here and put back in MouseUp; with DelayZoomFilter and no scroll
  // interaction, the drag paints with no filter.
  mouseZoomFilter_ = zoomFilter_;
  mouseZoomFilterHeld_ = true;
  if (!MouseInteract.Contains(miScroll) && DelayZoomFilter) zoomFilter_ = rfNone;
  // During the handler, coordinates given to the selection methods are read as client coordinates;
  // the base is restored at the end.
  const TIESelectionBase savedBase = SelectionBase;
  SelectionBase = iesbClientArea;
  // A press outside the image starts at its nearest edge.
  ClampToImage(x, y);
  prevPoint_ = downPoint_ = lastMouse_ = TPoint{x, y};
  downOrigin_ = TPoint{viewX_, viewY_};
  // The point count at the press lets a Shift drag remove only the part that this drag added.
  downPolyCount_ = currentPoly_->Count;

  if (MouseInteract.Contains(miSelectPolygon) || MouseInteract.Contains(miSelectLasso)) {
    DoBeforeSelectionChange();
    // A press on a moving grip drags the selection instead of adding a point.
    movingGrip_ = GetMovingGrip(x, y, shift);
    if (movingGrip_ == -1) {
      // With Alt, _CastPolySelCC adjusts the press position relative to the screen position of the
      // last point, if that point is not a break.
      if (AltConstraint(shift) && currentPoly_->Count > 0) {
        const TPoint& last = currentPoly_->Points[static_cast<size_t>(currentPoly_->Count - 1)];
        if (!IsBreakPoint(last)) _CastPolySelCC(XBmp2Scr(last.x), YBmp2Scr(last.y), x, y);
      }
      // The first press of a new polygon either keeps the selection and starts a new part (Shift),
      // or clears the selection.
      if (!polySelecting_) {
        if (shift.Contains(ssShift))
          AddSelBreakEx();
        else
          DeSelect();
      }
      AddSelPointEx(x, y);
      polySelecting_ = true;
      // A lasso uses the same polygon; the flag makes MouseMove add a point on each move rather
      // than one per click.
      lassoSelecting_ = MouseInteract.Contains(miSelectLasso);
      DoSelectionChanging();
    }
  } else if (MouseInteract.Contains(miSelect)) {
    DoBeforeSelectionChange();
    // A resizing grip takes precedence over a moving grip; a press on neither starts a new
    // rectangle.
    resizingGrip_ = GetResizingGrip(x, y, shift);
    if (resizingGrip_ == -1) movingGrip_ = GetMovingGrip(x, y, shift);
    if (resizingGrip_ == -1 && movingGrip_ == -1) {
      rectSelecting_ = true;
      DoSelectionChanging();
    }
    // The outline's box at the press is kept for the resize.
    if (resizingGrip_ >= 0) {
      resizeBox_[0] = currentPoly_->X1;
      resizeBox_[1] = currentPoly_->Y1;
      resizeBox_[2] = currentPoly_->X2;
      resizeBox_[3] = currentPoly_->Y2;
    }
  } else if (MouseInteract.Contains(miSelectZoom)) {
    rectSelecting_ = true;
    DoSelectionChanging();
    // The selection is saved here and put back by RestoreSelection on release.
    SaveSelection();  // the zoom box is drawn as a passing selection
  } else if (MouseInteract.Contains(miSelectCircle)) {
    DoBeforeSelectionChange();
    movingGrip_ = GetMovingGrip(x, y, shift);
    if (movingGrip_ == -1) {
      circleSelecting_ = true;
      // The current outline is hidden while the ellipse is drawn.
      HideSelectionEx(false);
      DoSelectionChanging();
    }
  } else if (MouseInteract.Contains(miSelectMagicWand)) {
    DoBeforeSelectionChange();
    movingGrip_ = GetMovingGrip(x, y, shift);
  }
  // A scroll drag shows the hand on Screen; the earlier screen cursor is put back on release.
  if (button == mbLeft && MouseInteract.Contains(miScroll) && RequiresScrollBars()) {
    savedScreenCursor_ = Screen->GetCursor();
    Screen->SetCursor(kCursorHand);
  }
  SelectionBase = savedBase;
}

void TDadirAvView::MouseMove(TShiftState shift, Integer x, Integer y) {
  TIEView::MouseMove(shift, x, y);
  const TIESelectionBase savedBase = SelectionBase;
  SelectionBase = iesbClientArea;
  // The raw position drives scrolling, which follows the cursor even outside the image.
  const Integer rawX = x, rawY = y;
  ClampToImage(x, y);
  const bool alt = AltConstraint(shift);

  if (GetMouseCapture()) {
    if (MouseInteract.Contains(miScroll)) {
      // The view moves opposite to the cursor from where it was at the press. Example: origin 50,
      // press at x 100, cursor now at 80 gives viewX 70.
      SetViewXY(downOrigin_.x + downPoint_.x - rawX, downOrigin_.y + downPoint_.y - rawY);
    } else if (resizingGrip_ >= 0) {
      MouseMoveScroll();
      // SelectResizeEx may hand back a different grip, which the rest of the drag then uses.
      resizingGrip_ = SelectResizeEx(resizingGrip_, x, y, alt);
      DoSelectionChanging();
    } else if (movingGrip_ >= 0) {
      if (selectionOptions_.Contains(iesoCanScroll)) MouseMoveScroll();
      // The step is measured in bitmap pixels between the previous and the current cursor, so at
      // 400 percent about four screen pixels make one bitmap pixel.
      const Integer dx = XScr2Bmp(x) - XScr2Bmp(prevPoint_.x);
      const Integer dy = YScr2Bmp(y) - YScr2Bmp(prevPoint_.y);
      movingGrip_ = SelectMoveEx(movingGrip_, dx, dy);
      DoSelectionChanging();
    } else if (rectSelecting_) {
      MouseMoveScroll();
      // With Shift, the rectangle is a new part: the part this drag drew on the previous move is
      // removed first, which the count taken at the press shows, and then it is drawn again.
      if (shift.Contains(ssShift)) {
        if (currentPoly_->Count != downPolyCount_) AnimPolygonRemoveLast(currentPoly_);
        SelectEx(downPoint_.x, downPoint_.y, x, y, iespAdd, alt);
      } else {
        SelectEx(downPoint_.x, downPoint_.y, x, y, iespReplace, alt);
      }
      DoSelectionChanging();
    } else if (polySelecting_) {
      MouseMoveScroll();
      Paint();
      PolyDraw1();
      // While the button is held, each move adds the cursor's bitmap position as a point, and the
      // outline is redrawn at once.
      AnimPolygonAddPtEx(currentPoly_, XScr2Bmp(x), YScr2Bmp(y));
      AniPolyFunc(this, true);
      DoSelectionChanging();
    } else if (circleSelecting_) {
      MouseMoveScroll();
      // With Shift, the ellipse becomes a new part after a break; without it, the outline is
      // rebuilt from nothing.
      if (shift.Contains(ssShift)) {
        if (currentPoly_->Count != downPolyCount_) AnimPolygonRemoveLast(currentPoly_);
        AddSelBreak();
      } else {
        AnimPolygonClear(currentPoly_);
      }
      // The radii are screen distances from the press point, made equal with Alt, and are then
      // divided by zoom/100: for example, 50 screen pixels at 200 percent gives 25.
      Integer rx = std::abs(downPoint_.x - x);
      Integer ry = std::abs(downPoint_.y - y);
      if (alt) rx = ry = std::max(rx, ry);
      rx = dadiravview::TruncSat(rx * 100.0 / zoom_);
      ry = dadiravview::TruncSat(ry * 100.0 / zoom_);
      const Integer cx = XScr2Bmp(downPoint_.x), cy = YScr2Bmp(downPoint_.y);
      // The number of points is the circumference of the smaller radius divided by four, at least
      // 3. Example: radius 20 gives trunc(125.66) = 125, and 125 / 4 = 31 points.
      Integer n = dadiravview::TruncSat(std::min(rx, ry) * 2 * std::numbers::pi) / 4;
      n = std::max(n, 3);
      for (Integer i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi / n * i;
        const Integer px = dadiravview::TruncSat(std::cos(a) * rx + cx);
        const Integer py = dadiravview::TruncSat(std::sin(a) * ry + cy);
        // Points are clamped to 0..layersWidth_ and 0..layersHeight_, both bounds included.
        AnimPolygonAddPtEx(currentPoly_, std::clamp(px, 0, layersWidth_),
                           std::clamp(py, 0, layersHeight_));
      }
      AniPolyFunc(this, true);
      DoSelectionChanging();
    }
  } else {
    // With no button held, the move only sets the cursor feedback and the rubber band.
    const bool selecting = MouseInteract.Contains(miSelect) ||
                           MouseInteract.Contains(miSelectPolygon) ||
                           MouseInteract.Contains(miSelectCircle) ||
                           MouseInteract.Contains(miSelectMagicWand) ||
                           MouseInteract.Contains(miSelectLasso);
    // Grip cursors are shown unless a click polygon is being built.
    if ((!polySelecting_ || lassoSelecting_) && selecting) {
      const Integer grip = GetResizingGrip(x, y, shift);
      if (OnMouseInResizingGrip) OnMouseInResizingGrip(this, grip);
      if (grip == -1)
        TIEView::SetCursor(GetMovingGrip(x, y, shift) >= 0 ? TCursor{1790} : viewCursor_);
      else
        TIEView::SetCursor(GripCursor(grip));
    }
    // For an open click polygon, the old band is erased, the position is constrained with Alt, and
    // the band is drawn at the new position.
    if (polySelecting_ && !lassoSelecting_) {
      PolyDraw1();
      if (alt && currentPoly_->Count > 0) {
        const TPoint& last = currentPoly_->Points[static_cast<size_t>(currentPoly_->Count - 1)];
        if (!IsBreakPoint(last)) _CastPolySelCC(XBmp2Scr(last.x), YBmp2Scr(last.y), x, y);
      }
      lastMouse_ = TPoint{x, y};
      PolyDraw1();
      DoSelectionChanging();
    }
  }
  // OnMouseInSel fires on every move whose bitmap position lies inside the mask.
  if (OnMouseInSel) {
    const Integer bx = XScr2Bmp(x), by = YScr2Bmp(y);
    if (mask_->IsPointInside(bx, by)) OnMouseInSel(this);
  }
  // These become the reference points for the next move's deltas.
  lastMouse_ = TPoint{x, y};
  SelectionBase = savedBase;
  prevPoint_ = TPoint{x, y};
}

void TDadirAvView::MouseUp(TMouseButton button, TShiftState shift, Integer x, Integer y) {
  TIEView::MouseUp(button, shift, x, y);
  const Integer rawX = x, rawY = y;
  ClampToImage(x, y);
  const TIESelectionBase savedBase = SelectionBase;
  SelectionBase = iesbClientArea;
  const bool left = button == mbLeft;
  // A click is a release at the press point after both have been clamped.
  const bool click = x == downPoint_.x && y == downPoint_.y;

  // A zoom click compares the raw release position with the press point, so any drag skips
  // zooming.
  if (MouseInteract.Contains(miZoom) && rawX == downPoint_.x && rawY == downPoint_.y) {
    if (left) {
      if (MouseInteract.Contains(miScroll)) Screen->SetCursor(savedScreenCursor_);
      // Zooming in goes to the next larger step below 100 percent and adds 100 from there: 30
      // becomes 33, 100 becomes 200, 150 becomes 250.
      double next = zoom_ + 100;
      if (zoom_ < 100)
        for (double step : kZoomSteps)
          if (step > zoom_) {
            next = step;
            break;
          }
      // The handler may change the target; a target equal to the current zoom does nothing.
      if (OnZoomIn) OnZoomIn(this, next);
      if (next != zoom_) ZoomAt(x, y, next);
    } else if (button == mbRight) {
      // Zooming out subtracts 100 from 200 percent upward; below that it takes the largest step
      // under the current zoom, or 2: 150 becomes 100, 30 becomes 25, and 2 stays 2.
      double next = 2;
      if (zoom_ >= 200) {
        next = zoom_ - 100;
      } else {
        for (double step : kZoomSteps)
          if (step < zoom_) next = step;
      }
      if (OnZoomOut) OnZoomOut(this, next);
      if (next != zoom_) ZoomAt(x, y, next);
    }
    polySelecting_ = false;
  } else if (left && MouseInteract.Contains(miScroll) && RequiresScrollBars()) {
    // The final scroll position is set from the release point, as in MouseMove.
    SetViewXY(downOrigin_.x + downPoint_.x - rawX, downOrigin_.y + downPoint_.y - rawY);
    Screen->SetCursor(savedScreenCursor_);
  } else if (left && MouseInteract.Contains(miSelectZoom)) {
    ZoomSelection();
    rectSelecting_ = false;
    RestoreSelection();
  } else if (left && MouseInteract.Contains(miSelect)) {
    // A plain click that is not on a grip removes the selection.
    if (click && resizingGrip_ < 0 && movingGrip_ < 0) {
      DeSelect();  // a click removes the selection
    } else {
      if (rectSelecting_ || resizingGrip_ >= 0) {
        // Without Shift, the mask is emptied, so EndSelect builds it from the new outline alone;
        // with Shift, the new shape adds to the mask.
        if (!shift.Contains(ssShift)) mask_->Empty();
        EndSelect();
      }
      rectSelecting_ = false;
      resizingGrip_ = movingGrip_ = -1;
      DoSelectionChange();
      Update();
    }
  } else if (left && MouseInteract.Contains(miSelectCircle)) {
    if (click && movingGrip_ < 0) {
      DeSelect();
    } else {
      if (circleSelecting_) {
        if (!shift.Contains(ssShift)) mask_->Empty();
        EndSelect();
      }
      circleSelecting_ = false;
      movingGrip_ = -1;
      DoSelectionChange();
      Update();
    }
  } else if (left && MouseInteract.Contains(miSelectLasso)) {
    if (click && movingGrip_ < 0) {
      DeSelect();
    } else {
      if (lassoSelecting_) {
        if (!shift.Contains(ssShift)) mask_->Empty();
        EndSelect();
      }
      lassoSelecting_ = polySelecting_ = false;
      movingGrip_ = -1;
      DoSelectionChange();
      Update();
    }
  } else if (left && MouseInteract.Contains(miSelectPolygon)) {
    // A release does not close the polygon; only a move of the outline through a grip is finished
    // here.
    if (movingGrip_ >= 0) {
      movingGrip_ = -1;
      DoSelectionChange();
    }
    Update();  // the polygon stays open for more clicks
  } else if (left && MouseInteract.Contains(miSelectMagicWand)) {
    if (movingGrip_ < 0) {
      TIEView::SetCursor(kCursorHourGlass);
      // The wand uses the raw position; with Shift, the region is added to the selection.
      SelectMagicWand(rawX, rawY, shift.Contains(ssShift) ? iespAdd : iespReplace);
      TIEView::SetCursor(viewCursor_);
    } else {
      movingGrip_ = -1;
    }
    DoSelectionChange();
    Update();
  }
  if (movingRect_) {
    // A moved rectangle's pixels follow its outline.
    mask_->Empty();
    EndSelect();
    movingRect_ = false;
  }
  // Only a press this view saw saved a filter to put back.
  if (mouseZoomFilterHeld_) zoomFilter_ = mouseZoomFilter_;
  mouseZoomFilterHeld_ = false;
  SelectionBase = savedBase;
  // A left release clears all drag state, whatever the interaction.
  if (left) {
    resizingGrip_ = movingGrip_ = -1;
    rectSelecting_ = circleSelecting_ = lassoSelecting_ = false;
  }
}

// --- The keyboard --------------------------------------------------------------------------------

void TDadirAvView::KeyDown(Word& key, TShiftState shift) {
  TIEView::KeyDown(key, shift);
  // With Shift held, each cross cursor is swapped for its Shift counterpart; KeyUp swaps back once
  // Shift is no longer held.
  if (!shift.Contains(ssShift)) return;
  if (viewCursor_ == kCursorCross)
    SetViewCursor(kCursorCrossShift);
  else if (viewCursor_ == kCursorCross2)
    SetViewCursor(kCursorCross2Shift);
}

void TDadirAvView::KeyUp(Word& key, TShiftState shift) {
  TIEView::KeyUp(key, shift);
  if (shift.Contains(ssShift)) return;
  if (viewCursor_ == kCursorCrossShift)
    SetViewCursor(kCursorCross);
  else if (viewCursor_ == kCursorCross2Shift)
    SetViewCursor(kCursorCross2);
}

void TDadirAvView::KeyPress(char& key) { TIEView::KeyPress(key); }

// --- Messages ------------------------------------------------------------------------------------

void TDadirAvView::DoubleClickMessage(TMessage& message) {
  // The base handling runs first; only an open click polygon is closed by a double click.
  TIEView::Dispatch(message);
  if (!polySelecting_ || lassoSelecting_) return;
  // The second press added the point the first click already placed.
  AnimPolygonRemoveLastPoint(currentPoly_);
  // With Shift held at the double click, the mask is kept, so the closed polygon adds to the
  // selection.
  if ((message.WParam & MK_SHIFT) == 0) mask_->Empty();
  EndSelect();
  Update();
  polySelecting_ = false;
  DoSelectionChange();
}

void TDadirAvView::WheelMessage(TMessage& message) {
  const TIEMouseWheelParams* params = wheelParams_.get();
  // The signed high word is the wheel delta; a positive delta gives direction -1, which scrolls up
  // or zooms out, unless InvertDirection is set.
  const auto delta = static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(message.WParam)));
  Integer dir = delta > 0 ? -1 : 1;
  if (params->InvertDirection) dir = -dir;
  if (params->Action == iemwVScroll) {
    Int64 step = 0;
    // An absolute step is Value times zoom/100 pixels, at least 1 per notch: 10 at 300 percent
    // gives 30. A relative step is Value percent of the client height: 10 of 480 gives 48.
    if (params->Variation == iemwAbsolute)
      step = Int64{dir} * params->Value * std::max(dadiravview::TruncSat(GetGeometryZoom() / 100), 1);
    else
      step = dir * std::max(dadiravview::RoundSat(GetClientHeight() * params->Value / 100.0), 1);
    // A deep zoom's step may pass the 32-bit range; SetViewY clamps to 0..maximum.
    SetViewY(dadiravview::ClampSat(viewY_ + step));
  } else {
    double next = zoom_;
    // In absolute mode the zoom moves by Value percent points; in relative mode it moves by Value
    // percent of the current zoom, at least 1: 10 at 200 percent gives 20.
    if (params->Variation == iemwAbsolute)
      next = zoom_ + dir * params->Value;
    else
      next = zoom_ + dir * std::max(dadiravview::RoundSat(params->Value * zoom_ / 100), 1);
    if (params->ZoomPosition == iemwMouse) {
      // The wheel message carries screen coordinates, which are turned into client coordinates
      // here so that the zoom keeps the point under the cursor.
      POINT p{static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(message.LParam))),
              static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(message.LParam)))};
      if (HandleAllocated()) ::ScreenToClient(GetHandle(), &p);
      ZoomAt(p.x, p.y, next);
    } else {
      SetZoom(next);
    }
  }
  // A result of 0 marks the wheel message as handled.
  message.Result = 0;
}

bool TDadirAvView::InteractMessage(TMessage& message) {
  switch (message.Msg) {
    case WM_LBUTTONDBLCLK:
      DoubleClickMessage(message);
      return true;
    case WM_MOUSEWHEEL:
      // With no wheel action, the message is left to the default handling.
      if (wheelParams_->Action == iemwNone) return false;
      WheelMessage(message);
      return true;
    case CM_WANTSPECIALKEY: {
      TIEView::Dispatch(message);
      const auto key = static_cast<Word>(message.WParam);
      // VK_PRIOR through VK_DOWN are the page, end, home and arrow keys; result 1 claims them for
      // the control. KeyUp then runs with the shift state from the key data, which puts back the
      // plain cross when Shift is not held.
      if (key >= VK_PRIOR && key <= VK_DOWN) {
        message.Result = 1;
        Word k = key;
        KeyUp(k, KeyDataToShiftState(message.LParam));
      }
      return true;
    }
    default:
      return false;
  }
}
