// The media players against real files: WAV and MP3 made by sox and lame at run time,
// served by nginx or read from disk, played through fake sinks.
#include "platform/media/MediaPlayers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/Media.h"
#include "tests/support/Gate.h"
#include "tests/support/HttpPeers.h"
#include "tests/support/MediaFiles.h"
#include "tests/support/Peers.h"
#include "tests/support/Pump.h"

namespace {

constexpr uint32_t kPlayLimitMs = 30000;

class Media : public ::testing::Test {
 protected:
  // A tone of the given length written into the test's folder; answers its path.
  std::string MakeWav(const std::string& name, const std::string& seconds) {
    larktest::MakeToneWav(dir_.Path() + name, seconds);
    return dir_.Path() + name;
  }
  std::string MakeMp3(const std::string& name, const std::string& wav) {
    larktest::MakeMp3(wav, dir_.Path() + name);
    return dir_.Path() + name;
  }
  static std::string ReadAll(const std::string& path) { return larktest::ReadFileBytes(path); }
  // Pumps until the peer has a connection and the head of its request (or the
  // connection's end) has come; false when it never does.
  static bool RequestHeadArrives(larktest::RawPeer& server) {
    return server.Accept(kPlayLimitMs) && larktest::PumpUntil(
                                              [&] {
                                                server.Drain();
                                                return server.Ended ||
                                                       server.Received.find("\r\n\r\n") != std::string::npos;
                                              },
                                              kPlayLimitMs);
  }

  larktest::TempDir dir_;
};

// Records each play state the control announces.
struct StateLog {
  std::vector<WMPPlayState> states;
  void Attach(TWindowsMediaPlayer& player) {
    player.OnPlayStateChange = [this](TObject*, WMPPlayState s) { states.push_back(s); };
  }
  bool Saw(WMPPlayState s) const { return std::find(states.begin(), states.end(), s) != states.end(); }
};

TEST_F(Media, EnclosuresFromAWebServerPlayToTheirEnd) {
  larktest::NginxServer nginx;
  ASSERT_TRUE(nginx.Start());
  nginx.WriteFile("tone.wav", ReadAll(MakeWav("tone.wav", "0.5")));
  nginx.WriteFile("tone.mp3", ReadAll(MakeMp3("tone.mp3", dir_.Path() + "tone.wav")));
  for (const char* name : {"/tone.wav", "/tone.mp3"}) {
    SCOPED_TRACE(name);
    TWindowsMediaPlayer wmp(nullptr);
    StateLog log;
    log.Attach(wmp);
    wmp.SetURL(nginx.Url(name));
    EXPECT_EQ(wmp.GetURL(), nginx.Url(name));
    ASSERT_TRUE(larktest::PumpUntil([&] { return wmp.GetplayState() == wmppsMediaEnded; }, kPlayLimitMs))
        << "state " << static_cast<int>(wmp.GetplayState()) << ": " << wmp.GetErrorDescription();
    EXPECT_TRUE(log.Saw(wmppsPlaying));
    EXPECT_EQ(wmp.GetErrorDescription(), "");
    EXPECT_NE(nginx.AccessLog().find(std::string("GET ") + name), std::string::npos) << nginx.AccessLog();
  }
}

TEST_F(Media, ALocalFileByPathOrFileAddressPlays) {
  const std::string wav = MakeWav("tone.wav", "0.3");
  const std::string mp3 = MakeMp3("tone.mp3", wav);
  for (const std::string& address : {mp3, "file://" + wav}) {
    SCOPED_TRACE(address);
    TWindowsMediaPlayer wmp(nullptr);
    wmp.SetURL(address);
    EXPECT_TRUE(larktest::PumpUntil([&] { return wmp.GetplayState() == wmppsMediaEnded; }, kPlayLimitMs))
        << wmp.GetErrorDescription();
    // Played again once it ended: from the start (on its way there at once), and it is
    // told to be playing.
    StateLog log;
    log.Attach(wmp);
    wmp.Getcontrols()->play();
    EXPECT_EQ(wmp.GetplayState(), wmppsTransitioning);
    EXPECT_TRUE(larktest::PumpUntil([&] { return wmp.GetplayState() == wmppsMediaEnded; }, kPlayLimitMs))
        << wmp.GetErrorDescription();
    EXPECT_TRUE(log.Saw(wmppsPlaying));
  }
}

// Paused and stopped mid-stream: a long tone played at the stream's pace.
TEST_F(Media, PauseResumeAndStopMidStream) {
  sim::UseFakeMediaSinks(true);
  const std::string wav = MakeWav("long.wav", "60");
  TWindowsMediaPlayer wmp(nullptr);
  wmp.SetURL(wav);
  ASSERT_TRUE(larktest::PumpUntil([&] { return wmp.GetplayState() == wmppsPlaying; }, kPlayLimitMs))
      << wmp.GetErrorDescription();
  wmp.Getcontrols()->pause();
  ASSERT_TRUE(larktest::PumpUntil([&] { return wmp.GetplayState() == wmppsPaused; }, kPlayLimitMs));
  wmp.Getcontrols()->play();
  ASSERT_TRUE(larktest::PumpUntil([&] { return wmp.GetplayState() == wmppsPlaying; }, kPlayLimitMs));
  wmp.Getcontrols()->stop();
  EXPECT_EQ(wmp.GetplayState(), wmppsStopped);
  EXPECT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(wmp.GetplayState(), wmppsStopped);  // no late message takes it back
  // Pausing what is stopped changes nothing; the empty address stops and forgets.
  wmp.Getcontrols()->pause();
  EXPECT_EQ(wmp.GetplayState(), wmppsStopped);
  wmp.Getcontrols()->play();
  ASSERT_TRUE(larktest::PumpUntil([&] { return wmp.GetplayState() == wmppsPlaying; }, kPlayLimitMs));
  wmp.SetURL("");
  EXPECT_EQ(wmp.GetplayState(), wmppsUndefined);
  EXPECT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(wmp.GetplayState(), wmppsUndefined);
}

TEST_F(Media, AddressesThatCannotBePlayedEndInAnError) {
  larktest::NginxServer nginx;
  ASSERT_TRUE(nginx.Start());
  nginx.WriteFile("text.mp3", std::string(20000, 'x'));
  const std::string cases[] = {nginx.Url("/missing.mp3"), dir_.Path() + "missing.wav", nginx.Url("/text.mp3")};
  for (const std::string& address : cases) {
    SCOPED_TRACE(address);
    TWindowsMediaPlayer wmp(nullptr);
    wmp.SetURL(address);
    EXPECT_TRUE(larktest::PumpUntil([&] { return wmp.GetplayState() == wmppsReady; }, kPlayLimitMs))
        << static_cast<int>(wmp.GetplayState());
    EXPECT_NE(wmp.GetErrorDescription(), "");
    // A good address afterwards plays.
    wmp.SetURL(MakeWav("after.wav", "0.2"));
    EXPECT_EQ(wmp.GetErrorDescription(), "");
    EXPECT_TRUE(larktest::PumpUntil([&] { return wmp.GetplayState() == wmppsMediaEnded; }, kPlayLimitMs))
        << wmp.GetErrorDescription();
  }
}

// Paused while it still connects (the close box does so as the window hides): the
// episode waits paused once the server answers, and never starts to be heard.
TEST_F(Media, PausedWhileConnectingStaysPausedOnceTheServerAnswers) {
  const std::string wav = ReadAll(MakeWav("tone.wav", "2"));
  larktest::RawPeer server;
  TWindowsMediaPlayer wmp(nullptr);
  StateLog log;
  log.Attach(wmp);
  wmp.SetURL("http://127.0.0.1:" + std::to_string(server.Port()) + "/tone.wav");
  ASSERT_TRUE(RequestHeadArrives(server)) << server.Received;
  wmp.Getcontrols()->pause();
  ASSERT_TRUE(server.Send("HTTP/1.1 200 OK\r\nContent-Type: audio/x-wav\r\nContent-Length: " +
                          std::to_string(wav.size()) + "\r\n\r\n" + wav));
  ASSERT_TRUE(larktest::PumpUntil([&] { return wmp.GetplayState() == wmppsPaused; }, kPlayLimitMs))
      << static_cast<int>(wmp.GetplayState());
  EXPECT_FALSE(log.Saw(wmppsPlaying));
  // Played on, it says so (the fake sink does not keep time: the tone may end at once).
  wmp.Getcontrols()->play();
  EXPECT_TRUE(larktest::PumpUntil([&] { return log.Saw(wmppsPlaying); }, kPlayLimitMs))
      << static_cast<int>(wmp.GetplayState());
}

// Stopped while the server has not answered yet: the request stays open until the
// answer has come (the HTTP source crashed when stopped as the answer arrived), and
// only then is the connection closed. The player is stopped at once all the same.
TEST_F(Media, StoppedBeforeTheServerAnswersTheRequestEndsAfterTheAnswer) {
  const std::string wav = ReadAll(MakeWav("tone.wav", "0.3"));
  larktest::RawPeer server;
  // Whether the client has closed the connection within limitMs.
  const auto closedWithin = [&](uint32_t limitMs) {
    return larktest::PumpUntil(
        [&] {
          server.Drain();
          return server.Ended;
        },
        limitMs);
  };
  TWindowsMediaPlayer wmp(nullptr);
  wmp.SetURL("http://127.0.0.1:" + std::to_string(server.Port()) + "/tone.wav");
  ASSERT_TRUE(RequestHeadArrives(server)) << server.Received;
  EXPECT_EQ(server.Received.rfind("GET /tone.wav ", 0), 0u) << server.Received;
  wmp.Getcontrols()->stop();
  EXPECT_EQ(wmp.GetplayState(), wmppsStopped);
  EXPECT_FALSE(closedWithin(300)) << "the request was given up before its answer";
  ASSERT_TRUE(server.Send("HTTP/1.1 200 OK\r\nContent-Type: audio/x-wav\r\nContent-Length: " +
                          std::to_string(wav.size()) + "\r\n\r\n" + wav));
  EXPECT_TRUE(closedWithin(kPlayLimitMs)) << "the connection was kept after the answer";
  EXPECT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(wmp.GetplayState(), wmppsStopped);
}

// Stopped, sent to another address or dropped while the server may still be answering
// its request, at many moments of the request: the HTTP source must not be stopped in
// the middle of taking the answer (it crashed). Players afterwards still play.
TEST_F(Media, LeftWhileTheServerAnswersNothingBreaks) {
  larktest::NginxServer nginx;
  ASSERT_TRUE(nginx.Start());
  nginx.WriteFile("tone.wav", ReadAll(MakeWav("tone.wav", "0.3")));
  constexpr int kRounds = 150;
  for (int i = 0; i < kRounds; ++i) {
    auto wmp = std::make_unique<TWindowsMediaPlayer>(nullptr);
    wmp->SetURL(nginx.Url("/tone.wav"));
    // Stop points spread over the request's life; what is checked does not hang on them.
    std::this_thread::sleep_for(std::chrono::microseconds((i / 3 % 50) * 60));
    if (i % 3 == 0) wmp->Getcontrols()->stop();
    if (i % 3 == 1) wmp->SetURL(nginx.Url("/tone.wav?again"));
    if (i % 3 != 2) {
      EXPECT_NE(wmp->GetplayState(), wmppsMediaEnded);
    }
  }
  EXPECT_TRUE(larktest::PumpUntilIdle());
  TWindowsMediaPlayer wmp(nullptr);
  wmp.SetURL(nginx.Url("/tone.wav"));
  EXPECT_TRUE(larktest::PumpUntil([&] { return wmp.GetplayState() == wmppsMediaEnded; }, kPlayLimitMs))
      << wmp.GetErrorDescription();
}

// A player let go before its server answered is kept for the answer, up to the settle
// limit (here ten minutes); the program's end gives it the end's limit (2 s) at most,
// wherever it is as the end begins: in the retiring thread's hands (the thread waits
// there holding it), in the thread's list (let go while the thread held the first),
// or being handed over (let go once the end has begun). Each server keeps its player
// waiting: it trickles the answer's head and never ends it (a server that sends
// nothing is given up by the player's source after a while of its own).
TEST_F(Media, AnEndGivesEveryPlayerLetGoTheEndsLimitWhereverItIs) {
  // What earlier tests let go is stopped first, so the thread holds this test's players.
  sim::EndMediaRetiring();
  const std::chrono::milliseconds settleLimit = sim::SetMediaSettleLimit(std::chrono::minutes(10));
  struct Restore {
    std::chrono::milliseconds settleLimit;
    ~Restore() {
      sim::OnMediaPlayersInHand({});
      sim::SetMediaSettleLimit(settleLimit);
    }
  } restore{settleLimit};
  // The thread waits at this gate the first time it holds a player.
  const auto inHand = std::make_shared<larktest::Gate>();
  const auto first = std::make_shared<std::atomic<bool>>(true);
  sim::OnMediaPlayersInHand([inHand, first](size_t) {
    if (first->exchange(false)) inHand->Wait();
  });

  // Players waiting on servers that have begun their answer's head.
  struct Waiting {
    larktest::RawPeer server;
    std::unique_ptr<TWindowsMediaPlayer> player = std::make_unique<TWindowsMediaPlayer>(nullptr);
  };
  Waiting waiting[3];
  for (Waiting& w : waiting) {
    w.player->SetURL("http://127.0.0.1:" + std::to_string(w.server.Port()) + "/slow.mp3");
    ASSERT_TRUE(RequestHeadArrives(w.server)) << w.server.Received;
    ASSERT_TRUE(w.server.Send("HTTP/1.1 200 OK\r\nX-Slow: "));
  }
  waiting[0].player.reset();  // let go on its way to playing: into the thread's hands
  ASSERT_TRUE(larktest::PumpUntil([&] { return inHand->Waiting() == 1; }, kPlayLimitMs))
      << "the retiring thread never took the player";
  waiting[1].player.reset();  // into the list, while the thread holds the first

  std::promise<void> endDone;
  std::future<void> ended = endDone.get_future();
  std::thread ender([&] {
    sim::EndMediaRetiring();
    endDone.set_value();
  });
  const bool begun = larktest::PumpUntil([] { return sim::MediaRetiringEnds(); }, kPlayLimitMs);
  waiting[2].player.reset();  // handed over once the end has begun
  inHand->Open();
  // A byte of each head every half second, for 30 s at most.
  bool inTime = false;
  for (int i = 0; i < 60 && !(inTime = ended.wait_for(std::chrono::milliseconds(500)) == std::future_status::ready);
       ++i)
    for (Waiting& w : waiting) w.server.Send("a");
  // Kept for the settle limit instead: the answers' end lets them go, so the test ends.
  if (!inTime)
    for (Waiting& w : waiting) w.server.Send("\r\nContent-Length: 0\r\n\r\n");
  ender.join();
  EXPECT_TRUE(begun);
  EXPECT_TRUE(inTime) << "the end waited for the settle limit, not its own";
  for (size_t i = 0; i < std::size(waiting); ++i) {
    EXPECT_TRUE(larktest::PumpUntil(
        [&] {
          waiting[i].server.Drain();
          return waiting[i].server.Ended;
        },
        kPlayLimitMs))
        << "player " << i << " was not stopped";
  }
}

TEST_F(Media, QuickTimeControlPlaysWhenToldAndTakesItsColour) {
  larktest::NginxServer nginx;
  ASSERT_TRUE(nginx.Start());
  nginx.WriteFile("tone.wav", ReadAll(MakeWav("tone.wav", "0.4")));
  TQTControl qt(nullptr);
  int changes = 0;
  qt.OnStatusChange = [&](TObject*) { ++changes; };
  qt.SetControllerVisible(false);
  EXPECT_FALSE(qt.GetControllerVisible());
  qt.Stop();  // before any address: nothing happens
  qt.SetURL(nginx.Url("/tone.wav"));
  EXPECT_TRUE(larktest::PumpUntilIdle());
  EXPECT_FALSE(qt.GetPlaying());
  EXPECT_EQ(nginx.AccessLog(), "");  // nothing is fetched before Play
  qt.Play();
  EXPECT_TRUE(larktest::PumpUntil([&] { return qt.GetEnded(); }, kPlayLimitMs)) << qt.GetErrorDescription();
  EXPECT_GT(changes, 0);
  qt.Play();  // again from the start: not ended until it has played through again
  EXPECT_FALSE(qt.GetEnded());
  EXPECT_TRUE(larktest::PumpUntil([&] { return qt.GetEnded() || !qt.GetErrorDescription().empty(); }, kPlayLimitMs));
  EXPECT_EQ(qt.GetErrorDescription(), "");

  qt.SetBgColor("#102030");
  EXPECT_EQ(qt.GetColor(), 0x302010);
  for (const char* bad : {"102030", "#1020", "#10203040", "#GG0000", ""}) {
    qt.SetBgColor(bad);
    EXPECT_EQ(qt.GetColor(), 0x302010) << bad;
  }
}

}  // namespace
