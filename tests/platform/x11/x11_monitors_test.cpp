// The monitors of a real X server as the window layer answers for them: Xinerama's
// heads on a nested server that joins two screens, RandR's monitors on an Xvfb
// whose screen is split by another client (and followed when they change).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win/Display.h"
#include "platform/win/Gdi.h"
#include "platform/win/Messages.h"
#include "platform/win/Monitor.h"
#include "platform/win/Window.h"
#include "platform/x11/X11Display.h"
#include "tests/support/Pump.h"
#include "tests/support/XServer.h"
// Last: Xlib's macros (Status, Bool, ...) must not meet the headers above.
#include "platform/x11/XlibIncludes.h"

namespace {

struct ShownMonitor {
  RECT rect;
  RECT clipped;
  bool primary;
};

BOOL CollectMonitor(HMONITOR monitor, HDC, RECT* clipped, LPARAM data) {
  MONITORINFO info;
  EXPECT_TRUE(GetMonitorInfo(monitor, &info));
  reinterpret_cast<std::vector<ShownMonitor>*>(data)->push_back(
      ShownMonitor{info.rcMonitor, *clipped, (info.dwFlags & MONITORINFOF_PRIMARY) != 0});
  return TRUE;
}

std::vector<ShownMonitor> ShownMonitors(const RECT* clip = nullptr) {
  std::vector<ShownMonitor> out;
  EXPECT_TRUE(EnumDisplayMonitors(0, clip, &CollectMonitor, reinterpret_cast<LPARAM>(&out)));
  return out;
}

std::string Text(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

HWND MakeOverlapped(int x, int y, int width, int height) {
  WNDCLASS wc;
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = "X11MonitorTest";
  RegisterClass(&wc);
  return CreateWindowEx(0, "X11MonitorTest", "Monitor test", WS_OVERLAPPEDWINDOW, x, y, width, height, 0, 0, 0,
                        nullptr);
}

// 1280 x 1024 beside 1024 x 768: the rows below the smaller one are on no monitor.
class X11UnevenMonitors : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new larktest::XvfbServer;
    if (!server_->StartMonitors({{1280, 1024}, {1024, 768}})) {
      delete server_;
      server_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(server_, nullptr) << "the nested server did not start";
    ASSERT_TRUE(larkx11::UseX11Display(server_->Display()));
  }
  void TearDown() override {
    larkx11::CloseX11Display();
    larktest::PumpPending();
  }

  static larktest::XvfbServer* server_;
};

larktest::XvfbServer* X11UnevenMonitors::server_ = nullptr;

TEST_F(X11UnevenMonitors, TheMetricsAndMonitorsAreTheServers) {
  // The screen is the primary monitor; the virtual screen the whole desktop.
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1024);
  EXPECT_EQ(GetSystemMetrics(SM_XVIRTUALSCREEN), 0);
  EXPECT_EQ(GetSystemMetrics(SM_YVIRTUALSCREEN), 0);
  EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 2304);
  EXPECT_EQ(GetSystemMetrics(SM_CYVIRTUALSCREEN), 1024);
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);

  const std::vector<ShownMonitor> all = ShownMonitors();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(Text(all[0].rect), "0,0 1280,1024");
  EXPECT_TRUE(all[0].primary);
  EXPECT_EQ(Text(all[1].rect), "1280,0 2304,768");
  EXPECT_FALSE(all[1].primary);
  // Without a window manager nothing is taken from a monitor.
  MONITORINFO info;
  ASSERT_TRUE(GetMonitorInfo(MonitorFromPoint(POINT{1500, 100}, MONITOR_DEFAULTTONULL), &info));
  EXPECT_EQ(Text(info.rcWork), "1280,0 2304,768");
  // Cut to a rectangle, only the monitors it meets.
  const RECT clip{1200, 700, 1400, 900};
  const std::vector<ShownMonitor> cut = ShownMonitors(&clip);
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(Text(cut[0].clipped), "1200,700 1280,900");
  EXPECT_EQ(Text(cut[1].clipped), "1280,700 1400,768");
  const RECT rightOnly{1500, 10, 1600, 20};
  EXPECT_EQ(ShownMonitors(&rightOnly).size(), 1u);
}

TEST_F(X11UnevenMonitors, PointsRectanglesAndWindowsFindTheirMonitor) {
  const HMONITOR left = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTONULL);
  const HMONITOR right = MonitorFromPoint(POINT{1280, 0}, MONITOR_DEFAULTTONULL);
  ASSERT_NE(left, 0u);
  ASSERT_NE(right, 0u);
  ASSERT_NE(left, right);
  struct PointCase {
    POINT pt;
    DWORD flags;
    HMONITOR expected;
  };
  const PointCase points[] = {
      {{1279, 1023}, MONITOR_DEFAULTTONULL, left},
      {{2303, 767}, MONITOR_DEFAULTTONULL, right},
      // Below the smaller monitor: on none of them.
      {{2000, 1000}, MONITOR_DEFAULTTONULL, 0},
      {{2000, 1000}, MONITOR_DEFAULTTOPRIMARY, left},
      {{2000, 1000}, MONITOR_DEFAULTTONEAREST, right},
      {{1300, 1000}, MONITOR_DEFAULTTONEAREST, left},
      {{-50, 300}, MONITOR_DEFAULTTONEAREST, left},
  };
  for (const PointCase& c : points) {
    EXPECT_EQ(MonitorFromPoint(c.pt, c.flags), c.expected) << c.pt.x << "," << c.pt.y << " flags " << c.flags;
  }
  struct RectCase {
    RECT rect;
    DWORD flags;
    HMONITOR expected;
  };
  const RectCase rects[] = {
      {{1000, 0, 1400, 100}, MONITOR_DEFAULTTONULL, left},   // more of it on the left
      {{1200, 0, 1500, 100}, MONITOR_DEFAULTTONULL, right},  // more on the right
      {{1900, 900, 2200, 1000}, MONITOR_DEFAULTTONULL, 0},
      {{1900, 900, 2200, 1000}, MONITOR_DEFAULTTONEAREST, right},
  };
  for (const RectCase& c : rects) EXPECT_EQ(MonitorFromRect(&c.rect, c.flags), c.expected) << Text(c.rect);

  const HWND window = MakeOverlapped(1900, 200, 300, 200);
  EXPECT_EQ(MonitorFromWindow(window, MONITOR_DEFAULTTONULL), right);
  // Minimised, it is on the monitor it comes back to.
  ShowWindow(window, SW_SHOWMINIMIZED);
  EXPECT_EQ(MonitorFromWindow(window, MONITOR_DEFAULTTONULL), right);
  DestroyWindow(window);
  EXPECT_EQ(MonitorFromWindow(0, MONITOR_DEFAULTTOPRIMARY), left);
  MONITORINFO info;
  EXPECT_FALSE(GetMonitorInfo(0, &info));
  EXPECT_FALSE(GetMonitorInfo(3, &info));
}

TEST_F(X11UnevenMonitors, MaximisedAWindowFillsItsOwnMonitor) {
  const HWND window = MakeOverlapped(1500, 100, 400, 300);
  ShowWindow(window, SW_SHOW);
  ShowWindow(window, SW_MAXIMIZE);
  RECT rect{}, client{};
  GetWindowRect(window, &rect);
  GetClientRect(window, &client);
  MapWindowPoints(window, 0, reinterpret_cast<POINT*>(&client), 2);
  // Frame and all: a frame past the monitor's edge would show on the other monitor
  // or where no monitor shows.
  EXPECT_EQ(Text(rect), "1280,0 2304,768");
  EXPECT_GE(client.left, 1280);
  EXPECT_LE(client.right, 2304);
  EXPECT_LE(client.bottom, 768);
  // Restored, it is where it was; maximised from the left monitor, it fills that one.
  ShowWindow(window, SW_RESTORE);
  GetWindowRect(window, &rect);
  EXPECT_EQ(Text(rect), "1500,100 1900,400");
  SetWindowPos(window, 0, 100, 100, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(window, SW_MAXIMIZE);
  GetWindowRect(window, &rect);
  EXPECT_EQ(Text(rect), "0,0 1280,1024");
  DestroyWindow(window);
}

// The monitors another client sets with RandR on a plain Xvfb: read at the start,
// and followed when they change.
class X11RandrMonitors : public ::testing::Test {
 protected:
  void TearDown() override {
    if (dpy_ != nullptr) XCloseDisplay(dpy_);
    larkx11::CloseX11Display();
    larktest::PumpPending();
  }

  larktest::XvfbServer server_;
  Display* dpy_ = nullptr;  // the other client's connection
};

TEST_F(X11RandrMonitors, TheMonitorsRandrTellsAreFollowedWhenTheyChange) {
  ASSERT_TRUE(server_.Start(2600, 1100, 24));
  ASSERT_TRUE(larkx11::UseX11Display(server_.Display()));
  // One monitor, the whole screen: as without monitors.
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 1);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 2600);
  EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 2600);

  // Another client splits the screen: the output's monitor on the left, a monitor
  // of no output on the right, which is the primary one.
  dpy_ = XOpenDisplay(server_.Display().c_str());
  ASSERT_NE(dpy_, nullptr);
  Display* dpy = dpy_;
  const Window root = DefaultRootWindow(dpy);
  XRRScreenResources* resources = XRRGetScreenResources(dpy, root);
  ASSERT_NE(resources, nullptr);
  ASSERT_GE(resources->noutput, 1);
  XRRMonitorInfo* leftMonitor = XRRAllocateMonitor(dpy, 1);
  leftMonitor->name = XInternAtom(dpy, "LEFT", False);
  leftMonitor->primary = False;
  leftMonitor->automatic = False;
  leftMonitor->x = 0;
  leftMonitor->y = 0;
  leftMonitor->width = 1300;
  leftMonitor->height = 1100;
  leftMonitor->mwidth = 340;
  leftMonitor->mheight = 290;
  leftMonitor->outputs[0] = resources->outputs[0];
  XRRSetMonitor(dpy, root, leftMonitor);
  XRRMonitorInfo* rightMonitor = XRRAllocateMonitor(dpy, 0);
  rightMonitor->name = XInternAtom(dpy, "RIGHT", False);
  rightMonitor->primary = True;
  rightMonitor->automatic = False;
  rightMonitor->x = 1300;
  rightMonitor->y = 0;
  rightMonitor->width = 1300;
  rightMonitor->height = 800;
  rightMonitor->mwidth = 340;
  rightMonitor->mheight = 210;
  XRRSetMonitor(dpy, root, rightMonitor);
  XSync(dpy, False);
  XFree(leftMonitor);
  XFree(rightMonitor);
  XRRFreeScreenResources(resources);

  EXPECT_TRUE(larktest::PumpUntil([] { return GetSystemMetrics(SM_CMONITORS) == 2; }, 10000));
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1300);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 800);
  EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 2600);
  EXPECT_EQ(GetSystemMetrics(SM_CYVIRTUALSCREEN), 1100);
  const std::vector<ShownMonitor> all = ShownMonitors();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(Text(all[0].rect), "1300,0 2600,800");
  EXPECT_TRUE(all[0].primary);
  EXPECT_EQ(Text(all[1].rect), "0,0 1300,1100");

  // The right one goes again.
  XRRDeleteMonitor(dpy, root, XInternAtom(dpy, "RIGHT", False));
  XSync(dpy, False);
  EXPECT_TRUE(larktest::PumpUntil([] { return GetSystemMetrics(SM_CMONITORS) == 1; }, 10000));
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1300);
}

}  // namespace
