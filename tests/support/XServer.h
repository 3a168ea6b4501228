// An X server without a screen (Xvfb) for tests that show windows on a display.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/Peers.h"

namespace larktest {

// Starts Xvfb on a display number the server picks itself among the free ones
// (so parallel tests never race for one), and stops it when the object goes.
class XvfbServer {
 public:
  XvfbServer() = default;
  ~XvfbServer() { Stop(); }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // Records a test failure and answers false when Xvfb is missing or does not come up.
  // dpi above 0 gives the screen the physical size of that resolution.
  bool Start(int width = 1024, int height = 768, int depth = 24, int dpi = 0);

  struct Monitor {
    int width = 0;
    int height = 0;
  };
  // A server whose screen several monitors show, side by side from left to right
  // with their tops at 0, the first the primary one: Xephyr joining one screen a
  // monitor with Xinerama, nested in an Xvfb of its own (Xvfb alone puts every
  // screen at 0,0). Display(), Running(), Kill() and Log() are Xephyr's. Fails as
  // Start does.
  // Xephyr's RandR tells of its first screen alone (one CRTC) while Xinerama tells of
  // every monitor. With randr false the server has no RandR, as Xorg gives its screens
  // none with Xinerama on: a window manager that takes the monitors from RandR before
  // Xinerama (icewm since 3.3.5) would otherwise take the first monitor for the whole
  // desktop and keep every window on it.
  bool StartMonitors(const std::vector<Monitor>& monitors, bool randr = true);
  // ":N", for DISPLAY or XOpenDisplay; "" before Start succeeded.
  const std::string& Display() const { return display_; }
  bool Running() { return process_.Running(); }
  // Ends the server at once, as a crash would (to test a connection that drops).
  void Kill() { process_.Kill(); }
  void Stop();
  std::string Log() const { return process_.Log(); }

 private:
  // Starts the server (args, with env added to the environment) and waits until it
  // can be used, starting it again when it fails to come up; records a test failure
  // with every attempt's reason when none succeeds.
  bool Launch(const std::string& name, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env);
  // Waits until the server started in process_ announces its display (-displayfd 1)
  // and accepts connections there: why it does not, "" once it does.
  std::string AwaitDisplay();

  PeerProcess process_;
  std::string display_;
  // The server a nested one shows its screens in.
  std::unique_ptr<XvfbServer> host_;
};

}  // namespace larktest
