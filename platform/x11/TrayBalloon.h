// The balloon of a tray icon: a popup window of the window layer (so our GDI draws
// its text) with a bold title above a plain text, both wrapped to the balloon's
// width. The window is sized from the layout its own paint uses (the same DC, font,
// flags and width), so every line it measured is a line it shows.
#pragma once

#include <string>

#include "platform/win/Gdi.h"
#include "platform/win/WinTypes.h"

namespace larkx11 {

struct BalloonText {
  HWND owner = 0;  // told of a click on the balloon (NIN_BALLOONUSERCLICK)
  UINT id = 0;
  std::string title;
  std::string text;
};

// The balloon's client width (the text's width and the padding on both sides), and
// the padding around the text, at 96 DPI: the balloon grows them with the screen's
// resolution, as it does its font.
constexpr Integer kBalloonClientWidth = 258;
constexpr Integer kBalloonPad = 8;

// Makes a balloon for text, hidden, at the screen's top-left: as wide as
// kBalloonClientWidth allows on the screen and as high as its text needs, never
// larger than the screen. The caller places and shows it. 0 when it cannot be made.
HWND CreateTrayBalloon(const BalloonText& text);
// The balloon forgets its text (a late paint then shows none) and its owner (a late
// click tells nobody).
void ForgetTrayBalloon(HWND balloon);
// The text of a balloon (null for another window or a forgotten balloon).
const BalloonText* TrayBalloonText(HWND balloon);

// The rectangle the text is laid out in, in client coordinates: the client area less
// the padding.
RECT BalloonTextRect(HWND balloon);
// Lays out (calc: measures only) or draws the title and the text inside rect on dc;
// answers the height they take (the title's lines, a gap, the text's lines).
Integer LayOutBalloon(HDC dc, const BalloonText& text, RECT rect, bool calc);

}  // namespace larkx11
