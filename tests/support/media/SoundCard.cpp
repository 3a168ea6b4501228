#include "tests/support/media/SoundCard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

namespace larktest {
namespace {

constexpr size_t kSampleBytes = 4;
constexpr size_t kFrameBytes = kSampleBytes * SimulatedCard::kChannels;
// The pipe's size: four pages of 10.7 ms each. The sink writes whenever the pipe has a
// page free and renders a page at a time, so the pipe holds 25 to 40 ms and the sink
// 10.7 ms more at most: about what a card's buffer holds, and a pause (the sink cannot
// take back what it wrote) is silent within that. A pipe of two pages was seen to hold
// a page or less (a page partly read or partly written takes a whole one), so the sink
// was woken only once it was nearly empty and ran dry at the least delay; one of the
// default 64 KiB would keep 340 ms of sound beyond a pause.
constexpr int kPipeBytes = 16384;
// How long the reader sleeps between two reads: a card's period.
constexpr std::chrono::milliseconds kPeriod{1};
// The most it reads at once (a reader that fell behind catches up in steps).
constexpr size_t kMostFrames = SimulatedCard::kRate / 10;
constexpr size_t kDryKept = 1000;
// Real-time priorities: the server's for a card's thread (its default), and the card's
// own above it.
constexpr int kWriterPriority = 5;
constexpr int kReaderPriority = 10;

}  // namespace

SimulatedCard::SimulatedCard(std::string fifo, double ppm)
    : fifo_(std::move(fifo)), ppm_(ppm), rate_(kRate * (1 + ppm / 1e6)) {}

SimulatedCard::~SimulatedCard() { Stop(); }

std::shared_ptr<SimulatedCard> SimulatedCard::Start(const std::string& fifo, const CardOptions& options) {
  std::shared_ptr<SimulatedCard> card(new SimulatedCard(fifo, options.ppm));
  if (mkfifo(fifo.c_str(), 0600) != 0) {
    ADD_FAILURE() << "mkfifo " << fifo << ": " << std::strerror(errno);
    return nullptr;
  }
  // Without a writer yet: the open does not wait, and reads answer nothing until the
  // sink opens it.
  card->fd_ = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (card->fd_ < 0) {
    ADD_FAILURE() << "open " << fifo << ": " << std::strerror(errno);
    return nullptr;
  }
  if (fcntl(card->fd_, F_SETPIPE_SZ, kPipeBytes) < 0) {
    ADD_FAILURE() << "the pipe's size could not be set: " << std::strerror(errno);
    return nullptr;
  }
  card->t0_ = Clock::now();
  SimulatedCard* reader = card.get();
  card->reader_ = std::thread([reader] { reader->Read(); });
  sched_param priority{};
  priority.sched_priority = kReaderPriority;
  card->punctual_ = pthread_setschedparam(card->reader_.native_handle(), SCHED_FIFO, &priority) == 0;
  return card;
}

bool SimulatedCard::MakeWriterPunctual(int pid) {
  // PulseAudio names its pipe sink's thread so.
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name != "pipe-sink") continue;
    sched_param priority{};
    priority.sched_priority = kWriterPriority;
    return sched_setscheduler(std::atoi(task.path().filename().c_str()), SCHED_RR, &priority) == 0;
  }
  return false;
}

void SimulatedCard::Stop() {
  stop_ = true;
  if (reader_.joinable()) reader_.join();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

SimulatedCard::Clock::time_point SimulatedCard::TimeOf(uint64_t frame) const {
  return t0_ + std::chrono::duration_cast<Clock::duration>(
                   std::chrono::duration<double>(static_cast<double>(frame) / rate_));
}

uint64_t SimulatedCard::AddTap(Tap tap) {
  MutexLock lock(mutex_);
  const uint64_t id = nextTap_++;
  taps_[id] = std::move(tap);
  return id;
}

void SimulatedCard::Untap(uint64_t id) {
  MutexLock lock(mutex_);
  taps_.erase(id);
}

SimulatedCard::Health SimulatedCard::Fared() const {
  MutexLock lock(mutex_);
  return health_;
}

void SimulatedCard::Read() {
  std::vector<char> pending;  // bytes read that do not make a whole frame yet
  std::vector<char> block(kMostFrames * kFrameBytes);
  std::vector<int16_t> frames;
  uint64_t read = 0;  // frames read so far
  bool flowing = false;
  Clock::time_point last = t0_;
  while (!stop_) {
    const Clock::time_point now = Clock::now();
    const double gapMs = std::chrono::duration<double, std::milli>(now - last).count();
    last = now;
    // The frames due by now at the card's rate, and never one more.
    const auto due = static_cast<uint64_t>(std::chrono::duration<double>(now - t0_).count() * rate_);
    const size_t want = static_cast<size_t>(std::min<uint64_t>(due > read ? due - read : 0, kMostFrames));
    if (want > 0) {
      size_t wantBytes = want * kFrameBytes > pending.size() ? want * kFrameBytes - pending.size() : 0;
      while (wantBytes > 0) {
        const ssize_t n = ::read(fd_, block.data(), wantBytes);
        if (n < 0 && errno == EINTR) continue;
        // Empty (EAGAIN), or no writer (0): what is missing is played as silence.
        if (n <= 0) break;
        pending.insert(pending.end(), block.data(), block.data() + n);
        wantBytes -= static_cast<size_t>(n);
      }
      const size_t whole = std::min(pending.size() / kFrameBytes, want);
      frames.assign(want, 0);
      for (size_t i = 0; i < whole; ++i) {
        float sum = 0;
        for (int c = 0; c < kChannels; ++c) {
          float v = 0;
          std::memcpy(&v, pending.data() + i * kFrameBytes + c * kSampleBytes, kSampleBytes);
          sum += v;
        }
        frames[i] = static_cast<int16_t>(std::lround(std::clamp(sum / kChannels, -1.0f, 1.0f) * 32767));
      }
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(whole * kFrameBytes));
      MutexLock lock(mutex_);
      health_.frames += want;
      health_.silentFrames += want - whole;
      if (whole < want && flowing && health_.dryAt.size() < kDryKept) health_.dryAt.push_back(now);
      flowing = whole == want;
      health_.longestGapMs = std::max(health_.longestGapMs, gapMs);
      for (const auto& [id, tap] : taps_) tap(frames.data(), want, read, now);
      read += want;
    }
    std::this_thread::sleep_for(kPeriod);
  }
}

}  // namespace larktest
