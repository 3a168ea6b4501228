// Geometry answers: element rectangles, offsets and client sizes, the element at a
// point, and the mapping between text positions and places on the screen.
#include <algorithm>
#include <climits>

#include "platform/mshtml/DocumentInternal.h"
#include "platform/mshtml/LayoutInternal.h"

namespace mshtml {

namespace {

// Converts a document rectangle to view coordinates by subtracting the scroll offsets; for
// example, a box with top 500 and ScrollY 300 comes out with top 200.
RECT Shifted(RECT r, Integer dx, Integer dy) {
  OffsetRect(&r, -dx, -dy);
  return r;
}

// The element's rectangles in document coordinates.
std::vector<RECT> DocRects(const Layout::Impl& impl, const Element* e) {
  // A block box gives exactly one rectangle and takes precedence over any inline rectangles. An
  // element with neither yields an empty list, which callers treat as having no layout.
  if (!e) return {};
  auto box = impl.BoxOf.find(e);
  if (box != impl.BoxOf.end()) return {impl.Boxes[static_cast<size_t>(box->second)].Box};
  auto in = impl.InlineRects.find(e);
  if (in != impl.InlineRects.end()) return in->second;
  return {};
}

// Returns the union of the element's rectangles. With no rectangles it returns an all-zero RECT,
// so a caller that must tell "no box" apart from a box at the origin checks DocRects first.
RECT DocBounds(const Layout::Impl& impl, const Element* e) {
  RECT out{};
  bool any = false;
  for (const RECT& r : DocRects(impl, e)) {
    if (!any) out = r;
    else out = RECT{std::min(out.left, r.left), std::min(out.top, r.top), std::max(out.right, r.right),
                    std::max(out.bottom, r.bottom)};
    any = true;
  }
  return out;
}

bool IsOffsetParent(const Element* e) {
  ELEMENT_TAG_ID id = e->GetTagId();
  return id == TAGID_TD || id == TAGID_TH || id == TAGID_TABLE || id == TAGID_BODY;
}

// Distance from v to the half-open range [lo, hi), zero inside. With lo 10 and hi 20: v 5 gives 5,
// v 20 gives 1, v 25 gives 6, so hi itself already counts as one step outside.
Integer Dist(Integer v, Integer lo, Integer hi) {
  if (v < lo) return lo - v;
  if (v >= hi) return v - hi + 1;
  return 0;
}

}  // namespace

std::vector<RECT> Layout::GetClientRects(const Element* element) {
  impl_->Ensure();
  std::vector<RECT> out = DocRects(*impl_, element);
  for (RECT& r : out) r = Shifted(r, impl_->ScrollX, impl_->ScrollY);
  return out;
}

RECT Layout::GetBoundingClientRect(const Element* element) {
  impl_->Ensure();
  // Without this check, a missing element would get the all-zero bounds shifted by the scroll,
  // giving negative coordinates instead of an empty rectangle.
  if (DocRects(*impl_, element).empty()) return RECT{};
  return Shifted(DocBounds(*impl_, element), impl_->ScrollX, impl_->ScrollY);
}

std::optional<Layout::ListMarker> Layout::GetListMarker(const Element* item) {
  impl_->Ensure();
  for (const Fragment& f : impl_->Fragments) {
    if (f.Type != Fragment::Marker || f.Owner != item) continue;
    ListMarker marker;
    marker.Box = Shifted(f.Box, impl_->ScrollX, impl_->ScrollY);
    marker.Text = f.Chars;
    marker.Bullet = f.Chars.empty() ? f.Shape : 0;
    return marker;
  }
  return std::nullopt;
}

Element* Layout::GetOffsetParent(const Element* element) {
  impl_->Ensure();
  // The body and elements without rectangles have no offset parent; otherwise the nearest cell,
  // table or body ancestor is returned.
  if (!element || DocRects(*impl_, element).empty() || element->GetTagId() == TAGID_BODY) return nullptr;
  for (Element* p = element->GetParentElement(); p; p = p->GetParentElement())
    if (IsOffsetParent(p)) return p;
  return nullptr;
}

// GetOffsetParent runs Ensure before the bounds are read. The offset is the difference of
// document-pixel left edges, converted to CSS pixels, and is 0 when there is no offset parent.
Integer Layout::GetOffsetLeft(const Element* element) {
  Element* parent = GetOffsetParent(element);
  RECT r = DocBounds(*impl_, element);
  return parent ? CssPixels(r.left - DocBounds(*impl_, parent).left, impl_->Dpi) : 0;
}

Integer Layout::GetOffsetTop(const Element* element) {
  Element* parent = GetOffsetParent(element);
  RECT r = DocBounds(*impl_, element);
  return parent ? CssPixels(r.top - DocBounds(*impl_, parent).top, impl_->Dpi) : 0;
}

Integer Layout::GetOffsetWidth(const Element* element) {
  impl_->Ensure();
  RECT r = DocBounds(*impl_, element);
  return CssPixels(r.right - r.left, impl_->Dpi);
}

Integer Layout::GetOffsetHeight(const Element* element) {
  impl_->Ensure();
  RECT r = DocBounds(*impl_, element);
  return CssPixels(r.bottom - r.top, impl_->Dpi);
}

Integer Layout::GetClientWidth(const Element* element) {
  impl_->Ensure();
  if (!element) return 0;
  // A body that was laid out reports the viewport size rather than its own box.
  if (element->GetTagId() == TAGID_BODY && impl_->BoxOf.count(element)) return CssPixels(impl_->ViewWidth, impl_->Dpi);
  auto box = impl_->BoxOf.find(element);
  if (box == impl_->BoxOf.end()) return 0;
  const BlockBox& b = impl_->Boxes[static_cast<size_t>(box->second)];
  // The border is taken off once per side, and the result is floored at 0.
  return CssPixels(std::max<Integer>(0, b.Box.right - b.Box.left - 2 * b.Border), impl_->Dpi);
}

Integer Layout::GetClientHeight(const Element* element) {
  impl_->Ensure();
  if (!element) return 0;
  if (element->GetTagId() == TAGID_BODY && impl_->BoxOf.count(element)) return CssPixels(impl_->ViewHeight, impl_->Dpi);
  auto box = impl_->BoxOf.find(element);
  if (box == impl_->BoxOf.end()) return 0;
  const BlockBox& b = impl_->Boxes[static_cast<size_t>(box->second)];
  return CssPixels(std::max<Integer>(0, b.Box.bottom - b.Box.top - 2 * b.Border), impl_->Dpi);
}

Element* Layout::ElementFromPoint(Integer x, Integer y) {
  impl_->Ensure();
  // Input is in view coordinates: points outside the view hit nothing, and points inside are
  // shifted by the scroll into document coordinates.
  if (x < 0 || y < 0 || x >= impl_->ViewWidth || y >= impl_->ViewHeight) return nullptr;
  Integer dx = x + impl_->ScrollX, dy = y + impl_->ScrollY;
  // Text and images first: they lie inside every block that holds them.
  const Element* best = nullptr;
  // Starting at -1 lets the first enclosing box of any depth win.
  Integer bestDepth = -1;
  // The first fragment in order that contains the point wins. Markers, breaks and tag glyphs are
  // never hit. Text hits over its whole line band and up to its trailing space, and a text
  // fragment resolves to its parent element.
  for (const Fragment& f : impl_->Fragments) {
    if (f.Type == Fragment::Marker || f.Type == Fragment::Break || f.Type == Fragment::Glyph) continue;
    Integer top = f.Type == Fragment::Image ? f.Box.top : f.LineTop;
    Integer bottom = f.Type == Fragment::Image ? f.Box.bottom : f.LineBottom;
    if (dx < f.Box.left || dx >= f.Box.right + f.SpaceAfter || dy < top || dy >= bottom) continue;
    const Element* e = f.Owner->GetNodeType() == NODE_ELEMENT ? static_cast<const Element*>(f.Owner)
                                                               : f.Owner->GetParentElement();
    if (e) return const_cast<Element*>(e);
  }
  // The deepest block there, floating ones (drawn over the flow) before the others.
  bool bestFloated = false;
  for (const BlockBox& b : impl_->Boxes) {
    if (dx < b.Box.left || dx >= b.Box.right || dy < b.Box.top || dy >= b.Box.bottom) continue;
    // A floated box beats any box that is not floated, whatever its depth. With equal float state,
    // the >= lets a later box of equal depth replace an earlier one.
    if (b.Floated > bestFloated || (b.Floated == bestFloated && b.Depth >= bestDepth)) {
      best = b.Owner;
      bestDepth = b.Depth;
      bestFloated = b.Floated;
    }
  }
  return const_cast<Element*>(best);
}

std::optional<RECT> Layout::GetCaretRect(const TextNode* node, Integer offset) {
  impl_->Ensure();
  if (!node || offset < 0 || offset > node->GetLength()) return std::nullopt;
  auto it = impl_->TextFragments.find(node);
  if (it == impl_->TextFragments.end() || it->second.empty()) return std::nullopt;
  const Fragment* chosen = nullptr;
  Integer x = 0;
  // Walks the node's fragments in text order. An offset falling in a gap before a fragment, such
  // as collapsed space, stays at the previous fragment's end, or takes the fragment's left edge if
  // none came before. Inside a fragment (Start 4, offset 6), x is its left edge plus the width of
  // its first 2 characters, capped at the characters it holds. Past every fragment, x is the last
  // one's end including its trailing space.
  for (Integer index : it->second) {
    const Fragment& f = impl_->Fragments[static_cast<size_t>(index)];
    if (offset < f.Start) {
      if (!chosen) {
        chosen = &f;
        x = f.Box.left;
      }
      break;
    }
    if (offset <= f.Start + f.Length) {
      chosen = &f;
      Integer font = impl_->Styles[static_cast<size_t>(f.Style)].Font;
      x = f.Box.left + impl_->TextWidth(font, f.Chars.data(), static_cast<size_t>(std::min(offset - f.Start, static_cast<Integer>(f.Chars.size()))));
      break;
    }
    chosen = &f;
    x = f.Box.right + f.SpaceAfter;
  }
  // chosen is set on every path through the first iteration, and the list is non-empty here. The
  // caret is one pixel wide and spans the fragment's box height.
  RECT r{x, chosen->Box.top, x + 1, chosen->Box.bottom};
  return Shifted(r, impl_->ScrollX, impl_->ScrollY);
}

std::optional<TextPosition> Layout::PositionFromPoint(Integer x, Integer y) {
  impl_->Ensure();
  Integer px = x + impl_->ScrollX, py = y + impl_->ScrollY;
  const Fragment* best = nullptr;
  Integer bestDy = INT_MAX, bestDx = INT_MAX;
  // Only text and break fragments of text nodes count. Vertical distance is compared first, then
  // horizontal, and the strict < keeps the earlier fragment on a tie.
  for (const Fragment& f : impl_->Fragments) {
    if (f.Owner->GetNodeType() != NODE_TEXT || (f.Type != Fragment::Text && f.Type != Fragment::Break)) continue;
    Integer ddy = Dist(py, f.LineTop, f.LineBottom);
    Integer ddx = Dist(px, f.Box.left, f.Box.right + f.SpaceAfter);
    if (ddy < bestDy || (ddy == bestDy && ddx < bestDx)) {
      best = &f;
      bestDy = ddy;
      bestDx = ddx;
    }
  }
  if (!best) return std::nullopt;
  auto* node = static_cast<TextNode*>(const_cast<Node*>(best->Owner));
  // Breaks, and points at or left of the fragment's left edge, map to the fragment's start; points
  // at or past its right edge map to its end.
  if (best->Type == Fragment::Break || px <= best->Box.left) return TextPosition{node, best->Start};
  if (px >= best->Box.right) return TextPosition{node, best->Start + best->Length};
  // The nearest boundary between characters.
  Integer font = impl_->Styles[static_cast<size_t>(best->Style)].Font;
  Integer want = px - best->Box.left;
  size_t lo = 0, hi = best->Chars.size();
  // Finds the largest prefix whose width fits within want. mid rounds up, so lo always advances
  // and the loop ends.
  while (lo < hi) {
    size_t mid = (lo + hi + 1) / 2;
    if (impl_->TextWidth(font, best->Chars.data(), mid) <= want) lo = mid;
    else hi = mid - 1;
  }
  if (lo < best->Chars.size()) {
    Integer a = impl_->TextWidth(font, best->Chars.data(), lo);
    Integer b = impl_->TextWidth(font, best->Chars.data(), lo + 1);
    // Rounds to the nearer boundary: with a 30, b 40 and want 36, 6 is greater than 4, so the
    // position moves past that character.
    if (want - a > b - want) ++lo;
  }
  // Never between the two halves of a character outside the basic plane: the nearer
  // side of the whole character.
  const WideString& chars = best->Chars;
  if (lo > 0 && lo < chars.size() && IsHighSurrogateW(chars[lo - 1]) && IsLowSurrogateW(chars[lo])) {
    Integer a = impl_->TextWidth(font, chars.data(), lo - 1), b = impl_->TextWidth(font, chars.data(), lo + 1);
    lo = want - a <= b - want ? lo - 1 : lo + 1;
  }
  return TextPosition{node, best->Start + static_cast<Integer>(lo)};
}

std::vector<Layout::LineExtent> Layout::GetLineExtents() {
  impl_->Ensure();
  std::vector<LineExtent> out;
  // Yields one extent per fragment, and only an exact repeat of the extent just added is skipped.
  // Floating images and fragments with an empty line band use their box. Other images take the
  // union of their line band and their box.
  for (const Fragment& f : impl_->Fragments) {
    LineExtent e{f.Box.top, f.Box.bottom};
    if (!(f.Type == Fragment::Image && f.Floating) && f.LineBottom > f.LineTop)
      e = f.Type == Fragment::Image ? LineExtent{std::min(f.LineTop, f.Box.top), std::max(f.LineBottom, f.Box.bottom)}
                                    : LineExtent{f.LineTop, f.LineBottom};
    if (e.Bottom <= e.Top || (!out.empty() && out.back().Top == e.Top && out.back().Bottom == e.Bottom)) continue;
    out.push_back(e);
  }
  return out;
}

}  // namespace mshtml
