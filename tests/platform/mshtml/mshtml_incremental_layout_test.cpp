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

}  // namespace

TEST(MshtmlIncrementalLayout, EditsLeaveTheLayoutAndUnitsAsAFreshOneGivesThem) {
  struct Case {
    const char* Name;
    std::function<void(Host&)> Edit;
  };
  const Case cases[] = {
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Host host(300, 200);
    host.Activate();
    host.Load(kPage);
    ASSERT_TRUE(host.Doc() && host.TheLayout());
    UpdateWindow(host.DocWindow());
    ExpectSameAsFresh(host, "loaded");
    c.Edit(host);
    UpdateWindow(host.DocWindow());
    ExpectSameAsFresh(host, "edited");
  }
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
  struct Case {
    const char* Name;
    std::function<void(Host&)> Edit;
  };
  const Case cases[] = {
      {"type beside the float", [](Host& h) { CaretAtEndOf(h, u"a"); Type(h, std::string(60, 'w')); }},
      {"type in the float", [](Host& h) { CaretAtEndOf(h, u"f"); Type(h, " grows down past the text beside it"); }},
      {"type in a padded span", [](Host& h) { CaretAtEndOf(h, u"s"); Type(h, "xyz"); }},
  };
  for (const Case& c : cases) {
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
