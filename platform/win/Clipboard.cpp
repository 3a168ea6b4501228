#include "platform/win/Clipboard.h"

#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "platform/rtl/Mutex.h"
#include "platform/win/ClipboardBridge.h"

namespace {

struct ClipboardState {
  Mutex mutex;
  std::map<UINT, HGLOBAL> blocks LARK_GUARDED_BY(mutex);
  std::thread::id openedBy LARK_GUARDED_BY(mutex);
  bool open LARK_GUARDED_BY(mutex) = false;
};

ClipboardState& TheClipboard() {
  static ClipboardState state;
  return state;
}

bool OpenHere(const ClipboardState& state) LARK_REQUIRES(state.mutex) {
  return state.open && state.openedBy == std::this_thread::get_id();
}

// Taken after the clipboard's mutex when both are held.
constinit Mutex gBridgeMutex;
larkwin::ClipboardBridge* gBridge LARK_GUARDED_BY(gBridgeMutex) = nullptr;

// The text of a CF_TEXT block, up to its terminating zero.
std::string TextOf(HGLOBAL block) {
  const auto* text = static_cast<const char*>(GlobalLock(block));
  if (text == nullptr) return {};
  const size_t size = GlobalSize(block);
  const std::string result(text, strnlen(text, size));
  GlobalUnlock(block);
  return result;
}

// The text on the clipboard is what the display's clipboard holds now: what this
// process put there only while it still holds it; another program's text in its
// place; none when another holder gives none. A read made while the display is asked
// (a window handling a message that comes during the wait) leaves it as it is.
void TakeOutsideText() {
  thread_local bool asking = false;
  if (asking) return;
  std::string text;
  larkwin::OutsideText found = larkwin::OutsideText::Ours;
  {
    MutexLock lock(gBridgeMutex);
    if (gBridge == nullptr) return;
    asking = true;
    found = gBridge->TextFromOutside(&text);
    asking = false;
  }
  if (found == larkwin::OutsideText::Ours) return;
  HGLOBAL block = 0;
  if (found == larkwin::OutsideText::Text) {
    block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    if (block == 0) return;
    auto* to = static_cast<char*>(GlobalLock(block));
    std::memcpy(to, text.c_str(), text.size() + 1);
    GlobalUnlock(block);
  }
  ClipboardState& s = TheClipboard();
  MutexLock lock(s.mutex);
  auto it = s.blocks.find(CF_TEXT);
  if (it != s.blocks.end()) {
    GlobalFree(it->second);
    s.blocks.erase(it);
  }
  if (block != 0) s.blocks[CF_TEXT] = block;
}

}  // namespace

BOOL OpenClipboard(HWND) {
  ClipboardState& s = TheClipboard();
  MutexLock lock(s.mutex);
  if (s.open && s.openedBy != std::this_thread::get_id()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  s.open = true;
  s.openedBy = std::this_thread::get_id();
  return TRUE;
}

BOOL CloseClipboard() {
  ClipboardState& s = TheClipboard();
  MutexLock lock(s.mutex);
  if (!OpenHere(s)) return FALSE;
  s.open = false;
  s.openedBy = {};
  return TRUE;
}

BOOL EmptyClipboard() {
  ClipboardState& s = TheClipboard();
  MutexLock lock(s.mutex);
  if (!OpenHere(s)) return FALSE;
  for (auto& [format, block] : s.blocks) GlobalFree(block);
  s.blocks.clear();
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE mem) {
  ClipboardState& s = TheClipboard();
  MutexLock lock(s.mutex);
  if (!OpenHere(s)) return 0;
  if (GlobalLock(mem) == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  GlobalUnlock(mem);
  auto it = s.blocks.find(format);
  if (it != s.blocks.end() && it->second != mem) GlobalFree(it->second);
  s.blocks[format] = mem;
  if (format == CF_TEXT) {
    MutexLock bridgeLock(gBridgeMutex);
    if (gBridge != nullptr) gBridge->TextPut(TextOf(mem));
  }
  return mem;
}

HANDLE GetClipboardData(UINT format) {
  ClipboardState& s = TheClipboard();
  {
    MutexLock lock(s.mutex);
    if (!OpenHere(s)) return 0;
  }
  if (format == CF_TEXT) TakeOutsideText();
  MutexLock lock(s.mutex);
  auto it = s.blocks.find(format);
  return it == s.blocks.end() ? 0 : it->second;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  if (format == CF_TEXT) TakeOutsideText();
  ClipboardState& s = TheClipboard();
  MutexLock lock(s.mutex);
  return s.blocks.count(format) != 0 ? TRUE : FALSE;
}

namespace larkwin {

void SetClipboardBridge(ClipboardBridge* bridge) {
  MutexLock lock(gBridgeMutex);
  gBridge = bridge;
}

}  // namespace larkwin
