// What the layout's sources share: computed styles, fonts, the boxes and pieces a
// layout places, and the layout state behind mshtml::Layout.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/mshtml/Layout.h"
#include "platform/win/GdiText.h"

namespace mshtml {

inline constexpr COLORREF kNoColor = 0xFFFFFFFFu;

// The resolution at which a CSS pixel is one screen pixel.
inline constexpr Integer kCssDpi = 96;
// The resolutions the layout draws at (a quarter to ten times a CSS pixel).
inline constexpr Integer kMinDpi = 24, kMaxDpi = 960;
// CSS pixels as screen pixels at dpi dots per inch, to the nearest (halves away from
// zero), within the Integer range.
inline Integer ScreenPixels(Int64 css, Integer dpi) {
  if (dpi == kCssDpi) return static_cast<Integer>(std::clamp<Int64>(css, INT32_MIN, INT32_MAX));
  const Int64 scaled = css * dpi, half = kCssDpi / 2;
  const Int64 v = scaled >= 0 ? (scaled + half) / kCssDpi : -((-scaled + half) / kCssDpi);
  return static_cast<Integer>(std::clamp<Int64>(v, INT32_MIN, INT32_MAX));
}
// Screen pixels as CSS pixels, the inverse of ScreenPixels to the nearest.
inline Integer CssPixels(Int64 screen, Integer dpi) {
  if (dpi == kCssDpi || dpi <= 0) return static_cast<Integer>(std::clamp<Int64>(screen, INT32_MIN, INT32_MAX));
  const Int64 scaled = screen * kCssDpi, half = dpi / 2;
  const Int64 v = scaled >= 0 ? (scaled + half) / dpi : -((-scaled + half) / dpi);
  return static_cast<Integer>(std::clamp<Int64>(v, INT32_MIN, INT32_MAX));
}

enum class Align : Byte { Left, Center, Right };
// How an element lays out; Gone for display:none and what is never shown.
enum class BoxKind : Byte { Inline, Block, Gone, ListItem, Table, Cell, Row };

// A font the layout asked GDI for, with its metrics.
struct FontKey {
  Integer Size = 16;  // pixels (character height)
  bool Bold = false;
  bool Italic = false;
  std::string Face;
  bool operator==(const FontKey& o) const {
    return Size == o.Size && Bold == o.Bold && Italic == o.Italic && Face == o.Face;
  }
};

struct FontInfo {
  FontKey Key;
  HFONT Font = 0;
  Integer Ascent = 0;
  Integer Descent = 0;
  Integer Height = 0;
  Integer SpaceWidth = 0;
};

// A length of markup or of a style: pixels, a percentage of the size that contains
// it, or auto (the size the content or the picture gives).
class Length {
 public:
  constexpr Length() = default;  // auto
  static constexpr Length Auto() { return Length(); }
  static constexpr Length Pixels(Integer px) { return Length(Unit::Pixels, px); }
  static constexpr Length Percent(Integer percent) { return Length(Unit::Percent, percent); }

  constexpr bool IsAuto() const { return unit_ == Unit::Auto; }
  constexpr bool IsPixels() const { return unit_ == Unit::Pixels; }
  constexpr bool IsPercent() const { return unit_ == Unit::Percent; }
  // The pixels or the percentage; 0 for auto.
  constexpr Integer Value() const { return value_; }
  // The pixels the length comes to where what contains it is available wide (or
  // high), within 0..kMaxLength; nullopt for auto.
  std::optional<Integer> Resolve(Integer available) const;
  constexpr bool operator==(const Length&) const = default;

 private:
  enum class Unit : Byte { Auto, Pixels, Percent };
  constexpr Length(Unit unit, Integer value) : unit_(unit), value_(value) {}
  Unit unit_ = Unit::Auto;
  Integer value_ = 0;
};

enum BorderLine : Byte { kBorderNone, kBorderSolid, kBorderDashed, kBorderDotted, kBorderDouble };
enum ListMarkerType : Byte {
  kListAuto,  // as the list's type= and nesting say
  kListNone,
  kListDisc,
  kListCircle,
  kListSquare,
  kListDecimal,
  kListLowerAlpha,
  kListUpperAlpha,
  kListLowerRoman,
  kListUpperRoman
};
enum ImageAlign : Byte { kAlignBaseline, kAlignTop, kAlignMiddle };
enum FloatSide : Byte { kFloatNone, kFloatLeft, kFloatRight };
enum ClearSide : Byte { kClearNone, kClearLeft, kClearRight, kClearBoth };

// What an element's content is drawn with, and how the element itself lays out.
struct ComputedStyle {
  BoxKind Kind = BoxKind::Inline;
  Integer Font = 0;  // index in the font table
  COLORREF Color = 0;
  COLORREF Background = kNoColor;  // the element's own background
  Align TextAlign = Align::Left;
  bool Pre = false;
  bool NoWrap = false;
  bool Underline = false;
  bool Strike = false;
  Integer Shift = 0;  // baseline shift: negative up (SUP), positive down (SUB)
  Integer MarginTop = 0, MarginBottom = 0, MarginLeft = 0, MarginRight = 0;
  Integer PaddingTop = 0, PaddingRight = 0, PaddingBottom = 0;
  Integer PaddingLeft = 0;  // lists have 40
  // Borders of style rules, by side (top, right, bottom, left): the width as given
  // (medium, 3, when none is), the line (BorderLine) and the colour (kNoColor: the
  // text's). A side takes room and is drawn only when its line is not none.
  Integer BorderWidth[4] = {3, 3, 3, 3};
  Byte BorderStyle[4] = {0, 0, 0, 0};
  COLORREF BorderColor[4] = {kNoColor, kNoColor, kNoColor, kNoColor};
  // Inherited: line-height in pixels (auto: the font's own) or, for a bare number,
  // per mille of each element's font size; the first line's indent (pixels, or
  // percent of the block's width); the list marker and where it stands.
  Length LineHeight;
  Integer LineScale = 0;
  Length TextIndent = Length::Pixels(0);
  Byte ListType = 0;  // ListMarkerType
  bool ListInside = false;
  Byte VAlign = 0;  // ImageAlign from vertical-align, for images and controls
  Byte Float = 0;   // FloatSide
  Byte Clear = 0;   // ClearSide: the floats a block moves below
  bool PreWrap = false;  // with Pre: the lines still wrap at the width (pre-wrap)
  // Lengths from width/height attributes or styles.
  Length Width, Height;
  bool operator==(const ComputedStyle&) const = default;
};
// The room a side's border takes: 0 unless its line is drawn. side: 0 top, 1 right,
// 2 bottom, 3 left.
inline Integer BorderEdge(const ComputedStyle& s, int side) {
  return s.BorderStyle[side] == kBorderNone ? 0 : s.BorderWidth[side];
}
// The line height for a font of size px: nullopt for the font's own.
inline std::optional<Integer> LineHeightFor(const ComputedStyle& s, Integer px) {
  if (s.LineScale > 0) return static_cast<Integer>(static_cast<Int64>(px) * s.LineScale / 1000);
  return s.LineHeight.Resolve(px);
}

class Style;
class CssRuleSet;
// The style of one element while its declarations are applied (Layout_style_props.cpp).
struct StyleBuild {
  ComputedStyle& S;
  FontKey& Key;
  Integer& Px;       // the element's font size in pixels
  Integer ParentPx;  // its parent's (em and % of font-size)
  const Element* E;
};
// Applies the declarations of a style: with important, those marked !important,
// else the others. A value the engine cannot read leaves its declaration out.
void ApplyStyle(StyleBuild& b, const Style& style, bool important);
// The first family of a font-family list, without quotes, generic families named as
// the faces that stand for them.
std::string FaceName(const WideString& list);

// A placed piece of inline content.
struct Fragment {
  enum Kind : Byte { Text, Image, Break, Marker, Glyph };
  Kind Type = Text;
  const Node* Owner = nullptr;  // the text node, the IMG, the BR or the LI
  Integer Start = 0, Length = 0;  // text units of the node's data (Text)
  Integer SpaceAfter = 0;         // collapsed blank after the piece, in pixels
  Integer SpaceUnits = 0;         // text units of that blank in the data
  Integer Style = 0;
  RECT Box{};                     // document coordinates; text: its font cell
  Integer LineTop = 0, LineBottom = 0;
  WideString Chars;               // text drawn, one unit for each of the data's (Text and Marker)
  bool Floating = false;          // an image with align=left or right, beside the lines
  Byte Shape = 0;                 // Glyph: one of GlyphShape; Marker: one of MarkerShape
};

// How a tag glyph is drawn: a tag pointing into what it marks (opening, closing), a
// plain label, or the line-break arrow.
enum GlyphShape : Byte { kGlyphOpen, kGlyphClose, kGlyphLabel, kGlyphBreak };
// How an unordered list's marker is drawn (Marker fragments without text).
enum MarkerShape : Byte { kMarkerDisc, kMarkerCircle, kMarkerSquare };

// A placed block-level box: block, table, row, cell, image-less rule (HR).
struct BlockBox {
  const Element* Owner = nullptr;
  BoxKind Kind = BoxKind::Block;
  RECT Box{};  // border box, document coordinates
  Integer Border = 0;        // border width drawn (tables, cells)
  bool Raised = false;       // table frame (raised) or cell frame (sunken)
  COLORREF Background = kNoColor;
  Integer Depth = 0;
  bool Floated = false;      // a floating block or inside one: painted after the flow's blocks
  bool Rule = false;         // HR
  bool NoShade = false;
};

struct ImageEntry {
  HBITMAP Bitmap = 0;
  // A picture with transparent pixels (a 32-bit bitmap whose alpha says so): white
  // where the picture is transparent, black elsewhere; Bitmap is black there. Drawn
  // by ANDing the mask, then ORing the picture.
  HBITMAP Mask = 0;
  Integer Width = 0, Height = 0;
};

// Element -> style index, looked up for every element and piece the layout places: an
// open-addressing table of pointers (linear probing, at most half full), with no
// allocation per entry.
class StyleIndexMap {
 public:
  const Integer* Find(const Element* e) const {
    if (slots_.empty() || !e) return nullptr;
    for (size_t i = Home(e);; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i].first == e) return &slots_[i].second;
      if (!slots_[i].first) return nullptr;
    }
  }
  size_t count(const Element* e) const { return Find(e) ? 1 : 0; }
  void Set(const Element* e, Integer value) {
    if (!e) return;
    if ((used_ + 1) * 2 > slots_.size()) Rehash(std::max<size_t>(16, slots_.size() * 2));
    size_t i = Home(e);
    while (slots_[i].first && slots_[i].first != e) i = (i + 1) & (slots_.size() - 1);
    if (!slots_[i].first) ++used_;
    slots_[i] = {e, value};
  }
  void reserve(size_t n) {
    size_t want = 16;
    while (want < n * 2) want *= 2;
    if (want > slots_.size()) Rehash(want);
  }
  void clear() {
    slots_.clear();
    used_ = 0;
  }

 private:
  size_t Home(const Element* e) const {
    const uint64_t h = (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(e)) >> 3) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 32) & (slots_.size() - 1);
  }
  void Rehash(size_t size) {
    std::vector<std::pair<const Element*, Integer>> old(size, {nullptr, 0});
    old.swap(slots_);
    used_ = 0;
    for (const auto& [e, v] : old)
      if (e) Set(e, v);
  }
  std::vector<std::pair<const Element*, Integer>> slots_;  // capacity a power of two
  size_t used_ = 0;
};

struct Layout::Impl {
  explicit Impl(Document* d) : Doc(d) {}
  ~Impl();

  Document* Doc;
  ImageLoader Loader;
  Integer ViewWidth = 0, ViewHeight = 0;
  bool Glyphs = false;
  bool ZeroBorders = false;
  GlyphView TagGlyphs;
  Integer GlyphFont = -1;  // the glyphs' label font, once a glyph was laid out
  bool Valid = false;
  UInt64 LaidOutChange = ~UInt64{0};
  Integer ScrollX = 0, ScrollY = 0;
  bool Truncated = false;
  // The resolution the page is drawn at: FixedDpi, or the screen's when that is 0.
  // Every length of the page is in CSS pixels, kCssDpi to the inch; the layout places
  // and draws in screen pixels, Dpi to the inch (fonts, lengths and pictures alike).
  Integer FixedDpi = 0;
  Integer Dpi = kCssDpi;  // of the last whole layout
  // FixedDpi, or the screen's; within kMinDpi..kMaxDpi.
  Integer WantedDpi() const;
  Integer Px(Int64 css) const { return ScreenPixels(css, Dpi); }

  // Results of the last layout.
  std::vector<ComputedStyle> Styles;  // [0] is the root's; screen pixels
  // The same styles in CSS pixels, as the elements inherit them, when the layout is at
  // a resolution other than kCssDpi (empty at kCssDpi, where the two are one).
  std::vector<ComputedStyle> CssStyles;
  StyleIndexMap StyleOf;                                 // element -> style index
  std::vector<FontInfo> Fonts;
  std::vector<Fragment> Fragments;
  std::vector<BlockBox> Boxes;
  std::unordered_map<const Element*, Integer> BoxOf;
  // Per element laid out inline: its rectangles, one per line.
  std::unordered_map<const Element*, std::vector<RECT>> InlineRects;
  std::unordered_map<std::u16string, ImageEntry> Images;
  // Local sheets read, by address (nullopt: none to read).
  std::unordered_map<std::u16string, std::optional<WideString>> SheetTexts;
  std::unordered_map<const Element*, std::pair<Integer, Integer>> Intrinsic;  // min/max widths
  // Inline elements holding block-level content: laid out as blocks without margins.
  std::unordered_map<const Element*, bool> HoldsBlock;
  // Text node -> its fragments, in order.
  std::unordered_map<const Node*, std::vector<Integer>> TextFragments;
  Integer ContentWidth = 0, ContentHeight = 0;
  Integer LinkColor = 0;
  HDC Measure = 0;
  HFONT MeasureFont = 0;         // the font TextWidth left selected in Measure (0: none)
  HGDIOBJ MeasureDefault = 0;    // what Measure held before it

  void Ensure();
  void Clear();
  void Run();
  // Lays out again only the block around a text node whose data changed, moving what
  // follows by the change of its height. False when the change reaches further (the
  // caller lays the whole document out again; the results may then be half made).
  bool Relayout(const TextNode* text);
  // Lays out again only the sibling blocks that the changes (any but a load) replaced,
  // split or joined, moving what follows by the change of their height. False when the
  // changes reach further or may lay out otherwise than a whole layout does (the
  // caller then lays the whole document out again; the results may be half made).
  bool RelayoutBlocks(const std::vector<Document::ChangeRecord>& changes);
  // Where a block's content goes: x and the width (the body's: within its margins).
  void ContentPlace(const Element* parent, Integer& x, Integer& width) const;
  // What changed on the canvas since the damage was last taken (document
  // coordinates); DamageAll after a whole layout.
  RECT Damage{};
  bool Damaged = false;
  bool DamageAll = false;
  void AddDamage(const RECT& r);
  // For the paint to pass over the fragments out of its area: the greatest bottom of
  // the fragments up to each one, and the least top of those from each one on.
  std::vector<Integer> ReachBottom, ReachTop;
  void IndexReach(size_t from, size_t to, bool movedAfter);
  // The fragments from..to that may meet the area (document coordinates); those
  // outside that run do not.
  void FragmentsMeeting(const RECT& area, size_t& from, size_t& to) const;

  // Styles (Layout_style.cpp).
  void ComputeStyles();
  // The style of one element, its parent's made (appended to Styles).
  void ComputeStyle(const Element* e, const CssRuleSet& rules, std::vector<const Style*>& matched);
  const ComputedStyle& StyleFor(const Element* e) const;
  // Appends an element's style: as computed (CSS pixels) for its children to inherit,
  // and in screen pixels for the layout.
  void AddStyle(const Element* e, const ComputedStyle& css);
  Integer StyleIndex(const Node* n) const;
  Integer FontFor(const FontKey& key);
  Integer TextWidth(Integer font, const WideString& text);
  Integer TextWidth(Integer font, const char16_t* text, size_t count);
  ImageEntry* ImageFor(const Element* img);
  void ImageSize(const Element* img, Integer available, Integer& w, Integer& h);
  // The room an image takes in the flow: its size with hspace on either side and
  // vspace above and below.
  void ImageOuterSize(const Element* img, Integer available, Integer& w, Integer& h);

  // Block flow (Layout_block.cpp). x, y: the content's top-left; width: the content
  // width. Answers the height used. With carry, the content starts with that margin
  // pending (it collapses with the first child's top margin) and its last child's
  // bottom margin is left in carry instead of being added; firstTop then receives the
  // top of the first thing placed (untouched when nothing was).
  Integer LayoutBlockContent(const Element* block, Integer x, Integer y, Integer width, Integer depth,
                             Integer* carry = nullptr, std::optional<Integer>* firstTop = nullptr);
  // Lays out a block below y with marginCarry, the bottom margin pending above it (-1:
  // none, the top margin is dropped); answers the bottom of its box and leaves its own
  // pending bottom margin in marginCarry. placedTop receives its box's top when the
  // block holds anything (an empty block lets its margins collapse through it).
  Integer LayoutBlock(const Element* e, Integer x, Integer y, Integer width, Integer depth,
                      Integer& marginCarry, std::optional<Integer>* placedTop = nullptr);
  void IntrinsicWidths(const Element* e, Integer depth, Integer& minW, Integer& maxW);
  // A list item's marker: made before the item's content is laid out (a marker inside
  // the item keeps room at its first line's start: ListMarkerWidth), placed beside
  // that line after (insideWidth 0: left of it).
  Fragment ListMarkerFor(const Element* item) const;
  Integer ListMarkerWidth(const Fragment& marker, const ComputedStyle& s);
  void PlaceListMarker(Fragment marker, const ComputedStyle& s, size_t fragFrom, Integer ty, Integer contentX,
                       Integer insideWidth);
  Integer FirstLineIndent = 0;  // room the next first line keeps for an inside marker

  // Floating blocks (Layout_float.cpp). The floats of the block formatting context
  // being laid out, their margin boxes in document coordinates; lines and tables keep
  // out of them. A context's root (the body, a cell, a float) starts with none and
  // takes its own floats' bottoms into its height.
  struct FloatRect {
    RECT Box;
    bool Left;
  };
  std::vector<FloatRect> FloatList;
  bool HasFloats = false;  // the last layout placed a floating block
  bool HasInlineEdges = false;  // ... or an inline element with padding or a border
  const Element* FloatRoot = nullptr;  // the floating block LayoutBlock is to lay out as a context root
  std::optional<Integer> FloatPercentBase;  // what that float's percent width is of (its container's width)
  // The room the floats take at y within [x, x + width): from the left, from the
  // right; next receives the least bottom of those beside y (INT_MAX: none).
  void FloatBand(Integer y, Integer x, Integer width, Integer& left, Integer& right, Integer& next) const;
  // The bottom below which the floats of a side (ClearSide) end; y when none.
  Integer ClearBelow(Integer y, Byte side) const;
  // The side a block-level element floats to (float, or a table's align=); none when
  // it cannot float here.
  Byte BlockFloat(const Element* e) const;
  // Places a floating block at or below y in [x, x + width); answers nothing: it
  // takes no room in the flow.
  void LayoutFloat(const Element* e, Integer x, Integer y, Integer width, Integer depth);
  void ShiftRange(size_t boxFrom, size_t boxTo, size_t fragFrom, size_t fragTo, Integer dx, Integer dy);
  Integer PushBox(const Element* e, BoxKind kind);
  bool Full() const;  // a bound was reached: place nothing more

  // Inline content (Layout_inline.cpp).
  struct InlineItem {
    // Edge: an inline element's padding and border at its start or end (Start: the width).
    enum Kind : Byte { Text, Space, Image, Break, Glyph, Edge };
    Kind Type;
    const Node* Owner;
    Integer Start, Length, Style;  // Glyph: Start and Length are its width and height
    Byte Shape = 0;                // Glyph: one of GlyphShape
  };
  // The glyph of the view for the tag (lower case), opening or closing; null when
  // none is shown.
  const TagGlyph* GlyphFor(const WideString& tag, bool closing) const;
  // Appends the glyph for the node (an element's start or end, a comment), if any.
  void AddGlyph(const Node* n, bool closing, std::vector<InlineItem>& items);
  // Gathers the inline items of the children of parent from index 'from' to the
  // next block-level child; answers the index after the run.
  size_t GatherInline(const Element* parent, size_t from, Integer depth, std::vector<InlineItem>& items);
  // indent: where the first line starts, from x.
  Integer LayoutLines(const std::vector<InlineItem>& items, Integer x, Integer y, Integer width,
                      Align align, Integer indent = 0);
  void InlineExtent(const std::vector<InlineItem>& items, Integer& minW, Integer& maxW);
  // The rectangles of the inline elements from the fragments from..to (all of them
  // by default, replacing every rectangle; else added to those there are).
  void CollectInlineRects(size_t from = 0, size_t to = static_cast<size_t>(-1));
  bool IsBlockLevel(const Node* n, Integer depth) const;

  // Tables (Layout_table.cpp).
  // percentBase: what a percent width is of (nullopt: width).
  Integer LayoutTable(const Element* table, Integer x, Integer y, Integer width, Integer depth,
                      std::optional<Integer> percentBase = std::nullopt);
  void TableIntrinsic(const Element* table, Integer depth, Integer& minW, Integer& maxW);
};

// Helpers shared by the sources.
// One Windows-1252 byte per UTF-16 unit (for the edit view's tag labels); '?' for
// what the code page cannot show.
char AnsiOf(char16_t c);
COLORREF ParseColor(const WideString& text);
// A colour as a style declaration gives it: a name, "#rgb", "#rrggbb", rgb(), rgba(),
// hsl(), hsla() or "transparent" (kNoColor). False for any value it cannot read
// (var(), inherit, currentColor, ...): the declaration is then ignored.
bool ParseCssColor(const WideString& text, COLORREF& color);
// "120", "120px", "12pt", "50%": pixels or a percentage (0% is 0 pixels); nullopt when
// unreadable (auto too: the callers that take it say so).
std::optional<Length> ParseLength(const WideString& text, Integer fontSize);
// A length of ParseLength in pixels: nullopt for a percentage or what does not read.
std::optional<Integer> ParsePixels(const WideString& text, Integer fontSize);
Integer ClampLength(Int64 v);
std::optional<Integer> AttrInt(const Element* e, const char16_t* name);
WideString AttrText(const Element* e, const char16_t* name);
// What a replaced element shows inside its frame, line by line, as the font draws
// it: an IMG's alt text (shown when its picture is missing), an INPUT's value (a
// button's caption, a password's stars), a BUTTON's text, a TEXTAREA's lines. Empty
// when there is none.
std::vector<WideString> ReplacedCaption(const Element* e);
// Submit, reset and plain buttons, which stand raised.
bool IsButtonControl(const Element* e);
// How far from the picture an IMG keeps the content around it (hspace=, vspace=), in
// screen pixels at dpi.
void ImageSpace(const Element* img, Integer dpi, Integer& hspace, Integer& vspace);
// The blank between a replaced element's frame and its caption (CSS pixels).
inline constexpr Integer kCaptionInset = 2;

}  // namespace mshtml
