#include "tests/support/XServer.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace larktest {
namespace {

// Two servers at once get displays of their own, and each answers a client (xwd
// capturing its root window: a 24-bit 320 x 200 screen).
TEST(XvfbServer, TwoServersAnswerOnDisplaysOfTheirOwn) {
  XvfbServer first, second;
  ASSERT_TRUE(first.Start(320, 200));
  ASSERT_TRUE(second.Start(320, 200));
  EXPECT_NE(first.Display(), second.Display());
  for (XvfbServer* server : {&first, &second}) {
    int exitCode = -1;
    const std::string dump =
        RunCommand({RequireProgram("xwd"), "-root", "-silent", "-display", server->Display()}, &exitCode);
    EXPECT_EQ(exitCode, 0) << server->Display();
    EXPECT_GT(dump.size(), size_t{320 * 200 * 3}) << server->Display();
  }
}

TEST(XvfbServer, StopEndsTheServerAndForgetsTheDisplay) {
  XvfbServer server;
  ASSERT_TRUE(server.Start(64, 64));
  server.Stop();
  EXPECT_FALSE(server.Running());
  EXPECT_EQ(server.Display(), "");
}

// An "Xvfb" of the test's own first on PATH, for as long as the object lives: a
// script that fails its first `failures` starts (ending at once, as a server that
// loses its display would), then runs the real server.
class FlakyXvfb {
 public:
  explicit FlakyXvfb(int failures)
      : real_(RequireProgram("Xvfb")), oldPath_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    const std::string script = folder_.Path() + "Xvfb";
    std::ofstream(script) << "#!/bin/sh\n"
                          << "n=$(cat '" << folder_.Path() << "count' 2>/dev/null || echo 0)\n"
                          << "echo $((n + 1)) > '" << folder_.Path() << "count'\n"
                          << "[ \"$n\" -ge " << failures << " ] && exec '" << real_ << "' \"$@\"\n"
                          << "echo 'no display for this start' >&2\nexit 1\n";
    chmod(script.c_str(), 0755);
    setenv("PATH", (folder_.Path() + ":" + oldPath_).c_str(), 1);
  }
  ~FlakyXvfb() { setenv("PATH", oldPath_.c_str(), 1); }
  FlakyXvfb(const FlakyXvfb&) = delete;
  FlakyXvfb& operator=(const FlakyXvfb&) = delete;

  int Starts() const {
    int n = 0;
    std::ifstream(folder_.Path() + "count") >> n;
    return n;
  }

 private:
  TempDir folder_;
  std::string real_;
  std::string oldPath_;
};

TEST(XvfbServer, AServerThatFailsToComeUpIsStartedAgain) {
  FlakyXvfb flaky(2);
  XvfbServer server;
  ASSERT_TRUE(server.Start(64, 64));
  EXPECT_EQ(flaky.Starts(), 3);
  EXPECT_NE(server.Display(), "");
  EXPECT_TRUE(server.Running());
}

TEST(XvfbServer, AServerThatNeverComesUpFailsWithEveryAttemptsReason) {
  FlakyXvfb flaky(1000);
  XvfbServer server;
  bool started = true;
  EXPECT_NONFATAL_FAILURE(started = server.Start(64, 64), "did not come up in 3 attempts");
  EXPECT_FALSE(started);
  EXPECT_EQ(flaky.Starts(), 3);
  EXPECT_EQ(server.Display(), "");
}

}  // namespace
}  // namespace larktest
