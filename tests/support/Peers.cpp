/*
 * Starts the external programs a test needs, runs commands to completion, and sets up loopback
 * sockets for tests to talk over. Every child is started with posix_spawn in a process group of
 * its own, with default signal handling. It is registered with the guard through GuardPeerGroup
 * and released with ReleasePeerGroup only after it has been reaped; one still there after SIGKILL
 * stays registered. PeerProcess logs a long-running peer's stdout and stderr to a file in its own
 * TempDir, waits for it by port or by log text, and stops it with SIGTERM to the group, then
 * SIGKILL. Problems are reported with ADD_FAILURE rather than thrown, except by TempDir's
 * constructor.
 */
#include "tests/support/Peers.h"

#include "tests/support/PeerGuard.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

// The test's own environment: RunOnce children get it as is, and MergedEnvironment starts from it,
// so the run mark reaches every child.
extern char** environ;

namespace larktest {

namespace {

using Clock = std::chrono::steady_clock;

// The pause between checks in the WaitFor methods and in Stop, and the cap on ReapBy's growing
// pause.
constexpr auto PollInterval = std::chrono::milliseconds(20);
// How long a process may take to go after SIGKILL before it is given up on.
constexpr uint32_t ReapLimitMs = 10000;

// The pointers point into the strings' own buffers, so the vector passed in must outlive the
// result and stay unchanged until posix_spawnp has returned; {"a","b"} gives three entries, the
// last nullptr.
std::vector<char*> CStrings(const std::vector<std::string>& strings) {
  std::vector<char*> result;
  result.reserve(strings.size() + 1);
  for (const std::string& s : strings) result.push_back(const_cast<char*>(s.c_str()));
  result.push_back(nullptr);
  return result;
}

// The test's environment with env laid over it.
std::vector<std::string> MergedEnvironment(const std::map<std::string, std::string>& env) {
  std::vector<std::string> result;
  // An entry without '=' is keyed by its whole text. A key given in env drops the inherited entry,
  // so {"HOME":"/x"} replaces HOME instead of adding a second one; an env that names LARKTEST_RUN
  // replaces the run mark too.
  for (char** e = environ; *e != nullptr; ++e) {
    const char* eq = std::strchr(*e, '=');
    const std::string key = eq ? std::string(*e, static_cast<size_t>(eq - *e)) : std::string(*e);
    if (env.count(key) == 0) result.emplace_back(*e);
  }
  for (const auto& [key, value] : env) result.push_back(key + "=" + value);
  return result;
}

// Children start with default signal handling and nothing blocked, whatever the
// test process has set up.
void ResetSignals(posix_spawnattr_t& attr, short extraFlags) {
  // Ignored signals stay ignored across exec, so without these defaults a SIGPIPE the test ignores
  // would still be ignored in the child.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGTERM, SIGINT, SIGPIPE, SIGCHLD, SIGHUP}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // The mask and defaults take effect only with their flags set; extraFlags lets the caller add
  // POSIX_SPAWN_SETPGROUP in the same call.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extraFlags);
}

bool CanConnect(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A peer that listens but never accepts could hold a blocking connect for minutes.
  const timeval limit{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// A directory with its execute bit set is rejected by S_ISREG.
bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Shell-style codes: an exit with 3 gives 3, SIGKILL (9) gives 137, and anything else gives -1.
int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Reaps pid once it has ended, polling until deadline. True when it was reaped (or
// is no child of ours any more: *status is then -1); false while it still runs.
bool ReapBy(pid_t pid, Clock::time_point deadline, int* status) {
  // The pause doubles, 1, 2, 4, 8, 16 ms, then stays at 20 ms. A quick child is reaped within a
  // few milliseconds while a long wait polls gently; an expired deadline still gets one waitpid.
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    const pid_t r = waitpid(pid, status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno != EINTR) {
      *status = -1;
      return true;
    }
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(PollInterval));
  }
}

// Uses ostream's default float format: 10000 gives "10 s", 1500 gives "1.5 s".
std::string Seconds(uint32_t ms) {
  std::ostringstream text;
  text << ms / 1000.0 << " s";
  return text.str();
}

// One run of a command for RunCommand: what it wrote, its exit code, and whether it
// ran past the limit and was killed (the caller reports that).
struct CommandRun {
  std::string output;
  // -1 when the command never started or could not be waited for; CommandHung once it was killed
  // for hanging.
  int exitCode = -1;
  bool hung = false;
};

// An empty argv, a failed pipe or a failed spawn returns exitCode -1, hung false, and no test
// failure.
CommandRun RunOnce(const std::vector<std::string>& argv, uint32_t timeLimitMs) {
  CommandRun run;
  if (argv.empty()) return run;
  int fds[2];
  // O_CLOEXEC keeps both ends out of the child; only the write end reaches it, as stdout through
  // dup2.
  if (pipe2(fds, O_CLOEXEC) != 0) return run;
  std::vector<char*> args = CStrings(argv);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A command that reads stdin sees its end at once instead of waiting on the test's stdin.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, so that a kill reaches whatever it starts in turn.
  posix_spawnattr_setpgroup(&attr, 0);
  ResetSignals(attr, POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  const int err = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy of the write end must be closed, or read would never see end of file.
  close(fds[1]);
  if (err != 0) {
    close(fds[0]);
    return run;
  }
  const uint64_t guarded = GuardPeerGroup(pid);

  // Reads until the end of its stdout, which may never come: a hung command, or
  // one that has ended while something it started still holds its stdout open.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeLimitMs);
  char buffer[65536];
  for (;;) {
    // The time left is recomputed on each pass. Zero or less counts as a timeout without polling,
    // and it is capped at INT_MAX because poll takes an int.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd readable{fds[0], POLLIN, 0};
    const int ready = left <= 0 ? 0 : poll(&readable, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      run.hung = true;
      break;
    }
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // End of file ends reading, and so does a read error other than EINTR, without counting as a
    // hang.
    if (n <= 0) break;
    run.output.append(buffer, static_cast<size_t>(n));
  }
  int status = -1;
  // Reaping uses the same deadline: with a 5000 ms limit and stdout closed at 4 s, the command has
  // 1 s left to end, or it counts as hung.
  if (!run.hung) run.hung = !ReapBy(pid, deadline, &status);
  bool reaped = !run.hung;
  if (run.hung) {
    // The whole group: the command may have ended already while something it
    // started still runs (a group's id is not reused while a member is left).
    kill(-pid, SIGKILL);
    reaped = ReapBy(pid, Clock::now() + std::chrono::milliseconds(ReapLimitMs), &status);
    if (!reaped)
      ADD_FAILURE() << "`" << CommandLine(argv) << "` is still there " << Seconds(ReapLimitMs)
                    << " after SIGKILL; left unreaped";
  }
  // One left unreaped stays the guard's.
  if (reaped) ReleasePeerGroup(pid, guarded);
  close(fds[0]);
  // A hung command answers CommandHung even when the kill reaped it; a waitpid that found no child
  // answers -1.
  run.exitCode = run.hung ? CommandHung : status == -1 ? -1 : ExitCodeOf(status);
  return run;
}

std::string HangMessage(const std::vector<std::string>& argv, uint32_t timeLimitMs, const CommandRun& run) {
  return "`" + CommandLine(argv) + "` ran past its time limit of " + Seconds(timeLimitMs) +
         " (it, or something it started that kept its stdout open) and was killed, after writing " +
         std::to_string(run.output.size()) + " bytes to stdout";
}

// Answers the run as RunCommand does, with a test failure when it hung.
std::string Answer(const std::vector<std::string>& argv, uint32_t timeLimitMs, CommandRun& run, int* exitCode) {
  // Moves the output out of run, so each run is answered once.
  if (run.hung) ADD_FAILURE() << HangMessage(argv, timeLimitMs, run);
  if (exitCode != nullptr) *exitCode = run.exitCode;
  return std::move(run.output);
}

}  // namespace

// Binding port 0 on loopback makes the kernel pick a port, read back with getsockname. The socket
// is closed before returning, so nothing holds the port for the caller. Answers 0 on failure.
uint16_t FreeTcpPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    ADD_FAILURE() << "socket: " << std::strerror(errno);
    return 0;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0)
    port = ntohs(addr.sin_port);
  else
    ADD_FAILURE() << "cannot find a free port: " << std::strerror(errno);
  close(fd);
  return port;
}

// Bound but never listening, so connections to port_ are refused while this object lives, and the
// port cannot be bound by anyone else meanwhile.
RefusingPort::RefusingPort() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    ADD_FAILURE() << "cannot reserve a port: " << std::strerror(errno);
    return;
  }
  port_ = ntohs(addr.sin_port);
}

RefusingPort::~RefusingPort() {
  if (fd_ >= 0) close(fd_);
}

// A backlog of one: the peer serves a single connection through Accept.
RawPeer::RawPeer() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener_, 1) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    ADD_FAILURE() << "cannot listen on 127.0.0.1: " << std::strerror(errno);
    return;
  }
  port_ = ntohs(addr.sin_port);
}

RawPeer::~RawPeer() {
  if (fd_ >= 0) close(fd_);
  if (listener_ >= 0) close(listener_);
}

// Waits up to limitMs for one connection; with no listener, poll is never called. The accepted
// socket is non-blocking, so Drain and Send never wait on recv or send.
bool RawPeer::Accept(int limitMs) {
  pollfd ready{listener_, POLLIN, 0};
  if (listener_ < 0 || poll(&ready, 1, limitMs) != 1) {
    ADD_FAILURE() << "no connection came to the peer";
    return false;
  }
  fd_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd_ < 0) ADD_FAILURE() << "accept failed: " << std::strerror(errno);
  return fd_ >= 0;
}

// Appends everything readable right now to Received and returns at EAGAIN. Zero bytes sets Ended
// with EndError 0; an error sets EndError to errno. Once Ended, it does nothing.
void RawPeer::Drain() {
  if (fd_ < 0 || Ended) return;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n > 0) {
      Received.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n < 0 && errno == EINTR) continue;
    Ended = true;
    EndError = n < 0 ? errno : 0;
    return;
  }
}

// MSG_NOSIGNAL turns a send to a closed peer into EPIPE instead of a SIGPIPE that would end the
// test. On EAGAIN it waits up to 1 s for room and tries again, with no overall limit. Without a
// connection it answers false.
bool RawPeer::Send(const std::string& data) {
  size_t sent = 0;
  while (fd_ >= 0 && sent < data.size()) {
    const ssize_t n = send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd writable{fd_, POLLOUT, 0};
      poll(&writable, 1, 1000);
    } else if (!(n < 0 && errno == EINTR)) {
      return false;
    }
  }
  return fd_ >= 0;
}

// mkdtemp fills in the X's in place; path_ ends with '/' so that file names can be appended, as
// Start does with "peer.log".
TempDir::TempDir() {
  std::string pattern = "/tmp/larktest-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
  path_ = pattern + "/";
}

// The error_code overload keeps a removal failure from throwing out of a destructor.
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

PeerProcess::~PeerProcess() { Stop(); }

bool PeerProcess::Start(const std::vector<std::string>& argv, const std::string& workDir,
                        const std::map<std::string, std::string>& env) {
  // Ends any peer this object still runs before starting another; O_TRUNC then empties the log.
  Stop();
  if (argv.empty()) {
    ADD_FAILURE() << "PeerProcess::Start needs a program";
    return false;
  }
  logPath_ = logDir_.Path() + "peer.log";
  std::vector<char*> args = CStrings(argv);
  const std::vector<std::string> envStrings = MergedEnvironment(env);
  std::vector<char*> envp = CStrings(envStrings);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Actions run in order: stdout is opened on the log first, then stderr is made a copy of it.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, so that Stop reaches whatever it starts in turn.
  posix_spawnattr_setpgroup(&attr, 0);
  ResetSignals(attr, POSIX_SPAWN_SETPGROUP);

  pid_t pid = -1;
  const int err = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (err != 0) {
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(err);
    return false;
  }
  pid_ = pid;
  guarded_ = GuardPeerGroup(pid);
  command_ = CommandLine(argv);
  status_ = -1;
  running_ = true;
  return true;
}

// Never blocks: true when nothing runs or the child was just reaped, false while it runs. status_
// is -1 when waitpid found no child. The group is released only here, once reaped, because only
// then can its number go to another process.
bool PeerProcess::Reap() {
  if (!running_) return true;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == 0) return false;
  running_ = false;
  status_ = r == pid_ ? status : -1;
  ReleasePeerGroup(pid_, guarded_);
  guarded_ = 0;
  return true;
}

bool PeerProcess::Running() { return !Reap(); }

// Tries to connect before checking whether the peer still runs. Each try may take up to 1 s, so
// the whole wait can pass timeoutMs by that much.
bool PeerProcess::WaitForTcpPort(uint16_t port, uint32_t timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (CanConnect(port)) return true;
    if (!Running() || Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(PollInterval);
  }
}

bool PeerProcess::WaitForOutput(const std::string& text, uint32_t timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Read the state before the log, so that output written just before the end counts.
    const bool running = Running();
    if (Log().find(text) != std::string::npos) return true;
    if (!running || Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(PollInterval);
  }
}

// Reaps first, so a peer that has ended already is not signalled. SIGTERM goes to the whole group,
// and anything left after graceMs gets SIGKILL.
void PeerProcess::Stop(uint32_t graceMs) {
  if (Reap()) return;
  kill(-pid_, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::milliseconds(graceMs);
  while (Clock::now() < deadline) {
    if (Reap()) return;
    std::this_thread::sleep_for(PollInterval);
  }
  KillAndReap();
}

void PeerProcess::Kill() {
  if (Reap()) return;
  KillAndReap();
}

// Even when reaping fails, running_ ends false and guarded_ is cleared without a release, so the
// group stays the guard's and later calls do not try again.
void PeerProcess::KillAndReap() {
  kill(-pid_, SIGKILL);
  int status = -1;
  if (ReapBy(pid_, Clock::now() + std::chrono::milliseconds(ReapLimitMs), &status))
    ReleasePeerGroup(pid_, guarded_);
  else
    ADD_FAILURE() << "peer `" << command_ << "` is still there " << Seconds(ReapLimitMs)
                  << " after SIGKILL; left unreaped";
  guarded_ = 0;
  running_ = false;
  status_ = status;
}

// Reads the whole log on each call; an unopened or missing file gives an empty string.
std::string PeerProcess::Log() const {
  std::ifstream in(logPath_, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A name with a slash is checked as it stands. Otherwise PATH's folders come first, skipping empty
// entries, then the fixed system folders; with PATH=/opt/bin, "x" tries /opt/bin/x, then
// /usr/local/sbin/x and so on. Answers the first executable found, or an empty string.
std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) {
    if (IsExecutableFile(name)) return name;
  } else {
    std::vector<std::string> folders;
    if (const char* path = std::getenv("PATH")) {
      std::stringstream list(path);
      for (std::string folder; std::getline(list, folder, ':');)
        if (!folder.empty()) folders.push_back(folder);
    }
    for (const char* folder : {"/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin"})
      folders.emplace_back(folder);
    for (const std::string& folder : folders) {
      const std::string candidate = folder + "/" + name;
      if (IsExecutableFile(candidate)) return candidate;
    }
  }
  return {};
}

std::string RequireProgram(const std::string& name) {
  std::string path = FindProgram(name);
  if (path.empty()) ADD_FAILURE() << "peer program " << name << " is not installed; run scripts/install-deps";
  return path;
}

std::string RunCommand(const std::vector<std::string>& argv, int* exitCode, uint32_t timeLimitMs) {
  CommandRun run = RunOnce(argv, timeLimitMs);
  return Answer(argv, timeLimitMs, run, exitCode);
}

// The first hang is only noted on stderr, and its output and exit code are dropped; only a hang on
// the second run fails the test.
std::string RunCommandRetryingOnHang(const std::vector<std::string>& argv, int* exitCode, uint32_t timeLimitMs) {
  CommandRun run = RunOnce(argv, timeLimitMs);
  if (run.hung) {
    std::cerr << "[ HUNG     ] " << HangMessage(argv, timeLimitMs, run) << "; running it once more\n";
    run = RunOnce(argv, timeLimitMs);
  }
  return Answer(argv, timeLimitMs, run, exitCode);
}

// Kills only pid, not a group, and answers the raw wait status rather than ExitCodeOf; -1 after a
// timeout or when pid is no child.
int WaitForChild(pid_t pid, const std::string& what, uint32_t timeLimitMs) {
  int status = -1;
  if (ReapBy(pid, Clock::now() + std::chrono::milliseconds(timeLimitMs), &status)) return status;
  kill(pid, SIGKILL);
  ADD_FAILURE() << what << " (process " << pid << ") did not end within its time limit of " << Seconds(timeLimitMs)
                << " and was killed";
  if (!ReapBy(pid, Clock::now() + std::chrono::milliseconds(ReapLimitMs), &status))
    ADD_FAILURE() << what << " is still there " << Seconds(ReapLimitMs) << " after SIGKILL; left unreaped";
  return -1;
}

// Shell-style quoting for messages: plain words stay as they are, and others are put in single
// quotes, with each quote written as '\''. {"echo","it's"} gives echo 'it'\''s', and an empty word
// gives ''.
std::string CommandLine(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& word : argv) {
    if (!line.empty()) line += ' ';
    if (!word.empty() && word.find_first_of(" \t\n'\"\\$`*?;&|<>()") == std::string::npos) {
      line += word;
      continue;
    }
    line += '\'';
    for (char c : word) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += '\'';
  }
  return line;
}

}  // namespace larktest
