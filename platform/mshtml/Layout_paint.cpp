// Painting with GDI: the body's background, block and cell backgrounds, table frames
// in the classic raised and sunken look, rules, text in its fonts and colours with
// underlines and strokes, list markers, images or their placeholder frames, and the
// edit-mode markers.
#include <algorithm>
#include <functional>

#include "platform/mshtml/DocumentInternal.h"
#include "platform/mshtml/LayoutInternal.h"

namespace mshtml {

namespace {

void Fill(HDC hdc, const RECT& r, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  FillRect(hdc, &r, brush);
  DeleteObject(brush);
}

void HLine(HDC hdc, Integer x0, Integer x1, Integer y, COLORREF color) {
  RECT r{x0, y, x1, y + 1};
  Fill(hdc, r, color);
}

void VLine(HDC hdc, Integer x, Integer y0, Integer y1, COLORREF color) {
  RECT r{x, y0, x + 1, y1};
  Fill(hdc, r, color);
}

// A frame of the given width: light above and left, dark below and right (raised),
// or the other way round (sunken). A thin one (one CSS pixel wide) is raised in the
// softer shadow.
void Frame(HDC hdc, RECT r, Integer width, bool raised, bool thin) {
  COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT);
  COLORREF dark = GetSysColor(COLOR_BTNSHADOW);
  if (raised) {
    light = GetSysColor(COLOR_3DLIGHT);
    dark = GetSysColor(COLOR_3DDKSHADOW);
    if (thin) dark = GetSysColor(COLOR_BTNSHADOW);
  }
  COLORREF tl = raised ? light : dark, br = raised ? dark : light;
  for (Integer i = 0; i < width && r.right - r.left > 1 && r.bottom - r.top > 1; ++i) {
    HLine(hdc, r.left, r.right, r.top, tl);
    VLine(hdc, r.left, r.top, r.bottom, tl);
    HLine(hdc, r.left, r.right, r.bottom - 1, br);
    VLine(hdc, r.right - 1, r.top + 1, r.bottom, br);
    InflateRect(&r, -1, -1);
  }
}

// The guide drawn around a table or cell that has no border: a dotted grey frame
// inside its box.
void GuideFrame(HDC hdc, const RECT& r) {
  if (r.right - r.left < 2 || r.bottom - r.top < 2) return;
  HPEN pen = CreatePen(PS_DOT, 1, RGB(128, 128, 128));
  HGDIOBJ oldPen = SelectObject(hdc, pen);
  const POINT corners[] = {{r.left, r.top}, {r.right - 1, r.top}, {r.right - 1, r.bottom - 1},
                           {r.left, r.bottom - 1}, {r.left, r.top}};
  Polyline(hdc, corners, 5);
  SelectObject(hdc, oldPen);
  DeleteObject(pen);
}

// A tag glyph of the edit view: a pale tag with a grey edge and its label; an opening
// tag points right into what it marks, a closing one left; a line break shows the
// return arrow.
void DrawGlyph(HDC hdc, const RECT& r, Byte shape, const std::string& label, HFONT font) {
  const Integer w = r.right - r.left, h = r.bottom - r.top;
  if (w < 4 || h < 4) return;
  const COLORREF edge = RGB(128, 128, 128), ink = RGB(64, 64, 64);
  HBRUSH face = CreateSolidBrush(RGB(255, 255, 214));
  HPEN pen = CreatePen(PS_SOLID, 1, edge);
  HGDIOBJ oldBrush = SelectObject(hdc, face);
  HGDIOBJ oldPen = SelectObject(hdc, pen);
  const Integer tip = std::min<Integer>(h / 2, w / 4);
  const Integer l = r.left, t = r.top, rr = r.right - 1, b = r.bottom - 1, mid = r.top + h / 2;
  Integer textLeft = l + 2, textRight = rr - 1;
  if (shape == kGlyphOpen) {
    const POINT p[] = {{l, t}, {rr - tip, t}, {rr, mid}, {rr - tip, b}, {l, b}};
    Polygon(hdc, p, 5);
    textRight = rr - tip;
  } else if (shape == kGlyphClose) {
    const POINT p[] = {{l + tip, t}, {rr, t}, {rr, b}, {l + tip, b}, {l, mid}};
    Polygon(hdc, p, 5);
    textLeft = l + tip + 1;
  } else {
    Rectangle(hdc, l, t, rr + 1, b + 1);
  }
  if (shape == kGlyphBreak) {
    // The return arrow: down the right side, along the bottom, a head at the left.
    HPEN arrow = CreatePen(PS_SOLID, 1, ink);
    SelectObject(hdc, arrow);
    const Integer ax = rr - 4, ay = b - 4, left = l + 5;
    const POINT stem[] = {{ax, t + 3}, {ax, ay}, {left, ay}};
    Polyline(hdc, stem, 3);
    HBRUSH head = CreateSolidBrush(ink);
    SelectObject(hdc, head);
    const POINT tipPoints[] = {{left - 3, ay}, {left + 1, ay - 3}, {left + 1, ay + 3}};
    Polygon(hdc, tipPoints, 3);
    SelectObject(hdc, face);
    SelectObject(hdc, pen);
    DeleteObject(head);
    DeleteObject(arrow);
  } else if (!label.empty() && font) {
    HGDIOBJ oldFont = SelectObject(hdc, font);
    SIZE size{};
    GetTextExtentPoint32(hdc, label.data(), static_cast<Integer>(label.size()), &size);
    SetTextColor(hdc, ink);
    const Integer x = textLeft + std::max<Integer>(0, (textRight - textLeft - size.cx) / 2);
    const Integer y = t + std::max<Integer>(0, (h - size.cy) / 2);
    RECT clip{textLeft, t + 1, textRight, b};
    ExtTextOut(hdc, x, y, ETO_CLIPPED, &clip, label.data(), static_cast<UINT>(label.size()), nullptr);
    SelectObject(hdc, oldFont);
  }
  SelectObject(hdc, oldPen);
  SelectObject(hdc, oldBrush);
  DeleteObject(pen);
  DeleteObject(face);
}

// The label of a glyph: the tag's name, or what a comment, script or style is.
std::string GlyphLabel(const Node* owner) {
  if (owner->GetNodeType() == NODE_COMMENT) return "<!>";
  const auto* e = static_cast<const Element*>(owner);
  switch (e->GetTagId()) {
    case TAGID_SCRIPT: return "JS";
    case TAGID_STYLE: return "CSS";
    default: break;
  }
  std::string name;
  for (char16_t c : e->GetTagName()) name.push_back(AnsiOf(c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c));
  return name;
}

// A border line along r: solid, or dashes and dots as long as the line is wide along
// it; a double line as two thirds of its width apart.
void BorderSide(HDC hdc, const RECT& r, bool across, Byte line, COLORREF color) {
  const Integer thick = across ? r.bottom - r.top : r.right - r.left;
  const Integer length = across ? r.right - r.left : r.bottom - r.top;
  if (thick <= 0 || length <= 0) return;
  if (line == kBorderDouble && thick >= 3) {
    const Integer part = (thick + 1) / 3;
    RECT a = r, b = r;
    if (across) {
      a.bottom = a.top + part;
      b.top = b.bottom - part;
    } else {
      a.right = a.left + part;
      b.left = b.right - part;
    }
    Fill(hdc, a, color);
    Fill(hdc, b, color);
    return;
  }
  if (line != kBorderDashed && line != kBorderDotted) {
    Fill(hdc, r, color);
    return;
  }
  const Integer on = line == kBorderDotted ? thick : std::max<Integer>(3, 3 * thick);
  for (Integer at = 0; at < length; at += 2 * on) {
    RECT piece = r;
    if (across) {
      piece.left = r.left + at;
      piece.right = std::min<Integer>(r.right, piece.left + on);
    } else {
      piece.top = r.top + at;
      piece.bottom = std::min<Integer>(r.bottom, piece.top + on);
    }
    Fill(hdc, piece, color);
  }
}

// The borders of a block's style inside its box.
void BlockBorders(HDC hdc, const RECT& box, const ComputedStyle& s) {
  const Integer top = BorderEdge(s, 0), right = BorderEdge(s, 1), bottom = BorderEdge(s, 2), left = BorderEdge(s, 3);
  auto color = [&](int side) { return s.BorderColor[side] == kNoColor ? s.Color : s.BorderColor[side]; };
  if (top > 0) BorderSide(hdc, RECT{box.left, box.top, box.right, box.top + top}, true, s.BorderStyle[0], color(0));
  if (bottom > 0)
    BorderSide(hdc, RECT{box.left, box.bottom - bottom, box.right, box.bottom}, true, s.BorderStyle[2], color(2));
  if (left > 0) BorderSide(hdc, RECT{box.left, box.top, box.left + left, box.bottom}, false, s.BorderStyle[3], color(3));
  if (right > 0)
    BorderSide(hdc, RECT{box.right - right, box.top, box.right, box.bottom}, false, s.BorderStyle[1], color(1));
}

bool Meets(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Draws the layout's boxes and fragments meeting an area (document coordinates) on a
// DC whose origin already stands at the document's.
class Painter {
 public:
  Painter(Layout::Impl& layout, HDC hdc, const RECT& area) : im(layout), hdc_(hdc), area_(area) {}
  ~Painter() {
    if (oldFont_) SelectObject(hdc_, oldFont_);
    if (picture_) DeleteDC(picture_);
  }
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;

  void Canvas() const;
  void Blocks() const;
  void InlineBoxes() const;
  void Fragments();

 private:
  void Block(const BlockBox& b) const;
  void UseFont(Integer font);
  void Text(size_t k, const Fragment& f, const ComputedStyle& s);
  void Marker(const Fragment& f, const ComputedStyle& s);
  void Image(const Fragment& f, const ComputedStyle& s);
  void Caption(const Element* img, const RECT& box, const ComputedStyle& s);
  void ImageBorder(const Element* img, const RECT& box, const ComputedStyle& s) const;
  void Mark(const RECT& mark) const;

  Layout::Impl& im;
  HDC hdc_;
  const RECT area_;
  HDC picture_ = 0;         // the images' source DC, once one is drawn
  HGDIOBJ oldFont_ = 0;     // what the DC held before the first font selected
  Integer currentFont_ = -1;
};

// The canvas: the body's colour, white without one.
void Painter::Canvas() const {
  COLORREF canvas = RGB(255, 255, 255);
  if (Element* body = im.Doc->GetBody(); body && im.StyleOf.count(body)) {
    COLORREF c = im.StyleFor(body).Background;
    if (c != kNoColor) canvas = c;
  }
  Fill(hdc_, area_, canvas);
}

// The flow's blocks first, then the floating ones over them.
void Painter::Blocks() const {
  for (int pass = 0; pass < 2; ++pass)
    for (const BlockBox& b : im.Boxes) {
      if (b.Floated != (pass == 1)) continue;
      if (!Meets(b.Box, area_) || b.Owner->GetTagId() == TAGID_BODY) continue;
      Block(b);
    }
}

// The edit-mode marker of a paragraph, a table or a line break.
void Painter::Mark(const RECT& mark) const {
  HBRUSH brush = CreateSolidBrush(RGB(128, 128, 128));
  FrameRect(hdc_, &mark, brush);
  DeleteObject(brush);
}

void Painter::Block(const BlockBox& b) const {
  if (b.Rule) {
    if (b.NoShade) {
      Fill(hdc_, b.Box, b.Background != kNoColor ? b.Background : GetSysColor(COLOR_BTNSHADOW));
    } else {
      RECT r = b.Box;
      Frame(hdc_, r, im.Px(1), false, true);
    }
    return;
  }
  if (b.Background != kNoColor) {
    RECT r = b.Box;
    if (b.Kind == BoxKind::Table && b.Border > 0) InflateRect(&r, -b.Border, -b.Border);
    if (b.Kind != BoxKind::Row) Fill(hdc_, r, b.Background);
  }
  // Style borders of blocks, and of tables and cells without a frame of their own
  // (drawn inside the box the table's layout gave them).
  if (b.Owner && (b.Kind == BoxKind::Block || ((b.Kind == BoxKind::Table || b.Kind == BoxKind::Cell) && b.Border == 0)))
    BlockBorders(hdc_, b.Box, im.StyleFor(b.Owner));
  if (b.Border > 0 && (b.Kind == BoxKind::Table || b.Kind == BoxKind::Cell))
    Frame(hdc_, b.Box, b.Border, b.Kind == BoxKind::Table, b.Border <= im.Px(1));
  else if (im.ZeroBorders && (b.Kind == BoxKind::Table || b.Kind == BoxKind::Cell))
    GuideFrame(hdc_, b.Box);
  if (im.Glyphs && (b.Kind == BoxKind::Table || b.Owner->GetTagId() == TAGID_P))
    Mark(RECT{b.Box.left, b.Box.top, b.Box.left + im.Px(5), b.Box.top + im.Px(5)});
}

// Inline elements' backgrounds, outer ones first, under their text; then their
// borders: the start's side on the first line only, the end's on the last.
void Painter::InlineBoxes() const {
  std::vector<const Element*> shaded;
  for (const auto& [e, rects] : im.InlineRects) {
    const ComputedStyle& s = im.StyleFor(e);
    if (s.Kind == BoxKind::Inline && s.Background != kNoColor) shaded.push_back(e);
  }
  std::sort(shaded.begin(), shaded.end(), [](const Element* a, const Element* b) {
    // Elements of one depth do not overlap: their order is of no matter.
    return a->GetDepth() != b->GetDepth() ? a->GetDepth() < b->GetDepth() : std::less<const Element*>()(a, b);
  });
  for (const Element* e : shaded)
    for (const RECT& r : im.InlineRects[e])
      if (Meets(r, area_)) Fill(hdc_, r, im.StyleFor(e).Background);
  for (const auto& [e, rects] : im.InlineRects) {
    const ComputedStyle& s = im.StyleFor(e);
    if (s.Kind != BoxKind::Inline || (s.BorderStyle[0] | s.BorderStyle[1] | s.BorderStyle[2] | s.BorderStyle[3]) == 0)
      continue;
    for (size_t k = 0; k < rects.size(); ++k) {
      if (!Meets(rects[k], area_)) continue;
      ComputedStyle sides = s;
      if (k > 0) sides.BorderStyle[3] = kBorderNone;
      if (k + 1 < rects.size()) sides.BorderStyle[1] = kBorderNone;
      BlockBorders(hdc_, rects[k], sides);
    }
  }
}

void Painter::UseFont(Integer font) {
  if (font == currentFont_) return;
  HGDIOBJ prev = SelectObject(hdc_, im.Fonts[static_cast<size_t>(font)].Font);
  if (!oldFont_) oldFont_ = prev;
  currentFont_ = font;
}

void Painter::Fragments() {
  // Only the run of fragments that may reach the area (all of them when the line-break
  // glyphs, drawn wherever they are, are shown).
  size_t from = 0, to = im.Fragments.size();
  if (!im.Glyphs) im.FragmentsMeeting(area_, from, to);
  for (size_t k = from; k < to; ++k) {
    const Fragment& f = im.Fragments[k];
    RECT reach = f.Box;
    reach.right += f.SpaceAfter;
    // A glyph's ink may stand out of its cell (italics, smoothed edges): a piece just
    // outside the area still reaches into it.
    const Integer overhang = (f.Box.bottom - f.Box.top) / 2;
    reach.left -= overhang;
    reach.right += overhang;
    if (!Meets(reach, area_) && !(f.Type == Fragment::Break && im.Glyphs)) continue;
    const ComputedStyle& s = im.Styles[static_cast<size_t>(f.Style)];
    switch (f.Type) {
      case Fragment::Text:
        Text(k, f, s);
        break;
      case Fragment::Marker:
        Marker(f, s);
        break;
      case Fragment::Image:
        Image(f, s);
        break;
      case Fragment::Glyph:
        DrawGlyph(hdc_, f.Box, f.Shape, GlyphLabel(f.Owner),
                  im.GlyphFont >= 0 ? im.Fonts[static_cast<size_t>(im.GlyphFont)].Font : HFONT(0));
        break;
      case Fragment::Break:
        if (im.Glyphs && f.Owner->GetNodeType() == NODE_ELEMENT)
          Mark(RECT{f.Box.left + im.Px(1), f.Box.top + im.Px(2), f.Box.left + im.Px(5), f.Box.bottom - im.Px(2)});
        break;
    }
  }
}

// A piece of text with its underline and stroke; k: its index in the fragments.
void Painter::Text(size_t k, const Fragment& f, const ComputedStyle& s) {
  UseFont(s.Font);
  SetTextColor(hdc_, s.Color);
  TextOutW(hdc_, f.Box.left, f.Box.top, f.Chars.data(), static_cast<Integer>(f.Chars.size()));
  const FontInfo& font = im.Fonts[static_cast<size_t>(s.Font)];
  Integer thick = std::max<Integer>(1, font.Height / 16);
  // A line under a link runs on across the blank to the next piece of the same line.
  Integer right = f.Box.right;
  if (f.SpaceAfter > 0 && k + 1 < im.Fragments.size()) {
    const Fragment& next = im.Fragments[k + 1];
    const ComputedStyle& ns = im.Styles[static_cast<size_t>(next.Style)];
    if (next.LineTop == f.LineTop && next.Type != Fragment::Marker && ns.Underline == s.Underline)
      right += f.SpaceAfter;
  }
  if (s.Underline) {
    RECT u{f.Box.left, f.Box.top + font.Ascent + 1, right, f.Box.top + font.Ascent + 1 + thick};
    Fill(hdc_, u, s.Color);
  }
  if (s.Strike) {
    Integer mid = f.Box.top + font.Ascent - font.Ascent / 3;
    RECT u{f.Box.left, mid, right, mid + thick};
    Fill(hdc_, u, s.Color);
  }
}

void Painter::Marker(const Fragment& f, const ComputedStyle& s) {
  if (!f.Chars.empty()) {
    UseFont(s.Font);
    SetTextColor(hdc_, s.Color);
    TextOutW(hdc_, f.Box.left, f.Box.top, f.Chars.data(), static_cast<Integer>(f.Chars.size()));
    return;
  }
  // A disc is filled, a circle only outlined, a square a filled square.
  HBRUSH brush = f.Shape == kMarkerCircle ? HBRUSH(GetStockObject(NULL_BRUSH)) : CreateSolidBrush(s.Color);
  HGDIOBJ oldBrush = SelectObject(hdc_, brush);
  HPEN pen = CreatePen(PS_SOLID, 1, s.Color);
  HGDIOBJ oldPen = SelectObject(hdc_, pen);
  if (f.Shape == kMarkerSquare) Rectangle(hdc_, f.Box.left, f.Box.top, f.Box.right, f.Box.bottom);
  else Ellipse(hdc_, f.Box.left, f.Box.top, f.Box.right, f.Box.bottom);
  SelectObject(hdc_, oldPen);
  SelectObject(hdc_, oldBrush);
  DeleteObject(pen);
  if (f.Shape != kMarkerCircle) DeleteObject(brush);
}

// An image's picture or, without one, its placeholder; and its border.
void Painter::Image(const Fragment& f, const ComputedStyle& s) {
  const auto* img = static_cast<const Element*>(f.Owner);
  ImageEntry* entry = img->GetTagId() == TAGID_IMG ? im.ImageFor(img) : nullptr;
  Integer w = f.Box.right - f.Box.left, h = f.Box.bottom - f.Box.top;
  if (entry && w > 0 && h > 0) {
    if (!picture_) picture_ = CreateCompatibleDC(hdc_);
    if (entry->Mask) {
      // Transparent pixels keep what is under them: the mask clears the opaque
      // ones, the picture (black where transparent) fills them.
      HGDIOBJ old = SelectObject(picture_, entry->Mask);
      SetStretchBltMode(hdc_, COLORONCOLOR);
      StretchBlt(hdc_, f.Box.left, f.Box.top, w, h, picture_, 0, 0, entry->Width, entry->Height, SRCAND);
      SelectObject(picture_, entry->Bitmap);
      StretchBlt(hdc_, f.Box.left, f.Box.top, w, h, picture_, 0, 0, entry->Width, entry->Height, SRCPAINT);
      SelectObject(picture_, old);
    } else {
      HGDIOBJ old = SelectObject(picture_, entry->Bitmap);
      SetStretchBltMode(hdc_, HALFTONE);
      StretchBlt(hdc_, f.Box.left, f.Box.top, w, h, picture_, 0, 0, entry->Width, entry->Height, SRCCOPY);
      SelectObject(picture_, old);
    }
  } else {
    // No picture: a sunken frame of the image's size (a button's is raised),
    // with the alt text or the control's value inside.
    Frame(hdc_, f.Box, im.Px(1), IsButtonControl(img), true);
    Caption(img, f.Box, s);
  }
  if (img->GetTagId() == TAGID_IMG) ImageBorder(img, f.Box, s);
}

void Painter::Caption(const Element* img, const RECT& box, const ComputedStyle& s) {
  const std::vector<WideString> caption = ReplacedCaption(img);
  if (caption.empty()) return;
  // Selected whatever the font was: the caption's lines are clipped text.
  HGDIOBJ prev = SelectObject(hdc_, im.Fonts[static_cast<size_t>(s.Font)].Font);
  if (!oldFont_) oldFont_ = prev;
  currentFont_ = s.Font;
  SetTextColor(hdc_, s.Color);
  RECT inside = box;
  InflateRect(&inside, -im.Px(kCaptionInset), -im.Px(kCaptionInset));
  const Integer lineHeight = im.Fonts[static_cast<size_t>(s.Font)].Height;
  Integer y = inside.top;
  for (const WideString& line : caption) {
    if (y >= inside.bottom) break;
    ExtTextOutW(hdc_, inside.left, y, ETO_CLIPPED, &inside, line.data(), static_cast<UINT>(line.size()), nullptr);
    y += lineHeight;
  }
}

// An image's border=; a linked image has a frame in the link colour unless border=0
// says otherwise.
void Painter::ImageBorder(const Element* img, const RECT& box, const ComputedStyle& s) const {
  auto border = AttrInt(img, u"border");
  bool linked = false;
  for (const Element* a = img->GetParentElement(); a && !linked; a = a->GetParentElement())
    linked = a->GetTagId() == TAGID_A && a->FindAttribute(u"href");
  const Integer w = box.right - box.left, h = box.bottom - box.top;
  Integer bw = im.Px(border.value_or(linked ? 2 : 0));
  for (Integer i = 0; i < bw && i < w / 2 && i < h / 2; ++i) {
    RECT r{box.left + i, box.top + i, box.right - i, box.bottom - i};
    HBRUSH brush = CreateSolidBrush(linked ? static_cast<COLORREF>(im.LinkColor) : s.Color);
    FrameRect(hdc_, &r, brush);
    DeleteObject(brush);
  }
}

}  // namespace

void Layout::Paint(HDC hdc, const RECT& clip, POINT scroll) {
  Impl& im = *impl_;
  im.Ensure();
  if (!hdc) return;
  Integer saved = SaveDC(hdc);
  IntersectClipRect(hdc, clip.left, clip.top, clip.right, clip.bottom);
  POINT origin{};
  GetViewportOrgEx(hdc, &origin);
  SetViewportOrgEx(hdc, origin.x - scroll.x, origin.y - scroll.y, nullptr);
  RECT area = clip;
  OffsetRect(&area, scroll.x, scroll.y);
  SetBkMode(hdc, TRANSPARENT);
  {
    Painter painter(im, hdc, area);
    painter.Canvas();
    painter.Blocks();
    painter.InlineBoxes();
    painter.Fragments();
  }
  RestoreDC(hdc, saved);
}

}  // namespace mshtml
