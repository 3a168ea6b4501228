#include "tests/support/XServer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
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
  const std::string screen =
      std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
  // -displayfd 1: Xvfb chooses a free display and writes its number to stdout once it
  // accepts connections. No TCP listener, no access control: the socket is the user's.
  std::vector<std::string> args = {xvfb, "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp",
                                   "-ac", "-noreset"};
  // The screen's size in millimetres follows from its resolution.
  if (dpi > 0) args.insert(args.end(), {"-dpi", std::to_string(dpi)});
  if (!process_.Start(args)) {
    return false;
  }
  return AwaitDisplay("Xvfb");
}

bool XvfbServer::StartMonitors(const std::vector<Monitor>& monitors) {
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
  if (!process_.Start(args, {}, {{"DISPLAY", host_->Display()}}) || !AwaitDisplay("Xephyr")) {
    host_.reset();
    return false;
  }
  return true;
}

bool XvfbServer::AwaitDisplay(const std::string& name) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string number;
  while ((number = DisplayNumber(process_.Log())).empty()) {
    if (!process_.Running() || std::chrono::steady_clock::now() >= deadline) {
      ADD_FAILURE() << name << " did not come up:\n" << process_.Log();
      process_.Stop();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!CanConnectUnix("/tmp/.X11-unix/X" + number)) {
    ADD_FAILURE() << name << " announced display :" << number << " but its socket does not answer";
    process_.Stop();
    return false;
  }
  display_ = ":" + number;
  return true;
}

void XvfbServer::Stop() {
  if (display_.empty()) return;
  process_.Stop();
  display_.clear();
  host_.reset();
}

}  // namespace larktest
