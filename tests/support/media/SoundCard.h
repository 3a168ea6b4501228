// A simulated sound card with a clock of its own: the sound server's pipe sink writes
// into a FIFO, and a thread of the test reads it at the card's rate, 48,000 frames a
// second of the monotonic clock made faster or slower by the card's error (parts per
// million), never ahead of that pace: the pipe holds the sink back as a card's buffer
// does, and the sink's latency is what the pipe still holds. Sample n of what the card
// read is heard at T0 + n / rate, T0 being the moment it started reading.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/Mutex.h"

namespace larktest {

// The card a SoundServer plays into instead of its null sink.
struct CardOptions {
  // How much faster than 48 kHz the card's clock runs (negative: slower).
  double ppm = 0;
};

class SimulatedCard {
 public:
  using Clock = std::chrono::steady_clock;
  // Given what the card read from a frame on: the frames (mono, the channels' mean),
  // the number of the first, and the moment the card read them.
  using Tap = std::function<void(const int16_t* frames, size_t count, uint64_t first, Clock::time_point readAt)>;

  // The nominal rate (frames a second) and the pipe's format: stereo, 32-bit floats
  // (eight bytes a frame, so that a page of the pipe holds 10.7 ms; see SoundCard.cpp).
  static constexpr int kRate = 48000;
  static constexpr int kChannels = 2;
  static constexpr const char* kFormat = "float32le";

  // Makes the FIFO at path and starts reading it at once: the sink that opens it later
  // must find a reader, or it fills the pipe and waits. Records a test failure and
  // answers null when the FIFO cannot be made or read.
  static std::shared_ptr<SimulatedCard> Start(const std::string& fifo, const CardOptions& options);
  ~SimulatedCard();
  SimulatedCard(const SimulatedCard&) = delete;
  SimulatedCard& operator=(const SimulatedCard&) = delete;

  // Stops reading (at once: the reader never waits on the pipe).
  void Stop();

  // Gives the sound server's thread that writes the pipe (its pipe sink's thread in
  // process pid) the real-time priority the server gives a sound card's thread and not
  // this one's, so that on a busy machine the card runs dry no more often than a card
  // would. Answers whether it could (a process without the right to is left as it is).
  static bool MakeWriterPunctual(int pid);
  // Whether the reader runs at a real-time priority, as a card's clock keeps time
  // whatever else the machine does (where the process may not, it reads at the usual
  // priority: on a busy machine it then sleeps longer now and then, Health says how
  // long).
  bool Punctual() const { return punctual_; }

  const std::string& Fifo() const { return fifo_; }
  double Ppm() const { return ppm_; }
  // Frames a second of the monotonic clock.
  double Rate() const { return rate_; }
  // When frame n is heard.
  Clock::time_point TimeOf(uint64_t frame) const;

  // tap is given everything read from now on, on the card's thread, until Untap (which
  // returns once it is no longer running).
  uint64_t AddTap(Tap tap);
  void Untap(uint64_t id);

  // How the card fared: frames read, frames it played as silence because the pipe had
  // none when they were due, the moments the pipe ran dry just after it had given sound
  // (the sink fell behind, or its last stream ended; the first 1,000 kept), and the
  // longest the reader slept between two reads (a busy machine), ms.
  struct Health {
    uint64_t frames = 0;
    uint64_t silentFrames = 0;
    std::vector<Clock::time_point> dryAt;
    double longestGapMs = 0;
  };
  Health Fared() const;

 private:
  SimulatedCard(std::string fifo, double ppm);
  void Read();

  std::string fifo_;
  double ppm_ = 0;
  double rate_ = kRate;
  Clock::time_point t0_;
  int fd_ = -1;
  bool punctual_ = false;
  std::atomic<bool> stop_{false};
  std::thread reader_;

  mutable Mutex mutex_;
  std::map<uint64_t, Tap> taps_ LARK_GUARDED_BY(mutex_);
  uint64_t nextTap_ LARK_GUARDED_BY(mutex_) = 1;
  Health health_ LARK_GUARDED_BY(mutex_);
};

}  // namespace larktest
