#include "platform/x11/X11KeyInput.h"

#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/rtl/CodePage.h"
#include "platform/win/Display.h"
#include "platform/win/Input.h"
#include "platform/win/Messages.h"
#include "platform/win/Window.h"
#include "platform/x11/X11ErrorTrap.h"
#include "platform/x11/X11Keyboard.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace larkx11 {

using larkwin::InputEvent;
using larkwin::InputKind;

namespace {

// The input method server that locale modifiers ("@im=NAME", as XMODIFIERS gives
// them) name; empty when they name Xlib's own method or none.
std::string InputMethodServerName(const char* modifiers) {
  if (modifiers == nullptr) return {};
  const char* at = std::strstr(modifiers, "@im=");
  if (at == nullptr) return {};
  std::string name(at + 4);
  name = name.substr(0, name.find('@'));
  return name == "none" || name == "local" ? std::string() : name;
}

// The check window's message for a check that has ended (wParam: whether the server
// answered; lParam: the check's number), and the timer of the checks.
constexpr UINT kCheckedMessage = WM_USER + 1;
constexpr uintptr_t kCheckTimer = 1;
// The check window's timer that wakes the server once keys have stopped going through
// it for kWakeMs (WakeServer).
constexpr uintptr_t kWakeTimer = 2;
constexpr UINT kWakeMs = 100;
// How long a server has to answer a check. One that did not (or failed) is tried
// again up to kCheckRetries times, 1, 2, 4... seconds later, and at once whenever a
// server announces itself.
constexpr UINT kAnswerMs = 2000;
constexpr unsigned kCheckRetries = 5;
// The key events taken by the input method that are remembered until it hands them back.
constexpr size_t kHandedOutMax = 64;
// The resource ids a check's connection may use (a requestor window for each server
// listed, the window of the method's connection, what Xlib makes besides), and how many
// checks in turn use ids of their own (SkipCheckIds).
constexpr unsigned kCheckIds = 64;
constexpr unsigned kCheckIdTurns = 32;

// Set on the thread of an input method check: an I/O error there is the check's
// connection shut down, not the program's lost.
thread_local bool tChecking = false;

// Sends the server's window an event it has no use for (WakeServer).
void SendWake(Display* dpy, Window server, Atom type) {
  XEvent wake{};
  wake.xclient.type = ClientMessage;
  wake.xclient.window = server;
  wake.xclient.message_type = type;
  wake.xclient.format = 32;
  XSendEvent(dpy, server, False, NoEventMask, &wake);
}

// Ends a waker's thread where Xlib would go on waiting on a lost connection.
void EndWakerThread(Display*, void*) { pthread_exit(nullptr); }

// A check given up leaves what it asked of the server (the LOCALES and TRANSPORT of its
// selection, a connection) to be answered late, to the windows it named. The X server
// gives the next check's connection the ids of the one that was shut down, and that
// check makes the same windows: Xlib, which knows the server's answers by their window
// alone, would take the old answers for its own (and read a TRANSPORT the server has not
// written yet: a null string). So each check of the program in turn makes its windows
// with ids of its own, past those of the checks before it.
void SkipCheckIds(Display* dpy) {
  static std::atomic<unsigned> checks{0};
  const unsigned skip = checks.fetch_add(1) % kCheckIdTurns * kCheckIds;
  for (unsigned i = 0; i < skip; ++i) {
    XAllocID(dpy);
    // Xlib takes its next id once a request has been made.
    XNoOp(dpy);
  }
}

}  // namespace

// A check that the user's input method server answers: the thread opens the method on
// a connection of its own and closes it again. The loop never waits for it beyond the
// time the server has to answer: then the connection is shut down, which ends the
// thread (Xlib itself would wait on a shut connection for ever).
struct X11KeyInput::Check {
  std::mutex mutex;
  bool givenUp = false;    // the loop waits for it no more: it posts nothing
  Display* dpy = nullptr;  // its connection while it is open
  std::thread thread;
};

// While the loop waits inside Xlib for the server's answers (opening its method,
// making or destroying an input context, closing the method), nothing of the loop's can
// wake the server (WakeServer): a thread does, every kWakeMs on a connection of its
// own, for as long as such a call is under way (Waiting).
struct X11KeyInput::Waker {
  Waker(const std::string& display, Window server, Atom type) {
    thread = std::thread([this, display, server, type] { Run(display, server, type); });
  }
  ~Waker() {
    {
      std::lock_guard<std::mutex> hold(mutex);
      done = true;
    }
    changed.notify_all();
    thread.join();
  }
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  void Run(const std::string& display, Window server, Atom type) {
    tChecking = true;  // its connection's end is not the program's
    Display* dpy = XOpenDisplay(display.c_str());
    if (dpy == nullptr) return;
    XSetIOErrorExitHandler(dpy, &EndWakerThread, nullptr);
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return done || calls > 0; });
      if (done) break;
      // Still inside the same call (or another) once the time has passed: a wake.
      if (changed.wait_for(lock, std::chrono::milliseconds(kWakeMs), [this] { return done || calls == 0; })) {
        continue;
      }
      lock.unlock();
      SendWake(dpy, server, type);
      XFlush(dpy);
      lock.lock();
    }
    lock.unlock();
    XCloseDisplay(dpy);
  }

  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  unsigned calls = 0;  // the calls under way that wait for the server
  std::thread thread;
};

X11KeyInput::Waiting::Waiting(Waker* waker) : of_(waker) {
  if (of_ == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(of_->mutex);
    ++of_->calls;
  }
  of_->changed.notify_all();
}

X11KeyInput::Waiting::~Waiting() {
  if (of_ == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(of_->mutex);
    --of_->calls;
  }
  of_->changed.notify_all();
}

X11KeyInput::X11KeyInput(Display* dpy, Window root, const bool* dead, std::function<void()> eventsRead)
    : dpy_(dpy), root_(root), dead_(dead), eventsRead_(std::move(eventsRead)) {
  int opcode = 0, event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
  xkb_ = XkbQueryExtension(dpy_, &opcode, &event, &error, &major, &minor);
  ReadModifierMasks();
  OpenInputMethod();
  // The lock keys as the program finds them.
  ReadLockKeys();
}

X11KeyInput::~X11KeyInput() {
  {
    // On a lost connection this only frees what Xlib holds on our side.
    const Waiting waiting(waker_.get());
    for (auto& [xid, ic] : windows_) {
      if (ic != nullptr) XDestroyIC(ic);
    }
    windows_.clear();
    EndCheck();
    if (checkWindow_ != 0) DeallocateHWnd(checkWindow_);
    checkWindow_ = 0;
    if (im_ != nullptr) XCloseIM(im_);
    im_ = nullptr;
  }
  waker_.reset();
}

bool X11KeyInput::CheckingOnThisThread() { return tChecking; }

void X11KeyInput::WindowCreated(Window xid, long eventMask) {
  windows_[xid] = nullptr;
  MakeInputContext(xid, eventMask);
}

void X11KeyInput::WindowDestroyed(Window xid) {
  if (focusXid_ == xid) focusXid_ = None;
  auto it = windows_.find(xid);
  if (it == windows_.end()) return;
  if (it->second != nullptr) {
    const Waiting waiting(waker_.get());
    XDestroyIC(it->second);
  }
  windows_.erase(it);
}

bool X11KeyInput::FilterEvent(XEvent& event) {
  const bool filtered = XFilterEvent(&event, None);
  FollowInputMethod();
  if (event.type == PropertyNotify) FollowInputMethodServers(event.xproperty);
  return filtered;
}

void X11KeyInput::OnKey(XEvent& event) {
  if (TakenByInputMethod(event)) return;
  Deliver(event.xkey);
}

void X11KeyInput::OnKeyOfNoWindow(XEvent& event) {
  const unsigned keycode = event.xkey.keycode;
  const bool taken = FilterKey(event);
  FollowInputMethod();
  // A press handed back is no longer the method's, though it goes nowhere.
  if (!taken && event.type == KeyPress && keycode < pressesTaken_.size() && pressesTaken_[keycode] > 0) {
    --pressesTaken_[keycode];
  }
}

void X11KeyInput::OnMappingNotify(XMappingEvent& mapping) {
  // Another program changed the keyboard map (xdotool does to type what the map lacks,
  // as do on-screen keyboards and the virtual keyboards of a Wayland compositor): keys
  // are read with the new one from now on.
  XRefreshKeyboardMapping(&mapping);
  ReadModifierMasks();
}

void X11KeyInput::OnFocusIn(Window xid) {
  XIC ic = InputContextOf(xid);
  if (ic == nullptr) return;
  XSetICFocus(ic);
  focusXid_ = xid;
  // The keys handed back while no context had the focus: Xlib sees them now.
  std::vector<XEvent> held;
  held.swap(heldBack_);
  for (XEvent& event : held) XFilterEvent(&event, xid);
  FollowInputMethod();
}

void X11KeyInput::OnFocusOut(Window xid) {
  if (XIC ic = InputContextOf(xid)) XUnsetICFocus(ic);
  if (focusXid_ == xid) focusXid_ = None;
}

void X11KeyInput::ReadModifierMasks() {
  if (!xkb_) return;
  numLockMask_ = XkbKeysymToModifiers(dpy_, XK_Num_Lock);
  altMask_ = XkbKeysymToModifiers(dpy_, XK_Alt_L);
}

// The input method.

void X11KeyInput::EndCheckThread(Display*, void*) { pthread_exit(nullptr); }

void X11KeyInput::RunCheck(Check* check, const std::string& display, HWND notify, LPARAM number) {
  tChecking = true;
#if defined(__SANITIZE_ADDRESS__)
  // What Xlib holds for a check ended inside it (EndCheckThread) can never be freed: a
  // few kilobytes each time, left to Xlib, not reported.
  __lsan_disable();
#endif
  bool answered = false;
  // libX11 1.8 makes itself safe for threads as the first connection opens: the
  // program's connection is open before this one.
  Display* dpy = XOpenDisplay(display.c_str());
  if (dpy != nullptr) {
    XSetIOErrorExitHandler(dpy, &X11KeyInput::EndCheckThread, nullptr);
    SkipCheckIds(dpy);
    bool go = false;
    {
      std::lock_guard<std::mutex> hold(check->mutex);
      go = !check->givenUp;
      if (go) check->dpy = dpy;
    }
    // The user's modifiers, which the loop set before it started the thread, name the
    // server.
    if (go) {
      XIM im = XOpenIM(dpy, nullptr, nullptr, nullptr);
      answered = im != nullptr;
      if (im != nullptr) XCloseIM(im);
    }
    {
      std::lock_guard<std::mutex> hold(check->mutex);
      check->dpy = nullptr;
    }
    XCloseDisplay(dpy);
  }
  std::lock_guard<std::mutex> hold(check->mutex);
  if (!check->givenUp) PostMessage(notify, kCheckedMessage, answered ? 1 : 0, number);
}

void X11KeyInput::OpenInputMethod() {
  const char* modifiers = XSetLocaleModifiers("");
  imServerName_ = InputMethodServerName(modifiers);
  if (imServerName_.empty()) {
    // Xlib's own method (dead keys and compose sequences), as the modifiers ask.
    if (modifiers != nullptr && OpenInputMethodOf("")) return;
    OpenInputMethodOf("@im=none");
    return;
  }
  // A server's method: Xlib waits for the server's answers without a time limit, and a
  // server may be stopped, or busy starting and lose what it is sent. So Xlib's own
  // method from the start, and the server's once a check has seen it answer; the
  // root's XIM_SERVERS tells when a server announces itself.
  ximServers_ = XInternAtom(dpy_, "XIM_SERVERS", False);
  imServerAtom_ = XInternAtom(dpy_, ("@server=" + imServerName_).c_str(), False);
  wakeType_ = XInternAtom(dpy_, "_LARKSPOOL_IM_WAKE", False);
  checkWindow_ = AllocateHWnd([this](TMessage& m) {
    if (m.Msg == kCheckedMessage) {
      if (check_ && m.LParam == checkNumber_) Checked(m.WParam != 0);
    } else if (m.Msg == WM_TIMER && m.WParam == kCheckTimer) {
      OnCheckTimer();
    } else if (m.Msg == WM_TIMER && m.WParam == kWakeTimer) {
      KillTimer(checkWindow_, kWakeTimer);
      WakeServer();
    } else {
      m.Result = DefWindowProc(checkWindow_, m.Msg, m.WParam, m.LParam);
    }
  });
  OpenInputMethodOf("@im=none");
  if (ServerAnnounced()) CheckServer();
}

bool X11KeyInput::OpenInputMethodOf(const char* modifiers) {
  imStyle_ = 0;
  if (XSetLocaleModifiers(modifiers) == nullptr) return false;
  im_ = XOpenIM(dpy_, nullptr, nullptr, nullptr);
  if (im_ == nullptr) return false;
  // Neither a preedit nor a status of ours: the method shows what it composes itself.
  XIMStyles* styles = nullptr;
  if (XGetIMValues(im_, XNQueryInputStyle, &styles, nullptr) == nullptr && styles != nullptr) {
    for (const XIMStyle wanted : {XIMPreeditNothing | XIMStatusNothing, XIMPreeditNone | XIMStatusNone}) {
      for (unsigned i = 0; i < styles->count_styles && imStyle_ == 0; ++i) {
        if (styles->supported_styles[i] == wanted) imStyle_ = wanted;
      }
    }
    XFree(styles);
  }
  if (imStyle_ == 0) {
    XCloseIM(im_);
    im_ = nullptr;
    return false;
  }
  XIMCallback gone{reinterpret_cast<XPointer>(this), &X11KeyInput::OnInputMethodGone};
  XSetIMValues(im_, XNDestroyCallback, &gone, nullptr);
  return true;
}

void X11KeyInput::OnInputMethodGone(XIM, XPointer self, XPointer) {
  // Called from inside Xlib, which closes the method itself: its input contexts are
  // gone with it, and another method is opened once Xlib has returned
  // (FollowInputMethod).
  auto* input = reinterpret_cast<X11KeyInput*>(self);
  input->im_ = nullptr;
  for (auto& [xid, ic] : input->windows_) ic = nullptr;
  input->focusXid_ = None;
  input->handedOut_.clear();
  input->heldBack_.clear();
  input->imGone_ = true;
}

void X11KeyInput::FollowInputMethod() {
  if (!imGone_) return;
  imGone_ = false;
  // Xlib's own method at once: dead keys and compose go on while the server is away.
  EndCheck();
  imOfServer_ = false;
  serverWindow_ = None;
  waker_.reset();
  KillTimer(checkWindow_, kWakeTimer);
  OpenInputMethodOf("@im=none");
  RemakeInputContexts();
  // A server that took the place of the one that went.
  checkRetries_ = 0;
  if (ServerAnnounced()) CheckServer();
}

void X11KeyInput::FollowInputMethodServers(const XPropertyEvent& property) {
  if (imServerName_.empty() || property.window != root_ || property.atom != ximServers_ ||
      property.state != PropertyNewValue || imOfServer_) {
    return;
  }
  // A server announced itself (or announced itself again: one that starts where its
  // name is still listed touches the list all the same).
  checkRetries_ = 0;
  if (ServerAnnounced()) CheckServer();
}

bool X11KeyInput::ServerAnnounced() {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool listed = false;
  if (XGetWindowProperty(dpy_, root_, ximServers_, 0, 1024, False, XA_ATOM, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr && type == XA_ATOM && format == 32) {
    const auto* servers = reinterpret_cast<const long*>(data);
    listed = std::find(servers, servers + count, static_cast<long>(imServerAtom_)) != servers + count;
  }
  if (data != nullptr) XFree(data);
  const bool owned = listed && XGetSelectionOwner(dpy_, imServerAtom_) != None;
  eventsRead_();
  return owned;
}

void X11KeyInput::CheckServer() {
  EndCheck();
  KillTimer(checkWindow_, kCheckTimer);
  if (*dead_ || imOfServer_) return;
  // The thread's XOpenIM reads the modifiers: the user's, left so while it runs.
  if (XSetLocaleModifiers("") == nullptr) return;
  check_ = std::make_unique<Check>();
  check_->thread =
      std::thread(&X11KeyInput::RunCheck, check_.get(), std::string(DisplayString(dpy_)), checkWindow_, ++checkNumber_);
  SetTimer(checkWindow_, kCheckTimer, kAnswerMs, nullptr);
}

void X11KeyInput::EndCheck() {
  if (!check_) return;
  {
    std::lock_guard<std::mutex> hold(check_->mutex);
    check_->givenUp = true;
    if (check_->dpy != nullptr) shutdown(ConnectionNumber(check_->dpy), SHUT_RDWR);
  }
  // It ends at once: it finished, or its connection fails it now.
  check_->thread.join();
  if (check_->dpy != nullptr) {
    // Ended inside Xlib (EndCheckThread): Xlib keeps the connection locked by the
    // thread, so it can never be closed; its descriptor is freed.
    close(ConnectionNumber(check_->dpy));
  }
  check_.reset();
}

void X11KeyInput::Checked(bool answered) {
  KillTimer(checkWindow_, kCheckTimer);
  EndCheck();
  if (answered && !*dead_ && !imOfServer_) {
    // The server answers: its method in place of Xlib's own, for every window.
    const Window server = XGetSelectionOwner(dpy_, imServerAtom_);
    if (server != None) waker_ = std::make_unique<Waker>(DisplayString(dpy_), server, wakeType_);
    {
      const Waiting waiting(waker_.get());
      for (auto& [xid, ic] : windows_) {
        if (ic != nullptr) XDestroyIC(ic);
        ic = nullptr;
      }
      if (im_ != nullptr) XCloseIM(im_);
      im_ = nullptr;
      imOfServer_ = OpenInputMethodOf("");
      // Gone again already: Xlib's own until it announces itself again.
      if (!imOfServer_) OpenInputMethodOf("@im=none");
      serverWindow_ = imOfServer_ ? server : None;
      RemakeInputContexts();
    }
    if (!imOfServer_) waker_.reset();
  }
  if (!imOfServer_) RetryCheck();
}

void X11KeyInput::OnCheckTimer() {
  KillTimer(checkWindow_, kCheckTimer);
  if (!check_) {
    CheckServer();
    return;
  }
  // No answer in time: the check is given up, and tried again a little later.
  EndCheck();
  RetryCheck();
}

void X11KeyInput::RetryCheck() {
  if (*dead_ || imOfServer_ || checkRetries_ >= kCheckRetries) return;
  SetTimer(checkWindow_, kCheckTimer, 1000u << checkRetries_, nullptr);
  ++checkRetries_;
}

void X11KeyInput::WakeServer() {
  if (*dead_ || !imOfServer_ || serverWindow_ == None) return;
  // The server may have ended meanwhile (Xlib tells of it as its events come).
  TrapErrors(dpy_, [&] { SendWake(dpy_, serverWindow_, wakeType_); });
  eventsRead_();
}

void X11KeyInput::MakeInputContext(Window xid, long eventMask) {
  if (im_ == nullptr) return;
  const Waiting waiting(waker_.get());
  XIC ic = XCreateIC(im_, XNInputStyle, imStyle_, XNClientWindow, xid, XNFocusWindow, xid, nullptr);
  windows_[xid] = ic;
  if (ic == nullptr) return;
  // The events the method needs of the window besides ours.
  unsigned long wanted = 0;
  if (XGetICValues(ic, XNFilterEvents, &wanted, nullptr) == nullptr && (static_cast<long>(wanted) & ~eventMask) != 0) {
    XSelectInput(dpy_, xid, eventMask | static_cast<long>(wanted));
  }
}

void X11KeyInput::RemakeInputContexts() {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(dpy_, &focus, &revert);
  // What the old contexts had handed out is the old method's.
  focusXid_ = None;
  handedOut_.clear();
  heldBack_.clear();
  std::vector<Window> xids;
  {
    const Waiting waiting(waker_.get());
    for (auto& [xid, ic] : windows_) {
      if (ic != nullptr) XDestroyIC(ic);
      ic = nullptr;
      xids.push_back(xid);
    }
  }
  for (const Window xid : xids) {
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(dpy_, xid, &attrs)) continue;
    MakeInputContext(xid, attrs.your_event_mask);
    if (XIC ic = InputContextOf(xid); ic != nullptr && xid == focus) {
      XSetICFocus(ic);
      focusXid_ = xid;
    }
  }
  eventsRead_();
}

XIC X11KeyInput::InputContextOf(Window xid) const {
  auto it = windows_.find(xid);
  return it == windows_.end() ? nullptr : it->second;
}

// Keys.

bool X11KeyInput::FilterKey(XEvent& event) {
  // Xlib's own method hands nothing back.
  if (!imOfServer_) return XFilterEvent(&event, None);
  // The method may change the event it takes: the key is noted first.
  const HandedOut key{event.xkey.window, event.type, event.xkey.keycode};
  const auto back = std::find_if(handedOut_.begin(), handedOut_.end(), [&](const HandedOut& out) {
    return out.window == key.window && out.type == key.type && out.keycode == key.keycode;
  });
  Window through = None;
  if (back != handedOut_.end()) {
    handedOut_.erase(back);
    if (key.window != focusXid_) {
      // Its own context has no key filter of Xlib's now (it lost the focus, or its
      // window is gone): the focused context's filter sees it and takes it for the key
      // Xlib waits for (libX11 before 1.8.9 takes the next key its filters see for it:
      // so it is this one). With no context focused (the focus is on its way to another
      // window) it waits for the next one that gets the focus.
      if (InputContextOf(focusXid_) == nullptr) {
        heldBack_.push_back(event);
        return false;
      }
      through = focusXid_;
    }
  }
  const bool taken = XFilterEvent(&event, through);
  if (taken) {
    handedOut_.push_back(key);
    if (handedOut_.size() > kHandedOutMax) handedOut_.pop_front();
  }
  return taken;
}

bool X11KeyInput::TakenByInputMethod(XEvent& event) {
  const unsigned keycode = event.xkey.keycode;
  const bool taken = FilterKey(event);
  FollowInputMethod();
  // Once keys stop going through the server's method, it is woken.
  if (imOfServer_) SetTimer(checkWindow_, kWakeTimer, kWakeMs, nullptr);
  if (!taken) return false;
  if (event.type == KeyPress && keycode < pressesTaken_.size() && pressesTaken_[keycode] < 255) {
    ++pressesTaken_[keycode];
  }
  return true;
}

void X11KeyInput::Deliver(XKeyEvent& key) {
  const bool press = key.type == KeyPress;
  const unsigned keycode = key.keycode < pressesTaken_.size() ? key.keycode : 0;
  // A release that pairs with no press of ours: the method kept the press (a dead key,
  // a step of a compose sequence) or still has it, handing the two back out of order.
  // A server hands keys back late: a release may come after the next press of the key
  // was taken, so presses are counted, not marked.
  bool releaseNow = false;
  if (press) {
    if (pressesTaken_[keycode] > 0) --pressesTaken_[keycode];
    // Its release came back first: it goes up right after it goes down.
    releaseNow = releasedAhead_.test(keycode) && static_cast<long>(key.time - releaseTime_[keycode]) <= 0;
    releasedAhead_.reset(keycode);
  } else if (keycode != 0 && !keyDown_.test(keycode) && pressesTaken_[keycode] > 0) {
    --pressesTaken_[keycode];
    releasedAhead_.set(keycode);
    releaseTime_[keycode] = key.time;
    return;
  }
  KeySym keysym = NoSymbol;
  std::string text;  // UTF-8, as the input method gives it
  XIC ic = press ? InputContextOf(key.window) : nullptr;
  if (ic != nullptr) {
    char buffer[64];
    Status status = XLookupNone;
    const int length = Xutf8LookupString(ic, &key, buffer, sizeof buffer, &keysym, &status);
    if (status == XBufferOverflow && length > 0) {
      text.resize(static_cast<size_t>(length));
      const int again = Xutf8LookupString(ic, &key, text.data(), length, &keysym, &status);
      text.resize(status == XLookupChars || status == XLookupBoth ? static_cast<size_t>(again) : 0);
    } else if (status == XLookupChars || status == XLookupBoth) {
      text.assign(buffer, static_cast<size_t>(length));
    }
    if (status != XLookupKeySym && status != XLookupBoth) keysym = NoSymbol;
  } else {
    char buffer[8];
    XLookupString(&key, buffer, sizeof buffer, &keysym, nullptr);
  }
  if (keycode == 0 || keysym == NoSymbol) {
    // Made by the input method (a composed character, a committed string): it types
    // its text and is no key.
    FollowLockKeys(key.state);
    if (press) TypeText(text);
    return;
  }
  const KeySym base = XLookupKeysym(&key, 0);
  const KeyMeaning meaning =
      MeaningOfKey(keysym, base, (key.state & ShiftMask) != 0, (key.state & ControlMask) != 0, keycode);
  // The modifiers are the ones before the event: a lock key's release may still show
  // the lock it turns off then.
  if (press || (meaning.vk != VK_CAPITAL && meaning.vk != VK_NUMLOCK)) FollowLockKeys(key.state);
  if (meaning.hasCharacter) {
    if (!press) return;
    InputEvent input;
    input.kind = InputKind::Character;
    input.character = meaning.character;
    larkwin::InjectInput(input);
    return;
  }
  if (meaning.vk == 0) {
    // A character this layer has no key for (another script's letter): its text.
    if (press) TypeText(text);
    return;
  }
  if (!press) {
    keyDown_.reset(keycode);
    // X repeats a held key as release and press with the same time: keep it down.
    if (XEventsQueued(dpy_, QueuedAfterReading) > 0) {
      XEvent next;
      XPeekEvent(dpy_, &next);
      if (next.type == KeyPress && next.xkey.time == key.time && next.xkey.keycode == key.keycode) return;
    }
  }
  InjectKey(key, press, meaning.vk, meaning.extended, meaning.letter);
  if (press) keyDown_.set(keycode);
  if (releaseNow) {
    keyDown_.reset(keycode);
    InjectKey(key, false, meaning.vk, meaning.extended, 0);
  }
}

void X11KeyInput::InjectKey(const XKeyEvent& key, bool press, unsigned vk, bool extended, uint8_t letter) {
  InputEvent input;
  input.kind = press ? InputKind::KeyDown : InputKind::KeyUp;
  input.vk = vk;
  input.extended = extended;
  input.scanCode = key.keycode > 8 ? key.keycode - 8 : 0;
  if (press) input.letter = letter;
  // Shift, Ctrl, Alt and the lock keys as the server had them for this key.
  input.hasModifiers = true;
  input.modifiers.shift = (key.state & ShiftMask) != 0;
  input.modifiers.control = (key.state & ControlMask) != 0;
  input.modifiers.alt = altMask_ != 0 && (key.state & altMask_) != 0;
  input.modifiers.capsLock = (key.state & LockMask) != 0;
  input.modifiers.numLock = numLockMask_ != 0 && (key.state & numLockMask_) != 0;
  larkwin::InjectInput(input);
}

void X11KeyInput::TypeText(const std::string& utf8) {
  for (const char c : Utf8ToAnsi(utf8)) {
    const auto character = static_cast<Byte>(c);
    if (character < 0x20 || character == 0x7F) continue;  // control characters are keys'
    InputEvent input;
    input.kind = InputKind::Character;
    input.character = character;
    larkwin::InjectInput(input);
  }
}

void X11KeyInput::FollowLockKeys(unsigned modifiers) {
  larkwin::LockKeysAre((modifiers & LockMask) != 0, numLockMask_ != 0 && (modifiers & numLockMask_) != 0);
}

void X11KeyInput::ReadLockKeys() {
  if (!xkb_ || *dead_) return;
  XkbStateRec state{};
  if (XkbGetState(dpy_, XkbUseCoreKbd, &state) == Success) FollowLockKeys(state.locked_mods);
  eventsRead_();
}

void X11KeyInput::OnKeymap(const XKeymapEvent& keymap) {
  // The server's keyboard as our window gets it back: what it holds of the keys that
  // mean something to the window layer.
  bool down[256] = {};
  for (int code = 8; code < 256; ++code) {
    if ((keymap.key_vector[code / 8] & (1 << (code % 8))) == 0) continue;
    XKeyEvent key{};
    key.display = dpy_;
    key.keycode = static_cast<unsigned>(code);
    const KeySym base = XLookupKeysym(&key, 0);
    const KeyMeaning meaning = MeaningOfKey(base, base, false);
    if (meaning.vk != 0) down[meaning.vk & 0xFF] = true;
  }
  larkwin::KeysReleasedElsewhere(down);
  // Caps Lock or Num Lock may have been turned meanwhile.
  ReadLockKeys();
}

}  // namespace larkx11
