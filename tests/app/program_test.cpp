// The program itself, run as a person runs it (headless, from a folder of its own with
// its own runtime folder): the message loop until the session ends, the window's
// orderly end, and one instance at a time.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/Program.h"
#include "platform/win/SimHooks.h"
#include "platform/win/Sync.h"
#include "tests/support/Peers.h"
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
      ASSERT_TRUE(program.Running()) << program.Log();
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
  // The screen's picture, and the pixel at (px, py) as "r,g,b". ImageMagick's import
  // takes it (xwd leaves menus and dialogs over another window black) into this run's
  // folder, where the pixel is read; a copy then replaces the build's tests/<name> in
  // one step, for a person to look at. Copies of the test program running at once
  // each read their own picture, and nobody sees one half written.
  std::string ScreenPixel(const larktest::XvfbServer& x, const std::string& name, int px, int py) {
    const std::string shot = folder_.Path() + name;
    int code = -1;
    larktest::RunCommand(
        {larktest::RequireProgram("import-im6.q16"), "-display", x.Display(), "-window", "root", shot}, &code);
    EXPECT_EQ(code, 0);
    std::string pixel = larktest::RunCommand(
        {"/usr/bin/python3", "-c",
         "import sys\nfrom PIL import Image\n"
         "print('%d,%d,%d' % Image.open(sys.argv[1]).convert('RGB').getpixel((int(sys.argv[2]), int(sys.argv[3]))))",
         shot, std::to_string(px), std::to_string(py)});
    while (!pixel.empty() && pixel.back() == '\n') pixel.pop_back();
    const std::string shown = std::string(LARK_TEST_BINARY_DIR "/") + name;
    const std::string partial = shown + "." + std::to_string(getpid()) + ".part";
    std::error_code error;
    if (std::filesystem::copy_file(shot, partial, std::filesystem::copy_options::overwrite_existing, error))
      std::filesystem::rename(partial, shown, error);
    return pixel;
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

// On a display the second start's message is a box on the screen, which stays until
// the person closes it; then that start ends and the first goes on.
TEST_F(Program, ASecondStartShowsItsMessageOnTheDisplay) {
  larktest::XvfbServer x;
  ASSERT_TRUE(x.Start(1024, 768, 24));
  larktest::PeerProcess first;
  StartRunning(first, x.Display());
  const std::string window = WaitForMainWindow(x, first);
  ASSERT_FALSE(window.empty());
  larktest::PeerProcess second;
  ASSERT_TRUE(second.Start({ProgramPath()}, folder_.Path(), Env(x.Display())));
  // The box is captioned as the first copy's window is: it is the other one.
  std::string box;
  ASSERT_TRUE(WaitUntil([&] {
    if (!second.Running()) return true;
    const std::string shown = Xdotool(x, {"search", "--onlyvisible", "--name", "^Larkspool$"}) + "\n";
    for (size_t at = 0, end; (end = shown.find('\n', at)) != std::string::npos; at = end + 1)
      if (end > at && shown.substr(at, end - at) != window) box = shown.substr(at, end - at);
    return !box.empty();
  })) << second.Log();
  ASSERT_FALSE(box.empty()) << "the second start ended without a box on the screen\n" << second.Log();
  ScreenPixel(x, "app_already_running.png", 0, 0);
  EXPECT_TRUE(second.Running());
  ASSERT_TRUE(ActUntil([&] { PressKeyIn(x, box, "Return"); }, [&] { return !second.Running(); })) << second.Log();
  ASSERT_TRUE(WIFEXITED(second.Status())) << second.Log();
  EXPECT_EQ(WEXITSTATUS(second.Status()), 0);
  EXPECT_TRUE(first.Running());
  first.Stop();
}

// With a display, the main window is there for a person: mapped, at its size, with
// its caption (xdotool finds it by name), centred on the X screen whatever its size,
// and its picture taken by ImageMagick's import.
TEST_F(Program, OpensItsMainWindowOnTheDisplay) {
  larktest::XvfbServer x;
  ASSERT_TRUE(x.Start(1280, 960, 24));
  larktest::PeerProcess program;
  StartRunning(program, x.Display());
  const std::string window = WaitForMainWindow(x, program);
  ASSERT_FALSE(window.empty());
  const std::string geometry = Xdotool(x, {"getwindowgeometry", window});
  EXPECT_NE(geometry.find("Geometry: 984x720"), std::string::npos) << geometry;
  // Centred on the screen: (1280 - 984) / 2 and (960 - 720) / 2.
  EXPECT_NE(geometry.find("Position: 148,120"), std::string::npos) << geometry;

  // The screen until the window has painted its caption bar (dark blue at its left).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string pixel;
  while (pixel.empty() || pixel == "0,0,0") {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the window was never painted";
    pixel = ScreenPixel(x, "app_main_window_xvfb.png", 148 + 180, 120 + 6);
  }
  const int red = std::stoi(pixel), blue = std::stoi(pixel.substr(pixel.rfind(',') + 1));
  EXPECT_GT(blue, red + 40) << pixel << ": the caption bar is blue";

  program.Stop();
  ASSERT_TRUE(WIFEXITED(program.Status())) << program.Log();
  EXPECT_EQ(WEXITSTATUS(program.Status()), 0) << program.Log();
}

// With a system tray on the display (trayer), the program's icon docks in it; the
// close box hides the window there, a double click on the icon brings it back, and a
// right click opens the tray menu. A first start keeps the window in view.
TEST_F(Program, LivesInTheTrayOfTheDisplay) {
  larktest::XvfbServer x;
  ASSERT_TRUE(x.Start(1024, 768, 24));
  larktest::PeerProcess tray;
  ASSERT_TRUE(tray.Start({larktest::RequireProgram("trayer"), "--edge", "bottom", "--align", "right",
                          "--widthtype", "request", "--height", "24", "--transparent", "false",
                          "--SetDockType", "true"},
                         {}, {{"DISPLAY", x.Display()}}));
  MakeFirstStart();
  larktest::PeerProcess program;
  StartRunning(program, x.Display());
  const std::string window = WaitForMainWindow(x, program);
  ASSERT_FALSE(window.empty());
  std::string icon;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (icon.empty()) {
    ASSERT_TRUE(program.Running()) << program.Log();
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the icon never docked\n" << tray.Log();
    icon = Xdotool(x, {"search", "--onlyvisible", "--classname", "larkspool-tray"});
    if (icon.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  icon = icon.substr(0, icon.find('\n'));
  const std::string at = Xdotool(x, {"getwindowgeometry", icon});
  EXPECT_NE(at.find("Position: "), std::string::npos) << at;

  // The close box (at the caption's right end) hides the window to the tray.
  ASSERT_TRUE(ActUntil([&] { ClickCloseBox(x, window); }, [&] { return !Visible(x, "^Larkspool$"); }))
      << program.Log();
  EXPECT_TRUE(program.Running());
  ScreenPixel(x, "app_tray_hidden.png", 0, 0);

  // A double click on the icon brings it back. A double click is two presses within
  // the double-click time of the server's clock: on a loaded machine xdotool's two
  // clicks can come further apart than that, and then the program rightly sees two
  // clicks. A person would double click again, and so does the test, a few times.
  bool shown = false;
  for (int attempt = 0; attempt < 4 && !shown; ++attempt) {
    Xdotool(x, {"mousemove", "--window", icon, "6", "6", "click", "--repeat", "2", "--delay", "60", "1"});
    shown = WaitUntil([&] { return Visible(x, "^Larkspool$"); }, std::chrono::seconds(15));
  }
  ASSERT_TRUE(shown) << Xdotool(x, {"getwindowgeometry", icon}) << "\n" << program.Log() << tray.Log();
  // It comes back active: its caption bar blue, not grey, and the keyboard's focus
  // (the server's input focus) in it.
  std::string pixel;
  EXPECT_TRUE(WaitUntil([&] {
    pixel = ScreenPixel(x, "app_tray_restored.png", (1024 - 984) / 2 + 180, (768 - 720) / 2 + 6);
    const size_t blue = pixel.rfind(',');
    return blue != std::string::npos && std::stoi(pixel.substr(blue + 1)) > std::stoi(pixel) + 40;
  })) << pixel << ": the caption bar is not the active window's";
  EXPECT_EQ(FocusOnceIn(x, window), window) << program.Log();

  // Closed again (Alt+F4 this time), it comes back through the icon's menu: a right
  // click opens it at the icon, and its first item, Show, restores the window.
  ASSERT_TRUE(ActUntil([&] { PressKeyIn(x, window, "alt+F4"); },
                       [&] { return !Visible(x, "^Larkspool$"); }))
      << program.Log();
  Xdotool(x, {"mousemove", "--window", icon, "6", "6", "click", "3"});
  std::string menu;
  ASSERT_TRUE(WaitUntil([&] {
    menu = Xdotool(x, {"search", "--onlyvisible", "--classname", "^larkspool$"});
    return !menu.empty();
  })) << "no menu";
  menu = menu.substr(0, menu.find('\n'));
  ScreenPixel(x, "app_tray_menu.png", 0, 0);
  // The pointer comes onto the item, then the click (as a person's hand does).
  Xdotool(x, {"mousemove", "--window", menu, "20", "10"});
  Xdotool(x, {"click", "1"});
  ASSERT_TRUE(WaitUntil([&] { return Visible(x, "^Larkspool$"); })) << program.Log();
  EXPECT_EQ(FocusOnceIn(x, window), window) << program.Log();

  program.Stop();
  ASSERT_TRUE(WIFEXITED(program.Status())) << program.Log();
  EXPECT_EQ(WEXITSTATUS(program.Status()), 0) << program.Log();
}

// The tray goes away (trayer killed by its process id) while the window is hidden in
// it: the window comes back into view, and the program goes on.
TEST_F(Program, AWindowHiddenInATrayThatGoesComesBack) {
  larktest::XvfbServer x;
  ASSERT_TRUE(x.Start(1024, 768, 24));
  larktest::PeerProcess tray;
  ASSERT_TRUE(tray.Start({larktest::RequireProgram("trayer"), "--edge", "bottom", "--align", "right",
                          "--widthtype", "request", "--height", "24", "--transparent", "false",
                          "--SetDockType", "true"},
                         {}, {{"DISPLAY", x.Display()}}));
  MakeFirstStart();
  larktest::PeerProcess program;
  StartRunning(program, x.Display());
  const std::string window = WaitForMainWindow(x, program);
  ASSERT_FALSE(window.empty());
  ASSERT_TRUE(WaitUntil([&] { return !Xdotool(x, {"search", "--onlyvisible", "--classname", "larkspool-tray"}).empty(); }))
      << "the icon never docked\n" << tray.Log();

  ASSERT_TRUE(ActUntil([&] { ClickCloseBox(x, window); }, [&] { return !Visible(x, "^Larkspool$"); }))
      << program.Log();

  tray.Kill();
  ASSERT_TRUE(WaitUntil([&] { return Visible(x, "^Larkspool$"); })) << program.Log();
  EXPECT_TRUE(program.Running());
  // Its picture once it has painted its caption bar again (the window stands centred).
  ASSERT_TRUE(WaitUntil([&] {
    return ScreenPixel(x, "app_tray_gone.png", (1024 - 984) / 2 + 180, (768 - 720) / 2 + 6) !=
           "0,0,0";
  }));

  program.Stop();
  ASSERT_TRUE(WIFEXITED(program.Status())) << program.Log();
  EXPECT_EQ(WEXITSTATUS(program.Status()), 0) << program.Log();
}

// Without a system tray the window never hides where no one could bring it back: the
// close box asks as Exit does; Escape (Cancel) keeps the window, Return (OK) ends the
// program.
TEST_F(Program, WithoutATrayTheCloseBoxAsksBeforeEnding) {
  larktest::XvfbServer x;
  ASSERT_TRUE(x.Start(1024, 768, 24));
  larktest::PeerProcess program;
  StartRunning(program, x.Display());
  const std::string window = WaitForMainWindow(x, program);
  ASSERT_FALSE(window.empty());
  // A later start stays in view too: there is no tray to hide in.
  EXPECT_TRUE(Visible(x, "^Larkspool$"));

  ASSERT_TRUE(ActUntil([&] { ClickCloseBox(x, window); }, [&] { return Visible(x, "^Exit program\\?$"); }))
      << program.Log();
  ScreenPixel(x, "app_close_without_tray.png", 0, 0);
  // Each key goes to the box itself, once it has the X server's focus.
  const auto toTheBox = [&](const std::string& key) {
    const std::string box = Xdotool(x, {"search", "--onlyvisible", "--name", "^Exit program\\?$"});
    if (!box.empty()) PressKeyIn(x, box.substr(0, box.find('\n')), key);
  };
  ASSERT_TRUE(ActUntil([&] { toTheBox("Escape"); }, [&] { return !Visible(x, "^Exit program\\?$"); }))
      << program.Log();
  EXPECT_TRUE(Visible(x, "^Larkspool$"));
  EXPECT_TRUE(program.Running());

  // Closed again (Alt+F4 this time): OK ends the program.
  ASSERT_TRUE(ActUntil([&] { PressKeyIn(x, window, "alt+F4"); },
                       [&] { return Visible(x, "^Exit program\\?$"); }))
      << program.Log();
  ASSERT_TRUE(ActUntil([&] { toTheBox("Return"); }, [&] { return !program.Running(); })) << program.Log();
  ASSERT_TRUE(WIFEXITED(program.Status())) << program.Log();
  EXPECT_EQ(WEXITSTATUS(program.Status()), 0) << program.Log();
  EXPECT_EQ(Ini(), "[Subscriptions]\r\nThumbnailSize=1\r\n") << program.Log();
}

}  // namespace
