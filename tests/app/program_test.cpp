// The program itself, run as a person runs it (from a folder of its own with its own
// runtime folder): headless, the message loop until the session ends, the window's
// orderly end, and one instance at a time; on an X display (Xvfb), bare or under a
// window manager (openbox, icewm, i3), its windows, menus, caption, tray icon and icon
// as a person sees and uses them.

#include "app/Program.h"
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>
#include "platform/win/SimHooks.h"
#include "platform/win/Sync.h"
#include "tests/app/ProgramFixture.h"
#include "tests/support/CannedServer.h"
#include "tests/support/HttpPeers.h"
#include "tests/support/MediaFiles.h"
#include "tests/support/Peers.h"
#include "tests/support/WindowManager.h"
#include "tests/support/XServer.h"

using namespace programtest;

namespace {

TEST_F(Program, RunsItsMessageLoopUntilTheSessionEnds) {
  larktest::PeerProcess program;
  StartRunning(program);
  program.Stop(kProgramEndMs);
  ASSERT_TRUE(WIFEXITED(program.Status())) << program.Log();
  EXPECT_EQ(WEXITSTATUS(program.Status()), 0);
  // The window went away in order: the thumbnail size is kept.
  EXPECT_EQ(Ini(), "[Subscriptions]\r\nThumbnailSize=1\r\n") << program.Log();
}

// A second start tells the person where the first one is and ends; once the first
// has ended, the program starts again.
TEST_F(Program, OneInstanceAtATime) {
  larktest::PeerProcess first;
  StartRunning(first);

  larktest::PeerProcess second;
  ASSERT_TRUE(second.Start({ProgramPath()}, folder_.Path(), Env()));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (second.Running()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the second start did not end";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(WIFEXITED(second.Status())) << second.Log();
  EXPECT_EQ(WEXITSTATUS(second.Status()), 0);
  EXPECT_NE(second.Log().find("Larkspool: Larkspool is already running. To open the program, right "
                              "click the Larkspool  icon in the icon tray and select Show."),
            std::string::npos)
      << second.Log();
  EXPECT_TRUE(first.Running());

  first.Stop(kProgramEndMs);
  ASSERT_TRUE(WIFEXITED(first.Status())) << first.Log();
  larktest::PeerProcess third;
  StartRunning(third);
  third.Stop(kProgramEndMs);
  EXPECT_EQ(third.Log().find("already running"), std::string::npos) << third.Log();
}

// Two subscriptions as the program writes them, and the one before the second.
constexpr char kTwoFeeds[] =
    "[Subscriptions]\r\nFeed1=http://feeds.test/1\r\nTitle1=Show 1\r\n"
    "Feed2=http://feeds.test/2\r\nTitle2=Show 2\r\nThumbnailSize=1\r\n";
constexpr char kOneFeed[] = "[Subscriptions]\r\nFeed1=http://feeds.test/1\r\nTitle1=Show 1\r\nThumbnailSize=1\r\n";

// The ini deleted while the program runs (a person tidying the folder, a sync tool
// replacing it), then a signal ends it: the ini it leaves holds the whole list its
// window held, beside the backup as it was. The next start shows the same list (the
// ini deleted once more, its end writes what its window holds) and asks nothing.
TEST_F(Program, TheIniDeletedWhileRunningKeepsTheListThroughEachSignal) {
  const std::string ini = folder_.Path() + "Larkspool.ini", backup = folder_.Path() + "Larkspool.~ini";
  for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    std::ofstream(ini, std::ios::binary | std::ios::trunc) << kTwoFeeds;
    std::ofstream(backup, std::ios::binary | std::ios::trunc) << kOneFeed;
    larktest::PeerProcess program;
    StartRunning(program);
    ASSERT_TRUE(std::filesystem::remove(ini));
    kill(-program.Pid(), sig);
    ASSERT_TRUE(WaitUntil([&] { return !program.Running(); }, std::chrono::seconds(30))) << program.Log();
    ASSERT_TRUE(WIFEXITED(program.Status())) << Ending(program);
    EXPECT_EQ(WEXITSTATUS(program.Status()), 0) << program.Log();
    EXPECT_EQ(Ini(), kTwoFeeds) << program.Log();
    std::ifstream in(backup, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kOneFeed);

    larktest::PeerProcess next;
    StartRunning(next);
    ASSERT_TRUE(std::filesystem::remove(ini));
    next.Stop(kProgramEndMs);
    ASSERT_TRUE(WIFEXITED(next.Status())) << Ending(next);
    EXPECT_EQ(Ini(), kTwoFeeds) << next.Log();
    EXPECT_EQ(next.Log().find("lists no subscriptions"), std::string::npos) << next.Log();
  }
}

// True while some process holds a flock on the file at path (/proc/locks names it
// by its inode).
bool FlockHeld(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  std::ifstream locks("/proc/locks");
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  std::string line;
  while (std::getline(locks, line))
    if (line.find("FLOCK") != std::string::npos && line.find(inode) != std::string::npos) return true;
  return false;
}

// Two starts at the same moment. The mutex's lock file is there from an earlier run;
// the first start is held up inside its first lock call (strace delays its return by
// three seconds, the lock taken), and the second start comes meanwhile. Exactly one
// of them runs; the other says that Larkspool is already running and ends.
TEST_F(Program, OfTwoStartsAtTheSameMomentExactlyOneRuns) {
  sim::SetRuntimeFolder(runtime_.Path());
  CloseHandle(CreateMutex(nullptr, TRUE, kInstanceMutexName));
  sim::SetRuntimeFolder("");
  const std::string lockFile = runtime_.Path() + "lark-mutex-" + RuntimeSafeName(kInstanceMutexName) + ".lock";
  ASSERT_TRUE(std::filesystem::exists(lockFile));

  larktest::PeerProcess held;
  ASSERT_TRUE(held.Start({larktest::RequireProgram("strace"), "-f", "-qq", "-o", "/dev/null", "-e", "trace=flock", "-e",
                          "inject=flock:delay_exit=3000000:when=1", ProgramPath()},
                         folder_.Path(), Env()));
  ASSERT_TRUE(WaitUntil([&] { return FlockHeld(lockFile) || !held.Running(); })) << held.Log();
  larktest::PeerProcess quick;
  ASSERT_TRUE(quick.Start({ProgramPath()}, folder_.Path(), Env()));

  // One of them ends with the message; the other is still running well after the
  // held-up lock call has returned.
  ASSERT_TRUE(WaitUntil([&] { return !held.Running() || !quick.Running(); }, std::chrono::seconds(30)))
      << "both run\n"
      << held.Log() << quick.Log();
  std::this_thread::sleep_for(std::chrono::seconds(4));
  larktest::PeerProcess& ended = held.Running() ? quick : held;
  larktest::PeerProcess& running = held.Running() ? held : quick;
  EXPECT_TRUE(running.Running()) << "neither runs\n" << held.Log() << quick.Log();
  EXPECT_NE(ended.Log().find("Larkspool is already running."), std::string::npos) << ended.Log();
  EXPECT_EQ(running.Log().find("already running"), std::string::npos) << running.Log();
  running.Stop(kProgramEndMs);
}

// On a display the second start's message is a box on the screen, which stays until
// the person closes it; then that start ends and the first goes on.
TEST_P(Display, ASecondStartShowsItsMessage) {
  StartDesktop(1024, 768);
  larktest::PeerProcess first;
  StartRunning(first, x_.Display());
  const std::string window = WaitForMainWindow(x_, first);
  ASSERT_FALSE(window.empty());
  larktest::PeerProcess second;
  ASSERT_TRUE(second.Start({ProgramPath()}, folder_.Path(), Env(x_.Display())));
  // The box is captioned as the first copy's window is: it is the other one.
  std::string box;
  ASSERT_TRUE(WaitUntil([&] {
    if (!second.Running()) return true;
    const std::string shown = Xdotool(x_, {"search", "--onlyvisible", "--name", "^Larkspool$"}) + "\n";
    for (size_t at = 0, end; (end = shown.find('\n', at)) != std::string::npos; at = end + 1)
      if (end > at && shown.substr(at, end - at) != window) box = shown.substr(at, end - at);
    return !box.empty();
  })) << second.Log();
  ASSERT_FALSE(box.empty()) << "the second start ended without a box on the screen\n" << second.Log();
  // It belongs to no window of its own program (none is shown), and says it is a
  // dialog: a tiler floats it at its own size.
  EXPECT_EQ(WindowProperty(box, "WM_TRANSIENT_FOR"), "");
  EXPECT_NE(WindowProperty(box, "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos)
      << WindowProperty(box, "_NET_WM_WINDOW_TYPE");
  EXPECT_TRUE(WaitUntil([&] { return WindowBox(box).width > 0 && WindowBox(box).width < 640; })) << WindowBox(box);
  ScreenPixel(x_, Shot("already_running"), 0, 0);
  EXPECT_TRUE(second.Running());
  ASSERT_TRUE(ActUntil([&] { PressKeyIn(x_, box, "Return"); }, [&] { return !second.Running(); })) << second.Log();
  ASSERT_TRUE(WIFEXITED(second.Status())) << second.Log();
  EXPECT_EQ(WEXITSTATUS(second.Status()), 0);
  EXPECT_TRUE(first.Running());
  first.Stop(kProgramEndMs);
}

// With a display, the main window is there for a person: mapped, at its size, with
// its caption (xdotool finds it by name) and its icon, centred on the X screen whatever
// its size (inside the work area where a manager places it), and its picture taken by
// ImageMagick's import.
TEST_P(Display, OpensItsMainWindow) {
  StartDesktop(1280, 960);
  larktest::PeerProcess program;
  StartRunning(program, x_.Display());
  const std::string window = WaitForMainWindow(x_, program);
  ASSERT_FALSE(window.empty());
  Box box;
  if (I3()) {
    // A tiler gives the only window on its workspace the whole work area.
    EXPECT_TRUE(WaitUntil([&] { return (box = WindowBox(window)) == WorkArea(); }, std::chrono::seconds(15)))
        << box << ", the work area is " << WorkArea();
  } else {
    EXPECT_TRUE(WaitUntil([&] { return (box = WindowBox(window)).width == 984 && box.height == 720; })) << box;
  }
  if (!Managed()) {
    // Centred on the screen: (1280 - 984) / 2 and (960 - 720) / 2.
    EXPECT_EQ(box, (Box{148, 120, 984, 720}));
  } else {
    EXPECT_EQ(Intersection(box, WorkArea()), box) << "the work area is " << WorkArea();
  }

  // The screen until the window has painted its caption bar (dark blue at its left).
  const std::string pixel = ActiveCaptionOnceAt(Shot("main_window"), box.left + 180, box.top + 6);
  EXPECT_TRUE(ActiveCaption(pixel)) << pixel << ": the caption bar is not blue\n" << program.Log();

  // Its icon, for the manager's frame, task bar and window list: _NET_WM_ICON holds
  // one or more pictures, each its width, its height and as many ARGB pixels. It is the
  // program's picture, the feed sign on a disc of the badge's blue (app/ProgramPicture),
  // not a manager's: openbox gives a window without an icon a stock one of its own, a
  // window of a lighter blue. So a good part of each picture is the badge's blue,
  // opaque. xprop is told the property's format, so that it writes the numbers rather
  // than its drawing of the icon.
  const std::vector<long long> icon =
      Numbers(larktest::RunCommand({larktest::RequireProgram("xprop"), "-display", x_.Display(), "-id", window,
                                    "-notype", "-f", "_NET_WM_ICON", "32c", " = $0+\n", "_NET_WM_ICON"}));
  ASSERT_GE(icon.size(), 2u) << "no icon";
  size_t at = 0, pictures = 0;
  while (at + 2 <= icon.size()) {
    const long long width = icon[at], height = icon[at + 1];
    ASSERT_TRUE(width >= 16 && width <= 256 && height >= 16 && height <= 256)
        << width << "x" << height << " in picture " << pictures;
    ASSERT_LE(at + 2 + static_cast<size_t>(width * height), icon.size()) << "picture " << pictures << " is cut short";
    long long badge = 0;
    for (long long p = 0; p < width * height; ++p) {
      const long long argb = icon[at + 2 + p];
      const auto near = [&](int shift, int value) { return std::abs(((argb >> shift) & 255) - value) <= 24; };
      if (((argb >> 24) & 255) >= 128 && near(16, 0x1E) && near(8, 0x5A) && near(0, 0xA0)) ++badge;
    }
    EXPECT_GE(badge * 4, width * height) << "picture " << pictures << " (" << width << "x" << height
                                         << ") is not the program's: " << badge << " pixels of its blue";
    at += 2 + width * height;
    ++pictures;
  }
  EXPECT_EQ(at, icon.size()) << "numbers after the last picture";

  program.Stop(kProgramEndMs);
  ASSERT_TRUE(WIFEXITED(program.Status())) << Ending(program);
  EXPECT_EQ(WEXITSTATUS(program.Status()), 0) << program.Log();
}

// With a system tray on the display, the program's icon docks in it; the close box
// hides the window there, a double click on the icon brings it back, and a right click
// opens the tray menu. A first start keeps the window in view.
TEST_P(Display, LivesInTheTray) {
  StartDesktop(1024, 768);
  StartTray();
  MakeFirstStart();
  larktest::PeerProcess program;
  StartRunning(program, x_.Display());
  const std::string window = WaitForMainWindow(x_, program);
  ASSERT_FALSE(window.empty());
  std::string icon;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (icon.empty()) {
    ASSERT_TRUE(program.Running()) << program.Log();
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the icon never docked\n" << TrayLog();
    icon = Xdotool(x_, {"search", "--onlyvisible", "--classname", "larkspool-tray"});
    if (icon.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  icon = icon.substr(0, icon.find('\n'));
  const std::string at = Xdotool(x_, {"getwindowgeometry", icon});
  EXPECT_NE(at.find("Position: "), std::string::npos) << at;

  // The close box (at the caption's right end) hides the window to the tray.
  ASSERT_TRUE(
      ActUntil([&] { ClickCloseBox(x_, window); }, [&] { return !program.Running() || !Visible(x_, "^Larkspool$"); }))
      << program.Log();
  ASSERT_TRUE(program.Running()) << program.Log();
  ScreenPixel(x_, Shot("tray_hidden"), 0, 0);

  // A double click on the icon brings it back. A double click is two presses within
  // the double-click time of the server's clock: on a loaded machine xdotool's two
  // clicks can come further apart than that, and then the program rightly sees two
  // clicks. A person would double click again, and so does the test, a few times.
  bool shown = false;
  for (int attempt = 0; attempt < 4 && !shown; ++attempt) {
    Xdotool(x_, {"mousemove", "--window", icon, "6", "6", "click", "--repeat", "2", "--delay", "60", "1"});
    shown = WaitUntil([&] { return !program.Running() || Visible(x_, "^Larkspool$"); }, std::chrono::seconds(15));
  }
  ASSERT_TRUE(shown) << Xdotool(x_, {"getwindowgeometry", icon}) << "\n" << program.Log() << TrayLog();
  ASSERT_TRUE(program.Running()) << program.Log();
  // It comes back active: its caption bar blue, not grey, and the keyboard's focus
  // (the server's input focus) in it.
  const Box box = WindowBox(window);
  const std::string pixel = ActiveCaptionOnceAt(Shot("tray_restored"), box.left + 180, box.top + 6);
  EXPECT_TRUE(ActiveCaption(pixel)) << pixel << ": the caption bar is not the active window's";
  EXPECT_EQ(FocusOnceIn(x_, window), window) << program.Log();

  // Closed again (Alt+F4 this time), it comes back through the icon's menu: a right
  // click opens it at the icon, and its first item, Show, restores the window.
  ASSERT_TRUE(ActUntil([&] { PressKeyIn(x_, window, "alt+F4"); },
                       [&] { return !program.Running() || !Visible(x_, "^Larkspool$"); }))
      << program.Log();
  ASSERT_TRUE(program.Running()) << program.Log();
  Xdotool(x_, {"mousemove", "--window", icon, "6", "6", "click", "3"});
  std::string menu;
  ASSERT_TRUE(WaitUntil([&] {
    menu = Xdotool(x_, {"search", "--onlyvisible", "--classname", "^larkspool$"});
    return !menu.empty();
  })) << "no menu";
  menu = menu.substr(0, menu.find('\n'));
  ScreenPixel(x_, Shot("tray_menu"), 0, 0);
  // The pointer comes onto the item, then the click (as a person's hand does).
  Xdotool(x_, {"mousemove", "--window", menu, "20", "10"});
  Xdotool(x_, {"click", "1"});
  ASSERT_TRUE(WaitUntil([&] { return !program.Running() || Visible(x_, "^Larkspool$"); })) << program.Log();
  ASSERT_TRUE(program.Running()) << program.Log();
  EXPECT_EQ(FocusOnceIn(x_, window), window) << program.Log();

  program.Stop(kProgramEndMs);
  ASSERT_TRUE(WIFEXITED(program.Status())) << Ending(program);
  EXPECT_EQ(WEXITSTATUS(program.Status()), 0) << program.Log();
}

// The tray goes away (killed by its process id; under icewm the manager goes with it)
// while the window is hidden in it: the window comes back into view, and the program
// goes on.
TEST_P(Display, AWindowHiddenInATrayThatGoesComesBack) {
  StartDesktop(1024, 768);
  StartTray();
  MakeFirstStart();
  larktest::PeerProcess program;
  StartRunning(program, x_.Display());
  const std::string window = WaitForMainWindow(x_, program);
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(WaitUntil([&] {
    return !Xdotool(x_, {"search", "--onlyvisible", "--classname", "larkspool-tray"}).empty();
  })) << "the icon never docked\n"
      << TrayLog();

  ASSERT_TRUE(
      ActUntil([&] { ClickCloseBox(x_, window); }, [&] { return !program.Running() || !Visible(x_, "^Larkspool$"); }))
      << program.Log();
  ASSERT_TRUE(program.Running()) << program.Log();

  KillTray();
  ASSERT_TRUE(WaitUntil([&] { return !program.Running() || Visible(x_, "^Larkspool$"); })) << program.Log();
  ASSERT_TRUE(program.Running()) << program.Log();
  // Its picture once it has painted its caption bar again. Under i3 it keeps the size
  // the tiler last gave it.
  const Box box = WindowBox(window);
  if (!I3()) {
    EXPECT_EQ(box.width, 984) << box;
    EXPECT_EQ(box.height, 720) << box;
  }
  ASSERT_TRUE(WaitUntil([&] { return ScreenPixel(x_, Shot("tray_gone"), box.left + 180, box.top + 6) != "0,0,0"; }));

  program.Stop(kProgramEndMs);
  ASSERT_TRUE(WIFEXITED(program.Status())) << Ending(program);
  EXPECT_EQ(WEXITSTATUS(program.Status()), 0) << program.Log();
}

// Hidden in the tray, the window is activated by another program (wmctrl, as a task
// bar, a launcher or a script does), which maps it: it is back in view and usable as
// after the tray's Show: one click on File, as soon as the window has the focus,
// opens it, and the close box hides the window in the tray again.
TEST_P(Display, AWindowInTheTrayActivatedByAnotherProgramIsUsable) {
  StartDesktop(1024, 768);
  StartTray();
  MakeFirstStart();
  larktest::PeerProcess program;
  StartRunning(program, x_.Display());
  const std::string window = WaitForMainWindow(x_, program);
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(WaitUntil([&] {
    return !Xdotool(x_, {"search", "--onlyvisible", "--classname", "larkspool-tray"}).empty();
  })) << "the icon never docked\n"
      << TrayLog();
  ASSERT_TRUE(
      ActUntil([&] { ClickCloseBox(x_, window); }, [&] { return !program.Running() || !Visible(x_, "^Larkspool$"); }))
      << program.Log();
  ASSERT_TRUE(program.Running()) << program.Log();

  larktest::RunCommand(
      {"/usr/bin/env", "DISPLAY=" + x_.Display(), larktest::RequireProgram("wmctrl"), "-i", "-a", window});
  ASSERT_TRUE(WaitUntil([&] { return !program.Running() || Visible(x_, "^Larkspool$"); })) << program.Log();
  ASSERT_TRUE(program.Running()) << program.Log();
  EXPECT_EQ(FocusOnceIn(x_, window), window) << program.Log();
  Xdotool(x_, {"mousemove", "--window", window, std::to_string(kFile.x), std::to_string(kMenuBarY), "click", "1"});
  std::string popup;
  ASSERT_TRUE(WaitUntil([&] { return !(popup = ShownMenu(window, kFile)).empty(); }, std::chrono::seconds(15)))
      << "the click on File opened no menu\n"
      << program.Log();
  Xdotool(x_, {"key", "Escape"});
  ASSERT_TRUE(WaitUntil([&] { return ShownMenu(window, kFile).empty(); }, std::chrono::seconds(15)));
  // The close box hides it in the tray again.
  ASSERT_TRUE(
      ActUntil([&] { ClickCloseBox(x_, window); }, [&] { return !program.Running() || !Visible(x_, "^Larkspool$"); }))
      << program.Log();
  ASSERT_TRUE(program.Running()) << program.Log();
  program.Stop(kProgramEndMs);
  ASSERT_TRUE(WIFEXITED(program.Status())) << Ending(program);
  EXPECT_EQ(WEXITSTATUS(program.Status()), 0) << program.Log();
}

// Without a system tray the window never hides where no one could bring it back: the
// close box asks as Exit does; Escape (Cancel) keeps the window, Return (OK) ends the
// program. icewm runs with its task bar's tray switched off, i3 with a bar without one.
TEST_P(Display, WithoutATrayTheCloseBoxAsksBeforeEnding) {
  StartDesktop(1024, 768,
               {{".icewm/preferences", "TaskBarEnableSystemTray=0\n"},
                {".config/i3/config", "# i3 config file (v4)\nbar {\n  tray_output none\n}\n"}});
  larktest::PeerProcess program;
  StartRunning(program, x_.Display());
  const std::string window = WaitForMainWindow(x_, program);
  ASSERT_FALSE(window.empty());
  // A later start stays in view too: there is no tray to hide in.
  EXPECT_TRUE(Visible(x_, "^Larkspool$"));

  ASSERT_TRUE(ActUntil([&] { ClickCloseBox(x_, window); },
                       [&] { return !program.Running() || Visible(x_, "^Exit program\\?$"); }))
      << program.Log();
  ASSERT_TRUE(program.Running()) << program.Log();
  ScreenPixel(x_, Shot("close_without_tray"), 0, 0);
  // Each key goes to the box itself, once it has the X server's focus.
  const auto toTheBox = [&](const std::string& key) {
    const std::string box = ShownWindow("^Exit program\\?$");
    if (!box.empty()) PressKeyIn(x_, box, key);
  };
  ASSERT_TRUE(
      ActUntil([&] { toTheBox("Escape"); }, [&] { return !program.Running() || !Visible(x_, "^Exit program\\?$"); }))
      << program.Log();
  ASSERT_TRUE(program.Running()) << program.Log();
  EXPECT_TRUE(Visible(x_, "^Larkspool$"));

  // Closed again (Alt+F4 this time): OK ends the program.
  ASSERT_TRUE(ActUntil([&] { PressKeyIn(x_, window, "alt+F4"); },
                       [&] { return !program.Running() || Visible(x_, "^Exit program\\?$"); }))
      << program.Log();
  ASSERT_TRUE(program.Running()) << program.Log();
  ASSERT_TRUE(ActUntil([&] { toTheBox("Return"); }, [&] { return !program.Running(); })) << program.Log();
  ASSERT_TRUE(WIFEXITED(program.Status())) << Ending(program);
  EXPECT_EQ(WEXITSTATUS(program.Status()), 0) << program.Log();
  EXPECT_EQ(Ini(), "[Subscriptions]\r\nThumbnailSize=1\r\n") << program.Log();
}

// The menus as a person uses them, in one run: each title opens its menu just below
// it, over the window, and Escape closes it; Help > About shows the About box on top
// with the keyboard's focus, which goes back to the window when the box closes;
// Subscriptions > Add Feed subscribes a feed from a server on 127.0.0.1; File > Exit
// asks, and OK ends the program with the subscription kept in its ini file.
TEST_P(Display, EachMenuOpensUnderItsTitleAndItsItemsAct) {
  larktest::NginxServer feeds;
  feeds.WriteFile("dusk.xml", "<rss version=\"2.0\"><channel><title>Larks at dusk</title></channel></rss>");
  ASSERT_TRUE(feeds.Start());
  StartDesktop(1280, 1024);
  larktest::PeerProcess program;
  StartRunning(program, x_.Display());
  const std::string window = WaitForMainWindow(x_, program);
  ASSERT_FALSE(window.empty());
  // In its place: centred, or tiled into the work area by i3.
  ASSERT_TRUE(WaitUntil([&] { return I3() ? WindowBox(window) == WorkArea() : WindowBox(window).width == 984; }))
      << WindowBox(window);

  for (const MenuTitle& title : {kFile, kSubscriptions, kHelp}) {
    SCOPED_TRACE(title.name);
    const std::string popup = OpenMenu(program, window, title);
    ASSERT_FALSE(popup.empty()) << "no menu under the title\n" << program.Log();
    EXPECT_TRUE(StackedAbove(popup, window));
    ScreenPixel(x_, Shot(std::string("menu_") + title.name), 0, 0);
    ASSERT_TRUE(
        ActUntil([&] { PressKeyIn(x_, window, "Escape"); }, [&] { return !program.Running() || !Viewable(popup); }))
        << program.Log();
    ASSERT_TRUE(program.Running()) << program.Log();
  }

  // Help > About, the menu's last item.
  std::string popup = OpenMenu(program, window, kHelp);
  ASSERT_FALSE(popup.empty()) << program.Log();
  std::string about;
  ASSERT_TRUE(ChooseItem(popup, WindowBox(popup).height - 12, [&] {
    return !program.Running() || !(about = ShownWindow("^About$")).empty();
  })) << program.Log();
  ASSERT_FALSE(about.empty()) << program.Log();
  EXPECT_TRUE(StackedAbove(about, window));
  EXPECT_EQ(FocusOnceIn(x_, about), about) << program.Log();
  // Drawn over the window, active: its caption bar blue where the window's pages lie.
  const Box aboutBox = WindowBox(about);
  const std::string pixel = ActiveCaptionOnceAt(Shot("about"), aboutBox.left + 60, aboutBox.top + 6);
  EXPECT_TRUE(ActiveCaption(pixel)) << pixel << ": the About box's caption bar is not an active window's";
  // Return presses its OK button, the default.
  ASSERT_TRUE(
      ActUntil([&] { PressKeyIn(x_, about, "Return"); }, [&] { return !program.Running() || !Viewable(about); }))
      << program.Log();
  ASSERT_TRUE(program.Running()) << program.Log();
  EXPECT_EQ(FocusOnceIn(x_, window), window) << program.Log();

  // Subscriptions > Add Feed, the first item: the address typed into the box it asks
  // with, Return, and the feed is downloaded, read and subscribed.
  popup = OpenMenu(program, window, kSubscriptions);
  ASSERT_FALSE(popup.empty()) << program.Log();
  std::string ask;
  ASSERT_TRUE(ChooseItem(popup, 12, [&] {
    return !program.Running() || !(ask = ShownWindow("^Add Subscription$")).empty();
  })) << program.Log();
  ASSERT_FALSE(ask.empty()) << program.Log();
  const std::string address = feeds.Url("/dusk.xml");
  TypeIn(ask, address);
  ScreenPixel(x_, Shot("add_feed"), 0, 0);
  PressKeyIn(x_, ask, "Return");
  const std::string subscribed = "Feed1=" + address + "\r\nTitle1=Larks at dusk\r\n";
  EXPECT_TRUE(WaitUntil([&] { return !program.Running() || Ini().find(subscribed) != std::string::npos; }));
  EXPECT_NE(Ini().find(subscribed), std::string::npos) << Ini() << "\n" << feeds.AccessLog() << program.Log();

  // File > Exit, its only item, asks; OK ends the program.
  popup = OpenMenu(program, window, kFile);
  ASSERT_FALSE(popup.empty()) << program.Log();
  std::string box;
  ASSERT_TRUE(ChooseItem(popup, 12, [&] {
    return !program.Running() || !(box = ShownWindow("^Exit program\\?$")).empty();
  })) << program.Log();
  ASSERT_FALSE(box.empty()) << program.Log();
  ASSERT_TRUE(ActUntil([&] { PressKeyIn(x_, box, "Return"); }, [&] { return !program.Running(); })) << program.Log();
  ASSERT_TRUE(WIFEXITED(program.Status())) << Ending(program);
  EXPECT_EQ(WEXITSTATUS(program.Status()), 0) << program.Log();
  EXPECT_NE(Ini().find(subscribed), std::string::npos) << Ini();
  // Nothing the program asked of the server failed.
  EXPECT_EQ(program.Log().find("X error"), std::string::npos) << program.Log();
}

// The caption's double click, or its maximise button, maximises the window into the
// work area and restores it; the caption's minimise button hides it, and the manager
// brings it back whole when asked to activate it. i3 sizes the windows it tiles and
// keeps no icons: there the minimise leaves the window in view and usable.
TEST_P(Display, TheCaptionMaximisesMinimisesAndRestoresTheWindow) {
  StartDesktop(1280, 1024);
  larktest::PeerProcess program;
  StartRunning(program, x_.Display());
  const std::string window = WaitForMainWindow(x_, program);
  ASSERT_FALSE(window.empty());
  Box before;
  if (I3()) {
    ASSERT_TRUE(WaitUntil([&] { return (before = WindowBox(window)) == WorkArea(); })) << before;
  } else {
    ASSERT_TRUE(WaitUntil([&] { return (before = WindowBox(window)).width == 984 && before.height == 720; }))
        << before;
  }
  // Two ways to maximise and restore: a double click on the caption, and the caption's
  // maximise button (the restore button while maximised), at its right end beside the
  // close box.
  struct Way {
    const char* name;
    std::function<void()> act;
  };
  const Way ways[] = {
      {"caption",
       [&] {
         Xdotool(x_, {"mousemove", "--window", window, "400", "12", "click", "--repeat", "2", "--delay", "60", "1"});
       }},
      {"button",
       [&] {
         const std::string right = std::to_string(WindowBox(window).width - 32);
         Xdotool(x_, {"mousemove", "--window", window, right, "12", "click", "1"});
       }},
  };
  Box box;
  std::string pixels;
  for (const Way& way : ways) {
    if (I3()) break;  // the tiler keeps the window's size
    SCOPED_TRACE(way.name);
    // Maximised, the part of the window on the screen is the work area: inside it,
    // never under a panel, and all of it (its frame may hang past the screen's edges,
    // as a maximised window's does on other desktops). A window that never maximises
    // has nothing to restore, but the steps after it still run.
    const bool maximised = ActUntil(way.act, [&] {
      box = WindowBox(window);
      return !program.Running() || box.width != before.width || box.height != before.height;
    });
    ASSERT_TRUE(program.Running()) << program.Log();
    EXPECT_TRUE(maximised) << "the window was not maximised: " << box;
    if (!maximised) continue;
    const Box area = WorkArea();
    EXPECT_TRUE(
        WaitUntil([&] { return Intersection(box = WindowBox(window), screen_) == area; }, std::chrono::seconds(15)))
        << "maximised to " << box << ", the work area is " << area;
    // Drawn: its caption bar all across the top of the work area.
    EXPECT_TRUE(ActiveCaptionAcross(Shot(std::string("maximised_") + way.name), Intersection(box, screen_), &pixels))
        << pixels << ": no active caption bar across the top of the work area";

    // Done again, it restores the window where it was.
    const Box large = box;
    EXPECT_TRUE(ActUntil(way.act,
                         [&] {
                           box = WindowBox(window);
                           return !program.Running() || box.width != large.width || box.height != large.height;
                         }))
        << "the window was not restored: " << box;
    ASSERT_TRUE(program.Running()) << program.Log();
    EXPECT_TRUE(WaitUntil([&] { return (box = WindowBox(window)) == before; }, std::chrono::seconds(15)))
        << "restored to " << box << ", it was " << before;
  }

  if (I3()) {
    // The minimise button, then a click on File, which the program takes after it: the
    // menu opens, and the window is as it was, drawn active.
    Xdotool(x_, {"mousemove", "--window", window, std::to_string(before.width - 48), "12", "click", "1"});
    const std::string popup = OpenMenu(program, window, kFile);
    EXPECT_FALSE(popup.empty()) << "after the minimise, a click on File opened no menu\n" << program.Log();
    if (!popup.empty()) {
      EXPECT_TRUE(ActUntil([&] { PressKeyIn(x_, window, "Escape"); },
                           [&] { return !program.Running() || !Viewable(popup); }));
    }
    EXPECT_TRUE(Viewable(window));
    EXPECT_EQ(box = WindowBox(window), before);
    EXPECT_TRUE(ActiveCaptionAcross(Shot("minimise_kept"), before, &pixels))
        << pixels << ": the caption bar is not drawn across as the active window's";
  }

  // Minimising is a manager's: on a bare server nothing shows a minimised window, and
  // nobody answers _NET_ACTIVE_WINDOW, which xdotool's windowactivate sends.
  if (Managed() && !I3()) {
    box = WindowBox(window);
    ASSERT_TRUE(ActUntil(
        [&] {
          Xdotool(x_, {"mousemove", "--window", window, std::to_string(box.width - 48), "12", "click", "1"});
        },
        [&] { return !program.Running() || !Viewable(window); }))
        << program.Log();
    ASSERT_TRUE(program.Running()) << program.Log();
    ScreenPixel(x_, Shot("minimised"), 0, 0);
    ASSERT_TRUE(ActUntil(
        [&] {
          Xdotool(x_, {"windowactivate", window}, true);
        },
        [&] { return !program.Running() || Viewable(window); }))
        << program.Log();
    ASSERT_TRUE(program.Running()) << program.Log();
    // Back whole: its size and place as before, drawn, active, and taking clicks (a
    // click on a menu title opens the menu).
    EXPECT_TRUE(WaitUntil([&] { return (box = WindowBox(window)) == before; }, std::chrono::seconds(15)))
        << "brought back as " << box << ", it was " << before;
    ScreenPixel(x_, Shot("unminimised"), 0, 0);
    if (box == before) {
      EXPECT_TRUE(ActiveCaptionAcross(Shot("unminimised"), box, &pixels))
          << pixels << ": the caption bar is not drawn across as the active window's";
      const std::string popup = OpenMenu(program, window, kFile);
      EXPECT_FALSE(popup.empty()) << "a click on File opened no menu\n" << program.Log();
      if (!popup.empty()) {
        EXPECT_TRUE(ActUntil([&] { PressKeyIn(x_, window, "Escape"); },
                             [&] { return !program.Running() || !Viewable(popup); }));
      }
    }
  }

  ASSERT_TRUE(program.Running()) << program.Log();
  program.Stop(kProgramEndMs);
  ASSERT_TRUE(WIFEXITED(program.Status())) << Ending(program);
  EXPECT_EQ(WEXITSTATUS(program.Status()), 0) << program.Log();
  EXPECT_EQ(program.Log().find("X error"), std::string::npos) << program.Log();
}

// What the program does on any display, shown on a bare server.
class BareDisplay : public Display {};

// The ini deleted while the program runs, then File > Exit: the ini it leaves holds
// the whole list its window showed, and the next start shows the same list.
TEST_P(BareDisplay, TheIniDeletedWhileRunningKeepsTheListThroughExit) {
  const std::string ini = folder_.Path() + "Larkspool.ini";
  std::ofstream(ini, std::ios::binary) << kTwoFeeds;
  std::ofstream(folder_.Path() + "Larkspool.~ini", std::ios::binary) << kOneFeed;
  StartDesktop(1280, 1024);
  larktest::PeerProcess program;
  StartRunning(program, x_.Display());
  // Without a tray the window stays in view.
  const std::string window = WaitForMainWindow(x_, program);
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(std::filesystem::remove(ini));

  const std::string popup = OpenMenu(program, window, kFile);
  ASSERT_FALSE(popup.empty()) << program.Log();
  std::string box;
  ASSERT_TRUE(ChooseItem(popup, 12, [&] {
    return !program.Running() || !(box = ShownWindow("^Exit program\\?$")).empty();
  })) << program.Log();
  ASSERT_FALSE(box.empty()) << program.Log();
  ASSERT_TRUE(ActUntil([&] { PressKeyIn(x_, box, "Return"); }, [&] { return !program.Running(); })) << program.Log();
  ASSERT_TRUE(WIFEXITED(program.Status())) << Ending(program);
  EXPECT_EQ(WEXITSTATUS(program.Status()), 0) << program.Log();
  EXPECT_EQ(Ini(), kTwoFeeds) << program.Log();

  // The next start's window holds the same list: deleted once more, the ini is
  // written from it at the end.
  larktest::PeerProcess next;
  StartRunning(next, x_.Display());
  ASSERT_FALSE(WaitForMainWindow(x_, next).empty());
  EXPECT_FALSE(Visible(x_, "^Take back the subscriptions\\?$"));
  ASSERT_TRUE(std::filesystem::remove(ini));
  next.Stop(kProgramEndMs);
  ASSERT_TRUE(WIFEXITED(next.Status())) << Ending(next);
  EXPECT_EQ(Ini(), kTwoFeeds) << next.Log();
}

// SIGTERM while the pages wait: a subscription opened again and again (a click on its
// thumbnail every 100 ms, going on after the signal) reads its feed, shows its channel
// and item pages, each load waited for by the page controls, and asks for an
// enclosure from a peer that never answers. The program ends within 5 s of the
// signal (its window gone; the sanitizer build's leak check may take a moment more
// before the process is over), with its ini as it was.
TEST_P(BareDisplay, SigtermWhilePagesWaitEndsTheProgramAtOnce) {
  larktest::RawPeer enclosures;  // accepts, reads nothing, never answers
  larktest::NginxServer feeds;
  std::string items;
  for (int i = 0; i < 5; ++i)
    items += "<item><title>Item " + std::to_string(i) + "</title><description>Song " + std::to_string(i) +
             "</description><enclosure url=\"http://127.0.0.1:" + std::to_string(enclosures.Port()) + "/e" +
             std::to_string(i) + ".mp3\" length=\"1000\" type=\"audio/mpeg\"/></item>";
  feeds.WriteFile("larks.xml", "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Larks</title>"
                               "<description>Birds</description>" + items + "</channel></rss>");
  ASSERT_TRUE(feeds.Start());
  const std::string ini = "[Subscriptions]\r\nFeed1=" + feeds.Url("/larks.xml") + "\r\nTitle1=Larks\r\nThumbnailSize=1\r\n";
  std::ofstream(folder_.Path() + "Larkspool.ini", std::ios::binary) << ini;
  StartDesktop(1280, 1024);
  larktest::PeerProcess program;
  StartRunning(program, x_.Display());
  const std::string window = WaitForMainWindow(x_, program);
  ASSERT_FALSE(window.empty());
  // The thumbnail of the subscription, in the list below the menu bar.
  std::atomic<bool> clicking{true};
  std::thread clicks([&] {
    while (clicking) {
      Xdotool(x_, {"mousemove", "--window", window, "66", "116", "click", "1"});
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  // The pages are shown and the first enclosure asked for: the clicks go on.
  const bool asked = enclosures.Accept(30000);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const auto signalled = std::chrono::steady_clock::now();
  kill(program.Pid(), SIGTERM);
  const bool gone = WaitUntil([&] { return !program.Running() || !Visible(x_, "^Larkspool$"); }, std::chrono::seconds(30));
  const auto took = std::chrono::steady_clock::now() - signalled;
  clicking = false;
  clicks.join();
  EXPECT_TRUE(asked) << "no enclosure was asked for\n" << program.Log();
  EXPECT_TRUE(gone) << "the window was still there 30 s after SIGTERM";
  EXPECT_LE(took, std::chrono::seconds(5))
      << "ended " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms after SIGTERM";
  std::cout << "[ measure  ] the window went "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms after SIGTERM\n";
  ASSERT_TRUE(WaitUntil([&] { return !program.Running(); }, std::chrono::seconds(30))) << program.Log();
  std::cout << "[ measure  ] the process ended "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled)
                   .count()
            << " ms after SIGTERM\n";
  ASSERT_TRUE(WIFEXITED(program.Status())) << Ending(program);
  EXPECT_EQ(WEXITSTATUS(program.Status()), 0) << program.Log();
  EXPECT_EQ(Ini(), ini) << program.Log();
}

// SIGTERM while players are being let go: two subscriptions whose enclosures (MP3s
// made by lame at 44.1 kHz, as podcasts are) answer late, trickle, stop halfway, end
// the connection or never answer, and a click every 50 to 300 ms on their thumbnails
// and their item tabs, going on after the signal. Each click lets go of a player, which is kept for its
// server's answer for a while when it has not come. The process itself, not only its
// window, ends within 5 s of the signal, with status 0 and its ini as it was.
TEST_P(BareDisplay, SigtermWhilePlayersAreLetGoEndsTheProcessWithin5s) {
  larktest::TempDir media;
  larktest::MakeToneWav(media.Path() + "tone.wav", "10", "44100");
  larktest::MakeMp3(media.Path() + "tone.wav", media.Path() + "tone.mp3");
  const std::string mp3 = larktest::ReadFileBytes(media.Path() + "tone.mp3");
  ASSERT_FALSE(mp3.empty());
  // The MP3 as a data line of the canned server's script (every byte but plain text
  // escaped, the first always, so that it is never read as a step).
  const auto dataLine = [](const std::string& bytes) {
    std::string line;
    for (size_t i = 0; i < bytes.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(bytes[i]);
      if (i > 0 && c >= 0x20 && c < 0x7f && c != '\\') {
        line += static_cast<char>(c);
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        line += hex;
      }
    }
    return line + "\n";
  };
  const std::string head =
      "<<< send\nHTTP/1.1 200 OK\\r\\nContent-Type: audio/mpeg\\r\\nContent-Length: " + std::to_string(mp3.size()) +
      "\\r\\n\\r\\n\n";
  // Each connection in turn: never answered; the whole enclosure after half a second;
  // the enclosure a few bytes at a time; reset; "not found" after a while; the first
  // third only, the connection kept; a head only after 15 s; closed unanswered.
  const std::string kinds[] = {
      "",
      "... delay 500\n" + head + "<<< send\n" + dataLine(mp3),
      "... delay 200\n" + head + "<<< send slowly 16 250\n" + dataLine(mp3),
      "... delay 1500\n=== reset\n",
      "... delay 3000\n<<< send\nHTTP/1.1 404 Not Found\\r\\nContent-Length: 0\\r\\n\\r\\n\n=== close\n",
      "... delay 1000\n" + head + "<<< send\n" + dataLine(mp3.substr(0, mp3.size() / 3)),
      "... delay 15000\n" + head,
      "... delay 8000\n=== close\n",
  };
  std::string script;
  for (int i = 0; i < 600; ++i) script += "--- connection\n>>> expect\n" + kinds[i % std::size(kinds)];
  larktest::CannedServer enclosures;
  ASSERT_EQ(enclosures.LoadCaseText(script, "enclosures"), "");
  ASSERT_TRUE(enclosures.Start());
  larktest::NginxServer feeds;
  for (const char* feed : {"a", "b"}) {
    std::string items;
    for (int i = 0; i < 5; ++i)
      items += "<item><title>Item " + std::to_string(i) + "</title><description>Song " + std::to_string(i) +
               "</description><enclosure url=\"" +
               enclosures.Url("/" + std::string(feed) + std::to_string(i) + ".mp3") + "\" length=\"" +
               std::to_string(mp3.size()) + "\" type=\"audio/mpeg\"/></item>";
    feeds.WriteFile(std::string(feed) + ".xml", "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Feed " +
                                                    std::string(feed) + "</title><description>Birds</description>" +
                                                    items + "</channel></rss>");
  }
  ASSERT_TRUE(feeds.Start());
  const std::string ini = "[Subscriptions]\r\nFeed1=" + feeds.Url("/a.xml") +
                          "\r\nTitle1=Feed a\r\nFeed2=" + feeds.Url("/b.xml") +
                          "\r\nTitle2=Feed b\r\nThumbnailSize=1\r\n";
  std::ofstream(folder_.Path() + "Larkspool.ini", std::ios::binary) << ini;
  StartDesktop(1280, 1024);
  larktest::PeerProcess program;
  // What is measured is the program's end. The sanitizer build's leak check still runs
  // after it, but reports modules and offsets without starting a symbolizer, whose
  // start alone took up to a second on a loaded machine.
  StartRunning(program, x_.Display(), {{"ASAN_OPTIONS", "symbolize=0"}});
  const std::string window = WaitForMainWindow(x_, program);
  ASSERT_FALSE(window.empty());
  // The two thumbnails below the menu bar, and the item tabs above the pages.
  const std::pair<int, int> targets[] = {{66, 116}, {81, 338},  {130, 338}, {157, 116}, {180, 338}, {230, 338},
                                         {31, 338}, {130, 338}, {66, 116},  {81, 338},  {157, 116}};
  std::atomic<bool> clicking{true};
  std::thread clicks([&] {
    for (unsigned i = 0; clicking; ++i) {
      const auto& [cx, cy] = targets[i % std::size(targets)];
      Xdotool(x_, {"mousemove", "--window", window, std::to_string(cx), std::to_string(cy), "click", "1"});
      std::this_thread::sleep_for(std::chrono::milliseconds(50 + i * 97 % 251));
    }
  });
  // Players have been let go while their servers had not answered: the clicks go on.
  const bool asked = WaitUntil([&] { return !program.Running() || enclosures.Requests().size() >= 60; });
  std::this_thread::sleep_for(std::chrono::milliseconds(getpid() % 1000));
  const auto signalled = std::chrono::steady_clock::now();
  kill(program.Pid(), SIGTERM);
  const bool ended = WaitUntil([&] { return !program.Running(); }, std::chrono::seconds(30));
  const auto took = std::chrono::steady_clock::now() - signalled;
  clicking = false;
  clicks.join();
  const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  EXPECT_TRUE(asked) << enclosures.Requests().size() << " enclosures asked for\n" << program.Log();
  ASSERT_TRUE(ended) << "the process was still there 30 s after SIGTERM\n" << program.Log();
  std::cout << "[ measure  ] the process ended " << tookMs << " ms after SIGTERM, " << enclosures.Requests().size()
            << " enclosure connections\n";
  EXPECT_LE(took, std::chrono::seconds(5)) << "the process ended " << tookMs << " ms after SIGTERM";
  ASSERT_TRUE(WIFEXITED(program.Status())) << Ending(program);
  EXPECT_EQ(WEXITSTATUS(program.Status()), 0) << program.Log();
  EXPECT_EQ(Ini(), ini) << program.Log();
}

INSTANTIATE_TEST_SUITE_P(Program, BareDisplay, ::testing::Values(larktest::WindowManagerKind::NoManager),
                         [](const ::testing::TestParamInfo<larktest::WindowManagerKind>& info) {
                           return std::string(larktest::WindowManagerName(info.param));
                         });

// What the window manager or another program does to the window (a move, a maximise,
// a restore, each asked as a desktop's tools ask it) while the menu bar waits after
// Escape closed a menu: the one click on File that follows opens the menu just under
// the title, where the window is now.
TEST_P(Display, TheFirstClickAfterTheManagerMovesOrMaximisesTheWindowOpensTheMenu) {
  if (I3()) GTEST_SKIP() << "i3 neither moves nor maximises a tiled window";
  StartDesktop(1280, 1024);
  larktest::PeerProcess program;
  StartRunning(program, x_.Display());
  const std::string window = WaitForMainWindow(x_, program);
  ASSERT_FALSE(window.empty());
  Box before;
  ASSERT_TRUE(WaitUntil([&] { return (before = WindowBox(window)).width == 984 && before.height == 720; })) << before;
  // A menu opened and closed with Escape: the bar is still the keyboard's.
  std::string popup = OpenMenu(program, window, kFile);
  ASSERT_FALSE(popup.empty()) << program.Log();
  const auto escape = [&] {
    return ActUntil([&] { PressKeyIn(x_, window, "Escape"); }, [&] { return !program.Running() || !Viewable(popup); });
  };
  ASSERT_TRUE(escape()) << program.Log();
  const auto wmctrl = [&](const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/env", "DISPLAY=" + x_.Display(), larktest::RequireProgram("wmctrl"),
                                     "-i", "-r", window};
    argv.insert(argv.end(), args.begin(), args.end());
    larktest::RunCommand(argv);
  };
  const auto toggleMaximised = [&] { wmctrl({"-b", "toggle,maximized_vert,maximized_horz"}); };
  struct Step {
    const char* name;
    std::function<void()> act;
    std::function<bool(const Box&)> done;
  };
  std::vector<Step> steps = {
      {"move", [&] { Xdotool(x_, {"windowmove", window, "300", "200"}); },
       [&](const Box& b) { return b.width == before.width && b.left != before.left && b.top != before.top; }},
  };
  if (Managed()) {
    steps.push_back({"maximise", toggleMaximised, [&](const Box& b) { return b.width > before.width; }});
    steps.push_back({"restore", toggleMaximised, [&](const Box& b) { return b.width == before.width; }});
  }
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    Box now;
    ASSERT_TRUE(WaitUntil([&] { return step.done(now = WindowBox(window)); }, std::chrono::seconds(15)))
        << now << "\n" << wm_.Log();
    // Once, as a person clicks.
    ClickMenuTitle(window, kFile);
    popup.clear();
    EXPECT_TRUE(WaitUntil([&] { return !program.Running() || !(popup = ShownMenu(window, kFile)).empty(); },
                          std::chrono::seconds(15)))
        << "the click on File after the " << step.name << " opened no menu\n" << program.Log();
    ASSERT_TRUE(program.Running()) << Ending(program);
    ScreenPixel(x_, Shot(std::string("menu_after_") + step.name), 0, 0);
    // Closed with Escape again (opened anew when the click was lost), for the next step.
    if (popup.empty()) popup = OpenMenu(program, window, kFile);
    ASSERT_FALSE(popup.empty()) << program.Log();
    ASSERT_TRUE(escape()) << program.Log();
  }
  // Escape again leaves the bar.
  PressKeyIn(x_, window, "Escape");

  program.Stop(kProgramEndMs);
  ASSERT_TRUE(WIFEXITED(program.Status())) << Ending(program);
  EXPECT_EQ(WEXITSTATUS(program.Status()), 0) << program.Log();
  EXPECT_EQ(program.Log().find("X error"), std::string::npos) << program.Log();
}

// Another program destroys the main window (xdotool's windowclose): the program ends
// as File > Exit ends it, without the question nobody could see, its subscriptions
// kept, and with nothing asked of the dead window.
TEST_P(Display, EndsWhenAnotherProgramDestroysItsWindow) {
  StartDesktop(1024, 768);
  StartTray();
  std::filesystem::create_directories(folder_.Path() + "Default");
  std::ofstream(folder_.Path() + "Default/Larkspool.ini", std::ios::binary)
      << "[Subscriptions]\r\nFeed1=http://127.0.0.1:9/larks.xml\r\nTitle1=Larks\r\n";
  larktest::PeerProcess program;
  StartRunning(program, x_.Display());
  const std::string window = WaitForMainWindow(x_, program);
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(WaitUntil([&] { return Ini().find("Feed1=") != std::string::npos; })) << Ini();
  // Drawn, and so at rest: a request made before the program hears of the window's
  // end would fail through no fault of its own.
  const Box box = WindowBox(window);
  const std::string pixel = ActiveCaptionOnceAt(Shot("before_destroyed"), box.left + 180, box.top + 6);
  ASSERT_TRUE(ActiveCaption(pixel)) << pixel;
  Xdotool(x_, {"windowclose", window});
  ASSERT_TRUE(WaitUntil([&] { return !program.Running(); }, std::chrono::seconds(30)))
      << "the program runs on without its window\n" << program.Log();
  ASSERT_TRUE(WIFEXITED(program.Status())) << Ending(program);
  EXPECT_EQ(WEXITSTATUS(program.Status()), 0) << program.Log();
  EXPECT_NE(Ini().find("Feed1=http://127.0.0.1:9/larks.xml\r\nTitle1=Larks\r\n"), std::string::npos) << Ini();
  EXPECT_NE(Ini().find("ThumbnailSize="), std::string::npos) << Ini();
  // Nothing was asked of the dead window once the program knew of its end. A frame
  // put on its way as the other program destroyed it (a tiler may still have been
  // laying the window out) fails through no fault of the program's; nothing else may.
  char hex[32];
  std::snprintf(hex, sizeof hex, "(resource 0x%llx,", std::stoull(window));
  const std::string log = program.Log();
  for (size_t at = 0, end; at < log.size(); at = end + 1) {
    end = std::min(log.find('\n', at), log.size());
    const std::string line = log.substr(at, end - at);
    if (line.find("X error") == std::string::npos) continue;
    const bool framePut = line.find(hex) != std::string::npos &&
                          (line.find("on request 130.3 ") != std::string::npos ||
                           line.find("on request 72.0 ") != std::string::npos);
    EXPECT_TRUE(framePut) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Program, Display,
                         ::testing::Values(larktest::WindowManagerKind::NoManager, larktest::WindowManagerKind::Openbox,
                                           larktest::WindowManagerKind::Icewm, larktest::WindowManagerKind::I3),
                         [](const ::testing::TestParamInfo<larktest::WindowManagerKind>& info) {
                           return std::string(larktest::WindowManagerName(info.param));
                         });

}  // namespace
