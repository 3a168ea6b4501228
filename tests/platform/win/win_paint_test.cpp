// Painting: update regions and the WM_PAINT the loop makes of them, clipping between
// windows on a top-level window's surface, erasing, scrolling pixels, invalidation from
// another thread, and what reaches the display backend.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/sim/Screen.h"
#include "platform/win/Display.h"
#include "platform/win/Gdi.h"
#include "platform/win/Input.h"
#include "platform/win/Window.h"
#include "tests/platform/win/gdi_fixture.h"
#include "tests/platform/win/win_window_fixture.h"
#include "tests/support/Pump.h"

namespace {

using larktest::MakeWindow;
using larktest::MessageLog;
using larktest::PaintWith;

using gditest::kBlue;
using gditest::kGreen;
using gditest::kRed;
// A borderless top-level window at (100, 100): its window and client coordinates agree.
constexpr RECT kTop{100, 100, 300, 300};

TEST(WindowPaint, ManyInvalidationsMakeOnePaint) {
  int paints = 0;
  const HWND w = MakeWindow(nullptr, "w", WS_POPUP | WS_VISIBLE, kTop, 0, PaintWith(kRed, &paints));
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(paints, 1) << "the first showing paints once";
  for (int i = 0; i < 1000; ++i) {
    RECT r{i % 100, i % 50, i % 100 + 5, i % 50 + 5};
    InvalidateRect(w, &r, TRUE);
  }
  MSG msg;
  EXPECT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_PAINT);
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(paints, 2);
  RECT update;
  EXPECT_FALSE(GetUpdateRect(w, &update, FALSE));
  DestroyWindow(w);
}

TEST(WindowPaint, PaintWaitsForPostedMessagesAndGoesToParentsFirst) {
  MessageLog log;
  log.kept = {WM_PAINT, WM_USER};
  const HWND top = MakeWindow(&log, "top", WS_POPUP | WS_VISIBLE, kTop, 0, PaintWith(kBlue));
  const HWND child = MakeWindow(&log, "child", WS_CHILD | WS_VISIBLE, RECT{10, 10, 50, 50}, top, PaintWith(kRed));
  ASSERT_TRUE(larktest::PumpUntilIdle());
  log.Clear();
  InvalidateRect(child, nullptr, TRUE);
  InvalidateRect(top, nullptr, TRUE);
  PostMessage(top, WM_USER, 0, 0);
  MSG msg;
  std::vector<std::pair<HWND, UINT>> order;
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    order.emplace_back(msg.hwnd, msg.message);
    DispatchMessage(&msg);
  }
  const std::vector<std::pair<HWND, UINT>> expected = {{top, WM_USER}, {top, WM_PAINT}, {child, WM_PAINT}};
  EXPECT_EQ(order, expected);
  DestroyWindow(top);
}

TEST(WindowPaint, BeginPaintErasesWithTheClassBrushAndClipsToTheUpdateRegion) {
  PAINTSTRUCT seen{};
  int erases = 0;
  const HWND w = MakeWindow(nullptr, "w", WS_POPUP | WS_VISIBLE, kTop, 0,
                            [&](HWND h, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) {
                              if (m == WM_ERASEBKGND) {
                                ++erases;
                                *r = DefWindowProc(h, m, wp, lp);
                                return true;
                              }
                              if (m != WM_PAINT) return false;
                              HDC dc = BeginPaint(h, &seen);
                              // Drawing everywhere only reaches the update region.
                              RECT all{0, 0, 200, 200};
                              HBRUSH b = CreateSolidBrush(kRed);
                              FillRect(dc, &all, b);
                              DeleteObject(b);
                              EndPaint(h, &seen);
                              *r = 0;
                              return true;
                            });
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(erases, 1);
  // Everything red now; a part invalidated with erase gets the button face back first,
  // then red, and nothing outside it changes.
  SetLastError(0);
  HDC dc = GetDC(w);
  RECT all{0, 0, 200, 200};
  HBRUSH green = CreateSolidBrush(kGreen);
  FillRect(dc, &all, green);
  DeleteObject(green);
  ReleaseDC(w, dc);
  RECT part{20, 30, 60, 70};
  InvalidateRect(w, &part, FALSE);
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(erases, 1) << "no erase was asked for";
  EXPECT_FALSE(seen.fErase);
  EXPECT_EQ(seen.rcPaint.left, 20);
  EXPECT_EQ(seen.rcPaint.bottom, 70);
  EXPECT_EQ(sim::FramePixel(w, 25, 35), kRed);
  EXPECT_EQ(sim::FramePixel(w, 19, 35), kGreen);
  EXPECT_EQ(sim::FramePixel(w, 25, 70), kGreen);
  InvalidateRect(w, &part, TRUE);
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(erases, 2);
  DestroyWindow(w);
}

TEST(WindowPaint, ClippingBetweenSiblingsAndChildren) {
  struct Case {
    const char* name;
    DWORD parentStyle;
    DWORD childStyle;
    POINT probe;      // in the top-level window
    COLORREF expected;
  };
  // Two children overlap at (40..60, 40..60): c1 (red) is above c2 (green). After a
  // first full paint the parent alone is invalidated and repainted blue.
  const std::vector<Case> cases = {
      {"the parent clips its children", WS_CLIPCHILDREN, WS_CLIPSIBLINGS, {50, 50}, kRed},
      {"the parent paints over children it does not clip", 0, WS_CLIPSIBLINGS, {50, 50}, kBlue},
      {"the parent's own area", WS_CLIPCHILDREN, WS_CLIPSIBLINGS, {150, 150}, kBlue},
      {"the lower sibling keeps out of the upper one", WS_CLIPCHILDREN, WS_CLIPSIBLINGS, {65, 65}, kGreen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HWND top = MakeWindow(nullptr, "top", WS_POPUP | WS_VISIBLE | c.parentStyle, kTop, 0, PaintWith(kBlue));
    MakeWindow(nullptr, "c1", WS_CHILD | WS_VISIBLE | c.childStyle, RECT{20, 20, 60, 60}, top, PaintWith(kRed));
    MakeWindow(nullptr, "c2", WS_CHILD | WS_VISIBLE | c.childStyle, RECT{40, 40, 80, 80}, top, PaintWith(kGreen));
    ASSERT_TRUE(larktest::PumpUntilIdle());
    EXPECT_EQ(sim::FramePixel(top, 50, 50), kRed) << "the upper sibling wins where they overlap";
    RedrawWindow(top, nullptr, 0, RDW_INVALIDATE | RDW_NOCHILDREN);
    ASSERT_TRUE(larktest::PumpUntilIdle());
    EXPECT_EQ(sim::FramePixel(top, c.probe.x, c.probe.y), c.expected);
    DestroyWindow(top);
  }
}

// A child placed partly above its parent's client area (a bottom-aligned panel taller
// than the client area is high): what lies above the client area is the parent's frame
// and caption, drawn as the same window without the child draws them, whether the
// parent clips its children or not; the child paints only inside the client area.
TEST(WindowPaint, AChildPlacedAboveTheClientAreaLeavesTheCaptionToTheFrame) {
  const RECT place{100, 100, 400, 260};
  for (const DWORD clip : {DWORD{WS_CLIPCHILDREN}, DWORD{0}}) {
    SCOPED_TRACE(clip != 0 ? "the parent clips its children" : "the parent does not clip them");
    const DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE | clip;
    const HWND plain = MakeWindow(nullptr, "plain", style, place, 0, PaintWith(kBlue), 0,
                                  larktest::kPlainClass, "Caption");
    const HWND top = MakeWindow(nullptr, "top", style, place, 0, PaintWith(kBlue), 0, larktest::kPlainClass,
                                "Caption");
    RECT client{};
    GetClientRect(top, &client);
    POINT origin{0, 0};
    ClientToScreen(top, &origin);
    const POINT inWindow{origin.x - place.left, origin.y - place.top};
    ASSERT_GT(inWindow.y, 10) << "a caption above the client area";
    // From 30 pixels above the client area's top to 20 below it, across its width.
    MakeWindow(nullptr, "child", WS_CHILD | WS_VISIBLE, RECT{0, -30, client.right, 20}, top, PaintWith(kRed));
    ASSERT_TRUE(larktest::PumpUntilIdle());
    // Both drawn as inactive windows, whichever was made active last.
    for (const HWND w : {plain, top}) {
      SendMessage(w, WM_NCACTIVATE, FALSE, 0);
      RedrawWindow(w, nullptr, 0, RDW_INVALIDATE | RDW_FRAME | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    }
    ASSERT_TRUE(larktest::PumpUntilIdle());
    std::vector<uint32_t> seen, wanted;
    Integer width = 0, height = 0;
    ASSERT_TRUE(larkwin::NullBackend().Frame(top, &seen, &width, &height));
    ASSERT_TRUE(larkwin::NullBackend().Frame(plain, &wanted, &width, &height));
    ASSERT_EQ(seen.size(), wanted.size());
    int differing = 0;
    for (Integer y = 0; y < inWindow.y; ++y)
      for (Integer x = 0; x < width; ++x) {
        const size_t at = static_cast<size_t>(y * width + x);
        if (seen[at] == wanted[at]) continue;
        if (++differing <= 5) ADD_FAILURE() << "at " << x << "," << y << " above the client area";
      }
    EXPECT_EQ(differing, 0) << "pixels above the client area that the frame did not draw";
    EXPECT_EQ(sim::FramePixel(top, inWindow.x + 10, inWindow.y), kRed) << "the child's part inside";
    EXPECT_EQ(sim::FramePixel(top, inWindow.x + 10, inWindow.y + 19), kRed);
    EXPECT_EQ(sim::FramePixel(top, inWindow.x + 10, inWindow.y + 20), kBlue);
    DestroyWindow(top);
    DestroyWindow(plain);
  }
}

// The caption's boxes at narrowing widths: each is there whole (its full width inside
// the caption, where the hit test finds it and the frame draws it) or not at all. The
// minimise and maximise boxes give way first, then the close box.
TEST(WindowPaint, TheCaptionsBoxesAreWholeOrGone) {
  const DWORD style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_VISIBLE;
  const Integer frame = GetSystemMetrics(SM_CXDLGFRAME);
  const Integer gap = ScaleToSystemDpi(2);
  const Integer box = GetSystemMetrics(SM_CXSIZE) - gap;
  const Integer all = 2 * frame + 3 * gap + 3 * box, closeOnly = 2 * frame + 2 * gap + box;
  struct Case {
    Integer width;
    std::vector<LRESULT> boxes;  // from the left
  };
  const std::vector<Case> cases = {{400, {HTMINBUTTON, HTMAXBUTTON, HTCLOSE}},
                                   {all, {HTMINBUTTON, HTMAXBUTTON, HTCLOSE}},
                                   {all - 1, {HTCLOSE}},
                                   {closeOnly, {HTCLOSE}},
                                   {closeOnly - 1, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE("width " + std::to_string(c.width));
    const RECT place{100, 100, 100 + c.width, 200};
    const HWND w = MakeWindow(nullptr, "w", style, place, 0, PaintWith(kBlue), 0, larktest::kPlainClass, "Caption");
    ASSERT_TRUE(larktest::PumpUntilIdle());
    const Integer middle = place.top + frame + GetSystemMetrics(SM_CYCAPTION) / 2;
    // The runs of the hit test's answers along the caption's middle row.
    std::vector<std::pair<LRESULT, Integer>> runs;  // answer, first x
    std::vector<Integer> lengths;
    for (Integer x = place.left; x < place.right; ++x) {
      const LRESULT hit = SendMessage(w, WM_NCHITTEST, 0, MAKELPARAM(x, middle));
      if (runs.empty() || runs.back().first != hit) {
        runs.emplace_back(hit, x - place.left);
        lengths.push_back(0);
      }
      ++lengths.back();
    }
    std::vector<LRESULT> found;
    for (size_t k = 0; k < runs.size(); ++k) {
      const LRESULT hit = runs[k].first;
      if (hit != HTMINBUTTON && hit != HTMAXBUTTON && hit != HTCLOSE) continue;
      found.push_back(hit);
      EXPECT_EQ(lengths[k], box) << "box " << hit << " at " << runs[k].second;
      EXPECT_GE(runs[k].second, frame) << "box " << hit << " inside the caption";
      // Drawn where it is found: the face of a raised box inside its left edges.
      EXPECT_EQ(sim::FramePixel(w, runs[k].second + 2, middle - place.top), GetSysColor(COLOR_BTNFACE))
          << "box " << hit;
    }
    EXPECT_EQ(found, c.boxes);
    DestroyWindow(w);
  }
}

TEST(WindowPaint, UpdateWindowAndRedrawWindowPaintAtOnce) {
  int paints = 0, childPaints = 0;
  const HWND top = MakeWindow(nullptr, "top", WS_POPUP | WS_VISIBLE, kTop, 0, PaintWith(kBlue, &paints));
  MakeWindow(nullptr, "child", WS_CHILD | WS_VISIBLE, RECT{0, 0, 10, 10}, top,
                                PaintWith(kRed, &childPaints));
  ASSERT_TRUE(larktest::PumpUntilIdle());
  paints = childPaints = 0;
  EXPECT_TRUE(UpdateWindow(top));
  EXPECT_EQ(paints, 0) << "nothing to paint";
  InvalidateRect(top, nullptr, FALSE);
  UpdateWindow(top);
  EXPECT_EQ(paints, 1);
  EXPECT_EQ(childPaints, 0) << "UpdateWindow paints the window alone";
  RedrawWindow(top, nullptr, 0, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  EXPECT_EQ(paints, 2);
  EXPECT_EQ(childPaints, 1) << "the child, invalidated with its parent, paints once";
  RedrawWindow(top, nullptr, 0, RDW_INVALIDATE | RDW_ALLCHILDREN);
  RedrawWindow(top, nullptr, 0, RDW_VALIDATE | RDW_ALLCHILDREN);
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(paints, 2) << "validated before the loop got to it";
  // WM_SETREDRAW FALSE: invalidations are not painted until it is back on.
  SendMessage(top, WM_SETREDRAW, FALSE, 0);
  InvalidateRect(top, nullptr, TRUE);
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(paints, 2);
  SendMessage(top, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(top, nullptr, TRUE);
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(paints, 3);
  DestroyWindow(top);
}

TEST(WindowPaint, InvalidationFromAnotherThreadWakesTheOwner) {
  std::atomic<int> paints{0};
  int counted = 0;
  const HWND w = MakeWindow(nullptr, "w", WS_POPUP | WS_VISIBLE, kTop, 0, PaintWith(kGreen, &counted));
  ASSERT_TRUE(larktest::PumpUntilIdle());
  counted = 0;
  std::thread worker([w] {
    for (int i = 0; i < 100; ++i) {
      RECT r{i, i, i + 2, i + 2};
      InvalidateRect(w, &r, FALSE);
    }
  });
  worker.join();
  paints = 0;
  EXPECT_TRUE(larktest::PumpUntil([&] { return counted >= 1; }));
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(counted, 1);
  DestroyWindow(w);
}

TEST(WindowPaint, ScrollWindowExMovesPixelsAndInvalidatesWhatItUncovers) {
  // Row y of the client area has the colour (y, 0, 0) after the first paint.
  bool striped = false;
  const HWND w = MakeWindow(nullptr, "w", WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 100}, 0,
                            [&](HWND h, UINT m, WPARAM, LPARAM, LRESULT* r) {
                              if (m != WM_PAINT) return false;
                              PAINTSTRUCT ps;
                              HDC dc = BeginPaint(h, &ps);
                              if (!striped) {
                                for (int y = 0; y < 100; ++y) {
                                  RECT row{0, y, 100, y + 1};
                                  HBRUSH b = CreateSolidBrush(RGB(y, 0, 0));
                                  FillRect(dc, &row, b);
                                  DeleteObject(b);
                                }
                                striped = true;
                              }
                              EndPaint(h, &ps);
                              *r = 0;
                              return true;
                            });
  ASSERT_TRUE(larktest::PumpUntilIdle());
  RECT uncovered;
  EXPECT_EQ(ScrollWindowEx(w, 0, -10, nullptr, nullptr, 0, &uncovered, SW_INVALIDATE), SIMPLEREGION);
  EXPECT_EQ(uncovered.top, 90);
  EXPECT_EQ(uncovered.bottom, 100);
  RECT update;
  ASSERT_TRUE(GetUpdateRect(w, &update, FALSE));
  EXPECT_EQ(update.top, 90);
  ASSERT_TRUE(larktest::PumpUntilIdle());
  for (int y : {0, 45, 89}) EXPECT_EQ(sim::FramePixel(w, 50, y), RGB(y + 10, 0, 0)) << y;
  // Sideways within a rectangle: only that rectangle moves.
  RECT box{10, 10, 50, 50};
  ScrollWindowEx(w, 5, 0, &box, nullptr, 0, &uncovered, 0);
  EXPECT_EQ(uncovered.left, 10);
  EXPECT_EQ(uncovered.right, 15);
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(sim::FramePixel(w, 20, 20), RGB(30, 0, 0));
  EXPECT_EQ(sim::FramePixel(w, 60, 20), RGB(30, 0, 0));
  DestroyWindow(w);
}

TEST(WindowPaint, ScrollChildrenMovesThem) {
  const HWND top = MakeWindow(nullptr, "top", WS_POPUP | WS_VISIBLE, kTop);
  const HWND child = MakeWindow(nullptr, "child", WS_CHILD | WS_VISIBLE, RECT{10, 40, 30, 60}, top);
  ScrollWindowEx(top, 0, -20, nullptr, nullptr, 0, nullptr, SW_SCROLLCHILDREN | SW_INVALIDATE);
  RECT r;
  GetWindowRect(child, &r);
  EXPECT_EQ(r.top, 100 + 20);
  DestroyWindow(top);
}

TEST(WindowPaint, DCsOfWindowsAreViewsOfTheTopLevelSurface) {
  const HWND top = MakeWindow(nullptr, "top", WS_POPUP | WS_VISIBLE, kTop);
  const HWND child = MakeWindow(nullptr, "child", WS_CHILD | WS_VISIBLE | WS_BORDER, RECT{10, 10, 60, 60}, top);
  ASSERT_TRUE(larktest::PumpUntilIdle());
  HDC dc = GetDC(child);
  EXPECT_EQ(WindowFromDC(dc), child);
  RECT box;
  EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.right, 48) << "the client area inside a one-pixel border";
  SetPixel(dc, 0, 0, kRed);
  SetPixel(dc, 100, 0, kRed);  // outside the child: clipped
  EXPECT_EQ(GetPixel(dc, 0, 0), kRed);
  ReleaseDC(child, dc);
  dc = GetWindowDC(child);
  SetPixel(dc, 0, 0, kGreen);
  ReleaseDC(child, dc);
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(sim::FramePixel(top, 11, 11), kRed);
  EXPECT_EQ(sim::FramePixel(top, 10, 10), kGreen);
  EXPECT_NE(sim::FramePixel(top, 111, 11), kRed);
  HDC screen = GetDC(0);
  EXPECT_EQ(GetPixel(screen, 100 + 11, 100 + 11), kRed) << "the screen shows the window";
  ReleaseDC(0, screen);
  DestroyWindow(top);
}

// Two top-level windows with nested children, invalidated in a scrambled order: each
// paint goes to the tree of the earliest invalidated window still waiting, and within
// it parents before children, the topmost sibling first. A window filter takes the
// paints of its own tree and leaves the others waiting.
TEST(WindowPaint, PaintOrderOfAScrambledTreeIsParentsFirst) {
  MessageLog log;
  log.kept = {WM_PAINT};
  std::map<std::string, HWND> w;
  auto make = [&](const std::string& name, HWND parent, RECT r, DWORD style = WS_CHILD | WS_VISIBLE) {
    w[name] = MakeWindow(&log, name, style, r, parent, PaintWith(kGreen));
  };
  make("A", 0, RECT{0, 0, 200, 200}, WS_POPUP | WS_VISIBLE);
  make("B", 0, RECT{300, 0, 500, 200}, WS_POPUP | WS_VISIBLE);
  make("a1", w["A"], RECT{0, 0, 60, 60});
  make("a2", w["A"], RECT{70, 0, 190, 120});
  make("a3", w["A"], RECT{0, 130, 60, 190});
  make("a4", w["A"], RECT{70, 130, 130, 190}, WS_CHILD);  // hidden
  make("a21", w["a2"], RECT{0, 0, 40, 40});
  make("a22", w["a2"], RECT{50, 0, 100, 40});
  make("a221", w["a22"], RECT{0, 0, 20, 20});
  make("b1", w["B"], RECT{0, 0, 90, 90});
  make("b2", w["B"], RECT{100, 0, 190, 90});
  make("b11", w["b1"], RECT{10, 10, 50, 50});
  ASSERT_TRUE(larktest::PumpUntilIdle());

  auto paintAll = [&](HWND filter) {
    log.Clear();
    MSG msg;
    while (PeekMessage(&msg, filter, WM_PAINT, WM_PAINT, PM_REMOVE)) DispatchMessage(&msg);
    std::vector<std::string> order;
    for (const std::string& line : log.lines) order.push_back(line.substr(0, line.find(' ')));
    return order;
  };
  auto invalidate = [&](std::initializer_list<const char*> names) {
    for (const char* n : names) InvalidateRect(w[n], nullptr, FALSE);
  };
  using Order = std::vector<std::string>;

  invalidate({"b11", "a221", "a3", "B", "a4", "a1", "b2", "a21", "A", "a22"});
  EXPECT_EQ(paintAll(0), (Order{"B", "b2", "b1", "b11", "A", "a3", "a2", "a22", "a221", "a21", "a1"}));

  invalidate({"a21", "b2", "a1", "a221", "b11", "a3"});
  // The earliest window still waiting picks the tree each time: after a21 is painted,
  // b2 comes before a1.
  EXPECT_EQ(paintAll(0), (Order{"a3", "a221", "a21", "b2", "a1", "b11"}));

  invalidate({"a22", "b1", "a1", "b2"});
  // A parent invalidated without WS_CLIPCHILDREN takes its children along.
  EXPECT_EQ(paintAll(w["B"]), (Order{"b2", "b1", "b11"}));
  EXPECT_EQ(paintAll(0), (Order{"a22", "a221", "a1"}));

  DestroyWindow(w["A"]);
  DestroyWindow(w["B"]);
}

}  // namespace
