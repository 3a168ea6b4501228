// The view's geometry: relayout, zoom, view origin and scroll bars.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "image/views/dadiravview.h"
#include "image/views/dadiravview_internal.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/win/Window.h"

namespace {

// Top of the fixed range every scroll bar of the view works on; SetupRangeScrollBar divides by
// 65536, one more than this, so the last position times the factor stays just under clientExtent +
// maxValue + factorBias.
constexpr Integer kScrollRange = 65535;

// Sets only the page of a scroll bar.
void SetSBPageSize(HWND window, Integer bar, Integer page, bool redraw) {
  // With SIF_PAGE alone the range and position stay as they are; nPage is unsigned, so a negative
  // page is sent as 0.
  SCROLLINFO info{};
  info.fMask = SIF_PAGE;
  info.nPage = static_cast<UINT>(std::max(page, 0));
  SetScrollInfo(window, bar, &info, redraw ? TRUE : FALSE);
}

}  // namespace

void dadiravview::SetupRangeScrollBar(HWND window, Integer bar, Integer maxValue, Integer clientExtent,
                                      Integer origin, bool alwaysVisible, Integer factorBias, bool& shown,
                                      double& factor) {
  // Below 1 there is nothing to scroll; factor then keeps its last value, which AfterOriginMove
  // and ScrollMessage go on reading.
  if (maxValue < 1) {
    if (alwaysVisible) {
      shown = true;
      EnableScrollBar(window, static_cast<UINT>(bar), ESB_DISABLE_BOTH);
      ShowScrollBar(window, bar, TRUE);
    } else {
      shown = false;
      ShowScrollBar(window, bar, FALSE);
    }
    return;
  }
  shown = true;
  // Example: client 800, maxValue 1200, bias 0 gives factor 2000 / 65536 ≈ 0.0305 pixels per unit,
  // a page of 800 / 0.0305 ≈ 26214 units, and origin 600 at position about 19660.
  factor = (static_cast<double>(clientExtent) + maxValue + factorBias) / 65536.0;
  // Only a non-positive sum of client, maxValue and bias lands here; the small positive factor
  // keeps the divisions below and in callers finite.
  if (factor <= 0) factor = 1.0 / 65536.0;
  // Range and position are set without redraw; the page call between them redraws the bar once.
  SetScrollRange(window, bar, 0, kScrollRange, FALSE);
  SetSBPageSize(window, bar, TruncSat(clientExtent / factor), true);
  SetScrollPos(window, bar, TruncSat(origin / factor), FALSE);
  EnableScrollBar(window, static_cast<UINT>(bar), ESB_ENABLE_BOTH);
  ShowScrollBar(window, bar, TRUE);
}

using dadiravview::ClampSat;
using dadiravview::RoundSat;
using dadiravview::ScrollRequestTarget;
using dadiravview::TruncSat;

// The margin kept free on each side of the picture for its frame: the sunken edge's size when
// cropped, 5 pixels for the shadow, none otherwise. The fit computations subtract it twice per
// axis.
void TDadirAvView::CalcEdges(Integer& ex, Integer& ey) const {
  if (backgroundStyle_ == iebsCropped) {
    ex = gEdgeX;
    ey = gEdgeY;
  } else if (backgroundStyle_ == iebsCropShadow) {
    ex = ey = 5;
  } else {
    ex = ey = 0;
  }
}

void TDadirAvView::Update() {
  // No layout is done without a mask, nor while the component is loading, reading or being
  // destroyed.
  if (mask_ == nullptr) return;
  const TComponentState state = GetComponentState();
  if (state.Contains(csLoading) || state.Contains(csReading) || state.Contains(csDestroying))
    return;
  const bool designing = state.Contains(csDesigning);
  if (designing && !HasParentWindow()) return;
  // A worker thread is writing the store: the relayout waits for its update message.
  if (StoreBusy()) {
    // Records that a relayout is owed.
    renderPending_ = true;
    return;
  }
  renderPending_ = false;

  LayersSync();
  const Integer W = layersWidth_;
  const Integer H = layersHeight_;
  if ((AutoStretch || AutoShrink || AutoFit) && W != 0 && H != 0) {
    Integer ex, ey;
    CalcEdges(ex, ey);
    double z = 100;
    // A 1×1 picture keeps 100 percent.
    if (W > 1 || H > 1)
      z = GetOptimalZoom(W, H, GetClientWidth() - 2 * ex, GetClientHeight() - 2 * ey,
                         AutoStretch || AutoFit, AutoShrink || AutoFit);
    // The automatic zoom never goes below 1 percent.
    if (z < 1) z = 1;
    zoom_ = z;
    zoomD100_ = z / 100;
    d100Zoom_ = 100 / z;
    // The view passes 1 to ViewChange after a zoom change and 0 after an origin move.
    ViewChange(1);
  }

  // A new bitmap size drops the selection, reallocates the 1-bit mask at that size and, when the
  // alpha channel no longer matches, reallocates it as fully opaque (255).
  if (ieBitmap_->GetWidth() != lastWidth_ || ieBitmap_->GetHeight() != lastHeight_) {
    lastWidth_ = ieBitmap_->GetWidth();
    lastHeight_ = ieBitmap_->GetHeight();
    if (selected_) DeSelect();
    mask_->AllocateBits(lastWidth_, lastHeight_, 1);
    if (ieBitmap_->GetHasAlphaChannel()) {
      TIEBitmap* alpha = ieBitmap_->GetAlphaChannel();
      if (alpha->GetWidth() != lastWidth_ || alpha->GetHeight() != lastHeight_) {
        alpha->Allocate(lastWidth_, lastHeight_, ie8g);
        alpha->Fill(255);
      }
    }
  }

  if (!designing) {
    const Integer clientW = GetClientWidth();
    const Integer clientH = GetClientHeight();
    Integer maxX, maxY;
    GetMaxViewXY(maxX, maxY);
    bool lowered = false;
    // A zoom or size change can leave the origin past the new maximum; it is pulled back, and
    // listeners hear of it only then.
    if (viewX_ > maxX) {
      viewX_ = maxX;
      lowered = true;
    }
    if (viewY_ > maxY) {
      viewY_ = maxY;
      lowered = true;
    }
    if (lowered) ViewChange(0);
    if (HasParentWindow() && HandleAllocated()) {
      // A bar shown or hidden resizes the client area, and the view's WM_SIZE lays it
      // out again from inside this call (see Dispatch).
      ++barLayoutDepth_;
      // The guard lowers the depth again even if a bar call throws.
      ScopeGuard barsDone([this] { --barLayoutDepth_; });
      if (scrollBars_ == ssHorizontal || scrollBars_ == ssBoth)
        SetupScrollBar(true, maxX, clientW);
      if (scrollBars_ == ssVertical || scrollBars_ == ssBoth) SetupScrollBar(false, maxY, clientH);
    }
    if ((GetClientWidth() != clientW || GetClientHeight() != clientH) && !inUpdate_) {
      // A bar appeared or went: lay out again with the new client area (once, so bars
      // that come and go with each other cannot recurse without end).
      inUpdate_ = true;
      Update();
      inUpdate_ = false;
    }
  }

  const double zoom = GetGeometryZoom();
  // Example: W 640 at geometry zoom 150 gives zoomedWidth_ 960; in a client 1000 wide the extent
  // is 960 and, when centred, offsetX_ is (1000 - 960) / 2 = 20.
  zoomedWidth_ = RoundSat(W * zoom / 100);
  zoomedHeight_ = RoundSat(H * zoom / 100);
  offsetX_ = offsetY_ = 0;
  if (designing) {
    extentX_ = std::min(zoomedWidth_, GetWidth());
    extentY_ = std::min(zoomedHeight_, GetHeight());
  } else {
    const Integer clientW = GetClientWidth();
    const Integer clientH = GetClientHeight();
    extentX_ = std::min(zoomedWidth_, clientW);
    extentY_ = std::min(zoomedHeight_, clientH);
    if (center_) {
      if (extentX_ < clientW) offsetX_ = (clientW - extentX_) / 2;
      if (extentY_ < clientH) offsetY_ = (clientH - extentY_) / 2;
    }
  }
  // Makes the next PaintRect rebuild the back buffer over the whole client.
  backDirty_ = true;
  fullRepaint_ = true;
  if (HasParentWindow() && !updateNoPaint_ && invalidateOnUpdate_) Invalidate();
}

void TDadirAvView::SetupScrollBar(bool horizontal, Integer maxValue, Integer clientExtent) {
  // Bias 0; shown and factor are written straight into the fields of the chosen axis.
  dadiravview::SetupRangeScrollBar(GetHandle(), horizontal ? SB_HORZ : SB_VERT, maxValue, clientExtent,
                                   horizontal ? viewX_ : viewY_, scrollBarsAlwaysVisible_, 0,
                                   horizontal ? hScrollShown_ : vScrollShown_,
                                   horizontal ? hScrollFactor_ : vScrollFactor_);
}

double TDadirAvView::GetOptimalZoom(Integer width, Integer height, Integer areaWidth,
                                    Integer areaHeight, bool canStretch, bool canShrink) {
  // A zero or negative size anywhere (a view squeezed to nothing) keeps 100.
  if (width <= 0 || height <= 0 || areaWidth <= 0 || areaHeight <= 0) return 100;
  // Picks the axis on which the picture is relatively larger. Example: 2000×1000 in 800×600 gives
  // 2.5 > 1.67, width dominates, 800 < 2000 so the picture is larger and the fit value is used
  // only when shrinking is allowed.
  const bool widthDominant = static_cast<double>(width) / areaWidth >
                             static_cast<double>(height) / areaHeight;
  const bool larger = widthDominant ? areaWidth < width : areaHeight < height;
  if (larger) return canShrink ? GetFitValue() : 100;
  return canStretch ? GetFitValue() : 100;
}

double TDadirAvView::GetFitValue() {
  Integer ex, ey;
  CalcEdges(ex, ey);
  const Integer W = layersWidth_;
  const Integer H = layersHeight_;
  if (W <= 0 || H <= 0) return 100;
  // Works from the layers' size and the control's full size, not from the arguments of
  // GetOptimalZoom. Example: control 820×620, no edges, picture 1600×1200: by height 620 / 12 ≈
  // 51.7, by width 820 / 16 = 51.25, so 51.25.
  const double byHeight = (GetHeight() - 2.0 * ey) / (H / 100.0);
  const double byWidth = (GetWidth() - 2.0 * ex) / (W / 100.0);
  return std::min(byHeight, byWidth);
}

void TDadirAvView::Fit() {
  if (layersWidth_ != 0 && layersHeight_ != 0) SetZoom(GetFitValue());
}

void TDadirAvView::FitToWidth() {
  if (layersWidth_ == 0 || layersHeight_ == 0) return;
  Integer ex, ey;
  CalcEdges(ex, ey);
  LockPaint();
  // The first zoom comes from the full width minus edges; it sets up the scroll bars through
  // Update, and the second zoom then fits the client width those bars leave.
  SetZoom((GetWidth() - 2.0 * ex) / (layersWidth_ / 100.0));
  SetZoom(GetClientWidth() / (layersWidth_ / 100.0));
  UnLockPaint();
}

void TDadirAvView::FitToHeight() {
  if (layersWidth_ == 0 || layersHeight_ == 0) return;
  Integer ex, ey;
  CalcEdges(ex, ey);
  LockPaint();
  SetZoom((GetHeight() - 2.0 * ey) / (layersHeight_ / 100.0));
  SetZoom(GetClientHeight() / (layersHeight_ / 100.0));
  UnLockPaint();
}

void TDadirAvView::SetZoom(double value) {
  // Not a number, zero or negative: nothing (a zoom is always above 0).
  if (!(value > 0) || value == zoom_ || !std::isfinite(value)) return;
  // PaintToEx draws without the zoom filter while zoomFilterCountdown_ is above 0.
  if (DelayZoomFilter && zoomFilter_ != rfNone && zoom_ != 100) zoomFilterCountdown_ = 2;
  outlineCountdown_ = 2;
  LockPaint();
  const Integer cx = static_cast<Integer>(static_cast<uint32_t>(GetClientWidth()) / 2);
  const Integer cy = static_cast<Integer>(static_cast<uint32_t>(GetClientHeight()) / 2);
  // Beyond the largest zoom the geometry works with, the view stays as at that zoom.
  const double oldZoom = GetGeometryZoom();
  const double newZoom = std::min(value, kMaxGeometryZoom);
  // The bitmap point under the client centre at the old zoom. Example: cx 400, viewX_ 600, offset
  // 0, old zoom 200 gives bx 500; at 400 percent nx = 500 × 4 - 400 = 1600, so that point stays
  // centred.
  const double bx = static_cast<double>(
      RoundSat((static_cast<double>(cx) + viewX_ - offsetX_) * (100 / oldZoom)));
  const double by = static_cast<double>(
      RoundSat((static_cast<double>(cy) + viewY_ - offsetY_) * (100 / oldZoom)));
  Integer nx = TruncSat(bx * newZoom / 100 - cx);
  Integer ny = TruncSat(by * newZoom / 100 - cy);
  Integer maxX, maxY;
  GetMaxViewXY(maxX, maxY);
  viewX_ = std::clamp(nx, 0, std::max(maxX, 0));
  viewY_ = std::clamp(ny, 0, std::max(maxY, 0));
  zoom_ = value;
  zoomD100_ = value / 100;
  d100Zoom_ = 100 / value;
  // Paint rebuilds the coordinate tables through PaintToEx; the second Update then clamps the
  // origin again through GetMaxViewXY, which converts with XScr2Bmp and so reads those tables.
  Update();
  NPUnLockPaint();
  Paint();
  LockPaint();
  Update();
  NPUnLockPaint();
  ViewChange(1);
}

void TDadirAvView::ZoomAt(Integer x, Integer y, double zoom) {
  LockPaint();
  // The bitmap point under (x, y) is taken before zooming and then placed at the client centre.
  const Integer bx = XScr2Bmp(x);
  const Integer by = YScr2Bmp(y);
  SetZoom(zoom);
  const double z = GetGeometryZoom();
  SetViewXY(TruncSat(bx * z / 100 - GetClientWidth() / 2),
            TruncSat(by * z / 100 - GetClientHeight() / 2));
  UnLockPaint();
}

void TDadirAvView::ZoomSelection() {
  if (!selected_) return;
  const Integer x1 = GetSelX1();
  const Integer y1 = GetSelY1();
  const Integer x2 = GetSelX2();
  const Integer y2 = GetSelY2();
  if (x1 < 0 || y1 < 0) return;
  const Integer w = x2 - x1 + 1;
  const Integer h = y2 - y1 + 1;
  // Selections narrower or lower than 2 pixels are left alone.
  if (w < 2 || h < 2) return;
  LockPaint();
  DeSelect();
  // Example: a 200×100 selection in an 800×600 control gives min(600, 400) = 400 percent; with x1
  // 100 and client width 800 the origin becomes 400 - (800 - 800) / 2 = 400.
  SetZoom(std::min(GetHeight() / (h / 100.0), GetWidth() / (w / 100.0)));
  const double z = GetGeometryZoom() / 100;
  SetViewXY(ClampSat(TruncSat(x1 * z) - (Int64{GetClientWidth()} - TruncSat(w * z)) / 2),
            ClampSat(TruncSat(y1 * z) - (Int64{GetClientHeight()} - TruncSat(h * z)) / 2));
  UnLockPaint();
}

void TDadirAvView::GetMaxViewXY(Integer& maxX, Integer& maxY) {
  const double zoom = GetGeometryZoom();
  // Example: layers 1000 wide, halfPixel_ 0, zoom 200 gives a 2000; with a client 800 wide maxX is
  // 1200.
  const Integer a = TruncSat((layersWidth_ + halfPixel_) * zoom / 100);
  const Integer b = TruncSat((layersHeight_ + halfPixel_) * zoom / 100);
  maxX = maxY = 0;
  if (a <= 0 || b <= 0) return;
  maxX = a - GetClientWidth();
  maxY = b - GetClientHeight();
  if (maxX < 0 || XScr2Bmp(maxX) == 0) maxX = 0;
  if (maxY < 0 || YScr2Bmp(maxY) == 0) maxY = 0;
  // Compared with the control's full size, so a picture that fits once the bars are gone gets no
  // scroll range.
  if (GetWidth() >= a && GetHeight() >= b) maxX = maxY = 0;
}

bool TDadirAvView::RequiresScrollBars() {
  Integer maxX, maxY;
  GetMaxViewXY(maxX, maxY);
  return maxX > 0 || maxY > 0;
}

void TDadirAvView::AfterOriginMove(bool horizontal, bool vertical) {
  if (DelayZoomFilter && zoomFilter_ != rfNone && zoom_ != 100) zoomFilterCountdown_ = 2;
  outlineCountdown_ = 2;
  backDirty_ = true;
  fullRepaint_ = true;
  Paint();
  ViewChange(0);
  if (selected_) AniPolyFunc(this, true);
  if (!HandleAllocated()) return;
  // An axis whose factor is not positive gets no thumb update. Example: viewX_ 600 with factor
  // 0.0305 puts the thumb at about 19660.
  if (horizontal && (scrollBars_ == ssHorizontal || scrollBars_ == ssBoth) && hScrollFactor_ > 0)
    SetScrollPos(GetHandle(), SB_HORZ, TruncSat(viewX_ / hScrollFactor_), TRUE);
  if (vertical && (scrollBars_ == ssVertical || scrollBars_ == ssBoth) && vScrollFactor_ > 0)
    SetScrollPos(GetHandle(), SB_VERT, TruncSat(viewY_ / vScrollFactor_), TRUE);
}

void TDadirAvView::SetViewX(Integer value) {
  if (value == viewX_) return;
  Integer maxX, maxY;
  GetMaxViewXY(maxX, maxY);
  // An origin of 0 is always allowed, even when the maximum is negative.
  viewX_ = std::clamp(value, 0, std::max(maxX, 0));
  AfterOriginMove(true, false);
}

void TDadirAvView::SetViewY(Integer value) {
  if (value == viewY_) return;
  Integer maxX, maxY;
  GetMaxViewXY(maxX, maxY);
  viewY_ = std::clamp(value, 0, std::max(maxY, 0));
  AfterOriginMove(false, true);
}

void TDadirAvView::SetViewXY(Integer x, Integer y) {
  if (x == viewX_ && y == viewY_) return;
  Integer maxX, maxY;
  GetMaxViewXY(maxX, maxY);
  x = std::clamp(x, 0, std::max(maxX, 0));
  y = std::clamp(y, 0, std::max(maxY, 0));
  // A request clamped back onto the current origin neither repaints nor notifies.
  if (x == viewX_ && y == viewY_) return;
  viewX_ = x;
  viewY_ = y;
  AfterOriginMove(true, true);
}

void TDadirAvView::ScrollMessage(bool horizontal, WPARAM request) {
  TIEScrollBarParams* params = horizontal ? hScrollParams_.get() : vScrollParams_.get();
  const Integer origin = horizontal ? viewX_ : viewY_;
  const Integer client = horizontal ? GetClientWidth() : GetClientHeight();
  const double factor = horizontal ? hScrollFactor_ : vScrollFactor_;
  // One bitmap pixel in screen pixels, at least 1. Example: zoom 800 gives 8, and a LineStep of 3
  // moves 24 pixels; a step of -1 means one unit for a line and the client extent for a page.
  const Integer unit = std::max(TruncSat(GetGeometryZoom() / 100), 1);
  // A step of many units at a deep zoom goes as far as the origin can.
  const Int64 line = params->LineStep == -1 ? unit : Int64{unit} * params->LineStep;
  const Int64 page = params->PageStep == -1 ? client : Int64{unit} * params->PageStep;
  // The maximum is computed only for SB_BOTTOM.
  const Integer next = ScrollRequestTarget(request, origin, line, page, factor, params->Tracking, [&] {
    Integer maxX, maxY;
    GetMaxViewXY(maxX, maxY);
    return horizontal ? maxX : maxY;
  });
  if (horizontal)
    SetViewX(next);
  else
    SetViewY(next);
}

void TDadirAvView::SetScrollBars(TScrollStyle value) {
  scrollBars_ = value;
  if (HandleAllocated()) {
    // Bars no longer wanted are hidden here; Update then sets up the wanted ones.
    if (value != ssVertical && value != ssBoth) {
      ShowScrollBar(GetHandle(), SB_VERT, FALSE);
      vScrollShown_ = false;
    }
    if (value != ssHorizontal && value != ssBoth) {
      ShowScrollBar(GetHandle(), SB_HORZ, FALSE);
      hScrollShown_ = false;
    }
  }
  Update();
}

void TDadirAvView::SetScrollBarsAlwaysVisible(bool value) {
  scrollBarsAlwaysVisible_ = value;
  Update();
}

void TDadirAvView::SetDisplayGrid(bool value) {
  displayGrid_ = value;
  Update();
}

void TDadirAvView::SetCenter(bool value) {
  if (value == center_) return;
  center_ = value;
  Update();
}

void TDadirAvView::SetZoomFilter(TResampleFilter value) {
  // Stored even when the filter is unchanged.
  savedZoomFilter_ = value;
  if (value == zoomFilter_) return;
  zoomFilter_ = value;
  Update();
}

void TDadirAvView::SetBackgroundStyle(TIEBackgroundStyle value) {
  backgroundStyle_ = value;
  Invalidate();
  Update();
}

// The sizes stop at the largest Integer however deep the zoom.
Integer TDadirAvView::GetIdealComponentWidth() {
  // Uses zoom_, not the geometry zoom. Example: 640 wide at 150 gives 961, plus the control's
  // non-client width when horizontal bars are on.
  Int64 w = Int64{TruncSat(layersWidth_ / 100.0 * zoom_)} + 1;
  if (scrollBars_ == ssHorizontal || scrollBars_ == ssBoth) w += Int64{GetWidth()} - GetClientWidth();
  return ClampSat(w);
}

Integer TDadirAvView::GetIdealComponentHeight() {
  Int64 h = Int64{TruncSat(layersHeight_ / 100.0 * zoom_)} + 1;
  if (scrollBars_ == ssVertical || scrollBars_ == ssBoth) h += Int64{GetHeight()} - GetClientHeight();
  return ClampSat(h);
}
