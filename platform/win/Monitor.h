// The monitors that show the screen: which one holds a point, a rectangle or a
// window, each one's rectangle and work area, and the areas that windows of ours
// are placed in.
//
// The display backend tells the monitors (ScreenMode::monitors, the primary one
// first); a backend that tells none has one monitor showing the whole screen. A
// monitor's work area is its part of the work area the desktop publishes, or the
// whole monitor where that part is empty. A monitor's handle is 1 + its place in the
// backend's list (the primary's is 1); after the monitors change, handles name the
// new list's.
#pragma once

#include <vector>

#include "platform/win/Gdi.h"
#include "platform/win/WinTypes.h"

using HMONITOR = uintptr_t;

inline constexpr DWORD MONITOR_DEFAULTTONULL = 0;
inline constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
inline constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;

inline constexpr DWORD MONITORINFOF_PRIMARY = 1;

struct MONITORINFO {
  DWORD cbSize = sizeof(MONITORINFO);
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags = 0;
};

using MONITORENUMPROC = BOOL (*)(HMONITOR monitor, HDC dc, RECT* rect, LPARAM data);

// The monitor that holds pt; with none, the primary or the nearest one as flags say
// (MONITOR_DEFAULTTONULL: 0).
HMONITOR MonitorFromPoint(POINT pt, DWORD flags);
// The monitor that holds the largest part of the rectangle; with none, as
// MonitorFromPoint.
HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
// The monitor of the window's rectangle (its top-level window's, for a child). A
// minimised window is on the monitor it is restored to.
HMONITOR MonitorFromWindow(HWND hWnd, DWORD flags);
// False when the handle names no monitor or cbSize is too small.
BOOL GetMonitorInfo(HMONITOR monitor, MONITORINFO* info);
// Calls proc for each monitor that meets clip (screen coordinates; null: every one),
// the primary first, with the monitor's rectangle cut to clip; it stops when proc
// answers FALSE. A DC is not taken: dc must be 0.
BOOL EnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC proc, LPARAM data);

namespace larkwin {

struct MonitorArea {
  RECT rect;  // screen coordinates
  RECT work;  // inside rect
};

// The monitors as the backend tells them now, the primary one first; never empty.
std::vector<MonitorArea> Monitors();

// Where a popup that opens at pt (a menu, a balloon, a tip) is kept: the work area of
// pt's monitor (the nearest one's) when the display has more than one, else the
// whole screen as a single display has always kept them.
RECT PopupArea(POINT pt);

// Where a window with the rectangle rect is placed in, on the monitor that holds most
// of it: that monitor's rectangle, or its work area when workArea.
RECT MonitorAreaOf(const RECT& rect, bool workArea);

}  // namespace larkwin
