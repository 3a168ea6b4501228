// The notification-area icon: what the shell is told (icon, tip, balloons), the
// person's clicks on the icon as the shell reports them, the main form hidden to the
// tray and restored, the tray menu, and the icon's return after the area restarts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "desktop/TrayIcon.h"
#include "platform/sim/Clock.h"
#include "platform/sim/Tray.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/ImageList.h"
#include "platform/win/Gdi.h"
#include "tests/support/Pump.h"

namespace {

// Looks up the shell's record for this icon by the handler window that all tray icons share plus
// the icon's id. A missing icon is a non-fatal failure, and a default record is returned, so the
// checks that follow compare against empty fields.
sim::TrayIcon Shown(const TTrayIcon& tray) {
  sim::TrayIcon icon;
  EXPECT_TRUE(sim::FindTrayIcon(TTrayIcon::HandlerWindow(), tray.GetId(), &icon));
  return icon;
}

bool IsShown(const TTrayIcon& tray) {
  // The same lookup with a null out-pointer, which asks only whether the shell currently holds an
  // icon with this id.
  return sim::FindTrayIcon(TTrayIcon::HandlerWindow(), tray.GetId(), nullptr);
}

// A small icon of one colour.
void MakeIcon(TIcon* icon, TColor color) {
  // Paints a solid 16 x 16 bitmap, puts it into a one-image list and takes image 0 back out as an
  // icon. The ASSERT returns only from this helper, so a caller goes on with an empty icon if
  // extraction fails.
  TBitmap image;
  image.SetSize(16, 16);
  image.GetCanvas()->GetBrush()->SetColor(color);
  image.GetCanvas()->FillRect(TRect{0, 0, 16, 16});
  TImageList list(nullptr);
  list.SetWidth(16);
  list.SetHeight(16);
  list.Add(&image, nullptr);
  ASSERT_TRUE(list.GetIcon(0, icon));
}

// A list of 16 x 16 images, one of each colour.
void FillList(TImageList& list, const std::vector<TColor>& colors) {
  // The size is set before any image is added, and images go in the order of the colours, so index
  // i draws colours[i]. For example, {clRed, clLime, clBlue} makes index 2 blue.
  list.SetWidth(16);
  list.SetHeight(16);
  for (TColor color : colors) {
    TBitmap image;
    image.SetSize(16, 16);
    image.GetCanvas()->GetBrush()->SetColor(color);
    image.GetCanvas()->FillRect(TRect{0, 0, 16, 16});
    list.Add(&image, nullptr);
  }
}

// The colour in the middle of an icon as it draws.
TColor IconColor(HICON icon) {
  // Renders the icon at 16 x 16 into a fresh bitmap and samples pixel (8, 8). A one-colour icon
  // therefore yields its colour, which tells which list image is showing.
  TBitmap picture;
  picture.SetSize(16, 16);
  DrawIconEx(picture.GetCanvas()->GetHandle(), 0, 0, icon, 16, 16, 0, 0, DI_NORMAL);
  return picture.GetCanvas()->GetPixel(8, 8);
}

class TrayIconTest : public ::testing::Test {
 protected:
  // Tests that switch to the virtual clock would otherwise leave it on for the next test, so the
  // destructor puts the real clock back.
  ~TrayIconTest() override { sim::UseRealClock(); }
  // Each recording handler appends a label as its event fires, and tests compare the whole
  // sequence, so order matters.
  std::vector<std::string> events;
  // OnDblClick is left unset here on purpose: whether it is assigned decides if a single click is
  // reported at once or held back.
  void Log(TTrayIcon& tray) {
    tray.OnClick = [this](TObject*) { events.push_back("click"); };
    tray.OnMouseDown = [this](TObject*, TMouseButton b, TShiftState, Integer, Integer) {
      // Any button other than left or right is logged as middle.
      events.push_back(b == mbLeft ? "down left" : b == mbRight ? "down right" : "down middle");
    };
    tray.OnMouseUp = [this](TObject*, TMouseButton b, TShiftState, Integer, Integer) {
      events.push_back(b == mbLeft ? "up left" : b == mbRight ? "up right" : "up middle");
    };
    tray.OnBalloonHintShow = [this](TObject*) { events.push_back("balloon show"); };
    tray.OnBalloonHintHide = [this](TObject*) { events.push_back("balloon hide"); };
    tray.OnBalloonHintTimeout = [this](TObject*) { events.push_back("balloon timeout"); };
    tray.OnBalloonHintClick = [this](TObject*) { events.push_back("balloon click"); };
  }
};

TEST_F(TrayIconTest, ShowsChangesAndRemovesTheIconWithItsTip) {
  TTrayIcon tray(nullptr);
  EXPECT_FALSE(IsShown(tray));
  tray.SetHint("Larkspool");
  // Setting the hint before the icon is shown checks that the tip goes out with the first add, not
  // only with later modifies.
  tray.SetIconVisible(true);
  ASSERT_TRUE(IsShown(tray));
  EXPECT_EQ(Shown(tray).tip, "Larkspool");
  EXPECT_EQ(Shown(tray).callbackMessage, WM_TRAYICON_CALLBACK);

  // A long hint is cut to the tip's 127 characters; without ShowHint the tip is empty.
  tray.SetHint(std::string(200, 'h'));
  // A hint of 200 characters reaches the shell as its first 127.
  EXPECT_EQ(Shown(tray).tip, std::string(127, 'h'));
  tray.SetShowHint(false);
  EXPECT_EQ(Shown(tray).tip, "");

  TIcon icon;
  MakeIcon(&icon, clRed);
  tray.SetIcon(&icon);
  EXPECT_NE(Shown(tray).icon, 0u);
  // The shell holds the very handle the component's icon owns, not a copy with another handle.
  EXPECT_EQ(Shown(tray).icon, tray.GetIcon()->GetHandle());

  tray.SetIconVisible(false);
  EXPECT_FALSE(IsShown(tray));
  EXPECT_FALSE(tray.GetIconVisible());
}

TEST_F(TrayIconTest, ShellFailuresAreAnsweredFalse) {
  TTrayIcon tray(nullptr);
  // From here until the switch back, the simulated shell rejects every notify-icon call.
  sim::RefuseNotifyIcons(true);
  EXPECT_FALSE(tray.AddTrayIcon());
  EXPECT_TRUE(tray.GetIconVisible());  // meant to be visible: it comes back with the shell
  EXPECT_FALSE(tray.ShowBalloonHint("t", "x", bitInfo, 0));
  sim::RefuseNotifyIcons(false);
  // Modifying an icon the shell does not have fails too.
  EXPECT_FALSE(tray.ModifyTrayIcon());
  // Add succeeds once and modify then works, but a second add of the same id is refused.
  EXPECT_TRUE(tray.AddTrayIcon());
  EXPECT_TRUE(tray.ModifyTrayIcon());
  EXPECT_FALSE(tray.AddTrayIcon());  // already there
}

TEST_F(TrayIconTest, BalloonIsCutToItsFieldsAndTimesOutOnTheShellsClock) {
  sim::UseVirtualClock();
  TTrayIcon tray(nullptr);
  Log(tray);
  tray.SetIconVisible(true);
  // A title of 100 characters and a text of 300 characters go in, to show how each field is cut.
  ASSERT_TRUE(tray.ShowBalloonHint(std::string(100, 't'), std::string(300, 'x'), bitWarning, 0));
  const sim::TrayIcon icon = Shown(tray);
  EXPECT_TRUE(icon.balloonShown);
  // The title is cut to 63 characters and the text to 255.
  EXPECT_EQ(icon.balloonTitle, std::string(63, 't'));
  EXPECT_EQ(icon.balloonText, std::string(255, 'x'));
  EXPECT_EQ(icon.balloonFlags, NIIF_WARNING);
  EXPECT_EQ(icon.balloonTimeoutMs, 10000u);  // 0 asks for the shell's shortest
  // The show event arrives through the message queue, so it is seen only after pumping.
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(events, std::vector<std::string>{"balloon show"});

  // 9999 ms after showing, the balloon is still up; the next 1 ms reaches the 10000 ms timeout.
  sim::AdvanceClock(9999);
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_TRUE(Shown(tray).balloonShown);
  sim::AdvanceClock(1);
  // Waiting for two events because "balloon show" was already logged.
  ASSERT_TRUE(larktest::PumpUntil([&] { return events.size() == 2; }));
  EXPECT_EQ(events.back(), "balloon timeout");
  EXPECT_FALSE(Shown(tray).balloonShown);
}

TEST_F(TrayIconTest, BalloonHideClickAndReplacement) {
  TTrayIcon tray(nullptr);
  Log(tray);
  tray.SetIconVisible(true);
  tray.ShowBalloonHint("Subscribed", "A feed", bitInfo, 0);
  // Showing a second balloon hides the first before the new one appears, which gives the hide
  // event in the middle of the sequence below.
  tray.ShowBalloonHint("Subscribed", "Another feed", bitInfo, 0);  // the first one goes
  ASSERT_TRUE(sim::TrayBalloonClick(TTrayIcon::HandlerWindow(), tray.GetId()));
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(events, (std::vector<std::string>{"balloon show", "balloon hide", "balloon show", "balloon click"}));
  // The simulated shell keeps every balloon it has displayed, in order, even those already
  // replaced.
  const auto balloons = sim::ShownBalloons();
  ASSERT_EQ(balloons.size(), 2u);
  EXPECT_EQ(balloons[0].balloonText, "A feed");
  EXPECT_EQ(balloons[1].balloonText, "Another feed");
  EXPECT_EQ(balloons[1].balloonFlags, NIIF_INFO);

  events.clear();
  // The timeout argument is taken in seconds: 20 reaches the shell as 20000 ms.
  tray.ShowBalloonHint("", "Third", bitNone, 20);
  EXPECT_EQ(Shown(tray).balloonTimeoutMs, 20000u);
  tray.HideBalloonHint();
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(events, (std::vector<std::string>{"balloon show", "balloon hide"}));
  EXPECT_FALSE(Shown(tray).balloonShown);
}

TEST_F(TrayIconTest, SingleClickFiresAtOnceWithoutADoubleClickHandler) {
  TTrayIcon tray(nullptr);
  Log(tray);
  tray.SetIconVisible(true);
  // With no OnDblClick handler, the click is reported between down and up, with no wait.
  sim::TrayClick(TTrayIcon::HandlerWindow(), tray.GetId());
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(events, (std::vector<std::string>{"down left", "click", "up left"}));
  // The events carry the cursor's place at the icon.
  const POINT at = sim::TrayIconPoint(TTrayIcon::HandlerWindow(), tray.GetId());
  POINT cursor{};
  // The simulated click moves the real cursor onto the icon's point, which the mouse events
  // report.
  GetCursorPos(&cursor);
  EXPECT_EQ(cursor.x, at.x);
  EXPECT_EQ(cursor.y, at.y);

  events.clear();
  sim::TrayClick(TTrayIcon::HandlerWindow(), tray.GetId(), sim::Button::Middle);
  ASSERT_TRUE(larktest::PumpUntilIdle());
  // A middle-button click gives down and up but no click event.
  EXPECT_EQ(events, (std::vector<std::string>{"down middle", "up middle"}));
}

TEST_F(TrayIconTest, WithADoubleClickHandlerTheClickWaitsAndADoubleClickIsOnlyThat) {
  sim::UseVirtualClock();
  TTrayIcon tray(nullptr);
  Log(tray);
  tray.OnDblClick = [this](TObject*) { events.push_back("double"); };
  tray.SetIconVisible(true);
  sim::TrayClick(TTrayIcon::HandlerWindow(), tray.GetId());
  ASSERT_TRUE(larktest::PumpUntilIdle());
  // With a double-click handler, the click is held back; only down and up appear until the
  // double-click time passes.
  EXPECT_EQ(events, (std::vector<std::string>{"down left", "up left"}));
  // Advancing exactly GetDoubleClickTime() is enough for the held click to fire.
  sim::AdvanceClock(GetDoubleClickTime());
  ASSERT_TRUE(larktest::PumpUntil([&] { return events.size() == 3; }));
  EXPECT_EQ(events.back(), "click");

  events.clear();
  sim::TrayDoubleClick(TTrayIcon::HandlerWindow(), tray.GetId());
  ASSERT_TRUE(larktest::PumpUntilIdle());
  sim::AdvanceClock(GetDoubleClickTime());
  ASSERT_TRUE(larktest::PumpUntilIdle());
  // A double click yields down, up, double and a second up, and never a click, even after waiting
  // the full double-click time again.
  EXPECT_EQ(events, (std::vector<std::string>{"down left", "up left", "double", "up left"}));
}

TEST_F(TrayIconTest, DisabledIgnoresTheMouseButNotTheBalloons) {
  TTrayIcon tray(nullptr);
  Log(tray);
  tray.SetIconVisible(true);
  tray.SetEnabled(false);
  // Left and right clicks are both dropped while disabled, yet the balloon event below still
  // arrives.
  sim::TrayClick(TTrayIcon::HandlerWindow(), tray.GetId());
  sim::TrayClick(TTrayIcon::HandlerWindow(), tray.GetId(), sim::Button::Right);
  tray.ShowBalloonHint("t", "x", bitInfo, 0);
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(events, std::vector<std::string>{"balloon show"});
}

TEST_F(TrayIconTest, EnterAndExitFollowTheCursor) {
  sim::UseVirtualClock();
  TTrayIcon tray(nullptr);
  tray.SetWantEnterExitEvents(true);
  tray.OnMouseEnter = [this](TObject*) { events.push_back("enter"); };
  tray.OnMouseExit = [this](TObject*) { events.push_back("exit"); };
  tray.OnMouseMove = [this](TObject*, TShiftState, Integer, Integer) { events.push_back("move"); };
  tray.SetIconVisible(true);
  // Two moves give one enter (only the first counts) and a move for each.
  sim::TrayMouseMove(TTrayIcon::HandlerWindow(), tray.GetId());
  sim::TrayMouseMove(TTrayIcon::HandlerWindow(), tray.GetId());
  ASSERT_TRUE(larktest::PumpUntilIdle());
  // 20 ms later the cursor is still over the icon, so no exit is reported.
  sim::AdvanceClock(20);
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(events, (std::vector<std::string>{"enter", "move", "move"}));  // still there
  // Putting the cursor away from the icon and letting 20 ms pass is what produces the exit.
  SetCursorPos(5, 5);
  sim::AdvanceClock(20);
  ASSERT_TRUE(larktest::PumpUntil([&] { return events.size() == 4; }));
  EXPECT_EQ(events.back(), "exit");
  tray.SetWantEnterExitEvents(false);
}

TEST_F(TrayIconTest, NotifyVersionThreeReportsTheRightButtonOnItsContextMessage) {
  TTrayIcon tray(nullptr);
  Log(tray);
  // UseNotifyVersion takes effect at Loaded(), which sends the version to an icon that is already
  // visible.
  tray.UseNotifyVersion = true;
  tray.SetIconVisible(true);
  tray.Loaded();
  EXPECT_EQ(Shown(tray).version, NOTIFYICON_VERSION);
  sim::TrayClick(TTrayIcon::HandlerWindow(), tray.GetId(), sim::Button::Right);
  ASSERT_TRUE(larktest::PumpUntilIdle());
  // The release itself is not reported; WM_CONTEXTMENU stands for it.
  EXPECT_EQ(events, (std::vector<std::string>{"down right", "up right"}));
}

TEST_F(TrayIconTest, RightClickPopsTheMenuUpAtTheCursor) {
  TForm form(nullptr);
  TTrayIcon tray(&form);
  TPopupMenu menu(&form);
  // The items are created with the menu as owner and are never deleted here.
  auto* restore = new TMenuItem(&menu);
  restore->SetCaption("&Restore");
  menu.GetItems()->Add(restore);
  auto* quit = new TMenuItem(&menu);
  quit->SetCaption("E&xit");
  menu.GetItems()->Add(quit);
  restore->OnClick = [this](TObject*) { events.push_back("restore"); };
  quit->OnClick = [this](TObject*) { events.push_back("exit"); };
  // The person chooses the second item once the menu is up.
  menu.OnPopup = [](TObject*) {
    // The test relies on two downs landing on the second item and Return choosing it.
    sim::PressKey(VK_DOWN);
    sim::PressKey(VK_DOWN);
    sim::PressKey(VK_RETURN);
  };
  tray.SetPopupMenu(&menu);
  tray.SetIconVisible(true);
  sim::TrayClick(TTrayIcon::HandlerWindow(), tray.GetId(), sim::Button::Right);
  // The menu runs from a message; pumping goes on until an item's handler has logged something.
  ASSERT_TRUE(larktest::PumpUntil([&] { return !events.empty(); }));
  EXPECT_EQ(events, std::vector<std::string>{"exit"});
  const POINT at = sim::TrayIconPoint(TTrayIcon::HandlerWindow(), tray.GetId());
  EXPECT_EQ(menu.GetPopupPoint().x, at.x);
  EXPECT_EQ(menu.GetPopupPoint().y, at.y);
  // The menu is told the tray as the component it popped up for, at the icon's point.
  EXPECT_EQ(menu.GetPopupComponent(), &tray);

  // Without AutoPopup neither button shows it, and a double click picks no default item.
  events.clear();
  menu.SetAutoPopup(false);
  restore->SetDefault(true);
  menu.OnPopup = [this](TObject*) { events.push_back("popup"); };
  sim::TrayClick(TTrayIcon::HandlerWindow(), tray.GetId(), sim::Button::Right);
  sim::TrayDoubleClick(TTrayIcon::HandlerWindow(), tray.GetId());
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_TRUE(events.empty());
  // With it, a double click runs the default item.
  menu.SetAutoPopup(true);
  sim::TrayDoubleClick(TTrayIcon::HandlerWindow(), tray.GetId());
  ASSERT_TRUE(larktest::PumpUntilIdle());
  // Only "restore" is logged: the default item runs without the menu appearing, since OnPopup
  // would have logged "popup".
  EXPECT_EQ(events, std::vector<std::string>{"restore"});
}

TEST_F(TrayIconTest, MainFormHidesToTheTrayAndADoubleClickRestoresIt) {
  TForm* main = nullptr;
  // The form is made by the application, which makes it the main form that HideMainForm and
  // RestoreMainForm act on.
  Application->CreateForm(main);
  main->SetBounds(100, 100, 200, 120);
  main->Show();
  // Owned by the form, so deleting the form at the end frees the tray too.
  auto* tray = new TTrayIcon(main);
  tray->SetIconVisible(true);
  tray->OnDblClick = [tray](TObject*) { tray->RestoreMainForm(); };
  tray->HideMainForm();
  EXPECT_FALSE(main->GetVisible());
  EXPECT_FALSE(IsWindowVisible(main->GetHandle()));
  // Hiding to the tray hides the application's window as well as the form.
  EXPECT_FALSE(IsWindowVisible(Application->GetHandle()));

  sim::TrayDoubleClick(TTrayIcon::HandlerWindow(), tray->GetId());
  ASSERT_TRUE(larktest::PumpUntil([&] { return main->GetVisible(); }));
  EXPECT_TRUE(IsWindowVisible(main->GetHandle()));
  delete main;
}

TEST_F(TrayIconTest, MinimizeToTrayTakesTheMinimizeOnlyWithItsHandler) {
  TForm* main = nullptr;
  Application->CreateForm(main);
  main->Show();
  auto* tray = new TTrayIcon(main);
  // With no OnMinimizeToTray handler, the form's own minimize passes through untouched and the
  // icon stays away.
  tray->SetMinimizeToTray(true);
  // No handler: the minimize goes on to the form as ever.
  SendMessage(main->GetHandle(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_FALSE(IsShown(*tray));
  EXPECT_TRUE(main->GetVisible());
  ShowWindow(main->GetHandle(), SW_RESTORE);
  // The application's window minimized: hidden to the tray without an event.
  SendMessage(Application->GetHandle(), WM_SIZE, SIZE_MINIMIZED, 0);
  EXPECT_FALSE(main->GetVisible());
  EXPECT_TRUE(IsShown(*tray));
  // Icon hidden and form shown again so the handler case starts from the same state.
  tray->SetIconVisible(false);
  main->Show();

  tray->OnMinimizeToTray = [this](TObject*) { events.push_back("to tray"); };
  // A result of 1 means the tray took the message, so the form is hidden rather than iconic.
  EXPECT_EQ(SendMessage(main->GetHandle(), WM_SYSCOMMAND, SC_MINIMIZE, 0), 1);
  EXPECT_EQ(events, std::vector<std::string>{"to tray"});
  EXPECT_FALSE(main->GetVisible());
  EXPECT_FALSE(IsIconic(main->GetHandle()));
  EXPECT_TRUE(IsShown(*tray));
  // Deleting the tray before the form must hand the form its window procedure back; the 0 result
  // below shows the default path.
  delete tray;
  // The form's window procedure is its own again.
  EXPECT_EQ(SendMessage(main->GetHandle(), WM_SYSCOMMAND, SC_MINIMIZE, 0), 0);
  delete main;
}

TEST_F(TrayIconTest, AVisibleIconComesBackWhenTheAreaRestarts) {
  TTrayIcon shown(nullptr);
  TTrayIcon hidden(nullptr);
  shown.SetHint("back");
  shown.SetIconVisible(true);
  hidden.SetIconVisible(true);
  // Shown once and then hidden, so the shell had it but should not get it back.
  hidden.SetIconVisible(false);
  // The application's window hears the area's "TaskbarCreated".
  Application->GetHandle();
  sim::RestartNotificationArea();
  // Right after the restart the shell holds no icons; re-adding waits for the message to be
  // pumped.
  EXPECT_FALSE(IsShown(shown));
  ASSERT_TRUE(larktest::PumpUntil([&] { return IsShown(shown); }));
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(Shown(shown).tip, "back");
  // Only icons whose visible flag is set are re-added, and with their tip.
  EXPECT_FALSE(IsShown(hidden));
}

TEST_F(TrayIconTest, IconIndexStaysWithinTheListAndCyclingWraps) {
  sim::UseVirtualClock();
  TImageList list(nullptr);
  FillList(list, {clRed, clLime, clBlue});
  TTrayIcon tray(nullptr);
  EXPECT_EQ(tray.GetIconIndex(), 0);
  tray.SetIconIndex(2);
  // With no list, any index is refused and 0 stays.
  EXPECT_EQ(tray.GetIconIndex(), 0);  // no list
  tray.SetIconList(&list);
  tray.SetIconIndex(3);
  // With three images, 3 is clamped to 2 and -4 to 0.
  EXPECT_EQ(tray.GetIconIndex(), 2);
  tray.SetIconIndex(-4);
  EXPECT_EQ(tray.GetIconIndex(), 0);

  tray.SetIconIndex(2);
  std::vector<Integer> next;
  tray.OnCycle = [&](TObject*, Integer n) { next.push_back(n); };
  tray.SetCycleInterval(100);
  tray.SetCycleIcons(true);  // from the first image again
  EXPECT_EQ(tray.GetIconIndex(), 0);
  tray.SetIconIndex(2);
  // From index 2, one 100 ms tick wraps to 0, and OnCycle is told 0.
  sim::AdvanceClock(100);
  ASSERT_TRUE(larktest::PumpUntil([&] { return next.size() == 1; }));
  EXPECT_EQ(next[0], 0);
  EXPECT_EQ(tray.GetIconIndex(), 0);
  tray.SetCycleIcons(false);

  // An empty list: nothing to show or cycle through, and no read outside it.
  TImageList empty(nullptr);
  tray.SetIconList(&empty);
  // With an empty list, index 5 is clamped to 0, and the later ticks never call OnCycle, so next
  // keeps its one entry.
  tray.SetIconIndex(5);
  EXPECT_EQ(tray.GetIconIndex(), 0);
  tray.SetCycleIcons(true);
  sim::AdvanceClock(300);
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(next.size(), 1u);
  tray.SetCycleIcons(false);
}

// Each tick shows the image of the index it sets, the one OnCycle was told of.
TEST_F(TrayIconTest, CyclingShowsTheImageOfTheIndexJustSet) {
  sim::UseVirtualClock();
  const std::vector<TColor> colors = {clRed, clLime, clBlue};
  TImageList list(nullptr);
  FillList(list, colors);
  TTrayIcon tray(nullptr);
  tray.SetIconList(&list);
  tray.SetIconVisible(true);
  std::vector<Integer> next;
  tray.OnCycle = [&](TObject*, Integer n) { next.push_back(n); };
  tray.SetCycleInterval(100);
  tray.SetCycleIcons(true);
  // Enabling cycling had reset the index to 0; setting 2 afterwards makes the first tick wrap.
  tray.SetIconIndex(2);
  ASSERT_EQ(IconColor(Shown(tray).icon), clBlue);
  // With three images from index 2, the ticks go 0, 1, 2 and then wrap to 0.
  for (const Integer expected : {0, 1, 2, 0}) {
    const size_t ticks = next.size();
    sim::AdvanceClock(100);
    ASSERT_TRUE(larktest::PumpUntil([&] { return next.size() == ticks + 1; }));
    EXPECT_EQ(next.back(), expected);
    EXPECT_EQ(tray.GetIconIndex(), expected);
    EXPECT_EQ(IconColor(Shown(tray).icon), colors[expected]) << "after the tick to " << expected;
    // The component's own icon changes with the shell's, not only what the shell was sent.
    EXPECT_EQ(IconColor(tray.GetIcon()->GetHandle()), colors[expected]);
  }
  tray.SetCycleIcons(false);
}

// A handler that frees the icon in its own event or timer tick: nothing of the icon is
// touched afterwards (the sanitizers of the test build watch for it), the icon leaves
// the area, and nothing more is heard. One case per event; the handler frees it the
// first time it runs.
struct FreedInCase {
  const char* name;
  // Sets the handler of the event to free (a form owns the icon when onForm).
  std::function<void(TTrayIcon& tray, const std::function<void()>& free)> arm;
  // What the person, the clock or the program does to raise the event.
  std::function<void(TTrayIcon& tray, HWND owner, UINT id, TForm* form)> act;
  // Set for the case that sends the minimize to a form, which must exist and be shown to own the
  // icon.
  bool onForm = false;
};

void ClickIcon(TTrayIcon&, HWND owner, UINT id, TForm*) { sim::TrayClick(owner, id); }
void MoveOverIcon(TTrayIcon&, HWND owner, UINT id, TForm*) { sim::TrayMouseMove(owner, id); }

const FreedInCase kFreedInCases[] = {
    {"Click", [](TTrayIcon& t, const auto& free) { t.OnClick = [&free](TObject*) { free(); }; }, ClickIcon},
    {"LeftMouseDown",
     [](TTrayIcon& t, const auto& free) {
       t.OnMouseDown = [&free](TObject*, TMouseButton b, TShiftState, Integer, Integer) {
         // Frees only on the left press of a click; the up event of the same click then must not
         // touch the freed icon.
         if (b == mbLeft) free();
       };
     },
     ClickIcon},
    {"RightMouseDown",
     [](TTrayIcon& t, const auto& free) {
       t.OnMouseDown = [&free](TObject*, TMouseButton b, TShiftState, Integer, Integer) {
         // A plain click never frees here; only the right-button down raises the event.
         if (b == mbRight) free();
       };
     },
     [](TTrayIcon&, HWND owner, UINT id, TForm*) { sim::TrayClick(owner, id, sim::Button::Right); }},
    {"DblClick", [](TTrayIcon& t, const auto& free) { t.OnDblClick = [&free](TObject*) { free(); }; },
     [](TTrayIcon&, HWND owner, UINT id, TForm*) { sim::TrayDoubleClick(owner, id); }},
    {"MouseEnter",
     [](TTrayIcon& t, const auto& free) {
       t.SetWantEnterExitEvents(true);
       t.OnMouseEnter = [&free](TObject*) { free(); };
     },
     MoveOverIcon},
    {"MouseMove",
     [](TTrayIcon& t, const auto& free) {
       t.OnMouseMove = [&free](TObject*, TShiftState, Integer, Integer) { free(); };
     },
     MoveOverIcon},
    // The click that waited in case a second one came.
    {"DelayedClick",
     [](TTrayIcon& t, const auto& free) {
       // An empty double-click handler is enough to make the click wait the double-click time.
       t.OnDblClick = [](TObject*) {};
       t.OnClick = [&free](TObject*) { free(); };
     },
     [](TTrayIcon&, HWND owner, UINT id, TForm*) {
       sim::TrayClick(owner, id);
       ASSERT_TRUE(larktest::PumpUntilIdle());
       // The held click fires only once the clock passes the double-click time.
       sim::AdvanceClock(GetDoubleClickTime());
     }},
    {"Cycle",
     [](TTrayIcon& t, const auto& free) {
       t.OnCycle = [&free](TObject*, Integer) { free(); };
       t.SetCycleInterval(100);
       t.SetCycleIcons(true);
     },
     [](TTrayIcon&, HWND, UINT, TForm*) { sim::AdvanceClock(100); }},
    {"MouseUp",
     [](TTrayIcon& t, const auto& free) {
       t.OnMouseUp = [&free](TObject*, TMouseButton, TShiftState, Integer, Integer) { free(); };
     },
     ClickIcon},
    {"MouseExit",
     [](TTrayIcon& t, const auto& free) {
       t.SetWantEnterExitEvents(true);
       t.OnMouseExit = [&free](TObject*) { free(); };
     },
     [](TTrayIcon&, HWND owner, UINT id, TForm*) {
       sim::TrayMouseMove(owner, id);
       ASSERT_TRUE(larktest::PumpUntilIdle());
       SetCursorPos(5, 5);
       // The cursor leaves the icon, and 20 ms pass before the exit is reported.
       sim::AdvanceClock(20);
     }},
    {"BalloonHintShow", [](TTrayIcon& t, const auto& free) { t.OnBalloonHintShow = [&free](TObject*) { free(); }; },
     [](TTrayIcon& t, HWND, UINT, TForm*) { t.ShowBalloonHint("t", "x", bitInfo, 0); }},
    {"BalloonHintClick",
     [](TTrayIcon& t, const auto& free) { t.OnBalloonHintClick = [&free](TObject*) { free(); }; },
     [](TTrayIcon& t, HWND owner, UINT id, TForm*) {
       t.ShowBalloonHint("t", "x", bitInfo, 0);
       sim::TrayBalloonClick(owner, id);
     }},
    {"BalloonHintTimeout",
     [](TTrayIcon& t, const auto& free) { t.OnBalloonHintTimeout = [&free](TObject*) { free(); }; },
     [](TTrayIcon& t, HWND, UINT, TForm*) {
       t.ShowBalloonHint("t", "x", bitInfo, 0);
       ASSERT_TRUE(larktest::PumpUntilIdle());
       // A timeout of 0 had given 10000 ms, so this advance reaches it.
       sim::AdvanceClock(10000);
     }},
    {"MinimizeToTray",
     [](TTrayIcon& t, const auto& free) {
       t.SetMinimizeToTray(true);
       t.OnMinimizeToTray = [&free](TObject*) { free(); };
     },
     [](TTrayIcon&, HWND, UINT, TForm* form) {
       // The handler frees the tray while the form's minimize message is being handled.
       EXPECT_EQ(SendMessage(form->GetHandle(), WM_SYSCOMMAND, SC_MINIMIZE, 0), 1);
     },
     true},
};

// gtest prints the parameter by this name in failure messages.
void PrintTo(const FreedInCase& c, std::ostream* os) { *os << c.name; }

class TrayIconFreedIn : public ::testing::TestWithParam<FreedInCase> {
 protected:
  ~TrayIconFreedIn() override { sim::UseRealClock(); }
};

TEST_P(TrayIconFreedIn, ItsOwnEvent) {
  const FreedInCase& c = GetParam();
  sim::UseVirtualClock();
  std::unique_ptr<TForm> form;
  if (c.onForm) {
    form = std::make_unique<TForm>(nullptr);
    form->Show();
  }
  TImageList list(nullptr);
  FillList(list, {clRed, clLime});
  // A raw pointer that the case's handler deletes; the owner is the form only for the case that
  // sets onForm.
  TTrayIcon* tray = new TTrayIcon(form.get());
  tray->SetIconList(&list);
  tray->SetIconVisible(true);
  const HWND owner = TTrayIcon::HandlerWindow();
  // Window and id are kept apart because the tray is gone once freed, and the final check still
  // needs them.
  const UINT id = tray->GetId();
  int freed = 0;
  const std::function<void()> free = [&] {
    ++freed;
    // std::exchange nulls the pointer as it deletes, so a second run would delete null and still
    // show up in the count.
    delete std::exchange(tray, nullptr);
  };
  c.arm(*tray, free);
  c.act(*tray, owner, id, form.get());
  ASSERT_TRUE(larktest::PumpUntil([&] { return freed > 0; })) << c.name;
  ASSERT_TRUE(larktest::PumpUntilIdle());
  // Past the double-click time plus more, so any held click or timer tick still pending would fire
  // and be counted.
  sim::AdvanceClock(GetDoubleClickTime() + 1000);
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(freed, 1);
  // Freeing the tray also took its icon out of the shell.
  EXPECT_FALSE(sim::FindTrayIcon(owner, id, nullptr));
}

INSTANTIATE_TEST_SUITE_P(Events, TrayIconFreedIn, ::testing::ValuesIn(kFreedInCases),
                         [](const ::testing::TestParamInfo<FreedInCase>& info) { return info.param.name; });

TEST_F(TrayIconTest, ATimerWithoutAnIntervalDoesNotStart) {
  TSimpleTimer idle(0, [](TObject*) {});
  // With interval 0, Start refuses and the timer stays disabled.
  EXPECT_FALSE(idle.Start());
  EXPECT_FALSE(idle.GetEnabled());
  // An interval of 0 while running stops it but keeps it meant to run.
  TSimpleTimer running(50, [](TObject*) {});
  EXPECT_TRUE(running.Start());
  running.SetInterval(0);
  EXPECT_TRUE(running.GetEnabled());
}

TEST_F(TrayIconTest, AFreedListOrMenuIsForgotten) {
  TTrayIcon tray(nullptr);
  auto* list = new TImageList(nullptr);
  auto* menu = new TPopupMenu(nullptr);
  tray.SetIconList(list);
  tray.SetPopupMenu(menu);
  // Deleting the list and menu while the tray still points at them must clear both references.
  delete list;
  delete menu;
  EXPECT_EQ(tray.GetIconList(), nullptr);
  EXPECT_EQ(tray.GetPopupMenu(), nullptr);
  // The index falls back to 0 once the list is gone.
  EXPECT_EQ(tray.GetIconIndex(), 0);
}

TEST(TrayIconDeathTest, FormsFreedAtExitTakeTheirIconsAlongSafely) {
  // In a fresh child process, so that the application and the icons' shared state come
  // into being in this order: the application frees its forms at exit, after the
  // objects made later are already gone. The child must leave cleanly (a sanitizer
  // report on the way out makes it fail).
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TForm* main = nullptr;
        Application->CreateForm(main);
        main->Show();
        auto* tray = new TTrayIcon(main);
        tray->SetHint("Larkspool");
        tray->SetIconVisible(true);
        new TTrayIcon(main);
        TForm* other = nullptr;
        Application->CreateForm(other);
        new TTrayIcon(other);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
