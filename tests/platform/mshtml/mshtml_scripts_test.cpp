// Text of every script in a page (tests/data/mshtml/fidelity/scripts.html): the
// layout carries the page's UTF-16 to GDI's wide calls, so that Polish, Greek,
// Cyrillic, an arrow and Chinese draw with the faces that have them, a character no
// face has as a box, and the widths the layout measured are those it draws.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/mshtml/Layout.h"
#include "platform/sim/Screen.h"
#include "tests/platform/mshtml/MshtmlTestSupport.h"

using namespace mshtml;
using mshtmltest::W;

namespace {

std::string ScriptsPageBytes() {
  std::ifstream in(std::string(LARK_TEST_DATA) + "/mshtml/fidelity/scripts.html", std::ios::binary);
  EXPECT_TRUE(in.good());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The font engine for one test; the built-in font again afterwards.
struct FontEngineFor {
  explicit FontEngineFor(bool outline) { Ok = sim::UseFreeTypeFonts(outline); }
  ~FontEngineFor() { sim::UseFreeTypeFonts(false); }
  bool Ok = false;
};

struct ScriptsPage {
  ScriptsPage() : layout(&doc) {
    doc.LoadBytes(ScriptsPageBytes());
    layout.SetViewport(kWidth, kHeight);
  }
  Element* Id(const char* id) {
    Element* e = doc.GetElementById(W(id));
    EXPECT_NE(e, nullptr) << id;
    return e;
  }
  const TextNode* TextOf(const char* id) { return static_cast<const TextNode*>(Id(id)->GetFirstChild()); }
  static constexpr Integer kWidth = 420, kHeight = 160;
  Document doc;
  Layout layout;
};

// The page's font (font-family: Arial; font-size: 20px) on a surface of its own.
struct PageFont {
  PageFont() : canvas(ScriptsPage::kWidth, 60, true) {
    font = CreateFont(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Arial");
    old = SelectObject(canvas.dc, font);
    SetBkMode(canvas.dc, TRANSPARENT);
    SetTextColor(canvas.dc, RGB(0, 0, 0));
  }
  ~PageFont() {
    SelectObject(canvas.dc, old);
    DeleteObject(font);
  }
  Integer Width(const WideString& text) {
    SIZE sz{};
    EXPECT_TRUE(GetTextExtentPoint32W(canvas.dc, text.data(), static_cast<Integer>(text.size()), &sz));
    return sz.cx;
  }
  // The ink of text drawn alone at (0, 0): '#' where a pixel is not white.
  std::string Ink(const WideString& text, Integer w, Integer h) {
    RECT all{0, 0, canvas.W, canvas.H};
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(canvas.dc, &all, white);
    DeleteObject(white);
    TextOutW(canvas.dc, 0, 0, text.data(), static_cast<Integer>(text.size()));
    std::string out;
    for (Integer y = 0; y < h; ++y)
      for (Integer x = 0; x < w; ++x) out += canvas.At(x, y) == RGB(255, 255, 255) ? '.' : '#';
    return out;
  }
  mshtmltest::PaintCanvas canvas;
  HFONT font;
  HGDIOBJ old;
};

// The ink inside r of a painted page, in the same form.
std::string InkIn(const mshtmltest::PaintCanvas& c, const RECT& r) {
  std::string out;
  for (Integer y = r.top; y < r.bottom; ++y)
    for (Integer x = r.left; x < r.right; ++x) out += c.At(x, y) == RGB(255, 255, 255) ? '.' : '#';
  return out;
}

const char* const kSpans[] = {"pl", "el", "ru", "arrow", "cjk", "math", "none"};

}  // namespace

TEST(MshtmlScripts, EveryScriptIsMeasuredAndDrawnWithAFaceThatHasIt) {
  FontEngineFor engine(true);
  ASSERT_TRUE(engine.Ok) << "FreeType or the DejaVu faces are missing (scripts/install-deps installs them)";
  ScriptsPage page;
  mshtmltest::PaintCanvas painted(ScriptsPage::kWidth, ScriptsPage::kHeight, true);
  page.layout.Paint(painted.dc, RECT{0, 0, ScriptsPage::kWidth, ScriptsPage::kHeight});
  sim::SaveDCPng(painted.dc, std::string(LARK_TEST_BINARY_DIR) + "/mshtml-scripts-freetype.png");
  PageFont font;
  for (const char* id : kSpans) {
    SCOPED_TRACE(id);
    const WideString text = page.TextOf(id)->GetData();
    const RECT box = page.layout.GetBoundingClientRect(page.Id(id));
    // The layout's width is GDI's measure of the same characters with the same font.
    EXPECT_EQ(box.right - box.left, font.Width(text));
    ASSERT_GT(box.right, box.left);
    // What the page shows in the box is those characters as GDI draws them, and
    // not as many question marks.
    const Integer w = box.right - box.left, h = box.bottom - box.top;
    const std::string shown = InkIn(painted, box);
    EXPECT_NE(shown.find('#'), std::string::npos);
    EXPECT_EQ(shown, font.Ink(text, w, h));
    EXPECT_NE(shown, font.Ink(WideString(text.size(), u'?'), w, h));
    // Nor as the boxes of characters no face has, but for the one that is such.
    WideString boxes;
    for (size_t k = 0; k < text.size(); ++k) boxes += u"\U0010FFFD";
    if (std::string(id) != "none") {
      EXPECT_NE(shown, font.Ink(boxes, w, h));
    }
  }
  // The question mark the page has itself is drawn as one.
  const RECT q = page.layout.GetBoundingClientRect(page.Id("q"));
  EXPECT_EQ(InkIn(painted, q), font.Ink(u"?", q.right - q.left, q.bottom - q.top));
}

TEST(MshtmlScripts, TheCaretAndHitTestingMeasureAsTheTextIsDrawn) {
  FontEngineFor engine(true);
  ASSERT_TRUE(engine.Ok);
  ScriptsPage page;
  PageFont font;
  for (const char* id : {"pl", "el", "cjk", "math"}) {
    SCOPED_TRACE(id);
    const TextNode* node = page.TextOf(id);
    const WideString& text = node->GetData();
    const RECT box = page.layout.GetBoundingClientRect(page.Id(id));
    for (Integer k = 0; k <= static_cast<Integer>(text.size()); ++k) {
      const std::optional<RECT> caret = page.layout.GetCaretRect(node, k);
      ASSERT_TRUE(caret.has_value()) << k;
      EXPECT_EQ(caret->left, box.left + font.Width(text.substr(0, static_cast<size_t>(k)))) << k;
    }
    // A click just right of a character's left edge lands before it.
    const Integer second = box.left + font.Width(text.substr(0, id == std::string("math") ? 2 : 1));
    const std::optional<TextPosition> at = page.layout.PositionFromPoint(second + 1, (box.top + box.bottom) / 2);
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(at->Offset, id == std::string("math") ? 2 : 1);
  }
}

TEST(MshtmlScripts, ALineTooNarrowBreaksBetweenCharactersNeverInsideAPair) {
  // 中, 𝐀 (a surrogate pair) and 文 each on a line of its own: three lines, where
  // cutting the pair would make four.
  FontEngineFor engine(true);
  ASSERT_TRUE(engine.Ok);
  ScriptsPage page;
  PageFont font;
  TEXTMETRIC tm{};
  ASSERT_TRUE(GetTextMetrics(font.canvas.dc, &tm));
  const Element* narrow = page.Id("narrow");
  ASSERT_EQ(static_cast<const TextNode*>(narrow->GetFirstChild())->GetData().size(), 4u);
  const RECT box = page.layout.GetBoundingClientRect(narrow);
  EXPECT_EQ(box.bottom - box.top, 3 * tm.tmHeight);
}

TEST(MshtmlScripts, TheBuiltInFontDrawsItsBoxForCharactersOutsideTheCodePage) {
  // The bitmap font has one advance for every character: a surrogate pair is one
  // character, and what the code page lacks is the font's box, not '?'.
  FontEngineFor engine(false);
  ASSERT_TRUE(engine.Ok);
  ScriptsPage page;
  mshtmltest::PaintCanvas painted(ScriptsPage::kWidth, ScriptsPage::kHeight, true);
  page.layout.Paint(painted.dc, RECT{0, 0, ScriptsPage::kWidth, ScriptsPage::kHeight});
  sim::SaveDCPng(painted.dc, std::string(LARK_TEST_BINARY_DIR) + "/mshtml-scripts-builtin.png");
  PageFont font;
  const Integer advance = font.Width(u"x");
  const RECT cjk = page.layout.GetBoundingClientRect(page.Id("cjk"));
  EXPECT_EQ(cjk.right - cjk.left, 3 * advance);
  const RECT math = page.layout.GetBoundingClientRect(page.Id("math"));
  EXPECT_EQ(math.right - math.left, 2 * advance);
  const Integer h = cjk.bottom - cjk.top;
  EXPECT_EQ(InkIn(painted, cjk), font.Ink(u"\x7F\x7F\x7F", 3 * advance, h)) << "three boxes";
  EXPECT_NE(InkIn(painted, cjk), font.Ink(u"???", 3 * advance, h));
  // Polish letters the code page has keep their glyphs (ó), the others are boxes.
  const RECT pl = page.layout.GetBoundingClientRect(page.Id("pl"));
  EXPECT_EQ(InkIn(painted, pl), font.Ink(u"\x7F\x7F\x7F\x7F\u00F3\x7F\x7F\x7F", 8 * advance, h));
}
