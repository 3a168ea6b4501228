/*
 * Keeps each balloon's text in a map keyed by its window and runs a popup class that paints a bold
 * title over wrapped plain text. CreateTrayBalloon registers the class once, makes a hidden
 * window, stores the text, then measures with LayOutBalloon in calc mode on that window's DC and
 * resizes it to fit. WM_PAINT repeats the same layout in BalloonTextRect without calc. The map
 * entry goes on WM_NCDESTROY or ForgetTrayBalloon, after which paints and clicks find no text.
 */
#include "platform/x11/TrayBalloon.h"

#include <algorithm>
#include <map>

#include "platform/rtl/NoDestructor.h"
#include "platform/shell/NotifyAreaPresenter.h"
#include "platform/shell/ShellApi.h"
#include "platform/win/Gdi.h"
#include "platform/win/GdiText.h"
#include "platform/win/Input.h"
#include "platform/win/Messages.h"
#include "platform/win/Window.h"

namespace larkx11 {

namespace {

constexpr char kBalloonClass[] = "LarkTrayBalloon";
constexpr DWORD kBalloonStyle = WS_POPUP | WS_BORDER;
constexpr DWORD kBalloonExStyle = WS_EX_TOPMOST | WS_EX_TOOLWINDOW;
// Space between the title and the text (at 96 DPI).
constexpr Integer kTitleGap = 4;

// The balloons shown, by their windows (GUI thread only).
std::map<HWND, BalloonText>& Balloons() {
  static NoDestructor<std::map<HWND, BalloonText>> balloons;
  return *balloons;
}

// The interface's 8-point face at the screen's resolution.
HFONT BalloonFont(bool bold) {
  // A negative height asks for the character height in pixels: at 96 DPI, MulDiv(8, 96, 72) rounds
  // 10.67 to 11.
  return CreateFont(-MulDiv(8, static_cast<Integer>(GetDpiForSystem()), 72), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, 0, 0,
                    0, DEFAULT_CHARSET, 0, 0, 0, 0, "MS Sans Serif");
}

// Lines are broken at blanks, and a word wider than the line where it meets the edge.
Integer DrawPart(HDC dc, const std::string& part, bool bold, RECT* rect, bool calc) {
  const HFONT font = BalloonFont(bold);
  // The previous object is selected back before the font is deleted, so the DC never holds a
  // deleted font.
  const HGDIOBJ old = SelectObject(dc, font);
  // With DT_CALCRECT nothing is drawn: rect is set to the wrapped text's extent, and the returned
  // height is what LayOutBalloon adds up.
  const Integer height = DrawText(dc, part.c_str(), -1, rect, DT_WORDBREAK | DT_NOPREFIX | (calc ? DT_CALCRECT : 0));
  SelectObject(dc, old);
  DeleteObject(font);
  return height;
}

LRESULT BalloonProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hWnd, &ps);
      RECT client;
      GetClientRect(hWnd, &client);
      FillRect(dc, &client, GetSysColorBrush(COLOR_INFOBK));
      if (const BalloonText* text = TrayBalloonText(hWnd)) {
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
        LayOutBalloon(dc, *text, BalloonTextRect(hWnd), false);
      }
      EndPaint(hWnd, &ps);
      return 0;
    }
    case WM_MOUSEACTIVATE:
      // A click then leaves the focus with whichever window had it.
      return MA_NOACTIVATE;
    case WM_LBUTTONDOWN: {
      // A click on the balloon closes it and tells its owner.
      if (const BalloonText* text = TrayBalloonText(hWnd))
        larkshell::NotifyAreaInput(text->owner, text->id, NIN_BALLOONUSERCLICK);
      return 0;
    }
    case WM_NCDESTROY:
      // The entry goes with the window, so a reused HWND never finds stale text; the message still
      // reaches DefWindowProc.
      Balloons().erase(hWnd);
      break;
    default:
      break;
  }
  return DefWindowProc(hWnd, msg, wParam, lParam);
}

void RegisterBalloonClass() {
  // The static's initializer runs once per process, so a failed registration is not tried again.
  static const bool registered = [] {
    WNDCLASS wc;
    wc.lpfnWndProc = &BalloonProc;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.lpszClassName = kBalloonClass;
    return RegisterClass(&wc) != 0;
  }();
  (void)registered;
}

}  // namespace

Integer LayOutBalloon(HDC dc, const BalloonText& text, RECT rect, bool calc) {
  Integer used = 0;
  if (!text.title.empty()) {
    RECT r = rect;
    // With no title, used stays 0 and no gap is added, so the text starts at rect.top.
    used += DrawPart(dc, text.title, true, &r, calc) + ScaleToSystemDpi(kTitleGap);
  }
  RECT r = rect;
  r.top += used;
  used += DrawPart(dc, text.text, false, &r, calc);
  return used;
}

RECT BalloonTextRect(HWND balloon) {
  RECT client{};
  GetClientRect(balloon, &client);
  const Integer pad = ScaleToSystemDpi(kBalloonPad);
  // The max calls keep right and bottom from falling below left and top when the client is smaller
  // than twice the pad, giving an empty rectangle rather than an inverted one.
  return RECT{client.left + pad, client.top + pad, std::max(client.left + pad, client.right - pad),
              std::max(client.top + pad, client.bottom - pad)};
}

HWND CreateTrayBalloon(const BalloonText& text) {
  RegisterBalloonClass();
  const Integer screenW = GetSystemMetrics(SM_CXSCREEN);
  const Integer screenH = GetSystemMetrics(SM_CYSCREEN);
  // The window's frame around a client area of the wanted width, within the screen.
  const Integer clientWidth = ScaleToSystemDpi(kBalloonClientWidth);
  const Integer pad = ScaleToSystemDpi(kBalloonPad);
  // A client rectangle of known size is adjusted for the styles; what it grows by is the frame's
  // thickness.
  RECT frame{0, 0, clientWidth, 2 * pad};
  AdjustWindowRectEx(&frame, kBalloonStyle, FALSE, kBalloonExStyle);
  const Integer frameW = (frame.right - frame.left) - clientWidth;
  const Integer frameH = (frame.bottom - frame.top) - 2 * pad;
  // At most the screen's width, and at least 1 should the metric report 0.
  const Integer width = std::min<Integer>(clientWidth + frameW, std::max<Integer>(1, screenW));
  const HWND balloon = CreateWindowEx(kBalloonExStyle, kBalloonClass, "", kBalloonStyle, 0, 0, width, frameH + 2 * pad,
                                      0, 0, 0, nullptr);
  if (balloon == 0) return 0;
  // Stored before the window is measured or shown, so any later WM_PAINT finds the text.
  Balloons()[balloon] = text;
  // Measured as the paint lays it out: on the window's own DC, in the rectangle the
  // paint draws in.
  RECT area = BalloonTextRect(balloon);
  // Stays 0 if GetDC fails, leaving a window only as high as its padding.
  Integer textHeight = 0;
  if (HDC dc = GetDC(balloon)) {
    textHeight = LayOutBalloon(dc, text, area, true);
    ReleaseDC(balloon, dc);
  }
  // At 96 DPI, a 2-pixel frame, pad 8 and 39 pixels of text give 2 + 16 + 39 = 57.
  const Integer height = std::min<Integer>(frameH + 2 * pad + textHeight, std::max<Integer>(1, screenH));
  SetWindowPos(balloon, 0, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return balloon;
}

void ForgetTrayBalloon(HWND balloon) { Balloons().erase(balloon); }

const BalloonText* TrayBalloonText(HWND balloon) {
  const auto it = Balloons().find(balloon);
  // Points into the map; it stays valid only until the balloon's entry is erased.
  return it == Balloons().end() ? nullptr : &it->second;
}

}  // namespace larkx11
