// Forms and controls on a screen of 192 pixels per inch: a form laid out for 96 grows
// with the screen when it is built, the dialogs that lay themselves out measure the
// screen's font, and the controls draw their marks, cells and panels at the screen's
// scale.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/Dialogs.h"
#include "platform/sim/Screen.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/ClassicLook.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/ImageList.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/win/Display.h"
#include "platform/win/MessageBox.h"
#include "platform/win/Monitor.h"
#include "tests/platform/vcl/controls_test_util.h"
#include "tests/platform/vcl/stdctrls_test_util.h"

using stdtest::Pump;

namespace {

class HighDpi : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)Application->GetHandle();
    sim::SetDialogEcho(false);
  }
  void TearDown() override {
    sim::SetScreenDpi(96, 96);
    sim::SetDialogEcho(true);
  }
};

// A form laid out in the pixels of a 96-DPI screen, as the program's forms are: a
// button, one anchored to the bottom-right corner, panels aligned to the bottom and
// the rest (with a button inside), a status bar with two panels.
struct DesignedForm {
  std::unique_ptr<TForm> form = std::make_unique<TForm>(nullptr);
  std::map<std::string, TControl*> controls;
  TStatusBar* bar = nullptr;

  explicit DesignedForm(bool clientSizeGiven) {
    TForm* f = form.get();
    if (clientSizeGiven) {
      f->SetClientWidth(392);
      f->SetClientHeight(300);
    } else {
      f->SetBounds(10, 20, 400, 346);
    }
    auto* button = new TButton(f);
    button->SetParent(f);
    button->SetBounds(8, 8, 75, 25);
    auto* corner = new TButton(f);
    corner->SetParent(f);
    corner->SetBounds(300, 120, 75, 25);
    corner->SetAnchors(TAnchors{akRight, akBottom});
    auto* bottom = new TPanel(f);
    bottom->SetParent(f);
    bottom->SetAlign(alBottom);
    bottom->SetHeight(50);
    auto* rest = new TPanel(f);
    rest->SetParent(f);
    rest->SetAlign(alClient);
    auto* inner = new TButton(f);
    inner->SetParent(rest);
    inner->SetBounds(5, 7, 61, 23);
    bar = new TStatusBar(f);
    bar->SetParent(f);
    for (Integer width : {100, 50}) bar->GetPanels()->Add()->SetWidth(width);
    controls = {{"button", button}, {"corner", corner}, {"bottom", bottom},
                {"rest", rest},     {"inner", inner},   {"bar", bar}};
    f->Show();
    Pump();
  }
};

TRect Twice(const TRect& r) { return Rect(2 * r.left, 2 * r.top, 2 * r.right, 2 * r.bottom); }

TEST_F(HighDpi, AFormLaidOutAt96IsBuiltTwiceAsLargeAt192) {
  for (const bool clientSizeGiven : {false, true}) {
    SCOPED_TRACE(clientSizeGiven ? "client size given" : "window size given");
    sim::SetScreenDpi(96, 96);
    DesignedForm at96(clientSizeGiven);
    sim::SetScreenDpi(192, 192);
    DesignedForm at192(clientSizeGiven);
    EXPECT_EQ(at192.form->GetPixelsPerInch(), 192);
    EXPECT_EQ(at192.form->GetClientRect(), Twice(at96.form->GetClientRect()));
    if (!clientSizeGiven) {
      EXPECT_EQ(at192.form->GetWidth(), 2 * at96.form->GetWidth());
      EXPECT_EQ(at192.form->GetHeight(), 2 * at96.form->GetHeight());
    }
    for (const auto& [name, control] : at96.controls) {
      EXPECT_EQ(at192.controls[name]->GetBoundsRect(), Twice(control->GetBoundsRect())) << name;
    }
    for (Integer i = 0; i < 2; ++i) {
      EXPECT_EQ(at192.bar->GetPanels()->GetItem(i)->GetWidth(), 2 * at96.bar->GetPanels()->GetItem(i)->GetWidth());
    }
  }
}

TEST_F(HighDpi, AFormForTheScreenOrNotScaledKeepsItsLayout) {
  sim::SetScreenDpi(192, 192);
  const std::vector<std::pair<const char*, std::function<void(TForm&)>>> cases = {
      {"laid out for the screen", [](TForm& f) { f.SetPixelsPerInch(192); }},
      {"not scaled", [](TForm& f) { f.SetScaled(false); }},
  };
  for (const auto& [name, setUp] : cases) {
    SCOPED_TRACE(name);
    TForm form(nullptr);
    form.SetBounds(10, 20, 400, 300);
    auto* button = new TButton(&form);
    button->SetParent(&form);
    button->SetBounds(8, 8, 75, 25);
    setUp(form);
    form.Show();
    Pump();
    EXPECT_EQ(form.GetBoundsRect(), Bounds(10, 20, 400, 300));
    EXPECT_EQ(button->GetBoundsRect(), Bounds(8, 8, 75, 25));
  }
}

TEST_F(HighDpi, AFontMadeForAnotherResolutionTakesItsPointSizeOnTheScreen) {
  // Made at 96 DPI: 8 points are 11 pixels there, and become 22 on a 192-DPI screen.
  sim::SetScreenDpi(96, 96);
  TForm form(nullptr);
  auto* older = new TLabel(&form);
  older->SetParent(&form);
  older->SetParentFont(false);
  ASSERT_EQ(older->GetFont()->GetHeight(), -11);
  sim::SetScreenDpi(192, 192);
  // Made at 192 DPI: already the screen's, it keeps its pixels.
  auto* newer = new TLabel(&form);
  newer->SetParent(&form);
  TFont made;
  made.SetSize(14);
  newer->SetFont(&made);
  const Integer newerHeight = newer->GetFont()->GetHeight();
  ASSERT_EQ(newerHeight, -37);
  // The form's own font was made at 96 too, and its children that follow it with it.
  auto* following = new TLabel(&form);
  following->SetParent(&form);
  form.Show();
  Pump();
  EXPECT_EQ(older->GetFont()->GetHeight(), -22);
  EXPECT_EQ(older->GetFont()->GetSize(), 8);
  EXPECT_EQ(newer->GetFont()->GetHeight(), newerHeight);
  EXPECT_EQ(form.GetFont()->GetHeight(), -22);
  EXPECT_EQ(following->GetFont()->GetHeight(), -22);
}

TEST_F(HighDpi, ALabelThatSizesItselfKeepsItsTextsSize) {
  sim::SetScreenDpi(192, 192);
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 200);
  auto* label = new TLabel(&form);
  label->SetParent(&form);
  label->SetBounds(10, 10, 0, 0);
  label->SetCaption("Descending gyp");
  const TRect measured = label->GetBoundsRect();
  form.Show();
  Pump();
  EXPECT_EQ(label->GetBoundsRect(), Bounds(20, 20, measured.right - measured.left, measured.bottom - measured.top));
}

// The mark of a check box and a radio button: the box grows with the screen, and so
// does what is drawn in it.
TEST_F(HighDpi, CheckAndRadioMarksGrowWithTheScreen) {
  struct Marks {
    Integer checkSize = 0, radioSize = 0, tickPixels = 0, dotPixels = 0;
  };
  auto measure = [](int dpi) {
    sim::SetScreenDpi(dpi, dpi);
    Marks m;
    m.checkSize = classic::CheckSize();
    m.radioSize = classic::RadioSize();
    TForm form(nullptr);
    form.SetPixelsPerInch(dpi);
    form.SetBounds(0, 0, 300, 200);
    auto* check = new TCheckBox(&form);
    check->SetParent(&form);
    check->SetBounds(10, 10, 150, m.checkSize + 8);
    check->SetChecked(true);
    auto* radio = new TRadioButton(&form);
    radio->SetParent(&form);
    radio->SetBounds(10, 60, 150, m.radioSize + 8);
    radio->SetChecked(true);
    form.Show();
    Pump();
    // Black pixels in the mark's square (the mark's own ink: its frame is grey).
    std::vector<uint32_t> frame;
    Integer frameWidth = 0, frameHeight = 0;
    EXPECT_TRUE(larkwin::NullBackend().Frame(form.GetHandle(), &frame, &frameWidth, &frameHeight));
    RECT window;
    GetWindowRect(form.GetHandle(), &window);
    auto count = [&](TWinControl* control, Integer size) {
      POINT origin{0, (control->GetClientHeight() - size) / 2};
      ClientToScreen(control->GetHandle(), &origin);
      Integer n = 0;
      for (Integer y = origin.y - window.top; y < origin.y - window.top + size; ++y)
        for (Integer x = origin.x - window.left; x < origin.x - window.left + size; ++x)
          n += (frame[static_cast<size_t>(y * frameWidth + x)] & 0xFFFFFF) == 0;
      return n;
    };
    m.tickPixels = count(check, m.checkSize);
    m.dotPixels = count(radio, m.radioSize);
    return m;
  };
  const Marks at96 = measure(96);
  const Marks at192 = measure(192);
  EXPECT_EQ(at96.checkSize, 13);
  EXPECT_EQ(at192.checkSize, 26);
  EXPECT_EQ(at192.radioSize, 24);
  ASSERT_GT(at96.tickPixels, 0);
  ASSERT_GT(at96.dotPixels, 0);
  EXPECT_EQ(at192.tickPixels, 4 * at96.tickPixels);
  EXPECT_EQ(at192.dotPixels, 4 * at96.dotPixels);
}

TEST_F(HighDpi, StatusPanelsAndListCellsHoldTheirTextOnAScaledForm) {
  sim::SetScreenDpi(192, 192);
  TForm form(nullptr);
  form.SetBounds(0, 0, 600, 400);
  auto* bar = new TStatusBar(&form);
  bar->SetParent(&form);
  bar->GetPanels()->Add()->SetWidth(200);
  auto* images = new TImageList(&form);
  images->SetWidth(50);
  images->SetHeight(50);
  auto* list = new TListView(&form);
  list->SetParent(&form);
  list->SetAlign(alClient);
  list->SetLargeImages(images);
  list->GetItems()->Add()->SetCaption("Feed \"rss-basic\" & Co");
  form.Show();
  Pump();
  // A line of the bar's font, descenders included, inside the panel's frame.
  const Integer textHeight = classic::ScreenTextHeight(bar->GetFont());
  const TRect panel = bar->PanelRect(0);
  EXPECT_GE(panel.bottom - panel.top, textHeight);
  EXPECT_EQ(bar->GetHeight(), 38);
  // The cells are twice as wide as at 96 DPI (75 pixels there), so captions wrap
  // where they do there.
  EXPECT_EQ(list->GetItems()->GetItem(0)->DisplayRect().right, 150);
}

// A list whose images are drawn at the screen's scale (75 pixels of 96 DPI are 150 at
// 192) lays its cells out as the 96-DPI list doubled: images and cells alike.
TEST_F(HighDpi, ListCellsOfImagesAtTheScreensScaleAreTheirLayoutAt96Doubled) {
  auto cell = [](int dpi) {
    sim::SetScreenDpi(dpi, dpi);
    TForm form(nullptr);
    form.SetBounds(0, 0, 600, 400);
    auto* images = new TImageList(&form);
    images->SetWidth(ScaleToSystemDpi(75));
    images->SetHeight(ScaleToSystemDpi(75));
    auto* list = new TListView(&form);
    list->SetParent(&form);
    list->SetAlign(alClient);
    list->SetLargeImages(images);
    list->GetItems()->Add()->SetCaption("First");
    list->GetItems()->Add()->SetCaption("Second");
    form.Show();
    Pump();
    // The second cell starts where the first ends.
    return list->GetItems()->GetItem(1)->DisplayRect().left - list->GetItems()->GetItem(0)->DisplayRect().left;
  };
  const Integer at96 = cell(96);
  EXPECT_EQ(at96, 99);
  EXPECT_EQ(cell(192), 2 * at96);
}

// The dialogs that lay themselves out for the screen: the field and the buttons are as
// high as their text needs with room to spare, as at 96 DPI.
TEST_F(HighDpi, InputQueryFieldAndButtonsHoldTheirText) {
  struct Sizes {
    Integer textHeight = 0, editHeight = 0, buttonHeight = 0, buttonWidth = 0;
  };
  auto measure = [](int dpi) {
    sim::SetScreenDpi(dpi, dpi);
    Sizes s;
    sim::QueueDialogAction("Add Subscription", [&](HWND dialog) {
      Pump();
      auto* form = static_cast<TWinControl*>(FindControl(dialog));
      for (Integer i = 0; i < form->GetControlCount(); ++i) {
        TControl* c = form->Controls(i);
        if (auto* edit = dynamic_cast<TEdit*>(c)) {
          s.editHeight = edit->GetClientHeight();
          s.textHeight = classic::ScreenTextHeight(edit->GetFont());
        }
        if (dynamic_cast<TButton*>(c)) {
          s.buttonHeight = c->GetHeight();
          s.buttonWidth = c->GetWidth();
        }
      }
      sim::PressKey(VK_ESCAPE);
      Pump();
    });
    AnsiString value;
    InputQuery("Add Subscription", "Please enter RSS feed", value);
    return s;
  };
  const Sizes at96 = measure(96);
  const Sizes at192 = measure(192);
  ASSERT_GT(at96.textHeight, 0);
  EXPECT_GE(at192.textHeight, 2 * at96.textHeight - 2);
  EXPECT_GE(at192.editHeight - at192.textHeight, at96.editHeight - at96.textHeight);
  EXPECT_EQ(at192.buttonHeight, 2 * at96.buttonHeight);
  EXPECT_EQ(at192.buttonWidth, 2 * at96.buttonWidth);
}

// The message box lays itself out for the screen too: its buttons twice as large, its
// icon (a picture of 32 pixels) stretched to 64 beside the text.
TEST_F(HighDpi, MessageBoxLaysItselfOutForTheScreen) {
  sim::SetScreenDpi(192, 192);
  Integer buttonWidth = 0, buttonHeight = 0;
  COLORREF iconCentre = 0, iconBackground = 0;
  sim::QueueDialogAction("Unsubscribe?", [&](HWND dialog) {
    Pump();
    sim::SaveWindowPng(dialog, std::string(LARK_TEST_BINARY_DIR) + "/message_box_192dpi.png");
    auto* form = static_cast<TWinControl*>(FindControl(dialog));
    for (Integer i = 0; i < form->GetControlCount(); ++i) {
      if (auto* button = dynamic_cast<TButton*>(form->Controls(i))) {
        buttonWidth = button->GetWidth();
        buttonHeight = button->GetHeight();
      }
    }
    // The question's disc, at 96 DPI centred at (12 + 16, 12 + 16) and 30 across.
    iconCentre = stdtest::Pixel(form, 2 * 12 + 2 * 8, 2 * 12 + 2 * 16);
    iconBackground = stdtest::Pixel(form, 2 * 12 + 2, 2 * 12 + 2);
    sim::PressKey(VK_RETURN);
    Pump();
  });
  EXPECT_EQ(MessageBox(0, "Unsubscribe from Lark News?", "Unsubscribe?", MB_YESNO | MB_ICONQUESTION), IDYES);
  EXPECT_EQ(buttonWidth, 150);
  EXPECT_EQ(buttonHeight, 46);
  EXPECT_EQ(iconCentre, RGB(0, 64, 208));
  EXPECT_EQ(iconBackground, GetSysColor(COLOR_BTNFACE));
}

// A form laid out at 96 DPI as the program's main window is (984 x 720, centred on the
// screen or placed where it was designed) on screens where its scaled size does not
// fit: it is made to fit the work area of the monitor it goes on whole, frame and
// caption included, and lies on it. One that fits keeps its scaled size.
class FittedForm : public ::testing::Test {
 protected:
  void SetUp() override { (void)Application->GetHandle(); }
  void TearDown() override {
    EXPECT_TRUE(larkwin::NullBackend().SetMode(larkwin::ScreenMode{}));
    larkwin::ScreenModeChanged();
    sim::ResetScreen();
  }
};

std::string RectText(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

TEST_F(FittedForm, AFormLargerThanTheWorkAreaIsMadeToFitItOnItsMonitor) {
  struct FitCase {
    const char* name;
    int dpi, width, height;
    RECT workArea;               // empty: the whole screen
    std::vector<RECT> monitors;  // empty: one showing the whole screen
    TPosition position;
    Integer left;  // where it was designed (top 100)
    RECT expected;
  };
  const FitCase cases[] = {
      {"168 DPI on 1920 x 1080: too high", 168, 1920, 1080, {}, {}, poScreenCenter, 0, {99, 0, 1821, 1080}},
      {"192 DPI on 1920 x 1080: too wide and too high", 192, 1920, 1080, {}, {}, poScreenCenter, 0,
       {0, 0, 1920, 1080}},
      {"384 DPI on 3840 x 2160", 384, 3840, 2160, {}, {}, poScreenCenter, 0, {0, 0, 3840, 2160}},
      {"a panel across the bottom", 192, 1920, 1080, {0, 0, 1920, 1040}, {}, poScreenCenter, 0,
       {0, 0, 1920, 1040}},
      {"a panel across the top", 168, 1920, 1080, {0, 40, 1920, 1080}, {}, poScreenCenter, 0,
       {99, 40, 1821, 1080}},
      {"designed where it would run off the screen", 168, 1920, 1080, {}, {}, poDesigned, 400,
       {198, 0, 1920, 1080}},
      // The primary monitor's work area, not the desktop's.
      {"centred on the primary of two monitors", 192, 3200, 1080, {0, 0, 3200, 1050},
       {RECT{0, 0, 1920, 1080}, RECT{1920, 0, 3200, 1024}}, poScreenCenter, 0, {0, 0, 1920, 1050}},
      {"designed on the second of two monitors", 168, 3200, 1080, {0, 0, 3200, 1050},
       {RECT{0, 0, 1920, 1080}, RECT{1920, 0, 3200, 1024}}, poDesigned, 2000, {1920, 0, 3200, 1024}},
      {"120 DPI on 1920 x 1080: it fits", 120, 1920, 1080, {}, {}, poScreenCenter, 0, {345, 90, 1575, 990}},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(c.name);
    larkwin::ScreenMode mode;
    mode.width = c.width;
    mode.height = c.height;
    mode.dpiX = mode.dpiY = c.dpi;
    mode.workArea = c.workArea;
    mode.monitors = c.monitors;
    ASSERT_TRUE(larkwin::NullBackend().SetMode(mode));
    larkwin::ScreenModeChanged();
    sim::SetScreenDpi(c.dpi, c.dpi);
    TForm form(nullptr);
    form.SetBounds(c.left, 100, 984, 720);
    form.SetPosition(c.position);
    auto* bottom = new TPanel(&form);
    bottom->SetParent(&form);
    bottom->SetAlign(alBottom);
    bottom->SetHeight(370);
    form.Show();
    Pump();
    RECT shown{};
    ::GetWindowRect(form.GetHandle(), &shown);
    EXPECT_EQ(RectText(shown), RectText(c.expected));
    EXPECT_EQ(form.GetBoundsRect(), Rect(shown.left, shown.top, shown.right, shown.bottom));
    // The controls follow the size it was given.
    EXPECT_EQ(bottom->GetBoundsRect().bottom, form.GetClientHeight());
    EXPECT_EQ(bottom->GetWidth(), form.GetClientWidth());
  }
}

}  // namespace
