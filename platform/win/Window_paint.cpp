// Painting: update regions, the WM_PAINT the loop makes from them, BeginPaint and
// EndPaint, DCs of windows on their top-level window's surface, scrolling pixels,
// and presenting what was painted to the display backend.
#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>
#include <string>
#include <unordered_set>

#include "platform/win/WindowInternal.h"

namespace larkwin {

namespace {

using gdi::Region;

Region RegionOf(const RECT& r) { return Region::FromRect(r.left, r.top, r.right, r.bottom); }

// The client area in the window's own client coordinates, with its origin at 0,0 wherever the
// client lies in its parent; update regions are kept in these coordinates, so invalidation is
// clipped to this box.
RECT ClientBox(const WindowRec& w) LARK_REQUIRES(gRegistryMutex) {
  return RECT{0, 0, Width(w.client), Height(w.client)};
}

// A window is due WM_PAINT when its update region is not empty, a WM_NCPAINT is pending (frame),
// or an internal paint was requested. paintSelf mirrors this test, and RecountPaintLocked checks
// it.
bool NeedsPaint(const WindowRec& w) LARK_REQUIRES(gRegistryMutex) {
  return !w.update.Empty() || w.frame || w.internalPaint;
}

// Whether hWnd passes a GetMessage window filter (the registry mutex is held).
bool FilterMatchesLocked(Registry& reg, HWND hWnd, HWND filter) LARK_REQUIRES(gRegistryMutex) {
  // Filter 0 admits every window, and the filter -1 admits none. Otherwise the walk goes up from
  // hWnd through its parents. The window matches if it is the filter or lies under it, and the
  // walk stops at the first window IsChildRec rejects.
  if (filter == 0) return true;
  if (filter == static_cast<HWND>(-1)) return false;
  for (auto w = FindLocked(reg, hWnd); w;) {
    if (w->hwnd == filter) return true;
    if (!IsChildRec(*w)) return false;
    w = FindLocked(reg, w->parent);
  }
  return false;
}

// Places among siblings are this far apart when given anew, so that a window put
// between two others almost always finds a free place without renumbering the rest.
constexpr int64_t kPlaceGap = int64_t{1} << 32;

// Adds delta to the paint count of w and of its ancestors; a window whose count
// becomes or stops being zero joins or leaves its parent's paintChildren.
void AddPaintCountLocked(Registry& reg, WindowRec* w, int64_t delta) LARK_REQUIRES(gRegistryMutex) {
  // The climb reaches the root, so each ancestor's count covers its whole subtree. For example, a
  // child going from 0 to 1 enters its parent's paintChildren. If the parent was already at 2 and
  // now has 3, the grandparent's set is untouched, but its count still rises by one.
  while (w != nullptr && delta != 0) {
    const bool had = w->paintCount != 0;
    w->paintCount = static_cast<size_t>(static_cast<int64_t>(w->paintCount) + delta);
    const bool has = w->paintCount != 0;
    // Entries in paintChildren are keyed by (siblingPlace, hwnd), so the key erased must be the
    // one inserted. RenumberChildrenLocked rekeys entries whenever places change.
    WindowRec* parent = w->parent != 0 ? FindLocked(reg, w->parent).get() : nullptr;
    if (parent != nullptr && had != has) {
      if (has) {
        parent->paintChildren.emplace(w->siblingPlace, w->hwnd);
      } else {
        parent->paintChildren.erase({w->siblingPlace, w->hwnd});
      }
    }
    w = parent;
  }
}

// Brings the bookkeeping up to date after w's update region, frame or internal paint
// may have changed. A window already out of the registry counts for itself alone.
void NotePaintStateLocked(Registry& reg, WindowRec& w) LARK_REQUIRES(gRegistryMutex) {
  const bool needs = NeedsPaint(w);
  // Counts move only when the need for paint flips, so invalidating an already dirty window again
  // adds nothing.
  if (needs == w.paintSelf) return;
  w.paintSelf = needs;
  // When the registry holds another record (or none) under this handle, climbing would touch
  // windows this record no longer belongs to, so only its own count is set.
  if (FindLocked(reg, w.hwnd).get() == &w) {
    AddPaintCountLocked(reg, &w, needs ? 1 : -1);
  } else {
    w.paintCount = needs ? 1 : 0;
  }
}

// Numbers the places of all of parent's children again, in their order, kPlaceGap apart.
void RenumberChildrenLocked(Registry& reg, WindowRec& parent) LARK_REQUIRES(gRegistryMutex) {
  // Places become 0, 2^32, 2*2^32 and so on. Children missing from the registry are skipped. A
  // paintChildren entry is rekeyed only if the child was in the set, so the set always uses
  // current places.
  int64_t place = 0;
  for (HWND h : parent.children) {
    auto c = FindLocked(reg, h);
    if (!c) continue;
    if (c->siblingPlace != place && parent.paintChildren.erase({c->siblingPlace, h}) != 0) {
      parent.paintChildren.emplace(place, h);
    }
    c->siblingPlace = place;
    place += kPlaceGap;
  }
}

// Gives parent.children[index] a place between those of its neighbours in the list.
void PlaceChildLocked(Registry& reg, WindowRec& parent, size_t index)
    LARK_REQUIRES(gRegistryMutex) {
  const std::vector<HWND>& list = parent.children;
  auto self = FindLocked(reg, list[index]);
  if (!self) return;
  // The choices are tried in order: the midpoint between the neighbours, one gap after the child
  // above for a new last child, and one gap before the child below for a new first child. Failing
  // all of these, every child is renumbered.
  const bool first = index == 0, last = index + 1 == list.size();
  auto above = first ? nullptr : FindLocked(reg, list[index - 1]);
  auto below = last ? nullptr : FindLocked(reg, list[index + 1]);
  if (first && last) {
    self->siblingPlace = 0;
    return;
  }
  // The midpoint must differ from the place above, or the two would share a place. std::midpoint
  // rounds toward its first argument, so places 5 and 6 give 5, and this case falls through to
  // renumbering.
  if (!first && !last && above && below && above->siblingPlace < below->siblingPlace &&
      std::midpoint(above->siblingPlace, below->siblingPlace) != above->siblingPlace) {
    self->siblingPlace = std::midpoint(above->siblingPlace, below->siblingPlace);
    return;
  }
  // The overflow checks keep places within int64. A neighbour at either end of the range forces
  // renumbering instead.
  if (last && above && above->siblingPlace <= std::numeric_limits<int64_t>::max() - kPlaceGap) {
    self->siblingPlace = above->siblingPlace + kPlaceGap;
    return;
  }
  if (first && below && below->siblingPlace >= std::numeric_limits<int64_t>::min() + kPlaceGap) {
    self->siblingPlace = below->siblingPlace - kPlaceGap;
    return;
  }
  // Renumbering walks the whole list, including index, so it also gives this child its place.
  RenumberChildrenLocked(reg, parent);
}

// The first window of w's subtree that WM_PAINT is due for, in the order the loop
// paints: a window before its children, siblings from the bottom of the z-order up.
// Hidden windows and everything under them are passed over, and so are windows the
// filter leaves out. Only subtrees that hold a window needing paint are entered.
HWND FirstInSubtreeLocked(Registry& reg, const WindowRec& w, HWND filter)
    LARK_REQUIRES(gRegistryMutex) {
  // A zero paintCount means nothing below needs paint, so the whole branch is skipped. A hidden
  // window hides its subtree as well.
  if (w.paintCount == 0 || !(w.style & WS_VISIBLE)) return 0;
  if (NeedsPaint(w) && FilterMatchesLocked(reg, w.hwnd, filter)) return w.hwnd;
  // paintChildren holds only children whose subtrees need paint. Walking it from the highest place
  // down gives the sibling order described above.
  for (auto it = w.paintChildren.rbegin(); it != w.paintChildren.rend(); ++it) {
    auto c = FindLocked(reg, it->second);
    if (!c) continue;
    if (HWND h = FirstInSubtreeLocked(reg, *c, filter); h != 0) return h;
  }
  return 0;
}

// The first window of top's tree that WM_PAINT is due for. Only the filter window and
// the windows under it pass a filter: the search starts there, when it lies in top's
// tree under shown windows.
HWND FirstInTreeLocked(Registry& reg, const std::shared_ptr<WindowRec>& top, HWND filter)
    LARK_REQUIRES(gRegistryMutex) {
  // With a filter, the walk goes up from the filter window toward top. Each window above the
  // filter, top included, must be shown, while FirstInSubtreeLocked checks the filter window
  // itself. If top is never reached, the filter lies in another tree and nothing is found.
  if (filter == 0) return FirstInSubtreeLocked(reg, *top, filter);
  if (filter == static_cast<HWND>(-1)) return 0;
  auto from = FindLocked(reg, filter);
  for (auto at = from; at; at = FindLocked(reg, at->parent)) {
    if (at != from && !(at->style & WS_VISIBLE)) return 0;
    if (at == top) return FirstInSubtreeLocked(reg, *from, filter);
  }
  return 0;
}

// Counts the windows needing paint in w's subtree from the window tree itself and
// checks w's bookkeeping against that; the first difference found goes to fault.
size_t RecountPaintLocked(Registry& reg, const WindowRec& w, size_t* visited, std::string* fault)
    LARK_REQUIRES(gRegistryMutex) {
  // Only the first note is kept. Children are checked before their parent's totals, so the note
  // names the first mismatch met in depth-first order.
  auto note = [&](const char* what) {
    if (fault->empty()) *fault = "window " + std::to_string(w.hwnd) + ": " + what;
  };
  // Every record reached is counted. CheckPaintBookkeeping compares the total with the registry
  // size to find windows that no root reaches.
  ++*visited;
  size_t count = NeedsPaint(w) ? 1 : 0;
  if (w.paintSelf != NeedsPaint(w)) note("needing paint or not, counted otherwise");
  std::set<std::pair<int64_t, HWND>> holding;
  const WindowRec* above = nullptr;
  for (HWND h : w.children) {
    auto c = FindLocked(reg, h);
    if (!c) continue;
    if (c->parent != w.hwnd) note("a child names another parent");
    // Places must rise strictly along the children list, the order PlaceChildLocked keeps.
    if (above != nullptr && c->siblingPlace <= above->siblingPlace)
      note("children placed out of their order");
    above = c.get();
    const size_t n = RecountPaintLocked(reg, *c, visited, fault);
    if (n != 0) holding.emplace(c->siblingPlace, h);
    count += n;
  }
  if (count != w.paintCount) note("paint count differs");
  if (holding != w.paintChildren) note("children holding windows to paint differ");
  return count;
}

}  // namespace

void JoinPaintTreeLocked(Registry& reg, WindowRec& parent, size_t index) {
  // The handle must already sit in parent.children at index. The child gets its place first. Only
  // if its subtree needs paint is it keyed into paintChildren, with its whole count added to
  // parent and every ancestor.
  if (index >= parent.children.size()) return;
  PlaceChildLocked(reg, parent, index);
  auto c = FindLocked(reg, parent.children[index]);
  if (!c || c->paintCount == 0) return;
  parent.paintChildren.emplace(c->siblingPlace, c->hwnd);
  AddPaintCountLocked(reg, &parent, static_cast<int64_t>(c->paintCount));
}

void LeavePaintTreeLocked(Registry& reg, WindowRec& child) {
  // This undoes JoinPaintTreeLocked. It must run while child.siblingPlace still equals the key the
  // child was entered under.
  auto parent = child.parent != 0 ? FindLocked(reg, child.parent) : nullptr;
  if (!parent || child.paintCount == 0) return;
  parent->paintChildren.erase({child.siblingPlace, child.hwnd});
  AddPaintCountLocked(reg, parent.get(), -static_cast<int64_t>(child.paintCount));
}

void ForgetPaintTreeLocked(Registry& reg, WindowRec& w) {
  // After detaching, the window keeps only its own need for paint. Its children's entries and
  // counts are dropped, matching what NotePaintStateLocked assumes for windows out of the
  // registry.
  LeavePaintTreeLocked(reg, w);
  w.paintChildren.clear();
  w.paintCount = w.paintSelf ? 1 : 0;
}

void WindowsToPaintLocked(Registry& reg, const WindowRec& w, std::vector<HWND>* woken) {
  // The subtree's windows needing paint are appended to woken without clearing it: a parent before
  // its children, lowest place first. Subtrees with a zero count are skipped.
  if (w.paintCount == 0) return;
  if (w.paintSelf) woken->push_back(w.hwnd);
  for (const auto& [place, h] : w.paintChildren) {
    if (auto c = FindLocked(reg, h)) WindowsToPaintLocked(reg, *c, woken);
  }
}

// The recount starts from every root, meaning a window with no parent or with a parent no longer
// registered. An empty result means the bookkeeping matches the tree.
std::string CheckPaintBookkeeping() {
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  std::string fault;
  size_t visited = 0;
  for (const auto& [h, w] : reg.windows) {
    if (w->parent == 0 || !FindLocked(reg, w->parent))
      RecountPaintLocked(reg, *w, &visited, &fault);
  }
  // A registered window that is absent from its parent's children list is reached from no root,
  // which leaves visited short of the registry size.
  if (fault.empty() && visited != reg.windows.size())
    fault = "a window is missing from its parent's children";
  return fault;
}

void InvalidateLocked(Registry& reg, const std::shared_ptr<WindowRec>& w, const gdi::Region* rgn, bool erase,
                      bool frame, int children, std::vector<HWND>* woken) {
  // Windows being destroyed or not visible are not marked, and their children are not reached
  // either.
  if (w->destroying || !VisibleLocked(reg, *w)) return;
  const RECT box = ClientBox(*w);
  // rgn is in client coordinates and is clipped to the client box; a null rgn means the whole
  // client.
  Region add = rgn != nullptr ? Region::Combine(*rgn, RegionOf(box), RGN_AND) : RegionOf(box);
  bool marked = false;
  if (!add.Empty()) {
    w->update = w->update.Empty() ? add : Region::Combine(w->update, add, RGN_OR);
    if (erase) w->erase = true;
    marked = true;
  }
  // Frame counts as a new mark only when it was not already set. A repeat with no new area leaves
  // marked false, so the window is not queued again.
  if (frame && !(w->frame)) {
    w->frame = true;
    marked = true;
  }
  if (marked) {
    NotePaintStateLocked(reg, *w);
    if (woken != nullptr) woken->push_back(w->hwnd);
  }
  // A negative children value stops at this window. Zero descends unless the window has
  // WS_CLIPCHILDREN, and a positive value always descends.
  if (children < 0 || (children == 0 && (w->style & WS_CLIPCHILDREN))) return;
  // Children get the area as given rather than the clipped add. c->rect and c->client are compared
  // in this window's client coordinates.
  const Region area = rgn != nullptr ? *rgn : RegionOf(box);
  for (HWND h : w->children) {
    auto c = FindLocked(reg, h);
    if (!c || !(c->style & WS_VISIBLE)) continue;
    const Region overlap = Region::Combine(area, RegionOf(c->rect), RGN_AND);
    if (overlap.Empty()) continue;
    Region inChild = overlap;
    // Shifting by the child's client origin moves the overlap into the child's own client
    // coordinates.
    inChild.Offset(-c->client.left, -c->client.top);
    // Any part of the overlap outside the child's client rect lies on its frame. For example, a
    // rect of (0,0)-(100,100) with a client of (2,2)-(98,98), hit by (0,0)-(10,10), gets a
    // WM_NCPAINT due.
    const bool touchesFrame = !Region::Combine(overlap, RegionOf(c->client), RGN_DIFF).Empty();
    InvalidateLocked(reg, c, &inChild, erase, frame || touchesFrame, children, woken);
  }
}

void WakeForPaint(const std::vector<HWND>& windows) {
  // Each window goes into its owner thread's paint set under that queue's mutex, and only other
  // threads are woken. Callers here call this after releasing gRegistryMutex.
  for (HWND h : windows) {
    WindowOwner owner;
    if (!GetWindowOwner(h, &owner)) continue;
    {
      MutexLock lock(owner.queue->mutex);
      owner.queue->paint.Add(h);
    }
    if (owner.threadId != GetCurrentThreadId()) owner.queue->Wake();
  }
}

void EnsureSurfaceLocked(Registry& /*reg*/, const std::shared_ptr<WindowRec>& top) {
  // The size is the top-level rect, at least 1x1. A surface that already has that size is kept as
  // it is.
  const Integer w = std::max<Integer>(Width(top->rect), 1), h = std::max<Integer>(Height(top->rect), 1);
  if (top->surface && top->surface->Surf->Width == w && top->surface->Surf->Height == h) return;
  auto fresh = gdi::NewWindowSurface(w, h);
  // If allocation fails, the old surface (if any) stays in place.
  if (!fresh) return;
  if (top->surface) {
    const gdi::Surface& old = *top->surface->Surf;
    const Integer cw = std::min(old.Width, w), ch = std::min(old.Height, h);
    // The overlapping top-left part of the old pixels is copied at 4 bytes each. For example,
    // going from 200x100 to 150x120 copies 100 rows of 150 pixels.
    for (Integer y = 0; y < ch; ++y) std::memcpy(fresh->Surf->Row(y), old.Row(y), static_cast<size_t>(cw) * 4);
  }
  top->surface = fresh;
  // The whole new surface is marked for presenting.
  top->dirty = RECT{0, 0, w, h};
}

void MarkDirtyLocked(WindowRec& top, const RECT& r) {
  // Empty or inverted rects are ignored. dirty grows to the bounding box of all marks, so two
  // far-apart marks present everything between them.
  if (r.right <= r.left || r.bottom <= r.top) return;
  if (IsRectEmpty(&top.dirty)) {
    top.dirty = r;
  } else {
    UnionRect(&top.dirty, &top.dirty, &r);
  }
}

void PresentDirty() {
  const DWORD self = GetCurrentThreadId();
  struct Job {
    HWND hwnd;
    RECT dirty;
    std::shared_ptr<gdi::BitmapObj> surface;
  };
  std::vector<Job> jobs;
  {
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    // Only top-level windows of the calling thread are handled. A hidden window's dirty rect is
    // cleared without being presented. Each job holds the surface by shared_ptr, so the backend
    // can be called after the lock is released.
    for (HWND h : reg.topLevels) {
      auto w = FindLocked(reg, h);
      if (!w || w->threadId != self || !w->surface || IsRectEmpty(&w->dirty)) continue;
      if (w->shown) jobs.push_back(Job{h, w->dirty, w->surface});
      w->dirty = RECT{};
    }
  }
  // presentPending is cleared only after the dirty rects are collected.
  if (auto q = QueueOfThread(self)) q->presentPending.store(false, std::memory_order_relaxed);
  for (const Job& j : jobs) {
    const gdi::Surface& s = *j.surface->Surf;
    PixelView view;
    view.bits = s.Bits;
    view.width = s.Width;
    view.height = s.Height;
    view.stride = s.Stride;
    Display().Present(j.hwnd, j.dirty, view);
  }
}

HWND TakePaintWindowLocked(MessageQueue& queue, HWND filter) {
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  // The top-level windows whose trees were searched already: each is searched once.
  std::unordered_set<const WindowRec*> tried;
  // Entries whose window is gone, being destroyed or no longer needing paint are dropped. Each
  // top-level tree is searched once, and the window returned can be any due window in that tree.
  // Entries stay in the set until their window stops needing paint, for example after BeginPaint.
  for (auto it = queue.paint.begin(); it != queue.paint.end();) {
    auto w = FindLocked(reg, *it);
    if (!w || w->destroying || !NeedsPaint(*w)) {
      it = queue.paint.Erase(it);
      continue;
    }
    auto top = TopLevelLocked(reg, w);
    if (tried.insert(top.get()).second) {
      if (HWND h = FirstInTreeLocked(reg, top, filter); h != 0) return h;
    }
    ++it;
  }
  // What is left cannot be painted now: hidden windows (painted again when shown) or,
  // under a filter, windows the filter leaves out.
  if (filter == 0) queue.paint.clear();
  return 0;
}

// For a child that was visible, the parent area it used to cover is converted from screen to
// parent client coordinates and invalidated with erase. A top-level window with a surface gets its
// surface resized to its new rect. The window itself is then fully invalidated with its frame and
// all children.
void ExposeAfterMove(HWND hWnd, const RECT& oldScreen, bool wasVisible) {
  std::vector<HWND> woken;
  {
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    auto w = FindLocked(reg, hWnd);
    if (!w) return;
    if (IsChildRec(*w)) {
      auto parent = FindLocked(reg, w->parent);
      if (parent && wasVisible) {
        const POINT o = ClientOriginLocked(reg, *parent);
        RECT old = oldScreen;
        OffsetRect(&old, -o.x, -o.y);
        const Region area = RegionOf(old);
        InvalidateLocked(reg, parent, &area, true, false, 1, &woken);
      }
    } else if (w->surface) {
      EnsureSurfaceLocked(reg, w);
    }
    InvalidateLocked(reg, w, nullptr, true, true, 1, &woken);
  }
  WakeForPaint(woken);
}

}  // namespace larkwin

using larkwin::gRegistryMutex;
using larkwin::Reg;
using larkwin::Registry;
using larkwin::WindowRec;
using gdi::Region;

namespace {

std::shared_ptr<WindowRec> OwnWindow(HWND hWnd) {
  auto w = larkwin::Find(hWnd);
  // On failure this sets ERROR_INVALID_WINDOW_HANDLE and returns the null pointer.
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

// A DC of a window: the client area or the whole window, clipped to what can be seen
// (and to extra, in client or window coordinates, when given).
HDC MakeWindowDC(HWND hWnd, DWORD flags, const Region* extra, bool extraExcludes) {
  // A null or desktop handle gets a screen DC.
  if (hWnd == 0 || hWnd == GetDesktopWindow()) return gdi::NewScreenDC();
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  auto w = larkwin::FindLocked(reg, hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  auto top = larkwin::TopLevelLocked(reg, w);
  larkwin::EnsureSurfaceLocked(reg, top);
  if (!top->surface) return 0;
  // DCX_WINDOW selects the whole window; otherwise the DC covers the client. Clipping of children
  // or siblings applies when either the flag or the window style asks for it.
  const bool client = !(flags & DCX_WINDOW);
  const bool clipChildren = (flags & DCX_CLIPCHILDREN) || (w->style & WS_CLIPCHILDREN);
  const bool clipSiblings = (flags & DCX_CLIPSIBLINGS) || (w->style & WS_CLIPSIBLINGS);
  Region vis = larkwin::VisibleRegionLocked(reg, w, client, clipChildren, clipSiblings);
  // origin is where the window's (or client's) 0,0 sits on the top-level surface. extra is shifted
  // by it into the surface coordinates of vis before combining.
  const POINT origin = larkwin::SurfaceOffsetLocked(reg, w, client);
  if (extra != nullptr) {
    Region moved = *extra;
    moved.Offset(origin.x, origin.y);
    vis = Region::Combine(vis, moved, extraExcludes ? RGN_DIFF : RGN_AND);
  }
  auto surface = top->surface;
  // The surface pointer is copied out so the DC keeps the surface alive, and the lock is released
  // before NewWindowDC.
  lock.Unlock();
  return gdi::NewWindowDC(hWnd, surface, origin, vis);
}

Region RegionOfHandle(HRGN rgn) {
  // An unknown handle gives a default Region, the same value ValidateLocked uses to clear an
  // update region.
  auto r = gdi::Find<gdi::RegionObj>(rgn, gdi::Kind::Region);
  return r ? r->Rgn : Region();
}

// Takes an area (client coordinates; null = all) out of a window's update region, and
// out of its children's when children > 0; frame: the WM_NCPAINT due goes too.
void ValidateLocked(Registry& reg, const std::shared_ptr<WindowRec>& v, const Region* a, bool frame,
                    int children) LARK_REQUIRES(gRegistryMutex) {
  // A null area clears the update region and the pending erase. A partial area clears erase only
  // once nothing remains.
  if (a == nullptr) {
    v->update = Region();
    v->erase = false;
  } else {
    v->update = Region::Combine(v->update, *a, RGN_DIFF);
    if (v->update.Empty()) v->erase = false;
  }
  // internalPaint is not touched here; RedrawWindow clears it separately.
  if (frame) v->frame = false;
  larkwin::NotePaintStateLocked(reg, *v);
  // Unlike InvalidateLocked, zero stops here too, so ValidateRect's -1 and a zero value both
  // validate only this window.
  if (children <= 0) return;
  for (HWND h : v->children) {
    auto c = larkwin::FindLocked(reg, h);
    if (!c) continue;
    // A null area stays null, so each child is fully validated. Otherwise the area is moved into
    // the child's client coordinates, unclipped.
    if (a == nullptr) {
      ValidateLocked(reg, c, nullptr, frame, children);
    } else {
      Region inChild = *a;
      inChild.Offset(-c->client.left, -c->client.top);
      ValidateLocked(reg, c, &inChild, frame, children);
    }
  }
}

// Adds or removes an area of a window's update region.
BOOL ChangeUpdate(HWND hWnd, const Region* area, bool invalidate, bool erase, bool frame, int children) {
  // Handle 0 means the screen. Each shown top-level window is wholly invalidated or validated with
  // its frame and all children, and the area, frame and children arguments are ignored.
  if (hWnd == 0) {
    // The whole screen: every shown top-level window.
    for (HWND h : larkwin::ShownTopLevelWindows()) ChangeUpdate(h, nullptr, invalidate, erase, true, 1);
    return TRUE;
  }
  std::vector<HWND> woken;
  {
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    auto w = larkwin::FindLocked(reg, hWnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (invalidate) {
      larkwin::InvalidateLocked(reg, w, area, erase, frame, children, &woken);
    } else {
      ValidateLocked(reg, w, area, frame, children);
    }
  }
  // Windows are queued for paint only after the registry lock is released.
  larkwin::WakeForPaint(woken);
  return TRUE;
}

// Paint messages are sent synchronously, only to windows that need paint and are visible. With
// children set, each descendant is visited recursively. eraseOnly sends just WM_NCPAINT and
// WM_ERASEBKGND and leaves the update region in place for a later WM_PAINT.
void SendPaintsNow(HWND hWnd, bool children, bool eraseOnly) {
  if (!IsWindow(hWnd)) return;
  std::shared_ptr<WindowRec> w = larkwin::Find(hWnd);
  if (!w) return;
  bool needs;
  {
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    // The lock is released before any message is sent, because handlers such as BeginPaint take it
    // again.
    needs = larkwin::NeedsPaint(*w) && larkwin::VisibleLocked(reg, *w);
  }
  if (needs) {
    if (eraseOnly) {
      bool frame, erase;
      Region update;
      {
        MutexLock lock(gRegistryMutex);
        frame = std::exchange(w->frame, false);
        erase = std::exchange(w->erase, false);
        update = w->update;
        larkwin::NotePaintStateLocked(Reg(), *w);
      }
      if (frame) SendMessage(hWnd, WM_NCPAINT, 1, 0);
      if (erase && !update.Empty()) {
        // The erase DC is clipped to the update region as it stood when the flags were taken.
        HDC dc = MakeWindowDC(hWnd, 0, &update, false);
        SendMessage(hWnd, WM_ERASEBKGND, dc, 0);
        ReleaseDC(hWnd, dc);
      }
    } else {
      SendMessage(hWnd, WM_PAINT, 0, 0);
    }
  }
  if (!children) return;
  std::vector<HWND> kids;
  {
    MutexLock lock(gRegistryMutex);
    // The children are copied in reverse list order under the lock and visited after it is
    // released, since each recursion takes the lock again.
    kids.assign(w->children.rbegin(), w->children.rend());
  }
  for (HWND c : kids) SendPaintsNow(c, true, eraseOnly);
}

}  // namespace

BOOL InvalidateRect(HWND hWnd, const RECT* rect, BOOL erase) {
  // Children are reached unless the window has WS_CLIPCHILDREN; no frame is marked.
  if (rect == nullptr) return ChangeUpdate(hWnd, nullptr, true, erase != FALSE, false, 0);
  const Region area = Region::FromRect(rect->left, rect->top, rect->right, rect->bottom);
  return ChangeUpdate(hWnd, &area, true, erase != FALSE, false, 0);
}

BOOL InvalidateRgn(HWND hWnd, HRGN region, BOOL erase) {
  if (region == 0) return InvalidateRect(hWnd, nullptr, erase);
  const Region area = RegionOfHandle(region);
  return ChangeUpdate(hWnd, &area, true, erase != FALSE, false, 0);
}

BOOL ValidateRect(HWND hWnd, const RECT* rect) {
  // -1 validates this window only.
  if (rect == nullptr) return ChangeUpdate(hWnd, nullptr, false, false, false, -1);
  const Region area = Region::FromRect(rect->left, rect->top, rect->right, rect->bottom);
  return ChangeUpdate(hWnd, &area, false, false, false, -1);
}

BOOL ValidateRgn(HWND hWnd, HRGN region) {
  if (region == 0) return ValidateRect(hWnd, nullptr);
  const Region area = RegionOfHandle(region);
  return ChangeUpdate(hWnd, &area, false, false, false, -1);
}

BOOL GetUpdateRect(HWND hWnd, RECT* rect, BOOL erase) {
  auto w = OwnWindow(hWnd);
  if (!w) return FALSE;
  Region update;
  bool due;
  {
    MutexLock lock(gRegistryMutex);
    update = w->update;
    due = w->erase;
  }
  // WM_ERASEBKGND is sent only when asked, when an erase is due and when something is invalid. The
  // returned box comes from the update region read before that message.
  if (erase && due && !update.Empty()) {
    HDC dc = MakeWindowDC(hWnd, 0, &update, false);
    SendMessage(hWnd, WM_ERASEBKGND, dc, 0);
    ReleaseDC(hWnd, dc);
    MutexLock lock(gRegistryMutex);
    w->erase = false;
  }
  if (rect != nullptr) *rect = update.Empty() ? RECT{} : update.Box();
  return update.Empty() ? FALSE : TRUE;
}

Integer GetUpdateRgn(HWND hWnd, HRGN region, BOOL erase) {
  RECT box;
  // GetUpdateRect runs first only for its optional erase. The region is then read again under the
  // lock, so it reflects anything the erase handler changed.
  GetUpdateRect(hWnd, &box, erase);
  auto w = OwnWindow(hWnd);
  auto r = gdi::Find<gdi::RegionObj>(region, gdi::Kind::Region);
  if (!w || !r) return ERROR;
  MutexLock lock(gRegistryMutex);
  r->Rgn = w->update;
  // The result is the kind of the copied region, or ERROR for an unknown window or region handle.
  return r->Rgn.Kind();
}

HDC BeginPaint(HWND hWnd, PAINTSTRUCT* paint) {
  auto w = OwnWindow(hWnd);
  if (!w || paint == nullptr) return 0;
  bool frame, erase;
  Region update;
  {
    // All pending paint state is taken in one step, so requests that arrive later wait for the
    // next WM_PAINT. Clearing internalPaint as well makes NeedsPaint false, and
    // TakePaintWindowLocked will then drop the window.
    MutexLock lock(gRegistryMutex);
    frame = std::exchange(w->frame, false);
    erase = std::exchange(w->erase, false);
    update = std::exchange(w->update, Region());
    w->internalPaint = false;
    larkwin::NotePaintStateLocked(Reg(), *w);
  }
  if (frame) SendMessage(hWnd, WM_NCPAINT, 1, 0);
  // The DC is clipped to the taken update region. An empty update, as with an internal paint
  // alone, leaves nothing drawable.
  HDC dc = MakeWindowDC(hWnd, 0, &update, false);
  *paint = PAINTSTRUCT{};
  paint->hdc = dc;
  paint->rcPaint = update.Empty() ? RECT{} : update.Box();
  RECT client;
  GetClientRect(hWnd, &client);
  // rcPaint is the update's bounding box trimmed to the client rect.
  IntersectRect(&paint->rcPaint, &paint->rcPaint, &client);
  paint->fErase = FALSE;
  // fErase is TRUE when the WM_ERASEBKGND handler returned zero.
  if (erase && dc != 0) paint->fErase = SendMessage(hWnd, WM_ERASEBKGND, dc, 0) == 0 ? TRUE : FALSE;
  return dc;
}

BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* paint) {
  if (paint == nullptr) return FALSE;
  // EndPaint only releases the DC; ReleaseDC is what marks the drawn area for presenting.
  ReleaseDC(hWnd, paint->hdc);
  return TRUE;
}

BOOL UpdateWindow(HWND hWnd) {
  if (!IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Only hWnd is sent WM_PAINT, and only if it needs paint and is visible; children are not
  // updated.
  SendPaintsNow(hWnd, false, false);
  return TRUE;
}

BOOL RedrawWindow(HWND hWnd, const RECT* update, HRGN updateRegion, UINT flags) {
  if (hWnd == 0) hWnd = 0;
  std::optional<Region> area;
  if (updateRegion != 0) {
    area = RegionOfHandle(updateRegion);
  } else if (update != nullptr) {
    area = Region::FromRect(update->left, update->top, update->right, update->bottom);
  }
  // RDW_ALLCHILDREN maps to 1, RDW_NOCHILDREN to -1, and neither to 0. A region handle takes
  // precedence over a rectangle.
  const int children = (flags & RDW_ALLCHILDREN) ? 1 : (flags & RDW_NOCHILDREN) ? -1 : 0;
  const Region* a = area ? &*area : nullptr;
  if (flags & RDW_INVALIDATE) {
    if (!ChangeUpdate(hWnd, a, true, (flags & RDW_ERASE) != 0, (flags & RDW_FRAME) != 0, children)) return FALSE;
    // An internal paint makes the window due WM_PAINT even with an empty update region.
    if ((flags & RDW_INTERNALPAINT) && hWnd != 0) {
      std::vector<HWND> woken;
      {
        Registry& reg = Reg();
        MutexLock lock(gRegistryMutex);
        if (auto w = larkwin::FindLocked(reg, hWnd)) {
          w->internalPaint = true;
          larkwin::NotePaintStateLocked(reg, *w);
          woken.push_back(hWnd);
        }
      }
      larkwin::WakeForPaint(woken);
    }
  }
  if (flags & RDW_VALIDATE) {
    // Passing RDW_NOFRAME as frame means that with RDW_VALIDATE it clears a pending WM_NCPAINT.
    ChangeUpdate(hWnd, a, false, false, (flags & RDW_NOFRAME) != 0, children);
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    if (auto w = larkwin::FindLocked(reg, hWnd)) {
      // The erase and internal-paint flags are cleared on hWnd only, not on its children.
      if (flags & RDW_NOERASE) w->erase = false;
      if (flags & RDW_NOINTERNALPAINT) w->internalPaint = false;
      larkwin::NotePaintStateLocked(reg, *w);
    }
  }
  if (hWnd == 0) return TRUE;
  if (flags & RDW_UPDATENOW) {
    // RDW_UPDATENOW sends full WM_PAINTs; otherwise RDW_ERASENOW sends only frame and erase
    // messages. Children are visited unless RDW_NOCHILDREN is set.
    SendPaintsNow(hWnd, children >= 0, false);
  } else if (flags & RDW_ERASENOW) {
    SendPaintsNow(hWnd, children >= 0, true);
  }
  return TRUE;
}

HDC GetDC(HWND hWnd) { return MakeWindowDC(hWnd, 0, nullptr, false); }

HDC GetWindowDC(HWND hWnd) { return MakeWindowDC(hWnd, DCX_WINDOW, nullptr, false); }

HDC GetDCEx(HWND hWnd, HRGN clip, DWORD flags) {
  // A clip region applies only together with DCX_INTERSECTRGN or DCX_EXCLUDERGN. When it applies,
  // DCX_INTERSECTUPDATE is not honoured.
  if (clip != 0 && (flags & (DCX_INTERSECTRGN | DCX_EXCLUDERGN))) {
    const Region r = RegionOfHandle(clip);
    return MakeWindowDC(hWnd, flags, &r, (flags & DCX_EXCLUDERGN) != 0);
  }
  // The update region is copied under the lock and applied as an intersection. For an unknown
  // window it stays empty, and MakeWindowDC then fails on the handle.
  if (flags & DCX_INTERSECTUPDATE) {
    Region update;
    if (auto w = larkwin::Find(hWnd)) {
      MutexLock lock(gRegistryMutex);
      update = w->update;
    }
    return MakeWindowDC(hWnd, flags, &update, false);
  }
  return MakeWindowDC(hWnd, flags, nullptr, false);
}

HWND WindowFromDC(HDC hdc) {
  auto dc = gdi::FindDC(hdc);
  if (!dc) return 0;
  // Screen DCs report the desktop window.
  return dc->Screen ? GetDesktopWindow() : dc->Window;
}

Integer ReleaseDC(HWND /*hWnd*/, HDC hdc) {
  auto dc = gdi::FindDC(hdc);
  // A DC belonging to neither a window nor the screen is not deleted here, and the result is 0.
  if (!dc || (!dc->Screen && dc->Window == 0)) return 0;
  // The DC's system clip box is marked dirty only if the top-level window still uses the DC's
  // surface. A DC made before a resize therefore marks nothing, though presentPending is set
  // either way.
  if (dc->Window != 0 && dc->SysClip) {
    const RECT box = dc->SysClip->Box();
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    if (auto w = larkwin::FindLocked(reg, dc->Window)) {
      auto top = larkwin::TopLevelLocked(reg, w);
      if (top->surface == dc->Fixed) larkwin::MarkDirtyLocked(*top, box);
      if (auto q = top->queue.lock()) q->presentPending.store(true, std::memory_order_relaxed);
    }
  }
  return DeleteDC(hdc) ? 1 : 0;
}

Integer ScrollWindowEx(HWND hWnd, Integer dx, Integer dy, const RECT* scroll, const RECT* clip, HRGN update,
                       RECT* updateRect, UINT flags) {
  auto w = OwnWindow(hWnd);
  if (!w) return ERROR;
  Region uncovered;
  std::vector<HWND> woken;
  std::vector<std::pair<HWND, RECT>> moveChildren;
  {
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    const RECT clientBox = larkwin::ClientBox(*w);
    // The scrolled area is scroll (or the whole client), trimmed to the client and to clip, all in
    // client coordinates.
    RECT area = scroll != nullptr ? *scroll : clientBox;
    IntersectRect(&area, &area, &clientBox);
    if (clip != nullptr) IntersectRect(&area, &area, clip);
    const Region areaRgn = larkwin::RegionOf(area);
    auto top = larkwin::TopLevelLocked(reg, w);
    Region moved;  // the pixels that land on valid ones, client coordinates
    // Pixels move only when there is a surface and the window is visible. Otherwise moved stays
    // empty and the whole area counts as uncovered.
    if (top->surface && larkwin::VisibleLocked(reg, *w)) {
      const POINT o = larkwin::SurfaceOffsetLocked(reg, w, true);
      Region vis = larkwin::VisibleRegionLocked(reg, w, true, (w->style & WS_CLIPCHILDREN) != 0,
                                                (w->style & WS_CLIPSIBLINGS) != 0);
      vis.Offset(-o.x, -o.y);
      const Region source = Region::Combine(vis, areaRgn, RGN_AND);
      Region shifted = source;
      shifted.Offset(dx, dy);
      // moved is where visible source pixels land inside the visible area. For example, area
      // (0,0)-(100,100) with dy=10 gives moved (0,10)-(100,100) and uncovered (0,0)-(100,10).
      moved = Region::Combine(shifted, source, RGN_AND);
      // Copy row by row in the order that never reads a pixel already written.
      gdi::Surface& s = *top->surface->Surf;
      const auto& bands = moved.Bands();
      auto copyBand = [&](const gdi::Band& b) {
        auto row = [&](Integer y) {
          // sy is the destination row on the surface and fy the source row dy above it. Rows or
          // spans that would read or write outside the surface are skipped.
          const Integer sy = y + o.y, fy = y - dy + o.y;
          if (sy < 0 || sy >= s.Height || fy < 0 || fy >= s.Height) return;
          for (const gdi::Span& sp : b.Spans) {
            const Integer x0 = sp.X0 + o.x, x1 = sp.X1 + o.x;
            if (x0 - dx < 0 || x1 - dx > s.Width || x0 < 0 || x1 > s.Width) continue;
            std::memmove(s.Row(sy) + static_cast<size_t>(x0) * 4, s.Row(fy) + static_cast<size_t>(x0 - dx) * 4,
                         static_cast<size_t>(x1 - x0) * 4);
          }
        };
        // When moving down, rows are copied bottom first, and bands are taken in reverse below, so
        // each source row is read before it is overwritten. memmove handles overlap within a row
        // when dx is not zero.
        if (dy > 0) {
          for (Integer y = b.Bottom - 1; y >= b.Top; --y) row(y);
        } else {
          for (Integer y = b.Top; y < b.Bottom; ++y) row(y);
        }
      };
      if (dy > 0) {
        for (auto it = bands.rbegin(); it != bands.rend(); ++it) copyBand(*it);
      } else {
        for (const auto& b : bands) copyBand(b);
      }
      // Only the moved part is marked dirty here; the uncovered part is marked when it is drawn
      // again through a DC.
      RECT box = moved.Empty() ? RECT{} : moved.Box();
      OffsetRect(&box, o.x, o.y);
      larkwin::MarkDirtyLocked(*top, box);
      // What was waiting to be painted moves with the pixels.
      if (!w->update.Empty()) {
        // The part of the update region inside the area shifts by dx,dy and is trimmed to the
        // area, while the rest stays. For example, update (0,0)-(10,10) with dy=5 becomes
        // (0,5)-(10,15).
        Region inArea = Region::Combine(w->update, areaRgn, RGN_AND);
        Region outside = Region::Combine(w->update, areaRgn, RGN_DIFF);
        inArea.Offset(dx, dy);
        inArea = Region::Combine(inArea, areaRgn, RGN_AND);
        w->update = Region::Combine(outside, inArea, RGN_OR);
        larkwin::NotePaintStateLocked(reg, *w);
      }
    }
    uncovered = Region::Combine(areaRgn, moved, RGN_DIFF);
    if ((flags & SW_INVALIDATE) && !uncovered.Empty()) {
      // This invalidates the window only, with no frame.
      larkwin::InvalidateLocked(reg, w, &uncovered, (flags & SW_ERASE) != 0, false, -1, &woken);
    }
    if (flags & SW_SCROLLCHILDREN) {
      // With a scroll rect, only children whose rect meets it move. Positions are recorded under
      // the lock, and SetWindowPos with SWP_NOREDRAW runs after the lock is released.
      for (HWND c : w->children) {
        auto cw = larkwin::FindLocked(reg, c);
        if (!cw) continue;
        if (scroll != nullptr) {
          RECT overlap;
          if (!IntersectRect(&overlap, &cw->rect, scroll)) continue;
        }
        moveChildren.emplace_back(c, cw->rect);
      }
    }
    // presentPending is set even when no pixels moved.
    if (auto q = top->queue.lock()) q->presentPending.store(true, std::memory_order_relaxed);
  }
  larkwin::WakeForPaint(woken);
  for (const auto& [c, r] : moveChildren) {
    SetWindowPos(c, 0, r.left + dx, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  }
  if (update != 0) {
    // The optional region handle and rect receive the uncovered area, and the return value is its
    // region kind.
    if (auto r = gdi::Find<gdi::RegionObj>(update, gdi::Kind::Region)) r->Rgn = uncovered;
  }
  if (updateRect != nullptr) *updateRect = uncovered.Empty() ? RECT{} : uncovered.Box();
  return uncovered.Kind();
}

BOOL ScrollWindow(HWND hWnd, Integer dx, Integer dy, const RECT* scroll, const RECT* clip) {
  // ScrollWindow always invalidates and erases what is uncovered. It moves children only when the
  // whole client scrolls.
  const UINT flags = SW_INVALIDATE | SW_ERASE | (scroll == nullptr ? SW_SCROLLCHILDREN : 0);
  return ScrollWindowEx(hWnd, dx, dy, scroll, clip, 0, nullptr, flags) != ERROR;
}
