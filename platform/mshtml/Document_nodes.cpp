// Nodes, elements and their attributes, the document's factories and properties,
// source indexes, and the UTF-8 conversions.
#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "platform/mshtml/DocumentInternal.h"
#include "platform/mshtml/TextRange.h"

namespace mshtml {

// ---------------------------------------------------------------------------------
// Helpers shared by the model's sources.

void Fail(HRESULT code, const char* what) { throw EOleSysError(AnsiString("HTML document: ") + what, code); }

// Lowers only the ASCII letters A to Z, through LowerChar; every other unit, accented letters and
// surrogates included, is kept as it is, so "ÄB" becomes "Äb".
WideString LowerW(WideString s) {
  for (auto& c : s) c = LowerChar(c);
  return s;
}

WideString UpperW(WideString s) {
  for (auto& c : s) c = UpperChar(c);
  return s;
}

// A length mismatch answers at once; otherwise units are compared pairwise after ASCII-only
// lowering, so "Div" matches "DIV" but "É" does not match "é".
bool SameTextW(const WideString& a, const WideString& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LowerChar(a[i]) != LowerChar(b[i])) return false;
  return true;
}

// b must end with a zero unit. Meeting b's end before a's end fails, and after the loop b must end
// exactly there: "div" against u"DIVX" matches three units, then finds 'X' and answers false.
bool SameTextW(const WideString& a, const char16_t* b) {
  size_t i = 0;
  for (; i < a.size(); ++i)
    if (b[i] == 0 || LowerChar(a[i]) != LowerChar(b[i])) return false;
  return b[i] == 0;
}

namespace {

// Elements outside the HTML namespace are never in any set, even when they carry the same tag id,
// so an SVG element never counts as an HTML block.
bool InSet(const Element* e, std::initializer_list<ELEMENT_TAG_ID> ids) {
  if (!e->IsHtml()) return false;
  return std::find(ids.begin(), ids.end(), e->GetTagId()) != ids.end();
}

// HTML5's void elements: the parser gives them no content, so they have no end tag.
constexpr std::array<std::u16string_view, 18> kVoidNames = {
    u"area", u"base", u"basefont", u"bgsound", u"br", u"col", u"embed", u"frame", u"hr",
    u"img", u"input", u"keygen", u"link", u"meta", u"param", u"source", u"track", u"wbr"};

// Boolean attribute names: their nodeValue is a Boolean and they are written bare.
constexpr std::array<std::u16string_view, 12> kBooleanNames = {
    u"checked", u"compact", u"declare", u"defer", u"disabled", u"ismap",
    u"multiple", u"noresize", u"noshade", u"nowrap", u"readonly", u"selected"};

// Names whose nodeValue is read as an Integer when the stored text parses as one; otherwise the
// text itself is returned.
constexpr std::array<std::u16string_view, 4> kIntegerNames = {u"colspan", u"rowspan", u"tabindex",
                                                              u"maxlength"};

// The name must already be lowered; the lookup compares exactly.
template <size_t N>
bool InNames(const std::array<std::u16string_view, N>& names, const WideString& lower) {
  return std::find(names.begin(), names.end(), std::u16string_view(lower)) != names.end();
}

// The stored name a caller's attribute name stands for.
WideString CanonicalAttributeName(const WideString& name) {
  // Lowers the name and maps the two property spellings to their markup names: "className" gives
  // "class" and "HTMLFOR" gives "for".
  WideString lower = LowerW(name);
  if (lower == u"classname") return u"class";
  if (lower == u"htmlfor") return u"for";
  return lower;
}

// Leading white space and one sign are allowed, then only digits up to the end, so "12" gives 12,
// " -7" gives -7, and "7 " or a lone "+" fail. value is written only on success.
bool ParseInteger(const WideString& text, Integer& value) {
  size_t i = 0;
  while (i < text.size() && IsSpaceW(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  if (i >= text.size()) return false;
  Int64 v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
    v = v * 10 + (text[i] - u'0');
    // Checked after each digit, so the magnitude stays at most 2147483647 and the Int64 can never
    // overflow.
    if (v > 0x7FFFFFFF) return false;
  }
  value = static_cast<Integer>(negative ? -v : v);
  return true;
}

}  // namespace

// Tested by tag id, so elements the engine numbers as unknown are never blocks here.
bool IsBlockElement(const Element* e) {
  return InSet(e, {TAGID_ADDRESS, TAGID_BLOCKQUOTE, TAGID_BODY, TAGID_CAPTION, TAGID_CENTER, TAGID_COL,
                   TAGID_COLGROUP, TAGID_DD, TAGID_DIR, TAGID_DIV, TAGID_DL, TAGID_DT, TAGID_FIELDSET,
                   TAGID_FORM, TAGID_FRAME, TAGID_FRAMESET, TAGID_H1, TAGID_H2, TAGID_H3, TAGID_H4,
                   TAGID_H5, TAGID_H6, TAGID_HEAD, TAGID_HR, TAGID_HTML, TAGID_LI, TAGID_LINK,
                   TAGID_LISTING, TAGID_MENU, TAGID_META, TAGID_NOFRAMES, TAGID_OL, TAGID_P,
                   TAGID_PLAINTEXT, TAGID_PRE, TAGID_SCRIPT, TAGID_STYLE, TAGID_TABLE, TAGID_TBODY,
                   TAGID_TD, TAGID_TFOOT, TAGID_TH, TAGID_THEAD, TAGID_TITLE, TAGID_TR, TAGID_UL,
                   TAGID_XMP, TAGID_BASE});
}

// Known tags are tested by id first; the newer ones are then matched by name, and only for HTML
// elements.
bool ClosesParagraph(const Element* e) {
  if (InSet(e, {TAGID_ADDRESS, TAGID_BLOCKQUOTE, TAGID_CENTER, TAGID_DD, TAGID_DIR, TAGID_DIV, TAGID_DL, TAGID_DT,
                TAGID_FIELDSET, TAGID_FORM, TAGID_H1, TAGID_H2, TAGID_H3, TAGID_H4, TAGID_H5, TAGID_H6, TAGID_HR,
                TAGID_LI, TAGID_LISTING, TAGID_MENU, TAGID_OL, TAGID_P, TAGID_PLAINTEXT, TAGID_PRE, TAGID_TABLE,
                TAGID_UL, TAGID_XMP}))
    return true;
  // The newer sectioning elements, which the engine numbers as unknown.
  static const char16_t* const kNewer[] = {u"ARTICLE", u"ASIDE", u"DETAILS", u"DIALOG", u"FIGCAPTION", u"FIGURE",
                                           u"FOOTER", u"HEADER", u"HGROUP", u"MAIN", u"NAV", u"SECTION",
                                           u"SUMMARY"};
  if (!e->IsHtml()) return false;
  for (const char16_t* name : kNewer)
    if (SameTextW(e->GetTagName(), name)) return true;
  return false;
}

bool IsPreservingElement(const Element* e) {
  return InSet(e, {TAGID_PRE, TAGID_LISTING, TAGID_XMP, TAGID_PLAINTEXT, TAGID_TEXTAREA});
}

bool IsRawTextElement(const Element* e) {
  return InSet(e, {TAGID_SCRIPT, TAGID_STYLE, TAGID_XMP, TAGID_IFRAME, TAGID_NOEMBED, TAGID_NOFRAMES,
                   TAGID_PLAINTEXT});
}

bool IsHiddenTextElement(const Element* e) {
  return InSet(e, {TAGID_SCRIPT, TAGID_STYLE, TAGID_TITLE, TAGID_HEAD, TAGID_NOSCRIPT, TAGID_NOFRAMES,
                   TAGID_NOEMBED, TAGID_META, TAGID_LINK, TAGID_BASE, TAGID_PARAM, TAGID_SELECT,
                   TAGID_TEXTAREA, TAGID_IFRAME, TAGID_OBJECT, TAGID_APPLET});
}

bool IsReplacedElement(const Element* e) {
  return InSet(e, {TAGID_IMG, TAGID_INPUT, TAGID_OBJECT, TAGID_APPLET, TAGID_EMBED, TAGID_IFRAME,
                   TAGID_SELECT, TAGID_TEXTAREA, TAGID_BUTTON, TAGID_MARQUEE});
}

// Rejects an empty name and any unit that would end or split a name in markup: white space,
// quotes, angle brackets, slash, equals and NUL.
bool IsWritableName(const WideString& name) {
  if (name.empty()) return false;
  for (char16_t c : name)
    if (IsSpaceW(c) || c == u'"' || c == u'\'' || c == u'<' || c == u'>' || c == u'/' || c == u'=' ||
        c == 0)
      return false;
  return true;
}

// Text is returned as it is, a Boolean as "true" or "false", an Integer as its decimal digits
// widened one unit per char; the empty alternative given for style gives an empty string.
WideString AttributeValueText(const AttributeValue& value) {
  if (const auto* text = std::get_if<WideString>(&value)) return *text;
  if (const auto* flag = std::get_if<bool>(&value)) return *flag ? u"true" : u"false";
  if (const auto* number = std::get_if<Integer>(&value)) {
    const std::string digits = std::to_string(*number);
    return WideString(digits.begin(), digits.end());
  }
  return {};
}

// ---------------------------------------------------------------------------------
// Node

Element* Node::GetParentElement() const noexcept {
  // A node under the document itself has no parent element and gets nullptr.
  return parent_ && parent_->nodeType_ == NODE_ELEMENT ? static_cast<Element*>(parent_) : nullptr;
}

// A linear search of the parent's list; -1 for a detached node.
Integer Node::GetIndexInParent() const noexcept {
  if (!parent_) return -1;
  const auto& siblings = parent_->children_;
  const auto it = std::find(siblings.begin(), siblings.end(), this);
  return it == siblings.end() ? -1 : static_cast<Integer>(it - siblings.begin());
}

// Each sibling lookup costs a search of the parent's children, so walking siblings with it is
// quadratic in their count.
Node* Node::GetPreviousSibling() const noexcept {
  const Integer i = GetIndexInParent();
  return i > 0 ? parent_->children_[static_cast<size_t>(i - 1)] : nullptr;
}

Node* Node::GetNextSibling() const noexcept {
  const Integer i = GetIndexInParent();
  return i >= 0 && static_cast<size_t>(i + 1) < parent_->children_.size()
             ? parent_->children_[static_cast<size_t>(i + 1)]
             : nullptr;
}

// Counts this node and its ancestors below the document: a child of the document has depth 1. A
// detached subtree counts every node up to its top.
Integer Node::GetDepth() const noexcept {
  Integer depth = 0;
  for (const Node* n = this; n && n->nodeType_ != NODE_DOCUMENT; n = n->parent_) ++depth;
  return depth;
}

// Inclusive: a node contains itself, since the walk starts at other.
bool Node::Contains(const Node* other) const noexcept {
  for (const Node* n = other; n; n = n->parent_)
    if (n == this) return true;
  return false;
}

// True only when the topmost ancestor is the owner document; a detached subtree's top is some
// other node.
bool Node::IsInDocument() const noexcept {
  const Node* n = this;
  while (n->parent_) n = n->parent_;
  return n == document_;
}

namespace {

// Levels of nodes in the subtree (a leaf is 1), without recursion.
Integer SubtreeHeight(const Node* root) {
  // A leaf alone has height 1; the explicit stack keeps deep trees from exhausting the call stack.
  Integer height = 0;
  std::vector<std::pair<const Node*, Integer>> stack{{root, 1}};
  while (!stack.empty()) {
    auto [n, level] = stack.back();
    stack.pop_back();
    height = std::max(height, level);
    for (const Node* c : n->GetChildNodes()) stack.emplace_back(c, level + 1);
  }
  return height;
}

}  // namespace

// Every check runs before anything moves, so a failure leaves both trees unchanged. Checking
// child->Contains(this) also rejects inserting a node into itself.
Node* Node::InsertBefore(Node* child, Node* reference) {
  if (!child || child->document_ != document_ || child->nodeType_ == NODE_DOCUMENT)
    Fail(E_INVALIDARG, "the node cannot be inserted here");
  if (child->Contains(this)) Fail(E_INVALIDARG, "a node cannot be inserted into itself");
  if (reference && reference->parent_ != this) Fail(E_INVALIDARG, "the reference node is not a child");
  if (nodeType_ != NODE_ELEMENT && nodeType_ != NODE_DOCUMENT)
    Fail(E_INVALIDARG, "this node takes no children");
  // Depth of this plus the height of the moved subtree: inserting a subtree of height 3 under a
  // node at depth 5 makes its deepest node depth 8.
  if (GetDepth() + SubtreeHeight(child) > kMaxTreeDepth) Fail(E_INVALIDARG, "the tree would nest too deep");
  // reference is already known to be a child here, so child is in place already; nothing changes
  // and no change is recorded.
  if (reference == child) return child;
  // The node leaves its old list first. The old parent is recorded only when it differs from this,
  // which is recorded below anyway.
  if (child->parent_) {
    auto& old = child->parent_->children_;
    old.erase(std::find(old.begin(), old.end(), child));
    if (child->parent_ != this) document_->Changed(child->parent_);
  }
  // The position is found after the erase above, so a move within the same list cannot leave a
  // stale iterator.
  auto at = reference ? std::find(children_.begin(), children_.end(), reference) : children_.end();
  children_.insert(at, child);
  child->parent_ = this;
  document_->Changed(this);
  return child;
}

Node* Node::AppendChild(Node* child) { return InsertBefore(child, nullptr); }

// The node is detached, not destroyed: its own subtree stays under it and it can be inserted
// again.
Node* Node::RemoveChild(Node* child) {
  if (!child || child->parent_ != this) Fail(E_INVALIDARG, "the node is not a child");
  children_.erase(std::find(children_.begin(), children_.end(), child));
  child->parent_ = nullptr;
  document_->Changed(this);
  return child;
}

// Inserting first means a rejected newChild throws before oldChild is removed. A successful
// replace records two changes on this node.
Node* Node::ReplaceChild(Node* newChild, Node* oldChild) {
  if (!oldChild || oldChild->parent_ != this) Fail(E_INVALIDARG, "the node is not a child");
  if (newChild == oldChild) return oldChild;
  InsertBefore(newChild, oldChild);
  return RemoveChild(oldChild);
}

// A detached node is returned as it is. Without deep, the children move into the parent at this
// node's place, in their order, before the node itself is removed; with deep, they leave with it.
Node* Node::RemoveNode(bool deep) {
  if (!parent_) return this;
  Node* parent = parent_;
  if (!deep) {
    auto& siblings = parent->children_;
    auto at = std::find(siblings.begin(), siblings.end(), this);
    for (Node* c : children_) c->parent_ = parent;
    siblings.insert(at, children_.begin(), children_.end());
    children_.clear();
  }
  return parent->RemoveChild(this);
}

// Copies belong to the same document and start detached. Attributes and the foreign byte are
// copied, but not the element's Style object, which a copy builds from its style attribute when
// asked. A document node cannot be copied.
Node* Node::CloneNode(bool deep) const {
  Document* doc = document_;
  auto copyOne = [doc](const Node* n) -> Node* {
    switch (n->nodeType_) {
      case NODE_TEXT:
        return doc->NewText(static_cast<const TextNode*>(n)->GetData());
      case NODE_COMMENT:
        return doc->NewComment(static_cast<const CommentNode*>(n)->GetData());
      case NODE_DOCUMENT_TYPE: {
        auto* src = static_cast<const DocumentTypeNode*>(n);
        DocumentTypeNode* d = doc->NewDocumentType();
        d->Name = src->Name;
        d->PublicId = src->PublicId;
        d->SystemId = src->SystemId;
        return d;
      }
      case NODE_ELEMENT: {
        auto* src = static_cast<const Element*>(n);
        Element* e = doc->NewElement(src->GetTagName(), src->GetTagId(), src->IsHtml());
        TreeAccess::Attributes(e) = src->GetAttributes();
        TreeAccess::Foreign(e) = TreeAccess::Foreign(src);
        return e;
      }
      default:
        Fail(E_INVALIDARG, "the document cannot be copied");
    }
  };
  // With deep false only this node is copied, with none of its children.
  Node* top = copyOne(this);
  if (!deep) return top;
  // Each source's children are appended in their order while its list is read, so sibling order
  // survives even though the stack pops subtrees in reverse.
  std::vector<std::pair<const Node*, Node*>> stack{{this, top}};
  while (!stack.empty()) {
    auto [src, dst] = stack.back();
    stack.pop_back();
    for (const Node* c : src->children_) {
      Node* copy = copyOne(c);
      copy->parent_ = dst;
      dst->children_.push_back(copy);
      stack.emplace_back(c, copy);
    }
  }
  return top;
}

// ---------------------------------------------------------------------------------
// Text and comments

void TextNode::SetData(const WideString& data) {
  data_ = data;
  GetOwnerDocument()->Changed(this, true);
}

// The offset may equal the length, which leaves an empty rest: "Hello" split at 2 keeps "He" and
// returns "llo".
TextNode* TextNode::SplitText(Integer offset) {
  if (offset < 0 || offset > GetLength()) Fail(E_INVALIDARG, "the offset lies outside the text");
  TextNode* rest = GetOwnerDocument()->NewText(data_.substr(static_cast<size_t>(offset)));
  data_.resize(static_cast<size_t>(offset));
  // When attached, the rest goes right after this node, or at the end when it has no next sibling;
  // a detached node's rest stays detached.
  if (GetParentNode()) GetParentNode()->InsertBefore(rest, GetNextSibling());
  GetOwnerDocument()->Changed(this, true);
  return rest;
}

// The change is recorded on the parent. A detached comment passes a null target, which makes
// Changed reset the journal so readers read everything again.
void CommentNode::SetData(const WideString& data) {
  data_ = data;
  GetOwnerDocument()->Changed(GetParentNode());
}

// ---------------------------------------------------------------------------------
// Element

Element::Element(Document* document, WideString tagName, ELEMENT_TAG_ID tagId, bool html)
    : Node(document, NODE_ELEMENT), tagName_(std::move(tagName)), tagId_(tagId), html_(html) {}

Element::~Element() = default;

// Only HTML elements can be void; an SVG "br" still gets an end tag.
bool Element::IsEmptyElement() const noexcept {
  if (!html_) return false;
  return InNames(kVoidNames, LowerW(tagName_));
}

// Answers the first stored attribute that matches, comparing ASCII without case.
const Attribute* Element::FindAttribute(const WideString& name) const {
  // The names compare without case, so only the aliases need the stored name
  // (CanonicalAttributeName) looked up; the others are compared as given.
  const char16_t* alias = SameTextW(name, u"classname") ? u"class" : SameTextW(name, u"htmlfor") ? u"for" : nullptr;
  for (const Attribute& a : attributes_)
    if (alias ? SameTextW(a.Name, alias) : SameTextW(a.Name, name)) return &a;
  return nullptr;
}

// style gives no value; a Boolean name is true whatever its text, even "false"; tabindex="3" gives
// 3 while tabindex="x" gives the text "x".
AttributeValue Element::GetAttributeNodeValue(const Attribute& attribute) const {
  const WideString lower = LowerW(attribute.Name);
  if (lower == u"style") return std::monostate{};
  if (InNames(kBooleanNames, lower)) return true;
  Integer number = 0;
  if (InNames(kIntegerNames, lower) && ParseInteger(attribute.Value, number)) return number;
  return attribute.Value;
}

// The flags are ignored. A stored style answers the Style object's text, which creates that object
// when needed, hence the const_cast.
std::optional<WideString> Element::GetAttribute(const WideString& name, Integer /*flags*/) const {
  const WideString canonical = CanonicalAttributeName(name);
  if (const Attribute* a = FindAttribute(canonical)) {
    if (canonical == u"style") return const_cast<Element*>(this)->GetStyle()->GetCssText();
    return a->Value;
  }
  // Foreign elements have no built-in properties, so a missing name gives nullopt.
  if (!html_) return std::nullopt;
  // Properties every element of the kind has, read as empty when not written.
  switch (tagId_) {
    case TAGID_IMG:
      // An IMG's href reads its src; an absent src gives an empty string, not nullopt.
      if (canonical == u"href") {
        const Attribute* src = FindAttribute(u"src");
        return src ? src->Value : WideString();
      }
      if (canonical == u"src") return WideString();
      break;
    case TAGID_INPUT:
    case TAGID_IFRAME:
    case TAGID_SCRIPT:
    case TAGID_EMBED:
      if (canonical == u"src") return WideString();
      break;
    case TAGID_A:
    case TAGID_AREA:
    case TAGID_LINK:
    case TAGID_BASE:
      if (canonical == u"href") return WideString();
      break;
    default:
      break;
  }
  return std::nullopt;
}

// The name is checked as given, so an invalid spelling fails before any lookup.
void Element::SetAttribute(const WideString& name, const WideString& value, Integer /*flags*/) {
  if (!IsWritableName(name)) Fail(E_INVALIDARG, "the attribute name cannot be written as markup");
  const WideString canonical = CanonicalAttributeName(name);
  bool found = false;
  // An existing attribute keeps its stored spelling and only its value changes.
  for (Attribute& a : attributes_)
    if (SameTextW(a.Name, canonical)) {
      a.Value = value;
      found = true;
      break;
    }
  if (!found) {
    // A new attribute keeps the caller's spelling, except that an alias is stored under its markup
    // name: "className" is stored as "class".
    const bool alias = !SameTextW(name, canonical);
    attributes_.push_back({alias ? canonical : name, value, true});
  }
  AttributeChanged(canonical);
}

// Only the first match is removed; an absent name answers false and records no change.
bool Element::RemoveAttribute(const WideString& name, Integer /*flags*/) {
  const WideString canonical = CanonicalAttributeName(name);
  for (auto it = attributes_.begin(); it != attributes_.end(); ++it)
    if (SameTextW(it->Name, canonical)) {
      attributes_.erase(it);
      AttributeChanged(canonical);
      return true;
    }
  return false;
}

// Expects the lowered name. A changed style attribute is copied into an existing Style object.
void Element::AttributeChanged(const WideString& lowerName) {
  if (lowerName == u"style" && style_) {
    const Attribute* a = FindAttribute(u"style");
    // The hook is held aside while the text is set, so the Style's change is not written back into
    // the attributes and recorded a second time; it is restored afterwards.
    auto hook = std::move(style_->OnChange);
    style_->SetCssText(a ? a->Value : WideString());
    style_->OnChange = std::move(hook);
  }
  GetOwnerDocument()->Changed(this);
}

WideString Element::GetId() const {
  const Attribute* a = FindAttribute(u"id");
  return a ? a->Value : WideString();
}

// An empty id removes the attribute rather than storing an empty one.
void Element::SetId(const WideString& id) {
  if (id.empty())
    RemoveAttribute(u"id");
  else
    SetAttribute(u"id", id);
}

WideString Element::GetClassName() const {
  const Attribute* a = FindAttribute(u"class");
  return a ? a->Value : WideString();
}

// Unlike SetId, an empty name is stored as an empty class attribute.
void Element::SetClassName(const WideString& name) { SetAttribute(u"class", name); }

// Made on first use from the current style attribute. The hook writes the style's text back: empty
// text removes the attribute, otherwise the first "style" attribute is updated or one is added.
Style* Element::GetStyle() {
  if (!style_) {
    const Attribute* a = FindAttribute(u"style");
    style_ = std::make_unique<Style>(a ? a->Value : WideString());
    // Capturing this holds because the Style, and so the hook, is owned by this element.
    style_->OnChange = [this] {
      const WideString text = style_->GetCssText();
      auto& attrs = attributes_;
      auto it = std::find_if(attrs.begin(), attrs.end(), [](const Attribute& x) { return SameTextW(x.Name, u"style"); });
      if (text.empty()) {
        if (it != attrs.end()) attrs.erase(it);
      } else if (it != attrs.end()) {
        it->Value = text;
      } else {
        attrs.push_back({u"style", text, true});
      }
      GetOwnerDocument()->Changed(this);
    };
  }
  return style_.get();
}

// -1 outside the document. Numbers start at 0 for the first element in document order, so an HTML
// root is 0 and its HEAD 1.
Integer Element::GetSourceIndex() const {
  if (!IsInDocument()) return -1;
  Document* doc = GetOwnerDocument();
  const UInt64 stamp = doc->changeCount_ + 1;
  // One walk numbers every element in the document and stamps it with the change count, so later
  // calls reuse the numbers until any change moves the count.
  if (sourceIndexStamp_ != stamp) {
    Integer next = 0;
    WalkTree(doc, [&](const Node* n) {
      if (n->GetNodeType() == NODE_ELEMENT) {
        auto* e = static_cast<const Element*>(n);
        e->sourceIndex_ = next++;
        e->sourceIndexStamp_ = stamp;
      }
      return true;
    });
  }
  return sourceIndex_;
}

// Descendants only; the element itself is never in the list.
ElementList Element::GetAll() const {
  return CollectElements(this, [](Element*) { return true; });
}

// An empty name or "*" matches every element; otherwise tag names compare ignoring ASCII case.
ElementList Element::GetElementsByTagName(const WideString& name) const {
  const bool all = name.empty() || name == u"*";
  return CollectElements(this, [&](Element* e) { return all || SameTextW(e->GetTagName(), name); });
}

// nullptr unless the element was made as that class, which NewElement does only for HTML elements
// with the matching tag id.
TableElement* Element::AsTable() noexcept { return dynamic_cast<TableElement*>(this); }
TableSectionElement* Element::AsTableSection() noexcept { return dynamic_cast<TableSectionElement*>(this); }
TableRowElement* Element::AsTableRow() noexcept { return dynamic_cast<TableRowElement*>(this); }
TableCellElement* Element::AsTableCell() noexcept { return dynamic_cast<TableCellElement*>(this); }

// ---------------------------------------------------------------------------------
// Document: factories and properties

Document::Document() : Node(this, NODE_DOCUMENT) {}

Document::~Document() = default;

// The document keeps ownership of every node it makes; callers get a raw pointer that removing the
// node from the tree does not free.
template <class T>
T* Document::Adopt(std::unique_ptr<T> node) {
  T* raw = node.get();
  nodes_.push_back(std::move(node));
  return raw;
}

Element* Document::NewElement(const WideString& tagName, ELEMENT_TAG_ID tagId, bool html) {
  // Table classes are chosen only for HTML; an SVG element with a table's id stays a plain
  // Element.
  if (html) {
    switch (tagId) {
      case TAGID_TABLE:
        return Adopt(std::unique_ptr<TableElement>(new TableElement(this, tagName, tagId, html)));
      case TAGID_THEAD:
      case TAGID_TBODY:
      case TAGID_TFOOT:
        return Adopt(std::unique_ptr<TableSectionElement>(new TableSectionElement(this, tagName, tagId, html)));
      case TAGID_TR:
        return Adopt(std::unique_ptr<TableRowElement>(new TableRowElement(this, tagName, tagId, html)));
      case TAGID_TD:
      case TAGID_TH:
        return Adopt(std::unique_ptr<TableCellElement>(new TableCellElement(this, tagName, tagId, html)));
      default:
        break;
    }
  }
  return Adopt(std::unique_ptr<Element>(new Element(this, tagName, tagId, html)));
}

TextNode* Document::NewText(WideString data) {
  return Adopt(std::unique_ptr<TextNode>(new TextNode(this, std::move(data))));
}

CommentNode* Document::NewComment(WideString data) {
  return Adopt(std::unique_ptr<CommentNode>(new CommentNode(this, std::move(data))));
}

DocumentTypeNode* Document::NewDocumentType() {
  return Adopt(std::unique_ptr<DocumentTypeNode>(new DocumentTypeNode(this)));
}

// Keeps journalStart_ + journal_.size() == changeCount_ after every call. A null target, or a
// journal already holding 64 records, empties the journal.
void Document::Changed(const Node* target, bool text) {
  // The record keeps the last changes; more than that many since a reader's last
  // look, and the reader reads everything again.
  constexpr size_t kJournalSize = 64;
  if (!target || journal_.size() >= kJournalSize) {
    journal_.clear();
    // After a null target the journal starts past this change, so no reader can see it and every
    // reader reads everything again.
    journalStart_ = changeCount_ + (target ? 0 : 1);
  }
  if (target) journal_.push_back({target, text});
  ++changeCount_;
  // The stored source text no longer matches the tree, so it is dropped.
  loadedSource_.clear();
  if (OnChange) OnChange();
}

// since is a changeCount reading. With journalStart_ 100 and five records the count is 105: since
// 102 skips two and gives three records, since 105 gives none and true. Readings ahead of the
// count or before the journal answer false: read everything again.
bool Document::ChangesSince(UInt64 since, std::vector<ChangeRecord>& out) const {
  out.clear();
  if (since > changeCount_ || since < journalStart_) return false;
  const size_t skip = static_cast<size_t>(since - journalStart_);
  if (skip > journal_.size() || journalStart_ + journal_.size() != changeCount_) return false;
  out.assign(journal_.begin() + static_cast<std::ptrdiff_t>(skip), journal_.end());
  return true;
}

// "<div>" is taken as "div". A known tag is stored under the engine's spelling for its id, an
// unknown one as written; the element is always HTML.
Element* Document::CreateElement(const WideString& tagName) {
  WideString name = tagName;
  // The platform accepts "<tag>" as well as the bare name.
  if (name.size() >= 2 && name.front() == u'<' && name.back() == u'>') name = name.substr(1, name.size() - 2);
  if (!IsWritableName(name)) Fail(E_INVALIDARG, "the element name cannot be written as markup");
  const ELEMENT_TAG_ID id = TagIdFromName(name);
  return NewElement(id == TAGID_UNKNOWN ? name : GetNameForTagId(id), id, true);
}

TextNode* Document::CreateTextNode(const WideString& data) { return NewText(data); }
CommentNode* Document::CreateComment(const WideString& data) { return NewComment(data); }

// Direct children only, the first match; a null parent gives nullptr.
Element* Document::FindChildElement(const Node* parent, ELEMENT_TAG_ID tagId) const {
  if (!parent) return nullptr;
  for (Node* n : parent->GetChildNodes())
    if (n->GetNodeType() == NODE_ELEMENT && static_cast<Element*>(n)->GetTagId() == tagId)
      return static_cast<Element*>(n);
  return nullptr;
}

// The document's first element child; doctype and comment nodes are skipped.
Element* Document::GetDocumentElement() const {
  for (Node* n : GetChildNodes())
    if (n->GetNodeType() == NODE_ELEMENT) return static_cast<Element*>(n);
  return nullptr;
}

Element* Document::GetHead() const { return FindChildElement(GetDocumentElement(), TAGID_HEAD); }

// The first BODY directly under the root element, otherwise its first FRAMESET.
Element* Document::GetBody() const {
  Element* html = GetDocumentElement();
  if (Element* body = FindChildElement(html, TAGID_BODY)) return body;
  return FindChildElement(html, TAGID_FRAMESET);
}

namespace {

// "scheme:" of two characters or more ("C:" alone is a drive).
bool AddressHasScheme(const WideString& address) {
  const size_t colon = address.find(u':');
  if (colon == WideString::npos || colon < 2) return false;
  for (size_t i = 0; i < colon; ++i) {
    const char16_t c = address[i];
    const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    if (!letter && !(i > 0 && ((c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == u'.'))) return false;
  }
  return true;
}

}  // namespace

// An empty address, one with a scheme, or an empty base returns the address unchanged. Dot
// segments are kept as written.
WideString JoinAddress(const WideString& base, const WideString& address) {
  if (address.empty() || AddressHasScheme(address) || base.empty()) return address;
  WideString dir = base;
  // A base with a scheme loses its query and fragment before joining.
  if (AddressHasScheme(dir)) dir = dir.substr(0, dir.find_first_of(u"?#"));
  if (address[0] == u'/' || address[0] == u'\\') {
    if (!AddressHasScheme(dir)) return address;
    // From the root of the base's host: "scheme://host" (or "scheme:" with no host).
    const size_t colon = dir.find(u':');
    size_t rootEnd = colon + 1;
    if (dir.compare(rootEnd, 2, u"//") == 0) {
      rootEnd = dir.find(u'/', rootEnd + 2);
      if (rootEnd == WideString::npos) rootEnd = dir.size();
    }
    return dir.substr(0, rootEnd) + address;
  }
  const size_t slash = dir.find_last_of(u"/\\");
  if (slash == WideString::npos) return address;
  return dir.substr(0, slash + 1) + address;
}

// The first BASE in document order with a non-empty href, joined against the location, is the
// base; without one the location is.
WideString Document::ResolveAddress(const WideString& address) const {
  WideString base = location_;
  const ElementList bases = GetElementsByTagName(u"base");
  for (Element* e : bases) {
    const Attribute* href = e->FindAttribute(u"href");
    if (!href || href->Value.empty()) continue;
    base = JoinAddress(location_, href->Value);
    break;
  }
  return JoinAddress(base, address);
}

// Only the first TITLE counts, and only its direct text children are joined.
WideString Document::GetTitle() const {
  const ElementList titles = GetElementsByTagName(u"title");
  if (titles.empty()) return {};
  WideString text;
  for (Node* n : titles.front()->GetChildNodes())
    if (n->GetNodeType() == NODE_TEXT) text += static_cast<TextNode*>(n)->GetData();
  return text;
}

// Without a TITLE one is made as the first child of HEAD; with no HEAD the call fails with E_FAIL
// and nothing is added.
void Document::SetTitle(const WideString& title) {
  const ElementList titles = GetElementsByTagName(u"title");
  Element* element = titles.empty() ? nullptr : titles.front();
  if (!element) {
    Element* head = GetHead();
    if (!head) Fail(E_FAIL, "the document has no head");
    element = CreateElement(u"TITLE");
    head->InsertBefore(element, head->GetFirstChild());
  }
  element->SetInnerText(title);
}

WideString Document::GetDesignMode() const { return designMode_; }

// Accepted without case and stored as "On", "Off" or "Inherit". Any other text throws before the
// hook; the hook gets the previous value even when it did not change.
void Document::SetDesignMode(const WideString& mode) {
  const WideString before = designMode_;
  if (SameTextW(mode, u"on"))
    designMode_ = u"On";
  else if (SameTextW(mode, u"off"))
    designMode_ = u"Off";
  else if (SameTextW(mode, u"inherit"))
    designMode_ = u"Inherit";
  else
    Fail(E_INVALIDARG, "designMode takes on, off or inherit");
  if (OnDesignModeChange) OnDesignModeChange(before);
}

namespace {

struct NamedColorHex {
  std::u16string_view Name;
  std::u16string_view Hex;
};
// The sixteen basic colour names with their hex forms.
constexpr std::array<NamedColorHex, 16> kNamedColors = {{
    {u"black", u"#000000"}, {u"silver", u"#c0c0c0"}, {u"gray", u"#808080"}, {u"white", u"#ffffff"},
    {u"maroon", u"#800000"}, {u"red", u"#ff0000"}, {u"purple", u"#800080"}, {u"fuchsia", u"#ff00ff"},
    {u"green", u"#008000"}, {u"lime", u"#00ff00"}, {u"olive", u"#808000"}, {u"yellow", u"#ffff00"},
    {u"navy", u"#000080"}, {u"blue", u"#0000ff"}, {u"teal", u"#008080"}, {u"aqua", u"#00ffff"},
}};

bool IsHexDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// "#rrggbb" for the colour texts the engine understands; others as written.
WideString NormalizeColor(const WideString& text) {
  WideString t = LowerW(text);
  while (!t.empty() && IsSpaceW(t.back())) t.pop_back();
  while (!t.empty() && IsSpaceW(t.front())) t.erase(0, 1);
  for (const NamedColorHex& c : kNamedColors)
    if (t == c.Name) return WideString(c.Hex);
  const WideString digits = !t.empty() && t[0] == u'#' ? t.substr(1) : t;
  if (digits.size() == 6 && std::all_of(digits.begin(), digits.end(), IsHexDigit)) return u"#" + digits;
  return text;
}

}  // namespace

// Colours are normalized on reading too; a missing body or attribute gives an empty string.
WideString Document::GetBodyColor(const char16_t* name) const {
  Element* body = GetBody();
  const Attribute* a = body ? body->FindAttribute(name) : nullptr;
  return a ? NormalizeColor(a->Value) : WideString();
}

// An empty colour removes the attribute; a missing body fails with E_FAIL.
void Document::SetBodyColor(const char16_t* name, const WideString& color) {
  Element* body = GetBody();
  if (!body) Fail(E_FAIL, "the document has no body");
  if (color.empty())
    body->RemoveAttribute(name);
  else
    body->SetAttribute(name, NormalizeColor(color));
}

WideString Document::GetBgColor() const { return GetBodyColor(u"bgcolor"); }
void Document::SetBgColor(const WideString& color) { SetBodyColor(u"bgcolor", color); }
WideString Document::GetFgColor() const { return GetBodyColor(u"text"); }
void Document::SetFgColor(const WideString& color) { SetBodyColor(u"text", color); }
WideString Document::GetLinkColor() const { return GetBodyColor(u"link"); }
void Document::SetLinkColor(const WideString& color) { SetBodyColor(u"link", color); }
WideString Document::GetVLinkColor() const { return GetBodyColor(u"vlink"); }
void Document::SetVLinkColor(const WideString& color) { SetBodyColor(u"vlink", color); }
WideString Document::GetALinkColor() const { return GetBodyColor(u"alink"); }
void Document::SetALinkColor(const WideString& color) { SetBodyColor(u"alink", color); }

// ---------------------------------------------------------------------------------
// UTF-8 <-> UTF-16

WideString Utf8ToWide(const std::string& text) {
  WideString out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    size_t len = 0;
    uint32_t cp = 0, min = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2, cp = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3, cp = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4, cp = b & 0x07, min = 0x10000;
    }
    size_t k = 1;
    if (len) {
      for (; k < len && i + k < n && (p[i + k] & 0xC0) == 0x80; ++k) cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // A bad lead byte (C0, C1, F5 and up, a stray continuation) is one replacement and one byte. A
    // short sequence such as E2 82 41 is one replacement for two bytes, and the 'A' is read next.
    // Overlong forms and encoded surrogates also fail.
    if (!len || k < len || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      // One replacement for the ill-formed sequence: the lead byte and the
      // continuation bytes that followed it.
      out.push_back(0xFFFD);
      i += len ? k : 1;
      continue;
    }
    // U+1F600 becomes 0xF600 after the subtraction, giving the pair D83D DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

// Three bytes per unit always suffice: a surrogate pair takes four bytes for two units, and a lone
// surrogate becomes U+FFFD in three.
std::string WideToUtf8(const WideString& text) {
  // Written in place: a unit takes at most three bytes (a surrogate pair four for two).
  std::string out(text.size() * 3, '\0');
  char* o = out.data();
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    if (cp < 0x80) {
      *o++ = static_cast<char>(cp);
      continue;
    }
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x800) {
      *o++ = static_cast<char>(0xC0 | (cp >> 6));
      *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *o++ = static_cast<char>(0xE0 | (cp >> 12));
      *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *o++ = static_cast<char>(0xF0 | (cp >> 18));
      *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  // Trims the buffer to the bytes actually written.
  out.resize(static_cast<size_t>(o - out.data()));
  return out;
}

}  // namespace mshtml
