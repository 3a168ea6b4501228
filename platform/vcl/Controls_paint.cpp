// Painting: invalidation into the window's update region, the WM_PAINT handler that
// paints a window and then its graphic children in z-order, and the canvases of
// graphic and custom controls.
#include <algorithm>
#include <vector>

#include "platform/rtl/Mutex.h"
#include "platform/rtl/NoDestructor.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/vcl/Controls.h"

namespace {

// Canvases that hold a DC taken from a window (outside painting).
struct CanvasList {
  Mutex lock;
  // The lock guards this list because FreeHandle and both FreeDeviceContext functions read and
  // change it.
  std::vector<TControlCanvas*> list LARK_GUARDED_BY(lock);
};

CanvasList& Canvases() {
  // Created on first use; NoDestructor keeps it alive during exit, so canvases freed late still
  // find it.
  static NoDestructor<CanvasList> canvases;
  return *canvases;
}

}  // namespace

// --- Invalidation -----------------------------------------------------------------

void TControl::InvalidateControl(bool isVisible, bool isOpaque) {
  (void)isOpaque;
  // Does nothing when hidden, unparented, being destroyed, or when the parent has no window yet.
  if (!isVisible || !parent_ || !parent_->HandleAllocated() || destroying_) return;
  if (parent_->destroying_) return;
  // The bounds are in the parent's client coordinates, so the parent window's region is
  // invalidated.
  const TRect r = GetBoundsRect();
  // A control that does not cover all it stands on needs what is under it drawn.
  ::InvalidateRect(parent_->handle_, &r, isOpaque ? FALSE : TRUE);
}

// A plain control has no window of its own, so it marks its area in the parent.
void TControl::Invalidate() { InvalidateControl(visible_, controlStyle_.Contains(csOpaque)); }

void TControl::Update() {
  // Flushing the parent's pending paint also draws this control.
  if (parent_) parent_->Update();
}

void TControl::Repaint() {
  if (!visible_ || !parent_ || !parent_->HandleAllocated()) return;
  Invalidate();
  // Paints the parent synchronously right after marking the area.
  parent_->Update();
}

void TWinControl::Invalidate() {
  // Does nothing before a window exists; an opaque control skips the background erase.
  if (!handle_ || destroying_) return;
  ::InvalidateRect(handle_, nullptr, GetControlStyle().Contains(csOpaque) ? FALSE : TRUE);
}

void TWinControl::Update() {
  // UpdateWindow sends WM_PAINT at once if the update region is not empty.
  if (handle_) ::UpdateWindow(handle_);
}

void TWinControl::Repaint() {
  Invalidate();
  Update();
}

// --- WM_PAINT ---------------------------------------------------------------------

void TWinControl::PaintWindow(HDC dc) { (void)dc; }

void TWinControl::PaintHandler(TMessage& message) {
  PAINTSTRUCT ps;
  HDC dc = static_cast<HDC>(message.WParam);
  // A non-zero WParam is a DC supplied by the caller, as PaintControls does. Zero means a real
  // WM_PAINT that needs BeginPaint and EndPaint.
  const bool own = dc == 0;
  if (own) dc = ::BeginPaint(handle_, &ps);
  // If BeginPaint yields no DC, nothing is painted.
  if (!dc) return;
  try {
    if (controls_.empty()) {
      PaintWindow(dc);
    } else {
      // The window's own drawing leaves out what opaque graphic children cover.
      const Integer saved = ::SaveDC(dc);
      for (TControl* c : controls_) {
        if (c->GetVisible() && c->GetControlStyle().Contains(csOpaque)) {
          const TRect r = c->GetBoundsRect();
          ::ExcludeClipRect(dc, r.left, r.top, r.right, r.bottom);
        }
      }
      // The exclusions are undone before the children paint, so the children see the full clip.
      PaintWindow(dc);
      ::RestoreDC(dc, saved);
      // Children are painted after the window and in list order, so later entries draw over
      // earlier ones.
      PaintControls(dc, nullptr);
    }
  } catch (...) {
    // EndPaint pairs only with a BeginPaint made here.
    if (own) ::EndPaint(handle_, &ps);
    throw;
  }
  if (own) ::EndPaint(handle_, &ps);
}

void TWinControl::PaintControls(HDC dc, TControl* first) {
  auto it = controls_.begin();
  // If first is not a child, painting starts from the beginning of the list.
  if (first) {
    auto found = std::find(controls_.begin(), controls_.end(), first);
    if (found != controls_.end()) it = found;
  }
  // A copy: a child's paint may change the list.
  std::vector<TControl*> list(it, controls_.end());
  for (TControl* c : list) {
    if (!c->GetVisible()) continue;
    const TRect r = c->GetBoundsRect();
    RECT clip;
    RECT overlap;
    // A child wholly outside the clip box is skipped. If GetClipBox fails, the child is painted
    // anyway.
    if (::GetClipBox(dc, &clip) != ERROR && !::IntersectRect(&overlap, &clip, &r)) continue;
    const Integer saved = ::SaveDC(dc);
    POINT origin;
    ::GetWindowOrgEx(dc, &origin);
    ::SetWindowOrgEx(dc, origin.x - r.left, origin.y - r.top, nullptr);
    ::IntersectClipRect(dc, 0, 0, r.right - r.left, r.bottom - r.top);
    try {
      // The DC travels in WParam, which routes to TGraphicControl::Dispatch, or to PaintHandler
      // without BeginPaint.
      c->Perform(WM_PAINT, static_cast<WPARAM>(dc), 0);
    } catch (...) {
      ::RestoreDC(dc, saved);
      throw;
    }
    ::RestoreDC(dc, saved);
  }
}

// --- TControlCanvas ------------------------------------------------------------------

TControlCanvas::~TControlCanvas() { FreeHandle(); }

void TControlCanvas::SetControl(TControl* value) {
  if (value == control_) return;
  // The held DC belongs to the old control's window, so it is released before switching.
  FreeHandle();
  control_ = value;
}

void TControlCanvas::CreateHandle() {
  if (!control_) return;
  HWND window = 0;
  TPoint offset{0, 0};
  // A windowed control draws on its own window. A graphic control draws on its parent's window,
  // shifted by its position.
  if (auto* win = dynamic_cast<TWinControl*>(control_)) {
    window = win->GetHandle();
  } else if (control_->GetParent()) {
    window = control_->GetParent()->GetHandle();
    offset = Point(control_->GetLeft(), control_->GetTop());
  }
  if (!window) return;
  HDC dc = ::GetDC(window);
  if (!dc) return;
  // Graphic controls are clipped to their own size even when sitting at (0,0).
  if (offset.x != 0 || offset.y != 0 || !dynamic_cast<TWinControl*>(control_)) {
    ::SetWindowOrgEx(dc, -offset.x, -offset.y, nullptr);
    ::IntersectClipRect(dc, 0, 0, control_->GetWidth(), control_->GetHeight());
  }
  dc_ = dc;
  dcWindow_ = window;
  {
    MutexLock guard(Canvases().lock);
    // Registered so the FreeDeviceContext functions can release it.
    Canvases().list.push_back(this);
  }
  SetHandle(dc);
}

void TControlCanvas::FreeHandle() {
  // Returns when no DC came from GetDC. A DC set only through SetHandle, such as a paint DC, is
  // not released here.
  if (!dc_) return;
  // The canvas lets go of the DC before ReleaseDC gives it back.
  if (HandleAllocated()) SetHandle(0);
  ::ReleaseDC(dcWindow_, dc_);
  dc_ = 0;
  dcWindow_ = 0;
  MutexLock guard(Canvases().lock);
  auto& list = Canvases().list;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

void TControlCanvas::FreeDeviceContexts() {
  std::vector<TControlCanvas*> list;
  {
    MutexLock guard(Canvases().lock);
    // The list is copied and the lock dropped, because FreeHandle takes the same lock.
    list = Canvases().list;
  }
  for (TControlCanvas* c : list) {
    // A canvas locked elsewhere is skipped and keeps its DC.
    if (c->TryLock()) {
      c->FreeHandle();
      c->Unlock();
    }
  }
}

void TControlCanvas::FreeDeviceContext(HWND hWnd) {
  std::vector<TControlCanvas*> list;
  {
    MutexLock guard(Canvases().lock);
    list = Canvases().list;
  }
  for (TControlCanvas* c : list) {
    // Unlike FreeDeviceContexts, this frees every matching canvas without trying its lock.
    if (c->dcWindow_ == hWnd) c->FreeHandle();
  }
}

// --- TGraphicControl / TCustomControl --------------------------------------------------

TGraphicControl::TGraphicControl(TComponent* owner)
    : TControl(owner), canvas_(std::make_unique<TControlCanvas>()) {
  canvas_->SetControl(this);
}

// Detaching releases any held DC while the canvas still exists.
TGraphicControl::~TGraphicControl() { canvas_->SetControl(nullptr); }

void TGraphicControl::Dispatch(TMessage& message) {
  // Other messages, and WM_PAINT without a supplied DC, go to the base handler.
  if (message.Msg != WM_PAINT || message.WParam == 0) {
    TControl::Dispatch(message);
    return;
  }
  // The parent's paint DC, moved to this control and clipped to it.
  canvas_->Lock();
  try {
    // Releases any GetDC handle, so the paint DC replaces it without leaking.
    canvas_->FreeHandle();
    canvas_->SetHandle(static_cast<HDC>(message.WParam));
    canvas_->GetFont()->Assign(GetFont());
    Paint();
  } catch (...) {
    // The DC belongs to the caller, so the canvas must not keep it.
    canvas_->SetHandle(0);
    canvas_->Unlock();
    throw;
  }
  canvas_->SetHandle(0);
  canvas_->Unlock();
}

TCustomControl::TCustomControl(TComponent* owner)
    : TWinControl(owner), canvas_(std::make_unique<TControlCanvas>()) {
  canvas_->SetControl(this);
}

TCustomControl::~TCustomControl() { canvas_->SetControl(nullptr); }

void PaintWindowThrough(TControlCanvas& canvas, HDC dc, TControl& control, const std::function<void()>& paint) {
  // Works like the TGraphicControl path, but the ScopeGuard does the cleanup and the brush gets
  // the control's colour.
  canvas.Lock();
  ScopeGuard release([&canvas] {
    canvas.SetHandle(0);
    canvas.Unlock();
  });
  canvas.FreeHandle();
  canvas.SetHandle(dc);
  canvas.GetFont()->Assign(control.GetFont());
  canvas.GetBrush()->SetColor(control.GetColor());
  paint();
}

void TCustomControl::PaintWindow(HDC dc) {
  // Called from PaintHandler with either the BeginPaint DC or the caller's DC.
  PaintWindowThrough(*canvas_, dc, *this, [this] { Paint(); });
}
