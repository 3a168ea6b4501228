// The source formatter: the tree walk of the formatted path and the three readers.
#include "html/SourceFormatter.h"

#include <algorithm>
#include <initializer_list>
#include <string>

#include "html/HtmlUtils.h"
#include "html/SourceFormatterInternal.h"
#include "platform/mshtml/TagIds.h"
#include "platform/rtl/Exceptions.h"

using namespace mshtml;
using namespace source_formatter;

namespace {

constexpr char16_t kFileProtocol[] = u"file://";

bool IdIn(ELEMENT_TAG_ID id, std::initializer_list<ELEMENT_TAG_ID> ids) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Elements without indentation of their own.
bool IsInlineId(ELEMENT_TAG_ID id) {
  return IdIn(id, {TAGID_A,    TAGID_ACRONYM, TAGID_B,      TAGID_BASEFONT, TAGID_BDO,    TAGID_BIG,   TAGID_BR,
                   TAGID_CITE, TAGID_CODE,    TAGID_DFN,    TAGID_EM,       TAGID_FONT,   TAGID_I,     TAGID_IMG,
                   TAGID_INPUT, TAGID_KBD,    TAGID_LABEL,  TAGID_Q,        TAGID_S,      TAGID_SAMP,  TAGID_SELECT,
                   TAGID_SMALL, TAGID_SPAN,   TAGID_STRIKE, TAGID_STRONG,   TAGID_SUB,    TAGID_SUP,   TAGID_TEXTAREA,
                   TAGID_TT,   TAGID_U,       TAGID_VAR});
}

// Elements that start on a line of their own under IndentSource: those the engine
// lays out as blocks, whose surrounding white space it drops when it reads the text
// back. White space before any other element would be a visible blank in the page.
bool IsBlockId(ELEMENT_TAG_ID id) {
  return IdIn(id, {TAGID_ADDRESS, TAGID_BLOCKQUOTE, TAGID_BODY, TAGID_CAPTION, TAGID_CENTER, TAGID_COL,
                   TAGID_COLGROUP, TAGID_DD, TAGID_DIR, TAGID_DIV, TAGID_DL, TAGID_DT, TAGID_FIELDSET,
                   TAGID_FORM, TAGID_FRAME, TAGID_FRAMESET, TAGID_H1, TAGID_H2, TAGID_H3, TAGID_H4,
                   TAGID_H5, TAGID_H6, TAGID_HEAD, TAGID_HR, TAGID_HTML, TAGID_LI, TAGID_LINK,
                   TAGID_LISTING, TAGID_MENU, TAGID_META, TAGID_NOFRAMES, TAGID_OL, TAGID_P,
                   TAGID_PLAINTEXT, TAGID_PRE, TAGID_SCRIPT, TAGID_STYLE, TAGID_TABLE, TAGID_TBODY,
                   TAGID_TD, TAGID_TFOOT, TAGID_TH, TAGID_THEAD, TAGID_TITLE, TAGID_TR, TAGID_UL,
                   TAGID_XMP, TAGID_BASE});
}

// Elements without content and end tag.
bool IsEmptyId(ELEMENT_TAG_ID id) {
  return IdIn(id, {TAGID_AREA, TAGID_BASE, TAGID_BASEFONT, TAGID_BR, TAGID_COL, TAGID_FRAME, TAGID_HR, TAGID_IMG,
                   TAGID_INPUT, TAGID_LINK, TAGID_META, TAGID_PARAM});
}

// Elements that AddNbsp leaves empty: those whose filling would show as something
// else than a blank in them (a button's caption, a list's option), and those that
// cannot hold text at all, where the engine would move it out of them (table
// structure, the head; the engine puts text that ends a FORM after it) or where it
// would become part of a script.
bool IsNoFillId(ELEMENT_TAG_ID id) {
  return IdIn(id, {TAGID_BUTTON, TAGID_GENERIC, TAGID_IFRAME, TAGID_MARQUEE, TAGID_OBJECT, TAGID_SELECT,
                   TAGID_STYLE, TAGID_TBODY, TAGID_TEXTAREA, TAGID_TITLE,
                   // cannot hold text
                   TAGID_TABLE, TAGID_THEAD, TAGID_TFOOT, TAGID_TR, TAGID_COLGROUP, TAGID_HTML, TAGID_HEAD,
                   TAGID_FRAMESET, TAGID_SCRIPT, TAGID_XMP, TAGID_NOEMBED, TAGID_NOFRAMES, TAGID_PLAINTEXT,
                   TAGID_OPTGROUP, TAGID_FORM});
}

// Elements whose content the engine keeps as raw text: it is written as it is.
bool IsRawTextId(ELEMENT_TAG_ID id) {
  return IdIn(id, {TAGID_SCRIPT, TAGID_STYLE, TAGID_XMP, TAGID_IFRAME, TAGID_NOEMBED, TAGID_NOFRAMES,
                   TAGID_PLAINTEXT});
}

// Elements whose white space is content: nothing is indented inside them.
bool IsPreservingId(ELEMENT_TAG_ID id) {
  return IdIn(id, {TAGID_PRE, TAGID_LISTING, TAGID_XMP, TAGID_PLAINTEXT, TAGID_TEXTAREA});
}

bool StartsWithI(const WideString& text, const WideString& prefix) {
  return text.size() >= prefix.size() && WideSameText(text.substr(0, prefix.size()), prefix);
}

// A name in lower case as the reader compares names: A to Z only. Other letters are
// kept, so that two names the reader tells apart ("\u017d" and "\u017e") stay apart.
WideString LowerAsciiName(WideString name) {
  for (char16_t& c : name)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return name;
}

// Elements whose content is text, however much of it looks like markup.
bool IsRawTextName(const WideString& name) {
  for (const char16_t* raw : {u"script", u"style", u"xmp", u"iframe", u"noembed", u"noframes", u"title", u"textarea"})
    if (WideSameText(name, raw)) return true;
  return false;
}

// The first place of tag (such as "<head>" or "</head>", matched without regard to
// case) where it stands as markup: not in a comment, in another tag's attribute
// values, or in the content of an element whose content is text (a comment before the
// HTML element, a title or an attribute may hold any text). Nothing after a
// PLAINTEXT start tag is markup.
size_t FindTag(const WideString& text, const WideString& tag, size_t from = 0) {
  constexpr size_t npos = WideString::npos;
  const size_t n = text.size();
  auto isLetter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
  auto isBlank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f'; };
  size_t i = from;
  while ((i = text.find(u'<', i)) != npos) {
    if (text.compare(i, 4, u"<!--") == 0) {
      const size_t end = text.find(u"-->", i + 4);
      if (end == npos) return npos;
      i = end + 3;
      continue;
    }
    if (n - i >= tag.size() && WideSameText(text.substr(i, tag.size()), tag)) return i;
    size_t j = i + 1;
    const bool closing = j < n && text[j] == u'/';
    if (closing) ++j;
    // A '<' that starts no tag is text.
    if (j >= n || !(isLetter(text[j]) || (!closing && (text[j] == u'!' || text[j] == u'?')))) {
      ++i;
      continue;
    }
    const size_t nameStart = j;
    while (j < n && text[j] != u'>' && text[j] != u'/' && !isBlank(text[j])) ++j;
    const WideString name = text.substr(nameStart, j - nameStart);
    // The rest of the tag: a value in quotes may hold '>'.
    while (j < n && text[j] != u'>') {
      if (text[j++] != u'=') continue;
      while (j < n && isBlank(text[j])) ++j;
      if (j < n && (text[j] == u'"' || text[j] == u'\'')) {
        const size_t close = text.find(text[j], j + 1);
        if (close == npos) return npos;
        j = close + 1;
      }
    }
    if (j >= n) return npos;
    i = j + 1;
    if (closing) continue;
    if (WideSameText(name, u"plaintext")) return npos;
    if (IsRawTextName(name)) {
      // Its end tag: the name, then a blank, '/' or '>' ("</styler>" is text).
      const WideString end = u"</" + name;
      while ((i = FindI(text, end, i)) != npos) {
        const size_t after = i + end.size();
        if (after < n && (text[after] == u'>' || text[after] == u'/' || isBlank(text[after]))) break;
        i = after;
      }
      if (i == npos) return npos;
    }
  }
  return npos;
}

WideString IntToWide(Integer value) {
  const std::string digits = std::to_string(value);
  return WideString(digits.begin(), digits.end());
}

}  // namespace

TSourceFormatter::TSourceFormatter(TSourceFormatContext context) : context_(std::move(context)) {}

WideString TSourceFormatter::EngineHTML() {
  if (context_.EngineHTML) return context_.EngineHTML();
  return context_.Document ? context_.Document->GetHTML() : WideString();
}

WideString TSourceFormatter::MSSource() {
  if (!msSourceRead_) {
    msSourceRead_ = true;
    if (context_.MSSource)
      msSource_ = context_.MSSource();
    else if (context_.Document)
      msSource_ = context_.Document->GetHTML();
  }
  return msSource_;
}

WideString TSourceFormatter::Title() {
  if (context_.Title) return context_.Title();
  return context_.Document ? context_.Document->GetTitle() : WideString();
}

// ---------------------------------------------------------------------------------
// The readers.

WideString TSourceFormatter::GetSource() {
  if (!context_.Document) return {};
  try {
    if (context_.UseSourceCodePreservation) {
      WideString html = EngineHTML();
      MovePreHTMLText(html, html, true);
      AdjustPreservedHead(html, Title());
      CheckAmpInLinks(html);
      return html;
    }
    WideString text = GetSource2();
    AdjustHead(text);
    return text;
  } catch (const std::exception&) {
    return {};
  }
}

WideString TSourceFormatter::GetHead() {
  if (!context_.Document) return {};
  try {
    if (context_.UseSourceCodePreservation) {
      WideString html = EngineHTML();
      size_t open = FindI(html, u"<head>");
      size_t close = FindI(html, u"</head>");
      if (open == WideString::npos || close == WideString::npos || open >= close) return {};
      WideString head = html.substr(open, close + 7 - open);
      AdjustPreservedHead(head, Title());
      return head;
    }
    WideString text = GetHead2();
    AdjustHead(text);
    return text;
  } catch (const std::exception&) {
    return {};
  }
}

WideString TSourceFormatter::GetBody() {
  if (!context_.Document) return {};
  try {
    if (context_.UseSourceCodePreservation) return PreservedBody(EngineHTML());
    return GetBody2();
  } catch (const std::exception&) {
    return {};
  }
}

WideString TSourceFormatter::FormatTopElement(const char16_t* name) {
  if (!context_.Document) return {};
  try {
    ElementList found = context_.Document->GetElementsByTagName(name);
    if (found.size() != 1) return {};
    TEmittedElements list;
    return ParseOuterHTML(found.front(), 0, list);
  } catch (const std::exception&) {
    return {};
  }
}

WideString TSourceFormatter::GetSource2() {
  WideString text = FormatTopElement(u"html");
  if (!text.empty()) AddHeader(text);
  return text;
}

WideString TSourceFormatter::GetHead2() { return FormatTopElement(u"head"); }

WideString TSourceFormatter::GetBody2() { return FormatTopElement(u"body"); }

// ---------------------------------------------------------------------------------
// The tree walk.

WideString TSourceFormatter::ParseOuterHTML(mshtml::Node* Node, Integer Level, TEmittedElements& List) {
  WideString out;
  lastLineBreak_ = WideString::npos;
  stopped_ = false;
  fonts_.clear();
  // A node inside preformatted text or the head is written as it would be there.
  preserving_ = 0;
  inHead_ = 0;
  for (const Element* e = Node ? Node->GetParentElement() : nullptr; e; e = e->GetParentElement()) {
    if (IsPreservingId(e->GetTagId())) ++preserving_;
    if (e->GetTagId() == TAGID_HEAD) ++inHead_;
  }
  FormatNode(Node, Level, List, out);
  return out;
}

void TSourceFormatter::Put(WideString& out, const WideString& text) {
  if (text.empty()) return;
  const size_t before = out.size();
  out += text;
  // Where the last "\r\n" now starts (one may span the old end and the new text).
  const size_t from = before > 0 ? before - 1 : 0;
  for (size_t i = out.size() - 1; i-- > from;) {
    if (out[i] == u'\r' && out[i + 1] == u'\n') {
      lastLineBreak_ = i;
      break;
    }
  }
}

void TSourceFormatter::Cut(WideString& out, size_t size) {
  if (out.size() <= size) return;
  out.resize(size);
  if (lastLineBreak_ != WideString::npos && lastLineBreak_ + 2 > size) lastLineBreak_ = out.rfind(u"\r\n");
}

void TSourceFormatter::FormatNode(mshtml::Node* node, Integer level, TEmittedElements& list, WideString& out) {
  if (!node || stopped_) return;
  const size_t mark = out.size();
  try {
    switch (node->GetNodeType()) {
      case NODE_ELEMENT:
        FormatElement(static_cast<Element*>(node), level, list, out);
        break;
      case NODE_TEXT: {
        // Text is escaped, also where it reads as a processing instruction ("<?xml
        // ...?>" shown on a page): the reader would make a comment of it, and the text
        // would be gone from the page.
        WideString text = static_cast<TextNode*>(node)->GetData();
        AdjustText(text);
        Put(out, text);
        break;
      }
      case NODE_COMMENT:
        Put(out, FormatComment(static_cast<CommentNode*>(node)->GetText()));
        break;
      default:
        break;
    }
  } catch (const std::exception&) {
    // This node gives nothing; the rest of the document is still written.
    Cut(out, mark);
  }
}

WideString TSourceFormatter::FormatComment(const WideString& text) const {
  if (!context_.Options.Contains(TerminateComments)) return text;
  return CompleteCommentTerminator(text);
}

void TSourceFormatter::FormatElement(Element* element, Integer level, TEmittedElements& list, WideString& out) {
  const TSourceCodeOptions& options = context_.Options;
  const bool duplicate = list.count(element) != 0;
  bool indent = options.Contains(IndentSource) && preserving_ == 0;
  Integer count = 0;
  bool empty = false;
  const ELEMENT_TAG_ID tagId = element->GetTagId();
  const WideString& tagName = element->GetTagName();
  WideString name;

  if (tagId >= TAGID_A && tagId <= TAGID_OPTGROUP) {
    name = GetNameForTagId(tagId);
    if (!WideSameText(name, tagName)) {
      if (!(name.empty() && tagName.empty() && tagId == TAGID_TC)) return;
      name = u"TC";
    }
    if (IsInlineId(tagId) || !IsBlockId(tagId)) indent = false;
    // The engine's void elements beyond the classic twelve have no content either.
    empty = IsEmptyId(tagId) || element->IsEmptyElement();
  } else {
    name = tagName;
    if (!name.empty() && name[0] == u'/') {
      // An end tag the engine kept as an element of its own. One that the options
      // leave out is still written where its neighbours, meeting, would read back
      // otherwise (a blank they hold would go or merge).
      if (!IsEmptyElement(name.substr(1))) return;
      if (options.Contains(TerminateEmptyElements) && NeighboursMeetAlike(element)) return;
      Put(out, u"<" + (options.Contains(LowercaseElementNames) ? LowerAsciiName(name) : name) + u">");
      return;
    }
    // Elements the engine does not know are laid out inline.
    indent = false;
    empty = element->IsEmptyElement();
  }

  WideString tag = options.Contains(LowercaseElementNames) ? LowerAsciiName(name) : name;
  for (const TTagSubstitution& item : context_.TagsSubstitution)
    if (WideSameText(name, item.OriginalTag)) tag = item.ReplacementTag;

  WideString startTag = u"<" + tag;
  // An element closed by "/>" right after its last value: a bare value would take the
  // slash in.
  const bool closesTight = empty && options.Contains(TerminateEmptyElements) &&
                           !options.Contains(AddSpaceInTerminatedEmptyElements);
  count = WriteAttributes(element, tagId, closesTight, startTag);

  const size_t mark = out.size();
  const WideString pad(static_cast<size_t>(std::max(level, 0)) * 2, u' ');
  if (indent && level > 0) Put(out, u"\r\n" + pad);

  if (!empty) {
    // A FONT without attributes is left out with its tags, keeping its content, where
    // that reads back the same (LeavesOutFont).
    const bool bareFont = count == 0 && tagId == TAGID_FONT;
    const bool dropFont = bareFont && LeavesOutFont(element);
    if (!dropFont) Put(out, startTag + u">");

    const size_t innerStart = out.size();
    const std::vector<mshtml::Node*>& children = element->GetChildNodes();
    if (IsRawTextId(tagId) || (children.empty() && (tagId == TAGID_SCRIPT || tagId == TAGID_STYLE ||
                                                     tagId == TAGID_TITLE))) {
      WideString raw = element->GetInnerHTML();
      // As the engine writes a script: one left inside "<!--<script>" is completed so
      // that its end tag ends it.
      if (tagId == TAGID_SCRIPT) raw += ScriptTextCloser(raw);
      Put(out, raw);
    } else {
      const bool preserving = IsPreservingId(tagId);
      const bool head = tagId == TAGID_HEAD;
      if (preserving) ++preserving_;
      if (head) ++inHead_;
      // The content of a FONT that is left out stands where the FONT stood.
      const Integer childLevel = dropFont ? level : level + 1;
      for (mshtml::Node* child : children) FormatNode(child, childLevel, list, out);
      if (preserving) --preserving_;
      if (head) --inHead_;
      // The parser drops a line feed right after the start tag of these: one more
      // keeps the content's own.
      if (preserving && out.size() > innerStart && out[innerStart] == u'\n' && tagId != TAGID_XMP &&
          tagId != TAGID_PLAINTEXT) {
        out.insert(innerStart, 1, u'\n');
        lastLineBreak_ = out.rfind(u"\r\n");
      }
    }
    const bool innerEmpty = out.size() == innerStart;
    if (tagId == TAGID_PLAINTEXT) stopped_ = true;
    if (stopped_) {
      // No end tag for this element and the ones it stands in.
      if (duplicate) Cut(out, mark);
      else if (tagId != TAGID_PARAM) list.insert(element);
      return;
    }
    if (indent && lastLineBreak_ != WideString::npos && lastLineBreak_ >= innerStart) Put(out, u"\r\n" + pad);
    if (!dropFont) {
      // A TEMPLATE's content is not its children: a blank would land elsewhere. A FONT
      // without attributes kept empty is not filled: filled, it would be left out.
      if (options.Contains(AddNbsp) && innerEmpty && !IsNoFillId(tagId) && inHead_ == 0 &&
          !WideSameText(tagName, u"template") && !bareFont)
        Put(out, u"&nbsp;");
      Put(out, u"</" + tag + u">");
    }
  } else {
    if (tagId == TAGID_META && count == 0) {
      Cut(out, mark);
      return;
    }
    if (options.Contains(TerminateEmptyElements))
      startTag += options.Contains(AddSpaceInTerminatedEmptyElements) ? u" />" : u"/>";
    else
      startTag += u">";
    Put(out, startTag);
  }

  if (duplicate) {
    Cut(out, mark);
    return;
  }
  if (tagId != TAGID_PARAM) list.insert(element);
}

// ---------------------------------------------------------------------------------
// FONTs without attributes. The engine's reader merges adjacent texts, collapses a
// run of blanks into one and drops a blank at the start or end of a block or beside
// a block element. Leaving a FONT's tags out moves its content among the FONT's
// neighbours; that must not give a blank any of those places it did not have.

namespace {

bool IsBlankChar(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

}  // namespace

TSourceFormatter::FontFacts& TSourceFormatter::Facts(Element* font) {
  auto [at, added] = fonts_.try_emplace(font);
  if (added) {
    // Written without attributes, under the name FormatElement would write.
    try {
      WideString ignored;
      at->second.bare = WideSameText(GetNameForTagId(TAGID_FONT), font->GetTagName()) &&
                        WriteAttributes(font, TAGID_FONT, false, ignored) == 0;
    } catch (const std::exception&) {
      at->second.bare = false;
    }
  }
  return at->second;
}

bool TSourceFormatter::IsBareFont(Element* element) {
  return element->GetTagId() == TAGID_FONT && Facts(element).bare;
}

// The end of the element's content as the reader meets it: the first (or last) text,
// comment or element written there, seeing through FONTs left out and FONTs without
// attributes that hold nothing (those meet nothing of their own); None when there is
// no such node.
TSourceFormatter::Edge TSourceFormatter::ContentEdge(Element* element, bool atStart) {
  FontFacts& facts = Facts(element);
  if (!facts.edgesKnown) {
    const std::vector<mshtml::Node*>& children = element->GetChildNodes();
    auto find = [&](bool start) {
      for (size_t i = 0; i < children.size(); ++i) {
        const Edge edge = NodeEdge(children[start ? i : children.size() - 1 - i], start);
        if (edge != Edge::None) return edge;
      }
      return Edge::None;
    };
    // (The map's entries stay where they are while others are added.)
    facts.lead = find(true);
    facts.trail = find(false);
    facts.edgesKnown = true;
  }
  return atStart ? facts.lead : facts.trail;
}

TSourceFormatter::Edge TSourceFormatter::NodeEdge(mshtml::Node* node, bool atStart) {
  switch (node->GetNodeType()) {
    case NODE_TEXT: {
      const WideString& data = static_cast<TextNode*>(node)->GetData();
      if (data.empty()) return Edge::None;
      return IsBlankChar(atStart ? data.front() : data.back()) ? Edge::Blank : Edge::Other;
    }
    case NODE_COMMENT:
      return Edge::Other;
    case NODE_ELEMENT: {
      auto* element = static_cast<Element*>(node);
      // (Written only where its neighbours need it, and then it meets nothing either.)
      if (IsOmissibleEndTag(element)) return Edge::None;
      if (IsBareFont(element)) {
        const Edge inner = ContentEdge(element, atStart);
        // Holding nothing, it meets nothing; left out, its content stands there; kept,
        // its tags do.
        if (inner == Edge::None) return Edge::None;
        return LeavesOutFont(element) ? inner : Edge::Other;
      }
      return IsBlockId(element->GetTagId()) ? Edge::Block : Edge::Other;
    }
    default:
      return Edge::None;  // written as nothing
  }
}

// What the reader meets beside the element among its siblings, seeing through FONTs
// without attributes that hold nothing; at the end of the parent, Block when the parent
// is a block (or no element), Other otherwise. Any other FONT without attributes is
// Other: left out, neither end of its content is a blank.
TSourceFormatter::Edge TSourceFormatter::SiblingEdge(Element* element, bool before) {
  mshtml::Node* parent = element->GetParentNode();
  if (!parent) return Edge::Other;
  const std::vector<mshtml::Node*>& siblings = parent->GetChildNodes();
  const Integer index = element->GetIndexInParent();
  if (index < 0) return Edge::Other;
  for (size_t i = static_cast<size_t>(index);;) {
    if (before) {
      if (i == 0) break;
      --i;
    } else {
      if (++i >= siblings.size()) break;
    }
    mshtml::Node* sibling = siblings[i];
    if (sibling->GetNodeType() == NODE_ELEMENT && IsBareFont(static_cast<Element*>(sibling))) {
      if (ContentEdge(static_cast<Element*>(sibling), true) == Edge::None) continue;
      return Edge::Other;
    }
    const Edge edge = NodeEdge(sibling, !before);
    if (edge != Edge::None) return edge;
  }
  const Element* parentElement = element->GetParentElement();
  return !parentElement || IsBlockId(parentElement->GetTagId()) ? Edge::Block : Edge::Other;
}

bool TSourceFormatter::IsOmissibleEndTag(const Element* element) const {
  const WideString& name = element->GetTagName();
  if (name.empty() || name[0] != u'/') return false;
  return !IsEmptyElement(name.substr(1)) || context_.Options.Contains(TerminateEmptyElements);
}

// Left out, an element with nothing of its own lets its neighbours meet: that must not
// merge two blanks, nor put a blank beside a block or at a block's edge.
bool TSourceFormatter::NeighboursMeetAlike(Element* element) {
  const Edge prev = SiblingEdge(element, true);
  const Edge next = SiblingEdge(element, false);
  return !((prev == Edge::Blank && (next == Edge::Blank || next == Edge::Block)) ||
           (next == Edge::Blank && prev == Edge::Block));
}

bool TSourceFormatter::LeavesOutFont(Element* element) {
  if (!IsBareFont(element)) return false;
  FontFacts& facts = Facts(element);
  if (facts.leftOut >= 0) return facts.leftOut != 0;
  bool leaves = true;
  const Element* parent = element->GetParentElement();
  // In a TEMPLATE's content the first start tag makes what follows read by the body's
  // rules, where a stray "</br>" is a line break; before it, the template's own rules
  // drop such an end tag.
  auto firstInTemplate = [&] {
    if (!parent || !WideSameText(parent->GetTagName(), u"template")) return false;
    for (const Node* n = element->GetPreviousSibling(); n; n = n->GetPreviousSibling())
      if (n->GetNodeType() == NODE_ELEMENT) return false;
    return true;
  };
  if (parent && parent->GetTagId() == TAGID_FORM && parent->GetLastChild() == element) {
    // The engine would move text left last in a FORM after the form.
    leaves = false;
  } else if (firstInTemplate()) {
    leaves = false;
  } else {
    const Edge lead = ContentEdge(element, true);
    const Edge trail = ContentEdge(element, false);
    if (lead == Edge::None) {
      leaves = NeighboursMeetAlike(element);
    } else {
      leaves = lead != Edge::Blank && trail != Edge::Blank &&
               !(lead == Edge::Block && SiblingEdge(element, true) == Edge::Blank) &&
               !(trail == Edge::Block && SiblingEdge(element, false) == Edge::Blank);
    }
  }
  facts.leftOut = leaves ? 1 : 0;
  return leaves;
}

Integer TSourceFormatter::WriteAttributes(Element* element, ELEMENT_TAG_ID tagId, bool closesTight,
                                          WideString& result) {
  const TSourceCodeOptions& options = context_.Options;
  Integer count = 0;
  for (const Attribute& attribute : element->GetAttributes()) {
    if (!attribute.Specified) {
      bool keep = (tagId == TAGID_DD && WideSameText(attribute.Name, u"class")) ||
                  ((tagId == TAGID_DIV || tagId == TAGID_P) && WideSameText(attribute.Name, u"align")) ||
                  (tagId == TAGID_INPUT && WideSameText(attribute.Name, u"value"));
      if (!keep) continue;
    }
    WideString value;
    bool isStyle = false;
    AttributeValue typed = element->GetAttributeNodeValue(attribute);
    if (std::holds_alternative<std::monostate>(typed)) {
      if (!WideSameText(attribute.Name, u"style")) continue;
      isStyle = true;
      Style* style = element->GetStyle();
      value = style ? style->GetCssText() : WideString();
      if (options.Contains(LowercaseStylePropertyNames)) value = LowerStylePropertyNames(value);
    } else if (const auto* text = std::get_if<WideString>(&typed)) {
      value = *text;
      const char16_t* property = WideSameText(attribute.Name, u"align")   ? u"align"
                                 : WideSameText(attribute.Name, u"class") ? u"className"
                                                                          : nullptr;
      if (property) {
        std::optional<WideString> current = element->GetAttribute(property, 0);
        if (current && *current != value) value = *current;
        if (!current || value.empty()) continue;
      }
    } else {
      value = AttributeValueText(typed);
    }
    if (WideSameText(attribute.Name, u"DESIGNTIMESP") || WideSameText(attribute.Name, u"DESIGNTIMEURL")) continue;

    if (tagId == TAGID_META) {
      if (WideSameText(attribute.Name, u"content") &&
          (value.compare(0, 7, u"MSHTML ") == 0 || value == u"Microsoft DHTML Editing Control"))
        continue;
      if (WideSameText(attribute.Name, u"name") && value == u"GENERATOR") continue;
      if (options.Contains(Preserve8BitCharacters) && WideSameText(attribute.Name, u"content") &&
          value == u"text/html; charset=unicode")
        value = value.substr(0, value.size() - 7) + u"windows-" + IntToWide(context_.CodePage);
    }

    const WideString attrName =
        options.Contains(LowercaseAttributeNames) ? LowerAsciiName(attribute.Name) : attribute.Name;
    // Style text is not an address: its percent signs are its own ("url(a%20b.png)"
    // with a blank would be no address at all).
    if (!isStyle) value = DecodePercentEscapes(value);

    if (StartsWithI(value, kFileProtocol)) {
      const bool excludeProtocol = options.Contains(ExcludeFileProtocol);
      const bool excludeBase = options.Contains(ExcludeBaseURL);
      const WideString& base = context_.BaseURL;
      if (excludeProtocol && !excludeBase) {
        value.erase(0, 7);
      } else if (excludeProtocol && excludeBase) {
        if (!base.empty() && StartsWithI(value, kFileProtocol + base))
          value.erase(0, 7 + base.size());
        else
          value.erase(0, 7);
      } else if (excludeBase) {
        if (!base.empty() && StartsWithI(value.substr(7), base)) value.erase(7, base.size());
      }
    }

    const bool quoted = options.Contains(QuoteAttributeValues) || closesTight || ValueNeedsQuotes(value);
    if (IsBooleanAttribute(attribute.Name)) {
      if (options.Contains(UnminimizeBooleanAttributes)) {
        const WideString escapedName = EscapeAttributeValue(attrName, true);
        if (options.Contains(QuoteAttributeValues) || closesTight)
          result += u" " + attrName + u"=\"" + escapedName + u"\"";
        else
          result += u" " + attrName + u"=" + escapedName;
      } else {
        result += u" " + attrName;
      }
    } else {
      const WideString escaped = EscapeAttributeValue(value, quoted);
      result += u" " + attrName + u"=" + (quoted ? u"\"" + escaped + u"\"" : escaped);
    }
    ++count;
  }

  return count;
}

// ---------------------------------------------------------------------------------
// Text and the head.

void TSourceFormatter::AdjustText(WideString& Text) const {
  const bool entities = context_.Options.Contains(UseEntityReferences);
  const bool preserve8Bit = context_.Options.Contains(Preserve8BitCharacters);
  WideString out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size(); ++i) {
    size_t units = 1;
    const uint32_t code = CodePointAt(Text, i, units);
    const char16_t* name = code < 0x10000 ? EntityName(static_cast<WideChar>(code)) : nullptr;
    if (name && (entities || code == u'<' || code == u'>' || code == u'&' || code == 0xA0)) {
      out += u'&';
      out += name;
      out += u';';
    } else if (NeedsReference(code)) {
      // Read back as anything else when written as they are.
      AppendNumericReference(out, code);
    } else if (code < 128) {
      out += static_cast<char16_t>(code);
    } else if (preserve8Bit && units == 1 && IsAnsiRepresentable(static_cast<WideChar>(code))) {
      out += static_cast<char16_t>(code);
    } else {
      AppendNumericReference(out, code);
    }
    i += units - 1;
  }
  if (!out.empty() && out.back() == u'\r') out += u'\n';
  Text = std::move(out);
}

void TSourceFormatter::AddHeader(WideString& Text) {
  const WideString source = MSSource();
  size_t html = FindTag(source, u"<html>");
  if (html == WideString::npos || html == 0) return;
  WideString header = source.substr(0, html);
  const WideString docType = kStandardDocType;
  size_t at = header.find(docType + u"\r\n");
  if (at != WideString::npos) {
    header.erase(at, docType.size() + 2);
  } else {
    at = header.find(docType);
    if (at != WideString::npos) header.erase(at, docType.size());
  }
  if (header.empty()) return;
  if (header.size() < 2 || header.compare(header.size() - 2, 2, u"\r\n") != 0) header += u"\r\n";
  Text = header + Text;
}

void TSourceFormatter::AdjustHead(WideString& Text) {
  const WideString source = MSSource();
  size_t open = FindTag(source, u"<head>");
  size_t close = FindTag(source, u"</head>");
  if (open == WideString::npos || close == WideString::npos || close < open) return;
  const WideString head = source.substr(open, close + 7 - open);

  size_t textOpen = FindTag(Text, u"<head>");
  size_t textClose = FindTag(Text, u"</head>");
  if (textOpen == WideString::npos || textClose == WideString::npos || textClose < textOpen) return;
  // A SCRIPT start tag as markup (not text in an attribute value, a title or a
  // comment), with or without attributes.
  auto findScript = [](const WideString& text, size_t from) {
    return std::min(FindTag(text, u"<script>", from), FindTag(text, u"<script ", from));
  };
  if (findScript(Text.substr(textOpen, textClose - textOpen), 0) != WideString::npos) return;

  WideString scripts;
  size_t from = 0;
  while (true) {
    const size_t start = findScript(head, from);
    if (start == WideString::npos) break;
    // A script's content is text: the first end tag ends it.
    const size_t end = FindI(head, u"</script>", start);
    if (end == WideString::npos) break;
    scripts += head.substr(start, end + 9 - start) + u"\r\n";
    from = end + 9;
  }
  if (!scripts.empty()) Text.insert(textClose, scripts);
}
