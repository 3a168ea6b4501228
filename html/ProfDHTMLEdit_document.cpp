// The control's window, painting and change notification, access to the loaded
// document (title, undo, saving, style sheets, the link under the mouse) and the
// selection as text.
#include <cstdio>
#include <memory>

#include "html/ProfDHTMLEdit.h"
#include "html/ProfDHTMLEditInternal.h"
#include "html/HtmlUtils.h"
#include "html/SourceFormatter.h"
#include "platform/mshtml/Commands.h"
#include "platform/mshtml/TextRange.h"
#include "platform/ole/OleVariant.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/SafeFile.h"
#include "platform/rtl/Streams.h"
#include "platform/vcl/Dialogs.h"
#include "platform/win/Gdi.h"

using namespace mshtml;

using profdhtmledit::CommandStatus;
using profdhtmledit::ModelOf;
using profdhtmledit::RunCommand;

namespace {

// A count larger than any document holds, so a move by it stops only at the start of the text.
constexpr Integer kFarBack = -2147483647;

}  // namespace

// --- Window, focus, painting ------------------------------------------------------

HWND TCustomProfDHTMLEdit::GetWindowHandle() {
  THtmlDocument document;
  if (!GetDOM(document)) return 0;
  auto window = document.As<IOleWindow>();
  HWND handle = 0;
  // 0 when no document can be read, when it exposes no IOleWindow or when asking for its window
  // fails.
  if (!window || FAILED(window->GetWindow(&handle))) return 0;
  return handle;
}

bool TCustomProfDHTMLEdit::Focused() {
  // Counts as focused when either the control's own window or the document's window has the focus.
  if (TWinControl::Focused()) return true;
  const HWND window = GetWindowHandle();
  return window != 0 && ::GetFocus() == window;
}

void TCustomProfDHTMLEdit::PaintTo(HDC dc, Integer x, Integer y) {
  THtmlDocument document;
  if (!GetDOM(document)) return;
  // csPaintCopy is set for the whole copy and removed after the device context is restored.
  SetControlState(GetControlState() + csPaintCopy);
  const Integer saved = SaveDC(dc);
  try {
    POINT origin{};
    GetWindowOrgEx(dc, &origin);
    // Shifting the window origin by (x, y) makes the engine's drawing at (0, 0) land at (x, y) on
    // the target.
    SetWindowOrgEx(dc, origin.x - x, origin.y - y, nullptr);
    IntersectClipRect(dc, 0, 0, GetWidth(), GetHeight());
    RECT r{0, 0, GetWidth(), GetHeight()};
    const LONG_PTR exStyle = HandleAllocated() ? ::GetWindowLong(GetHandle(), GWL_EXSTYLE) : 0;
    const LONG_PTR style = HandleAllocated() ? ::GetWindowLong(GetHandle(), GWL_STYLE) : 0;
    bool edged = false;
    if (exStyle & WS_EX_CLIENTEDGE) {
      DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
      edged = true;
    } else if (style & WS_BORDER) {
      DrawEdge(dc, &r, BDR_OUTER, BF_RECT | BF_ADJUST | BF_MONO);
      edged = true;
    }
    if (edged) {
      // BF_ADJUST shrinks r inside the edge; example: a 2-pixel sunken edge leaves r at {2, 2,
      // w-2, h-2}, so the origin moves 2 more pixels and the clip becomes (w-4) by (h-4).
      SetWindowOrgEx(dc, origin.x - x - r.left, origin.y - y - r.top, nullptr);
      IntersectClipRect(dc, 0, 0, r.right - r.left, r.bottom - r.top);
    }
    if (Layout* layout = document->GetLayout()) {
      RECT clip{0, 0, r.right - r.left, r.bottom - r.top};
      layout->Paint(dc, clip);
    }
  } catch (const Exception&) {
    // The engine refusing to draw leaves the device context as it was.
  }
  RestoreDC(dc, saved);
  SetControlState(GetControlState() - csPaintCopy);
}

// --- Change notification ----------------------------------------------------------

void TCustomProfDHTMLEdit::CreateChangeLog() {
  try {
    // Browse mode keeps no change log: the log and the sink are dropped.
    if (RuntimeBrowseMode()) {
      FChangeLog = nullptr;
      if (FChangeSink) FChangeSink->Detach();
      FChangeSink = nullptr;
      return;
    }
    // An earlier sink is detached before a new one is made for the current document.
    if (FChangeSink) FChangeSink->Detach();
    FChangeSink = MakeComObject<TProfDHTMLEditChangeSink>(this);
    auto container = ReadDOM().As<IMarkupContainer2>();
    if (!container) return;
    ComPtr<IHTMLChangeLog> log;
    if (SUCCEEDED(container->CreateChangeLog(FChangeSink.Get(), log.ReleaseAndGetAddressOf(), TRUE, TRUE)))
      FChangeLog = log;
  } catch (const Exception&) {
    // Without a change log the control raises no OnChange for this document.
  }
}

void TCustomProfDHTMLEdit::DisplayChangedHandler(TObject*) {
  // Display changes during a pending request are ignored, and raise no OnDisplayChanged.
  if (FReason != dcrUndefined) return;
  try {
    if (!GetBusy() && !RuntimeBrowseMode()) {
      if (FRepairDiv) {
        // Each repair flag is cleared before its repair runs, so a repair that throws is not tried
        // again on the next change.
        FRepairDiv = false;
        RepairDiv();
      }
      if (FRepairBr) {
        FRepairBr = false;
        RepairBr();
      }
      THtmlDocument document;
      if (FUseBrOnCarriageReturn && GetDOM(document)) {
        Element* body = ModelOf(document) ? ModelOf(document)->GetBody() : nullptr;
        const WideString html = body ? body->GetInnerHTML() : WideString();
        // With line breaks wanted, a body that is only an empty paragraph or division, with no
        // undo history, is emptied; the modified flag is put back to unchanged if it was unchanged
        // before.
        if (body && (html == u"<P>&nbsp;</P>" || html == u"<DIV>&nbsp;</DIV>") && !CanUndo()) {
          const bool wasModified = GetModified();
          body->SetInnerHTML({});
          if (!wasModified) DoSetModified(false);
        }
      }
    }
  } catch (...) {
    // Any failure in the checks above returns without raising OnDisplayChanged.
    return;
  }
  Raise(OnDisplayChanged);
}

bool TCustomProfDHTMLEdit::SetRTL() {
  THtmlDocument document;
  if (!GetDOM(document) || !ModelOf(document)) return false;
  bool done = false;
  // True only when the command both succeeded and reported that it was done.
  return SUCCEEDED(ExecCommand(*ModelOf(document), u"DirRTL", false, nullptr, &done)) && done;
}

bool TCustomProfDHTMLEdit::SetLTR() {
  THtmlDocument document;
  if (!GetDOM(document) || !ModelOf(document)) return false;
  bool done = false;
  return SUCCEEDED(ExecCommand(*ModelOf(document), u"DirLTR", false, nullptr, &done)) && done;
}

// --- Title, modified flag, undo ---------------------------------------------------

WideString TCustomProfDHTMLEdit::GetTitle() { return GetEngineTitle(); }

void TCustomProfDHTMLEdit::SetTitle(const WideString& text) {
  THtmlDocument document;
  if (!GetDOM(document) || !ModelOf(document)) return;
  try {
    // The title is written only when it differs from the one the engine reports.
    if (GetEngineTitle() != text) ModelOf(document)->SetTitle(text);
  } catch (const Exception&) {
    // The engine refusing the title leaves the one it has.
  }
}

bool TCustomProfDHTMLEdit::GetModified() { return GetModifiedFlag(); }

void TCustomProfDHTMLEdit::SetModified(bool value) {
  if (!CanGetDOM()) return;
  try {
    // The flag is set only when it differs from the current one.
    if (GetModified() != value) DoSetModified(value);
  } catch (const Exception&) {
    // The engine refusing the flag leaves it as it was.
  }
}

bool TCustomProfDHTMLEdit::CanUndo() {
  THtmlDocument document;
  return GetDOM(document) && (CommandStatus(document, IDM_UNDO) & OLECMDF_ENABLED) != 0;
}
bool TCustomProfDHTMLEdit::CanRedo() {
  THtmlDocument document;
  return GetDOM(document) && (CommandStatus(document, IDM_REDO) & OLECMDF_ENABLED) != 0;
}
bool TCustomProfDHTMLEdit::Undo() {
  THtmlDocument document;
  return GetDOM(document) && RunCommand(document, IDM_UNDO);
}
bool TCustomProfDHTMLEdit::Redo() {
  THtmlDocument document;
  return GetDOM(document) && RunCommand(document, IDM_REDO);
}
bool TCustomProfDHTMLEdit::CanClearUndo() {
  // Clearing needs edit mode, no request pending, some undo history and a modified document.
  return !RuntimeBrowseMode() && CanGetDOM() && CanUndo() && GetModified();
}
bool TCustomProfDHTMLEdit::ClearUndo() { return CanClearUndo() && DoClearUndo(dcrClearUndo); }

// --- Saving -----------------------------------------------------------------------

bool TCustomProfDHTMLEdit::SaveToFile(const AnsiString& fileName) {
  // A name with no file part, such as a path ending in a separator, is refused.
  if (ExtractFileName(fileName).empty() || !CanGetDOM()) return false;
  THtmlDocument document;
  if (!GetDOM(document)) return false;
  const WideString source = GetSource();
  // A document that holds something but reads back empty cannot be saved: writing
  // the empty text would destroy the file.
  if (source.empty()) {
    const Element* body = ModelOf(document) ? ModelOf(document)->GetBody() : nullptr;
    if (body && !body->GetChildNodes().empty()) {
      ShowMessage("The document could not be read for saving");
      return false;
    }
  }
  const AnsiString path = ResolvePath(fileName);
  std::string bytes;
  const AnsiString narrow = WideToAnsi(source);
  // Text that comes back unchanged through the ANSI code page is written as ANSI bytes; otherwise
  // it is written as UTF-16 with the FF FE mark, low byte first; example: U+4E2D becomes 0x2D,
  // 0x4E.
  if (AnsiToWide(narrow) == source) {
    bytes = narrow;
  } else {
    bytes = "\xFF\xFE";
    for (char16_t c : source) {
      bytes.push_back(static_cast<char>(c & 0xFF));
      bytes.push_back(static_cast<char>(c >> 8));
    }
  }
  // The text is written beside the target first, flushed to the disk and renamed
  // over it last: a write that fails, or a crash at any point, leaves the old file
  // whole. The temporary file goes when the replacement is given up.
  std::unique_ptr<TReplacingFile> file;
  try {
    file = std::make_unique<TReplacingFile>(path);
    // Empty text writes nothing, which reaches here only when the body has no child nodes.
    if (!bytes.empty()) file->Stream()->WriteBuffer(bytes.data(), static_cast<Integer>(bytes.size()));
  } catch (Exception& e) {
    ShowMessage(e.Message());
    return false;
  }
  if (GetFileName() != AnsiToWide(path)) {
    // The engine saves to the path itself, which makes the path its file name.
    try {
      private_SaveToFile(AnsiToWide(path));
    } catch (Exception& e) {
      ShowMessage(e.Message());
      return false;
    }
  }
  // The rename over the target happens last, after the engine's own save.
  if (!file->Commit()) {
    ShowMessage("Cannot replace " + path);
    return false;
  }
  return true;
}

// --- Text and lists ---------------------------------------------------------------

WideString TCustomProfDHTMLEdit::GetPlainText() {
  THtmlDocument document;
  if (!GetDOM(document) || !ModelOf(document)) return {};
  try {
    Element* body = ModelOf(document)->GetBody();
    if (!body) return {};
    WideString text = body->GetOuterText();
    // With divisions or line breaks wanted the text is returned as read; otherwise each CR LF is
    // doubled, so "a\r\nb" becomes "a\r\n\r\nb", while a lone CR or LF is copied as it is.
    if (RuntimeUseDivOnCarriageReturn() || FUseBrOnCarriageReturn) return text;
    WideString doubled;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
        doubled += u"\r\n\r\n";
        ++i;
      } else {
        doubled += text[i];
      }
    }
    return doubled;
  } catch (...) {
    return {};
  }
}

bool TCustomProfDHTMLEdit::GetImages(TStrings* list) {
  if (!list) return false;
  THtmlDocument document;
  if (!GetDOM(document) || !ModelOf(document)) return false;
  // The list is cleared only once a document is available; an element without the attribute adds
  // an empty line, and the result is true only when at least one line was added.
  list->Clear();
  try {
    for (Element* image : ModelOf(document)->GetImages())
      list->Add(WideToAnsi(image->GetAttribute(u"src").value_or(WideString())));
  } catch (const Exception&) {
    // The engine refusing part-way: the list holds what was read.
  }
  return list->GetCount() > 0;
}

bool TCustomProfDHTMLEdit::GetLinks(TStrings* list) {
  if (!list) return false;
  THtmlDocument document;
  if (!GetDOM(document) || !ModelOf(document)) return false;
  list->Clear();
  try {
    for (Element* link : ModelOf(document)->GetLinks())
      list->Add(WideToAnsi(link->GetAttribute(u"href").value_or(WideString())));
  } catch (const Exception&) {
    // The engine refusing part-way: the list holds what was read.
  }
  return list->GetCount() > 0;
}

// --- Style sheets -----------------------------------------------------------------

bool TCustomProfDHTMLEdit::CanAddCSS() { return !RuntimeBrowseMode() && CanGetDOM(); }

bool TCustomProfDHTMLEdit::AddCSS(const WideString& text) {
  if (RuntimeBrowseMode()) return false;
  THtmlDocument document;
  if (!GetDOM(document) || !ModelOf(document)) return false;
  try {
    Document* doc = ModelOf(document);
    const std::vector<StyleSheet*> sheets = doc->GetStyleSheets();
    // The text is appended to the last style sheet, or to a new empty one created at index 0 when
    // the document has none.
    StyleSheet* target = sheets.empty() ? doc->CreateStyleSheet({}, 0) : sheets.back();
    if (!target) return false;
    target->SetCssText(target->GetCssText() + text);
    return true;
  } catch (...) {
    return false;
  }
}

bool TCustomProfDHTMLEdit::AddCSSFile(const AnsiString& name) {
  if (RuntimeBrowseMode()) return false;
  THtmlDocument document;
  if (!GetDOM(document) || !ModelOf(document)) return false;
  try {
    // The file tested is the file named: a bare name lives in the program folder.
    const AnsiString path = ResolvePath(name);
    const AnsiString address = FileExists(path) ? path : name;
    Document* doc = ModelOf(document);
    // Inserted at the index equal to the count of sheets, that is, after every existing one.
    return doc->CreateStyleSheet(AnsiToWide(address), static_cast<Integer>(doc->GetStyleSheets().size())) !=
           nullptr;
  } catch (...) {
    return false;
  }
}

// --- Hit tests --------------------------------------------------------------------

WideString TCustomProfDHTMLEdit::HrefAtPoint(Integer x, Integer y) {
  THtmlDocument document;
  if (!GetDOM(document)) return {};
  try {
    Layout* layout = document->GetLayout();
    Element* element = layout ? layout->ElementFromPoint(x, y) : nullptr;
    while (element) {
      const std::optional<WideString> href = element->GetAttribute(u"href");
      // The walk climbs from the element under the point through its ancestors to the first that
      // carries href.
      if (!href) {
        element = element->GetParentElement();
        continue;
      }
      // An IMG carrying href yields only the href of a parent A; example: such an image inside an
      // A with href "x" gives "x", outside an A it gives nothing.
      if (WideSameText(element->GetTagName(), u"IMG")) {
        Element* parent = element->GetParentElement();
        if (parent && WideSameText(parent->GetTagName(), u"A"))
          return parent->GetAttribute(u"href").value_or(WideString());
        return {};
      }
      return *href;
    }
  } catch (const Exception&) {
    // The engine refusing: no link address.
  }
  return {};
}

WideString TCustomProfDHTMLEdit::SrcAtPoint(Integer x, Integer y) {
  THtmlDocument document;
  if (!GetDOM(document)) return {};
  try {
    Layout* layout = document->GetLayout();
    Element* element = layout ? layout->ElementFromPoint(x, y) : nullptr;
    if (!element) return {};
    // Only the element directly under the point is asked; ancestors are not searched.
    return element->GetAttribute(u"src").value_or(WideString());
  } catch (...) {
    return {};
  }
}

bool TCustomProfDHTMLEdit::IsEverythingSelected() {
  THtmlDocument document;
  if (!GetDOM(document) || !ModelOf(document)) return false;
  try {
    Document* doc = ModelOf(document);
    Selection* selection = doc->GetSelection();
    if (selection->GetType() != u"Text") return false;
    std::unique_ptr<TextRange> range = selection->CreateRange();
    if (!range) return false;
    WideString html = range->GetHtmlText();
    // An empty range markup falls back to the inner HTML of the range's parent element.
    if (html.empty()) {
      Element* parent = range->GetParentElement();
      html = parent ? parent->GetInnerHTML() : WideString();
    }
    Element* bodyElement = doc->GetBody();
    const WideString body = bodyElement ? bodyElement->GetInnerHTML() : WideString();
    // Everything counts as selected when that markup equals the body's inner HTML, with or without
    // a leading CR LF.
    if (html == body || html == u"\r\n" + body) return true;
    // All the text of a page that is one block: the engine's markup of the range is
    // the block's content without the block's own tags.
    return bodyElement && range->GetRoot() == bodyElement && range->CoversWholeContent();
  } catch (...) {
    return false;
  }
}

void TCustomProfDHTMLEdit::SaveBody() {
  THtmlDocument document;
  if (!GetDOM(document) || !ModelOf(document)) return;
  try {
    if (Element* body = ModelOf(document)->GetBody()) FSavedBody = body->GetInnerHTML();
  } catch (const Exception&) {
    // The engine refusing: the saved body stays the one saved before.
  }
}

bool TCustomProfDHTMLEdit::InsertHTML(const WideString& text) {
  if (RuntimeBrowseMode()) return false;
  THtmlDocument document;
  if (!GetDOM(document) || !ModelOf(document)) return false;
  try {
    Document* doc = ModelOf(document);
    Element* baseFont = nullptr;
    const ElementList fonts = doc->GetElementsByTagName(u"basefont");
    // A single basefont is remembered before the insertion; with none or several, nothing is moved
    // afterwards.
    if (fonts.size() == 1) baseFont = fonts.front();
    Selection* selection = doc->GetSelection();
    // A control selection has its whole element replaced; a text selection gets the markup pasted;
    // either is skipped when the markup already matches the text.
    if (selection->GetType() == u"Control") {
      Element* parent = selection->GetCommonParentElement();
      if (parent && parent->GetOuterHTML() != text) parent->SetOuterHTML(text);
    } else if (std::unique_ptr<TextRange> range = selection->CreateRange()) {
      if (range->GetHtmlText() != text) range->PasteHTML(text);
    }
    const ElementList heads = doc->GetElementsByTagName(u"head");
    if (baseFont && heads.size() == 1) {
      // The basefont is appended to the single head and the source is read back and loaded again.
      heads.front()->AppendChild(baseFont);
      const WideString source = GetSource();
      // A source that reads back empty is not reloaded: that would wipe the document.
      if (source.empty()) return false;
      SetSource(source);
    }
    return true;
  } catch (...) {
    return false;
  }
}

// --- Selection as text ------------------------------------------------------------

WideString TCustomProfDHTMLEdit::GetSelText() {
  THtmlDocument document;
  if (!GetDOM(document) || !ModelOf(document)) return {};
  try {
    Selection* selection = ModelOf(document)->GetSelection();
    // Only a text selection has text; a caret or control selection gives an empty string.
    if (selection->GetType() != u"Text") return {};
    std::unique_ptr<TextRange> range = selection->CreateRange();
    return range ? range->GetText() : WideString();
  } catch (...) {
    return {};
  }
}

void TCustomProfDHTMLEdit::SetSelText(const WideString& text) {
  THtmlDocument document;
  if (!GetDOM(document) || !ModelOf(document)) return;
  try {
    Selection* selection = ModelOf(document)->GetSelection();
    // A control selection is left alone; for any other the range text is replaced, then selected
    // again.
    if (selection->GetType() == u"Control") return;
    std::unique_ptr<TextRange> range = selection->CreateRange();
    if (range && range->GetText() != text) {
      range->SetText(text);
      selection->Select(*range);
    }
  } catch (const Exception&) {
    // The engine refusing the text leaves the selection as it was.
  }
}

Integer TCustomProfDHTMLEdit::GetSelStart() {
  THtmlDocument document;
  if (!GetDOM(document) || !ModelOf(document)) return -1;
  try {
    Document* doc = ModelOf(document);
    Selection* selection = doc->GetSelection();
    if (selection->GetType() == u"Control") return -1;
    std::unique_ptr<TextRange> range = selection->CreateRange();
    if (!range) return -1;
    // The range is moved back as far as it goes; the count moved, which is negative, is the number
    // of characters before the selection; example: a move of -5 gives 5.
    const Integer moved = range->Move(u"character", kFarBack);
    if (moved == 0) return 0;
    WideString html =
        AdjustPreservedOuterHTML(doc->GetBody() ? doc->GetBody()->GetInnerHTML() : WideString());
    // Without comments: each from "<!--" through the next "-->".
    for (;;) {
      const size_t open = html.find(u"<!--");
      if (open == WideString::npos) break;
      const size_t close = html.find(u"-->", open);
      if (close == WideString::npos) break;
      html.erase(open, close + 3 - open);
    }
    Integer result = -moved;
    // A body that, without comments, is one empty paragraph or division, or starts with an empty
    // paragraph, counts one character fewer; example: -5 moved gives 4.
    if (html == u"<P>&nbsp;</P>" || html == u"<DIV>&nbsp;</DIV>" || html.compare(0, 7, u"<P></P>") == 0) --result;
    return result;
  } catch (...) {
    return -1;
  }
}

void TCustomProfDHTMLEdit::SetSelStart(Integer start) {
  // A negative start is treated as 0.
  if (start < 0) start = 0;
  THtmlDocument document;
  if (!GetDOM(document) || !ModelOf(document)) return;
  try {
    Document* doc = ModelOf(document);
    if (!doc->GetBody()) return;
    std::unique_ptr<TextRange> range = doc->CreateTextRange();
    range->Move(u"character", start);
    doc->GetSelection()->Select(*range);
    // The start is checked by reading it back: one short steps one character forward, and if that
    // lands one past, it steps back again; example: start 5 reading back 4 moves to read 6, then
    // back one.
    if (GetSelStart() == start - 1) {
      range->Move(u"character", 1);
      doc->GetSelection()->Select(*range);
      if (GetSelStart() == start + 1) {
        range->Move(u"character", -1);
        doc->GetSelection()->Select(*range);
      }
    }
  } catch (const Exception&) {
    // The engine refusing the move leaves the selection where it got.
  }
}

Integer TCustomProfDHTMLEdit::GetSelLength() {
  THtmlDocument document;
  if (!GetDOM(document) || !ModelOf(document)) return -1;
  try {
    Selection* selection = ModelOf(document)->GetSelection();
    // Any selection other than text has length 0; -1 means the selection could not be read.
    if (selection->GetType() != u"Text") return 0;
    std::unique_ptr<TextRange> range = selection->CreateRange();
    if (!range) return -1;
    const Integer a = range->MoveStart(u"character", kFarBack);
    const Integer b = range->MoveEnd(u"character", kFarBack);
    // Both ends move back to the start, and the counts give the length; example: start 3, end 7
    // gives a = -3, b = -7, and 7 - 3 = 4.
    return (-b) - (-a);
  } catch (...) {
    return -1;
  }
}

void TCustomProfDHTMLEdit::SetSelLength(Integer length) {
  // A negative length is treated as 0.
  if (length < 0) length = 0;
  THtmlDocument document;
  if (!GetDOM(document) || !ModelOf(document)) return;
  try {
    Selection* selection = ModelOf(document)->GetSelection();
    if (selection->GetType() == u"Control") return;
    std::unique_ptr<TextRange> range = selection->CreateRange();
    if (!range) return;
    // The range collapses to its start and its end then moves forward by the length; a length of 0
    // leaves a caret at the start.
    range->Collapse(true);
    if (length > 0) range->MoveEnd(u"character", length);
    selection->Select(*range);
  } catch (const Exception&) {
    // The engine refusing the move leaves the selection as it was.
  }
}
