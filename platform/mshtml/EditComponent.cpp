// The editing component as a COM object: its class registration, construction, the
// events it fires, its layout, the OLE object and control interfaces, its connection
// points, the document object and the test knobs. The load jobs, the settings, the
// commands and the change logs have sources of their own (EditComponent_*.cpp).
#include "platform/mshtml/EditComponent.h"

#include <algorithm>
#include <set>

#include "platform/mshtml/EditComponentInternal.h"
#include "platform/mshtml/SimHooks.h"
#include "platform/ole/Com.h"
#include "platform/rtl/NoDestructor.h"
#include "platform/win/Messages.h"
#include "platform/win/Window.h"

namespace mshtml {

namespace editcomponent {

// One Knobs for the whole process, built on first use and never destroyed, so the sim functions
// below and every component read and write the same settings, even late in shutdown.
Knobs& TheKnobs() {
  static NoDestructor<Knobs> knobs;
  return *knobs;
}

// Converts a copy to VT_BOOL and leaves the caller's VARIANT untouched; on failure it returns the
// conversion's code and *out is not written. Any nonzero boolVal counts as true.
HRESULT AsBool(const VARIANT& v, bool* out) {
  VARIANT c;
  VariantInit(&c);
  const HRESULT hr = VariantChangeType(&c, &v, 0, VT_BOOL);
  if (FAILED(hr)) return hr;
  *out = c.boolVal != 0;
  return S_OK;
}
// Same pattern as AsBool, with VT_I4: a failed conversion returns its code and leaves *out as it
// was.
HRESULT AsInt(const VARIANT& v, Integer* out) {
  VARIANT c;
  VariantInit(&c);
  const HRESULT hr = VariantChangeType(&c, &v, 0, VT_I4);
  if (FAILED(hr)) return hr;
  *out = c.lVal;
  return S_OK;
}
// flags go straight to VariantChangeType. A null BSTR result becomes an empty string. The length
// comes from SysStringLen, so embedded nulls survive, and VariantClear frees the converted BSTR
// once it has been copied.
HRESULT AsText(const VARIANT& v, WideString* out, Word flags) {
  VARIANT c;
  VariantInit(&c);
  const HRESULT hr = VariantChangeType(&c, &v, flags, VT_BSTR);
  if (FAILED(hr)) return hr;
  *out = c.bstrVal ? WideString(c.bstrVal, SysStringLen(c.bstrVal)) : WideString();
  VariantClear(&c);
  return S_OK;
}

// Reports no type information, so dispatch clients can reach members only through Invoke by
// DISPID.
HRESULT NoTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  return S_OK;
}
// Nulls the out pointer before failing, so a caller that ignores the HRESULT never releases
// garbage.
HRESULT NoTypeInfo(ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}

// A write error returns its own code; a short write that still succeeded is reported as
// STG_E_MEDIUMFULL.
HRESULT WriteAll(IStream* stream, const std::string& bytes) {
  if (!stream) return E_POINTER;
  ULONG written = 0;
  const HRESULT hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  if (FAILED(hr)) return hr;
  return written == bytes.size() ? S_OK : STG_E_MEDIUMFULL;
}

}  // namespace editcomponent

using editcomponent::kChangeFlushMessage;
using editcomponent::kDisplayChangedMessage;
using editcomponent::kJobMessage;
using editcomponent::TheKnobs;

namespace {

// Every live component, so that releasing a hold reaches them.
std::set<EditComponent*>& Live() {
  static NoDestructor<std::set<EditComponent*>> live;
  return *live;
}

// Aggregation is refused. The local ComPtr drops its reference on return, so the object survives
// only through the interface handed out; if QueryInterface fails, the object dies and *object
// stays null.
HRESULT CreateEditComponent(IUnknown* outer, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  ComPtr<EditComponent> component = MakeComObject<EditComponent>();
  return component->QueryInterface(riid, object);
}

// The same class as the editor, built with the browser flag: it starts at about:blank, its loads
// are navigations, and it fires through the browser event path.
HRESULT CreateWebBrowser(IUnknown* outer, REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  ComPtr<EditComponent> browser = MakeComObject<EditComponent>(true);
  return browser->QueryInterface(riid, object);
}

}  // namespace

}  // namespace mshtml

// Both class ids create EditComponent and differ only in the constructor's browser flag.
void RegisterHtmlEngineClasses() {
  RegisterComClass(mshtml::CLSID_DHTMLEdit, mshtml::CreateEditComponent);
  RegisterComClass(mshtml::CLSID_WebBrowser, mshtml::CreateWebBrowser);
}

namespace mshtml {

// --- construction ---

EditComponent::EditComponent(bool browser)
    : document_(std::make_unique<Document>()), docObject_(MakeComObject<DocumentObject>(this)) {
  browser_ = browser;
  if (browser_) location_ = u"about:blank";  // what a browser shows before its first navigation
  // Registered here and removed first in the destructor, so HoldEditLoads(false) can reach every
  // component that has a parked load.
  Live().insert(this);
  document_->LoadHTML(u"<P>&nbsp;</P>");
  // The hooks are installed after the initial LoadHTML, so that load triggers neither
  // DocumentChanged nor DesignModeWritten.
  document_->OnChange = [this] { DocumentChanged(); };
  document_->OnDesignModeChange = [this](const WideString& before) { DesignModeWritten(before); };
  // Taken after the initial load, so the starting content is the baseline the change count is
  // measured against.
  savedChangeCount_ = document_->GetChangeCount();
  // A hidden window carries deferred work: posted messages run on a later pass of the message
  // loop, never inside the call that posted them. Each posted flag is cleared before its handler
  // runs, so a change made by a handler can post again.
  jobWindow_ = AllocateHWnd([this](TMessage& m) {
    if (m.Msg == kJobMessage) {
      OnJobMessage();
    } else if (m.Msg == kDisplayChangedMessage) {
      displayChangedPosted_ = false;
      Fire(DISPID_EV_DISPLAYCHANGED);
    } else if (m.Msg == kChangeFlushMessage) {
      changeFlushPosted_ = false;
      NotifyChangeLogs();
    } else {
      // Any message the component does not own gets the default window handling.
      m.Result = DefWindowProc(jobWindow_, m.Msg, m.WParam, m.LParam);
    }
  });
  // Busy until the first document has loaded (at in-place activation).
  job_ = std::make_unique<LoadJob>();
  job_->What = LoadJob::Markup;
  job_->Html = u"<P>&nbsp;</P>";
  job_->Held = true;  // parked until activation posts it
  // A browser's first load counts as a navigation; an editor's does not.
  job_->Navigation = browser_;
}

// Leaving Live() first keeps HoldEditLoads away from a half-destroyed object. Change logs and the
// document object are detached so that, if a host still holds them, they stop calling back here.
// The document hooks are cleared because their lambdas capture this.
EditComponent::~EditComponent() {
  Live().erase(this);
  DestroyWindows();
  if (jobWindow_) DeallocateHWnd(jobWindow_);
  for (ChangeLog* log : changeLogs_) log->Detach();
  changeLogs_.clear();
  docObject_->Detach();
  document_->OnChange = nullptr;
  document_->OnDesignModeChange = nullptr;
  events_.UnadviseAll();
  browserEvents_.UnadviseAll();
  attached_.clear();
  propertySinks_.UnadviseAll();
}

// IDispatch, IOleWindow and IPersist are reachable through several bases, so each is cast through
// one chosen interface to avoid an ambiguous conversion; other IIDs yield null.
void* EditComponent::QueryInterfaceExtra(REFIID riid) {
  if (riid == IID_IDispatch) return static_cast<IDispatch*>(static_cast<IDHTMLEdit*>(this));
  if (riid == IID_IOleWindow) return static_cast<IOleWindow*>(static_cast<IOleInPlaceObject*>(this));
  if (riid == IID_IPersist) return static_cast<IPersist*>(static_cast<IPersistStreamInit*>(this));
  return nullptr;
}

// The match is exact: a designMode of "on" or "ON" does not count as design mode.
bool EditComponent::DesignMode() const { return document_->GetDesignMode() == u"On"; }

void EditComponent::Fire(DISPID id, VARIANT* args, UINT count) {
  // The extra reference keeps the component alive if a sink releases its last reference during the
  // event.
  ComPtr<IDHTMLEdit> hold(this);
  if (browser_) {
    BrowserFire(id, args, count);
    return;
  }
  events_.FireDispatch(id, args, count);
}

// The old layout's viewport size is read before the layout is replaced, and the new layout gets
// the stored image loader and glyph setting. If a document window exists, its client rectangle
// overrides the carried size; with neither an old layout nor a window, the viewport is 0 by 0.
void EditComponent::MakeLayout() {
  Integer width = 0, height = 0;
  if (layout_) {
    width = layout_->GetViewportWidth();
    height = layout_->GetViewportHeight();
  }
  layout_ = std::make_unique<Layout>(document_.get());
  if (imageLoader_) layout_->SetImageLoader(imageLoader_);
  layout_->SetShowGlyphs(showDetails_);
  SyncGlyphs();
  layout_->SetViewport(width, height);
  if (docWindow_) {
    const RECT r = ClientRect();
    layout_->SetViewport(r.right - r.left, r.bottom - r.top);
  }
}

// The loader is kept for every layout MakeLayout builds later. It is also applied to the current
// layout, and the window is repainted so images are drawn with it.
void EditComponent::SetImageLoader(ImageLoader loader) {
  imageLoader_ = std::move(loader);
  if (layout_) {
    layout_->SetImageLoader(imageLoader_);
    layout_->Invalidate();
  }
  if (docWindow_) InvalidateRect(docWindow_, nullptr, TRUE);
}

// --- IOleObject ---

HRESULT EditComponent::SetClientSite(IOleClientSite* site) {
  // Kept for DoVerb, which falls back to it when the verb supplies no site.
  clientSite_ = site;
  return S_OK;
}
HRESULT EditComponent::GetClientSite(IOleClientSite** site) {
  if (site == nullptr) return E_POINTER;
  return clientSite_.CopyTo(site);
}
HRESULT EditComponent::SetHostNames(LPCOLESTR, LPCOLESTR) { return S_OK; }
// The save option is ignored: closing always deactivates in place and succeeds.
HRESULT EditComponent::Close(DWORD) {
  InPlaceDeactivate();
  return S_OK;
}
HRESULT EditComponent::SetMoniker(DWORD, IMoniker*) { return E_NOTIMPL; }
HRESULT EditComponent::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
  if (moniker) *moniker = nullptr;
  return E_NOTIMPL;
}
HRESULT EditComponent::InitFromData(IDataObject*, BOOL, DWORD) { return E_NOTIMPL; }
HRESULT EditComponent::GetClipboardData(DWORD, IDataObject** data) {
  if (data) *data = nullptr;
  return E_NOTIMPL;
}
// Show, primary and in-place activate all activate without UI activation; UIACTIVATE also
// UI-activates. HIDE only hides the outer window and stays active. Unknown verbs get
// OLEOBJ_S_INVALIDVERB, which is a success code.
HRESULT EditComponent::DoVerb(LONG verb, MSG*, IOleClientSite* site, LONG, HWND parent, const RECT* position) {
  switch (verb) {
    case OLEIVERB_INPLACEACTIVATE:
    case OLEIVERB_SHOW:
    case OLEIVERB_PRIMARY:
      return ActivateInPlace(site ? site : clientSite_.Get(), parent, position, false);
    case OLEIVERB_UIACTIVATE:
      return ActivateInPlace(site ? site : clientSite_.Get(), parent, position, true);
    case OLEIVERB_HIDE:
      if (outerWindow_) ShowWindow(outerWindow_, SW_HIDE);
      return S_OK;
    default:
      return OLEOBJ_S_INVALIDVERB;
  }
}
HRESULT EditComponent::EnumVerbs(IEnumOLEVERB** verbs) {
  if (verbs) *verbs = nullptr;
  return E_NOTIMPL;
}
HRESULT EditComponent::Update() { return S_OK; }
HRESULT EditComponent::IsUpToDate() { return S_OK; }
HRESULT EditComponent::GetUserClassID(CLSID* clsid) { return GetClassID(clsid); }
HRESULT EditComponent::GetUserType(DWORD, LPOLESTR* userType) {
  if (userType) *userType = nullptr;
  return E_NOTIMPL;
}
// Only the content aspect is stored. A zero size is accepted; a negative one is rejected and the
// old extent stays.
HRESULT EditComponent::SetExtent(DWORD aspect, SIZEL* size) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (size == nullptr) return E_POINTER;
  if (size->cx < 0 || size->cy < 0) return E_INVALIDARG;
  extent_ = *size;
  return S_OK;
}
HRESULT EditComponent::GetExtent(DWORD aspect, SIZEL* size) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (size == nullptr) return E_POINTER;
  *size = extent_;
  return S_OK;
}
HRESULT EditComponent::Advise(IAdviseSink*, DWORD* connection) {
  if (connection) *connection = 0;
  return E_NOTIMPL;
}
HRESULT EditComponent::Unadvise(DWORD) { return E_NOTIMPL; }
HRESULT EditComponent::EnumAdvise(IEnumSTATDATA** advises) {
  if (advises) *advises = nullptr;
  return E_NOTIMPL;
}
// *status is zeroed before the aspect check, so a wrong aspect leaves 0. SETCLIENTSITEFIRST asks
// containers to call SetClientSite before anything else.
HRESULT EditComponent::GetMiscStatus(DWORD aspect, DWORD* status) {
  if (status == nullptr) return E_POINTER;
  *status = 0;
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  *status = OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT | OLEMISC_ACTIVATEWHENVISIBLE |
            OLEMISC_SETCLIENTSITEFIRST;
  return S_OK;
}
HRESULT EditComponent::SetColorScheme(LOGPALETTE*) { return E_NOTIMPL; }

// --- IOleControl ---

HRESULT EditComponent::GetControlInfo(CONTROLINFO* info) {
  if (info == nullptr) return E_POINTER;
  info->hAccel = 0;
  info->cAccel = 0;
  // CTRLINFO_EATS_RETURN keeps Enter with the control instead of the container's default button,
  // which the editor needs because Enter ends a paragraph.
  info->dwFlags = CTRLINFO_EATS_RETURN;
  return S_OK;
}
HRESULT EditComponent::OnMnemonic(MSG*) { return E_NOTIMPL; }
HRESULT EditComponent::OnAmbientPropertyChange(DISPID) { return S_OK; }
HRESULT EditComponent::FreezeEvents(BOOL) { return S_OK; }

// --- connection points ---

HRESULT EditComponent::EnumConnectionPoints(IEnumConnectionPoints** points) {
  if (points) *points = nullptr;
  return E_NOTIMPL;
}
// A browser exposes the browser events and an editor the DHTMLEdit events; both also offer
// IPropertyNotifySink.
HRESULT EditComponent::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
  if (browser_) return FindConnectionPointIn({&browserEvents_, &propertySinks_}, iid, point);
  return FindConnectionPointIn({&events_, &propertySinks_}, iid, point);
}

// --- the document object ---

void* DocumentObject::QueryInterfaceExtra(REFIID riid) {
  // IDispatch and IPersist are reached through one chosen base each, as in
  // EditComponent::QueryInterfaceExtra.
  if (riid == IID_IDispatch) return static_cast<IDispatch*>(static_cast<IHTMLDocument2*>(this));
  if (riid == IID_IPersist) return static_cast<IPersist*>(static_cast<IPersistStreamInit*>(this));
  return nullptr;
}
HRESULT DocumentObject::GetTypeInfoCount(UINT* count) { return editcomponent::NoTypeInfoCount(count); }
HRESULT DocumentObject::GetTypeInfo(UINT, LCID, ITypeInfo** info) { return editcomponent::NoTypeInfo(info); }
HRESULT DocumentObject::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
// Every DISPID is unknown here; hosts reach the document through the IHTMLDocument2 methods
// instead.
HRESULT DocumentObject::Invoke(DISPID, REFIID, LCID, Word, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return DISP_E_MEMBERNOTFOUND;
}
// owner_ is null once the component has detached this object, and then each accessor returns null.
Document* DocumentObject::GetDocument() { return owner_ ? owner_->TheDocument() : nullptr; }
Layout* DocumentObject::GetLayout() { return owner_ ? owner_->TheLayout() : nullptr; }
EventObject* DocumentObject::GetEvent() { return owner_ ? owner_->CurrentEvent() : nullptr; }
WideString DocumentObject::GetReadyState() {
  // A document whose component is gone also reads "loading".
  return owner_ && !owner_->IsBusy() ? u"complete" : u"loading";
}
void DocumentObject::SetImageLoader(ImageLoader loader) {
  if (owner_) owner_->SetImageLoader(std::move(loader));
}
HRESULT DocumentObject::GetWindow(HWND* window) {
  if (window == nullptr) return E_POINTER;
  *window = owner_ ? owner_->DocumentWindow() : 0;
  // Fails with *window set to 0 before in-place activation creates the window, and after
  // detachment.
  return *window ? S_OK : E_FAIL;
}
HRESULT DocumentObject::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }
HRESULT DocumentObject::QueryStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT* text) {
  if (!owner_) return E_UNEXPECTED;
  // After detachment every forwarded call returns E_UNEXPECTED instead of reaching a destroyed
  // component.
  return owner_->CommandStatus(group, count, commands, text);
}
HRESULT DocumentObject::Exec(const GUID* group, DWORD id, DWORD option, VARIANT* in, VARIANT* out) {
  if (!owner_) return E_UNEXPECTED;
  return owner_->RunCommand(group, id, option, in, out);
}
HRESULT DocumentObject::GetClassID(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = CLSID_DHTMLEdit;
  return S_OK;
}
HRESULT DocumentObject::IsDirty() {
  if (!owner_) return E_UNEXPECTED;
  VARIANT v;
  VariantInit(&v);
  // The component's own ISDIRTY property is read through Invoke. Its HRESULT is ignored, so a
  // failed read leaves v empty and ends up as S_FALSE.
  owner_->Invoke(DISPID_DHTMLEDIT_ISDIRTY, IID_NULL, 0, DISPATCH_PROPERTYGET, nullptr, &v, nullptr, nullptr);
  return v.vt == VT_BOOL && v.boolVal ? S_OK : S_FALSE;
}
HRESULT DocumentObject::Load(IStream* stream) {
  if (!owner_) return E_UNEXPECTED;
  return owner_->LoadDocumentFrom(stream);
}
HRESULT DocumentObject::Save(IStream* stream, BOOL) {
  if (!owner_) return E_UNEXPECTED;
  return owner_->SaveDocumentTo(stream);
}
HRESULT DocumentObject::GetSizeMax(uint64_t* size) {
  if (size) *size = 0;
  return E_NOTIMPL;
}
HRESULT DocumentObject::InitNew() {
  if (!owner_) return E_UNEXPECTED;
  // The new document loads later, like every load, so readyState is "loading" when this returns.
  return owner_->NewDocument();
}

}  // namespace mshtml

// --- the knobs ---

namespace sim {

void HoldEditLoads(bool hold) {
  mshtml::TheKnobs().Hold = hold;
  if (hold) return;
  // The held components are collected first and resumed afterwards, so Live() is not walked while
  // resuming runs.
  std::vector<mshtml::EditComponent*> held;
  for (mshtml::EditComponent* c : mshtml::Live())
    if (c->HasHeldLoad()) held.push_back(c);
  for (mshtml::EditComponent* c : held) c->ResumeHeldLoad();
}
// A negative pass count is clamped to 0.
void DelayEditLoads(int passes) { mshtml::TheKnobs().Delay = passes < 0 ? 0 : passes; }
void FailEditProperty(DISPID id, HRESULT code) {
  auto& list = mshtml::TheKnobs().FailedProperties;
  // Any earlier entry for the id is removed before adding, so an id has at most one entry. A
  // success code only clears it: FailEditProperty(33, E_FAIL) followed by FailEditProperty(33,
  // S_OK) leaves no entry for 33.
  list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& p) { return p.first == id; }), list.end());
  if (FAILED(code)) list.emplace_back(id, code);
}
void FailEditCommand(DWORD id, HRESULT code) {
  auto& list = mshtml::TheKnobs().FailedCommands;
  // Same rule as FailEditProperty, keyed by command id.
  list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& p) { return p.first == id; }), list.end());
  if (FAILED(code)) list.emplace_back(id, code);
}
// A live reference: ClearEditExecRecords empties the same vector, and iterators taken earlier
// become invalid.
const std::vector<EditExecRecord>& EditExecRecords() { return mshtml::TheKnobs().Records; }
void ClearEditExecRecords() { mshtml::TheKnobs().Records.clear(); }
void ResetEditComponent() {
  // Unlike HoldEditLoads(false), clearing Hold here resumes no parked load.
  mshtml::TheKnobs().Hold = false;
  mshtml::TheKnobs().Delay = 0;
  mshtml::TheKnobs().FailedProperties.clear();
  mshtml::TheKnobs().FailedCommands.clear();
  mshtml::TheKnobs().Records.clear();
}

}  // namespace sim
