// FreeType text tests' fixture: the independent peer (fontTools and Pillow through
// tests/data/fonts/ft_peer.py), fontconfig's own answer (fc-match), and a canvas with
// the outline engine switched on and a font selected.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/platform/win/gdi_fixture.h"
#include "tests/support/Peers.h"

namespace gditest {

inline const std::string kPeer = std::string(LARK_TEST_DATA) + "/fonts/ft_peer.py";

// The face file fontconfig answers for a pattern, as fc-match prints it.
inline std::string FcMatch(const std::string& pattern) {
  return larktest::RunCommand({larktest::RequireProgram("fc-match"), "-f", "%{file}", pattern});
}

// Runs the peer script and answers its output's numbers.
inline std::vector<long> Peer(std::vector<std::string> args) {
  args.insert(args.begin(), {"/usr/bin/python3", kPeer});
  int code = -1;
  std::istringstream out(larktest::RunCommand(args, &code));
  EXPECT_EQ(code, 0) << "the peer failed: " << args[2];
  std::vector<long> numbers;
  for (long v; out >> v;) numbers.push_back(v);
  return numbers;
}

// A 32-bit canvas on white with FreeType switched on and a font selected; black
// transparent text.
class FtCanvas : public Canvas {
 public:
  FtCanvas(int w, int h, const char* face, int height, int weight = FW_NORMAL, bool italic = false,
           bool underline = false, bool strikeOut = false, int bpp = 32)
      : Canvas(w, h, bpp) {
    ok_ = sim::UseFreeTypeFonts(true);
    EXPECT_TRUE(ok_) << "FreeType or the DejaVu faces are missing (scripts/install-deps installs them)";
    font_ = CreateFont(height, 0, 0, 0, weight, italic, underline, strikeOut, ANSI_CHARSET, 0, 0, 0, 0, face);
    old_ = SelectObject(Dc(), font_);
    Fill(kWhite);
    SetBkMode(Dc(), TRANSPARENT);
  }
  ~FtCanvas() {
    SelectObject(Dc(), old_);
    DeleteObject(font_);
  }
  bool Ok() const { return ok_; }
  TEXTMETRIC Metrics() const {
    TEXTMETRIC tm;
    EXPECT_TRUE(GetTextMetrics(Dc(), &tm));
    return tm;
  }
  int Extent(const std::string& text) const {
    SIZE sz{};
    EXPECT_TRUE(GetTextExtentPoint32(Dc(), text.data(), static_cast<Integer>(text.size()), &sz));
    return sz.cx;
  }
  int Extent(const std::u16string& text) const {
    SIZE sz{};
    EXPECT_TRUE(GetTextExtentPoint32W(Dc(), text.data(), static_cast<Integer>(text.size()), &sz));
    return sz.cx;
  }
  // Grey level (0 black .. 255 white) of a pixel of black text on white.
  int Grey(int x, int y) const { return GetGValue(Pixel(x, y)); }
  // The box holding every pixel that is not white; empty when there is none.
  RECT InkBox() const {
    RECT box{Width(), Height(), 0, 0};
    for (int y = 0; y < Height(); ++y)
      for (int x = 0; x < Width(); ++x)
        if (Pixel(x, y) != kWhite) box = RECT{std::min(box.left, x), std::min(box.top, y),
                                             std::max(box.right, x + 1), std::max(box.bottom, y + 1)};
    return box;
  }

 private:
  bool ok_ = false;
  HFONT font_ = 0;
  HGDIOBJ old_ = 0;
};


}  // namespace gditest
