// Pasting from other programs: the clipboard read against owners of the tests' own
// (tests/tools/clipboard_owner.py) that behave as real programs sometimes do, on an
// Xvfb started by each test. The waits for an owner's answer run on the virtual
// clock: a helper thread moves it on once the owner has done what the test is
// about, so no outcome depends on how fast anything runs.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/mshtml/Commands.h"
#include "platform/mshtml/Document.h"
#include "platform/mshtml/HtmlClipboard.h"
#include "platform/mshtml/TextRange.h"
#include "platform/sim/Clock.h"
#include "platform/win/Clipboard.h"
#include "platform/win/Gdi.h"
#include "platform/win/GlobalMemory.h"
#include "platform/win/Input.h"
#include "platform/win/Messages.h"
#include "platform/win/SimHooks.h"
#include "platform/win/Window.h"
#include "platform/x11/X11Display.h"
#include "tests/support/Peers.h"
#include "tests/support/Pump.h"
#include "tests/support/XServer.h"
// Last: Xlib's macros (Status, Bool, ...) must not meet the headers above.
#include "platform/x11/XlibIncludes.h"

namespace {

const std::string kOwnerScript = LARK_TEST_DATA "/../tools/clipboard_owner.py";

// The characters typed into the test's window, in order.
std::string gTyped;

constexpr COLORREF kWindowColour = RGB(0x20, 0x80, 0xc0);

LRESULT FilledProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CHAR) gTyped.push_back(static_cast<char>(wParam));
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hWnd, &ps);
    RECT client;
    GetClientRect(hWnd, &client);
    HBRUSH brush = CreateSolidBrush(kWindowColour);
    FillRect(dc, &client, brush);
    DeleteObject(brush);
    EndPaint(hWnd, &ps);
    return 0;
  }
  return DefWindowProc(hWnd, msg, wParam, lParam);
}

// The text of a Windows-1252 string as it shows in a failed check.
std::string Shown(const std::optional<std::string>& text) {
  if (!text) return "(no text)";
  std::string out = "\"";
  for (unsigned char c : text->substr(0, 80)) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", c);
    out += c >= 0x20 && c < 0x7f ? std::string(1, static_cast<char>(c)) : std::string(hex);
  }
  return out + (text->size() > 80 ? "...\" (" + std::to_string(text->size()) + " bytes)" : "\"");
}

// The owner's text of `incr BYTES` in Windows-1252: records "0000000 \xe9|" of 11
// UTF-8 bytes each, at least bytes of them.
std::string PiecewiseText(size_t bytes) {
  std::string out;
  char record[32];
  for (size_t i = 0; i < (bytes + 10) / 11; ++i) {
    std::snprintf(record, sizeof record, "%07zu \xe9|", i);
    out += record;
  }
  return out;
}

class X11Clipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    gTyped.clear();
    ASSERT_TRUE(server_.Start(1024, 768, 24));
    ASSERT_TRUE(larkx11::UseX11Display(server_.Display()));
    WNDCLASS wc{};
    wc.lpfnWndProc = FilledProc;
    wc.lpszClassName = "X11ClipboardTestWindow";
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    RegisterClass(&wc);
  }
  void TearDown() override {
    if (sim::IsVirtualClock()) sim::UseRealClock();
    if (IsWindow(top_)) DestroyWindow(top_);
    larkx11::CloseX11Display();
    larktest::PumpPending();
  }

  // A window filled with kWindowColour, shown active (it has the server's input focus).
  HWND ShowWindowOnScreen() {
    top_ = CreateWindowEx(0, "X11ClipboardTestWindow", "X11 clipboard test", WS_OVERLAPPEDWINDOW, 100, 80, 320, 240, 0,
                          0, 0, nullptr);
    SetForegroundWindow(top_);
    ShowWindow(top_, SW_SHOW);
    UpdateWindow(top_);
    larktest::PumpUntilIdle();
    return top_;
  }

  // Puts Windows-1252 text on the clipboard.
  static void PutText(const std::string& text) {
    ASSERT_TRUE(OpenClipboard(0));
    EmptyClipboard();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    std::memcpy(GlobalLock(block), text.c_str(), text.size() + 1);
    GlobalUnlock(block);
    SetClipboardData(CF_TEXT, block);
    CloseClipboard();
  }

  // The clipboard's text as a paste reads it; none when there is no text.
  static std::optional<std::string> ReadText() {
    if (!OpenClipboard(0)) return std::nullopt;
    std::optional<std::string> text;
    if (HGLOBAL block = GetClipboardData(CF_TEXT)) {
      text = static_cast<const char*>(GlobalLock(block));
      GlobalUnlock(block);
    }
    CloseClipboard();
    return text;
  }

  // ReadText on the virtual clock. A helper thread moves the clock past any wait for an
  // answer once expire() holds; if the read has not ended 30 s after it began, it does
  // so anyway (the read was stuck: a failed check, not a hang).
  static std::optional<std::string> ReadTextExpiringWhen(const std::function<bool()>& expire) {
    sim::UseVirtualClock(sim::NowMs());
    std::atomic<bool> done{false};
    bool stuck = false;
    std::thread mover([&] {
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      bool expired = false;
      while (!done && !(expired = expire()) && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (done) return;
      stuck = !expired;
      sim::AdvanceClock(60000);
    });
    const std::optional<std::string> text = ReadText();
    done = true;
    mover.join();
    sim::UseRealClock();
    EXPECT_FALSE(stuck) << "the read still waited after 30 s: the owner or the clipboard hung";
    return text;
  }
  static std::optional<std::string> ReadTextWithoutExpiring() {
    return ReadTextExpiringWhen([] { return false; });
  }

  // Starts the owner with its arguments and waits until it holds the clipboard.
  void StartOwner(larktest::PeerProcess& owner, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/python3", kOwnerScript};
    argv.insert(argv.end(), args.begin(), args.end());
    ASSERT_TRUE(owner.Start(argv, {}, {{"DISPLAY", server_.Display()}}));
    ASSERT_TRUE(owner.WaitForOutput("owns the clipboard")) << owner.Log();
  }

  // What xclip reads of the clipboard as target (run beside the test's loop, which
  // answers it).
  std::string ReadOutside(const std::string& target) {
    larktest::PeerProcess reader;
    EXPECT_TRUE(reader.Start({"env", "DISPLAY=" + server_.Display(), larktest::RequireProgram("xclip"), "-o",
                              "-selection", "clipboard", "-target", target}));
    EXPECT_TRUE(larktest::PumpUntil([&] { return !reader.Running(); }, 10000)) << "xclip -target " << target;
    return reader.Log();
  }

  larktest::XvfbServer server_;
  HWND top_ = 0;
};

// The program's own text is read only while the program holds the clipboard. Once
// another holds it, a paste takes that holder's text, read by the type its answer
// names; a holder that gives no text, or no holder, leaves no text (nor the HTML
// engine's own copy).
TEST_F(X11Clipboard, APasteTakesWhatTheHolderGivesNow) {
  mshtml::Document doc;
  doc.LoadHTML(u"<p>one <b>two</b> three</p>");
  doc.SetDesignMode(u"on");
  mshtml::TextRange range(doc.GetBody());
  range.SetRange(4, 7);
  doc.GetSelection()->Select(range);
  ASSERT_EQ(mshtml::ExecCommand(doc, u"Copy", false, nullptr, nullptr), S_OK);
  EXPECT_EQ(Shown(ReadTextWithoutExpiring()), Shown("two"));
  EXPECT_TRUE(mshtml::ClipboardHasFragment());
  {
    larktest::PeerProcess image;
    StartOwner(image, {"image"});
    EXPECT_EQ(Shown(ReadTextWithoutExpiring()), Shown(std::nullopt)) << "an image alone";
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_FALSE(mshtml::ClipboardHasFragment());
  }
  // The image's owner has ended: nobody holds the clipboard.
  EXPECT_EQ(Shown(ReadTextWithoutExpiring()), Shown(std::nullopt)) << "nobody";
  {
    larktest::PeerProcess latin1;
    StartOwner(latin1, {"latin1"});
    EXPECT_EQ(Shown(ReadTextWithoutExpiring()), Shown("caf\xe9")) << "STRING given for UTF8_STRING";
  }
  PutText("new");
  EXPECT_EQ(Shown(ReadTextWithoutExpiring()), Shown("new"));
}

// An answer that comes after its request was given up is not taken for the next
// request's: the first paste finds no text, the second the owner's.
TEST_F(X11Clipboard, ALateAnswerIsNotTakenForALaterRequest) {
  PutText("OLD");
  larktest::PeerProcess owner;
  StartOwner(owner, {"late"});
  EXPECT_EQ(Shown(ReadTextExpiringWhen([&] { return owner.Log().find("holding") != std::string::npos; })),
            Shown(std::nullopt));
  EXPECT_EQ(Shown(ReadTextWithoutExpiring()), Shown("\xe9"));
  EXPECT_NE(owner.Log().find("stale answer gone"), std::string::npos) << owner.Log();
}

// Text sent piecewise (INCR) arrives whole, an accented letter cut by a piece's end
// included.
TEST_F(X11Clipboard, TextSentPiecewiseArrivesWhole) {
  PutText("OLD");
  for (const size_t bytes : {size_t{300000}, size_t{10000000}}) {
    SCOPED_TRACE(bytes);
    larktest::PeerProcess owner;
    StartOwner(owner, {"incr", std::to_string(bytes)});
    const std::optional<std::string> text = ReadTextWithoutExpiring();
    const std::string expected = PiecewiseText(bytes);
    ASSERT_TRUE(text.has_value()) << owner.Log();
    EXPECT_EQ(text->size(), expected.size());
    EXPECT_TRUE(*text == expected) << Shown(text);
    EXPECT_TRUE(larktest::PumpUntil([&] { return owner.Log().find(" pieces") != std::string::npos; })) << owner.Log();
  }
}

// An owner that ends in the middle of a piecewise transfer leaves no text, and its end
// ends the wait at once (the virtual clock stands still meanwhile).
TEST_F(X11Clipboard, AnOwnerThatDiesMidTransferLeavesNoText) {
  PutText("OLD");
  larktest::PeerProcess owner;
  StartOwner(owner, {"dies"});
  EXPECT_EQ(Shown(ReadTextWithoutExpiring()), Shown(std::nullopt));
  EXPECT_NE(owner.Log().find("dying"), std::string::npos) << owner.Log();
}

// While the clipboard waits for an owner that never answers, the window keeps its
// pixels on the screen (covered and uncovered by the owner) and follows a move; the
// keys typed meanwhile arrive afterwards, in order. The paste finds no text.
TEST_F(X11Clipboard, WhileASilentOwnerIsAwaitedTheWindowKeepsDrawing) {
  HWND top = ShowWindowOnScreen();
  PutText("OLD");
  ::Display* dpy = XOpenDisplay(server_.Display().c_str());
  ASSERT_NE(dpy, nullptr);
  // The window's X window: the top-level one named as it is.
  Window xid = None;
  {
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count);
    for (unsigned i = 0; i < count; ++i) {
      char* name = nullptr;
      if (XFetchName(dpy, children[i], &name) && name != nullptr && std::strcmp(name, "X11 clipboard test") == 0) {
        xid = children[i];
      }
      if (name != nullptr) XFree(name);
    }
    if (children != nullptr) XFree(children);
  }
  // The keys the owner types go to the window with the server's input focus.
  EXPECT_TRUE(larktest::PumpUntil([&] {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    return focus == xid && xid != None;
  }));
  XCloseDisplay(dpy);
  ASSERT_NE(xid, None);
  larktest::PeerProcess owner;
  char colour[8];
  std::snprintf(colour, sizeof colour, "%02x%02x%02x", GetRValue(kWindowColour), GetGValue(kWindowColour),
                GetBValue(kWindowColour));
  StartOwner(owner, {"silent", std::to_string(xid), colour, "300", "200"});
  gTyped.clear();
  EXPECT_EQ(Shown(ReadTextExpiringWhen([&] { return owner.Log().find("typed") != std::string::npos; })),
            Shown(std::nullopt));
  const std::string log = owner.Log();
  EXPECT_NE(log.find("repainted\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("not repainted"), std::string::npos) << log;
  // Followed during the wait, before the loop ran again.
  RECT rect{};
  GetWindowRect(top, &rect);
  EXPECT_EQ(rect.left, 300);
  EXPECT_EQ(rect.top, 200);
  EXPECT_EQ(gTyped, "");
  EXPECT_TRUE(larktest::PumpUntil([] { return gTyped.size() >= 2; })) << gTyped;
  EXPECT_EQ(gTyped, "ab");
}

// The end of the session does not wait for an owner that never answers: SIGTERM,
// which the application's loop blocks to read it itself, comes while the paste waits
// (the virtual clock stands still: only the signal can end the wait before the test
// expires it after 10 s). The paste finds no text, and the signal is left pending for
// the loop.
TEST_F(X11Clipboard, TheEndOfTheSessionEndsTheWaitForAnOwnerThatNeverAnswers) {
  PutText("OLD");
  larktest::PeerProcess owner;
  StartOwner(owner, {"mute"});
  sigset_t term, saved;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &term, &saved), 0);
  const pthread_t self = pthread_self();
  const auto start = std::chrono::steady_clock::now();
  bool signalled = false, expired = false;
  EXPECT_EQ(Shown(ReadTextExpiringWhen([&] {
              if (!signalled) signalled = pthread_kill(self, SIGTERM) == 0;
              return expired = std::chrono::steady_clock::now() > start + std::chrono::seconds(10);
            })),
            Shown(std::nullopt));
  EXPECT_TRUE(signalled);
  EXPECT_FALSE(expired) << "the paste waited on for the owner";
  const timespec none{0, 0};
  EXPECT_EQ(sigtimedwait(&term, nullptr, &none), SIGTERM) << "the signal was not left for the loop";
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

// Other programs find TEXT among the targets of the program's text, given as STRING.
TEST_F(X11Clipboard, TheProgramsTextIsOfferedAsTextToo) {
  PutText("caf\xe9 \x80");
  const std::string targets = ReadOutside("TARGETS");
  for (const char* target : {"TARGETS", "UTF8_STRING", "STRING", "TEXT"}) {
    EXPECT_NE(targets.find(std::string(target) + "\n"), std::string::npos) << target << " in " << targets;
  }
  EXPECT_EQ(ReadOutside("TEXT"), "caf\xe9 ?");
}

}  // namespace
