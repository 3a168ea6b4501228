// Typing through the input method servers that desktops run, each through its XIM
// frontend: fcitx5 (XMODIFIERS=@im=fcitx) and ibus (ibus-daemon --xim,
// XMODIFIERS=@im=ibus). Each test starts Xvfb and the server (under a D-Bus session
// bus of its own, in a home folder of its own), types through XTest at full speed as
// a password manager does, ends the server and starts it again.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/Display.h"
#include "platform/win/Input.h"
#include "platform/win/Messages.h"
#include "platform/win/Window.h"
#include "platform/x11/X11Display.h"
#include "tests/support/Peers.h"
#include "tests/support/Pump.h"
#include "tests/support/XServer.h"
// Last: Xlib's macros (Status, Bool, ...) must not meet the headers above.
#include "platform/x11/XlibIncludes.h"

// Named: the suite's sources are compiled in one batch.
namespace x11_input_method {

// The process groups of root's descendants, at any depth, but root's own and this
// program's.
std::vector<pid_t> DescendantGroups(pid_t root) {
  struct Proc {
    pid_t pid, parent, group;
  };
  std::vector<Proc> all;
  if (DIR* proc = opendir("/proc")) {
    while (const dirent* entry = readdir(proc)) {
      const pid_t pid = std::atoi(entry->d_name);
      if (pid <= 0) continue;
      std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      const size_t end = std::getline(in, line) ? line.rfind(") ") : std::string::npos;
      if (end == std::string::npos) continue;
      std::istringstream fields(line.substr(end + 2));
      std::string state;
      Proc p{pid, 0, 0};
      if (fields >> state >> p.parent >> p.group) all.push_back(p);
    }
    closedir(proc);
  }
  std::vector<pid_t> under = {root}, groups;
  for (size_t i = 0; i < under.size(); ++i) {
    for (const Proc& p : all) {
      if (p.parent != under[i]) continue;
      under.push_back(p.pid);
      if (p.group != root && p.group != getpgrp() &&
          std::find(groups.begin(), groups.end(), p.group) == groups.end())
        groups.push_back(p.group);
    }
  }
  return groups;
}

std::string gTyped;  // the characters of WM_CHAR, in order

LRESULT RecordingProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CHAR) gTyped.push_back(static_cast<char>(wParam));
  return DefWindowProc(hWnd, msg, wParam, lParam);
}

// Types each argument from the third on as the US layout types it (Shift pressed
// around a shifted character, as a person's hands do), one argument after the other,
// each followed by Return; argv[2] is the pause between key events in milliseconds.
constexpr const char* kTypeScript = R"(
import sys, time
from Xlib import X, XK, display
from Xlib.ext import xtest
d = display.Display(sys.argv[1])
pause = float(sys.argv[2]) / 1000
keys = {}
for code in range(8, 256):
    for level in (1, 0):
        sym = d.keycode_to_keysym(code, level)
        if 0x20 <= sym < 0x7f:
            keys[chr(sym)] = (code, level == 1)
shift = d.keysym_to_keycode(XK.XK_Shift_L)
ret = d.keysym_to_keycode(XK.XK_Return)
def event(kind, code):
    xtest.fake_input(d, kind, code)
    if pause > 0:
        d.sync()
        time.sleep(pause)
for text in sys.argv[3:]:
    for ch in text:
        code, shifted = keys[ch]
        if shifted:
            event(X.KeyPress, shift)
        event(X.KeyPress, code)
        event(X.KeyRelease, code)
        if shifted:
            event(X.KeyRelease, shift)
    event(X.KeyPress, ret)
    event(X.KeyRelease, ret)
d.sync()
)";

// Presses keys by their X key codes: each pressed and released, "+N" only pressed,
// "-N" only released.
constexpr const char* kPressScript = R"(
import sys
from Xlib import X, display
from Xlib.ext import xtest
d = display.Display(sys.argv[1])
for op in sys.argv[2:]:
    code = int(op.lstrip('+-'))
    if op[0] != '-':
        xtest.fake_input(d, X.KeyPress, code)
    if op[0] != '+':
        xtest.fake_input(d, X.KeyRelease, code)
d.sync()
)";

// A server that announces itself as argv[2] and answers what Xlib asks of it before it
// connects (its locales, its transport), but never the connection itself: as a
// server that is stopped, or busy starting, and lost what it was sent. It prints
// "ready" once announced and "connect" for each connection asked for.
constexpr const char* kSilentServerScript = R"(
import sys
from Xlib import X, Xatom, display
from Xlib.protocol import event
d = display.Display(sys.argv[1])
root = d.screen().root
w = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
server = d.intern_atom('@server=' + sys.argv[2])
answers = {d.intern_atom('LOCALES'): b'@locale=C,C.UTF-8,en_US.UTF-8',
           d.intern_atom('TRANSPORT'): b'@transport=X/'}
connect = d.intern_atom('_XIM_XCONNECT')
w.set_selection_owner(server, X.CurrentTime)
root.change_property(d.intern_atom('XIM_SERVERS'), Xatom.ATOM, 32, [server], X.PropModeAppend)
d.sync()
print('ready', flush=True)
while True:
    e = d.next_event()
    if e.type == X.SelectionRequest:
        value = answers.get(e.target)
        if value is not None:
            e.requestor.change_property(e.property, e.target, 8, value)
        e.requestor.send_event(event.SelectionNotify(time=e.time, requestor=e.requestor, selection=e.selection,
                                                     target=e.target, property=e.property if value else X.NONE))
        d.flush()
    elif e.type == X.ClientMessage and e.client_type == connect:
        print('connect', flush=True)
)";

// A server busy as the program first asks it (argv[2] its name): it leaves the first
// LOCALES request unanswered until the next one comes, then answers both in turn, and
// every TRANSPORT request a little late, as a loaded server does. A check given up
// meanwhile has gone with its connection: the first answer is its, and belongs to no
// later check. It prints "ready" once announced, "request TARGET WINDOW" for each
// request and "connect" for each connection asked for, which it never answers.
constexpr const char* kLateServerScript = R"(
import sys, time
from Xlib import X, Xatom, display
from Xlib.protocol import event
d = display.Display(sys.argv[1])
d.set_error_handler(lambda *args: None)  # an answer to a window that went
root = d.screen().root
w = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
server = d.intern_atom('@server=' + sys.argv[2])
locales, transport = d.intern_atom('LOCALES'), d.intern_atom('TRANSPORT')
answers = {locales: b'@locale=C,C.UTF-8,en_US.UTF-8', transport: b'@transport=X/'}
connect = d.intern_atom('_XIM_XCONNECT')
w.set_selection_owner(server, X.CurrentTime)
root.change_property(d.intern_atom('XIM_SERVERS'), Xatom.ATOM, 32, [server], X.PropModeAppend)
d.sync()
print('ready', flush=True)
def answer(e):
    e.requestor.change_property(e.target, e.target, 8, answers[e.target])
    e.requestor.send_event(event.SelectionNotify(time=e.time, requestor=e.requestor, selection=e.selection,
                                                 target=e.target, property=e.target))
held, first = None, True
while True:
    e = d.next_event()
    if e.type == X.SelectionRequest and e.target in answers:
        print('request', d.get_atom_name(e.target), hex(e.requestor.id), flush=True)
        if e.target == locales and first:
            held, first = e, False
            continue
        if held is not None:
            answer(held)
            held = None
        if e.target == transport:
            time.sleep(0.5)
        answer(e)
        d.flush()
    elif e.type == X.SelectionRequest:
        e.requestor.send_event(event.SelectionNotify(time=e.time, requestor=e.requestor, selection=e.selection,
                                                     target=e.target, property=X.NONE))
        d.flush()
    elif e.type == X.ClientMessage and e.client_type == connect:
        print('connect', flush=True)
)";

// Ends the test program, naming what hung, when a step of the program's own does not
// return within its limit (a wait of the program on an outside process, which no
// PumpUntil can bound).
class TimeLimit {
 public:
  TimeLimit(const char* what, int seconds) {
    watch_ = std::thread([this, what, seconds] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!done_.wait_for(lock, std::chrono::seconds(seconds), [this] { return over_; })) {
        std::fprintf(stderr, "%s did not return within %d s\n", what, seconds);
        std::abort();
      }
    });
  }
  ~TimeLimit() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      over_ = true;
    }
    done_.notify_all();
    watch_.join();
  }
  TimeLimit(const TimeLimit&) = delete;
  TimeLimit& operator=(const TimeLimit&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool over_ = false;
  std::thread watch_;
};

// The X key codes of Xvfb's PC keyboard (evdev) that the tests press by place.
constexpr int kAd03 = 26, kAd04 = 27, kAd09 = 32, kAc02 = 39, kAc05 = 42, kAc11 = 48, kRtrn = 36, kLfsh = 50,
              kRalt = 108;

// An address with many shifted characters, Shift let go and pressed again between
// them; and what comes after a shifted character is not.
const std::string kAddress = "https://Feeds.Example.ORG/~Lark/Pod_Cast/cast_01.xml?a=1&B=2#Top!(x)+{y}|\"z\":<w>";

struct ServerKind {
  const char* name;  // as XMODIFIERS names it
  std::vector<std::string> command;
};

const ServerKind kServers[] = {
    // fcitx5 traces the keys it is given (key_trace), so a test can see it used.
    {"fcitx", {"fcitx5", "--verbose", "key_trace=5"}},
    {"ibus", {"ibus-daemon", "--xim", "--panel=disable", "--emoji-extension=disable", "--config=disable"}},
};

class X11InputMethods : public ::testing::TestWithParam<ServerKind> {
 protected:
  void SetUp() override {
    gTyped.clear();
    ASSERT_TRUE(server_.Start(800, 600, 24));
    dpy_ = XOpenDisplay(server_.Display().c_str());
    ASSERT_NE(dpy_, nullptr);
    // The typing scripts may be held up between a press and its release on a busy
    // machine: the X server would repeat the key meanwhile.
    XAutoRepeatOff(dpy_);
    XSync(dpy_, False);
    const char* modifiers = std::getenv("XMODIFIERS");
    if (modifiers != nullptr) savedModifiers_ = modifiers;
    setenv("XMODIFIERS", ("@im=" + std::string(GetParam().name)).c_str(), 1);
  }

  void TearDown() override {
    if (im_ != nullptr && im_->Running()) kill(-im_->Pid(), SIGCONT);
    for (HWND hwnd : windows_) {
      if (IsWindow(hwnd)) DestroyWindow(hwnd);
    }
    larkx11::CloseX11Display();
    larktest::PumpPending();
    if (savedModifiers_) {
      setenv("XMODIFIERS", savedModifiers_->c_str(), 1);
    } else {
      unsetenv("XMODIFIERS");
    }
    im_.reset();
    if (dpy_ != nullptr) XCloseDisplay(dpy_);
  }

  // The selection owner the server announces itself with on the display (None
  // while there is none).
  Window ServerWindow() {
    const Atom atom = XInternAtom(dpy_, ("@server=" + std::string(GetParam().name)).c_str(), False);
    return XGetSelectionOwner(dpy_, atom);
  }

  // Starts the server (under a session bus of its own when dbus-run-session is there)
  // and waits until it has announced itself on the display.
  void StartServer() {
    im_ = std::make_unique<larktest::PeerProcess>();
    std::vector<std::string> argv;
    const std::string dbus = larktest::RequireProgram("dbus-run-session");
    ASSERT_FALSE(dbus.empty());
    argv = {dbus, "--"};
    argv.insert(argv.end(), GetParam().command.begin(), GetParam().command.end());
    const std::string home = home_.Path();
    const std::map<std::string, std::string> env = {
        {"DISPLAY", server_.Display()},      {"HOME", home},
        {"XDG_CONFIG_HOME", home + "config"}, {"XDG_CACHE_HOME", home + "cache"},
        {"XDG_DATA_HOME", home + "data"},     {"XDG_RUNTIME_DIR", home},
        {"LANG", "C.UTF-8"},                  {"LC_ALL", "C.UTF-8"},
        {"DBUS_SESSION_BUS_ADDRESS", ""}};
    ASSERT_TRUE(im_->Start(argv, home, env));
    ASSERT_TRUE(larktest::PumpUntil([&] { return ServerWindow() != None || !im_->Running(); }, 30000) &&
                im_->Running())
        << GetParam().command[0] << " never announced itself on the display: " << im_->Log();
  }

  // Ends the server at once, as a crash or an update does, and waits until the
  // display has seen it go. ibus-daemon leads a process group of its own (its XIM
  // frontend is in it), which a kill of the peer's group does not reach: the groups
  // of everything under the peer are killed first.
  void KillServer() {
    for (pid_t group : DescendantGroups(im_->Pid())) kill(-group, SIGKILL);
    im_->Kill();
    ASSERT_TRUE(larktest::PumpUntil([&] { return ServerWindow() == None; }, 10000))
        << "the display still names " << GetParam().command[0] << " after it was killed";
  }

  // How many windows the server's connection has (the server makes one for each
  // client that connects through the X transport): the server's X resources share
  // the base of its announcing window (Xvfb gives each client 2^21 ids).
  int ServerConnectionWindows() {
    const Window owner = ServerWindow();
    if (owner == None) return -1;
    const unsigned long base = owner & ~0x1FFFFFUL;
    Window rootReturn = None, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    int found = 0;
    if (XQueryTree(dpy_, DefaultRootWindow(dpy_), &rootReturn, &parent, &children, &count)) {
      for (unsigned i = 0; i < count; ++i) found += (children[i] & ~0x1FFFFFUL) == base ? 1 : 0;
      if (children != nullptr) XFree(children);
    }
    return found;
  }

  HWND ShowWindowWithFocus(const char* caption) {
    static bool registered = false;
    if (!registered) {
      WNDCLASS wc;
      wc.lpfnWndProc = RecordingProc;
      wc.lpszClassName = "X11InputMethodRecorder";
      RegisterClass(&wc);
      registered = true;
    }
    const HWND hwnd = CreateWindowEx(0, "X11InputMethodRecorder", caption, WS_OVERLAPPEDWINDOW,
                                     100 + 40 * static_cast<int>(windows_.size()), 100, 300, 200, 0, 0, 0, nullptr);
    windows_.push_back(hwnd);
    SetForegroundWindow(hwnd);
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    EXPECT_TRUE(larktest::PumpUntil([&] {
      Window focus = None;
      int revert = 0;
      XGetInputFocus(dpy_, &focus, &revert);
      char* name = nullptr;
      const bool ours = focus != None && focus != PointerRoot && XFetchName(dpy_, focus, &name) && name != nullptr &&
                        std::string(name) == caption;
      if (name != nullptr) XFree(name);
      return ours;
    })) << caption << " never had the input focus";
    EXPECT_EQ(GetFocus(), hwnd);
    return hwnd;
  }

  void OpenDisplay() {
    TimeLimit limit("opening the display (the input method)", 20);
    ASSERT_TRUE(larkx11::UseX11Display(server_.Display()));
  }

  void SetLayout(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {larktest::RequireProgram("setxkbmap"), "-display", server_.Display()};
    argv.insert(argv.end(), args.begin(), args.end());
    int code = -1;
    const std::string out = larktest::RunCommand(argv, &code, 20000);
    ASSERT_EQ(code, 0) << "setxkbmap: " << out;
  }

  // What each text typed at full speed came out as: the characters up to each Return.
  std::vector<std::string> Type(const std::vector<std::string>& texts, int pauseMs = 0) {
    gTyped.clear();
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", kTypeScript, server_.Display(),
                                     std::to_string(pauseMs)};
    argv.insert(argv.end(), texts.begin(), texts.end());
    int code = -1;
    const std::string out = larktest::RunCommand(argv, &code, 60000);
    EXPECT_EQ(code, 0) << "typing through XTest (python3-xlib): " << out;
    return UpToReturns(texts.size());
  }

  // Presses keys by their key codes (kPressScript), each group followed by Return,
  // and answers what each group typed.
  std::vector<std::string> Press(const std::vector<std::vector<std::string>>& groups) {
    gTyped.clear();
    std::vector<std::string> keys;
    for (const auto& group : groups) {
      keys.insert(keys.end(), group.begin(), group.end());
      keys.push_back(std::to_string(kRtrn));
    }
    PressOnly(keys);
    return UpToReturns(groups.size());
  }

  // Presses keys (kPressScript) and waits for nothing but XTest.
  void PressOnly(const std::vector<std::string>& keys) {
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", kPressScript, server_.Display()};
    argv.insert(argv.end(), keys.begin(), keys.end());
    int code = -1;
    const std::string out = larktest::RunCommand(argv, &code, 20000);
    EXPECT_EQ(code, 0) << "pressing keys through XTest (python3-xlib): " << out;
  }

  // Holds the server (with everything it started) still, or lets it go on.
  void HoldServer(bool hold) { ASSERT_EQ(kill(-im_->Pid(), hold ? SIGSTOP : SIGCONT), 0); }

  std::vector<std::string> UpToReturns(size_t count) {
    std::vector<std::string> runs;
    const auto split = [&] {
      runs.assign(1, {});
      for (const char c : gTyped) {
        if (c == '\r') {
          runs.emplace_back();
        } else {
          runs.back().push_back(c);
        }
      }
      return runs.size() > count;
    };
    EXPECT_TRUE(larktest::PumpUntil(split, 60000))
        << "Return came " << runs.size() - 1 << " of " << count << " times (typed \"" << gTyped << "\")";
    runs.resize(count);
    return runs;
  }

  // Waits until the program is connected to the server: it says its keys go through
  // the server, and the server has made a window for it, over those it had before.
  void ExpectConnected(int windowsBefore) {
    EXPECT_TRUE(larktest::PumpUntil(
        [&] { return larkx11::X11InputMethodOfServer() && ServerConnectionWindows() > windowsBefore; }, 20000))
        << "the program never connected to " << GetParam().command[0] << " (its windows: "
        << ServerConnectionWindows() << ", before the program: " << windowsBefore
        << "; the program's keys go through it: " << larkx11::X11InputMethodOfServer() << ")";
  }

  larktest::XvfbServer server_;
  larktest::TempDir home_;
  std::unique_ptr<larktest::PeerProcess> im_;
  Display* dpy_ = nullptr;  // the test's own connection, as another program
  std::vector<HWND> windows_;
  std::optional<std::string> savedModifiers_;
};

// Shift pressed and let go around each shifted character, at full speed: every
// character comes out as typed, every time, and no key stays down afterwards.
TEST_P(X11InputMethods, TypingAtFullSpeedIsExact) {
  StartServer();
  const int before = ServerConnectionWindows();
  OpenDisplay();
  ShowWindowWithFocus("Typing");
  ExpectConnected(before);
  const std::vector<std::string> texts(20, kAddress);
  const std::vector<std::string> typed = Type(texts);
  for (size_t i = 0; i < typed.size(); ++i) EXPECT_EQ(typed[i], kAddress) << "run " << i + 1;
  // And with a short pause between the key events, as a fast typist types.
  const std::vector<std::string> paused = Type(std::vector<std::string>(1, kAddress), 12);
  for (size_t i = 0; i < paused.size(); ++i) EXPECT_EQ(paused[i], kAddress) << "paused run " << i + 1;
  EXPECT_TRUE(larktest::PumpUntil([] { return GetAsyncKeyState(VK_SHIFT) >= 0; }, 5000))
      << "Shift is still down for the window layer";
}

// Windows made and destroyed while the server's method is open (a dialog box coming
// and going) get their input contexts from the server and lose them again: each
// types through it as the first did.
TEST_P(X11InputMethods, WindowsMadeAndDestroyedMeanwhileTypeThroughTheServer) {
  StartServer();
  const int before = ServerConnectionWindows();
  OpenDisplay();
  ShowWindowWithFocus("First");
  ExpectConnected(before);
  for (const char* caption : {"Box", "Another box"}) {
    SCOPED_TRACE(caption);
    const HWND box = ShowWindowWithFocus(caption);
    EXPECT_EQ(Type({kAddress}), std::vector<std::string>{kAddress});
    DestroyWindow(box);
    larktest::PumpUntilIdle();
  }
  EXPECT_TRUE(larkx11::X11InputMethodOfServer());
}

// A key typed in a box as it closes: the server hands the key back only once the box
// and its input context have gone. Xlib still waits to see that key before it tells
// the server it may go on: the next window types through the server at once, its
// first key too (a dead key the server composes).
TEST_P(X11InputMethods, AKeyHandedBackAfterItsWindowWentHoldsNothingUp) {
  StartServer();
  const int before = ServerConnectionWindows();
  OpenDisplay();
  ShowWindowWithFocus("Main");
  ExpectConnected(before);
  const HWND box = ShowWindowWithFocus("Closing");
  // The server is busy as Return is typed in the box: the program passes the key on
  // and the box closes before the server has answered.
  HoldServer(true);
  PressOnly({std::to_string(kRtrn)});
  larktest::PumpUntilIdle(2000);
  HoldServer(false);
  DestroyWindow(box);
  larktest::PumpUntilIdle(2000);
  ShowWindowWithFocus("Next");
  if (std::string(GetParam().name) == "fcitx") {
    // Its keyboard engine composes dead keys (ibus without its panel hands every key
    // back as it came: a key past it would look the same).
    SetLayout({"-layout", "us", "-variant", "intl", "-option", ""});
    EXPECT_EQ(Press({{std::to_string(kAc11), std::to_string(kAd03)}}), std::vector<std::string>{"\xe9"});
    SetLayout({"-layout", "us", "-variant", "", "-option", ""});
  }
  EXPECT_EQ(Type({kAddress}), std::vector<std::string>{kAddress});
  EXPECT_TRUE(larkx11::X11InputMethodOfServer());
}

// The server hands a Shift release back only after the next Shift press has reached
// it: the release still pairs with its own press, and the letter between the two
// shifted ones is typed as its event says, unshifted.
TEST_P(X11InputMethods, AReleaseHandedBackLatePairsWithItsPress) {
  StartServer();
  const int before = ServerConnectionWindows();
  OpenDisplay();
  ShowWindowWithFocus("Late");
  ExpectConnected(before);
  const std::string shift = std::to_string(kLfsh);
  gTyped.clear();
  PressOnly({"+" + shift, std::to_string(kAd09)});
  EXPECT_TRUE(larktest::PumpUntil([] { return gTyped == "O"; }, 20000)) << "typed \"" << gTyped << "\"";
  // The server is busy: every key waits for it, Shift's release and the next press
  // among them.
  HoldServer(true);
  PressOnly({"-" + shift, std::to_string(kAd04), "+" + shift, std::to_string(kAc05), "-" + shift,
             std::to_string(kRtrn)});
  larktest::PumpUntilIdle(2000);
  HoldServer(false);
  EXPECT_TRUE(larktest::PumpUntil([] { return gTyped.find('\r') != std::string::npos; }, 20000))
      << "typed \"" << gTyped << "\"";
  EXPECT_EQ(gTyped, "OrG\r");
  EXPECT_TRUE(larktest::PumpUntil([] { return GetAsyncKeyState(VK_SHIFT) >= 0; }, 5000))
      << "Shift is still down for the window layer";
}

// The server goes: dead keys and compose go on at once through Xlib's own method, in
// the window that is open and in a new one. It comes back: the program uses it again.
TEST_P(X11InputMethods, WithoutTheServerXlibsOwnMethodComposesUntilItComesBack) {
  StartServer();
  const int before = ServerConnectionWindows();
  OpenDisplay();
  ShowWindowWithFocus("Before");
  ExpectConnected(before);
  KillServer();
  SetLayout({"-layout", "us", "-variant", "intl", "-option", "", "-option", "compose:ralt"});
  // dead acute then e; Compose o e; plain letters.
  const std::vector<std::vector<std::string>> keys = {{std::to_string(kAc11), std::to_string(kAd03)},
                                                      {std::to_string(kRalt), std::to_string(kAd09),
                                                       std::to_string(kAd03)},
                                                      {std::to_string(kAc02), std::to_string(kAd03)}};
  const std::vector<std::string> expected = {"\xe9", "\x9c", "se"};
  EXPECT_EQ(Press(keys), expected) << "in the window open as the server went";
  ShowWindowWithFocus("After");
  EXPECT_EQ(Press(keys), expected) << "in a window opened after the server went";
  // The server comes back.
  StartServer();
  ExpectConnected(before);
  SetLayout({"-layout", "us", "-variant", "", "-option", ""});
  const std::vector<std::string> typed = Type(std::vector<std::string>(5, kAddress));
  for (size_t i = 0; i < typed.size(); ++i) EXPECT_EQ(typed[i], kAddress) << "run " << i + 1;
  if (std::string(GetParam().name) == "fcitx") {
    // The server's own trace of the keys it was given.
    EXPECT_TRUE(im_->WaitForOutput("KeyEvent", 10000)) << "fcitx5 saw no key: " << im_->Log();
    // Its keyboard engine composes dead keys again (ibus without its panel has no
    // engine: it hands every key back as it came, to any client).
    SetLayout({"-layout", "us", "-variant", "intl", "-option", "", "-option", "compose:ralt"});
    EXPECT_EQ(Press({keys[0], keys[2]}), (std::vector<std::string>{"\xe9", "se"}));
  }
}

// A server announces itself and never answers the program's connection: the program
// starts all the same, and keys, dead keys and compose work through Xlib's own method
// while the server is checked again and again. That server goes, the real one starts:
// the program uses it.
TEST_P(X11InputMethods, AServerThatNeverAnswersHoldsNothingUp) {
  larktest::PeerProcess silent;
  ASSERT_TRUE(silent.Start({"/usr/bin/python3", "-c", kSilentServerScript, server_.Display(), GetParam().name}));
  ASSERT_TRUE(silent.WaitForOutput("ready", 20000)) << silent.Log();
  OpenDisplay();
  ShowWindowWithFocus("Silent");
  EXPECT_TRUE(silent.WaitForOutput("connect", 20000)) << "the program never tried the server: " << silent.Log();
  SetLayout({"-layout", "us", "-variant", "intl", "-option", "", "-option", "compose:ralt"});
  const std::vector<std::vector<std::string>> keys = {{std::to_string(kAc11), std::to_string(kAd03)},
                                                      {std::to_string(kRalt), std::to_string(kAd09),
                                                       std::to_string(kAd03)},
                                                      {std::to_string(kAc02), std::to_string(kAd03)}};
  const std::vector<std::string> expected = {"\xe9", "\x9c", "se"};
  EXPECT_EQ(Press(keys), expected);
  // A check given up and tried again: the server is asked again, and keys go on.
  const auto connects = [&] {
    const std::string log = silent.Log();
    int count = 0;
    for (size_t at = log.find("connect"); at != std::string::npos; at = log.find("connect", at + 1)) ++count;
    return count;
  };
  EXPECT_TRUE(larktest::PumpUntil([&] { return connects() >= 2; }, 20000))
      << "the server was asked once only: " << silent.Log();
  EXPECT_EQ(Press({keys[0], keys[1]}), (std::vector<std::string>{"\xe9", "\x9c"}));
  EXPECT_FALSE(larkx11::X11InputMethodOfServer());
  silent.Kill();
  ASSERT_TRUE(larktest::PumpUntil([&] { return ServerWindow() == None; }, 10000));
  SetLayout({"-layout", "us", "-variant", "", "-option", ""});
  StartServer();
  ExpectConnected(0);
  const std::vector<std::string> typed = Type(std::vector<std::string>(3, kAddress));
  for (size_t i = 0; i < typed.size(); ++i) EXPECT_EQ(typed[i], kAddress) << "run " << i + 1;
  if (std::string(GetParam().name) == "fcitx") {
    EXPECT_TRUE(im_->WaitForOutput("KeyEvent", 10000)) << "fcitx5 saw no key: " << im_->Log();
  }
}

// A server too busy to answer the program's first check in time answers it once the
// next check has begun: that answer is the given-up check's, and the next check goes
// on with its own answers (it asks to connect). Keys go through Xlib's own method
// meanwhile; the real server, once started, is used.
TEST_P(X11InputMethods, AnAnswerToAGivenUpCheckMisleadsNoLaterCheck) {
  larktest::PeerProcess late;
  ASSERT_TRUE(late.Start({"/usr/bin/python3", "-c", kLateServerScript, server_.Display(), GetParam().name}));
  ASSERT_TRUE(late.WaitForOutput("ready", 20000)) << late.Log();
  OpenDisplay();
  ShowWindowWithFocus("Late");
  EXPECT_TRUE(larktest::PumpUntil([&] { return late.Log().find("connect") != std::string::npos; }, 30000))
      << "no check got the server's answers: " << late.Log();
  EXPECT_EQ(Press({{std::to_string(kAc02), std::to_string(kAd03)}}), std::vector<std::string>{"se"});
  EXPECT_FALSE(larkx11::X11InputMethodOfServer());
  late.Kill();
  ASSERT_TRUE(larktest::PumpUntil([&] { return ServerWindow() == None; }, 10000));
  StartServer();
  ExpectConnected(0);
  EXPECT_EQ(Type({kAddress}), std::vector<std::string>{kAddress});
}

// AltGr's characters through the server: those of the code page, and one it cannot
// hold (the long s of de's AltGr+s), which is '?', never the key's letter.
TEST_P(X11InputMethods, AltGrTypesItsCharactersOrAQuestionMark) {
  StartServer();
  const int before = ServerConnectionWindows();
  OpenDisplay();
  ShowWindowWithFocus("AltGr");
  ExpectConnected(before);
  SetLayout({"-layout", "de", "-option", ""});
  const std::string q = std::to_string(24), e = std::to_string(kAd03), s = std::to_string(kAc02);
  const std::string altGr = std::to_string(kRalt);
  EXPECT_EQ(Press({{"+" + altGr, q, e, "-" + altGr}, {"+" + altGr, s, "-" + altGr}, {s}}),
            (std::vector<std::string>{"@\x80", "?", "s"}));
}

INSTANTIATE_TEST_SUITE_P(Servers, X11InputMethods, ::testing::ValuesIn(kServers),
                         [](const ::testing::TestParamInfo<ServerKind>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace x11_input_method
