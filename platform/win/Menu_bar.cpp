// A window's menu bar: the window is subclassed to make room for the bar in its
// non-client area, draw it there, answer HTMENU over it and start tracking on a click
// or on SC_KEYMENU.
#include <algorithm>
#include <map>

#include "platform/rtl/Mutex.h"
#include "platform/win/MenuDraw.h"
#include "platform/win/WindowInternal.h"

using larkwin::PointOf;

namespace {

// Per-window record: the menu shown as the window's bar, and the window procedure that BarProc
// forwards every message to once the window is subclassed.
struct Bar {
  HMENU menu = 0;
  WNDPROC previous = nullptr;
};

// Holds one record per window that was given a menu. Any thread may reach it, so every read and
// write takes mutex.
struct BarRegistry {
  Mutex mutex;
  std::map<HWND, Bar> bars LARK_GUARDED_BY(mutex);
};

BarRegistry& Bars() {
  static BarRegistry registry;
  return registry;
}

// Returns a copy, so the caller can use it after the lock is released. An unknown window gives an
// empty Bar whose previous is null.
Bar Lookup(HWND hWnd) {
  BarRegistry& reg = Bars();
  MutexLock lock(reg.mutex);
  auto it = reg.bars.find(hWnd);
  return it == reg.bars.end() ? Bar{} : it->second;
}

// The bar takes space and is drawn only on a top-level, non-minimized window whose menu is not
// null.
bool HasBar(HWND hWnd, HMENU menu) {
  if (menu == 0) return false;
  const DWORD style = static_cast<DWORD>(GetWindowLong(hWnd, GWL_STYLE));
  return !(style & WS_CHILD) && !(style & WS_MINIMIZE);
}

// The record is looked up again on each message, so a menu changed by SetMenu takes effect from
// the next message.
LRESULT BarProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  const Bar bar = Lookup(hWnd);
  // Until SetMenu has stored the previous procedure, or after the record was erased, there is
  // nothing to forward to, so the default procedure answers.
  if (bar.previous == nullptr) return DefWindowProc(hWnd, msg, wParam, lParam);
  const bool has = HasBar(hWnd, bar.menu);
  switch (msg) {
    case WM_NCCALCSIZE: {
      // The previous procedure lays out the frame first. The bar is then cut from the top of its
      // client rectangle, with top never passing bottom: a client rectangle from 100 to 110 with a
      // bar 20 high gets top 110.
      const LRESULT result = CallWindowProc(bar.previous, hWnd, msg, wParam, lParam);
      if (!has) return result;
      // With wParam nonzero, lParam points to NCCALCSIZE_PARAMS, whose first rectangle is the
      // proposed client area; otherwise it points to a plain RECT.
      RECT* client = wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0] : reinterpret_cast<RECT*>(lParam);
      if (client) client->top = std::min(client->top + larkmenu::BarHeight(), client->bottom);
      return result;
    }
    case WM_NCPAINT: {
      const LRESULT result = CallWindowProc(bar.previous, hWnd, msg, wParam, lParam);
      // Drawn after the frame so the bar lies on top of it; while this window's bar menu is open,
      // its tracked item stays highlighted.
      if (has) larkmenu::PaintBar(hWnd, bar.menu, larkmenu::TrackedBarItem(hWnd));
      return result;
    }
    case WM_NCHITTEST:
      if (has) {
        const RECT r = larkmenu::BarRect(hWnd);
        if (PtInRect(&r, PointOf(lParam))) return HTMENU;
      }
      break;
    case WM_NCLBUTTONDOWN:
      if (has && wParam == static_cast<WPARAM>(HTMENU)) {
        larkmenu::TrackBarMouse(hWnd, bar.menu, PointOf(lParam));
        return 0;
      }
      break;
    case WM_SYSCOMMAND:
      // The low four bits of an SC_ code are masked off before comparing. lParam carries the
      // mnemonic character, or 0 when no letter was pressed.
      if (has && (wParam & 0xFFF0) == SC_KEYMENU) {
        larkmenu::TrackBarKey(hWnd, bar.menu, static_cast<char>(lParam));
        return 0;
      }
      break;
    case WM_NCDESTROY: {
      {
        BarRegistry& reg = Bars();
        MutexLock lock(reg.mutex);
        // The record is erased first; bar still holds the previous procedure, which receives the
        // last message.
        reg.bars.erase(hWnd);
      }
      return CallWindowProc(bar.previous, hWnd, msg, wParam, lParam);
    }
    default:
      break;
  }
  return CallWindowProc(bar.previous, hWnd, msg, wParam, lParam);
}

}  // namespace

namespace larkmenu {

Integer BarHeight() { return GetSystemMetrics(SM_CYMENU); }

RECT BarRect(HWND hWnd) {
  POINT origin{0, 0};
  ClientToScreen(hWnd, &origin);
  RECT client;
  GetClientRect(hWnd, &client);
  // The bar is the strip just above the client area, as wide as the client area and BarHeight
  // tall, in screen coordinates.
  return RECT{origin.x, origin.y - BarHeight(), origin.x + client.right, origin.y};
}

std::vector<RECT> BarItemRects(HWND hWnd, HMENU bar, HDC measureDC) {
  return LayoutBar(measureDC, Items(bar), BarRect(hWnd));
}

void PaintBar(HWND hWnd, HMENU bar, Integer hot) {
  if (!HasBar(hWnd, bar)) return;
  RECT window;
  GetWindowRect(hWnd, &window);
  RECT r = BarRect(hWnd);
  // Coordinates of a window DC start at the window's top-left corner, so the bar's screen
  // rectangle is moved by the window's origin.
  OffsetRect(&r, -window.left, -window.top);
  HDC dc = GetWindowDC(hWnd);
  const std::vector<Item> items = Items(bar);
  PaintBarItems(dc, items, LayoutBar(dc, items, r), r, hot);
  ReleaseDC(hWnd, dc);
}

}  // namespace larkmenu

BOOL SetMenu(HWND hWnd, HMENU menu) {
  if (!IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (menu != 0 && !IsMenu(menu)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  bool subclass = false;
  {
    BarRegistry& reg = Bars();
    MutexLock lock(reg.mutex);
    auto it = reg.bars.find(hWnd);
    if (it == reg.bars.end()) {
      // A null menu for a window that never had a bar needs no record and no frame change.
      if (menu == 0) return TRUE;
      reg.bars[hWnd].menu = menu;
      subclass = true;
    } else {
      // The same menu again leaves the frame as it is.
      if (it->second.menu == menu) return TRUE;
      it->second.menu = menu;
    }
  }
  if (subclass) {
    // Subclassing happens with the lock released; the previous procedure is stored in a second
    // locked step.
    const auto previous = reinterpret_cast<WNDPROC>(SetWindowLongPtr(hWnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&BarProc)));
    BarRegistry& reg = Bars();
    MutexLock lock(reg.mutex);
    reg.bars[hWnd].previous = previous;
  }
  // The frame grows (or shrinks) by the bar; the window's outer size stays.
  SetWindowPos(hWnd, 0, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return TRUE;
}

HMENU GetMenu(HWND hWnd) { return Lookup(hWnd).menu; }

BOOL DrawMenuBar(HWND hWnd) {
  const Bar bar = Lookup(hWnd);
  // Fails for a window never given a menu, and for one whose menu was later set to null.
  if (bar.menu == 0) return FALSE;
  // Invalidating the frame brings a WM_NCPAINT, and BarProc then repaints the bar.
  RedrawWindow(hWnd, nullptr, 0, RDW_FRAME | RDW_INVALIDATE);
  return TRUE;
}
