// Picture and sound on a sound card whose crystal runs fast or slow: the player plays
// into a PulseAudio server of the test's own whose pipe sink feeds a simulated card
// (tests/support/media/SoundCard.h) that reads it at its own rate, here 2% off the
// system clock's, so that a drift of the picture from the sound shows within seconds
// (the long form, at the drift of a real card and beside GStreamer's own player, is the
// players' benchmark: bench_media --only=card).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/media/MediaPlayers.h"
#include "platform/sim/Media.h"
#include "platform/vcl/Forms.h"
#include "tests/support/HttpPeers.h"
#include "tests/support/MediaFiles.h"
#include "tests/support/Peers.h"
#include "tests/support/Pump.h"
#include "tests/support/media/CardSync.h"
#include "tests/support/media/MediaStress.h"
#include "tests/support/media/SoundCard.h"
#include "tests/support/media/StressPlayers.h"

namespace {

// A card this far off shows a drift of 20 ms a second.
constexpr double kFarOffPpm = 20000;
// How far apart picture and sound may be, at the start and at the end (ms): what a
// person does not notice, and about what GStreamer's own player keeps.
constexpr double kInStepMs = 45;

class CardClock : public ::testing::Test {
 protected:
  void TearDown() override {
    sim::UseFakeMediaSinks();
    server_.Stop();
  }
  bool StartCard(double ppm) {
    if (!server_.Start(larktest::CardOptions{ppm})) return false;
    sim::UseRealMediaSinks();
    return true;
  }

  // The ticking media played from nginx on a player on a form, for `seconds` once it
  // plays.
  larktest::SyncResult PlayOurs(int seconds) {
    const std::string file = dir_.Path() + "ticks.mp4";
    if (!larktest::MakeTickingMedia(file, seconds + 4)) return {};
    larktest::NginxServer nginx;
    if (!nginx.Start() || nginx.WriteFile("ticks.mp4", larktest::ReadFileBytes(file)).empty()) return {};
    larktest::SoundRecording recording;
    if (!recording.Start(server_)) return {};
    TForm form(nullptr);
    form.SetBounds(50, 50, 360, 420);
    TWindowsMediaPlayer player(&form);
    player.SetParent(&form);
    player.SetBounds(10, 10, 320, 348);
    form.Show();
    larktest::PumpUntilIdle(3000);
    std::unique_ptr<larktest::StressPlayer> driven = larktest::MakeBarPlayer(player);
    larktest::SyncResult result = larktest::MeasureSync(*driven, nginx.Url("/ticks.mp4"), recording, seconds);
    recording.Stop();
    std::printf("on a card %+.0f ppm off: %s\n", server_.Card()->Ppm(), larktest::DescribeSync(result).c_str());
    return result;
  }

  larktest::TempDir dir_;
  larktest::SoundServer server_;
};

// The instrument itself: ticks a second apart in the sound, played by pacat into a card
// 2% fast, are heard 2% sooner one after the other on the monotonic clock, every sample
// the card read at its pace and none lost or added on the way.
TEST_F(CardClock, TicksPlayedOnACardThatRunsFastAreHeardSoonerByItsRate) {
  ASSERT_TRUE(StartCard(kFarOffPpm));
  const larktest::CardPace pace = larktest::PlayTicksOnCard(server_, 10);
  ASSERT_TRUE(pace.ran);
  std::printf("10 s of ticks on a card %+.0f ppm off: %.4f s in the sound, heard in %.4f s, read in %.4f s\n",
              kFarOffPpm, pace.soundS, pace.heardS, pace.readS);
  EXPECT_EQ(pace.ticks, 11u);
  const double due = 10 / (1 + kFarOffPpm / 1e6);
  // A sample lost on the way (or silence played where the pipe ran dry) moves the last
  // tick off by its length.
  EXPECT_NEAR(pace.soundS, 10, 0.025) << "the card ran dry " << server_.Card()->Fared().dryAt.size() << " times";
  EXPECT_NEAR(pace.heardS, pace.soundS / (1 + kFarOffPpm / 1e6), 0.001);
  EXPECT_NEAR(pace.heardS, due, 0.025);
  // The reader kept its pace: it read each sample when the card's clock said.
  EXPECT_NEAR(pace.readS, pace.heardS, 0.025) << "the reader slept " << server_.Card()->Fared().longestGapMs
                                              << " ms at worst";
}

// Ours on a card whose clock runs 2% fast, then on one 2% slow: the picture keeps with
// the sound at the start and still after 20 s (a player that keeps the system's time
// while the card keeps its own drifts 400 ms from it meanwhile).
TEST_F(CardClock, OursKeepsPictureWithSoundOnACardThatRunsFast) {
  ASSERT_TRUE(StartCard(kFarOffPpm));
  const larktest::SyncResult result = PlayOurs(20);
  ASSERT_TRUE(result.ran && result.problem.empty()) << larktest::DescribeSync(result);
  EXPECT_LE(std::abs(result.startMs), kInStepMs) << larktest::DescribeSync(result);
  EXPECT_LE(std::abs(result.endMs), kInStepMs) << larktest::DescribeSync(result);
}

TEST_F(CardClock, OursKeepsPictureWithSoundOnACardThatRunsSlow) {
  ASSERT_TRUE(StartCard(-kFarOffPpm));
  const larktest::SyncResult result = PlayOurs(20);
  ASSERT_TRUE(result.ran && result.problem.empty()) << larktest::DescribeSync(result);
  EXPECT_LE(std::abs(result.startMs), kInStepMs) << larktest::DescribeSync(result);
  EXPECT_LE(std::abs(result.endMs), kInStepMs) << larktest::DescribeSync(result);
}

// Pauses and seeks judged by ear as ByEar.PausesAndSeeksOfAnMp3OverHttpAreHeardWhereTheyAsk
// judges them on the null sink, here on a card whose clock runs off the system's: every
// pause silent within 100 ms, every seek heard from its place within 1 s, the time told
// within 0.2 s of the sound.
TEST_F(CardClock, PausesAndSeeksOfAnMp3OverHttpAreHeardWhereTheyAskOnACardOfItsOwnTime) {
  ASSERT_TRUE(StartCard(kFarOffPpm));
  const std::string file = dir_.Path() + "telling.mp3";
  ASSERT_TRUE(larktest::MakeTellingMedia(file, 90));
  larktest::NginxServer nginx;
  ASSERT_TRUE(nginx.Start());
  ASSERT_FALSE(nginx.WriteFile("telling.mp3", larktest::ReadFileBytes(file)).empty());
  larktest::SoundRecording recording;
  ASSERT_TRUE(recording.Start(server_));
  TForm form(nullptr);
  form.SetBounds(50, 50, 360, 420);
  TWindowsMediaPlayer player(&form);
  player.SetParent(&form);
  player.SetBounds(10, 10, 320, 348);
  form.Show();
  larktest::PumpUntilIdle(3000);
  larktest::StressOptions options;
  options.seed = 11;
  options.actions = 30;
  options.length = 90;
  options.gapMin = 1.05;
  options.gapMax = 1.35;
  options.holdMax = 0.6;
  std::unique_ptr<larktest::StressPlayer> driven = larktest::MakeBarPlayer(player);
  const larktest::StressResult result =
      larktest::RunStress(*driven, nginx.Url("/telling.mp3"), recording, options);
  recording.Stop();
  ASSERT_TRUE(result.ran) << "the player did not play the MP3";
  EXPECT_EQ(result.actions, 30);
  const larktest::SimulatedCard::Health fared = server_.Card()->Fared();
  EXPECT_EQ(result.broken, 0) << larktest::DescribeStress(result, 30) << "\nthe card ran dry "
                              << fared.dryAt.size() << " times; its reader slept " << fared.longestGapMs
                              << " ms at worst";
}

}  // namespace
