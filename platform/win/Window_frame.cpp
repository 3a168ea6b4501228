// The non-client area: frame, caption and standard scroll bars, their layout, hit
// testing and the classic drawing of them.
#include <algorithm>
#include <cstring>

#include "platform/win/WindowInternal.h"

namespace larkwin {

// Returns the first style that matches, in order: a sizing frame wins over a dialog frame, which
// wins over a plain border. For example, WS_THICKFRAME | WS_BORDER gives SM_CXFRAME.
// AdjustWindowRectEx uses the same function, so a rectangle it grows matches what MakeLayout later
// subtracts.
Integer FrameThickness(DWORD style, DWORD exStyle) {
  if (style & WS_THICKFRAME) return GetSystemMetrics(SM_CXFRAME);
  if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME)) return GetSystemMetrics(SM_CXDLGFRAME);
  if (style & WS_BORDER) return GetSystemMetrics(SM_CXBORDER);
  return 0;
}

Integer CaptionHeight(DWORD style, DWORD exStyle) {
  // Both bits of WS_CAPTION must be set, so a window with only WS_BORDER or only WS_DLGFRAME gets
  // no caption. Tool windows take the small caption height.
  if ((style & WS_CAPTION) != WS_CAPTION) return 0;
  return GetSystemMetrics((exStyle & WS_EX_TOOLWINDOW) ? SM_CYSMCAPTION : SM_CYCAPTION);
}

namespace {

Integer EdgeOf(DWORD exStyle) {
  // A client edge takes precedence over a static edge. PaintFrame compares the returned width to
  // choose which sunken edge to draw.
  if (exStyle & WS_EX_CLIENTEDGE) return GetSystemMetrics(SM_CXEDGE);
  if (exStyle & WS_EX_STATICEDGE) return GetSystemMetrics(SM_CXBORDER);
  return 0;
}

// What the frame's layout and drawing read of a window: a copy, taken under the
// registry's lock, that the drawing can use without it.
struct FrameState {
  RECT rect{};
  DWORD style = 0;
  DWORD exStyle = 0;
  bool ncActive = false;
  // Indexed by SB_HORZ and SB_VERT; MakeBar and DrawBar read w.bars[bar] with the same constant.
  ScrollBarState bars[2];
};

// The caller must hold gRegistryMutex. The result holds only copied values, so layout and drawing
// can go on after the lock is released.
FrameState FrameOf(const WindowRec& w) LARK_REQUIRES(gRegistryMutex) {
  FrameState f;
  f.rect = w.rect;
  f.style = w.style;
  f.exStyle = w.exStyle;
  f.ncActive = w.ncActive;
  f.bars[0] = w.bars[0];
  f.bars[1] = w.bars[1];
  return f;
}

// The parts of a window's frame in window coordinates.
struct Layout {
  Integer width = 0;
  Integer height = 0;
  Integer frame = 0;
  RECT caption;      // empty without a caption
  RECT inner;        // inside frame and caption: client edge, scroll bars, client
  RECT client;       // inside the client edge and scroll bars
  RECT vscroll;      // empty when not shown
  RECT hscroll;
  RECT corner;       // between the two bars
  RECT closeBox, maxBox, minBox;
};

// All rectangles are in window coordinates, with the window's top-left at 0,0. Layers are peeled
// from the outside in: frame, caption, client edge, vertical bar, then horizontal bar. For a
// 200x100 window with a frame of 4 and a caption of 18, r starts as {4,4,196,96}, the caption
// becomes {4,4,196,21} and r.top becomes 22.
Layout MakeLayout(const FrameState& w) {
  Layout l;
  l.width = Width(w.rect);
  l.height = Height(w.rect);
  l.frame = FrameThickness(w.style, w.exStyle);
  const Integer captionHeight = CaptionHeight(w.style, w.exStyle);
  RECT r{l.frame, l.frame, l.width - l.frame, l.height - l.frame};
  if (captionHeight > 0) {
    // The caption stops one row short of captionHeight. CaptionBar fills that last row with the
    // button face as a separator.
    l.caption = RECT{r.left, r.top, r.right, r.top + captionHeight - 1};
    r.top += captionHeight;
    if (w.style & WS_SYSMENU) {
      const Integer gap = ScaleToSystemDpi(2);
      const Integer bw = GetSystemMetrics(SM_CXSIZE) - gap, bh = GetSystemMetrics(SM_CYSIZE) - ScaleToSystemDpi(4);
      // Centres the boxes vertically: with a caption 17 high and bh 13, top is caption.top + 2.
      const Integer top = l.caption.top + (Height(l.caption) - bh) / 2;
      // A caption too narrow for all its boxes drops the minimise and maximise boxes
      // first, then the close box: a box is drawn whole or not at all.
      const bool roomForClose = l.caption.right - 2 * gap - bw >= l.caption.left;
      const bool roomForAll = l.caption.right - 3 * gap - 3 * bw >= l.caption.left;
      // The close box sits one gap in from the caption's right end. The maximise box is one gap
      // further left, and the minimise box touches the maximise box with no gap. Both of these
      // need room for three boxes and three gaps.
      if (roomForClose) l.closeBox = RECT{l.caption.right - gap - bw, top, l.caption.right - gap, top + bh};
      // Both boxes are laid out when either style bit is present. Tool windows get only the close
      // box.
      if (roomForAll && (w.style & (WS_MAXIMIZEBOX | WS_MINIMIZEBOX)) && !(w.exStyle & WS_EX_TOOLWINDOW)) {
        l.maxBox = RECT{l.closeBox.left - gap - bw, top, l.closeBox.left - gap, top + bh};
        l.minBox = RECT{l.maxBox.left - bw, top, l.maxBox.left, top + bh};
      }
    }
  }
  // Taken before the client edge is removed: PaintFrame draws the sunken edge on this rectangle.
  l.inner = r;
  const Integer edge = EdgeOf(w.exStyle);
  r.left += edge;
  r.top += edge;
  r.right -= edge;
  r.bottom -= edge;
  const Integer sv = GetSystemMetrics(SM_CXVSCROLL), sh = GetSystemMetrics(SM_CYHSCROLL);
  // A bar is placed only if the remaining area can hold its full thickness; otherwise no room is
  // taken for it.
  if ((w.style & WS_VSCROLL) && r.right - r.left >= sv) {
    l.vscroll = RECT{r.right - sv, r.top, r.right, r.bottom};
    r.right -= sv;
  }
  // The horizontal bar ends at r.right, which has already been reduced by the vertical bar, so it
  // never runs underneath it.
  if ((w.style & WS_HSCROLL) && r.bottom - r.top >= sh) {
    l.hscroll = RECT{r.left, r.bottom - sh, r.right, r.bottom};
    r.bottom -= sh;
    // With both bars shown, the vertical bar stops above the horizontal one. The square left
    // between them becomes the corner.
    if (!IsRectEmpty(&l.vscroll)) {
      l.vscroll.bottom -= sh;
      l.corner = RECT{l.vscroll.left, l.vscroll.bottom, l.vscroll.right, l.vscroll.bottom + sh};
    }
  }
  // Keeps the client area from having a negative size. For a 6x6 window with a frame of 4, r is
  // {4,4,2,2}, which becomes {4,4,4,4}.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  l.client = r;
  return l;
}

// Half-open test: the right and bottom edges are outside, so two rectangles that touch never both
// claim a point.
bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

struct BarGeometry {
  bool shown = false;
  bool vertical = true;
  RECT rect;
  Integer arrow = 0;       // length of each arrow button
  Integer trackStart = 0;  // along the bar, window coordinates
  Integer trackLength = 0;
  Integer thumbStart = 0;
  Integer thumbLength = 0;
  bool thumb = false;
  // Highest position the thumb can show: max less (page - 1), so the last page fills the view.
  Integer maxPos = 0;
};

// Each arrow button is as long as the bar is thick, but at most half the bar's length so both
// arrows fit; the track lies between them. Example: min 0, max 99, page 10 gives range 100 and
// maxPos 90. With a track of 100 the thumb is 10 long. Position 45 gives thumbStart = trackStart +
// 90*45/90 = trackStart + 45.
BarGeometry MakeBar(const FrameState& w, Integer bar) {
  BarGeometry g;
  const Layout l = MakeLayout(w);
  g.vertical = bar == SB_VERT;
  g.rect = g.vertical ? l.vscroll : l.hscroll;
  if (IsRectEmpty(&g.rect)) return g;
  g.shown = true;
  const Integer along = g.vertical ? Height(g.rect) : Width(g.rect);
  const Integer across = g.vertical ? Width(g.rect) : Height(g.rect);
  const Integer start = g.vertical ? g.rect.top : g.rect.left;
  g.arrow = std::min(across, along / 2);
  g.trackStart = start + g.arrow;
  g.trackLength = along - 2 * g.arrow;
  const ScrollBarState& s = w.bars[bar];
  const Integer range = s.max - s.min + 1;
  g.maxPos = s.max - std::max<Integer>(static_cast<Integer>(s.page) - 1, 0);
  // No thumb when the range is empty, when there is nothing to scroll past one page, or when both
  // arrows are disabled. With g.thumb false, DrawBar greys both arrows and ScrollBarPart reports
  // nothing over the track.
  if (range <= 0 || g.maxPos <= s.min || s.disabledArrows == ESB_DISABLE_BOTH) return g;
  // With page 0, the thumb is a square as long as the bar is thick. Otherwise it takes the page's
  // share of the track, and is never shorter than 8 pixels at 96 DPI.
  Integer len = s.page == 0 ? across : static_cast<Integer>(static_cast<int64_t>(g.trackLength) * s.page / range);
  len = std::max<Integer>(len, ScaleToSystemDpi(8));
  // A thumb that cannot fit the track is left out rather than shrunk.
  if (len > g.trackLength) return g;
  g.thumb = true;
  g.thumbLength = len;
  const Integer pos = std::clamp(s.pos, s.min, g.maxPos);
  // The product is taken in 64 bits so large ranges do not overflow. The divisor is positive
  // because of the check above.
  g.thumbStart = g.trackStart + static_cast<Integer>(static_cast<int64_t>(g.trackLength - len) *
                                                     (pos - s.min) / (g.maxPos - s.min));
  return g;
}

// ---- drawing helpers ----

void Fill(HDC dc, const RECT& r, Integer sysColor) { FillRect(dc, &r, static_cast<HBRUSH>(sysColor + 1)); }

// Creates a pen for each segment. The previous object is selected back before the pen is deleted,
// so a selected pen is never deleted. LineTo leaves out the end point, so x1/y1 lie one past the
// last pixel.
void Line(HDC dc, Integer x0, Integer y0, Integer x1, Integer y1, COLORREF color) {
  HPEN pen = CreatePen(PS_SOLID, 1, color);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
  SelectObject(dc, old);
  DeleteObject(pen);
}

void RaisedBox(HDC dc, RECT r) {
  Fill(dc, r, COLOR_BTNFACE);
  DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
}

// A filled triangle pointing in a direction (0 up, 1 down, 2 left, 3 right), four
// rows deep at 96 DPI.
void Arrow(HDC dc, const RECT& box, int direction, bool enabled) {
  const COLORREF color = GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
  const Integer cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
  const Integer depth = ScaleToSystemDpi(4), half = depth / 2;
  // Row i is 2i+1 pixels wide, centred on cx or cy. With depth 4 and half 2, the up arrow's rows
  // run from cy-2 to cy+1 with widths 1, 3, 5 and 7.
  for (Integer i = 0; i < depth; ++i) {
    switch (direction) {
      case 0:
        Line(dc, cx - i, cy - half + i, cx + i + 1, cy - half + i, color);
        break;
      case 1:
        Line(dc, cx - i, cy + half - 1 - i, cx + i + 1, cy + half - 1 - i, color);
        break;
      case 2:
        Line(dc, cx - half + i, cy - i, cx - half + i, cy + i + 1, color);
        break;
      default:
        Line(dc, cx + half - 1 - i, cy - i, cx + half - 1 - i, cy + i + 1, color);
        break;
    }
  }
}

// The classic track: every other pixel of the highlight colour over the button face.
void Track(HDC dc, const RECT& r) {
  // The 8x8 tile alternates face and highlight by the parity of x+y. The brush and bitmap are made
  // per call, and the brush is deleted before the bitmap it uses.
  if (IsRectEmpty(&r)) return;
  uint32_t pattern[8 * 8];
  const COLORREF face = GetSysColor(COLOR_BTNFACE), light = GetSysColor(COLOR_BTNHIGHLIGHT);
  auto value = [](COLORREF c) { return gdi::RgbOf(c); };
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) pattern[y * 8 + x] = ((x + y) & 1) ? value(face) : value(light);
  HBITMAP bitmap = CreateBitmap(8, 8, 1, 32, pattern);
  HBRUSH brush = CreatePatternBrush(bitmap);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
  DeleteObject(bitmap);
}

// Splits the bar into two arrow squares and the track between them. Both arrows are grey whenever
// there is no thumb; otherwise each follows its disabledArrows bit. The thumb is drawn last so it
// covers the track pattern.
void DrawBar(HDC dc, const FrameState& w, Integer bar) {
  const BarGeometry g = MakeBar(w, bar);
  if (!g.shown) return;
  const ScrollBarState& s = w.bars[bar];
  const bool enabled = g.thumb;
  RECT first = g.rect, second = g.rect, track = g.rect;
  if (g.vertical) {
    first.bottom = first.top + g.arrow;
    second.top = second.bottom - g.arrow;
    track.top = first.bottom;
    track.bottom = second.top;
  } else {
    first.right = first.left + g.arrow;
    second.left = second.right - g.arrow;
    track.left = first.right;
    track.right = second.left;
  }
  RaisedBox(dc, first);
  RaisedBox(dc, second);
  Arrow(dc, first, g.vertical ? 0 : 2, enabled && !(s.disabledArrows & ESB_DISABLE_LTUP));
  Arrow(dc, second, g.vertical ? 1 : 3, enabled && !(s.disabledArrows & ESB_DISABLE_RTDN));
  Track(dc, track);
  if (g.thumb) {
    RECT thumb = track;
    if (g.vertical) {
      thumb.top = g.thumbStart;
      thumb.bottom = g.thumbStart + g.thumbLength;
    } else {
      thumb.left = g.thumbStart;
      thumb.right = g.thumbStart + g.thumbLength;
    }
    RaisedBox(dc, thumb);
  }
}

// A frame of lines `width` pixels thick inside r.
void ThickFrame(HDC dc, RECT r, Integer width) {
  // Each pass draws a one-pixel outline and shrinks by one, giving a band `width` pixels thick
  // that grows inward.
  for (Integer i = 0; i < width; ++i) {
    FrameRect(dc, &r, static_cast<HBRUSH>(COLOR_BTNTEXT + 1));
    InflateRect(&r, -1, -1);
  }
}

// The glyphs are drawn in lines of one pixel at 96 DPI (`px` pixels at the screen's
// resolution) inside margins scaled from 96 DPI.
void CaptionButton(HDC dc, const RECT& box, int kind, bool maximized) {
  // An empty box is one MakeLayout left out for lack of room. The margins are 4 and 3 at the left
  // and top, and 5 and 4 at the right and bottom, at 96 DPI.
  if (IsRectEmpty(&box)) return;
  RaisedBox(dc, box);
  const COLORREF ink = GetSysColor(COLOR_BTNTEXT);
  const Integer px = ScaleToSystemDpi(1);
  const Integer l = box.left + ScaleToSystemDpi(4), t = box.top + ScaleToSystemDpi(3);
  const Integer r = box.right - ScaleToSystemDpi(5), b = box.bottom - ScaleToSystemDpi(4);
  switch (kind) {
    case 0:  // close: a cross two lines wide
      // Each step draws two runs 2*px wide, one moving down-right from the top-left and one moving
      // down-left from the top-right, forming an X. The step count is bounded by the smaller side,
      // so the cross stays square.
      for (Integer i = 0; i <= std::min(r - l, b - t); ++i) {
        Line(dc, l + i, t + i, l + i + 2 * px, t + i, ink);
        Line(dc, r - i - px, t + i, r - i + px, t + i, ink);
      }
      break;
    case 1:  // maximise or restore: a window with a thick top line
      // Restore glyph: a back window shifted right and up, then a front window lower-left that is
      // first filled with the face colour so it hides the back outline where they overlap.
      if (maximized) {
        const RECT back{l + 2 * px, t, r + px, b - px};
        ThickFrame(dc, back, px);
        Fill(dc, RECT{back.left, t + px, back.right, t + 2 * px}, COLOR_BTNTEXT);
        const RECT front{l, t + 3 * px, r - px, b + px};
        Fill(dc, front, COLOR_BTNFACE);
        ThickFrame(dc, front, px);
        Fill(dc, RECT{l, t + 4 * px, r - px, t + 5 * px}, COLOR_BTNTEXT);
      } else {
        ThickFrame(dc, RECT{l, t, r + px, b + px}, px);
        Fill(dc, RECT{l, t + px, r + px, t + 2 * px}, COLOR_BTNTEXT);
      }
      break;
    default:  // minimise: a bar two lines high
      Fill(dc, RECT{l + px, b - 2 * px + 1, r - px, b + 1}, COLOR_BTNTEXT);
      break;
  }
}

// Draws the gradient one column at a time, with a new solid brush per column. mix interpolates
// linearly from `from` at x=0 to `to` at x=width-1; the max with 1 avoids dividing by zero when
// the caption is one pixel wide. Example: red 0 to 200 across 101 columns gives red 100 at x=50.
void CaptionBar(HDC dc, const FrameState& w, const Layout& l, const std::string& text) {
  const bool active = w.ncActive;
  const COLORREF from = GetSysColor(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
  const COLORREF to = GetSysColor(active ? COLOR_GRADIENTACTIVECAPTION : COLOR_GRADIENTINACTIVECAPTION);
  const Integer width = Width(l.caption);
  // The classic gradient, left to right.
  for (Integer x = 0; x < width; ++x) {
    auto mix = [&](Byte a, Byte b) {
      return static_cast<Byte>(a + (static_cast<Integer>(b) - a) * x / std::max<Integer>(width - 1, 1));
    };
    const COLORREF c = RGB(mix(GetRValue(from), GetRValue(to)), mix(GetGValue(from), GetGValue(to)),
                           mix(GetBValue(from), GetBValue(to)));
    RECT column{l.caption.left + x, l.caption.top, l.caption.left + x + 1, l.caption.bottom};
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &column, b);
    DeleteObject(b);
  }
  // The row just below l.caption, which MakeLayout left out of it.
  Fill(dc, RECT{l.caption.left, l.caption.bottom, l.caption.right, l.caption.bottom + 1}, COLOR_BTNFACE);
  if (!text.empty()) {
    // The interface's 8-point face, bold.
    LOGFONT lf;
    // A negative lfHeight asks for that character height: at 96 DPI, MulDiv(8, 96, 72) is 11, so
    // -11. A weight of 700 is bold.
    lf.lfHeight = -MulDiv(8, static_cast<Integer>(GetDpiForSystem()), 72);
    lf.lfWeight = 700;
    std::strcpy(lf.lfFaceName, "MS Sans Serif");
    HFONT font = CreateFontIndirect(&lf);
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    RECT tr = l.caption;
    tr.left += ScaleToSystemDpi(3);
    // The title stops a little left of the leftmost box: the minimise box if laid out, otherwise
    // the close box. DT_END_ELLIPSIS shortens long titles, and DT_NOPREFIX shows & as written.
    const RECT& firstBox = !IsRectEmpty(&l.minBox) ? l.minBox : l.closeBox;
    if (!IsRectEmpty(&firstBox)) tr.right = firstBox.left - ScaleToSystemDpi(2);
    DrawText(dc, text.c_str(), -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    SelectObject(dc, old);
    DeleteObject(font);
  }
  // The buttons are drawn after the gradient so they sit on top of it. The maximise glyph shows
  // the restore form while WS_MAXIMIZE is set.
  CaptionButton(dc, l.closeBox, 0, false);
  CaptionButton(dc, l.maxBox, 1, (w.style & WS_MAXIMIZE) != 0);
  CaptionButton(dc, l.minBox, 2, false);
}

}  // namespace

// The result uses the same coordinates as `window`: the layout's window-relative client rectangle
// is shifted by window.left and window.top. The bar states stay zeroed, since only the style
// decides whether a bar takes room. A minimised window gets an empty rectangle at its top-left.
RECT DefaultClientRect(const RECT& window, DWORD style, DWORD exStyle) {
  FrameState w;
  w.rect = window;
  w.style = style;
  w.exStyle = exStyle;
  if (style & WS_MINIMIZE) return RECT{window.left, window.top, window.left, window.top};
  const Layout l = MakeLayout(w);
  RECT c = l.client;
  c.left += window.left;
  c.right += window.left;
  c.top += window.top;
  c.bottom += window.top;
  return c;
}

// Converts the screen point to window coordinates through the registry. Order matters: the client
// is tested before the bars, and the boxes before the caption that contains them. A minimised
// window answers HTCAPTION everywhere, and the corner is a grow box only for sizable windows.
LRESULT DefaultHitTest(HWND hWnd, POINT screen) {
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  auto w = FindLocked(reg, hWnd);
  if (!w) return HTNOWHERE;
  const RECT sr = ScreenRectLocked(reg, *w);
  const POINT p{screen.x - sr.left, screen.y - sr.top};
  if (p.x < 0 || p.y < 0 || p.x >= Width(sr) || p.y >= Height(sr)) return HTNOWHERE;
  if (w->style & WS_MINIMIZE) return HTCAPTION;
  const Layout l = MakeLayout(FrameOf(*w));
  if (Inside(l.client, p)) return HTCLIENT;
  if (Inside(l.vscroll, p)) return HTVSCROLL;
  if (Inside(l.hscroll, p)) return HTHSCROLL;
  if (Inside(l.corner, p)) return (w->style & WS_THICKFRAME) ? HTGROWBOX : HTNOWHERE;
  if (Inside(l.closeBox, p)) return HTCLOSE;
  if (Inside(l.maxBox, p)) return HTMAXBUTTON;
  if (Inside(l.minBox, p)) return HTMINBUTTON;
  if (Inside(l.caption, p)) return HTCAPTION;
  if (Inside(l.inner, p)) return HTBORDER;
  // Points in the frame band. Corner zones reach SM_CXSIZE along each edge, so grabbing near a
  // corner sizes both ways. With a frame of 4 and SM_CXSIZE 18, point (2,10) is not above or below
  // the frame rows, but p.x < frame and 10 < 18, so the result is HTTOPLEFT.
  if (l.frame > 0 && !Inside(RECT{l.frame, l.frame, l.width - l.frame, l.height - l.frame}, p)) {
    if (!(w->style & WS_THICKFRAME)) return HTBORDER;
    const Integer corner = GetSystemMetrics(SM_CXSIZE);
    const bool left = p.x < corner, right = p.x >= l.width - corner;
    const bool top = p.y < corner, bottom = p.y >= l.height - corner;
    if (p.y < l.frame) return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
    if (p.y >= l.height - l.frame) return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
    if (p.x < l.frame) return top ? HTTOPLEFT : bottom ? HTBOTTOMLEFT : HTLEFT;
    return top ? HTTOPRIGHT : bottom ? HTBOTTOMRIGHT : HTRIGHT;
  }
  return HTNOWHERE;
}

// Copies the state under the lock and draws after releasing it, so no GDI call runs while the
// registry mutex is held. Returns early when the window has no frame, caption, edge or bars.
void PaintFrame(HWND hWnd) {
  FrameState copy;
  std::string text;
  {
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    auto w = FindLocked(reg, hWnd);
    if (!w) return;
    copy = FrameOf(*w);
    text = w->text;
  }
  const Layout l = MakeLayout(copy);
  if (l.frame == 0 && IsRectEmpty(&l.caption) && EdgeOf(copy.exStyle) == 0 && IsRectEmpty(&l.vscroll) &&
      IsRectEmpty(&l.hscroll))
    return;
  HDC dc = GetWindowDC(hWnd);
  if (dc == 0) return;
  // Nothing of the frame is drawn over the client area.
  ExcludeClipRect(dc, l.client.left, l.client.top, l.client.right, l.client.bottom);
  RECT all{0, 0, l.width, l.height};
  // DrawEdge with BF_ADJUST draws a two-pixel raised edge and shrinks r past it. The loop starts
  // at 2 and fills the rest of the frame with border-colour rings, so a frame of 4 gets two rings.
  if (copy.style & WS_THICKFRAME) {
    RECT r = all;
    DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST);
    const HBRUSH border = static_cast<HBRUSH>((copy.ncActive ? COLOR_ACTIVEBORDER : COLOR_INACTIVEBORDER) + 1);
    for (Integer i = 2; i < l.frame; ++i) {
      FrameRect(dc, &r, border);
      InflateRect(&r, -1, -1);
    }
  } else if (l.frame >= 2) {
    RECT r = all;
    DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST);
    for (Integer i = 2; i < l.frame; ++i) {
      FrameRect(dc, &r, static_cast<HBRUSH>(COLOR_BTNFACE + 1));
      InflateRect(&r, -1, -1);
    }
  } else if (l.frame == 1) {
    // A one-pixel border is drawn in the window-frame colour, with no raised edge.
    FrameRect(dc, &all, static_cast<HBRUSH>(COLOR_WINDOWFRAME + 1));
  }
  if (!IsRectEmpty(&l.caption)) CaptionBar(dc, copy, l, text);
  const Integer edge = EdgeOf(copy.exStyle);
  if (edge > 0) {
    RECT r = l.inner;
    // A client edge of width 2 is drawn as a full sunken edge; any other width gets only the outer
    // sunken line.
    DrawEdge(dc, &r, edge == 2 ? EDGE_SUNKEN : BDR_SUNKENOUTER, BF_RECT);
  }
  // Bars are drawn after the caption and the edge, and the corner between two bars is filled with
  // the face colour.
  DrawBar(dc, copy, SB_VERT);
  DrawBar(dc, copy, SB_HORZ);
  if (!IsRectEmpty(&l.corner)) Fill(dc, l.corner, COLOR_BTNFACE);
  ReleaseDC(hWnd, dc);
}

// The rectangle is stored even when the bar is not shown; the return value says whether it is.
bool ScrollBarRect(HWND hWnd, Integer bar, RECT* rect) {
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  auto w = FindLocked(reg, hWnd);
  if (!w) return false;
  const BarGeometry g = MakeBar(FrameOf(*w), bar);
  if (rect) *rect = g.rect;
  return g.shown;
}

// p is in window coordinates. Before the track is a line up and after it a line down. Inside the
// track, a bar without a thumb gives SB_ENDSCROLL, and one with a thumb gives a page either side
// of it or a thumb drag on it. thumbStart is written for any point on a shown bar, so the caller
// can work out where the thumb was grabbed.
WPARAM ScrollBarPart(HWND hWnd, Integer bar, POINT p, Integer* thumbStart) {
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  auto w = FindLocked(reg, hWnd);
  if (!w) return SB_ENDSCROLL;
  const BarGeometry g = MakeBar(FrameOf(*w), bar);
  if (!g.shown || !Inside(g.rect, p)) return SB_ENDSCROLL;
  const Integer at = g.vertical ? p.y : p.x;
  if (thumbStart) *thumbStart = g.thumbStart;
  if (at < g.trackStart) return SB_LINEUP;
  if (at >= g.trackStart + g.trackLength) return SB_LINEDOWN;
  if (!g.thumb) return SB_ENDSCROLL;
  if (at < g.thumbStart) return SB_PAGEUP;
  if (at >= g.thumbStart + g.thumbLength) return SB_PAGEDOWN;
  return SB_THUMBTRACK;
}

// Reverses MakeBar's placement. The pointer less the grab offset gives the intended thumb start,
// which is clamped to the free track and scaled by (maxPos - min) / free, rounded by adding
// free/2. Example: free 45, span 90, at 22 gives (1980 + 22) / 45 = 44. Without a thumb the
// current position is returned unchanged.
Integer ScrollPosFromPoint(HWND hWnd, Integer bar, POINT p, Integer grabOffset) {
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  auto w = FindLocked(reg, hWnd);
  if (!w) return 0;
  const BarGeometry g = MakeBar(FrameOf(*w), bar);
  const ScrollBarState& s = w->bars[bar];
  if (!g.thumb) return s.pos;
  const Integer free = g.trackLength - g.thumbLength;
  if (free <= 0) return s.min;
  const Integer at = (g.vertical ? p.y : p.x) - grabOffset - g.trackStart;
  const Integer clamped = std::clamp(at, 0, free);
  return s.min + static_cast<Integer>((static_cast<int64_t>(clamped) * (g.maxPos - s.min) + free / 2) / free);
}

// Records the drag in reg.track under the lock. Arrow and page presses send their first scroll
// message at once; a thumb drag sends nothing until the pointer moves. It then feeds mouse
// messages already queued for the window to HandleScrollTrack, stopping when none are left or when
// reg.track no longer names this window.
void StartScrollTracking(HWND hWnd, Integer bar, POINT screen) {
  RECT wr;
  GetWindowRect(hWnd, &wr);
  const POINT p{screen.x - wr.left, screen.y - wr.top};
  Integer thumbStart = 0;
  const WPARAM part = ScrollBarPart(hWnd, bar, p, &thumbStart);
  if (part == SB_ENDSCROLL) return;
  {
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    reg.track.hwnd = hWnd;
    reg.track.bar = bar;
    reg.track.request = part;
    // The distance from the thumb's start to the pointer along the bar. ScrollPosFromPoint
    // subtracts it, so the same spot on the thumb stays under the pointer.
    reg.track.grabOffset = (bar == SB_VERT ? p.y : p.x) - thumbStart;
  }
  const UINT msg = bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL;
  if (part != SB_THUMBTRACK) SendMessage(hWnd, msg, part, 0);
  // As the platform's tracking loop does: the mouse messages already queued for the
  // window (the person was quicker than the program) are the drag's.
  for (;;) {
    {
      Registry& reg = Reg();
      MutexLock lock(gRegistryMutex);
      if (reg.track.hwnd != hWnd) return;
    }
    MSG m;
    // Looks at the next message without removing it. The range from WM_NCMOUSEMOVE to WM_MOUSELAST
    // also covers keyboard and other messages, which is why the next check stops on anything that
    // is not a mouse message.
    if (!PeekMessage(&m, hWnd, WM_NCMOUSEMOVE, WM_MOUSELAST, PM_NOREMOVE)) return;
    const bool nc = m.message >= WM_NCMOUSEMOVE && m.message <= WM_NCMBUTTONDBLCLK;
    const bool mouse = m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST;
    if (!nc && !mouse) return;
    // Removes only that message. Its coordinates are read as signed 16-bit values, so points left
    // of or above the origin come out negative.
    PeekMessage(&m, hWnd, m.message, m.message, PM_REMOVE);
    InputEvent e;
    e.pt = POINT{static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(m.lParam))),
                 static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(m.lParam)))};
    // Client mouse messages carry client coordinates and are moved to screen coordinates;
    // non-client ones already carry screen coordinates. Button-down, double-click and other mouse
    // messages are removed and dropped by the continue below.
    if (mouse) ClientToScreen(hWnd, &e.pt);
    if (m.message == WM_NCMOUSEMOVE || m.message == WM_MOUSEMOVE) {
      e.kind = InputKind::MouseMove;
    } else if (m.message == WM_NCLBUTTONUP || m.message == WM_LBUTTONUP) {
      e.kind = InputKind::ButtonUp;
    } else {
      continue;
    }
    HandleScrollTrack(e);
  }
}

}  // namespace larkwin
