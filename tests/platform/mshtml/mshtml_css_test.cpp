// Style sheets and the common CSS properties on small pages in
// tests/data/mshtml/fidelity/: the cascade of linked, imported, STYLE and inline
// styles; padding, borders, line-height, text-indent, the font shorthand, white space,
// TABs, vertical-align, floats and list-style. The cases read the laid-out boxes, and
// the painted pixels where a colour is the point.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/mshtml/Layout.h"
#include "platform/mshtml/StyleCascade.h"
#include "tests/platform/mshtml/MshtmlTestSupport.h"

using namespace mshtml;
using mshtmltest::U;
using mshtmltest::W;

namespace {

const std::string kCssFixtureDir = std::string(LARK_TEST_DATA) + "/mshtml/fidelity/";

// A fixture page loaded from its file's place, so that its relative addresses name
// the files beside it.
struct CssPage {
  explicit CssPage(const std::string& name, Integer width = 400, Integer height = 600) : layout(&doc) {
    std::ifstream in(kCssFixtureDir + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    doc.SetLocation(W(kCssFixtureDir + name));
    doc.LoadBytes(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    layout.SetViewport(width, height);
  }
  Element* Id(const char* id) {
    Element* e = doc.GetElementById(W(id));
    EXPECT_NE(e, nullptr) << id;
    return e;
  }
  RECT Rect(const char* id) { return layout.GetBoundingClientRect(Id(id)); }
  Integer Height(const char* id) {
    const RECT r = Rect(id);
    return r.bottom - r.top;
  }
  Document doc;
  Layout layout;
};

std::string CssBox(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

struct CssCanvas : mshtmltest::PaintCanvas {
  CssCanvas(Integer w, Integer h) : PaintCanvas(w, h, true) {}
};

}  // namespace

// --- the cascade ---

TEST(MshtmlCss, TheCascadeTakesSheetsByOriginSpecificityAndOrder) {
  CssPage p("cascade.html");
  const struct {
    const char* Id;
    Integer Left;  // the margin-left the winning rule gives
  } cases[] = {
      {"linked", 11},     // a linked local sheet
      {"imported", 13},   // a sheet it imports (which imports the first again)
      {"styleimport", 14},  // a STYLE's @import, from the page's folder
      {"over", 2},        // a later sheet wins at the same specificity
      {"remote", 0},      // a remote sheet is never read
      {"rank", 30},       // an id beats a later class
      {"order", 12},      // the later of two equal rules
      {"imp", 40},        // !important beats a later rule
      {"child", 25},      // div > p
      {"notchild", 0},    // a SPAN stands between
      {"desc", 15},       // div p, through a BLOCKQUOTE
      {"attr", 33},       // [data-x]
      {"attrvalue", 34},  // p[data-y=on]
      {"hover", 0},       // :hover reads and never holds
      {"h5", 0},          // "h5, p:first-child" is dropped whole, for its H5 too
      {"h6", 9},          // "h6, a:active" reads: its H6 takes it
      {"list", 21},       // "h6, p.list": both read; ::before is not read
      {"sibling", 0},     // "+" is not read
      {"inline", 3},      // the style attribute beats the sheets
      {"impinline", 44},  // except an important rule
      {"media", 0},       // @media print
      {"media2", 52},     // @media screen, print
      {"media3", 0},      // a media query with features
      {"printonly", 0},   // STYLE media=print
      {"alternate", 0},   // an alternate sheet is not shown
      {"link", 7},        // a:link; a:visited never matches
  };
  for (const auto& c : cases) EXPECT_EQ(p.Rect(c.Id).left, c.Left) << c.Id;
}

TEST(MshtmlCss, SelectorsReadOrAreRefused) {
  const struct {
    const char* Text;
    bool Reads;
  } cases[] = {
      {"p", true},         {"*", true},           {"div.a.b#c", true},      {"a:link", true},
      {"ul li > p", true}, {"div>p", true},       {"[x]", true},            {"[x=\"y z\"]", true},
      {"p:hover", true},   {"p::before", false},  {"p:first-child", false},  {"a + b", false},         {"a ~ b", false},
      {"[x~=y]", false},   {"", false},           {"> p", false},           {"p >", false},
      {"p > > q", false},  {"p.", false},         {"#", false},             {"<!--", false},
  };
  for (const auto& c : cases) {
    CssSelector s;
    EXPECT_EQ(ParseCssSelector(W(c.Text), s), c.Reads) << c.Text;
  }
  CssSelector s;
  ASSERT_TRUE(ParseCssSelector(u"ul#x .a[b] p", s));
  EXPECT_EQ(s.Specificity, (1u << 16) + (2u << 8) + 2u);
}

TEST(MshtmlCss, BadSheetsEndAndMatchWithinBounds) {
  // A selector as deep as the bound, over a deep tree, and one past it; sheets cut
  // short anywhere; @media nested past its bound.
  std::string deep;
  for (size_t i = 0; i + 1 < kMaxSelectorParts; ++i) deep += "div ";
  std::string tree;
  // Deep, within the layout's depth bound (deeper blocks are laid out inline).
  for (size_t i = 0; i < kMaxSelectorParts + 8; ++i) tree += "<div>";
  tree += "<p id=p>x</p>";
  std::string nested;
  for (int i = 0; i < 50; ++i) nested += "@media screen {";
  nested += "#p { margin-left: 9px }";
  const std::string sheets[] = {
      deep + "p { margin-left: 5px }",
      deep + "div p { margin-left: 6px }",  // a part past the bound
      nested,
      "#p { margin-left: 4px",
      "#p { margin-left: 4px } @media screen { #p { margin-left: 8px }",
      "@import url(",
      "@import \"nowhere.css\"; #p { margin-left: 3px }",
      "#p[x=\"} #p { margin-left: 2px }",
      "/* #p { margin-left: 1px }",
  };
  const Integer expected[] = {5, 0, 0, 4, 8, 0, 3, 0, 0};
  for (size_t k = 0; k < std::size(sheets); ++k) {
    Document doc;
    doc.LoadHTML(W("<head><style>" + sheets[k] + "</style></head><body leftmargin=0>" + tree + "</body>"));
    Layout layout(&doc);
    layout.SetViewport(400, 300);
    EXPECT_EQ(layout.GetBoundingClientRect(doc.GetElementById(u"p")).left, expected[k]) << sheets[k].substr(0, 60);
  }
}

TEST(MshtmlCss, LocalSheetsResolveFromTheirOwnPlace) {
  // A sheet in a folder imports one beside it by a relative address; the page names
  // the first by a file: address.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("css-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "sub");
  std::ofstream(dir / "sub" / "a.css") << "@import 'b.css'; #a { margin-left: 6px }";
  std::ofstream(dir / "sub" / "b.css") << "#b { margin-left: 7px } #a { margin-left: 1px }";
  Document doc;
  doc.SetLocation(W((dir / "page.html").string()));
  doc.LoadHTML(W("<head><link rel=stylesheet href=\"file://" + (dir / "sub" / "a.css").string() +
                 "\"></head><body leftmargin=0><p id=a>a</p><p id=b>b</p></body>"));
  Layout layout(&doc);
  layout.SetViewport(400, 300);
  EXPECT_EQ(layout.GetBoundingClientRect(doc.GetElementById(u"a")).left, 6);
  EXPECT_EQ(layout.GetBoundingClientRect(doc.GetElementById(u"b")).left, 7);
  // A page from elsewhere, or markup with no place, reads no local file.
  for (const char* location : {"http://example.invalid/page.html", ""}) {
    Document remote;
    remote.SetLocation(W(location));
    remote.LoadHTML(W("<head><link rel=stylesheet href=\"" + (dir / "sub" / "a.css").string() +
                      "\"><style>@import '" + (dir / "sub" / "b.css").string() +
                      "';</style></head><body leftmargin=0><p id=a>a</p><p id=b>b</p></body>"));
    Layout remoteLayout(&remote);
    remoteLayout.SetViewport(400, 300);
    EXPECT_EQ(remoteLayout.GetBoundingClientRect(remote.GetElementById(u"a")).left, 0) << location;
    EXPECT_EQ(remoteLayout.GetBoundingClientRect(remote.GetElementById(u"b")).left, 0) << location;
  }
  std::filesystem::remove_all(dir);
}

// --- boxes ---

TEST(MshtmlCss, PaddingAndBordersTakeRoomAndAreDrawn) {
  CssPage p("boxes.html");
  const struct {
    const char* Id;
    const char* Box;
  } cases[] = {
      // 4px border and 6px/10px padding around a 20px line.
      {"framed", "(0,0,400,40)"},
      {"inner", "(14,10,386,30)"},
      // Sides of 1, 2, 3 and 4 pixels.
      {"sides", "(0,40,400,64)"},
      // width is the content's: 100 + 2 x 5 padding + 2 x 1 border.
      {"wide", "(0,64,112,96)"},
      {"onlyleft", "(0,96,400,116)"},
      // A width without a line takes no room.
      {"nostyle", "(0,116,400,136)"},
  };
  for (const auto& c : cases) EXPECT_EQ(CssBox(p.Rect(c.Id)), c.Box) << c.Id;
  CssCanvas c(400, 600);
  p.layout.Paint(c.dc, RECT{0, 0, 400, 600});
  EXPECT_EQ(c.At(1, 1), RGB(255, 0, 0));      // the frame's border
  EXPECT_EQ(c.At(5, 5), RGB(255, 255, 255));  // its padding
  EXPECT_EQ(c.At(399, 39), RGB(255, 0, 0));
  EXPECT_EQ(c.At(0, 50), RGB(0, 0, 255));     // #sides: 4px on the left, 1px on top
  EXPECT_EQ(c.At(3, 50), RGB(0, 0, 255));
  EXPECT_EQ(c.At(4, 50), RGB(255, 255, 255));
  EXPECT_EQ(c.At(200, 40), RGB(0, 0, 255));
  EXPECT_EQ(c.At(200, 41), RGB(255, 255, 255));
  // A double line: two strokes with a gap between.
  EXPECT_EQ(c.At(0, 105), RGB(0, 128, 0));
  EXPECT_EQ(c.At(4, 105), RGB(255, 255, 255));
  EXPECT_EQ(c.At(7, 105), RGB(0, 128, 0));
  // A dotted line in the text's colour: ink and gaps.
  EXPECT_EQ(c.At(0, 64), RGB(0, 0, 0));
  EXPECT_EQ(c.At(1, 64), RGB(255, 255, 255));
}

TEST(MshtmlCss, LineHeightIndentFontShorthandAndInlineBackgrounds) {
  CssPage p("boxes.html");
  EXPECT_EQ(p.Height("lh"), 80);     // two lines of 40
  EXPECT_EQ(p.Height("lhnum"), 32);  // 2 x 16
  EXPECT_EQ(p.Rect("first").left, 30);
  EXPECT_EQ(p.Height("font"), 30);   // 24px text on a line of 30
  // Hidden inputs take no room; position is not read.
  EXPECT_EQ(p.Rect("hidden").right - p.Rect("hidden").left, p.Rect("plain").right - p.Rect("plain").left);
  const RECT abs = p.Rect("abs");
  EXPECT_EQ(abs.left, 0);
  EXPECT_EQ(p.Rect("after").top, abs.bottom);
  // A SPAN's background is painted under its text.
  CssCanvas c(400, 600);
  p.layout.Paint(c.dc, RECT{0, 0, 400, 600});
  const RECT shaded = p.Rect("shaded");
  EXPECT_GT(c.Count(shaded, RGB(0, 255, 0)), (shaded.right - shaded.left) * (shaded.bottom - shaded.top) / 2);
  EXPECT_GT(c.Count(shaded, RGB(0, 0, 0)), 20);
}

// --- text ---

TEST(MshtmlCss, WhiteSpaceTabsVerticalAlignFloatsAndListStyle) {
  CssPage p("text.html");
  // white-space: pre by a rule and by the style attribute keeps the breaks.
  EXPECT_EQ(p.Height("code"), 40);
  EXPECT_EQ(p.Height("inlinepre"), 60);
  EXPECT_EQ(p.Height("normal"), 20);
  EXPECT_EQ(U(static_cast<TextNode*>(p.Id("code")->GetFirstChild())->GetData()), "one\n  two");
  // A TAB reaches the eighth column: as far as seven blanks after one letter.
  EXPECT_EQ(p.Rect("tabb").left, p.Rect("spacesb").left);
  EXPECT_GT(p.Rect("tabb").left, 60);
  // Super above the text, sub below.
  EXPECT_LT(p.Rect("super").top, p.Rect("base").top);
  EXPECT_GT(p.Rect("sub").top, p.Rect("base").top);
  // vertical-align: middle stands as align=middle does, below the line's top.
  EXPECT_EQ(p.Rect("middle").top - p.Rect("mdiv").top, p.Rect("middleattr").top - p.Rect("madiv").top);
  EXPECT_EQ(p.Height("mdiv"), p.Height("madiv"));
  // float: right as align=right does; the text stands beside both floats.
  const RECT floats = p.Rect("floats");
  EXPECT_EQ(CssBox(p.Rect("right")), CssBox(RECT{350, floats.top, 400, floats.top + 50}));
  EXPECT_EQ(CssBox(p.Rect("left")), CssBox(RECT{0, floats.top, 30, floats.top + 30}));
  EXPECT_GE(p.Rect("beside").left, 30);
  EXPECT_EQ(p.Rect("beside").top, floats.top);
  // list-style: the type replaces the list's own, none takes the marker away.
  const struct {
    const char* Id;
    const char* Text;
    Integer Bullet;
  } markers[] = {{"sq", "", 2}, {"roman", "III.", 0}, {"decimal", "1.", 0}};
  for (const auto& m : markers) {
    auto marker = p.layout.GetListMarker(p.Id(m.Id));
    ASSERT_TRUE(marker.has_value()) << m.Id;
    EXPECT_EQ(U(marker->Text), m.Text) << m.Id;
    EXPECT_EQ(marker->Bullet, m.Bullet) << m.Id;
  }
  EXPECT_FALSE(p.layout.GetListMarker(p.Id("none")).has_value());
  // Inside, the marker starts the first line and the text follows it.
  auto inside = p.layout.GetListMarker(p.Id("inside"));
  ASSERT_TRUE(inside.has_value());
  EXPECT_EQ(U(inside->Text), "1.");
  EXPECT_EQ(inside->Box.left, p.Rect("inside").left);
  EXPECT_GT(p.Rect("insidetext").left, inside->Box.right);
  EXPECT_EQ(inside->Box.top, p.Rect("insidetext").top);
}
