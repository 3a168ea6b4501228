// Keyboard layouts against a real X server (Xvfb started by each test): the server's
// layout set with setxkbmap, keys pressed through XTest by their place on the
// keyboard as a person presses them (modifiers first, then the key), and what the
// window layer makes of them read from a window that records its keyboard messages.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/Strings.h"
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
namespace x11_layouts {

struct Seen {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

std::vector<Seen> gSeen;

// Records its keyboard messages and the menu bar's call for the keyboard
// (SC_KEYMENU), which it answers itself: it has no menu bar.
LRESULT RecordingProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_CHAR:
    case WM_SYSCHAR:
      gSeen.push_back({msg, wParam, lParam});
      break;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_KEYMENU) {
        gSeen.push_back({msg, wParam, lParam});
        return 0;
      }
      break;
    default:
      break;
  }
  return DefWindowProc(hWnd, msg, wParam, lParam);
}

// The X key code of a key by its XKB name on a PC keyboard (the evdev key codes that
// Xvfb's keyboard has): AE01..AE12 the digits' row, AD01..AD12 the Q row, AC01..AC11
// the A row, AB01..AB10 the Z row, and the named keys below. A number is a key code.
int KeycodeOf(const std::string& name) {
  if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) return std::atoi(name.c_str());
  static const std::map<std::string, int> kNamed = {
      {"TLDE", 49},  {"BKSL", 51}, {"LSGT", 94}, {"SPCE", 65}, {"RTRN", 36}, {"LFSH", 50}, {"LCTL", 37}, {"LALT", 64},
      {"RALT", 108}, {"CAPS", 66}, {"NMLK", 77}, {"KP1", 87},  {"KP5", 84},  {"KPDL", 91}, {"DOWN", 116}};
  if (auto it = kNamed.find(name); it != kNamed.end()) return it->second;
  const std::map<std::string, std::pair<int, int>> rows = {
      {"AE", {10, 12}}, {"AD", {24, 12}}, {"AC", {38, 11}}, {"AB", {52, 10}}};
  if (name.size() == 4) {
    if (auto it = rows.find(name.substr(0, 2)); it != rows.end()) {
      const int column = std::atoi(name.c_str() + 2);
      if (column >= 1 && column <= it->second.second) return it->second.first + column - 1;
    }
  }
  ADD_FAILURE() << "no key named " << name;
  return 0;
}

// Presses keys on the server's keyboard through XTest: a sequence of key names, each
// pressed and released, "+NAME" only pressed and "-NAME" only released.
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

class X11Layouts : public ::testing::Test {
 protected:
  void SetUp() override {
    gSeen.clear();
    ASSERT_TRUE(server_.Start(800, 600, 24));
    dpy_ = XOpenDisplay(server_.Display().c_str());
    ASSERT_NE(dpy_, nullptr);
  }
  void TearDown() override {
    if (IsWindow(window_)) DestroyWindow(window_);
    larkx11::CloseX11Display();
    larktest::PumpPending();
    if (dpy_ != nullptr) XCloseDisplay(dpy_);
  }

  // Opens the display and shows the recording window, which takes the keyboard.
  void ShowWindowWithFocus() {
    ASSERT_TRUE(larkx11::UseX11Display(server_.Display()));
    WNDCLASS wc;
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "X11LayoutsRecorder";
    RegisterClass(&wc);
    window_ =
        CreateWindowEx(0, "X11LayoutsRecorder", "Layouts", WS_OVERLAPPEDWINDOW, 100, 100, 300, 200, 0, 0, 0, nullptr);
    SetForegroundWindow(window_);
    ShowWindow(window_, SW_SHOW);
    UpdateWindow(window_);
    ASSERT_TRUE(larktest::PumpUntil([&] {
      Window focus = None;
      int revert = 0;
      XGetInputFocus(dpy_, &focus, &revert);
      char* name = nullptr;
      const bool ours = focus != None && focus != PointerRoot && XFetchName(dpy_, focus, &name) && name != nullptr &&
                        std::string(name) == "Layouts";
      if (name != nullptr) XFree(name);
      if (ours) xid_ = focus;
      return ours;
    })) << "the window never had the input focus";
    ASSERT_EQ(GetFocus(), window_);
  }

  void SetLayout(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {larktest::RequireProgram("setxkbmap"), "-display", server_.Display()};
    argv.insert(argv.end(), args.begin(), args.end());
    int code = -1;
    const std::string out = larktest::RunCommand(argv, &code, 20000);
    ASSERT_EQ(code, 0) << "setxkbmap: " << out;
  }

  void Press(const std::string& keys) {
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", kPressScript, server_.Display()};
    std::istringstream names(keys);
    std::string name;
    while (names >> name) {
      const std::string sign = name[0] == '+' || name[0] == '-' ? name.substr(0, 1) : "";
      argv.push_back(sign + std::to_string(KeycodeOf(name.substr(sign.size()))));
    }
    int code = -1;
    const std::string out = larktest::RunCommand(argv, &code, 20000);
    ASSERT_EQ(code, 0) << "pressing " << keys << " through XTest (python3-xlib): " << out;
  }

  // What each sequence of keys made, pressed one after the other in one go, each
  // followed by Return: the messages up to the character of its Return.
  std::vector<std::vector<Seen>> Runs(const std::vector<std::string>& sequences) {
    gSeen.clear();
    std::string keys;
    for (const std::string& sequence : sequences) keys += sequence + " RTRN ";
    Press(keys);
    std::vector<std::vector<Seen>> runs;
    const bool ended = larktest::PumpUntil([&] {
      runs.assign(1, {});
      for (const Seen& s : gSeen) {
        runs.back().push_back(s);
        if (s.msg == WM_CHAR && s.wParam == '\r') runs.emplace_back();
      }
      return runs.size() > sequences.size();
    });
    EXPECT_TRUE(ended) << "Return came " << runs.size() - 1 << " times after " << keys << " (typed \""
                       << CharactersOf(gSeen) << "\")";
    runs.resize(sequences.size());
    return runs;
  }

  // The characters that keys type.
  std::string Typed(const std::string& keys) { return CharactersOf(Runs({keys})[0]); }

  // The characters WM_CHAR brings, Return's left out.
  static std::string CharactersOf(const std::vector<Seen>& run) {
    std::string typed;
    for (const Seen& s : run) {
      if (s.msg == WM_CHAR && s.wParam != '\r') typed.push_back(static_cast<char>(s.wParam));
    }
    return typed;
  }

  // The system keys and menu bar calls: their message numbers.
  static std::vector<UINT> SystemKeysOf(const std::vector<Seen>& run) {
    std::vector<UINT> system;
    for (const Seen& s : run) {
      if (s.msg == WM_SYSKEYDOWN || s.msg == WM_SYSKEYUP || s.msg == WM_SYSCHAR || s.msg == WM_SYSCOMMAND) {
        system.push_back(s.msg);
      }
    }
    return system;
  }

  // An X window of another program (this test's connection) takes the input focus.
  Window FocusAnotherWindow() {
    const Window other = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 500, 400, 100, 100, 0, 0, 0);
    XMapWindow(dpy_, other);
    XSync(dpy_, False);
    EXPECT_TRUE(larktest::PumpUntil([&] {
      XWindowAttributes attrs{};
      return XGetWindowAttributes(dpy_, other, &attrs) && attrs.map_state == IsViewable;
    }));
    XSetInputFocus(dpy_, other, RevertToParent, CurrentTime);
    XSync(dpy_, False);
    return other;
  }

  void FocusOurWindow() {
    XSetInputFocus(dpy_, xid_, RevertToParent, CurrentTime);
    XSync(dpy_, False);
  }

  larktest::XvfbServer server_;
  Display* dpy_ = nullptr;  // the test's own connection, as another program
  HWND window_ = 0;
  Window xid_ = None;
};

// Keys that type what the layout gives them: with AltGr, after a dead key, in a
// compose sequence, on the keypad, and the letters of another script. None of them is
// a system key.
TEST_F(X11Layouts, EachLayoutTypesItsOwnCharacters) {
  ShowWindowWithFocus();
  struct Typing {
    const char* keys;
    const char* expected;  // Windows-1252
  };
  struct LayoutCase {
    std::vector<std::string> setxkbmap;
    std::vector<Typing> typings;
  };
  const LayoutCase cases[] = {
      {{"-layout", "de"},
       {{"+RALT AE08 AE09 AE11 AE07 AE10 LSGT -RALT", "[]\\{}|"},  // AltGr+8, 9, sharp s, 7, 0, <
        {"+RALT AD01 AD03 -RALT", "@\x80"},                        // AltGr+q, AltGr+e
        {"RALT", ""},
        {"TLDE SPCE", "^"},         // dead circumflex, space
        {"AE12 AD03", "\xe9"},      // dead acute, e
        {"+LFSH AE07 -LFSH", "/"},  // a symbol on another key than the US layout's
        {"NMLK KP1 KPDL KP5 NMLK", "1,5"}}},
      {{"-layout", "fr"},
       {{"+RALT AE05 AE11 AE08 AE07 AE10 -RALT", "[]\\`@"},
        {"AD11 AD03", "\xea"},  // dead circumflex, e
        {"+LFSH AE01 AE02 -LFSH AE02", "12\xe9"}}},
      {{"-layout", "us", "-variant", "intl"},
       {{"AC11 AD03", "\xe9"},                               // dead acute, e
        {"+LFSH AC11 -LFSH AD07", "\xfc"},                   // dead diaeresis, u
        {"+LFSH TLDE -LFSH AB06", "\xf1"},                   // dead tilde, n
        {"AD08 AD05 AC11 SPCE AC02", "it's"},                // dead acute, space
        {"AB10 +LFSH TLDE -LFSH SPCE AD07 AB10", "/~u/"}}},  // dead tilde, space
      {{"-layout", "us", "-variant", "", "-option", "", "-option", "compose:ralt"},
       {{"RALT AD09 AD03", "\x9c"},              // Compose o e
        {"RALT AC02 AC02", "\xdf"},              // Compose s s
        {"RALT AE12 AD03", "\x80"},              // Compose = e
        {"RALT +LFSH AB08 AC02 -LFSH", "\x8a"},  // Compose < S
        {"RALT +LFSH AC11 -LFSH AD07", "\xfc"},  // Compose " u
        {"RALT AB03 +LFSH AB08 -LFSH", "?"}}},   // Compose c <: a c with caron, not in the code page
      {{"-layout", "ru", "-option", ""},
       {{"AB03 AD01", "??"},                               // Cyrillic letters, outside the code page
        {"+LCTL AB03 AB04 AB02 -LCTL", "\x03\x16\x18"}}},  // Ctrl+C, Ctrl+V, Ctrl+X by the keys' places
  };
  for (const LayoutCase& c : cases) {
    SetLayout(c.setxkbmap);
    std::vector<std::string> sequences;
    for (const Typing& t : c.typings) sequences.push_back(t.keys);
    const std::vector<std::vector<Seen>> runs = Runs(sequences);
    for (size_t i = 0; i < runs.size(); ++i) {
      SCOPED_TRACE(c.setxkbmap[1] + ": " + c.typings[i].keys);
      EXPECT_EQ(CharactersOf(runs[i]), c.typings[i].expected);
      EXPECT_EQ(SystemKeysOf(runs[i]), std::vector<UINT>{});
    }
  }
  // The shortcuts came as keys with Ctrl, as on the US layout.
  std::string keys;
  for (const Seen& s : gSeen) {
    if (s.msg == WM_KEYDOWN && s.wParam >= 'A' && s.wParam <= 'Z') keys.push_back(static_cast<char>(s.wParam));
  }
  EXPECT_EQ(keys, "CVX");
}

// AltGr only chooses the symbols of the keys: alone or with a key, it leaves the menu
// bar alone, and Down after it is a plain key. Alt still calls the menu bar, alone and
// with a letter.
TEST_F(X11Layouts, AltGrNeverGivesTheMenuBarTheKeyboardWhileAltDoes) {
  ShowWindowWithFocus();
  SetLayout({"-layout", "de"});
  const std::vector<std::string> withAltGr = {"RALT DOWN", "+RALT AD01 -RALT DOWN", "+RALT AD03 -RALT DOWN",
                                              "+RALT AC04 -RALT DOWN"};
  std::vector<std::string> sequences = withAltGr;
  sequences.insert(sequences.end(), {"LALT", "+LALT AC04 -LALT"});
  const std::vector<std::vector<Seen>> runs = Runs(sequences);
  for (size_t i = 0; i < withAltGr.size(); ++i) {
    SCOPED_TRACE(withAltGr[i]);
    EXPECT_EQ(SystemKeysOf(runs[i]), std::vector<UINT>{});
    bool down = false;
    for (const Seen& s : runs[i]) down = down || (s.msg == WM_KEYDOWN && s.wParam == VK_DOWN);
    EXPECT_TRUE(down) << "Down did not reach the window";
  }
  const auto keyMenus = [](const std::vector<Seen>& run) {
    std::vector<LPARAM> calls;
    for (const Seen& s : run) {
      if (s.msg == WM_SYSCOMMAND) calls.push_back(s.lParam);
    }
    return calls;
  };
  EXPECT_EQ(keyMenus(runs[4]), std::vector<LPARAM>{0}) << "Alt alone";
  EXPECT_EQ(keyMenus(runs[5]), std::vector<LPARAM>{'f'}) << "Alt+F";
}

// Caps Lock and Num Lock are what the server says: on as the window opens, turned
// while another program has the keyboard, and turned in the window.
TEST_F(X11Layouts, TheLockKeysFollowTheServer) {
  // Caps Lock on before the program: nobody has the keyboard yet.
  Press("CAPS");
  ShowWindowWithFocus();
  EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 1);
  EXPECT_EQ(Typed("AC01 AB05 +LFSH AB03 -LFSH"), "ABc");
  EXPECT_EQ(Typed("CAPS AC01"), "a");
  EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 0);
  // Turned on while another window has the keyboard.
  const Window other = FocusAnotherWindow();
  Press("CAPS NMLK");
  FocusOurWindow();
  EXPECT_EQ(Typed("AC01 AB05 AB03"), "ABC");
  EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 1);
  EXPECT_EQ(GetKeyState(VK_NUMLOCK) & 1, 1);
  EXPECT_EQ(Typed("KP1"), "1");
  // And off again elsewhere: the window finds it so as it gets the keyboard back.
  XSetInputFocus(dpy_, other, RevertToParent, CurrentTime);
  XSync(dpy_, False);
  Press("CAPS NMLK");
  FocusOurWindow();
  EXPECT_TRUE(larktest::PumpUntil([] { return (GetKeyState(VK_CAPITAL) & 1) == 0; }));
  EXPECT_EQ(GetKeyState(VK_NUMLOCK) & 1, 0);
  EXPECT_EQ(Typed("AC01 AB05 AB03"), "abc");
  EXPECT_EQ(Typed("CAPS AC01 CAPS AC01"), "Aa");
}

// What xev, beside our window, reads for the key presses it sees there: each press's
// XLookupString bytes (Latin-1, which Windows-1252 shares for letters), Return left out.
std::string XevTyped(const std::string& log) {
  std::string typed;
  std::istringstream lines(log);
  std::string line;
  bool press = false;
  while (std::getline(lines, line)) {
    if (line.rfind("KeyPress event", 0) == 0) press = true;
    if (line.rfind("KeyRelease event", 0) == 0) press = false;
    const std::string kGives = "XLookupString gives ";
    const size_t at = line.find(kGives);
    if (!press || at == std::string::npos || line.compare(at + kGives.size(), 2, "0 ") == 0) continue;
    const size_t open = line.find('(', at);
    if (open == std::string::npos) continue;
    const int byte = static_cast<int>(std::strtol(line.c_str() + open + 1, nullptr, 16));
    if (byte != '\r') typed.push_back(static_cast<char>(byte));
  }
  return typed;
}

// Keys that carry one symbol at every level, pressed alone, as a Wayland compositor's
// virtual keyboard, an on-screen keyboard or an autotype tool maps them for the
// characters they type: a capital comes out a capital without Shift, a small letter
// stays small with Shift, a Latin-1 capital is itself, and Ctrl with the key that
// carries C is Ctrl+C. What the window gets is what xev, watching the same window,
// reads for the same events.
TEST_F(X11Layouts, KeysThatCarryOneSymbolAtEveryLevelTypeIt) {
  ShowWindowWithFocus();
  // Spare key codes (no symbol on them), each given one symbol at every level.
  const KeySym symbols[] = {XK_H, XK_e, XK_L, XK_o, XK_minus, XK_W, XK_O, XK_R, XK_D, XK_Eacute, XK_C, XK_n};
  constexpr size_t kCount = sizeof symbols / sizeof symbols[0];
  int minCode = 0, maxCode = 0;
  XDisplayKeycodes(dpy_, &minCode, &maxCode);
  int perCode = 0;
  KeySym* map = XGetKeyboardMapping(dpy_, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
  ASSERT_NE(map, nullptr);
  std::map<KeySym, int> codeOf;
  for (int code = maxCode; code >= minCode && codeOf.size() < kCount; --code) {
    bool spare = true;
    for (int level = 0; level < perCode; ++level) spare = spare && map[(code - minCode) * perCode + level] == NoSymbol;
    if (!spare) continue;
    const KeySym symbol = symbols[codeOf.size()];
    std::vector<KeySym> levels(static_cast<size_t>(perCode), symbol);
    XChangeKeyboardMapping(dpy_, code, perCode, levels.data(), 1);
    codeOf[symbol] = code;
  }
  XFree(map);
  XSync(dpy_, False);
  ASSERT_EQ(codeOf.size(), kCount) << "too few spare key codes";
  const auto keys = [&](std::initializer_list<KeySym> pressed) {
    std::string names;
    for (const KeySym symbol : pressed) names += std::to_string(codeOf[symbol]) + " ";
    return names;
  };
  // xev watches the window's keys too, once it is seen to.
  larktest::PeerProcess xev;
  ASSERT_TRUE(xev.Start({"stdbuf", "-oL", larktest::RequireProgram("xev"), "-display", server_.Display(), "-id",
                         std::to_string(xid_), "-event", "keyboard"},
                        {}, {{"LC_ALL", "C"}}));  // its characters in Latin-1
  bool watching = false;
  int returns = 0;
  for (; returns < 40 && !watching; ++returns) {
    Press("RTRN");
    watching = larktest::PumpUntil([&] { return xev.Log().find("Return") != std::string::npos; }, 500);
  }
  ASSERT_TRUE(watching) << "xev never saw a key of the window: " << xev.Log();
  // Every Return pressed so far has reached the window before the runs start.
  ASSERT_TRUE(larktest::PumpUntil([&] {
    int seen = 0;
    for (const Seen& s : gSeen) seen += s.msg == WM_CHAR && s.wParam == '\r' ? 1 : 0;
    return seen == returns;
  }));
  const size_t xevBefore = xev.Log().size();
  const std::vector<std::string> sequences = {
      keys({XK_H, XK_e, XK_L, XK_L, XK_o, XK_minus, XK_W, XK_O, XK_R, XK_L, XK_D}),
      "+LFSH " + keys({XK_e, XK_n, XK_H}) + "-LFSH",  // Shift changes none of them
      keys({XK_Eacute}),
      "CAPS " + keys({XK_e, XK_H}) + "CAPS",
      "+LCTL " + keys({XK_C}) + "-LCTL",      // Ctrl+C
  };
  const std::vector<std::vector<Seen>> runs = Runs(sequences);
  // With Caps Lock, X's case rules for the key say (xev below).
  const char* expected[] = {"HeLLo-WORLD", "enH", "\xc9", nullptr, "\x03"};
  std::string all;
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(sequences[i]);
    if (expected[i] != nullptr) {
      EXPECT_EQ(CharactersOf(runs[i]), expected[i]);
    }
    EXPECT_EQ(SystemKeysOf(runs[i]), std::vector<UINT>{});
    all += CharactersOf(runs[i]);
  }
  // The letters' keys are the letters' (the shortcuts and the menus find them), and
  // Ctrl+C came as the key C with Ctrl down.
  std::string letterKeys;
  for (const Seen& s : runs[0]) {
    if (s.msg == WM_KEYDOWN && s.wParam >= 'A' && s.wParam <= 'Z') letterKeys.push_back(static_cast<char>(s.wParam));
  }
  EXPECT_EQ(letterKeys, "HELLOWORLD");
  bool ctrlC = false;
  for (const Seen& s : runs[4]) ctrlC = ctrlC || (s.msg == WM_KEYDOWN && s.wParam == 'C');
  EXPECT_TRUE(ctrlC) << "no key C came with Ctrl";
  // xev read the same characters from the same key events.
  std::string read;
  EXPECT_TRUE(larktest::PumpUntil(
      [&] {
        read = XevTyped(xev.Log().substr(xevBefore));
        return read.size() >= all.size();
      },
      10000))
      << "xev read \"" << read << "\"";
  EXPECT_EQ(read, all);
  xev.Stop();
}

// The input method works in the user's character types alone: under a German locale
// numbers are still written and read with a point, and dead keys and compose
// sequences still make their characters.
TEST_F(X11Layouts, TheUsersLocaleGivesCharacterTypesOnly) {
  const char* kVariables[] = {"LANG", "LC_ALL", "LC_CTYPE", "LC_NUMERIC"};
  std::map<std::string, std::optional<std::string>> saved;
  for (const char* name : kVariables) {
    const char* value = std::getenv(name);
    saved[name] = value == nullptr ? std::nullopt : std::optional<std::string>(value);
    unsetenv(name);
  }
  setenv("LANG", "de_DE.UTF-8", 1);
  ShowWindowWithFocus();
  const std::string ctype = std::setlocale(LC_CTYPE, nullptr);
  const std::string numeric = std::setlocale(LC_NUMERIC, nullptr);
  EXPECT_EQ(FloatToStr(1.5), "1.5");
  EXPECT_DOUBLE_EQ(StrToFloat("2.25"), 2.25);
  char printed[16];
  std::snprintf(printed, sizeof printed, "%.2f", 0.5);
  SetLayout({"-layout", "us", "-variant", "intl", "-option", "", "-option", "compose:ralt"});
  EXPECT_EQ(Typed("AC11 AD03 RALT AE12 AD03"), "\xe9\x80");
  DestroyWindow(window_);
  larkx11::CloseX11Display();
  for (const auto& [name, value] : saved) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  std::setlocale(LC_CTYPE, "C");
  EXPECT_EQ(ctype, "de_DE.UTF-8");
  EXPECT_EQ(numeric, "C");
  EXPECT_STREQ(printed, "0.50");
}

}  // namespace x11_layouts
