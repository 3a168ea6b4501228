/*
 * Hosts a few OLE and window-layer helpers. OleSetMenuDescriptor only validates its arguments, and
 * OleDraw draws through an object's IViewObject. Accelerator tables live in a process-wide map
 * keyed by handle and guarded by one mutex. CreateAcceleratorTable copies the entries and hands
 * out a new handle, DestroyAcceleratorTable erases it, and IsAccelerator looks a key message up in
 * a table and takes the first entry that matches.
 */
#include "platform/ole/OleHost.h"

#include <algorithm>
#include <map>
#include <vector>

#include "platform/rtl/Mutex.h"
#include "platform/rtl/NoDestructor.h"
#include "platform/win/Input.h"

HRESULT OleSetMenuDescriptor(HOLEMENU descriptor, HWND frame, HWND /*activeObject*/,
                             IOleInPlaceFrame* /*frameObject*/, IOleInPlaceActiveObject* /*activeObjectObject*/) {
  // Only a descriptor without a frame window is refused; a null descriptor is accepted.
  if (descriptor != 0 && frame == 0) return E_INVALIDARG;
  return S_OK;
}

HRESULT OleDraw(IUnknown* object, DWORD aspect, HDC dc, const RECT* bounds) {
  if (object == nullptr || bounds == nullptr) return E_INVALIDARG;
  ComPtr<IViewObject> view;
  const HRESULT hr = object->QueryInterface(IID_IViewObject, view.ReleaseAndGetVoidAddress());
  if (FAILED(hr)) return hr;
  const RECTL rect{bounds->left, bounds->top, bounds->right, bounds->bottom};
  // Draws with index -1 and no target device, info or continue callback, into the bounds converted
  // to a RECTL.
  return view->Draw(aspect, -1, nullptr, nullptr, 0, dc, &rect, nullptr, nullptr, 0);
}

namespace {

// Message numbers the window layer names elsewhere.
constexpr UINT kSysKeyDown = 0x0104;
constexpr UINT kSysChar = 0x0106;

struct Tables {
  Mutex mutex;
  std::map<HACCEL, std::vector<ACCEL>> tables LARK_GUARDED_BY(mutex);
  // Handles start at a fixed value and step by 4, so each table gets a distinct nonzero handle and
  // a destroyed handle is not handed out again.
  HACCEL next LARK_GUARDED_BY(mutex) = 0x30000;
};

Tables& GetTables() {
  static NoDestructor<Tables> tables;
  return *tables;
}

}  // namespace

HACCEL CreateAcceleratorTable(const ACCEL* entries, int count) {
  if (entries == nullptr || count < 1) return 0;
  Tables& t = GetTables();
  MutexLock lock(t.mutex);
  const HACCEL handle = t.next;
  t.next += 4;
  t.tables.emplace(handle, std::vector<ACCEL>(entries, entries + count));
  return handle;
}

BOOL DestroyAcceleratorTable(HACCEL table) {
  Tables& t = GetTables();
  MutexLock lock(t.mutex);
  return t.tables.erase(table) > 0 ? TRUE : FALSE;
}

BOOL IsAccelerator(HACCEL table, int count, MSG* msg, Word* command) {
  if (table == 0 || count < 1 || msg == nullptr) return FALSE;
  Tables& t = GetTables();
  MutexLock lock(t.mutex);
  const auto it = t.tables.find(table);
  if (it == t.tables.end()) return FALSE;
  const bool keyDown = msg->message == WM_KEYDOWN || msg->message == kSysKeyDown;
  const bool character = msg->message == WM_CHAR || msg->message == kSysChar;
  if (!keyDown && !character) return FALSE;
  // Alt is read from the message itself (bit 29 of lParam); Shift and Ctrl come from the key
  // state.
  const bool alt = (static_cast<uintptr_t>(msg->lParam) & 0x20000000u) != 0;
  // Shift and Ctrl as they were when this thread took the message; they matter only to
  // virtual-key entries (a character already carries its shift).
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  const bool control = GetKeyState(VK_CONTROL) < 0;
  // count can narrow the search to the first entries, but the search never reads beyond the table.
  const size_t n = std::min<size_t>(static_cast<size_t>(count), it->second.size());
  for (size_t i = 0; i < n; ++i) {
    const ACCEL& a = it->second[i];
    const bool virtualKey = (a.fVirt & FVIRTKEY) != 0;
    // Virtual-key entries match only key-down messages and character entries only character
    // messages, with key compared against wParam. The Alt flag must agree for both kinds.
    if (virtualKey != keyDown || a.key != msg->wParam) continue;
    if (((a.fVirt & FALT) != 0) != alt) continue;
    if (virtualKey && (((a.fVirt & FSHIFT) != 0) != shift || ((a.fVirt & FCONTROL) != 0) != control)) continue;
    if (command) *command = a.cmd;
    return TRUE;
  }
  return FALSE;
}
