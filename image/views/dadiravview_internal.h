// Helpers the views' geometry and painting share: a double into an Integer,
// saturating instead of overflowing (a huge zoom or picture must never wrap), the
// set-up of a scroll bar over a fixed range, and the point that separates the
// polygons of a selection.
#pragma once

#include <algorithm>
#include <cmath>

#include "image/model/iemask.h"
#include "platform/rtl/Math.h"
#include "platform/rtl/Types.h"
#include "platform/vcl/Geometry.h"
#include "platform/win/Window.h"

namespace dadiravview {

inline Integer TruncSat(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<Integer>(std::trunc(v));
}

// A sum or product of coordinates, taken in 64 bits, back into an Integer,
// saturating at either end.
inline Integer ClampSat(Int64 v) {
  return static_cast<Integer>(std::clamp<Int64>(v, -2147483647 - 1, 2147483647));
}

// A coordinate to draw at, kept within 2^30 pixels of the surface's origin: far
// outside any surface, so what shows is the same, and with room for what drawing adds
// (frames, text advances) without overflow.
inline Integer OnSurface(Int64 v) {
  constexpr Int64 kFar = Int64{1} << 30;
  return static_cast<Integer>(std::clamp(v, -kFar, kFar));
}

// Where a scroll bar's request (the wParam of WM_HSCROLL or WM_VSCROLL) moves a view's
// origin along one axis: a line or a page either way, the thumb's position scaled by
// factor (while it is dragged only when tracking), the start, or last() for the end;
// the origin itself for a request it does not know.
template <class Last>
Integer ScrollRequestTarget(WPARAM request, Integer origin, Int64 line, Int64 page, double factor,
                            bool tracking, Last last) {
  const auto position = static_cast<Integer>((request >> 16) & 0xFFFF);
  switch (request & 0xFFFF) {
    case SB_LINEUP: return ClampSat(Int64{origin} - line);
    case SB_LINEDOWN: return ClampSat(Int64{origin} + line);
    case SB_PAGEUP: return ClampSat(Int64{origin} - page);
    case SB_PAGEDOWN: return ClampSat(Int64{origin} + page);
    case SB_THUMBPOSITION: return TruncSat(position * factor);
    case SB_THUMBTRACK: return tracking ? TruncSat(position * factor) : origin;
    case SB_TOP: return 0;
    case SB_BOTTOM: return last();
    default: return origin;
  }
}

inline Integer RoundSat(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483648.0) return -2147483647 - 1;
  return static_cast<Integer>(Round(v));
}

// Both coordinates of the point between two polygons of a selection.
inline constexpr Integer kBreak = TIEMask::kPolygonBreak;
inline bool IsBreakPoint(const TPoint& p) { return p.x == kBreak && p.y == kBreak; }

// Sets up scroll bar `bar` (SB_HORZ or SB_VERT) of a window whose content is
// maxValue pixels longer than its client extent, scrolled to origin. With nothing to
// scroll the bar is hidden, or shown disabled when alwaysVisible. Otherwise the bar
// works on the fixed range 0..65535, factor := (clientExtent + maxValue + factorBias)
// / 65536 content pixels per unit (never 0), the page is the client extent and the
// position the origin in those units. shown says whether the bar is shown afterwards.
void SetupRangeScrollBar(HWND window, Integer bar, Integer maxValue, Integer clientExtent, Integer origin,
                         bool alwaysVisible, Integer factorBias, bool& shown, double& factor);

}  // namespace dadiravview
