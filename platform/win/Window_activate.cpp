// Activation, the foreground window, the keyboard focus and the mouse capture.
#include <algorithm>

#include "platform/win/WindowInternal.h"

namespace larkwin {

namespace {

// Collects, under the registry lock, the top-level windows of one thread that are not being
// destroyed, in the order of reg.topLevels. ActivateWindow sends WM_ACTIVATEAPP to this list after
// the lock is released.
std::vector<HWND> ThreadTopLevels(DWORD threadId) {
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  std::vector<HWND> out;
  for (HWND h : reg.topLevels) {
    auto w = FindLocked(reg, h);
    if (w && w->threadId == threadId && !w->destroying) out.push_back(h);
  }
  return out;
}

// Gives 0 for a handle with no record. ActivateWindow then treats that window as belonging to no
// thread.
DWORD ThreadOf(HWND hWnd) {
  auto w = Find(hWnd);
  return w ? w->threadId : 0;
}

// Brings a top-level window to the top of its band without messages.
void RaiseLocked(Registry& reg, const std::shared_ptr<WindowRec>& w) LARK_REQUIRES(gRegistryMutex) {
  auto& list = reg.topLevels;
  auto it = std::find(list.begin(), list.end(), w->hwnd);
  if (it == list.end()) return;
  list.erase(it);
  // The front of topLevels is the top. A topmost window goes to the very front. Any other window
  // goes just after the leading run of topmost windows. Example: raising B in [T1, T2, A, B],
  // where only the T windows are topmost, gives [T1, T2, B, A]. The walk also stops at a handle
  // with no record.
  auto at = list.begin();
  if (!(w->exStyle & WS_EX_TOPMOST)) {
    while (at != list.end()) {
      auto t = FindLocked(reg, *at);
      if (!t || !(t->exStyle & WS_EX_TOPMOST)) break;
      ++at;
    }
  }
  list.insert(at, w->hwnd);
  // Its owned windows stay above it.
  for (size_t guard = 0; guard < list.size(); ++guard) {
    bool moved = false;
    for (size_t i = 0; i < list.size(); ++i) {
      auto o = FindLocked(reg, list[i]);
      if (!o || o->owner == 0) continue;
      auto ownerAt = std::find(list.begin(), list.end(), o->owner);
      // An owner at a later index is already below its owned window, so nothing needs to move. An
      // owner that is not a top-level is ignored.
      if (ownerAt == list.end() || static_cast<size_t>(ownerAt - list.begin()) > i) continue;
      const HWND h = list[i];
      const size_t ownerIndex = static_cast<size_t>(ownerAt - list.begin());
      list.erase(list.begin() + static_cast<ptrdiff_t>(i));
      // ownerIndex is less than i, so erasing index i does not shift the owner's slot.
      list.insert(list.begin() + static_cast<ptrdiff_t>(ownerIndex), h);
      moved = true;
      break;
    }
    if (!moved) break;
  }
}

}  // namespace

// Picks the window to activate when `leaving` gives up activation. Candidates must be on the same
// thread, visible, enabled, not being destroyed and not owned by `leaving`. The owner of `leaving`
// is tried first, even if minimized. After that comes the first unminimized top-level in z-order.
// Returns 0 if `leaving` is unknown or nothing qualifies.
HWND NextActiveCandidate(HWND leaving) {
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  auto w = FindLocked(reg, leaving);
  if (!w) return 0;
  auto usable = [&](const std::shared_ptr<WindowRec>& c) LARK_REQUIRES(gRegistryMutex) {
    return c && c->hwnd != leaving && !c->destroying && c->threadId == w->threadId &&
           (c->style & WS_VISIBLE) && !(c->style & WS_DISABLED) && c->owner != leaving;
  };
  if (auto owner = FindLocked(reg, w->owner); usable(owner)) return owner->hwnd;
  for (HWND h : reg.topLevels) {
    auto c = FindLocked(reg, h);
    if (usable(c) && !(c->style & WS_MINIMIZE)) return h;
  }
  return 0;
}

// Returns the calling thread's previous active window. Passing 0 deactivates. Registry state is
// read and written in two locked blocks, and every message is sent with the lock released. Window
// procedures can call back into functions here that take gRegistryMutex.
HWND ActivateWindow(HWND hWnd, bool clickActive, bool setForeground) {
  const DWORD self = GetCurrentThreadId();
  HWND old = 0;
  HWND oldForeground = 0;
  {
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    ThreadInput& t = ThreadInputLocked(reg, self);
    old = t.active;
    oldForeground = reg.foreground;
    if (hWnd != 0) {
      auto w = FindLocked(reg, hWnd);
      // Unknown windows, another thread's windows, child windows and windows being destroyed are
      // refused with 0.
      if (!w || w->threadId != self || IsChildRec(*w) || w->destroying) return 0;
      // Re-activating the active window only raises it, and takes the foreground if asked. No
      // activation messages are sent.
      if (old == hWnd) {
        if (setForeground) reg.foreground = hWnd;
        RaiseLocked(reg, w);
        return old;
      }
    } else if (old == 0) {
      return 0;
    }
  }
  // The window losing activation gets WM_NCACTIVATE FALSE, then WM_ACTIVATE WA_INACTIVE. The high
  // word of wParam says whether it is minimized. lParam is the window gaining activation.
  if (old != 0 && IsWindow(old)) {
    SendMessage(old, WM_NCACTIVATE, FALSE, 0);
    SendMessage(old, WM_ACTIVATE, MAKELPARAM(static_cast<Word>(WA_INACTIVE), IsIconic(old) ? 1 : 0),
                static_cast<LPARAM>(hWnd));
  }
  // With no foreground window, oldThread is 0. Activating with setForeground then counts as the
  // application gaining the foreground.
  const DWORD oldThread = oldForeground != 0 ? ThreadOf(oldForeground) : 0;
  const bool appGains = hWnd != 0 && setForeground && oldThread != self;
  // The application loses the foreground only on a full deactivation while one of its own windows
  // is the foreground.
  const bool appLoses = hWnd == 0 && oldForeground != 0 && oldThread == self;
  {
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    ThreadInput& t = ThreadInputLocked(reg, self);
    t.active = hWnd;
    if (setForeground && hWnd != 0) reg.foreground = hWnd;
    if (appLoses) reg.foreground = 0;
    if (auto w = FindLocked(reg, hWnd)) RaiseLocked(reg, w);
  }
  if (appGains) {
    if (oldThread != 0) {
      // The other thread's windows get WM_ACTIVATEAPP FALSE by PostMessage. This thread's windows
      // get TRUE by SendMessage.
      for (HWND h : ThreadTopLevels(oldThread)) PostMessage(h, WM_ACTIVATEAPP, FALSE, static_cast<LPARAM>(self));
    }
    for (HWND h : ThreadTopLevels(self)) SendMessage(h, WM_ACTIVATEAPP, TRUE, static_cast<LPARAM>(oldThread));
  }
  if (appLoses) {
    for (HWND h : ThreadTopLevels(self)) SendMessage(h, WM_ACTIVATEAPP, FALSE, 0);
  }
  // Checked again because a handler of the messages above may have destroyed hWnd.
  if (hWnd != 0 && IsWindow(hWnd)) {
    SendMessage(hWnd, WM_NCACTIVATE, TRUE, 0);
    SendMessage(hWnd,
                WM_ACTIVATE,
                MAKELPARAM(static_cast<Word>(clickActive ? WA_CLICKACTIVE : WA_ACTIVE), IsIconic(hWnd) ? 1 : 0),
                static_cast<LPARAM>(old));
  }
  // The focus does not stay in a window that is no longer active.
  const HWND focus = GetFocus();
  if (focus != 0 && (hWnd == 0 || GetAncestor(focus, GA_ROOT) != hWnd)) SetFocus(0);
  if (old != 0 && IsWindow(old)) AnnounceTopLevel(old);
  if (hWnd != 0) AnnounceTopLevel(hWnd);
  RecomposeScreen();
  return old;
}

// Takes capture, focus and activation away from hWnd and its descendants. Focus goes to the parent
// only if the parent is a visible, enabled non-desktop window and hWnd is not being destroyed;
// otherwise focus is cleared. Activation passes to NextActiveCandidate, which keeps the foreground
// if hWnd held it.
void LeaveWindow(HWND hWnd, bool destroying) {
  auto inside = [hWnd](HWND h) { return h != 0 && (h == hWnd || IsChild(hWnd, h)); };
  if (inside(GetCapture())) ReleaseCapture();
  const HWND focus = GetFocus();
  if (inside(focus)) {
    HWND parent = GetAncestor(hWnd, GA_PARENT);
    if (parent == GetDesktopWindow() || destroying) parent = 0;
    if (parent != 0 && (!IsWindowVisible(parent) || !IsWindowEnabled(parent))) parent = 0;
    SetFocus(parent);
  }
  if (GetActiveWindow() == hWnd) {
    bool foreground;
    {
      Registry& reg = Reg();
      MutexLock lock(gRegistryMutex);
      foreground = reg.foreground == hWnd;
    }
    ActivateWindow(NextActiveCandidate(hWnd), false, foreground);
  }
}

}  // namespace larkwin

using larkwin::gRegistryMutex;
using larkwin::Reg;
using larkwin::Registry;

// A thread that has no input record reads 0, and no record is created for it.
HWND GetActiveWindow() {
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  auto it = reg.threads.find(GetCurrentThreadId());
  return it == reg.threads.end() ? 0 : it->second.active;
}

// Passing 0 deactivates. An unknown window or one from another thread fails with
// ERROR_INVALID_WINDOW_HANDLE. A disabled window fails without setting an error. The root of hWnd
// is activated. It takes the foreground only when there is none or this thread holds it.
HWND SetActiveWindow(HWND hWnd) {
  auto w = larkwin::Find(hWnd);
  if (hWnd != 0 && (!w || w->threadId != GetCurrentThreadId())) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (hWnd != 0 && !IsWindowEnabled(hWnd)) return 0;
  bool foreground;
  {
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    auto f = larkwin::FindLocked(reg, reg.foreground);
    foreground = !f || f->threadId == GetCurrentThreadId();
  }
  const HWND before = GetActiveWindow();
  larkwin::ActivateWindow(hWnd == 0 ? 0 : GetAncestor(hWnd, GA_ROOT), false, foreground);
  return before;
}

HWND GetForegroundWindow() {
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  return reg.foreground;
}

// For a window of the calling thread, its root is activated with messages. For another thread's
// window, the registry is written directly, and that path does not check whether the root is
// enabled.
BOOL SetForegroundWindow(HWND hWnd) {
  auto w = larkwin::Find(hWnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const HWND top = GetAncestor(hWnd, GA_ROOT);
  if (w->threadId == GetCurrentThreadId()) {
    if (!IsWindowEnabled(top)) return FALSE;
    larkwin::ActivateWindow(top, false, true);
    return TRUE;
  }
  // A window of another thread: it becomes that thread's active window and the
  // foreground; its thread learns of it from its next input.
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  larkwin::ThreadInputLocked(reg, w->threadId).active = top;
  reg.foreground = top;
  return TRUE;
}

HWND GetFocus() {
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  auto it = reg.threads.find(GetCurrentThreadId());
  return it == reg.threads.end() ? 0 : it->second.focus;
}

// Passing 0 clears the focus. If the root of hWnd is not active, it is activated first. Its
// activation handlers may destroy hWnd, which is then checked again. Setting the current focus
// again sends no messages.
HWND SetFocus(HWND hWnd) {
  const DWORD self = GetCurrentThreadId();
  if (hWnd != 0) {
    bool destroying = false, disabled = false;
    auto w = larkwin::Find(hWnd);
    if (w) {
      MutexLock lock(gRegistryMutex);
      destroying = w->destroying;
      disabled = (w->style & WS_DISABLED) != 0;
    }
    if (!w || destroying) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    if (w->threadId != self) {
      SetLastError(ERROR_ACCESS_DENIED);
      return 0;
    }
    if (disabled) return 0;
    const HWND top = GetAncestor(hWnd, GA_ROOT);
    if (top != GetActiveWindow()) {
      if (!IsWindowEnabled(top)) return 0;
      larkwin::ActivateWindow(top, false, true);
      if (!IsWindow(hWnd)) return 0;
    }
  }
  HWND old;
  {
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    larkwin::ThreadInput& t = larkwin::ThreadInputLocked(reg, self);
    old = t.focus;
    if (old == hWnd) return old;
    t.focus = hWnd;
  }
  if (old != 0 && IsWindow(old)) SendMessage(old, WM_KILLFOCUS, hWnd, 0);
  // The WM_KILLFOCUS handler may have moved the focus. WM_SETFOCUS is sent only if hWnd still
  // holds it.
  if (hWnd != 0 && GetFocus() == hWnd) SendMessage(hWnd, WM_SETFOCUS, old, 0);
  return old;
}

HWND GetCapture() {
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  auto it = reg.threads.find(GetCurrentThreadId());
  return it == reg.threads.end() ? 0 : it->second.capture;
}

// Only a window of the calling thread can take the capture. The old holder gets WM_CAPTURECHANGED
// only when it is a different window. The pointer grab follows the new holder.
HWND SetCapture(HWND hWnd) {
  auto w = larkwin::Find(hWnd);
  if (!w || w->threadId != GetCurrentThreadId()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  HWND old;
  {
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    // One window in the process holds the mouse.
    for (auto& [id, t] : reg.threads) {
      if (id != GetCurrentThreadId()) t.capture = 0;
    }
    larkwin::ThreadInput& t = larkwin::ThreadInputLocked(reg, GetCurrentThreadId());
    old = t.capture;
    t.capture = hWnd;
  }
  if (old != 0 && old != hWnd && IsWindow(old)) SendMessage(old, WM_CAPTURECHANGED, 0, static_cast<LPARAM>(hWnd));
  larkwin::Display().GrabPointer(hWnd);
  return old;
}

// Returns TRUE even when nothing held the capture. The pointer grab is released before the old
// holder is told.
BOOL ReleaseCapture() {
  HWND old;
  {
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    larkwin::ThreadInput& t = larkwin::ThreadInputLocked(reg, GetCurrentThreadId());
    old = t.capture;
    t.capture = 0;
  }
  if (old != 0) {
    larkwin::Display().GrabPointer(0);
    if (IsWindow(old)) SendMessage(old, WM_CAPTURECHANGED, 0, 0);
  }
  return TRUE;
}
