// The program's boxes on an X display, bare or under a window manager: each belongs to
// the main window and says it is a dialog, so that every manager keeps it in front of
// the window it blocks (a tiler floats it at its own size).

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "tests/app/ProgramFixture.h"
#include "tests/support/Peers.h"
#include "tests/support/WindowManager.h"

using namespace programtest;

namespace {

// A window's id as xprop writes it ("0x...").
std::string Hex(const std::string& window) {
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%llx", std::stoull(window));
  return hex;
}

// Add Feed's box, File > Exit's question, Unsubscribe's question and Help's "Cannot
// find the help file" box, each asked from the main window's menu: each names the main
// window as WM_TRANSIENT_FOR and says it is a dialog. After a click on the main
// window's caption and on its list, the box is still in front, drawn active, with the
// keyboard's focus, and Return (typed as a person types it) answers it. On a bare
// server and under i3, which floats it, the box is centred on the screen at its own
// size.
TEST_P(Display, ItsBoxesBelongToTheMainWindowAndStayInFront) {
  StartDesktop(1280, 1024);
  // A first start with one subscription (to unsubscribe from), whose address answers
  // nothing.
  std::filesystem::create_directories(folder_.Path() + "Default");
  std::ofstream(folder_.Path() + "Default/Larkspool.ini", std::ios::binary)
      << "[Subscriptions]\r\nFeed1=http://127.0.0.1:9/larks.xml\r\nTitle1=Larks\r\n";
  larktest::PeerProcess program;
  StartRunning(program, x_.Display());
  const std::string window = WaitForMainWindow(x_, program);
  ASSERT_FALSE(window.empty());
  Box main;
  ASSERT_TRUE(WaitUntil([&] {
    main = WindowBox(window);
    return I3() ? main == WorkArea() : main.width == 984 && main.height == 720;
  })) << main;
  // The subscription chosen in the list (its picture at the list's top left).
  const std::string listX = "60", listY = "130";
  Xdotool(x_, {"mousemove", "--window", window, listX, listY, "click", "1"});

  struct Asked {
    const char* name;
    MenuTitle menu;
    // The item's place in its menu from the menu's height.
    int (*itemY)(int menuHeight);
    const char* caption;
  };
  const Asked boxes[] = {
      {"add_feed", kSubscriptions, [](int) { return 12; }, "^Add Subscription$"},
      // The second of the three items.
      {"unsubscribe", kSubscriptions, [](int height) { return height / 2; }, "^Unsubscribe\\?$"},
      // Captioned as the main window is.
      {"help", kHelp, [](int) { return 12; }, "^Larkspool$"},
      {"exit", kFile, [](int) { return 12; }, "^Exit program\\?$"},
  };
  for (const Asked& b : boxes) {
    SCOPED_TRACE(b.name);
    ASSERT_TRUE(program.Running()) << program.Log();
    const std::string popup = OpenMenu(program, window, b.menu);
    ASSERT_FALSE(popup.empty()) << "no menu\n" << program.Log();
    const int y = b.itemY(WindowBox(popup).height);
    // The shown window of that caption that is not the main window.
    const auto findBox = [&] {
      const std::string shown = Xdotool(x_, {"search", "--onlyvisible", "--name", b.caption}) + "\n";
      for (size_t at = 0, end; (end = shown.find('\n', at)) != std::string::npos; at = end + 1)
        if (end > at && shown.substr(at, end - at) != window) return shown.substr(at, end - at);
      return std::string();
    };
    std::string box;
    ASSERT_TRUE(ChooseItem(popup, y, [&] { return !program.Running() || !(box = findBox()).empty(); }))
        << program.Log();
    ASSERT_FALSE(box.empty()) << program.Log();

    EXPECT_NE(WindowProperty(box, "WM_TRANSIENT_FOR").find(Hex(window)), std::string::npos)
        << WindowProperty(box, "WM_TRANSIENT_FOR") << ", the main window is " << Hex(window);
    EXPECT_NE(WindowProperty(box, "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos)
        << WindowProperty(box, "_NET_WM_WINDOW_TYPE");
    EXPECT_NE(WindowProperty(window, "_NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_NORMAL"), std::string::npos)
        << WindowProperty(window, "_NET_WM_WINDOW_TYPE");
    Box shown;
    if (!Managed() || I3()) {
      // Centred on the screen at its own size (i3 would tile it into half the screen).
      // i3 shifts a floating window by the border and title it first reserves for it,
      // then leaves out as the window asks: a few pixels right, some 20 down.
      const int slack = I3() ? 24 : 1;
      EXPECT_TRUE(WaitUntil(
          [&] {
            shown = WindowBox(box);
            return shown.width > 0 && shown.width < 640 && std::abs(shown.left - (1280 - shown.width) / 2) <= slack &&
                   std::abs(shown.top - (1024 - shown.height) / 2) <= slack;
          },
          std::chrono::seconds(15)))
          << shown;
    }

    // A click on the main window's caption, then on its list: the box stays in front,
    // active, with the keyboard.
    const struct {
      const char* where;
      std::string x, y;
    } clicks[] = {{"caption", "300", "12"}, {"list", listX, listY}};
    for (const auto& click : clicks) {
      SCOPED_TRACE(click.where);
      Xdotool(x_, {"mousemove", "--window", window, click.x, click.y, "click", "1"});
      EXPECT_TRUE(WaitUntil([&] { return StackedAbove(box, window); }, std::chrono::seconds(15)));
      EXPECT_EQ(FocusOnceIn(x_, box), box) << program.Log();
      shown = WindowBox(box);
      // Past its caption's text.
      const std::string pixel = ActiveCaptionOnceAt(Shot(std::string("box_") + b.name + "_" + click.where),
                                                    shown.left + shown.width * 3 / 4, shown.top + 6);
      EXPECT_TRUE(ActiveCaption(pixel)) << pixel << ": the box's caption bar is not drawn as an active window's";
    }
    // Return answers it, where the keyboard's focus is now.
    Xdotool(x_, {"key", "Return"});
    EXPECT_TRUE(WaitUntil([&] { return !program.Running() || !Viewable(box); })) << program.Log();
  }
  // The Exit question's OK ended the program, in order.
  ASSERT_TRUE(WaitUntil([&] { return !program.Running(); })) << program.Log();
  ASSERT_TRUE(WIFEXITED(program.Status())) << Ending(program);
  EXPECT_EQ(WEXITSTATUS(program.Status()), 0) << program.Log();
  // Unsubscribe's Yes took the subscription away.
  EXPECT_EQ(Ini().find("Feed1="), std::string::npos) << Ini();
  EXPECT_EQ(program.Log().find("X error"), std::string::npos) << program.Log();
}

// A box asked from the tray icon's menu while the window is hidden in the tray (Exit's
// question) belongs to no window in view. When the window comes back meanwhile (the
// icon's double click), it comes back disabled with the box in front of it: the box
// belongs to it from then on (WM_TRANSIENT_FOR) and is modal, keeps the keyboard, and
// a click on File opens no menu. Cancel ends the box, and one click on File then opens
// the menu.
TEST_P(Display, ABoxAskedFromTheTrayStaysInFrontOfTheWindowBroughtBack) {
  StartDesktop(1024, 768);
  StartTray();
  MakeFirstStart();
  larktest::PeerProcess program;
  StartRunning(program, x_.Display());
  const std::string window = WaitForMainWindow(x_, program);
  ASSERT_FALSE(window.empty());
  std::string icon;
  ASSERT_TRUE(WaitUntil([&] {
    icon = Xdotool(x_, {"search", "--onlyvisible", "--classname", "larkspool-tray"});
    return !icon.empty();
  })) << "the icon never docked\n"
      << TrayLog();
  icon = icon.substr(0, icon.find('\n'));
  ASSERT_TRUE(
      ActUntil([&] { ClickCloseBox(x_, window); }, [&] { return !program.Running() || !Visible(x_, "^Larkspool$"); }))
      << program.Log();
  ASSERT_TRUE(program.Running()) << program.Log();

  // The icon's menu (a right click), its last item: Exit. A click that a loaded machine
  // brings before the menu takes it closes the menu: a person opens it again.
  std::string box;
  for (int attempt = 0; attempt < 4 && box.empty() && program.Running(); ++attempt) {
    std::string menu;
    ASSERT_TRUE(ActUntil([&] { Xdotool(x_, {"mousemove", "--window", icon, "6", "6", "click", "3"}); },
                         [&] {
                           menu = ShownClass("^larkspool$");
                           return !menu.empty();
                         }))
        << "no menu\n"
        << program.Log();
    const std::string exitY = std::to_string(WindowBox(menu).height - 10);
    Xdotool(x_, {"mousemove", "--window", menu, "20", exitY});
    Xdotool(x_, {"click", "1"});
    WaitUntil([&] { return !program.Running() || !(box = ShownWindow("^Exit program\\?$")).empty(); },
              std::chrono::seconds(15));
  }
  ASSERT_TRUE(program.Running()) << program.Log();
  ASSERT_FALSE(box.empty());

  // The icon's double click brings the window back (a person double clicks again when
  // a loaded machine draws the clicks apart).
  bool shown = false;
  for (int attempt = 0; attempt < 4 && !shown; ++attempt) {
    Xdotool(x_, {"mousemove", "--window", icon, "6", "6", "click", "--repeat", "2", "--delay", "60", "1"});
    shown = WaitUntil([&] { return !program.Running() || Visible(x_, "^Larkspool$"); }, std::chrono::seconds(15));
  }
  ASSERT_TRUE(shown) << program.Log();
  ASSERT_TRUE(program.Running()) << program.Log();
  EXPECT_TRUE(WaitUntil([&] { return WindowProperty(box, "WM_TRANSIENT_FOR").find(Hex(window)) != std::string::npos; }))
      << WindowProperty(box, "WM_TRANSIENT_FOR") << ", the main window is " << Hex(window);
  // The manager writes the states of a window in view (none runs on a bare server, and
  // i3 keeps no modal state).
  if (Managed() && !I3()) {
    EXPECT_TRUE(WaitUntil(
        [&] { return WindowProperty(box, "_NET_WM_STATE").find("_NET_WM_STATE_MODAL") != std::string::npos; }))
        << WindowProperty(box, "_NET_WM_STATE");
  }
  EXPECT_TRUE(WaitUntil([&] { return StackedAbove(box, window); }, std::chrono::seconds(15)));
  EXPECT_EQ(FocusOnceIn(x_, box), box) << program.Log();
  ScreenPixel(x_, Shot("tray_box_window_back"), 0, 0);

  // A click on File: the box keeps the keyboard, in front, and no menu opens.
  Xdotool(x_, {"mousemove", "--window", window, std::to_string(kFile.x), std::to_string(kMenuBarY), "click", "1"});
  EXPECT_EQ(FocusOnceIn(x_, box), box) << program.Log();
  EXPECT_TRUE(WaitUntil([&] { return StackedAbove(box, window); }, std::chrono::seconds(15)));
  EXPECT_EQ(ShownMenu(window, kFile), "") << "the disabled window opened its menu";

  // Cancel: the box goes, and the window is usable again.
  ASSERT_TRUE(ActUntil([&] { PressKeyIn(x_, box, "Escape"); }, [&] { return !program.Running() || !Viewable(box); }))
      << program.Log();
  ASSERT_TRUE(program.Running()) << program.Log();
  Xdotool(x_, {"mousemove", "--window", window, std::to_string(kFile.x), std::to_string(kMenuBarY), "click", "1"});
  EXPECT_TRUE(WaitUntil([&] { return !ShownMenu(window, kFile).empty(); }, std::chrono::seconds(15)))
      << "the click on File opened no menu\n"
      << program.Log();

  program.Stop(kProgramEndMs);
  ASSERT_TRUE(WIFEXITED(program.Status())) << Ending(program);
  EXPECT_EQ(WEXITSTATUS(program.Status()), 0) << program.Log();
  EXPECT_EQ(program.Log().find("X error"), std::string::npos) << program.Log();
}

}  // namespace
