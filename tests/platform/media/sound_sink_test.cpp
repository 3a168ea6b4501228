// The players' own sound sink on a sound server of the test's own (the PulseAudio daemon,
// and PipeWire's PulseAudio service): which libpulse gets it, what it does without a
// server, an element opened and closed again and again, and its clock through plays,
// pauses, flushing seeks and a stop while paused, read against the system's clock.
#include "platform/media/SoundServerSink.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Peers.h"
#include "tests/support/media/MediaStress.h"

#include <gst/audio/audio.h>
#include <gst/gst.h>

namespace {

using Clock = std::chrono::steady_clock;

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

using larktest::SoundServerKind;

std::string KindName(const ::testing::TestParamInfo<SoundServerKind>& info) {
  return larktest::SoundServerKindName(info.param);
}

class SoundServerSinkClock : public ::testing::TestWithParam<SoundServerKind> {
 protected:
  void SetUp() override {
    if (const std::string missing = larktest::SoundServerMissing(GetParam()); !missing.empty())
      GTEST_SKIP() << missing;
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

  larktest::SoundServer server_{GetParam()};
  GstElement* sink_ = nullptr;
  GstElement* pipeline_ = nullptr;
};

// The sink's clock is the pipeline's; it runs with the card (the null sink keeps the
// system's time) while it plays, stands while it is paused, and goes on after a pause
// and after flushing seeks; a pipeline paused with sound in hand stops at once. (The
// clock's pace is judged loosely here: the simulated card's tests judge it closely.)
TEST_P(SoundServerSinkClock, RunsWithTheCardStandsWhenPausedAndStopsAtOnce) {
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
TEST_P(SoundServerSinkClock, TheSoundAfterAPauseFollowsOnWithoutAClick) {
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

// Read every 10 ms while it plays, the clock moves as the system's clock does: it never
// stands still nor jumps by more than 5 ms (pictures timed by it would judder). A clock
// that took each timing report as it came stood and jumped by up to 38 ms on a server
// that refreshes its reports once per processing cycle. Its pace over the whole run is
// the card's (the null sink keeps the system's time).
TEST_P(SoundServerSinkClock, MovesEvenlyWhilePlaying) {
  ASSERT_TRUE(Reach(GST_STATE_PLAYING));
  ASSERT_TRUE(PositionPast(0.5)) << "no sound was played";
  struct Read {
    double clock, system;
  };
  std::vector<Read> reads;
  const auto systemNow = [] { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); };
  const double until = systemNow() + 8;
  while (systemNow() < until) {
    // A read the scheduler held up (its system's time unsure by more than 1 ms) is not
    // judged.
    const double before = systemNow();
    const double clock = ClockNow();
    const double after = systemNow();
    if (after - before < 0.001) reads.push_back({clock, (before + after) / 2});
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A step the scheduler stretched (the test's sleep woke more than 15 ms late) is not
  // judged either: over a long step a clock that closes a distance to the card at a
  // bounded rate may rightly be more than 5 ms from the system's, and a machine under
  // load stretches some. The steps of a clock that stands and jumps are judged anyway:
  // it does so at every report, most of them within steps on time.
  int judged = 0, uneven = 0;
  double worst = 0;
  for (size_t i = 1; i < reads.size(); ++i) {
    const double system = reads[i].system - reads[i - 1].system;
    if (system > 0.015) continue;
    ++judged;
    const double off = (reads[i].clock - reads[i - 1].clock) - system;
    worst = std::max(worst, std::abs(off));
    if (std::abs(off) > 0.005) ++uneven;
  }
  ASSERT_GT(judged, 200) << "the clock could not be read every 10 ms";
  EXPECT_EQ(uneven, 0) << "of " << judged << " steps; the worst was " << worst * 1000 << " ms off";
  const double pace = (reads.back().clock - reads.front().clock) / (reads.back().system - reads.front().system);
  EXPECT_NEAR(pace, 1.0, 0.01);
}

INSTANTIATE_TEST_SUITE_P(Servers, SoundServerSinkClock, ::testing::ValuesIn(larktest::SoundServerKinds()), KindName);

// One element opened and closed again and again, with and without a stream played in
// between, as a player's reset does when it keeps its sink: each open connects anew
// (libpulse's threaded mainloop, once stopped, cannot be started again: the process
// aborted at the element's second open).
TEST(SoundServerSinkReopen, AnElementOpensAndClosesAgainAndAgain) {
  gst_init(nullptr, nullptr);
  larktest::SoundServer server;
  ASSERT_TRUE(server.Start());
  GstElement* sink = larkmedia::OpenSoundServerSink();
  ASSERT_NE(sink, nullptr) << server.Log();
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(gst_element_set_state(sink, GST_STATE_NULL), GST_STATE_CHANGE_SUCCESS) << "close " << i;
    ASSERT_EQ(gst_element_set_state(sink, GST_STATE_READY), GST_STATE_CHANGE_SUCCESS) << "open " << i;
  }
  ASSERT_EQ(gst_element_set_state(sink, GST_STATE_NULL), GST_STATE_CHANGE_SUCCESS);
  // Now in a pipeline that plays a little each time.
  GstElement* pipeline = gst_parse_launch(
      "audiotestsrc is-live=false ! audio/x-raw,format=S16LE,rate=48000,channels=2 ! queue name=q", nullptr);
  ASSERT_NE(pipeline, nullptr);
  GstElement* queue = gst_bin_get_by_name(GST_BIN(pipeline), "q");
  gst_bin_add(GST_BIN(pipeline), sink);  // the bin takes the element's reference
  const bool linked = gst_element_link(queue, sink);
  gst_object_unref(queue);
  ASSERT_TRUE(linked);
  for (int i = 0; i < 5; ++i) {
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstState now = GST_STATE_VOID_PENDING;
    EXPECT_EQ(gst_element_get_state(pipeline, &now, nullptr, 5 * GST_SECOND), GST_STATE_CHANGE_SUCCESS) << "play " << i;
    EXPECT_EQ(now, GST_STATE_PLAYING) << "play " << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto stopped = std::async(std::launch::async, [pipeline] { return gst_element_set_state(pipeline, GST_STATE_NULL); });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the pipeline did not stop";
    EXPECT_EQ(stopped.get(), GST_STATE_CHANGE_SUCCESS) << "stop " << i;
  }
  gst_object_unref(pipeline);
  server.Stop();
}

// A stream in the server's mixer, as pactl lists it.
struct MixerInput {
  std::string index;
  long volume = -1;  // of its first channel, 65536 the full
  bool mute = false;
  std::map<std::string, std::string> props;
};

std::vector<MixerInput> MixerInputs() {
  int code = -1;
  const std::string out = larktest::RunCommand({larktest::RequireProgram("pactl"), "list", "sink-inputs"}, &code, 10000);
  std::vector<MixerInput> inputs;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos) continue;
    line = line.substr(start);
    if (line.rfind("Sink Input #", 0) == 0) {
      inputs.emplace_back();
      inputs.back().index = line.substr(12);
    } else if (inputs.empty()) {
      continue;
    } else if (line.rfind("Volume:", 0) == 0) {
      const size_t colon = line.find(':', 7);
      if (colon != std::string::npos) inputs.back().volume = std::strtol(line.c_str() + colon + 1, nullptr, 10);
    } else if (line.rfind("Mute:", 0) == 0) {
      inputs.back().mute = line.find("yes") != std::string::npos;
    } else if (const size_t eq = line.find(" = \""); eq != std::string::npos && line.back() == '"') {
      inputs.back().props[line.substr(0, eq)] = line.substr(eq + 4, line.size() - eq - 5);
    }
  }
  return inputs;
}

// Ours: the program's stream in the mixer (the only one there).
std::optional<MixerInput> OurInput() {
  for (const MixerInput& input : MixerInputs())
    if (input.props.count("application.id") != 0 && input.props.at("application.id") == "larkspool") return input;
  return std::nullopt;
}

// Polls (5 s at most) until done() holds.
template <typename Done>
bool Within5s(Done done) {
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class SoundServerSinkMixer : public ::testing::TestWithParam<SoundServerKind> {
 protected:
  void SetUp() override {
    if (const std::string missing = larktest::SoundServerMissing(GetParam()); !missing.empty())
      GTEST_SKIP() << missing;
    gst_init(nullptr, nullptr);
    ASSERT_TRUE(server_.Start());
  }
  void TearDown() override {
    if (pipeline_ != nullptr) {
      auto stopped = std::async(std::launch::async, [p = pipeline_] { gst_element_set_state(p, GST_STATE_NULL); });
      EXPECT_EQ(stopped.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the pipeline did not stop";
      if (stopped.wait_for(std::chrono::seconds(0)) == std::future_status::ready) gst_object_unref(pipeline_);
    }
    server_.Stop();
  }
  bool Play() {
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    GstState now = GST_STATE_VOID_PENDING;
    return gst_element_get_state(pipeline_, &now, nullptr, 5 * GST_SECOND) != GST_STATE_CHANGE_FAILURE &&
           now == GST_STATE_PLAYING;
  }

  larktest::SoundServer server_{GetParam()};
  GstElement* pipeline_ = nullptr;
};

// The sink is the stream's volume and mute in the server's mixer, both ways: what the
// application sets is the stream's there, and what is set there is told back as the
// sink's properties (with their notifications). The stream is named by the title its
// tags tell, or the one the player gives, and carries the program's name, id and icon.
TEST_P(SoundServerSinkMixer, TheStreamsVolumeMuteAndNameAreTheMixers) {
  GstElement* sink = larkmedia::OpenSoundServerSink();
  ASSERT_NE(sink, nullptr) << server_.Log();
  ASSERT_TRUE(GST_IS_STREAM_VOLUME(sink)) << "playbin would put a volume of its own in front of it";
  pipeline_ = gst_parse_launch(
      "audiotestsrc freq=480 volume=0.5 ! taginject tags=\"title=\\\"Morning Tide\\\"\" ! "
      "audio/x-raw,format=S16LE,rate=48000,channels=2 ! queue name=q",
      nullptr);
  ASSERT_NE(pipeline_, nullptr);
  GstElement* queue = gst_bin_get_by_name(GST_BIN(pipeline_), "q");
  gst_bin_add(GST_BIN(pipeline_), sink);
  const bool linked = gst_element_link(queue, sink);
  gst_object_unref(queue);
  ASSERT_TRUE(linked);
  std::atomic<int> volumeTold{0}, muteTold{0};
  g_signal_connect(sink, "notify::volume", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer n) {
                     ++*static_cast<std::atomic<int>*>(n);
                   }), &volumeTold);
  g_signal_connect(sink, "notify::mute", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer n) {
                     ++*static_cast<std::atomic<int>*>(n);
                   }), &muteTold);
  g_object_set(sink, "volume", 0.5, nullptr);
  volumeTold = 0;
  ASSERT_TRUE(Play());

  // Linear 0.5 is the mixer's cubic 79 % (65536 x the cube root of 0.5).
  std::optional<MixerInput> ours;
  ASSERT_TRUE(Within5s([&] {
    ours = OurInput();
    return ours && ours->props["media.name"] == "Morning Tide";
  })) << "the stream is not in the mixer under its title: " << (ours ? ours->props["media.name"] : "(none)");
  EXPECT_NEAR(ours->volume, 52016, 3) << "the program's volume is not the stream's";
  EXPECT_FALSE(ours->mute);
  EXPECT_EQ(ours->props["application.icon_name"], "larkspool");
  EXPECT_FALSE(ours->props["application.name"].empty());

  // The program changes it: the mixer shows it.
  g_object_set(sink, "volume", 0.125, "mute", TRUE, nullptr);
  volumeTold = 0;  // the set's own notification
  muteTold = 0;
  EXPECT_TRUE(Within5s([&] {
    ours = OurInput();
    return ours && std::abs(ours->volume - 32768) <= 3 && ours->mute;
  })) << "the mixer shows " << (ours ? ours->volume : -1) << (ours && ours->mute ? ", muted" : "");
  Within5s([&] { return false; });  // none of those changes comes back as the mixer's
  EXPECT_EQ(volumeTold.load(), 0) << "the sink told its own change as the mixer's";
  EXPECT_EQ(muteTold.load(), 0) << "the sink told its own change as the mixer's";

  // The mixer changes it: the sink tells it.
  ASSERT_TRUE(ours);
  int code = -1;
  larktest::RunCommand({larktest::RequireProgram("pactl"), "set-sink-input-volume", ours->index, "16384"}, &code, 10000);
  ASSERT_EQ(code, 0);
  larktest::RunCommand({larktest::RequireProgram("pactl"), "set-sink-input-mute", ours->index, "0"}, &code, 10000);
  ASSERT_EQ(code, 0);
  double volume = -1;
  gboolean mute = TRUE;
  EXPECT_TRUE(Within5s([&] {
    g_object_get(sink, "volume", &volume, "mute", &mute, nullptr);
    return volumeTold > 0 && muteTold > 0 && std::abs(volume - 0.015625) < 0.001 && !mute;
  })) << "the sink tells volume " << volume << (mute ? ", muted" : "") << " (" << volumeTold << " and " << muteTold
      << " notifications)";

  // The player names the stream (the episode's title as the feed has it): that name
  // stands before its tags'; none given, the tags' title again.
  g_object_set(sink, "stream-title", "Evening Episode", nullptr);
  EXPECT_TRUE(Within5s([&] {
    ours = OurInput();
    return ours && ours->props["media.name"] == "Evening Episode";
  })) << "the stream is not named as the player asked: " << (ours ? ours->props["media.name"] : "(none)");
  g_object_set(sink, "stream-title", "", nullptr);
  EXPECT_TRUE(Within5s([&] {
    ours = OurInput();
    return ours && ours->props["media.name"] == "Morning Tide";
  })) << "the tags' title did not come back: " << (ours ? ours->props["media.name"] : "(none)");
}

// In playbin the sink's volume is the player's: no volume element of playbin's own
// stands in front of it, and playbin's volume is the sink's.
TEST_P(SoundServerSinkMixer, PlaybinLeavesTheVolumeToTheSink) {
  larktest::TempDir dir;
  const std::string wav = dir.Path() + "tone.wav";
  {
    // 3 s of 440 Hz, 16-bit mono at 48 kHz.
    const uint32_t frames = 3 * 48000, bytes = frames * 2;
    std::string data = "RIFF";
    const auto le32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) data.push_back(char((v >> (8 * i)) & 0xff)); };
    const auto le16 = [&](uint16_t v) { for (int i = 0; i < 2; ++i) data.push_back(char((v >> (8 * i)) & 0xff)); };
    le32(36 + bytes);
    data += "WAVEfmt ";
    le32(16);
    le16(1);
    le16(1);
    le32(48000);
    le32(96000);
    le16(2);
    le16(16);
    data += "data";
    le32(bytes);
    for (uint32_t i = 0; i < frames; ++i) le16(uint16_t(int16_t(8000 * std::sin(2 * 3.14159265358979 * 440 * i / 48000))));
    std::ofstream(wav, std::ios::binary) << data;
  }
  GstElement* sink = larkmedia::OpenSoundServerSink();
  ASSERT_NE(sink, nullptr) << server_.Log();
  pipeline_ = gst_element_factory_make("playbin", nullptr);
  ASSERT_NE(pipeline_, nullptr);
  gchar* uri = gst_filename_to_uri(wav.c_str(), nullptr);
  g_object_set(pipeline_, "uri", uri, "audio-sink", sink, "volume", 0.3, nullptr);
  g_free(uri);
  gst_object_unref(sink);  // playbin holds it
  ASSERT_TRUE(Play());
  int volumes = 0;
  GstIterator* it = gst_bin_iterate_recurse(GST_BIN(pipeline_));
  GValue item = G_VALUE_INIT;
  while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
    GstElementFactory* factory = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&item)));
    if (factory != nullptr && g_strcmp0(GST_OBJECT_NAME(factory), "volume") == 0) ++volumes;
    g_value_reset(&item);
  }
  g_value_unset(&item);
  gst_iterator_free(it);
  EXPECT_EQ(volumes, 0) << "playbin put a volume of its own in front of the sink";
  double volume = -1;
  g_object_get(sink, "volume", &volume, nullptr);
  EXPECT_NEAR(volume, 0.3, 0.001);
}

INSTANTIATE_TEST_SUITE_P(Servers, SoundServerSinkMixer, ::testing::ValuesIn(larktest::SoundServerKinds()), KindName);

}  // namespace
