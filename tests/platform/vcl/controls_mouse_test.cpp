// The mouse through injected input: clicks on windowed and graphic controls, double
// clicks, capture while dragging, the context menu and the wheel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/Input.h"
#include "platform/vcl/Controls.h"
#include "platform/vcl/Forms.h"
#include "tests/platform/vcl/controls_test_util.h"
#include "tests/support/Pump.h"

namespace {

// Records what a control's mouse events say.
struct Recorder {
  // Each entry starts with the name given to Attach, so one list shows the order of events across
  // several controls.
  std::vector<std::string> events;
  void Attach(TControl* c, const std::string& name) {
    c->OnClick = [this, name](TObject*) { events.push_back(name + " click"); };
    c->OnDblClick = [this, name](TObject*) { events.push_back(name + " dblclick"); };
    c->OnMouseDown = [this, name](TObject*, TMouseButton b, TShiftState s, Integer x, Integer y) {
      // The button is written as its number (0 for the left and 1 for the right button in the
      // tests below), then " double" and " shift" when those are in the shift state, then the
      // position in the control's own coordinates.
      events.push_back(name + " down " + std::to_string(static_cast<int>(b)) +
                       (s.Contains(ssDouble) ? " double" : "") + (s.Contains(ssShift) ? " shift" : "") +
                       " " + std::to_string(x) + "," + std::to_string(y));
    };
    c->OnMouseUp = [this, name](TObject*, TMouseButton b, TShiftState, Integer x, Integer y) {
      events.push_back(name + " up " + std::to_string(static_cast<int>(b)) + " " + std::to_string(x) +
                       "," + std::to_string(y));
    };
  }
};

class MouseTest : public ::testing::Test {
 protected:
  // With no border the form's client area starts at its corner, so positions given to sim with the
  // form's handle are form positions: win_ covers x 10 to 110 and graphic_ x 150 to 250, both y 10
  // to 90.
  MouseTest() : form_(nullptr) {
    form_.SetBorderStyle(bsNone);
    form_.SetBounds(100, 100, 300, 200);
    // The fixture never deletes win_ or graphic_: form_ is both their owner and their parent.
    win_ = new TWinControl(&form_);
    win_->SetBounds(10, 10, 100, 80);
    win_->SetParent(&form_);
    graphic_ = new TGraphicControl(&form_);
    graphic_->SetBounds(150, 10, 100, 80);
    graphic_->SetParent(&form_);
    form_.Show();
    // Lets the messages from showing the form be handled before any test injects input.
    larktest::PumpUntilIdle();
  }
  // Resets the simulated input after each test, so one test's state does not reach the next.
  ~MouseTest() override { sim::ResetInput(); }

  TForm form_;
  TWinControl* win_;
  TGraphicControl* graphic_;
  Recorder rec_;
};

TEST_F(MouseTest, ClicksReachTheControlUnderTheMouseInItsOwnCoordinates) {
  rec_.Attach(win_, "win");
  rec_.Attach(graphic_, "graphic");
  rec_.Attach(&form_, "form");
  // (20,30) lands in win_ at (10,20); (160,20) lands in graphic_ at (10,10); (5,150) is below
  // both, so the form itself hears it in its own coordinates.
  sim::Click(form_.GetHandle(), 20, 30);
  PumpApplication();
  sim::Click(form_.GetHandle(), 160, 20, sim::Button::Left, sim::kShift);
  PumpApplication();
  sim::Click(form_.GetHandle(), 5, 150, sim::Button::Right);
  PumpApplication();
  // OnClick is recorded between down and up, and the right button on the form gives down and up
  // but no click.
  EXPECT_EQ(rec_.events, (std::vector<std::string>{
                             "win down 0 10,20", "win click", "win up 0 10,20",
                             "graphic down 0 shift 10,10", "graphic click", "graphic up 0 10,10",
                             "form down 1 5,150", "form up 1 5,150"}));
}

TEST_F(MouseTest, DoubleClickFiresOnDblClickAndASecondDownWithDouble) {
  rec_.Attach(graphic_, "graphic");
  // (170,30) is (20,20) in graphic_.
  sim::DoubleClick(form_.GetHandle(), 170, 30);
  PumpApplication();
  // The second press brings OnDblClick first, then a down carrying ssDouble, and no second click.
  EXPECT_EQ(rec_.events, (std::vector<std::string>{
                             "graphic down 0 20,20", "graphic click", "graphic up 0 20,20",
                             "graphic dblclick", "graphic down 0 double 20,20",
                             "graphic up 0 20,20"}));
}

TEST_F(MouseTest, ADragKeepsTheMouseWithTheControlItStartedOnAndOutsideMeansNoClick) {
  for (TControl* c : {static_cast<TControl*>(win_), static_cast<TControl*>(graphic_)}) {
    SCOPED_TRACE(c == win_ ? "windowed" : "graphic");
    std::vector<std::string> moves;
    int clicks = 0;
    c->OnClick = [&](TObject*) { ++clicks; };
    c->OnMouseMove = [&](TObject*, TShiftState s, Integer x, Integer y) {
      if (s.Contains(ssLeft)) moves.push_back(std::to_string(x) + "," + std::to_string(y));
    };
    // Five pixels inside the control's corner, in form coordinates.
    const TPoint start = Point(c->GetLeft() + 5, c->GetTop() + 5);
    // Step by step, as a person's hand is slower than the loop: each move is hit
    // tested after the press was handled.
    sim::MoveMouse(form_.GetHandle(), start.x, start.y);
    sim::ButtonDown();
    PumpApplication();
    // Capture is taken at the press, so later moves reach this control even when they lie outside
    // it.
    EXPECT_TRUE(c->GetMouseCapture());
    for (int step = 1; step <= 2; ++step) {
      // Two steps end at the start plus (200,150): for win_ (15,15) becomes (215,165), which is
      // (205,155) in win_; for graphic_ (155,15) becomes (355,165), also (205,155), and past the
      // form's width of 300.
      sim::MoveMouse(form_.GetHandle(), start.x + 100 * step, start.y + 75 * step);
      PumpApplication();
    }
    sim::ButtonUp();
    PumpApplication();
    EXPECT_FALSE(c->GetMouseCapture());
    // The button is released outside the control, so no click fires.
    EXPECT_EQ(clicks, 0);
    ASSERT_FALSE(moves.empty());
    // The last move lies outside the control, in its coordinates.
    EXPECT_EQ(moves.back(), "205,155");
    // Cleared because the handlers refer to this iteration's locals, which end with it.
    c->OnMouseMove = nullptr;
    c->OnClick = nullptr;
  }
}

TEST_F(MouseTest, RightClickShowsTheControlsPopupMenuWithItAsPopupComponent) {
  TPopupMenu menu(nullptr);
  TPopupMenu graphicMenu(nullptr);
  std::vector<std::string> shown;
  menu.OnPopup = [&](TObject*) { shown.push_back("win"); };
  graphicMenu.OnPopup = [&](TObject*) { shown.push_back("graphic"); };
  win_->SetPopupMenu(&menu);
  graphic_->SetPopupMenu(&graphicMenu);
  // (20,20) lies in win_ and (160,20) in graphic_; each shows its own menu and records its control
  // as the popup component.
  sim::RightClick(form_.GetHandle(), 20, 20);
  PumpApplication();
  sim::RightClick(form_.GetHandle(), 160, 20);
  PumpApplication();
  EXPECT_EQ(shown, (std::vector<std::string>{"win", "graphic"}));
  EXPECT_EQ(menu.GetPopupComponent(), win_);
  EXPECT_EQ(graphicMenu.GetPopupComponent(), graphic_);
  // With AutoPopup off a right click shows nothing, so the third right click adds no entry.
  menu.SetAutoPopup(false);
  sim::RightClick(form_.GetHandle(), 20, 20);
  PumpApplication();
  EXPECT_EQ(shown.size(), 2u);
  // The menus are locals of this test and end before form_, so the controls drop them first.
  win_->SetPopupMenu(nullptr);
  graphic_->SetPopupMenu(nullptr);
}

TEST_F(MouseTest, TheWheelGoesToTheFocusedControlAndUpToItsParentWhenNotTaken) {
  std::vector<std::string> wheel;
  // win_ takes only turns with a negative delta; a positive one stays unhandled and goes on to the
  // form.
  win_->OnMouseWheel = [&](TObject*, TShiftState, Integer delta, TPoint, bool& handled) {
    wheel.push_back("win " + std::to_string(delta));
    handled = delta < 0;
  };
  form_.OnMouseWheel = [&](TObject*, TShiftState, Integer delta, TPoint, bool& handled) {
    wheel.push_back("form " + std::to_string(delta));
    handled = true;
  };
  win_->SetFocus();
  PumpApplication();
  // The mouse rests over win_, which also has the focus.
  sim::MoveMouse(form_.GetHandle(), 20, 20);
  // One notch is reported as 120, so -1 gives -120 and 2 gives 240.
  sim::Wheel(-1);
  PumpApplication();
  sim::Wheel(2);
  PumpApplication();
  // -120 stops at win_; 240 reaches win_, is left unhandled there, and is then handled by the
  // form.
  EXPECT_EQ(wheel, (std::vector<std::string>{"win -120", "win 240", "form 240"}));
}

}  // namespace
