// Timers and the sim clock: WM_TIMER generation, the virtual clock, tick counts and
// timed waits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/sim/Clock.h"
#include "platform/win/Messages.h"
#include "platform/win/Window.h"
#include "tests/platform/win/win_test_window.h"
#include "tests/support/Pump.h"

namespace {

using larktest::MakeTestWindow;

// Every test leaves the clock real, whatever happened.
class ClockTest : public ::testing::Test {
 protected:
  // Virtual-clock state is global, so a test that fails with the clock still virtual would
  // otherwise stop the next test's real timers from firing.
  void TearDown() override { sim::UseRealClock(); }
};

class Timer : public ClockTest {};
class VirtualClock : public ClockTest {
 protected:
  void SetUp() override { sim::UseVirtualClock(0); }
};

// A window that counts its WM_TIMER messages per timer id.
struct TimerWindow {
  // Holds the timer id from each WM_TIMER, in the order they were delivered.
  std::vector<uintptr_t> fired;
  std::function<void(HWND, uintptr_t)> onTimer;
  // Members are built in the order they are declared, so fired and onTimer already exist when this
  // window is made and the procedure's captured this can reach them.
  HWND hwnd = MakeTestWindow([this](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_TIMER) {
      fired.push_back(wp);
      if (onTimer) onTimer(w, wp);
      return 0;
    }
    return DefWindowProc(w, m, wp, lp);
  });
  ~TimerWindow() { DestroyWindow(hwnd); }
  size_t Count(uintptr_t id) const { return std::count(fired.begin(), fired.end(), id); }
};

// Timers fire inside AdvanceClock itself, so the counts can be read with no message pump.
TEST_F(Timer, FiresOncePerIntervalAsTheVirtualClockAdvancesWithoutSleeping) {
  sim::UseVirtualClock(0);
  TimerWindow w;
  ASSERT_EQ(SetTimer(w.hwnd, 1, 1000, nullptr), 1u);
  ASSERT_EQ(SetTimer(w.hwnd, 2, 2500, nullptr), 2u);
  const auto realStart = std::chrono::steady_clock::now();
  sim::AdvanceClock(10000);
  EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(5));
  EXPECT_EQ(w.Count(1), 10u);
  // Timer 2 fires at 2500, 5000, 7500 and 10000, which is 4 times.
  EXPECT_EQ(w.Count(2), 4u);
  EXPECT_EQ(GetTickCount(), 10000u);
  // The clock stands at 10999 while timer 1 is next due at 11000.
  sim::AdvanceClock(999);
  EXPECT_EQ(w.Count(1), 10u);
  sim::AdvanceClock(1);
  EXPECT_EQ(w.Count(1), 11u);
}

TEST_F(Timer, KillTimerStopsIt) {
  sim::UseVirtualClock(0);
  TimerWindow w;
  SetTimer(w.hwnd, 7, 100, nullptr);
  sim::AdvanceClock(300);
  EXPECT_EQ(w.Count(7), 3u);
  EXPECT_TRUE(KillTimer(w.hwnd, 7));
  sim::AdvanceClock(1000);
  EXPECT_EQ(w.Count(7), 3u);
  EXPECT_FALSE(KillTimer(w.hwnd, 7));
}

TEST_F(Timer, KilledFromInsideItsOwnHandler) {
  sim::UseVirtualClock(0);
  TimerWindow w;
  w.onTimer = [&](HWND h, uintptr_t id) {
    // With a 50 ms interval, 1000 ms would give 20 firings. The timer stops at 3 because it is
    // killed during the third.
    if (w.Count(id) == 3) {
      EXPECT_TRUE(KillTimer(h, id));
    }
  };
  SetTimer(w.hwnd, 1, 50, nullptr);
  sim::AdvanceClock(1000);
  EXPECT_EQ(w.Count(1), 3u);
}

TEST_F(Timer, WindowDestroyedFromItsTimerHandlerStopsItsTimers) {
  sim::UseVirtualClock(0);
  int fired = 0;
  const HWND h = MakeTestWindow([&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_TIMER) {
      ++fired;
      DestroyWindow(w);
      return 0;
    }
    return DefWindowProc(w, m, wp, lp);
  });
  SetTimer(h, 1, 100, nullptr);
  SetTimer(h, 2, 100, nullptr);
  sim::AdvanceClock(1000);
  // Both timers fall due at 100. The first WM_TIMER destroys the window, and the second is never
  // delivered.
  EXPECT_EQ(fired, 1);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(KillTimer(h, 1));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

// The clock is moved by another thread, so the timer is due while this thread's queue
// also holds posted messages.
void MoveClockFromAnotherThread(uint64_t ms) {
  // Joining the thread means the clock has already moved before the next statement runs.
  std::thread([ms] { sim::AdvanceClock(ms); }).join();
}

TEST_F(Timer, WmTimerDoesNotPreemptPostedMessages) {
  sim::UseVirtualClock(0);
  const HWND h = MakeTestWindow();
  SetTimer(h, 1, 100, nullptr);
  MoveClockFromAnotherThread(100);
  PostMessage(h, WM_USER, 1, 0);
  PostMessage(h, WM_USER, 2, 0);
  std::vector<UINT> order;
  MSG msg;
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) order.push_back(msg.message);
  // The timer was due before either post was made, yet it still comes after both posted messages.
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER, WM_USER, WM_TIMER}));
  DestroyWindow(h);
}

TEST_F(Timer, ALateLoopSeesOneWmTimerAndTheNextDeadlineCountsFromThen) {
  sim::UseVirtualClock(0);
  const HWND h = MakeTestWindow();
  SetTimer(h, 1, 100, nullptr);
  MoveClockFromAnotherThread(1050);  // ten intervals late
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_EQ(msg.hwnd, h);
  EXPECT_EQ(msg.wParam, 1u);
  // The message carries the time it was generated, 1050, and the next deadline is counted from
  // there: 1150, not 1100.
  EXPECT_EQ(msg.time, 1050u);
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  MoveClockFromAnotherThread(99);
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  MoveClockFromAnotherThread(1);
  EXPECT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  DestroyWindow(h);
}

// A timer procedure is a plain function pointer and cannot carry context, so the calls are
// recorded in this global.
std::vector<uintptr_t> gProcCalls;
void RecordingTimerProc(HWND hWnd, UINT msg, uintptr_t id, DWORD) {
  EXPECT_EQ(hWnd, 0u);
  EXPECT_EQ(msg, WM_TIMER);
  gProcCalls.push_back(id);
}

TEST_F(Timer, ThreadTimerGetsANewIdAndCallsItsProcedure) {
  sim::UseVirtualClock(0);
  gProcCalls.clear();
  const uintptr_t id = SetTimer(0, 12345, 50, RecordingTimerProc);  // 12345 names no timer
  ASSERT_NE(id, 0u);
  const uintptr_t other = SetTimer(0, 0, 50, RecordingTimerProc);
  EXPECT_NE(other, id);
  sim::AdvanceClock(100);
  // At 50 ms intervals, 100 ms gives each timer two calls, 4 in all. The count of 4 after both
  // kills shows that neither fired again.
  EXPECT_EQ(std::count(gProcCalls.begin(), gProcCalls.end(), id), 2);
  EXPECT_TRUE(KillTimer(0, id));
  EXPECT_TRUE(KillTimer(0, other));
  sim::AdvanceClock(100);
  EXPECT_EQ(gProcCalls.size(), 4u);
}

TEST_F(Timer, SetTimerAgainResetsTheInterval) {
  sim::UseVirtualClock(0);
  TimerWindow w;
  SetTimer(w.hwnd, 1, 100, nullptr);
  sim::AdvanceClock(90);
  // The new interval starts counting from now (90), so the timer is first due at 590, not at 100.
  SetTimer(w.hwnd, 1, 500, nullptr);
  sim::AdvanceClock(490);
  EXPECT_EQ(w.Count(1), 0u);
  sim::AdvanceClock(10);
  EXPECT_EQ(w.Count(1), 1u);
}

TEST_F(Timer, BelongsToTheThreadOfItsWindow) {
  const HWND h = MakeTestWindow();
  // It starts nonzero so that a 0 afterwards shows the other thread's call really did return 0.
  uintptr_t made = 1;
  DWORD error = 0;
  std::thread([&] {
    made = SetTimer(h, 1, 100, nullptr);
    error = GetLastError();
  }).join();
  EXPECT_EQ(made, 0u);
  EXPECT_EQ(error, ERROR_ACCESS_DENIED);
  DestroyWindow(h);
  // Once the window is destroyed, the error changes from an access error to an invalid handle.
  EXPECT_EQ(SetTimer(h, 1, 100, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(Timer, FiresOnTheRealClock) {
  TimerWindow w;
  SetTimer(w.hwnd, 3, 15, nullptr);
  // The generous 10-second limit keeps a slow machine from failing this test.
  EXPECT_TRUE(larktest::PumpUntil([&] { return w.Count(3) >= 2; }, 10000));
}

TEST_F(Timer, KeepsItsRemainingTimeWhenTheClockIsSwitched) {
  TimerWindow w;
  SetTimer(w.hwnd, 1, 1000, nullptr);  // on the real clock
  sim::UseVirtualClock(0);
  // Once the switch happens, the virtual clock counts down what remained of the 1000 ms, and the
  // timer fires only at the full 1000.
  sim::AdvanceClock(900);
  EXPECT_EQ(w.Count(1), 0u);
  sim::AdvanceClock(100);
  EXPECT_EQ(w.Count(1), 1u);
}

TEST_F(VirtualClock, TickCountFollowsItAndWrapsAt32Bits) {
  sim::UseVirtualClock(5000);
  EXPECT_EQ(GetTickCount(), 5000u);
  sim::AdvanceClock(250);
  EXPECT_EQ(GetTickCount(), 5250u);
  EXPECT_EQ(GetTickCount64(), 5250u);
  sim::UseVirtualClock(0xFFFFFFFFull - 4);
  sim::AdvanceClock(10);
  // 0xFFFFFFFF - 4 + 10 = 0x100000005, and its low 32 bits are 5.
  EXPECT_EQ(GetTickCount(), 5u);
  EXPECT_EQ(GetTickCount64(), 0x100000005ull);
}

TEST_F(VirtualClock, RealClockGoesOnFromWhereTheVirtualOneStood) {
  sim::AdvanceClock(123456);
  sim::UseRealClock();
  EXPECT_FALSE(sim::IsVirtualClock());
  const uint64_t now = sim::NowMs();
  EXPECT_GE(now, 123456u);
  // The real clock resumes from 123456 and allows up to a minute for the time the test itself
  // takes.
  EXPECT_LT(now, 123456u + 60000u);
}

TEST_F(VirtualClock, AdvanceNeedsTheVirtualClock) {
  sim::UseRealClock();
  EXPECT_THROW(sim::AdvanceClock(10), EInvalidOperation);
}

// A watched pipe lets the test move the clock from inside MsgWaitForMultipleObjects,
// either with AdvanceClock (which also dispatches what is pending) or by setting it
// (which does not).
struct ClockStepper {
  enum Move { Advance, Set };
  // A pipe: the read end fds[0] is watched by the loop, and Kick writes to the write end fds[1].
  int fds[2];
  std::vector<uint64_t> steps;
  Move how;
  // The index of the next step to apply. Tests read it to see how many steps ran before the wait
  // returned.
  size_t next = 0;
  explicit ClockStepper(std::vector<uint64_t> s, Move m = Advance) : steps(std::move(s)), how(m) {
    // The read end is non-blocking, so the drain loop below stops when the pipe is empty instead
    // of blocking the loop.
    EXPECT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    LoopWatchFd(fds[0], EPOLLIN, [this](uint32_t) {
      char c;
      while (read(fds[0], &c, 1) == 1) {
      }
      if (next >= steps.size()) return;
      const uint64_t step = steps[next++];
      if (how == Advance) {
        sim::AdvanceClock(step);
      } else {
        // Setting the clock moves time without dispatching the timers that fall due.
        sim::UseVirtualClock(sim::NowMs() + step);
      }
      // Re-kicking only while steps remain means each step runs on its own turn of the loop, so
      // the wait can check its timeout in between steps.
      if (next < steps.size()) Kick();
    });
    Kick();
  }
  ~ClockStepper() {
    // The read end is unwatched before it is closed, so the loop never polls a closed descriptor.
    LoopUnwatchFd(fds[0]);
    close(fds[0]);
    close(fds[1]);
  }
  void Kick() { EXPECT_EQ(write(fds[1], "x", 1), 1); }
};

TEST_F(VirtualClock, MsgWaitTimesOutOnlyAfterTheClockPassesTheTimeout) {
  ClockStepper stepper({999, 2});
  const DWORD r = MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, QS_ALLINPUT);
  EXPECT_EQ(r, WAIT_TIMEOUT);
  EXPECT_EQ(stepper.next, 2u);  // still waiting after the first step
  // At 999 the 1000 ms timeout had not yet passed. It expires only after the second step, at 1001.
  EXPECT_EQ(sim::NowMs(), 1001u);
}

TEST_F(VirtualClock, MsgWaitIgnoresInputOutsideItsMask) {
  PostThreadMessage(GetCurrentThreadId(), WM_USER, 0, 0);
  ClockStepper stepper({600, 600}, ClockStepper::Set);
  // The posted WM_USER is outside the QS_SENDMESSAGE mask, so it does not end the wait. The clock
  // passes 1000 at 1200 and the wait times out.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 1000, QS_SENDMESSAGE), WAIT_TIMEOUT);
  EXPECT_EQ(stepper.next, 2u);
  MSG msg;
  EXPECT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
}

TEST_F(VirtualClock, MsgWaitAnswersObjectWhenATimerFalls) {
  const HWND h = MakeTestWindow();
  SetTimer(h, 1, 300, nullptr);
  std::thread mover([] { sim::AdvanceClock(300); });
  // With no objects to wait on, WAIT_OBJECT_0 is the answer for input that matches the mask, here
  // the timer falling due at 300.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_TIMER), WAIT_OBJECT_0);
  mover.join();
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_TIMER);
  DestroyWindow(h);
}

// Another thread's loop, blocked in GetMessage, sees the clock move and fires its timer.
TEST_F(VirtualClock, AdvancingWakesOtherThreadsLoops) {
  std::atomic<bool> ready{false};
  std::atomic<int> fired{0};
  std::thread worker([&] {
    const HWND h = MakeTestWindow();
    SetTimer(h, 1, 1000, nullptr);
    ready = true;
    MSG msg;
    while (GetMessage(&msg, 0, 0, 0) > 0) {
      if (msg.message == WM_TIMER) {
        ++fired;
        break;
      }
    }
    DestroyWindow(h);
  });
  // The timer must be set before the clock moves, or it would count its 1000 ms from after the
  // advance.
  ASSERT_TRUE(larktest::PumpUntil([&] { return ready.load(); }));
  sim::AdvanceClock(999);
  // The first advance leaves the timer 1 ms short. Only the second one releases the worker's
  // GetMessage.
  sim::AdvanceClock(1);
  worker.join();
  EXPECT_EQ(fired, 1);
}

}  // namespace
