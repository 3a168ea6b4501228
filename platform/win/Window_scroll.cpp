// Standard scroll bars: their state, showing and hiding them, and SB_ requests from
// the mouse.
#include <algorithm>

#include "platform/win/WindowInternal.h"

namespace larkwin {

namespace {

// Only the two single bars pass; SB_BOTH fails here, so EnableScrollBar checks for it before
// calling this, and ShowScrollBar maps bars without calling it.
bool ValidBar(Integer bar) { return bar == SB_HORZ || bar == SB_VERT; }

DWORD StyleOfBar(Integer bar) { return bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL; }

// Windows to wake are collected while gRegistryMutex is held and woken only after it is released.
// A handle that is not in the registry is ignored.
void RedrawFrame(HWND hWnd) {
  std::vector<HWND> woken;
  {
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    auto w = FindLocked(reg, hWnd);
    if (!w) return;
    gdi::Region none;
    InvalidateLocked(reg, w, &none, false, true, -1, &woken);
  }
  WakeForPaint(woken);
}

}  // namespace

// Works from a copy of reg.track so that the lock is not held while messages are posted. Returns
// true when the event was used by an active track, false to let it go on.
bool HandleScrollTrack(const InputEvent& event) {
  ScrollTrack track;
  {
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    track = reg.track;
  }
  if (track.hwnd == 0) return false;
  // If the tracked window has been destroyed, the track ends and the event goes on unhandled.
  if (!IsWindow(track.hwnd)) {
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    reg.track = ScrollTrack{};
    return false;
  }
  const UINT msg = track.bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
  RECT wr;
  GetWindowRect(track.hwnd, &wr);
  // Screen point made relative to the window rectangle: an event at (300, 200) over a window whose
  // rectangle starts at (100, 50) gives (200, 150).
  const POINT p{event.pt.x - wr.left, event.pt.y - wr.top};
  if (event.kind == InputKind::MouseMove) {
    // Only a thumb drag follows the mouse; any other request swallows the move. trackPos is stored
    // so that SIF_TRACKPOS reports the drag, while pos stays unchanged until the application sets
    // it.
    if (track.request == SB_THUMBTRACK) {
      const Integer pos = ScrollPosFromPoint(track.hwnd, track.bar, p, track.grabOffset);
      {
        Registry& reg = Reg();
        MutexLock lock(gRegistryMutex);
        if (auto w = FindLocked(reg, track.hwnd)) w->bars[track.bar].trackPos = pos;
      }
      // The request goes in the low word of wParam and the position in the high word.
      PostMessage(track.hwnd, msg, MAKELPARAM(static_cast<Word>(SB_THUMBTRACK), static_cast<Word>(pos)), 0);
    }
    return true;
  }
  // A left release ends the track. A thumb drag first gets SB_THUMBPOSITION at the release point,
  // every request then gets SB_ENDSCROLL, and finally the track is cleared.
  if (event.kind == InputKind::ButtonUp && event.button == MouseButton::Left) {
    if (track.request == SB_THUMBTRACK) {
      const Integer pos = ScrollPosFromPoint(track.hwnd, track.bar, p, track.grabOffset);
      PostMessage(track.hwnd, msg, MAKELPARAM(static_cast<Word>(SB_THUMBPOSITION), static_cast<Word>(pos)), 0);
    }
    PostMessage(track.hwnd, msg, SB_ENDSCROLL, 0);
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    reg.track = ScrollTrack{};
    return true;
  }
  // Other button presses and releases during a track are swallowed; events of any other kind go
  // on.
  return event.kind == InputKind::ButtonDown || event.kind == InputKind::ButtonUp;
}

}  // namespace larkwin

using larkwin::gRegistryMutex;
using larkwin::Reg;
using larkwin::Registry;

// Returns the clamped position, or 0 with the last error set. Range, then page, then position are
// applied, and the position is clamped last, so it always fits the new range and page.
Integer SetScrollInfo(HWND hWnd, Integer bar, const SCROLLINFO* info, BOOL redraw) {
  if (info == nullptr || !larkwin::ValidBar(bar)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Integer pos = 0;
  int showBar = -1;  // -1 unchanged, 0 hide, 1 show
  bool disableChange = false;
  {
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    auto w = larkwin::FindLocked(reg, hWnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    larkwin::ScrollBarState& s = w->bars[bar];
    if (info->fMask & SIF_RANGE) {
      s.min = info->nMin;
      // A reversed range collapses: nMin 10 with nMax 5 gives 10..10.
      s.max = std::max(info->nMax, info->nMin);
    }
    if (info->fMask & SIF_PAGE) {
      // The range is computed in 64 bits so that max - min + 1 cannot overflow for the widest
      // range. The page is capped at it: range 0..99 with nPage 150 gives page 100.
      const int64_t range = int64_t{s.max} - s.min + 1;
      s.page = static_cast<UINT>(std::min<int64_t>(info->nPage, range));
    }
    if (info->fMask & SIF_POS) s.pos = info->nPos;
    // This is the highest position at which a full page still fits: range 0..99 with page 10 gives
    // 90. A page of 0 counts as 1, so maxPos is max.
    const Integer maxPos = s.max - std::max<Integer>(static_cast<Integer>(s.page) - 1, 0);
    s.pos = std::clamp(s.pos, s.min, std::max(maxPos, s.min));
    pos = s.pos;
    // Visibility and arrow state are reconsidered only when the range or page changes. A call that
    // sets only the position leaves them alone.
    if (info->fMask & (SIF_RANGE | SIF_PAGE)) {
      // A page covering the whole range gives nothing to scroll: range 0..99 with page 100 gives
      // maxPos 0, which is not above min.
      const bool needed = maxPos > s.min;
      if (info->fMask & SIF_DISABLENOSCROLL) {
        const UINT want = needed ? ESB_ENABLE_BOTH : ESB_DISABLE_BOTH;
        disableChange = s.disabledArrows != want;
        s.disabledArrows = want;
        if (!(w->style & larkwin::StyleOfBar(bar))) showBar = 1;
      } else {
        const bool shown = (w->style & larkwin::StyleOfBar(bar)) != 0;
        if (needed != shown) showBar = needed ? 1 : 0;
        if (needed) s.disabledArrows = ESB_ENABLE_BOTH;
      }
    }
  }
  // The frame is changed after the lock is released. Showing or hiding goes through ShowScrollBar,
  // which reframes the window itself; otherwise the frame is repainted on request or when the
  // arrow state changed.
  if (showBar >= 0) {
    ShowScrollBar(hWnd, bar, showBar == 1);
  } else if (redraw || disableChange) {
    larkwin::RedrawFrame(hWnd);
  }
  return pos;
}

BOOL GetScrollInfo(HWND hWnd, Integer bar, SCROLLINFO* info) {
  if (info == nullptr || !larkwin::ValidBar(bar)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  auto w = larkwin::FindLocked(reg, hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const larkwin::ScrollBarState& s = w->bars[bar];
  if (info->fMask & SIF_RANGE) {
    info->nMin = s.min;
    info->nMax = s.max;
  }
  if (info->fMask & SIF_PAGE) info->nPage = s.page;
  if (info->fMask & SIF_POS) info->nPos = s.pos;
  // The dragged position is reported only while this window's bar is being tracked; otherwise the
  // stored position is reported.
  if (info->fMask & SIF_TRACKPOS) info->nTrackPos = reg.track.hwnd == hWnd && reg.track.bar == bar ? s.trackPos : s.pos;
  return TRUE;
}

BOOL SetScrollRange(HWND hWnd, Integer bar, Integer minPos, Integer maxPos, BOOL redraw) {
  SCROLLINFO si;
  si.fMask = SIF_RANGE;
  si.nMin = minPos;
  si.nMax = maxPos;
  // The result of SetScrollInfo is dropped, and success is judged by IsWindow alone.
  SetScrollInfo(hWnd, bar, &si, redraw);
  return IsWindow(hWnd);
}

BOOL GetScrollRange(HWND hWnd, Integer bar, Integer* minPos, Integer* maxPos) {
  SCROLLINFO si;
  si.fMask = SIF_RANGE;
  if (!GetScrollInfo(hWnd, bar, &si)) return FALSE;
  if (minPos) *minPos = si.nMin;
  if (maxPos) *maxPos = si.nMax;
  return TRUE;
}

Integer SetScrollPos(HWND hWnd, Integer bar, Integer pos, BOOL redraw) {
  // Read in a separate locked call before the change, so the position before the change is
  // returned, or 0 if the query fails.
  const Integer previous = GetScrollPos(hWnd, bar);
  SCROLLINFO si;
  si.fMask = SIF_POS;
  si.nPos = pos;
  SetScrollInfo(hWnd, bar, &si, redraw);
  return previous;
}

Integer GetScrollPos(HWND hWnd, Integer bar) {
  SCROLLINFO si;
  si.fMask = SIF_POS;
  if (!GetScrollInfo(hWnd, bar, &si)) return 0;
  return si.nPos;
}

// Only style bits change, and the frame is recomputed only when a bit actually flipped, so showing
// a bar that is already shown costs nothing.
BOOL ShowScrollBar(HWND hWnd, Integer bar, BOOL show) {
  DWORD bits = bar == SB_BOTH ? (WS_HSCROLL | WS_VSCROLL) : bar == SB_HORZ ? WS_HSCROLL
                                                          : bar == SB_VERT ? WS_VSCROLL
                                                                           : 0;
  if (bits == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  bool changed;
  {
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    auto w = larkwin::FindLocked(reg, hWnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    const DWORD before = w->style;
    w->style = show ? (w->style | bits) : (w->style & ~bits);
    changed = before != w->style;
  }
  if (changed) {
    SetWindowPos(hWnd, 0, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return TRUE;
}

// SB_BOTH writes bars[0] and bars[1], which are SB_HORZ and SB_VERT. The arrows value is stored as
// given, and the frame is redrawn even when nothing changed.
BOOL EnableScrollBar(HWND hWnd, UINT bar, UINT arrows) {
  {
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    auto w = larkwin::FindLocked(reg, hWnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    const Integer b = static_cast<Integer>(bar);
    if (b == SB_BOTH) {
      w->bars[0].disabledArrows = w->bars[1].disabledArrows = arrows;
    } else if (larkwin::ValidBar(b)) {
      w->bars[b].disabledArrows = arrows;
    } else {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  }
  larkwin::RedrawFrame(hWnd);
  return TRUE;
}
