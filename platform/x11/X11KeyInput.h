// The keyboard on an X display (internal to the X11 backend): key events, the input
// method they go through, and the lock keys, turned into the window layer's keys and
// characters.
//
// The rule: what a key types is what X says it types. The character of a key event is
// the one X looks up for it (its keysym at the level the event's state selects, or the
// text of the input method when there is one), for letters as for every other key:
// nothing is guessed from Shift and Caps Lock, so a key that carries its capital
// without Shift (Wayland's virtual keyboards through XWayland, on-screen keyboards,
// autotype tools, remapped keys) types its capital. The window layer's virtual key is
// the key's meaning as its keysym names it (a letter's key whatever its case, so that
// Ctrl+C and the menus' keys work from every key that types a C), and Shift, Ctrl, Alt
// and the lock keys are those the event carries.
//
// The input method is the one the user's locale modifiers name (XMODIFIERS): an input
// method server (fcitx5, ibus) once a check on a thread of its own has seen it answer,
// else, and while the server is away, Xlib's own method (dead keys and compose). Each
// of our windows has its input context.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/win/Window.h"
#include "platform/x11/XlibIncludes.h"

namespace larkx11 {

class X11KeyInput {
 public:
  // dead: set by the backend when the connection is lost (then no request is made).
  // eventsRead: called after each request that may have read events from the
  // connection (one that waited for a reply): Xlib then holds them in its queue, and
  // the descriptor no longer announces them.
  X11KeyInput(Display* dpy, Window root, const bool* dead, std::function<void()> eventsRead);
  ~X11KeyInput();
  X11KeyInput(const X11KeyInput&) = delete;
  X11KeyInput& operator=(const X11KeyInput&) = delete;

  // Keys go through the input method server the user's locale modifiers name.
  bool OfServer() const { return imOfServer_; }

  // A window of ours was made, with the events it asked for: it gets an input context.
  void WindowCreated(Window xid, long eventMask);
  // A window of ours is going (or another client destroyed it): its input context goes.
  void WindowDestroyed(Window xid);

  // Sees each event that is no key before the rest of the backend: the input method
  // talks to its server through client messages and properties, and Xlib learns of a
  // server going; the root's XIM_SERVERS tells of one coming. True when the input
  // method took the event (then nobody else handles it).
  bool FilterEvent(XEvent& event);

  // A key press or release on one of our windows: through the input method, then to
  // the window layer as keys and characters.
  void OnKey(XEvent& event);

  // A key press or release on a window that is no longer ours: the input method
  // server may hand a key back after its window went (a box closing as a key is typed
  // in it). Xlib sees it (it holds the server's next keys until it has), and it goes no
  // further.
  void OnKeyOfNoWindow(XEvent& event);

  // Another program changed the keyboard map.
  void OnMappingNotify(XMappingEvent& mapping);

  // One of our windows got or lost the input focus: so does its input context.
  void OnFocusIn(Window xid);
  void OnFocusOut(Window xid);

  // The keys held as one of our windows gets the keyboard back (KeymapNotify): those
  // released while another program had the keyboard go up for the window layer.
  void OnKeymap(const XKeymapEvent& keymap);

  // The window layer's Caps Lock and Num Lock as the keyboard has them now.
  void ReadLockKeys();

  // An X I/O error on the calling thread is that of an input method check's own
  // connection, shut down on purpose, not the program's.
  static bool CheckingOnThisThread();

 private:
  struct Check;
  struct Waker;
  // For its scope, a call that waits inside Xlib for the server's answers: the waker
  // (none: nothing is done) keeps waking the server meanwhile.
  class Waiting {
   public:
    explicit Waiting(Waker* waker);
    ~Waiting();
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

   private:
    Waker* of_;
  };

  // Opens the input method of the user's locale and modifiers (XMODIFIERS), else
  // Xlib's own (dead keys and compose sequences); none leaves keys read as they are.
  // When they name a server, Xlib's own until a check has seen the server answer.
  void OpenInputMethod();
  // Opens the input method the locale modifiers name; false when it cannot be had or
  // offers no style of ours.
  bool OpenInputMethodOf(const char* modifiers);
  // The input method went away (its server ended): its input contexts went with it.
  static void OnInputMethodGone(XIM im, XPointer self, XPointer);
  // What OnInputMethodGone noted, done once Xlib has returned to us: Xlib's own method
  // in place of the server's, with new input contexts for every window.
  void FollowInputMethod();
  // The root's XIM_SERVERS changed: a server announced itself, and it is checked when
  // it is the user's.
  void FollowInputMethodServers(const XPropertyEvent& property);
  // The user's server is listed in XIM_SERVERS and owns its selection.
  bool ServerAnnounced();
  // Starts a check that the user's server answers, in place of one under way; the
  // server's method is opened once it has answered (Checked).
  void CheckServer();
  // Ends the check under way, if any: a thread that has not finished is ended through
  // its connection, and waited for. Xlib shares the state of its input methods between
  // connections: the loop opens or closes a method only while no check runs.
  void EndCheck();
  void Checked(bool answered);
  // The time a server has to answer is up, or a check is due again.
  void OnCheckTimer();
  void RetryCheck();
  // The thread of a check: opens the method on a connection to display of its own and
  // closes it again, then posts whether it answered (with the check's number) to
  // notify, unless the check was given up.
  static void RunCheck(Check* check, const std::string& display, HWND notify, LPARAM number);
  // The I/O error exit handler of a check's connection: Xlib would go on waiting on a
  // connection that was shut down, so the thread ends there.
  static void EndCheckThread(Display*, void*);

  // Sends the server's window an event it has no use for. fcitx5 (5.0) may read what
  // we sent it (a key, the answer to its key handed back with a sync request) while it
  // waits for an answer of its own outside its event reader, and leave it in its queue
  // until its connection brings something more: waiting for each other, the server
  // and the program would stop typing until then. Done once keys have stopped going
  // through the server's method for a little while.
  void WakeServer();

  void MakeInputContext(Window xid, long eventMask);
  // New input contexts of the input method now for every window (none without one).
  void RemakeInputContexts();
  XIC InputContextOf(Window xid) const;

  // The input method sees a key event before the window layer: true when it took it (a
  // dead key, a step of a compose sequence, a key of its own, a key it hands back
  // later).
  bool TakenByInputMethod(XEvent& event);
  // Shows Xlib a key event: true when the input method took it. A key the server hands
  // back (Xlib answers the server's sync request once it sees it) goes through the
  // focused input context when its own has no focus or is gone: only an input context
  // with the focus has Xlib's key filters.
  bool FilterKey(XEvent& event);
  // The key after the input method: its keysym and text as X looks them up, made into
  // the window layer's key messages and characters.
  void Deliver(XKeyEvent& key);
  // The key's press or release to the window layer, with the modifiers of its event
  // and the letter it types (0: none).
  void InjectKey(const XKeyEvent& key, bool press, unsigned vk, bool extended, uint8_t letter);
  // Text made by the input method (a composed character, a committed string) typed as
  // characters; those outside Windows-1252 become '?'.
  static void TypeText(const std::string& utf8);
  // The window layer's Caps Lock and Num Lock follow the server's, from a key event's
  // modifiers or the keyboard's locked ones.
  void FollowLockKeys(unsigned modifiers);
  // The modifiers that Num Lock locks and that Alt holds, as the keyboard map has them.
  void ReadModifierMasks();

  Display* dpy_;
  Window root_;
  const bool* dead_;
  std::function<void()> eventsRead_;
  // Each of our windows, with its input context (null: none).
  std::unordered_map<Window, XIC> windows_;
  // The window whose input context has the focus (None: none).
  Window focusXid_ = None;
  // The key events the input method took and has not handed back yet, oldest first
  // (a server keeps some for good: the oldest are forgotten past kHandedOutMax).
  struct HandedOut {
    Window window;
    int type;
    unsigned keycode;
  };
  std::deque<HandedOut> handedOut_;
  // Keys handed back while no input context had the focus (FilterKey).
  std::vector<XEvent> heldBack_;
  XIM im_ = nullptr;
  XIMStyle imStyle_ = 0;
  // The input method server the user's locale modifiers name (empty: Xlib's own
  // method), and whether im_ is that server's.
  std::string imServerName_;
  bool imOfServer_ = false;
  // Noted by OnInputMethodGone, done by FollowInputMethod.
  bool imGone_ = false;
  // The root's list of the servers that announced themselves, and the user's server's
  // name in it (also its selection).
  Atom ximServers_ = None;
  Atom imServerAtom_ = None;
  // The window that owned the server's selection when its method was opened (None
  // without the server's method), and the type of the event that wakes it.
  Window serverWindow_ = None;
  Atom wakeType_ = None;
  // The check under way that the user's server answers, the window it reports to
  // (which also has the check's timer), the number of the last check started, and the
  // checks tried again since the server last announced itself.
  std::unique_ptr<Check> check_;
  // While the server's method is open: wakes the server through the calls that wait
  // for it.
  std::unique_ptr<Waker> waker_;
  HWND checkWindow_ = 0;
  LPARAM checkNumber_ = 0;
  unsigned checkRetries_ = 0;
  // By key code, how a release pairs with its press whatever order the input method
  // hands them back in: presses the method took that have not come back (nor met
  // their release), the keys whose press reached the window layer, and the server
  // time of a release that came back before its press.
  std::array<unsigned, 256> pressesTaken_{};
  std::bitset<256> keyDown_;
  std::bitset<256> releasedAhead_;
  std::array<XTime, 256> releaseTime_{};
  // The modifiers that Num Lock locks and that Alt holds (0: none on this keyboard).
  unsigned numLockMask_ = 0;
  unsigned altMask_ = Mod1Mask;
  bool xkb_ = false;  // the keyboard extension answers (the lock keys' state)
};

}  // namespace larkx11
