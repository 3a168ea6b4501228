// A real window manager on a test's X server (openbox, icewm or the tiling i3),
// started after the server as a person's desktop starts it, and stopped when the
// object goes.
#pragma once

#include <map>
#include <ostream>
#include <string>

#include "tests/support/Peers.h"
#include "tests/support/XServer.h"

namespace larktest {

// NoManager: the bare server, as without a desktop. I3 tiles the windows it manages
// and floats dialogs; it never iconifies a window.
enum class WindowManagerKind { NoManager, Openbox, Icewm, I3 };

// "none", "openbox", "icewm", "i3": for test names and messages.
const char* WindowManagerName(WindowManagerKind kind);
// GoogleTest prints a test's parameter by its name.
inline void PrintTo(WindowManagerKind kind, std::ostream* out) { *out << WindowManagerName(kind); }

class WindowManager {
 public:
  WindowManager() = default;
  ~WindowManager() { Stop(); }
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  // Starts the manager on the server's display with a home folder of its own (its
  // stock settings, and homeFiles: path in the home -> content, such as
  // {".icewm/preferences", "TaskBarEnableSystemTray=0\n"}; i3 has settings of the
  // tests' own unless homeFiles give ".config/i3/config") and waits, 30 s at most, until it has announced itself on the
  // root window (_NET_SUPPORTING_WM_CHECK) and published its list of the windows it
  // manages (_NET_CLIENT_LIST_STACKING), its start done. Kind NoManager starts nothing and answers
  // true. Records a test failure and answers false when the program is missing or
  // never comes up.
  bool Start(const XvfbServer& x, WindowManagerKind kind,
             const std::map<std::string, std::string>& homeFiles = {});
  void Stop() { process_.Stop(); }
  // Ends the manager at once, as a crash would: the server gives its windows back to
  // the root, and whatever it held (icewm's system tray) goes with it.
  void Kill() { process_.Kill(); }
  bool Running() { return process_.Running(); }
  std::string Log() const { return process_.Log(); }

 private:
  PeerProcess process_;
  TempDir home_;
};

// The value of a root window property as xprop prints it (for _NET_WORKAREA:
// "0, 0, 1280, 998"; for a window: "window id # 0x200002"); "" when the root has no
// such property.
std::string RootProperty(const XvfbServer& x, const std::string& property);

}  // namespace larktest
