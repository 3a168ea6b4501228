// Pauses and seeks judged by ear: the player plays into a PulseAudio server of the
// test's own whose null sink's monitor is recorded, the media's tone tells where the
// sound is, and a seeded plan of clicks, drags, keys, quick double presses and pauses
// is judged from what was heard and from the position the player told meanwhile (the
// long form, several hundred actions beside GStreamer's own player, is the players'
// benchmark: bench_media --only=stress).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/media/MediaPlayers.h"
#include "platform/media/MediaTransportBar.h"
#include "platform/sim/Input.h"
#include "platform/sim/Media.h"
#include "platform/vcl/Forms.h"
#include "tests/support/HttpPeers.h"
#include "tests/support/MediaFiles.h"
#include "tests/support/Peers.h"
#include "tests/support/Pump.h"
#include "tests/support/media/FlakyServer.h"
#include "tests/support/media/MediaStress.h"
#include "tests/support/media/StressPlayers.h"

namespace {

class ByEar : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start());
    sim::UseRealMediaSinks();
  }
  void TearDown() override {
    sim::UseFakeMediaSinks();
    server_.Stop();
  }

  // Plays the plan on a player on a form, over HTTP from nginx.
  larktest::StressResult Run(const std::string& name, int seconds, larktest::StressOptions options) {
    const std::string file = dir_.Path() + name;
    if (!larktest::MakeTellingMedia(file, seconds)) return {};
    larktest::NginxServer nginx;
    if (!nginx.Start() || nginx.WriteFile(name, larktest::ReadFileBytes(file)).empty()) return {};
    larktest::SoundRecording recording;
    if (!recording.Start(server_.Env())) return {};
    TForm form(nullptr);
    form.SetBounds(50, 50, 360, 420);
    TWindowsMediaPlayer player(&form);
    player.SetParent(&form);
    player.SetBounds(10, 10, 320, 348);
    form.Show();
    larktest::PumpUntilIdle(3000);
    options.length = seconds;
    std::unique_ptr<larktest::StressPlayer> driven = larktest::MakeBarPlayer(player);
    larktest::StressResult result = larktest::RunStress(*driven, nginx.Url("/" + name), recording, options);
    recording.Stop();
    if (!result.ran) {
      notRun_ = "the bar says \"" + player.GetTransportBar()->GetStatusText() + "\"" +
                (player.GetTransportBar()->Focused() ? "" : ", and it could not be given the focus");
    }
    return result;
  }

  larktest::TempDir dir_;
  larktest::SoundServer server_;
  std::string notRun_;  // what the bar showed when the player could not be driven
};

// Every pause is silent within 100 ms and plays on from where it stopped; every seek
// (a click, a drag, Left, Right, Home, Right pressed two or three times quickly) is
// heard from its place within 1 s and plays on from there; the time the player tells
// follows the sound within 0.2 s; an action during which the machine held the process up
// is not judged (half of them at most). Before, about one seek in four was heard elsewhere
// (a state asked of the element while a seek's preroll was under way kept the running
// time of the stretch before it) and one in a hundred left the time standing for good
// while the sound played on (the sound server sink's clock).
TEST_F(ByEar, PausesAndSeeksOfAnMp3OverHttpAreHeardWhereTheyAsk) {
  larktest::StressOptions options;
  options.seed = 7;
  options.actions = 40;
  // Shorter than the benchmark's: a second and a bit to hear each action play on.
  options.gapMin = 1.05;
  options.gapMax = 1.35;
  options.holdMax = 0.6;
  const larktest::StressResult result = Run("telling.mp3", 90, options);
  ASSERT_TRUE(result.ran) << "the player did not play the MP3: " << notRun_;
  EXPECT_EQ(result.actions, 40);
  EXPECT_EQ(result.broken, 0) << larktest::DescribeStress(result, 40);
  EXPECT_LE(result.heldUp, 20) << "the machine was too busy to judge the player: "
                               << larktest::DescribeStress(result, 40);
  if (result.heldUp > 0) std::printf("%s\n", larktest::DescribeStress(result, 40).c_str());
}

using larktest::StressClock;

// The recording's blocks timed by their count where parec or its reader was held up: a
// burst of late blocks is timed where its sound was played, a late block beside prompt
// ones takes their time, and a lasting lag (samples the server dropped) moves the times
// on after a second. Before, a stretch held up 0.35 s on a busy machine read as the
// sound standing still and then playing fast, and the judge called a seek broken.
TEST(ByEarRecording, BlocksHeldUpAreTimedByTheirCount) {
  constexpr double kRate = 48000;
  constexpr size_t kBlock = 2048;
  const StressClock::time_point zero{std::chrono::seconds(1000)};
  auto due = [&](size_t k, double lateS) {
    return zero + std::chrono::microseconds(std::llround((static_cast<double>((k + 1) * kBlock) / kRate + lateS) * 1e6));
  };
  struct Case {
    const char* what;
    std::function<double(size_t)> late;  // how late block k arrives (s)
    std::function<double(size_t)> expected;  // how late it is timed (s)
  };
  const Case cases[] = {
      {"prompt", [](size_t) { return 0.002; }, [](size_t) { return 0.002; }},
      {"a burst after 0.35 s held up",
       [&](size_t k) {
         // Blocks 40 to 48 come together when block 48 is due.
         return k >= 40 && k <= 48 ? static_cast<double>((48 - k) * kBlock) / kRate + 0.002 : 0.002;
       },
       [](size_t) { return 0.002; }},
      {"one late block", [](size_t k) { return k == 30 ? 0.040 : 0.002; }, [](size_t) { return 0.002; }},
      {"0.3 s lost at block 60",
       [](size_t k) { return k >= 60 ? 0.302 : 0.002; },
       [](size_t k) { return k >= 60 ? 0.302 : 0.002; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<StressClock::time_point, size_t>> arrivals;
    for (size_t k = 0; k < 120; ++k) arrivals.push_back({due(k, c.late(k)), (k + 1) * kBlock});
    const auto steady = larktest::SteadyArrivals(arrivals, kRate);
    ASSERT_EQ(steady.size(), arrivals.size());
    for (size_t k = 0; k < steady.size(); ++k) {
      EXPECT_EQ(steady[k].second, arrivals[k].second);
      const double off = std::chrono::duration<double>(steady[k].first - due(k, c.expected(k))).count();
      EXPECT_NEAR(off, 0, 0.0005) << "block " << k;
    }
  }
}

// What the recording tells of a stretch of time. The player's loop runs while it waits
// for the recording to reach a moment.
struct Listener {
  larktest::SoundRecording& recording;
  void Await(StressClock::time_point t) {
    larktest::PumpUntil([&] { return StressClock::now() > t; }, 10000);
    recording.ReachPast(t);
  }
  // The first moment in [from, from + withinS] when the tone told a place within
  // tolerance of `place`; StressClock's zero when it was not heard so.
  StressClock::time_point Heard(StressClock::time_point from, double withinS, double place, double tolerance = 0.5) {
    const StressClock::time_point until = from + std::chrono::milliseconds(static_cast<int>(withinS * 1000));
    Await(until);
    for (const larktest::HeardPoint& p : recording.Heard())
      if (p.at >= from && p.at <= until && !p.silent && p.place >= 0 && std::abs(p.place - place) <= tolerance)
        return p.at;
    return {};
  }
  // Whether nothing was heard in [from, until].
  bool Silent(StressClock::time_point from, StressClock::time_point until) {
    Await(until);
    for (const larktest::HeardPoint& p : recording.Heard())
      if (p.at >= from && p.at <= until && !p.silent) return false;
    return true;
  }
  // The last place the tone told before t (-1 when none).
  double PlaceBefore(StressClock::time_point t) {
    Await(t);
    double place = -1;
    for (const larktest::HeardPoint& p : recording.Heard())
      if (p.at <= t && !p.silent && p.place >= 0) place = p.place;
    return place;
  }
};

// A server that holds a seek's answer after its headers, then one that sends slower than
// the stream plays, judged by ear: while the seek waits the bar never says "Playing" and
// nothing is heard; a click elsewhere a second later is heard from its place within a
// second; Space is silent at once and plays on from where it stopped; with the buffer
// running low the bar says so, a pause then holds (silent, "Paused") once the server is
// fast again, and Space plays on from where it stopped. Before, the stalled seek held
// every control until another episode was opened, and the pause left the bar saying
// "Playing".
TEST_F(ByEar, AServerThatStallsOrSlowsHoldsNoControl) {
  const std::string file = dir_.Path() + "telling.mp3";
  ASSERT_TRUE(larktest::MakeTellingMedia(file, 60));
  const std::string mp3 = larktest::ReadFileBytes(file);
  // The byte where second s of the MP3 (16,000 bytes a second after its head) lies.
  const auto byteAt = [&](double s) { return static_cast<uint64_t>(static_cast<double>(mp3.size()) * s / 60); };
  larktest::FlakyServer server(mp3, "audio/mpeg");
  ASSERT_TRUE(server.Start());
  larktest::SoundRecording recording;
  ASSERT_TRUE(recording.Start(server_.Env()));
  Listener ear{recording};
  TForm form(nullptr);
  form.SetBounds(50, 50, 360, 120);
  TWindowsMediaPlayer player(&form);
  player.SetParent(&form);
  player.SetBounds(10, 10, 304, 45);
  form.Show();
  TMediaTransportBar& bar = *player.GetTransportBar();
  const auto click = [&](TTransportPart part, double fraction) {
    const TRect r = bar.PartRect(part);
    sim::Click(bar.GetHandle(), r.left + static_cast<int>((r.right - r.left) * fraction), (r.top + r.bottom) / 2);
    larktest::PumpPending();
    return StressClock::now();
  };
  const auto space = [&] {
    sim::PressKey(VK_SPACE);
    larktest::PumpPending();
    return StressClock::now();
  };
  // Runs the loop for ms, noting whether the bar said "Playing" meanwhile.
  bool saidPlaying = false;
  const auto run = [&](int ms) {
    larktest::PumpUntil(
        [&] {
          if (bar.GetStatusText().rfind("Playing", 0) == 0) saidPlaying = true;
          return false;
        },
        ms);
  };
  player.SetURL(server.Url("/telling.mp3"));
  ASSERT_TRUE(larktest::PumpUntil(
      [&] { return player.GetplayState() == wmppsPlaying && sim::ViewMediaPlayer(player).position > 1; }, 15000))
      << bar.GetStatusText();
  click(tpText, 0.5);

  // The seek to the middle is held by the server.
  server.StallRangesFrom(1);
  const StressClock::time_point stalled = click(tpSeek, 0.5);
  ASSERT_TRUE(larktest::PumpUntil([&] { return server.HeldAnswers() > 0; }, 5000)) << "the seek asked nothing";
  server.StallRangesFrom();
  saidPlaying = false;
  run(1000);
  EXPECT_FALSE(saidPlaying) << "the bar said playing while the seek waited";
  EXPECT_TRUE(ear.Silent(stalled + std::chrono::milliseconds(200), StressClock::now()))
      << "something was heard while the seek waited";
  EXPECT_EQ(ear.Heard(stalled, 1, 30).time_since_epoch().count(), 0) << "the held place was heard";

  // A click at a quarter is heard there within a second.
  const StressClock::time_point quarter = click(tpSeek, 0.25);
  EXPECT_NE(ear.Heard(quarter, 1, 15).time_since_epoch().count(), 0)
      << "the click at a quarter was not heard there: " << bar.GetStatusText();
  run(1500);

  // Space: silent within 100 ms, "Paused"; Space again plays on from there.
  const StressClock::time_point paused = space();
  EXPECT_EQ(bar.GetStatusText().rfind("Paused", 0), 0u) << bar.GetStatusText();
  EXPECT_TRUE(ear.Silent(paused + std::chrono::milliseconds(100), paused + std::chrono::milliseconds(500)));
  run(500);
  const double stoppedAt = ear.PlaceBefore(paused);
  const StressClock::time_point played = space();
  EXPECT_NE(ear.Heard(played, 1, stoppedAt, 0.3).time_since_epoch().count(), 0)
      << "the play after the pause did not go on from " << stoppedAt;
  run(1000);

  // The server slows to half the stream's rate a few seconds after the place clicked.
  // It plays from the place clicked once its buffer has filled, at that pace, then runs
  // low.
  server.SlowAfter(byteAt(48), 8000);
  const StressClock::time_point late = click(tpSeek, 0.75);
  EXPECT_NE(ear.Heard(late, 10, 45.5).time_since_epoch().count(), 0) << bar.GetStatusText();
  ASSERT_TRUE(larktest::PumpUntil([&] { return bar.GetStatusText().rfind("Buffering", 0) == 0; }, 20000))
      << "the buffer never ran low: " << bar.GetStatusText();
  const StressClock::time_point pausedLow = space();
  EXPECT_EQ(player.GetplayState(), wmppsPaused);
  const double lowAt = ear.PlaceBefore(pausedLow);
  server.Fast();
  saidPlaying = false;
  run(1500);
  EXPECT_FALSE(saidPlaying) << "the bar said playing after the pause";
  EXPECT_EQ(bar.GetStatusText().rfind("Paused", 0), 0u) << bar.GetStatusText();
  EXPECT_TRUE(ear.Silent(pausedLow + std::chrono::milliseconds(100), StressClock::now()))
      << "sound came while paused";
  const StressClock::time_point resumed = space();
  EXPECT_NE(ear.Heard(resumed, 1, lowAt, 0.3).time_since_epoch().count(), 0)
      << "the play after the pause did not go on from " << lowAt << ": " << bar.GetStatusText();
  recording.Stop();
}

// A stream slow to start: the server sends the MP3's header and first 32 KB (two seconds
// of sound), then nothing for 1.5 s, then the rest at full speed. The first sound is heard
// from the start within 0.6 s of the moment the rest began to come; Space two seconds on is
// silent, and Space again half a second later plays on from where it stopped and keeps
// playing on, without a jump, for a second and a half. A sound sink that counts the time
// its stream waited before it first started as time played is heard about 1.5 s late,
// and jumps about as far on just after its first pause ends.
TEST_F(ByEar, ASlowStartPlaysAsSoonAsItsDataAllowAndPausesWithoutASkip) {
  const std::string file = dir_.Path() + "telling.mp3";
  ASSERT_TRUE(larktest::MakeTellingMedia(file, 60));
  larktest::FlakyServer server(larktest::ReadFileBytes(file), "audio/mpeg");
  server.SlowStart(32 * 1024, std::chrono::milliseconds(1500));
  ASSERT_TRUE(server.Start());
  larktest::SoundRecording recording;
  ASSERT_TRUE(recording.Start(server_.Env()));
  Listener ear{recording};
  TForm form(nullptr);
  form.SetBounds(50, 50, 360, 120);
  TWindowsMediaPlayer player(&form);
  player.SetParent(&form);
  player.SetBounds(10, 10, 304, 45);
  form.Show();
  TMediaTransportBar& bar = *player.GetTransportBar();
  const auto space = [&] {
    sim::PressKey(VK_SPACE);
    larktest::PumpPending();
    return StressClock::now();
  };
  const auto seconds = [](StressClock::duration d) { return std::chrono::duration<double>(d).count(); };
  const auto requests = [&] {
    std::string text;
    for (const larktest::FlakyServer::Request& r : server.Requests())
      text += " " + r.method + (r.ranged ? " from " + std::to_string(r.rangeStart) : "") + " (" +
              std::to_string(r.status) + ", " + std::to_string(r.bodySent) + " of " + std::to_string(r.bodyLength) +
              " bytes sent" + (r.slowStart ? ", slow start" : "") + ");";
    return text;
  };
  // A tone heard at point i, and 10 ms later at much the same place: a window across a
  // change of sound can read a wrong pitch.
  const auto clean = [](const std::vector<larktest::HeardPoint>& heard, size_t i) {
    return heard[i].place >= 0 && i + 1 < heard.size() && heard[i + 1].place >= 0 &&
           std::abs(heard[i + 1].place - heard[i].place) < 0.1;
  };
  constexpr size_t kNone = static_cast<size_t>(-1);
  // The first clean tone heard in [from, until), kNone when none.
  const auto firstTone = [&](const std::vector<larktest::HeardPoint>& heard, StressClock::time_point from,
                             StressClock::time_point until) {
    for (size_t i = 0; i < heard.size() && heard[i].at < until; ++i)
      if (heard[i].at >= from && clean(heard, i)) return i;
    return kNone;
  };
  // What was measured so far, for the failures' messages.
  std::string figures;
  const auto note = [&](const char* format, double a, double b = 0, double c = 0, double d = 0) {
    char line[160];
    std::snprintf(line, sizeof line, format, a, b, c, d);
    figures += line;
  };

  const StressClock::time_point opened = StressClock::now();
  player.SetURL(server.Url("/telling.mp3"));
  // When the server's wait ended: from then on the data allowed it to play.
  StressClock::time_point allowed{};
  ASSERT_TRUE(larktest::PumpUntil(
      [&] {
        for (const larktest::FlakyServer::Request& r : server.Requests())
          if (r.slowStart) allowed = r.waitEnded;
        return allowed != StressClock::time_point{};
      },
      10000))
      << "the slow start's wait did not end within 10 s:" << requests() << " " << bar.GetStatusText();

  // The first sound, looked for until 3 s after the wait ended.
  std::vector<larktest::HeardPoint> heard;
  size_t first = kNone;
  larktest::PumpUntil(
      [&] {
        heard = recording.Heard();
        first = firstTone(heard, opened, StressClock::now());
        return first != kNone || StressClock::now() > allowed + std::chrono::seconds(3);
      },
      15000);
  ASSERT_NE(first, kNone) << "nothing was heard within 3 s of the end of the server's wait (" << bar.GetStatusText()
                          << "):" << requests();
  const StressClock::time_point sounded = heard[first].at;
  const double late = seconds(sounded - allowed);
  note("the first sound %.2f s after the server's wait ended (%.2f s after opening), at %.2f s", late,
       seconds(sounded - opened), heard[first].place);
  EXPECT_LE(late, 0.6) << figures;
  EXPECT_LE(std::abs(heard[first].place), 0.3) << figures;

  // The bar takes the keys; two seconds after the first sound, Space, and half a second
  // later Space again.
  const TRect text = bar.PartRect(tpText);
  sim::Click(bar.GetHandle(), (text.left + text.right) / 2, (text.top + text.bottom) / 2);
  ear.Await(sounded + std::chrono::seconds(2));
  const StressClock::time_point paused = space();
  ear.Await(paused + std::chrono::milliseconds(500));
  const StressClock::time_point played = space();
  ear.Await(played + std::chrono::milliseconds(2600));
  heard = recording.Heard();

  // Silent after the pause, and where it stood then.
  size_t quiet = kNone;
  for (size_t i = 0; i + 1 < heard.size() && heard[i].at < played; ++i) {
    if (heard[i].at >= paused && heard[i].silent && heard[i + 1].silent) {
      quiet = i;
      break;
    }
  }
  ASSERT_NE(quiet, kNone) << "the pause was not silent (" << bar.GetStatusText() << "); " << figures;
  EXPECT_LE(seconds(heard[quiet].at - paused), 0.1)
      << "the pause was silent only " << seconds(heard[quiet].at - paused) << " s after Space; " << figures;
  double stood = -1;
  for (size_t i = quiet; i-- > 0 && heard[i].at > heard[quiet].at - std::chrono::milliseconds(500);) {
    if (clean(heard, i)) {
      stood = heard[i].place;
      break;
    }
  }
  ASSERT_GE(stood, 0) << "no tone was heard just before the pause; " << figures;

  // The play: heard within a second, on from where it stood.
  const size_t again = firstTone(heard, played, played + std::chrono::seconds(1));
  ASSERT_NE(again, kNone) << "the play after the pause at " << stood << " s was not heard within 1 s; " << figures;
  const double resumedAt = heard[again].place;
  note("; paused at %.2f s, played on at %.2f s (%+.2f s from there) %.2f s after Space", stood, resumedAt,
       resumedAt - stood, seconds(heard[again].at - played));

  // And plays on from there for 1.5 s: no jump, no silence.
  const StressClock::time_point from = heard[again].at;
  bool playedOn = true;
  int silentRun = 0;
  for (size_t i = again + 1; i < heard.size() && heard[i].at < from + std::chrono::milliseconds(1500); ++i) {
    if (heard[i].silent) {
      if (++silentRun >= 10) {
        note(", then silent %.2f s after", seconds(heard[i].at - from));
        playedOn = false;
        break;
      }
      continue;
    }
    silentRun = 0;
    const double due = resumedAt + seconds(heard[i].at - from);
    if (clean(heard, i) && std::abs(heard[i].place - due) > 0.2) {
      note(", then jumped %+.2f s (to %.2f s) %.2f s after", heard[i].place - due, heard[i].place,
           seconds(heard[i].at - from));
      playedOn = false;
      break;
    }
  }
  EXPECT_LE(std::abs(resumedAt - stood), 0.2) << figures;
  EXPECT_TRUE(playedOn) << figures;
  recording.Stop();
}

}  // namespace
