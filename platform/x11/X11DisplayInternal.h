// The X11 display backend, shared by the files that make it: X11Display.cpp (the
// connection and the windows), X11Display_events.cpp (events from the server and
// input), X11Display_present.cpp (putting pixels on the server) and
// X11Display_cursors.cpp (cursors and the pointer). Keys and the input method are
// X11KeyInput's. Only platform/x11 includes it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/win/Display.h"
#include "platform/win/Messages.h"
#include "platform/win/Window.h"
#include "platform/x11/X11Clipboard.h"
#include "platform/x11/X11KeyInput.h"
#include "platform/x11/X11Tray.h"
#include "platform/x11/XlibIncludes.h"

namespace larkx11 {

using larkwin::InputEvent;
using larkwin::InputKind;
using larkwin::MouseButton;
using larkwin::PixelView;
using larkwin::ScreenMode;
using larkwin::TopLevelState;

class X11Display : public larkwin::DisplayBackend {
 public:
  X11Display(Display* dpy, Visual* visual, int depth);

  ~X11Display() override;

  bool Dead() const { return dead_; }

  // Keys go through the input method server the user's locale modifiers name.
  bool InputMethodOfServer() const { return keys_ && keys_->OfServer(); }

  void Sync();

  void WindowCreated(HWND hWnd, const TopLevelState& state) override;

  void WindowChanged(HWND hWnd, const TopLevelState& state) override;

  void WindowDestroyed(HWND hWnd) override;

  // The stacking of our windows follows the window layer's in WindowChanged; the
  // store composes its screen in the new order.
  void Restack(const std::vector<HWND>& topFirst) override { frames_.Restack(topFirst); }

  void Present(HWND hWnd, const RECT& dirty, const PixelView& surface) override;

  ScreenMode Mode() override { return frames_.Mode(); }
  bool SetMode(const ScreenMode&) override { return false; }  // the server's screen is as it is
  larkwin::ScreenPixels Screen() override { return frames_.Screen(); }
  larkwin::FrameStore* Frames() override { return &frames_; }

  // The root window's pixels (every program's windows as they are shown) into the
  // screen's pixels, so that a blit from the screen copies what a person sees.
  void RefreshScreen(const RECT& area) override;

  void SetCursorShape(HCURSOR cursor) override;

  void GrabPointer(HWND hWnd) override;

  // Under a window manager a managed window in view is iconified by the manager:
  // asked here, followed when the manager reports it (OnWmState, OnMapped).
  bool AskToMinimize(HWND hWnd) override;

  // Under a window manager that keeps the maximised state (_NET_WM_STATE_MAXIMIZED_VERT
  // and _HORZ in _NET_SUPPORTED), a managed window in view is maximised or restored by
  // the manager: asked here, followed when the manager changes the window's
  // _NET_WM_STATE (OnNetState).
  bool AskToMaximize(HWND hWnd, bool maximize) override;

  // While a change of the manager's is followed (FollowManager): the window's
  // rectangle as the server has it.
  bool DesktopRect(HWND hWnd, RECT* rect) override;

  void Beep(UINT /*type*/) override;

  X11Clipboard* Clipboard() { return dead_ ? nullptr : clipboard_.get(); }

 private:
  static constexpr UINT kDrainMessage = WM_USER + 1;
  // The drain window's timer that ends the wait for window managers' withdrawals, and
  // the longest wait (a manager that never marks a withdrawal still gets the map).
  static constexpr uintptr_t kWithdrawalTimer = 1;
  static constexpr UINT kWithdrawalWaitMs = 3000;
  // The drain window's timer after which the server is asked where the windows are
  // whose move or size we asked of a window manager, and the wait: a manager that
  // refuses a request (a tiling one, for a window it tiles) may tell nothing of it.
  static constexpr uintptr_t kGeometryTimer = 2;
  static constexpr UINT kGeometryWaitMs = 300;

  struct Native {
    Window xid = None;
    TopLevelState state;
    bool unmanaged = false;
    bool mapped = false;
    bool iconic = false;
    // The X window WM_TRANSIENT_FOR names (None: none).
    Window transientFor = None;
    // _NET_WM_STATE_MODAL asked for: the window's owner is disabled while it shows.
    bool modal = false;
    // The request number of our last map, unmap or iconify of the window: what the
    // server reports of its state with an older number is from before that request.
    unsigned long requestSerial = 0;
    // Unmapped by us while a window manager had it: until the manager has withdrawn
    // it (WM_STATE removed or Withdrawn), a new map could reach it half way and be
    // lost.
    bool withdrawing = false;
    // Shown again while withdrawing: mapped once the withdrawal is done.
    bool mapPending = false;
    // Our map that the manager has not carried out yet (no MapNotify since).
    bool mapAsked = false;
    RECT fromServer{-1, -1, -1, -1};  // the last geometry the server reported
    // A move or size of ours went to the window manager: the server is asked where the
    // window is once the manager has had time to answer (CheckGeometry).
    bool geometryAsked = false;
    // The manager has the window maximised (both _NET_WM_STATE_MAXIMIZED atoms), as its
    // _NET_WM_STATE last told.
    bool netMaximized = false;
    // The shared-memory image the window's pixels go through, when MIT-SHM is used.
    XShmSegmentInfo shmInfo{};
    XImage* shmImage = nullptr;
    // The server may still be reading the image: the request number of the last put,
    // 0 once the server has told it is done (ShmCompletion).
    unsigned long shmPutSerial = 0;
    // Rectangles of an exposure not put yet: an Expose event with a count above 0
    // says that many more of the same exposure follow.
    std::vector<RECT> exposed;
    // The least size WM_NORMAL_HINTS last gave the manager (0, 0: none).
    POINT minSize{0, 0};
  };

  static bool SameRect(const RECT& a, const RECT& b);

  static void OnIoErrorExit(Display*, void* self);

  void InternAtoms();

  // A window manager that follows the usual conventions is running.
  bool WindowManagerRuns() const { return wmRuns_; }

  // Looks whether a window manager runs (one has come or gone): it names a check
  // window on the root, which names itself; a name left by a manager that has gone
  // names a window that is no more. The check window's end is watched.
  void FollowWindowManager();

  // Whether the window manager keeps windows' maximised state (_NET_SUPPORTED).
  void ReadSupported();

  // The window layer follows a change the manager has carried out (a maximise, a
  // restore, a de-iconify): WM_SYSCOMMAND command, the window taking the rectangle the
  // server has (DesktopRect).
  void FollowManager(HWND hWnd, WPARAM command);

  // The manager changed the window's _NET_WM_STATE: a maximise or restore of its own, or
  // its answer to ours, is followed.
  void OnNetState(HWND hWnd, Native& native);
  // The window layer's maximised state becomes the manager's where they differ, for a
  // window in view.
  void FollowNetState(HWND hWnd);

  // The work area the window manager publishes for the current desktop
  // (_NET_WORKAREA) becomes the screen mode's; the whole screen without a manager.
  void ReadWorkArea();

  // The monitors the server shows the screen on, the primary one first: RandR's
  // (1.5 and later), or Xinerama's heads where RandR tells fewer (a server that
  // joins screens with Xinerama tells RandR of its first screen alone). Empty when
  // the server tells none.
  std::vector<RECT> QueryMonitors();

  // The monitors as the server tells them now become the screen mode's.
  void FollowMonitors();

  // A 32-bit property of a window: up to count values from offset (in values). Empty
  // when it is missing or of another type.
  std::vector<long> ReadLongs(Window xid, Atom property, Atom type, long offset, long count);

  void SendToWindowManager(Window xid, Atom message, long a0, long a1, long a2, long a3, long a4);

  void SetCaption(Native& native, const std::string& caption);

  // WM_NORMAL_HINTS: the least size the window layer says the window is usable at
  // (least, from MinimumTrackSize; none when 0), which a stacking manager keeps a
  // person's sizing above, and with placement the window's place and size as the
  // program gives them (as it is made). Written again, without the placement, when
  // that size changes.
  void SetNormalHints(Native& native, POINT least, bool placement);

  // Adds or removes a _NET_WM_STATE of a window that the manager has (mapped or
  // iconic); a window not yet mapped gets its states as it maps (WriteNetStates).
  void SetNetState(Native& native, Atom state, bool on);

  // The states we ask for (above, modal) as the window's _NET_WM_STATE, for the
  // manager to read when the window maps.
  void WriteNetStates(Native& native);

  // WM_TRANSIENT_FOR names the X window of the owner's top-level window, when it has
  // one (the application's hidden window has none); _NET_WM_WINDOW_TYPE follows.
  void SetOwner(Native& native, HWND owner);

  // _NET_WM_WINDOW_TYPE: a dialog (a dialog frame, or a window that belongs to
  // another), else a normal window.
  void SetWindowType(Native& native);

  // Whether the window is modal now: shown while the owner it is transient for is
  // disabled.
  bool ModalNow(const Native& native);

  // A window that a modal one disables was clicked or given the focus by the window
  // manager: the enabled window in view that belongs to it (the modal box) comes
  // forward with the focus.
  void BringModalForward(HWND disabled);

  // The window's icon as the desktop shows it (_NET_WM_ICON: width, height, then
  // ARGB pixels); none for 0.
  void SetIcon(Native& native, HICON icon);

  // Maps, iconifies or withdraws the window as the window layer shows it. Shown again
  // while the manager still withdraws it, the map waits for the withdrawal (ICCCM
  // 4.1.4), at most kWithdrawalWaitMs. The window another client mapped while the
  // window layer had it hidden is not withdrawn while the program answers that map
  // (restoring_): MappedWhileHidden decides once it has.
  void ApplyVisibility(HWND, Native& native, const TopLevelState& state);

  // Unmaps the window: withdrawn under a window manager (the manager tells when it has
  // let go of it, OnWmState), else unmapped.
  void Unmap(Native& native);

  // The manager has withdrawn the window (or the wait is over): a map that waited is
  // made now.
  void WithdrawalDone(HWND hWnd, Native& native);

  // Mapped while the window layer has it hidden: by another client (an activation
  // that maps it, as a task bar or a script does), or by the manager carrying out a
  // map of ours that a hide has overtaken (ours). Another client's map restores the
  // window as the desktop's restore does (WM_SYSCOMMAND SC_RESTORE): the program shows
  // it, or it is withdrawn again where the program keeps it hidden; ours is withdrawn
  // again.
  void MappedWhileHidden(HWND hWnd, bool ours);

  // The active window takes the keyboard: through the window manager when one runs,
  // else by setting the input focus ourselves.
  void GiveFocus(Native& native);

  // Sets the server's input focus on the window, now when it is viewable, else once
  // the server reports it mapped.
  void FocusWithoutWindowManager(Native& native);

  // The focus is about to be asked for xid (of the manager or the server): until its
  // FocusIn comes, one for another window is from before and not followed.
  void AskingFocusFor(Window xid);

  // The server stacks our windows as the window layer does, from the top down. Under
  // a window manager only the windows we place ourselves (menus, lists, tips,
  // balloons: override-redirect, children of the root) are ordered so, over the
  // rest; the managed ones are the manager's to stack (inside frames of its own, they
  // are no siblings of the root's children).
  void RestackNative();

  void DestroyNative(Native& native);

  bool PutShared(Native& native, int left, int top, unsigned width, unsigned height,
      const PixelView& surface);

  // Waits until the server has read the window's image since its last put: its
  // ShmCompletion came, or the server got past the put without sending one (the
  // request failed). Other events stay queued for Drain.
  void AwaitShared(Native& native);

  // A ShmCompletion event: the server has read the image whose segment it names.
  bool OnShmCompletion(const XEvent& event);

  bool MakeShared(Native& native, int width, int height);

  void ReleaseShared(Native& native);

  Cursor XCursorFor(HCURSOR cursor);

  // An X cursor with the picture and hot spot of an icon-made cursor, in the core
  // protocol's two colours: what is dark shows black, what is light white; the AND
  // mask's clear pixels stay clear, and pixels that invert what is under them show
  // black.
  Cursor PictureCursor(HCURSOR cursor);

  Cursor BlankCursor();

  // Events Xlib took in while it waited for a reply or flushed sit in its queue, not
  // on the descriptor: a message to the drain window takes them once the loop is free.
  void ScheduleDrain();
  // Sends what Xlib holds. Flushing also reads the events that have come meanwhile,
  // so a drain is scheduled too: an event read so (a tray's going) is never left
  // unheard.
  void Flush();

  // Every event the server has sent, in order.
  void Drain();

  HWND WindowOf(Window xid);

  void Handle(XEvent& event);

  // The root was configured: the screen took another size or its monitors changed
  // (RandR). The screen's surface, its monitors and the metrics follow.
  void ScreenResized(int width, int height);

  // The server lost some of the window's pixels; the last frame has them all. The
  // rectangles of one exposure are gathered until its last (count 0), and then only
  // they are put.
  void OnExpose(HWND hWnd, const XExposeEvent& expose);

  // Moved or sized from outside (the window manager, a person, another program).
  void OnConfigure(HWND hWnd, const XConfigureEvent& configure);

  // Where the server has the window now (screen coordinates, whatever its parent).
  // False when the window is gone.
  bool ServerGeometry(const Native& native, RECT* rect);

  // The window layer has the window where the server has it (now).
  void FollowServer(HWND hWnd, const RECT& now);

  // The windows whose move or size we asked of the manager are where the server has
  // them, whether the manager carried the request out, changed it or refused it.
  void CheckGeometry();

  // Another client destroyed the window's X window: the window layer's window is
  // destroyed too.
  void OnDestroyed(HWND hWnd);

  // A property changed: of the root (the window manager, its work area), or WM_STATE
  // of one of our windows.
  void OnProperty(const XPropertyEvent& property);

  // The window manager iconified the window or gave it back: for the window layer a
  // minimise or a restore (as a task bar's click is), unless it already is so.
  // serial: the request number the change follows.
  void OnWmState(HWND hWnd, Native& native, unsigned long serial);

  // The window was mapped or unmapped (serial: the request number the event follows).
  // By the window manager, on a window the window layer shows, this is the manager's
  // de-iconify or iconify: each reaches the window layer in turn, however quickly one
  // follows the other (WM_STATE, read later, may already be back as it was).
  void OnMapped(HWND hWnd, bool mapped, unsigned long serial);

  // The window layer's point of a pointer event at (x, y) of the window's X window,
  // (xRoot, yRoot) of the screen: the same point of the window, wherever the window
  // layer has it. Where the event shows the window elsewhere than the window layer
  // has it, the window layer first takes the place the server has now.
  POINT PlaceInput(HWND hWnd, int x, int y, int xRoot, int yRoot);

  void OnButton(HWND hWnd, const XButtonEvent& button);

  // What the window manager does with a left press at pt (the window layer's point)
  // of a managed window, as with windows it decorates itself: _NET_WM_MOVERESIZE's
  // direction for an edge (0 to 7, sizing) or the caption (8, moving); -1 for none (no
  // manager runs, or the press is elsewhere).
  long WindowManagerDrag(HWND hWnd, POINT pt);

  // The window manager takes the pointer and moves or sizes the window from the
  // press at (x, y) of the screen.
  void HandToWindowManager(HWND hWnd, int x, int y, long direction);

  // A press on the caption under a window manager waits for what follows: the
  // pointer moving beyond the drag distance hands the move to the manager; a
  // release first makes it a click for the window layer (two of them a double click
  // that maximises or restores).
  struct CaptionPress {
    HWND hwnd = 0;
    POINT at{0, 0};    // the window layer's point
    POINT root{0, 0};  // the screen's, as the manager is told it
  };

  // Injects a press or release of the button at pt (the pointer moved there first).
  void InjectButton(InputKind kind, MouseButton button, POINT pt);


  Display* dpy_;
  Visual* visual_;
  int depth_;
  int screen_ = 0;
  Window root_ = None;
  GC gc_ = nullptr;
  Colormap colormap_ = None;
  int fd_ = -1;
  bool shm_ = false;
  bool dead_ = false;
  HWND drainWindow_ = 0;
  bool drainPosted_ = false;
  Window focusAsked_ = None;
  // The window whose focus was last asked for (of the window manager, or of the
  // server without one), until the server gives it the focus or a person acts: a
  // focus change reported meanwhile came before the request and is not followed
  // (following it would ask for the other window, whose focus again comes after this
  // one's: the two would take turns for ever).
  Window activeAsked_ = None;
  bool wmRuns_ = false;
  // The manager keeps windows' maximised state.
  bool wmMaximizes_ = false;
  // The window whose change of the manager's the window layer is following now.
  HWND following_ = 0;
  // The window that another client mapped while the window layer had it hidden, while
  // the program answers its restore (MappedWhileHidden).
  HWND restoring_ = 0;
  Window wmCheck_ = None;  // the window manager's check window (watched for its end)
  // The server time of the last input or property event: what the window manager is
  // told a request to activate follows.
  XTime lastTime_ = CurrentTime;
  CaptionPress captionPress_;
  Cursor shownCursor_ = None;
  Cursor blankCursor_ = None;
  std::map<HCURSOR, Cursor> cursors_;
  std::unordered_map<HWND, Native> windows_;
  std::unordered_map<Window, HWND> byXid_;
  std::vector<Window> stacked_;
  std::unique_ptr<X11Clipboard> clipboard_;
  std::unique_ptr<X11Tray> tray_;
  // The event type of ShmCompletion (0 without MIT-SHM).
  int shmCompletion_ = 0;
  // The first event type of RandR (-1 without it), and whether it tells monitors.
  int randrEvents_ = -1;
  bool randrMonitors_ = false;
  // Keys, the input method and the lock keys.
  std::unique_ptr<X11KeyInput> keys_;
  // The screen's pixels and each window's last frame.
  larkwin::FrameStore frames_;
  Atom wmProtocols_ = None, wmDeleteWindow_ = None, motifWmHints_ = None, netWmName_ = None, utf8String_ = None,
       netWmState_ = None, netWmStateAbove_ = None, netWmMoveResize_ = None, netActiveWindow_ = None,
       netSupportingWmCheck_ = None, wmState_ = None, netWorkarea_ = None, netCurrentDesktop_ = None, netWmIcon_ = None,
       netWmWindowType_ = None, netWmWindowTypeDialog_ = None, netWmWindowTypeNormal_ = None, netWmStateModal_ = None,
       netSupported_ = None, netWmStateMaximizedVert_ = None, netWmStateMaximizedHorz_ = None;
};

}  // namespace larkx11
