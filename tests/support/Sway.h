// A Wayland compositor (sway, headless) with XWayland, for tests that show the
// program's windows on a Wayland desktop as a person's is: sway manages the X
// windows, tiles them and scales its output, and XWayland's screen follows.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/Peers.h"

namespace larktest {

class SwaySession {
 public:
  SwaySession() = default;
  ~SwaySession() { Stop(); }
  SwaySession(const SwaySession&) = delete;
  SwaySession& operator=(const SwaySession&) = delete;

  // The one output of a headless session.
  static constexpr const char* kOutput = "HEADLESS-1";

  // Starts sway without a screen (its headless backend, drawn with pixman) with one
  // output of width x height and XWayland, as the user who runs the test or, when that
  // is root (sway refuses to run as root), as the unprivileged user nobody, in a
  // runtime folder of its own that belongs to that user (mode 0700). Waits until sway
  // has read its settings and XWayland's display answers, 30 s at most for each.
  // Answers "" once the session runs. Answers why sway cannot run, with its log, when
  // it ended by itself before it was ready: a test skips then. A sway or XWayland that
  // is missing or hangs fails the test (and the answer says so).
  std::string Start(int width, int height);
  void Stop();

  // XWayland's display (":N").
  const std::string& XDisplay() const { return xDisplay_; }
  // argv run as the session's user with the session's environment (its runtime
  // folder, WAYLAND_DISPLAY, DISPLAY, SWAYSOCK): for PeerProcess::Start or RunCommand.
  std::vector<std::string> AsUser(const std::vector<std::string>& argv,
                                  const std::map<std::string, std::string>& env = {}) const;
  // RunCommand(AsUser(argv)).
  std::string Run(const std::vector<std::string>& argv, int* exitCode = nullptr) const;
  // swaymsg's answer to args.
  std::string Swaymsg(const std::vector<std::string>& args) const;
  // Hands the path (and all in it) to the session's user, who may then write there.
  void GiveToUser(const std::string& path) const;
  std::string Log() const { return process_.Log(); }

 private:
  PeerProcess process_;
  TempDir home_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  bool otherUser_ = false;
  std::string runtime_, xDisplay_, waylandDisplay_, socket_;
};

}  // namespace larktest
