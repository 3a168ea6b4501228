// Loopback throughput of one TCP connection through the socket component (a TWSocket
// sending through its send queue, a TWSocket receiving in its receive loop, both on
// this thread), against socat moving the same bytes between two socat processes in
// the same run. Prints the ratio of the two throughputs at the end.
//
// Memory: the peak resident size (VmHWM, reset right before) while the payload is
// handed to the socket (one Send, one SendLine, or a Send behind earlier bytes still
// queued) and sent until the peer has it all, beside the payload's size and beside
// the peak of the socat process that sends the same bytes from a file. The caller
// keeps its payload resident throughout, so the process's peak is the payload plus
// what the socket holds; what the socket holds is the rise of the peak over the
// resident size before the hand-over.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "net/WSocket.h"
#include "platform/start/PlatformModules.h"
#include "platform/win/Messages.h"

extern char** environ;

namespace {

constexpr size_t kBytes = 128u << 20;

double gWSocketBytesPerSecond = 0;
double gSocatBytesPerSecond = 0;

// Per SendKind: the resident size before handing the payload over, and the peak
// until the peer had it all (kB); and the peak of the socat process that sent the
// same bytes.
constexpr int kSendKinds = 3;
long gSendRssBeforeKb[kSendKinds] = {-1, -1, -1};
long gSendPeakKb[kSendKinds] = {-1, -1, -1};
long gSocatSenderPeakKb = -1;

// A line of /proc/PID/status in kB ("VmHWM", "VmRSS"; pid 0 for this process), -1
// when unknown (or the process has ended).
long StatusKb(const char* field, pid_t pid = 0) {
  std::ifstream status(pid == 0 ? std::string("/proc/self/status")
                                : "/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  return -1;
}

// Starts the process's peak resident size (VmHWM) again from its present size.
bool ResetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

const std::string& Payload() {
  static const std::string data = [] {
    std::string bytes(kBytes, '\0');
    std::mt19937 generator(20240601);
    for (char& b : bytes) b = static_cast<char>(generator());
    return bytes;
  }();
  return data;
}

// Dispatches messages until done() holds.
template <class Done>
void PumpUntil(Done done) {
  MSG msg;
  while (!done()) {
    if (GetMessage(&msg, 0, 0, 0) <= 0) break;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
}

// How the sender hands the payload to its socket.
enum class SendKind : int {
  kOneSend,        // one Send of it all
  kSendLine,       // one SendLine of it all (the line end follows)
  kBehindPending,  // a Send of its first 8 MiB, then, with most of those still
                   // queued, a Send of the rest
};

const char* SendKindName(SendKind kind) {
  switch (kind) {
    case SendKind::kOneSend: return "one Send";
    case SendKind::kSendLine: return "one SendLine";
    case SendKind::kBehindPending: return "a Send behind 8 MiB still queued";
  }
  return "";
}

// Seconds to move the payload from one TWSocket to another over 127.0.0.1.
double TransferThroughWSocket(SendKind kind = SendKind::kOneSend) {
  const std::string& data = Payload();
  const size_t expected = data.size() + (kind == SendKind::kSendLine ? 2 : 0);
  TWSocket listener(nullptr);
  TWSocket server(nullptr);
  TWSocket client(nullptr);
  size_t received = 0;
  std::vector<char> buffer(1 << 16);
  server.OnDataAvailable = [&](TObject*, Word) {
    for (;;) {
      const Integer n = server.Receive(buffer.data(), static_cast<Integer>(buffer.size()));
      if (n <= 0) break;
      received += static_cast<size_t>(n);
    }
  };
  listener.OnSessionAvailable = [&](TObject*, Word) { server.Dup(listener.Accept()); };
  client.OnSessionConnected = [&](TObject*, Word error) {
    if (error != 0) return;
    const auto size = static_cast<Integer>(data.size());
    constexpr Integer kFirst = 8 << 20;
    switch (kind) {
      case SendKind::kOneSend:
        client.Send(data.data(), size);
        break;
      case SendKind::kSendLine:
        client.SendLine(data);
        break;
      case SendKind::kBehindPending:
        client.Send(data.data(), kFirst);
        client.Send(data.data() + kFirst, size - kFirst);
        break;
    }
  };
  listener.SetAddr("127.0.0.1");
  listener.SetPort("0");
  listener.Listen();
  client.SetAddr("127.0.0.1");
  client.SetPort(listener.GetXPort());

  const auto start = std::chrono::steady_clock::now();
  client.Connect();
  PumpUntil([&] { return received >= expected || client.GetState() == wsClosed; });
  const auto end = std::chrono::steady_clock::now();
  if (received != expected) return -1;
  return std::chrono::duration<double>(end - start).count();
}

pid_t Spawn(const std::vector<std::string>& args, int stderrFd) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stderrFd >= 0) posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits for the process; true when it ended with status 0. peakKb (when given)
// receives the largest peak resident size it showed while it ran, read every
// millisecond (its rusage would also count the memory of this process, which it was
// spawned from).
bool Waited(pid_t pid, long* peakKb = nullptr) {
  if (pid <= 0) return false;
  int status = 0;
  for (;;) {
    if (peakKb != nullptr) *peakKb = std::max(*peakKb, StatusKb("VmHWM", pid));
    const pid_t ended = waitpid(pid, &status, peakKb != nullptr ? WNOHANG : 0);
    if (ended == pid) break;
    if (ended < 0) return false;
    usleep(1000);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Seconds for socat to move the same payload from a file to a socat sink over
// 127.0.0.1 (the sender's start included, as the TWSocket run includes its connect).
double TransferThroughSocat(const std::string& path, long* senderPeakKb = nullptr) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  const pid_t sink = Spawn({"socat", "-d", "-d", "-u", "TCP-LISTEN:0,bind=127.0.0.1", "OPEN:/dev/null"},
                           pipeFds[1]);
  close(pipeFds[1]);
  // socat names its port on stderr: "... listening on AF=2 127.0.0.1:PORT".
  std::string log;
  char chunk[256];
  std::string port;
  while (port.empty()) {
    const ssize_t n = read(pipeFds[0], chunk, sizeof chunk);
    if (n <= 0) break;
    log.append(chunk, static_cast<size_t>(n));
    const size_t at = log.find("listening on");
    const size_t eol = at == std::string::npos ? at : log.find('\n', at);
    if (eol != std::string::npos) port = log.substr(log.rfind(':', eol) + 1, eol - log.rfind(':', eol) - 1);
  }
  if (port.empty()) {
    close(pipeFds[0]);
    return -1;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t source = Spawn({"socat", "-u", "OPEN:" + path, "TCP:127.0.0.1:" + port}, -1);
  const bool ok = Waited(source, senderPeakKb) && Waited(sink);
  const auto end = std::chrono::steady_clock::now();
  close(pipeFds[0]);
  return ok ? std::chrono::duration<double>(end - start).count() : -1;
}

void BM_WSocketLoopback(benchmark::State& state) {
  Payload();
  double total = 0;
  for (auto _ : state) {
    const double seconds = TransferThroughWSocket();
    if (seconds < 0) {
      state.SkipWithError("the transfer did not complete");
      return;
    }
    state.SetIterationTime(seconds);
    total += seconds;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
  gWSocketBytesPerSecond = static_cast<double>(state.iterations() * kBytes) / total;
}

void BM_SocatLoopback(benchmark::State& state) {
  char path[] = "/tmp/bench_socket_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  const std::string& data = Payload();
  if (write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
    close(fd);
    unlink(path);
    state.SkipWithError("cannot write the payload");
    return;
  }
  close(fd);
  double total = 0;
  for (auto _ : state) {
    const double seconds = TransferThroughSocat(path);
    if (seconds < 0) {
      unlink(path);
      state.SkipWithError("socat did not run (is it installed?)");
      return;
    }
    state.SetIterationTime(seconds);
    total += seconds;
  }
  unlink(path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
  gSocatBytesPerSecond = static_cast<double>(state.iterations() * kBytes) / total;
}

// The payload handed over as the argument says (a SendKind), the peak resident size
// measured from just before until the peer has every byte.
void BM_WSocketPeakMemory(benchmark::State& state) {
  const int index = static_cast<int>(state.range(0));
  const auto kind = static_cast<SendKind>(index);
  state.SetLabel(SendKindName(kind));
  Payload();
  for (auto _ : state) {
    if (!ResetPeakResident()) {
      state.SkipWithError("the peak resident size cannot be reset (/proc/self/clear_refs)");
      return;
    }
    gSendRssBeforeKb[index] = StatusKb("VmRSS");
    const double seconds = TransferThroughWSocket(kind);
    gSendPeakKb[index] = StatusKb("VmHWM");
    if (seconds < 0) {
      state.SkipWithError("the transfer did not complete");
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.counters["peak_MiB"] = static_cast<double>(gSendPeakKb[index]) / 1024;
  state.counters["socket_MiB"] =
      static_cast<double>(gSendPeakKb[index] - gSendRssBeforeKb[index]) / 1024;
}

// socat sending the same bytes from a file: its own peak resident size.
void BM_SocatOneTransferPeakMemory(benchmark::State& state) {
  char path[] = "/tmp/bench_socket_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) {
    state.SkipWithError("no temporary file");
    return;
  }
  const std::string& data = Payload();
  const bool written = write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size());
  close(fd);
  if (!written) {
    unlink(path);
    state.SkipWithError("cannot write the payload");
    return;
  }
  for (auto _ : state) {
    gSocatSenderPeakKb = -1;
    const double seconds = TransferThroughSocat(path, &gSocatSenderPeakKb);
    if (seconds < 0) {
      unlink(path);
      state.SkipWithError("socat did not run (is it installed?)");
      return;
    }
    state.SetIterationTime(seconds);
  }
  unlink(path);
  state.counters["peak_MiB"] = static_cast<double>(gSocatSenderPeakKb) / 1024;
}

BENCHMARK(BM_WSocketLoopback)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SocatLoopback)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WSocketPeakMemory)
    ->DenseRange(0, kSendKinds - 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_SocatOneTransferPeakMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  RegisterPlatformModules();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  if (gWSocketBytesPerSecond > 0 && gSocatBytesPerSecond > 0)
    std::printf("TWSocket / socat loopback throughput: %.2f (%.0f MB/s against %.0f MB/s)\n",
                gWSocketBytesPerSecond / gSocatBytesPerSecond, gWSocketBytesPerSecond / 1e6,
                gSocatBytesPerSecond / 1e6);
  const double payloadKb = kBytes / 1024.0;
  for (int i = 0; i < kSendKinds; ++i) {
    if (gSendRssBeforeKb[i] <= 0 || gSendPeakKb[i] <= 0) continue;
    const long held = gSendPeakKb[i] - gSendRssBeforeKb[i];
    std::printf("%s (%.0f MiB): peak %ld kB with the caller's payload resident "
                "(%.2f x the payload); the socket held %ld kB of it (%.2f x the payload)\n",
                SendKindName(static_cast<SendKind>(i)), payloadKb / 1024, gSendPeakKb[i],
                gSendPeakKb[i] / payloadKb, held, held / payloadKb);
  }
  if (gSocatSenderPeakKb > 0)
    std::printf("socat sending the same bytes from a file: peak %ld kB (%.3f x the payload)\n",
                gSocatSenderPeakKb, gSocatSenderPeakKb / payloadKb);
  benchmark::Shutdown();
  return 0;
}
