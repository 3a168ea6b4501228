// The program on a desktop of two monitors (a nested X server joining two screens
// with Xinerama) under a window manager, as a person uses it there: its windows,
// boxes and menus each lie on one monitor, the main window's, and maximised it fills
// its own monitor. openbox has two monitors of one size, icewm the uneven layout: a
// smaller monitor beside the first, with rows below it that no monitor shows.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "tests/app/ProgramFixture.h"
#include "tests/support/Peers.h"
#include "tests/support/WindowManager.h"
#include "tests/support/XServer.h"

using namespace programtest;

namespace {

class TwoMonitors : public Display {
 protected:
  // openbox: 1280 x 1024 twice; icewm: 1280 x 1024 beside 1024 x 768.
  void StartTwoMonitorDesktop() {
    const bool uneven = Icewm();
    monitors_ = {{0, 0, 1280, 1024}, uneven ? Box{1280, 0, 1024, 768} : Box{1280, 0, 1280, 1024}};
    std::vector<larktest::XvfbServer::Monitor> layout;
    for (const Box& m : monitors_) layout.push_back({m.width, m.height});
    // Without RandR (XvfbServer::StartMonitors): every manager finds both monitors
    // in Xinerama, as on a desktop a person uses.
    ASSERT_TRUE(x_.StartMonitors(layout, false));
    screen_ = {0, 0, monitors_[1].left + monitors_[1].width, 1024};
    ASSERT_TRUE(wm_.Start(x_, GetParam())) << wm_.Log();
  }
  // The monitor a box lies on wholly; -1 when it lies on none (across two, or partly
  // where no monitor shows).
  int MonitorHolding(const Box& b) const {
    for (size_t i = 0; i < monitors_.size(); ++i) {
      if (b.width > 0 && Intersection(b, monitors_[i]) == b) return static_cast<int>(i);
    }
    return -1;
  }
  // A monitor's part of the manager's work area.
  Box WorkAreaOn(int monitor) {
    const Box part = Intersection(monitors_[static_cast<size_t>(monitor)], WorkArea());
    return part.width > 0 && part.height > 0 ? part : monitors_[static_cast<size_t>(monitor)];
  }
  // The first shown window of the program other than those given, once there is one.
  std::string NewWindowOfTheProgram(larktest::PeerProcess& program, const std::vector<std::string>& known) {
    std::string found;
    WaitUntil(
        [&] {
          if (!program.Running()) return true;
          const std::string shown = Xdotool(x_, {"search", "--onlyvisible", "--classname", "^larkspool$"}) + "\n";
          for (size_t at = 0, end; (end = shown.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string candidate = shown.substr(at, end - at);
            if (candidate.empty() || std::find(known.begin(), known.end(), candidate) != known.end()) continue;
            found = candidate;
            return true;
          }
          return false;
        },
        std::chrono::seconds(15));
    return found;
  }
  // Moves (and sizes, when width is above 0) the window as a person's dragging would,
  // until it is there.
  bool MoveWindow(const std::string& window, int left, int top, int width = 0, int height = 0) {
    return ActUntil(
        [&] {
          if (width > 0) Xdotool(x_, {"windowsize", window, std::to_string(width), std::to_string(height)});
          Xdotool(x_, {"windowmove", window, std::to_string(left), std::to_string(top)});
        },
        [&] {
          const Box b = WindowBox(window);
          return b.left == left && b.top == top && (width == 0 || (b.width == width && b.height == height));
        });
  }
  // Presses key in target until shown has gone.
  bool CloseWith(larktest::PeerProcess& program, const std::string& target, const std::string& key,
                 const std::string& shown) {
    return ActUntil([&] { PressKeyIn(x_, target, key); }, [&] { return !program.Running() || !Viewable(shown); });
  }

  std::vector<Box> monitors_;
};

TEST_P(TwoMonitors, WindowsBoxesAndMenusLieOnTheMainWindowsMonitor) {
  ASSERT_NO_FATAL_FAILURE(StartTwoMonitorDesktop());
  ASSERT_NO_FATAL_FAILURE(StartTray());
  MakeFirstStart();
  larktest::PeerProcess program;
  StartRunning(program, x_.Display());
  const std::string window = WaitForMainWindow(x_, program);
  ASSERT_FALSE(window.empty());
  Box box;
  ASSERT_TRUE(WaitUntil([&] { return (box = WindowBox(window)).width == 984 && box.height == 720; })) << box;

  // The first start opens on one monitor: the primary one, centred on it.
  EXPECT_EQ(MonitorHolding(box), 0) << box;
  ScreenPixel(x_, Shot("monitors_start"), 0, 0);

  // About opens on the window's monitor.
  std::string popup = OpenMenu(program, window, kHelp);
  ASSERT_FALSE(popup.empty()) << program.Log();
  std::string about;
  ASSERT_TRUE(ChooseItem(popup, WindowBox(popup).height - 12, [&] {
    return !program.Running() || !(about = ShownWindow("^About$")).empty();
  })) << program.Log();
  ASSERT_FALSE(about.empty()) << program.Log();
  EXPECT_EQ(MonitorHolding(WindowBox(about)), 0) << WindowBox(about);
  ASSERT_TRUE(CloseWith(program, about, "Return", about)) << program.Log();

  // The tray's icon sits at the right end of the first monitor's bottom: its menu
  // opens there, on that monitor alone.
  std::string icon;
  ASSERT_TRUE(WaitUntil([&] {
    icon = Xdotool(x_, {"search", "--onlyvisible", "--classname", "larkspool-tray"});
    return !program.Running() || !icon.empty();
  })) << "the icon never docked\n"
      << TrayLog();
  icon = icon.substr(0, icon.find('\n'));
  Xdotool(x_, {"mousemove", "--window", icon, "6", "6", "click", "3"});
  const std::string trayMenu = NewWindowOfTheProgram(program, {window});
  ASSERT_FALSE(trayMenu.empty()) << "no tray menu\n" << program.Log();
  ScreenPixel(x_, Shot("monitors_tray_menu"), 0, 0);
  EXPECT_NE(MonitorHolding(WindowBox(trayMenu)), -1)
      << "the tray menu at " << WindowBox(trayMenu) << ", the icon at " << WindowBox(icon);
  ASSERT_TRUE(CloseWith(program, window, "Escape", trayMenu)) << program.Log();

  // Moved onto the second monitor, the window's boxes open there: Add Feed's and the
  // Exit question (both cancelled).
  const Box second = monitors_[1];
  const int left = second.left + (second.width - 984) / 2;
  ASSERT_TRUE(MoveWindow(window, left, 20)) << WindowBox(window);
  struct Asked {
    const MenuTitle& title;
    const char* caption;
  };
  for (const Asked& asked : {Asked{kSubscriptions, "^Add Subscription$"}, Asked{kFile, "^Exit program\\?$"}}) {
    SCOPED_TRACE(asked.caption);
    popup = OpenMenu(program, window, asked.title);
    ASSERT_FALSE(popup.empty()) << program.Log();
    EXPECT_EQ(MonitorHolding(WindowBox(popup)), 1) << WindowBox(popup);
    std::string shown;
    ASSERT_TRUE(ChooseItem(popup, 12, [&] {
      return !program.Running() || !(shown = ShownWindow(asked.caption)).empty();
    })) << program.Log();
    ASSERT_FALSE(shown.empty()) << program.Log();
    EXPECT_EQ(MonitorHolding(WindowBox(shown)), 1) << WindowBox(shown);
    ASSERT_TRUE(CloseWith(program, shown, "Escape", shown)) << program.Log();
  }
  ASSERT_TRUE(program.Running()) << program.Log();

  // Maximised there, it fills that monitor's work area; the maximise button again
  // puts it back.
  const Box before = WindowBox(window);
  const auto clickMaximise = [&] {
    Xdotool(x_, {"mousemove", "--window", window, std::to_string(WindowBox(window).width - 32), "12", "click", "1"});
  };
  ASSERT_TRUE(ActUntil(clickMaximise,
                       [&] {
                         box = WindowBox(window);
                         return !program.Running() || box.width != before.width || box.height != before.height;
                       }))
      << "the window was not maximised: " << box;
  const Box area = WorkAreaOn(1);
  EXPECT_TRUE(
      WaitUntil([&] { return Intersection(box = WindowBox(window), screen_) == area; }, std::chrono::seconds(15)))
      << "maximised to " << box << ", the monitor's work area is " << area;
  ScreenPixel(x_, Shot("monitors_maximised"), 0, 0);
  ASSERT_TRUE(ActUntil(clickMaximise, [&] { return !program.Running() || WindowBox(window) == before; }))
      << "restored to " << WindowBox(window) << ", it was " << before;

  // Near the bottom of the second monitor, a menu that has no room below its title
  // opens above it, on the monitor: the window made as low as the manager lets it (the
  // least size it asks for), its menu bar some 60 pixels above the monitor's bottom.
  Xdotool(x_, {"windowsize", window, "984", "88"});
  ASSERT_TRUE(WaitUntil([&] { return WindowBox(window).height < 720; }, std::chrono::seconds(15)))
      << WindowBox(window);
  const int low = second.top + second.height - 90;
  ASSERT_TRUE(MoveWindow(window, left, low)) << WindowBox(window);
  Xdotool(x_,
          {"mousemove", "--window", window, std::to_string(kSubscriptions.x), std::to_string(kMenuBarY), "click", "1"});
  popup = NewWindowOfTheProgram(program, {window});
  ASSERT_FALSE(popup.empty()) << "no menu\n" << program.Log();
  ScreenPixel(x_, Shot("monitors_low_menu"), 0, 0);
  EXPECT_EQ(MonitorHolding(WindowBox(popup)), 1) << "the menu at " << WindowBox(popup);
  ASSERT_TRUE(CloseWith(program, window, "Escape", popup)) << program.Log();

  ASSERT_TRUE(program.Running()) << program.Log();
  program.Stop(kProgramEndMs);
  ASSERT_TRUE(WIFEXITED(program.Status())) << Ending(program);
  EXPECT_EQ(WEXITSTATUS(program.Status()), 0) << program.Log();
  EXPECT_EQ(program.Log().find("X error"), std::string::npos) << program.Log();
}

INSTANTIATE_TEST_SUITE_P(Program, TwoMonitors,
                         ::testing::Values(larktest::WindowManagerKind::Openbox, larktest::WindowManagerKind::Icewm),
                         [](const ::testing::TestParamInfo<larktest::WindowManagerKind>& info) {
                           return std::string(larktest::WindowManagerName(info.param));
                         });

}  // namespace
