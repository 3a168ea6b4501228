// The one entry of a person's input, key states, keyboard translation and cursors.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "platform/rtl/Mutex.h"
#include "platform/rtl/NoDestructor.h"
#include "platform/win/SimHooks.h"
#include "platform/win/WindowInternal.h"

namespace larkwin {

namespace {

// Packs a point into an LPARAM the way mouse messages carry coordinates, x in the low word and y
// in the high; each is cut to 16 bits, so x = -3 becomes 0xFFFD.
constexpr LPARAM Pack(POINT p) { return MAKELPARAM(static_cast<Word>(p.x), static_cast<Word>(p.y)); }

// One button's message numbers (client and non-client press, release and double click), plus its
// virtual key for key tables and its MK_ flag for wParam.
struct ButtonMessages {
  UINT down, up, dblclk, ncDown, ncUp, ncDblclk;
  UINT vk;
  WPARAM mk;
};

// Right and Middle have their own sets; every other value, not just Left, gets the left button's
// messages.
ButtonMessages MessagesOf(MouseButton b) {
  switch (b) {
    case MouseButton::Right:
      return {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK, WM_NCRBUTTONDOWN, WM_NCRBUTTONUP, WM_NCRBUTTONDBLCLK,
              VK_RBUTTON, MK_RBUTTON};
    case MouseButton::Middle:
      return {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK, WM_NCMBUTTONDOWN, WM_NCMBUTTONUP, WM_NCMBUTTONDBLCLK,
              VK_MBUTTON, MK_MBUTTON};
    case MouseButton::Left:
    default:
      return {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_NCLBUTTONDOWN, WM_NCLBUTTONUP, WM_NCLBUTTONDBLCLK,
              VK_LBUTTON, MK_LBUTTON};
  }
}

// Builds a mouse message's wParam from a key table, where bit 0x80 means down; Alt has no MK_
// flag, so it never shows here.
WPARAM MouseFlags(const std::array<Byte, 256>& keys) {
  WPARAM mk = 0;
  if (keys[VK_LBUTTON] & 0x80) mk |= MK_LBUTTON;
  if (keys[VK_RBUTTON] & 0x80) mk |= MK_RBUTTON;
  if (keys[VK_MBUTTON] & 0x80) mk |= MK_MBUTTON;
  if (keys[VK_SHIFT] & 0x80) mk |= MK_SHIFT;
  if (keys[VK_CONTROL] & 0x80) mk |= MK_CONTROL;
  return mk;
}

// Keeps the generic and the left/right keys of Shift, Ctrl and Alt in step.
void SetKey(std::array<Byte, 256>& keys, UINT vk, bool down) {
  // A press that finds the key up flips the toggle bit before setting the down bit, so a repeated
  // press of a held key leaves the toggle alone; a release only clears the down bit.
  auto set = [&](UINT k) {
    if (down) {
      if (!(keys[k] & 0x80)) keys[k] ^= 0x01;  // the toggle flips on each press
      keys[k] |= 0x80;
    } else {
      keys[k] &= static_cast<Byte>(~0x80);
    }
  };
  set(vk & 0xFF);
  // A press or release of the generic key moves its left key with it. A side key's press sets the
  // generic key, and its release clears it only when the other side is up: with both Shift keys
  // down, releasing LShift leaves VK_SHIFT down.
  auto pair = [&](UINT generic, UINT left, UINT right) {
    if (vk == generic) set(left);
    if (vk == left || vk == right) {
      if (down) {
        set(generic);
      } else if (!(keys[vk == left ? right : left] & 0x80)) {
        set(generic);
      }
    }
  };
  // Each call acts only when vk is one of its three keys, so at most one of these changes
  // anything.
  pair(VK_SHIFT, VK_LSHIFT, VK_RSHIFT);
  pair(VK_CONTROL, VK_LCONTROL, VK_RCONTROL);
  pair(VK_MENU, VK_LMENU, VK_RMENU);
}

// The modifiers and lock keys of the event of key vk into key states: a modifier held
// goes down (its left key when neither is), one not held goes up with both its keys.
// A lock key's own press or release turns its lock as the key does, not as the
// event shows it before.
void FollowModifiers(std::array<Byte, 256>& keys, const KeyModifiers& modifiers, UINT vk) {
  const struct {
    UINT generic, left, right;
    bool held;
  } held[] = {{VK_SHIFT, VK_LSHIFT, VK_RSHIFT, modifiers.shift},
              {VK_CONTROL, VK_LCONTROL, VK_RCONTROL, modifiers.control},
              {VK_MENU, VK_LMENU, VK_RMENU, modifiers.alt}};
  for (const auto& m : held) {
    // A table that already agrees with the event is left as it is, so a right key held for the
    // modifier is not swapped for the left one.
    if (((keys[m.generic] & 0x80) != 0) == m.held) continue;
    if (m.held) {
      keys[m.generic] |= 0x80;
      // The left key stands in only when the right key is not already down.
      if (!(keys[m.right] & 0x80)) keys[m.left] |= 0x80;
    } else {
      // Only the down bits go; the toggle bits of all three keys stay.
      for (const UINT vk : {m.generic, m.left, m.right}) keys[vk] &= static_cast<Byte>(~0x80);
    }
  }
  const std::pair<UINT, bool> locks[] = {{VK_CAPITAL, modifiers.capsLock}, {VK_NUMLOCK, modifiers.numLock}};
  for (const auto& [lock, on] : locks) {
    // Only the toggle bit is rewritten and the down bit kept: an entry of 0x81 with the lock
    // reported off becomes 0x80.
    if (lock != vk) keys[lock] = static_cast<Byte>((keys[lock] & ~0x01) | (on ? 0x01 : 0));
  }
}

// Keys whose lParam gets the extended flag (bit 24) in InjectKey, even when the event does not set
// its own extended flag.
bool IsExtendedKey(UINT vk) {
  switch (vk) {
    case VK_PRIOR: case VK_NEXT: case VK_END: case VK_HOME: case VK_LEFT: case VK_UP: case VK_RIGHT:
    case VK_DOWN: case VK_INSERT: case VK_DELETE: case VK_DIVIDE: case VK_RCONTROL: case VK_RMENU:
    case VK_LWIN: case VK_RWIN: case VK_APPS: case VK_NUMLOCK: case VK_SNAPSHOT:
      return true;
    default:
      return false;
  }
}

// The thread whose windows take the keyboard: the foreground window's, else the
// calling thread.
DWORD KeyboardThreadLocked(Registry& reg) LARK_REQUIRES(gRegistryMutex) {
  // Falls back to the caller's thread when the registry's foreground window cannot be found.
  if (auto f = FindLocked(reg, reg.foreground)) return f->threadId;
  return GetCurrentThreadId();
}

// Returns the first non-zero capture met in the threads' input states, or 0 when none holds one;
// the map's order decides if several do.
HWND CaptureLocked(Registry& reg) LARK_REQUIRES(gRegistryMutex) {
  for (auto& [id, t] : reg.threads) {
    if (t.capture != 0) return t.capture;
  }
  return 0;
}

// Queues mouse input for target's thread, as hit-tested now (hit); the window and
// coordinates are found again when the thread takes it (BindMouseMessage).
void PostMouse(HWND target, LRESULT hit, UINT clientMsg, UINT ncMsg, POINT screen, WPARAM mk,
               UINT otherClientMsg = 0, UINT otherNcMsg = 0) {
  PendingMouse m;
  m.target = target;
  m.screen = screen;
  m.clientMsg = clientMsg;
  m.ncMsg = ncMsg;
  // The other* messages are used when BindMouseMessage delivers to a window other than target; by
  // default they equal the main pair, so only a button press passes different ones.
  m.otherClientMsg = otherClientMsg != 0 ? otherClientMsg : clientMsg;
  m.otherNcMsg = otherNcMsg != 0 ? otherNcMsg : ncMsg;
  m.keys = mk;
  // The message as it would read if delivered at once: client coordinates and MK_ flags for a
  // client hit, otherwise the hit-test code in wParam and screen coordinates.
  MSG now;
  now.hwnd = target;
  now.pt = screen;
  if (hit == HTCLIENT) {
    POINT p = screen;
    ScreenToClient(target, &p);
    now.message = clientMsg;
    now.wParam = mk;
    now.lParam = Pack(p);
  } else {
    now.message = ncMsg;
    now.wParam = static_cast<WPARAM>(hit);
    now.lParam = Pack(screen);
  }
  PostPendingMouse(m, now);
}

// The registry lock is held only around reads and writes of shared state; hit-testing and every
// SendMessage and PostMessage happen with it released, working from the copies taken here.
void InjectMouse(const InputEvent& e) {
  std::array<Byte, 256> keys;
  HWND capture;
  {
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    // A mouse that did not move makes no WM_MOUSEMOVE.
    if (e.kind == InputKind::MouseMove && reg.cursor.x == e.pt.x && reg.cursor.y == e.pt.y && reg.track.hwnd == 0)
      return;
    // The cursor position is stored for every event kind, wheel and buttons too, so GetCursorPos
    // follows the latest event.
    reg.cursor = e.pt;
    // The button's virtual key is set in the async table first, so MouseFlags below already shows
    // a pressed button as held and a released one as up.
    if (e.kind == InputKind::ButtonDown || e.kind == InputKind::ButtonUp)
      SetKey(reg.asyncKeys, MessagesOf(e.button).vk, e.kind == InputKind::ButtonDown);
    keys = reg.asyncKeys;
    capture = CaptureLocked(reg);
  }
  // HandleScrollTrack may consume the event, and then nothing is posted.
  if (HandleScrollTrack(e)) return;
  const WPARAM mk = MouseFlags(keys);
  // The wheel goes to the keyboard thread's focus, or its active window when nothing has focus,
  // not to the window under the point. wParam packs the MK_ flags in the low word and the delta in
  // the high, so -120 is stored as 0xFF88.
  if (e.kind == InputKind::Wheel) {
    HWND target = 0;
    {
      Registry& reg = Reg();
      MutexLock lock(gRegistryMutex);
      ThreadInput& t = ThreadInputLocked(reg, KeyboardThreadLocked(reg));
      target = t.focus != 0 ? t.focus : t.active;
    }
    if (target == 0 || !IsWindowEnabled(GetAncestor(target, GA_ROOT))) return;
    PostMessage(target, WM_MOUSEWHEEL, MAKELPARAM(static_cast<Word>(mk), static_cast<Word>(e.wheelDelta)), Pack(e.pt));
    return;
  }
  HWND target;
  LRESULT hit = HTCLIENT;
  // While a window holds capture it takes every move and button with hit left at HTCLIENT, and the
  // disabled-window check below is skipped.
  if (capture != 0) {
    target = capture;
  } else {
    target = HitTestPoint(e.pt, &hit);
    if (target == 0) return;
    // A disabled top-level window (the owner of a modal one) takes no input.
    if (!IsWindowEnabled(GetAncestor(target, GA_ROOT))) {
      // Only a press beeps; moves and releases over a disabled window are dropped silently.
      if (e.kind == InputKind::ButtonDown) MessageBeep(0);
      return;
    }
  }
  // WM_SETCURSOR and WM_MOUSEACTIVATE are sent synchronously only to windows of the calling
  // thread; input for another thread is just posted.
  const bool sameThread = GetWindowThreadProcessId(target, nullptr) == GetCurrentThreadId();
  if (e.kind == InputKind::MouseMove) {
    if (capture == 0 && sameThread)
      SendMessage(target, WM_SETCURSOR, target, MAKELPARAM(static_cast<Word>(hit), static_cast<Word>(WM_MOUSEMOVE)));
    PostMouse(target, hit, WM_MOUSEMOVE, WM_NCMOUSEMOVE, e.pt, mk);
    return;
  }
  const ButtonMessages m = MessagesOf(e.button);
  if (e.kind == InputKind::ButtonUp) {
    // A release skips activation and the double-click tracking, and leaves the last click armed.
    PostMouse(target, hit, m.up, m.ncUp, e.pt, mk);
    return;
  }
  // A button goes down.
  if (capture == 0 && sameThread) {
    const HWND top = GetAncestor(target, GA_ROOT);
    bool eat = false;
    // Activation is asked only when the top-level window is not both active and foreground. Both
    // activating answers activate it; both eating answers drop the press after WM_SETCURSOR, so no
    // button-down is posted.
    if (top != GetActiveWindow() || top != GetForegroundWindow()) {
      const LRESULT ma = SendMessage(target, WM_MOUSEACTIVATE, top, MAKELPARAM(static_cast<Word>(hit), static_cast<Word>(m.down)));
      if (ma == MA_ACTIVATE || ma == MA_ACTIVATEANDEAT) ActivateWindow(top, true, true);
      eat = ma == MA_ACTIVATEANDEAT || ma == MA_NOACTIVATEANDEAT;
    }
    // The target may have been destroyed while handling WM_MOUSEACTIVATE or the activation; then
    // nothing more is sent.
    if (!IsWindow(target)) return;
    SendMessage(target, WM_SETCURSOR, target, MAKELPARAM(static_cast<Word>(hit), static_cast<Word>(m.down)));
    if (eat) return;
  }
  // Double clicks: the same button on the same window, soon enough and near enough.
  bool dbl = false;
  {
    // Non-client presses can always pair; client presses only when the window class has
    // CS_DBLCLKS. A press on a class without it still becomes the new first click below.
    const bool classAllows =
        hit != HTCLIENT || (static_cast<UINT>(GetClassLongPtr(target, GCL_STYLE)) & CS_DBLCLKS) != 0;
    const uint64_t now = sim::NowMs();
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    Registry::LastClick& last = reg.lastClick;
    // Half the double-click rectangle on each side: an SM_CXDOUBLECLK of 4 lets the second press
    // land up to 2 pixels left or right of the first; a negative metric gives 0.
    const Integer cx = std::max(GetSystemMetrics(SM_CXDOUBLECLK) / 2, 0);
    const Integer cy = std::max(GetSystemMetrics(SM_CYDOUBLECLK) / 2, 0);
    if (classAllows && last.armed && last.hwnd == target && last.button == e.button &&
        now - last.time <= reg.doubleClickTime && std::abs(e.pt.x - last.pt.x) <= cx &&
        std::abs(e.pt.y - last.pt.y) <= cy) {
      dbl = true;
      // Disarming makes a third quick press start a new pair instead of giving a second double
      // click.
      last.armed = false;
    } else {
      last.hwnd = target;
      last.button = e.button;
      last.time = now;
      last.pt = e.pt;
      last.armed = true;
    }
  }
  // The plain press is passed as the other messages, so a double click that BindMouseMessage moves
  // to another window arrives there as an ordinary button-down.
  PostMouse(target, hit, dbl ? m.dblclk : m.down, dbl ? m.ncDblclk : m.ncDown, e.pt, mk, m.down, m.ncDown);
}

// A Character event is posted as a VK_PACKET down and up pair carrying the character; a key event
// first updates the async table, with the event's modifiers applied, then posts one key message to
// the keyboard thread's focus, or its active window.
void InjectKey(const InputEvent& e) {
  HWND target = 0;
  bool toActive = false;
  bool was = false;
  bool altAlone = false;  // Alt released with no other key pressed meanwhile
  std::array<Byte, 256> keys;
  // Keys are cut to their low byte, so every index into the 256-entry tables stays in range.
  const UINT vk = e.kind == InputKind::Character ? VK_PACKET : (e.vk & 0xFF);
  {
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    if (e.kind == InputKind::Character) {
      // Alt served to type it: Alt's release is not Alt pressed alone.
      if (reg.asyncKeys[VK_MENU] & 0x80) reg.altUsed = true;
    } else {
      if (e.hasModifiers) FollowModifiers(reg.asyncKeys, e.modifiers, vk);
      // The state before this press or release; FollowModifiers ran first, so a modifier the event
      // reports as held counts as already down.
      was = (reg.asyncKeys[vk] & 0x80) != 0;
      const bool isAlt = vk == VK_MENU || vk == VK_LMENU || vk == VK_RMENU;
      if (e.kind == InputKind::KeyDown) {
        // altUsed records whether Alt served another key since Alt was pressed: a fresh Alt press
        // clears it, any other key pressed while Alt is down sets it, and Alt's release reads it
        // into altAlone.
        if (isAlt && !was) reg.altUsed = false;
        if (!isAlt && (reg.asyncKeys[VK_MENU] & 0x80)) reg.altUsed = true;
      } else if (isAlt) {
        altAlone = !reg.altUsed;
      }
      SetKey(reg.asyncKeys, vk, e.kind == InputKind::KeyDown);
    }
    keys = reg.asyncKeys;
    ThreadInput& t = ThreadInputLocked(reg, KeyboardThreadLocked(reg));
    target = t.focus;
    // With no focus the active window takes the key, and toActive makes every such message a
    // system key message.
    if (target == 0) {
      target = t.active;
      toActive = true;
    }
  }
  if (target == 0) return;
  // Both the window and its top-level window must be enabled.
  if (!IsWindowEnabled(target) || !IsWindowEnabled(GetAncestor(target, GA_ROOT))) return;
  if (e.kind == InputKind::Character) {
    // Repeat count 1 with the character in bits 16 to 23; the release adds the previous-state bit
    // 30 and the transition bit 31.
    const LPARAM lp = 1 | (static_cast<LPARAM>(e.character) << 16);
    PostMessage(target, WM_KEYDOWN, VK_PACKET, lp);
    PostMessage(target, WM_KEYUP, VK_PACKET, lp | (LPARAM{1} << 30) | (LPARAM{1} << 31));
    return;
  }
  const bool alt = (keys[VK_MENU] & 0x80) != 0;
  const bool ctrl = (keys[VK_CONTROL] & 0x80) != 0;
  const bool down = e.kind == InputKind::KeyDown;
  const bool isAlt = vk == VK_MENU || vk == VK_LMENU || vk == VK_RMENU;
  // Alt itself is a system key, except its release after it served another key.
  const bool sys = toActive || vk == VK_F10 || (isAlt && (down || altAlone)) || (alt && !ctrl && !isAlt);
  const UINT msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  // The event's own scan code wins; only its low byte fits in bits 16 to 23.
  const UINT scan = e.scanCode != 0 ? e.scanCode : ScanCodeOf(vk);
  LPARAM lp = 1 | (static_cast<LPARAM>(scan & 0xFF) << 16);
  if (e.extended || IsExtendedKey(vk)) lp |= LPARAM{1} << 24;
  // keys already includes this event, so the context bit is set on Alt's own press and clear on
  // its release.
  if (alt) lp |= LPARAM{1} << 29;
  // On a press bit 30 marks an auto-repeat (the key was already down); a release always sets it,
  // and bit 31 as well.
  if (down ? was : true) lp |= LPARAM{1} << 30;
  if (!down) lp |= LPARAM{1} << 31;
  if (e.hasModifiers) {
    // The event's letter is passed only for a press of a key from 'A' to 'Z'; any other key passes
    // 0.
    PostKeyMessage(target, msg, vk, lp, e.modifiers, down && vk >= 'A' && vk <= 'Z' ? e.letter : 0);
  } else {
    PostMessage(target, msg, vk, lp);
  }
}

// The input event a mouse message came from (a move, or a button's press or release).
std::optional<InputEvent> MouseEventOf(UINT message, POINT screen) {
  InputEvent e;
  e.pt = screen;
  if (message == WM_MOUSEMOVE || message == WM_NCMOUSEMOVE) {
    e.kind = InputKind::MouseMove;
    return e;
  }
  for (const MouseButton b : {MouseButton::Left, MouseButton::Right, MouseButton::Middle}) {
    const ButtonMessages m = MessagesOf(b);
    e.button = b;
    if (message == m.down || message == m.dblclk || message == m.ncDown || message == m.ncDblclk) {
      e.kind = InputKind::ButtonDown;
      return e;
    }
    if (message == m.up || message == m.ncUp) {
      e.kind = InputKind::ButtonUp;
      return e;
    }
  }
  return std::nullopt;
}

}  // namespace

// The taken message goes first, then each message still pending for this thread's queue; all are
// collected before any is injected, and each is hit-tested and routed again by InjectMouse. Only
// each pending entry's client message is read.
void EnterMouseAgain(const MSG& taken) {
  std::vector<InputEvent> events;
  if (auto e = MouseEventOf(taken.message, taken.pt)) events.push_back(*e);
  for (const PendingMouse& m : TakeQueuedMouse(*CurrentQueue()))
    if (auto e = MouseEventOf(m.clientMsg, m.screen)) events.push_back(*e);
  for (const InputEvent& e : events) InjectMouse(e);
}

// Chooses, when the thread takes the message, which of its windows gets it: the capture if this
// thread owns it, else an enabled window of this thread under the point, else the original target
// while it lives and belongs to this thread. False means none of these can take it.
bool BindMouseMessage(const PendingMouse& mouse, MSG* out) {
  const DWORD self = GetCurrentThreadId();
  HWND capture;
  {
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    capture = CaptureLocked(reg);
  }
  HWND target = 0;
  LRESULT hit = HTCLIENT;
  if (capture != 0) {
    // The capture takes it all; one of another thread leaves the input where it was.
    if (GetWindowThreadProcessId(capture, nullptr) == self) target = capture;
  } else {
    target = HitTestPoint(mouse.screen, &hit);
    if (target != 0 && (GetWindowThreadProcessId(target, nullptr) != self ||
                        !IsWindowEnabled(GetAncestor(target, GA_ROOT))))
      target = 0;
  }
  if (target == 0) {
    // No window of this thread is under the point now: the window the input came to
    // keeps it while it lives.
    if (!IsWindow(mouse.target) || GetWindowThreadProcessId(mouse.target, nullptr) != self) return false;
    target = mouse.target;
    // Falling back to the original target, that window is asked for its hit-test code at the
    // screen point; under capture it counts as client input.
    hit = capture != 0 ? HTCLIENT
                       : SendMessage(target, WM_NCHITTEST, 0,
                                     MAKELPARAM(static_cast<Word>(mouse.screen.x), static_cast<Word>(mouse.screen.y)));
  }
  // A message delivered to a different window uses the other messages, turning a double click into
  // a plain press.
  const bool same = target == mouse.target;
  *out = MSG{};
  out->hwnd = target;
  out->pt = mouse.screen;
  if (hit == HTCLIENT) {
    POINT p = mouse.screen;
    ScreenToClient(target, &p);
    out->message = same ? mouse.clientMsg : mouse.otherClientMsg;
    out->wParam = mouse.keys;
    out->lParam = Pack(p);
  } else {
    out->message = same ? mouse.ncMsg : mouse.otherNcMsg;
    out->wParam = static_cast<WPARAM>(hit);
    out->lParam = Pack(mouse.screen);
  }
  return true;
}

UINT ScanCodeOf(UINT vk) {
  // Built once on the first call. Keys of each row are numbered on from the row's start: 'W' is
  // second in its row, so 16 + 1 = 17. F1 to F10 get 59 to 68, VK_NUMPAD5 gets pad[5] = 76, and
  // any key not listed gives 0.
  static const std::map<UINT, UINT> table = [] {
    std::map<UINT, UINT> t;
    const char* rows[] = {"1234567890", "QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    const UINT starts[] = {2, 16, 30, 44};
    for (int r = 0; r < 4; ++r)
      for (int i = 0; rows[r][i]; ++i) t[static_cast<UINT>(rows[r][i])] = starts[r] + static_cast<UINT>(i);
    const std::pair<UINT, UINT> rest[] = {
        {VK_ESCAPE, 1}, {VK_OEM_MINUS, 12}, {VK_OEM_PLUS, 13}, {VK_BACK, 14}, {VK_TAB, 15},
        {VK_OEM_4, 26}, {VK_OEM_6, 27}, {VK_RETURN, 28}, {VK_CONTROL, 29}, {VK_LCONTROL, 29},
        {VK_RCONTROL, 29}, {VK_OEM_1, 39}, {VK_OEM_7, 40}, {VK_OEM_3, 41}, {VK_SHIFT, 42},
        {VK_LSHIFT, 42}, {VK_OEM_5, 43}, {VK_OEM_COMMA, 51}, {VK_OEM_PERIOD, 52}, {VK_OEM_2, 53},
        {VK_RSHIFT, 54}, {VK_MULTIPLY, 55}, {VK_MENU, 56}, {VK_LMENU, 56}, {VK_RMENU, 56},
        {VK_SPACE, 57}, {VK_CAPITAL, 58}, {VK_NUMLOCK, 69}, {VK_SCROLL, 70}, {VK_HOME, 71},
        {VK_UP, 72}, {VK_PRIOR, 73}, {VK_SUBTRACT, 74}, {VK_LEFT, 75}, {VK_RIGHT, 77}, {VK_ADD, 78},
        {VK_END, 79}, {VK_DOWN, 80}, {VK_NEXT, 81}, {VK_INSERT, 82}, {VK_DELETE, 83}, {VK_F11, 87},
        {VK_F12, 88}, {VK_DIVIDE, 53}, {VK_LWIN, 91}, {VK_RWIN, 92}, {VK_APPS, 93}};
    for (const auto& [k, v] : rest) t[k] = v;
    for (UINT f = 0; f < 10; ++f) t[VK_F1 + f] = 59 + f;
    const UINT pad[] = {82, 79, 80, 81, 75, 76, 77, 71, 72, 73};
    for (UINT n = 0; n < 10; ++n) t[VK_NUMPAD0 + n] = pad[n];
    return t;
  }();
  auto it = table.find(vk);
  return it == table.end() ? 0 : it->second;
}

// The character a key types on a US layout under the given key states, or 0 for none. Ctrl with
// Alt types nothing; Ctrl with a letter gives its control code ('C' gives 3); otherwise a letter's
// case follows Shift XOR Caps Lock, so Shift with Caps Lock on gives lowercase.
Byte CharacterOfKey(UINT vk, const std::array<Byte, 256>& keys) {
  const bool shift = (keys[VK_SHIFT] & 0x80) != 0;
  const bool caps = (keys[VK_CAPITAL] & 0x01) != 0;
  const bool ctrl = (keys[VK_CONTROL] & 0x80) != 0;
  const bool alt = (keys[VK_MENU] & 0x80) != 0;
  if (ctrl && alt) return 0;
  if (vk >= 'A' && vk <= 'Z') {
    if (ctrl) return static_cast<Byte>(vk - 'A' + 1);
    return static_cast<Byte>((shift != caps) ? vk : vk - 'A' + 'a');
  }
  // With Ctrl, Return gives '\n' where it otherwise gives '\r'.
  if (ctrl) {
    if (vk == VK_RETURN) return '\n';
    if (vk == VK_BACK) return 0x7F;
    if (vk == VK_OEM_4) return 0x1B;
    if (vk == VK_OEM_5) return 0x1C;
    if (vk == VK_OEM_6) return 0x1D;
    return 0;
  }
  // Shift picks the symbol at the digit's index: '1' gives '!', '0' gives ')'.
  if (vk >= '0' && vk <= '9') return static_cast<Byte>(shift ? ")!@#$%^&*("[vk - '0'] : vk);
  // Number-pad digits ignore Shift and Num Lock.
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return static_cast<Byte>('0' + (vk - VK_NUMPAD0));
  switch (vk) {
    case VK_SPACE: return ' ';
    case VK_RETURN: return '\r';
    case VK_BACK: return 8;
    case VK_TAB: return 9;
    case VK_ESCAPE: return 27;
    case VK_MULTIPLY: return '*';
    case VK_ADD: return '+';
    case VK_SUBTRACT: return '-';
    case VK_DECIMAL: return '.';
    case VK_DIVIDE: return '/';
    case VK_OEM_1: return shift ? ':' : ';';
    case VK_OEM_PLUS: return shift ? '+' : '=';
    case VK_OEM_COMMA: return shift ? '<' : ',';
    case VK_OEM_MINUS: return shift ? '_' : '-';
    case VK_OEM_PERIOD: return shift ? '>' : '.';
    case VK_OEM_2: return shift ? '?' : '/';
    case VK_OEM_3: return shift ? '~' : '`';
    case VK_OEM_4: return shift ? '{' : '[';
    case VK_OEM_5: return shift ? '|' : '\\';
    case VK_OEM_6: return shift ? '}' : ']';
    case VK_OEM_7: return shift ? '"' : '\'';
    default: return 0;
  }
}

// Updates the calling thread's key table as it takes a message: the event's modifiers are
// reconciled first, then key and client-button presses and releases are applied. Each key press,
// VK_PACKET included, is also stored with its letter for TranslateMessage to match later.
void NoteInputMessage(const MSG& msg, const std::optional<KeyModifiers>& modifiers, Byte letter) {
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  ThreadInput& t = ThreadInputLocked(reg, GetCurrentThreadId());
  if (modifiers) FollowModifiers(t.keys, *modifiers, static_cast<UINT>(msg.wParam & 0xFF));
  switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (msg.wParam != VK_PACKET) SetKey(t.keys, static_cast<UINT>(msg.wParam), true);
      t.letterKey = msg;
      t.letter = letter;
      break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      if (msg.wParam != VK_PACKET) SetKey(t.keys, static_cast<UINT>(msg.wParam), false);
      break;
    // A double click counts as a press; non-client button messages leave the table alone.
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: SetKey(t.keys, VK_LBUTTON, true); break;
    case WM_LBUTTONUP: SetKey(t.keys, VK_LBUTTON, false); break;
    case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK: SetKey(t.keys, VK_RBUTTON, true); break;
    case WM_RBUTTONUP: SetKey(t.keys, VK_RBUTTON, false); break;
    case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK: SetKey(t.keys, VK_MBUTTON, true); break;
    case WM_MBUTTONUP: SetKey(t.keys, VK_MBUTTON, false); break;
    default: break;
  }
}

// Clears the down bit of every key not reported down, in the async table and in every thread's
// table; toggle bits stay and no key is set down here.
void KeysReleasedElsewhere(const bool (&keysDown)[256]) {
  // A modifier counts as held when either of its keys is, and both of its keys when
  // the display names only the generic one.
  bool down[256];
  std::copy(std::begin(keysDown), std::end(keysDown), std::begin(down));
  const UINT pairs[][3] = {{VK_SHIFT, VK_LSHIFT, VK_RSHIFT},
                           {VK_CONTROL, VK_LCONTROL, VK_RCONTROL},
                           {VK_MENU, VK_LMENU, VK_RMENU}};
  for (const auto& p : pairs) {
    if (down[p[1]] || down[p[2]]) down[p[0]] = true;
    // A generic Shift reported alone keeps both LShift and RShift down, whichever of them was
    // held.
    if (down[p[0]] && !down[p[1]] && !down[p[2]]) down[p[1]] = down[p[2]] = true;
  }
  const auto release = [&](std::array<Byte, 256>& keys) {
    for (UINT vk = 0; vk < 256; ++vk) {
      // The mouse's buttons are not the keyboard's.
      if (vk == VK_LBUTTON || vk == VK_RBUTTON || vk == VK_MBUTTON || vk == 0x05 || vk == 0x06) continue;
      if (!down[vk] && (keys[vk] & 0x80)) keys[vk] &= static_cast<Byte>(~0x80);
    }
  };
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  release(reg.asyncKeys);
  for (auto& [id, t] : reg.threads) release(t.keys);
}

// Sets each lock only when the async toggle differs; thread tables are flipped rather than set, so
// each keeps its relation to the async bit.
void LockKeysAre(bool capsLock, bool numLock) {
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  const std::pair<UINT, bool> locks[] = {{VK_CAPITAL, capsLock}, {VK_NUMLOCK, numLock}};
  for (const auto& [vk, on] : locks) {
    if (((reg.asyncKeys[vk] & 0x01) != 0) == on) continue;
    reg.asyncKeys[vk] ^= 0x01;
    for (auto& [id, t] : reg.threads) t.keys[vk] ^= 0x01;
  }
}

// Key, release and Character events go to InjectKey; every other kind, the wheel included, goes to
// InjectMouse.
void InjectInput(const InputEvent& event) {
  switch (event.kind) {
    case InputKind::KeyDown:
    case InputKind::KeyUp:
    case InputKind::Character:
      InjectKey(event);
      break;
    default:
      InjectMouse(event);
      break;
  }
}

namespace {

// Standard cursors drawn from pictures: 'X' black, '.' white, anything else clear.
struct CursorArt {
  // The id LoadCursor is asked for; rows end at the first nullptr, and MakeCursor reads at most
  // 22.
  uintptr_t id;
  Integer hotX, hotY;
  const char* rows[22];
};

constexpr CursorArt kArrow = {32512, 0, 0,
                              {"X", "XX", "X.X", "X..X", "X...X", "X....X", "X.....X", "X......X", "X.......X",
                               "X........X", "X.....XXXXX", "X..X..X", "X.X X..X", "XX  X..X", "X    X..X",
                               "     X..X", "      X..X", "      XX", nullptr}};
constexpr CursorArt kIBeam = {32513, 4, 8,
                              {"XXX XXX", "   X", "   X", "   X", "   X", "   X", "   X", "   X", "   X",
                               "   X", "   X", "   X", "   X", "   X", "   X", "   X", "XXX XXX", nullptr}};
constexpr CursorArt kCross = {32515, 7, 7,
                              {"       X", "       X", "       X", "       X", "       X", "       X", "       X",
                               "XXXXXXXXXXXXXXX", "       X", "       X", "       X", "       X", "       X",
                               "       X", "       X", nullptr}};
constexpr CursorArt kWait = {32514, 5, 8,
                             {"XXXXXXXXXXX", "X.........X", " X.......X", "  X.....X", "   X...X", "    X.X",
                              "     X", "    X.X", "   X...X", "  X.....X", " X.......X", "X.........X",
                              "XXXXXXXXXXX", nullptr}};
constexpr CursorArt kSizeWE = {32644, 8, 4,
                               {"   X       X", "  XX       XX", " X.XXXXXXXXX.X", "X.............X",
                                " X.XXXXXXXXX.X", "  XX       XX", "   X       X", nullptr}};
constexpr CursorArt kSizeNS = {32645, 3, 8,
                               {"   X", "  X.X", " X...X", "XXX.XXX", "  X.X", "  X.X", "  X.X", "  X.X", "  X.X",
                                "  X.X", "  X.X", "XXX.XXX", " X...X", "  X.X", "   X", nullptr}};
constexpr CursorArt kHand = {32649, 5, 0,
                             {"     XX", "    X..X", "    X..X", "    X..X", "    X..XXX", "    X..X..XXX",
                              "XXX X..X..X..XX", "X..XX........X", "X...X........X", " X...........X",
                              "  X..........X", "  X.........X", "   X........X", "    X......X", "    XXXXXXXX",
                              nullptr}};

// An id without a drawing of its own, including several LoadCursor accepts, gets the arrow.
const CursorArt& ArtOf(uintptr_t id) {
  switch (id) {
    case 32513: return kIBeam;
    case 32514: return kWait;
    case 32515: return kCross;
    case 32644: return kSizeWE;
    case 32645: return kSizeNS;
    case 32649: return kHand;
    default: return kArrow;
  }
}

// The mask starts all ones, keeping the screen; each 'X' or '.' clears its mask bit and gets black
// or white in the 32-bit colour bitmap. Row y takes 4 mask bytes, and pixel x = 10 clears bit 0x20
// of byte 1. Both bitmaps are deleted once the cursor is made.
HCURSOR MakeCursor(const CursorArt& art) {
  constexpr Integer kSize = 32;
  Byte mask[kSize * 4];  // 1 bit per pixel, rows of 32 bits: 1 keeps the screen
  uint32_t color[kSize * kSize] = {};
  std::fill(std::begin(mask), std::end(mask), Byte{0xFF});
  for (Integer y = 0; y < 22 && art.rows[y] != nullptr; ++y) {
    for (Integer x = 0; art.rows[y][x] != '\0' && x < kSize; ++x) {
      const char c = art.rows[y][x];
      if (c != 'X' && c != '.') continue;
      mask[y * 4 + x / 8] &= static_cast<Byte>(~(0x80 >> (x % 8)));
      color[y * kSize + x] = c == '.' ? 0xFFFFFF : 0;
    }
  }
  ICONINFO info;
  info.fIcon = FALSE;
  info.xHotspot = static_cast<DWORD>(art.hotX);
  info.yHotspot = static_cast<DWORD>(art.hotY);
  info.hbmMask = CreateBitmap(kSize, kSize, 1, 1, mask);
  info.hbmColor = CreateBitmap(kSize, kSize, 1, 32, color);
  const HICON icon = CreateIconIndirect(&info);
  DeleteObject(info.hbmMask);
  DeleteObject(info.hbmColor);
  return icon;
}

}  // namespace

}  // namespace larkwin

using larkwin::gRegistryMutex;
using larkwin::Reg;
using larkwin::Registry;

BOOL TranslateMessage(const MSG* msg) {
  if (msg == nullptr) return FALSE;
  // Messages other than key presses post nothing; releases still return TRUE and any other message
  // FALSE.
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) {
    return (msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP) ? TRUE : FALSE;
  }
  Byte ch;
  if (msg->wParam == VK_PACKET) {
    // A VK_PACKET press carries its character in bits 16 to 23, as InjectKey posts it.
    ch = static_cast<Byte>((msg->lParam >> 16) & 0xFF);
  } else {
    std::array<Byte, 256> keys;
    Byte letter = 0;
    {
      Registry& reg = Reg();
      MutexLock lock(gRegistryMutex);
      const larkwin::ThreadInput& t = larkwin::ThreadInputLocked(reg, GetCurrentThreadId());
      keys = t.keys;
      const MSG& key = t.letterKey;
      // The stored letter applies only when the stored press is this same message, time included,
      // so a letter noted for one press is not used for another.
      if (key.hwnd == msg->hwnd && key.message == msg->message && key.wParam == msg->wParam &&
          key.lParam == msg->lParam && key.time == msg->time) {
        letter = t.letter;
      }
    }
    ch = larkwin::CharacterOfKey(static_cast<UINT>(msg->wParam), keys);
    // A letter in the case the display's keyboard typed it (Ctrl's control characters
    // stay as they are).
    if (letter != 0 && ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) && (ch | 0x20) == (letter | 0x20)) {
      ch = letter;
    }
  }
  if (ch == 0) return TRUE;
  // The character comes next, before whatever was already queued (the key's release).
  MSG out = *msg;
  out.message = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
  out.wParam = ch;
  auto q = larkwin::CurrentQueue();
  MutexLock lock(q->mutex);
  // The character goes ahead of everything already queued, the key's release included.
  q->posted.push_front(out);
  return TRUE;
}

BOOL GetCursorPos(POINT* point) {
  if (point == nullptr) return FALSE;
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  *point = reg.cursor;
  return TRUE;
}

BOOL SetCursorPos(Integer x, Integer y) {
  const larkwin::ScreenMode m = larkwin::Display().Mode();
  larkwin::InputEvent e;
  e.kind = larkwin::InputKind::MouseMove;
  // The point is clamped into the display: with origin 0 and width 800, x = 900 becomes 799. It
  // goes through InjectInput, so windows see it as a move, and a move to the same point makes no
  // message.
  e.pt = POINT{std::clamp(x, m.originX, m.originX + m.width - 1), std::clamp(y, m.originY, m.originY + m.height - 1)};
  larkwin::InjectInput(e);
  return TRUE;
}

SHORT GetKeyState(Integer vk) {
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  // Reads the calling thread's table, as its taken messages left it, not the async one; 0x8000 is
  // down and 1 the toggle.
  const Byte k = larkwin::ThreadInputLocked(reg, GetCurrentThreadId()).keys[static_cast<size_t>(vk & 0xFF)];
  return static_cast<SHORT>(((k & 0x80) ? 0x8000 : 0) | (k & 0x01));
}

SHORT GetAsyncKeyState(Integer vk) {
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  const Byte k = reg.asyncKeys[static_cast<size_t>(vk & 0xFF)];
  // Only the down bit is reported, never the toggle.
  return static_cast<SHORT>((k & 0x80) ? 0x8000 : 0);
}

BOOL GetKeyboardState(Byte* keys) {
  if (keys == nullptr) return FALSE;
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  const auto& k = larkwin::ThreadInputLocked(reg, GetCurrentThreadId()).keys;
  std::copy(k.begin(), k.end(), keys);
  return TRUE;
}

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR old;
  {
    Registry& reg = Reg();
    MutexLock lock(gRegistryMutex);
    old = reg.cursorShape;
    reg.cursorShape = cursor;
  }
  // The display is told only when the shape changes.
  if (old != cursor) larkwin::Display().SetCursorShape(cursor);
  return old;
}

HCURSOR GetCursor() {
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  return reg.cursorShape;
}

HCURSOR LoadCursor(HINSTANCE instance, const char* name) {
  const auto id = reinterpret_cast<uintptr_t>(name);
  // Only the built-in cursors load: no instance and an id below 0x10000.
  if (instance != 0 || id >= 0x10000) return 0;
  static Mutex mutex;
  static NoDestructor<std::map<uintptr_t, HCURSOR>> cursors;
  MutexLock lock(mutex);
  // Each id is made once and cached, so repeated calls return the same handle.
  auto it = cursors->find(id);
  if (it != cursors->end()) return it->second;
  switch (id) {
    case 32512: case 32513: case 32514: case 32515: case 32516: case 32642: case 32643: case 32644:
    case 32645: case 32646: case 32648: case 32649: case 32650: case 32651:
      break;
    default:
      return 0;
  }
  const HCURSOR c = larkwin::MakeCursor(larkwin::ArtOf(id));
  (*cursors)[id] = c;
  return c;
}

UINT GetDoubleClickTime() {
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  return reg.doubleClickTime;
}

BOOL SetDoubleClickTime(UINT milliseconds) {
  Registry& reg = Reg();
  MutexLock lock(gRegistryMutex);
  // 0 sets the 500 ms default.
  reg.doubleClickTime = milliseconds == 0 ? 500 : milliseconds;
  return TRUE;
}

void keybd_event(Byte vk, Byte scan, DWORD flags, uintptr_t /*extraInfo*/) {
  larkwin::InputEvent e;
  // Each call is one press or one release of a single key.
  e.kind = (flags & KEYEVENTF_KEYUP) ? larkwin::InputKind::KeyUp : larkwin::InputKind::KeyDown;
  e.vk = vk;
  e.scanCode = scan;
  e.extended = (flags & KEYEVENTF_EXTENDEDKEY) != 0;
  larkwin::InjectInput(e);
}

void mouse_event(DWORD flags, DWORD dx, DWORD dy, DWORD data, uintptr_t /*extraInfo*/) {
  POINT pt;
  GetCursorPos(&pt);
  // Absolute coordinates scale from 0 to 65535 onto the display size (dx 32768 on a width of 1024
  // gives 512); relative ones are added to the current point. The move comes first, then the
  // buttons in table order, then the wheel, all at the new point.
  if (flags & MOUSEEVENTF_MOVE) {
    if (flags & MOUSEEVENTF_ABSOLUTE) {
      const larkwin::ScreenMode m = larkwin::Display().Mode();
      pt.x = static_cast<Integer>((static_cast<int64_t>(dx) * m.width) / 65536);
      pt.y = static_cast<Integer>((static_cast<int64_t>(dy) * m.height) / 65536);
    } else {
      pt.x += static_cast<Integer>(dx);
      pt.y += static_cast<Integer>(dy);
    }
    larkwin::InputEvent e;
    e.kind = larkwin::InputKind::MouseMove;
    e.pt = pt;
    larkwin::InjectInput(e);
  }
  const struct {
    DWORD flag;
    larkwin::InputKind kind;
    larkwin::MouseButton button;
  } buttons[] = {
      {MOUSEEVENTF_LEFTDOWN, larkwin::InputKind::ButtonDown, larkwin::MouseButton::Left},
      {MOUSEEVENTF_LEFTUP, larkwin::InputKind::ButtonUp, larkwin::MouseButton::Left},
      {MOUSEEVENTF_RIGHTDOWN, larkwin::InputKind::ButtonDown, larkwin::MouseButton::Right},
      {MOUSEEVENTF_RIGHTUP, larkwin::InputKind::ButtonUp, larkwin::MouseButton::Right},
      {MOUSEEVENTF_MIDDLEDOWN, larkwin::InputKind::ButtonDown, larkwin::MouseButton::Middle},
      {MOUSEEVENTF_MIDDLEUP, larkwin::InputKind::ButtonUp, larkwin::MouseButton::Middle},
  };
  for (const auto& b : buttons) {
    if (!(flags & b.flag)) continue;
    larkwin::InputEvent e;
    e.kind = b.kind;
    e.button = b.button;
    e.pt = pt;
    larkwin::InjectInput(e);
  }
  if (flags & MOUSEEVENTF_WHEEL) {
    larkwin::InputEvent e;
    e.kind = larkwin::InputKind::Wheel;
    e.pt = pt;
    e.wheelDelta = static_cast<int32_t>(data);
    larkwin::InjectInput(e);
  }
}

UINT SendInput(UINT count, const INPUT* inputs, Integer size) {
  // A wrong structure size gives 0; otherwise every input is handled and the count returned.
  if (inputs == nullptr || size != static_cast<Integer>(sizeof(INPUT))) return 0;
  for (UINT i = 0; i < count; ++i) {
    const INPUT& in = inputs[i];
    if (in.type == INPUT_KEYBOARD) {
      if (in.ki.dwFlags & KEYEVENTF_UNICODE) {
        // The press posts the character's key down and up both, so the release is skipped.
        if (in.ki.dwFlags & KEYEVENTF_KEYUP) continue;
        larkwin::InputEvent e;
        e.kind = larkwin::InputKind::Character;
        // Characters above 0xFF become '?'.
        e.character = in.ki.wScan < 0x100 ? static_cast<Byte>(in.ki.wScan) : '?';
        larkwin::InjectInput(e);
      } else {
        keybd_event(static_cast<Byte>(in.ki.wVk), static_cast<Byte>(in.ki.wScan), in.ki.dwFlags, 0);
      }
    } else {
      mouse_event(in.mi.dwFlags, static_cast<DWORD>(in.mi.dx), static_cast<DWORD>(in.mi.dy), in.mi.mouseData, 0);
    }
  }
  return count;
}

UINT MapVirtualKey(UINT code, UINT mapType) {
  // Only virtual-key to scan-code mapping is answered; any other type gives 0.
  if (mapType != MAPVK_VK_TO_VSC) return 0;
  return larkwin::ScanCodeOf(code);
}
