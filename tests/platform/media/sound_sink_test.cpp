// The players' own sound sink on a PulseAudio server of the test's own: which libpulse
// gets it, what it does without a server, and its clock through plays, pauses, flushing
// seeks and a stop while paused, read against the system's clock.
#include "platform/media/SoundServerSink.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/media/MediaStress.h"

#include <gst/gst.h>

namespace {

using Clock = std::chrono::steady_clock;

TEST(SoundServerSink, OnlyLibpulseFromItsFixedSmootherOnKeepsTimeSoundly) {
  struct Case {
    const char* version;
    bool sound;
  } cases[] = {{"16.1", false},     {"16.1.0", false},  {"15.0", false}, {"16.99", false},
               {"16.99.1", true},   {"16.99.2", true},  {"17.0", true},  {"17", true},
               {"18.1.3", true},    {"", false},        {"x", false}};
  for (const Case& c : cases) EXPECT_EQ(larkmedia::SoundServerClockSound(c.version), c.sound) << c.version;
  EXPECT_FALSE(larkmedia::SoundServerClockSound(nullptr));
}

// Where no sound server answers, there is no sink of ours (and the players fall back to
// GStreamer's choice), at once.
TEST(SoundServerSink, NoServerNoSink) {
  gst_init(nullptr, nullptr);
  larktest::TempDir dir;
  const char* before = getenv("PULSE_SERVER");
  const std::string kept = before != nullptr ? before : "";
  setenv("PULSE_SERVER", ("unix:" + dir.Path() + "none").c_str(), 1);
  const auto start = Clock::now();
  GstElement* sink = larkmedia::OpenSoundServerSink();
  const auto took = Clock::now() - start;
  if (before != nullptr)
    setenv("PULSE_SERVER", kept.c_str(), 1);
  else
    unsetenv("PULSE_SERVER");
  EXPECT_EQ(sink, nullptr);
  if (sink != nullptr) {
    gst_element_set_state(sink, GST_STATE_NULL);
    gst_object_unref(sink);
  }
  EXPECT_LT(took, std::chrono::seconds(4));
}

class SoundServerSinkClock : public ::testing::Test {
 protected:
  void SetUp() override {
    gst_init(nullptr, nullptr);
    ASSERT_TRUE(server_.Start());
    sink_ = larkmedia::OpenSoundServerSink();
    ASSERT_NE(sink_, nullptr) << server_.Log();
    // A sine of 480 Hz at 48 kHz: one period is 100 samples, so the sound a period
    // before tells what each sample must be.
    pipeline_ = gst_parse_launch(
        "audiotestsrc freq=480 volume=0.5 ! audio/x-raw,format=S16LE,rate=48000,channels=1 ! queue name=q", nullptr);
    ASSERT_NE(pipeline_, nullptr);
    GstElement* queue = gst_bin_get_by_name(GST_BIN(pipeline_), "q");
    ASSERT_NE(queue, nullptr);
    gst_bin_add(GST_BIN(pipeline_), sink_);  // the bin takes a reference of its own
    const bool linked = gst_element_link(queue, sink_);
    gst_object_unref(queue);
    ASSERT_TRUE(linked);
  }
  void TearDown() override {
    if (pipeline_ != nullptr) {
      // A stop never waits on the sink: it is given 5 s.
      auto stopped = std::async(std::launch::async, [p = pipeline_] { gst_element_set_state(p, GST_STATE_NULL); });
      EXPECT_EQ(stopped.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the pipeline did not stop";
      if (stopped.wait_for(std::chrono::seconds(0)) == std::future_status::ready) gst_object_unref(pipeline_);
    }
    if (sink_ != nullptr) gst_object_unref(sink_);
    server_.Stop();
  }

  // Sets the state and waits (5 s at most) until the pipeline is there.
  bool Reach(GstState state) {
    gst_element_set_state(pipeline_, state);
    GstState now = GST_STATE_VOID_PENDING;
    return gst_element_get_state(pipeline_, &now, nullptr, 5 * GST_SECOND) != GST_STATE_CHANGE_FAILURE &&
           now == state;
  }
  // The pipeline clock's time, in seconds.
  double ClockNow() {
    GstClock* clock = gst_pipeline_get_clock(GST_PIPELINE(pipeline_));
    const double t = clock != nullptr ? double(gst_clock_get_time(clock)) / GST_SECOND : -1;
    if (clock != nullptr) gst_object_unref(clock);
    return t;
  }
  double Position() {
    gint64 position = -1;
    return gst_element_query_position(pipeline_, GST_FORMAT_TIME, &position) ? double(position) / GST_SECOND : -1;
  }
  // How far the clock moves while the system's clock moves `seconds`.
  double ClockMovesIn(double seconds) {
    const double from = ClockNow();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return ClockNow() - from;
  }
  // Waits (5 s at most) until the position is past `seconds`.
  bool PositionPast(double seconds) {
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < end) {
      if (Position() > seconds) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  larktest::SoundServer server_;
  GstElement* sink_ = nullptr;
  GstElement* pipeline_ = nullptr;
};

// The sink's clock is the pipeline's; it runs with the card (the null sink keeps the
// system's time) while it plays, stands while it is paused, and goes on after a pause
// and after flushing seeks; a pipeline paused with sound in hand stops at once. (The
// clock's pace is judged loosely here: the simulated card's tests judge it closely.)
TEST_F(SoundServerSinkClock, RunsWithTheCardStandsWhenPausedAndStopsAtOnce) {
  ASSERT_TRUE(Reach(GST_STATE_PLAYING));
  GstClock* clock = gst_pipeline_get_clock(GST_PIPELINE(pipeline_));
  GstClock* own = gst_element_get_clock(sink_);
  EXPECT_EQ(clock, own) << "the pipeline keeps another clock than its sound sink's";
  if (clock != nullptr) gst_object_unref(clock);
  if (own != nullptr) gst_object_unref(own);
  ASSERT_TRUE(PositionPast(0.2)) << "no sound was played";
  // Over a second of play the clock moves a second (within what a report's step is).
  EXPECT_NEAR(ClockMovesIn(1.0), 1.0, 0.15);

  ASSERT_TRUE(Reach(GST_STATE_PAUSED));
  const double pausedAt = Position();
  EXPECT_LT(ClockMovesIn(0.5), 0.001) << "the clock moved while paused";
  EXPECT_NEAR(Position(), pausedAt, 0.03);

  ASSERT_TRUE(Reach(GST_STATE_PLAYING));
  ASSERT_TRUE(PositionPast(pausedAt + 0.3)) << "it did not play on after the pause";
  EXPECT_NEAR(ClockMovesIn(1.0), 1.0, 0.15);

  for (double to : {5.0, 1.0, 3.0}) {
    ASSERT_TRUE(gst_element_seek_simple(pipeline_, GST_FORMAT_TIME,
                                        GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), gint64(to * GST_SECOND)));
    ASSERT_TRUE(PositionPast(to + 0.3)) << "it did not play on after a seek to " << to;
    EXPECT_LT(Position(), to + 1.0);
    EXPECT_NEAR(ClockMovesIn(0.5), 0.5, 0.15) << "after a seek to " << to;
  }
  // Paused with its ring buffer holding sound, then stopped (TearDown gives it 5 s).
  ASSERT_TRUE(Reach(GST_STATE_PAUSED));
}

// Each play after a pause goes on with the sound that followed where it paused, sample
// for sample: the clock reads the same at the play as at the pause, so the ring buffer
// places the new sound right after the old. (A clock that moved while paused put a
// click a quarter of a second after most plays, where the new sound begins.)
TEST_F(SoundServerSinkClock, TheSoundAfterAPauseFollowsOnWithoutAClick) {
  larktest::SoundRecording recording;
  ASSERT_TRUE(recording.Start(server_.Env()));
  ASSERT_TRUE(Reach(GST_STATE_PLAYING));
  ASSERT_TRUE(PositionPast(0.5)) << "no sound was played";
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(Reach(GST_STATE_PAUSED));
    std::this_thread::sleep_for(std::chrono::milliseconds(200 + 30 * i));
    const double pausedAt = Position();
    ASSERT_TRUE(Reach(GST_STATE_PLAYING));
    ASSERT_TRUE(PositionPast(pausedAt + 0.5)) << "it did not play on after pause " << i;
  }
  ASSERT_TRUE(recording.ReachPast(Clock::now()));
  recording.Stop();
  const std::vector<int16_t> samples = recording.Samples();
  // The stretches of sound (blocks of 50 samples whose peak is loud), and within each,
  // away from its ends, every sample against the one a period before; where they part,
  // how far the sine's phase steps there, in samples (ten periods before against ten
  // after). A step of a few samples (a gap under 0.1 ms) is let pass; the clicks this
  // catches were steps of 20 to 40 samples.
  constexpr size_t kPeriod = 100, kBlock = 50;
  const auto phase = [&](size_t from) {
    double c = 0, sn = 0;
    for (size_t n = from; n < from + 10 * kPeriod; ++n) {
      const double angle = 2 * 3.14159265358979 * double(n % kPeriod) / kPeriod;
      c += samples[n] * std::cos(angle);
      sn += samples[n] * std::sin(angle);
    }
    return std::atan2(c, sn);
  };
  int stretches = 0, clicks = 0;
  std::string where;
  const auto loud = [&](size_t block) {
    int peak = 0;
    for (size_t k = block * kBlock; k < (block + 1) * kBlock; ++k) peak = std::max(peak, std::abs(int(samples[k])));
    return peak > 8000;
  };
  const size_t blocks = samples.size() / kBlock;
  size_t i = 0;
  while (i < blocks) {
    if (!loud(i)) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < blocks && loud(j)) ++j;
    const size_t from = i * kBlock + 12 * kPeriod, to = j * kBlock - 12 * kPeriod;
    if (to > from + kPeriod) {
      ++stretches;
      for (size_t n = from; n < to; ++n) {
        if (std::abs(int(samples[n]) - int(samples[n - kPeriod])) <= 3000) continue;
        double step = (phase(n + kPeriod) - phase(n - 11 * kPeriod)) / (2 * 3.14159265358979) * kPeriod;
        step = std::remainder(step, double(kPeriod));
        if (std::abs(step) > 8) {
          ++clicks;
          where += " " + std::to_string(double(n) / 48000).substr(0, 6) + " s (" + std::to_string(int(step)) + ")";
        }
        n += 2 * kPeriod;
      }
    }
    i = j;
  }
  EXPECT_GE(stretches, 9) << "the pauses were not heard as such";
  EXPECT_EQ(clicks, 0) << "the sound broke at (its phase stepping by so many samples)" << where;
}

}  // namespace
