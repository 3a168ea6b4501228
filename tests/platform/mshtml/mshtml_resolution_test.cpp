// Pages on screens of other resolutions: the layout draws a CSS pixel as the screen's
// dots per inch over 96 screen pixels (lengths, fonts and pictures alike), hit tests
// and the caret stay where the text is drawn, the DOM's sizes and the events' points
// stay in CSS pixels, and printing keeps its own scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EditorTestHost.h"
#include "platform/mshtml/Commands.h"
#include "platform/mshtml/Layout.h"
#include "platform/printer/Printer.h"
#include "platform/printer/SimHooks.h"
#include "platform/sim/Input.h"
#include "platform/sim/Screen.h"
#include "tests/platform/mshtml/MshtmlTestSupport.h"
#include "tests/support/Peers.h"

using namespace mshtml;
using mshtmltest::PaintCanvas;
using mshtmltest::SolidBitmap;
using mshtmltest::W;

namespace {

// The screen at a resolution for one test; 96 dpi again afterwards.
struct ScreenAtDpi {
  explicit ScreenAtDpi(int dpi) { sim::SetScreenDpi(dpi, dpi); }
  ~ScreenAtDpi() { sim::SetScreenDpi(96, 96); }
  ScreenAtDpi(const ScreenAtDpi&) = delete;
  ScreenAtDpi& operator=(const ScreenAtDpi&) = delete;
};

// The built-in font's line height at a pixel size.
Integer ScaledFontHeight(Integer px) {
  HDC dc = CreateCompatibleDC(0);
  HFONT f = CreateFont(-px, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Times New Roman");
  HGDIOBJ old = SelectObject(dc, f);
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  SelectObject(dc, old);
  DeleteObject(f);
  DeleteDC(dc);
  return tm.tmHeight;
}

struct ScaledPage {
  explicit ScaledPage(const std::string& html, Integer width = 600, Integer height = 400) : layout(&doc) {
    doc.LoadHTML(W(html));
    layout.SetViewport(width, height);
  }
  Element* Id(const char* id) {
    Element* e = doc.GetElementById(W(id));
    EXPECT_NE(e, nullptr) << id;
    return e;
  }
  RECT Rect(const char* id) { return layout.GetBoundingClientRect(Id(id)); }
  TextNode* Text(const char* id) { return static_cast<TextNode*>(Id(id)->GetFirstChild()); }
  Document doc;
  Layout layout;
};

Integer BoxWidth(const RECT& r) { return r.right - r.left; }
Integer BoxHeight(const RECT& r) { return r.bottom - r.top; }

// The rows of r holding a pixel of the colour: the first and one past the last.
std::pair<Integer, Integer> ScaledInkRows(const PaintCanvas& c, const RECT& r, COLORREF color) {
  Integer first = -1, last = -1;
  for (Integer y = std::max<Integer>(r.top, 0); y < std::min(r.bottom, c.H); ++y)
    for (Integer x = std::max<Integer>(r.left, 0); x < std::min(r.right, c.W); ++x)
      if (c.At(x, y) == color) {
        if (first < 0) first = y;
        last = y;
        break;
      }
  return {first, last + 1};
}

constexpr const char* kScaledBoxes =
    "<body leftmargin=0 topmargin=0>"
    "<div id=box style=\"width:100px;height:50px;border:1px solid #ff0000\"></div>"
    "<p id=t style=\"margin:10px 0\"><span id=w>Word</span></p>"
    "<img id=pic src=pic.bmp>"
    "<table id=tab border=1 cellspacing=2 cellpadding=3><tr><td id=cell width=40>x</td></tr></table>"
    "</body>";

}  // namespace

// Lengths, margins, borders, table spacing, the font's size and the picture's size
// scale with the screen; the DOM's offset sizes stay in CSS pixels.
TEST(MshtmlResolution, LengthsFontsAndPicturesTakeTheScreensScale) {
  struct Case {
    int dpi;
    Integer boxW, boxH;           // the div: 100 x 50 with a 1 px border
    Integer textTop, picW, picH;  // the paragraph's 10 px margin below the div; the 10 x 6 picture
    Integer fontPx;               // the 16 px default font
  };
  const Case cases[] = {
      {96, 102, 52, 62, 10, 6, 16},
      {192, 204, 104, 124, 20, 12, 32},
      {144, 154, 79, 94, 15, 9, 24},  // a 1 px border rounds to 2 screen pixels
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    ScreenAtDpi screen(c.dpi);
    ScaledPage p(kScaledBoxes);
    p.layout.SetImageLoader([](const WideString&) { return SolidBitmap(10, 6, RGB(255, 0, 255)); });
    EXPECT_EQ(p.layout.GetResolution(), c.dpi);
    const RECT box = p.Rect("box");
    EXPECT_EQ(BoxWidth(box), c.boxW);
    EXPECT_EQ(BoxHeight(box), c.boxH);
    const RECT word = p.Rect("w");
    EXPECT_EQ(word.top, c.textTop);
    EXPECT_EQ(BoxHeight(word), ScaledFontHeight(c.fontPx));
    const RECT pic = p.Rect("pic");
    EXPECT_EQ(BoxWidth(pic), c.picW);
    EXPECT_EQ(BoxHeight(pic), c.picH);
    // The cell's width= and the table's spacing, padding and frames scale alike.
    const RECT cell = p.Rect("cell");
    const RECT tab = p.Rect("tab");
    EXPECT_EQ(BoxWidth(cell),
              p.layout.ToScreenPixels(40) + 2 * p.layout.ToScreenPixels(1) + 2 * p.layout.ToScreenPixels(3));
    EXPECT_EQ(cell.left - tab.left, p.layout.ToScreenPixels(1) + p.layout.ToScreenPixels(2));
    // What the DOM reports is in CSS pixels.
    if (c.dpi != 144) {
      EXPECT_EQ(p.layout.GetOffsetWidth(p.Id("box")), 102);
      EXPECT_EQ(p.layout.GetOffsetHeight(p.Id("box")), 52);
      EXPECT_EQ(p.layout.GetOffsetTop(p.Id("pic")), p.layout.ToCssPixels(pic.top));
      EXPECT_EQ(p.layout.GetClientWidth(p.Id("cell")), 46);  // less its 1 px frame
    }
  }
  // At 192 dpi the text is twice its 96-dpi height (the font of twice the size, whose
  // glyphs are made for that size: within a pixel).
  Integer heights[2] = {};
  for (int k = 0; k < 2; ++k) {
    ScreenAtDpi screen(k == 0 ? 96 : 192);
    ScaledPage p(kScaledBoxes);
    heights[k] = BoxHeight(p.Rect("w"));
  }
  EXPECT_NEAR(heights[1], 2 * heights[0], 1);
}

// Painted at 192 dpi: the picture covers twice its size, the border is two pixels
// wide, the text's ink is twice as tall as at 96 dpi (to the pixel or two by which
// a font's glyphs at 32 px differ from those at 16 px doubled).
TEST(MshtmlResolution, PaintingDrawsPicturesBordersAndTextAtTheScale) {
  Integer ink[2] = {};
  for (int k = 0; k < 2; ++k) {
    const int dpi = k == 0 ? 96 : 192;
    SCOPED_TRACE(dpi);
    ScreenAtDpi screen(dpi);
    ScaledPage p(kScaledBoxes);
    p.layout.SetImageLoader([](const WideString&) { return SolidBitmap(10, 6, RGB(255, 0, 255)); });
    PaintCanvas c(600, 400);
    p.layout.Paint(c.dc, RECT{0, 0, 600, 400});
    const Integer s = dpi / 96;
    const RECT pic = p.Rect("pic");
    EXPECT_EQ(c.Count(pic, RGB(255, 0, 255)), 10 * s * 6 * s);
    EXPECT_EQ(c.Count(RECT{pic.left - 1, pic.top - 1, pic.right + 1, pic.bottom + 1}, RGB(255, 0, 255)),
              10 * s * 6 * s);
    // The div's border: s pixels of red on its left, white inside.
    const RECT box = p.Rect("box");
    const Integer mid = (box.top + box.bottom) / 2;
    for (Integer x = box.left; x < box.left + s; ++x) EXPECT_EQ(c.At(x, mid), RGB(255, 0, 0)) << x;
    EXPECT_EQ(c.At(box.left + s, mid), RGB(255, 255, 255));
    const auto [top, bottom] = ScaledInkRows(c, p.Rect("w"), RGB(0, 0, 0));
    ASSERT_GE(top, 0);
    ink[k] = bottom - top;
  }
  EXPECT_NEAR(ink[1], 2 * ink[0], 2);
}

// At 144 dpi (a ratio of 1.5) the page lays out sensibly: lines wrap within the
// viewport without overlapping, each as tall as the 24 px font.
TEST(MshtmlResolution, OneAndAHalfWrapsLinesWithinTheViewport) {
  ScreenAtDpi screen(144);
  ScaledPage p(
      "<body><p id=t>alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho"
      "</p></body>",
      300, 400);
  const std::vector<RECT> lines = p.layout.GetClientRects(p.Id("t"));
  ASSERT_EQ(lines.size(), 1u);  // a block has one box; its lines are the text's
  TextNode* text = p.Text("t");
  Integer lineCount = 0, lastTop = -1;
  for (Integer k = 0; k <= text->GetLength(); ++k) {
    const std::optional<RECT> caret = p.layout.GetCaretRect(text, k);
    ASSERT_TRUE(caret) << k;
    EXPECT_LE(caret->right, 300) << k;
    EXPECT_GE(caret->left, p.layout.ToScreenPixels(10) - 1) << k;  // the body's 10 px margin
    if (caret->top != lastTop) {
      EXPECT_GE(caret->top, lastTop + ScaledFontHeight(24)) << k;
      lastTop = caret->top;
      ++lineCount;
    }
  }
  EXPECT_GE(lineCount, 3);
}

// Hit tests and the caret at 192 dpi: the word is drawn in the 32 px font exactly
// where its caret places say, the point where it is drawn hits it, and a point just
// right of a caret place finds that place.
TEST(MshtmlResolution, HitTestsAndTheCaretFollowTheDrawnText) {
  ScreenAtDpi screen(192);
  ScaledPage p("<body><p id=t>alpha <span id=b>beta</span> gamma</p></body>");
  PaintCanvas page(600, 400, true), alone(600, 400, true);
  p.layout.Paint(page.dc, RECT{0, 0, 600, 400});
  TextNode* word = p.Text("b");
  const RECT start = *p.layout.GetCaretRect(word, 0);
  EXPECT_EQ(BoxHeight(start), ScaledFontHeight(32));
  // The word drawn on its own at its caret place, in the font of twice its size.
  HFONT font = CreateFont(-32, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "Times New Roman");
  HGDIOBJ old = SelectObject(alone.dc, font);
  SetBkMode(alone.dc, TRANSPARENT);
  TextOutW(alone.dc, start.left, start.top, u"beta", 4);
  SelectObject(alone.dc, old);
  DeleteObject(font);
  const RECT beta = p.Rect("b");
  Integer differ = 0, ink = 0;
  for (Integer y = beta.top; y < beta.bottom; ++y)
    for (Integer x = beta.left; x < beta.right; ++x) {
      differ += page.At(x, y) != alone.At(x, y);
      ink += page.At(x, y) != RGB(255, 255, 255);
    }
  EXPECT_EQ(differ, 0);
  EXPECT_GT(ink, 0);
  EXPECT_EQ(p.layout.ElementFromPoint((beta.left + beta.right) / 2, (beta.top + beta.bottom) / 2), p.Id("b"));
  EXPECT_EQ(p.layout.ElementFromPoint(beta.left - p.layout.ToScreenPixels(10), (beta.top + beta.bottom) / 2),
            p.Id("t"));
  for (Integer k = 0; k <= 4; ++k) {
    const RECT at = *p.layout.GetCaretRect(word, k);
    const std::optional<TextPosition> hit = p.layout.PositionFromPoint(at.left + 1, (at.top + at.bottom) / 2);
    ASSERT_TRUE(hit) << k;
    EXPECT_EQ(hit->Node, word) << k;
    EXPECT_EQ(hit->Offset, k);
  }
}

// A layout told its resolution keeps it whatever the screen's; a change of the
// screen's resolution lays a following layout out again.
TEST(MshtmlResolution, AFixedResolutionAndAChangedScreen) {
  ScreenAtDpi screen(192);
  ScaledPage fixed(kScaledBoxes), follows(kScaledBoxes);
  fixed.layout.SetResolution(96);
  EXPECT_EQ(fixed.layout.GetResolution(), 96);
  EXPECT_EQ(BoxWidth(fixed.Rect("box")), 102);
  EXPECT_EQ(BoxWidth(follows.Rect("box")), 204);
  sim::SetScreenDpi(96, 96);
  EXPECT_EQ(BoxWidth(follows.Rect("box")), 102);
  EXPECT_EQ(follows.layout.GetResolution(), 96);
}

// The editing component at 192 dpi: a click where a letter is drawn puts the caret
// there, the event's point is in CSS pixels (half the window's), and the caret is
// drawn at the scale.
TEST(MshtmlResolution, ClicksInTheComponentAreInCssPixelsAndPlaceTheCaret) {
  ScreenAtDpi screen(192);
  edittest::Host host(400, 300);
  host.Activate();
  host.Load("<p>Hello world</p>");
  Document* doc = host.Doc();
  Element* para = doc->GetElementsByTagName(u"p").at(0);
  Layout* layout = host.TheLayout();
  ASSERT_EQ(layout->GetResolution(), 192);
  const RECT o = *layout->GetCaretRect(static_cast<TextNode*>(para->GetFirstChild()), 7);
  const int x = o.left + 1, y = (o.top + o.bottom) / 2;
  host.Sink->Log.clear();
  sim::Click(host.DocWindow(), x, y);
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(host.Caret(), 7);
  const edittest::Fired* down = nullptr;
  for (const edittest::Fired& f : host.Sink->Log)
    if (f.Id == DISPID_EV_ONMOUSEDOWN && !down) down = &f;
  ASSERT_TRUE(down && down->HadEvent);
  EXPECT_EQ(down->Event.SrcElement, para);
  EXPECT_EQ(down->Event.ClientX, (x + 1) / 2);
  EXPECT_EQ(down->Event.ClientY, (y + 1) / 2);
  EXPECT_EQ(down->Event.X, down->Event.ClientX);

  // The caret is drawn one CSS pixel (two screen pixels) wide over the line's height,
  // and so it is again where an arrow key moves it (the window repaints its new
  // place only).
  POINT origin{0, 0}, frameOrigin{0, 0};
  ClientToScreen(host.DocWindow(), &origin);
  ClientToScreen(host.Frame, &frameOrigin);
  auto blackBar = [&](const RECT& caret) {
    Integer black = 0;
    for (Integer y = caret.top; y < caret.bottom; ++y)
      for (Integer x = caret.left; x < caret.left + 2; ++x)
        black +=
            sim::FramePixel(host.Frame, origin.x - frameOrigin.x + x, origin.y - frameOrigin.y + y) == RGB(0, 0, 0);
    return black == 2 * BoxHeight(caret);
  };
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_TRUE(blackBar(o));
  SendMessage(host.DocWindow(), WM_KEYDOWN, VK_RIGHT, 1);
  SendMessage(host.DocWindow(), WM_KEYUP, VK_RIGHT, 1);
  ASSERT_TRUE(larktest::PumpUntilIdle());
  EXPECT_EQ(host.Caret(), 8);
  EXPECT_TRUE(blackBar(*layout->GetCaretRect(static_cast<TextNode*>(para->GetFirstChild()), 8)));
  EXPECT_FALSE(blackBar(o)) << "the caret's old place is drawn again";
}

// Printed pages take a CSS pixel for a printer pixel: a page printed with the screen
// at 192 dpi is the one printed at 96 dpi, byte for byte.
TEST(MshtmlResolution, PrintedPagesDoNotFollowTheScreen) {
  larktest::TempDir dir;
  sim::ResetPrinter();
  sim::SetSpoolFolder(dir.Path() + "spool");
  std::vector<std::string> printed;
  for (int dpi : {96, 192}) {
    ScreenAtDpi screen(dpi);
    Document doc;
    doc.LoadHTML(
        W("<title>Feed</title><p>A line of the feed <b>in bold</b></p><table border=1><tr><td>cell</td></tr>"
          "</table>"));
    ASSERT_EQ(Exec(doc, &CGID_MSHTML, IDM_PRINT, OLECMDEXECOPT_DONTPROMPTUSER, nullptr, nullptr), S_OK) << dpi;
    const std::string page = larkprint::LastJobFolder() + "/page001.png";
    ASSERT_TRUE(std::filesystem::exists(page)) << page;
    std::ifstream in(page, std::ios::binary);
    printed.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  sim::ResetPrinter();
  ASSERT_FALSE(printed[0].empty());
  EXPECT_TRUE(printed[0] == printed[1]) << "the page printed at 192 dpi differs from the one at 96";
}

namespace {

// Every element's rectangles and every caret place of the component's layout, kept
// up to date edit by edit, against a layout made afresh of the document.
void ExpectScaledLayoutAsFresh(edittest::Host& host, const char* step) {
  SCOPED_TRACE(step);
  Document* doc = host.Doc();
  Layout* live = host.TheLayout();
  Layout fresh(doc);
  fresh.SetViewport(live->GetViewportWidth(), live->GetViewportHeight());
  ASSERT_EQ(fresh.GetResolution(), live->GetResolution());
  EXPECT_EQ(live->GetScrollHeight(), fresh.GetScrollHeight());
  fresh.SetScrollTop(live->GetScrollTop());
  ElementList all = doc->GetBody()->GetAll();
  for (Element* e : all) {
    const std::vector<RECT> a = live->GetClientRects(e), b = fresh.GetClientRects(e);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(EqualRect(&a[i], &b[i])) << mshtmltest::U(e->GetTagName());
    for (Node* n : e->GetChildNodes()) {
      if (n->GetNodeType() != NODE_TEXT) continue;
      auto* t = static_cast<TextNode*>(n);
      for (Integer k = 0; k <= t->GetLength(); ++k) {
        const auto x = live->GetCaretRect(t, k), y = fresh.GetCaretRect(t, k);
        ASSERT_EQ(x.has_value(), y.has_value());
        if (x) {
          EXPECT_TRUE(EqualRect(&*x, &*y)) << mshtmltest::U(t->GetData()) << " at " << k;
        }
      }
    }
  }
}

void TypeInto(edittest::Host& host, const std::string& text) {
  for (char c : text) SendMessage(host.DocWindow(), WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(c)), 1);
}

void PressKey(edittest::Host& host, UINT vk) {
  SendMessage(host.DocWindow(), WM_KEYDOWN, vk, 1);
  SendMessage(host.DocWindow(), WM_KEYUP, vk, 1);
}

}  // namespace

// Typing, Enter and Backspace at 192 dpi lay out piece by piece exactly what a whole
// layout at that resolution gives (the styles of new paragraphs cascade in CSS
// pixels as those of a whole layout do).
TEST(MshtmlResolution, EditsAtTwiceTheScaleLayOutAsAWholeLayoutDoes) {
  ScreenAtDpi screen(192);
  edittest::Host host(400, 300);
  host.Activate();
  host.Load(
      "<p id=a>First paragraph with <b>bold words</b> and text enough for a second line.</p>"
      "<div style=\"margin-left:12px\"><p>Zero.</p><p id=b style=\"font-size:20px;line-height:1.5\">Second <i>one</i> "
      "two.</p><p>Third.</p></div>"
      "<ul><li>An item</li><li>Another</li></ul>");
  ASSERT_EQ(host.TheLayout()->GetResolution(), 192);
  Element* b = host.Doc()->GetElementById(u"b");
  auto range = host.Doc()->CreateTextRange();
  range->MoveToElementText(b);
  range->Collapse(false);
  host.Doc()->GetSelection()->Select(*range);
  TypeInto(host, " and more words typed at the end");
  ExpectScaledLayoutAsFresh(host, "typing");
  // Enter inside the italic word: both paragraphs hold an I that inherits their size.
  for (int k = 0; k < 39; ++k) PressKey(host, VK_LEFT);
  PressKey(host, VK_RETURN);
  TypeInto(host, "new");
  ExpectScaledLayoutAsFresh(host, "enter");
  PressKey(host, VK_HOME);
  PressKey(host, VK_BACK);
  ExpectScaledLayoutAsFresh(host, "backspace");
}
