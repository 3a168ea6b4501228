// Computed styles: what each element's presentational attributes, the document's
// style rules and its inline style make of the inherited style; fonts and measures.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "platform/mshtml/DocumentInternal.h"
#include "platform/mshtml/LayoutInternal.h"
#include "platform/mshtml/StyleCascade.h"
#include "platform/rtl/CodePage.h"

namespace mshtml {

namespace {

// FONT size 1..7 in pixels.
constexpr std::array<Integer, 8> kFontSteps = {10, 10, 13, 16, 18, 24, 32, 48};

// A colour keyword and the COLORREF it gives. ParseCssColor and ParseColor both compare the
// trimmed text against each Name with SameTextW.
struct NamedColor {
  const char16_t* Name;
  COLORREF Value;
};
// Searched front to back by both colour parsers. Both spellings of the grey shades have their own
// entries, so either spelling matches.
constexpr NamedColor kColors[] = {
    {u"black", RGB(0, 0, 0)},          {u"silver", RGB(192, 192, 192)}, {u"gray", RGB(128, 128, 128)},
    {u"grey", RGB(128, 128, 128)},     {u"white", RGB(255, 255, 255)},  {u"maroon", RGB(128, 0, 0)},
    {u"red", RGB(255, 0, 0)},          {u"purple", RGB(128, 0, 128)},   {u"fuchsia", RGB(255, 0, 255)},
    {u"green", RGB(0, 128, 0)},        {u"lime", RGB(0, 255, 0)},       {u"olive", RGB(128, 128, 0)},
    {u"yellow", RGB(255, 255, 0)},     {u"navy", RGB(0, 0, 128)},       {u"blue", RGB(0, 0, 255)},
    {u"teal", RGB(0, 128, 128)},       {u"aqua", RGB(0, 255, 255)},     {u"orange", RGB(255, 165, 0)},
    {u"darkblue", RGB(0, 0, 139)},     {u"darkred", RGB(139, 0, 0)},    {u"darkgreen", RGB(0, 100, 0)},
    {u"lightgrey", RGB(211, 211, 211)}, {u"lightgray", RGB(211, 211, 211)}, {u"darkgray", RGB(169, 169, 169)},
    {u"darkgrey", RGB(169, 169, 169)}, {u"brown", RGB(165, 42, 42)},    {u"pink", RGB(255, 192, 203)},
};

// Strips IsSpaceW characters from both ends. Text made only of spaces comes back empty, because
// the first loop carries b up to e and the second loop then never runs.
WideString Trim(const WideString& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsSpaceW(s[b])) ++b;
  while (e > b && IsSpaceW(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Gives the value 0..15 of a hex digit of either case, or -1. ParseCssColor rejects the whole
// colour on -1, while ParseColor reads it as 0.
int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The FONT step 1..7 whose kFontSteps size lies closest to px. Because of the strict comparison a
// tie keeps the lower step: 21px is 3 from both 18 and 24, so step 4 wins. Index 0 is never
// returned, so SMALL and SUB cannot step below 1.
Integer NearestStep(Integer px) {
  Integer best = 1;
  for (Integer i = 1; i <= 7; ++i)
    if (std::abs(kFontSteps[static_cast<size_t>(i)] - px) < std::abs(kFontSteps[static_cast<size_t>(best)] - px)) best = i;
  return best;
}

// The default top and bottom margin of a block in pixels. Paragraph-like blocks get one font size,
// headings two thirds of theirs (24 gives 16), HR a fixed 7, and every other tag 0. ComputeStyle
// overrides this for UL and OL.
Integer BlockDefaultMargin(ELEMENT_TAG_ID id, Integer fontSize) {
  switch (id) {
    case TAGID_P:
    case TAGID_BLOCKQUOTE:
    case TAGID_PRE:
    case TAGID_XMP:
    case TAGID_LISTING:
    case TAGID_PLAINTEXT:
    case TAGID_DL:
      return fontSize;
    case TAGID_H1:
    case TAGID_H2:
    case TAGID_H3:
    case TAGID_H4:
    case TAGID_H5:
    case TAGID_H6:
      return fontSize * 2 / 3;
    case TAGID_HR:
      return 7;
    default:
      return 0;
  }
}

// A number of a CSS function's arguments: digits with an optional fraction and sign,
// and an optional '%'. Answers false for anything else.
bool CssFunctionNumber(const WideString& text, double& value, bool& percent) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  double v = 0;
  bool digits = false;
  while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
    // Once v reaches 1e6, further integer digits are dropped, which keeps v bounded; "1234567890"
    // reads as 1234567. Callers clamp channels to 255 in any case.
    if (v < 1e6) v = v * 10 + (text[i] - u'0');
    digits = true;
    ++i;
  }
  // A fraction may stand alone or follow digits. Both ".5" and "5." count as numbers, because a
  // digit on either side sets digits.
  if (i < text.size() && text[i] == u'.') {
    ++i;
    double scale = 0.1;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
      v += (text[i] - u'0') * scale;
      scale /= 10;
      digits = true;
      ++i;
    }
  }
  percent = i < text.size() && text[i] == u'%';
  if (percent) ++i;
  // Fails on a bare sign or '%', and on anything trailing such as "px" or "deg". On failure value
  // is left as it was.
  if (!digits || i != text.size()) return false;
  value = negative ? -v : v;
  return true;
}

// The arguments of "name(a, b, c)" or "name(a b c / d)"; false when text is no call
// of name (or name with an 'a' after it).
bool CssFunctionArguments(const WideString& text, const char16_t* name, std::vector<WideString>& args) {
  const WideString lower = LowerW(text);
  const WideString plain(name);
  size_t open = 0;
  // open becomes the index of '(' for both the plain and the 'a' form: "rgb(" gives 3, "rgba("
  // gives 4.
  if (lower.compare(0, plain.size() + 1, plain + u"(") == 0) open = plain.size();
  else if (lower.compare(0, plain.size() + 2, plain + u"a(") == 0) open = plain.size() + 1;
  else return false;
  // Reaching here means the compare matched, so lower holds at least name plus '(' and back() is
  // safe.
  if (lower.back() != u')') return false;
  // Takes the text between '(' and the final ')'. For "rgb(1, 2, 3)", open is 3, so the substring
  // starts at 4 with length 12-3-2=7 and gives "1, 2, 3".
  const WideString inside = text.substr(open + 1, text.size() - open - 2);
  args.clear();
  WideString piece;
  // Pushes only non-empty pieces, so runs of separators such as ", " yield no empty arguments.
  auto flush = [&] {
    if (!piece.empty()) args.push_back(piece);
    piece.clear();
  };
  for (char16_t c : inside) {
    // Commas, slashes and spaces all separate arguments alike, so "1/2/3" also gives three. A
    // nested parenthesis rejects the whole call.
    if (c == u',' || c == u'/' || IsSpaceW(c)) flush();
    else if (c == u'(' || c == u')') return false;
    else piece.push_back(c);
  }
  flush();
  // Only three colour arguments, or three plus an alpha, are accepted.
  return args.size() == 3 || args.size() == 4;
}

// Turns one hue offset t into a channel between p and q. t is first wrapped by one turn, which is
// enough because callers pass h in [0,1) shifted by at most a third. The channel rises over the
// first sixth, holds at q up to one half, falls until two thirds, and stays at p after that.
double CssHueToChannel(double p, double q, double t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0 / 6) return p + (q - p) * 6 * t;
  if (t < 1.0 / 2) return q;
  if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}

}  // namespace

// Reads a CSS colour: "transparent", a keyword, rgb()/rgba(), hsl()/hsla(), then hex. It answers
// false and leaves color untouched for anything else. Transparent, and an alpha of zero, give
// kNoColor with true.
bool ParseCssColor(const WideString& raw, COLORREF& color) {
  const WideString t = Trim(raw);
  if (t.empty()) return false;
  if (SameTextW(t, u"transparent")) {
    color = kNoColor;
    return true;
  }
  for (const NamedColor& c : kColors)
    if (SameTextW(t, c.Name)) {
      color = c.Value;
      return true;
    }
  std::vector<WideString> args;
  // Scales a percentage to 0..255, then rounds by adding 0.5 before clamping and truncating. 50%
  // gives 127.5+0.5 = 128, and a negative value gives 0.
  auto channel = [](double v, bool percent) {
    const double scaled = percent ? v * 255 / 100 : v;
    return static_cast<Byte>(std::clamp(scaled + 0.5, 0.0, 255.0));
  };
  // Returns -1 for an unreadable alpha, which fails the whole colour. Any positive alpha ("0.5",
  // "20%") gives 1, and zero or less gives 0.
  auto opaque = [&](const WideString& alpha) {
    // A colour seen through (alpha below 1) is taken as it is; a fully transparent one
    // is no colour.
    double a = 1;
    bool percent = false;
    if (!CssFunctionNumber(alpha, a, percent)) return -1;
    return (percent ? a / 100 : a) > 0 ? 1 : 0;
  };
  // Each of the first three arguments may be a plain number or a percentage independently of the
  // others.
  if (CssFunctionArguments(t, u"rgb", args)) {
    Byte v[3];
    for (size_t k = 0; k < 3; ++k) {
      double n = 0;
      bool percent = false;
      if (!CssFunctionNumber(args[k], n, percent)) return false;
      v[k] = channel(n, percent);
    }
    const int seen = args.size() == 4 ? opaque(args[3]) : 1;
    if (seen < 0) return false;
    color = seen ? RGB(v[0], v[1], v[2]) : kNoColor;
    return true;
  }
  if (CssFunctionArguments(t, u"hsl", args)) {
    double h = 0, sat = 0, light = 0;
    bool hp = false, sp = false, lp = false;
    // A "deg" suffix is dropped; other hue units fail because CssFunctionNumber rejects trailing
    // letters. The hue must not be a percentage, while saturation and lightness must be.
    WideString hue = LowerW(args[0]);
    if (hue.size() > 3 && hue.compare(hue.size() - 3, 3, u"deg") == 0) hue.resize(hue.size() - 3);
    if (!CssFunctionNumber(hue, h, hp) || hp || !CssFunctionNumber(args[1], sat, sp) ||
        !CssFunctionNumber(args[2], light, lp) || !sp || !lp)
      return false;
    const int seen = args.size() == 4 ? opaque(args[3]) : 1;
    if (seen < 0) return false;
    if (!seen) {
      color = kNoColor;
      return true;
    }
    // Normalises the hue to [0,1) even for negative degrees. -30 gives fmod -30, plus 360 is 330,
    // so h = 330/360.
    h = std::fmod(std::fmod(h, 360) + 360, 360) / 360;
    sat = std::clamp(sat / 100, 0.0, 1.0);
    light = std::clamp(light / 100, 0.0, 1.0);
    // Traced for hsl(0, 100%, 50%): lightness 0.5 is not below 0.5, so q = 0.5+1-0.5 = 1 and p =
    // 0. Red uses t=1/3, which falls in the flat part and gives 255. Green uses t=0, which gives p
    // = 0. Blue uses t=-1/3, wrapped to 2/3, which gives p = 0. The result is pure red.
    const double q = light < 0.5 ? light * (1 + sat) : light + sat - light * sat;
    const double p = 2 * light - q;
    color = RGB(channel(CssHueToChannel(p, q, h + 1.0 / 3) * 255, false), channel(CssHueToChannel(p, q, h) * 255, false),
                channel(CssHueToChannel(p, q, h - 1.0 / 3) * 255, false));
    return true;
  }
  // "#rgb" and "#rrggbb"; pages written for the engine also leave out the '#'.
  WideString hex = t[0] == u'#' ? t.substr(1) : t;
  // Only exactly three or six hex digits are accepted here, all of them valid, unlike the lenient
  // ParseColor.
  if (hex.size() != 3 && hex.size() != 6) return false;
  for (char16_t c : hex)
    if (HexDigit(c) < 0) return false;
  // A short form doubles each digit: "f0a" becomes "ff00aa".
  if (hex.size() == 3) hex = WideString{hex[0], hex[0], hex[1], hex[1], hex[2], hex[2]};
  color = RGB(static_cast<Byte>(HexDigit(hex[0]) * 16 + HexDigit(hex[1])),
              static_cast<Byte>(HexDigit(hex[2]) * 16 + HexDigit(hex[3])),
              static_cast<Byte>(HexDigit(hex[4]) * 16 + HexDigit(hex[5])));
  return true;
}

// The lenient reader for HTML colour attributes. It returns kNoColor only for empty text or text
// without a single hex digit among its first six characters; everything else yields some colour.
COLORREF ParseColor(const WideString& raw) {
  WideString t = Trim(raw);
  if (t.empty()) return kNoColor;
  for (const NamedColor& c : kColors)
    if (SameTextW(t, c.Name)) return c.Value;
  // Only "rgb(" is recognised here. It reads up to three runs of digits split by spaces or commas,
  // needs no closing parenthesis, and caps each value at 255. A non-digit stops the reading:
  // "rgb(10%,20,30)" gives 10, then 0 twice, because '%' is never skipped.
  if (t.size() > 4 && SameTextW(t.substr(0, 4), u"rgb(")) {
    Integer v[3] = {0, 0, 0};
    size_t i = 4;
    for (Integer k = 0; k < 3 && i < t.size(); ++k) {
      while (i < t.size() && (IsSpaceW(t[i]) || t[i] == u',')) ++i;
      Integer n = 0;
      while (i < t.size() && t[i] >= u'0' && t[i] <= u'9' && n < 1000) n = n * 10 + (t[i++] - u'0');
      v[k] = std::min<Integer>(n, 255);
    }
    return RGB(static_cast<Byte>(v[0]), static_cast<Byte>(v[1]), static_cast<Byte>(v[2]));
  }
  if (t[0] == u'#') t = t.substr(1);
  // The short form is expanded only at exactly three characters. Other short strings leave the
  // missing digits at 0: "#ff" gives RGB(255,0,0).
  if (t.size() == 3) t = WideString{t[0], t[0], t[1], t[1], t[2], t[2]};
  // The engine reads the first six hex digits and takes what is not a digit as 0.
  Integer v[6] = {0, 0, 0, 0, 0, 0};
  bool any = false;
  // Only the first six characters count, so "#1234567" reads as "123456". A non-digit counts as 0:
  // "#12g4z6" gives RGB(0x12,0x04,0x06).
  for (size_t i = 0; i < 6 && i < t.size(); ++i) {
    int d = HexDigit(t[i]);
    if (d >= 0) any = true;
    v[i] = std::max(d, 0);
  }
  if (!any) return kNoColor;
  return RGB(static_cast<Byte>(v[0] * 16 + v[1]), static_cast<Byte>(v[2] * 16 + v[3]),
             static_cast<Byte>(v[4] * 16 + v[5]));
}

// Clamps a 64-bit length to 0..kMaxLength, so negative results become 0.
Integer ClampLength(Int64 v) { return static_cast<Integer>(std::clamp<Int64>(v, 0, kMaxLength)); }

// Reads an unsigned number with an optional unit into a Length. A leading '-' is no digit, so
// negative lengths fail. Integer digits stop growing at 1e7, and the fraction keeps three digits.
std::optional<Length> ParseLength(const WideString& raw, Integer fontSize) {
  WideString t = Trim(raw);
  size_t i = 0;
  Int64 whole = 0;
  Int64 frac = 0, fracDiv = 1;
  bool digits = false;
  while (i < t.size() && t[i] >= u'0' && t[i] <= u'9') {
    if (whole < 10000000) whole = whole * 10 + (t[i] - u'0');
    digits = true;
    ++i;
  }
  if (i < t.size() && t[i] == u'.') {
    ++i;
    while (i < t.size() && t[i] >= u'0' && t[i] <= u'9') {
      if (fracDiv < 1000) {
        frac = frac * 10 + (t[i] - u'0');
        fracDiv *= 10;
      }
      digits = true;
      ++i;
    }
  }
  if (!digits) return std::nullopt;
  WideString unit = LowerW(Trim(t.substr(i)));
  // A fixed-point value in thousandths. "1.5" gives whole 1, frac 5 and fracDiv 10, so 1000 +
  // 5*1000/10 = 1500.
  Int64 milli = whole * 1000 + frac * 1000 / fracDiv;  // value x 1000
  // Percentages keep only their integer part, capped at 100000. "0.5%" and "0%" both become zero
  // pixels rather than a percentage.
  if (unit == u"%") {
    const auto percent = static_cast<Integer>(std::min<Int64>(milli / 1000, 100000));
    return percent > 0 ? Length::Percent(percent) : Length::Pixels(0);
  }
  // Conversions truncate toward zero. "1.5em" at font size 16 gives 1500*16/1000 = 24, "12pt"
  // gives 12000*4/3000 = 16, and "0.9" gives 0. A bare number is pixels; an unknown unit fails.
  Int64 px = milli / 1000;
  if (unit == u"pt") px = milli * 4 / 3000;
  else if (unit == u"em") px = milli * fontSize / 1000;
  else if (unit == u"ex") px = milli * fontSize / 2000;
  else if (unit == u"in") px = milli * 96 / 1000;
  else if (unit == u"cm") px = milli * 96 / 2540;
  else if (unit == u"mm") px = milli * 96 / 25400;
  else if (unit == u"pc") px = milli * 16 / 1000;
  else if (!unit.empty() && unit != u"px") return std::nullopt;
  return Length::Pixels(ClampLength(px));
}

// Percentages and unparseable text give nullopt, so callers fall back to their defaults.
std::optional<Integer> ParsePixels(const WideString& text, Integer fontSize) {
  const std::optional<Length> l = ParseLength(text, fontSize);
  if (!l || !l->IsPixels()) return std::nullopt;
  return l->Value();
}

// Auto resolves to nothing, pixels to themselves, and a percentage to its share of available,
// clamped: 50% of 300 is 150.
std::optional<Integer> Length::Resolve(Integer available) const {
  switch (unit_) {
    case Unit::Auto:
      return std::nullopt;
    case Unit::Pixels:
      return value_;
    case Unit::Percent:
      return ClampLength(static_cast<Int64>(available) * value_ / 100);
  }
  return std::nullopt;
}

// Reads an attribute as pixels with em taken at 16. A percentage, such as border="50%", counts as
// absent.
std::optional<Integer> AttrInt(const Element* e, const char16_t* name) {
  const Attribute* a = e->FindAttribute(name);
  if (!a) return std::nullopt;
  return ParsePixels(a->Value, 16);
}

WideString AttrText(const Element* e, const char16_t* name) {
  const Attribute* a = e->FindAttribute(name);
  return a ? Trim(a->Value) : WideString();
}

// Returns the index in Fonts of the font for key. It looks for an equal key first, so each key
// creates one GDI font. Styles store this index.
Integer Layout::Impl::FontFor(const FontKey& key) {
  for (size_t i = 0; i < Fonts.size(); ++i)
    if (Fonts[i].Key == key) return static_cast<Integer>(i);
  FontInfo info;
  info.Key = key;
  // A negative height asks for character height rather than cell height, in device pixels through
  // Px.
  info.Font =
      CreateFont(-Px(key.Size), 0, 0, 0, key.Bold ? FW_BOLD : FW_NORMAL, key.Italic ? 1 : 0, 0, 0, DEFAULT_CHARSET,
                 OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, key.Face.c_str());
  // If the font cannot be created, the stock system font stands in, so Font is never null.
  if (!info.Font) info.Font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  HGDIOBJ old = SelectObject(Measure, info.Font);
  TEXTMETRIC tm;
  if (GetTextMetrics(Measure, &tm)) {
    info.Ascent = tm.tmAscent;
    info.Descent = tm.tmDescent;
    info.Height = tm.tmHeight;
  } else {
    info.Ascent = Px(key.Size);
    info.Descent = info.Ascent / 4;
    info.Height = info.Ascent + info.Descent;
  }
  SIZE sz{};
  // The width of one space, for the gaps between words.
  GetTextExtentPoint32W(Measure, u" ", 1, &sz);
  info.SpaceWidth = sz.cx;
  // Restoring the previous selection keeps TextWidth's record of MeasureFont true.
  SelectObject(Measure, old);
  Fonts.push_back(info);
  return static_cast<Integer>(Fonts.size() - 1);
}

// Width in device pixels of count characters in font. An empty run answers 0 without touching the
// DC.
Integer Layout::Impl::TextWidth(Integer font, const char16_t* text, size_t count) {
  if (count == 0) return 0;
  // The font stays selected between measures: runs of one font are the rule.
  const HFONT f = Fonts[static_cast<size_t>(font)].Font;
  // MeasureDefault keeps what the DC held before the first switch.
  if (f != MeasureFont) {
    HGDIOBJ old = SelectObject(Measure, f);
    if (!MeasureFont) MeasureDefault = old;
    MeasureFont = f;
  }
  SIZE sz{};
  // The count is capped at 2^24 so the cast to Integer cannot overflow.
  GetTextExtentPoint32W(Measure, text, static_cast<Integer>(std::min<size_t>(count, 1 << 24)), &sz);
  return sz.cx;
}

Integer Layout::Impl::TextWidth(Integer font, const WideString& text) {
  return TextWidth(font, text.data(), text.size());
}

// An element without a computed style gets the root style at index 0.
const ComputedStyle& Layout::Impl::StyleFor(const Element* e) const {
  const Integer* index = StyleOf.Find(e);
  return Styles[index ? static_cast<size_t>(*index) : 0];
}

// Records e's index before the push, so it names the style pushed next. At CSS dpi, Styles holds
// the styles as computed. Otherwise CssStyles keeps that unscaled copy at the same index, and
// Styles gets a copy scaled to screen pixels.
void Layout::Impl::AddStyle(const Element* e, const ComputedStyle& css) {
  if (e) StyleOf.Set(e, static_cast<Integer>(Styles.size()));
  if (Dpi == kCssDpi) {
    Styles.push_back(css);
    return;
  }
  // ComputeStyle inherits from the unscaled copy, so inherited lengths are never scaled twice.
  CssStyles.push_back(css);
  ComputedStyle s = css;
  // Only pixel lengths are scaled; percentages and auto stay as they are. Font sizes are not
  // touched here, because FontFor already applies Px.
  auto scale = [&](Length& l) {
    if (l.IsPixels()) l = Length::Pixels(ClampLength(Px(l.Value())));
  };
  s.Shift = Px(s.Shift);
  for (Integer* v : {&s.MarginTop, &s.MarginBottom, &s.MarginLeft, &s.MarginRight, &s.PaddingTop, &s.PaddingRight,
                     &s.PaddingBottom, &s.PaddingLeft})
    *v = Px(*v);
  for (Integer& w : s.BorderWidth) w = Px(w);
  scale(s.LineHeight);
  scale(s.TextIndent);
  scale(s.Width);
  scale(s.Height);
  Styles.push_back(s);
}

// The style of a node is that of its nearest element ancestor, or of itself if it is one. Without
// one, or without a style, it is the root style 0.
Integer Layout::Impl::StyleIndex(const Node* n) const {
  const Node* p = n;
  while (p && p->GetNodeType() != NODE_ELEMENT) p = p->GetParentNode();
  if (!p) return 0;
  const Integer* index = StyleOf.Find(static_cast<const Element*>(p));
  return index ? *index : 0;
}

// For a 32-bit picture whose alpha marks some pixels transparent (below half): a
// mask of the same form, white at those pixels and black elsewhere, with those
// pixels of the picture made black. Null for any other picture, and for a 32-bit
// one whose alpha is 0 throughout (alpha left unused).
namespace {

// The Painter ANDs this mask onto the target and then ORs the picture over it, so clear pixels
// keep what lies under them.
HBITMAP TransparencyMask(HBITMAP picture) {
  DIBSECTION ds{};
  // GetObject fills fewer bytes than a DIBSECTION for a bitmap that is no DIB section, and such a
  // bitmap gets no mask.
  if (GetObject(picture, sizeof(ds), &ds) < static_cast<Integer>(sizeof(ds))) return 0;
  if (ds.dsBm.bmBitsPixel != 32 || !ds.dsBm.bmBits || ds.dsBm.bmWidth <= 0) return 0;
  // The height is negative for top-down bitmaps, so the row count uses its magnitude.
  const Integer rows = std::abs(ds.dsBm.bmHeight);
  auto* bits = static_cast<Byte*>(ds.dsBm.bmBits);
  bool anyClear = false, anySet = false;
  for (Integer y = 0; y < rows; ++y) {
    const Byte* row = bits + static_cast<size_t>(y) * static_cast<size_t>(ds.dsBm.bmWidthBytes);
    for (Integer x = 0; x < ds.dsBm.bmWidth; ++x) {
      const Byte alpha = row[4 * x + 3];
      // A pixel is clear below 128. Any non-zero alpha shows that the alpha channel is in use.
      anyClear = anyClear || alpha < 128;
      anySet = anySet || alpha != 0;
    }
  }
  // Without a clear pixel no mask is needed. With no non-zero alpha the channel is unused, and
  // making every pixel clear would hide the picture.
  if (!anyClear || !anySet) return 0;
  BITMAPINFO info{};
  info.bmiHeader = ds.dsBmih;
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* maskBits = nullptr;
  // Made with the picture's own header, so each row of the mask matches a row of the picture.
  HBITMAP mask = CreateDIBSection(0, &info, DIB_RGB_COLORS, &maskBits, 0, 0);
  if (!mask || !maskBits) {
    if (mask) DeleteObject(mask);
    return 0;
  }
  DIBSECTION ms{};
  GetObject(mask, sizeof(ms), &ms);
  for (Integer y = 0; y < rows; ++y) {
    Byte* row = bits + static_cast<size_t>(y) * static_cast<size_t>(ds.dsBm.bmWidthBytes);
    Byte* out = static_cast<Byte*>(maskBits) + static_cast<size_t>(y) * static_cast<size_t>(ms.dsBm.bmWidthBytes);
    for (Integer x = 0; x < ds.dsBm.bmWidth; ++x) {
      const bool clear = row[4 * x + 3] < 128;
      const Byte level = clear ? 255 : 0;
      // White for clear pixels, so the AND keeps the target there; black elsewhere, so the AND
      // clears the target for the picture's colours.
      out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = level;
      out[4 * x + 3] = 0;
      // Changes the picture in place. Its clear pixels become black so that the OR leaves the
      // target unchanged there.
      if (clear) row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = 0;
    }
  }
  return mask;
}

}  // namespace

// Returns the loaded picture for an IMG's src, or null. It answers null without a loader, without
// a src, or when loading failed.
ImageEntry* Layout::Impl::ImageFor(const Element* img) {
  if (!Loader) return nullptr;
  WideString src = AttrText(img, u"src");
  if (src.empty()) return nullptr;
  src = Doc->ResolveAddress(src);
  auto it = Images.find(src);
  // Each resolved address is loaded once. A failure is cached too, as an entry with a null bitmap,
  // so it is not tried again.
  if (it == Images.end()) {
    ImageEntry entry;
    // A loader that throws counts as a failure.
    try {
      entry.Bitmap = Loader(src);
    } catch (...) {
      entry.Bitmap = 0;
    }
    if (entry.Bitmap) {
      BITMAP bm{};
      // If the size cannot be read, Width and Height keep their initial values.
      if (GetObject(entry.Bitmap, sizeof(bm), &bm) >= static_cast<Integer>(sizeof(bm))) {
        entry.Width = bm.bmWidth;
        entry.Height = std::abs(bm.bmHeight);
      }
      entry.Mask = TransparencyMask(entry.Bitmap);
    }
    it = Images.emplace(src, entry).first;
  }
  return it->second.Bitmap ? &it->second : nullptr;
}

// The lines of text shown inside a replaced element's frame. Tabs become spaces, and an empty
// result means no caption.
std::vector<WideString> ReplacedCaption(const Element* e) {
  auto shown = [](WideString text) {
    std::replace(text.begin(), text.end(), u'\t', u' ');
    return text;
  };
  auto attr = [&](const char16_t* name) -> std::optional<WideString> {
    const Attribute* a = e->FindAttribute(name);
    if (!a) return std::nullopt;
    return a->Value;
  };
  switch (e->GetTagId()) {
    case TAGID_IMG: {
      // An alt made only of spaces counts as missing.
      const WideString alt = shown(Trim(attr(u"alt").value_or(WideString())));
      if (alt.empty()) return {};
      return {alt};
    }
    case TAGID_INPUT: {
      const WideString type = Trim(attr(u"type").value_or(WideString()));
      const std::optional<WideString> value = attr(u"value");
      // Buttons without a value show the browser's usual captions.
      if (SameTextW(type, u"submit")) return {shown(value.value_or(u"Submit Query"))};
      if (SameTextW(type, u"reset")) return {shown(value.value_or(u"Reset"))};
      if (SameTextW(type, u"button")) return {shown(value.value_or(WideString()))};
      if (type.empty() || SameTextW(type, u"text")) return {shown(value.value_or(WideString()))};
      // One '*' for each character of the value.
      if (SameTextW(type, u"password")) return {WideString(value ? value->size() : 0, u'*')};
      // Other input types, such as checkboxes, have no caption.
      return {};
    }
    case TAGID_BUTTON:
      return {shown(Trim(e->GetInnerText()))};
    case TAGID_TEXTAREA: {
      // Its text, line by line, as written.
      WideString text;
      // Only the textarea's direct text children count, joined without separators.
      for (const Node* n : e->GetChildNodes())
        if (n->GetNodeType() == NODE_TEXT) text += static_cast<const TextNode*>(n)->GetData();
      std::vector<WideString> lines;
      size_t from = 0;
      // The <= bound makes text ending in '\n' give a final empty line. That line, like any other
      // trailing blank lines, is dropped below. Empty text gives one empty line and so no lines at
      // all.
      while (from <= text.size()) {
        size_t end = text.find(u'\n', from);
        if (end == WideString::npos) end = text.size();
        WideString line = text.substr(from, end - from);
        // Handles "\r\n" endings: "a\r\nb\n" gives "a", "b" and then "", and the last one is
        // dropped. Blank lines inside the text stay.
        if (!line.empty() && line.back() == u'\r') line.pop_back();
        lines.push_back(shown(line));
        from = end + 1;
      }
      while (!lines.empty() && lines.back().empty()) lines.pop_back();
      return lines;
    }
    default:
      return {};
  }
}

// BUTTON elements and INPUT of type submit, reset or button. Their placeholder frame is drawn
// raised rather than sunken.
bool IsButtonControl(const Element* e) {
  if (e->GetTagId() == TAGID_BUTTON) return true;
  if (e->GetTagId() != TAGID_INPUT) return false;
  const WideString type = AttrText(e, u"type");
  return SameTextW(type, u"submit") || SameTextW(type, u"reset") || SameTextW(type, u"button");
}

// hspace and vspace of an IMG in screen pixels; zero for any other element.
void ImageSpace(const Element* img, Integer dpi, Integer& hspace, Integer& vspace) {
  hspace = vspace = 0;
  if (img->GetTagId() != TAGID_IMG) return;
  // Capped at a quarter of kMaxLength, so twice this plus a clamped size stays within the sum's
  // range.
  hspace = std::min<Integer>(ScreenPixels(AttrInt(img, u"hspace").value_or(0), dpi), kMaxLength / 4);
  vspace = std::min<Integer>(ScreenPixels(AttrInt(img, u"vspace").value_or(0), dpi), kMaxLength / 4);
}

// The image's size with hspace added on both sides and vspace above and below.
void Layout::Impl::ImageOuterSize(const Element* img, Integer available, Integer& w, Integer& h) {
  ImageSize(img, available, w, h);
  Integer hspace = 0, vspace = 0;
  ImageSpace(img, Dpi, hspace, vspace);
  w = ClampLength(static_cast<Int64>(w) + 2 * hspace);
  h = ClampLength(static_cast<Int64>(h) + 2 * vspace);
}

// Resolves the image's width and height in screen pixels. Given sizes are kept, and a missing side
// follows the picture's aspect ratio. A missing picture is 20 by 20 CSS pixels, unless it has a
// caption to hold.
void Layout::Impl::ImageSize(const Element* img, Integer available, Integer& w, Integer& h) {
  const ComputedStyle& s = StyleFor(img);
  const std::optional<Integer> ownW = s.Width.Resolve(available), ownH = s.Height.Resolve(available);
  w = ownW.value_or(0);
  h = ownH.value_or(0);
  // Both sizes given: the picture is not even looked up.
  if (ownW && ownH) return;
  ImageEntry* pic = ImageFor(img);
  // A picture's pixels are CSS pixels: it is drawn stretched to the screen's.
  Integer nw = Px(pic ? pic->Width : 20), nh = Px(pic ? pic->Height : 20);
  // The caption size applies only when neither side is given, and only if some line has width. A
  // caption of empty lines falls through to the 20 by 20 frame.
  if (!pic && !ownW && !ownH) {
    // A missing picture's frame holds its alt text, a form control's its value.
    const std::vector<WideString> caption = ReplacedCaption(img);
    Integer widest = 0;
    for (const WideString& line : caption) widest = std::max(widest, TextWidth(s.Font, line));
    if (widest > 0) {
      const FontInfo& f = Fonts[static_cast<size_t>(s.Font)];
      w = ClampLength(static_cast<Int64>(widest) + 2 * Px(kCaptionInset));
      // One font height per caption line plus the inset above and below: three lines at height 20
      // with an inset of 2 give 64.
      h = ClampLength(static_cast<Int64>(f.Height) * static_cast<Int64>(caption.size()) + 2 * Px(kCaptionInset));
      return;
    }
  }
  // Neither side given: the natural size. Otherwise the missing side keeps the picture's ratio:
  // 200x100 with width 50 gives height 100*50/200 = 25.
  if (!ownW && !ownH) {
    w = nw;
    h = nh;
  } else if (!ownW) {
    // The nh and nw checks avoid dividing by zero for a picture with an empty side.
    w = nh > 0 ? ClampLength(static_cast<Int64>(nw) * h / nh) : nw;
  } else {
    h = nw > 0 ? ClampLength(static_cast<Int64>(nh) * w / nw) : nh;
  }
}

namespace {

// What the element's tag and presentational attributes give its style: fonts of
// B, I, headings, FONT and the like, colours and margins of BODY, cells' backgrounds.
void TagDefaults(StyleBuild& b, COLORREF link) {
  // Writes through build's references: s, the font key and px, the font size that ComputeStyle
  // clamps and applies afterwards.
  ComputedStyle& s = b.S;
  FontKey& key = b.Key;
  Integer& px = b.Px;
  const Element* e = b.E;
  const ELEMENT_TAG_ID id = e->GetTagId();
  switch (id) {
    case TAGID_B:
    case TAGID_STRONG:
      key.Bold = true;
      break;
    case TAGID_I:
    case TAGID_EM:
    case TAGID_CITE:
    case TAGID_VAR:
    case TAGID_DFN:
    case TAGID_ADDRESS:
      key.Italic = true;
      break;
    case TAGID_U:
    case TAGID_INS:
      s.Underline = true;
      break;
    case TAGID_S:
    case TAGID_STRIKE:
    case TAGID_DEL:
      s.Strike = true;
      break;
    case TAGID_TT:
    case TAGID_CODE:
    case TAGID_KBD:
    case TAGID_SAMP:
      key.Face = "Courier New";
      break;
    case TAGID_PRE:
    case TAGID_XMP:
    case TAGID_LISTING:
    case TAGID_PLAINTEXT:
      key.Face = "Courier New";
      s.Pre = true;
      s.PreWrap = false;
      break;
    case TAGID_SUB:
    case TAGID_SUP:
      // One font step smaller, at least step 1: 16px is step 3, so it becomes step 2 at 13px.
      px = std::max<Integer>(1, kFontSteps[static_cast<size_t>(std::max<Integer>(1, NearestStep(px) - 1))]);
      // The shift comes from the inherited font size in key, not the reduced px, and is added to
      // the inherited shift, so nested ones add up. At 16, SUP rises 5 and SUB drops 4.
      s.Shift += id == TAGID_SUP ? -key.Size / 3 : key.Size / 4;
      break;
    case TAGID_BIG:
      // BIG is one step up, capped at step 7 (48px); SMALL is one step down, at least step 1.
      px = kFontSteps[static_cast<size_t>(std::min<Integer>(7, NearestStep(px) + 1))];
      break;
    case TAGID_SMALL:
      px = kFontSteps[static_cast<size_t>(std::max<Integer>(1, NearestStep(px) - 1))];
      break;
    // Headings take fixed sizes whatever the parent's size.
    case TAGID_H1: px = 32; key.Bold = true; break;
    case TAGID_H2: px = 24; key.Bold = true; break;
    case TAGID_H3: px = 19; key.Bold = true; break;
    case TAGID_H4: px = 16; key.Bold = true; break;
    case TAGID_H5: px = 13; key.Bold = true; break;
    case TAGID_H6: px = 11; key.Bold = true; break;
    case TAGID_CENTER:
      s.TextAlign = Align::Center;
      break;
    case TAGID_A:
      // Only an A with href looks like a link; a bare anchor changes nothing.
      if (e->FindAttribute(u"href")) {
        s.Color = link;
        s.Underline = true;
      }
      break;
    case TAGID_FONT: {
      WideString size = AttrText(e, u"size");
      if (!size.empty()) {
        Integer step = 3;
        // A signed size counts from step 3: "+2" gives step 5 (24px), and "-1" gives step 2
        // (13px). Plain numbers are steps clamped to 1..7, so "9" gives 48px. Text without digits,
        // such as "+x", leaves the size alone.
        bool rel = size[0] == u'+' || size[0] == u'-';
        Integer n = 0;
        bool digits = false;
        for (size_t i = rel ? 1 : 0; i < size.size() && size[i] >= u'0' && size[i] <= u'9' && n < 100; ++i) {
          n = n * 10 + (size[i] - u'0');
          digits = true;
        }
        if (digits) {
          step = rel ? (size[0] == u'+' ? 3 + n : 3 - n) : n;
          px = kFontSteps[static_cast<size_t>(std::clamp<Integer>(step, 1, 7))];
        }
      }
      WideString face = AttrText(e, u"face");
      if (!face.empty()) key.Face = FaceName(face);
      // An unreadable colour leaves the inherited colour in place.
      COLORREF c = ParseColor(AttrText(e, u"color"));
      if (c != kNoColor) s.Color = c;
      break;
    }
    case TAGID_BODY: {
      COLORREF c = ParseColor(AttrText(e, u"text"));
      if (c != kNoColor) s.Color = c;
      // Overwritten even without bgcolor, so the body's background is then kNoColor and the canvas
      // falls back to white.
      s.Background = ParseColor(AttrText(e, u"bgcolor"));
      // leftmargin wins over marginwidth, with a default of 10, and sets both sides; rightmargin
      // then overrides the right side only.
      s.MarginLeft = s.MarginRight = AttrInt(e, u"leftmargin").value_or(AttrInt(e, u"marginwidth").value_or(10));
      if (auto r = AttrInt(e, u"rightmargin")) s.MarginRight = *r;
      // The same scheme vertically: topmargin, then marginheight, then 15; bottommargin overrides
      // the bottom side.
      s.MarginTop = s.MarginBottom = AttrInt(e, u"topmargin").value_or(AttrInt(e, u"marginheight").value_or(15));
      if (auto b = AttrInt(e, u"bottommargin")) s.MarginBottom = *b;
      break;
    }
    case TAGID_TD:
    case TAGID_TH:
    case TAGID_TR:
    case TAGID_TABLE:
      // Rows take their bgcolor as well. A cell's NoWrap depends only on its own nowrap attribute,
      // not on what it inherits.
      s.Background = ParseColor(AttrText(e, u"bgcolor"));
      if (id == TAGID_TD || id == TAGID_TH) s.NoWrap = e->FindAttribute(u"nowrap") != nullptr;
      if (id == TAGID_TH) key.Bold = true;
      // A table's cells align their text anew: CENTER around it places the table only.
      if (id == TAGID_TABLE) s.TextAlign = Align::Left;
      break;
    case TAGID_UL:
    case TAGID_OL:
    case TAGID_DIR:
    case TAGID_MENU:
      // Lists indent their items by 40 pixels of padding.
      s.PaddingLeft = 40;
      break;
    case TAGID_BLOCKQUOTE:
      s.MarginLeft = s.MarginRight = 40;
      break;
    case TAGID_DD:
      s.MarginLeft = 40;
      break;
    default:
      break;
  }
}

}  // namespace

// Rebuilds every style from scratch: the root style at index 0, then one per element. SheetTexts
// is not cleared here, so sheet text read earlier is reused on later runs.
void Layout::Impl::ComputeStyles() {
  Styles.clear();
  CssStyles.clear();
  StyleOf.clear();
  // The root style: the engine's default font and colours.
  ComputedStyle root;
  // The root is a block with a 16px, regular Times New Roman font and black text. Elements with no
  // style fall back to it.
  root.Kind = BoxKind::Block;
  FontKey rootKey{16, false, false, "Times New Roman"};
  root.Font = FontFor(rootKey);
  root.Color = RGB(0, 0, 0);
  // No element maps to the root.
  AddStyle(nullptr, root);

  Element* body = Doc->GetBody();
  // Links are blue unless BODY's link attribute gives a readable colour.
  COLORREF link = RGB(0, 0, 255);
  if (body) {
    COLORREF c = ParseColor(AttrText(body, u"link"));
    if (c != kNoColor) link = c;
  }
  LinkColor = static_cast<Integer>(link);

  // The rules of the document's sheets; local sheets are read once per layout object.
  CssRuleSet rules;
  rules.Build(Doc, [this](const WideString& address) {
    auto it = SheetTexts.find(address);
    if (it == SheetTexts.end()) it = SheetTexts.emplace(address, ReadLocalSheet(address)).first;
    return it->second;
  });
  std::vector<const Style*> matched;

  Element* top = Doc->GetDocumentElement();
  // Without a document element only the root style exists.
  if (!top) return;
  // One style per element: room for all of them up front, so the table neither moves
  // its styles nor rehashes while it fills.
  size_t elements = 0;
  WalkTree(top, [&](const Node* n) {
    if (n->GetNodeType() != NODE_ELEMENT) return false;
    ++elements;
    return true;
  });
  Styles.reserve(Styles.size() + elements);
  if (Dpi != kCssDpi) CssStyles.reserve(CssStyles.size() + elements);
  StyleOf.reserve(elements);
  WalkTree(top, [&](const Node* n) {
    if (n->GetNodeType() != NODE_ELEMENT) return false;
    ComputeStyle(static_cast<const Element*>(n), rules, matched);
    return true;
  });
}

// Computes one element's style from its parent's style and appends it. A parent without a style
// counts as the root.
void Layout::Impl::ComputeStyle(const Element* e, const CssRuleSet& rules, std::vector<const Style*>& matched) {
  const COLORREF link = static_cast<COLORREF>(LinkColor);
  const Element* parent = e->GetParentElement();
  const Integer* parentIndex = parent ? StyleOf.Find(parent) : nullptr;
  // Inherits from the unscaled styles, so lengths are scaled once, in AddStyle.
  const std::vector<ComputedStyle>& inherited = Dpi == kCssDpi ? Styles : CssStyles;
  const ComputedStyle& ps = inherited[parentIndex ? static_cast<size_t>(*parentIndex) : 0];
  // Everything under a hidden element is hidden too. A copy of the parent's style is stored and
  // nothing else is read.
  if (ps.Kind == BoxKind::Gone) {
    ComputedStyle none = ps;
    AddStyle(e, none);
    return;
  }
  // Only the properties copied below are inherited; backgrounds, margins, padding, borders, sizes
  // and the box kind start afresh.
  ComputedStyle s;
  s.Color = ps.Color;
  s.TextAlign = ps.TextAlign;
  s.Pre = ps.Pre;
  s.PreWrap = ps.PreWrap;
  s.NoWrap = ps.NoWrap;
  s.Underline = ps.Underline;
  s.Strike = ps.Strike;
  s.Shift = ps.Shift;
  s.LineHeight = ps.LineHeight;
  s.LineScale = ps.LineScale;
  s.TextIndent = ps.TextIndent;
  s.ListType = ps.ListType;
  s.ListInside = ps.ListInside;
  // Face, weight and slant come from the parent's font.
  FontKey key = Fonts[static_cast<size_t>(ps.Font)].Key;
  ELEMENT_TAG_ID id = e->GetTagId();

  // Elements that produce no box. TEXTAREA is exempt from the hidden-text check, so it still gets
  // a box.
  if (!e->IsHtml() || (IsHiddenTextElement(e) && id != TAGID_TEXTAREA) || id == TAGID_HEAD || id == TAGID_SCRIPT || id == TAGID_STYLE ||
      id == TAGID_TITLE || id == TAGID_META || id == TAGID_LINK || id == TAGID_BASE || id == TAGID_PARAM ||
      id == TAGID_COL || id == TAGID_COLGROUP || id == TAGID_AREA || id == TAGID_MAP || id == TAGID_NOSCRIPT ||
      id == TAGID_NOFRAMES || id == TAGID_NOEMBED || id == TAGID_BGSOUND ||
      (id == TAGID_INPUT && SameTextW(AttrText(e, u"type"), u"hidden"))) {
    s.Kind = BoxKind::Gone;
  } else if (id == TAGID_LI) {
    s.Kind = BoxKind::ListItem;
  } else if (id == TAGID_TABLE) {
    s.Kind = BoxKind::Table;
  } else if (id == TAGID_TR) {
    s.Kind = BoxKind::Row;
  } else if (id == TAGID_TD || id == TAGID_TH) {
    s.Kind = BoxKind::Cell;
  } else if (id == TAGID_HTML || id == TAGID_BODY || id == TAGID_CAPTION || id == TAGID_THEAD ||
             id == TAGID_TBODY || id == TAGID_TFOOT || IsBlockElement(e)) {
    s.Kind = BoxKind::Block;
  }
  Integer px = key.Size;
  // The fourth member is the parent's font size, taken from its font's key.
  StyleBuild build{s, key, px, ps.Font >= 0 ? Fonts[static_cast<size_t>(ps.Font)].Key.Size : px, e};
  TagDefaults(build, link);
  // Text alignment from align= on blocks and cells (a table's align places the table).
  if (id != TAGID_TABLE && id != TAGID_IMG && id != TAGID_HR) {
    // "justify" is laid out as left. An unknown value keeps the inherited alignment.
    WideString align = AttrText(e, u"align");
    if (SameTextW(align, u"center") || SameTextW(align, u"middle")) s.TextAlign = Align::Center;
    else if (SameTextW(align, u"right")) s.TextAlign = Align::Right;
    else if (SameTextW(align, u"left") || SameTextW(align, u"justify")) s.TextAlign = Align::Left;
  }
  // Header cells centre only without any align attribute: align="top" leaves the inherited
  // alignment, not centring.
  if (id == TAGID_TH && !e->FindAttribute(u"align")) s.TextAlign = Align::Center;
  // Margins of blocks: the engine's defaults; lists nested in lists have none.
  Integer m = BlockDefaultMargin(id, px);
  // Lists nested anywhere inside another UL or OL get no vertical margin; top-level lists get one
  // font size. DIR and MENU are not counted.
  if ((id == TAGID_UL || id == TAGID_OL) && parent) {
    bool nested = false;
    for (const Element* a = parent; a && !nested; a = a->GetParentElement())
      nested = a->GetTagId() == TAGID_UL || a->GetTagId() == TAGID_OL;
    m = nested ? 0 : px;
  }
  // Uses px after TagDefaults, so an H1 at 32px gets 32*2/3 = 21. BODY keeps the margins from its
  // attributes.
  if (id != TAGID_BODY) s.MarginTop = s.MarginBottom = m;
  // Widths and heights from attributes.
  if (id == TAGID_IMG || id == TAGID_TABLE || id == TAGID_TD || id == TAGID_TH || id == TAGID_HR ||
      id == TAGID_TR) {
    // Unparseable values become auto; "50%" stays a percentage, resolved later against the space
    // available.
    WideString w = AttrText(e, u"width"), h = AttrText(e, u"height");
    if (!w.empty()) s.Width = ParseLength(w, px).value_or(Length::Auto());
    if (!h.empty()) s.Height = ParseLength(h, px).value_or(Length::Auto());
  }

  // The style rules by specificity and order, then the inline style; declarations
  // marked important come last, in the same order.
  rules.Matching(e, matched);
  // The inline style is parsed only when the attribute has text.
  std::optional<Style> inlineStyle;
  if (const Attribute* a = e->FindAttribute(u"style"); a && !a->Value.empty()) inlineStyle.emplace(a->Value);
  // Normal declarations first, then the important ones, with the inline style after the sheets in
  // each pass. An important sheet rule therefore beats a normal inline one.
  for (bool important : {false, true}) {
    for (const Style* st : matched) ApplyStyle(build, *st, important);
    if (inlineStyle) ApplyStyle(build, *inlineStyle, important);
  }
  // Clamps the font size to 1..kMaxFontSize, whatever the rules set, before the font is found or
  // created.
  key.Size = std::clamp<Integer>(px, 1, kMaxFontSize);
  s.Font = FontFor(key);
  AddStyle(e, s);
}

}  // namespace mshtml
