// Whom the dialogs belong to: the window they are shown for, so that a desktop keeps
// them in front of it.
#include <gtest/gtest.h>

#include "platform/sim/Dialogs.h"
#include "platform/sim/Input.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"
#include "platform/win/MessageBox.h"
#include "platform/win/Window.h"
#include "tests/platform/vcl/stdctrls_test_util.h"

namespace {

class DialogOwners : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)Application->GetHandle();  // the framework hosts the dialogs
    sim::SetDialogEcho(false);
  }
  void TearDown() override { sim::SetDialogEcho(true); }
};

// The owner of the box that MessageBox shows for the window given.
HWND OwnerOfTheBoxShownFor(HWND given) {
  HWND owner = 0;
  sim::QueueDialogAction("Whose?", [&](HWND dialog) {
    owner = GetWindow(dialog, GW_OWNER);
    sim::PressKey(VK_RETURN);
    stdtest::Pump();
  });
  EXPECT_EQ(MessageBox(given, "Whose box is this?", "Whose?", MB_OK), IDOK);
  return owner;
}

// Shown for a window of the program, a box belongs to it; shown for the application's
// hidden window (or none), to the active form; with no form in view (hidden or
// minimised), to the application's window. InputQuery's box as the message box.
TEST_F(DialogOwners, ABoxBelongsToTheWindowItIsShownFor) {
  TForm first(nullptr);
  first.SetCaption("First");
  first.Show();
  TForm second(nullptr);
  second.SetCaption("Second");
  second.SetLeft(400);
  second.Show();
  stdtest::Pump();
  ASSERT_EQ(GetActiveWindow(), second.GetHandle());
  const HWND application = Application->GetHandle();

  EXPECT_EQ(OwnerOfTheBoxShownFor(first.GetHandle()), first.GetHandle());
  EXPECT_EQ(OwnerOfTheBoxShownFor(application), second.GetHandle());
  EXPECT_EQ(OwnerOfTheBoxShownFor(0), second.GetHandle());
  HWND inputOwner = 0;
  sim::QueueDialogAction("Add Subscription", [&](HWND dialog) {
    inputOwner = GetWindow(dialog, GW_OWNER);
    sim::PressKey(VK_ESCAPE);
    stdtest::Pump();
  });
  AnsiString value;
  EXPECT_FALSE(InputQuery("Add Subscription", "Please enter RSS feed", value));
  EXPECT_EQ(inputOwner, second.GetHandle());

  second.SetWindowState(wsMinimized);
  first.Hide();
  stdtest::Pump();
  EXPECT_EQ(OwnerOfTheBoxShownFor(application), application);
  EXPECT_EQ(OwnerOfTheBoxShownFor(first.GetHandle()), application);
}

}  // namespace
