#include "platform/x11/X11Display.h"

#include <sys/epoll.h>

#include <algorithm>
#include <clocale>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/CodePage.h"
#include "platform/shell/NotifyAreaPresenter.h"
#include "platform/win/Display.h"
#include "platform/win/Input.h"
#include "platform/win/Messages.h"
#include "platform/win/Window.h"
#include "platform/win/Gdi.h"
#include "platform/x11/X11Clipboard.h"
#include "platform/x11/X11DisplayInternal.h"
#include "platform/x11/X11ErrorTrap.h"
#include "platform/x11/X11KeyInput.h"
#include "platform/x11/X11Tray.h"
#include "platform/x11/XlibIncludes.h"

namespace larkx11 {

namespace {

// The pixel layout we put on the server: 32 bits a pixel, blue in the low byte.
bool VisualTakesOurPixels(Display* dpy, Visual* visual, int depth) {
  if (depth != 24 && depth != 32) return false;
  if (visual->red_mask != 0xff0000 || visual->green_mask != 0xff00 || visual->blue_mask != 0xff) {
    return false;
  }
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(dpy, &count);
  bool ok = false;
  for (int i = 0; i < count; ++i) {
    if (formats[i].depth == depth && formats[i].bits_per_pixel == 32) ok = true;
  }
  if (formats != nullptr) XFree(formats);
  return ok && ImageByteOrder(dpy) == LSBFirst;
}

// The windows of ours that the window manager leaves alone: popups without a
// caption (menus, lists dropped down, tips).
bool Unmanaged(const TopLevelState& state) { return (state.style & WS_CAPTION) != WS_CAPTION; }

// The Xft.dpi entry of the server's resources (what desktops set for their fonts);
// 0 when there is none or it makes no sense.
int ResourceDpi(Display* dpy) {
  const char* resources = XResourceManagerString(dpy);
  if (resources == nullptr) return 0;
  // One "name:\tvalue" a line; the last entry of a name counts.
  int dpi = 0;
  for (const char* line = resources; *line != '\0';) {
    const char* end = std::strchr(line, '\n');
    if (end == nullptr) end = line + std::strlen(line);
    const std::string entry(line, end);
    line = *end == '\n' ? end + 1 : end;
    const size_t colon = entry.find(':');
    if (colon == std::string::npos) continue;
    std::string name = entry.substr(0, colon);
    name.erase(0, name.find_first_not_of(" \t"));
    name.erase(name.find_last_not_of(" \t") + 1);
    if (name != "Xft.dpi") continue;
    const std::string value = entry.substr(colon + 1);
    char* rest = nullptr;
    const double v = std::strtod(value.c_str(), &rest);
    dpi = rest != value.c_str() && v >= 24 && v <= 960 ? static_cast<int>(v + 0.5) : 0;
  }
  return dpi;
}

// Pixels an inch along a side of pixels pixels and millimetres millimetres; 0 when the
// server does not know its size or tells one far from any screen.
int PhysicalDpi(int pixels, int millimetres) {
  if (pixels <= 0 || millimetres <= 0) return 0;
  const double dpi = pixels * 25.4 / millimetres;
  return dpi >= 24 && dpi <= 960 ? static_cast<int>(dpi + 0.5) : 0;
}

X11Display* gActive = nullptr;  // the installed X11 backend, owned by the window layer

// The input method reads keys in the character types of the user's locale: LC_CTYPE
// alone, so that numbers, dates and sorting keep the C locale's ways. Where that is
// the C locale itself (no LANG: a bare session, CI) or one Xlib cannot work in, the
// C locale's UTF-8 form: in the plain C locale Xlib knows Latin-1 alone and composes
// nothing beyond it (no euro sign, no oe ligature, no S with caron).
void ChooseCharacterLocale() {
  const char* chosen = std::setlocale(LC_CTYPE, "");
  const bool plain = chosen == nullptr || std::strcmp(chosen, "C") == 0 || std::strcmp(chosen, "POSIX") == 0;
  if (!plain && XSupportsLocale()) return;
  if (std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr && XSupportsLocale()) return;
  std::setlocale(LC_CTYPE, "C");
}

int OnIoError(Display*) {
  // The connection of an input method check, shut down on purpose.
  if (X11KeyInput::CheckingOnThisThread()) return 0;
  std::fprintf(stderr,
               "larkspool: the connection to the X display was lost; the program ends its "
               "message loop\n");
  return 0;
}

}  // namespace

X11Display::X11Display(Display* dpy, Visual* visual, int depth)
    : dpy_(dpy), visual_(visual), depth_(depth) {
  screen_ = DefaultScreen(dpy_);
  root_ = RootWindow(dpy_, screen_);
  gc_ = XCreateGC(dpy_, root_, 0, nullptr);
  colormap_ = XCreateColormap(dpy_, root_, visual_, AllocNone);
  InternAtoms();
  int major = 0, minor = 0;
  Bool pixmaps = False;
  shm_ = std::getenv("LARK_X11_NO_SHM") == nullptr && XShmQueryVersion(dpy_, &major, &minor, &pixmaps);
  if (shm_) shmCompletion_ = XShmGetEventBase(dpy_) + ShmCompletion;
  XSetIOErrorExitHandler(dpy_, &X11Display::OnIoErrorExit, this);
  ScreenMode mode = frames_.Mode();
  mode.width = DisplayWidth(dpy_, screen_);
  mode.height = DisplayHeight(dpy_, screen_);
  mode.bitsPerPixel = 32;
  // The screen's resolution, for point sizes: Xft.dpi, else the screen's size, else 96.
  if (const int dpi = ResourceDpi(dpy_); dpi != 0) {
    mode.dpiX = mode.dpiY = dpi;
  } else {
    const int x = PhysicalDpi(mode.width, DisplayWidthMM(dpy_, screen_));
    const int y = PhysicalDpi(mode.height, DisplayHeightMM(dpy_, screen_));
    mode.dpiX = x != 0 && y != 0 ? x : 96;
    mode.dpiY = x != 0 && y != 0 ? y : 96;
  }
  // RandR tells of new monitors and sizes on the root.
  int randrErrors = 0;
  if (XRRQueryExtension(dpy_, &randrEvents_, &randrErrors) && XRRQueryVersion(dpy_, &major, &minor)) {
    randrMonitors_ = major > 1 || (major == 1 && minor >= 5);
    XRRSelectInput(dpy_, root_, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  } else {
    randrEvents_ = -1;
  }
  mode.monitors = QueryMonitors();
  frames_.SetMode(mode);
  fd_ = ConnectionNumber(dpy_);
  LoopWatchFd(fd_, EPOLLIN, [this](uint32_t) { Drain(); });
  // Events Xlib read while waiting for a reply or flushing sit in its queue, not on
  // the descriptor: a message to this window drains them once the loop is free.
  drainWindow_ = AllocateHWnd([this](TMessage& m) {
    if (m.Msg == kDrainMessage) {
      drainPosted_ = false;
      Drain();
    } else if (m.Msg == WM_TIMER && m.WParam == kGeometryTimer) {
      CheckGeometry();
    } else if (m.Msg == WM_TIMER && m.WParam == kWithdrawalTimer) {
      // The manager has not marked the withdrawals waited for: the maps wait no more.
      KillTimer(drainWindow_, kWithdrawalTimer);
      for (auto& [hWnd, native] : windows_) {
        if (native.mapPending) WithdrawalDone(hWnd, native);
      }
    } else {
      m.Result = DefWindowProc(drainWindow_, m.Msg, m.WParam, m.LParam);
    }
  });
  // While the clipboard waits for another program, the windows keep their pixels on
  // the screen and follow moves and sizes; input waits for the drain after it.
  clipboard_ = std::make_unique<X11Clipboard>(
      dpy_, root_, [this] { ScheduleDrain(); }, [this](XEvent& event) { Handle(event); });
  // The root window tells of a system tray starting, of the screen's new size, and
  // (its properties) of a window manager and its work area.
  XSelectInput(dpy_, root_, StructureNotifyMask | PropertyChangeMask);
  FollowWindowManager();
  tray_ = std::make_unique<X11Tray>(dpy_, screen_, visual_, depth_, colormap_, &dead_,
                                    [this] { ScheduleDrain(); });
  larkshell::SetNotifyAreaPresenter(tray_.get());
  keys_ = std::make_unique<X11KeyInput>(dpy_, root_, &dead_, [this] { ScheduleDrain(); });
}

X11Display::~X11Display() {
  larkshell::SetNotifyAreaPresenter(nullptr);
  tray_.reset();
  clipboard_.reset();
  if (drainWindow_ != 0) DeallocateHWnd(drainWindow_);
  if (!dead_) {
    LoopUnwatchFd(fd_);
    for (auto& [hwnd, native] : windows_) DestroyNative(native);
    keys_.reset();
    for (auto& [cursor, xcursor] : cursors_) XFreeCursor(dpy_, xcursor);
    if (blankCursor_ != None) XFreeCursor(dpy_, blankCursor_);
    XFreeColormap(dpy_, colormap_);
  } else {
    for (auto& [hwnd, native] : windows_) ReleaseShared(native);
    keys_.reset();
  }
  // On a lost connection this only frees what Xlib holds on our side.
  XFreeGC(dpy_, gc_);
  XCloseDisplay(dpy_);
}

void X11Display::Sync() {
  if (dead_) return;
  XSync(dpy_, False);
  ScheduleDrain();
}

void X11Display::WindowCreated(HWND hWnd, const TopLevelState& state) {
  frames_.WindowChanged(hWnd, state);
  if (dead_) return;
  Native& native = windows_[hWnd];
  native.state = state;
  native.unmanaged = Unmanaged(state);
  const int width = std::max(1, state.rect.right - state.rect.left);
  const int height = std::max(1, state.rect.bottom - state.rect.top);
  XSetWindowAttributes attrs{};
  attrs.override_redirect = native.unmanaged ? True : False;
  attrs.background_pixmap = None;
  attrs.border_pixel = 0;
  attrs.colormap = colormap_;
  attrs.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                     KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask |
                     EnterWindowMask | KeymapStateMask | PropertyChangeMask;
  native.xid = XCreateWindow(dpy_, root_, state.rect.left, state.rect.top,
                             static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                             depth_, InputOutput, visual_,
                             CWOverrideRedirect | CWBackPixmap | CWBorderPixel | CWColormap |
                                 CWEventMask,
                             &attrs);
  byXid_[native.xid] = hWnd;
  keys_->WindowCreated(native.xid, attrs.event_mask);
  XSetWMProtocols(dpy_, native.xid, &wmDeleteWindow_, 1);
  // Our windows draw their own frame: no decorations from the window manager.
  const long motifHints[5] = {2 /* decorations given */, 0, 0 /* none */, 0, 0};
  XChangeProperty(dpy_, native.xid, motifWmHints_, motifWmHints_, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(motifHints), 5);
  SetNormalHints(native, larkwin::MinimumTrackSize(hWnd), true);
  XWMHints* wmHints = XAllocWMHints();
  wmHints->flags = InputHint | StateHint;
  wmHints->input = True;
  wmHints->initial_state = state.minimized ? IconicState : NormalState;
  XSetWMHints(dpy_, native.xid, wmHints);
  XFree(wmHints);
  XClassHint classHint{const_cast<char*>("larkspool"), const_cast<char*>("Larkspool")};
  XSetClassHint(dpy_, native.xid, &classHint);
  SetCaption(native, state.caption);
  if (state.icon != 0) SetIcon(native, state.icon);
  // Whom it belongs to and what it is, before the manager first sees it (its states
  // are written as it maps).
  SetOwner(native, state.owner);
  if (!native.unmanaged) native.modal = ModalNow(native);
  if (shownCursor_ != None) XDefineCursor(dpy_, native.xid, shownCursor_);
  ApplyVisibility(hWnd, native, state);
  // Made active before it was first shown (a form activated as it shows): it maps
  // active, and without a window manager nobody else gives it the input focus.
  if (state.active && native.mapped && !native.unmanaged && !WindowManagerRuns()) {
    FocusWithoutWindowManager(native);
  }
  RestackNative();
  Flush();
}

void X11Display::WindowChanged(HWND hWnd, const TopLevelState& state) {
  frames_.WindowChanged(hWnd, state);
  if (dead_) return;
  auto it = windows_.find(hWnd);
  if (it == windows_.end()) return;
  Native& native = it->second;
  const TopLevelState old = native.state;
  native.state = state;
  // Minimised under a window manager, the window is the manager's icon: its X window
  // keeps the rectangle it is given back with (the window layer's minimised rectangle
  // is a caption strip that only a desktop without a manager shows).
  const bool iconOfTheManager = state.minimized && WindowManagerRuns() && !native.unmanaged;
  if (!iconOfTheManager && !SameRect(old.rect, state.rect) && !SameRect(native.fromServer, state.rect)) {
    XMoveResizeWindow(dpy_, native.xid, state.rect.left, state.rect.top,
                      static_cast<unsigned>(std::max(1, state.rect.right - state.rect.left)),
                      static_cast<unsigned>(std::max(1, state.rect.bottom - state.rect.top)));
    if (!native.unmanaged) {
      // A manager (announced or not) may have redirected it.
      native.geometryAsked = true;
      SetTimer(drainWindow_, kGeometryTimer, kGeometryWaitMs, nullptr);
    }
  }
  if (old.caption != state.caption) SetCaption(native, state.caption);
  if (old.icon != state.icon) SetIcon(native, state.icon);
  const POINT least = larkwin::MinimumTrackSize(hWnd);
  if (least.x != native.minSize.x || least.y != native.minSize.y) SetNormalHints(native, least, false);
  if (old.topmost != state.topmost) SetNetState(native, netWmStateAbove_, state.topmost);
  if (old.owner != state.owner || old.exStyle != state.exStyle) {
    const Window ownerBefore = native.transientFor;
    SetOwner(native, state.owner);
    if (native.transientFor != ownerBefore && native.mapped && !native.unmanaged && WindowManagerRuns()) {
      // A manager need not follow WM_TRANSIENT_FOR changed while the window is mapped
      // (icewm keeps it below its new owner then, and raises it no more): withdrawn,
      // it maps again with its new owner once the manager has let go of it.
      Unmap(native);
    }
  }
  if (const bool modal = !native.unmanaged && ModalNow(native); modal != native.modal) {
    native.modal = modal;
    SetNetState(native, netWmStateModal_, modal);
  }
  const bool wasMapped = native.mapped;
  ApplyVisibility(hWnd, native, state);
  if (state.active && native.mapped && !native.unmanaged) {
    if (!old.active) {
      GiveFocus(native);
    } else if (!wasMapped && !WindowManagerRuns()) {
      // Mapped again while active (shown, restored): a window manager focuses what it
      // maps; without one the focus is ours to give.
      FocusWithoutWindowManager(native);
    }
  }
  RestackNative();
  Flush();
}

void X11Display::WindowDestroyed(HWND hWnd) {
  frames_.WindowDestroyed(hWnd);
  auto it = windows_.find(hWnd);
  if (it == windows_.end()) return;
  if (!dead_) {
    DestroyNative(it->second);
    Flush();
  } else {
    ReleaseShared(it->second);
  }
  byXid_.erase(it->second.xid);
  windows_.erase(it);
}

void X11Display::Beep(UINT /*type*/) {
  if (dead_) return;
  XBell(dpy_, 0);
  Flush();
}

bool X11Display::SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

void X11Display::InternAtoms() {
  const char* names[] = {"WM_PROTOCOLS",       "WM_DELETE_WINDOW",   "_MOTIF_WM_HINTS",
                         "_NET_WM_NAME",       "UTF8_STRING",        "_NET_WM_STATE",
                         "_NET_WM_STATE_ABOVE", "_NET_WM_MOVERESIZE", "_NET_ACTIVE_WINDOW",
                         "_NET_SUPPORTING_WM_CHECK", "WM_STATE", "_NET_WORKAREA",
                         "_NET_CURRENT_DESKTOP", "_NET_WM_ICON", "_NET_WM_WINDOW_TYPE",
                         "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_NORMAL",
                         "_NET_WM_STATE_MODAL", "_NET_SUPPORTED", "_NET_WM_STATE_MAXIMIZED_VERT",
                         "_NET_WM_STATE_MAXIMIZED_HORZ"};
  constexpr int kCount = sizeof names / sizeof names[0];
  Atom atoms[kCount];
  XInternAtoms(dpy_, const_cast<char**>(names), kCount, False, atoms);
  wmProtocols_ = atoms[0];
  wmDeleteWindow_ = atoms[1];
  motifWmHints_ = atoms[2];
  netWmName_ = atoms[3];
  utf8String_ = atoms[4];
  netWmState_ = atoms[5];
  netWmStateAbove_ = atoms[6];
  netWmMoveResize_ = atoms[7];
  netActiveWindow_ = atoms[8];
  netSupportingWmCheck_ = atoms[9];
  wmState_ = atoms[10];
  netWorkarea_ = atoms[11];
  netCurrentDesktop_ = atoms[12];
  netWmIcon_ = atoms[13];
  netWmWindowType_ = atoms[14];
  netWmWindowTypeDialog_ = atoms[15];
  netWmWindowTypeNormal_ = atoms[16];
  netWmStateModal_ = atoms[17];
  netSupported_ = atoms[18];
  netWmStateMaximizedVert_ = atoms[19];
  netWmStateMaximizedHorz_ = atoms[20];
}

std::vector<long> X11Display::ReadLongs(Window xid, Atom property, Atom type, long offset, long count) {
  Atom actual = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<long> values;
  if (XGetWindowProperty(dpy_, xid, property, offset, count, False, type, &actual, &format, &items,
                         &after, &data) == Success &&
      actual == type && format == 32 && data != nullptr) {
    // Xlib hands 32-bit items as longs.
    const long* longs = reinterpret_cast<const long*>(data);
    values.assign(longs, longs + std::min<unsigned long>(items, static_cast<unsigned long>(count)));
  }
  if (data != nullptr) XFree(data);
  ScheduleDrain();
  return values;
}

void X11Display::FollowWindowManager() {
  Window check = None;
  const std::vector<long> named = ReadLongs(root_, netSupportingWmCheck_, XA_WINDOW, 0, 1);
  if (!named.empty() && named[0] != None) {
    const Window candidate = static_cast<Window>(named[0]);
    // The window may be gone (its errors are expected, not reported).
    TrapErrors(dpy_, [&] {
      const std::vector<long> self = ReadLongs(candidate, netSupportingWmCheck_, XA_WINDOW, 0, 1);
      if (!self.empty() && static_cast<Window>(self[0]) == candidate) {
        XSelectInput(dpy_, candidate, StructureNotifyMask);
        check = candidate;
      }
    });
    ScheduleDrain();
  }
  wmCheck_ = check;
  if (wmRuns_ != (check != None)) {
    wmRuns_ = check != None;
    stacked_.clear();
  }
  ReadSupported();
  ReadWorkArea();
}

void X11Display::ReadSupported() {
  bool vert = false, horz = false;
  if (wmRuns_) {
    for (const long atom : ReadLongs(root_, netSupported_, XA_ATOM, 0, 4096)) {
      vert = vert || static_cast<Atom>(atom) == netWmStateMaximizedVert_;
      horz = horz || static_cast<Atom>(atom) == netWmStateMaximizedHorz_;
    }
  }
  wmMaximizes_ = vert && horz;
}

bool X11Display::AskToMaximize(HWND hWnd, bool maximize) {
  if (dead_ || !WindowManagerRuns() || !wmMaximizes_) return false;
  auto it = windows_.find(hWnd);
  if (it == windows_.end()) return false;
  Native& native = it->second;
  // The manager's state is already so: the window layer follows it.
  if (native.unmanaged || !native.mapped || native.netMaximized == maximize) return false;
  SendToWindowManager(native.xid, netWmState_, maximize ? 1 : 0, static_cast<long>(netWmStateMaximizedVert_),
                      static_cast<long>(netWmStateMaximizedHorz_), 1 /* from an application */, 0);
  Flush();
  return true;
}

bool X11Display::DesktopRect(HWND hWnd, RECT* rect) {
  if (hWnd == 0 || hWnd != following_) return false;
  auto it = windows_.find(hWnd);
  if (it == windows_.end() || !ServerGeometry(it->second, rect)) return false;
  it->second.fromServer = *rect;
  return true;
}

void X11Display::FollowManager(HWND hWnd, WPARAM command) {
  const HWND outer = following_;
  following_ = hWnd;
  SendMessage(hWnd, WM_SYSCOMMAND, command, 0);
  following_ = outer;
}

void X11Display::ReadWorkArea() {
  RECT area{0, 0, 0, 0};
  if (wmRuns_) {
    const std::vector<long> desktop = ReadLongs(root_, netCurrentDesktop_, XA_CARDINAL, 0, 1);
    const long index = desktop.empty() || desktop[0] < 0 || desktop[0] > 1024 ? 0 : desktop[0];
    std::vector<long> xywh = ReadLongs(root_, netWorkarea_, XA_CARDINAL, index * 4, 4);
    // A manager that publishes one area for every desktop.
    if (xywh.size() != 4 && index != 0) xywh = ReadLongs(root_, netWorkarea_, XA_CARDINAL, 0, 4);
    if (xywh.size() == 4 && xywh[2] > 0 && xywh[3] > 0 && xywh[2] <= 65535 && xywh[3] <= 65535 &&
        xywh[0] >= -65535 && xywh[0] <= 65535 && xywh[1] >= -65535 && xywh[1] <= 65535) {
      area = RECT{static_cast<Integer>(xywh[0]), static_cast<Integer>(xywh[1]),
                  static_cast<Integer>(xywh[0] + xywh[2]), static_cast<Integer>(xywh[1] + xywh[3])};
    }
  }
  ScreenMode mode = frames_.Mode();
  if (SameRect(mode.workArea, area)) return;
  mode.workArea = area;
  frames_.SetMode(mode);
  larkwin::ScreenModeChanged();
}

std::vector<RECT> X11Display::QueryMonitors() {
  const auto plausible = [](long x, long y, long width, long height) {
    return width > 0 && height > 0 && width <= 65535 && height <= 65535 && x >= -65535 && x <= 65535 && y >= -65535 &&
           y <= 65535;
  };
  std::vector<RECT> randr;
  size_t primary = 0;
  if (randrMonitors_) {
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(dpy_, root_, True, &count);
    for (int i = 0; i < count; ++i) {
      const XRRMonitorInfo& m = monitors[i];
      if (!plausible(m.x, m.y, m.width, m.height)) continue;
      if (m.primary) primary = randr.size();
      randr.push_back(RECT{m.x, m.y, m.x + m.width, m.y + m.height});
    }
    if (monitors != nullptr) XRRFreeMonitors(monitors);
    // The primary one first.
    if (primary != 0) {
      const auto at = randr.begin() + static_cast<ptrdiff_t>(primary);
      std::rotate(randr.begin(), at, at + 1);
    }
  }
  std::vector<RECT> heads;
  int events = 0, errors = 0;
  if (XineramaQueryExtension(dpy_, &events, &errors) && XineramaIsActive(dpy_)) {
    int count = 0;
    // The first head is the primary one.
    XineramaScreenInfo* screens = XineramaQueryScreens(dpy_, &count);
    for (int i = 0; i < count; ++i) {
      const XineramaScreenInfo& h = screens[i];
      if (!plausible(h.x_org, h.y_org, h.width, h.height)) continue;
      heads.push_back(RECT{h.x_org, h.y_org, h.x_org + h.width, h.y_org + h.height});
    }
    if (screens != nullptr) XFree(screens);
  }
  ScheduleDrain();
  return heads.size() > randr.size() ? heads : randr;
}

void X11Display::FollowMonitors() {
  const std::vector<RECT> monitors = QueryMonitors();
  ScreenMode mode = frames_.Mode();
  if (monitors.size() == mode.monitors.size() &&
      std::equal(monitors.begin(), monitors.end(), mode.monitors.begin(), SameRect)) {
    return;
  }
  mode.monitors = monitors;
  frames_.SetMode(mode);
  larkwin::ScreenModeChanged();
}

void X11Display::SendToWindowManager(Window xid, Atom message, long a0, long a1, long a2, long a3,
                                     long a4) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = xid;
  event.xclient.message_type = message;
  event.xclient.format = 32;
  event.xclient.data.l[0] = a0;
  event.xclient.data.l[1] = a1;
  event.xclient.data.l[2] = a2;
  event.xclient.data.l[3] = a3;
  event.xclient.data.l[4] = a4;
  XSendEvent(dpy_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

void X11Display::SetNormalHints(Native& native, POINT least, bool placement) {
  const RECT& r = native.state.rect;
  native.minSize = least;
  XSizeHints* hints = XAllocSizeHints();
  if (placement) {
    hints->flags = USPosition | USSize | PPosition | PSize;
    hints->x = r.left;
    hints->y = r.top;
    hints->width = std::max(1, r.right - r.left);
    hints->height = std::max(1, r.bottom - r.top);
  }
  if (native.minSize.x > 0 && native.minSize.y > 0) {
    hints->flags |= PMinSize;
    hints->min_width = native.minSize.x;
    hints->min_height = native.minSize.y;
  }
  XSetWMNormalHints(dpy_, native.xid, hints);
  XFree(hints);
}

void X11Display::SetCaption(Native& native, const std::string& caption) {
  const std::string utf8 = AnsiToUtf8(caption);
  XChangeProperty(dpy_, native.xid, netWmName_, utf8String_, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()),
                  static_cast<int>(utf8.size()));
  XStoreName(dpy_, native.xid, caption.c_str());
}

void X11Display::SetNetState(Native& native, Atom state, bool on) {
  if (native.mapped || native.iconic) {
    SendToWindowManager(native.xid, netWmState_, on ? 1 : 0, static_cast<long>(state), 0, 1, 0);
  } else {
    WriteNetStates(native);
  }
}

void X11Display::WriteNetStates(Native& native) {
  std::vector<Atom> states;
  if (native.state.topmost) states.push_back(netWmStateAbove_);
  if (native.state.maximized && !native.state.minimized && !native.unmanaged && wmMaximizes_) {
    // Maximised before it maps: the manager maps it so, and knows it is.
    states.push_back(netWmStateMaximizedVert_);
    states.push_back(netWmStateMaximizedHorz_);
  }
  if (native.modal) states.push_back(netWmStateModal_);
  if (states.empty()) {
    XDeleteProperty(dpy_, native.xid, netWmState_);
  } else {
    XChangeProperty(dpy_, native.xid, netWmState_, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states.data()), static_cast<int>(states.size()));
  }
}

void X11Display::SetOwner(Native& native, HWND owner) {
  auto it = owner != 0 ? windows_.find(GetAncestor(owner, GA_ROOT)) : windows_.end();
  if (it == windows_.end()) {
    native.transientFor = None;
    XDeleteProperty(dpy_, native.xid, XA_WM_TRANSIENT_FOR);
  } else {
    native.transientFor = it->second.xid;
    XSetTransientForHint(dpy_, native.xid, it->second.xid);
  }
  if (!native.unmanaged) SetWindowType(native);
}

void X11Display::SetWindowType(Native& native) {
  const bool dialog = (native.state.exStyle & WS_EX_DLGMODALFRAME) != 0 || native.transientFor != None;
  const Atom type = dialog ? netWmWindowTypeDialog_ : netWmWindowTypeNormal_;
  XChangeProperty(dpy_, native.xid, netWmWindowType_, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&type), 1);
}

bool X11Display::ModalNow(const Native& native) {
  if (!native.state.visible || native.transientFor == None) return false;
  return !IsWindowEnabled(GetAncestor(native.state.owner, GA_ROOT));
}

void X11Display::BringModalForward(HWND disabled) {
  // The topmost enabled window in view that belongs to it (a box over a box that
  // belongs to it counts too).
  HWND box = 0;
  for (HWND hwnd : larkwin::ShownTopLevelWindows()) {
    auto it = windows_.find(hwnd);
    if (it == windows_.end() || !it->second.mapped || it->second.unmanaged || !IsWindowEnabled(hwnd)) continue;
    HWND owner = GetWindow(hwnd, GW_OWNER);
    for (int depth = 0; owner != 0 && owner != disabled && depth < 16; ++depth) owner = GetWindow(owner, GW_OWNER);
    if (owner == disabled) {
      box = hwnd;
      break;
    }
  }
  if (box == 0) return;
  if (GetForegroundWindow() != box) {
    SetForegroundWindow(box);  // the window layer's activation asks the manager
  } else if (WindowManagerRuns()) {
    // Active for the window layer already: the manager is asked again.
    GiveFocus(windows_[box]);
  } else {
    FocusWithoutWindowManager(windows_[box]);
  }
  Flush();
}

bool X11Display::AskToMinimize(HWND hWnd) {
  if (dead_ || !WindowManagerRuns()) return false;
  auto it = windows_.find(hWnd);
  if (it == windows_.end()) return false;
  Native& native = it->second;
  if (native.unmanaged || !native.mapped || native.iconic) return false;
  native.requestSerial = NextRequest(dpy_);
  XIconifyWindow(dpy_, native.xid, screen_);
  if (activeAsked_ == native.xid) activeAsked_ = None;
  Flush();
  return true;
}

void X11Display::SetIcon(Native& native, HICON icon) {
  ICONINFO info{};
  BITMAP bm{};
  if (icon == 0 || !GetIconInfo(icon, &info)) {
    XDeleteProperty(dpy_, native.xid, netWmIcon_);
    return;
  }
  const HBITMAP sized = info.hbmColor != 0 ? info.hbmColor : info.hbmMask;
  GetObject(sized, sizeof bm, &bm);
  const Integer width = bm.bmWidth;
  const Integer height = info.hbmColor != 0 ? bm.bmHeight : bm.bmHeight / 2;
  if (info.hbmColor != 0) DeleteObject(info.hbmColor);
  if (info.hbmMask != 0) DeleteObject(info.hbmMask);
  // Icons are at most 256 pixels a side.
  if (width < 1 || height < 1 || width > 256 || height > 256) {
    XDeleteProperty(dpy_, native.xid, netWmIcon_);
    return;
  }
  // Drawn over black and over white: a pixel that comes out the same on both is the
  // icon's, one that does not is transparent (or inverts what is under it, which a
  // desktop's picture cannot do: it is left out too).
  const auto drawOn = [&](COLORREF background) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = width;
    bmi.bmiHeader.biHeight = -height;  // top row first
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(0);
    HBITMAP dib = CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, 0, 0);
    if (dib != 0 && bits != nullptr) {
      const HGDIOBJ old = SelectObject(dc, dib);
      RECT all{0, 0, width, height};
      HBRUSH brush = CreateSolidBrush(background);
      FillRect(dc, &all, brush);
      DeleteObject(brush);
      DrawIconEx(dc, 0, 0, icon, width, height, 0, 0, DI_NORMAL);
      std::memcpy(pixels.data(), bits, pixels.size() * 4);
      SelectObject(dc, old);
      DeleteObject(dib);
    }
    DeleteDC(dc);
    return pixels;
  };
  const std::vector<uint32_t> overBlack = drawOn(RGB(0, 0, 0));
  const std::vector<uint32_t> overWhite = drawOn(RGB(255, 255, 255));
  std::vector<long> property;
  property.reserve(overBlack.size() + 2);
  property.push_back(width);
  property.push_back(height);
  for (size_t i = 0; i < overBlack.size(); ++i) {
    const uint32_t black = overBlack[i] & 0xFFFFFF, white = overWhite[i] & 0xFFFFFF;
    property.push_back(black == white ? static_cast<long>(0xFF000000u | black) : 0);
  }
  XChangeProperty(dpy_, native.xid, netWmIcon_, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(property.data()), static_cast<int>(property.size()));
}

void X11Display::ApplyVisibility(HWND hWnd, Native& native, const TopLevelState& state) {
  const bool shouldMap = state.visible && !state.minimized;
  // A window the manager does not have yet (withdrawn) takes its states with it.
  const bool withdrawn = !native.mapped && !native.iconic;
  native.mapPending = false;
  if (state.visible && withdrawn && native.withdrawing) {
    // Hidden a moment ago and the manager is still withdrawing it: mapped once it is
    // done (OnWmState), or when the wait is over.
    native.mapPending = true;
    SetTimer(drainWindow_, kWithdrawalTimer, kWithdrawalWaitMs, nullptr);
    return;
  }
  if (state.visible && state.minimized && !native.iconic && !native.unmanaged) {
    // Minimised by the window layer before it was shown, or without a manager.
    if (withdrawn) WriteNetStates(native);
    native.requestSerial = NextRequest(dpy_);
    if (!native.mapped) XMapWindow(dpy_, native.xid);
    XIconifyWindow(dpy_, native.xid, screen_);
    native.iconic = true;
    native.mapped = false;
    if (activeAsked_ == native.xid) activeAsked_ = None;
    return;
  }
  if (shouldMap && !native.mapped) {
    if (withdrawn) WriteNetStates(native);
    native.requestSerial = NextRequest(dpy_);
    XMapWindow(dpy_, native.xid);
    native.mapped = true;
    native.iconic = false;
    native.mapAsked = WindowManagerRuns() && !native.unmanaged;
  } else if (!state.visible && (native.mapped || native.iconic) && hWnd != restoring_) {
    Unmap(native);
  }
}

void X11Display::Unmap(Native& native) {
  native.requestSerial = NextRequest(dpy_);
  if (native.unmanaged || !WindowManagerRuns()) {
    XUnmapWindow(dpy_, native.xid);
  } else {
    // Withdrawn as ICCCM asks (an iconic window is unmapped already: the synthetic
    // UnmapNotify on the root tells the manager).
    XWithdrawWindow(dpy_, native.xid, screen_);
    native.withdrawing = true;
  }
  native.mapped = false;
  native.iconic = false;
  if (activeAsked_ == native.xid) activeAsked_ = None;
}

void X11Display::WithdrawalDone(HWND hWnd, Native& native) {
  native.withdrawing = false;
  if (!native.mapPending) return;
  ApplyVisibility(hWnd, native, native.state);
  if (native.mapped && !IsWindowEnabled(hWnd)) {
    // A modal box came forward while it waited: the manager, which puts what it maps
    // on top, is asked to bring the box forward again.
    BringModalForward(hWnd);
  } else if (native.state.active && native.mapped) {
    // Made active while it waited: the manager is asked to focus it now it maps.
    GiveFocus(native);
  }
  RestackNative();
  Flush();
}

void X11Display::AskingFocusFor(Window xid) {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(dpy_, &focus, &revert);
  // A window that has the focus already hears no FocusIn.
  activeAsked_ = focus == xid ? None : xid;
  ScheduleDrain();
}

void X11Display::GiveFocus(Native& native) {
  if (WindowManagerRuns()) {
    AskingFocusFor(native.xid);
    // From an application, following the last event it had.
    SendToWindowManager(native.xid, netActiveWindow_, 1, static_cast<long>(lastTime_), 0, 0, 0);
  } else {
    FocusWithoutWindowManager(native);
  }
}

void X11Display::FocusWithoutWindowManager(Native& native) {
  focusAsked_ = native.xid;  // given once the server reports the window mapped
  XWindowAttributes attrs{};
  if (XGetWindowAttributes(dpy_, native.xid, &attrs) && attrs.map_state == IsViewable) {
    AskingFocusFor(native.xid);
    XSetInputFocus(dpy_, native.xid, RevertToParent, CurrentTime);
    focusAsked_ = None;
  }
  ScheduleDrain();
}

void X11Display::RestackNative() {
  std::vector<Window> order;
  const bool managed = WindowManagerRuns();
  for (HWND hwnd : larkwin::ShownTopLevelWindows()) {
    auto it = windows_.find(hwnd);
    if (it == windows_.end() || !it->second.mapped) continue;
    if (!managed || it->second.unmanaged) order.push_back(it->second.xid);
  }
  if (order == stacked_) return;
  stacked_ = order;
  // The top one over every other window of the root, the rest right under it in turn.
  if (!order.empty()) XRaiseWindow(dpy_, order.front());
  if (order.size() > 1) XRestackWindows(dpy_, order.data(), static_cast<int>(order.size()));
}

void X11Display::DestroyNative(Native& native) {
  ReleaseShared(native);
  if (keys_) keys_->WindowDestroyed(native.xid);
  if (native.xid != None) XDestroyWindow(dpy_, native.xid);
  if (focusAsked_ == native.xid) focusAsked_ = None;
  if (activeAsked_ == native.xid) activeAsked_ = None;
  stacked_.clear();
}

bool UseX11Display(const std::string& name) {
  const std::string shown = name.empty() ? (std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "")
                                         : name;
  XSetIOErrorHandler(&OnIoError);
  ReportErrorsAndGoOn();
  ChooseCharacterLocale();
  Display* dpy = XOpenDisplay(name.empty() ? nullptr : name.c_str());
  if (dpy == nullptr) {
    std::fprintf(stderr, "larkspool: cannot open the X display \"%s\"; running without a screen\n",
                 shown.c_str());
    return false;
  }
  const int screen = DefaultScreen(dpy);
  Visual* visual = DefaultVisual(dpy, screen);
  int depth = DefaultDepth(dpy, screen);
  if (!VisualTakesOurPixels(dpy, visual, depth)) {
    XVisualInfo info{};
    if (XMatchVisualInfo(dpy, screen, 24, TrueColor, &info) &&
        VisualTakesOurPixels(dpy, info.visual, 24)) {
      visual = info.visual;
      depth = 24;
    } else {
      std::fprintf(stderr,
                   "larkspool: the X display \"%s\" has no 24-bit true-colour visual; running "
                   "without a screen\n",
                   shown.c_str());
      XCloseDisplay(dpy);
      return false;
    }
  }
  auto backend = std::make_unique<X11Display>(dpy, visual, depth);
  gActive = backend.get();
  larkwin::SetDisplayBackend(std::move(backend));
  return true;
}

void CloseX11Display() {
  if (gActive == nullptr) return;
  gActive = nullptr;
  larkwin::SetDisplayBackend(nullptr);
}

void SyncX11Display() {
  if (gActive != nullptr) gActive->Sync();
}

bool X11DisplayActive() { return gActive != nullptr && !gActive->Dead(); }

bool X11InputMethodOfServer() { return gActive != nullptr && gActive->InputMethodOfServer(); }

bool ChooseDisplayBackend() {
  const char* display = std::getenv("DISPLAY");
  const char* choice = std::getenv("LARK_DISPLAY");
  if (display == nullptr || *display == '\0') return false;
  if (choice != nullptr && std::strcmp(choice, "headless") == 0) return false;
  return UseX11Display();
}

X11Clipboard* ActiveClipboard() { return gActive == nullptr ? nullptr : gActive->Clipboard(); }

}  // namespace larkx11
