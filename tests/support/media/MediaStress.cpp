#include "tests/support/media/MediaStress.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace larktest {
namespace {

constexpr int kRate = 48000;
// Sample levels (of 32767): a window whose peak is below kQuiet is silence; a tone is
// made at a quarter of full scale and read as one above kLoud.
constexpr int kQuiet = 300;
constexpr int kLoud = 2000;
// The recording is read in windows of 20 ms, every 10 ms.
constexpr size_t kWindow = kRate / 50;
constexpr size_t kStep = kRate / 100;

double Seconds(StressClock::duration d) { return std::chrono::duration<double>(d).count(); }

bool SocketAnswers(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  const bool answers = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return answers;
}

// The pitch of the window from sample i, from its rising zero crossings (interpolated);
// nullopt unless it is one clean tone: loud enough, its periods even.
std::optional<double> PitchAt(const std::vector<int16_t>& x, size_t i, int& peak) {
  peak = 0;
  std::vector<double> rising;
  for (size_t k = i + 1; k < i + kWindow && k < x.size(); ++k) {
    peak = std::max(peak, std::abs(int{x[k]}));
    if (x[k - 1] < 0 && x[k] >= 0) {
      const double a = x[k - 1], b = x[k];
      rising.push_back(static_cast<double>(k - 1) + (-a) / (b - a));
    }
  }
  if (peak < kLoud || rising.size() < 5) return std::nullopt;
  const double period = (rising.back() - rising.front()) / static_cast<double>(rising.size() - 1);
  for (size_t k = 1; k < rising.size(); ++k)
    if (std::abs(rising[k] - rising[k - 1] - period) > 0.05 * period) return std::nullopt;
  return kRate / period;
}

}  // namespace

bool MakeTellingMedia(const std::string& path, int seconds, bool vbr) {
  const std::string ext = path.substr(path.rfind('.') + 1);
  const std::string length = std::to_string(seconds);
  std::vector<std::string> argv = {RequireProgram("ffmpeg"), "-v", "error", "-y"};
  const bool picture = ext == "wmv" || ext == "m4v";
  if (picture) argv.insert(argv.end(), {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=" + length});
  // Phase 2 pi (300 t + 5 t^2): the pitch at t is 300 + 10 t.
  argv.insert(argv.end(), {"-f", "lavfi", "-i", "aevalsrc=0.25*sin(2*PI*(300*t+5*t*t)):s=44100:d=" + length});
  if (ext == "mp3") {
    argv.insert(argv.end(), {"-ac", "1", "-c:a", "libmp3lame"});
    if (vbr) {
      argv.insert(argv.end(), {"-q:a", "4"});
    } else {
      argv.insert(argv.end(), {"-b:a", "128k"});
    }
  } else if (ext == "wmv") {
    argv.insert(argv.end(), {"-c:v", "wmv2", "-q:v", "4", "-g", "25", "-c:a", "wmav2", "-b:a", "128k"});
  } else if (ext == "m4a") {
    argv.insert(argv.end(), {"-c:a", "aac", "-b:a", "128k", "-movflags", "+faststart"});
  } else {
    argv.insert(argv.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-g", "50", "-pix_fmt", "yuv420p", "-c:a",
                             "aac", "-b:a", "128k", "-movflags", "+faststart"});
  }
  argv.push_back(path);
  int code = -1;
  const std::string out = RunCommand(argv, &code);
  if (code != 0) ADD_FAILURE() << "ffmpeg could not make " << path << ": " << out;
  return code == 0;
}

// --- The sound server ------------------------------------------------------------------

namespace {

// WirePlumber's own scripts and their configuration, which ours adds to.
constexpr char kWirePlumberData[] = "/usr/share/wireplumber/";

// How the installed WirePlumber is configured: up to 0.4 by Lua scripts in main.lua.d
// and policy.lua.d beside a wireplumber.conf that names them; from 0.5 by one
// wireplumber.conf (PipeWire's JSON) whose profiles name the features to load, added to
// by fragments in wireplumber.conf.d.
enum class WirePlumberStyle { Missing, Lua, Profiles };

WirePlumberStyle InstalledWirePlumberStyle() {
  const std::string data = kWirePlumberData;
  std::error_code ec;
  // 0.5's main file is the one that has profiles (0.4's has components only).
  if (std::filesystem::is_regular_file(data + "wireplumber.conf", ec)) {
    std::ifstream in(data + "wireplumber.conf");
    std::ostringstream text;
    text << in.rdbuf();
    if (text.str().find("wireplumber.profiles") != std::string::npos) return WirePlumberStyle::Profiles;
  }
  if (access((data + "main.lua.d").c_str(), R_OK) == 0) return WirePlumberStyle::Lua;
  return WirePlumberStyle::Missing;
}

// The programs each kind needs (pactl tells when PipeWire's sink is ready).
std::vector<std::string> ProgramsOf(SoundServerKind kind) {
  if (kind == SoundServerKind::PulseAudio) return {"pulseaudio"};
  return {"pipewire", "wireplumber", "pipewire-pulse", "dbus-daemon", "pactl"};
}

bool WriteText(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) {
    ADD_FAILURE() << "cannot write " << path << ": " << std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && written;
}

// Waits until ready() holds, 10 s at most from start; records a test failure naming
// what did not answer (with its log) when it does not, or when the process ended.
bool AnswersWithin10s(StressClock::time_point start, PeerProcess& process, const std::string& what,
                      const std::function<bool()>& ready) {
  const StressClock::time_point deadline = start + std::chrono::seconds(10);
  while (!ready()) {
    if (!process.Running() || StressClock::now() >= deadline) {
      ADD_FAILURE() << what << " did not answer within 10 s" << (process.Running() ? "" : " (it ended)") << ":\n"
                    << process.Log();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Every variable a kind's Env sets: those the other kind's left behind are unset when a
// server starts, so that a player made afterwards finds this server alone.
constexpr const char* kSoundVariables[] = {"PULSE_SERVER", "XDG_RUNTIME_DIR", "PULSE_RUNTIME_PATH",
                                           "PIPEWIRE_RUNTIME_DIR", "PIPEWIRE_REMOTE"};

}  // namespace

const char* SoundServerKindName(SoundServerKind kind) {
  return kind == SoundServerKind::PulseAudio ? "PulseAudio" : "PipeWire";
}

std::vector<SoundServerKind> SoundServerKinds() { return {SoundServerKind::PulseAudio, SoundServerKind::PipeWire}; }

std::string SoundServerMissing(SoundServerKind kind) {
  std::string missing;
  for (const std::string& program : ProgramsOf(kind))
    if (FindProgram(program).empty()) missing += (missing.empty() ? "" : ", ") + program;
  // The program alone tells nothing of its configuration, which is looked for only when
  // the program is there.
  if (kind == SoundServerKind::PipeWire && !FindProgram("wireplumber").empty() &&
      InstalledWirePlumberStyle() == WirePlumberStyle::Missing)
    missing += std::string(missing.empty() ? "" : ", ") + "WirePlumber's configuration (" + kWirePlumberData +
               "wireplumber.conf with profiles, or " + kWirePlumberData + "main.lua.d)";
  if (missing.empty()) return {};
  return std::string(SoundServerKindName(kind)) + " cannot be started here: " + missing +
         " missing (scripts/install-deps installs them)";
}

SoundServer::~SoundServer() { Stop(); }

bool SoundServer::Start(std::optional<CardOptions> card) {
  if (const std::string missing = SoundServerMissing(kind_); !missing.empty()) {
    ADD_FAILURE() << missing;
    return false;
  }
  if (card && kind_ == SoundServerKind::PipeWire) {
    // pipewire-pulse's pipe sink writes at the pace of the graph's driver, which keeps
    // the system's time, and drops what the pipe cannot take: it is no card's clock.
    ADD_FAILURE() << "a simulated card is played into by PulseAudio alone";
    return false;
  }
  if (card_ != nullptr) card_->Stop();
  card_ = nullptr;
  const bool started = kind_ == SoundServerKind::PulseAudio ? StartPulseAudio(card) : StartPipeWire();
  if (!started) return false;
  for (const char* name : kSoundVariables) unsetenv(name);
  for (const auto& [key, value] : Env()) setenv(key.c_str(), value.c_str(), 1);
  return true;
}

bool SoundServer::StartPulseAudio(std::optional<CardOptions> card) {
  socket_ = dir_.Path() + "native";
  const std::string pulse = RequireProgram("pulseaudio");
  if (pulse.empty()) return false;
  std::string sink = "module-null-sink sink_name=out rate=" + std::to_string(kRate) + " channels=2 format=s16le";
  if (card) {
    // The card reads its FIFO from now on, before the sink opens it. The sink's timing
    // is the pipe's: it writes as the card makes room, and tells as its latency what the
    // pipe still holds, so the sound server keeps the card's time. Its only sink, so the
    // default one.
    const std::string fifo = dir_.Path() + "card";
    unlink(fifo.c_str());  // a card's before, when started again
    card_ = SimulatedCard::Start(fifo, *card);
    if (card_ == nullptr) return false;
    sink = "module-pipe-sink sink_name=out file=" + card_->Fifo() + " use_system_clock_for_timing=no rate=" +
           std::to_string(SimulatedCard::kRate) + " channels=" + std::to_string(SimulatedCard::kChannels) +
           " format=" + SimulatedCard::kFormat;
  }
  if (!pulse_.Start({pulse, "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "-L", sink, "-L",
                     "module-native-protocol-unix auth-anonymous=1 socket=" + socket_},
                    dir_.Path(), {{"XDG_RUNTIME_DIR", dir_.Path()}, {"HOME", dir_.Path()}}))
    return false;
  if (!AnswersWithin10s(StressClock::now(), pulse_, "pulseaudio on " + socket_,
                        [&] { return SocketAnswers(socket_); }))
    return false;
  // Best done: where the process may not, the card only runs dry more often on a busy
  // machine (SimulatedCard::Fared tells).
  if (card_ != nullptr) SimulatedCard::MakeWriterPunctual(pulse_.Pid());
  return true;
}

bool SoundServer::WritePipeWireConfig() {
  const std::string& d = dir_.Path();
  // The daemon: as PipeWire's own configuration has it (the same quantum and drivers),
  // less what reaches out of the folder: real-time scheduling over the system bus, the
  // desktop portal, the X bell.
  const std::string daemon = R"(context.properties = {
    link.max-buffers = 16
    core.daemon = true
    core.name = pipewire-0
    default.clock.min-quantum = 16
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-profiler }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-device-factory }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-access args = { } }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-session-manager }
]
context.objects = [
    { factory = spa-node-factory
        args = { factory.name = support.node.driver node.name = Dummy-Driver node.group = pipewire.dummy
                 priority.driver = 20000 } }
    { factory = spa-node-factory
        args = { factory.name = support.node.driver node.name = Freewheel-Driver priority.driver = 19000
                 node.group = pipewire.freewheel node.freewheel = true } }
]
)";
  // The PulseAudio service: its own configuration's, with the null sink "out" in place
  // of the sink it keeps when there is none.
  const std::string pulse = R"(context.properties = { }
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-protocol-pulse args = { } }
]
pulse.cmd = [
    { cmd = "load-module" args = "module-null-sink sink_name=out rate=)" +
                            std::to_string(kRate) + R"( channels=2 format=s16le" flags = [ ] }
]
pulse.properties = {
    server.address = [ "unix:native" ]
    vm.overrides = { pulse.min.quantum = 1024/48000 }
}
)";
  std::error_code ec;
  const std::string wp = d + "wireplumber/";
  std::filesystem::remove_all(wp, ec);
  for (const std::string& folder : {wp, d + "pulse", d + "home", d + "config", d + "state"})
    if (std::filesystem::create_directories(folder, ec); ec) break;
  if (ec) {
    ADD_FAILURE() << "cannot lay out the configuration in " << d << ": " << ec.message();
    return false;
  }
  if (!WriteText(d + "pipewire.conf", daemon) || !WriteText(d + "pipewire-pulse.conf", pulse)) return false;
  if (InstalledWirePlumberStyle() == WirePlumberStyle::Profiles) {
    // The session manager (0.5): the system's wireplumber.conf and its fragments, then
    // ours (its folder comes first in WIREPLUMBER_CONFIG_DIR, so its fragment is read
    // last), which turns off the monitors of the machine's sound cards, Bluetooth and
    // cameras in the profile it runs. The rest (policy, default nodes) is as installed.
    const std::string noDevices = R"(wireplumber.profiles = {
  main = {
    hardware.audio = disabled
    hardware.bluetooth = disabled
    hardware.video-capture = disabled
  }
}
)";
    std::filesystem::create_directories(wp + "wireplumber.conf.d", ec);
    if (ec) {
      ADD_FAILURE() << "cannot make " << wp << "wireplumber.conf.d: " << ec.message();
      return false;
    }
    return WriteText(wp + "wireplumber.conf.d/60-no-devices.conf", noDevices);
  }
  // The session manager (0.4): its main and policy scripts (no Bluetooth), with the
  // monitors of the machine's sound cards and cameras turned off. Its configuration
  // folder replaces the system's, so the system's scripts are linked into it, ours
  // among them.
  const std::string manager = R"(context.properties = {
  log.level = 2
  wireplumber.script-engine = lua-scripting
}
context.spa-libs = {
  audio.convert.* = audioconvert/libspa-audioconvert
  support.* = support/libspa-support
}
context.modules = [
  { name = libpipewire-module-protocol-native }
  { name = libpipewire-module-client-node }
  { name = libpipewire-module-client-device }
  { name = libpipewire-module-adapter }
  { name = libpipewire-module-metadata }
  { name = libpipewire-module-session-manager }
]
wireplumber.components = [
  { name = libwireplumber-module-lua-scripting, type = module }
  { name = main.lua, type = config/lua }
  { name = policy.lua, type = config/lua }
]
)";
  std::filesystem::create_directories(wp + "main.lua.d", ec);
  for (const auto& entry : std::filesystem::directory_iterator(std::string(kWirePlumberData) + "main.lua.d", ec))
    std::filesystem::create_symlink(entry.path(), wp + "main.lua.d/" + entry.path().filename().string(), ec);
  std::filesystem::create_directory_symlink(std::string(kWirePlumberData) + "policy.lua.d", wp + "policy.lua.d", ec);
  if (ec) {
    ADD_FAILURE() << "cannot lay out WirePlumber's configuration in " << wp << ": " << ec.message();
    return false;
  }
  // After the monitors' own settings (50-), before they are enabled (90-).
  const std::string noDevices =
      "alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\nlibcamera_monitor.enabled = false\n";
  return WriteText(wp + "wireplumber.conf", manager) && WriteText(wp + "main.lua.d/60-no-devices.lua", noDevices);
}

std::map<std::string, std::string> SoundServer::PipeWireEnv() const {
  const std::string& d = dir_.Path();
  return {{"XDG_RUNTIME_DIR", d},
          {"PIPEWIRE_RUNTIME_DIR", d},
          {"PIPEWIRE_REMOTE", "pipewire-0"},
          {"PULSE_RUNTIME_PATH", d + "pulse"},
          {"HOME", d + "home"},
          {"XDG_CONFIG_HOME", d + "config"},
          {"XDG_STATE_HOME", d + "state"},
          // 0.4 reads this folder alone (the system's scripts are linked into it); 0.5
          // reads the folders of the list, ours over the system's, and nothing else
          // (not the machine's /etc/wireplumber).
          {"WIREPLUMBER_CONFIG_DIR", InstalledWirePlumberStyle() == WirePlumberStyle::Profiles
                                         ? d + "wireplumber:" + std::string(kWirePlumberData)
                                         : d + "wireplumber"},
          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + d + "bus"},
          // No system bus: nothing of the machine's is asked.
          {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + d + "no-system-bus"},
          {"DISPLAY", ""},
          {"WAYLAND_DISPLAY", ""}};
}

bool SoundServer::StartPipeWire() {
  const std::string& d = dir_.Path();
  socket_ = d + "pulse/native";
  const StressClock::time_point start = StressClock::now();
  if (!WritePipeWireConfig()) return false;
  unlink(socket_.c_str());
  const std::map<std::string, std::string> env = PipeWireEnv();
  // WirePlumber stops without a session bus.
  const std::string bus = d + "bus";
  unlink(bus.c_str());
  if (!bus_.Start({FindProgram("dbus-daemon"), "--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus}, d,
                  env) ||
      !AnswersWithin10s(start, bus_, "dbus-daemon on " + bus, [&] { return SocketAnswers(bus); }))
    return false;
  const std::string core = d + "pipewire-0";
  unlink(core.c_str());
  if (!pipewire_.Start({FindProgram("pipewire"), "-c", d + "pipewire.conf"}, d, env) ||
      !AnswersWithin10s(start, pipewire_, "pipewire on " + core, [&] { return SocketAnswers(core); }))
    return false;
  if (!wireplumber_.Start({FindProgram("wireplumber")}, d, env) ||
      !pulse_.Start({FindProgram("pipewire-pulse"), "-c", d + "pipewire-pulse.conf"}, d, env))
    return false;
  // Ready once the session manager has made the null sink the default one: a stream made
  // before would have nowhere to go.
  const std::string pactl = FindProgram("pactl");
  bool managerEnded = false;
  const bool ready = AnswersWithin10s(start, pulse_, "pipewire-pulse on " + socket_, [&] {
    if (!SocketAnswers(socket_)) return false;
    managerEnded = !wireplumber_.Running();
    if (managerEnded) return true;
    int code = -1;
    const std::string info = RunCommand({pactl, "-s", "unix:" + socket_, "info"}, &code, 5000);
    return code == 0 && info.find("Default Sink: out\n") != std::string::npos;
  });
  if (ready && managerEnded) {
    ADD_FAILURE() << "wireplumber ended before it chose the sink:\n" << wireplumber_.Log();
    return false;
  }
  return ready;
}

void SoundServer::Stop() {
  // Its clients first, then the session manager, the daemon and the bus.
  for (PeerProcess* process : {&pulse_, &wireplumber_, &pipewire_, &bus_})
    if (process->Running()) process->Stop();
  // The reader never waits on the pipe: it stops within a period.
  if (card_ != nullptr) card_->Stop();
}

std::map<std::string, std::string> SoundServer::Env() const {
  if (kind_ == SoundServerKind::PulseAudio)
    return {{"PULSE_SERVER", "unix:" + socket_}, {"XDG_RUNTIME_DIR", dir_.Path()}};
  return {{"PULSE_SERVER", "unix:" + socket_},
          {"XDG_RUNTIME_DIR", dir_.Path()},
          {"PULSE_RUNTIME_PATH", dir_.Path() + "pulse"},
          {"PIPEWIRE_RUNTIME_DIR", dir_.Path()},
          {"PIPEWIRE_REMOTE", "pipewire-0"}};
}

std::string SoundServer::Log() const {
  if (kind_ == SoundServerKind::PulseAudio) return pulse_.Log();
  return "pipewire:\n" + pipewire_.Log() + "wireplumber:\n" + wireplumber_.Log() + "pipewire-pulse:\n" + pulse_.Log();
}

// --- The recording ---------------------------------------------------------------------

SoundRecording::~SoundRecording() { Stop(); }

bool SoundRecording::Start(const std::map<std::string, std::string>& env) {
  const std::string parec = RequireProgram("parec");
  if (parec.empty()) return false;
  // parec writes the samples into a FIFO that the reader opens (waiting for the writer).
  fifo_ = dir_.Path() + "sound";
  if (mkfifo(fifo_.c_str(), 0600) != 0) {
    ADD_FAILURE() << "mkfifo: " << std::strerror(errno);
    return false;
  }
  if (!parec_.Start({"/bin/sh", "-c",
                     "exec " + parec +
                         " -d out.monitor --raw --format=s16le --rate=48000 --channels=1 --latency-msec=5 > " + fifo_},
                    {}, env)) {
    ADD_FAILURE() << "parec could not be started";
    return false;
  }
  reader_ = std::thread([this] { Read(); });
  const StressClock::time_point deadline = StressClock::now() + std::chrono::seconds(5);
  while (StressClock::now() < deadline) {
    {
      MutexLock lock(mutex_);
      if (!arrivals_.empty()) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ADD_FAILURE() << "parec gave no sound within 5 s:\n" << parec_.Log();
  return false;
}

bool SoundRecording::Start(const SoundServer& server) {
  card_ = server.Card();
  if (card_ == nullptr) return Start(server.Env());
  rate_ = card_->Rate();
  SimulatedCard* card = card_.get();
  // Each block is timed when the card hears its last sample.
  tap_ = card_->AddTap([this, card](const int16_t* frames, size_t count, uint64_t first, StressClock::time_point) {
    MutexLock lock(mutex_);
    samples_.insert(samples_.end(), frames, frames + count);
    arrivals_.push_back({card->TimeOf(first + count), samples_.size()});
  });
  return true;
}

void SoundRecording::Read() {
  fd_ = open(fifo_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return;
  std::vector<char> block(4096);
  std::string odd;  // a byte of a sample split between reads
  for (;;) {
    const ssize_t n = read(fd_, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    const StressClock::time_point now = StressClock::now();
    odd.append(block.data(), static_cast<size_t>(n));
    const size_t whole = odd.size() / 2;
    MutexLock lock(mutex_);
    const size_t at = samples_.size();
    samples_.resize(at + whole);
    std::memcpy(samples_.data() + at, odd.data(), whole * 2);
    odd.erase(0, whole * 2);
    arrivals_.push_back({now, samples_.size()});
  }
}

bool SoundRecording::ReachPast(StressClock::time_point t) {
  const StressClock::time_point deadline = StressClock::now() + std::chrono::seconds(3);
  while (StressClock::now() < deadline) {
    {
      MutexLock lock(mutex_);
      if (!arrivals_.empty() && arrivals_.back().first > t) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

void SoundRecording::Stop() {
  if (card_ != nullptr) {
    card_->Untap(tap_);
    card_ = nullptr;
  }
  if (parec_.Running()) parec_.Stop();
  if (reader_.joinable()) {
    // A reader still waiting for parec to open the FIFO is let go by a writer's open.
    const int writer = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) close(writer);
    reader_.join();
  }
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

std::vector<int16_t> SoundRecording::Samples() const {
  MutexLock lock(mutex_);
  return samples_;
}

std::vector<std::pair<StressClock::time_point, size_t>> SoundRecording::Arrivals() const {
  MutexLock lock(mutex_);
  if (card_ != nullptr) return arrivals_;  // each timed by the card itself
  return SteadyArrivals(arrivals_, rate_);
}

std::vector<std::pair<StressClock::time_point, size_t>> SteadyArrivals(
    const std::vector<std::pair<StressClock::time_point, size_t>>& arrivals, double rate) {
  std::vector<std::pair<StressClock::time_point, size_t>> steady = arrivals;
  const size_t n = arrivals.size();
  if (n == 0) return steady;
  const StressClock::time_point zero = arrivals.front().first;
  std::vector<double> offset(n);  // arrival less count over rate, seconds from zero
  for (size_t k = 0; k < n; ++k)
    offset[k] = Seconds(arrivals[k].first - zero) - static_cast<double>(arrivals[k].second) / rate;
  std::deque<size_t> least;  // the window's blocks by rising offset
  size_t next = 0;
  for (size_t k = 0; k < n; ++k) {
    while (next < n && arrivals[next].first <= arrivals[k].first + std::chrono::seconds(1)) {
      while (!least.empty() && offset[least.back()] >= offset[next]) least.pop_back();
      least.push_back(next++);
    }
    while (least.front() < k) least.pop_front();
    const double at = offset[least.front()] + static_cast<double>(arrivals[k].second) / rate;
    steady[k].first = zero + std::chrono::microseconds(std::llround(at * 1e6));
  }
  return steady;
}

namespace {

// Sample i was heard when its block arrived, less the samples that came after it in
// that block; block is where the search starts (samples asked for in order find theirs
// at once).
StressClock::time_point ArrivalOf(const std::vector<std::pair<StressClock::time_point, size_t>>& arrivals,
                                  double rate, size_t i, size_t& block) {
  while (block + 1 < arrivals.size() && arrivals[block].second <= i) ++block;
  const size_t after = arrivals[block].second > i ? arrivals[block].second - i : 0;
  return arrivals[block].first -
         std::chrono::microseconds(static_cast<int64_t>(static_cast<double>(after) * 1e6 / rate));
}

}  // namespace

StressClock::time_point SoundRecording::TimeOf(size_t i) const {
  const std::vector<std::pair<StressClock::time_point, size_t>> arrivals = Arrivals();
  if (arrivals.empty() || i >= arrivals.back().second) return {};
  const auto first = std::upper_bound(arrivals.begin(), arrivals.end(), i,
                                      [](size_t v, const std::pair<StressClock::time_point, size_t>& a) {
                                        return v < a.second;
                                      });
  size_t block = static_cast<size_t>(first - arrivals.begin());
  return ArrivalOf(arrivals, rate_, i, block);
}

std::vector<HeardPoint> SoundRecording::Heard() const {
  const std::vector<int16_t> x = Samples();
  const std::vector<std::pair<StressClock::time_point, size_t>> arrivals = Arrivals();
  std::vector<HeardPoint> heard;
  if (arrivals.empty()) return heard;
  size_t block = 0;
  for (size_t i = 0; i + kWindow <= x.size(); i += kStep) {
    const size_t middle = i + kWindow / 2;
    HeardPoint p;
    p.at = ArrivalOf(arrivals, rate_, middle, block);
    int peak = 0;
    const std::optional<double> hz = PitchAt(x, i, peak);
    p.silent = peak < kQuiet;
    if (hz) p.place = (*hz - TellingHz(0)) / (TellingHz(1) - TellingHz(0));
    heard.push_back(p);
  }
  return heard;
}

// --- The run and its judgement ---------------------------------------------------------

namespace {

enum class Act { Click, Drag, Right, Left, Home, Pause, Double };

struct Done {
  Act act;
  StressClock::time_point start;  // the first press
  StressClock::time_point at;     // the last press
  StressClock::time_point back;  // a pause's play
  double place = -1;             // a seek's place asked
  // When the place asked by the last press was read: the player's position, which may
  // have played on from it by then (the presses that add up).
  StressClock::time_point read{};
  double firstLate = 0;  // how long after the first press its place was read (s)
  double hold = 0;               // a pause's length asked (s)
  // Where the last press should have asked for, counted from the first press's place
  // (presses add up), or the click's fraction of the length; -1 where not checked.
  double due = -1;
};

// A stretch in which the machine held the process up: a thread that sleeps 5 ms at a
// time was not woken, or a thread of the process that could run was kept waiting.
struct HeldUp {
  StressClock::time_point from, to;
  double ms;  // how long the sleeping thread overslept, or the waiting one waited
};

// Notes each time a thread of its own that sleeps 5 ms at a time wakes 50 ms or more
// late, and each time a thread of the process (the player's streaming and sound
// threads among them) waited to run for 80 ms or more of the last 200 (the kernel's
// count of each thread's time runnable but not running, /proc/self/task/*/schedstat):
// a player whose threads are kept off the processors that long cannot keep its sound
// going, whoever it is. A thread that sleeps or waits on a lock does not count.
class HoldUpWatch {
 public:
  HoldUpWatch()
      : thread_([this] {
          int turn = 0;
          while (!stop_) {
            const StressClock::time_point due = StressClock::now() + std::chrono::milliseconds(5);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const StressClock::time_point woke = StressClock::now();
            if (woke - due >= std::chrono::milliseconds(50)) heldUps_.push_back({due, woke, Seconds(woke - due) * 1000});
            if (++turn % 4 == 0) ReadWaits(woke);
          }
        }) {}
  ~HoldUpWatch() { Stop(); }
  HoldUpWatch(const HoldUpWatch&) = delete;
  HoldUpWatch& operator=(const HoldUpWatch&) = delete;
  // Ends the watch; what it noted.
  const std::vector<HeldUp>& Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return heldUps_;
  }

 private:
  void ReadWaits(StressClock::time_point now) {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return;
    while (const dirent* entry = readdir(tasks)) {
      if (entry->d_name[0] == '.') continue;
      const std::string path = std::string("/proc/self/task/") + entry->d_name + "/schedstat";
      FILE* f = std::fopen(path.c_str(), "r");
      if (f == nullptr) continue;  // ended meanwhile
      unsigned long long ran = 0, waited = 0;
      const bool read = std::fscanf(f, "%llu %llu", &ran, &waited) == 2;
      std::fclose(f);
      if (!read) continue;
      std::deque<std::pair<StressClock::time_point, unsigned long long>>& seen = waits_[entry->d_name];
      seen.push_back({now, waited});
      while (seen.size() > 1 && now - seen.front().first > std::chrono::milliseconds(200)) seen.pop_front();
      if (waited - seen.front().second >= 80'000'000ULL) {
        heldUps_.push_back({seen.front().first, now, static_cast<double>(waited - seen.front().second) / 1e6});
        seen.erase(seen.begin(), seen.end() - 1);  // noted once
      }
    }
    closedir(tasks);
  }

  std::atomic<bool> stop_{false};
  // The watch's own until Stop.
  std::vector<HeldUp> heldUps_;
  std::map<std::string, std::deque<std::pair<StressClock::time_point, unsigned long long>>> waits_;
  std::thread thread_;
};

struct Told {
  StressClock::time_point at;
  double position;
  bool playing, ended;
  uint64_t pictures;
};

const char* ActName(Act act) {
  switch (act) {
    case Act::Click:
      return "click";
    case Act::Drag:
      return "drag";
    case Act::Right:
      return "Right";
    case Act::Left:
      return "Left";
    case Act::Home:
      return "Home";
    case Act::Pause:
      return "pause";
    case Act::Double:
      return "Right twice";
  }
  return "?";
}

// The heard points from t on (the index of the first).
size_t HeardFrom(const std::vector<HeardPoint>& heard, StressClock::time_point t) {
  return static_cast<size_t>(
      std::lower_bound(heard.begin(), heard.end(), t, [](const HeardPoint& p, StressClock::time_point v) {
        return p.at < v;
      }) -
      heard.begin());
}

// The place heard last before t (within 0.5 s), -1 when none. Read where two windows
// 20 ms apart agree: a window across the sound's end can read a wrong pitch.
double PlaceBefore(const std::vector<HeardPoint>& heard, StressClock::time_point t) {
  for (size_t i = HeardFrom(heard, t); i-- > 2;) {
    if (heard[i].at < t - std::chrono::milliseconds(500)) break;
    if (heard[i].place >= 0 && heard[i - 2].place >= 0 && std::abs(heard[i].place - heard[i - 2].place) < 0.1)
      return heard[i].place;
  }
  return -1;
}

struct Judge {
  const std::vector<HeardPoint>& heard;
  const std::vector<Told>& told;
  const StressOptions& options;
  StressResult& result;
  const std::vector<HeldUp>& heldUps;
  std::vector<double> toldDiffs;
  StressClock::time_point actionEnd{};  // of the action judged: the next one's start

  // The last thing told at or before t; null when nothing was.
  const Told* ToldAt(StressClock::time_point t) const {
    const Told* last = nullptr;
    for (const Told& x : told) {
      if (x.at > t) break;
      last = &x;
    }
    return last;
  }

  // Whether from sample `from` the sound plays on from its place at 1 s a second until
  // `end`, without a jump; notes the first fault in why.
  bool PlaysOn(size_t from, StressClock::time_point end, std::string& why) {
    const HeardPoint& start = heard[from];
    int silentRun = 0;
    // A window reaching past the end hears the next action already.
    for (size_t i = from + 1; i < heard.size() && heard[i].at < end - std::chrono::milliseconds(30); ++i) {
      const double expected = start.place + Seconds(heard[i].at - start.at);
      if (expected >= options.length - 0.3) return true;  // the end of the media
      if (heard[i].silent) {
        if (++silentRun >= 10) {
          // What the player told across the silence: a position moving on while
          // playing says the sound was lost on its way to the server; one standing,
          // that the player stood.
          const Told* before = ToldAt(heard[i - 9].at);
          const Told* after = ToldAt(heard[i].at);
          char text[160];
          if (before != nullptr && after != nullptr)
            std::snprintf(text, sizeof text, "silent %.1f s after the place was heard (told %.2f s %s, then %.2f s %s)",
                          Seconds(heard[i].at - start.at), before->position, before->playing ? "playing" : "not playing",
                          after->position, after->playing ? "playing" : "not playing");
          else
            std::snprintf(text, sizeof text, "silent %.1f s after the place was heard", Seconds(heard[i].at - start.at));
          why = text;
          return false;
        }
        continue;
      }
      silentRun = 0;
      if (heard[i].place < 0) continue;
      if (std::abs(heard[i].place - expected) > 0.3) {
        // Two points in a row: one window across a change can read wrong.
        if (i + 1 < heard.size() && heard[i + 1].place >= 0 &&
            std::abs(heard[i + 1].place - (start.place + Seconds(heard[i + 1].at - start.at))) <= 0.3)
          continue;
        char text[128];
        std::snprintf(text, sizeof text, "jumped to %.2f s where %.2f s was due, %.2f s after", heard[i].place,
                      expected, Seconds(heard[i].at - start.at));
        why = text;
        return false;
      }
    }
    return true;
  }

  // What the player told from t until end against what was heard: the position within
  // 0.2 s of the place heard, the pictures moving on, no end told mid-episode.
  bool TellsTheTruth(StressClock::time_point from, StressClock::time_point end, std::string& why) {
    uint64_t pictures = 0;
    StressClock::time_point picturesAt{};
    for (const Told& t : told) {
      // What is heard near the window's end may be the next action's already.
      if (t.at < from || t.at >= end - std::chrono::milliseconds(150)) continue;
      const double placeHeard = [&] {
        const size_t i = HeardFrom(heard, t.at);
        for (size_t k = i; k < heard.size() && k < i + 3 && heard[k].at < end; ++k)
          if (heard[k].place >= 0) return heard[k].place - Seconds(heard[k].at - t.at);
        return -1.0;
      }();
      if (t.ended && placeHeard >= 0 && placeHeard < options.length - 1) {
        why = "told it had ended while it played";
        return false;
      }
      if (placeHeard < 0 || placeHeard > options.length - 0.5 || !t.playing) continue;
      const double diff = t.position - placeHeard;
      toldDiffs.push_back(diff * 1000);
      if (std::abs(diff) > 0.2) {
        char text[128];
        std::snprintf(text, sizeof text, "told %.2f s while %.2f s was heard", t.position, placeHeard);
        why = text;
        return false;
      }
      if (options.video) {
        if (picturesAt == StressClock::time_point{} || t.pictures != pictures) {
          pictures = t.pictures;
          picturesAt = t.at;
        } else if (Seconds(t.at - picturesAt) > 0.5) {
          why = "the picture stood still while the sound played";
          return false;
        }
      }
    }
    return true;
  }

  void Broken(const Done& d, const std::string& fault, const std::string& detail) {
    char text[320];
    std::snprintf(text, sizeof text, "%s (place %.2f s): %s", ActName(d.act), d.place, detail.c_str());
    double longest = 0;
    for (const HeldUp& h : heldUps)
      if (h.to >= d.start - std::chrono::milliseconds(250) && h.from <= actionEnd) longest = std::max(longest, h.ms);
    if (longest > 0) {
      ++result.heldUp;
      char note[400];
      std::snprintf(note, sizeof note, "not judged, the machine held the process up %.0f ms meanwhile: %s", longest,
                    text);
      result.notes.push_back(note);
      return;
    }
    ++result.broken;
    ++result.faults[fault];
    result.notes.push_back(text);
  }

  void Seek(const Done& d, StressClock::time_point end) {
    // The places of presses that add up are read as the player tells them, which may
    // have played on from them by then: the first (the due place is counted from it)
    // and the last.
    const bool presses = d.act == Act::Double;
    const double lateLast = presses ? std::max(0.0, Seconds(d.read - d.at)) : 0.0;
    const double lateFirst = presses ? d.firstLate : 0.0;
    const double within = presses ? 0.15 : options.length * 0.03;
    if (d.due >= 0 && (d.place < d.due - within - lateFirst || d.place > d.due + within + lateLast)) {
      char text[96];
      std::snprintf(text, sizeof text, "asked for %.2f s where %.2f s was due", d.place, d.due);
      return Broken(d, "asked elsewhere", text);
    }
    const double tolerance = d.act == Act::Drag ? options.dragTolerance : options.placeTolerance;
    const size_t first = HeardFrom(heard, d.at);
    std::optional<size_t> at;
    for (size_t i = first; i < heard.size() && heard[i].at < d.at + std::chrono::seconds(1) && heard[i].at < end; ++i) {
      if (heard[i].place < 0 || std::abs(heard[i].place - d.place) > tolerance) continue;
      // Heard there, and again 20 ms on.
      if (i + 2 < heard.size() && heard[i + 2].place >= 0 && std::abs(heard[i + 2].place - heard[i].place) < 0.1) {
        at = i;
        break;
      }
    }
    if (d.place >= options.length - 1) return;  // asked for the very end: it may end at once
    if (!at) {
      // What was heard a second after it, to tell how it broke.
      const size_t later = HeardFrom(heard, std::min(end, d.at + std::chrono::seconds(1)) - std::chrono::milliseconds(50));
      std::string detail = "not heard within 1 s";
      for (size_t k = later; k < heard.size() && k < later + 5; ++k) {
        if (heard[k].place >= 0) {
          char text[96];
          std::snprintf(text, sizeof text, "heard at %.2f s after 1 s", heard[k].place);
          detail = text;
          break;
        }
        if (heard[k].silent) detail = "silent 1 s after";
      }
      Broken(d, detail.rfind("heard at", 0) == 0 ? "heard elsewhere" : "not heard", detail);
      return;
    }
    result.seekMs.push_back(Seconds(heard[*at].at - d.at) * 1000);
    std::string why;
    if (!PlaysOn(*at, end, why)) return Broken(d, "did not play on", why);
    if (!TellsTheTruth(heard[*at].at + std::chrono::milliseconds(200), end, why)) return Broken(d, "told wrong", why);
  }

  void Pause(const Done& d, StressClock::time_point end) {
    const double before = PlaceBefore(heard, d.at);
    if (before < 0) return;  // it was not playing: nothing to judge
    const size_t first = HeardFrom(heard, d.at);
    std::optional<size_t> quiet;
    for (size_t i = first; i < heard.size() && heard[i].at < d.back; ++i) {
      if (heard[i].silent && i + 1 < heard.size() && heard[i + 1].silent) {
        quiet = i;
        break;
      }
    }
    if (!quiet || heard[*quiet].at > d.at + std::chrono::milliseconds(100)) {
      char text[64];
      std::snprintf(text, sizeof text, "not silent within 100 ms (%s)",
                    quiet ? std::to_string(static_cast<int>(Seconds(heard[*quiet].at - d.at) * 1000)).c_str() : "never");
      return Broken(d, "pause not silent", text);
    }
    result.pauseMs.push_back(Seconds(heard[*quiet].at - d.at) * 1000);
    for (size_t i = *quiet; i < heard.size() && heard[i].at < d.back - std::chrono::milliseconds(80); ++i)
      if (heard[i].place >= 0) return Broken(d, "sound while paused", "a tone was heard while it was paused");
    // The play: heard again within 1 s, on from where it stood.
    const double stood = PlaceBefore(heard, heard[*quiet].at);
    std::optional<size_t> again;
    for (size_t i = HeardFrom(heard, d.back); i < heard.size() && heard[i].at < d.back + std::chrono::seconds(1); ++i) {
      if (heard[i].place >= 0 && i + 2 < heard.size() && heard[i + 2].place >= 0) {
        again = i;
        break;
      }
    }
    if (stood >= options.length - 1) return;
    if (!again) return Broken(d, "play not heard", "not heard within 1 s of the play");
    if (stood >= 0 && std::abs(heard[*again].place - stood) > 0.3) {
      char text[96];
      std::snprintf(text, sizeof text, "played on from %.2f s where it stopped at %.2f s", heard[*again].place, stood);
      return Broken(d, "play elsewhere", text);
    }
    std::string why;
    if (!PlaysOn(*again, end, why)) return Broken(d, "did not play on", why);
    if (!TellsTheTruth(heard[*again].at + std::chrono::milliseconds(200), end, why))
      return Broken(d, "told wrong", why);
  }
};

}  // namespace

StressResult RunStress(StressPlayer& player, const std::string& address, SoundRecording& recording,
                       const StressOptions& options) {
  StressResult result;
  if (!player.Open(address)) return result;
  HoldUpWatch watch;
  std::mt19937 random(options.seed);
  auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
  std::vector<Done> done;
  std::vector<Told> told;
  // Lets the player work, noting what it tells every 20 ms.
  auto run = [&](double seconds) {
    const StressClock::time_point end = StressClock::now() + std::chrono::microseconds(static_cast<int64_t>(seconds * 1e6));
    while (StressClock::now() < end) {
      player.Run(20);
      told.push_back({StressClock::now(), player.Position(), player.SaysPlaying(), player.SaysEnded(), player.Pictures()});
    }
  };
  run(1.0);
  const bool seeks = options.seeks && player.CanSeek();
  for (int n = 0; n < options.actions; ++n) {
    const int choice = std::uniform_int_distribution<int>(0, seeks ? 9 : 0)(random);
    Done d{};
    switch (choice) {
      case 0:
      case 1:
        d.act = Act::Pause;
        break;
      case 2:
      case 3:
        d.act = Act::Click;
        break;
      case 4:
        d.act = Act::Drag;
        break;
      case 5:
      case 6:
        d.act = Act::Right;
        break;
      case 7:
        d.act = Act::Left;
        break;
      case 8:
        d.act = Act::Home;
        break;
      default:
        d.act = Act::Double;
        break;
    }
    // Back to the start near the end, so that most actions have something to hear after
    // them.
    if (seeks && (player.SaysEnded() || player.Position() > options.length - 12)) d.act = Act::Home;
    d.start = StressClock::now();
    switch (d.act) {
      case Act::Pause: {
        d.hold = uniform(0.1, options.holdMax);
        d.at = StressClock::now();
        player.PlayPause();
        run(d.hold);
        d.back = StressClock::now();
        player.PlayPause();
        break;
      }
      case Act::Click:
      case Act::Drag:
      {
        const double fraction = uniform(0.02, 0.9);
        d.at = StressClock::now();
        d.place = player.Click(fraction, d.act == Act::Drag);
        d.due = fraction * options.length;
        break;
      }
      case Act::Right:
      case Act::Left:
      case Act::Home:
        d.at = StressClock::now();
        d.place = player.Key(d.act == Act::Right ? 1 : d.act == Act::Left ? -1 : 0);
        break;
      case Act::Double:
      {
        // Two or three presses within a second: they add up.
        const StressClock::time_point pressed = StressClock::now();
        const double first = player.Key(1);
        d.firstLate = Seconds(StressClock::now() - pressed);
        const int more = std::uniform_int_distribution<int>(1, 2)(random);
        StressClock::duration longest{};
        for (int k = 0; k < more; ++k) {
          const StressClock::time_point before = StressClock::now();
          run(uniform(0.03, 0.3));
          d.at = StressClock::now();
          longest = std::max(longest, d.at - before);
          d.place = player.Key(1);
          d.read = StressClock::now();
        }
        // Presses the machine held apart for most of a second may count from where the
        // sound had come (the bar adds up those within a second of its last seek): what
        // they add up to is not known then.
        d.due = longest < std::chrono::milliseconds(800) ? std::min(first + 5.0 * more, options.length) : -1;
        break;
      }
    }
    done.push_back(d);
    run(uniform(options.gapMin, options.gapMax));
  }
  const StressClock::time_point last = StressClock::now();
  recording.ReachPast(last + std::chrono::milliseconds(100));
  const std::vector<HeldUp> heldUps = watch.Stop();
  player.Close();
  const std::vector<HeardPoint> heard = recording.Heard();

  if (!options.keep.empty()) {
    // What was heard and told, and what was done, for a look at a run afterwards: one
    // line each, seconds from the first thing told.
    if (FILE* f = std::fopen(options.keep.c_str(), "w")) {
      const StressClock::time_point zero = told.empty() ? last : told.front().at;
      for (const HeardPoint& h : heard) std::fprintf(f, "heard %.3f %d %.3f\n", Seconds(h.at - zero), h.silent, h.place);
      for (const Told& t : told)
        std::fprintf(f, "told %.3f %.3f %d %d %llu\n", Seconds(t.at - zero), t.position, t.playing, t.ended,
                     static_cast<unsigned long long>(t.pictures));
      for (const Done& d : done)
        std::fprintf(f, "done %.3f %s %.3f %.3f %.3f\n", Seconds(d.at - zero), ActName(d.act), d.place, d.due,
                     d.act == Act::Pause ? Seconds(d.back - zero) : 0.0);
      std::fclose(f);
    }
  }
  result.ran = true;
  result.actions = static_cast<int>(done.size());
  Judge judge{heard, told, options, result, heldUps, {}, {}};
  for (size_t k = 0; k < done.size(); ++k) {
    const StressClock::time_point end = k + 1 < done.size() ? done[k + 1].start : last;
    judge.actionEnd = end;
    if (done[k].act == Act::Pause)
      judge.Pause(done[k], end);
    else
      judge.Seek(done[k], end);
  }
  if (!judge.toldDiffs.empty()) {
    std::vector<double> d = judge.toldDiffs;
    std::sort(d.begin(), d.end());
    result.toldMedianMs = d[d.size() / 2];
    result.toldMaxMs = std::max(std::abs(d.front()), std::abs(d.back()));
  }
  return result;
}

// --- Picture intervals -----------------------------------------------------------------

PictureIntervals JudgePictureIntervals(const ShownPictures& shown, double settleS, double offS) {
  PictureIntervals judged;
  if (shown.empty()) return judged;
  // The start is the second place shown: the first may be the preroll's, handed on
  // while the stream was still to start playing.
  const auto moved = std::find_if(shown.begin(), shown.end(), [&](const std::pair<double, StressClock::time_point>& p) {
    return p.first > shown.front().first;
  });
  if (moved == shown.end()) return judged;
  const StressClock::time_point settled =
      moved->second + std::chrono::microseconds(static_cast<int64_t>(settleS * 1e6));
  const std::pair<double, StressClock::time_point>* last = nullptr;
  double first = -1;
  // Each judged picture's place and when it came less that place (s; from the settled
  // start, as only differences count), in order.
  std::vector<std::pair<double, double>> offsets;
  for (const auto& picture : shown) {
    if (picture.second < settled) continue;
    if (last == nullptr || picture.first > last->first)
      offsets.emplace_back(picture.first, Seconds(picture.second - settled) - picture.first);
    if (last != nullptr && picture.first > last->first) {
      const double gap = Seconds(picture.second - last->second) - (picture.first - last->first);
      ++judged.intervals;
      if (std::abs(gap) > offS) ++judged.off;
      if (std::abs(gap) * 1000 > std::abs(judged.worstMs)) judged.worstMs = gap * 1000;
    }
    if (last == nullptr || picture.first > last->first) last = &picture;
    if (first < 0) first = picture.first;
    judged.spanS = picture.first - first;
  }
  // Early against the median lateness of the pictures within half a second of its place.
  size_t from = 0, to = 0;
  std::vector<double> around;
  for (const auto& [place, lateness] : offsets) {
    while (offsets[from].first < place - 0.5) ++from;
    while (to < offsets.size() && offsets[to].first <= place + 0.5) ++to;
    around.clear();
    for (size_t k = from; k < to; ++k) around.push_back(offsets[k].second);
    std::nth_element(around.begin(), around.begin() + static_cast<ptrdiff_t>(around.size() / 2), around.end());
    ++judged.pictures;
    if (lateness < around[around.size() / 2] - offS) ++judged.early;
  }
  return judged;
}

std::string DescribePictureIntervals(const PictureIntervals& judged, double offS) {
  char text[256];
  std::snprintf(text, sizeof text,
                "%zu of %zu intervals more than %.0f ms off (%.1f %%), the worst %+.1f ms; %zu of %zu pictures as "
                "early (%.1f %%); over %.1f s",
                judged.off, judged.intervals, offS * 1000, judged.Share() * 100, judged.worstMs, judged.early,
                judged.pictures, judged.EarlyShare() * 100, judged.spanS);
  return text;
}

ShownPictures WatchPictureTimes(StressPlayer& player, const std::string& address, double seconds, double settleS) {
  Mutex mutex;
  ShownPictures shown;
  player.WatchPictures([&](double place, StressClock::time_point at) {
    MutexLock lock(mutex);
    shown.emplace_back(place, at);
  });
  auto spanned = [&] {
    MutexLock lock(mutex);
    return !shown.empty() && shown.back().first - shown.front().first >= settleS + seconds;
  };
  const bool opened = player.Open(address);
  const StressClock::time_point end =
      StressClock::now() + std::chrono::microseconds(static_cast<int64_t>((settleS + seconds + 15) * 1e6));
  while (opened && !spanned() && StressClock::now() < end) player.Run(50);
  player.WatchPictures({});
  player.Close();
  if (!opened) return {};
  MutexLock lock(mutex);
  return shown;
}

std::string DescribeStress(const StressResult& result, size_t notes) {
  std::ostringstream out;
  out << result.broken << " of " << result.actions << " actions broken";
  for (const auto& [fault, count] : result.faults) out << "; " << fault << ": " << count;
  if (result.heldUp > 0) out << "; not judged, the machine held up: " << result.heldUp;
  for (size_t i = 0; i < result.notes.size() && i < notes; ++i) out << "\n  " << result.notes[i];
  return out.str();
}

}  // namespace larktest
