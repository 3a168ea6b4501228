// Scaling a control and its children by a ratio: a form designed at one resolution
// shown on a screen of another.
#include <vector>

#include "platform/vcl/Controls.h"
#include "platform/win/Gdi.h"

TRect TControl::ScaledBounds(Integer m, Integer d) {
  const Integer left = MulDiv(left_, m, d);
  const Integer top = MulDiv(top_, m, d);
  return Rect(left, top, MulDiv(left_ + width_, m, d), MulDiv(top_ + height_, m, d));
}

void TControl::ScaleFont(Integer m) {
  const Integer fontPpi = font_->GetPixelsPerInch();
  if (parentFont_ || fontPpi == m) return;
  font_->SetHeight(MulDiv(font_->GetHeight(), m, fontPpi));
  font_->SetPixelsPerInch(m);
}

void TControl::ChangeScale(Integer m, Integer d) {
  if (m == d || m <= 0 || d <= 0) return;
  SetBoundsRect(ScaledBounds(m, d));
  ScaleFont(m);
}

void TWinControl::ChangeScale(Integer m, Integer d) {
  if (m == d || m <= 0 || d <= 0) return;
  DisableAlign();
  std::vector<TControl*> children;
  for (Integer i = 0; i < GetControlCount(); ++i) children.push_back(Controls(i));
  const TRect bounds = ScaledBounds(m, d);
  for (TControl* child : children) child->ChangeScale(m, d);
  SetBoundsRect(bounds);
  ScaleFont(m);
  // Anchors measured against the scaled client area, not the one the children were
  // scaled in.
  for (TControl* child : children) child->UpdateAnchorRules();
  EnableAlign();
  Realign();
}
