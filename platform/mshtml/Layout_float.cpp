// Floating blocks: a block or table with float (or a table with align=left or right)
// stands at its container's edge, the lines that follow keep out of it, and blocks
// with clear move below it.
#include <algorithm>
#include <climits>

#include "platform/mshtml/DocumentInternal.h"
#include "platform/mshtml/LayoutInternal.h"

namespace mshtml {

namespace {

// Floats one context holds; those past it lay out in the flow. Each line and each
// float's placement looks at all of them, so this bounds that work.
constexpr size_t kMaxFloats = 64;

}  // namespace

void Layout::Impl::FloatBand(Integer y, Integer x, Integer width, Integer& left, Integer& right,
                             Integer& next) const {
  left = right = 0;
  next = INT_MAX;
  width = std::max<Integer>(width, 0);
  for (const FloatRect& f : FloatList) {
    if (f.Box.top > y || y >= f.Box.bottom) continue;
    if (f.Left) left = std::max<Integer>(left, f.Box.right - x);
    else right = std::max<Integer>(right, x + width - f.Box.left);
    next = std::min<Integer>(next, f.Box.bottom);
  }
  left = std::clamp<Integer>(left, 0, width);
  right = std::clamp<Integer>(right, 0, width - left);
}

Integer Layout::Impl::ClearBelow(Integer y, Byte side) const {
  Integer below = y;
  for (const FloatRect& f : FloatList)
    if (side == kClearBoth || (side == kClearLeft) == f.Left) below = std::max<Integer>(below, f.Box.bottom);
  return below;
}

Byte Layout::Impl::BlockFloat(const Element* e) const {
  const ComputedStyle& s = StyleFor(e);
  if (s.Kind != BoxKind::Block && s.Kind != BoxKind::ListItem && s.Kind != BoxKind::Table) return kFloatNone;
  const ELEMENT_TAG_ID id = e->GetTagId();
  if (id == TAGID_BODY || id == TAGID_HTML || id == TAGID_HR) return kFloatNone;
  if (FloatList.size() >= kMaxFloats) return kFloatNone;
  Byte side = s.Float;
  if (side == kFloatNone && s.Kind == BoxKind::Table) {
    const WideString a = AttrText(e, u"align");
    if (SameTextW(a, u"left")) side = kFloatLeft;
    else if (SameTextW(a, u"right")) side = kFloatRight;
  }
  return side;
}

void Layout::Impl::LayoutFloat(const Element* e, Integer x, Integer y, Integer width, Integer depth) {
  const ComputedStyle& s = StyleFor(e);
  const bool left = BlockFloat(e) == kFloatLeft;
  width = std::max<Integer>(width, 0);
  // Its width: its own, else as wide as its content asks, within the room there is.
  Integer minW = 0, maxW = 0;
  IntrinsicWidths(e, depth, minW, maxW);
  const Integer margins = ClampLength(static_cast<Int64>(s.MarginLeft) + s.MarginRight);
  const Integer room = std::max<Integer>(0, width - margins);
  Integer boxW = std::clamp<Integer>(room, minW, std::max(minW, maxW));
  if (const std::optional<Integer> own = s.Width.Resolve(width)) {
    const Integer edges = s.Kind == BoxKind::Table
                              ? 0
                              : BorderEdge(s, 1) + BorderEdge(s, 3) + s.PaddingLeft + s.PaddingRight;
    boxW = ClampLength(static_cast<Int64>(*own) + edges);
    if (s.Kind == BoxKind::Table) boxW = std::max(boxW, minW);
  }
  const Integer outerW = ClampLength(static_cast<Int64>(boxW) + margins);
  // Where it fits: not above an earlier float, and lower down past the floats beside
  // it while it is too wide for the room they leave.
  Integer fy = y;
  if (!FloatList.empty()) fy = std::max<Integer>(fy, FloatList.back().Box.top);
  Integer l = 0, r = 0, next = INT_MAX;
  for (size_t step = 0; step <= kMaxFloats; ++step) {
    FloatBand(fy, x, width, l, r, next);
    if (next == INT_MAX || width - l - r >= outerW) break;
    fy = next;
  }
  const Integer fx = left ? x + l : std::max<Integer>(x + l, x + width - r - outerW);
  // Laid out as a context root: the floats around stay out of its content.
  const size_t boxFrom = Boxes.size();
  std::vector<FloatRect> outer;
  outer.swap(FloatList);
  Integer carry = 0;
  FloatRoot = e;
  FloatPercentBase = width;
  Integer bottom = LayoutBlock(e, fx, fy, outerW, depth, carry);
  FloatRoot = nullptr;
  FloatPercentBase.reset();
  FloatList.swap(outer);
  for (size_t k = boxFrom; k < Boxes.size(); ++k) Boxes[k].Floated = true;
  HasFloats = true;
  if (s.Kind != BoxKind::Table)
    bottom = static_cast<Integer>(std::min<Int64>(static_cast<Int64>(bottom) + s.MarginBottom, kMaxExtent));
  bottom = std::min<Integer>(std::max(bottom, fy), kMaxExtent);
  FloatList.push_back(FloatRect{RECT{fx, fy, static_cast<Integer>(std::min<Int64>(static_cast<Int64>(fx) + outerW, kMaxExtent)), bottom}, left});
}

}  // namespace mshtml
