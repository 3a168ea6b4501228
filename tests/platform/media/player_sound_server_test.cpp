// The players when the sound server hangs, goes away, comes back or is not there at
// all, judged by the bar's words, the place told and (where there is a server) by ear:
// a PulseAudio server of the test's own, stopped with SIGSTOP (it takes connections and
// never answers), killed and started again, or left out (the players' sound then goes
// to a socket where nothing listens). Also the players' volume against the element's,
// changed elsewhere as the server's mixer changes it.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/media/MediaPipeline.h"
#include "platform/media/MediaPlayers.h"
#include "platform/media/MediaTransportBar.h"
#include "platform/sim/Input.h"
#include "platform/sim/Media.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Messages.h"
#include "tests/support/MediaFiles.h"
#include "tests/support/Peers.h"
#include "tests/support/Pump.h"
#include "tests/support/media/MediaStress.h"

namespace {

using larktest::StressClock;

bool Begins(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }

constexpr const char* kGone = "The sound server has gone away.";

// What the recording tells: the first moment in [from, from + withinS] when the tone
// told a place within tolerance of `place` (StressClock's zero when none).
StressClock::time_point HeardAt(larktest::SoundRecording& recording, StressClock::time_point from, double withinS,
                                double place, double tolerance) {
  const StressClock::time_point until = from + std::chrono::milliseconds(static_cast<int>(withinS * 1000));
  larktest::PumpUntil([&] { return StressClock::now() > until; }, static_cast<uint32_t>(withinS * 1000) + 5000);
  recording.ReachPast(until);
  for (const larktest::HeardPoint& p : recording.Heard())
    if (p.at >= from && p.at <= until && !p.silent && p.place >= 0 && std::abs(p.place - place) <= tolerance)
      return p.at;
  return {};
}

// Each test's players play into the system's sound output, which is the test's own
// server (or none); the environment the sound goes by is put back afterwards.
class SoundServerTrouble : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"PULSE_SERVER", "XDG_RUNTIME_DIR", "PULSE_CLIENTCONFIG"})
      if (const char* value = getenv(name)) saved_[name] = value;
    sim::UseRealMediaSinks();
    sim::ResetMediaLoudness();
    form_.SetBounds(50, 50, 360, 420);
  }
  void TearDown() override {
    sim::UseFakeMediaSinks();
    sim::ShowMediaElements();
    sim::ResetMediaLoudness();
    if (server_.Pid() > 0) kill(server_.Pid(), SIGCONT);
    server_.Stop();
    for (const char* name : {"PULSE_SERVER", "XDG_RUNTIME_DIR", "PULSE_CLIENTCONFIG"}) {
      const auto it = saved_.find(name);
      if (it != saved_.end())
        setenv(name, it->second.c_str(), 1);
      else
        unsetenv(name);
    }
  }

  // The sound goes to a socket where nothing listens, and no server is started for it.
  void NoServer() {
    const std::string config = dir_.Path() + "client.conf";
    std::ofstream(config) << "autospawn = no\n";
    setenv("PULSE_CLIENTCONFIG", config.c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + dir_.Path() + "nobody-here").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir_.Path().c_str(), 1);
  }

  // The audio strip (the bar alone), or a video player with its picture.
  TWindowsMediaPlayer& MakePlayer(bool picture) {
    player_ = std::make_unique<TWindowsMediaPlayer>(&form_);
    player_->SetParent(&form_);
    if (picture)
      player_->SetBounds(10, 10, 320, 348);
    else
      player_->SetBounds(10, 10, 304, 45);
    form_.Show();
    larktest::PumpUntilIdle(3000);
    return *player_;
  }
  TMediaTransportBar& Bar() { return *player_->GetTransportBar(); }
  std::string Status() { return Bar().GetStatusText(); }
  double Position() { return sim::ViewMediaPlayer(*player_).position; }
  // The bar takes the keys.
  void FocusBar() {
    const TRect text = Bar().PartRect(tpText);
    sim::Click(Bar().GetHandle(), (text.left + text.right) / 2, (text.top + text.bottom) / 2);
    larktest::PumpPending();
  }
  StressClock::time_point Space() {
    sim::PressKey(VK_SPACE);
    larktest::PumpPending();
    return StressClock::now();
  }
  bool PumpUntilPlayingPast(double seconds, uint32_t limitMs = 15000) {
    return larktest::PumpUntil(
        [&] { return Begins(Status(), "Playing") && Position() > seconds; }, limitMs);
  }
  // A telling MP3 of the given length in the test's folder.
  std::string TellingMp3(int seconds) {
    const std::string file = dir_.Path() + "telling.mp3";
    return larktest::MakeTellingMedia(file, seconds) ? file : "";
  }

  larktest::TempDir dir_;
  larktest::SoundServer server_;
  TForm form_{nullptr};
  std::unique_ptr<TWindowsMediaPlayer> player_;
  std::map<std::string, std::string> saved_;
};

// A server that takes the connection and never answers (stopped): setting the address,
// Stop and Space all return at once, with the bar saying that the player waits for the
// sound (a call that waited for the server's answer would have come back only once it
// had given up, saying something else); the window's loop runs meanwhile. Once the
// server answers, the episode plays. Before, each of these calls held the window up to
// 3 s and then played through another sink without a word.
TEST_F(SoundServerTrouble, AServerThatDoesNotAnswerHoldsNeitherTheWindowNorThePlayer) {
  const std::string file = TellingMp3(30);
  ASSERT_FALSE(file.empty());
  ASSERT_TRUE(server_.Start());
  MakePlayer(false);
  ASSERT_EQ(kill(server_.Pid(), SIGSTOP), 0);

  player_->SetURL(file);
  EXPECT_EQ(Status(), "Waiting for sound 0:00") << "after the address was set";
  EXPECT_EQ(player_->GetplayState(), wmppsTransitioning);
  // The loop runs: a message posted now is handled at once.
  const UINT ping = RegisterWindowMessage("lark-sound-test-ping");
  ASSERT_TRUE(PostMessage(form_.GetHandle(), ping, 0, 0));
  larktest::PumpPending();
  MSG left{};
  EXPECT_EQ(PeekMessage(&left, form_.GetHandle(), ping, ping, PM_NOREMOVE), FALSE) << "the window's loop did not run";
  FocusBar();
  const TRect stop = Bar().PartRect(tpStop);
  sim::Click(Bar().GetHandle(), (stop.left + stop.right) / 2, (stop.top + stop.bottom) / 2);
  larktest::PumpPending();
  EXPECT_TRUE(Begins(Status(), "Stopped")) << Status();
  Space();
  EXPECT_EQ(Status(), "Waiting for sound 0:00") << "after Stop and Space";

  ASSERT_EQ(kill(server_.Pid(), SIGCONT), 0);
  EXPECT_TRUE(PumpUntilPlayingPast(0.5)) << "the episode did not play once the server answered: " << Status();
}

// No sound server at all: an M4V's picture plays on (the pictures move, the time runs)
// and an MP3's time runs, with the bar saying "No sound" where it would say "Playing",
// never "Playing" while nothing is heard. Before, the MP3's bar said "Playing 0:02" with
// nothing heard and nothing saying why.
TEST_F(SoundServerTrouble, WithoutAServerTheStreamPlaysAndTheBarSaysNoSound) {
  NoServer();
  struct Case {
    const char* name;
    bool picture;
  };
  for (const Case& c : {Case{"telling.m4v", true}, Case{"telling.mp3", false}}) {
    SCOPED_TRACE(c.name);
    const std::string file = dir_.Path() + c.name;
    ASSERT_TRUE(larktest::MakeTellingMedia(file, 20));
    MakePlayer(c.picture);
    player_->SetURL(file);
    bool saidPlaying = false;
    std::string said;
    const bool ran = larktest::PumpUntil(
        [&] {
          said = Status();
          if (Begins(said, "Playing")) saidPlaying = true;
          return Position() > 2.5;
        },
        15000);
    ASSERT_TRUE(ran) << "the stream did not play on: " << said;
    EXPECT_FALSE(saidPlaying) << "the bar said it played while nothing was heard";
    EXPECT_TRUE(Begins(said, "No sound 0:02")) << said;
    EXPECT_EQ(player_->GetplayState(), wmppsPlaying);
    if (c.picture) {
      EXPECT_GT(sim::ViewMediaPlayer(*player_).rendered, 30u) << "the pictures did not move on";
    }
    player_.reset();
  }
}

// A server without a device takes the connection and refuses the stream: the stream
// plays as without a server ("No sound"), and is not failed nor tried again and again.
TEST_F(SoundServerTrouble, AServerWithoutADeviceIsToldAsNoSound) {
  const std::string file = TellingMp3(20);
  ASSERT_FALSE(file.empty());
  ASSERT_TRUE(server_.Start());
  const std::string pactl = larktest::RequireProgram("pactl");
  ASSERT_FALSE(pactl.empty());
  int code = 0;
  larktest::RunCommand({pactl, "unload-module", "module-null-sink"}, &code, 10000);
  ASSERT_EQ(code, 0) << "the server's sink could not be taken away";
  MakePlayer(false);
  player_->SetURL(file);
  bool saidPlaying = false;
  std::string said;
  const bool ran = larktest::PumpUntil(
      [&] {
        said = Status();
        if (Begins(said, "Playing")) saidPlaying = true;
        return Position() > 2.5;
      },
      15000);
  ASSERT_TRUE(ran) << "the stream did not play on: " << said;
  EXPECT_FALSE(saidPlaying);
  EXPECT_TRUE(Begins(said, "No sound")) << said;
  // It plays on without starting again.
  const double before = Position();
  larktest::PumpUntil([&] { return Position() > before + 1.5 || Position() < before; }, 5000);
  EXPECT_GT(Position(), before + 1.5) << Status();
}

// The server killed while the episode plays, and started again 2 s later: the bar says
// the server has gone away, the place is kept (and told), and once the server is back
// the episode plays on by itself from where it stood, heard there within 2 s. Before,
// the place was lost: Space played from 0:00.
TEST_F(SoundServerTrouble, AServerGoneWhilePlayingPlaysOnFromThePlaceOnceItIsBack) {
  const std::string file = TellingMp3(60);
  ASSERT_FALSE(file.empty());
  ASSERT_TRUE(server_.Start());
  MakePlayer(false);
  player_->SetURL(file);
  ASSERT_TRUE(PumpUntilPlayingPast(3)) << Status();
  const double stood = Position();
  server_.Stop();
  ASSERT_TRUE(larktest::PumpUntil([&] { return Status() == kGone; }, 5000))
      << "the bar did not say the server had gone: " << Status();
  const double kept = Position();
  EXPECT_NEAR(kept, stood, 0.6) << "the place was not kept";
  EXPECT_TRUE(sim::ViewMediaPlayer(*player_).seekable);
  // Nothing plays meanwhile, and the bar keeps saying why.
  larktest::PumpUntil([] { return false; }, 2000);
  EXPECT_EQ(Status(), kGone);

  ASSERT_TRUE(server_.Start());
  larktest::SoundRecording recording;
  ASSERT_TRUE(recording.Start(server_.Env()));
  const StressClock::time_point back = StressClock::now();
  EXPECT_NE(HeardAt(recording, back, 2, kept, 0.5).time_since_epoch().count(), 0)
      << "the place " << kept << " s was not heard within 2 s of the server's return: " << Status();
  EXPECT_TRUE(Begins(Status(), "Playing")) << Status();
  recording.Stop();
}

// The server killed while the episode is paused, and started again: the first Space
// plays on from the place it was paused at. Before, the first Space only showed that the
// server had gone, and the second played from 0:00.
TEST_F(SoundServerTrouble, AServerGoneWhilePausedPlaysFromThePlaceAtTheFirstSpace) {
  const std::string file = TellingMp3(60);
  ASSERT_FALSE(file.empty());
  ASSERT_TRUE(server_.Start());
  MakePlayer(false);
  player_->SetURL(file);
  ASSERT_TRUE(PumpUntilPlayingPast(3)) << Status();
  FocusBar();
  Space();
  ASSERT_TRUE(Begins(Status(), "Paused")) << Status();
  larktest::PumpUntil([] { return false; }, 300);
  const double stood = Position();
  server_.Stop();
  larktest::PumpUntil([] { return false; }, 500);
  ASSERT_TRUE(server_.Start());
  larktest::SoundRecording recording;
  ASSERT_TRUE(recording.Start(server_.Env()));
  const StressClock::time_point played = Space();
  EXPECT_NE(HeardAt(recording, played, 1.5, stood, 0.3).time_since_epoch().count(), 0)
      << "the first Space did not play on from " << stood << " s: " << Status();
  EXPECT_TRUE(Begins(Status(), "Playing")) << Status();
  recording.Stop();
}

// A player whose framework can make no new element keeps the one it has: stopped and
// played again, again and again, it gets a fresh sound sink each time (a sink opened a
// second time aborted the program) and plays.
TEST_F(SoundServerTrouble, AKeptElementGetsAFreshSoundSinkEachTime) {
  const std::string file = TellingMp3(30);
  ASSERT_FALSE(file.empty());
  ASSERT_TRUE(server_.Start());
  MakePlayer(false);
  player_->SetURL(file);
  ASSERT_TRUE(PumpUntilPlayingPast(0.5)) << Status();
  sim::HideMediaElement("playbin");
  FocusBar();
  const TRect stop = Bar().PartRect(tpStop);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    sim::Click(Bar().GetHandle(), (stop.left + stop.right) / 2, (stop.top + stop.bottom) / 2);
    ASSERT_TRUE(larktest::PumpUntil([&] { return Begins(Status(), "Stopped"); }, 5000)) << Status();
    Space();
    ASSERT_TRUE(PumpUntilPlayingPast(0.3)) << Status();
  }
}

// The element's volume and mute changed elsewhere (as the server's mixer changes them
// through a sink that is the stream's volume) become the players' own: the bar shows
// them, Up counts from there, and the next episode takes them.
TEST_F(SoundServerTrouble, AVolumeSetElsewhereBecomesThePlayersOwn) {
  sim::UseFakeMediaSinks(true);
  larktest::MakeToneWav(dir_.Path() + "tone.wav", "20");
  MakePlayer(false);
  player_->SetURL(dir_.Path() + "tone.wav");
  ASSERT_TRUE(PumpUntilPlayingPast(0.2)) << Status();
  sim::ChangeMediaLoudnessElsewhere(*player_, 0.5, true);
  ASSERT_TRUE(larktest::PumpUntil(
      [] { return std::abs(larkmedia::SharedLoudness().volume - 0.5) < 0.01 && larkmedia::SharedLoudness().muted; },
      5000))
      << "the players' volume stayed " << larkmedia::SharedLoudness().volume;
  FocusBar();
  sim::PressKey(VK_UP);
  larktest::PumpPending();
  EXPECT_NEAR(larkmedia::SharedLoudness().volume, 0.6, 0.001);
  EXPECT_NEAR(sim::ViewMediaPlayer(*player_).volume, 0.6, 0.001);
  player_.reset();
  MakePlayer(false);
  player_->SetURL(dir_.Path() + "tone.wav");
  const sim::MediaPlayerView next = sim::ViewMediaPlayer(*player_);
  EXPECT_NEAR(next.volume, 0.6, 0.001);
  EXPECT_TRUE(next.muted);
}

// The same through the server's own mixer: the stream's volume set there (pactl) is
// the one the bar shows.
TEST_F(SoundServerTrouble, AVolumeSetInTheServersMixerShowsOnTheBar) {
  const std::string file = TellingMp3(30);
  ASSERT_FALSE(file.empty());
  ASSERT_TRUE(server_.Start());
  const std::string pactl = larktest::RequireProgram("pactl");
  ASSERT_FALSE(pactl.empty());
  MakePlayer(false);
  player_->SetURL(file);
  ASSERT_TRUE(PumpUntilPlayingPast(0.5)) << Status();
  int code = 0;
  const std::string inputs = larktest::RunCommand({pactl, "list", "short", "sink-inputs"}, &code, 10000);
  ASSERT_EQ(code, 0);
  std::istringstream lines(inputs);
  std::string index;
  lines >> index;
  ASSERT_FALSE(index.empty()) << "the server has no stream";
  larktest::RunCommand({pactl, "set-sink-input-volume", index, "50%"}, &code, 10000);
  ASSERT_EQ(code, 0);
  EXPECT_TRUE(larktest::PumpUntil([] { return std::abs(larkmedia::SharedLoudness().volume - 0.5) < 0.01; }, 5000))
      << "the bar's volume stayed " << larkmedia::SharedLoudness().volume;
}

}  // namespace
