// The control on a 192-dpi screen, where the page is drawn at twice its CSS pixels:
// the mouse messages it passes on are in the window's pixels (the link under the
// mouse is found), and a dragged table border sets a width in CSS pixels. On an X
// server of that resolution the page takes its scale from the server.
#include <gtest/gtest.h>

#include "platform/sim/Input.h"
#include "platform/sim/Screen.h"
#include "platform/x11/X11Display.h"
#include "tests/html/HtmlControlFixture.h"
#include "tests/support/Peers.h"
#include "tests/support/XServer.h"

namespace htmltest {
namespace {

class HtmlResolution : public HtmlControlTest {
 protected:
  void SetUp() override {
    sim::SetScreenDpi(192, 192);
    HtmlControlTest::SetUp();
  }
  void TearDown() override {
    HtmlControlTest::TearDown();
    sim::SetScreenDpi(96, 96);
  }
};

TEST_F(HtmlResolution, TheMouseOverALinkFindsItsAddress) {
  Load("<p>before <a href=\"http://example.com/x\">a link</a> after</p>");
  ASSERT_EQ(Lay()->GetResolution(), 192);
  const POINT at = Middle(Find(u"A"));
  MoveTo(at);
  ASSERT_FALSE(moves.empty());
  // The point passed on is the window's, to the nearest CSS pixel.
  EXPECT_NEAR(moves.back().x, at.x, 1);
  EXPECT_NEAR(moves.back().y, at.y, 1);
  EXPECT_EQ(U(lastHref), "http://example.com/x");
}

TEST_F(HtmlResolution, DraggingAColumnBorderSetsAWidthInCssPixels) {
  Load(
      "<table border=0 cellspacing=0 cellpadding=4>"
      "<tr><td width=120>one</td><td width=120>two</td></tr>"
      "<tr><td>three</td><td>four</td></tr></table>");
  mshtml::Element* one = Find(u"TD", "one");
  const RECT box = Lay()->GetClientRects(one).at(0);
  const int y = (box.top + box.bottom) / 2;
  // On the border (within its three CSS pixels), then 40 screen pixels right: 20 CSS.
  MoveTo(POINT{box.right - 3, y});
  MoveTo(POINT{box.right - 1, y});
  ASSERT_EQ(html->GetCursor(), crHSplit);
  sim::ButtonDown();
  ASSERT_TRUE(larktest::PumpUntilIdle());
  ASSERT_TRUE(html->GetDragging());
  MoveTo(POINT{box.right - 1 + 40, y});
  sim::ButtonUp();
  ASSERT_TRUE(larktest::PumpUntilIdle());
  const std::string width = U(one->GetAttribute(u"width").value_or(WideString()));
  ASSERT_FALSE(width.empty());
  // Where the mouse let go, from the cell's left edge, in CSS pixels: half the
  // window's.
  EXPECT_NEAR(std::stoi(width), (box.right - 1 + 40 - box.left) / 2, 2);
}

// Xvfb started at 192 dpi: the window layer reads the resolution from the server and
// the page's 16 px text is laid out in the 32 px font.
class HtmlResolutionOnDisplay : public HtmlControlTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.Start(1024, 768, 24, 192));
    // As a desktop set to 200 % says it: Xft.dpi in the server's resources (the
    // screen's size in millimetres alone rounds to a dot or two off).
    int code = -1;
    const std::string out =
        larktest::RunCommand({larktest::RequireProgram("xprop"), "-display", server_.Display(), "-root", "-f",
                              "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER", "Xft.dpi:\t192\n"},
                             &code);
    ASSERT_EQ(code, 0) << out;
    ASSERT_TRUE(larkx11::UseX11Display(server_.Display()));
    ASSERT_TRUE(sim::UseFreeTypeFonts(true)) << "FreeType and the DejaVu faces are needed";
    HtmlControlTest::SetUp();
  }
  void TearDown() override {
    HtmlControlTest::TearDown();
    sim::UseFreeTypeFonts(false);
    larkx11::CloseX11Display();
    larktest::PumpPending();
  }
  larktest::XvfbServer server_;
};

TEST_F(HtmlResolutionOnDisplay, ThePageTakesTheServersResolution) {
  Load("<p style=\"font:16px Arial\"><span>Word</span></p>");
  ASSERT_EQ(Lay()->GetResolution(), 192);
  HDC dc = CreateCompatibleDC(0);
  HFONT font = CreateFont(-32, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
  const RECT word = Lay()->GetClientRects(Find(u"SPAN")).at(0);
  EXPECT_EQ(word.bottom - word.top, tm.tmHeight);
  EXPECT_GE(tm.tmHeight, 32);
}

}  // namespace
}  // namespace htmltest
