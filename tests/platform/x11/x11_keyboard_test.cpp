// What X key symbols mean to the window layer (no server needed).
#include <gtest/gtest.h>

#define XK_PUBLISHING
#include <X11/keysym.h>
#undef XK_PUBLISHING

#include "platform/win/Input.h"
#include "platform/x11/X11Keyboard.h"

namespace {

struct KeyCase {
  unsigned long keysym;
  unsigned long base;
  bool shift;
  unsigned vk;
  int character;  // -1: none (the window layer makes it from the key)
};

TEST(X11Keyboard, KeysMapToVirtualKeysOrTypedCharacters) {
  const KeyCase cases[] = {
      {XK_a, XK_a, false, 'A', -1},                 // letters: the key, the layer types
      {XK_A, XK_a, true, 'A', -1},
      {XK_5, XK_5, false, '5', -1},
      {XK_percent, XK_5, true, '5', -1},            // shifted US symbol on its US key
      {XK_slash, XK_7, true, VK_OEM_2, '/'},        // another layout's shifted symbol
      {XK_space, XK_space, false, VK_SPACE, -1},
      {XK_Return, XK_Return, false, VK_RETURN, -1},
      {XK_Left, XK_Left, false, VK_LEFT, -1},
      {XK_F5, XK_F5, false, VK_F5, -1},
      {XK_KP_7, XK_KP_Home, false, VK_NUMPAD0 + 7, -1},
      {XK_Shift_L, XK_Shift_L, false, VK_SHIFT, -1},
      {XK_Control_R, XK_Control_R, false, VK_CONTROL, -1},
      {XK_eacute, XK_e, false, 'E', 0xe9},          // a dead key's result on the e key
      {XK_Udiaeresis, XK_Udiaeresis, true, 0, 0xdc},
      {XK_EuroSign, XK_e, false, 'E', 0x80},        // Windows-1252's euro
      {XK_leftdoublequotemark, XK_v, false, 'V', 0x93},
      {0x1000151, 0x1000151, false, 0, '?'},        // a letter Windows-1252 lacks: no key, '?'
      {0x100017f, XK_s, false, 'S', '?'},           // AltGr+s on de (long s): '?', never the s
      {XK_Cyrillic_a, XK_Cyrillic_a, false, 0, -1}, // a legacy keysym of another script: its text
      {XK_ISO_Level3_Shift, XK_ISO_Level3_Shift, false, 0, -1},  // AltGr: no key of its own
      {XK_bracketleft, XK_8, false, VK_OEM_4, -1},  // AltGr+8 on de: the US key of '['
      {XK_braceleft, XK_7, false, VK_OEM_4, '{'},   // AltGr+7 on de: '{' needs Shift on the US key
      {XK_KP_Separator, XK_KP_Delete, false, VK_SEPARATOR, ','},  // the keypad's comma
  };
  for (const KeyCase& c : cases) {
    const larkx11::KeyMeaning m = larkx11::MeaningOfKey(c.keysym, c.base, c.shift);
    SCOPED_TRACE(::testing::Message() << "keysym 0x" << std::hex << c.keysym);
    EXPECT_EQ(m.vk, c.vk);
    EXPECT_EQ(m.hasCharacter, c.character >= 0);
    if (c.character >= 0) {
      EXPECT_EQ(m.character, c.character);
    }
  }
}

// A letter types the case X looked it up in, whatever Shift says: a key may carry its
// capital at every level (a virtual keyboard's, a remapped one) or its small letter
// with Shift. Its key is the letter's either way, for the shortcuts.
TEST(X11Keyboard, ALetterTypesTheCaseOfItsKeysym) {
  struct LetterCase {
    unsigned long keysym;
    bool shift;
    unsigned vk;
    char letter;
  };
  const LetterCase cases[] = {
      {XK_H, false, 'H', 'H'}, {XK_h, false, 'H', 'h'}, {XK_H, true, 'H', 'H'},
      {XK_h, true, 'H', 'h'},  {XK_Z, false, 'Z', 'Z'}, {XK_a, false, 'A', 'a'},
  };
  for (const LetterCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "keysym 0x" << std::hex << c.keysym << " shift " << c.shift);
    const larkx11::KeyMeaning m = larkx11::MeaningOfKey(c.keysym, c.keysym, c.shift);
    EXPECT_EQ(m.vk, c.vk);
    EXPECT_EQ(m.letter, c.letter);
    EXPECT_FALSE(m.hasCharacter);
  }
  // Other keys carry no letter.
  EXPECT_EQ(larkx11::MeaningOfKey(XK_5, XK_5, false).letter, 0);
  EXPECT_EQ(larkx11::MeaningOfKey(XK_Eacute, XK_Eacute, false).letter, 0);
}

// With Ctrl, a key whose symbol is no Latin letter means its US key at its place (the
// X key code): shortcuts are found on every layout. A Latin letter keeps its own key.
TEST(X11Keyboard, CtrlFindsTheUsKeyAtTheKeysPlaceForOtherScripts) {
  struct CtrlCase {
    unsigned long keysym;
    unsigned keycode;
    unsigned vk;
  };
  const CtrlCase cases[] = {
      {XK_Cyrillic_es, 54, 'C'},       {XK_Cyrillic_em, 55, 'V'},     {XK_Cyrillic_che, 53, 'X'},
      {XK_Cyrillic_ef, 38, 'A'},       {XK_Cyrillic_ha, 34, VK_OEM_4}, {XK_Greek_psi, 54, 'C'},
      {XK_z, 29, 'Z'},                 // de: z where the US layout has y
      {XK_Cyrillic_es, 0, 0},          // no place known: nothing
  };
  for (const CtrlCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "keysym 0x" << std::hex << c.keysym);
    const larkx11::KeyMeaning m = larkx11::MeaningOfKey(c.keysym, c.keysym, false, true, c.keycode);
    EXPECT_EQ(m.vk, c.vk);
    EXPECT_FALSE(m.hasCharacter);
  }
  // Without Ctrl such a key is no shortcut: it has no US key.
  EXPECT_EQ(larkx11::MeaningOfKey(XK_Cyrillic_es, XK_Cyrillic_es, false, false, 54).vk, 0u);
}

TEST(X11Keyboard, ExtendedKeysAreMarked) {
  EXPECT_TRUE(larkx11::MeaningOfKey(XK_Delete, XK_Delete, false).extended);
  EXPECT_TRUE(larkx11::MeaningOfKey(XK_Right, XK_Right, false).extended);
  EXPECT_FALSE(larkx11::MeaningOfKey(XK_KP_Right, XK_KP_Right, false).extended);
  EXPECT_TRUE(larkx11::MeaningOfKey(XK_KP_Enter, XK_KP_Enter, false).extended);
}

}  // namespace
