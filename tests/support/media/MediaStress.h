// Pauses and seeks judged as a listener judges them: a sound server of the caller's
// own (PulseAudio, or PipeWire's PulseAudio service, with a null sink whose monitor is
// recorded; or PulseAudio with a simulated sound card whose clock is its own,
// SoundCard.h), media whose sound tells where they are,
// and a plan of seeded actions played on a player, ours or GStreamer's own playbin.
// Each action is judged from what was heard and from the position, state and pictures
// the player told meanwhile.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/rtl/Mutex.h"
#include "tests/support/Peers.h"
#include "tests/support/media/SoundCard.h"

namespace larktest {

using StressClock = std::chrono::steady_clock;

// The tone of the telling media: at second s of the file a sine of this pitch (it
// rises 10 Hz a second, from 300 Hz).
inline double TellingHz(double second) { return 300 + 10 * second; }

// Media of the given length whose sound tells where they are, made by ffmpeg in the kind
// the path's extension names: ".mp3" (CBR 128 kb/s mono; vbr: VBR), ".wmv" (WMV 2 and
// WMA, a key frame every second), ".m4v" (H.264 and AAC, a key frame every 2 s), ".m4a"
// (AAC). Videos show a moving picture. Records a test failure when ffmpeg fails.
bool MakeTellingMedia(const std::string& path, int seconds, bool vbr = false);

// Which sound server the tests start: the PulseAudio daemon, or PipeWire with its
// PulseAudio service (pipewire, its session manager wireplumber, and pipewire-pulse),
// which the players reach through the same protocol but which answers its timing
// differently.
enum class SoundServerKind { PulseAudio, PipeWire };

// "PulseAudio" or "PipeWire" (a test's name may carry it).
const char* SoundServerKindName(SoundServerKind kind);
inline void PrintTo(SoundServerKind kind, std::ostream* out) { *out << SoundServerKindName(kind); }
// Both kinds, for tests made for each.
std::vector<SoundServerKind> SoundServerKinds();
// Empty when this machine has the programs the kind needs (and, for PipeWire, a
// WirePlumber configuration of a style it knows: 0.4's Lua scripts or 0.5's profiles);
// else why it cannot be started (what is missing), for a test to say why it is skipped.
std::string SoundServerMissing(SoundServerKind kind);

// A sound server of the caller's own with one sink, "out" (48 kHz, stereo), reached by a
// socket in a folder of its own: a null sink, which keeps the system's time, or (on
// PulseAudio) with a card a pipe sink that plays into a simulated card (SoundCard.h),
// which keeps the card's. Start points this process's sound at it (PULSE_SERVER and the
// runtime folders), and the players made afterwards play into it. PipeWire's processes
// are given a D-Bus session of their own and no system bus, and configurations that
// open no device of the machine.
class SoundServer {
 public:
  explicit SoundServer(SoundServerKind kind = SoundServerKind::PulseAudio) : kind_(kind) {}
  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;
  // Records a test failure and answers false when it does not answer within 10 s (on
  // PipeWire: until its null sink is the default one), or when the kind cannot be
  // started here (SoundServerMissing), or when a card is asked of PipeWire (its pipe
  // sink keeps the system's time, not the reader's). May be called again after Stop.
  bool Start(std::optional<CardOptions> card = std::nullopt);
  // Stops the server, then the card (neither waits on the other).
  void Stop();
  SoundServerKind Kind() const { return kind_; }
  // What a client of it needs in its environment.
  std::map<std::string, std::string> Env() const;
  // The process that speaks PulseAudio's protocol (pulseaudio, or pipewire-pulse).
  pid_t Pid() const { return pulse_.Pid(); }
  // What the server wrote so far (for a failure's message).
  std::string Log() const;
  // The card it plays into; null on a null sink.
  std::shared_ptr<SimulatedCard> Card() const { return card_; }

 private:
  bool StartPulseAudio(std::optional<CardOptions> card);
  bool StartPipeWire();
  // Writes the configurations of PipeWire's three programs into the folder.
  bool WritePipeWireConfig();
  // The environment of PipeWire's processes.
  std::map<std::string, std::string> PipeWireEnv() const;

  SoundServerKind kind_;
  TempDir dir_;
  PeerProcess pulse_;
  // PipeWire's own: its D-Bus session, the daemon and the session manager.
  PeerProcess bus_, pipewire_, wireplumber_;
  std::string socket_;
  std::shared_ptr<SimulatedCard> card_;
};

// What the recording heard at a moment: the place in the telling media the tone tells
// (seconds), or silence.
struct HeardPoint {
  StressClock::time_point at;
  bool silent = false;
  double place = -1;  // -1 where no clean tone is heard (silence, or a change of place)
};

// What was heard (mono, 48 kHz): parec on the null sink's monitor, each block timed as it
// arrives; or on a simulated card, what the card read, each sample timed when the card
// hears it.
// parec's blocks are timed as the reader gets them. On a busy machine parec or the
// reader is held up now and then, and the blocks of that stretch come late and all at
// once, as if their sound had been played late and fast. The sound came evenly: within a
// stretch the samples are as far apart as their count says. So each block (its arrival,
// and the count of samples up to its end) is timed by its count from the most prompt
// arrival among it and the blocks of the second after it (the least of arrival less
// count over rate): a late block takes its time from a prompt one after it. Only a
// second and more of nothing but late blocks, or samples lost, moves the times on.
std::vector<std::pair<StressClock::time_point, size_t>> SteadyArrivals(
    const std::vector<std::pair<StressClock::time_point, size_t>>& arrivals, double rate);

class SoundRecording {
 public:
  SoundRecording() = default;
  ~SoundRecording();
  SoundRecording(const SoundRecording&) = delete;
  SoundRecording& operator=(const SoundRecording&) = delete;
  // parec on the server whose clients' environment is env (SoundServer::Env). Records a
  // test failure and answers false when no sound arrives within 5 s.
  bool Start(const std::map<std::string, std::string>& env);
  // On the server: its card when it has one, else parec as above.
  bool Start(const SoundServer& server);
  // Waits (3 s at most) until the recording reaches past t.
  bool ReachPast(StressClock::time_point t);
  void Stop();
  // What was heard every 10 ms.
  std::vector<HeardPoint> Heard() const;
  // The samples so far, and for each block when its last sample was heard (on a card:
  // by the card; from parec: SteadyArrivals) and how many samples had come with it.
  std::vector<int16_t> Samples() const;
  std::vector<std::pair<StressClock::time_point, size_t>> Arrivals() const;
  // When sample i of Samples() was heard, by the arrivals (the block that carried it, less
  // the samples after it at the rate heard); StressClock's zero for one not recorded.
  StressClock::time_point TimeOf(size_t i) const;
  // Samples a second of the monotonic clock: 48,000, or the card's rate.
  double Rate() const { return rate_; }
  // The card it records, until Stop; null for parec.
  std::shared_ptr<SimulatedCard> Card() const { return card_; }

 private:
  void Read();

  TempDir dir_;
  std::string fifo_;
  PeerProcess parec_;
  int fd_ = -1;  // the reader's
  std::thread reader_;
  std::shared_ptr<SimulatedCard> card_;
  uint64_t tap_ = 0;
  double rate_ = SimulatedCard::kRate;
  mutable Mutex mutex_;
  std::vector<int16_t> samples_ LARK_GUARDED_BY(mutex_);
  // For each block read: when it arrived and how many samples had come with it.
  std::vector<std::pair<StressClock::time_point, size_t>> arrivals_ LARK_GUARDED_BY(mutex_);
};

// What a player does, seen from outside: ours through its transport bar, GStreamer's own
// through playbin's calls.
class StressPlayer {
 public:
  virtual ~StressPlayer() = default;
  // Starts the address and waits (15 s at most) until it plays.
  virtual bool Open(const std::string& address) = 0;
  virtual bool CanSeek() = 0;
  // A click on the seek bar at this fraction of its length (a drag ending there when
  // drag); answers the place asked, in seconds.
  virtual double Click(double fraction, bool drag) = 0;
  // Right (+1), Left (-1) or Home (0); answers the place asked.
  virtual double Key(int direction) = 0;
  // Space: pause or play.
  virtual void PlayPause() = 0;
  // Lets the player work for ms milliseconds (its message loop, or a wait).
  virtual void Run(int ms) = 0;
  // What it tells now: position in seconds (-1 unknown), whether it says it plays,
  // whether it says it ended, and the pictures shown so far.
  virtual double Position() = 0;
  virtual bool SaysPlaying() = 0;
  virtual bool SaysEnded() = 0;
  virtual uint64_t Pictures() = 0;
  // shown is told of each picture as the player shows it, on the player's pipeline
  // thread: its place in the media (s) and when; empty to stop (once this returns, the
  // one before is not called again).
  virtual void WatchPictures(std::function<void(double place, StressClock::time_point at)> shown) = 0;
  // Stops and lets the address go.
  virtual void Close() = 0;
};

// The actions of a run: the seed makes the same plan on any machine.
struct StressOptions {
  unsigned seed = 1;
  int actions = 40;
  bool seeks = true;         // seeks by the bar and keys (else pauses and plays alone)
  double length = 0;         // of the media, seconds
  double placeTolerance = 0.5;  // how near the place asked a seek is heard (s)
  double dragTolerance = 0.5;   // the same for a drag (a video's key-frame interval)
  bool video = false;        // pictures must move on while it plays
  // How long it plays after each action (s), and how long a pause holds at most: an
  // action's window must leave time to hear it (1 s) and see it play on.
  double gapMin = 1.3, gapMax = 2.5, holdMax = 2.0;
  // A file that receives, when set, what was heard, told and done, line by line.
  std::string keep;
};

struct StressResult {
  int actions = 0;
  int broken = 0;
  // Broken actions by what was wrong ("seek heard elsewhere", ...).
  std::map<std::string, int> faults;
  // One line for each broken action.
  std::vector<std::string> notes;
  // Actions that would have been broken while the machine held the process up (from a
  // quarter of a second before the action until the next, a thread of the run's own
  // that sleeps 5 ms at a time woke 50 ms or more late, or a thread of the process was
  // kept waiting to run 80 ms of 200): what was heard then tells of the machine, not of
  // the player. Not counted as broken; each has a line in notes.
  int heldUp = 0;
  // Milliseconds from each seek until its place was heard, and from each pause until
  // silence.
  std::vector<double> seekMs, pauseMs;
  // The position told against the place heard at the same moment while playing (ms):
  // the median and the largest difference.
  double toldMedianMs = 0, toldMaxMs = 0;
  bool ran = false;  // false when the player could not be opened or driven
};

// The pictures a player handed on, in order: each one's place in the media (s) and when.
using ShownPictures = std::vector<std::pair<double, StressClock::time_point>>;

// How evenly pictures came. The pipeline hands each picture on when its clock (the sound
// sink's) reaches it, so a clock that stands still and then jumps shows as pictures
// bunched and spaced out. An interval between two pictures handed on one after the
// other is off when it differs by more than offS from the time between their places
// (a picture dropped as late leaves a longer interval, which is not off).
struct PictureIntervals {
  size_t intervals = 0;
  size_t off = 0;
  double worstMs = 0;  // the interval farthest from its places' time, less that time
  double spanS = 0;    // of the places judged
  // Pictures handed on more than offS before their time, that time being told by the
  // pictures around them: the median, over the second about each, of when a picture
  // came less its place. A busy machine delays a hand-off, but only a clock that jumps
  // on hands one on early.
  size_t pictures = 0;
  size_t early = 0;
  double EarlyShare() const { return pictures == 0 ? 1 : static_cast<double>(early) / static_cast<double>(pictures); }
  double Share() const { return intervals == 0 ? 1 : static_cast<double>(off) / static_cast<double>(intervals); }
};

// The intervals from settleS after the stream started on (the start, from the second
// place shown, the first being perhaps the preroll's, is another matter); places that
// do not move on are passed over.
PictureIntervals JudgePictureIntervals(const ShownPictures& shown, double settleS = 1.0, double offS = 0.015);
// "3 of 270 intervals more than 15 ms off (1.1 %), the worst +17.8 ms; 0 of 271 pictures
// as early (0.0 %); over 9.0 s".
std::string DescribePictureIntervals(const PictureIntervals& judged, double offS = 0.015);

// Opens the address on the player and notes every picture it hands on until their places
// span settleS + seconds (or that and 15 s more have passed), then stops watching and
// closes it. Empty when it could not be opened.
ShownPictures WatchPictureTimes(StressPlayer& player, const std::string& address, double seconds,
                                double settleS = 1.0);

// Plays the plan on the player, recording meanwhile, and judges every action.
StressResult RunStress(StressPlayer& player, const std::string& address, SoundRecording& recording,
                       const StressOptions& options);

// The result in a line or two, with the first notes.
std::string DescribeStress(const StressResult& result, size_t notes = 5);

}  // namespace larktest
