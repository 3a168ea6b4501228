// A minimal host for the editing component in tests: a frame window, a client site
// that answers what the component calls back during in-place activation, and an event
// sink that records every event (and runs a handler for it when the test gives one).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "MshtmlTestSupport.h"
#include "platform/mshtml/EditComponent.h"
#include "platform/mshtml/TextRange.h"
#include "platform/ole/Com.h"
#include "platform/ole/OleHost.h"
#include "platform/ole/OleVariant.h"
#include "platform/win/Messages.h"
#include "platform/win/Window.h"
#include "tests/support/Pump.h"

namespace edittest {

using namespace mshtml;

// Answers the container callbacks the editing component makes during in-place activation. The
// activation and deactivation callbacks push their own names onto Calls in the order they arrive,
// so a test can check the sequence. Every other callback only returns S_OK or E_NOTIMPL.
class TestSite final : public ComObject<IOleClientSite, IOleInPlaceSite> {
 public:
  explicit TestSite(HWND frame) : frame_(frame) {}
  // Only ShowObject, CanInPlaceActivate, OnInPlaceActivate, OnUIActivate, OnUIDeactivate and
  // OnInPlaceDeactivate append here. Nothing clears it, so it holds every call since the site was
  // made.
  std::vector<std::string> Calls;

  // IOleClientSite
  HRESULT SaveObject() override { return S_OK; }
  // The out-pointer is set to null before failing, so the caller never sees an uninitialised
  // interface pointer; a null out-pointer is tolerated.
  HRESULT GetMoniker(DWORD, DWORD, IMoniker** m) override {
    if (m) *m = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetContainer(IOleContainer** c) override {
    if (c) *c = nullptr;
    return E_NOTIMPL;
  }
  HRESULT ShowObject() override {
    Calls.push_back("ShowObject");
    return S_OK;
  }
  HRESULT OnShowWindow(BOOL) override { return S_OK; }
  HRESULT RequestNewObjectLayout() override { return E_NOTIMPL; }
  // IOleInPlaceSite
  HRESULT GetWindow(HWND* w) override {
    *w = frame_;
    return S_OK;
  }
  HRESULT ContextSensitiveHelp(BOOL) override { return S_OK; }
  HRESULT CanInPlaceActivate() override {
    Calls.push_back("CanInPlaceActivate");
    return S_OK;
  }
  HRESULT OnInPlaceActivate() override {
    Calls.push_back("OnInPlaceActivate");
    return S_OK;
  }
  HRESULT OnUIActivate() override {
    Calls.push_back("OnUIActivate");
    return S_OK;
  }
  // No frame or document window interface is offered; both come back null. The position is a fixed
  // 200 by 100 at the origin, whatever Host's Place or frame size. The clip rectangle is large
  // enough that nothing is clipped. The frame info is left untouched.
  HRESULT GetWindowContext(IOleInPlaceFrame** f, IOleInPlaceUIWindow** d, RECT* pos, RECT* clip,
                           OLEINPLACEFRAMEINFO*) override {
    if (f) *f = nullptr;
    if (d) *d = nullptr;
    *pos = RECT{0, 0, 200, 100};
    *clip = RECT{0, 0, 32767, 32767};
    return S_OK;
  }
  HRESULT Scroll(SIZEL) override { return E_NOTIMPL; }
  HRESULT OnUIDeactivate(BOOL) override {
    Calls.push_back("OnUIDeactivate");
    return S_OK;
  }
  HRESULT OnInPlaceDeactivate() override {
    Calls.push_back("OnInPlaceDeactivate");
    return S_OK;
  }
  HRESULT DiscardUndoState() override { return E_NOTIMPL; }
  HRESULT DeactivateAndUndo() override { return E_NOTIMPL; }
  HRESULT OnPosRectChange(const RECT*) override { return S_OK; }

 private:
  // Not owned by the site; Host creates the window and destroys it.
  HWND frame_;
};

// One event as the sink received it: its DISPID and, for the DHTML events, a copy of
// the event object as the handlers left it.
struct Fired {
  DISPID Id;
  // The arguments in declared order, each read through its lVal member whatever its variant type.
  std::vector<Integer> Args;
  EventObject Event;
  // Event holds meaningful data only when this is true, that is, when a document was set and it
  // had a current event object.
  bool HadEvent = false;
};

// Receives the component's event interface through IDispatch and logs each call. It reports zero
// type infos and refuses name lookup, so it can only be called by DISPID. QueryInterfaceExtra
// exposes it under DIID_DHTMLEditEvents so that the connection point's Advise accepts it.
class EventSink final : public ComObject<IDispatch> {
 public:
  std::vector<Fired> Log;
  // A handler for a DISPID runs on each firing of that event. It receives null when Dom is unset
  // or has no current event.
  std::map<DISPID, std::function<void(EventObject*)>> Handlers;
  ComPtr<IHTMLDocument2> Dom;  // where the event object is read

  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  // Each call builds a Fired record, runs the matching handler, copies the event object, appends
  // the record and always returns S_OK.
  HRESULT Invoke(DISPID id, REFIID, LCID, Word, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
    Fired f{id, {}, {}, false};
    // i counts down from cArgs-1 to 0. Because rgvarg stores arguments last-first, Args ends up in
    // declared order. For example, with cArgs 2, rgvarg[1] is pushed first, then rgvarg[0]. No
    // params means no arguments.
    for (UINT i = params ? params->cArgs : 0; i-- > 0;) f.Args.push_back(params->rgvarg[i].lVal);
    EventObject* e = Dom ? Dom->GetEvent() : nullptr;
    // The handler runs before the copy below, so the logged event object shows whatever the
    // handler changed in it.
    if (auto h = Handlers.find(id); h != Handlers.end()) h->second(e);
    if (e) {
      f.Event = *e;
      f.HadEvent = true;
    }
    // Every call is logged, whether or not a handler exists.
    Log.push_back(f);
    return S_OK;
  }
  // DISPIDs in arrival order, duplicates kept, for comparing a whole sequence.
  std::vector<DISPID> Ids() const {
    std::vector<DISPID> ids;
    for (const Fired& f : Log) ids.push_back(f.Id);
    return ids;
  }
  // The DISPIDs logged, without the mouse moves, overs and outs (which follow the
  // pointer wherever the test moves it).
  std::vector<DISPID> IdsWithoutMoves() const {
    std::vector<DISPID> ids;
    for (const Fired& f : Log)
      if (f.Id != DISPID_EV_ONMOUSEMOVE && f.Id != DISPID_EV_ONMOUSEOVER && f.Id != DISPID_EV_ONMOUSEOUT)
        ids.push_back(f.Id);
    return ids;
  }

 protected:
  // Only the event interface's IID is answered beyond what ComObject itself handles; any other IID
  // gets null here.
  void* QueryInterfaceExtra(REFIID riid) override {
    return riid == DIID_DHTMLEditEvents ? static_cast<IDispatch*>(this) : nullptr;
  }
};

// The frame needs no behaviour of its own; every message goes to default handling.
inline LRESULT FrameProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

// The window class is registered once per process through call_once, however many Hosts are made.
// Each call creates a new visible top-level popup at (10,10) of the given size, which the caller
// must destroy.
inline HWND MakeFrame(int width, int height) {
  static std::once_flag once;
  std::call_once(once, [] {
    WNDCLASS wc;
    wc.lpfnWndProc = FrameProc;
    wc.lpszClassName = "LarkEditTestFrame";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1));
    RegisterClass(&wc);
  });
  return CreateWindowEx(0, "LarkEditTestFrame", "Editor", WS_POPUP | WS_VISIBLE, 10, 10, width, height, 0, 0, 0,
                        nullptr);
}

// The component created by its class id, with a site and a sink; Activate puts it in
// place in the frame.
class Host {
 public:
  // Construction order: OLE is initialised, then the frame, site and sink are made. The component
  // is created and its interfaces are taken. The site is attached, the component is initialised as
  // new, and the sink is advised on the event connection point.
  explicit Host(int width = 400, int height = 300) {
    EXPECT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    Frame = MakeFrame(width, height);
    Site = MakeComObject<TestSite>(Frame);
    Sink = MakeComObject<EventSink>();
    HRESULT hr = CoCreateInstance(CLSID_DHTMLEdit, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                  IID_IOleObject, Object.ReleaseAndGetVoidAddress());
    EXPECT_EQ(hr, S_OK);
    // If creation failed, this returns with Edit, Dispatch and Point empty and Place still zero.
    // The destructor then skips the object teardown.
    if (!Object) return;
    Object.As(&Edit);
    Object.As(&Dispatch);
    // The client site is set before InitNew, the order OLE embedding uses, so the component can
    // reach the site while it initialises.
    Object->SetClientSite(Site.Get());
    ComPtr<IPersistStreamInit> persist;
    Object.As(&persist);
    persist->InitNew();
    ComPtr<IConnectionPointContainer> points;
    Object.As(&points);
    points->FindConnectionPoint(DIID_DHTMLEditEvents, Point.ReleaseAndGetAddressOf());
    // The cookie is kept for the Unadvise in the destructor.
    Point->Advise(static_cast<IDispatch*>(Sink.Get()), &cookie_);
    RECT place{0, 0, width, height};
    // Activate passes this rectangle, the full frame size, to DoVerb.
    Place = place;
  }
  // Teardown reverses setup. The sink is unadvised before the object is closed. The site is
  // detached after closing. COM pointers are released before OleUninitialize, which pairs with the
  // constructor's OleInitialize.
  ~Host() {
    if (Object) {
      Point->Unadvise(cookie_);
      Object->Close(OLECLOSE_NOSAVE);
      Object->SetClientSite(nullptr);
    }
    // The sink's reference to the document is dropped before the component's own pointers, so the
    // sink does not keep the document alive past the object.
    Sink->Dom = nullptr;
    Object = nullptr;
    Edit = nullptr;
    Dispatch = nullptr;
    Point = nullptr;
    DestroyWindow(Frame);
    OleUninitialize();
  }

  // In-place activation and the first document, loaded.
  void Activate() {
    // A failing ASSERT here returns from Activate only, not from the calling test.
    ASSERT_EQ(Object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, Site.Get(), 0, Frame, &Place), S_OK);
    ASSERT_TRUE(WaitLoaded());
  }

  // Reads the component's busy property through IDispatch by DISPID.
  bool Busy() {
    VARIANT v;
    VariantInit(&v);
    const HRESULT hr = Dispatch->Invoke(DISPID_DHTMLEDIT_BUSY, IID_NULL, 0, DISPATCH_PROPERTYGET, nullptr, &v,
                                        nullptr, nullptr);
    // A failed read counts as busy, so a failed query cannot end WaitLoaded's wait early. Any
    // nonzero boolVal counts as busy, which covers VARIANT_TRUE (-1).
    return FAILED(hr) || v.boolVal != 0;
  }
  // Pumps until no load is pending and the loop is idle; refreshes Dom.
  bool WaitLoaded() {
    // Because && short-circuits, the idle pump runs only when the busy wait succeeded.
    const bool done = larktest::PumpUntil([&] { return !Busy(); }) && larktest::PumpUntilIdle();
    ComPtr<IDispatch> dom;
    // Dom is refreshed even when the pumps failed, so the sink reads events from the current
    // document. If get_DOM fails, the previous Dom stays.
    if (SUCCEEDED(Edit->get_DOM(dom.ReleaseAndGetAddressOf()))) dom.As(&Sink->Dom);
    return done;
  }
  HRESULT Get(DISPID id, OleVariant* out) {
    // Clearing first frees whatever the variant held, since Invoke writes over it.
    out->Clear();
    return Dispatch->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, nullptr, out, nullptr, nullptr);
  }
  // A property put must carry its value as a named argument with DISPID_PROPERTYPUT. The value is
  // copied into arg because rgvarg takes a non-const pointer.
  HRESULT Put(DISPID id, const OleVariant& value) {
    OleVariant arg(value);
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params;
    params.rgvarg = &arg;
    params.cArgs = 1;
    params.rgdispidNamedArgs = &named;
    params.cNamedArgs = 1;
    return Dispatch->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
  }
  // Loads the markup through DocumentHTML and waits for it.
  void Load(const std::string& html) {
    // Putting the markup starts a load; WaitLoaded then waits for it and picks up the new document
    // in Sink->Dom.
    ASSERT_EQ(Put(DISPID_DHTMLEDIT_DOCUMENTHTML, OleVariant(mshtmltest::W(html))), S_OK);
    ASSERT_TRUE(WaitLoaded());
  }
  // Both return null until WaitLoaded has first obtained a document.
  Document* Doc() { return Sink->Dom ? Sink->Dom->GetDocument() : nullptr; }
  Layout* TheLayout() { return Sink->Dom ? Sink->Dom->GetLayout() : nullptr; }
  // Returns 0 when there is no document or it does not expose IOleWindow.
  HWND DocWindow() {
    HWND w = 0;
    ComPtr<IOleWindow> window;
    Sink->Dom.As(&window);
    if (window) window->GetWindow(&w);
    return w;
  }
  // Expects a loaded document; Doc() and the body are dereferenced unchecked.
  std::string Body() { return mshtmltest::U(Doc()->GetBody()->GetInnerHTML()); }
  // Selects a collapsed range at the given unit, so SetCaret(2) puts the caret between the second
  // and third units.
  void SetCaret(Integer unit) {
    auto range = Doc()->CreateTextRange();
    range->SetRange(unit, unit);
    Doc()->GetSelection()->Select(*range);
  }
  Integer Caret() {
    auto range = Doc()->GetSelection()->CreateRange();
    // -1 means the selection gave no range.
    return range ? range->GetStart() : -1;
  }

  HWND Frame = 0;
  RECT Place{};
  ComPtr<TestSite> Site;
  ComPtr<EventSink> Sink;
  ComPtr<IOleObject> Object;
  ComPtr<IDHTMLEdit> Edit;
  ComPtr<IDispatch> Dispatch;
  ComPtr<IConnectionPoint> Point;

 private:
  // Filled by Advise in the constructor; 0 until then.
  DWORD cookie_ = 0;
};

// Counts the change notifications of the document it is registered with.
class ChangeCounter final : public ComObject<IHTMLChangeSink> {
 public:
  // Incremented by each Notify call the document makes; never reset.
  int Count = 0;
  HRESULT Notify() override {
    ++Count;
    return S_OK;
  }
};

}  // namespace edittest
