// The X11 display backend beside other clients that act on its windows, and under
// real window managers (openbox, icewm) that reparent the windows they manage into
// frames of their own, stack them, iconify them and publish a work area, and under a
// tiling one (i3) that sizes the windows it tiles, floats dialogs and keeps no icons;
// and as another client changes the size of the screen (RandR).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/vcl/Graphics.h"
#include "platform/win/Display.h"
#include "platform/win/Gdi.h"
#include "platform/win/Input.h"
#include "platform/win/Menu.h"
#include "platform/win/Messages.h"
#include "platform/win/Window.h"
#include "platform/x11/X11Display.h"
#include "tests/support/Peers.h"
#include "tests/support/Pump.h"
#include "tests/support/WindowManager.h"
#include "tests/support/XServer.h"
// Last: Xlib's macros (Status, Bool, ...) must not meet the headers above.
#include "platform/x11/XlibIncludes.h"

namespace {

std::vector<WPARAM> gSizes;  // WM_SIZE's kinds, in order
// The windows that received a left press, a Return and WM_DESTROY, in order.
std::vector<HWND> gPressed, gReturns, gDestroyed;
// Menus opened; what runs each time a menu loop has nothing to do.
int gMenusOpened = 0;
std::function<void()> gMenuIdle;
// The windows told to restore (WM_SYSCOMMAND SC_RESTORE), in order; while gKeepHidden
// is set, a hidden window ignores it and stays hidden.
std::vector<HWND> gRestores;
bool gKeepHidden = false;
// When not empty: a hidden window told to restore shows at this place of its own, as a
// form does that is shown where the program puts it; gShownAgain then runs once it is
// shown.
RECT gRestoreAt{};
std::function<void()> gShownAgain;
// Of the last left press: its client point, and where the window layer had the
// top-level window it fell in.
POINT gPressedAt{};
RECT gPressedTopLevel{};

LRESULT PlainProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_SIZE) gSizes.push_back(wParam);
  if (msg == WM_INITMENUPOPUP) ++gMenusOpened;
  if (msg == WM_ENTERIDLE && wParam == MSGF_MENU && gMenuIdle) gMenuIdle();
  if (msg == WM_DESTROY) gDestroyed.push_back(hWnd);
  if (msg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_RESTORE) {
    gRestores.push_back(hWnd);
    if (gKeepHidden && !IsWindowVisible(hWnd)) return 0;
    if (gRestoreAt.right > gRestoreAt.left && !IsWindowVisible(hWnd)) {
      SetWindowPos(hWnd, 0, gRestoreAt.left, gRestoreAt.top, gRestoreAt.right - gRestoreAt.left,
                   gRestoreAt.bottom - gRestoreAt.top, SWP_NOZORDER | SWP_NOACTIVATE);
      ShowWindow(hWnd, SW_SHOW);
      if (gShownAgain) gShownAgain();
      return 0;
    }
  }
  if (msg == WM_LBUTTONDOWN) {
    gPressed.push_back(hWnd);
    gPressedAt = POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    GetWindowRect(GetAncestor(hWnd, GA_ROOT), &gPressedTopLevel);
  }
  if (msg == WM_KEYDOWN && wParam == VK_RETURN) gReturns.push_back(hWnd);
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hWnd, &ps);
    RECT client;
    GetClientRect(hWnd, &client);
    HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(GetWindowLongPtr(hWnd, GWLP_USERDATA)));
    FillRect(dc, &client, brush);
    DeleteObject(brush);
    EndPaint(hWnd, &ps);
    return 0;
  }
  return DefWindowProc(hWnd, msg, wParam, lParam);
}

HWND MakeWindow(DWORD style, int x, int y, int w, int h, COLORREF colour, const char* caption, HWND owner = 0) {
  WNDCLASS wc;
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = "X11ManagedTest";
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  RegisterClass(&wc);
  HWND hWnd = CreateWindowEx(0, "X11ManagedTest", caption, style, x, y, w, h, owner, 0, 0, nullptr);
  SetWindowLongPtr(hWnd, GWLP_USERDATA, static_cast<LONG_PTR>(colour));
  return hWnd;
}

std::string RunXdotool(const larktest::XvfbServer& x, std::vector<std::string> args) {
  std::vector<std::string> argv = {"env", "DISPLAY=" + x.Display(), larktest::RequireProgram("xdotool")};
  argv.insert(argv.end(), args.begin(), args.end());
  return larktest::RunCommand(argv);
}

std::string RunWmctrl(const larktest::XvfbServer& x, std::vector<std::string> args) {
  std::vector<std::string> argv = {"env", "DISPLAY=" + x.Display(), larktest::RequireProgram("wmctrl")};
  argv.insert(argv.end(), args.begin(), args.end());
  return larktest::RunCommand(argv);
}

// A client of the test's own beside the backend's: it reads what the server and the
// window manager hold.
class Observer {
 public:
  explicit Observer(const larktest::XvfbServer& x) : dpy_(XOpenDisplay(x.Display().c_str())) {}
  ~Observer() {
    if (dpy_ != nullptr) XCloseDisplay(dpy_);
  }
  Observer(const Observer&) = delete;
  Observer& operator=(const Observer&) = delete;
  ::Display* Dpy() { return dpy_; }

  // The top-level X window captioned caption (None: there is none).
  Window Find(const std::string& caption) {
    Window found = None;
    Walk(DefaultRootWindow(dpy_), caption, &found);
    return found;
  }
  // The window's rectangle on the screen.
  RECT Geometry(Window xid) {
    XWindowAttributes attrs{};
    XGetWindowAttributes(dpy_, xid, &attrs);
    int x = 0, y = 0;
    Window child = None;
    XTranslateCoordinates(dpy_, xid, DefaultRootWindow(dpy_), 0, 0, &x, &y, &child);
    return RECT{x, y, x + attrs.width, y + attrs.height};
  }
  std::vector<long> Longs(Window xid, const char* property, long length = 1 << 16) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(dpy_, xid, XInternAtom(dpy_, property, False), 0, length, False, AnyPropertyType,
                           &type, &format, &count, &after, &data) == Success &&
        format == 32 && data != nullptr) {
      const long* longs = reinterpret_cast<const long*>(data);
      values.assign(longs, longs + count);
    }
    if (data != nullptr) XFree(data);
    return values;
  }
  // WM_STATE's state (1 normal, 3 iconic; -1 none).
  long WmState(Window xid) {
    const std::vector<long> state = Longs(xid, "WM_STATE", 2);
    return state.empty() ? -1 : state[0];
  }
  // The work area of the first desktop.
  RECT WorkArea() {
    const std::vector<long> area = Longs(DefaultRootWindow(dpy_), "_NET_WORKAREA", 4);
    if (area.size() < 4) return RECT{0, 0, 0, 0};
    return RECT{static_cast<Integer>(area[0]), static_cast<Integer>(area[1]),
                static_cast<Integer>(area[0] + area[2]), static_cast<Integer>(area[1] + area[3])};
  }

 private:
  void Walk(Window w, const std::string& caption, Window* found) {
    char* name = nullptr;
    if (XFetchName(dpy_, w, &name) && name != nullptr) {
      if (caption == name) *found = w;
      XFree(name);
    }
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (*found == None && XQueryTree(dpy_, w, &root, &parent, &children, &count)) {
      for (unsigned int i = 0; i < count && *found == None; ++i) Walk(children[i], caption, found);
    }
    if (children != nullptr) XFree(children);
  }

  ::Display* dpy_;
};

// Standard error while the test acts, as the backend writes its reports there.
class Stderr {
 public:
  Stderr() { testing::internal::CaptureStderr(); }
  ~Stderr() {
    if (!taken_) testing::internal::GetCapturedStderr();
  }
  Stderr(const Stderr&) = delete;
  Stderr& operator=(const Stderr&) = delete;
  std::string Take() {
    taken_ = true;
    return testing::internal::GetCapturedStderr();
  }

 private:
  bool taken_ = false;
};

// Another client destroys our window's X window (any client may): each request the
// backend makes on it before it hears of that fails. Each kind of error is reported on
// standard error a few times with what failed, then no more, and the program goes on.
// Once the backend has heard, the window is gone for the window layer too.
TEST(X11Errors, AnErrorIsReportedAFewTimesAKindAndTheProgramGoesOn) {
  larktest::XvfbServer x;
  ASSERT_TRUE(x.Start(1024, 768, 24));
  // The backend goes before its server, however the test ends.
  struct Closer {
    ~Closer() {
      larkx11::CloseX11Display();
      larktest::PumpPending();
    }
  } closer;
  ASSERT_TRUE(larkx11::UseX11Display(x.Display()));
  HWND top = MakeWindow(WS_OVERLAPPEDWINDOW, 100, 100, 300, 200, RGB(0, 128, 0), "X11 errors");
  ShowWindow(top, SW_SHOW);
  larktest::PumpUntilIdle();
  Observer other(x);
  Window xid = None;
  ASSERT_TRUE(larktest::PumpUntil([&] { return (xid = other.Find("X11 errors")) != None; }));
  XDestroyWindow(other.Dpy(), xid);
  XSync(other.Dpy(), False);

  Stderr err;
  // The loop is not let run meanwhile: the server's errors come back with each sync,
  // and the news of the window's end waits in the queue.
  for (int i = 0; i < 8; ++i) {
    SetWindowPos(top, 0, 100 + 10 * i, 100, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE);
    larkx11::SyncX11Display();
  }
  larktest::PumpUntilIdle();
  EXPECT_FALSE(IsWindow(top));
  larkx11::SyncX11Display();
  larktest::PumpUntilIdle();
  const std::string report = err.Take();
  // Each move is an X_ConfigureWindow (request 12) on a window that is no more.
  std::vector<std::string> moves;
  for (size_t at = 0, end; at < report.size(); at = end + 1) {
    end = std::min(report.find('\n', at), report.size());
    const std::string line = report.substr(at, end - at);
    if (line.find("on request 12.0 (X_ConfigureWindow)") != std::string::npos) moves.push_back(line);
  }
  ASSERT_EQ(moves.size(), 3u) << report;
  for (size_t i = 0; i < moves.size(); ++i) {
    EXPECT_EQ(moves[i].rfind("larkspool: X error BadWindow (invalid Window parameter)", 0), 0u) << moves[i];
    EXPECT_NE(moves[i].find("(resource 0x"), std::string::npos) << moves[i];
    EXPECT_EQ(moves[i].find("more errors of this kind are not reported") != std::string::npos, i == 2) << moves[i];
  }
  EXPECT_TRUE(larkx11::X11DisplayActive());
  // The loop goes on: another window shows and paints.
  HWND next = MakeWindow(WS_OVERLAPPEDWINDOW, 400, 300, 200, 100, RGB(0, 0, 200), "X11 after");
  ShowWindow(next, SW_SHOW);
  EXPECT_TRUE(larktest::PumpUntil([&] { return other.Find("X11 after") != None; }));
  DestroyWindow(next);
}

// A window manager of the test's own, scripted: it maps what asks to be mapped and
// carries out no request to move or size a window (as a tiling compositor refuses them
// for the windows it tiles, telling nothing); the test moves the windows itself and
// sends the synthetic configures a manager sends.
class ScriptedManager {
 public:
  explicit ScriptedManager(const larktest::XvfbServer& x) : dpy_(XOpenDisplay(x.Display().c_str())) {
    const Window root = DefaultRootWindow(dpy_);
    XSelectInput(dpy_, root, SubstructureRedirectMask | SubstructureNotifyMask);
    // Announced as the usual conventions ask: a check window that names itself.
    check_ = XCreateSimpleWindow(dpy_, root, -10, -10, 1, 1, 0, 0, 0);
    const Atom supporting = XInternAtom(dpy_, "_NET_SUPPORTING_WM_CHECK", False);
    XChangeProperty(dpy_, check_, supporting, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&check_), 1);
    XChangeProperty(dpy_, root, supporting, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&check_), 1);
    XSync(dpy_, False);
  }
  ~ScriptedManager() { XCloseDisplay(dpy_); }
  ScriptedManager(const ScriptedManager&) = delete;
  ScriptedManager& operator=(const ScriptedManager&) = delete;
  ::Display* Dpy() { return dpy_; }

  // Answers what came: maps are carried out, moves and sizes are not. True (for
  // PumpUntil's conditions) once it has been asked to configure a window.
  bool Serve() {
    while (XPending(dpy_) > 0) {
      XEvent event;
      XNextEvent(dpy_, &event);
      if (event.type == MapRequest && placeMaps_) {
        XMoveWindow(dpy_, event.xmaprequest.window, mapsAt_.x, mapsAt_.y);
      }
      if (event.type == MapRequest) XMapWindow(dpy_, event.xmaprequest.window);
      if (event.type == ConfigureRequest) ++refused_;
    }
    XFlush(dpy_);
    return refused_ > 0;
  }
  // What it maps from now on goes to at first (as a tiler puts a window in its tile).
  void PlaceMapsAt(POINT at) {
    placeMaps_ = true;
    mapsAt_ = at;
  }
  // A synthetic ConfigureNotify that says the window is at r.
  void TellConfigured(Window xid, const RECT& r) {
    XEvent event{};
    event.xconfigure.type = ConfigureNotify;
    event.xconfigure.event = xid;
    event.xconfigure.window = xid;
    event.xconfigure.x = r.left;
    event.xconfigure.y = r.top;
    event.xconfigure.width = r.right - r.left;
    event.xconfigure.height = r.bottom - r.top;
    XSendEvent(dpy_, xid, False, StructureNotifyMask, &event);
    XSync(dpy_, False);
  }

 private:
  ::Display* dpy_;
  Window check_ = None;
  int refused_ = 0;
  bool placeMaps_ = false;
  POINT mapsAt_{0, 0};
};

// Controls of 40 x 40 in rows, 10 apart, over a window's client area: a press put
// elsewhere in the window falls on another one, or between them. The target is one in
// the middle; pressAt, a point of it off its centre, in the window's X window.
struct Controls {
  std::vector<HWND> all;
  HWND target = 0;
  POINT inTarget{13, 27};
  POINT pressAt{};
};

Controls MakeControls(HWND main) {
  Controls c;
  for (int row = 0; row < 5; ++row)
    for (int column = 0; column < 7; ++column)
      c.all.push_back(MakeWindow(WS_CHILD | WS_VISIBLE, 10 + 50 * column, 10 + 50 * row, 40, 40,
                                 RGB(20 * column, 0, 40 * row), "", main));
  c.target = c.all[2 * 7 + 4];
  RECT top{}, control{};
  GetWindowRect(main, &top);
  GetWindowRect(c.target, &control);
  c.pressAt = POINT{control.left - top.left + c.inTarget.x, control.top - top.top + c.inTarget.y};
  return c;
}

// Waits, without letting the loop run, until cond holds or ms have passed: what the
// server sends meanwhile waits in the backend's queue.
bool WaitOutsideTheLoop(const std::function<bool()>& cond, int ms = 10000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string Where(const RECT& r) {
  return std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) + " at " + std::to_string(r.left) +
         "," + std::to_string(r.top);
}

class UnderAWindowManager : public ::testing::TestWithParam<larktest::WindowManagerKind> {
 protected:
  void SetUp() override {
    gSizes.clear();
    gPressed.clear();
    gReturns.clear();
    gDestroyed.clear();
    gRestores.clear();
    gKeepHidden = false;
    gRestoreAt = RECT{};
    gShownAgain = nullptr;
    ASSERT_TRUE(x_.Start(1280, 1024, 24));
    ASSERT_TRUE(wm_.Start(x_, GetParam()));
    observer_ = std::make_unique<Observer>(x_);
    ASSERT_TRUE(larkx11::UseX11Display(x_.Display()));
  }
  void TearDown() override {
    for (HWND w : made_)
      if (IsWindow(w)) DestroyWindow(w);
    larkx11::CloseX11Display();
    larktest::PumpPending();
  }
  // A captioned window, shown and active, once the manager has it in view.
  HWND ShowManaged(const char* caption, int x, int y, int w, int h, COLORREF colour, HWND owner = 0) {
    HWND hWnd = MakeWindow(owner != 0 ? WS_POPUP | WS_CAPTION | WS_SYSMENU : WS_OVERLAPPEDWINDOW, x, y, w, h,
                           colour, caption, owner);
    made_.push_back(hWnd);
    ShowWindow(hWnd, SW_SHOW);
    UpdateWindow(hWnd);
    Window xid = None;
    EXPECT_TRUE(larktest::PumpUntil([&] {
      xid = observer_->Find(caption);
      return xid != None && observer_->WmState(xid) == NormalState;
    }, 10000)) << caption << " never managed: X window " << xid << ", WM_STATE "
               << (xid != None ? observer_->WmState(xid) : -2) << "\n" << wm_.Log();
    larktest::PumpUntilIdle();
    return hWnd;
  }
  Window Xid(const char* caption) { return observer_->Find(caption); }
  // The server shows the window (it and every window it lies in are mapped).
  bool Viewable(Window xid) {
    XWindowAttributes attrs{};
    return XGetWindowAttributes(observer_->Dpy(), xid, &attrs) && attrs.map_state == IsViewable;
  }
  bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  }
  // The window layer's and the server's rectangles are the same (the manager may take
  // a moment to carry out a move).
  bool Agree(HWND hWnd, const char* caption) {
    RECT ours{};
    GetWindowRect(hWnd, &ours);
    return SameRect(ours, observer_->Geometry(Xid(caption)));
  }

  larktest::XvfbServer x_;
  larktest::WindowManager wm_;
  std::unique_ptr<Observer> observer_;
  std::vector<HWND> made_;
};

// Popups (menus, lists, balloons) are the backend's to stack, over the managed
// windows, which the manager keeps in frames of its own: showing them beside managed
// windows and an owned dialog makes no error, and the popup is on top.
TEST_P(UnderAWindowManager, PopupsStandOverManagedWindowsWithoutErrors) {
  Stderr err;
  HWND main = ShowManaged("X11 main", 100, 100, 500, 400, RGB(0, 128, 0));
  ShowManaged("X11 dialog", 200, 200, 300, 200, RGB(200, 200, 0), main);
  HWND popup = MakeWindow(WS_POPUP | WS_BORDER, 150, 150, 200, 300, RGB(200, 0, 0), "X11 popup");
  made_.push_back(popup);
  ShowWindow(popup, SW_SHOWNOACTIVATE);
  UpdateWindow(popup);
  larktest::PumpUntilIdle();
  // Raised again after the main window is brought forward.
  SetForegroundWindow(main);
  larktest::PumpUntilIdle();
  ShowWindow(popup, SW_HIDE);
  ShowWindow(popup, SW_SHOWNOACTIVATE);
  larktest::PumpUntilIdle();
  larkx11::SyncX11Display();
  larktest::PumpUntilIdle();
  const std::string report = err.Take();
  EXPECT_EQ(report.find("X error"), std::string::npos) << report;
  // Over both managed windows: the screen shows its red where all three overlap.
  XImage* image = XGetImage(observer_->Dpy(), DefaultRootWindow(observer_->Dpy()), 250, 250, 1, 1, AllPlanes,
                            ZPixmap);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(XGetPixel(image, 0, 0) & 0xFFFFFF, 0xC80000u);
  XDestroyImage(image);
}

// Minimised by the program (the caption's button), the window becomes the manager's
// icon and keeps its rectangle on the server; given back by the manager (as a task
// bar or _NET_ACTIVE_WINDOW does) it is restored for the window layer, where it was.
// Iconified by the manager, it is minimised for the window layer.
TEST_P(UnderAWindowManager, TheManagersIconsAreTheWindowLayersMinimisedWindows) {
  if (GetParam() == larktest::WindowManagerKind::I3) GTEST_SKIP() << "i3 keeps no icons (UnderATiler)";
  HWND main = ShowManaged("X11 main", 100, 120, 500, 400, RGB(0, 128, 0));
  const Window xid = Xid("X11 main");
  ASSERT_TRUE(larktest::PumpUntil([&] { return Agree(main, "X11 main"); }));
  RECT before{};
  GetWindowRect(main, &before);

  // Minimised once the manager has iconified it, and not before.
  SendMessage(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_FALSE(IsIconic(main));
  ASSERT_TRUE(larktest::PumpUntil([&] { return observer_->WmState(xid) == IconicState && IsIconic(main); }, 10000));
  RECT kept = observer_->Geometry(xid);
  EXPECT_EQ(kept.right - kept.left, 500);
  EXPECT_EQ(kept.bottom - kept.top, 400);

  gSizes.clear();
  RunXdotool(x_, {"windowactivate", std::to_string(xid)});
  ASSERT_TRUE(larktest::PumpUntil([&] { return !IsIconic(main); }, 10000)) << wm_.Log();
  RECT after{};
  GetWindowRect(main, &after);
  EXPECT_TRUE(SameRect(after, before)) << after.left << "," << after.top << " " << after.right << "," << after.bottom;
  EXPECT_TRUE(std::find(gSizes.begin(), gSizes.end(), SIZE_RESTORED) != gSizes.end());
  EXPECT_EQ(GetForegroundWindow(), main);
  EXPECT_TRUE(larktest::PumpUntil([&] { return Agree(main, "X11 main"); }));

  gSizes.clear();
  RunXdotool(x_, {"windowminimize", std::to_string(xid)});
  ASSERT_TRUE(larktest::PumpUntil([&] { return IsIconic(main) != FALSE; }, 10000)) << wm_.Log();
  EXPECT_TRUE(std::find(gSizes.begin(), gSizes.end(), SIZE_MINIMIZED) != gSizes.end());
  RunXdotool(x_, {"windowactivate", std::to_string(xid)});
  ASSERT_TRUE(larktest::PumpUntil([&] { return !IsIconic(main); }, 10000)) << wm_.Log();
  GetWindowRect(main, &after);
  EXPECT_TRUE(SameRect(after, before));
}

// Hidden by the program (as into a tray), the window is withdrawn; another client then
// activates it (wmctrl, as a task bar or a script does), and the manager maps it. The
// window layer restores it as the desktop's restore does: a window that shows then is
// in view for the window layer too and takes clicks; one that the program keeps hidden
// is withdrawn again.
TEST_P(UnderAWindowManager, AHiddenWindowThatAnotherClientActivatesIsShownOrHiddenAgain) {
  for (const bool keepHidden : {false, true}) {
    SCOPED_TRACE(keepHidden ? "kept hidden" : "shown");
    gKeepHidden = keepHidden;
    gRestores.clear();
    gPressed.clear();
    const char* caption = keepHidden ? "X11 kept hidden" : "X11 shown again";
    HWND main = ShowManaged(caption, 100, 120, 500, 400, RGB(0, 128, 0));
    const Window xid = Xid(caption);
    ShowWindow(main, SW_HIDE);
    ASSERT_TRUE(larktest::PumpUntil([&] {
      const long state = observer_->WmState(xid);
      return !Viewable(xid) && (state == -1 || state == WithdrawnState);
    }, 10000)) << wm_.Log();

    RunWmctrl(x_, {"-i", "-a", std::to_string(xid)});
    ASSERT_TRUE(larktest::PumpUntil([&] { return !gRestores.empty(); }, 10000))
        << "never told of the map; viewable " << Viewable(xid) << "\n" << wm_.Log();
    EXPECT_EQ(gRestores, std::vector<HWND>{main});
    if (keepHidden) {
      EXPECT_TRUE(larktest::PumpUntil([&] { return !Viewable(xid); }, 10000)) << "in view while hidden";
      EXPECT_FALSE(IsWindowVisible(main));
    } else {
      ASSERT_TRUE(larktest::PumpUntil([&] {
        return IsWindowVisible(main) && Viewable(xid) && observer_->WmState(xid) == NormalState;
      }, 10000)) << wm_.Log();
      EXPECT_TRUE(larktest::PumpUntil([&] { return Agree(main, caption); }, 10000));
      // It takes a click, as any window in view does.
      RunXdotool(x_, {"mousemove", "--window", std::to_string(xid), "200", "200", "click", "1"});
      EXPECT_TRUE(larktest::PumpUntil([&] { return !gPressed.empty(); }, 10000));
      EXPECT_EQ(gPressed, std::vector<HWND>{main});
    }
    DestroyWindow(main);
    larktest::PumpUntilIdle();
  }
}

// The window comes back into view or moves in each way a desktop brings about (another
// client maps it while it is hidden, as wmctrl -a, a task bar or a launcher does; the
// program shows it again, as the tray's Show does; the manager restores it from its
// icon, or moves it; the tiler tiles it anew beside another window). A person's press
// on one of its controls follows at once, before the backend has read anything of the
// change: the loop is not let run between the two, so the press waits in the queue
// behind the news. Or, after another client's map, the press comes as soon as the
// program has shown the window (changing it first, as a program does), before the loop
// runs again: the window is in view then, not withdrawn to be mapped again. The press
// reaches the control under the pointer, at the point under the pointer, and the
// window layer has the window where the server does (what the press opens shows
// there).
TEST_P(UnderAWindowManager, TheFirstPressAfterTheWindowComesBackOrMovesReachesTheControlUnderThePointer) {
  const bool tiler = GetParam() == larktest::WindowManagerKind::I3;
  HWND main = ShowManaged("X11 main", 100, 120, 500, 400, RGB(0, 128, 0));
  const Window xid = Xid("X11 main");
  const Controls controls = MakeControls(main);
  larktest::PumpUntilIdle();
  ASSERT_TRUE(larktest::PumpUntil([&] { return Agree(main, "X11 main"); }, 10000));

  const auto hideInTheTray = [&] {
    ShowWindow(main, SW_HIDE);
    ASSERT_TRUE(larktest::PumpUntil([&] {
      const long state = observer_->WmState(xid);
      return !Viewable(xid) && (state == -1 || state == WithdrawnState);
    }, 10000)) << wm_.Log();
  };
  // The place the program shows the window at: away from where the server has it.
  const auto placeOfItsOwn = [&] {
    const RECT now = observer_->Geometry(xid);
    const int x = now.left < 300 ? 500 : 60, y = now.top < 300 ? 400 : 80;
    return RECT{x, y, x + 500, y + 400};
  };
  ::Window other = None;  // a window of another client, beside which i3 tiles ours
  // The press, and where the server had the window then.
  RECT shown{};
  bool viewable = false;
  const auto press = [&] {
    shown = observer_->Geometry(xid);
    viewable = Viewable(xid);
    RunXdotool(x_, {"mousemove", "--window", std::to_string(xid), std::to_string(controls.pressAt.x),
                    std::to_string(controls.pressAt.y), "click", "1"});
  };
  const auto mapByAnotherClient = [&] { RunWmctrl(x_, {"-i", "-a", std::to_string(xid)}); };
  const struct {
    const char* name;
    bool onATiler, onAStacker;
    bool moves;                    // else it comes back into view
    std::function<void()> before;  // with the loop let run
    std::function<void()> act;     // without
    bool pressAsShown = false;     // the press comes as the program has shown it
  } ways[] = {
      {"mapped by another client", true, true, false,
       [&] {
         hideInTheTray();
         gRestoreAt = placeOfItsOwn();
       },
       mapByAnotherClient},
      {"mapped by another client, pressed as the program has shown it", true, true, false,
       [&] {
         hideInTheTray();
         gRestoreAt = placeOfItsOwn();
       },
       mapByAnotherClient, true},
      {"shown by the program", true, true, false, [&] { hideInTheTray(); },
       [&] {
         const RECT own = placeOfItsOwn();
         SetWindowPos(main, 0, own.left, own.top, 500, 400, SWP_NOZORDER | SWP_NOACTIVATE);
         ShowWindow(main, SW_SHOW);
         larkx11::SyncX11Display();
       }},
      {"restored from the manager's icon", false, true, false,
       [&] {
         SendMessage(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
         ASSERT_TRUE(larktest::PumpUntil([&] { return IsIconic(main) && !Viewable(xid); }, 10000)) << wm_.Log();
       },
       [&] { RunXdotool(x_, {"windowactivate", std::to_string(xid)}); }},
      {"moved by the manager", false, true, true, [] {},
       [&] {
         const RECT to = placeOfItsOwn();
         RunXdotool(x_, {"windowmove", std::to_string(xid), std::to_string(to.left), std::to_string(to.top)});
       }},
      {"tiled anew beside another window", true, false, true, [] {},
       [&] {
         other = XCreateSimpleWindow(observer_->Dpy(), DefaultRootWindow(observer_->Dpy()), 0, 0, 200, 200, 0, 0,
                                     0xFFFFFF);
         XMapWindow(observer_->Dpy(), other);
         XSync(observer_->Dpy(), False);
       }},
  };
  for (const auto& way : ways) {
    if (!(tiler ? way.onATiler : way.onAStacker)) continue;
    SCOPED_TRACE(way.name);
    gRestoreAt = RECT{};
    way.before();
    if (HasFatalFailure()) return;
    larktest::PumpUntilIdle();
    const RECT before = observer_->Geometry(xid);
    gPressed.clear();
    gPressedTopLevel = RECT{};
    viewable = false;
    if (way.pressAsShown) gShownAgain = [&] {
      gShownAgain = nullptr;
      press();
    };
    way.act();
    if (!way.pressAsShown) {
      // In view on the server (and, for a move, no longer where it was).
      ASSERT_TRUE(WaitOutsideTheLoop([&] {
        shown = observer_->Geometry(xid);
        return Viewable(xid) && (!way.moves || !SameRect(shown, before));
      })) << "the window never came back or moved: " << Where(shown) << "\n" << wm_.Log();
      press();
    }
    EXPECT_TRUE(larktest::PumpUntil([&] { return !gPressed.empty(); }, 10000)) << "the press reached nothing";
    gShownAgain = nullptr;
    EXPECT_TRUE(viewable) << "out of view at the press";
    EXPECT_EQ(gPressed, std::vector<HWND>{controls.target}) << "the press reached another control";
    EXPECT_EQ(gPressedAt.x, controls.inTarget.x);
    EXPECT_EQ(gPressedAt.y, controls.inTarget.y);
    // Where the server had the window at the press, or where it has it now (a place
    // the program asked for may have been carried out meanwhile).
    larktest::PumpUntilIdle();
    const RECT settled = observer_->Geometry(xid);
    EXPECT_TRUE(SameRect(gPressedTopLevel, shown) || SameRect(gPressedTopLevel, settled))
        << "at the press the window layer had the window at " << Where(gPressedTopLevel) << ", the server at "
        << Where(shown) << " then " << Where(settled);
    EXPECT_TRUE(larktest::PumpUntil([&] { return Agree(main, "X11 main"); }, 10000));
    if (!IsWindowVisible(main) || IsIconic(main)) ADD_FAILURE() << "not in view for the window layer";
  }
  if (other != None) {
    XDestroyWindow(observer_->Dpy(), other);
    XSync(observer_->Dpy(), False);
  }
}

// Maximised, the window fills the manager's work area; what hangs past the screen's
// edges is its frame, and nothing of it lies under a panel (icewm's task bar).
TEST_P(UnderAWindowManager, AMaximisedWindowFitsTheWorkArea) {
  if (GetParam() == larktest::WindowManagerKind::I3) GTEST_SKIP() << "i3 sizes the windows it tiles itself";
  HWND main = ShowManaged("X11 main", 100, 120, 500, 400, RGB(0, 128, 0));
  RECT work = observer_->WorkArea();
  if (work.right <= work.left) work = RECT{0, 0, 1280, 1024};
  ASSERT_TRUE(larktest::PumpUntil([&] {
    const RECT area = larkwin::WorkAreaOf(larkwin::Display().Mode());
    return SameRect(area, work);
  })) << work.left << "," << work.top << " " << work.right << "," << work.bottom;
  ShowWindow(main, SW_MAXIMIZE);
  // A manager that keeps the state maximises the window when it answers.
  ASSERT_TRUE(larktest::PumpUntil([&] { return IsZoomed(main) && Agree(main, "X11 main"); }, 10000));
  const RECT shown = observer_->Geometry(Xid("X11 main"));
  const RECT onScreen{std::max<Integer>(shown.left, 0), std::max<Integer>(shown.top, 0),
                      std::min<Integer>(shown.right, 1280), std::min<Integer>(shown.bottom, 1024)};
  EXPECT_TRUE(SameRect(onScreen, work)) << onScreen.left << "," << onScreen.top << " " << onScreen.right << ","
                                        << onScreen.bottom;
  RECT client{};
  GetClientRect(main, &client);
  MapWindowPoints(main, 0, reinterpret_cast<POINT*>(&client), 2);
  EXPECT_GE(client.top, work.top);
  EXPECT_LE(client.bottom, work.bottom);
}

// Our client under the scripted manager, and the test's observer.
class X11Geometry : public ::testing::Test {
 protected:
  void SetUp() override {
    gPressed.clear();
    gRestores.clear();
    gRestoreAt = RECT{};
    ASSERT_TRUE(x_.Start(1024, 768, 24));
    manager_ = std::make_unique<ScriptedManager>(x_);
    ASSERT_TRUE(larkx11::UseX11Display(x_.Display()));
    observer_ = std::make_unique<Observer>(x_);
  }
  void TearDown() override {
    gRestoreAt = RECT{};
    larkx11::CloseX11Display();
    larktest::PumpPending();
  }

  larktest::XvfbServer x_;
  std::unique_ptr<ScriptedManager> manager_;
  std::unique_ptr<Observer> observer_;
};

// The window layer has each window where the server has it, whatever the manager
// tells or does not tell: a request of ours that the manager refuses without a word
// (the window stays where it was), a late synthetic configure that names a place the
// window has left, a real configure after a synthetic one.
TEST_F(X11Geometry, TheWindowLayerHasTheWindowWhereTheServerHasIt) {
  ScriptedManager& manager = *manager_;
  Observer& observer = *observer_;
  HWND top = MakeWindow(WS_OVERLAPPEDWINDOW, 100, 100, 400, 300, RGB(0, 128, 0), "X11 geometry");
  ShowWindow(top, SW_SHOW);
  Window xid = None;
  ASSERT_TRUE(larktest::PumpUntil([&] {
    manager.Serve();
    xid = observer.Find("X11 geometry");
    XWindowAttributes attrs{};
    return xid != None && XGetWindowAttributes(observer.Dpy(), xid, &attrs) && attrs.map_state == IsViewable;
  }));
  const auto agree = [&] {
    RECT ours{};
    GetWindowRect(top, &ours);
    const RECT theirs = observer.Geometry(xid);
    return ours.left == theirs.left && ours.top == theirs.top && ours.right == theirs.right &&
           ours.bottom == theirs.bottom;
  };
  const auto where = [&] {
    RECT ours{};
    GetWindowRect(top, &ours);
    return "the window layer has " + Where(ours) + ", the server " + Where(observer.Geometry(xid));
  };
  ASSERT_TRUE(larktest::PumpUntil(agree)) << where();

  // Asked to go elsewhere; the manager refuses and says nothing.
  SetWindowPos(top, 0, 0, 0, 853, 533, SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_TRUE(larktest::PumpUntil([&] { return manager.Serve() && agree(); }, 10000)) << where();

  // What the manager does to the window, each told the way the case says: the window
  // layer has heard all of it once the loop is idle (all was sent before it runs).
  struct Case {
    const char* name;
    std::function<void()> act;
  };
  const std::vector<Case> cases = {
      {"moved, then a place it has left told",
       [&] {
         XMoveResizeWindow(manager.Dpy(), xid, 2, 27, 849, 479);
         manager.TellConfigured(xid, RECT{0, 0, 853, 533});
       }},
      {"told its place, then moved",
       [&] {
         manager.TellConfigured(xid, RECT{2, 27, 851, 506});
         XMoveResizeWindow(manager.Dpy(), xid, 40, 50, 600, 400);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.act();
    XSync(manager.Dpy(), False);
    larkx11::SyncX11Display();
    larktest::PumpUntilIdle();
    EXPECT_TRUE(agree()) << where();
  }
  DestroyWindow(top);
}

// Hidden, the window is mapped by another client; the manager maps it in a place of
// its own (as a tiler puts it in its tile) and refuses, telling nothing, the place the
// program asks for as it shows the window again. A press follows before the window
// layer has heard of either: it reaches the control under the pointer, at the point
// under the pointer, with the window layer having the window where the server has it.
TEST_F(X11Geometry, APressAfterAnotherClientsMapReachesTheControlUnderThePointer) {
  ScriptedManager& manager = *manager_;
  Observer& observer = *observer_;
  HWND top = MakeWindow(WS_OVERLAPPEDWINDOW, 100, 100, 400, 300, RGB(0, 128, 0), "X11 map");
  const Controls controls = MakeControls(top);
  ShowWindow(top, SW_SHOW);
  Window xid = None;
  const auto viewable = [&] {
    XWindowAttributes attrs{};
    return xid != None && XGetWindowAttributes(observer.Dpy(), xid, &attrs) && attrs.map_state == IsViewable;
  };
  ASSERT_TRUE(larktest::PumpUntil([&] {
    manager.Serve();
    xid = observer.Find("X11 map");
    return viewable();
  }));
  ShowWindow(top, SW_HIDE);
  ASSERT_TRUE(larktest::PumpUntil([&] {
    manager.Serve();
    return !viewable();
  }));
  larktest::PumpUntilIdle();

  manager.PlaceMapsAt(POINT{0, 0});
  gRestoreAt = RECT{100, 100, 500, 400};
  XMapRaised(observer.Dpy(), xid);
  XSync(observer.Dpy(), False);
  ASSERT_TRUE(WaitOutsideTheLoop([&] {
    manager.Serve();
    return viewable();
  }));
  RunXdotool(x_, {"mousemove", "--window", std::to_string(xid), std::to_string(controls.pressAt.x),
                 std::to_string(controls.pressAt.y), "click", "1"});
  EXPECT_TRUE(larktest::PumpUntil([&] {
    manager.Serve();
    return !gPressed.empty();
  })) << "the press reached nothing";
  EXPECT_EQ(gRestores, std::vector<HWND>{top});
  EXPECT_EQ(gPressed, std::vector<HWND>{controls.target}) << "the press reached another control";
  EXPECT_EQ(gPressedAt.x, controls.inTarget.x);
  EXPECT_EQ(gPressedAt.y, controls.inTarget.y);
  EXPECT_EQ(Where(gPressedTopLevel), Where(observer.Geometry(xid)));
  EXPECT_EQ(Where(observer.Geometry(xid)), "400x300 at 0,0");
  DestroyWindow(top);
}

// Where the manager keeps windows' maximised state, it is the manager's: the caption's
// double click, the maximise box and the system menu ask it, and the window layer
// follows its answer, as it follows a maximise or restore of the manager's own. So the
// manager's restore gives back the size before the maximise, a minimise and an
// activation keep the window maximised, and the caption restores a window the manager
// maximised.
TEST_P(UnderAWindowManager, TheMaximisedStateIsTheManagers) {
  if (GetParam() == larktest::WindowManagerKind::I3) GTEST_SKIP() << "i3 keeps no maximised state";
  HWND main = ShowManaged("X11 main", 100, 120, 500, 400, RGB(0, 128, 0));
  const Window xid = Xid("X11 main");
  ASSERT_TRUE(larktest::PumpUntil([&] { return Agree(main, "X11 main"); }));
  RECT before{};
  GetWindowRect(main, &before);
  const std::string id = std::to_string(xid);
  // The manager's _NET_WM_STATE has both maximised atoms.
  const auto managerMaximized = [&] {
    const std::vector<long> states = observer_->Longs(xid, "_NET_WM_STATE");
    const auto has = [&](const char* name) {
      return std::find(states.begin(), states.end(),
                       static_cast<long>(XInternAtom(observer_->Dpy(), name, False))) != states.end();
    };
    return has("_NET_WM_STATE_MAXIMIZED_VERT") && has("_NET_WM_STATE_MAXIMIZED_HORZ");
  };
  // Maximised (or not) for the manager and the window layer alike, where the server has
  // it: at the rectangle at, when one is given, else (maximised) elsewhere than before.
  // The manager may change the state before it moves the window.
  const auto settled = [&](bool maximized, const RECT* at = nullptr) {
    return larktest::PumpUntil(
        [&] {
          RECT ours{};
          GetWindowRect(main, &ours);
          return managerMaximized() == maximized && (IsZoomed(main) != FALSE) == maximized &&
                 Agree(main, "X11 main") && (at != nullptr ? SameRect(ours, *at) : !SameRect(ours, before));
        },
        10000);
  };
  const auto where = [&] {
    RECT ours{};
    GetWindowRect(main, &ours);
    return "the window layer has " + Where(ours) + ", the server " + Where(observer_->Geometry(xid)) +
           "; maximised for the manager " + std::to_string(managerMaximized()) + ", for the window layer " +
           std::to_string(IsZoomed(main)) + "\n" + wm_.Log();
  };
  // What a person does: a double click on the caption, a click on the maximise box, the
  // system menu's Maximize or Restore.
  struct Way {
    const char* name;
    std::function<void()> act;
  };
  const std::vector<Way> ways = {
      {"the caption's double click", [&] { SendMessage(main, WM_NCLBUTTONDBLCLK, HTCAPTION, 0); }},
      {"the maximise box", [&] { SendMessage(main, WM_NCLBUTTONDOWN, HTMAXBUTTON, 0); }},
      {"the system menu", [&] { SendMessage(main, WM_SYSCOMMAND, IsZoomed(main) ? SC_RESTORE : SC_MAXIMIZE, 0); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    way.act();
    ASSERT_TRUE(settled(true)) << where();
    // Restored the same way: the size before.
    way.act();
    ASSERT_TRUE(settled(false, &before)) << where();
  }

  // The manager's restore (its keys, its window menu) gives back the size before.
  ways.front().act();
  ASSERT_TRUE(settled(true)) << where();
  RECT maximized{};
  GetWindowRect(main, &maximized);
  RunWmctrl(x_, {"-i", "-r", id, "-b", "remove,maximized_vert,maximized_horz"});
  ASSERT_TRUE(settled(false, &before)) << where();

  // Minimised from maximised, then activated (as a task bar does): maximised still.
  ways.front().act();
  ASSERT_TRUE(settled(true)) << where();
  SendMessage(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  ASSERT_TRUE(larktest::PumpUntil([&] { return observer_->WmState(xid) == IconicState && IsIconic(main); }, 10000))
      << where();
  RunXdotool(x_, {"windowactivate", id});
  ASSERT_TRUE(larktest::PumpUntil([&] { return !IsIconic(main); }, 10000)) << where();
  ASSERT_TRUE(settled(true, &maximized)) << where();

  // Maximised by the manager (from the maximised state the caption's double click
  // restores it first): the caption's double click restores it.
  ways.front().act();
  ASSERT_TRUE(settled(false, &before)) << where();
  RunWmctrl(x_, {"-i", "-r", id, "-b", "add,maximized_vert,maximized_horz"});
  ASSERT_TRUE(settled(true)) << where();
  ways.front().act();
  ASSERT_TRUE(settled(false, &before)) << where();
}

// A double click on the caption maximises and restores, as without a manager; a press
// on the caption that moves on is the manager's move.
TEST_P(UnderAWindowManager, TheCaptionDoubleClicksAndDrags) {
  if (GetParam() == larktest::WindowManagerKind::I3) GTEST_SKIP() << "i3 neither moves nor sizes a tiled window";
  HWND main = ShowManaged("X11 main", 100, 120, 500, 400, RGB(0, 128, 0));
  const std::string xid = std::to_string(Xid("X11 main"));
  ASSERT_TRUE(larktest::PumpUntil([&] { return Agree(main, "X11 main"); }));
  RECT before{};
  GetWindowRect(main, &before);
  // The caption's middle.
  const std::string cx = "250", cy = "10";
  const auto doubleClick = [&](bool zoomed) {
    // A loaded machine may draw the clicks apart: a person clicks again.
    for (int attempt = 0; attempt < 4; ++attempt) {
      RunXdotool(x_, {"mousemove", "--window", xid, cx, cy, "click", "--repeat", "2", "--delay", "60", "1"});
      if (larktest::PumpUntil([&] { return (IsZoomed(main) != FALSE) == zoomed; }, 3000)) return true;
    }
    return false;
  };
  ASSERT_TRUE(doubleClick(true));
  ASSERT_TRUE(doubleClick(false));
  ASSERT_TRUE(larktest::PumpUntil([&] { return Agree(main, "X11 main"); }));
  RECT restored{};
  GetWindowRect(main, &restored);
  EXPECT_TRUE(SameRect(restored, before));

  // Pressed, moved a little past the drag distance (the manager takes the move), and
  // on to the place 50 right and 40 down of the press, where it is let go: the window
  // has moved with the pointer. The pointer goes on moving there until the window
  // follows, as a person's hand does: the manager may take a moment to take the move.
  RunXdotool(x_, {"mousemove", "--window", xid, cx, cy, "mousedown", "1"});
  larktest::PumpUntilIdle();
  RunXdotool(x_, {"mousemove_relative", "--", "10", "10"});
  larktest::PumpUntilIdle();
  larkx11::SyncX11Display();
  const int tx = before.left + 250 + 50, ty = before.top + 10 + 40;
  // Where the server has the window (the manager may tell the window its place only
  // once the move ends).
  const auto followed = [&] {
    const RECT now = observer_->Geometry(Xid("X11 main"));
    return now.left == before.left + 50 && now.top == before.top + 40;
  };
  bool moved = false;
  for (int attempt = 0; attempt < 20 && !moved; ++attempt) {
    RunXdotool(x_, {"mousemove", std::to_string(tx - 1), std::to_string(ty), "mousemove", std::to_string(tx),
                    std::to_string(ty)});
    moved = larktest::PumpUntil(followed, 500);
  }
  RunXdotool(x_, {"mouseup", "1"});
  EXPECT_TRUE(moved) << wm_.Log();
  // Let go, the window layer has the window where it is.
  EXPECT_TRUE(larktest::PumpUntil([&] {
    RECT now{};
    GetWindowRect(main, &now);
    return now.left == before.left + 50 && now.top == before.top + 40 && Agree(main, "X11 main");
  }, 10000));
  EXPECT_FALSE(IsZoomed(main));
}

// Another client destroys our X windows (xdotool's windowclose): first a box that
// belongs to the window, then the window. Each is destroyed for the window layer too
// (WM_DESTROY); the window stays usable after its box went, and nothing is asked of
// the dead X windows afterwards.
TEST_P(UnderAWindowManager, AWindowDestroyedByAnotherClientIsDestroyedForTheWindowLayer) {
  HWND main = ShowManaged("X11 main", 100, 120, 500, 400, RGB(0, 128, 0));
  HWND box = ShowManaged("X11 box", 200, 200, 300, 150, RGB(200, 200, 0), main);
  Stderr err;
  RunXdotool(x_, {"windowclose", std::to_string(Xid("X11 box"))});
  ASSERT_TRUE(larktest::PumpUntil([&] { return !IsWindow(box); }, 10000)) << wm_.Log();
  EXPECT_EQ(gDestroyed, std::vector<HWND>{box});
  EXPECT_TRUE(IsWindow(main));
  // The window goes on: moved and drawn, it takes a click.
  SetWindowPos(main, 0, 150, 150, 500, 400, SWP_NOZORDER);
  SetForegroundWindow(main);
  InvalidateRect(main, nullptr, TRUE);
  larktest::PumpUntilIdle();
  const std::string mainId = std::to_string(Xid("X11 main"));
  bool pressed = false;
  for (int attempt = 0; attempt < 4 && !pressed; ++attempt) {
    RunXdotool(x_, {"mousemove", "--window", mainId, "200", "200", "click", "1"});
    pressed = larktest::PumpUntil([&] { return !gPressed.empty(); }, 3000);
  }
  EXPECT_TRUE(pressed);

  RunXdotool(x_, {"windowclose", mainId});
  ASSERT_TRUE(larktest::PumpUntil([&] { return !IsWindow(main); }, 10000)) << wm_.Log();
  EXPECT_EQ(gDestroyed, (std::vector<HWND>{box, main}));
  larkx11::SyncX11Display();
  larktest::PumpUntilIdle();
  const std::string report = err.Take();
  EXPECT_EQ(report.find("X error"), std::string::npos) << report;
  EXPECT_TRUE(larkx11::X11DisplayActive());
}

// A menu bar with File (Exit) for the window, which is brought to the foreground.
void GiveFileMenu(HWND main) {
  HMENU bar = CreateMenu(), file = CreatePopupMenu();
  AppendMenu(file, MF_STRING, 1, "&Exit");
  AppendMenu(bar, MF_POPUP, reinterpret_cast<uintptr_t>(file), "&File");
  SetMenu(main, bar);
  SetForegroundWindow(main);
  larktest::PumpUntilIdle();
}

// While the menu bar has the keyboard (Alt pressed alone, or Escape after a menu), the
// manager or another client moves the window, maximises it and restores it: after
// each, one click on the bar's first title opens its menu, where the bar is now.
TEST_P(UnderAWindowManager, TheFirstClickOnTheMenuBarAfterTheManagerMovesTheWindowOpensTheMenu) {
  if (GetParam() == larktest::WindowManagerKind::I3) GTEST_SKIP() << "i3 neither moves nor maximises a tiled window";
  HWND main = ShowManaged("X11 main", 100, 120, 500, 400, RGB(0, 128, 0));
  GiveFileMenu(main);
  const std::string xid = std::to_string(Xid("X11 main"));
  const auto wmctrl = [&](const char* toggle) {
    larktest::RunCommand({"env", "DISPLAY=" + x_.Display(), larktest::RequireProgram("wmctrl"), "-i", "-r", xid, "-b",
                          toggle});
  };
  const struct {
    const char* name;
    std::function<void()> act;
  } steps[] = {
      {"move", [&] { RunXdotool(x_, {"windowmove", xid, "300", "200"}); }},
      {"maximise", [&] { wmctrl("add,maximized_vert,maximized_horz"); }},
      {"restore", [&] { wmctrl("remove,maximized_vert,maximized_horz"); }},
  };
  // Timers keep the menu loop coming back to its idle moments.
  SetTimer(main, 1, 20, nullptr);
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    RECT before{};
    GetWindowRect(main, &before);
    gMenusOpened = 0;
    int stage = 0;
    std::chrono::steady_clock::time_point deadline{};
    bool followed = false;
    // Inside the bar's loop: the step, then (once the window layer has the window
    // where the server has it) one click on File; the loop ends once the menu opened,
    // or after 10 s.
    gMenuIdle = [&] {
      if (stage == 0) {
        stage = 1;
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        step.act();
      } else if (stage == 1) {
        RECT now{};
        GetWindowRect(main, &now);
        if (!SameRect(now, before) && Agree(main, "X11 main")) {
          followed = true;
          stage = 2;
          POINT title{12, -GetSystemMetrics(SM_CYMENU) / 2};
          ClientToScreen(main, &title);
          const RECT shown = observer_->Geometry(Xid("X11 main"));
          RunXdotool(x_, {"mousemove", "--window", xid, std::to_string(title.x - shown.left),
                          std::to_string(title.y - shown.top), "click", "1"});
        }
      }
      if (gMenusOpened > 0 || std::chrono::steady_clock::now() > deadline) EndMenu();
    };
    SendMessage(main, WM_SYSCOMMAND, SC_KEYMENU, 0);
    gMenuIdle = nullptr;
    EXPECT_TRUE(followed) << "the window was never moved\n" << wm_.Log();
    EXPECT_EQ(gMenusOpened, 1) << "the click on File opened no menu";
    larktest::PumpUntilIdle();
  }
  KillTimer(main, 1);
}

// A menu opened with a click on its title and closed with Escape leaves the bar the
// keyboard (its title highlighted); the next click, in the client area, twice on the
// caption or on the minimise box, acts as it would with no menu open. Each try opens
// the menu again: a loaded machine may draw a double click apart.
class MenuClosedWithEscape : public UnderAWindowManager {};

TEST_P(MenuClosedWithEscape, TheNextClickActsAsWithNoMenuOpen) {
  HWND main = ShowManaged("X11 main", 100, 120, 500, 400, RGB(0, 128, 0));
  GiveFileMenu(main);
  ASSERT_TRUE(larktest::PumpUntil([&] { return Agree(main, "X11 main"); }));
  const std::string xid = std::to_string(Xid("X11 main"));
  // A point of the frame that hit-tests as code, and a client point, in the window.
  const auto inWindow = [&](POINT screen) {
    RECT r{};
    GetWindowRect(main, &r);
    return std::vector<std::string>{std::to_string(screen.x - r.left), std::to_string(screen.y - r.top)};
  };
  const auto framePoint = [&](LRESULT code) {
    RECT r{};
    GetWindowRect(main, &r);
    for (int y = r.top; y < r.top + 40; ++y)
      for (int x = r.right - 1; x >= r.left; --x)
        if (SendMessage(main, WM_NCHITTEST, 0, MAKELPARAM(static_cast<Word>(x), static_cast<Word>(y))) == code)
          return inWindow(POINT{x, y});
    ADD_FAILURE() << "nothing of the frame hit-tests as " << code;
    return inWindow(POINT{r.left, r.top});
  };
  const auto clientPoint = [&](int x, int y) {
    POINT p{x, y};
    ClientToScreen(main, &p);
    return inWindow(p);
  };
  const auto clickAt = [&](const std::vector<std::string>& at, int clicks) {
    RunXdotool(x_, {"mousemove", "--window", xid, at[0], at[1], "click", "--repeat", std::to_string(clicks), "--delay",
                    "60", "1"});
  };
  // Timers keep the menu loop coming back to its idle moments.
  SetTimer(main, 1, 20, nullptr);
  // File opened with a click, closed with Escape, then act; true once done holds.
  const auto afterEscape = [&](const std::function<void()>& act, const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      int stage = 0;
      gMenusOpened = 0;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      gMenuIdle = [&] {
        if (stage == 0 && gMenusOpened > 0) {
          stage = 1;
          keybd_event(VK_ESCAPE, 0, 0, 0);
          keybd_event(VK_ESCAPE, 0, KEYEVENTF_KEYUP, 0);
        } else if (stage == 1) {
          stage = 2;
          act();
        }
        if (std::chrono::steady_clock::now() > deadline) EndMenu();
      };
      clickAt(clientPoint(12, -GetSystemMetrics(SM_CYMENU) / 2), 1);
      // The loop ends on the click (or at the deadline).
      larktest::PumpUntil([&] { return stage == 2; }, 10000);
      gMenuIdle = nullptr;
      if (larktest::PumpUntil(done, 3000)) return true;
    }
    return false;
  };
  EXPECT_TRUE(afterEscape([&] { clickAt(clientPoint(200, 200), 1); }, [&] { return !gPressed.empty(); }))
      << "the click in the client area was eaten";
  EXPECT_EQ(gPressed, std::vector<HWND>{main});
  EXPECT_TRUE(afterEscape([&] { clickAt(framePoint(HTCAPTION), 2); }, [&] { return IsZoomed(main) != FALSE; }))
      << "the double click on the caption did not maximise";
  SendMessage(main, WM_SYSCOMMAND, SC_RESTORE, 0);
  ASSERT_TRUE(larktest::PumpUntil([&] { return !IsZoomed(main) && Agree(main, "X11 main"); }, 10000));
  EXPECT_TRUE(afterEscape([&] { clickAt(framePoint(HTMINBUTTON), 1); }, [&] { return IsIconic(main) != FALSE; }))
      << "the click on the minimise box was eaten";
  KillTimer(main, 1);
}

// The window's icon is on its X window, as the desktop's task bar shows it: the
// icon's pixels opaque, what its mask leaves out transparent.
TEST_P(UnderAWindowManager, TheWindowCarriesItsIcon) {
  HWND main = ShowManaged("X11 main", 100, 120, 500, 400, RGB(0, 128, 0));
  // A 16 x 16 icon: red with a clear left half.
  TBitmap color;
  color.SetPixelFormat(pf24bit);
  color.SetSize(16, 16);
  TBitmap mask;
  mask.SetPixelFormat(pf24bit);
  mask.SetSize(16, 16);
  for (Integer y = 0; y < 16; ++y)
    for (Integer px = 0; px < 16; ++px) {
      color.GetCanvas()->SetPixel(px, y, px < 8 ? 0 : RGB(255, 0, 0));
      mask.GetCanvas()->SetPixel(px, y, px < 8 ? 0x00FFFFFF : 0);
    }
  mask.SetPixelFormat(pf1bit);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = mask.GetHandle();
  info.hbmColor = color.GetHandle();
  const HICON icon = CreateIconIndirect(&info);
  ASSERT_NE(icon, 0u);
  SendMessage(main, WM_SETICON, ICON_BIG, static_cast<LPARAM>(icon));
  EXPECT_EQ(static_cast<HICON>(SendMessage(main, WM_GETICON, ICON_BIG, 0)), icon);
  larktest::PumpUntilIdle();
  larkx11::SyncX11Display();
  std::vector<long> property;
  ASSERT_TRUE(larktest::PumpUntil([&] {
    property = observer_->Longs(Xid("X11 main"), "_NET_WM_ICON");
    return property.size() == 2 + 16 * 16;
  }));
  EXPECT_EQ(property[0], 16);
  EXPECT_EQ(property[1], 16);
  EXPECT_EQ(static_cast<uint32_t>(property[2 + 3 * 16 + 2]), 0u);           // left: clear
  EXPECT_EQ(static_cast<uint32_t>(property[2 + 3 * 16 + 12]), 0xFFFF0000u);  // right: opaque red
  // Taken off again: ours is gone (openbox then puts its own default icon there).
  SendMessage(main, WM_SETICON, ICON_BIG, 0);
  larktest::PumpUntilIdle();
  larkx11::SyncX11Display();
  EXPECT_TRUE(larktest::PumpUntil([&] {
    property = observer_->Longs(Xid("X11 main"), "_NET_WM_ICON");
    return property.size() != 2 + 16 * 16 || static_cast<uint32_t>(property[2 + 3 * 16 + 12]) != 0xFFFF0000u;
  }));
  DestroyIcon(icon);
}

// Activations asked in quick turns, faster than the server (or the manager) carries
// them out, come to rest on the last one: a focus change reported meanwhile is from
// before and is not taken for a new activation (which would ask again, for ever).
class QuickActivations : public UnderAWindowManager {};

TEST_P(QuickActivations, ComeToRestOnTheLastWindow) {
  const auto show = [&](const char* caption, int x) {
    HWND hWnd = MakeWindow(WS_OVERLAPPEDWINDOW, x, 100, 300, 200, RGB(0, 128, 0), caption);
    made_.push_back(hWnd);
    ShowWindow(hWnd, SW_SHOW);
    EXPECT_TRUE(larktest::PumpUntil([&] {
      const Window xid = observer_->Find(caption);
      XWindowAttributes attrs{};
      return xid != None && XGetWindowAttributes(observer_->Dpy(), xid, &attrs) && attrs.map_state == IsViewable;
    }, 10000)) << caption;
    return hWnd;
  };
  HWND first = show("X11 first", 50);
  HWND second = show("X11 second", 400);
  HWND third = show("X11 third", 750);
  larktest::PumpUntilIdle();
  const HWND turns[] = {second, third, first};
  for (int turn = 0; turn < 9; ++turn) {
    SetForegroundWindow(turns[turn % 3]);
    // Now and then the server's answers so far are taken in.
    if (turn % 2 == 1) larkx11::SyncX11Display();
    larktest::PumpPending();
  }
  // From here on the windows may only settle: round after round of the server's
  // answers, the active window stays the last one asked for.
  larkx11::SyncX11Display();
  larktest::PumpUntilIdle();
  int changes = 0;
  for (int round = 0; round < 6; ++round) {
    const HWND before = GetForegroundWindow();
    larkx11::SyncX11Display();
    larktest::PumpUntilIdle();
    changes += GetForegroundWindow() != before;
  }
  EXPECT_EQ(changes, 0) << "the windows take turns being active";
  EXPECT_EQ(GetForegroundWindow(), first);
  const Window want = observer_->Find("X11 first");
  EXPECT_TRUE(larktest::PumpUntil([&] {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(observer_->Dpy(), &focus, &revert);
    return focus == want;
  }, 10000));
}

// A box that a modal run shows for a window (the window disabled meanwhile) says whom
// it belongs to (WM_TRANSIENT_FOR), that it is a dialog and modal; the window says it
// is a normal one. A click on the window (its caption, its client area) leaves the box
// in front with the focus, and Return typed then reaches the box. Without a manager
// as with any of them; under i3 the box floats at its own size over the tiled window.
class ModalBoxes : public UnderAWindowManager {
 protected:
  // Shown, once the server has it in view (WM_STATE only comes from a manager).
  HWND ShowInView(const char* caption, int x, int y, int w, int h, COLORREF colour, HWND owner = 0) {
    HWND hWnd = MakeWindow(owner != 0 ? WS_POPUP | WS_CAPTION | WS_SYSMENU : WS_OVERLAPPEDWINDOW, x, y, w, h, colour,
                           caption, owner);
    made_.push_back(hWnd);
    ShowWindow(hWnd, SW_SHOW);
    UpdateWindow(hWnd);
    EXPECT_TRUE(larktest::PumpUntil(
        [&] {
          const Window xid = observer_->Find(caption);
          XWindowAttributes attrs{};
          return xid != None && XGetWindowAttributes(observer_->Dpy(), xid, &attrs) && attrs.map_state == IsViewable;
        },
        10000))
        << caption << "\n"
        << wm_.Log();
    larktest::PumpUntilIdle();
    return hWnd;
  }
  // The atoms' names in a property of atoms.
  std::vector<std::string> AtomNames(Window xid, const char* property) {
    std::vector<std::string> names;
    for (long atom : observer_->Longs(xid, property)) {
      char* name = XGetAtomName(observer_->Dpy(), static_cast<Atom>(atom));
      if (name == nullptr) continue;
      names.push_back(name);
      XFree(name);
    }
    return names;
  }
  bool Holds(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  }
  // The screen's pixel at (x, y), 0xRRGGBB.
  unsigned long ScreenPixel(int x, int y) {
    XImage* image = XGetImage(observer_->Dpy(), DefaultRootWindow(observer_->Dpy()), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return ~0ul;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
  }
  Window Focus() {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(observer_->Dpy(), &focus, &revert);
    return focus;
  }
};

TEST_P(ModalBoxes, BelongToTheirWindowAndStayInFrontWithTheFocus) {
  HWND main = ShowInView("X11 owner", 100, 100, 600, 450, RGB(0, 128, 0));
  // As a modal run does: the window disabled, then the box shown for it.
  EnableWindow(main, FALSE);
  HWND box = ShowInView("X11 box", 250, 220, 300, 150, RGB(200, 200, 0), main);
  const Window mainXid = Xid("X11 owner"), boxXid = Xid("X11 box");
  Window owner = None;
  ASSERT_TRUE(XGetTransientForHint(observer_->Dpy(), boxXid, &owner));
  EXPECT_EQ(owner, mainXid);
  EXPECT_EQ(AtomNames(boxXid, "_NET_WM_WINDOW_TYPE"), std::vector<std::string>{"_NET_WM_WINDOW_TYPE_DIALOG"});
  EXPECT_EQ(AtomNames(mainXid, "_NET_WM_WINDOW_TYPE"), std::vector<std::string>{"_NET_WM_WINDOW_TYPE_NORMAL"});
  EXPECT_TRUE(Holds(AtomNames(boxXid, "_NET_WM_STATE"), "_NET_WM_STATE_MODAL"));
  ASSERT_TRUE(larktest::PumpUntil([&] { return GetForegroundWindow() == box && Focus() == boxXid; }, 10000))
      << "the box never had the focus\n"
      << wm_.Log();
  // Where the box lies on the screen (a tiler may have placed it), at its own size.
  RECT shown{};
  ASSERT_TRUE(larktest::PumpUntil([&] { return Agree(box, "X11 box"); }, 10000));
  GetWindowRect(box, &shown);
  EXPECT_EQ(shown.right - shown.left, 300);
  EXPECT_EQ(shown.bottom - shown.top, 150);
  const int boxX = (shown.left + shown.right) / 2, boxY = (shown.top + shown.bottom) / 2 + 20;

  const std::string mainId = std::to_string(mainXid);
  const struct {
    const char* where;
    std::string x, y;
  } clicks[] = {{"caption", "40", "10"}, {"client area", "30", "420"}};
  for (const auto& click : clicks) {
    SCOPED_TRACE(click.where);
    gReturns.clear();
    RunXdotool(x_, {"mousemove", "--window", mainId, click.x, click.y, "click", "1"});
    larkx11::SyncX11Display();
    larktest::PumpUntilIdle();
    // Still in front, active, with the server's focus, and drawn over the window.
    EXPECT_TRUE(larktest::PumpUntil(
        [&] {
          larkx11::SyncX11Display();
          return GetForegroundWindow() == box && Focus() == boxXid && ScreenPixel(boxX, boxY) == 0xC8C800;
        },
        10000))
        << "focus " << Focus() << " (the box is " << boxXid << "), pixel " << std::hex << ScreenPixel(boxX, boxY)
        << "\n"
        << wm_.Log();
    RunXdotool(x_, {"key", "Return"});
    EXPECT_TRUE(larktest::PumpUntil([&] { return !gReturns.empty(); }, 10000));
    EXPECT_EQ(gReturns, std::vector<HWND>{box});
  }
  EXPECT_TRUE(gPressed.empty()) << "the disabled window took a click";

  // The run over: the window enabled again, the box gone; a box shown while its owner
  // is enabled is not modal.
  ShowWindow(box, SW_HIDE);
  EnableWindow(main, TRUE);
  larktest::PumpUntilIdle();
  ShowWindow(box, SW_SHOW);
  larktest::PumpUntilIdle();
  larkx11::SyncX11Display();
  EXPECT_TRUE(larktest::PumpUntil(
      [&] {
        XWindowAttributes attrs{};
        return XGetWindowAttributes(observer_->Dpy(), boxXid, &attrs) && attrs.map_state == IsViewable;
      },
      10000));
  EXPECT_FALSE(Holds(AtomNames(boxXid, "_NET_WM_STATE"), "_NET_WM_STATE_MODAL"));
}

// A box shown for no window, then a window shown over it; as a modal run does when a
// window comes into view, the window is disabled and the box comes to belong to it
// (its owner set while it is mapped) and is made active. The box is then in front of
// the window with the focus, as one shown for it: also after a click on the window.
TEST_P(ModalBoxes, ABoxThatComesToBelongToAWindowInViewComesInFront) {
  HWND box = ShowInView("X11 box", 250, 220, 300, 150, RGB(200, 200, 0));
  HWND main = ShowInView("X11 owner", 100, 100, 600, 450, RGB(0, 128, 0));
  const Window mainXid = Xid("X11 owner"), boxXid = Xid("X11 box");
  EnableWindow(main, FALSE);
  SetWindowLongPtr(box, GWLP_HWNDPARENT, static_cast<LONG_PTR>(main));
  SetForegroundWindow(box);
  larkx11::SyncX11Display();
  Window owner = None;
  ASSERT_TRUE(larktest::PumpUntil(
      [&] { return XGetTransientForHint(observer_->Dpy(), boxXid, &owner) && owner == mainXid; }, 10000));
  ASSERT_TRUE(larktest::PumpUntil([&] { return Viewable(boxXid) && Agree(box, "X11 box"); }, 10000)) << wm_.Log();
  const std::string mainId = std::to_string(mainXid);
  for (const bool clicked : {false, true}) {
    SCOPED_TRACE(clicked ? "the window clicked" : "made active");
    if (clicked) {
      RunXdotool(x_, {"mousemove", "--window", mainId, "30", "420", "click", "1"});
      larkx11::SyncX11Display();
      larktest::PumpUntilIdle();
    }
    EXPECT_TRUE(larktest::PumpUntil(
        [&] {
          larkx11::SyncX11Display();
          RECT shown{};
          GetWindowRect(box, &shown);
          const int x = (shown.left + shown.right) / 2, y = (shown.top + shown.bottom) / 2 + 20;
          return GetForegroundWindow() == box && Focus() == boxXid && ScreenPixel(x, y) == 0xC8C800;
        },
        10000))
        << "focus " << Focus() << " (the box is " << boxXid << ")\n"
        << wm_.Log();
  }
  EXPECT_TRUE(gPressed.empty()) << "the disabled window took a click";
}

// A box hidden and at once shown again (before the manager has withdrawn it) is
// mapped again each time: the map waits until the manager has let go of the window.
// The box shows again at each step of the manager's withdrawal: with the unmap, once
// the server has it, once the loop is idle, once the manager has unmapped its frame.
TEST_P(ModalBoxes, AHiddenBoxShownAgainAtOnceIsMappedEachTime) {
  HWND main = ShowInView("X11 owner", 100, 100, 600, 450, RGB(0, 128, 0));
  HWND box = ShowInView("X11 box", 250, 220, 300, 150, RGB(200, 200, 0), main);
  const Window boxXid = Xid("X11 box");
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ShowWindow(box, SW_HIDE);
    if (round % 4 >= 1) larkx11::SyncX11Display();
    if (round % 4 == 2) larktest::PumpUntilIdle();
    if (round % 4 == 3) {
      larktest::PumpUntil([&] {
        XSync(observer_->Dpy(), False);
        return !Viewable(boxXid);
      }, 10000);
    }
    ShowWindow(box, SW_SHOW);
    larkx11::SyncX11Display();
    ASSERT_TRUE(larktest::PumpUntil([&] {
      return Viewable(boxXid) && (GetParam() == larktest::WindowManagerKind::NoManager ||
                                  observer_->WmState(boxXid) == NormalState);
    }, 10000)) << "the box stays unmapped, WM_STATE " << observer_->WmState(boxXid) << "\n" << wm_.Log();
  }
  EXPECT_TRUE(IsWindowVisible(box));
}

// A tiling manager keeps no icons: the caption's minimise leaves the window as it
// was, in view and usable (drawn, taking clicks), for the window layer too.
class UnderATiler : public UnderAWindowManager {};

TEST_P(UnderATiler, AMinimiseTheManagerDoesNotCarryOutLeavesTheWindowUsable) {
  HWND main = ShowManaged("X11 main", 100, 120, 500, 400, RGB(0, 128, 0));
  const Window xid = Xid("X11 main");
  SendMessage(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  larkx11::SyncX11Display();
  larktest::PumpUntilIdle();
  EXPECT_FALSE(IsIconic(main));
  EXPECT_EQ(observer_->WmState(xid), NormalState);
  const RECT shown = observer_->Geometry(xid);
  RECT ours{};
  GetWindowRect(main, &ours);
  EXPECT_TRUE(SameRect(ours, shown)) << ours.left << "," << ours.top << " " << ours.right << "," << ours.bottom;
  // Drawn: its green where the manager shows it; a click there reaches it.
  InvalidateRect(main, nullptr, TRUE);
  larktest::PumpUntilIdle();
  XImage* image = XGetImage(observer_->Dpy(), DefaultRootWindow(observer_->Dpy()), (shown.left + shown.right) / 2,
                            (shown.top + shown.bottom) / 2, 1, 1, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(XGetPixel(image, 0, 0) & 0xFFFFFF, 0x008000u);
  XDestroyImage(image);
  RunXdotool(x_, {"mousemove", "--window", std::to_string(xid), "200", "200", "click", "1"});
  EXPECT_TRUE(larktest::PumpUntil([&] { return !gPressed.empty(); }, 10000));
  EXPECT_FALSE(IsIconic(main));
}

// The screen's size changed by another client through RandR, as xrandr --output
// screen --mode WxH does: the output shows a mode of that size (made when the server
// has none), the screen growing before the output does and shrinking after it. Xvfb's
// screen never grows past the size it started with.
bool SetScreenSize(::Display* dpy, int width, int height) {
  const Window root = DefaultRootWindow(dpy);
  XRRScreenResources* resources = XRRGetScreenResources(dpy, root);
  if (resources == nullptr) return false;
  bool ok = resources->ncrtc >= 1 && resources->noutput >= 1;
  RRMode mode = None;
  for (int i = 0; ok && i < resources->nmode; ++i) {
    const XRRModeInfo& m = resources->modes[i];
    if (static_cast<int>(m.width) == width && static_cast<int>(m.height) == height) mode = m.id;
  }
  RROutput output = ok ? resources->outputs[0] : None;
  if (ok && mode == None) {
    const std::string name = std::to_string(width) + "x" + std::to_string(height);
    XRRModeInfo* info = XRRAllocModeInfo(name.c_str(), static_cast<int>(name.size()));
    info->width = static_cast<unsigned>(width);
    info->height = static_cast<unsigned>(height);
    info->hTotal = info->width;
    info->vTotal = info->height;
    mode = XRRCreateMode(dpy, root, info);
    XRRFreeModeInfo(info);
    XRRAddOutputMode(dpy, output, mode);
  }
  if (ok) {
    Window r = None;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    XGetGeometry(dpy, root, &r, &x, &y, &w, &h, &border, &depth);
    const auto millimetres = [](int pixels) { return static_cast<int>(pixels * 25.4 / 96 + 0.5); };
    const int wide = std::max(width, static_cast<int>(w)), high = std::max(height, static_cast<int>(h));
    if (wide != static_cast<int>(w) || high != static_cast<int>(h)) {
      XRRSetScreenSize(dpy, root, wide, high, millimetres(wide), millimetres(high));
    }
    ok = XRRSetCrtcConfig(dpy, resources, resources->crtcs[0], CurrentTime, 0, 0, mode, RR_Rotate_0, &output, 1) ==
         RRSetConfigSuccess;
    if (wide != width || high != height) {
      XRRSetScreenSize(dpy, root, width, height, millimetres(width), millimetres(height));
    }
  }
  XRRFreeScreenResources(resources);
  XSync(dpy, False);
  return ok;
}

// What the manager (or another client) does to a window's size when the screen's size
// changes, and the requests to move or size it that our client sends meanwhile, as the
// server records them (tests/tools/configure_recorder.py): the window layer follows the
// size it is given, whatever the screen's size was when it heard of it, and asks for
// none of its own.
class ScreenSizeChanges : public UnderAWindowManager {
 protected:
  void TearDown() override {
    recorder_.Stop();
    UnderAWindowManager::TearDown();
  }
  // Records the requests our client sends to move or size its windows, from now on.
  void StartRecording(Window ours) {
    ASSERT_TRUE(
        recorder_.Start({"/usr/bin/python3", LARK_TEST_DATA "/../tools/configure_recorder.py", std::to_string(ours)},
                        {}, {{"DISPLAY", x_.Display()}}));
    ASSERT_TRUE(recorder_.WaitForOutput("recording\n", 30000)) << recorder_.Log();
  }
  // The requests to move or size xid recorded so far: "configure XID X Y W H" lines. The
  // recorder marks its record first, so that all that our client sent before is in it.
  std::string RecordedFor(Window xid) {
    kill(recorder_.Pid(), SIGUSR1);
    EXPECT_TRUE(recorder_.WaitForOutput("mark 1\n", 30000)) << recorder_.Log();
    std::string lines;
    const std::string log = recorder_.Log(), prefix = "configure " + std::to_string(xid) + " ";
    for (size_t at = 0, end; at < log.size(); at = end + 1) {
      end = std::min(log.find('\n', at), log.size());
      if (log.compare(at, prefix.size(), prefix) == 0) lines += log.substr(at, end - at + 1);
    }
    return lines;
  }
  // Changes the screen's size and waits until the window layer has the window where the
  // server has it, at a size that done accepts.
  void ResizeScreen(HWND hWnd, const char* caption, int width, int height, const std::function<bool(RECT)>& done) {
    ASSERT_TRUE(SetScreenSize(observer_->Dpy(), width, height));
    RECT shown{};
    EXPECT_TRUE(larktest::PumpUntil(
        [&] {
          shown = observer_->Geometry(Xid(caption));
          return GetSystemMetrics(SM_CXSCREEN) == width && GetSystemMetrics(SM_CYSCREEN) == height && done(shown) &&
                 Agree(hWnd, caption);
        },
        15000))
        << "on a screen of " << width << "x" << height << " the server has the window at " << Where(shown) << "\n"
        << wm_.Log();
  }

  // A captioned window, shown, once the server has it in view (and the manager, when
  // one runs, has taken it) where the window layer has it.
  HWND Show(const char* caption, int x, int y, int w, int h) {
    HWND hWnd = MakeWindow(WS_OVERLAPPEDWINDOW, x, y, w, h, RGB(0, 128, 0), caption);
    made_.push_back(hWnd);
    ShowWindow(hWnd, SW_SHOW);
    UpdateWindow(hWnd);
    EXPECT_TRUE(larktest::PumpUntil(
        [&] {
          const Window xid = Xid(caption);
          return xid != None && Viewable(xid) &&
                 (GetParam() == larktest::WindowManagerKind::NoManager || observer_->WmState(xid) == NormalState) &&
                 Agree(hWnd, caption);
        },
        10000))
        << caption << " never shown\n"
        << wm_.Log();
    return hWnd;
  }

  larktest::PeerProcess recorder_;
};

// The manager sizes the window for the screen: i3 tiles it, openbox keeps the window it
// maximised filling the screen. The screen shrinks and grows back: each time the window
// layer follows the manager, and the window ends where it was, without a request of
// ours to move or size it.
TEST_P(ScreenSizeChanges, TheManagersSizeIsFollowedAsTheScreenShrinksAndGrows) {
  const bool tiled = GetParam() == larktest::WindowManagerKind::I3;
  HWND main = Show("X11 main", 100, 120, 500, 400);
  const Window xid = Xid("X11 main");
  if (!tiled) {
    RunWmctrl(x_, {"-i", "-r", std::to_string(xid), "-b", "add,maximized_vert,maximized_horz"});
    ASSERT_TRUE(larktest::PumpUntil(
        [&] {
          return SameRect(observer_->Geometry(xid), RECT{0, 0, 1280, 1024}) && Agree(main, "X11 main");
        },
        10000))
        << "never maximised: " << Where(observer_->Geometry(xid)) << "\n"
        << wm_.Log();
  }
  ASSERT_TRUE(larktest::PumpUntil([&] { return Agree(main, "X11 main"); }, 10000));
  const RECT before = observer_->Geometry(xid);
  ASSERT_NO_FATAL_FAILURE(StartRecording(xid));

  ResizeScreen(main, "X11 main", 800, 600, [&](RECT r) {
    return tiled ? r.right <= 800 && r.bottom <= 600 && r.right - r.left > 700 : SameRect(r, RECT{0, 0, 800, 600});
  });
  // i3 lays its tiles out again as it likes: on a busy machine it once gave the window
  // 1280x1004 at 0,0 in place of its first tile. The window spans the tile's width.
  ResizeScreen(main, "X11 main", 1280, 1024, [&](RECT r) {
    return tiled ? r.left == before.left && r.right == before.right && r.bottom <= 1024 && r.bottom - r.top > 900
                 : SameRect(r, before);
  });
  EXPECT_EQ(RecordedFor(xid), "");
}

// The manager (or, without one, another client) gives the window a size for a screen
// larger than the screen is yet, as a Wayland compositor does under XWayland, whose
// configure may come before the server's RandR change: the window layer takes that
// size as it is, asks for none of its own, and keeps it once the screen has grown.
// (i3 sizes the windows it tiles itself.)
class SizeBeforeTheScreenGrows : public ScreenSizeChanges {};

TEST_P(SizeBeforeTheScreenGrows, IsKept) {
  ASSERT_TRUE(SetScreenSize(observer_->Dpy(), 800, 600));
  ASSERT_TRUE(larktest::PumpUntil([] { return GetSystemMetrics(SM_CXSCREEN) == 800; }, 10000));
  HWND main = Show("X11 main", 100, 120, 500, 400);
  const Window xid = Xid("X11 main");
  ASSERT_NO_FATAL_FAILURE(StartRecording(xid));

  const RECT given{20, 30, 20 + 1200, 30 + 900};
  RunXdotool(x_, {"windowsize", std::to_string(xid), "1200", "900", "windowmove", std::to_string(xid), "20", "30"});
  RECT shown{};
  EXPECT_TRUE(larktest::PumpUntil(
      [&] {
        shown = observer_->Geometry(xid);
        return SameRect(shown, given) && Agree(main, "X11 main");
      },
      15000))
      << "the server has the window at " << Where(shown) << "\n"
      << wm_.Log();
  ResizeScreen(main, "X11 main", 1280, 1024, [&](RECT r) { return SameRect(r, given); });
  EXPECT_EQ(RecordedFor(xid), "");
}

INSTANTIATE_TEST_SUITE_P(Managers, ModalBoxes,
                         ::testing::Values(larktest::WindowManagerKind::NoManager, larktest::WindowManagerKind::Openbox,
                                           larktest::WindowManagerKind::Icewm, larktest::WindowManagerKind::I3),
                         [](const auto& info) { return std::string(larktest::WindowManagerName(info.param)); });

INSTANTIATE_TEST_SUITE_P(Managers, ScreenSizeChanges,
                         ::testing::Values(larktest::WindowManagerKind::Openbox, larktest::WindowManagerKind::I3),
                         [](const auto& info) { return std::string(larktest::WindowManagerName(info.param)); });

INSTANTIATE_TEST_SUITE_P(Managers, SizeBeforeTheScreenGrows,
                         ::testing::Values(larktest::WindowManagerKind::NoManager,
                                           larktest::WindowManagerKind::Openbox),
                         [](const auto& info) { return std::string(larktest::WindowManagerName(info.param)); });

INSTANTIATE_TEST_SUITE_P(Managers, UnderATiler, ::testing::Values(larktest::WindowManagerKind::I3),
                         [](const auto& info) { return std::string(larktest::WindowManagerName(info.param)); });

INSTANTIATE_TEST_SUITE_P(Managers, QuickActivations,
                         ::testing::Values(larktest::WindowManagerKind::NoManager, larktest::WindowManagerKind::Openbox,
                                           larktest::WindowManagerKind::Icewm),
                         [](const auto& info) { return std::string(larktest::WindowManagerName(info.param)); });

INSTANTIATE_TEST_SUITE_P(Managers, MenuClosedWithEscape, ::testing::Values(larktest::WindowManagerKind::Openbox),
                         [](const auto& info) { return std::string(larktest::WindowManagerName(info.param)); });

INSTANTIATE_TEST_SUITE_P(Managers, UnderAWindowManager,
                         ::testing::Values(larktest::WindowManagerKind::Openbox, larktest::WindowManagerKind::Icewm,
                                           larktest::WindowManagerKind::I3),
                         [](const auto& info) { return std::string(larktest::WindowManagerName(info.param)); });

}  // namespace
