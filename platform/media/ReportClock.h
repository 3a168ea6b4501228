// How far a sound card has played a stream, kept from the sound server's timing reports.
//
// A report tells how far the card had played by some moment. Some servers tell it
// exactly as of that moment; others refresh it once per processing cycle (tens of
// milliseconds) and date it by when they answer, so that one report alone may be a
// cycle off either way. Following each report as it comes makes such a clock stand
// still and jump. This clock is a fit instead: the card's rate is taken from the slope
// of many reports (it follows a card that runs fast or slow, slowly), the position from
// their average, and the clock runs at that rate, sped up or slowed down by a bounded
// amount to close the distance gently. It never goes back, and stands exactly still
// while the card is stopped.
//
// Times are monotonic microseconds; positions are frames of the stream. Not thread-safe:
// the caller serialises every call (the sound sink under its mainloop's lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace larkmedia {

class ReportClock {
 public:
  // A clock standing at `position`, for a card meant to play `rate` frames a second.
  void Reset(double rate, int64_t now, double position);

  // The card starts playing from where the clock stands, the first sound coming out once
  // it has read `waitFrames` more into its own buffer (the sink's latency).
  void Start(int64_t now, double waitFrames);
  // The card stops: the clock stands from now where it reads.
  void Stop(int64_t now);
  // The position moves on to `position` at once (sound dropped by a flush was never
  // heard); never back. Earlier reports no longer count.
  void MoveTo(int64_t now, double position);

  // A report: at `at` the card had played up to `position`, and was playing or not (a
  // stream run dry stands until it is filled again). Ignored (false) while stopped, and
  // when absurd: not a number, from the future, or far off what the clock reads, unless
  // several in a row agree.
  bool Report(int64_t at, double position, bool playing, int64_t now);

  // The position at now; never less than any read before.
  double Read(int64_t now);

  bool Running() const { return running_; }
  // The card's rate against the one it is meant to have, as fitted (1 until known).
  double Ratio() const { return ratio_; }
  // The clock's own rate now, against the card's meant one.
  double Speed() const { return speed_; }

 private:
  struct Point {
    int64_t at;
    double position;
  };
  // Where the clock's line puts `t` (standing before startAt_ and while stopped).
  double Line(int64_t t) const;
  // Takes the line anew at now, from where the clock reads.
  void Anchor(int64_t now);
  void NewRun(int64_t now);
  // The fitted position at now from the run's reports, false without any.
  bool Target(int64_t now, double* target);
  void FitRatio();

  double rate_ = 48000;        // frames a second, as meant
  double ratio_ = 1;           // the card's rate against rate_, as fitted
  double ratioSd_ = 0.01;      // how unsure ratio_ is
  double runRatio_ = 1;        // ratio_ and ratioSd_ when the run began
  double runSd_ = 0.01;
  double speed_ = 1;           // the clock's rate against rate_
  bool running_ = false;
  bool stalled_ = false;       // the server said the stream ran dry
  int64_t anchorAt_ = 0;       // the line passes anchorPos_ at anchorAt_...
  double anchorPos_ = 0;
  int64_t startAt_ = 0;        // ...and stands before startAt_
  double runFrom_ = 0;         // where the run began: reports not past it show no play yet
  double lastRead_ = 0;
  int offReports_ = 0;         // absurd reports in a row
  std::deque<Point> run_;      // the reports since the card last started
};

}  // namespace larkmedia
