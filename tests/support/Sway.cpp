/*
 * Starts a headless sway with XWayland for one test and runs commands inside its session. Start
 * writes sway's settings, whose exec line records the session's display names in a file; it polls
 * for that file, reads DISPLAY, WAYLAND_DISPLAY and SWAYSOCK from it, and checks with xwininfo
 * that XWayland answers. When the test runs as root, sway and every command built by AsUser run
 * through setpriv as nobody, and GiveToUser hands files to that user. Run and Swaymsg go through
 * AsUser, so they need a successful Start first.
 */
#include "tests/support/Sway.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace larktest {

std::string SwaySession::Start(int width, int height) {
  // A second Start replaces the running session instead of leaving it behind.
  Stop();
  const std::string sway = RequireProgram("sway");
  if (sway.empty()) return "sway is missing";
  std::vector<std::string> argv;
  otherUser_ = geteuid() == 0;
  if (otherUser_) {
    const passwd* user = getpwnam("nobody");
    if (user == nullptr) return "sway refuses to run as root, and there is no user nobody to run it as";
    uid_ = user->pw_uid;
    gid_ = user->pw_gid;
    argv = {RequireProgram("setpriv"), "--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_),
            "--clear-groups", "--"};
    // XWayland makes the folder of the X sockets when it is missing, as its user's alone:
    // it is made as it always is, for everyone (sticky).
    if (mkdir("/tmp/.X11-unix", 01777) == 0) chmod("/tmp/.X11-unix", 01777);
  } else {
    uid_ = geteuid();
    gid_ = getegid();
  }
  runtime_ = home_.Path() + "run";
  std::error_code error;
  std::filesystem::create_directory(runtime_, error);
  // An existing folder is kept, and the mode is set to 0700 either way, as XDG_RUNTIME_DIR
  // requires.
  chmod(runtime_.c_str(), 0700);
  // Once sway has read its settings it tells, through a command it runs, the
  // displays of its session.
  const std::string told = runtime_ + "/session";
  {
    std::ofstream config(home_.Path() + "sway.conf", std::ios::binary);
    // The line is written to a .part file and then renamed, so the poll below never reads a
    // half-written line.
    config << "xwayland enable\n"
           << "output " << kOutput << " resolution " << width << "x" << height << "\n"
           << "exec echo \"$DISPLAY $WAYLAND_DISPLAY $SWAYSOCK\" > " << told << ".part && mv " << told << ".part "
           << told << "\n";
    if (!config.flush()) {
      ADD_FAILURE() << "cannot write sway's settings";
      return "cannot write sway's settings";
    }
  }
  // This runs after the settings and the runtime folder exist, so that nobody owns both of them.
  GiveToUser(home_.Path());
  argv.insert(argv.end(), {sway, "-c", home_.Path() + "sway.conf"});
  // The test's own display variables are emptied so they do not reach sway.
  const std::map<std::string, std::string> env = {{"HOME", home_.Path()},       {"XDG_RUNTIME_DIR", runtime_},
                                                  {"WLR_BACKENDS", "headless"}, {"WLR_LIBINPUT_NO_DEVICES", "1"},
                                                  {"WLR_RENDERER", "pixman"},   {"XDG_CONFIG_HOME", home_.Path()},
                                                  {"WAYLAND_DISPLAY", ""},      {"DISPLAY", ""}};
  if (!process_.Start(argv, home_.Path(), env)) return "sway could not be started";

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string session;
  for (;;) {
    // Running is sampled before the file is read, so a sway that wrote the file and then ended
    // still counts as ready.
    const bool running = process_.Running();
    std::ifstream in(told, std::ios::binary);
    session.assign(std::istreambuf_iterator<char>(in), {});
    if (!session.empty()) break;
    // No test failure is recorded here: the caller skips the test on this answer.
    if (!running) return "sway ended before its session was ready:\n" + process_.Log();
    if (std::chrono::steady_clock::now() >= deadline) {
      ADD_FAILURE() << "sway's session was not ready in 30 s:\n" << process_.Log();
      process_.Stop();
      return "sway hung";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::istringstream fields(session);
  // The fields are split on spaces, so an empty one shifts the rest left and leaves socket_ empty,
  // which the check below catches.
  fields >> xDisplay_ >> waylandDisplay_ >> socket_;
  if (xDisplay_.empty() || socket_.empty()) {
    ADD_FAILURE() << "sway told no X display or socket: \"" << session << "\"\n" << process_.Log();
    process_.Stop();
    return "sway told no X display";
  }
  // XWayland starts with its first client.
  int code = -1;
  const std::string root = RunCommand(AsUser({RequireProgram("xwininfo"), "-root"}), &code, 30000);
  if (code != 0) {
    ADD_FAILURE() << "XWayland's display " << xDisplay_ << " did not answer (" << code << "): " << root << "\n"
                  << process_.Log();
    process_.Stop();
    return "XWayland did not answer";
  }
  return {};
}

void SwaySession::Stop() {
  process_.Stop();
  // XDisplay answers "" once the session has stopped.
  xDisplay_.clear();
}

std::vector<std::string> SwaySession::AsUser(const std::vector<std::string>& argv,
                                             const std::map<std::string, std::string>& env) const {
  std::vector<std::string> out;
  if (otherUser_) {
    out = {RequireProgram("setpriv"), "--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_),
           "--clear-groups", "--"};
  }
  // env applies its assignments in order, so entries from the env argument override the session's
  // values of the same name.
  out.insert(out.end(), {"/usr/bin/env", "HOME=" + home_.Path(), "XDG_RUNTIME_DIR=" + runtime_,
                         "WAYLAND_DISPLAY=" + waylandDisplay_, "DISPLAY=" + xDisplay_, "SWAYSOCK=" + socket_});
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

std::string SwaySession::Run(const std::vector<std::string>& argv, int* exitCode) const {
  return RunCommand(AsUser(argv), exitCode);
}

std::string SwaySession::Swaymsg(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {RequireProgram("swaymsg")};
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(argv);
}

void SwaySession::GiveToUser(const std::string& path) const {
  if (!otherUser_) return;
  const auto give = [&](const std::filesystem::path& p) {
    // lchown changes a symlink itself rather than what it points to.
    if (lchown(p.c_str(), uid_, gid_) != 0) ADD_FAILURE() << "cannot give " << p << " to the session's user";
  };
  give(path);
  std::error_code error;
  // An error while walking the tree ends the walk without a failure; only the chown calls report
  // one.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path, error)) give(entry.path());
}

}  // namespace larktest
