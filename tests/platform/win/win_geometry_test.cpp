// Window geometry and state: the messages of creation, showing, sizing, activation and
// destruction in the platform's order, rectangles and coordinates, z-order and owners.
#include <gtest/gtest.h>

#include "platform/win/Input.h"
#include "platform/win/Window.h"
#include "tests/platform/win/win_window_fixture.h"
#include "tests/support/Pump.h"

namespace {

using larktest::MakeWindow;
using larktest::MessageLog;

// A 300 x 200 window whose client area, with a sizing frame of 4 and a caption of 19, is 292 x 173
// at (104, 73); later tests use these derived numbers.
constexpr RECT kRect{100, 50, 400, 250};

// The lifecycle messages each test sets its log to keep; the expected lists below name only
// messages from this set, so adding one here can change every expectation.
const std::vector<UINT> kLifecycle = {WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE,
                                      WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED,
                                      WM_ACTIVATEAPP, WM_NCACTIVATE, WM_ACTIVATE, WM_SETFOCUS,
                                      WM_KILLFOCUS, WM_SIZE, WM_MOVE, WM_DESTROY, WM_NCDESTROY,
                                      WM_CLOSE, WM_PARENTNOTIFY};

// Only overlapped windows get WM_GETMINMAXINFO before WM_NCCREATE; a popup or child starts at
// WM_NCCREATE. Hidden windows stop at WM_CREATE, and only a visible top-level window also
// activates and takes the focus, between poschanging and poschanged.
TEST(WindowMessages, CreationInThePlatformsOrder) {
  struct Case {
    const char* name;
    DWORD style;
    bool child;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"hidden overlapped window", WS_OVERLAPPEDWINDOW, false,
       {"w getminmaxinfo", "w nccreate", "w nccalcsize", "w create"}},
      {"hidden popup", WS_POPUP, false, {"w nccreate", "w nccalcsize", "w create"}},
      {"visible overlapped window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, false,
       {"w getminmaxinfo", "w nccreate", "w nccalcsize", "w create", "w showwindow", "w poschanging",
        "w activateapp", "w ncactivate", "w activate", "w setfocus", "w poschanged", "w size", "w move"}},
      {"visible child", WS_CHILD | WS_VISIBLE, true,
       {"w nccreate", "w nccalcsize", "w create", "w showwindow", "w poschanging", "w poschanged", "w size",
        "w move"}},
      {"hidden child", WS_CHILD, true, {"w nccreate", "w nccalcsize", "w create"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageLog log;
    log.kept = kLifecycle;
    // A child needs a parent, so child cases first make a visible popup; top-level cases pass 0 as
    // the parent.
    const HWND parent = c.child ? MakeWindow(nullptr, "p", WS_POPUP | WS_VISIBLE, kRect) : 0;
    const HWND w = MakeWindow(&log, "w", c.style, c.child ? RECT{5, 5, 50, 50} : kRect, parent);
    ASSERT_NE(w, 0u);
    EXPECT_EQ(log.lines, c.expected);
    // Destroying the parent also destroys the child, so one call cleans up either kind of case.
    DestroyWindow(parent != 0 ? parent : w);
  }
}

// Size and move come only with the first showing; a later hide and show sends just showwindow and
// the position pair. SW_SHOWNA keeps activation messages out of the log.
TEST(WindowMessages, FirstShowingSendsSizeAndMoveOnce) {
  MessageLog log;
  log.kept = kLifecycle;
  const HWND w = MakeWindow(&log, "w", WS_POPUP, kRect);
  // Clearing drops the creation messages, so only what the showing sends is compared.
  log.Clear();
  // ShowWindow returns the earlier visibility: false here because the popup was hidden, true on
  // the hide below because it was shown.
  EXPECT_FALSE(ShowWindow(w, SW_SHOWNA));
  const std::vector<std::string> first = {"w showwindow", "w poschanging", "w poschanged", "w size", "w move"};
  EXPECT_EQ(log.lines, first);
  log.Clear();
  EXPECT_TRUE(ShowWindow(w, SW_HIDE));
  EXPECT_FALSE(ShowWindow(w, SW_SHOWNA));
  const std::vector<std::string> again = {"w showwindow", "w poschanging", "w poschanged",
                                          "w showwindow", "w poschanging", "w poschanged"};
  EXPECT_EQ(log.lines, again);
  DestroyWindow(w);
}

// Each case acts on a fresh visible child, so no activation messages mix in. WM_NCCALCSIZE and
// WM_SIZE come only when the size changes, and WM_MOVE only when the origin changes.
TEST(WindowMessages, SizingAndMovingSendTheirMessages) {
  struct Case {
    const char* name;
    std::function<void(HWND)> act;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"move", [](HWND w) { SetWindowPos(w, 0, 20, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER); },
       {"w poschanging", "w poschanged", "w move"}},
      {"size", [](HWND w) { SetWindowPos(w, 0, 0, 0, 80, 60, SWP_NOMOVE | SWP_NOZORDER); },
       {"w poschanging", "w nccalcsize", "w poschanged", "w size"}},
      {"move and size", [](HWND w) { MoveWindow(w, 1, 2, 3, 4, TRUE); },
       {"w poschanging", "w nccalcsize", "w poschanged", "w move", "w size"}},
      {"nothing changes", [](HWND w) { MoveWindow(w, 10, 10, 50, 40, TRUE); }, {"w poschanging", "w poschanged"}},
      {"hide", [](HWND w) { ShowWindow(w, SW_HIDE); }, {"w showwindow", "w poschanging", "w poschanged"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MessageLog log;
    log.kept = kLifecycle;
    log.kept.push_back(WM_NCCALCSIZE);
    const HWND parent = MakeWindow(nullptr, "p", WS_POPUP | WS_VISIBLE, kRect);
    const HWND w = MakeWindow(&log, "w", WS_CHILD | WS_VISIBLE, RECT{10, 10, 60, 50}, parent);
    log.Clear();
    c.act(w);
    EXPECT_EQ(log.lines, c.expected);
    DestroyWindow(parent);
  }
}

// The callback records WM_SIZE with its wParam, the kind of sizing, and tags WM_MOVE with the
// message itself, so a pair shows which message carried which lParam.
TEST(WindowMessages, SizeCarriesTheClientSizeAndMoveTheClientOrigin) {
  std::vector<std::pair<UINT, LPARAM>> seen;
  const HWND w = MakeWindow(nullptr, "w", WS_OVERLAPPEDWINDOW, kRect, 0,
                            [&](HWND, UINT m, WPARAM wp, LPARAM lp, LRESULT*) {
                              if (m == WM_SIZE) seen.emplace_back(static_cast<UINT>(wp), lp);
                              if (m == WM_MOVE) seen.emplace_back(WM_MOVE, lp);
                              return false;
                            });
  ShowWindow(w, SW_SHOW);
  // A sizing frame of 4, a caption of 19: the client area is 292 x 173 at (104, 73).
  ASSERT_EQ(seen.size(), 2u);
  // MAKELPARAM puts the client width in the low word and the height in the high word: 300 - 2*4 =
  // 292 wide, and 200 - 4 - 19 - 4 = 173 high.
  EXPECT_EQ(seen[0], std::make_pair(static_cast<UINT>(SIZE_RESTORED), MAKELPARAM(292, 173)));
  // WM_MOVE carries the client origin rather than the window origin: 100 + 4 = 104, and 50 + 4 +
  // 19 = 73.
  EXPECT_EQ(seen[1], std::make_pair(WM_MOVE, MAKELPARAM(104, 73)));
  RECT client, window;
  GetClientRect(w, &client);
  GetWindowRect(w, &window);
  EXPECT_EQ(client.right, 292);
  EXPECT_EQ(client.bottom, 173);
  EXPECT_EQ(window.left, 100);
  EXPECT_EQ(window.bottom, 250);

  seen.clear();
  ShowWindow(w, SW_MAXIMIZE);
  EXPECT_TRUE(IsZoomed(w));
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().first, SIZE_MAXIMIZED);
  GetWindowRect(w, &window);
  EXPECT_EQ(window.left, -4) << "the frame hangs off the screen";
  // The screen is 1024 wide, so the maximised window spans -4 to 1028, with a frame of 4 on each
  // side.
  EXPECT_EQ(window.right, 1024 + 4);
  ShowWindow(w, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(w));
  EXPECT_EQ(seen.back().first, SIZE_MINIMIZED);
  // Restoring from minimised after a maximise returns to the normal rectangle here, back to
  // kRect's 100 to 400.
  ShowWindow(w, SW_RESTORE);
  EXPECT_FALSE(IsIconic(w));
  EXPECT_FALSE(IsZoomed(w));
  GetWindowRect(w, &window);
  EXPECT_EQ(window.left, 100);
  EXPECT_EQ(window.right, 400);
  EXPECT_EQ(seen.back().first, SIZE_RESTORED);
  DestroyWindow(w);
}

// Window a is shown at creation and so is active. Window b is made hidden, so only the ShowWindow
// calls below move activation.
TEST(WindowMessages, ActivationMovesBetweenWindows) {
  MessageLog log;
  log.kept = {WM_NCACTIVATE, WM_ACTIVATE, WM_SETFOCUS, WM_KILLFOCUS, WM_ACTIVATEAPP};
  const HWND a = MakeWindow(&log, "a", WS_OVERLAPPEDWINDOW | WS_VISIBLE, kRect);
  const HWND b = MakeWindow(&log, "b", WS_OVERLAPPEDWINDOW, RECT{300, 300, 500, 500});
  log.Clear();
  ShowWindow(b, SW_SHOW);
  // Deactivation of the old window comes before activation of the new one, and the focus leaves a
  // only after b is active.
  const std::vector<std::string> toB = {"a ncactivate", "a activate", "b ncactivate", "b activate",
                                        "a killfocus",  "b setfocus"};
  EXPECT_EQ(log.lines, toB);
  EXPECT_EQ(GetActiveWindow(), b);
  EXPECT_EQ(GetForegroundWindow(), b);
  EXPECT_EQ(GetFocus(), b);
  EXPECT_EQ(GetTopWindow(0), b);

  log.Clear();
  ShowWindow(b, SW_HIDE);
  const std::vector<std::string> back = {"b killfocus",  "b ncactivate", "b activate",
                                         "a ncactivate", "a activate",   "a setfocus"};
  EXPECT_EQ(log.lines, back) << "hiding the active window takes its focus and activates the next one";
  EXPECT_EQ(GetActiveWindow(), a);

  log.Clear();
  ShowWindow(b, SW_SHOWNA);
  EXPECT_TRUE(log.lines.empty()) << "SW_SHOWNA leaves activation alone";
  EXPECT_EQ(GetActiveWindow(), a);
  // Destroying b, which is hidden and not active, is not logged, because the log is cleared only
  // after it.
  DestroyWindow(b);
  log.Clear();
  DestroyWindow(a);
  const std::vector<std::string> last = {"a killfocus", "a ncactivate", "a activate", "a activateapp"};
  EXPECT_EQ(log.lines, last) << "the last window going deactivates the application";
  EXPECT_EQ(GetActiveWindow(), 0u);
  EXPECT_EQ(GetForegroundWindow(), 0u);
  EXPECT_EQ(GetFocus(), 0u);
}

// Owned windows are destroyed completely first. Then capture and focus are released. Then
// WM_DESTROY goes from the parent down, and WM_NCDESTROY goes from the deepest child up.
TEST(WindowMessages, DestructionTakesOwnedWindowsFirstThenParentsBeforeChildren) {
  MessageLog log;
  log.kept = {WM_DESTROY, WM_NCDESTROY, WM_CAPTURECHANGED, WM_KILLFOCUS};
  const HWND top = MakeWindow(&log, "top", WS_OVERLAPPEDWINDOW | WS_VISIBLE, kRect);
  const HWND child = MakeWindow(&log, "child", WS_CHILD | WS_VISIBLE, RECT{0, 0, 50, 50}, top);
  const HWND grandchild = MakeWindow(&log, "grandchild", WS_CHILD | WS_VISIBLE, RECT{0, 0, 10, 10}, child);
  const HWND owned = MakeWindow(&log, "owned", WS_POPUP | WS_VISIBLE, RECT{0, 0, 10, 10}, top);
  // For a popup, GetParent answers the owner, while GA_PARENT gives the real parent, the desktop.
  EXPECT_EQ(GetParent(owned), top) << "a popup's parent is its owner";
  EXPECT_EQ(GetWindow(owned, GW_OWNER), top);
  EXPECT_EQ(GetAncestor(owned, GA_PARENT), GetDesktopWindow());
  // Focus on the grandchild and capture on the child make the destruction release both, which puts
  // capturechanged and killfocus before top's WM_DESTROY.
  SetActiveWindow(top);
  SetFocus(grandchild);
  SetCapture(child);
  log.Clear();
  ASSERT_TRUE(DestroyWindow(top));
  const std::vector<std::string> expected = {
      "owned destroy",   "owned ncdestroy",      "child capturechanged", "grandchild killfocus",
      "top destroy",     "child destroy",        "grandchild destroy",   "grandchild ncdestroy",
      "child ncdestroy", "top ncdestroy"};
  EXPECT_EQ(log.lines, expected);
  EXPECT_EQ(GetFocus(), 0u);
  EXPECT_EQ(GetCapture(), 0u);
  EXPECT_EQ(GetActiveWindow(), 0u);
}

// SetWindowLongPtr(GWLP_HWNDPARENT) gives a top-level window a new owner (the
// top-level window of the one named), which then destroys it with itself. A child,
// an owner that is gone, the window itself or one it owns are refused, and the
// owner stays as it was.
TEST(WindowMessages, AWindowsOwnerChangesThroughGwlpHwndParent) {
  const HWND top = MakeWindow(nullptr, "top", WS_OVERLAPPEDWINDOW | WS_VISIBLE, kRect);
  const HWND child = MakeWindow(nullptr, "child", WS_CHILD | WS_VISIBLE, RECT{0, 0, 50, 50}, top);
  const HWND box = MakeWindow(nullptr, "box", WS_POPUP | WS_VISIBLE, RECT{0, 0, 10, 10});
  const HWND boxOfBox = MakeWindow(nullptr, "box of box", WS_POPUP | WS_VISIBLE, RECT{0, 0, 10, 10}, box);
  // A handle destroyed at once, used below as an owner that no longer exists.
  const HWND gone = MakeWindow(nullptr, "gone", WS_POPUP, RECT{0, 0, 10, 10});
  DestroyWindow(gone);
  ASSERT_EQ(GetWindow(box, GW_OWNER), 0u);

  // The return value is the earlier owner, 0 because box had none. Passing a child gives ownership
  // to that child's top-level window.
  EXPECT_EQ(SetWindowLongPtr(box, GWLP_HWNDPARENT, static_cast<LONG_PTR>(child)), 0);
  EXPECT_EQ(GetWindow(box, GW_OWNER), top) << "owned by the child's top-level window";
  EXPECT_EQ(GetParent(box), top);
  EXPECT_EQ(GetWindowLongPtr(box, GWLP_HWNDPARENT), static_cast<LONG_PTR>(top));

  // Box owns boxOfBox, so the last case would make a window owned by its own owned window.
  const struct {
    const char* what;
    HWND window, owner;
  } refused[] = {
      {"a child", child, box},
      {"a window that is gone", box, gone},
      {"itself", box, box},
      {"a window it owns", box, boxOfBox},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.what);
    const HWND before = GetWindow(r.window, GW_OWNER);
    // A refused call returns 0, just like a call on a window that had no owner. Clearing the error
    // first lets the check see only this call's ERROR_INVALID_PARAMETER.
    SetLastError(0);
    EXPECT_EQ(SetWindowLongPtr(r.window, GWLP_HWNDPARENT, static_cast<LONG_PTR>(r.owner)), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(GetWindow(r.window, GW_OWNER), before);
  }

  // Box is now owned by top and boxOfBox by box, so destroying top takes both along.
  DestroyWindow(top);
  EXPECT_FALSE(IsWindow(box)) << "an owned window goes with its owner";
  EXPECT_FALSE(IsWindow(boxOfBox));
}

TEST(WindowGeometry, CoordinatesAcrossParentsAndTheScreen) {
  const HWND top = MakeWindow(nullptr, "top", WS_OVERLAPPEDWINDOW | WS_VISIBLE, kRect);
  const HWND child = MakeWindow(nullptr, "child", WS_CHILD | WS_VISIBLE, RECT{10, 20, 110, 80}, top, {},
                                WS_EX_CLIENTEDGE);
  RECT r;
  GetWindowRect(child, &r);
  // Top's client origin is (104, 73), and the child sits at (10, 20) in it, so its window starts
  // at (114, 93).
  EXPECT_EQ(r.left, 104 + 10);
  EXPECT_EQ(r.top, 73 + 20);
  GetClientRect(child, &r);
  // The child is 100 x 60; removing 2 on each side leaves 96 x 56.
  EXPECT_EQ(r.right, 96) << "a client edge of 2 on each side";
  EXPECT_EQ(r.bottom, 56);
  POINT p{0, 0};
  ClientToScreen(child, &p);
  // The client origin is the window origin plus the edge: 114 + 2 = 116, and 93 + 2 = 95.
  EXPECT_EQ(p.x, 116);
  EXPECT_EQ(p.y, 95);
  ScreenToClient(top, &p);
  // Subtracting top's client origin gives 116 - 104 = 12, and 95 - 73 = 22.
  EXPECT_EQ(p.x, 12);
  EXPECT_EQ(p.y, 22);
  POINT pts[2] = {{0, 0}, {5, 5}};
  MapWindowPoints(child, top, pts, 2);
  // The point (5, 5) in the child's client area shifts by that same (12, 22) offset, giving (17,
  // 27).
  EXPECT_EQ(pts[1].x, 17);
  EXPECT_EQ(pts[1].y, 27);
  RECT frame{0, 0, 292, 173};
  AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
  // This is the inverse of the WM_SIZE numbers: a 292 x 173 client area needs a 300 x 200 window.
  EXPECT_EQ(frame.right - frame.left, 300);
  EXPECT_EQ(frame.bottom - frame.top, 200);
  DestroyWindow(top);
}

TEST(WindowGeometry, ZOrderTopmostAndOwners) {
  const HWND a = MakeWindow(nullptr, "a", WS_POPUP | WS_VISIBLE, kRect);
  const HWND b = MakeWindow(nullptr, "b", WS_POPUP | WS_VISIBLE, kRect);
  const HWND owned = MakeWindow(nullptr, "owned", WS_POPUP | WS_VISIBLE, RECT{0, 0, 5, 5}, a);
  // Walks the top-level windows from the top of the z-order and keeps only visible ones.
  auto order = [] {
    std::vector<HWND> out;
    for (HWND h = GetTopWindow(0); h != 0; h = GetWindow(h, GW_HWNDNEXT)) {
      if (IsWindowVisible(h)) out.push_back(h);
    }
    return out;
  };
  // Each new top-level window goes on top, so the owned window, made last, leads, then b, then a.
  EXPECT_EQ(order(), (std::vector<HWND>{owned, b, a}));
  // Raising a also raises its owned window above it.
  SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(order(), (std::vector<HWND>{owned, a, b})) << "the owned window stays above its owner";
  // Even sent to the bottom, the owned window stays above its owner.
  SetWindowPos(owned, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_EQ(order(), (std::vector<HWND>{owned, a, b}));
  SetWindowPos(b, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_TRUE(GetWindowLong(b, GWL_EXSTYLE) & WS_EX_TOPMOST);
  // Raising a after b became topmost still leaves b first.
  SetWindowPos(a, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(order(), (std::vector<HWND>{b, owned, a})) << "a topmost window stays above the others";
  // Clearing topmost keeps b where it is, still at the front.
  SetWindowPos(b, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_FALSE(GetWindowLong(b, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_EQ(order().front(), b);

  // Children: new ones go to the bottom; HWND_TOP brings one up.
  const HWND c1 = MakeWindow(nullptr, "c1", WS_CHILD | WS_VISIBLE, RECT{0, 0, 10, 10}, a);
  const HWND c2 = MakeWindow(nullptr, "c2", WS_CHILD | WS_VISIBLE, RECT{0, 0, 10, 10}, a);
  // GW_CHILD gives the topmost child. c1 was made first and c2 lies below it.
  EXPECT_EQ(GetWindow(a, GW_CHILD), c1);
  EXPECT_EQ(GetWindow(c1, GW_HWNDNEXT), c2);
  BringWindowToTop(c2);
  EXPECT_EQ(GetWindow(a, GW_CHILD), c2);
  std::vector<HWND> enumerated;
  EnumChildWindows(
      a, [](HWND h, LPARAM lp) { reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h); return TRUE; },
      reinterpret_cast<LPARAM>(&enumerated));
  // EnumChildWindows follows the z-order, so after BringWindowToTop, c2 comes before c1.
  EXPECT_EQ(enumerated, (std::vector<HWND>{c2, c1}));
  EXPECT_TRUE(IsChild(a, c1));
  EXPECT_FALSE(IsChild(b, c1));
  DestroyWindow(a);
  EXPECT_FALSE(IsWindow(owned)) << "owned windows go with their owner";
  DestroyWindow(b);
}

TEST(WindowGeometry, WindowFromPointFindsTheDeepestVisibleEnabledWindow) {
  const HWND top = MakeWindow(nullptr, "top", WS_POPUP | WS_VISIBLE, RECT{0, 0, 200, 200});
  const HWND panel = MakeWindow(nullptr, "panel", WS_CHILD | WS_VISIBLE, RECT{10, 10, 110, 110}, top);
  const HWND button = MakeWindow(nullptr, "button", WS_CHILD | WS_VISIBLE, RECT{5, 5, 25, 25}, panel);
  const HWND hidden = MakeWindow(nullptr, "hidden", WS_CHILD, RECT{50, 50, 90, 90}, panel);
  const HWND disabled = MakeWindow(nullptr, "disabled", WS_CHILD | WS_VISIBLE | WS_DISABLED,
                                   RECT{30, 30, 45, 45}, panel);
  // Glass answers WM_NCHITTEST with HTTRANSPARENT, so a point on it passes to the window beneath.
  const HWND glass = MakeWindow(nullptr, "glass", WS_CHILD | WS_VISIBLE, RECT{120, 120, 190, 190}, top,
                                [](HWND, UINT m, WPARAM, LPARAM, LRESULT* r) {
                                  if (m != WM_NCHITTEST) return false;
                                  *r = HTTRANSPARENT;
                                  return true;
                                });
  struct Case {
    POINT pt;
    HWND expected;
  };
  // Top is a frameless popup at (0, 0), so its client coordinates equal screen coordinates. The
  // button spans 15 to 35 on screen, so (20, 20) hits it. Hidden spans 60 to 100 and disabled
  // spans 40 to 55, and both are skipped for panel. (150, 150) falls through glass to top, and
  // (300, 300) lies outside every window.
  for (const Case& c : {Case{{20, 20}, button}, Case{{70, 70}, panel}, Case{{42, 42}, panel},
                        Case{{150, 150}, top}, Case{{5, 5}, top}, Case{{300, 300}, 0}}) {
    SCOPED_TRACE(std::to_string(c.pt.x) + "," + std::to_string(c.pt.y));
    EXPECT_EQ(WindowFromPoint(c.pt), c.expected);
  }
  (void)hidden;
  (void)disabled;
  (void)glass;
  // The point is in top's client coordinates, and only one level is searched, so the answer is
  // panel, not the button beneath it.
  EXPECT_EQ(ChildWindowFromPoint(top, POINT{20, 20}), panel);
  // (60, 60) in panel's client area lies in hidden's rectangle, 50 to 90. CWP_ALL returns hidden;
  // skipping invisible windows returns panel itself.
  EXPECT_EQ(ChildWindowFromPointEx(panel, POINT{60, 60}, CWP_ALL), hidden);
  EXPECT_EQ(ChildWindowFromPointEx(panel, POINT{60, 60}, CWP_SKIPINVISIBLE), panel);
  // (35, 35) lies in disabled's rectangle, 30 to 45, so skipping disabled windows returns panel.
  EXPECT_EQ(ChildWindowFromPointEx(panel, POINT{35, 35}, CWP_SKIPDISABLED), panel);
  // A point outside the parent returns 0, not the parent.
  EXPECT_EQ(ChildWindowFromPoint(top, POINT{500, 5}), 0u);
  DestroyWindow(top);
}

// While maximised, the placement still reports kRect as the normal rectangle. Setting a new one
// with SW_SHOWNORMAL moves the window to it.
TEST(WindowGeometry, PlacementKeepsTheNormalRectangleWhileMaximised) {
  const HWND w = MakeWindow(nullptr, "w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, kRect);
  ShowWindow(w, SW_SHOWMAXIMIZED);
  WINDOWPLACEMENT wp;
  ASSERT_TRUE(GetWindowPlacement(w, &wp));
  EXPECT_EQ(wp.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
  EXPECT_EQ(wp.rcNormalPosition.left, kRect.left);
  EXPECT_EQ(wp.rcNormalPosition.bottom, kRect.bottom);
  wp.rcNormalPosition = RECT{10, 10, 210, 110};
  wp.showCmd = SW_SHOWNORMAL;
  ASSERT_TRUE(SetWindowPlacement(w, &wp));
  RECT r;
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.right, 210);
  // EnumWindows lists top-level windows, and w must be among them.
  std::vector<HWND> all;
  EnumWindows([](HWND h, LPARAM lp) { reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h); return TRUE; },
              reinterpret_cast<LPARAM>(&all));
  EXPECT_NE(std::find(all.begin(), all.end(), w), all.end());
  DestroyWindow(w);
}

TEST(WindowGeometry, DisablingTheFocusWindowTakesTheFocus) {
  const HWND top = MakeWindow(nullptr, "top", WS_POPUP | WS_VISIBLE, kRect);
  const HWND edit = MakeWindow(nullptr, "edit", WS_CHILD | WS_VISIBLE, RECT{0, 0, 10, 10}, top);
  // SetFocus returns the previous focus window, which cannot be edit itself.
  EXPECT_NE(SetFocus(edit), edit);
  EXPECT_EQ(GetFocus(), edit);
  // Disabling the focus window leaves no window with the focus; it does not pass the focus to the
  // parent.
  EnableWindow(edit, FALSE);
  EXPECT_EQ(GetFocus(), 0u);
  EXPECT_EQ(SetFocus(edit), 0u) << "a disabled window cannot take the focus";
  EXPECT_EQ(GetFocus(), 0u);
  DestroyWindow(top);
}

}  // namespace
