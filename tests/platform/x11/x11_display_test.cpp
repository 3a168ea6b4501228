// The X11 display backend against a real X server (Xvfb started by each test), with
// xwd, ImageMagick and xdotool as the other clients.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/mshtml/Commands.h"
#include "platform/mshtml/HtmlClipboard.h"
#include "platform/mshtml/TextRange.h"
#include "platform/vcl/Graphics.h"
#include "platform/win/Clipboard.h"
#include "platform/win/Cursors.h"
#include "platform/win/Display.h"
#include "platform/win/Gdi.h"
#include "platform/win/GlobalMemory.h"
#include "platform/win/Input.h"
#include "platform/win/Messages.h"
#include "platform/win/Window.h"
#include "platform/x11/X11Display.h"
#include "tests/support/ImageMagick.h"
#include "tests/support/Peers.h"
#include "tests/support/Ppm.h"
#include "tests/support/Pump.h"
#include "tests/support/XServer.h"
// Last: Xlib's macros (Status, Bool, ...) must not meet the headers above.
#include "platform/x11/XlibIncludes.h"
// The cursor the server shows, read as XlibIncludes.h reads Xlib (its Time as XTime).
#define Time XTime
#include <X11/extensions/Xfixes.h>
#undef Time

namespace {

struct Seen {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

std::vector<Seen> gSeen;

bool Recorded(UINT msg) {
  switch (msg) {
    case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_RBUTTONDOWN: case WM_RBUTTONUP:
    case WM_MBUTTONDOWN: case WM_MBUTTONUP: case WM_MOUSEWHEEL: case WM_KEYDOWN:
    case WM_KEYUP: case WM_SYSKEYDOWN: case WM_CHAR: case WM_SIZE: case WM_CLOSE: case WM_SYSCOMMAND:
    case WM_PAINT: case WM_MOUSEMOVE:
      return true;
    default:
      return false;
  }
}

// Fills its client area with the colour kept in its user data.
LRESULT ColourProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (Recorded(msg)) gSeen.push_back({hWnd, msg, wParam, lParam});
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hWnd, &ps);
    RECT client;
    GetClientRect(hWnd, &client);
    HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(GetWindowLongPtr(hWnd, GWLP_USERDATA)));
    FillRect(dc, &client, brush);
    DeleteObject(brush);
    TextOut(dc, 4, 4, "Larkspool", 9);
    EndPaint(hWnd, &ps);
    return 0;
  }
  if (msg == WM_LBUTTONDOWN) SetFocus(hWnd);
  return DefWindowProc(hWnd, msg, wParam, lParam);
}

void RegisterColourClass() {
  WNDCLASS wc;
  wc.lpfnWndProc = ColourProc;
  wc.lpszClassName = "X11TestColour";
  wc.hCursor = LoadCursor(0, IDC_ARROW);
  RegisterClass(&wc);
}

HWND MakeWindow(DWORD style, int x, int y, int w, int h, HWND parent, COLORREF colour,
                const char* caption = "X11 test") {
  HWND hWnd = CreateWindowEx(0, "X11TestColour", caption, style, x, y, w, h, parent, 0, 0, nullptr);
  SetWindowLongPtr(hWnd, GWLP_USERDATA, static_cast<LONG_PTR>(colour));
  return hWnd;
}

// P6 pixels of an xwd dump of the whole screen, converted by ImageMagick.
using Picture = larktest::RgbPicture;

Picture CaptureScreen(const std::string& display, const std::string& folder) {
  larkx11::SyncX11Display();
  const std::string xwdPath = folder + "screen.xwd";
  const std::string ppmPath = folder + "screen.ppm";
  int code = -1;
  const std::string dump =
      larktest::RunCommand({larktest::RequireProgram("xwd"), "-root", "-silent", "-display", display}, &code);
  EXPECT_EQ(code, 0);
  std::ofstream(xwdPath, std::ios::binary) << dump;
  larktest::RunCommand(larktest::MagickConvert({"xwd:" + xwdPath, "ppm:" + ppmPath}), &code);
  EXPECT_EQ(code, 0);
  const Picture picture = larktest::ReadPpm(ppmPath);
  EXPECT_GT(picture.width, 0) << "not an 8-bit picture: " << ppmPath;
  return picture;
}

// Runs xdotool on the display; a search that finds nothing answers "".
// The text it types is UTF-8, which it reads by the locale: a UTF-8 one whatever the
// test's own (a fresh system may have none set).
std::string Xdotool(const std::string& display, std::vector<std::string> args) {
  std::vector<std::string> argv = {"env", "DISPLAY=" + display, "LC_ALL=C.UTF-8",
                                   larktest::RequireProgram("xdotool")};
  argv.insert(argv.end(), args.begin(), args.end());
  int code = -1;
  const std::string out = larktest::RunCommand(argv, &code);
  if (!(args[0] == "search" && code == 1 && out.empty())) {
    EXPECT_EQ(code, 0) << "xdotool " << args[0];
  }
  return out;
}

class X11Display : public ::testing::Test {
 protected:
  void SetUp() override {
    gSeen.clear();
    ASSERT_TRUE(server_.Start(1024, 768, 24));
    ASSERT_TRUE(larkx11::UseX11Display(server_.Display()));
    RegisterColourClass();
  }
  void TearDown() override {
    if (IsWindow(top_)) DestroyWindow(top_);
    larkx11::CloseX11Display();
    larktest::PumpPending();
  }

  // Puts Windows-1252 text on the clipboard.
  static bool PutClipboardText(const std::string& text) {
    if (!OpenClipboard(0)) return false;
    EmptyClipboard();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    std::memcpy(GlobalLock(block), text.c_str(), text.size() + 1);
    GlobalUnlock(block);
    SetClipboardData(CF_TEXT, block);
    return CloseClipboard() != FALSE;
  }
  // The clipboard's text as xclip reads it in UTF-8. xclip asks while our loop
  // answers: it runs beside the test.
  std::string ReadClipboardOutside(const std::string& xclip) {
    larktest::PeerProcess reader;
    EXPECT_TRUE(reader.Start({"env", "DISPLAY=" + server_.Display(), xclip, "-o", "-selection",
                              "clipboard", "-target", "UTF8_STRING"}));
    EXPECT_TRUE(larktest::PumpUntil([&] { return !reader.Running(); }, 10000));
    return reader.Log();
  }

  // A classic window with a red and a blue child, shown and painted. Made active
  // before it shows, it is already active when its X window is made (as a form
  // activated while it shows is).
  HWND ShowFramedWindow(bool activeBeforeShown = false) {
    HWND top = MakeWindow(WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 100, 80, 320, 240, 0,
                          RGB(255, 255, 224));
    MakeWindow(WS_CHILD | WS_VISIBLE, 10, 10, 120, 80, top, RGB(200, 0, 0));
    MakeWindow(WS_CHILD | WS_VISIBLE, 150, 10, 120, 80, top, RGB(0, 0, 200));
    if (activeBeforeShown) SetForegroundWindow(top);
    ShowWindow(top, SW_SHOW);
    UpdateWindow(top);
    larktest::PumpUntilIdle();
    top_ = top;
    return top;
  }

  // The X window of the shown window captioned "X11 test", as xdotool finds it.
  Window TestWindowXid() {
    const std::string id = Xdotool(server_.Display(), {"search", "--name", "X11 test"});
    return id.empty() ? None : static_cast<Window>(std::stoul(id));
  }

  bool WaitFor(UINT msg, HWND hWnd = 0) {
    return larktest::PumpUntil([&] {
      for (const Seen& s : gSeen) {
        if (s.msg == msg && (hWnd == 0 || s.hwnd == hWnd)) return true;
      }
      return false;
    });
  }

  larktest::XvfbServer server_;
  larktest::TempDir dir_;
  HWND top_ = 0;
};

TEST(X11DisplayOpen, AMissingDisplayLeavesTheHeadlessBackend) {
  EXPECT_FALSE(larkx11::UseX11Display(":987"));
  EXPECT_FALSE(larkx11::X11DisplayActive());
  EXPECT_NE(dynamic_cast<larkwin::NullDisplay*>(&larkwin::Display()), nullptr);
}

// The screen's resolution comes from the server: the Xft.dpi resource when the
// desktop set one, else the screen's size in pixels over its size in millimetres.
// Point sizes follow it.
TEST(X11DisplayDpi, TheScreensResolutionComesFromTheServer) {
  const struct {
    const char* what;
    int serverDpi;
    const char* resources;  // RESOURCE_MANAGER, or none
    int dpi;
  } cases[] = {
      {"the screen's size", 120, nullptr, 120},
      {"another size", 144, nullptr, 144},
      {"Xft.dpi", 96, "Xft.antialias:\t1\nXft.dpi:\t120\nXft.hinting:\t1\n", 120},
      {"Xft.dpi over the size", 144, "Xft.dpi: 192\n", 192},
      {"a resource without Xft.dpi", 120, "Xft.antialias:\t1\n", 120},
      {"an Xft.dpi of nonsense", 120, "Xft.dpi:\tlots\n", 120},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    larktest::XvfbServer server;
    ASSERT_TRUE(server.Start(1024, 768, 24, c.serverDpi));
    if (c.resources != nullptr) {
      ::Display* dpy = XOpenDisplay(server.Display().c_str());
      ASSERT_NE(dpy, nullptr);
      XChangeProperty(dpy, DefaultRootWindow(dpy), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(c.resources),
                      static_cast<int>(std::strlen(c.resources)));
      XSync(dpy, False);
      XCloseDisplay(dpy);
    }
    ASSERT_TRUE(larkx11::UseX11Display(server.Display()));
    HDC screen = GetDC(0);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), c.dpi);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), c.dpi);
    ReleaseDC(0, screen);
    TFont font;
    font.SetSize(10);
    EXPECT_EQ(font.GetHeight(), -MulDiv(10, c.dpi, 72));
    larkx11::CloseX11Display();
    larktest::PumpPending();
  }
}

TEST_F(X11Display, TheScreenShowsWhatTheHeadlessSurfaceHolds) {
  HWND top = ShowFramedWindow();
  larkwin::FrameStore* backend = larkwin::Display().Frames();
  ASSERT_NE(backend, nullptr);
  std::vector<uint32_t> frame;
  Integer width = 0, height = 0;
  ASSERT_TRUE(backend->Frame(top, &frame, &width, &height));
  ASSERT_EQ(width, 320);
  ASSERT_EQ(height, 240);
  const Picture screen = CaptureScreen(server_.Display(), dir_.Path());
  ASSERT_EQ(screen.width, 1024);
  int differing = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if ((frame[static_cast<size_t>(y) * width + x] & 0xffffff) != screen.At(100 + x, 80 + y)) {
        ++differing;
      }
    }
  }
  EXPECT_EQ(differing, 0);
}

// A cursor of our own drawing (the image view's zoom, hand and crosshairs are made so)
// shows its own picture and hot spot on the display, not the arrow.
TEST_F(X11Display, CursorsOfOurOwnDrawingShowTheirPicture) {
  HWND top = ShowFramedWindow();
  ::Display* dpy = XOpenDisplay(server_.Display().c_str());
  ASSERT_NE(dpy, nullptr);
  int event = 0, error = 0;
  ASSERT_TRUE(XFixesQueryExtension(dpy, &event, &error)) << "the server reads no cursor images";
  // 32 x 32: a black square at (4..11, 4..11), a white one at (16..21, 16..21), an
  // inverting pixel at (26, 3), clear elsewhere.
  constexpr int kSize = 32, kRow = kSize / 8;
  std::vector<Byte> andPlane(kRow * kSize, 0xFF), xorPlane(kRow * kSize, 0);
  auto set = [&](std::vector<Byte>& plane, int x, int y, bool on) {
    const Byte bit = static_cast<Byte>(0x80 >> (x % 8));
    Byte& b = plane[static_cast<size_t>(y * kRow + x / 8)];
    b = on ? static_cast<Byte>(b | bit) : static_cast<Byte>(b & ~bit);
  };
  for (int y = 4; y < 12; ++y)
    for (int x = 4; x < 12; ++x) set(andPlane, x, y, false);
  for (int y = 16; y < 22; ++y)
    for (int x = 16; x < 22; ++x) {
      set(andPlane, x, y, false);
      set(xorPlane, x, y, true);
    }
  set(xorPlane, 26, 3, true);
  HCURSOR own = CreateCursor(0, 5, 7, kSize, kSize, andPlane.data(), xorPlane.data());
  ASSERT_TRUE(own != 0);
  POINT origin{0, 0};
  ClientToScreen(top, &origin);
  Xdotool(server_.Display(), {"mousemove", std::to_string(origin.x + 200), std::to_string(origin.y + 150)});
  ASSERT_TRUE(WaitFor(WM_MOUSEMOVE, top));
  const struct {
    const char* what;
    HCURSOR cursor;
    int width, hotX, hotY;
  } cases[] = {{"ours", own, kSize, 5, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetCursor(c.cursor);
    XFixesCursorImage* image = nullptr;
    ASSERT_TRUE(larktest::PumpUntil([&] {
      if (image != nullptr) XFree(image);
      image = XFixesGetCursorImage(dpy);
      return image != nullptr && image->width == c.width && image->xhot == c.hotX && image->yhot == c.hotY;
    })) << (image ? std::to_string(image->width) + "x" + std::to_string(image->height) + " hot " +
                        std::to_string(image->xhot) + "," + std::to_string(image->yhot)
                  : std::string("none"));
    auto at = [&](int x, int y) { return static_cast<uint32_t>(image->pixels[y * image->width + x]); };
    EXPECT_EQ(image->height, kSize);
    EXPECT_EQ(at(4, 4), 0xFF000000u);
    EXPECT_EQ(at(11, 11), 0xFF000000u);
    EXPECT_EQ(at(16, 16), 0xFFFFFFFFu);
    EXPECT_EQ(at(21, 21), 0xFFFFFFFFu);
    EXPECT_EQ(at(26, 3) >> 24, 0xFFu) << "an inverting pixel shows";
    EXPECT_EQ(at(0, 0) >> 24, 0u);
    EXPECT_EQ(at(12, 12) >> 24, 0u);
    EXPECT_EQ(at(31, 31) >> 24, 0u);
    XFree(image);
  }
  SetCursor(LoadCursor(0, IDC_ARROW));
  DestroyCursor(own);
  XCloseDisplay(dpy);
}

TEST_F(X11Display, PointerInputReachesTheWindowUnderIt) {
  HWND top = ShowFramedWindow();
  POINT origin{0, 0};
  ClientToScreen(top, &origin);
  HWND red = ChildWindowFromPoint(top, POINT{20, 20});
  ASSERT_NE(red, top);
  // A click in the red child, 5 pixels into it.
  Xdotool(server_.Display(), {"mousemove", std::to_string(origin.x + 15), std::to_string(origin.y + 15),
                              "click", "1"});
  ASSERT_TRUE(WaitFor(WM_LBUTTONUP, red));
  bool down = false;
  for (const Seen& s : gSeen) {
    if (s.msg == WM_LBUTTONDOWN && s.hwnd == red) {
      down = true;
      EXPECT_EQ(static_cast<short>(LOWORD(s.lParam)), 5);
      EXPECT_EQ(static_cast<short>(HIWORD(s.lParam)), 5);
      EXPECT_TRUE(s.wParam & MK_LBUTTON);
    }
  }
  EXPECT_TRUE(down);

  // The wheel goes to the focus window (the red child took it on the click).
  gSeen.clear();
  Xdotool(server_.Display(), {"click", "5"});
  ASSERT_TRUE(WaitFor(WM_MOUSEWHEEL, red));
  for (const Seen& s : gSeen) {
    if (s.msg == WM_MOUSEWHEEL) {
      EXPECT_EQ(static_cast<short>(HIWORD(s.wParam)), -WHEEL_DELTA);
    }
  }

  // A drag from the red child into the blue one: the button stays with the red child
  // only when it captures; without capture the moves go where the pointer is.
  gSeen.clear();
  Xdotool(server_.Display(), {"mousemove", std::to_string(origin.x + 20), std::to_string(origin.y + 20),
                              "mousedown", "3", "mousemove", std::to_string(origin.x + 170),
                              std::to_string(origin.y + 30), "mouseup", "3"});
  HWND blue = ChildWindowFromPoint(top, POINT{160, 20});
  ASSERT_TRUE(WaitFor(WM_RBUTTONUP, blue));
  bool rightDown = false;
  for (const Seen& s : gSeen) {
    if (s.msg == WM_RBUTTONDOWN) rightDown = s.hwnd == red;
  }
  EXPECT_TRUE(rightDown);
}

TEST_F(X11Display, TypedTextArrivesAsCharactersIncludingAccentedLetters) {
  HWND top = ShowFramedWindow(true);
  // Shown active on a server without a window manager, the window has the server's
  // input focus: keys reach it wherever the pointer is.
  const Window xid = TestWindowXid();
  ASSERT_NE(xid, None);
  Display* dpy = XOpenDisplay(server_.Display().c_str());
  ASSERT_NE(dpy, nullptr);
  Window focus = None;
  EXPECT_TRUE(larktest::PumpUntil([&] {
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    return focus == xid;
  })) << "the input focus is 0x" << std::hex << focus;
  XCloseDisplay(dpy);
  POINT origin{0, 0};
  ClientToScreen(top, &origin);
  HWND red = ChildWindowFromPoint(top, POINT{20, 20});
  Xdotool(server_.Display(), {"mousemove", std::to_string(origin.x + 15), std::to_string(origin.y + 15),
                              "click", "1"});
  ASSERT_TRUE(WaitFor(WM_LBUTTONUP, red));
  ASSERT_EQ(GetFocus(), red);
  // The pointer leaves the window before the typing.
  Xdotool(server_.Display(), {"mousemove", "5", "5"});
  // The accented letters are put on spare keys first, so that xdotool finds them in
  // the map instead of changing it while it types.
  {
    Display* dpy = XOpenDisplay(server_.Display().c_str());
    ASSERT_NE(dpy, nullptr);
    int minCode = 0, maxCode = 0;
    XDisplayKeycodes(dpy, &minCode, &maxCode);
    KeySym accented[][2] = {{XK_eacute, XK_Eacute}, {XK_udiaeresis, XK_Udiaeresis}};
    XChangeKeyboardMapping(dpy, maxCode - 2, 2, &accented[0][0], 2);
    XSync(dpy, False);
    XCloseDisplay(dpy);
  }
  gSeen.clear();
  Xdotool(server_.Display(), {"type", "--delay", "0", "Ab 1!\xc3\xa9\xc3\xbc"});
  std::string typed;
  ASSERT_TRUE(larktest::PumpUntil([&] {
    typed.clear();
    for (const Seen& s : gSeen) {
      if (s.msg == WM_CHAR && s.hwnd == red) typed.push_back(static_cast<char>(s.wParam));
    }
    return typed.size() >= 7;
  })) << typed;
  EXPECT_EQ(typed, "Ab 1!\xe9\xfc");
  bool keyA = false;
  for (const Seen& s : gSeen) {
    if (s.msg == WM_KEYDOWN && s.wParam == 'A') keyA = true;
  }
  EXPECT_TRUE(keyA);
}

// Keys pressed on the server's keyboard while our window has the focus and released
// while nobody has it (Alt+F4 that hid the window does that): once the window has the
// focus again, they are up, and the next key is a plain one, not Alt's. A key still
// held stays down.
TEST_F(X11Display, KeysReleasedWhileTheWindowHadNoFocusAreUpWhenItComesBack) {
  HWND top = ShowFramedWindow(true);
  const Window xid = TestWindowXid();
  ASSERT_NE(xid, None);
  Display* dpy = XOpenDisplay(server_.Display().c_str());
  ASSERT_NE(dpy, nullptr);
  const auto focusIs = [&](Window expected) {
    return larktest::PumpUntil([&] {
      Window focus = None;
      int revert = 0;
      XGetInputFocus(dpy, &focus, &revert);
      return focus == expected;
    });
  };
  ASSERT_TRUE(focusIs(xid));
  // xdotool without a window: the server's keyboard (XTEST), into the focus.
  Xdotool(server_.Display(), {"keydown", "alt", "keydown", "shift"});
  ASSERT_TRUE(larktest::PumpUntil([] { return GetAsyncKeyState(VK_MENU) < 0 && GetAsyncKeyState(VK_SHIFT) < 0; }));
  XSetInputFocus(dpy, None, RevertToNone, CurrentTime);
  XSync(dpy, False);
  ASSERT_TRUE(focusIs(None));
  Xdotool(server_.Display(), {"keyup", "alt"});
  XSetInputFocus(dpy, xid, RevertToParent, CurrentTime);
  XSync(dpy, False);
  ASSERT_TRUE(focusIs(xid));
  EXPECT_TRUE(larktest::PumpUntil([] { return GetAsyncKeyState(VK_MENU) >= 0; })) << "Alt is still down";
  EXPECT_LT(GetAsyncKeyState(VK_SHIFT), 0) << "Shift is held";
  Xdotool(server_.Display(), {"keyup", "shift"});
  EXPECT_TRUE(larktest::PumpUntil([] { return GetAsyncKeyState(VK_SHIFT) >= 0; }));
  gSeen.clear();
  Xdotool(server_.Display(), {"key", "Return"});
  ASSERT_TRUE(WaitFor(WM_KEYDOWN)) << "no plain key";
  for (const Seen& s : gSeen) {
    if (s.msg == WM_KEYDOWN) {
      EXPECT_EQ(s.wParam, VK_RETURN);
    }
    EXPECT_NE(s.msg, static_cast<UINT>(WM_SYSKEYDOWN)) << "a key with Alt";
  }
  XCloseDisplay(dpy);
  (void)top;
}

TEST_F(X11Display, TheWindowManagersCloseAsksTheWindowToClose) {
  HWND top = ShowFramedWindow();
  // What a window manager sends when a person closes the window.
  Display* dpy = XOpenDisplay(server_.Display().c_str());
  ASSERT_NE(dpy, nullptr);
  const Window xid = TestWindowXid();
  ASSERT_NE(xid, None);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = xid;
  event.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy, xid, False, NoEventMask, &event);
  XSync(dpy, False);
  XCloseDisplay(dpy);
  ASSERT_TRUE(WaitFor(WM_CLOSE, top));
  // DefWindowProc destroyed it, and its X window went with it.
  larktest::PumpUntilIdle();
  EXPECT_FALSE(IsWindow(top));
  EXPECT_EQ(Xdotool(server_.Display(), {"search", "--name", "X11 test"}), "");
}

TEST_F(X11Display, ResizingFromOutsideSizesAndRepaintsTheWindow) {
  HWND top = ShowFramedWindow();
  const std::string id = Xdotool(server_.Display(), {"search", "--name", "X11 test"});
  gSeen.clear();
  Xdotool(server_.Display(), {"windowsize", id.substr(0, id.find('\n')), "400", "300"});
  ASSERT_TRUE(larktest::PumpUntil([&] {
    RECT r;
    GetWindowRect(top, &r);
    return r.right - r.left == 400 && r.bottom - r.top == 300;
  }));
  ASSERT_TRUE(WaitFor(WM_SIZE, top));
  ASSERT_TRUE(WaitFor(WM_PAINT, top));
  larktest::PumpUntilIdle();
  // The grown part shows the window's own colour.
  POINT origin{0, 0};
  ClientToScreen(top, &origin);
  RECT client;
  GetClientRect(top, &client);
  const Picture screen = CaptureScreen(server_.Display(), dir_.Path());
  EXPECT_EQ(screen.At(origin.x + client.right - 5, origin.y + client.bottom - 5), 0xffffe0u);
}

TEST_F(X11Display, TheClipboardsTextIsSharedWithOtherClients) {
  ShowFramedWindow();
  const std::string xclip = larktest::RequireProgram("xclip");
  ASSERT_FALSE(xclip.empty());
  // Ours, read by another client as UTF-8.
  ASSERT_TRUE(PutClipboardText("caf\xe9 \x80 5"));
  EXPECT_EQ(ReadClipboardOutside(xclip), "caf\xc3\xa9 \xe2\x82\xac 5");

  // Another client's, read by us in Windows-1252.
  int code = -1;
  larktest::RunCommand({"/bin/sh", "-c",
                        "printf 'na\\303\\257ve' | DISPLAY=" + server_.Display() + " " + xclip +
                            " -i -selection clipboard -loops 1 >/dev/null 2>&1 &"},
                       &code);
  ASSERT_TRUE(larktest::PumpUntil([&] {
    larkx11::SyncX11Display();
    if (!OpenClipboard(0)) return false;
    HGLOBAL got = GetClipboardData(CF_TEXT);
    std::string read = got ? static_cast<const char*>(GlobalLock(got)) : "";
    if (got) GlobalUnlock(got);
    CloseClipboard();
    return read == "na\xefve";
  }, 10000));
}

// A client that asks for the clipboard and goes before the answer comes (its window
// destroyed) ends nothing: the answer meets no window, and the next client is answered.
// Each target is answered its own way: the list of targets, the text in either
// encoding, a refusal.
TEST_F(X11Display, AClientGoneBeforeTheClipboardsAnswerEndsNothing) {
  ShowFramedWindow();
  const std::string xclip = larktest::RequireProgram("xclip");
  ASSERT_FALSE(xclip.empty());
  ASSERT_TRUE(PutClipboardText("still here"));
  ::Display* dpy = XOpenDisplay(server_.Display().c_str());
  ASSERT_NE(dpy, nullptr);
  const Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
  const Atom property = XInternAtom(dpy, "X11_TEST_GONE", False);
  for (const char* target : {"TARGETS", "UTF8_STRING", "STRING", "image/png"}) {
    const Window asker = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    XConvertSelection(dpy, clipboard, XInternAtom(dpy, target, False), property, asker, CurrentTime);
    XDestroyWindow(dpy, asker);
  }
  XSync(dpy, False);
  XCloseDisplay(dpy);
  EXPECT_EQ(ReadClipboardOutside(xclip), "still here");
}

// The HTML engine's copy reaches other clients as text, and their text is what its
// paste takes.
TEST_F(X11Display, TheHtmlEnginesClipboardTextIsShared) {
  ShowFramedWindow();
  const std::string xclip = larktest::RequireProgram("xclip");
  ASSERT_FALSE(xclip.empty());
  mshtml::Document doc;
  doc.LoadHTML(u"<p>one <b>two</b> three</p>");
  doc.SetDesignMode(u"on");
  mshtml::TextRange range(doc.GetBody());
  range.SetRange(4, 7);
  doc.GetSelection()->Select(range);
  ASSERT_EQ(mshtml::ExecCommand(doc, u"Copy", false, nullptr, nullptr), S_OK);
  EXPECT_EQ(ReadClipboardOutside(xclip), "two");

  // xclip holds the clipboard until the server ends: each read of the clipboard asks
  // it again, and the paste reads it more than once.
  int code = -1;
  larktest::RunCommand({"/bin/sh", "-c",
                        "printf 'from <x>' | DISPLAY=" + server_.Display() + " " + xclip +
                            " -i -selection clipboard >/dev/null 2>&1 &"},
                       &code);
  range.SetRange(0, 0);
  doc.GetSelection()->Select(range);
  ASSERT_TRUE(larktest::PumpUntil([&] {
    larkx11::SyncX11Display();
    const auto fragment = mshtml::GetClipboardFragment();
    return fragment && fragment->Html.empty() && fragment->Text == u"from <x>";
  }, 10000));
  ASSERT_EQ(mshtml::ExecCommand(doc, u"Paste", false, nullptr, nullptr), S_OK);
  EXPECT_EQ(mshtml::WideToUtf8(doc.GetBody()->GetInnerHTML()), "<P>from &lt;x&gt;one <B>two</B> three</P>");
}

TEST_F(X11Display, ALostConnectionEndsTheMessageLoop) {
  ShowFramedWindow();
  server_.Kill();
  // The loop of a program: it must see WM_QUIT (the test's pumping would swallow it).
  bool quit = false;
  for (int waits = 0; !quit && waits < 200; ++waits) {
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) quit = true;
      DispatchMessage(&msg);
    }
    if (!quit) MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
  ASSERT_TRUE(quit);
  EXPECT_FALSE(larkx11::X11DisplayActive());
  // Painting and input on the dead connection do nothing harmful.
  InvalidateRect(GetForegroundWindow(), nullptr, TRUE);
  larktest::PumpPending();
}

}  // namespace

namespace {

// A blit from the screen reads the root window: what a person sees, other programs'
// windows and the desktop included, exactly as xwd dumps it.
TEST_F(X11Display, ABlitFromTheScreenCopiesWhatXwdSees) {
  ShowFramedWindow();
  const Picture screen = CaptureScreen(server_.Display(), dir_.Path());
  ASSERT_EQ(screen.width, 1024);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 1024;
  info.bmiHeader.biHeight = -768;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(0, &info, DIB_RGB_COLORS, &bits, 0, 0);
  HDC mem = CreateCompatibleDC(0);
  HGDIOBJ old = SelectObject(mem, bitmap);
  HDC screenDC = GetWindowDC(GetDesktopWindow());
  ASSERT_TRUE(BitBlt(mem, 0, 0, 1024, 768, screenDC, 0, 0, SRCCOPY));
  ReleaseDC(GetDesktopWindow(), screenDC);
  int differing = 0;
  const auto* px = static_cast<const uint32_t*>(bits);
  for (int y = 0; y < 768; ++y)
    for (int x = 0; x < 1024; ++x) differing += (px[y * 1024 + x] & 0xFFFFFF) != screen.At(x, y);
  EXPECT_EQ(differing, 0);
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(bitmap);
}

}  // namespace

namespace {

// The top-level X window named caption, as another client finds it (None: there is none).
Window WindowNamed(::Display* dpy, const char* caption) {
  Window root = None, parent = None, found = None;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) return None;
  for (unsigned i = 0; i < count && found == None; ++i) {
    char* name = nullptr;
    if (XFetchName(dpy, children[i], &name) && name != nullptr && std::strcmp(name, caption) == 0) {
      found = children[i];
    }
    if (name != nullptr) XFree(name);
  }
  if (children != nullptr) XFree(children);
  return found;
}

// The window's pixels as the server holds them, 0x00RRGGBB row by row.
std::vector<uint32_t> ReadWindow(::Display* dpy, Window xid, int width, int height) {
  std::vector<uint32_t> out;
  XImage* image = XGetImage(dpy, xid, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  if (image == nullptr) return out;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) out.push_back(static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
  }
  XDestroyImage(image);
  return out;
}

bool Inside(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// An Expose event as a server sends it: count more rectangles of the same exposure follow.
void SendExpose(::Display* dpy, Window xid, const RECT& r, int count) {
  XEvent event{};
  event.xexpose.type = Expose;
  event.xexpose.window = xid;
  event.xexpose.x = r.left;
  event.xexpose.y = r.top;
  event.xexpose.width = r.right - r.left;
  event.xexpose.height = r.bottom - r.top;
  event.xexpose.count = count;
  XSendEvent(dpy, xid, False, ExposureMask, &event);
}

// Another client blacks the window out and then exposes parts of it: the backend puts
// back the exposed rectangles from the window's last frame, and nothing else (what it
// did not put stays black). The rectangles of one exposure are put once its last one
// (count 0) has come.
TEST_F(X11Display, AnExposurePutsBackOnlyTheExposedRectangles) {
  HWND top = ShowFramedWindow();
  std::vector<uint32_t> frame;
  Integer width = 0, height = 0;
  ASSERT_NE(larkwin::Display().Frames(), nullptr);
  ASSERT_TRUE(larkwin::Display().Frames()->Frame(top, &frame, &width, &height));
  for (uint32_t& p : frame) p &= 0xFFFFFF;
  ::Display* peer = XOpenDisplay(server_.Display().c_str());
  ASSERT_NE(peer, nullptr);
  const Window xid = WindowNamed(peer, "X11 test");
  ASSERT_NE(xid, static_cast<Window>(None));
  // Whatever the backend had to put (the exposures of mapping included) is on the server.
  auto settle = [] {
    larkx11::SyncX11Display();
    larktest::PumpPending();
    larkx11::SyncX11Display();
  };
  settle();
  ASSERT_EQ(ReadWindow(peer, xid, width, height), frame);
  GC gc = XCreateGC(peer, xid, 0, nullptr);
  XSetForeground(peer, gc, 0);
  XFillRectangle(peer, xid, gc, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XFreeGC(peer, gc);
  // The window has no background: clearing an area only exposes it.
  const RECT cleared{20, 30, 60, 55};
  XClearArea(peer, xid, cleared.left, cleared.top, 40, 25, True);
  // The first of an exposure in two rectangles (in the client area, not black).
  const RECT first{200, 100, 260, 140}, second{5, 200, 100, 230};
  SendExpose(peer, xid, first, 1);
  XSync(peer, False);
  settle();
  std::vector<uint32_t> shown = ReadWindow(peer, xid, width, height);
  ASSERT_EQ(shown.size(), frame.size());
  int wrong = 0, firstBlack = 0, firstInFrame = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
      if (Inside(first, x, y)) {
        firstBlack += shown[i] == 0;
        firstInFrame += frame[i] != 0;
      } else {
        wrong += shown[i] != (Inside(cleared, x, y) ? frame[i] : 0u);
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "only the cleared area is back";
  EXPECT_GT(firstInFrame, 0);
  EXPECT_EQ(firstBlack, (first.right - first.left) * (first.bottom - first.top))
      << "nothing is put before the exposure's last rectangle";
  // The last rectangle: both of the exposure are put back.
  SendExpose(peer, xid, second, 0);
  XFlush(peer);
  auto expected = [&] {
    std::vector<uint32_t> out(frame.size(), 0);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const size_t i = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
        if (Inside(cleared, x, y) || Inside(first, x, y) || Inside(second, x, y)) out[i] = frame[i];
      }
    }
    return out;
  }();
  EXPECT_TRUE(larktest::PumpUntil([&] { return ReadWindow(peer, xid, width, height) == expected; }));
  XCloseDisplay(peer);
}

// Frames presented one after another reach the window in order, the last one shown,
// with no XSync from anyone: through shared memory each frame waits for the server's
// word that it read the one before, and plain XPutImage needs no waiting.
TEST(X11Present, PresentsInARowShowTheLastFrame) {
  const struct {
    const char* what;
    bool sharedMemory;
  } cases[] = {{"shared memory", true}, {"XPutImage", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    larktest::XvfbServer server;
    ASSERT_TRUE(server.Start(1024, 768, 24));
    if (c.sharedMemory) {
      unsetenv("LARK_X11_NO_SHM");
    } else {
      setenv("LARK_X11_NO_SHM", "1", 1);
    }
    ASSERT_TRUE(larkx11::UseX11Display(server.Display()));
    RegisterColourClass();
    const int width = 200, height = 150;
    HWND hWnd = MakeWindow(WS_POPUP | WS_VISIBLE, 40, 30, width, height, 0, RGB(255, 255, 255), "X11 presents");
    UpdateWindow(hWnd);
    larktest::PumpUntilIdle();
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    larkwin::PixelView view;
    view.bits = reinterpret_cast<uint8_t*>(pixels.data());
    view.width = width;
    view.height = height;
    view.stride = width * 4;
    const RECT all{0, 0, width, height};
    for (uint32_t i = 1; i <= 30; ++i) {
      std::fill(pixels.begin(), pixels.end(), 0x400000u | (i << 8) | (255 - i));
      larkwin::Display().Present(hWnd, all, view);
    }
    // A small damaged rectangle over the last whole frame.
    const RECT damaged{50, 40, 90, 60};
    for (int y = damaged.top; y < damaged.bottom; ++y) {
      for (int x = damaged.left; x < damaged.right; ++x) pixels[static_cast<size_t>(y) * width + x] = 0xff00ffu;
    }
    larkwin::Display().Present(hWnd, damaged, view);
    ::Display* peer = XOpenDisplay(server.Display().c_str());
    ASSERT_NE(peer, nullptr);
    const Window xid = WindowNamed(peer, "X11 presents");
    ASSERT_NE(xid, static_cast<Window>(None));
    EXPECT_TRUE(larktest::PumpUntil([&] { return ReadWindow(peer, xid, width, height) == pixels; }));
    XCloseDisplay(peer);
    DestroyWindow(hWnd);
    larkx11::CloseX11Display();
    larktest::PumpPending();
    unsetenv("LARK_X11_NO_SHM");
  }
}

}  // namespace
