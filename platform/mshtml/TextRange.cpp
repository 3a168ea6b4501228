// Text units, text ranges and the selection.
#include "platform/mshtml/TextRange.h"

#include <algorithm>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/mshtml/DocumentInternal.h"

namespace mshtml {

// ---------------------------------------------------------------------------------
// Units

namespace {

class UnitReader {
 public:
  std::vector<TextUnit> Run(const Element* root) {
    Walk(root, root);
    return std::move(units_);
  }

  // The units of a block inside the content, read as the whole content's reading
  // reads them: after the unit before the block (previous, null when none) and inside
  // `preserve` elements that keep white space. The previous unit comes first in the
  // answer, unless the block's reading took it back (a blank before a block boundary).
  std::vector<TextUnit> Block(const Element* block, const TextUnit* previous, int preserve) {
    return Run(std::vector<const Node*>{block}, previous, preserve);
  }
  // The same for a run of sibling nodes, read one after the other.
  std::vector<TextUnit> Run(const std::vector<const Node*>& run, const TextUnit* previous, int preserve) {
    if (previous) units_.push_back(*previous);
    preserve_ = preserve;
    for (const Node* n : run) Walk(n, nullptr);
    return std::move(units_);
  }

 private:
  void Walk(const Node* top, const Element* root) {
    WalkTreeInOut(
        top,
        [&](const Node* n) {
          if (n->GetNodeType() == NODE_TEXT) {
            AddText(const_cast<TextNode*>(static_cast<const TextNode*>(n)));
            return false;
          }
          if (n->GetNodeType() != NODE_ELEMENT) return false;
          auto* e = const_cast<Element*>(static_cast<const Element*>(n));
          if (n != root) {
            if (IsHiddenTextElement(e) && !IsReplacedElement(e)) return false;
            if ((e->GetTagId() == TAGID_BR && e->IsHtml()) || e->GetTagName() == u"/BR") {
              units_.push_back({TextUnit::LineBreak, u"\r\n", e});
              pendingBreak_ = false;
              return false;
            }
            if (IsBlockElement(e)) pendingBreak_ = true;
            if (IsReplacedElement(e)) {
              Flush(e);
              units_.push_back({TextUnit::Object, WideString(), e});
              return false;
            }
          }
          if (IsPreservingElement(e)) ++preserve_;
          return true;
        },
        [&](const Node* n) {
          if (n->GetNodeType() != NODE_ELEMENT) return;
          const auto* e = static_cast<const Element*>(n);
          if (IsPreservingElement(e)) --preserve_;
          if (n != root && IsBlockElement(e)) pendingBreak_ = true;
        });
  }

 public:
  static bool LineStart(const std::vector<TextUnit>& units) {
    return units.empty() || units.back().UnitKind == TextUnit::Break || units.back().UnitKind == TextUnit::LineBreak ||
           units.back().Text == u"\r\n";
  }

 private:
  bool AtLineStart() const {
    return units_.empty() || units_.back().UnitKind == TextUnit::Break ||
           units_.back().UnitKind == TextUnit::LineBreak || units_.back().Text == u"\r\n";
  }

  // A pending block boundary becomes a unit before the next content.
  void Flush(Node* anchor) {
    if (pendingBreak_ && !AtLineStart()) {
      if (units_.back().UnitKind == TextUnit::Char && units_.back().Text == u" ") units_.pop_back();
      units_.push_back({TextUnit::Break, u"\r\n", anchor});
    }
    pendingBreak_ = false;
  }

  void AddText(TextNode* t) {
    const WideString& data = t->GetData();
    for (size_t i = 0; i < data.size(); ++i) {
      const char16_t c = data[i];
      const auto offset = static_cast<Integer>(i);
      if (preserve_ > 0) {
        if (c == u'\r' && i + 1 < data.size() && data[i + 1] == u'\n') continue;
        Flush(t);
        units_.push_back({TextUnit::Char, c == u'\n' || c == u'\r' ? WideString(u"\r\n") : WideString(1, c), t, offset});
        continue;
      }
      if (IsSpaceW(c)) {
        if (pendingBreak_ || AtLineStart() || units_.back().Text == u" ") continue;
        units_.push_back({TextUnit::Char, u" ", t, offset});
        continue;
      }
      Flush(t);
      units_.push_back({TextUnit::Char, WideString(1, c), t, offset});
    }
  }

  std::vector<TextUnit> units_;
  int preserve_ = 0;
  bool pendingBreak_ = false;
};

// A place in the tree: in a text node at an offset, or between the children of a
// container (before child Offset).
struct Point {
  Node* Container;
  Integer Offset;
};

Integer Clamp(Int64 v, Integer count) { return static_cast<Integer>(std::clamp<Int64>(v, 0, count)); }

bool IsCharacterUnit(const WideString& unit) { return SameTextW(unit, u"character"); }

// Pre-order numbers of the nodes below a root and the last number in each subtree,
// which order places in the tree.
class TreeOrder {
 public:
  explicit TreeOrder(const Node* root) {
    Int64 next = 0;
    WalkTreeInOut(
        root,
        [&](const Node* n) {
          pre_[n] = next++;
          return true;
        },
        [&](const Node* n) { last_[n] = next - 1; });
  }
  using Key = std::pair<Int64, Int64>;
  Int64 Pre(const Node* n) const { return pre_.at(n); }
  Int64 Last(const Node* n) const { return last_.at(n); }
  Key Of(const Point& p) const {
    if (p.Container->GetNodeType() == NODE_TEXT) return {2 * Pre(p.Container), p.Offset};
    const auto& children = p.Container->GetChildNodes();
    if (p.Offset < static_cast<Integer>(children.size())) return {2 * Pre(children[static_cast<size_t>(p.Offset)]) - 1, 0};
    return {2 * Last(p.Container) + 1, 0};
  }
  Key Begin(const Node* n) const {
    return n->GetNodeType() == NODE_TEXT ? Key{2 * Pre(n), 0} : Key{2 * Pre(n) - 1, 0};
  }
  Key End(const Node* n) const {
    return n->GetNodeType() == NODE_TEXT ? Key{2 * Pre(n), static_cast<const TextNode*>(n)->GetLength()}
                                         : Key{2 * Last(n) + 1, 0};
  }

 private:
  std::unordered_map<const Node*, Int64> pre_, last_;
};

Point PointBefore(Node* n) { return {n->GetParentNode(), n->GetIndexInParent()}; }
Point PointAfter(Node* n) { return {n->GetParentNode(), n->GetIndexInParent() + 1}; }

// The place of unit boundary i.
Point PointOf(const std::vector<TextUnit>& units, Integer i, Element* root) {
  if (i > 0) {
    const TextUnit& before = units[static_cast<size_t>(i - 1)];
    if (before.UnitKind == TextUnit::Char) return {before.Anchor, before.Offset + 1};
    if (before.UnitKind != TextUnit::Break) return PointAfter(before.Anchor);
  }
  if (i < static_cast<Integer>(units.size())) {
    const TextUnit& at = units[static_cast<size_t>(i)];
    if (at.UnitKind == TextUnit::Char) return {at.Anchor, at.Offset};
    return PointBefore(at.Anchor);
  }
  return {root, root->GetChildCount()};
}

// The count of units that lie before the place, or (through) at or before the end of
// node `through` when that is given.
Integer UnitsBefore(const std::vector<TextUnit>& units, const Element* root, const Point& p, const Node* through) {
  const TreeOrder order(root);
  const TreeOrder::Key limit = through ? order.End(through) : order.Of(p);
  Integer n = 0;
  for (const TextUnit& u : units) {
    const TreeOrder::Key at = u.UnitKind == TextUnit::Char ? TreeOrder::Key{2 * order.Pre(u.Anchor), u.Offset}
                                                           : order.Begin(u.Anchor);
    if (through ? at > limit : at >= limit) break;
    ++n;
  }
  return n;
}

// UnitsBefore for a place in a text node, read from the units of that node near unit
// `hint` (where the caret was); the whole count when they are not near.
Integer UnitsBeforeNear(const std::vector<TextUnit>& units, const Element* root, const Point& p, Integer hint) {
  constexpr Integer kReach = 4096;
  const auto count = static_cast<Integer>(units.size());
  const Integer from = std::clamp<Integer>(hint, 0, std::max<Integer>(count - 1, 0));
  Integer found = -1;
  for (Integer d = 0; found < 0 && d < kReach && (from - d >= 0 || from + d < count); ++d) {
    if (from - d >= 0 && from - d < count && units[static_cast<size_t>(from - d)].Anchor == p.Container) found = from - d;
    else if (from + d < count && units[static_cast<size_t>(from + d)].Anchor == p.Container) found = from + d;
  }
  if (found >= 0) {
    Integer lo = found, hi = found + 1;
    while (lo > 0 && units[static_cast<size_t>(lo - 1)].Anchor == p.Container) --lo;
    while (hi < count && units[static_cast<size_t>(hi)].Anchor == p.Container) ++hi;
    // The characters of the node before the place, and a block boundary before them.
    for (Integer i = hi; i-- > lo;) {
      const TextUnit& u = units[static_cast<size_t>(i)];
      if (u.UnitKind == TextUnit::Char && u.Offset < p.Offset) return i + 1;
    }
  }
  return UnitsBefore(units, root, p, nullptr);
}

Element* ElementOf(const Point& p) {
  Node* n = p.Container;
  if (n->GetNodeType() != NODE_ELEMENT) n = n->GetParentNode();
  return n && n->GetNodeType() == NODE_ELEMENT ? static_cast<Element*>(n) : nullptr;
}

Node* CommonAncestor(Node* a, Node* b) {
  for (Node* n = a; n; n = n->GetParentNode())
    if (n->Contains(b)) return n;
  return nullptr;
}

// The point as one that survives deleting what follows it: a place at either end of
// a text node becomes the place before or after that node.
Point Lasting(const Point& p) {
  if (p.Container->GetNodeType() != NODE_TEXT) return p;
  if (p.Offset <= 0) return PointBefore(p.Container);
  if (p.Offset >= static_cast<TextNode*>(p.Container)->GetLength()) return PointAfter(p.Container);
  return p;
}

// Inserts the nodes at the point, splitting a text node when the point is inside it.
void InsertAt(const Point& p, const std::vector<Node*>& nodes) {
  Node* parent = p.Container;
  Node* before = nullptr;
  if (parent->GetNodeType() == NODE_TEXT) {
    auto* text = static_cast<TextNode*>(parent);
    parent = text->GetParentNode();
    if (p.Offset <= 0)
      before = text;
    else if (p.Offset >= text->GetLength())
      before = text->GetNextSibling();
    else
      before = text->SplitText(p.Offset);
  } else {
    const auto& children = parent->GetChildNodes();
    if (p.Offset < static_cast<Integer>(children.size())) before = children[static_cast<size_t>(p.Offset)];
  }
  for (Node* n : nodes) parent->InsertBefore(n, before);
}

}  // namespace

std::vector<TextUnit> ReadTextUnits(const Element* root) {
  if (!root) return {};
  return UnitReader().Run(root);
}

namespace {

bool SameUnit(const TextUnit& a, const TextUnit& b) {
  return a.UnitKind == b.UnitKind && a.Anchor == b.Anchor && a.Offset == b.Offset && a.Text == b.Text;
}

// Reads the units of a run of sibling nodes again and puts them in place of
// units[lo, hi), what that run read before the change. False when the reading reaches
// past the run (the unit before it or the boundary after it comes out otherwise): the
// units must then be read whole.
bool SpliceRun(std::vector<TextUnit>& units, Integer lo, Integer hi, const std::vector<const Node*>& run,
               int preserve) {
  const auto count = static_cast<Integer>(units.size());
  const TextUnit* previous = lo > 0 ? &units[static_cast<size_t>(lo - 1)] : nullptr;
  std::vector<TextUnit> fresh = UnitReader().Run(run, previous, preserve);
  if (previous) {
    // The block's reading took back the unit before it: the reading before changed.
    if (fresh.empty() || !SameUnit(fresh.front(), *previous)) return false;
    fresh.erase(fresh.begin());
  }
  if (fresh.empty()) return false;
  if (hi < count) {
    // What follows the block was read after its end: a boundary unit when the block
    // did not end a line (a blank at its end then went), none when it did.
    const TextUnit& next = units[static_cast<size_t>(hi)];
    if (next.UnitKind == TextUnit::Break) {
      if (fresh.back().UnitKind == TextUnit::Char && fresh.back().Text == u" ") fresh.pop_back();
      if (fresh.empty() || UnitReader::LineStart(fresh)) return false;
    } else if (next.UnitKind != TextUnit::LineBreak) {
      if (!UnitReader::LineStart(fresh)) return false;
    }
  }
  const auto old = static_cast<size_t>(hi - lo);
  const auto at = units.begin() + lo;
  if (fresh.size() == old) {
    std::move(fresh.begin(), fresh.end(), at);
  } else if (fresh.size() > old) {
    std::move(fresh.begin(), fresh.begin() + static_cast<std::ptrdiff_t>(old), at);
    units.insert(at + static_cast<std::ptrdiff_t>(old), std::make_move_iterator(fresh.begin() + static_cast<std::ptrdiff_t>(old)),
                 std::make_move_iterator(fresh.end()));
  } else {
    std::move(fresh.begin(), fresh.end(), at);
    units.erase(at + static_cast<std::ptrdiff_t>(fresh.size()), at + static_cast<std::ptrdiff_t>(old));
  }
  return true;
}

// Reads again the units of the block around a text node whose data changed, in place
// in units (those of root's content before the change), near unit `hint`. False when
// the change may reach past the block (the units must then be read whole).
bool RereadBlockOf(std::vector<TextUnit>& units, const Element* root, const TextNode* text, Integer hint) {
  if (!text->IsInDocument() || !root->Contains(text)) return false;
  const Element* block = nullptr;
  for (const Element* e = text->GetParentElement(); e && e != root; e = e->GetParentElement())
    if (IsBlockElement(e)) {
      block = e;
      break;
    }
  if (!block) return false;
  int preserve = 0;
  for (const Element* e = block->GetParentElement(); e; e = e->GetParentElement()) {
    if (IsPreservingElement(e)) ++preserve;
    if (e == root) break;
  }
  // The block's units are those anchored in it (the boundary before its content is
  // anchored at that content); they stand together. Found from the hint outward.
  std::unordered_set<const Node*> inside;
  WalkTree(block, [&](const Node* n) {
    inside.insert(n);
    return true;
  });
  const auto count = static_cast<Integer>(units.size());
  Integer found = -1;
  const Integer from = std::clamp<Integer>(hint, 0, std::max<Integer>(count - 1, 0));
  for (Integer d = 0; found < 0 && (from - d >= 0 || from + d < count); ++d) {
    if (from - d >= 0 && inside.count(units[static_cast<size_t>(from - d)].Anchor)) found = from - d;
    else if (from + d < count && inside.count(units[static_cast<size_t>(from + d)].Anchor)) found = from + d;
  }
  if (found < 0) return false;
  Integer lo = found, hi = found + 1;
  while (lo > 0 && inside.count(units[static_cast<size_t>(lo - 1)].Anchor)) --lo;
  while (hi < count && inside.count(units[static_cast<size_t>(hi)].Anchor)) ++hi;
  return SpliceRun(units, lo, hi, {block}, preserve);
}

// Reads again, in place in units (those of root's content before the changes), the
// units of the blocks that changes to the tree replaced: a paragraph split in two, two
// joined, blocks deleted. The changed nodes' common container must hold blocks only
// (and blanks between them); the run read again is its children from the first to
// the last that a change touched or that read no units before (new ones). False when
// that does not hold or the run's reading reaches past it: the units must then be
// read whole.
bool RereadChangedRun(std::vector<TextUnit>& units, const Element* root,
                      const std::vector<Document::ChangeRecord>& changes) {
  // The elements the changes touched, in the document.
  std::vector<const Node*> touched;
  for (const auto& c : changes) {
    const Node* n = c.Text ? c.Target->GetParentNode() : c.Target;
    if (n && n->GetNodeType() == NODE_ELEMENT && root->Contains(n)) touched.push_back(n);
  }
  if (touched.empty()) return false;
  const Node* common = touched.front();
  for (const Node* n : touched)
    while (common && !common->Contains(n)) common = common->GetParentNode();
  if (!common || common->GetNodeType() != NODE_ELEMENT || !root->Contains(common)) return false;
  // The container: the parent of the nearest block around the changes, or the common
  // element itself when no block below root holds them all.
  const Element* container = static_cast<const Element*>(common);
  const Element* only = nullptr;
  for (const Element* e = container; e && e != root; e = e->GetParentElement())
    if (IsBlockElement(e)) only = e;
  if (only) {
    for (const Element* e = container; e && e != root; e = e->GetParentElement())
      if (IsBlockElement(e)) {
        only = e;
        break;
      }
    container = only->GetParentElement();
  }
  int preserve = 0;
  for (const Element* e = container; e; e = e->GetParentElement()) {
    if (IsPreservingElement(e)) ++preserve;
    if (e == root) break;
  }
  if (preserve > 0) return false;
  const auto& children = container->GetChildNodes();
  std::unordered_map<const Node*, Integer> indexOf;
  for (size_t i = 0; i < children.size(); ++i) {
    const Node* c = children[i];
    if (c->GetNodeType() == NODE_ELEMENT) {
      if (!IsBlockElement(static_cast<const Element*>(c))) return false;
    } else if (c->GetNodeType() == NODE_TEXT) {
      for (char16_t ch : static_cast<const TextNode*>(c)->GetData())
        if (ch != u' ' && ch != u'\t' && ch != u'\r' && ch != u'\n') return false;
    }
    indexOf.emplace(c, static_cast<Integer>(i));
  }
  // Each old unit's place: the container's child it is anchored in, kGone for a node
  // no longer in the document, kOutside for one elsewhere in it.
  constexpr Integer kGone = -1, kOutside = -2;
  const auto count = static_cast<Integer>(units.size());
  std::vector<Integer> place(static_cast<size_t>(count));
  std::vector<bool> read(children.size(), false);
  const Node* lastAnchor = nullptr;
  Integer lastPlace = kOutside;
  for (Integer i = 0; i < count; ++i) {
    const Node* a = units[static_cast<size_t>(i)].Anchor;
    if (a != lastAnchor) {
      lastAnchor = a;
      if (!a || a == container) return false;
      const Node* n = a;
      while (n && n->GetParentNode() != container) n = n->GetParentNode();
      lastPlace = n ? indexOf.at(n) : root->Contains(a) ? kOutside : kGone;
    }
    place[static_cast<size_t>(i)] = lastPlace;
    if (lastPlace >= 0) read[static_cast<size_t>(lastPlace)] = true;
  }
  // The run: the children touched or new.
  Integer first = -1, last = -1;
  auto take = [&](Integer i) {
    if (first < 0 || i < first) first = i;
    if (i > last) last = i;
  };
  for (const Node* n : touched) {
    if (n == container) continue;
    const Node* c = n;
    while (c && c->GetParentNode() != container) c = c->GetParentNode();
    if (c) take(indexOf.at(c));
  }
  for (size_t i = 0; i < children.size(); ++i)
    if (children[i]->GetNodeType() == NODE_ELEMENT && !read[i]) take(static_cast<Integer>(i));
  if (first < 0) return false;
  // The old units of the run (and of what went) stand together, between those of the
  // children before it and after it; the units of what is outside the container come
  // before or after all of them.
  Integer lo = -1, hi = -1;
  for (Integer i = 0; i < count; ++i) {
    const Integer p = place[static_cast<size_t>(i)];
    const bool inRun = p == kGone || (p >= first && p <= last);
    if (inRun) {
      if (lo < 0) lo = i;
      else if (hi != i) return false;
      hi = i + 1;
    }
  }
  if (lo < 0) {
    // Nothing of the run read units before: they go before the first unit of a child
    // after it, or after the last of a child before it.
    for (Integer i = 0; i < count && lo < 0; ++i)
      if (place[static_cast<size_t>(i)] > last) lo = i;
    if (lo < 0)
      for (Integer i = count - 1; i >= 0 && lo < 0; --i)
        if (place[static_cast<size_t>(i)] >= 0 && place[static_cast<size_t>(i)] < first) lo = i + 1;
    if (lo < 0) return false;
    hi = lo;
  }
  for (Integer i = 0; i < count; ++i) {
    const Integer p = place[static_cast<size_t>(i)];
    if (p >= 0 && ((i < lo && p >= first) || (i >= hi && p <= last))) return false;
  }
  std::vector<const Node*> run(children.begin() + first, children.begin() + last + 1);
  return SpliceRun(units, lo, hi, run, preserve);
}

}  // namespace

TreePoint BoundaryPoint(const std::vector<TextUnit>& units, Integer i, Element* root) {
  const Point p = PointOf(units, std::clamp<Integer>(i, 0, static_cast<Integer>(units.size())), root);
  return {p.Container, p.Offset};
}

// ---------------------------------------------------------------------------------
// TextRange

TextRange::TextRange(Element* root) : root_(root) {
  if (!root_) Fail(E_INVALIDARG, "a text range needs an element");
  end_ = GetUnitCount();
}

const std::vector<TextUnit>& TextRange::Units() const {
  Document* document = root_->GetOwnerDocument();
  const UInt64 stamp = document->GetChangeCount();
  if (!units_ || stamp != unitsStamp_) {
    // Let go of the old units first: the selection then brings them up to date in
    // place instead of in a copy.
    units_.reset();
    units_ = document->GetSelection()->UnitsOf(root_);
    unitsStamp_ = stamp;
  }
  return *units_;
}

Integer TextRange::GetUnitCount() const { return static_cast<Integer>(Units().size()); }
Integer TextRange::GetStart() const { return std::min(start_, GetUnitCount()); }
Integer TextRange::GetEnd() const { return std::max(GetStart(), std::min(end_, GetUnitCount())); }

void TextRange::SetRange(Integer start, Integer end) {
  const Integer count = GetUnitCount();
  start_ = Clamp(start, count);
  end_ = std::max(start_, Clamp(end, count));
}

namespace {

// Whether unit boundary i falls between the two halves of a surrogate pair in one
// text node: no caret or range end may stand there.
bool SplitsPair(const std::vector<TextUnit>& units, Integer i) {
  if (i <= 0 || i >= static_cast<Integer>(units.size())) return false;
  const TextUnit& before = units[static_cast<size_t>(i - 1)];
  const TextUnit& after = units[static_cast<size_t>(i)];
  return before.UnitKind == TextUnit::Char && after.UnitKind == TextUnit::Char && before.Anchor == after.Anchor &&
         before.Text.size() == 1 && after.Text.size() == 1 && IsHighSurrogateW(before.Text[0]) &&
         IsLowSurrogateW(after.Text[0]);
}

}  // namespace

Integer TextRange::Stepped(const WideString& unit, Integer from, Integer count) const {
  const auto& units = Units();
  const auto n = static_cast<Integer>(units.size());
  if (SameTextW(unit, u"textedit")) return count < 0 ? 0 : count > 0 ? n : from;
  if (!IsCharacterUnit(unit)) Fail(E_INVALIDARG, "unit not supported");
  Integer to = Clamp(Int64{from} + count, n);
  // A character outside the basic plane is two units; a move goes over it whole.
  if (to != from && SplitsPair(units, to)) to += count < 0 ? -1 : 1;
  return to;
}

Integer TextRange::Move(const WideString& unit, Integer count) {
  const Integer from = GetStart();
  const Integer to = Stepped(unit, from, count);
  start_ = end_ = to;
  return to - from;
}

Integer TextRange::MoveStart(const WideString& unit, Integer count) {
  const Integer from = GetStart();
  const Integer to = Stepped(unit, from, count);
  const Integer end = GetEnd();
  start_ = to;
  end_ = std::max(end, to);
  return to - from;
}

Integer TextRange::MoveEnd(const WideString& unit, Integer count) {
  const Integer from = GetEnd();
  const Integer to = Stepped(unit, from, count);
  start_ = std::min(GetStart(), to);
  end_ = to;
  return to - from;
}

void TextRange::Collapse(bool toStart) {
  const Integer at = toStart ? GetStart() : GetEnd();
  start_ = end_ = at;
}

void TextRange::MoveToElementText(const Element* element) {
  if (!element || !root_->Contains(element)) Fail(E_INVALIDARG, "the element is not in the range's reach");
  const auto& units = Units();
  const TreeOrder order(root_);
  const Int64 first = order.Pre(element), last = order.Last(element);
  Integer start = static_cast<Integer>(units.size()), end = start;
  bool found = false;
  for (size_t i = 0; i < units.size(); ++i) {
    const Int64 at = order.Pre(units[i].Anchor);
    if (at > last) {
      if (!found) start = end = static_cast<Integer>(i);
      break;
    }
    if (at < first) continue;
    // A block boundary before the element's first content is not its text.
    if (!found && units[i].UnitKind == TextUnit::Break) continue;
    if (!found) start = static_cast<Integer>(i);
    found = true;
    end = static_cast<Integer>(i) + 1;
  }
  start_ = start;
  end_ = std::max(start, end);
}

WideString TextRange::GetText() const {
  const auto& units = Units();
  WideString out;
  for (Integer i = GetStart(); i < GetEnd(); ++i) out += units[static_cast<size_t>(i)].Text;
  return out;
}

namespace {

// Walks the nodes below ancestor that the range [s, e) touches: whole(n) for each
// topmost node wholly inside, part(t, from, to) for a text cut by it, enter(n) and
// leave(n) around an element cut by it. Recursion is bounded by the tree's depth
// (kMaxTreeDepth).
template <class Whole, class Part, class Enter, class Leave>
void VisitRange(const Node* ancestor, const TreeOrder& order, TreeOrder::Key s, TreeOrder::Key e, Whole&& whole,
                Part&& part, Enter&& enter, Leave&& leave) {
  for (Node* c : ancestor->GetChildNodes()) {
    const auto begin = order.Begin(c), end = order.End(c);
    if (!(begin < e && s < end)) continue;
    if (s <= begin && end <= e) {
      whole(c);
      continue;
    }
    if (c->GetNodeType() == NODE_TEXT) {
      const Integer from = s.first == begin.first ? static_cast<Integer>(s.second) : 0;
      const Integer to = e.first == begin.first ? static_cast<Integer>(e.second) : static_cast<TextNode*>(c)->GetLength();
      if (to > from) part(static_cast<TextNode*>(c), from, to);
      continue;
    }
    if (c->GetNodeType() != NODE_ELEMENT) continue;
    enter(c);
    VisitRange(c, order, s, e, whole, part, enter, leave);
    leave(c);
  }
}

}  // namespace

WideString TextRange::GetHtmlText() const {
  if (IsCollapsed()) return {};
  // The whole of a content of several blocks is written whole: with the blocks around
  // its ends and the breaks between them, as the root writes it. (All the text of a
  // single block stays its text, which pastes into another block as text.)
  if (CoversWholeContent() && GetParentElement() == root_) return root_->GetInnerHTML();
  const auto& units = Units();
  const Point s = PointOf(units, GetStart(), root_), e = PointOf(units, GetEnd(), root_);
  Node* ancestor = CommonAncestor(s.Container, e.Container);
  if (!ancestor) return {};
  if (ancestor->GetNodeType() == NODE_TEXT) ancestor = ancestor->GetParentNode();
  const TreeOrder order(ancestor);
  WideString out;
  // Cut elements are written with their start and end tags around what lies inside.
  struct Open {
    const Element* E;
    size_t Mark;
  };
  std::vector<Open> open;
  VisitRange(
      ancestor, order, order.Of(s), order.Of(e), [&](Node* n) { out += Serialize(n, true); },
      [&](TextNode* t, Integer from, Integer to) {
        Document scratch;
        TextNode* piece = scratch.CreateTextNode(t->GetData().substr(static_cast<size_t>(from), static_cast<size_t>(to - from)));
        out += Serialize(piece, true);
      },
      [&](Node* n) {
        Element* copy = static_cast<Element*>(n->CloneNode(false));
        const WideString tags = Serialize(copy, true);
        // The start tag is the markup up to the end tag (or the whole, for "<P>&nbsp;</P>").
        const WideString endTag = u"</" + copy->GetTagName() + u">";
        WideString start = tags;
        if (tags.ends_with(endTag)) start.erase(tags.size() - endTag.size());
        // (erase, not resize: a resize could grow the text, and g++ then warns of a
        // loop past any size that ends_with has already ruled out.)
        constexpr std::u16string_view kNbsp = u"&nbsp;";
        if (start.ends_with(kNbsp)) start.erase(start.size() - kNbsp.size());
        out += start;
        open.push_back({copy, out.size()});
      },
      [&](Node*) {
        const Element* copy = open.back().E;
        open.pop_back();
        if (!copy->IsEmptyElement()) out += u"</" + copy->GetTagName() + u">";
      });
  return out;
}

namespace {

// A row, row group, cell or caption: a part of a table that a deletion empties
// instead of taking out, so that what is left of the table keeps its shape.
bool IsTablePart(const Node* n) {
  if (n->GetNodeType() != NODE_ELEMENT) return false;
  const auto* e = static_cast<const Element*>(n);
  if (!e->IsHtml()) return false;
  switch (e->GetTagId()) {
    case TAGID_TR:
    case TAGID_TBODY:
    case TAGID_THEAD:
    case TAGID_TFOOT:
    case TAGID_TD:
    case TAGID_TH:
    case TAGID_CAPTION:
      return true;
    default:
      return false;
  }
}

// What to take out of a table part that lies wholly in a range while its table does
// not: the content of its cells and caption; the rows and cells themselves stay (a
// cell taken out of its row would shift the cells after it into other columns).
void CellContents(Node* part, std::vector<Node*>& remove) {
  const ELEMENT_TAG_ID tag = static_cast<Element*>(part)->GetTagId();
  const bool holder = tag == TAGID_TD || tag == TAGID_TH || tag == TAGID_CAPTION;
  for (Node* c : part->GetChildNodes()) {
    if (holder)
      remove.push_back(c);
    else if (IsTablePart(c))
      CellContents(c, remove);
  }
}

}  // namespace

void TextRange::DeleteContents() {
  if (IsCollapsed()) return;
  const auto& units = Units();
  const Point s = PointOf(units, GetStart(), root_), e = PointOf(units, GetEnd(), root_);
  Node* ancestor = CommonAncestor(s.Container, e.Container);
  if (!ancestor) return;
  if (ancestor->GetNodeType() == NODE_TEXT) ancestor = ancestor->GetParentNode();
  const TreeOrder order(ancestor);
  std::vector<Node*> remove;
  std::vector<std::tuple<TextNode*, Integer, Integer>> cut;
  VisitRange(
      ancestor, order, order.Of(s), order.Of(e),
      [&](Node* n) {
        // The outermost nodes inside the range come here: a table part among them
        // belongs to a table that reaches out of the range.
        if (IsTablePart(n))
          CellContents(n, remove);
        else
          remove.push_back(n);
      },
      [&](TextNode* t, Integer from, Integer to) { cut.emplace_back(t, from, to); }, [](Node*) {}, [](Node*) {});
  for (auto& [t, from, to] : cut) {
    WideString data = t->GetData();
    data.erase(static_cast<size_t>(from), static_cast<size_t>(to - from));
    t->SetData(data);
  }
  for (Node* n : remove) n->RemoveNode(true);
}

bool TextRange::HasPlace() const {
  return place_ && start_ == placeUnit_ && end_ == placeUnit_ &&
         root_->GetOwnerDocument()->GetChangeCount() == placeStamp_ && root_->Contains(place_->Container);
}

TreePoint TextRange::StartPlace() const {
  if (HasPlace()) return *place_;
  const Point p = PointOf(Units(), GetStart(), root_);
  return {p.Container, p.Offset};
}

void TextRange::SetText(const WideString& text) {
  const Integer start = GetStart();
  const bool placed = HasPlace();
  // What precedes the range is not touched by the deletion.
  const TreePoint place = StartPlace();
  if (IsCollapsed() && !text.empty() && text.find_first_of(u"\r\n") == WideString::npos &&
      place.Container->GetNodeType() == NODE_TEXT) {
    // Text typed into a text goes into its data: the tree keeps its shape.
    auto* node = static_cast<TextNode*>(place.Container);
    const Integer before = GetUnitCount();
    WideString data = node->GetData();
    const auto offset = static_cast<size_t>(std::clamp<Integer>(place.Offset, 0, node->GetLength()));
    data.insert(offset, text);
    node->SetData(data);
    const Point after{node, static_cast<Integer>(offset + text.size())};
    start_ = end_ = placed ? UnitsBeforeNear(Units(), root_, after, start) : start + std::max(0, GetUnitCount() - before);
    // The range stands for the place after the text: a blank the units do not show
    // (at a block's end) stays before what is typed next.
    place_ = TreePoint{after.Container, after.Offset};
    placeUnit_ = start_;
    placeStamp_ = root_->GetOwnerDocument()->GetChangeCount();
    return;
  }
  const Point s = Lasting(Point{place.Container, place.Offset});
  DeleteContents();
  const Integer before = GetUnitCount();
  Document* doc = root_->GetOwnerDocument();
  std::vector<Node*> nodes;
  WideString run;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' || text[i] == u'\n') {
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      if (!run.empty()) nodes.push_back(doc->CreateTextNode(run));
      run.clear();
      nodes.push_back(doc->CreateElement(u"BR"));
    } else {
      run.push_back(text[i]);
    }
  }
  if (!run.empty()) nodes.push_back(doc->CreateTextNode(run));
  if (!nodes.empty()) InsertAt(s, nodes);
  const Integer at = placed && !nodes.empty() ? UnitsBefore(Units(), root_, s, nodes.back())
                                              : start + std::max(0, GetUnitCount() - before);
  start_ = end_ = at;
}

namespace {

bool HoldsParagraphCloser(const std::vector<Node*>& nodes) {
  for (const Node* n : nodes) {
    bool found = false;
    WalkTreeInOut(
        n,
        [&](const Node* c) {
          if (found || c->GetNodeType() != NODE_ELEMENT) return false;
          found = ClosesParagraph(static_cast<const Element*>(c));
          return !found;
        },
        [](const Node*) {});
    if (found) return true;
  }
  return false;
}

// The P around the point (through inline elements only), below root; null when
// the point is not in a paragraph.
Element* EnclosingParagraph(const Point& p, const Element* root) {
  for (Node* n = p.Container; n && n != root; n = n->GetParentNode()) {
    if (n->GetNodeType() != NODE_ELEMENT) continue;
    auto* e = static_cast<Element*>(n);
    if (e->IsHtml() && e->GetTagId() == TAGID_P) return e;
    if (IsBlockElement(e)) return nullptr;
  }
  return nullptr;
}

// Splits the paragraph at the point: what follows the point goes to a copy of the
// paragraph (and of the inline elements around the point) after it. Answers the
// place between the two halves; a half that would be empty is not made.
Point SplitParagraphAt(const Point& p, Element* paragraph) {
  Node* parent = p.Container;
  Node* before = nullptr;  // the first node that goes after the place; null: the end
  if (parent->GetNodeType() == NODE_TEXT) {
    auto* text = static_cast<TextNode*>(parent);
    parent = text->GetParentNode();
    if (p.Offset <= 0)
      before = text;
    else if (p.Offset >= text->GetLength())
      before = text->GetNextSibling();
    else
      before = text->SplitText(p.Offset);
  } else if (p.Offset < parent->GetChildCount()) {
    before = parent->GetChildNodes()[static_cast<size_t>(p.Offset)];
  }
  for (;;) {
    Node* up = parent->GetParentNode();
    if (before == parent->GetFirstChild()) {
      before = parent;  // nothing before the place: it lies before this element
    } else if (before == nullptr) {
      before = parent->GetNextSibling();  // nothing after it
    } else {
      auto* copy = static_cast<Element*>(parent->CloneNode(false));
      copy->RemoveAttribute(u"id");
      up->InsertBefore(copy, parent->GetNextSibling());
      for (Node* n = before; n;) {
        Node* next = n->GetNextSibling();
        copy->AppendChild(n);
        n = next;
      }
      before = copy;
    }
    if (parent == paragraph) return before ? PointBefore(before) : Point{up, up->GetChildCount()};
    parent = up;
  }
}

}  // namespace

void TextRange::PasteHTML(const WideString& html) {
  const Integer start = GetStart();
  if (CoversWholeContent()) {
    // Blocks pasted over the whole content replace it as a whole: the blocks the
    // range starts and ends in go too, instead of taking the pasted blocks in.
    const std::vector<Node*> nodes = root_->GetOwnerDocument()->ParseFragment(html, root_, root_->GetDepth());
    if (HoldsParagraphCloser(nodes)) {
      while (Node* child = root_->GetFirstChild()) child->RemoveNode(true);
      for (Node* n : nodes) root_->AppendChild(n);
      start_ = end_ = GetUnitCount();
      return;
    }
    // Inline markup is pasted as anywhere else (the document keeps the unused parse).
  }
  const bool placed = HasPlace();
  const TreePoint place = StartPlace();
  Point s = Lasting(Point{place.Container, place.Offset});
  Element* context = ElementOf(s);
  if (!context) Fail(E_FAIL, "the range lies outside the document");
  DeleteContents();
  const Integer before = GetUnitCount();
  const std::vector<Node*> nodes =
      root_->GetOwnerDocument()->ParseFragment(html, context, context->GetDepth());
  // Blocks pasted into a paragraph split it, as reading the markup back would.
  Element* paragraph = EnclosingParagraph(s, root_);
  if (!paragraph || !HoldsParagraphCloser(nodes)) {
    InsertAt(s, nodes);
  } else {
    s = SplitParagraphAt(s, paragraph);
    InsertAt(s, nodes);
    // Inline content before the first block ends the paragraph's first half; after
    // the last block it starts the second half.
    size_t first = 0, last = nodes.size();
    while (first < last && !HoldsParagraphCloser({nodes[first]})) ++first;
    while (last > first && !HoldsParagraphCloser({nodes[last - 1]})) --last;
    Node* before = nodes.front()->GetPreviousSibling();
    if (first > 0 && before == paragraph)
      for (size_t i = 0; i < first; ++i) paragraph->AppendChild(nodes[i]);
    Node* after = nodes.back()->GetNextSibling();
    if (last < nodes.size() && after && after->GetNodeType() == NODE_ELEMENT &&
        static_cast<Element*>(after)->GetTagId() == TAGID_P)
      for (size_t i = nodes.size(); i-- > last;) after->InsertBefore(nodes[i], after->GetFirstChild());
  }
  const Integer at = placed && !nodes.empty() && nodes.back()->GetParentNode()
                         ? UnitsBefore(Units(), root_, s, nodes.back())
                         : start + std::max(0, GetUnitCount() - before);
  start_ = end_ = at;
}

bool TextRange::CoversWholeContent() const {
  if (GetStart() != 0 || GetEnd() != GetUnitCount() || IsCollapsed()) return false;
  const Element* parent = GetParentElement();
  return parent == root_ || parent->GetOuterHTML() == root_->GetInnerHTML();
}

Element* TextRange::GetParentElement() const {
  const auto& units = Units();
  Node* ancestor;
  if (IsCollapsed()) {
    ancestor = PointOf(units, GetStart(), root_).Container;
  } else {
    // The units inside the range decide, not the places around them.
    Integer first = GetStart(), last = GetEnd() - 1;
    while (first < last && units[static_cast<size_t>(first)].UnitKind == TextUnit::Break) ++first;
    ancestor = CommonAncestor(units[static_cast<size_t>(first)].Anchor, units[static_cast<size_t>(last)].Anchor);
  }
  while (ancestor && (ancestor->GetNodeType() != NODE_ELEMENT ||
                      (ancestor != root_ && IsReplacedElement(static_cast<Element*>(ancestor)))))
    ancestor = ancestor->GetParentNode();
  return ancestor && root_->Contains(ancestor) ? static_cast<Element*>(ancestor) : root_;
}

bool TextRange::InRange(const TextRange& other) const {
  return other.root_ == root_ && other.GetStart() >= GetStart() && other.GetEnd() <= GetEnd();
}

bool TextRange::IsEqual(const TextRange& other) const {
  return other.root_ == root_ && other.GetStart() == GetStart() && other.GetEnd() == GetEnd();
}

Integer TextRange::CompareEndPoints(const WideString& how, const TextRange& other) const {
  Integer mine, theirs;
  if (SameTextW(how, u"StartToStart"))
    mine = GetStart(), theirs = other.GetStart();
  else if (SameTextW(how, u"StartToEnd"))
    mine = GetStart(), theirs = other.GetEnd();
  else if (SameTextW(how, u"EndToStart"))
    mine = GetEnd(), theirs = other.GetStart();
  else if (SameTextW(how, u"EndToEnd"))
    mine = GetEnd(), theirs = other.GetEnd();
  else
    Fail(E_INVALIDARG, "not a way to compare end points");
  return mine < theirs ? -1 : mine > theirs ? 1 : 0;
}

bool TextRange::FindText(const WideString& text, Integer count, Integer flags) {
  if (text.empty()) return false;
  const auto& units = Units();
  const bool matchCase = (flags & 4) != 0, wholeWord = (flags & 2) != 0;
  // The units' texts in a row, with the unit where each character begins.
  WideString all;
  std::vector<Integer> unitAt, unitStart;
  for (size_t i = 0; i < units.size(); ++i) {
    unitStart.push_back(static_cast<Integer>(all.size()));
    for (char16_t c : units[i].Text) {
      all.push_back(matchCase ? c : LowerChar(c));
      unitAt.push_back(static_cast<Integer>(i));
    }
  }
  unitStart.push_back(static_cast<Integer>(all.size()));
  const WideString needle = matchCase ? text : LowerW(text);
  auto isWordChar = [](char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c >= 0x80;
  };
  auto matchesAt = [&](size_t p) {
    if (all.compare(p, needle.size(), needle) != 0) return false;
    // A match begins and ends on unit boundaries.
    if (unitStart[static_cast<size_t>(unitAt[p])] != static_cast<Integer>(p)) return false;
    const size_t after = p + needle.size();
    if (after < all.size() && unitStart[static_cast<size_t>(unitAt[after])] != static_cast<Integer>(after)) return false;
    if (wholeWord) {
      if (p > 0 && isWordChar(all[p - 1])) return false;
      if (after < all.size() && isWordChar(all[after])) return false;
    }
    return true;
  };
  if (needle.size() > all.size()) return false;
  const size_t lastStart = all.size() - needle.size();
  if (count >= 0) {
    for (size_t p = static_cast<size_t>(unitStart[static_cast<size_t>(GetStart())]); p <= lastStart; ++p)
      if (matchesAt(p)) {
        start_ = unitAt[p];
        end_ = p + needle.size() < all.size() ? unitAt[p + needle.size()] : static_cast<Integer>(units.size());
        return true;
      }
  } else {
    const size_t limit = static_cast<size_t>(unitStart[static_cast<size_t>(GetEnd())]);
    for (size_t p = std::min(lastStart, limit >= needle.size() ? limit - needle.size() : 0) + 1; p-- > 0;)
      if (p + needle.size() <= limit && matchesAt(p)) {
        start_ = unitAt[p];
        end_ = p + needle.size() < all.size() ? unitAt[p + needle.size()] : static_cast<Integer>(units.size());
        return true;
      }
  }
  return false;
}

// ---------------------------------------------------------------------------------
// Selection

WideString Selection::GetType() const {
  if (!controls_.empty()) return u"Control";
  Element* body = document_->GetBody();
  if (!body) return u"None";
  TextRange range(body);
  range.SetRange(start_, end_);
  return range.IsCollapsed() ? u"None" : u"Text";
}

std::unique_ptr<TextRange> Selection::CreateRange() const {
  if (!controls_.empty()) return nullptr;
  Element* body = document_->GetBody();
  if (!body) return nullptr;
  auto range = std::make_unique<TextRange>(body);
  range->SetRange(start_, end_);
  if (place_ && start_ == end_ && placeStamp_ == document_->GetChangeCount()) {
    range->place_ = place_;
    range->placeUnit_ = range->start_;
    range->placeStamp_ = placeStamp_;
  }
  return range;
}

std::shared_ptr<const std::vector<TextUnit>> Selection::UnitsOf(const Element* root) const {
  // Reading the units walks the whole content; every range made between two changes
  // (each selection query makes one) would otherwise read them again. After changes
  // to the data of text nodes only (typing), the blocks holding them are read again
  // in place.
  const UInt64 stamp = document_->GetChangeCount();
  if (units_ && root == unitsRoot_ && stamp == unitsStamp_) return units_;
  if (units_ && root == unitsRoot_) {
    std::vector<Document::ChangeRecord> changes;
    bool patched = document_->ChangesSince(unitsStamp_, changes) && !changes.empty();
    bool textOnly = true;
    for (const auto& c : changes) textOnly = textOnly && c.Text;
    if (patched && !textOnly) {
      // Blocks split, joined or deleted: the run of them is read again.
      std::shared_ptr<std::vector<TextUnit>> own = units_.use_count() == 1
                                                       ? std::const_pointer_cast<std::vector<TextUnit>>(units_)
                                                       : std::make_shared<std::vector<TextUnit>>(*units_);
      if (RereadChangedRun(*own, root, changes)) {
        units_ = std::move(own);
        unitsStamp_ = stamp;
        return units_;
      }
      patched = false;
    }
    if (patched) {
      // Changed in place when no range holds the units still, else in a copy.
      std::shared_ptr<std::vector<TextUnit>> own = units_.use_count() == 1
                                                       ? std::const_pointer_cast<std::vector<TextUnit>>(units_)
                                                       : std::make_shared<std::vector<TextUnit>>(*units_);
      const TextNode* last = nullptr;
      for (const auto& c : changes) {
        if (c.Target == last) continue;
        last = static_cast<const TextNode*>(c.Target);
        if (!(patched = RereadBlockOf(*own, root, last, start_))) break;
      }
      if (patched) {
        units_ = std::move(own);
        unitsStamp_ = stamp;
        return units_;
      }
    }
  }
  units_.reset();
  units_ = std::make_shared<const std::vector<TextUnit>>(ReadTextUnits(root));
  unitsRoot_ = root;
  unitsStamp_ = stamp;
  return units_;
}

Element* Selection::GetCommonParentElement() const {
  if (controls_.empty()) return nullptr;
  Node* common = controls_.front();
  for (Element* e : controls_) common = CommonAncestor(common, e);
  return common && common->GetNodeType() == NODE_ELEMENT ? static_cast<Element*>(common) : nullptr;
}

void Selection::Select(const TextRange& range) {
  controls_.clear();
  start_ = range.GetStart();
  end_ = range.GetEnd();
  place_.reset();
  if (range.HasPlace()) {
    place_ = range.place_;
    placeStamp_ = range.placeStamp_;
  }
}

void Selection::PlaceCaret(const TreePoint& at) {
  Element* body = document_->GetBody();
  if (!body || !at.Container || !body->Contains(at.Container)) return;
  controls_.clear();
  start_ = end_ = UnitsBefore(*UnitsOf(body), body, Point{at.Container, at.Offset}, nullptr);
  place_ = at;
  placeStamp_ = document_->GetChangeCount();
}

void Selection::SelectControls(const ElementList& elements) {
  place_.reset();
  controls_.clear();
  for (Element* e : elements)
    if (e && e->GetOwnerDocument() == document_) controls_.push_back(e);
}

void Selection::Empty() {
  controls_.clear();
  if (end_ != start_) place_.reset();
  end_ = start_;
}

Selection* Document::GetSelection() {
  if (!selection_) selection_ = std::make_unique<Selection>(this);
  return selection_.get();
}

std::unique_ptr<TextRange> Document::CreateTextRange() {
  Element* body = GetBody();
  if (!body) Fail(E_FAIL, "the document has no body");
  return std::make_unique<TextRange>(body);
}

}  // namespace mshtml
