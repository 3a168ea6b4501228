// The backend in use, and what the window layer tells it about top-level windows.
#include "platform/rtl/Mutex.h"
#include "platform/rtl/NoDestructor.h"
#include "platform/win/Display.h"

#include <atomic>

#include "platform/win/GdiInternal.h"
#include "platform/win/WindowInternal.h"

namespace larkwin {

namespace {

struct Backends {
  Mutex mutex;
  std::unique_ptr<DisplayBackend> installed LARK_GUARDED_BY(mutex);
  // Display() reads current without taking the mutex; installed owns the backend that current
  // points to.
  std::atomic<DisplayBackend*> current{nullptr};
};

Backends& TheBackends() {
  static NoDestructor<Backends> backends;
  return *backends;
}

}  // namespace

NullDisplay& NullBackend() {
  static NoDestructor<NullDisplay> null;
  return *null;
}

DisplayBackend& Display() {
  DisplayBackend* b = TheBackends().current.load(std::memory_order_acquire);
  // When no backend is installed, the null backend answers.
  return b != nullptr ? *b : NullBackend();
}

void SetDisplayBackend(std::unique_ptr<DisplayBackend> backend) {
  Backends& b = TheBackends();
  {
    MutexLock lock(b.mutex);
    b.current.store(backend.get(), std::memory_order_release);
    b.installed = std::move(backend);
  }
  // GetSystemMetrics tells the size and origin of the screen now in use.
  gdi::FollowScreenMode();
  std::vector<HWND> shown = ShownTopLevelWindows();
  // Runs from the bottom of the z-order up, so each WindowCreated lands above the windows already
  // announced. Display() here is the backend just installed, or the null backend when null was
  // passed.
  for (auto it = shown.rbegin(); it != shown.rend(); ++it) Display().WindowCreated(*it, TopLevelStateOf(*it));
}

RECT WorkAreaOf(const ScreenMode& mode) {
  const RECT screen{0, 0, mode.width, mode.height};
  const RECT& w = mode.workArea;
  const bool inside = w.left >= screen.left && w.top >= screen.top && w.right <= screen.right &&
                      w.bottom <= screen.bottom && w.left < w.right && w.top < w.bottom;
  return inside ? w : screen;
}

void ScreenModeChanged() { gdi::FollowScreenMode(); }

std::vector<HWND> ShownTopLevelWindows() {
  Registry& reg = Reg();
  MutexLock lock(larkwin::gRegistryMutex);
  std::vector<HWND> out;
  for (HWND h : reg.topLevels) {
    auto w = FindLocked(reg, h);
    if (w && w->shown) out.push_back(h);
  }
  return out;
}

TopLevelState TopLevelStateOf(HWND hWnd) {
  Registry& reg = Reg();
  MutexLock lock(larkwin::gRegistryMutex);
  TopLevelState s;
  auto w = FindLocked(reg, hWnd);
  if (!w) return s;
  s.rect = w->rect;
  // A window being destroyed is reported as hidden even while WS_VISIBLE is still set.
  s.visible = (w->style & WS_VISIBLE) != 0 && !w->destroying;
  s.minimized = (w->style & WS_MINIMIZE) != 0;
  s.maximized = (w->style & WS_MAXIMIZE) != 0;
  s.topmost = (w->exStyle & WS_EX_TOPMOST) != 0;
  s.owner = w->owner;
  s.style = w->style;
  s.exStyle = w->exStyle;
  s.caption = w->text;
  // The big icon comes first, then the small one, then the class's icon.
  s.icon = w->bigIcon != 0 ? w->bigIcon : w->smallIcon != 0 ? w->smallIcon : w->cls ? w->cls->wc.hIcon : 0;
  auto t = reg.threads.find(w->threadId);
  // Active only when this window is the active window of its own thread.
  s.active = t != reg.threads.end() && t->second.active == hWnd;
  return s;
}

void AnnounceTopLevel(HWND hWnd) {
  bool created = false;
  {
    Registry& reg = Reg();
    MutexLock lock(larkwin::gRegistryMutex);
    auto w = FindLocked(reg, hWnd);
    if (!w || IsChildRec(*w) || w->destroying) return;
    if (!w->shown) {
      // The first announcement needs WS_VISIBLE. Once a window is marked shown, later calls report
      // changes, including hiding.
      if (!(w->style & WS_VISIBLE)) return;
      w->shown = true;
      created = true;
      // The surface is made under the lock, before any backend hears of the window.
      EnsureSurfaceLocked(reg, w);
    }
  }
  // TopLevelStateOf takes the registry mutex itself, so it is called after the block's lock is
  // released, and the backend is also called outside the lock.
  const TopLevelState state = TopLevelStateOf(hWnd);
  if (created) {
    Display().WindowCreated(hWnd, state);
  } else {
    Display().WindowChanged(hWnd, state);
  }
}

void ForgetTopLevel(HWND hWnd) { Display().WindowDestroyed(hWnd); }

void RecomposeScreen() {
  const std::vector<HWND> shown = ShownTopLevelWindows();
  // With no shown windows, the backend is not asked to restack.
  if (shown.empty()) return;
  Display().Restack(shown);
}

}  // namespace larkwin

BOOL MessageBeep(UINT type) {
  // Always answers TRUE, whatever the backend does with the beep.
  larkwin::Display().Beep(type);
  return TRUE;
}
