// What is heard when a player plays on after a pause, on the players' own sound sink:
// sample for sample the sound that followed where it paused, and nothing from anywhere
// else. The media's samples count up (each is its own place, modulo 65,536 samples), so
// every sample recorded from the null sink's monitor tells where it came from.
#include "platform/media/SoundServerSink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/Peers.h"
#include "tests/support/media/MediaStress.h"

#include <gst/gst.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCountRate = 48000;

// The counting sample of place n.
int16_t CountAt(int64_t n) { return int16_t(int(n % 65536) - 32768); }

// A WAV file (mono, 16 bits, 48 kHz) of `seconds` of counting samples.
bool WriteCountingWav(const std::string& path, int seconds, int rate) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const uint32_t frames = uint32_t(seconds) * uint32_t(rate);
  const uint32_t data = frames * 2;
  const auto u32 = [&](uint32_t v) {
    const unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f);
  };
  const auto u16 = [&](uint16_t v) {
    const unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, f);
  };
  std::fwrite("RIFF", 1, 4, f);
  u32(36 + data);
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(uint32_t(rate));
  u32(uint32_t(rate) * 2);
  u16(2);
  u16(16);
  std::fwrite("data", 1, 4, f);
  u32(data);
  std::vector<int16_t> block(size_t(rate), 0);
  for (uint32_t s = 0; s < uint32_t(seconds); ++s) {
    for (int i = 0; i < rate; ++i) {
      const int16_t v = CountAt(int64_t(s) * rate + i);
      block[size_t(i)] = v;
    }
    // Little-endian, whatever the machine.
    std::vector<unsigned char> bytes(block.size() * 2);
    for (size_t i = 0; i < block.size(); ++i) {
      bytes[2 * i] = uint8_t(uint16_t(block[i]));
      bytes[2 * i + 1] = uint8_t(uint16_t(block[i]) >> 8);
    }
    std::fwrite(bytes.data(), 1, bytes.size(), f);
  }
  return std::fclose(f) == 0;
}

// How far the count moved from sample a to sample b (1 where b follows a), as the
// nearest step modulo 65,536.
int CountStep(int16_t a, int16_t b) {
  int d = (int(b) - int(a)) % 65536;
  if (d > 32768) d -= 65536;
  if (d < -32768) d += 65536;
  return d;
}

class SoundResume : public ::testing::Test {
 protected:
  void SetUp() override {
    gst_init(nullptr, nullptr);
    ASSERT_TRUE(server_.Start());
  }
  void TearDown() override {
    if (pipeline_ != nullptr) {
      // A stop never waits on the sink: it is given 5 s.
      auto stopped = std::async(std::launch::async, [p = pipeline_] { gst_element_set_state(p, GST_STATE_NULL); });
      EXPECT_EQ(stopped.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the pipeline did not stop";
      if (stopped.wait_for(std::chrono::seconds(0)) == std::future_status::ready) gst_object_unref(pipeline_);
    }
    server_.Stop();
  }
  // Sets the state and waits (5 s at most) until the pipeline is there.
  bool Reach(GstState state) {
    gst_element_set_state(pipeline_, state);
    GstState now = GST_STATE_VOID_PENDING;
    return gst_element_get_state(pipeline_, &now, nullptr, 5 * GST_SECOND) != GST_STATE_CHANGE_FAILURE &&
           now == state;
  }
  double Position() {
    gint64 position = -1;
    return gst_element_query_position(pipeline_, GST_FORMAT_TIME, &position) ? double(position) / GST_SECOND : -1;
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

  larktest::TempDir dir_;
  larktest::SoundServer server_;
  GstElement* pipeline_ = nullptr;
};

// Paused for a few seconds and played again, again and again: after each play the sound
// goes on from where it stopped, and every sample heard follows the one before it. Media
// at the server's rate, and at another (the server resamples it). Before, about a quarter
// of a second after a play (a ring buffer and a stream's length), the buffer that came
// after the one a pause had interrupted was placed by its timestamp rather than right
// after that one, a sample or more away: a gap or sound written over, heard as a click
// (which a listener judging the tone's pitch heard as a moment from elsewhere).
class SoundResumeAtRate : public SoundResume, public ::testing::WithParamInterface<int> {};

TEST_P(SoundResumeAtRate, APlayAfterAPauseGoesOnInPlaceAndNothingElseIsHeard) {
  const int rate = GetParam();
  const std::string wav = dir_.Path() + "counting.wav";
  ASSERT_TRUE(WriteCountingWav(wav, 60, rate));
  GstElement* sink = larkmedia::OpenSoundServerSink();
  ASSERT_NE(sink, nullptr) << server_.Log();
  pipeline_ = gst_element_factory_make("playbin", nullptr);
  ASSERT_NE(pipeline_, nullptr);
  gchar* uri = gst_filename_to_uri(wav.c_str(), nullptr);
  g_object_set(pipeline_, "uri", uri, "audio-sink", sink, nullptr);
  g_free(uri);
  gst_object_unref(sink);  // playbin holds it

  larktest::SoundRecording recording;
  ASSERT_TRUE(recording.Start(server_.Env()));
  ASSERT_TRUE(Reach(GST_STATE_PLAYING));
  ASSERT_TRUE(PositionPast(1)) << "no sound was played";
  constexpr int kPauses = 8;
  std::vector<Clock::time_point> plays;
  for (int i = 0; i < kPauses; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(600 + 70 * i));
    ASSERT_TRUE(Reach(GST_STATE_PAUSED));
    std::this_thread::sleep_for(std::chrono::milliseconds(900 + 50 * i));
    const double pausedAt = Position();
    plays.push_back(Clock::now());
    ASSERT_TRUE(Reach(GST_STATE_PLAYING));
    ASSERT_TRUE(PositionPast(pausedAt + 0.5)) << "it did not play on after pause " << i;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  ASSERT_TRUE(recording.ReachPast(Clock::now()));
  recording.Stop();

  // The count moves `pace` a recorded sample (less than 1 where the server resamples
  // it up, and then a step is judged within a few counts of that, away from where the
  // count wraps, which the resampler smooths over).
  const std::vector<int16_t> x = recording.Samples();
  const double pace = double(rate) / kCountRate;
  const bool exact = rate == kCountRate;
  const double tolerance = exact ? 0.5 : 4;
  // Where the count wraps from the top to the bottom of the scale, which the resampler
  // smooths over some samples: each sample within kWrapSpan of a fall from above kHigh to
  // below -kHigh is not judged.
  constexpr int kHigh = 25000;
  constexpr size_t kWrapSpan = 64;
  std::vector<bool> wrapping(x.size(), false);
  if (!exact) {
    for (size_t i = kWrapSpan; i + kWrapSpan < x.size(); ++i) {
      if (x[i - 1] - x[i] < 2000) continue;
      bool high = false, low = false;
      for (size_t k = 1; k <= kWrapSpan; ++k) {
        high = high || x[i - k] > kHigh;
        low = low || x[i + k - 1] < -kHigh;
      }
      if (high && low)
        for (size_t k = i - kWrapSpan; k < i + kWrapSpan; ++k) wrapping[k] = true;
    }
  }
  const auto when = [&](size_t i) {
    const Clock::time_point at = recording.TimeOf(i);
    for (size_t p = plays.size(); p-- > 0;)
      if (at >= plays[p])
        return "play " + std::to_string(p) + " +" +
               std::to_string(std::chrono::duration<double>(at - plays[p]).count()).substr(0, 5) + " s";
    return std::string("before the first play");
  };
  // The stretches of sound: a silence is 10 ms or more of zero samples.
  constexpr size_t kSilence = kCountRate / 100;
  std::vector<std::pair<size_t, size_t>> stretches;
  size_t zeros = 0;
  bool inSound = false;
  for (size_t i = 0; i <= x.size(); ++i) {
    if (i < x.size() && x[i] == 0) {
      ++zeros;
      if (zeros == kSilence && inSound) {
        stretches.back().second = i + 1 - kSilence;
        inSound = false;
      }
      continue;
    }
    if (i == x.size()) {
      if (inSound) stretches.back().second = i - zeros;
      break;
    }
    zeros = 0;
    if (!inSound) {
      stretches.push_back({i, i});
      inSound = true;
    }
  }
  // Within each stretch, away from its ends (where the server's resampler rings), each
  // sample against the one before; across each silence, the sound 100 samples into the
  // stretch against 100 before it ended.
  constexpr size_t kEdge = 100;
  int resumes = 0, misplaced = 0, breaks = 0;
  std::string where;
  for (size_t k = 0; k < stretches.size(); ++k) {
    const auto [from, to] = stretches[k];
    if (to - from < 4 * kEdge) continue;
    for (size_t i = from + kEdge + 1; i < to - kEdge; ++i) {
      if (wrapping[i - 1] || wrapping[i]) continue;
      const int step = CountStep(x[i - 1], x[i]);
      if (std::abs(step - pace) <= tolerance) continue;
      ++breaks;
      if (breaks <= 20)
        where += "\n  the sound jumped " + std::to_string(int(step / pace)) + " samples (" +
                 std::to_string(step / pace / rate).substr(0, 6) + " s of the media) at " + when(i);
    }
    if (k == 0) continue;
    // Across a silence: a pause's, or the server's when the stream ran dry (it then drops
    // what came too late, so the sound goes on further by at most the silence). Never
    // back, nor further on than the silence was long.
    const auto [lastFrom, lastTo] = stretches[k - 1];
    if (lastTo - lastFrom < 4 * kEdge) continue;
    ++resumes;
    if (wrapping[lastTo - kEdge] || wrapping[from + kEdge]) continue;
    const double off = (CountStep(x[lastTo - kEdge], x[from + kEdge]) - 2 * kEdge * pace) / pace;
    const double silence = double(from - lastTo) * pace;
    if (off < -kCountRate / 100.0 || off > silence + kCountRate / 100.0) {
      ++misplaced;
      where += "\n  after a silence of " + std::to_string(int(silence)) + " samples the sound went on " +
               std::to_string(int(off)) + " samples away, at " + when(from);
    }
  }
  EXPECT_GE(resumes, kPauses) << "the pauses were not heard as such" << where;
  EXPECT_EQ(misplaced, 0) << where;
  EXPECT_EQ(breaks, 0) << where;
}
INSTANTIATE_TEST_SUITE_P(Rates, SoundResumeAtRate, ::testing::Values(48000, 44100));

}  // namespace
