// Access to the loaded document beyond the main road: the selected element and its
// attributes, the selection as HTML, the undo names, the lists of anchors, paragraph
// formats and style classes, the text size, the document colours and the background.
// Every operation runs through WithDocument: without a document getters answer their
// not-ready value and setters do nothing. Nothing here raises.
#include <vector>

#include "html/HtmlUtils.h"
#include "html/ProfDHTMLEdit.h"
#include "html/ProfDHTMLEditCommandsInternal.h"
#include "html/ProfDHTMLEditInternal.h"
#include "html/SourceFormatter.h"
#include "platform/mshtml/TextRange.h"
#include "platform/ole/OleVariant.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Registry.h"

using namespace mshtml;
using profdhtmledit::CommandStatus;
using profdhtmledit::RunCommand;
using profcmd::SelectedElement;
using profcmd::WithDocument;

namespace {

// Where the user's choice of text size for pages is kept.
constexpr char kTextSizeKey[] = "\\Software\\Microsoft\\Internet Explorer\\International\\Scripts\\3";
// The value is read under kTextSizeKey in HKEY_CURRENT_USER; only its first byte is used, as the
// size.
constexpr char kTextSizeValue[] = "IEFontSize";

// The command's name text (the engine's, localized), or empty.
WideString CommandName(const THtmlDocument& document, DWORD id) {
  auto target = document.As<IOleCommandTarget>();
  // A document without a command target has no command names to give.
  if (!target) return {};
  // The buffer's capacity in characters, passed to the engine as cwBuf.
  constexpr ULONG kChars = 256;
  // OLECMDTEXT ends in a one-character array; the buffer behind it holds the rest.
  std::vector<unsigned char> buffer(sizeof(OLECMDTEXT) + kChars * sizeof(OLECHAR));
  // Placement new builds the header at the start of the byte buffer. The vector owns that memory,
  // so there is nothing to delete.
  auto* text = new (buffer.data()) OLECMDTEXT;
  text->cmdtextf = OLECMDTEXTF_NAME;
  text->cwBuf = kChars;
  OLECMD command{id, 0};
  if (FAILED(target->QueryStatus(&CGID_MSHTML, 1, &command, text))) return {};
  // The length is clipped to the buffer. For example, a cwActual of 300 copies 255 characters.
  const ULONG length = text->cwActual < kChars ? text->cwActual : kChars - 1;
  WideString name(text->rgwz, text->rgwz + length);
  // The text is cut at the first NUL, so a terminator counted in the length is not kept.
  const size_t end = name.find(u'\0');
  if (end != WideString::npos) name.resize(end);
  return name;
}

// The document colours: one property of the document each, read and written alike.
struct ColourProperty {
  // Pointers to Document member functions; one getter and setter pair lets ReadColour and
  // WriteColour serve all five colours.
  WideString (Document::*Get)() const;
  void (Document::*Set)(const WideString&);
};
constexpr ColourProperty kBgColor{&Document::GetBgColor, &Document::SetBgColor};
constexpr ColourProperty kTextColor{&Document::GetFgColor, &Document::SetFgColor};
constexpr ColourProperty kLinkColor{&Document::GetLinkColor, &Document::SetLinkColor};
constexpr ColourProperty kVLinkColor{&Document::GetVLinkColor, &Document::SetVLinkColor};
constexpr ColourProperty kALinkColor{&Document::GetALinkColor, &Document::SetALinkColor};

// The colour as "#rrggbb" converts it; clNone when unset, unreadable or not ready.
TColor ReadColour(TCustomProfDHTMLEdit& control, const ColourProperty& property) {
  // HTMLColorToColor converts what the getter returns.
  return WithDocument(&control, clNone,
                      [&](THtmlDocument&, Document& model) { return HTMLColorToColor((model.*property.Get)()); });
}

// clNone and clDefault remove the colour; system colours are resolved first.
void WriteColour(TCustomProfDHTMLEdit& control, const ColourProperty& property, TColor colour) {
  // The setter's result is discarded; when there is no document, nothing is written.
  WithDocument(&control, false, [&](THtmlDocument&, Document& model) {
    (model.*property.Set)(colour == clNone || colour == clDefault ? WideString() : ColorToHTMLColor(colour));
    return true;
  });
}

// Runs body on the selected element of the control's document; fail when there is no
// document or no selected element, or when body raises.
template <class R, class F>
R WithSelectedElement(TCustomProfDHTMLEdit* control, R fail, F&& body) {
  // Both "no document" and "no selected element" give fail, without calling body.
  return WithDocument(control, fail, [&](THtmlDocument&, Document& model) -> R {
    Element* element = SelectedElement(model);
    return element ? body(*element) : fail;
  });
}

}  // namespace

// --- The selected element -----------------------------------------------------------

WideString TCustomProfDHTMLEdit::GetObjectTag() {
  return WithSelectedElement(this, WideString(), [&](Element& element) {
    // The tag is lowercased only when that option is on and source preservation is off; otherwise
    // the engine's tag name is returned unchanged.
    if (FSourceCodeOptions.Contains(LowercaseElementNames) && !UseSourceCodePreservation())
      return WideLowerCase(element.GetTagName());
    return element.GetTagName();
  });
}

WideString TCustomProfDHTMLEdit::GetObjectHTML() {
  return WithSelectedElement(this, WideString(), [&](Element& element) {
    // With preservation, the engine's outer HTML is only adjusted. Otherwise the formatter
    // rebuilds it from the element, starting at depth 0 with a fresh emitted set.
    if (UseSourceCodePreservation()) return AdjustPreservedOuterHTML(element.GetOuterHTML());
    TEmittedElements emitted;
    return TSourceFormatter(FormatContext()).ParseOuterHTML(&element, 0, emitted);
  });
}

void TCustomProfDHTMLEdit::SetObjectHTML(const WideString& text) {
  WithSelectedElement(this, false, [&](Element& element) {
    // The body and the table's structure are never replaced as a whole.
    for (const char16_t* tag : {u"BODY", u"TD", u"TH", u"TR"})
      if (WideSameText(element.GetTagName(), tag)) return false;
    // Writing back the same text leaves the element untouched.
    if (element.GetOuterHTML() != text) element.SetOuterHTML(text);
    return true;
  });
}

WideString TCustomProfDHTMLEdit::GetObjectID() {
  return WithSelectedElement(this, WideString(), [](Element& element) { return element.GetId(); });
}

void TCustomProfDHTMLEdit::SetObjectID(const WideString& text) {
  WithSelectedElement(this, false, [&](Element& element) {
    element.SetId(text);
    return true;
  });
}

WideString TCustomProfDHTMLEdit::GetObjectName() {
  return WithSelectedElement(this, WideString(),
                             [](Element& element) { return element.GetAttribute(u"name").value_or(WideString()); });
}

void TCustomProfDHTMLEdit::SetObjectName(const WideString& text) {
  WithSelectedElement(this, false, [&](Element& element) {
    element.SetAttribute(u"name", text);
    return true;
  });
}

WideString TCustomProfDHTMLEdit::GetObjectClass() {
  return WithSelectedElement(this, WideString(), [](Element& element) { return element.GetClassName(); });
}

void TCustomProfDHTMLEdit::SetObjectClass(const WideString& text) {
  WithSelectedElement(this, false, [&](Element& element) {
    // An empty class removes the attribute instead of leaving an empty one.
    if (text.empty())
      element.RemoveAttribute(u"className");
    else
      element.SetClassName(text);
    return true;
  });
}

WideString TCustomProfDHTMLEdit::GetObjectStyle() {
  return WithSelectedElement(this, WideString(), [](Element& element) { return element.GetStyle()->GetCssText(); });
}

void TCustomProfDHTMLEdit::SetObjectStyle(const WideString& text) {
  WithSelectedElement(this, false, [&](Element& element) {
    element.GetStyle()->SetCssText(text);
    return true;
  });
}

TPoint TCustomProfDHTMLEdit::GetObjectSize() {
  // (-1, -1) comes back both when there is no document and when there is no selected element or
  // layout.
  return WithDocument(this, Point(-1, -1), [](THtmlDocument& document, Document& model) {
    Element* element = SelectedElement(model);
    Layout* layout = document->GetLayout();
    if (!element || !layout) return Point(-1, -1);
    return Point(layout->GetClientWidth(element), layout->GetClientHeight(element));
  });
}

// --- The selection as HTML ----------------------------------------------------------

WideString TCustomProfDHTMLEdit::GetSelHTML() {
  return WithDocument(this, WideString(), [&](THtmlDocument&, Document& model) -> WideString {
    Document* doc = &model;
    Selection* selection = doc->GetSelection();
    const WideString type = selection->GetType();
    // No selection gives empty text.
    if (type == u"None") return {};
    // A control selection answers as the selected element's HTML.
    if (type == u"Control") return GetObjectHTML();
    std::unique_ptr<TextRange> range = selection->CreateRange();
    if (!range) return {};
    const WideString html = range->GetHtmlText();
    const bool preserved = UseSourceCodePreservation();
    // A fragment with no angle brackets is taken as plain text. With preservation it is returned
    // as the engine gave it; otherwise the range's text is formatted through AdjustText.
    if (html.find(u'<') == WideString::npos && html.find(u'>') == WideString::npos) {
      if (preserved) return html;
      WideString text = range->GetText();
      TSourceFormatter(FormatContext()).AdjustText(text);
      return text;
    }
    if (preserved) return AdjustPreservedOuterHTML(html);
    TSourceFormatter formatter(FormatContext());
    TEmittedElements emitted;
    Element* parent = range->GetParentElement();
    const WideString outer = parent ? parent->GetOuterHTML() : WideString();
    // When the fragment starts with the whole outer HTML of the range's parent, that parent is
    // formatted as a whole element.
    if (parent && html.compare(0, outer.size(), outer) == 0) return formatter.ParseOuterHTML(parent, 0, emitted);
    // The fragment alone: formatted inside a span of its own, whose tags are cut off.
    Element* span = doc->CreateElement(u"span");
    span->SetInnerHTML(html);
    WideString result = formatter.ParseOuterHTML(span, 0, emitted);
    // The formatter's opening "<span>" is cut off: 10 characters when followed by a line break and
    // two spaces, 6 otherwise. The comparison ignores case.
    if (WideSameText(result.substr(0, 10), u"<span>\r\n  "))
      result.erase(0, 10);
    else if (WideSameText(result.substr(0, 6), u"<span>"))
      result.erase(0, 6);
    const auto endsWith = [&result](const WideString& tail) {
      return result.size() >= tail.size() && WideSameText(result.substr(result.size() - tail.size()), tail);
    };
    // The closing tag is cut the same way: 9 characters with the line break before it, 7 without.
    if (endsWith(u"\r\n</span>"))
      result.resize(result.size() - 9);
    else if (endsWith(u"</span>"))
      result.resize(result.size() - 7);
    return result;
  });
}

// Refused in runtime browse mode and whenever the DOM cannot be got.
bool TCustomProfDHTMLEdit::CanInsertHTML() { return !RuntimeBrowseMode() && CanGetDOM(); }

// --- Undo names ---------------------------------------------------------------------

WideString TCustomProfDHTMLEdit::UndoHint() {
  THtmlDocument document;
  // Empty when there is no document or the engine gives no name.
  if (!GetDOM(document)) return {};
  return CommandName(document, IDM_UNDO);
}

WideString TCustomProfDHTMLEdit::RedoHint() {
  THtmlDocument document;
  if (!GetDOM(document)) return {};
  return CommandName(document, IDM_REDO);
}

// --- Plain text ---------------------------------------------------------------------

void TCustomProfDHTMLEdit::SetPlainText(const WideString& text) {
  WithDocument(this, false, [&](THtmlDocument&, Document& model) {
    // The text is set only when it differs, so setting the same text changes nothing.
    std::unique_ptr<TextRange> range = model.CreateTextRange();
    if (range->GetText() != text) range->SetText(text);
    return true;
  });
}

// --- Lists --------------------------------------------------------------------------

bool TCustomProfDHTMLEdit::GetAnchors(TStrings* list) {
  if (!list) return false;
  // Without a document the list is left alone; what was listed before a failure stays.
  bool ready = false;
  WithDocument(this, false, [&](THtmlDocument&, Document& model) {
    ready = true;
    list->Clear();
    for (Element* anchor : model.GetAnchors()) {
      // href is preferred over name; an anchor with neither still adds an empty line.
      WideString item = anchor->GetAttribute(u"href").value_or(WideString());
      if (item.empty()) item = anchor->GetAttribute(u"name").value_or(WideString());
      list->Add(WideToAnsi(item));
    }
    return true;
  });
  // True only when a document was there and at least one anchor was listed.
  return ready && list->GetCount() > 0;
}

bool TCustomProfDHTMLEdit::GetParagraphStyles(TStrings* list) {
  if (!list) return false;
  // Unlike GetAnchors, the list is cleared before the document is checked.
  list->Clear();
  THtmlDocument document;
  if (!GetDOM(document)) return false;
  OleVariant names;
  if (!RunCommand(document, IDM_GETBLOCKFMTS, nullptr, &names)) return false;
  // The command's result must be an array for there to be names.
  if ((names.vt & VT_ARRAY) == 0 || names.parray == nullptr) return false;
  LONG low = 0, high = -1;
  if (FAILED(SafeArrayGetLBound(names.parray, 1, &low)) || FAILED(SafeArrayGetUBound(names.parray, 1, &high)))
    return false;
  for (LONG i = low; i <= high; ++i) {
    BSTR name = nullptr;
    // A failing element read stops with false, keeping the names added so far.
    if (FAILED(SafeArrayGetElement(names.parray, &i, &name))) return false;
    list->Add(WideToAnsi(name ? WideString(name) : WideString()));
    // SafeArrayGetElement hands back a copy of the BSTR, which is freed here; freeing null is
    // harmless.
    SysFreeString(name);
  }
  return true;
}

bool TCustomProfDHTMLEdit::GetStyleClasses(TStrings* list) {
  if (!list) return false;
  bool added = false;
  WithDocument(this, false, [&](THtmlDocument&, Document& model) {
    list->Clear();
    for (StyleSheet* sheet : model.GetStyleSheets()) {
      for (const StyleRule& rule : sheet->GetRules()) {
        const WideString& selector = rule.GetSelectorText();
        // Only class selectors count, added without the dot: ".note" gives "note", while "p.note"
        // is skipped. Duplicates are kept.
        if (selector.empty() || selector[0] != u'.') continue;
        list->Add(WideToAnsi(selector.substr(1)));
        added = true;
      }
    }
    return true;
  });
  // False also when the document has no class selectors at all.
  return added;
}

// --- Text size ----------------------------------------------------------------------

TTextSize TCustomProfDHTMLEdit::GetTextSize() {
  try {
    TRegistry registry;
    registry.SetRootKey(HKEY_CURRENT_USER);
    // A missing key or value, an empty value, or any exception all give TextSizeMedium.
    if (!registry.OpenKeyReadOnly(kTextSizeKey) || !registry.ValueExists(kTextSizeValue)) return TextSizeMedium;
    const Integer length = registry.GetDataSize(kTextSizeValue);
    if (length < 1) return TextSizeMedium;
    // The buffer takes the value's whole length, although only the first byte is read.
    std::vector<unsigned char> data(static_cast<size_t>(length));
    registry.ReadBinaryData(kTextSizeValue, data.data(), length);
    // A byte past the largest size names none of them.
    if (data[0] > static_cast<unsigned char>(TextSizeLargest)) return TextSizeMedium;
    return static_cast<TTextSize>(data[0]);
  } catch (...) {
    return TextSizeMedium;
  }
}

void TCustomProfDHTMLEdit::SetTextSize(TTextSize size) {
  THtmlDocument document;
  if (!GetDOM(document)) return;
  // The size's value is added to IDM_BASELINEFONT1, so size n runs the nth baseline font command.
  // The command's result is ignored.
  RunCommand(document, IDM_BASELINEFONT1 + static_cast<DWORD>(size));
}

// --- Colours ------------------------------------------------------------------------

TColor TCustomProfDHTMLEdit::GetBgColor() { return ReadColour(*this, kBgColor); }
void TCustomProfDHTMLEdit::SetBgColor(TColor color) { WriteColour(*this, kBgColor, color); }
TColor TCustomProfDHTMLEdit::GetTextColor() { return ReadColour(*this, kTextColor); }
void TCustomProfDHTMLEdit::SetTextColor(TColor color) { WriteColour(*this, kTextColor, color); }
TColor TCustomProfDHTMLEdit::GetLinkColor() { return ReadColour(*this, kLinkColor); }
void TCustomProfDHTMLEdit::SetLinkColor(TColor color) { WriteColour(*this, kLinkColor, color); }
TColor TCustomProfDHTMLEdit::GetVLinkColor() { return ReadColour(*this, kVLinkColor); }
void TCustomProfDHTMLEdit::SetVLinkColor(TColor color) { WriteColour(*this, kVLinkColor, color); }
TColor TCustomProfDHTMLEdit::GetALinkColor() { return ReadColour(*this, kALinkColor); }
void TCustomProfDHTMLEdit::SetALinkColor(TColor color) { WriteColour(*this, kALinkColor, color); }

// --- Background ---------------------------------------------------------------------

AnsiString TCustomProfDHTMLEdit::GetBackground() {
  // Empty when there is no document, no body, or no background attribute.
  return WithDocument(this, AnsiString(), [](THtmlDocument&, Document& model) {
    Element* body = model.GetBody();
    return body ? WideToAnsi(body->GetAttribute(u"background").value_or(WideString())) : AnsiString();
  });
}

void TCustomProfDHTMLEdit::SetBackground(const AnsiString& address) {
  WithDocument(this, false, [&](THtmlDocument&, Document& model) {
    Element* body = model.GetBody();
    // Skips the write when there is no body or when the address is already the current one,
    // compared through GetBackground.
    if (!body || GetBackground() == address) return false;
    // No address: no background picture (rather than an empty attribute).
    if (address.empty())
      body->RemoveAttribute(u"background");
    else
      body->SetAttribute(u"background", AnsiToWide(address));
    return true;
  });
}
