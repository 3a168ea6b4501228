// Table editing on the document (the browser-host control's table commands): rows,
// columns and cells at a caret or across a selection, nested tables, spans kept
// whole when cells are split and merged, undo.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "html/ProfDHTMLEditDocTables.h"
#include "platform/mshtml/TextRange.h"
#include "platform/mshtml/Undo.h"
#include "platform/rtl/CodePage.h"
#include "tests/html/HtmlControlFixture.h"

using namespace mshtml;

using htmltest::U;

// The fixture keeps one Document loaded from markup in design mode. Its helpers place a caret or
// selection by cell text and write the tables out as a shape string. Each case compares this
// shape, or the body markup, before and after a table command.
class DocTables : public testing::Test {
 protected:
  void Load(const std::string& html) {
    doc.LoadHTML(AnsiToWide(html));
    // Design mode is switched on after every load, so the table commands act on an editable
    // document.
    doc.SetDesignMode(u"on");
  }
  // The element whose own text is the needle.
  Element* Cell(const std::string& text) {
    // Cell text must match exactly. The outer cell in a nested table has the inner cells' text
    // inside it, so a substring test would return it instead of the inner cell.
    for (Element* e : doc.GetAll())
      if ((e->GetTagName() == u"TD" || e->GetTagName() == u"TH") && U(e->GetInnerText()) == text) return e;
    return nullptr;
  }
  // The caret is moved one character in from the text's start, so it sits inside the cell's text
  // rather than at its edge.
  void CaretIn(Element* e) {
    auto range = doc.CreateTextRange();
    range->MoveToElementText(e);
    range->Collapse(true);
    range->Move(u"character", 1);
    doc.GetSelection()->Select(*range);
  }
  // From the start of one element's text to the end of another's.
  void SelectFromTo(Element* a, Element* b, Integer trimEnd = 0) {
    auto first = doc.CreateTextRange();
    first->MoveToElementText(a);
    auto last = doc.CreateTextRange();
    last->MoveToElementText(b);
    // The range's end is pulled back by trimEnd. For example, 1 on "cd" ends before "d", leaving
    // that cell only partly selected.
    first->SetRange(first->GetStart(), last->GetEnd() - trimEnd);
    doc.GetSelection()->Select(*first);
  }
  // From a character into one element's text to a character before the end of another's.
  void SelectInside(Element* a, Integer skipStart, Element* b, Integer trimEnd) {
    auto first = doc.CreateTextRange();
    first->MoveToElementText(a);
    auto last = doc.CreateTextRange();
    last->MoveToElementText(b);
    // skipStart moves the start in from the first cell. For example, 1 on "one" starts at "ne", so
    // "one" is only partly covered.
    first->SetRange(first->GetStart() + skipStart, last->GetEnd() - trimEnd);
    doc.GetSelection()->Select(*first);
  }
  // The tables as rows of cell texts: rows apart by "/", cells by ",", a column span
  // as "*n" and a row span as "^n" after the text; "-" for no table.
  std::string Shape() {
    std::string out;
    // Tables are listed in document order, nested ones included. For example, a first row of a
    // two-column-wide "one" then "two", with a second row "a","b", gives "[one*2,two/a,b]".
    for (Element* t : doc.GetElementsByTagName(u"table")) {
      if (!out.empty()) out += " ";
      std::string rows;
      for (Element* r : t->AsTable()->GetRows()) {
        if (!rows.empty()) rows += "/";
        std::string cells;
        for (Element* c : r->AsTableRow()->GetCells()) {
          if (!cells.empty()) cells += ",";
          cells += U(c->GetInnerText());
          if (c->AsTableCell()->GetColSpan() > 1) cells += "*" + std::to_string(c->AsTableCell()->GetColSpan());
          // Column span is written before row span, so a cell spanning two columns and two rows
          // reads "onetwo*2^2".
          if (c->AsTableCell()->GetRowSpan() > 1) cells += "^" + std::to_string(c->AsTableCell()->GetRowSpan());
        }
        rows += cells;
      }
      out += "[" + rows + "]";
    }
    return out.empty() ? "-" : out;
  }
  // The body markup serves as the exact before-and-after snapshot for refused commands and for
  // undo.
  std::string Body() { return U(doc.GetBody()->GetInnerHTML()); }
  size_t Count(const char16_t* tag) { return doc.GetElementsByTagName(tag).size(); }
  Document doc;
};

namespace {

// The outer table has one row holding "o1" and a cell that contains a two-by-two inner table, "i1"
// to "i4".
const char kNested[] =
    "<table id=outer><tr><td>o1</td><td><table id=inner><tr><td>i1</td><td>i2</td></tr>"
    "<tr><td>i3</td><td>i4</td></tr></table></td></tr></table>";

}  // namespace

TEST_F(DocTables, DeletingACellInANestedTableKeepsTheOuterCell) {
  Load(kNested);
  CaretIn(Cell("i1"));
  ASSERT_TRUE(profdoc::CanTableDeleteCell(doc));
  ASSERT_TRUE(profdoc::TableDeleteCell(doc));
  // Deleting "i1" touches only the inner table: "o1", "i2" and both tables remain.
  EXPECT_EQ(Cell("i1"), nullptr);
  EXPECT_NE(Cell("o1"), nullptr);
  EXPECT_NE(Cell("i2"), nullptr);
  EXPECT_EQ(Count(u"table"), 2u);
  ASSERT_TRUE(Undo(doc));
  EXPECT_NE(Cell("i1"), nullptr);
}

TEST_F(DocTables, RowColumnAndCellCommandsWorkOnTheInnermostTable) {
  Load(kNested);
  CaretIn(Cell("i2"));
  ASSERT_TRUE(profdoc::TableInsertCell(doc));
  // Inserting a cell at "i2" brings the inner table from 4 to 5 cells. The outer table's count
  // stays 2, so it does not include the nested cells.
  EXPECT_EQ(doc.GetElementById(u"inner")->AsTable()->GetCells().size(), 5u);
  EXPECT_EQ(doc.GetElementById(u"outer")->AsTable()->GetCells().size(), 2u);
  CaretIn(Cell("i3"));
  ASSERT_TRUE(profdoc::TableInsertRow(doc));
  EXPECT_EQ(doc.GetElementById(u"inner")->AsTable()->GetRows().size(), 3u);
  // The inserted column is deleted again, then the row, so the inner table returns to 2 rows and
  // the outer one stays at 1.
  ASSERT_TRUE(profdoc::TableInsertColumn(doc));
  ASSERT_TRUE(profdoc::TableDeleteColumn(doc));
  ASSERT_TRUE(profdoc::TableDeleteRow(doc));
  EXPECT_EQ(doc.GetElementById(u"inner")->AsTable()->GetRows().size(), 2u);
  EXPECT_EQ(doc.GetElementById(u"outer")->AsTable()->GetRows().size(), 1u);
}

TEST_F(DocTables, InsertRowCopiesTheCellFormatsIncludingSpans) {
  Load("<table><tr><td>a</td><td>b</td></tr><tr><td colspan=2 align=right bgcolor=#00ff00>c</td></tr></table>");
  CaretIn(Cell("c"));
  ASSERT_TRUE(profdoc::TableInsertRow(doc));
  auto* table = doc.GetElementsByTagName(u"table")[0]->AsTable();
  ASSERT_EQ(table->GetRows().size(), 3u);
  // The cell at row index 1 must carry "c"'s colspan 2, align and background colour.
  Element* made = table->GetRows()[1]->AsTableRow()->GetCells().at(0);
  EXPECT_EQ(made->AsTableCell()->GetColSpan(), 2);
  EXPECT_EQ(U(made->GetAttribute(u"align").value_or(u"")), "right");
  EXPECT_EQ(U(made->GetAttribute(u"bgColor").value_or(u"")), "#00ff00");
}

TEST_F(DocTables, DeletingTheOnlyRowRemovesTheTableButTheLastCellKeepsIt) {
  Load("<p>x</p><table><tr><td>a</td></tr></table>");
  CaretIn(Cell("a"));
  // Deleting a table's only row removes the whole table. Deleting its only cell instead leaves the
  // table with no rows at all.
  ASSERT_TRUE(profdoc::TableDeleteRow(doc));
  EXPECT_EQ(Count(u"table"), 0u);
  Load("<p>x</p><table><tr><td>a</td></tr></table>");
  CaretIn(Cell("a"));
  ASSERT_TRUE(profdoc::TableDeleteCell(doc));
  EXPECT_EQ(Count(u"table"), 1u);
  EXPECT_EQ(Count(u"tr"), 0u);
}

TEST_F(DocTables, SplittingWidensTheOtherRowsAndTheNewCellCoversOneColumn) {
  Load("<table><tr><td>a</td><td>b</td><td>c</td></tr><tr><td>d</td><td>e</td><td>f</td></tr>"
       "<tr><td>g</td><td>h</td><td>i</td></tr></table>");
  CaretIn(Cell("a"));
  ASSERT_TRUE(profdoc::TableSplitCell(doc));
  auto* table = doc.GetElementsByTagName(u"table")[0]->AsTable();
  // Splitting "a" gives row 0 four cells. "d" and "g" widen to colspan 2 so every row keeps its
  // column count.
  EXPECT_EQ(table->GetRows()[0]->AsTableRow()->GetCells().size(), 4u);
  EXPECT_EQ(Cell("d")->AsTableCell()->GetColSpan(), 2);
  EXPECT_EQ(Cell("g")->AsTableCell()->GetColSpan(), 2);
  // A wide cell split: the new cell covers one column, not the wide cell's span.
  Load("<table><tr><td colspan=3>a</td></tr><tr><td>d</td><td>e</td><td>f</td></tr></table>");
  CaretIn(Cell("a"));
  ASSERT_TRUE(profdoc::TableSplitCell(doc));
  // The piece at index 1 spans one column, not the three of the original cell.
  Element* made = doc.GetElementsByTagName(u"tr")[0]->AsTableRow()->GetCells().at(1);
  EXPECT_EQ(made->AsTableCell()->GetColSpan(), 1);
}

TEST_F(DocTables, MergingKeepsTheRowsWidthAndNeedsWholeCells) {
  Load("<table><tr><td>a</td><td colspan=2>b</td><td>c</td></tr><tr><td>d</td><td>e</td><td>f</td><td>g</td></tr>"
       "</table>");
  // The first row is 1 + 2 + 1 = 4 columns wide, like the four-cell second row.
  CaretIn(Cell("a"));
  EXPECT_FALSE(profdoc::CanTableMergeCells(doc));  // a caret in one cell
  SelectFromTo(Cell("a"), Cell("b"));
  ASSERT_TRUE(profdoc::CanTableMergeCells(doc));
  ASSERT_TRUE(profdoc::TableMergeCells(doc));
  Element* merged = Cell("ab");
  ASSERT_NE(merged, nullptr) << Body();
  // "a" (1) and "b" (2) merge into one cell of colspan 3, so with "c" the row stays 4 columns
  // wide.
  EXPECT_EQ(merged->AsTableCell()->GetColSpan(), 3);  // 1 + the merged cell's 2
  EXPECT_NE(Cell("c"), nullptr);
  // A cell only partly selected is not merged.
  Load("<table><tr><td>ab</td><td>cd</td></tr></table>");
  // Trimming 1 leaves "cd" partly selected. The merge is refused and both cells stay.
  SelectFromTo(Cell("ab"), Cell("cd"), 1);
  EXPECT_FALSE(profdoc::TableMergeCells(doc));
  EXPECT_EQ(Count(u"td"), 2u);
}

// Over a selection, the cells whose whole text it covers are the ones deleted or
// merged, and only those: a cell partly selected or after the selection stays, also
// once the cells before it have gone. One undo puts the body back.
TEST_F(DocTables, DeletingAndMergingTakeExactlyTheWhollySelectedCells) {
  enum Op { Delete, Merge };
  const struct {
    Op Command;
    const char* Markup;
    const char* From;  // the selection: from From's text, SkipStart characters in,
    Integer SkipStart;
    const char* To;  // to To's text's end, less TrimEnd characters
    Integer TrimEnd;
    bool Result;
    const char* Shape;
  } cases[] = {
      {Delete, "<table><tr><td>one</td><td>two</td><td>three</td></tr></table>", "one", 0, "two", 0, true, "[three]"},
      {Delete, "<table><tr><td>one</td></tr><tr><td>two</td></tr><tr><td>three</td></tr></table>", "one", 0, "two", 0,
       true, "[three]"},
      {Delete, "<table><tr><td>one</td><td>two</td><td>three</td><td>four</td></tr></table>", "one", 0, "four", 1, true,
       "[four]"},
      {Delete, "<table><tr><td>one</td><td>two</td><td>three</td></tr></table>", "one", 1, "three", 0, true, "[one]"},
      {Delete, "<table><tr><td>one</td><td>two</td><td>three</td><td>four</td></tr></table>", "two", 0, "three", 0,
       true, "[one,four]"},
      {Delete,
       "<table><tr><td colspan=2>one</td><td>two</td><td>three</td></tr><tr><td>a</td><td>b</td><td>c</td>"
       "<td>d</td></tr></table>",
       "one", 0, "two", 0, true, "[three/a,b,c,d]"},
      {Delete,
       "<table><tr><td rowspan=2>one</td><td>two</td></tr><tr><td>three</td></tr><tr><td>four</td>"
       "<td>five</td></tr></table>",
       "two", 0, "three", 0, true, "[one^2/four,five]"},
      {Delete,
       "<table><tr><td>one</td><td rowspan=2>two</td></tr><tr><td>three</td></tr><tr><td>four</td>"
       "<td>five</td></tr></table>",
       "one", 0, "four", 0, true, "[five]"},
      {Delete, "<table><tr><td>one</td><td>two</td></tr></table>", "one", 1, "two", 1, false, "[one,two]"},
      {Merge, "<table><tr><td>one</td><td>two</td><td>three</td><td>four</td></tr></table>", "one", 0, "four", 1, true,
       "[onetwothree*3,four]"},
      {Merge, "<table><tr><td>one</td><td>two</td><td>three</td><td>four</td></tr></table>", "two", 0, "three", 0, true,
       "[one,twothree*2,four]"},
      {Merge, "<table><tr><td>one</td><td>two</td><td>three</td><td>four</td></tr></table>", "one", 1, "four", 0, true,
       "[one,twothreefour*3]"},
      {Merge,
       "<table><tr><td>one</td><td colspan=2>two</td><td>three</td><td>four</td></tr><tr><td>a</td><td>b</td>"
       "<td>c</td><td>d</td><td>e</td></tr></table>",
       "one", 0, "three", 1, true, "[onetwo*3,three,four/a,b,c,d,e]"},
      {Merge, "<table><tr><td rowspan=2>one</td><td>two</td><td>three</td></tr><tr><td>a</td><td>b</td></tr></table>",
       "one", 0, "two", 0, true, "[onetwo*2^2,three/a,b]"},
      {Merge, "<table><tr><td>one</td><td>two</td><td>three</td></tr></table>", "one", 1, "three", 1, false,
       "[one,two,three]"},
  };
  // A refused command must leave the body exactly as it was. A successful one must be fully
  // reversed by a single Undo.
  for (const auto& c : cases) {
    const std::string what = std::string(c.Command == Delete ? "delete " : "merge ") + c.Markup;
    Load(c.Markup);
    const std::string before = Body();
    SelectInside(Cell(c.From), c.SkipStart, Cell(c.To), c.TrimEnd);
    const bool result = c.Command == Delete ? profdoc::TableDeleteCell(doc) : profdoc::TableMergeCells(doc);
    EXPECT_EQ(result, c.Result) << what;
    EXPECT_EQ(Shape(), c.Shape) << what;
    if (!c.Result) {
      EXPECT_EQ(Body(), before) << what;
      continue;
    }
    ASSERT_TRUE(Undo(doc)) << what;
    EXPECT_EQ(Body(), before) << what;
  }
}

TEST_F(DocTables, AControlSelectionOrACaretOutsideFindsNothing) {
  Load("<p>x<img src=a.png></p><table><tr><td>a</td></tr></table>");
  // With an image selected as a control, no table command is offered.
  doc.GetSelection()->SelectControls({doc.GetElementsByTagName(u"img")[0]});
  EXPECT_FALSE(profdoc::CanTableInsertRow(doc));
  EXPECT_FALSE(profdoc::CanTableDeleteCell(doc));
  EXPECT_FALSE(profdoc::IsTableSelected(doc));
  // With the table itself selected as a control, it counts as selected but offers no cell to
  // split.
  doc.GetSelection()->SelectControls({doc.GetElementsByTagName(u"table")[0]});
  EXPECT_TRUE(profdoc::IsTableSelected(doc));
  EXPECT_FALSE(profdoc::CanTableSplitCell(doc));
  auto range = doc.CreateTextRange();
  // A caret at position 0 lies in the paragraph before the table, so every command refuses and the
  // body is unchanged.
  range->SetRange(0, 0);
  doc.GetSelection()->Select(*range);
  const std::string before = Body();
  EXPECT_FALSE(profdoc::TableInsertRow(doc));
  EXPECT_FALSE(profdoc::TableDeleteCell(doc));
  EXPECT_FALSE(profdoc::TableMergeCells(doc));
  EXPECT_EQ(Body(), before);
}

TEST_F(DocTables, NewTableMarkupEscapesItsCaption) {
  TProfDHTMLEditTableAttrs attrs;
  TProfDHTMLEditTableCellAttrs cell;
  // The arguments give rows first, then columns, so (2, 3) builds two rows of three empty cells.
  // Default attributes give border 1, spacing 1, padding 1 and width 75%. An empty caption adds no
  // CAPTION element.
  EXPECT_EQ(U(profdoc::TableInsertHtml(2, 3, u"", attrs, cell)),
            "<TABLE border=1 cellSpacing=1 cellPadding=1 width=75%><TBODY><TR><TD></TD><TD></TD><TD></TD></TR>"
            "<TR><TD></TD><TD></TD><TD></TD></TR></TBODY></TABLE>");
  // The caption text is escaped, so "<", ">" and "&" appear as entities rather than markup.
  const std::string html = U(profdoc::TableInsertHtml(1, 1, u"a<b>&c", attrs, cell));
  EXPECT_NE(html.find("<CAPTION>a&lt;b&gt;&amp;c</CAPTION>"), std::string::npos) << html;
}
