// The players as a person sees and drives them: the picture fitted above the
// transport bar (compared with ffmpeg's own decode of the source), and the bar's
// buttons, seek bar, slider and keys reaching the pipeline, on real pipelines playing
// media that ffmpeg, sox and lame write at run time.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/media/MediaPlayers.h"
#include "platform/media/MediaTransportBar.h"
#include "platform/sim/Input.h"
#include "platform/sim/Media.h"
#include "platform/sim/Screen.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Gdi.h"
#include "tests/support/HttpPeers.h"
#include "tests/support/MediaFiles.h"
#include "tests/support/Peers.h"
#include "tests/support/Pump.h"

namespace {

constexpr uint32_t kViewLimitMs = 30000;

// The colour a person sees at a point of a control's client area.
COLORREF Pixel(TWinControl& control, int x, int y) {
  const HWND top = GetAncestor(control.GetHandle(), GA_ROOT);
  RECT window;
  GetWindowRect(top, &window);
  POINT p{x, y};
  ClientToScreen(control.GetHandle(), &p);
  return sim::FramePixel(top, p.x - window.left, p.y - window.top);
}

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
  static sim::MediaPlayerView View(TMediaPlayerControl& player) { return sim::ViewMediaPlayer(player); }
  // Pumps until the player has painted a picture and plays.
  static bool PicturePainted(TMediaPlayerControl& player) {
    return larktest::PumpUntil([&] { return View(player).shown > 0 && View(player).position > 0; }, kViewLimitMs);
  }
  // A click on the transport bar at a fraction of a part's width.
  static void ClickBar(TMediaTransportBar& bar, TTransportPart part, double fraction = 0.5) {
    const TRect r = bar.PartRect(part);
    sim::Click(bar.GetHandle(), r.left + static_cast<int>((r.right - r.left) * fraction), (r.top + r.bottom) / 2);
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
    // Fitted: the whole width or the whole height, the aspect kept, centred.
    const int areaW = area.right - area.left, areaH = area.bottom - area.top;
    int w = areaW, h = areaW * sourceH / sourceW;
    if (h > areaH) h = areaH, w = areaH * sourceW / sourceH;
    const int x0 = area.left + (areaW - w) / 2, y0 = area.top + (areaH - h) / 2;
    ASSERT_TRUE(larktest::PumpUntilIdle());
    EXPECT_TRUE(Near(Pixel(*player, x0 + w / 2, y0 - 3), GetRValue(background), GetGValue(background),
                     GetBValue(background), 0))
        << "above the picture: " << Hex(Pixel(*player, x0 + w / 2, y0 - 3));
    for (int bar = 0; bar < 7; ++bar) {
      const int sx = (2 * bar + 1) * sourceW / 14, sy = sourceH / 3;
      const auto* expected = reinterpret_cast<const uint8_t*>(source.data()) + (sy * sourceW + sx) * 3;
      const COLORREF seen = Pixel(*player, x0 + sx * w / sourceW, y0 + sy * h / sourceH);
      EXPECT_TRUE(Near(seen, expected[0], expected[1], expected[2], 24))
          << "bar " << bar << ": " << Hex(seen) << " where ffmpeg decodes " << Hex(RGB(expected[0], expected[1], expected[2]));
    }
    player.reset();
    form_.Hide();
    ASSERT_TRUE(larktest::PumpUntilIdle());
  }
}

}  // namespace
