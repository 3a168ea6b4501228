// The fixtures of the program's own tests: the program started as a person starts it,
// headless or on an X display (Xvfb), bare or under a window manager, and the ways a
// test looks at its windows and drives them as a person does (xdotool, ImageMagick's
// import, xwininfo, xprop).
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>
#include "app/Program.h"
#include "platform/win/SimHooks.h"
#include "platform/win/Sync.h"
#include "tests/support/HttpPeers.h"
#include "tests/support/ImageMagick.h"
#include "tests/support/Peers.h"
#include "tests/support/WindowManager.h"
#include "tests/support/XServer.h"

namespace programtest {

// True once the process blocks SIGTERM, which it does while its message loop runs.
inline bool BlocksSigterm(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigBlk:", 0) != 0) continue;
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    return (mask >> (SIGTERM - 1)) & 1;
  }
  return false;
}

// How long the program is given to end after SIGTERM (PeerProcess::Stop) before it is
// killed. Its end in the sanitizer build runs the leak check, which starts the
// symbolizer once the outside libraries have left blocks of their own (GLib's old
// quark table, with a desktop's GStreamer plugins): a second and more on a loaded
// machine, beyond the few that Stop gives any peer.
constexpr uint32_t kProgramEndMs = 30000;

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program keeps its ini file beside itself: a copy of its own.
    std::filesystem::copy_file(LARK_PROGRAM, ProgramPath());
  }
  std::string ProgramPath() const { return folder_.Path() + "Larkspool"; }
  std::map<std::string, std::string> Env(const std::string& display = {}) const {
    if (!display.empty()) return {{"XDG_RUNTIME_DIR", runtime_.Path()}, {"DISPLAY", display}};
    return {{"XDG_RUNTIME_DIR", runtime_.Path()}, {"LARK_DISPLAY", "headless"}};
  }
  std::string Ini() const {
    std::ifstream in(folder_.Path() + "Larkspool.ini", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Starts the program and waits until its loop runs; more is added to its
  // environment.
  void StartRunning(larktest::PeerProcess& program, const std::string& display = {},
                    const std::map<std::string, std::string>& more = {}) {
    std::map<std::string, std::string> env = Env(display);
    env.insert(more.begin(), more.end());
    ASSERT_TRUE(program.Start({ProgramPath()}, folder_.Path(), env));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!BlocksSigterm(program.Pid())) {
      ASSERT_TRUE(program.Running()) << Ending(program);
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the loop never started";
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // Default subscriptions beside the program: this start is its first, which keeps
  // the window in view.
  void MakeFirstStart() {
    std::filesystem::create_directories(folder_.Path() + "Default");
    std::ofstream(folder_.Path() + "Default/Larkspool.ini", std::ios::binary) << "[Subscriptions]\r\n";
  }

  // xdotool's output; with errors, what it writes to stderr too.
  std::string Xdotool(const larktest::XvfbServer& x, std::vector<std::string> args, bool errors = false) {
    std::vector<std::string> argv = {"/usr/bin/env", "DISPLAY=" + x.Display(), larktest::RequireProgram("xdotool")};
    if (errors) argv.insert(argv.begin(), {"/bin/sh", "-c", "exec \"$@\" 2>&1", "sh"});
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out = larktest::RunCommand(argv);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
  }
  // Whether a window of that name is shown. A window destroyed while xdotool walks the
  // window tree ends its search with an X error (BadWindow) and nothing found: such a
  // search is made again.
  bool Visible(const larktest::XvfbServer& x, const std::string& name) {
    for (int attempt = 0;; ++attempt) {
      const std::string out = Xdotool(x, {"search", "--onlyvisible", "--name", name}, true);
      if (out.find("X Error of failed request") != std::string::npos && attempt < 4) continue;
      // A line of digits alone is a window's id; anything else is xdotool's talk.
      for (size_t at = 0, end; at < out.size(); at = end + 1) {
        end = std::min(out.find('\n', at), out.size());
        if (end > at && out.find_first_not_of("0123456789", at) >= end) return true;
      }
      return false;
    }
  }
  // Polls another process's state (the program's windows) for up to 60 seconds.
  static bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  // The main window once xdotool finds it shown ("" when it never is).
  std::string WaitForMainWindow(const larktest::XvfbServer& x, larktest::PeerProcess& program) {
    std::string window;
    WaitUntil([&] {
      if (!program.Running()) return true;
      window = Xdotool(x, {"search", "--onlyvisible", "--name", "^Larkspool$"});
      return !window.empty();
    });
    EXPECT_FALSE(window.empty()) << "no window named Larkspool\n" << program.Log();
    return window.substr(0, window.find('\n'));
  }
  // The window that has the server's input focus, once it is the window expected (or
  // what xdotool last said when it never is).
  std::string FocusOnceIn(const larktest::XvfbServer& x, const std::string& window) {
    std::string focus;
    WaitUntil([&] { return (focus = Xdotool(x, {"getwindowfocus"}, true)) == window; });
    return focus;
  }
  // A key pressed as a person presses it: through the server's keyboard (XTEST) into
  // window, once it has the server's input focus (given to it first when it has not).
  // Not with xdotool's key --window: that chooses per event between the server's
  // keyboard (while the window has the focus) and an event sent to the window alone, so
  // a key that hides or closes the window is pressed on the keyboard and released
  // where the keyboard never sees it; the server then repeats the key still held (Alt+F4
  // again) into whatever has the focus next.
  void PressKeyIn(const larktest::XvfbServer& x, const std::string& window, const std::string& key) {
    const auto focused = [&] { return Xdotool(x, {"getwindowfocus"}, true) == window; };
    if (!focused()) {
      Xdotool(x, {"windowfocus", window}, true);
      if (!WaitUntil(focused, std::chrono::seconds(15))) return;
    }
    Xdotool(x, {"key", key});
  }
  // The close box at the right end of the main window's caption (984 wide, or as wide
  // as a tiling manager made it).
  void ClickCloseBox(const larktest::XvfbServer& x, const std::string& window) {
    const std::string geometry = Xdotool(x, {"getwindowgeometry", window});
    const size_t at = geometry.find("Geometry: ");
    const int width = at == std::string::npos ? 984 : std::atoi(geometry.c_str() + at + 10);
    Xdotool(x, {"mousemove", "--window", window, std::to_string(width - 14), "12", "click", "1"});
  }
  // Does what a person does (a click, a key) until its result shows, a few times: a
  // window found as soon as it is mapped may still be moving to its place (it stands
  // centred), and on a loaded machine a click aimed then can miss it. Each try waits
  // up to 15 s for done.
  static bool ActUntil(const std::function<void()>& act, const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 4; ++attempt) {
      act();
      if (WaitUntil(done, std::chrono::seconds(15))) return true;
    }
    return false;
  }
  // The pixels of a picture file at points, as "r,g,b" (Pillow reads them).
  static std::vector<std::string> PixelsOf(const std::string& shot, const std::vector<std::pair<int, int>>& points) {
    std::vector<std::string> argv = {"/usr/bin/python3", "-c",
                                     "import sys\nfrom PIL import Image\n"
                                     "image = Image.open(sys.argv[1]).convert('RGB')\n"
                                     "for i in range(2, len(sys.argv), 2):\n"
                                     "  print('%d,%d,%d' % image.getpixel((int(sys.argv[i]), int(sys.argv[i + 1]))))",
                                     shot};
    for (const auto& [px, py] : points) {
      argv.push_back(std::to_string(px));
      argv.push_back(std::to_string(py));
    }
    const std::string out = larktest::RunCommand(argv);
    std::vector<std::string> pixels;
    for (size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
      pixels.push_back(out.substr(at, end - at));
    pixels.resize(points.size());
    return pixels;
  }
  // The screen's picture, and the pixels at points as "r,g,b". ImageMagick's import
  // takes it (xwd leaves menus and dialogs over another window black) into this run's
  // folder, where the pixels are read; a copy then replaces the build's tests/<name> in
  // one step, for a person to look at. Copies of the test program running at once
  // each read their own picture, and nobody sees one half written.
  std::vector<std::string> ScreenPixels(const larktest::XvfbServer& x, const std::string& name,
                                        const std::vector<std::pair<int, int>>& points) {
    const std::string shot = folder_.Path() + name;
    int code = -1;
    larktest::RunCommand(larktest::MagickImport({"-display", x.Display(), "-window", "root", shot}), &code);
    EXPECT_EQ(code, 0);
    std::vector<std::string> pixels = PixelsOf(shot, points);
    const std::string shown = std::string(LARK_TEST_BINARY_DIR "/") + name;
    const std::string partial = shown + "." + std::to_string(getpid()) + ".part";
    std::error_code error;
    if (std::filesystem::copy_file(shot, partial, std::filesystem::copy_options::overwrite_existing, error))
      std::filesystem::rename(partial, shown, error);
    return pixels;
  }
  std::string ScreenPixel(const larktest::XvfbServer& x, const std::string& name, int px, int py) {
    return ScreenPixels(x, name, {{px, py}}).front();
  }

  // How a program that has ended ended, and what it wrote.
  static std::string Ending(const larktest::PeerProcess& program) {
    const int status = program.Status();
    const std::string how = WIFEXITED(status)     ? "exit status " + std::to_string(WEXITSTATUS(status))
                            : WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL
                                ? "SIGKILL (it had not ended " + std::to_string(kProgramEndMs / 1000) +
                                      " s after SIGTERM)"
                            : WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                                  : "status " + std::to_string(status);
    return "it ended with " + how + ", having written:\n" + program.Log();
  }

  larktest::TempDir folder_;
  larktest::TempDir runtime_;
};

// A rectangle on the screen: a window's place and size, or a manager's work area.
struct Box {
  int left = 0, top = 0, width = 0, height = 0;
  bool operator==(const Box&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Box& b) {
  return out << b.width << "x" << b.height << " at " << b.left << "," << b.top;
}
// The part of a that lies inside b.
inline Box Intersection(const Box& a, const Box& b) {
  const int left = std::max(a.left, b.left), top = std::max(a.top, b.top);
  const int right = std::min(a.left + a.width, b.left + b.width);
  const int bottom = std::min(a.top + a.height, b.top + b.height);
  return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
}
// The numbers in text, in order (xprop's lists, xdotool's geometry, pixels).
inline std::vector<long long> Numbers(const std::string& text) {
  std::vector<long long> numbers;
  for (const char* at = text.c_str(); *at != '\0';) {
    char* end = nullptr;
    const long long number = std::strtoll(at, &end, 10);
    if (end != at) {
      numbers.push_back(number);
      at = end;
    } else {
      ++at;
    }
  }
  return numbers;
}
// A window's place and size from what `xdotool getwindowgeometry` prints ("Position:
// X,Y (screen: N)" and "Geometry: WxH"); all 0 when they are not there.
inline Box XdotoolGeometry(const std::string& out) {
  const size_t position = out.find("Position: "), geometry = out.find("Geometry: ");
  if (position == std::string::npos || geometry == std::string::npos) return {};
  const std::vector<long long> at = Numbers(out.substr(position, out.find('(', position) - position));
  const std::vector<long long> size = Numbers(out.substr(geometry));
  if (at.size() < 2 || size.size() < 2) return {};
  return {static_cast<int>(at[0]), static_cast<int>(at[1]), static_cast<int>(size[0]), static_cast<int>(size[1])};
}
// Whether a pixel ("r,g,b") is an active window's caption bar: blue well above red
// (an inactive caption is grey, the pages white, the screen without a window black).
inline bool ActiveCaption(const std::string& pixel) {
  const std::vector<long long> rgb = Numbers(pixel);
  return rgb.size() == 3 && rgb[2] > rgb[0] + 40;
}

// Where the main window's menu bar lies in it, and a point on each title.
inline constexpr int kMenuBarY = 32;
struct MenuTitle {
  const char* name;
  int x;
};
inline constexpr MenuTitle kFile{"File", 12}, kSubscriptions{"Subscriptions", 45}, kHelp{"Help", 130};

// Of the program's windows shown (their ids, one a line, as xdotool lists them), the
// menu shown just below the title of the main window; "" when none is. boxOf tells
// where a window is.
inline std::string MenuBelowTitle(const std::string& shown, const std::string& window, const MenuTitle& title,
                                  const std::function<Box(const std::string&)>& boxOf) {
  const Box main = boxOf(window);
  const int titleX = main.left + title.x, barY = main.top + kMenuBarY;
  std::istringstream lines(shown);
  for (std::string candidate; std::getline(lines, candidate);) {
    if (candidate.empty() || candidate == window) continue;
    const Box b = boxOf(candidate);
    if (b.left <= titleX && b.left >= titleX - 40 && b.top > barY && b.top <= barY + 30 && b.width > 20)
      return candidate;
  }
  return {};
}

// The program on an X display as a person's desktop has it. Each test runs four
// ways: on a bare server, and under each of three real window managers started after
// it (openbox, icewm with its task bar and system tray, and the tiling i3 with its bar
// and tray), which reparent the program's windows into frames of their own, place
// them (i3 tiles the main window and floats dialogs), keep the work area clear of
// their panels and answer the requests that the program and xdotool send them.
class Display : public Program, public ::testing::WithParamInterface<larktest::WindowManagerKind> {
 protected:
  bool Managed() const { return GetParam() != larktest::WindowManagerKind::NoManager; }
  bool Icewm() const { return GetParam() == larktest::WindowManagerKind::Icewm; }
  bool I3() const { return GetParam() == larktest::WindowManagerKind::I3; }
  // The picture's file name for this manager: app_<name>_<manager>.png.
  std::string Shot(const std::string& name) const {
    return "app_" + name + "_" + larktest::WindowManagerName(GetParam()) + ".png";
  }

  // Xvfb, then the manager with its home files.
  void StartDesktop(int width, int height, const std::map<std::string, std::string>& managerHome = {}) {
    ASSERT_TRUE(x_.Start(width, height, 24));
    screen_ = {0, 0, width, height};
    ASSERT_TRUE(wm_.Start(x_, GetParam(), managerHome)) << wm_.Log();
  }
  // A system tray on the display: icewm's task bar and i3's bar have their own (trayer
  // beside them would fight them for the tray's selection); elsewhere trayer at the
  // bottom right.
  void StartTray() {
    if (Icewm() || I3()) return;
    ASSERT_TRUE(
        trayer_.Start({larktest::RequireProgram("trayer"), "--edge", "bottom", "--align", "right", "--widthtype",
                       "request", "--height", "24", "--transparent", "false", "--SetDockType", "true"},
                      {}, {{"DISPLAY", x_.Display()}}));
  }
  // The tray goes away, killed by its process id: trayer, or icewm or i3, whose tray
  // goes with the manager.
  void KillTray() {
    if (Icewm() || I3()) {
      wm_.Kill();
    } else {
      trayer_.Kill();
    }
  }
  std::string TrayLog() const { return Icewm() || I3() ? wm_.Log() : trayer_.Log(); }

  // The window's place on the screen and its size, as xdotool reports them (the window
  // itself, inside whatever frame a manager put it in); all 0 when it is not there.
  Box WindowBox(const std::string& window) {
    return XdotoolGeometry(Xdotool(x_, {"getwindowgeometry", window}, true));
  }
  // Where a maximised window belongs: the manager's work area (_NET_WORKAREA, the
  // screen less its panels), the whole screen without a manager.
  Box WorkArea() {
    if (!Managed()) return screen_;
    // i3 publishes no work area: it is the screen above its bar.
    if (I3()) {
      const Box bar = WindowBox(ShownClass("^i3bar$"));
      return {0, 0, screen_.width, bar.height > 0 ? bar.top : screen_.height};
    }
    const std::vector<long long> area = Numbers(larktest::RootProperty(x_, "_NET_WORKAREA"));
    if (area.size() < 4) return {};
    return {static_cast<int>(area[0]), static_cast<int>(area[1]), static_cast<int>(area[2]), static_cast<int>(area[3])};
  }
  // xwininfo's answer; what it says of a window that has gone (an error) is left out.
  std::string XwininfoQuiet(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {
        "/bin/sh",  "-c",        "exec \"$@\" 2>/dev/null", "sh", larktest::RequireProgram("xwininfo"),
        "-display", x_.Display()};
    argv.insert(argv.end(), args.begin(), args.end());
    return larktest::RunCommand(argv);
  }
  // Whether the window is mapped and shows (xwininfo's map state; false once it is
  // gone).
  bool Viewable(const std::string& window) {
    return XwininfoQuiet({"-id", window}).find("Map State: IsViewable") != std::string::npos;
  }
  // The first shown window whose name matches ("" when none is).
  std::string ShownWindow(const std::string& name) {
    const std::string out = Xdotool(x_, {"search", "--onlyvisible", "--name", name});
    return out.substr(0, out.find('\n'));
  }
  // A property of the window as xprop prints it, its name left out ("" when the
  // window has none).
  std::string WindowProperty(const std::string& window, const std::string& property) {
    const std::string out =
        larktest::RunCommand({larktest::RequireProgram("xprop"), "-display", x_.Display(), "-id", window, property});
    if (out.find("not found") != std::string::npos || out.find("no such") != std::string::npos) return {};
    const size_t at = out.find_first_of("=:");
    return at == std::string::npos ? std::string() : out.substr(at + 1);
  }
  // The first shown window whose class matches ("" when none is).
  std::string ShownClass(const std::string& name) {
    const std::string out = Xdotool(x_, {"search", "--onlyvisible", "--class", name});
    return out.substr(0, out.find('\n'));
  }
  // The child of the root that holds window: the window itself on a bare server, the
  // frame a manager put it in under one ("0x..." as xwininfo writes ids).
  std::string TopLevelOf(const std::string& window) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%llx", std::stoull(window));
    std::string id = hex;
    for (int depth = 0; depth < 8; ++depth) {
      const std::string out = XwininfoQuiet({"-id", id, "-tree"});
      const auto field = [&](const std::string& label) {
        const size_t at = out.find(label);
        if (at == std::string::npos) return std::string();
        const size_t from = at + label.size();
        return out.substr(from, out.find(' ', from) - from);
      };
      const std::string root = field("Root window id: "), parent = field("Parent window id: ");
      if (parent.empty() || parent == root) return id;
      id = parent;
    }
    return id;
  }
  // Whether upper stands above lower on the screen: the root's children as xwininfo
  // lists them, the topmost first.
  bool StackedAbove(const std::string& upper, const std::string& lower) {
    const std::string a = TopLevelOf(upper) + " ", b = TopLevelOf(lower) + " ";
    const std::string children = XwininfoQuiet({"-root", "-children"});
    const size_t at = children.find("     " + a), below = children.find("     " + b);
    return at != std::string::npos && below != std::string::npos && at < below;
  }

  // A click on the menu title: the menu opens just below it. Answers its popup (an X
  // window of the program's, found by xdotool, that lies under the title), "" when
  // none opens.
  std::string OpenMenu(larktest::PeerProcess& program, const std::string& window, const MenuTitle& title) {
    std::string popup;
    ActUntil([&] { ClickMenuTitle(window, title); },
             [&] { return !program.Running() || !(popup = ShownMenu(window, title)).empty(); });
    return popup;
  }
  // One click on the menu title, where the window is now.
  void ClickMenuTitle(const std::string& window, const MenuTitle& title) {
    Xdotool(x_, {"mousemove", "--window", window, std::to_string(title.x), std::to_string(kMenuBarY), "click", "1"});
  }
  // The menu shown just below the title (a window of the program's, found by xdotool),
  // "" when there is none.
  std::string ShownMenu(const std::string& window, const MenuTitle& title) {
    return MenuBelowTitle(Xdotool(x_, {"search", "--onlyvisible", "--classname", "^larkspool$"}), window, title,
                          [&](const std::string& shown) { return WindowBox(shown); });
  }
  // The pointer comes onto the menu's item at y, then the click (as a person's hand
  // does), until the item has acted.
  bool ChooseItem(const std::string& popup, int y, const std::function<bool()>& acted) {
    return ActUntil(
        [&] {
          Xdotool(x_, {"mousemove", "--window", popup, "20", std::to_string(y)});
          Xdotool(x_, {"click", "1"});
        },
        acted);
  }
  // Text typed as a person types it, through the server's keyboard into window once
  // it has the input focus.
  void TypeIn(const std::string& window, const std::string& text) {
    const auto focused = [&] { return Xdotool(x_, {"getwindowfocus"}, true) == window; };
    if (!focused()) {
      Xdotool(x_, {"windowfocus", window}, true);
      if (!WaitUntil(focused, std::chrono::seconds(15))) return;
    }
    Xdotool(x_, {"type", "--delay", "20", text});
  }
  // The caption bar's pixel once it is an active window's (or the last pixel read).
  std::string ActiveCaptionOnceAt(const std::string& shot, int px, int py) {
    std::string pixel;
    WaitUntil([&] { return ActiveCaption(pixel = ScreenPixel(x_, shot, px, py)); }, std::chrono::seconds(30));
    return pixel;
  }
  // Whether the caption bar of a window that spans shown on the screen is drawn all
  // across as an active window's (blue at both its ends), once it is; *pixels receives
  // the two pixels read last.
  bool ActiveCaptionAcross(const std::string& shot, const Box& shown, std::string* pixels) {
    return WaitUntil(
        [&] {
          const std::vector<std::string> ends = ScreenPixels(
              x_, shot, {{shown.left + 180, shown.top + 8}, {shown.left + shown.width - 120, shown.top + 8}});
          *pixels = ends[0] + " and " + ends[1];
          return ActiveCaption(ends[0]) && ActiveCaption(ends[1]);
        },
        std::chrono::seconds(30));
  }

  larktest::XvfbServer x_;
  larktest::WindowManager wm_;
  larktest::PeerProcess trayer_;
  Box screen_;
};

}  // namespace programtest
