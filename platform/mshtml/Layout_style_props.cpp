// Style declarations applied to an element's computed style: fonts, colours, text,
// boxes (margins, padding, borders, sizes), lists and what an image aligns to.
#include <algorithm>

#include "platform/mshtml/DocumentInternal.h"
#include "platform/mshtml/LayoutInternal.h"

namespace mshtml {

namespace {

// Leading and trailing blanks (by IsSpaceW) are cut, so a value of blanks alone gives an empty
// string; ApplyStyle uses this on both sides of the "!".
WideString TrimValue(const WideString& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsSpaceW(s[b])) ++b;
  while (e > b && IsSpaceW(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// The blank-separated parts of a value; a function's blanks stay inside its part.
std::vector<WideString> ValueParts(const WideString& v) {
  // Parts are split on blanks only at nesting depth zero, so "1px solid rgb(0, 0, 0)" gives "1px",
  // "solid" and "rgb(0, 0, 0)". The loop runs one step past the end and reads a blank there, so
  // the last part is flushed. Parts are never empty, and an empty or all-blank value gives no
  // parts.
  std::vector<WideString> parts;
  WideString part;
  Integer nesting = 0;
  for (size_t k = 0; k <= v.size(); ++k) {
    const char16_t ch = k < v.size() ? v[k] : u' ';
    if (ch == u'(') ++nesting;
    if (ch == u')') --nesting;
    if (nesting <= 0 && IsSpaceW(ch)) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part.push_back(ch);
    }
  }
  return parts;
}

// A border or padding width: a length (not a percentage), or for borders the
// keywords thin, medium and thick. nullopt when unreadable.
std::optional<Integer> EdgeWidth(const WideString& v, Integer px, bool keywords) {
  // The keywords are read only when keywords is true, as thin 1, medium 3 and thick 5. Anything
  // else goes to ParsePixels with px, and a result above kMaxLength / 8 is cut down to that.
  if (keywords) {
    if (SameTextW(v, u"thin")) return 1;
    if (SameTextW(v, u"medium")) return 3;
    if (SameTextW(v, u"thick")) return 5;
  }
  const std::optional<Integer> l = ParsePixels(v, px);
  if (!l) return std::nullopt;
  return std::min<Integer>(*l, kMaxLength / 8);
}

// hidden draws as none, and groove, ridge, inset and outset all draw as solid. On false, line is
// left as it was.
bool BorderLineOf(const WideString& v, Byte& line) {
  static constexpr std::pair<const char16_t*, Byte> kLines[] = {
      {u"none", kBorderNone},     {u"hidden", kBorderNone}, {u"solid", kBorderSolid},   {u"dashed", kBorderDashed},
      {u"dotted", kBorderDotted}, {u"double", kBorderDouble}, {u"groove", kBorderSolid}, {u"ridge", kBorderSolid},
      {u"inset", kBorderSolid},   {u"outset", kBorderSolid}};
  for (auto [name, value] : kLines)
    if (SameTextW(v, name)) {
      line = value;
      return true;
    }
  return false;
}

// The sides a property names: "border-top-width" gives {0}, "border-width" all four.
// Answers the property's last word ("width", "style", "color" or empty for the
// shorthand of a side or of all).
WideString BorderSides(const WideString& name, std::vector<int>& sides) {
  // name must begin with "border", which ApplyDeclaration checks before calling.
  // "border-left-color" gives sides {3} and "color", and "border-top" gives {0} and an empty word.
  // A name with no side, such as "border-radius", keeps all four sides and answers "radius", which
  // ApplyBorder then ignores.
  static constexpr const char16_t* kSides[] = {u"top", u"right", u"bottom", u"left"};
  WideString rest = name.substr(6);  // after "border"
  sides = {0, 1, 2, 3};
  if (!rest.empty() && rest[0] == u'-') rest.erase(0, 1);
  for (int side = 0; side < 4; ++side) {
    const WideString word(kSides[side]);
    if (rest.compare(0, word.size(), word) == 0) {
      sides = {side};
      rest.erase(0, word.size());
      if (!rest.empty() && rest[0] == u'-') rest.erase(0, 1);
      break;
    }
  }
  return rest;
}

// One to four values for top, right, bottom and left, as the box shorthands give them.
template <class T>
bool FourSides(const std::vector<T>& parts, T out[4]) {
  // Follows the box shorthand pattern: "1 2 3" gives top 1, right 2, bottom 3 and left 2 (left
  // copies right), and a single value fills all four. With no parts or more than four it fails and
  // leaves out untouched.
  if (parts.empty() || parts.size() > 4) return false;
  out[0] = parts[0];
  out[1] = parts.size() > 1 ? parts[1] : out[0];
  out[2] = parts.size() > 2 ? parts[2] : out[0];
  out[3] = parts.size() > 3 ? parts[3] : out[1];
  return true;
}

void ApplyBorder(StyleBuild& b, const WideString& name, const WideString& v) {
  std::vector<int> sides;
  const WideString what = BorderSides(name, sides);
  const std::vector<WideString> parts = ValueParts(v);
  ComputedStyle& s = b.S;
  if (what == u"width" || what == u"style" || what == u"color") {
    // A one-side property takes exactly one value, and a list given to it drops the whole
    // declaration.
    if (sides.size() == 1 && parts.size() != 1) return;
    if (what == u"width") {
      std::vector<Integer> widths;
      for (const WideString& p : parts) {
        const std::optional<Integer> w = EdgeWidth(p, b.Px, true);
        // Any unreadable part returns before anything is assigned, so a declaration is applied
        // whole or not at all. The same holds for styles and colours below.
        if (!w) return;
        widths.push_back(*w);
      }
      Integer all[4];
      // widths has exactly one entry here, because one side with a part count other than one has
      // already returned.
      if (sides.size() == 1) s.BorderWidth[sides[0]] = widths[0];
      else if (FourSides(widths, all)) std::copy(all, all + 4, s.BorderWidth);
    } else if (what == u"style") {
      std::vector<Byte> lines;
      for (const WideString& p : parts) {
        Byte line = 0;
        if (!BorderLineOf(p, line)) return;
        lines.push_back(line);
      }
      Byte all[4];
      if (sides.size() == 1) s.BorderStyle[sides[0]] = lines[0];
      else if (FourSides(lines, all)) std::copy(all, all + 4, s.BorderStyle);
    } else {
      std::vector<COLORREF> colors;
      for (const WideString& p : parts) {
        COLORREF c = kNoColor;
        if (!ParseCssColor(p, c)) return;
        colors.push_back(c);
      }
      COLORREF all[4];
      if (sides.size() == 1) s.BorderColor[sides[0]] = colors[0];
      else if (FourSides(colors, all)) std::copy(all, all + 4, s.BorderColor);
    }
    return;
  }
  if (!what.empty()) return;
  // The shorthand: a width, a line and a colour in any order, each at most once; what
  // it leaves out goes back to its initial value.
  Integer width = 3;
  Byte line = kBorderNone;
  COLORREF color = kNoColor;
  bool haveWidth = false, haveLine = false, haveColor = false;
  for (const WideString& p : parts) {
    Byte l = 0;
    COLORREF c = kNoColor;
    const std::optional<Integer> w = EdgeWidth(p, b.Px, true);
    // Each part is tried as a line, then as a width, then as a colour, and only for a kind not yet
    // seen. A part that fits no remaining kind drops the declaration. For example, "thick dashed"
    // gives width 5, line dashed and colour kNoColor.
    if (!haveLine && BorderLineOf(p, l)) {
      line = l;
      haveLine = true;
    } else if (!haveWidth && w) {
      width = *w;
      haveWidth = true;
    } else if (!haveColor && ParseCssColor(p, c)) {
      color = c;
      haveColor = true;
    } else {
      return;
    }
  }
  // A value of blanks alone yields no parts and skips the loop; this return keeps it from
  // resetting the sides to the initial values.
  if (parts.empty()) return;
  for (int side : sides) {
    s.BorderWidth[side] = width;
    s.BorderStyle[side] = line;
    s.BorderColor[side] = color;
  }
}

// margin and padding, the shorthands and the sides.
void ApplyBoxSides(StyleBuild& b, const WideString& name, const WideString& v) {
  // Only margin and padding names reach here, so whatever is not margin is padding.
  const bool margin = name.compare(0, 6, u"margin") == 0;
  std::vector<Integer> parts;
  for (const WideString& raw : ValueParts(v)) {
    // Negative margins and "auto" are taken as none; anything else that is no length
    // leaves the declaration out.
    WideString part = raw;
    // part[0] is valid because ValueParts never yields an empty part.
    const bool negative = part[0] == u'-';
    if (negative) {
      if (!margin) return;
      part.erase(0, 1);
    }
    const std::optional<Length> l = ParseLength(part, b.Px);
    if (!l && !(margin && SameTextW(part, u"auto"))) return;
    if (!margin && l->IsPercent()) return;  // padding in percent is not read
    // A margin of "auto", a percentage margin and a negative margin all store 0, so "margin: -5px
    // auto" fills the parts with {0, 0}.
    parts.push_back(!l || l->IsPercent() || negative ? 0 : l->Value());
  }
  Integer four[4];
  ComputedStyle& s = b.S;
  Integer* const target[4] = {margin ? &s.MarginTop : &s.PaddingTop, margin ? &s.MarginRight : &s.PaddingRight,
                              margin ? &s.MarginBottom : &s.PaddingBottom, margin ? &s.MarginLeft : &s.PaddingLeft};
  // Cutting at 6 or 7 leaves "-top" and the like, or an empty string for the shorthand.
  const WideString side = name.substr(margin ? 6 : 7);
  if (side.empty()) {
    if (!FourSides(parts, four)) return;
    for (int k = 0; k < 4; ++k) *target[k] = four[k];
    return;
  }
  // A side property needs exactly one value. An unknown suffix matches none of kSides, so nothing
  // is assigned.
  if (parts.size() != 1) return;
  static constexpr const char16_t* kSides[] = {u"-top", u"-right", u"-bottom", u"-left"};
  for (int k = 0; k < 4; ++k)
    if (side == kSides[k]) *target[k] = parts[0];
}

// lower-latin and upper-latin are read as the alpha types. On false, type is left as it was.
bool ListTypeOf(const WideString& v, Byte& type) {
  static constexpr std::pair<const char16_t*, Byte> kTypes[] = {
      {u"none", kListNone},          {u"disc", kListDisc},
      {u"circle", kListCircle},      {u"square", kListSquare},
      {u"decimal", kListDecimal},    {u"lower-alpha", kListLowerAlpha},
      {u"lower-latin", kListLowerAlpha}, {u"upper-alpha", kListUpperAlpha},
      {u"upper-latin", kListUpperAlpha}, {u"lower-roman", kListLowerRoman},
      {u"upper-roman", kListUpperRoman}};
  for (auto [name, value] : kTypes)
    if (SameTextW(v, name)) {
      type = value;
      return true;
    }
  return false;
}

// A list-style name that is none of the three, such as list-style-image, changes nothing.
void ApplyList(StyleBuild& b, const WideString& name, const WideString& v) {
  Byte type = 0;
  if (name == u"list-style-type") {
    if (ListTypeOf(v, type)) b.S.ListType = type;
  } else if (name == u"list-style-position") {
    if (SameTextW(v, u"inside") || SameTextW(v, u"outside")) b.S.ListInside = SameTextW(v, u"inside");
  } else if (name == u"list-style") {
    // A type and a position in any order (an image is passed over); "none" alone
    // takes the marker away.
    Byte newType = kListDisc;
    // Every part has to be a type, a position or a url(...) part, or nothing is applied. What the
    // shorthand leaves out goes back to disc and outside. A value of blanks alone yields no parts,
    // so it also resets to disc and outside.
    bool inside = false;
    for (const WideString& p : ValueParts(v)) {
      if (ListTypeOf(p, type)) newType = type;
      else if (SameTextW(p, u"inside") || SameTextW(p, u"outside")) inside = SameTextW(p, u"inside");
      else if (!(p.size() > 4 && SameTextW(p.substr(0, 4), u"url("))) return;
    }
    b.S.ListType = newType;
    b.S.ListInside = inside;
  }
}

// font-size's value: keywords, lengths and percentages of the parent's size.
bool FontSizeOf(const WideString& v, Integer parentPx, Integer& px) {
  // The keywords give fixed pixel sizes whatever the parent's size is.
  static constexpr std::pair<const char16_t*, Integer> kWords[] = {
      {u"xx-small", 9}, {u"x-small", 10}, {u"small", 13}, {u"medium", 16},
      {u"large", 18},   {u"x-large", 24}, {u"xx-large", 32}};
  for (auto [wname, wpx] : kWords)
    if (SameTextW(v, wname)) {
      px = wpx;
      return true;
    }
  if (SameTextW(v, u"smaller") || SameTextW(v, u"larger")) {
    // Integer division applies here: with a parent of 16, smaller gives 80 / 6 = 13 and larger
    // gives 96 / 5 = 19.
    px = SameTextW(v, u"smaller") ? parentPx * 5 / 6 : parentPx * 6 / 5;
    return true;
  }
  // A length is read and resolved against the parent's size, which is what makes em and percent
  // values relative to the parent. On failure px is left as it was.
  const std::optional<Length> l = ParseLength(v, parentPx);
  if (!l) return false;
  px = *l->Resolve(parentPx);
  return true;
}

bool FontWeightOf(const WideString& v, bool& bold) {
  // Only the exact forms 100 to 900 count as numbers, with 600 and above bold, so "550" is
  // unreadable. bolder and lighter do not look at the parent's weight.
  const bool number = v.size() == 3 && v[0] >= u'1' && v[0] <= u'9' && v[1] == u'0' && v[2] == u'0';
  if (SameTextW(v, u"bold") || SameTextW(v, u"bolder") || (number && v[0] >= u'6')) bold = true;
  else if (SameTextW(v, u"normal") || SameTextW(v, u"lighter") || number) bold = false;
  else return false;
  return true;
}

void ApplyLineHeight(StyleBuild& b, const WideString& v) {
  if (SameTextW(v, u"normal")) {
    b.S.LineHeight = Length::Auto();
    b.S.LineScale = 0;
    return;
  }
  // A bare number scales each element's own font size; a length is fixed here.
  bool bare = !v.empty();
  // "1.5" is bare, while "1.5em" and "150%" are not. Both paths still require ParseLength to
  // accept the value.
  for (char16_t c : v) bare = bare && ((c >= u'0' && c <= u'9') || c == u'.');
  const std::optional<Length> l = ParseLength(v, b.Px);
  if (!l) return;
  if (bare) {
    // The number is read as ems of a size of 1000, so the scale keeps thousandths. An unreadable
    // number gives 0, and the clamp turns that into 1.
    b.S.LineScale = std::clamp<Integer>(ParsePixels(v + u"em", 1000).value_or(0), 1, 100000);
    b.S.LineHeight = Length::Auto();
  } else {
    // A percentage is of the element's own font size, fixed here for its children.
    b.S.LineHeight = Length::Pixels(*l->Resolve(b.Px));
    // LineHeight and LineScale are always set as a pair, so only one of them is ever in effect.
    b.S.LineScale = 0;
  }
}

// The font shorthand: [style] [weight] size[/line-height] family, [family...].
void ApplyFontShorthand(StyleBuild& b, const WideString& v) {
  const std::vector<WideString> parts = ValueParts(v);
  bool italic = false, bold = false;
  size_t k = 0;
  // Leading parts for style, weight, normal or small-caps are taken until the first other part,
  // which must be the size. A weight or style left out resets to normal.
  for (; k < parts.size(); ++k) {
    bool weight = false;
    if (SameTextW(parts[k], u"italic") || SameTextW(parts[k], u"oblique")) italic = true;
    else if (FontWeightOf(parts[k], weight)) bold = weight;
    else if (!SameTextW(parts[k], u"normal") && !SameTextW(parts[k], u"small-caps")) break;
  }
  if (k + 1 >= parts.size()) return;  // a size and a family are needed
  WideString size = parts[k];
  WideString lineHeight;
  if (const size_t slash = size.find(u'/'); slash != WideString::npos) {
    lineHeight = size.substr(slash + 1);
    size.resize(slash);
  } else if (k + 1 < parts.size() && !parts[k + 1].empty() && parts[k + 1][0] == u'/') {
    // This takes "12px /1.5" and, when the slash stands alone as in "12px / 1.5", the part after
    // it. That is why k is checked again below.
    lineHeight = parts[++k].substr(1);
    if (lineHeight.empty() && k + 1 < parts.size()) lineHeight = parts[++k];
  }
  Integer px = b.Px;
  if (!FontSizeOf(size, b.ParentPx, px) || k + 1 >= parts.size()) return;
  WideString family;
  // Family parts are joined by single blanks, so "Arial," and "serif" give "Arial, serif" for
  // FaceName.
  for (size_t f = k + 1; f < parts.size(); ++f) family += (family.empty() ? u"" : u" ") + parts[f];
  // Nothing is assigned until the size and a family are known to be readable. Px is set before the
  // line height is applied, so a percentage line height resolves against the new size.
  b.Px = px;
  b.Key.Italic = italic;
  b.Key.Bold = bold;
  b.Key.Face = FaceName(family);
  b.S.LineHeight = Length::Auto();
  b.S.LineScale = 0;
  if (!lineHeight.empty()) ApplyLineHeight(b, lineHeight);
}

// Only some changes are made: block applies only from Inline, and inline applies only from Block
// and not on BODY or HTML. Once an element is Gone, block can no longer bring it back. Other
// values, such as "table", are ignored.
void ApplyDisplay(StyleBuild& b, const WideString& v) {
  ComputedStyle& s = b.S;
  const ELEMENT_TAG_ID id = b.E->GetTagId();
  if (SameTextW(v, u"none")) s.Kind = BoxKind::Gone;
  else if (SameTextW(v, u"block") && s.Kind == BoxKind::Inline) s.Kind = BoxKind::Block;
  else if (SameTextW(v, u"inline") && s.Kind == BoxKind::Block && id != TAGID_BODY && id != TAGID_HTML)
    s.Kind = BoxKind::Inline;
  else if (SameTextW(v, u"list-item")) s.Kind = BoxKind::ListItem;
}

void ApplyVerticalAlign(StyleBuild& b, const WideString& v, Integer parentShift) {
  ComputedStyle& s = b.S;
  // Shifts build on the shift held when ApplyStyle began, so repeated declarations do not add up.
  // With a parent of 16, super subtracts 16 / 3 = 5 and sub adds 16 / 4 = 4.
  if (SameTextW(v, u"super")) s.Shift = parentShift - b.ParentPx / 3;
  else if (SameTextW(v, u"sub")) s.Shift = parentShift + b.ParentPx / 4;
  else if (SameTextW(v, u"baseline")) s.Shift = parentShift;
  // The alignment is set apart from the shift: baseline sets both, while middle, top, text-top and
  // bottom set only VAlign.
  if (SameTextW(v, u"middle")) s.VAlign = kAlignMiddle;
  else if (SameTextW(v, u"top") || SameTextW(v, u"text-top")) s.VAlign = kAlignTop;
  else if (SameTextW(v, u"baseline") || SameTextW(v, u"bottom")) s.VAlign = kAlignBaseline;
}

// The declarations of text and colour; false when the name is none of them.
bool ApplyTextProperty(StyleBuild& b, const WideString& name, const WideString& v) {
  ComputedStyle& s = b.S;
  if (name == u"font-size") {
    // An unreadable size leaves Px as it was.
    FontSizeOf(v, b.ParentPx, b.Px);
  } else if (name == u"font-family") {
    if (!v.empty()) b.Key.Face = FaceName(v);
  } else if (name == u"font-weight") {
    FontWeightOf(v, b.Key.Bold);
  } else if (name == u"font-style") {
    if (SameTextW(v, u"italic") || SameTextW(v, u"oblique")) b.Key.Italic = true;
    else if (SameTextW(v, u"normal")) b.Key.Italic = false;
  } else if (name == u"font") {
    ApplyFontShorthand(b, v);
  } else if (name == u"line-height") {
    ApplyLineHeight(b, v);
  } else if (name == u"text-indent") {
    WideString t = v;
    const bool negative = !t.empty() && t[0] == u'-';
    if (negative) t.erase(0, 1);
    const std::optional<Length> l = ParseLength(t, b.Px);
    // A negative indent is stored as 0 px rather than as the length.
    if (l) s.TextIndent = negative ? Length::Pixels(0) : *l;
  } else if (name == u"text-decoration") {
    const WideString lv = LowerW(v);
    // Both flags are rewritten on every declaration, so "none", or any value with neither word in
    // it, clears both.
    s.Underline = lv.find(u"underline") != WideString::npos;
    s.Strike = lv.find(u"line-through") != WideString::npos;
  } else if (name == u"color") {
    COLORREF c = kNoColor;
    // A colour that parses to kNoColor leaves Color as it was.
    if (ParseCssColor(v, c) && c != kNoColor) s.Color = c;
  } else if (name == u"text-align") {
    if (SameTextW(v, u"center")) s.TextAlign = Align::Center;
    else if (SameTextW(v, u"right")) s.TextAlign = Align::Right;
    else if (SameTextW(v, u"left") || SameTextW(v, u"justify")) s.TextAlign = Align::Left;
  } else if (name == u"white-space") {
    // pre-wrap keeps the blanks and breaks as pre does, and wraps its lines.
    if (SameTextW(v, u"normal") || SameTextW(v, u"pre") || SameTextW(v, u"pre-wrap") || SameTextW(v, u"nowrap")) {
      // A value outside the four listed leaves all three flags as they were.
      s.Pre = SameTextW(v, u"pre") || SameTextW(v, u"pre-wrap");
      s.PreWrap = SameTextW(v, u"pre-wrap");
      s.NoWrap = SameTextW(v, u"nowrap");
    }
  } else {
    return false;
  }
  return true;
}

void ApplyDeclaration(StyleBuild& b, const WideString& name, const WideString& v, Integer parentShift) {
  ComputedStyle& s = b.S;
  // Text and colour names are tried first; everything else is matched below, by exact name or by
  // prefix.
  if (ApplyTextProperty(b, name, v)) return;
  if (name == u"background-color") {
    COLORREF c = kNoColor;
    if (ParseCssColor(v, c)) s.Background = c;
  } else if (name == u"background") {
    // The shorthand's colour, wherever it stands among the other parts.
    COLORREF c = kNoColor;
    // The first part that parses as a colour wins, and the other parts of the shorthand are passed
    // over.
    for (const WideString& part : ValueParts(v))
      if (ParseCssColor(part, c)) {
        s.Background = c;
        break;
      }
  } else if (name == u"display") {
    ApplyDisplay(b, v);
  } else if (name == u"width" || name == u"height") {
    const std::optional<Length> l = ParseLength(v, b.Px);
    // "auto" stores Length::Auto(); any other unreadable value leaves the size as it was.
    if (l || SameTextW(v, u"auto")) (name == u"width" ? s.Width : s.Height) = l.value_or(Length::Auto());
  } else if (name.compare(0, 6, u"margin") == 0 || name.compare(0, 7, u"padding") == 0) {
    ApplyBoxSides(b, name, v);
  } else if (name.compare(0, 6, u"border") == 0) {
    ApplyBorder(b, name, v);
  } else if (name.compare(0, 10, u"list-style") == 0) {
    ApplyList(b, name, v);
  } else if (name == u"vertical-align") {
    ApplyVerticalAlign(b, v, parentShift);
  } else if (name == u"float") {
    // Values other than left, right and none are ignored, and the same holds for clear below.
    if (SameTextW(v, u"left")) s.Float = kFloatLeft;
    else if (SameTextW(v, u"right")) s.Float = kFloatRight;
    else if (SameTextW(v, u"none")) s.Float = kFloatNone;
  } else if (name == u"clear") {
    if (SameTextW(v, u"left")) s.Clear = kClearLeft;
    else if (SameTextW(v, u"right")) s.Clear = kClearRight;
    else if (SameTextW(v, u"both")) s.Clear = kClearBoth;
    else if (SameTextW(v, u"none")) s.Clear = kClearNone;
  }
}

}  // namespace

void ApplyStyle(StyleBuild& b, const Style& style, bool important) {
  // The shift is captured before any declaration can change it, so vertical-align always works
  // from the shift the element held at the start.
  const Integer parentShift = b.S.Shift;
  for (const StyleDeclaration& d : style.GetDeclarations()) {
    WideString v = d.Value;
    const size_t bang = v.find(u'!');
    // Blanks around "important" are allowed, as in "red ! important". A declaration is applied
    // only by the call whose important flag matches its marking.
    const bool marked = bang != WideString::npos && SameTextW(TrimValue(v.substr(bang + 1)), u"important");
    if (marked != important) continue;
    // The value is cut at any "!", so "red !foo" counts as not important and is read as "red".
    if (bang != WideString::npos) v = TrimValue(v.substr(0, bang));
    // A value the engine cannot read leaves the declaration out as a whole: custom
    // properties and the keywords that take a value from elsewhere.
    const WideString lv = LowerW(v);
    // Declarations are applied in order, so a later one for the same property overwrites an
    // earlier one.
    if (lv.find(u"var(") != WideString::npos || lv.find(u"env(") != WideString::npos ||
        lv.find(u"calc(") != WideString::npos || lv == u"inherit" || lv == u"initial" || lv == u"unset" ||
        lv == u"revert" || lv.empty())
      continue;
    ApplyDeclaration(b, d.Name, v, parentShift);
  }
}

}  // namespace mshtml
