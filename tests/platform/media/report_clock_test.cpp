// The sound sink's clock, fitted to timing reports, on made-up cards and servers: a
// server that reports exactly, and one that refreshes its report once per processing
// cycle of 2048 frames and dates it by when it answers (so that each report is up to
// half a cycle off either way), on cards that run on time, 0.1 % and 2 % off.
#include "platform/media/ReportClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 48000;
constexpr int64_t kMs = 1000;

// A card playing a stream: it starts at `startUs` once it has filled its own buffer of
// `latencyUs`, then plays at its own rate.
struct Card {
  double ppm = 0;
  int64_t startUs = 0;
  int64_t latencyUs = 0;
  double Ratio() const { return 1 + ppm / 1e6; }
  // How far it has played at t (frames).
  double PlayedAt(int64_t t) const {
    const int64_t from = startUs + latencyUs;
    return t <= from ? 0 : double(t - from) * kRate * Ratio() / 1e6;
  }
};

enum class Server { kExact, kCycled };

// What the server reports when asked at t: exactly, or as of the middle of the cycle
// it last refreshed its figures in, dated t.
double Reported(Server server, const Card& card, int64_t t) {
  if (server == Server::kExact) return card.PlayedAt(t);
  const double cycleUs = 2048 / (kRate * card.Ratio()) * 1e6;
  const double k = std::floor(double(t) / cycleUs);
  return card.PlayedAt(int64_t(k * cycleUs + cycleUs / 2));
}

struct Judged {
  double worstFromStartMs = 0;    // the clock against the card, over the whole run
  double worstSettledMs = 0;      // the same after the first 10 s
  double mostStandMs = 0;         // the largest shortfall of a 10 ms read's step once playing
  double mostJumpMs = 0;          // the largest excess of one
  bool wentBack = false;
};

// Plays `seconds` on the card, reports asked every 100 ms and answered 1 ms later, the
// clock read every 10 ms (its step judged once both it and the card play).
Judged Play(Server server, const Card& card, int seconds) {
  larkmedia::ReportClock clock;
  clock.Reset(kRate, 0, 0);
  clock.Start(card.startUs, double(card.latencyUs) * kRate / 1e6);
  Judged j;
  double last = 0;
  int64_t nextReport = card.startUs + 100 * kMs;
  const int64_t end = card.startUs + int64_t(seconds) * 1'000'000;
  for (int64_t t = card.startUs; t <= end; t += 10 * kMs) {
    while (nextReport + kMs <= t) {
      clock.Report(nextReport, Reported(server, card, nextReport), true, nextReport + kMs);
      nextReport += 100 * kMs;
    }
    const double read = clock.Read(t);
    const double offMs = std::abs(read - card.PlayedAt(t)) / kRate * 1000;
    j.worstFromStartMs = std::max(j.worstFromStartMs, offMs);
    if (t >= card.startUs + 10'000'000) j.worstSettledMs = std::max(j.worstSettledMs, offMs);
    if (read < last) j.wentBack = true;
    if (t > card.startUs + card.latencyUs + 500 * kMs) {
      const double stepMs = (read - last) / kRate * 1000;
      j.mostStandMs = std::max(j.mostStandMs, 10 - stepMs);
      j.mostJumpMs = std::max(j.mostJumpMs, stepMs - 10);
    }
    last = read;
  }
  return j;
}

TEST(ReportClock, FollowsTheCardEvenlyWhetherTheServerReportsExactlyOrOncePerCycle) {
  struct Case {
    Server server;
    double ppm;
    double settledMs;  // how near the card once settled
  } cases[] = {
      {Server::kExact, 0, 1},       {Server::kExact, 1000, 1},     {Server::kExact, -1000, 1},
      {Server::kExact, 20000, 2},   {Server::kExact, -20000, 2},   {Server::kCycled, 0, 10},
      {Server::kCycled, 1000, 10},  {Server::kCycled, -1000, 10},  {Server::kCycled, 20000, 12},
      {Server::kCycled, -20000, 12},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.server == Server::kExact ? "exact" : "cycled") + " server, card " +
                             std::to_string(int(c.ppm)) + " ppm";
    Card card;
    card.ppm = c.ppm;
    card.startUs = 5'000'000;
    card.latencyUs = 40 * kMs;
    const Judged j = Play(c.server, card, 60);
    std::printf("%s: %.1f ms off at worst, %.1f ms once settled; steps %.2f ms short, %.2f ms long at worst\n",
                name.c_str(), j.worstFromStartMs, j.worstSettledMs, j.mostStandMs, j.mostJumpMs);
    EXPECT_FALSE(j.wentBack) << name;
    EXPECT_LE(j.worstFromStartMs, 45) << name;
    EXPECT_LE(j.worstSettledMs, c.settledMs) << name;
    // Between reads 10 ms apart it moves 5 to 15 ms: never stands nor jumps.
    EXPECT_LE(j.mostStandMs, 5) << name;
    EXPECT_LE(j.mostJumpMs, 5) << name;
  }
}

// A clock that followed the last report alone stood still and jumped by tens of
// milliseconds on a server that reports once per cycle: the fit's steps stay within
// a millisecond of 10 ms once it has settled.
TEST(ReportClock, ScatteredReportsMoveItSmoothly) {
  Card card;
  card.startUs = 1'000'000;
  card.latencyUs = 20 * kMs;
  larkmedia::ReportClock clock;
  clock.Reset(kRate, 0, 0);
  clock.Start(card.startUs, double(card.latencyUs) * kRate / 1e6);
  double last = 0, worst = 0;
  int64_t nextReport = card.startUs + 100 * kMs;
  for (int64_t t = card.startUs; t <= card.startUs + 30'000'000; t += 10 * kMs) {
    while (nextReport + kMs <= t) {
      clock.Report(nextReport, Reported(Server::kCycled, card, nextReport), true, nextReport + kMs);
      nextReport += 100 * kMs;
    }
    const double read = clock.Read(t);
    if (t > card.startUs + 10'000'000) worst = std::max(worst, std::abs((read - last) / kRate * 1000 - 10));
    last = read;
  }
  EXPECT_LE(worst, 1.0);
}

// Stopped, it stands exactly where it read, and started again it goes on from there
// (the first sound after the start waiting on the sink's latency); reports while
// stopped are not taken.
TEST(ReportClock, StandsExactlyStillWhileStoppedAndGoesOnFromThere) {
  larkmedia::ReportClock clock;
  clock.Reset(kRate, 0, 1000);
  clock.Start(0, 0);
  for (int64_t t = 100 * kMs; t <= 2'000'000; t += 100 * kMs) clock.Report(t, 1000 + double(t) * 0.048, true, t);
  const double before = clock.Read(2'000'000);
  EXPECT_NEAR(before, 1000 + 96000, 48);
  clock.Stop(2'000'000);
  EXPECT_FALSE(clock.Report(2'100'000, 1000 + 100'800, true, 2'100'000));
  for (int64_t t = 2'000'000; t <= 5'000'000; t += 250 * kMs) EXPECT_EQ(clock.Read(t), before) << t;
  clock.Start(5'000'000, 480);  // 10 ms of latency
  EXPECT_EQ(clock.Read(5'005'000), before);
  EXPECT_NEAR(clock.Read(5'110'000), before + 4800, 48);
}

// A stream run dry stands until it is filled again, then plays on; a flush moves it on
// at once, never back.
TEST(ReportClock, StandsWhileRunDryAndMovesOnAtAFlush) {
  larkmedia::ReportClock clock;
  clock.Reset(kRate, 0, 0);
  clock.Start(0, 0);
  int64_t t = 0;
  for (t = 100 * kMs; t <= 3'000'000; t += 100 * kMs) clock.Report(t, double(t) * 0.048, true, t);
  EXPECT_TRUE(clock.Report(3'100'000, 148'800, false, 3'100'000));
  const double dry = clock.Read(3'100'000);
  EXPECT_NEAR(dry, 148'800, 48);
  EXPECT_EQ(clock.Read(3'600'000), dry);
  // Filled again at 4 s.
  for (t = 4'000'000; t <= 6'000'000; t += 100 * kMs)
    clock.Report(t, dry + double(t - 4'000'000) * 0.048, true, t);
  EXPECT_NEAR(clock.Read(6'000'000), dry + 96'000, 48 * 20);

  const double before = clock.Read(6'000'000);
  clock.Stop(6'000'000);
  clock.MoveTo(6'000'000, before - 5000);
  EXPECT_EQ(clock.Read(6'000'000), before) << "a flush moved it back";
  clock.MoveTo(6'000'000, before + 5000);
  EXPECT_EQ(clock.Read(6'000'000), before + 5000);
}

// Reports that cannot be true are not taken: a position not a number, one dated in the
// future, and one of a latency that wrapped round (hours ahead or behind); several in
// a row that agree are the card's new place.
TEST(ReportClock, IgnoresAbsurdReports) {
  larkmedia::ReportClock clock;
  clock.Reset(kRate, 0, 0);
  clock.Start(0, 0);
  int64_t t = 0;
  for (t = 100 * kMs; t <= 2'000'000; t += 100 * kMs) clock.Report(t, double(t) * 0.048, true, t);
  const double absurd[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           96'000 + 3600.0 * kRate, 96'000 - 3600.0 * kRate};
  for (double position : absurd) EXPECT_FALSE(clock.Report(2'000'000, position, true, 2'000'000)) << position;
  EXPECT_FALSE(clock.Report(2'500'000, 96'000, true, 2'000'000)) << "dated in the future";
  EXPECT_NEAR(clock.Read(2'000'000), 96'000, 48);
  for (t = 2'100'000; t <= 3'000'000; t += 100 * kMs) clock.Report(t, double(t) * 0.048, true, t);
  EXPECT_NEAR(clock.Read(3'000'000), 144'000, 48);
  // The card is 2 s on (its stream was moved to another sink, say): the clock follows,
  // at most half again as fast as the card.
  for (t = 3'100'000; t <= 3'300'000; t += 100 * kMs)
    EXPECT_EQ(clock.Report(t, double(t) * 0.048 + 2 * kRate, true, t), t == 3'300'000) << t;
  double last = clock.Read(3'300'000);
  for (t = 3'310'000; t <= 12'000'000; t += 10 * kMs) {
    if (t % (100 * kMs) == 0) clock.Report(t, double(t) * 0.048 + 2 * kRate, true, t);
    const double read = clock.Read(t);
    ASSERT_LE(read - last, 15 * 48.0 + 1) << t;
    last = read;
  }
  EXPECT_NEAR(clock.Read(12'000'000), 576'000 + 2 * kRate, 48 * 10);
}

}  // namespace
