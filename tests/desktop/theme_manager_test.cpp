// The theme manager: electing its main manager, subclassing the families it names,
// passing messages through when the theme is off, and the themed painting of buttons,
// group boxes, panels and status bars (as the library's call log and as pixels).
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "desktop/ThemeMgr.h"
#include "platform/sim/Input.h"
#include "platform/sim/Screen.h"
#include "platform/sim/Theme.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Buttons.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/StdCtrls.h"
#include "tests/support/Pump.h"

namespace {

// A button that refuses to be subclassed.
class TStubbornButton : public TButton {
 public:
  explicit TStubbornButton(TComponent* owner) : TButton(owner) {}
  // Answers CM_DENYSUBCLASSING with Result 1 without passing it on, and hands every other message
  // to TButton. The subclassing test expects this answer to keep the manager away.
  void Dispatch(TMessage& message) override {
    if (message.Msg == CM_DENYSUBCLASSING) {
      message.Result = 1;
      return;
    }
    TButton::Dispatch(message);
  }
};

// A small form: a push button, a group box, a panel, an edit, a speed button and a
// status bar.
struct Fixture {
  // The form is built but not shown. Sizes matter later: the button's 75, the speed button's 23
  // and the group box's 120 pixel widths are matched against drawn rectangles, and the button's
  // corner at (8, 8) anchors the pixel checks.
  Fixture() {
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(40, 40, 240, 160);
    form->SetColor(clBtnFace);
    button = new TButton(form.get());
    button->SetParent(form.get());
    button->SetBounds(8, 8, 75, 25);
    button->SetCaption("OK");
    group = new TGroupBox(form.get());
    group->SetParent(form.get());
    group->SetBounds(100, 4, 120, 60);
    group->SetCaption("Feeds");
    panel = new TPanel(form.get());
    panel->SetParent(form.get());
    panel->SetBounds(8, 70, 80, 30);
    edit = new TEdit(form.get());
    edit->SetParent(form.get());
    edit->SetBounds(100, 70, 100, 22);
    speed = new TSpeedButton(form.get());
    speed->SetParent(form.get());
    speed->SetBounds(8, 40, 23, 22);
    status = new TStatusBar(form.get());
    status->SetParent(form.get());
  }
  // The controls have the form as owner; tests that delete one directly set its pointer to
  // nullptr.
  std::unique_ptr<TForm> form;
  TButton* button;
  TGroupBox* group;
  TPanel* panel;
  TEdit* edit;
  TSpeedButton* speed;
  TStatusBar* status;
};

// The shown form as a person sees it (its PNG file's bytes: same pixels, same bytes).
std::string Pixels(HWND h) {
  // Saves to one fixed file and reads it back in 4096-byte chunks, so each call overwrites the
  // last picture and callers must keep the returned bytes. If the file can't be opened the result
  // is empty.
  const std::string path = LARK_TEST_BINARY_DIR "/theme_manager_compare.png";
  EXPECT_TRUE(sim::SaveWindowPng(h, path));
  FILE* f = std::fopen(path.c_str(), "rb");
  std::string bytes;
  if (!f) return bytes;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}

class ThemeManagerTest : public ::testing::Test {
 protected:
  // Frees the shared services after every test, so each test starts with fresh ones.
  ~ThemeManagerTest() override { FreeThemeServices(); }
  // Frees the services so the next ThemeServices() call starts anew, then pumps so the theme
  // change is handled. An ASSERT failing here returns from ThemeOn only, not from the test.
  void ThemeOn() {
    FreeThemeServices();
    sim::SetThemeActive(true);
    ASSERT_TRUE(larktest::PumpUntilIdle());
    ASSERT_TRUE(ThemeServices()->GetThemesEnabled());
  }
};

// The first manager built is main. Options set on the second land on the first. Freeing the first
// leaves no current manager until another is forced to be main.
TEST_F(ThemeManagerTest, TheFirstManagerIsMainAndTheOthersFollowIt) {
  auto first = std::make_unique<TThemeManager>(nullptr);
  TThemeManager second(nullptr);
  EXPECT_TRUE(first->GetIsMainManager());
  EXPECT_FALSE(second.GetIsMainManager());
  EXPECT_EQ(TThemeManager::CurrentThemeManager(), first.get());
  EXPECT_EQ(first->GetOptions().Bits(), kDefaultThemeOptions);
  TThemeOptions options = first->GetOptions();
  options.Exclude(toSubclassPanel);
  second.SetThemeOptions(options);
  EXPECT_FALSE(first->GetOptions().Contains(toSubclassPanel));
  first.reset();
  EXPECT_EQ(TThemeManager::CurrentThemeManager(), nullptr);
  second.ForceAsMainManager();
  EXPECT_TRUE(second.GetIsMainManager());
}

TEST_F(ThemeManagerTest, AReleasedMainManagerHandsOverAtTheNextApplicationMessage) {
  ThemeOn();
  Fixture f;
  f.form->Show();
  auto first = std::make_unique<TThemeManager>(nullptr);
  TThemeManager second(nullptr);
  // With nullptr every form on the screen is collected; on a manager that isn't main this does
  // nothing.
  first->CollectForms(nullptr);
  EXPECT_TRUE(first->IsSubclassed(f.button));
  second.CollectForms(nullptr);  // passive: does nothing
  first.reset();
  // The button's window procedure is not left null when the first manager lets go of it.
  EXPECT_FALSE(f.button->GetWindowProc() == nullptr);
  // The release message went to the application's window, where the second one hooks.
  EXPECT_TRUE(second.GetIsMainManager());
  EXPECT_TRUE(second.IsSubclassed(f.button));
  EXPECT_TRUE(second.IsSubclassed(f.form.get()));
}

TEST_F(ThemeManagerTest, WithTheThemeOnEveryNamedFamilyIsSubclassed) {
  ThemeOn();
  Fixture f;
  auto* stubborn = new TStubbornButton(f.form.get());
  stubborn->SetParent(f.form.get());
  std::vector<TControl*> asked;
  TThemeManager manager(nullptr);
  // Records each control offered and vetoes only the edit.
  manager.OnAllowSubclassing = [&](TObject*, TControl* c, bool& allow) {
    asked.push_back(c);
    if (c == f.edit) allow = false;
  };
  manager.CollectForms(f.form.get());
  EXPECT_TRUE(manager.IsSubclassed(f.form.get()));
  EXPECT_TRUE(manager.IsSubclassed(f.button));
  EXPECT_TRUE(manager.IsSubclassed(f.group));
  EXPECT_TRUE(manager.IsSubclassed(f.panel));
  EXPECT_TRUE(manager.IsSubclassed(f.speed));
  EXPECT_TRUE(manager.IsSubclassed(f.status));
  EXPECT_FALSE(manager.IsSubclassed(f.edit)) << "OnAllowSubclassing said no";
  EXPECT_FALSE(manager.IsSubclassed(stubborn)) << "it answered CM_DENYSUBCLASSING";
  // A count of 1 here shows the refusing stubborn button was not listed.
  EXPECT_EQ(manager.SubclassedCount(TControlFamily::ButtonControls), 1);
  EXPECT_EQ(manager.SubclassedCount(TControlFamily::StatusBars), 1);
  EXPECT_FALSE(asked.empty());

  // A control freed leaves its list; the lists give the procedures back at the end.
  delete f.group;
  f.group = nullptr;
  EXPECT_EQ(manager.SubclassedCount(TControlFamily::GroupBoxes), 0);
  // Hands each window procedure back, so nothing counts as subclassed any more.
  manager.ClearLists();
  EXPECT_FALSE(manager.IsSubclassed(f.button));
}

TEST_F(ThemeManagerTest, AnOptionLeftOutLeavesItsFamilyAlone) {
  ThemeOn();
  Fixture f;
  TThemeManager manager(nullptr);
  TThemeOptions options = manager.GetOptions();
  // Only the push button is spared: the group box, drawn with the button theme class, stays
  // subclassed.
  options.Exclude(toSubclassButtons);
  manager.SetThemeOptions(options);
  manager.CollectForms(f.form.get());
  EXPECT_FALSE(manager.IsSubclassed(f.button));
  EXPECT_TRUE(manager.IsSubclassed(f.group));
}

TEST_F(ThemeManagerTest, WithTheThemeOffTheControlsPaintAsWithoutTheManager) {
  // No ThemeOn here: the services start with the theme off, so painting must stay untouched.
  Fixture f;
  f.button->SetDefault(true);
  f.form->Show();
  ASSERT_TRUE(larktest::PumpUntilIdle());
  const std::string before = Pixels(f.form->GetHandle());
  TThemeManager manager(nullptr);
  manager.CollectForms(f.form.get());
  EXPECT_FALSE(manager.IsSubclassed(f.button));  // nothing but list views without a theme
  EXPECT_FALSE(manager.IsSubclassed(f.form.get()));
  f.form->Invalidate();
  // Repaints the form and every child, with erase, before comparing.
  RedrawWindow(f.form->GetHandle(), nullptr, 0, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_ERASE);
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(Pixels(f.form->GetHandle()), before);
  EXPECT_TRUE(sim::ThemeCalls().empty());
}

TEST_F(ThemeManagerTest, WithoutVisualStylesOnlyListViewsAreSubclassed) {
  // The theme is off because the fixture freed the services and no ThemeOn ran.
  ASSERT_FALSE(ThemeServices()->GetThemesEnabled());
  Fixture f;
  auto* list = new TListView(f.form.get());
  list->SetParent(f.form.get());
  auto* inner = new TListView(f.form.get());
  inner->SetParent(f.panel);
  f.form->Show();
  TThemeManager manager(nullptr);
  manager.CollectForms(f.form.get());
  EXPECT_TRUE(manager.IsSubclassed(list));
  // The inner list view's parent is the panel, so collecting must reach nested children.
  EXPECT_TRUE(manager.IsSubclassed(inner)) << "a list view inside a panel";
  EXPECT_EQ(manager.SubclassedCount(TControlFamily::ListViews), 2);
  for (TControl* other : std::initializer_list<TControl*>{f.form.get(), f.button, f.group, f.panel, f.edit, f.status})
    EXPECT_FALSE(manager.IsSubclassed(other)) << other->ClassName();
  // Every form of the screen, as at start-up.
  manager.ClearLists();
  EXPECT_FALSE(manager.IsSubclassed(list));
  // Collecting every form finds both list views again; deleting one then drops the count from 2 to
  // 1 by itself.
  manager.CollectForms(nullptr);
  EXPECT_EQ(manager.SubclassedCount(TControlFamily::ListViews), 2);
  delete inner;
  EXPECT_EQ(manager.SubclassedCount(TControlFamily::ListViews), 1);
}

// A form made once the program runs: its insertion wakes the hook of the application's
// window, which subclasses it and its controls.
TEST_F(ThemeManagerTest, AFormCreatedAfterStartUpIsSubclassed) {
  // The button is made in the constructor, so it exists when the form is inserted and the hook
  // runs.
  class TLateForm : public TForm {
   public:
    explicit TLateForm(TComponent* owner) : TForm(owner) {
      button = new TButton(this);
      button->SetParent(this);
    }
    TButton* button;
  };
  ThemeOn();
  TForm* main = nullptr;
  Application->CreateForm(main);
  // Owned by the main form; Loaded is what subclasses main here, as the next assertion requires.
  auto* manager = new TThemeManager(main);
  manager->Loaded();
  ASSERT_TRUE(manager->IsSubclassed(main));
  TLateForm* late = nullptr;
  Application->CreateForm(late);
  late->Show();
  // Pumping lets the application window's hook handle the late form.
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_TRUE(manager->IsSubclassed(late));
  EXPECT_TRUE(manager->IsSubclassed(late->button));
  // A form freed before the hook ran is forgotten.
  TForm* brief = nullptr;
  // Freed before any pump, so the hook must skip it; with late also deleted only main remains,
  // giving a Forms count of 1.
  Application->CreateForm(brief);
  delete brief;
  ASSERT_TRUE(larktest::PumpUntilIdle());
  delete late;
  EXPECT_EQ(manager->SubclassedCount(TControlFamily::Forms), 1);
  delete main;
}

// Freeing a subclassed control lets its window's last messages through while it is
// taken apart: a panel on its own, and the controls of a form freed with them.
TEST_F(ThemeManagerTest, SubclassedControlsMayBeFreed) {
  ThemeOn();
  Fixture f;
  f.form->Show();
  ASSERT_TRUE(larktest::PumpUntilIdle());
  TThemeManager manager(nullptr);
  manager.CollectForms(f.form.get());
  ASSERT_TRUE(manager.IsSubclassed(f.panel));
  // The panel's window still gets its last messages while it is destroyed; its list must then be
  // empty.
  delete f.panel;
  f.panel = nullptr;
  EXPECT_EQ(manager.SubclassedCount(TControlFamily::Panels), 0);
  ASSERT_TRUE(larktest::PumpUntilIdle());
  // Freeing the form frees its controls too; the pump after it lets queued messages for the gone
  // windows arrive before the counts are read.
  f.form.reset();
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(manager.SubclassedCount(TControlFamily::Forms), 0);
  EXPECT_EQ(manager.SubclassedCount(TControlFamily::ButtonControls), 0);
}

TEST_F(ThemeManagerTest, ThemedPaintingCallsTheLibraryWithEachFamilysElements) {
  ThemeOn();
  Fixture f;
  f.button->SetDefault(true);
  f.form->Show();
  TThemeManager manager(nullptr);
  manager.CollectForms(f.form.get());
  sim::ClearThemeCalls();
  RedrawWindow(f.form->GetHandle(), nullptr, 0, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_ERASE);
  ASSERT_TRUE(larktest::PumpUntilIdle());
  const auto calls = sim::ThemeCalls();
  // Finds a DrawThemeBackground call with this class, part and state whose rectangle is width
  // wide, or of any width when width is negative.
  auto has = [&](const std::string& cls, int part, int state, int width) {
    for (const auto& c : calls) {
      if (c.function == "DrawThemeBackground" && c.className == cls && c.part == part && c.state == state &&
          (width < 0 || c.rect.right - c.rect.left == width)) {
        return true;
      }
    }
    return false;
  };
  // Part and state follow the element table of the services test: part 1 state 5 is
  // tbPushButtonDefaulted, set by SetDefault; part 4 is the 120-wide group box; status part 0
  // state 2 is tsStatusRoot spanning the bar.
  EXPECT_TRUE(has("button", 1, 5, 75)) << "the default push button";
  EXPECT_TRUE(has("button", 1, 1, 23)) << "the speed button";
  EXPECT_TRUE(has("button", 4, 1, 120)) << "the group box's frame";
  EXPECT_TRUE(has("status", 0, 2, f.status->GetWidth())) << "the status bar's background";
  // The group box's caption through the theme.
  bool caption = false;
  for (const auto& c : calls) caption = caption || (c.function == "DrawThemeText" && c.text == "Feeds");
  EXPECT_TRUE(caption);

  // Disabled and pressed states.
  sim::ClearThemeCalls();
  f.button->SetEnabled(false);
  f.group->SetEnabled(false);
  ASSERT_TRUE(larktest::PumpUntilIdle());
  // has() searches the log copied before the clear, while the inline lambda reads the current log
  // and ignores function and width. A part 1 state 4 button call in either one passes.
  EXPECT_TRUE(has("button", 1, 4, 75) || [&] {
    for (const auto& c : sim::ThemeCalls()) {
      if (c.className == "button" && c.part == 1 && c.state == 4) return true;
    }
    return false;
  }());
}

TEST_F(ThemeManagerTest, AThemedButtonHasTheThemesFaceAndItsOwnLookComesBackAfterwards) {
  ThemeOn();
  Fixture f;
  f.form->Show();
  ASSERT_TRUE(larktest::PumpUntilIdle());
  const std::string classic = Pixels(f.form->GetHandle());
  {
    // The manager lives only in this block; after its destructor the repaint must match the
    // classic picture.
    TThemeManager manager(nullptr);
    manager.CollectForms(f.form.get());
    RedrawWindow(f.form->GetHandle(), nullptr, 0, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_ERASE);
    ASSERT_TRUE(larktest::PumpUntilIdle());
    ASSERT_TRUE(sim::SaveWindowPng(f.form->GetHandle(), LARK_TEST_BINARY_DIR "/themed_form.png"));
    // The button's frame in the theme's dark blue, its rounded corner left to the form,
    // and its face lighter at the top than at the bottom.
    const POINT origin = sim::ScreenPoint(f.form->GetHandle(), 0, 0);
    RECT frame{};
    GetWindowRect(f.form->GetHandle(), &frame);
    // FramePixel takes whole-window coordinates, so the client origin's offset from the window
    // corner is added to the button's (8, 8): a client area 4 right of and 30 below the corner
    // gives bx 12 and by 38.
    const int bx = origin.x - frame.left + 8;
    const int by = origin.y - frame.top + 8;
    const HWND h = f.form->GetHandle();
    // The top edge, the left edge and column 74 of the 75-wide button carry the frame colour; the
    // exact corner shows the form.
    EXPECT_EQ(sim::FramePixel(h, bx + 10, by), RGB(0, 60, 116));
    EXPECT_EQ(sim::FramePixel(h, bx, by + 10), RGB(0, 60, 116));
    EXPECT_EQ(sim::FramePixel(h, bx + 74, by + 10), RGB(0, 60, 116));
    EXPECT_EQ(sim::FramePixel(h, bx, by), GetSysColor(COLOR_BTNFACE)) << "the corner shows the form";
    // Rows 3 and 21 of the 25-high button: the top is greener than the bottom, and the bottom is
    // grey.
    const COLORREF top = sim::FramePixel(h, bx + 3, by + 3);
    const COLORREF bottom = sim::FramePixel(h, bx + 3, by + 21);
    EXPECT_GT(GetGValue(top), GetGValue(bottom));
    EXPECT_EQ(GetRValue(bottom), GetGValue(bottom));
    EXPECT_NE(Pixels(h), classic);
  }
  // The manager gone, the controls paint as before it came.
  RedrawWindow(f.form->GetHandle(), nullptr, 0, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_ERASE);
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(Pixels(f.form->GetHandle()), classic);
}

TEST_F(ThemeManagerTest, AThemedBitButtonWithItsGlyph) {
  ThemeOn();
  TForm form(nullptr);
  form.SetBounds(60, 60, 180, 80);
  form.SetColor(clBtnFace);
  auto* button = new TBitBtn(&form);
  button->SetParent(&form);
  button->SetBounds(20, 16, 110, 30);
  button->SetCaption("Subscribe");
  // Fuchsia, 16 by 16, with a green square from 4 to 12 each way: 8 times 8, or 64, green pixels.
  TBitmap glyph;
  glyph.SetSize(16, 16);
  glyph.GetCanvas()->GetBrush()->SetColor(clFuchsia);
  glyph.GetCanvas()->FillRect(TRect{0, 0, 16, 16});
  glyph.GetCanvas()->GetBrush()->SetColor(clGreen);
  glyph.GetCanvas()->FillRect(TRect{4, 4, 12, 12});
  button->SetGlyph(&glyph);
  form.Show();
  TThemeManager manager(nullptr);
  manager.CollectForms(&form);
  RedrawWindow(form.GetHandle(), nullptr, 0, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_ERASE);
  ASSERT_TRUE(larktest::PumpUntilIdle());
  ASSERT_TRUE(sim::SaveWindowPng(form.GetHandle(), LARK_TEST_BINARY_DIR "/themed_bitbtn.png"));
  // The glyph's green square is there, its fuchsia background is not.
  const POINT origin = sim::ScreenPoint(form.GetHandle(), 0, 0);
  RECT frame{};
  GetWindowRect(form.GetHandle(), &frame);
  int green = 0;
  int fuchsia = 0;
  // Scans the button's own 110 by 30 rectangle only.
  for (int y = 16; y < 46; ++y) {
    for (int x = 20; x < 130; ++x) {
      const COLORREF c = sim::FramePixel(form.GetHandle(), origin.x - frame.left + x, origin.y - frame.top + y);
      green += c == RGB(0, 128, 0);
      fuchsia += c == RGB(255, 0, 255);
    }
  }
  EXPECT_EQ(green, 64);
  EXPECT_EQ(fuchsia, 0);
}

TEST_F(ThemeManagerTest, GlyphAndCaptionLayout) {
  struct Case {
    TButtonLayout layout;
    Integer margin;
    Integer spacing;
    TPoint glyph;
    TPoint caption;
    TPoint glyphAt;
    Integer captionLeftOrTop;
  };
  // Traced with glyph 16 and caption 40: centred, (100 - 60) / 2 = 20 puts the glyph at 20 and the
  // caption at 20 + 16 + 4 = 40; thirds split the free 44 into thirds of 14, so the caption is at
  // 14 + 16 + 14 = 44; margin 5 leaves 39, half is 19, so 5 + 16 + 19 = 40; right, 100 - 5 - 16 =
  // 79 and 79 - 4 - 40 = 35. Glyph y is (30 - 16) / 2 = 7.
  const Case cases[] = {
      // Client 100 x 30 in every case.
      {blGlyphLeft, -1, 4, {16, 16}, {40, 13}, {20, 7}, 40},   // centred together
      {blGlyphLeft, -1, -1, {16, 16}, {40, 13}, {14, 7}, 44},  // thirds
      {blGlyphLeft, 5, -1, {16, 16}, {40, 13}, {5, 7}, 40},    // spacing fills half the rest
      {blGlyphRight, 5, 4, {16, 16}, {40, 13}, {79, 7}, 35},
      {blGlyphLeft, -1, 4, {0, 0}, {40, 13}, {30, 15}, 30},    // no glyph: no spacing
      {blGlyphTop, 2, 2, {16, 16}, {0, 0}, {42, 2}, 18},       // no caption
  };
  // With no glyph the caption alone centres at (100 - 40) / 2 = 30 and the empty glyph sits at the
  // middle, (30, 15); with no caption the top layout ends at 2 + 16 = 18, with the spacing
  // dropped.
  for (const Case& c : cases) {
    const TButtonLayoutResult r = LayoutButtonContent(TPoint{100, 30}, c.glyph, c.caption, c.layout, c.margin, c.spacing);
    EXPECT_EQ(r.GlyphPos.x, c.glyphAt.x);
    EXPECT_EQ(r.GlyphPos.y, c.glyphAt.y);
    const bool horizontal = c.layout == blGlyphLeft || c.layout == blGlyphRight;
    EXPECT_EQ(horizontal ? r.TextBounds.left : r.TextBounds.top, c.captionLeftOrTop);
  }
}

TEST_F(ThemeManagerTest, ListenersSeeMessagesAndOneThatFailsIsDropped) {
  ThemeOn();
  Fixture f;
  TThemeManager manager(nullptr);
  manager.CollectForms(f.form.get());
  int first = 0;
  int second = 0;
  // Listener ids are these statics' addresses, which are distinct although both hold 0.
  static const int kFirst = 0;
  static const int kSecond = 0;
  // Counts a text change, then throws; the manager must catch it and drop this listener, so first
  // ends at 1 after two changes.
  manager.RegisterListener({&kFirst, [&](TObject*, TControl*, TMessage& m, bool&) {
                              if (m.Msg == CM_TEXTCHANGED) {
                                ++first;
                                throw Exception("broken listener");
                              }
                            }});
  // Same id as the one above; first staying at 1 shows this one never runs.
  manager.RegisterListener({&kFirst, [&](TObject*, TControl*, TMessage&, bool&) { first += 100; }});  // same id
  // Marks every text change handled; it hears both, so second reaches 2.
  manager.RegisterListener({&kSecond, [&](TObject*, TControl*, TMessage& m, bool& handled) {
                              if (m.Msg == CM_TEXTCHANGED) {
                                ++second;
                                handled = true;
                              }
                            }});
  f.button->SetCaption("Go");
  f.button->SetCaption("Again");
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  // Handled by the listener: the button never heard of its new caption.
  manager.UnregisterListener(&kSecond);
  f.button->SetCaption("Last");
  EXPECT_EQ(f.button->GetCaption(), "Last");
}

}  // namespace
