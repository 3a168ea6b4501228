// The window layer on a screen of another resolution than 96 DPI: the metrics of the
// parts it draws follow the resolution, and so do the caption's and the menu bar's
// text and the glyphs of the caption's buttons and the scroll bars.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/sim/Screen.h"
#include "platform/win/Display.h"
#include "platform/win/Menu.h"
#include "platform/win/Window.h"
#include "tests/platform/win/win_window_fixture.h"
#include "tests/support/Pump.h"

namespace {

class WindowDpi : public ::testing::Test {
 protected:
  void TearDown() override { sim::ResetScreen(); }
};

TEST_F(WindowDpi, MetricsOfTheDrawnPartsFollowTheResolution) {
  struct Case {
    Integer index, at96, at144, at192;
  };
  const Case cases[] = {
      {SM_CYCAPTION, 19, 29, 38},
      {SM_CYMENU, 19, 29, 38},
      {SM_CXVSCROLL, 17, 26, 34},
      {SM_CYHSCROLL, 17, 26, 34},
      {SM_CXFRAME, 4, 6, 8},
      {SM_CXDLGFRAME, 3, 5, 6},
      {SM_CXSIZE, 18, 27, 36},
      {SM_CXICON, 32, 48, 64},
      {SM_CXSMICON, 16, 24, 32},
      {SM_CXICONSPACING, 75, 113, 150},
      {SM_CXDRAG, 4, 6, 8},
      // Lines stay lines, the cursor is the display's, the screen is the screen.
      {SM_CXBORDER, 1, 1, 1},
      {SM_CXEDGE, 2, 2, 2},
      {SM_CXFOCUSBORDER, 1, 1, 1},
      {SM_CXCURSOR, 32, 32, 32},
      {SM_CXSCREEN, 1024, 1024, 1024},
  };
  for (const Case& c : cases) {
    sim::SetScreenDpi(96, 96);
    EXPECT_EQ(GetSystemMetrics(c.index), c.at96) << c.index;
    sim::SetScreenDpi(144, 144);
    EXPECT_EQ(GetSystemMetrics(c.index), c.at144) << c.index;
    sim::SetScreenDpi(192, 192);
    EXPECT_EQ(GetSystemMetrics(c.index), c.at192) << c.index;
  }
  EXPECT_EQ(GetDpiForSystem(), 192u);
  // The interface scales in quarter steps: 100 DPI (an X server's default) is drawn as
  // 96, 110 as 120.
  for (const auto& [dpi, drawnAt, captionHeight] : {std::tuple{100, 96u, 19}, std::tuple{110, 120u, 24}}) {
    sim::SetScreenDpi(dpi, dpi);
    EXPECT_EQ(GetDpiForSystem(), drawnAt) << dpi;
    EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), captionHeight) << dpi;
  }
  sim::SetScreenDpi(192, 192);
  // A metric set on purpose is answered as set.
  sim::SetSystemMetric(SM_CXVSCROLL, 20);
  EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), 20);
  // The frame a window's client area lies in grows alike.
  RECT r{0, 0, 100, 100};
  AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, TRUE, 0);
  EXPECT_EQ(r.top, -(8 + 38 + 38));
  EXPECT_EQ(r.left, -8);
}

// What a window's frame shows: the rows of the caption that hold its text, the rows of
// the menu bar that hold its text, and the pixels of the close box's cross and of the
// scroll bar's upper arrow.
struct FrameInk {
  Integer captionTextRows = 0;
  Integer menuTextRows = 0;
  Integer crossPixels = 0;
  Integer arrowPixels = 0;
};

FrameInk ShowFrame(int dpi) {
  sim::SetScreenDpi(dpi, dpi);
  const HWND w = larktest::MakeWindow(nullptr, "frame", WS_OVERLAPPEDWINDOW | WS_VSCROLL, RECT{50, 50, 650, 450}, 0, {},
                                      0, larktest::kPlainClass, "Hgjy");
  HMENU bar = CreateMenu();
  AppendMenu(bar, MF_STRING, 1, "Hgjy");
  SetMenu(w, bar);
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_RANGE | SIF_PAGE;
  info.nMax = 100;
  info.nPage = 10;
  SetScrollInfo(w, SB_VERT, &info, TRUE);
  ShowWindow(w, SW_SHOW);
  EXPECT_TRUE(larktest::PumpUntilIdle());
  const Integer frame = GetSystemMetrics(SM_CXFRAME);
  const Integer caption = GetSystemMetrics(SM_CYCAPTION);
  const Integer menu = GetSystemMetrics(SM_CYMENU);
  const Integer width = 600;
  std::vector<uint32_t> frame96;
  Integer frameWidth = 0, frameHeight = 0;
  EXPECT_TRUE(larkwin::NullBackend().Frame(w, &frame96, &frameWidth, &frameHeight));
  auto pixel = [&](Integer x, Integer y) -> COLORREF {
    if (x < 0 || y < 0 || x >= frameWidth || y >= frameHeight) return CLR_INVALID;
    const uint32_t p = frame96[static_cast<size_t>(y * frameWidth + x)];
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  };
  auto rowsWith = [&](Integer top, Integer bottom, Integer right, const std::function<bool(COLORREF)>& ink) {
    Integer rows = 0;
    for (Integer y = top; y < bottom; ++y) {
      bool any = false;
      for (Integer x = frame; x < right && !any; ++x) any = ink(pixel(x, y));
      rows += any;
    }
    return rows;
  };
  FrameInk ink;
  const auto captionText = [](COLORREF c) {
    return c == GetSysColor(COLOR_CAPTIONTEXT) || c == GetSysColor(COLOR_INACTIVECAPTIONTEXT);
  };
  const auto black = [](COLORREF c) { return c == RGB(0, 0, 0); };
  ink.captionTextRows = rowsWith(frame, frame + caption - 1, width / 2, captionText);
  ink.menuTextRows = rowsWith(frame + caption, frame + caption + menu, width / 2, black);
  // The close box is the caption's last button.
  for (Integer y = frame; y < frame + caption; ++y)
    for (Integer x = width - frame - GetSystemMetrics(SM_CXSIZE); x < width - frame; ++x)
      ink.crossPixels += black(pixel(x, y));
  const Integer bar0 = width - frame - GetSystemMetrics(SM_CXVSCROLL);
  // The bar starts under the caption, beside the menu bar.
  const Integer barTop = frame + caption;
  for (Integer y = barTop; y < barTop + GetSystemMetrics(SM_CXVSCROLL); ++y)
    for (Integer x = bar0; x < width - frame; ++x) ink.arrowPixels += black(pixel(x, y));
  sim::SaveWindowPng(w, std::string(LARK_TEST_BINARY_DIR) + "/window_frame_" + std::to_string(dpi) + "dpi.png");
  DestroyWindow(w);
  return ink;
}

TEST_F(WindowDpi, CaptionMenuBarAndGlyphsAreDrawnAtTheResolution) {
  const FrameInk at96 = ShowFrame(96);
  const FrameInk at192 = ShowFrame(192);
  ASSERT_GT(at96.captionTextRows, 0);
  ASSERT_GT(at96.menuTextRows, 0);
  ASSERT_GT(at96.crossPixels, 0);
  ASSERT_GT(at96.arrowPixels, 0);
  // The text of the interface's 8-point face: about twice as many rows.
  EXPECT_GE(at192.captionTextRows, 2 * at96.captionTextRows - 2);
  EXPECT_GE(at192.menuTextRows, 2 * at96.menuTextRows - 2);
  // Glyphs of lines two pixels thick: about four times the pixels.
  EXPECT_GE(at192.crossPixels, 3 * at96.crossPixels);
  EXPECT_EQ(at192.arrowPixels, 4 * at96.arrowPixels);
}

}  // namespace
