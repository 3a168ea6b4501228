// Alignment and anchors: how a parent lays out its children in its client area.
#include <algorithm>

#include "platform/rtl/ScopeGuard.h"
#include "platform/vcl/Controls.h"

namespace {

// Whether a comes before b among the controls of one alignment: the order of their
// edges on the side they stick to.
bool InsertBefore(TControl* a, TControl* b, TAlign align) {
  // Controls that stack from the near edge (alTop, alLeft) are ordered by their smaller top or
  // left, and those that stack from the far edge (alBottom, alRight) by their larger bottom or
  // right. Every other alignment answers false, so DoAlign appends those controls in child order.
  // A control tied with one already listed goes after it.
  switch (align) {
    case alTop:
      return a->GetTop() < b->GetTop();
    case alBottom:
      return a->GetTop() + a->GetHeight() > b->GetTop() + b->GetHeight();
    case alLeft:
      return a->GetLeft() < b->GetLeft();
    case alRight:
      return a->GetLeft() + a->GetWidth() > b->GetLeft() + b->GetWidth();
    default:
      return false;
  }
}

}  // namespace

// Calls nest, and each must be balanced by an EnableAlign before any layout can run.
void TWinControl::DisableAlign() { ++alignLevel_; }

void TWinControl::EnableAlign() {
  // Extra EnableAlign calls stop at zero instead of going negative.
  if (alignLevel_ > 0) --alignLevel_;
  // Only a request that AlignControl put off while alignment was disabled leads to a layout here.
  if (alignLevel_ == 0 && GetControlState().Contains(csAlignmentNeeded)) Realign();
}

void TWinControl::Realign() { AlignControl(nullptr); }

void TWinControl::AlignControl(TControl* control) {
  if (destroying_) return;
  // While layout is suppressed or already running, the request is only recorded in
  // csAlignmentNeeded for EnableAlign to act on.
  if (alignLevel_ != 0 || aligning_) {
    SetControlState(GetControlState() + csAlignmentNeeded);
    return;
  }
  // Raising the level puts off alignment requests made from inside the layout. The level is
  // lowered again by a plain decrement rather than EnableAlign, and the flag is cleared, so no
  // second pass follows.
  DisableAlign();
  aligning_ = true;
  try {
    // The rectangle is passed by reference, and each DoAlign pass shrinks it by the space its
    // controls take.
    TRect rect = GetClientRect();
    AlignControls(control, rect);
  } catch (...) {
    // On an exception the same state is restored as on success, and then the exception is
    // rethrown.
    aligning_ = false;
    SetControlState(GetControlState() - csAlignmentNeeded);
    --alignLevel_;
    throw;
  }
  aligning_ = false;
  SetControlState(GetControlState() - csAlignmentNeeded);
  --alignLevel_;
}

void TWinControl::AlignControls(TControl* control, TRect& rect) {
  // Anchored controls first: they follow the client area's size, not the others.
  for (Integer i = 0; i < GetControlCount(); ++i) {
    TControl* c = Controls(i);
    if (c->GetAlign() == alNone && c->GetVisible()) AnchorControl(c, rect);
  }
  // Top and bottom controls span the full width. Left and right controls get only the height those
  // leave. alClient comes last and takes whatever remains.
  for (TAlign align : {alTop, alBottom, alLeft, alRight, alClient}) DoAlign(align, control, rect);
}

void TWinControl::AnchorControl(TControl* c, const TRect& rect) {
  const TAnchors anchors = c->GetAnchors();
  // The default left and top anchors keep the position as it is.
  if (anchors == TAnchors{akLeft, akTop}) return;
  const TPoint original = c->originalParentSize_;
  // A zero original parent size means nothing was recorded to scale from.
  if (original.x == 0 && original.y == 0) return;
  const Integer parentWidth = rect.right - rect.left;
  const Integer parentHeight = rect.bottom - rect.top;
  Integer left = c->GetLeft();
  Integer top = c->GetTop();
  Integer width = c->GetWidth();
  Integer height = c->GetHeight();
  const TPoint rules = c->anchorRules_;
  // With akRight alone, an original.x of 200, rules.x of 150 and a parent width of 300 give left =
  // 300 - 50 = 250. The 50 pixel distance is kept.
  if (anchors.Contains(akRight)) {
    if (anchors.Contains(akLeft))
      width = parentWidth - (original.x - rules.x);
    else
      left = parentWidth - (original.x - rules.x);
  } else if (!anchors.Contains(akLeft) && original.x != 0) {
    // Neither side: the centre keeps its proportion.
    left = MulDiv(rules.x, parentWidth, original.x) - width / 2;
  }
  if (anchors.Contains(akBottom)) {
    if (anchors.Contains(akTop))
      height = parentHeight - (original.y - rules.y);
    else
      top = parentHeight - (original.y - rules.y);
  } else if (!anchors.Contains(akTop) && original.y != 0) {
    top = MulDiv(rules.y, parentHeight, original.y) - height / 2;
  }
  // The ScopeGuard clears anchorMove_ even if SetBounds throws.
  c->anchorMove_ = true;
  ScopeGuard moved([c] { c->anchorMove_ = false; });
  c->SetBounds(left, top, width, height);
}

void TWinControl::DoAlign(TAlign align, TControl* control, TRect& rect) {
  // The control that changed goes first among equals; the others in the order of
  // their edges.
  std::vector<TControl*> list;
  // The changed control is listed first only if it is a visible child with this alignment.
  if (control && control->GetParent() == this && control->GetAlign() == align &&
      control->GetVisible()) {
    list.push_back(control);
  }
  for (Integer i = 0; i < GetControlCount(); ++i) {
    TControl* c = Controls(i);
    // The changed control was already placed; each other control is inserted before the first
    // entry it precedes.
    if (c == control || c->GetAlign() != align || !c->GetVisible()) continue;
    size_t j = 0;
    while (j < list.size() && !InsertBefore(c, list[j], align)) ++j;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(j), c);
  }
  for (TControl* c : list) {
    Integer left = rect.left;
    Integer top = rect.top;
    // The rectangle can be overfilled by earlier controls, so the size is clamped at zero.
    Integer width = std::max(0, rect.right - rect.left);
    Integer height = std::max(0, rect.bottom - rect.top);
    switch (align) {
      case alTop:
        // A top control keeps its own height, takes the full remaining width, and pushes rect.top
        // down.
        height = c->GetHeight();
        rect.top += height;
        break;
      case alBottom:
        height = c->GetHeight();
        rect.bottom -= height;
        // With rect.bottom 400 and height 30, rect.bottom becomes 370 and the control is placed at
        // top 370.
        top = rect.bottom;
        break;
      case alLeft:
        width = c->GetWidth();
        rect.left += width;
        break;
      case alRight:
        width = c->GetWidth();
        rect.right -= width;
        left = rect.right;
        break;
      // alClient takes the whole remaining rectangle and leaves it unchanged.
      default:
        break;
    }
    {
      c->anchorMove_ = true;
      ScopeGuard moved([c] { c->anchorMove_ = false; });
      c->SetBounds(left, top, width, height);
    }
    // A control that refused the size it was given still takes only its own.
    if (align == alTop && c->GetHeight() != height) rect.top += c->GetHeight() - height;
    if (align == alBottom && c->GetHeight() != height) rect.bottom -= c->GetHeight() - height;
    if (align == alLeft && c->GetWidth() != width) rect.left += c->GetWidth() - width;
    if (align == alRight && c->GetWidth() != width) rect.right -= c->GetWidth() - width;
  }
}
