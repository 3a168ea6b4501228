// The tree surgery and argument reading the commands share.
#include <algorithm>
#include <cstdio>
#include <tuple>

#include "platform/mshtml/CommandsInternal.h"
#include "platform/mshtml/LayoutInternal.h"

namespace mshtml {

bool IsEditMode(Document& document) { return document.GetDesignMode() == u"On"; }

std::unique_ptr<TextRange> SelectionRange(Document& document) {
  Element* body = document.GetBody();
  if (!body) return nullptr;
  Selection* selection = document.GetSelection();
  if (auto range = selection->CreateRange()) return range;
  // A control selection: the units from its first element to its last.
  auto range = std::make_unique<TextRange>(body);
  const auto units = ReadTextUnits(body);
  Integer start = range->GetUnitCount(), end = 0;
  for (Element* e : selection->GetControls()) {
    if (!body->Contains(e)) continue;
    for (size_t i = 0; i < units.size(); ++i)
      if (e->Contains(units[i].Anchor)) {
        start = std::min(start, static_cast<Integer>(i));
        end = std::max(end, static_cast<Integer>(i) + 1);
      }
  }
  range->SetRange(std::min(start, end), end);
  return range;
}

ElementList SelectedControls(Document& document) {
  ElementList out;
  Element* body = document.GetBody();
  for (Element* e : document.GetSelection()->GetControls())
    if (body && body->Contains(e)) out.push_back(e);
  return out;
}

bool SelectionIsEmpty(Document& document) {
  if (!SelectedControls(document).empty()) return false;
  auto range = SelectionRange(document);
  return !range || range->IsCollapsed();
}

void SelectUnits(Document& document, Integer start, Integer end) {
  Element* body = document.GetBody();
  if (!body) return;
  TextRange range(body);
  range.SetRange(start, end);
  document.GetSelection()->Select(range);
}

std::vector<const TextUnit*> ContentUnits(const std::vector<TextUnit>& units, Integer start, Integer end) {
  std::vector<const TextUnit*> out;
  for (Integer i = std::max(start, 0); i < end && i < static_cast<Integer>(units.size()); ++i) {
    const TextUnit& u = units[static_cast<size_t>(i)];
    if (u.UnitKind == TextUnit::Char || u.UnitKind == TextUnit::Object) out.push_back(&u);
  }
  return out;
}

const TextUnit* CaretUnit(const std::vector<TextUnit>& units, Integer at) {
  const auto n = static_cast<Integer>(units.size());
  if (at > 0 && at <= n) {
    const TextUnit& before = units[static_cast<size_t>(at - 1)];
    if (before.UnitKind == TextUnit::Char || before.UnitKind == TextUnit::Object) return &before;
  }
  for (Integer i = std::max(at, 0); i < n; ++i) {
    const TextUnit& u = units[static_cast<size_t>(i)];
    if (u.UnitKind == TextUnit::Char || u.UnitKind == TextUnit::Object) return &u;
    if (i > at) break;
  }
  return nullptr;
}

std::pair<Integer, Integer> UnitSpan(const std::vector<TextUnit>& units, const Node* node) {
  const auto n = static_cast<Integer>(units.size());
  Integer first = n, last = n;
  for (Integer i = 0; i < n; ++i) {
    const TextUnit& u = units[static_cast<size_t>(i)];
    if (u.UnitKind == TextUnit::Break) continue;
    if (node->Contains(u.Anchor)) {
      if (first == n) first = i;
      last = i + 1;
    }
  }
  return {first, first == n ? n : last};
}

bool IsBlock(const Node* n) {
  return n && n->GetNodeType() == NODE_ELEMENT && IsBlockElement(static_cast<const Element*>(n));
}

Element* BlockOf(Node* n, Element* body) {
  for (Node* p = n ? n->GetParentNode() : nullptr; p && p != body; p = p->GetParentNode())
    if (IsBlock(p)) return static_cast<Element*>(p);
  return body;
}

void InsertAtPoint(const TreePoint& point, const std::vector<Node*>& nodes) {
  Node* parent = point.Container;
  Node* before = nullptr;
  if (parent->GetNodeType() == NODE_TEXT) {
    auto* text = static_cast<TextNode*>(parent);
    parent = text->GetParentNode();
    if (point.Offset <= 0)
      before = text;
    else if (point.Offset >= text->GetLength())
      before = text->GetNextSibling();
    else
      before = text->SplitText(point.Offset);
  } else {
    const auto& children = parent->GetChildNodes();
    if (point.Offset < static_cast<Integer>(children.size())) before = children[static_cast<size_t>(point.Offset)];
  }
  for (Node* n : nodes) parent->InsertBefore(n, before);
}

// ---------------------------------------------------------------------------------
// Marks

RangeMarks::RangeMarks(Document& document, const TextRange& range) {
  Element* root = range.GetRoot();
  const auto units = ReadTextUnits(root);
  const TreePoint s = BoundaryPoint(units, range.GetStart(), root);
  const TreePoint e = BoundaryPoint(units, range.GetEnd(), root);
  start_ = document.CreateComment(WideString());
  end_ = document.CreateComment(WideString());
  // The end first: a mark at the end does not move a start in the same text.
  InsertAtPoint(e, {end_});
  if (range.IsCollapsed()) {
    end_->GetParentNode()->InsertBefore(start_, end_);
  } else {
    InsertAtPoint(s, {start_});
  }
  Lift(start_);
  Lift(end_);
}

RangeMarks::~RangeMarks() {
  if (start_ && start_->GetParentNode()) start_->RemoveNode(true);
  if (end_ && end_->GetParentNode()) end_->RemoveNode(true);
}

void RangeMarks::Lift(Node* mark) {
  for (;;) {
    Node* parent = mark->GetParentNode();
    if (!parent || parent->GetNodeType() != NODE_ELEMENT || IsBlock(parent)) return;
    auto* p = static_cast<Element*>(parent);
    if (p->GetTagId() == TAGID_BODY || p->GetTagId() == TAGID_HTML || !p->GetParentNode()) return;
    Node* grand = p->GetParentNode();
    // What follows the mark goes into a copy of the parent after it.
    std::vector<Node*> after(p->GetChildNodes().begin() + mark->GetIndexInParent() + 1, p->GetChildNodes().end());
    Node* next = p->GetNextSibling();
    grand->InsertBefore(mark, next);
    if (!after.empty()) {
      Node* copy = p->CloneNode(false);
      grand->InsertBefore(copy, next);
      for (Node* n : after) copy->AppendChild(n);
    }
    if (p->GetChildNodes().empty()) p->RemoveNode(true);
  }
}

std::vector<Node*> RangeMarks::TopNodes() const {
  std::vector<Node*> out;
  Node* cur = start_;
  for (;;) {
    Node* next = cur->GetNextSibling();
    while (!next) {
      cur = cur->GetParentNode();
      if (!cur) return out;
      next = cur->GetNextSibling();
    }
    // Down into a node that holds the end mark.
    while (next != end_ && next->Contains(end_)) {
      Node* first = next->GetFirstChild();
      if (!first) return out;
      next = first;
    }
    if (next == end_) return out;
    out.push_back(next);
    cur = next;
  }
}

TreePoint BlockInsertPoint(Document& document, Integer at) {
  Element* body = document.GetBody();
  TextRange caret(body);
  caret.SetRange(at, at);
  Node* parent;
  Node* before;
  Element* emptied = nullptr;
  {
    RangeMarks marks(document, caret);
    Node* mark = marks.End();
    Node* block = mark->GetParentNode();
    const ELEMENT_TAG_ID id = block->GetNodeType() == NODE_ELEMENT ? static_cast<Element*>(block)->GetTagId() : TAGID_NULL;
    const bool splits = block != body && block->GetParentNode() &&
                        (id == TAGID_P || id == TAGID_ADDRESS || (id >= TAGID_H1 && id <= TAGID_H6));
    if (!splits) {
      parent = block;
      before = mark->GetNextSibling();
    } else {
      std::vector<Node*> after(block->GetChildNodes().begin() + mark->GetIndexInParent() + 1,
                               block->GetChildNodes().end());
      parent = block->GetParentNode();
      before = block->GetNextSibling();
      if (!after.empty()) {
        auto* copy = static_cast<Element*>(block->CloneNode(false));
        copy->RemoveAttribute(u"id");
        parent->InsertBefore(copy, before);
        for (Node* n : after) copy->AppendChild(n);
        before = copy;
      }
      emptied = static_cast<Element*>(block);
    }
  }
  // The half before the caret goes when the caret stood at the block's start.
  if (emptied && emptied->GetChildNodes().empty()) emptied->RemoveNode(true);
  return {parent, before ? before->GetIndexInParent() : parent->GetChildCount()};
}

void Unwrap(Element* e) {
  Node* parent = e->GetParentNode();
  if (!parent) return;
  const std::vector<Node*> children = e->GetChildNodes();
  for (Node* c : children) parent->InsertBefore(c, e);
  e->RemoveNode(true);
}

Element* Rename(Element* e, const WideString& tag) {
  Document* doc = e->GetOwnerDocument();
  Element* fresh = doc->CreateElement(tag);
  for (const Attribute& a : e->GetAttributes()) fresh->SetAttribute(a.Name, a.Value);
  const std::vector<Node*> children = e->GetChildNodes();
  e->GetParentNode()->InsertBefore(fresh, e);
  for (Node* c : children) fresh->AppendChild(c);
  e->RemoveNode(true);
  return fresh;
}

// ---------------------------------------------------------------------------------
// Arguments

namespace {

const VARIANT* Deref(const VARIANT* v) {
  while (v && (v->vt & VT_BYREF) && (v->vt & ~VT_BYREF) == VT_VARIANT) v = v->pvarVal;
  return v;
}

bool IsMissing(const VARIANT* v) {
  return !v || v->vt == VT_EMPTY || (v->vt == VT_ERROR && v->scode == DISP_E_PARAMNOTFOUND);
}

}  // namespace

HRESULT ReadTextArgument(const VARIANT* value, WideString* text, bool* present) {
  value = Deref(value);
  *present = !IsMissing(value);
  text->clear();
  if (!*present) return S_OK;
  if (value->vt == VT_BSTR) {
    *text = BstrToWide(value->bstrVal);
    return S_OK;
  }
  if (value->vt == (VT_BSTR | VT_BYREF) && value->pbstrVal) {
    *text = BstrToWide(*value->pbstrVal);
    return S_OK;
  }
  return DISP_E_TYPEMISMATCH;
}

HRESULT ReadIntegerArgument(const VARIANT* value, Integer* number, bool* present) {
  value = Deref(value);
  *present = !IsMissing(value);
  *number = 0;
  if (!*present) return S_OK;
  switch (value->vt) {
    case VT_I2: *number = value->iVal; return S_OK;
    case VT_I4: case VT_INT: *number = value->lVal; return S_OK;
    case VT_UI1: *number = value->bVal; return S_OK;
    case VT_UI2: *number = value->uiVal; return S_OK;
    case VT_I4 | VT_BYREF: if (value->plVal) { *number = *value->plVal; return S_OK; } break;
    case VT_BSTR: {
      const WideString t = BstrToWide(value->bstrVal);
      if (t.empty() || t.size() > 9) return DISP_E_TYPEMISMATCH;
      Integer n = 0;
      size_t i = 0;
      const bool negative = t[0] == u'-' || t[0] == u'+';
      if (negative) ++i;
      if (i == t.size()) return DISP_E_TYPEMISMATCH;
      for (; i < t.size(); ++i) {
        if (t[i] < u'0' || t[i] > u'9') return DISP_E_TYPEMISMATCH;
        n = n * 10 + (t[i] - u'0');
      }
      *number = t[0] == u'-' ? -n : n;
      return S_OK;
    }
    default: break;
  }
  return DISP_E_TYPEMISMATCH;
}

HRESULT ReadBoolArgument(const VARIANT* value, bool* flag, bool* present) {
  value = Deref(value);
  *present = !IsMissing(value);
  *flag = false;
  if (!*present) return S_OK;
  switch (value->vt) {
    case VT_BOOL: *flag = value->boolVal != VARIANT_FALSE; return S_OK;
    case VT_BOOL | VT_BYREF: if (value->pboolVal) { *flag = *value->pboolVal != VARIANT_FALSE; return S_OK; } break;
    case VT_I2: *flag = value->iVal != 0; return S_OK;
    case VT_I4: case VT_INT: *flag = value->lVal != 0; return S_OK;
    default: break;
  }
  return DISP_E_TYPEMISMATCH;
}

HRESULT ReadVariantArray(const VARIANT* value, SAFEARRAY** array) {
  value = Deref(value);
  *array = nullptr;
  if (!value) return E_INVALIDARG;
  if (value->vt == (VT_ARRAY | VT_VARIANT))
    *array = value->parray;
  else if (value->vt == (VT_ARRAY | VT_VARIANT | VT_BYREF) && value->pparray)
    *array = *value->pparray;
  else
    return DISP_E_TYPEMISMATCH;
  if (!*array) return E_POINTER;
  return SafeArrayGetDim(*array) == 1 ? S_OK : E_INVALIDARG;
}

WideString ColorText(Integer bgr) {
  char buf[8];
  const auto v = static_cast<uint32_t>(bgr);
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
  return WideString(buf, buf + 7);
}

Integer ColorValue(const WideString& text) {
  const COLORREF c = ParseColor(text);
  if (c == kNoColor) return -1;
  return static_cast<Integer>(c & 0xFFFFFF);
}

// A colour as a command argument: "#rgb", "#rrggbb", six hex digits, rgb(...) or a
// colour name; the page reader's leniency with other text is not wanted here.
static bool IsColorText(WideString t) {
  while (!t.empty() && IsSpaceW(t.back())) t.pop_back();
  while (!t.empty() && IsSpaceW(t.front())) t.erase(0, 1);
  auto hex = [](const WideString& s) {
    return std::all_of(s.begin(), s.end(), [](char16_t c) {
      return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    });
  };
  if (t.empty()) return false;
  if (t[0] == u'#') return (t.size() == 4 || t.size() == 7) && hex(t.substr(1));
  if (t.size() == 6 && hex(t)) return true;
  if (t.size() > 4 && SameTextW(t.substr(0, 4), u"rgb(") && t.back() == u')') return true;
  // A name: read as a name, not as the hex digits it happens to hold.
  return ParseColor(t) != kNoColor && ParseColor(t) != ParseColor(u"#" + t);
}

HRESULT ReadColorArgument(const VARIANT* value, WideString* html, bool* remove) {
  value = Deref(value);
  *remove = false;
  html->clear();
  if (IsMissing(value)) return E_INVALIDARG;
  Integer n = 0;
  if (value->vt == VT_I4 || value->vt == VT_I2 || value->vt == VT_INT) {
    bool present;
    ReadIntegerArgument(value, &n, &present);
    if (n < 0 || n > 0xFFFFFF) return E_INVALIDARG;
    *html = ColorText(n);
    return S_OK;
  }
  if (value->vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
  const WideString t = BstrToWide(value->bstrVal);
  if (t.empty()) {
    *remove = true;
    return S_OK;
  }
  if (!IsColorText(t)) return E_INVALIDARG;
  const Integer c = ColorValue(t);
  if (c < 0) return E_INVALIDARG;
  *html = ColorText(c);
  return S_OK;
}

// ---------------------------------------------------------------------------------
// The edits of the keys: typing, Enter, Shift+Enter, Backspace and Delete. The
// command table runs each as a command of its own, in a typing undo unit.

namespace keyedit {

constexpr char16_t kNbsp = 0x00A0;

bool IsHeading(const Element* e) { return e->GetTagId() >= TAGID_H1 && e->GetTagId() <= TAGID_H6; }

// Blocks that Enter splits in two.
bool IsSplittable(const Element* e) {
  switch (e->GetTagId()) {
    case TAGID_P:
    case TAGID_DIV:
    case TAGID_LI:
    case TAGID_PRE:
    case TAGID_ADDRESS:
      return true;
    default:
      return IsHeading(e);
  }
}

// Elements that start a new block (they end a run of inline content).
bool StartsBlock(const Node* n) {
  if (n->GetNodeType() != NODE_ELEMENT) return false;
  const Element* e = static_cast<const Element*>(n);
  switch (e->GetTagId()) {
    case TAGID_TABLE:
    case TAGID_BODY:
      return true;
    default:
      break;
  }
  const WideString& t = e->GetTagName();
  return IsSplittable(e) || t == u"UL" || t == u"OL" || t == u"BLOCKQUOTE" || t == u"CENTER" || t == u"HR" ||
         t == u"TR" || t == u"TD" || t == u"TH" || t == u"CAPTION" || t == u"DL" || t == u"FORM";
}

// The block the node lies in: the nearest splittable ancestor below the body, or
// null when the text is directly in a container (the body, a cell, a caption).
Element* BlockOf(Node* node) {
  for (Element* e = node ? node->GetParentElement() : nullptr; e; e = e->GetParentElement()) {
    if (IsSplittable(e)) return e;
    if (StartsBlock(e)) return nullptr;
  }
  return nullptr;
}

bool HasContent(const Element* block) {
  for (const TextUnit& u : ReadTextUnits(block))
    if (u.UnitKind == TextUnit::Char || u.UnitKind == TextUnit::Object) return true;
  return false;
}

// An emptied block holds a non-breaking space, so the caret has a place in it.
void KeepPlaceholder(Element* block) {
  if (!block || !block->IsInDocument() || HasContent(block)) return;
  while (Node* child = block->GetFirstChild()) child->RemoveNode(true);
  block->AppendChild(block->GetOwnerDocument()->CreateTextNode(WideString(1, kNbsp)));
}

bool IsPlaceholder(const Node* n) {
  return n && n->GetNodeType() == NODE_TEXT && static_cast<const TextNode*>(n)->GetData() == WideString(1, kNbsp);
}

// Joins the block after the break unit at index into the block before it; answers
// false when there are no two such blocks (the start of a cell, a table).
bool JoinAt(const std::vector<TextUnit>& units, Integer index) {
  if (index <= 0 || index + 1 >= static_cast<Integer>(units.size())) return false;
  Element* before = BlockOf(units[index - 1].Anchor);
  Element* after = BlockOf(units[index + 1].Anchor);
  if (!before || !after || before == after || before->Contains(after) || after->Contains(before)) return false;
  if (before->GetParentNode() != after->GetParentNode()) return false;
  if (IsPlaceholder(before->GetFirstChild()) && before->GetChildCount() == 1) before->GetFirstChild()->RemoveNode(true);
  if (!(IsPlaceholder(after->GetFirstChild()) && after->GetChildCount() == 1))
    while (Node* child = after->GetFirstChild()) before->AppendChild(child);
  after->RemoveNode(true);
  KeepPlaceholder(before);
  return true;
}

// Delete and Backspace on a control selection take the elements out.
void RemoveSelectedControls(Selection* selection) {
  const ElementList controls = selection->GetControls();
  selection->Empty();
  for (Element* e : controls) e->RemoveNode(true);
}

// Takes a text selection out as the Delete command does. A selection that reaches
// from one block into another leaves one block, the text after the selection going
// on in the first, where the caret stays (in a placeholder when nothing is left of
// it): a first block the selection emptied, which the command leaves, is joined
// here too. Typing, Enter and Shift+Enter then do their own edit at that caret; a
// selection within one block they replace themselves (withinBlock false: left as
// it is).
void TakeOutSelection(Document& document, std::unique_ptr<TextRange>& range, bool withinBlock) {
  if (range->IsCollapsed()) return;
  Selection* selection = document.GetSelection();
  Element* body = document.GetBody();
  Element* first = nullptr;
  Element* last = nullptr;
  {
    const auto shared = selection->UnitsOf(range->GetRoot());
    const auto& units = *shared;
    const Integer start = range->GetStart();
    const auto end = std::min<Integer>(range->GetEnd(), static_cast<Integer>(units.size()));
    bool crosses = false;
    for (Integer i = start; i < end && !crosses; ++i)
      crosses = units[static_cast<size_t>(i)].UnitKind == TextUnit::Break;
    if (!crosses && !withinBlock) return;
    if (crosses && body && range->GetRoot() == body) std::tie(first, last) = BlocksAcross(units, start, end, body);
  }
  DeleteSelectedText(document);
  range = selection->CreateRange();
  if (!range || !first || !first->IsInDocument() || !IsSplittable(first) || HasContent(first)) return;
  JoinBlocks(first, last, body);
  KeepPlaceholder(first);
  const auto after = selection->UnitsOf(range->GetRoot());
  const Integer unit = UnitAtPosition(*after, TextPosition{static_cast<TextNode*>(first->GetFirstChild()), 0});
  if (unit < 0) return;
  range->SetRange(unit, unit);
  selection->Select(*range);
}

HRESULT TypeText(Document& document, const WideString& text) {
  Selection* selection = document.GetSelection();
  if (!selection->GetControls().empty()) return S_OK;
  auto range = selection->CreateRange();
  if (!range) return S_OK;
  TakeOutSelection(document, range, false);
  if (!range) return S_OK;
  // What Bold, ForeColor and the like armed at this caret (read before the edit,
  // which forgets them).
  const TypingFormats formats = GetTypingFormats(document);
  Node* near = nullptr;
  {
    // The units as the selection keeps them (let go before the edit, which then
    // updates them in place).
    const auto shared = selection->UnitsOf(range->GetRoot());
    const auto& units = *shared;
    const Integer at = range->GetStart();
    // Overwriting: the character after the caret goes (a line's end, a block's end
    // and a picture stay).
    if (range->IsCollapsed() && IsOverwriteMode(document) && at < static_cast<Integer>(units.size()) &&
        units[at].UnitKind == TextUnit::Char && !IsPlaceholder(units[at].Anchor))
      range->SetRange(at, at + 1);
    // Typing into an empty paragraph's placeholder replaces it.
    if (range->IsCollapsed()) {
      if (at < static_cast<Integer>(units.size()) && IsPlaceholder(units[at].Anchor))
        near = units[at].Anchor;
      else if (at > 0 && IsPlaceholder(units[at - 1].Anchor))
        near = units[at - 1].Anchor;
    }
  }
  if (near) {
    static_cast<TextNode*>(near)->SetData(text);
    const auto after = selection->UnitsOf(range->GetRoot());
    const Integer unit = UnitAtPosition(*after, TextPosition{static_cast<TextNode*>(near), static_cast<Integer>(text.size())});
    range->SetRange(unit, unit);
  } else {
    range->SetText(text);
  }
  selection->Select(*range);
  if (!formats.Empty()) {
    const Integer end = range->GetStart();
    ApplyTypingFormats(document, end - static_cast<Integer>(text.size()), end, formats);
  }
  return S_OK;
}

HRESULT LineBreak(Document& document) {
  Selection* selection = document.GetSelection();
  auto range = selection->CreateRange();
  if (!range) return S_OK;
  TakeOutSelection(document, range, false);
  if (!range) return S_OK;
  range->SetText(u"\r\n");
  selection->Select(*range);
  return S_OK;
}

HRESULT SplitParagraph(Document& document, bool divParagraphs) {
  Selection* selection = document.GetSelection();
  auto range = selection->CreateRange();
  Element* body = document.GetBody();
  if (!range || !body) return S_OK;
  TakeOutSelection(document, range, false);
  if (!range) return S_OK;
  if (!range->IsCollapsed()) {
    range->SetText(u"");
    selection->Select(*range);
  }
  const auto read = selection->UnitsOf(body);
  const std::vector<TextUnit>& units = *read;
  const Integer at = range->GetStart();
  TextPosition p;
  if (at > 0 && at <= static_cast<Integer>(units.size()) && units[at - 1].UnitKind == TextUnit::Char)
    p = {static_cast<TextNode*>(units[at - 1].Anchor), units[at - 1].Offset + 1};
  else if (at < static_cast<Integer>(units.size()) && units[at].UnitKind == TextUnit::Char)
    p = {static_cast<TextNode*>(units[at].Anchor), units[at].Offset};
  const WideString newTag = divParagraphs ? u"DIV" : u"P";
  if (!p.Node) {
    // No text to split: a new empty paragraph at the end.
    Element* block = document.CreateElement(newTag);
    body->AppendChild(block);
    KeepPlaceholder(block);
    return S_OK;
  }
  // A placeholder alone splits as an empty paragraph before and after.
  if (IsPlaceholder(p.Node)) p.Offset = 0;
  Element* block = BlockOf(p.Node);
  if (!block) {
    // Text directly in a container: its run of inline content becomes a paragraph.
    Node* top = p.Node;
    while (top->GetParentNode() && StartsBlock(top->GetParentNode()) == false) top = top->GetParentNode();
    Node* container = top->GetParentNode();
    Node* first = top;
    while (first->GetPreviousSibling() && !StartsBlock(first->GetPreviousSibling())) first = first->GetPreviousSibling();
    Node* last = top;
    while (last->GetNextSibling() && !StartsBlock(last->GetNextSibling())) last = last->GetNextSibling();
    block = document.CreateElement(newTag);
    container->InsertBefore(block, first);
    for (Node* n = first;;) {
      Node* next = n->GetNextSibling();
      block->AppendChild(n);
      if (n == last) break;
      n = next;
    }
  }
  TextNode* t = p.Node;
  Node* first;
  if (p.Offset <= 0)
    first = t;
  else if (p.Offset >= t->GetLength())
    first = t->GetNextSibling();
  else
    first = t->SplitText(p.Offset);
  Element* newBlock = static_cast<Element*>(block->CloneNode(false));
  Element* parent = t->GetParentElement();
  Node* carry = nullptr;
  for (;;) {
    Element* copy = parent == block ? newBlock : static_cast<Element*>(parent->CloneNode(false));
    if (carry) copy->AppendChild(carry);
    while (first) {
      Node* next = first->GetNextSibling();
      copy->AppendChild(first);
      first = next;
    }
    if (parent == block) break;
    carry = copy;
    first = parent->GetNextSibling();
    parent = parent->GetParentElement();
  }
  block->GetParentNode()->InsertBefore(newBlock, block->GetNextSibling());
  if (IsHeading(block) && !HasContent(newBlock)) {
    // After a heading a person goes on with a normal paragraph.
    Element* plain = document.CreateElement(newTag);
    block->GetParentNode()->ReplaceChild(plain, newBlock);
    newBlock = plain;
  }
  KeepPlaceholder(block);
  KeepPlaceholder(newBlock);
  // The caret goes to the start of the new paragraph, which follows the split point.
  const auto readAfter = selection->UnitsOf(body);
  const std::vector<TextUnit>& after = *readAfter;
  for (size_t i = static_cast<size_t>(std::max<Integer>(at - 1, 0)); i < after.size(); ++i)
    if (after[i].UnitKind == TextUnit::Char && newBlock->Contains(after[i].Anchor)) {
      range->SetRange(static_cast<Integer>(i), static_cast<Integer>(i));
      break;
    }
  selection->Select(*range);
  return S_OK;
}

// Backspace (backward) and Delete: a control selection's elements go, a text
// selection goes as the Delete command takes it, and at a caret the character before
// (after) it goes, or at a block's edge the block after the caret joins the one
// before it.
HRESULT DeleteKey(Document& document, bool forward) {
  Selection* selection = document.GetSelection();
  if (!selection->GetControls().empty()) {
    RemoveSelectedControls(selection);
    return S_OK;
  }
  auto range = selection->CreateRange();
  if (!range) return S_OK;
  const Integer at = range->GetStart();
  // The unit the key takes at a caret: the one before it or the one after it.
  const Integer unit = forward ? at : at - 1;
  if (!range->IsCollapsed()) {
    TakeOutSelection(document, range, true);
    if (!range) return S_OK;
  } else if (unit >= 0 && unit < range->GetUnitCount()) {
    auto shared = selection->UnitsOf(range->GetRoot());
    const TextUnit& u = (*shared)[static_cast<size_t>(unit)];
    if (u.UnitKind == TextUnit::Break) {
      // The caret stays where the break was.
      if (JoinAt(*shared, unit)) range->SetRange(unit, unit);
    } else {
      Element* block = BlockOf(u.Anchor);
      shared.reset();  // the edit then brings the units up to date in place
      if (forward)
        range->MoveEnd(u"character", 1);
      else
        range->MoveStart(u"character", -1);
      range->SetText(u"");
      KeepPlaceholder(block);
    }
    if (forward) range->SetRange(at, at);
  }
  selection->Select(*range);
  return S_OK;
}

}  // namespace keyedit

Integer UnitAtPosition(const std::vector<TextUnit>& units, const TextPosition& p) {
  for (size_t i = 0; i < units.size(); ++i)
    if (units[i].Anchor == p.Node && units[i].UnitKind == TextUnit::Char && units[i].Offset >= p.Offset)
      return static_cast<Integer>(i);
  for (size_t i = units.size(); i-- > 0;)
    if (units[i].Anchor == p.Node) return static_cast<Integer>(i + 1);
  return -1;
}

HRESULT RunKeyEdit(Document& document, KeyEdit key, const WideString& text, bool divParagraphs) {
  switch (key) {
    case KeyEdit::Type: return keyedit::TypeText(document, text);
    case KeyEdit::LineBreak: return keyedit::LineBreak(document);
    case KeyEdit::SplitParagraph: return keyedit::SplitParagraph(document, divParagraphs);
    case KeyEdit::DeleteBackward: return keyedit::DeleteKey(document, false);
    case KeyEdit::DeleteForward: return keyedit::DeleteKey(document, true);
  }
  return E_INVALIDARG;
}

}  // namespace mshtml
