// The notification area on an X display, against a real system tray (trayer, which
// docks icons by the freedesktop protocol) on Xvfb, with xdotool as the person; and
// the screen's metrics taken from the X screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/shell/NotifyAreaPresenter.h"
#include "platform/shell/ShellApi.h"
#include "platform/sim/Screen.h"
#include "platform/win/Display.h"
#include "platform/win/Gdi.h"
#include "platform/win/Input.h"
#include "platform/win/Messages.h"
#include "platform/win/Window.h"
#include "platform/x11/TrayBalloon.h"
#include "platform/x11/X11Display.h"
#include "tests/support/ImageMagick.h"
#include "tests/support/Peers.h"
#include "tests/support/Pump.h"
#include "tests/support/XServer.h"
// Last: Xlib's macros (Status, Bool, ...) must not meet the headers above.
#include "platform/x11/XlibIncludes.h"

namespace {

constexpr UINT kCallback = WM_USER + 77;
constexpr UINT kIconId = 5;

std::vector<LPARAM> gCallbacks;
int gGoneNotices = 0;

LRESULT OwnerProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kCallback && wParam == kIconId) gCallbacks.push_back(lParam);
  if (msg == larkshell::NotifyAreaGoneMessage()) ++gGoneNotices;
  return DefWindowProc(hWnd, msg, wParam, lParam);
}

bool Called(LPARAM what) { return std::find(gCallbacks.begin(), gCallbacks.end(), what) != gCallbacks.end(); }

// A 16 x 16 icon: a red square with a white middle.
HICON MakeIcon() {
  HDC screen = GetDC(0);
  HBITMAP colour = CreateCompatibleBitmap(screen, 16, 16);
  HBITMAP mask = CreateBitmap(16, 16, 1, 1, nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(dc, colour);
  RECT all{0, 0, 16, 16}, middle{5, 5, 11, 11};
  HBRUSH red = CreateSolidBrush(RGB(220, 0, 0));
  FillRect(dc, &all, red);
  DeleteObject(red);
  FillRect(dc, &middle, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SelectObject(dc, mask);
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));  // opaque everywhere
  SelectObject(dc, old);
  DeleteDC(dc);
  ReleaseDC(0, screen);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = colour;
  info.hbmMask = mask;
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(colour);
  DeleteObject(mask);
  return icon;
}

// A system tray of the test's own, on the test's connection: it owns the tray
// selection, announces itself (or not) and hears the icons' dock requests; it embeds an
// icon only when told to, into a window of its own.
class FakeTray {
 public:
  explicit FakeTray(::Display* dpy) : dpy_(dpy) {
    const Window root = DefaultRootWindow(dpy_);
    window_ = XCreateSimpleWindow(dpy_, root, 0, 0, 1, 1, 0, 0, 0);
    socket_ = XCreateSimpleWindow(dpy_, root, 0, 0, 24, 24, 0, 0, 0);
    selection_ = XInternAtom(dpy_, "_NET_SYSTEM_TRAY_S0", False);
    opcode_ = XInternAtom(dpy_, "_NET_SYSTEM_TRAY_OPCODE", False);
    XSync(dpy_, False);
  }
  ~FakeTray() {
    if (window_ != None) XDestroyWindow(dpy_, window_);
    // An embedded icon goes back to the root first, as a tray's save-set gives it back.
    if (embedded_ != None) XReparentWindow(dpy_, embedded_, DefaultRootWindow(dpy_), 0, 0);
    XDestroyWindow(dpy_, socket_);
    XSync(dpy_, False);
  }
  // Takes the selection, with or without the MANAGER message on the root window.
  void Own(bool announce) {
    const Window root = DefaultRootWindow(dpy_);
    XSetSelectionOwner(dpy_, selection_, window_, CurrentTime);
    if (announce) {
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = root;
      event.xclient.message_type = XInternAtom(dpy_, "MANAGER", False);
      event.xclient.format = 32;
      event.xclient.data.l[0] = CurrentTime;
      event.xclient.data.l[1] = static_cast<long>(selection_);
      event.xclient.data.l[2] = static_cast<long>(window_);
      XSendEvent(dpy_, root, False, StructureNotifyMask, &event);
    }
    XSync(dpy_, False);
  }
  // The tray goes: its window (the selection's owner) is destroyed. After two round
  // trips the server has written the news to every client that watches the window.
  void Go() {
    XDestroyWindow(dpy_, window_);
    window_ = None;
    XSync(dpy_, False);
    XSync(dpy_, False);
  }
  void Embed(Window icon) {
    XReparentWindow(dpy_, icon, socket_, 0, 0);
    embedded_ = icon;
    XSync(dpy_, False);
  }
  // Whether the icon's window asked this tray to dock it (since the tray was made).
  bool AskedToDock(Window icon) {
    XSync(dpy_, False);
    XEvent event;
    while (window_ != None && XCheckTypedWindowEvent(dpy_, window_, ClientMessage, &event)) {
      if (event.xclient.message_type == opcode_ && event.xclient.data.l[1] == 0)
        asked_.push_back(static_cast<Window>(event.xclient.data.l[2]));
    }
    return std::find(asked_.begin(), asked_.end(), icon) != asked_.end();
  }

 private:
  ::Display* dpy_;
  Window window_ = None;
  Window socket_ = None;
  Window embedded_ = None;
  Atom selection_ = None;
  Atom opcode_ = None;
  std::vector<Window> asked_;
};

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

class X11Tray : public ::testing::Test {
 protected:
  void SetUp() override {
    gCallbacks.clear();
    ASSERT_TRUE(StartServer());
    ASSERT_TRUE(larkx11::UseX11Display(server_.Display()));
    peek_ = XOpenDisplay(server_.Display().c_str());
    ASSERT_NE(peek_, nullptr);
    WNDCLASS wc;
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = "X11TrayOwner";
    RegisterClass(&wc);
    owner_ = CreateWindowEx(0, "X11TrayOwner", "owner", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0, nullptr);
    icon_ = MakeIcon();
  }
  void TearDown() override {
    if (owner_ != 0) {
      NOTIFYICONDATAA data = Data(0);
      Shell_NotifyIconA(NIM_DELETE, &data);
      DestroyWindow(owner_);
    }
    if (icon_ != 0) DestroyIcon(icon_);
    tray_.Stop();
    if (peek_ != nullptr) XCloseDisplay(peek_);
    larkx11::CloseX11Display();
    larktest::PumpPending();
  }

  // The display the tray and the icon are on.
  virtual bool StartServer() { return server_.Start(1024, 768, 24); }

  NOTIFYICONDATAA Data(UINT flags) {
    NOTIFYICONDATAA data;
    data.cbSize = sizeof data;
    data.hWnd = owner_;
    data.uID = kIconId;
    data.uFlags = flags;
    data.uCallbackMessage = kCallback;
    data.hIcon = icon_;
    std::snprintf(data.szTip, sizeof data.szTip, "%s", "Tray test");
    return data;
  }

  void StartTray() {
    ASSERT_TRUE(tray_.Start({larktest::RequireProgram("trayer"), "--edge", "bottom", "--align", "right",
                             "--widthtype", "request", "--height", "24", "--transparent", "false",
                             "--SetDockType", "true"},
                            {}, {{"DISPLAY", server_.Display()}}));
  }

  std::string Xdotool(std::vector<std::string> args, int* code = nullptr) {
    std::vector<std::string> argv = {"env", "DISPLAY=" + server_.Display(), larktest::RequireProgram("xdotool")};
    argv.insert(argv.end(), args.begin(), args.end());
    return Trim(larktest::RunCommand(argv, code));
  }

  // The icon's window as the tray shows it (0 while it is not shown).
  Window ShownIconWindow() {
    const std::string found = Xdotool({"search", "--onlyvisible", "--classname", "larkspool-tray"});
    return found.empty() ? 0 : static_cast<Window>(std::stoul(found.substr(0, found.find('\n'))));
  }
  Window ParentOf(Window xid) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(peek_, xid, &root, &parent, &children, &count)) return 0;
    if (children != nullptr) XFree(children);
    return parent;
  }
  // The icon window's top left corner on the screen.
  POINT ScreenPointOf(Window xid) {
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(peek_, xid, DefaultRootWindow(peek_), 0, 0, &x, &y, &child);
    return POINT{x, y};
  }
  // Waits until the tray shows the icon, as the area says and the server shows.
  Window WaitForDockedIcon() {
    Window xid = 0;
    EXPECT_TRUE(larktest::PumpUntil(
        [&] {
          if (!larkshell::NotifyAreaPresented()) return false;
          xid = ShownIconWindow();
          return xid != 0 && ParentOf(xid) != DefaultRootWindow(peek_);
        },
        20000))
        << tray_.Log();
    return xid;
  }

  // Adds the icon; its window once the tray was asked to dock it (0 if never).
  Window AddIconDockedBy(FakeTray& tray) {
    NOTIFYICONDATAA data = Data(NIF_MESSAGE | NIF_ICON | NIF_TIP);
    EXPECT_TRUE(Shell_NotifyIconA(NIM_ADD, &data));
    return DockedBy(tray);
  }
  // The tray announces itself and embeds the icon added then: its window (0 if the
  // tray was never asked to dock it).
  Window EmbeddedIcon(FakeTray& tray) {
    tray.Own(true);
    const Window icon = AddIconDockedBy(tray);
    if (icon != 0) tray.Embed(icon);
    Settle();
    return icon;
  }
  // The program's icon window, once a tray was asked to dock it (0 until then).
  Window DockedBy(FakeTray& tray) {
    Window found = 0;
    larktest::PumpUntil([&] {
      const std::string windows = Xdotool({"search", "--classname", "larkspool-tray"});
      if (windows.empty()) return false;
      const Window xid = static_cast<Window>(std::stoul(windows.substr(0, windows.find('\n'))));
      if (tray.AskedToDock(xid)) found = xid;
      return found != 0;
    });
    return found;
  }
  // The windows hear that no tray is left, and the area is presented no more.
  static void ExpectToldNoTrayIsLeft() {
    ASSERT_TRUE(larktest::PumpUntil([] { return gGoneNotices > 0; }));
    EXPECT_FALSE(larkshell::NotifyAreaPresented());
  }
  // Everything the program's connection has been sent is handled.
  static void Settle() {
    larkx11::SyncX11Display();
    ASSERT_TRUE(larktest::PumpUntilIdle());
  }

  larktest::XvfbServer server_;
  larktest::PeerProcess tray_;
  ::Display* peek_ = nullptr;  // the test's own connection, to look at the server
  HWND owner_ = 0;
  HICON icon_ = 0;
};

// Without a tray the icon waits unseen and the area says it is not presented; once a
// tray starts, it takes the icon, which it embeds in its own window at the screen's
// bottom right and shows painted.
TEST_F(X11Tray, TheIconDocksInATrayThatStartsLater) {
  NOTIFYICONDATAA data = Data(NIF_MESSAGE | NIF_ICON | NIF_TIP);
  ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &data));
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_FALSE(larkshell::NotifyAreaPresented());
  EXPECT_EQ(ShownIconWindow(), 0u);

  StartTray();
  const Window xid = WaitForDockedIcon();
  ASSERT_NE(xid, 0u);
  const POINT at = ScreenPointOf(xid);
  EXPECT_GT(at.x, 1024 - 60);
  EXPECT_GT(at.y, 768 - 30);

  // The icon's pixels: its red square, white in the middle, as xwd sees the screen.
  larkx11::SyncX11Display();
  ASSERT_TRUE(larktest::PumpUntil([&] {
    XWindowAttributes attrs{};
    XGetWindowAttributes(peek_, xid, &attrs);
    XImage* image = XGetImage(peek_, xid, 0, 0, static_cast<unsigned>(attrs.width),
                              static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    const int cx = attrs.width / 2, cy = attrs.height / 2;
    const unsigned long middle = XGetPixel(image, cx, cy);
    const unsigned long edge = XGetPixel(image, cx - 6, cy);
    XDestroyImage(image);
    return middle == 0xFFFFFF && edge == 0xDC0000;
  }));
  int code = -1;
  const std::string shot = LARK_TEST_BINARY_DIR "/x11_tray_docked.png";
  const std::string dump =
      larktest::RunCommand({larktest::RequireProgram("xwd"), "-root", "-silent", "-display", server_.Display()}, &code);
  std::ofstream(shot + ".xwd", std::ios::binary) << dump;
  larktest::RunCommand(larktest::MagickConvert({"xwd:" + shot + ".xwd", shot}), &code);
  EXPECT_EQ(code, 0);

  // Removed, the icon leaves the tray.
  ASSERT_TRUE(Shell_NotifyIconA(NIM_DELETE, &data));
  ASSERT_TRUE(larktest::PumpUntil([&] { return ShownIconWindow() == 0; }));
}

// A person's clicks on the docked icon reach its owner as the shell's callback
// messages: a click, a right click, a double click (with the version 3 extras when
// the owner asked for them).
TEST_F(X11Tray, ClicksOnTheIconReachItsOwner) {
  StartTray();
  NOTIFYICONDATAA data = Data(NIF_MESSAGE | NIF_ICON | NIF_TIP);
  ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &data));
  const Window xid = WaitForDockedIcon();
  ASSERT_NE(xid, 0u);
  const std::string window = std::to_string(xid);

  Xdotool({"mousemove", "--window", window, "8", "8", "click", "1"});
  ASSERT_TRUE(larktest::PumpUntil([] { return Called(WM_LBUTTONUP); }));
  EXPECT_TRUE(Called(WM_LBUTTONDOWN));
  EXPECT_TRUE(Called(WM_MOUSEMOVE));
  POINT cursor{};
  GetCursorPos(&cursor);
  const POINT at = ScreenPointOf(xid);
  EXPECT_EQ(cursor.x, at.x + 8) << "the owner finds the cursor where the click was";
  EXPECT_EQ(cursor.y, at.y + 8);

  Xdotool({"click", "3"});
  ASSERT_TRUE(larktest::PumpUntil([] { return Called(WM_RBUTTONUP); }));
  EXPECT_TRUE(Called(WM_RBUTTONDOWN));
  EXPECT_FALSE(Called(WM_CONTEXTMENU)) << "only for version 3";

  gCallbacks.clear();
  Xdotool({"click", "--repeat", "2", "--delay", "60", "1"});
  ASSERT_TRUE(larktest::PumpUntil([] { return Called(WM_LBUTTONDBLCLK); }));

  data.uVersion = NOTIFYICON_VERSION;
  ASSERT_TRUE(Shell_NotifyIconA(NIM_SETVERSION, &data));
  gCallbacks.clear();
  Xdotool({"click", "3"});
  ASSERT_TRUE(larktest::PumpUntil([] { return Called(WM_CONTEXTMENU); }));
}

// A balloon shows as a popup beside the docked icon, with its title and text; a
// click on it closes it and tells the owner.
TEST_F(X11Tray, ABalloonShowsBesideTheIconAndAClickClosesIt) {
  StartTray();
  NOTIFYICONDATAA data = Data(NIF_MESSAGE | NIF_ICON | NIF_TIP);
  ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &data));
  const Window xid = WaitForDockedIcon();
  ASSERT_NE(xid, 0u);
  data.uFlags = NIF_INFO;
  std::snprintf(data.szInfoTitle, sizeof data.szInfoTitle, "%s", "Subscribed");
  std::snprintf(data.szInfo, sizeof data.szInfo, "%s", "Tones and more \x97 a feed of tones");
  data.dwInfoFlags = NIIF_INFO;
  ASSERT_TRUE(Shell_NotifyIconA(NIM_MODIFY, &data));
  ASSERT_TRUE(larktest::PumpUntil([] { return Called(NIN_BALLOONSHOW); }));

  HWND balloon = 0;
  for (HWND shown : larkwin::ShownTopLevelWindows()) {
    char name[64] = {};
    GetClassName(shown, name, sizeof name);
    if (std::string(name) == "LarkTrayBalloon" && IsWindowVisible(shown)) balloon = shown;
  }
  ASSERT_NE(balloon, HWND{0});
  RECT rect{};
  GetWindowRect(balloon, &rect);
  const POINT icon = ScreenPointOf(xid);
  EXPECT_LE(rect.bottom, icon.y) << "above the icon at the screen's bottom";
  EXPECT_GT(rect.bottom, icon.y - 20);
  EXPECT_GE(rect.left, 0);
  EXPECT_LE(rect.right, 1024);
  ASSERT_TRUE(larktest::PumpUntilIdle());
  larkx11::SyncX11Display();
  int code = -1;
  const std::string shot = LARK_TEST_BINARY_DIR "/x11_tray_balloon.png";
  const std::string dump =
      larktest::RunCommand({larktest::RequireProgram("xwd"), "-root", "-silent", "-display", server_.Display()}, &code);
  std::ofstream(shot + ".xwd", std::ios::binary) << dump;
  larktest::RunCommand(larktest::MagickConvert({"xwd:" + shot + ".xwd", shot}), &code);

  Xdotool({"mousemove", std::to_string(rect.left + 20), std::to_string(rect.top + 10), "click", "1"});
  ASSERT_TRUE(larktest::PumpUntil([] { return Called(NIN_BALLOONUSERCLICK); }));
  ASSERT_TRUE(larktest::PumpUntil([&] { return !IsWindow(balloon); }));
}

// On two monitors (1280 x 1024 beside 1024 x 768) the tray stands at the first one's
// bottom right: the balloon shows beside the icon on that monitor, not across the
// edge onto the other.
class X11TrayOnTwoMonitors : public X11Tray {
 protected:
  bool StartServer() override { return server_.StartMonitors({{1280, 1024}, {1024, 768}}); }
};

TEST_F(X11TrayOnTwoMonitors, TheBalloonStaysOnTheIconsMonitor) {
  StartTray();
  NOTIFYICONDATAA data = Data(NIF_MESSAGE | NIF_ICON | NIF_TIP);
  ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &data));
  const Window xid = WaitForDockedIcon();
  ASSERT_NE(xid, 0u);
  const POINT icon = ScreenPointOf(xid);
  ASSERT_GT(icon.x, 1280 - 100) << "the tray is not at the first monitor's right end";
  ASSERT_LT(icon.x, 1280);
  data.uFlags = NIF_INFO;
  std::snprintf(data.szInfoTitle, sizeof data.szInfoTitle, "%s", "Subscribed");
  std::snprintf(data.szInfo, sizeof data.szInfo, "%s", "Larks at dusk");
  ASSERT_TRUE(Shell_NotifyIconA(NIM_MODIFY, &data));
  ASSERT_TRUE(larktest::PumpUntil([] { return Called(NIN_BALLOONSHOW); }));
  HWND balloon = 0;
  for (HWND shown : larkwin::ShownTopLevelWindows()) {
    char name[64] = {};
    GetClassName(shown, name, sizeof name);
    if (std::string(name) == "LarkTrayBalloon" && IsWindowVisible(shown)) balloon = shown;
  }
  ASSERT_NE(balloon, HWND{0});
  RECT rect{};
  GetWindowRect(balloon, &rect);
  EXPECT_LE(rect.bottom, icon.y) << "above the icon at the monitor's bottom";
  EXPECT_GE(rect.left, 0);
  EXPECT_LE(rect.right, 1280) << "across the edge onto the second monitor";
}

// The balloon of a subscription, for titles of many lengths (some wrap their last word
// onto a line of its own; one is a word wider than the balloon): laid out as its
// paint lays it out, at the width of the rectangle it paints in, every line lies
// inside that rectangle, the window shows exactly that layout, and the balloon is
// wholly on the screen.
TEST_F(X11Tray, EveryLineOfABalloonShowsInsideIt) {
  StartTray();
  NOTIFYICONDATAA data = Data(NIF_MESSAGE | NIF_ICON | NIF_TIP);
  ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &data));
  ASSERT_NE(WaitForDockedIcon(), 0u);
  const std::string titles[] = {
      "Slow Picture Show", "Notes From Home", "Evening Talk Hour", "X",
      "The Long Evening Programme of Talk and Tunes",
      std::string(63, 'W'),  // one word, wider than the balloon
  };
  std::vector<std::pair<bool, std::string>> cases;  // FreeType or the built-in font, and a title
  for (const bool freeType : {true, false})
    for (const std::string& title : titles) cases.emplace_back(freeType, title);
  for (const auto& [freeType, title] : cases) {
    SCOPED_TRACE(title + (freeType ? " (FreeType)" : " (built-in font)"));
    ASSERT_TRUE(sim::UseFreeTypeFonts(freeType)) << "FreeType and the DejaVu faces are needed";
    const std::string text = "You have subscribed to " + title + ". You can now close the browser window.";
    data.uFlags = NIF_INFO;
    std::snprintf(data.szInfoTitle, sizeof data.szInfoTitle, "%s", title.c_str());
    std::snprintf(data.szInfo, sizeof data.szInfo, "%s", text.c_str());
    data.dwInfoFlags = NIIF_INFO;
    ASSERT_TRUE(Shell_NotifyIconA(NIM_MODIFY, &data));
    HWND balloon = 0;
    ASSERT_TRUE(larktest::PumpUntil([&] {
      for (HWND shown : larkwin::ShownTopLevelWindows()) {
        const larkx11::BalloonText* b = larkx11::TrayBalloonText(shown);
        if (b != nullptr && b->title == title && IsWindowVisible(shown)) balloon = shown;
      }
      return balloon != 0;
    }));
    ASSERT_TRUE(larktest::PumpUntilIdle());
    const larkx11::BalloonText shown = *larkx11::TrayBalloonText(balloon);
    EXPECT_EQ(shown.text, text);

    RECT window{}, client{};
    GetWindowRect(balloon, &window);
    GetClientRect(balloon, &client);
    EXPECT_GE(window.left, 0);
    EXPECT_GE(window.top, 0);
    EXPECT_LE(window.right, 1024);
    EXPECT_LE(window.bottom, 768);
    const RECT area = larkx11::BalloonTextRect(balloon);
    EXPECT_EQ(area.left, client.left + larkx11::kBalloonPad);
    EXPECT_EQ(area.right, client.right - larkx11::kBalloonPad);
    EXPECT_EQ(area.bottom, client.bottom - larkx11::kBalloonPad);
    const Integer areaW = area.right - area.left;
    const Integer areaH = area.bottom - area.top;

    // The layout at the paint's width, drawn on a bitmap with room below it to spare.
    HDC dc = GetDC(balloon);
    RECT measured{0, 0, areaW, 0};
    const Integer needed = larkx11::LayOutBalloon(dc, shown, measured, true);
    EXPECT_LE(needed, areaH) << "a line below the balloon's text area";
    EXPECT_GT(needed, 0);
    const Integer spareH = needed + 40;
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, areaW, spareH);
    const HGDIOBJ oldBitmap = SelectObject(mem, bitmap);
    RECT all{0, 0, areaW, spareH};
    FillRect(mem, &all, GetSysColorBrush(COLOR_INFOBK));
    SetBkMode(mem, TRANSPARENT);
    SetTextColor(mem, GetSysColor(COLOR_INFOTEXT));
    larkx11::LayOutBalloon(mem, shown, all, false);
    // The window shows that layout, line for line, and nothing of it lies lower.
    int differ = 0, inkBelow = 0;
    for (Integer y = 0; y < spareH; ++y)
      for (Integer x = 0; x < areaW; ++x) {
        const COLORREF want = GetPixel(mem, x, y);
        if (y < areaH) {
          if (GetPixel(dc, area.left + x, area.top + y) != want) ++differ;
        } else if (want != GetSysColor(COLOR_INFOBK)) {
          ++inkBelow;
        }
      }
    EXPECT_EQ(differ, 0) << "the window's text is not the layout measured at its width";
    EXPECT_EQ(inkBelow, 0) << "text the balloon has no room for";
    SelectObject(mem, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(mem);
    ReleaseDC(balloon, dc);
  }
  sim::UseFreeTypeFonts(false);
}

// The tray goes (killed by its process id): the area is no longer presented, every
// top-level window hears of it, and the icon does not stray onto the screen; a new
// tray takes it again.
TEST_F(X11Tray, ANewTrayTakesTheIconAfterTheOldOneWent) {
  StartTray();
  NOTIFYICONDATAA data = Data(NIF_MESSAGE | NIF_ICON | NIF_TIP);
  ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &data));
  ASSERT_NE(WaitForDockedIcon(), 0u);
  ASSERT_TRUE(larktest::PumpUntilIdle());
  gGoneNotices = 0;
  tray_.Kill();
  ASSERT_TRUE(larktest::PumpUntil([] { return gGoneNotices > 0; }, 20000)) << "the owner hears the tray went";
  EXPECT_FALSE(larkshell::NotifyAreaPresented());
  ASSERT_TRUE(larktest::PumpUntil([&] { return ShownIconWindow() == 0; }, 20000));
  StartTray();
  ASSERT_NE(WaitForDockedIcon(), 0u);
}

// A tray that takes over from another (announcing itself) is asked to dock the icon,
// even the one the other had embedded; the old one going then changes nothing, and
// only the new one going tells the windows that the tray is gone.
TEST_F(X11Tray, ATrayTakingOverGetsTheIconAndTheOldOneGoingChangesNothing) {
  FakeTray first(peek_);
  const Window icon = EmbeddedIcon(first);
  ASSERT_NE(icon, 0u);
  FakeTray second(peek_);
  second.Own(true);
  ASSERT_EQ(DockedBy(second), icon);
  gGoneNotices = 0;
  first.Go();
  Settle();
  EXPECT_EQ(gGoneNotices, 0);
  EXPECT_TRUE(larkshell::NotifyAreaPresented());
  second.Go();
  ExpectToldNoTrayIsLeft();
}

// The tray watched goes after another took the selection without a word: the icon
// goes to the new one, and nobody is told that the tray is gone.
TEST_F(X11Tray, ASilentNewOwnerIsFoundWhenTheOldTrayGoes) {
  FakeTray first(peek_);
  first.Own(true);
  const Window icon = AddIconDockedBy(first);
  ASSERT_NE(icon, 0u);
  FakeTray second(peek_);
  second.Own(false);
  Settle();
  gGoneNotices = 0;
  first.Go();
  EXPECT_EQ(DockedBy(second), icon);
  Settle();
  EXPECT_EQ(gGoneNotices, 0);
}

// The tray goes while the program is busy with the display: the request that sends the
// program's work reads the news in with whatever else has come, and it is heard all
// the same, although nothing more comes from the server.
TEST_F(X11Tray, ATrayGoingWhileTheProgramSendsWorkIsHeard) {
  FakeTray tray(peek_);
  ASSERT_NE(EmbeddedIcon(tray), 0u);
  gGoneNotices = 0;
  tray.Go();
  // A new tip for the docked icon: the program only flushes its connection.
  NOTIFYICONDATAA data = Data(NIF_TIP);
  std::snprintf(data.szTip, sizeof data.szTip, "%s", "Another tip");
  ASSERT_TRUE(Shell_NotifyIconA(NIM_MODIFY, &data));
  ExpectToldNoTrayIsLeft();
}

// A tray announces itself and goes, and the tray before it goes too, all before the
// program reads a word of it: the windows are told that no tray is left.
TEST_F(X11Tray, TraysThatCameAndWentUnreadAreTold) {
  FakeTray first(peek_);
  first.Own(true);
  ASSERT_NE(AddIconDockedBy(first), 0u);
  Settle();
  gGoneNotices = 0;
  {
    FakeTray brief(peek_);
    brief.Own(true);
    brief.Go();
  }
  first.Go();
  ExpectToldNoTrayIsLeft();
}

// The tray goes just before the program asks it to dock an icon (its going not read
// yet): the request fails at the server, and the program goes on and hears of it.
TEST_F(X11Tray, AskingATrayThatJustWentIsHarmless) {
  FakeTray first(peek_);
  first.Own(true);
  Settle();
  gGoneNotices = 0;
  first.Go();
  NOTIFYICONDATAA data = Data(NIF_MESSAGE | NIF_ICON | NIF_TIP);
  ASSERT_TRUE(Shell_NotifyIconA(NIM_ADD, &data));
  ExpectToldNoTrayIsLeft();
  // A tray that comes later takes the icon.
  FakeTray second(peek_);
  second.Own(true);
  EXPECT_NE(DockedBy(second), 0u);
}

// GetSystemMetrics tells the X screen's size, whatever it is; the headless screen's
// comes back with the headless backend.
TEST(X11Screen, TheMetricsAreTheXScreens) {
  larktest::XvfbServer server;
  ASSERT_TRUE(server.Start(1280, 900, 24));
  ASSERT_TRUE(larkx11::UseX11Display(server.Display()));
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 900);
  EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 1280);
  HDC screen = GetDC(0);
  EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 1280);
  EXPECT_EQ(GetDeviceCaps(screen, VERTRES), 900);
  ReleaseDC(0, screen);
  larkx11::CloseX11Display();
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
}

}  // namespace
