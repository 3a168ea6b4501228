// The command table: each command's effect on a small document with a selection,
// its states (supported, enabled, latched, value), by name and by number; bad
// arguments; the table commands of the editing component's group.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "MshtmlCommandSupport.h"

using namespace mshtml;
using namespace mshtmltest;

namespace {

using Value = std::variant<std::monostate, std::string, int, bool>;

// Turns a case's argument into the variant a command receives. A string becomes a wide string, an
// int a 32-bit integer, and a bool a Boolean. An empty Value (monostate) becomes the
// missing-argument variant, which is what commands taking no argument get here.
OleVariant ToVariant(const Value& v) {
  if (std::holds_alternative<std::string>(v)) return OleVariant(W(std::get<std::string>(v)));
  if (std::holds_alternative<int>(v)) return OleVariant(static_cast<int32_t>(std::get<int>(v)));
  if (std::holds_alternative<bool>(v)) return OleVariant(std::get<bool>(v));
  return OleVariant::Missing();
}

// execCommand by name on a document whose selection is marked in its markup.
TEST(MshtmlCommands, EffectsByName) {
  // In Markup, "[" and "]" bound a selected range and "|" marks a collapsed caret. Body is the
  // body's inner HTML expected after running Command once with Argument.
  const struct {
    const char* Markup;
    const char* Command;
    Value Argument;
    const char* Body;
  } cases[] = {
      // Inline formats: put on, taken off, across blocks, partly formatted.
      {"<p>a [b] c</p>", "Bold", {}, "<P>a <STRONG>b</STRONG> c</P>"},
      {"<p>a [<b>b</b>] c</p>", "Bold", {}, "<P>a b c</P>"},
      {"<p>a <b>b[c]d</b> e</p>", "Bold", {}, "<P>a <B>b</B>c<B>d</B> e</P>"},
      {"<p>[a <b>b</b> c]</p>", "Bold", {}, "<P><STRONG>a b c</STRONG></P>"},
      {"<p>[a</p><p>b]</p>", "Italic", {}, "<P><EM>a</EM></P>\r\n<P><EM>b</EM></P>"},
      {"<p>[ab]</p>", "Underline", {}, "<P><U>ab</U></P>"},
      {"<p>[ab]</p>", "StrikeThrough", {}, "<P><STRIKE>ab</STRIKE></P>"},
      {"<p>x[2]</p>", "SubScript", {}, "<P>x<SUB>2</SUB></P>"},
      {"<p>x[2]</p>", "SuperScript", {}, "<P>x<SUP>2</SUP></P>"},
      {"<p><i>[ab]</i></p>", "Italic", {}, "<P>ab</P>"},
      {"<p>a|b</p>", "Bold", {}, "<P>ab</P>"},  // a caret arms typing only
      // Fonts and colours.
      {"<p>a [b] c</p>", "ForeColor", std::string("#ff0000"), "<P>a <FONT color=#ff0000>b</FONT> c</P>"},
      {"<p>a [b] c</p>", "ForeColor", 0x0000FF, "<P>a <FONT color=#ff0000>b</FONT> c</P>"},
      {"<p>a [b] c</p>", "ForeColor", std::string("red"), "<P>a <FONT color=#ff0000>b</FONT> c</P>"},
      {"<p><font color=red>a [b] c</font></p>", "ForeColor", std::string(""),
       "<P><FONT color=red>a </FONT>b<FONT color=red> c</FONT></P>"},
      {"<p><font color=red>[abc]</font></p>", "ForeColor", std::string("#00ff00"),
       "<P><FONT color=#00ff00>abc</FONT></P>"},
      {"<p>[ab]</p>", "BackColor", std::string("#ffff00"),
       "<P><FONT style=\"BACKGROUND-COLOR: #ffff00\">ab</FONT></P>"},
      {"<p>[ab]</p>", "FontName", std::string("Arial"), "<P><FONT face=Arial>ab</FONT></P>"},
      {"<p>[ab]</p>", "FontSize", 5, "<P><FONT size=5>ab</FONT></P>"},
      {"<p>[ab]</p>", "FontSize", std::string("2"), "<P><FONT size=2>ab</FONT></P>"},
      {"<p><b>[a</b> <font color=red>b]</font></p>", "RemoveFormat", {}, "<P>a b</P>"},
      // Blocks.
      {"<p>a|b</p>", "JustifyCenter", {}, "<P align=center>ab</P>"},
      {"<p align=center>a|b</p>", "JustifyNone", {}, "<P>ab</P>"},
      {"<p>[a</p><p>b]</p>", "JustifyRight", {}, "<P align=right>a</P>\r\n<P align=right>b</P>"},
      {"a|b", "JustifyFull", {}, "<P align=justify>ab</P>"},
      {"<p>a|b</p>", "FormatBlock", std::string("Heading 1"), "<H1>ab</H1>"},
      {"<h2 id=x>a|b</h2>", "FormatBlock", std::string("Normal"), "<P id=x>ab</P>"},
      {"<p>a|b</p>", "FormatBlock", std::string("<pre>"), "<PRE>ab</PRE>"},
      {"<p>a|b</p>", "FormatBlock", std::string("Address"), "<ADDRESS>ab</ADDRESS>"},
      {"<p>[a</p><p>b]</p>", "InsertOrderedList", {}, "<OL>\r\n<LI>a</LI>\r\n<LI>b</LI></OL>"},
      {"<p>a|b</p>", "InsertUnorderedList", {}, "<UL>\r\n<LI>ab</LI></UL>"},
      {"<ol><li>a|b</li></ol>", "InsertUnorderedList", {}, "<UL>\r\n<LI>ab</LI></UL>"},
      // An item outside any list (loose feed markup) gets a list; its container stays.
      {"<li>a|b</li><p>c</p>", "InsertOrderedList", {}, "<OL>\r\n<LI>ab</LI></OL>\r\n<P>c</P>"},
      {"<ul><li>a</li><li>b|</li><li>c</li></ul>", "InsertUnorderedList", {},
       "<UL>\r\n<LI>a</LI></UL>\r\n<P>b</P>\r\n<UL>\r\n<LI>c</LI></UL>"},
      {"<p>a|b</p>", "Indent", {}, "<BLOCKQUOTE>\r\n<P>ab</P></BLOCKQUOTE>"},
      {"<blockquote><p>a|b</p></blockquote>", "Outdent", {}, "<P>ab</P>"},
      {"<ol><li>a|b</li></ol>", "Outdent", {}, "<P>ab</P>"},
      // What follows the lifted block stays, in its place; an item holding blocks
      // becomes a division; a selection of a line break only works on the block it ends.
      {"<blockquote><p>a|</p>tail</blockquote>", "Outdent", {}, "<P>a</P>\r\n<BLOCKQUOTE>tail</BLOCKQUOTE>"},
      {"<ul><li>a|<p>b</p></li></ul>", "Outdent", {}, "<DIV>a\r\n<P>b</P></DIV>"},
      {"<ol><li><p>a|</p></li></ol>", "InsertOrderedList", {}, "<DIV>\r\n<P>a</P></DIV>"},
      {"<blockquote>y[</blockquote><p>]z</p>", "Outdent", {}, "<P>y</P>\r\n<P>z</P>"},
      {"<p>ab|cd</p>", "InsertParagraph", {}, "<P>ab</P>\r\n<P>cd</P>"},
      {"<p>a|b</p>", "DirRTL", {}, "<P>ab</P>"},
      // Inserts, links, deletion.
      {"<p>a|b</p>", "InsertHorizontalRule", std::string("r1"), "<P>a</P>\r\n<HR id=r1>\r\n<P>b</P>"},
      {"<p>|ab</p>", "InsertHorizontalRule", {}, "<HR>\r\n<P>ab</P>"},
      {"<p>ab|</p>", "InsertHorizontalRule", {}, "<P>ab</P>\r\n<HR>"},
      {"<p>a|b</p>", "InsertImage", std::string("pic.png"), "<P>a<IMG src=pic.png>b</P>"},
      {"<p>a [b] c</p>", "CreateLink", std::string("http://x/"), "<P>a <A href=\"http://x/\">b</A> c</P>"},
      {"<p>a|b</p>", "CreateLink", std::string("http://x/"), "<P>a<A href=\"http://x/\">http://x/</A>b</P>"},
      {"<p><a href=\"http://x/\">a|b</a></p>", "Unlink", {}, "<P>ab</P>"},
      {"<p><a href=\"http://x/\">a[b]c</a></p>", "Unlink", {},
       "<P><A href=\"http://x/\">a</A>b<A href=\"http://x/\">c</A></P>"},
      {"<p>a[bc]d</p>", "Delete", {}, "<P>ad</P>"},
      {"<p>a|bcd</p>", "Delete", {}, "<P>acd</P>"},
      {"<p>a|</p><p>b</p>", "Delete", {}, "<P>ab</P>"},
      {"<p>a[b</p><p>c]d</p>", "Delete", {}, "<P>ad</P>"},
  };
  // Each case gets a fresh Document, so no selection, undo step or typing format carries over
  // between cases.
  for (const auto& c : cases) {
    Document doc;
    LoadMarked(doc, c.Markup);
    // Kept in a named variable because ExecCommand takes it by pointer.
    const OleVariant argument = ToVariant(c.Argument);
    bool done = false;
    // S_OK alone proves nothing: a refused command also returns S_OK, with done false (see
    // BrowseModeRefusesEdits), so both are checked.
    EXPECT_EQ(ExecCommand(doc, W(c.Command), false, &argument, &done), S_OK) << c.Markup << " " << c.Command;
    EXPECT_TRUE(done) << c.Markup << " " << c.Command;
    // Compare the ForeColor cases. The string "#ff0000" and the integer 0x0000FF both give
    // color=#ff0000, because the integer is read as a COLORREF, whose low byte is red.
    EXPECT_EQ(Body(doc), c.Body) << c.Markup << " " << c.Command;
    // The serialization reads back the same.
    Document again;
    // Loading the serialised markup into a second document must reproduce the same markup. This
    // catches output that would parse into a different tree.
    again.LoadHTML(doc.GetBody()->GetInnerHTML());
    EXPECT_EQ(Body(again), c.Body) << "reparsed: " << c.Markup << " " << c.Command;
  }
}

namespace {

// Rows, row groups and tables hold only their own parts.
std::string MisplacedInTables(Element* body) {
  // Visits every element under the body, found by the "*" tag name.
  for (Element* e : body->GetElementsByTagName(u"*")) {
    const ELEMENT_TAG_ID id = e->GetTagId();
    // Only tables, row groups and rows are checked. Cells and captions may hold anything, which is
    // where the block commands are meant to put their quotes and lists.
    if (id != TAGID_TR && id != TAGID_TBODY && id != TAGID_THEAD && id != TAGID_TFOOT && id != TAGID_TABLE) continue;
    for (Node* n : e->GetChildNodes()) {
      // Only element children are judged; a text node sitting directly in a row passes.
      if (n->GetNodeType() != NODE_ELEMENT) continue;
      const ELEMENT_TAG_ID child = static_cast<Element*>(n)->GetTagId();
      // A row holds only cells. A table holds a caption, column groups, columns, row groups or
      // rows. A row group (TBODY, THEAD, TFOOT) holds only rows.
      const bool fits = id == TAGID_TR      ? child == TAGID_TD || child == TAGID_TH
                        : id == TAGID_TABLE ? child == TAGID_CAPTION || child == TAGID_COLGROUP || child == TAGID_COL ||
                                                  child == TAGID_THEAD || child == TAGID_TBODY ||
                                                  child == TAGID_TFOOT || child == TAGID_TR
                                            : child == TAGID_TR;
      // The first misfit is reported as text such as "BLOCKQUOTE in TR", for a quote wrapped
      // around a cell.
      if (!fits) return U(static_cast<Element*>(n)->GetTagName()) + " in " + U(e->GetTagName());
    }
  }
  // An empty string means the table structure is intact, which is what the test compares against.
  return {};
}

}  // namespace

// Indentation, lists and new paragraphs in table cells and captions work inside
// each: a quote, a list or a paragraph goes into the cell, never around or beside
// it; the indentation is taken back as it was; the result reads back the same, and
// one undo each puts the body back.
TEST(MshtmlCommands, BlockCommandsInCellsStayInsideTheirCells) {
  const struct {
    const char* Markup;
    // Run in order on one document. "Enter" is not a command name: it stands for the
    // SplitParagraph key edit.
    std::vector<const char*> Commands;
    const char* Body;
  } cases[] = {
      {"<table><tr><td>g|hi</td><td>x</td></tr></table>",
       {"Indent"},
       "<TABLE>\r\n<TBODY>\r\n<TR>\r\n<TD>\r\n<BLOCKQUOTE>ghi</BLOCKQUOTE></TD>\r\n<TD>x</TD></TR></TBODY></TABLE>"},
      {"<table><tr><td>g|hi</td><td>x</td></tr></table>",
       {"Indent", "Outdent"},
       "<TABLE>\r\n<TBODY>\r\n<TR>\r\n<TD>ghi</TD>\r\n<TD>x</TD></TR></TBODY></TABLE>"},
      {"<table><tr><td>g|hi</td><td>x</td></tr></table>",
       {"Indent", "Indent"},
       "<TABLE>\r\n<TBODY>\r\n<TR>\r\n<TD>\r\n<BLOCKQUOTE>\r\n<BLOCKQUOTE>ghi</BLOCKQUOTE></BLOCKQUOTE></TD>\r\n<TD>x</"
       "TD></TR></TBODY></TABLE>"},
      {"<table><tr><td>g|hi</td><td>x</td></tr></table>",
       {"Indent", "Indent", "Outdent"},
       "<TABLE>\r\n<TBODY>\r\n<TR>\r\n<TD>\r\n<BLOCKQUOTE>ghi</BLOCKQUOTE></TD>\r\n<TD>x</TD></TR></TBODY></TABLE>"},
      {"<table><tr><td>[ghi</td><td>x]</td></tr></table>",
       {"Indent"},
       "<TABLE>\r\n<TBODY>\r\n<TR>\r\n<TD>\r\n<BLOCKQUOTE>ghi</BLOCKQUOTE></TD>\r\n<TD>\r\n<BLOCKQUOTE>x</BLOCKQUOTE></"
       "TD></TR></TBODY></TABLE>"},
      {"<table><tr><td>[ghi</td><td>x]</td></tr></table>",
       {"Indent", "Outdent"},
       "<TABLE>\r\n<TBODY>\r\n<TR>\r\n<TD>ghi</TD>\r\n<TD>x</TD></TR></TBODY></TABLE>"},
      {"<table><tr><td><p>g|hi</p></td></tr></table>",
       {"Indent"},
       "<TABLE>\r\n<TBODY>\r\n<TR>\r\n<TD>\r\n<BLOCKQUOTE>\r\n<P>ghi</P></BLOCKQUOTE></TD></TR></TBODY></TABLE>"},
      {"<table><tr><td>a<br>g|hi</td></tr></table>",
       {"Indent", "Outdent"},
       "<TABLE>\r\n<TBODY>\r\n<TR>\r\n<TD>a<BR>ghi</TD></TR></TBODY></TABLE>"},
      {"<table><tr><td>a<p>g|hi</p>b</td></tr></table>",
       {"Indent"},
       "<TABLE>\r\n<TBODY>\r\n<TR>\r\n<TD>a\r\n<BLOCKQUOTE>\r\n<P>ghi</P></BLOCKQUOTE>b</TD></TR></TBODY></TABLE>"},
      {"<table><tr><td>x<blockquote>y[</blockquote>]z</td></tr></table>", {"Outdent"},
       "<TABLE>\r\n<TBODY>\r\n<TR>\r\n<TD>x\r\n<P>y</P>z</TD></TR></TBODY></TABLE>"},
      {"<table><tr><td>x<blockquote>g|hi</blockquote>y</td></tr></table>",
       {"Outdent"},
       "<TABLE>\r\n<TBODY>\r\n<TR>\r\n<TD>x\r\n<P>ghi</P>y</TD></TR></TBODY></TABLE>"},
      {"<table><tr><th>g|hi</th></tr></table>",
       {"Indent"},
       "<TABLE>\r\n<TBODY>\r\n<TR>\r\n<TH>\r\n<BLOCKQUOTE>ghi</BLOCKQUOTE></TH></TR></TBODY></TABLE>"},
      {"<table><caption>c|ap</caption><tr><td>x</td></tr></table>",
       {"Indent"},
       "<TABLE>\r\n<CAPTION>\r\n<BLOCKQUOTE>cap</BLOCKQUOTE></CAPTION>\r\n<TBODY>\r\n<TR>\r\n<TD>x</TD></TR></TBODY></"
       "TABLE>"},
      {"<p>[a</p><table><tr><td>b</td><td>c]</td></tr></table>",
       {"Indent"},
       "<BLOCKQUOTE>\r\n<P>a</P></BLOCKQUOTE>\r\n<TABLE>\r\n<TBODY>\r\n<TR>\r\n<TD>\r\n<BLOCKQUOTE>b</BLOCKQUOTE></"
       "TD>\r\n<TD>\r\n<BLOCKQUOTE>c</BLOCKQUOTE></TD></TR></TBODY></TABLE>"},
      {"<table><tr><td>ab|cd</td><td>x</td></tr></table>", {"InsertParagraph"},
       "<TABLE>\r\n<TBODY>\r\n<TR>\r\n<TD>\r\n<P>ab</P>\r\n<P>cd</P></TD>\r\n<TD>x</TD></TR></TBODY></TABLE>"},
      {"<table><caption>ab|cd</caption><tr><td>x</td></tr></table>", {"InsertParagraph"},
       "<TABLE>\r\n<CAPTION>\r\n<P>ab</P>\r\n<P>cd</P></CAPTION>\r\n<TBODY>\r\n<TR>\r\n<TD>x</TD></TR></TBODY></TABLE>"},
      {"<table><tr><td>ab|cd</td><td>x</td></tr></table>", {"Enter"},
       "<TABLE>\r\n<TBODY>\r\n<TR>\r\n<TD>\r\n<P>ab</P>\r\n<P>cd</P></TD>\r\n<TD>x</TD></TR></TBODY></TABLE>"},
      {"<table><caption>ab|cd</caption><tr><td>x</td></tr></table>", {"Enter"},
       "<TABLE>\r\n<CAPTION>\r\n<P>ab</P>\r\n<P>cd</P></CAPTION>\r\n<TBODY>\r\n<TR>\r\n<TD>x</TD></TR></TBODY></TABLE>"},
      {"<table><tr><td>a|</td></tr><tr><td>b</td></tr></table>",
       {"InsertUnorderedList"},
       "<TABLE>\r\n<TBODY>\r\n<TR>\r\n<TD>\r\n<UL>\r\n<LI>a</LI></UL></TD></TR>\r\n<TR>\r\n<TD>b</TD></TR></TBODY></"
       "TABLE>"},
      {"<table><tr><td>a|</td></tr></table>",
       {"InsertOrderedList", "InsertOrderedList"},
       "<TABLE>\r\n<TBODY>\r\n<TR>\r\n<TD>\r\n<P>a</P></TD></TR></TBODY></TABLE>"},
      {"<table><tr><td>[a</td><td>b]</td></tr></table>",
       {"InsertUnorderedList"},
       "<TABLE>\r\n<TBODY>\r\n<TR>\r\n<TD>\r\n<UL>\r\n<LI>a</LI></UL></TD>\r\n<TD>\r\n<UL>\r\n<LI>b</LI></UL></TD></"
       "TR></TBODY></TABLE>"},
      {"<table><tr><td>[a</td></tr><tr><td>b]</td></tr></table>",
       {"InsertOrderedList"},
       "<TABLE>\r\n<TBODY>\r\n<TR>\r\n<TD>\r\n<OL>\r\n<LI>a</LI></OL></TD></TR>\r\n<TR>\r\n<TD>\r\n<OL>\r\n<LI>b</LI></"
       "OL></TD></TR></TBODY></TABLE>"},
      {"<p>[a</p><table><tr><td>b]</td></tr></table>",
       {"InsertUnorderedList"},
       "<UL>\r\n<LI>a</LI></UL>\r\n<TABLE>\r\n<TBODY>\r\n<TR>\r\n<TD>\r\n<UL>\r\n<LI>b</LI></UL></TD></TR></TBODY></"
       "TABLE>"},
      {"<table><caption>c|ap</caption><tr><td>x</td></tr></table>",
       {"InsertUnorderedList"},
       "<TABLE>\r\n<CAPTION>\r\n<UL>\r\n<LI>cap</LI></UL></CAPTION>\r\n<TBODY>\r\n<TR>\r\n<TD>x</TD></TR></TBODY></"
       "TABLE>"},
      {"<table><tr><td><ul><li>a|</li></ul></td></tr></table>",
       {"Outdent"},
       "<TABLE>\r\n<TBODY>\r\n<TR>\r\n<TD>\r\n<P>a</P></TD></TR></TBODY></TABLE>"},
  };
  for (const auto& c : cases) {
    // Builds the failure label, for example "<table>... Indent Outdent".
    std::string what = c.Markup;
    for (const char* command : c.Commands) what += std::string(" ") + command;
    Document doc;
    LoadMarked(doc, c.Markup);
    // bodies[0] is the body before any command, and bodies[k] the body after k commands; the undo
    // loop below walks back through them.
    std::vector<std::string> bodies{Body(doc)};
    for (const char* command : c.Commands) {
      if (std::string(command) == "Enter") {
        EXPECT_EQ(ExecKeyEdit(doc, KeyEdit::SplitParagraph), S_OK) << what;
      } else {
        bool done = false;
        EXPECT_EQ(ExecCommand(doc, W(command), false, nullptr, &done), S_OK) << what;
        EXPECT_TRUE(done) << what;
      }
      // The structure is checked after every step, not only at the end, so an intermediate
      // misplacement that a later command hides still fails.
      EXPECT_EQ(MisplacedInTables(doc.GetBody()), "") << what << ": " << Body(doc);
      bodies.push_back(Body(doc));
    }
    EXPECT_EQ(Body(doc), c.Body) << what;
    Document again;
    again.LoadHTML(doc.GetBody()->GetInnerHTML());
    EXPECT_EQ(Body(again), c.Body) << "reparsed: " << what;
    // Undoes from the last command to the first; after undoing command i the body must equal
    // bodies[i-1]. For {"Indent", "Indent", "Outdent"} the three undos give bodies[2], bodies[1]
    // and bodies[0]. A failed Undo stops the whole test, including later cases.
    for (size_t i = c.Commands.size(); i > 0; --i) {
      ASSERT_TRUE(Undo(doc)) << what;
      EXPECT_EQ(Body(doc), bodies[i - 1]) << "undone: " << what;
    }
  }
}

TEST(MshtmlCommands, DirectionAndPositionWriteTheirAttributes) {
  Document doc;
  LoadMarked(doc, "<p>a|b</p>");
  // Passing nullptr for done is allowed; only the HRESULT is checked here.
  ASSERT_EQ(ExecCommand(doc, u"DirRTL", false, nullptr, nullptr), S_OK);
  // The direction is written as dir on the body element; the paragraph's own markup stays
  // "<P>ab</P>", as in EffectsByName.
  EXPECT_EQ(U(doc.GetBody()->GetAttribute(u"dir")), "rtl");
  EXPECT_TRUE(State(doc, "DirRTL"));
  EXPECT_FALSE(State(doc, "DirLTR"));

  // Reloading into the same document replaces the body and the selection.
  LoadMarked(doc, "<p>a<img id=i src=x.png>b</p>");
  // With only a text caret there is no element to position, so the command is disabled; it becomes
  // enabled once the image is a control selection.
  EXPECT_FALSE(Enabled(doc, "AbsolutePosition"));
  doc.GetSelection()->SelectControls({doc.GetElementById(u"i")});
  ASSERT_TRUE(Enabled(doc, "AbsolutePosition"));
  ASSERT_EQ(ExecCommand(doc, u"AbsolutePosition", false, nullptr, nullptr), S_OK);
  // The command writes an inline style on the selected image and latches the state.
  EXPECT_EQ(Body(doc), "<P>a<IMG id=i src=x.png style=\"POSITION: absolute\">b</P>");
  EXPECT_TRUE(State(doc, "AbsolutePosition"));
}

// States read by name: latched and values, on selections fully, partly and not formatted.
TEST(MshtmlCommands, StatesAndValues) {
  const struct {
    const char* Markup;
    const char* Command;
    bool Latched;
    const char* ValueText;  // the value as text ("" for a Boolean value: Latched)
  } cases[] = {
      {"<p><b>[ab]</b></p>", "Bold", true, ""},
      {"<p><strong>a|b</strong></p>", "Bold", true, ""},
      {"<p>[a<b>b</b>]</p>", "Bold", false, ""},
      {"<p>[ab]</p>", "Bold", false, ""},
      {"<p><i>[ab]</i></p>", "Italic", true, ""},
      {"<p><u>[ab]</u></p>", "Underline", true, ""},
      {"<p><s>[ab]</s></p>", "STRIKETHROUGH", true, ""},
      {"<p><sub>[ab]</sub></p>", "SubScript", true, ""},
      {"<p><sup>[ab]</sup></p>", "SuperScript", true, ""},
      {"<p><font color=#ff0000>[ab]</font></p>", "ForeColor", false, "I4:255"},
      {"<p><font color=red>a</font>[b]</p>", "ForeColor", false, "NULL"},
      {"<p>[<font color=red>a</font>b]</p>", "ForeColor", false, "NULL"},
      {"<p><font style=\"background-color: #00ff00\">[ab]</font></p>", "BackColor", false, "I4:65280"},
      {"<p><font face=Arial>[ab]</font></p>", "FontName", false, "BSTR:Arial"},
      {"<p>[ab]</p>", "FontName", false, "NULL"},
      {"<p><font size=5>[ab]</font></p>", "FontSize", false, "I4:5"},
      {"<p><font size=+2>[ab]</font></p>", "FontSize", false, "I4:5"},
      {"<p>[ab]</p>", "FontSize", false, "I4:3"},
      {"<h3>a|b</h3>", "FormatBlock", false, "BSTR:Heading 3"},
      {"<p>a|b</p>", "FormatBlock", false, "BSTR:Normal"},
      {"a|b", "FormatBlock", false, "BSTR:Normal"},
      {"<pre>a|b</pre>", "FormatBlock", false, "BSTR:Formatted"},
      {"<ol><li>a|b</li></ol>", "FormatBlock", false, "BSTR:Numbered List"},
      {"<ol><li>a|b</li></ol>", "InsertOrderedList", true, ""},
      {"<ol><li>a|b</li></ol>", "InsertUnorderedList", false, ""},
      {"<ul><li>a|b</li></ul>", "InsertUnorderedList", true, ""},
      {"<p align=center>a|b</p>", "JustifyCenter", true, ""},
      {"<p align=center>a|b</p>", "JustifyLeft", false, ""},
      {"<div align=right><p>a|b</p></div>", "JustifyRight", true, ""},
      {"<center><p>a|b</p></center>", "JustifyCenter", true, ""},
      {"<p>a|b</p>", "JustifyNone", true, ""},
      {"<p>a|b</p>", "JustifyLeft", true, ""},
      {"<p align=justify>a|b</p>", "JustifyFull", true, ""},
  };
  // Each case checks the latched state first, then the value through QueryCommandValue.
  for (const auto& c : cases) {
    Document doc;
    LoadMarked(doc, c.Markup);
    EXPECT_EQ(State(doc, c.Command), c.Latched) << c.Markup << " " << c.Command;
    OleVariant value;
    ASSERT_EQ(QueryCommandValue(doc, W(c.Command), &value), S_OK) << c.Markup << " " << c.Command;
    // An empty ValueText means a Boolean value equal to Latched, so "" with Latched true expects
    // "BOOL:true".
    const std::string expected = *c.ValueText ? c.ValueText : (c.Latched ? "BOOL:true" : "BOOL:false");
    // Worked values: #ff0000 reads I4:255 because a COLORREF keeps red in its low byte. #00ff00
    // reads 65280, which is 0xFF00. Size +2 reads 5, the default 3 plus 2, and unformatted text
    // reads 3. A selection with mixed colours, or with no font face, reads NULL.
    EXPECT_EQ(Describe(value), expected) << c.Markup << " " << c.Command;
  }
}

// The three readings of bold, italic and underline: the plain command latched when
// every character is formatted, the tri-state one when any is, and a mixed
// selection ninched.
TEST(MshtmlCommands, TriStateFlags) {
  const struct {
    const char* Markup;
    DWORD Plain, TriState;
    // The expected cmdf bits: 3 is supported and enabled, 7 adds latched (4), and 11 adds ninched
    // (8) instead.
    DWORD PlainFlags, TriFlags;
  } cases[] = {
      {"<p><b>[ab]</b></p>", IDM_BOLD, IDM_TRISTATEBOLD, 7, 7},
      {"<p>[a<b>b</b>]</p>", IDM_BOLD, IDM_TRISTATEBOLD, 11, 7},
      {"<p>[ab]</p>", IDM_BOLD, IDM_TRISTATEBOLD, 3, 3},
      {"<p>[a<em>b</em>]</p>", IDM_ITALIC, IDM_TRISTATEITALIC, 11, 7},
      {"<p><u>[ab]</u></p>", IDM_UNDERLINE, IDM_TRISTATEUNDERLINE, 7, 7},
  };
  for (const auto& c : cases) {
    Document doc;
    LoadMarked(doc, c.Markup);
    // Both commands are queried in one call; each cmdf starts at 0 and is filled in by
    // QueryStatus.
    OLECMD commands[2] = {{c.Plain, 0}, {c.TriState, 0}};
    ASSERT_EQ(QueryStatus(doc, &CGID_MSHTML, 2, commands, nullptr), S_OK);
    EXPECT_EQ(commands[0].cmdf, c.PlainFlags) << c.Markup;
    // For "[a<b>b</b>]", plain bold gives 11, ninched but not latched because not every character
    // is bold. Tri-state bold gives 7, latched because some character is bold.
    EXPECT_EQ(commands[1].cmdf, c.TriFlags) << c.Markup;
  }
}

// Bold at a caret changes nothing in the document and arms the format for typing,
// which the latched state shows; moving the caret forgets it.
TEST(MshtmlCommands, FormatAtACaretWaitsForTyping) {
  Document doc;
  LoadMarked(doc, "<p>ab|cd</p>");
  // The command is run by number in the engine's group, with no argument.
  ASSERT_EQ(Exec(doc, &CGID_MSHTML, IDM_BOLD, 0, nullptr, nullptr), S_OK);
  EXPECT_EQ(Body(doc), "<P>abcd</P>");
  EXPECT_TRUE(CommandFlags(doc, &CGID_MSHTML, IDM_BOLD) & OLECMDF_LATCHED);
  // The armed format is recorded under STRONG, the tag Bold writes over a selection in
  // EffectsByName.
  EXPECT_EQ(GetTypingFormats(doc).Add, std::vector<WideString>{u"STRONG"});
  EXPECT_FALSE(CanUndo(doc)) << "nothing changed, nothing to undo";
  // A collapsed selection at another unit counts as moving the caret and clears the armed format.
  SelectUnits(doc, 1, 1);
  EXPECT_TRUE(GetTypingFormats(doc).Add.empty());
  EXPECT_FALSE(CommandFlags(doc, &CGID_MSHTML, IDM_BOLD) & OLECMDF_LATCHED);
  // Inside bold text the caret's format is taken off for typing.
  LoadMarked(doc, "<p><b>ab|cd</b></p>");
  ASSERT_EQ(Exec(doc, &CGID_MSHTML, IDM_BOLD, 0, nullptr, nullptr), S_OK);
  // Inside bold text the toggle records a removal instead of an addition, and the state is no
  // longer latched.
  EXPECT_EQ(GetTypingFormats(doc).Remove, std::vector<WideString>{u"STRONG"});
  EXPECT_FALSE(CommandFlags(doc, &CGID_MSHTML, IDM_BOLD) & OLECMDF_LATCHED);
}

// Toggling twice gives back the markup it started from, and undo does as well.
TEST(MshtmlCommands, TogglesRoundTrip) {
  // Each command gets a fresh document, so a failure in one toggle cannot spill into the next.
  for (const char* command : {"Bold", "Italic", "Underline", "StrikeThrough", "SubScript", "SuperScript"}) {
    Document doc;
    LoadMarked(doc, "<p>one [two three] four</p>");
    ASSERT_EQ(ExecCommand(doc, W(command), false, nullptr, nullptr), S_OK);
    EXPECT_TRUE(State(doc, command)) << command;
    // The first toggle must keep the selection on the same text; otherwise the second toggle would
    // work on different characters.
    EXPECT_EQ(U(SelectionText(doc)), "two three") << command << ": the selection stays";
    ASSERT_EQ(ExecCommand(doc, W(command), false, nullptr, nullptr), S_OK);
    EXPECT_FALSE(State(doc, command)) << command;
    // The second toggle must remove every tag the first one added.
    EXPECT_EQ(Body(doc), "<P>one two three four</P>") << command;
  }
}

TEST(MshtmlCommands, EnabledStates) {
  const struct {
    const char* Markup;
    bool EditMode;
    const char* Command;
    // Whether the command should report OLECMDF_ENABLED for that markup and mode.
    bool Enabled;
  } cases[] = {
      {"<p>a[b]c</p>", true, "Copy", true},
      {"<p>a|bc</p>", true, "Copy", false},
      {"<p>a[b]c</p>", false, "Copy", true},
      {"<p>a[b]c</p>", true, "Cut", true},
      {"<p>a[b]c</p>", false, "Cut", false},
      {"<p>a|bc</p>", true, "Cut", false},
      {"<p>a[b]c</p>", false, "Bold", false},
      {"<p>a[b]c</p>", true, "Bold", true},
      {"<p>a[b]c</p>", true, "Unlink", false},
      {"<p><a href=x>a|b</a></p>", true, "Unlink", true},
      {"<p>a|b</p>", true, "Outdent", false},
      {"<blockquote>a|b</blockquote>", true, "Outdent", true},
      {"<p>a|b</p>", true, "RemoveFormat", false},
      {"<p>a|b</p>", true, "Undo", false},
      {"<p>a|b</p>", false, "SelectAll", true},
      {"<p>a|b</p>", true, "Indent", true},
      {"<p>a|b</p>", false, "Indent", false},
  };
  for (const auto& c : cases) {
    Document doc;
    LoadMarked(doc, c.Markup);
    // Only the browse-mode cases change the design mode; the others use the document in the mode
    // LoadMarked leaves it.
    if (!c.EditMode) doc.SetDesignMode(u"off");
    // For example, Copy stays enabled over a selection in browse mode while Cut does not. Copy is
    // disabled at a caret because there is nothing to copy.
    EXPECT_EQ(Enabled(doc, c.Command), c.Enabled) << c.Markup << " " << c.Command << " edit " << c.EditMode;
  }
}

TEST(MshtmlCommands, BrowseModeRefusesEdits) {
  Document doc;
  LoadMarked(doc, "<p>a[b]c</p>");
  doc.SetDesignMode(u"off");
  // By number, a disabled edit fails with OLECMDERR_E_DISABLED. By name, the same edit returns
  // S_OK and reports the refusal through done.
  EXPECT_EQ(Exec(doc, &CGID_MSHTML, IDM_BOLD, 0, nullptr, nullptr), OLECMDERR_E_DISABLED);
  // Preset to true so that the check below proves ExecCommand cleared it.
  bool done = true;
  EXPECT_EQ(ExecCommand(doc, u"Bold", false, nullptr, &done), S_OK);
  EXPECT_FALSE(done);
  EXPECT_EQ(Body(doc), "<P>abc</P>");
  // Only OLECMDF_SUPPORTED (1) remains: the command is known but not enabled.
  EXPECT_EQ(CommandFlags(doc, &CGID_MSHTML, IDM_BOLD), OLECMDF_SUPPORTED);
  // Select all is not an edit, so it still works in browse mode.
  EXPECT_EQ(Exec(doc, &CGID_MSHTML, IDM_SELECTALL, 0, nullptr, nullptr), S_OK);
  EXPECT_EQ(U(SelectionText(doc)), "abc");
}

TEST(MshtmlCommands, UnknownGroupsNumbersAndNames) {
  Document doc;
  LoadMarked(doc, "<p>a|b</p>");
  // A group GUID other than the engine's or the component's.
  const GUID other = MakeGuid("{00000000-0000-0000-0000-000000000001}");
  OLECMD command{IDM_BOLD, 0};
  EXPECT_EQ(QueryStatus(doc, &other, 1, &command, nullptr), OLECMDERR_E_UNKNOWNGROUP);
  EXPECT_EQ(Exec(doc, &other, IDM_BOLD, 0, nullptr, nullptr), OLECMDERR_E_UNKNOWNGROUP);
  EXPECT_EQ(Exec(doc, &CGID_MSHTML, 99999, 0, nullptr, nullptr), OLECMDERR_E_NOTSUPPORTED);
  // Preset cmdf 123 shows that QueryStatus overwrites the flags of an unknown number with 0 rather
  // than leaving them.
  command = {99999, 123};
  EXPECT_EQ(QueryStatus(doc, &CGID_MSHTML, 1, &command, nullptr), S_OK);
  EXPECT_EQ(command.cmdf, 0u);
  // A null command array is refused with E_POINTER even when the count is 1.
  EXPECT_EQ(QueryStatus(doc, &CGID_MSHTML, 1, nullptr, nullptr), E_POINTER);
  // A null group is the engine's.
  EXPECT_EQ(CommandFlags(doc, nullptr, IDM_BOLD), OLECMDF_SUPPORTED | OLECMDF_ENABLED);
  // The component's numbers are not the engine's.
  EXPECT_EQ(CommandFlags(doc, &CGID_DHTMLEDIT, IDM_BOLD), 0u);
  // Preset true so the check shows that an unknown name clears the out flag.
  bool flag = true;
  EXPECT_EQ(QueryCommandEnabled(doc, u"NoSuchCommand", &flag), OLECMDERR_E_NOTSUPPORTED);
  EXPECT_FALSE(flag);
  EXPECT_FALSE(QueryCommandSupported(doc, u"NoSuchCommand"));
  EXPECT_TRUE(QueryCommandSupported(doc, u"bold")) << "names ignore letter case";
  EXPECT_EQ(ExecCommand(doc, u"NoSuchCommand", false, nullptr, nullptr), OLECMDERR_E_NOTSUPPORTED);
  OleVariant v;
  EXPECT_EQ(QueryCommandValue(doc, u"NoSuchCommand", &v), OLECMDERR_E_NOTSUPPORTED);
}

// Arguments of the wrong type or out of range are refused and change nothing.
TEST(MshtmlCommands, BadArguments) {
  const struct {
    const char* Command;
    OleVariant Argument;
    HRESULT Expected;
  } cases[] = {
      {"FontSize", OleVariant(9), E_INVALIDARG},
      {"FontSize", OleVariant(-1), E_INVALIDARG},
      {"FontSize", OleVariant(u"big"), DISP_E_TYPEMISMATCH},
      {"FontSize", OleVariant(2.5), DISP_E_TYPEMISMATCH},
      {"FontSize", OleVariant::Missing(), E_INVALIDARG},
      {"ForeColor", OleVariant(u"notacolour"), E_INVALIDARG},
      {"ForeColor", OleVariant(0x1000000), E_INVALIDARG},
      {"ForeColor", OleVariant(true), DISP_E_TYPEMISMATCH},
      {"ForeColor", OleVariant::Missing(), E_INVALIDARG},
      {"FontName", OleVariant(3), DISP_E_TYPEMISMATCH},
      {"FormatBlock", OleVariant(u"Heading 9"), E_INVALIDARG},
      {"FormatBlock", OleVariant(1), DISP_E_TYPEMISMATCH},
      {"FormatBlock", OleVariant::Missing(), E_INVALIDARG},
      {"CreateLink", OleVariant(u""), E_INVALIDARG},
      {"CreateLink", OleVariant(7), DISP_E_TYPEMISMATCH},
      {"InsertImage", OleVariant(u""), E_INVALIDARG},
      {"InsertHorizontalRule", OleVariant(1), DISP_E_TYPEMISMATCH},
      {"Overwrite", OleVariant(u"yes"), DISP_E_TYPEMISMATCH},
  };
  // A fresh document per case, so each refusal is judged on untouched content.
  for (const auto& c : cases) {
    Document doc;
    LoadMarked(doc, "<p>a [b] c</p>");
    // Preset true so the check proves the refusal cleared it.
    bool done = true;
    EXPECT_EQ(ExecCommand(doc, W(c.Command), false, &c.Argument, &done), c.Expected) << c.Command;
    EXPECT_FALSE(done) << c.Command;
    // Beyond the HRESULT, a refused argument must leave the body, the modified flag and the undo
    // stack as loaded.
    EXPECT_EQ(Body(doc), "<P>a b c</P>") << c.Command;
    EXPECT_FALSE(IsModified(doc)) << c.Command;
    EXPECT_FALSE(CanUndo(doc)) << c.Command;
  }
  Document doc;
  LoadMarked(doc, "<p>a|b</p>");
  const OleVariant text(u"x");
  // A text value is a type mismatch for the dirty flag, and no value at all is invalid.
  EXPECT_EQ(Exec(doc, &CGID_MSHTML, IDM_SETDIRTY, 0, &text, nullptr), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(Exec(doc, &CGID_MSHTML, IDM_SETDIRTY, 0, nullptr, nullptr), E_INVALIDARG);
  // Asking for the block format list with no output variant is refused; the list has nowhere to
  // go.
  EXPECT_EQ(Exec(doc, &CGID_MSHTML, IDM_GETBLOCKFMTS, 0, nullptr, nullptr), E_INVALIDARG);
}

TEST(MshtmlCommands, BlockFormatList) {
  Document doc;
  LoadMarked(doc, "<p>a|b</p>");
  OleVariant out;
  ASSERT_EQ(Exec(doc, &CGID_MSHTML, IDM_GETBLOCKFMTS, 0, nullptr, &out), S_OK);
  // The list comes back as a one-dimensional safe array of strings.
  ASSERT_EQ(out.vt, VT_ARRAY | VT_BSTR);
  std::vector<std::string> names;
  // Preset to -1 so that a failed bound query leaves the loop empty.
  LONG high = -1;
  SafeArrayGetUBound(out.parray, 1, &high);
  for (LONG i = 0; i <= high; ++i) {
    BSTR s = nullptr;
    // The element comes back as a copy, which is freed after conversion.
    SafeArrayGetElement(out.parray, &i, &s);
    names.push_back(U(BstrToWide(s)));
    SysFreeString(s);
  }
  // Nine names at least: Normal at 0, Address at 2 and the six headings; the name at index 1 is
  // not checked.
  ASSERT_GE(names.size(), 9u);
  EXPECT_EQ(names[0], "Normal");
  EXPECT_EQ(names[2], "Address");
  // Heading n sits at index 2+n, so Heading 1 is at 3 and Heading 6 at 8.
  for (int level = 1; level <= 6; ++level) EXPECT_EQ(names[static_cast<size_t>(2 + level)], "Heading " + std::to_string(level));
  // Every name is one FormatBlock takes and then reads back.
  for (const std::string& name : names) {
    // Reloading before each name means every FormatBlock starts from a plain paragraph.
    LoadMarked(doc, "<p>a|b</p>");
    const OleVariant value(W(name));
    ASSERT_EQ(ExecCommand(doc, u"FormatBlock", false, &value, nullptr), S_OK) << name;
    OleVariant back;
    // The HRESULT is not checked; the read-back string is compared instead.
    QueryCommandValue(doc, u"FormatBlock", &back);
    // A name "Paragraph", where the list has it, is accepted but reads back as "Normal".
    const std::string expected = name == "Paragraph" ? "Normal" : name;
    EXPECT_EQ(U(BstrToWide(back.bstrVal)), expected);
  }
}

TEST(MshtmlCommands, SelectAllDeleteAndWordDelete) {
  Document doc;
  LoadMarked(doc, "<p>one two</p><p>three</p>");
  ASSERT_EQ(Exec(doc, &CGID_MSHTML, IDM_SELECTALL, 0, nullptr, nullptr), S_OK);
  // Paragraphs in the selection's text are separated by "\r\n".
  EXPECT_EQ(U(SelectionText(doc)), "one two\r\nthree");
  LoadMarked(doc, "<p>|one two three</p>");
  // From a caret at the start, the word delete takes "one " together with its trailing space.
  ASSERT_EQ(Exec(doc, &CGID_MSHTML, IDM_DELETEWORD, 0, nullptr, nullptr), S_OK);
  EXPECT_EQ(Body(doc), "<P>two three</P>");
  // A control selection deletes its element.
  LoadMarked(doc, "<p>a<img id=i src=x>b</p>");
  // A control selection of the image, so Delete removes the element rather than text.
  doc.GetSelection()->SelectControls({doc.GetElementById(u"i")});
  ASSERT_EQ(ExecCommand(doc, u"Delete", false, nullptr, nullptr), S_OK);
  EXPECT_EQ(Body(doc), "<P>ab</P>");
  // After the element is deleted, nothing remains selected.
  EXPECT_EQ(doc.GetSelection()->GetType(), u"None");
}

// A key over a selection that reaches from one paragraph into another takes the
// selected text out and joins what is left of the two paragraphs, as an editor does:
// the text after the selection goes on in the first paragraph, where the key's own
// edit then happens. The caret stands where the typing goes on ("|" in Then).
TEST(MshtmlCommands, KeysOverASelectionAcrossParagraphsJoinThem) {
  const struct {
    const char* Name;
    const char* Marked;
    KeyEdit Key;
    const char* Text;
    const char* Body;
    // A null Then skips the typing check for that case.
    const char* Then;  // typing "|" after the key
  } cases[] = {
      {"typing", "<p>ab[c</p><p>de]f</p>", KeyEdit::Type, "X", "<P>abXf</P>", "<P>abX|f</P>"},
      {"typing over three paragraphs", "<p>a[b</p><p>mid</p><p>c]d</p>", KeyEdit::Type, "X", "<P>aXd</P>",
       "<P>aX|d</P>"},
      {"typing over whole paragraphs", "<p>[ab</p><p>cd]</p><p>ef</p>", KeyEdit::Type, "X",
       "<P>X</P>\r\n<P>ef</P>", "<P>X|</P>\r\n<P>ef</P>"},
      {"typing into a heading", "<h1>ti[tle</h1><p>bo]dy</p>", KeyEdit::Type, "X", "<H1>tiXdy</H1>",
       "<H1>tiX|dy</H1>"},
      {"typing keeps formatting", "<p><b>ab[c</b></p><p><i>de]f</i></p>", KeyEdit::Type, "X",
       "<P><B>abX</B><I>f</I></P>", "<P><B>abX|</B><I>f</I></P>"},
      {"Enter", "<p>ab[c</p><p>de]f</p>", KeyEdit::SplitParagraph, "", "<P>ab</P>\r\n<P>f</P>",
       "<P>ab</P>\r\n<P>|f</P>"},
      {"Shift+Enter", "<p>ab[c</p><p>de]f</p>", KeyEdit::LineBreak, "", "<P>ab<BR>f</P>", "<P>ab<BR>|f</P>"},
      {"Backspace", "<p>ab[c</p><p>de]f</p>", KeyEdit::DeleteBackward, "", "<P>abf</P>", "<P>ab|f</P>"},
      {"Delete", "<p>ab[c</p><p>de]f</p>", KeyEdit::DeleteForward, "", "<P>abf</P>", "<P>ab|f</P>"},
      {"Delete over three paragraphs", "<p>a[b</p><p>mid</p><p>c]d</p>", KeyEdit::DeleteForward, "",
       "<P>ad</P>", "<P>a|d</P>"},
      {"Delete to a paragraph's end", "<p>a[b</p><p>cd]</p><p>ef</p>", KeyEdit::DeleteForward, "",
       "<P>a</P>\r\n<P>ef</P>", "<P>a|</P>\r\n<P>ef</P>"},
      {"Backspace over the last paragraphs", "<p>x</p><p>[ab</p><p>cd]</p>", KeyEdit::DeleteBackward, "",
       "<P>x</P>\r\n<P>&nbsp;</P>", "<P>x</P>\r\n<P>|</P>"},
      // Within one paragraph nothing is joined.
      {"typing within a paragraph", "<p>a[b]c</p><p>d</p>", KeyEdit::Type, "X", "<P>aXc</P>\r\n<P>d</P>",
       "<P>aX|c</P>\r\n<P>d</P>"},
      // A cell's paragraph is not joined to text outside its table.
      {"into a table", "<p>a[b</p><table><tr><td>c]d</td></tr></table>", KeyEdit::Type, "X",
       "<P>aX</P>\r\n<TABLE>\r\n<TBODY>\r\n<TR>\r\n<TD>d</TD></TR></TBODY></TABLE>", nullptr},
  };
  for (const auto& c : cases) {
    // Labels every failure in the loop with the case's name.
    SCOPED_TRACE(c.Name);
    Document doc;
    LoadMarked(doc, c.Marked);
    // Text matters only for KeyEdit::Type; the other keys get an empty string.
    ASSERT_EQ(ExecKeyEdit(doc, c.Key, W(c.Text)), S_OK);
    EXPECT_EQ(Body(doc), c.Body);
    if (!c.Then) continue;
    // Typing "|" marks where the caret stood after the key, so Then shows both the text and the
    // caret.
    ASSERT_EQ(ExecKeyEdit(doc, KeyEdit::Type, u"|"), S_OK);
    EXPECT_EQ(Body(doc), c.Then);
  }
}

// Inserts put their element at the caret and the caret after it; the id given is
// the element's, and a selection is replaced.
TEST(MshtmlCommands, InsertCommandsByNumber) {
  const struct {
    DWORD Id;
    const char* Argument;
    const char* Body;
  } cases[] = {
      {IDM_HORIZONTALLINE, "", "<P>a</P>\r\n<HR>\r\n<P>b</P>"},
      {IDM_DIVISION, "d1", "<P>a</P>\r\n<DIV id=d1></DIV>\r\n<P>b</P>"},
      {IDM_LINEBREAKNORMAL, "", "<P>a<BR>b</P>"},
      {IDM_LINEBREAKLEFT, "", "<P>a<BR clear=left>b</P>"},
      {IDM_LINEBREAKRIGHT, "", "<P>a<BR clear=right>b</P>"},
      {IDM_LINEBREAKBOTH, "", "<P>a<BR clear=all>b</P>"},
      {IDM_NONBREAK, "", "<P>a&nbsp;b</P>"},
      {IDM_TEXTBOX, "t1", "<P>a<INPUT id=t1>b</P>"},
      {IDM_TEXTAREA, "t2", "<P>a<TEXTAREA id=t2></TEXTAREA>b</P>"},
      {IDM_CHECKBOX, "c", "<P>a<INPUT id=c type=checkbox>b</P>"},
      {IDM_RADIOBUTTON, "r", "<P>a<INPUT id=r type=radio>b</P>"},
      {IDM_DROPDOWNBOX, "d", "<P>a<SELECT id=d></SELECT>b</P>"},
      {IDM_LISTBOX, "l", "<P>a<SELECT id=l size=2></SELECT>b</P>"},
      {IDM_BUTTON, "b1", "<P>a<BUTTON id=b1></BUTTON>b</P>"},
      {IDM_IFRAME, "f", "<P>a<IFRAME id=f></IFRAME>b</P>"},
      {IDM_MARQUEE, "m", "<P>a<MARQUEE id=m></MARQUEE>b</P>"},
  };
  for (const auto& c : cases) {
    Document doc;
    // Every insert runs over the selected "x", so each expected body shows that the "x" is gone.
    LoadMarked(doc, "<p>a[x]b</p>");
    // An empty argument gives the element no id, as the HR and BR rows show.
    const OleVariant argument(W(c.Argument));
    // Checked before running, so a disabled insert fails here rather than in the body comparison.
    ASSERT_TRUE(CommandFlags(doc, &CGID_MSHTML, c.Id) & OLECMDF_ENABLED) << c.Id;
    ASSERT_EQ(Exec(doc, &CGID_MSHTML, c.Id, 0, &argument, nullptr), S_OK) << c.Id;
    EXPECT_EQ(Body(doc), c.Body) << c.Id;
    // After the insert the caret stands after the element; no text or control stays selected.
    EXPECT_EQ(doc.GetSelection()->GetType(), u"None") << c.Id;
  }
}

// A quote in an id, a "<" in a class or a caption stays data: nothing the argument
// holds becomes markup.
TEST(MshtmlCommands, ArgumentsNeverBecomeMarkup) {
  Document doc;
  LoadMarked(doc, "<p>a|b</p>");
  // An id containing a quote and a script tag; it must stay inside the attribute.
  const OleVariant id(u"x\"><script>y</script>");
  ASSERT_EQ(Exec(doc, &CGID_MSHTML, IDM_HORIZONTALLINE, 0, &id, nullptr), S_OK);
  EXPECT_TRUE(doc.GetElementsByTagName(u"SCRIPT").empty());
  // The id reads back character for character, so the text was stored as data, not parsed.
  EXPECT_EQ(U(doc.GetElementsByTagName(u"HR").front()->GetId()), "x\"><script>y</script>");
  const OleVariant href(u"http://x/\"><b>y</b>");
  LoadMarked(doc, "<p>[ab]</p>");
  ASSERT_EQ(ExecCommand(doc, u"CreateLink", false, &href, nullptr), S_OK);
  // The same holds for a link target: the bold tag inside the href makes no B element.
  EXPECT_TRUE(doc.GetElementsByTagName(u"B").empty());
}

TEST(MshtmlCommands, OverwriteModifiedAndViewSwitches) {
  Document doc;
  LoadMarked(doc, "<p>a|b</p>");
  EXPECT_FALSE(IsOverwriteMode(doc));
  const OleVariant on(true), off(false);
  // A true value switches overwrite mode on; the named Overwrite state then latches.
  ASSERT_EQ(Exec(doc, &CGID_MSHTML, IDM_OVERWRITE, 0, &on, nullptr), S_OK);
  EXPECT_TRUE(IsOverwriteMode(doc));
  EXPECT_TRUE(State(doc, "Overwrite"));
  ASSERT_EQ(ExecCommand(doc, u"Overwrite", false, nullptr, nullptr), S_OK);
  EXPECT_FALSE(IsOverwriteMode(doc)) << "without a value it toggles";

  EXPECT_FALSE(IsModified(doc));
  // A clean document reports supported and enabled (3); once dirty, the flag is also latched.
  EXPECT_EQ(CommandFlags(doc, &CGID_MSHTML, IDM_SETDIRTY), OLECMDF_SUPPORTED | OLECMDF_ENABLED);
  ASSERT_EQ(Exec(doc, &CGID_MSHTML, IDM_SETDIRTY, 0, &on, nullptr), S_OK);
  EXPECT_TRUE(IsModified(doc));
  EXPECT_TRUE(CommandFlags(doc, &CGID_MSHTML, IDM_SETDIRTY) & OLECMDF_LATCHED);
  ASSERT_EQ(Exec(doc, &CGID_MSHTML, IDM_SETDIRTY, 0, &off, nullptr), S_OK);
  EXPECT_FALSE(IsModified(doc));
  // An edit sets the flag; a load clears it.
  SelectUnits(doc, 0, 2);
  ASSERT_EQ(ExecCommand(doc, u"Bold", false, nullptr, nullptr), S_OK);
  EXPECT_TRUE(IsModified(doc));
  // A load starts a new document and clears the modified flag.
  doc.LoadHTML(u"<p>new</p>");
  EXPECT_FALSE(IsModified(doc));

  ASSERT_EQ(Exec(doc, &CGID_MSHTML, IDM_SHOWCOMMENTGLYPHS, 0, &on, nullptr), S_OK);
  ASSERT_EQ(Exec(doc, &CGID_MSHTML, IDM_SHOWLINEBREAKGLYPHS, 0, &on, nullptr), S_OK);
  ASSERT_EQ(Exec(doc, &CGID_MSHTML, IDM_SHOWZEROBORDERS, 0, &on, nullptr), S_OK);
  ASSERT_EQ(Exec(doc, &CGID_MSHTML, IDM_OVERRIDECURSOR, 0, &on, nullptr), S_OK);
  const OleVariant glyphs(u"table text");
  ASSERT_EQ(Exec(doc, &CGID_MSHTML, IDM_REPLACEGLYPHTABLE, 0, &glyphs, nullptr), S_OK);
  // The fifth text-size command: TextSize reads 4 and only BASELINEFONT5 latches, so the size
  // counts from 0 at BASELINEFONT1.
  ASSERT_EQ(Exec(doc, &CGID_MSHTML, IDM_BASELINEFONT1 + 4, 0, nullptr, nullptr), S_OK);
  ViewSwitches view = GetViewSwitches(doc);
  EXPECT_TRUE(view.ShowCommentGlyphs && view.ShowLineBreakGlyphs && view.ShowZeroBorders && view.CursorOverridden);
  EXPECT_EQ(U(view.GlyphTable), "table text");
  EXPECT_EQ(view.TextSize, 4);
  EXPECT_TRUE(CommandFlags(doc, &CGID_MSHTML, IDM_BASELINEFONT5) & OLECMDF_LATCHED);
  EXPECT_FALSE(CommandFlags(doc, &CGID_MSHTML, IDM_BASELINEFONT1) & OLECMDF_LATCHED);
  ASSERT_EQ(Exec(doc, &CGID_MSHTML, IDM_EMPTYGLYPHTABLE, 0, nullptr, nullptr), S_OK);
  ASSERT_EQ(Exec(doc, &CGID_MSHTML, IDM_SHOWCOMMENTGLYPHS, 0, &off, nullptr), S_OK);
  view = GetViewSwitches(doc);
  EXPECT_TRUE(view.GlyphTable.empty());
  EXPECT_FALSE(view.ShowCommentGlyphs);
  // None of the view switches or text sizes above leave an undo step.
  EXPECT_FALSE(CanUndo(doc)) << "view switches are no edits";
}

}  // namespace

namespace {

// A document before its first load has no body and nothing to edit: the edits are
// disabled and refuse, and nothing breaks.
TEST(MshtmlCommands, ADocumentWithoutABody) {
  Document doc;
  // Design mode is switched on explicitly, so the disabled states below come from the missing
  // body, not from browse mode.
  doc.SetDesignMode(u"on");
  ASSERT_EQ(doc.GetBody(), nullptr);
  const char* names[] = {"Bold", "InsertHorizontalRule", "InsertImage", "CreateLink", "Delete", "Paste",
                         "JustifyCenter", "FormatBlock", "InsertOrderedList", "Indent", "InsertParagraph",
                         "SelectAll", "DirRTL", "ForeColor", "Unselect"};
  for (const char* name : names) {
    EXPECT_FALSE(Enabled(doc, name)) << name;
    // The same text value goes to every command, including ones that take no argument or a number;
    // none may break on it.
    const OleVariant value(u"x");
    bool done = true;
    EXPECT_EQ(ExecCommand(doc, W(name), false, &value, &done), S_OK) << name;
    EXPECT_FALSE(done) << name;
    OleVariant state;
    // Reading a value without a body still succeeds; only the edits themselves are refused.
    EXPECT_EQ(QueryCommandValue(doc, W(name), &state), S_OK) << name;
  }
  const OleVariant args;
  // The component's insert-table command, run by number with an empty variant argument, is
  // disabled as well.
  EXPECT_EQ(Exec(doc, &CGID_DHTMLEDIT, DECMD_INSERTTABLE, 0, &args, nullptr), OLECMDERR_E_DISABLED);
}

}  // namespace
