// The layout object: when to lay out again, the body's canvas, and scrolling.
#include <algorithm>
#include <climits>
#include <unordered_set>

#include "platform/mshtml/DocumentInternal.h"
#include "platform/mshtml/LayoutInternal.h"
#include "platform/mshtml/StyleCascade.h"
#include "platform/win/Gdi.h"

namespace mshtml {

Layout::Impl::~Impl() {
  Clear();
  for (auto& [src, image] : Images) {
    if (image.Bitmap) DeleteObject(image.Bitmap);
    if (image.Mask) DeleteObject(image.Mask);
  }
  if (Measure) DeleteDC(Measure);
}

void Layout::Impl::Clear() {
  Styles.clear();
  CssStyles.clear();
  StyleOf.clear();
  Fragments.clear();
  Boxes.clear();
  BoxOf.clear();
  InlineRects.clear();
  Intrinsic.clear();
  HoldsBlock.clear();
  TextFragments.clear();
  // The measuring context lets go of the font it holds before the fonts are freed.
  if (MeasureFont) {
    SelectObject(Measure, MeasureDefault);
    MeasureFont = 0;
  }
  for (FontInfo& f : Fonts)
    if (f.Font) DeleteObject(f.Font);
  Fonts.clear();
  ContentWidth = ContentHeight = 0;
  Truncated = false;
  FloatList.clear();
  HasFloats = false;
  HasInlineEdges = false;
  GlyphFont = -1;
}

Integer Layout::Impl::WantedDpi() const {
  // The interface's resolution (the screen's, in quarter steps of 96): a page scales
  // with the forms around it, and a screen of 100 dpi draws it as at 96.
  const Integer dpi = FixedDpi > 0 ? FixedDpi : static_cast<Integer>(GetDpiForSystem());
  return dpi > 0 ? std::clamp<Integer>(dpi, kMinDpi, kMaxDpi) : kCssDpi;
}

void Layout::Impl::Ensure() {
  const UInt64 now = Doc->GetChangeCount();
  // A new resolution of the screen lays everything out again.
  if (Valid && Measure && Dpi != WantedDpi()) Valid = false;
  if (Valid && LaidOutChange == now) return;
  // Changes to the data of texts (typing) lay out again the blocks they are in;
  // blocks split, joined or replaced among plain siblings those blocks; anything
  // else the whole document.
  bool done = false;
  std::vector<Document::ChangeRecord> changes;
  if (Valid && Doc->ChangesSince(LaidOutChange, changes) && !changes.empty()) {
    done = std::all_of(changes.begin(), changes.end(), [](const Document::ChangeRecord& c) { return c.Text; });
    const Node* last = nullptr;
    for (const Document::ChangeRecord& c : changes) {
      if (!done) break;
      if (c.Target == last) continue;
      last = c.Target;
      done = Relayout(static_cast<const TextNode*>(c.Target));
    }
    // Enter, Backspace or Delete across paragraphs, and the like.
    if (!done && std::any_of(changes.begin(), changes.end(), [](const Document::ChangeRecord& c) { return !c.Text; }))
      done = RelayoutBlocks(changes);
  }
  if (!done) {
    Run();
    Damaged = DamageAll = true;
  }
  Valid = true;
  LaidOutChange = now;
}

void Layout::Impl::IndexReach(size_t from, size_t to, bool movedAfter) {
  // The fragments from..to are new; those after them moved (movedAfter) or not. The
  // greatest bottoms are brought up to date forward from `from` as far as they change,
  // the least tops backward from `to` (those after `to` are right already).
  const size_t n = Fragments.size();
  ReachBottom.resize(n);
  ReachTop.resize(n);
  to = std::min(to, n);
  for (size_t k = from; k < n; ++k) {
    const Integer v = std::max<Integer>(k > 0 ? ReachBottom[k - 1] : INT_MIN, Fragments[k].Box.bottom);
    if (k >= to && !movedAfter && ReachBottom[k] == v) break;
    ReachBottom[k] = v;
  }
  for (size_t k = to; k-- > 0;) {
    const Integer v = std::min<Integer>(k + 1 < n ? ReachTop[k + 1] : INT_MAX, Fragments[k].Box.top);
    if (k < from && ReachTop[k] == v) break;
    ReachTop[k] = v;
  }
}

void Layout::Impl::FragmentsMeeting(const RECT& area, size_t& from, size_t& to) const {
  from = 0;
  to = Fragments.size();
  if (ReachBottom.size() != to || ReachTop.size() != to) return;
  from = static_cast<size_t>(std::upper_bound(ReachBottom.begin(), ReachBottom.end(), area.top) - ReachBottom.begin());
  to = static_cast<size_t>(std::lower_bound(ReachTop.begin(), ReachTop.end(), area.bottom) - ReachTop.begin());
  to = std::max(to, from);
}

void Layout::Impl::AddDamage(const RECT& r) {
  if (!Damaged) {
    Damage = r;
  } else {
    Damage = RECT{std::min(Damage.left, r.left), std::min(Damage.top, r.top), std::max(Damage.right, r.right),
                  std::max(Damage.bottom, r.bottom)};
  }
  Damaged = true;
}

namespace {

// Lays out again the block around a text node whose data changed, in its place: the
// steps of Layout::Impl::Relayout. Each answers false when the change reaches further
// than the block (the caller then lays the whole document out again).
class BlockRelayout {
 public:
  BlockRelayout(Layout::Impl& layout, Element* body) : L(layout), body_(body) {}
  bool FindBlock(const TextNode* text);
  bool FindFragments(const TextNode* text);
  bool LayOutAgain();
  void Splice();
  void MoveFollowing();
  void UpdateCanvas();

 private:
  void ContentPlace(Integer& x, Integer& width) const;

  Layout::Impl& L;
  Element* const body_;
  const Element* block_ = nullptr;
  size_t index_ = 0;            // the block's box
  std::vector<size_t> around_;  // the boxes of the blocks around it, up to the body's
  Integer depth_ = 2;
  RECT oldBox_{}, newBox_{};
  std::unordered_set<const Node*> inside_;  // the nodes in the block
  size_t first_ = 0, end_ = 0;              // the block's fragments before
  Int64 oldRight_ = 0;
  size_t fragmentsBefore_ = 0;  // where the new fragments started
  std::vector<Fragment> fresh_;
  size_t newCount_ = 0;
};

// The block around the text: the nearest element with a box; not a sheet's or a
// script's text, which lays out nothing or styles everything. The blocks around it
// up to the body are plain blocks (or inline elements holding blocks, which lay out
// as blocks without margins) whose height is their content's.
bool BlockRelayout::FindBlock(const TextNode* text) {
  for (const Element* e = text->GetParentElement(); e && !block_; e = e->GetParentElement()) {
    const ELEMENT_TAG_ID id = e->GetTagId();
    if (id == TAGID_STYLE || id == TAGID_SCRIPT || id == TAGID_TITLE) return false;
    if (L.BoxOf.count(e)) block_ = e;
  }
  if (!block_ || block_ == body_) return false;
  const ComputedStyle& style = L.StyleFor(block_);
  if ((style.Kind != BoxKind::Block && style.Kind != BoxKind::ListItem) || block_->GetTagId() == TAGID_HR) return false;
  // Only inline content: a block inside lets margins collapse through it.
  if (auto holds = L.HoldsBlock.find(block_); holds != L.HoldsBlock.end() && holds->second) return false;
  index_ = static_cast<size_t>(L.BoxOf.at(block_));
  for (const Element* e = block_->GetParentElement(); e != body_; e = e->GetParentElement()) {
    if (!e) return false;
    auto box = L.BoxOf.find(e);
    if (box == L.BoxOf.end()) return false;
    const ComputedStyle& es = L.StyleFor(e);
    const BoxKind kind = L.Boxes[static_cast<size_t>(box->second)].Kind;
    const bool plain = (es.Kind == BoxKind::Block && kind == BoxKind::Block) ||
                       (es.Kind == BoxKind::Inline && kind == BoxKind::Inline);
    if (!plain || !es.Height.IsAuto() || e->GetTagId() == TAGID_TD || e->GetTagId() == TAGID_TH) return false;
    around_.push_back(static_cast<size_t>(box->second));
    ++depth_;
  }
  if (depth_ + 2 >= kMaxLayoutDepth) return false;
  oldBox_ = L.Boxes[index_].Box;
  return oldBox_.bottom > oldBox_.top;
}

// The block's pieces: the fragments of the nodes in it, which stand together.
bool BlockRelayout::FindFragments(const TextNode* text) {
  WalkTree(block_, [&](const Node* n) {
    inside_.insert(n);
    return true;
  });
  const std::vector<Fragment>& fragments = L.Fragments;
  size_t hint = fragments.size();
  if (auto own = L.TextFragments.find(text); own != L.TextFragments.end() && !own->second.empty())
    hint = static_cast<size_t>(own->second.front());
  if (hint >= fragments.size())
    for (size_t k = 0; k < fragments.size() && hint >= fragments.size(); ++k)
      if (inside_.count(fragments[k].Owner)) hint = k;
  if (hint >= fragments.size() || !inside_.count(fragments[hint].Owner)) return false;
  first_ = hint;
  end_ = hint + 1;
  while (first_ > 0 && inside_.count(fragments[first_ - 1].Owner)) --first_;
  while (end_ < fragments.size() && inside_.count(fragments[end_].Owner)) ++end_;
  for (size_t k = first_; k < end_; ++k) oldRight_ = std::max<Int64>(oldRight_, fragments[k].Box.right);
  return true;
}

// Where the parent lays its content: as LayoutBlock and Run give it to the block.
void BlockRelayout::ContentPlace(Integer& x, Integer& width) const {
  L.ContentPlace(block_->GetParentElement(), x, width);
}

// Lays the block out at the end of the lists, at its old top (with no margin
// pending: the margins above it stay as they were), and puts its box in the old one's
// place; its fragments wait in fresh_.
bool BlockRelayout::LayOutAgain() {
  Integer x = 0, width = 0;
  ContentPlace(x, width);
  for (const Node* n : inside_) L.TextFragments.erase(n);
  L.Intrinsic.erase(block_);
  const size_t boxesBefore = L.Boxes.size();
  fragmentsBefore_ = L.Fragments.size();
  Integer carry = -1;
  std::optional<Integer> placed;
  L.LayoutBlock(block_, x, oldBox_.top, width, depth_, carry, &placed);
  if (L.Truncated || L.Boxes.size() != boxesBefore + 1 || placed != oldBox_.top) return false;
  newBox_ = L.Boxes.back().Box;
  if (newBox_.top != oldBox_.top || newBox_.bottom <= newBox_.top) return false;
  L.Boxes[index_] = L.Boxes.back();
  L.Boxes.pop_back();
  L.BoxOf[block_] = static_cast<Integer>(index_);
  fresh_.assign(std::make_move_iterator(L.Fragments.begin() + static_cast<std::ptrdiff_t>(fragmentsBefore_)),
                std::make_move_iterator(L.Fragments.end()));
  L.Fragments.resize(fragmentsBefore_);
  newCount_ = fresh_.size();
  return true;
}

// Puts the new fragments in the old ones' place, and brings the text pieces' indexes
// along: the block's new ones in its place, the later ones moved.
void BlockRelayout::Splice() {
  const size_t oldCount = end_ - first_;
  const auto at = L.Fragments.begin() + static_cast<std::ptrdiff_t>(first_);
  if (newCount_ == oldCount) {
    std::move(fresh_.begin(), fresh_.end(), at);
  } else {
    L.Fragments.erase(at, L.Fragments.begin() + static_cast<std::ptrdiff_t>(end_));
    L.Fragments.insert(L.Fragments.begin() + static_cast<std::ptrdiff_t>(first_),
                       std::make_move_iterator(fresh_.begin()), std::make_move_iterator(fresh_.end()));
    for (std::vector<Integer>* reach : {&L.ReachBottom, &L.ReachTop}) {
      if (reach->size() != fragmentsBefore_) continue;
      reach->erase(reach->begin() + static_cast<std::ptrdiff_t>(first_),
                   reach->begin() + static_cast<std::ptrdiff_t>(end_));
      reach->insert(reach->begin() + static_cast<std::ptrdiff_t>(first_), newCount_, 0);
    }
  }
  const auto shift = static_cast<Integer>(newCount_) - static_cast<Integer>(oldCount);
  const auto end = static_cast<Integer>(end_), before = static_cast<Integer>(fragmentsBefore_);
  if (shift != 0)
    for (auto& [node, list] : L.TextFragments)
      for (Integer& k : list)
        if (k >= end && k < before) k += shift;
  for (const Node* n : inside_)
    if (auto own = L.TextFragments.find(n); own != L.TextFragments.end())
      for (Integer& k : own->second)
        if (k >= before) k = static_cast<Integer>(first_) + (k - before);
}

// What follows moves by the change of height; the blocks around grow by it.
void BlockRelayout::MoveFollowing() {
  const Integer dy = newBox_.bottom - oldBox_.bottom;
  for (auto it = L.InlineRects.begin(); it != L.InlineRects.end();) {
    if (inside_.count(it->first)) {
      it = L.InlineRects.erase(it);
      continue;
    }
    if (dy != 0)
      for (RECT& r : it->second)
        if (r.top >= oldBox_.bottom) OffsetRect(&r, 0, dy);
    ++it;
  }
  if (dy != 0) {
    L.ShiftRange(index_ + 1, L.Boxes.size(), first_ + newCount_, L.Fragments.size(), 0, dy);
    for (size_t a : around_) L.Boxes[a].Box.bottom += dy;
  }
  if (L.ReachTop.size() == L.Fragments.size()) {
    if (dy != 0)
      for (size_t k = first_ + newCount_; k < L.ReachTop.size(); ++k) L.ReachTop[k] += dy;
    L.IndexReach(first_, first_ + newCount_, dy != 0);
  } else {
    L.ReachBottom.clear();
    L.ReachTop.clear();
    L.IndexReach(0, L.Fragments.size(), true);
  }
  L.CollectInlineRects(first_, first_ + newCount_);
}

// The canvas's size, the scroll offset within it, and the damage: the block's old and
// new rows, and all below when its height changed; everything when the canvas shrank
// under the scroll offset.
void BlockRelayout::UpdateCanvas() {
  const Integer dy = newBox_.bottom - oldBox_.bottom;
  const ComputedStyle& bs = L.StyleFor(body_);
  L.ContentHeight = static_cast<Integer>(std::clamp<Int64>(static_cast<Int64>(L.ContentHeight) + dy, 0, kMaxExtent));
  Int64 newRight = 0;
  for (size_t k = first_; k < first_ + newCount_; ++k) newRight = std::max<Int64>(newRight, L.Fragments[k].Box.right);
  if (newRight + bs.MarginRight > L.ContentWidth) {
    L.ContentWidth = static_cast<Integer>(std::min<Int64>(newRight + bs.MarginRight, kMaxExtent));
  } else if (oldRight_ + bs.MarginRight >= L.ContentWidth && L.ContentWidth > L.ViewWidth) {
    // The block may have been the widest: measured again.
    Int64 right = L.ViewWidth;
    for (const BlockBox& b : L.Boxes)
      if (b.Owner != body_) right = std::max<Int64>(right, static_cast<Int64>(b.Box.right) + bs.MarginRight);
    for (const Fragment& f : L.Fragments)
      right = std::max<Int64>(right, static_cast<Int64>(f.Box.right) + bs.MarginRight);
    L.ContentWidth = static_cast<Integer>(std::min<Int64>(right, kMaxExtent));
  }
  const Integer canvasW = std::max(L.ContentWidth, L.ViewWidth), canvasH = std::max(L.ContentHeight, L.ViewHeight);
  L.Boxes[static_cast<size_t>(L.BoxOf.at(body_))].Box = RECT{0, 0, canvasW, canvasH};
  const Integer scrollX = L.ScrollX, scrollY = L.ScrollY;
  L.ScrollX = std::clamp<Integer>(L.ScrollX, 0, std::max<Integer>(0, canvasW - L.ViewWidth));
  L.ScrollY = std::clamp<Integer>(L.ScrollY, 0, std::max<Integer>(0, canvasH - L.ViewHeight));
  if (L.ScrollX != scrollX || L.ScrollY != scrollY) L.DamageAll = true;
  L.AddDamage(RECT{0, std::min(oldBox_.top, newBox_.top), canvasW,
                   dy != 0 ? kMaxExtent : std::max(oldBox_.bottom, newBox_.bottom)});
}

}  // namespace

bool Layout::Impl::Relayout(const TextNode* text) {
  Element* body = Doc->GetBody();
  // Lines beside floating blocks may move when any text changes, and the rectangles of
  // inline elements with edges are made whole: laid out whole.
  if (Truncated || HasFloats || HasInlineEdges || !body || Boxes.empty() || !text->IsInDocument() ||
      !body->Contains(text))
    return false;
  BlockRelayout relayout(*this, body);
  if (!relayout.FindBlock(text) || !relayout.FindFragments(text) || !relayout.LayOutAgain()) return false;
  relayout.Splice();
  relayout.MoveFollowing();
  relayout.UpdateCanvas();
  return true;
}

namespace {

bool BlankText(const Node* n) {
  for (char16_t c : static_cast<const TextNode*>(n)->GetData())
    if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n') return false;
  return true;
}

// The nodes of an element's subtree, the element with them.
void Gather(const Element* e, std::unordered_set<const Node*>& into) {
  WalkTree(e, [&](const Node* n) {
    into.insert(n);
    return true;
  });
}

}  // namespace

void Layout::Impl::ContentPlace(const Element* parent, Integer& x, Integer& width) const {
  const Element* body = Doc->GetBody();
  const ComputedStyle& ps = StyleFor(parent);
  if (parent == body) {
    x = ps.MarginLeft;
    width = std::max<Integer>(0, ViewWidth - ps.MarginLeft - ps.MarginRight);
    return;
  }
  // Inside its padding and border; an inline element holding blocks keeps only a
  // list's indent.
  const bool boxed = ps.Kind != BoxKind::Inline;
  const Integer edgeLeft = (boxed ? BorderEdge(ps, 3) : 0) + ps.PaddingLeft;
  const Integer edgeRight = boxed ? BorderEdge(ps, 1) + ps.PaddingRight : 0;
  const RECT& pb = Boxes[static_cast<size_t>(BoxOf.at(parent))].Box;
  x = pb.left + edgeLeft;
  width = std::max<Integer>(0, pb.right - pb.left - edgeLeft - edgeRight);
}

bool Layout::Impl::RelayoutBlocks(const std::vector<Document::ChangeRecord>& changes) {
  Element* body = Doc->GetBody();
  if (Truncated || HasFloats || HasInlineEdges || Glyphs || !body || Boxes.empty() || !BoxOf.count(body)) return false;
  // What the changes touched that is in the document now: the elements whose children
  // or attributes changed, the parents of the texts that changed. A node out of the
  // document shows nothing; its leaving was recorded on the parent it left.
  std::vector<const Element*> anchors;
  for (const Document::ChangeRecord& c : changes) {
    if (!c.Target || !c.Target->IsInDocument()) continue;
    const Element* a =
        c.Target->GetNodeType() == NODE_ELEMENT ? static_cast<const Element*>(c.Target) : c.Target->GetParentElement();
    if (!a || (a != body && !body->Contains(a))) return false;
    anchors.push_back(a);
  }
  if (anchors.empty()) return false;
  // The container: the nearest element around all of them whose children are blocks.
  const Element* container = anchors.front();
  for (const Element* a : anchors)
    while (container != a && !container->Contains(a)) {
      container = container->GetParentElement();
      if (!container) return false;
    }
  for (;;) {
    auto holds = HoldsBlock.find(container);
    if (BoxOf.count(container) && holds != HoldsBlock.end() && holds->second) break;
    if (container == body) return false;
    container = container->GetParentElement();
    if (!container) return false;
  }
  // It and the blocks around it up to the body are plain blocks whose height is their
  // content's: they grow by what the content grows.
  std::vector<size_t> around;
  Integer depth = 2;
  for (const Element* e = container; e != body; e = e->GetParentElement()) {
    auto found = e ? BoxOf.find(e) : BoxOf.end();
    if (found == BoxOf.end()) return false;
    const size_t box = static_cast<size_t>(found->second);
    const ComputedStyle& es = StyleFor(e);
    if (es.Kind != BoxKind::Block || Boxes[box].Kind != BoxKind::Block || !es.Height.IsAuto() ||
        e->GetTagId() == TAGID_TD || e->GetTagId() == TAGID_TH || BlockFloat(e) != kFloatNone)
      return false;
    around.push_back(box);
    ++depth;
  }
  // A copy: the styles made below may move the table.
  const ComputedStyle cs = StyleFor(container);
  if (cs.Pre || depth + 2 >= kMaxLayoutDepth) return false;
  const ELEMENT_TAG_ID cid = container->GetTagId();
  if (cid == TAGID_OL || cid == TAGID_DIR || cid == TAGID_MENU) return false;

  // The container's blocks before (by their boxes) and now; between blocks only
  // blanks, which lay out nothing.
  const size_t cbox = static_cast<size_t>(BoxOf.at(container));
  const Integer cdepth = Boxes[cbox].Depth;
  std::vector<size_t> was;
  for (size_t k = cbox + 1; k < Boxes.size() && Boxes[k].Depth > cdepth; ++k)
    if (Boxes[k].Depth == cdepth + 1) was.push_back(k);
  std::vector<const Element*> now;
  bool items = false;
  for (const Node* n : container->GetChildNodes()) {
    if (n->GetNodeType() == NODE_TEXT && BlankText(n)) continue;
    if (n->GetNodeType() != NODE_ELEMENT) return false;
    const auto* e = static_cast<const Element*>(n);
    if (e->GetTagId() == TAGID_LI) {
      // Markers of plain bullets only: numbers count the items before.
      if (e->FindAttribute(u"type") || e->FindAttribute(u"value")) return false;
      items = true;
    }
    now.push_back(e);
  }
  if (items && (cid != TAGID_UL || container->FindAttribute(u"type"))) return false;
  // The children that hold a change.
  std::unordered_set<const Element*> dirty;
  for (const Element* a : anchors) {
    if (a == container) continue;
    const Element* e = a;
    while (e->GetParentElement() != container) e = e->GetParentElement();
    dirty.insert(e);
  }
  size_t pre = 0, post = 0;
  while (pre < was.size() && pre < now.size() && Boxes[was[pre]].Owner == now[pre] && !dirty.count(now[pre])) ++pre;
  while (post < was.size() - pre && post < now.size() - pre &&
         Boxes[was[was.size() - 1 - post]].Owner == now[now.size() - 1 - post] &&
         !dirty.count(now[now.size() - 1 - post]))
    ++post;
  // A block stays on either side, whose margin the new blocks collapse with as a
  // whole layout does.
  if (pre == 0 || post == 0 || pre + post >= now.size()) return false;
  const size_t prevBox = was[pre - 1], nextBox = was[was.size() - post];
  const Element* prev = now[pre - 1];
  const Element* next = now[now.size() - post];
  // Each of them a block of inline content only, with something in it (else margins
  // collapse through it), margins not below zero (the carry after the one before is
  // then its bottom margin, the top of the one after the greater of the two).
  for (const Element* e : {prev, next}) {
    const ComputedStyle& es = StyleFor(e);
    auto holds = HoldsBlock.find(e);
    const size_t box = static_cast<size_t>(BoxOf.at(e));
    if ((es.Kind != BoxKind::Block && es.Kind != BoxKind::ListItem) || e->GetTagId() == TAGID_HR ||
        (holds != HoldsBlock.end() && holds->second) || Boxes[box].Kind != BoxKind::Block ||
        Boxes[box].Box.bottom <= Boxes[box].Box.top || es.MarginTop < 0 || es.MarginBottom < 0 ||
        BlockFloat(e) != kFloatNone)
      return false;
  }
  // The blocks before lie between them (a block of inline content has one box).
  if (prevBox + 1 + (was.size() - post - pre) != nextBox) return false;
  for (size_t k = prevBox + 1; k < nextBox; ++k)
    if (Boxes[k].Depth != cdepth + 1) return false;

  // Styles: without rules of sheets an element's style is its tag's, its attributes'
  // and what it inherits. The container's must be as it was.
  CssRuleSet rules;
  rules.Build(Doc, [this](const WideString& address) {
    auto it = SheetTexts.find(address);
    if (it == SheetTexts.end()) it = SheetTexts.emplace(address, ReadLocalSheet(address)).first;
    return it->second;
  });
  if (rules.Size() != 0) return false;
  COLORREF link = ParseColor(AttrText(body, u"link"));
  if (link == kNoColor) link = RGB(0, 0, 255);
  if (link != static_cast<COLORREF>(LinkColor)) return false;
  std::vector<const Style*> matched;
  {
    const Integer old = StyleIndex(container);
    ComputeStyle(container, rules, matched);
    const bool same = Styles.back() == Styles[static_cast<size_t>(old)];
    StyleOf.Set(container, old);
    Styles.pop_back();
    if (!CssStyles.empty()) CssStyles.pop_back();
    if (!same) return false;
  }
  std::unordered_set<const Node*> oldNodes, newNodes;
  for (size_t k = prevBox + 1; k < nextBox; ++k) Gather(Boxes[k].Owner, oldNodes);
  const std::vector<const Element*> fresh(now.begin() + static_cast<std::ptrdiff_t>(pre),
                                          now.end() - static_cast<std::ptrdiff_t>(post));
  for (const Element* e : fresh) {
    bool ok = true;
    const Integer top = e->GetDepth();
    WalkTree(e, [&](const Node* n) {
      newNodes.insert(n);
      if (n->GetNodeType() != NODE_ELEMENT || !ok) return ok;
      const auto* d = static_cast<const Element*>(n);
      ComputeStyle(d, rules, matched);
      const ComputedStyle& ds = Styles.back();
      HoldsBlock.erase(d);
      Intrinsic.erase(d);
      if (d == e) {
        ok = (ds.Kind == BoxKind::Block || ds.Kind == BoxKind::ListItem) && ds.Float == kFloatNone &&
             (ds.Kind != BoxKind::ListItem ||
              (ds.ListType == kListAuto || ds.ListType == kListNone || ds.ListType == kListDisc ||
               ds.ListType == kListCircle || ds.ListType == kListSquare));
      } else {
        ok = (ds.Kind == BoxKind::Inline || ds.Kind == BoxKind::Gone) && d->GetTagId() != TAGID_TABLE &&
             d->GetDepth() - top + depth + 2 < kMaxLayoutDepth;
      }
      return ok;
    });
    if (!ok || BlockFloat(e) != kFloatNone) return false;
  }
  // Of the later items, none numbered.
  if (items)
    for (size_t i = now.size() - post; i < now.size(); ++i) {
      const ComputedStyle& ls = StyleFor(now[i]);
      if (ls.Kind == BoxKind::ListItem && ls.ListType != kListAuto && ls.ListType != kListNone &&
          ls.ListType != kListDisc && ls.ListType != kListCircle && ls.ListType != kListSquare)
        return false;
    }
  for (const Element* e = container; e; e = e->GetParentElement()) Intrinsic.erase(e);

  // The fragments of the blocks before: those after the block before's last and
  // before the block after's first.
  auto findFragment = [&](const Element* e, bool last) -> std::optional<size_t> {
    std::unordered_set<const Node*> inside;
    Gather(e, inside);
    std::optional<size_t> hit;
    for (const Node* n : inside)
      if (auto own = TextFragments.find(n); own != TextFragments.end() && !own->second.empty()) {
        hit = static_cast<size_t>(last ? own->second.back() : own->second.front());
        break;
      }
    if (!hit)
      for (size_t k = 0; k < Fragments.size() && !hit; ++k)
        if (inside.count(Fragments[k].Owner)) hit = k;
    if (!hit || *hit >= Fragments.size() || !inside.count(Fragments[*hit].Owner)) return std::nullopt;
    size_t k = *hit;
    if (last) {
      while (k + 1 < Fragments.size() && inside.count(Fragments[k + 1].Owner)) ++k;
      return k + 1;
    }
    while (k > 0 && inside.count(Fragments[k - 1].Owner)) --k;
    return k;
  };
  const std::optional<size_t> fragFrom = findFragment(prev, true), fragTo = findFragment(next, false);
  if (!fragFrom || !fragTo || *fragFrom > *fragTo) return false;
  // Their pieces' nodes, and the inline elements around those, whatever became of them.
  for (size_t k = *fragFrom; k < *fragTo; ++k) {
    Integer climb = 0;
    for (const Node* n = Fragments[k].Owner; n && !oldNodes.count(n) && climb < 2 * kMaxLayoutDepth;
         n = n->GetParentElement(), ++climb) {
      if (n->GetNodeType() == NODE_ELEMENT && BoxOf.count(static_cast<const Element*>(n))) break;
      oldNodes.insert(n);
    }
  }

  // The new blocks, laid out below the block before with its bottom margin pending,
  // at the end of the lists.
  Integer x = 0, width = 0;
  ContentPlace(container, x, width);
  for (const std::unordered_set<const Node*>* set : {&oldNodes, &newNodes})
    for (const Node* n : *set) {
      TextFragments.erase(n);
      if (n->GetNodeType() == NODE_ELEMENT) InlineRects.erase(static_cast<const Element*>(n));
    }
  const RECT prevRect = Boxes[prevBox].Box;
  const Integer oldNextTop = Boxes[nextBox].Box.top;
  const size_t boxesBefore = Boxes.size(), fragmentsBefore = Fragments.size();
  Integer y = prevRect.bottom;
  Integer carry = StyleFor(prev).MarginBottom;
  for (const Element* e : fresh) y = LayoutBlock(e, x, y, width, depth, carry);
  if (Truncated || HasFloats || HasInlineEdges || carry < 0 || Boxes.size() != boxesBefore + fresh.size()) return false;
  // Pictures floating beside the lines: laid out whole, as beside floating blocks.
  for (size_t k = fragmentsBefore; k < Fragments.size(); ++k)
    if (Fragments[k].Floating) return false;
  const Integer dy = y + std::max(carry, StyleFor(next).MarginTop) - oldNextTop;

  // The new boxes and fragments in the old ones' place.
  std::vector<BlockBox> boxes(std::make_move_iterator(Boxes.begin() + static_cast<std::ptrdiff_t>(boxesBefore)),
                              std::make_move_iterator(Boxes.end()));
  Boxes.resize(boxesBefore);
  for (size_t k = prevBox + 1; k < nextBox; ++k) BoxOf.erase(Boxes[k].Owner);
  Boxes.erase(Boxes.begin() + static_cast<std::ptrdiff_t>(prevBox + 1),
              Boxes.begin() + static_cast<std::ptrdiff_t>(nextBox));
  Boxes.insert(Boxes.begin() + static_cast<std::ptrdiff_t>(prevBox + 1), std::make_move_iterator(boxes.begin()),
               std::make_move_iterator(boxes.end()));
  for (size_t k = prevBox + 1; k < Boxes.size(); ++k) BoxOf[Boxes[k].Owner] = static_cast<Integer>(k);
  std::vector<Fragment> pieces(
      std::make_move_iterator(Fragments.begin() + static_cast<std::ptrdiff_t>(fragmentsBefore)),
      std::make_move_iterator(Fragments.end()));
  Fragments.resize(fragmentsBefore);
  const size_t first = *fragFrom, oldEnd = *fragTo, newCount = pieces.size();
  Fragments.erase(Fragments.begin() + static_cast<std::ptrdiff_t>(first),
                  Fragments.begin() + static_cast<std::ptrdiff_t>(oldEnd));
  Fragments.insert(Fragments.begin() + static_cast<std::ptrdiff_t>(first), std::make_move_iterator(pieces.begin()),
                   std::make_move_iterator(pieces.end()));
  const auto shift = static_cast<Integer>(newCount) - static_cast<Integer>(oldEnd - first);
  const auto end = static_cast<Integer>(oldEnd), before = static_cast<Integer>(fragmentsBefore);
  for (auto& [node, list] : TextFragments)
    for (Integer& k : list) {
      if (k >= before)
        k = static_cast<Integer>(first) + (k - before);
      else if (k >= end)
        k += shift;
    }

  // What follows moves by the change of height; the blocks around grow by it.
  const size_t nextFrom = prevBox + 1 + boxes.size(), fragAfter = first + newCount;
  if (dy != 0) {
    ShiftRange(nextFrom, Boxes.size(), fragAfter, Fragments.size(), 0, dy);
    for (size_t a : around) Boxes[a].Box.bottom += dy;
    for (auto& [e, rects] : InlineRects)
      for (RECT& r : rects)
        if (r.top >= oldNextTop) OffsetRect(&r, 0, dy);
  }
  CollectInlineRects(first, fragAfter);
  ReachBottom.clear();
  ReachTop.clear();
  IndexReach(0, Fragments.size(), true);

  // The canvas, the scroll offset within it, and the damage: all below the block before.
  ContentHeight = static_cast<Integer>(std::clamp<Int64>(static_cast<Int64>(ContentHeight) + dy, 0, kMaxExtent));
  const ComputedStyle& bs = StyleFor(body);
  Int64 right = ViewWidth;
  for (const BlockBox& b : Boxes)
    if (b.Owner != body) right = std::max<Int64>(right, static_cast<Int64>(b.Box.right) + bs.MarginRight);
  for (const Fragment& f : Fragments) right = std::max<Int64>(right, static_cast<Int64>(f.Box.right) + bs.MarginRight);
  ContentWidth = static_cast<Integer>(std::min<Int64>(right, kMaxExtent));
  const Integer canvasW = std::max(ContentWidth, ViewWidth), canvasH = std::max(ContentHeight, ViewHeight);
  Boxes[static_cast<size_t>(BoxOf.at(body))].Box = RECT{0, 0, canvasW, canvasH};
  const Integer scrollX = ScrollX, scrollY = ScrollY;
  ScrollX = std::clamp<Integer>(ScrollX, 0, std::max<Integer>(0, canvasW - ViewWidth));
  ScrollY = std::clamp<Integer>(ScrollY, 0, std::max<Integer>(0, canvasH - ViewHeight));
  if (ScrollX != scrollX || ScrollY != scrollY) DamageAll = true;
  AddDamage(RECT{0, prevRect.top, canvasW, kMaxExtent});
  return true;
}

void Layout::Impl::Run() {
  Clear();
  if (!Measure) Measure = CreateCompatibleDC(0);
  // The resolution is taken anew with every whole layout (an edit's layout of a block
  // keeps the one its fonts and styles were made at).
  Dpi = WantedDpi();
  ComputeStyles();
  Element* body = Doc->GetBody();
  if (!body || Styles.empty()) return;
  // Which inline elements hold blocks (the pages' FONT around P and TABLE): those lay
  // out as blocks without margins.
  WalkTreeInOut(
      body, [&](const Node* n) { return n->GetNodeType() == NODE_ELEMENT; },
      [&](const Node* n) {
        const auto* e = static_cast<const Element*>(n);
        const ComputedStyle& s = StyleFor(e);
        if (s.Kind == BoxKind::Gone) return;
        const Element* p = e->GetParentElement();
        if (!p) return;
        bool block = s.Kind != BoxKind::Inline;
        if (!block) {
          auto holds = HoldsBlock.find(e);
          block = holds != HoldsBlock.end() && holds->second;
        }
        if (block) HoldsBlock[p] = true;
      });
  // Room for the pieces up front (about a word each), so that the list does not move
  // them all each time it grows.
  size_t textUnits = 0;
  WalkTree(body, [&](const Node* n) {
    if (n->GetNodeType() == NODE_TEXT) textUnits += static_cast<const TextNode*>(n)->GetData().size();
    return true;
  });
  Fragments.reserve(std::min<size_t>(static_cast<size_t>(kMaxFragments), textUnits / 4 + 64));
  const ComputedStyle& bs = StyleFor(body);
  Integer index = PushBox(body, BoxKind::Block);
  Integer contentWidth = std::max<Integer>(0, ViewWidth - bs.MarginLeft - bs.MarginRight);
  Integer h = 0;
  if (bs.Kind != BoxKind::Gone) h = LayoutBlockContent(body, bs.MarginLeft, bs.MarginTop, contentWidth, 1);
  Int64 right = ViewWidth, bottom = static_cast<Int64>(bs.MarginTop) + h + bs.MarginBottom;
  for (const BlockBox& b : Boxes)
    if (b.Owner != body) right = std::max<Int64>(right, static_cast<Int64>(b.Box.right) + bs.MarginRight);
  for (const Fragment& f : Fragments) right = std::max<Int64>(right, static_cast<Int64>(f.Box.right) + bs.MarginRight);
  ContentWidth = static_cast<Integer>(std::min<Int64>(right, kMaxExtent));
  ContentHeight = static_cast<Integer>(std::min<Int64>(bottom, kMaxExtent));
  Boxes[static_cast<size_t>(index)].Box =
      RECT{0, 0, std::max(ContentWidth, ViewWidth), std::max(ContentHeight, ViewHeight)};
  CollectInlineRects();
  ReachBottom.clear();
  ReachTop.clear();
  IndexReach(0, Fragments.size(), true);
  ScrollX = std::clamp<Integer>(ScrollX, 0, std::max<Integer>(0, std::max(ContentWidth, ViewWidth) - ViewWidth));
  ScrollY = std::clamp<Integer>(ScrollY, 0, std::max<Integer>(0, std::max(ContentHeight, ViewHeight) - ViewHeight));
}

Layout::Layout(Document* document) : impl_(std::make_unique<Impl>(document)) {}
Layout::~Layout() = default;

void Layout::SetImageLoader(ImageLoader loader) {
  impl_->Loader = std::move(loader);
  for (auto& [src, image] : impl_->Images) {
    if (image.Bitmap) DeleteObject(image.Bitmap);
    if (image.Mask) DeleteObject(image.Mask);
  }
  impl_->Images.clear();
  impl_->Valid = false;
}

void Layout::SetViewport(Integer width, Integer height) {
  width = std::clamp<Integer>(width, 0, kMaxLength);
  height = std::clamp<Integer>(height, 0, kMaxLength);
  if (width == impl_->ViewWidth && height == impl_->ViewHeight) return;
  impl_->ViewWidth = width;
  impl_->ViewHeight = height;
  impl_->Valid = false;
}

void Layout::SetResolution(Integer dpi) {
  dpi = std::max<Integer>(dpi, 0);
  if (dpi == impl_->FixedDpi) return;
  impl_->FixedDpi = dpi;
  impl_->Valid = false;
}

Integer Layout::GetResolution() {
  impl_->Ensure();
  return impl_->Dpi;
}

Integer Layout::ToCssPixels(Integer screen) { return CssPixels(screen, GetResolution()); }
Integer Layout::ToScreenPixels(Integer css) { return ScreenPixels(css, GetResolution()); }

Integer Layout::GetViewportWidth() const { return impl_->ViewWidth; }
Integer Layout::GetViewportHeight() const { return impl_->ViewHeight; }
void Layout::SetShowGlyphs(bool show) { impl_->Glyphs = show; }
void Layout::SetShowZeroBorders(bool show) { impl_->ZeroBorders = show; }
void Layout::Update() { impl_->Ensure(); }
void Layout::Invalidate() { impl_->Valid = false; }

bool GlyphView::operator==(const GlyphView& o) const {
  if (Comments != o.Comments || LineBreaks != o.LineBreaks || Tags != o.Tags || Table.size() != o.Table.size())
    return false;
  for (size_t i = 0; i < Table.size(); ++i)
    if (Table[i].Tag != o.Table[i].Tag || Table[i].Closing != o.Table[i].Closing ||
        Table[i].Width != o.Table[i].Width || Table[i].Height != o.Table[i].Height)
      return false;
  return true;
}

bool Layout::SetGlyphView(const GlyphView& view) {
  if (impl_->TagGlyphs == view) return false;
  impl_->TagGlyphs = view;
  impl_->Valid = false;
  return true;
}

std::vector<TagGlyph> BuiltInGlyphTable() {
  std::vector<TagGlyph> table;
  {
    for (const char16_t* tag : {u"p", u"div", u"span", u"form"}) {
      const bool wide = tag[0] != u'p';
      table.push_back({tag, false, wide ? 43 : 20, wide ? 14 : 15});
      table.push_back({tag, true, wide ? 43 : 20, wide ? 14 : 15});
    }
    for (const char16_t* tag : {u"comment", u"br", u"style", u"script", u"img"}) table.push_back({tag, false, 20, 15});
  }
  return table;
}

std::vector<TagGlyph> ParseGlyphTable(const WideString& text) {
  std::vector<TagGlyph> table;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(u"^^**", at);
    const WideString entry = text.substr(at, end == WideString::npos ? WideString::npos : end - at);
    at = end == WideString::npos ? text.size() : end + 4;
    // Fields: tag, picture, eight numbers, each introduced by "%%".
    std::vector<WideString> fields;
    size_t p = 0;
    while (p < entry.size()) {
      if (entry.compare(p, 2, u"%%") == 0) p += 2;
      size_t q = entry.find(u"^^%%", p);
      fields.push_back(entry.substr(p, q == WideString::npos ? WideString::npos : q - p));
      p = q == WideString::npos ? entry.size() : q + 2;
    }
    if (fields.size() != 10 || fields[0].empty() || fields[0].size() > 32) continue;
    Integer numbers[8];
    bool ok = true;
    for (size_t k = 0; k < 8 && ok; ++k) {
      const WideString& f = fields[2 + k];
      ok = !f.empty() && f.size() <= 4;
      Integer v = 0;
      for (char16_t c : f) {
        ok = ok && c >= u'0' && c <= u'9';
        v = v * 10 + (c - u'0');
      }
      numbers[k] = v;
    }
    if (!ok) continue;
    TagGlyph g;
    for (char16_t c : fields[0]) g.Tag.push_back(c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c);
    g.Closing = numbers[0] == 1;
    // A glyph is a small picture: sizes beyond a few hundred pixels are not glyphs.
    g.Width = std::clamp<Integer>(numbers[4], 1, 200);
    g.Height = std::clamp<Integer>(numbers[5], 1, 200);
    // The table may give a tag several pictures (alignments); the first one counts.
    bool known = false;
    for (const TagGlyph& t : table) known = known || (t.Tag == g.Tag && t.Closing == g.Closing);
    if (!known) table.push_back(std::move(g));
  }
  return table;
}

bool Layout::TakeDamage(RECT& area) {
  Impl& im = *impl_;
  im.Ensure();
  if (!im.Damaged) return false;
  if (im.DamageAll) {
    area = RECT{0, 0, im.ViewWidth, im.ViewHeight};
  } else {
    area = im.Damage;
    OffsetRect(&area, -im.ScrollX, -im.ScrollY);
    area.left = std::max<Integer>(area.left, 0);
    area.top = std::max<Integer>(area.top, 0);
    area.right = std::min<Integer>(area.right, im.ViewWidth);
    area.bottom = std::min<Integer>(area.bottom, im.ViewHeight);
  }
  im.Damaged = im.DamageAll = false;
  return area.right > area.left && area.bottom > area.top;
}

bool Layout::Truncated() {
  impl_->Ensure();
  return impl_->Truncated;
}

Integer Layout::GetScrollWidth() {
  impl_->Ensure();
  return std::max(impl_->ContentWidth, impl_->ViewWidth);
}

Integer Layout::GetScrollHeight() {
  impl_->Ensure();
  return std::max(impl_->ContentHeight, impl_->ViewHeight);
}

Integer Layout::GetScrollLeft() {
  impl_->Ensure();
  return impl_->ScrollX;
}

Integer Layout::GetScrollTop() {
  impl_->Ensure();
  return impl_->ScrollY;
}

void Layout::SetScrollLeft(Integer x) {
  Integer limit = GetScrollWidth() - impl_->ViewWidth;
  impl_->ScrollX = std::clamp<Integer>(x, 0, std::max<Integer>(limit, 0));
}

void Layout::SetScrollTop(Integer y) {
  Integer limit = GetScrollHeight() - impl_->ViewHeight;
  impl_->ScrollY = std::clamp<Integer>(y, 0, std::max<Integer>(limit, 0));
}

void Layout::Paint(HDC hdc, const RECT& clip) {
  impl_->Ensure();
  Paint(hdc, clip, POINT{impl_->ScrollX, impl_->ScrollY});
}

}  // namespace mshtml
