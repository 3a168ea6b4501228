// The enclosure players against GStreamer's own player, in one run, on a real X display
// (Xvfb) and a sound server of the benchmark's own (PulseAudio with a null sink whose
// monitor is recorded). A plain program that prints a table, not Google Benchmark:
// each figure is one long play (30 s of media) or a handful of events read off a
// recording afterwards, which a framework of repeated iterations does not fit.
//
// The whole run is a two-core machine: main pins itself to two cores (0 and 1 unless
// --cores=A,B says others) with sched_setaffinity before anything starts, and every
// process it starts afterwards (the X server, the sound server, nginx, the players'
// runs, the peer) inherits the mask.
//
// The media are made at run time with ffmpeg: H.264 (libx264, yuv420p) with AAC in MP4,
// 30 s at 30 fps, at 640x360 and 1280x720 (testsrc2: a moving picture, so decoding is
// real work), and an MP3 of 30 s. Every file's sound tells where it is: second s of
// the file is a sine of 400 + 100 s Hz (aevalsrc), so the recording shows which second
// is playing.
//
// What is measured:
// - Frames on time: each video played to its end by a TWindowsMediaPlayer of 320 x 348
//   (picture 320 x 180 above its transport bar) on a plain form on the X display, in a
//   fresh process of this program (`--play FILE --display :N`), so that each play
//   starts clean: the picture sink's own counts (rendered, and dropped as late), the
//   pictures painted, and those replaced before they were painted.
// - CPU per second of media: that process's CPU time over the play (getrusage) and over
//   its whole life (wait4), against GStreamer's player playing the same file at the
//   same picture size on the same display (gst-play-1.0, or playbin under
//   gst-launch-1.0 where gst-play-1.0 is not installed), its CPU from wait4. Both play
//   their sound into the same null sink. The threads of both are read twice a second
//   (/proc/PID/task), which tells where the CPU goes; and the X server's and the sound
//   server's CPU around each play.
// - Memory: the resident size (VmRSS) while the 720p video plays against while the MP3
//   plays, each in its own process, sampled four times a second from 5 s in; and the
//   peaks of ours (VmHWM) and of the peer (ru_maxrss).
// - Latency heard through the sound server, in this process, with a recording of the
//   null sink's monitor (parec) running: from the pause call until the recording is
//   silent, from the play call until it sounds again, and from the key press that
//   seeks (Right or Left on the focused transport bar, 5 s) until the recording carries
//   the sound of the new place, on a local file and over HTTP from nginx. What the
//   sound server adds by itself is measured with plain clicks written to pacat.
//
// --runs=N plays each file N times by ours and by the peer, in turn (on a machine that
// does other work meanwhile, medians are steadier); --only=plays or --only=latency runs
// one half; --keep=FOLDER keeps the processes' logs, the recording and its events.
//
// Picture intervals (the last part of a full run, or --only=pictures): on a null sink of
// each kind of sound server, PulseAudio and PipeWire's PulseAudio service (pipewire,
// wireplumber and pipewire-pulse in a runtime folder of their own, MediaStress.h), the
// 640x360 video played from its file by ours and by GStreamer's own playbin (its own
// PulseAudio sink), one after the other, each picture's hand-off timed by the picture
// sink: how many intervals between pictures are more than 15 ms off the time between
// their places. The pipeline keeps its sound sink's clock, so this is how evenly that
// clock runs on each server.
//
// --only=card measures picture against sound on a simulated sound card whose clock is
// its own (tests/support/media/SoundCard.h: the sound server's pipe sink read by a
// thread of this program at 48 kHz made faster or slower by some parts per million):
// a video whose sound ticks at each whole second is played for 240 s (--seconds=N) with
// no action, over HTTP, by ours and by GStreamer's own playbin, on cards 1000 ppm fast,
// 1000 ppm slow and exact (--card=PPM: on that card alone), and for each the offset at
// the start and its drift are printed. Before them, the card's own pace is checked by
// ear: 60 s of ticks played by pacat must come back 60 ms early on a card 1000 ppm fast.
// --card=PPM with --only=stress judges the pauses and seeks on such a card.
//
// Timing the recording: the reader thread notes the monotonic time at which each block
// of parec's output (5 ms of sound) arrives and how many samples have come with it. A
// sound is heard when the block that carries it arrives, and only blocks that arrive
// after a call can carry what the call did; so a figure is at most one block late, and
// the clicks show what the server and parec add by themselves.
//
// Nothing here asserts a timing: every figure is printed beside its aim.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/media/MediaPlayers.h"
#include "platform/media/MediaTransportBar.h"
#include "platform/sim/Input.h"
#include "platform/sim/Media.h"
#include "platform/start/PlatformModules.h"
#include "platform/vcl/Forms.h"
#include "platform/win/GdiText.h"
#include "platform/x11/X11Display.h"
#include "tests/support/HttpPeers.h"
#include "tests/support/PeerGuard.h"
#include "tests/support/Peers.h"
#include "tests/support/Pump.h"
#include "tests/support/XServer.h"
#include "tests/support/media/CardSync.h"
#include "tests/support/media/MediaStress.h"
#include "tests/support/media/SoundCard.h"
#include "tests/support/media/StressPlayers.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMediaSeconds = 30;
constexpr int kFps = 30;
constexpr int kRate = 48000;  // the null sink's and the recording's rate
// The player as the program has it: 320 x 348, its transport bar the bottom 45 px.
constexpr int kPlayerWidth = 320;
constexpr int kPlayerHeight = 348;
// The tone of second s is kBaseHz + kStepHz * s.
constexpr double kBaseHz = 400;
constexpr double kStepHz = 100;
// Sample levels (of 32767): below kQuiet is silence, above kLoud is the tone (made at
// a quarter of full scale).
constexpr int kQuiet = 200;
constexpr int kLoud = 1000;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double CpuSeconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"), -1 when unknown.
long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  return -1;
}

// What a /proc stat file (a process's or a thread's) says: the command in its
// parentheses, the parent, and the CPU seconds used so far (utime + stime).
struct ProcStat {
  std::string name;
  long parent = 0;
  double cpu = 0;
};

bool ReadProcStat(const std::filesystem::path& path, ProcStat& stat) {
  std::ifstream in(path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t open = text.find('('), close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 2 > text.size()) return false;
  stat.name = text.substr(open + 1, close - open - 1);
  // After the name: the state is field 3, the parent 4, utime and stime 14 and 15.
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 4) stat.parent = std::atol(field.c_str());
    if (i == 14 || i == 15) ticks += std::strtoull(field.c_str(), nullptr, 10);
  }
  stat.cpu = static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
  return true;
}

// The CPU seconds a process has used so far, -1 when it cannot be read.
double ProcessCpuSeconds(pid_t pid) {
  ProcStat stat;
  return pid > 0 && ReadProcStat("/proc/" + std::to_string(pid) + "/stat", stat) ? stat.cpu : -1;
}

// The CPU seconds of each kind of thread of a process so far: threads named alike but
// for their numbers ("multiqueue0:src", "multiqueue1:src") are added together, and the
// process's first thread is "main".
std::map<std::string, double> ThreadsCpu(pid_t pid) {
  std::map<std::string, double> threads;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    ProcStat stat;
    if (!ReadProcStat(entry.path() / "stat", stat)) continue;
    std::string name;
    if (entry.path().filename() == std::to_string(pid)) {
      name = "main";
    } else {
      for (const char c : stat.name)
        if (c < '0' || c > '9') name += c;
    }
    threads[name] += stat.cpu;
  }
  return threads;
}

// The child of this process whose command is name (the X server started by XvfbServer),
// -1 when there is none.
pid_t ChildNamed(const std::string& name) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    ProcStat stat;
    if (ReadProcStat(entry.path() / "stat", stat) && stat.parent == getpid() && stat.name == name)
      return std::atoi(pid.c_str());
  }
  return -1;
}

struct Spread {
  double min = 0, median = 0, max = 0;
  size_t count = 0;
};

Spread SpreadOf(std::vector<double> values) {
  Spread s;
  s.count = values.size();
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  s.min = values.front();
  s.max = values.back();
  const size_t n = values.size();
  s.median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return s;
}

// --- Processes started here -------------------------------------------------------

// Everything started here runs in a process group of its own (the guard of
// tests/support/PeerGuard.h kills it with the group should this program die first);
// it is waited on with a time limit, and ended by its process id.
class Child {
 public:
  Child() = default;
  ~Child() { Kill(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Starts argv with env added to this environment; stdin, stdout and stderr from the
  // descriptors given (-1: /dev/null, or the log file for stdout and stderr).
  bool Start(const std::string& name, const std::vector<std::string>& argv,
             const std::map<std::string, std::string>& env, int in, int out, const std::string& log) {
    name_ = name;
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (env.count(entry.substr(0, entry.find('='))) == 0) envStrings.push_back(entry);
    }
    for (const auto& [key, value] : env) envStrings.push_back(key + "=" + value);
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : envStrings) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in >= 0)
      posix_spawn_file_actions_adddup2(&actions, in, 0);
    else
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out >= 0)
      posix_spawn_file_actions_adddup2(&actions, out, 1);
    else
      posix_spawn_file_actions_addopen(&actions, 1, (log + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (log + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const int err = posix_spawnp(&pid_, args[0], &actions, &attr, args.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) {
      std::fprintf(stderr, "%s: cannot start %s: %s\n", name.c_str(), argv[0].c_str(), std::strerror(err));
      pid_ = -1;
      return false;
    }
    guard_ = larktest::GuardPeerGroup(pid_);
    started_ = Clock::now();
    return true;
  }

  pid_t Pid() const { return pid_; }
  bool Running() { return pid_ > 0 && !Reap(false); }

  // Waits limitSeconds at most for it to end. Past the limit it is killed, named on
  // stderr, and false is answered.
  // Meanwhile `tick` (when given) is called every 10 ms while it runs.
  bool Await(double limitSeconds, const std::function<void()>& tick = {}) {
    const Clock::time_point deadline =
        started_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limitSeconds));
    while (pid_ > 0) {
      if (Reap(false)) return true;
      if (tick) tick();
      if (Clock::now() >= deadline) {
        std::fprintf(stderr, "%s (process %d) did not end within %.0f s: killed\n", name_.c_str(), pid_, limitSeconds);
        Kill();
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  // SIGTERM, then SIGKILL after graceMs; reaped either way.
  void Stop(int graceMs = 3000) {
    if (pid_ <= 0 || Reap(false)) return;
    kill(pid_, SIGTERM);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(graceMs);
    while (Clock::now() < deadline) {
      if (Reap(false)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::fprintf(stderr, "%s (process %d) did not end on SIGTERM within %d ms: killed\n", name_.c_str(), pid_, graceMs);
    Kill();
  }

  void Kill() {
    if (pid_ <= 0 || Reap(false)) return;
    kill(pid_, SIGKILL);
    Reap(true);
  }

  int Status() const { return status_; }
  const rusage& Usage() const { return usage_; }
  double Wall() const { return wall_; }
  bool ExitedWell() const { return WIFEXITED(status_) && WEXITSTATUS(status_) == 0; }

 private:
  bool Reap(bool block) {
    if (pid_ <= 0) return true;
    int status = 0;
    rusage usage{};
    pid_t r;
    do {
      r = wait4(pid_, &status, block ? 0 : WNOHANG, &usage);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return false;
    wall_ = Seconds(Clock::now() - started_);
    status_ = r == pid_ ? status : -1;
    usage_ = usage;
    larktest::ReleasePeerGroup(pid_, guard_);
    guard_ = 0;
    pid_ = -1;
    return true;
  }

  std::string name_;
  pid_t pid_ = -1;
  uint64_t guard_ = 0;
  Clock::time_point started_;
  int status_ = -1;
  rusage usage_{};
  double wall_ = 0;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The last lines of a log, for a failure's message.
std::string Tail(const std::string& text, size_t lines = 8) {
  size_t start = text.size();
  for (size_t n = 0; n <= lines; ++n) {
    if (start == 0) return text;
    const size_t at = text.rfind('\n', start - 1);
    if (at == std::string::npos) return text;
    start = at;
  }
  return text.substr(start + 1);
}

// Runs a short command to its end (limitSeconds at most); answers its stdout, or
// nullopt when it failed or hung (its stderr then goes to ours).
std::optional<std::string> RunTool(const std::string& name, const std::vector<std::string>& argv,
                                   const std::string& logs, double limitSeconds = 120,
                                   const std::map<std::string, std::string>& env = {}) {
  Child child;
  const std::string log = logs + name;
  if (!child.Start(name, argv, env, -1, -1, log)) return std::nullopt;
  if (!child.Await(limitSeconds)) return std::nullopt;
  if (!child.ExitedWell()) {
    std::fprintf(stderr, "%s failed (status %d):\n%s\n", name.c_str(), child.Status(),
                 Tail(ReadFile(log + ".err")).c_str());
    return std::nullopt;
  }
  return ReadFile(log + ".out");
}

// The first line of a command's output ("" when it gives none).
std::string FirstLine(const std::string& name, const std::vector<std::string>& argv, const std::string& logs) {
  const std::optional<std::string> out = RunTool(name, argv, logs, 10);
  if (!out) return "";
  return out->substr(0, out->find('\n'));
}

// --- The media --------------------------------------------------------------------

std::string ToneExpression() {
  char text[160];
  std::snprintf(text, sizeof text, "aevalsrc='0.25*sin(2*PI*(%g+%g*floor(t))*t)':s=%d:d=%d", kBaseHz, kStepHz, kRate,
                kMediaSeconds);
  return text;
}

bool MakeVideo(const std::string& path, const std::string& size, const std::string& logs) {
  const std::string picture =
      "testsrc2=size=" + size + ":rate=" + std::to_string(kFps) + ":duration=" + std::to_string(kMediaSeconds);
  return RunTool("ffmpeg", {"ffmpeg",
                            "-hide_banner",
                            "-loglevel",
                            "error",
                            "-y",
                            "-f",
                            "lavfi",
                            "-i",
                            picture,
                            "-f",
                            "lavfi",
                            "-i",
                            ToneExpression(),
                            "-c:v",
                            "libx264",
                            "-pix_fmt",
                            "yuv420p",
                            "-c:a",
                            "aac",
                            "-b:a",
                            "128k",
                            "-shortest",
                            path},
                 logs)
      .has_value();
}

bool MakeMp3(const std::string& path, const std::string& logs) {
  return RunTool("ffmpeg",
                 {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", ToneExpression(), "-c:a",
                  "libmp3lame", "-b:a", "128k", path},
                 logs)
      .has_value();
}

// The video frames of a file as ffprobe counts them; 0 when it cannot tell.
long FramesIn(const std::string& path, const std::string& logs) {
  const std::optional<std::string> out = RunTool("ffprobe",
                                                 {"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_packets",
                                                  "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", path},
                                                 logs, 60);
  return out && !out->empty() ? std::atol(out->c_str()) : 0;
}

// --- The player on a plain form ------------------------------------------------------

// A plain form whose client area is the player, 320 x 348, at (x, y) on the screen.
struct PlayerForm {
  explicit PlayerForm(int x, int y) : form(nullptr), player(&form) {
    form.SetBounds(x, y, kPlayerWidth + 16, kPlayerHeight + 40);
    form.SetClientWidth(kPlayerWidth);
    form.SetClientHeight(kPlayerHeight);
    player.SetParent(&form);
    player.SetBounds(0, 0, kPlayerWidth, kPlayerHeight);
    form.Show();
    larktest::PumpUntilIdle(3000);
  }
  TForm form;
  TWindowsMediaPlayer player;
};

// The player's state in words, for a failure's message.
std::string StateWords(TWindowsMediaPlayer& player) {
  return std::to_string(static_cast<int>(player.GetplayState())) +
         (player.GetErrorDescription().empty() ? "" : " (" + player.GetErrorDescription() + ")");
}

// --- A play in a process of its own (`--play`) -------------------------------------

// Plays the file to its end in the player on the display and prints one line of
// key=value figures. Exit code 0 when it played to its end.
int PlayInThisProcess(const std::string& file, const std::string& display) {
  RegisterPlatformModules();
  SetFontEngine(FontEngine::FreeType);
  if (!larkx11::UseX11Display(display)) {
    std::fprintf(stderr, "cannot open the display %s\n", display.c_str());
    return 2;
  }
  PlayerForm shown(0, 200);
  TWindowsMediaPlayer& player = shown.player;
  const TRect picture = player.GetPictureRect();

  std::vector<double> rss;
  // The sink's own counts start again when the stream ends (the element leaves playing),
  // so they are read while it plays, ten times a second; the last reading stands.
  sim::MediaPlayerView counted;
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  const Clock::time_point start = Clock::now();
  Clock::time_point nextRss = start + std::chrono::seconds(5), nextCount = start;
  player.SetURL(file);
  const bool ended = larktest::PumpUntil(
      [&] {
        const Clock::time_point now = Clock::now();
        if (now >= nextRss) {
          rss.push_back(static_cast<double>(StatusKb("VmRSS")));
          nextRss += std::chrono::milliseconds(250);
        }
        if (now >= nextCount && player.GetplayState() == wmppsPlaying) {
          counted = sim::ViewMediaPlayer(player);
          nextCount += std::chrono::milliseconds(100);
        }
        return player.GetplayState() == wmppsMediaEnded || player.GetplayState() == wmppsReady;
      },
      (kMediaSeconds + 20) * 1000);
  getrusage(RUSAGE_SELF, &after);
  const double wall = Seconds(Clock::now() - start);
  const sim::MediaPlayerView view = sim::ViewMediaPlayer(player);
  const Spread r = SpreadOf(rss);
  std::printf(
      "ended=%d state=%d rendered=%llu dropped=%llu shown=%llu replaced=%llu cpu=%.3f wall=%.3f rss_median_kb=%.0f "
      "rss_max_kb=%.0f hwm_kb=%ld picture_width=%d picture_height=%d counted_at=%.2f\n",
      ended && player.GetplayState() == wmppsMediaEnded ? 1 : 0, static_cast<int>(player.GetplayState()),
      static_cast<unsigned long long>(counted.rendered), static_cast<unsigned long long>(counted.dropped),
      static_cast<unsigned long long>(view.shown), static_cast<unsigned long long>(view.replaced),
      CpuSeconds(after) - CpuSeconds(before), wall, r.median, r.max, StatusKb("VmHWM"),
      static_cast<int>(picture.right - picture.left), static_cast<int>(picture.bottom - picture.top), counted.position);
  const bool whole = ended && player.GetplayState() == wmppsMediaEnded;
  if (!whole) std::fprintf(stderr, "the play did not end: state %s\n", StateWords(player).c_str());
  std::fflush(stdout);
  player.SetURL("");
  larktest::PumpPending();
  larkx11::CloseX11Display();
  return whole ? 0 : 1;
}

// What a run (ours or the peer's) gave.
struct PlayFigures {
  bool ok = false;
  std::map<std::string, double> values;  // ours: the key=value line
  double cpuPlay = -1;                   // ours: over the play
  double cpuProcess = -1;                // the whole process (wait4)
  double wall = 0;
  long maxRssKb = -1;  // ru_maxrss
  double xServerCpu = -1, soundServerCpu = -1;
  long peerDropped = -1;  // the peer's sink's QoS messages, where it says
  // The CPU seconds of its threads, as last read (twice a second) before it ended.
  std::map<std::string, double> threads;
  double Value(const std::string& key) const {
    const auto it = values.find(key);
    return it == values.end() ? -1 : it->second;
  }
};

struct World {
  std::string logs;     // a folder for the processes' output
  std::string display;  // ":N"
  pid_t xServer = -1;
  pid_t soundServer = -1;
  std::map<std::string, std::string> env;  // for every process started: the sound server
};

std::map<std::string, double> ParseFigures(const std::string& line) {
  std::map<std::string, double> values;
  std::istringstream words(line);
  std::string word;
  while (words >> word) {
    const size_t eq = word.find('=');
    if (eq == std::string::npos) continue;
    values[word.substr(0, eq)] = std::atof(word.c_str() + eq + 1);
  }
  return values;
}

// Runs argv as a play of a file (30 s plus a margin at most), with the servers' CPU read
// around it.
PlayFigures RunPlay(const World& world, const std::string& name, const std::vector<std::string>& argv) {
  PlayFigures f;
  Child child;
  const std::string log = world.logs + name;
  std::map<std::string, std::string> env = world.env;
  env["DISPLAY"] = world.display;
  const double x0 = ProcessCpuSeconds(world.xServer), s0 = ProcessCpuSeconds(world.soundServer);
  if (!child.Start(name, argv, env, -1, -1, log)) return f;
  Clock::time_point nextLook = Clock::now();
  const bool ended = child.Await(kMediaSeconds + 30, [&] {
    if (Clock::now() < nextLook) return;
    f.threads = ThreadsCpu(child.Pid());
    nextLook += std::chrono::milliseconds(500);
  });
  f.xServerCpu = ProcessCpuSeconds(world.xServer) - x0;
  f.soundServerCpu = ProcessCpuSeconds(world.soundServer) - s0;
  const std::string out = ReadFile(log + ".out");
  if (!ended || !child.ExitedWell()) {
    std::fprintf(stderr, "%s did not play to its end (status %d):\n%s\n%s\n", name.c_str(), child.Status(),
                 Tail(out).c_str(), Tail(ReadFile(log + ".err")).c_str());
  }
  f.ok = ended && child.ExitedWell();
  f.cpuProcess = CpuSeconds(child.Usage());
  f.maxRssKb = child.Usage().ru_maxrss;
  f.wall = child.Wall();
  f.values = ParseFigures(out.substr(0, out.find('\n')));
  f.cpuPlay = f.Value("cpu");
  // gst-launch-1.0 -m prints its messages: a sink that drops pictures as late posts QoS
  // messages with its running count of them.
  if (argv[0].find("gst-launch") != std::string::npos) {
    f.peerDropped = 0;
    for (size_t at = out.find("dropped=(guint64)"); at != std::string::npos; at = out.find("dropped=(guint64)", at + 1))
      f.peerDropped = std::max(f.peerDropped, std::atol(out.c_str() + at + 17));
  }
  return f;
}

// --- The recording of the null sink's monitor ---------------------------------------

// The recording with its clock: a sample is heard when the block of parec's output
// that carries it arrives (blocks of 5 ms).
struct Recording {
  std::vector<int16_t> x;
  // For each block, when it arrived and how many samples had come with it.
  std::vector<std::pair<Clock::time_point, size_t>> arrivals;

  // The first sample of the first block that arrived after t: nothing earlier in the
  // recording can follow from what was done at t.
  size_t IndexAfter(Clock::time_point t) const {
    const auto block = std::upper_bound(arrivals.begin(), arrivals.end(), t,
                                        [](Clock::time_point v, const auto& a) { return v < a.first; });
    if (block == arrivals.end()) return x.size();
    return block == arrivals.begin() ? 0 : std::prev(block)->second;
  }
  // Milliseconds from t until the block that carries sample i arrived.
  double MsAfter(Clock::time_point t, size_t i) const {
    const auto block =
        std::upper_bound(arrivals.begin(), arrivals.end(), i, [](size_t v, const auto& a) { return v < a.second; });
    return block == arrivals.end() ? -1 : Ms(block->first - t);
  }
  // How late the blocks within 3 s of t arrived against a steady stream of samples from
  // the earliest of them: the median, in milliseconds (a sign that parec kept up).
  double DeliveryMs(Clock::time_point t) const {
    std::vector<double> offsets;
    for (const auto& [when, count] : arrivals)
      if (when >= t - std::chrono::seconds(3) && when <= t + std::chrono::seconds(3))
        offsets.push_back(Ms(when - t) - static_cast<double>(count) * 1000 / kRate);
    if (offsets.empty()) return -1;
    const double earliest = *std::min_element(offsets.begin(), offsets.end());
    return SpreadOf(offsets).median - earliest;
  }

  // The first sample from `from` (before `to`) that begins 10 ms of silence.
  std::optional<size_t> SilenceFrom(size_t from, size_t to) const {
    size_t quiet = 0;
    to = std::min(to, x.size());
    for (size_t i = from; i < to; ++i) {
      quiet = std::abs(int{x[i]}) < kQuiet ? quiet + 1 : 0;
      if (quiet == kRate / 100) return i + 1 - quiet;
    }
    return std::nullopt;
  }
  // The first loud sample from `from` (before `to`).
  std::optional<size_t> SoundFrom(size_t from, size_t to) const {
    to = std::min(to, x.size());
    for (size_t i = from; i < to; ++i)
      if (std::abs(int{x[i]}) > kLoud) return i;
    return std::nullopt;
  }

  // Which second of the file the 10 ms from sample i carry: -1 unless they are one
  // clean tone of the file's (steady periods, loud enough, on one of its pitches).
  int SecondAt(size_t i) const {
    const size_t w = kRate / 100;
    if (i + w > x.size()) return -1;
    std::vector<double> rising;
    int peak = 0;
    for (size_t k = i + 1; k < i + w; ++k) {
      peak = std::max(peak, std::abs(int{x[k]}));
      if (x[k - 1] < 0 && x[k] >= 0) {
        const double a = x[k - 1], b = x[k];
        rising.push_back(static_cast<double>(k - 1) + (-a) / (b - a));
      }
    }
    if (peak < kLoud || rising.size() < 3) return -1;
    const double period = (rising.back() - rising.front()) / static_cast<double>(rising.size() - 1);
    for (size_t k = 1; k < rising.size(); ++k)
      if (std::abs(rising[k] - rising[k - 1] - period) > 0.1 * period) return -1;
    const double hz = kRate / period;
    const double s = std::round((hz - kBaseHz) / kStepHz);
    if (s < 0 || s >= kMediaSeconds || std::abs(hz - (kBaseHz + kStepHz * s)) > kStepHz / 4) return -1;
    return static_cast<int>(s);
  }

  // The second heard last before sample i (within half a second), -1 when none is.
  int SecondBefore(size_t i) const {
    const size_t step = kRate / 1000, w = kRate / 100;
    for (size_t back = w; back < kRate / 2 && back <= i; back += step) {
      const int s = SecondAt(i - back);
      if (s >= 0) return s;
    }
    return -1;
  }
  // The first sample from `from` (before `to`) at which a tone at least 3 s away from
  // `before` in the direction given starts and holds for 20 ms: the new place heard.
  std::optional<size_t> NewPlaceFrom(size_t from, size_t to, int before, int direction) const {
    const size_t step = kRate / 1000;
    auto isNew = [&](size_t i) {
      const int s = SecondAt(i);
      return s >= 0 && (s - before) * direction >= 3;
    };
    for (size_t i = from; i + kRate / 50 < std::min(to, x.size()); i += step)
      if (isNew(i) && isNew(i + kRate / 200) && isNew(i + kRate / 100)) return i;
    return std::nullopt;
  }
};

enum class Kind { Click, Pause, Resume, SeekFile, SeekHttp };

struct Event {
  Kind kind;
  Clock::time_point at;    // the call (or the key press, or the click's write)
  Clock::time_point next;  // where the next event begins: the search ends there
  int direction = 0;       // a seek's: +1 on, -1 back
  double callMs = 0;       // how long the call itself took
  // How long the position the player tells stood still after the call (seconds), and
  // whether it never moved on again within the limit.
  double stillSeconds = 0;
  bool neverMoved = false;
};

enum class Outcome { Heard, Unheard, StoodStill, NotPlayingBefore };

// Whether the event was heard, and how many milliseconds after it.
Outcome Heard(const Recording& r, const Event& e, double& ms) {
  if (e.neverMoved) return Outcome::StoodStill;
  const size_t from = r.IndexAfter(e.at), to = r.IndexAfter(e.next);
  std::optional<size_t> at;
  switch (e.kind) {
    case Kind::Click:
    case Kind::Resume:
      at = r.SoundFrom(from, to);
      break;
    case Kind::Pause:
      // A pause tells only when the tone was heard up to the call.
      if (from < kRate / 20 || !r.SoundFrom(from - kRate / 20, from)) return Outcome::NotPlayingBefore;
      at = r.SilenceFrom(from, to);
      break;
    case Kind::SeekFile:
    case Kind::SeekHttp: {
      const int before = r.SecondBefore(from);
      if (before < 0) return Outcome::NotPlayingBefore;
      at = r.NewPlaceFrom(from, to, before, e.direction);
      break;
    }
  }
  if (!at) return Outcome::Unheard;
  ms = r.MsAfter(e.at, *at);
  return ms < 0 ? Outcome::Unheard : Outcome::Heard;
}

// Pumps the loop for ms milliseconds.
void PumpFor(int ms) {
  larktest::PumpUntil([] { return false; }, static_cast<uint32_t>(ms));
}

// Clicks of 30 ms written to pacat (a plain client of the sound server, with 10 ms of
// latency asked for) at known moments: what the sound server alone adds between a
// write and the recording.
bool ClickThroughSoundServer(const World& world, std::vector<Event>& events, int repeats) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  Child pacat;
  const bool started = pacat.Start("pacat",
                                   {"pacat", "--playback", "-d", "out", "--raw", "--format=s16le",
                                    "--rate=" + std::to_string(kRate), "--channels=1", "--latency-msec=10"},
                                   world.env, fds[0], -1, world.logs + "pacat");
  close(fds[0]);
  if (!started) {
    close(fds[1]);
    return false;
  }
  std::vector<int16_t> click(kRate * 3 / 100);
  for (size_t i = 0; i < click.size(); ++i)
    click[i] = static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * 1000 * static_cast<double>(i) / kRate));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  bool ok = true;
  for (int n = 0; n < repeats && ok; ++n) {
    Event e{Kind::Click, Clock::now(), {}};
    ok = write(fds[1], click.data(), click.size() * 2) == static_cast<ssize_t>(click.size() * 2);
    e.callMs = Ms(Clock::now() - e.at);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    e.next = Clock::now();
    events.push_back(e);
  }
  close(fds[1]);
  pacat.Stop();
  return ok;
}

// Waits until the player plays with its position at least `after` seconds and its
// fraction of a second between 0.3 and 0.5 (a seek from there lands well inside a
// second of the file's).
bool PlayingAt(TWindowsMediaPlayer& player, double after, uint32_t limitMs) {
  return larktest::PumpUntil(
      [&] {
        if (player.GetplayState() != wmppsPlaying) return false;
        const double p = sim::ViewMediaPlayer(player).position;
        const double frac = p - std::floor(p);
        return p >= after && frac >= 0.3 && frac <= 0.5;
      },
      limitMs);
}

double PositionOf(TWindowsMediaPlayer& player) { return sim::ViewMediaPlayer(player).position; }

// How long the position the player tells stands still from now: the seconds until it
// has moved 0.2 s on, less those 0.2 s (about 0 while it plays on); -1 when it has not
// moved on within limitMs.
double StillFor(TWindowsMediaPlayer& player, uint32_t limitMs) {
  const double from = PositionOf(player);
  const Clock::time_point start = Clock::now();
  if (!larktest::PumpUntil([&] { return PositionOf(player) - from > 0.2; }, limitMs)) return -1;
  return std::max(0.0, Seconds(Clock::now() - start) - 0.2);
}

// Notes on the event how long the position stood still after it (10 s at most); where
// it stood still for good, says so with the pictures painted meanwhile (whether the
// picture stood still too).
void WatchPosition(TWindowsMediaPlayer& player, Event& e, const char* what, int n) {
  const uint64_t shown = sim::ViewMediaPlayer(player).shown;
  const double still = StillFor(player, 10000);
  e.neverMoved = still < 0;
  e.stillSeconds = still < 0 ? 10 : still;
  if (e.neverMoved)
    std::fprintf(
        stderr,
        "the position stood still for 10 s after %s %d, at %.2f s, %llu pictures painted meanwhile: opened again\n",
        what, n, PositionOf(player), static_cast<unsigned long long>(sim::ViewMediaPlayer(player).shown - shown));
}

// Starts the address and waits until it plays past 1.3 s.
bool Open(TWindowsMediaPlayer& player, const std::string& address) {
  player.SetURL(address);
  if (PlayingAt(player, 1.3, 15000)) return true;
  std::fprintf(stderr, "%s did not start playing within 15 s: state %s\n", address.c_str(), StateWords(player).c_str());
  return false;
}

// Gives the transport bar the focus as a person does: a click on its text.
bool FocusBar(TWindowsMediaPlayer& player) {
  TMediaTransportBar* bar = player.GetTransportBar();
  const TRect text = bar->PartRect(tpText);
  sim::Click(bar->GetHandle(), (text.left + text.right) / 2, (text.top + text.bottom) / 2);
  larktest::PumpPending();
  if (bar->Focused()) return true;
  std::fprintf(stderr, "the transport bar did not take the focus on a click\n");
  return false;
}

// Pauses and plays again `repeats` times, then seeks 5 s on and back `seeks` times
// with the transport bar's keys, in the same play; each event is noted. After each play
// and each seek, the position the player tells is watched: where it does not move on
// again within 10 s, the address is opened again for the events left.
bool PauseAndSeek(TWindowsMediaPlayer& player, const std::string& address, int repeats, int seeks, Kind seekKind,
                  std::vector<Event>& events) {
  if (!Open(player, address)) return false;
  for (int n = 0; n < repeats; ++n) {
    Event pause{Kind::Pause, Clock::now(), {}};
    player.Getcontrols()->pause();
    pause.callMs = Ms(Clock::now() - pause.at);
    PumpFor(800);
    Event resume{Kind::Resume, Clock::now(), {}};
    pause.next = resume.at;
    player.Getcontrols()->play();
    resume.callMs = Ms(Clock::now() - resume.at);
    events.push_back(pause);
    WatchPosition(player, resume, "play", n + 1);
    PumpFor(300);
    resume.next = Clock::now();
    events.push_back(resume);
    if (resume.neverMoved && !Open(player, address)) return false;
  }
  if (!FocusBar(player) || !PlayingAt(player, 0, 5000)) return false;
  const int settleMs = seekKind == Kind::SeekHttp ? 2500 : 1500;
  int direction = -1;
  for (int n = 0; n < seeks; ++n) {
    // On and back in turn, kept between 8 s and 19 s so that every seek moves 5 s
    // whole and the file does not end.
    const double position = PositionOf(player);
    direction = position < 8 ? 1 : position > 19 ? -1 : -direction;
    Event seek{seekKind, Clock::now(), {}, direction};
    sim::PressKey(direction > 0 ? VK_RIGHT : VK_LEFT);
    larktest::PumpPending();
    seek.callMs = Ms(Clock::now() - seek.at);
    WatchPosition(player, seek, seekKind == Kind::SeekHttp ? "HTTP seek" : "seek", n + 1);
    PumpFor(settleMs);
    seek.next = Clock::now();
    events.push_back(seek);
    if (seek.neverMoved) {
      if (!Open(player, address)) return false;
      continue;
    }
    // The next seek from well inside a second of the file's.
    if (!PlayingAt(player, 0, 5000)) {
      std::fprintf(stderr, "%s did not play on after a seek within 5 s: state %s\n", address.c_str(),
                   StateWords(player).c_str());
      return false;
    }
  }
  player.SetURL("");
  larktest::PumpPending();
  return true;
}

struct LatencyFigures {
  std::map<Kind, std::vector<double>> heard;  // milliseconds
  std::map<Kind, std::vector<double>> call;   // milliseconds the call itself took
  std::map<Kind, int> missed;                 // events never heard
  std::map<Kind, int> stoodStill;             // the position never moved on after them
  std::map<Kind, std::vector<double>> still;  // seconds the position stood still, where over 1 s
  std::map<Kind, int> notPlaying;             // the tone was not heard before them
  double deliveryMs = -1;
  bool ok = false;
};

LatencyFigures MeasureLatency(const World& world, const std::string& file, const std::string& url,
                              const std::string& keep) {
  LatencyFigures f;
  if (!larkx11::UseX11Display(world.display)) {
    std::fprintf(stderr, "cannot open the display %s\n", world.display.c_str());
    return f;
  }
  larktest::SoundRecording recorder;
  if (!recorder.Start(world.env)) return f;
  std::vector<Event> events;
  bool ok = ClickThroughSoundServer(world, events, 10);
  {
    PlayerForm shown(0, 200);
    ok = ok && PauseAndSeek(shown.player, file, 10, 10, Kind::SeekFile, events);
    ok = ok && PauseAndSeek(shown.player, url, 0, 10, Kind::SeekHttp, events);
  }
  // The recording must reach past the last event's end.
  const Clock::time_point last = Clock::now() + std::chrono::milliseconds(300);
  recorder.ReachPast(last);
  recorder.Stop();
  larkx11::CloseX11Display();
  larktest::PumpPending();

  Recording r{recorder.Samples(), recorder.Arrivals()};
  if (!keep.empty()) {
    // The recording as raw samples, with when each block arrived and each event.
    std::ofstream(keep + "recording.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(r.x.data()), static_cast<std::streamsize>(r.x.size() * 2));
    std::ofstream times(keep + "recording.txt");
    const Clock::time_point zero = r.arrivals.empty() ? Clock::now() : r.arrivals.front().first;
    for (const auto& [when, count] : r.arrivals) times << "block " << Ms(when - zero) << " " << count << "\n";
    for (const Event& e : events)
      times << "event " << static_cast<int>(e.kind) << " " << Ms(e.at - zero) << " " << Ms(e.next - zero) << " "
            << e.direction << "\n";
  }
  std::vector<double> delivery;
  for (const Event& e : events) {
    double ms = 0;
    switch (Heard(r, e, ms)) {
      case Outcome::Heard:
        f.heard[e.kind].push_back(ms);
        break;
      case Outcome::Unheard:
        ++f.missed[e.kind];
        break;
      case Outcome::StoodStill:
        ++f.stoodStill[e.kind];
        break;
      case Outcome::NotPlayingBefore:
        ++f.notPlaying[e.kind];
        break;
    }
    f.call[e.kind].push_back(e.callMs);
    if (e.stillSeconds > 1) f.still[e.kind].push_back(e.stillSeconds);
    delivery.push_back(r.DeliveryMs(e.at));
  }
  f.deliveryMs = SpreadOf(delivery).median;
  f.ok = ok;
  return f;
}

// --- The table -------------------------------------------------------------------------

std::string Fixed(double v, int decimals = 1) {
  if (v < 0) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

std::string SpreadText(const Spread& s) {
  if (s.count == 0) return "n/a";
  char text[96];
  std::snprintf(text, sizeof text, "%.0f / %.0f / %.0f", s.min, s.median, s.max);
  return text;
}

int CountOf(const std::map<Kind, int>& counts, Kind kind) {
  const auto it = counts.find(kind);
  return it == counts.end() ? 0 : it->second;
}

void PrintLatency(const char* what, const LatencyFigures& f, Kind kind, const char* aim) {
  const auto heard = f.heard.find(kind);
  const Spread s = SpreadOf(heard == f.heard.end() ? std::vector<double>{} : heard->second);
  const auto call = f.call.find(kind);
  const Spread c = SpreadOf(call == f.call.end() ? std::vector<double>{} : call->second);
  std::string notes;
  if (const int n = CountOf(f.missed, kind)) notes += ", " + std::to_string(n) + " never heard";
  const auto still = f.still.find(kind);
  if (still != f.still.end()) {
    const Spread t = SpreadOf(still->second);
    notes += ", the position stood still after " + std::to_string(t.count) + " (" + Fixed(t.min) +
             (t.count > 1 ? " to " + Fixed(t.max) : "") + " s)";
  }
  if (const int n = CountOf(f.stoodStill, kind))
    notes += ", " + std::to_string(n) + " not measured (stood still 10 s: opened again)";
  if (const int n = CountOf(f.notPlaying, kind)) notes += ", " + std::to_string(n) + " not playing before";
  std::printf("  %-34s %-16s %-6s %-6s %-13s %s\n", what, SpreadText(s).c_str(), aim, std::to_string(s.count).c_str(),
              SpreadText(c).c_str(), notes.empty() ? "" : notes.c_str() + 2);
}

// The runs of one file: ours and the peer's, in turn.
struct FileRuns {
  const char* name;
  std::string path;
  long frames = 0;
  std::vector<PlayFigures> ours, peer;

  bool Ok() const {
    for (const std::vector<PlayFigures>* runs : {&ours, &peer})
      for (const PlayFigures& f : *runs)
        if (!f.ok) return false;
    return true;
  }
};

// The spread of a figure over the runs that have it.
template <class Get>
Spread Over(const std::vector<PlayFigures>& runs, Get get) {
  std::vector<double> values;
  for (const PlayFigures& f : runs) {
    const double v = get(f);
    if (f.ok && v >= 0) values.push_back(v);
  }
  return SpreadOf(values);
}

// "median" alone for one run, "median (min-max)" for more; scaled.
std::string Figure(const Spread& s, double scale = 1, int decimals = 0) {
  if (s.count == 0) return "n/a";
  if (s.count == 1) return Fixed(s.median * scale, decimals);
  return Fixed(s.median * scale, decimals) + " (" + Fixed(s.min * scale, decimals) + "-" +
         Fixed(s.max * scale, decimals) + ")";
}

void PrintFrames(const FileRuns& runs, double aim) {
  for (size_t n = 0; n < runs.ours.size(); ++n) {
    const PlayFigures& ours = runs.ours[n];
    const PlayFigures* peer = n < runs.peer.size() ? &runs.peer[n] : nullptr;
    const double shown = ours.Value("shown");
    // The first picture is painted twice: as the preroll, and again when playing
    // starts (the sink hands it on both times).
    const double share = runs.frames > 0 && shown >= 1 ? 100.0 * (shown - 1) / static_cast<double>(runs.frames) : -1;
    const std::string what = runs.ours.size() > 1 ? std::string(runs.name) + " #" + std::to_string(n + 1) : runs.name;
    std::printf("  %-12s %6ld %9s %8s %7s %9s %9s   >= %.0f %%   %-12s %s\n", what.c_str(), runs.frames,
                Fixed(ours.Value("rendered"), 0).c_str(), Fixed(ours.Value("dropped"), 0).c_str(),
                Fixed(shown, 0).c_str(), Fixed(ours.Value("replaced"), 0).c_str(), (Fixed(share, 2) + " %").c_str(),
                aim, (Fixed(ours.Value("counted_at"), 2) + " s").c_str(),
                peer != nullptr && peer->peerDropped >= 0 ? std::to_string(peer->peerDropped).c_str() : "n/a");
  }
}

void PrintCpu(const FileRuns& runs, const char* aim) {
  const double perSecond = 1000.0 / kMediaSeconds;
  const Spread play = Over(runs.ours, [](const PlayFigures& f) { return f.cpuPlay; });
  const Spread ours = Over(runs.ours, [](const PlayFigures& f) { return f.cpuProcess; });
  const Spread peer = Over(runs.peer, [](const PlayFigures& f) { return f.cpuProcess; });
  const Spread xOurs = Over(runs.ours, [](const PlayFigures& f) { return f.xServerCpu; });
  const Spread xPeer = Over(runs.peer, [](const PlayFigures& f) { return f.xServerCpu; });
  const Spread sOurs = Over(runs.ours, [](const PlayFigures& f) { return f.soundServerCpu; });
  const Spread sPeer = Over(runs.peer, [](const PlayFigures& f) { return f.soundServerCpu; });
  const bool both = play.count > 0 && peer.count > 0;
  std::printf("  %-9s %-15s %-15s %-15s %6s %6s   %-6s   %3s / %-3s   %3s / %s\n", runs.name,
              Figure(play, perSecond).c_str(), Figure(ours, perSecond).c_str(), Figure(peer, perSecond).c_str(),
              both ? Fixed(play.median / peer.median, 2).c_str() : "n/a",
              both ? Fixed(ours.median / peer.median, 2).c_str() : "n/a", aim,
              Fixed(xOurs.median * perSecond, 0).c_str(), Fixed(xPeer.median * perSecond, 0).c_str(),
              Fixed(sOurs.median * perSecond, 0).c_str(), Fixed(sPeer.median * perSecond, 0).c_str());
}

void PrintThreads(const char* file, const char* who, const std::vector<PlayFigures>& runs) {
  if (runs.empty() || runs.front().threads.empty()) return;
  std::vector<std::pair<double, std::string>> threads;
  for (const auto& [name, seconds] : runs.front().threads) threads.push_back({seconds, name});
  std::sort(threads.rbegin(), threads.rend());
  std::string line;
  for (size_t i = 0; i < threads.size() && i < 8; ++i) {
    if (threads[i].first * 1000 / kMediaSeconds < 0.5) break;
    line += "  " + threads[i].second + " " + Fixed(threads[i].first * 1000 / kMediaSeconds, 0);
  }
  std::printf("  %-9s %-5s%s\n", file, who, line.c_str());
}

void PrintMemory(const char* what, const FileRuns& big, const FileRuns& small, const FileRuns& sound, bool peer,
                 const std::function<double(const PlayFigures&)>& get, const char* aim) {
  const auto median = [&](const FileRuns& runs) { return Over(peer ? runs.peer : runs.ours, get).median; };
  const double v720 = median(big), v360 = median(small), mp3 = median(sound);
  const bool known =
      Over(peer ? big.peer : big.ours, get).count > 0 && Over(peer ? sound.peer : sound.ours, get).count > 0;
  std::printf("  %-36s %9s %9s %9s %12s   %s\n", what, Fixed(v720 / 1024).c_str(), Fixed(v360 / 1024).c_str(),
              Fixed(mp3 / 1024).c_str(), known ? Fixed((v720 - mp3) / 1024).c_str() : "n/a", aim);
}

// Pins this thread, and so everything it starts afterwards, to the two cores.
bool PinToCores(int a, int b) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(a, &set);
  CPU_SET(b, &set);
  if (sched_setaffinity(0, sizeof set, &set) == 0) return true;
  std::fprintf(stderr, "cannot pin to cores %d,%d: %s\n", a, b, std::strerror(errno));
  return false;
}


// --- Pauses and seeks judged by ear, many of them (`--only=stress`) ---------------------

struct StressMedia {
  std::string name;     // for the table
  std::string address;  // a file's path or its address on nginx
  int seconds;
  bool video;
  int actions;
};

// Each medium played with the same seeded plan by ours and by playbin, in this process,
// the null sink's monitor (or the server's card) recorded meanwhile; one line a medium
// and player.
void RunStressTable(const World& world, const larktest::SoundServer& sound, const std::vector<StressMedia>& media,
                    unsigned seed, const std::string& keep) {
  if (!larkx11::UseX11Display(world.display)) {
    std::fprintf(stderr, "cannot open the display %s\n", world.display.c_str());
    return;
  }
  std::printf("\nPauses and seeks judged by ear (seed %u%s): broken actions of all, and what broke\n", seed,
              sound.Card() != nullptr
                  ? (", on a simulated card " + std::to_string(static_cast<int>(sound.Card()->Ppm())) + " ppm off").c_str()
                  : "");
  std::printf("  %-26s %-10s %8s %8s   %-14s %-14s %s\n", "media", "player", "actions", "broken", "seek heard ms",
              "told - heard ms", "faults");
  for (const StressMedia& m : media) {
    for (const bool peer : {false, true}) {
      larktest::SoundRecording recording;
      if (!recording.Start(sound)) return;
      larktest::StressOptions options;
      options.seed = seed;
      options.actions = m.actions;
      options.length = m.seconds;
      options.video = m.video;
      options.dragTolerance = m.video ? 2.0 : 0.5;
      if (!keep.empty()) {
        std::string file = m.name + (peer ? "-playbin" : "-ours");
        std::replace_if(file.begin(), file.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '-');
        options.keep = keep + "stress-" + file + ".txt";
      }
      larktest::StressResult result;
      const std::string address =
          m.address.find("://") == std::string::npos && peer ? "file://" + m.address : m.address;
      if (peer) {
        std::unique_ptr<larktest::StressPlayer> player = larktest::MakePlaybinPlayer(m.video);
        result = larktest::RunStress(*player, address, recording, options);
      } else {
        PlayerForm shown(0, 200);
        std::unique_ptr<larktest::StressPlayer> player = larktest::MakeBarPlayer(shown.player);
        result = larktest::RunStress(*player, address, recording, options);
      }
      recording.Stop();
      const Spread seek = SpreadOf(result.seekMs);
      std::string faults;
      for (const auto& [fault, count] : result.faults) faults += fault + " " + std::to_string(count) + "; ";
      if (result.heldUp > 0) faults += "not judged, the machine held up " + std::to_string(result.heldUp) + "; ";
      std::printf("  %-26s %-10s %8d %8d   %4.0f / %4.0f    %4.0f / %4.0f    %s\n", m.name.c_str(),
                  peer ? "playbin" : "ours", result.actions, result.broken, seek.median, seek.max,
                  result.toldMedianMs, result.toldMaxMs, result.ran ? faults.c_str() : "did not play");
      for (size_t i = 0; i < result.notes.size() && i < 6; ++i) std::printf("      %s\n", result.notes[i].c_str());
      std::fflush(stdout);
    }
  }
  larkx11::CloseX11Display();
}

// --- Picture against sound on a simulated card (`--only=card`) --------------------------

// The card's own pace by ear, then on each card the ticking video at address played with
// no action by ours and by playbin, in this process; one line a card and player.
bool RunCardTable(const World& world, const std::string& address, const std::vector<double>& ppms, int seconds,
                  const std::string& keep) {
  if (!larkx11::UseX11Display(world.display)) {
    std::fprintf(stderr, "cannot open the display %s\n", world.display.c_str());
    return false;
  }
  bool all = true;
  std::printf("\nPicture against sound on a simulated sound card (its pipe read at 48 kHz x (1 + ppm / 1e6) of the\n"
              "monotonic clock); the ticking 640x360 video over HTTP played %d s with no action\n",
              seconds);
  {
    constexpr double kPacePpm = 1000;
    constexpr int kPaceSeconds = 60;
    larktest::SoundServer server;
    if (!server.Start(larktest::CardOptions{kPacePpm})) return false;
    const larktest::CardPace pace = larktest::PlayTicksOnCard(server, kPaceSeconds);
    const double due = kPaceSeconds / (1 + kPacePpm / 1e6);
    if (!pace.ran) all = false;
    std::printf("  the card itself: %d s of ticks played by pacat on a card %+.0f ppm off came back %.1f ms early "
                "(aim %.1f);\n  read by the card in %.4f s, %.4f s of sound (%zu ticks), the reader's longest sleep "
                "%.1f ms (%s)\n",
                kPaceSeconds, kPacePpm, (pace.soundS - pace.heardS) * 1000, (kPaceSeconds - due) * 1000, pace.readS,
                pace.soundS, pace.ticks, server.Card()->Fared().longestGapMs,
                server.Card()->Punctual() ? "at a real-time priority" : "at the usual priority: not allowed more");
    server.Stop();
  }
  std::printf("  ms; positive: the picture ahead of the sound. start: the median of seconds 1-5, end: of the last 5;\n"
              "  a minute: the drift's pace (the median change over 10 s, per minute); jumps: changes from a second to\n"
              "  the next of over 5 ms off that pace that hold a second more; worst: the offset farthest from none;\n"
              "  dry: the times the card's pipe ran dry meanwhile (each delays the sound after it)\n");
  std::printf("  %-10s %-8s %8s %8s %8s %10s %6s %8s %6s %9s %4s\n", "card ppm", "player", "start", "end", "drift",
              "a minute", "jumps", "worst", "ticks", "pictures", "dry");
  for (const double ppm : ppms) {
    larktest::SoundServer server;
    if (!server.Start(larktest::CardOptions{ppm})) return false;
    for (const bool peer : {false, true}) {
      larktest::SoundRecording recording;
      if (!recording.Start(server)) return false;
      larktest::SyncResult result;
      if (peer) {
        std::unique_ptr<larktest::StressPlayer> player = larktest::MakePlaybinPlayer(true);
        result = larktest::MeasureSync(*player, address, recording, seconds);
      } else {
        PlayerForm shown(0, 200);
        std::unique_ptr<larktest::StressPlayer> player = larktest::MakeBarPlayer(shown.player);
        result = larktest::MeasureSync(*player, address, recording, seconds);
      }
      recording.Stop();
      const char* name = peer ? "playbin" : "ours";
      if (!result.ran || !result.problem.empty()) {
        all = false;
        std::printf("  %+-10.0f %-8s %s\n", ppm, name, larktest::DescribeSync(result).c_str());
        continue;
      }
      std::printf("  %+-10.0f %-8s %+8.1f %+8.1f %+8.1f %+10.1f %6zu %+8.1f %6zu %9zu %4zu\n", ppm, name,
                  result.startMs, result.endMs, result.driftMs, result.driftMsPerMinute, result.jumps, result.worstMs,
                  result.ticks, result.pictures, result.dry);
      std::fflush(stdout);
      if (!keep.empty()) {
        // Each second's offset, one line each.
        const std::string file = keep + "card" + std::to_string(static_cast<int>(ppm)) + "-" + name + ".txt";
        if (FILE* f = std::fopen(file.c_str(), "w")) {
          for (const auto& [second, ms] : result.offsetsMs) std::fprintf(f, "%d %.2f\n", second, ms);
          std::fclose(f);
        }
      }
    }
    server.Stop();
  }
  larkx11::CloseX11Display();
  return all;
}

// --- Picture intervals on each kind of sound server (`--only=pictures`) -----------------

// On each kind of sound server (a null sink), the 640x360 video played from its file
// for its length by ours and by playbin (its own PulseAudio sink), one after the other,
// in this process; each picture's hand-off timed by the picture sink. One line a server
// and player. Answers false when a server or a play failed.
bool RunPictureTable(const World& world, const std::string& file, const std::string& keep) {
  if (!larkx11::UseX11Display(world.display)) {
    std::fprintf(stderr, "cannot open the display %s\n", world.display.c_str());
    return false;
  }
  constexpr double kSettleS = 1.0;
  const double seconds = kMediaSeconds - kSettleS - 1;
  std::printf("\nPicture intervals: the 640x360 %d fps video played from its file, %.0f s judged from 1 s after the\n"
              "stream starts, into a null sink of each kind of sound server; an interval between two pictures handed\n"
              "on one after the other is off when it is more than 15 ms from the time between their places (a picture\n"
              "dropped as late leaves a longer one, which is not off); worst: the interval farthest from it, less it;\n"
              "early: pictures handed on more than 15 ms before the time the pictures within half a second of them\n"
              "tell (a busy machine only delays a hand-off: a clock that jumps on hands pictures on early)\n",
              kFps, seconds);
  std::printf("  %-12s %-8s %9s %6s %8s %9s %7s %7s   %s\n", "server", "player", "intervals", "off", "off %",
              "worst ms", "early", "aim", "span s");
  bool all = true;
  for (const larktest::SoundServerKind kind : larktest::SoundServerKinds()) {
    const char* name = larktest::SoundServerKindName(kind);
    if (const std::string missing = larktest::SoundServerMissing(kind); !missing.empty()) {
      std::printf("  %-12s not measured: %s\n", name, missing.c_str());
      all = false;
      continue;
    }
    larktest::SoundServer server(kind);
    if (!server.Start()) {
      std::printf("  %-12s did not start:\n%s\n", name, Tail(server.Log(), 12).c_str());
      all = false;
      continue;
    }
    for (const bool peer : {false, true}) {
      larktest::ShownPictures shown;
      if (peer) {
        std::unique_ptr<larktest::StressPlayer> player = larktest::MakePlaybinPlayer(true);
        shown = larktest::WatchPictureTimes(*player, "file://" + file, seconds, kSettleS);
      } else {
        PlayerForm form(0, 200);
        std::unique_ptr<larktest::StressPlayer> player = larktest::MakeBarPlayer(form.player);
        shown = larktest::WatchPictureTimes(*player, file, seconds, kSettleS);
      }
      const char* who = peer ? "playbin" : "ours";
      if (shown.empty()) {
        std::printf("  %-12s %-8s did not play\n", name, who);
        all = false;
        continue;
      }
      const larktest::PictureIntervals judged = larktest::JudgePictureIntervals(shown, kSettleS);
      std::printf("  %-12s %-8s %9zu %6zu %8.2f %+9.1f %7zu %7s   %.1f\n", name, who, judged.intervals, judged.off,
                  judged.Share() * 100, judged.worstMs, judged.early, "<= 1 %", judged.spanS);
      std::fflush(stdout);
      if (!keep.empty()) {
        // Each picture's place and when it was handed on (s from the first), one a line.
        const std::string path = keep + "pictures-" + name + "-" + who + ".txt";
        if (FILE* f = std::fopen(path.c_str(), "w")) {
          for (const auto& [place, at] : shown)
            std::fprintf(f, "%.6f %.6f\n", place, Seconds(at - shown.front().second));
          std::fclose(f);
        }
      }
    }
    server.Stop();
  }
  larkx11::CloseX11Display();
  return all;
}

struct Options {
  int cores[2] = {0, 1};
  std::string keep;  // a folder that keeps the logs and the recording, with '/'
  bool plays = true, latency = true, stress = false, card = false, pictures = true;
  unsigned seed = 1;
  double scale = 1;  // of the stress run's actions
  int runs = 1;  // plays of each file by ours and by the peer
  // The simulated card's error (the stress run's card; the card run's one card).
  std::optional<double> cardPpm;
  int cardSeconds = 240;  // of each play of the card run
};

bool ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--cores=", 0) == 0 && std::sscanf(arg.c_str() + 8, "%d,%d", &o.cores[0], &o.cores[1]) == 2) {
      continue;
    } else if (arg.rfind("--keep=", 0) == 0 && arg.size() > 7) {
      o.keep = arg.substr(7);
      if (o.keep.back() != '/') o.keep += '/';
    } else if (arg.rfind("--runs=", 0) == 0 && std::atoi(arg.c_str() + 7) > 0) {
      o.runs = std::atoi(arg.c_str() + 7);
    } else if (arg == "--only=plays") {
      o.latency = o.pictures = false;
    } else if (arg == "--only=stress") {
      o.plays = o.latency = o.pictures = false;
      o.stress = true;
    } else if (arg.rfind("--seed=", 0) == 0) {
      o.seed = static_cast<unsigned>(std::strtoul(arg.c_str() + 7, nullptr, 10));
    } else if (arg.rfind("--scale=", 0) == 0 && std::atof(arg.c_str() + 8) > 0) {
      o.scale = std::atof(arg.c_str() + 8);
    } else if (arg == "--only=latency") {
      o.plays = o.pictures = false;
    } else if (arg == "--only=pictures") {
      o.plays = o.latency = false;
    } else if (arg == "--only=card") {
      o.plays = o.latency = o.pictures = false;
      o.card = true;
    } else if (arg.rfind("--card=", 0) == 0 && arg.size() > 7) {
      o.cardPpm = std::atof(arg.c_str() + 7);
    } else if (arg.rfind("--seconds=", 0) == 0 && std::atoi(arg.c_str() + 10) >= 15) {
      o.cardSeconds = std::atoi(arg.c_str() + 10);
    } else {
      std::fprintf(stderr,
                   "usage: %s [--cores=A,B] [--runs=N] [--only=plays|latency|pictures|stress|card] [--seed=N]\n"
                   "          [--scale=X] [--card=PPM] [--seconds=N] [--keep=FOLDER]\n"
                   "  --cores    the two cores the run is pinned to (0,1)\n"
                   "  --runs     plays of each file by ours and by the peer, in turn (1)\n"
                   "  --only     the plays (frames, CPU, memory), the latency, the picture intervals on PulseAudio\n"
                   "             and PipeWire, the stress run, or picture against sound on a simulated card alone\n"
                   "  --seed     the stress run's plan (1)\n"
                   "  --scale    of the stress run's actions (1: 380 in all by each player)\n"
                   "  --card     the stress run on a simulated card this many ppm off; the card run on it alone\n"
                   "             (+1000, -1000 and 0)\n"
                   "  --seconds  of each play of the card run (240; 15 at least)\n"
                   "  --keep     keeps the processes' logs, the recording and its events there\n",
                   argv[0]);
      return false;
    }
  }
  return true;
}

// The program's path when it is on PATH, "" when it is not.
std::string OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = dir + "/" + name;
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::string ProgramPath() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : "";
}

std::string MachineWords() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  return "unknown processor";
}

int Benchmark(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options) || !PinToCores(options.cores[0], options.cores[1])) return 1;
  const std::string cores = std::to_string(options.cores[0]) + "," + std::to_string(options.cores[1]);
  const std::string& keep = options.keep;
  if (!keep.empty()) std::filesystem::create_directories(keep);
  larktest::StartPeerGuard();
  signal(SIGPIPE, SIG_IGN);
  RegisterPlatformModules();
  SetFontEngine(FontEngine::FreeType);

  larktest::TempDir dir;
  World world;
  world.logs = dir.Path() + "logs/";
  std::filesystem::create_directories(world.logs);
  const std::string v360 = dir.Path() + "video360.mp4", v720 = dir.Path() + "video720.mp4",
                    mp3 = dir.Path() + "sound.mp3";
  std::printf("Making the media with ffmpeg...\n");
  std::fflush(stdout);
  if (!MakeVideo(v360, "640x360", world.logs) || !MakeVideo(v720, "1280x720", world.logs) ||
      !MakeMp3(mp3, world.logs)) {
    std::fprintf(stderr, "ffmpeg could not make the media (scripts/install-deps installs it)\n");
    return 1;
  }
  const long frames360 = FramesIn(v360, world.logs), frames720 = FramesIn(v720, world.logs);

  larktest::XvfbServer xvfb;
  if (!xvfb.Start(1024, 768, 24)) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  world.display = xvfb.Display();
  world.xServer = ChildNamed("Xvfb");

  // The sound server: a null sink alone (or for the stress run, a simulated card when
  // --card asks), reached by its socket in a runtime folder of its own.
  larktest::SoundServer sound;
  std::optional<larktest::CardOptions> card;
  if (options.stress && options.cardPpm) card = larktest::CardOptions{*options.cardPpm};
  if (!sound.Start(card)) return 1;
  world.soundServer = sound.Pid();
  world.env = sound.Env();
  // The players of this process play into it too.
  for (const auto& [key, value] : world.env) setenv(key.c_str(), value.c_str(), 1);
  sim::UseRealMediaSinks();

  larktest::NginxServer nginx;
  if (!nginx.Start() || nginx.WriteFile("video360.mp4", ReadFile(v360)).empty()) {
    std::fprintf(stderr, "nginx could not serve the media (scripts/install-deps installs it)\n");
    return 1;
  }

  // GStreamer's player: gst-play-1.0 where it is installed, else playbin under
  // gst-launch-1.0, with the same picture size on an X image sink.
  const std::string scaled = "videoconvertscale ! video/x-raw,width=320,height=180 ! ximagesink";
  const std::string gstPlay = OnPath("gst-play-1.0");
  auto peerCommand = [&](const std::string& file) -> std::vector<std::string> {
    if (!gstPlay.empty()) return {gstPlay, "--no-interactive", "--videosink=" + scaled, "--audiosink=pulsesink", file};
    return {"gst-launch-1.0", "-m", "playbin", "uri=file://" + file, "video-sink=" + scaled, "audio-sink=pulsesink"};
  };
  const std::string peerName = gstPlay.empty() ? "gst-launch-1.0 playbin" : "gst-play-1.0";
  // Every plugin the plays load, read once from disk before anything is measured.
  RunTool("warm-up",
          {"gst-launch-1.0", "-q", "playbin", "uri=file://" + v720, "video-sink=fakesink", "audio-sink=fakesink"},
          world.logs, 60);

  const std::string self = ProgramPath();
  auto ours = [&](const std::string& name, const std::string& file) {
    return RunPlay(world, name, {self, "--play", file, "--display", world.display});
  };
  if (options.plays) {
    std::printf("Playing 640x360, 1280x720 and the MP3 with ours and %s, %d time(s) each...\n", peerName.c_str(),
                options.runs);
    std::fflush(stdout);
  }
  FileRuns v360Runs{"640x360", v360, frames360, {}, {}}, v720Runs{"1280x720", v720, frames720, {}, {}},
      mp3Runs{"MP3", mp3, 0, {}, {}};
  if (options.plays) {
    // Ours and the peer's in turn, file by file, so that whatever else the machine does
    // weighs on both alike.
    for (int run = 1; run <= options.runs; ++run) {
      for (FileRuns* file : {&v360Runs, &v720Runs, &mp3Runs}) {
        const std::string suffix = std::string("-") + file->name + "-" + std::to_string(run);
        file->ours.push_back(ours("ours" + suffix, file->path));
        file->peer.push_back(RunPlay(world, "peer" + suffix, peerCommand(file->path)));
      }
    }
  }
  if (options.stress) {
    // Media whose tone tells where they are: MP3 of three minutes, CBR over HTTP and VBR
    // from a file, videos and an M4A of a minute.
    const std::string cbr = dir.Path() + "cbr.mp3", vbr = dir.Path() + "vbr.mp3", wmv = dir.Path() + "telling.wmv",
                      m4v = dir.Path() + "telling.m4v", m4a = dir.Path() + "telling.m4a";
    if (!larktest::MakeTellingMedia(cbr, 180) || !larktest::MakeTellingMedia(vbr, 180, true) ||
        !larktest::MakeTellingMedia(wmv, 60) || !larktest::MakeTellingMedia(m4v, 60) ||
        !larktest::MakeTellingMedia(m4a, 60))
      return 1;
    for (const std::string& f : {cbr, m4v, m4a}) nginx.WriteFile(f.substr(f.rfind('/') + 1), ReadFile(f));
    auto count = [&](int n) { return std::max(5, static_cast<int>(n * options.scale)); };
    RunStressTable(world, sound,
                   {{"MP3 CBR, HTTP", nginx.Url("/cbr.mp3"), 180, false, count(120)},
                    {"MP3 VBR, file", vbr, 180, false, count(100)},
                    {"WMV, file", wmv, 60, true, count(60)},
                    {"M4V (H.264), HTTP", nginx.Url("/telling.m4v"), 60, true, count(60)},
                    {"M4A, HTTP", nginx.Url("/telling.m4a"), 60, false, count(40)}},
                   options.seed, keep);
    return 0;
  }
  if (options.card) {
    // The ticking video, a little longer than a play and the start before it.
    const std::string ticks = dir.Path() + "ticks.mp4";
    if (!larktest::MakeTickingMedia(ticks, options.cardSeconds + 10) ||
        nginx.WriteFile("ticks.mp4", ReadFile(ticks)).empty())
      return 1;
    const std::vector<double> ppms =
        options.cardPpm ? std::vector<double>{*options.cardPpm} : std::vector<double>{1000, -1000, 0};
    sound.Stop();
    return RunCardTable(world, nginx.Url("/ticks.mp4"), ppms, options.cardSeconds, keep) ? 0 : 1;
  }
  bool picturesOk = true;
  if (options.pictures && !options.plays && !options.latency) {
    // The picture intervals alone: the servers of each kind are the table's own.
    sound.Stop();
    return RunPictureTable(world, v360, keep) ? 0 : 1;
  }
  LatencyFigures latency;
  if (options.latency) {
    std::printf("Pausing and seeking with the sound recorded...\n");
    std::fflush(stdout);
    latency = MeasureLatency(world, v360, nginx.Url("/video360.mp4"), keep);
  }
  if (!keep.empty()) {
    std::error_code ignored;
    std::filesystem::copy(world.logs, keep + "logs",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
                          ignored);
  }

  const std::string gstVersion = FirstLine("gst-version", {"gst-launch-1.0", "--version"}, world.logs);
  const std::string pulseVersion = FirstLine("pulse-version", {"pulseaudio", "--version"}, world.logs);

  std::printf("\nThe enclosure players beside %s\n", peerName.c_str());
  std::printf("  machine: %s, %ld cores online; this run pinned to cores %s (every process it starts too)\n",
              MachineWords().c_str(), sysconf(_SC_NPROCESSORS_ONLN), cores.c_str());
  std::printf("  display: Xvfb %s 1024x768x24 (MIT-SHM); sound: %s, a null sink at %d Hz (%s)\n", world.display.c_str(),
              pulseVersion.c_str(), kRate, gstVersion.c_str());
  const PlayFigures* first = v360Runs.ours.empty() ? nullptr : &v360Runs.ours.front();
  std::printf("  player: TWindowsMediaPlayer %d x %d on a plain form, picture area %s x %s\n", kPlayerWidth,
              kPlayerHeight, first != nullptr ? Fixed(first->Value("picture_width"), 0).c_str() : "n/a",
              first != nullptr ? Fixed(first->Value("picture_height"), 0).c_str() : "n/a");
  std::printf("  peer: %s\n", larktest::CommandLine(peerCommand("FILE")).c_str());

  std::printf(
      "\nFrames on time (each file played to its end; on time = (shown - 1) / frames in the file, the first\n"
      "picture being painted twice; rendered and dropped are the sink's counts as last read while playing)\n");
  std::printf("  %-12s %6s %9s %8s %7s %9s %9s   %-8s   %-12s %s\n", "video", "frames", "rendered", "dropped", "shown",
              "replaced", "on time", "aim", "counts read", "peer dropped");
  PrintFrames(v360Runs, 99);
  PrintFrames(v720Runs, 97);

  std::printf("\nCPU per second of media, ms: ours over the play and its whole process, the peer's whole process%s\n",
              options.runs > 1 ? "; median (min-max)" : "");
  std::printf("  %-9s %-15s %-15s %-15s %6s %6s   %-6s   %-9s   %s\n", "file", "ours, play", "ours, process",
              "peer, process", "ratio", "ratio", "aim", "Xvfb ms/s", "pulseaudio ms/s");
  std::printf("  %-9s %-15s %-15s %-15s %6s %6s   %-6s   %-9s   %s\n", "", "", "", "", "play", "proc.", "", "ours/peer",
              "ours/peer");
  PrintCpu(v360Runs, "<= 1.3");
  PrintCpu(v720Runs, "<= 1.3");
  PrintCpu(mp3Runs, "-");
  std::printf(
      "\nWhere the CPU goes, ms per second of media, by thread (the first run; read up to 0.5 s before the end)\n");
  for (const FileRuns* file : {&v360Runs, &v720Runs, &mp3Runs}) {
    PrintThreads(file->name, "ours", file->ours);
    PrintThreads(file->name, "peer", file->peer);
  }

  std::printf(
      "\nMemory, MB: ours while playing (VmRSS, median from 5 s in), and the peaks (VmHWM; the peer's ru_maxrss)\n");
  std::printf("  %-36s %9s %9s %9s %12s   %s\n", "", "1280x720", "640x360", "MP3", "720p - MP3", "aim");
  PrintMemory(
      "ours, while playing", v720Runs, v360Runs, mp3Runs, false,
      [](const PlayFigures& f) { return f.Value("rss_median_kb"); }, "<= 1.1 x the peer's");
  PrintMemory(
      "ours, peak", v720Runs, v360Runs, mp3Runs, false, [](const PlayFigures& f) { return f.Value("hwm_kb"); }, "");
  PrintMemory(("peer, peak (" + peerName + ")").c_str(), v720Runs, v360Runs, mp3Runs, true,
              [](const PlayFigures& f) { return static_cast<double>(f.maxRssKb); }, "");

  std::printf("\nLatency heard through the sound server, ms: min / median / max (640x360 file, 48 kHz recording)\n");
  std::printf("  %-34s %-16s %-6s %-6s %-13s %s\n", "", "heard", "aim", "heard", "call itself", "notes");
  PrintLatency("sound server alone (pacat click)", latency, Kind::Click, "-");
  PrintLatency("pause: until silent", latency, Kind::Pause, "100");
  PrintLatency("play again: until heard", latency, Kind::Resume, "-");
  PrintLatency("seek 5 s by key, local file", latency, Kind::SeekFile, "300");
  PrintLatency("seek 5 s by key, HTTP (nginx)", latency, Kind::SeekHttp, "1000");
  std::printf(
      "  a sound is heard when the 5 ms block of the recording that carries it arrives; the blocks came\n"
      "  %s ms (median) later than a steady stream from the earliest of them would have\n",
      Fixed(latency.deliveryMs).c_str());

  if (options.pictures) {
    // Last, on servers of its own; the process's sound is pointed back at the run's
    // server afterwards.
    picturesOk = RunPictureTable(world, v360, keep);
    for (const auto& [key, value] : world.env) setenv(key.c_str(), value.c_str(), 1);
  }

  const bool all = (!options.plays || (v360Runs.Ok() && v720Runs.Ok() && mp3Runs.Ok())) &&
                   (!options.latency || latency.ok) && picturesOk;
  if (!all) std::printf("\nSome runs failed: their figures are n/a or partial (see the messages above).\n");
  std::fflush(stdout);
  sound.Stop();
  return all ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::strcmp(argv[1], "--play") == 0 && std::strcmp(argv[3], "--display") == 0)
    return PlayInThisProcess(argv[2], argv[4]);
  return Benchmark(argc, argv);
}
