// The control that hosts the DHTML editing component: its control record and event
// table, the component's properties by DISPID, the document-complete state machine
// that finishes every load, undo clearing and the modified flag.
#include <cstddef>

#include "html/ProfDHTMLEdit.h"
#include "platform/mshtml/Commands.h"
#include "platform/ole/OleVariant.h"
#include "platform/ole/Stream.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Streams.h"
#include "platform/win/Input.h"
#include "platform/win/Messages.h"

using namespace mshtml;

namespace {

// Sixteen consecutive event ids, 1 through 16; EventCount below and the FEvents table built in the
// constructor are both sixteen long, so adding an event means changing all three together.
const DISPID kEventIds[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

TControlData& EditControlData() {
  // Built once, on the first call; every control shares this one record, and each InitControlData
  // writes its own EventsOffset into it before handing it over.
  static TControlData data = [] {
    TControlData d;
    d.ClassID = CLSID_DHTMLEdit;
    d.EventIID = DIID_DHTMLEditEvents;
    d.EventCount = 16;
    d.EventDispIDs = kEventIds;
    d.Flags = 0;
    d.Version = 401;
    return d;
  }();
  return data;
}

// Reads argument i of an event as an integer, following one level of VT_BYREF; an index past
// count, a null argument or a value that does not convert gives 0 instead of an exception inside
// the event.
Integer ArgInt(VARIANT* const* args, UINT count, UINT i) {
  if (i >= count || !args[i]) return 0;
  VARIANT* v = args[i];
  if (v->vt & VT_BYREF) v = v->pvarVal;
  try {
    return OleVariant(*v).AsInteger();
  } catch (...) {
    return 0;
  }
}

}  // namespace

TProfDHTMLEdit::TProfDHTMLEdit(TComponent* owner) : TCustomProfDHTMLEdit(owner) {
  // Wraps a handler that takes only the sender into an event method that ignores the event's
  // arguments; plain binds this class's handlers, base those of TCustomProfDHTMLEdit.
  auto plain = [this](void (TProfDHTMLEdit::*handler)(TObject*)) -> TOleEventMethod {
    return [this, handler](TObject* sender, VARIANT* const*, UINT) { (this->*handler)(sender); };
  };
  auto base = [this](void (TCustomProfDHTMLEdit::*handler)(TObject*)) -> TOleEventMethod {
    return [this, handler](TObject* sender, VARIANT* const*, UINT) { (this->*handler)(sender); };
  };
  // One entry per id in kEventIds, in the same order: the document-complete and display-changed
  // events first, then the two context-menu events, which read their arguments through ArgInt,
  // then the mouse, key, blur and ready-state events.
  FEvents = {
      plain(&TProfDHTMLEdit::DocumentCompleteHandler),
      base(&TCustomProfDHTMLEdit::DisplayChangedHandler),
      [this](TObject* sender, VARIANT* const* args, UINT count) {
        ShowContextMenuHandler(sender, ArgInt(args, count, 0), ArgInt(args, count, 1));
      },
      [this](TObject* sender, VARIANT* const* args, UINT count) {
        ContextMenuActionHandler(sender, ArgInt(args, count, 0));
      },
      base(&TCustomProfDHTMLEdit::MouseDownHandler),
      base(&TCustomProfDHTMLEdit::MouseMoveHandler),
      base(&TCustomProfDHTMLEdit::MouseUpHandler),
      base(&TCustomProfDHTMLEdit::MouseOutHandler),
      base(&TCustomProfDHTMLEdit::MouseOverHandler),
      base(&TCustomProfDHTMLEdit::ClickHandler),
      base(&TCustomProfDHTMLEdit::DblClickHandler),
      base(&TCustomProfDHTMLEdit::KeyDownHandler),
      base(&TCustomProfDHTMLEdit::KeyPressHandler),
      base(&TCustomProfDHTMLEdit::KeyUpHandler),
      base(&TCustomProfDHTMLEdit::BlurHandler),
      base(&TCustomProfDHTMLEdit::ReadyStateChangeHandler),
  };
  InitializeSite();
  ApplyControlStyle();
}

TProfDHTMLEdit::~TProfDHTMLEdit() {
  // The event table goes with this object: the component is disconnected and its
  // window given back first, so no event reaches a handler that is gone.
  DestroyHandle();
  DestroyControl();
}

void TProfDHTMLEdit::InitControlData() {
  TControlData& data = EditControlData();
  data.EventsOffset =
      reinterpret_cast<char*>(FEvents.data()) - reinterpret_cast<char*>(static_cast<TWinControl*>(this));
  SetControlData(&data);
}

AnsiString TProfDHTMLEdit::GetAbout() { return "Larkspool HTML editing control, version 1.7.4.9"; }

// --- The component's properties -----------------------------------------------------

bool TProfDHTMLEdit::PropertyBool(DISPID id, bool onFailure) {
  // The onFailure value stands in whenever the component cannot answer, as when it is not yet
  // created.
  try {
    return GetWordBoolProp(id);
  } catch (...) {
    return onFailure;
  }
}

Integer TProfDHTMLEdit::GetAppearance() { return GetIntegerProp(DISPID_DHTMLEDIT_APPEARANCE); }
void TProfDHTMLEdit::SetAppearance(Integer value) { SetIntegerProp(DISPID_DHTMLEDIT_APPEARANCE, value); }
bool TProfDHTMLEdit::GetBrowseMode() { return GetWordBoolProp(DISPID_DHTMLEDIT_BROWSEMODE); }
void TProfDHTMLEdit::SetBrowseMode(bool value) { SetWordBoolProp(DISPID_DHTMLEDIT_BROWSEMODE, value); }
bool TProfDHTMLEdit::GetScrollbars() { return GetWordBoolProp(DISPID_DHTMLEDIT_SCROLLBARS); }
void TProfDHTMLEdit::SetScrollbars(bool value) { SetWordBoolProp(DISPID_DHTMLEDIT_SCROLLBARS, value); }
bool TProfDHTMLEdit::GetShowBorders() { return GetWordBoolProp(DISPID_DHTMLEDIT_SHOWBORDERS); }
void TProfDHTMLEdit::SetShowBorders(bool value) { SetWordBoolProp(DISPID_DHTMLEDIT_SHOWBORDERS, value); }
bool TProfDHTMLEdit::GetShowDetails() { return GetWordBoolProp(DISPID_DHTMLEDIT_SHOWDETAILS); }
void TProfDHTMLEdit::SetShowDetails(bool value) { SetWordBoolProp(DISPID_DHTMLEDIT_SHOWDETAILS, value); }
bool TProfDHTMLEdit::GetSourceCodePreservation() {
  return GetWordBoolProp(DISPID_DHTMLEDIT_SOURCECODEPRESERVATION);
}
void TProfDHTMLEdit::SetSourceCodePreservation(bool value) {
  SetWordBoolProp(DISPID_DHTMLEDIT_SOURCECODEPRESERVATION, value);
}
bool TProfDHTMLEdit::GetUseDivOnCarriageReturn() { return GetWordBoolProp(DISPID_DHTMLEDIT_USEDIVONCR); }
void TProfDHTMLEdit::SetUseDivOnCarriageReturn(bool value) { SetWordBoolProp(DISPID_DHTMLEDIT_USEDIVONCR, value); }
void TProfDHTMLEdit::RuntimeSetShowDetails(bool value) { SetWordBoolProp(DISPID_DHTMLEDIT_SHOWDETAILS, value); }

bool TProfDHTMLEdit::RuntimeBrowseMode() { return PropertyBool(DISPID_DHTMLEDIT_BROWSEMODE, false); }
bool TProfDHTMLEdit::RuntimeUseDivOnCarriageReturn() { return PropertyBool(DISPID_DHTMLEDIT_USEDIVONCR, false); }
bool TProfDHTMLEdit::RuntimeShowDetails() { return PropertyBool(DISPID_DHTMLEDIT_SHOWDETAILS, false); }
bool TProfDHTMLEdit::RuntimeSourceCodePreservation() {
  return PropertyBool(DISPID_DHTMLEDIT_SOURCECODEPRESERVATION, false);
}

// A failed read counts as busy, so CanGetDOM and GetDOM refuse rather than touch a component that
// cannot answer.
bool TProfDHTMLEdit::GetBusy() { return PropertyBool(DISPID_DHTMLEDIT_BUSY, true); }
bool TProfDHTMLEdit::GetModifiedFlag() { return PropertyBool(DISPID_DHTMLEDIT_ISDIRTY, false); }

WideString TProfDHTMLEdit::GetFileName() {
  try {
    return GetWideStringProp(DISPID_DHTMLEDIT_CURRENTDOCUMENTPATH);
  } catch (...) {
    return {};
  }
}
WideString TProfDHTMLEdit::GetBaseURL() {
  try {
    return GetWideStringProp(DISPID_DHTMLEDIT_BASEURL);
  } catch (...) {
    return {};
  }
}
WideString TProfDHTMLEdit::GetEngineTitle() {
  // The title is read only when no request is pending and the engine is idle; otherwise it is
  // empty.
  if (!CanGetDOM()) return {};
  try {
    return GetWideStringProp(DISPID_DHTMLEDIT_DOCUMENTTITLE);
  } catch (...) {
    return {};
  }
}
WideString TProfDHTMLEdit::GetHTML() {
  try {
    return GetWideStringProp(DISPID_DHTMLEDIT_DOCUMENTHTML);
  } catch (...) {
    return {};
  }
}

// --- Requests -----------------------------------------------------------------------

ComPtr<IDHTMLEdit> TProfDHTMLEdit::Editor() {
  // Throws through OleCheck when the hosted object does not expose IDHTMLEdit; every request below
  // relies on that rather than on a null check.
  OleVariant object = GetOleObject();
  ComPtr<IDispatch> dispatch = object.AsDispatch();
  ComPtr<IDHTMLEdit> editor;
  OleCheck(dispatch.As(&editor));
  return editor;
}

void TProfDHTMLEdit::private_NewDocument(const WideString&) { OleCheck(Editor()->NewDocument()); }
void TProfDHTMLEdit::private_LoadURL(const WideString& param) { OleCheck(Editor()->LoadURL(param.c_str())); }
void TProfDHTMLEdit::private_LoadFromFile(const WideString& param) {
  OleVariant path(param);
  // The prompt argument is passed as a missing optional VARIANT.
  OleVariant prompt = OleVariant::Missing();
  OleCheck(Editor()->LoadDocument(&path, &prompt));
}
void TProfDHTMLEdit::private_SaveToFile(const WideString& param) {
  OleVariant path(param);
  OleVariant prompt = OleVariant::Missing();
  OleCheck(Editor()->SaveDocument(&path, &prompt));
}
void TProfDHTMLEdit::private_SetBaseURL(const WideString& param) {
  SetWideStringProp(DISPID_DHTMLEDIT_BASEURL, param);
}
void TProfDHTMLEdit::private_SetSource(const WideString& param) {
  SetWideStringProp(DISPID_DHTMLEDIT_DOCUMENTHTML, param);
}

// --- The document -------------------------------------------------------------------

bool TProfDHTMLEdit::CanGetDOM() { return FReason == dcrUndefined && !GetBusy(); }
// Only the initial load still pending blocks a new document; any other pending reason lets it
// through.
bool TProfDHTMLEdit::CanNewDocument() { return FReason != dcrCreate; }

bool TProfDHTMLEdit::GetDOM(THtmlDocument& document) {
  // Cleared first, so every false return leaves the caller holding no document.
  document = nullptr;
  if (FReason != dcrUndefined || GetBusy()) return false;
  try {
    document = ReadDOM();
    return static_cast<bool>(document);
  } catch (...) {
    document = nullptr;
    return false;
  }
}

THtmlDocument TProfDHTMLEdit::ReadDOM() {
  ComPtr<IDispatch> dom;
  OleCheck(Editor()->get_DOM(dom.ReleaseAndGetAddressOf()));
  THtmlDocument document;
  OleCheck(dom.As(&document));
  return document;
}

WideString TProfDHTMLEdit::MSSource() {
  THtmlDocument document;
  if (!GetDOM(document)) return {};
  try {
    auto persist = document.As<IPersistStreamInit>();
    if (!persist) return {};
    TMemoryStream memory;
    ComPtr<IStream> stream(new TStreamAdapter(&memory));
    // The document saves into a memory stream; the loop then reads the bytes as UTF-16 code units,
    // low byte first, and an odd last byte is ignored because size / 2 rounds down.
    OleCheck(persist->Save(stream.Get(), FALSE));
    const Int64 size = memory.GetSize();
    WideString text(static_cast<size_t>(size / 2), u'\0');
    const auto* bytes = static_cast<const unsigned char*>(memory.Memory());
    for (size_t i = 0; i < text.size(); ++i)
      text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    // The first code unit the save writes is dropped from the text returned.
    if (!text.empty()) text.erase(0, 1);
    return text;
  } catch (...) {
    return {};
  }
}

bool TProfDHTMLEdit::NewDocument() {
  if (!CanNewDocument()) return false;
  // The load runs with dcrNewDocument pending, the reason DocumentCompleteHandler answers by
  // resetting it and clearing FSourceLoaded.
  if (!CallAndWait(nullptr, dcrNewDocument, &TCustomProfDHTMLEdit::private_NewDocument, {})) return false;
  if (!RuntimeBrowseMode()) {
    THtmlDocument document;
    // In edit mode, with line breaks wanted the body is emptied, or with divisions wanted it gets
    // one empty division; in either case the undo history and the modified flag are cleared so the
    // prepared document starts unchanged.
    if (FUseBrOnCarriageReturn && GetDOM(document)) {
      try {
        if (Element* body = document->GetDocument()->GetBody()) body->SetInnerHTML({});
      } catch (const Exception&) {
        // The engine refusing the empty body leaves the blank document as it came.
      }
      // dcrNewDocument2 is one of the reasons DocumentCompleteHandler only resets, so the loads
      // that clearing undo causes raise nothing.
      DoClearUndo(dcrNewDocument2);
      DoSetModified(false);
    } else if (RuntimeUseDivOnCarriageReturn() && GetDOM(document)) {
      try {
        if (Element* body = document->GetDocument()->GetBody()) body->SetInnerHTML(u"<div></div>");
      } catch (const Exception&) {
        // The engine refusing the division leaves the blank document as it came.
      }
      DoClearUndo(dcrNewDocument2);
      DoSetModified(false);
    }
  }
  // Raised whether or not the body was prepared above.
  Raise(OnNewDocument);
  return true;
}

void TProfDHTMLEdit::DoSetModified(bool value) {
  try {
    // Nothing is set while the engine is busy; the flag goes to the document as IDM_SETDIRTY with
    // the value as its input.
    if (GetBusy()) return;
    auto target = ReadDOM().As<IOleCommandTarget>();
    if (!target) return;
    OleVariant in(value);
    target->Exec(&CGID_MSHTML, IDM_SETDIRTY, OLECMDEXECOPT_DODEFAULT, &in, nullptr);
  } catch (const Exception&) {
    // The engine refusing the flag leaves it as it was.
  }
}

bool TProfDHTMLEdit::DoClearUndo(TProfDHTMLEditDocumentCompleteReason reason) {
  // Browse mode has no undo history to clear, and the document must be readable with no request
  // pending.
  if (RuntimeBrowseMode()) return false;
  THtmlDocument document;
  if (!GetDOM(document)) return false;
  try {
    Document* doc = ModelOf(document);
    if (!doc) return false;
    // The selection is kept across the two design-mode switches; GetSelStart gives -1 for a
    // control selection, which SetSelStart turns into 0.
    const Integer start = GetSelStart();
    const Integer length = GetSelLength();
    // Design mode off then on discards the engine's undo history; each switch completes a load,
    // and the reason set before each one tells DocumentCompleteHandler how to answer it:
    // dcrClearUndo2 is only reset, while the reason passed in chooses the answer to the second.
    FReason = dcrClearUndo2;
    doc->SetDesignMode(u"off");
    // A switch that does not complete becomes an exception, so the catch below puts the reason
    // back to dcrUndefined.
    if (!WaitForReason()) throw EOleError("The editing component did not complete");
    FReason = reason;
    doc->SetDesignMode(u"on");
    if (!WaitForReason()) throw EOleError("The editing component did not complete");
    SetSelStart(start);
    // Example: a selection at 5 of length 3 is put back as SetSelStart(5), then SetSelLength(3); a
    // bare caret only gets its position.
    if (length != 0) SetSelLength(length);
    return true;
  } catch (...) {
    // A reason left pending would make every later request refuse.
    FReason = dcrUndefined;
    return false;
  }
}

void TProfDHTMLEdit::RePutBody() {
  // Assigns the body's markup back to itself, so the engine parses it afresh; failures throw to
  // the caller, as nothing here catches.
  THtmlDocument document = ReadDOM();
  Element* body = ModelOf(document) ? ModelOf(document)->GetBody() : nullptr;
  if (body) body->SetInnerHTML(body->GetInnerHTML());
}

void TProfDHTMLEdit::FocusDocumentWindow() {
  try {
    auto window = ReadDOM().As<IOleWindow>();
    HWND handle = 0;
    if (window && SUCCEEDED(window->GetWindow(&handle)) && handle) ::SetFocus(handle);
  } catch (const Exception&) {
    // Without the document's window the focus stays where it is.
  }
}

void TProfDHTMLEdit::DocumentCompleteHandler(TObject*) {
  // The load in progress is finished whatever this completion's reason.
  FLoadingDocument = nullptr;
  // Pictures in the page are read through the image library (once per component: a
  // control made where an earlier one stood in memory is still a new one).
  try {
    THtmlDocument document = ReadDOM();
    if (document && !FPictureLoaderSet) {
      document->SetImageLoader(&LoadPagePicture);
      FPictureLoaderSet = true;
    }
  } catch (const Exception&) {
    // Without a document its pictures are read by the engine's own means.
  }
  // The reason is taken once before the switch, because the cases reset FReason and DoClearUndo
  // sets it again while they run.
  const TProfDHTMLEditDocumentCompleteReason reason = FReason;
  switch (reason) {
    // A completion no request of this control asked for, as when the browse mode changes.
    case dcrUndefined:
      Raise(OnSetBrowseMode);
      break;
    case dcrCreate:
      // Reset before any work, since GetDOM, and so DoClearUndo and CanUndo, refuse while a reason
      // is pending.
      FReason = dcrUndefined;
      if (!RuntimeBrowseMode()) {
        if (FUseBrOnCarriageReturn) {
          THtmlDocument document = ReadDOM();
          if (Element* body = document->GetDocument()->GetBody()) body->SetInnerHTML({});
        } else {
          RePutBody();
        }
        DoClearUndo(dcrCreate2);
        DoSetModified(false);
      }
      if (Focused()) FocusDocumentWindow();
      Raise(OnCreate);
      break;
    // The completions that DoClearUndo's design-mode switches cause; the work for their load is
    // already done.
    case dcrCreate2:
    case dcrSetSource2:
    case dcrSetSource3:
    case dcrNewDocument2:
    case dcrLoadURL2:
    case dcrLoadFromFile2:
    case dcrOpenDialog2:
    case dcrClearUndo2:
      FReason = dcrUndefined;
      break;
    case dcrTimeout:
      FReason = dcrUndefined;
      FSourceLoaded = false;
      Raise(OnTimeout);
      break;
    case dcrSetSource:
      FReason = dcrUndefined;
      FSourceLoaded = true;
      if (!RuntimeBrowseMode()) {
        RePutBody();
        SetSelStart(0);
        DoClearUndo(dcrSetSource2);
        DoSetModified(false);
      }
      break;
    case dcrNewDocument:
      FReason = dcrUndefined;
      FSourceLoaded = false;
      break;
    case dcrLoadURL:
    case dcrLoadFromFile:
    case dcrOpenDialog:
      FReason = dcrUndefined;
      FSourceLoaded = true;
      // Only a document that has undo history gets its body re-put and the history cleared; each
      // load reason hands DoClearUndo its own second reason.
      if (CanUndo() && !RuntimeBrowseMode()) {
        RePutBody();
        SetSelStart(0);
        DoClearUndo(reason == dcrLoadURL        ? dcrLoadURL2
                    : reason == dcrLoadFromFile ? dcrLoadFromFile2
                                                : dcrOpenDialog2);
        DoSetModified(false);
      }
      break;
    case dcrStop:
      FReason = dcrUndefined;
      FSourceLoaded = true;
      Raise(OnStop);
      break;
    case dcrSetBaseURL:
      FReason = dcrUndefined;
      Raise(OnSetBaseURL);
      break;
    case dcrClearUndo:
      FReason = dcrUndefined;
      Raise(OnClearUndo);
      break;
  }
  // Runs after every completion, so the change sink follows each newly loaded document.
  CreateChangeLog();
}

void TProfDHTMLEdit::ShowContextMenuHandler(TObject*, Integer xPos, Integer yPos) {
  // Only an event at (0, 0) is answered; any other position returns here.
  if (xPos != 0 || yPos != 0) return;
  const TPoint origin = ClientToScreen(Point(0, 0));
  // The control's screen origin packed as WM_CONTEXTMENU expects, x in the low word and y in the
  // high one; example: origin (300, 200) gives 0x00C8012C, and the 16-bit masks keep a negative
  // coordinate to its low word.
  const LPARAM point = static_cast<LPARAM>((static_cast<uint32_t>(origin.y & 0xFFFF) << 16) |
                                           static_cast<uint32_t>(origin.x & 0xFFFF));
  Perform(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(HandleAllocated() ? GetHandle() : 0), point);
}

void TProfDHTMLEdit::WndProc(TMessage& message) {
  // An enabled control has its window (and so its component) before the site hears.
  if (message.Msg == CM_ENABLEDCHANGED && GetEnabled()) HandleNeeded();
  TCustomProfDHTMLEdit::WndProc(message);
  // A key notification the base class marked handled (Result 1) while Ctrl is down: Ctrl+K and
  // Ctrl+T are sent again as WM_KEYDOWN through Perform, Ctrl+S is handed straight to Dispatch.
  if (message.Msg >= CN_KEYDOWN && message.Msg <= CN_KEYDOWN + 8 && message.Result == 1 &&
      GetKeyState(VK_CONTROL) < 0) {
    if (message.WParam == 'K' || message.WParam == 'T') {
      Perform(WM_KEYDOWN, message.WParam, 0);
    } else if (message.WParam == 'S') {
      TMessage again{WM_KEYDOWN, message.WParam, 0, 0};
      Dispatch(again);
    }
  }
  // Focus given to the control is passed on to the document's own window once a document can be
  // read.
  if (message.Msg == WM_SETFOCUS) {
    THtmlDocument document;
    if (GetDOM(document)) FocusDocumentWindow();
  }
}

// --- Glyphs ---------------------------------------------------------------------------

namespace {

// Shows the glyphs of the command, or redraws without extra glyphs: the details
// switched off and back to what they were.
void ShowGlyphs(TProfDHTMLEdit& control, DWORD command, bool value) {
  THtmlDocument document;
  if (!control.GetDOM(document)) return;
  try {
    // Switching on runs the engine command with a true input; the early return skips the redraw
    // below.
    if (value) {
      auto target = document.As<IOleCommandTarget>();
      OleVariant on(true);
      if (target) target->Exec(&CGID_MSHTML, command, OLECMDEXECOPT_DODEFAULT, &on, nullptr);
      return;
    }
    // Switching off redraws by turning the details off and back to what they were.
    const bool details = control.RuntimeShowDetails();
    control.RuntimeSetShowDetails(false);
    control.RuntimeSetShowDetails(details);
  } catch (const Exception&) {
    // The engine refusing the glyph switch leaves the display as it was.
  }
}

}  // namespace

void TProfDHTMLEdit::SetShowBrTags(bool value) { ShowGlyphs(*this, IDM_SHOWLINEBREAKGLYPHS, value); }
void TProfDHTMLEdit::SetShowCommentTags(bool value) { ShowGlyphs(*this, IDM_SHOWCOMMENTGLYPHS, value); }
