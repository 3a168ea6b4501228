// How evenly the pictures of a 30 fps video come, played into a sound server of the
// test's own (PulseAudio, and PipeWire's PulseAudio service): the pipeline keeps its
// sound sink's clock, and each picture is handed on when that clock reaches it, so a
// clock that stands still and then jumps shows as pictures bunched and spaced out.
//
// The moment each picture is handed on is taken from the picture sinks (ours through
// sim::OnMediaPictureShown, GStreamer's own playbin through its fake sink's hand-off).
// Two things are judged (JudgePictureIntervals):
// - the intervals: one between two pictures is off when it differs from the time
//   between their places in the video by more than 15 ms;
// - pictures early: handed on more than 15 ms before the time the pictures around them
//   tell (the median of when each came less its place, over a second).
// A busy machine delays a hand-off now and then, whatever the clock does, which puts two
// intervals off; it never hands a picture on early, which only a clock that jumps on
// does. To allow for the load all the same, GStreamer's own playbin, with its own
// PulseAudio sink, plays the same video on the same server at the same time as ours, and
// ours is held to 1 in 100 of each, or to a margin over what the reference showed in
// the same seconds; where the load put the reference's intervals well off, only the
// pictures early are judged.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/media/MediaPlayers.h"
#include "platform/media/SimHooks.h"
#include "platform/rtl/Mutex.h"
#include "platform/sim/Media.h"
#include "platform/vcl/Forms.h"
#include "tests/support/MediaFiles.h"
#include "tests/support/Peers.h"
#include "tests/support/Pump.h"
#include "tests/support/media/MediaStress.h"
#include "tests/support/media/StressPlayers.h"

namespace {

using larktest::SoundServerKind;
using larktest::StressClock;

constexpr double kFps = 30;
// The pictures of the first second are not judged (JudgePictureIntervals).
constexpr double kSettleS = 1.0;
// How long both play, judged from the settled start (s): some 270 intervals each.
constexpr double kJudgedS = 9.0;

// The pictures a player hands on, noted from its pipeline's thread.
class Pictures {
 public:
  void Add(double place, StressClock::time_point at) {
    MutexLock lock(mutex_);
    shown_.emplace_back(place, at);
  }
  larktest::ShownPictures Shown() const {
    MutexLock lock(mutex_);
    return shown_;
  }

 private:
  mutable Mutex mutex_;
  larktest::ShownPictures shown_ LARK_GUARDED_BY(mutex_);
};

// The streams playing into the server now (pactl list short sink-inputs).
int StreamsPlaying(const larktest::SoundServer& server) {
  int code = -1;
  const std::string out =
      larktest::RunCommand({larktest::RequireProgram("pactl"), "-s", server.Env().at("PULSE_SERVER"), "list", "short",
                            "sink-inputs"},
                           &code, 5000);
  if (code != 0) return -1;
  return static_cast<int>(std::count(out.begin(), out.end(), '\n'));
}

// The judge itself, on 100 pictures 1/30 s apart but for what each case changes: which
// intervals count as off, which pictures as early, and which are passed over.
TEST(PictureIntervalsJudge, CountsIntervalsOffAndPicturesEarlyAndPassesOverDropsAndRepeats) {
  struct Case {
    const char* what;
    // For each picture: its frame number and how many ms it came off its time.
    std::vector<std::pair<int, double>> frames;
    size_t intervals, off, early;
  };
  auto even = [](int from, int to) {
    std::vector<std::pair<int, double>> frames;
    for (int k = from; k < to; ++k) frames.emplace_back(k, 0.0);
    return frames;
  };
  std::vector<Case> cases;
  cases.push_back({"even", even(0, 100), 68, 0, 0});
  Case late{"one picture 20 ms late: the intervals before and after it", even(0, 100), 68, 2, 0};
  late.frames[50].second = 20;
  cases.push_back(late);
  Case slight{"one picture 14 ms late: within the limit", even(0, 100), 68, 0, 0};
  slight.frames[50].second = 14;
  cases.push_back(slight);
  Case dropped{"a picture dropped as late: a longer interval, due", even(0, 100), 67, 0, 0};
  dropped.frames.erase(dropped.frames.begin() + 50);
  cases.push_back(dropped);
  Case repeated{"a place handed on twice: passed over", even(0, 100), 68, 0, 0};
  repeated.frames.insert(repeated.frames.begin() + 50, {49, 10.0});
  cases.push_back(repeated);
  // A clock that stands still 40 ms at picture 60's time and then jumps on: pictures 60
  // and 61 come together at its end.
  Case jump{"the clock stood still, then jumped", even(0, 100), 68, 2, 0};
  jump.frames[60].second = 40;
  jump.frames[61].second = 40 - 1000 / kFps;
  cases.push_back(jump);
  // The preroll's picture, handed on 1.5 s before the stream starts to play: the start
  // is judged from the second place on.
  Case preroll{"the preroll's picture long before the rest", even(0, 100), 68, 0, 0};
  for (size_t k = 1; k < preroll.frames.size(); ++k) preroll.frames[k].second = 1500;
  cases.push_back(preroll);
  // A clock 20 ms ahead for five pictures (a report that put it too far on, the next
  // one back): the five early, and the intervals into and out of them off.
  Case ahead{"the clock 20 ms ahead for five pictures", even(0, 100), 68, 2, 5};
  for (size_t k = 60; k < 65; ++k) ahead.frames[k].second = -20;
  cases.push_back(ahead);
  const StressClock::time_point zero = StressClock::now();
  for (const Case& c : cases) {
    larktest::ShownPictures shown;
    for (const auto& [k, ms] : c.frames)
      shown.emplace_back(k / kFps, zero + std::chrono::microseconds(static_cast<int64_t>((k / kFps + ms / 1000) * 1e6)));
    // Settled between two pictures' times: picture 31 (from 0) is the first judged.
    const larktest::PictureIntervals judged = larktest::JudgePictureIntervals(shown, 0.99);
    EXPECT_EQ(judged.intervals, c.intervals) << c.what;
    EXPECT_EQ(judged.off, c.off) << c.what << ": " << larktest::DescribePictureIntervals(judged);
    EXPECT_EQ(judged.early, c.early) << c.what << ": " << larktest::DescribePictureIntervals(judged);
  }
}

// The server the players play into, itself: a tone played by paplay reaches its null
// sink and is heard on its monitor, and so again once the server has been stopped and
// started again (as a test whose server goes away does).
class TestSoundServer : public ::testing::TestWithParam<SoundServerKind> {
 protected:
  void SetUp() override {
    if (const std::string missing = larktest::SoundServerMissing(GetParam()); !missing.empty())
      GTEST_SKIP() << missing;
  }

  larktest::TempDir dir_;
  larktest::SoundServer server_{GetParam()};
};

TEST_P(TestSoundServer, PlaysIntoItsNullSinkWhoseMonitorIsHeardAndStartsAgainAfterAStop) {
  const std::string tone = dir_.Path() + "tone.wav";
  larktest::MakeToneWav(tone, "0.5", "48000");
  ASSERT_FALSE(HasFailure());
  for (const char* round : {"first", "after a stop"}) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(server_.Start());
    larktest::SoundRecording recording;
    ASSERT_TRUE(recording.Start(server_));
    int code = -1;
    // paplay finds the server by the environment Start set.
    const std::string out = larktest::RunCommand({larktest::RequireProgram("paplay"), tone}, &code, 10000);
    ASSERT_EQ(code, 0) << out << server_.Log();
    ASSERT_TRUE(recording.ReachPast(StressClock::now() + std::chrono::milliseconds(100)));
    recording.Stop();
    const std::vector<int16_t> heard = recording.Samples();
    size_t loud = 0;
    for (const int16_t sample : heard) loud += std::abs(int{sample}) > 8000 ? 1 : 0;
    // A 440 Hz sine at full scale is above a quarter of it four fifths of the time.
    EXPECT_GT(loud, static_cast<size_t>(48000 * 0.5 * 0.6)) << heard.size() << " samples heard";
    server_.Stop();
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, TestSoundServer, ::testing::ValuesIn(larktest::SoundServerKinds()),
                         [](const ::testing::TestParamInfo<SoundServerKind>& info) {
                           return std::string(larktest::SoundServerKindName(info.param));
                         });

class PictureEvenness : public ::testing::TestWithParam<SoundServerKind> {
 protected:
  void SetUp() override {
    if (const std::string missing = larktest::SoundServerMissing(GetParam()); !missing.empty())
      GTEST_SKIP() << missing;
  }
  void TearDown() override {
    sim::OnMediaPictureShown({});
    sim::UseFakeMediaSinks();
    server_.Stop();
  }

  larktest::TempDir dir_;
  larktest::SoundServer server_{GetParam()};
};

// Ours and GStreamer's own playbin play the same 30 fps video at once, each into the
// server through its own sound sink: ours hands its pictures on as evenly as the
// reference does (at most 1 interval in 100 more than 15 ms off where the reference
// keeps within that).
TEST_P(PictureEvenness, OursShowsPicturesAsEvenlyAsGStreamersOwnPlayerBeside) {
  ASSERT_TRUE(server_.Start());
  sim::UseRealMediaSinks();
  const std::string file = dir_.Path() + "bars.m4v";
  larktest::MakeBarsVideo(file, std::to_string(static_cast<int>(kSettleS + kJudgedS) + 10), "320x240",
                          std::to_string(static_cast<int>(kFps)));
  ASSERT_FALSE(HasFailure());

  Pictures ours, reference;
  std::unique_ptr<larktest::StressPlayer> playbin = larktest::MakePlaybinPlayer(true);
  playbin->WatchPictures([&](double place, StressClock::time_point at) { reference.Add(place, at); });
  ASSERT_TRUE(playbin->Open("file://" + file)) << "GStreamer's own playbin did not play " << file;

  TForm form(nullptr);
  form.SetBounds(50, 50, 360, 420);
  TWindowsMediaPlayer player(&form);
  player.SetParent(&form);
  player.SetBounds(10, 10, 320, 348);
  form.Show();
  larktest::PumpUntilIdle(3000);
  std::unique_ptr<larktest::StressPlayer> driven = larktest::MakeBarPlayer(player);
  driven->WatchPictures([&](double place, StressClock::time_point at) { ours.Add(place, at); });
  const bool opened = driven->Open(file);
  // Both play on; playbin's bus is read between the loop's turns. Until ours has shown
  // the pictures judged, or the file (and a margin) has run out.
  int streams = -1;
  const StressClock::time_point end =
      StressClock::now() + std::chrono::seconds(static_cast<int>(kSettleS + kJudgedS) + 10);
  while (opened && StressClock::now() < end) {
    driven->Run(50);
    playbin->Run(1);
    const larktest::ShownPictures shown = ours.Shown();
    if (streams < 0 && !shown.empty() && shown.back().first > 2) streams = StreamsPlaying(server_);
    if (!shown.empty() && shown.back().first - shown.front().first >= kSettleS + kJudgedS) break;
  }
  driven->WatchPictures({});
  playbin->WatchPictures({});
  driven->Close();
  playbin->Close();
  ASSERT_TRUE(opened) << "ours did not play " << file << " into " << larktest::SoundServerKindName(GetParam());

  // The reference over the time ours is judged: the load of ours' own start (which the
  // reference, started first, plays through) is not ours' to be judged by.
  const larktest::ShownPictures mineShown = ours.Shown();
  larktest::ShownPictures theirsShown;
  const auto started = std::find_if(mineShown.begin(), mineShown.end(), [&](const auto& picture) {
    return picture.first > mineShown.front().first;
  });
  if (started != mineShown.end()) {
    const StressClock::time_point from =
        started->second + std::chrono::microseconds(static_cast<int64_t>(kSettleS * 1e6));
    for (const auto& picture : reference.Shown())
      if (picture.second >= from && picture.second <= mineShown.back().second) theirsShown.push_back(picture);
  }
  const larktest::PictureIntervals mine = larktest::JudgePictureIntervals(mineShown, kSettleS),
                                   theirs = larktest::JudgePictureIntervals(theirsShown, 0);
  std::printf("on %s: ours %s\n  playbin beside it %s\n", larktest::SoundServerKindName(GetParam()),
              larktest::DescribePictureIntervals(mine).c_str(), larktest::DescribePictureIntervals(theirs).c_str());
  // Both streams were the server's: a player that let its sound go elsewhere (or
  // nowhere) would keep the system's time and be even for nothing.
  EXPECT_EQ(streams, 2) << "the streams playing into the server while both played";
  ASSERT_GE(mine.spanS, kJudgedS - 0.5) << larktest::DescribePictureIntervals(mine);
  ASSERT_GE(theirs.intervals, static_cast<size_t>(kJudgedS * kFps / 2)) << larktest::DescribePictureIntervals(theirs);
  const std::string both = "ours " + larktest::DescribePictureIntervals(mine) + "\nGStreamer's own player beside it " +
                           larktest::DescribePictureIntervals(theirs);
  // The clock: no picture handed on early, but as often as the reference's clock did
  // (on a machine so busy that its sound ran dry).
  EXPECT_LE(mine.EarlyShare(), std::max(0.01, theirs.EarlyShare() + 0.01)) << both;
  // The intervals: 1 in 100 off, or on a busy machine twice the reference's share and
  // 1 in 100 more (ours, built with the sanitizers, feels the load more). Where the
  // load put more than 2 in 100 of the reference's off, the intervals tell the load
  // more than the clock, and the pictures early alone judge it.
  if (theirs.Share() <= 0.02)
    EXPECT_LE(mine.Share(), std::max(0.01, 2 * theirs.Share() + 0.01)) << both;
  else
    std::printf("  the intervals not judged: the machine's load put the reference's over 2 in 100\n");
}

INSTANTIATE_TEST_SUITE_P(Servers, PictureEvenness, ::testing::ValuesIn(larktest::SoundServerKinds()),
                         [](const ::testing::TestParamInfo<SoundServerKind>& info) {
                           return std::string(larktest::SoundServerKindName(info.param));
                         });

}  // namespace
