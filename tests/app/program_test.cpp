// The program itself, run as a person runs it (from a folder of its own with its own
// runtime folder): headless, the message loop until the session ends, the window's
// orderly end, and one instance at a time; on an X display (Xvfb), bare or under a
// window manager (openbox, icewm), its windows, menus, caption, tray icon and icon as a
// person sees and uses them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/Program.h"
#include "platform/win/SimHooks.h"
#include "platform/win/Sync.h"
#include "tests/support/HttpPeers.h"
#include "tests/support/Peers.h"
#include "tests/support/WindowManager.h"
#include "tests/support/XServer.h"

namespace {

// True once the process blocks SIGTERM, which it does while its message loop runs.
bool BlocksSigterm(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigBlk:", 0) != 0) continue;
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    return (mask >> (SIGTERM - 1)) & 1;
  }
  return false;
}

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
  // Starts the program and waits until its loop runs.
  void StartRunning(larktest::PeerProcess& program, const std::string& display = {}) {
    ASSERT_TRUE(program.Start({ProgramPath()}, folder_.Path(), Env(display)));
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
  // The close box at the right end of the caption of the 984-wide main window.
  void ClickCloseBox(const larktest::XvfbServer& x, const std::string& window) {
    Xdotool(x, {"mousemove", "--window", window, "970", "12", "click", "1"});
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
  // The screen's picture, and the pixels at points as "r,g,b". ImageMagick's import
  // takes it (xwd leaves menus and dialogs over another window black) into this run's
  // folder, where the pixels are read; a copy then replaces the build's tests/<name> in
  // one step, for a person to look at. Copies of the test program running at once
  // each read their own picture, and nobody sees one half written.
  std::vector<std::string> ScreenPixels(const larktest::XvfbServer& x, const std::string& name,
                                        const std::vector<std::pair<int, int>>& points) {
    const std::string shot = folder_.Path() + name;
    int code = -1;
    larktest::RunCommand({larktest::RequireProgram("import-im6.q16"), "-display", x.Display(), "-window", "root", shot},
                         &code);
    EXPECT_EQ(code, 0);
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
                            : WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                                  : "status " + std::to_string(status);
    return "it ended with " + how + ", having written:\n" + program.Log();
  }

  larktest::TempDir folder_;
  larktest::TempDir runtime_;
};

TEST_F(Program, RunsItsMessageLoopUntilTheSessionEnds) {
  larktest::PeerProcess program;
  StartRunning(program);
  program.Stop();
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

  first.Stop();
  ASSERT_TRUE(WIFEXITED(first.Status())) << first.Log();
  larktest::PeerProcess third;
  StartRunning(third);
  third.Stop();
  EXPECT_EQ(third.Log().find("already running"), std::string::npos) << third.Log();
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
  ASSERT_TRUE(held.Start({larktest::RequireProgram("strace"), "-f", "-qq", "-o", "/dev/null", "-e", "trace=flock",
                          "-e", "inject=flock:delay_exit=3000000:when=1", ProgramPath()},
                         folder_.Path(), Env()));
  ASSERT_TRUE(WaitUntil([&] { return FlockHeld(lockFile) || !held.Running(); })) << held.Log();
  larktest::PeerProcess quick;
  ASSERT_TRUE(quick.Start({ProgramPath()}, folder_.Path(), Env()));

  // One of them ends with the message; the other is still running well after the
  // held-up lock call has returned.
  ASSERT_TRUE(WaitUntil([&] { return !held.Running() || !quick.Running(); }, std::chrono::seconds(30)))
      << "both run\n" << held.Log() << quick.Log();
  std::this_thread::sleep_for(std::chrono::seconds(4));
  larktest::PeerProcess& ended = held.Running() ? quick : held;
  larktest::PeerProcess& running = held.Running() ? held : quick;
  EXPECT_TRUE(running.Running()) << "neither runs\n" << held.Log() << quick.Log();
  EXPECT_NE(ended.Log().find("Larkspool is already running."), std::string::npos) << ended.Log();
  EXPECT_EQ(running.Log().find("already running"), std::string::npos) << running.Log();
  running.Stop();
}

// A rectangle on the screen: a window's place and size, or a manager's work area.
struct Box {
  int left = 0, top = 0, width = 0, height = 0;
  bool operator==(const Box&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Box& b) {
  return out << b.width << "x" << b.height << " at " << b.left << "," << b.top;
}
// The part of a that lies inside b.
Box Intersection(const Box& a, const Box& b) {
  const int left = std::max(a.left, b.left), top = std::max(a.top, b.top);
  const int right = std::min(a.left + a.width, b.left + b.width);
  const int bottom = std::min(a.top + a.height, b.top + b.height);
  return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
}
// The numbers in text, in order (xprop's lists, xdotool's geometry, pixels).
std::vector<long long> Numbers(const std::string& text) {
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
// Whether a pixel ("r,g,b") is an active window's caption bar: blue well above red
// (an inactive caption is grey, the pages white, the screen without a window black).
bool ActiveCaption(const std::string& pixel) {
  const std::vector<long long> rgb = Numbers(pixel);
  return rgb.size() == 3 && rgb[2] > rgb[0] + 40;
}

// Where the main window's menu bar lies in it, and a point on each title.
constexpr int kMenuBarY = 32;
struct MenuTitle {
  const char* name;
  int x;
};
constexpr MenuTitle kFile{"File", 12}, kSubscriptions{"Subscriptions", 45}, kHelp{"Help", 130};

// The program on an X display as a person's desktop has it. Each test runs three
// ways: on a bare server, and under each of two real window managers started after it
// (openbox, and icewm with its task bar and system tray), which reparent the
// program's windows into frames of their own, place them, keep the work area clear of
// their panels and answer the requests that the program and xdotool send them.
class Display : public Program, public ::testing::WithParamInterface<larktest::WindowManagerKind> {
 protected:
  bool Managed() const { return GetParam() != larktest::WindowManagerKind::NoManager; }
  bool Icewm() const { return GetParam() == larktest::WindowManagerKind::Icewm; }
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
  // A system tray on the display: icewm's task bar has its own (trayer beside it would
  // fight it for the tray's selection); elsewhere trayer at the bottom right.
  void StartTray() {
    if (Icewm()) return;
    ASSERT_TRUE(
        trayer_.Start({larktest::RequireProgram("trayer"), "--edge", "bottom", "--align", "right", "--widthtype",
                       "request", "--height", "24", "--transparent", "false", "--SetDockType", "true"},
                      {}, {{"DISPLAY", x_.Display()}}));
  }
  // The tray goes away, killed by its process id: trayer, or icewm, whose tray goes
  // with the manager.
  void KillTray() {
    if (Icewm()) {
      wm_.Kill();
    } else {
      trayer_.Kill();
    }
  }
  std::string TrayLog() const { return Icewm() ? wm_.Log() : trayer_.Log(); }

  // The window's place on the screen and its size, as xdotool reports them (the window
  // itself, inside whatever frame a manager put it in); all 0 when it is not there.
  Box WindowBox(const std::string& window) {
    const std::string out = Xdotool(x_, {"getwindowgeometry", window}, true);
    const size_t position = out.find("Position: "), geometry = out.find("Geometry: ");
    if (position == std::string::npos || geometry == std::string::npos) return {};
    const std::vector<long long> at = Numbers(out.substr(position, out.find('(', position) - position));
    const std::vector<long long> size = Numbers(out.substr(geometry));
    if (at.size() < 2 || size.size() < 2) return {};
    return {static_cast<int>(at[0]), static_cast<int>(at[1]), static_cast<int>(size[0]), static_cast<int>(size[1])};
  }
  // Where a maximised window belongs: the manager's work area (_NET_WORKAREA, the
  // screen less its panels), the whole screen without a manager.
  Box WorkArea() {
    if (!Managed()) return screen_;
    const std::vector<long long> area = Numbers(larktest::RootProperty(x_, "_NET_WORKAREA"));
    if (area.size() < 4) return {};
    return {static_cast<int>(area[0]), static_cast<int>(area[1]), static_cast<int>(area[2]), static_cast<int>(area[3])};
  }
  // xwininfo's answer; what it says of a window that has gone (an error) is left out.
  std::string XwininfoQuiet(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$@\" 2>/dev/null", "sh",
                                     larktest::RequireProgram("xwininfo"), "-display", x_.Display()};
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
    const Box main = WindowBox(window);
    const int titleX = main.left + title.x, barY = main.top + kMenuBarY;
    std::string popup;
    ActUntil(
        [&] {
          Xdotool(x_,
                  {"mousemove", "--window", window, std::to_string(title.x), std::to_string(kMenuBarY), "click", "1"});
        },
        [&] {
          if (!program.Running()) return true;
          const std::string shown = Xdotool(x_, {"search", "--onlyvisible", "--classname", "^larkspool$"}) + "\n";
          for (size_t at = 0, end; (end = shown.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string candidate = shown.substr(at, end - at);
            if (candidate.empty() || candidate == window) continue;
            const Box b = WindowBox(candidate);
            if (b.left <= titleX && b.left >= titleX - 40 && b.top > barY && b.top <= barY + 30 && b.width > 20) {
              popup = candidate;
              return true;
            }
          }
          return false;
        });
    return popup;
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
  ScreenPixel(x_, Shot("already_running"), 0, 0);
  EXPECT_TRUE(second.Running());
  ASSERT_TRUE(ActUntil([&] { PressKeyIn(x_, box, "Return"); }, [&] { return !second.Running(); })) << second.Log();
  ASSERT_TRUE(WIFEXITED(second.Status())) << second.Log();
  EXPECT_EQ(WEXITSTATUS(second.Status()), 0);
  EXPECT_TRUE(first.Running());
  first.Stop();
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
  EXPECT_TRUE(WaitUntil([&] { return (box = WindowBox(window)).width == 984 && box.height == 720; })) << box;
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

  program.Stop();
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

  program.Stop();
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
  // Its picture once it has painted its caption bar again.
  const Box box = WindowBox(window);
  EXPECT_EQ(box.width, 984) << box;
  EXPECT_EQ(box.height, 720) << box;
  ASSERT_TRUE(WaitUntil([&] { return ScreenPixel(x_, Shot("tray_gone"), box.left + 180, box.top + 6) != "0,0,0"; }));

  program.Stop();
  ASSERT_TRUE(WIFEXITED(program.Status())) << Ending(program);
  EXPECT_EQ(WEXITSTATUS(program.Status()), 0) << program.Log();
}

// Without a system tray the window never hides where no one could bring it back: the
// close box asks as Exit does; Escape (Cancel) keeps the window, Return (OK) ends the
// program. icewm runs with its task bar's tray switched off.
TEST_P(Display, WithoutATrayTheCloseBoxAsksBeforeEnding) {
  StartDesktop(1024, 768, {{".icewm/preferences", "TaskBarEnableSystemTray=0\n"}});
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
  ASSERT_TRUE(WaitUntil([&] { return WindowBox(window).width == 984; })) << WindowBox(window);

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
// brings it back whole when asked to activate it.
TEST_P(Display, TheCaptionMaximisesMinimisesAndRestoresTheWindow) {
  StartDesktop(1280, 1024);
  larktest::PeerProcess program;
  StartRunning(program, x_.Display());
  const std::string window = WaitForMainWindow(x_, program);
  ASSERT_FALSE(window.empty());
  Box before;
  ASSERT_TRUE(WaitUntil([&] { return (before = WindowBox(window)).width == 984 && before.height == 720; })) << before;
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

  // Minimising is a manager's: on a bare server nothing shows a minimised window, and
  // nobody answers _NET_ACTIVE_WINDOW, which xdotool's windowactivate sends.
  if (Managed()) {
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
  program.Stop();
  ASSERT_TRUE(WIFEXITED(program.Status())) << Ending(program);
  EXPECT_EQ(WEXITSTATUS(program.Status()), 0) << program.Log();
  EXPECT_EQ(program.Log().find("X error"), std::string::npos) << program.Log();
}

INSTANTIATE_TEST_SUITE_P(Program, Display,
                         ::testing::Values(larktest::WindowManagerKind::NoManager, larktest::WindowManagerKind::Openbox,
                                           larktest::WindowManagerKind::Icewm),
                         [](const ::testing::TestParamInfo<larktest::WindowManagerKind>& info) {
                           return std::string(larktest::WindowManagerName(info.param));
                         });

}  // namespace
