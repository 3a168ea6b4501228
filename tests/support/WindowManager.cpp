#include "tests/support/WindowManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros (None, Bool, Status, ...) must not meet the headers above. This
// file is compiled on its own, outside the support library's batches.
#include "platform/x11/XlibIncludes.h"

namespace larktest {

namespace {

// Maps a small window and waits, a second at most, until the window manager has
// taken it (it sets WM_STATE on the windows it manages); the window goes again.
bool ManagesANewWindow(const std::string& display) {
  ::Display* dpy = XOpenDisplay(display.c_str());
  if (dpy == nullptr) return false;
  const Window root = DefaultRootWindow(dpy);
  const Window probe = XCreateSimpleWindow(dpy, root, 0, 0, 10, 10, 0, 0, 0);
  XStoreName(dpy, probe, "window manager probe");
  XMapWindow(dpy, probe);
  const Atom wmState = XInternAtom(dpy, "WM_STATE", False);
  bool managed = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (!managed && std::chrono::steady_clock::now() < deadline) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    managed = XGetWindowProperty(dpy, probe, wmState, 0, 2, False, wmState, &type, &format, &count, &after,
                                 &data) == Success &&
              type == wmState && count > 0;
    if (data != nullptr) XFree(data);
    if (!managed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  XDestroyWindow(dpy, probe);
  XCloseDisplay(dpy);
  return managed;
}

// i3's settings for the tests: its defaults (focus follows the mouse, windows tiled,
// dialogs floating) and a bar at the bottom of the screen whose tray holds the
// icons. i3bar puts its tray on an output that RandR names: Xvfb's one output is
// "screen", and none is the primary one.
constexpr char kI3Config[] =
    "# i3 config file (v4)\n"
    "font pango:DejaVu Sans 8\n"
    "bar {\n"
    "  position bottom\n"
    "  tray_output screen\n"
    "}\n";

}  // namespace

const char* WindowManagerName(WindowManagerKind kind) {
  switch (kind) {
    case WindowManagerKind::Openbox: return "openbox";
    case WindowManagerKind::Icewm: return "icewm";
    case WindowManagerKind::I3: return "i3";
    case WindowManagerKind::NoManager: break;
  }
  return "none";
}

std::string RootProperty(const XvfbServer& x, const std::string& property) {
  // "NAME(TYPE) = values", or "NAME(WINDOW): window id # 0x..."; "NAME:  not found."
  // when there is none.
  const std::string out = RunCommand({RequireProgram("xprop"), "-display", x.Display(), "-root", property});
  const size_t type = out.find(')');
  if (out.rfind(property + "(", 0) != 0 || type == std::string::npos) return {};
  size_t at = out.find_first_not_of(" =:", type + 1);
  if (at == std::string::npos) return {};
  std::string value = out.substr(at);
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
  return value;
}

bool WindowManager::Start(const XvfbServer& x, WindowManagerKind kind,
                          const std::map<std::string, std::string>& homeFiles) {
  if (kind == WindowManagerKind::NoManager) return true;
  const std::string program = RequireProgram(WindowManagerName(kind));
  if (program.empty()) return false;
  std::map<std::string, std::string> files = homeFiles;
  if (kind == WindowManagerKind::I3) files.emplace(".config/i3/config", kI3Config);
  for (const auto& [name, content] : files) {
    const std::filesystem::path path = home_.Path() + name;
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary);
    out << content;
    if (!out.flush()) {
      ADD_FAILURE() << "cannot write " << path;
      return false;
    }
  }
  // Its own home: no settings of the machine's user, the stock ones of the package.
  const std::map<std::string, std::string> env = {{"DISPLAY", x.Display()},
                                                  {"HOME", home_.Path()},
                                                  {"XDG_CONFIG_HOME", home_.Path() + ".config"},
                                                  {"XDG_CACHE_HOME", home_.Path() + ".cache"}};
  if (!process_.Start({program}, home_.Path(), env)) return false;
  // The manager has announced itself once the root names its check window, and it
  // has taken the windows already there (a window mapped before that may be left
  // unmanaged) once it publishes its list of them, empty or not.
  const auto ready = [&] {
    return RootProperty(x, "_NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos &&
           !RootProperty(x, "_NET_CLIENT_LIST_STACKING").empty();
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ready()) {
    if (!process_.Running() || std::chrono::steady_clock::now() >= deadline) {
      ADD_FAILURE() << WindowManagerName(kind) << " did not come up:\n" << process_.Log();
      process_.Stop();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Taking windows as they come is what matters: a probe window is mapped until
  // the manager manages it (openbox, just started, can leave a window mapped then
  // unmanaged: the probe is mapped again until one is taken).
  while (!ManagesANewWindow(x.Display())) {
    if (!process_.Running() || std::chrono::steady_clock::now() >= deadline) {
      ADD_FAILURE() << WindowManagerName(kind) << " never managed a window:\n" << process_.Log();
      process_.Stop();
      return false;
    }
  }
  return true;
}

}  // namespace larktest
