// The theme services: binding the visual-styles library, the element tables, following
// theme changes of the application's window, and drawing through the library (as a
// log of its calls and as pixels).
#include <gtest/gtest.h>

#include "desktop/ThemeSrv.h"
#include "platform/sim/Modules.h"
#include "platform/sim/Screen.h"
#include "platform/sim/Theme.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "tests/support/Pump.h"

namespace {

// Equal only when all four edges match.
bool SameRect(const TRect& a, const TRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class ThemeServicesTest : public ::testing::Test {
 protected:
  // Frees the shared services after each test so the next one builds them afresh.
  ~ThemeServicesTest() override { FreeThemeServices(); }
};

TEST_F(ThemeServicesTest, TheLibraryStaysLoadedWhileItHasUsers) {
  // Each InitThemeLibrary adds a user. The module stays loaded and its function pointers stay set
  // until the last FreeThemeLibrary, which unloads it and clears them. A free with no users left
  // does nothing, and the count stays at 0.
  ASSERT_TRUE(InitThemeLibrary());
  ASSERT_TRUE(InitThemeLibrary());
  EXPECT_NE(OpenThemeData, nullptr);
  FreeThemeLibrary();
  EXPECT_EQ(sim::ModuleLoadCount("uxtheme.dll"), 1);
  EXPECT_NE(DrawThemeBackground, nullptr);
  FreeThemeLibrary();
  EXPECT_EQ(sim::ModuleLoadCount("uxtheme.dll"), 0);
  EXPECT_EQ(OpenThemeData, nullptr);
  EXPECT_EQ(EnableTheming, nullptr);
  FreeThemeLibrary();  // one too many: nothing happens
  EXPECT_EQ(ThemeLibraryUsers(), 0);
}

TEST_F(ThemeServicesTest, ElementDetailsFollowTheSchemaOrder) {
  struct Case {
    TThemedElementDetails d;
    TThemedElement element;
    Integer part;
    Integer state;
  };
  // GetElementDetails maps each named detail to its element and to a part and state counted in the
  // schema's order; root entries have part 0, and a DontCare entry has state 1 against the root's
  // 2.
  const Case cases[] = {
      {GetElementDetails(tbButtonDontCare), teButton, 0, 1},
      {GetElementDetails(tbButtonRoot), teButton, 0, 2},
      {GetElementDetails(tbPushButtonHot), teButton, 1, 2},
      {GetElementDetails(tbPushButtonDefaulted), teButton, 1, 5},
      {GetElementDetails(tbCheckBoxMixedDisabled), teButton, 3, 12},
      {GetElementDetails(tbGroupBoxDisabled), teButton, 4, 2},
      {GetElementDetails(tbUserButton), teButton, 5, 1},
      {GetElementDetails(tebHeaderPinNormal), teExplorerBar, 3, 1},
      {GetElementDetails(teEditTextNormal), teEdit, 1, 1},
      {GetElementDetails(tsStatusRoot), teStatus, 0, 2},
      {GetElementDetails(ttbButtonCheckedHot), teToolBar, 1, 6},
      {GetElementDetails(ttBody), teTab, 10, 1},
      {GetElementDetails(twSmallFrameBottomSizingTemplate), teWindow, 37, 1},
      {GetElementDetails(trBandNormal), teRebar, 3, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.d.Element, c.element);
    EXPECT_EQ(c.d.Part, c.part);
    EXPECT_EQ(c.d.State, c.state);
  }
}

TEST_F(ThemeServicesTest, WithoutTheLibraryOrAnActiveThemeNothingIsThemed) {
  // With the module failing to load, the services report themes neither available nor enabled and
  // hand out no theme handle. Freeing them and clearing the fault makes the next ThemeServices()
  // build fresh ones that do load it.
  sim::FailModuleLoad("uxtheme.dll");
  TThemeServices* services = ThemeServices();
  EXPECT_FALSE(services->GetThemesAvailable());
  EXPECT_FALSE(services->GetThemesEnabled());
  EXPECT_EQ(services->GetTheme(teButton), 0u);
  FreeThemeServices();
  sim::ResetModuleFaults();

  // The library is there, but the desktop's theme is off (as it starts).
  services = ThemeServices();
  EXPECT_TRUE(services->GetThemesAvailable());
  EXPECT_FALSE(services->GetThemesEnabled());
  EXPECT_EQ(services->GetTheme(teButton), 0u);
}

TEST_F(ThemeServicesTest, AThemeChangeIsFollowedAndClosesTheOpenThemes) {
  TThemeServices* services = ThemeServices();
  int changes = 0;
  // Counts each theme change notification; the pump waits for the first.
  services->OnThemeChange = [&](TObject*) { ++changes; };
  sim::SetThemeActive(true);
  ASSERT_TRUE(larktest::PumpUntil([&] { return changes == 1; }));
  EXPECT_TRUE(services->GetThemesEnabled());
  // Handles are opened on request and kept: asking twice for the button yields the same one, and
  // two elements give two open handles, all closed once the theme goes off.
  EXPECT_NE(services->GetTheme(teButton), 0u);
  EXPECT_NE(services->GetTheme(teEdit), 0u);
  EXPECT_EQ(services->GetTheme(teButton), services->GetTheme(teButton));
  EXPECT_EQ(sim::OpenThemeHandles(), 2);

  sim::SetThemeActive(false);
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(changes, 2);
  EXPECT_FALSE(services->GetThemesEnabled());
  EXPECT_EQ(sim::OpenThemeHandles(), 0);
}

TEST_F(ThemeServicesTest, ControlsAreThemedOnlyWhenTheApplicationAllowsIt) {
  sim::SetThemeActive(true);
  ASSERT_TRUE(InitThemeLibrary());
  // With controls not allowed the theme is in use but not enabled for them; UpdateThemes re-reads
  // the properties after they change. The explicit init is paired with the free at the end.
  SetThemeAppProperties(STAP_ALLOW_NONCLIENT);
  TThemeServices* services = ThemeServices();
  EXPECT_TRUE(services->GetThemesInUse());
  EXPECT_FALSE(services->GetThemesEnabled());
  SetThemeAppProperties(STAP_ALLOW_NONCLIENT | STAP_ALLOW_CONTROLS);
  services->UpdateThemes();
  EXPECT_TRUE(services->GetThemesEnabled());
  FreeThemeLibrary();
}

TEST_F(ThemeServicesTest, AMissingExportDrawsNothingInsteadOfCrashing) {
  sim::SetThemeActive(true);
  // With both exports hidden, drawing is skipped and ContentRect falls back to the rectangle it
  // was given, with nothing logged.
  sim::HideExport("uxtheme.dll", "DrawThemeBackground");
  sim::HideExport("uxtheme.dll", "GetThemeBackgroundContentRect");
  TThemeServices* services = ThemeServices();
  ASSERT_TRUE(services->GetThemesEnabled());
  TBitmap bitmap;
  bitmap.SetSize(20, 20);
  services->DrawElement(bitmap.GetCanvas()->GetHandle(), GetElementDetails(tbPushButtonNormal), TRect{0, 0, 20, 20});
  EXPECT_TRUE(SameRect(services->ContentRect(bitmap.GetCanvas()->GetHandle(),
                                             GetElementDetails(tbPushButtonNormal), TRect{0, 0, 20, 20}),
                       TRect{0, 0, 20, 20}));
  EXPECT_TRUE(sim::ThemeCalls().empty());
  sim::ResetModuleFaults();
}

TEST_F(ThemeServicesTest, DrawsThroughTheLibraryWithItsPartsAndStates) {
  sim::SetThemeActive(true);
  TThemeServices* services = ThemeServices();
  TBitmap bitmap;
  bitmap.SetSize(40, 24);
  const HDC dc = bitmap.GetCanvas()->GetHandle();
  // The clip covers the left half of the 40-pixel-wide element.
  const TRect clip{0, 0, 20, 24};
  services->DrawElement(dc, GetElementDetails(tbPushButtonHot), TRect{0, 0, 40, 24}, &clip);
  services->DrawText(dc, GetElementDetails(tbPushButtonHot), u"OK", TRect{0, 0, 40, 24}, DT_CENTER, 0);
  const auto calls = sim::ThemeCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].function, "DrawThemeBackground");
  EXPECT_EQ(calls[0].className, "button");
  // Part 1 state 2 is tbPushButtonHot in the element table above.
  EXPECT_EQ(calls[0].part, 1);
  EXPECT_EQ(calls[0].state, 2);
  EXPECT_TRUE(calls[0].clipped);
  EXPECT_EQ(calls[0].clip.right, 20);
  EXPECT_EQ(calls[1].function, "DrawThemeText");
  EXPECT_EQ(calls[1].text, "OK");
  // The clip held: the frame's right edge was not drawn.
  EXPECT_EQ(bitmap.GetCanvas()->GetPixel(0, 5), static_cast<TColor>(RGB(0, 60, 116)));
  EXPECT_NE(bitmap.GetCanvas()->GetPixel(39, 5), static_cast<TColor>(RGB(0, 60, 116)));

  // The normal push button's content lies 3 pixels in from each edge: 40 by 24 gives 3, 3, 37, 21.
  EXPECT_TRUE(SameRect(services->ContentRect(dc, GetElementDetails(tbPushButtonNormal), TRect{0, 0, 40, 24}),
                       TRect{3, 3, 37, 21}));
  EXPECT_TRUE(services->HasTransparentParts(GetElementDetails(tbGroupBoxNormal)));
  EXPECT_FALSE(services->HasTransparentParts(GetElementDetails(tsStatusRoot)));
  const TThemedElementDetails button = GetElementDetails(tbPushButtonNormal);
  // A system colour resolves through the element's details to the system's value, and a plain
  // colour comes back as it is. A system colour with no details throws ERangeError.
  EXPECT_EQ(services->ColorToRGB(clBtnFace, &button),
            static_cast<TColor>(GetSysColor(COLOR_BTNFACE)));
  EXPECT_EQ(services->ColorToRGB(clRed), clRed);
  EXPECT_THROW(services->ColorToRGB(clBtnFace), ERangeError);
}

TEST_F(ThemeServicesTest, ThemedTextDrawsEveryCharacterTheFacesHave) {
  // The library draws the caller's UTF-16 as GDI's wide calls do: an arrow and
  // Chinese with the faces that have them, not as question marks.
  sim::SetThemeActive(true);
  ASSERT_TRUE(sim::UseFreeTypeFonts(true));
  const WideString text = u"\u2192\u4E2D";
  // Draws the text on a white 60 by 24 bitmap, either through the theme or with DrawTextW, and
  // returns 1440 characters, '#' for each non-white pixel, so two drawings compare as strings.
  auto picture = [&](bool themed, const WideString& what) {
    TBitmap bitmap;
    bitmap.SetSize(60, 24);
    const HDC dc = bitmap.GetCanvas()->GetHandle();
    RECT all{0, 0, 60, 24};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetBkMode(dc, TRANSPARENT);
    if (themed) {
      ThemeServices()->DrawText(dc, GetElementDetails(tbPushButtonNormal), what, TRect{0, 0, 60, 24}, DT_LEFT, 0);
    } else {
      RECT r{0, 0, 60, 24};
      DrawTextW(dc, what.c_str(), static_cast<Integer>(what.size()), &r, DT_LEFT);
    }
    std::string ink;
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 60; ++x) ink += GetPixel(dc, x, y) == RGB(255, 255, 255) ? '.' : '#';
    return ink;
  };
  const std::string themed = picture(true, text);
  // The text leaves some ink, matches GDI's own drawing, and does not have the shape of two
  // question marks.
  EXPECT_NE(themed.find('#'), std::string::npos);
  EXPECT_EQ(themed, picture(false, text));
  EXPECT_NE(themed, picture(false, u"??"));
  // Switches FreeType rendering back off for later tests.
  sim::UseFreeTypeFonts(false);
}

TEST_F(ThemeServicesTest, PaintBorderDrawsOnlyAroundAClientEdge) {
  sim::SetThemeActive(true);
  TThemeServices* services = ThemeServices();
  TForm form(nullptr);
  form.SetBounds(0, 0, 200, 100);
  auto* plain = new TPanel(&form);
  plain->SetParent(&form);
  plain->SetBounds(0, 0, 50, 50);
  auto* edit = new TEdit(&form);
  edit->SetParent(&form);
  edit->SetBounds(60, 10, 80, 24);
  form.Show();
  ASSERT_TRUE(larktest::PumpUntilIdle());
  sim::ClearThemeCalls();
  // A panel has no client edge, so nothing is drawn for it.
  services->PaintBorder(plain, false);
  EXPECT_TRUE(sim::ThemeCalls().empty());
  // The edit is checked only when it carries WS_EX_CLIENTEDGE; its border is drawn as edit part 1
  // state 1, over a rectangle whose right edge is 80, the edit's width.
  if (GetWindowLongPtr(edit->GetHandle(), GWL_EXSTYLE) & WS_EX_CLIENTEDGE) {
    services->PaintBorder(edit, false);
    const auto calls = sim::ThemeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].className, "edit");
    EXPECT_EQ(calls[0].part, 1);
    EXPECT_EQ(calls[0].state, 1);
    EXPECT_EQ(calls[0].rect.right, 80);
  }
}

}  // namespace
