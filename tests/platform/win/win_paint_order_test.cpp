// The order the loop paints windows in, against a walk over every window of the tree:
// a window before its children, siblings from the bottom of the z-order up, hidden
// windows and those under them left until they are shown, and a GetMessage window
// filter keeping to the filter window and those under it. Checked through
// invalidation, validation, frame and internal paint, painting at once, scrolling,
// reparenting, restacking, hiding and destruction; after every change the bookkeeping
// that spares the loop that walk is counted again from scratch.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/win/Input.h"
#include "platform/win/Window.h"
#include "platform/win/WindowInternal.h"
#include "tests/platform/win/win_window_fixture.h"
#include "tests/support/Pump.h"

namespace {

using larktest::MakeWindow;
using larktest::PaintWith;

enum class Op {
  Create,          // a shown child of `other`, at the bottom of its siblings
  Invalidate,      // InvalidateRect of the whole client area
  InvalidatePart,  // InvalidateRect of its top left corner
  InvalidateAll,   // RedrawWindow with RDW_ALLCHILDREN, through WS_CLIPCHILDREN
  Validate,        // ValidateRect of the whole client area
  ValidateAll,     // RedrawWindow validating it and all its children, frames too
  Frame,           // a WM_NCPAINT due, nothing in the update region
  InternalPaint,   // a WM_PAINT asked for with nothing to paint
  NoInternalPaint,
  EraseNow,        // RDW_ERASENOW: the frame and the erase are done at once
  UpdateNow,       // UpdateWindow: WM_PAINT sent at once
  ScrollAway,      // ScrollWindowEx moving its client area 100 pixels left, no invalidation
  Reparent,        // SetParent(window, other)
  Hide,
  Show,
  ToTop,
  ToBottom,
  After,    // SetWindowPos after `other`
  Destroy,  // with everything under it
  Pump,     // compare what the loop paints with the walk
};

struct Step {
  Op op;
  const char* window = "";
  const char* other = "";
};

// Each window's rectangle in its parent: overlapping it, so that invalidating or
// showing the parent reaches the child wherever it is moved to.
constexpr RECT kChildRect{1, 1, 60, 60};

// A top-level window with a tree of windows under it, known by name.
class PaintTree {
 public:
  // The top-level window alone, or with the tree every table case starts from (b
  // clips its children, hold is hidden).
  explicit PaintTree(bool withTree = true) {
    Add("top", WS_POPUP | WS_VISIBLE, RECT{0, 0, 400, 400}, "");
    if (!withTree) return;
    Add("a", WS_CHILD | WS_VISIBLE, RECT{10, 10, 190, 190}, "top");
    Add("a1", WS_CHILD | WS_VISIBLE, RECT{10, 10, 90, 90}, "a");
    Add("a2", WS_CHILD | WS_VISIBLE, RECT{50, 50, 150, 150}, "a");
    Add("a3", WS_CHILD | WS_VISIBLE, RECT{100, 10, 170, 80}, "a");
    Add("b", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, RECT{200, 10, 390, 190}, "top");
    Add("b1", WS_CHILD | WS_VISIBLE, RECT{10, 10, 90, 90}, "b");
    Add("b2", WS_CHILD | WS_VISIBLE, RECT{60, 60, 180, 170}, "b");
    Add("b21", WS_CHILD | WS_VISIBLE, RECT{10, 10, 60, 60}, "b2");
    Add("b22", WS_CHILD | WS_VISIBLE, RECT{30, 30, 100, 100}, "b2");
    Add("c", WS_CHILD | WS_VISIBLE, RECT{10, 200, 390, 390}, "top");
    Add("c1", WS_CHILD | WS_VISIBLE, RECT{10, 10, 100, 100}, "c");
    Add("hold", WS_CHILD, RECT{200, 200, 390, 390}, "top");
    Add("h1", WS_CHILD | WS_VISIBLE, RECT{10, 10, 80, 80}, "hold");
  }
  ~PaintTree() { DestroyWindow(windows_.at("top")); }
  PaintTree(const PaintTree&) = delete;
  PaintTree& operator=(const PaintTree&) = delete;

  void Add(const std::string& name, DWORD style, RECT r, const std::string& parent) {
    const HWND h = MakeWindow(nullptr, name, style, r, parent.empty() ? 0 : windows_.at(parent), PaintWith(0));
    ASSERT_NE(h, 0u) << name;
    windows_[name] = h;
  }

  HWND operator[](const std::string& name) const { return windows_.at(name); }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& [name, h] : windows_) names.push_back(name);
    return names;
  }

  void Apply(const Step& s) {
    const HWND w = windows_.count(s.window) != 0 ? windows_.at(s.window) : 0;
    const HWND other = s.other[0] != '\0' ? windows_.at(s.other) : 0;
    RECT outside{-20, -20, -10, -10};  // misses the client area: nothing is invalidated
    RECT corner{0, 0, 8, 8};
    constexpr UINT kMove = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
    switch (s.op) {
      case Op::Create: Add(s.window, WS_CHILD | WS_VISIBLE, kChildRect, s.other); break;
      case Op::Invalidate: InvalidateRect(w, nullptr, TRUE); break;
      case Op::InvalidatePart: InvalidateRect(w, &corner, TRUE); break;
      case Op::InvalidateAll: RedrawWindow(w, nullptr, 0, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN); break;
      case Op::Validate: ValidateRect(w, nullptr); break;
      case Op::ValidateAll: RedrawWindow(w, nullptr, 0, RDW_VALIDATE | RDW_NOFRAME | RDW_ALLCHILDREN); break;
      case Op::Frame: RedrawWindow(w, &outside, 0, RDW_INVALIDATE | RDW_FRAME | RDW_NOCHILDREN); break;
      case Op::InternalPaint:
        RedrawWindow(w, &outside, 0, RDW_INVALIDATE | RDW_INTERNALPAINT | RDW_NOCHILDREN);
        break;
      case Op::NoInternalPaint: RedrawWindow(w, &outside, 0, RDW_VALIDATE | RDW_NOINTERNALPAINT); break;
      case Op::EraseNow: RedrawWindow(w, nullptr, 0, RDW_ERASENOW | RDW_NOCHILDREN); break;
      case Op::UpdateNow: UpdateWindow(w); break;
      case Op::ScrollAway: ScrollWindowEx(w, -100, 0, nullptr, nullptr, 0, nullptr, 0); break;
      case Op::Reparent: SetParent(w, other); break;
      case Op::Hide: ShowWindow(w, SW_HIDE); break;
      case Op::Show: ShowWindow(w, SW_SHOWNA); break;
      case Op::ToTop: SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, kMove); break;
      case Op::ToBottom: SetWindowPos(w, HWND_BOTTOM, 0, 0, 0, 0, kMove); break;
      case Op::After: SetWindowPos(w, other, 0, 0, 0, 0, kMove); break;
      case Op::Destroy:
        DestroyWindow(w);
        std::erase_if(windows_, [](const auto& entry) { return !IsWindow(entry.second); });
        break;
      case Op::Pump: ComparePaints(); break;
    }
  }

  // The windows WM_PAINT is due for, in the order the loop is to paint them (only those
  // the filter passes), found by walking every window of the tree.
  std::vector<std::string> Walk(HWND filter = 0) const {
    std::vector<std::string> out;
    Walk(windows_.at("top"), filter, &out);
    return out;
  }

  // Pumps the loop; answers the windows of the tree WM_PAINT was taken for, in order.
  std::vector<std::string> Pump() const {
    std::vector<std::string> painted;
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_PAINT && !NameOf(msg.hwnd).empty()) painted.push_back(NameOf(msg.hwnd));
      DispatchMessage(&msg);
    }
    return painted;
  }

  // What a filtered GetMessage would take first, for every window as the filter, then
  // all of it: each as the walk says.
  void ComparePaints() const {
    MSG msg;
    for (const auto& [name, h] : windows_) {
      const std::vector<std::string> due = Walk(h);
      const bool found = PeekMessage(&msg, h, WM_PAINT, WM_PAINT, PM_NOREMOVE) != FALSE;
      EXPECT_EQ(found ? NameOf(msg.hwnd) : "none", due.empty() ? "none" : due.front()) << "filtered by " << name;
    }
    EXPECT_FALSE(PeekMessage(&msg, static_cast<HWND>(-1), WM_PAINT, WM_PAINT, PM_NOREMOVE))
        << "a filter only thread messages pass";
    const std::vector<std::string> due = Walk();
    EXPECT_EQ(Pump(), due);
    EXPECT_EQ(Walk(), std::vector<std::string>{}) << "painted, nothing shown waits";
  }

 private:
  static bool NeedsPaint(HWND h) {
    larkwin::Registry& reg = larkwin::Reg();
    MutexLock lock(larkwin::gRegistryMutex);
    auto w = larkwin::FindLocked(reg, h);
    return w && (!w->update.Empty() || w->frame || w->internalPaint);
  }

  void Walk(HWND h, HWND filter, std::vector<std::string>* out) const {
    if (!(GetWindowLong(h, GWL_STYLE) & WS_VISIBLE)) return;
    if (NeedsPaint(h) && (filter == 0 || h == filter || IsChild(filter, h))) out->push_back(NameOf(h));
    std::vector<HWND> children;  // top of the z-order first
    for (HWND c = GetWindow(h, GW_CHILD); c != 0; c = GetWindow(c, GW_HWNDNEXT)) children.push_back(c);
    for (auto it = children.rbegin(); it != children.rend(); ++it) Walk(*it, filter, out);
  }

  std::string NameOf(HWND h) const {
    for (const auto& [name, w] : windows_) {
      if (w == h) return name;
    }
    return "";
  }

  std::map<std::string, HWND> windows_;
};

// Runs the steps, checking the bookkeeping after each; the tree is pumped first.
void RunSteps(PaintTree& tree, const std::vector<Step>& steps) {
  tree.ComparePaints();
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    tree.Apply(steps[i]);
    ASSERT_EQ(larkwin::CheckPaintBookkeeping(), "");
  }
}

TEST(PaintOrder, FollowsTheTreeThroughEveryChange) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const std::vector<Case> cases = {
      {"leaves: parents first, the bottom sibling first",
       {{Op::Invalidate, "a1"}, {Op::Invalidate, "b22"}, {Op::Invalidate, "a3"}, {Op::Invalidate, "c1"},
        {Op::InvalidatePart, "b21"}, {Op::Pump}}},
      {"a parent reaches the children it does not clip",
       {{Op::Invalidate, "a"}, {Op::Invalidate, "b"}, {Op::Pump}, {Op::InvalidateAll, "b"}, {Op::Pump},
        {Op::Invalidate, "top"}, {Op::Pump}}},
      {"validation takes windows out",
       {{Op::Invalidate, "a"}, {Op::Validate, "a2"}, {Op::Validate, "a"}, {Op::Pump},
        {Op::InvalidateAll, "top"}, {Op::ValidateAll, "b"}, {Op::Validate, "c1"}, {Op::Validate, "top"},
        {Op::Pump}}},
      {"a frame or an internal paint alone",
       {{Op::Frame, "a2"}, {Op::InternalPaint, "b21"}, {Op::InternalPaint, "c"}, {Op::Pump},
        {Op::InternalPaint, "a1"}, {Op::NoInternalPaint, "a1"}, {Op::Frame, "c1"}, {Op::Frame, "b1"},
        {Op::EraseNow, "c1"}, {Op::Pump}}},
      {"painted at once",
       {{Op::Invalidate, "a"}, {Op::UpdateNow, "a2"}, {Op::UpdateNow, "a"}, {Op::Invalidate, "c1"},
        {Op::UpdateNow, "c1"}, {Op::Pump}}},
      {"the update region scrolled away",
       {{Op::InvalidatePart, "a1"}, {Op::InvalidatePart, "c1"}, {Op::ScrollAway, "a1"}, {Op::Pump},
        {Op::Invalidate, "a2"}, {Op::ScrollAway, "a2"}, {Op::Pump}}},
      {"hidden windows wait until shown",
       {{Op::Invalidate, "a1"}, {Op::Invalidate, "a3"}, {Op::Hide, "a"}, {Op::Pump}, {Op::Invalidate, "a2"},
        {Op::Pump}, {Op::Show, "a"}, {Op::Pump}, {Op::Invalidate, "b2"}, {Op::InvalidateAll, "b2"},
        {Op::Hide, "b22"}, {Op::Hide, "b"}, {Op::Show, "b"}, {Op::Pump}, {Op::Show, "b22"}, {Op::Pump}}},
      {"reparenting carries what waits",
       {{Op::Invalidate, "a1"}, {Op::Hide, "a"}, {Op::Pump}, {Op::Reparent, "a1", "b"}, {Op::Pump},
        {Op::InvalidateAll, "b2"}, {Op::Reparent, "b2", "c"}, {Op::Invalidate, "c1"}, {Op::Pump},
        {Op::Reparent, "h1", "a2"}, {Op::Pump}, {Op::Show, "a"}, {Op::Pump}, {Op::InvalidateAll, "c"},
        {Op::Reparent, "b2", "hold"}, {Op::Pump}, {Op::Show, "hold"}, {Op::Pump}, {Op::InternalPaint, "b21"},
        {Op::Reparent, "b2", "a3"}, {Op::Pump}}},
      {"restacking",
       {{Op::Invalidate, "a"}, {Op::ToTop, "a1"}, {Op::Pump}, {Op::Invalidate, "a"}, {Op::ToBottom, "a1"},
        {Op::After, "a3", "a1"}, {Op::Pump}, {Op::InvalidateAll, "top"}, {Op::ToTop, "c"},
        {Op::After, "b", "hold"}, {Op::ToBottom, "b21"}, {Op::Pump}}},
      {"destruction",
       {{Op::Invalidate, "a"}, {Op::Destroy, "a2"}, {Op::Pump}, {Op::InvalidateAll, "top"}, {Op::Destroy, "b"},
        {Op::Pump}, {Op::Create, "d", "c1"}, {Op::Create, "e", "c1"}, {Op::Invalidate, "d"},
        {Op::InvalidateAll, "a"}, {Op::Destroy, "c"}, {Op::Pump}, {Op::Invalidate, "h1"}, {Op::Destroy, "hold"},
        {Op::Pump}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PaintTree tree;
    RunSteps(tree, c.steps);
  }
}

// Windows put again and again between the same two siblings use up the places between
// them; the siblings are then numbered afresh, the order kept.
TEST(PaintOrder, HoldsWhenSiblingsAreNumberedAgain) {
  PaintTree tree(false);
  for (const char* name : {"k0", "k1", "k2", "k3"}) tree.Add(name, WS_CHILD | WS_VISIBLE, kChildRect, "top");
  std::vector<Step> steps = {{Op::Pump}, {Op::Invalidate, "k2"}, {Op::Invalidate, "k3"}};
  for (int i = 0; i < 80; ++i) {
    steps.push_back({Op::After, i % 2 == 0 ? "k3" : "k2", "k0"});
    if (i % 10 == 9) steps.push_back({Op::Pump});
    if (i % 10 == 9) steps.push_back({Op::Invalidate, i % 20 == 9 ? "k2" : "top"});
  }
  steps.push_back({Op::Pump});
  RunSteps(tree, steps);
}

// Many changes drawn from a seeded generator over a tree that grows, shrinks and is
// rearranged, the loop's paints compared with the walk every few changes.
TEST(PaintOrder, HoldsThroughManyMixedChanges) {
  PaintTree tree(false);
  std::mt19937 random(20261212);
  int made = 0;
  auto pick = [&](bool withTop) {
    std::vector<std::string> names = tree.Names();
    if (!withTop) std::erase(names, std::string("top"));
    return names.empty() ? std::string() : names[random() % names.size()];
  };
  auto create = [&] {
    const std::string parent = pick(true);
    const std::string name = "w" + std::to_string(made++);
    tree.Apply(Step{Op::Create, name.c_str(), parent.c_str()});
  };
  for (int i = 0; i < 20; ++i) create();
  tree.ComparePaints();
  const Op ops[] = {Op::Invalidate, Op::Invalidate, Op::InvalidatePart, Op::InvalidateAll, Op::Validate,
                    Op::ValidateAll, Op::Frame, Op::InternalPaint, Op::NoInternalPaint, Op::EraseNow,
                    Op::UpdateNow, Op::ScrollAway, Op::Reparent, Op::Reparent, Op::Hide, Op::Show,
                    Op::Show, Op::ToTop, Op::ToBottom, Op::After, Op::Destroy, Op::Create};
  for (int i = 0; i < 400; ++i) {
    SCOPED_TRACE("change " + std::to_string(i));
    const Op op = ops[random() % std::size(ops)];
    if (op == Op::Create || tree.Names().size() < 8) {
      create();
    } else {
      const std::string window = pick(false);
      const std::string other = pick(true);
      tree.Apply(Step{op, window.c_str(), other.c_str()});
    }
    ASSERT_EQ(larkwin::CheckPaintBookkeeping(), "");
    if (i % 7 == 6) tree.ComparePaints();
  }
  tree.ComparePaints();
}

}  // namespace
