// Forms and dialogs on a screen of two monitors (the headless display told of them as
// a display backend tells them): 1280 x 1024 beside 1024 x 768, with a panel of 30
// rows across the bottom of the desktop's work area.
#include <gtest/gtest.h>

#include <string>

#include "platform/sim/Dialogs.h"
#include "platform/sim/Input.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Display.h"
#include "platform/win/MessageBox.h"
#include "platform/win/Monitor.h"
#include "tests/platform/vcl/stdctrls_test_util.h"

using stdtest::Pump;

namespace {

std::string Text(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

class TwoMonitorForms : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)Application->GetHandle();  // the framework hosts the dialogs
    sim::SetDialogEcho(false);
    larkwin::ScreenMode mode = larkwin::NullBackend().Mode();
    mode.width = 2304;
    mode.height = 1024;
    mode.workArea = RECT{0, 0, 2304, 994};
    mode.monitors = {RECT{0, 0, 1280, 1024}, RECT{1280, 0, 2304, 768}};
    ASSERT_TRUE(larkwin::NullBackend().SetMode(mode));
    larkwin::ScreenModeChanged();
  }
  void TearDown() override { sim::SetDialogEcho(true); }

  // A form shown and active at left, top.
  static void ShowActive(TForm& form, Integer left, Integer top) {
    form.SetBounds(left, top, 400, 300);
    form.Show();
    ::SetForegroundWindow(form.GetHandle());
    Pump();
    ASSERT_EQ(Screen->GetActiveForm(), &form);
  }
};

TEST_F(TwoMonitorForms, EachMonitorsWorkAreaIsItsPartOfTheDesktops) {
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1024);
  EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 2304);
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
  EXPECT_EQ(Screen->GetWidth(), 1280);
  MONITORINFO info;
  ASSERT_TRUE(GetMonitorInfo(MonitorFromPoint(POINT{10, 10}, MONITOR_DEFAULTTONULL), &info));
  EXPECT_EQ(Text(info.rcWork), "0,0 1280,994");
  EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
  ASSERT_TRUE(GetMonitorInfo(MonitorFromPoint(POINT{2000, 10}, MONITOR_DEFAULTTONULL), &info));
  EXPECT_EQ(Text(info.rcWork), "1280,0 2304,768");
  EXPECT_EQ(info.dwFlags, 0u);
}

TEST_F(TwoMonitorForms, CentredFormsLieOnOneMonitor) {
  struct PlaceCase {
    const char* name;
    TPosition position;
    Integer activeLeft;  // where an active form stands (-1: none)
    RECT expected;
  };
  const PlaceCase cases[] = {
      {"no active form: the primary monitor's centre", poScreenCenter, -1, {490, 412, 790, 612}},
      {"the active form's monitor", poScreenCenter, 1500, {1642, 284, 1942, 484}},
      {"the whole desktop, across the monitors", poDesktopCenter, 1500, {1002, 412, 1302, 612}},
      // Centred over an owner that stands mostly on the first monitor, it would cross
      // onto the second: it goes onto the first, inside its work area.
      {"over its owner, moved off the edge", poOwnerFormCenter, 1000, {980, 150, 1280, 350}},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.name);
    TForm active(nullptr);
    if (c.activeLeft >= 0) ShowActive(active, c.activeLeft, 100);
    TForm form(c.position == poOwnerFormCenter ? &active : nullptr);
    form.SetPosition(c.position);
    form.SetBounds(0, 0, 300, 200);
    form.Show();
    RECT shown;
    ::GetWindowRect(form.GetHandle(), &shown);
    EXPECT_EQ(Text(shown), Text(c.expected));
    form.Hide();
    active.Hide();
  }
}

TEST_F(TwoMonitorForms, AMessageBoxIsCentredOnItsOwnersMonitorsWorkArea) {
  TForm other(nullptr);
  other.SetBounds(1500, 100, 400, 300);
  other.Show();
  TForm owner(nullptr);
  ShowActive(owner, 100, 100);
  struct BoxCase {
    const char* name;
    HWND owner;
    RECT area;
  };
  // The box belongs to the window it is given; without one, to the active form.
  const BoxCase cases[] = {
      {"given a window on the second monitor", other.GetHandle(), {1280, 0, 2304, 768}},
      {"given none", 0, {0, 0, 1280, 994}},
      {"given the application's hidden window", Application->GetHandle(), {0, 0, 1280, 994}},
  };
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    RECT shown{};
    sim::QueueDialogAction("Exit program?", [&](HWND dialog) {
      Pump();
      ::GetWindowRect(dialog, &shown);
      sim::PressKey(VK_ESCAPE);
      Pump();
    });
    EXPECT_EQ(MessageBox(c.owner, "Do you really wish to exit?", "Exit program?", MB_OKCANCEL), IDCANCEL);
    const Integer width = shown.right - shown.left, height = shown.bottom - shown.top;
    const RECT& a = c.area;
    EXPECT_EQ(Text(shown), Text(RECT{a.left + (a.right - a.left - width) / 2, a.top + (a.bottom - a.top - height) / 2,
                                     a.left + (a.right - a.left - width) / 2 + width,
                                     a.top + (a.bottom - a.top - height) / 2 + height}));
  }
}

}  // namespace
