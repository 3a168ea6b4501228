// The null display backend: no display at all. Its frame store keeps the screen's
// pixels, with the shown top-level windows composed onto them in z-order, and the
// last frame of each window, so that tests can look at what a person would have seen.
#include "platform/win/Display.h"

#include "platform/rtl/Mutex.h"

namespace larkwin {

NullDisplay::NullDisplay() = default;
NullDisplay::~NullDisplay() = default;

void NullDisplay::WindowCreated(HWND hWnd, const TopLevelState& state) { frames_.WindowChanged(hWnd, state); }

void NullDisplay::WindowChanged(HWND hWnd, const TopLevelState& state) { frames_.WindowChanged(hWnd, state); }

void NullDisplay::WindowDestroyed(HWND hWnd) { frames_.WindowDestroyed(hWnd); }

void NullDisplay::Restack(const std::vector<HWND>& topFirst) { frames_.Restack(topFirst); }

void NullDisplay::Present(HWND hWnd, const RECT& dirty, const PixelView& surface) {
  frames_.Present(hWnd, dirty, surface);
}

ScreenMode NullDisplay::Mode() { return frames_.Mode(); }

bool NullDisplay::SetMode(const ScreenMode& mode) { return frames_.SetMode(mode); }

ScreenPixels NullDisplay::Screen() { return frames_.Screen(); }

void NullDisplay::SetCursorShape(HCURSOR cursor) {
  MutexLock lock(mutex_);
  cursor_ = cursor;
}

void NullDisplay::GrabPointer(HWND hWnd) {
  MutexLock lock(mutex_);
  grab_ = hWnd;
}

void NullDisplay::Beep(UINT /*type*/) {
  MutexLock lock(mutex_);
  ++beeps_;
}

bool NullDisplay::Frame(HWND hWnd, std::vector<uint32_t>* pixels, Integer* width, Integer* height) {
  return frames_.Frame(hWnd, pixels, width, height);
}

void NullDisplay::ComposeScreen(std::vector<uint32_t>* pixels, Integer* width, Integer* height) {
  frames_.ComposeScreen(pixels, width, height);
}

HCURSOR NullDisplay::ShownCursor() {
  MutexLock lock(mutex_);
  return cursor_;
}

HWND NullDisplay::PointerGrab() {
  MutexLock lock(mutex_);
  return grab_;
}

Integer NullDisplay::Beeps() {
  MutexLock lock(mutex_);
  return beeps_;
}

void NullDisplay::Reset() {
  frames_.Reset();
  MutexLock lock(mutex_);
  beeps_ = 0;
  cursor_ = 0;
  grab_ = 0;
}

}  // namespace larkwin
