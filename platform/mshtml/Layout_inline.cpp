// Inline content: text broken into words and blanks (collapsed outside PRE), images
// and line breaks, placed in lines at the container's width; the rectangles of the
// inline elements gathered from what was placed.
#include <algorithm>
#include <climits>

#include "platform/mshtml/DocumentInternal.h"
#include "platform/mshtml/LayoutInternal.h"
#include "platform/rtl/CodePage.h"

namespace mshtml {

char AnsiOf(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  if (c == u'\t') return ' ';
  AnsiString a = WideToAnsi(WideString(1, c));
  return a.size() == 1 ? a[0] : '?';
}

bool Layout::Impl::Full() const { return Truncated; }

bool Layout::Impl::IsBlockLevel(const Node* n, Integer depth) const {
  if (n->GetNodeType() != NODE_ELEMENT || depth >= kMaxLayoutDepth) return false;
  const auto* e = static_cast<const Element*>(n);
  const ComputedStyle& s = StyleFor(e);
  if (s.Kind == BoxKind::Gone) return false;
  if (s.Kind != BoxKind::Inline) return true;
  auto it = HoldsBlock.find(e);
  return it != HoldsBlock.end() && it->second;
}

const TagGlyph* Layout::Impl::GlyphFor(const WideString& tag, bool closing) const {
  static const TagGlyph kComment{u"comment", false, 20, 15}, kBreak{u"br", false, 20, 15};
  if (TagGlyphs.Tags)
    for (const TagGlyph& g : TagGlyphs.Table)
      if (g.Closing == closing && g.Tag == tag) return &g;
  if (!closing && TagGlyphs.Comments && tag == u"comment") return &kComment;
  if (!closing && TagGlyphs.LineBreaks && tag == u"br") return &kBreak;
  return nullptr;
}

void Layout::Impl::AddGlyph(const Node* n, bool closing, std::vector<InlineItem>& items) {
  if (!TagGlyphs.Comments && !TagGlyphs.LineBreaks && !TagGlyphs.Tags) return;
  WideString tag;
  if (n->GetNodeType() == NODE_COMMENT) {
    tag = u"comment";
  } else if (n->GetNodeType() == NODE_ELEMENT) {
    for (char16_t c : static_cast<const Element*>(n)->GetTagName())
      tag.push_back(c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c);
  } else {
    return;
  }
  const TagGlyph* g = GlyphFor(tag, closing);
  if (!g) return;
  Byte shape = closing ? kGlyphClose : kGlyphOpen;
  if (tag == u"br") shape = kGlyphBreak;
  else if (tag == u"comment" || tag == u"img" || tag == u"style" || tag == u"script") shape = kGlyphLabel;
  const Node* styled = n->GetNodeType() == NODE_ELEMENT ? n : n->GetParentElement();
  InlineItem item{InlineItem::Glyph, n, Px(g->Width), Px(g->Height), styled ? StyleIndex(styled) : 0};
  item.Shape = shape;
  items.push_back(item);
}

size_t Layout::Impl::GatherInline(const Element* parent, size_t from, Integer depth,
                                  std::vector<InlineItem>& items) {
  const auto& children = parent->GetChildNodes();
  size_t i = from;
  // An explicit stack: inline content nests as deep as the tree does.
  std::vector<std::pair<const Node*, size_t>> stack;
  auto emitText = [&](const TextNode* t) {
    const WideString& d = t->GetData();
    Integer style = StyleIndex(t);
    const ComputedStyle& s = Styles[static_cast<size_t>(style)];
    Integer n = static_cast<Integer>(d.size());
    Integer k = 0;
    while (k < n) {
      if (s.Pre) {
        if (d[static_cast<size_t>(k)] == u'\n' || d[static_cast<size_t>(k)] == u'\r') {
          Integer len = d[static_cast<size_t>(k)] == u'\r' && k + 1 < n && d[static_cast<size_t>(k + 1)] == u'\n' ? 2 : 1;
          items.push_back({InlineItem::Break, t, k, len, style});
          k += len;
          continue;
        }
        // A TAB is a piece of its own: its width depends on where it stands. Lines
        // that wrap (pre-wrap) break between words and blanks, pieces of their own.
        Integer j = k;
        const bool blank = d[static_cast<size_t>(k)] == u' ';
        if (d[static_cast<size_t>(j)] == u'\t') ++j;
        else
          while (j < n && d[static_cast<size_t>(j)] != u'\n' && d[static_cast<size_t>(j)] != u'\r' &&
                 d[static_cast<size_t>(j)] != u'\t' && (!s.PreWrap || (d[static_cast<size_t>(j)] == u' ') == blank))
            ++j;
        items.push_back({InlineItem::Text, t, k, j - k, style});
        k = j;
        continue;
      }
      if (IsSpaceW(d[static_cast<size_t>(k)])) {
        Integer j = k;
        while (j < n && IsSpaceW(d[static_cast<size_t>(j)])) ++j;
        items.push_back({InlineItem::Space, t, k, j - k, style});
        k = j;
        continue;
      }
      Integer j = k;
      while (j < n && !IsSpaceW(d[static_cast<size_t>(j)])) ++j;
      items.push_back({InlineItem::Text, t, k, j - k, style});
      k = j;
    }
  };
  // An inline element's padding and border at its start (side 3) or end (side 1).
  auto edge = [&](const Element* e, const ComputedStyle& s, int side) {
    if (s.Kind != BoxKind::Inline) return;
    const Integer w = ClampLength(static_cast<Int64>(BorderEdge(s, side)) + (side == 3 ? s.PaddingLeft : s.PaddingRight));
    if (w <= 0) return;
    HasInlineEdges = true;
    items.push_back({InlineItem::Edge, e, w, 0, StyleIndex(e)});
  };
  // Visits one node; answers true when its children are to be walked.
  auto visit = [&](const Node* n) -> bool {
    if (n->GetNodeType() == NODE_TEXT) {
      emitText(static_cast<const TextNode*>(n));
      return false;
    }
    if (n->GetNodeType() == NODE_COMMENT) {
      AddGlyph(n, false, items);
      return false;
    }
    if (n->GetNodeType() != NODE_ELEMENT) return false;
    const auto* e = static_cast<const Element*>(n);
    const ComputedStyle& s = StyleFor(e);
    ELEMENT_TAG_ID id = e->GetTagId();
    if (s.Kind == BoxKind::Gone) {
      // A script or style block in the body shows as its glyph.
      if (id == TAGID_SCRIPT || id == TAGID_STYLE) AddGlyph(e, false, items);
      return false;
    }
    Integer style = StyleIndex(e);
    if (id == TAGID_BR) {
      AddGlyph(e, false, items);
      items.push_back({InlineItem::Break, e, 0, 0, style});
      return false;
    }
    if (id == TAGID_IMG || (IsReplacedElement(e) && id != TAGID_BR)) {
      if (id == TAGID_IMG) AddGlyph(e, false, items);
      items.push_back({InlineItem::Image, e, 0, 0, style});
      return false;
    }
    // A block laid out inline (past the depth bound) still starts and ends a line.
    if (s.Kind != BoxKind::Inline) items.push_back({InlineItem::Break, e, 0, 0, style});
    AddGlyph(e, false, items);
    edge(e, s, 3);
    return true;
  };
  auto leave = [&](const Node* n) {
    if (n->GetNodeType() != NODE_ELEMENT) return;
    const auto* e = static_cast<const Element*>(n);
    const ComputedStyle& s = StyleFor(e);
    edge(e, s, 1);
    if (s.Kind != BoxKind::Gone) AddGlyph(e, true, items);
    if (s.Kind != BoxKind::Inline && s.Kind != BoxKind::Gone)
      items.push_back({InlineItem::Break, e, 0, 0, StyleIndex(e)});
  };
  for (; i < children.size(); ++i) {
    const Node* child = children[i];
    if (IsBlockLevel(child, depth)) break;
    if (!visit(child)) continue;
    stack.emplace_back(child, 0);
    while (!stack.empty()) {
      auto& [node, next] = stack.back();
      const auto& kids = node->GetChildNodes();
      if (next >= kids.size()) {
        const Node* done = node;
        stack.pop_back();
        leave(done);
        continue;
      }
      const Node* kid = kids[next++];
      if (visit(kid)) stack.emplace_back(kid, 0);
    }
  }
  return i;
}

namespace {

// The text a piece draws: its units as they are, a tab as a blank.
WideString TextPiece(const WideString& d, Integer start, Integer length) {
  WideString out = d.substr(static_cast<size_t>(start), static_cast<size_t>(length));
  std::replace(out.begin(), out.end(), u'\t', u' ');
  return out;
}

const WideString& DataOf(const Node* n) { return static_cast<const TextNode*>(n)->GetData(); }

// How an image or control stands in its line: as its align= says, else as its
// vertical-align does.
Byte LineAlignOf(const Element* img, const ComputedStyle& s) {
  const WideString a = AttrText(img, u"align");
  if (SameTextW(a, u"top") || SameTextW(a, u"texttop")) return kAlignTop;
  if (SameTextW(a, u"middle") || SameTextW(a, u"absmiddle") || SameTextW(a, u"center")) return kAlignMiddle;
  if (SameTextW(a, u"bottom") || SameTextW(a, u"absbottom") || SameTextW(a, u"baseline")) return kAlignBaseline;
  return s.VAlign;
}

// The side an image floats to: its align= left or right, else its float.
Byte FloatOf(const Element* img, const ComputedStyle& s) {
  if (img->GetTagId() == TAGID_IMG) {
    const WideString a = AttrText(img, u"align");
    if (SameTextW(a, u"left")) return kFloatLeft;
    if (SameTextW(a, u"right")) return kFloatRight;
  }
  return s.Float;
}

// A TAB in preformatted text reaches the next stop of eight blanks.
bool IsPreTab(const Node* owner, Integer start, Integer length, const ComputedStyle& s) {
  return s.Pre && length == 1 && DataOf(owner)[static_cast<size_t>(start)] == u'\t';
}
Integer TabWidth(Integer pen, Integer spaceWidth) {
  const Integer stop = std::max<Integer>(1, 8 * spaceWidth);
  return stop - ((pen % stop) + stop) % stop;
}

}  // namespace

void Layout::Impl::InlineExtent(const std::vector<InlineItem>& items, Integer& minW, Integer& maxW) {
  Int64 line = 0, word = 0;
  bool pendingSpace = false;
  Integer spaceW = 0;
  auto endWord = [&] {
    minW = static_cast<Integer>(std::max<Int64>(minW, std::min<Int64>(word, kMaxLength)));
    word = 0;
  };
  for (const InlineItem& it : items) {
    const ComputedStyle& s = Styles[static_cast<size_t>(it.Style)];
    switch (it.Type) {
      case InlineItem::Text: {
        if (pendingSpace && line > 0) {
          line += spaceW;
          if (s.NoWrap || s.Pre) word += spaceW;
        }
        pendingSpace = false;
        Integer w = IsPreTab(it.Owner, it.Start, it.Length, s)
                        ? TabWidth(static_cast<Integer>(std::min<Int64>(line, kMaxLength)),
                                   Fonts[static_cast<size_t>(s.Font)].SpaceWidth)
                        : TextWidth(s.Font, TextPiece(DataOf(it.Owner), it.Start, it.Length));
        line += w;
        word += w;
        if (s.Pre) endWord();
        break;
      }
      case InlineItem::Space:
        if (!s.NoWrap) endWord();
        pendingSpace = true;
        spaceW = Fonts[static_cast<size_t>(s.Font)].SpaceWidth;
        break;
      case InlineItem::Image: {
        endWord();
        Integer w = 0, h = 0;
        ImageOuterSize(static_cast<const Element*>(it.Owner), 0, w, h);
        if (pendingSpace && line > 0) line += spaceW;
        pendingSpace = false;
        line += w;
        word = w;
        endWord();
        break;
      }
      case InlineItem::Glyph:
        endWord();
        if (pendingSpace && line > 0) line += spaceW;
        pendingSpace = false;
        line += it.Start;
        word = it.Start;
        endWord();
        break;
      case InlineItem::Edge:
        line += it.Start;
        word += it.Start;
        break;
      case InlineItem::Break:
        endWord();
        maxW = static_cast<Integer>(std::max<Int64>(maxW, std::min<Int64>(line, kMaxLength)));
        line = 0;
        pendingSpace = false;
        break;
    }
  }
  endWord();
  maxW = static_cast<Integer>(std::max<Int64>(maxW, std::min<Int64>(line, kMaxLength)));
  maxW = std::max(maxW, minW);
}

namespace {

// Images with align=left or right keep this much room from the lines beside them.
constexpr Integer kFloatGap = 3;

// The state of the lines LayoutLines places, one at a time: the pen in the line being
// built, the blank waiting for the next piece, and the room the floats beside the line
// take. A line keeps its pieces in its own coordinates (x from its start, y 0) until
// it ends; FinishLine then aligns them and puts them on the line's baseline.
class LineBuilder {
 public:
  using InlineItem = Layout::Impl::InlineItem;

  LineBuilder(Layout::Impl& layout, Integer x, Integer y, Integer fullWidth, Align align, Integer indent)
      : L(layout), x_(x), fullWidth_(std::max<Integer>(fullWidth, 0)), align_(align), cy_(y),
        lineStart_(layout.Fragments.size()), cx_(std::max<Integer>(indent, 0)) {
    Refit();
  }

  // Lays the items out; answers the bottom of the last line and of the floats.
  Integer Run(const std::vector<InlineItem>& items);

 private:
  // Floats.
  void Refit();
  bool FloatsBeside() const { return leftW_ > 0 || rightW_ > 0 || blockNext_ != INT_MAX; }
  void BelowFloat();
  void PlaceFloat(const InlineItem& it);

  // Lines.
  bool LineHasPieces() const;
  void LineExtent(Integer emptyStyle, bool hasLine, Integer& ascent, Integer& descent, Integer& topImage) const;
  void PositionLine(Integer ascent, Integer height);
  void FinishLine(Integer emptyStyle);
  bool Place(Fragment fr, Integer w, Integer h);
  Fragment* LastInLine() const;
  Integer PendingBlankWidth() const;
  // True when a piece w wide that may wrap does not fit after what the line holds.
  bool Overflows(Int64 w) const { return lineHasContent_ && cx_ + PendingBlankWidth() + w > width_; }
  void TakeBlank();

  // The items, by kind.
  void AddSpace(const InlineItem& it);
  void AddBreak(const InlineItem& it, const ComputedStyle& s);
  void ClearFloats(const InlineItem& it, const ComputedStyle& s);
  void AddGlyph(const InlineItem& it, const ComputedStyle& s);
  void AddImage(const InlineItem& it, const ComputedStyle& s);
  size_t AddWord(const std::vector<InlineItem>& items, size_t i, const ComputedStyle& s);
  bool PlaceTextPiece(const InlineItem& p, WideString& text, Integer w, bool noWrap);

  bool PreBlank(const InlineItem& p) const;
  const FontInfo& FontOf(Integer style) const {
    return L.Fonts[static_cast<size_t>(L.Styles[static_cast<size_t>(style)].Font)];
  }

  Layout::Impl& L;
  const Integer x_;
  const Integer fullWidth_;
  const Align align_;
  Integer cy_;  // the current line's top
  // Floating images: the room they take at either edge and where they end.
  Integer leftW_ = 0, leftBottom_ = 0, rightW_ = 0, rightBottom_ = 0;
  // The room the floating blocks around take beside the current line.
  Integer blockLeft_ = 0, blockRight_ = 0, blockNext_ = INT_MAX;
  // Where the current line starts from x, and its width beside the floats.
  Integer leftEdge_ = 0, width_ = 0;
  // Floating images that did not fit beside the line begun: placed below it.
  std::vector<const InlineItem*> deferred_;
  size_t lineStart_;     // the current line's first fragment
  Integer cx_;           // pen position in the line
  bool lineHasContent_ = false;
  // A collapsed blank waiting for the next piece: its style and the text units it covers.
  bool pending_ = false;
  Integer pendingStyle_ = 0;
  Integer pendingUnits_ = 0;
};

void LineBuilder::Refit() {
  if (cy_ >= leftBottom_) leftW_ = 0;
  if (cy_ >= rightBottom_) rightW_ = 0;
  blockLeft_ = blockRight_ = 0;
  blockNext_ = INT_MAX;
  if (!L.FloatList.empty()) L.FloatBand(cy_, x_, fullWidth_, blockLeft_, blockRight_, blockNext_);
  leftEdge_ = std::min(blockLeft_ + leftW_, fullWidth_);
  width_ = std::max<Integer>(0, fullWidth_ - blockLeft_ - blockRight_ - leftW_ - rightW_);
}

// Moves down to the first float's bottom.
void LineBuilder::BelowFloat() {
  Integer next = blockNext_;
  if (leftW_ > 0) next = std::min(next, leftBottom_);
  if (rightW_ > 0) next = std::min(next, rightBottom_);
  cy_ = std::max(cy_, next);
  Refit();
}

// Places a floating image at the top of the current line, which holds nothing yet.
void LineBuilder::PlaceFloat(const InlineItem& it) {
  if (L.Fragments.size() >= static_cast<size_t>(kMaxFragments)) {
    L.Truncated = true;
    return;
  }
  const auto* img = static_cast<const Element*>(it.Owner);
  Integer w = 0, h = 0;
  L.ImageOuterSize(img, fullWidth_, w, h);
  bool left = FloatOf(img, L.Styles[static_cast<size_t>(it.Style)]) == kFloatLeft;
  Fragment fr;
  fr.Type = Fragment::Image;
  fr.Owner = img;
  fr.Style = it.Style;
  fr.Floating = true;
  Integer fx = left ? x_ + blockLeft_ + leftW_ : x_ + std::max<Integer>(0, fullWidth_ - blockRight_ - rightW_ - w);
  fr.Box = RECT{fx, cy_, fx + w, cy_ + h};
  fr.LineTop = cy_;
  fr.LineBottom = cy_ + h;
  Integer hspace = 0, vspace = 0;
  ImageSpace(img, L.Dpi, hspace, vspace);
  InflateRect(&fr.Box, -hspace, -vspace);
  L.Fragments.push_back(std::move(fr));
  // Lines keep their pieces in their own coordinates until they end, so a line begun
  // before a float on its left moves right with the line's edge.
  if (left) {
    leftW_ += w + L.Px(kFloatGap);
    leftBottom_ = std::max(leftBottom_, cy_ + h);
  } else {
    rightW_ += w + L.Px(kFloatGap);
    rightBottom_ = std::max(rightBottom_, cy_ + h);
  }
  Refit();
}

bool LineBuilder::LineHasPieces() const {
  for (size_t k = lineStart_; k < L.Fragments.size(); ++k)
    if (!L.Fragments[k].Floating) return true;
  return false;
}

// How far the line's pieces reach above and below its baseline; topImage: the
// tallest image that stands at the line's top. An empty line, or one a BR ends
// alone (emptyStyle), is as high as its font.
void LineBuilder::LineExtent(Integer emptyStyle, bool hasLine, Integer& ascent, Integer& descent,
                             Integer& topImage) const {
  ascent = descent = topImage = 0;
  if (!hasLine || emptyStyle >= 0) {
    const FontInfo& f = FontOf(std::max(emptyStyle, 0));
    ascent = f.Ascent;
    descent = f.Descent;
  }
  for (size_t k = lineStart_; k < L.Fragments.size(); ++k) {
    const Fragment& fr = L.Fragments[k];
    if (fr.Floating) continue;
    const ComputedStyle& s = L.Styles[static_cast<size_t>(fr.Style)];
    const FontInfo& f = L.Fonts[static_cast<size_t>(s.Font)];
    if (fr.Type == Fragment::Glyph) {
      // A glyph stands on the baseline, reaching down to the text's descent.
      ascent = std::max(ascent, fr.Box.bottom - fr.Box.top - f.Descent);
      descent = std::max(descent, f.Descent);
    } else if (fr.Type == Fragment::Image) {
      Integer h = fr.Box.bottom - fr.Box.top;
      const Byte a = LineAlignOf(static_cast<const Element*>(fr.Owner), s);
      if (a == kAlignTop) {
        topImage = std::max(topImage, h);
        ascent = std::max(ascent, f.Ascent);
      } else if (a == kAlignMiddle) {
        ascent = std::max(ascent, h / 2 + f.Ascent / 2);
        descent = std::max(descent, h - h / 2 - f.Ascent / 2);
      } else {
        ascent = std::max(ascent, h);
      }
    } else {
      // line-height spreads its leading half above and half below the text.
      const std::optional<Integer> lineHeight = LineHeightFor(s, L.Px(f.Key.Size));
      const Integer lead = lineHeight ? *lineHeight - f.Height : 0;
      ascent = std::max(ascent, f.Ascent - s.Shift + lead / 2);
      descent = std::max(descent, f.Descent + s.Shift + lead - lead / 2);
    }
  }
}

// Moves the line's pieces from the line's own coordinates to the document's: aligned
// in the line's width, each standing on the baseline as its kind and vertical
// alignment say.
void LineBuilder::PositionLine(Integer ascent, Integer height) {
  const Integer baseline = cy_ + ascent;
  Integer lineWidth = 0;
  for (size_t k = lineStart_; k < L.Fragments.size(); ++k)
    if (!L.Fragments[k].Floating) lineWidth = std::max<Integer>(lineWidth, L.Fragments[k].Box.right);
  Integer dx = 0;
  if (align_ == Align::Center) dx = std::max<Integer>(0, (width_ - lineWidth) / 2);
  else if (align_ == Align::Right) dx = std::max<Integer>(0, width_ - lineWidth);
  for (size_t k = lineStart_; k < L.Fragments.size(); ++k) {
    Fragment& fr = L.Fragments[k];
    if (fr.Floating) continue;
    const ComputedStyle& s = L.Styles[static_cast<size_t>(fr.Style)];
    const FontInfo& f = L.Fonts[static_cast<size_t>(s.Font)];
    Integer w = fr.Box.right - fr.Box.left, h = fr.Box.bottom - fr.Box.top;
    Integer top;
    if (fr.Type == Fragment::Glyph) {
      top = baseline + f.Descent - h;
    } else if (fr.Type == Fragment::Image) {
      const Byte a = LineAlignOf(static_cast<const Element*>(fr.Owner), s);
      if (a == kAlignTop) top = cy_;
      else if (a == kAlignMiddle)
        top = baseline - f.Ascent / 2 - h / 2;
      else top = baseline - h;
    } else {
      top = baseline + s.Shift - f.Ascent;
      h = f.Height;
    }
    const Integer left = x_ + leftEdge_ + dx + fr.Box.left;
    fr.Box = RECT{left, top, left + w, top + h};
    if (fr.Type == Fragment::Image) {
      // The picture stands inside the room its hspace and vspace give it.
      Integer hspace = 0, vspace = 0;
      ImageSpace(static_cast<const Element*>(fr.Owner), L.Dpi, hspace, vspace);
      InflateRect(&fr.Box, -hspace, -vspace);
    }
    fr.LineTop = cy_;
    fr.LineBottom = cy_ + height;
  }
}

// Ends the current line (emptyStyle: the style of a BR that ends it alone, else -1)
// and starts the next below it, placing the floats that waited for it.
void LineBuilder::FinishLine(Integer emptyStyle) {
  const bool hasLine = LineHasPieces();
  if (!hasLine && emptyStyle < 0) {
    lineStart_ = L.Fragments.size();
    return;
  }
  Integer ascent = 0, descent = 0, topImage = 0;
  LineExtent(emptyStyle, hasLine, ascent, descent, topImage);
  const Integer height = std::max(ascent + descent, topImage);
  PositionLine(ascent, height);
  cy_ += height;
  if (cy_ > kMaxExtent) L.Truncated = true;
  lineStart_ = L.Fragments.size();
  cx_ = 0;
  lineHasContent_ = false;
  pending_ = false;
  Refit();
  for (const InlineItem* f : deferred_) PlaceFloat(*f);
  deferred_.clear();
}

// Puts a piece w wide at the pen; false when the fragments' bound is reached.
bool LineBuilder::Place(Fragment fr, Integer w, Integer h) {
  if (L.Fragments.size() >= static_cast<size_t>(kMaxFragments)) {
    L.Truncated = true;
    return false;
  }
  fr.Box = RECT{cx_, 0, cx_ + w, h};
  cx_ += w;
  if (fr.Type == Fragment::Text || fr.Type == Fragment::Break)
    L.TextFragments[fr.Owner].push_back(static_cast<Integer>(L.Fragments.size()));
  L.Fragments.push_back(std::move(fr));
  lineHasContent_ = true;
  return true;
}

// The line's last piece that is not a float.
Fragment* LineBuilder::LastInLine() const {
  for (size_t k = L.Fragments.size(); k > lineStart_; --k)
    if (!L.Fragments[k - 1].Floating) return &L.Fragments[k - 1];
  return nullptr;
}

// The width the pending blank takes before the next piece on this line.
Integer LineBuilder::PendingBlankWidth() const {
  return pending_ && lineHasContent_ ? FontOf(pendingStyle_).SpaceWidth : 0;
}

// Applies the pending blank before a piece that stays on this line.
void LineBuilder::TakeBlank() {
  if (!pending_) return;
  Fragment* last = LastInLine();
  if (lineHasContent_ && last) {
    Integer sw = FontOf(pendingStyle_).SpaceWidth;
    last->SpaceAfter = sw;
    last->SpaceUnits = pendingUnits_;
    cx_ += sw;
  }
  pending_ = false;
}

void LineBuilder::AddSpace(const InlineItem& it) {
  if (!lineHasContent_) return;
  if (!pending_) pendingUnits_ = 0;
  pending_ = true;
  pendingStyle_ = it.Style;
  pendingUnits_ = pendingUnits_ + it.Length;
  if (Fragment* last = LastInLine(); last && last->Owner == it.Owner) last->SpaceUnits = pendingUnits_;
}

void LineBuilder::AddBreak(const InlineItem& it, const ComputedStyle& s) {
  // Keep the break as a zero-width piece, so that the caret has a place on empty lines.
  Fragment fr;
  fr.Type = Fragment::Break;
  fr.Owner = it.Owner;
  fr.Start = it.Start;
  fr.Length = 0;
  fr.Style = it.Style;
  const bool empty = L.Fragments.size() == lineStart_;
  if (it.Owner->GetNodeType() == NODE_TEXT || static_cast<const Element*>(it.Owner)->GetTagId() == TAGID_BR) {
    pending_ = false;
    if (!Place(fr, 0, L.Fonts[static_cast<size_t>(s.Font)].Height)) return;
    FinishLine(empty ? it.Style : -1);
    if (it.Owner->GetNodeType() == NODE_ELEMENT) ClearFloats(it, s);
  } else if (!empty) {
    FinishLine(-1);
  }
}

// A BR with clear= (or a clear style) moves the next line below the floats.
void LineBuilder::ClearFloats(const InlineItem& it, const ComputedStyle& s) {
  const WideString c = AttrText(static_cast<const Element*>(it.Owner), u"clear");
  Byte side = s.Clear;
  if (SameTextW(c, u"left")) side = kClearLeft;
  else if (SameTextW(c, u"right")) side = kClearRight;
  else if (SameTextW(c, u"all") || SameTextW(c, u"both")) side = kClearBoth;
  if (side == kClearNone) return;
  if (side != kClearRight && leftW_ > 0) cy_ = std::max(cy_, leftBottom_);
  if (side != kClearLeft && rightW_ > 0) cy_ = std::max(cy_, rightBottom_);
  cy_ = L.ClearBelow(cy_, side);
  Refit();
}

void LineBuilder::AddGlyph(const InlineItem& it, const ComputedStyle& s) {
  const Integer w = it.Start, h = it.Length;
  if (Overflows(w) && !s.NoWrap && (!s.Pre || s.PreWrap)) FinishLine(-1);
  TakeBlank();
  if (L.GlyphFont < 0) L.GlyphFont = L.FontFor(FontKey{9, false, false, std::string()});
  Fragment fr;
  fr.Type = Fragment::Glyph;
  fr.Owner = it.Owner;
  fr.Style = it.Style;
  fr.Shape = it.Shape;
  Place(fr, w, h);
}

void LineBuilder::AddImage(const InlineItem& it, const ComputedStyle& s) {
  const auto* img = static_cast<const Element*>(it.Owner);
  if (FloatOf(img, s) != kFloatNone) {
    // Beside the line begun when there is room, else below it.
    Integer fw = 0, fh = 0;
    L.ImageOuterSize(img, fullWidth_, fw, fh);
    if (lineHasContent_ && cx_ + fw + L.Px(kFloatGap) > width_)
      deferred_.push_back(&it);
    else PlaceFloat(it);
    return;
  }
  Integer w = 0, h = 0;
  L.ImageOuterSize(img, width_, w, h);
  while (!lineHasContent_ && w > width_ && FloatsBeside()) BelowFloat();
  if (Overflows(w) && !s.NoWrap && (!s.Pre || s.PreWrap)) FinishLine(-1);
  TakeBlank();
  Fragment fr;
  fr.Type = Fragment::Image;
  fr.Owner = it.Owner;
  fr.Style = it.Style;
  Place(fr, w, h);
}

// Where lines wrap keeping blanks (pre-wrap): a piece of blanks only.
bool LineBuilder::PreBlank(const InlineItem& p) const {
  if (!L.Styles[static_cast<size_t>(p.Style)].PreWrap) return false;
  const WideString& d = DataOf(p.Owner);
  for (Integer k = p.Start; k < p.Start + p.Length; ++k)
    if (d[static_cast<size_t>(k)] != u' ' && d[static_cast<size_t>(k)] != u'\t') return false;
  return true;
}

// A word: the text pieces from items[i] up to the next blank, break or image. Where
// lines wrap keeping blanks (pre-wrap), a run of blanks is a word of its own that may
// stand past the line's end. Answers the index after the word.
size_t LineBuilder::AddWord(const std::vector<InlineItem>& items, size_t i, const ComputedStyle& s) {
  const bool blankWord = PreBlank(items[i]);
  size_t j = i;
  Int64 total = 0;
  std::vector<std::pair<WideString, Integer>> pieces;
  while (j < items.size() && items[j].Type == InlineItem::Text && (j == i || (!blankWord && !PreBlank(items[j])))) {
    const ComputedStyle& ps = L.Styles[static_cast<size_t>(items[j].Style)];
    WideString text = TextPiece(DataOf(items[j].Owner), items[j].Start, items[j].Length);
    Integer w = L.TextWidth(ps.Font, text);
    total += w;
    pieces.emplace_back(std::move(text), w);
    ++j;
  }
  const bool noWrap = s.NoWrap || (s.Pre && !s.PreWrap) || blankWord;
  if (Overflows(total) && !noWrap) FinishLine(-1);
  while (!lineHasContent_ && total > width_ && FloatsBeside()) BelowFloat();
  TakeBlank();
  for (size_t k = i; k < j && !L.Full(); ++k)
    if (!PlaceTextPiece(items[k], pieces[k - i].first, pieces[k - i].second, noWrap)) break;
  return j;
}

// Places one text piece w wide at the pen. A piece longer than the line is cut where
// it must be, one character at least a line. False when nothing more is to be placed.
bool LineBuilder::PlaceTextPiece(const InlineItem& p, WideString& text, Integer w, bool noWrap) {
  const ComputedStyle& ps = L.Styles[static_cast<size_t>(p.Style)];
  if (IsPreTab(p.Owner, p.Start, p.Length, ps)) w = TabWidth(cx_, L.Fonts[static_cast<size_t>(ps.Font)].SpaceWidth);
  Integer start = p.Start;
  size_t pos = 0;
  while (!noWrap && cx_ + w > width_ && text.size() - pos > 1) {
    Integer room = width_ - cx_;
    // Each character is at least a pixel wide in the fonts GDI gives, so more than
    // room + 1 characters never fit: the search stays within the line's width.
    size_t hi = std::min<size_t>(text.size() - pos - 1, static_cast<size_t>(std::max<Integer>(room, 0)) + 1);
    size_t lo = 0;
    while (lo < hi) {
      size_t mid = (lo + hi + 1) / 2;
      if (L.TextWidth(ps.Font, text.data() + pos, mid) <= room) lo = mid;
      else hi = mid - 1;
    }
    if (lo == 0 && lineHasContent_) {
      FinishLine(-1);
      continue;
    }
    size_t take = std::max<size_t>(lo, 1);
    // A surrogate pair is one character: it is never cut in two.
    const auto high = [&](size_t at) { return text[at] >= 0xD800 && text[at] <= 0xDBFF; };
    if (high(pos + take - 1) && pos + take < text.size()) {
      if (take > 1) --take;
      else ++take;
    }
    Fragment fr;
    fr.Type = Fragment::Text;
    fr.Owner = p.Owner;
    fr.Start = start;
    fr.Length = static_cast<Integer>(take);
    fr.Style = p.Style;
    fr.Chars = text.substr(pos, take);
    Integer tw = L.TextWidth(ps.Font, fr.Chars);
    if (!Place(std::move(fr), tw, 0)) break;
    FinishLine(-1);
    pos += take;
    start += static_cast<Integer>(take);
    size_t rest = text.size() - pos;
    // Only a rest that may fit is measured.
    w = rest <= static_cast<size_t>(width_) + 1 ? L.TextWidth(ps.Font, text.data() + pos, rest) : width_ + 1;
  }
  if (pos > 0) {
    text.erase(0, pos);
    if (!noWrap && w > width_) w = L.TextWidth(ps.Font, text);
  }
  if (L.Full()) return false;
  Fragment fr;
  fr.Type = Fragment::Text;
  fr.Owner = p.Owner;
  fr.Start = start;
  fr.Length = static_cast<Integer>(text.size());
  fr.Style = p.Style;
  fr.Chars = std::move(text);
  return Place(std::move(fr), w, 0);
}

Integer LineBuilder::Run(const std::vector<InlineItem>& items) {
  size_t i = 0;
  while (i < items.size() && !L.Full()) {
    const InlineItem& it = items[i];
    const ComputedStyle& s = L.Styles[static_cast<size_t>(it.Style)];
    switch (it.Type) {
      case InlineItem::Space:
        AddSpace(it);
        break;
      case InlineItem::Break:
        AddBreak(it, s);
        break;
      case InlineItem::Edge:
        // The room an inline element's padding and border take in the line.
        TakeBlank();
        cx_ = ClampLength(static_cast<Int64>(cx_) + it.Start);
        break;
      case InlineItem::Glyph:
        AddGlyph(it, s);
        break;
      case InlineItem::Image:
        AddImage(it, s);
        break;
      case InlineItem::Text:
        i = AddWord(items, i, s);
        continue;
    }
    ++i;
  }
  if (!L.Full() || L.Fragments.size() > lineStart_) FinishLine(-1);
  // Floats still waiting (their line ended the run) and the floats' bottoms.
  for (const InlineItem* f : deferred_) PlaceFloat(*f);
  deferred_.clear();
  return std::max({cy_, leftBottom_, rightBottom_});
}

}  // namespace

Integer Layout::Impl::LayoutLines(const std::vector<InlineItem>& items, Integer x, Integer y, Integer fullWidth,
                                  Align align, Integer indent) {
  LineBuilder lines(*this, x, y, fullWidth, align, indent);
  return lines.Run(items) - y;
}

void Layout::Impl::CollectInlineRects(size_t from, size_t to) {
  if (from == 0 && to >= Fragments.size()) InlineRects.clear();
  to = std::min(to, Fragments.size());
  constexpr Integer kMaxClimb = 2 * kMaxLayoutDepth;
  std::unordered_map<const Element*, Integer> lastLine;
  size_t k = from;
  while (k < to) {
    const Fragment& first = Fragments[k];
    if (first.Type == Fragment::Marker) {
      ++k;
      continue;
    }
    const Element* owner = first.Owner->GetNodeType() == NODE_ELEMENT ? static_cast<const Element*>(first.Owner)
                                                                        : first.Owner->GetParentElement();
    // Pieces of one owner on one line make one rectangle.
    RECT r = first.Box;
    size_t m = k + 1;
    while (m < to && Fragments[m].Type != Fragment::Marker && Fragments[m].Owner == first.Owner &&
           Fragments[m].LineTop == first.LineTop) {
      UnionRect(&r, &r, &Fragments[m].Box);
      ++m;
    }
    Integer climb = 0;
    for (const Element* e = owner; e && climb < kMaxClimb; e = e->GetParentElement(), ++climb) {
      if (BoxOf.count(e)) break;
      auto& rects = InlineRects[e];
      auto line = lastLine.find(e);
      if (!rects.empty() && line != lastLine.end() && line->second == first.LineTop) {
        RECT& last = rects.back();
        last = RECT{std::min(last.left, r.left), std::min(last.top, r.top), std::max(last.right, r.right),
                    std::max(last.bottom, r.bottom)};
      } else {
        rects.push_back(r);
        lastLine[e] = first.LineTop;
      }
    }
    k = m;
  }
  // Inline elements' padding and borders: their rectangles reach over them, the start's
  // and end's only at the element's first and last line (whole layouts only: a layout
  // of a part of the document is not made with such elements).
  if (!HasInlineEdges || from != 0 || to < Fragments.size()) return;
  for (auto& [e, rects] : InlineRects) {
    const ComputedStyle& s = StyleFor(e);
    if (s.Kind != BoxKind::Inline || rects.empty()) continue;
    const Integer top = BorderEdge(s, 0) + s.PaddingTop, bottom = BorderEdge(s, 2) + s.PaddingBottom;
    const Integer left = BorderEdge(s, 3) + s.PaddingLeft, right = BorderEdge(s, 1) + s.PaddingRight;
    if (top == 0 && bottom == 0 && left == 0 && right == 0) continue;
    // Lengths stay within kMaxLength and places within kMaxExtent: no overflow.
    for (RECT& r : rects) {
      r.top -= top;
      r.bottom += bottom;
    }
    rects.front().left -= left;
    rects.back().right += right;
  }
}

}  // namespace mshtml
