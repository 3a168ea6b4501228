// A window's menu bar after its menu was opened with a click and closed with Escape:
// the bar keeps the keyboard (its title highlighted), and the next click anywhere acts
// as it would with no menu open, while the keys still move along the bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/sim/Input.h"
#include "platform/sim/Screen.h"
#include "platform/win/Input.h"
#include "platform/win/Menu.h"
#include "platform/win/Window.h"
#include "tests/platform/win/win_window_fixture.h"
#include "tests/support/Pump.h"

namespace {

// A captioned window with a bar of two menus: File (Open 1, Exit 2) and View (Big 3).
// Each time the menu loop has nothing to do, the next step of the test runs; after the
// last one the menu is ended from outside (which a case that works never needs).
class MenuBarAfterEscape : public ::testing::Test {
 protected:
  void SetUp() override {
    wnd = larktest::MakeWindow(&log, "bar", WS_OVERLAPPEDWINDOW, RECT{100, 100, 600, 500}, 0,
                               [this](HWND, UINT m, WPARAM wp, LPARAM, LRESULT*) {
                                 if (m == WM_ENTERIDLE && wp == MSGF_MENU) {
                                   if (next < steps.size()) {
                                     steps[next++]();
                                   } else {
                                     endedFromOutside = true;
                                     EndMenu();
                                   }
                                 }
                                 if (m == WM_COMMAND) commands.push_back(LOWORD(wp));
                                 return false;
                               },
                               0, larktest::kDoubleClickClass, "Bar");
    log.kept = {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK};
    HMENU file = CreatePopupMenu(), view = CreatePopupMenu();
    AppendMenu(file, MF_STRING, 1, "&Open");
    AppendMenu(file, MF_STRING, 2, "E&xit");
    AppendMenu(view, MF_STRING, 3, "&Big");
    bar = CreateMenu();
    AppendMenu(bar, MF_POPUP, reinterpret_cast<uintptr_t>(file), "&File");
    AppendMenu(bar, MF_POPUP, reinterpret_cast<uintptr_t>(view), "&View");
    SetMenu(wnd, bar);
    ShowWindow(wnd, SW_SHOW);
    SetForegroundWindow(wnd);
    larktest::PumpUntilIdle();
  }
  void TearDown() override {
    DestroyWindow(wnd);
    DestroyMenu(bar);
  }
  // A screen point of the bar at client x.
  POINT BarPoint(int x) {
    POINT p{x, -GetSystemMetrics(SM_CYMENU) / 2};
    ClientToScreen(wnd, &p);
    return p;
  }
  // The rightmost screen point of the frame's top rows that hit-tests as code.
  POINT FramePoint(LRESULT code) {
    RECT r;
    GetWindowRect(wnd, &r);
    for (int y = r.top; y < r.top + 40; ++y)
      for (int x = r.right - 1; x >= r.left; --x)
        if (SendMessage(wnd, WM_NCHITTEST, 0, MAKELPARAM(static_cast<Word>(x), static_cast<Word>(y))) == code)
          return POINT{x, y};
    ADD_FAILURE() << "no point of the frame hit-tests as " << code;
    return POINT{r.left, r.top};
  }
  // A click on File opens its menu; Escape closes it; then act (a person's input).
  void OpenFileEscapeThen(const std::function<void()>& act) {
    steps = {[] { sim::PressKey(VK_ESCAPE); },
             [&] {
               titleWhileKeyboard = sim::FramePixel(wnd, BarPoint(2).x - WindowLeft(), BarPoint(2).y - WindowTop());
               act();
             }};
    next = 0;
    endedFromOutside = false;
    const POINT file = BarPoint(8);
    sim::Click(file.x, file.y);
    larktest::PumpUntilIdle();
  }
  int WindowLeft() {
    RECT r;
    GetWindowRect(wnd, &r);
    return r.left;
  }
  int WindowTop() {
    RECT r;
    GetWindowRect(wnd, &r);
    return r.top;
  }

  HWND wnd = 0;
  HMENU bar = 0;
  larktest::MessageLog log;
  std::vector<std::function<void()>> steps;
  size_t next = 0;
  bool endedFromOutside = false;
  std::vector<UINT> commands;
  COLORREF titleWhileKeyboard = 0;
};

TEST_F(MenuBarAfterEscape, TheNextClickActsAsWithNoMenuOpen) {
  const struct {
    const char* name;
    std::function<void()> act;
    std::function<bool()> done;
    std::function<void()> undo;
  } cases[] = {
      {"a click in the client area reaches the window",
       [&] { sim::Click(wnd, 40, 40); },
       [&] { return log.lines == std::vector<std::string>{"bar lbuttondown"}; }, [] {}},
      {"a click on the minimise box minimises",
       [&] {
         const POINT p = FramePoint(HTMINBUTTON);
         sim::Click(p.x, p.y);
       },
       [&] { return IsIconic(wnd) != FALSE; }, [&] { ShowWindow(wnd, SW_RESTORE); }},
      {"a double click on the caption maximises",
       [&] {
         const POINT p = FramePoint(HTCAPTION);
         sim::Click(p.x, p.y);
         sim::Click(p.x, p.y);
       },
       [&] { return IsZoomed(wnd) != FALSE; }, [&] { ShowWindow(wnd, SW_RESTORE); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    OpenFileEscapeThen(c.act);
    EXPECT_FALSE(endedFromOutside) << "the click did not end the menu loop";
    EXPECT_TRUE(c.done()) << "the click was eaten";
    // The title stayed highlighted while the bar had the keyboard, and is plain again.
    EXPECT_EQ(titleWhileKeyboard, GetSysColor(COLOR_HIGHLIGHT));
    c.undo();
    larktest::PumpUntilIdle();
    const POINT title = BarPoint(2);
    EXPECT_EQ(sim::FramePixel(wnd, title.x - WindowLeft(), title.y - WindowTop()), GetSysColor(COLOR_MENU));
    sim::ResetInput();
  }
}

// After Escape the keys still go to the bar: Right moves to View, Enter opens it and
// chooses Big; a second Escape leaves the bar; a click on a title opens its menu.
TEST_F(MenuBarAfterEscape, TheBarKeepsTheKeyboard) {
  const struct {
    const char* name;
    std::function<void()> act;
    std::vector<UINT> commands;
  } cases[] = {
      {"Right, Enter, Enter chooses Big",
       [] {
         for (UINT vk : {VK_RIGHT, VK_RETURN, VK_RETURN}) sim::PressKey(vk);
       },
       {3}},
      {"a second Escape leaves the bar", [] { sim::PressKey(VK_ESCAPE); }, {}},
      {"a click on File's title opens it again; Down, Enter chooses Open",
       [&] {
         const POINT file = BarPoint(8);
         sim::Click(file.x, file.y);
         sim::PressKey(VK_DOWN);
         sim::PressKey(VK_RETURN);
       },
       {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    commands.clear();
    OpenFileEscapeThen(c.act);
    EXPECT_FALSE(endedFromOutside);
    EXPECT_EQ(commands, c.commands);
    sim::ResetInput();
  }
}

}  // namespace
