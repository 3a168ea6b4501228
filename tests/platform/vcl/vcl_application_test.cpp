/*
 * Exercises the application layer on the simulated platform. Message boxes, input queries and
 * ShowMessage go to a dialog log that can hold queued answers. The tests then cover how exceptions
 * are shown, the message loop through Run, ProcessMessages and Terminate, including a quit taken
 * inside a menu loop, closing the application window, opening the help file, and timers driven by
 * a virtual clock. The global Application object and the sim dialog log are shared by all tests,
 * so anything a test changes on them it puts back at its end. The dialog and timer fixtures also
 * set up and restore the sim state in SetUp and TearDown.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/sim/Clock.h"
#include "platform/shell/ShellApi.h"
#include "platform/shell/SimHooks.h"
#include "platform/sim/Dialogs.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/Timer.h"
#include "platform/win/Input.h"
#include "platform/win/Menu.h"
#include "platform/win/MessageBox.h"
#include "platform/win/Messages.h"
#include "platform/win/Window.h"
#include "tests/support/Peers.h"
#include "tests/support/Pump.h"

namespace {

// Each dialog test starts with an empty log and echo off, so counts in the log cover only its own
// calls; TearDown turns echo back on for tests that do not use this fixture.
class DialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::ClearDialogs();
    sim::SetDialogEcho(false);
  }
  void TearDown() override {
    sim::ClearDialogs();
    sim::SetDialogEcho(true);
  }
};

// With no queued answer, the MB_DEFBUTTONn flag picks the answer by its position in the button
// set, e.g. MB_ABORTRETRYIGNORE | MB_DEFBUTTON2 gives the second button, IDRETRY; every call is
// logged, so the log holds one entry per case.
TEST_F(DialogsTest, MessageBoxTakesItsDefaultButtonWithoutAnAnswer) {
  struct Case {
    UINT type;
    Integer expected;
  };
  const Case cases[] = {
      {MB_OK, IDOK},
      {MB_OKCANCEL, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_YESNO | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
      // A default button past the set falls back to the first one.
      {MB_YESNO | MB_DEFBUTTON3, IDYES},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessageBox(0, "text", "caption", c.type), c.expected) << "type " << c.type;
  }
  EXPECT_EQ(sim::DialogLog().size(), std::size(cases));
}

// A queued answer is keyed by a string that may match either the caption or part of the text, and
// answers with the same key are used in the order they were queued.
TEST_F(DialogsTest, QueuedAnswersMatchByCaptionOrTextOldestFirst) {
  sim::QueueDialogAnswer("Confirm", IDNO);
  sim::QueueDialogAnswer("really wish", IDCANCEL);
  sim::QueueDialogAnswer("Confirm", IDYES);

  // Neither the caption nor the text fits: the default button.
  EXPECT_EQ(MessageBox(0, "Other question", "Other", MB_YESNO), IDYES);
  // The key "really wish" is only a fragment of the text, which is enough for a match.
  EXPECT_EQ(MessageBox(0, "Do you really wish to exit?", "App", MB_OKCANCEL), IDCANCEL);
  // Both "Confirm" answers match this call; the older one, IDNO, wins.
  EXPECT_EQ(MessageBox(0, "Delete?", "Confirm", MB_YESNO), IDNO);
  // The queued IDYES overrides the default button, which here would give IDNO.
  EXPECT_EQ(MessageBox(0, "Delete?", "Confirm", MB_YESNO | MB_DEFBUTTON2), IDYES);
  // Used up: back to the default.
  EXPECT_EQ(MessageBox(0, "Delete?", "Confirm", MB_YESNO | MB_DEFBUTTON2), IDNO);

  // Each log entry keeps caption, text, flags and result, and entry 1 is the second call made
  // above.
  const auto log = sim::DialogLog();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[1].Caption, "App");
  EXPECT_EQ(log[1].Text, "Do you really wish to exit?");
  EXPECT_EQ(log[1].Flags, MB_OKCANCEL);
  EXPECT_EQ(log[1].Result, IDCANCEL);
}

// A null caption is shown as "Error".
TEST_F(DialogsTest, MessageBoxWithoutCaptionIsCaptionedError) {
  MessageBox(0, "boom", nullptr, MB_OK);
  EXPECT_EQ(sim::DialogLog().at(0).Caption, "Error");
}

// With no queued answer InputQuery acts as if OK were pressed and leaves the value as it was. An
// IDOK answer replaces the value with the queued string. IDCANCEL returns false and drops the
// string.
TEST_F(DialogsTest, InputQueryKeepsOrReplacesTheValue) {
  AnsiString value = "http://old/";
  EXPECT_TRUE(InputQuery("Add Feed", "Address:", value));  // default: OK, value kept
  EXPECT_EQ(value, "http://old/");

  sim::QueueDialogAnswer("Add Feed", IDOK, "http://new/feed.xml");
  EXPECT_TRUE(InputQuery("Add Feed", "Address:", value));
  EXPECT_EQ(value, "http://new/feed.xml");

  sim::QueueDialogAnswer("Add Feed", IDCANCEL, "ignored");
  EXPECT_FALSE(InputQuery("Add Feed", "Address:", value));
  EXPECT_EQ(value, "http://new/feed.xml");

  // For InputQuery the prompt, not the caption, is logged as Text.
  const auto log = sim::DialogLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].Kind, sim::DialogKind::InputQuery);
  EXPECT_EQ(log[0].Text, "Address:");
}

// The title is restored straight away because later tests compare captions with
// Application->GetTitle().
TEST_F(DialogsTest, ShowMessageIsCaptionedWithTheTitle) {
  const AnsiString saved = Application->GetTitle();
  Application->SetTitle("Larkspool");
  ShowMessage("Hello");
  Application->SetTitle(saved);
  const auto log = sim::DialogLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Kind, sim::DialogKind::ShowMessage);
  EXPECT_EQ(log[0].Caption, "Larkspool");
  EXPECT_EQ(log[0].Text, "Hello");
}

// A message ending in '.', '!' or ')' is shown as it is, and an empty one stays empty. The other
// messages here get a '.' added, e.g. "Cannot open file" becomes "Cannot open file.".
TEST_F(DialogsTest, ShowExceptionEndsTheMessageWithAFullStop) {
  const struct {
    const char* message;
    const char* shown;
  } cases[] = {
      {"Cannot open file", "Cannot open file."},
      {"Done.", "Done."},
      {"Really!", "Really!"},
      {"(see above)", "(see above)"},
      {"Error #10061", "Error #10061."},
      {"", ""},
  };
  for (const auto& c : cases) {
    Exception e(c.message);
    Application->ShowException(&e);
  }
  const auto log = sim::DialogLog();
  ASSERT_EQ(log.size(), std::size(cases));
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].Text, cases[i].shown);
    EXPECT_EQ(log[i].Flags, MB_OK | MB_ICONSTOP);
    EXPECT_EQ(log[i].Caption, Application->GetTitle());
  }
}

// EAbort is handled with no dialog at all. A std::runtime_error reaches OnException as an
// Exception whose Message is the what() text, and when OnException is set no dialog is shown
// either.
TEST_F(DialogsTest, HandleExceptionIsSilentForAbortAndUsesOnException) {
  try {
    throw EAbort("quiet");
  } catch (...) {
    Application->HandleException(nullptr);
  }
  EXPECT_TRUE(sim::DialogLog().empty());

  AnsiString seen;
  Application->OnException = [&](TObject*, Exception* e) { seen = e->Message(); };
  try {
    throw std::runtime_error("foreign");
  } catch (...) {
    Application->HandleException(nullptr);
  }
  // OnException is cleared because Application is global and later tests expect dialogs to be
  // shown.
  Application->OnException = nullptr;
  EXPECT_EQ(seen, "foreign");
  EXPECT_TRUE(sim::DialogLog().empty());
}

// The handler throws on WM_USER + 1. Run shows that exception (with a full stop added) and keeps
// dispatching, so WM_USER + 2 still arrives and ends the loop; the one log entry shows the failure
// was reported only once.
TEST(ApplicationRun, EndsOnTerminateAndShowsHandlerExceptionsWithoutStopping) {
  sim::ClearDialogs();
  sim::SetDialogEcho(false);
  TApplication app(nullptr);
  int handled = 0;
  HWND window = AllocateHWnd([&](TMessage& m) {
    if (m.Msg == WM_USER + 1) {
      ++handled;
      throw Exception("handler failed");
    }
    if (m.Msg == WM_USER + 2) {
      ++handled;
      app.Terminate();
    }
  });
  PostMessage(window, WM_USER + 1, 0, 0);
  PostMessage(window, WM_USER + 2, 0, 0);
  app.Run();
  EXPECT_TRUE(app.GetTerminated());
  EXPECT_EQ(handled, 2);
  const auto log = sim::DialogLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].Text, "handler failed.");
  DeallocateHWnd(window);
  sim::SetDialogEcho(true);
}

// The nested ProcessMessages inside message 1 handles both message 2, already queued, and message
// 3, posted during message 1. The -1 marker therefore comes after them.
TEST(ApplicationRun, NestedProcessMessagesHandlesWhatArrivesMeanwhile) {
  std::vector<int> order;
  HWND window = 0;
  window = AllocateHWnd([&](TMessage& m) {
    if (m.Msg < WM_USER) return;
    order.push_back(static_cast<int>(m.Msg - WM_USER));
    if (m.Msg == WM_USER + 1) {
      PostMessage(window, WM_USER + 3, 0, 0);
      Application->ProcessMessages();  // handles 2 and 3 inside 1
      order.push_back(-1);
    }
  });
  PostMessage(window, WM_USER + 1, 0, 0);
  PostMessage(window, WM_USER + 2, 0, 0);
  // The outer dispatch that delivers message 1 comes from PumpPending, not from Run.
  larktest::PumpPending();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, -1}));
  DeallocateHWnd(window);
}

TEST(ApplicationRun, EndOfSessionSignalEndsTheLoop) {
  TApplication app(nullptr);
  HWND window = AllocateHWnd([&](TMessage& m) {
    // Directed at this thread, which blocks it while Run waits on it.
    if (m.Msg == WM_USER) pthread_kill(pthread_self(), SIGTERM);
  });
  // Run must come back with Terminated set once the signal arrives, with no Terminate call from
  // the handler.
  PostMessage(window, WM_USER, 0, 0);
  app.Run();
  EXPECT_TRUE(app.GetTerminated());
  DeallocateHWnd(window);
}

// The end request reaches a wait nested inside a menu (a handler that pumps the
// application's messages while the menu is up): the loop that takes the quit is
// terminated and leaves the quit for the loops around it, so the menu ends, and Run
// after it. A timer brings the menu loop back to its idle moments; a menu still up
// at the second is ended from outside.
TEST(ApplicationRun, AQuitTakenByANestedLoopEndsEveryLoopAroundIt) {
  TApplication app(nullptr);
  HMENU menu = CreatePopupMenu();
  AppendMenu(menu, MF_STRING, 1, "&One");
  int idles = 0;
  bool endedFromOutside = false;
  bool nestedReturned = false;
  HWND window = 0;
  window = AllocateHWnd([&](TMessage& m) {
    // TrackPopupMenu runs its own modal loop inside the WM_USER handler; while it waits, the
    // window gets WM_ENTERIDLE. On the first idle a nested ProcessMessages takes the quit and must
    // return. A second idle means the menu loop did not see the quit, and EndMenu closes it so the
    // test can still finish.
    if (m.Msg == WM_USER) TrackPopupMenu(menu, TPM_RETURNCMD, 10, 10, 0, window, nullptr);
    if (m.Msg == WM_ENTERIDLE && ++idles == 1) {
      app.Terminate();
      app.ProcessMessages();  // takes the quit
      nestedReturned = true;
    } else if (m.Msg == WM_ENTERIDLE) {
      endedFromOutside = true;
      EndMenu();
    }
  });
  // The 20 ms timer keeps waking the menu loop so that it reaches its idle moments.
  SetTimer(window, 1, 20, nullptr);
  PostMessage(window, WM_USER, 0, 0);
  app.Run();
  KillTimer(window, 1);
  EXPECT_TRUE(app.GetTerminated());
  EXPECT_TRUE(nestedReturned);
  EXPECT_FALSE(endedFromOutside) << "the menu stayed up after the quit";
  // Run took the quit left for it: none is left for a loop after it.
  MSG msg;
  // Taking the quit here removes it, so this check proves Run consumed the quit the nested loops
  // left for it.
  EXPECT_FALSE(PeekMessage(&msg, 0, WM_QUIT, WM_QUIT, PM_REMOVE));
  DeallocateHWnd(window);
  DestroyMenu(menu);
}

// Alt+F4 on the application's own window (it has the focus when the application is
// brought to the foreground, until it passes it on to the form in front) asks the main
// form to close; the window stays, so forms and menus made later still find their owner.
TEST(ApplicationRun, ClosingTheApplicationsWindowClosesTheMainFormInstead) {
  TForm* form = nullptr;
  // CreateForm makes this form the main form; owned frees it when the test ends.
  Application->CreateForm(form);
  std::unique_ptr<TForm> owned(form);
  int asked = 0;
  // The form refuses to close, so each request is counted and the form keeps its handle.
  form->OnCloseQuery = [&](TObject*, bool& canClose) {
    ++asked;
    canClose = false;
  };
  const HWND app = Application->GetHandle();
  // Bit 29 of lParam is the Win32 context code that marks Alt as held, so this message is Alt+F4;
  // the SC_CLOSE that follows is a second close request.
  SendMessage(app, WM_SYSKEYDOWN, VK_F4, LPARAM{1} << 29);
  SendMessage(app, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(IsWindow(app));
  EXPECT_EQ(asked, 2);
  EXPECT_NE(form->GetHandle(), HWND{0});
}

// Help opens the help file with the desktop's viewer; a missing file, or one nothing
// can show, is reported in a message box instead of doing nothing.
TEST(ApplicationHelp, HelpOpensTheFileOrSaysWhyItCannot) {
  // Case by case: an empty help file name does nothing and returns false. A present file opens
  // through the shell with "open". A missing file is reported without any shell call. A shell
  // failure (SE_ERR_NOASSOC) is reported after the call.
  larktest::TempDir folder;
  const std::string present = folder.Path() + "Larkspool.hlp";
  std::ofstream(present) << "help";
  const std::string missing = folder.Path() + "Missing.hlp";
  const struct {
    std::string file;
    intptr_t shellResult;
    bool opened;
    const char* message;  // the message box's text, or null for none
  } cases[] = {
      {"", 42, false, nullptr},
      {present, 42, true, nullptr},
      {missing, 42, false, "Cannot find the help file "},
      {present, SE_ERR_NOASSOC, false, "No program on this computer can show the help file "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " " + std::to_string(c.shellResult));
    sim::ClearHelpLog();
    sim::ClearDialogs();
    // The simulated shell returns c.shellResult, and 42 counts as success here because the
    // present-file case expects the file to open.
    sim::RecordShellExecute(true, c.shellResult);
    sim::ClearShellExecuteCalls();
    Application->SetHelpFile(c.file);
    EXPECT_EQ(Application->HelpContext(1000), c.opened);
    const auto log = sim::HelpLog();
    const auto shell = sim::ShellExecuteCalls();
    const auto dialogs = sim::DialogLog();
    if (c.file.empty()) {
      EXPECT_TRUE(log.empty());
      EXPECT_TRUE(shell.empty());
      EXPECT_TRUE(dialogs.empty());
      continue;
    }
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].File, c.file);
    EXPECT_EQ(log[0].Context, 1000);
    if (c.file == present) {
      ASSERT_EQ(shell.size(), 1u);
      EXPECT_EQ(shell[0].operation, "open");
      EXPECT_EQ(shell[0].file, present);
    } else {
      EXPECT_TRUE(shell.empty());
    }
    if (c.message == nullptr) {
      EXPECT_TRUE(dialogs.empty());
    } else {
      ASSERT_EQ(dialogs.size(), 1u);
      // The message is the case's prefix, then the path, then a full stop.
      EXPECT_EQ(dialogs[0].Text, c.message + c.file + ".");
      EXPECT_EQ(dialogs[0].Caption, Application->GetTitle());
    }
  }
  // The help file is cleared because Application is global.
  Application->SetHelpFile("");
}

// Timers fire only as AdvanceClock moves the virtual clock, so each count below is exact for the
// time advanced.
class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override { sim::UseVirtualClock(1000000); }
  void TearDown() override { sim::UseRealClock(); }
};

// The default interval here is 1000 ms. After 999 ms nothing has fired, at 1000 ms one firing has
// happened, and 10000 ms more give ten more, 11 in all; the handler gets the timer itself as
// sender.
TEST_F(TimerTest, FiresEveryIntervalOfVirtualTime) {
  TTimer timer(nullptr);
  int fired = 0;
  TObject* sender = nullptr;
  timer.SetOnTimer([&](TObject* s) {
    ++fired;
    sender = s;
  });
  sim::AdvanceClock(999);
  EXPECT_EQ(fired, 0);
  sim::AdvanceClock(1);
  EXPECT_EQ(fired, 1);
  sim::AdvanceClock(10000);
  EXPECT_EQ(fired, 11);
  EXPECT_EQ(sender, &timer);
}

// The timer fires only when it is enabled, has a nonzero interval and has a handler. At 250 ms,
// 1000 ms of virtual time gives 4 firings.
TEST_F(TimerTest, RunsOnlyWhileEnabledWithIntervalAndHandler) {
  TTimer timer(nullptr);
  int fired = 0;
  timer.SetEnabled(false);
  timer.SetOnTimer([&](TObject*) { ++fired; });
  sim::AdvanceClock(5000);
  EXPECT_EQ(fired, 0);

  timer.SetEnabled(true);
  timer.SetInterval(0);
  sim::AdvanceClock(5000);
  EXPECT_EQ(fired, 0);

  timer.SetInterval(250);
  sim::AdvanceClock(1000);
  EXPECT_EQ(fired, 4);

  timer.SetOnTimer(nullptr);
  sim::AdvanceClock(1000);
  EXPECT_EQ(fired, 4);
}

// The handler deletes its own timer on the first firing; the rest of the 3000 ms must pass with no
// further firing and no use of the freed timer.
TEST_F(TimerTest, HandlerMayFreeItsOwnTimer) {
  auto* timer = new TTimer(nullptr);
  int fired = 0;
  timer->SetOnTimer([&](TObject* sender) {
    ++fired;
    delete static_cast<TTimer*>(sender);
  });
  sim::AdvanceClock(3000);
  EXPECT_EQ(fired, 1);
}

// Each throw is shown and the timer keeps running: 2000 ms gives two firings and two dialogs.
TEST_F(TimerTest, ExceptionInHandlerIsShownAndTimerGoesOn) {
  sim::ClearDialogs();
  sim::SetDialogEcho(false);
  TTimer timer(nullptr);
  int fired = 0;
  timer.SetOnTimer([&](TObject*) {
    ++fired;
    throw Exception("poll failed");
  });
  sim::AdvanceClock(2000);
  EXPECT_EQ(fired, 2);
  EXPECT_EQ(sim::DialogLog().size(), 2u);
  sim::SetDialogEcho(true);
}

// The owner deletes the timer when it goes out of scope. Only the firing in the first 1000 ms
// counts, and the 5000 ms after that add none.
TEST_F(TimerTest, OwnerFreesItsTimer) {
  int fired = 0;
  {
    TComponent owner(nullptr);
    auto* timer = new TTimer(&owner);
    timer->SetOnTimer([&](TObject*) { ++fired; });
    sim::AdvanceClock(1000);
  }
  sim::AdvanceClock(5000);
  EXPECT_EQ(fired, 1);
}

}  // namespace
