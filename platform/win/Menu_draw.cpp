// Drawing menus in the classic look: popups in a raised frame with a check-mark
// column, the highlighted item in the highlight colours, disabled items embossed,
// separators etched, submenu arrows; the bar in the button-face colour.
#include <algorithm>

#include "platform/win/GdiText.h"
#include "platform/win/MenuDraw.h"

namespace larkmenu {

namespace {

// Lengths of a 96-DPI screen, scaled to the screen's resolution where they are used.
constexpr Integer kGutter = 18;      // the check-mark column
// The right-hand column of a popup's items, where submenu arrows are drawn.
constexpr Integer kArrowWidth = 14;  // the submenu arrow's column
// The space between the longest label and the shortcut column.
constexpr Integer kShortCutGap = 16;
constexpr Integer kSeparatorHeight = 9;
// Space on each side of a bar item's label.
constexpr Integer kBarItemPadding = 6;

// Every 96-DPI length goes through this function, so layout and painting scale alike.
Integer MenuPx(Integer length) { return ScaleToSystemDpi(length); }

// The system colour brushes are not deleted after use.
void Fill(HDC dc, const RECT& r, Integer sysColor) { FillRect(dc, &r, GetSysColorBrush(sysColor)); }

// One pixel of a mark drawn at 96 DPI: a square of `px` pixels at (x, y).
void Dot(HDC dc, Integer x, Integer y, Integer px, COLORREF color) {
  // Each pixel of a mark is drawn as a px-by-px block, so the mark keeps its shape when scaled.
  for (Integer dy = 0; dy < px; ++dy)
    for (Integer dx = 0; dx < px; ++dx) SetPixelV(dc, x + dx, y + dy, color);
}

// The tick of a checked item, 7 x 7 at 96 DPI, centred at (cx, cy).
void DrawCheck(HDC dc, Integer cx, Integer cy, COLORREF color) {
  // A classic tick: rising from the bottom-middle to the top-right, with a short left arm.
  static constexpr POINT kTick[] = {{0, 2}, {0, 3}, {0, 4}, {1, 3}, {1, 4}, {1, 5}, {2, 4},
                                    {2, 5}, {2, 6}, {3, 3}, {3, 4}, {3, 5}, {4, 2}, {4, 3},
                                    {4, 4}, {5, 1}, {5, 2}, {5, 3}, {6, 0}, {6, 1}, {6, 2}};
  // The offsets subtract 3 to centre the 7 x 7 grid on (cx, cy): the point (6, 0) lands at cx +
  // 3px, cy - 3px.
  const Integer px = MenuPx(1);
  for (const POINT& p : kTick) Dot(dc, cx + (p.x - 3) * px, cy + (p.y - 3) * px, px, color);
}

// The dot of a checked radio item, 5 x 5 at 96 DPI and rounded.
void DrawBullet(HDC dc, Integer cx, Integer cy, COLORREF color) {
  const Integer px = MenuPx(1);
  for (int y = -2; y <= 2; ++y) {
    for (int x = -2; x <= 2; ++x) {
      // Leaving out the four corners of the 5 x 5 square rounds it and leaves 21 dots.
      if ((x == -2 || x == 2) && (y == -2 || y == 2)) continue;
      Dot(dc, cx + x * px, cy + y * px, px, color);
    }
  }
}

// A submenu's arrow: a solid triangle pointing right, 4 wide and 7 high at 96 DPI.
void DrawArrow(HDC dc, Integer x, Integer cy, COLORREF color) {
  const Integer px = MenuPx(1);
  // Column col covers rows -3 + col through 3 - col, so the columns hold 7, 5, 3 and 1 dots and
  // narrow to a point on the right.
  for (int col = 0; col < 4; ++col) {
    for (int y = -3 + col; y <= 3 - col; ++y) Dot(dc, x + col * px, cy + y * px, px, color);
  }
}

// Text is drawn with a transparent background, so whatever is already painted behind it (menu face
// or highlight) stays visible.
void DrawLabel(HDC dc, const std::string& text, RECT r, UINT align, bool enabled, bool hot) {
  SetBkMode(dc, TRANSPARENT);
  // DT_VCENTER works only together with DT_SINGLELINE, so the text is centred vertically in r.
  const UINT format = align | DT_SINGLELINE | DT_VCENTER | DT_NOCLIP;
  if (!enabled) {
    // A disabled item that is not highlighted is drawn embossed. A disabled item that is
    // highlighted gets flat gray text instead.
    if (!hot) {
      // Embossed: a light copy one pixel down-right under the shadow-coloured text.
      RECT shifted = r;
      OffsetRect(&shifted, 1, 1);
      SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
      DrawText(dc, text.c_str(), -1, &shifted, format);
      SetTextColor(dc, GetSysColor(COLOR_BTNSHADOW));
    } else {
      SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    }
  } else {
    SetTextColor(dc, GetSysColor(hot ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
  }
  DrawText(dc, text.c_str(), -1, &r, format);
}

}  // namespace

// The popup's frame is three pixels wide at 96 DPI.
Integer PopupBorder() { return MenuPx(3); }

MenuFonts::MenuFonts() {
  LOGFONT lf;
  GetObject(GetStockObject(DEFAULT_GUI_FONT), sizeof(lf), &lf);
  // A negative height asks for a character height: 8 points at the system DPI, so 96 DPI gives
  // -MulDiv(8, 96, 72) = -11.
  lf.lfHeight = -MulDiv(8, static_cast<Integer>(GetDpiForSystem()), 72);
  normal = CreateFontIndirect(&lf);
  // The bold font comes from the same LOGFONT, so its face and size match the normal one.
  lf.lfWeight = FW_BOLD;
  bold = CreateFontIndirect(&lf);
}

MenuFonts::~MenuFonts() {
  DeleteObject(normal);
  DeleteObject(bold);
}

Integer ItemHeight(HDC dc) {
  TEXTMETRIC tm;
  GetTextMetrics(dc, &tm);
  // The height of the text plus 6 pixels, but never below 15. At 96 DPI, a tmHeight of 13 gives
  // 19.
  return std::max<Integer>(tm.tmHeight + MenuPx(6), MenuPx(15));
}

std::vector<RECT> LayoutPopup(HDC dc, const std::vector<Item>& items, SIZE* size) {
  // The fonts are created on each call and freed when it returns; the DC's previous font is
  // restored first.
  const MenuFonts fonts;
  const HGDIOBJ old = SelectObject(dc, fonts.normal);
  const Integer itemHeight = ItemHeight(dc);
  Integer labelWidth = 0;
  Integer shortCutWidth = 0;
  bool anySub = false;
  for (const Item& it : items) {
    if (it.type & MFT_SEPARATOR) continue;
    // The default item is measured bold because it is painted bold, so the widest label includes
    // it.
    SelectObject(dc, (it.state & MFS_DEFAULT) ? fonts.bold : fonts.normal);
    RECT r{0, 0, 0, 0};
    DrawText(dc, LabelOf(it.text).c_str(), -1, &r, DT_SINGLELINE | DT_CALCRECT);
    labelWidth = std::max<Integer>(labelWidth, r.right);
    const std::string shortCut = ShortCutOf(it.text);
    if (!shortCut.empty()) {
      RECT s{0, 0, 0, 0};
      // Shortcuts are measured with DT_NOPREFIX, as they are painted, so an '&' in them counts as
      // a character.
      DrawText(dc, shortCut.c_str(), -1, &s, DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
      shortCutWidth = std::max<Integer>(shortCutWidth, s.right);
    }
    anySub = anySub || it.sub != 0;
  }
  SelectObject(dc, old);
  const Integer border = PopupBorder();
  // The width is both borders, plus the check column, plus the longest label, plus the gap and the
  // longest shortcut when any item has one, plus a trailing column. At 96 DPI, a 60-pixel label
  // and a 40-pixel shortcut give 3+3+18+60+16+40+14 = 154.
  const Integer width = border * 2 + MenuPx(kGutter) + labelWidth +
                        (shortCutWidth ? MenuPx(kShortCutGap) + shortCutWidth : 0) +
                        std::max<Integer>(MenuPx(kArrowWidth), anySub ? MenuPx(kArrowWidth) : MenuPx(8));
  std::vector<RECT> rects;
  Integer y = border;
  for (const Item& it : items) {
    // Items are stacked from the top border; separators take their own shorter height, and each
    // rectangle spans the inner width.
    const Integer h = (it.type & MFT_SEPARATOR) ? MenuPx(kSeparatorHeight) : itemHeight;
    rects.push_back(RECT{border, y, width - border, y + h});
    y += h;
  }
  // The reported size is at least 40 pixels wide and adds the bottom border. The item rectangles
  // keep the width computed above.
  if (size) *size = SIZE{std::max<Integer>(width, MenuPx(40)), y + border};
  return rects;
}

// The whole popup is filled with the menu colour and framed before any item is drawn, so stale
// highlights disappear.
void PaintPopup(HDC dc, const std::vector<Item>& items, const std::vector<RECT>& rects, SIZE size, Integer hot) {
  RECT frame{0, 0, size.cx, size.cy};
  Fill(dc, frame, COLOR_MENU);
  DrawEdge(dc, &frame, EDGE_RAISED, BF_RECT);
  const MenuFonts fonts;
  const HGDIOBJ old = SelectObject(dc, fonts.normal);
  for (size_t i = 0; i < items.size() && i < rects.size(); ++i) {
    const Item& it = items[i];
    const RECT& r = rects[i];
    if (it.type & MFT_SEPARATOR) {
      // A separator is a 2-pixel etched line in the middle of its rectangle.
      const Integer mid = (r.top + r.bottom) / 2 - 1;
      RECT line{r.left, mid, r.right, mid + 2};
      DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
      continue;
    }
    const bool isHot = static_cast<Integer>(i) == hot;
    const bool enabled = !(it.state & MFS_GRAYED);
    if (isHot) Fill(dc, r, COLOR_HIGHLIGHT);
    // The colour of marks and arrows follows the text: highlight text or gray on the highlight,
    // menu text or shadow elsewhere.
    const COLORREF mark = GetSysColor(isHot ? (enabled ? COLOR_HIGHLIGHTTEXT : COLOR_GRAYTEXT)
                                          : (enabled ? COLOR_MENUTEXT : COLOR_BTNSHADOW));
    const Integer cy = (r.top + r.bottom) / 2;
    if (it.state & MFS_CHECKED) {
      const Integer cx = r.left + MenuPx(kGutter) / 2;
      // A disabled item that is not highlighted first gets a light copy of its mark one pixel
      // down-right; the shadow-coloured mark then goes on top, matching DrawLabel's emboss.
      if (!enabled && !isHot) {
        const Integer px = MenuPx(1);
        if (it.type & MFT_RADIOCHECK) {
          DrawBullet(dc, cx + px, cy + px, GetSysColor(COLOR_BTNHIGHLIGHT));
        } else {
          DrawCheck(dc, cx + px, cy + px, GetSysColor(COLOR_BTNHIGHLIGHT));
        }
      }
      if (it.type & MFT_RADIOCHECK) {
        DrawBullet(dc, cx, cy, mark);
      } else {
        DrawCheck(dc, cx, cy, mark);
      }
    }
    SelectObject(dc, (it.state & MFS_DEFAULT) ? fonts.bold : fonts.normal);
    // Label and shortcut share one rectangle that leaves out the check column and the arrow
    // column: the label is left-aligned and the shortcut right-aligned.
    RECT text{r.left + MenuPx(kGutter), r.top, r.right - MenuPx(kArrowWidth), r.bottom};
    DrawLabel(dc, LabelOf(it.text), text, DT_LEFT, enabled, isHot);
    const std::string shortCut = ShortCutOf(it.text);
    if (!shortCut.empty()) DrawLabel(dc, shortCut, text, DT_RIGHT | DT_NOPREFIX, enabled, isHot);
    if (it.sub) {
      // The arrow starts 4 pixels into the arrow column.
      const Integer x = r.right - MenuPx(kArrowWidth) + MenuPx(4);
      if (!enabled && !isHot) DrawArrow(dc, x + MenuPx(1), cy + MenuPx(1), GetSysColor(COLOR_BTNHIGHLIGHT));
      DrawArrow(dc, x, cy, mark);
    }
  }
  SelectObject(dc, old);
}

// Items go left to right from bar.left, each as wide as its label plus padding on both sides.
// Separators get zero width but keep an entry, so the indexes of the rectangles match the items.
std::vector<RECT> LayoutBar(HDC dc, const std::vector<Item>& items, const RECT& bar) {
  const MenuFonts fonts;
  const HGDIOBJ old = SelectObject(dc, fonts.normal);
  std::vector<RECT> rects;
  Integer x = bar.left;
  for (const Item& it : items) {
    RECT r{0, 0, 0, 0};
    DrawText(dc, LabelOf(it.text).c_str(), -1, &r, DT_SINGLELINE | DT_CALCRECT);
    const Integer w = (it.type & MFT_SEPARATOR) ? 0 : r.right + 2 * MenuPx(kBarItemPadding);
    rects.push_back(RECT{x, bar.top, x + w, bar.bottom});
    x += w;
  }
  SelectObject(dc, old);
  return rects;
}

void PaintBarItems(HDC dc, const std::vector<Item>& items, const std::vector<RECT>& rects, const RECT& bar,
                   Integer hot) {
  // The whole bar is filled first, so a previously highlighted item is erased.
  Fill(dc, bar, COLOR_MENU);
  const MenuFonts fonts;
  const HGDIOBJ old = SelectObject(dc, fonts.normal);
  for (size_t i = 0; i < items.size() && i < rects.size(); ++i) {
    const Item& it = items[i];
    if (it.type & MFT_SEPARATOR) continue;
    const bool isHot = static_cast<Integer>(i) == hot;
    if (isHot) Fill(dc, rects[i], COLOR_HIGHLIGHT);
    // Labels are centred in their item's rectangle; the rectangle is filled with the highlight
    // colour only for the hot item.
    DrawLabel(dc, LabelOf(it.text), rects[i], DT_CENTER, !(it.state & MFS_GRAYED), isHot);
  }
  SelectObject(dc, old);
}

}  // namespace larkmenu
