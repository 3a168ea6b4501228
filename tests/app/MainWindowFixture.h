// What the tests of the main window share: OLE on the thread (the pages' HTML
// controls need it), the program's folder, and a window made in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/Main.h"
#include "platform/ole/Com.h"
#include "platform/rtl/SimHooks.h"
#include "platform/sim/Screen.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/win/Display.h"
#include "platform/win/Window.h"
#include "tests/support/Peers.h"
#include "tests/support/Pump.h"

class MainWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    sim::SetProgramPath(folder_.Path() + "Larkspool");
  }
  void TearDown() override {
    sim::SetProgramPath("");
    larktest::PumpUntilIdle();
    OleUninitialize();
  }

  std::unique_ptr<TMn> Open() { return std::make_unique<TMn>(nullptr); }
  // A file of the program's folder.
  std::string Path(const std::string& name) { return folder_.Path() + name; }

  larktest::TempDir folder_;
};

// The colour a person sees at (x, y) of a control's client area: its top-level
// window's last frame, as the window layer gave it to the display.
inline COLORREF SeenPixel(TWinControl* control, int x, int y) {
  const HWND top = GetAncestor(control->GetHandle(), GA_ROOT);
  RECT window{};
  GetWindowRect(top, &window);
  POINT at{x, y};
  ClientToScreen(control->GetHandle(), &at);
  return sim::FramePixel(top, at.x - window.left, at.y - window.top);
}

// What the first panel of the status bar shows beside its icon once the bar has been
// painted again in full (as an expose or a resize paints it), read from the window's
// last frame: the dark pixels of its text area, and a fingerprint of that area.
struct StatusPicture {
  int dark = 0;
  uint64_t print = 0;
};
inline StatusPicture RepaintedStatus(TMn& mn) {
  const HWND bar = mn.StatusBar->GetHandle();
  RedrawWindow(bar, nullptr, 0, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  EXPECT_TRUE(larktest::PumpUntilIdle());
  const HWND top = GetAncestor(bar, GA_ROOT);
  RECT window{};
  GetWindowRect(top, &window);
  POINT origin{0, 0};
  ClientToScreen(bar, &origin);
  std::vector<uint32_t> pixels;
  Integer width = 0, height = 0;
  StatusPicture picture;
  if (!larkwin::NullBackend().Frame(top, &pixels, &width, &height)) {
    ADD_FAILURE() << "the window never reached the display";
    return picture;
  }
  picture.print = 1469598103934665603ull;
  const Integer right = mn.StatusBar->GetPanels()->GetItem(0)->GetWidth() - 4;
  for (Integer y = 4; y < mn.StatusBar->GetHeight() - 1; ++y)
    for (Integer x = 22; x < right; ++x) {
      const Integer fx = origin.x - window.left + x, fy = origin.y - window.top + y;
      if (fx < 0 || fy < 0 || fx >= width || fy >= height) continue;
      const uint32_t pixel = pixels[static_cast<size_t>(fy * width + fx)] & 0xFFFFFF;
      if ((pixel & 0xFF) + ((pixel >> 8) & 0xFF) + ((pixel >> 16) & 0xFF) < 3 * 96) ++picture.dark;
      picture.print = (picture.print ^ pixel) * 1099511628211ull;
    }
  return picture;
}
