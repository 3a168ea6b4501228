#include "tests/support/XServer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace larktest {

namespace {

// The first line of the log that is nothing but digits: what -displayfd writes.
std::string DisplayNumber(const std::string& log) {
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) return line;
  }
  return {};
}

bool CanConnectUnix(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  // A server that no longer accepts could hold a blocking connect for ever.
  const timeval limit{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

}  // namespace

bool XvfbServer::Start(int width, int height, int depth, int dpi) {
  const std::string xvfb = RequireProgram("Xvfb");
  if (xvfb.empty()) return false;
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
  // -displayfd 1: Xvfb chooses a free display and writes its number to stdout once it
  // accepts connections. No TCP listener, no access control: the socket is the user's.
  std::vector<std::string> args = {xvfb,   "-displayfd", "1",   "-screen", "0",
                                   screen, "-nolisten",  "tcp", "-ac",     "-noreset"};
  // The screen's size in millimetres follows from its resolution.
  if (dpi > 0) args.insert(args.end(), {"-dpi", std::to_string(dpi)});
  return Launch("Xvfb", args, {});
}

bool XvfbServer::StartMonitors(const std::vector<Monitor>& monitors, bool randr) {
  const std::string xephyr = RequireProgram("Xephyr");
  if (xephyr.empty()) return false;
  int width = 0, height = 0;
  for (const Monitor& m : monitors) {
    width += m.width;
    height = std::max(height, m.height);
  }
  // The host shows the nested server's screens as windows of its own.
  host_ = std::make_unique<XvfbServer>();
  if (!host_->Start(std::max(width, 1), std::max(height, 1))) {
    host_.reset();
    return false;
  }
  // +xinerama joins the screens into one, side by side in their order.
  std::vector<std::string> args = {xephyr, "-displayfd", "1", "+xinerama"};
  for (const Monitor& m : monitors) {
    args.insert(args.end(), {"-screen", std::to_string(m.width) + "x" + std::to_string(m.height)});
  }
  args.insert(args.end(), {"-nolisten", "tcp", "-ac", "-noreset"});
  if (!randr) args.insert(args.end(), {"-extension", "RANDR"});
  if (!Launch("Xephyr", args, {{"DISPLAY", host_->Display()}})) {
    host_.reset();
    return false;
  }
  return true;
}

bool XvfbServer::Launch(const std::string& name, const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& env) {
  // A server can fail to come up for reasons of the moment: on a busy machine another
  // server that is ending may still hold, or take away, the display number this one
  // chose. Such a start is tried again; a server that fails every time fails the test.
  constexpr int kAttempts = 3;
  std::string failures;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    // A program that cannot be run at all has said so (PeerProcess::Start).
    if (!process_.Start(args, {}, env)) return false;
    const std::string failure = AwaitDisplay();
    if (failure.empty()) return true;
    process_.Stop();
    failures += "attempt " + std::to_string(attempt) + ": " + name + " " + failure + "\n";
  }
  ADD_FAILURE() << name << " did not come up in " << kAttempts << " attempts:\n" << failures;
  return false;
}

std::string XvfbServer::AwaitDisplay() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string number;
  while ((number = DisplayNumber(process_.Log())).empty()) {
    if (!process_.Running() || std::chrono::steady_clock::now() >= deadline) {
      return (process_.Running() ? "announced no display in 30 s:\n" : "ended before it announced a display:\n") +
             process_.Log();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!CanConnectUnix("/tmp/.X11-unix/X" + number)) {
    return "announced display :" + number + " but its socket does not answer";
  }
  display_ = ":" + number;
  return {};
}

void XvfbServer::Stop() {
  if (display_.empty()) return;
  process_.Stop();
  display_.clear();
  host_.reset();
}

}  // namespace larktest
