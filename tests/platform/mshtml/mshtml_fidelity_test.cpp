// The engine's pages as CSS and HTML say they look, each on a small page in
// tests/data/mshtml/fidelity/: vertical margins, style values the engine cannot read,
// text encodings, pictures, list markers and form controls. The cases read the laid-out
// boxes, and the painted pixels where a colour or a caption is the point.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "EditorTestHost.h"
#include "platform/mshtml/Layout.h"
#include "tests/platform/mshtml/MshtmlTestSupport.h"

using namespace mshtml;
using mshtmltest::U;
using mshtmltest::W;

namespace {

const std::string kFidelityDir = std::string(LARK_TEST_DATA) + "/mshtml/fidelity/";

std::string FidelityBytes(const std::string& name) {
  std::ifstream in(kFidelityDir + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fixture page loaded from its bytes and laid out at a viewport size.
struct FidelityPage {
  explicit FidelityPage(const std::string& name, Integer width = 400, Integer height = 600) : layout(&doc) {
    doc.LoadBytes(FidelityBytes(name));
    layout.SetViewport(width, height);
  }
  Element* Id(const char* id) {
    Element* e = doc.GetElementById(W(id));
    EXPECT_NE(e, nullptr) << id;
    return e;
  }
  RECT Rect(const char* id) { return layout.GetBoundingClientRect(Id(id)); }
  Document doc;
  Layout layout;
};

std::string FidelityRect(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

// A white surface to paint on.
struct FidelityCanvas : mshtmltest::PaintCanvas {
  FidelityCanvas(Integer w, Integer h) : PaintCanvas(w, h, true) {}
};

}  // namespace

// --- vertical margins ---

TEST(MshtmlFidelity, VerticalMarginsCollapseBetweenSiblingsAndThroughParents) {
  // 16px text, lines 20 high; P, UL, BLOCKQUOTE and DL have margins of 16 above and
  // below, DIV, LI and DD none.
  FidelityPage p("margins.html");
  const struct {
    const char* Id;
    const char* Box;
  } cases[] = {
      // The P's top margin collapses through the DIV: both start at 16.
      {"div", "(0,16,400,36)"},
      {"divp", "(0,16,400,36)"},
      // The P's bottom margin and the DIV's meet the next P's top margin as one 16.
      {"next", "(0,52,400,72)"},
      // UL, LI and P: one margin of 16 above all three.
      {"ul", "(0,88,400,108)"},
      {"li", "(40,88,400,108)"},
      {"lip", "(40,88,400,108)"},
      // BLOCKQUOTE and its P share their margins.
      {"bq", "(40,124,360,144)"},
      {"bqp", "(40,124,360,144)"},
      // DD and the DL in it.
      {"dd", "(40,160,400,180)"},
      {"inner", "(40,160,400,180)"},
      // Empty and blank paragraphs take no line and add no margin of their own.
      {"empty", "(0,180,400,180)"},
      {"blank", "(0,180,400,180)"},
      {"last", "(0,196,400,216)"},
  };
  for (const auto& c : cases) EXPECT_EQ(FidelityRect(p.Rect(c.Id)), c.Box) << c.Id;
}

TEST(MshtmlFidelity, MarginsStayInsideCellsAndBlocksWithAHeight) {
  const struct {
    const char* Markup;
    const char* Id;
    const char* Box;
  } cases[] = {
      // A block with a height of its own keeps its last child's margin inside.
      {"<div id=d style=\"height:10px\"><p>a</p></div><p id=n>b</p>", "d", "(0,16,400,52)"},
      {"<div style=\"height:10px\"><p>a</p></div><p id=n>b</p>", "n", "(0,68,400,88)"},
      // A cell drops the top margin of its first block, and of the blocks in that one.
      {"<table cellspacing=0 cellpadding=0><tr><td><div><p id=p>a</p></div></td></tr></table>", "p",
       "(0,0,11,20)"},
      // Margins of different sizes: the larger one counts.
      {"<p id=a style=\"margin-bottom:30px\">a</p><p id=b>b</p>", "b", "(0,66,400,86)"},
      {"<div style=\"margin-top:40px\"><p id=p>a</p></div>", "p", "(0,40,400,60)"},
  };
  for (const auto& c : cases) {
    Document doc;
    doc.LoadHTML(W(std::string("<body leftmargin=0 topmargin=0>") + c.Markup + "</body>"));
    Layout layout(&doc);
    layout.SetViewport(400, 300);
    EXPECT_EQ(FidelityRect(layout.GetBoundingClientRect(doc.GetElementById(W(c.Id)))), c.Box) << c.Markup;
  }
}

// --- style values the engine cannot read ---

TEST(MshtmlFidelity, StyleValuesTheEngineCannotReadAreIgnoredAsAWhole) {
  FidelityPage p("css-values.html", 200, 300);
  FidelityCanvas c(200, 300);
  p.layout.Paint(c.dc, RECT{0, 0, 200, 300});
  // var() on the body: no black page, and the text keeps its black.
  EXPECT_EQ(c.At(199, 299), RGB(255, 255, 255));
  const struct {
    const char* Id;
    COLORREF Ink;  // the text's colour
  } inks[] = {
      {"rgba", RGB(0, 0, 0)},   // seen through, still black: never green
      {"hsl", RGB(0, 128, 0)},  // hsl(120, 100%, 25%)
      {"red", RGB(255, 0, 0)},  // a later var() leaves it
  };
  for (const auto& ink : inks) {
    const RECT r = p.Rect(ink.Id);
    EXPECT_GT(c.Count(r, ink.Ink), 20) << ink.Id;
    EXPECT_EQ(c.Count(r, RGB(255, 255, 255)) + c.Count(r, ink.Ink), (r.right - r.left) * (r.bottom - r.top))
        << ink.Id;
  }
  // A fully transparent background paints nothing; rgb() with blanks and a slash
  // inside the background shorthand gives its colour.
  const RECT clear = p.Rect("clear");
  EXPECT_EQ(c.At(clear.right - 1, clear.top), RGB(255, 255, 255));
  const RECT shade = p.Rect("shade");
  EXPECT_EQ(c.At(shade.right - 1, shade.top), RGB(0, 0, 255));
  // "margin-top: 10px var(--gap)" is not half taken: the 30px stays.
  const RECT above = p.Rect("shade");
  EXPECT_EQ(p.Rect("margin").top - above.bottom, 30);
  // width: var() keeps the width before it.
  EXPECT_EQ(p.Rect("width").right - p.Rect("width").left, 50);
  // font-weight: var() keeps the bold before it.
  const auto ink = [&](const char* id) { return c.Count(p.Rect(id), RGB(0, 0, 0)); };
  ASSERT_GT(ink("boldref"), ink("normal"));
  EXPECT_EQ(ink("bold"), ink("boldref"));
}

TEST(MshtmlFidelity, CssColoursAreReadOrTheDeclarationIsIgnored) {
  // A style rule gives the DIV red text on lime; its inline style then gives each
  // value to both. A value read replaces them ("transparent" takes the background away
  // and leaves the text red); any other leaves them.
  constexpr COLORREF kRed = RGB(255, 0, 0), kLime = RGB(0, 255, 0), kNone = 0xFFFFFFFFu;
  const struct {
    const char* Value;
    COLORREF Ink, Back;
  } cases[] = {
      {"navy", RGB(0, 0, 128), RGB(0, 0, 128)},
      {"#0f0", kLime, kLime},
      {"#0000ff", RGB(0, 0, 255), RGB(0, 0, 255)},
      {"0000ff", RGB(0, 0, 255), RGB(0, 0, 255)},  // pages written for the engine leave out the '#'
      {"rgb(1, 2, 3)", RGB(1, 2, 3), RGB(1, 2, 3)},
      {"rgb(100%, 0%, 50%)", RGB(255, 0, 128), RGB(255, 0, 128)},
      {"rgb(1 2 3)", RGB(1, 2, 3), RGB(1, 2, 3)},
      {"rgba(0,0,0,.8)", RGB(0, 0, 0), RGB(0, 0, 0)},
      {"rgba(10, 20, 30, 0)", kRed, kNone},
      {"hsl(0, 100%, 50%)", kRed, kRed},
      {"hsla(240deg, 100%, 50%, 0.5)", RGB(0, 0, 255), RGB(0, 0, 255)},
      {"hsl(0, 0%, 0%)", RGB(0, 0, 0), RGB(0, 0, 0)},
      {"transparent", kRed, kNone},
      {"var(--x)", kRed, kLime},
      {"inherit", kRed, kLime},
      {"initial", kRed, kLime},
      {"currentColor", kRed, kLime},
      {"none", kRed, kLime},
      {"rgb(1, 2)", kRed, kLime},
      {"rgb(a, b, c)", kRed, kLime},
      {"rgb(1, 2, 3", kRed, kLime},
      {"#12345", kRed, kLime},
      {"#ggg", kRed, kLime},
      {"calc(1px)", kRed, kLime},
  };
  for (const auto& c : cases) {
    Document doc;
    doc.LoadHTML(W(std::string("<head><style>div { color: red; background-color: lime }</style></head>"
                               "<body leftmargin=0 topmargin=0><div id=t style=\"color: ") +
                   c.Value + "; background-color: " + c.Value + "\">XXXX</div></body>"));
    Layout layout(&doc);
    layout.SetViewport(100, 40);
    FidelityCanvas canvas(100, 40);
    layout.Paint(canvas.dc, RECT{0, 0, 100, 40});
    const RECT r = layout.GetBoundingClientRect(doc.GetElementById(u"t"));
    const COLORREF back = c.Back == kNone ? RGB(255, 255, 255) : c.Back;
    EXPECT_EQ(canvas.At(r.right - 1, r.top), back) << c.Value;
    if (c.Ink != back) {
      EXPECT_GT(canvas.Count(r, c.Ink), 20) << c.Value;
    }
  }
}

// --- text encodings ---

TEST(MshtmlFidelity, TheBytesDeclarationsAndHttpChooseTheDecoder) {
  const struct {
    const char* File;
    const char* ContentType;
    const char* Text;  // the paragraph's text, UTF-8
  } cases[] = {
      // Nothing declared: UTF-8 where the bytes are UTF-8, else Windows-1252.
      {"latin1-undeclared.html", "", "caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D"},
      {"utf8-undeclared.html", "", "caf\xC3\xA9"},
      // The page's own declaration, even over bytes that would read as UTF-8.
      {"meta-charset.html", "", "\xC3\x83\xC2\xA9"},
      {"meta-http-equiv.html", "", "\xC3\x83\xC2\xA9"},
      // Declared UTF-8 with a byte that is not: the replacement character.
      {"meta-utf8-latin-bytes.html", "", "caf\xEF\xBF\xBD"},
      // The HTTP response's charset over the page's.
      {"meta-utf8-latin-bytes.html", "text/html; charset=ISO-8859-1", "caf\xC3\xA9"},
      {"meta-charset.html", "text/html;charset=\"utf-8\"", "\xC3\xA9"},
      // A charset the engine has no decoder for counts as none.
      {"latin1-undeclared.html", "text/html; charset=x-unknown", "caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D"},
      // The byte-order mark over everything.
      {"bom-utf8.html", "text/html; charset=iso-8859-1", "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    Document doc;
    doc.LoadBytes(FidelityBytes(c.File), c.ContentType);
    Element* t = doc.GetElementById(u"t");
    ASSERT_NE(t, nullptr) << c.File;
    EXPECT_EQ(U(t->GetInnerText()), c.Text) << c.File << " with " << c.ContentType;
  }
}

TEST(MshtmlFidelity, AFileLoadedByTheEditorReadsLatin1AsWindows1252) {
  edittest::Host host;
  host.Activate();
  OleVariant path(W(kFidelityDir + "latin1-undeclared.html"));
  ASSERT_EQ(host.Edit->LoadDocument(&path, nullptr), S_OK);
  ASSERT_TRUE(host.WaitLoaded());
  Element* t = host.Doc()->GetElementById(u"t");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(U(t->GetInnerText()), "caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D");
}

// --- pictures ---

TEST(MshtmlFidelity, PicturesResolveAgainstThePageAndKeepTheirSpace) {
  FidelityPage p("images.html", 300, 200);
  p.doc.SetLocation(W(kFidelityDir + "images.html"));
  std::vector<std::string> asked;
  p.layout.SetImageLoader([&](const WideString& src) -> HBITMAP {
    asked.push_back(U(src));
    return U(src) == kFidelityDir + "pics/dot.bmp" ? mshtmltest::SolidBitmap(2, 2, RGB(255, 0, 255)) : HBITMAP{0};
  });
  p.layout.Invalidate();
  // hspace 5 and vspace 3 around the 10x10 picture: its room is 20x16 on a line whose
  // text ascent is 17, so the picture stands at (5, 16 + 1 + 3).
  EXPECT_EQ(FidelityRect(p.Rect("rel")), "(5,20,15,30)");
  EXPECT_EQ(p.Rect("after").left, 20);
  // A missing picture without a size is as large as its alt text in a frame; one with
  // a size keeps it.
  EXPECT_EQ(p.Rect("missing").right - p.Rect("missing").left, 10 * 11 + 4);
  EXPECT_EQ(p.Rect("missing").bottom - p.Rect("missing").top, 20 + 4);
  EXPECT_EQ(FidelityRect(RECT{0, 0, p.Rect("sized").right - p.Rect("sized").left,
                              p.Rect("sized").bottom - p.Rect("sized").top}),
            "(0,0,30,20)");
  FidelityCanvas c(300, 200);
  p.layout.Paint(c.dc, RECT{0, 0, 300, 200});
  const RECT rel = p.Rect("rel");
  EXPECT_EQ(c.At(rel.left, rel.top), RGB(255, 0, 255));
  EXPECT_EQ(c.At(rel.left - 1, rel.top), RGB(255, 255, 255));
  // The alt text is drawn inside the frame, the sized one cut at the frame.
  RECT missing = p.Rect("missing");
  InflateRect(&missing, -2, -2);
  EXPECT_GT(c.Count(missing, RGB(0, 0, 0)), 40);
  const RECT sized = p.Rect("sized");
  EXPECT_EQ(c.Count(RECT{sized.right, sized.top, sized.right + 40, sized.bottom}, RGB(0, 0, 0)), 0);
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{kFidelityDir + "gone.bmp", kFidelityDir + "pics/dot.bmp"}));
}

namespace {

// A 32-bit picture whose left half has the given alpha and whose right half is opaque.
HBITMAP FidelityAlphaBitmap(Integer w, Integer h, COLORREF color, Byte leftAlpha) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(0, &info, DIB_RGB_COLORS, &bits, 0, 0);
  auto* p = static_cast<Byte*>(bits);
  for (Integer y = 0; y < h; ++y)
    for (Integer x = 0; x < w; ++x, p += 4) {
      p[0] = GetBValue(color);
      p[1] = GetGValue(color);
      p[2] = GetRValue(color);
      p[3] = x < w / 2 ? leftAlpha : 255;
    }
  return bmp;
}

}  // namespace

TEST(MshtmlFidelity, TransparentPixelsOfAPictureShowWhatIsUnderThem) {
  FidelityPage p("transparent.html", 100, 40);
  p.layout.SetImageLoader([](const WideString& src) -> HBITMAP {
    if (U(src) == "half-clear.bmp") return FidelityAlphaBitmap(4, 4, RGB(255, 0, 255), 0);
    // A picture whose alpha is 0 throughout leaves alpha unused: it is opaque.
    HBITMAP unused = FidelityAlphaBitmap(4, 4, RGB(255, 0, 255), 0);
    DIBSECTION ds{};
    GetObject(unused, sizeof(ds), &ds);
    auto* bits = static_cast<Byte*>(ds.dsBm.bmBits);
    for (Integer i = 0; i < 16; ++i) bits[4 * i + 3] = 0;
    return unused;
  });
  FidelityCanvas c(100, 40);
  p.layout.Paint(c.dc, RECT{0, 0, 100, 40});
  const RECT clear = p.Rect("clear");
  ASSERT_EQ(FidelityRect(RECT{0, 0, clear.right - clear.left, clear.bottom - clear.top}), "(0,0,8,8)");
  EXPECT_EQ(c.At(clear.left + 1, clear.top + 1), RGB(255, 255, 0));  // the body's colour through it
  EXPECT_EQ(c.At(clear.left + 6, clear.top + 6), RGB(255, 0, 255));
  const RECT unused = p.Rect("unused");
  EXPECT_EQ(c.At(unused.left + 1, unused.top + 1), RGB(255, 0, 255));
  EXPECT_EQ(c.At(unused.left + 6, unused.top + 6), RGB(255, 0, 255));
}

TEST(MshtmlFidelity, AddressesResolveAgainstTheBaseOrTheLocation) {
  const struct {
    const char* Location;
    const char* Head;
    const char* Src;
    const char* Resolved;
  } cases[] = {
      {"/pages/feed/item.html", "", "pic.gif", "/pages/feed/pic.gif"},
      {"/pages/feed/item.html", "", "../pic.gif", "/pages/feed/../pic.gif"},
      {"/pages/feed/item.html", "", "/abs/pic.gif", "/abs/pic.gif"},
      {"/pages/feed/item.html", "", "file:///x/pic.gif", "file:///x/pic.gif"},
      {"/pages/feed/item.html", "<base href=\"/other/\">", "pic.gif", "/other/pic.gif"},
      {"/pages/feed/item.html", "<base href=\"sub/\">", "pic.gif", "/pages/feed/sub/pic.gif"},
      {"file:///pages/item.html", "", "/pic.gif", "file:///pic.gif"},
      {"file:///pages/item.html?x=1", "", "pic.gif", "file:///pages/pic.gif"},
      {"http://example.com/a/b.html", "", "/pic.gif", "http://example.com/pic.gif"},
      {"C:\\pages\\item.htm", "", "pic.gif", "C:\\pages\\pic.gif"},
      // Markup given as text has no location: the address stays as written.
      {"", "", "pic.gif", "pic.gif"},
  };
  for (const auto& c : cases) {
    Document doc;
    doc.LoadHTML(W(std::string("<html><head>") + c.Head + "</head><body></body></html>"));
    doc.SetLocation(W(c.Location));
    EXPECT_EQ(U(doc.ResolveAddress(W(c.Src))), c.Resolved) << c.Location << " " << c.Head << " " << c.Src;
  }
}

// --- lists ---

TEST(MshtmlFidelity, ListMarkersFollowDepthTypeAndStart) {
  FidelityPage p("lists.html");
  const struct {
    const char* Id;
    const char* Text;
    Integer Bullet;
  } cases[] = {
      {"disc", "", 0},       {"circle", "", 1},    {"square", "", 2},      {"deeper", "", 2},
      {"typed", "", 2},      {"itemtyped", "", 1}, {"c3", "c.", 0},        {"d4", "d.", 0},
      {"aa", "AA.", 0},      {"iv", "iv.", 0},     {"v", "v.", 0},         {"mcmxcix", "MCMXCIX.", 0},
      {"zero", "0.", 0},     {"one", "a.", 0},     {"plain", "1.", 0},
  };
  for (const auto& c : cases) {
    auto marker = p.layout.GetListMarker(p.Id(c.Id));
    ASSERT_TRUE(marker.has_value()) << c.Id;
    EXPECT_EQ(U(marker->Text), c.Text) << c.Id;
    EXPECT_EQ(marker->Bullet, c.Bullet) << c.Id;
    // The marker stands left of the item's first line.
    EXPECT_LT(marker->Box.right, p.Rect(c.Id).left + 1) << c.Id;
  }
  EXPECT_FALSE(p.layout.GetListMarker(p.doc.GetBody()).has_value());
  // Drawn: a disc is filled, a circle hollow, a square fills its corner.
  FidelityCanvas c(400, 600);
  p.layout.Paint(c.dc, RECT{0, 0, 400, 600});
  auto centre = [&](const char* id) {
    const RECT b = p.layout.GetListMarker(p.Id(id))->Box;
    return c.At((b.left + b.right) / 2, (b.top + b.bottom) / 2);
  };
  EXPECT_EQ(centre("disc"), RGB(0, 0, 0));
  EXPECT_EQ(centre("circle"), RGB(255, 255, 255));
  const RECT sq = p.layout.GetListMarker(p.Id("square"))->Box;
  EXPECT_EQ(c.At(sq.left, sq.top), RGB(0, 0, 0));
}

// --- form controls ---

TEST(MshtmlFidelity, FormControlsShowTheirValues) {
  FidelityPage p("forms.html", 800, 200);
  // Each frame is as large as what it shows (11 pixels a character, lines of 20) with
  // 2 pixels inside the frame all round; a control with nothing to show keeps 20x20.
  const struct {
    const char* Id;
    Integer Width, Height;
  } cases[] = {
      {"text", 5 * 11 + 4, 24},   {"submit", 12 * 11 + 4, 24}, {"named", 2 * 11 + 4, 24},
      {"button", 5 * 11 + 4, 24}, {"pw", 3 * 11 + 4, 24},      {"area", 3 * 11 + 4, 2 * 20 + 4},
      {"empty", 20, 20},
  };
  for (const auto& c : cases) {
    const RECT r = p.Rect(c.Id);
    EXPECT_EQ(r.right - r.left, c.Width) << c.Id;
    EXPECT_EQ(r.bottom - r.top, c.Height) << c.Id;
  }
  FidelityCanvas canvas(800, 200);
  p.layout.Paint(canvas.dc, RECT{0, 0, 800, 200});
  for (const char* id : {"text", "submit", "button", "pw", "area"}) {
    RECT inside = p.Rect(id);
    InflateRect(&inside, -2, -2);
    EXPECT_GT(canvas.Count(inside, RGB(0, 0, 0)), 15) << id;
  }
  // Both lines of the TEXTAREA are drawn.
  RECT area = p.Rect("area");
  EXPECT_GT(canvas.Count(RECT{area.left + 2, area.top + 2, area.right - 2, area.top + 22}, RGB(0, 0, 0)), 15);
  EXPECT_GT(canvas.Count(RECT{area.left + 2, area.top + 22, area.right - 2, area.bottom - 2}, RGB(0, 0, 0)), 15);
}

// --- floats, inline edges, cells, pre-wrap, tables in CENTER ---

TEST(MshtmlFidelity, FloatingBlocksTakeTheLinesBesideThemAndClearMovesBelowThem) {
  FidelityPage p("floats.html");
  const struct {
    const char* Id;
    const char* Box;
  } cases[] = {
      // A float of 100 on the left and one of 80 on the right, both at the top.
      {"side", "(0,0,100,60)"},
      {"rside", "(320,0,400,100)"},
      // The block beside them starts under them; its lines start at the left float's
      // edge until its bottom, then at the block's.
      {"flow", "(0,0,400,80)"},
      {"first", "(100,0,111,20)"},
      {"fourth", "(0,60,11,80)"},
      // clear: right moves below the right float only.
      {"cleared", "(0,100,400,120)"},
      // A block holding a float keeps its own height: the float reaches out of it, and
      // the next paragraph's line stands beside it.
      {"holder", "(0,120,400,140)"},
      {"inner", "(0,120,50,160)"},
      {"afterword", "(50,156,105,176)"},
      // A cell holds its float, as wide as the float and the line beside it.
      {"td", "(0,192,41,262)"},
      {"cellx", "(30,192,41,212)"},
      // A float without a width is as wide as its content, keeps its paragraph's margins
      // inside and its padding and border around them.
      {"fbox", "(0,262,78,326)"},
      {"fboxp", "(6,284,72,304)"},
      // A table with align=right floats beside the float on the left; the next block's
      // line stands between them.
      {"atable", "(345,262,400,282)"},
      {"besideword", "(78,262,144,282)"},
      // Percent widths are of the container's width, below both floats cleared.
      {"pct", "(300,326,400,346)"},
      {"pcttable", "(0,326,200,346)"},
      // The line after BR clear=left stands below the table on the left only.
      {"brclear", "(0,346,220,366)"},
  };
  for (const auto& c : cases) EXPECT_EQ(FidelityRect(p.Rect(c.Id)), c.Box) << c.Id;
  // Floats are painted over the backgrounds of the blocks they stand in.
  FidelityCanvas canvas(400, 600);
  p.layout.Paint(canvas.dc, RECT{0, 0, 400, 600});
  EXPECT_EQ(canvas.At(50, 30), RGB(0xcc, 0xcc, 0xff));
  EXPECT_EQ(canvas.At(200, 70), RGB(0xff, 0xff, 0xee));
  EXPECT_EQ(canvas.At(360, 50), RGB(0xff, 0xcc, 0xcc));
  // ... and found there before them.
  EXPECT_EQ(p.layout.ElementFromPoint(50, 30), p.Id("side"));
  EXPECT_EQ(p.layout.ElementFromPoint(200, 70), p.Id("flow"));
}

TEST(MshtmlFidelity, FloatsStayBoundedOnHostileMarkup) {
  // Thousands of floats, floats nested as deep as blocks go, and widths and margins
  // past the page: the layout ends with the content placed.
  std::string many = "<body leftmargin=0 topmargin=0>";
  for (int i = 0; i < 3000; ++i)
    many += i % 2 ? "<div style=\"float:right;width:7px;height:3px\"></div>x " : "<table align=left><tr><td>t</td></tr></table>";
  std::string nested = "<body>";
  for (int i = 0; i < 200; ++i) nested += "<div style=\"float:left;width:99999999px;clear:both\">n";
  const std::string pages[] = {many, nested, "<div style=\"float:right;width:-5px;margin-left:-99999px\">m</div>w"};
  for (const std::string& page : pages) {
    Document doc;
    doc.LoadHTML(W(page));
    Layout layout(&doc);
    layout.SetViewport(300, 200);
    EXPECT_GT(layout.GetScrollHeight(), 0);
  }
}

TEST(MshtmlFidelity, InlinePaddingAndBordersTakeRoomAcrossTheLineAndAreDrawn) {
  FidelityPage p("inline-edges.html");
  const RECT a = p.Rect("a"), pad = p.Rect("pad"), c = p.Rect("c"), plain = p.Rect("plain");
  // 10px padding and a 2px border each side; 3px padding and the border above and
  // below are drawn without moving the line.
  EXPECT_EQ(pad.left, a.right);
  EXPECT_EQ(pad.right - pad.left, plain.right - plain.left + 24);
  EXPECT_EQ(c.left, pad.right);
  EXPECT_EQ(pad.top, a.top - 5);
  EXPECT_EQ(pad.bottom, a.bottom + 5);
  EXPECT_EQ(FidelityRect(p.Rect("line")), "(0,0,400,20)");
  FidelityCanvas canvas(400, 100);
  p.layout.Paint(canvas.dc, RECT{0, 0, 400, 100});
  EXPECT_EQ(canvas.At(pad.left, 10), RGB(255, 0, 0));       // the border
  EXPECT_EQ(canvas.At(pad.left + 4, 10), RGB(255, 255, 0));  // the padding, in the background
  EXPECT_EQ(canvas.At(pad.right - 1, 10), RGB(255, 0, 0));
  EXPECT_EQ(canvas.At(pad.left + 10, pad.bottom - 1), RGB(255, 0, 0));    // the bottom border, below the line
  EXPECT_EQ(canvas.At(pad.left + 10, pad.bottom - 3), RGB(255, 255, 0));  // the padding above it
}

TEST(MshtmlFidelity, CellsTakeTheirStylePaddingAndBorderInsteadOfCellpadding) {
  FidelityPage p("cells.html");
  const struct {
    const char* Id;
    const char* Box;
  } cases[] = {
      // 10px above and below, 20px each side.
      {"x", "(20,10,31,30)"},
      {"c1", "(0,0,51,40)"},
      // cellpadding=1 in the cell without padding of its own.
      {"y", "(52,10,63,30)"},
      // 4px padding inside a 3px border.
      {"z", "(71,10,82,30)"},
      {"c3", "(64,0,89,40)"},
  };
  for (const auto& c : cases) EXPECT_EQ(FidelityRect(p.Rect(c.Id)), c.Box) << c.Id;
  FidelityCanvas canvas(400, 100);
  p.layout.Paint(canvas.dc, RECT{0, 0, 400, 100});
  EXPECT_EQ(canvas.At(65, 20), RGB(0, 0, 255));
}

TEST(MshtmlFidelity, PreWrapKeepsBlanksAndBreaksAndWraps) {
  FidelityPage p("prewrap.html");
  // Four words in 100px: two a line, then the kept break's line.
  EXPECT_EQ(FidelityRect(p.Rect("pw")), "(0,0,100,60)");
  // pre keeps the line whole.
  EXPECT_EQ(FidelityRect(p.Rect("pre")), "(0,60,100,100)");
  // Three blanks stay three, as in pre; collapsed they are one.
  const Integer kept = p.Rect("x2").left - p.Rect("x1").right;
  EXPECT_EQ(kept, p.Rect("p2").left - p.Rect("p1").right);
  EXPECT_EQ(kept, 3 * (p.Rect("n2").left - p.Rect("n1").right));
}

TEST(MshtmlFidelity, CenterPlacesATableAndItsCellsKeepTheirAlignment) {
  FidelityPage p("center-table.html");
  const RECT t = p.Rect("t"), td = p.Rect("td");
  EXPECT_EQ(FidelityRect(t), "(100,0,300,26)");
  // The cell's text at its left (border and cellpadding 1); TH centres its own.
  EXPECT_EQ(p.Rect("left").left, td.left + 2);
  const RECT head = p.Rect("head");
  EXPECT_NEAR((head.left + head.right) / 2, (td.right + t.right) / 2, 2);
  // Text in CENTER around the table is centred.
  const RECT text = p.Rect("text");
  EXPECT_NEAR((text.left + text.right) / 2, 200, 1);
}
