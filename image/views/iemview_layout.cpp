// The thumbnail grid's layout: the cells' places, the view's origin, the scroll bars
// and what is visible.
#include "image/views/iemview.h"

#include <algorithm>

#include "image/views/dadiravview_internal.h"
#include "image/views/iemview_internal.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Messages.h"
#include "platform/win/Window.h"

using dadiravview::ClampSat;
using dadiravview::ScrollRequestTarget;
using dadiravview::TruncSat;
using iemview_detail::ThreadLock;

// --- Layout ----------------------------------------------------------------------------------

// Cell sizes and borders may each be as large as an Integer, so pitches, products and
// cell edges are taken in 64 bits; positions beyond the largest Integer stop there.
Integer TDadirAvMView::Columns() {
  // gridWidth_ of -1 means the columns follow the client: a width of 800, border 10 and thumb 100
  // give 790/110 = 7, and a narrow client gives 0.
  if (gridWidth_ != -1) return gridWidth_;
  return static_cast<Integer>((Int64{GetClientWidth()} - horizBorder_) / (Int64{horizBorder_} + thumbWidth_));
}

void TDadirAvMView::UpdateCoords() {
  // Columns is read before the lock is taken.
  const Integer c = Columns();
  ThreadLock lock;
  const bool grid = displayMode_ == mdGrid;
  const Int64 pitchX = Int64{thumbWidth_} + horizBorder_;
  const Int64 pitchY = Int64{thumbHeight_} + vertBorder_;
  Integer i = 0, r = 0, maxX = 0, maxY = 0;
  for (TIEImageInfo* info : images_) {
    // In a grid the border is also placed before the first cell: column 2 with pitch 110 and
    // border 10 starts at 230.
    info->X = ClampSat(i * pitchX + (grid ? horizBorder_ : 0));
    info->Y = ClampSat(r * pitchY + (grid ? vertBorder_ : 0));
    info->Row = r;
    info->Col = i;
    maxX = std::max(maxX, info->X);
    maxY = std::max(maxY, info->Y);
    ++i;
    if (!grid) {
      // Single mode resets the column each time and never advances the row.
      i = 0;  // every image at 0, 0
    } else if (i == c) {
      i = 0;
      ++r;
    }
  }
  // The content extends one pitch past the farthest cell origin; an empty list gives a single
  // pitch.
  contentWidth_ = ClampSat(maxX + pitchX);
  contentHeight_ = ClampSat(maxY + pitchY);
}

Integer TDadirAvMView::GetMaximumViewX() {
  return std::max(contentWidth_ - GetClientWidth(), 0);
}

Integer TDadirAvMView::GetMaximumViewY() {
  return std::max(contentHeight_ - GetClientHeight(), 0);
}

void TDadirAvMView::Update() {
  // Does nothing while painting is locked, during an update already running, or during
  // destruction.
  if (paintLock_ > 0 || updating_ || destroying_) return;
  const TComponentState state = GetComponentState();
  if (state.Contains(csLoading) || state.Contains(csReading) || state.Contains(csDestroying)) return;
  if (GetParent() == nullptr && GetParentWindow() == 0) return;
  if (state.Contains(csDesigning)) {
    Invalidate();
    return;
  }
  updating_ = true;
  ClearCache();
  UpdateCoords();
  lastUpdatePasses_ = 0;
  // Showing or hiding a bar changes the client size and, through Columns, the cells; this repeats
  // until the size holds, for at most 9 passes.
  for (Integer pass = 0; pass < 9; ++pass) {
    ++lastUpdatePasses_;
    const Integer clientW = GetClientWidth();
    const Integer clientH = GetClientHeight();
    // A new client width moves the cells when the columns follow it.
    UpdateCoords();
    const Integer maxX = GetMaximumViewX();
    const Integer maxY = GetMaximumViewY();
    bool lowered = false;
    // A smaller content pulls the origin back inside the new maximum, and OnViewChange is raised
    // once.
    if (viewX_ > maxX) {
      viewX_ = maxX;
      lowered = true;
    }
    if (viewY_ > maxY) {
      viewY_ = maxY;
      lowered = true;
    }
    if (lowered) ViewChange(0);
    try {
      if (HandleAllocated()) {
        if (scrollBars_ == TScrollStyle::ssHorizontal || scrollBars_ == TScrollStyle::ssBoth)
          SetupScrollBar(true, maxX, clientW);
        if (scrollBars_ == TScrollStyle::ssVertical || scrollBars_ == TScrollStyle::ssBoth)
          SetupScrollBar(false, maxY, clientH);
      }
    } catch (...) {
      // The layout stands without bars.
    }
    if (GetClientWidth() == clientW && GetClientHeight() == clientH) break;
  }
  CallBitmapChangeEvents();
  updating_ = false;
  // Events are raised and the view invalidated only after the loop, once the layout has settled.
  Invalidate();
}

void TDadirAvMView::SetupScrollBar(bool horizontal, Integer maxValue, Integer clientExtent) {
  // The grid's factor leaves one pixel out of the content: (client + maximum - 1).
  dadiravview::SetupRangeScrollBar(GetHandle(), horizontal ? SB_HORZ : SB_VERT, maxValue, clientExtent,
                                   horizontal ? viewX_ : viewY_, ScrollBarsAlwaysVisible, -1,
                                   horizontal ? hScrollShown_ : vScrollShown_,
                                   horizontal ? hScrollFactor_ : vScrollFactor_);
}

void TDadirAvMView::AfterOriginMove() {
  Invalidate();
  if (!HandleAllocated()) return;
  if (hScrollShown_ && (scrollBars_ == TScrollStyle::ssHorizontal || scrollBars_ == TScrollStyle::ssBoth))
    SetScrollPos(GetHandle(), SB_HORZ, TruncSat(viewX_ / hScrollFactor_), FALSE);
  if (vScrollShown_ && (scrollBars_ == TScrollStyle::ssVertical || scrollBars_ == TScrollStyle::ssBoth))
    SetScrollPos(GetHandle(), SB_VERT, TruncSat(viewY_ / vScrollFactor_), FALSE);
}

void TDadirAvMView::SetViewX(Integer x) {
  if (x == viewX_) return;
  // The clamp keeps the origin within 0 and the maximum; the early return compares the unclamped
  // x.
  viewX_ = std::clamp(x, 0, GetMaximumViewX());
  AfterOriginMove();
  ViewChange(0);
}

void TDadirAvMView::SetViewY(Integer y) {
  if (y == viewY_) return;
  viewY_ = std::clamp(y, 0, GetMaximumViewY());
  AfterOriginMove();
  ViewChange(0);
}

void TDadirAvMView::SetViewXY(Integer x, Integer y) {
  if (x == viewX_ && y == viewY_) return;
  viewX_ = std::clamp(x, 0, GetMaximumViewX());
  viewY_ = std::clamp(y, 0, GetMaximumViewY());
  AfterOriginMove();
  ViewChange(0);
}

void TDadirAvMView::ViewChange(Integer change) {
  if (OnViewChange) OnViewChange(this, change);
}

void TDadirAvMView::SetScrollBars(TScrollStyle value) {
  scrollBars_ = value;
  if (HandleAllocated()) {
    // Each bar the new style names, or both for ssNone, is hidden and marked not shown; Update
    // then sets up the bars the style names.
    if (value == TScrollStyle::ssHorizontal || value == TScrollStyle::ssBoth || value == TScrollStyle::ssNone) {
      ShowScrollBar(GetHandle(), SB_HORZ, FALSE);
      hScrollShown_ = false;
    }
    if (value == TScrollStyle::ssVertical || value == TScrollStyle::ssBoth || value == TScrollStyle::ssNone) {
      ShowScrollBar(GetHandle(), SB_VERT, FALSE);
      vScrollShown_ = false;
    }
  }
  Update();
}

// Returns 2 when the cell is fully inside the client area, 1 when partly, and 0 when it is outside
// or has no info: client 800 and a cell from 750 to 850 give 1.
Integer TDadirAvMView::GetImageVisibility(Integer idx) {
  const TIEImageInfo* info = Info(idx);
  if (info == nullptr) return 0;
  const Int64 l = Int64{info->X} - viewX_;
  const Int64 t = Int64{info->Y} - viewY_;
  const Int64 r = l + thumbWidth_;
  const Int64 b = t + thumbHeight_;
  const Integer cw = GetClientWidth();
  const Integer ch = GetClientHeight();
  if (l >= 0 && t >= 0 && r <= cw && b <= ch) return 2;
  if (r > 0 && b > 0 && l < cw && t < ch) return 1;
  return 0;
}

bool TDadirAvMView::IsVisible(Integer idx) {
  const TIEImageInfo* info = Info(idx);
  if (info == nullptr) return false;
  // In single mode only the visible frame counts, clamped to the images there are.
  if (displayMode_ == mdSingle) return idx == std::clamp(visibleFrame_, 0, GetImageCount() - 1);
  return GetImageVisibility(idx) != 0;
}

Integer TDadirAvMView::UnLockPaint() {
  if (paintLock_ > 0) --paintLock_;
  // The last unlock runs Update, whereas NPUnLockPaint only lowers the count.
  if (paintLock_ == 0) Update();
  return paintLock_;
}

Integer TDadirAvMView::NPUnLockPaint() {
  if (paintLock_ > 0) --paintLock_;
  return paintLock_;
}

void TDadirAvMView::ScrollMessage(bool horizontal, WPARAM request) {
  TIEScrollBarParams* params = horizontal ? hScrollParams_.get() : vScrollParams_.get();
  const Integer origin = horizontal ? viewX_ : viewY_;
  const Integer client = horizontal ? GetClientWidth() : GetClientHeight();
  const double factor = horizontal ? hScrollFactor_ : vScrollFactor_;
  const Int64 cell = horizontal ? Int64{thumbWidth_} + horizBorder_ : Int64{thumbHeight_} + vertBorder_;
  // A step of -1 means one cell per line and one client extent per page.
  const Int64 line = params->LineStep == -1 ? cell : params->LineStep;
  const Int64 page = params->PageStep == -1 ? client : params->PageStep;
  const Integer next = ScrollRequestTarget(request, origin, line, page, factor, params->Tracking,
                                           [&] { return horizontal ? GetMaximumViewX() : GetMaximumViewY(); });
  // SetViewX and SetViewY clamp the target again to the allowed range.
  if (horizontal)
    SetViewX(next);
  else
    SetViewY(next);
}
