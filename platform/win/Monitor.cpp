// The monitors that show the screen, as the display backend tells them.
#include "platform/win/Monitor.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "platform/win/Display.h"
#include "platform/win/Window.h"

namespace larkwin {

namespace {

// Right and bottom lie outside the rectangle: a monitor {0,0,1920,1080} holds x from 0 to 1919. So
// a point on the edge that two side-by-side monitors share is held only by the right-hand one.
bool Holds(const RECT& r, POINT pt) { return pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom; }

// The squared distance from pt to the nearest pixel of r.
int64_t DistanceSquared(const RECT& r, POINT pt) {
  // The gap is measured to the last pixel inside, right - 1. With r {0,0,100,100}, x = 150 gives
  // 51, x = -10 gives 10 and x = 40 gives 0. The 64-bit type keeps the squares from overflowing.
  const int64_t dx = pt.x < r.left ? r.left - pt.x : pt.x >= r.right ? pt.x - (r.right - 1) : 0;
  const int64_t dy = pt.y < r.top ? r.top - pt.y : pt.y >= r.bottom ? pt.y - (r.bottom - 1) : 0;
  return dx * dx + dy * dy;
}

// The index of the monitor nearest to pt (the first of equals).
size_t Nearest(const std::vector<MonitorArea>& monitors, POINT pt) {
  size_t best = 0;
  // Starting above any real distance lets the first monitor always win once. The strict comparison
  // below then keeps the first of equals, and an empty list gives index 0.
  int64_t bestDistance = std::numeric_limits<int64_t>::max();
  for (size_t i = 0; i < monitors.size(); ++i) {
    const int64_t d = DistanceSquared(monitors[i].rect, pt);
    if (d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

// The index of the monitor that holds the largest part of rect; -1 when none holds
// any of it.
ptrdiff_t Largest(const std::vector<MonitorArea>& monitors, const RECT& rect) {
  ptrdiff_t best = -1;
  int64_t bestArea = 0;
  for (size_t i = 0; i < monitors.size(); ++i) {
    RECT common{};
    if (!IntersectRect(&common, &monitors[i].rect, &rect)) continue;
    // Widths are widened before they are multiplied. A rectangle that only touches a monitor has
    // no area above 0 there, so it counts as held by none.
    const int64_t area = static_cast<int64_t>(common.right - common.left) * (common.bottom - common.top);
    if (area > bestArea) {
      best = static_cast<ptrdiff_t>(i);
      bestArea = area;
    }
  }
  return best;
}

// Handles start at 1 so that 0 stays "no monitor"; GetMonitorInfo takes the 1 off again.
HMONITOR HandleOf(size_t index) { return static_cast<HMONITOR>(index + 1); }

// Where nothing holds what was asked about.
HMONITOR Fallback(const std::vector<MonitorArea>& monitors, POINT pt, DWORD flags) {
  if (flags == MONITOR_DEFAULTTOPRIMARY) return HandleOf(0);
  if (flags == MONITOR_DEFAULTTONEAREST) return HandleOf(Nearest(monitors, pt));
  // MONITOR_DEFAULTTONULL, and any flags value not named above, give no monitor.
  return 0;
}

POINT CentreOf(const RECT& rect) {
  // Halves round toward zero: {10,20,31,41} gives {20,30}.
  return POINT{rect.left + (rect.right - rect.left) / 2, rect.top + (rect.bottom - rect.top) / 2};
}

}  // namespace

std::vector<MonitorArea> Monitors() {
  const ScreenMode mode = Display().Mode();
  const RECT work = WorkAreaOf(mode);
  std::vector<MonitorArea> out;
  for (const RECT& rect : mode.monitors) {
    // An empty rectangle is dropped before handles are counted, so the handles of the monitors
    // after it move down by one.
    if (IsRectEmpty(&rect)) continue;
    // The desktop publishes one work area over every monitor: each monitor's is the
    // part of it that the monitor shows.
    RECT part{};
    // A monitor that lies wholly outside the published work area keeps its whole rectangle as its
    // work area.
    out.push_back(MonitorArea{rect, IntersectRect(&part, &rect, &work) ? part : rect});
  }
  if (out.empty()) out.push_back(MonitorArea{RECT{0, 0, mode.width, mode.height}, work});
  return out;
}

RECT PopupArea(POINT pt) {
  const std::vector<MonitorArea> monitors = Monitors();
  // With a single monitor, the full screen size from the system metrics is used, not the work
  // area.
  if (monitors.size() < 2) {
    return RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }
  for (const MonitorArea& m : monitors) {
    if (Holds(m.rect, pt)) return m.work;
  }
  return monitors[Nearest(monitors, pt)].work;
}

RECT MonitorAreaOf(const RECT& rect, bool workArea) {
  const std::vector<MonitorArea> monitors = Monitors();
  const ptrdiff_t largest = Largest(monitors, rect);
  const MonitorArea& m =
      largest >= 0 ? monitors[static_cast<size_t>(largest)] : monitors[Nearest(monitors, CentreOf(rect))];
  return workArea ? m.work : m.rect;
}

}  // namespace larkwin

using larkwin::MonitorArea;

HMONITOR MonitorFromPoint(POINT pt, DWORD flags) {
  const std::vector<MonitorArea> monitors = larkwin::Monitors();
  for (size_t i = 0; i < monitors.size(); ++i) {
    if (larkwin::Holds(monitors[i].rect, pt)) return larkwin::HandleOf(i);
  }
  return larkwin::Fallback(monitors, pt, flags);
}

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags) {
  if (rect == nullptr) return 0;
  const std::vector<MonitorArea> monitors = larkwin::Monitors();
  const ptrdiff_t largest = larkwin::Largest(monitors, *rect);
  if (largest >= 0) return larkwin::HandleOf(static_cast<size_t>(largest));
  return larkwin::Fallback(monitors, larkwin::CentreOf(*rect), flags);
}

HMONITOR MonitorFromWindow(HWND hWnd, DWORD flags) {
  // A handle with no root window gives 0 for MONITOR_DEFAULTTONULL and the primary for either
  // other flag, the nearest one included.
  const HWND top = GetAncestor(hWnd, GA_ROOT);
  if (top == 0) return flags == MONITOR_DEFAULTTONULL ? 0 : larkwin::HandleOf(0);
  RECT rect{};
  WINDOWPLACEMENT placement{};
  // If GetWindowPlacement fails for a minimised window, its current rectangle is used instead.
  if (IsIconic(top) && GetWindowPlacement(top, &placement)) {
    rect = placement.rcNormalPosition;
  } else {
    GetWindowRect(top, &rect);
  }
  return MonitorFromRect(&rect, flags);
}

BOOL GetMonitorInfo(HMONITOR monitor, MONITORINFO* info) {
  if (info == nullptr || info->cbSize < sizeof(MONITORINFO)) return FALSE;
  const std::vector<MonitorArea> monitors = larkwin::Monitors();
  // Any handle from 1 to the current count is accepted, even one given out before the monitors
  // changed; it then names whichever monitor now has that place.
  if (monitor == 0 || monitor > monitors.size()) return FALSE;
  const MonitorArea& m = monitors[monitor - 1];
  info->rcMonitor = m.rect;
  info->rcWork = m.work;
  info->dwFlags = monitor == 1 ? MONITORINFOF_PRIMARY : 0;
  return TRUE;
}

BOOL EnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC proc, LPARAM data) {
  if (dc != 0 || proc == nullptr) return FALSE;
  const std::vector<MonitorArea> monitors = larkwin::Monitors();
  for (size_t i = 0; i < monitors.size(); ++i) {
    RECT shown = monitors[i].rect;
    // A monitor that clip misses is not passed to proc at all; for the others, shown holds only
    // the part inside clip.
    if (clip != nullptr && !IntersectRect(&shown, &monitors[i].rect, clip)) continue;
    if (!proc(larkwin::HandleOf(i), 0, &shown, data)) break;
  }
  // Stopping early because proc answered FALSE still returns TRUE.
  return TRUE;
}
