// The display seam: what the window layer tells a display backend, and the one entry
// through which a person's input comes back.
//
// The window layer draws every window itself (GDI on each top-level window's
// surface); a backend only shows the result. It learns of top-level windows when they
// are first shown (hidden utility windows never reach it), of their changes, and of
// each painted rectangle. The seam speaks plain pixels (PixelView): a backend never
// sees the GDI objects behind them. The null backend, the default, shows nothing: its
// frame store keeps the screen's pixels (what GetDC(0) draws on, with the windows
// composed onto them in z-order) and the last frame presented for each window, which
// sim writes to PNG files. Another backend (an X11 display) keeps a frame store of its
// own beside what it shows, and turns its events into InjectInput calls on the GUI
// thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Mutex.h"
#include "platform/win/WinTypes.h"

namespace larkwin {

// The screen's format.
struct ScreenMode {
  Integer width = 1024;
  Integer height = 768;
  Integer bitsPerPixel = 32;
  Integer dpiX = 96;
  Integer dpiY = 96;
  // The screen's top-left in screen coordinates: a virtual screen spread over
  // monitors left of or above the primary one starts below 0.
  Integer originX = 0;
  Integer originY = 0;
  // The part of the screen that windows are maximised into, in screen coordinates:
  // what a desktop's panels leave. Empty: the whole screen.
  RECT workArea{0, 0, 0, 0};
  // The monitors that show the screen, in screen coordinates, the primary one first.
  // Empty: one monitor showing the whole screen.
  std::vector<RECT> monitors;
};

// The mode's work area: its own when it has one inside the screen, else the screen.
RECT WorkAreaOf(const ScreenMode& mode);

// The least size a person may size a top-level window to, frame included, as its
// procedure answers WM_GETMINMAXINFO now; 0, 0 for a window without a sizing frame,
// or asked from a thread other than the window's. For a backend that tells a desktop
// of it (it asks when told of the window, on the window's thread).
POINT MinimumTrackSize(HWND hWnd);

// What a backend knows of a top-level window.
struct TopLevelState {
  RECT rect;             // screen coordinates, frame included
  bool visible = false;
  bool minimized = false;
  bool maximized = false;
  bool topmost = false;
  bool active = false;
  HWND owner = 0;
  DWORD style = 0;
  DWORD exStyle = 0;
  std::string caption;   // Windows-1252
  HICON icon = 0;        // WM_SETICON's (the big one first), else the class's
};

// How a pixel is laid out in memory.
enum class PixelFormat : uint8_t {
  Bgrx32,    // 4 bytes: blue, green, red, unused (what window surfaces are)
  Bgr24,     // 3 bytes: blue, green, red
  Rgb565,    // 16 bits, little-endian: red 5, green 6, blue 5 from the top bit down
  Indexed8,  // 1 byte: an index into GDI's standard 256-colour table
};

// Bytes a pixel of the format takes.
Integer BytesPerPixel(PixelFormat format);
// The format of a screen of bitsPerPixel bits (8, 16, 24 or 32).
PixelFormat ScreenPixelFormat(Integer bitsPerPixel);

// A block of pixels that someone else owns: rows top first, stride bytes apart.
// Handed to Present it is only read.
struct PixelView {
  uint8_t* bits = nullptr;
  Integer width = 0;
  Integer height = 0;
  Integer stride = 0;
  PixelFormat format = PixelFormat::Bgrx32;
};

// The screen's pixels as a backend hands them out: the view, and what keeps its block
// alive while it is held (a backend makes a new block when the screen's mode changes,
// and a DC of the screen may still be drawing on the old one).
struct ScreenPixels {
  PixelView view;
  std::shared_ptr<const void> keep;
};

// What a backend keeps of what it was told, so that the screen's pixels can be drawn
// on and read, and a window's last frame looked at (sim writes it to PNG files): the
// screen's block in the mode's format with the shown top-level windows composed onto
// it in z-order, and each window's last frame. Thread-safe.
class FrameStore {
 public:
  FrameStore();
  ~FrameStore();
  FrameStore(const FrameStore&) = delete;
  FrameStore& operator=(const FrameStore&) = delete;

  // A top-level window was shown, changed or hidden: the screen is composed again
  // where it was and where it is.
  void WindowChanged(HWND hWnd, const TopLevelState& state);
  void WindowDestroyed(HWND hWnd);
  void Restack(const std::vector<HWND>& topFirst);
  // Keeps the rectangle dirty (window coordinates) of a 32-bit surface as part of the
  // window's last frame, and composes the screen there.
  void Present(HWND hWnd, const RECT& dirty, const PixelView& surface);

  ScreenMode Mode();
  // False for a size outside 1 to 16384 or a depth other than 8, 16, 24 or 32. A new
  // size or depth makes a new screen of the desktop colour.
  bool SetMode(const ScreenMode& mode);
  // The screen's pixels (made in the mode's format on first use).
  ScreenPixels Screen();
  // Writes rows of 0x00RRGGBB pixels (width a row, top first) into the screen's
  // pixels at (left, top) in the screen's coordinates, as the screen's format holds
  // them; what falls outside the screen is left out.
  void WriteScreen(Integer left, Integer top, Integer width, Integer height, const uint32_t* rgb);

  // The last frame presented for a window: 32-bit pixels, top row first. False when
  // the window never reached the store.
  bool Frame(HWND hWnd, std::vector<uint32_t>* pixels, Integer* width, Integer* height);
  // Calls use with a view of the window's last frame (Bgrx32), under the store's lock:
  // use must not call back into the store. False when there is no frame.
  template <class Use>
  bool WithFrame(HWND hWnd, Use&& use) {
    FrameAccess access(*this, hWnd);
    if (access.view.bits == nullptr) return false;
    use(static_cast<const PixelView&>(access.view));
    return true;
  }
  // The windows composed in z-order over the desktop colour, as a person would see
  // the screen (0x00RRGGBB pixels, top row first).
  void ComposeScreen(std::vector<uint32_t>* pixels, Integer* width, Integer* height);
  // Back to the default mode with a new screen of the desktop colour.
  void Reset();

 private:
  struct State;
  // Holds the lock while a frame is looked at (from construction to destruction, which
  // the analysis does not follow across the two).
  struct FrameAccess {
    FrameAccess(FrameStore& store, HWND hWnd) LARK_NO_THREAD_SAFETY_ANALYSIS;
    ~FrameAccess() LARK_NO_THREAD_SAFETY_ANALYSIS;
    FrameAccess(const FrameAccess&) = delete;
    FrameAccess& operator=(const FrameAccess&) = delete;
    FrameStore& store;
    PixelView view;
  };
  std::unique_ptr<State> state_;
};

class DisplayBackend {
 public:
  virtual ~DisplayBackend() = default;

  // A top-level window is shown for the first time.
  virtual void WindowCreated(HWND hWnd, const TopLevelState& state) = 0;
  // Shown or hidden, moved or resized, restacked, re-captioned, (de)activated.
  virtual void WindowChanged(HWND hWnd, const TopLevelState& state) = 0;
  virtual void WindowDestroyed(HWND hWnd) = 0;
  // The stacking of the shown top-level windows changed (topFirst: top of the z-order
  // first).
  virtual void Restack(const std::vector<HWND>& topFirst) = 0;
  // The rectangle dirty (window coordinates) of the window's surface was painted.
  virtual void Present(HWND hWnd, const RECT& dirty, const PixelView& surface) = 0;

  virtual ScreenMode Mode() = 0;
  // False when the backend cannot take the mode (the null backend takes any size from
  // 1 to 16384 at 8, 16, 24 or 32 bits).
  virtual bool SetMode(const ScreenMode& mode) = 0;
  // The pixels GetDC(0) draws on, in the mode's format.
  virtual ScreenPixels Screen() = 0;
  // Called before the screen's pixels are read (a blit from a DC of the screen):
  // a backend whose screen shows other programs' windows too copies the area
  // (screen coordinates) of what a person sees into those pixels. The null backend's
  // pixels already are what it shows.
  virtual void RefreshScreen(const RECT& /*area*/) {}
  // What the backend keeps of the frames it was given (null: nothing).
  virtual FrameStore* Frames() { return nullptr; }

  // A shown top-level window is to be minimised. A backend whose desktop minimises
  // windows itself (a window manager that keeps them as icons) asks for it there and
  // answers true: the window stays as it is until the backend reports the desktop's
  // minimise (WM_SYSCOMMAND SC_MINIMIZE), and stays usable when it never comes. False:
  // the window layer minimises it at once.
  virtual bool AskToMinimize(HWND /*hWnd*/) { return false; }
  // A shown top-level window is to be maximised (maximize) or restored from being
  // maximised. A backend whose desktop keeps that state itself (a window manager that
  // maximises windows) asks for it there and answers true: the window stays as it is
  // until the backend reports the desktop's answer (WM_SYSCOMMAND SC_MAXIMIZE or
  // SC_RESTORE). False: the window layer maximises or restores it itself.
  virtual bool AskToMaximize(HWND /*hWnd*/, bool /*maximize*/) { return false; }
  // While the backend reports a maximise, restore or de-iconify that the desktop has
  // carried out: the rectangle the desktop gave the window, which the window layer
  // takes in place of one of its own. False: the window layer places it itself.
  virtual bool DesktopRect(HWND /*hWnd*/, RECT* /*rect*/) { return false; }

  // The cursor to show (0: none).
  virtual void SetCursorShape(HCURSOR cursor) = 0;
  // The pointer is held by hWnd (0: released).
  virtual void GrabPointer(HWND hWnd) = 0;
  virtual void Beep(UINT type) = 0;
};

// The null backend: the default. It shows nothing and keeps everything in its frame
// store.
class NullDisplay : public DisplayBackend {
 public:
  NullDisplay();
  ~NullDisplay() override;
  void WindowCreated(HWND hWnd, const TopLevelState& state) override;
  void WindowChanged(HWND hWnd, const TopLevelState& state) override;
  void WindowDestroyed(HWND hWnd) override;
  void Restack(const std::vector<HWND>& topFirst) override;
  void Present(HWND hWnd, const RECT& dirty, const PixelView& surface) override;
  ScreenMode Mode() override;
  bool SetMode(const ScreenMode& mode) override;
  ScreenPixels Screen() override;
  FrameStore* Frames() override { return &frames_; }
  void SetCursorShape(HCURSOR cursor) override;
  void GrabPointer(HWND hWnd) override;
  void Beep(UINT type) override;

  // The last frame presented for a window: 32-bit pixels, top row first. False when
  // the window never reached the backend.
  bool Frame(HWND hWnd, std::vector<uint32_t>* pixels, Integer* width, Integer* height);
  // The windows composed in z-order over the desktop colour, as a person would see
  // the screen (0x00RRGGBB pixels, top row first).
  void ComposeScreen(std::vector<uint32_t>* pixels, Integer* width, Integer* height);
  HCURSOR ShownCursor();
  HWND PointerGrab();
  Integer Beeps();
  // Back to the default mode with a new screen of the desktop colour, no beeps, no
  // cursor or grab.
  void Reset();

 private:
  FrameStore frames_;
  Mutex mutex_;
  HCURSOR cursor_ LARK_GUARDED_BY(mutex_) = 0;
  HWND grab_ LARK_GUARDED_BY(mutex_) = 0;
  Integer beeps_ LARK_GUARDED_BY(mutex_) = 0;
};

// The backend in use (the null backend unless another was installed).
DisplayBackend& Display();
// The null backend (always there, installed or not).
NullDisplay& NullBackend();
// Installs a backend; null goes back to the null backend. Windows already shown are
// announced to the new backend.
void SetDisplayBackend(std::unique_ptr<DisplayBackend> backend);

// A backend's screen changed size or origin: the metrics follow its Mode().
void ScreenModeChanged();

// Top-level windows from the top of the z-order down that have reached the backend.
std::vector<HWND> ShownTopLevelWindows();
TopLevelState TopLevelStateOf(HWND hWnd);

// ---------------------------------------------------------------------------------
// The one entry of a person's input. Coordinates are screen pixels; time is the sim
// clock's unless given.

enum class InputKind : uint8_t {
  MouseMove,
  ButtonDown,
  ButtonUp,
  Wheel,
  KeyDown,
  KeyUp,
  Character,  // a Windows-1252 character typed by whatever means (VK_PACKET)
};

enum class MouseButton : uint8_t { Left, Right, Middle };

// The modifiers held, and the lock keys on, for one key event as the display's
// keyboard had them when the key went down or up.
struct KeyModifiers {
  bool shift = false;
  bool control = false;
  bool alt = false;
  bool capsLock = false;
  bool numLock = false;
};

struct InputEvent {
  InputKind kind = InputKind::MouseMove;
  POINT pt;                        // mouse events
  MouseButton button = MouseButton::Left;
  Integer wheelDelta = 0;          // multiples of WHEEL_DELTA, positive away from the person
  UINT vk = 0;                     // key events
  UINT scanCode = 0;               // 0: the layout's scan code of vk
  bool extended = false;
  Byte character = 0;              // InputKind::Character
  // Key events of a display whose events carry the keyboard's modifiers: the key
  // states of Shift, Ctrl, Alt and the lock keys follow them for this key (as it is
  // injected, and as its message is taken), whatever key messages came before.
  bool hasModifiers = false;
  KeyModifiers modifiers;
  // KeyDown of a letter's key on a display that looks up what its keys type: the letter
  // the key types, in the case the display gave it (a key may carry its capital
  // without Shift). 0: the case follows Shift and Caps Lock, as on a US keyboard.
  Byte letter = 0;
};

// Processes one event on the calling thread: updates the cursor and key states,
// hit-tests, sends WM_NCHITTEST, WM_SETCURSOR and WM_MOUSEACTIVATE where the platform
// does, activates, and posts the mouse or keyboard message to the target's queue.
void InjectInput(const InputEvent& event);

// The keyboard as the display sees it now, when one of our windows gets the keyboard
// back from another program: keysDown[vk] for each virtual key held. A key the window
// layer still holds down was released while another program had the keyboard (Alt
// and F4 of an Alt+F4 that hid the window); it goes up in the key states, without a
// message, as the keyboard's own state does when the release reaches another window.
// Nothing is pressed here: a key held now gives its messages when it repeats.
void KeysReleasedElsewhere(const bool (&keysDown)[256]);

// The lock keys as the display's keyboard has them now (at start, when one of our
// windows gets the keyboard back, with each key): where the window layer's Caps Lock
// or Num Lock differs, it turns over, in the state of now and in every thread's. A
// thread's key messages still queued turn it as they would have, so it is the
// display's once they are taken.
void LockKeysAre(bool capsLock, bool numLock);

}  // namespace larkwin
