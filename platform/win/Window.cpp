// The window registry: classes, window records, creation and destruction.
#include "platform/rtl/NoDestructor.h"
#include "platform/win/Window.h"

#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/rtl/SimHooks.h"
#include "platform/win/Monitor.h"
#include "platform/win/WindowInternal.h"

namespace larkwin {

namespace {

// Extra bytes a class may ask for, per class and per window.
constexpr Integer kMaxExtraBytes = 4096;
// Class name that AllocateHWnd registers once and then creates all of its hidden helper windows
// from.
constexpr const char* kUtilWindowClass = "TPUtilWindow";
constexpr const char* kDesktopClass = "#32769";

}  // namespace

// constinit makes the mutex constant-initialised, so code that runs before dynamic initialisers
// can still lock it.
constinit Mutex gRegistryMutex;

// Built on the first call through a function-local static; NoDestructor keeps it from being torn
// down at exit, so windows removed during shutdown still find a registry.
Registry& Reg() {
  static NoDestructor<Registry> registry;
  return *registry;
}

namespace {

// ASCII-only folding, the same in every locale: "MyClass" and "MYCLASS" both give the key
// "myclass", and bytes outside A–Z are left as they are.
std::string Lower(const char* s) {
  std::string key(s);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

// Win32 passes an atom in place of a class name as a pointer value below 0x10000, so such a value
// is never read as a string.
bool IsAtomName(const char* name) { return reinterpret_cast<uintptr_t>(name) < 0x10000; }

}  // namespace

// An atom is found by a linear scan over the registered classes; a name is found through its
// lower-case key, so the lookup ignores case. A null name gives null.
std::shared_ptr<ClassRec> FindClassLocked(Registry& reg, const char* name) {
  if (name == nullptr) return nullptr;
  if (IsAtomName(name)) {
    const ATOM atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
    for (auto& [key, cls] : reg.classes) {
      if (cls->atom == atom) return cls;
    }
    return nullptr;
  }
  auto it = reg.classes.find(Lower(name));
  return it == reg.classes.end() ? nullptr : it->second;
}

// Gives null for any handle not in the registry, including 0 and handles of windows already
// removed.
std::shared_ptr<WindowRec> FindLocked(Registry& reg, HWND hWnd) {
  auto it = reg.windows.find(hWnd);
  return it == reg.windows.end() ? nullptr : it->second;
}

// The returned shared_ptr keeps the record alive after the lock is released, even if the window is
// then removed; its guarded fields still need the lock to read.
std::shared_ptr<WindowRec> Find(HWND hWnd) {
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  return FindLocked(reg, hWnd);
}

namespace {

// Takes a window out of the registry; answers its method so the caller can let it go
// outside the lock.
std::shared_ptr<WindowMethod> RemoveLocked(Registry& reg, const std::shared_ptr<WindowRec>& rec)
    LARK_REQUIRES(gRegistryMutex) {
  // Erased first, so FindLocked fails for this handle from here on; Remove and BeginDestroy use
  // that failure to see that the window is gone.
  reg.windows.erase(rec->hwnd);
  // The paint bookkeeping is dropped while the parent and child links below are still intact.
  ForgetPaintTreeLocked(reg, *rec);
  if (auto parent = FindLocked(reg, rec->parent)) std::erase(parent->children, rec->hwnd);
  std::erase(reg.topLevels, rec->hwnd);
  // Children that are still registered (for example when ForgetThreadWindows removes a parent
  // before its child) keep their records but lose the parent handle.
  for (HWND child : rec->children) {
    if (auto c = FindLocked(reg, child)) c->parent = 0;
  }
  rec->children.clear();
  // Owner links are only held in the owned windows, so every window is scanned.
  for (auto& [h, w] : reg.windows) {
    if (w->owner == rec->hwnd) w->owner = 0;
  }
  // Focus, activation and capture of every thread are cleared, since a window of one thread may be
  // referenced by another thread's input state.
  for (auto& [id, t] : reg.threads) {
    if (t.focus == rec->hwnd) t.focus = 0;
    if (t.active == rec->hwnd) t.active = 0;
    if (t.capture == rec->hwnd) t.capture = 0;
  }
  if (reg.foreground == rec->hwnd) reg.foreground = 0;
  if (reg.track.hwnd == rec->hwnd) reg.track = ScrollTrack{};
  if (reg.lastClick.hwnd == rec->hwnd) reg.lastClick = Registry::LastClick{};
  if (reg.hover == rec->hwnd) reg.hover = 0;
  // UnregisterClass refuses while this count is above zero.
  rec->cls->windows--;
  // Moved out so the record no longer holds the method; the caller drops it after unlocking, so a
  // method's destructor never runs under the registry lock.
  return std::move(rec->method);
}

// The method is held until this function returns, after the lock is released and the queue has
// been purged.
void Remove(const std::shared_ptr<WindowRec>& rec) LARK_EXCLUDES(gRegistryMutex) {
  std::shared_ptr<WindowMethod> method;
  bool shown;
  {
    MutexLock lock(gRegistryMutex);
    shown = rec->shown;
  }
  // ForgetTopLevel runs without the lock; the window stays registered until the block below.
  if (shown) ForgetTopLevel(rec->hwnd);
  {
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    // Another path may have removed the record in the meantime; this comparison makes RemoveLocked
    // run at most once per record.
    if (FindLocked(reg, rec->hwnd) != rec) return;
    method = RemoveLocked(reg, rec);
  }
  // The queue is held weakly and may already be gone; it is purged only after the registry lock is
  // released, as the lock order in the header requires.
  if (auto queue = rec->queue.lock()) PurgeWindow(*queue, rec->hwnd);
}

// Marks a window as being destroyed; false when it already is (or is gone).
bool BeginDestroy(const std::shared_ptr<WindowRec>& rec) LARK_EXCLUDES(gRegistryMutex) {
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  if (rec->destroying || FindLocked(reg, rec->hwnd) != rec) return false;
  rec->destroying = true;
  // WS_VISIBLE is cleared, so the window counts as hidden while its destruction messages run.
  rec->style &= ~WS_VISIBLE;
  return true;
}

// WM_PARENTNOTIFY of a child's creation or destruction (event) to parent, then up
// the ancestors while each is a child that does not refuse the notices.
void NotifyParents(HWND hWnd, HWND parent, Word event, Word id) LARK_EXCLUDES(gRegistryMutex) {
  // Each notice is sent without the lock held. The lock is then taken only for the lookup in each
  // pass. Example: a button in a child panel of a dialog notifies the panel; if the panel is a
  // child that does not have WS_EX_NOPARENTNOTIFY, the dialog is notified next, and the loop stops
  // at the dialog because it is not a child.
  for (HWND p = parent; p != 0;) {
    SendMessage(p, WM_PARENTNOTIFY, MAKELPARAM(event, id), static_cast<LPARAM>(hWnd));
    MutexLock lock(gRegistryMutex);
    auto pr = FindLocked(Reg(), p);
    if (!pr || !IsChildRec(*pr) || (pr->exStyle & WS_EX_NOPARENTNOTIFY)) break;
    p = pr->parent;
  }
}

void DestroyTree(const std::shared_ptr<WindowRec>& rec) LARK_EXCLUDES(gRegistryMutex) {
  // Sends the parent notice, then WM_DESTROY, then destroys the children depth-first, then sends
  // WM_NCDESTROY and removes the window. A notify value of 0 makes NotifyParents send nothing.
  const HWND hWnd = rec->hwnd;
  HWND notify = 0;
  Word id = 0;
  {
    MutexLock lock(gRegistryMutex);
    if (IsChildRec(*rec) && !(rec->exStyle & WS_EX_NOPARENTNOTIFY)) {
      notify = rec->parent;
      id = static_cast<Word>(rec->id);
    }
  }
  NotifyParents(hWnd, notify, static_cast<Word>(WM_DESTROY), id);
  SendMessage(hWnd, WM_DESTROY, 0, 0);
  std::vector<HWND> children;
  {
    MutexLock lock(gRegistryMutex);
    // Copied under the lock because the procedures called below may change the list.
    children = rec->children;
  }
  for (HWND child : children) {
    auto c = Find(child);
    // BeginDestroy skips children that are already being destroyed, so a child is never torn down
    // twice.
    if (c && BeginDestroy(c)) DestroyTree(c);
  }
  SendMessage(hWnd, WM_NCDESTROY, 0, 0);
  Remove(rec);
}

// Window procedure of the AllocateHWnd class. A window that has no method yet, or an empty one,
// falls back to DefWindowProc.
LRESULT UtilWindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::shared_ptr<WindowMethod> method;
  {
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    // The shared_ptr copy keeps the method alive even if the window is destroyed during the call
    // below.
    if (auto rec = FindLocked(reg, hWnd)) method = rec->method;
  }
  if (!method || !*method) return DefWindowProc(hWnd, msg, wParam, lParam);
  TMessage message;
  message.Msg = msg;
  message.WParam = wParam;
  message.LParam = lParam;
  (*method)(message);
  return message.Result;
}

// Bits32 serves GetWindowLong and Pointer serves GetWindowLongPtr; the choice only affects the
// width of extra-byte slots.
enum class LongSize { Bits32, Pointer };

// The negative GWL_ indexes are answered from record fields. Any other index is a byte offset into
// the window's extra bytes, checked so that the whole slot fits.
LONG_PTR ReadLong(HWND hWnd, Integer index, LongSize size) {
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  auto rec = FindLocked(reg, hWnd);
  if (!rec) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (index) {
    case GWL_WNDPROC:
      return reinterpret_cast<LONG_PTR>(rec->proc);
    case GWL_ID:
      return rec->id;
    case GWL_STYLE:
      // The cast sign-extends: a style with the top bit set, such as WS_POPUP, reads back as a
      // negative value.
      return static_cast<int32_t>(rec->style);
    case GWL_EXSTYLE:
      return static_cast<int32_t>(rec->exStyle);
    case GWL_USERDATA:
      return rec->userData;
    case GWL_HWNDPARENT:
      // A child answers its parent; a top-level window answers its owner, or 0 if it has none.
      return static_cast<LONG_PTR>(rec->parent != 0 ? rec->parent : rec->owner);
    case GWL_HINSTANCE:
      return 0;
    default:
      break;
  }
  const size_t bytes = size == LongSize::Bits32 ? sizeof(int32_t) : sizeof(LONG_PTR);
  // Example with cbWndExtra 8: a 32-bit read at index 4 fits (4+4=8), but at index 5 it does not.
  // With an 8-byte LONG_PTR, only index 0 fits.
  if (index < 0 || static_cast<size_t>(index) + bytes > rec->extra.size()) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  if (size == LongSize::Bits32) {
    int32_t v;
    // memcpy reads the slot whatever its alignment in the byte vector.
    std::memcpy(&v, rec->extra.data() + index, sizeof v);
    return v;
  }
  LONG_PTR v;
  std::memcpy(&v, rec->extra.data() + index, sizeof v);
  return v;
}

// Mirrors ReadLong and answers the previous value. On failure it answers 0 and sets the last
// error, so a stored 0 is told apart only by the last error.
LONG_PTR WriteLong(HWND hWnd, Integer index, LONG_PTR value, LongSize size) {
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  auto rec = FindLocked(reg, hWnd);
  if (!rec) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  LONG_PTR old = 0;
  switch (index) {
    case GWL_WNDPROC:
      // A window's procedure is never set to null here, so CallWindowProcedure finds a procedure
      // for every registered window.
      if (value == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      old = reinterpret_cast<LONG_PTR>(rec->proc);
      rec->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case GWL_ID:
      old = rec->id;
      rec->id = value;
      return old;
    case GWL_STYLE:
      old = static_cast<int32_t>(rec->style);
      rec->style = static_cast<DWORD>(value);
      return old;
    case GWL_EXSTYLE:
      old = static_cast<int32_t>(rec->exStyle);
      rec->exStyle = static_cast<DWORD>(value);
      return old;
    case GWL_USERDATA:
      old = rec->userData;
      rec->userData = value;
      return old;
    case GWL_HWNDPARENT: {
      // A top-level window's owner (a child's parent is SetParent's to change): the
      // top-level window of the one given, as at creation. A window it owns itself,
      // however far down, cannot own it.
      HWND owner = 0;
      if (value != 0) {
        auto given = FindLocked(reg, static_cast<HWND>(value));
        owner = given ? TopLevelLocked(reg, given)->hwnd : 0;
      }
      // Refused for a child, and when a non-zero value names no registered window.
      bool refused = IsChildRec(*rec) || (value != 0 && owner == 0);
      // Walks the owner chain up from the new owner; reaching hWnd would make a cycle. Example: A
      // owns B, and A's owner is set to B; the chain goes B, then A, which is hWnd, so the change
      // is refused. Naming the window itself is refused on the first pass.
      for (auto at = owner != 0 ? FindLocked(reg, owner) : nullptr; at && !refused;
           at = at->owner != 0 ? FindLocked(reg, at->owner) : nullptr) {
        refused = at->hwnd == hWnd;
      }
      if (refused) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      old = static_cast<LONG_PTR>(rec->owner);
      rec->owner = owner;
      return old;
    }
    default:
      break;
  }
  const size_t bytes = size == LongSize::Bits32 ? sizeof(int32_t) : sizeof(LONG_PTR);
  if (index < 0 || static_cast<size_t>(index) + bytes > rec->extra.size()) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  unsigned char* at = rec->extra.data() + index;
  if (size == LongSize::Bits32) {
    int32_t prev;
    std::memcpy(&prev, at, sizeof prev);
    // A 32-bit write keeps only the low 32 bits of value, and answers the previous 32 bits
    // sign-extended.
    const int32_t v = static_cast<int32_t>(value);
    std::memcpy(at, &v, sizeof v);
    return prev;
  }
  std::memcpy(&old, at, sizeof old);
  std::memcpy(at, &value, sizeof value);
  return old;
}

}  // namespace

// Answers false both for an unknown window and for one whose queue is gone; in the second case the
// thread id is still filled in.
bool GetWindowOwner(HWND hWnd, WindowOwner* owner) {
  auto rec = Find(hWnd);
  if (!rec) return false;
  owner->queue = rec->queue.lock();
  owner->threadId = rec->threadId;
  return owner->queue != nullptr;
}

// The procedure is copied under the lock and called without it, since procedures may re-enter the
// registry. found is false only when the window is unknown.
LRESULT CallWindowProcedure(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, bool* found) {
  WNDPROC proc = nullptr;
  {
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    auto rec = FindLocked(reg, hWnd);
    if (rec) proc = rec->proc;
  }
  *found = proc != nullptr;
  if (proc == nullptr) return 0;
  return proc(hWnd, msg, wParam, lParam);
}

// Follows parent links only, never owners. It answers true when window equals ancestor before any
// lookup, and false for window 0.
bool IsSelfOrDescendant(HWND window, HWND ancestor) {
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  for (HWND h = window; h != 0;) {
    if (h == ancestor) return true;
    auto rec = FindLocked(reg, h);
    if (!rec) return false;
    h = rec->parent;
  }
  return false;
}

// Sends no messages: the thread's windows are only dropped from the registry and from the backend.
void ForgetThreadWindows(DWORD threadId) {
  std::vector<std::shared_ptr<WindowMethod>> methods;
  std::vector<HWND> shown;
  {
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    std::vector<std::shared_ptr<WindowRec>> owned;
    // Collected first because RemoveLocked erases from reg.windows, which would break this
    // iteration.
    for (auto& [h, rec] : reg.windows) {
      if (rec->threadId == threadId) owned.push_back(rec);
    }
    for (auto& rec : owned) {
      if (rec->shown) shown.push_back(rec->hwnd);
      methods.push_back(RemoveLocked(reg, rec));
    }
    // Erased after the windows are removed, because RemoveLocked also clears fields in
    // reg.threads.
    reg.threads.erase(threadId);
  }
  // The collected methods are released when this function returns, outside the lock.
  for (HWND h : shown) ForgetTopLevel(h);
}

}  // namespace larkwin

using larkwin::gRegistryMutex;
using larkwin::Reg;
using larkwin::Registry;

ATOM RegisterClass(const WNDCLASS* wndClass) {
  // Rejects atom-form names, empty names, and extra-byte counts outside 0 to 4096.
  if (wndClass == nullptr || wndClass->lpfnWndProc == nullptr ||
      wndClass->lpszClassName == nullptr || larkwin::IsAtomName(wndClass->lpszClassName) ||
      *wndClass->lpszClassName == '\0' || wndClass->cbWndExtra < 0 ||
      wndClass->cbWndExtra > larkwin::kMaxExtraBytes || wndClass->cbClsExtra < 0 ||
      wndClass->cbClsExtra > larkwin::kMaxExtraBytes) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const ATOM atom = larkwin::AddAtomName(wndClass->lpszClassName);
  if (atom == 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  auto cls = std::make_shared<larkwin::ClassRec>();
  cls->atom = atom;
  cls->name = wndClass->lpszClassName;
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  cls->wc = *wndClass;
  // The stored copy keeps no pointers to the caller's strings; the name lives in cls->name.
  cls->wc.lpszClassName = nullptr;  // filled in by GetClassInfo from name
  cls->wc.lpszMenuName = nullptr;
  // Keyed by lower-case name, so "Foo" after "FOO" counts as a duplicate and is refused.
  auto [it, added] = reg.classes.emplace(larkwin::Lower(wndClass->lpszClassName), cls);
  if (!added) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  return atom;
}

BOOL UnregisterClass(const char* className, HINSTANCE /*instance*/) {
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  // Works with either a name or an atom.
  auto cls = larkwin::FindClassLocked(reg, className);
  if (!cls) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  if (cls->windows > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  // Erased by the stored name's key, so a lookup by atom removes the right entry.
  reg.classes.erase(larkwin::Lower(cls->name.c_str()));
  return TRUE;
}

// A null wndClass only tests whether the class exists. The menu name always comes back null.
BOOL GetClassInfo(HINSTANCE /*instance*/, const char* className, WNDCLASS* wndClass) {
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  auto cls = larkwin::FindClassLocked(reg, className);
  if (!cls) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  if (wndClass != nullptr) {
    *wndClass = cls->wc;
    // The class record outlives any use of the name while the class is registered.
    wndClass->lpszClassName = cls->name.c_str();
  }
  return TRUE;
}

namespace larkwin {
namespace {

// Where CW_USEDEFAULT puts a top-level window, and how big it makes it.
void DefaultPlacement(Integer& x, Integer& y, Integer& width, Integer& height, bool child) {
  const ScreenMode mode = Display().Mode();
  if (x == CW_USEDEFAULT) {
    x = child ? 0 : mode.width / 8;
    y = child ? 0 : mode.height / 8;
  }
  if (width == CW_USEDEFAULT) {
    width = child ? 0 : mode.width * 3 / 4;
    height = child ? 0 : mode.height * 3 / 4;
  }
  if (y == CW_USEDEFAULT) y = 0;
  if (height == CW_USEDEFAULT) height = 0;
}

bool WantsMinMaxInfo(DWORD style) {
  // True for overlapped windows and for any window with a sizing frame.
  return (style & WS_THICKFRAME) || !(style & (WS_POPUP | WS_CHILD));
}

}  // namespace

MINMAXINFO DefaultMinMaxInfo(DWORD style, DWORD exStyle, const RECT* placed) {
  const ScreenMode mode = Display().Mode();
  MINMAXINFO mmi;
  const Integer frame = FrameThickness(style, exStyle);
  // Maximised, the client area fills the work area and the frame lies beyond it where
  // the work area ends at the screen's edge, out of sight; where a panel ends it, the
  // frame stays inside, so that nothing of the window lies under the panel. On more
  // than one monitor the window fills the work area of the monitor that holds most of
  // it, frame and all: a frame past the monitor's edge would show on the next one (and
  // a window manager moves a window that fits the screen back onto it).
  const bool monitors = placed != nullptr && Monitors().size() > 1;
  const RECT work = monitors ? MonitorAreaOf(*placed, true) : WorkAreaOf(mode);
  // Example on a single 1920×1080 screen with a work area of 0,0,1920,1040 (a panel at the bottom)
  // and a frame of 4: max is -4,-4,1924,1040, so ptMaxSize is 1928×1044 at (-4,-4).
  const RECT max = monitors ? work
                            : RECT{work.left - (work.left <= 0 ? frame : 0), work.top - (work.top <= 0 ? frame : 0),
                                   work.right + (work.right >= mode.width ? frame : 0),
                                   work.bottom + (work.bottom >= mode.height ? frame : 0)};
  mmi.ptMaxSize = POINT{max.right - max.left, max.bottom - max.top};
  mmi.ptMaxPosition = POINT{max.left, max.top};
  mmi.ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMIN), GetSystemMetrics(SM_CYMIN)};
  // With the same numbers the tracking limit is 1920+8+2 = 1930 by 1080+8+2 = 1090.
  mmi.ptMaxTrackSize = POINT{mode.width + 2 * frame + 2, mode.height + 2 * frame + 2};
  return mmi;
}

// Answers (0,0) for an unknown, child or dying window, for one without WS_THICKFRAME, and for one
// that belongs to another thread, so WM_GETMINMAXINFO is only sent from the window's own thread.
POINT MinimumTrackSize(HWND hWnd) {
  DWORD style = 0, exStyle = 0, threadId = 0;
  {
    MutexLock lock(gRegistryMutex);
    auto w = FindLocked(Reg(), hWnd);
    if (!w || IsChildRec(*w) || w->destroying) return POINT{0, 0};
    style = w->style;
    exStyle = w->exStyle;
    threadId = w->threadId;
  }
  if (!(style & WS_THICKFRAME) || threadId != GetCurrentThreadId()) return POINT{0, 0};
  MINMAXINFO mmi = DefaultMinMaxInfo(style, exStyle);
  SendMessage(hWnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  return mmi.ptMinTrackSize;
}

}  // namespace larkwin

HWND CreateWindowEx(DWORD exStyle, const char* className, const char* windowName, DWORD style,
                    Integer x, Integer y, Integer width, Integer height, HWND parent, HMENU menu,
                    HINSTANCE instance, void* param) {
  if (sim::ShouldFail(sim::Fault::WindowCreate)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  // The window belongs to the calling thread and its queue.
  std::shared_ptr<larkwin::MessageQueue> queue = larkwin::CurrentQueue();
  auto rec = std::make_shared<larkwin::WindowRec>();
  const bool child = (style & WS_CHILD) != 0;
  if (parent == HWND_MESSAGE) parent = 0;  // a message-only window: top-level, never shown
  // An overlapped window always has a caption and clips its siblings.
  if (!(style & (WS_POPUP | WS_CHILD))) style |= WS_CAPTION | WS_CLIPSIBLINGS;
  larkwin::DefaultPlacement(x, y, width, height, child);
  // WS_EX_TOPMOST is dropped from children, so only top-level windows are ever placed among the
  // topmost.
  if (exStyle & WS_EX_TOPMOST && child) exStyle &= ~WS_EX_TOPMOST;
  HWND owner = 0;
  {
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    rec->cls = larkwin::FindClassLocked(reg, className);
    if (!rec->cls) {
      SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
      return 0;
    }
    if (parent != 0) {
      auto p = larkwin::FindLocked(reg, parent);
      if (!p || p->destroying) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
      }
      if (child) {
        // reg.nextHandle is the handle given at the assignment below, since the lock is held the
        // whole time.
        p->children.push_back(reg.nextHandle);  // the bottom of the siblings
      } else {
        // A top-level window with a parent is owned by that parent's top-level window and itself
        // has no parent.
        owner = larkwin::TopLevelLocked(reg, p)->hwnd;
        parent = 0;
      }
    } else if (child) {
      SetLastError(ERROR_TLW_WITH_WSCHILD);
      return 0;
    }
    rec->hwnd = reg.nextHandle;
    // Handles step by 4 and are not reused: the first window is 0x10010 and the next is 0x10014.
    reg.nextHandle += 4;
    rec->threadId = queue->ThreadId();
    rec->queue = queue;
    rec->proc = rec->cls->wc.lpfnWndProc;
    rec->style = style & ~WS_VISIBLE;  // shown once created
    rec->exStyle = exStyle;
    // Only a child takes its id from the menu argument.
    rec->id = child ? static_cast<LONG_PTR>(menu) : 0;
    rec->parent = parent;
    rec->owner = owner;
    rec->extra.assign(static_cast<size_t>(rec->cls->wc.cbWndExtra), 0);
    rec->rect = RECT{x, y, x + width, y + height};
    rec->client = rec->rect;
    rec->normalRect = rec->rect;
    rec->cls->windows++;
    reg.windows.emplace(rec->hwnd, rec);
    if (child) {
      auto p = larkwin::FindLocked(reg, parent);
      // The new child is the last entry, the bottom of its siblings.
      larkwin::JoinPaintTreeLocked(reg, *p, p->children.size() - 1);
    } else {
      // The top of the z-order: above the topmost windows only when it is one.
      auto at = reg.topLevels.begin();
      if (!(exStyle & WS_EX_TOPMOST)) {
        while (at != reg.topLevels.end()) {
          auto t = larkwin::FindLocked(reg, *at);
          if (!t || !(t->exStyle & WS_EX_TOPMOST)) break;
          ++at;
        }
      }
      reg.topLevels.insert(at, rec->hwnd);
    }
  }
  const HWND hWnd = rec->hwnd;
  CREATESTRUCT cs;
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  // An owned top-level window reports its owner as its parent.
  cs.hwndParent = owner != 0 ? owner : parent;
  cs.cy = height;
  cs.cx = width;
  cs.y = y;
  cs.x = x;
  cs.style = static_cast<int32_t>(style);
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  const LPARAM csParam = reinterpret_cast<LPARAM>(&cs);
  // An exception from any procedure removes the record without destruction messages, then
  // propagates.
  try {
    if (!child && larkwin::WantsMinMaxInfo(style)) {
      MINMAXINFO mmi = larkwin::DefaultMinMaxInfo(style, exStyle);
      SendMessage(hWnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
      if (width > mmi.ptMaxTrackSize.x) width = mmi.ptMaxTrackSize.x;
      if (height > mmi.ptMaxTrackSize.y) height = mmi.ptMaxTrackSize.y;
      // The minimum tracking size only applies when the window has a sizing frame; the maximum
      // always applies.
      if (width < mmi.ptMinTrackSize.x && (style & WS_THICKFRAME)) width = mmi.ptMinTrackSize.x;
      if (height < mmi.ptMinTrackSize.y && (style & WS_THICKFRAME)) height = mmi.ptMinTrackSize.y;
      MutexLock lock(gRegistryMutex);
      rec->rect = RECT{x, y, x + width, y + height};
      rec->client = rec->rect;
      rec->normalRect = rec->rect;
    }
    if (!SendMessage(hWnd, WM_NCCREATE, 0, csParam)) {
      // Refused before it existed: only WM_NCDESTROY follows.
      if (larkwin::BeginDestroy(rec)) {
        SendMessage(hWnd, WM_NCDESTROY, 0, 0);
        larkwin::Remove(rec);
      }
      return 0;
    }
    RECT calc;
    {
      MutexLock lock(gRegistryMutex);
      calc = rec->rect;
    }
    // WM_NCCALCSIZE receives the window rectangle and answers the client rectangle in the same
    // struct.
    SendMessage(hWnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&calc));
    {
      MutexLock lock(gRegistryMutex);
      rec->client = calc;
    }
    if (SendMessage(hWnd, WM_CREATE, 0, csParam) == -1) {
      // DestroyWindow runs the full WM_DESTROY / WM_NCDESTROY sequence for a window refused in
      // WM_CREATE.
      DestroyWindow(hWnd);
      return 0;
    }
    if (child && !(exStyle & WS_EX_NOPARENTNOTIFY)) {
      Word id;
      {
        MutexLock lock(gRegistryMutex);
        // The window may have been destroyed while handling WM_CREATE.
        if (larkwin::FindLocked(Reg(), hWnd) != rec) return 0;
        id = static_cast<Word>(rec->id);
      }
      larkwin::NotifyParents(hWnd, parent, static_cast<Word>(WM_CREATE), id);
    }
  } catch (...) {
    larkwin::Remove(rec);
    throw;
  }
  // A parent's WM_PARENTNOTIFY handler may have destroyed the window.
  if (!IsWindow(hWnd)) return 0;
  if (style & WS_VISIBLE) {
    if (style & WS_MAXIMIZE) {
      ShowWindow(hWnd, SW_SHOWMAXIMIZED);
    } else if (style & WS_MINIMIZE) {
      ShowWindow(hWnd, SW_SHOWMINIMIZED);
    } else {
      ShowWindow(hWnd, SW_SHOW);
    }
  }
  // ShowWindow runs procedures, which may destroy the window.
  return IsWindow(hWnd) ? hWnd : 0;
}

BOOL DestroyWindow(HWND hWnd) {
  auto rec = larkwin::Find(hWnd);
  if (!rec) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Only the owning thread may destroy a window.
  if (rec->threadId != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Owned windows go first.
  std::vector<HWND> owned;
  {
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    // Answers FALSE without setting a last error when destruction is already under way.
    if (rec->destroying) return FALSE;
    for (HWND t : reg.topLevels) {
      auto w = larkwin::FindLocked(reg, t);
      if (w && w->owner == hWnd && w->threadId == rec->threadId) owned.push_back(t);
    }
  }
  // Each owned window goes through the full DestroyWindow, which destroys what it owns in turn.
  for (HWND o : owned) DestroyWindow(o);
  bool visible;
  {
    // Any thread may change the style (EnableWindow, SetWindowLong): read it locked.
    MutexLock lock(gRegistryMutex);
    // Re-checked because destroying the owned windows ran procedures that may have destroyed this
    // one.
    if (!larkwin::FindLocked(Reg(), hWnd) || rec->destroying) return FALSE;
    visible = (rec->style & WS_VISIBLE) != 0;
  }
  // Hidden first, so that activation, focus and capture move away as on hiding.
  if (visible) {
    SetWindowPos(hWnd, 0, 0, 0, 0, 0,
                 SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // Activation, focus and capture leave the window before any destruction message is sent.
  larkwin::LeaveWindow(hWnd, true);
  // Destroying a window that is already on its way out (from its WM_DESTROY) is a no-op.
  if (!larkwin::BeginDestroy(rec)) return FALSE;
  larkwin::DestroyTree(rec);
  return TRUE;
}

BOOL IsWindow(HWND hWnd) {
  if (hWnd == 0) return FALSE;
  // 0 is refused without a lookup.
  return larkwin::Find(hWnd) ? TRUE : FALSE;
}

// Unlike SendMessage, this calls the given procedure directly; a null procedure gives 0.
LRESULT CallWindowProc(WNDPROC prevProc, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (prevProc == nullptr) return 0;
  return prevProc(hWnd, msg, wParam, lParam);
}

LONG_PTR GetWindowLong(HWND hWnd, Integer index) {
  return larkwin::ReadLong(hWnd, index, larkwin::LongSize::Bits32);
}

LONG_PTR SetWindowLong(HWND hWnd, Integer index, LONG_PTR value) {
  const LONG_PTR old = larkwin::WriteLong(hWnd, index, value, larkwin::LongSize::Bits32);
  // The desktop learns of the new owner (the window stays above it).
  if (index == GWL_HWNDPARENT) larkwin::AnnounceTopLevel(hWnd);
  return old;
}

LONG_PTR GetWindowLongPtr(HWND hWnd, Integer index) {
  return larkwin::ReadLong(hWnd, index, larkwin::LongSize::Pointer);
}

LONG_PTR SetWindowLongPtr(HWND hWnd, Integer index, LONG_PTR value) {
  const LONG_PTR old = larkwin::WriteLong(hWnd, index, value, larkwin::LongSize::Pointer);
  if (index == GWLP_HWNDPARENT) larkwin::AnnounceTopLevel(hWnd);
  return old;
}

// Every window lives in this process, so the process id is always the current one.
DWORD GetWindowThreadProcessId(HWND hWnd, DWORD* processId) {
  auto rec = larkwin::Find(hWnd);
  if (!rec) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (processId != nullptr) *processId = static_cast<DWORD>(getpid());
  return rec->threadId;
}

HWND GetParent(HWND hWnd) {
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  auto rec = larkwin::FindLocked(reg, hWnd);
  if (!rec) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (rec->parent != 0) return rec->parent;
  // A popup answers its owner; an owned overlapped window answers 0.
  return (rec->style & WS_POPUP) ? rec->owner : 0;
}

HWND SetParent(HWND child, HWND newParent) {
  std::vector<HWND> woken;
  HWND old;
  {
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    auto rec = larkwin::FindLocked(reg, child);
    if (!rec) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    std::shared_ptr<larkwin::WindowRec> parentRec;
    if (newParent != 0) {
      parentRec = larkwin::FindLocked(reg, newParent);
      if (!parentRec) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
      }
      // Walks up from the new parent: reaching the child would make it its own ancestor. Example:
      // moving A under its own grandchild G goes G, then A's child, then A, and is refused.
      for (HWND h = newParent; h != 0;) {
        if (h == child) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return 0;
        }
        auto up = larkwin::FindLocked(reg, h);
        h = up ? up->parent : 0;
      }
    }
    old = rec->parent;
    // The paint tree is left while the old parent link is still in place, and joined again at
    // index 0 after the insert.
    larkwin::LeavePaintTreeLocked(reg, *rec);
    if (auto oldRec = larkwin::FindLocked(reg, old)) std::erase(oldRec->children, child);
    // The window was top-level, so it leaves the z-order list.
    if (old == 0) std::erase(reg.topLevels, child);
    rec->parent = newParent;
    if (parentRec) {
      parentRec->children.insert(parentRec->children.begin(), child);  // the top of its new siblings
      larkwin::JoinPaintTreeLocked(reg, *parentRec, 0);
    } else {
      // With no new parent the window becomes top-level, at the top of the z-order; its style is
      // left as it is.
      reg.topLevels.insert(reg.topLevels.begin(), child);
    }
    larkwin::WindowsToPaintLocked(reg, *rec, &woken);
  }
  // The loop looks for windows to paint from those it was told of: the windows under
  // the moved one that still wait for paint are told of again, in their new place.
  larkwin::WakeForPaint(woken);
  return old;
}

BOOL SetWindowText(HWND hWnd, const char* text) {
  if (!IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The text is stored by whatever procedure handles WM_SETTEXT.
  return SendMessage(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

Integer GetWindowText(HWND hWnd, char* buffer, Integer maxCount) {
  if (buffer == nullptr || maxCount <= 0) return 0;
  // The buffer holds an empty string even when the call fails.
  buffer[0] = '\0';
  if (!IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return static_cast<Integer>(SendMessage(hWnd, WM_GETTEXT, static_cast<WPARAM>(maxCount),
                                          reinterpret_cast<LPARAM>(buffer)));
}

// Answers whether the window was disabled before the call, as TRUE or FALSE.
BOOL EnableWindow(HWND hWnd, BOOL enable) {
  auto rec = larkwin::Find(hWnd);
  if (!rec) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  bool wasDisabled;
  {
    MutexLock lock(gRegistryMutex);
    wasDisabled = (rec->style & WS_DISABLED) != 0;
    if (enable) {
      rec->style &= ~WS_DISABLED;
    } else {
      rec->style |= WS_DISABLED;
    }
  }
  // When the state does not change, nothing is sent.
  if (wasDisabled == !enable) return wasDisabled ? TRUE : FALSE;
  if (!enable) {
    // Modes are cancelled and focus is moved out before WM_ENABLE, and capture is released only
    // after it.
    SendMessage(hWnd, WM_CANCELMODE, 0, 0);
    const HWND focus = GetFocus();
    if (focus != 0 && (focus == hWnd || IsChild(hWnd, focus))) SetFocus(0);
  }
  SendMessage(hWnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  if (!enable) {
    const HWND capture = GetCapture();
    if (capture != 0 && (capture == hWnd || IsChild(hWnd, capture))) ReleaseCapture();
  }
  return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hWnd) {
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  auto rec = larkwin::FindLocked(reg, hWnd);
  // An unknown window counts as disabled.
  return rec && !(rec->style & WS_DISABLED) ? TRUE : FALSE;
}

HWND AllocateHWnd(std::function<void(TMessage&)> method) {
  static std::once_flag registered;
  // The class is registered once per process.
  std::call_once(registered, [] {
    WNDCLASS wc;
    wc.lpfnWndProc = larkwin::UtilWindowProc;
    wc.lpszClassName = larkwin::kUtilWindowClass;
    RegisterClass(&wc);
  });
  // A hidden popup tool window of size 0 at the origin, with no parent or owner.
  const HWND hWnd = CreateWindowEx(WS_EX_TOOLWINDOW, larkwin::kUtilWindowClass, "", WS_POPUP, 0, 0,
                                   0, 0, 0, 0, 0, nullptr);
  // The method is attached only after creation, so the creation messages reach DefWindowProc
  // through UtilWindowProc.
  if (hWnd == 0 || !method) return hWnd;
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  if (auto rec = larkwin::FindLocked(reg, hWnd)) {
    rec->method = std::make_shared<larkwin::WindowMethod>(std::move(method));
  }
  return hWnd;
}

// Goes through DestroyWindow, so it is refused from a thread other than the one that allocated the
// window.
void DeallocateHWnd(HWND hWnd) { DestroyWindow(hWnd); }
