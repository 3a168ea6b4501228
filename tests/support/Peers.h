// Outside programs for tests: free ports, temporary folders, peer processes and
// one-shot commands.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace larktest {

// A TCP port on 127.0.0.1 that nothing listens on at the moment of the call. Another
// program may take it the next moment: a test that needs connections to be refused
// holds a RefusingPort instead.
uint16_t FreeTcpPort();

// A port on 127.0.0.1 that is bound but does not listen, held for the object's life:
// connections to it are refused, and no other program can take it meanwhile.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  uint16_t Port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// A peer that the test reads itself: a listening socket on 127.0.0.1 whose one
// connection is read without blocking, when the test chooses (so that a sender's
// data can be held back in its queue for as long as the test likes), and answered
// when the test chooses.
class RawPeer {
 public:
  RawPeer();
  ~RawPeer();
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;
  uint16_t Port() const { return port_; }
  // Takes the connection once a socket has connected, limitMs at most; records a
  // failure otherwise.
  bool Accept(int limitMs = 10000);
  // Appends what has arrived to Received, without waiting; once the sender has
  // closed, Ended is set (EndError 0 for an orderly end, else the errno of a reset).
  void Drain();
  // Sends all of data, waiting while the socket's buffer is full; false when the
  // connection failed.
  bool Send(const std::string& data);
  std::string Received;
  bool Ended = false;
  int EndError = 0;

 private:
  int listener_ = -1;
  int fd_ = -1;
  uint16_t port_ = 0;
};

// A fresh folder under /tmp, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // With a trailing '/'.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// A program running beside the test, with stdout and stderr going to a log file.
// The destructor stops it.
class PeerProcess {
 public:
  PeerProcess() = default;
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  // Starts argv[0] (a path, or a name looked up on PATH) in workDir (the test's
  // folder when empty) with env added to the test's environment. Records a test
  // failure and answers false when it cannot be started.
  bool Start(const std::vector<std::string>& argv, const std::string& workDir = {},
             const std::map<std::string, std::string>& env = {});
  // Polls until a connection to 127.0.0.1:port succeeds; false on timeout or when
  // the program has ended.
  bool WaitForTcpPort(uint16_t port, uint32_t timeoutMs = 10000);
  // Polls until the log contains text; false on timeout or when the program has
  // ended without writing it.
  bool WaitForOutput(const std::string& text, uint32_t timeoutMs = 10000);
  // True while the program runs.
  bool Running();
  // SIGTERM to its process group, SIGKILL after graceMs, then reaps it. A program
  // that is still there some seconds after SIGKILL (stuck in the kernel) is left
  // unreaped with a test failure naming it.
  void Stop(uint32_t graceMs = 3000);
  // SIGKILL at once, then reaps it, as Stop does.
  void Kill();
  // Everything it wrote so far.
  std::string Log() const;
  pid_t Pid() const { return pid_; }
  // The wait status once it has been reaped (-1 before).
  int Status() const { return status_; }

 private:
  // Reaps it if it has ended; true once it has (or was never started).
  bool Reap();
  void KillAndReap();

  TempDir logDir_;
  std::string command_;
  std::string logPath_;
  pid_t pid_ = -1;
  bool running_ = false;
  int status_ = -1;
  // What the peer guard took (PeerGuard.h), given back once it is reaped.
  uint64_t guarded_ = 0;
};

// The full path of a peer program, looked up on PATH and the usual system folders
// (an absolute path is checked as it is); "" when it is missing.
std::string FindProgram(const std::string& name);
// FindProgram, for a program the test needs: when it is missing the test fails with a
// message naming it and the answer is "".
std::string RequireProgram(const std::string& name);

// How long RunCommand lets a command run by default: far more than any peer of the
// tests needs on a busy machine, far less than the CTest timeout of its shard.
constexpr uint32_t CommandTimeLimitMs = 60000;
// The exit code RunCommand answers for a command that ran past its time limit and
// was killed: neither an exit status (0-255) nor "could not start" (-1).
constexpr int CommandHung = -2;

// Runs argv to completion and answers its stdout. exitCode (when given) receives
// its exit status, 128 + the signal that ended it, or -1 when it could not start.
// The command runs in a process group of its own. When it has not ended, and closed
// its stdout, within timeLimitMs, the whole group is killed (SIGKILL) and reaped,
// the test fails with a message naming the command line and the limit, exitCode
// receives CommandHung and the answer is what it wrote so far.
std::string RunCommand(const std::vector<std::string>& argv, int* exitCode = nullptr,
                       uint32_t timeLimitMs = CommandTimeLimitMs);
// RunCommand for a peer known to hang now and then by itself: a command that runs
// past its limit is killed and run once more. The first hang only writes a line to
// stderr; the test fails (as RunCommand fails it) only when the second run hangs
// too.
std::string RunCommandRetryingOnHang(const std::vector<std::string>& argv, int* exitCode = nullptr,
                                     uint32_t timeLimitMs = CommandTimeLimitMs);

// Waits for the child process pid (one the test forked) to end, timeLimitMs at
// most, and answers its wait status. Past the limit it is killed (SIGKILL) and
// reaped, the test fails with a message naming it as what, and the answer is -1.
int WaitForChild(pid_t pid, const std::string& what, uint32_t timeLimitMs = CommandTimeLimitMs);

// The command line argv stands for, for messages: words with spaces or quotes in
// single quotes.
std::string CommandLine(const std::vector<std::string>& argv);

}  // namespace larktest
