/*
 * Wraps the visual-styles API for one window and draws themed parts, edges, icons and text with
 * cached theme handles. It subclasses that window so that WM_THEMECHANGED reloads theme state and
 * fires OnThemeChange. Handles are opened per element on first use in GetTheme and closed in
 * UnloadThemeData. Each drawing method does nothing when themes are off or the theme function it
 * needs is null. One process-wide instance is made on the first ThemeServices() call and lives
 * until FreeThemeServices.
 */
#include "desktop/ThemeSrv.h"

#include <map>
#include <memory>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NoDestructor.h"
#include "platform/vcl/Application.h"
#include "platform/win/Window.h"

namespace {

// The class names OpenThemeData takes, in the order of TThemedElement.
constexpr const char16_t* kClassNames[kThemedElementCount] = {
    u"button",  u"clock",    u"combobox", u"edit",   u"explorerbar", u"header",
    u"listview", u"menu",    u"page",     u"progress", u"rebar",      u"scrollbar",
    u"spin",    u"startpanel", u"status", u"tab",    u"taskband",    u"taskbar",
    u"toolbar", u"tooltip",  u"trackbar", u"traynotify", u"treeview", u"window"};

// The watched windows and the services watching each.
std::map<HWND, TThemeServices*>& Watched() {
  // Keyed by window handle so the one shared procedure below can find the instance for whichever
  // window a message came to.
  static std::map<HWND, TThemeServices*> watched;
  return watched;
}

// Stands in for each watched window's procedure. A window no longer in the map falls back to the
// default procedure, so a late message after Unwatch still gets an answer.
LRESULT WatchedWindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  const auto it = Watched().find(hWnd);
  if (it == Watched().end()) return DefWindowProc(hWnd, msg, wParam, lParam);
  TMessage message{msg, wParam, lParam, 0};
  it->second->WindowProc(message);
  return message.Result;
}

RECT ToRect(const TRect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

std::unique_ptr<TThemeServices>& Instance() {
  // Held in NoDestructor so static teardown never destroys it; FreeThemeServices is the way to
  // free it.
  static NoDestructor<std::unique_ptr<TThemeServices>> instance;
  return *instance;
}

}  // namespace

// Subclassing happens only for a non-zero handle of a live window; otherwise oldWindowProc_ stays
// null and Unwatch does nothing. The theme library and theme state are set up either way.
TThemeServices::TThemeServices(HWND windowHandle) : window_(windowHandle) {
  if (window_ != 0 && IsWindow(window_)) {
    oldWindowProc_ = reinterpret_cast<WNDPROC>(GetWindowLongPtr(window_, GWL_WNDPROC));
    Watched()[window_] = this;
    SetWindowLongPtr(window_, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&WatchedWindowProc));
  }
  themesAvailable_ = InitThemeLibrary();
  UpdateThemes();
}

// The window stops routing here first. Handles are then closed while their functions are still
// loaded, and only then is the library freed.
TThemeServices::~TThemeServices() {
  Unwatch();
  UnloadThemeData();
  FreeThemeLibrary();
}

void TThemeServices::Unwatch() {
  if (oldWindowProc_ == nullptr) return;
  // The old procedure goes back only while ours is still installed; if something subclassed the
  // window later, restoring would cut it out of the chain.
  if (IsWindow(window_) &&
      GetWindowLongPtr(window_, GWL_WNDPROC) == reinterpret_cast<LONG_PTR>(&WatchedWindowProc)) {
    SetWindowLongPtr(window_, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(oldWindowProc_));
    Watched().erase(window_);
  }
  oldWindowProc_ = nullptr;
}

void TThemeServices::WindowProc(TMessage& message) {
  // Saved first because Unwatch clears oldWindowProc_ on WM_DESTROY, yet the original procedure
  // must still see that message.
  const WNDPROC old = oldWindowProc_;
  if (message.Msg == WM_DESTROY) {
    Unwatch();
  } else if (message.Msg == WM_THEMECHANGED) {
    UpdateThemes();
    DoOnThemeChange();
  }
  message.Result = old ? CallWindowProc(old, window_, message.Msg, message.WParam, message.LParam)
                       : DefWindowProc(window_, message.Msg, message.WParam, message.LParam);
}

void TThemeServices::DoOnThemeChange() {
  if (OnThemeChange) OnThemeChange(this);
}

void TThemeServices::UpdateThemes() {
  // Only handles opened while themes were on are closed; GetTheme reopens them on demand.
  if (useThemes_) UnloadThemeData();
  useThemes_ = UseThemes() && GetComCtlVersion() >= 0x60000;
  // Controls count as themed only when themes are on and the application's properties also allow
  // themed controls.
  controlsThemed_ = useThemes_ && GetThemeAppProperties && (GetThemeAppProperties() & STAP_ALLOW_CONTROLS);
}

HTHEME TThemeServices::GetTheme(TThemedElement element) {
  const auto i = static_cast<size_t>(element);
  // The element's index picks both the cache slot and its class name, so TThemedElement and
  // kClassNames must keep the same order. With themes off this returns 0 even if a handle is
  // cached.
  if (useThemes_ && themes_[i] == 0 && OpenThemeData) themes_[i] = OpenThemeData(window_, kClassNames[i]);
  return useThemes_ ? themes_[i] : 0;
}

void TThemeServices::UnloadThemeData() {
  // Once the window has been destroyed, the cached handles are left as they are.
  if (window_ != 0 && !IsWindow(window_)) return;
  for (HTHEME& theme : themes_) {
    if (theme != 0 && CloseThemeData) CloseThemeData(theme);
    theme = 0;
  }
}

void TThemeServices::DrawElement(HDC dc, const TThemedElementDetails& details, const TRect& rect,
                                 const TRect* clipRect) {
  const HTHEME theme = GetTheme(details.Element);
  if (theme == 0 || !DrawThemeBackground) return;
  const RECT r = ToRect(rect);
  RECT clip{};
  if (clipRect) clip = ToRect(*clipRect);
  DrawThemeBackground(theme, dc, details.Part, details.State, &r, clipRect ? &clip : nullptr);
}

void TThemeServices::DrawEdge(HDC dc, const TThemedElementDetails& details, const TRect& rect, UINT edge,
                              UINT flags, TRect* contentRect) {
  const HTHEME theme = GetTheme(details.Element);
  if (theme == 0 || !DrawThemeEdge) return;
  const RECT r = ToRect(rect);
  RECT content{};
  DrawThemeEdge(theme, dc, details.Part, details.State, &r, edge, flags, contentRect ? &content : nullptr);
  if (contentRect) *contentRect = TRect{content.left, content.top, content.right, content.bottom};
}

void TThemeServices::DrawIcon(HDC dc, const TThemedElementDetails& details, const TRect& rect,
                              HIMAGELIST images, Integer index) {
  const HTHEME theme = GetTheme(details.Element);
  if (theme == 0 || !DrawThemeIcon) return;
  const RECT r = ToRect(rect);
  DrawThemeIcon(theme, dc, details.Part, details.State, &r, images, index);
}

void TThemeServices::DrawText(HDC dc, const TThemedElementDetails& details, const WideString& text,
                              const TRect& rect, DWORD flags, DWORD flags2) {
  const HTHEME theme = GetTheme(details.Element);
  if (theme == 0 || !DrawThemeText) return;
  const RECT r = ToRect(rect);
  DrawThemeText(theme, dc, details.Part, details.State, text.c_str(), static_cast<Integer>(text.size()), flags,
                flags2, &r);
}

TRect TThemeServices::ContentRect(HDC dc, const TThemedElementDetails& details, const TRect& boundingRect) {
  const HTHEME theme = GetTheme(details.Element);
  // A missing theme or a failed call gives back the bounding rectangle unchanged.
  if (theme == 0 || !GetThemeBackgroundContentRect) return boundingRect;
  const RECT bounding = ToRect(boundingRect);
  RECT content = bounding;
  if (FAILED(GetThemeBackgroundContentRect(theme, dc, details.Part, details.State, &bounding, &content))) {
    return boundingRect;
  }
  return TRect{content.left, content.top, content.right, content.bottom};
}

bool TThemeServices::HasTransparentParts(const TThemedElementDetails& details) {
  const HTHEME theme = GetTheme(details.Element);
  if (theme == 0 || !IsThemeBackgroundPartiallyTransparent) return false;
  return IsThemeBackgroundPartiallyTransparent(theme, details.Part, details.State) != FALSE;
}

void TThemeServices::DrawParentBackground(HWND window, HDC dc, const TThemedElementDetails* details,
                                          bool onlyIfTransparent, const TRect* rect) {
  // With onlyIfTransparent set but no details, the transparency test is skipped and the parent is
  // drawn anyway.
  if (onlyIfTransparent && details && !HasTransparentParts(*details)) return;
  if (!DrawThemeParentBackground) return;
  RECT r{};
  if (rect) r = ToRect(*rect);
  DrawThemeParentBackground(window, dc, rect ? &r : nullptr);
}

TColor TThemeServices::ColorToRGB(TColor color, const TThemedElementDetails* details) {
  // Non-negative colours are plain RGB and come back as given. Negative ones name a system colour
  // and need details to pick a theme; without details this throws.
  if (color >= 0) return color;
  if (!details) throw ERangeError("Range check error");
  const HTHEME theme = GetTheme(details->Element);
  // Clearing the sign bit leaves the system colour index. With no theme, the plain system colour
  // is used.
  const Integer index = color & 0x7FFFFFFF;
  if (theme == 0 || !GetThemeSysColor) return static_cast<TColor>(GetSysColor(index));
  return static_cast<TColor>(GetThemeSysColor(theme, index));
}

void TThemeServices::PaintBorder(TWinControl* control, bool eraseLRCorner) {
  const HWND h = control->GetHandle();
  const LONG_PTR exStyle = GetWindowLongPtr(h, GWL_EXSTYLE);
  if ((exStyle & WS_EX_CLIENTEDGE) == 0) return;
  RECT window{};
  GetWindowRect(h, &window);
  const TRect r{0, 0, window.right - window.left, window.bottom - window.top};
  const HDC dc = GetWindowDC(h);
  const LONG_PTR style = GetWindowLongPtr(h, GWL_STYLE);
  // Fills the square where both scroll bars meet, inside the 2-pixel frame. Example: a 200 by 100
  // window with 17-pixel bars fills 181,81 to 198,98.
  if (eraseLRCorner && (style & WS_HSCROLL) && (style & WS_VSCROLL)) {
    const RECT corner{r.right - 2 - GetSystemMetrics(SM_CXVSCROLL), r.bottom - 2 - GetSystemMetrics(SM_CYHSCROLL),
                      r.right - 2, r.bottom - 2};
    FillRect(dc, &corner, GetSysColorBrush(COLOR_BTNFACE));
  }
  // Cutting out all but the outer two pixels paints the edit background only as a frame; for 200
  // by 100 the excluded area is 2,2 to 198,98.
  ExcludeClipRect(dc, r.left + 2, r.top + 2, r.right - 2, r.bottom - 2);
  DrawElement(dc, GetElementDetails(teEditTextNormal), r);
  ReleaseDC(h, dc);
}

TThemeServices* ThemeServices() {
  auto& instance = Instance();
  if (!instance) instance = std::make_unique<TThemeServices>(Application->GetHandle());
  return instance.get();
}

void FreeThemeServices() { Instance().reset(); }
