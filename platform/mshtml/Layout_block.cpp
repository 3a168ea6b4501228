// Block flow: the body, blocks with the engine's default margins (collapsed between
// siblings), lists with their markers, rules, and the widths content asks for.
#include <algorithm>
#include <optional>

#include "platform/mshtml/DocumentInternal.h"
#include "platform/mshtml/LayoutInternal.h"

namespace mshtml {

namespace {

// An ordered list's first number: start= when it reads as a whole number (negative
// and zero too), else 1.
Integer ListStart(const Element* list) {
  const WideString text = AttrText(list, u"start");
  size_t i = 0;
  const bool negative = i < text.size() && text[i] == u'-';
  if (negative || (i < text.size() && text[i] == u'+')) ++i;
  Int64 v = 0;
  bool digits = false;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    v = std::min<Int64>(v * 10 + (text[i] - u'0'), 1000000000);
    digits = true;
  }
  if (!digits) return 1;
  return static_cast<Integer>(negative ? -v : v);
}

// An item number as an ordered list's type= writes it: "1" decimal, "a"/"A" letters
// (a..z, aa..), "i"/"I" roman numerals. Numbers the letters or numerals cannot write
// (below 1, roman past 3999) are decimal.
std::string ListNumberText(Integer number, const WideString& type) {
  const char16_t kind = type.size() == 1 ? type[0] : u'1';
  if ((kind == u'a' || kind == u'A') && number >= 1) {
    std::string out;
    for (Int64 n = number; n > 0; n = (n - 1) / 26)
      out.insert(out.begin(), static_cast<char>((kind == u'a' ? 'a' : 'A') + (n - 1) % 26));
    return out;
  }
  if ((kind == u'i' || kind == u'I') && number >= 1 && number <= 3999) {
    static constexpr std::pair<Integer, const char*> kNumerals[] = {
        {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
        {40, "xl"},  {10, "x"},   {9, "ix"},  {5, "v"},    {4, "iv"},  {1, "i"}};
    std::string out;
    Integer n = number;
    for (auto [value, text] : kNumerals)
      for (; n >= value; n -= value) out += text;
    if (kind == u'I')
      for (char& c : out) c = static_cast<char>(c - 'a' + 'A');
    return out;
  }
  return std::to_string(number);
}

// The bullet of an unordered list's item: type= on the item or its list (disc,
// circle, square), else by how deep the list stands in other lists: disc, circle,
// then square.
Byte BulletShape(const Element* item, const Element* list) {
  for (const Element* e : {item, list}) {
    if (!e) continue;
    const WideString type = AttrText(e, u"type");
    if (SameTextW(type, u"disc")) return kMarkerDisc;
    if (SameTextW(type, u"circle")) return kMarkerCircle;
    if (SameTextW(type, u"square")) return kMarkerSquare;
  }
  Integer nesting = 0;
  for (const Element* a = list ? list->GetParentElement() : nullptr; a; a = a->GetParentElement()) {
    const ELEMENT_TAG_ID id = a->GetTagId();
    if (id == TAGID_UL || id == TAGID_OL || id == TAGID_DIR || id == TAGID_MENU) ++nesting;
  }
  return nesting == 0 ? kMarkerDisc : nesting == 1 ? kMarkerCircle : kMarkerSquare;
}

}  // namespace

Integer Layout::Impl::PushBox(const Element* e, BoxKind kind) {
  BlockBox b;
  b.Owner = e;
  b.Kind = kind;
  b.Depth = e->GetDepth();
  b.Background = StyleFor(e).Background;
  Boxes.push_back(b);
  Integer index = static_cast<Integer>(Boxes.size() - 1);
  BoxOf[e] = index;
  return index;
}

void Layout::Impl::ShiftRange(size_t boxFrom, size_t boxTo, size_t fragFrom, size_t fragTo, Integer dx,
                              Integer dy) {
  if (dx == 0 && dy == 0) return;
  for (size_t i = boxFrom; i < boxTo && i < Boxes.size(); ++i) OffsetRect(&Boxes[i].Box, dx, dy);
  for (size_t i = fragFrom; i < fragTo && i < Fragments.size(); ++i) {
    OffsetRect(&Fragments[i].Box, dx, dy);
    Fragments[i].LineTop += dy;
    Fragments[i].LineBottom += dy;
  }
}

Integer Layout::Impl::LayoutBlockContent(const Element* block, Integer x, Integer y, Integer width,
                                         Integer depth, Integer* carryInOut,
                                         std::optional<Integer>* firstTop) {
  const auto& children = block->GetChildNodes();
  bool cell = block->GetTagId() == TAGID_TD || block->GetTagId() == TAGID_TH;
  // The body and cells are roots of their floats: those around stay out, and their
  // own reach into the height.
  const bool root = cell || block->GetTagId() == TAGID_BODY;
  std::vector<FloatRect> outerFloats;
  if (root) outerFloats.swap(FloatList);
  Integer cy = y;
  Integer carry = carryInOut ? *carryInOut : 0;
  bool first = true;
  bool placed = false;
  auto placedAt = [&](Integer top) {
    if (placed) return;
    placed = true;
    if (firstTop) *firstTop = top;
  };
  std::vector<InlineItem> items;
  // The block's own tag glyphs (edit view): the opening one starts its first line,
  // the closing one ends its last; on lines of their own when the block starts or
  // ends with a block.
  std::vector<InlineItem> opening, closing;
  AddGlyph(block, false, opening);
  AddGlyph(block, true, closing);
  auto lines = [&](const std::vector<InlineItem>& run) {
    cy += std::max<Integer>(carry, 0);
    carry = 0;
    placedAt(cy);
    // text-indent moves the block's first line in.
    const ComputedStyle& bs = StyleFor(block);
    Integer indent =
        first && bs.TextIndent != Length::Pixels(0) ? std::min(bs.TextIndent.Resolve(width).value_or(0), width) : 0;
    // An inside list marker's room, taken by the item's first line wherever it is.
    indent = std::min<Integer>(indent + FirstLineIndent, std::max<Integer>(width, 0));
    FirstLineIndent = 0;
    cy += LayoutLines(run, x, cy, width, bs.TextAlign, indent);
    first = false;
  };
  size_t i = 0;
  while (i < children.size() && !Full()) {
    const Node* child = children[i];
    if (IsBlockLevel(child, depth)) {
      if (!opening.empty()) {
        lines(opening);
        opening.clear();
      }
      // A cell drops the top margin of its first block.
      if (first && cell) carry = -1;
      const auto* ce = static_cast<const Element*>(child);
      const ComputedStyle& cs = StyleFor(ce);
      // clear: below the floats of its side (its top margin then goes).
      if (cs.Clear != kClearNone && !FloatList.empty()) {
        const Integer at = cy + std::max<Integer>(carry, 0);
        const Integer below = ClearBelow(at, cs.Clear);
        if (below > at) {
          cy = below;
          carry = -1;
        }
      }
      if (BlockFloat(ce) != kFloatNone) {
        LayoutFloat(ce, x, cy + std::max<Integer>(carry, 0), width, depth + 1);
        ++i;
        continue;
      }
      // A table keeps out of the floats beside it.
      Integer bx = x, bw = width;
      if (cs.Kind == BoxKind::Table && !FloatList.empty()) {
        Integer l = 0, r = 0, next = 0;
        FloatBand(cy + std::max<Integer>(carry, 0), x, width, l, r, next);
        bx = x + l;
        bw = std::max<Integer>(0, width - l - r);
      }
      std::optional<Integer> childTop;
      cy = LayoutBlock(ce, bx, cy, bw, depth + 1, carry, &childTop);
      if (childTop) placedAt(*childTop);
      first = false;
      ++i;
      continue;
    }
    items.clear();
    items.insert(items.end(), opening.begin(), opening.end());
    opening.clear();
    size_t next = GatherInline(block, i, depth, items);
    if (next >= children.size()) {
      items.insert(items.end(), closing.begin(), closing.end());
      closing.clear();
    }
    bool content = false;
    for (const InlineItem& it : items) content = content || it.Type != InlineItem::Space;
    if (content) lines(items);
    i = std::max(next, i + 1);
  }
  if (!Full()) {
    opening.insert(opening.end(), closing.begin(), closing.end());
    if (!opening.empty()) lines(opening);
  }
  if (root) {
    for (const FloatRect& f : FloatList) cy = std::max<Integer>(cy, f.Box.bottom);
    FloatList.swap(outerFloats);
  }
  if (carryInOut) {
    *carryInOut = carry;
    return cy - y;
  }
  if (!cell) cy += std::max<Integer>(carry, 0);
  return cy - y;
}

Integer Layout::Impl::LayoutBlock(const Element* e, Integer x, Integer y, Integer width, Integer depth,
                                  Integer& carry, std::optional<Integer>* placedTop) {
  const ComputedStyle& s = StyleFor(e);
  ELEMENT_TAG_ID id = e->GetTagId();
  // A floating block roots its own floats: its margins do not collapse with its
  // children's, and its floats reach into its height.
  const bool root = FloatRoot == e;
  FloatRoot = nullptr;
  // A float's percent width is of its container's width, not of the room it was given.
  const Integer percentBase = root && FloatPercentBase ? *FloatPercentBase : width;
  FloatPercentBase.reset();
  // Margins collapse with the previous sibling's bottom margin; -1 means "drop".
  auto top = [&](Integer marginTop) { return carry < 0 ? y : y + std::max(carry, marginTop); };
  if (s.Kind == BoxKind::Table || (s.Kind == BoxKind::Row || s.Kind == BoxKind::Cell)) {
    Integer ty = top(0);
    Integer h = s.Kind == BoxKind::Table ? LayoutTable(e, x, ty, width, depth, percentBase) : 0;
    if (s.Kind != BoxKind::Table) {
      // Rows and cells out of a table lay out as blocks.
      Integer index = PushBox(e, BoxKind::Block);
      h = LayoutBlockContent(e, x, ty, width, depth);
      Boxes[static_cast<size_t>(index)].Box = RECT{x, ty, x + width, ty + h};
    }
    carry = 0;
    if (placedTop) *placedTop = ty;
    return ty + h;
  }
  if (id == TAGID_HR) {
    Integer ty = top(s.MarginTop);
    Integer w = s.Width.Resolve(width).value_or(width);
    w = std::min(w, std::max<Integer>(width, 0));
    Integer h = AttrInt(e, u"size").value_or(2);
    h = Px(std::clamp<Integer>(h, 1, 1000));
    WideString a = AttrText(e, u"align");
    Integer hx = x + (width - w) / 2;
    if (SameTextW(a, u"left")) hx = x;
    else if (SameTextW(a, u"right")) hx = x + width - w;
    Integer index = PushBox(e, BoxKind::Block);
    BlockBox& b = Boxes[static_cast<size_t>(index)];
    b.Rule = true;
    b.NoShade = e->FindAttribute(u"noshade") != nullptr;
    b.Box = RECT{hx, ty, hx + w, ty + h};
    COLORREF c = ParseColor(AttrText(e, u"color"));
    if (c != kNoColor) {
      b.Background = c;
      b.NoShade = true;
    }
    carry = s.MarginBottom;
    if (placedTop) *placedTop = ty;
    return ty + h;
  }
  // Padding and borders stand between a block's edge and its content (an inline
  // element laid out as a block keeps only a list's indent).
  const bool boxed = s.Kind != BoxKind::Inline;
  const Integer edgeLeft = (boxed ? BorderEdge(s, 3) : 0) + s.PaddingLeft;
  const Integer edgeRight = boxed ? BorderEdge(s, 1) + s.PaddingRight : 0;
  const Integer edgeTop = boxed ? BorderEdge(s, 0) + s.PaddingTop : 0;
  const Integer edgeBottom = boxed ? BorderEdge(s, 2) + s.PaddingBottom : 0;
  Integer left = x + s.MarginLeft;
  Integer w = std::max<Integer>(0, width - s.MarginLeft - s.MarginRight);
  if (const std::optional<Integer> own = s.Width.Resolve(percentBase); own && s.Kind != BoxKind::Inline)
    w = ClampLength(static_cast<Int64>(*own) + edgeLeft + edgeRight);
  Integer index = PushBox(e, s.Kind == BoxKind::Inline ? BoxKind::Inline : BoxKind::Block);
  size_t fragFrom = Fragments.size();
  Integer contentX = left + edgeLeft;
  Integer contentW = std::max<Integer>(0, w - edgeLeft - edgeRight);
  const std::optional<Integer> own_h = s.Height.Resolve(0);
  Integer ty = 0, h = 0;
  // A list item's marker; one inside the item keeps room at the start of its first line.
  std::optional<Fragment> marker;
  Integer insideWidth = 0;
  if (s.Kind == BoxKind::ListItem && s.ListType != kListNone) {
    marker = ListMarkerFor(e);
    if (s.ListInside) insideWidth = ListMarkerWidth(*marker, s);
  }
  FirstLineIndent = insideWidth;
  Integer bottomCarry = s.MarginBottom;
  if (s.Kind == BoxKind::Inline) {
    // An inline element holding blocks: a box of its own, margins kept apart.
    ty = top(s.MarginTop);
    h = LayoutBlockContent(e, contentX, ty, contentW, depth);
    if (own_h && *own_h > h) h = *own_h;
    bottomCarry = 0;
  } else {
    // A block without border or padding above lets its top margin collapse with its
    // first child's and, without them below and with no height of its own, its
    // bottom margin with its last child's. A block that holds nothing and has no
    // edges lets all of these collapse together with the margins around it.
    Integer inner = carry < 0 ? -1 : std::max(carry, s.MarginTop);
    Integer contentY = y;
    if (edgeTop > 0 || root) {
      ty = top(s.MarginTop);
      contentY = ty + edgeTop;
      inner = 0;
    }
    std::optional<Integer> first;
    Integer used = LayoutBlockContent(e, contentX, contentY, contentW, depth, &inner, &first);
    if (root) {
      used += std::max<Integer>(inner, 0);
      inner = 0;
      for (const FloatRect& f : FloatList) used = std::max<Integer>(used, f.Box.bottom - contentY);
    }
    const bool fixedHeight = own_h && *own_h > 0;
    if (!first && !fixedHeight && edgeTop == 0 && edgeBottom == 0 && !root) {
      Boxes[static_cast<size_t>(index)].Box = RECT{left, y, left + w, y};
      carry = inner < 0 ? -1 : std::max(inner, s.MarginBottom);
      FirstLineIndent = 0;
      return y;
    }
    if (edgeTop == 0 && !root) ty = first ? *first : y + std::max<Integer>(inner, 0);
    const Integer contentTop = edgeTop > 0 || root ? contentY : ty;
    Integer ch = std::max<Integer>(0, contentY + used - contentTop);
    if (fixedHeight) {
      // With a height of its own the last child's margin stays inside the block.
      ch = std::max(ch + std::max<Integer>(inner, 0), *own_h);
    } else if (edgeBottom > 0 || root) {
      ch += std::max<Integer>(inner, 0);
    } else {
      bottomCarry = std::max<Integer>(inner, s.MarginBottom);
    }
    h = static_cast<Integer>(std::min<Int64>(static_cast<Int64>(contentTop - ty) + ch + edgeBottom, kMaxExtent));
  }
  FirstLineIndent = 0;
  if (placedTop) *placedTop = ty;
  Boxes[static_cast<size_t>(index)].Box = RECT{left, ty, left + w, ty + h};
  if (marker && !Full()) PlaceListMarker(std::move(*marker), s, fragFrom, ty, contentX, insideWidth);
  carry = bottomCarry;
  return ty + h;
}

Fragment Layout::Impl::ListMarkerFor(const Element* e) const {
  // list-style-type, when given, says which marker it is instead of the list's kind
  // and type=.
  const ComputedStyle& s = StyleFor(e);
  const Element* list = e->GetParentElement();
  bool ordered = list && list->GetTagId() == TAGID_OL;
  if (s.ListType != kListAuto) ordered = s.ListType >= kListDecimal;
  Fragment marker;
  marker.Type = Fragment::Marker;
  marker.Owner = e;
  marker.Style = StyleIndex(e);
  if (ordered) {
    Integer number = list ? ListStart(list) : 1;
    for (const Node* sib = e->GetPreviousSibling(); sib; sib = sib->GetPreviousSibling())
      if (sib->GetNodeType() == NODE_ELEMENT && static_cast<const Element*>(sib)->GetTagId() == TAGID_LI) ++number;
    // The item's own type= overrides its list's.
    WideString type = AttrText(e, u"type");
    if (type.empty() && list) type = AttrText(list, u"type");
    static constexpr const char16_t* kOrderedTypes[] = {u"1", u"a", u"A", u"i", u"I"};
    if (s.ListType >= kListDecimal) type = kOrderedTypes[s.ListType - kListDecimal];
    const std::string label = ListNumberText(number, type) + ".";
    marker.Chars.assign(label.begin(), label.end());
  } else {
    marker.Shape = BulletShape(e, list);
    if (s.ListType == kListDisc) marker.Shape = kMarkerDisc;
    else if (s.ListType == kListCircle) marker.Shape = kMarkerCircle;
    else if (s.ListType == kListSquare) marker.Shape = kMarkerSquare;
  }
  return marker;
}

Integer Layout::Impl::ListMarkerWidth(const Fragment& marker, const ComputedStyle& s) {
  const FontInfo& f = Fonts[static_cast<size_t>(s.Font)];
  if (!marker.Chars.empty()) return TextWidth(s.Font, marker.Chars) + f.SpaceWidth;
  return std::max<Integer>(Px(3), f.Ascent / 3) + f.SpaceWidth;
}

void Layout::Impl::PlaceListMarker(Fragment marker, const ComputedStyle& s, size_t fragFrom, Integer ty,
                                   Integer contentX, Integer insideWidth) {
  // Outside, the marker stands left of the first line; inside, in the room kept at
  // that line's start.
  const FontInfo& f = Fonts[static_cast<size_t>(s.Font)];
  Integer textTop = ty;
  Integer lineLeft = contentX;
  for (size_t k = fragFrom; k < Fragments.size(); ++k) {
    if (Fragments[k].Floating && insideWidth > 0) continue;
    textTop = Fragments[k].Type == Fragment::Image ? Fragments[k].LineBottom - f.Height : Fragments[k].Box.top;
    lineLeft = Fragments[k].Box.left;
    break;
  }
  const Integer right = insideWidth > 0 ? lineLeft - f.SpaceWidth : contentX - f.SpaceWidth;
  if (!marker.Chars.empty()) {
    const Integer mw = TextWidth(s.Font, marker.Chars);
    marker.Box = RECT{right - mw, textTop, right, textTop + f.Height};
  } else {
    const Integer d = std::max<Integer>(Px(3), f.Ascent / 3);
    const Integer cyDot = textTop + f.Ascent - f.Ascent / 3;
    // Outside, a bullet keeps its own width apart from the line.
    const Integer bulletRight = insideWidth > 0 ? right : right - d;
    marker.Box = RECT{bulletRight - d, cyDot - d / 2 - d / 2, bulletRight, cyDot - d / 2 - d / 2 + d};
  }
  marker.LineTop = marker.Box.top;
  marker.LineBottom = marker.Box.bottom;
  if (Fragments.size() < static_cast<size_t>(kMaxFragments)) Fragments.push_back(std::move(marker));
}

void Layout::Impl::IntrinsicWidths(const Element* e, Integer depth, Integer& minW, Integer& maxW) {
  auto memo = Intrinsic.find(e);
  if (memo != Intrinsic.end()) {
    minW = memo->second.first;
    maxW = memo->second.second;
    return;
  }
  minW = maxW = 0;
  const ComputedStyle& s = StyleFor(e);
  if (s.Kind == BoxKind::Table) {
    TableIntrinsic(e, depth, minW, maxW);
  } else {
    const auto& children = e->GetChildNodes();
    std::vector<InlineItem> items;
    Integer floats = 0;  // the widths of the floats in a row before the content that follows
    size_t i = 0;
    while (i < children.size()) {
      const Node* child = children[i];
      if (IsBlockLevel(child, depth)) {
        const auto* ce = static_cast<const Element*>(child);
        const ComputedStyle& cs = StyleFor(ce);
        Integer cmin = 0, cmax = 0;
        if (ce->GetTagId() == TAGID_HR) {
          cmin = cmax = cs.Width.Resolve(0).value_or(0);
        } else {
          IntrinsicWidths(ce, depth + 1, cmin, cmax);
        }
        Integer extra = cs.MarginLeft + cs.MarginRight;
        minW = std::max(minW, ClampLength(static_cast<Int64>(cmin) + extra));
        maxW = std::max(maxW, ClampLength(static_cast<Int64>(cmax) + extra));
        // Floats stand side by side, and the lines after them beside them.
        if (BlockFloat(ce) != kFloatNone) {
          floats = ClampLength(static_cast<Int64>(floats) + cmax + extra);
          maxW = std::max(maxW, floats);
        } else {
          floats = 0;
        }
        ++i;
        continue;
      }
      items.clear();
      if (i == 0) AddGlyph(e, false, items);
      size_t next = GatherInline(e, i, depth, items);
      if (next >= children.size()) AddGlyph(e, true, items);
      Integer imin = 0, imax = 0;
      InlineExtent(items, imin, imax);
      minW = std::max(minW, imin);
      maxW = std::max(maxW, ClampLength(static_cast<Int64>(imax) + floats));
      i = std::max(next, i + 1);
    }
    const Integer edges = s.Kind == BoxKind::Inline ? 0
                          : BorderEdge(s, 1) + BorderEdge(s, 3) + s.PaddingLeft + s.PaddingRight;
    if (s.Kind == BoxKind::Inline) {
      minW = ClampLength(static_cast<Int64>(minW) + s.PaddingLeft);
      maxW = ClampLength(static_cast<Int64>(maxW) + s.PaddingLeft);
    } else {
      minW = ClampLength(static_cast<Int64>(minW) + edges);
      maxW = ClampLength(static_cast<Int64>(maxW) + edges);
    }
    if (s.Width.IsPixels() && s.Kind != BoxKind::Inline) {
      const Integer own = ClampLength(static_cast<Int64>(s.Width.Value()) + edges);
      minW = std::max(minW, own);
      maxW = std::max(own, minW);
    }
  }
  if (s.NoWrap) minW = maxW;
  maxW = std::max(maxW, minW);
  Intrinsic[e] = {minW, maxW};
}

}  // namespace mshtml
