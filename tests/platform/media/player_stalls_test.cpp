// The players against a web server that misbehaves (a server of the test's own that
// answers ranges, and can hold a seek's answer after its headers or send slowly): a
// stalled seek holds none of the controls, the bar never says "Playing" over a time
// that stands, and a pause is told whatever the buffer does. Played through sinks that
// keep to the stream's clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/media/MediaPlayers.h"
#include "platform/media/MediaTransportBar.h"
#include "platform/sim/Clock.h"
#include "platform/sim/Input.h"
#include "platform/sim/Media.h"
#include "platform/vcl/Forms.h"
#include "tests/support/MediaFiles.h"
#include "tests/support/Peers.h"
#include "tests/support/Pump.h"
#include "tests/support/media/FlakyServer.h"
#include "tests/support/media/StressPlayers.h"

namespace {

constexpr uint32_t kLimitMs = 30000;

bool StartsWith(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }

class Stalls : public ::testing::Test {
 protected:
  Stalls() : form_(nullptr) {
    sim::UseFakeMediaSinks(true);
    form_.SetBounds(50, 50, 360, 120);
  }
  ~Stalls() override { sim::UseRealClock(); }

  // A tone of the given seconds, 16,000 samples a second of 16 bits (32,000 bytes a
  // second), served by the flaky server at twice that rate after its first two seconds,
  // so that a seek far on is asked of the server. A WAV file is sought by its bytes at
  // once; an MP3's exact seek over the web reads on from the last place the parser has
  // seen.
  void Serve(int seconds) {
    larktest::MakeToneWav(dir_.Path() + "tone.wav", std::to_string(seconds), "16000");
    wav_ = larktest::ReadFileBytes(dir_.Path() + "tone.wav");
    server_ = std::make_unique<larktest::FlakyServer>(wav_, "audio/x-wav");
    server_->SlowAfter(64000, 64000);
    ASSERT_TRUE(server_->Start());
  }
  // The audio strip on the form, its bar focused, playing the file until it can seek.
  void PlayUntilSeekable() {
    player_ = std::make_unique<TWindowsMediaPlayer>(&form_);
    player_->SetParent(&form_);
    player_->SetBounds(10, 10, 304, 45);
    form_.Show();
    player_->OnPlayStateChange = [this](TObject*, WMPPlayState s) { told_.push_back(s); };
    player_->SetURL(server_->Url("/tone.wav"));
    ASSERT_TRUE(larktest::PumpUntil([&] { return View().seekable && View().position > 0.2; }, kLimitMs))
        << Bar().GetStatusText();
    ClickBar(tpText);
  }
  TMediaTransportBar& Bar() { return *player_->GetTransportBar(); }
  sim::MediaPlayerView View() { return sim::ViewMediaPlayer(*player_); }
  std::string Status() { return Bar().GetStatusText(); }
  void ClickBar(TTransportPart part, double fraction = 0.5) {
    const TRect r = Bar().PartRect(part);
    sim::Click(Bar().GetHandle(), r.left + static_cast<int>((r.right - r.left) * fraction), (r.top + r.bottom) / 2);
    larktest::PumpPending();
  }
  static void Press(UINT key) {
    sim::PressKey(key);
    larktest::PumpPending();
  }
  // Pumps until the player plays on from at least `from` seconds, half a second on.
  bool PlaysOnFrom(double from) {
    return larktest::PumpUntil(
        [&] { return player_->GetplayState() == wmppsPlaying && View().position >= from + 0.5; }, kLimitMs);
  }
  // The byte of the file where the given fraction of it lies.
  uint64_t ByteAt(double fraction) const { return static_cast<uint64_t>(static_cast<double>(wav_.size()) * fraction); }

  larktest::TempDir dir_;
  TForm form_;
  std::string wav_;
  std::unique_ptr<larktest::FlakyServer> server_;
  std::unique_ptr<TWindowsMediaPlayer> player_;
  std::vector<WMPPlayState> told_;
};

// A click on the seek bar whose answer the server holds after its headers: the bar does
// not say "Playing" over the place asked; a click elsewhere a moment later is asked of
// the server and heard; Space pauses and plays at once.
TEST_F(Stalls, ASeekWhoseServerStallsHoldsNoControl) {
  Serve(60);
  sim::UseVirtualClock(1000);
  PlayUntilSeekable();
  server_->StallRangesFrom(ByteAt(0.4));
  ClickBar(tpSeek, 0.5);
  ASSERT_TRUE(larktest::PumpUntil([&] { return server_->HeldAnswers() > 0; }, kLimitMs))
      << "the seek's answer was never held";
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_TRUE(StartsWith(Status(), "Connecting 0:30") || StartsWith(Status(), "Buffering ")) << Status();
  EXPECT_EQ(player_->GetplayState(), wmppsTransitioning);

  // A moment later, a click at a quarter: the stalled seek gives way to it.
  sim::AdvanceClock(1000);
  const size_t asked = server_->RequestCount();
  ClickBar(tpSeek, 0.25);
  ASSERT_TRUE(PlaysOnFrom(15)) << Status() << " at " << View().position;
  EXPECT_LT(View().position, 17.5);
  const std::vector<larktest::FlakyServer::Request> requests = server_->Requests();
  EXPECT_TRUE(std::any_of(requests.begin() + static_cast<std::ptrdiff_t>(asked), requests.end(),
                          [&](const auto& r) { return r.ranged && !r.stalled && r.rangeStart < ByteAt(0.4); }))
      << "the place a quarter in was not asked of the server";

  // Space pauses at once and plays again.
  Press(VK_SPACE);
  EXPECT_TRUE(StartsWith(Status(), "Paused ")) << Status();
  EXPECT_EQ(player_->GetplayState(), wmppsPaused);
  Press(VK_SPACE);
  const double paused = View().position;
  ASSERT_TRUE(PlaysOnFrom(paused)) << Status();
}

// Space while a seek's answer is held: "Paused" at once, the host told; Space again
// waits for the server without a word of playing, and once the server sends, the
// episode plays from the place asked.
TEST_F(Stalls, SpaceWhileASeekStallsPausesAndPlaysOnOnceTheServerSends) {
  Serve(60);
  PlayUntilSeekable();
  server_->StallRangesFrom(ByteAt(0.4));
  ClickBar(tpSeek, 0.5);
  ASSERT_TRUE(larktest::PumpUntil([&] { return server_->HeldAnswers() > 0; }, kLimitMs));
  Press(VK_SPACE);
  EXPECT_EQ(Status(), "Paused 0:30 / 1:00");
  EXPECT_EQ(player_->GetplayState(), wmppsPaused);
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(player_->GetplayState(), wmppsPaused);
  Press(VK_SPACE);
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_FALSE(StartsWith(Status(), "Playing")) << "playing said while nothing comes: " << Status();
  server_->Unstall();
  ASSERT_TRUE(PlaysOnFrom(30)) << Status() << " at " << View().position;
  EXPECT_LT(View().position, 32.5);
}

// The server slows below the stream's rate: the buffer runs low and the bar says so; a
// pause then is told at once and holds once the server is fast again; Space plays on.
TEST_F(Stalls, APauseWhileTheBufferFillsIsToldAndHolds) {
  Serve(40);
  // A tenth of the stream's rate after its first two seconds.
  server_->SlowAfter(64000, 3200);
  PlayUntilSeekable();
  ASSERT_TRUE(larktest::PumpUntil([&] { return StartsWith(Status(), "Buffering "); }, kLimitMs)) << Status();
  EXPECT_EQ(player_->GetplayState(), wmppsTransitioning);
  Press(VK_SPACE);
  EXPECT_TRUE(StartsWith(Status(), "Paused ")) << Status();
  EXPECT_EQ(player_->GetplayState(), wmppsPaused);
  EXPECT_EQ(told_.back(), wmppsPaused) << "the host was not told of the pause";
  const double paused = View().position;
  server_->Fast();
  ASSERT_TRUE(larktest::PumpUntil([&] { return View().buffering < 0 && server_->Requests().back().complete; },
                                  kLimitMs));
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_TRUE(StartsWith(Status(), "Paused ")) << Status();
  EXPECT_EQ(View().position, paused);
  Press(VK_SPACE);
  ASSERT_TRUE(PlaysOnFrom(paused)) << Status();
}

// An end of the stream that came before a seek asked just then (the loop busy while the
// end was reached) is not the end: the episode plays from the place asked.
TEST_F(Stalls, AnEndOlderThanASeekDoesNotEndIt) {
  Serve(2);
  PlayUntilSeekable();
  // The loop is not run while the sound plays to its end: the end waits to be read.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  Press(VK_HOME);
  ASSERT_TRUE(larktest::PumpUntil([&] { return player_->GetplayState() == wmppsPlaying; }, kLimitMs)) << Status();
  EXPECT_LT(View().position, 1.5);
  EXPECT_TRUE(std::find(told_.begin(), told_.end(), wmppsMediaEnded) == told_.end()) << "it was told ended";
  ASSERT_TRUE(larktest::PumpUntil([&] { return player_->GetplayState() == wmppsMediaEnded; }, kLimitMs)) << Status();
}

// An episode played to its end is played again, by Space or by a seek, on the element
// kept at its end: the server is asked for ranges of it, never for the whole again.
TEST_F(Stalls, AnEndedEpisodeIsPlayedAgainWhereItStands) {
  Serve(2);
  PlayUntilSeekable();
  for (UINT key : {UINT(VK_SPACE), UINT(VK_HOME)}) {
    ASSERT_TRUE(larktest::PumpUntil([&] { return player_->GetplayState() == wmppsMediaEnded; }, kLimitMs))
        << Status();
    const size_t before = server_->RequestCount();
    Press(key);
    ASSERT_TRUE(larktest::PumpUntil([&] { return player_->GetplayState() == wmppsPlaying; }, kLimitMs)) << Status();
    EXPECT_LT(View().position, 1.5);
    const std::vector<larktest::FlakyServer::Request> requests = server_->Requests();
    EXPECT_TRUE(std::all_of(requests.begin() + static_cast<std::ptrdiff_t>(before), requests.end(),
                            [](const auto& r) { return r.ranged; }))
        << "the whole file was asked for again";
  }
}

// A host that opens another address from its play-state event: the player plays that
// one, and nothing of the element let go is read (the framework's checks, counted here,
// and the sanitizers watch).
TEST_F(Stalls, AHostThatOpensAnotherAddressFromItsEventIsServed) {
  const larktest::FrameworkComplaints complaints;
  Serve(3);
  player_ = std::make_unique<TWindowsMediaPlayer>(&form_);
  player_->SetParent(&form_);
  player_->SetBounds(10, 10, 304, 45);
  int playing = 0;
  player_->OnPlayStateChange = [&](TObject*, WMPPlayState s) {
    if (s == wmppsPlaying && ++playing == 1) player_->SetURL(server_->Url("/again.wav"));
  };
  player_->SetURL(server_->Url("/tone.wav"));
  ASSERT_TRUE(larktest::PumpUntil([&] { return playing >= 2; }, kLimitMs)) << Status();
  EXPECT_EQ(player_->GetURL(), server_->Url("/again.wav"));
  EXPECT_EQ(complaints.Count(), 0) << "the framework was handed what it had let go";
}

}  // namespace
