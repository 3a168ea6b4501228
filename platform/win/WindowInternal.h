// What the window sources share: the window records, the registry that holds them,
// the per-thread input state, and the helpers that walk geometry and z-order. Not for
// use outside platform/win and platform/sim.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/rtl/Mutex.h"
#include "platform/win/Display.h"
#include "platform/win/GdiInternal.h"
#include "platform/win/Input.h"
#include "platform/win/MessageQueue.h"

namespace larkwin {

using WindowMethod = std::function<void(TMessage&)>;

// The registry's lock. It guards the Registry and what is marked so in the class and
// window records. It is never held while a window procedure runs, nor while a queue's
// mutex is taken (queue code may take it while holding its own).
extern Mutex gRegistryMutex;

struct ClassRec {
  ATOM atom = 0;
  std::string name;  // as registered
  WNDCLASS wc LARK_GUARDED_BY(gRegistryMutex);
  Integer windows LARK_GUARDED_BY(gRegistryMutex) = 0;
};

struct ScrollBarState {
  Integer min = 0;
  Integer max = 100;
  UINT page = 0;
  Integer pos = 0;
  Integer trackPos = 0;
  UINT disabledArrows = 0;  // ESB_DISABLE_* bits
};

// A window. hwnd, threadId, queue and cls are set before the record is published and
// never change; everything else is read and written under gRegistryMutex.
struct WindowRec {
  HWND hwnd = 0;
  DWORD threadId = 0;
  std::weak_ptr<MessageQueue> queue;
  std::shared_ptr<ClassRec> cls;
  WNDPROC proc LARK_GUARDED_BY(gRegistryMutex) = nullptr;
  DWORD style LARK_GUARDED_BY(gRegistryMutex) = 0;
  DWORD exStyle LARK_GUARDED_BY(gRegistryMutex) = 0;
  LONG_PTR id LARK_GUARDED_BY(gRegistryMutex) = 0;
  LONG_PTR userData LARK_GUARDED_BY(gRegistryMutex) = 0;
  HWND parent LARK_GUARDED_BY(gRegistryMutex) = 0;  // 0 for top-level windows
  HWND owner LARK_GUARDED_BY(gRegistryMutex) = 0;   // top-level windows only
  std::vector<HWND> children LARK_GUARDED_BY(gRegistryMutex);  // z-order, top first
  std::string text LARK_GUARDED_BY(gRegistryMutex);
  // WM_SETICON's icons (not owned by the window).
  HICON bigIcon LARK_GUARDED_BY(gRegistryMutex) = 0;
  HICON smallIcon LARK_GUARDED_BY(gRegistryMutex) = 0;
  std::vector<unsigned char> extra LARK_GUARDED_BY(gRegistryMutex);
  // The window, in the parent's client coordinates (screen for top-level).
  RECT rect LARK_GUARDED_BY(gRegistryMutex);
  RECT client LARK_GUARDED_BY(gRegistryMutex);      // the client area, same coordinates
  RECT normalRect LARK_GUARDED_BY(gRegistryMutex);  // the rectangle SW_RESTORE goes back to
  // No WM_SIZE yet: the first showing sends WM_SIZE and WM_MOVE.
  bool needSize LARK_GUARDED_BY(gRegistryMutex) = true;
  bool destroying LARK_GUARDED_BY(gRegistryMutex) = false;
  // AllocateHWnd's method; shared so that a call in progress keeps it alive.
  std::shared_ptr<WindowMethod> method LARK_GUARDED_BY(gRegistryMutex);

  // Painting: the update region in client coordinates, and what else is due.
  gdi::Region update LARK_GUARDED_BY(gRegistryMutex);
  bool erase LARK_GUARDED_BY(gRegistryMutex) = false;  // WM_ERASEBKGND due at the next BeginPaint
  bool frame LARK_GUARDED_BY(gRegistryMutex) = false;  // WM_NCPAINT due
  // A WM_PAINT asked for with nothing to paint.
  bool internalPaint LARK_GUARDED_BY(gRegistryMutex) = false;
  // What finds the next window to paint without walking every window (Window_paint.cpp):
  // whether this window counts as needing paint, how many windows of its subtree
  // (itself included) do, its place among its siblings (larger is nearer the bottom,
  // in the order of the parent's children), and those of its children whose subtrees
  // hold one, by place.
  bool paintSelf LARK_GUARDED_BY(gRegistryMutex) = false;
  size_t paintCount LARK_GUARDED_BY(gRegistryMutex) = 0;
  int64_t siblingPlace LARK_GUARDED_BY(gRegistryMutex) = 0;
  std::set<std::pair<int64_t, HWND>> paintChildren LARK_GUARDED_BY(gRegistryMutex);
  bool ncActive LARK_GUARDED_BY(gRegistryMutex) = false;  // the caption is drawn active
  ScrollBarState bars[2] LARK_GUARDED_BY(gRegistryMutex);

  // Top-level windows only: the surface (made when first shown), the part of it
  // painted since the last present, and whether the backend knows the window.
  std::shared_ptr<gdi::BitmapObj> surface LARK_GUARDED_BY(gRegistryMutex);
  RECT dirty LARK_GUARDED_BY(gRegistryMutex);
  bool shown LARK_GUARDED_BY(gRegistryMutex) = false;
};

// Input state of one thread.
struct ThreadInput {
  HWND focus = 0;
  HWND active = 0;
  HWND capture = 0;
  std::array<Byte, 256> keys{};  // GetKeyState: as of the last input message taken
  // The last key press taken, and the letter its display said it types (0: none told):
  // TranslateMessage gives that letter's case, not the one Shift and Caps Lock make.
  MSG letterKey{};
  Byte letter = 0;
};

// Scroll bar tracking by the mouse (the platform's modal loop, made of state).
struct ScrollTrack {
  HWND hwnd = 0;
  Integer bar = SB_VERT;
  WPARAM request = SB_ENDSCROLL;  // the part pressed
  Integer grabOffset = 0;         // thumb: where in the thumb it was taken
};

// Everything here is guarded by gRegistryMutex.
struct Registry {
  // By lower-case name.
  std::unordered_map<std::string, std::shared_ptr<ClassRec>> classes
      LARK_GUARDED_BY(gRegistryMutex);
  std::unordered_map<HWND, std::shared_ptr<WindowRec>> windows LARK_GUARDED_BY(gRegistryMutex);
  std::vector<HWND> topLevels LARK_GUARDED_BY(gRegistryMutex);  // z-order, top first
  HWND nextHandle LARK_GUARDED_BY(gRegistryMutex) = 0x10010;
  HWND desktop LARK_GUARDED_BY(gRegistryMutex) = 0;
  // Input.
  std::unordered_map<DWORD, ThreadInput> threads LARK_GUARDED_BY(gRegistryMutex);
  HWND foreground LARK_GUARDED_BY(gRegistryMutex) = 0;
  POINT cursor LARK_GUARDED_BY(gRegistryMutex);
  std::array<Byte, 256> asyncKeys LARK_GUARDED_BY(gRegistryMutex){};  // 0x80 down, 0x01 toggled
  HCURSOR cursorShape LARK_GUARDED_BY(gRegistryMutex) = 0;
  UINT doubleClickTime LARK_GUARDED_BY(gRegistryMutex) = 500;
  struct LastClick {
    HWND hwnd = 0;
    MouseButton button = MouseButton::Left;
    uint64_t time = 0;
    POINT pt;
    bool armed = false;  // the next matching down is a double click
  } lastClick LARK_GUARDED_BY(gRegistryMutex);
  ScrollTrack track LARK_GUARDED_BY(gRegistryMutex);
  bool altUsed LARK_GUARDED_BY(gRegistryMutex) = false;  // a key went down while Alt was held
  HWND hover LARK_GUARDED_BY(gRegistryMutex) = 0;  // the window the cursor was last over
};

Registry& Reg();

std::shared_ptr<WindowRec> FindLocked(Registry& reg, HWND hWnd) LARK_REQUIRES(gRegistryMutex);
std::shared_ptr<WindowRec> Find(HWND hWnd) LARK_EXCLUDES(gRegistryMutex);
std::shared_ptr<ClassRec> FindClassLocked(Registry& reg, const char* name)
    LARK_REQUIRES(gRegistryMutex);

// ---- geometry (caller holds the registry mutex) ----

inline bool IsChildRec(const WindowRec& w) LARK_REQUIRES(gRegistryMutex) {
  return (w.style & WS_CHILD) != 0 && w.parent != 0;
}
// The screen position of a window's client origin.
POINT ClientOriginLocked(Registry& reg, const WindowRec& w) LARK_REQUIRES(gRegistryMutex);
// The window rectangle in screen coordinates.
RECT ScreenRectLocked(Registry& reg, const WindowRec& w) LARK_REQUIRES(gRegistryMutex);
// The top-level window a window lives in (itself for a top-level window).
std::shared_ptr<WindowRec> TopLevelLocked(Registry& reg, const std::shared_ptr<WindowRec>& w)
    LARK_REQUIRES(gRegistryMutex);
// Whether the window and every ancestor have WS_VISIBLE.
bool VisibleLocked(Registry& reg, const WindowRec& w) LARK_REQUIRES(gRegistryMutex);
// The part of a window's client area (client = true) or of the whole window that
// can be seen, in the coordinates of its top-level window's surface; clipChildren
// and clipSiblings as a DC of that window clips.
gdi::Region VisibleRegionLocked(Registry& reg, const std::shared_ptr<WindowRec>& w, bool client,
                                bool clipChildren, bool clipSiblings) LARK_REQUIRES(gRegistryMutex);
// Offset of the window's client (or window) origin in its top-level surface.
POINT SurfaceOffsetLocked(Registry& reg, const std::shared_ptr<WindowRec>& w, bool client)
    LARK_REQUIRES(gRegistryMutex);
ThreadInput& ThreadInputLocked(Registry& reg, DWORD threadId) LARK_REQUIRES(gRegistryMutex);
// A rectangle's size.
inline Integer Width(const RECT& r) { return r.right - r.left; }
inline Integer Height(const RECT& r) { return r.bottom - r.top; }
// The point a mouse message carries in its lParam (two signed 16-bit coordinates).
inline POINT PointOf(LPARAM lParam) {
  return POINT{static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))),
               static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)))};
}

// The defaults WM_GETMINMAXINFO starts from; on more than one monitor, a window
// placed at *placed (its rectangle, or the one it is restored to) is maximised into
// the work area of the monitor that holds most of it.
MINMAXINFO DefaultMinMaxInfo(DWORD style, DWORD exStyle, const RECT* placed = nullptr);

// ---- non-client area (Window_frame.cpp) ----

// The client rectangle of a window rectangle for these styles and scroll bars.
RECT DefaultClientRect(const RECT& window, DWORD style, DWORD exStyle);
// The frame thickness and caption height of the styles.
Integer FrameThickness(DWORD style, DWORD exStyle);
Integer CaptionHeight(DWORD style, DWORD exStyle);
LRESULT DefaultHitTest(HWND hWnd, POINT screenPoint) LARK_EXCLUDES(gRegistryMutex);
void PaintFrame(HWND hWnd) LARK_EXCLUDES(gRegistryMutex);
// Rectangles of a standard scroll bar in window coordinates; false when not shown.
bool ScrollBarRect(HWND hWnd, Integer bar, RECT* rect) LARK_EXCLUDES(gRegistryMutex);
// Which part of the bar the point (window coordinates) is in: SB_LINEUP, SB_PAGEUP,
// SB_THUMBTRACK, SB_PAGEDOWN, SB_LINEDOWN; SB_ENDSCROLL outside.
WPARAM ScrollBarPart(HWND hWnd, Integer bar, POINT windowPoint, Integer* thumbStart);
// Thumb position along the track for a mouse position, during a drag.
Integer ScrollPosFromPoint(HWND hWnd, Integer bar, POINT windowPoint, Integer grabOffset);
// A click on a scroll bar at a screen point (from DefWindowProc's WM_NCLBUTTONDOWN).
void StartScrollTracking(HWND hWnd, Integer bar, POINT screenPoint);

// ---- painting (Window_paint.cpp) ----

// Adds to a window's update region (client coordinates; null = whole client area),
// with its children where they overlap unless it clips them (or allChildren says).
void InvalidateLocked(Registry& reg, const std::shared_ptr<WindowRec>& w, const gdi::Region* rgn,
                      bool erase, bool frame, int children /* -1 none, 0 default, 1 all */,
                      std::vector<HWND>* woken) LARK_REQUIRES(gRegistryMutex);
void WakeForPaint(const std::vector<HWND>& windows) LARK_EXCLUDES(gRegistryMutex);
// Gives the top-level window a surface of its size (keeping what fits of the old one).
void EnsureSurfaceLocked(Registry& reg, const std::shared_ptr<WindowRec>& top)
    LARK_REQUIRES(gRegistryMutex);
// Marks a rectangle of a top-level surface (surface coordinates) as painted.
void MarkDirtyLocked(WindowRec& top, const RECT& r) LARK_REQUIRES(gRegistryMutex);
// Presents what the calling thread's top-level windows painted.
void PresentDirty() LARK_EXCLUDES(gRegistryMutex);
// The paint bookkeeping follows the window tree. Join: the child at
// parent.children[index] has just been put there (made, moved among its siblings or
// given this parent). Leave: the child is about to be taken out of its parent's
// children. Forget: the window leaves the registry; children it still has count on
// their own.
void JoinPaintTreeLocked(Registry& reg, WindowRec& parent, size_t index)
    LARK_REQUIRES(gRegistryMutex);
void LeavePaintTreeLocked(Registry& reg, WindowRec& child) LARK_REQUIRES(gRegistryMutex);
void ForgetPaintTreeLocked(Registry& reg, WindowRec& w) LARK_REQUIRES(gRegistryMutex);
// Adds to woken the windows of w's subtree (w too) that need paint, shown or not: for
// WakeForPaint after a move the loop would not otherwise hear of (SetParent).
void WindowsToPaintLocked(Registry& reg, const WindowRec& w, std::vector<HWND>* woken)
    LARK_REQUIRES(gRegistryMutex);
// For tests: counts the paint bookkeeping of every window again from the window tree
// and the paint state; answers the first difference, empty when everything agrees.
std::string CheckPaintBookkeeping() LARK_EXCLUDES(gRegistryMutex);
// A window changed place or visibility: the parts of the parent (or the screen) it
// uncovered and the window itself are repainted.
void ExposeAfterMove(HWND hWnd, const RECT& oldScreenRect, bool wasVisible)
    LARK_EXCLUDES(gRegistryMutex);

// ---- backend bookkeeping ----

void AnnounceTopLevel(HWND hWnd);       // shown for the first time or changed
void ForgetTopLevel(HWND hWnd);         // destroyed
void RecomposeScreen();                 // z-order or visibility changed

// ---- activation and focus (Window_activate.cpp) ----

// Activates a top-level window of the calling thread (0 deactivates the thread);
// clickActive for WA_CLICKACTIVE. Answers the previous active window.
HWND ActivateWindow(HWND hWnd, bool clickActive, bool setForeground);
// A window is hidden, disabled or destroyed: activation, focus and capture leave it.
void LeaveWindow(HWND hWnd, bool destroying);
// The top-level window to activate when hWnd stops being active.
HWND NextActiveCandidate(HWND leaving);

// The window under a screen point as WindowFromPoint finds it, with its hit code.
HWND HitTestPoint(POINT point, LRESULT* hit);

// ---- input (Window_input.cpp) ----

// Called by the queue when an input message is taken: GetKeyState follows it, and
// the modifiers of its key event when it has them.
void NoteInputMessage(const MSG& msg, const std::optional<KeyModifiers>& modifiers, Byte letter);
// The character a key makes with the current key state (0 for none).
Byte CharacterOfKey(UINT vk, const std::array<Byte, 256>& keys);
UINT ScanCodeOf(UINT vk);
// Whether a scroll bar drag is under way and takes the mouse.
bool HandleScrollTrack(const InputEvent& event);
// A loop that held the capture ended on a press it did not take (taken, as the loop
// took it from the queue): the press, and the mouse input queued for this thread after
// it, enter again as a person's input now, hit-tested and counted for double clicks
// on the windows under them.
void EnterMouseAgain(const MSG& taken);

}  // namespace larkwin
