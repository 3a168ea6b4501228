// The keyboard's state as a display reports it: the lock keys it says are on or off,
// the modifiers a key event carries, and characters typed while Alt is held.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/win/Display.h"
#include "platform/win/Input.h"
#include "platform/win/Window.h"
#include "tests/support/Pump.h"

namespace win_lock_keys {

struct Seen {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

std::vector<Seen> gSeen;

LRESULT RecordingProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CHAR || msg == WM_SYSCHAR) gSeen.push_back({msg, wParam, lParam});
  if (msg == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_KEYMENU) {
    gSeen.push_back({msg, wParam, lParam});
    return 0;  // no menu bar here
  }
  return DefWindowProc(hWnd, msg, wParam, lParam);
}

class LockKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    gSeen.clear();
    WNDCLASS wc;
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "LockKeysRecorder";
    RegisterClass(&wc);
    window_ = CreateWindowEx(0, "LockKeysRecorder", "Keys", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100, 0, 0, 0,
                             nullptr);
    SetForegroundWindow(window_);
    SetFocus(window_);
    ASSERT_TRUE(larktest::PumpUntilIdle());
    ASSERT_EQ(GetFocus(), window_);
  }
  void TearDown() override { DestroyWindow(window_); }

  static void Key(UINT vk, bool down) { keybd_event(static_cast<Byte>(vk), 0, down ? 0 : KEYEVENTF_KEYUP, 0); }
  static void Tap(UINT vk) {
    Key(vk, true);
    Key(vk, false);
  }
  static void TypeCharacter(Byte c) {
    INPUT input;
    input.type = INPUT_KEYBOARD;
    input.ki.wScan = c;
    input.ki.dwFlags = KEYEVENTF_UNICODE;
    SendInput(1, &input, sizeof input);
  }
  static std::string Typed() {
    std::string typed;
    for (const Seen& s : gSeen) {
      if (s.msg == WM_CHAR) typed.push_back(static_cast<char>(s.wParam));
    }
    return typed;
  }
  static int KeyMenuCalls() {
    int calls = 0;
    for (const Seen& s : gSeen) calls += s.msg == WM_SYSCOMMAND ? 1 : 0;
    return calls;
  }

  HWND window_ = 0;
};

// A character typed with Alt held (one the layout has no key for here) used Alt: its
// release does not give the menu bar the keyboard, as Alt released alone does.
TEST_F(LockKeys, ACharacterTypedWithAltHeldUsesAlt) {
  Key(VK_MENU, true);
  TypeCharacter(0xF6);
  Key(VK_MENU, false);
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(Typed(), "\xf6");
  EXPECT_EQ(KeyMenuCalls(), 0);
  Tap(VK_MENU);
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(KeyMenuCalls(), 1) << "Alt alone";
}

// The display's report turns the lock keys where they differ, and leaves the turns of
// key messages still queued to come as they were.
TEST_F(LockKeys, TheLockKeysAreWhatTheDisplayReports) {
  larkwin::LockKeysAre(true, true);
  EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 1);
  EXPECT_EQ(GetKeyState(VK_NUMLOCK) & 1, 1);
  Tap('A');
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(Typed(), "A");
  // Caps Lock pressed and a letter typed, all queued before the display reports Caps
  // Lock off (as after the press): the letter comes after the press's turn.
  gSeen.clear();
  Tap(VK_CAPITAL);
  larkwin::LockKeysAre(false, true);
  Tap('A');
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(Typed(), "a");
  EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 0);
  // Reported again as it is: nothing turns.
  larkwin::LockKeysAre(false, true);
  EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 0);
  EXPECT_EQ(GetKeyState(VK_NUMLOCK) & 1, 1);
  // A thread that asks later finds them as the keyboard has them.
  larkwin::LockKeysAre(true, false);
  SHORT caps = 0, num = 0;
  std::thread([&] {
    caps = GetKeyState(VK_CAPITAL);
    num = GetKeyState(VK_NUMLOCK);
  }).join();
  EXPECT_EQ(caps & 1, 1);
  EXPECT_EQ(num & 1, 0);
}

// A display whose key events carry the modifiers: each key is read with its own
// event's Shift, Ctrl, Alt and lock keys, whatever key messages came before (a
// release the display never told, a Shift pressed again before).
TEST_F(LockKeys, AKeyTakesTheModifiersItsEventCarries) {
  const auto key = [](UINT vk, bool down, larkwin::KeyModifiers modifiers) {
    larkwin::InputEvent e;
    e.kind = down ? larkwin::InputKind::KeyDown : larkwin::InputKind::KeyUp;
    e.vk = vk;
    e.hasModifiers = true;
    e.modifiers = modifiers;
    larkwin::InjectInput(e);
  };
  larkwin::KeyModifiers none, shift, caps, control;
  shift.shift = true;
  caps.capsLock = true;
  control.control = true;
  std::vector<SHORT> shiftStates;  // GetKeyState(VK_SHIFT) as each character came
  // Shift's release never told: the next letter's event says Shift is up.
  key(VK_SHIFT, true, none);
  key('O', true, shift);
  key('O', false, shift);
  key('R', true, none);
  key('R', false, none);
  // Shift held for a letter whose Shift press was never told; Caps Lock on.
  key('G', true, shift);
  key('G', false, shift);
  key('X', true, caps);
  key('X', false, caps);
  key('X', true, none);
  key('X', false, none);
  // Ctrl with a letter makes its control character; without it the letter.
  key('C', true, control);
  key('C', false, control);
  key('C', true, none);
  key('C', false, none);
  MSG msg;
  while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_CHAR) shiftStates.push_back(GetKeyState(VK_SHIFT));
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(Typed(), "OrGXx\x03" "c");
  ASSERT_EQ(shiftStates.size(), 7u);
  EXPECT_LT(shiftStates[0], 0);
  EXPECT_GE(shiftStates[1], 0);
  EXPECT_LT(shiftStates[2], 0);
  EXPECT_GE(GetAsyncKeyState(VK_SHIFT), 0);
  EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 0);
}

// A display that looks up what its keys type tells the letter: it comes in that case
// whatever Shift and Caps Lock say (a key that carries its capital without Shift), a
// letter's key with Ctrl still makes its control character, and the next key without
// a letter told goes back to Shift and Caps Lock.
TEST_F(LockKeys, ALetterToldByTheDisplayComesInItsCase) {
  const auto key = [](UINT vk, larkwin::KeyModifiers modifiers, Byte letter) {
    larkwin::InputEvent e;
    e.kind = larkwin::InputKind::KeyDown;
    e.vk = vk;
    e.hasModifiers = true;
    e.modifiers = modifiers;
    e.letter = letter;
    larkwin::InjectInput(e);
    e.kind = larkwin::InputKind::KeyUp;
    e.letter = 0;
    larkwin::InjectInput(e);
  };
  larkwin::KeyModifiers none, shift, caps, control;
  shift.shift = true;
  caps.capsLock = true;
  control.control = true;
  key('H', none, 'H');
  key('E', shift, 'e');
  key('L', caps, 'l');
  key('L', none, 0);
  key('C', control, 'C');
  key('O', shift, 0);
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(Typed(), "Hel" "l\x03O");
}

}  // namespace win_lock_keys
