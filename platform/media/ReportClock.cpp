// The fit of ReportClock.h.
//
// The run is the reports since the card last started. Its slope, by least squares, is
// the card's rate; it is weighed against what was known before by how well the reports
// agree (an exact server's few reports are believed at once, a scattered one's only
// once they span seconds). The fitted position is the average of the latest reports,
// each carried to now at that rate. The clock runs at the card's rate plus a second's
// worth of the distance to the fitted position, at most half again or half less: a
// distance of 20 ms closes at 2 %, too little for a picture to show it, and no read
// 10 ms after another moves less than 5 or more than 15 ms.
#include "platform/media/ReportClock.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace larkmedia {
namespace {

constexpr double kUsPerSecond = 1'000'000;
// The reports kept: 30 s of them, 400 at most.
constexpr int64_t kRunSpanUs = 30'000'000;
constexpr size_t kRunPoints = 400;
// The latest reports averaged for the position.
constexpr size_t kAveraged = 8;
// The distance to the fitted position is closed at this much of it a second...
constexpr double kCloseEverySecond = 1.0;
// ...the clock running at most this much faster or slower than the card.
constexpr double kMostSlew = 0.5;
// How far off the card's meant rate it may be believed to run, and how unsure that is at
// least, however many runs agreed (so that a card whose rate changes, or another card,
// is still followed). Before any report it is taken as 1 give or take 1 % (a card's
// crystal is off by 0.01 % or so; one 2 % off is rare): ReportClock.h.
constexpr double kMostRatioOff = 0.1;
constexpr double kRatioLeastSd = 0.002;
// A report this far (seconds) off the clock is absurd, unless this many in a row agree.
constexpr double kAbsurdS = 1.0;
constexpr int kAbsurdInARow = 3;
// How far in the future a report may be dated (the server's clock against ours).
constexpr int64_t kFutureUs = 10'000;
constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

}  // namespace

void ReportClock::Reset(double rate, int64_t now, double position) {
  // The card's rate, as fitted, holds for the next stream on it.
  rate_ = rate > 0 ? rate : 48000;
  running_ = false;
  stalled_ = false;
  speed_ = ratio_;
  anchorAt_ = now;
  anchorPos_ = position;
  startAt_ = now;
  lastRead_ = position;
  offReports_ = 0;
  NewRun(now);
}

double ReportClock::Line(int64_t t) const {
  if (!running_ || startAt_ == kNever) return anchorPos_;
  const int64_t from = std::max(anchorAt_, startAt_);
  if (t <= from) return anchorPos_;
  return anchorPos_ + speed_ * rate_ * double(t - from) / kUsPerSecond;
}

double ReportClock::Read(int64_t now) {
  lastRead_ = std::max(lastRead_, Line(now));
  return lastRead_;
}

void ReportClock::Anchor(int64_t now) {
  anchorPos_ = Read(now);
  anchorAt_ = now;
}

void ReportClock::NewRun(int64_t now) {
  run_.clear();
  runRatio_ = ratio_;
  runSd_ = ratioSd_;
  runFrom_ = Read(now);
}

void ReportClock::Start(int64_t now, double waitFrames) {
  if (running_) return;
  Anchor(now);
  running_ = true;
  stalled_ = false;
  speed_ = ratio_;
  const double waitUs = std::max(waitFrames, 0.0) / (rate_ * ratio_) * kUsPerSecond;
  startAt_ = now + int64_t(std::min(waitUs, 10 * kUsPerSecond));
  offReports_ = 0;
  NewRun(now);
}

void ReportClock::Stop(int64_t now) {
  Anchor(now);
  running_ = false;
  stalled_ = false;
}

void ReportClock::MoveTo(int64_t now, double position) {
  Anchor(now);
  if (position > anchorPos_) anchorPos_ = lastRead_ = position;
  offReports_ = 0;
  NewRun(now);
}

void ReportClock::FitRatio() {
  // The slope of the reports that show play, by least squares, and how sure it is.
  double n = 0, meanT = 0, meanP = 0;
  const int64_t t0 = run_.front().at;
  for (const Point& p : run_) {
    if (p.position <= runFrom_) continue;
    ++n;
    meanT += double(p.at - t0) / kUsPerSecond;
    meanP += p.position;
  }
  if (n < 4) return;
  meanT /= n;
  meanP /= n;
  double stt = 0, stp = 0;
  for (const Point& p : run_) {
    if (p.position <= runFrom_) continue;
    const double dt = double(p.at - t0) / kUsPerSecond - meanT;
    stt += dt * dt;
    stp += dt * (p.position - meanP);
  }
  if (stt < 0.25) return;  // reports within half a second of each other tell no rate
  const double slope = stp / stt;
  double residuals = 0;
  for (const Point& p : run_) {
    if (p.position <= runFrom_) continue;
    const double dt = double(p.at - t0) / kUsPerSecond - meanT;
    const double r = (p.position - meanP - slope * dt) / rate_;
    residuals += r * r;
  }
  // The residuals' spread (seconds), never taken as less than a sample's worth of
  // scatter, gives the slope's standard error; the two estimates are weighed by it.
  const double spread = std::max(std::sqrt(residuals / std::max(n - 2, 1.0)), 1e-4);
  const double slopeSd = spread / std::sqrt(stt);
  const double fitted = std::clamp(slope / rate_, 1 - kMostRatioOff, 1 + kMostRatioOff);
  const double prior = runSd_ * runSd_, measured = slopeSd * slopeSd;
  ratio_ = (runRatio_ * measured + fitted * prior) / (prior + measured);
  ratioSd_ = std::max(std::sqrt(prior * measured / (prior + measured)), kRatioLeastSd);
}

bool ReportClock::Target(int64_t now, double* target) {
  double sum = 0;
  size_t n = 0;
  for (auto it = run_.rbegin(); it != run_.rend() && n < kAveraged; ++it) {
    if (it->position <= runFrom_) continue;
    sum += it->position + ratio_ * rate_ * double(now - it->at) / kUsPerSecond;
    ++n;
  }
  if (n == 0) return false;
  *target = sum / double(n);
  return true;
}

bool ReportClock::Report(int64_t at, double position, bool playing, int64_t now) {
  if (!running_ || !std::isfinite(position) || at > now + kFutureUs) return false;
  at = std::min(at, now);
  if (std::abs(position - Line(at)) > kAbsurdS * rate_) {
    if (++offReports_ < kAbsurdInARow) return false;
    // Several agree: the card is elsewhere than the clock thought.
    Anchor(now);
    NewRun(now);
    runFrom_ = std::min(runFrom_, position - 1);
  }
  offReports_ = 0;

  if (!playing) {
    // Run dry: the card stands (where the report says, if that is further on) until the
    // stream is filled again.
    Anchor(now);
    if (position > anchorPos_) anchorPos_ = lastRead_ = position;
    stalled_ = true;
    startAt_ = kNever;
    NewRun(now);
    return true;
  }
  if (stalled_) {
    stalled_ = false;
    Anchor(now);
    startAt_ = now;
    NewRun(now);
    runFrom_ = std::min(runFrom_, position - 1);
  }
  // Still waiting for the first sound, but the card already plays: it runs from now.
  if (now < startAt_ && position > runFrom_) {
    Anchor(now);
    startAt_ = now;
  }

  run_.push_back({at, position});
  while (run_.size() > kRunPoints || (run_.size() > 1 && run_.back().at - run_.front().at > kRunSpanUs))
    run_.pop_front();
  FitRatio();
  Anchor(now);
  double target = 0;
  if (Target(now, &target)) {
    const double distanceS = (target - anchorPos_) / rate_;
    speed_ = ratio_ * (1 + std::clamp(distanceS * kCloseEverySecond, -kMostSlew, kMostSlew));
  } else {
    speed_ = ratio_;
  }
  return true;
}

}  // namespace larkmedia
