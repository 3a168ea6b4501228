// TProfDHTMLEdit2: start-up, the browser's events, the document events it attaches,
// its host answers and the document operations on the browser's document.
#include "html/ProfDHTMLEdit2.h"

#include "html/HtmlUtils.h"
#include "html/ProfDHTMLEditCommandsInternal.h"
#include "html/ProfDHTMLEditDocTables.h"
#include "platform/ole/Com.h"
#include "platform/ole/OleErrors.h"
#include "platform/ole/Stream.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Streams.h"
#include "platform/vcl/Dialogs.h"
#include "platform/win/Messages.h"

using namespace mshtml;
using namespace profcmd;

namespace {

// The order matters: kDocumentCompleteSlot names a position in this list, and the constructor
// fills the same position of FEvents; the entry count must equal the EventCount set in
// BrowserControlData.
const DISPID kBrowserEventIds[33] = {102, 108, 105, 106, 104, 113, 112, 250, 251, 252, 259,
                                     253, 254, 255, 256, 257, 258, 260, 262, 264, 265, 266,
                                     267, 263, 268, 269, 270, 271, 225, 226, 227, 272, 273};
// The FEvents slot the constructor gives to DocumentCompleteHandler, the eleventh entry of
// kBrowserEventIds; every other slot keeps a handler that does nothing.
constexpr size_t kDocumentCompleteSlot = 10;

// Built once by the static lambda and shared by every TProfDHTMLEdit2; InitControlData rewrites
// only EventsOffset on it, a distance inside the object that is the same for objects of the same
// layout.
TControlData& BrowserControlData() {
  static TControlData data = [] {
    TControlData d;
    d.ClassID = CLSID_WebBrowser;
    d.EventIID = DIID_DWebBrowserEvents2;
    d.EventCount = 33;
    d.EventDispIDs = kBrowserEventIds;
    d.LicenseKey = nullptr;  // no licence key
    d.Flags = 0;
    d.Version = 401;
    return d;
  }();
  return data;
}

// The twelve events attached to every document, with their names.
struct AttachedEvent {
  TDHTMLEvent Event;
  const char16_t* Name;
};
// AttachEvents indexes this table with the positions of FHandlers, so it must hold at least as
// many entries as FHandlers has; each sink is created for the event and attached under the name
// beside it.
constexpr AttachedEvent kAttached[12] = {
    {_onkeydown, u"onkeydown"},     {_onkeyup, u"onkeyup"},         {_onkeypress, u"onkeypress"},
    {_onmousedown, u"onmousedown"}, {_onmousemove, u"onmousemove"}, {_onmouseup, u"onmouseup"},
    {_onmouseover, u"onmouseover"}, {_onmouseout, u"onmouseout"},   {_onclick, u"onclick"},
    {_ondblclick, u"ondblclick"},   {_onreadystatechange, u"onreadystatechange"}, {_onblur, u"onblur"}};

// The answer of the IDocHostUIHandler methods that take no part here.
constexpr HRESULT kNotImplemented = E_NOTIMPL;

}  // namespace

// --- The event sink ---------------------------------------------------------------------

HRESULT TProfDHTMLEdit2EventHandler::GetTypeInfoCount(UINT* count) {
  // No type information is offered, so the browser can reach the sink only through Invoke by
  // DISPID.
  if (count) *count = 0;
  return S_OK;
}
HRESULT TProfDHTMLEdit2EventHandler::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return S_OK;
}
HRESULT TProfDHTMLEdit2EventHandler::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return S_OK; }
HRESULT TProfDHTMLEdit2EventHandler::Invoke(DISPID, REFIID, LCID, Word, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                            UINT*) {
  // The DISPID and arguments are ignored: each sink is made for one document event, kept in
  // event_, so any call is taken as that event; after Detach clears owner_, late calls from an old
  // document do nothing.
  if (owner_) owner_->HandleEvent(event_);
  return S_OK;
}

// --- Construction and start-up -------------------------------------------------------------

TProfDHTMLEdit2::TProfDHTMLEdit2(TComponent* owner) : TCustomProfDHTMLEdit(owner) {
  // Every slot first gets a handler that does nothing, so no slot is left unassigned; only the
  // document-complete slot then does work.
  for (TOleEventMethod& method : FEvents) method = [](TObject*, VARIANT* const*, UINT) {};
  FEvents[kDocumentCompleteSlot] = [this](TObject* sender, VARIANT* const*, UINT) {
    DocumentCompleteHandler(sender);
  };
  // The site must exist before ApplyControlStyle adds the control's style to the site's, so this
  // order is required.
  InitializeSite();
  ApplyControlStyle();
}

TProfDHTMLEdit2::~TProfDHTMLEdit2() {
  // The sinks are detached before the control goes away, so a document that still holds them
  // cannot call HandleEvent on a destroyed control.
  for (auto& handler : FHandlers)
    if (handler) handler->Detach();
  DestroyHandle();
  DestroyControl();
}

// The control answers for IDocHostUIHandler itself, so the browser asks these methods for host
// behaviour; the AddRef follows the COM rule for a returned interface, and every other IID goes to
// the base site.
HRESULT TProfDHTMLEdit2::QueryInterface(REFIID riid, void** object) {
  if (object && riid == IID_IDocHostUIHandler) {
    *object = static_cast<IDocHostUIHandler*>(this);
    AddRef();
    return S_OK;
  }
  return TProfOleControl::QueryInterface(riid, object);
}

void TProfDHTMLEdit2::InitControlData() {
  TControlData& data = BrowserControlData();
  // Measured from the TWinControl base, not from this: with several base classes the two addresses
  // can differ, and the offset must be relative to the base the site uses.
  data.EventsOffset =
      reinterpret_cast<char*>(FEvents.data()) - reinterpret_cast<char*>(static_cast<TWinControl*>(this));
  SetControlData(&data);
}

// True while designing or streaming in from a form; the property setters then only store values
// and leave the engine alone.
bool TProfDHTMLEdit2::AtDesignOrLoad() const {
  const TComponentState state = GetComponentState();
  return state.Contains(csLoading) || state.Contains(csDesigning);
}

void TProfDHTMLEdit2::Loaded() {
  TCustomProfDHTMLEdit::Loaded();
  // At design time no runtime start is made, so the browser is not navigated there.
  if (!GetComponentState().Contains(csDesigning)) InitializeRuntime();
}

// The browser's first document is a navigation to about:blank of its own; a control
// read from a form asks for it once more, as the browser expects of its host.
void TProfDHTMLEdit2::InitializeRuntime() { Navigate(u"about:blank"); }

// Null instead of an exception when there is no OLE object or it lacks IWebBrowser2; each caller
// chooses to throw or to answer empty.
ComPtr<IWebBrowser2> TProfDHTMLEdit2::Browser() {
  ComPtr<IWebBrowser2> browser;
  if (IOleObject* object = GetOleObjectInterface()) ComPtr<IOleObject>(object).As(&browser);
  return browser;
}

void TProfDHTMLEdit2::Navigate(const WideString& url) {
  ComPtr<IWebBrowser2> browser = Browser();
  if (!browser) throw EOleSysError("The browser is not available", E_UNEXPECTED);
  // The four empty variants leave the flags, target frame, post data and headers of Navigate
  // unset.
  OleVariant empty[4];
  const HRESULT hr = browser->Navigate(url.c_str(), &empty[0], &empty[1], &empty[2], &empty[3]);
  if (FAILED(hr)) throw EOleSysError({}, hr);
}

void TProfDHTMLEdit2::WndProc(TMessage& message) {
  // Focus stays where the browser put it: the site's own focus handling does not run.
  if (message.Msg == WM_SETFOCUS) return;
  TCustomProfDHTMLEdit::WndProc(message);
}

AnsiString TProfDHTMLEdit2::GetAbout() { return "Larkspool HTML editing control 2, version 2.0 Preview"; }

// --- Document access -------------------------------------------------------------------

bool TProfDHTMLEdit2::GetDOM(THtmlDocument& document) {
  document = nullptr;
  // A busy browser is not asked, so a document in the middle of a load is not handed out; any
  // exception ends as false with a null document, so this getter never raises.
  if (GetBusy()) return false;
  try {
    document = ReadDOM();
  } catch (...) {
    document = nullptr;
  }
  return static_cast<bool>(document);
}

THtmlDocument TProfDHTMLEdit2::ReadDOM() {
  ComPtr<IWebBrowser2> browser = Browser();
  if (!browser) throw EOleSysError("The browser is not available", E_UNEXPECTED);
  ComPtr<IDispatch> dispatch;
  const HRESULT hr = browser->get_Document(dispatch.ReleaseAndGetAddressOf());
  // get_Document can succeed yet return null before the first document exists; that case is raised
  // as E_UNEXPECTED, unlike GetDOM, which answers false.
  if (FAILED(hr) || !dispatch) throw EOleSysError({}, FAILED(hr) ? hr : E_UNEXPECTED);
  THtmlDocument document;
  if (FAILED(dispatch.As(&document))) throw EOleSysError({}, E_NOINTERFACE);
  return document;
}

Document* TProfDHTMLEdit2::Model() {
  // ModelOf turns the COM document into the Document model used below; a null model is raised like
  // a ReadDOM failure, so callers handle both in one catch.
  Document* model = ModelOf(ReadDOM());
  if (!model) throw EOleSysError({}, E_UNEXPECTED);
  return model;
}

void TProfDHTMLEdit2::ReadyStateChangeHandler(TObject*) {
  try {
    (void)ReadDOM()->GetReadyState();
  } catch (const Exception&) {
    // The ready state is read only to keep the document current; a failure changes nothing.
  }
}

// Empty text when there is no document or no model, never an exception.
WideString TProfDHTMLEdit2::GetEngineTitle() {
  THtmlDocument document;
  if (!GetDOM(document) || !ModelOf(document)) return {};
  return ModelOf(document)->GetTitle();
}

// --- Completion of loads -------------------------------------------------------------------

void TProfDHTMLEdit2::RestoreEditMode() {
  // Editing comes back only when neither design-time browse mode nor a runtime SetBrowseMode(true)
  // asked for browsing; design mode is written only when it is not already "On", since DoClearUndo
  // shows that switching it afresh clears the undo history.
  if (FDesignBrowseMode || FBrowseChosen) return;
  Document* model = Model();
  if (model->GetDesignMode() != u"On") model->SetDesignMode(u"on");
}

// After a completed load: glyphs again, fresh sinks, a new change log.
void TProfDHTMLEdit2::Finish() {
  // Glyphs are set through commands on the current document, so each newly loaded document needs
  // them again when ShowDetails was chosen.
  if (FShowDetails) DoSetShowDetails(true);
  // AttachEvents comes first: it stores the load count that later completions compare with and
  // clears the modified flag before the change log is made.
  AttachEvents();
  CreateChangeLog();
}

void TProfDHTMLEdit2::DocumentCompleteHandler(TObject*) {
  // The reason is taken and cleared first, so that a wait for the reason to be consumed ends even
  // when a later step throws, and a load started from a handler below can set its own.
  const TProfDHTMLEditDocumentCompleteReason reason = FReason;
  FReason = dcrUndefined;
  bool replaced = false;
  try {
    // The document counts as replaced when its load count differs from the one AttachEvents
    // stored; for example 3 stored and 4 now means new sinks are needed.
    replaced = Model()->GetLoadCount() != FLoadCount;
  } catch (const Exception&) {
    // Without a document the completion is taken as no replacement.
  }
  try {
    switch (reason) {
      case dcrUndefined:
        // A load nobody asked for (or a mode switch): a new document still needs
        // its sinks and its change log.
        if (replaced) {
          AttachEvents();
          CreateChangeLog();
        }
        break;
      // Design mode is forced on unless browse mode was chosen at design time; OnCreate is raised
      // before Finish attaches the sinks.
      case dcrCreate:
        if (!FDesignBrowseMode) Model()->SetDesignMode(u"on");
        Raise(OnCreate);
        Finish();
        break;
      case dcrTimeout:
        FSourceLoaded = false;
        // A timed-out load has no source of its own, so FSourceLoaded is cleared and editing
        // restored.
        RestoreEditMode();
        Raise(OnTimeout);
        Finish();
        break;
      // These loads (source, file, open dialog) do not call RestoreEditMode; only the navigating
      // reasons below and dcrTimeout do.
      case dcrSetSource:
      case dcrSetSource3:
      case dcrLoadFromFile:
      case dcrOpenDialog:
        FSourceLoaded = true;
        Finish();
        break;
      case dcrLoadURL:
        FSourceLoaded = true;
        RestoreEditMode();
        Finish();
        break;
      case dcrNewDocument:
        FSourceLoaded = false;
        RestoreEditMode();
        Finish();
        break;
      case dcrSetBaseURL:
        Raise(OnSetBaseURL);
        // The reload replaced the document: without new sinks its events and edits
        // would no longer reach the control.
        if (replaced) {
          AttachEvents();
          CreateChangeLog();
        }
        break;
      // Every other reason, such as dcrStop or dcrClearUndo, reattaches without checking for
      // replacement and marks the source as not loaded.
      default:
        FSourceLoaded = false;
        AttachEvents();
        CreateChangeLog();
        break;
    }
  } catch (const Exception&) {
    // The engine refusing the completion's steps leaves the control as the steps before left it.
  }
}

void TProfDHTMLEdit2::AttachEvents() {
  // Old sinks are detached first, so events that an earlier document still sends never reach
  // HandleEvent.
  for (auto& handler : FHandlers)
    if (handler) handler->Detach();
  THtmlDocument document = ReadDOM();
  auto events = document.As<IHTMLDocument3>();
  if (!events) throw EOleSysError({}, E_NOINTERFACE);
  for (size_t i = 0; i < FHandlers.size(); ++i) {
    FHandlers[i] = MakeComObject<TProfDHTMLEdit2EventHandler>(this, kAttached[i].Event);
    VARIANT_BOOL attached = VARIANT_FALSE;
    // The result of attachEvent is not checked: an event the document refuses leaves that sink
    // silent without an error.
    events->attachEvent(kAttached[i].Name, FHandlers[i].Get(), &attached);
  }
  // The stored load count is the one DocumentCompleteHandler compares against to tell whether the
  // document was replaced.
  if (Document* model = ModelOf(document)) FLoadCount = model->GetLoadCount();
  // The freshly attached document begins unmodified from the control's point of view.
  if (GetModified()) DoSetModified(false);
}

void TProfDHTMLEdit2::HandleEvent(TDHTMLEvent event) {
  // Each attached event goes to the framework handler of the same kind; an event outside kAttached
  // falls to default and does nothing.
  switch (event) {
    case _onblur: BlurHandler(this); break;
    case _onclick: ClickHandler(this); break;
    case _ondblclick: DblClickHandler(this); break;
    case _onkeydown: KeyDownHandler(this); break;
    case _onkeypress: KeyPressHandler(this); break;
    case _onkeyup: KeyUpHandler(this); break;
    case _onmousedown: MouseDownHandler(this); break;
    case _onmousemove: MouseMoveHandler(this); break;
    case _onmouseout: MouseOutHandler(this); break;
    case _onmouseover: MouseOverHandler(this); break;
    case _onmouseup: MouseUpHandler(this); break;
    case _onreadystatechange: ReadyStateChangeHandler(this); break;
    default: break;
  }
}

// --- IDocHostUIHandler -----------------------------------------------------------------------

HRESULT TProfDHTMLEdit2::ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) { return S_OK; }

HRESULT TProfDHTMLEdit2::GetHostInfo(DOCHOSTUIINFO* info) {
  if (!info) return E_POINTER;
  info->cbSize = 12;
  // Four options each add one flag; for example FUseDivOnCarriageReturn true and FScrollBars false
  // give DOCHOSTUIFLAG_DIV_BLOCKDEFAULT | DOCHOSTUIFLAG_SCROLL_NO.
  info->dwFlags = (FUseDivOnCarriageReturn ? DOCHOSTUIFLAG_DIV_BLOCKDEFAULT : 0) |
                  (FFlat ? DOCHOSTUIFLAG_NO3DBORDER : 0) | (FScrollBars ? 0 : DOCHOSTUIFLAG_SCROLL_NO) |
                  (FFlatScrollBars ? DOCHOSTUIFLAG_FLAT_SCROLLBAR : 0);
  info->dwDoubleClick = 0;
  return S_OK;
}

HRESULT TProfDHTMLEdit2::ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                                IOleInPlaceUIWindow*) {
  return S_FALSE;
}
HRESULT TProfDHTMLEdit2::HideUI() { return kNotImplemented; }
HRESULT TProfDHTMLEdit2::UpdateUI() {
  // The browser's signal that its state changed is passed on as the control's display-changed
  // handler.
  DisplayChangedHandler(this);
  return S_OK;
}
// The same method is the in-place frame's: the frame's answer stands for both.
HRESULT TProfDHTMLEdit2::EnableModeless(BOOL enable) { return TProfOleControl::EnableModeless(enable); }
HRESULT TProfDHTMLEdit2::OnDocWindowActivate(BOOL) { return kNotImplemented; }
HRESULT TProfDHTMLEdit2::OnFrameWindowActivate(BOOL) { return kNotImplemented; }
HRESULT TProfDHTMLEdit2::ResizeBorder(const RECT*, IOleInPlaceUIWindow*, BOOL) { return kNotImplemented; }
HRESULT TProfDHTMLEdit2::TranslateAccelerator(MSG*, const GUID*, DWORD) { return kNotImplemented; }
HRESULT TProfDHTMLEdit2::GetOptionKeyPath(LPOLESTR* key, DWORD) {
  // Out pointers are cleared before each refusal, so the browser never reads an unset value.
  if (key) *key = nullptr;
  return kNotImplemented;
}
HRESULT TProfDHTMLEdit2::GetDropTarget(IDropTarget*, IDropTarget** result) {
  if (result) *result = nullptr;
  return kNotImplemented;
}
HRESULT TProfDHTMLEdit2::GetExternal(IDispatch** external) {
  if (external) *external = nullptr;
  return kNotImplemented;
}
HRESULT TProfDHTMLEdit2::TranslateUrl(DWORD, OLECHAR*, OLECHAR** result) {
  if (result) *result = nullptr;
  // S_FALSE with a null result leaves the address as the engine had it; FilterDataObject below
  // does the same for the data object.
  return S_FALSE;
}
HRESULT TProfDHTMLEdit2::FilterDataObject(IDataObject*, IDataObject** result) {
  if (result) *result = nullptr;
  return S_FALSE;
}

// --- Modified state, undo, browse mode, details ------------------------------------------------

bool TProfDHTMLEdit2::GetModifiedFlag() {
  try {
    auto file = ReadDOM().As<IPersistFile>();
    // Dirty only when IsDirty answers exactly S_OK; S_FALSE, a missing IPersistFile or any
    // exception reads as unmodified.
    return file && file->IsDirty() == S_OK;
  } catch (...) {
    return false;
  }
}

void TProfDHTMLEdit2::DoSetModified(bool value) {
  try {
    THtmlDocument document = ReadDOM();
    (void)IdFlags(document, IDM_SETDIRTY);
    OleVariant in(value);
    IdExec(document, IDM_SETDIRTY, OLECMDEXECOPT_DODEFAULT, &in);
  } catch (const Exception&) {
    // The engine refusing the flag leaves it as it was.
  }
}

// The undo history is cleared by switching design mode off and on, which loses the selection; it
// is read first and restored after, for example start 5 and length 3 give SetSelStart(5), then
// SetSelLength(3).
bool TProfDHTMLEdit2::DoClearUndo(TProfDHTMLEditDocumentCompleteReason) {
  THtmlDocument document;
  if (!GetDOM(document) || !ModelOf(document)) return false;
  try {
    const Integer start = GetSelStart();
    const Integer length = GetSelLength();
    ModelOf(document)->SetDesignMode(u"off");
    ModelOf(document)->SetDesignMode(u"on");
    SetSelStart(start);
    // A length of 0 leaves only a caret at the start, so the length is set only when it is
    // nonzero.
    if (length != 0) SetSelLength(length);
    return true;
  } catch (...) {
    return false;
  }
}

bool TProfDHTMLEdit2::RuntimeBrowseMode() {
  try {
    // Any design mode other than "On", or a failure to read it, counts as browse mode, so editing
    // checks such as CanInsertTable refuse.
    return Model()->GetDesignMode() != u"On";
  } catch (...) {
    return true;
  }
}

// While designing or loading the stored value is returned and the engine is not asked.
bool TProfDHTMLEdit2::GetBrowseMode() { return AtDesignOrLoad() ? FDesignBrowseMode : RuntimeBrowseMode(); }

void TProfDHTMLEdit2::SetBrowseMode(bool Value) {
  if (AtDesignOrLoad()) {
    FDesignBrowseMode = Value;
    return;
  }
  // The choice is stored before the early return, so RestoreEditMode respects it even when the
  // engine is already in the requested mode.
  FBrowseChosen = Value;
  if (Value == RuntimeBrowseMode()) return;
  const HWND window = GetWindowHandle();
  if (!window) return;
  const LRESULT result = SendMessage(window, WM_COMMAND, Value ? IDM_BROWSEMODE : IDM_EDITMODE, 0);
  // OnSetBrowseMode is raised only when the command returned 0 and the mode read back equals the
  // request.
  if (result == 0 && RuntimeBrowseMode() == Value) Raise(OnSetBrowseMode);
}

void TProfDHTMLEdit2::SetShowDetails(bool Value) {
  FShowDetails = Value;
  // While designing or loading only the value is kept; Finish applies ShowDetails to each
  // completed document.
  if (!AtDesignOrLoad()) DoSetShowDetails(Value);
}

void TProfDHTMLEdit2::SetShowBorders(bool Value) {
  FShowBorders = Value;
  if (!AtDesignOrLoad()) DoSetShowBorders(Value);
}

WideString TProfDHTMLEdit2::GlyphTableText() {
  struct Glyph {
    const char16_t* Tag;
    const char16_t* Resource;
    const char16_t* Numbers;
  };
  static constexpr Glyph kGlyphs[14] = {
      {u"p", u"IDR_pbgn", u"0^^%%3^^%%3^^%%4^^%%20^^%%15^^%%20^^%%15"},
      {u"p", u"IDR_pend", u"1^^%%3^^%%3^^%%4^^%%20^^%%15^^%%20^^%%15"},
      {u"div", u"IDR_divbgn", u"0^^%%3^^%%3^^%%4^^%%43^^%%14^^%%43^^%%14"},
      {u"div", u"IDR_divend", u"1^^%%3^^%%3^^%%4^^%%43^^%%14^^%%43^^%%14"},
      {u"span", u"IDR_spanbgn", u"0^^%%3^^%%3^^%%4^^%%43^^%%14^^%%43^^%%14"},
      {u"span", u"IDR_spanend", u"1^^%%3^^%%3^^%%4^^%%43^^%%14^^%%43^^%%14"},
      {u"form", u"IDR_formbgn", u"0^^%%3^^%%3^^%%4^^%%43^^%%14^^%%43^^%%14"},
      {u"form", u"IDR_formend", u"1^^%%3^^%%3^^%%4^^%%43^^%%14^^%%43^^%%14"},
      {u"comment", u"IDR_comments", u"0^^%%3^^%%3^^%%4^^%%20^^%%15^^%%20^^%%15"},
      {u"br", u"IDR_br", u"0^^%%3^^%%3^^%%4^^%%20^^%%15^^%%20^^%%15"},
      {u"style", u"IDR_style", u"0^^%%3^^%%3^^%%4^^%%20^^%%15^^%%20^^%%15"},
      {u"script", u"IDR_clientsc", u"0^^%%3^^%%3^^%%4^^%%20^^%%15^^%%20^^%%15"},
      {u"img", u"IDR_anchorwi", u"0^^%%0^^%%3^^%%4^^%%20^^%%15^^%%20^^%%15"},
      {u"img", u"IDR_anchorwi", u"0^^%%2^^%%3^^%%4^^%%20^^%%15^^%%20^^%%15"},
  };
  const WideString path = AnsiToWide(ParamStr0());
  WideString text;
  for (const Glyph& g : kGlyphs)
    text += WideString(u"%%") + g.Tag + u"^^%%res://" + path + u"/GIF/" + g.Resource + u"^^%%" + g.Numbers + u"^^**";
  return text;
}

void TProfDHTMLEdit2::DoSetShowDetails(bool Value) {
  WithDocument(this, false, [&](THtmlDocument& d, Document&) {
    // Showing replaces the glyph table and then turns glyphs on; hiding only empties the table.
    if (Value) {
      OleVariant table(GlyphTableText());
      IdExec(d, IDM_REPLACEGLYPHTABLE, OLECMDEXECOPT_DODEFAULT, &table);
      OleVariant on(true);
      IdExec(d, IDM_SHOWGLYPHS, OLECMDEXECOPT_DODEFAULT, &on);
    } else {
      IdExec(d, IDM_EMPTYGLYPHTABLE);
    }
    return true;
  });
}

void TProfDHTMLEdit2::DoSetShowBorders(bool Value) {
  WithDocument(this, false, [&](THtmlDocument& d, Document&) {
    OleVariant in(Value);
    return IdExec(d, IDM_SHOWZEROBORDERS, OLECMDEXECOPT_DODEFAULT, &in);
  });
}

// --- Sources, files, addresses ---------------------------------------------------------------------

void TProfDHTMLEdit2::private_SetSource(const WideString& param) {
  // UTF-16 little-endian with its byte-order mark, so the engine reads it as UTF-16.
  TMemoryStream stream;
  // Room for the two-byte mark and two bytes per code unit, for example "ab" gives 6 bytes, each
  // unit written low byte first.
  stream.SetSize(2 + 2 * static_cast<Int64>(param.size()));
  const unsigned char mark[2] = {0xFF, 0xFE};
  stream.Write(mark, 2);
  for (char16_t c : param) {
    const unsigned char bytes[2] = {static_cast<unsigned char>(c & 0xFF), static_cast<unsigned char>(c >> 8)};
    stream.Write(bytes, 2);
  }
  // Rewound so Load reads from the mark; the adapter refers to the stream on this frame rather
  // than owning it.
  stream.Seek(0, soBeginning);
  auto persist = ReadDOM().As<IPersistStreamInit>();
  if (!persist) throw EOleSysError({}, E_NOINTERFACE);
  ComPtr<TStreamAdapter> adapter = MakeComObject<TStreamAdapter>(&stream, soReference);
  persist->Load(adapter.Get());
}

WideString TProfDHTMLEdit2::MSSource() {
  auto persist = ReadDOM().As<IPersistStreamInit>();
  if (!persist) throw EOleSysError({}, E_NOINTERFACE);
  TMemoryStream stream;
  ComPtr<TStreamAdapter> adapter = MakeComObject<TStreamAdapter>(&stream, soReference);
  // The second argument of Save clears the dirty flag only when the document is not modified, so
  // reading the source of a modified document leaves it marked modified.
  persist->Save(adapter.Get(), GetModified() ? FALSE : TRUE);
  const auto* bytes = static_cast<const unsigned char*>(stream.Memory());
  const size_t size = static_cast<size_t>(stream.GetSize());
  // The text is decoded by its leading mark: UTF-16 little-endian, then UTF-8, otherwise the ANSI
  // code page; a trailing odd byte is dropped, for example size 5 reads only bytes 2 and 3.
  if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    WideString text;
    for (size_t i = 2; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    return text;
  }
  if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
    return Utf8TextToWide(AnsiString(reinterpret_cast<const char*>(bytes) + 3, size - 3));
  return AnsiToWide(AnsiString(reinterpret_cast<const char*>(bytes), size));
}

void TProfDHTMLEdit2::private_LoadFromFile(const WideString& param) {
  auto file = ReadDOM().As<IPersistFile>();
  if (!file) throw EOleSysError({}, E_NOINTERFACE);
  file->Load(param.c_str(), 0);
}

void TProfDHTMLEdit2::private_SaveToFile(const WideString& param) {
  auto file = ReadDOM().As<IPersistFile>();
  if (!file) throw EOleSysError({}, E_NOINTERFACE);
  const HRESULT hr = file->Save(param.c_str(), TRUE);
  // A failed save raises with the file name; SaveDialog catches it and answers empty.
  if (FAILED(hr)) throw EOleSysError("Cannot save " + WideToAnsi(param), hr);
}

void TProfDHTMLEdit2::private_LoadURL(const WideString& param) {
  if (GetModified()) DoSetModified(false);
  Navigate(param);
}

void TProfDHTMLEdit2::private_NewDocument(const WideString&) {
  // Acts only while the pending reason is dcrTimeout; for every other reason it does nothing.
  if (FReason != dcrTimeout) return;
  if (GetModified()) DoSetModified(false);
  Navigate(u"about:blank");
}

bool TProfDHTMLEdit2::NewDocument() {
  try {
    if (GetModified()) DoSetModified(false);
    // The reason is set before Navigate so the completion handler sees dcrNewDocument; on failure
    // it goes back to dcrUndefined so no stale reason is left waiting.
    FReason = dcrNewDocument;
    Navigate(u"about:blank");
    return true;
  } catch (...) {
    FReason = dcrUndefined;
    return false;
  }
}

WideString TProfDHTMLEdit2::GetFileName() {
  try {
    auto file = ReadDOM().As<IPersistFile>();
    if (file) {
      LPOLESTR name = nullptr;
      // GetCurFile's name is freed whether or not it is used; only an S_OK answer makes it the
      // result, otherwise the browser's location is tried.
      const HRESULT hr = file->GetCurFile(&name);
      const WideString result = name ? WideString(name) : WideString();
      if (name) CoTaskMemFree(name);
      if (hr == S_OK) return result;
    }
    BSTR location = nullptr;
    if (ComPtr<IWebBrowser2> browser = Browser(); browser && SUCCEEDED(browser->get_LocationURL(&location))) {
      WideString url = BstrToWide(location);
      SysFreeString(location);
      // about:blank, the browser's empty document, reads as no file name.
      return url == u"about:blank" ? WideString() : url;
    }
  } catch (const Exception&) {
    // The engine refusing the address: no base address.
  }
  return {};
}

WideString TProfDHTMLEdit2::GetBaseURL() {
  THtmlDocument document;
  if (!GetDOM(document) || !ModelOf(document)) return {};
  try {
    const ElementList bases = ModelOf(document)->GetElementsByTagName(u"BASE");
    if (bases.empty()) return {};
    // The href of the first BASE element; no BASE or no href gives empty text.
    return bases.front()->GetAttribute(u"href").value_or(WideString());
  } catch (...) {
    return {};
  }
}

void TProfDHTMLEdit2::private_SetBaseURL(const WideString& param) {
  Document* model = Model();
  const ElementList heads = model->GetElementsByTagName(u"head");
  if (heads.empty()) {
    // Leaving with dcrUndefined marks the reason consumed, so the caller's wait ends without a
    // reload.
    FReason = dcrUndefined;  // nothing to change: the wait ends at once
    return;
  }
  Element* base = model->CreateElement(u"BASE");
  base->SetAttribute(u"href", param);
  // Each existing BASE is removed one at a time and the list fetched again, since a removal
  // changes the list; only the new element then remains.
  for (ElementList old = heads.front()->GetElementsByTagName(u"BASE"); !old.empty();
       old = heads.front()->GetElementsByTagName(u"BASE"))
    old.front()->RemoveNode(false);
  heads.front()->AppendChild(base);
  // The document is reloaded from its own source; a source that reads back empty
  // from a document with content would wipe it, so the reload is not made.
  const WideString source = MSSource();
  if (source.empty()) {
    FReason = dcrUndefined;
    return;
  }
  private_SetSource(source);
}

// --- File dialogs -------------------------------------------------------------------------------

AnsiString TProfDHTMLEdit2::OpenDialog(const AnsiString& InitialDir) {
  THtmlDocument document;
  // Without a document no dialog is shown and the answer is empty.
  if (!GetDOM(document)) return {};
  TOpenDialog dialog(nullptr);
  dialog.SetInitialDir(InitialDir);
  dialog.SetFilter("HTML files|*.html;*.htm");
  if (!dialog.Execute()) {
    // On cancel the current file name is answered and OnOpenDialogCancel is raised.
    const AnsiString current = WideToAnsi(GetFileName());
    Raise(OnOpenDialogCancel);
    return current;
  }
  const AnsiString chosen = dialog.GetFileName();
  // OnOpenDialog is raised only when the load completes within the wait, but the chosen name is
  // returned either way.
  if (CallAndWait(document, dcrOpenDialog, &TCustomProfDHTMLEdit::private_LoadFromFile, AnsiToWide(chosen)))
    Raise(OnOpenDialog);
  return chosen;
}

AnsiString TProfDHTMLEdit2::SaveDialog(const AnsiString&) {
  TSaveDialog dialog(nullptr);
  dialog.SetDefaultExt("html");
  dialog.SetFilter("HTML files|*.html;*.htm");
  // A cancelled dialog answers the current file name and saves nothing.
  if (!dialog.Execute()) return WideToAnsi(GetFileName());
  const AnsiString chosen = dialog.GetFileName();
  // The save's result decides: a file that could not be written is no success.
  try {
    private_SaveToFile(AnsiToWide(chosen));
  } catch (...) {
    return {};
  }
  return chosen;
}

// --- Tables on the document ---------------------------------------------------------------------

bool TProfDHTMLEdit2::InsertTable(Integer Rows, Integer Cols, const WideString& Caption) {
  if (!CanInsertTable()) return false;
  // The table HTML is built from the stored table and cell attributes and inserted at the
  // selection like any other HTML.
  return InsertHTML(profdoc::TableInsertHtml(Rows, Cols, Caption, *FTableAttrs, *FTableCellAttrs));
}
bool TProfDHTMLEdit2::CanInsertTable() { return !RuntimeBrowseMode() && CanGetDOM(); }

// Each expansion defines a method that runs the profdoc function of the same name on the document
// model, passing false as WithDocument's second argument.
#define LARK_DOC_TABLE(Name)                                                                            \
  bool TProfDHTMLEdit2::Name() {                                                                       \
    return WithDocument(this, false, [](THtmlDocument&, Document& m) { return profdoc::Name(m); }); \
  }
LARK_DOC_TABLE(IsTableSelected)
LARK_DOC_TABLE(TableInsertRow)
LARK_DOC_TABLE(CanTableInsertRow)
LARK_DOC_TABLE(TableDeleteRow)
LARK_DOC_TABLE(CanTableDeleteRow)
LARK_DOC_TABLE(TableInsertColumn)
LARK_DOC_TABLE(CanTableInsertColumn)
LARK_DOC_TABLE(TableDeleteColumn)
LARK_DOC_TABLE(CanTableDeleteColumn)
LARK_DOC_TABLE(TableInsertCell)
LARK_DOC_TABLE(CanTableInsertCell)
LARK_DOC_TABLE(TableDeleteCell)
LARK_DOC_TABLE(CanTableDeleteCell)
LARK_DOC_TABLE(TableSplitCell)
LARK_DOC_TABLE(CanTableSplitCell)
LARK_DOC_TABLE(TableMergeCells)
LARK_DOC_TABLE(CanTableMergeCells)
#undef LARK_DOC_TABLE
