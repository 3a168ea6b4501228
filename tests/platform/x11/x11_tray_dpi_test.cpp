// The tray's balloon on a screen of 192 DPI: as wide, as padded and with its text as
// high as at 96 DPI times two, so that it wraps its text where it does there.
#include <gtest/gtest.h>

#include <string>

#include "platform/sim/Screen.h"
#include "platform/win/Gdi.h"
#include "platform/win/Window.h"
#include "platform/x11/TrayBalloon.h"

namespace {

struct BalloonLayout {
  Integer clientWidth = 0;
  Integer pad = 0;
  Integer textHeight = 0;
};

BalloonLayout MakeBalloon(int dpi) {
  sim::SetScreenDpi(dpi, dpi);
  const larkx11::BalloonText text{
      0, 1, "Larkspool", "You have subscribed to Feed \"rss-basic\" & Co. You can now close the browser window."};
  const HWND balloon = larkx11::CreateTrayBalloon(text);
  BalloonLayout layout;
  if (balloon == 0) return layout;
  RECT client{};
  GetClientRect(balloon, &client);
  const RECT area = larkx11::BalloonTextRect(balloon);
  layout.clientWidth = client.right - client.left;
  layout.pad = area.left - client.left;
  HDC dc = GetDC(balloon);
  layout.textHeight = larkx11::LayOutBalloon(dc, text, area, true);
  ReleaseDC(balloon, dc);
  DestroyWindow(balloon);
  return layout;
}

TEST(TrayBalloonDpi, GrowsWithTheScreensResolution) {
  const BalloonLayout at96 = MakeBalloon(96);
  const BalloonLayout at192 = MakeBalloon(192);
  sim::SetScreenDpi(96, 96);
  EXPECT_EQ(at96.clientWidth, larkx11::kBalloonClientWidth);
  EXPECT_EQ(at96.pad, larkx11::kBalloonPad);
  EXPECT_EQ(at192.clientWidth, 2 * larkx11::kBalloonClientWidth);
  EXPECT_EQ(at192.pad, 2 * larkx11::kBalloonPad);
  // The same lines in a font twice as high (the built-in font's cells: 13 and 26).
  ASSERT_GT(at96.textHeight, 0);
  EXPECT_EQ(at192.textHeight, 2 * at96.textHeight);
}

}  // namespace
