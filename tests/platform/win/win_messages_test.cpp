// The per-thread message queue: order, filters, waking, sending, quitting, nesting,
// registered messages and watched file descriptors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/Messages.h"
#include "platform/win/Window.h"
#include "tests/platform/win/win_test_window.h"
#include "tests/support/Pump.h"

namespace {

using larktest::MakeTestWindow;

// Tests of the per-thread message queue, driven only through the public calls: posting and peeking
// with window and range filters, a blocking GetMessage woken from another thread, SendMessage
// within and across threads, the quit request, pumps nested in a procedure, registered message
// numbers, MsgWaitForMultipleObjects, and file descriptors watched by the loop. Seen holds the
// window, number and wParam of one message, so a whole sequence can be compared with == and
// printed by Describe when it differs. Pipe gives the descriptor tests a nonblocking pipe and
// removes the loop's watch on its read end before closing it. The tests share the calling thread's
// queue, so several of them check at the end that nothing is left in it.
struct Seen {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  bool operator==(const Seen&) const = default;
};

// Each message prints as window:number:wParam, the number as an offset from WM_USER, so WM_USER +
// 3 prints as 3 and a thread message prints window 0.
std::string Describe(const std::vector<Seen>& seen) {
  std::string s;
  for (const Seen& m : seen) {
    s += std::to_string(m.hwnd) + ":" + std::to_string(m.message - WM_USER) + ":" +
         std::to_string(m.wParam) + " ";
  }
  return s;
}

// A pipe closed when the test ends.
struct Pipe {
  // Stays -1 if pipe2 fails, which the EXPECT in the constructor reports.
  int readFd = -1;
  int writeFd = -1;
  Pipe() {
    int fds[2];
    // O_NONBLOCK lets Take's read loop end on an empty pipe instead of blocking the test thread.
    EXPECT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    readFd = fds[0];
    writeFd = fds[1];
  }
  ~Pipe() {
    // The watch is dropped before close, so the loop keeps no registration for a descriptor number
    // that a later pipe may be given again.
    LoopUnwatchFd(readFd);
    close(readFd);
    close(writeFd);
  }
  // One byte is enough to make the read end readable.
  void Put() const { ASSERT_EQ(write(writeFd, "x", 1), 1); }
  // Reads until read stops returning a byte (the pipe is empty or closed), so the read end is no
  // longer readable afterwards.
  void Take() const {
    char c;
    while (read(readFd, &c, 1) == 1) {
    }
  }
};

TEST(MessageLoop, PostedMessagesArriveInPostingOrder) {
  const HWND a = MakeTestWindow();
  const HWND b = MakeTestWindow();
  // Posts to two windows, to the thread (window 0), and one WM_APP message, so order must hold
  // across targets and number ranges alike.
  std::vector<Seen> posted = {{a, WM_USER + 1, 1}, {0, WM_USER + 2, 2}, {b, WM_USER + 3, 3},
                              {a, WM_USER + 1, 4}, {0, WM_USER + 9, 5}, {b, WM_APP, 6}};
  for (const Seen& m : posted) ASSERT_TRUE(PostMessage(m.hwnd, m.message, m.wParam, 0));
  std::vector<Seen> got;
  MSG msg;
  // Bounded by the count posted, so GetMessage is not called again once everything is in and would
  // otherwise block.
  while (got.size() < posted.size() && GetMessage(&msg, 0, 0, 0) > 0) {
    got.push_back({msg.hwnd, msg.message, msg.wParam});
  }
  EXPECT_EQ(got, posted) << Describe(got);
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST(MessageLoop, FiltersTakeMatchingMessagesAndKeepTheRestInOrder) {
  const HWND a = MakeTestWindow();
  const HWND b = MakeTestWindow();
  // A child of a, so the "window and descendants" case takes its message (wParam 5) along with a's
  // own.
  const HWND childOfA = MakeTestWindow({}, a, WS_CHILD);
  const std::vector<Seen> posted = {{a, WM_USER + 1, 1},        {b, WM_USER + 2, 2},
                                    {0, WM_USER + 3, 3},        {a, WM_USER + 4, 4},
                                    {childOfA, WM_USER + 5, 5}, {b, WM_USER + 6, 6}};
  struct Case {
    const char* name;
    HWND hwnd;
    UINT min;
    UINT max;
    std::vector<WPARAM> taken;  // wParams, in the order the filter yields them
  };
  // Ranges are inclusive: WM_USER + 2 to WM_USER + 4 yields 2, 3, 4 from b, the thread and a; the
  // window -1 passes only messages posted with window 0; min and max of 0 mean no range limit.
  const std::vector<Case> cases = {
      {"range", 0, WM_USER + 2, WM_USER + 4, {2, 3, 4}},
      {"window and descendants", a, 0, 0, {1, 4, 5}},
      {"thread messages only", static_cast<HWND>(-1), 0, 0, {3}},
      {"window and range", b, WM_USER + 6, WM_USER + 6, {6}},
      {"single message number", 0, WM_USER + 5, WM_USER + 5, {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All six are posted again for each case, because the previous case's second loop emptied the
    // queue.
    for (const Seen& m : posted) ASSERT_TRUE(PostMessage(m.hwnd, m.message, m.wParam, 0));
    MSG msg;
    std::vector<WPARAM> taken;
    while (PeekMessage(&msg, c.hwnd, c.min, c.max, PM_REMOVE)) taken.push_back(msg.wParam);
    EXPECT_EQ(taken, c.taken);
    std::vector<WPARAM> rest;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) rest.push_back(msg.wParam);
    // What remains is the posting order minus what was taken; for "range" that is 1, 5, 6.
    std::vector<WPARAM> expectedRest;
    for (const Seen& m : posted) {
      if (std::find(c.taken.begin(), c.taken.end(), m.wParam) == c.taken.end()) {
        expectedRest.push_back(m.wParam);
      }
    }
    EXPECT_EQ(rest, expectedRest);
  }
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST(MessageLoop, PeekWithoutRemoveLeavesTheMessage) {
  MSG msg;
  ASSERT_TRUE(PostThreadMessage(GetCurrentThreadId(), WM_USER + 7, 70, 0));
  // PM_NOREMOVE fills msg but leaves the message queued, so the PM_REMOVE that follows takes the
  // same one.
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_USER + 7);
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 70u);
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
}

// Two threads bounce a counter through PostMessage; each blocks in GetMessage until the
// other's post wakes it.
TEST(MessageLoop, PostsFromAnotherThreadWakeABlockedGetMessage) {
  // Each round is one post from this thread and one reply from the worker, so 500 rounds are 1000
  // wakeups of a blocked GetMessage.
  constexpr WPARAM kRounds = 500;
  std::atomic<HWND> peer{0};
  const DWORD mainThread = GetCurrentThreadId();
  // A thread has a queue once it has asked for messages; posts to a thread without
  // one are refused. Make ours before the worker can post to it.
  MSG probe;
  PeekMessage(&probe, 0, 0, 0, PM_NOREMOVE);
  std::thread worker([&] {
    const HWND mine = MakeTestWindow();
    // Stored before "ready" is posted, so once this thread has received WM_USER it reads the
    // worker's real window.
    peer = mine;
    EXPECT_TRUE(PostThreadMessage(mainThread, WM_USER, 0, 0));  // "ready"
    MSG msg;
    while (GetMessage(&msg, 0, 0, 0) > 0) {
      // Only WM_USER + 1 is answered, with wParam one higher, back to this thread's queue.
      if (msg.message == WM_USER + 1) PostThreadMessage(mainThread, WM_USER + 1, msg.wParam + 1, 0);
    }
    DestroyWindow(mine);
  });
  MSG msg;
  // Blocks until the worker's "ready" arrives, after which peer is set.
  ASSERT_GT(GetMessage(&msg, 0, 0, 0), 0);
  ASSERT_EQ(msg.message, WM_USER);
  WPARAM value = 0;
  while (value < kRounds) {
    ASSERT_TRUE(PostMessage(peer, WM_USER + 1, value, 0));
    ASSERT_GT(GetMessage(&msg, 0, 0, 0), 0);
    ASSERT_EQ(msg.message, WM_USER + 1);
    // The reply must be exactly one more than what was sent, so a lost, repeated or reordered
    // message fails here.
    ASSERT_EQ(msg.wParam, value + 1);
    value = msg.wParam;
  }
  // WM_QUIT makes the worker's GetMessage return 0, ending its loop so it can destroy its window
  // and be joined.
  ASSERT_TRUE(PostMessage(peer, WM_QUIT, 0, 0));
  worker.join();
}

TEST(MessageLoop, MessageForADestroyedWindowIsDroppedAndLatePostsRefused) {
  int handled = 0;
  const HWND h = MakeTestWindow([&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_USER) ++handled;
    return DefWindowProc(w, m, wp, lp);
  });
  ASSERT_TRUE(PostMessage(h, WM_USER, 1, 0));
  ASSERT_TRUE(PostMessage(h, WM_USER, 2, 0));
  MSG taken;
  // Takes the first post (wParam 1) out of the queue; the second is still queued when the window
  // goes.
  ASSERT_TRUE(PeekMessage(&taken, 0, 0, 0, PM_REMOVE));
  ASSERT_TRUE(DestroyWindow(h));
  // Already retrieved: DispatchMessage drops it. Still queued: gone with the window.
  EXPECT_EQ(DispatchMessage(&taken), 0);
  MSG msg;
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  // Neither the retrieved nor the queued message reached the procedure.
  EXPECT_EQ(handled, 0);

  BOOL postedLate = TRUE;
  DWORD error = 0;
  std::thread([&] {
    // Posted from another thread after destruction; the refusal and its error code are read on
    // that thread.
    postedLate = PostMessage(h, WM_USER, 3, 0);
    error = GetLastError();
  }).join();
  EXPECT_FALSE(postedLate);
  EXPECT_EQ(error, ERROR_INVALID_WINDOW_HANDLE);
  // A send to a destroyed window returns 0 without calling anything.
  EXPECT_EQ(SendMessage(h, WM_USER, 4, 0), 0);
  EXPECT_EQ(handled, 0);
}

// A procedure that pumps the queue itself, as the application's ProcessMessages does.
TEST(MessageLoop, NestedPumpInsideAWindowProcedure) {
  std::vector<std::string> log;
  const HWND h = MakeTestWindow([&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m != WM_USER) return DefWindowProc(w, m, wp, lp);
    log.push_back("begin " + std::to_string(wp));
    // For wParam 1, message 3 is posted and the inner loop dispatches the queued 2, then 3, each
    // running to its end before "end 1"; 2 and 3 do not pump, so nesting stops at one level.
    if (wp == 1) {
      PostMessage(w, WM_USER, 3, 0);
      MSG inner;
      while (PeekMessage(&inner, 0, 0, 0, PM_REMOVE)) DispatchMessage(&inner);
    }
    log.push_back("end " + std::to_string(wp));
    return 0;
  });
  PostMessage(h, WM_USER, 1, 0);
  PostMessage(h, WM_USER, 2, 0);
  EXPECT_EQ(larktest::PumpPending(), 1);  // the other two ran inside the first
  const std::vector<std::string> expected = {"begin 1", "begin 2", "end 2",
                                             "begin 3", "end 3",   "end 1"};
  EXPECT_EQ(log, expected);
  DestroyWindow(h);
}

TEST(MessageLoop, QuitEndsGetMessageLoopWithItsExitCodeAfterPendingPosts) {
  std::vector<WPARAM> handled;
  const HWND h = MakeTestWindow([&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_USER) handled.push_back(wp);
    return DefWindowProc(w, m, wp, lp);
  });
  PostMessage(h, WM_USER, 1, 0);
  PostQuitMessage(7);
  PostMessage(h, WM_USER, 2, 0);  // posted after the quit request, still delivered first
  MSG msg;
  BOOL r;
  while ((r = GetMessage(&msg, 0, 0, 0)) > 0) DispatchMessage(&msg);
  EXPECT_EQ(r, FALSE);
  EXPECT_EQ(msg.message, WM_QUIT);
  // The code given to PostQuitMessage comes back in wParam.
  EXPECT_EQ(msg.wParam, 7u);
  EXPECT_EQ(handled, (std::vector<WPARAM>{1, 2}));
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));  // returned once
  DestroyWindow(h);
}

TEST(MessageLoop, SendMessageOnTheSameThreadCallsTheProcedureAtOnce) {
  const HWND h = MakeTestWindow([](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_USER) return static_cast<LRESULT>(wp * 2 + lp);
    return DefWindowProc(w, m, wp, lp);
  });
  // The procedure computes 20 * 2 + 2 = 42 and SendMessage returns it directly.
  EXPECT_EQ(SendMessage(h, WM_USER, 20, 2), 42);
  MSG msg;
  // A same-thread send goes through no queue, so nothing is left to peek.
  EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  DestroyWindow(h);
}

TEST(MessageLoop, SendMessageFromAnotherThreadIsDeliveredByTheOwnerBeforePostedMessages) {
  std::vector<std::string> log;
  DWORD procThread = 0;
  const HWND h = MakeTestWindow([&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_USER + 1) {
      procThread = GetCurrentThreadId();
      log.push_back("sent");
      return static_cast<LRESULT>(wp + 1);
    }
    if (m == WM_USER + 2) log.push_back("posted");
    return DefWindowProc(w, m, wp, lp);
  });
  PostMessage(h, WM_USER + 2, 0, 0);
  std::atomic<LRESULT> result{-1};
  // The sender thread blocks in SendMessage until this thread delivers the message.
  std::thread sender([&] { result = SendMessage(h, WM_USER + 1, 41, 0); });
  // Wait (without delivering) until the sent message is queued.
  while (HIWORD(GetQueueStatus(QS_SENDMESSAGE)) == 0) std::this_thread::yield();
  // Pumping delivers the waiting sent message before the post queued earlier, giving the log order
  // "sent", then "posted".
  ASSERT_TRUE(larktest::PumpUntil([&] { return result != -1; }));
  sender.join();
  EXPECT_EQ(result, 42);
  // The procedure ran on the window's own thread, not on the sender's.
  EXPECT_EQ(procThread, GetCurrentThreadId());
  EXPECT_EQ(log, (std::vector<std::string>{"sent", "posted"}));
  DestroyWindow(h);
}

// Thread A sends to B's window, whose procedure sends back to A's window while A waits.
TEST(MessageLoop, ThreadsSendingToEachOtherDoNotLockUp) {
  const HWND mine = MakeTestWindow([](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_USER) {
      const HWND back = static_cast<HWND>(wp);
      // Runs on this thread while the worker waits in its SendMessage; the worker must deliver
      // this send back to its own window while waiting, and the result is 5 + 100 = 105.
      return SendMessage(back, WM_USER + 1, 0, 0) + 100;
    }
    return DefWindowProc(w, m, wp, lp);
  });
  std::atomic<LRESULT> result{-1};
  std::thread worker([&] {
    const HWND theirs = MakeTestWindow([](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
      if (m == WM_USER + 1) return 5;
      return DefWindowProc(w, m, wp, lp);
    });
    // The worker's window travels in wParam so the procedure knows where to send back.
    result = SendMessage(mine, WM_USER, theirs, 0);
    DestroyWindow(theirs);
  });
  ASSERT_TRUE(larktest::PumpUntil([&] { return result != -1; }));
  worker.join();
  EXPECT_EQ(result, 105);
  DestroyWindow(mine);
}

TEST(MessageLoop, WindowDestroyedWhileASendToItIsInProgress) {
  HWND h = 0;
  h = MakeTestWindow([&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_USER) {
      // The procedure destroys its own window mid-send; the sender still receives the 9 returned
      // after it.
      DestroyWindow(w);
      return 9;
    }
    return DefWindowProc(w, m, wp, lp);
  });
  std::atomic<LRESULT> result{-1};
  std::thread sender([&] { result = SendMessage(h, WM_USER, 0, 0); });
  ASSERT_TRUE(larktest::PumpUntil([&] { return result != -1; }));
  sender.join();
  EXPECT_EQ(result, 9);
  EXPECT_FALSE(IsWindow(h));
}

TEST(MessageLoop, SendToAThreadThatEndsWithoutAnsweringReturnsZero) {
  std::atomic<HWND> theirs{0};
  std::atomic<bool> release{false};
  std::thread owner([&] {
    theirs = MakeTestWindow();
    while (!release) std::this_thread::yield();  // never looks at its queue
  });
  while (theirs == 0) std::this_thread::yield();
  std::atomic<LRESULT> result{-1};
  // Whether the send reaches the owner before or after it ends, the result is 0: either the owner
  // ends without answering or the window is already gone.
  std::thread sender([&] { result = SendMessage(theirs, WM_USER, 0, 0); });
  release = true;
  owner.join();
  sender.join();
  EXPECT_EQ(result, 0);
  // The window went away with the thread that created it.
  EXPECT_FALSE(IsWindow(theirs));
}

TEST(MessageLoop, RegisterWindowMessageNumbersByNameIgnoringCase) {
  const UINT a = RegisterWindowMessage("Larkspool.TestMessage");
  // Registered numbers lie between 0xC000 and 0xFFFF.
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  // Names differing only in case get the same number, and asking again for the same name repeats
  // it.
  EXPECT_EQ(RegisterWindowMessage("LARKSPOOL.testmessage"), a);
  EXPECT_EQ(RegisterWindowMessage("Larkspool.TestMessage"), a);
  const UINT b = RegisterWindowMessage("Larkspool.OtherMessage");
  EXPECT_NE(b, a);
  EXPECT_GE(b, 0xC000u);
  // An empty name is refused with 0 and ERROR_INVALID_PARAMETER; a null name also gives 0.
  EXPECT_EQ(RegisterWindowMessage(""), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegisterWindowMessage(nullptr), 0u);
}

TEST(MessageLoop, MsgWaitAnswersObjectWhenAMessageIsPosted) {
  PostThreadMessage(GetCurrentThreadId(), WM_USER, 0, 0);
  // With no handles, WAIT_OBJECT_0 (index 0, equal to the handle count) means input is waiting;
  // the message posted above is already there.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0);
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));

  const DWORD me = GetCurrentThreadId();
  std::thread poster([me] { PostThreadMessage(me, WM_USER, 1, 0); });
  // Blocks until the other thread's post arrives, which QS_ALLPOSTMESSAGE wakes on.
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLPOSTMESSAGE),
            WAIT_OBJECT_0);
  poster.join();
  ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 1u);

  // A count of one with a null handle array fails rather than waiting.
  EXPECT_EQ(MsgWaitForMultipleObjects(1, nullptr, FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
}

TEST(MessageLoop, MsgWaitTimesOutOnTheRealClock) {
  const UInt64 start = GetTickCount64();
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 30, QS_ALLINPUT), WAIT_TIMEOUT);
  // The 30 ms timeout is measured on the tick clock, so the wait must have lasted at least that
  // long.
  EXPECT_GE(GetTickCount64() - start, 30u);
}

TEST(MessageLoop, WatchedFdCallbackRunsInsideTheWait) {
  Pipe p;
  DWORD callbackThread = 0;
  uint32_t events = 0;
  // The callback runs on the thread that waits, inside GetMessage; it drains the pipe and posts
  // the thread message that GetMessage then returns.
  LoopWatchFd(p.readFd, EPOLLIN, [&](uint32_t ev) {
    callbackThread = GetCurrentThreadId();
    events = ev;
    p.Take();
    PostThreadMessage(GetCurrentThreadId(), WM_USER + 3, 0, 0);
  });
  // The write comes from another thread while this one is already blocked or about to block.
  std::thread writer([&] { p.Put(); });
  MSG msg;
  ASSERT_GT(GetMessage(&msg, 0, 0, 0), 0);  // woken by the fd, answered by its callback
  writer.join();
  EXPECT_EQ(msg.message, WM_USER + 3);
  EXPECT_EQ(callbackThread, GetCurrentThreadId());
  EXPECT_TRUE(events & EPOLLIN);
}

// Both pipes are ready in the same wait; whichever callback runs first removes both
// registrations, so the other must not run.
TEST(MessageLoop, WatchedFdCallbackCanUnwatchItselfAndOthersInTheSameBatch) {
  Pipe p1;
  Pipe p2;
  int calls = 0;
  auto callback = [&](uint32_t) {
    ++calls;
    LoopUnwatchFd(p1.readFd);
    LoopUnwatchFd(p2.readFd);
  };
  LoopWatchFd(p1.readFd, EPOLLIN, callback);
  LoopWatchFd(p2.readFd, EPOLLIN, callback);
  p1.Put();
  p2.Put();
  LoopWaitReal(1000);
  EXPECT_EQ(calls, 1);
  LoopWaitReal(20);  // both fds are still readable, but nobody watches them
  EXPECT_EQ(calls, 1);
}

TEST(MessageLoop, WatchedFdReplacedByAnotherCallbackInTheSameBatchRunsOnlyTheNewOne) {
  Pipe p1;
  Pipe p2;
  std::vector<std::string> log;
  bool replaced = false;
  auto makeOld = [&](const std::string& name, int ownFd, int otherFd,
                     const std::string& otherName) {
    return [&, name, ownFd, otherFd, otherName](uint32_t) {
      log.push_back("old " + name);
      // The guard makes a second old callback log its name and do nothing else, so if it ran,
      // log[1] would be "old …" and the check below would fail.
      if (replaced) return;
      replaced = true;
      LoopUnwatchFd(ownFd);
      // Registering the other pipe's descriptor again replaces its old callback, which is still
      // due in the same batch; only this new one may run, on a later wait, since that pipe still
      // holds its byte.
      LoopWatchFd(otherFd, EPOLLIN, [&, otherFd, otherName](uint32_t) {
        log.push_back("new " + otherName);
        LoopUnwatchFd(otherFd);
      });
    };
  };
  LoopWatchFd(p1.readFd, EPOLLIN, makeOld("1", p1.readFd, p2.readFd, "2"));
  LoopWatchFd(p2.readFd, EPOLLIN, makeOld("2", p2.readFd, p1.readFd, "1"));
  p1.Put();
  p2.Put();
  LoopWaitReal(1000);
  ASSERT_EQ(log.size(), 1u);
  // Strips "old " to get the name of the pipe whose callback ran first.
  const std::string first = log[0].substr(4);
  const std::string other = first == "1" ? "2" : "1";
  ASSERT_TRUE(larktest::PumpUntil([&] { return log.size() >= 2; }, 2000));
  EXPECT_EQ(log[1], "new " + other);
  // The new callback unwatched its descriptor, so no further entry may appear.
  LoopWaitReal(20);
  EXPECT_EQ(log.size(), 2u);
}

TEST(MessageLoop, ChangingWatchedEventsTurnsCallbacksOffAndOn) {
  Pipe p;
  int calls = 0;
  LoopWatchFd(p.readFd, EPOLLIN, [&](uint32_t) { ++calls; });
  // Events of 0 keep the registration but stop callbacks, although the pipe becomes readable.
  LoopChangeFd(p.readFd, 0);
  p.Put();
  LoopWaitReal(20);
  EXPECT_EQ(calls, 0);
  LoopChangeFd(p.readFd, EPOLLIN);
  EXPECT_TRUE(larktest::PumpUntil([&] { return calls > 0; }, 2000));
  // Drains the byte so the readable pipe does not keep firing while it is torn down.
  p.Take();
}

TEST(MessageLoop, WatchingAnInvalidFdIsRefused) {
  SetLastError(0);
  LoopWatchFd(-1, EPOLLIN, [](uint32_t) {});
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  LoopUnwatchFd(-1);  // unknown fds are ignored
}

TEST(MessageLoop, PostQueueHasALimit) {
  const DWORD me = GetCurrentThreadId();
  int accepted = 0;
  while (PostThreadMessage(me, WM_USER, 0, 0)) ++accepted;
  EXPECT_EQ(accepted, 10000);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
  // Pumping dispatches all 10000, after which a post is accepted again.
  EXPECT_EQ(larktest::PumpPending(), 10000);
  EXPECT_TRUE(PostThreadMessage(me, WM_USER, 0, 0));
  // Empties the queue again for the tests that follow.
  larktest::PumpPending();
}

TEST(MessageLoop, ThreadIdsAreSmallStableAndDistinct) {
  const DWORD mine = GetCurrentThreadId();
  EXPECT_EQ(GetCurrentThreadId(), mine);
  EXPECT_EQ(MainThreadID(), mine);  // the tests run on the process's first thread
  DWORD other = 0;
  std::thread([&] { other = GetCurrentThreadId(); }).join();
  EXPECT_NE(other, mine);
  EXPECT_NE(other, 0u);
  // Posting to the id of a thread that has ended is refused with ERROR_INVALID_THREAD_ID.
  EXPECT_FALSE(PostThreadMessage(other, WM_USER, 0, 0));  // that thread has ended
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
}

}  // namespace
