// Style classes through span and division wrappers, and the hyperlink around the
// selection. These work on the document's HTML directly; each change is one undo
// step of its own.
#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "html/ProfDHTMLEdit.h"
#include "html/HtmlUtils.h"
#include "html/ProfDHTMLEditCommandsInternal.h"
#include "platform/mshtml/Undo.h"

using namespace mshtml;
using namespace profcmd;

namespace {

WideString OpeningText(bool isSpan, const WideString& className) {
  return WideString(isSpan ? u"<span class=\"" : u"<div class=\"") + QuoteSafe(className) + u"\">";
}

WideString ClosingText(bool isSpan) { return isSpan ? u"</span>" : u"</div>"; }

const char16_t* WantedTag(bool isSpan) { return isSpan ? u"span" : u"div"; }

// The A around the selection, or null.
Element* EnclosingAnchor(Document& m) { return ClimbTo(SelectedElement(m), u"A"); }

// The table cell, caption or list item that holds the node (the innermost), or null.
const Element* CellOf(const Node* node, const Element* root) {
  for (const Node* n = node; n && n != root; n = n->GetParentNode()) {
    if (n->GetNodeType() != NODE_ELEMENT) continue;
    const auto* e = static_cast<const Element*>(n);
    if (!e->IsHtml()) continue;
    switch (e->GetTagId()) {
      case TAGID_TD:
      case TAGID_TH:
      case TAGID_CAPTION:
      case TAGID_LI:
      case TAGID_DT:
      case TAGID_DD:
        return e;
      default:
        break;
    }
  }
  return nullptr;
}

}  // namespace

namespace profcmd {

std::vector<RangePart> CellParts(Document& model, const TextRange& range) {
  const auto units = model.GetSelection()->UnitsOf(range.GetRoot());
  std::vector<RangePart> parts;
  const Element* cell = nullptr;
  for (Integer i = range.GetStart(); i < range.GetEnd(); ++i) {
    const TextUnit& unit = (*units)[static_cast<size_t>(i)];
    // A boundary between blocks belongs to no part: it is what lies between them.
    if (unit.UnitKind == TextUnit::Break) continue;
    const Element* here = CellOf(unit.Anchor, range.GetRoot());
    if (parts.empty() || here != cell)
      parts.emplace_back(i, i + 1);
    else
      parts.back().second = i + 1;
    cell = here;
  }
  return parts;
}

void ChangeEachPart(Document& model, const TextRange& range, const std::vector<RangePart>& parts,
                    const std::function<void(TextRange& part)>& change) {
  if (parts.empty()) return;
  Element* root = range.GetRoot();
  Integer start = range.GetStart(), end = range.GetEnd();
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    const std::unique_ptr<TextRange> piece = model.CreateTextRange();
    piece->SetRange(part->first, part->second);
    const Integer before = piece->GetUnitCount();
    change(*piece);
    const auto units = model.GetSelection()->UnitsOf(root);
    const auto count = static_cast<Integer>(units->size());
    // The part's text comes back as many units as it was; a block put around it may
    // start with a boundary of its own.
    Integer from = std::min(part->first, count);
    if (from < count && (*units)[static_cast<size_t>(from)].UnitKind == TextUnit::Break) ++from;
    if (part == parts.rbegin()) {
      end = std::min(count, from + (part->second - part->first));
      while (end > from && (*units)[static_cast<size_t>(end - 1)].UnitKind == TextUnit::Break) --end;
    } else {
      // A change before the last part moves its end by the units it added or took away.
      end += count - before;
    }
    if (part == std::prev(parts.rend()) && start == part->first) start = from;
  }
  const std::unique_ptr<TextRange> after = model.CreateTextRange();
  after->SetRange(start, end);
  model.GetSelection()->Select(*after);
}

}  // namespace profcmd

bool TCustomProfDHTMLEdit::ApplySpanDivClass(bool IsSpan, const WideString& ClassName) {
  return WithDocument(this, false, [&](THtmlDocument&, Document& m) {
    if (SelectionType(m) != u"Text") return false;
    auto range = m.GetSelection()->CreateRange();
    if (!range) return false;
    const WideString html = range->GetHtmlText();
    // The markup of the whole body goes into the wrapper whole. Short of that, one
    // wrapper cannot hold text of several cells or list items without taking the
    // cells or items apart: the selected part of each is wrapped on its own.
    const Element* body = m.GetBody();
    const bool wholeBody = body && html == body->GetInnerHTML();
    const std::vector<RangePart> parts = wholeBody ? std::vector<RangePart>() : CellParts(m, *range);
    if (parts.size() > 1) {
      UndoUnit unit(m, u"Class");
      ChangeEachPart(m, *range, parts, [&](TextRange& part) {
        part.PasteHTML(OpeningText(IsSpan, ClassName) + part.GetHtmlText() + ClosingText(IsSpan));
      });
      return true;
    }
    const WideString wrapped = OpeningText(IsSpan, ClassName) + html + ClosingText(IsSpan);
    UndoUnit unit(m, u"Class");
    if (IsEverythingSelected()) {
      if (Element* body = m.GetBody()) body->SetInnerHTML(wrapped);
    } else {
      range->PasteHTML(wrapped);
    }
    return true;
  });
}

bool TCustomProfDHTMLEdit::RemoveSpanDivClass(bool IsSpan) {
  return WithDocument(this, false, [&](THtmlDocument&, Document& m) {
    if (SelectionType(m) == u"Control") return false;
    auto range = m.GetSelection()->CreateRange();
    Element* e = range ? range->GetParentElement() : nullptr;
    while (e && !TagIs(e, WantedTag(IsSpan)) && !TagIs(e, u"body")) e = e->GetParentElement();
    if (!TagIs(e, WantedTag(IsSpan)) || e->GetClassName().empty()) return false;
    UndoUnit unit(m, u"Class");
    RewriteKeepingSelection(m, e, e->GetInnerHTML());
    return true;
  });
}

bool TCustomProfDHTMLEdit::ToggleSpanDivClass(bool IsSpan, const WideString& ClassName) {
  const std::optional<bool> toggled = WithDocument(this, std::optional<bool>(false), [&](THtmlDocument&, Document& m) {
    if (SelectionType(m) == u"Control") return std::optional<bool>(false);
    auto range = m.GetSelection()->CreateRange();
    Element* e = range ? range->GetParentElement() : nullptr;
    if (!e) return std::optional<bool>(false);
    if (!TagIs(e, WantedTag(IsSpan))) return std::optional<bool>();  // wrap instead
    UndoUnit unit(m, u"Class");
    if (e->GetClassName() != ClassName)
      RewriteKeepingSelection(m, e, OpeningText(IsSpan, ClassName) + e->GetInnerHTML() + ClosingText(IsSpan));
    else
      RewriteKeepingSelection(m, e, e->GetInnerHTML());
    return std::optional<bool>(true);
  });
  if (!toggled) return ApplySpanDivClass(IsSpan, ClassName);
  return *toggled;
}

bool TCustomProfDHTMLEdit::IsHyperlinkSelected(WideString& Href, WideString& Target) {
  Href.clear();
  Target.clear();
  return WithDocument(this, false, [&](THtmlDocument&, Document& m) {
    Element* anchor = EnclosingAnchor(m);
    if (!anchor) return false;
    const std::optional<WideString> href = anchor->GetAttribute(u"href");
    if (!href) return false;
    Href = *href;
    Target = anchor->GetAttribute(u"target").value_or(WideString());
    const WideString base = GetBaseURL();
    const WideString prefix = u"file://" + base;
    if (!base.empty() && Href.compare(0, prefix.size(), prefix) == 0) Href.erase(0, prefix.size());
    return true;
  });
}

bool TCustomProfDHTMLEdit::CanCreateHyperlink() {
  return WithDocument(this, false, [this](THtmlDocument&, Document& m) {
    return NameEnabled(m, u"CreateLink") && !IsTableRangeSelected();
  });
}

bool TCustomProfDHTMLEdit::CreateHyperlink(const WideString& Href, const WideString& Target) {
  if (!CanCreateHyperlink()) return false;
  return WithDocument(this, false, [&](THtmlDocument&, Document& m) {
    UndoUnit unit(m, u"Hyperlink");
    const OleVariant value(Href);
    const bool made = NameExec(m, u"CreateLink", &value);
    if (!made || Target.empty()) return made;
    // The links the command made: those around the selected text (one per paragraph
    // or cell it crosses) or around the selected objects. Climbing from the range
    // collapsed to its start would miss a link that begins there, since that place is
    // also the end of the text before the link.
    Selection* selection = m.GetSelection();
    ElementList links;
    auto add = [&](Node* node) {
      if (!node) return;
      Element* e = node->GetNodeType() == NODE_ELEMENT ? static_cast<Element*>(node) : node->GetParentElement();
      Element* anchor = ClimbTo(e, u"A");
      if (anchor && anchor->GetAttribute(u"href") == Href &&
          std::find(links.begin(), links.end(), anchor) == links.end())
        links.push_back(anchor);
    };
    if (selection->GetType() == u"Control") {
      for (Element* control : selection->GetControls()) add(control);
    } else if (auto range = selection->CreateRange()) {
      if (range->IsCollapsed()) {
        // A link made at a caret holds its own address; the caret follows it.
        add(range->GetParentElement());
      } else {
        const auto units = selection->UnitsOf(range->GetRoot());
        for (Integer i = range->GetStart(); i < range->GetEnd(); ++i) {
          const TextUnit& unit = (*units)[static_cast<size_t>(i)];
          if (unit.UnitKind != TextUnit::Break) add(unit.Anchor);
        }
      }
    }
    if (links.empty()) return false;
    for (Element* anchor : links) anchor->SetAttribute(u"target", Target);
    return true;
  });
}

bool TCustomProfDHTMLEdit::ModifyHyperlink(const WideString& Href, const WideString& Target) {
  return WithDocument(this, false, [&](THtmlDocument&, Document& m) {
    Element* anchor = EnclosingAnchor(m);
    if (!anchor) return false;
    UndoUnit unit(m, u"Hyperlink");
    anchor->SetAttribute(u"href", Href);
    if (!Target.empty())
      anchor->SetAttribute(u"target", Target);
    else
      anchor->RemoveAttribute(u"target");
    return true;
  });
}
