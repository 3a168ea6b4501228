// Window geometry: rectangles and coordinates, z-order, SetWindowPos and ShowWindow,
// hit testing by position, and the relations between windows.
#include <algorithm>
#include <initializer_list>

#include "platform/win/Display.h"
#include "platform/win/Gdi.h"
#include "platform/win/WindowInternal.h"

namespace larkwin {

namespace {

// Where ShowWindow parks a minimised window: at -32000,-32000, 160 wide.
constexpr Integer kIconicX = -32000;
constexpr Integer kIconicY = -32000;
constexpr Integer kIconicWidth = 160;

RECT Offset(RECT r, Integer dx, Integer dy) {
  r.left += dx;
  r.right += dx;
  r.top += dy;
  r.bottom += dy;
  return r;
}

bool Contains(const RECT& r, POINT p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// An unknown handle counts as not topmost.
bool IsTopmostLocked(Registry& reg, HWND h) LARK_REQUIRES(gRegistryMutex) {
  auto w = FindLocked(reg, h);
  return w && (w->exStyle & WS_EX_TOPMOST);
}

// Keeps every owned top-level window above its owner.
void FixOwnedLocked(Registry& reg) LARK_REQUIRES(gRegistryMutex) {
  auto& list = reg.topLevels;
  for (size_t guard = 0; guard < list.size() * list.size() + 1; ++guard) {
    bool moved = false;
    for (size_t i = 0; i < list.size(); ++i) {
      auto w = FindLocked(reg, list[i]);
      if (!w || w->owner == 0) continue;
      auto ownerAt = std::find(list.begin(), list.end(), w->owner);
      if (ownerAt == list.end()) continue;
      const size_t o = static_cast<size_t>(ownerAt - list.begin());
      if (i < o) continue;
      const HWND h = list[i];
      list.erase(list.begin() + static_cast<ptrdiff_t>(i));
      list.insert(list.begin() + static_cast<ptrdiff_t>(o), h);
      moved = true;
      break;
    }
    if (!moved) return;
  }
}

// Moves a window in its siblings' z-order; answers whether its place changed.
bool RestackLocked(Registry& reg, const std::shared_ptr<WindowRec>& w, HWND after)
    LARK_REQUIRES(gRegistryMutex) {
  // A child is restacked within its parent's children: it leaves the paint tree first and rejoins
  // at its new index. Among children there is no topmost band, so HWND_TOPMOST and HWND_NOTOPMOST
  // just mean the top, and an unknown `after` also puts it at the top. The result is compared with
  // the earlier list, so a move to the same place reports false.
  const bool child = IsChildRec(*w);
  std::vector<HWND>* list = &reg.topLevels;
  std::shared_ptr<WindowRec> p;
  if (child) {
    p = FindLocked(reg, w->parent);
    if (!p) return false;
    list = &p->children;
    LeavePaintTreeLocked(reg, *w);
  }
  const std::vector<HWND> before = *list;
  std::erase(*list, w->hwnd);
  auto firstNonTopmost = [&]() LARK_REQUIRES(gRegistryMutex) {
    auto it = list->begin();
    while (it != list->end() && IsTopmostLocked(reg, *it)) ++it;
    return it;
  };
  if (child) {
    if (after == HWND_BOTTOM) {
      list->push_back(w->hwnd);
    } else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
      list->insert(list->begin(), w->hwnd);
    } else {
      auto it = std::find(list->begin(), list->end(), after);
      list->insert(it == list->end() ? list->begin() : it + 1, w->hwnd);
    }
    JoinPaintTreeLocked(
        reg, *p,
        static_cast<size_t>(std::find(list->begin(), list->end(), w->hwnd) - list->begin()));
    return *list != before;
  }
  // Topmost windows form a prefix of the top-level list. HWND_TOPMOST sets the flag and goes to
  // the very front. HWND_NOTOPMOST clears it and goes to the first non-topmost slot. HWND_TOP
  // stays within the window's own band. HWND_BOTTOM clears the flag and goes to the end.
  if (after == HWND_TOPMOST) {
    w->exStyle |= WS_EX_TOPMOST;
    list->insert(list->begin(), w->hwnd);
  } else if (after == HWND_NOTOPMOST) {
    w->exStyle &= ~WS_EX_TOPMOST;
    list->insert(firstNonTopmost(), w->hwnd);
  } else if (after == HWND_TOP) {
    list->insert((w->exStyle & WS_EX_TOPMOST) ? list->begin() : firstNonTopmost(), w->hwnd);
  } else if (after == HWND_BOTTOM) {
    w->exStyle &= ~WS_EX_TOPMOST;
    list->push_back(w->hwnd);
  } else {
    // Placing a window after a non-topmost one drops its topmost flag. An unknown `after` puts it
    // at the top of the non-topmost band.
    auto it = std::find(list->begin(), list->end(), after);
    if (it == list->end()) {
      list->insert(firstNonTopmost(), w->hwnd);
    } else {
      if (!IsTopmostLocked(reg, after)) w->exStyle &= ~WS_EX_TOPMOST;
      list->insert(it + 1, w->hwnd);
      // A window that is not topmost never goes among the topmost ones.
      if (!(w->exStyle & WS_EX_TOPMOST)) {
        // Example: with the list [T1, T2, A, B], where T1 and T2 are topmost, a non-topmost w
        // placed after T1 would land at index 1. It is moved to index 2 instead, giving [T1, T2,
        // w, A, B].
        std::erase(*list, w->hwnd);
        auto at = std::find(list->begin(), list->end(), after) + 1;
        if (at < firstNonTopmost()) at = firstNonTopmost();
        list->insert(at, w->hwnd);
      }
    }
  }
  // Owner order is repaired only for top-level windows; the child branch returns earlier.
  FixOwnedLocked(reg);
  return *list != before;
}

struct HitResult {
  HWND hwnd = 0;
  bool toParent = false;  // a disabled child: the point belongs to its parent
  LRESULT hit = HTNOWHERE;
};

// What hit testing reads of a window, copied under the lock so WM_NCHITTEST can be sent without
// holding it.
struct Snapshot {
  HWND hwnd;
  RECT screen;
  RECT clientScreen;
  bool visible;
  bool enabled;
  bool transparent;
  DWORD threadId;
};

// The list order is the z-order, top first, so the first window that matches is the uppermost.
// Parent 0 means the top-level list, an unknown parent gives an empty result, and windows being
// destroyed are skipped.
std::vector<Snapshot> ChildSnapshots(HWND parent) {
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  std::vector<Snapshot> out;
  const std::vector<HWND>* list = &reg.topLevels;
  std::shared_ptr<WindowRec> p;
  if (parent != 0) {
    p = FindLocked(reg, parent);
    if (!p) return out;
    list = &p->children;
  }
  for (HWND h : *list) {
    auto w = FindLocked(reg, h);
    if (!w || w->destroying) continue;
    Snapshot s;
    s.hwnd = h;
    s.screen = ScreenRectLocked(reg, *w);
    const POINT co = ClientOriginLocked(reg, *w);
    s.clientScreen = RECT{co.x, co.y, co.x + Width(w->client), co.y + Height(w->client)};
    s.visible = (w->style & WS_VISIBLE) != 0;
    s.enabled = !(w->style & WS_DISABLED);
    s.transparent = (w->exStyle & WS_EX_TRANSPARENT) != 0;
    s.threadId = w->threadId;
    out.push_back(s);
  }
  return out;
}

// The deepest window under a screen point among parent's children (0: top-level
// windows). With hitTest, windows of the calling thread are asked WM_NCHITTEST and
// those answering HTTRANSPARENT are passed over.
HitResult HitAmong(HWND parent, POINT pt, bool hitTest) {
  for (const Snapshot& s : ChildSnapshots(parent)) {
    if (!s.visible || !Contains(s.screen, pt)) continue;
    // A disabled top-level window still takes the point, with its default hit code. A disabled
    // child passes the point to its parent, which then answers HTCLIENT.
    if (!s.enabled) {
      if (parent == 0) return HitResult{s.hwnd, false, DefaultHitTest(s.hwnd, pt)};
      return HitResult{0, true, HTNOWHERE};
    }
    // Descends only when the point is in the client area, so children never take points over their
    // parent's frame.
    if (Contains(s.clientScreen, pt)) {
      HitResult deeper = HitAmong(s.hwnd, pt, hitTest);
      if (deeper.hwnd != 0) return deeper;
      if (deeper.toParent) return HitResult{s.hwnd, false, HTCLIENT};
    }
    LRESULT hit = HTNOWHERE;
    // Only windows of the calling thread are sent WM_NCHITTEST. Others use DefaultHitTest, and
    // their transparent children are skipped; a transparent top-level window is not skipped.
    if (hitTest && s.threadId == GetCurrentThreadId()) {
      // MAKELPARAM keeps the low 16 bits of each coordinate, the form WM_NCHITTEST carries.
      hit = SendMessage(s.hwnd, WM_NCHITTEST, 0, MAKELPARAM(static_cast<Word>(pt.x), static_cast<Word>(pt.y)));
      if (hit == HTTRANSPARENT) continue;
    } else {
      if (s.transparent && parent != 0) continue;
      hit = DefaultHitTest(s.hwnd, pt);
    }
    return HitResult{s.hwnd, false, hit};
  }
  return HitResult{};
}

// Clears needSize under the lock, then sends WM_SIZE and WM_MOVE outside it. A minimised window
// reports size 0. WM_MOVE carries the client area's top-left as stored: relative to the parent's
// client area for a child, or in screen coordinates for a top-level window.
void SendSizeAndMove(HWND hWnd) {
  RECT client;
  bool minimized = false, maximized = false;
  POINT origin;
  {
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    auto w = FindLocked(reg, hWnd);
    if (!w) return;
    w->needSize = false;
    client = w->client;
    minimized = (w->style & WS_MINIMIZE) != 0;
    maximized = (w->style & WS_MAXIMIZE) != 0;
    origin = POINT{client.left, client.top};
  }
  const WPARAM code = minimized ? SIZE_MINIMIZED : maximized ? SIZE_MAXIMIZED : SIZE_RESTORED;
  SendMessage(hWnd, WM_SIZE, code,
              minimized ? 0
                        : MAKELPARAM(static_cast<Word>(Width(client)), static_cast<Word>(Height(client))));
  SendMessage(hWnd, WM_MOVE, 0, MAKELPARAM(static_cast<Word>(origin.x), static_cast<Word>(origin.y)));
}

}  // namespace

// ---- geometry helpers ----

POINT ClientOriginLocked(Registry& reg, const WindowRec& w) {
  // A record's client rectangle is relative to its parent's client area, and a top-level window's
  // is in screen coordinates, so the origins are summed up the chain. A missing parent ends the
  // chain as if the window were top-level.
  POINT p{w.client.left, w.client.top};
  if (!IsChildRec(w)) return p;
  auto parent = FindLocked(reg, w.parent);
  if (!parent) return p;
  const POINT o = ClientOriginLocked(reg, *parent);
  return POINT{p.x + o.x, p.y + o.y};
}

// A child's rect is relative to its parent's client area, so it is shifted by that area's screen
// origin.
RECT ScreenRectLocked(Registry& reg, const WindowRec& w) {
  if (!IsChildRec(w)) return w.rect;
  auto parent = FindLocked(reg, w.parent);
  if (!parent) return w.rect;
  const POINT o = ClientOriginLocked(reg, *parent);
  return Offset(w.rect, o.x, o.y);
}

// Climbs the parents. A missing parent stops the climb, and the highest window found is returned.
std::shared_ptr<WindowRec> TopLevelLocked(Registry& reg, const std::shared_ptr<WindowRec>& w) {
  std::shared_ptr<WindowRec> at = w;
  while (at && IsChildRec(*at)) {
    auto up = FindLocked(reg, at->parent);
    if (!up) break;
    at = up;
  }
  return at;
}

// A window counts as visible only if it and every ancestor have WS_VISIBLE; a broken parent chain
// counts as hidden. `hold` keeps the parent record alive while `at` points into it.
bool VisibleLocked(Registry& reg, const WindowRec& w) {
  const WindowRec* at = &w;
  std::shared_ptr<WindowRec> hold;
  for (;;) {
    if (!(at->style & WS_VISIBLE)) return false;
    if (!IsChildRec(*at)) return true;
    hold = FindLocked(reg, at->parent);
    if (!hold) return false;
    at = hold.get();
  }
}

// The offset of the window or its client area from the top-left of its top-level window, in that
// top-level window's surface coordinates.
POINT SurfaceOffsetLocked(Registry& reg, const std::shared_ptr<WindowRec>& w, bool client) {
  auto top = TopLevelLocked(reg, w);
  POINT p;
  if (client) {
    p = ClientOriginLocked(reg, *w);
  } else {
    const RECT r = ScreenRectLocked(reg, *w);
    p = POINT{r.left, r.top};
  }
  return POINT{p.x - top->rect.left, p.y - top->rect.top};
}

// Works in the top-level window's surface coordinates. The region is cut to each ancestor's client
// area. At the first level, siblings listed before `at` (those above it) are cut out when
// clipSiblings is set; at higher levels this follows each ancestor's own WS_CLIPSIBLINGS.
gdi::Region VisibleRegionLocked(Registry& reg, const std::shared_ptr<WindowRec>& w, bool client,
                                bool clipChildren, bool clipSiblings) {
  using gdi::Region;
  if (!VisibleLocked(reg, *w)) return Region();
  auto top = TopLevelLocked(reg, w);
  const POINT topOrigin{top->rect.left, top->rect.top};
  auto toSurface = [&](RECT r) { return Offset(r, -topOrigin.x, -topOrigin.y); };
  auto regionOf = [](const RECT& r) { return Region::FromRect(r.left, r.top, r.right, r.bottom); };
  RECT own;
  if (client) {
    const POINT o = ClientOriginLocked(reg, *w);
    own = RECT{o.x, o.y, o.x + Width(w->client), o.y + Height(w->client)};
  } else {
    own = ScreenRectLocked(reg, *w);
  }
  Region vis = regionOf(toSurface(own));
  // Inside every ancestor's client area; siblings above cut out where asked.
  std::shared_ptr<WindowRec> at = w;
  bool siblings = clipSiblings;
  while (IsChildRec(*at)) {
    auto parent = FindLocked(reg, at->parent);
    if (!parent) break;
    const POINT po = ClientOriginLocked(reg, *parent);
    const RECT pc{po.x, po.y, po.x + Width(parent->client), po.y + Height(parent->client)};
    vis = Region::Combine(vis, regionOf(toSurface(pc)), RGN_AND);
    if (siblings) {
      for (HWND s : parent->children) {
        if (s == at->hwnd) break;
        auto sw = FindLocked(reg, s);
        if (!sw || !(sw->style & WS_VISIBLE)) continue;
        vis = Region::Combine(vis, regionOf(toSurface(ScreenRectLocked(reg, *sw))), RGN_DIFF);
      }
    }
    at = parent;
    siblings = (at->style & WS_CLIPSIBLINGS) != 0;
  }
  if (clipChildren) {
    // A child shows only inside this window's client area: one placed partly outside
    // it (above its top, past its edges) leaves the frame, caption and menu bar there
    // to this window.
    const POINT o = ClientOriginLocked(reg, *w);
    const RECT ownClient{o.x, o.y, o.x + Width(w->client), o.y + Height(w->client)};
    // Only the part of each visible child that falls inside this window's client area is removed.
    for (HWND c : w->children) {
      auto cw = FindLocked(reg, c);
      if (!cw || !(cw->style & WS_VISIBLE)) continue;
      RECT shown{};
      const RECT childRect = ScreenRectLocked(reg, *cw);
      if (!IntersectRect(&shown, &childRect, &ownClient)) continue;
      vis = Region::Combine(vis, regionOf(toSurface(shown)), RGN_DIFF);
    }
  }
  return vis;
}

ThreadInput& ThreadInputLocked(Registry& reg, DWORD threadId) {
  // try_emplace keeps an existing entry, so the lock keys are seeded only when the thread's entry
  // is first created.
  auto [it, made] = reg.threads.try_emplace(threadId);
  if (made) {
    // A thread's lock keys start as the keyboard has them.
    for (const UINT vk : {VK_CAPITAL, VK_NUMLOCK, VK_SCROLL}) it->second.keys[vk] = reg.asyncKeys[vk] & 0x01;
  }
  return it->second;
}

}  // namespace larkwin

using larkwin::gRegistryMutex;
using larkwin::Reg;
using larkwin::Registry;
using larkwin::WindowRec;

// ---- coordinates ----

BOOL GetWindowRect(HWND hWnd, RECT* rect) {
  // The desktop answers with the display size without locking the registry.
  if (hWnd == GetDesktopWindow()) {
    const larkwin::ScreenMode m = larkwin::Display().Mode();
    if (rect) *rect = RECT{0, 0, m.width, m.height};
    return TRUE;
  }
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  auto w = larkwin::FindLocked(reg, hWnd);
  // A null rect is reported with the same error as an unknown handle.
  if (!w || rect == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *rect = larkwin::ScreenRectLocked(reg, *w);
  return TRUE;
}

BOOL GetClientRect(HWND hWnd, RECT* rect) {
  if (hWnd == GetDesktopWindow()) return GetWindowRect(hWnd, rect);
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  auto w = larkwin::FindLocked(reg, hWnd);
  if (!w || rect == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *rect = RECT{0, 0, larkwin::Width(w->client), larkwin::Height(w->client)};
  return TRUE;
}

namespace {

// Handle 0 and the desktop map to the screen origin. An unknown handle returns false, and the
// callers then report an invalid handle.
bool ClientOrigin(HWND hWnd, POINT* origin) {
  if (hWnd == 0 || hWnd == GetDesktopWindow()) {
    *origin = POINT{};
    return true;
  }
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  auto w = larkwin::FindLocked(reg, hWnd);
  if (!w) return false;
  *origin = larkwin::ClientOriginLocked(reg, *w);
  return true;
}

}  // namespace

BOOL ClientToScreen(HWND hWnd, POINT* point) {
  POINT o;
  if (point == nullptr || !ClientOrigin(hWnd, &o)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  point->x += o.x;
  point->y += o.y;
  return TRUE;
}

BOOL ScreenToClient(HWND hWnd, POINT* point) {
  POINT o;
  if (point == nullptr || !ClientOrigin(hWnd, &o)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  point->x -= o.x;
  point->y -= o.y;
  return TRUE;
}

Integer MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
  POINT a, b;
  if (!ClientOrigin(from, &a) || !ClientOrigin(to, &b)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // The return value packs dx into the low word and dy into the high word, 16 bits each. With
  // origins (100,50) and (40,20), dx is 60 and dy is 30, giving 0x001E003C. With null points, only
  // the return value is computed.
  const Integer dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; points != nullptr && i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  return static_cast<Integer>(static_cast<Word>(dx) | (static_cast<DWORD>(static_cast<Word>(dy)) << 16));
}

// The inverse of MakeLayout for client edges: it grows the rectangle by frame plus client edge on
// every side, and by the caption and the optional menu on top. With a frame of 4, a caption of 18
// and no menu, {0,0,100,100} becomes {-4,-22,104,104}. A static edge is not counted.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD exStyle) {
  if (rect == nullptr) return FALSE;
  const Integer frame = larkwin::FrameThickness(style, exStyle);
  const Integer edge = (exStyle & WS_EX_CLIENTEDGE) ? GetSystemMetrics(SM_CXEDGE) : 0;
  rect->left -= frame + edge;
  rect->right += frame + edge;
  rect->top -= frame + edge + larkwin::CaptionHeight(style, exStyle) + (menu ? GetSystemMetrics(SM_CYMENU) : 0);
  rect->bottom += frame + edge;
  return TRUE;
}

BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu) {
  return AdjustWindowRectEx(rect, style, menu, 0);
}

// ---- state ----

BOOL IsWindowVisible(HWND hWnd) {
  // Checking for 0 first means a null handle does not call GetDesktopWindow, which creates the
  // desktop record on first use.
  if (hWnd != 0 && hWnd == GetDesktopWindow()) return TRUE;
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  auto w = larkwin::FindLocked(reg, hWnd);
  return w && larkwin::VisibleLocked(reg, *w) ? TRUE : FALSE;
}

BOOL IsIconic(HWND hWnd) {
  return (static_cast<DWORD>(GetWindowLong(hWnd, GWL_STYLE)) & WS_MINIMIZE) ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hWnd) {
  return (static_cast<DWORD>(GetWindowLong(hWnd, GWL_STYLE)) & WS_MAXIMIZE) ? TRUE : FALSE;
}

// ---- SetWindowPos ----

BOOL SetWindowPos(HWND hWnd, HWND insertAfter, Integer x, Integer y, Integer cx, Integer cy,
                  UINT flags) {
  // The record is found without the lock, then the destroying flag is read under it.
  auto rec = larkwin::Find(hWnd);
  bool destroying = false;
  if (rec) {
    MutexLock lock(gRegistryMutex);
    destroying = rec->destroying;
  }
  if (!rec || destroying || hWnd == GetDesktopWindow()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  RECT oldRect, oldClient, oldScreen;
  bool wasVisible;
  {
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    oldRect = rec->rect;
    oldClient = rec->client;
    oldScreen = larkwin::ScreenRectLocked(reg, *rec);
    wasVisible = (rec->style & WS_VISIBLE) != 0;
  }
  // Drops show or hide requests that would change nothing, and marks the move or size as absent
  // when it equals the current one. WM_WINDOWPOSCHANGING then sees only the effective request.
  if ((flags & SWP_SHOWWINDOW) && wasVisible) flags &= ~SWP_SHOWWINDOW;
  if ((flags & SWP_HIDEWINDOW) && !wasVisible) flags &= ~SWP_HIDEWINDOW;
  if (!(flags & SWP_NOMOVE) && x == oldRect.left && y == oldRect.top) flags |= SWP_NOMOVE;
  if (!(flags & SWP_NOSIZE) && cx == larkwin::Width(oldRect) && cy == larkwin::Height(oldRect))
    flags |= SWP_NOSIZE;

  WINDOWPOS pos;
  pos.hwnd = hWnd;
  pos.hwndInsertAfter = insertAfter;
  pos.x = (flags & SWP_NOMOVE) ? oldRect.left : x;
  pos.y = (flags & SWP_NOMOVE) ? oldRect.top : y;
  // A negative size is taken as 0.
  pos.cx = (flags & SWP_NOSIZE) ? larkwin::Width(oldRect) : std::max(cx, 0);
  pos.cy = (flags & SWP_NOSIZE) ? larkwin::Height(oldRect) : std::max(cy, 0);
  pos.flags = flags;
  // The handler may edit pos, including its flags, and may destroy the window; in that case
  // SetWindowPos returns FALSE.
  if (!(flags & SWP_NOSENDCHANGING)) {
    SendMessage(hWnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
    if (!IsWindow(hWnd)) return FALSE;
  }
  flags = pos.flags;
  const RECT newRect{pos.x, pos.y, pos.x + std::max(pos.cx, 0), pos.y + std::max(pos.cy, 0)};
  const bool sized = larkwin::Width(newRect) != larkwin::Width(oldRect) ||
                     larkwin::Height(newRect) != larkwin::Height(oldRect);
  const bool moved = newRect.left != oldRect.left || newRect.top != oldRect.top;

  // The client area: asked of the window when its size or frame changes.
  RECT newClient = larkwin::Offset(oldClient, newRect.left - oldRect.left, newRect.top - oldRect.top);
  if (sized || (flags & SWP_FRAMECHANGED)) {
    NCCALCSIZE_PARAMS params;
    params.rgrc[0] = newRect;
    params.rgrc[1] = oldRect;
    params.rgrc[2] = oldClient;
    params.lppos = &pos;
    SendMessage(hWnd, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&params));
    newClient = params.rgrc[0];
  }

  bool restacked = false;
  bool showNow = false;
  bool hideNow = false;
  bool topLevel;
  {
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    // If the handle no longer maps to this record, nothing is written.
    if (larkwin::FindLocked(reg, hWnd) != rec) return FALSE;
    rec->rect = newRect;
    rec->client = newClient;
    // normalRect follows the rect only while the window is neither minimised nor maximised, so a
    // restore returns to the last normal placement.
    if (!(rec->style & (WS_MINIMIZE | WS_MAXIMIZE))) rec->normalRect = newRect;
    if (!(flags & SWP_NOZORDER)) restacked = larkwin::RestackLocked(reg, rec, insertAfter);
    if (flags & SWP_SHOWWINDOW) {
      rec->style |= WS_VISIBLE;
      showNow = true;
    }
    if (flags & SWP_HIDEWINDOW) {
      rec->style &= ~WS_VISIBLE;
      hideNow = true;
    }
    topLevel = !larkwin::IsChildRec(*rec);
    // A top-level window's surface is resized when the window's size changes.
    if (topLevel && rec->surface && sized) larkwin::EnsureSurfaceLocked(reg, rec);
  }
  if (topLevel && showNow) larkwin::AnnounceTopLevel(hWnd);
  // Shown or restacked top-level windows become active unless told otherwise.
  if (topLevel && !(flags & SWP_NOACTIVATE) && IsWindowVisible(hWnd) && (showNow || restacked) &&
      IsWindowEnabled(hWnd)) {
    larkwin::ActivateWindow(hWnd, false, true);
  }
  if (!IsWindow(hWnd)) return FALSE;

  // From here the flags describe what actually happened: SWP_NOMOVE and SWP_NOSIZE are set when
  // the final rect kept its place or size, whatever the caller asked. pos is rewritten with the
  // final rect for WM_WINDOWPOSCHANGED.
  if (newClient.left == oldClient.left && newClient.top == oldClient.top) flags |= SWP_NOCLIENTMOVE;
  if (larkwin::Width(newClient) == larkwin::Width(oldClient) &&
      larkwin::Height(newClient) == larkwin::Height(oldClient))
    flags |= SWP_NOCLIENTSIZE;
  if (!moved) flags |= SWP_NOMOVE;
  if (!sized) flags |= SWP_NOSIZE;
  pos.flags = flags;
  pos.x = newRect.left;
  pos.y = newRect.top;
  pos.cx = larkwin::Width(newRect);
  pos.cy = larkwin::Height(newRect);
  SendMessage(hWnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
  if (!IsWindow(hWnd)) return FALSE;

  if (hideNow) larkwin::LeaveWindow(hWnd, false);
  // Redrawing exposes the old screen rect as well as the new one, unless SWP_NOREDRAW is set.
  const bool changed = sized || moved || showNow || hideNow || restacked || (flags & SWP_FRAMECHANGED);
  if (changed && !(flags & SWP_NOREDRAW)) larkwin::ExposeAfterMove(hWnd, oldScreen, wasVisible);
  if (topLevel && changed) larkwin::AnnounceTopLevel(hWnd);
  // Only a change in z-order needs the screen recomposed.
  if (topLevel && restacked) larkwin::RecomposeScreen();
  return TRUE;
}

BOOL MoveWindow(HWND hWnd, Integer x, Integer y, Integer width, Integer height, BOOL repaint) {
  // Keeps the z-order and activation; a false repaint becomes SWP_NOREDRAW.
  return SetWindowPos(hWnd, 0, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL BringWindowToTop(HWND hWnd) {
  // SWP_NOACTIVATE is absent, so SetWindowPos may also activate the window.
  return SetWindowPos(hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// ---- ShowWindow ----

BOOL ShowWindow(HWND hWnd, Integer cmdShow) {
  // Reads the state under the lock, then chooses the target rect, state bits, visibility and
  // activation. The return value is always the earlier visibility.
  auto rec = larkwin::Find(hWnd);
  bool wasVisible, minimized, maximized, child;
  RECT normal, current;
  DWORD style, exStyle;
  {
    MutexLock lock(gRegistryMutex);
    if (!rec || rec->destroying) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    wasVisible = (rec->style & WS_VISIBLE) != 0;
    minimized = (rec->style & WS_MINIMIZE) != 0;
    maximized = (rec->style & WS_MAXIMIZE) != 0;
    child = larkwin::IsChildRec(*rec);
    normal = rec->normalRect;
    current = rec->rect;
    style = rec->style;
    exStyle = rec->exStyle;
  }
  // By default the position and size are kept and only visibility changes.
  UINT swp = SWP_NOSIZE | SWP_NOMOVE;
  RECT target = current;
  bool show = true;
  // ShowWindow never activates a child. Of the minimise commands, only SW_SHOWMINIMIZED activates.
  bool activate = !child;
  DWORD setState = 0, clearState = 0;
  bool stateChange = false;
  switch (cmdShow) {
    case SW_HIDE:
      // Hiding a window that is already hidden does nothing; FALSE is also its earlier visibility.
      if (!wasVisible) return FALSE;
      show = false;
      activate = false;
      break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE:
      activate = activate && cmdShow == SW_SHOWMINIMIZED;
      // A window in view is minimised when the desktop has minimised it.
      if (!minimized && wasVisible && !child && larkwin::Display().AskToMinimize(hWnd)) return TRUE;
      if (!minimized) {
        setState = WS_MINIMIZE;
        clearState = WS_MAXIMIZE;
        stateChange = true;
        // The minimised rect is as high as the caption plus the top and bottom frames. With a
        // caption of 18 and a frame of 4 it is {-32000,-32000,-31840,-31974}.
        const Integer h = larkwin::CaptionHeight(style, exStyle) + 2 * larkwin::FrameThickness(style, exStyle);
        target = RECT{larkwin::kIconicX, larkwin::kIconicY, larkwin::kIconicX + larkwin::kIconicWidth, larkwin::kIconicY + h};
      }
      break;
    case SW_SHOWMAXIMIZED:
      if (!maximized) {
        // A window in view is maximised when the desktop has maximised it.
        if (!minimized && wasVisible && !child && larkwin::Display().AskToMaximize(hWnd, true)) return TRUE;
        // Maximising from minimised uses the saved normal rect as the placement for the default
        // limits; the window may change them in WM_GETMINMAXINFO.
        const RECT placed = minimized ? normal : current;
        MINMAXINFO mmi = larkwin::DefaultMinMaxInfo(style, exStyle, &placed);
        SendMessage(hWnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
        setState = WS_MAXIMIZE;
        clearState = WS_MINIMIZE;
        stateChange = true;
        target = RECT{mmi.ptMaxPosition.x, mmi.ptMaxPosition.y, mmi.ptMaxPosition.x + mmi.ptMaxSize.x,
                      mmi.ptMaxPosition.y + mmi.ptMaxSize.y};
        // Maximised by the desktop: where it put the window.
        if (!child) larkwin::Display().DesktopRect(hWnd, &target);
      }
      break;
    case SW_SHOWNOACTIVATE:
      activate = false;
      [[fallthrough]];
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
      if (minimized || maximized) {
        // A maximised window in view is restored when the desktop has restored it.
        if (!minimized && wasVisible && !child && larkwin::Display().AskToMaximize(hWnd, false)) return TRUE;
        // Restoring goes back to normalRect.
        clearState = WS_MINIMIZE | WS_MAXIMIZE;
        stateChange = true;
        target = normal;
        // Restored by the desktop: where it put the window.
        if (!child) larkwin::Display().DesktopRect(hWnd, &target);
      }
      break;
    case SW_SHOWNA:
      activate = false;
      break;
    case SW_SHOW:
    default:
      break;
  }
  // The new state bits are written before SetWindowPos, so WM_NCCALCSIZE and WM_WINDOWPOSCHANGED
  // see them. normalRect is saved only when leaving the normal state. Replacing swp drops
  // SWP_NOMOVE and SWP_NOSIZE, so the target rect is applied.
  if (stateChange) {
    swp = SWP_FRAMECHANGED | SWP_STATECHANGED;
    MutexLock lock(gRegistryMutex);
    if (!(rec->style & (WS_MINIMIZE | WS_MAXIMIZE))) rec->normalRect = rec->rect;
    rec->style = (rec->style & ~clearState) | setState;
  }
  // WM_SHOWWINDOW is sent only on a change of visibility; the handler may destroy the window.
  if (show != wasVisible) {
    SendMessage(hWnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    if (!IsWindow(hWnd)) return wasVisible ? TRUE : FALSE;
  }
  swp |= show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW;
  if (!activate) swp |= SWP_NOACTIVATE;
  // Children and non-activating shows keep their z-order.
  if (child || !activate) swp |= SWP_NOZORDER;
  SetWindowPos(hWnd, HWND_TOP, target.left, target.top, larkwin::Width(target), larkwin::Height(target),
               swp);
  if (!IsWindow(hWnd)) return wasVisible ? TRUE : FALSE;
  // A window minimised away from being active hands activation on.
  if ((setState & WS_MINIMIZE) && !activate && GetActiveWindow() == hWnd) {
    larkwin::ActivateWindow(larkwin::NextActiveCandidate(hWnd), false, true);
  }
  bool needSize;
  {
    MutexLock lock(gRegistryMutex);
    // Deferred WM_SIZE and WM_MOVE are sent once the window is visible.
    needSize = rec->needSize && (rec->style & WS_VISIBLE);
  }
  if (needSize) larkwin::SendSizeAndMove(hWnd);
  return wasVisible ? TRUE : FALSE;
}

// Returns TRUE whenever the window still exists, even if it was hidden and ShowWindow returned
// FALSE.
BOOL CloseWindow(HWND hWnd) { return ShowWindow(hWnd, SW_MINIMIZE) || IsWindow(hWnd); }

BOOL GetWindowPlacement(HWND hWnd, WINDOWPLACEMENT* placement) {
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  auto w = larkwin::FindLocked(reg, hWnd);
  if (!w || placement == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  placement->length = sizeof(WINDOWPLACEMENT);
  placement->flags = 0;
  placement->showCmd = !(w->style & WS_VISIBLE)    ? SW_HIDE
                       : (w->style & WS_MINIMIZE) ? SW_SHOWMINIMIZED
                       : (w->style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
                                                  : SW_SHOWNORMAL;
  // Minimised and maximised positions are always reported as -1,-1. The normal position is the
  // saved normalRect while minimised or maximised, and the current rect otherwise.
  placement->ptMinPosition = POINT{-1, -1};
  placement->ptMaxPosition = POINT{-1, -1};
  placement->rcNormalPosition = (w->style & (WS_MINIMIZE | WS_MAXIMIZE)) ? w->normalRect : w->rect;
  return TRUE;
}

BOOL SetWindowPlacement(HWND hWnd, const WINDOWPLACEMENT* placement) {
  if (placement == nullptr || !IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const RECT& r = placement->rcNormalPosition;
  // In the normal state the rect is applied at once. Otherwise it is only stored, and takes effect
  // when the window is restored. The result is TRUE whatever the calls below do.
  if (!IsIconic(hWnd) && !IsZoomed(hWnd)) {
    SetWindowPos(hWnd, 0, r.left, r.top, larkwin::Width(r), larkwin::Height(r), SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    if (auto w = larkwin::FindLocked(reg, hWnd)) w->normalRect = r;
  }
  ShowWindow(hWnd, static_cast<Integer>(placement->showCmd));
  return TRUE;
}

// ---- hit testing by position ----

namespace larkwin {
HWND HitTestPoint(POINT point, LRESULT* hit) {
  // Searches from the top-level list and asks same-thread windows with WM_NCHITTEST.
  const HitResult r = HitAmong(0, point, true);
  if (hit) *hit = r.hit;
  return r.hwnd;
}
}  // namespace larkwin

HWND WindowFromPoint(POINT point) {
  return larkwin::HitAmong(0, point, true).hwnd;
}

// The point is in the parent's client coordinates. Outside the client area the result is 0; inside
// it with no matching child, the parent itself. Only direct children are tested, against their
// whole window rect, and the first in z-order that passes the flags is returned.
HWND ChildWindowFromPointEx(HWND parent, POINT point, UINT flags) {
  POINT screen = point;
  if (!ClientToScreen(parent, &screen)) return 0;
  RECT client;
  GetClientRect(parent, &client);
  if (!larkwin::Contains(client, point)) return 0;
  for (const larkwin::Snapshot& s : larkwin::ChildSnapshots(parent)) {
    if (!larkwin::Contains(s.screen, screen)) continue;
    if ((flags & CWP_SKIPINVISIBLE) && !s.visible) continue;
    if ((flags & CWP_SKIPDISABLED) && !s.enabled) continue;
    if ((flags & CWP_SKIPTRANSPARENT) && s.transparent) continue;
    return s.hwnd;
  }
  return parent;
}

HWND ChildWindowFromPoint(HWND parent, POINT point) {
  return ChildWindowFromPointEx(parent, point, CWP_ALL);
}

// ---- relations ----

HWND GetDesktopWindow() {
  // Creates the desktop record on first use, under the lock, and takes the next handle in steps of
  // 4. It is never put in topLevels, so it has no place in the z-order; GW_CHILD on it gives the
  // topmost top-level window.
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  if (reg.desktop != 0) return reg.desktop;
  auto cls = std::make_shared<larkwin::ClassRec>();
  cls->name = "#32769";
  auto rec = std::make_shared<WindowRec>();
  rec->hwnd = reg.nextHandle;
  reg.nextHandle += 4;
  rec->cls = cls;
  rec->style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  const larkwin::ScreenMode m = larkwin::Display().Mode();
  rec->rect = RECT{0, 0, m.width, m.height};
  rec->client = rec->rect;
  cls->windows = 1;
  reg.windows.emplace(rec->hwnd, rec);
  reg.desktop = rec->hwnd;
  return reg.desktop;
}

HWND GetWindow(HWND hWnd, UINT relation) {
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  auto w = larkwin::FindLocked(reg, hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Sibling relations come from the z-order list, front first, so GW_HWNDFIRST is the uppermost.
  // The desktop is in no such list, so sibling queries on it return 0.
  if (relation == GW_CHILD) {
    if (hWnd == reg.desktop) return reg.topLevels.empty() ? 0 : reg.topLevels.front();
    return w->children.empty() ? 0 : w->children.front();
  }
  if (relation == GW_OWNER) return w->owner;
  if (relation == GW_ENABLEDPOPUP) {
    // The first visible, enabled top-level window that hWnd owns, in z-order.
    for (HWND t : reg.topLevels) {
      auto o = larkwin::FindLocked(reg, t);
      if (o && o->owner == hWnd && (o->style & WS_VISIBLE) && !(o->style & WS_DISABLED)) return t;
    }
    return 0;
  }
  const std::vector<HWND>* list = &reg.topLevels;
  if (larkwin::IsChildRec(*w)) {
    auto p = larkwin::FindLocked(reg, w->parent);
    if (!p) return 0;
    list = &p->children;
  }
  auto it = std::find(list->begin(), list->end(), hWnd);
  if (it == list->end()) return 0;
  switch (relation) {
    case GW_HWNDFIRST: return list->front();
    case GW_HWNDLAST: return list->back();
    case GW_HWNDNEXT: return it + 1 == list->end() ? 0 : *(it + 1);
    case GW_HWNDPREV: return it == list->begin() ? 0 : *(it - 1);
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
  }
}

HWND GetTopWindow(HWND hWnd) {
  return GetWindow(hWnd == 0 ? GetDesktopWindow() : hWnd, GW_CHILD);
}

HWND GetNextWindow(HWND hWnd, UINT relation) { return GetWindow(hWnd, relation); }

// GA_PARENT gives the desktop for a top-level window, not its owner. GA_ROOTOWNER first climbs
// parents, then owners, stopping at a missing owner.
HWND GetAncestor(HWND hWnd, UINT relation) {
  const HWND desktop = GetDesktopWindow();
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  auto w = larkwin::FindLocked(reg, hWnd);
  if (!w || hWnd == desktop) return 0;
  switch (relation) {
    case GA_PARENT: return larkwin::IsChildRec(*w) ? w->parent : desktop;
    case GA_ROOT: return larkwin::TopLevelLocked(reg, w)->hwnd;
    case GA_ROOTOWNER: {
      auto at = larkwin::TopLevelLocked(reg, w);
      while (at->owner != 0) {
        auto o = larkwin::FindLocked(reg, at->owner);
        if (!o) break;
        at = o;
      }
      return at->hwnd;
    }
    default: return 0;
  }
}

// Walks the parent chain only: an owned top-level window is never a child. A missing record ends
// the walk with FALSE.
BOOL IsChild(HWND parent, HWND hWnd) {
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  auto w = larkwin::FindLocked(reg, hWnd);
  while (w && larkwin::IsChildRec(*w)) {
    if (w->parent == parent) return TRUE;
    w = larkwin::FindLocked(reg, w->parent);
  }
  return FALSE;
}

namespace {

// Depth-first: each child is followed by its whole subtree before its next sibling.
void CollectDescendants(Registry& reg, HWND parent, std::vector<HWND>& out)
    LARK_REQUIRES(gRegistryMutex) {
  auto w = larkwin::FindLocked(reg, parent);
  if (!w) return;
  for (HWND c : w->children) {
    out.push_back(c);
    CollectDescendants(reg, c, out);
  }
}

}  // namespace

// The list is copied under the lock and proc is called without it, so callbacks can call back into
// these functions. Windows destroyed in the meantime are skipped. Stopping early still returns
// TRUE.
BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
  if (proc == nullptr) return FALSE;
  std::vector<HWND> list;
  {
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    list = reg.topLevels;
  }
  for (HWND h : list) {
    if (IsWindow(h) && !proc(h, lParam)) break;
  }
  return TRUE;
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
  if (proc == nullptr) return FALSE;
  // For handle 0 or the desktop, only top-level windows are listed, not their descendants.
  if (parent == 0 || parent == GetDesktopWindow()) return EnumWindows(proc, lParam);
  std::vector<HWND> list;
  {
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    CollectDescendants(reg, parent, list);
  }
  for (HWND h : list) {
    if (IsWindow(h) && !proc(h, lParam)) break;
  }
  return TRUE;
}

// Lists only top-level windows of the thread; their children are not listed.
BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM lParam) {
  if (proc == nullptr) return FALSE;
  std::vector<HWND> list;
  {
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    for (HWND h : reg.topLevels) {
      auto w = larkwin::FindLocked(reg, h);
      if (w && w->threadId == threadId) list.push_back(h);
    }
  }
  for (HWND h : list) {
    if (IsWindow(h) && !proc(h, lParam)) break;
  }
  return TRUE;
}

LONG_PTR GetClassLongPtr(HWND hWnd, Integer index) {
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  auto w = larkwin::FindLocked(reg, hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // The WNDCLASS is reached through the class record, so each window of the class reads the same
  // values.
  const WNDCLASS& wc = w->cls->wc;
  switch (index) {
    case GCL_STYLE: return static_cast<LONG_PTR>(wc.style);
    case GCLP_HCURSOR: return static_cast<LONG_PTR>(wc.hCursor);
    case GCLP_HBRBACKGROUND: return static_cast<LONG_PTR>(wc.hbrBackground);
    case GCLP_HICON: return static_cast<LONG_PTR>(wc.hIcon);
    case GCLP_WNDPROC: return reinterpret_cast<LONG_PTR>(wc.lpfnWndProc);
    case GCL_CBWNDEXTRA: return wc.cbWndExtra;
    default: SetLastError(ERROR_INVALID_INDEX); return 0;
  }
}

LONG_PTR SetClassLongPtr(HWND hWnd, Integer index, LONG_PTR value) {
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  auto w = larkwin::FindLocked(reg, hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Writes go to the class record, so they affect every window of the class; the previous value is
  // returned. A zero window procedure is refused: 0 is returned and nothing changes.
  WNDCLASS& wc = w->cls->wc;
  LONG_PTR old = 0;
  switch (index) {
    case GCL_STYLE: old = wc.style; wc.style = static_cast<UINT>(value); return old;
    case GCLP_HCURSOR: old = static_cast<LONG_PTR>(wc.hCursor); wc.hCursor = static_cast<HCURSOR>(value); return old;
    case GCLP_HBRBACKGROUND:
      old = static_cast<LONG_PTR>(wc.hbrBackground);
      wc.hbrBackground = static_cast<HBRUSH>(value);
      return old;
    case GCLP_HICON: old = static_cast<LONG_PTR>(wc.hIcon); wc.hIcon = static_cast<HICON>(value); return old;
    case GCLP_WNDPROC:
      if (value == 0) return 0;
      old = reinterpret_cast<LONG_PTR>(wc.lpfnWndProc);
      wc.lpfnWndProc = reinterpret_cast<WNDPROC>(value);
      return old;
    default: SetLastError(ERROR_INVALID_INDEX); return 0;
  }
}

LONG_PTR GetClassLong(HWND hWnd, Integer index) { return GetClassLongPtr(hWnd, index); }
LONG_PTR SetClassLong(HWND hWnd, Integer index, LONG_PTR value) { return SetClassLongPtr(hWnd, index, value); }

Integer GetClassName(HWND hWnd, char* buffer, Integer maxCount) {
  if (buffer == nullptr || maxCount <= 0) return 0;
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  auto w = larkwin::FindLocked(reg, hWnd);
  if (!w) {
    buffer[0] = '\0';
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Copies at most maxCount - 1 characters and always terminates the buffer. A 10-character name
  // with maxCount 6 gives 5 characters plus the terminator, and returns 5.
  const size_t n = std::min<size_t>(w->cls->name.size(), static_cast<size_t>(maxCount - 1));
  std::copy_n(w->cls->name.data(), n, buffer);
  buffer[n] = '\0';
  return static_cast<Integer>(n);
}
