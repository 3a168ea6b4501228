// DefWindowProc: what a window does with a message its procedure leaves alone.
#include <algorithm>
#include <cstring>

#include "platform/win/WindowInternal.h"

using larkwin::gRegistryMutex;
using larkwin::Reg;
using larkwin::PointOf;
using larkwin::Registry;

namespace {

// Each coordinate is cut to 16 bits, so x = -1 is packed as 0xFFFF.
LPARAM PackPoint(POINT p) { return MAKELPARAM(static_cast<Word>(p.x), static_cast<Word>(p.y)); }

// A copy of a window record's fields that can be used without holding the lock. All fields stay
// zero when the handle is unknown.
struct Styles {
  DWORD style = 0;
  DWORD exStyle = 0;
  bool child = false;
  HWND parent = 0;
};

Styles StylesOf(HWND hWnd) {
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  Styles s;
  if (auto w = larkwin::FindLocked(reg, hWnd)) {
    s.style = w->style;
    s.exStyle = w->exStyle;
    s.child = larkwin::IsChildRec(*w);
    s.parent = w->parent;
  }
  return s;
}

// Woken windows are gathered under the lock, and WakeForPaint is called after the lock is
// released.
void InvalidateFrame(HWND hWnd) {
  std::vector<HWND> woken;
  {
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    auto w = larkwin::FindLocked(reg, hWnd);
    if (!w) return;
    gdi::Region none;
    larkwin::InvalidateLocked(reg, w, &none, false, true, -1, &woken);
  }
  larkwin::WakeForPaint(woken);
}

// Frame edges and corners map to resize cursors. Every other hit code, the caption included, gets
// the arrow.
HCURSOR CursorForHit(LRESULT hit) {
  switch (hit) {
    case HTLEFT:
    case HTRIGHT: return LoadCursor(0, IDC_SIZEWE);
    case HTTOP:
    case HTBOTTOM: return LoadCursor(0, IDC_SIZENS);
    case HTTOPLEFT:
    case HTBOTTOMRIGHT:
    case HTGROWBOX: return LoadCursor(0, IDC_SIZENWSE);
    case HTTOPRIGHT:
    case HTBOTTOMLEFT: return LoadCursor(0, IDC_SIZENESW);
    default: return LoadCursor(0, IDC_ARROW);
  }
}

// The window text: kept from creation, set, read.
LRESULT DefTextMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    // Stores the creation name if there is one. Returns TRUE in every case.
    case WM_NCCREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
      if (cs != nullptr && cs->lpszName != nullptr) {
        Registry& reg = Reg();
        MutexLock lock(gRegistryMutex);
        if (auto rec = larkwin::FindLocked(reg, hWnd)) rec->text = cs->lpszName;
      }
      return TRUE;
    }
    case WM_SETTEXT: {
      bool caption;
      {
        Registry& reg = Reg();
        MutexLock lock(gRegistryMutex);
        auto rec = larkwin::FindLocked(reg, hWnd);
        if (!rec) return FALSE;
        const char* text = reinterpret_cast<const char*>(lParam);
        // A null text pointer is stored as an empty string. The frame is redrawn only when both
        // bits of WS_CAPTION are set.
        rec->text = text != nullptr ? text : "";
        caption = (rec->style & WS_CAPTION) == WS_CAPTION;
      }
      if (caption) InvalidateFrame(hWnd);
      larkwin::AnnounceTopLevel(hWnd);
      return TRUE;
    }
    case WM_GETTEXT: {
      char* buffer = reinterpret_cast<char*>(lParam);
      // wParam is the buffer size, counting the terminator. Example: text "Hello" with wParam 4
      // gives n = 3, the buffer gets "Hel" plus NUL, and 3 is returned. A zero size leaves the
      // buffer untouched.
      if (buffer == nullptr || wParam == 0) return 0;
      Registry& reg = Reg();
      MutexLock lock(gRegistryMutex);
      auto rec = larkwin::FindLocked(reg, hWnd);
      if (!rec) {
        buffer[0] = '\0';
        return 0;
      }
      const size_t n = std::min<size_t>(rec->text.size(), wParam - 1);
      std::memcpy(buffer, rec->text.data(), n);
      buffer[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      Registry& reg = Reg();
      MutexLock lock(gRegistryMutex);
      auto rec = larkwin::FindLocked(reg, hWnd);
      // The length does not count the terminator. An unknown window gives 0.
      return rec ? static_cast<LRESULT>(rec->text.size()) : 0;
    }
    default:
      return 0;
  }
}

// The window's icons (ICON_BIG, ICON_SMALL): set and read. A top-level window's icon
// reaches the display (its task bar and window list show it).
LRESULT DefIconMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  HICON old = 0;
  {
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    auto rec = larkwin::FindLocked(reg, hWnd);
    if (!rec) return 0;
    // Any wParam other than ICON_BIG selects the small icon.
    HICON& icon = wParam == ICON_BIG ? rec->bigIcon : rec->smallIcon;
    old = icon;
    // Reading returns early without announcing. Setting returns the previous icon.
    if (msg == WM_GETICON) return static_cast<LRESULT>(old);
    icon = static_cast<HICON>(lParam);
  }
  larkwin::AnnounceTopLevel(hWnd);
  return static_cast<LRESULT>(old);
}

// Size and place: the client area in the frame, the tracking limits, WM_MOVE and WM_SIZE
// after a change, and drawing switched on or off.
LRESULT DefGeometryMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCCALCSIZE: {
      const Styles s = StylesOf(hWnd);
      // With a nonzero wParam, lParam points to NCCALCSIZE_PARAMS and only rgrc[0] becomes the
      // client rectangle. With zero, lParam points to a single RECT.
      if (wParam) {
        auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam);
        if (params) params->rgrc[0] = larkwin::DefaultClientRect(params->rgrc[0], s.style, s.exStyle);
      } else {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (rect) *rect = larkwin::DefaultClientRect(*rect, s.style, s.exStyle);
      }
      return 0;
    }
    case WM_WINDOWPOSCHANGING: {
      auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
      const Styles s = StylesOf(hWnd);
      // Only size changes of resizable, non-child windows that are neither minimized nor maximized
      // are clamped to the tracking limits. The message handler may adjust those limits.
      if (pos && !(pos->flags & SWP_NOSIZE) && !s.child && (s.style & WS_THICKFRAME) &&
          !(s.style & (WS_MINIMIZE | WS_MAXIMIZE))) {
        MINMAXINFO mmi = larkwin::DefaultMinMaxInfo(s.style, s.exStyle);
        SendMessage(hWnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
        // The upper bound is raised to at least the minimum, so clamp's bounds stay ordered.
        // Example: min 100, max 80 and cx 50 give cx 100.
        pos->cx = std::clamp(pos->cx, mmi.ptMinTrackSize.x, std::max(mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x));
        pos->cy = std::clamp(pos->cy, mmi.ptMinTrackSize.y, std::max(mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y));
      }
      return 0;
    }
    case WM_WINDOWPOSCHANGED: {
      const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
      if (pos == nullptr) return 0;
      RECT client;
      DWORD style;
      {
        Registry& reg = Reg();
        MutexLock lock(gRegistryMutex);
        auto rec = larkwin::FindLocked(reg, hWnd);
        if (!rec) return 0;
        client = rec->client;
        style = rec->style;
        // needSize is cleared under the same condition that sends WM_SIZE below.
        if (!(pos->flags & SWP_NOCLIENTSIZE) || (pos->flags & SWP_STATECHANGED)) rec->needSize = false;
      }
      if (!(pos->flags & SWP_NOCLIENTMOVE)) SendMessage(hWnd, WM_MOVE, 0, PackPoint(POINT{client.left, client.top}));
      if (!(pos->flags & SWP_NOCLIENTSIZE) || (pos->flags & SWP_STATECHANGED)) {
        if (style & WS_MINIMIZE) {
          // A minimized window's WM_SIZE carries a zero size.
          SendMessage(hWnd, WM_SIZE, SIZE_MINIMIZED, 0);
        } else {
          SendMessage(hWnd, WM_SIZE, (style & WS_MAXIMIZE) ? SIZE_MAXIMIZED : SIZE_RESTORED,
                      MAKELPARAM(static_cast<Word>(larkwin::Width(client)), static_cast<Word>(larkwin::Height(client))));
        }
      }
      return 0;
    }
    case WM_SETREDRAW: {
      Registry& reg = Reg();
      MutexLock lock(gRegistryMutex);
      auto rec = larkwin::FindLocked(reg, hWnd);
      if (!rec) return 0;
      // Only the WS_VISIBLE bit is changed. Nothing is repainted and no message is sent.
      if (wParam) {
        rec->style |= WS_VISIBLE;
      } else {
        rec->style &= ~WS_VISIBLE;
      }
      return 0;
    }
    default:
      return 0;
  }
}

// The frame: hit-testing, painting, the active look, and clicks on its parts.
LRESULT DefNonClientMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCHITTEST:
      return larkwin::DefaultHitTest(hWnd, PointOf(lParam));
    case WM_NCPAINT:
      larkwin::PaintFrame(hWnd);
      return 0;
    case WM_NCACTIVATE: {
      {
        Registry& reg = Reg();
        MutexLock lock(gRegistryMutex);
        auto rec = larkwin::FindLocked(reg, hWnd);
        // An unknown window still answers TRUE.
        if (!rec) return TRUE;
        rec->ncActive = wParam != 0;
      }
      InvalidateFrame(hWnd);
      return TRUE;
    }
    case WM_NCLBUTTONDOWN:
      // Only scroll bars and the close, minimize and maximize buttons act. The maximize button
      // toggles between maximize and restore.
      switch (static_cast<LRESULT>(wParam)) {
        case HTVSCROLL: larkwin::StartScrollTracking(hWnd, SB_VERT, PointOf(lParam)); break;
        case HTHSCROLL: larkwin::StartScrollTracking(hWnd, SB_HORZ, PointOf(lParam)); break;
        case HTCLOSE: SendMessage(hWnd, WM_SYSCOMMAND, SC_CLOSE, lParam); break;
        case HTMINBUTTON: SendMessage(hWnd, WM_SYSCOMMAND, SC_MINIMIZE, lParam); break;
        case HTMAXBUTTON: SendMessage(hWnd, WM_SYSCOMMAND, IsZoomed(hWnd) ? SC_RESTORE : SC_MAXIMIZE, lParam); break;
        default: break;
      }
      return 0;
    case WM_NCLBUTTONDBLCLK:
      // A double-click on the caption toggles maximize only when the window has WS_MAXIMIZEBOX.
      if (static_cast<LRESULT>(wParam) == HTCAPTION && (StylesOf(hWnd).style & WS_MAXIMIZEBOX))
        SendMessage(hWnd, WM_SYSCOMMAND, IsZoomed(hWnd) ? SC_RESTORE : SC_MAXIMIZE, lParam);
      return 0;
    default:
      return 0;
  }
}

// The client area: erased with the class brush, and validated when nothing paints it.
LRESULT DefPaintMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM /*lParam*/) {
  switch (msg) {
    case WM_ERASEBKGND: {
      HBRUSH brush = static_cast<HBRUSH>(GetClassLongPtr(hWnd, GCLP_HBRBACKGROUND));
      // Without a class brush or a DC, nothing is erased and 0 is returned. A filled background
      // returns 1.
      if (brush == 0 || wParam == 0) return 0;
      RECT client;
      GetClientRect(hWnd, &client);
      FillRect(static_cast<HDC>(wParam), &client, brush);
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // An empty BeginPaint/EndPaint pair validates the area, so the paint request does not come
      // back.
      BeginPaint(hWnd, &ps);
      EndPaint(hWnd, &ps);
      return 0;
    }
    default:
      return 0;
  }
}

// The mouse: the cursor, activation by a click, the context menu and the wheel, which a
// child leaves to its parent.
LRESULT DefMouseMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_SETCURSOR: {
      const Styles s = StylesOf(hWnd);
      // A child offers the message to its parent first. A nonzero answer from the parent ends it.
      if (s.child && s.parent != 0 && SendMessage(s.parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
      // The hit code is sign-extended from the low word, so negative codes such as HTERROR compare
      // correctly.
      const auto hit = static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)));
      if (hit == HTERROR) {
        // The high word holds the mouse message. Only button presses on an error spot beep.
        const UINT mouse = HIWORD(static_cast<uintptr_t>(lParam));
        if (mouse == WM_LBUTTONDOWN || mouse == WM_RBUTTONDOWN || mouse == WM_MBUTTONDOWN) MessageBeep(0);
        return FALSE;
      }
      if (hit == HTCLIENT) {
        const HCURSOR cursor = static_cast<HCURSOR>(GetClassLongPtr(hWnd, GCLP_HCURSOR));
        // Without a class cursor, FALSE is returned and the cursor is left as it is.
        if (cursor == 0) return FALSE;
        SetCursor(cursor);
        return TRUE;
      }
      SetCursor(CursorForHit(hit));
      return TRUE;
    }
    case WM_MOUSEACTIVATE: {
      const Styles s = StylesOf(hWnd);
      if (s.child && s.parent != 0) {
        const LRESULT r = SendMessage(s.parent, WM_MOUSEACTIVATE, wParam, lParam);
        // A nonzero answer from the parent wins. Otherwise the window is activated.
        if (r != 0) return r;
      }
      return MA_ACTIVATE;
    }
    case WM_RBUTTONUP: {
      // WM_CONTEXTMENU receives screen coordinates.
      POINT p = PointOf(lParam);
      ClientToScreen(hWnd, &p);
      SendMessage(hWnd, WM_CONTEXTMENU, hWnd, PackPoint(p));
      return 0;
    }
    case WM_CONTEXTMENU:
    case WM_MOUSEWHEEL: {
      const Styles s = StylesOf(hWnd);
      // A child hands the message to its parent and returns the parent's result. A top-level
      // window answers 0.
      if (s.child && s.parent != 0) return SendMessage(s.parent, msg, wParam, lParam);
      return 0;
    }
    default:
      return 0;
  }
}

// The keyboard: the context-menu key, and Alt, F10 and Alt+F4 for the menu bar and closing.
LRESULT DefKeyboardMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_KEYUP:
      // An lParam of -1 marks a context menu opened from the keyboard, with no mouse position.
      if (wParam == VK_APPS) SendMessage(hWnd, WM_CONTEXTMENU, hWnd, -1);
      return 0;
    case WM_SYSCHAR:
      // Alt with a character: the menu bar's mnemonic (the top-level window's menu).
      SendMessage(GetAncestor(hWnd, GA_ROOT), WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(wParam & 0xFF));
      return 0;
    case WM_SYSKEYUP:
      // Alt released alone, or F10: the keyboard goes to the menu bar.
      if ((wParam == VK_MENU || wParam == VK_F10) && GetKeyState(VK_SHIFT) >= 0) {
        SendMessage(GetAncestor(hWnd, GA_ROOT), WM_SYSCOMMAND, SC_KEYMENU, 0);
      }
      return 0;
    case WM_SYSKEYDOWN:
      if (wParam == VK_F10 && (GetKeyState(VK_SHIFT) < 0)) {
        SendMessage(hWnd, WM_CONTEXTMENU, hWnd, -1);
      } else if (wParam == VK_F4 && (lParam & (LPARAM{1} << 29))) {
        const HWND top = GetAncestor(hWnd, GA_ROOT);
        SendMessage(top, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    default:
      return 0;
  }
}

// Closing, activation and the system commands (close, minimize, maximize, restore).
LRESULT DefCommandMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM /*lParam*/) {
  switch (msg) {
    case WM_CLOSE:
      DestroyWindow(hWnd);
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ACTIVATE:
      // The high word is nonzero for a minimized window. Focus is taken only on activation of a
      // window that is not minimized.
      if (LOWORD(wParam) != WA_INACTIVE && HIWORD(wParam) == 0) SetFocus(hWnd);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of a system command are masked off before it is matched.
      switch (wParam & 0xFFF0) {
        case SC_CLOSE: SendMessage(hWnd, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: ShowWindow(hWnd, SW_MINIMIZE); break;
        case SC_MAXIMIZE: ShowWindow(hWnd, SW_MAXIMIZE); break;
        case SC_RESTORE: ShowWindow(hWnd, SW_RESTORE); break;
        default: break;
      }
      return 0;
    case WM_CANCELMODE:
      // The capture is released only if this window holds it.
      if (GetCapture() == hWnd) ReleaseCapture();
      return 0;
    default:
      return 0;
  }
}

}  // namespace

// Sends each message to the handler for its group. A message not listed answers 0.
LRESULT DefWindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCCREATE:
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
      return DefTextMessage(hWnd, msg, wParam, lParam);
    case WM_SETICON:
    case WM_GETICON:
      return DefIconMessage(hWnd, msg, wParam, lParam);
    case WM_NCCALCSIZE:
    case WM_WINDOWPOSCHANGING:
    case WM_WINDOWPOSCHANGED:
    case WM_SETREDRAW:
      return DefGeometryMessage(hWnd, msg, wParam, lParam);
    case WM_NCHITTEST:
    case WM_NCPAINT:
    case WM_NCACTIVATE:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
      return DefNonClientMessage(hWnd, msg, wParam, lParam);
    case WM_ERASEBKGND:
    case WM_PAINT:
      return DefPaintMessage(hWnd, msg, wParam, lParam);
    case WM_SETCURSOR:
    case WM_MOUSEACTIVATE:
    case WM_RBUTTONUP:
    case WM_CONTEXTMENU:
    case WM_MOUSEWHEEL:
      return DefMouseMessage(hWnd, msg, wParam, lParam);
    case WM_KEYUP:
    case WM_SYSCHAR:
    case WM_SYSKEYUP:
    case WM_SYSKEYDOWN:
      return DefKeyboardMessage(hWnd, msg, wParam, lParam);
    case WM_CLOSE:
    case WM_QUERYENDSESSION:
    case WM_ACTIVATE:
    case WM_SYSCOMMAND:
    case WM_CANCELMODE:
      return DefCommandMessage(hWnd, msg, wParam, lParam);
    default:
      return 0;
  }
}
