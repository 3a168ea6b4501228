// The browser poll of one-click subscription against stand-in browsers answering over
// DDE, and the test of the addresses the poll hands on.
#include "app/BrowserWatch.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/Clock.h"
#include "platform/sim/Runtime.h"
#include "platform/win/Messages.h"
#include "tests/support/Peers.h"
#include "tests/support/StandInBrowser.h"

namespace {

// Until pred holds, looking every few milliseconds; false when limitMs of real time
// passed first.
bool WatchUntil(const std::function<bool()>& pred, int limitMs = 30000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A browser that takes every conversation and never answers it: it reads the opening
// request and keeps the connection open without a word. Counts the conversations.
class MuteBrowser {
 public:
  explicit MuteBrowser(const std::string& service) {
    const std::string path = DdeServicePath(service);
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), std::min(path.size(), sizeof addr.sun_path - 1));
    unlink(path.c_str());
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener_, 8) != 0) {
      ADD_FAILURE() << "cannot listen at " << path;
      return;
    }
    path_ = path;
    thread_ = std::thread([this] { Serve(); });
  }
  ~MuteBrowser() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (int fd : open_) close(fd);
    if (listener_ >= 0) close(listener_);
    if (!path_.empty()) unlink(path_.c_str());
  }
  // Conversations whose opening request (and so the client's wait) has begun.
  int Conversations() const { return conversations_; }
  bool WaitForConversations(int n) { return WatchUntil([&] { return conversations_ >= n; }); }

 private:
  void Serve() {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      open_.push_back(fd);
      // The frame head, then its payload (the topic).
      char head[5];
      if (recv(fd, head, sizeof head, MSG_WAITALL) != 5) continue;
      const uint32_t len = (uint32_t{static_cast<uint8_t>(head[1])} << 24) |
                           (uint32_t{static_cast<uint8_t>(head[2])} << 16) |
                           (uint32_t{static_cast<uint8_t>(head[3])} << 8) | static_cast<uint8_t>(head[4]);
      std::string topic(len, '\0');
      if (len > 0 && recv(fd, topic.data(), len, MSG_WAITALL) != static_cast<ssize_t>(len)) continue;
      ++conversations_;
    }
  }

  int listener_ = -1;
  std::string path_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> conversations_{0};
  std::vector<int> open_;
};

// The browser poll runs on the virtual clock: no wait of a conversation runs out
// unless a test moves the clock, whatever the load of the machine.
class BrowserWatch : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::SetRuntimeFolder(runtime_.Path());
    sim::UseVirtualClock(0);
  }
  void TearDown() override { sim::UseRealClock(); }

  // One poll while `script` runs on another thread, where it waits for the signs
  // that the poll is waiting and moves the clock on. A poll still held once the
  // script is done is freed by moving the clock a minute at a time, so that a poll
  // that waits too long fails the test instead of hanging it. *took receives the
  // time the poll took on the clock.
  AnsiString PollWhile(const std::function<void()>& script, UInt64* took = nullptr) {
    std::atomic<bool> done{false};
    std::thread helper([&] {
      if (script) script();
      if (WatchUntil([&] { return done.load(); })) return;
      ADD_FAILURE() << "the poll is still waiting";
      while (!done) {
        sim::AdvanceClock(60000);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    const UInt64 start = GetTickCount64();
    AnsiString u = Poll();
    if (took != nullptr) *took = GetTickCount64() - start;
    done = true;
    helper.join();
    return u;
  }
  // How many conversations the stand-in browser k was asked to open.
  size_t ConnectsOf(size_t k) {
    const std::string log = browsers_[k]->Log();
    size_t n = 0;
    for (size_t at = log.find("connect "); at != std::string::npos; at = log.find("connect ", at + 1)) ++n;
    return n;
  }

  void Start(const std::string& service, const std::vector<std::string>& script) {
    browsers_.push_back(std::make_unique<larktest::StandInBrowser>());
    ASSERT_TRUE(browsers_.back()->Start(LARK_STAND_IN_BROWSER, runtime_.Path(), service, script));
  }
  AnsiString Poll() { return GetBrowserUrl(dde_, urls_); }

  larktest::TempDir runtime_;
  std::vector<std::unique_ptr<larktest::StandInBrowser>> browsers_;
  TDdeClientConv dde_{nullptr};
  TBrowserUrls urls_;
};

TEST_F(BrowserWatch, NoBrowserGivesNothing) {
  EXPECT_EQ(Poll(), "");
  EXPECT_EQ(Poll(), "");
}

// The same address stays in the browser: it is taken once. An address shown again
// after another one is taken again.
TEST_F(BrowserWatch, EachNewAddressOfInternetExplorerIsTakenOnce) {
  Start("IExplore", {R"(reply "http://127.0.0.1:8080/feed.xml","My feed","")",
                     R"(reply "http://127.0.0.1:8080/feed.xml","My feed","")",
                     R"(reply "http://127.0.0.1:8080/page.html","A page","")",
                     R"(reply "http://127.0.0.1:8080/feed.xml","My feed","")"});
  EXPECT_EQ(Poll(), "http://127.0.0.1:8080/feed.xml");
  EXPECT_EQ(Poll(), "");
  EXPECT_EQ(Poll(), "http://127.0.0.1:8080/page.html");
  EXPECT_EQ(Poll(), "http://127.0.0.1:8080/feed.xml");
  EXPECT_EQ(Poll(), "");
  EXPECT_EQ(urls_.LastIeUrl, "http://127.0.0.1:8080/feed.xml");
  EXPECT_NE(browsers_[0]->Log().find("request 1 0xFFFFFFFF,sURL,sTitle"), std::string::npos)
      << browsers_[0]->Log();
}

// Firefox is asked only while Internet Explorer has nothing new.
TEST_F(BrowserWatch, FirefoxIsAskedWhenInternetExplorerHasNothingNew) {
  Start("IExplore", {R"(reply "http://ie/feed","t")", R"(reply "http://ie/feed","t")", "none",
                     R"(reply "http://ie/other","t")"});
  Start("Firefox", {R"(reply "http://ff/feed","t")", R"(reply "http://ff/feed","t")"});
  EXPECT_EQ(Poll(), "http://ie/feed");
  EXPECT_EQ(Poll(), "http://ff/feed");  // IE unchanged
  EXPECT_EQ(Poll(), "");                // IE has none, Firefox unchanged
  EXPECT_EQ(Poll(), "http://ie/other");
  EXPECT_EQ(browsers_[1]->Log().find("(3)"), std::string::npos) << "Firefox asked although IE had news";
}

TEST_F(BrowserWatch, FirefoxAloneIsWatched) {
  Start("Firefox", {R"(reply "http://ff/a","t","x")", R"(reply "http://ff/a","t")", R"(reply "http://ff/b","t")"});
  EXPECT_EQ(Poll(), "http://ff/a");
  EXPECT_EQ(Poll(), "");
  EXPECT_EQ(Poll(), "http://ff/b");
}

// The address lies between the first character and the first quote and comma;
// without such an end the rest of the reply is the address.
TEST_F(BrowserWatch, RepliesAreCutToTheAddress) {
  Start("IExplore", {R"(reply "http://a/x?q="b",c","title")", "reply xhttp://no-end", "reply \"", "reply ",
                     R"(reply "","empty address")"});
  EXPECT_EQ(Poll(), "http://a/x?q=\"b");
  EXPECT_EQ(Poll(), "http://no-end");
  EXPECT_EQ(Poll(), "");  // a lone quote leaves nothing
  EXPECT_EQ(Poll(), "");
  EXPECT_EQ(Poll(), "");
}

// A browser that answers garbage, too much or never within the poll's limits leaves
// the poll empty and the next poll working.
TEST_F(BrowserWatch, BrokenAnswersLeaveThePollEmpty) {
  Start("IExplore", {"garbage", "oversize", "close", R"(reply "http://ie/after","t")"});
  for (int k = 0; k < 3; ++k) EXPECT_EQ(Poll(), "") << k;
  EXPECT_EQ(Poll(), "http://ie/after");
}

// A browser that takes the conversation, or the request, and never answers holds
// the poll for less than half a second each: Internet Explorer never acknowledges,
// Firefox never answers the request, and the whole poll is over within a second.
// Until their back-off has passed neither is asked again, and the poll waits for
// nothing.
TEST_F(BrowserWatch, ABrowserThatNeverAnswersHoldsThePollWellUnderASecond) {
  MuteBrowser ie("IExplore");
  Start("Firefox", {"silent"});
  UInt64 took = 0;
  EXPECT_EQ(PollWhile(
                [&] {
                  ASSERT_TRUE(ie.WaitForConversations(1));
                  sim::AdvanceClock(400);
                  ASSERT_TRUE(browsers_[0]->Process().WaitForOutput("(1)", 30000));
                  sim::AdvanceClock(400);
                },
                &took),
            "");
  EXPECT_LT(took, 1000u);

  EXPECT_EQ(PollWhile({}, &took), "");
  EXPECT_EQ(took, 0u);
  EXPECT_EQ(ie.Conversations(), 1);
  EXPECT_EQ(ConnectsOf(0), 1u) << browsers_[0]->Log();
}

// A browser that lets the wait run out rests before it is asked again: first for
// kBrowserFirstBackOffMs, then twice as long each time, never longer than a minute.
TEST_F(BrowserWatch, AMuteBrowserIsAskedAgainAfterABackOffThatDoubles) {
  MuteBrowser ie("IExplore");
  UInt64 rest = kBrowserFirstBackOffMs;
  for (int k = 1; k <= 7; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(PollWhile([&] {
                ASSERT_TRUE(ie.WaitForConversations(k));
                sim::AdvanceClock(kBrowserWaitMs);
              }),
              "");
    EXPECT_EQ(ie.Conversations(), k);
    sim::AdvanceClock(rest - 1);
    EXPECT_EQ(PollWhile({}), "");
    EXPECT_EQ(ie.Conversations(), k) << "asked while resting " << rest << " ms";
    sim::AdvanceClock(1);
    rest = std::min(rest * 2, kBrowserMaxBackOffMs);
  }
  EXPECT_EQ(rest, 60000u);
}

// An answer ends the back-off: the next silence rests the first length again. A
// browser that answers at once, even with nothing, never rests.
TEST_F(BrowserWatch, AnAnswerEndsTheBackOff) {
  Start("IExplore", {"none"});
  Start("Firefox", {"silent", R"(reply "http://ff/a","t")", "silent"});
  EXPECT_EQ(PollWhile([&] {
              ASSERT_TRUE(browsers_[1]->Process().WaitForOutput("(1)", 30000));
              sim::AdvanceClock(kBrowserWaitMs);
            }),
            "");
  sim::AdvanceClock(kBrowserFirstBackOffMs);
  EXPECT_EQ(PollWhile({}), "http://ff/a");
  sim::AdvanceClock(1000);
  EXPECT_EQ(PollWhile([&] {
              ASSERT_TRUE(browsers_[1]->Process().WaitForOutput("(3)", 30000));
              sim::AdvanceClock(kBrowserWaitMs);
            }),
            "");
  sim::AdvanceClock(kBrowserFirstBackOffMs - 1);
  EXPECT_EQ(PollWhile({}), "");
  EXPECT_EQ(ConnectsOf(1), 3u) << browsers_[1]->Log();
  sim::AdvanceClock(1);
  EXPECT_EQ(PollWhile([&] {
              ASSERT_TRUE(browsers_[1]->Process().WaitForOutput("(4)", 30000));
              sim::AdvanceClock(kBrowserWaitMs);
            }),
            "");
  // Internet Explorer answered "none" every time and was asked at every poll.
  EXPECT_EQ(ConnectsOf(0), 5u) << browsers_[0]->Log();
}

TEST(BrowserUrlFilter, OnlyPlainWebPagesAreFetched) {
  const struct {
    const char* url;
    bool fetched;
  } cases[] = {
      {"http://127.0.0.1/feed.xml", true},
      {"http://example.org/podcast/rss", true},
      {"", false},
      {"about:blank", false},
      {"https://example.org/feed.xml", false},
      {"ftp://example.org/feed.xml", false},
      {"http://www.google.com/search?q=rss", false},
      {"http://example.org/show.mp3", false},
      {"http://example.org/show.mp3?x=1", false},
      {"http://example.org/clip.mov", false},
      {"http://example.org/clip.m4v", false},
      {"http://example.org/show.MP3", true},  // compared as written
      {"HTTP://example.org/feed", false},
      {"view-source:http://example.org/feed", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsBrowserUrlToFetch(c.url), c.fetched) << c.url;
}

}  // namespace
