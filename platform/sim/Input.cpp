// A person at the keyboard and the mouse, entering through the one input entry.
#include "platform/sim/Input.h"

#include "platform/win/WindowInternal.h"

namespace sim {

namespace {

// Any button other than Right or Middle maps to Left.
larkwin::MouseButton ToButton(Button b) {
  switch (b) {
    case Button::Right: return larkwin::MouseButton::Right;
    case Button::Middle: return larkwin::MouseButton::Middle;
    default: return larkwin::MouseButton::Left;
  }
}

// Every key press and release, modifiers included, goes in as a separate event through
// InjectInput.
void Key(UINT vk, bool down) {
  larkwin::InputEvent e;
  e.kind = down ? larkwin::InputKind::KeyDown : larkwin::InputKind::KeyUp;
  e.vk = vk;
  larkwin::InjectInput(e);
}

// Modifiers are released in the same order as they are pressed: Shift, then Ctrl, then Alt.
void Modifiers(unsigned modifiers, bool down) {
  if (modifiers & kShift) Key(VK_SHIFT, down);
  if (modifiers & kCtrl) Key(VK_CONTROL, down);
  if (modifiers & kAlt) Key(VK_MENU, down);
}

// Button and wheel events use wherever the cursor is, which is where the last MoveMouse put it.
POINT Cursor() {
  POINT p;
  GetCursorPos(&p);
  return p;
}

void Mouse(larkwin::InputKind kind, Button button, POINT at) {
  larkwin::InputEvent e;
  e.kind = kind;
  e.button = ToButton(button);
  e.pt = at;
  larkwin::InjectInput(e);
}

// The US layout's key and shift for a character, if it has one.
bool KeyOf(unsigned char c, UINT* vk, bool* shift) {
  *shift = false;
  // Lower-case letters use the virtual key of the upper-case letter without Shift: 'q' gives 'Q'.
  if (c >= 'a' && c <= 'z') {
    *vk = c - 'a' + 'A';
    return true;
  }
  if (c >= 'A' && c <= 'Z') {
    *vk = c;
    *shift = true;
    return true;
  }
  if (c >= '0' && c <= '9') {
    *vk = c;
    return true;
  }
  // Position d holds the character Shift gives on digit d: '@' at position 2 gives key '2' with
  // Shift.
  static const char* const kShifted = ")!@#$%^&*(";
  for (int d = 0; d < 10; ++d) {
    if (kShifted[d] == c) {
      *vk = '0' + static_cast<UINT>(d);
      *shift = true;
      return true;
    }
  }
  struct Oem {
    UINT vk;
    char plain, shifted;
  };
  // The space has no shifted character, marked by 0.
  static const Oem kOem[] = {{VK_OEM_1, ';', ':'},     {VK_OEM_PLUS, '=', '+'},   {VK_OEM_COMMA, ',', '<'},
                             {VK_OEM_MINUS, '-', '_'}, {VK_OEM_PERIOD, '.', '>'}, {VK_OEM_2, '/', '?'},
                             {VK_OEM_3, '`', '~'},     {VK_OEM_4, '[', '{'},      {VK_OEM_5, '\\', '|'},
                             {VK_OEM_6, ']', '}'},     {VK_OEM_7, '\'', '"'},     {VK_SPACE, ' ', 0}};
  for (const Oem& o : kOem) {
    if (static_cast<char>(c) == o.plain) {
      *vk = o.vk;
      return true;
    }
    // The check against 0 keeps a NUL byte from matching the space's empty shifted slot and
    // pressing Shift+Space.
    if (o.shifted != 0 && static_cast<char>(c) == o.shifted) {
      *vk = o.vk;
      *shift = true;
      return true;
    }
  }
  // '\r' and '\n' both press Return, so "\r\n" presses it twice.
  switch (c) {
    case '\n':
    case '\r': *vk = VK_RETURN; return true;
    case '\t': *vk = VK_TAB; return true;
    case '\b': *vk = VK_BACK; return true;
    // Characters with no key here, bytes above 127 among them, are sent by TypeText as Character
    // events instead.
    default: return false;
  }
}

}  // namespace

// Converts with the window's own ClientToScreen, so the window's current position decides the
// point.
POINT ScreenPoint(HWND hWnd, int clientX, int clientY) {
  POINT p{clientX, clientY};
  ClientToScreen(hWnd, &p);
  return p;
}

// A move carries no real button; Left only fills the event's button field.
void MoveMouse(int screenX, int screenY) { Mouse(larkwin::InputKind::MouseMove, Button::Left, POINT{screenX, screenY}); }

void MoveMouse(HWND hWnd, int clientX, int clientY) {
  const POINT p = ScreenPoint(hWnd, clientX, clientY);
  MoveMouse(p.x, p.y);
}

// Modifiers go down before the button and, in ButtonUp, come up after it, so the handler sees them
// held during the whole click.
void ButtonDown(Button button, unsigned modifiers) {
  Modifiers(modifiers, true);
  Mouse(larkwin::InputKind::ButtonDown, button, Cursor());
}

void ButtonUp(Button button, unsigned modifiers) {
  Mouse(larkwin::InputKind::ButtonUp, button, Cursor());
  Modifiers(modifiers, false);
}

void Click(int screenX, int screenY, Button button, unsigned modifiers) {
  MoveMouse(screenX, screenY);
  ButtonDown(button, modifiers);
  ButtonUp(button, modifiers);
}

void Click(HWND hWnd, int clientX, int clientY, Button button, unsigned modifiers) {
  const POINT p = ScreenPoint(hWnd, clientX, clientY);
  Click(p.x, p.y, button, modifiers);
}

void RightClick(HWND hWnd, int clientX, int clientY) { Click(hWnd, clientX, clientY, Button::Right); }

// Two full clicks at the same point in a row; nothing here waits between them.
void DoubleClick(HWND hWnd, int clientX, int clientY) {
  Click(hWnd, clientX, clientY);
  Click(hWnd, clientX, clientY);
}

// Moves go to evenly spaced points with integer division: from (0,0) to (10,5) in 3 steps gives
// (3,1), (6,3) and (10,5), so the last move always lands exactly on the end.
void DragScreen(int fromX, int fromY, int toX, int toY, int steps) {
  MoveMouse(fromX, fromY);
  ButtonDown();
  // A steps value below 1 becomes 1, a single jump to the end, which also keeps the division from
  // being by zero.
  if (steps < 1) steps = 1;
  for (int i = 1; i <= steps; ++i) MoveMouse(fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps);
  ButtonUp();
}

void Drag(HWND hWnd, int fromX, int fromY, int toX, int toY, int steps) {
  const POINT a = ScreenPoint(hWnd, fromX, fromY), b = ScreenPoint(hWnd, toX, toY);
  DragScreen(a.x, a.y, b.x, b.y, steps);
}

// Each notch is WHEEL_DELTA, so -2 notches send a delta of -240, at the current cursor position.
void Wheel(int notches, unsigned modifiers) {
  Modifiers(modifiers, true);
  larkwin::InputEvent e;
  e.kind = larkwin::InputKind::Wheel;
  e.pt = Cursor();
  e.wheelDelta = notches * WHEEL_DELTA;
  larkwin::InjectInput(e);
  Modifiers(modifiers, false);
}

void KeyDown(UINT vk) { Key(vk, true); }

void KeyUp(UINT vk) { Key(vk, false); }

void PressKey(UINT vk, unsigned modifiers) {
  Modifiers(modifiers, true);
  Key(vk, true);
  Key(vk, false);
  Modifiers(modifiers, false);
}

// "Hi!" becomes Shift+H, I, then Shift+1, each pressed and released in turn.
void TypeText(const std::string& text) {
  // Reading bytes as unsigned char keeps those above 127 from being negative in KeyOf's
  // comparisons.
  for (unsigned char c : text) {
    UINT vk = 0;
    bool shift = false;
    if (KeyOf(c, &vk, &shift)) {
      PressKey(vk, shift ? kShift : 0);
      continue;
    }
    larkwin::InputEvent e;
    e.kind = larkwin::InputKind::Character;
    e.character = c;
    larkwin::InjectInput(e);
  }
}

// Everything is reset under gRegistryMutex: the async key state, each thread's key state and
// capture, the cursor at (0,0), a double-click time of 500, the last click and the scroll
// tracking.
void ResetInput() {
  larkwin::Registry& reg = larkwin::Reg();
  MutexLock lock(larkwin::gRegistryMutex);
  reg.asyncKeys.fill(0);
  for (auto& [id, t] : reg.threads) {
    t.keys.fill(0);
    t.capture = 0;
  }
  reg.cursor = POINT{};
  reg.doubleClickTime = 500;
  reg.lastClick = larkwin::Registry::LastClick{};
  reg.track = larkwin::ScrollTrack{};
}

}  // namespace sim
