// Table-border drag resizing: in edit mode the mouse within 3 pixels of a border
// between cells shows a splitter cursor (the engine's own cursor handling off); a
// press there drags the border, setting the row's height or the column's cell
// widths; the release ends the drag and turns a table or image resized through its
// handles (a style width and height) into plain width and height attributes.
#include "html/ProfDHTMLEdit.h"
#include "html/HtmlUtils.h"
#include "html/ProfDHTMLEditCommandsInternal.h"
#include "platform/mshtml/Commands.h"
#include "platform/mshtml/TextRange.h"
#include "platform/ole/OleVariant.h"
#include "platform/rtl/CodePage.h"
#include "platform/win/Input.h"

using namespace mshtml;
using profcmd::TagIs;

namespace {

// Half-width of the band around a cell edge that counts as the border, in CSS pixels: a left edge
// at 100 takes x from 97 to 103.
constexpr Integer kBorderTolerance = 3;

}  // namespace

// Returns 0 for no border, 1 for a border between rows or 2 for a border between columns, and
// keeps the answer in FTableLocation. Over a TABLE, or where the layout or the cell's rectangles
// cannot be had, it repeats the last answer; over anything else it gives 0. It also sets the span
// that StartTableDrag subtracts to reach the border's row or column.
Byte TCustomProfDHTMLEdit::GetTableMouseLocation(EventObject* event) {
  Byte answer = 0;
  Element* source = event ? event->SrcElement : nullptr;
  if (TagIs(source, u"TD") || TagIs(source, u"TH")) {
    answer = FTableLocation;
    try {
      THtmlDocument document;
      Layout* layout = GetDOM(document) ? document->GetLayout() : nullptr;
      TableCellElement* cell = source->AsTableCell();
      if (layout && cell) {
        const std::vector<RECT> rects = layout->GetClientRects(source);
        if (!rects.empty()) {
          // The cell's edges in CSS pixels, as the event's point.
          const RECT r{layout->ToCssPixels(rects.front().left), layout->ToCssPixels(rects.front().top),
                       layout->ToCssPixels(rects.front().right), layout->ToCssPixels(rects.front().bottom)};
          const Integer x = event->X;
          const Integer y = event->Y;
          // Only the cell's height less the tolerance at each end counts for side borders, so a
          // corner goes to the row checks below.
          if (y >= r.top + kBorderTolerance && y <= r.bottom - kBorderTolerance) {
            if (x >= r.left - kBorderTolerance && x <= r.left + kBorderTolerance) {
              // A first cell's left edge is the table's outer edge. Any other left edge is the
              // border of the column before: for a cell with colspan 2 ending in column 4, the
              // drag column becomes 4 - 2 = 2.
              const bool first = IsFirstCellInRow(source);
              answer = first ? 0 : 2;
              if (!first) FCellColSpan = cell->GetColSpan();
            } else if (x >= r.right - kBorderTolerance && x <= r.right + kBorderTolerance) {
              const bool last = IsLastCellInRow(source);
              answer = last ? 0 : 2;
              // A span of 0 makes the drag column this cell's own last column.
              if (!last) FCellColSpan = 0;
            } else {
              answer = 0;
            }
          } else if (y < r.top + kBorderTolerance) {
            // The top edge drags the row above: on row 3 with rowspan 1 the drag row is 3 - 1 = 2.
            // The first row's top is the table's edge.
            const bool firstRow = CellRowNumber(source) == 1;
            answer = firstRow ? 0 : 1;
            if (!firstRow) FCellRowSpan = cell->GetRowSpan();
          } else {
            // The bottom band, last row included, drags this cell's own row.
            answer = 1;
            FCellRowSpan = 0;
          }
        }
      }
    } catch (...) {
      // A failing engine call keeps the previous answer rather than dropping the cursor.
      answer = FTableLocation;
    }
  } else if (TagIs(source, u"TABLE")) {
    answer = FTableLocation;
  }
  FTableLocation = answer;
  return answer;
}

// Turns the engine's cursor override on for any cursor but crDefault and off for crDefault,
// calling the engine only on a change. FResizeCursor is set only after the document is had, so a
// missing document leaves it unchanged and returns before SetCursor, and a later call tries again.
void TCustomProfDHTMLEdit::SetTableCursor(TCursor value) {
  const bool on = value != crDefault;
  if (on != FResizeCursor) {
    THtmlDocument document;
    if (!GetDOM(document)) return;
    FResizeCursor = on;
    if (auto target = document.As<IOleCommandTarget>()) {
      OleVariant in(on);
      target->Exec(&CGID_MSHTML, IDM_OVERRIDECURSOR, OLECMDEXECOPT_DODEFAULT, &in, nullptr);
    }
  }
  SetCursor(value);
}

// On a mouse move over a cell while the split cursor shows, remembers the cell's last column and
// its row number, which StartTableDrag reads. The cursor changes only when the location does. The
// event must not be null.
void TCustomProfDHTMLEdit::TrackTableBorder(EventObject* event) {
  const Byte location = GetTableMouseLocation(event);
  Element* source = event->SrcElement;
  if (FResizeCursor && (TagIs(source, u"TD") || TagIs(source, u"TH"))) {
    try {
      FMouseColumn = CellLastColumn(source);
      FMouseRow = CellRowNumber(source);
    } catch (EOleSysError&) {
    }
  }
  if (location != FMouseLocation) {
    FMouseLocation = location;
    // 1 shows the vertical-split cursor for a row border, 2 the horizontal-split one for a column
    // border.
    SetTableCursor(location == 0 ? crDefault : location == 1 ? crVSplit : crHSplit);
  }
}

// On a press, a column border (2) fixes FDragColumn and anything else fixes FDragRow, both from
// the values TrackTableBorder last stored. With no enclosing TABLE nothing is captured and
// FDragging keeps its value.
void TCustomProfDHTMLEdit::StartTableDrag(EventObject* event) {
  if (GetTableMouseLocation(event) == 2) {
    FDragColumn = FMouseColumn - FCellColSpan;
    FDraggingRow = false;
  } else {
    FDragRow = FMouseRow - FCellRowSpan;
    FDraggingRow = true;
  }
  Element* table = event->SrcElement;
  while (table && !TagIs(table, u"TABLE")) table = table->GetParentElement();
  if (!table) return;
  // The table takes every move until the release, also outside it.
  if (HWND window = GetWindowHandle()) ::SetCapture(window);
  FResizeElement = table;
  FDragging = true;
}

// On a move while dragging, sets the height of row FDragRow, or the width of the cells ending on
// column FDragColumn, from the mouse position. It does nothing once the table has left the
// document.
void TCustomProfDHTMLEdit::DragTableBorder(EventObject* event) {
  THtmlDocument document;
  Layout* layout = GetDOM(document) ? document->GetLayout() : nullptr;
  TableElement* table = FResizeElement ? FResizeElement->AsTable() : nullptr;
  if (!layout || !table || !table->IsInDocument()) return;
  const ElementList rows = table->GetRows();
  if (FDraggingRow) {
    // FDragRow counts from 1; a row out of range is ignored.
    const Integer index = FDragRow - 1;
    if (index < 0 || index >= static_cast<Integer>(rows.size())) return;
    Element* row = rows[static_cast<size_t>(index)];
    // The offsets of the row, the table and its TD and TABLE ancestors are subtracted to turn the
    // mouse Y into a height. A height of 0 or less is not written.
    Integer height = event->Y - layout->GetOffsetTop(row) - layout->GetOffsetTop(table);
    for (Element* up = table->GetParentElement(); up; up = up->GetParentElement())
      if (TagIs(up, u"TD") || TagIs(up, u"TABLE")) height -= layout->GetOffsetTop(up);
    if (height > 0) row->SetAttribute(u"height", WideString(AnsiToWide(std::to_string(height))));
    return;
  }
  for (Element* row : rows) {
    Integer sum = 0;
    for (Element* cellElement : row->AsTableRow()->GetCells()) {
      TableCellElement* cell = cellElement->AsTableCell();
      sum += cell->GetColSpan();
      // Colspans are summed so that sum is the cell's last column: with FDragColumn 3 and spans 1
      // and 2, the sums are 1 and 3 and the second cell gets the width. The first cell reaching or
      // passing the column ends the row, so a row whose cell spans across the border keeps its
      // widths.
      if (sum < FDragColumn) continue;
      if (sum == FDragColumn) {
        Integer width = event->X - layout->GetOffsetLeft(cell) - layout->GetOffsetLeft(table);
        for (Element* up = table->GetParentElement(); up; up = up->GetParentElement())
          if (!TagIs(up, u"TR") && !TagIs(up, u"TBODY")) width -= layout->GetOffsetLeft(up);
        if (width > 0) cell->SetAttribute(u"width", AnsiToWide(std::to_string(width)));
      }
      break;
    }
  }
}

// On release, frees the mouse capture if a drag held it. Then, when a TABLE or IMG is selected as
// a control, it moves a style width and height into attributes.
void TCustomProfDHTMLEdit::EndTableDrag() {
  if (FDragging) {
    ::ReleaseCapture();
    FDragging = false;
  }
  THtmlDocument document;
  if (!GetDOM(document) || !ModelOf(document)) return;
  Selection* selection = ModelOf(document)->GetSelection();
  if (selection->GetType() != u"Control") return;
  Element* element = selection->GetCommonParentElement();
  if (!TagIs(element, u"TABLE") && !TagIs(element, u"IMG")) return;
  Style* style = element->GetStyle();
  if (!style) return;
  for (const char16_t* name : {u"width", u"height"}) {
    const WideString value = style->GetPropertyValue(name);
    if (value.empty()) continue;
    style->RemoveProperty(name);
    // The last two characters, a unit such as px, are cut: "120px" gives "120". A value of two
    // characters or fewer gives an empty attribute.
    element->SetAttribute(name, value.size() > 2 ? value.substr(0, value.size() - 2) : WideString());
  }
}
