// Windows and queues used from several threads at once: what one thread changes
// under the registry's lock while the owner works on the same window. These tests
// are for the ThreadSanitizer build above all (make tsan), where an access made
// without the lock is reported as a race when the two threads meet in it. The
// narrowest such windows (a read just after the lock is let go) are left to clang's
// analysis of the declared locking, which refuses them at compile time.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/win/Messages.h"
#include "platform/win/Window.h"
#include "tests/platform/win/win_test_window.h"
#include "tests/support/Pump.h"

namespace {

using larktest::MakeTestWindow;

// Another thread keeps enabling the window the owner is destroying. Enabling an
// enabled window writes its style and sends nothing, so the owner never has to answer;
// DestroyWindow reads the style (is the window shown?) and must do so under the lock.
TEST(WindowThreads, DestroyWhileAnotherThreadWritesTheStyle) {
  std::atomic<HWND> current{0};
  std::atomic<bool> stop{false};
  std::atomic<int> writes{0};
  std::thread other([&] {
    while (!stop) {
      const HWND h = current.load();
      if (h != 0 && EnableWindow(h, TRUE) == FALSE) ++writes;
    }
  });
  for (int i = 0; i < 200; ++i) {
    const HWND h = MakeTestWindow({}, 0, WS_POPUP | WS_VISIBLE);
    ASSERT_NE(h, 0);
    ASSERT_TRUE(IsWindowVisible(h));
    current = h;
    // Let the other thread reach the window at least once before it goes.
    const int before = writes.load();
    while (writes.load() == before) std::this_thread::yield();
    EXPECT_TRUE(DestroyWindow(h));
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(DestroyWindow(h));
  }
  stop = true;
  other.join();
}

// Many SendMessage calls from another thread, each answered with its own result. The
// sender stops looking at its record the moment it sees the answer, possibly before
// the owner has woken it.
TEST(WindowThreads, EverySendFromAnotherThreadGetsItsOwnAnswer) {
  const HWND h = MakeTestWindow([](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_USER) return static_cast<LRESULT>(wp * 2 + 1);
    return DefWindowProc(w, m, wp, lp);
  });
  ASSERT_NE(h, 0);
  constexpr int kSends = 2000;
  std::atomic<int> answered{0};
  std::atomic<int> wrong{0};
  std::thread sender([&] {
    for (int i = 0; i < kSends; ++i) {
      const LRESULT r = SendMessage(h, WM_USER, static_cast<WPARAM>(i), 0);
      if (r != static_cast<LRESULT>(i * 2 + 1)) ++wrong;
      ++answered;
    }
  });
  const bool all = larktest::PumpUntil([&] { return answered.load() == kSends; });
  sender.join();
  EXPECT_TRUE(all);
  EXPECT_EQ(wrong.load(), 0);
  DestroyWindow(h);
}

}  // namespace
