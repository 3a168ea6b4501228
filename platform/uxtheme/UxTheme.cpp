/*
 * Implements the visual-styles exports in-process over one mutex-guarded ThemeState. OpenThemeData
 * hands out rising handles, each mapped to the lower-cased first class of its list, but only while
 * the theme is active and the application themed. The drawing and measuring exports look up the
 * class by handle, log the call and draw the element with GDI fills and frames. The sim functions
 * let the simulated world switch the theme (posting WM_THEMECHANGED only on a real change), read
 * or clear the call log, count open handles and reset everything. RegisterThemeModule publishes
 * the export table under "uxtheme.dll".
 */
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Mutex.h"
#include "platform/rtl/NoDestructor.h"
#include "platform/rtl/Strings.h"
#include "platform/uxtheme/SimHooks.h"
#include "platform/uxtheme/ThemeApi.h"
#include "platform/win/GdiText.h"
#include "platform/win/Messages.h"
#include "platform/win/Modules.h"
#include "platform/win/Window.h"

namespace {

// WM_PRINTCLIENT: paint the client area.
constexpr LPARAM PRF_CLIENT = 0x4;

// --- the library's state -------------------------------------------------------------

struct ThemeState {
  // One mutex guards every field below; each export holds it only briefly and never while drawing
  // or sending messages, so GDI calls and SendMessage run unlocked.
  Mutex mutex;
  // Off until sim::SetThemeActive or EnableTheming turns it on; while off, OpenThemeData returns 0
  // and IsAppThemed reports FALSE.
  bool active LARK_GUARDED_BY(mutex) = false;
  // Changed only by sim::SetAppThemed; OpenThemeData needs both this and active.
  bool appThemed LARK_GUARDED_BY(mutex) = true;
  // Stored and reported back, masked on set; nothing in this file acts on it.
  DWORD appProperties LARK_GUARDED_BY(mutex) = STAP_ALLOW_NONCLIENT | STAP_ALLOW_CONTROLS | STAP_ALLOW_WEBCONTENT;
  // Pre-incremented, so the first handle is 1 and 0 stays free to mean failure; ResetTheme leaves
  // it, so handles are not reused after a reset.
  HTHEME lastHandle LARK_GUARDED_BY(mutex) = 0;
  // Erased by CloseThemeData; any handle not found here is answered with E_HANDLE.
  std::map<HTHEME, std::string> open LARK_GUARDED_BY(mutex);   // handle -> element class
  // Overwritten on each open for the window; closing a handle drops every entry that names it.
  std::map<HWND, HTHEME> windowThemes LARK_GUARDED_BY(mutex);  // the last theme opened for each window
  // Flags kept as given; entries leave only on ResetTheme.
  std::map<HWND, DWORD> dialogTextures LARK_GUARDED_BY(mutex);
  // Capped at kMaxLoggedCalls; returned as a copy by sim::ThemeCalls.
  std::vector<sim::ThemeCall> calls LARK_GUARDED_BY(mutex);
};

// Built on first use, so every export and sim function shares one instance.
ThemeState& State() {
  static NoDestructor<ThemeState> state;
  return *state;
}

// The element class of an open handle; false for a handle that is not open.
bool ClassOf(HTHEME theme, std::string* className) {
  ThemeState& s = State();
  MutexLock lock(s.mutex);
  // The class is copied out under the lock so the caller can use it after the lock is released.
  const auto it = s.open.find(theme);
  if (it == s.open.end()) return false;
  *className = it->second;
  return true;
}

// Only the latest calls are kept: a program that runs for long must not grow.
constexpr size_t kMaxLoggedCalls = 4096;

// The record is built before the lock is taken; rect and clip may be null, and clipped records
// whether a clip was passed.
void Log(const char* function, const std::string& className, Integer part, Integer state, const RECT* rect,
         const RECT* clip, const std::string& text = {}) {
  sim::ThemeCall call;
  call.function = function;
  call.className = className;
  call.part = part;
  call.state = state;
  if (rect) call.rect = *rect;
  call.clipped = clip != nullptr;
  if (clip) call.clip = *clip;
  call.text = text;
  ThemeState& s = State();
  MutexLock lock(s.mutex);
  // Once full, the oldest record is dropped from the front, so the log holds at most the latest
  // 4096 calls.
  if (s.calls.size() >= kMaxLoggedCalls) s.calls.erase(s.calls.begin());
  s.calls.push_back(std::move(call));
}

// --- drawing ---------------------------------------------------------------------------

void Fill(HDC dc, const RECT& r, COLORREF color) {
  // Empty or inverted rectangles draw nothing; e.g. the radio dot in a 6-pixel box spans left+4 to
  // left+2 and is skipped.
  if (r.right <= r.left || r.bottom <= r.top) return;
  const HBRUSH brush = CreateSolidBrush(color);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

// A frame of one pixel; with rounded, the corner pixels are left out.
void Frame(HDC dc, const RECT& r, COLORREF color, bool rounded) {
  // Below two pixels in either direction a frame has no inside, so the whole rectangle is filled.
  if (r.right - r.left < 2 || r.bottom - r.top < 2) {
    Fill(dc, r, color);
    return;
  }
  // c pulls the lines in so the four corners stay unpainted: for a rounded 10 x 6 frame at 0,0 the
  // top line covers x 1..9 and the side lines y 1..5.
  const Integer c = rounded ? 1 : 0;
  Fill(dc, RECT{r.left + c, r.top, r.right - c, r.top + 1}, color);
  Fill(dc, RECT{r.left + c, r.bottom - 1, r.right - c, r.bottom}, color);
  Fill(dc, RECT{r.left, r.top + c, r.left + 1, r.bottom - c}, color);
  Fill(dc, RECT{r.right - 1, r.top + c, r.right, r.bottom - c}, color);
}

// A negative by grows the rectangle, which GetThemeBackgroundExtent relies on.
RECT Inset(const RECT& r, Integer by) { return RECT{r.left + by, r.top + by, r.right - by, r.bottom - by}; }

// A face that goes from top to bottom between two colours, a row at a time.
void VerticalShade(HDC dc, const RECT& r, COLORREF top, COLORREF bottom) {
  const Integer h = r.bottom - r.top;
  for (Integer y = 0; y < h; ++y) {
    // Linear per channel from top at row 0 to bottom at row h-1, truncating: with h 5 and 255 to
    // 226, row 2 gets 255 + (-58/4) = 241. A height of 1 uses the top colour and avoids dividing
    // by zero.
    auto mix = [&](Integer a, Integer b) { return h <= 1 ? a : a + (b - a) * y / (h - 1); };
    Fill(dc, RECT{r.left, r.top + y, r.right, r.top + y + 1},
         RGB(mix(GetRValue(top), GetRValue(bottom)), mix(GetGValue(top), GetGValue(bottom)),
             mix(GetBValue(top), GetBValue(bottom))));
  }
}

constexpr COLORREF kButtonFrame = RGB(0, 60, 116);
constexpr COLORREF kDisabledFrame = RGB(201, 199, 186);
constexpr COLORREF kHotLine = RGB(248, 179, 48);
constexpr COLORREF kDefaultLine = RGB(105, 130, 238);
constexpr COLORREF kCheckFrame = RGB(28, 81, 128);
constexpr COLORREF kCheckMark = RGB(33, 161, 33);
constexpr COLORREF kGroupFrame = RGB(160, 160, 146);

// Push button states: 1 normal, 2 hot, 3 pressed, 4 disabled, 5 defaulted.
void DrawPushButton(HDC dc, const RECT& r, Integer state) {
  // The face lies one pixel inside so the frame drawn afterwards owns the border; states 3 and 4
  // are flat, every other number, unknown ones included, is shaded.
  const RECT face = Inset(r, 1);
  switch (state) {
    case 3:
      Fill(dc, face, RGB(226, 225, 216));
      break;
    case 4:
      Fill(dc, face, RGB(245, 244, 234));
      break;
    default:
      VerticalShade(dc, face, RGB(255, 255, 255), RGB(226, 226, 218));
      break;
  }
  // Drawn after the face so it lies on top; hot and defaulted add a square inner line on the
  // face's edge.
  Frame(dc, r, state == 4 ? kDisabledFrame : kButtonFrame, true);
  if (state == 2) Frame(dc, face, kHotLine, false);
  if (state == 5) Frame(dc, face, kDefaultLine, false);
}

// Check boxes (part 3) and radio buttons (part 2): four states each for unchecked,
// checked and (check boxes) mixed: normal, hot, pressed, disabled.
void DrawCheckOrRadio(HDC dc, const RECT& r, Integer part, Integer state) {
  // For example, state 6 gives kind 1 and look 1 (checked, hot) and state 12 gives kind 2 and look
  // 3 (mixed, disabled).
  const Integer kind = (state - 1) / 4;  // 0 unchecked, 1 checked, 2 mixed
  const Integer look = (state - 1) % 4;  // 0 normal, 1 hot, 2 pressed, 3 disabled
  // At most 13 and never beyond the rect's smaller side, centred: rect 0,0,20,16 gives size 13
  // with the box at 3,1.
  const Integer size = std::min<Integer>({13, r.right - r.left, r.bottom - r.top});
  const RECT box{r.left + (r.right - r.left - size) / 2, r.top + (r.bottom - r.top - size) / 2, 0, 0};
  const RECT b{box.left, box.top, box.left + size, box.top + size};
  Fill(dc, Inset(b, 1), look == 2 ? RGB(176, 176, 167) : look == 3 ? RGB(245, 244, 234) : RGB(255, 255, 255));
  // Only radio buttons (part 2) get the rounded frame.
  Frame(dc, b, look == 3 ? kDisabledFrame : look == 1 ? kHotLine : kCheckFrame, part == 2);
  const COLORREF mark = look == 3 ? kDisabledFrame : kCheckMark;
  if (kind == 1 && part == 3) {
    // A tick: down from the left, then up to the right.
    for (Integer i = 0; i < 7; ++i) {
      const Integer x = b.left + 3 + i;
      // Seven one-pixel columns, three pixels tall, from left+3: y goes top+5, 6, 7, then back up
      // to top+3 at the last column.
      const Integer y = i < 3 ? b.top + 5 + i : b.top + 7 - (i - 2);
      Fill(dc, RECT{x, y, x + 1, y + 3}, mark);
    }
  } else if (kind == 1) {
    // A checked radio button gets a dot inset four pixels, 5 x 5 in a 13-pixel box.
    Fill(dc, RECT{b.left + 4, b.top + 4, b.right - 4, b.bottom - 4}, mark);
  } else if (kind == 2) {
    // Mixed draws a larger square inset three pixels, for either part.
    Fill(dc, RECT{b.left + 3, b.top + 3, b.right - 3, b.bottom - 3}, mark);
  }
}

// Any other element: a light face of its own and a frame, told apart by class, part
// and state.
void DrawPlainElement(HDC dc, const RECT& r, const std::string& className, Integer part, Integer state) {
  // Every byte of the class, then part and state, is mixed into h; three 5-bit slices add 0..31 to
  // a base of 220, so each face stays light and the same class, part and state always give the
  // same colour.
  uint32_t h = 2166136261u;
  for (char c : className) h = (h ^ static_cast<Byte>(c)) * 16777619u;
  h = (h ^ static_cast<uint32_t>(part)) * 16777619u;
  h = (h ^ static_cast<uint32_t>(state)) * 16777619u;
  const COLORREF face = RGB(220 + (h & 0x1F), 220 + ((h >> 5) & 0x1F), 220 + ((h >> 10) & 0x1F));
  Fill(dc, r, face);
  Frame(dc, r, RGB(127, 157, 185), false);
}

// --- the exports ------------------------------------------------------------------------

HTHEME OpenThemeData(HWND hWnd, const char16_t* classList) {
  // A null list fails before the lock is taken.
  if (classList == nullptr) return 0;
  // The first class of a ";"-separated list names the element.
  std::string className = LowerCase(WideToAnsi(WideString(classList)));
  // With no ';' find gives npos and the whole name is kept: "Button;Foo" becomes "button", while
  // ";button" becomes empty and is refused below.
  className = className.substr(0, className.find(';'));
  ThemeState& s = State();
  MutexLock lock(s.mutex);
  if (!s.active || !s.appThemed || className.empty()) return 0;
  const HTHEME theme = ++s.lastHandle;
  s.open[theme] = className;
  // A null window gets a handle with no window association.
  if (hWnd) s.windowThemes[hWnd] = theme;
  return theme;
}

HRESULT CloseThemeData(HTHEME theme) {
  ThemeState& s = State();
  MutexLock lock(s.mutex);
  // An unknown or already closed handle leaves every map as it was.
  if (s.open.erase(theme) == 0) return E_HANDLE;
  std::erase_if(s.windowThemes, [theme](const auto& w) { return w.second == theme; });
  return S_OK;
}

HRESULT DrawThemeBackground(HTHEME theme, HDC dc, Integer part, Integer state, const RECT* rect,
                            const RECT* clip) {
  std::string className;
  // The handle is checked before the pointers, so a bad handle with a null rect answers E_HANDLE.
  if (!ClassOf(theme, &className)) return E_HANDLE;
  if (rect == nullptr) return E_POINTER;
  Log("DrawThemeBackground", className, part, state, rect, clip);
  // SaveDC and RestoreDC confine the clip intersection to this call, so the caller's clip region
  // survives.
  const Integer saved = SaveDC(dc);
  if (clip) IntersectClipRect(dc, clip->left, clip->top, clip->right, clip->bottom);
  // Button parts 1 (push), 2 and 3 (radio, check) and 4 (group frame, state 2 disabled) have their
  // own looks; any other class or part gets the plain element.
  if (className == "button" && part == 1) {
    DrawPushButton(dc, *rect, state);
  } else if (className == "button" && (part == 2 || part == 3)) {
    DrawCheckOrRadio(dc, *rect, part, state);
  } else if (className == "button" && part == 4) {
    Frame(dc, *rect, state == 2 ? kDisabledFrame : kGroupFrame, true);
  } else {
    DrawPlainElement(dc, *rect, className, part, state);
  }
  RestoreDC(dc, saved);
  return S_OK;
}

HRESULT DrawThemeText(HTHEME theme, HDC dc, Integer part, Integer state, const char16_t* text, Integer count,
                      DWORD flags, DWORD, const RECT* rect) {
  std::string className;
  if (!ClassOf(theme, &className)) return E_HANDLE;
  if (text == nullptr || rect == nullptr) return E_POINTER;
  // A negative count means the text ends at its terminator; otherwise exactly count characters are
  // used.
  const WideString wide = count < 0 ? WideString(text) : WideString(text, static_cast<size_t>(count));
  const AnsiString ansi = WideToAnsi(wide);
  // The log keeps the ANSI conversion; drawing uses the wide text.
  Log("DrawThemeText", className, part, state, rect, nullptr, ansi);
  // Disabled states: push buttons 4, group boxes 2, check boxes and radio buttons 4, 8, 12.
  const bool disabled = className == "button" && ((part == 1 && state == 4) || (part == 4 && state == 2) ||
                                                  ((part == 2 || part == 3) && state % 4 == 0));
  // state % 4 == 0 picks states 4, 8 and 12 of check boxes and radio buttons; other states re-set
  // the current colour so the restore below is the same either way.
  const COLORREF oldColor = SetTextColor(dc, disabled ? RGB(161, 161, 146) : GetTextColor(dc));
  const Integer oldMode = SetBkMode(dc, TRANSPARENT);
  // A copy, so flags that make DrawTextW change the rectangle leave the caller's untouched.
  RECT r = *rect;
  DrawTextW(dc, wide.c_str(), static_cast<Integer>(wide.size()), &r, flags);
  SetBkMode(dc, oldMode);
  SetTextColor(dc, oldColor);
  return S_OK;
}

Integer ContentMargin(const std::string& className, Integer part) {
  // Content and extent use the same margin, so they undo each other: a push button at 0,0,75,23
  // has content 3,3,72,20, whose extent is 0,0,75,23 again.
  return className == "button" && part == 1 ? 3 : 2;
}

HRESULT GetThemeBackgroundContentRect(HTHEME theme, HDC, Integer part, Integer, const RECT* bounding,
                                      RECT* content) {
  std::string className;
  if (!ClassOf(theme, &className)) return E_HANDLE;
  if (bounding == nullptr || content == nullptr) return E_POINTER;
  *content = Inset(*bounding, ContentMargin(className, part));
  return S_OK;
}

HRESULT GetThemeBackgroundExtent(HTHEME theme, HDC, Integer part, Integer, const RECT* content, RECT* extent) {
  std::string className;
  if (!ClassOf(theme, &className)) return E_HANDLE;
  if (content == nullptr || extent == nullptr) return E_POINTER;
  *extent = Inset(*content, -ContentMargin(className, part));
  return S_OK;
}

HRESULT GetThemePartSize(HTHEME theme, HDC, Integer part, Integer, const RECT* rect, Integer, SIZE* size) {
  std::string className;
  if (!ClassOf(theme, &className)) return E_HANDLE;
  if (size == nullptr) return E_POINTER;
  // Check boxes and radio buttons report 13 x 13, matching the cap in DrawCheckOrRadio; others
  // echo the rect's size, or 0 x 0 without one, whatever sizeKind asks.
  if (className == "button" && (part == 2 || part == 3)) {
    *size = SIZE{13, 13};
  } else if (rect) {
    *size = SIZE{rect->right - rect->left, rect->bottom - rect->top};
  } else {
    *size = SIZE{0, 0};
  }
  return S_OK;
}

HRESULT GetThemeTextExtent(HTHEME theme, HDC dc, Integer, Integer, const char16_t* text, Integer count,
                           DWORD flags, const RECT* bounding, RECT* extent) {
  std::string className;
  if (!ClassOf(theme, &className)) return E_HANDLE;
  if (text == nullptr || extent == nullptr) return E_POINTER;
  const WideString wide = count < 0 ? WideString(text) : WideString(text, static_cast<size_t>(count));
  // Without a bounding rect measuring starts from an empty rectangle; DT_CALCRECT makes DrawTextW
  // compute the rectangle rather than draw.
  RECT r = bounding ? *bounding : RECT{0, 0, 0, 0};
  DrawTextW(dc, wide.c_str(), static_cast<Integer>(wide.size()), &r, flags | DT_CALCRECT);
  *extent = r;
  return S_OK;
}

HRESULT DrawThemeEdge(HTHEME theme, HDC dc, Integer part, Integer state, const RECT* rect, UINT edge, UINT flags,
                      RECT* content) {
  std::string className;
  if (!ClassOf(theme, &className)) return E_HANDLE;
  if (rect == nullptr) return E_POINTER;
  Log("DrawThemeEdge", className, part, state, rect, nullptr);
  RECT r = *rect;
  // DrawEdge works on a copy; when its flags adjust the rectangle to the inside, that inside is
  // what content receives, otherwise content equals rect.
  DrawEdge(dc, &r, edge, flags);
  if (content) *content = r;
  return S_OK;
}

HRESULT DrawThemeIcon(HTHEME theme, HDC, Integer part, Integer state, const RECT* rect, HIMAGELIST, Integer) {
  std::string className;
  if (!ClassOf(theme, &className)) return E_HANDLE;
  // Draws nothing and ignores the image list; rect may be null since Log accepts that.
  Log("DrawThemeIcon", className, part, state, rect, nullptr);
  return S_OK;
}

BOOL IsThemePartDefined(HTHEME theme, Integer, Integer) {
  std::string className;
  // Every part and state counts as defined for any open handle.
  return ClassOf(theme, &className) ? TRUE : FALSE;
}

// Button parts 1 to 4 are drawn with rounded corners, which leave what lies behind them showing.
BOOL IsThemeBackgroundPartiallyTransparent(HTHEME theme, Integer part, Integer) {
  std::string className;
  if (!ClassOf(theme, &className)) return FALSE;
  // The rounded corners of buttons and group boxes show what lies behind them.
  return className == "button" && part >= 1 && part <= 4 ? TRUE : FALSE;
}

// These ignore the handle, open or not, and answer from the system's own values; GetThemeSysBool
// is always FALSE.
COLORREF GetThemeSysColor(HTHEME, Integer colorId) { return GetSysColor(colorId); }
HBRUSH GetThemeSysColorBrush(HTHEME, Integer colorId) { return GetSysColorBrush(colorId); }
BOOL GetThemeSysBool(HTHEME, Integer) { return FALSE; }
Integer GetThemeSysSize(HTHEME, Integer sizeId) { return GetSystemMetrics(sizeId); }

BOOL IsThemeActive() {
  ThemeState& s = State();
  MutexLock lock(s.mutex);
  return s.active ? TRUE : FALSE;
}

BOOL IsAppThemed() {
  ThemeState& s = State();
  MutexLock lock(s.mutex);
  // Needs both the global switch and the application's own.
  return s.active && s.appThemed ? TRUE : FALSE;
}

HTHEME GetWindowTheme(HWND hWnd) {
  ThemeState& s = State();
  MutexLock lock(s.mutex);
  // 0 for a window that never opened a theme or whose last theme was closed.
  const auto it = s.windowThemes.find(hWnd);
  return it == s.windowThemes.end() ? 0 : it->second;
}

HRESULT EnableThemeDialogTexture(HWND hWnd, DWORD flags) {
  // Only live windows are recorded.
  if (!IsWindow(hWnd)) return E_HANDLE;
  ThemeState& s = State();
  MutexLock lock(s.mutex);
  s.dialogTextures[hWnd] = flags;
  return S_OK;
}

BOOL IsThemeDialogTextureEnabled(HWND hWnd) {
  ThemeState& s = State();
  MutexLock lock(s.mutex);
  const auto it = s.dialogTextures.find(hWnd);
  // Only the ETDT_ENABLE bit counts: ETDT_ENABLETAB (6) gives TRUE, ETDT_DISABLE (1) FALSE, and a
  // window never set FALSE.
  return it != s.dialogTextures.end() && (it->second & ETDT_ENABLE) ? TRUE : FALSE;
}

DWORD GetThemeAppProperties() {
  ThemeState& s = State();
  MutexLock lock(s.mutex);
  return s.appProperties;
}

void SetThemeAppProperties(DWORD flags) {
  ThemeState& s = State();
  MutexLock lock(s.mutex);
  // Unknown bits are dropped: 0xFF is stored as 7.
  s.appProperties = flags & (STAP_ALLOW_NONCLIENT | STAP_ALLOW_CONTROLS | STAP_ALLOW_WEBCONTENT);
}

// Paints what the window's parent shows behind it: the parent erases and paints its
// client area into the dc moved so that the window's corner is the parent's.
HRESULT DrawThemeParentBackground(HWND hWnd, HDC dc, const RECT* rect) {
  const HWND parent = GetParent(hWnd);
  Log("DrawThemeParentBackground", "", 0, 0, rect, nullptr);
  // Without a parent the call is still logged and nothing is painted.
  if (!parent) return S_OK;
  POINT offset{0, 0};
  // offset becomes the window's client origin in the parent's client coordinates; e.g. a child at
  // 10,20 gets 10,20, and shifting the dc's origin by it puts the parent's point 10,20 at the dc's
  // 0,0.
  MapWindowPoints(hWnd, parent, &offset, 1);
  const Integer saved = SaveDC(dc);
  // The clip is set before the origin moves, so rect is in the window's own coordinates.
  if (rect) IntersectClipRect(dc, rect->left, rect->top, rect->right, rect->bottom);
  POINT oldOrigin{};
  OffsetWindowOrgEx(dc, offset.x, offset.y, &oldOrigin);
  // Erase first, then the client paint over it; RestoreDC then undoes both the clip and the origin
  // shift.
  SendMessage(parent, WM_ERASEBKGND, static_cast<WPARAM>(dc), 0);
  SendMessage(parent, WM_PRINTCLIENT, static_cast<WPARAM>(dc), PRF_CLIENT);
  RestoreDC(dc, saved);
  return S_OK;
}

void PostThemeChanged() {
  EnumWindows(
      [](HWND hWnd, LPARAM) -> BOOL {
        // Posted, not sent, so each window handles the change later on its own thread; returning
        // TRUE keeps the enumeration going over every top-level window.
        PostMessage(hWnd, WM_THEMECHANGED, 0, 0);
        return TRUE;
      },
      0);
}

HRESULT EnableTheming(BOOL enable) {
  // Goes through sim::SetThemeActive so WM_THEMECHANGED is posted here too when the state changes.
  sim::SetThemeActive(enable != FALSE);
  return S_OK;
}

// The exports this system does not draw with.
HRESULT NotImplemented() { return E_NOTIMPL; }

void RegisterThemeLibrary() {
  // One function stands for every export not drawn with, whatever its signature, and answers
  // E_NOTIMPL.
  const FARPROC none = ExportProc(&NotImplemented);
  ModuleExports exports = {
      {"OpenThemeData", ExportProc(&OpenThemeData)},
      {"CloseThemeData", ExportProc(&CloseThemeData)},
      {"DrawThemeBackground", ExportProc(&DrawThemeBackground)},
      {"DrawThemeText", ExportProc(&DrawThemeText)},
      {"GetThemeBackgroundContentRect", ExportProc(&GetThemeBackgroundContentRect)},
      {"GetThemeBackgroundExtent", ExportProc(&GetThemeBackgroundExtent)},
      {"GetThemePartSize", ExportProc(&GetThemePartSize)},
      {"GetThemeTextExtent", ExportProc(&GetThemeTextExtent)},
      {"GetThemeTextMetrics", none},
      {"GetThemeBackgroundRegion", none},
      {"HitTestThemeBackground", none},
      {"DrawThemeEdge", ExportProc(&DrawThemeEdge)},
      {"DrawThemeIcon", ExportProc(&DrawThemeIcon)},
      {"IsThemePartDefined", ExportProc(&IsThemePartDefined)},
      {"IsThemeBackgroundPartiallyTransparent", ExportProc(&IsThemeBackgroundPartiallyTransparent)},
      {"GetThemeColor", none},
      {"GetThemeMetric", none},
      {"GetThemeString", none},
      {"GetThemeBool", none},
      {"GetThemeInt", none},
      {"GetThemeEnumValue", none},
      {"GetThemePosition", none},
      {"GetThemeFont", none},
      {"GetThemeRect", none},
      {"GetThemeMargins", none},
      {"GetThemeIntList", none},
      {"GetThemePropertyOrigin", none},
      {"SetWindowTheme", none},
      {"GetThemeFilename", none},
      {"GetThemeSysColor", ExportProc(&GetThemeSysColor)},
      {"GetThemeSysColorBrush", ExportProc(&GetThemeSysColorBrush)},
      {"GetThemeSysBool", ExportProc(&GetThemeSysBool)},
      {"GetThemeSysSize", ExportProc(&GetThemeSysSize)},
      {"GetThemeSysFont", none},
      {"GetThemeSysString", none},
      {"GetThemeSysInt", none},
      {"IsThemeActive", ExportProc(&IsThemeActive)},
      {"IsAppThemed", ExportProc(&IsAppThemed)},
      {"GetWindowTheme", ExportProc(&GetWindowTheme)},
      {"EnableThemeDialogTexture", ExportProc(&EnableThemeDialogTexture)},
      {"IsThemeDialogTextureEnabled", ExportProc(&IsThemeDialogTextureEnabled)},
      {"GetThemeAppProperties", ExportProc(&GetThemeAppProperties)},
      {"SetThemeAppProperties", ExportProc(&SetThemeAppProperties)},
      {"GetCurrentThemeName", none},
      {"GetThemeDocumentationProperty", none},
      {"DrawThemeParentBackground", ExportProc(&DrawThemeParentBackground)},
      {"EnableTheming", ExportProc(&EnableTheming)},
  };
  // The table is moved into the registry under the library's name.
  RegisterModuleExports("uxtheme.dll", std::move(exports));
}

}  // namespace

// A fixed 6.0, major version in the high word.
DWORD GetComCtlVersion() { return ComCtlVersionIE6; }

namespace sim {

void SetThemeActive(bool active) {
  {
    ThemeState& s = State();
    MutexLock lock(s.mutex);
    // No change means no messages; the flag is set under the lock and the posting happens only
    // after it is dropped.
    if (s.active == active) return;
    s.active = active;
  }
  PostThemeChanged();
}

// Goes through the export so both read the same locked flag.
bool ThemeActive() { return IsThemeActive() != FALSE; }

void SetAppThemed(bool themed) {
  ThemeState& s = State();
  MutexLock lock(s.mutex);
  s.appThemed = themed;
}

std::vector<ThemeCall> ThemeCalls() {
  ThemeState& s = State();
  MutexLock lock(s.mutex);
  // A copy, so callers can read it while the log keeps growing.
  return s.calls;
}

void ClearThemeCalls() {
  ThemeState& s = State();
  MutexLock lock(s.mutex);
  s.calls.clear();
}

int OpenThemeHandles() {
  ThemeState& s = State();
  MutexLock lock(s.mutex);
  // Handles not yet closed; used to see whether every opened theme was closed.
  return static_cast<int>(s.open.size());
}

// Back to the start state except lastHandle; no WM_THEMECHANGED is posted even when the theme was
// active.
void ResetTheme() {
  ThemeState& s = State();
  MutexLock lock(s.mutex);
  s.active = false;
  s.appThemed = true;
  s.appProperties = STAP_ALLOW_NONCLIENT | STAP_ALLOW_CONTROLS | STAP_ALLOW_WEBCONTENT;
  s.open.clear();
  s.windowThemes.clear();
  s.dialogTextures.clear();
  s.calls.clear();
}

}  // namespace sim

// Registers the export table.
void RegisterThemeModule() { RegisterThemeLibrary(); }
