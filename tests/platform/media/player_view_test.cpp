// The players as a person sees and drives them: the picture fitted above the
// transport bar (compared with ffmpeg's own decode of the source), and the bar's
// buttons, seek bar, slider and keys reaching the pipeline, on real pipelines playing
// media that ffmpeg, sox and lame write at run time.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "platform/media/MediaPlayers.h"
#include "platform/media/MediaTransportBar.h"
#include "platform/sim/Input.h"
#include "platform/sim/Media.h"
#include "platform/sim/Screen.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Gdi.h"
#include "tests/platform/vcl/stdctrls_test_util.h"
#include "tests/support/HttpPeers.h"
#include "tests/support/MediaFiles.h"
#include "tests/support/Peers.h"
#include "tests/support/Pump.h"

namespace {

constexpr uint32_t kViewLimitMs = 30000;

using stdtest::Pixel;

bool Near(COLORREF seen, uint8_t r, uint8_t g, uint8_t b, int tolerance) {
  return std::abs(GetRValue(seen) - r) <= tolerance && std::abs(GetGValue(seen) - g) <= tolerance &&
         std::abs(GetBValue(seen) - b) <= tolerance;
}

std::string Hex(COLORREF c) {
  char text[16];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", GetRValue(c), GetGValue(c), GetBValue(c));
  return text;
}

class PlayerView : public ::testing::Test {
 protected:
  PlayerView() : form_(nullptr) {
    sim::UseFakeMediaSinks(true);
    form_.SetBounds(50, 50, 420, 420);
  }
  std::string Path(const std::string& name) const { return dir_.Path() + name; }
  std::string Bars(const std::string& name, const std::string& seconds, const std::string& size) {
    larktest::MakeBarsVideo(Path(name), seconds, size);
    return Path(name);
  }
  // Where the picture of a source of sourceW x sourceH lies in the player: the whole
  // width or the whole height of the picture's area, the aspect kept, centred.
  struct Fitted {
    int x0, y0, w, h;
  };
  static Fitted FitOf(TMediaPlayerControl& player, int sourceW, int sourceH) {
    const TRect area = player.GetPictureRect();
    const int areaW = area.right - area.left, areaH = area.bottom - area.top;
    int w = areaW, h = areaW * sourceH / sourceW;
    if (h > areaH) h = areaH, w = areaH * sourceW / sourceH;
    return {area.left + (areaW - w) / 2, area.top + (areaH - h) / 2, w, h};
  }
  // The seven bars of the source (ffmpeg's decode, rows of RGB) that the player does not
  // show where they belong, each told: "" where all are there.
  static std::string BarsOff(TMediaPlayerControl& player, const std::string& source, int sourceW, int sourceH) {
    const Fitted fit = FitOf(player, sourceW, sourceH);
    std::string off;
    for (int bar = 0; bar < 7; ++bar) {
      const int sx = (2 * bar + 1) * sourceW / 14, sy = sourceH / 3;
      const auto* expected = reinterpret_cast<const uint8_t*>(source.data()) + (sy * sourceW + sx) * 3;
      const COLORREF seen = Pixel(&player, fit.x0 + sx * fit.w / sourceW, fit.y0 + sy * fit.h / sourceH);
      if (!Near(seen, expected[0], expected[1], expected[2], 24))
        off += "bar " + std::to_string(bar) + ": " + Hex(seen) + " where ffmpeg decodes " +
               Hex(RGB(expected[0], expected[1], expected[2])) + "; ";
    }
    return off;
  }
  // A player of the given size on the form, shown.
  std::unique_ptr<TWindowsMediaPlayer> Placed(int width, int height) {
    auto player = std::make_unique<TWindowsMediaPlayer>(&form_);
    player->SetParent(&form_);
    player->SetBounds(10, 10, width, height);
    form_.Show();
    return player;
  }
  static sim::MediaPlayerView View(TMediaPlayerControl& player) { return sim::ViewMediaPlayer(player); }
  // Pumps until the player has painted a picture and plays.
  static bool PicturePainted(TMediaPlayerControl& player) {
    return larktest::PumpUntil([&] { return View(player).shown > 0 && View(player).position > 0; }, kViewLimitMs);
  }
  // A click on the transport bar at a fraction of a part's width, taken in.
  static void ClickBar(TMediaTransportBar& bar, TTransportPart part, double fraction = 0.5) {
    const TRect r = bar.PartRect(part);
    sim::Click(bar.GetHandle(), r.left + static_cast<int>((r.right - r.left) * fraction), (r.top + r.bottom) / 2);
    larktest::PumpPending();
  }
  static void Press(UINT key) {
    sim::PressKey(key);
    larktest::PumpPending();
  }

  larktest::TempDir dir_;
  TForm form_;
};

// The source's bars against what the player shows: the picture fitted into its area
// with the aspect kept and centred, the rest in the player's colour, the seven bars
// where ffmpeg's own decode has them. The QuickTime control is wider than its panel
// (as the program places it): the picture fits the part the panel shows.
TEST_F(PlayerView, ThePictureIsTheSourceFittedIntoTheShownArea) {
  struct Case {
    const char* file;
    const char* size;
    bool quickTime;
  } const cases[] = {{"bars.wmv", "320x240", false}, {"bars.m4v", "320x180", false}, {"bars.mov", "320x180", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string file = Bars(c.file, "3", c.size);
    int sourceW = 0, sourceH = 0;
    const std::string source = larktest::DecodeFirstPicture(file, sourceW, sourceH);
    ASSERT_FALSE(source.empty()) << "ffmpeg cannot decode " << file;

    TPanel panel(&form_);
    panel.SetParent(&form_);
    panel.SetBounds(10, 10, 324, 350);
    std::unique_ptr<TMediaPlayerControl> player;
    COLORREF background = RGB(0, 0, 0);
    if (c.quickTime) {
      auto* qt = new TQTControl(&panel);
      player.reset(qt);
      qt->SetParent(&panel);
      qt->SetControllerVisible(false);
      qt->SetBounds(0, 0, 350, 324);
      qt->SetBgColor("#336699");
      background = RGB(0x33, 0x66, 0x99);
      qt->SetURL(file);
      qt->Play();
    } else {
      auto* wmp = new TWindowsMediaPlayer(&panel);
      player.reset(wmp);
      wmp->SetParent(&panel);
      wmp->SetBounds(2, 0, 320, 348);
      wmp->SetURL(file);
    }
    form_.Show();
    ASSERT_TRUE(PicturePainted(*player)) << "no picture was painted";
    const TRect area = player->GetPictureRect();
    if (c.quickTime) {
      EXPECT_EQ(area.right, 324) << "the picture is fitted into what the panel shows";
      EXPECT_EQ(area.bottom, 324);
    } else {
      EXPECT_EQ(area.bottom, 348 - 45) << "the picture lies above the bar";
    }
    ASSERT_TRUE(larktest::PumpUntilIdle());
    const Fitted fit = FitOf(*player, sourceW, sourceH);
    EXPECT_TRUE(Near(Pixel(&*player, fit.x0 + fit.w / 2, fit.y0 - 3), GetRValue(background), GetGValue(background),
                     GetBValue(background), 0))
        << "above the picture: " << Hex(Pixel(&*player, fit.x0 + fit.w / 2, fit.y0 - 3));
    EXPECT_EQ(BarsOff(*player, source, sourceW, sourceH), "");
    if (!c.quickTime) {
      // Stopped, the player shows its colour where the picture was.
      static_cast<TWindowsMediaPlayer&>(*player).Getcontrols()->stop();
      ASSERT_TRUE(larktest::PumpUntilIdle());
      const COLORREF seen = Pixel(&*player, fit.x0 + fit.w / 2, fit.y0 + fit.h / 2);
      EXPECT_TRUE(Near(seen, GetRValue(background), GetGValue(background), GetBValue(background), 0))
          << "stopped: " << Hex(seen);
    }
    player.reset();
    form_.Hide();
    ASSERT_TRUE(larktest::PumpUntilIdle());
  }
}

// A player made too short for more than a sliver of picture while it plays, paused
// there and given its height back, shows the whole picture again, not the sliver's
// blown up: from a file (which can be sought) and from the web as Windows Media (which
// cannot).
TEST_F(PlayerView, APausedPictureIsWholeAgainAtItsSize) {
  larktest::NginxServer nginx;
  ASSERT_TRUE(nginx.Start());
  const std::string m4v = Bars("bars.m4v", "6", "320x180");
  larktest::MakeBarsVideo(nginx.Root() + "bars.wmv", "6", "320x180");
  for (const auto& [address, file] : {std::pair{m4v, m4v}, std::pair{nginx.Url("/bars.wmv"), nginx.Root() + "bars.wmv"}}) {
    SCOPED_TRACE(address);
    int sourceW = 0, sourceH = 0;
    const std::string source = larktest::DecodeFirstPicture(file, sourceW, sourceH);
    ASSERT_FALSE(source.empty()) << "ffmpeg cannot decode " << file;
    const auto player = Placed(320, 348);
    player->SetURL(address);
    ASSERT_TRUE(PicturePainted(*player)) << "no picture was painted";
    player->SetBounds(10, 10, 320, 46);
    const uint64_t before = View(*player).shown;
    ASSERT_TRUE(larktest::PumpUntil([&] { return View(*player).shown >= before + 3; }, kViewLimitMs))
        << "no picture came at the sliver's size";
    ClickBar(*player->GetTransportBar(), tpPlayPause);
    ASSERT_TRUE(larktest::PumpUntil([&] { return player->GetplayState() == wmppsPaused; }, kViewLimitMs));
    ASSERT_TRUE(larktest::PumpUntilIdle());
    player->SetBounds(10, 10, 320, 348);
    ASSERT_TRUE(
        larktest::PumpUntil([&] { return BarsOff(*player, source, sourceW, sourceH).empty(); }, kViewLimitMs))
        << BarsOff(*player, source, sourceW, sourceH);
    EXPECT_EQ(player->GetplayState(), wmppsPaused);
  }
}

// The QuickTime control's Stop (the close box's) halts the movie where it is, its
// picture kept; Play goes on from there.
TEST_F(PlayerView, TheQuickTimeControlsStopHaltsWhereItIs) {
  const std::string file = Bars("bars.mov", "6", "320x180");
  TQTControl qt(&form_);
  qt.SetParent(&form_);
  qt.SetBounds(0, 0, 350, 324);
  form_.Show();
  qt.SetURL(file);
  qt.Play();
  ASSERT_TRUE(larktest::PumpUntil([&] { return View(qt).shown > 0 && View(qt).position > 0.5; }, kViewLimitMs));
  qt.Stop();
  ASSERT_TRUE(larktest::PumpUntil([&] { return !qt.GetPlaying(); }, kViewLimitMs));
  ASSERT_TRUE(larktest::PumpUntilIdle());
  const double halted = View(qt).position;
  EXPECT_GT(halted, 0.5);
  EXPECT_TRUE(View(qt).hasPicture);
  qt.Play();
  ASSERT_TRUE(larktest::PumpUntil([&] { return qt.GetPlaying(); }, kViewLimitMs));
  EXPECT_GE(View(qt).position, halted - 0.05) << "played from the start again";
}

// A 20 s episode from a web server that takes ranges, in the audio strip (the bar
// alone): the time runs, a click at three quarters of the seek bar plays from there,
// the play/pause button pauses and the position stays, stop goes back to the start.
TEST_F(PlayerView, TheBarSeeksPausesStopsAndTellsTheTime) {
  larktest::NginxServer nginx;
  ASSERT_TRUE(nginx.Start());
  larktest::MakeToneWav(Path("tone.wav"), "20");
  larktest::MakeMp3(Path("tone.wav"), nginx.Root() + "tone.mp3");
  const auto strip = Placed(304, 45);
  TWindowsMediaPlayer& wmp = *strip;
  TMediaTransportBar& bar = *wmp.GetTransportBar();
  EXPECT_EQ(bar.GetStatusText(), "Ready");
  wmp.SetURL(nginx.Url("/tone.mp3"));
  EXPECT_TRUE(wmp.GetPictureRect().right <= 0 || wmp.GetPictureRect().bottom <= 0) << "the strip has no picture";
  ASSERT_TRUE(larktest::PumpUntil([&] { return View(wmp).seekable && View(wmp).position > 0.2; }, kViewLimitMs))
      << bar.GetStatusText();
  EXPECT_NEAR(View(wmp).duration, 20, 0.2);
  ASSERT_TRUE(larktest::PumpUntil([&] { return bar.GetShownText().rfind("Playing 0:0", 0) == 0; }, kViewLimitMs))
      << bar.GetShownText();
  EXPECT_NE(bar.GetShownText().find(" / 0:20"), std::string::npos) << bar.GetShownText();

  // The place asked is told at once; the player plays on from there.
  ClickBar(bar, tpSeek, 0.75);
  EXPECT_NEAR(View(wmp).position, 15, 0.5);
  ASSERT_TRUE(larktest::PumpUntil(
      [&] { return wmp.GetplayState() == wmppsPlaying && View(wmp).position >= 15.2; }, kViewLimitMs))
      << View(wmp).position;
  EXPECT_LT(View(wmp).position, 16.5);

  ClickBar(bar, tpPlayPause);
  ASSERT_TRUE(larktest::PumpUntil([&] { return wmp.GetplayState() == wmppsPaused; }, kViewLimitMs));
  const double paused = View(wmp).position;
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(View(wmp).position, paused) << "the position moved while paused";
  EXPECT_EQ(bar.GetStatusText(),
            "Paused " + TMediaTransportBar::FormatTime(static_cast<int64_t>(paused * 1e9), 0) + " / 0:20");
  ClickBar(bar, tpPlayPause);
  ASSERT_TRUE(larktest::PumpUntil([&] { return View(wmp).position > paused; }, kViewLimitMs));

  // Played to its end, a click on the seek bar plays it again from there.
  ClickBar(bar, tpSeek, 0.97);
  ASSERT_TRUE(larktest::PumpUntil([&] { return wmp.GetplayState() == wmppsMediaEnded; }, kViewLimitMs))
      << bar.GetStatusText();
  EXPECT_TRUE(View(wmp).seekable) << "an ended stream is sought";
  ClickBar(bar, tpSeek, 0.5);
  ASSERT_TRUE(larktest::PumpUntil([&] { return wmp.GetplayState() == wmppsPlaying && View(wmp).position >= 9.5; },
                                  kViewLimitMs))
      << bar.GetStatusText();
  EXPECT_LT(View(wmp).position, 12);

  ClickBar(bar, tpStop);
  EXPECT_EQ(wmp.GetplayState(), wmppsStopped);
  EXPECT_EQ(bar.GetStatusText(), "Stopped 0:00 / 0:20");
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(wmp.GetplayState(), wmppsStopped);
  EXPECT_FALSE(View(wmp).seekable) << "a stopped stream is not sought";
}

// Keys with the bar focused (a click on the state text gives the focus and does no
// more), and the volume and mute that hold for the next episode.
// Presses made one after another while the first seek is still under way are none of
// them lost: the seeks add up from the place the last one asked for, and the pause
// holds once they are done.
TEST_F(PlayerView, PressesMadeWhileASeekIsUnderWayAreAllTakenIn) {
  larktest::NginxServer nginx;
  ASSERT_TRUE(nginx.Start());
  larktest::MakeToneWav(Path("tone.wav"), "30");
  larktest::MakeMp3(Path("tone.wav"), nginx.Root() + "tone.mp3");
  const auto strip = Placed(304, 45);
  TWindowsMediaPlayer& wmp = *strip;
  TMediaTransportBar& bar = *wmp.GetTransportBar();
  wmp.SetURL(nginx.Url("/tone.mp3"));
  ASSERT_TRUE(larktest::PumpUntil([&] { return View(wmp).seekable && View(wmp).position > 0.2; }, kViewLimitMs))
      << bar.GetStatusText();
  ClickBar(bar, tpText);
  ClickBar(bar, tpSeek, 0.2);
  const double asked = View(wmp).position;
  EXPECT_NEAR(asked, 6, 1) << "the click asks for a fifth of the length";
  Press(VK_RIGHT);
  Press(VK_SPACE);
  Press(VK_RIGHT);
  EXPECT_NEAR(View(wmp).position, asked + 10, 0.05) << "the presses count from the place asked before";
  ASSERT_TRUE(larktest::PumpUntil([&] { return wmp.GetplayState() == wmppsPaused; }, kViewLimitMs))
      << bar.GetStatusText();
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(wmp.GetplayState(), wmppsPaused);
  EXPECT_NEAR(View(wmp).position, asked + 10, 0.3);
}

TEST_F(PlayerView, KeysAndVolumeReachThePipelineAndHoldForTheNextEpisode) {
  larktest::MakeToneWav(Path("tone.wav"), "20");
  const auto strip = Placed(304, 45);
  TWindowsMediaPlayer& wmp = *strip;
  TMediaTransportBar& bar = *wmp.GetTransportBar();
  wmp.SetURL(Path("tone.wav"));
  ASSERT_TRUE(larktest::PumpUntil([&] { return View(wmp).seekable && View(wmp).position > 0; }, kViewLimitMs));
  EXPECT_EQ(View(wmp).volume, 1.0);
  EXPECT_FALSE(View(wmp).muted);
  ClickBar(bar, tpText);
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_TRUE(bar.Focused());
  EXPECT_EQ(wmp.GetplayState(), wmppsPlaying) << "a click on the text does nothing else";

  Press(VK_SPACE);
  ASSERT_TRUE(larktest::PumpUntil([&] { return wmp.GetplayState() == wmppsPaused; }, kViewLimitMs));
  const auto movesTo = [&](double low, double high) {
    return larktest::PumpUntil([&] { return View(wmp).position >= low && View(wmp).position <= high; }, kViewLimitMs);
  };
  const double at = View(wmp).position;
  Press(VK_RIGHT);
  EXPECT_TRUE(movesTo(at + 4.9, at + 5.1)) << View(wmp).position << " after Right from " << at;
  Press(VK_RIGHT);
  Press(VK_LEFT);
  EXPECT_TRUE(movesTo(at + 4.9, at + 5.1)) << View(wmp).position;
  Press(VK_HOME);
  EXPECT_TRUE(movesTo(0, 0.1)) << View(wmp).position;
  Press(VK_SPACE);
  ASSERT_TRUE(larktest::PumpUntil([&] { return wmp.GetplayState() == wmppsPlaying; }, kViewLimitMs));

  for (int i = 0; i < 3; ++i) sim::PressKey(VK_DOWN);
  Press(VK_UP);
  EXPECT_NEAR(View(wmp).volume, 0.8, 1e-6);
  Press('M');
  EXPECT_TRUE(View(wmp).muted);
  ClickBar(bar, tpVolume, 0.5);
  EXPECT_NEAR(View(wmp).volume, 0.5, 0.1);
  const double volume = View(wmp).volume;

  // The next episode, in another player, starts as loud and as muted.
  TQTControl qt(&form_);
  qt.SetParent(&form_);
  qt.SetBounds(10, 60, 200, 150);
  qt.SetURL(Path("tone.wav"));
  qt.Play();
  EXPECT_EQ(View(qt).volume, volume);
  EXPECT_TRUE(View(qt).muted);
  ClickBar(*qt.GetTransportBar(), tpMute);
  EXPECT_FALSE(View(qt).muted);
}

// A server that ignores ranges sends the stream from its start again: its seek bar is
// disabled, and a click on it leaves the position where it was.
TEST_F(PlayerView, AStreamThatCannotSeekShowsItsSeekBarDisabled) {
  larktest::NginxServer nginx;
  ASSERT_TRUE(nginx.Start("max_ranges 0;"));
  larktest::MakeToneWav(Path("tone.wav"), "20");
  larktest::MakeMp3(Path("tone.wav"), nginx.Root() + "tone.mp3");
  const auto strip = Placed(304, 45);
  TWindowsMediaPlayer& wmp = *strip;
  wmp.SetURL(nginx.Url("/tone.mp3"));
  ASSERT_TRUE(larktest::PumpUntil([&] { return View(wmp).position > 0.2; }, kViewLimitMs))
      << wmp.GetTransportBar()->GetStatusText();
  EXPECT_FALSE(View(wmp).seekable);
  ClickBar(*wmp.GetTransportBar(), tpSeek, 0.75);
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_LT(View(wmp).position, 5);
  Press(VK_RIGHT);
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_LT(View(wmp).position, 5);
  EXPECT_EQ(wmp.GetplayState(), wmppsPlaying);
  EXPECT_EQ(nginx.AccessLog().find("\"GET /tone.mp3 HTTP/1.1\" 206"), std::string::npos) << nginx.AccessLog();
}

// Windows Media from a web server that takes ranges still cannot seek (its demuxer
// seeks the stream by bytes and does not play on); from a file, and other media from
// the same server, it can.
TEST_F(PlayerView, WindowsMediaFromTheWebCannotSeek) {
  larktest::NginxServer nginx;
  ASSERT_TRUE(nginx.Start());
  larktest::MakeBarsVideo(nginx.Root() + "bars.wmv", "20");
  larktest::MakeBarsVideo(nginx.Root() + "bars.m4v", "20");
  const struct {
    std::string address;
    bool seekable;
  } cases[] = {{nginx.Url("/bars.wmv"), false}, {nginx.Root() + "bars.wmv", true}, {nginx.Url("/bars.m4v"), true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const auto player = Placed(320, 348);
    player->SetURL(c.address);
    ASSERT_TRUE(PicturePainted(*player)) << player->GetTransportBar()->GetStatusText();
    ASSERT_TRUE(larktest::PumpUntil([&] { return View(*player).position > 0.3; }, kViewLimitMs));
    EXPECT_EQ(View(*player).seekable, c.seekable);
  }
}

// Writes value as a little-endian number of size bytes at data[at].
void PutLe(std::string& data, size_t at, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) data[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A Motion JPEG AVI that says, in its headers and in each picture's own, that its
// pictures are side x side: a small file of ffmpeg's with every size field rewritten.
std::string OversizedAvi(const std::string& small, uint16_t side) {
  std::string data = larktest::ReadFileBytes(small);
  for (size_t at = data.find("avih"); at != std::string::npos; at = std::string::npos) {
    PutLe(data, at + 8 + 32, side, 4);  // dwWidth, dwHeight
    PutLe(data, at + 8 + 36, side, 4);
  }
  for (size_t at = data.find("strf"); at != std::string::npos; at = std::string::npos) {
    PutLe(data, at + 8 + 4, side, 4);  // biWidth, biHeight
    PutLe(data, at + 8 + 8, side, 4);
  }
  // Each picture's start-of-frame: FF C0, length, precision, height and width (big-endian).
  for (size_t at = data.find("\xFF\xC0"); at != std::string::npos; at = data.find("\xFF\xC0", at + 2)) {
    data[at + 5] = data[at + 7] = static_cast<char>(side >> 8);
    data[at + 6] = data[at + 8] = static_cast<char>(side & 0xFF);
  }
  return data;
}

// Bad input: each gives a picture or a text in the bar that says what went wrong, and
// nothing is decoded at a size that could not be held.
TEST_F(PlayerView, BadInputGivesAPictureOrSaysWhatWentWrong) {
  // As fast as the streams decode: what is looked at is how each ends.
  sim::UseFakeMediaSinks(false);
  larktest::NginxServer nginx;
  ASSERT_TRUE(nginx.Start());
  const std::string root = nginx.Root();
  larktest::MakeBarsVideo(Path("small.avi"), "1", "16x16");
  nginx.WriteFile("huge.avi", OversizedAvi(Path("small.avi"), 16384));
  nginx.WriteFile("page.m4v", "<!DOCTYPE html>\n<html><head><title>Moved</title></head><body><p>" +
                                  std::string(4000, 'x') + "</p></body></html>\n");
  larktest::MakeBarsVideo(root + "bars.m4v", "2", "320x180");
  std::string damaged = larktest::ReadFileBytes(root + "bars.m4v");
  for (size_t i = damaged.size() / 3; i < damaged.size() / 3 + 3000 && i < damaged.size(); ++i)
    damaged[i] = static_cast<char>(i * 7919);
  nginx.WriteFile("damaged.m4v", damaged);
  nginx.WriteFile("cut.m4v", larktest::ReadFileBytes(root + "bars.m4v").substr(0, damaged.size() * 3 / 5));
  // A picture size that changes mid-stream: 16:9 pictures, then 4:3 ones.
  larktest::MakeBarsVideo(Path("wide.ts"), "1", "320x180");
  larktest::MakeBarsVideo(Path("narrow.ts"), "1", "160x120");
  nginx.WriteFile("sizes.ts", larktest::ReadFileBytes(Path("wide.ts")) + larktest::ReadFileBytes(Path("narrow.ts")));

  struct Case {
    const char* path;
    const char* text;  // what the bar ends up saying ("" when it plays to the end)
  } const cases[] = {
      {"/huge.avi", "Picture too large (16384 x 16384)"},
      {"/page.m4v", "Not media"},
      {"/missing.m4v", "Not found"},
      {"/damaged.m4v", ""},
      {"/cut.m4v", ""},
      {"/sizes.ts", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto player = Placed(320, 348);
    TWindowsMediaPlayer& wmp = *player;
    wmp.SetURL(nginx.Url(c.path));
    ASSERT_TRUE(larktest::PumpUntil(
        [&] { return wmp.GetplayState() == wmppsMediaEnded || wmp.GetplayState() == wmppsReady; }, kViewLimitMs))
        << wmp.GetTransportBar()->GetStatusText();
    if (*c.text != 0) {
      EXPECT_EQ(wmp.GetErrorDescription(), c.text);
      EXPECT_EQ(wmp.GetTransportBar()->GetStatusText(), c.text);
      EXPECT_FALSE(View(wmp).hasPicture);
      continue;
    }
    EXPECT_EQ(wmp.GetErrorDescription(), "");
    EXPECT_GT(View(wmp).shown, 0u) << "no picture was shown";
    if (std::string(c.path) == "/sizes.ts") {
      // The last pictures are 4:3: they reach higher in the picture area than 16:9 ones.
      ASSERT_TRUE(larktest::PumpUntilIdle());
      const TRect area = wmp.GetPictureRect();
      const int y = area.top + (area.bottom - area.top - 240) / 2 + 10;
      EXPECT_TRUE(Near(Pixel(&wmp, 320 / 14, y), 191, 191, 191, 24)) << Hex(Pixel(&wmp, 320 / 14, y));
    }
  }
  // A picture the machine has no decoder for: the sound plays, and the bar names what
  // is missing. A video in the audio strip plays its sound and decodes no picture.
  {
    sim::HideMediaDecoders("video/x-h264");
    const auto player = Placed(320, 348);
    TWindowsMediaPlayer& wmp = *player;
    wmp.SetURL(nginx.Url("/bars.m4v"));
    ASSERT_TRUE(larktest::PumpUntil([&] { return wmp.GetplayState() == wmppsMediaEnded; }, kViewLimitMs))
        << wmp.GetTransportBar()->GetStatusText();
    EXPECT_EQ(wmp.GetTransportBar()->GetStatusText(), "No decoder for H.264 video 0:02 / 0:02");
    EXPECT_EQ(wmp.GetTransportBar()->GetShownText(), "No decoder for H.264 video");
    EXPECT_FALSE(View(wmp).hasPicture);
    sim::ShowMediaElements();
  }
  const auto strip = Placed(304, 45);
  strip->SetURL(nginx.Url("/bars.m4v"));
  ASSERT_TRUE(larktest::PumpUntil([&] { return strip->GetplayState() == wmppsMediaEnded; }, kViewLimitMs))
      << strip->GetErrorDescription();
  EXPECT_EQ(View(*strip).rendered, 0u);
  EXPECT_FALSE(View(*strip).hasPicture);
}

// A server that stops sending halfway: the bar says the player waits for its buffer;
// the connection's end then ends the episode with what was said of it.
TEST_F(PlayerView, AStalledConnectionIsToldAndItsEndEndsThePlayback) {
  const std::string file = larktest::ReadFileBytes(Bars("bars.m4v", "4", "320x180"));
  auto server = std::make_unique<larktest::RawPeer>();
  TWindowsMediaPlayer wmp(&form_);
  wmp.SetParent(&form_);
  wmp.SetBounds(10, 10, 320, 348);
  form_.Show();
  wmp.SetURL("http://127.0.0.1:" + std::to_string(server->Port()) + "/bars.m4v");
  ASSERT_TRUE(server->Accept(kViewLimitMs));
  ASSERT_TRUE(larktest::PumpUntil(
      [&] {
        server->Drain();
        return server->Received.find("\r\n\r\n") != std::string::npos;
      },
      kViewLimitMs));
  ASSERT_TRUE(server->Send("HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: " +
                           std::to_string(file.size()) + "\r\n\r\n" + file.substr(0, file.size() / 2)));
  TMediaTransportBar& bar = *wmp.GetTransportBar();
  ASSERT_TRUE(larktest::PumpUntil(
      [&] { return View(wmp).shown > 0 && bar.GetStatusText().rfind("Buffering ", 0) == 0; }, kViewLimitMs))
      << bar.GetStatusText();
  server.reset();
  ASSERT_TRUE(larktest::PumpUntil([&] { return wmp.GetplayState() == wmppsReady; }, kViewLimitMs))
      << bar.GetStatusText();
  EXPECT_EQ(bar.GetStatusText(), "Connection lost");
}

// Players made, shown playing a video and freed while its pictures come, as the
// QuickTime control is at each change of tab: nothing reaches a player that is gone
// (the sanitizers watch), and every descriptor they took is given back.
TEST_F(PlayerView, PlayersFreedWhilePicturesComeLeaveNothingBehind) {
  const std::string file = Bars("bars.mov", "2", "320x180");
  const auto openDescriptors = [] {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
  };
  sim::EndMediaRetiring();
  const int before = openDescriptors();
  form_.Show();
  for (int i = 0; i < 5; ++i) {
    auto qt = std::make_unique<TQTControl>(&form_);
    qt->SetParent(&form_);
    qt->SetBounds(0, 0, 350, 324);
    qt->SetURL(file);
    qt->Play();
    ASSERT_TRUE(PicturePainted(*qt));
  }
  sim::EndMediaRetiring();
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(openDescriptors(), before);
}

TEST(TransportBar, TimesAreWrittenAsMinutesOrHours) {
  constexpr int64_t s = 1000000000;
  struct Case {
    int64_t at, length;
    const char* text;
  } const cases[] = {{0, 0, "0:00"},
                     {724 * s, 2710 * s, "12:04"},
                     {2710 * s, 2710 * s, "45:10"},
                     {59 * s + s / 2, 0, "0:59"},
                     {724 * s, 3600 * s, "0:12:04"},
                     {3725 * s, 0, "1:02:05"},
                     {-5, 0, "0:00"}};
  for (const Case& c : cases) EXPECT_EQ(TMediaTransportBar::FormatTime(c.at, c.length), c.text) << c.at;
}

}  // namespace
