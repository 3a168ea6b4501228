// TScrollBar: a window whose whole area is the platform's standard scroll bar.
#include <algorithm>

#include "platform/vcl/StdCtrls.h"

// Sets a 121 by 17 horizontal bar as the default size and makes it a tab stop, so the keyboard can
// reach it. It also takes csSetCaption and csCaptureMouse out of the control style it inherits.
TScrollBar::TScrollBar(TComponent* owner) : TWinControl(owner) {
  // A bar's height on a 96-DPI screen, as a form lays it out; the form scales it.
  SetBounds(0, 0, 121, 17);
  SetTabStop(true);
  SetControlStyle(GetControlStyle() - csSetCaption - csCaptureMouse);
}

void TScrollBar::CreateParams(TCreateParams& params) {
  TWinControl::CreateParams(params);
  // The bar is the window's own standard bar, so kind_ chooses the style bit here. A change of
  // kind therefore needs a new window, which SetKind asks for.
  params.Style |= kind_ == sbHorizontal ? WS_HSCROLL : WS_VSCROLL;
}

void TScrollBar::CreateWnd() {
  TWinControl::CreateWnd();
  // A new window's bar does not yet hold the range, page and position kept in the fields, which
  // may have been set before any handle existed; SyncBar pushes them.
  SyncBar();
}

void TScrollBar::SetKind(TScrollBarKind value) {
  if (value == kind_) return;
  kind_ = value;
  // The bar turns: width and height change places.
  SetBounds(GetLeft(), GetTop(), GetHeight(), GetWidth());
  // The style bit is only read in CreateParams, so a live window must be rebuilt. Without a
  // handle, the next CreateWnd picks up the new kind.
  if (HandleAllocated()) RecreateWnd();
}

void TScrollBar::SetParams(Integer position, Integer min, Integer max) {
  // Throws before any field changes, so a rejected call leaves the bar as it was.
  if (max < min) throw EInvalidOperation("Scroll bar property out of range");
  // SetParams(150, 0, 100) stores position 100. OnChange fires only when the clamped position
  // differs from the stored one; a change of range alone fires nothing.
  position = std::clamp(position, min, max);
  const bool changed = position != position_;
  min_ = min;
  max_ = max;
  position_ = position;
  SyncBar();
  if (changed && OnChange) OnChange(this);
}

void TScrollBar::SetPageSize(Integer value) {
  // A negative size becomes 0, which SyncBar treats as no page.
  pageSize_ = std::max(0, value);
  SyncBar();
}

void TScrollBar::SyncBar() {
  if (!HandleAllocated()) return;
  SCROLLINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SIF_ALL;
  info.nMin = min_;
  // The platform's range counts the page. With min 0, max 100 and page 10, nMax is 109, so the top
  // of the thumb can still reach 100.
  info.nMax = max_ + (pageSize_ > 0 ? pageSize_ - 1 : 0);
  info.nPage = static_cast<UINT>(pageSize_);
  info.nPos = position_;
  ::SetScrollInfo(GetHandle(), kind_ == sbHorizontal ? SB_HORZ : SB_VERT, &info, TRUE);
}

void TScrollBar::Scroll(TScrollCode code, Integer position) {
  // The handler gets a copy it may rewrite; whatever it leaves is what SetPosition applies.
  Integer pos = position;
  if (OnScroll) OnScroll(this, code, pos);
  SetPosition(pos);
}

void TScrollBar::KeyDown(Word& key, TShiftState shift) {
  // The base handling runs first; if it sets key to 0, the switch falls to default and nothing
  // scrolls.
  TWinControl::KeyDown(key, shift);
  const bool horizontal = kind_ == sbHorizontal;
  switch (key) {
    case VK_LEFT:
    case VK_UP:
      // Left moves only a horizontal bar and Up only a vertical one. A mismatched arrow returns
      // with key untouched, so it stays unhandled.
      if ((key == VK_LEFT) != horizontal) return;
      Scroll(scLineUp, position_ - smallChange_);
      break;
    case VK_RIGHT:
    case VK_DOWN:
      if ((key == VK_RIGHT) != horizontal) return;
      Scroll(scLineDown, position_ + smallChange_);
      break;
    case VK_PRIOR: Scroll(scPageUp, position_ - largeChange_); break;
    case VK_NEXT: Scroll(scPageDown, position_ + largeChange_); break;
    case VK_HOME: Scroll(scTop, min_); break;
    case VK_END: Scroll(scBottom, max_); break;
    default: return;
  }
  // Zeroing the key marks it as consumed by the bar.
  key = 0;
}

void TScrollBar::Dispatch(TMessage& message) {
  switch (message.Msg) {
    case WM_HSCROLL:
    case WM_VSCROLL: {
      SCROLLINFO info{};
      info.cbSize = sizeof info;
      info.fMask = SIF_ALL;
      ::GetScrollInfo(GetHandle(), kind_ == sbHorizontal ? SB_HORZ : SB_VERT, &info);
      switch (LOWORD(message.WParam)) {
        case SB_LINEUP: Scroll(scLineUp, position_ - smallChange_); break;
        case SB_LINEDOWN: Scroll(scLineDown, position_ + smallChange_); break;
        case SB_PAGEUP: Scroll(scPageUp, position_ - largeChange_); break;
        case SB_PAGEDOWN: Scroll(scPageDown, position_ + largeChange_); break;
        case SB_THUMBTRACK: Scroll(scTrack, info.nTrackPos); break;
        case SB_THUMBPOSITION: Scroll(scPosition, info.nTrackPos); break;
        case SB_TOP: Scroll(scTop, min_); break;
        case SB_BOTTOM: Scroll(scBottom, max_); break;
        // Marks the end of a click or drag. The handler is told, but any position it writes is
        // dropped.
        case SB_ENDSCROLL: {
          Integer pos = position_;
          if (OnScroll) OnScroll(this, scEndScroll, pos);
          break;
        }
        default: break;
      }
      message.Result = 0;
      return;
    }
    case WM_GETDLGCODE:
      // Asks for the arrow keys, so dialog navigation leaves them for KeyDown.
      message.Result = DLGC_WANTARROWS;
      return;
    default:
      TWinControl::Dispatch(message);
  }
}
