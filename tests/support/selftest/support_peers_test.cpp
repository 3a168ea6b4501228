#include "tests/support/Peers.h"
#include "tests/support/Pump.h"

#include <arpa/inet.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const Python = "/usr/bin/python3";

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// True once pid has gone (a zombie counts: it no longer runs), waiting 5 s at most
// for it: an orphan is reaped by whoever adopted it.
bool ProcessGone(pid_t pid) {
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  for (;;) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const size_t end = line.rfind(')');
    if (end != std::string::npos && line.compare(end, 3, ") Z") == 0) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Lines in the file at path; 0 when there is none.
int LineCount(const std::string& path) {
  std::ifstream in(path);
  int count = 0;
  for (std::string line; std::getline(in, line);) ++count;
  return count;
}

// Sends one HTTP/1.0 request to 127.0.0.1:port and answers the whole response.
std::string HttpGet(uint16_t port, const std::string& path) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string response;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) response.append(buffer, static_cast<size_t>(n));
    }
  }
  close(fd);
  return response;
}

bool PortAcceptsConnections(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

TEST(Peers, HttpServerPeerServesUntilStopped) {
  if (larktest::RequireProgram(Python).empty()) return;
  larktest::TempDir site;
  std::ofstream(site.Path() + "hello.txt") << "hello from the peer";
  const uint16_t port = larktest::FreeTcpPort();
  ASSERT_NE(port, 0);

  larktest::PeerProcess server;
  ASSERT_TRUE(server.Start({Python, "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1"},
                           site.Path()));
  ASSERT_TRUE(server.WaitForTcpPort(port)) << server.Log();
  const std::string response = HttpGet(port, "/hello.txt");
  EXPECT_EQ(response.rfind("HTTP/1.0 200", 0), 0u) << response;
  EXPECT_NE(response.find("\r\n\r\nhello from the peer"), std::string::npos) << response;
  EXPECT_NE(server.Log().find("GET /hello.txt"), std::string::npos) << server.Log();

  server.Stop();
  EXPECT_FALSE(server.Running());
  EXPECT_TRUE(WIFSIGNALED(server.Status()) || WIFEXITED(server.Status()));
  EXPECT_FALSE(PortAcceptsConnections(port));
}

TEST(Peers, PeerRunsInItsFolderWithTheExtraEnvironment) {
  if (larktest::RequireProgram(Python).empty()) return;
  larktest::TempDir work;
  larktest::PeerProcess peer;
  ASSERT_TRUE(peer.Start({Python, "-c", "import os; print('cwd=' + os.getcwd(), 'x=' + os.environ['LARK_X'])"},
                         work.Path(), {{"LARK_X", "forty two"}}));
  EXPECT_TRUE(peer.WaitForOutput("x=forty two")) << peer.Log();
  // Let it end by itself: a stop sent while the interpreter is still tearing down
  // would change its exit status.
  EXPECT_TRUE(larktest::PumpUntil([&] { return !peer.Running(); }, 10000));
  EXPECT_NE(peer.Log().find("cwd=" + work.Path().substr(0, work.Path().size() - 1) + " "), std::string::npos)
      << peer.Log();
  EXPECT_TRUE(WIFEXITED(peer.Status()));
  EXPECT_EQ(WEXITSTATUS(peer.Status()), 0);
}

TEST(Peers, StopKillsAPeerThatIgnoresSigterm) {
  if (larktest::RequireProgram(Python).empty()) return;
  larktest::PeerProcess stubborn;
  ASSERT_TRUE(stubborn.Start({Python, "-c",
                              "import signal, time\n"
                              "signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
                              "print('ready', flush=True)\n"
                              "time.sleep(60)\n"}));
  ASSERT_TRUE(stubborn.WaitForOutput("ready")) << stubborn.Log();
  stubborn.Stop(200);
  ASSERT_TRUE(WIFSIGNALED(stubborn.Status()));
  EXPECT_EQ(WTERMSIG(stubborn.Status()), SIGKILL);
  EXPECT_NE(kill(stubborn.Pid(), 0), 0);  // reaped, gone
}

TEST(Peers, WaitForTcpPortGivesUpWhenThePeerEnds) {
  larktest::PeerProcess quitter;
  ASSERT_TRUE(quitter.Start({"/bin/sh", "-c", "exit 3"}));
  const larktest::RefusingPort refusing;
  EXPECT_FALSE(quitter.WaitForTcpPort(refusing.Port(), 30000));
  EXPECT_FALSE(quitter.Running());
  EXPECT_EQ(WEXITSTATUS(quitter.Status()), 3);
}

TEST(Peers, RunCommandAnswersStdoutAndExitCode) {
  int exitCode = 0;
  EXPECT_EQ(larktest::RunCommand({"/bin/sh", "-c", "printf 'one\\ntwo'; echo err >&2; exit 3"}, &exitCode),
            "one\ntwo");
  EXPECT_EQ(exitCode, 3);
  EXPECT_EQ(larktest::RunCommand({"/bin/sh", "-c", "kill -9 $$"}, &exitCode), "");
  EXPECT_EQ(exitCode, 128 + SIGKILL);
  EXPECT_EQ(larktest::RunCommand({"/no/such/program"}, &exitCode), "");
  EXPECT_EQ(exitCode, -1);
}

TEST(Peers, RunCommandKillsACommandPastItsTimeLimitAndNamesIt) {
  const std::vector<std::string> argv = {"sleep", "1000"};
  int exitCode = 0;
  std::string out = "x";
  const auto start = Clock::now();
  EXPECT_NONFATAL_FAILURE(out = larktest::RunCommand(argv, &exitCode, 500),
                          "`sleep 1000` ran past its time limit of 0.5 s");
  EXPECT_LT(SecondsSince(start), 15.0);
  EXPECT_EQ(exitCode, larktest::CommandHung);
  EXPECT_EQ(out, "");
}

// The shell ends at once, but the child it left in the background holds its stdout
// open: the wait for the end of that output is bounded too, and the child is killed
// with the rest of the command's process group. The limit leaves the shell ample
// time to write the child's number, even on a loaded machine.
TEST(Peers, RunCommandKillsWhatTheCommandLeftHoldingItsStdout) {
  const std::vector<std::string> argv = {"/bin/sh", "-c", "sleep 1000 & echo $!"};
  int exitCode = 0;
  std::string out;
  const auto start = Clock::now();
  EXPECT_NONFATAL_FAILURE(out = larktest::RunCommand(argv, &exitCode, 3000),
                          "`/bin/sh -c 'sleep 1000 & echo $!'` ran past its time limit of 3 s");
  EXPECT_LT(SecondsSince(start), 20.0);
  EXPECT_EQ(exitCode, larktest::CommandHung);
  ASSERT_FALSE(out.empty());
  const pid_t sleeper = std::stoi(out);
  EXPECT_TRUE(ProcessGone(sleeper)) << "the background sleep " << sleeper << " still runs";
}

// A command that hangs the first time and answers the second: the retry answers what
// the second run wrote, and no failure is recorded (the hang is only logged). The
// limit leaves the answering run ample time, even on a loaded machine.
TEST(Peers, RunCommandRetryingOnHangRunsAHungCommandOnceMore) {
  larktest::TempDir dir;
  const std::string runs = dir.Path() + "runs";
  const std::vector<std::string> argv = {
      "/bin/sh", "-c", "echo run >> \"$0\"; [ $(wc -l < \"$0\") -ge 2 ] && echo answered || exec sleep 1000", runs};
  int exitCode = -1;
  testing::internal::CaptureStderr();
  const std::string out = larktest::RunCommandRetryingOnHang(argv, &exitCode, 5000);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "answered\n");
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(LineCount(runs), 2);
  EXPECT_NE(log.find("ran past its time limit of 5 s"), std::string::npos) << log;
  EXPECT_NE(log.find("running it once more"), std::string::npos) << log;
}

// Two hangs in a row are one failure, and no third run; a command that fails
// without hanging is not run again.
TEST(Peers, RunCommandRetryingOnHangFailsWhenTheRetryHangsToo) {
  larktest::TempDir dir;
  const std::string runs = dir.Path() + "runs";
  const std::vector<std::string> hangs = {"/bin/sh", "-c", "echo run >> \"$0\"; exec sleep 1000", runs};
  int exitCode = 0;
  testing::internal::CaptureStderr();
  const auto start = Clock::now();
  EXPECT_NONFATAL_FAILURE(larktest::RunCommandRetryingOnHang(hangs, &exitCode, 500),
                          "ran past its time limit of 0.5 s");
  EXPECT_LT(SecondsSince(start), 20.0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(exitCode, larktest::CommandHung);
  EXPECT_EQ(LineCount(runs), 2);

  const std::string failsRuns = dir.Path() + "fails";
  const std::vector<std::string> fails = {"/bin/sh", "-c", "echo run >> \"$0\"; exit 3", failsRuns};
  EXPECT_EQ(larktest::RunCommandRetryingOnHang(fails, &exitCode, 5000), "");
  EXPECT_EQ(exitCode, 3);
  EXPECT_EQ(LineCount(failsRuns), 1);
}

TEST(Peers, CommandLineQuotesWordsAShellWouldSplit) {
  EXPECT_EQ(larktest::CommandLine({"scanimage", "-d", "test:0", "--format=pnm"}), "scanimage -d test:0 --format=pnm");
  EXPECT_EQ(larktest::CommandLine({"sh", "-c", "echo it's", ""}), "sh -c 'echo it'\\''s' ''");
}

TEST(Peers, RequireProgramFindsInstalledProgramsAndFailsClearlyForOthers) {
  const std::string sh = larktest::RequireProgram("sh");
  EXPECT_FALSE(sh.empty());
  EXPECT_EQ(sh.front(), '/');
  EXPECT_EQ(larktest::RequireProgram("/bin/sh"), "/bin/sh");
  EXPECT_NONFATAL_FAILURE(EXPECT_EQ(larktest::RequireProgram("lark-no-such-peer"), ""),
                          "peer program lark-no-such-peer is not installed; run scripts/install-deps");
}

TEST(Peers, TempDirIsRemovedWithEverythingInIt) {
  std::string path;
  {
    larktest::TempDir dir;
    path = dir.Path();
    EXPECT_EQ(path.back(), '/');
    std::filesystem::create_directories(path + "a/b");
    std::ofstream(path + "a/b/file") << "x";
    larktest::TempDir other;
    EXPECT_NE(other.Path(), path);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(Peers, FreeTcpPortCanBeListenedOn) {
  const uint16_t port = larktest::FreeTcpPort();
  ASSERT_NE(port, 0);
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(fd);
}

}  // namespace
