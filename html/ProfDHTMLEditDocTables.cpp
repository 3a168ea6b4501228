// Table editing on the document: the walks from the selection to the table parts it
// lies in, and the commands built on them.
#include "html/ProfDHTMLEditDocTables.h"

#include <memory>
#include <vector>

#include "html/HtmlUtils.h"
#include "platform/mshtml/TextRange.h"
#include "platform/mshtml/Undo.h"

using namespace mshtml;

namespace profdoc {

namespace {

// Compares the tag name without regard to case; a null element gives false, so callers can pass a
// parent or selection element without checking it first.
bool TagIs(const Element* e, const char16_t* tag) { return e && WideSameText(e->GetTagName(), tag); }
// Both data cells (TD) and header cells (TH) count as cells.
bool IsCell(const Element* e) { return TagIs(e, u"TD") || TagIs(e, u"TH"); }

// The table parts around the selection, innermost first met. A control selection
// finds nothing.
struct Walk {
  // The innermost cell met before any row, or null.
  TableCellElement* Cell = nullptr;
  // The first row met on the way up, or null.
  TableRowElement* Row = nullptr;
  // The first TABLE met; the walk stops there, so outer tables are never reached.
  TableElement* Table = nullptr;
  // Set when the selection is a control selection; then Cell, Row and Table stay null.
  bool Control = false;
};

// Writes *control before anything else, so the caller's flag is set even when no element comes
// back. The result is null for a control selection or when no text range can be made.
Element* SelectionParent(Document& document, bool* control) {
  Selection* selection = document.GetSelection();
  *control = selection->GetType() == u"Control";
  if (*control) return nullptr;
  std::unique_ptr<TextRange> range = selection->CreateRange();
  return range ? range->GetParentElement() : nullptr;
}

// Up to the first TABLE, noting the first row and cell on the way. The walk that
// deletes cells uses it too: it keeps the innermost cell, so a caret in a nested
// table never deletes the outer cell that holds that table.
Walk ToTable(Document& document) {
  Walk w;
  for (Element* e = SelectionParent(document, &w.Control); e; e = e->GetParentElement()) {
    // A cell is taken only while no cell and no row have been met, so only a cell lying below the
    // first row on the way up is ever kept.
    if (IsCell(e) && !w.Cell && !w.Row) w.Cell = e->AsTableCell();
    if (TagIs(e, u"TR") && !w.Row) w.Row = e->AsTableRow();
    // Table stays null when no TABLE encloses the selection, which every Can... check below treats
    // as "not in a table".
    if (TagIs(e, u"TABLE")) {
      w.Table = e->AsTable();
      break;
    }
  }
  return w;
}

// Up to the first TBODY or TABLE: whether a cell was met, and the row.
Walk ToBody(Document& document) {
  Walk w;
  // Stops before TBODY or TABLE, so parts of an enclosing table further out are never looked at.
  for (Element* e = SelectionParent(document, &w.Control); e; e = e->GetParentElement()) {
    if (TagIs(e, u"TBODY") || TagIs(e, u"TABLE")) break;
    // Later matches overwrite earlier ones, so the outermost cell and row below the body win. Cell
    // being set means the selection lies inside one cell.
    if (IsCell(e)) w.Cell = e->AsTableCell();
    if (TagIs(e, u"TR")) w.Row = e->AsTableRow();
  }
  return w;
}

// The cells among candidates whose whole text lies in the selection, in their order.
// Decided once, before a command changes anything: the selection is kept as
// character offsets, so after a cell goes the same offsets cover the cells after it.
std::vector<TableCellElement*> CellsInSelection(Document& document, const ElementList& candidates) {
  std::vector<TableCellElement*> cells;
  std::unique_ptr<TextRange> selected = document.GetSelection()->CreateRange();
  // No text range (for example, a control selection) gives an empty list.
  if (!selected) return cells;
  // One range is reused, moved onto each cell's text in turn.
  std::unique_ptr<TextRange> range = document.CreateTextRange();
  for (Element* e : candidates) {
    TableCellElement* cell = e->AsTableCell();
    // Candidates that are not cells are skipped.
    if (!cell) continue;
    range->MoveToElementText(cell);
    // InRange is true only when the cell's whole text lies inside the selection, so a partly
    // selected cell is left out.
    if (selected->InRange(*range)) cells.push_back(cell);
  }
  return cells;
}

void CopyAttribute(const Element* from, Element* to, const char16_t* name) {
  // Only attributes present on the source are copied; an absent one leaves the new cell with its
  // default.
  if (const Attribute* a = from->FindAttribute(name)) to->SetAttribute(name, a->Value);
}

// The cell format a new cell takes from its neighbour.
void CopyCellFormat(const Element* from, Element* to, bool spans = true) {
  // Split passes false so that its new cell does not take over the colSpan.
  if (spans) {
    CopyAttribute(from, to, u"rowSpan");
    CopyAttribute(from, to, u"colSpan");
  }
  for (const char16_t* name : {u"align", u"vAlign", u"bgColor", u"noWrap", u"background", u"borderColor",
                               u"borderColorLight", u"borderColorDark", u"width", u"height"})
    CopyAttribute(from, to, name);
}

template <class F>
bool Guarded(Document& document, const char16_t* undoName, F&& body) {
  try {
    // The undo unit lives for the whole body, so every change the body makes becomes one undo step
    // under undoName. It is destroyed on both the normal path and the exception path.
    UndoUnit unit(document, undoName);
    return body();
  } catch (...) {
    // Any exception gives false; changes made before the throw are not rolled back here.
    return false;
  }
}

Integer CellCount(TableRowElement* row) { return static_cast<Integer>(row->GetCells().size()); }

}  // namespace

bool IsTableSelected(Document& document) {
  try {
    Selection* selection = document.GetSelection();
    // In a control selection, only a selected TABLE itself counts.
    if (selection->GetType() == u"Control") return TagIs(selection->GetCommonParentElement(), u"TABLE");
    // In a text selection or at a caret, it is enough that the selection lies anywhere inside a
    // table.
    return ToTable(document).Table != nullptr;
  } catch (...) {
    return false;
  }
}

bool CanTableInsertRow(Document& document) {
  try {
    const Walk w = ToTable(document);
    // Any exception thrown while walking counts as "cannot".
    return w.Table && w.Row;
  } catch (...) {
    return false;
  }
}
bool CanTableDeleteRow(Document& document) { return CanTableInsertRow(document); }

bool CanTableInsertColumn(Document& document) {
  try {
    const Walk w = ToTable(document);
    return w.Table && w.Cell;
  } catch (...) {
    return false;
  }
}
bool CanTableDeleteColumn(Document& document) { return CanTableInsertColumn(document); }

bool CanTableInsertCell(Document& document) {
  try {
    const Walk w = ToTable(document);
    return w.Table && w.Cell && w.Row;
  } catch (...) {
    return false;
  }
}
bool CanTableSplitCell(Document& document) { return CanTableInsertCell(document); }

bool TableInsertRow(Document& document) {
  if (!CanTableInsertRow(document)) return false;
  // The walk is repeated inside the guarded body; the check above only decided whether to open an
  // undo unit at all.
  return Guarded(document, u"Insert Row", [&] {
    const Walk w = ToTable(document);
    // The current row's cells are read before the insert, as the model for the new row.
    const ElementList cells = w.Row->GetCells();
    // The new row takes the current row's index, so it goes above the current row. For example,
    // inserting at index 2 with 3 cells gives a new row 2 with 3 cells, and the old row moves to
    // 3.
    TableRowElement* row = w.Table->InsertRow(w.Row->GetRowIndex());
    for (size_t i = 0; i < cells.size(); ++i)
      CopyCellFormat(cells[i], row->InsertCell(static_cast<Integer>(i)));
    return true;
  });
}

bool TableDeleteRow(Document& document) {
  if (!CanTableDeleteRow(document)) return false;
  return Guarded(document, u"Delete Row", [&] {
    const Walk w = ToTable(document);
    w.Table->DeleteRow(w.Row->GetRowIndex());
    // Deleting the last row also removes the table element.
    if (w.Table->GetRows().empty()) w.Table->RemoveNode(true);
    return true;
  });
}

// Rows too short to have a cell at the column are passed over.
bool TableInsertColumn(Document& document) {
  if (!CanTableInsertColumn(document)) return false;
  return Guarded(document, u"Insert Column", [&] {
    const Walk w = ToTable(document);
    // The column is the cell's index within its row, not a visual column, so colSpans are not
    // counted.
    const Integer column = w.Cell->GetCellIndex();
    for (Element* r : w.Table->GetRows()) {
      TableRowElement* row = r->AsTableRow();
      if (!row || CellCount(row) <= column) continue;
      // The cell at that index is read before the insert; the new cell goes before it and copies
      // its format, spans included.
      Element* current = row->GetCells()[static_cast<size_t>(column)];
      CopyCellFormat(current, row->InsertCell(column));
    }
    return true;
  });
}

bool TableDeleteColumn(Document& document) {
  if (!CanTableDeleteColumn(document)) return false;
  return Guarded(document, u"Delete Column", [&] {
    const Walk w = ToTable(document);
    const Integer column = w.Cell->GetCellIndex();
    for (Element* r : w.Table->GetRows()) {
      TableRowElement* row = r->AsTableRow();
      // Rows with no cell at that index are left as they are.
      if (row && CellCount(row) > column) row->DeleteCell(column);
    }
    // A table left without any cell is removed.
    if (w.Table->GetCells().empty()) w.Table->RemoveNode(true);
    return true;
  });
}

bool TableInsertCell(Document& document) {
  if (!CanTableInsertCell(document)) return false;
  return Guarded(document, u"Insert Cell", [&] {
    const Walk w = ToTable(document);
    // The new cell takes the current cell's index, so it goes before the current cell.
    CopyCellFormat(w.Cell, w.Row->InsertCell(w.Cell->GetCellIndex()));
    return true;
  });
}

bool CanTableDeleteCell(Document& document) {
  try {
    const Walk w = ToTable(document);
    if (w.Control) return false;
    // The selection lies inside a cell, so that one cell is the one to delete.
    if (w.Cell) return true;
    // The selection's parent is a row, so the selection crosses cells of one row; at least one of
    // them must be wholly selected.
    if (w.Row) return !CellsInSelection(document, w.Row->GetCells()).empty();
    // The selection's parent is the table itself, so the selection crosses rows.
    if (w.Table) return !CellsInSelection(document, w.Table->GetCells()).empty();
    return false;
  } catch (...) {
    return false;
  }
}

bool TableDeleteCell(Document& document) {
  if (!CanTableDeleteCell(document)) return false;
  // Counts as true once anything was removed, even if the engine throws afterwards.
  bool deleted = false;
  try {
    // The undo unit is opened here rather than through Guarded, so that a partial deletion still
    // reports true.
    UndoUnit unit(document, u"Delete Cells");
    const Walk w = ToTable(document);
    if (w.Cell) {
      TableRowElement* row = w.Cell->GetRow();
      if (!row) return false;
      row->DeleteCell(w.Cell->GetCellIndex());
      deleted = true;
      // A row emptied by the deletion is removed as well.
      if (row->GetCells().empty()) row->RemoveNode(true);
    } else if (w.Row) {
      for (TableCellElement* cell : CellsInSelection(document, w.Row->GetCells())) {
        cell->RemoveNode(true);
        deleted = true;
      }
      if (deleted && w.Row->GetCells().empty()) w.Row->RemoveNode(true);
    } else if (w.Table) {
      for (TableCellElement* cell : CellsInSelection(document, w.Table->GetCells())) {
        cell->RemoveNode(true);
        deleted = true;
      }
      if (deleted) {
        // j advances only when a row is kept, since removing a row shifts the later rows down.
        // GetRows is re-read on each pass for that reason.
        for (size_t j = 0; j < w.Table->GetRows().size();) {
          TableRowElement* row = w.Table->GetRows()[j]->AsTableRow();
          if (row && row->GetCells().empty())
            row->RemoveNode(true);
          else
            ++j;
        }
        if (w.Table->GetCells().empty()) w.Table->RemoveNode(true);
      }
    }
  } catch (const Exception&) {
    // The engine refusing part-way: what was removed stays removed.
  }
  return deleted;
}

bool TableSplitCell(Document& document) {
  if (!CanTableSplitCell(document)) return false;
  return Guarded(document, u"Split Cell", [&] {
    const Walk w = ToTable(document);
    // c is the cell's index within its row; r is the row's index in the table.
    const Integer c = w.Cell->GetCellIndex();
    const Integer r = w.Row->GetRowIndex();
    // The new cell takes the current cell's format but covers one column.
    CopyCellFormat(w.Cell, w.Row->InsertCell(c + 1), false);
    // The new cell is fetched again by index c + 1, and only rowSpan is copied onto it, so it
    // keeps the default colSpan while covering the same rows.
    CopyAttribute(w.Cell, w.Row->GetCells()[static_cast<size_t>(c + 1)], u"rowSpan");
    Integer start = 0;
    // start is the visual column where the current cell begins: the sum of the colSpans before it.
    // For example, preceding spans of 2 and 1 give start 3.
    for (Integer i = 0; i < c; ++i) start += w.Row->GetCells()[static_cast<size_t>(i)]->AsTableCell()->GetColSpan();
    // Every other row widens the cell that begins at the same visual column by one, so the table's
    // columns stay aligned with the split row.
    for (Element* other : w.Table->GetRows()) {
      TableRowElement* row = other->AsTableRow();
      if (!row || row->GetRowIndex() == r) continue;
      Integer at = 0;
      for (Element* e : row->GetCells()) {
        TableCellElement* cell = e->AsTableCell();
        if (at == start) {
          cell->SetColSpan(cell->GetColSpan() + 1);
          break;
        }
        at += cell->GetColSpan();
        // If a cell spans across start, nothing changes in that row. For example, with start 3 and
        // spans 2, 2: at is 0, then 2, then 4, which is past 3, so the loop breaks.
        if (at > start) break;
      }
    }
    return true;
  });
}

bool CanTableMergeCells(Document& document) {
  try {
    const Walk w = ToBody(document);
    // The selection must not lie inside a single cell (Cell unset) while still reaching a row.
    // This is the case when a text selection crosses cells of one row.
    return !w.Control && !w.Cell && w.Row;
  } catch (...) {
    return false;
  }
}

bool TableMergeCells(Document& document) {
  if (!CanTableMergeCells(document)) return false;
  return Guarded(document, u"Merge Cells", [&] {
    const Walk w = ToBody(document);
    const std::vector<TableCellElement*> cells = CellsInSelection(document, w.Row->GetCells());
    // Fewer than two wholly selected cells leave nothing to merge; the undo unit is already open
    // at this point.
    if (cells.size() < 2) return false;
    TableCellElement* first = cells.front();
    for (size_t i = 1; i < cells.size(); ++i) {
      TableCellElement* cell = cells[i];
      // The merged cell's columns go to the first cell, so the row keeps its width.
      const Integer span = cell->GetColSpan();
      // Contents are appended in selection order.
      first->SetInnerHTML(first->GetInnerHTML() + cell->GetInnerHTML());
      // The index is read now because each earlier deletion shifts the later cells left.
      w.Row->DeleteCell(cell->GetCellIndex());
      // For example, a first cell spanning 1 that merges cells spanning 1 and 2 ends up spanning
      // 4.
      first->SetColSpan(first->GetColSpan() + span);
    }
    return true;
  });
}

WideString TableInsertHtml(Integer rows, Integer cols, const WideString& caption,
                           const TProfDHTMLEditTableAttrs& attrs, const TProfDHTMLEditTableCellAttrs& cellAttrs) {
  // Builds markup only; nothing here touches a document.
  WideString html = u"<TABLE " + TableAttrsText(attrs) + u">";
  // The caption is passed through TextSafe before it goes into the markup; an empty caption adds
  // no CAPTION element.
  if (!caption.empty()) html += u"<CAPTION>" + TextSafe(caption) + u"</CAPTION>";
  html += u"<TBODY>";
  // All cells share one opening tag built once from cellAttrs.
  const WideString cell = u"<TD" + TableCellAttrsText(cellAttrs) + u"></TD>";
  // Zero or negative rows give a table with an empty TBODY; zero cols give empty TR elements. For
  // example, 2 rows and 3 cols give two TRs of three TDs each.
  for (Integer r = 0; r < rows; ++r) {
    html += u"<TR>";
    for (Integer c = 0; c < cols; ++c) html += cell;
    html += u"</TR>";
  }
  return html + u"</TBODY></TABLE>";
}

}  // namespace profdoc
