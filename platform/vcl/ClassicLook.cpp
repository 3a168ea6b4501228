// The classic look: frames, button faces, check boxes, radio circles and arrows.
#include "platform/vcl/ClassicLook.h"

#include <algorithm>

#include "platform/win/Gdi.h"
#include "platform/win/GdiText.h"

namespace classic {

namespace {

// Draws a small square pixel pattern of a 96-DPI screen, count rows of count
// characters, grown to the screen's resolution (each pixel of the screen shows the
// pattern's pixel under it): each character names a colour ('.' leaves the pixel).
void DrawPattern(TCanvas* canvas, Integer x, Integer y, const char* const* rows, Integer count,
                 TColor (*colorOf)(char)) {
  // The pattern grows by sampling: screen pixel dx shows pattern pixel dx * count / size, so at 96
  // DPI size equals count and each pixel maps to itself; with count 4 and size 8, dx 0 to 7 maps
  // to 0,0,1,1,2,2,3,3.
  const Integer size = ::ScaleToSystemDpi(count);
  for (Integer dy = 0; dy < size; ++dy) {
    // Because dy stays below size, the row index stays below count; each row string must hold at
    // least count characters.
    const char* row = rows[dy * count / size];
    for (Integer dx = 0; dx < size; ++dx) {
      const char ch = row[dx * count / size];
      if (ch == '.') continue;
      canvas->SetPixel(x + dx, y + dy, colorOf(ch));
    }
  }
}

// The brush is set on every call and stays changed afterwards, so callers that paint with the
// brush next set it themselves.
void FillWith(TCanvas* canvas, const TRect& rect, TColor color) {
  canvas->GetBrush()->SetStyle(bsSolid);
  canvas->GetBrush()->SetColor(color);
  canvas->FillRect(rect);
}

// One line of a frame: top and left in topLeft, bottom and right in bottomRight.
void Line3D(TCanvas* canvas, TRect& rect, TColor topLeft, TColor bottomRight) {
  Frame3D(canvas, rect, topLeft, bottomRight, 1);
}

}  // namespace

// Each pass draws one ring and shrinks rect by one pixel on every side, so the caller gets back
// the area inside the frame; with width 2, a 10 by 10 rect becomes 6 by 6. A rect that empties
// stops the loop early.
void Frame3D(TCanvas* canvas, TRect& rect, TColor topLeft, TColor bottomRight, Integer width) {
  for (Integer i = 0; i < width; ++i) {
    if (rect.right - rect.left <= 0 || rect.bottom - rect.top <= 0) return;
    // Top and left without the last pixel; bottom and right whole.
    FillWith(canvas, Rect(rect.left, rect.top, rect.right - 1, rect.top + 1), topLeft);
    FillWith(canvas, Rect(rect.left, rect.top, rect.left + 1, rect.bottom - 1), topLeft);
    FillWith(canvas, Rect(rect.left, rect.bottom - 1, rect.right, rect.bottom), bottomRight);
    FillWith(canvas, Rect(rect.right - 1, rect.top, rect.right, rect.bottom), bottomRight);
    rect.left += 1;
    rect.top += 1;
    rect.right -= 1;
    rect.bottom -= 1;
  }
}

// Raised, sunken, etched and bump frames use two lines and the others use one, so on a 20 by 20
// rect cfRaised returns the inner 16 by 16 and cfFlat returns 18 by 18.
TRect DrawFrame(TCanvas* canvas, const TRect& rect, TClassicFrame frame) {
  TRect r = rect;
  switch (frame) {
    case cfRaised:
      Line3D(canvas, r, clBtnHighlight, cl3DDkShadow);
      Line3D(canvas, r, cl3DLight, clBtnShadow);
      break;
    case cfSunken:
      Line3D(canvas, r, clBtnShadow, clBtnHighlight);
      Line3D(canvas, r, cl3DDkShadow, cl3DLight);
      break;
    case cfRaisedInner:
      Line3D(canvas, r, clBtnHighlight, clBtnShadow);
      break;
    case cfSunkenOuter:
      Line3D(canvas, r, clBtnShadow, clBtnHighlight);
      break;
    case cfEtched:
      Line3D(canvas, r, clBtnShadow, clBtnHighlight);
      Line3D(canvas, r, clBtnHighlight, clBtnShadow);
      break;
    case cfBump:
      Line3D(canvas, r, clBtnHighlight, clBtnShadow);
      Line3D(canvas, r, clBtnShadow, clBtnHighlight);
      break;
    case cfFlat:
      Line3D(canvas, r, clBtnShadow, clBtnShadow);
      break;
  }
  return r;
}

// A default or pressed button first gets an extra dark ring. A pressed face then has a plain
// shadow ring, and the returned content rect moves its top left corner in by one more pixel so the
// caption looks pushed in.
TRect DrawButtonFace(TCanvas* canvas, const TRect& rect, bool down, bool isDefault) {
  TRect r = rect;
  if (isDefault || down) Line3D(canvas, r, cl3DDkShadow, cl3DDkShadow);
  if (down) {
    Line3D(canvas, r, clBtnShadow, clBtnShadow);
    FillWith(canvas, r, clBtnFace);
    r.left += 1;
    r.top += 1;
    return r;
  }
  Line3D(canvas, r, clBtnHighlight, cl3DDkShadow);
  Line3D(canvas, r, cl3DLight, clBtnShadow);
  FillWith(canvas, r, clBtnFace);
  return r;
}

// The whole rect is filled first so any frame lines land on top; a flat button shows a frame only
// when down or hot.
TRect DrawFlatButtonFace(TCanvas* canvas, const TRect& rect, bool down, bool hot) {
  TRect r = rect;
  FillWith(canvas, r, clBtnFace);
  if (down) {
    Line3D(canvas, r, clBtnShadow, clBtnHighlight);
    r.left += 1;
    r.top += 1;
  } else if (hot) {
    Line3D(canvas, r, clBtnHighlight, clBtnShadow);
  }
  return r;
}

// The GDI call takes a RECT, so the TRect is copied into one first.
void DrawFocusRect(TCanvas* canvas, const TRect& rect) {
  RECT r = rect;
  ::DrawFocusRect(canvas->GetHandle(), &r);
}

// 13 pixels at 96 DPI, scaled to the screen's resolution.
Integer CheckSize() { return ::ScaleToSystemDpi(13); }

// 12 pixels at 96 DPI, which matches the 12-row circle pattern.
Integer RadioSize() { return ::ScaleToSystemDpi(12); }

void DrawCheckBox(TCanvas* canvas, Integer x, Integer y, Integer state, bool enabled, bool pressed) {
  TRect r = Rect(x, y, x + CheckSize(), y + CheckSize());
  r = DrawFrame(canvas, r, cfSunken);
  // Grayed boxes (state 2) have a button-face field like disabled or pressed ones; state 0 stops
  // here with an empty box.
  FillWith(canvas, r, (pressed || !enabled || state == 2) ? clBtnFace : clWindow);
  if (state == 0) return;
  static const char* const kCheck[] = {
      "......X", ".....XX", "X...XXX", "XX.XXX.", "XXXXX..", ".XXX...", "..X....",
  };
  // The colour goes through a static because DrawPattern takes a plain function pointer, which
  // only a capture-free lambda converts to; it is set just before the call that reads it.
  static TColor markColor;
  markColor = !enabled ? clGrayText : state == 2 ? clBtnShadow : clWindowText;
  // The 7-pixel mark at inset 3 covers pixels 3 to 9 of the 13-pixel box at 96 DPI, inside the
  // two-pixel sunken frame.
  const Integer inset = ::ScaleToSystemDpi(3);
  DrawPattern(canvas, x + inset, y + inset, kCheck, 7, [](char) { return markColor; });
}

void DrawRadioButton(TCanvas* canvas, Integer x, Integer y, bool checked, bool enabled, bool pressed) {
  // S outer shadow, H outer highlight, D inner dark shadow, L inner light, W field.
  static const char* const kCircle[] = {
      "....SSSS....", "..SSDDDDSS..", ".SDDWWWWDDH.", ".SDWWWWWWLH.",
      "SDWWWWWWWWLH", "SDWWWWWWWWLH", "SDWWWWWWWWLH", "SDWWWWWWWWLH",
      ".SDWWWWWWLH.", ".HLLWWWWLLH.", "..HHLLLLHH..", "....HHHH....",
  };
  // Like the check mark's colour, the field colour is passed to the capture-free lambda through a
  // static set just before drawing.
  static TColor field;
  field = (pressed || !enabled) ? clBtnFace : clWindow;
  DrawPattern(canvas, x, y, kCircle, 12, [](char ch) -> TColor {
    switch (ch) {
      case 'S': return clBtnShadow;
      case 'H': return clBtnHighlight;
      case 'D': return cl3DDkShadow;
      case 'L': return cl3DLight;
      default: return field;
    }
  });
  if (!checked) return;
  static const char* const kDot[] = {".XX.", "XXXX", "XXXX", ".XX."};
  static TColor dot;
  dot = enabled ? clWindowText : clGrayText;
  // A 4-pixel dot at inset 4 covers pixels 4 to 7 of the 12-pixel circle, its middle at 96 DPI.
  const Integer inset = ::ScaleToSystemDpi(4);
  DrawPattern(canvas, x + inset, y + inset, kDot, 4, [](char) { return dot; });
}

void DrawArrow(TCanvas* canvas, const TRect& rect, TArrowDirection direction, TColor color) {
  const Integer w = rect.right - rect.left;
  const Integer h = rect.bottom - rect.top;
  // The triangle's depth: a quarter of the smaller side, at least 1, at most 4 at
  // 96 DPI.
  const Integer depth = std::clamp(std::min(w, h) / 4, 1, std::max(1, ::ScaleToSystemDpi(4)));
  // For an even side the centre rounds toward the top left: a width of 10 puts cx at left + 4.
  const Integer cx = rect.left + (w - 1) / 2;
  const Integer cy = rect.top + (h - 1) / 2;
  canvas->GetBrush()->SetStyle(bsSolid);
  canvas->GetBrush()->SetColor(color);
  // Each pass draws one row or column. For adDown with depth 4 the rows are 7, 5, 3 and 1 pixels
  // wide around cx, while adUp grows 1, 3, 5 and 7. Starting at cy - depth / 2 centres the
  // triangle across its depth.
  for (Integer i = 0; i < depth; ++i) {
    switch (direction) {
      case adDown: {
        const Integer row = cy - depth / 2 + i;
        canvas->FillRect(Rect(cx - (depth - 1 - i), row, cx + (depth - i), row + 1));
        break;
      }
      case adUp: {
        const Integer row = cy - depth / 2 + i;
        canvas->FillRect(Rect(cx - i, row, cx + i + 1, row + 1));
        break;
      }
      case adRight: {
        const Integer col = cx - depth / 2 + i;
        canvas->FillRect(Rect(col, cy - (depth - 1 - i), col + 1, cy + (depth - i)));
        break;
      }
      case adLeft: {
        const Integer col = cx - depth / 2 + i;
        canvas->FillRect(Rect(col, cy - i, col + 1, cy + i + 1));
        break;
      }
    }
  }
}

void DrawArrowButton(TCanvas* canvas, const TRect& rect, TArrowDirection direction, bool down,
                     bool enabled) {
  TRect r = rect;
  // The pressed arrow gets a one-line flat frame, and its area moves by one pixel down and right
  // so the arrow moves with the press.
  if (down) {
    r = DrawFrame(canvas, r, cfFlat);
    FillWith(canvas, r, clBtnFace);
    OffsetRect(&r, 1, 1);
  } else {
    r = DrawFrame(canvas, r, cfRaised);
    FillWith(canvas, r, clBtnFace);
  }
  // A disabled arrow is drawn twice: first in highlight one pixel down and right, then in shadow
  // on top, which gives an embossed look. DrawCaption draws disabled text the same way.
  if (!enabled) {
    TRect shifted = r;
    OffsetRect(&shifted, 1, 1);
    DrawArrow(canvas, shifted, direction, clBtnHighlight);
    DrawArrow(canvas, r, direction, clBtnShadow);
    return;
  }
  DrawArrow(canvas, r, direction, clBtnText);
}

void DrawCaption(TCanvas* canvas, const TRect& rect, const AnsiString& text, UINT format,
                 TColor color, bool enabled) {
  canvas->TextExtent("");  // selects the canvas's font into the DC
  HDC dc = canvas->GetHandle();
  // A transparent background keeps DrawText from painting a box behind the text; the old mode is
  // put back afterwards.
  const Integer oldMode = ::SetBkMode(dc, TRANSPARENT);
  RECT r = rect;
  if (!enabled) {
    RECT shifted = r;
    OffsetRect(&shifted, 1, 1);
    ::SetTextColor(dc, static_cast<COLORREF>(ColorToRGB(clBtnHighlight)));
    ::DrawText(dc, text.data(), static_cast<Integer>(text.size()), &shifted, format);
    ::SetTextColor(dc, static_cast<COLORREF>(ColorToRGB(clBtnShadow)));
  } else {
    ::SetTextColor(dc, static_cast<COLORREF>(ColorToRGB(color)));
  }
  ::DrawText(dc, text.data(), static_cast<Integer>(text.size()), &r, format);
  ::SetBkMode(dc, oldMode);
  canvas->Refresh();
}

// DT_CALCRECT makes DrawText only measure, widening or heightening r to fit the text; the size of
// r is the answer.
TSize MeasureCaption(TCanvas* canvas, const TRect& rect, const AnsiString& text, UINT format) {
  // The font is selected in the same way as in DrawCaption, so the measured size matches the drawn
  // text.
  canvas->TextExtent("");
  RECT r = rect;
  ::DrawText(canvas->GetHandle(), text.data(), static_cast<Integer>(text.size()), &r,
             format | DT_CALCRECT);
  return TSize{r.right - r.left, r.bottom - r.top};
}

// A checkerboard: everything is filled with highlight, then every other pixel gets the face
// colour. The start alternates by row, so with left 0 row 0 starts at x 0 and row 1 at x 1.
void FillTrack(TCanvas* canvas, const TRect& rect) {
  FillWith(canvas, rect, clBtnHighlight);
  const TColor face = clBtnFace;
  for (Integer y = rect.top; y < rect.bottom; ++y) {
    for (Integer x = rect.left + ((rect.left + y) & 1); x < rect.right; x += 2) {
      canvas->SetPixel(x, y, face);
    }
  }
}

// Measures with a temporary canvas on the screen DC. "Wg" includes both tall and descending
// letters. The handle is taken off the canvas before ReleaseDC, so the canvas no longer holds the
// released DC.
Integer ScreenTextHeight(TFont* font) {
  TCanvas canvas;
  HDC dc = ::GetDC(0);
  canvas.SetHandle(dc);
  canvas.GetFont()->Assign(font);
  const Integer h = canvas.TextHeight("Wg");
  canvas.SetHandle(0);
  ::ReleaseDC(0, dc);
  return h;
}

}  // namespace classic
