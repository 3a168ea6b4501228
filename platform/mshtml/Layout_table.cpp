// Tables: the grid of rows and cells with their spans, column widths from the cells'
// content and widths (pixels or percent), cellspacing, cellpadding, borders, the
// table's width and alignment, row heights and the cells' vertical alignment.
#include <algorithm>
#include <tuple>

#include "platform/mshtml/DocumentInternal.h"
#include "platform/mshtml/LayoutInternal.h"

namespace mshtml {

namespace {

// Columns one table lays out; cells past the last are not shown.
constexpr Integer kMaxColumns = 1000;

struct CellSlot {
  const Element* Cell;
  Integer Row, Col, ColSpan, RowSpan;
};

struct Grid {
  std::vector<const Element*> Rows;
  std::vector<CellSlot> Cells;
  Integer Columns = 0;
  const Element* Caption = nullptr;
};

struct TableMetrics {
  Integer Border = 0, Spacing = 2, Padding = 1, CellBorder = 0;
};

// In screen pixels at dpi.
TableMetrics MetricsOf(const Element* table, Integer dpi) {
  TableMetrics m;
  if (const Attribute* a = table->FindAttribute(u"border")) {
    m.Border = std::min<Integer>(ParsePixels(a->Value, 16).value_or(1), 1000);
  }
  m.Spacing = std::min<Integer>(AttrInt(table, u"cellspacing").value_or(2), 1000);
  m.Padding = std::min<Integer>(AttrInt(table, u"cellpadding").value_or(1), 1000);
  m.CellBorder = m.Border > 0 ? 1 : 0;
  for (Integer* v : {&m.Border, &m.Spacing, &m.Padding, &m.CellBorder}) *v = ScreenPixels(*v, dpi);
  return m;
}

// The blank and border between a cell's edge and its content, by side (top, right,
// bottom, left): the table's cell frame, then the cell's own style padding and border
// where it has any padding, else cellpadding=.
struct CellInset {
  Integer Top, Right, Bottom, Left;
};
CellInset InsetOf(const ComputedStyle& s, const TableMetrics& m) {
  const bool own = s.PaddingTop > 0 || s.PaddingRight > 0 || s.PaddingBottom > 0 || s.PaddingLeft > 0;
  auto side = [&](int k, Integer padding) {
    return ClampLength(static_cast<Int64>(m.CellBorder) + BorderEdge(s, k) + (own ? padding : m.Padding));
  };
  return {side(0, s.PaddingTop), side(1, s.PaddingRight), side(2, s.PaddingBottom), side(3, s.PaddingLeft)};
}

}  // namespace

static Grid BuildGrid(const Layout::Impl& impl, const Element* table) {
  Grid g;
  auto addRow = [&](const Node* n) {
    if (n->GetNodeType() != NODE_ELEMENT) return;
    const auto* e = static_cast<const Element*>(n);
    if (e->GetTagId() == TAGID_TR && impl.StyleFor(e).Kind != BoxKind::Gone) g.Rows.push_back(e);
  };
  for (const Node* n : table->GetChildNodes()) {
    if (n->GetNodeType() != NODE_ELEMENT) continue;
    const auto* e = static_cast<const Element*>(n);
    ELEMENT_TAG_ID id = e->GetTagId();
    if (id == TAGID_CAPTION && !g.Caption && impl.StyleFor(e).Kind != BoxKind::Gone) g.Caption = e;
    if ((id == TAGID_THEAD || id == TAGID_TBODY || id == TAGID_TFOOT) && impl.StyleFor(e).Kind != BoxKind::Gone)
      for (const Node* r : e->GetChildNodes()) addRow(r);
    addRow(n);
  }
  Integer rows = static_cast<Integer>(g.Rows.size());
  std::vector<Integer> busyUntil;  // per column: the first row it is free again
  for (Integer r = 0; r < rows; ++r) {
    Integer c = 0;
    for (const Node* n : g.Rows[static_cast<size_t>(r)]->GetChildNodes()) {
      if (n->GetNodeType() != NODE_ELEMENT) continue;
      const auto* e = static_cast<const Element*>(n);
      if ((e->GetTagId() != TAGID_TD && e->GetTagId() != TAGID_TH) || impl.StyleFor(e).Kind == BoxKind::Gone)
        continue;
      while (c < static_cast<Integer>(busyUntil.size()) && busyUntil[static_cast<size_t>(c)] > r) ++c;
      if (c >= kMaxColumns) break;
      auto span = [&](const char16_t* name) {
        auto v = AttrInt(e, name);
        return v && *v > 0 ? *v : 1;
      };
      Integer cs = std::clamp<Integer>(span(u"colspan"), 1, kMaxColumns - c);
      Integer rs = std::clamp<Integer>(span(u"rowspan"), 1, rows - r);
      if (static_cast<Integer>(busyUntil.size()) < c + cs) busyUntil.resize(static_cast<size_t>(c + cs), 0);
      for (Integer k = c; k < c + cs; ++k) busyUntil[static_cast<size_t>(k)] = r + rs;
      g.Cells.push_back({e, r, c, cs, rs});
      c += cs;
    }
  }
  g.Columns = static_cast<Integer>(busyUntil.size());
  return g;
}

namespace {

struct Columns {
  std::vector<Integer> Min, Max, Percent;
  std::vector<bool> Fixed;
};

}  // namespace

static Columns ColumnWidths(Layout::Impl& impl, const Grid& g, const TableMetrics& m, Integer depth) {
  Columns c;
  size_t n = static_cast<size_t>(g.Columns);
  c.Min.assign(n, 0);
  c.Max.assign(n, 0);
  c.Percent.assign(n, 0);
  c.Fixed.assign(n, false);
  auto cellWidths = [&](const CellSlot& slot, Integer& mn, Integer& mx, Integer& pct, bool& fixed) {
    impl.IntrinsicWidths(slot.Cell, depth + 1, mn, mx);
    const ComputedStyle& s = impl.StyleFor(slot.Cell);
    // The cell's widths hold its style padding and border already.
    const CellInset in = InsetOf(s, m);
    const Int64 styled = static_cast<Int64>(BorderEdge(s, 1)) + BorderEdge(s, 3) + s.PaddingLeft + s.PaddingRight;
    const Int64 inset = std::max<Int64>(0, static_cast<Int64>(in.Left) + in.Right - styled);
    mn = ClampLength(mn + inset);
    mx = ClampLength(mx + inset);
    pct = s.Width.IsPercent() ? std::min<Integer>(s.Width.Value(), 100) : 0;
    fixed = s.Width.IsPixels();
    if (fixed) {
      mn = std::max(mn, s.Width.Value());
      mx = std::max(mn, s.Width.Value());
    }
  };
  for (const CellSlot& slot : g.Cells) {
    if (slot.ColSpan != 1) continue;
    Integer mn, mx, pct;
    bool fixed;
    cellWidths(slot, mn, mx, pct, fixed);
    size_t k = static_cast<size_t>(slot.Col);
    c.Min[k] = std::max(c.Min[k], mn);
    c.Max[k] = std::max(c.Max[k], mx);
    c.Percent[k] = std::max(c.Percent[k], pct);
    c.Fixed[k] = c.Fixed[k] || fixed;
  }
  for (const CellSlot& slot : g.Cells) {
    if (slot.ColSpan == 1) continue;
    Integer mn, mx, pct;
    bool fixed;
    cellWidths(slot, mn, mx, pct, fixed);
    Integer gaps = (slot.ColSpan - 1) * m.Spacing;
    Int64 haveMin = gaps, haveMax = gaps;
    for (Integer k = slot.Col; k < slot.Col + slot.ColSpan; ++k) {
      haveMin += c.Min[static_cast<size_t>(k)];
      haveMax += c.Max[static_cast<size_t>(k)];
    }
    // What the spanned columns lack is shared evenly among them.
    for (auto [need, have, vec] : {std::tuple{mn, haveMin, &c.Min}, std::tuple{mx, haveMax, &c.Max}}) {
      if (need <= have) continue;
      Int64 lack = need - have;
      for (Integer k = 0; k < slot.ColSpan; ++k) {
        Int64 share = lack / slot.ColSpan + (k < lack % slot.ColSpan ? 1 : 0);
        auto& v = (*vec)[static_cast<size_t>(slot.Col + k)];
        v = ClampLength(v + share);
      }
    }
  }
  for (size_t k = 0; k < n; ++k) c.Max[k] = std::max(c.Max[k], c.Min[k]);
  return c;
}

void Layout::Impl::TableIntrinsic(const Element* table, Integer depth, Integer& minW, Integer& maxW) {
  Grid g = BuildGrid(*this, table);
  TableMetrics m = MetricsOf(table, Dpi);
  Columns c = ColumnWidths(*this, g, m, depth);
  Int64 frame = static_cast<Int64>(g.Columns + 1) * m.Spacing + 2 * m.Border;
  Int64 mn = frame, mx = frame;
  for (size_t k = 0; k < c.Min.size(); ++k) {
    mn += c.Min[k];
    mx += c.Max[k];
  }
  minW = ClampLength(mn);
  maxW = ClampLength(mx);
  const ComputedStyle& s = StyleFor(table);
  if (s.Width.IsPixels()) {
    minW = std::max(minW, s.Width.Value());
    maxW = minW;
  }
}

namespace {

// The widths of n columns sharing inner: percentages first, then the others between
// their minimum and maximum; space beyond every maximum goes to the columns without a
// fixed width, and rounding leftovers to the last column.
std::vector<Int64> ColumnSizes(const Columns& c, size_t n, Int64 inner) {
  std::vector<Int64> w(n, 0);
  Int64 used = 0;
  for (size_t k = 0; k < n; ++k)
    if (c.Percent[k] > 0) {
      w[k] = std::max<Int64>(c.Min[k], inner * c.Percent[k] / 100);
      used += w[k];
    }
  Int64 rest = std::max<Int64>(0, inner - used);
  Int64 oMin = 0, oMax = 0, autoMax = 0;
  size_t autoCount = 0, otherCount = 0;
  for (size_t k = 0; k < n; ++k) {
    if (c.Percent[k] > 0) continue;
    oMin += c.Min[k];
    oMax += c.Max[k];
    ++otherCount;
    if (!c.Fixed[k]) {
      autoMax += c.Max[k];
      ++autoCount;
    }
  }
  for (size_t k = 0; k < n; ++k) {
    if (c.Percent[k] > 0) continue;
    if (rest >= oMax) {
      Int64 extra = rest - oMax;
      w[k] = c.Max[k];
      if (autoCount > 0 && !c.Fixed[k]) w[k] += autoMax > 0 ? extra * c.Max[k] / autoMax : extra / static_cast<Int64>(autoCount);
      else if (autoCount == 0) w[k] += oMax > 0 ? extra * c.Max[k] / oMax : extra / static_cast<Int64>(otherCount);
    } else if (rest >= oMin && oMax > oMin) {
      w[k] = c.Min[k] + (c.Max[k] - c.Min[k]) * (rest - oMin) / (oMax - oMin);
    } else {
      w[k] = c.Min[k];
    }
  }
  Int64 total = 0;
  for (Int64 v : w) total += v;
  if (n > 0 && total < inner) w[n - 1] += inner - total;
  return w;
}

// Where each of a run of columns or rows of the given sizes starts, spacing apart
// from start; the last entry is where one after them would (kept within the extent).
std::vector<Integer> TrackEdges(Int64 start, const std::vector<Int64>& sizes, Integer spacing) {
  std::vector<Integer> edges(sizes.size() + 1, 0);
  Int64 at = start;
  for (size_t k = 0; k < sizes.size(); ++k) {
    edges[k] = static_cast<Integer>(std::min<Int64>(at, kMaxExtent));
    at += sizes[k] + spacing;
  }
  edges[sizes.size()] = static_cast<Integer>(std::min<Int64>(at, kMaxExtent));
  return edges;
}

// A cell laid out at the table's top: its box, the boxes and fragments its content
// added, and the content's height.
struct PlacedCell {
  Integer Box;
  size_t BoxEnd, FragFrom, FragEnd;
  Integer Content;
  CellInset Inset;
};

}  // namespace

// Where a table stands in its container: its align=, else its parent's text-align.
static Align TablePlacement(const Layout::Impl& impl, const Element* table) {
  const WideString align = AttrText(table, u"align");
  return SameTextW(align, u"center")  ? Align::Center
         : SameTextW(align, u"right") ? Align::Right
         : SameTextW(align, u"left")  ? Align::Left
         : table->GetParentElement()  ? impl.StyleFor(table->GetParentElement()).TextAlign
                                      : Align::Left;
}

// Lays the cells' content out between their columns' edges, each from the top (the
// rows' heights are not known yet); stops at the fragments' bound.
static std::vector<PlacedCell> PlaceCells(Layout::Impl& impl, const Grid& g, const TableMetrics& m,
                                          const std::vector<Integer>& colX, Integer depth) {
  std::vector<PlacedCell> placed;
  placed.reserve(g.Cells.size());
  for (const CellSlot& slot : g.Cells) {
    if (impl.Full()) break;
    const CellInset in = InsetOf(impl.StyleFor(slot.Cell), m);
    Integer cellLeft = colX[static_cast<size_t>(slot.Col)];
    Integer cellRight = colX[static_cast<size_t>(slot.Col + slot.ColSpan)] - m.Spacing;
    Integer box = impl.PushBox(slot.Cell, BoxKind::Cell);
    BlockBox& b = impl.Boxes[static_cast<size_t>(box)];
    b.Border = m.CellBorder;
    if (b.Background == kNoColor) b.Background = impl.StyleFor(g.Rows[static_cast<size_t>(slot.Row)]).Background;
    b.Box = RECT{cellLeft, 0, cellRight, 0};
    size_t fragFrom = impl.Fragments.size();
    Integer content = impl.LayoutBlockContent(slot.Cell, cellLeft + in.Left, in.Top,
                                              std::max<Integer>(0, cellRight - cellLeft - in.Left - in.Right), depth + 1);
    placed.push_back({box, impl.Boxes.size(), fragFrom, impl.Fragments.size(), content, in});
  }
  return placed;
}

// The height a cell needs: its content with its insets, at least its own height.
static Int64 CellNeed(const Layout::Impl& impl, const Element* cell, const PlacedCell& p) {
  Int64 need = static_cast<Int64>(p.Content) + p.Inset.Top + p.Inset.Bottom;
  if (const std::optional<Integer> own = impl.StyleFor(cell).Height.Resolve(0)) need = std::max<Int64>(need, *own);
  return need;
}

// Row heights: the rows' own, the cells of one row first, then the spanning cells'
// lack goes to their last row.
static std::vector<Int64> RowHeights(const Layout::Impl& impl, const Grid& g, const TableMetrics& m,
                                     const std::vector<PlacedCell>& placed) {
  const size_t rows = g.Rows.size();
  std::vector<Int64> rowH(rows, 0);
  for (size_t r = 0; r < rows; ++r) {
    if (const std::optional<Integer> h = impl.StyleFor(g.Rows[r]).Height.Resolve(0)) rowH[r] = *h;
  }
  for (size_t i = 0; i < placed.size(); ++i) {
    const CellSlot& slot = g.Cells[i];
    const Int64 need = CellNeed(impl, slot.Cell, placed[i]);
    if (slot.RowSpan == 1) rowH[static_cast<size_t>(slot.Row)] = std::max(rowH[static_cast<size_t>(slot.Row)], need);
  }
  for (size_t i = 0; i < placed.size(); ++i) {
    const CellSlot& slot = g.Cells[i];
    if (slot.RowSpan == 1) continue;
    const Int64 need = CellNeed(impl, slot.Cell, placed[i]);
    Int64 have = static_cast<Int64>(slot.RowSpan - 1) * m.Spacing;
    for (Integer r = slot.Row; r < slot.Row + slot.RowSpan; ++r) have += rowH[static_cast<size_t>(r)];
    if (need > have) rowH[static_cast<size_t>(slot.Row + slot.RowSpan - 1)] += need - have;
  }
  return rowH;
}

// Moves each cell to its rows and its content down to the cell's valign=.
static void AlignCells(Layout::Impl& impl, const Grid& g, const TableMetrics& m, const std::vector<Integer>& rowY,
                       const std::vector<PlacedCell>& placed) {
  for (size_t i = 0; i < placed.size(); ++i) {
    const CellSlot& slot = g.Cells[i];
    const PlacedCell& p = placed[i];
    Integer top = rowY[static_cast<size_t>(slot.Row)];
    Integer bottom = rowY[static_cast<size_t>(slot.Row + slot.RowSpan)] - m.Spacing;
    BlockBox& b = impl.Boxes[static_cast<size_t>(p.Box)];
    b.Box.top = top;
    b.Box.bottom = bottom;
    WideString va = AttrText(slot.Cell, u"valign");
    if (va.empty()) va = AttrText(g.Rows[static_cast<size_t>(slot.Row)], u"valign");
    Integer free = std::max<Integer>(0, bottom - top - p.Inset.Top - p.Inset.Bottom - p.Content);
    Integer dy = SameTextW(va, u"top") || SameTextW(va, u"baseline") ? 0
                 : SameTextW(va, u"bottom")                          ? free
                                                                     : free / 2;
    impl.ShiftRange(static_cast<size_t>(p.Box) + 1, p.BoxEnd, p.FragFrom, p.FragEnd, 0, top + dy);
  }
}

Integer Layout::Impl::LayoutTable(const Element* table, Integer x, Integer y, Integer width, Integer depth,
                                  std::optional<Integer> percentBase) {
  const ComputedStyle& s = StyleFor(table);
  Grid g = BuildGrid(*this, table);
  TableMetrics m = MetricsOf(table, Dpi);
  Columns c = ColumnWidths(*this, g, m, depth);
  size_t n = static_cast<size_t>(g.Columns);
  Int64 frame = static_cast<Int64>(g.Columns + 1) * m.Spacing + 2 * m.Border;
  Int64 sumMin = 0, sumMax = 0;
  for (size_t k = 0; k < n; ++k) {
    sumMin += c.Min[k];
    sumMax += c.Max[k];
  }
  const std::optional<Integer> own = s.Width.Resolve(percentBase.value_or(width));
  Int64 tw = own ? std::max<Int64>(*own, sumMin + frame) : std::clamp<Int64>(width, sumMin + frame, std::max<Int64>(sumMax + frame, sumMin + frame));
  tw = std::min<Int64>(tw, kMaxLength);
  const std::vector<Int64> w = ColumnSizes(c, n, std::max<Int64>(0, tw - frame));
  Int64 total = frame;
  for (Int64 v : w) total += v;
  tw = std::min<Int64>(std::max<Int64>(tw, total), kMaxLength);

  Integer tx = x;
  const Align place = TablePlacement(*this, table);
  if (place == Align::Center) tx = x + std::max<Integer>(0, static_cast<Integer>((width - tw) / 2));
  else if (place == Align::Right) tx = x + std::max<Integer>(0, static_cast<Integer>(width - tw));

  Integer ty = y;
  // The caption stands above the table, as wide as the table.
  if (g.Caption) {
    Integer carry = -1;
    ty = LayoutBlock(g.Caption, tx, ty, static_cast<Integer>(tw), depth + 1, carry);
  }
  Integer tableBox = PushBox(table, BoxKind::Table);
  Boxes[static_cast<size_t>(tableBox)].Border = m.Border;
  Boxes[static_cast<size_t>(tableBox)].Raised = true;

  const std::vector<Integer> colX = TrackEdges(static_cast<Int64>(tx) + m.Border + m.Spacing, w, m.Spacing);
  size_t rows = g.Rows.size();
  // Row boxes first, so that a row's box stands before its cells'.
  std::vector<Integer> rowBox(rows);
  for (size_t r = 0; r < rows; ++r) rowBox[r] = PushBox(g.Rows[r], BoxKind::Row);

  const std::vector<PlacedCell> placed = PlaceCells(*this, g, m, colX, depth);
  std::vector<Int64> rowH = RowHeights(*this, g, m, placed);
  // The table's own height adds to its last row.
  Int64 tableH = 2 * m.Border + static_cast<Int64>(rows + 1) * m.Spacing;
  for (Int64 h : rowH) tableH += h;
  if (rows == 0) tableH = 2 * m.Border + (n > 0 ? m.Spacing : 0);
  const std::optional<Integer> ownH = s.Height.Resolve(0);
  if (ownH && *ownH > tableH && rows > 0) {
    rowH[rows - 1] += *ownH - tableH;
    tableH = *ownH;
  }
  const std::vector<Integer> rowY = TrackEdges(static_cast<Int64>(ty) + m.Border + m.Spacing, rowH, m.Spacing);
  for (size_t r = 0; r < rows; ++r)
    Boxes[static_cast<size_t>(rowBox[r])].Box =
        RECT{colX[0], rowY[r], n > 0 ? colX[n] - m.Spacing : colX[0], rowY[r + 1] - m.Spacing};
  AlignCells(*this, g, m, rowY, placed);
  Boxes[static_cast<size_t>(tableBox)].Box =
      RECT{tx, ty, static_cast<Integer>(std::min<Int64>(tx + tw, kMaxExtent)), static_cast<Integer>(std::min<Int64>(ty + tableH, kMaxExtent))};
  return Boxes[static_cast<size_t>(tableBox)].Box.bottom - y;
}

}  // namespace mshtml
