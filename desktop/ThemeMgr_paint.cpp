// The window procedures the main theme manager puts in front of each family's
// controls, and the themed drawing of buttons, group boxes and panels.
#include <algorithm>

#include "desktop/ThemeMgr.h"
#include "platform/rtl/CodePage.h"
#include "platform/vcl/ComCtrls.h"
#include "platform/vcl/ExtCtrls.h"
#include "platform/vcl/ScrollBox.h"
#include "platform/vcl/StdCtrls.h"
#include "platform/win/GdiText.h"
#include "platform/win/Input.h"
#include "platform/win/Window.h"

namespace {

// Checked on every message, so a theme switch takes effect without subclassing anything again.
bool ThemesOn() { return ThemeServices()->GetThemesEnabled(); }

// CN_KEYDOWN is included so key presses that reach a control as notifications also update the UI
// state.
bool IsKeyDown(UINT msg) { return msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN || msg == CN_KEYDOWN; }

// Whether the cursor is over the control now.
bool CursorOver(TControl* control) {
  POINT p{0, 0};
  // A control without a parent is never hot, and the bounds are half open: a width of 75 accepts x
  // from 0 to 74.
  if (!GetCursorPos(&p) || !control->GetParent()) return false;
  const TPoint local = control->ScreenToClient(TPoint{p.x, p.y});
  return local.x >= 0 && local.y >= 0 && local.x < control->GetWidth() && local.y < control->GetHeight();
}

// The glyph strip of a bit button or speed button (null for others).
TBitmap* GlyphOf(TControl* control, Integer& numGlyphs, TButtonLayout& layout, Integer& margin, Integer& spacing) {
  if (auto* b = dynamic_cast<TBitBtn*>(control)) {
    // The count is at least 1, so dividing the strip width by it is always possible.
    numGlyphs = std::max<Integer>(1, b->GetNumGlyphs());
    layout = b->GetLayout();
    margin = b->GetMargin();
    spacing = b->GetSpacing();
    return b->GetGlyph()->GetEmpty() ? nullptr : b->GetGlyph();
  }
  if (auto* s = dynamic_cast<TSpeedButton*>(control)) {
    numGlyphs = std::max<Integer>(1, s->GetNumGlyphs());
    layout = s->GetLayout();
    margin = s->GetMargin();
    spacing = s->GetSpacing();
    return s->GetGlyph()->GetEmpty() ? nullptr : s->GetGlyph();
  }
  // Other controls get the automatic layout (-1 margin and spacing) with the glyph on the left.
  numGlyphs = 1;
  layout = blGlyphLeft;
  margin = -1;
  spacing = -1;
  return nullptr;
}

}  // namespace

// --- layout and buttons --------------------------------------------------------------

TButtonLayoutResult LayoutButtonContent(TPoint client, TPoint glyph, TPoint caption, TButtonLayout layout,
                                        Integer margin, Integer spacing) {
  const bool horizontal = layout == blGlyphLeft || layout == blGlyphRight;
  // Along the layout's axis (a) and across it (c).
  const Integer clientA = horizontal ? client.x : client.y;
  const Integer glyphA = horizontal ? glyph.x : glyph.y;
  const Integer captionA = horizontal ? caption.x : caption.y;
  // With the glyph or the caption absent, no gap is kept between them, and a -1 spacing becomes 0
  // before the automatic cases are chosen.
  if (captionA == 0 || glyphA == 0) spacing = 0;
  if (margin == -1 && spacing == -1) {
    // Both automatic: the free space is split into three equal parts; a 75-wide area with a 16
    // glyph and a 30 caption gives (75 - 16 - 30) / 3 = 9 for both.
    margin = spacing = (clientA - glyphA - captionA) / 3;
  } else if (margin == -1) {
    // With only the margin automatic, the pair is centred; with a spacing of 4 that is (75 - 50 +
    // 1) >> 1 = 13.
    margin = (clientA - (glyphA + spacing + captionA) + 1) >> 1;
  } else if (spacing == -1) {
    spacing = (clientA - margin - glyphA - captionA) / 2;
  }
  Integer glyphAt;
  Integer captionAt;
  if (layout == blGlyphLeft || layout == blGlyphTop) {
    glyphAt = margin;
    captionAt = margin + glyphA + spacing;
  } else {
    // Right and bottom layouts measure from the far edge, with the caption before the glyph;
    // margin 13 gives glyphAt 75 - 13 - 16 = 46 and captionAt 46 - 4 - 30 = 12.
    glyphAt = clientA - margin - glyphA;
    captionAt = glyphAt - spacing - captionA;
  }
  TButtonLayoutResult result;
  if (horizontal) {
    // Across the axis, items are centred, rounding up the half: a 16 glyph in a 25 height sits at
    // (25 - 16 + 1) >> 1 = 5.
    result.GlyphPos = TPoint{glyphAt, (client.y - glyph.y + 1) >> 1};
    const Integer top = (client.y - caption.y + 1) >> 1;
    result.TextBounds = TRect{captionAt, top, captionAt + caption.x, top + caption.y};
  } else {
    result.GlyphPos = TPoint{(client.x - glyph.x + 1) >> 1, glyphAt};
    const Integer left = (client.x - caption.x + 1) >> 1;
    result.TextBounds = TRect{left, captionAt, left + caption.x, captionAt + caption.y};
  }
  return result;
}

void DrawButton(TControl* control, Integer state, bool focused, const TRect& rect, HDC dc) {
  TThemeServices* services = ThemeServices();
  Integer numGlyphs = 1;
  TButtonLayout layout = blGlyphLeft;
  Integer margin = -1;
  Integer spacing = -1;
  TBitmap* glyph = GlyphOf(control, numGlyphs, layout, margin, spacing);
  auto* speed = dynamic_cast<TSpeedButton*>(control);
  Integer source = 0;
  if (glyph) {
    const Integer imageWidth = glyph->GetWidth() / numGlyphs;
    // In the strip, the second image is used when disabled and the third when pressed, if present;
    // with a 64-wide strip of 4 images, a disabled button copies from x 16.
    if (state == 5 && numGlyphs >= 2) {
      source = imageWidth;
    } else if (state == 4 && numGlyphs >= 3) {
      source = 2 * imageWidth;
    }
  }
  // States 2 to 6 become offsets 0 to 4, added to the first element so states map onto consecutive
  // elements. Flat speed buttons use toolbar elements and cap the offset at 3.
  const Integer offset = std::clamp<Integer>(state, 2, 6) - 2;
  const TThemedElementDetails details =
      speed && speed->GetFlat()
          ? GetElementDetails(static_cast<TThemedToolBar>(static_cast<int>(ttbButtonNormal) + std::min(offset, 3)))
          : GetElementDetails(static_cast<TThemedButton>(static_cast<int>(tbPushButtonNormal) + offset));
  services->DrawElement(dc, details, rect);
  const TRect content = services->ContentRect(dc, details, rect);

  // The font is selected before measuring, so the caption size matches what is drawn later.
  const HGDIOBJ oldFont = SelectObject(dc, control->GetFont()->GetHandle());
  const AnsiString caption = control->GetCaption();
  SIZE captionSize{0, 0};
  if (!caption.empty()) {
    RECT measured{0, 0, 0, 0};
    // DT_CALCRECT only measures the caption into the empty rectangle and draws nothing.
    DrawText(dc, caption.c_str(), static_cast<Integer>(caption.size()), &measured, DT_CALCRECT | DT_SINGLELINE);
    captionSize = SIZE{measured.right - measured.left, measured.bottom - measured.top};
  }
  const TPoint glyphSize = glyph ? TPoint{glyph->GetWidth() / numGlyphs, glyph->GetHeight()} : TPoint{0, 0};
  // Layout positions are relative to the content rectangle, which is why the drawing below adds
  // content.left and content.top.
  const TButtonLayoutResult placed = LayoutButtonContent(
      TPoint{content.right - content.left, content.bottom - content.top}, glyphSize,
      TPoint{captionSize.cx, captionSize.cy}, layout, margin, spacing);

  if (glyph) {
    // One image of the strip, drawn through its transparent colour.
    TBitmap image;
    image.SetSize(glyphSize.x, glyphSize.y);
    image.GetCanvas()->CopyRect(TRect{0, 0, glyphSize.x, glyphSize.y}, glyph->GetCanvas(),
                                TRect{source, 0, source + glyphSize.x, glyphSize.y});
    image.SetTransparent(true);
    TCanvas canvas;
    canvas.SetHandle(dc);
    canvas.Draw(content.left + placed.GlyphPos.x, content.top + placed.GlyphPos.y, &image);
    // The dc is detached from the canvas so the canvas does not keep or release the caller's dc.
    canvas.SetHandle(0);
    // The canvas leaves its own font in the dc.
    SelectObject(dc, control->GetFont()->GetHandle());
  }
  if (!caption.empty()) {
    const COLORREF oldColor = SetTextColor(
        dc, state == 5 ? GetSysColor(COLOR_GRAYTEXT) : static_cast<COLORREF>(ColorToRGB(control->GetFont()->GetColor())));
    const Integer oldMode = SetBkMode(dc, TRANSPARENT);
    RECT r{content.left + placed.TextBounds.left, content.top + placed.TextBounds.top,
           content.left + placed.TextBounds.right, content.top + placed.TextBounds.bottom};
    DrawText(dc, caption.c_str(), static_cast<Integer>(caption.size()), &r,
             DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
    SetBkMode(dc, oldMode);
    SetTextColor(dc, oldColor);
  }
  SelectObject(dc, oldFont);
  // The focus rectangle is drawn last, around the whole content rectangle, after the original font
  // is put back.
  if (focused) {
    SetTextColor(dc, RGB(0, 0, 0));
    const RECT focus{content.left, content.top, content.right, content.bottom};
    DrawFocusRect(dc, &focus);
  }
}

// --- the family procedures ---------------------------------------------------------------

void TThemeManager::FamilyWindowProc(TControlFamily family, TControl* control, TMessage& message) {
  // For forms, WParam is the control and a non-zero LParam means inserting, so controls that come
  // and go anywhere on a subclassed form are collected or released. This runs before the handlers,
  // so it happens even when a handler takes the message.
  if (family == TControlFamily::Forms && message.Msg == CM_CONTROLLISTCHANGE) {
    HandleControlChange(reinterpret_cast<TControl*>(message.WParam), message.LParam != 0);
  }
  // A message taken by a handler or listener goes no further, not even to the control's old
  // procedure.
  if (DoControlMessage(control, message)) return;
  switch (family) {
    case TControlFamily::ButtonControls: ButtonControlWindowProc(control, message); return;
    case TControlFamily::SpeedButtons: SpeedButtonWindowProc(control, message); return;
    case TControlFamily::GroupBoxes: GroupBoxWindowProc(control, message); return;
    case TControlFamily::TabSheets: TabSheetWindowProc(control, message); return;
    case TControlFamily::Panels: PanelWindowProc(control, message); return;
    case TControlFamily::ListViews: ListviewWindowProc(control, message); return;
    case TControlFamily::StatusBars: StatusBarWindowProc(control, message); return;
    case TControlFamily::Splitters: SplitterWindowProc(control, message); return;
    case TControlFamily::Forms: FormWindowProc(control, message); return;
    case TControlFamily::WinControls: WinControlWindowProc(control, message); return;
    // Our track bars and check list boxes draw themselves without the custom-draw and
    // owner-draw messages the manager would answer: their messages pass on.
    case TControlFamily::TrackBars:
    case TControlFamily::CheckListBoxes: List(family).DispatchMessage(control, message); return;
  }
}

void TThemeManager::ButtonControlWindowProc(TControl* control, TMessage& message) {
  TWindowProcList& list = List(TControlFamily::ButtonControls);
  auto* button = dynamic_cast<TButton*>(control);
  // With themes off, every message goes straight to the old procedure.
  if (!ThemesOn()) {
    list.DispatchMessage(control, message);
    return;
  }
  switch (message.Msg) {
    case WM_ERASEBKGND:
      // The background is reported as erased without drawing, because the paint below draws the
      // parent's background itself.
      message.Result = 1;
      return;
    case CM_MOUSEENTER:
    case CM_MOUSELEAVE:
      // Only TButton controls are repainted for hot tracking, since only they are painted here;
      // the message still goes on.
      if (button) control->Invalidate();  // hot tracking
      list.DispatchMessage(control, message);
      return;
    case WM_PAINT:
      // Our push buttons paint themselves rather than asking their parent to draw them,
      // so the themed face is drawn here on their own paint.
      if (button) {
        auto* w = static_cast<TWinControl*>(control);
        PAINTSTRUCT ps{};
        // A dc in WParam is painted into directly; without one, BeginPaint and EndPaint bracket
        // the drawing.
        HDC dc = reinterpret_cast<HDC>(message.WParam);
        const bool own = dc == 0;
        if (own) dc = BeginPaint(w->GetHandle(), &ps);
        const TRect r = control->GetClientRect();
        ThemeServices()->DrawParentBackground(w->GetHandle(), dc, &static_cast<const TThemedElementDetails&>(
                                                                      GetElementDetails(tbPushButtonNormal)),
                                              true, &r);
        const bool focused = w->Focused();
        // The first matching state wins: disabled 5, pressed 4, hot 3, default or focused 6,
        // otherwise normal 2.
        Integer state = 2;
        if (!control->GetEnabled()) {
          state = 5;
        } else if (button->GetPressed()) {
          state = 4;
        } else if (CursorOver(control)) {
          state = 3;
        } else if (button->GetDefault() || focused) {
          state = 6;
        }
        DrawButton(control, state, focused, r, dc);
        if (own) EndPaint(w->GetHandle(), &ps);
        message.Result = 0;
        return;
      }
      // Other button controls, for example ones that are not TButton, leave their painting to the
      // old procedure.
      break;
    case CN_CTLCOLORBTN:
    case CN_CTLCOLORSTATIC: {
      auto* w = static_cast<TWinControl*>(control);
      ThemeServices()->DrawParentBackground(w->GetHandle(), reinterpret_cast<HDC>(message.WParam), nullptr, false);
      // The parent's background is already in the dc, so the null brush keeps the control from
      // painting over it.
      message.Result = static_cast<LRESULT>(GetStockObject(NULL_BRUSH));
      return;
    }
    default:
      if (IsKeyDown(message.Msg)) UpdateUIState(control, static_cast<Word>(message.WParam));
      break;
  }
  list.DispatchMessage(control, message);
}

void TThemeManager::SpeedButtonWindowProc(TControl* control, TMessage& message) {
  TWindowProcList& list = List(TControlFamily::SpeedButtons);
  auto* button = static_cast<TSpeedButton*>(control);
  if (!ThemesOn()) {
    list.DispatchMessage(control, message);
    return;
  }
  // The button is painted only when the message carries a dc; otherwise it goes to the old
  // procedure.
  if (message.Msg == WM_PAINT && message.WParam != 0) {
    const HDC dc = reinterpret_cast<HDC>(message.WParam);
    PerformEraseBackground(control, dc);
    Integer state = 2;
    if (!control->GetEnabled()) {
      state = 5;
    } else if (button->GetDown()) {
      state = 4;
    } else if (button->GetFlat() ? button->GetMouseInControl() : CursorOver(control)) {
      state = 3;
    }
    DrawButton(control, state, false, control->GetClientRect(), dc);
    message.Result = 0;
    return;
  }
  if ((message.Msg == CM_MOUSEENTER || message.Msg == CM_MOUSELEAVE) && !button->GetFlat() &&
      control->GetEnabled()) {
    control->Invalidate();
  }
  list.DispatchMessage(control, message);
}

void TThemeManager::GroupBoxWindowProc(TControl* control, TMessage& message) {
  TWindowProcList& list = List(TControlFamily::GroupBoxes);
  if (!ThemesOn()) {
    list.DispatchMessage(control, message);
    return;
  }
  auto* box = static_cast<TWinControl*>(control);
  switch (message.Msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps{};
      HDC dc = reinterpret_cast<HDC>(message.WParam);
      const bool own = dc == 0;
      if (own) dc = BeginPaint(box->GetHandle(), &ps);
      const Integer saved = SaveDC(dc);
      SelectObject(dc, control->GetFont()->GetHandle());
      const AnsiString caption = control->GetCaption();
      SIZE extent{0, 0};
      if (!caption.empty()) GetTextExtentPoint32(dc, caption.c_str(), static_cast<Integer>(caption.size()), &extent);
      const TRect client = control->GetClientRect();
      // The caption sits 8 pixels in at the top, and the frame starts half a caption height down;
      // a 13-high caption puts the frame at top + 6.
      const TRect captionRect{8, 0, 8 + extent.cx, extent.cy};
      const TRect frame{client.left, client.top + extent.cy / 2, client.right, client.bottom};
      const TThemedElementDetails details =
          GetElementDetails(control->GetEnabled() ? tbGroupBoxNormal : tbGroupBoxDisabled);
      // The caption's rectangle is cut out of the clip region, so the frame line does not run
      // through the text.
      if (!caption.empty()) ExcludeClipRect(dc, captionRect.left, captionRect.top, captionRect.right, captionRect.bottom);
      ThemeServices()->DrawElement(dc, details, frame);
      // Restoring the dc removes the clip cut-out before the caption is drawn into that area.
      RestoreDC(dc, saved);
      if (!caption.empty()) {
        const Integer again = SaveDC(dc);
        SelectObject(dc, control->GetFont()->GetHandle());
        SetTextColor(dc, static_cast<COLORREF>(ColorToRGB(control->GetFont()->GetColor())));
        ThemeServices()->DrawText(dc, details, AnsiToWide(caption), captionRect, DT_LEFT, 0);
        RestoreDC(dc, again);
      }
      // The old paint procedure is skipped, so the box's non-windowed children are painted here.
      box->PaintControls(dc, nullptr);
      if (own) EndPaint(box->GetHandle(), &ps);
      message.Result = 0;
      return;
    }
    case WM_ERASEBKGND: {
      const TThemedElementDetails details = GetElementDetails(tbGroupBoxNormal);
      ThemeServices()->DrawParentBackground(box->GetHandle(), reinterpret_cast<HDC>(message.WParam), &details, true);
      message.Result = 1;
      return;
    }
    default:
      if (IsKeyDown(message.Msg)) UpdateUIState(control, static_cast<Word>(message.WParam));
      list.DispatchMessage(control, message);
  }
}

void TThemeManager::TabSheetWindowProc(TControl* control, TMessage& message) {
  TWindowProcList& list = List(TControlFamily::TabSheets);
  if (ThemesOn() && (message.Msg == WM_ERASEBKGND || message.Msg == WM_PRINTCLIENT)) {
    auto* sheet = static_cast<TWinControl*>(control);
    const HDC dc = reinterpret_cast<HDC>(message.WParam);
    // With toAlternateTabSheetDraw, the tab body element is drawn; otherwise the parent's
    // background shows through.
    if (options_.Contains(toAlternateTabSheetDraw)) {
      ThemeServices()->DrawElement(dc, GetElementDetails(ttBody), control->GetClientRect());
    } else {
      ThemeServices()->DrawParentBackground(sheet->GetHandle(), dc, nullptr, false);
    }
    message.Result = 1;
    return;
  }
  list.DispatchMessage(control, message);
}

void TThemeManager::PanelWindowProc(TControl* control, TMessage& message) {
  TWindowProcList& list = List(TControlFamily::Panels);
  // A panel being freed is a panel no more when its window goes (its own part is
  // already taken apart): its last messages pass on.
  auto* panel = dynamic_cast<TCustomPanel*>(control);
  if (!panel) {
    list.DispatchMessage(control, message);
    return;
  }
  TWinControl* parent = panel->GetParent();
  // A panel counts as ours when its colour equals the parent's brush colour, even with themes off,
  // or when themes are on and it uses its parent's colour.
  const bool parentLook = parent && parent->GetBrush()->GetColor() == panel->GetColor();
  const bool ours = (ThemesOn() && panel->GetParentColor()) || parentLook;
  if (!ours) {
    list.DispatchMessage(control, message);
    return;
  }
  switch (message.Msg) {
    case WM_PAINT:
    case WM_PRINTCLIENT: {
      PAINTSTRUCT ps{};
      HDC dc = reinterpret_cast<HDC>(message.WParam);
      const bool own = dc == 0;
      if (own) dc = BeginPaint(panel->GetHandle(), &ps);
      TCanvas canvas;
      canvas.SetHandle(dc);
      canvas.GetFont()->Assign(panel->GetFont());
      TRect r = panel->GetClientRect();
      auto bevel = [&](TPanelBevel kind) {
        if (kind == bvNone) return;
        const TColor topLeft = kind == bvLowered ? clBtnShadow : clBtnHighlight;
        const TColor bottomRight = kind == bvLowered ? clBtnHighlight : clBtnShadow;
        // One ring per pixel of width, each ring moving the rectangle in.
        for (Integer i = 0; i < panel->GetBevelWidth(); ++i) {
          canvas.GetBrush()->SetColor(topLeft);
          canvas.FillRect(TRect{r.left, r.top, r.right - 1, r.top + 1});
          canvas.FillRect(TRect{r.left, r.top, r.left + 1, r.bottom - 1});
          canvas.GetBrush()->SetColor(bottomRight);
          canvas.FillRect(TRect{r.left, r.bottom - 1, r.right, r.bottom});
          canvas.FillRect(TRect{r.right - 1, r.top, r.right, r.bottom});
          InflateRect(&r, -1, -1);
        }
      };
      bevel(panel->GetBevelOuter());
      InflateRect(&r, -panel->GetBorderWidth(), -panel->GetBorderWidth());
      bevel(panel->GetBevelInner());
      // The panel's own colour fills the rest only when it matches neither condition; otherwise
      // the parent's background is drawn there, if there is a parent.
      if (!panel->GetParentColor() && !parentLook) {
        canvas.GetBrush()->SetColor(panel->GetColor());
        canvas.FillRect(r);
      } else if (parent) {
        ThemeServices()->DrawParentBackground(panel->GetHandle(), dc, nullptr, false, &r);
      }
      const AnsiString caption = panel->GetCaption();
      if (!caption.empty()) {
        const Integer height = canvas.TextHeight("W");
        // The caption line is centred on the height of "W"; a remaining rectangle from 4 to 37
        // with height 13 becomes 14 to 27.
        r.top = (r.top + r.bottom - height) / 2;
        r.bottom = r.top + height;
        UINT flags = DT_EXPANDTABS | DT_VCENTER;
        const TAlignment a = panel->GetAlignment();
        flags |= a == taLeftJustify ? DT_LEFT : a == taRightJustify ? DT_RIGHT : DT_CENTER;
        // The clear brush keeps the text background from covering what was just painted.
        canvas.GetBrush()->SetStyle(bsClear);
        DrawText(canvas.GetHandle(), caption.c_str(), static_cast<Integer>(caption.size()), &r, flags);
      }
      canvas.SetHandle(0);
      // As with group boxes, the non-windowed children are painted here because the old procedure
      // does not run.
      panel->PaintControls(dc, nullptr);
      if (own) EndPaint(panel->GetHandle(), &ps);
      message.Result = 0;
      return;
    }
    case WM_ERASEBKGND:
      ThemeServices()->DrawParentBackground(panel->GetHandle(), reinterpret_cast<HDC>(message.WParam), nullptr, false);
      message.Result = 1;
      return;
    default:
      list.DispatchMessage(control, message);
  }
}

void TThemeManager::ListviewWindowProc(TControl* control, TMessage& message) {
  // Our list views take columns through their own methods, not the column messages
  // whose image mask the manager would correct: everything passes on.
  List(TControlFamily::ListViews).DispatchMessage(control, message);
}

void TThemeManager::StatusBarWindowProc(TControl* control, TMessage& message) {
  TWindowProcList& list = List(TControlFamily::StatusBars);
  // With themes on, the status bar root element replaces the normal background erase.
  if (ThemesOn() && message.Msg == WM_ERASEBKGND) {
    ThemeServices()->DrawElement(reinterpret_cast<HDC>(message.WParam), GetElementDetails(tsStatusRoot),
                                 control->GetClientRect());
    message.Result = 1;
    return;
  }
  list.DispatchMessage(control, message);
  if (ThemesOn() && message.Msg == WM_NCCALCSIZE && message.WParam != 0) message.Result |= 0x300;
}

void TThemeManager::SplitterWindowProc(TControl* control, TMessage& message) {
  // The splitter's own drawing is replaced by the parent's background whenever a dc comes with the
  // paint.
  if (ThemesOn() && message.Msg == WM_PAINT && message.WParam != 0) {
    PerformEraseBackground(control, reinterpret_cast<HDC>(message.WParam));
    message.Result = 0;
    return;
  }
  List(TControlFamily::Splitters).DispatchMessage(control, message);
}

void TThemeManager::FormWindowProc(TControl* control, TMessage& message) {
  TWindowProcList& list = List(TControlFamily::Forms);
  // Only forms with a parent, that is forms embedded in another control, take their parent's
  // background; top-level forms erase as usual.
  if (ThemesOn() && (message.Msg == WM_ERASEBKGND || message.Msg == WM_PRINTCLIENT) && control->GetParent()) {
    auto* form = static_cast<TWinControl*>(control);
    ThemeServices()->DrawParentBackground(form->GetHandle(), reinterpret_cast<HDC>(message.WParam), nullptr, false);
    message.Result = 1;
    return;
  }
  list.DispatchMessage(control, message);
}

void TThemeManager::WinControlWindowProc(TControl* control, TMessage& message) {
  TWindowProcList& list = List(TControlFamily::WinControls);
  if (!ThemesOn()) {
    list.DispatchMessage(control, message);
    return;
  }
  auto* w = static_cast<TWinControl*>(control);
  // Scroll boxes are the only windowed controls whose background is replaced by the parent's.
  if (message.Msg == WM_ERASEBKGND && dynamic_cast<TScrollBox*>(control)) {
    ThemeServices()->DrawParentBackground(w->GetHandle(), reinterpret_cast<HDC>(message.WParam), nullptr, false);
    message.Result = 1;
    return;
  }
  if (IsKeyDown(message.Msg)) UpdateUIState(control, static_cast<Word>(message.WParam));
  list.DispatchMessage(control, message);
  // The themed border is painted after the old procedure's non-client paint, so the old painting
  // does not cover it.
  if (message.Msg == WM_NCPAINT) ThemeServices()->PaintBorder(w, false);
}
