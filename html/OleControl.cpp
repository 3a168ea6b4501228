// The ActiveX control site: creation, the site's answers to the hosted control,
// property access, events, persistence, sizing and window adoption.
#include "html/OleControl.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/ole/Com.h"
#include "platform/ole/OleFont.h"
#include "platform/ole/OleErrors.h"
#include "platform/ole/OleVariant.h"
#include "platform/ole/Stream.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/NoDestructor.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Forms.h"
#include "platform/win/Gdi.h"
#include "platform/win/Menu.h"
#include "platform/win/Messages.h"

namespace {

// Clip rectangle given with every position; it covers coordinates 0 to 32767 on both axes, so
// within that range the site asks for no clipping.
constexpr RECT kNoClip{0, 0, 32767, 32767};
// HIMETRIC units (hundredths of a millimetre) in an inch; pixel and extent conversions multiply or
// divide by this and the screen's pixels per inch, e.g. 100 px at 96 ppi is 100*2540/96 = 2645
// after integer division.
constexpr Integer kHimetricPerInch = 2540;

// The OLE control that is UI-active in each form.
std::map<TCustomForm*, TProfOleControl*>& ActiveControls() {
  // A function-local static, built on first use; keyed by form, so each form has at most one
  // entry.
  static NoDestructor<std::map<TCustomForm*, TProfOleControl*>> controls;
  return *controls;
}

// Raises the failure of a dispatch call with what the control said about it.
[[noreturn]] void RaiseDispatchError(HRESULT hr, EXCEPINFO& info) {
  // The control's description is preferred over the generic text for hr, and its scode over hr
  // when nonzero. The three strings in info belong to the caller of Invoke, so they are freed
  // here, before the throw, which would otherwise leave them behind.
  const WideString description = info.bstrDescription ? WideString(info.bstrDescription) : WideString();
  AnsiString message = description.empty() ? OleErrorMessage(hr) : WideToAnsi(description);
  AnsiString source = info.bstrSource ? WideToAnsi(WideString(info.bstrSource)) : AnsiString();
  const HRESULT code = info.scode != 0 ? info.scode : hr;
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrHelpFile);
  throw EOleException(message, code, source);
}

}  // namespace

// --- TProfEventDispatch -------------------------------------------------------------

HRESULT TProfEventDispatch::QueryInterface(REFIID riid, void** object) {
  // IUnknown, IDispatch and the event interface ID from the control record are all answered with
  // the same IDispatch pointer, so the Advise in CreateControl accepts this object as the event
  // sink. Without a control record only the first two are answered.
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  const TControlData* data = control_->GetControlData();
  if (riid == IID_IUnknown || riid == IID_IDispatch || (data && riid == data->EventIID)) {
    *object = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}
// References are counted on the owning control, not here; the sink itself is deleted in the
// control's destructor.
ULONG TProfEventDispatch::AddRef() { return control_->AddRef(); }
ULONG TProfEventDispatch::Release() { return control_->Release(); }
// No type information is offered; the control calls Invoke with DISPIDs directly.
HRESULT TProfEventDispatch::GetTypeInfoCount(UINT* count) {
  if (count) *count = 0;
  return S_OK;
}
HRESULT TProfEventDispatch::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}
HRESULT TProfEventDispatch::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
HRESULT TProfEventDispatch::Invoke(DISPID id, REFIID, LCID, Word, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                   UINT*) {
  // DISPIDs -600 to -607 are the standard control events (click, double click, keys, mouse) and go
  // to StandardEvent; all others are looked up in the event table by InvokeEvent. S_OK is returned
  // even when no handler exists.
  if (id >= -607 && id <= -600)
    control_->StandardEvent(id, params);
  else
    control_->InvokeEvent(id, params);
  return S_OK;
}

// --- Construction and destruction -----------------------------------------------------

TProfOleControl::TProfOleControl(TComponent* owner) : TWinControl(owner) {}

// Brings the object up once, with siteInitialized_ guarding repeats: read the control record,
// count the instance, make the event sink, create the COM object, then read its misc status, which
// decides the client-site timing, style and tab stop. The running control and its window come
// later, from CreateControl and CreateWnd.
void TProfOleControl::InitializeSite() {
  if (siteInitialized_) return;
  InitControlData();
  // Thrown before siteInitialized_ is set, so nothing has been counted or created and the call can
  // be made again.
  if (!controlData_) throw EOleError("The control gives no control record");
  siteInitialized_ = true;
  // Undone in the destructor, which decrements only when siteInitialized_ is set.
  ++controlData_->InstanceCount;
  eventDispatch_ = new TProfEventDispatch(this);
  CreateInstance();
  oleObject_->GetMiscStatus(DVASPECT_CONTENT, &miscStatus_);
  // The client site goes in now only when the control asks for it before loading (its misc status
  // or the record's cdSetClientSiteFirst) and the record does not defer it; otherwise
  // SetClientSiteIfNeeded sets it from CreateControl or SetParent.
  if ((controlData_->Reserved & cdDeferSetClientSite) == 0 &&
      ((miscStatus_ & OLEMISC_SETCLIENTSITEFIRST) || (controlData_->Reserved & cdSetClientSiteFirst)))
    OleCheck(oleObject_->SetClientSite(this));
  // The persistence interface is required here: CreateControl and CreateStorage load and save
  // through it without checking it again.
  OleCheck(oleObject_.As(&persistStream_));
  if (InvisibleAtRuntime()) SetVisible(false);
  TControlStyle style{csDoubleClicks, csNoStdEvents};
  // A simple frame may hold child controls.
  if (miscStatus_ & OLEMISC_SIMPLEFRAME) style = style + csAcceptsControls;
  SetControlStyle(style);
  // Controls that act like labels or never UI-activate get no tab stop.
  SetTabStop((miscStatus_ & (OLEMISC_ACTSLIKELABEL | OLEMISC_NOUIACTIVATE)) == 0);
  // Sizes the VCL control from the object's own extent before any window exists.
  OleCheck(RequestNewObjectLayout());
}

TProfOleControl::~TProfOleControl() {
  // Leaves the form's map first, so it keeps no pointer to this object.
  SetUIActive(false);
  // The window goes first: its procedure is put back and the control closed while
  // this object is still whole.
  DestroyHandle();
  // The object is closed before its connections are dropped, and the client site is cleared last,
  // after the persistence interface is released, so the object is left with no reference to this
  // site.
  if (oleObject_) oleObject_->Close(OLECLOSE_NOSAVE);
  DestroyControl();
  DestroyStorage();
  persistStream_ = nullptr;
  if (oleObject_) oleObject_->SetClientSite(nullptr);
  oleObject_ = nullptr;
  inPlaceObject_ = nullptr;
  inPlaceActiveObject_ = nullptr;
  // Plain delete: the sink's AddRef and Release count on this control, so it has no count of its
  // own.
  delete eventDispatch_;
  eventDispatch_ = nullptr;
  // Matches the increment in InitializeSite; a site that never initialized counted nothing.
  if (siteInitialized_ && controlData_) --controlData_->InstanceCount;
}

void TProfOleControl::CreateInstance() {
  // In-process and local servers are both accepted; a failure throws from OleCheck.
  OleCheck(CoCreateInstance(controlData_->ClassID, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                            IID_IOleObject, oleObject_.ReleaseAndGetVoidAddress()));
}

// A site is set only when the control reports none; a GetClientSite that fails, answers null or
// throws counts as none.
void TProfOleControl::SetClientSiteIfNeeded() {
  ComPtr<IOleClientSite> current;
  bool have = false;
  try {
    have = SUCCEEDED(oleObject_->GetClientSite(current.ReleaseAndGetAddressOf())) && current;
  } catch (...) {
    have = false;
  }
  if (!have) OleCheck(oleObject_->SetClientSite(this));
}

// Runs the control once: a second call, or one before the object exists, returns at once. State
// comes from savedState_ when ReadData or CreateStorage filled it, else the control starts new.
// The control and dispatch interfaces are required; property browsing and both connections are
// optional and their failures are ignored. On any throw DestroyControl unadvises what was advised
// and clears the interfaces, so a later call starts over.
void TProfOleControl::CreateControl() {
  if (control_ || !oleObject_) return;
  try {
    SetClientSiteIfNeeded();
    if (savedState_) {
      ComPtr<IStream> stream;
      // FALSE leaves the memory to this object; DestroyStorage frees it right after the load,
      // since the control now holds that state.
      OleCheck(CreateStreamOnHGlobal(savedState_, FALSE, stream.ReleaseAndGetAddressOf()));
      OleCheck(persistStream_->Load(stream.Get()));
      DestroyStorage();
    } else {
      OleCheck(persistStream_->InitNew());
    }
    OleCheck(oleObject_.As(&control_));
    OleCheck(oleObject_.As(&controlDispatch_));
    oleObject_.As(&propertyBrowsing_);
    ComPtr<IConnectionPointContainer> points;
    if (SUCCEEDED(oleObject_.As(&points)) && points) {
      ComPtr<IConnectionPoint> point;
      if (SUCCEEDED(points->FindConnectionPoint(IID_IPropertyNotifySink, point.ReleaseAndGetAddressOf())))
        point->Advise(static_cast<IPropertyNotifySink*>(this), &propConnection_);
      if (SUCCEEDED(points->FindConnectionPoint(controlData_->EventIID, point.ReleaseAndGetAddressOf())))
        point->Advise(static_cast<IDispatch*>(eventDispatch_), &eventsConnection_);
    }
    // Pulls each stock property the record lists (back color, enabled -514, font -512, fore color
    // -513) from the control into the VCL control, along the same path as a change the control
    // reports itself.
    if (controlData_->Flags & cdBackColor) OnChanged(DISPID_BACKCOLOR);
    if (controlData_->Flags & cdEnabled) OnChanged(-514);
    if (controlData_->Flags & cdFont) OnChanged(-512);
    if (controlData_->Flags & cdForeColor) OnChanged(-513);
    // DISPID_UNKNOWN tells the control that any ambient property may have changed, so it can read
    // them all again through Invoke below.
    control_->OnAmbientPropertyChange(DISPID_UNKNOWN);
    RequestNewObjectLayout();
  } catch (...) {
    DestroyControl();
    throw;
  }
}

// Unadvises only connections that hold a cookie, then drops the control-side interfaces.
// oleObject_ and the persistence interface stay, so CreateControl can run again.
void TProfOleControl::DestroyControl() {
  ComPtr<IConnectionPointContainer> points;
  if (oleObject_ && SUCCEEDED(oleObject_.As(&points)) && points) {
    ComPtr<IConnectionPoint> point;
    if (eventsConnection_ &&
        SUCCEEDED(points->FindConnectionPoint(controlData_->EventIID, point.ReleaseAndGetAddressOf())))
      point->Unadvise(eventsConnection_);
    if (propConnection_ &&
        SUCCEEDED(points->FindConnectionPoint(IID_IPropertyNotifySink, point.ReleaseAndGetAddressOf())))
      point->Unadvise(propConnection_);
  }
  eventsConnection_ = 0;
  propConnection_ = 0;
  propertyBrowsing_ = nullptr;
  controlDispatch_ = nullptr;
  control_ = nullptr;
}

// --- The window -------------------------------------------------------------------

void TProfOleControl::DoVerb(LONG verb) {
  // The parent's handle, or ParentWindow for a control placed in a bare window; the bounds are the
  // control's rectangle in its parent's client coordinates.
  HWND parent = GetParent() ? GetParent()->GetHandle() : GetParentWindow();
  RECT bounds{GetLeft(), GetTop(), GetLeft() + GetWidth(), GetTop() + GetHeight()};
  OleCheck(oleObject_->DoVerb(verb, nullptr, this, 0, parent, &bounds));
}

// Creating the window starts the control first. Controls invisible at run time get an ordinary VCL
// window; the rest are activated in place, which fills inPlaceObject_ through OnInPlaceActivate,
// and their own window is adopted as this control's handle.
void TProfOleControl::CreateWnd() {
  CreateControl();
  if (InvisibleAtRuntime()) {
    TWinControl::CreateWnd();
    return;
  }
  DoVerb(OLEIVERB_INPLACEACTIVATE);
  if (!inPlaceObject_) throw EOleError("OLE control activation failed");
  HookControlWndProc();
  // The control may show its window during activation; a VCL control that is not visible hides it
  // again.
  if (!GetVisible() && HandleAllocated() && IsWindowVisible(GetHandle())) ShowWindow(GetHandle(), SW_HIDE);
}

// Returns early when a handle is already held, so ShowObject and CreateWnd may both call it and
// only the first adopts.
void TProfOleControl::HookControlWndProc() {
  if (!inPlaceObject_ || HandleAllocated()) return;
  HWND window = 0;
  inPlaceObject_->GetWindow(&window);
  if (!window) throw EOleError("Could not obtain OLE control window handle");
  AdoptWindow(window);
}

void TProfOleControl::DestroyWnd() {
  // The adopted window belongs to the control: it is released rather than destroyed by the VCL,
  // and the object is closed without saving.
  if (InvisibleAtRuntime() || !HandleAllocated()) {
    TWinControl::DestroyWnd();
    return;
  }
  ReleaseAdoptedWindow();
  if (oleObject_) oleObject_->Close(OLECLOSE_NOSAVE);
}

void TProfOleControl::DefaultHandler(TMessage& message) {
  try {
    if (HandleAllocated()) {
      // Messages from 0xBC00 up to 0xBFFF are shifted down by 0x9C00 into the 0x2000 range of
      // reflected control messages, e.g. 0xBC00+0x111 becomes 0x2111. A control that is not a
      // simple frame gets the message through its own window procedure; a simple frame goes to the
      // VCL default, so its child controls are served.
      if (message.Msg >= 0xBC00 && message.Msg < 0xC000) message.Msg -= 0x9C00;
      if ((miscStatus_ & OLEMISC_SIMPLEFRAME) == 0) {
        message.Result = CallWindowProc(defWndProc_ ? defWndProc_ : DefWindowProc, GetHandle(), message.Msg,
                                        message.WParam, message.LParam);
        return;
      }
    }
    TWinControl::DefaultHandler(message);
  } catch (...) {
    // The message's default handling never lets an error out to the window
    // procedure that passed the message on, whatever the error.
  }
}

void TProfOleControl::WndProc(TMessage& message) {
  // Key notifications reflected by the VCL (CN_KEYDOWN and the eight after it) are offered first
  // to the active control's accelerator handling; S_OK means it consumed the key, and Result 1
  // tells the VCL so.
  if (message.Msg >= CN_KEYDOWN && message.Msg <= CN_KEYDOWN + 8 && inPlaceActiveObject_) {
    MSG msg{};
    msg.hwnd = HandleAllocated() ? GetHandle() : 0;
    // Back to the plain window-message number the control expects.
    msg.message = message.Msg - CN_BASE;
    msg.wParam = message.WParam;
    msg.lParam = message.LParam;
    msg.time = GetTickCount();
    msg.pt = POINT{0x115DE1F1, 0x115DE1F1};
    if (inPlaceActiveObject_->TranslateAccelerator(&msg) == S_OK) {
      message.Result = 1;
      return;
    }
  }
  // A control following its parent's font or color hears of the parent's change as ambient
  // changes, which it reads back through Invoke.
  if (message.Msg == CM_PARENTFONTCHANGED && GetParentFont() && control_) {
    control_->OnAmbientPropertyChange(DISPID_AMBIENT_FONT);
    control_->OnAmbientPropertyChange(DISPID_AMBIENT_FORECOLOR);
  } else if (message.Msg == CM_PARENTCOLORCHANGED && GetParentColor() && control_) {
    control_->OnAmbientPropertyChange(DISPID_AMBIENT_BACKCOLOR);
  }
  switch (message.Msg) {
    case CM_UIACTIVATE: {
      TCustomForm* form = GetParentForm(this);
      // UI-activates only when this is not already the form's active control, so repeated
      // activation messages do not redo the verb.
      if (!form || ActiveOleControl(form) != this) DoVerb(OLEIVERB_UIACTIVATE);
      return;
    }
    case CM_UIDEACTIVATE: {
      TCustomForm* form = GetParentForm(this);
      // Only the form's active control deactivates, and OnUIDeactivate removes its map entry;
      // without a form the object is told to deactivate anyway.
      if (!form || ActiveOleControl(form) == this) {
        if (inPlaceObject_) inPlaceObject_->UIDeactivate();
        if (form && ActiveOleControl(form) == this) OnUIDeactivate(FALSE);
      }
      return;
    }
    default:
      break;
  }
  TWinControl::WndProc(message);
  // After the VCL has applied a stock property change, the change is pushed to the control.
  if (message.Msg == CM_COLORCHANGED || message.Msg == CM_FONTCHANGED || message.Msg == CM_ENABLEDCHANGED)
    SyncStockToControl(message.Msg);
}

// The updating flags are set while OnChanged copies a value from the control, so a change that
// began in the control is not echoed back to it. Errors from the control are ignored and the VCL
// value stands.
void TProfOleControl::SyncStockToControl(UINT notification) {
  if (!HandleAllocated() || !controlData_) return;
  try {
    if (notification == CM_COLORCHANGED && (controlData_->Flags & cdBackColor) && !updatingColor_)
      SetColorProp(DISPID_BACKCOLOR, GetColor());
    if (notification == CM_FONTCHANGED && (controlData_->Flags & cdForeColor) && !updatingFont_)
      SetColorProp(-513, GetFont()->GetColor());
    if (notification == CM_ENABLEDCHANGED && (controlData_->Flags & cdEnabled) && !updatingEnabled_)
      SetWordBoolProp(-514, GetEnabled());
  } catch (EOleError&) {
  }
}

// Horizontal pixels per inch of the screen, used for both axes; 96 when the device reports none.
Integer TProfOleControl::PixelsPerInch() const {
  HDC dc = GetDC(0);
  const Integer ppi = GetDeviceCaps(dc, LOGPIXELSX);
  ReleaseDC(0, dc);
  return ppi > 0 ? ppi : 96;
}

void TProfOleControl::SetBounds(Integer left, Integer top, Integer width, Integer height) {
  // A size change goes to the control as an extent first, except when the current size is zero:
  // e.g. 200×100 px at 96 ppi asks for 5291×2645 HIMETRIC. If the control refuses, or is invisible
  // at run time, the old size is kept while the position still moves.
  if ((width != GetWidth() && GetWidth() > 0) || (height != GetHeight() && GetHeight() > 0)) {
    if (InvisibleAtRuntime()) {
      width = GetWidth();
      height = GetHeight();
    } else if (oleObject_) {
      const Integer ppi = PixelsPerInch();
      SIZEL extent{width * kHimetricPerInch / ppi, height * kHimetricPerInch / ppi};
      if (FAILED(oleObject_->SetExtent(DVASPECT_CONTENT, &extent))) {
        width = GetWidth();
        height = GetHeight();
      }
    }
  }
  TWinControl::SetBounds(left, top, width, height);
  // The in-place object then gets the new rectangle, unclipped.
  if (inPlaceObject_) {
    RECT r{left, top, left + width, top + height};
    inPlaceObject_->SetObjectRects(&r, &kNoClip);
  }
}

void TProfOleControl::SetParent(TWinControl* value) {
  TWinControl::SetParent(value);
  // On a new parent the client site is made sure of and the control told to reread every ambient
  // property, since font, color and window come from the parent.
  if (value && oleObject_) {
    try {
      SetClientSiteIfNeeded();
    } catch (const Exception&) {
      // A control that refuses the site keeps the one it has; the parent change stands.
    }
    if (control_) control_->OnAmbientPropertyChange(DISPID_UNKNOWN);
  }
}

void TProfOleControl::SetName(const AnsiString& value) {
  const AnsiString old = GetName();
  TWinControl::SetName(value);
  if (!control_) return;
  control_->OnAmbientPropertyChange(DISPID_AMBIENT_DISPLAYNAME);
  // A caption or text property (-518 or -517, caption winning when both flags are set) that still
  // equals the old name follows the rename; one that differs is left alone. Errors from the
  // control are ignored.
  if (!(controlData_->Flags & (cdCaption | cdText))) return;
  const DISPID id = (controlData_->Flags & cdCaption) ? -518 : -517;
  try {
    if (GetStringProp(id) == old) SetStringProp(id, value);
  } catch (EOleError&) {
  }
}

// Keeps at most one UI-active control per form: a new one first sends CM_UIDEACTIVATE to the
// previous, then takes its place. Deactivation removes the entry only if it is this control's.
// Without a parent form nothing is recorded.
void TProfOleControl::SetUIActive(bool active) {
  TCustomForm* form = GetParentForm(this);
  if (!form) return;
  auto& controls = ActiveControls();
  if (active) {
    TProfOleControl* previous = ActiveOleControl(form);
    if (previous && previous != this) previous->Perform(CM_UIDEACTIVATE);
    controls[form] = this;
  } else if (ActiveOleControl(form) == this) {
    controls.erase(form);
  }
}

// Null when the form has no UI-active control.
TProfOleControl* TProfOleControl::ActiveOleControl(TCustomForm* form) {
  auto& controls = ActiveControls();
  auto it = controls.find(form);
  return it == controls.end() ? nullptr : it->second;
}

// An MDI child's own menu is skipped in favour of the main form's; with neither a form nor a main
// form the answer is null.
TMainMenu* TProfOleControl::GetMainMenu() {
  if (TCustomForm* form = GetParentForm(this)) {
    if (form->GetFormStyle() != TFormStyle::fsMDIChild) return form->GetMenu();
  }
  if (Application && Application->GetMainForm()) return Application->GetMainForm()->GetMenu();
  return nullptr;
}

// --- IUnknown ---------------------------------------------------------------------

HRESULT TProfOleControl::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // Each interface ID is answered with the matching base subobject; IOleWindow is taken as the
  // in-place site's and IOleInPlaceUIWindow as the frame's.
  if (riid == IID_IUnknown || riid == IID_IOleClientSite)
    *object = static_cast<IOleClientSite*>(this);
  else if (riid == IID_IOleControlSite)
    *object = static_cast<IOleControlSite*>(this);
  else if (riid == IID_IOleInPlaceSite || riid == IID_IOleWindow)
    *object = static_cast<IOleInPlaceSite*>(this);
  else if (riid == IID_IOleInPlaceFrame || riid == IID_IOleInPlaceUIWindow)
    *object = static_cast<IOleInPlaceFrame*>(this);
  else if (riid == IID_IOleContainer || riid == IID_IParseDisplayName)
    *object = static_cast<IOleContainer*>(this);
  else if (riid == IID_IPropertyNotifySink)
    *object = static_cast<IPropertyNotifySink*>(this);
  else if (riid == IID_ISimpleFrameSite)
    *object = static_cast<ISimpleFrameSite*>(this);
  else if (riid == IID_IDispatch)
    *object = static_cast<IDispatch*>(this);
  if (*object == nullptr) return E_NOINTERFACE;
  AddRef();
  return S_OK;
}
// The count only counts: Release never deletes, so the object lives until its destructor runs as a
// component, whatever COM references remain.
ULONG TProfOleControl::AddRef() { return ++refCount_; }
ULONG TProfOleControl::Release() { return --refCount_; }

// --- IOleClientSite ---------------------------------------------------------------

HRESULT TProfOleControl::SaveObject() { return S_OK; }
HRESULT TProfOleControl::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
  if (moniker) *moniker = nullptr;
  return E_NOTIMPL;
}
HRESULT TProfOleControl::GetContainer(IOleContainer** container) {
  // The site is its own container, with a reference added for the caller.
  if (container == nullptr) return E_POINTER;
  *container = static_cast<IOleContainer*>(this);
  AddRef();
  return S_OK;
}
// The control may show itself before CreateWnd adopts its window; adoption then happens here.
// Exceptions become E_FAIL, since they must not cross the COM call.
HRESULT TProfOleControl::ShowObject() {
  try {
    HookControlWndProc();
  } catch (...) {
    return E_FAIL;
  }
  return S_OK;
}
HRESULT TProfOleControl::OnShowWindow(BOOL) { return S_OK; }

HRESULT TProfOleControl::RequestNewObjectLayout() {
  // Sizes the VCL control from the object's extent, e.g. 2540×1270 HIMETRIC at 96 ppi gives 96×48
  // px. A control invisible at run time and not yet running is capped at 32 px a side. The base
  // SetBounds is called, not this class's, so no extent is sent back to the control.
  if (!oleObject_) return E_FAIL;
  SIZEL extent{};
  const HRESULT hr = oleObject_->GetExtent(DVASPECT_CONTENT, &extent);
  if (FAILED(hr)) return hr;
  const Integer ppi = PixelsPerInch();
  Integer width = extent.cx * ppi / kHimetricPerInch;
  Integer height = extent.cy * ppi / kHimetricPerInch;
  if (InvisibleAtRuntime() && !control_) {
    width = std::min<Integer>(width, 32);
    height = std::min<Integer>(height, 32);
  }
  TWinControl::SetBounds(GetLeft(), GetTop(), width, height);
  return S_OK;
}

// --- IOleControlSite ------------------------------------------------------------------

HRESULT TProfOleControl::OnControlInfoChanged() { return E_NOTIMPL; }
HRESULT TProfOleControl::LockInPlaceActive(BOOL) { return E_NOTIMPL; }
HRESULT TProfOleControl::GetExtendedControl(IDispatch** control) {
  if (control) *control = nullptr;
  return E_NOTIMPL;
}
HRESULT TProfOleControl::TransformCoords(POINTL* himetric, POINTF* container, DWORD flags) {
  // Converts between HIMETRIC and container pixels in the direction the flag names; the way back
  // rounds, e.g. 10 px at 96 ppi is 264.58 and becomes 265.
  if (!himetric || !container) return E_POINTER;
  const Integer ppi = PixelsPerInch();
  if (flags & XFORMCOORDS_HIMETRICTOCONTAINER) {
    container->x = static_cast<float>(static_cast<double>(himetric->x) * ppi / kHimetricPerInch);
    container->y = static_cast<float>(static_cast<double>(himetric->y) * ppi / kHimetricPerInch);
  } else {
    himetric->x = static_cast<LONG>(std::lround(container->x * kHimetricPerInch / ppi));
    himetric->y = static_cast<LONG>(std::lround(container->y * kHimetricPerInch / ppi));
  }
  return S_OK;
}
HRESULT TProfOleControl::TranslateAccelerator(MSG*, DWORD) { return E_NOTIMPL; }
HRESULT TProfOleControl::OnFocus(BOOL) { return E_NOTIMPL; }
HRESULT TProfOleControl::ShowPropertyFrame() { return E_NOTIMPL; }

// --- IOleInPlaceSite --------------------------------------------------------------

HRESULT TProfOleControl::SiteGetWindow(HWND* window) {
  // The window the control is placed in: the VCL parent's handle, else ParentWindow; E_FAIL when
  // neither exists.
  if (window == nullptr) return E_POINTER;
  *window = 0;
  if (GetParent()) *window = GetParent()->GetHandle();
  else *window = GetParentWindow();
  return *window ? S_OK : E_FAIL;
}
HRESULT TProfOleControl::ContextSensitiveHelp(BOOL) { return S_OK; }
HRESULT TProfOleControl::CanInPlaceActivate() { return S_OK; }
HRESULT TProfOleControl::OnInPlaceActivate() {
  // A failed query leaves the pointer null; CreateWnd throws when inPlaceObject_ is still null
  // after activation.
  oleObject_.As(&inPlaceObject_);
  oleObject_.As(&inPlaceActiveObject_);
  return S_OK;
}
HRESULT TProfOleControl::OnUIActivate() {
  // The control becomes its form's active one, deactivating any other there.
  SetUIActive(true);
  return S_OK;
}
HRESULT TProfOleControl::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, RECT* position,
                                          RECT* clip, OLEINPLACEFRAMEINFO* info) {
  // This object is the frame; there is no document window, the position is the control's bounds,
  // the frame window is found by FrameGetWindow, and no accelerators are shared.
  if (frame) {
    *frame = static_cast<IOleInPlaceFrame*>(this);
    AddRef();
  }
  if (doc) *doc = nullptr;
  if (position) *position = RECT{GetLeft(), GetTop(), GetLeft() + GetWidth(), GetTop() + GetHeight()};
  if (clip) *clip = kNoClip;
  if (info) {
    info->fMDIApp = FALSE;
    HWND top = 0;
    FrameGetWindow(&top);
    info->hwndFrame = top;
    info->haccel = 0;
    info->cAccelEntries = 0;
  }
  return S_OK;
}
HRESULT TProfOleControl::Scroll(SIZEL) { return E_NOTIMPL; }
HRESULT TProfOleControl::OnUIDeactivate(BOOL) {
  // Clears the menu state and leaves the form's map.
  SetMenu(0, 0, 0);
  SetUIActive(false);
  return S_OK;
}
HRESULT TProfOleControl::OnInPlaceDeactivate() {
  // Cleared so WndProc and SetBounds stop calling the in-place object.
  inPlaceActiveObject_ = nullptr;
  inPlaceObject_ = nullptr;
  return S_OK;
}
HRESULT TProfOleControl::DiscardUndoState() { return E_NOTIMPL; }
HRESULT TProfOleControl::DeactivateAndUndo() {
  if (inPlaceObject_) inPlaceObject_->UIDeactivate();
  return S_OK;
}
HRESULT TProfOleControl::OnPosRectChange(const RECT* position) {
  // The control's new rectangle is accepted as asked, unclipped; the VCL bounds are not changed.
  if (inPlaceObject_ && position) inPlaceObject_->SetObjectRects(position, &kNoClip);
  return S_OK;
}

// --- IOleInPlaceFrame -------------------------------------------------------------

HRESULT TProfOleControl::FrameGetWindow(HWND* window) {
  // The frame is the handle of the topmost VCL parent; a control with no VCL parent but a
  // ParentWindow gets that window's root ancestor. A control with neither gets E_FAIL.
  if (window == nullptr) return E_POINTER;
  *window = 0;
  TWinControl* top = this;
  while (top->GetParent()) top = top->GetParent();
  if (top != this || GetParentWindow()) *window = top->GetParent() ? 0 : top->GetHandle();
  if (top == this && GetParentWindow()) *window = GetAncestor(GetParentWindow(), GA_ROOT);
  return *window ? S_OK : E_FAIL;
}
HRESULT TProfOleControl::GetBorder(RECT*) { return static_cast<HRESULT>(0x800401A1); }
HRESULT TProfOleControl::RequestBorderSpace(const RECT*) { return static_cast<HRESULT>(0x800401A1); }
HRESULT TProfOleControl::SetBorderSpace(const RECT*) { return E_NOTIMPL; }
HRESULT TProfOleControl::SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) { return S_OK; }
HRESULT TProfOleControl::InsertMenus(HMENU, OLEMENUGROUPWIDTHS* widths) {
  // The framework's menus are drawn by the framework: no shared OLE menu is built, so
  // every group stays empty.
  if (widths)
    for (LONG& w : widths->width) w = 0;
  return S_OK;
}
HRESULT TProfOleControl::SetMenu(HMENU, HOLEMENU, HWND) { return S_OK; }
HRESULT TProfOleControl::RemoveMenus(HMENU shared) {
  // Removes the item at position 0 until none are left, so a shared menu is emptied whatever it
  // held.
  if (shared)
    while (GetMenuItemCount(shared) > 0) RemoveMenu(shared, 0, MF_BYPOSITION);
  return S_OK;
}
HRESULT TProfOleControl::SetStatusText(LPCOLESTR) { return S_OK; }
HRESULT TProfOleControl::EnableModeless(BOOL) { return S_OK; }
// S_FALSE: the frame translates no keys for the control.
HRESULT TProfOleControl::TranslateAccelerator(MSG*, Word) { return S_FALSE; }

// --- IOleContainer ----------------------------------------------------------------

HRESULT TProfOleControl::ParseDisplayName(IBindCtx*, LPOLESTR, ULONG* eaten, IMoniker** moniker) {
  if (eaten) *eaten = 0;
  if (moniker) *moniker = nullptr;
  return E_NOTIMPL;
}
HRESULT TProfOleControl::EnumObjects(DWORD, IEnumUnknown** objects) {
  if (objects) *objects = nullptr;
  return E_NOTIMPL;
}
HRESULT TProfOleControl::LockContainer(BOOL) { return E_NOTIMPL; }

// --- IPropertyNotifySink ----------------------------------------------------------

HRESULT TProfOleControl::OnChanged(DISPID id) {
  // Copies a stock property the control reports changed into the VCL control. Its flag is set
  // during the copy, so the VCL notification that follows is not sent back (see
  // SyncStockToControl), and a second report during the copy is ignored. An error clears every
  // flag so later changes still flow. Other DISPIDs are accepted and ignored.
  try {
    switch (id) {
      case -514:
        if (!updatingEnabled_) {
          updatingEnabled_ = true;
          SetEnabled(GetWordBoolProp(-514));
          updatingEnabled_ = false;
        }
        break;
      case -513:
        if (!updatingFont_) {
          updatingFont_ = true;
          GetFont()->SetColor(static_cast<TColor>(GetIntegerProp(-513)));
          updatingFont_ = false;
        }
        break;
      case DISPID_BACKCOLOR:
        if (!updatingColor_) {
          updatingColor_ = true;
          SetColor(static_cast<TColor>(GetIntegerProp(DISPID_BACKCOLOR)));
          updatingColor_ = false;
        }
        break;
      default:
        break;
    }
  } catch (EOleError&) {
    updatingEnabled_ = updatingFont_ = updatingColor_ = false;
  }
  return S_OK;
}
HRESULT TProfOleControl::OnRequestEdit(DISPID) { return S_OK; }

// --- ISimpleFrameSite -------------------------------------------------------------

HRESULT TProfOleControl::PreMessageFilter(HWND, UINT, WPARAM, LPARAM, LRESULT*, DWORD*) { return S_OK; }
HRESULT TProfOleControl::PostMessageFilter(HWND, UINT, WPARAM, LPARAM, LRESULT*, DWORD) { return S_OK; }

// --- IDispatch: ambient properties ------------------------------------------------

HRESULT TProfOleControl::GetTypeInfoCount(UINT* count) {
  if (count) *count = 0;
  return S_OK;
}
HRESULT TProfOleControl::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}
HRESULT TProfOleControl::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

HRESULT TProfOleControl::Invoke(DISPID id, REFIID, LCID, Word flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                                UINT*) {
  // Answers ambient property reads only; puts, method calls and unknown DISPIDs get
  // DISP_E_MEMBERNOTFOUND. Design state decides user mode and UI dead.
  if (!(flags & DISPATCH_PROPERTYGET) || result == nullptr) return DISP_E_MEMBERNOTFOUND;
  const bool designing = GetComponentState().Contains(csDesigning);
  OleVariant value;
  switch (id) {
    case DISPID_AMBIENT_BACKCOLOR:
      value = OleVariant(static_cast<int32_t>(GetColor()));
      break;
    case DISPID_AMBIENT_DISPLAYNAME:
      value = OleVariant(AnsiToWide(GetName()));
      break;
    case DISPID_AMBIENT_FONT: {
      // With ParentFont set, the parent's font is described rather than this control's.
      TFont* font = (GetParentFont() && GetParent()) ? GetParent()->GetFont() : GetFont();
      WideString face = AnsiToWide(font->GetName());
      FONTDESC desc{};
      desc.cbSizeofstruct = sizeof desc;
      // face stays in scope until OleCreateFontIndirect returns, as long as lpstrName must point
      // at it.
      desc.lpstrName = face.data();
      // The size is a CY value in units of 1/10000, so a 10-point font is 100000. The weight is
      // always normal: bold and italic are not passed.
      desc.cySize.int64 = static_cast<int64_t>(font->GetSize()) * 10000;
      desc.sWeight = 400;
      ComPtr<IFontDisp> disp;
      if (FAILED(OleCreateFontIndirect(&desc, IID_IFontDisp, disp.ReleaseAndGetVoidAddress())))
        return DISP_E_MEMBERNOTFOUND;
      value = OleVariant(static_cast<IDispatch*>(disp.Get()));
      break;
    }
    case DISPID_AMBIENT_FORECOLOR:
      value = OleVariant(static_cast<int32_t>(GetFont()->GetColor()));
      break;
    case DISPID_AMBIENT_LOCALEID:
      value = OleVariant(static_cast<int32_t>(GetUserDefaultLCID()));
      break;
    case DISPID_AMBIENT_MESSAGEREFLECT:
    case DISPID_AMBIENT_AUTOCLIP:
    case DISPID_AMBIENT_SUPPORTSMNEMONICS:
      value = OleVariant(true);
      break;
    case DISPID_AMBIENT_USERMODE:
      value = OleVariant(!designing);
      break;
    case DISPID_AMBIENT_UIDEAD:
      value = OleVariant(designing);
      break;
    case DISPID_AMBIENT_SHOWGRABHANDLES:
    case DISPID_AMBIENT_SHOWHATCHING:
      value = OleVariant(false);
      break;
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
  // Detach hands the value to result, which the caller then owns and clears.
  value.Detach(result);
  return S_OK;
}

// --- Property access --------------------------------------------------------------

OleVariant TProfOleControl::GetOleObject() {
  // The control is started on demand; CreateControl throws if it cannot run.
  CreateControl();
  return OleVariant(controlDispatch_.Get());
}

void TProfOleControl::GetProperty(DISPID id, VARIANT& value) {
  CreateControl();
  // Cleared first, so whatever value held is freed and the control writes into an empty variant. A
  // failure becomes an EOleException through RaiseDispatchError.
  VariantClear(&value);
  if (!controlDispatch_) throw EOleSysError({}, E_NOINTERFACE);
  EXCEPINFO info{};
  const HRESULT hr =
      controlDispatch_->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, nullptr, &value, &info, nullptr);
  if (FAILED(hr)) RaiseDispatchError(hr, info);
}

void TProfOleControl::SetProperty(DISPID id, const VARIANT& value) {
  CreateControl();
  if (!controlDispatch_) throw EOleSysError({}, E_NOINTERFACE);
  OleVariant arg(value);
  // A property put needs its one argument named DISPID_PROPERTYPUT.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{};
  params.rgvarg = &arg;
  params.cArgs = 1;
  params.rgdispidNamedArgs = &named;
  params.cNamedArgs = 1;
  // An object value (VT_DISPATCH) is put by reference, everything else by value.
  const Word flags = value.vt == VT_DISPATCH ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT;
  EXCEPINFO info{};
  const HRESULT hr = controlDispatch_->Invoke(id, IID_NULL, 0, flags, &params, nullptr, &info, nullptr);
  if (FAILED(hr)) RaiseDispatchError(hr, info);
}

// Each typed getter reads one VARIANT and converts it with OleVariant.
Integer TProfOleControl::GetIntegerProp(DISPID id) { return GetOleVariantProp(id).AsInteger(); }
bool TProfOleControl::GetWordBoolProp(DISPID id) { return GetOleVariantProp(id).AsBool(); }
WideString TProfOleControl::GetWideStringProp(DISPID id) { return GetOleVariantProp(id).AsWideString(); }
AnsiString TProfOleControl::GetStringProp(DISPID id) { return WideToAnsi(GetWideStringProp(id)); }
OleVariant TProfOleControl::GetOleVariantProp(DISPID id) {
  OleVariant value;
  GetProperty(id, value);
  return value;
}
void TProfOleControl::SetIntegerProp(DISPID id, Integer value) { SetProperty(id, OleVariant(int32_t{value})); }
void TProfOleControl::SetColorProp(DISPID id, TColor value) {
  SetProperty(id, OleVariant(static_cast<int32_t>(value)));
}
void TProfOleControl::SetWordBoolProp(DISPID id, bool value) { SetProperty(id, OleVariant(value)); }
void TProfOleControl::SetWideStringProp(DISPID id, const WideString& value) { SetProperty(id, OleVariant(value)); }
void TProfOleControl::SetStringProp(DISPID id, const AnsiString& value) {
  SetProperty(id, OleVariant(AnsiToWide(value)));
}
void TProfOleControl::SetOleVariantProp(DISPID id, const VARIANT& value) { SetProperty(id, value); }

// --- Events -----------------------------------------------------------------------

TOleEventMethod* TProfOleControl::GetEventMethod(DISPID id) {
  // The event table is an array of handlers at EventsOffset bytes from the TWinControl part of
  // this object, in the same order as EventDispIDs: an id found at index 2 uses the third handler.
  // Null when the record lists no events or the id is not among them.
  if (!controlData_ || !controlData_->EventDispIDs) return nullptr;
  for (Integer i = 0; i < controlData_->EventCount; ++i) {
    if (controlData_->EventDispIDs[i] != id) continue;
    auto* table = reinterpret_cast<TOleEventMethod*>(reinterpret_cast<char*>(static_cast<TWinControl*>(this)) +
                                                     controlData_->EventsOffset);
    return &table[i];
  }
  return nullptr;
}

void TProfOleControl::InvokeEvent(DISPID id, DISPPARAMS* params) {
  TOleEventMethod* method = GetEventMethod(id);
  // An empty handler slot means nothing listens to this event.
  if (!method || !*method) return;
  std::vector<VARIANT*> args;
  const UINT count = params ? params->cArgs : 0;
  // rgvarg holds the arguments last first, so walking it backwards puts args in declared order:
  // with 3 arguments, args is rgvarg[2], [1], [0].
  for (UINT i = count; i-- > 0;) args.push_back(&params->rgvarg[i]);
  try {
    (*method)(this, args.data(), count);
  } catch (...) {
    // Handler exceptions go to the application's handler rather than back into the control's call.
    if (Application) Application->HandleException(this);
  }
}

void TProfOleControl::StandardEvent(DISPID id, DISPPARAMS* params) {
  // Maps the standard events (-600 click, -601 double click, -602 key down, -603 key press, -604
  // key up, -605 mouse down, -606 move, -607 up) onto the VCL handlers. An event with fewer
  // arguments than it needs is dropped.
  const UINT count = params ? params->cArgs : 0;
  // The last element of rgvarg is the first argument.
  auto arg = [&](UINT i) -> VARIANT& { return params->rgvarg[count - 1 - i]; };
  auto intOf = [](VARIANT& v) -> Integer {
    // Arguments may come by reference; intOf reads through the pointer.
    VARIANT* p = (v.vt & VT_BYREF) ? v.pvarVal : &v;
    return OleVariant(*p).AsInteger();
  };
  // Shift bits as standard control events send them: 1 Shift, 2 Ctrl, 4 Alt; 3 gives Shift+Ctrl.
  auto shiftOf = [](Integer bits) {
    TShiftState s;
    if (bits & 1) s = s + ssShift;
    if (bits & 2) s = s + ssCtrl;
    if (bits & 4) s = s + ssAlt;
    return s;
  };
  try {
    switch (id) {
      case -600:
        Click();
        break;
      case -601:
        DblClick();
        break;
      case -602:
      case -604: {
        if (count < 2) return;
        Word key = static_cast<Word>(intOf(arg(0)));
        const TShiftState shift = shiftOf(intOf(arg(1)));
        if (id == -602) KeyDown(key, shift);
        else KeyUp(key, shift);
        // A handler may change the key; a by-reference 16-bit argument carries that change back to
        // the control.
        if (arg(0).vt == (VT_BYREF | VT_I2)) *arg(0).piVal = static_cast<int16_t>(key);
        break;
      }
      case -603: {
        if (count < 1) return;
        char ch = static_cast<char>(intOf(arg(0)));
        KeyPress(ch);
        if (arg(0).vt == (VT_BYREF | VT_I2)) *arg(0).piVal = static_cast<int16_t>(static_cast<unsigned char>(ch));
        break;
      }
      case -605:
      case -606:
      case -607: {
        if (count < 4) return;
        const Integer buttons = intOf(arg(0));
        TShiftState shift = shiftOf(intOf(arg(1)));
        if (buttons & 1) shift = shift + ssLeft;
        if (buttons & 2) shift = shift + ssRight;
        if (buttons & 4) shift = shift + ssMiddle;
        // The first pressed button wins in the order left, right, middle; with no button bit set
        // the answer is middle.
        const TMouseButton button = (buttons & 1) ? mbLeft : (buttons & 2) ? mbRight : mbMiddle;
        const Integer x = intOf(arg(2));
        const Integer y = intOf(arg(3));
        if (id == -605) MouseDown(button, shift, x, y);
        else if (id == -606) MouseMove(shift, x, y);
        else MouseUp(button, shift, x, y);
        break;
      }
      default:
        break;
    }
  } catch (...) {
    if (Application) Application->HandleException(this);
  }
}

// --- Persistence ------------------------------------------------------------------

void TProfOleControl::DestroyStorage() {
  // Zero afterwards marks that no saved state is held.
  if (savedState_) GlobalFree(savedState_);
  savedState_ = 0;
}

// Snapshots the running control into a new movable global block, starting the control if needed.
// The guard frees the block if stream creation, CreateControl or Save throws, so a failed snapshot
// leaves no saved state.
void TProfOleControl::CreateStorage() {
  DestroyStorage();
  savedState_ = GlobalAlloc(GMEM_MOVEABLE, 0);
  if (!savedState_) throw EOutOfMemory("Out of memory");
  ScopeGuard undo([this] { DestroyStorage(); });
  ComPtr<IStream> stream;
  // FALSE: releasing the stream does not free savedState_; the movable block grows as Save writes.
  OleCheck(CreateStreamOnHGlobal(savedState_, FALSE, stream.ReleaseAndGetAddressOf()));
  CreateControl();
  OleCheck(persistStream_->Save(stream.Get(), TRUE));
  undo.Dismiss();
}

void TProfOleControl::ReadData(TStream* stream) {
  // Takes every byte from the stream's position to its end as the control's saved state, for the
  // next CreateControl to load. Any failure drops the state and is not passed on, so the control
  // then starts new.
  DestroyStorage();
  try {
    const Int64 size = stream->GetSize() - stream->GetPosition();
    // An empty remainder gets a zero-byte block, and a negative one counts as zero.
    savedState_ = GlobalAlloc(GMEM_MOVEABLE, static_cast<size_t>(std::max<Int64>(size, 0)));
    if (!savedState_) throw EOutOfMemory("Out of memory");
    void* p = GlobalLock(savedState_);
    if (size > 0) stream->ReadBuffer(p, static_cast<Integer>(size));
    GlobalUnlock(savedState_);
  } catch (...) {
    DestroyStorage();
  }
}

void TProfOleControl::WriteData(TStream* stream) {
  // Writes the saved state as it is when it has not been loaded yet; otherwise a snapshot is taken
  // for this write alone and freed afterwards, also when the write throws.
  const bool made = savedState_ == 0;
  if (made) CreateStorage();
  const size_t size = GlobalSize(savedState_);
  // Locked for the write and unlocked on both the failing and the normal path.
  void* p = GlobalLock(savedState_);
  try {
    if (size > 0) stream->WriteBuffer(p, static_cast<Integer>(size));
  } catch (...) {
    GlobalUnlock(savedState_);
    if (made) DestroyStorage();
    throw;
  }
  GlobalUnlock(savedState_);
  if (made) DestroyStorage();
}
