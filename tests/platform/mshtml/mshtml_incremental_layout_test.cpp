// Edits a person makes at the editing component (typing, Enter, Backspace across
// paragraphs, Delete over a selection spanning blocks, undo) leave the layout and the
// text units the component keeps up to date piece by piece exactly as a fresh layout
// and a fresh reading of the same document give them; typing lays out only the
// paragraph it changes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "EditorTestHost.h"
#include "platform/mshtml/Undo.h"
#include "platform/win/Input.h"

using namespace edittest;
using mshtmltest::U;

namespace {

std::string Show(const RECT& r) {
  return "{" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + "}";
}

bool Same(const RECT& a, const RECT& b) {
  return std::tie(a.left, a.top, a.right, a.bottom) == std::tie(b.left, b.top, b.right, b.bottom);
}

// Every answer of the component's layout (each element's rectangles, each list
// marker, the caret's rectangle at every place of every text, the canvas) against a
// layout made afresh of the document as it stands; and the selection's units against
// a fresh reading.
void ExpectSameAsFresh(Host& host, const std::string& step) {
  SCOPED_TRACE(step);
  Document* doc = host.Doc();
  Layout* live = host.TheLayout();
  ASSERT_TRUE(doc && live);
  Layout fresh(doc);
  fresh.SetViewport(live->GetViewportWidth(), live->GetViewportHeight());
  EXPECT_EQ(live->GetScrollHeight(), fresh.GetScrollHeight());
  EXPECT_EQ(live->GetScrollWidth(), fresh.GetScrollWidth());
  fresh.SetScrollLeft(live->GetScrollLeft());
  fresh.SetScrollTop(live->GetScrollTop());
  ASSERT_EQ(live->GetScrollTop(), fresh.GetScrollTop());
  Element* body = doc->GetBody();
  ElementList all = body->GetAll();
  all.insert(all.begin(), body);
  for (Element* e : all) {
    const std::vector<RECT> a = live->GetClientRects(e), b = fresh.GetClientRects(e);
    ASSERT_EQ(a.size(), b.size()) << U(e->GetTagName());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(Same(a[i], b[i])) << U(e->GetTagName()) << " " << Show(a[i]) << " " << Show(b[i]);
    const auto ma = live->GetListMarker(e), mb = fresh.GetListMarker(e);
    ASSERT_EQ(ma.has_value(), mb.has_value());
    if (ma) {
      EXPECT_TRUE(Same(ma->Box, mb->Box) && ma->Text == mb->Text) << Show(ma->Box) << " " << Show(mb->Box);
    }
  }
  std::vector<TextNode*> texts;
  std::vector<Node*> stack{body};
  while (!stack.empty()) {
    Node* n = stack.back();
    stack.pop_back();
    if (n->GetNodeType() == NODE_TEXT) texts.push_back(static_cast<TextNode*>(n));
    for (Node* c : n->GetChildNodes()) stack.push_back(c);
  }
  for (TextNode* t : texts)
    for (Integer i = 0; i <= t->GetLength(); ++i) {
      const auto a = live->GetCaretRect(t, i), b = fresh.GetCaretRect(t, i);
      ASSERT_EQ(a.has_value(), b.has_value()) << U(t->GetData()) << " at " << i;
      if (a) {
        EXPECT_TRUE(Same(*a, *b)) << U(t->GetData()) << " at " << i << " " << Show(*a) << " " << Show(*b);
      }
    }
  const auto kept = doc->GetSelection()->UnitsOf(body);
  const std::vector<TextUnit> read = ReadTextUnits(body);
  ASSERT_EQ(kept->size(), read.size());
  for (size_t i = 0; i < read.size(); ++i) {
    const TextUnit& k = (*kept)[i];
    EXPECT_TRUE(k.UnitKind == read[i].UnitKind && k.Anchor == read[i].Anchor && k.Offset == read[i].Offset &&
                k.Text == read[i].Text)
        << "unit " << i;
  }
}

void Key(Host& host, UINT vk) {
  SendMessage(host.DocWindow(), WM_KEYDOWN, vk, 1);
  SendMessage(host.DocWindow(), WM_KEYUP, vk, 1);
}

void Type(Host& host, const std::string& text) {
  for (char c : text) SendMessage(host.DocWindow(), WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(c)), 1);
}

// The caret at the end of the text of the element with the id.
void CaretAtEndOf(Host& host, const char16_t* id) {
  Element* e = host.Doc()->GetElementById(id);
  ASSERT_NE(e, nullptr);
  auto range = host.Doc()->CreateTextRange();
  range->MoveToElementText(e);
  range->Collapse(false);
  host.Doc()->GetSelection()->Select(*range);
}

const char* const kPage =
    "<p id=a>First paragraph with <b>bold words</b> in it and enough text to run onto a second line here.</p>"
    "<p id=b>Second <i>one</i>.</p>"
    "<div><p id=c>Inside a division.</p><p id=d>Another one there.</p></div>"
    "<ul><li id=e>An item</li><li id=f>Another item</li></ul>"
    "<table border=1><tr><td id=g>cell text</td><td>more</td></tr></table>"
    "<p id=h>Last paragraph.</p><pre id=i>pre  text\nkept</pre>"
    "<font size=4 color=red><p id=j>A paragraph in a font element.</p><p>And another one.</p></font>";

// An edit made through the window, by name.
struct EditCase {
  const char* Name;
  std::function<void(Host&)> Edit;
};

// Each edit, made on the page freshly loaded, leaves the layout and units a fresh
// layout of the edited document gives.
template <size_t N>
void ExpectEditsSameAsFresh(const char* page, const EditCase (&cases)[N]) {
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Host host(300, 200);
    host.Activate();
    host.Load(page);
    ASSERT_TRUE(host.Doc() && host.TheLayout());
    UpdateWindow(host.DocWindow());
    ExpectSameAsFresh(host, "loaded");
    c.Edit(host);
    UpdateWindow(host.DocWindow());
    ExpectSameAsFresh(host, "edited");
  }
}

}  // namespace

TEST(MshtmlIncrementalLayout, EditsLeaveTheLayoutAndUnitsAsAFreshOneGivesThem) {
  const EditCase cases[] = {
      {"type at the end of a paragraph", [](Host& h) { CaretAtEndOf(h, u"b"); Type(h, "xyz"); }},
      {"type until the paragraph takes another line",
       [](Host& h) { CaretAtEndOf(h, u"b"); Type(h, std::string(120, 'w')); }},
      {"type a blank and a word", [](Host& h) { CaretAtEndOf(h, u"a"); Type(h, " more words"); }},
      {"type in a division", [](Host& h) { CaretAtEndOf(h, u"c"); Type(h, std::string(90, 'q')); }},
      {"type in a list item", [](Host& h) { CaretAtEndOf(h, u"e"); Type(h, " with more text"); }},
      {"type in a table cell", [](Host& h) { CaretAtEndOf(h, u"g"); Type(h, " and more in the cell"); }},
      {"type in a paragraph inside a font element",
       [](Host& h) { CaretAtEndOf(h, u"j"); Type(h, " grows onto the next line of the window"); }},
      {"type in preformatted text", [](Host& h) { CaretAtEndOf(h, u"i"); Type(h, "  x"); }},
      {"backspace within a paragraph", [](Host& h) { CaretAtEndOf(h, u"a"); for (int i = 0; i < 30; ++i) Key(h, VK_BACK); }},
      {"enter splits a paragraph", [](Host& h) { CaretAtEndOf(h, u"b"); Key(h, VK_LEFT); Key(h, VK_RETURN); Type(h, "new"); }},
      {"backspace joins two paragraphs",
       [](Host& h) {
         CaretAtEndOf(h, u"a");
         Key(h, VK_RIGHT);
         Key(h, VK_BACK);
         Type(h, "joined");
       }},
      {"delete a selection spanning blocks",
       [](Host& h) {
         auto range = h.Doc()->CreateTextRange();
         range->MoveToElementText(h.Doc()->GetElementById(u"a"));
         const Integer from = range->GetStart() + 10;
         range->MoveToElementText(h.Doc()->GetElementById(u"c"));
         range->SetRange(from, range->GetStart() + 5);
         h.Doc()->GetSelection()->Select(*range);
         Key(h, VK_DELETE);
         Type(h, "after");
       }},
      {"undo typing", [](Host& h) { CaretAtEndOf(h, u"b"); Type(h, std::string(100, 'u')); mshtml::Undo(*h.Doc()); }},
      {"type after undo", [](Host& h) {
         CaretAtEndOf(h, u"h");
         Type(h, "abc");
         mshtml::Undo(*h.Doc());
         CaretAtEndOf(h, u"h");
         Type(h, "def");
       }},
  };
  ExpectEditsSameAsFresh(kPage, cases);
}

TEST(MshtmlIncrementalLayout, TypingInAParagraphDamagesItsRowsOnly) {
  Host host(300, 400);
  host.Activate();
  host.Load(kPage);
  Layout* layout = host.TheLayout();
  Document* doc = host.Doc();
  RECT area{};
  layout->TakeDamage(area);
  const RECT b = layout->GetBoundingClientRect(doc->GetElementById(u"b"));
  CaretAtEndOf(host, u"b");
  // A letter in the paragraph: its rows only.
  doc->GetSelection()->CreateRange()->SetText(u"x");
  ASSERT_TRUE(layout->TakeDamage(area));
  EXPECT_LE(area.top, b.top);
  EXPECT_GE(area.bottom, b.bottom);
  EXPECT_LT(area.bottom - area.top, 2 * (b.bottom - b.top)) << Show(area) << " " << Show(b);
  EXPECT_FALSE(layout->TakeDamage(area));
  // A new paragraph: the document is laid out whole, the window drawn whole.
  host.Doc()->GetElementById(u"b")->GetParentNode()->AppendChild(doc->CreateElement(u"P"));
  ASSERT_TRUE(layout->TakeDamage(area));
  EXPECT_TRUE(Same(area, RECT{0, 0, layout->GetViewportWidth(), layout->GetViewportHeight()})) << Show(area);
}

TEST(MshtmlIncrementalLayout, WordsTypedAtAParagraphsEndKeepTheirBlanks) {
  Host host(300, 200);
  host.Activate();
  host.Load(kPage);
  CaretAtEndOf(host, u"b");
  Type(host, " ab cd");
  EXPECT_EQ(U(host.Doc()->GetElementById(u"b")->GetInnerText()), "Second one. ab cd");
  ExpectSameAsFresh(host, "typed");
}

TEST(MshtmlIncrementalLayout, EditsBesideFloatsAndInPaddedInlinesLayOutAsAFreshLayoutDoes) {
  // Lines beside a float move when a paragraph above grows, and a padded span's
  // rectangles reach over its padding: these edits lay the whole document out.
  const char* const page =
      "<div style=\"float:left;width:80px\"><p id=f>In the float.</p></div>"
      "<p id=a>Beside the float with enough text to reach the next line.</p>"
      "<p id=b>Second <span id=s style=\"padding:0 6px;border:1px solid\">padded</span> text.</p>";
  const EditCase cases[] = {
      {"type beside the float", [](Host& h) { CaretAtEndOf(h, u"a"); Type(h, std::string(60, 'w')); }},
      {"type in the float", [](Host& h) { CaretAtEndOf(h, u"f"); Type(h, " grows down past the text beside it"); }},
      {"type in a padded span", [](Host& h) { CaretAtEndOf(h, u"s"); Type(h, "xyz"); }},
  };
  ExpectEditsSameAsFresh(page, cases);
}

namespace {

// The layout's other answers against a fresh one's: the line extents, the element and
// the text place at points over the window, and the pixels the whole canvas paints.
void ExpectSamePaintAndHits(Document* doc, Layout* live, const std::string& step) {
  SCOPED_TRACE(step);
  ASSERT_TRUE(doc && live);
  Layout fresh(doc);
  fresh.SetViewport(live->GetViewportWidth(), live->GetViewportHeight());
  fresh.SetScrollLeft(live->GetScrollLeft());
  fresh.SetScrollTop(live->GetScrollTop());
  const auto la = live->GetLineExtents(), lb = fresh.GetLineExtents();
  ASSERT_EQ(la.size(), lb.size());
  for (size_t i = 0; i < la.size(); ++i)
    EXPECT_TRUE(la[i].Top == lb[i].Top && la[i].Bottom == lb[i].Bottom) << "line " << i;
  for (Integer y = 0; y < live->GetViewportHeight(); y += 7)
    for (Integer x = 0; x < live->GetViewportWidth(); x += 9) {
      EXPECT_EQ(live->ElementFromPoint(x, y), fresh.ElementFromPoint(x, y)) << x << "," << y;
      const auto pa = live->PositionFromPoint(x, y), pb = fresh.PositionFromPoint(x, y);
      ASSERT_EQ(pa.has_value(), pb.has_value()) << x << "," << y;
      if (pa) {
        EXPECT_TRUE(pa->Node == pb->Node && pa->Offset == pb->Offset) << x << "," << y;
      }
    }
  const Integer w = live->GetScrollWidth(), h = live->GetScrollHeight();
  mshtmltest::PaintCanvas a(w, h), b(w, h);
  live->Paint(a.dc, RECT{0, 0, w, h}, POINT{0, 0});
  fresh.Paint(b.dc, RECT{0, 0, w, h}, POINT{0, 0});
  Integer differ = 0;
  for (Integer y = 0; y < h; ++y)
    for (Integer x = 0; x < w; ++x) differ += a.At(x, y) != b.At(x, y);
  EXPECT_EQ(differ, 0) << "pixels painted otherwise";
}

void CaretAtStartOf(Host& host, const char16_t* id) {
  Element* e = host.Doc()->GetElementById(id);
  ASSERT_NE(e, nullptr);
  auto range = host.Doc()->CreateTextRange();
  range->MoveToElementText(e);
  range->Collapse(true);
  host.Doc()->GetSelection()->Select(*range);
}

}  // namespace

// Enter splitting a block, Backspace and Delete joining two, and Delete over a
// selection across three, in documents of sibling blocks: the layout kept piece by
// piece answers, hits and paints as a fresh one does, and lays out only those blocks
// (the damage starts at the block before them) where nothing else can move; beside a
// float, in a table cell and in a numbered list the document is laid out whole.
TEST(MshtmlIncrementalLayout, BlocksSplitAndJoinedLayOutAsAFreshLayoutDoes) {
  struct Page {
    const char* Name;
    const char* Markup;
    bool Piecewise;  // the edits lay out only the blocks they change
  };
  const Page pages[] = {
      {"plain paragraphs",
       "<p id=a>First paragraph.</p><p id=b>Second paragraph with words enough to wrap onto another line.</p>"
       "<p id=c>Third one here.</p><p id=d>Fourth paragraph of text.</p><p id=e>Last.</p>",
       true},
      {"paragraphs with margins",
       "<p id=a style=\"margin:3px 0 20px\">First paragraph.</p>"
       "<p id=b style=\"margin:30px 0 5px;padding:4px;border:2px solid red\">Second paragraph with words enough.</p>"
       "<p id=c style=\"margin:0\">Third one here.</p><p id=d style=\"margin:25px 8px 2px 12px\">Fourth paragraph.</p>"
       "<p id=e style=\"margin-top:40px\">Last.</p>",
       true},
      {"headings and paragraphs",
       "<h1 id=a>A heading</h1><p id=b>A paragraph under it with <b>bold</b> and <i>italic</i> words.</p>"
       "<h2 id=c>Another heading</h2><p id=d>More text.</p><h3 id=e>Last heading</h3>",
       true},
      {"in a division with padding and a border",
       "<p id=o>Before.</p><div style=\"padding:10px 30px 6px 20px;border:3px solid blue;background:#eef\">"
       "<p id=a>First paragraph.</p><p id=b>Second paragraph with words enough to wrap onto another line.</p>"
       "<p id=c>Third one here.</p><p id=d>Fourth paragraph of text.</p><p id=e>Last.</p></div><p>After.</p>",
       true},
      {"items of a list",
       "<ul><li id=a>First item.</li><li id=b>Second item with words enough to wrap onto another line.</li>"
       "<li id=c>Third item.</li><li id=d>Fourth item.</li><li id=e>Last item.</li></ul><p>After.</p>",
       true},
      {"items of a numbered list",
       "<ol><li id=a>First item.</li><li id=b>Second item with words enough to wrap onto another line.</li>"
       "<li id=c>Third item.</li><li id=d>Fourth item.</li><li id=e>Last item.</li></ol><p>After.</p>",
       false},
      {"beside a float",
       "<div style=\"float:right;width:60px;height:300px;background:red\"></div>"
       "<p id=a>First paragraph.</p><p id=b>Second paragraph with words enough to wrap onto another line.</p>"
       "<p id=c>Third one here.</p><p id=d>Fourth paragraph of text.</p><p id=e>Last.</p>",
       false},
      {"in a table cell",
       "<table border=1><tr><td><p id=a>First paragraph.</p><p id=b>Second paragraph with words enough.</p>"
       "<p id=c>Third one here.</p><p id=d>Fourth paragraph.</p><p id=e>Last.</p></td><td>x</td></tr></table>",
       false},
  };
  struct Edit {
    const char* Name;
    std::function<void(Host&)> Do;
  };
  const Edit edits[] = {
      {"enter at the start", [](Host& h) { CaretAtStartOf(h, u"b"); Key(h, VK_RETURN); }},
      {"enter in the middle",
       [](Host& h) {
         CaretAtEndOf(h, u"b");
         for (int i = 0; i < 12; ++i) Key(h, VK_LEFT);
         Key(h, VK_RETURN);
       }},
      {"enter at the end", [](Host& h) { CaretAtEndOf(h, u"b"); Key(h, VK_RETURN); }},
      {"enter at the end and type", [](Host& h) { CaretAtEndOf(h, u"b"); Key(h, VK_RETURN); Type(h, "new words"); }},
      {"backspace joins", [](Host& h) { CaretAtStartOf(h, u"c"); Key(h, VK_BACK); }},
      {"delete joins", [](Host& h) { CaretAtEndOf(h, u"b"); Key(h, VK_DELETE); }},
      {"delete across three blocks",
       [](Host& h) {
         auto range = h.Doc()->CreateTextRange();
         range->MoveToElementText(h.Doc()->GetElementById(u"b"));
         const Integer from = range->GetStart() + 3;
         range->MoveToElementText(h.Doc()->GetElementById(u"d"));
         range->SetRange(from, range->GetStart() + 3);
         h.Doc()->GetSelection()->Select(*range);
         Key(h, VK_DELETE);
       }},
  };
  for (const Page& page : pages)
    for (const Edit& edit : edits) {
      SCOPED_TRACE(std::string(page.Name) + ": " + edit.Name);
      Host host(300, 200);
      host.Activate();
      host.Load(page.Markup);
      ASSERT_TRUE(host.Doc() && host.TheLayout());
      UpdateWindow(host.DocWindow());
      // A layout of the test's own beside the component's, which takes the edit's
      // changes at once: its damage tells how it laid them out.
      Layout own(host.Doc());
      own.SetViewport(host.TheLayout()->GetViewportWidth(), host.TheLayout()->GetViewportHeight());
      own.Update();
      RECT area{};
      own.TakeDamage(area);
      const RECT before = own.GetBoundingClientRect(host.Doc()->GetElementById(u"a"));
      const std::string markup = U(host.Doc()->GetBody()->GetInnerHTML());
      edit.Do(host);
      ASSERT_NE(U(host.Doc()->GetBody()->GetInnerHTML()), markup) << "the edit changed nothing";
      own.Update();
      ASSERT_TRUE(own.TakeDamage(area));
      if (page.Piecewise) {
        EXPECT_GE(area.top, before.top) << Show(area);
      } else {
        EXPECT_EQ(area.top, 0) << Show(area);
      }
      ExpectSameAsFresh(host, "edited");
      ExpectSamePaintAndHits(host.Doc(), host.TheLayout(), "the component's layout");
      ExpectSamePaintAndHits(host.Doc(), &own, "a layout taking the changes at once");
      UpdateWindow(host.DocWindow());
    }
}

// Changes a script makes besides the blocks it adds or takes away (the container's
// style, a block taken out, changed and put back, content that floats, padded inline
// elements, blocks inside the new block, numbered items): the layout kept piece by
// piece still answers and paints as a fresh one does, laying out whole where it must.
TEST(MshtmlIncrementalLayout, BlocksChangedByAScriptLayOutAsAFreshLayoutDoes) {
  const char* const page =
      "<div id=box style=\"padding:4px\"><p id=a>First paragraph.</p><p id=b>Second paragraph with words.</p>"
      "<p id=c>Third one.</p><p id=d>Fourth.</p></div>"
      "<ul id=list><li style=\"list-style-type:decimal\">one</li><li style=\"list-style-type:decimal\">two</li>"
      "<li style=\"list-style-type:decimal\">three</li></ul><p>After.</p>";
  struct Case {
    const char* Name;
    bool Piecewise;  // laid out piece by piece (else whole)
    std::function<void(Document&)> Edit;
  };
  // An element made with its attributes and children, node by node (markup parsed
  // into the document is a change the layout is not told the extent of).
  auto make = [](Document& d, const char16_t* tag, std::vector<std::pair<const char16_t*, const char16_t*>> attributes,
                 std::vector<Node*> children) {
    Element* e = d.CreateElement(tag);
    for (const auto& [name, value] : attributes) e->SetAttribute(name, value);
    for (Node* child : children) e->AppendChild(child);
    return e;
  };
  const Case cases[] = {
      {"a paragraph added and the division's padding changed", false,
       [&](Document& d) {
         Element* box = d.GetElementById(u"box");
         box->InsertBefore(make(d, u"P", {}, {d.CreateTextNode(u"New one.")}), d.GetElementById(u"c"));
         box->SetAttribute(u"style", u"padding:4px 4px 4px 40px");
       }},
      {"a paragraph taken out, changed and put back", true,
       [&](Document& d) {
         Element* b = d.GetElementById(u"b");
         Node* c = b->GetNextSibling();
         Element* box = d.GetElementById(u"box");
         box->RemoveChild(b);
         static_cast<TextNode*>(b->GetChildNodes()[0])
             ->SetData(u"Changed while out of the document, and long enough to take two lines or more here.");
         box->InsertBefore(b, c);
         box->InsertBefore(make(d, u"P", {}, {d.CreateTextNode(u"New one.")}), d.GetElementById(u"d"));
       }},
      {"a paragraph with a floating picture", false,
       [&](Document& d) {
         Element* img = make(d, u"IMG", {{u"align", u"left"}, {u"width", u"30"}, {u"height", u"60"}}, {});
         d.GetElementById(u"box")->InsertBefore(make(d, u"P", {}, {img, d.CreateTextNode(u"Beside it.")}),
                                                d.GetElementById(u"c"));
       }},
      {"a paragraph with a padded span", false,
       [&](Document& d) {
         Element* span = make(d, u"SPAN", {{u"style", u"padding:0 9px;border:1px solid"}}, {d.CreateTextNode(u"padded")});
         d.GetElementById(u"box")->InsertBefore(
             make(d, u"P", {}, {d.CreateTextNode(u"A "), span, d.CreateTextNode(u" word.")}), d.GetElementById(u"c"));
       }},
      {"a division holding paragraphs", false,
       [&](Document& d) {
         Element* div = make(d, u"DIV", {},
                             {make(d, u"P", {}, {d.CreateTextNode(u"Inner one.")}),
                              make(d, u"P", {{u"style", u"margin:30px"}}, {d.CreateTextNode(u"Inner two.")})});
         d.GetElementById(u"box")->InsertBefore(div, d.GetElementById(u"c"));
       }},
      {"a numbered item", false,
       [&](Document& d) {
         Element* list = d.GetElementById(u"list");
         list->InsertBefore(make(d, u"LI", {{u"style", u"list-style-type:decimal"}}, {d.CreateTextNode(u"new")}),
                            list->GetChildNodes()[1]);
       }},
      {"a plain paragraph", true,
       [&](Document& d) {
         d.GetElementById(u"box")->InsertBefore(
             make(d, u"P", {{u"style", u"margin:2px 0 40px"}}, {d.CreateTextNode(u"Plain new paragraph with words.")}),
             d.GetElementById(u"c"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Document doc;
    doc.LoadHTML(mshtmltest::W(page));
    Layout live(&doc);
    live.SetViewport(300, 200);
    live.Update();
    RECT area{};
    live.TakeDamage(area);
    c.Edit(doc);
    live.Update();
    ASSERT_TRUE(live.TakeDamage(area));
    // Laid out piece by piece, the damage starts at the block before the new ones.
    EXPECT_EQ(area.top > 0, c.Piecewise) << Show(area);
    Layout fresh(&doc);
    fresh.SetViewport(300, 200);
    EXPECT_EQ(live.GetScrollHeight(), fresh.GetScrollHeight());
    ElementList all = doc.GetBody()->GetAll();
    for (Element* e : all) {
      const std::vector<RECT> a = live.GetClientRects(e), b = fresh.GetClientRects(e);
      ASSERT_EQ(a.size(), b.size()) << U(e->GetTagName());
      for (size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(Same(a[i], b[i])) << U(e->GetTagName()) << " " << Show(a[i]) << " " << Show(b[i]);
      const auto ma = live.GetListMarker(e), mb = fresh.GetListMarker(e);
      ASSERT_EQ(ma.has_value(), mb.has_value());
      if (ma) {
        EXPECT_TRUE(Same(ma->Box, mb->Box) && ma->Text == mb->Text) << U(ma->Text) << " " << U(mb->Text);
      }
    }
    ExpectSamePaintAndHits(&doc, &live, "edited");
  }
}
