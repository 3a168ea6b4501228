// The X11 backend: the events the server sends, turned into the window layer's input,
// moves, sizes and exposures (keys are X11KeyInput's).
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win/Gdi.h"
#include "platform/win/Input.h"
#include "platform/win/Window.h"
#include "platform/x11/X11DisplayInternal.h"
#include "platform/x11/X11ErrorTrap.h"

namespace larkx11 {

void X11Display::OnIoErrorExit(Display*, void* self) {
  auto* display = static_cast<X11Display*>(self);
  display->dead_ = true;
  // The loop must not wait on a descriptor that will only ever report hang-up.
  LoopUnwatchFd(display->fd_);
  PostQuitMessage(1);
}

void X11Display::ScheduleDrain() {
  if (drainPosted_ || drainWindow_ == 0 || XQLength(dpy_) == 0) return;
  drainPosted_ = PostMessage(drainWindow_, kDrainMessage, 0, 0) != FALSE;
}

void X11Display::Flush() {
  XFlush(dpy_);
  ScheduleDrain();
}

void X11Display::Drain() {
  while (!dead_ && XPending(dpy_) > 0) {
    XEvent event;
    XNextEvent(dpy_, &event);
    Handle(event);
  }
  if (!dead_) Flush();
}

HWND X11Display::WindowOf(Window xid) {
  auto it = byXid_.find(xid);
  return it == byXid_.end() ? 0 : it->second;
}

void X11Display::Handle(XEvent& event) {
  if (event.type == MappingNotify) {
    keys_->OnMappingNotify(event.xmapping);
    return;
  }
  // What the input method talks to its server through (key events come below).
  if (event.type != KeyPress && event.type != KeyRelease && keys_->FilterEvent(event)) return;
  if (OnShmCompletion(event)) return;
  if (clipboard_ && clipboard_->Handle(event)) return;
  if (tray_ && tray_->Handle(event)) return;
  if (event.type == KeymapNotify) {
    // It names no window: it follows the FocusIn or EnterNotify of one of ours.
    keys_->OnKeymap(event.xkeymap);
    return;
  }
  if (event.type == ConfigureNotify && event.xconfigure.window == root_) {
    ScreenResized(event.xconfigure.width, event.xconfigure.height);
    return;
  }
  if (randrEvents_ >= 0 &&
      (event.type == randrEvents_ + RRScreenChangeNotify || event.type == randrEvents_ + RRNotify)) {
    // Monitors came, went or moved.
    XRRUpdateConfiguration(&event);
    FollowMonitors();
    return;
  }
  if (event.type == PropertyNotify) {
    lastTime_ = event.xproperty.time;
    OnProperty(event.xproperty);
    return;
  }
  if (event.type == DestroyNotify && wmCheck_ != None && event.xdestroywindow.window == wmCheck_) {
    // The window manager has gone (or is being replaced).
    FollowWindowManager();
    return;
  }
  const bool key = event.type == KeyPress || event.type == KeyRelease;
  const HWND hWnd = WindowOf(event.xany.window);
  if (hWnd == 0) {
    if (key) keys_->OnKeyOfNoWindow(event);
    return;
  }
  // The window's end is already on its way (another client destroyed it): what came
  // before it (the unmap of a destroyed window) is of a window that is no more.
  XEvent end;
  if (event.type != DestroyNotify && XCheckTypedWindowEvent(dpy_, event.xany.window, DestroyNotify, &end)) {
    OnDestroyed(hWnd);
    if (key) keys_->OnKeyOfNoWindow(event);
    return;
  }
  switch (event.type) {
    case Expose:
      OnExpose(hWnd, event.xexpose);
      break;
    case DestroyNotify:
      OnDestroyed(hWnd);
      break;
    case ConfigureNotify:
      OnConfigure(hWnd, event.xconfigure);
      break;
    case MapNotify:
      if (focusAsked_ == event.xmap.window) {
        AskingFocusFor(focusAsked_);
        XSetInputFocus(dpy_, focusAsked_, RevertToParent, CurrentTime);
        focusAsked_ = None;
      }
      OnMapped(hWnd, true, event.xmap.serial);
      break;
    case UnmapNotify:
      OnMapped(hWnd, false, event.xunmap.serial);
      break;
    case ClientMessage:
      if (event.xclient.message_type == wmProtocols_ &&
          static_cast<Atom>(event.xclient.data.l[0]) == wmDeleteWindow_) {
        // As the close box of the caption does.
        PostMessage(hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      break;
    case FocusIn:
      keys_->OnFocusIn(event.xfocus.window);
      if (activeAsked_ != None) {
        if (event.xfocus.window != activeAsked_) break;  // from before the request
        activeAsked_ = None;
      }
      if (event.xfocus.mode == NotifyGrab || event.xfocus.mode == NotifyUngrab) break;
      if (!IsWindowEnabled(hWnd)) {
        // The manager focused a window that a modal box disables (it was clicked):
        // the box comes forward and takes the focus back.
        BringModalForward(hWnd);
      } else if (GetForegroundWindow() != hWnd) {
        SetForegroundWindow(hWnd);
      }
      break;
    case FocusOut:
      if (event.xfocus.detail == NotifyInferior) break;
      keys_->OnFocusOut(event.xfocus.window);
      break;
    case MotionNotify: {
      // Only the newest position of a run of motion counts.
      XEvent next;
      while (XCheckTypedWindowEvent(dpy_, event.xany.window, MotionNotify, &next)) event = next;
      lastTime_ = event.xmotion.time;
      if (captionPress_.hwnd != 0) {
        const CaptionPress press = captionPress_;
        if (!(event.xmotion.state & Button1Mask)) {
          // The release went elsewhere: nothing came of the press.
          captionPress_ = {};
        } else if (std::abs(event.xmotion.x_root - press.root.x) > GetSystemMetrics(SM_CXDRAG) ||
                   std::abs(event.xmotion.y_root - press.root.y) > GetSystemMetrics(SM_CYDRAG)) {
          captionPress_ = {};
          HandToWindowManager(press.hwnd, press.root.x, press.root.y, 8);
          break;
        } else {
          break;  // still a click, as far as anyone knows
        }
      }
      InputEvent input;
      input.kind = InputKind::MouseMove;
      input.pt = PlaceInput(hWnd, event.xmotion.x, event.xmotion.y, event.xmotion.x_root, event.xmotion.y_root);
      larkwin::InjectInput(input);
      break;
    }
    case EnterNotify: {
      InputEvent input;
      input.kind = InputKind::MouseMove;
      input.pt = PlaceInput(hWnd, event.xcrossing.x, event.xcrossing.y, event.xcrossing.x_root, event.xcrossing.y_root);
      larkwin::InjectInput(input);
      break;
    }
    case ButtonPress:
    case ButtonRelease:
      lastTime_ = event.xbutton.time;
      activeAsked_ = None;  // a person acts: what comes now follows them
      OnButton(hWnd, event.xbutton);
      break;
    case KeyPress:
    case KeyRelease:
      lastTime_ = event.xkey.time;
      activeAsked_ = None;
      keys_->OnKey(event);
      break;
    default:
      break;
  }
}

void X11Display::ScreenResized(int width, int height) {
  ScreenMode mode = frames_.Mode();
  if (mode.width == width && mode.height == height) {
    // The root is configured again when RandR's monitors change.
    FollowMonitors();
    return;
  }
  mode.width = width;
  mode.height = height;
  mode.monitors = QueryMonitors();
  frames_.SetMode(mode);
  larkwin::ScreenModeChanged();
  // A manager places windows again for the new size, each change with a configure of
  // its own; should one not be told, the server is asked once the changes are done.
  for (auto& [hWnd, native] : windows_) native.geometryAsked = !native.unmanaged;
  SetTimer(drainWindow_, kGeometryTimer, kGeometryWaitMs, nullptr);
}

void X11Display::OnExpose(HWND hWnd, const XExposeEvent& expose) {
  auto it = windows_.find(hWnd);
  if (it == windows_.end()) return;
  Native& native = it->second;
  native.exposed.push_back(RECT{expose.x, expose.y, expose.x + expose.width, expose.y + expose.height});
  if (expose.count > 0) return;
  std::vector<RECT> rects;
  rects.swap(native.exposed);
  const bool framed = frames_.WithFrame(hWnd, [&](const PixelView& frame) {
    XImage* image = XCreateImage(dpy_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0,
                                 reinterpret_cast<char*>(frame.bits), static_cast<unsigned>(frame.width),
                                 static_cast<unsigned>(frame.height), 32, frame.stride);
    if (image == nullptr) return;
    for (const RECT& r : rects) {
      const int left = std::max(0, r.left), top = std::max(0, r.top);
      const int right = std::min(frame.width, r.right), bottom = std::min(frame.height, r.bottom);
      if (left >= right || top >= bottom) continue;
      XPutImage(dpy_, native.xid, gc_, image, left, top, left, top, static_cast<unsigned>(right - left),
                static_cast<unsigned>(bottom - top));
    }
    image->data = nullptr;  // the store's
    XDestroyImage(image);
  });
  if (!framed) InvalidateRect(hWnd, nullptr, TRUE);
}

void X11Display::OnConfigure(HWND hWnd, const XConfigureEvent& /*configure*/) {
  auto it = windows_.find(hWnd);
  if (it == windows_.end()) return;
  // The numbers of the event are not taken as they are: a real event's place is
  // relative to the parent (a manager's frame, or none), a synthetic one's is the
  // root's as the manager tells it, and either may be older than what the server has
  // now (a later change is still on its way, or a manager reports a place it has not
  // given yet). The server is asked where the window is; each later event asks again,
  // so the last one leaves the window where the server has it.
  RECT now{};
  if (ServerGeometry(it->second, &now)) FollowServer(hWnd, now);  // else gone: its DestroyNotify follows
}

bool X11Display::ServerGeometry(const Native& native, RECT* rect) {
  int x = 0, y = 0;
  unsigned width = 0, height = 0;
  const bool ok = TrapErrors(dpy_, [&] {
    Window root = None, child = None;
    int relX = 0, relY = 0;
    unsigned border = 0, depth = 0;
    if (!XGetGeometry(dpy_, native.xid, &root, &relX, &relY, &width, &height, &border, &depth)) width = 0;
    if (width != 0) XTranslateCoordinates(dpy_, native.xid, root_, 0, 0, &x, &y, &child);
  });
  ScheduleDrain();
  if (!ok || width == 0) return false;
  *rect = RECT{x, y, x + static_cast<int>(width), y + static_cast<int>(height)};
  return true;
}

void X11Display::FollowServer(HWND hWnd, const RECT& now) {
  auto it = windows_.find(hWnd);
  if (it == windows_.end()) return;
  it->second.fromServer = now;
  // A window minimised under a window manager keeps its rectangle on the server;
  // the window layer's is the minimised one until it is restored.
  if (IsIconic(hWnd) && WindowManagerRuns()) return;
  RECT ours{};
  GetWindowRect(hWnd, &ours);
  if (SameRect(ours, now)) return;
  // Taken as the server has it, without WM_WINDOWPOSCHANGING: its tracking limits
  // come from the screen as we last heard of it, and a manager may size a window for
  // a screen whose new size reaches us only after its configure (under XWayland the
  // compositor configures the window before the server's RandR change comes). A size
  // cut to those limits would differ from the server's and be asked of the manager in
  // WindowChanged: a size the manager never gave, which it may carry out.
  SetWindowPos(hWnd, 0, now.left, now.top, now.right - now.left, now.bottom - now.top,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSENDCHANGING);
}

void X11Display::CheckGeometry() {
  KillTimer(drainWindow_, kGeometryTimer);
  std::vector<HWND> asked;
  for (auto& [hWnd, native] : windows_) {
    if (native.geometryAsked) asked.push_back(hWnd);
    native.geometryAsked = false;
  }
  for (HWND hWnd : asked) {
    auto it = windows_.find(hWnd);
    RECT now{};
    if (it != windows_.end() && ServerGeometry(it->second, &now)) FollowServer(hWnd, now);
  }
  Flush();
}

void X11Display::OnDestroyed(HWND hWnd) {
  auto it = windows_.find(hWnd);
  if (it == windows_.end()) return;
  // What the backend holds of the window goes without a request on it: the X window
  // is no more. The window layer's window then goes too, as though destroyed by the
  // program, and what it does meanwhile (hiding, activating another) no longer
  // reaches the dead X window.
  Native& native = it->second;
  ReleaseShared(native);
  keys_->WindowDestroyed(native.xid);
  if (focusAsked_ == native.xid) focusAsked_ = None;
  if (activeAsked_ == native.xid) activeAsked_ = None;
  stacked_.clear();
  byXid_.erase(native.xid);
  windows_.erase(it);
  DestroyWindow(hWnd);
  Flush();
}

void X11Display::OnProperty(const XPropertyEvent& property) {
  if (property.window == root_) {
    if (property.atom == netSupportingWmCheck_) {
      FollowWindowManager();
    } else if (property.atom == netSupported_) {
      ReadSupported();
    } else if (property.atom == netWorkarea_ || property.atom == netCurrentDesktop_) {
      ReadWorkArea();
    }
    return;
  }
  if (property.atom != wmState_ && property.atom != netWmState_) return;
  const HWND hWnd = WindowOf(property.window);
  auto it = windows_.find(hWnd);
  if (it == windows_.end()) return;
  if (property.atom == netWmState_) {
    OnNetState(hWnd, it->second);
  } else {
    OnWmState(hWnd, it->second, property.serial);
  }
}

void X11Display::OnNetState(HWND hWnd, Native& native) {
  if (native.unmanaged || !WindowManagerRuns() || !wmMaximizes_) return;
  // The state as it is now (a later change may already be on its way).
  bool vert = false, horz = false;
  for (const long atom : ReadLongs(native.xid, netWmState_, XA_ATOM, 0, 64)) {
    vert = vert || static_cast<Atom>(atom) == netWmStateMaximizedVert_;
    horz = horz || static_cast<Atom>(atom) == netWmStateMaximizedHorz_;
  }
  native.netMaximized = vert && horz;
  FollowNetState(hWnd);
}

void X11Display::FollowNetState(HWND hWnd) {
  auto it = windows_.find(hWnd);
  if (it == windows_.end() || !wmMaximizes_ || !WindowManagerRuns()) return;
  // A window the manager has in view follows it where they differ; a minimised one
  // takes the manager's state as it is restored.
  if (!it->second.mapped || !IsWindowVisible(hWnd) || IsIconic(hWnd)) return;
  if (it->second.netMaximized == (IsZoomed(hWnd) != FALSE)) return;
  FollowManager(hWnd, it->second.netMaximized ? SC_MAXIMIZE : SC_RESTORE);
}

namespace {

// Whether an event that follows request number serial came before request: Xlib
// widens the wire's numbers, which only grow.
bool Before(unsigned long serial, unsigned long request) { return static_cast<long>(serial - request) < 0; }

}  // namespace

void X11Display::OnWmState(HWND hWnd, Native& native, unsigned long serial) {
  if (native.unmanaged || !WindowManagerRuns()) return;
  // Changed before our last map, unmap or iconify reached the server: the manager
  // has that request still to carry out, and what it reports then counts.
  if (Before(serial, native.requestSerial)) return;
  // The state as it is now (a later change may already be on its way).
  const std::vector<long> state = ReadLongs(native.xid, wmState_, wmState_, 0, 1);
  const long now = state.empty() ? WithdrawnState : state[0];
  if (now == WithdrawnState && native.withdrawing) {
    // The manager has let go of the window we withdrew: it may be mapped again.
    WithdrawalDone(hWnd, native);
    return;
  }
  // The window layer follows the manager where they differ.
  if (now == NormalState && native.iconic) {
    // Given back (its icon on the task bar clicked, or activated by another program):
    // the manager has mapped it.
    native.iconic = false;
    native.mapped = true;
    if (IsIconic(hWnd) && IsWindowVisible(hWnd)) FollowManager(hWnd, SC_RESTORE);
    FollowNetState(hWnd);
  } else if (now == IconicState && native.mapped) {
    // Iconified: asked by the window layer (AskToMinimize), or by another program.
    native.iconic = true;
    native.mapped = false;
    if (!IsIconic(hWnd) && IsWindowVisible(hWnd)) SendMessage(hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  }
}

void X11Display::OnMapped(HWND hWnd, bool mapped, unsigned long serial) {
  auto it = windows_.find(hWnd);
  if (it == windows_.end()) return;
  Native& native = it->second;
  // Whether a map of ours was still to be carried out: this one is it.
  const bool ours = mapped && native.mapAsked;
  if (mapped) native.mapAsked = false;
  // Our own map or unmap, or a change from before it: the window is as the window
  // layer asked.
  if (native.unmanaged || Before(serial, native.requestSerial)) return;
  if (!IsWindowVisible(hWnd)) {
    if (mapped) MappedWhileHidden(hWnd, ours);
    return;
  }
  if (!WindowManagerRuns()) return;
  if (mapped && native.iconic) {
    native.iconic = false;
    native.mapped = true;
    if (IsIconic(hWnd)) FollowManager(hWnd, SC_RESTORE);
    FollowNetState(hWnd);
  } else if (!mapped && native.mapped) {
    native.iconic = true;
    native.mapped = false;
    if (!IsIconic(hWnd)) SendMessage(hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  }
}

void X11Display::MappedWhileHidden(HWND hWnd, bool ours) {
  {
    Native& native = windows_[hWnd];
    // In view, as the server has it now.
    native.mapped = true;
    native.iconic = false;
    native.withdrawing = false;
    native.mapPending = false;
  }
  if (!ours) {
    // What the program changes of the window while it answers (a window activated or
    // deactivated as it shows, its place), before it shows it, leaves it mapped: it
    // stays in view while the program shows it, rather than being withdrawn and mapped
    // again, out of view meanwhile for a press aimed at it.
    const HWND outer = restoring_;
    restoring_ = hWnd;
    SendMessage(hWnd, WM_SYSCOMMAND, SC_RESTORE, 0);
    restoring_ = outer;
  }
  // The program keeps it hidden (or it is gone): never in view while it is so.
  auto it = windows_.find(hWnd);
  if (it == windows_.end() || IsWindowVisible(hWnd)) return;
  ApplyVisibility(hWnd, it->second, it->second.state);
  Flush();
}

void X11Display::InjectButton(InputKind kind, MouseButton button, POINT pt) {
  InputEvent input;
  input.kind = kind;
  input.pt = pt;
  input.button = button;
  // The pointer moved there first, as far as the window layer knows.
  InputEvent move;
  move.kind = InputKind::MouseMove;
  move.pt = pt;
  POINT cursor{};
  GetCursorPos(&cursor);
  if (cursor.x != pt.x || cursor.y != pt.y) larkwin::InjectInput(move);
  larkwin::InjectInput(input);
}

POINT X11Display::PlaceInput(HWND hWnd, int x, int y, int xRoot, int yRoot) {
  RECT ours{};
  GetWindowRect(hWnd, &ours);
  // Where the server had the window as it made the event.
  if (ours.left != xRoot - x || ours.top != yRoot - y) {
    // The window layer has it elsewhere: a place the manager gave it, or one it
    // refused, has not reached the window layer yet (a manager that maps the window
    // anew, as another client asked, places it where it likes, and refuses the restore
    // that then asks for the program's own place; the news of that comes later, if at
    // all). The window layer takes the place the server has now first, so that what
    // the input opens (a menu under its title) shows where the window is.
    auto it = windows_.find(hWnd);
    RECT now{};
    if (it != windows_.end() && !(IsIconic(hWnd) && WindowManagerRuns()) && ServerGeometry(it->second, &now)) {
      FollowServer(hWnd, now);
      GetWindowRect(hWnd, &ours);
    }
  }
  // The point of the window the event names, whatever the window layer's record of the
  // window's place: what lies there is what the window showed under the pointer.
  return POINT{ours.left + x, ours.top + y};
}

void X11Display::OnButton(HWND hWnd, const XButtonEvent& button) {
  const POINT root{button.x_root, button.y_root};
  const POINT pt = PlaceInput(hWnd, button.x, button.y, button.x_root, button.y_root);
  if (button.button == 4 || button.button == 5) {
    if (button.type != ButtonPress) return;
    InputEvent input;
    input.kind = InputKind::Wheel;
    input.pt = pt;
    input.wheelDelta = button.button == 4 ? WHEEL_DELTA : -WHEEL_DELTA;
    larkwin::InjectInput(input);
    return;
  }
  if (button.button > 3) return;
  if (captionPress_.hwnd != 0) {
    // What followed the press on the caption was no drag: it was a click there.
    const CaptionPress press = captionPress_;
    captionPress_ = {};
    if (IsWindow(press.hwnd)) InjectButton(InputKind::ButtonDown, MouseButton::Left, press.at);
  }
  // A press on a window that a modal box disables brings the box forward (for the
  // window layer it is only a beep).
  if (button.type == ButtonPress && !IsWindowEnabled(hWnd)) BringModalForward(hWnd);
  if (button.type == ButtonPress && button.button == 1) {
    const long direction = WindowManagerDrag(hWnd, pt);
    if (direction == 8) {
      captionPress_ = CaptionPress{hWnd, pt, root};
      return;
    }
    if (direction >= 0) {
      HandToWindowManager(hWnd, root.x, root.y, direction);
      return;
    }
  }
  InjectButton(button.type == ButtonPress ? InputKind::ButtonDown : InputKind::ButtonUp,
               button.button == 1   ? MouseButton::Left
               : button.button == 2 ? MouseButton::Middle
                                    : MouseButton::Right,
               pt);
}

long X11Display::WindowManagerDrag(HWND hWnd, POINT pt) {
  auto it = windows_.find(hWnd);
  if (it == windows_.end() || it->second.unmanaged || !IsWindowEnabled(hWnd) || !WindowManagerRuns()) return -1;
  const LRESULT hit = SendMessage(hWnd, WM_NCHITTEST, 0, MAKELPARAM(static_cast<Word>(pt.x), static_cast<Word>(pt.y)));
  long direction = -1;
  switch (hit) {
    case HTTOPLEFT: direction = 0; break;
    case HTTOP: direction = 1; break;
    case HTTOPRIGHT: direction = 2; break;
    case HTRIGHT: direction = 3; break;
    case HTBOTTOMRIGHT: direction = 4; break;
    case HTBOTTOM: direction = 5; break;
    case HTBOTTOMLEFT: direction = 6; break;
    case HTLEFT: direction = 7; break;
    case HTCAPTION: direction = 8; break;
    default: return -1;
  }
  return direction;
}

void X11Display::HandToWindowManager(HWND hWnd, int x, int y, long direction) {
  auto it = windows_.find(hWnd);
  if (it == windows_.end()) return;
  SetForegroundWindow(hWnd);
  // The manager grabs the pointer itself: ours (the press's) is let go first.
  XUngrabPointer(dpy_, lastTime_);
  SendToWindowManager(it->second.xid, netWmMoveResize_, x, y, direction, 1 /* left button */,
                      1 /* from an application */);
  Flush();
}

}  // namespace larkx11
